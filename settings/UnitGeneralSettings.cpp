/*
 * Provides the general-settings dialog, which has a page of masks and viewer choices and a page of
 * auto-mode letters and folder grids. setGeneralList spreads an eleven-field list over the widgets
 * and records it as the opened state, and getGeneralList reads the widgets back in the same order.
 * The Loading flag mutes the folder grid's itemChanged handler while code writes cells, so that
 * only the operator's edits grow or shrink the grids' trailing empty row. Every close goes through
 * done(), which stores getGeneralList in the option store. Cancel first restores the opened
 * values, so that nothing edited is stored.
 */
#include "UnitGeneralSettings.h"

#include "CommaText.h"
#include "LanguageText.h"
#include "NameKeyword.h"
#include "Platform.h"
#include "PlatformGui.h"
#include "UnitOption.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Lengths the operator may type into the auto-mode boxes.
constexpr int ProgramNumberLength = 4;
// The path, folder, file-name and restart boxes each take one letter.
constexpr int LetterLength = 1;
// The number column is 100 wide when built and narrows to ResetNumberColumnWidth after Default.
constexpr int NumberColumnWidth = 100;
constexpr int ResetNumberColumnWidth = 50;

// Buttons of the bottom row, by tag.
enum
{
    // ButtonClick switches on these tags, which are read back from each button's "tag" property.
    TagOK = 0,
    TagDefault = 1,
    TagCancel = 2
};
// Mask buttons, by tag.
enum
{
    // ExtButtonClick switches on these tags.
    TagAdd = 0,
    TagUp = 1,
    TagDown = 2,
    TagDelete = 3
};

// A negative tag stores no property, and radioGroup relies on that absence to leave untagged
// radios unconnected.
template <typename W> W *named(W *widget, const char *name, int tag = -1)
{
    widget->setObjectName(QLatin1String(name));
    if (tag >= 0) widget->setProperty("tag", tag);
    return widget;
}

// A value given by the option store is shown whole even when it is longer than
// the operator may type; typing is limited to `limit` characters otherwise.
void setLimitedText(QLineEdit *edit, int limit, const QString &text)
{
    // QLineEdit would cut a longer text down to its max length. For example, with a limit of 1 and
    // a stored value of "AB", the max length becomes 2 so "AB" stays whole.
    edit->setMaxLength(qMax(limit, static_cast<int>(text.size())));
    edit->setText(text);
}

// Column 0 holds row numbers and is passed as not editable, and column 1 holds the values.
QTableWidgetItem *cell(const QString &text, bool editable)
{
    auto *item = new QTableWidgetItem(text);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (editable) flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    return item;
}

} // namespace

// The widgets must exist before setLanguage names them. The language list is filled before any
// setGeneralList looks names up in it. The two list calls leave each grid holding only its
// trailing empty row.
TGeneralSettings::TGeneralSettings(TOption *option, QWidget *parent) : QDialog(parent), Option(option)
{
    setObjectName(QStringLiteral("GeneralSettings"));
    buildWindow();
    LanguageComboBox->addItems(GeneralRules::languageNames(Platform::languageFolder()));
    setLanguage(QStringList());
    setPathList(QString());
    setFolderList(QString());
}

