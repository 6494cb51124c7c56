/*
 * A scroll-area widget that shows and edits an EditorDocument. It paints the lines in view, each
 * capital-letter run in its colour, and keeps a caret and an anchor as the selection. Every change
 * goes through History so that it can be undone. The vertical bar counts lines and the horizontal
 * bar pixels; updateScrollBars refreshes both from the document's known line count and longest
 * line after text, size, font or known lines change. An edit runs replace (or recordLines then
 * linesRecorded) and then edited, which forgets the column memory, scrolls to the caret and emits
 * textEdited.
 */
#include "NcTextEdit.h"

#include "EditorRules.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {
// Pixels between the viewport's edge and the text, used alike by painting, hit testing and scroll
// ranges so that they agree.
constexpr int Margin = 4;

bool isWordCharacter(QChar c)
{
    // What a double click selects: "X-1.5" or "N0010" comes out whole, while a blank or "(" ends
    // it.
    return c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_');
}
} // namespace

NcTextEdit::NcTextEdit(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setCursor(Qt::IBeamCursor);
    // The letter colours are meant for dark text on white.
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    viewport()->setPalette(p);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // Every letter draws black until setLetterColours is called.
    Colours.fill(QColor(Qt::black));
}

void NcTextEdit::documentReset()
{
    // Caret at the start, no selection and no remembered column; the undo steps of the earlier
    // text are dropped.
    Caret = Anchor = TextPos{};
    PreferredX = -1;
    History.clear();
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

void NcTextEdit::documentGrew()
{
    updateScrollBars();
    viewport()->update();
}

void NcTextEdit::setLetterColours(const std::array<QColor, 26> &colours)
{
    Colours = colours;
    viewport()->update();
}

QColor NcTextEdit::colourAt(qsizetype line, qsizetype column) const
{
    // Same runs as painting: text before the first capital letter, or in a line with none, is
    // black.
    const QString text = Doc.line(line);
    for (const EditorRules::ColourRun &run : EditorRules::colourRuns(text))
        if (column >= run.start && column < run.start + run.length) return Colours.at(run.letter);
    return Qt::black;
}

int NcTextEdit::lineHeight() const
{
    // At least 1, since visibleLineCount and positionAt divide by it.
    return std::max(1, fontMetrics().lineSpacing());
}

int NcTextEdit::firstVisibleLine() const
{
    // The vertical scroll value is the index of the top line shown.
    return verticalScrollBar()->value();
}

int NcTextEdit::visibleLineCount() const
{
    // At least 1 even in a tiny viewport; 404 px with 20 px lines gives 20.
    return std::max(1, (viewport()->height() - Margin) / lineHeight());
}

qreal NcTextEdit::xOf(const QString &line, qsizetype column) const
{
    // Measures the real prefix with the font, so proportional characters and tabs are placed as
    // they are drawn.
    return QFontMetricsF(font()).horizontalAdvance(line.left(column));
}

void NcTextEdit::updateScrollBars()
{
    const int visible = visibleLineCount();
    const qsizetype lines = Doc.knownLineCount(); // all of them once the document is indexed
    // Scrolling stops with the last line at the bottom: 100 lines with 20 visible give 0 to 80.
    verticalScrollBar()->setRange(0, static_cast<int>(std::max<qsizetype>(0, lines - visible)));
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(1);
    const qreal charWidth = QFontMetricsF(font()).horizontalAdvance(QLatin1Char('M'));
    // Only an estimate from the width of "M"; capped so the int cast cannot overflow on a huge
    // line.
    const qreal textWidth = std::min<qreal>(Doc.longestLine() * charWidth, 1e9);
    const int width = viewport()->width();
    // One more character of room, so a caret after the longest line can be scrolled into view.
    horizontalScrollBar()->setRange(0, std::max(0, int(textWidth) + 2 * Margin + int(charWidth) - width));
    horizontalScrollBar()->setPageStep(std::max(1, width));
    horizontalScrollBar()->setSingleStep(std::max(1, int(charWidth * 2)));
}

QRect NcTextEdit::caretRect() const
{
    // Relative to the top line, so a caret above the view gets a negative y.
    const int y = Margin + int(Caret.line - firstVisibleLine()) * lineHeight();
    const int x =
        Margin - horizontalScrollBar()->value() + int(std::lround(xOf(Doc.line(Caret.line), Caret.column)));
    return QRect(x, y, 2, lineHeight());
}

void NcTextEdit::ensureCaretVisible()
{
    // The document may know more lines than when the range was set; without this, setValue would
    // be held short of the caret.
    if (verticalScrollBar()->maximum() + visibleLineCount() <= Caret.line)
        updateScrollBars(); // more lines are known than when the range was set
    QScrollBar *v = verticalScrollBar();
    const int visible = visibleLineCount();
    if (Caret.line < v->value())
        v->setValue(int(Caret.line));
    else if (Caret.line >= v->value() + visible)
        v->setValue(int(Caret.line - visible + 1));

    QScrollBar *h = horizontalScrollBar();
    const int x = int(std::lround(xOf(Doc.line(Caret.line), Caret.column)));
    const int room = std::max(1, viewport()->width() - 2 * Margin - 2);
    // Scrolling overshoots by a quarter of the room, so typing or arrow keys do not scroll on
    // every character.
    if (x < h->value()) {
        h->setValue(std::max(0, x - room / 4));
    } else if (x > h->value() + room) {
        const int value = x - room + room / 4;
        // The range is an estimate and may be too small for this line, so it is widened before
        // setValue.
        if (value > h->maximum()) h->setMaximum(value); // a line longer than any seen so far
        h->setValue(value);
    }
}

void NcTextEdit::setCaret(TextPos p, bool keepAnchor)
{
    // Clamping keeps the caret inside the document whatever the caller passes.
    Caret = Doc.clamp(p);
    if (!keepAnchor) Anchor = Caret;
    // Each caret move ends History's current run.
    History.endRun();
    ensureCaretVisible();
    viewport()->update();
}

QString NcTextEdit::selectedText() const
{
    // The anchor may lie after the caret; ordering them gives the same text for either drag
    // direction.
    return Doc.text(std::min(Anchor, Caret), std::max(Anchor, Caret));
}

void NcTextEdit::selectAll()
{
    Anchor = TextPos{};
    Caret = Doc.end();
    History.endRun();
    ensureCaretVisible();
    viewport()->update();
}

void NcTextEdit::replace(TextPos from, TextPos to, const QString &text, EditHistory::Kind kind)
{
    // History gets the selection before the edit, and afterwards caret and anchor both take the
    // position apply returns, so no selection remains.
    Caret = Anchor = History.apply(Doc, from, to, text, kind, {Anchor, Caret});
}

void NcTextEdit::removeSelection()
{
    replace(Anchor, Caret, QString(), EditHistory::Kind::Other);
}

void NcTextEdit::edited()
{
    // The next up or down key measures from the new caret, not from an old column.
    PreferredX = -1;
    updateScrollBars();
    ensureCaretVisible();
    viewport()->update();
    emit textEdited();
}

void NcTextEdit::insertText(const QString &text)
{
    if (ReadOnly) return;
    replace(Anchor, Caret, text, EditHistory::Kind::Typing);
    edited();
}

void NcTextEdit::copy() const
{
    // Without a selection the clipboard keeps its old text.
    if (hasSelection()) QApplication::clipboard()->setText(selectedText());
}

void NcTextEdit::cut()
{
    if (!hasSelection() || ReadOnly) return;
    // Copied before removing, since removing changes what selectedText gives.
    copy();
    removeSelection();
    edited();
}

void NcTextEdit::paste()
{
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty() || ReadOnly) return;
    replace(Anchor, Caret, text, EditHistory::Kind::Other);
    edited();
}

