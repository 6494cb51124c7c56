/*
 * A window for browsing and querying the transfer history. Each filter change restarts a short
 * timer, whose timeout starts a search on HistoryQuery with currentFilter. The answers come back
 * as signals: they fill HistoryModel page by page, set the count, refill the machine list or show
 * a message under the table. The model asks for the next page when the view scrolls to its end.
 * Filling keeps changes made by code from starting searches, and Total is -1 while the count is
 * unknown. With a HistoryWriter, its backlog shows in a banner and catching up reruns the search.
 */
#include "HistoryWindow.h"

#include "FileDialogs.h"
#include "HistoryQuery.h"
#include "HistoryWriter.h"
#include "LanguageText.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The built-in texts: Traditional Chinese, as the language table's first column.
const char16_t *const BuiltIn[HistoryWindow::TextCount] = {
    u"傳輸紀錄",                                                            // 0 title, menu item
    u"這個程式的傳輸紀錄",                                                   // 1 file list popup
    u"機台收到這個版本了嗎?",                                               // 2 popup, button
    u"開始", u"耗時", u"工作站", u"機台", u"連接埠", u"方向", u"程式", u"位元組", u"結果", u"續傳單節",
    u"SHA-256",                                                             // 3 .. 13 columns
    u"傳送", u"接收",                                                        // 14, 15 directions
    u"完成", u"部分", u"拒絕", u"失敗", u"取消",                             // 16 .. 20 results
    u"機台:", u"程式:", u"從", u"到", u"結果:", u"(全部)",                  // 21 .. 26 filters
    u"清除篩選", u"匯出 CSV…",                                               // 27, 28
    u"%1 筆紀錄", u"搜尋中…",                                                // 29, 30
    u"傳輸紀錄落後:%1 筆傳輸還在等待寫入資料庫,尚未顯示在這裡。",            // 31
    u"無法讀取傳輸紀錄:%1",                                                  // 32
    u"匯出傳輸紀錄", u"CSV 檔案 (*.csv)",                                    // 33, 34
    u"已匯出 %1 筆紀錄到 %2", u"無法匯出到 %1:%2",                          // 35, 36
    u"是。%2 收到的是這個版本:%1 在 %3 完整傳送過去,內容與現在的檔案完全相同。", // 37
    u"否。最後一次在 %3 傳給 %2 的 %1 是另一個版本:檔案之後改過了。",        // 38
    u"否。最後一次在 %3 傳給 %2 的 %1 沒有完整傳完(%4)。",                  // 39
    u"否。%1 從未傳送到 %2。",                                               // 40
    u"否。%1 從未傳送到任何機台。",                                          // 41
    u"無法判斷:%1 無法讀取(%2)。",                                          // 42
    u"複製",                                                                // 43
    u"從單節 %1 開始傳送",                                                   // 44
};

// Indexes into BuiltIn and, offset by HistoryWindowTextsBase, into the [Main] lines; a column
// takes FirstColumn plus its number, a result FirstResult plus its place.
enum Text
{
    Title = 0,
    RevisionText = 2,
    FirstColumn = 3,
    SendText = 14,
    ReceiveText = 15,
    FirstResult = 16,
    MachineFilter = 21,
    ProgramFilter = 22,
    FromText = 23,
    UntilText = 24,
    ResultFilter = 25,
    AllText = 26,
    ClearText = 27,
    ExportText = 28,
    CountText = 29,
    SearchingText = 30,
    BehindText = 31,
    ReadFailedText = 32,
    ExportTitle = 33,
    ExportFilter = 34,
    ExportedText = 35,
    ExportFailedText = 36,
    YesText = 37,
    DifferentText = 38,
    NotCompleteText = 39,
    NeverToText = 40,
    NeverText = 41,
    UnreadableText = 42,
    CopyText = 43,
    FromBlockText = 44,
};