void TGeneralSettings::buildWindow()
{
    resize(600, 550);

    PageControl1 = named(new QTabWidget(this), "PageControl1");
    TabSheet1 = named(new QWidget, "TabSheet1");
    TabSheet2 = named(new QWidget, "TabSheet2");
    // The tab captions start empty, and setLanguage fills them.
    PageControl1->addTab(TabSheet1, QString());
    PageControl1->addTab(TabSheet2, QString());

    // Page 1: masks on the left, the choices on the right.
    ExtGroupBox = named(new QGroupBox(TabSheet1), "ExtGroupBox");
    ExtStaticText = named(new QLabel(ExtGroupBox), "ExtStaticText");
    ExtEdit = named(new QLineEdit(ExtGroupBox), "ExtEdit");
    // Only letters and digits can be typed. ExtEditKeyPress warns before the validator silently
    // drops other characters.
    ExtEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9]*")), ExtEdit));
    // Keys in ExtEdit go first to eventFilter, and through it to ExtEditKeyPress.
    ExtEdit->installEventFilter(this);
    AddButton = named(new QPushButton(ExtGroupBox), "AddButton", TagAdd);
    UPButton = named(new QPushButton(QStringLiteral("↑"), ExtGroupBox), "UPButton", TagUp);
    DownButton = named(new QPushButton(QStringLiteral("↓"), ExtGroupBox), "DownButton", TagDown);
    DelButton = named(new QPushButton(ExtGroupBox), "DelButton", TagDelete);
    ExtListBox = named(new QListWidget(ExtGroupBox), "ExtListBox");
    auto *extLayout = new QGridLayout(ExtGroupBox);
    extLayout->addWidget(ExtStaticText, 0, 0, 1, 2);
    extLayout->addWidget(ExtEdit, 1, 0, 1, 2);
    extLayout->addWidget(AddButton, 2, 0);
    extLayout->addWidget(DelButton, 2, 1);
    extLayout->addWidget(UPButton, 3, 0);
    extLayout->addWidget(DownButton, 3, 1);
    extLayout->addWidget(ExtListBox, 4, 0, 1, 2);
    // Every mask button reports its own tag, so one handler serves all four.
    for (QPushButton *b : {AddButton, UPButton, DownButton, DelButton})
        connect(b, &QPushButton::clicked, this, [this, b] { ExtButtonClick(b->property("tag").toInt()); });

    LanguageGroupBox = named(new QGroupBox(TabSheet1), "LanguageGroupBox");
    LanguageComboBox = named(new QComboBox(LanguageGroupBox), "LanguageComboBox");
    // A typed name stays as the edit text without being added to the list, and getGeneralList
    // stores whatever text is shown.
    LanguageComboBox->setEditable(true);
    LanguageComboBox->setInsertPolicy(QComboBox::NoInsert);
    (new QVBoxLayout(LanguageGroupBox))->addWidget(LanguageComboBox);

    // Lays out the two radios above the extra widgets and connects only the radios that carry a
    // tag. It reacts only to a radio turning on, so each switch of a pair makes one
    // RadioButtonClick call.
    auto radioGroup = [this](QGroupBox *box, QRadioButton *first, QRadioButton *second,
                             std::initializer_list<QWidget *> more) {
        auto *layout = new QGridLayout(box);
        layout->addWidget(first, 0, 0, 1, 2);
        layout->addWidget(second, 1, 0, 1, 2);
        int column = 0;
        for (QWidget *w : more)
            layout->addWidget(w, 2, column++);
        for (QRadioButton *r : {first, second}) {
            // The Note radios have no tag, so changing them enables or disables nothing.
            if (!r->property("tag").isValid()) continue;
            connect(r, &QRadioButton::toggled, this, [this, r](bool on) {
                if (on) RadioButtonClick(r->property("tag").toInt());
            });
        }
    };
    EditorGroupBox = named(new QGroupBox(TabSheet1), "EditorGroupBox");
    // Tags 1 and 2 are the editor cases of RadioButtonClick.
    EditorRadioButton1 = named(new QRadioButton(EditorGroupBox), "EditorRadioButton1", 1);
    EditorRadioButton2 = named(new QRadioButton(EditorGroupBox), "EditorRadioButton2", 2);
    EditorEdit = named(new QLineEdit(EditorGroupBox), "EditorEdit");
    // Button tag 0 makes OpenExeClick fill EditorEdit, and tag 1 below fills ImageEdit.
    EditorButton = named(new QPushButton(QStringLiteral("..."), EditorGroupBox), "EditorButton", 0);
    radioGroup(EditorGroupBox, EditorRadioButton1, EditorRadioButton2, {EditorEdit, EditorButton});

    NoteGroupBox = named(new QGroupBox(TabSheet1), "NoteGroupBox");
    NoteRadioButton1 = named(new QRadioButton(NoteGroupBox), "NoteRadioButton1");
    NoteRadioButton2 = named(new QRadioButton(NoteGroupBox), "NoteRadioButton2");
    radioGroup(NoteGroupBox, NoteRadioButton1, NoteRadioButton2, {});

    SourceGroupBox = named(new QGroupBox(TabSheet1), "SourceGroupBox");
    // Tags 5 and 6 are the source-view cases of RadioButtonClick.
    SourceRadioButton1 = named(new QRadioButton(SourceGroupBox), "SourceRadioButton1", 5);
    SourceRadioButton2 = named(new QRadioButton(SourceGroupBox), "SourceRadioButton2", 6);
    SourceEdit = named(new QLineEdit(SourceGroupBox), "SourceEdit");
    // The line count box takes only digits.
    SourceEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), SourceEdit));
    radioGroup(SourceGroupBox, SourceRadioButton1, SourceRadioButton2, {SourceEdit});

    ImageGroupBox = named(new QGroupBox(TabSheet1), "ImageGroupBox");
    ImageRadioButton1 = named(new QRadioButton(ImageGroupBox), "ImageRadioButton1", 7);
    ImageRadioButton2 = named(new QRadioButton(ImageGroupBox), "ImageRadioButton2", 8);
    ImageEdit = named(new QLineEdit(ImageGroupBox), "ImageEdit");
    ImageButton = named(new QPushButton(QStringLiteral("..."), ImageGroupBox), "ImageButton", 1);
    radioGroup(ImageGroupBox, ImageRadioButton1, ImageRadioButton2, {ImageEdit, ImageButton});
    for (QPushButton *b : {EditorButton, ImageButton})
        connect(b, &QPushButton::clicked, this, [this, b] { OpenExeClick(b->property("tag").toInt()); });

    auto *page1 = new QGridLayout(TabSheet1);
    page1->addWidget(ExtGroupBox, 0, 0, 4, 1);
    page1->addWidget(LanguageGroupBox, 0, 1);
    page1->addWidget(EditorGroupBox, 1, 1);
    page1->addWidget(NoteGroupBox, 2, 1);
    page1->addWidget(SourceGroupBox, 3, 1);
    page1->addWidget(ImageGroupBox, 4, 1);
    // Fills the cell under the mask group box, which spans rows 0 to 3, so the left column has a
    // fifth row to match the image group.
    page1->addWidget(new QWidget(TabSheet1), 4, 0);

    // Page 2: auto mode.
    ATGroupBox = named(new QGroupBox(TabSheet2), "ATGroupBox");
    ReadStaticText = named(new QLabel(ATGroupBox), "ReadStaticText");
    ReadEdit = named(new QLineEdit(ATGroupBox), "ReadEdit");
    PathStaticText = named(new QLabel(ATGroupBox), "PathStaticText");
    PathEdit = named(new QLineEdit(ATGroupBox), "PathEdit");
    FolderStaticText = named(new QLabel(ATGroupBox), "FolderStaticText");
    FolderEdit = named(new QLineEdit(ATGroupBox), "FolderEdit");
    NameStaticText = named(new QLabel(ATGroupBox), "NameStaticText");
    NameEdit = named(new QLineEdit(ATGroupBox), "NameEdit");
    RestartStaticText = named(new QLabel(ATGroupBox), "RestartStaticText");
    RestartEdit = named(new QLineEdit(ATGroupBox), "RestartEdit");
    // A program number is typed with four digits, while the other four boxes take one letter each.
    ReadEdit->setMaxLength(ProgramNumberLength);
    for (QLineEdit *e : {PathEdit, FolderEdit, NameEdit, RestartEdit})
        e->setMaxLength(LetterLength);
    // Auto mode reads the file-name and restart letters at each request; they
    // are not stored (an empty restart letter turns restarts off).
    connect(NameEdit, &QLineEdit::textChanged, this, [](const QString &key) { NameKeyword::set(key); });
    connect(RestartEdit, &QLineEdit::textChanged, this, [](const QString &key) { RestartKeyword::set(key); });
    // These defaults are set after the connections above, so that the keywords receive them too.
    NameEdit->setText(QStringLiteral("N"));
    RestartEdit->setText(QStringLiteral("R"));
    auto *atLayout = new QGridLayout(ATGroupBox);
    atLayout->addWidget(ReadStaticText, 0, 0);
    atLayout->addWidget(ReadEdit, 0, 1);
    atLayout->addWidget(PathStaticText, 0, 2);
    atLayout->addWidget(PathEdit, 0, 3);
    atLayout->addWidget(FolderStaticText, 1, 0);
    atLayout->addWidget(FolderEdit, 1, 1);
    atLayout->addWidget(NameStaticText, 1, 2);
    atLayout->addWidget(NameEdit, 1, 3);
    atLayout->addWidget(RestartStaticText, 2, 0);
    atLayout->addWidget(RestartEdit, 2, 1);

    DataPageControl = named(new QTabWidget(TabSheet2), "DataPageControl");
    PathTabSheet = named(new QWidget, "PathTabSheet");
    FolderTabSheet = named(new QWidget, "FolderTabSheet");
    DataPageControl->addTab(PathTabSheet, QString());
    DataPageControl->addTab(FolderTabSheet, QString());
    // One menu serves both grids, and StringGridPopup records which grid opened it.
    StringGridPop = named(new QMenu(this), "StringGridPop");
    N1 = StringGridPop->addAction(QString());
    N1->setObjectName(QStringLiteral("N1"));
    connect(N1, &QAction::triggered, this, &TGeneralSettings::N1Click);
    // Both grids share two columns, hidden row numbers, a single selection and the custom context
    // menu that leads to N1Click.
    auto makeGrid = [this](QWidget *page, const char *name) {
        auto *grid = named(new QTableWidget(0, 2, page), name);
        grid->verticalHeader()->hide();
        // Columns can be moved by the operator, but values are always read from column 1.
        grid->horizontalHeader()->setSectionsMovable(true);
        grid->horizontalHeader()->setStretchLastSection(true);
        grid->setSelectionMode(QAbstractItemView::SingleSelection);
        grid->setSelectionBehavior(QAbstractItemView::SelectItems);
        grid->setColumnWidth(0, NumberColumnWidth);
        grid->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(grid, &QWidget::customContextMenuRequested, this,
                [this, grid](const QPoint &p) { StringGridPopup(grid, p); });
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(grid);
        return grid;
    };
    PathStringGrid = makeGrid(PathTabSheet, "PathStringGrid");
    // Path cells are never typed into, and a double click chooses a folder instead.
    PathStringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(PathStringGrid, &QTableWidget::cellDoubleClicked, this,
            &TGeneralSettings::PathStringGridDblClick);
    FolderStringGrid = makeGrid(FolderTabSheet, "FolderStringGrid");
    FolderStringGrid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // Edits that code makes while Loading is set are ignored. Only column 1 edits can add or
    // remove the trailing empty row.
    connect(FolderStringGrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (!Loading && item->column() == 1) FolderStringGridSetEditText(item->row(), item->text());
    });

    FileSaveBox = named(new QGroupBox(TabSheet2), "FileSaveBox");
    CoverCheckBox = named(new QCheckBox(FileSaveBox), "CoverCheckBox");
    NoteCheckBox = named(new QCheckBox(FileSaveBox), "NoteCheckBox");
    auto *saveLayout = new QVBoxLayout(FileSaveBox);
    saveLayout->addWidget(CoverCheckBox);
    saveLayout->addWidget(NoteCheckBox);

    MsgGroupBox = named(new QGroupBox(TabSheet2), "MsgGroupBox");
    ErrorMsgCheckBox = named(new QCheckBox(MsgGroupBox), "ErrorMsgCheckBox");
    SaveOKCheckBox = named(new QCheckBox(MsgGroupBox), "SaveOKCheckBox");
    ErrorMsgStaticText = named(new QLabel(MsgGroupBox), "ErrorMsgStaticText");
    ErrorMsgEdit = named(new QLineEdit(MsgGroupBox), "ErrorMsgEdit");
    // Holds a program number of four digits, like ReadEdit.
    ErrorMsgEdit->setMaxLength(ProgramNumberLength);
    auto *msgLayout = new QGridLayout(MsgGroupBox);
    msgLayout->addWidget(ErrorMsgCheckBox, 0, 0, 1, 2);
    msgLayout->addWidget(SaveOKCheckBox, 1, 0, 1, 2);
    msgLayout->addWidget(ErrorMsgStaticText, 2, 0);
    msgLayout->addWidget(ErrorMsgEdit, 2, 1);

    auto *page2 = new QGridLayout(TabSheet2);
    page2->addWidget(ATGroupBox, 0, 0, 1, 2);
    page2->addWidget(DataPageControl, 1, 0, 1, 2);
    page2->addWidget(FileSaveBox, 2, 0);
    page2->addWidget(MsgGroupBox, 2, 1);
    page2->setRowStretch(1, 1);

    // Bottom row. No button is a default one: Enter in a box or a grid cell
    // never closes the dialog by accident.
    OKButton = named(new QPushButton(this), "OKButton", TagOK);
    DefaultButton = named(new QPushButton(this), "DefaultButton", TagDefault);
    CancelButton = named(new QPushButton(this), "CancelButton", TagCancel);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton *b : {OKButton, DefaultButton, CancelButton}) {
        // Enter is also handled by ExtEditKeyPress and by the grid editors, so no button must
        // catch it.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, b] { ButtonClick(b->property("tag").toInt()); });
    }
    buttons->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    // The tabs take the spare height, and the buttons keep their natural height.
    layout->addWidget(PageControl1, 1);
    layout->addLayout(buttons);
}

