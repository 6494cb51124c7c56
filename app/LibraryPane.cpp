/*
 * Builds the library half of the main window and keeps its parts in step: a folder tree, a file
 * list under a mask, keyword and font strip with its own header, and below them the program
 * preview, the send queue and a picture pane. Choosing a folder lists it through a SearchThread
 * worker into the FileTable model. The list's current row is previewed through a SourceThread
 * worker. Disk changes seen by a QFileSystemWatcher are gathered by a single-shot timer and merged
 * in by followDisk. ListedFolder/ListedMask, PreviewPath/PreviewStamp/PreviewStale and
 * EditFolder/EditName are the shared state that keeps the highlighted row, the preview and what
 * Send takes on the same file. The constructor builds the panes, then connects them, then opens
 * the notes store; the menu handlers exist only once connectMenus has stored Menus.
 */
#include "LibraryPane.h"

#include "FileTable.h"
#include "FolderTreeModel.h"
#include "HistoryWindow.h"
#include "HistoryWriter.h"
#include "LanguageText.h"
#include "LibraryPath.h"
#include "LibraryWorkers.h"
#include "MaskFilter.h"
#include "MainMenus.h"
#include "NotesStore.h"
#include "Platform.h"
#include "PlatformGui.h"
#include "FileDialogs.h"
#include "ProgramPreview.h"
#include "ProgramTextView.h"
#include "SendQueue.h"
#include "UnitFunction.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QSysInfo>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

namespace {
// A burst of changes (a program being saved, a folder copied in) is looked at
// once, this long after it went quiet.
constexpr int FollowDelay = 250;

// Makes a centred caption with a raised panel frame; the layout it is later added to reparents it,
// so the caller holds no ownership.
QLabel *paneTitle(const char *name, const QString &caption)
{
    auto *label = new QLabel(caption);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignCenter);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Raised);
    return label;
}

// Stacks the title over the content with no margins or spacing; the stretch of 1 gives all extra
// height to the content, never to the title.
QWidget *titledPane(const char *name, QLabel *title, QWidget *content)
{
    auto *pane = new QWidget;
    pane->setObjectName(QLatin1String(name));
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(title);
    layout->addWidget(content, 1);
    return pane;
}

// A list of whole rows without headers of its own, one row current, read only, with a popup.
// A list on which the focus alone never makes a row current: Qt's views make
// their first row current (without highlighting it) when they take the focus
// with none, as when a menu closes; the file list's current row is the file
// Send sends, so only the operator's click or key chooses it.
class RowList : public QTableView
{
protected:
    // With a current row the normal focus handling runs; without one the view's own handler, which
    // would pick a row, is skipped.
    void focusInEvent(QFocusEvent *event) override
    {
        if (currentIndex().isValid()) {
            QTableView::focusInEvent(event);
            return;
        }
        // Goes past QTableView and QAbstractItemView to the scroll area, so no index becomes
        // current; the viewport is repainted by hand so the focus change still shows.
        QAbstractScrollArea::focusInEvent(event); // NOLINT(bugprone-parent-virtual-call)
        viewport()->update();
    }
};

// Both the file list and the send queue are built here, so they share the popup policy, single
// whole-row selection and no editing; the file list's header is drawn by a separate header view.
QTableView *rowList(const char *name, QAbstractItemModel *model)
{
    auto *list = new RowList;
    list->setObjectName(QLatin1String(name));
    list->setModel(model);
    list->horizontalHeader()->hide();
    list->verticalHeader()->hide();
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->setWordWrap(false);
    // Fixed row sizing means the one default height set by fitRowHeights applies to every row.
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    return list;
}

// A pane filled by a horizontal splitter.
QWidget *splitPane(const char *name, const char *splitterName, QSplitter **splitter)
{
    // The splitter is handed back through the out-parameter so the caller can add the pane's parts
    // to it; its children cannot be collapsed, so no part can be dragged down to zero width.
    auto *pane = new QWidget;
    pane->setObjectName(QLatin1String(name));
    auto *layout = new QHBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    *splitter = new QSplitter(Qt::Horizontal);
    (*splitter)->setObjectName(QLatin1String(splitterName));
    (*splitter)->setChildrenCollapsible(false);
    layout->addWidget(*splitter);
    return pane;
}
} // namespace

// Files and Queue are created before buildPanes because the views take them as models, and
// buildPanes runs before connectControls because that method connects the widgets it makes. A
// notes store that fails to open is only remembered here; showNotesProblem reports it once a
// window can own the message.
LibraryPane::LibraryPane(const MainSettings &settings, QWidget *window)
    : QObject(window), Settings(settings), Window(window)
{
    setObjectName(QStringLiteral("LibraryPane"));
    Files = new FileTable(this);
    Queue = new SendQueue(this);
    Watcher = new QFileSystemWatcher(this);
    FollowTimer = new QTimer(this);
    // Single-shot, and every start() restarts it: watcher signals 100 ms apart lead to one
    // followDisk, 250 ms after the last of them.
    FollowTimer->setSingleShot(true);
    FollowTimer->setInterval(FollowDelay);
    buildPanes();
    connectControls();
    openNotes();
}

LibraryPane::~LibraryPane() = default;

QWidget *LibraryPane::centralArea() const
{
    return MainSplitter;
}