void NcTextEdit::undo()
{
    if (!History.canUndo() || ReadOnly) return;
    // An undo restores both caret and anchor; a redo sets only the caret, with no selection (see
    // undoRecorded).
    undoRecorded(recordUndo(false), false);
}

void NcTextEdit::redo()
{
    if (!History.canRedo() || ReadOnly) return;
    undoRecorded(recordUndo(true), true);
}

EditHistory::Selection NcTextEdit::recordUndo(bool redo)
{
    return redo ? History.redo(Doc) : History.undo(Doc);
}

void NcTextEdit::undoRecorded(EditHistory::Selection at, bool redo)
{
    // Clamped because the recorded positions may lie past the text now in the document.
    Caret = Doc.clamp(at.caret);
    Anchor = redo ? Caret : Doc.clamp(at.anchor);
    edited();
}

void NcTextEdit::replaceLines(std::vector<EditHistory::LineChange> changes)
{
    if (changes.empty() || ReadOnly) return;
    recordLines(std::move(changes));
    linesRecorded();
}

void NcTextEdit::recordLines(std::vector<EditHistory::LineChange> changes)
{
    if (!changes.empty()) History.applyLines(Doc, std::move(changes), {Anchor, Caret});
}

void NcTextEdit::linesRecorded()
{
    // Changed lines may now be shorter, so both ends are clamped before the view updates.
    Anchor = Doc.clamp(Anchor);
    Caret = Doc.clamp(Caret);
    edited();
}

