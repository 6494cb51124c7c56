#include "UnitMain.h"

#include "CommaText.h"
#include "FileTable.h"
#include "FolderTreeModel.h"
#include "LanguageText.h"
#include "Platform.h"
#include "PlatformGui.h"
#include "UnitAbout.h"
#include "UnitFunction.h"
#include "UnitGeneralSettings.h"
#include "UnitOption.h"
#include "UnitTransferSettings.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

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
    const int total = (splitter->orientation() == Qt::Horizontal ? splitter->width() : splitter->height())
                      - splitter->handleWidth() * (splitter->count() - 1);
    QList<int> sizes = leading;
    int used = 0;
    for (int s : leading) used += s;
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
    buildMenus();
    buildToolBar();
    buildPanes();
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
    ShellTreeView1->setModel(Folders);
    ShellTreeView1->setRootIsDecorated(true);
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
    for (int size : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36}) FontComboBox->addItem(QString::number(size));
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
    StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    listLayout->addWidget(StringGrid1, 1);
    connect(HeaderControl1, &QHeaderView::sectionResized, this, &TF_Main::HeaderControl1SectionResize);
    connect(StringGrid1->horizontalScrollBar(), &QScrollBar::valueChanged, HeaderControl1, &QHeaderView::setOffset);
    for (int i = 0; i < FileTable::ColumnCount; ++i) {
        HeaderControl1->resizeSection(i, 101);
        StringGrid1->setColumnWidth(i, 100);
    }

    NoteEdit = new QLineEdit(StringGrid1->viewport());
    NoteEdit->setObjectName(QStringLiteral("NoteEdit"));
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
    SourceMemo = new QPlainTextEdit;
    SourceMemo->setObjectName(QStringLiteral("SourceMemo"));
    SourceMemo->setReadOnly(true);
    SourceMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    SourceMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    SourceMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    SourcePanel = titledPane("SourcePanel", SourceStaticText, SourceMemo);

    BufferStaticText = paneTitle("BufferStaticText", QStringLiteral("傳送暫存區"));
    BufferString = new QTableView;
    BufferString->setObjectName(QStringLiteral("BufferString"));
    BufferString->horizontalHeader()->hide();
    BufferString->verticalHeader()->hide();
    BufferString->horizontalHeader()->setStretchLastSection(true);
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
    return OptionDefaults::mainValues(env) << getWindowsSizeDufault(env);
}

QString TF_Main::getWindowsSizeDufault(const OptionEnvironment &env)
{
    return OptionDefaults::mainWindowsSize(env);
}

QStringList TF_Main::maskList() const
{
    QStringList masks;
    for (int i = 0; i < ExtComboBox->count(); ++i) masks << ExtComboBox->itemText(i);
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
    return {selectedFolder(), CommaTextJoin(maskList()), ExtComboBox->currentText(), FontComboBox->currentText()};
}

void TF_Main::unpackCheck()
{
    bool flags[5] = {false, false, false, false, false};
    if (UnpackBits(General.value(0), 4, flags))
        for (int i = 0; i < 5; ++i) Check[i] = flags[i];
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
    QModelIndex top;
    if (FolderExists(folder) && selectFolder(folder))
        top = ShellTreeView1->currentIndex();
    else
        top = ShellTreeView1->currentIndex().isValid() ? ShellTreeView1->currentIndex() : Folders->index(0, 0);
    if (!ShellTreeView1->currentIndex().isValid()) ShellTreeView1->setCurrentIndex(top);
    ShellTreeView1->scrollTo(top, QAbstractItemView::PositionAtTop);
    ShellTreeView1->expand(ShellTreeView1->currentIndex());
    ShellTreeView1->setFocus();

    ExtComboBox->clear();
    ExtComboBox->addItems(CommaTextSplit(main.value(1)));
    ExtComboBox->setCurrentText(main.value(2));
    FontComboBox->setCurrentText(main.value(3));
    ExtComboBoxSelect();
    FontComboBoxSelect();
}

void TF_Main::setWindowsSize(const QString &text)
{
    const QStringList items = CommaTextSplit(text);
    QList<int> v;
    for (const QString &item : items) {
        bool ok = false;
        const int n = item.toInt(&ok, 10);
        if (!ok) return; // the option store repairs geometry on reading; never apply half of a bad text
        v << n;
    }
    if (v.size() < 11) return;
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
    for (int i = 0; i < FileTable::ColumnCount; ++i) v << QString::number(HeaderControl1->sectionSize(i));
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
    const QString title = text(0, u"Corvel DNC") + QStringLiteral(" Ver")
                          + GetFileVersionText(QCoreApplication::applicationFilePath());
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
    Files->setCaptions({text(8, u"檔案名稱"), text(9, u"修改日期"), text(10, u"檔案大小"), text(11, u"備註文"),
                        text(12, u"圖")});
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
        QAction *item = parent->addAction(names.at(i) + QStringLiteral("(&") + QString::number(i + 1)
                                          + QLatin1Char(')'));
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
    Q_UNUSED(item);
}

void TF_Main::ReadFileDialog(QAction *item)
{
    Q_UNUSED(item);
}

void TF_Main::AutoModeDialog(QAction *item)
{
    Q_UNUSED(item);
}

QString TF_Main::ReceiveFilter(const QStringList &masks)
{
    QStringList parts;
    for (int i = 0; i < masks.size(); ++i) {
        const QString &m = masks.at(i);
        const bool last = masks.size() > 1 && i == masks.size() - 1;
        parts << (last ? m : m.mid(1)) << m;
    }
    return parts.join(QLatin1Char('|'));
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
    Files->resetMarkers();
}

void TF_Main::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (Shown) return;
    Shown = true;
    UpdateOption();
    Platform::centreOnWorkArea(this);
}

void TF_Main::closeEvent(QCloseEvent *event)
{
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
