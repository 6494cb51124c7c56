#pragma once

#include "EditHistory.h"
#include "EditorDocument.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <array>

// The program editor's text: plain text without word wrap, both scroll bars,
// one font for the whole text, coloured by address letter. Only the lines in
// sight are decoded, coloured and painted, so a program of millions of lines
// opens, scrolls and takes keys at once.
class NcTextEdit : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit NcTextEdit(QWidget *parent = nullptr);

    EditorDocument &document() { return Doc; }
    const EditorDocument &document() const { return Doc; }
    // The document was replaced or cleared: caret to the start, view to the top,
    // no undo history, and the text counts as saved.
    void documentReset();
    const EditHistory &history() const { return History; }
    // More lines of the document are known (it is read in the background): the scroll bars follow.
    void documentGrew();
    // The text as it stands was saved: undoing back to here clears the modified mark.
    void markSaved() { History.markSaved(); }

    // The 26 letter colours, A to Z.
    void setLetterColours(const std::array<QColor, 26> &colours);
    const std::array<QColor, 26> &letterColours() const { return Colours; }
    // The colour a character of line `line` at `column` shows in.
    QColor colourAt(qsizetype line, qsizetype column) const;

    TextPos caret() const { return Caret; }
    void setCaret(TextPos p, bool keepAnchor = false);
    TextPos anchor() const { return Anchor; }
    bool hasSelection() const { return Anchor != Caret; }
    // Selects from `anchor` to `caret`, shown in the middle of the view when it was out of sight.
    void selectRange(TextPos anchor, TextPos caret);
    QString selectedText() const;
    void selectAll();
    int firstVisibleLine() const;
    int visibleLineCount() const;

    void insertText(const QString &text); // replaces the selection
    void copy() const;
    void cut();
    void paste();
    void undo();
    void redo();
    // Sets the text of the listed lines (their ends stay) as one undo step.
    void replaceLines(std::vector<EditHistory::LineChange> changes);
    // Replaces the selection by `text` as an undo step of its own.
    void replaceSelection(const QString &text);
    // While read-only (a search reads the text on another thread), the keys and
    // commands that would change the text do nothing.
    void setReadOnly(bool readOnly) { ReadOnly = readOnly; }
    bool isReadOnly() const { return ReadOnly; }
    // The same in two halves, for a change so large that it is made on a worker
    // thread: `recordLines` changes the text and the history only and may run on
    // any thread while the widget neither paints nor takes input; `linesRecorded`,
    // on the widget's thread afterwards, shows the change.
    void recordLines(std::vector<EditHistory::LineChange> changes);
    void linesRecorded();
    // Undo (redo) in the same two halves: `recordUndo` changes the text and the
    // history, `undoRecorded` puts the caret where the step left it and shows it.
    EditHistory::Selection recordUndo(bool redo);
    void undoRecorded(EditHistory::Selection at, bool redo);
    // Caret to the start of `line`, shown in the middle of the view when it was out of sight.
    void goToLine(qsizetype line);

signals:
    // The text was changed by the operator (typing, deleting, cutting, pasting, undoing, redoing).
    void textEdited();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // Replaces from..to by `text`, recorded for undo; the caret goes after the text.
    void replace(TextPos from, TextPos to, const QString &text, EditHistory::Kind kind);
    void removeSelection();
    void edited();
    void updateScrollBars();
    void ensureCaretVisible();
    // Scrolls `line` to the middle of the view when it is out of sight.
    void centreLine(qsizetype line);
    int lineHeight() const;
    qreal xOf(const QString &line, qsizetype column) const;
    TextPos positionAt(QPoint viewportPoint) const;
    QRect caretRect() const;

    EditorDocument Doc;
    EditHistory History;
    std::array<QColor, 26> Colours;
    TextPos Caret;
    TextPos Anchor;
    qreal PreferredX = -1; // kept while moving up and down
    bool ReadOnly = false;
};
