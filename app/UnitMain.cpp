#include "UnitMain.h"

#include "CommaText.h"
#include "FileTable.h"
#include "FolderTreeModel.h"
#include "LanguageText.h"
#include "LibraryPath.h"
#include "LibraryWorkers.h"
#include "MaskFilter.h"
#include "NotesStore.h"
#include "Platform.h"
#include "PlatformGui.h"
#include "ProgramPreview.h"
#include "ProgramTextView.h"
#include "SendQueue.h"
#include "UnitAbout.h"
#include "UnitFunction.h"
#include "UnitGeneralSettings.h"
#include "UnitOption.h"
#include "UnitReceiveTransport.h"
#include "UnitTransferSettings.h"
#include "UnitTransport.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {
const char *const TagProperty = "tag";

QAction *menuAction(QMenu *parent, const char *name, const QString &caption, int tag = -1)
{
    QAction *a = parent->addAction(caption);
    a->setObjectName(QLatin1String(name));
    if (tag >= 0) a->setProperty(TagProperty, tag);
    return a;
}

QMenu *subMenu(QMenu *parent, const char *name, const QString &caption)
{
    QMenu *m = parent->addMenu(caption);
    m->setObjectName(QLatin1String(name));
    m->menuAction()->setObjectName(QLatin1String(name) + QStringLiteral("Item"));
    return m;
}

QLabel *paneTitle(const char *name, const QString &caption)
{
    auto *label = new QLabel(caption);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignCenter);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Raised);
    return label;
}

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

// Sets a splitter's first sizes exactly; the last widget takes what is left.
void setLeadingSizes(QSplitter *splitter, const QList<int> &leading)
{
    const int total = (splitter->orientation() == Qt::Horizontal ? splitter->width() : splitter->height()) -
                      splitter->handleWidth() * (splitter->count() - 1);
    QList<int> sizes = leading;
    int used = 0;
    for (int s : leading)
        used += s;
    sizes << std::max(0, total - used);
    splitter->setSizes(sizes);
}
} // namespace

static void initIcons()
{
    Q_INIT_RESOURCE(icons); // the icons live in a static library
}

TF_Main::TF_Main(TOption *option, QWidget *parent) : QMainWindow(parent), Option(option)
{
    initIcons();
    setObjectName(QStringLiteral("F_Main"));
    setWindowTitle(QStringLiteral("Corvel DNC"));
    QFont f = font();
    f.setPointSize(12);
    setFont(f);
    Files = new FileTable(this);
    Queue = new SendQueue(this);
    buildMenus();
    buildToolBar();
    buildPanes();
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    connectLibrary();
    openNotes();
}

TF_Main::~TF_Main() = default;

void TF_Main::setDialogs(TGeneralSettings *general, TTransferSettings *transfer, TAbout *about)
{
    GeneralSettings = general;
    TransferSettings = transfer;
    About = about;
}

void TF_Main::buildMenus()
{
    QMenuBar *bar = menuBar();
    NTransfer = bar->addMenu(QStringLiteral("傳輸(&T)"));
    NTransfer->setObjectName(QStringLiteral("NTransfer"));
    NSend = subMenu(NTransfer, "NSend", QStringLiteral("傳送檔案(&S)"));
    NRead = subMenu(NTransfer, "NRead", QStringLiteral("接收檔案(&R)"));
    NAuto = subMenu(NTransfer, "NAuto", QStringLiteral("自動模式(&A)"));

    NSettings = bar->addMenu(QStringLiteral("設定(&S)"));
    NSettings->setObjectName(QStringLiteral("NSettings"));
    NGeneralS = menuAction(NSettings, "NGeneralS", QStringLiteral("一般設定(&G)"));
    NTransferS = menuAction(NSettings, "NTransferS", QStringLiteral("傳輸設定(&T)"));
    Quenby = menuAction(NSettings, "Quenby", QStringLiteral("Tarvik Setup"));
    connect(NGeneralS, &QAction::triggered, this, &TF_Main::GeneralSettingsClick);
    connect(NTransferS, &QAction::triggered, this, &TF_Main::TransferSettingsClick);
    connect(Quenby, &QAction::triggered, this, &TF_Main::QuenbyClick);

    NAbout = bar->addAction(QStringLiteral("關於..."));
    NAbout->setObjectName(QStringLiteral("NAbout"));
    connect(NAbout, &QAction::triggered, this, &TF_Main::NAboutClick);

    SendPopup = new QMenu(this);
    SendPopup->setObjectName(QStringLiteral("SendPopup"));
    ReadPopup = new QMenu(this);
    ReadPopup->setObjectName(QStringLiteral("ReadPopup"));
    AutoPopup = new QMenu(this);
    AutoPopup->setObjectName(QStringLiteral("AutoPopup"));

    PopupString = new QMenu(this);
    PopupString->setObjectName(QStringLiteral("PopupString"));
    SEdit = menuAction(PopupString, "SEdit", QStringLiteral("編輯檔案(&E)"));
    SNote = menuAction(PopupString, "SNote", QStringLiteral("編輯備註文(&N)"));
    SNote->setShortcut(QKeySequence(Qt::Key_F2));
    SNote->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    NAddBuffer = menuAction(PopupString, "NAddBuffer", QStringLiteral("增加到暫存區(&B)"));
    SSend = subMenu(PopupString, "SSend", QStringLiteral("傳送檔案(&S)"));
    SRead = subMenu(PopupString, "SRead", QStringLiteral("接收檔案(&R)"));
    SAuto = subMenu(PopupString, "SAuto", QStringLiteral("自動模式(&A)"));

    BufferPopup = new QMenu(this);
    BufferPopup->setObjectName(QStringLiteral("BufferPopup"));
    NRemove = menuAction(BufferPopup, "NRemove", QStringLiteral("移除(&R)"), 0);
    NAllRemove = menuAction(BufferPopup, "NAllRemove", QStringLiteral("全部移除(&A)"), 1);

    TreePopup = new QMenu(this);
    TreePopup->setObjectName(QStringLiteral("TreePopup"));
    N1 = menuAction(TreePopup, "N1", QStringLiteral("新增資料夾(&N)"), 1);
    N2 = menuAction(TreePopup, "N2", QStringLiteral("刪除資料夾(&D)"), 2);
    N3 = menuAction(TreePopup, "N3", QStringLiteral("重新命名(&M)"), 3);

    ImagePopup = new QMenu(this);
    ImagePopup->setObjectName(QStringLiteral("ImagePopup"));
    NView = menuAction(ImagePopup, "NView", QStringLiteral("檢視(&V)"), 2);

    // F5 anywhere in the window; also in the file list's and the tree's popups.
    NRefresh = new QAction(QStringLiteral("重新整理"), this);
    NRefresh->setObjectName(QStringLiteral("NRefresh"));
    NRefresh->setShortcut(QKeySequence(Qt::Key_F5));
    NRefresh->setShortcutContext(Qt::WindowShortcut);
    addAction(NRefresh);
    PopupString->addSeparator();
    PopupString->addAction(NRefresh);
    TreePopup->addSeparator();
    TreePopup->addAction(NRefresh);
    connect(NRefresh, &QAction::triggered, this, &TF_Main::RefreshClick);
}