void LibraryPane::buildPanes()
{
    // MainSplitter is what centralArea hands out; it splits the upper pane from the lower one.
    MainSplitter = new QSplitter(Qt::Vertical, Window);
    MainSplitter->setObjectName(QStringLiteral("MainSplitter"));
    MainSplitter->setChildrenCollapsible(false);

    // Upper pane: folder tree | (strip, header, file list).
    Panel1 = splitPane("Panel1", "TreeSplitter", &TreeSplitter);

    ShellTreeView1 = new QTreeView;
    ShellTreeView1->setObjectName(QStringLiteral("ShellTreeView1"));
    ShellTreeView1->setHeaderHidden(true);
    ShellTreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    Folders = new FolderTreeModel(this);
    // The model does not own its icon provider: it goes when the model has
    // gone (its worker thread included).
    auto *icons = new QFileIconProvider;
    Folders->setIconProvider(icons);
    // The provider is captured by pointer and deleted only when Folders emits destroyed, which is
    // after the model and its worker are finished with it.
    connect(Folders, &QObject::destroyed, [icons] { delete icons; });
    Folders->setWatching(true); // folders made or removed outside show up
    ShellTreeView1->setModel(Folders);
    ShellTreeView1->setRootIsDecorated(true);
    // Renaming starts by key or by the explicit edit() in DirectoryClick, never by a click.
    ShellTreeView1->setEditTriggers(QAbstractItemView::EditKeyPressed);
    ShellTreeView1->setDragEnabled(true);
    ShellTreeView1->setAcceptDrops(true);
    ShellTreeView1->setDropIndicatorShown(true);
    ShellTreeView1->setDragDropMode(QAbstractItemView::DragDrop);
    // A drop moves a folder by default; with overwrite mode on, a drop lands on the folder under
    // the pointer rather than between rows.
    ShellTreeView1->setDefaultDropAction(Qt::MoveAction);
    ShellTreeView1->setDragDropOverwriteMode(true);
    TreeSplitter->addWidget(ShellTreeView1);

    auto *listPane = new QWidget;
    listPane->setObjectName(QStringLiteral("Panel3"));
    auto *listLayout = new QVBoxLayout(listPane);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);

    Panel4 = new QWidget;
    Panel4->setObjectName(QStringLiteral("Panel4"));
    auto *strip = new QHBoxLayout(Panel4);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(2);
    ExtComboBox = new QComboBox;
    ExtComboBox->setObjectName(QStringLiteral("ExtComboBox"));
    ExtComboBox->setEditable(true);
    // A typed mask is never added to the items, so maskList gives only the offered masks; a typed
    // mask is listed on Enter by the handler in connectControls.
    ExtComboBox->setInsertPolicy(QComboBox::NoInsert);
    ExtComboBox->addItems({QStringLiteral("*.nc"), QStringLiteral("*.cnc"), QStringLiteral("*.txt"),
                           QStringLiteral("*.dat"), QStringLiteral("*.tap"), QStringLiteral("*.*")});
    ExtComboBox->setCurrentText(QStringLiteral("*.nc"));
    FontComboBox = new QComboBox;
    FontComboBox->setObjectName(QStringLiteral("FontComboBox"));
    FontComboBox->setEditable(true);
    FontComboBox->setInsertPolicy(QComboBox::NoInsert);
    // The size list also gives the strip its height: fitRowHeights takes the box's size hint as
    // the height of every row.
    for (int size : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36})
        FontComboBox->addItem(QString::number(size));
    FontComboBox->setCurrentText(QStringLiteral("12"));
    KeyWord = new QLineEdit;
    KeyWord->setObjectName(QStringLiteral("KeyWord"));
    strip->addWidget(ExtComboBox, 2);
    strip->addWidget(FontComboBox, 1);
    strip->addWidget(KeyWord, 3);
    // activated is sent only on the operator's choice, so setting the default text here or in
    // setMaskList does not list a folder.
    connect(ExtComboBox, &QComboBox::activated, this, [this] { ExtComboBoxSelect(); });
    listLayout->addWidget(Panel4);

    // The list's own header is hidden by rowList, so this one stands in for it: a section resize
    // is copied into the list's column width, and the list's horizontal scrolling moves this
    // header's offset.
    HeaderControl1 = new QHeaderView(Qt::Horizontal);
    HeaderControl1->setObjectName(QStringLiteral("HeaderControl1"));
    HeaderControl1->setModel(Files);
    HeaderControl1->setSectionsClickable(true);
    HeaderControl1->setDefaultAlignment(Qt::AlignCenter);
    HeaderControl1->setStretchLastSection(false);
    HeaderControl1->setSectionResizeMode(QHeaderView::Interactive);
    HeaderControl1->setMinimumSectionSize(8);
    HeaderControl1->setDefaultSectionSize(101);
    StringGrid1 = rowList("StringGrid1", Files);
    StringGrid1->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // The header starts where the list's cells start, inside its frame.
    auto *headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(StringGrid1->frameWidth(), 0, StringGrid1->frameWidth(), 0);
    headerRow->addWidget(HeaderControl1);
    listLayout->addLayout(headerRow);
    listLayout->addWidget(StringGrid1, 1);
    connect(HeaderControl1, &QHeaderView::sectionResized, this, &LibraryPane::HeaderControl1SectionResize);
    connect(StringGrid1->horizontalScrollBar(), &QScrollBar::valueChanged, HeaderControl1,
            &QHeaderView::setOffset);
    // Header and list start at the same width for each column, so they agree before fitColumns
    // runs.
    for (int i = 0; i < FileTable::ColumnCount; ++i) {
        HeaderControl1->resizeSection(i, 101);
        StringGrid1->setColumnWidth(i, 101);
    }

    // A child of the list's viewport, so the viewport-relative rectangle from visualRect places it
    // exactly over the note cell; it stays hidden until SNoteClick.
    NoteEdit = new QLineEdit(StringGrid1->viewport());
    NoteEdit->setObjectName(QStringLiteral("NoteEdit"));
    NoteEdit->setMaxLength(NotesStore::MaxLength); // what the store takes
    NoteEdit->hide();
    TreeSplitter->addWidget(listPane);
    // The list side takes any extra width, so the tree keeps its width when the window is resized.
    TreeSplitter->setStretchFactor(1, 1);
    MainSplitter->addWidget(Panel1);

    // Lower pane: source preview | send queue | picture.
    Panel2 = splitPane("Panel2", "LowerSplitter", &LowerSplitter);

    SourceStaticText = paneTitle("SourceStaticText", QStringLiteral("程式預覽區"));
    SourceMemo = new ProgramTextView;
    SourceMemo->setObjectName(QStringLiteral("SourceMemo"));
    SourcePanel = titledPane("SourcePanel", SourceStaticText, SourceMemo);

    BufferStaticText = paneTitle("BufferStaticText", QStringLiteral("傳送暫存區"));
    BufferString = rowList("BufferString", Queue);
    BufferPanel = titledPane("BufferPanel", BufferStaticText, BufferString);

    ImageStaticText = paneTitle("ImageStaticText", QStringLiteral("圖片預覽區"));
    Image1 = new QLabel;
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setScaledContents(true);
    Image1->setMinimumSize(1, 1);
    Image1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored); // a picture never sizes the pane
    Image1->setContextMenuPolicy(Qt::CustomContextMenu);
    // Tag 2 is the one PopupClick reads as "view the picture"; a double click on the picture
    // passes this tag too.
    SetMenuTag(Image1, 2);
    ImagePanel = titledPane("ImagePanel", ImageStaticText, Image1);

    LowerSplitter->addWidget(SourcePanel);
    LowerSplitter->addWidget(BufferPanel);
    LowerSplitter->addWidget(ImagePanel);
    // The picture pane takes any extra width, and the lower pane below takes any extra height.
    LowerSplitter->setStretchFactor(2, 1);
    MainSplitter->addWidget(Panel2);
    MainSplitter->setStretchFactor(1, 1);
}

// Only the offered items are collected, never text typed into the box.
QStringList LibraryPane::maskList() const
{
    QStringList masks;
    for (int i = 0; i < ExtComboBox->count(); ++i)
        masks << ExtComboBox->itemText(i);
    return masks;
}

QString LibraryPane::selectedFolder() const
{
    // The path is whatever the folder model gives for the current tree node; callers treat an
    // empty result as no folder.
    return Folders->pathOf(ShellTreeView1->currentIndex());
}

bool LibraryPane::selectFolder(const QString &path)
{
    // An unknown path leaves the tree's current node unchanged and returns false.
    const QModelIndex index = Folders->indexForPath(path);
    if (!index.isValid()) return false;
    ShellTreeView1->setCurrentIndex(index);
    return true;
}

