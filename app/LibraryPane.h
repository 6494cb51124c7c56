#pragma once

#include "FileStamp.h"
#include "NotesStore.h"

#include <QAction>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>

class FileTable;
class FolderTreeModel;
class HistoryWindow;
class MainMenus;
class ProgramTextView;
class QComboBox;
class QFileSystemWatcher;
class QHeaderView;
class QLabel;
class QLineEdit;
class QPoint;
class QSplitter;
class QTimer;
class QTableView;
class QTreeView;
class QWidget;
class SendQueue;
struct PreviewText;

// What the main window's settings say: its [Main] language lines, its copy of
// the [General] lines, and the flags unpacked from [General] line 0.
struct MainSettings
{
    QStringList language;
    QStringList General;
    bool Check[5] = {false, false, false, false, false};
};

// The main window's file library: the folder tree, the strip with the mask,
// font-size and keyword boxes, the file list with its header and note editor,
// the send queue and the text and picture previews, with their handlers. It
// builds the window's central area; the work itself runs in the file
// library's widget-free classes (FileTable, SendQueue, NotesStore,
// FolderTreeModel, the listing and preview workers).
class LibraryPane : public QObject
{
    Q_OBJECT
public:
    // The [Main] line of the file list popup's "Restart at block…".
    static constexpr int RestartTextLine = 105;
    // `window` hosts the central area and parents the messages; `settings` is read live.
    LibraryPane(const MainSettings &settings, QWidget *window);
    ~LibraryPane() override;

    // The central area: upper pane over lower pane.
    QWidget *centralArea() const;
    // Connects the popups' items to their handlers and shows the popups over their controls.
    void connectMenus(MainMenus *menus);
    // The pane's captions (language positions 8 to 15 and 29).
    void setCaptions(const QStringList &language);

    // --- Handlers ----------------------------------------------------------------------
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
    // Compares the current file with a file chosen in a dialog (the list selects one file at a time).
    void SCompareClick();
    // The transfer history window, shown and raised (one for the main window);
    // with a path, filtered to that file, and with `checkRevision` asked
    // whether the machine got the file as it is now.
    HistoryWindow *showHistory(const QString &path = QString(), bool checkRevision = false);
    // Tree popup: tag 1 new folder, 2 delete folder, 3 rename.
    void DirectoryClick(int tag);
    // A row from the receive window (comma text); appended unless its file is listed.
    void addFileData(const QString &row);
    void BufferPanelConstrainedResize();
    // A mask chosen: reset the markers and list the selected folder with it.
    void ExtComboBoxSelect();

    // --- State -------------------------------------------------------------------------
    // Full path of the current row's file; empty when the list has no current row.
    QString currentFilePath() const;
    // The file the text preview shows; empty when it shows nothing.
    QString previewedFile() const { return PreviewPath; }
    // The program Send takes when the send queue is empty: the file of the
    // highlighted row, as the preview shows it.
    struct PickedFile
    {
        enum Kind
        {
            None,    // no row is highlighted
            Changed, // the file is not what the preview shows (changed, replaced or gone on disk)
            Ready    // `path` is what the preview shows; `stamp` says what that was
        } kind = None;
        QString path;
        FileStamp stamp;
    };
    // For Changed, the list and the preview are brought up to date with the
    // disk (after this handler has returned), so the operator sees the file
    // as it is before sending it.
    PickedFile pickedFile();
    int currentRow() const;
    // The folder and mask of the rows shown (after the last listing has run).
    QString listedFolder() const { return ListedFolder; }
    QString listedMask() const { return ListedMask; }
    // The folder selected in the folder tree (empty when none).
    QString selectedFolder() const;
    // Selects a folder in the tree; false when it does not exist there.
    bool selectFolder(const QString &path);
    // At start: selects `folder` when it exists (else keeps the tree's top node),
    // scrolls it to the top, expands it and gives the tree the focus, without listing.
    void selectStartFolder(const QString &folder);
    // The mask box's items, and the mask shown.
    QStringList maskList() const;
    void setMaskList(const QStringList &masks);
    QString mask() const;
    // The note a file shows: its program name in the file-comment mode, else its stored note.
    QString noteFor(const QString &folder, const QString &fileName);
    // Rows and header follow the font: strip, header and row heights.
    void fitRowHeights();
    // Name, date, size and picture columns fit what they show; the note takes the rest.
    void fitColumns();
    // A note being typed is stored; messages from now on are shown at once.
    void finishForClose();
    // A notes database that cannot be used is reported once, without blocking.
    void showNotesProblem();