void TF_Main::buildToolBar()
{
    ToolBar2 = new QToolBar(this);
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    ToolBar2->setMovable(false);
    ToolBar2->setFloatable(false);
    ToolBar2->setIconSize(QSize(64, 64));
    ToolBar2->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar2->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, ToolBar2);

    auto button = [this](const char *name, const QString &caption, const char *icon, int tag, QMenu *menu) {
        auto *b = new QToolButton(ToolBar2);
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        b->setIcon(QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(icon))));
        b->setIconSize(QSize(64, 64));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        if (tag > 0) b->setProperty(TagProperty, tag);
        if (menu) {
            b->setMenu(menu);
            b->setPopupMode(QToolButton::MenuButtonPopup);
            connect(b, &QToolButton::clicked, this, [this, b] { ToolButtonClick(b); });
        }
        ToolBar2->addWidget(b);
        ToolBar2->addSeparator();
        return b;
    };
    SendToolButton = button("SendToolButton", QStringLiteral("傳送檔案"), "send", 1, SendPopup);
    ReadToolButton = button("ReadToolButton", QStringLiteral("接收檔案"), "receive", 2, ReadPopup);
    AutoToolButton = button("AutoToolButton", QStringLiteral("自動模式"), "auto", 3, AutoPopup);
    GeneralToolButton = button("GeneralToolButton", QStringLiteral("一般設定"), "general", 4, nullptr);
    TransferToolButton = button("TransferToolButton", QStringLiteral("傳輸設定"), "transfer", 5, nullptr);
    ExitToolButton = button("ExitToolButton", QStringLiteral("離開"), "exit", -1, nullptr);
    connect(GeneralToolButton, &QToolButton::clicked, this, &TF_Main::GeneralSettingsClick);
    connect(TransferToolButton, &QToolButton::clicked, this, &TF_Main::TransferSettingsClick);
    connect(ExitToolButton, &QToolButton::clicked, this, &QWidget::close);
}

void TF_Main::buildPanes()
{
    MainSplitter = new QSplitter(Qt::Vertical, this);
    MainSplitter->setObjectName(QStringLiteral("MainSplitter"));
    MainSplitter->setChildrenCollapsible(false);
    setCentralWidget(MainSplitter);

    // Upper pane: folder tree | (strip, header, file list).
    Panel1 = new QWidget;
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto *upperLayout = new QHBoxLayout(Panel1);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    TreeSplitter = new QSplitter(Qt::Horizontal);
    TreeSplitter->setObjectName(QStringLiteral("TreeSplitter"));
    TreeSplitter->setChildrenCollapsible(false);
    upperLayout->addWidget(TreeSplitter);

    ShellTreeView1 = new QTreeView;
    ShellTreeView1->setObjectName(QStringLiteral("ShellTreeView1"));
    ShellTreeView1->setHeaderHidden(true);
    ShellTreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    Folders = new FolderTreeModel(this);
    Folders->setIconProvider(new QFileIconProvider);
    Folders->setWatching(true); // folders made or removed outside show up
    ShellTreeView1->setModel(Folders);
    ShellTreeView1->setRootIsDecorated(true);
    ShellTreeView1->setEditTriggers(QAbstractItemView::EditKeyPressed);
    ShellTreeView1->setDragEnabled(true);
    ShellTreeView1->setAcceptDrops(true);
    ShellTreeView1->setDropIndicatorShown(true);
    ShellTreeView1->setDragDropMode(QAbstractItemView::DragDrop);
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
    ExtComboBox->setInsertPolicy(QComboBox::NoInsert);
    ExtComboBox->addItems({QStringLiteral("*.nc"), QStringLiteral("*.cnc"), QStringLiteral("*.txt"),
                           QStringLiteral("*.dat"), QStringLiteral("*.tap"), QStringLiteral("*.*")});
    ExtComboBox->setCurrentText(QStringLiteral("*.nc"));
    FontComboBox = new QComboBox;
    FontComboBox->setObjectName(QStringLiteral("FontComboBox"));
    FontComboBox->setEditable(true);
    FontComboBox->setInsertPolicy(QComboBox::NoInsert);
    for (int size : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36})
        FontComboBox->addItem(QString::number(size));
    FontComboBox->setCurrentText(QStringLiteral("12"));
    KeyWord = new QLineEdit;
    KeyWord->setObjectName(QStringLiteral("KeyWord"));
    strip->addWidget(ExtComboBox, 2);
    strip->addWidget(FontComboBox, 1);
    strip->addWidget(KeyWord, 3);
    connect(ExtComboBox, &QComboBox::activated, this, [this] { ExtComboBoxSelect(); });
    connect(FontComboBox, &QComboBox::activated, this, [this] { FontComboBoxSelect(); });
    listLayout->addWidget(Panel4);

    HeaderControl1 = new QHeaderView(Qt::Horizontal);
    HeaderControl1->setObjectName(QStringLiteral("HeaderControl1"));
    HeaderControl1->setModel(Files);
    HeaderControl1->setSectionsClickable(true);
    HeaderControl1->setDefaultAlignment(Qt::AlignCenter);
    HeaderControl1->setStretchLastSection(false);
    HeaderControl1->setSectionResizeMode(QHeaderView::Interactive);
    HeaderControl1->setMinimumSectionSize(8);
    HeaderControl1->setDefaultSectionSize(101);
    listLayout->addWidget(HeaderControl1);

    StringGrid1 = new QTableView;
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setModel(Files);
    StringGrid1->horizontalHeader()->hide();
    StringGrid1->verticalHeader()->hide();
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    StringGrid1->setWordWrap(false);
    StringGrid1->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    listLayout->addWidget(StringGrid1, 1);
    connect(HeaderControl1, &QHeaderView::sectionResized, this, &TF_Main::HeaderControl1SectionResize);
    connect(StringGrid1->horizontalScrollBar(), &QScrollBar::valueChanged, HeaderControl1,
            &QHeaderView::setOffset);
    for (int i = 0; i < FileTable::ColumnCount; ++i) {
        HeaderControl1->resizeSection(i, 101);
        StringGrid1->setColumnWidth(i, 100);
    }

    NoteEdit = new QLineEdit(StringGrid1->viewport());
    NoteEdit->setObjectName(QStringLiteral("NoteEdit"));
    NoteEdit->setMaxLength(NotesStore::MaxLength); // what the store takes
    NoteEdit->hide();
    TreeSplitter->addWidget(listPane);
    TreeSplitter->setStretchFactor(1, 1);
    MainSplitter->addWidget(Panel1);

    // Lower pane: source preview | send queue | picture.
    Panel2 = new QWidget;
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto *lowerLayout = new QHBoxLayout(Panel2);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    LowerSplitter = new QSplitter(Qt::Horizontal);
    LowerSplitter->setObjectName(QStringLiteral("LowerSplitter"));
    LowerSplitter->setChildrenCollapsible(false);
    lowerLayout->addWidget(LowerSplitter);

    SourceStaticText = paneTitle("SourceStaticText", QStringLiteral("程式預覽區"));
    SourceMemo = new ProgramTextView;
    SourceMemo->setObjectName(QStringLiteral("SourceMemo"));
    SourcePanel = titledPane("SourcePanel", SourceStaticText, SourceMemo);

    BufferStaticText = paneTitle("BufferStaticText", QStringLiteral("傳送暫存區"));
    BufferString = new QTableView;
    BufferString->setObjectName(QStringLiteral("BufferString"));
    BufferString->setModel(Queue);
    BufferString->horizontalHeader()->hide();
    BufferString->verticalHeader()->hide();
    BufferString->setSelectionBehavior(QAbstractItemView::SelectRows);
    BufferString->setSelectionMode(QAbstractItemView::SingleSelection);
    BufferString->setEditTriggers(QAbstractItemView::NoEditTriggers);
    BufferString->setContextMenuPolicy(Qt::CustomContextMenu);
    BufferString->setWordWrap(false);
    BufferString->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    BufferPanel = titledPane("BufferPanel", BufferStaticText, BufferString);

    ImageStaticText = paneTitle("ImageStaticText", QStringLiteral("圖片預覽區"));
    Image1 = new QLabel;
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setScaledContents(true);
    Image1->setMinimumSize(1, 1);
    Image1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored); // a picture never sizes the pane
    Image1->setContextMenuPolicy(Qt::CustomContextMenu);
    Image1->setProperty(TagProperty, 2);
    ImagePanel = titledPane("ImagePanel", ImageStaticText, Image1);

    LowerSplitter->addWidget(SourcePanel);
    LowerSplitter->addWidget(BufferPanel);
    LowerSplitter->addWidget(ImagePanel);
    LowerSplitter->setStretchFactor(2, 1);
    MainSplitter->addWidget(Panel2);
    MainSplitter->setStretchFactor(1, 1);
}

