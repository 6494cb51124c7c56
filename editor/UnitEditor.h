#pragma once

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
class QMenu;
class QToolButton;
class TColorDialogs;
class TOption;

// The program editor: one window per file, text coloured by address letter,
// one font size and style for the whole text, the File menu (New, Open, Save,
// Save As, Exit), the Edit menu (Undo, Redo, Go to line or block) and the
// colour command. It takes its settings and size from
// the option store when shown and hands them back when it closes.
class TEditor : public QMainWindow
{
    Q_OBJECT
public:
    // `option` and `colors` live for the whole run (either may be null in tests).
    explicit TEditor(TOption *option, TColorDialogs *colors, QWidget *parent = nullptr);

    // The first of the language lines of the Edit menu and the go-to dialog.
    static constexpr int EditTextsBase = 23;
    // The first of the lines of renumbering (menu, dialog, its warnings).
    static constexpr int RenumberTextsBase = 31;
    // The first of the lines of a file changed on disk while open.
    static constexpr int DiskTextsBase = 42;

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

    // Menu commands by tag: 0 New, 1 Open, 2 Save, 3 Save As, 4 Exit.
    void MenuClick(int tag);
    void NColorClick();
    void EUndoClick();
    void ERedoClick();
    // Asks for a line number or an N number and puts the caret at the start of that line.
    void EGoToClick();
    // Renumbers the blocks (or removes their N numbers) as one undo step.
    void ERenumberClick();
    // How long long work runs before its progress shows.
    void setProgressDelay(int ms) { ProgressDelayMs = ms; }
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
    QMenu *NEdit = nullptr;
    QAction *EUndo = nullptr;
    QAction *ERedo = nullptr;
    QAction *EGoTo = nullptr;
    QAction *ERenumber = nullptr;
    // Watches the open file for changes by other programs.
    EditorDiskWatch *DiskWatch = nullptr;
    QAction *NColor = nullptr;
    QFileDialog *OpenDialog1 = nullptr;
    QFileDialog *SaveDialog1 = nullptr;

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
    bool loadFile(const QString &path);
    void prepareDialog(QFileDialog *dialog);
    void applyFont();
    void updateTitle();
    void updateEditActions();
    QString text(int position, const char16_t *builtIn) const;
    void showError(const QString &message);
    // Runs `work` on a worker thread while the window shows its progress (`done`
    // of `total`; none when 0) and the text is read-only; with `painting` false
    // the text is not painted meanwhile (the work changes it). False when
    // cancelled or when the window is closing.
    using WorkerJob = std::function<void(std::atomic<qsizetype> &done, const std::atomic<bool> &stop)>;
    bool runWorker(const WorkerJob &work, qsizetype total, bool cancellable, bool painting);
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
    QStringList ExtList;
    QString FilterText;
    bool Save = false;
    bool Shown = false;
    EditorRenumber::Settings RenumberSettings;
    bool Busy = false;          // renumbering runs: the text is read-only
    bool CloseWhenDone = false; // closing waits for the renumbering to stop
    std::atomic<bool> *StopRenumber = nullptr;
    int ProgressDelayMs = 300;
    bool DiskNewer = false; // the file on disk is newer than the text (kept when told)
};
