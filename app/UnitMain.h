#pragma once

#include "OptionDefaults.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QFileDialog;
class QHeaderView;
class QLabel;
class QLineEdit;
class QMenu;
class ProgramTextView;
class QSplitter;
class QTableView;
class QToolBar;
class QToolButton;
class QTreeView;
class QWidget;

class FileTable;
struct PreviewText;
class NotesStore;
class SendQueue;
class TAbout;
class TReceiveTransport;
class TTransport;
class TGeneralSettings;
class TOption;
class TTransferSettings;

// The main window: tool bar and menus, the folder tree, the file list with its
// header, the send queue and the previews. It takes its settings from the
// option store when first shown and hands them back when it closes, which is
// when Option.ini is written.
class TF_Main : public QMainWindow
{
    Q_OBJECT
public:
    explicit TF_Main(TOption *option, QWidget *parent = nullptr);
    ~TF_Main() override;

    // The windows that live for the whole run.
    void setDialogs(TGeneralSettings *general, TTransferSettings *transfer, TAbout *about);

    // [Main] lines: folder, mask list, mask, font size.
    QStringList getOption() const;
    void setOption(const QStringList &) {}
    static QStringList getDefault(const OptionEnvironment &env);

    void UpdateOption();
    void setWindowsSize(const QString &text);
    QString getWindowsSize() const;
    static QString getWindowsSizeDefault(const OptionEnvironment &env);

    void setLanguage(const QStringList &lines);
    void MenuItemUpdate();
    using MenuCommand = std::function<void(QAction *)>;
    void setMenuItemData(const QStringList &names, QMenu *parent, const MenuCommand &handler);
    void setEditorList(const QStringList &) {}

    void SendFileDialog(QAction *item);
    void ReadFileDialog(QAction *item);
    void AutoModeDialog(QAction *item);

    void ToolButtonClick(QToolButton *button);
    void GeneralSettingsClick();
    void TransferSettingsClick();
    void QuenbyClick();
    void NAboutClick();
    void FontComboBoxSelect();
    void ExtComboBoxSelect();

    // --- File library -------------------------------------------------------------------
    // The tree's selection changed: reset the markers and list the selected folder.
    void ShellTreeView1Change();
    // Left click on a header section: sort by that column.
    void HeaderControl1SectionClick(int section);
    void SectionSort(int column);
    // Right button released over the header at x (header coordinates, scrolling included).
    void HeaderControl1MouseUp(int x);
    // A key released in the keyword box: bring the matching rows to the top.
    void KeyWordKeyUp();
    // A row clicked or the current row changed: preview the current file (or
    // empty the previews when there is none, or it cannot be read).
    void StringGrid1Click();
    // F5: the folder tree reads the selected folder and its parent again, and
    // the file list is listed again (the current file stays current).
    void RefreshClick();
    // Double click or NAddBuffer: the current file joins the send queue.
    void StringGrid1DblClick();
    // Mouse wheel over the file list, `notches` positive downwards.
    void StringGrid1MouseWheel(int notches);
    // Tags 0 and 1: remove from the send queue; tag 2: view the current file's picture.
    void PopupClick(int tag);
    // The note editor over the note cell of the current row.
    void SNoteClick();
    void NoteEditExit();
    void SEditClick();
    // Tree popup: tag 1 new folder, 2 delete folder, 3 rename.
    void DirectoryClick(int tag);
    // A row from the receive window (comma text); appended unless its file is listed.
    void addFileData(const QString &row);
    void BufferPanelConstrainedResize();

    // Full path of the current row's file; empty when the list has no current row.
    QString currentFilePath() const;
    // The file the text preview shows; empty when it shows nothing.
    QString previewedFile() const { return PreviewPath; }
    int currentRow() const;
    SendQueue *sendQueue() const { return Queue; }
    NotesStore *notesStore() const { return Notes.get(); }
    // The last send and receive windows opened (gone once they close).
    TTransport *currentTransport() const;
    TReceiveTransport *currentReceiveTransport() const;
    // The folder and mask of the rows shown (after the last listing has run).
    QString listedFolder() const { return ListedFolder; }

    QStringList language;
    QStringList General;
    bool Check[5] = {false, false, false, false, false};