QStringList TGeneralSettings::getDefault(const OptionEnvironment &env)
{
    // Gives the general values for `env`, followed by the window size entry.
    return OptionDefaults::generalValues(env) << OptionDefaults::generalWindowsSize();
}

// The lines are kept in Language, so that later lookups for grids, dialogs and warnings use the
// same texts.
void TGeneralSettings::setLanguage(const QStringList &lines)
{
    Language = lines;
    // The line with the window's own suffix, or the built-in caption.
    auto text = [this](int position, const QString &builtIn, const QString &suffix = QString()) {
        return HasLanguageText(Language, position) ? Language.at(position) + suffix : builtIn;
    };
    setWindowTitle(text(0, QStringLiteral("一般設定")));
    PageControl1->setTabText(0, text(1, QStringLiteral("基本設定")));
    ExtGroupBox->setTitle(text(2, QStringLiteral("副檔名設定")));
    ExtStaticText->setText(text(3, QStringLiteral("自定義副檔名:"), QStringLiteral(":")));
    AddButton->setText(text(4, QStringLiteral("新增")));
    DelButton->setText(text(5, QStringLiteral("刪除")));
    N1->setText(text(5, QStringLiteral("刪除(&D)"), QStringLiteral("(&D)")));
    LanguageGroupBox->setTitle(text(6, QStringLiteral("語言設定")));
    EditorGroupBox->setTitle(text(7, QStringLiteral("編輯器設定")));
    EditorRadioButton1->setText(text(8, QStringLiteral("內建編輯器")));
    EditorRadioButton2->setText(text(9, QStringLiteral("外部編輯器")));
    NoteGroupBox->setTitle(text(10, QStringLiteral("備註文使用設定")));
    NoteRadioButton1->setText(text(11, QStringLiteral("內建資料庫")));
    NoteRadioButton2->setText(text(12, QStringLiteral("檔案註解式")));
    SourceGroupBox->setTitle(text(13, QStringLiteral("程式瀏覽設定")));
    SourceRadioButton1->setText(text(14, QStringLiteral("全文瀏覽")));
    SourceRadioButton2->setText(text(15, QStringLiteral("瀏覽行數:")));
    ImageGroupBox->setTitle(text(16, QStringLiteral("圖片檢視器設定")));
    ImageRadioButton1->setText(text(17, QStringLiteral("內建檢視器")));
    ImageRadioButton2->setText(text(18, QStringLiteral("外部檢視器")));
    PageControl1->setTabText(1, text(19, QStringLiteral("傳輸參數設定")));
    ATGroupBox->setTitle(text(20, QStringLiteral("傳輸指令設定")));
    ReadStaticText->setText(text(21, QStringLiteral("索取檔案："), QStringLiteral("(Oxxxx):")));
    PathStaticText->setText(text(22, QStringLiteral("目錄："), QStringLiteral(":")));
    FolderStaticText->setText(text(23, QStringLiteral("資料夾："), QStringLiteral(":")));
    DataPageControl->setTabText(0, text(24, QStringLiteral("目錄清單")));
    DataPageControl->setTabText(1, text(25, QStringLiteral("資料夾清單")));
    OKButton->setText(text(29, QStringLiteral("確定")));
    DefaultButton->setText(text(30, QStringLiteral("預設值")));
    CancelButton->setText(text(31, QStringLiteral("取消")));
    FileSaveBox->setTitle(text(34, QStringLiteral("檔案儲存設定")));
    CoverCheckBox->setText(text(35, QStringLiteral("相同檔名覆蓋")));
    NoteCheckBox->setText(text(36, QStringLiteral("以OXXX()內備註作為檔名")));
    MsgGroupBox->setTitle(text(37, QStringLiteral("訊息設定")));
    ErrorMsgCheckBox->setText(text(38, QStringLiteral("檔案讀取錯誤")));
    SaveOKCheckBox->setText(text(39, QStringLiteral("檔案儲存成功")));
    ErrorMsgStaticText->setText(text(40, QStringLiteral("輸出檔案：")));
    NameStaticText->setText(text(41, QStringLiteral("檔名：")));
    RestartStaticText->setText(text(45, QStringLiteral("續傳：")));
    RestartEdit->setToolTip(text(46, QStringLiteral("機器索取檔案時，以此字母的一行（如「(R=N84210)」）要求從某一單節續傳；空白則不續傳")));
    setGridHeadings();
}

