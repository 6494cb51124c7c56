#pragma once

#include "EditorDocument.h"
#include "EditorRenumber.h"
#include "OptionDefaults.h"

#include <QMainWindow>
#include <QStringList>
#include <atomic>
#include <functional>

class NcTextEdit;
class EditorDiskWatch;
class QAction;
class QComboBox;
class QFileDialog;
class QLabel;
class QTimer;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;
class TColorDialogs;
class TFind;
class TOption;

// The program editor: one window per file, text coloured by address letter,
// one font size and style for the whole text, the File menu (New, Open, Save,
// Save As, Exit), the Edit menu (Undo, Redo, Go to line or block, Find,
// Replace, Find Next, Find Previous) and the
// colour command. It takes its settings and size from
// the option store when shown and hands them back when it closes.
class TEditor : public QMainWindow
{
    Q_OBJECT
public:
    // `option` and `colors` live for the whole run (either may be null in tests).
    explicit TEditor(TOption *option, TColorDialogs *colors, QWidget *parent = nullptr);
    ~TEditor() override; // a search under way is cancelled before the text goes

    // The first of the language lines of the Edit menu and the go-to dialog.
    static constexpr int EditTextsBase = 23;
    // The first of the language lines of the file's encoding and of saving in the background.
    static constexpr int EncodingTextsBase = 46;
    // The first of the language lines of find and replace.
    static constexpr int FindTextsBase = 49;
    // The first of the lines of renumbering (menu, dialog, its warnings).
    static constexpr int RenumberTextsBase = 74;
    // The first of the lines of a file changed on disk while open.
    static constexpr int DiskTextsBase = 85;

    static QStringList getDefault(const OptionEnvironment &env);
    static QString getWindowsSizeDefault(const OptionEnvironment &env);

    void setEditorList(const QStringList &lines);
    QStringList getEditorList() const;
    int getFontStyle() const;
    void setColorList(const QString &text);
    QString getColorList() const;
    void setWindowsSize(const QString &text);
    QString getWindowsSize() const;
    void setLanguage(const QStringList &lines);
    void setExtList(const QStringList &masks);
    void setFileName(const QString &path);
    void setPathExt(const QString &folder, const QString &mask, int index);
    // The name of the language file in use ("繁體中文", "简体中文", "English"):
    // it decides which legacy encoding a file that is not UTF-8 is read in.
    // Taken from the option store when the window is shown.
    void setLanguageName(const QString &name);
    // Reads the file again in `encoding` (asks first when the text is modified).
    void FReopenClick(EditorDocument::Encoding encoding);

    // Menu commands by tag: 0 New, 1 Open, 2 Save, 3 Save As, 4 Exit.
    void MenuClick(int tag);
    void NColorClick();
    // Compares the text as it stands (unsaved changes included) with a file chosen in a dialog.
    void FCompareClick();
    void EUndoClick();
    void ERedoClick();
    // Asks for a line number or an N number and puts the caret at the start of that line.
    void EGoToClick();
    // Find (Ctrl+F) and Replace (Ctrl+H) open the find dialog; Find Next (F3)
    // and Find Previous (Shift+F3) repeat the last search without it.
    void EFindClick();
    void EReplaceClick();
    void EFindNextClick();
    void EFindPrevClick();
    // Renumbers the blocks (or removes their N numbers) as one undo step.
    void ERenumberClick();
    // How long long work runs before its progress shows.
    void setProgressDelay(int ms) { ProgressDelayMs = ms; }
    // A change of this many lines or more (a replace all, a renumbering, their
    // undo and redo) is made on a worker thread while the window goes on.
    void setManyLines(qsizetype lines) { ManyLines = lines; }
    void FontComboBoxChange();
    void FontStyleClick();
    // Recolours the text (the colours of the letters changed).
    void UpeateColor();

    // The modified mark.
    bool isModified() const { return Save; }
    QString fileName() const { return FileName; }
    QString filterText() const { return FilterText; }