void LibraryPane::selectStartFolder(const QString &folder)
{
    // While HoldListing is set, ShellTreeView1Change and followDisk list nothing, so every
    // current-node change below passes without a listing.
    HoldListing = true; // the folder is listed once, when the mask is set
    QModelIndex top;
    // Fallback order: the asked folder, else whatever node is already current, else the model's
    // first row. For example, with a vanished folder and nothing current, the first row becomes
    // current and is expanded.
    if (FolderExists(folder) && selectFolder(folder))
        top = ShellTreeView1->currentIndex();
    else
        top =
            ShellTreeView1->currentIndex().isValid() ? ShellTreeView1->currentIndex() : Folders->index(0, 0);
    // Only needed when selectFolder did not already make a node current.
    if (!ShellTreeView1->currentIndex().isValid()) ShellTreeView1->setCurrentIndex(top);
    ShellTreeView1->scrollTo(top, QAbstractItemView::PositionAtTop);
    ShellTreeView1->expand(ShellTreeView1->currentIndex());
    ShellTreeView1->setFocus();
    HoldListing = false;
}

void LibraryPane::setMaskList(const QStringList &masks)
{
    // Once the box is empty, the first item added becomes the current text; no listing follows,
    // because activated is not sent.
    ExtComboBox->clear();
    ExtComboBox->addItems(masks);
}

QString LibraryPane::mask() const
{
    return ExtComboBox->currentText();
}

void LibraryPane::fitRowHeights()
{
    // One height, taken from the font box, for the strip, the header and the rows of both lists,
    // so they line up.
    const int h = FontComboBox->sizeHint().height();
    Panel4->setFixedHeight(h);
    HeaderControl1->setFixedHeight(h);
    StringGrid1->verticalHeader()->setDefaultSectionSize(h);
    BufferString->verticalHeader()->setDefaultSectionSize(h);
}

void LibraryPane::finishForClose()
{
    // From now on showErrorLater shows errors at once instead of queuing them, so a failure to
    // store the note typed last is seen before the window goes.
    Closing = true;
    if (!EditName.isEmpty()) NoteEditExit(); // a note being typed is kept
}

// Name, date and size columns as wide as a long program name, a date and
// time, and a 500 MB size (or their caption with a sort or search marker);
// the picture column as wide as its caption; the note takes the rest.
void LibraryPane::fitColumns()
{
    // The layout is activated first so the viewport width read below is the final one.
    if (QLayout *l = Window->layout()) l->activate();
    const QFontMetrics cells(StringGrid1->font());
    const QFontMetrics captions(HeaderControl1->font());
    // The padding covers the header's margin on both sides plus two average characters, for cells
    // and captions alike.
    const int padding =
        2 * HeaderControl1->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, HeaderControl1) +
        2 * cells.averageCharWidth();
    auto fit = [&](int column, const QString &sample) {
        // The marker character is added to the caption so a column stays wide enough once a sort
        // or search marker is shown in it.
        const QString caption = Files->headerData(column, Qt::Horizontal).toString() + QStringLiteral("※");
        return std::max(cells.horizontalAdvance(sample), captions.horizontalAdvance(caption)) + padding;
    };
    // widths is indexed by column number, so the samples are listed in column order.
    QList<int> widths{fit(FileTable::NameColumn, QStringLiteral("O12345678.nc")),
                      fit(FileTable::TimeColumn, QStringLiteral("8888-88-88 88:88:88")),
                      fit(FileTable::SizeColumn, QStringLiteral("888888888")),
                      fit(FileTable::NoteColumn, QString()),
                      fit(FileTable::PictureColumn, QStringLiteral("Y"))};
    int others = 0;
    for (int i = 0; i < FileTable::ColumnCount; ++i)
        if (i != FileTable::NoteColumn) others += widths[i];
    const int available = StringGrid1->viewport()->width();
    // For example, a viewport 900 wide with the other columns summing to 500 gives the note 400;
    // with a viewport of 400 the note keeps its own fit width and the list scrolls sideways.
    widths[FileTable::NoteColumn] = std::max(widths[FileTable::NoteColumn], available - others);
    for (int i = 0; i < FileTable::ColumnCount; ++i)
        HeaderControl1->resizeSection(i, widths[i]);
}

void LibraryPane::HeaderControl1SectionResize(int section, int, int newSize)
{
    // Called for every header resize, whether by the operator or by fitColumns; negative sizes are
    // clamped to zero.
    StringGrid1->setColumnWidth(section, std::max(0, newSize));
}

QString LibraryPane::languageLine(int pos, const QString &builtIn) const
{
    // builtIn is handed to LanguageText as the text to use for this position of the chosen
    // language.
    return LanguageText(Settings.language, pos, builtIn);
}

namespace {
// One message line: its position among the [Main] lines and the built-in text passed with it.
struct Line
{
    int pos;
    const char16_t *builtIn;
};
// The [Main] lines of a shared notes database's problems (Away on).
constexpr int SharedNotesLinesBase = 100;
// By NotesStore::Problem, from None on.
const Line NotesLines[NotesStore::ProblemCount] = {
    {-1, u""},
    {64, u"資料庫建立失敗。"}, // then the file and the reason
    {65, u"無法開啟備註資料庫 %1:%2"},
    {66,
     u"備註資料庫 %1 無法使用:它是 Jet (Access) 資料庫。檔案保持原樣;移走它之前,備註不會顯示也不會儲存。"},
    {67, u"備註資料庫 %1 無法使用:它不是 SQLite 資料庫。檔案保持原樣;移走它之前,備註不會顯示也不會儲存。"},
    {68, u"備註資料庫 %1 無法使用:%2。檔案保持原樣;移走它之前,備註不會顯示也不會儲存。"},
    {69, u"無法讀取備註資料庫 %1:%2"},
    {70, u"備註資料庫 %1 無法使用:%2"},
    {71, u"備註無法儲存:檔案路徑有 %1 個字元,備註資料庫只能存放最多 %2 個字元的路徑。"},
    {72, u"備註無法儲存:它有 %1 個字元,最多只能 %2 個。原來的備註保留不變。"},
    {73, u"備註資料庫無法使用。"},
    {74, u"備註資料庫沒有開啟"},
    {75, u"讀取 %1 的備註失敗:%2"},
    {76, u"儲存 %1 的備註失敗:%2"},
    {77, u"讀取資料夾 %1 的備註失敗:%2"},
    {78, u"備註無法儲存:%1"},
    // The notes in a shared database (Database.ini).
    {SharedNotesLinesBase, u"無法連上備註資料庫 %1:%2。這段期間儲存的備註會先保留在這台電腦上,等資料庫恢復後再寫入。"},
    {SharedNotesLinesBase + 1, u"無法連上備註資料庫:%1 的備註先保留在這台電腦上,等資料庫恢復後再寫入。"},
    {SharedNotesLinesBase + 2,
     u"資料庫設定 %1 含有密碼,因此不會使用:請把密碼放在密碼檔(.pgpass)中。備註不會顯示也不會儲存。"},
    {SharedNotesLinesBase + 3, u"資料庫設定 %1 無法使用:第 %2 行 %3 的值無法理解。備註不會顯示也不會儲存。"},
    {SharedNotesLinesBase + 4, u"無法讀取資料庫設定 %1:%2。備註不會顯示也不會儲存。"},
};

// Gives an empty string for the None entry; otherwise the language line, falling back to the
// built-in text.
QString notesLine(const QStringList &language, NotesStore::Problem problem)
{
    const Line &line = NotesLines[static_cast<int>(problem)];
    return line.pos < 0 ? QString() : LanguageText(language, line.pos, QString::fromUtf16(line.builtIn));
}
} // namespace