void TGeneralSettings::setGridHeadings()
{
    const QString number = LanguageText(Language, 26, QStringLiteral("編號"));
    PathStringGrid->setHorizontalHeaderLabels({number, LanguageText(Language, 27, QStringLiteral("目錄"))});
    FolderStringGrid->setHorizontalHeaderLabels(
        {number, LanguageText(Language, 28, QStringLiteral("資料夾"))});
}

void TGeneralSettings::setGeneralList(const QStringList &lines)
{
    const QStringList given = lines; // `lines` may be Settings itself
    // Field 0 is the packed check flags, which also set the radios and check boxes.
    Check = GeneralRules::unpackCheck(given.value(0));
    setCheck(Check);
    const QString language = given.value(1);
    // A listed language is selected. setEditText then shows the stored name even when it is not in
    // the list.
    const int known = LanguageComboBox->findText(language);
    if (known >= 0) LanguageComboBox->setCurrentIndex(known);
    LanguageComboBox->setEditText(language);
    EditorEdit->setText(given.value(2));
    SourceEdit->setText(given.value(3));
    ImageEdit->setText(given.value(4));
    // Fields 5 to 8 are the error-message, read, path and folder values, in the order
    // getGeneralList writes them.
    setLimitedText(ErrorMsgEdit, ProgramNumberLength, given.value(5));
    setLimitedText(ReadEdit, ProgramNumberLength, given.value(6));
    setLimitedText(PathEdit, LetterLength, given.value(7));
    setLimitedText(FolderEdit, LetterLength, given.value(8));
    setPathList(given.value(9));
    setFolderList(given.value(10));
    // The given list becomes the opened state that Cancel restores. The name and restart letters
    // are not in the list, so they are taken from their boxes.
    Settings = given;
    OpenedName = NameEdit->text();
    OpenedRestart = RestartEdit->text();
}