QStringList TF_Main::getDefault(const OptionEnvironment &env)
{
    return OptionDefaults::mainValues(env) << getWindowsSizeDefault(env);
}

QString TF_Main::getWindowsSizeDefault(const OptionEnvironment &env)
{
    return OptionDefaults::mainWindowsSize(env);
}

QStringList TF_Main::maskList() const
{
    QStringList masks;
    for (int i = 0; i < ExtComboBox->count(); ++i)
        masks << ExtComboBox->itemText(i);
    return masks;
}

QString TF_Main::selectedFolder() const
{
    return Folders->pathOf(ShellTreeView1->currentIndex());
}

bool TF_Main::selectFolder(const QString &path)
{
    const QModelIndex index = Folders->indexForPath(path);
    if (!index.isValid()) return false;
    ShellTreeView1->setCurrentIndex(index);
    return true;
}

QStringList TF_Main::getOption() const
{
    return {selectedFolder(), CommaTextJoin(maskList()), ExtComboBox->currentText(),
            FontComboBox->currentText()};
}

void TF_Main::unpackCheck()
{
    bool flags[5] = {false, false, false, false, false};
    if (UnpackBits(General.value(0), 4, flags))
        for (int i = 0; i < 5; ++i)
            Check[i] = flags[i];
}

void TF_Main::UpdateOption()
{
    const QStringList main = Option->getOptionList(TOption::Main);
    General = Option->getOptionList(TOption::General);
    setWindowsSize(Option->getWindowsSize(0));
    unpackCheck();
    setLanguage(Option->getLanguageList(TOption::LangMain));
    if (GeneralSettings) {
        GeneralSettings->setLanguage(Option->getLanguageList(TOption::LangGeneral));
        GeneralSettings->setGeneralList(Option->getOptionList(TOption::General));
        GeneralSettings->setExtList(maskList());
    }
    if (TransferSettings) TransferSettings->setPortList(Option->getOptionList(TOption::Transfer));
    MenuItemUpdate();

    const QString folder = main.value(0);
    UpdatingOption = true; // the folder is listed once, at the end
    QModelIndex top;
    if (FolderExists(folder) && selectFolder(folder))
        top = ShellTreeView1->currentIndex();
    else
        top =
            ShellTreeView1->currentIndex().isValid() ? ShellTreeView1->currentIndex() : Folders->index(0, 0);
    if (!ShellTreeView1->currentIndex().isValid()) ShellTreeView1->setCurrentIndex(top);
    ShellTreeView1->scrollTo(top, QAbstractItemView::PositionAtTop);
    ShellTreeView1->expand(ShellTreeView1->currentIndex());
    ShellTreeView1->setFocus();
    UpdatingOption = false;

    ExtComboBox->clear();
    ExtComboBox->addItems(CommaTextSplit(main.value(1)));
    ExtComboBox->setCurrentText(main.value(2));
    FontComboBox->setCurrentText(main.value(3));
    ExtComboBoxSelect();
    FontComboBoxSelect();
    // With no stored geometry the columns fit what they show; stored widths are the operator's.
    if (Option->isFirstStart() || Option->repairedSections().contains(QStringLiteral("[WindowsSize]")))
        fitColumns();
}

