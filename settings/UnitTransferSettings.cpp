/*
 * Shows the transfer settings as a grid of port settings, one row per setting, with a separate
 * header row above it and one in-cell editor per column. A click or a cell change opens that
 * column's editor over the cell (StringGrid1SelectCell). Enter, a click on the toolbar, a header
 * resize or any button hides it and writes its text back (FalseVisble, then DataUpdate). The
 * Loading and Updating flags keep editors from opening while rows are rebuilt, and keep the
 * write-back from running twice. done() hands the rows and the geometry to the option store
 * however the dialog closes.
 */
#include "UnitTransferSettings.h"

#include "CommaText.h"
#include "LanguageText.h"
#include "Platform.h"
#include "PlatformGui.h"
#include "UnitComPortFunction.h"
#include "UnitOption.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QSizePolicy>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Tags of the four toolbar buttons, as passed to ButtonClick.
enum
{
    TagOK = 0,
    TagAdd = 1,
    TagDelete = 2,
    TagLeave = 3
};
// Columns that the code treats specially; the other column numbers appear as plain numbers where
// the combo boxes are built.
enum
{
    ColumnName = 0,
    ColumnPort = 1,
    ColumnFolder = 7
};
// Starting width of every column, and the smallest cap fitPortColumn uses.
constexpr int SectionWidth = 81;

// The "tag" property is only set for tag >= 0. On the editors it holds the column they edit, which
// DataUpdate and the Escape handling read back.
template <typename W> W *named(W *widget, const char *name, int tag = -1)
{
    widget->setObjectName(QLatin1String(name));
    if (tag >= 0) widget->setProperty("tag", tag);
    return widget;
}

// Built-in headings of the ten columns.
const QStringList &builtInHeadings()
{
    // Column headings used when the language list has no entry at 5 + column.
    static const QStringList h{QStringLiteral("名稱"),     QStringLiteral("連接埠"),
                               QStringLiteral("傳輸速率"), QStringLiteral("同位檢查"),
                               QStringLiteral("資料位元"), QStringLiteral("停止位元"),
                               QStringLiteral("流量控制"), QStringLiteral("工作目錄"),
                               QStringLiteral("副檔名"),   QStringLiteral("類型")};
    return h;
}

} // namespace

TTransferSettings::TTransferSettings(TOption *option, QWidget *parent) : QDialog(parent), Option(option)
{
    setObjectName(QStringLiteral("TransferSettings"));
    buildWindow();
    // An empty language list and an empty port list leave the built-in captions and a single blank
    // row.
    setLanguage(QStringList());
    setPortList(QStringList());
    // The store's environment when there is one, else the platform's work area; defaultRecord
    // picks its environment the same way.
    const OptionEnvironment env =
        Option ? Option->environment() : OptionEnvironment::fromPlatform(Platform::workArea());
    setWindowsSize(getWindowsSizeDefault(env));
}

