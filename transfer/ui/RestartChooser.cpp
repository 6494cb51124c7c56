/*
 * Lets the operator choose where a restart of a program file begins. The typed target goes to a
 * RestartPlanJob that works in the background; a 40 ms timer polls its progress and, once it ends,
 * takes its plan into the dialog. showPlan fills the context list, the shortcut buttons, the
 * editable header table and the warning list, and headerItemChanged refuses header edits that
 * RestartHeaderFault flags. Send, confirmed a second time when the plan has warnings, packs the
 * offset, the lead built from the edited header, and the log into Chosen, then accepts the dialog.
 */
#include "RestartChooser.h"

#include "LanguageText.h"
#include "NcFraming.h"
#include "RestartSend.h"
#include "TransferProgress.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Built-in texts, indexed by position: text() passes builtInTexts().value(line) as the fallback
// for TextsBase plus line. The order must match the line constants used throughout, so a text
// inserted in the middle shifts every later one.
const QStringList &builtInTexts()
{
    static const QStringList t{
        QStringLiteral("從程式段重新開始…"),
        QStringLiteral("程式段、行號或文字:"),
        QStringLiteral("尋找"),
        QStringLiteral("停止"),
        QStringLiteral("正在 %1 中尋找 %2…"),
        QStringLiteral("程式中沒有程式段 %1。"),
        QStringLiteral("程式在第 %1 行之前就結束了。"),
        QStringLiteral("程式中沒有任何一行含有「%1」。"),
        QStringLiteral("無法讀取 %1:%2"),
        QStringLiteral("請輸入程式段(N1200)、行號(1200)或要尋找的文字。"),
        QStringLiteral("上一次換刀(第 %1 行)"),
        QStringLiteral("上一個安全點(第 %1 行)"),
        QStringLiteral("重新開始的程式頭(在「%」之後、程式段之前送出):"),
        QStringLiteral("程式頭"),
        QStringLiteral("來源"),
        QStringLiteral("第 %1 行 — %2"),
        QStringLiteral("自行加入"),
        QStringLiteral("%1(已修改)"),
        QStringLiteral("不送程式頭(只送「%」與從程式段起的程式)"),
        QStringLiteral("加入一行"),
        QStringLiteral("刪除此行"),
        QStringLiteral("程式頭的一行不可含有%1:它會在機器上%2。這一行沒有改變。"),
        QStringLiteral("「%」"),
        QStringLiteral("控制字元(%1)"),
        QStringLiteral("結束程式"),
        QStringLiteral("擾亂程式"),
        QStringLiteral("警告:在這裡重新開始有危險"),
        QStringLiteral("自第 %1 行起固定循環仍有效(之後沒有 G80):之後的程式段只是位置,每一段都會再鑽一次,而深度、R 點與進給都不在程式頭裡。"),
        QStringLiteral("自第 %1 行起刀徑補正(G41/G42)仍有效,之後沒有 G40:控制器需要切入動作才能建立補正,從輪廓中間開始可能切傷工件。"),
        QStringLiteral("此程式段在子程式中(自第 %1 行起):主程式呼叫它時的狀態與返回的位置在此無法得知。"),
        QStringLiteral("此程式段在巨集迴圈中(第 %1 行的 WHILE):迴圈的計數變數不在程式頭裡,迴圈次數會不對。"),
        QStringLiteral("第一個移動的程式段沒有指出如何移動,或以增量移動(見第 %1 行):程式頭不恢復移動模式(G00/G01/G02/G03)。"),
        QStringLiteral("從此程式段傳送"),
        QStringLiteral("取消"),
        QStringLiteral("這次重新開始有 %1 個警告(見清單)。仍要從 %2 傳送嗎?"),
        QStringLiteral("從 %1 重新開始"),
        QStringLiteral("%1(第 %2 行)"),
        QStringLiteral("第 %1 行"),
        QStringLiteral("%1 在選擇重新開始的程式段之後已被修改、取代或刪除,沒有送出任何字元。請重新選擇程式段。"),
        QStringLiteral("程式段:%1"),
        QStringLiteral("第 %1 行是程式的「%」,不是程式段:請選擇一個程式段。"),
        QStringLiteral("前後幾行(選定的一行有標記):"),
        QStringLiteral("程式頭:無"),
        QStringLiteral("程式頭(%1 行):"),
        QStringLiteral("程式開頭"),
        QStringLiteral("單位"),
        QStringLiteral("平面"),
        QStringLiteral("絕對/增量"),
        QStringLiteral("進給模式"),
        QStringLiteral("工件座標"),
        QStringLiteral("刀具"),
        QStringLiteral("換刀"),
        QStringLiteral("下一把刀"),
        QStringLiteral("刀長補正"),
        QStringLiteral("刀徑補正號"),
        QStringLiteral("主軸轉速上限"),
        QStringLiteral("主軸轉速模式"),
        QStringLiteral("主軸轉速"),
        QStringLiteral("主軸轉向"),
        QStringLiteral("切削液"),
        QStringLiteral("進給"),
        QStringLiteral("第 %1 行在程式開頭的「%」(第 %2 行)之前:從這裡傳送,機器收到「%」就結束程式。請選擇程式中的一個程式段。"),
    };
    return t;
}