    FileTable *fileTable() const { return Files; }
    SendQueue *sendQueue() const { return Queue; }
    NotesStore *notesStore() const { return Notes.get(); }

    // --- Controls ----------------------------------------------------------------------
    QTreeView *folderTree() const { return ShellTreeView1; }
    QComboBox *maskBox() const { return ExtComboBox; }
    QComboBox *fontBox() const { return FontComboBox; }
    QLineEdit *keyWord() const { return KeyWord; }
    QHeaderView *header() const { return HeaderControl1; }
    QTableView *fileList() const { return StringGrid1; }
    QLineEdit *noteEditor() const { return NoteEdit; }
    ProgramTextView *textPreview() const { return SourceMemo; }
    QLabel *picture() const { return Image1; }
    QTableView *queueList() const { return BufferString; }
    QWidget *queuePane() const { return BufferPanel; }
    QWidget *upperPane() const { return Panel1; }
    QWidget *lowerPane() const { return Panel2; }
    QSplitter *mainSplitter() const { return MainSplitter; }
    QSplitter *treeSplitter() const { return TreeSplitter; }
    QSplitter *lowerSplitter() const { return LowerSplitter; }

signals:
    // A line for the status bar (`timeout` in ms, 0 for as long as it is true);
    // an empty text clears it.
    void statusMessage(const QString &text, int timeout);
    // The edit command with the built-in editor: edit the file at `path`.
    void editFileRequested(const QString &path);
    // The compare command: compare the file at `left` with the one at `right`.
    void compareFilesRequested(const QString &left, const QString &right);
    // The view command with the built-in viewer: show the picture at `path`.
    void viewPictureRequested(const QString &path);
    // "Restart at block…" of the file list's popup, with the send menu's
    // item of the port setting chosen: send the current file from a block.
    void restartRequested(QAction *sendItem);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildPanes();
    void connectControls();
    void openNotes();
    void listSelectedFolder();
    void showPreview(const PreviewText &text, const QString &picturePath);
    void showError(const QString &text);
    void showErrorLater(const QString &text);
    void treeContextMenu(const QPoint &pos);
    void clearPreview();
    void reselectAfterListing(const QString &name);
    // The listed folder and the previewed file are watched; a change on disk
    // brings the rows and the preview up to date (followDisk).
    void watchListing();
    void followDisk();
    QString languageLine(int pos, const QString &builtIn) const;
    // A failure of the notes store in the words of the [Main] lines.
    QString notesText(const NotesStore::Failure &failure) const;
    void updateTreePopup();
    void reportFolderAction(int result, const QString &message);
    void HeaderControl1SectionResize(int section, int oldSize, int newSize);

    const MainSettings &Settings;
    QWidget *Window = nullptr;
    QPointer<HistoryWindow> History;
    MainMenus *Menus = nullptr;
    FileTable *Files = nullptr;
    FolderTreeModel *Folders = nullptr;
    SendQueue *Queue = nullptr;
    std::unique_ptr<NotesStore> Notes;
    bool NotesProblemPending = false; // notes are not available: reported once when shown
    QString ListedFolder;             // folder and mask of the rows shown
    QString ListedMask;
    bool HoldListing = false; // while the start folder is chosen
    QString PreviewPath;      // the file the previews show
    FileStamp PreviewStamp;   // that file as it was read for the preview
    bool PreviewStale = false; // the watcher saw the previewed file change
    QFileSystemWatcher *Watcher = nullptr;
    QTimer *FollowTimer = nullptr; // gathers a burst of changes into one look at the disk
    int PressRow = -1;        // current row when the mouse button went down on the list
    int WheelRemainder = 0;   // wheel steps short of a whole notch
    QString EditFolder;       // the note being edited: folder and file name
    QString EditName;
    bool Closing = false;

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
};