// Name, date and size columns as wide as a long program name, a date and
// time, and a 500 MB size (or their caption with a sort or search marker);
// the picture column as wide as its caption; the note takes the rest.
void TF_Main::fitColumns()
{
    if (QLayout *l = layout()) l->activate();
    const QFontMetrics cells(StringGrid1->font());
    const QFontMetrics captions(HeaderControl1->font());
    const int padding =
        2 * HeaderControl1->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, HeaderControl1) +
        2 * cells.averageCharWidth();
    auto fit = [&](int column, const QString &sample) {
        const QString caption = Files->headerData(column, Qt::Horizontal).toString() + QStringLiteral("※");
        return std::max(cells.horizontalAdvance(sample), captions.horizontalAdvance(caption)) + padding;
    };
    QList<int> widths{fit(FileTable::NameColumn, QStringLiteral("O12345678.nc")),
                      fit(FileTable::TimeColumn, QStringLiteral("8888-88-88 88:88:88")),
                      fit(FileTable::SizeColumn, QStringLiteral("888888888")),
                      fit(FileTable::NoteColumn, QString()),
                      fit(FileTable::PictureColumn, QStringLiteral("Y"))};
    int others = 0;
    for (int i = 0; i < FileTable::ColumnCount; ++i)
        if (i != FileTable::NoteColumn) others += widths[i];
    const int available = StringGrid1->viewport()->width();
    widths[FileTable::NoteColumn] = std::max(widths[FileTable::NoteColumn], available - others);
    for (int i = 0; i < FileTable::ColumnCount; ++i)
        HeaderControl1->resizeSection(i, widths[i]);
}

void TF_Main::setWindowsSize(const QString &text)
{
    QList<int> v;
    // The option store repairs geometry on reading; never apply half of a bad text.
    if (!OptionDefaults::ParseGeometry(text, &v) || v.size() < 11) return;
    resize(v[0], v[1]);
    if (QLayout *l = layout()) l->activate();
    setLeadingSizes(MainSplitter, {v[3]});
    if (QLayout *l = Panel1->layout()) l->activate();
    if (QLayout *l = Panel2->layout()) l->activate();
    setLeadingSizes(TreeSplitter, {v[2]});
    setLeadingSizes(LowerSplitter, {v[4], v[5]});
    for (int i = 0; i < FileTable::ColumnCount; ++i) {
        HeaderControl1->resizeSection(i, v[6 + i]);
        StringGrid1->setColumnWidth(i, v[6 + i] - 1);
    }
}

QString TF_Main::getWindowsSize() const
{
    QStringList v{QString::number(width()),
                  QString::number(height()),
                  QString::number(TreeSplitter->sizes().value(0)),
                  QString::number(MainSplitter->sizes().value(0)),
                  QString::number(LowerSplitter->sizes().value(0)),
                  QString::number(LowerSplitter->sizes().value(1))};
    for (int i = 0; i < FileTable::ColumnCount; ++i)
        v << QString::number(HeaderControl1->sectionSize(i));
    return v.join(QLatin1Char(','));
}

void TF_Main::HeaderControl1SectionResize(int section, int, int newSize)
{
    StringGrid1->setColumnWidth(section, std::max(0, newSize - 1));
}

void TF_Main::setLanguage(const QStringList &lines)
{
    language = lines;
    auto text = [&](int pos, const char16_t *builtIn) {
        return LanguageText(language, pos, QString::fromUtf16(builtIn));
    };
    const QString title = text(0, u"Corvel DNC") + QStringLiteral(" Ver") +
                          GetFileVersionText(QCoreApplication::applicationFilePath());
    QApplication::setApplicationDisplayName(QString());
    setWindowTitle(title);

    NTransfer->setTitle(text(1, u"傳輸") + QStringLiteral("(&T)"));
    NSettings->setTitle(text(2, u"設定") + QStringLiteral("(&S)"));
    const QString send = text(3, u"傳送檔案");
    NSend->setTitle(send + QStringLiteral("(&S)"));
    SendToolButton->setText(send);
    SSend->setTitle(send + QStringLiteral("(&S)"));
    const QString read = text(4, u"接收檔案");
    NRead->setTitle(read + QStringLiteral("(&R)"));
    ReadToolButton->setText(read);
    SRead->setTitle(read + QStringLiteral("(&R)"));
    const QString autoMode = text(5, u"自動模式");
    NAuto->setTitle(autoMode + QStringLiteral("(&A)"));
    AutoToolButton->setText(autoMode);
    SAuto->setTitle(autoMode + QStringLiteral("(&A)"));
    const QString general = text(6, u"一般設定");
    NGeneralS->setText(general + QStringLiteral("(&G)"));
    GeneralToolButton->setText(general);
    const QString transfer = text(7, u"傳輸設定");
    NTransferS->setText(transfer + QStringLiteral("(&T)"));
    TransferToolButton->setText(transfer);
    Files->setCaptions({text(8, u"檔案名稱"), text(9, u"修改日期"), text(10, u"檔案大小"),
                        text(11, u"備註文"), text(12, u"圖")});
    SourceStaticText->setText(text(13, u"程式預覽區"));
    BufferStaticText->setText(text(14, u"傳送暫存區"));
    ImageStaticText->setText(text(15, u"圖片預覽區"));
    SEdit->setText(text(16, u"編輯檔案") + QStringLiteral("(&E)"));
    SNote->setText(text(17, u"編輯備註文") + QStringLiteral("(&N)"));
    NAddBuffer->setText(text(18, u"增加到暫存區") + QStringLiteral("(&B)"));
    NView->setText(text(19, u"檢視") + QStringLiteral("(&V)"));
    NRemove->setText(text(20, u"移除") + QStringLiteral("(&R)"));
    NAllRemove->setText(text(21, u"全部移除") + QStringLiteral("(&A)"));
    NAbout->setText(text(22, u"關於") + QStringLiteral("..."));
    ExitToolButton->setText(text(28, u"離開"));
    KeyWord->setPlaceholderText(text(29, u"關鍵字搜尋(※欄)"));
    NRefresh->setText(text(30, u"重新整理"));
}

QString TF_Main::languageLine(int pos, const QString &builtIn) const
{
    return LanguageText(language, pos, builtIn);
}