// The result filter's choices in menu order; setLanguage names item i + 1 with text FirstResult +
// i, so this order must follow texts 16 to 20.
const TransferResult Results[] = {TransferResult::Complete, TransferResult::Partial, TransferResult::Refused,
                                  TransferResult::Failed, TransferResult::Cancelled};

QString timeText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString durationText(qint64 ms)
{
    // Rounded to the nearest second, never negative: 3,725,600 ms gives 3726 s, shown "1:02:06";
    // 59,500 ms gives "1:00"; hours appear only from 3600 s.
    const qint64 s = std::max<qint64>(0, (ms + 500) / 1000);
    return s >= 3600 ? QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'))
                     : QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

// The records found so far, a page more when the view scrolls to the end.
class HistoryModel : public QAbstractTableModel
{
public:
    HistoryModel(HistoryQuery *query, QObject *parent) : QAbstractTableModel(parent), Query(query) {}

    void setLanguage(const QStringList &lines)
    {
        Lines = lines;
        // Every cell and head is redrawn in the new words; with no records only the heads change.
        if (!Records.isEmpty()) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, HistoryWindow::ColumnCount - 1));
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, HistoryWindow::ColumnCount - 1);
    }
    void addPage(const QList<TransferRecord> &records, bool first)
    {
        // A first page replaces everything, even when empty; later pages are appended as rows, and
        // an empty one changes nothing.
        if (first) {
            beginResetModel();
            Records = records;
            endResetModel();
        } else if (!records.isEmpty()) {
            beginInsertRows(QModelIndex(), int(Records.size()), int(Records.size() + records.size() - 1));
            Records += records;
            endInsertRows();
        }
    }
    const TransferRecord &record(int row) const { return Records.at(row); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(Records.size());
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : HistoryWindow::ColumnCount;
    }
    // The view calls fetchMore at the end of its scroll; the query ignores it while a page is on
    // its way.
    bool canFetchMore(const QModelIndex &parent) const override { return !parent.isValid() && !Query->atEnd(); }
    void fetchMore(const QModelIndex &parent) override
    {
        if (!parent.isValid()) Query->fetchMore();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return HistoryWindow::text(Lines, FirstColumn + section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= Records.size()) return {};
        const TransferRecord &r = Records.at(index.row());
        if (role == Qt::TextAlignmentRole)
            return index.column() == HistoryWindow::BytesColumn || index.column() == HistoryWindow::DurationColumn
                       ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                       : QVariant();
        // The tooltip and UserRole carry the whole text, which the copy action puts on the
        // clipboard; the display may be shortened.
        if (role == Qt::ToolTipRole || role == Qt::UserRole) return fullText(r, index.column());
        if (role == Qt::DisplayRole) return shownText(r, index.column());
        return {};
    }

    QString resultText(const TransferRecord &r) const
    {
        const QString name = HistoryWindow::text(Lines, FirstResult + int(r.result));
        return r.reason.isEmpty() ? name : name + QStringLiteral(": ") + r.reason;
    }

private:
    QString shownText(const TransferRecord &r, int column) const
    {
        switch (column) {
        case HistoryWindow::StartColumn: return timeText(r.startMs);
        case HistoryWindow::DurationColumn: return durationText(r.endMs - r.startMs);
        case HistoryWindow::ProgramColumn: return r.program();
        case HistoryWindow::BytesColumn: return QLocale().toString(r.bytes);
        // Only the first 12 characters of the hash; the whole one is in the tooltip.
        case HistoryWindow::ShaColumn: return r.sha256.left(12);
        default: return fullText(r, column);
        }
    }
    QString fullText(const TransferRecord &r, int column) const
    {
        switch (column) {
        case HistoryWindow::StartColumn:
            return timeText(r.startMs) + QStringLiteral(" – ") + timeText(r.endMs);
        case HistoryWindow::DurationColumn: return durationText(r.endMs - r.startMs);
        case HistoryWindow::WorkstationColumn: return r.workstation;
        case HistoryWindow::MachineColumn: return r.machine();
        case HistoryWindow::PortColumn:
            // A known peer address follows the port in brackets.
            return r.place.peerAddress.isEmpty() ? r.place.port
                                                 : QStringLiteral("%1 (%2)").arg(r.place.port, r.place.peerAddress);
        case HistoryWindow::DirectionColumn:
            return HistoryWindow::text(Lines, r.direction == TransferDirection::Send ? SendText : ReceiveText);
        case HistoryWindow::ProgramColumn: return QDir::toNativeSeparators(r.path);
        case HistoryWindow::BytesColumn: return QLocale().toString(r.bytes);
        case HistoryWindow::ResultColumn: return resultText(r);
        case HistoryWindow::RestartColumn: return r.restartBlock;
        case HistoryWindow::ShaColumn: return r.sha256;
        default: return {};
        }
    }

    HistoryQuery *Query;
    QStringList Lines;
    QList<TransferRecord> Records;
};