// NotesStore::messageText turns the failure into the final message using this lookup. The
// creation-failed line has no placeholders of its own, so " %1: %2" is appended to give the file
// and the reason a place.
QString LibraryPane::notesText(const NotesStore::Failure &failure) const
{
    return NotesStore::messageText(failure, [this](NotesStore::Problem problem) {
        const QString text = notesLine(Settings.language, problem);
        return problem == NotesStore::Problem::CreationFailed ? text + QStringLiteral(" %1: %2") : text;
    });
}

void LibraryPane::ExtComboBoxSelect()
{
    // Re-lists the current folder with whatever mask the box now holds.
    listSelectedFolder();
}

void LibraryPane::connectControls()
{
    // Folder tree.
    connect(ShellTreeView1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { ShellTreeView1Change(); });
    // An expanded folder is read again: what changed on disk meanwhile shows.
    connect(ShellTreeView1, &QTreeView::expanded, Folders, &FolderTreeModel::refresh);
    // After a drop the target folder becomes current, so its contents are what the list shows.
    connect(Folders, &FolderTreeModel::dropTargetChosen, this, [this](const QModelIndex &target) {
        if (target.isValid()) ShellTreeView1->setCurrentIndex(target);
    });
    // Failures found by the model during a focus change or a drop are shown only after that event
    // has finished.
    connect(Folders, &FolderTreeModel::folderActionFailed, this, &LibraryPane::showErrorLater);
    // Header, keyword box, mask box.
    connect(HeaderControl1, &QHeaderView::sectionClicked, this, &LibraryPane::HeaderControl1SectionClick);
    // The header viewport is filtered for the right-button release that picks the search column;
    // the keyword box for key releases that run the search.
    HeaderControl1->viewport()->installEventFilter(this);
    KeyWord->installEventFilter(this);
    // A mask typed into the box is listed on Enter (a mask of the list is listed when selected).
    connect(ExtComboBox->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        if (ExtComboBox->findText(ExtComboBox->currentText()) < 0) ExtComboBoxSelect();
    });

    // Changes on disk to the folder listed and to the file previewed.
    connect(Watcher, &QFileSystemWatcher::directoryChanged, FollowTimer, qOverload<>(&QTimer::start));
    connect(Watcher, &QFileSystemWatcher::fileChanged, this, [this](const QString &path) {
        // A change to the previewed file marks the preview stale, so followDisk shows it again
        // even when its stamp identity looks unchanged.
        if (path == PreviewPath) PreviewStale = true;
        FollowTimer->start();
    });
    connect(FollowTimer, &QTimer::timeout, this, &LibraryPane::followDisk);

    // File list.
    connect(StringGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { StringGrid1Click(); });
    // A click on the row that already was current previews it again; a click
    // that changes the current row has been handled above.
    connect(StringGrid1, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        // PressRow is recorded on mouse press, before the view changes the current row, so an
        // equal row here means the click did not move it.
        if (index.row() == PressRow) StringGrid1Click();
    });
    connect(StringGrid1, &QAbstractItemView::doubleClicked, this, [this] { StringGrid1DblClick(); });
    StringGrid1->installEventFilter(this);
    StringGrid1->viewport()->installEventFilter(this);
    NoteEdit->installEventFilter(this);

    // Send queue and picture.
    BufferPanel->installEventFilter(this);
    Image1->installEventFilter(this);
}

void LibraryPane::connectMenus(MainMenus *menus)
{
    // Stored for the popup and trigger handlers connected below; updateTreePopup does nothing
    // until this is set.
    Menus = menus;
    connect(ShellTreeView1, &QWidget::customContextMenuRequested, this, &LibraryPane::treeContextMenu);
    for (QAction *item : {menus->newFolderItem(), menus->deleteFolderItem(), menus->renameFolderItem()})
        connect(item, &QAction::triggered, this, [this, item] { DirectoryClick(MenuTag(item)); });
    // Sets the enabled state for the node that is current now, without waiting for a change.
    updateTreePopup();
    connect(StringGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        Menus->listPopup()->popup(StringGrid1->viewport()->mapToGlobal(pos));
    });
    connect(menus->editItem(), &QAction::triggered, this, &LibraryPane::SEditClick);
    connect(menus->compareItem(), &QAction::triggered, this, &LibraryPane::SCompareClick);
    // Compare needs a file: the list's current one.
    connect(menus->listPopup(), &QMenu::aboutToShow, this,
            [this] { Menus->compareItem()->setEnabled(QFileInfo(currentFilePath()).isFile()); });
    // "Restart at block…", after the send submenu: its port settings, each
    // sending the current file from a block the operator chooses.
    auto *restart = new QMenu(menus->listPopup());
    restart->setObjectName(QStringLiteral("SRestart"));
    const QList<QAction *> popupItems = menus->listPopup()->actions();
    const qsizetype afterSend = popupItems.indexOf(menus->listSendMenu()->menuAction()) + 1;
    // value() gives null when the send submenu is the last item, and inserting before null appends
    // at the end; should the submenu be absent, indexOf gives -1 and the restart menu goes first.
    menus->listPopup()->insertMenu(popupItems.value(afterSend), restart);
    // Rebuilt each time the popup opens; clear() deletes the old actions the menu owns, and their
    // connections go with them, so the entries always match the current send ports.
    connect(menus->listPopup(), &QMenu::aboutToShow, this, [this, restart] {
        restart->setTitle(languageLine(RestartTextLine, QStringLiteral("從程式段重新開始…")));
        restart->clear();
        for (QAction *send : Menus->listSendMenu()->actions())
            connect(restart->addAction(send->text()), &QAction::triggered, this,
                    [this, send] { emit restartRequested(send); });
        // Disabled when the current row is not an existing file or when there are no send ports.
        restart->setEnabled(QFileInfo(currentFilePath()).isFile() && !restart->isEmpty());
    });
    connect(menus->historyItem(), &QAction::triggered, this, [this] { showHistory(); });
    connect(menus->programHistoryItem(), &QAction::triggered, this, [this] {
        // The program's history needs only a path; the revision check below needs the file to
        // exist.
        if (!currentFilePath().isEmpty()) showHistory(currentFilePath());
    });
    connect(menus->revisionItem(), &QAction::triggered, this, [this] {
        if (QFileInfo(currentFilePath()).isFile()) showHistory(currentFilePath(), true);
    });
    connect(menus->listPopup(), &QMenu::aboutToShow, this, [this] {
        Menus->programHistoryItem()->setEnabled(!currentFilePath().isEmpty());
        Menus->revisionItem()->setEnabled(QFileInfo(currentFilePath()).isFile());
    });
    connect(menus->noteItem(), &QAction::triggered, this, &LibraryPane::SNoteClick);
    // Adding to the queue does the same as a double click on the row.
    connect(menus->addToQueueItem(), &QAction::triggered, this, &LibraryPane::StringGrid1DblClick);
    connect(BufferString, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        Menus->queuePopup()->popup(BufferString->viewport()->mapToGlobal(pos));
    });
    connect(Image1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { Menus->picturePopup()->popup(Image1->mapToGlobal(pos)); });
    for (QAction *item : {menus->removeItem(), menus->removeAllItem(), menus->viewItem()})
        connect(item, &QAction::triggered, this, [this, item] { PopupClick(MenuTag(item)); });
    connect(menus->refreshItem(), &QAction::triggered, this, &LibraryPane::RefreshClick);
}