void NcTextEdit::replaceSelection(const QString &text)
{
    if (ReadOnly) return;
    replace(Anchor, Caret, text, EditHistory::Kind::Other);
    edited();
}

void NcTextEdit::centreLine(qsizetype line)
{
    updateScrollBars(); // the lines may have been found since the bars were set
    const int visible = visibleLineCount();
    QScrollBar *v = verticalScrollBar();
    if (line < v->value() || line >= v->value() + visible)
        v->setValue(int(std::max<qsizetype>(0, line - visible / 2)));
}

void NcTextEdit::goToLine(qsizetype line)
{
    const qsizetype target = std::clamp<qsizetype>(line, 0, Doc.lineCount() - 1);
    centreLine(target);
    PreferredX = -1;
    setCaret({target, 0});
}

void NcTextEdit::selectRange(TextPos anchor, TextPos caret)
{
    anchor = Doc.clamp(anchor);
    // Centring first leaves setCaret's own ensureCaretVisible little to move.
    centreLine(Doc.clamp(caret).line);
    PreferredX = -1;
    // The anchor first, then the caret with keepAnchor, selects from one to the other.
    setCaret(anchor);
    setCaret(caret, true);
}

TextPos NcTextEdit::positionAt(QPoint point) const
{
    // A click below the last known line lands on that line.
    const qsizetype line = std::clamp<qsizetype>(firstVisibleLine() + (point.y() - Margin) / lineHeight(), 0,
                                                 std::max<qsizetype>(0, Doc.knownLineCount() - 1));
    const QString text = Doc.line(line);
    const qreal x = point.x() - Margin + horizontalScrollBar()->value();
    // The last column whose left edge is left of x, then the nearer edge.
    qsizetype lo = 0, hi = text.size();
    // With 10 px characters and x 27: lo ends at 2, then 27 - 20 is more than 30 - 27, so the
    // caret goes to column 3.
    while (lo < hi) {
        const qsizetype mid = (lo + hi + 1) / 2;
        if (xOf(text, mid) <= x)
            lo = mid;
        else
            hi = mid - 1;
    }
    if (lo < text.size() && x - xOf(text, lo) > xOf(text, lo + 1) - x) ++lo;
    return {line, lo};
}