QString HistoryWindow::text(const QStringList &mainLines, int which)
{
    // The built-in Traditional Chinese text stands in when the lines lack the entry.
    return LanguageText(mainLines, HistoryWindowTextsBase + which, QString::fromUtf16(BuiltIn[which]));
}

HistoryWindow::HistoryWindow(HistoryConnector connect, HistoryWriter *writer, QWidget *parent)
    : QWidget(parent, Qt::Window), Writer(writer)
{
    setObjectName(QStringLiteral("HistoryWindow"));
    Query = new HistoryQuery(std::move(connect), this);
    // Made before buildControls, which hands it to the table.
    Model = new HistoryModel(Query, this);
    buildControls();

    FilterTimer = new QTimer(this);
    // Each filter change restarts these 300 ms, so a search runs once typing pauses.
    FilterTimer->setSingleShot(true);
    FilterTimer->setInterval(300);
    QObject::connect(FilterTimer, &QTimer::timeout, this, &HistoryWindow::search);

    QObject::connect(Query, &HistoryQuery::busyChanged, this, &HistoryWindow::showBusy);
    QObject::connect(Query, &HistoryQuery::pageFound, this, [this](const QList<TransferRecord> &records, bool first) {
        Model->addPage(records, first);
        if (first) Table->scrollToTop();
    });
    QObject::connect(Query, &HistoryQuery::counted, this, [this](qint64 total) {
        Total = total;
        CountLabel->setText(line(CountText).arg(QLocale().toString(total)));
    });
    QObject::connect(Query, &HistoryQuery::machinesFound, this, [this](const QStringList &machines) {
        // The refill keeps the typed text and, with Filling set, is no filter change; the earlier
        // Filling value comes back so an enclosing fill stays guarded.
        const QString typed = MachineBox->currentText();
        const bool filling = Filling;
        Filling = true;
        MachineBox->clear();
        MachineBox->addItem(QString());
        MachineBox->addItems(machines);
        MachineBox->setCurrentText(typed);
        Filling = filling;
    });
    QObject::connect(Query, &HistoryQuery::failed, this, [this](const QString &error) {
        AnswerLabel->setText(line(ReadFailedText).arg(error));
        AnswerLabel->setVisible(true);
    });
    QObject::connect(Query, &HistoryQuery::revisionChecked, this, &HistoryWindow::showAnswer);
    QObject::connect(Query, &HistoryQuery::exported, this,
                     [this](const QString &path, qint64 records, const QString &error) {
                         AnswerLabel->setText(
                             error.isEmpty()
                                 ? line(ExportedText).arg(QLocale().toString(records), QDir::toNativeSeparators(path))
                                 : line(ExportFailedText).arg(QDir::toNativeSeparators(path), error));
                         AnswerLabel->setVisible(true);
                     });

    // The writer's backlog: told while records wait, its number kept up to date.
    BehindTimer = new QTimer(this);
    BehindTimer->setInterval(1000);
    // Ticks only after showBehind started it; the catch-up handler stops it.
    QObject::connect(BehindTimer, &QTimer::timeout, this, [this] {
        if (Writer && Writer->isBehind()) showBehind(Writer->waiting());
    });
    if (Writer) {
        QObject::connect(Writer, &HistoryWriter::behind, this, &HistoryWindow::showBehind, Qt::QueuedConnection);
        // All waiting records are stored now, so the banner goes and results and machines are read
        // again.
        QObject::connect(Writer, &HistoryWriter::caughtUp, this, [this] {
            BehindTimer->stop();
            BehindLabel->setVisible(false);
            search();
            Query->listMachines();
        }, Qt::QueuedConnection);
        if (Writer->isBehind()) showBehind(Writer->waiting());
    }

    // Built-in texts until the owner passes language lines.
    setLanguage({});
    resize(1320, 600);
    Query->listMachines();
    search();
}

