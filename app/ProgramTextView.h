#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <QVector>

// A read-only view of program text, without word wrap, with both scroll bars.
// It keeps the text as one string with the start of every line and paints only
// the lines in sight, so a preview of tens of thousands of lines appears at
// once and costs little more memory than its text.
class ProgramTextView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit ProgramTextView(QWidget *parent = nullptr);

    void setPlainText(const QString &text);
    QString toPlainText() const { return Text; }
    void clear() { setPlainText(QString()); }
    // Lines of the text (an empty text has one empty line, as a text editor shows it).
    int blockCount() const { return static_cast<int>(Starts.size()); }
    QString line(int i) const;
    // The first line in sight.
    int firstVisibleLine() const;
    void scrollToTop();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void measure();
    void updateScrollBars();
    int lineHeight() const;
    int visibleLines() const;

    QString Text;
    QVector<qsizetype> Starts; // start of each line in Text
    int TextWidth = 0;         // pixels of the widest line
};