    NcTextEdit *RichEdit1 = nullptr;
    QComboBox *FontComboBox = nullptr;
    QToolButton *FontStyle1 = nullptr; // bold
    QToolButton *FontStyle2 = nullptr; // italic
    QToolButton *FontStyle3 = nullptr; // underline
    QMenu *NFile = nullptr;
    QAction *FNew = nullptr;
    QAction *FOpen = nullptr;
    QAction *FSave1 = nullptr;
    QAction *FSave2 = nullptr;
    QAction *FExit = nullptr;
    QAction *FCompare = nullptr;
    QMenu *FReopen = nullptr; // one item per encoding, its data the encoding
    QLabel *EncodingLabel = nullptr;
    QMenu *NEdit = nullptr;
    QAction *EUndo = nullptr;
    QAction *ERedo = nullptr;
    QAction *EGoTo = nullptr;
    QAction *EFind = nullptr;
    QAction *EReplace = nullptr;
    QAction *EFindNext = nullptr;
    QAction *EFindPrev = nullptr;
    TFind *Find = nullptr;
    // A long search's progress in the status bar, shown after a moment, with its Cancel button.
    QProgressBar *FindProgress = nullptr;
    QPushButton *FindCancel = nullptr;
    QAction *ERenumber = nullptr;
    // Watches the open file for changes by other programs.
    EditorDiskWatch *DiskWatch = nullptr;
    QAction *NColor = nullptr;
    QFileDialog *OpenDialog1 = nullptr;
    QFileDialog *SaveDialog1 = nullptr;
    QFileDialog *CompareDialog = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    enum class Answer
    {
        Go,    // the command may drop the text
        Cancel // the command is abandoned
    };
    Answer savePrompt();
    // Save As dialog; true when the text was saved.
    bool SaveFile();
    bool saveTo(const QString &path);
    bool loadFile(const QString &path, std::optional<EditorDocument::Encoding> exactly = {});
    // Follows the lines being found in the background; tells a file that turns out not to be text.
    void IndexTimerTick();
    // An empty text without a file.
    void newText();
    void updateEncoding();
    void prepareDialog(QFileDialog *dialog);
    void applyFont();
    void updateTitle();
    void updateEditActions();
    QString text(int position, const char16_t *builtIn) const;
    void showError(const QString &message);
    void findBusy(bool busy);
    // Runs `work` on a worker thread while the window shows its progress (`done`
    // of `total`; none when 0) and the text is read-only; with `painting` false
    // the text is not painted meanwhile (the work changes it). False when
    // cancelled or when the window is closing.
    using WorkerJob = std::function<void(std::atomic<qsizetype> &done, const std::atomic<bool> &stop)>;
    bool runWorker(const WorkerJob &work, qsizetype total, bool cancellable, bool painting, const QString &caption);
    // Puts the changed lines into the text as one undo step; many on a worker.
    void applyLines(std::vector<EditHistory::LineChange> changes, const QString &caption);
    // Undo or redo; a step of many lines on a worker.
    void undoStep(bool redo);
    bool confirmJumps(const EditorRenumber::Result &result, bool remove);
    void setBusy(bool busy);
    // The watched file was changed or removed by another program.
    void diskChanged(bool removed);
    void reload();
    // Saving over a file that another program changed since: the operator says.
    bool overwriteAllowed(const QString &path);

    TOption *Option = nullptr;
    TColorDialogs *Colors = nullptr;
    QString FileName;
    QString SelectPath;
    QString SelectExt;
    int SelectIndex = -1;
    QStringList ColorList;
    QStringList language;
    QString LanguageName = QStringLiteral("繁體中文");
    QStringList ExtList;
    QString FilterText;
    bool Save = false;
    bool Shown = false;
    bool Saving = false;     // a save runs on its worker thread
    QTimer *IndexTimer = nullptr;
    QTimer *FindShowProgress = nullptr; // shows the progress once a search has run a while
    QTimer *FindTick = nullptr;         // updates it
    EditorRenumber::Settings RenumberSettings;
    bool Busy = false;          // work runs on a worker (runWorker): the text is read-only
    bool CloseWhenDone = false; // closing waits for that work to stop
    std::atomic<bool> *StopWork = nullptr;
    int ProgressDelayMs = 300;
    qsizetype ManyLines = 100000;
    bool DiskNewer = false; // the file on disk is newer than the text (kept when told)
};
