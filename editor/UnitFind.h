#pragma once

#include <functional>

#include "EditorFind.h"

#include <QDialog>
#include <QStringList>

class NcTextEdit;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The program editor's find and replace dialog, not modal. The search itself
// is EditorFind's; a search that must go far and every replace all run on a
// worker thread while the text is read-only (`busyChanged`), and may be
// cancelled (nothing changes then). Matches lie within one line.
class TFind : public QDialog
{
    Q_OBJECT
public:
    // `text` outlives the dialog.
    TFind(NcTextEdit *text, QWidget *parent);
    ~TFind() override; // cancels the work and waits for it

    // The editor's language lines; the dialog's own start at `base`.
    void setTexts(const QStringList &language, int base);
    // How the lines a replace all changed go into the text (as one undo step);
    // the text's replaceLines unless set.
    void setApplyLines(std::function<void(std::vector<EditHistory::LineChange>)> apply) { ApplyLines = std::move(apply); }

    // Shows the dialog for finding, or with the replace controls; the
    // selection, when it lies on one line, becomes the text to find.
    void showFind(bool replace);
    // Find next and find previous with the last search, without the dialog;
    // false when nothing was searched yet.
    bool findAgain(EditorFind::Direction direction);

    void FFindNextClick();
    void FFindPrevClick();
    void FReplaceClick();
    void FReplaceAllClick();

    bool isBusy() const { return Worker.isBusy(); }
    bool isReplacingAll() const { return Worker.isReplaceAll(); }
    // Per mille of the program searched.
    int progress() const { return Worker.progress(); }
    // Stops the search or replace all under way and waits for it; nothing changes.
    void cancelWork();
    QString message() const { return Message; }
    EditorFind::Worker &worker() { return Worker; }

    QLabel *FindLabel = nullptr;
    QLineEdit *FindText = nullptr;
    QLabel *ReplaceLabel = nullptr;
    QLineEdit *ReplaceText = nullptr;
    QCheckBox *FMatchCase = nullptr;
    QCheckBox *FWholeWord = nullptr;
    QCheckBox *FRegex = nullptr;
    QPushButton *FFindNext = nullptr;
    QPushButton *FFindPrev = nullptr;
    QPushButton *FReplace = nullptr;
    QPushButton *FReplaceAll = nullptr;
    QPushButton *FClose = nullptr;
    QLabel *FMessage = nullptr;

signals:
    // A search or replace all started on the worker thread (the text must stay
    // unchanged) or ended.
    void busyChanged(bool busy);
    // What the last command found or did, also for the window's status bar.
    void messageChanged(const QString &message);

public:
    void done(int result) override; // closing cancels the work

private:
    QString text(int k, const char16_t *builtIn) const;
    EditorFind::Options options() const;
    QString replacement() const;
    // Whether `search` can run; if not, the message tells why.
    bool usable(const EditorFind::Search &search);
    void find(const EditorFind::Options &options, EditorFind::Direction direction);
    void showFound(const EditorFind::FindResult &result, EditorFind::Direction direction);
    void workFinished();
    void setBusy(bool busy);
    void setMessage(const QString &message, bool warning = false);
    void setReplaceShown(bool shown);

    NcTextEdit *Text = nullptr;
    QStringList Language;
    int Base = 0;
    EditorFind::Worker Worker;
    EditorFind::Options Last; // the last search made
    EditorFind::Direction Going = EditorFind::Direction::Forward;
    QString Message;
    bool Replacing = true; // the replace controls are shown
    std::function<void(std::vector<EditHistory::LineChange>)> ApplyLines;
};