HistoryWindow::~HistoryWindow() = default;

QAbstractItemModel *HistoryWindow::model() const
{
    return Model;
}

TransferRecord HistoryWindow::record(int row) const
{
    // A row outside the model gives an empty record.
    return row >= 0 && row < Model->rowCount() ? Model->record(row) : TransferRecord();
}

void HistoryWindow::buildControls()
{
    auto *layout = new QVBoxLayout(this);
    auto *filters = new QHBoxLayout;
    MachineLabel = new QLabel(this);
    MachineBox = new QComboBox(this);
    MachineBox->setObjectName(QStringLiteral("HistoryMachine"));
    MachineBox->setEditable(true);
    // Typed names are not added to the list; machinesFound refills it.
    MachineBox->setInsertPolicy(QComboBox::NoInsert);
    MachineBox->setMinimumContentsLength(16);
    MachineBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    MachineLabel->setBuddy(MachineBox);
    ProgramLabel = new QLabel(this);
    ProgramEdit = new QLineEdit(this);
    ProgramEdit->setObjectName(QStringLiteral("HistoryProgram"));
    ProgramEdit->setClearButtonEnabled(true);
    ProgramEdit->setMinimumWidth(200);
    ProgramLabel->setBuddy(ProgramEdit);
    auto dateEdit = [this](const char *name) {
        auto *edit = new QDateEdit(QDate::currentDate(), this);
        edit->setObjectName(QLatin1String(name));
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        // Off until its check box is ticked; the start defaults to 30 days ago, the end to today.
        edit->setEnabled(false);
        return edit;
    };
    FromCheck = new QCheckBox(this);
    FromCheck->setObjectName(QStringLiteral("HistoryFromCheck"));
    FromDate = dateEdit("HistoryFrom");
    FromDate->setDate(QDate::currentDate().addDays(-30));
    UntilCheck = new QCheckBox(this);
    UntilCheck->setObjectName(QStringLiteral("HistoryUntilCheck"));
    UntilDate = dateEdit("HistoryUntil");
    ResultLabel = new QLabel(this);
    ResultBox = new QComboBox(this);
    ResultBox->setObjectName(QStringLiteral("HistoryResult"));
    // Item 0 means every result and has no data; the others carry the result's name, which
    // currentFilter turns back into a result.
    ResultBox->addItem(QString());
    for (TransferResult r : Results)
        ResultBox->addItem(QString(), TransferResultName(r));
    ResultLabel->setBuddy(ResultBox);
    ClearButton = new QPushButton(this);
    ClearButton->setObjectName(QStringLiteral("HistoryClear"));
    filters->addWidget(MachineLabel);
    filters->addWidget(MachineBox, 1);
    filters->addWidget(ProgramLabel);
    filters->addWidget(ProgramEdit, 2);
    filters->addWidget(FromCheck);
    filters->addWidget(FromDate);
    filters->addWidget(UntilCheck);
    filters->addWidget(UntilDate);
    filters->addWidget(ResultLabel);
    filters->addWidget(ResultBox);
    filters->addWidget(ClearButton);
    layout->addLayout(filters);

    BehindLabel = new QLabel(this);
    BehindLabel->setObjectName(QStringLiteral("HistoryBehind"));
    BehindLabel->setWordWrap(true);
    BehindLabel->setStyleSheet(QStringLiteral("QLabel { background: #fff3c4; color: #5a4500; padding: 4px; }"));
    BehindLabel->setVisible(false);
    layout->addWidget(BehindLabel);

    Table = new QTableView(this);
    Table->setObjectName(QStringLiteral("HistoryTable"));
    Table->setModel(Model);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSelectionMode(QAbstractItemView::SingleSelection);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setAlternatingRowColors(true);
    Table->setWordWrap(false);
    Table->verticalHeader()->setVisible(false);
    Table->verticalHeader()->setDefaultSectionSize(Table->fontMetrics().height() + 6);
    Table->horizontalHeader()->setStretchLastSection(false);
    Table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The cell's whole text (the full path, the whole SHA-256) to the clipboard.
    auto *copy = new QAction(this);
    copy->setObjectName(QStringLiteral("HistoryCopy"));
    copy->setShortcut(QKeySequence::Copy);
    // Works only while the table has focus, and is also in its context menu; setLanguage names it
    // as the table's first action.
    copy->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(copy, &QAction::triggered, this, [this] {
        const QModelIndex index = Table->currentIndex();
        if (index.isValid()) QApplication::clipboard()->setText(index.data(Qt::UserRole).toString());
    });
    Table->addAction(copy);
    Table->setContextMenuPolicy(Qt::ActionsContextMenu);
    layout->addWidget(Table, 1);

    AnswerLabel = new QLabel(this);
    AnswerLabel->setObjectName(QStringLiteral("HistoryAnswer"));
    AnswerLabel->setWordWrap(true);
    AnswerLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    AnswerLabel->setVisible(false);
    layout->addWidget(AnswerLabel);

    auto *bottom = new QHBoxLayout;
    CountLabel = new QLabel(this);
    CountLabel->setObjectName(QStringLiteral("HistoryCount"));
    Busy = new QProgressBar(this);
    Busy->setObjectName(QStringLiteral("HistoryBusy"));
    // A range of 0 to 0 makes the bar move without a value while questions are pending.
    Busy->setRange(0, 0);
    Busy->setMaximumWidth(160);
    Busy->setTextVisible(false);
    Busy->setVisible(false);
    RevisionButton = new QPushButton(this);
    RevisionButton->setObjectName(QStringLiteral("HistoryRevision"));
    // Enabled only for a whole path, by updateRevisionButton.
    RevisionButton->setEnabled(false);
    ExportButton = new QPushButton(this);
    ExportButton->setObjectName(QStringLiteral("HistoryExport"));
    bottom->addWidget(CountLabel);
    bottom->addWidget(Busy);
    bottom->addStretch(1);
    bottom->addWidget(RevisionButton);
    bottom->addWidget(ExportButton);
    layout->addLayout(bottom);

    QObject::connect(MachineBox, &QComboBox::currentTextChanged, this, &HistoryWindow::filterChanged);
    QObject::connect(ProgramEdit, &QLineEdit::textChanged, this, &HistoryWindow::filterChanged);
    QObject::connect(ResultBox, &QComboBox::currentIndexChanged, this, &HistoryWindow::filterChanged);
    for (QCheckBox *check : {FromCheck, UntilCheck})
        QObject::connect(check, &QCheckBox::toggled, this, [this] {
            FromDate->setEnabled(FromCheck->isChecked());
            UntilDate->setEnabled(UntilCheck->isChecked());
            filterChanged();
        });
    for (QDateEdit *edit : {FromDate, UntilDate})
        QObject::connect(edit, &QDateEdit::dateChanged, this, &HistoryWindow::filterChanged);
    // Clearing is showing no program: every filter returns to its default and a search runs at
    // once.
    QObject::connect(ClearButton, &QPushButton::clicked, this, [this] { showProgram(QString()); });
    QObject::connect(ExportButton, &QPushButton::clicked, this, &HistoryWindow::askExportPath);
    QObject::connect(RevisionButton, &QPushButton::clicked, this, &HistoryWindow::checkRevision);
}