QStringList TGeneralSettings::getGeneralList() const
{
    // The indices match setGeneralList: 0 check, 1 language, 2 editor, 3 source, 4 image, 5 error
    // message, 6 read, 7 path, 8 folder, 9 path list, 10 folder list.
    return {QString::number(getCheck()),
            LanguageComboBox->currentText(),
            EditorEdit->text(),
            SourceEdit->text(),
            ImageEdit->text(),
            ErrorMsgEdit->text(),
            ReadEdit->text(),
            PathEdit->text(),
            FolderEdit->text(),
            getPathList(),
            getFolderList()};
}

// Flags 0 to 3 pick the second radio of each pair. When a tagged radio's state changes, its
// toggled signal runs RadioButtonClick.
void TGeneralSettings::setCheck(const GeneralRules::CheckFlags &flags)
{
    Check = flags;
    (flags[0] ? EditorRadioButton2 : EditorRadioButton1)->setChecked(true);
    (flags[1] ? NoteRadioButton2 : NoteRadioButton1)->setChecked(true);
    (flags[2] ? SourceRadioButton2 : SourceRadioButton1)->setChecked(true);
    (flags[3] ? ImageRadioButton2 : ImageRadioButton1)->setChecked(true);
    // Flags 4 to 7 map straight to the four check boxes.
    CoverCheckBox->setChecked(flags[4]);
    NoteCheckBox->setChecked(flags[5]);
    ErrorMsgCheckBox->setChecked(flags[6]);
    SaveOKCheckBox->setChecked(flags[7]);
}

