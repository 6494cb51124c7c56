#pragma once

#include "ProgramCompare.h"

#include <QAbstractScrollArea>
#include <QColor>

// One side of a compare: the rows of a ProgramCompare with this side's line
// numbers and texts, coloured by kind (changed, added, removed), a hatched
// row where this side has no line. Only the rows in sight are decoded and
// painted, so a compare of two programs of millions of lines scrolls at once.
class CompareTextView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    enum class Side
    {
        Left,
        Right
    };
    CompareTextView(Side side, QWidget *parent = nullptr);

    // The compare to show (null for none); it must outlive the view or be replaced.
    void setCompare(const ProgramCompare *compare);
    // The rows framed as the current difference (count 0 for none).
    void setCurrentRows(qsizetype first, qsizetype count);
    int firstVisibleRow() const;
    int visibleRowCount() const;

    // The background of a row of each kind, on the side that has the line.
    static QColor kindColour(ProgramCompare::Kind kind);
    // Where a changed line's characters differ from the other side's: deeper.
    static QColor changedTextColour();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateScrollBars();
    int rowHeight() const;
    int gutterWidth() const;

    Side Which;
    const ProgramCompare *Compare = nullptr;
    qsizetype CurrentFirst = 0;
    qsizetype CurrentCount = 0;
};