void HistoryWindow::setLanguage(const QStringList &mainLines)
{
    Lines = mainLines;
    setWindowTitle(line(Title));
    MachineLabel->setText(line(MachineFilter));
    ProgramLabel->setText(line(ProgramFilter));
    FromCheck->setText(line(FromText));
    UntilCheck->setText(line(UntilText));
    ResultLabel->setText(line(ResultFilter));
    ResultBox->setItemText(0, line(AllText));
    for (int i = 0; i < int(std::size(Results)); ++i)
        ResultBox->setItemText(i + 1, line(FirstResult + i));
    MachineBox->lineEdit()->setPlaceholderText(line(AllText));
    ProgramEdit->setPlaceholderText(line(AllText));
    ClearButton->setText(line(ClearText));
    ExportButton->setText(line(ExportText));
    RevisionButton->setText(line(RevisionText));
    Table->actions().value(0)->setText(line(CopyText));
    Model->setLanguage(mainLines);
    // While Total is -1 the label is left as it is until counted answers.
    if (Total >= 0) CountLabel->setText(line(CountText).arg(QLocale().toString(Total)));
    if (!BehindLabel->isHidden() && Writer) showBehind(Writer->waiting());
    // Columns wide enough for their heads and a typical record.
    const QFontMetrics metrics = Table->fontMetrics();
    const char *const sample[ColumnCount] = {"2026-12-17 12:30:00", "0:00:00", "DNC-PC-01", "Cell Device[0]",
                                             "/dev/ttyUSB0 (192.168.10.20)", "receive", "O1234.nc",
                                             "99,999,999", "failed: the line stopped taking data", "N12345",
                                             "9f2c01d4e8a7"};
    // Each column is as wide as the wider of its sample and its head, plus 16 pixels.
    for (int c = 0; c < ColumnCount; ++c)
        Table->setColumnWidth(c, std::max(metrics.horizontalAdvance(QLatin1String(sample[c])),
                                          metrics.horizontalAdvance(line(FirstColumn + c))) +
                                     16);
}

