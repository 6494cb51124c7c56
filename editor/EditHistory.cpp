/*
 * Records edits to an EditorDocument as a list of steps, where Done counts the steps applied and
 * those from Done on wait to be redone. apply and applyLines change the document first, then drop
 * any redo steps and either grow the newest step or push a new one; Open says whether the newest
 * may still grow. Each step's estimated bytes are summed in HeldBytes, and keepLimit drops the
 * oldest done steps once that passes Limit. Saved is the Done value that matches the saved text,
 * or -1 once that state is gone.
 */
#include "EditHistory.h"

namespace {
bool holdsLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}
} // namespace

TextPos EditHistory::apply(EditorDocument &doc, TextPos from, TextPos to, const QString &text, Kind kind,
                           Selection before)
{
    // Clamping and ordering let a reversed or out-of-range selection still give a valid removal.
    from = doc.clamp(from);
    to = doc.clamp(to);
    if (to < from) std::swap(from, to);
    // The removed text is read before removing so undo can put it back; end stays at from for a
    // pure deletion.
    Edit edit{from, to, doc.text(from, to), text, from};
    doc.remove(from, to);
    if (!text.isEmpty()) edit.end = doc.insert(from, text);
    // An edit that changed nothing adds no step and leaves Open as it was.
    if (edit.removed.isEmpty() && edit.inserted.isEmpty()) return edit.end;
    // A line break typed is a step of its own, which typing after it does not grow.
    if (kind == Kind::Typing && holdsLineBreak(text)) kind = Kind::Other;

    dropRedo();
    if (merge(edit, kind))
        recount(Steps.back());
    else
        push({edit, before, kind, {}});
    // Only typing, backspace and delete runs stay open to merging; an Other step closes the run.
    Open = kind != Kind::Other;
    return edit.end;
}

void EditHistory::applyLines(EditorDocument &doc, std::vector<LineChange> changes, Selection before)
{
    // Lines outside the document are dropped; if none remain, nothing is recorded.
    std::erase_if(changes, [&doc](const LineChange &c) { return c.line < 0 || c.line >= doc.lineCount(); });
    if (changes.empty()) return;
    // The edit part is empty and sits at the caret, so undo and redo take the line-swap path.
    Step step{{before.caret, before.caret, {}, {}, before.caret}, before, Kind::Other, std::move(changes)};
    swapLines(doc, step);
    dropRedo();
    push(std::move(step));
    Open = false;
}

// Exchanges each line's text with the stored one, so one call serves both undo and redo:
// afterwards the step holds what it just replaced.
void EditHistory::swapLines(EditorDocument &doc, Step &step)
{
    for (LineChange &change : step.lines) {
        QString old = doc.line(change.line);
        doc.setLineText(change.line, change.text);
        change.text = std::move(old);
    }
}

void EditHistory::dropRedo()
{
    if (Done == Steps.size()) return;
    // A change after undoing: what was undone can no longer be redone.
    for (auto it = Steps.begin() + std::ptrdiff_t(Done); it != Steps.end(); ++it)
        HeldBytes -= it->bytes;
    Steps.erase(Steps.begin() + std::ptrdiff_t(Done), Steps.end());
    // If the saved state lay among the dropped steps it can no longer be reached.
    if (Saved > qsizetype(Done)) Saved = -1;
    Open = false;
}

void EditHistory::push(Step step)
{
    Steps.push_back(std::move(step));
    ++Done;
    recount(Steps.back());
}

qint64 EditHistory::cost(const Step &step)
{
    constexpr qint64 stepItself = 128, lineItself = 32;
    // Two bytes per UTF-16 character plus fixed overheads: typing 10 characters costs 128 + 20 =
    // 148.
    qint64 bytes = stepItself + 2 * (step.edit.removed.size() + step.edit.inserted.size());
    for (const LineChange &change : step.lines)
        bytes += lineItself + 2 * change.text.size();
    return bytes;
}