// Header table columns: the editable line text, and the read-only note of where that line came
// from.
constexpr int LineColumn = 0;
constexpr int SourceColumn = 1;
// An item's role that keeps its line as the planner gave it (-1: added by hand) ...
constexpr int SourceRole = Qt::UserRole;
// ... and its text before the last edit, to put back an edit that is refused.
constexpr int TextRole = Qt::UserRole + 1;

} // namespace

// value() gives an empty fallback for a line past the end of the built-in list.
QString TRestartChooser::text(const QStringList &language, int line)
{
    return LanguageText(language, TextsBase + line, builtInTexts().value(line));
}

// Keys of each header line's what field, in the same order as the built-in texts from WhatFirst
// on; whatText maps a key to its text by this position.
const QStringList &TRestartChooser::whatKeys()
{
    static const QStringList keys{
        QStringLiteral("program start"),   QStringLiteral("units"),
        QStringLiteral("plane"),           QStringLiteral("distance mode"),
        QStringLiteral("feed mode"),       QStringLiteral("work offset"),
        QStringLiteral("tool"),            QStringLiteral("tool change"),
        QStringLiteral("next tool"),       QStringLiteral("tool length offset"),
        QStringLiteral("cutter radius register"), QStringLiteral("spindle speed limit"),
        QStringLiteral("spindle speed mode"), QStringLiteral("spindle speed"),
        QStringLiteral("spindle direction"), QStringLiteral("coolant"),
        QStringLiteral("feed")};
    return keys;
}

