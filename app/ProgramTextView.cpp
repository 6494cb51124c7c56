/*
 * Displays a large read-only text by indexing line starts instead of building a document.
 * setPlainText stores the string and records the offset after every newline in Starts. measure
 * then estimates the widest line, updateScrollBars turns the line count and width into scroll
 * ranges, and paintEvent draws only the lines from the vertical scroll value downward. The
 * vertical bar counts lines and the horizontal bar counts pixels. Font changes and resizes repeat
 * the measuring and range steps, so the bars match what is painted.
 */
#include "ProgramTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {
constexpr int Margin = 4;
}

ProgramTextView::ProgramTextView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // A single start at offset 0 means an empty view already has one line before any text is set.
    Starts = {0};
}

void ProgramTextView::setPlainText(const QString &text)
{
    Text = text;
    Starts.clear();
    // Only a capacity hint, guessing about one line per 24 characters.
    Starts.reserve(text.size() / 24 + 1);
    Starts.push_back(0);
    const QChar *data = Text.constData();
    const qsizetype n = Text.size();
    for (qsizetype i = 0; i < n; ++i)
        if (data[i] == QLatin1Char('\n')) Starts.push_back(i + 1);
    measure();
    updateScrollBars();
    viewport()->update();
}

QString ProgramTextView::line(int i) const
{
    if (i < 0 || i >= Starts.size()) return QString();
    const qsizetype start = Starts.at(i);
    qsizetype end = i + 1 < Starts.size() ? Starts.at(i + 1) - 1 : Text.size();
    if (end > start && Text.at(end - 1) == QLatin1Char('\r')) --end;
    return Text.mid(start, end - start);
}

int ProgramTextView::firstVisibleLine() const
{
    return verticalScrollBar()->value();
}

void ProgramTextView::scrollToTop()
{
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

int ProgramTextView::lineHeight() const
{
    return std::max(1, fontMetrics().lineSpacing());
}

int ProgramTextView::visibleLines() const
{
    // The margin is subtracted once for the top padding. At least one line is reported, so the
    // page step stays positive.
    return std::max(1, (viewport()->height() - Margin) / lineHeight());
}

void ProgramTextView::measure()
{
    // Exact widths only for the longest lines: a program's lines are short and alike.
    qsizetype longest = 0;
    for (int i = 0; i < Starts.size(); ++i) {
        const qsizetype end = i + 1 < Starts.size() ? Starts.at(i + 1) : Text.size();
        longest = std::max(longest, end - Starts.at(i));
    }
    const QFontMetrics metrics = fontMetrics();
    int width = 0;
    int measured = 0;
    // Lines shorter than three quarters of the longest are skipped, and at most 2000 are measured.
    // Lengths include the newline. With a longest of 80, a 59-character line is skipped (236 <
    // 240) and a 60-character one is measured.
    for (int i = 0; i < Starts.size() && measured < 2000; ++i) {
        const qsizetype end = i + 1 < Starts.size() ? Starts.at(i + 1) : Text.size();
        if ((end - Starts.at(i)) * 4 < longest * 3) continue;
        width = std::max(width, metrics.horizontalAdvance(line(i)));
        ++measured;
    }
    TextWidth = width;
}

void ProgramTextView::updateScrollBars()
{
    const int visible = visibleLines();
    // The range ends where the last line sits at the bottom; 1000 lines with 40 visible give 0 to
    // 960.
    verticalScrollBar()->setRange(0, std::max(0, blockCount() - visible));
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(1);
    const int width = viewport()->width();
    // The range includes the margin on both sides of the widest line.
    horizontalScrollBar()->setRange(0, std::max(0, TextWidth + 2 * Margin - width));
    horizontalScrollBar()->setPageStep(std::max(1, width));
    horizontalScrollBar()->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 2));
}

void ProgramTextView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::Text));
    const int height = lineHeight();
    const int ascent = fontMetrics().ascent();
    const int x = Margin - horizontalScrollBar()->value();
    const int first = firstVisibleLine();
    // Two extra lines cover a partly visible line at the bottom and rounding in the division.
    const int last = std::min(blockCount(), first + viewport()->height() / height + 2);
    for (int i = first, y = Margin; i < last; ++i, y += height)
        painter.drawText(x, y + ascent, line(i));
}

void ProgramTextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void ProgramTextView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        measure();
        updateScrollBars();
        viewport()->update();
    }
}

void ProgramTextView::keyPressEvent(QKeyEvent *event)
{
    // The view has no selection, so both Copy and Select All put the whole text on the clipboard.
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll)) {
        QApplication::clipboard()->setText(Text); // the preview copies whole
        return;
    }
    switch (event->key()) {
    case Qt::Key_Home:
        // Ctrl+Home goes to the top-left; Home alone only scrolls to the left edge. End mirrors
        // this.
        if (event->modifiers() & Qt::ControlModifier)
            scrollToTop();
        else
            horizontalScrollBar()->setValue(0);
        return;
    case Qt::Key_End:
        if (event->modifiers() & Qt::ControlModifier)
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        else
            horizontalScrollBar()->setValue(horizontalScrollBar()->maximum());
        return;
    default:
        // Other keys, such as the arrows and Page Up/Down, go to the base class, which moves the
        // scroll bars.
        QAbstractScrollArea::keyPressEvent(event);
    }
}
