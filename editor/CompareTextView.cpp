/*
 * Paints one side of a ProgramCompare inside a scroll area whose vertical scroll bar counts rows,
 * not pixels, so the bar's value is the first row shown. setCompare clears the current-difference
 * frame and scroll positions. Resize and font changes rerun updateScrollBars, because row height,
 * gutter width and page sizes all come from the font and viewport. paintEvent fetches only the
 * rows from the scroll value to the viewport's bottom, reading this side's line and, for changed
 * rows, the other side's line too, to shade where they differ.
 */
#include "CompareTextView.h"

#include <QEvent>
#include <QFontDatabase>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {
constexpr int Margin = 4;
}

CompareTextView::CompareTextView(Side side, QWidget *parent) : QAbstractScrollArea(parent), Which(side)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(11);
    setFont(font);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setBackgroundRole(QPalette::Base);
    setFocusPolicy(Qt::StrongFocus);
}

// Same falls through to white, though paintEvent only asks for a colour when the kind is not Same.
QColor CompareTextView::kindColour(ProgramCompare::Kind kind)
{
    switch (kind) {
    case ProgramCompare::Kind::Changed:
        return QColor(255, 240, 170);
    case ProgramCompare::Kind::Added:
        return QColor(200, 240, 200);
    case ProgramCompare::Kind::Removed:
        return QColor(250, 205, 205);
    case ProgramCompare::Kind::Same:
        break;
    }
    return QColor(Qt::white);
}

QColor CompareTextView::changedTextColour()
{
    return QColor(245, 200, 80);
}