void NcTextEdit::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    const int height = lineHeight();
    const qreal ascent = metrics.ascent();
    const qreal left = Margin - horizontalScrollBar()->value();
    const qsizetype first = firstVisibleLine();
    // Two extra lines cover a part-shown line at the bottom and rounding; never past the known
    // lines.
    const qsizetype last = std::min<qsizetype>(Doc.knownLineCount(), first + viewport()->height() / height + 2);
    const TextPos selFrom = std::min(Anchor, Caret), selTo = std::max(Anchor, Caret);
    QColor selection = palette().color(QPalette::Highlight);
    selection.setAlpha(90);
    const QColor text = Qt::black;

    int y = Margin;
    for (qsizetype i = first; i < last; ++i, y += height) {
        const QString line = Doc.line(i);
        if (hasSelection() && i >= selFrom.line && i <= selTo.line) {
            const qsizetype s = i == selFrom.line ? selFrom.column : 0;
            const qreal x0 = left + metrics.horizontalAdvance(line.left(s));
            // On every line but the last selected one, the selection reaches an average character
            // past the text to show the selected line break.
            const qreal x1 = i == selTo.line
                                 ? left + metrics.horizontalAdvance(line.left(selTo.column))
                                 : left + metrics.horizontalAdvance(line) + metrics.averageCharWidth();
            painter.fillRect(QRectF(x0, y, x1 - x0, height), selection);
        }
        const QList<EditorRules::ColourRun> runs = EditorRules::colourRuns(line);
        // Characters before the first capital letter are drawn in black, then each run at the x of
        // its start.
        const qsizetype plainEnd = runs.isEmpty() ? line.size() : runs.first().start;
        if (plainEnd > 0) {
            painter.setPen(text);
            painter.drawText(QPointF(left, y + ascent), line.left(plainEnd));
        }
        for (const EditorRules::ColourRun &run : runs) {
            painter.setPen(Colours.at(run.letter));
            painter.drawText(QPointF(left + metrics.horizontalAdvance(line.left(run.start)), y + ascent),
                             line.mid(run.start, run.length));
        }
    }
    // The caret shows only while the widget has focus; the focus events repaint for it.
    if (hasFocus()) painter.fillRect(caretRect(), Qt::black);
}

void NcTextEdit::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void NcTextEdit::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    // A new font changes line height and character widths, so both ranges are recomputed.
    if (event->type() == QEvent::FontChange) {
        updateScrollBars();
        viewport()->update();
    }
}