void LibraryPane::setCaptions(const QStringList &language)
{
    // The folder tree's messages: lines 47 on.
    Folders->setMessageTexts(language.mid(47, FolderTreeModel::MessageCount));
    auto text = [&](int pos, const char16_t *builtIn) {
        return LanguageText(language, pos, QString::fromUtf16(builtIn));
    };
    Files->setCaptions({text(8, u"檔案名稱"), text(9, u"修改日期"), text(10, u"檔案大小"),
                        text(11, u"備註文"), text(12, u"圖")});
    SourceStaticText->setText(text(13, u"程式預覽區"));
    BufferStaticText->setText(text(14, u"傳送暫存區"));
    ImageStaticText->setText(text(15, u"圖片預覽區"));
    KeyWord->setPlaceholderText(text(29, u"關鍵字搜尋(※欄)"));
    // The tree's top shows the computer's name; without one, a word for it.
    if (QSysInfo::machineHostName().isEmpty()) Folders->setComputerName(text(63, u"電腦"));
}

bool LibraryPane::eventFilter(QObject *watched, QEvent *event)
{
    // Events are told apart by the watched object. Only Enter in the note editor and wheel turns
    // over the list are swallowed; all others go on to their target.
    const QEvent::Type type = event->type();
    if (watched == NoteEdit) {
        if (type == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                NoteEditExit(); // NoteEditKeyPress: Enter ends the edit and is swallowed
                return true;
            }
        } else if (type == QEvent::FocusOut) {
            // Another window or a popup menu coming up does not end the edit.
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            // Any other loss of focus, a click elsewhere in the window for one, ends the edit and
            // stores the note.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) NoteEditExit();
        }
    } else if (watched == StringGrid1) {
        if (type == QEvent::KeyRelease) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // Auto-repeats are ignored, so holding F2 opens the editor only once.
            if (key->key() == Qt::Key_F2 && !key->isAutoRepeat()) SNoteClick(); // StringGrid1KeyUp
        }
    } else if (watched == StringGrid1->viewport()) {
        if (type == QEvent::MouseButtonPress) {
            // Recorded before the view handles the press, for the clicked handler in
            // connectControls.
            PressRow = currentRow();
        } else if (type == QEvent::Wheel) {
            // Turns are summed and only whole steps scroll. A turn away from the operator is
            // positive and, being subtracted, scrolls up: two events of 60 give -60 and then -120,
            // so one notch of -1 with 0 left over. Division truncates toward zero, so part-steps
            // keep waiting in WheelRemainder.
            WheelRemainder -= static_cast<QWheelEvent *>(event)->angleDelta().y();
            const int notches = WheelRemainder / QWheelEvent::DefaultDeltasPerStep;
            WheelRemainder %= QWheelEvent::DefaultDeltasPerStep;
            if (notches != 0) StringGrid1MouseWheel(notches);
            // Swallowed so the view does not also scroll by its own amount.
            return true;
        }
    } else if (watched == HeaderControl1->viewport()) {
        if (type == QEvent::MouseButtonRelease) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::RightButton)
                HeaderControl1MouseUp(mouse->position().toPoint().x() + HeaderControl1->offset());
        }
    } else if (watched == KeyWord) {
        if (type == QEvent::KeyRelease) KeyWordKeyUp();
    } else if (watched == Image1) {
        if (type == QEvent::MouseButtonDblClick &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            PopupClick(MenuTag(Image1));
    } else if (watched == BufferPanel) {
        if (type == QEvent::Resize) BufferPanelConstrainedResize();
    }
    return QObject::eventFilter(watched, event);
}

void LibraryPane::openNotes()
{
    Notes = std::make_unique<NotesStore>();
    // The failure is only remembered; showNotesProblem reports it later, once.
    NotesProblemPending = !Notes->open();
}

void LibraryPane::showNotesProblem()
{
    if (!NotesProblemPending) return;
    // Cleared first, so a second call shows nothing.
    NotesProblemPending = false; // reported once
    const NotesStore::Failure failure = Notes->failure();
    QString text = notesText(failure);
    QString details;
    if (failure.problem == NotesStore::Problem::CreationFailed) {
        // The headline alone, the file and the reason below it.
        text = notesLine(Settings.language, NotesStore::Problem::CreationFailed);
        details =
            QDir::toNativeSeparators(failure.args.value(0)) + QStringLiteral(": ") + failure.args.value(1);
    }
    auto *box = new QMessageBox(QMessageBox::Critical, languageLine(40, QStringLiteral("error")), text,
                                QMessageBox::Ok, Window);
    box->setObjectName(QStringLiteral("NotesMessage"));
    box->setInformativeText(details);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Opened window-modal without blocking; it deletes itself when closed.
    box->open();
}

void LibraryPane::showError(const QString &text)
{
    QMessageBox::critical(Window, languageLine(40, QStringLiteral("error")), text);
}

void LibraryPane::showErrorLater(const QString &text)
{
    // While closing, the error is shown at once, with no queued call.
    if (Closing) {
        showError(text);
        return;
    }
    // Out of the focus change or drop that found the failure.
    QMetaObject::invokeMethod(
        this, [this, text] { showError(text); }, Qt::QueuedConnection);
}

int LibraryPane::currentRow() const
{
    const QModelIndex index = StringGrid1->currentIndex();
    // Gives -1 for no current index, or for an index past the model's rows, as after a listing
    // shrank the list.
    return index.isValid() && index.row() < Files->rowCount() ? index.row() : -1;
}

QString LibraryPane::currentFilePath() const
{
    const int row = currentRow();
    const QString folder = selectedFolder();
    // Empty when there is no row or no folder, which callers take as "no file".
    if (row < 0 || folder.isEmpty()) return QString();
    return JoinFolderPath(folder, Files->cell(row, FileTable::NameColumn));
}

QString LibraryPane::noteFor(const QString &folder, const QString &fileName)
{
    const QString path = JoinFolderPath(folder, fileName);
    // With Check[1] on, the note is read from the program file itself and the database is not
    // asked; without a store, the note is empty.
    if (Settings.Check[1]) return ReadProgramName(path);
    return Notes ? Notes->getSQLMarkData(path) : QString();
}

void LibraryPane::ShellTreeView1Change()
{
    // Keeps the tree popup's items enabled for the node that is now current.
    updateTreePopup();
    if (HoldListing) return; // the start folder is listed once it is chosen
    listSelectedFolder();
}

