#pragma once

#include "EditorDocument.h"

#include <QString>
#include <deque>
#include <vector>

// The undo and redo history of the program editor. Each step is one change of
// the text: `removed` (from `at` to `to`) was taken out and `inserted` put in
// its place, ending at `end`. Undoing puts `removed` back; redoing puts `inserted` back;
// either costs what the change cost, not the size of the program.
//
// Typing on one line, Backspace after Backspace and Delete after Delete each
// grow the step before them, so a typed word is undone at once; Enter, a paste,
// a cut and the removal of a selection are steps of their own, and anything
// else (moving the caret, saving, undoing) ends the run.
//
// The steps hold at most `limit()` bytes of text: past it the oldest steps go
// (the newest always stays, however large), so replace after replace on a
// large program does not eat the memory.
class EditHistory
{
public:
    enum class Kind
    {
        Typing,    // characters typed at the caret (with a line break: a step of its own)
        Backspace, // one character before the caret removed
        Delete,    // one character after the caret removed
        Other      // Enter, paste, cut, a selection removed
    };
    struct Edit
    {
        TextPos at;
        TextPos to; // where the removed text ended
        QString removed;
        QString inserted;
        TextPos end; // where the inserted text ends
    };
    // A line's new text (its end stays), for changes of many lines at once.
    struct LineChange
    {
        qsizetype line = 0;
        QString text;
    };
    // The caret, and the other end of the selection.
    struct Selection
    {
        TextPos anchor;
        TextPos caret;
    };

    // Replaces `from`..`to` by `text` in `doc` and records it; returns the position after the text.
    TextPos apply(EditorDocument &doc, TextPos from, TextPos to, const QString &text, Kind kind,
                  Selection before);

    // Sets the text of each listed line in `doc` as one step (a replace all, a
    // renumbering); the texts hold no line break. Only the listed lines are
    // kept for undo, so the step costs what those lines cost.
    void applyLines(EditorDocument &doc, std::vector<LineChange> changes, Selection before);

    bool canUndo() const { return Done > 0; }
    // The lines of the step that undo (redo) would take back (do again), when it is a step of whole lines.
    size_t linesToUndo() const { return canUndo() ? Steps[Done - 1].lines.size() : 0; }
    size_t linesToRedo() const { return canRedo() ? Steps[Done].lines.size() : 0; }
    bool canRedo() const { return Done < Steps.size(); }
    // Takes back the last step done; returns the selection from before it.
    Selection undo(EditorDocument &doc);
    // Does again the last step undone; returns the caret after it.
    Selection redo(EditorDocument &doc);

    // The next change starts a step of its own.
    void endRun() { Open = false; }
    // A new text: no steps, and the text counts as saved.
    void clear();
    // The text as it stands was saved.
    void markSaved();
    // The text is as it was when last saved (or loaded).
    bool atSaved() const { return Saved == qsizetype(Done); }

    // Steps done (they may be undone) and held in all.
    size_t doneCount() const { return Done; }
    size_t stepCount() const { return Steps.size(); }

    static constexpr qint64 DefaultLimit = qint64(1) << 30;
    void setLimit(qint64 bytes);
    qint64 limit() const { return Limit; }
    // What the steps hold now, in bytes.
    qint64 heldBytes() const { return HeldBytes; }

private:
    struct Step
    {
        Edit edit;
        Selection before;
        Kind kind = Kind::Other;
        std::vector<LineChange> lines; // a step of whole lines: each line's other text
        qint64 bytes = 0;              // what it holds (cost())
    };
    static qint64 cost(const Step &step);
    // Counts what `step` holds now; `trim`: then keeps the limit.
    void recount(Step &step, bool trim = true);
    void keepLimit();
    bool merge(const Edit &edit, Kind kind);
    void push(Step step);
    void dropRedo();
    // Swaps the text of each line of a step of whole lines with the one kept.
    static void swapLines(EditorDocument &doc, Step &step);

    std::deque<Step> Steps;
    size_t Done = 0;     // Steps[0, Done) are in the text
    qsizetype Saved = 0; // the number of steps done when saved; -1 when that state is gone
    bool Open = false;   // the last step may grow
    qint64 Limit = DefaultLimit;
    qint64 HeldBytes = 0;
};