void TTransferSettings::buildWindow()
{
    ToolBar1 = named(new QToolBar(this), "ToolBar1");
    ToolBar1->setMovable(false);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The outer separators take what is left on either side: the buttons stay centred.
    auto spacer = [this](const char *name) {
        auto *w = named(new QWidget(ToolBar1), name);
        w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        return w;
    };
    // Each button passes its own tag to ButtonClick.
    auto button = [this](const char *name, int tag) {
        auto *b = named(new QToolButton(ToolBar1), name, tag);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        connect(b, &QToolButton::clicked, this, [this, tag] { ButtonClick(tag); });
        return b;
    };
    OKButton = button("OKButton", TagOK);
    AddButton = button("AddButton", TagAdd);
    delButton = button("delButton", TagDelete);
    CancelButton = button("CancelButton", TagLeave);
    ToolBar1->addWidget(spacer("Separator4"));
    ToolBar1->addWidget(OKButton);
    ToolBar1->addSeparator()->setObjectName(QStringLiteral("Separator1"));
    ToolBar1->addWidget(AddButton);
    ToolBar1->addSeparator()->setObjectName(QStringLiteral("Separator2"));
    ToolBar1->addWidget(delButton);
    ToolBar1->addSeparator()->setObjectName(QStringLiteral("Separator3"));
    ToolBar1->addWidget(CancelButton);
    ToolBar1->addWidget(spacer("Separator5"));

    // The grid's own header is hidden. This separate header carries the captions and widths, and
    // sectionResized copies each width to the grid.
    HeaderModel = new QStandardItemModel(0, ColumnCount, this);
    HeaderControl1 = named(new QHeaderView(Qt::Horizontal, this), "HeaderControl1");
    HeaderControl1->setModel(HeaderModel);
    HeaderControl1->setSectionResizeMode(QHeaderView::Interactive);
    HeaderControl1->setStretchLastSection(false);
    HeaderControl1->setSectionsClickable(false);
    HeaderControl1->setHighlightSections(false);
    HeaderControl1->setDefaultAlignment(Qt::AlignCenter);
    HeaderControl1->setMinimumSectionSize(2);

    StringGrid1 = named(new QTableWidget(1, ColumnCount, this), "StringGrid1");
    StringGrid1->horizontalHeader()->hide();
    StringGrid1->verticalHeader()->hide();
    StringGrid1->verticalHeader()->setMinimumSectionSize(RowHeight);
    StringGrid1->verticalHeader()->setDefaultSectionSize(RowHeight);
    StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StringGrid1->horizontalHeader()->setMinimumSectionSize(1);
    // Cells are never edited by Qt's own editors; only the overlay editors below change them.
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    // A path cut at the end loses what tells ports apart (the adapter's serial
    // number, the device server's port): cut in the middle, whole in the tooltip.
    StringGrid1->setTextElideMode(Qt::ElideMiddle);
    for (int i = 0; i < ColumnCount; ++i) {
        HeaderControl1->resizeSection(i, SectionWidth);
        StringGrid1->setColumnWidth(i, SectionWidth);
    }
    connect(HeaderControl1, &QHeaderView::sectionResized, this,
            &TTransferSettings::HeaderControl1SectionResize);
    // The header has no scroll bar of its own; it follows the grid's horizontal scroll so that
    // sections stay over their columns.
    connect(StringGrid1->horizontalScrollBar(), &QScrollBar::valueChanged, HeaderControl1,
            &QHeaderView::setOffset);
    connect(StringGrid1, &QTableWidget::currentCellChanged, this,
            [this](int row, int column) { StringGrid1SelectCell(row, column); });
    // currentCellChanged does not fire when the current cell is clicked again after its editor was
    // hidden, so a click reopens the editor. This is skipped when that column's editor is already
    // open on this row.
    connect(StringGrid1, &QTableWidget::cellClicked, this, [this](int row, int column) {
        QWidget *editor = Editors[static_cast<size_t>(column)];
        if (editor && !(editor->isVisible() && EditCell.row() == row)) StringGrid1SelectCell(row, column);
    });
    connect(StringGrid1, &QTableWidget::cellDoubleClicked, this, &TTransferSettings::StringGrid1DblClick);

    // In-cell editors: children of the grid's viewport, so that they scroll with the cells.
    QWidget *cells = StringGrid1->viewport();
    auto combo = [cells](const char *name, int column, const QStringList &items, bool editable) {
        auto *c = named(new QComboBox(cells), name, column);
        c->setEditable(editable);
        if (editable) c->setInsertPolicy(QComboBox::NoInsert);
        c->addItems(items);
        return c;
    };
    Edit1 = named(new QLineEdit(cells), "Edit1", ColumnName);
    // Editable: a port that is not plugged in now (an adapter) can be typed.
    PortComboBox = combo("PortComboBox", ColumnPort, {}, true);
    BaudComboBox = combo("BaudComboBox", 2,
                         {QStringLiteral("1200"), QStringLiteral("2400"), QStringLiteral("4800"),
                          QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"),
                          QStringLiteral("57600"), QStringLiteral("115200")},
                         true);
    ParityComboBox = combo("ParityComboBox", 3,
                           {QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Even")}, true);
    DataComboBox =
        combo("DataComboBox", 4,
              {QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")}, true);
    BitComboBox =
        combo("BitComboBox", 5, {QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")}, true);
    FlowComboBox = combo("FlowComboBox", 6,
                         {QStringLiteral("None"), QStringLiteral("RTS/CTS"), QStringLiteral("Xon/Xoff"),
                          QStringLiteral("RTS/CTS+Xon/Xoff")},
                         true);
    ExtComboBox = combo("ExtComboBox", 8, {}, true);
    TypeComboBox = combo("TypeComboBox", 9, {QStringLiteral("None"), QStringLiteral("Wireless")}, true);
    // Indexed by column. Column 7 has no editor; its folder is chosen by double-click instead.
    Editors = {Edit1,       PortComboBox, BaudComboBox, ParityComboBox, DataComboBox,
               BitComboBox, FlowComboBox, nullptr,      ExtComboBox,    TypeComboBox};
    for (QWidget *editor : Editors) {
        if (!editor) continue;
        editor->hide();
        // Focus-out, Enter and Escape on each editor are handled in eventFilter.
        editor->installEventFilter(this);
    }
    ToolBar1->installEventFilter(this);
    // Presses on the toolbar and the cells close an open editor; see eventFilter.
    StringGrid1->viewport()->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(ToolBar1);
    // The header starts where the grid's cells start, inside its frame.
    auto *headerRow = new QHBoxLayout;
    // Indenting the header by the grid's frame width lines section edges up with column edges.
    headerRow->setContentsMargins(StringGrid1->frameWidth(), 0, StringGrid1->frameWidth(), 0);
    headerRow->addWidget(HeaderControl1);
    layout->addLayout(headerRow);
    layout->addWidget(StringGrid1, 1);
}

QStringList TTransferSettings::getDefault(const OptionEnvironment &env)
{
    // Two items: the default port-setting line, then the default geometry text.
    return {OptionDefaults::portSetting(env), getWindowsSizeDefault(env)};
}

QString TTransferSettings::getWindowsSizeDefault(const OptionEnvironment &env)
{
    return OptionDefaults::transferWindowsSize(env);
}

QString TTransferSettings::defaultRecord() const
{
    return OptionDefaults::portSetting(Option ? Option->environment()
                                              : OptionEnvironment::fromPlatform(Platform::workArea()));
}

void TTransferSettings::setLanguage(const QStringList &lines)
{
    Language = lines;
    // Language positions: 0 title, 1 to 4 buttons, 5 to 14 column headings, 15 and 16 the delete
    // question and its caption.
    setWindowTitle(LanguageText(Language, 0, QStringLiteral("傳輸設定")));
    OKButton->setText(LanguageText(Language, 1, QStringLiteral("確定")));
    AddButton->setText(LanguageText(Language, 2, QStringLiteral("新增")));
    delButton->setText(LanguageText(Language, 3, QStringLiteral("刪除")));
    CancelButton->setText(LanguageText(Language, 4, QStringLiteral("離開")));
    for (int i = 0; i < ColumnCount; ++i)
        HeaderModel->setHeaderData(i, Qt::Horizontal, LanguageText(Language, 5 + i, builtInHeadings().at(i)));
}

QString TTransferSettings::cellText(int row, int column) const
{
    const QTableWidgetItem *item = StringGrid1->item(row, column);
    return item ? item->text() : QString();
}

void TTransferSettings::setCellText(int row, int column, const QString &text)
{
    QTableWidgetItem *item = StringGrid1->item(row, column);
    // Rows made by clearContents, setRowCount or insertRow have no items; one is created on first
    // write. cellText gives empty text for such a cell.
    if (!item) {
        item = new QTableWidgetItem;
        // No ItemIsEditable flag, so that only the overlay editors can change the text.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        StringGrid1->setItem(row, column, item);
    }
    item->setText(text);
    // Port and folder cells are elided in the middle, so the tooltip shows the whole text.
    if (column == ColumnPort || column == ColumnFolder) item->setToolTip(text);
}

void TTransferSettings::fitPortColumn()
{
    const QFontMetrics metrics(StringGrid1->font());
    // The item's text margins (the style's focus frame and one pixel each side) and the grid line.
    const int margins =
        2 * (StringGrid1->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, StringGrid1) + 1) + 3;
    // For example, with a focus-frame margin of 2, the margins come to 2 * (2 + 1) + 3 = 9 pixels
    // over the text's advance.
    int needed = 0;
    for (int row = 0; row < StringGrid1->rowCount(); ++row)
        needed = std::max(needed, metrics.horizontalAdvance(cellText(row, ColumnPort)) + margins);
    // Capped at half the dialog but never below 81. For a 600-pixel dialog the cap is 300, so a
    // port needing 420 gets 300. Resizing the header section widens the grid column through
    // sectionResized.
    const int wanted = std::min(needed, std::max(SectionWidth, width() / 2));
    if (wanted > HeaderControl1->sectionSize(ColumnPort)) HeaderControl1->resizeSection(ColumnPort, wanted);
}

void TTransferSettings::setRow(int row, const QStringList &fields)
{
    for (int column = 0; column < ColumnCount; ++column)
        setCellText(row, column, fields.value(column));
}

QStringList TTransferSettings::rowFields(int row) const
{
    QStringList fields;
    for (int column = 0; column < ColumnCount; ++column)
        fields << cellText(row, column);
    return fields;
}

void TTransferSettings::setPortList(const QStringList &lines)
{
    // An open editor is written into the old rows first, before they are cleared.
    FalseVisble();
    // Clearing and resizing the grid can move the current cell; Loading keeps
    // StringGrid1SelectCell from opening an editor meanwhile.
    Loading = true;
    StringGrid1->clearContents();
    // At least one row: an empty list gives one blank row, so row 0 always exists for ButtonClick
    // and rowFields(0).
    StringGrid1->setRowCount(qMax(1, static_cast<int>(lines.size())));
    for (int row = 0; row < StringGrid1->rowCount(); ++row)
        setRow(row, lines.isEmpty() ? QStringList() : SplitPortSetting(lines.at(row)));
    Loading = false;
}

QStringList TTransferSettings::getPortList() const
{
    QStringList lines;
    for (int row = 0; row < StringGrid1->rowCount(); ++row)
        lines << JoinPortSetting(rowFields(row));
    return lines;
}

QStringList TTransferSettings::getPortName() const
{
    QStringList names;
    for (int row = 0; row < StringGrid1->rowCount(); ++row)
        names << cellText(row, ColumnName);
    return names;
}

QString TTransferSettings::getPort(int i) const
{
    if (i < 0 || i >= StringGrid1->rowCount()) return QString();
    return JoinPortSetting(rowFields(i));
}

void TTransferSettings::setExtData(const QString &text)
{
    QStringList masks = CommaTextSplit(text);
    // The last mask is dropped; empty text leaves the list empty.
    if (!masks.isEmpty()) masks.removeLast();
    ExtComboBox->clear();
    ExtComboBox->addItems(masks);
}

void TTransferSettings::setWindowsSize(const QString &text)
{
    QList<int> values;
    OptionDefaults::ParseGeometry(text, &values); // the sizes up to the first bad one are applied
    // Everything from the first negative value on is dropped. For example, 640,480,100,-1,90 keeps
    // 640,480,100: the dialog becomes 640 by 480, column 0 becomes 100 wide, and the other columns
    // keep their widths.
    const auto negative = std::find_if(values.begin(), values.end(), [](int v) { return v < 0; });
    values.erase(negative, values.end());
    // The dialog is only resized when both width and height are positive; the column widths are
    // applied regardless.
    if (values.size() >= 2 && values.at(0) > 0 && values.at(1) > 0) resize(values.at(0), values.at(1));
    // Values from index 2 on are column widths. A list shorter than 12 values leaves the remaining
    // columns as they are.
    for (int i = 0; i < ColumnCount && 2 + i < values.size(); ++i) {
        const int width = values.at(2 + i);
        HeaderControl1->resizeSection(i, width);
        StringGrid1->setColumnWidth(i, qMax(0, width));
    }
}

QString TTransferSettings::getWindowsSize() const
{
    // Twelve numbers: width, height, then the ten header section widths, in the order
    // setWindowsSize reads them.
    QStringList items{QString::number(width()), QString::number(height())};
    for (int i = 0; i < ColumnCount; ++i)
        items << QString::number(HeaderControl1->sectionSize(i));
    return items.join(QLatin1Char(','));
}

void TTransferSettings::done(int result)
{
    // Commits an open editor so its text is in the rows handed over below.
    FalseVisble();
    if (Option) {
        // On Leave, ButtonClick has already reloaded the store's list into the grid, so this
        // writes the stored rows back unchanged.
        Option->setOptionList(TOption::Transfer, getPortList());
        Option->setWindowsSize(2, getWindowsSize());
    }
    QDialog::done(result);
}

void TTransferSettings::keyPressEvent(QKeyEvent *event)
{
    // Escape goes through the Leave button, which restores the stored list before rejecting,
    // rather than through QDialog's plain reject.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        ButtonClick(TagLeave);
        return;
    }
    QDialog::keyPressEvent(event);
}

void TTransferSettings::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The column fit uses width(), which holds the dialog's actual size once it is shown.
    fitPortColumn();
    Platform::centreOnWorkArea(this);
}

bool TTransferSettings::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // A toolbar press commits and hides the editor before the button acts.
    if (watched == ToolBar1 && type == QEvent::MouseButtonPress) {
        FalseVisble();
    } else if (watched == StringGrid1->viewport() && type == QEvent::MouseButtonPress) {
        // After a focus-out commit the editor stays shown while the grid holds focus. The next
        // press on the cells hides it.
        if (StringGrid1->hasFocus()) FalseVisble();
    } else if (auto *editor = qobject_cast<QWidget *>(watched);
               editor && std::find(Editors.begin(), Editors.end(), editor) != Editors.end()) {
        if (type == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            // The focus moving into a combo box's popup, or the window being deactivated, does not
            // commit the edit.
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) DataUpdate(editor);
        } else if (type == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                FalseVisble(); // hiding the editor writes its text back
                // Consumed, so Enter closes only the editor.
                return true;
            }
            if (key == Qt::Key_Escape) {
                // Escape abandons the edit of this cell only.
                setEditorText(editor, cellText(EditCell.row(), editor->property("tag").toInt()));
                FalseVisble();
                // Consumed, so the dialog's keyPressEvent does not see the Escape and the dialog
                // stays open.
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TTransferSettings::FalseVisble()
{
    for (QWidget *editor : Editors) {
        if (!editor || !editor->isVisible()) continue;
        DataUpdate(editor);
        // Hiding the editor sends it a focus-out. Updating makes that focus-out's DataUpdate
        // return, so the text is written only once.
        Updating = true;
        editor->hide();
        Updating = false;
    }
}

QString TTransferSettings::editorText(QWidget *editor) const
{
    if (auto *edit = qobject_cast<QLineEdit *>(editor)) return edit->text();
    if (auto *box = qobject_cast<QComboBox *>(editor)) return box->currentText();
    return QString();
}

void TTransferSettings::setEditorText(QWidget *editor, const QString &text)
{
    if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
        edit->setText(text);
        return;
    }
    auto *box = qobject_cast<QComboBox *>(editor);
    if (!box) return;
    if (box == PortComboBox) {
        // The ports present now; a port that is not plugged in is kept as it stands.
        box->clear();
        QStringList ports = Platform::serialPortNames();
        // A port typed in earlier but absent now is added to the list, so the cell's text survives
        // opening the editor.
        if (!text.isEmpty() && !ports.contains(text)) ports << text;
        box->addItems(ports);
    }
    // findText gives -1 for text not in the list, leaving no item selected; setEditText then still
    // shows the cell's text in the editable boxes.
    box->setCurrentIndex(box->findText(text));
    if (box->isEditable()) box->setEditText(text);
}

void TTransferSettings::StringGrid1SelectCell(int row, int column)
{
    FalseVisble();
    // Any open editor is committed first, even when no new one opens. Nothing opens while rows are
    // rebuilt or before the dialog is shown.
    if (Loading || !isVisible() || row < 0 || column < 0 || column >= ColumnCount) return;
    QWidget *editor = Editors[static_cast<size_t>(column)];
    if (!editor) return;
    const QModelIndex index = StringGrid1->model()->index(row, column);
    // Scrolled first, so that visualRect gives the cell's place as it will be seen.
    StringGrid1->scrollTo(index);
    // A persistent index follows rows moved by insertRow and removeRow, and becomes invalid when
    // its row is removed.
    EditCell = index;
    setEditorText(editor, cellText(row, column));
    editor->setGeometry(StringGrid1->visualRect(index));
    editor->show();
    editor->raise();
    editor->setFocus(Qt::OtherFocusReason);
}

void TTransferSettings::DataUpdate(QWidget *editor)
{
    // The cell the editor was opened on; nothing when that row is gone.
    if (Updating || !editor->isVisible() || !EditCell.isValid()) return;
    // Moving the focus to the grid sends the editor a focus-out that would call back in here;
    // Updating makes that call return.
    Updating = true;
    const int column = editor->property("tag").toInt();
    setCellText(EditCell.row(), column, editorText(editor));
    StringGrid1->setFocus(Qt::OtherFocusReason);
    Updating = false;
    // A longer port name may widen its column; fitPortColumn never narrows it.
    if (column == ColumnPort) fitPortColumn();
}

void TTransferSettings::StringGrid1DblClick(int row, int column)
{
    if (column != ColumnFolder) return;
    // Language entry 12 is also the heading of the folder column (5 + 7). An empty choice leaves
    // the cell as it was.
    const QString folder = ChooseFolder(LanguageText(Language, 12, builtInHeadings().at(ColumnFolder)),
                                        cellText(row, column), 0, this);
    if (!folder.isEmpty()) setCellText(row, column, folder);
}

void TTransferSettings::HeaderControl1SectionResize(int section, int oldSize, int newSize)
{
    Q_UNUSED(oldSize);
    // Commits and hides an open editor, whose geometry would no longer match its resized column.
    FalseVisble();
    StringGrid1->setColumnWidth(section, qMax(0, newSize));
}

void TTransferSettings::ButtonClick(int tag)
{
    FalseVisble();
    // Rows added, removed or selected here open no editor.
    Loading = true;
    // Loading is reset when ButtonClick returns by any path, including after accept() and
    // reject().
    struct Done
    {
        bool &flag;
        ~Done() { flag = false; }
    } done{Loading};
    switch (tag) {
    case TagOK:
        accept();
        return;
    case TagAdd: {
        const QStringList record = SplitPortSetting(defaultRecord());
        const QStringList first = rowFields(0);
        // A first row with every field empty is the blank placeholder row; it is filled instead of
        // adding a row after it.
        if (std::all_of(first.begin(), first.end(), [](const QString &f) { return f.isEmpty(); })) {
            setRow(0, record);
        } else {
            const int row = StringGrid1->rowCount();
            StringGrid1->insertRow(row);
            setRow(row, record);
            StringGrid1->scrollToItem(StringGrid1->item(row, ColumnName));
        }
        break;
    }
    case TagDelete: {
        const QMessageBox::StandardButton answer =
            QMessageBox::warning(this, LanguageText(Language, 16, QStringLiteral("message")),
                                 LanguageText(Language, 15, QStringLiteral("確定要刪除這個傳輸設定嗎?")),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        // No is the default answer; anything but Yes deletes nothing.
        if (answer != QMessageBox::Yes) break;
        // The last row is blanked, not removed, so the grid keeps at least one row.
        if (StringGrid1->rowCount() == 1) {
            setRow(0, QStringList());
        } else {
            const int row = StringGrid1->currentRow();
            if (row >= 0) StringGrid1->removeRow(row);
        }
        // Loading is still set here, so moving to the first cell opens no editor.
        StringGrid1->setCurrentCell(0, 0);
        break;
    }
    case TagLeave:
        // Discards this session's edits by reloading the store's list before rejecting.
        if (Option) setPortList(Option->getOptionList(TOption::Transfer));
        reject();
        return;
    default:
        break;
    }
    FalseVisble();
}