    // Controls that other parts of the window reach.
    QToolBar *ToolBar2 = nullptr;
    QToolButton *SendToolButton = nullptr;
    QToolButton *ReadToolButton = nullptr;
    QToolButton *AutoToolButton = nullptr;
    QToolButton *GeneralToolButton = nullptr;
    QToolButton *TransferToolButton = nullptr;
    QToolButton *ExitToolButton = nullptr;
    QMenu *NTransfer = nullptr;
    QMenu *NSend = nullptr;
    QMenu *NRead = nullptr;
    QMenu *NAuto = nullptr;
    QMenu *NSettings = nullptr;
    QAction *NGeneralS = nullptr;
    QAction *NTransferS = nullptr;
    QAction *Quenby = nullptr;
    QAction *NAbout = nullptr;
    QMenu *SendPopup = nullptr;
    QMenu *ReadPopup = nullptr;
    QMenu *AutoPopup = nullptr;
    QMenu *PopupString = nullptr;
    QAction *SEdit = nullptr;
    QAction *SNote = nullptr;
    QAction *NAddBuffer = nullptr;
    QMenu *SSend = nullptr;
    QMenu *SRead = nullptr;
    QMenu *SAuto = nullptr;
    QMenu *BufferPopup = nullptr;
    QAction *NRemove = nullptr;
    QAction *NAllRemove = nullptr;
    QMenu *TreePopup = nullptr;
    QAction *N1 = nullptr;
    QAction *N2 = nullptr;
    QAction *N3 = nullptr;
    QMenu *ImagePopup = nullptr;
    QAction *NView = nullptr;
    QAction *NRefresh = nullptr; // F5

    QSplitter *MainSplitter = nullptr; // upper pane over lower pane
    QWidget *Panel1 = nullptr;         // upper pane
    QSplitter *TreeSplitter = nullptr; // folder tree beside the file list
    QTreeView *ShellTreeView1 = nullptr;
    QWidget *Panel4 = nullptr; // the strip of boxes above the file list
    QComboBox *ExtComboBox = nullptr;
    QComboBox *FontComboBox = nullptr;
    QLineEdit *KeyWord = nullptr;
    QHeaderView *HeaderControl1 = nullptr;
    QTableView *StringGrid1 = nullptr;
    QLineEdit *NoteEdit = nullptr;
    QWidget *Panel2 = nullptr; // lower pane
    QSplitter *LowerSplitter = nullptr;
    QWidget *SourcePanel = nullptr;
    QLabel *SourceStaticText = nullptr;
    ProgramTextView *SourceMemo = nullptr;
    QWidget *BufferPanel = nullptr;
    QLabel *BufferStaticText = nullptr;
    QTableView *BufferString = nullptr;
    QWidget *ImagePanel = nullptr;
    QLabel *ImageStaticText = nullptr;
    QLabel *Image1 = nullptr;
    QFileDialog *SaveDialog1 = nullptr; // the receive command's save dialog, made at its first use

    FileTable *fileTable() const { return Files; }
    TOption *optionStore() const { return Option; }

    // The folder selected in the folder tree (empty when none).
    QString selectedFolder() const;
    // Selects a folder in the tree; false when it does not exist there.
    bool selectFolder(const QString &path);

signals:
    // After Option.ini has been written (or its writing has failed) at closing.
    void optionSaved(bool ok);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenus();
    void buildToolBar();
    void buildPanes();
    void HeaderControl1SectionResize(int section, int oldSize, int newSize);
    QStringList maskList() const;
    void unpackCheck();
    void connectLibrary();
    void openNotes();
    void showNotesProblem();
    void listSelectedFolder();
    void showPreview(const PreviewText &text, const QString &picturePath);
    void showError(const QString &text);
    void showErrorLater(const QString &text);
    void treeContextMenu(const QPoint &pos);
    QString noteFor(const QString &folder, const QString &fileName);
    void clearPreview();
    void reselectAfterListing(const QString &name);
    void fitColumns();
    QString languageLine(int pos, const QString &builtIn) const;
    void updateTreePopup();
    void reportFolderAction(int result, const QString &message);
    QFileDialog *saveDialog();

    TOption *Option = nullptr;
    TGeneralSettings *GeneralSettings = nullptr;
    TTransferSettings *TransferSettings = nullptr;
    TAbout *About = nullptr;
    FileTable *Files = nullptr;
    class FolderTreeModel *Folders = nullptr;
    SendQueue *Queue = nullptr;
    std::unique_ptr<NotesStore> Notes;
    QString NotesProblem; // why notes are not available, reported once when shown
    QPointer<TTransport> CurrentTransport;
    QPointer<TReceiveTransport> CurrentReceiveTransport;
    QString ListedFolder; // folder and mask of the rows shown
    QString ListedMask;
    bool UpdatingOption = false;
    QString PreviewPath;    // the file the previews show
    int PressRow = -1;      // current row when the mouse button went down on the list
    int WheelRemainder = 0; // wheel steps short of a whole notch
    QString EditFolder;     // the note being edited: folder and file name
    QString EditName;
    bool Shown = false;
    bool Closing = false;
};