void LibraryPane::updateTreePopup()
{
    // Level 0 is the computer node and level 1 is what deletion calls drives: a folder can be made
    // at level 1 or deeper, but only folders at level 2 or deeper can be deleted or renamed.
    if (!Menus) return;
    const int level = Folders->levelOf(ShellTreeView1->currentIndex());
    Menus->newFolderItem()->setEnabled(level >= 1);
    Menus->deleteFolderItem()->setEnabled(level >= 2);
    Menus->renameFolderItem()->setEnabled(level >= 2);
}

void LibraryPane::listSelectedFolder()
{
    // Markers are reset, and a note being typed is stored before its row is replaced.
    Files->resetMarkers();
    if (!EditName.isEmpty()) NoteEditExit();
    const QModelIndex node = ShellTreeView1->currentIndex();
    const bool computer = node.isValid() && Folders->levelOf(node) == 0;
    // The computer node has no folder of its own: the list is emptied.
    const QString path = computer ? QStringLiteral("::computer") : selectedFolder();
    const QString ext = ExtComboBox->currentText();
    // ListedFolder and ListedMask stay as they were, so followDisk still follows the last listing.
    if (path.isEmpty() || ext.isEmpty()) return; // the list keeps its rows

    // The current file stays current when the same folder is listed again.
    const QString keep = !computer && path == ListedFolder && currentRow() >= 0
                             ? Files->cell(currentRow(), FileTable::NameColumn)
                             : QString();
    // The worker fills Files itself; Check[1] picks notes read from program files instead of from
    // the database.
    auto *worker = new SearchThread(Files, Notes.get(),
                                    Settings.Check[1] ? NotesMode::FileComment : NotesMode::Database);
    worker->setPathExt(path, ext);
    worker->setComputerNode(computer);
    worker->setFinished([this, path, ext, computer, keep](const FolderListing &listing) {
        // Empty after a computer listing, so followDisk and NoteEditExit's cell update have
        // nothing to follow.
        ListedFolder = computer ? QString() : path;
        ListedMask = ext;
        reselectAfterListing(keep);
        watchListing();
        // One status line: an unreadable folder first, else the first note failure, else an empty
        // line.
        if (!computer && !listing.readable)
            emit statusMessage(
                languageLine(32, QStringLiteral("無法讀取資料夾 %1")).arg(QDir::toNativeSeparators(path)), 0);
        else if (listing.noteFailures > 0)
            emit statusMessage(
                languageLine(33, QStringLiteral("備註文無法顯示:%1")).arg(notesText(listing.noteFailure)), 0);
        else
            emit statusMessage(QString(), 0);
    });
    // A large folder takes a moment: the pointer says so until the rows are in.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // One override per worker and one restore when that worker is destroyed, so the waiting cursor
    // is taken off again even when listings overlap.
    connect(worker, &QObject::destroyed, this, [] { QApplication::restoreOverrideCursor(); });
    worker->Start();
}

// After a listing only the file that was current before (same folder) is
// current again, and previewed afresh; otherwise no row is current and the
// previews are empty. So what the list highlights, what the preview shows and
// what Send takes are always the same file.
void LibraryPane::reselectAfterListing(const QString &name)
{
    // An empty name or a file no longer listed leaves nothing current and empties both previews.
    const int row = name.isEmpty() ? -1 : Files->findRow(name);
    if (row < 0) {
        StringGrid1->selectionModel()->clear();
        clearPreview();
        return;
    }
    const QModelIndex index = Files->index(row, FileTable::NameColumn);
    // Setting the index that is already current sends no currentRowChanged, so the preview is
    // refreshed directly.
    if (StringGrid1->currentIndex() == index)
        StringGrid1Click();
    else
        StringGrid1->setCurrentIndex(index);
    StringGrid1->scrollTo(index);
}

void LibraryPane::watchListing()
{
    // Watches are set afresh: a folder or file replaced under the same name
    // is a new one to watch.
    const QStringList watched = Watcher->files() + Watcher->directories();
    if (!watched.isEmpty()) Watcher->removePaths(watched);
    QStringList paths;
    // Only paths that exist now are added, so a folder or file that is gone is simply not watched.
    if (!ListedFolder.isEmpty() && QFileInfo(ListedFolder).isDir()) paths << ListedFolder;
    if (!PreviewPath.isEmpty() && QFileInfo(PreviewPath).isFile()) paths << PreviewPath;
    if (!paths.isEmpty()) Watcher->addPaths(paths);
}

void LibraryPane::followDisk()
{
    // Nothing is followed after a computer listing or while the start folder is being chosen.
    if (ListedFolder.isEmpty() || HoldListing) return;
    const QString path = ListedFolder;
    const QString ext = ListedMask;
    auto *worker = new SearchThread(Files, Notes.get(),
                                    Settings.Check[1] ? NotesMode::FileComment : NotesMode::Database);
    worker->setPathExt(path, ext);
    // Runs before the worker's rows replace the list's rows; returning false throws this listing
    // away because the operator has moved to another folder or mask.
    worker->setMerge([this, path, ext](const FolderListing &listing) {
        if (ListedFolder != path || ListedMask != ext) return false; // another folder is listed by now
        // A current file that is gone leaves nothing current: the view would
        // otherwise make the next row current.
        const int row = currentRow();
        if (row >= 0) {
            const QString name = Files->cell(row, FileTable::NameColumn);
            const bool listed = std::any_of(listing.rows.cbegin(), listing.rows.cend(),
                                            [&name](const FileRow &r) { return r.name() == name; });
            if (!listed) {
                StringGrid1->selectionModel()->clear();
                clearPreview();
            }
        }
        return true;
    });
    worker->setFinished([this, path](const FolderListing &listing) {
        const QString current = currentFilePath();
        // The file is previewed again when the watcher marked it, when the preview shows another
        // path, or when its stamp identity differs from the previewed one, as after it was
        // replaced under the same name.
        if (!current.isEmpty() &&
            (PreviewStale || current != PreviewPath || !FileStamps::ofPath(current).sameIdentity(PreviewStamp)))
            StringGrid1Click();
        PreviewStale = false;
        watchListing();
        if (!listing.readable)
            emit statusMessage(
                languageLine(32, QStringLiteral("無法讀取資料夾 %1")).arg(QDir::toNativeSeparators(path)), 0);
    });
    worker->Start();
}

// The file Send should take. It is Ready, with the preview's stamp, only when the current row is
// also selected, is the previewed path and is unchanged since it was previewed; otherwise it is
// Changed and the folder is followed at once so the preview catches up.
LibraryPane::PickedFile LibraryPane::pickedFile()
{
    PickedFile picked;
    const int row = currentRow();
    // A current row that is not selected picks nothing: the result keeps its empty path.
    if (row < 0 || !StringGrid1->selectionModel()->isRowSelected(row, QModelIndex())) return picked;
    picked.path = currentFilePath();
    if (picked.path == PreviewPath && FileStamps::unchanged(picked.path, PreviewStamp)) {
        picked.kind = PickedFile::Ready;
        picked.stamp = PreviewStamp;
        return picked;
    }
    picked.kind = PickedFile::Changed;
    PreviewStale = true;
    // The pending delayed follow is stopped so the disk is not followed twice.
    FollowTimer->stop();
    followDisk();
    return picked;
}

