#pragma once

#include "EditorRules.h"

#include <QDialog>
#include <QFrame>
#include <QStringList>
#include <array>

class QColorDialog;
class QGroupBox;
class QLabel;
class QPushButton;
class TOption;

// One letter's colour swatch; a click asks for a new colour.
class ColourSwatch : public QFrame
{
    Q_OBJECT
public:
    explicit ColourSwatch(QWidget *parent = nullptr);
    void setValue(EditorRules::ColourValue value);
    EditorRules::ColourValue value() const { return Value; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    EditorRules::ColourValue Value = 0;
};

// The colours of the 26 address letters, shared by every editor window: an
// editor hands in its list (setColor), shows the dialog and takes the
// swatches back (getColor), however the dialog was closed.
class TColorDialogs : public QDialog
{
    Q_OBJECT
public:
    // `option` gives the [Editor] language lines when the dialog is shown (may be null).
    explicit TColorDialogs(TOption *option = nullptr, QWidget *parent = nullptr);

    void setColor(const QStringList &colours);
    QStringList getColor() const;
    QStringList defColor();
    void setLanguage(const QStringList &lines);
    // Shows the dialog modally over `owner` (an editor) and leaves the owner in
    // front, active, when it closes, however it closes. The dialog stays the
    // main window's for the rest of the run.
    int execFor(QWidget *owner);

    void StaticTextClick(int letter);
    void OKButtonClick();
    void defButtonClick();
    void CancelButtonClick();

    // The result of the last OK or default button (the defaults at first).
    QStringList ColorList;

    QGroupBox *GroupBox1 = nullptr;
    std::array<ColourSwatch *, 26> StaticText{};
    std::array<QLabel *, 26> Label{};
    QPushButton *OKButton = nullptr;
    QPushButton *defButton = nullptr;
    QPushButton *CancelButton = nullptr;
    QColorDialog *ColorDialog1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    TOption *Option = nullptr;
    QStringList language;
};

// 0x00BBGGRR as a colour to paint with, and back.
QColor ColourFromValue(EditorRules::ColourValue value);
EditorRules::ColourValue ValueFromColour(const QColor &colour);