void NcTextEdit::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void NcTextEdit::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void NcTextEdit::keyPressEvent(QKeyEvent *event)
{
    // Shortcuts are checked first so that Ctrl+C and the rest never reach the typing path.
    if (event->matches(QKeySequence::Copy)) return copy();
    if (event->matches(QKeySequence::Cut)) return cut();
    if (event->matches(QKeySequence::Paste)) return paste();
    if (event->matches(QKeySequence::SelectAll)) return selectAll();

    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    TextPos p = Caret;
    const auto moveVertically = [&](qsizetype lines) {
        // The x is taken when a run of vertical moves starts and put back after setCaret, so a
        // short line passed on the way does not lose the column.
        if (PreferredX < 0) PreferredX = xOf(Doc.line(Caret.line), Caret.column);
        const qreal keep = PreferredX;
        const qsizetype line = std::clamp<qsizetype>(Caret.line + lines, 0, Doc.lineCount() - 1);
        // The column whose left edge is nearest the kept x, on the target line.
        const QString text = Doc.line(line);
        qsizetype column = 0;
        // Half a pixel of slack, so rounding does not leave the caret a column short.
        while (column < text.size() && xOf(text, column + 1) <= keep + 0.5)
            ++column;
        const TextPos target{line, column};
        setCaret(target, shift);
        PreferredX = keep;
    };

    switch (event->key()) {
    case Qt::Key_Left:
        if (p.column > 0)
            --p.column;
        else if (p.line > 0)
            p = {p.line - 1, Doc.line(p.line - 1).size()};
        PreferredX = -1;
        return setCaret(p, shift);
    case Qt::Key_Right:
        if (p.column < Doc.line(p.line).size())
            ++p.column;
        else if (p.line + 1 < Doc.lineCount())
            p = {p.line + 1, 0};
        PreferredX = -1;
        return setCaret(p, shift);
    case Qt::Key_Up:
        return moveVertically(-1);
    case Qt::Key_Down:
        return moveVertically(1);
    case Qt::Key_PageUp:
        // The view scrolls a page first, then the caret moves the same number of lines, keeping
        // its place on screen.
        verticalScrollBar()->setValue(verticalScrollBar()->value() - visibleLineCount());
        return moveVertically(-visibleLineCount());
    case Qt::Key_PageDown:
        verticalScrollBar()->setValue(verticalScrollBar()->value() + visibleLineCount());
        return moveVertically(visibleLineCount());
    case Qt::Key_Home:
        PreferredX = -1;
        return setCaret(control ? TextPos{} : TextPos{p.line, 0}, shift);
    case Qt::Key_End:
        PreferredX = -1;
        return setCaret(control ? Doc.end() : TextPos{p.line, Doc.line(p.line).size()}, shift);
    case Qt::Key_Backspace:
        if (ReadOnly) return;
        // At a line's start Backspace joins it to the line before, recorded as Other; at the very
        // start nothing happens and edited is not called.
        if (hasSelection())
            removeSelection();
        else if (p.column > 0)
            replace({p.line, p.column - 1}, p, QString(), EditHistory::Kind::Backspace);
        else if (p.line > 0)
            replace({p.line - 1, Doc.line(p.line - 1).size()}, p, QString(), EditHistory::Kind::Other);
        else
            return;
        return edited();
    case Qt::Key_Delete:
        if (ReadOnly) return;
        // At a line's end Delete joins the next line; at the document's end nothing happens.
        if (hasSelection())
            removeSelection();
        else if (p.column < Doc.line(p.line).size())
            replace(p, {p.line, p.column + 1}, QString(), EditHistory::Kind::Delete);
        else if (p < Doc.end())
            replace(p, {p.line + 1, 0}, QString(), EditHistory::Kind::Other);
        else
            return;
        return edited();
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return insertText(QStringLiteral("\n"));
    case Qt::Key_Tab:
        return insertText(QStringLiteral("\t"));
    default:
        break;
    }
    const QString typed = event->text();
    // Control chords, characters below 0x20 and DEL are not typed; such keys go on to the scroll
    // area.
    bool printable = !typed.isEmpty() && !control;
    for (QChar c : typed)
        printable = printable && c.unicode() >= 0x20 && c.unicode() != 0x7F;
    if (printable) return insertText(typed);
    QAbstractScrollArea::keyPressEvent(event);
}

void NcTextEdit::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    PreferredX = -1;
    // Shift extends from the existing anchor.
    setCaret(positionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void NcTextEdit::mouseMoveEvent(QMouseEvent *event)
{
    // Dragging keeps the anchor where the press put it.
    if (event->buttons() & Qt::LeftButton) setCaret(positionAt(event->position().toPoint()), true);
}

void NcTextEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    const TextPos at = positionAt(event->position().toPoint());
    const QString text = Doc.line(at.line);
    qsizetype from = at.column, to = at.column;
    // Widens both ways from the click over word characters; a click on a blank gives an empty
    // selection there.
    while (from > 0 && isWordCharacter(text.at(from - 1)))
        --from;
    while (to < text.size() && isWordCharacter(text.at(to)))
        ++to;
    setCaret({at.line, from});
    setCaret({at.line, to}, true);
}

void NcTextEdit::inputMethodEvent(QInputMethodEvent *event)
{
    // Only committed text is inserted; text still being composed is not shown.
    if (!event->commitString().isEmpty() && !ReadOnly) insertText(event->commitString());
    event->accept();
}

QVariant NcTextEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImCursorRectangle:
        // The input method places its window at the caret.
        return caretRect();
    case Qt::ImEnabled:
        return true;
    case Qt::ImFont:
        return font();
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}