TRestartChooser::TRestartChooser(const QString &path, const QStringList &language, QWidget *parent)
    : QDialog(parent), Path(path), Language(language)
{
    setObjectName(QStringLiteral("RestartChooser"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(760, 700);
    // Enter looks for the text typed; no button takes it.
    const auto button = [this](const QString &name) {
        auto *b = new QPushButton(this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        return b;
    };

    TargetLabel_ = new QLabel(this);
    TargetEdit = new QLineEdit(this);
    TargetEdit->setObjectName(QStringLiteral("TargetEdit"));
    TargetLabel_->setBuddy(TargetEdit);
    FindButton_ = button(QStringLiteral("FindButton"));
    PlanProgress = new QProgressBar(this);
    PlanProgress->setObjectName(QStringLiteral("PlanProgress"));
    // A range of 0 to 1000 gives tenths of a percent; followPlan scales the bytes read onto it.
    PlanProgress->setRange(0, 1000);
    PlanProgress->setVisible(false);
    StopButton_ = button(QStringLiteral("StopButton"));
    StopButton_->setVisible(false);
    PlanMessage = new QLabel(this);
    PlanMessage->setObjectName(QStringLiteral("PlanMessage"));
    PlanMessage->setWordWrap(true);
    PlanMessage->setStyleSheet(QStringLiteral("color: #a00000;"));
    WhereLabel = new QLabel(this);
    WhereLabel->setObjectName(QStringLiteral("WhereLabel"));
    QFont bold = WhereLabel->font();
    bold.setBold(true);
    WhereLabel->setFont(bold);
    ContextLabel_ = new QLabel(this);
    ContextList = new QListWidget(this);
    ContextList->setObjectName(QStringLiteral("ContextList"));
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    ContextList->setFont(fixed);
    ContextList->setSelectionMode(QAbstractItemView::NoSelection);
    ToolChangeButton = button(QStringLiteral("ToolChangeButton"));
    SafePointButton = button(QStringLiteral("SafePointButton"));
    HeaderLabel_ = new QLabel(this);
    NoHeaderBox = new QCheckBox(this);
    NoHeaderBox->setObjectName(QStringLiteral("NoHeaderBox"));
    HeaderTable = new QTableWidget(0, 2, this);
    HeaderTable->setObjectName(QStringLiteral("HeaderTable"));
    HeaderTable->setFont(fixed);
    HeaderTable->horizontalHeader()->setFont(font());
    HeaderTable->verticalHeader()->setVisible(false);
    HeaderTable->verticalHeader()->setDefaultSectionSize(QFontMetrics(fixed).height() + 8);
    HeaderTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    HeaderTable->setSelectionMode(QAbstractItemView::SingleSelection);
    HeaderTable->horizontalHeader()->setSectionResizeMode(LineColumn, QHeaderView::Interactive);
    HeaderTable->horizontalHeader()->setStretchLastSection(true);
    HeaderTable->setColumnWidth(LineColumn, 260);
    AddLineButton = button(QStringLiteral("AddLineButton"));
    DeleteLineButton = button(QStringLiteral("DeleteLineButton"));
    WarningsLabel_ = new QLabel(this);
    WarningsLabel_->setObjectName(QStringLiteral("WarningsLabel"));
    WarningsLabel_->setStyleSheet(QStringLiteral("color: #a00000; font-weight: bold;"));
    WarningList = new QListWidget(this);
    WarningList->setObjectName(QStringLiteral("WarningList"));
    WarningList->setWordWrap(true);
    WarningList->setSpacing(3);
    WarningList->setStyleSheet(QStringLiteral("color: #a00000;"));
    SendButton_ = button(QStringLiteral("SendButton"));
    CancelButton_ = button(QStringLiteral("CancelButton"));
    PlanTimer = new QTimer(this);
    PlanTimer->setInterval(40); // the progress 25 times a second

    auto *findRow = new QHBoxLayout;
    findRow->addWidget(TargetLabel_);
    findRow->addWidget(TargetEdit, 1);
    findRow->addWidget(FindButton_);
    auto *progress = new QHBoxLayout;
    progress->addWidget(PlanProgress, 1);
    progress->addWidget(StopButton_);
    auto *choices = new QHBoxLayout;
    choices->addWidget(ToolChangeButton);
    choices->addWidget(SafePointButton);
    choices->addStretch(1);
    auto *headerTop = new QHBoxLayout;
    headerTop->addWidget(HeaderLabel_, 1);
    headerTop->addWidget(NoHeaderBox);
    auto *headerButtons = new QHBoxLayout;
    headerButtons->addWidget(AddLineButton);
    headerButtons->addWidget(DeleteLineButton);
    headerButtons->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(SendButton_);
    buttons->addWidget(CancelButton_);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(findRow);
    layout->addLayout(progress);
    layout->addWidget(PlanMessage);
    layout->addWidget(WhereLabel);
    layout->addWidget(ContextLabel_);
    layout->addWidget(ContextList, 1);
    layout->addLayout(choices);
    layout->addLayout(headerTop);
    layout->addWidget(HeaderTable, 2);
    layout->addLayout(headerButtons);
    layout->addWidget(WarningsLabel_);
    layout->addWidget(WarningList, 1);
    layout->addLayout(buttons);

    // showPlan runs once with the Plan as it stands before any search, setting which controls are
    // visible and enabled; the connections are made only afterwards.
    setLanguage();
    showPlan();

    connect(TargetEdit, &QLineEdit::returnPressed, this, [this] { startPlan(TargetEdit->text()); });
    connect(FindButton_, &QPushButton::clicked, this, [this] { startPlan(TargetEdit->text()); });
    connect(StopButton_, &QPushButton::clicked, this, &TRestartChooser::stopPlan);
    connect(PlanTimer, &QTimer::timeout, this, &TRestartChooser::followPlan);
    // Each shortcut starts a fresh search for the line number of the previous tool change or safe
    // point, and also puts that number in the search field.
    connect(ToolChangeButton, &QPushButton::clicked, this,
            [this] { find(QString::number(Plan.previousToolChangeLine)); });
    connect(SafePointButton, &QPushButton::clicked, this,
            [this] { find(QString::number(Plan.previousSafeLine)); });
    connect(NoHeaderBox, &QCheckBox::toggled, this, &TRestartChooser::updateSendable);
    connect(HeaderTable, &QTableWidget::itemChanged, this, &TRestartChooser::headerItemChanged);
    connect(HeaderTable, &QTableWidget::itemSelectionChanged, this, &TRestartChooser::updateSendable);
    connect(AddLineButton, &QPushButton::clicked, this, &TRestartChooser::addHeaderLine);
    connect(DeleteLineButton, &QPushButton::clicked, this, &TRestartChooser::deleteHeaderLine);
    connect(SendButton_, &QPushButton::clicked, this, &TRestartChooser::sendClick);
    connect(CancelButton_, &QPushButton::clicked, this, &TRestartChooser::reject);
}

TRestartChooser::~TRestartChooser()
{
    // A plan under way goes on alone until it sees the stop; nothing waits for it.
    if (Job) Job->requestStop();
}

void TRestartChooser::setLanguage()
{
    // The trailing ellipsis (U+2026) of the title text is removed for the window caption.
    setWindowTitle(QFileInfo(Path).fileName() + QStringLiteral(" - ") + text(Title).remove(QChar(0x2026)));
    TargetLabel_->setText(text(TargetLabel));
    FindButton_->setText(text(FindButton));
    StopButton_->setText(text(StopButton));
    ContextLabel_->setText(text(ContextLabel));
    HeaderLabel_->setText(text(HeaderLabel));
    NoHeaderBox->setText(text(NoHeader));
    HeaderTable->setHorizontalHeaderLabels({text(HeaderColumn), text(FromColumn)});
    AddLineButton->setText(text(AddLine));
    DeleteLineButton->setText(text(DeleteLine));
    WarningsLabel_->setText(text(WarningsLabel));
    SendButton_->setText(text(SendButton));
    CancelButton_->setText(text(CancelButton));
}

void TRestartChooser::find(const QString &typed)
{
    TargetEdit->setText(typed);
    startPlan(typed);
}

void TRestartChooser::startPlan(const QString &typed)
{
    // Surrounding spaces are dropped. An empty entry only shows a prompt and leaves any running
    // search alone.
    const QString value = typed.trimmed();
    if (value.isEmpty()) {
        showMessage(text(TypeSomething));
        return;
    }
    if (Job) Job->requestStop(); // a new search replaces one under way
    Typed = value;
    // Typed keeps the trimmed entry so followPlan can parse it again to word a not-found message.
    // The old job is only asked to stop and released, never waited for.
    Job = RestartPlanJob::start(Path, RestartTarget::parse(value), PlanPause);
    PlanProgress->setValue(0);
    PlanProgress->setVisible(true);
    StopButton_->setVisible(true);
    showMessage(text(Looking).arg(QDir::toNativeSeparators(Path), value));
    PlanTimer->start();
    // Send is disabled while Job is set.
    updateSendable();
}

// Drops the job without reading its result, so the last plan shown stays, and it stays sendable.
void TRestartChooser::stopPlan()
{
    if (!Job) return;
    Job->requestStop();
    Job.reset();
    PlanTimer->stop();
    PlanProgress->setVisible(false);
    StopButton_->setVisible(false);
    showMessage(QString());
    updateSendable();
}

// The plan's progress while it runs; its outcome once it has ended. A block
// not found, or a stop, leaves the last plan shown as it was.
void TRestartChooser::followPlan()
{
    if (!Job) return;
    const qint64 total = Job->bytesTotal();
    // For example, 3,000 of 12,000 bytes gives 3000 * 1000 / 12000 = 250, a quarter of the bar.
    // The product is 64-bit, and a total of 0 leaves the bar as it was.
    if (total > 0) PlanProgress->setValue(static_cast<int>(Job->bytesRead() * 1000 / total));
    if (!Job->finished()) return;
    const RestartPlanJob::Result result = Job->result();
    Job.reset();
    PlanTimer->stop();
    PlanProgress->setVisible(false);
    StopButton_->setVisible(false);
    const RestartTarget target = RestartTarget::parse(Typed);
    switch (result.plan.status) {
    case RestartPlan::Status::Ok:
        // A match on a "%" line, or on a line before the opening "%", is refused with a message,
        // and the previous plan, stamp, block and line end stay in force.
        if (RestartBlockIsPercent(result.block)) {
            showMessage(text(PercentBlock).arg(TransferProgress::groupedNumber(result.plan.line)));
            break;
        }
        if (result.plan.openingPercentLine) {
            showMessage(text(BeforeStart).arg(TransferProgress::groupedNumber(result.plan.line),
                                              TransferProgress::groupedNumber(result.plan.openingPercentLine)));
            break;
        }
        // Only here are the plan, stamp, block and line end taken, all from the same result, so a
        // send uses what the shown plan was built from. The no-header box is cleared for each new
        // plan.
        Plan = result.plan;
        Stamp = result.stamp;
        Block = result.block;
        LineEnd = result.lineEnd;
        NoHeaderBox->setChecked(false);
        showMessage(QString());
        showPlan();
        break;
    // The message follows how the typed text parses: a block is shown upper-cased, a line number
    // grouped, and anything else as typed.
    case RestartPlan::Status::NotFound:
        if (target.kind == RestartTarget::Kind::Block)
            showMessage(text(NoBlock).arg(target.value.toUpper()));
        else if (target.kind == RestartTarget::Kind::Line)
            showMessage(text(EndsBefore).arg(TransferProgress::groupedNumber(target.value.toLongLong())));
        else
            showMessage(text(NoText).arg(target.value));
        break;
    case RestartPlan::Status::NotReadable:
        showMessage(text(CannotRead).arg(QDir::toNativeSeparators(Path), result.plan.error));
        break;
    case RestartPlan::Status::Cancelled:
        showMessage(QString());
        break;
    }
    updateSendable();
}

void TRestartChooser::showMessage(const QString &message)
{
    PlanMessage->setText(message);
    PlanMessage->setVisible(!message.isEmpty());
}

// A label that is empty or begins with "line " gets the line-only wording; any other label is
// shown together with its line number.
QString TRestartChooser::where() const
{
    const QString line = TransferProgress::groupedNumber(Plan.line);
    if (Plan.label.isEmpty() || Plan.label.startsWith(QLatin1String("line "))) return text(WhereLine).arg(line);
    return text(WhereBlock).arg(Plan.label, line);
}

QString TRestartChooser::whatText(const QString &key) const
{
    const qsizetype i = whatKeys().indexOf(key);
    // A key the list does not hold is shown as the key itself.
    return i < 0 ? key : text(WhatFirst + static_cast<int>(i));
}

QString TRestartChooser::fromText(const RestartHeaderLine &line) const
{
    // A line with no source line (0 or below), such as the lines acceptChoice builds, shows only
    // its kind.
    if (line.fromLine <= 0) return whatText(line.what);
    return text(FromLine).arg(TransferProgress::groupedNumber(line.fromLine), whatText(line.what));
}

QString TRestartChooser::warningText(const RestartWarning &warning) const
{
    // Indexed by the warning's kind, so the order of RestartWarning's kinds must match this table.
    // Each text is given the line the condition has held since.
    static constexpr int Lines[] = {CannedCycle, CutterCompensation, Subprogram, MacroLoop, NoMotionContext};
    return text(Lines[static_cast<int>(warning.kind)]).arg(TransferProgress::groupedNumber(warning.sinceLine));
}

void TRestartChooser::showPlan()
{
    const bool found = Plan.status == RestartPlan::Status::Ok;
    WhereLabel->setText(found ? text(RestartAt).arg(where()) : QString());
    WhereLabel->setVisible(found);

    ContextList->clear();
    // Width taken from the grouped form of the first line plus the context size, one past the last
    // line shown, so every number fits and the numbers align on the right.
    const int width = static_cast<int>(
        TransferProgress::groupedNumber(Plan.contextFirstLine + Plan.context.size()).size());
    for (qsizetype i = 0; i < Plan.context.size(); ++i) {
        const qint64 line = Plan.contextFirstLine + i;
        // The planned line gets a ">" marker and bold highlight colours, and is scrolled to the
        // middle of the list.
        const bool chosen = line == Plan.line;
        auto *item = new QListWidgetItem(
            QStringLiteral("%1 %2  %3")
                .arg(chosen ? QLatin1Char('>') : QLatin1Char(' '))
                .arg(TransferProgress::groupedNumber(line), width)
                .arg(Plan.context.at(i)),
            ContextList);
        if (chosen) {
            QFont bold = ContextList->font();
            bold.setBold(true);
            item->setFont(bold);
            item->setBackground(palette().highlight());
            item->setForeground(palette().highlightedText());
            ContextList->scrollToItem(item, QAbstractItemView::PositionAtCenter);
        }
    }

    ToolChangeButton->setText(text(PreviousToolChange).arg(TransferProgress::groupedNumber(Plan.previousToolChangeLine)));
    // Each shortcut shows only for a found plan whose line for it is above zero.
    ToolChangeButton->setVisible(found && Plan.previousToolChangeLine > 0);
    SafePointButton->setText(text(PreviousSafePoint).arg(TransferProgress::groupedNumber(Plan.previousSafeLine)));
    SafePointButton->setVisible(found && Plan.previousSafeLine > 0);

    // Filling keeps headerItemChanged from treating these inserts as edits.
    Filling = true;
    HeaderTable->setRowCount(0);
    for (const RestartHeaderLine &h : Plan.header) {
        const int row = HeaderTable->rowCount();
        HeaderTable->insertRow(row);
        auto *item = new QTableWidgetItem(h.text);
        // SourceRole holds the row's index in Plan.header, which headerItemChanged uses to fetch
        // the planner's line; TextRole holds the last accepted text, used to restore a refused
        // edit.
        item->setData(SourceRole, static_cast<int>(row));
        item->setData(TextRole, h.text);
        HeaderTable->setItem(row, LineColumn, item);
        auto *from = new QTableWidgetItem(fromText(h));
        from->setFlags(from->flags() & ~Qt::ItemIsEditable);
        HeaderTable->setItem(row, SourceColumn, from);
    }
    Filling = false;

    WarningList->clear();
    for (const RestartWarning &w : Plan.warnings)
        WarningList->addItem(warningText(w));
    WarningsLabel_->setVisible(!Plan.warnings.empty());
    WarningList->setVisible(!Plan.warnings.empty());
    updateSendable();
}

// An edit that would put a "%" or a control character on the line is put
// back, and the operator is told why; an accepted edit marks its source.
void TRestartChooser::headerItemChanged(QTableWidgetItem *item)
{
    if (Filling || item->column() != LineColumn) return;
    const QString now = item->text();
    // The text is checked in its local 8-bit form, the bytes that will go out. On a fault the last
    // accepted text is put back with Filling set, so the restore is not checked again.
    if (const char fault = RestartHeaderFault(now.toLocal8Bit())) {
        Filling = true;
        item->setText(item->data(TextRole).toString());
        Filling = false;
        // A control character is named by its code; a tab, for example, shows as 9.
        const QString what = fault == '%' ? text(APercent) : text(AControl).arg(static_cast<int>(fault));
        auto *box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                    text(LineRefused).arg(what, text(fault == '%' ? EndProgram : UpsetProgram)),
                                    QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("HeaderLineRefused"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Window-modal and opened rather than run with exec(), so the handler returns at once and
        // the box deletes itself when closed.
        box->setWindowModality(Qt::WindowModal);
        box->open();
        return;
    }
    Filling = true;
    // An accepted edit becomes the text to fall back to. The source note shows the edited mark
    // only while the text differs from the planner's, so typing the original back clears the mark.
    // Hand-added rows have source -1 and keep their note.
    item->setData(TextRole, now);
    const int source = item->data(SourceRole).toInt();
    if (QTableWidgetItem *from = HeaderTable->item(item->row(), SourceColumn);
        from && source >= 0 && source < static_cast<int>(Plan.header.size())) {
        const RestartHeaderLine &h = Plan.header.at(static_cast<size_t>(source));
        from->setText(now == h.text ? fromText(h) : text(Edited).arg(fromText(h)));
    }
    Filling = false;
}

void TRestartChooser::addHeaderLine()
{
    // A new row goes below the current one, or at the end when no row is current, and opens for
    // editing at once. A row left blank is skipped by headerLines.
    const int row = HeaderTable->currentRow() < 0 ? HeaderTable->rowCount() : HeaderTable->currentRow() + 1;
    Filling = true;
    HeaderTable->insertRow(row);
    auto *item = new QTableWidgetItem(QString());
    item->setData(SourceRole, -1);
    item->setData(TextRole, QString());
    HeaderTable->setItem(row, LineColumn, item);
    auto *from = new QTableWidgetItem(text(Added));
    from->setFlags(from->flags() & ~Qt::ItemIsEditable);
    HeaderTable->setItem(row, SourceColumn, from);
    Filling = false;
    HeaderTable->setCurrentCell(row, LineColumn);
    HeaderTable->editItem(item);
}

void TRestartChooser::deleteHeaderLine()
{
    const int row = HeaderTable->currentRow();
    // With no current row nothing is removed; the enabled state of the delete button is then
    // updated.
    if (row >= 0) HeaderTable->removeRow(row);
    updateSendable();
}

QStringList TRestartChooser::headerLines() const
{
    QStringList lines;
    // With the no-header box checked, no lines go, whatever the table holds. Blank or all-space
    // rows are left out, and kept lines are not trimmed.
    if (NoHeaderBox->isChecked()) return lines;
    for (int row = 0; row < HeaderTable->rowCount(); ++row)
        if (const QTableWidgetItem *item = HeaderTable->item(row, LineColumn);
            item && !item->text().trimmed().isEmpty())
            lines << item->text();
    return lines;
}

void TRestartChooser::updateSendable()
{
    const bool found = Plan.status == RestartPlan::Status::Ok;
    // The table and its buttons take edits only for a found plan with a header wanted. Send needs
    // a found plan and no search running.
    const bool header = found && !NoHeaderBox->isChecked();
    HeaderTable->setEnabled(header);
    AddLineButton->setEnabled(header);
    DeleteLineButton->setEnabled(header && HeaderTable->currentRow() >= 0);
    NoHeaderBox->setEnabled(found);
    SendButton_->setEnabled(found && !Job);
}

// Send: with warnings, a second, explicit confirmation (No is the default).
void TRestartChooser::sendClick()
{
    // Checks the Send conditions again, so nothing goes without a found plan or while a search
    // runs.
    if (Plan.status != RestartPlan::Status::Ok || Job) return;
    if (Plan.warnings.empty()) {
        acceptChoice();
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                text(SecondConfirmation).arg(Plan.warnings.size()).arg(where()),
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("RestartWarningQuestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // No is both the default and the escape button, so Enter or Esc cancels; only Yes leads to
    // acceptChoice.
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    box->button(QMessageBox::Yes)->setText(text(SendButton));
    box->button(QMessageBox::No)->setText(text(CancelButton));
    connect(box, &QMessageBox::buttonClicked, this, [this, box](QAbstractButton *button) {
        if (button == box->button(QMessageBox::Yes)) acceptChoice();
    });
    box->open();
}

void TRestartChooser::acceptChoice()
{
    RestartPlan sent = Plan;
    sent.header.clear();
    const QStringList lines = headerLines();
    for (const QString &line : lines)
        sent.header.push_back({line, 0, QString()});
    Chosen = Choice();
    Chosen.offset = Plan.offset;
    Chosen.lead = RestartLead(RestartPlanner::headerBytes(sent, LineEnd), LineEnd);
    Chosen.where = where();
    Chosen.recorded = RestartWhere(Plan);
    Chosen.block = Block;
    Chosen.stamp = Stamp;
    Chosen.log << text(RestartAt).arg(Chosen.where);
    Chosen.log << (lines.isEmpty() ? text(HeaderNone) : text(HeaderCount).arg(lines.size()));
    // Lists each non-blank header row with its source note, in table order, only when some header
    // goes.
    for (int row = 0; !lines.isEmpty() && row < HeaderTable->rowCount(); ++row) {
        const QTableWidgetItem *item = HeaderTable->item(row, LineColumn);
        if (!item || item->text().trimmed().isEmpty()) continue;
        Chosen.log << QStringLiteral("  %1  (%2)").arg(item->text(), HeaderTable->item(row, SourceColumn)->text());
    }
    // Block is held as local 8-bit bytes and turned back into text for the log.
    Chosen.log << text(BlockText).arg(QString::fromLocal8Bit(Block));
    for (const RestartWarning &w : Plan.warnings)
        Chosen.log << warningText(w);
    accept();
}

// Cancel, Esc or closing the window first asks a running search to stop and drops it; the dialog
// then closes and, with delete on close, is deleted.
void TRestartChooser::reject()
{
    if (Job) Job->requestStop();
    Job.reset();
    PlanTimer->stop();
    QDialog::reject();
}