// Packs the flags in the same order that setCheck reads them.
int TGeneralSettings::getCheck() const
{
    return GeneralRules::packCheck({EditorRadioButton2->isChecked(), NoteRadioButton2->isChecked(),
                                    SourceRadioButton2->isChecked(), ImageRadioButton2->isChecked(),
                                    CoverCheckBox->isChecked(), NoteCheckBox->isChecked(),
                                    ErrorMsgCheckBox->isChecked(), SaveOKCheckBox->isChecked()});
}

// The whole list is kept for Cancel.
void TGeneralSettings::setExtList(const QStringList &masks)
{
    ExtListBox->clear();
    // The last mask is left out of the list box, since getExtList appends "*.*" itself. For
    // example, {"*.nc", "*.*"} shows "*.nc" only.
    if (!masks.isEmpty()) ExtListBox->addItems(masks.mid(0, masks.size() - 1));
    OpenedMasks = masks;
}

QStringList TGeneralSettings::getExtList() const
{
    QStringList masks;
    for (int i = 0; i < ExtListBox->count(); ++i)
        masks << ExtListBox->item(i)->text();
    // The catch-all is always the last mask returned, whatever the list box holds.
    masks << QStringLiteral("*.*");
    return masks;
}

void TGeneralSettings::setPathList(const QString &text)
{
    // 27 is the language line of the path heading, and setFolderList uses 28.
    setGridList(PathStringGrid, text, 27);
}

void TGeneralSettings::setFolderList(const QString &text)
{
    setGridList(FolderStringGrid, text, 28);
}

QString TGeneralSettings::getPathList() const
{
    return gridList(PathStringGrid);
}

QString TGeneralSettings::getFolderList() const
{
    return gridList(FolderStringGrid);
}

// Loading stays set while the rows are rebuilt, so the folder grid's handler ignores these writes.
void TGeneralSettings::setGridList(QTableWidget *grid, const QString &text, int valueHeading)
{
    Loading = true;
    const QStringList entries = CommaTextSplit(text);
    grid->clearContents();
    grid->setRowCount(0);
    // Adds one row more than the entries. For example, "A,B" gives rows "1 A" and "2 B" and a
    // blank third row for new input.
    grid->setRowCount(entries.size() + 1);
    for (int i = 0; i < entries.size(); ++i) {
        grid->setItem(i, 0, cell(QString::number(i + 1), false));
        grid->setItem(i, 1, cell(entries.at(i), true));
    }
    grid->setItem(entries.size(), 0, cell(QString(), false));
    grid->setItem(entries.size(), 1, cell(QString(), true));
    const QString number = LanguageText(Language, 26, QStringLiteral("編號"));
    // The built-in heading is chosen by the heading position, since only 27 and 28 are passed.
    const QString value = LanguageText(
        Language, valueHeading, valueHeading == 27 ? QStringLiteral("目錄") : QStringLiteral("資料夾"));
    grid->setHorizontalHeaderLabels({number, value});
    Loading = false;
}

// Joins the column 1 values, row by row, into one comma text.
QString TGeneralSettings::gridList(const QTableWidget *grid) const
{
    QStringList entries;
    // The last row is the empty input row and is never stored.
    for (int row = 0; row + 1 < grid->rowCount(); ++row) {
        const QTableWidgetItem *item = grid->item(row, 1);
        entries << (item ? item->text() : QString());
    }
    return CommaTextJoin(entries);
}

// Restores the caller's Loading value instead of clearing it, so a call made inside a Loading
// section leaves the section muted.
void TGeneralSettings::appendEmptyRow(QTableWidget *grid)
{
    const bool wasLoading = Loading;
    Loading = true;
    const int row = grid->rowCount();
    grid->insertRow(row);
    grid->setItem(row, 0, cell(QString(), false));
    grid->setItem(row, 1, cell(QString(), true));
    Loading = wasLoading;
}

// Rebuilds every number cell from the row order, and leaves the trailing row's number blank.
void TGeneralSettings::renumber(QTableWidget *grid)
{
    const bool wasLoading = Loading;
    Loading = true;
    for (int row = 0; row < grid->rowCount(); ++row) {
        const bool last = row + 1 == grid->rowCount();
        grid->setItem(row, 0, cell(last ? QString() : QString::number(row + 1), false));
    }
    Loading = wasLoading;
}