void LibraryPane::RefreshClick()
{
    const QModelIndex node = ShellTreeView1->currentIndex();
    if (node.isValid()) {
        // The parent is refreshed too, so a current folder renamed or removed outside shows up as
        // such.
        if (node.parent().isValid()) Folders->refresh(node.parent());
        Folders->refresh(node);
    }
    // The tree may have lost the selected folder (it vanished): that lists anew by itself.
    if (ShellTreeView1->currentIndex() == node) listSelectedFolder();
}

void LibraryPane::HeaderControl1SectionClick(int section)
{
    SectionSort(section);
}

void LibraryPane::SectionSort(int column)
{
    // Clicks outside the table's columns do nothing.
    if (column < 0 || column >= FileTable::ColumnCount) return;
    // The marker call decides the direction; the worker sorts rows 0 to rowCount - 1, which with
    // an empty list is 0 to -1.
    const bool ascending = Files->setSortMarker(column);
    auto *worker = new SortThread(Files);
    worker->setParameter(column, 0, Files->rowCount() - 1, ascending);
    worker->Start();
}

void LibraryPane::HeaderControl1MouseUp(int x)
{
    QList<int> widths;
    for (int i = 0; i < FileTable::ColumnCount; ++i)
        widths << HeaderControl1->sectionSize(i);
    // The column is found from the header's current widths; -1, a position past the last column,
    // changes nothing.
    const int column = FileTable::columnAtX(x, widths);
    if (column >= 0) Files->setSearchColumn(column);
}

void LibraryPane::KeyWordKeyUp()
{
    // Each key release starts a search for the whole text on the search column, so the result
    // follows every keystroke.
    const int column = Files->keyWordColumn();
    auto *worker = new KeyWordThread(Files);
    worker->setKeyWord(KeyWord->text(), column);
    worker->Start();
}

void LibraryPane::StringGrid1Click()
{
    const int row = currentRow();
    const QString path = currentFilePath();
    // A missing file empties the preview rather than leaving another file's text.
    if (path.isEmpty() || !QFileInfo(path).isFile()) { // never a preview of another file than the current
        clearPreview();
        return;
    }
    // The worker reads the file and finds its picture away from the GUI thread; this callback runs
    // with the result.
    auto *worker = new SourceThread(this, [this, path](const PreviewText &text, const QString &picture) {
        // A result for a row that is no longer current is dropped, so a slow read never overwrites
        // a newer preview.
        if (currentFilePath() != path) return; // the current row moved on meanwhile
        showPreview(text, picture);
        // A failed read leaves PreviewPath empty (showPreview clears it), so pickedFile never
        // reports that file as Ready.
        if (text.ok) {
            PreviewPath = path;
            PreviewStamp = text.stamp;
        }
        watchListing();
    });
    // The picture column's cell is passed along with the path.
    worker->setFilePath(path, Files->cell(row, FileTable::PictureColumn));
    if (HasLanguageText(Settings.language, 46)) worker->setCapNote(languageLine(46, QString()));
    // With Check[2] on, the limit comes from the text in General[3]; -1 otherwise.
    worker->setLineLimit(Settings.Check[2] ? ProgramPreview::lineLimitFromText(Settings.General.value(3))
                                           : -1);
    worker->Start();
}

void LibraryPane::showPreview(const PreviewText &text, const QString &picturePath)
{
    // Text and picture are cleared together, and the reason stays in the status bar for five
    // seconds.
    if (!text.ok) { // a file that cannot be read shows nothing, and says why
        clearPreview();
        emit statusMessage(text.error, 5000);
        return;
    }
    SourceMemo->setPlainText(text.text);
    Image1->clear();
    if (!picturePath.isEmpty()) {
        QImage image = ProgramPreview::loadPicture(picturePath);
        if (image.isNull()) return; // not a readable picture: the pane stays empty
        // The pane stretches the picture; a camera-sized one is first brought down to screen size.
        constexpr int Largest = 2048;
        // For example, 4000 by 3000 becomes 2048 by 1536, keeping the aspect ratio.
        if (image.width() > Largest || image.height() > Largest)
            image = image.scaled(Largest, Largest, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        Image1->setPixmap(QPixmap::fromImage(image));
    }
    // Every new preview starts at its first line.
    SourceMemo->scrollToTop();
}

void LibraryPane::clearPreview()
{
    PreviewPath.clear();
    // With the stamp reset as well, pickedFile cannot match a preview that is no longer shown.
    PreviewStamp = FileStamp();
    SourceMemo->setPlainText(QString());
    Image1->clear();
}

void LibraryPane::StringGrid1DblClick()
{
    const int row = currentRow();
    const QString folder = selectedFolder();
    if (row < 0 || folder.isEmpty()) return;
    // Adds the current file to the send queue by folder and name.
    Queue->addFile(folder, Files->cell(row, FileTable::NameColumn));
}

void LibraryPane::StringGrid1MouseWheel(int notches)
{
    // The first visible row moves; the current row stays.
    QScrollBar *bar = StringGrid1->verticalScrollBar();
    // The list scrolls per item, so one notch moves one row: -3 notches bring three earlier rows
    // into view.
    bar->setValue(bar->value() + notches);
}

void LibraryPane::BufferPanelConstrainedResize()
{
    // The queue's single column follows the panel's width, never below zero.
    BufferString->setColumnWidth(0, std::max(0, BufferPanel->width() - 6));
}

void LibraryPane::PopupClick(int tag)
{
    // Tags 0 and 1 go to the queue along with its current row, or -1 when it has none.
    if (tag == 0 || tag == 1) {
        Queue->PopupClick(tag,
                          BufferString->currentIndex().isValid() ? BufferString->currentIndex().row() : -1);
        return;
    }
    if (tag != 2) return;
    // View the current file's picture.
    const int row = currentRow();
    // Only rows whose picture column reads "Y" have a picture to view.
    if (row < 0 || Files->cell(row, FileTable::PictureColumn) != QLatin1String("Y")) return;
    const QString picture = PicturePathFor(currentFilePath());
    // With Check[3] on, the picture is opened with the program named in General[4]; otherwise the
    // main window is asked to show it.
    if (Settings.Check[3]) {
        const QString program = Settings.General.value(4);
        Platform::shellOpen(program,
                            QFileInfo::exists(program) ? QDir::toNativeSeparators(picture) : QString());
    } else {
        emit viewPictureRequested(picture);
    }
}

void LibraryPane::SEditClick()
{
    const QString path = currentFilePath();
    if (path.isEmpty() || !QFileInfo(path).isFile()) return;
    // With Check[0] on, the editor program named in General[2] opens the file; otherwise the main
    // window is asked to edit it.
    if (Settings.Check[0])
        Platform::shellOpen(Settings.General.value(2), QDir::toNativeSeparators(path));
    else
        emit editFileRequested(path);
}

void LibraryPane::SCompareClick()
{
    const QString path = currentFilePath();
    if (path.isEmpty() || !QFileInfo(path).isFile()) return;
    QFileDialog dialog(Window);
    dialog.setObjectName(QStringLiteral("CompareDialog"));
    // A non-native dialog, so its object name, filters and readability changes apply.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setWindowTitle(languageLine(MainMenus::CompareTextsBase + 1, QStringLiteral("選擇要與 %1 比對的檔案"))
                              .arg(QDir::toNativeSeparators(path)));
    const QStringList filters = NameFiltersFromFilterText(MaskFilterText(maskList()));
    dialog.setNameFilters(filters);
    // A mask typed into the box is not among the items and gives -1, so no filter is chosen; the
    // item at index 2 picks the third filter.
    const qsizetype selected = maskList().indexOf(mask());
    if (selected >= 0 && selected < filters.size()) dialog.selectNameFilter(filters.at(selected));
    dialog.setDirectory(QFileInfo(path).absolutePath());
    Platform::makeFileDialogReadable(&dialog);
    if (dialog.exec() != QDialog::Accepted) return;
    const QString other = dialog.selectedFiles().value(0);
    if (!other.isEmpty()) emit compareFilesRequested(path, other);
}