void TF_Main::MenuItemUpdate()
{
    const QStringList names = TransferSettings ? TransferSettings->getPortName() : QStringList();
    const MenuCommand send = [this](QAction *a) { SendFileDialog(a); };
    const MenuCommand read = [this](QAction *a) { ReadFileDialog(a); };
    const MenuCommand autoMode = [this](QAction *a) { AutoModeDialog(a); };
    setMenuItemData(names, NSend, send);
    setMenuItemData(names, SendPopup, send);
    setMenuItemData(names, SSend, send);
    setMenuItemData(names, NRead, read);
    setMenuItemData(names, ReadPopup, read);
    setMenuItemData(names, SRead, read);
    setMenuItemData(names, NAuto, autoMode);
    setMenuItemData(names, AutoPopup, autoMode);
    setMenuItemData(names, SAuto, autoMode);
}

void TF_Main::setMenuItemData(const QStringList &names, QMenu *parent, const MenuCommand &handler)
{
    parent->clear(); // deletes the items the menu owns
    for (int i = 0; i < names.size(); ++i) {
        QAction *item =
            parent->addAction(names.at(i) + QStringLiteral("(&") + QString::number(i + 1) + QLatin1Char(')'));
        item->setProperty(TagProperty, i);
        item->setData(i);
        connect(item, &QAction::triggered, this, [handler, item] { handler(item); });
    }
}

void TF_Main::ToolButtonClick(QToolButton *button)
{
    const int tag = button->property(TagProperty).toInt();
    if (tag >= 1 && tag <= 3) button->showMenu();
}

void TF_Main::SendFileDialog(QAction *item)
{
    if (!item || !TransferSettings) return;
    const QString setting = TransferSettings->getPort(item->property(TagProperty).toInt());
    if (setting.isEmpty()) return;
    const QString file = Queue->isEmpty() ? currentFilePath() : QString();
    if (Queue->isEmpty() && file.isEmpty()) {
        auto *box = new QMessageBox(
            QMessageBox::Information, QStringLiteral("message"),
            languageLine(31, QStringLiteral("沒有要傳送的檔案:請選一個程式或加入傳送暫存區。")),
            QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("NothingToSendMessage"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return;
    }
    auto *window = new TTransport; // no owner; it deletes itself when it closes
    window->setLanguage(Option->getLanguageList(TOption::LangTransferFile));
    window->setPortSetting(setting);
    if (file.isEmpty())
        window->setFileList(Queue->takeAll());
    else
        window->setFile(file);
    CurrentTransport = window;
    window->show();
}

QFileDialog *TF_Main::saveDialog()
{
    if (SaveDialog1) return SaveDialog1;
    SaveDialog1 = new QFileDialog(this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->setOption(QFileDialog::DontUseNativeDialog, true);
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite, false);
    connect(SaveDialog1, &QFileDialog::filterSelected, this,
            [this](const QString &filter) { SaveDialog1->setDefaultSuffix(DefaultSuffixFor(filter)); });
    return SaveDialog1;
}

void TF_Main::ReadFileDialog(QAction *item)
{
    if (!item || !TransferSettings) return;
    const QString setting = TransferSettings->getPort(item->property(TagProperty).toInt());
    if (setting.isEmpty()) return;
    const QString folder = selectedFolder();
    const QString mask = ExtComboBox->currentText();

    QFileDialog *dialog = saveDialog();
    const QStringList filters = NameFiltersFromFilterText(MaskFilterText(maskList()));
    dialog->setNameFilters(filters);
    int selected = ExtComboBox->findText(mask);
    if (selected < 0) selected = ExtComboBox->currentIndex();
    if (selected < 0 || selected >= filters.size()) selected = 0;
    if (!filters.isEmpty()) {
        dialog->selectNameFilter(filters.at(selected));
        dialog->setDefaultSuffix(DefaultSuffixFor(filters.at(selected)));
    } else {
        dialog->setDefaultSuffix(QString());
    }
    dialog->setDirectory(FolderExists(folder) ? folder : QDir::homePath());
    dialog->selectFile(QString());
    if (dialog->exec() != QDialog::Accepted) return;
    const QString path = dialog->selectedFiles().value(0);
    if (path.isEmpty()) return;

    auto *window = new TReceiveTransport; // no owner; it deletes itself when it closes
    window->setLanguage(Option->getLanguageList(TOption::LangReceiveFile));
    window->setPortSetting(setting);
    window->setFileName(path);
    window->setSelectPathExt(folder, mask);
    const QPointer<TF_Main> self(this);
    // Notes are keyed by the folder as the file list builds paths.
    window->setNoteLookup([self, folder](const QString &fullPath) {
        return self ? self->noteFor(folder, QFileInfo(fullPath).fileName()) : QString();
    });
    // The row joins the list only while the list still shows that folder and mask.
    window->setFileListSink([self, folder, mask](const QString &row) {
        if (self && self->ListedFolder == folder && self->ListedMask == mask) self->addFileData(row);
    });
    CurrentReceiveTransport = window;
    window->show();
}

void TF_Main::AutoModeDialog(QAction *item)
{
    Q_UNUSED(item);
}

void TF_Main::GeneralSettingsClick()
{
    if (!GeneralSettings) return;
    const QString mask = ExtComboBox->currentText();
    GeneralSettings->setLanguage(Option->getLanguageList(TOption::LangGeneral));
    GeneralSettings->setGeneralList(Option->getOptionList(TOption::General));
    GeneralSettings->setExtList(maskList());
    GeneralSettings->exec();
    Option->LoadLanguage();
    setLanguage(Option->getLanguageList(TOption::LangMain));
    const QStringList masks = GeneralSettings->getExtList();
    ExtComboBox->clear();
    ExtComboBox->addItems(masks);
    General = Option->getOptionList(TOption::General);
    unpackCheck();
    if (masks.contains(mask))
        ExtComboBox->setCurrentText(mask);
    else
        ExtComboBox->setCurrentIndex(0);
    ExtComboBoxSelect();
}

void TF_Main::TransferSettingsClick()
{
    if (!TransferSettings) return;
    TransferSettings->setPortList(Option->getOptionList(TOption::Transfer));
    TransferSettings->setExtData(CommaTextJoin(maskList()));
    TransferSettings->setLanguage(Option->getLanguageList(TOption::LangTransfer));
    TransferSettings->setWindowsSize(Option->getWindowsSize(2));
    TransferSettings->exec();
    MenuItemUpdate();
}

void TF_Main::QuenbyClick()
{
#if defined(Q_OS_WIN)
    const QString name = QStringLiteral("Quenby.exe");
#else
    const QString name = QStringLiteral("Quenby");
#endif
    const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
    if (QFileInfo(beside).isExecutable())
        QProcess::startDetached(beside, {});
    else
        Platform::shellOpen(name);
}

void TF_Main::NAboutClick()
{
    if (!About) return;
    About->setLanguage(Option->getLanguageList(TOption::LangAbout));
    About->exec();
}

void TF_Main::FontComboBoxSelect()
{
    const QString text = FontComboBox->currentText();
    bool ok = false;
    const int size = text.trimmed().toInt(&ok, 10);
    if (!ok || size < 1 || size > 400) {
        QMessageBox::critical(this, QStringLiteral("error"),
                              QStringLiteral("'%1' is not a valid font size.").arg(text));
        return;
    }
    QFont f = font();
    f.setPointSize(size);
    setFont(f);
    const int h = FontComboBox->sizeHint().height();
    Panel4->setFixedHeight(h);
    HeaderControl1->setFixedHeight(h);
    StringGrid1->verticalHeader()->setDefaultSectionSize(h);
    BufferString->verticalHeader()->setDefaultSectionSize(h);
}

void TF_Main::ExtComboBoxSelect()
{
    listSelectedFolder();
}

void TF_Main::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (Shown) return;
    Shown = true;
    UpdateOption();
    Platform::centreOnWorkArea(this);
    showNotesProblem();
}

void TF_Main::closeEvent(QCloseEvent *event)
{
    Closing = true;
    if (!EditName.isEmpty()) NoteEditExit(); // a note being typed is kept
    Option->setOptionList(TOption::Main, getOption());
    Option->setWindowsSize(0, getWindowsSize());
    QString error;
    const bool ok = Option->SaveOption(&error);
    if (!ok)
        QMessageBox::warning(this, QStringLiteral("error"),
                             QStringLiteral("The settings cannot be saved to %1:\n%2")
                                 .arg(QDir::toNativeSeparators(Option->optionFilePath()), error));
    emit optionSaved(ok);
    event->accept();
    // The other windows go with the main window.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible()) w->close();
}

// --- File library ----------------------------------------------------------------------------

void TF_Main::connectLibrary()
{
    // Folder tree.
    connect(ShellTreeView1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { ShellTreeView1Change(); });
    connect(ShellTreeView1, &QWidget::customContextMenuRequested, this, &TF_Main::treeContextMenu);
    // An expanded folder is read again: what changed on disk meanwhile shows.
    connect(ShellTreeView1, &QTreeView::expanded, Folders, &FolderTreeModel::refresh);
    connect(Folders, &FolderTreeModel::dropTargetChosen, this, [this](const QModelIndex &target) {
        if (target.isValid()) ShellTreeView1->setCurrentIndex(target);
    });
    connect(Folders, &FolderTreeModel::folderActionFailed, this, &TF_Main::showErrorLater);
    for (QAction *item : {N1, N2, N3})
        connect(item, &QAction::triggered, this,
                [this, item] { DirectoryClick(item->property(TagProperty).toInt()); });
    updateTreePopup();

    // Header, keyword box, mask box.
    connect(HeaderControl1, &QHeaderView::sectionClicked, this, &TF_Main::HeaderControl1SectionClick);
    HeaderControl1->viewport()->installEventFilter(this);
    KeyWord->installEventFilter(this);
    // A mask typed into the box is listed on Enter (a mask of the list is listed when selected).
    connect(ExtComboBox->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        if (ExtComboBox->findText(ExtComboBox->currentText()) < 0) ExtComboBoxSelect();
    });

    // File list.
    connect(StringGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { StringGrid1Click(); });
    // A click on the row that already was current previews it again; a click
    // that changes the current row has been handled above.
    connect(StringGrid1, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (index.row() == PressRow) StringGrid1Click();
    });
    connect(StringGrid1, &QAbstractItemView::doubleClicked, this, [this] { StringGrid1DblClick(); });
    connect(StringGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupString->popup(StringGrid1->viewport()->mapToGlobal(pos)); });
    StringGrid1->installEventFilter(this);
    StringGrid1->viewport()->installEventFilter(this);
    connect(SEdit, &QAction::triggered, this, &TF_Main::SEditClick);
    connect(SNote, &QAction::triggered, this, &TF_Main::SNoteClick);
    connect(NAddBuffer, &QAction::triggered, this, &TF_Main::StringGrid1DblClick);
    NoteEdit->installEventFilter(this);

    // Send queue and picture.
    connect(BufferString, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { BufferPopup->popup(BufferString->viewport()->mapToGlobal(pos)); });
    connect(Image1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { ImagePopup->popup(Image1->mapToGlobal(pos)); });
    for (QAction *item : {NRemove, NAllRemove, NView})
        connect(item, &QAction::triggered, this,
                [this, item] { PopupClick(item->property(TagProperty).toInt()); });
    BufferPanel->installEventFilter(this);
    Image1->installEventFilter(this);
}