void HistoryWindow::showProgram(const QString &path)
{
    // Filling stops each control change from restarting the timer; one search then runs directly,
    // and the timer is stopped so it cannot run a second.
    Filling = true;
    MachineBox->setCurrentText(QString());
    ProgramEdit->setText(QDir::fromNativeSeparators(path));
    FromCheck->setChecked(false);
    UntilCheck->setChecked(false);
    ResultBox->setCurrentIndex(0);
    Filling = false;
    FilterTimer->stop();
    AnswerLabel->setVisible(false);
    updateRevisionButton();
    search();
}

HistoryFilter HistoryWindow::currentFilter() const
{
    HistoryFilter filter;
    filter.machine = MachineBox->currentText().trimmed();
    filter.program = QDir::fromNativeSeparators(ProgramEdit->text().trimmed());
    // The dates are the workstation's days: from the first one's midnight to the last one's end.
    if (FromCheck->isChecked()) filter.sinceMs = FromDate->date().startOfDay().toMSecsSinceEpoch();
    // An until date of the 5th gives the 6th's midnight, so transfers late on the 5th still match.
    if (UntilCheck->isChecked()) filter.untilMs = UntilDate->date().addDays(1).startOfDay().toMSecsSinceEpoch();
    if (ResultBox->currentIndex() > 0)
        filter.result = TransferResultFromName(ResultBox->currentData().toString());
    return filter;
}

void HistoryWindow::filterChanged()
{
    // Changes made while filling the controls start no search.
    if (Filling) return;
    AnswerLabel->setVisible(false);
    updateRevisionButton();
    FilterTimer->start();
}