void EditHistory::recount(Step &step, bool trim)
{
    // The old figure is taken out before the new one goes in, so a step recounted after merging is
    // not counted twice.
    HeldBytes -= step.bytes;
    step.bytes = cost(step);
    HeldBytes += step.bytes;
    // Undo and redo recount without trimming, so moving through history never drops steps.
    if (trim) keepLimit();
}

void EditHistory::setLimit(qint64 bytes)
{
    Limit = bytes;
    keepLimit();
}

void EditHistory::keepLimit()
{
    // The oldest steps done go first; the newest stays, and so do the steps
    // undone (redo takes them in the order they were done).
    while (HeldBytes > Limit && Done > 1) {
        HeldBytes -= Steps.front().bytes;
        Steps.pop_front();
        --Done;
        // The text as saved was before the step that went: it can never come back.
        Saved = Saved > 0 ? Saved - 1 : -1;
    }
}

bool EditHistory::merge(const Edit &edit, Kind kind)
{
    // Never merges into a closed step, one of another kind, or the step a save happened at, so
    // undo can return exactly to the saved text.
    if (!Open || Done == 0 || Steps.back().kind != kind || Saved == qsizetype(Done)) return false;
    Edit &last = Steps.back().edit;
    switch (kind) {
    case Kind::Typing:
        // Typing grows only when the new insertion removes nothing and starts where the last one
        // ended.
        if (!edit.removed.isEmpty() || edit.at != last.end) return false;
        last.inserted += edit.inserted;
        last.end = edit.end;
        return true;
    case Kind::Backspace:
        // Joins a removal ending where the last began on the same line: removing 1 character at
        // column 4 after a step at column 5 gives 4 + 1 = 5, and at moves to 4.
        if (holdsLineBreak(edit.removed) || edit.at.line != last.at.line ||
            edit.at.column + edit.removed.size() != last.at.column)
            return false;
        last.removed.prepend(edit.removed);
        last.at = last.end = edit.at;
        last.to = {edit.at.line, edit.at.column + last.removed.size()};
        return true;
    case Kind::Delete:
        // Delete leaves the caret still, so each removal starts at the same place and its text is
        // appended.
        if (holdsLineBreak(edit.removed) || edit.at != last.at) return false;
        last.removed += edit.removed;
        last.to = {edit.at.line, edit.at.column + last.removed.size()};
        return true;
    case Kind::Other:
        break;
    }
    return false;
}

EditHistory::Selection EditHistory::undo(EditorDocument &doc)
{
    Open = false;
    if (!canUndo()) return {};
    // Done is decremented first, so it indexes the step being undone.
    Step &step = Steps[--Done];
    if (!step.lines.empty()) {
        swapLines(doc, step);
        recount(step, false);
        return step.before;
    }
    // Removes what the step inserted, from at to end, then puts back what it removed.
    doc.remove(step.edit.at, step.edit.end);
    if (!step.edit.removed.isEmpty()) doc.insert(step.edit.at, step.edit.removed);
    return step.before;
}

EditHistory::Selection EditHistory::redo(EditorDocument &doc)
{
    Open = false;
    if (!canRedo()) return {};
    Step &step = Steps[Done++];
    if (!step.lines.empty()) {
        swapLines(doc, step);
        recount(step, false);
        // A line-change step puts the caret back where it was before the step, with nothing
        // selected.
        return {step.before.caret, step.before.caret};
    }
    // Replays the original range at to to and leaves the caret at the end of the insertion.
    doc.remove(step.edit.at, step.edit.to);
    if (!step.edit.inserted.isEmpty()) doc.insert(step.edit.at, step.edit.inserted);
    return {step.edit.end, step.edit.end};
}

void EditHistory::clear()
{
    Steps.clear();
    HeldBytes = 0;
    Done = 0;
    // A cleared history counts as matching the saved text with nothing done.
    Saved = 0;
    Open = false;
}

void EditHistory::markSaved()
{
    // merge compares Saved with Done, so the first edit after a save starts a fresh step.
    Saved = qsizetype(Done);
    Open = false;
}