bool TF_Main::eventFilter(QObject *watched, QEvent *event)
{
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
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) NoteEditExit();
        }
    } else if (watched == StringGrid1) {
        if (type == QEvent::KeyRelease) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_F2 && !key->isAutoRepeat()) SNoteClick(); // StringGrid1KeyUp
        }
    } else if (watched == StringGrid1->viewport()) {
        if (type == QEvent::MouseButtonPress) {
            PressRow = currentRow();
        } else if (type == QEvent::Wheel) {
            WheelRemainder -= static_cast<QWheelEvent *>(event)->angleDelta().y();
            const int notches = WheelRemainder / QWheelEvent::DefaultDeltasPerStep;
            WheelRemainder %= QWheelEvent::DefaultDeltasPerStep;
            if (notches != 0) StringGrid1MouseWheel(notches);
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
            PopupClick(Image1->property(TagProperty).toInt());
    } else if (watched == BufferPanel) {
        if (type == QEvent::Resize) BufferPanelConstrainedResize();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TF_Main::openNotes()
{
    Notes = std::make_unique<NotesStore>();
    if (!Notes->open()) NotesProblem = Notes->lastError();
}

void TF_Main::showNotesProblem()
{
    if (NotesProblem.isEmpty()) return;
    QString text = NotesProblem;
    QString details;
    if (Notes->state() == NotesStore::State::CreationFailed) {
        text = NotesStore::creationFailedText();
        details = NotesProblem.startsWith(text) ? NotesProblem.mid(text.size()).trimmed() : NotesProblem;
    }
    NotesProblem.clear(); // reported once
    auto *box = new QMessageBox(QMessageBox::Critical, QStringLiteral("error"), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("NotesMessage"));
    box->setInformativeText(details);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TF_Main::showError(const QString &text)
{
    QMessageBox::critical(this, QStringLiteral("error"), text);
}

void TF_Main::showErrorLater(const QString &text)
{
    if (Closing) {
        showError(text);
        return;
    }
    // Out of the focus change or drop that found the failure.
    QMetaObject::invokeMethod(
        this, [this, text] { showError(text); }, Qt::QueuedConnection);
}

TTransport *TF_Main::currentTransport() const
{
    return CurrentTransport;
}

TReceiveTransport *TF_Main::currentReceiveTransport() const
{
    return CurrentReceiveTransport;
}

int TF_Main::currentRow() const
{
    const QModelIndex index = StringGrid1->currentIndex();
    return index.isValid() && index.row() < Files->rowCount() ? index.row() : -1;
}

QString TF_Main::currentFilePath() const
{
    const int row = currentRow();
    const QString folder = selectedFolder();
    if (row < 0 || folder.isEmpty()) return QString();
    return JoinFolderPath(folder, Files->cell(row, FileTable::NameColumn));
}

QString TF_Main::noteFor(const QString &folder, const QString &fileName)
{
    const QString path = JoinFolderPath(folder, fileName);
    if (Check[1]) return ReadProgramName(path);
    return Notes ? Notes->getSQLMarkData(path) : QString();
}

void TF_Main::ShellTreeView1Change()
{
    updateTreePopup();
    if (UpdatingOption) return; // UpdateOption lists the folder when it is done
    listSelectedFolder();
}

void TF_Main::updateTreePopup()
{
    const int level = Folders->levelOf(ShellTreeView1->currentIndex());
    N1->setEnabled(level >= 1);
    N2->setEnabled(level >= 2);
    N3->setEnabled(level >= 2);
}

void TF_Main::listSelectedFolder()
{
    Files->resetMarkers();
    if (!EditName.isEmpty()) NoteEditExit();
    const QModelIndex node = ShellTreeView1->currentIndex();
    const bool computer = node.isValid() && Folders->levelOf(node) == 0;
    // The computer node has no folder of its own: the list is emptied.
    const QString path = computer ? QStringLiteral("::computer") : selectedFolder();
    const QString ext = ExtComboBox->currentText();
    if (path.isEmpty() || ext.isEmpty()) return; // the list keeps its rows

    // The current file stays current when the same folder is listed again.
    const QString keep = !computer && path == ListedFolder && currentRow() >= 0
                             ? Files->cell(currentRow(), FileTable::NameColumn)
                             : QString();
    auto *worker =
        new SearchThread(Files, Notes.get(), Check[1] ? NotesMode::FileComment : NotesMode::Database);
    worker->setPathExt(path, ext);
    worker->setComputerNode(computer);
    worker->setFinished([this, path, ext, computer, keep](const FolderListing &listing) {
        ListedFolder = computer ? QString() : path;
        ListedMask = ext;
        reselectAfterListing(keep);
        if (!computer && !listing.readable)
            statusBar()->showMessage(
                languageLine(32, QStringLiteral("無法讀取資料夾 %1")).arg(QDir::toNativeSeparators(path)));
        else if (listing.noteFailures > 0)
            statusBar()->showMessage(
                languageLine(33, QStringLiteral("備註文無法顯示:%1")).arg(listing.noteError));
        else
            statusBar()->clearMessage();
    });
    // A large folder takes a moment: the pointer says so until the rows are in.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    connect(worker, &QObject::destroyed, this, [] { QApplication::restoreOverrideCursor(); });
    worker->Start();
}

// After a listing only the file that was current before (same folder) is
// current again, and previewed afresh; otherwise no row is current and the
// previews are empty. So what the list highlights, what the preview shows and
// what Send takes are always the same file.
void TF_Main::reselectAfterListing(const QString &name)
{
    const int row = name.isEmpty() ? -1 : Files->findRow(name);
    if (row < 0) {
        StringGrid1->selectionModel()->clear();
        clearPreview();
        return;
    }
    const QModelIndex index = Files->index(row, FileTable::NameColumn);
    if (StringGrid1->currentIndex() == index)
        StringGrid1Click();
    else
        StringGrid1->setCurrentIndex(index);
    StringGrid1->scrollTo(index);
}

void TF_Main::RefreshClick()
{
    const QModelIndex node = ShellTreeView1->currentIndex();
    if (node.isValid()) {
        if (node.parent().isValid()) Folders->refresh(node.parent());
        Folders->refresh(node);
    }
    // The tree may have lost the selected folder (it vanished): that lists anew by itself.
    if (ShellTreeView1->currentIndex() == node) listSelectedFolder();
}

void TF_Main::HeaderControl1SectionClick(int section)
{
    SectionSort(section);
}

void TF_Main::SectionSort(int column)
{
    if (column < 0 || column >= FileTable::ColumnCount) return;
    const bool ascending = Files->setSortMarker(column);
    auto *worker = new SortThread(Files);
    worker->setParameter(column, 0, Files->rowCount() - 1, ascending);
    worker->Start();
}

void TF_Main::HeaderControl1MouseUp(int x)
{
    QList<int> widths;
    for (int i = 0; i < FileTable::ColumnCount; ++i)
        widths << HeaderControl1->sectionSize(i);
    const int column = FileTable::columnAtX(x, widths);
    if (column >= 0) Files->setSearchColumn(column);
}

void TF_Main::KeyWordKeyUp()
{
    const int column = Files->keyWordColumn();
    auto *worker = new KeyWordThread(Files);
    worker->setKeyWord(KeyWord->text(), column);
    worker->Start();
}

void TF_Main::StringGrid1Click()
{
    const int row = currentRow();
    const QString path = currentFilePath();
    if (path.isEmpty() || !QFileInfo(path).isFile()) { // never a preview of another file than the current
        clearPreview();
        return;
    }
    auto *worker = new SourceThread(this, [this, path](const PreviewText &text, const QString &picture) {
        if (currentFilePath() != path) return; // the current row moved on meanwhile
        showPreview(text, picture);
        if (text.ok) PreviewPath = path;
    });
    worker->setFilePath(path, Files->cell(row, FileTable::PictureColumn));
    worker->setLineLimit(Check[2] ? ProgramPreview::lineLimitFromText(General.value(3)) : -1);
    worker->Start();
}

void TF_Main::showPreview(const PreviewText &text, const QString &picturePath)
{
    if (!text.ok) { // a file that cannot be read shows nothing, and says why
        clearPreview();
        statusBar()->showMessage(text.error, 5000);
        return;
    }
    SourceMemo->setPlainText(text.text);
    Image1->clear();
    if (!picturePath.isEmpty()) {
        QImage image = ProgramPreview::loadPicture(picturePath);
        if (image.isNull()) return; // not a readable picture: the pane stays empty
        // The pane stretches the picture; a camera-sized one is first brought down to screen size.
        constexpr int Largest = 2048;
        if (image.width() > Largest || image.height() > Largest)
            image = image.scaled(Largest, Largest, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        Image1->setPixmap(QPixmap::fromImage(image));
    }
    SourceMemo->scrollToTop();
}

void TF_Main::clearPreview()
{
    PreviewPath.clear();
    SourceMemo->setPlainText(QString());
    Image1->clear();
}

void TF_Main::StringGrid1DblClick()
{
    const int row = currentRow();
    const QString folder = selectedFolder();
    if (row < 0 || folder.isEmpty()) return;
    Queue->addFile(folder, Files->cell(row, FileTable::NameColumn));
}

void TF_Main::StringGrid1MouseWheel(int notches)
{
    // The first visible row moves; the current row stays.
    QScrollBar *bar = StringGrid1->verticalScrollBar();
    bar->setValue(bar->value() + notches);
}

void TF_Main::BufferPanelConstrainedResize()
{
    BufferString->setColumnWidth(0, std::max(0, BufferPanel->width() - 6));
}

void TF_Main::PopupClick(int tag)
{
    if (tag == 0 || tag == 1) {
        Queue->PopupClick(tag,
                          BufferString->currentIndex().isValid() ? BufferString->currentIndex().row() : -1);
        return;
    }
    if (tag != 2) return;
    // View the current file's picture.
    const int row = currentRow();
    if (row < 0 || Files->cell(row, FileTable::PictureColumn) != QLatin1String("Y")) return;
    const QString picture = PicturePathFor(currentFilePath());
    if (Check[3]) {
        const QString program = General.value(4);
        Platform::shellOpen(program,
                            QFileInfo::exists(program) ? QDir::toNativeSeparators(picture) : QString());
    }
    // The built-in viewer is not part of this window yet.
}

void TF_Main::SEditClick()
{
    const QString path = currentFilePath();
    if (path.isEmpty() || !QFileInfo(path).isFile()) return;
    if (Check[0]) Platform::shellOpen(General.value(2), QDir::toNativeSeparators(path));
    // The built-in editor is not part of this window yet.
}

void TF_Main::SNoteClick()
{
    const int row = currentRow();
    if (row < 0 || Check[1]) return;
    if (!EditName.isEmpty()) NoteEditExit();
    const QModelIndex cell = Files->index(row, FileTable::NoteColumn);
    StringGrid1->scrollTo(cell);
    NoteEdit->setGeometry(StringGrid1->visualRect(cell));
    NoteEdit->setText(Files->cell(row, FileTable::NoteColumn));
    EditFolder = selectedFolder();
    EditName = Files->cell(row, FileTable::NameColumn);
    NoteEdit->show();
    NoteEdit->raise();
    NoteEdit->setFocus(Qt::OtherFocusReason);
    NoteEdit->selectAll();
}

void TF_Main::NoteEditExit()
{
    if (EditName.isEmpty()) return;
    const QString folder = EditFolder;
    const QString name = EditName;
    const QString note = NoteEdit->text();
    EditFolder.clear();
    EditName.clear();
    if (NoteEdit->hasFocus()) StringGrid1->setFocus(Qt::OtherFocusReason);
    NoteEdit->hide();
    if (Check[1] || folder.isEmpty()) return;
    QString message;
    const QString path = JoinFolderPath(folder, name);
    if (!Notes->storeNote(path, note, &message)) {
        showErrorLater(message);
        return; // the list keeps showing the note that is stored
    }
    if (folder == ListedFolder) {
        const int row = Files->findRow(name);
        if (row >= 0) Files->setCell(row, FileTable::NoteColumn, note);
    }
}

void TF_Main::addFileData(const QString &row)
{
    Files->addFileData(row); // the current row stays where it is
}

void TF_Main::treeContextMenu(const QPoint &pos)
{
    const QModelIndex index = ShellTreeView1->indexAt(pos);
    if (index.isValid()) ShellTreeView1->setCurrentIndex(index);
    TreePopup->popup(ShellTreeView1->viewport()->mapToGlobal(pos));
}

void TF_Main::reportFolderAction(int result, const QString &message)
{
    const auto outcome = static_cast<FolderTreeModel::ActionResult>(result);
    if (outcome == FolderTreeModel::ActionResult::Failed)
        showError(message);
    else if (outcome == FolderTreeModel::ActionResult::Refused)
        statusBar()->showMessage(message, 5000);
}

void TF_Main::DirectoryClick(int tag)
{
    const QModelIndex node = ShellTreeView1->currentIndex();
    const int level = Folders->levelOf(node);
    if (level < 1) return; // nothing, or the computer node
    QString message;
    switch (tag) {
    case 1: {
        QModelIndex created;
        const auto result = Folders->createFolder(
            node, LanguageText(language, 25, QStringLiteral("新資料夾")), &created, &message);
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
        if (level < 2) return; // drives are never deleted
        const QString path = Folders->pathOf(node);
        QMessageBox ask(
            QMessageBox::Warning, QStringLiteral("warning"),
            LanguageText(language, 26, QStringLiteral("確定要刪除這個資料夾以及其中所有的檔案嗎?")) +
                QLatin1Char('\n') + QDir::toNativeSeparators(path),
            QMessageBox::Yes | QMessageBox::No, this);
        ask.setObjectName(QStringLiteral("DeleteFolderQuestion"));
        ask.setDefaultButton(QMessageBox::No);
        if (ask.exec() != QMessageBox::Yes) return;
        const QPersistentModelIndex parent = node.parent();
        const auto result = Folders->deleteFolder(node, &message);
        if (!ShellTreeView1->currentIndex().isValid() && parent.isValid())
            ShellTreeView1->setCurrentIndex(parent);
        reportFolderAction(static_cast<int>(result), message);
        break;
    }
    case 3:
        if (level >= 2) ShellTreeView1->edit(node);
        break;
    default:
        break;
    }
}