void HistoryWindow::search()
{
    FilterTimer->stop();
    // -1 until counted answers, so setLanguage shows no stale number.
    Total = -1;
    CountLabel->setText(line(SearchingText));
    Query->search(currentFilter());
}

void HistoryWindow::showBusy(bool busy)
{
    Busy->setVisible(busy);
}

void HistoryWindow::showBehind(int waiting)
{
    BehindLabel->setText(line(BehindText).arg(QLocale().toString(waiting)));
    BehindLabel->setVisible(true);
    BehindTimer->start();
}

void HistoryWindow::updateRevisionButton()
{
    // One program: a whole path.
    const QString program = ProgramEdit->text().trimmed();
    // Only the text is checked here; checkRevision turns separators to Qt's form before it asks.
    RevisionButton->setEnabled(!program.isEmpty() && QDir::isAbsolutePath(program));
}

void HistoryWindow::checkRevision()
{
    const QString program = QDir::fromNativeSeparators(ProgramEdit->text().trimmed());
    if (program.isEmpty() || !QDir::isAbsolutePath(program)) return;
    Query->checkRevision(program, MachineBox->currentText().trimmed());
}

QString HistoryWindow::answerText() const
{
    return AnswerLabel->isHidden() ? QString() : AnswerLabel->text();
}

void HistoryWindow::showAnswer(const RevisionCheck &check, const QString &path, const QString &machine)
{
    const QString file = QFileInfo(path).fileName();
    const TransferRecord *last = check.lastSend ? &*check.lastSend : nullptr;
    // The last send, when there is one, names the machine and time; otherwise the machine typed in
    // the filter is used.
    const QString to = last ? last->machine() : machine;
    const QString when = last ? timeText(last->endMs) : QString();
    QString answer;
    switch (check.answer) {
    case RevisionCheck::Answer::Yes: answer = line(YesText).arg(file, to, when); break;
    case RevisionCheck::Answer::Different: answer = line(DifferentText).arg(file, to, when); break;
    case RevisionCheck::Answer::NotComplete: {
        // A complete transfer that still is not the whole revision began from a block, which is
        // named; any other result is given with its reason.
        QString why = last->result == TransferResult::Complete ? line(FromBlockText).arg(last->restartBlock)
                                                               : Model->resultText(*last);
        answer = line(NotCompleteText).arg(file, to, when, why);
        break;
    }
    case RevisionCheck::Answer::NeverSent:
        // With no machine typed, the file was never sent to any machine.
        answer = machine.isEmpty() ? line(NeverText).arg(file) : line(NeverToText).arg(file, machine);
        break;
    case RevisionCheck::Answer::Unreadable:
        answer = line(UnreadableText).arg(QDir::toNativeSeparators(path), check.reason);
        break;
    }
    AnswerLabel->setText(answer);
    // The file's hash, when it could be read, is in the tooltip.
    AnswerLabel->setToolTip(check.fileSha256.isEmpty() ? QString()
                                                       : QStringLiteral("SHA-256 %1").arg(check.fileSha256));
    AnswerLabel->setVisible(true);
}

void HistoryWindow::askExportPath()
{
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("HistoryExportDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setWindowTitle(line(ExportTitle));
    dialog.setNameFilter(line(ExportFilter));
    // A name typed without a suffix gets .csv.
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.selectFile(QStringLiteral("history.csv"));
    Platform::makeFileDialogReadable(&dialog);
    if (dialog.exec() != QDialog::Accepted) return;
    const QString path = dialog.selectedFiles().value(0);
    // Cancelling or choosing no file exports nothing.
    if (!path.isEmpty()) exportCsv(path);
}

void HistoryWindow::exportCsv(const QString &path)
{
    // What the filters show, even when they were changed a moment ago.
    if (FilterTimer->isActive()) search();
    Query->exportCsv(path);
}
