#pragma once

#include <QWidget>

// A signal lamp: lit or dark; greyed out when disabled; amber while it warns
// (the line takes no data although nothing holds it).
class ComLed : public QWidget
{
    Q_OBJECT
public:
    explicit ComLed(QWidget *parent = nullptr);
    void setLit(bool lit);
    bool isLit() const { return Lit; }
    void setWarning(bool warning);
    bool isWarning() const { return Warning; }
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool Lit = false;
    bool Warning = false;
};