HistoryWindow *LibraryPane::showHistory(const QString &path, bool checkRevision)
{
    // One window is made and reused while it lives; it deletes itself when closed.
    if (!History) {
        // The program's recorder is the history writer whose backlog the window tells.
        History = new HistoryWindow(HistoryConnector(), dynamic_cast<HistoryWriter *>(TransferRecorder::global()),
                                    Window);
        History->setAttribute(Qt::WA_DeleteOnClose);
    }
    // The language is applied again each time, so a language change since the last opening shows.
    History->setLanguage(Settings.language);
    if (!path.isEmpty()) History->showProgram(path);
    if (checkRevision) History->checkRevision();
    History->show();
    History->raise();
    History->activateWindow();
    return History;
}

void LibraryPane::SNoteClick()
{
    const int row = currentRow();
    // Notes cannot be typed while they are read from program files.
    if (row < 0 || Settings.Check[1]) return;
    // A note already being typed is stored before another is opened.
    if (!EditName.isEmpty()) NoteEditExit();
    const QModelIndex cell = Files->index(row, FileTable::NoteColumn);
    StringGrid1->scrollTo(cell);
    // Scrolled first, so the cell's rectangle lies within the viewport that the editor sits in.
    NoteEdit->setGeometry(StringGrid1->visualRect(cell));
    NoteEdit->setText(Files->cell(row, FileTable::NoteColumn));
    // Folder and file are captured now, so the note goes to this file even if the list changes
    // before the edit ends.
    EditFolder = selectedFolder();
    EditName = Files->cell(row, FileTable::NameColumn);
    NoteEdit->show();
    NoteEdit->raise();
    NoteEdit->setFocus(Qt::OtherFocusReason);
    NoteEdit->selectAll();
}

void LibraryPane::NoteEditExit()
{
    // EditName is the only sign that an edit is open.
    if (EditName.isEmpty()) return;
    const QString folder = EditFolder;
    const QString name = EditName;
    const QString note = NoteEdit->text();
    // Cleared before the focus moves and the editor hides, so the FocusOut this causes comes back
    // here and stops at the empty check.
    EditFolder.clear();
    EditName.clear();
    // Focus goes back to the list before the editor hides, so it does not fall to some other
    // widget.
    if (NoteEdit->hasFocus()) StringGrid1->setFocus(Qt::OtherFocusReason);
    NoteEdit->hide();
    if (Settings.Check[1] || folder.isEmpty()) return;
    const QString path = JoinFolderPath(folder, name);
    if (!Notes->storeNote(path, note)) {
        showErrorLater(notesText(Notes->failure()));
        return; // the list keeps showing the note that is stored
    }
    // A shared database that is away: the note waits on this PC, and the status bar says so.
    // (Named by the file's name: the status bar is one line.)
    if (Notes->noteKept()) emit statusMessage(notesText({NotesStore::Problem::NoteKept, {name}}), 0);
    if (folder == ListedFolder) {
        // The cell is updated only while the note's folder is still the one listed and the file is
        // still in it.
        const int row = Files->findRow(name);
        if (row >= 0) Files->setCell(row, FileTable::NoteColumn, note);
    }
}

void LibraryPane::addFileData(const QString &row)
{
    // Hands one row's data to the file table.
    Files->addFileData(row); // the current row stays where it is
}

void LibraryPane::treeContextMenu(const QPoint &pos)
{
    const QModelIndex index = ShellTreeView1->indexAt(pos);
    // The node under the pointer becomes current first, so the enabled items and the actions refer
    // to it.
    if (index.isValid()) ShellTreeView1->setCurrentIndex(index);
    Menus->treePopup()->popup(ShellTreeView1->viewport()->mapToGlobal(pos));
}

void LibraryPane::reportFolderAction(int result, const QString &message)
{
    // Failed shows a box; Refused goes to the status bar for five seconds; any other result shows
    // nothing.
    const auto outcome = static_cast<FolderTreeModel::ActionResult>(result);
    if (outcome == FolderTreeModel::ActionResult::Failed)
        showError(message);
    else if (outcome == FolderTreeModel::ActionResult::Refused)
        emit statusMessage(message, 5000);
}

void LibraryPane::DirectoryClick(int tag)
{
    const QModelIndex node = ShellTreeView1->currentIndex();
    const int level = Folders->levelOf(node);
    if (level < 1) return; // nothing, or the computer node
    QString message;
    switch (tag) {
    case 1: {
        QModelIndex created;
        const auto result = Folders->createFolder(
            node, LanguageText(Settings.language, 25, QStringLiteral("新資料夾")), &created, &message);
        if (result == FolderTreeModel::ActionResult::Done) {
            ShellTreeView1->expand(node);
            if (created.isValid()) {
                ShellTreeView1->setCurrentIndex(created);
                ShellTreeView1->scrollTo(created);
            }
        }
        reportFolderAction(static_cast<int>(result), message);
        break;
    }
    case 2: {
        // Only level 2 and deeper; the confirmation box defaults to No.
        if (level < 2) return; // drives are never deleted
        const QString path = Folders->pathOf(node);
        QMessageBox ask(
            QMessageBox::Warning, QStringLiteral("warning"),
            LanguageText(Settings.language, 26, QStringLiteral("確定要刪除這個資料夾以及其中所有的檔案嗎?")) +
                QLatin1Char('\n') + QDir::toNativeSeparators(path),
            QMessageBox::Yes | QMessageBox::No, Window);
        ask.setObjectName(QStringLiteral("DeleteFolderQuestion"));
        ask.setDefaultButton(QMessageBox::No);
        if (ask.exec() != QMessageBox::Yes) return;
        // Kept as a persistent index, because deleting the node removes rows; if the tree is left
        // with nothing current, the parent becomes current.
        const QPersistentModelIndex parent = node.parent();
        const auto result = Folders->deleteFolder(node, &message);
        if (!ShellTreeView1->currentIndex().isValid() && parent.isValid())
            ShellTreeView1->setCurrentIndex(parent);
        reportFolderAction(static_cast<int>(result), message);
        break;
    }
    case 3:
        // Starts in-place editing in the tree; the model then renames the folder.
        if (level >= 2) ShellTreeView1->edit(node);
        break;
    default:
        break;
    }
}