void TGeneralSettings::done(int result)
{
    // A folder name still being typed in its cell counts, however the dialog closes.
    // Moving the current cell away commits an open cell editor.
    const QPersistentModelIndex current = FolderStringGrid->currentIndex();
    // Setting an invalid index and then the old one again moves the current cell and back, which
    // ends the open editor.
    FolderStringGrid->setCurrentIndex(QModelIndex());
    FolderStringGrid->setCurrentIndex(current);
    // Stores the values on every close. Cancel has already put back the opened values, so it
    // stores those.
    if (Option) Option->setOptionList(TOption::General, getGeneralList());
    QDialog::done(result);
}

void TGeneralSettings::keyPressEvent(QKeyEvent *event)
{
    // Escape goes through the Cancel path. The base handler would call reject() directly and skip
    // the restore.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        ButtonClick(TagCancel);
        return;
    }
    QDialog::keyPressEvent(event);
}

// Each time the dialog is shown, it is centred and opens on the first page of each tab control.
void TGeneralSettings::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    Platform::centreOnWorkArea(this);
    PageControl1->setCurrentIndex(0);
    DataPageControl->setCurrentIndex(0);
}

bool TGeneralSettings::eventFilter(QObject *watched, QEvent *event)
{
    // A true result from ExtEditKeyPress swallows the key before ExtEdit sees it.
    if (watched == ExtEdit && event->type() == QEvent::KeyPress)
        return ExtEditKeyPress(static_cast<QKeyEvent *>(event));
    return QDialog::eventFilter(watched, event);
}

void TGeneralSettings::ButtonClick(int tag)
{
    switch (tag) {
    case TagOK:
        accept();
        break;
    case TagDefault:
        resetValues();
        break;
    // The opened values are copied first, because setGeneralList overwrites Settings, OpenedName
    // and OpenedRestart. It takes the name and restart letters from the edited boxes.
    case TagCancel: {
        const QStringList opened = Settings;
        const QString name = OpenedName;
        const QString restart = OpenedRestart;
        setGeneralList(opened);
        setExtList(OpenedMasks);
        NameEdit->setText(name);
        RestartEdit->setText(restart);
        // The opened letters are set again, so that a later Cancel restores the same values.
        OpenedName = name;
        OpenedRestart = restart;
        reject();
        break;
    }
    default:
        break;
    }
}

// Puts the shipped values back into the widgets only. The masks and the name and restart letters
// stay as they are, and nothing is stored until the dialog closes.
void TGeneralSettings::resetValues()
{
    // Without an option store, the environment is taken from the platform's work area.
    const OptionEnvironment env =
        Option ? Option->environment() : OptionEnvironment::fromPlatform(Platform::workArea());
    const QString language = OptionDefaults::languageName(env.languageId);
    const int known = LanguageComboBox->findText(language);
    if (known >= 0) LanguageComboBox->setCurrentIndex(known);
    LanguageComboBox->setEditText(language);
    // Chooses the first radio of each pair and turns all four check boxes on.
    setCheck({false, false, false, false, true, true, true, true});
    EditorEdit->clear();
    SourceEdit->setText(QStringLiteral("16"));
    ImageEdit->clear();
    setLimitedText(ReadEdit, ProgramNumberLength, QStringLiteral("9999"));
    setLimitedText(PathEdit, LetterLength, QStringLiteral("Y"));
    setLimitedText(FolderEdit, LetterLength, QStringLiteral("F"));
    setLimitedText(ErrorMsgEdit, ProgramNumberLength, QStringLiteral("9997"));
    // The path list has one entry, the NC folder of the environment.
    setPathList(CommaTextJoin({env.ncFolder}));
    setFolderList(QStringLiteral("F01"));
    // Default leaves the number columns narrower than when the dialog was built.
    PathStringGrid->setColumnWidth(0, ResetNumberColumnWidth);
    FolderStringGrid->setColumnWidth(0, ResetNumberColumnWidth);
}

// Each pair's second radio enables its box and button, and the first disables them. Untagged
// radios never reach this method.
void TGeneralSettings::RadioButtonClick(int tag)
{
    switch (tag) {
    case 1:
    case 2:
        EditorEdit->setEnabled(tag == 2);
        EditorButton->setEnabled(tag == 2);
        break;
    case 5:
    case 6:
        SourceEdit->setEnabled(tag == 6);
        break;
    case 7:
    case 8:
        ImageEdit->setEnabled(tag == 8);
        ImageButton->setEnabled(tag == 8);
        break;
    default:
        break;
    }
}

void TGeneralSettings::OpenExeClick(int tag)
{
    QLineEdit *edit = tag == 0 ? EditorEdit : ImageEdit;
    QFileDialog OpenDialog1(this);
    OpenDialog1.setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1.setFileMode(QFileDialog::ExistingFile);
    Platform::chooseProgramIn(&OpenDialog1, LanguageText(Language, 43, QStringLiteral("程式")),
                              LanguageText(Language, 44, QStringLiteral("所有檔案")));
    // The current program is preselected when a path is already set.
    const QFileInfo current(edit->text());
    if (!edit->text().isEmpty()) {
        OpenDialog1.setDirectory(current.absolutePath());
        OpenDialog1.selectFile(current.fileName());
    }
    // Cancelling the chooser leaves the box unchanged.
    if (OpenDialog1.exec() != QDialog::Accepted || OpenDialog1.selectedFiles().isEmpty()) return;
    // The path is shown with the platform's native separators.
    edit->setText(QDir::toNativeSeparators(OpenDialog1.selectedFiles().first()));
}