void CompareTextView::setCompare(const ProgramCompare *compare)
{
    Compare = compare;
    // Row indices from the old compare mean nothing in the new one, so the frame is cleared before
    // the ranges are rebuilt for the new row count.
    CurrentFirst = CurrentCount = 0;
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

void CompareTextView::setCurrentRows(qsizetype first, qsizetype count)
{
    // Not range-checked: rows outside the compare never match while painting, so they frame
    // nothing.
    CurrentFirst = first;
    CurrentCount = count;
    viewport()->update();
}

int CompareTextView::rowHeight() const
{
    // Clamped to 1 so the divisions in visibleRowCount and paintEvent never divide by zero.
    return std::max(1, QFontMetrics(font()).lineSpacing());
}

int CompareTextView::firstVisibleRow() const
{
    // A row index, because updateScrollBars sets the vertical range in rows.
    return verticalScrollBar()->value();
}

int CompareTextView::visibleRowCount() const
{
    // Whole rows that fit below the top margin, at least 1: a 300-pixel viewport with 16-pixel
    // rows gives (300 - 4) / 16 = 18.
    return std::max(1, (viewport()->height() - Margin) / rowHeight());
}

int CompareTextView::gutterWidth() const
{
    const qsizetype lines = Compare ? std::max(Compare->leftLines(), Compare->rightLines()) : 0;
    // Digits of the larger line count, never fewer than three: 120 lines gives 3, 12345 lines
    // gives 5.
    const int digits = int(QString::number(std::max<qsizetype>(lines, 999)).size());
    return QFontMetrics(font()).horizontalAdvance(QString(digits, QLatin1Char('9'))) + 2 * Margin;
}

void CompareTextView::updateScrollBars()
{
    const int visible = visibleRowCount();
    const qsizetype rows = Compare ? Compare->rowCount() : 0;
    // The maximum is the first row of the last full page: 100 rows with 18 visible gives 0 to 82,
    // and fewer rows than fit gives 0.
    verticalScrollBar()->setRange(0, int(std::max<qsizetype>(0, rows - visible)));
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(1);
    // Both sides scroll as far as the longer side's longest line.
    qsizetype longest = 0;
    if (Compare) longest = std::max(Compare->left().longestLine(), Compare->right().longestLine());
    // Each character is counted as wide as 'M', with two characters of slack past the longest
    // line.
    const qreal charWidth = QFontMetricsF(font()).horizontalAdvance(QLatin1Char('M'));
    const int textWidth = int(qreal(longest + 2) * charWidth) + gutterWidth() + 2 * Margin;
    horizontalScrollBar()->setRange(0, std::max(0, textWidth - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(int(charWidth));
}

// The viewport size sets the visible row count and both page steps.
void CompareTextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

// A font change alters row height, gutter width and character width, so every range is rebuilt.
void CompareTextView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) updateScrollBars();
}

void CompareTextView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    const int height = rowHeight();
    const qreal ascent = metrics.ascent();
    const int gutter = gutterWidth();
    const int width = viewport()->width();
    // The gutter is filled before the null check so an empty view still shows it.
    painter.fillRect(0, 0, gutter, viewport()->height(), QColor(236, 236, 236));
    if (!Compare) return;
    // Horizontal scrolling shifts only the text; the gutter and its numbers stay put.
    const qreal textLeft = gutter + Margin - horizontalScrollBar()->value();
    const qsizetype first = firstVisibleRow();
    // With 16-pixel rows in a 300-pixel viewport this is first + 20, covering a partial bottom
    // row, capped at the row count.
    const qsizetype last = std::min<qsizetype>(Compare->rowCount(), first + viewport()->height() / height + 2);
    const bool left = Which == Side::Left;
    const EditorDocument &doc = left ? Compare->left() : Compare->right();
    const EditorDocument &other = left ? Compare->right() : Compare->left();

    int y = Margin;
    for (qsizetype r = first; r < last; ++r, y += height) {
        const ProgramCompare::Row row = Compare->row(r);
        const qsizetype line = left ? row.left : row.right;
        const QRect band(gutter, y, width - gutter, height);
        // A negative line index means the row exists only on the other side.
        if (line < 0) { // this side has no line here
            painter.fillRect(band, QColor(242, 242, 242));
            painter.fillRect(band, QBrush(QColor(200, 200, 200), Qt::BDiagPattern));
        } else {
            const QString text = doc.line(line);
            if (row.kind != ProgramCompare::Kind::Same) painter.fillRect(band, kindColour(row.kind));
            if (row.kind == ProgramCompare::Kind::Changed) {
                // The characters between the common start and the common end of the two lines.
                const QString theirs = other.line(left ? row.right : row.left);
                // head counts equal leading characters and tail equal trailing ones within what
                // head leaves, so they never overlap: "abXcd" against "abYcd" gives head 2, tail
                // 2, shading only X.
                qsizetype head = 0;
                const qsizetype shortest = std::min(text.size(), theirs.size());
                while (head < shortest && text.at(head) == theirs.at(head))
                    ++head;
                qsizetype tail = 0;
                while (tail < shortest - head &&
                       text.at(text.size() - 1 - tail) == theirs.at(theirs.size() - 1 - tail))
                    ++tail;
                const qreal x0 = textLeft + metrics.horizontalAdvance(text.left(head));
                const qreal x1 = textLeft + metrics.horizontalAdvance(text.left(text.size() - tail));
                // Empty when this side only lacks characters the other has: "ab" against "abc"
                // gives head 2, tail 0, so x0 equals x1.
                if (x1 > x0) painter.fillRect(QRectF(x0, y, x1 - x0, height), changedTextColour());
            }
            painter.setPen(Qt::black);
            // Clipped so text scrolled left cannot paint over the gutter; clipping is turned off
            // again before the line number is drawn there.
            painter.setClipRect(gutter, 0, width - gutter, viewport()->height());
            painter.drawText(QPointF(textLeft, y + ascent), text);
            painter.setClipping(false);
            painter.setPen(QColor(110, 110, 110));
            painter.drawText(QRectF(0, y, gutter - Margin, height), Qt::AlignRight | Qt::AlignVCenter,
                             QString::number(line + 1));
        }
        // Checked for hatched rows too, so a difference with no line on this side is still framed.
        if (r >= CurrentFirst && r < CurrentFirst + CurrentCount) {
            // The current difference: a bar in the gutter and lines above and below the run.
            painter.fillRect(0, y, 3, height, QColor(40, 80, 200));
            painter.setPen(QColor(40, 80, 200));
            if (r == CurrentFirst) painter.drawLine(gutter, y, width, y);
            if (r == CurrentFirst + CurrentCount - 1) painter.drawLine(gutter, y + height - 1, width, y + height - 1);
        }
    }
    painter.setPen(QColor(200, 200, 200));
    painter.drawLine(gutter - 1, 0, gutter - 1, viewport()->height());
}