bool TGeneralSettings::ExtEditKeyPress(QKeyEvent *event)
{
    // Enter adds the typed mask instead of reaching the dialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        ExtButtonClick(TagAdd);
        return true;
    }
    const QString typed = event->text();
    // Keys with no text, and Ctrl shortcuts such as copy and paste, go to the box untouched.
    if (typed.isEmpty() || event->modifiers().testFlag(Qt::ControlModifier)) return false;
    for (QChar c : typed) {
        // Returning false lets QLineEdit handle the key.
        if (!c.isPrint()) return false; // backspace, delete and other editing keys
        // The first character that is not allowed brings up a warning, and the key is swallowed so
        // nothing is inserted.
        if (!GeneralRules::isMaskCharacter(c)) {
            QMessageBox box(QMessageBox::Warning, LanguageText(Language, 42, QStringLiteral("message")),
                            LanguageText(Language, 33, QStringLiteral("副檔名只能輸入英文字母與數字")),
                            QMessageBox::Ok, this);
            box.exec();
            return true;
        }
    }
    return false;
}

void TGeneralSettings::ExtButtonClick(int tag)
{
    // The row is read once, before any change, and is -1 when no mask is selected.
    const int row = ExtListBox->currentRow();
    switch (tag) {
    case TagAdd: {
        // An empty box adds nothing and leaves the list as it is.
        if (ExtEdit->text().isEmpty()) return;
        const QString mask = GeneralRules::maskFromExtension(ExtEdit->text());
        QStringList listed = getExtList();
        // The list is checked without "*.*", so a mask equal to the catch-all is still added to
        // the list box.
        listed.removeLast(); // the catch-all is not in the list box
        if (!GeneralRules::containsMask(listed, mask)) ExtListBox->addItem(mask);
        ExtEdit->clear();
        break;
    }
    case TagUp:
    case TagDown: {
        // Up on row 0 gives -1, and Down on the last row gives the count. Both are refused, as is
        // the case with no selection.
        const int to = tag == TagUp ? row - 1 : row + 1;
        if (row < 0 || to < 0 || to >= ExtListBox->count()) return;
        // The item is taken out and inserted at the new row, and the selection follows it.
        ExtListBox->insertItem(to, ExtListBox->takeItem(row));
        ExtListBox->setCurrentRow(to);
        break;
    }
    case TagDelete:
        // takeItem gives up ownership, so the item is deleted here.
        if (row >= 0) delete ExtListBox->takeItem(row);
        break;
    default:
        break;
    }
}

// Any column of a row opens the folder chooser, which starts at the row's current value.
void TGeneralSettings::PathStringGridDblClick(int row, int column)
{
    Q_UNUSED(column);
    QTableWidgetItem *value = PathStringGrid->item(row, 1);
    const QString folder = ChooseFolder(LanguageText(Language, 32, QStringLiteral("選擇目錄")),
                                        value ? value->text() : QString(), 0, this);
    // An empty result means no folder was chosen, and the row keeps its value.
    if (folder.isEmpty()) return;
    Loading = true;
    PathStringGrid->setItem(row, 1, cell(folder, true));
    PathStringGrid->setItem(row, 0, cell(QString::number(row + 1), false));
    Loading = false;
    // Filling the trailing row adds a new empty row below it, so the last row is always free.
    if (row + 1 == PathStringGrid->rowCount()) appendEmptyRow(PathStringGrid);
}

// Runs only on operator edits of column 1 in the folder grid, and sets Loading so that its own
// writes do not run it again.
void TGeneralSettings::FolderStringGridSetEditText(int row, const QString &text)
{
    Loading = true;
    const int last = FolderStringGrid->rowCount() - 1;
    // A value on the trailing row numbers it and appends a new empty row.
    if (!text.isEmpty()) {
        FolderStringGrid->setItem(row, 0, cell(QString::number(row + 1), false));
        if (row == last) appendEmptyRow(FolderStringGrid);
    } else if (row == last - 1) {
        FolderStringGrid->setItem(row, 0, cell(QString(), false));
        FolderStringGrid->removeRow(last);
    }
    Loading = false;
}

// Records the grid, since the shared menu action has no other way to know which grid was clicked.
void TGeneralSettings::StringGridPopup(QTableWidget *grid, const QPoint &position)
{
    PopupGrid = grid;
    StringGridPop->popup(grid->viewport()->mapToGlobal(position));
}

void TGeneralSettings::N1Click()
{
    QTableWidget *grid = PopupGrid;
    if (!grid) return;
    const int row = grid->currentRow();
    // Without a current row, or on the trailing empty row, nothing is removed. After a removal the
    // rows are renumbered.
    if (row < 0 || row + 1 >= grid->rowCount()) return; // the empty last row stays
    grid->removeRow(row);
    renumber(grid);
}
