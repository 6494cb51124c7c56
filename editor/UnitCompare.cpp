/*
 * Shows two programs side by side, coloured by row kind, with buttons to step through the
 * differences. compareFiles and compareText set the headers and hand a closure to start. start
 * runs a ProgramCompare on a detached thread inside a shared CompareJob, and a 40 ms timer polls
 * that job for progress and completion. finished moves the ProgramCompare out of the job and into
 * Result, which both views then display. stopJob is the one way a running job is abandoned: close,
 * destruction, quit, a new compare and the progress dialog's cancel button all go through it.
 */
#include "UnitCompare.h"

#include "CompareTextView.h"
#include "LanguageText.h"
#include "LoadProblemText.h"
#include "PlatformGui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <atomic>
#include <thread>

// One compare on its worker thread. The window and the thread share it; a
// window that closes meanwhile asks it to stop and leaves it to the thread.
struct CompareJob
{
    // Written by the worker through the progress callback and read by poll. Relaxed order is
    // enough because it only drives the progress bar.
    std::atomic<int> permille{0};
    // Set by stopJob. The worker's progress callback returns its negation, which tells the compare
    // to stop.
    std::atomic<bool> cancel{false};
    // Stored with sequential consistency after the outcome is written, so when poll sees it as
    // true, the outcome and the compare are complete for the GUI thread.
    std::atomic<bool> done{false};
    // Moved into TCompare::Result on success. Otherwise it dies with the job when both the window
    // and the thread have let go of it.
    std::unique_ptr<ProgramCompare> compare = std::make_unique<ProgramCompare>();
    ProgramCompare::Outcome outcome;
};

namespace {

QLabel *legend(QWidget *parent, const char *name, ProgramCompare::Kind kind)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    // The swatch colour is the views' own colour for that kind. The text is fixed to black so it
    // stays readable on that background under any palette.
    palette.setColor(QPalette::Window, CompareTextView::kindColour(kind));
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    label->setContentsMargins(6, 1, 6, 1);
    return label;
}

} // namespace

TCompare::TCompare(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Compare"));
    setWindowTitle(QStringLiteral("程式比對"));

    QToolBar *bar = addToolBar(QStringLiteral("CompareBar"));
    bar->setObjectName(QStringLiteral("CompareBar"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    CPrev = bar->addAction(QStringLiteral("上一個差異"), this, &TCompare::CPrevClick);
    CPrev->setObjectName(QStringLiteral("CPrev"));
    CPrev->setShortcut(Qt::SHIFT | Qt::Key_F8);
    CNext = bar->addAction(QStringLiteral("下一個差異"), this, &TCompare::CNextClick);
    CNext->setObjectName(QStringLiteral("CNext"));
    CNext->setShortcut(Qt::Key_F8);

    auto *central = new QWidget(this);
    auto *grid = new QGridLayout(central);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(2);
    const auto header = [central](const char *name) {
        auto *label = new QLabel(central);
        label->setObjectName(QLatin1String(name));
        label->setMinimumWidth(1);
        // The Ignored policy keeps a long path from widening the window; updateNames instead
        // elides the text to whatever width the label gets.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setContentsMargins(4, 2, 4, 2);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        return label;
    };
    LeftName = header("LeftName");
    RightName = header("RightName");
    LeftText = new CompareTextView(CompareTextView::Side::Left, central);
    LeftText->setObjectName(QStringLiteral("LeftText"));
    RightText = new CompareTextView(CompareTextView::Side::Right, central);
    RightText->setObjectName(QStringLiteral("RightText"));
    // Each resize of a header reaches eventFilter, which elides its path again for the new width.
    LeftName->installEventFilter(this);
    RightName->installEventFilter(this);
    grid->addWidget(LeftName, 0, 0);
    grid->addWidget(RightName, 0, 1);
    grid->addWidget(LeftText, 1, 0);
    grid->addWidget(RightText, 1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    setCentralWidget(central);
    // Both sides scroll together.
    for (auto [from, to] : {std::pair(LeftText, RightText), std::pair(RightText, LeftText)}) {
        // Each side copies the other's scroll value. QScrollBar::setValue emits nothing when the
        // value is already equal, so the pair settles rather than looping.
        connect(from->verticalScrollBar(), &QScrollBar::valueChanged, to->verticalScrollBar(), &QScrollBar::setValue);
        connect(from->horizontalScrollBar(), &QScrollBar::valueChanged, to->horizontalScrollBar(),
                &QScrollBar::setValue);
    }

    CStatus = new QLabel(this);
    CStatus->setObjectName(QStringLiteral("CStatus"));
    CLineEnds = new QLabel(this);
    CLineEnds->setObjectName(QStringLiteral("CLineEnds"));
    CLineEnds->setContentsMargins(16, 0, 0, 0);
    statusBar()->addWidget(CStatus);
    statusBar()->addWidget(CLineEnds);
    LegendChanged = legend(this, "LegendChanged", ProgramCompare::Kind::Changed);
    LegendAdded = legend(this, "LegendAdded", ProgramCompare::Kind::Added);
    LegendRemoved = legend(this, "LegendRemoved", ProgramCompare::Kind::Removed);
    for (QLabel *label : {LegendChanged, LegendAdded, LegendRemoved})
        statusBar()->addPermanentWidget(label);

    Poll = new QTimer(this);
    Poll->setInterval(40);
    connect(Poll, &QTimer::timeout, this, &TCompare::poll);
    // The program ending stops a compare still running.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { stopJob(); });

    // Nine tenths of the work area, as the editor is sized by it.
    const QRect area = Platform::workArea();
    // Width takes 9/10 of the work area and height 8/10. A 1920 by 1040 area gives a 1728 by 832
    // window.
    if (area.isValid()) resize(area.width() * 9 / 10, area.height() * 8 / 10);
    setLanguage({});
}

TCompare::~TCompare()
{
    stopJob();
}

QString TCompare::text(int position, const char16_t *builtIn) const
{
    return LanguageText(language, position, QString::fromUtf16(builtIn));
}

void TCompare::setLanguage(const QStringList &lines)
{
    language = lines;
    // Each shortcut is appended outside the language text, so a translation cannot drop it.
    CNext->setText(text(TextsBase + 2, u"下一個差異") + QStringLiteral(" (F8)"));
    CPrev->setText(text(TextsBase + 3, u"上一個差異") + QStringLiteral(" (Shift+F8)"));
    LegendChanged->setText(text(TextsBase + 5, u"修改"));
    LegendAdded->setText(text(TextsBase + 6, u"新增(只在右邊)"));
    LegendRemoved->setText(text(TextsBase + 7, u"刪除(只在左邊)"));
    updateNames();
    updateStatus();
}

void TCompare::compareFiles(const QString &leftPath, const QString &rightPath)
{
    LeftPath = leftPath;
    RightPath = rightPath;
    LeftIsText = LeftUnsaved = false;
    updateNames();
    // Legacy is copied into the closure, because the closure runs on the worker thread and must
    // not read the window's members.
    start([leftPath, rightPath, legacy = Legacy](ProgramCompare &compare, const ProgramCompare::Progress &progress) {
        compare.setLegacyEncodings(legacy);
        return compare.compareFiles(leftPath, rightPath, progress);
    });
}

void TCompare::compareText(const EditorDocument &left, const QString &leftPath, bool unsaved,
                           const QString &rightPath)
{
    LeftPath = leftPath;
    RightPath = rightPath;
    LeftIsText = true;
    LeftUnsaved = unsaved;
    updateNames();
    // The text as it stands now: the editor may go on while the compare runs.
    const ProgramCompare::TextCopy copy = ProgramCompare::copyOf(left);
    if (!copy.saved.ok) {
        showError(copy.saved.badLine >= 0
                      ? text(19, u"第 %1 行的字元「%2」無法用這個檔案的編碼寫入,檔案沒有儲存。")
                            .arg(copy.saved.badLine + 1)
                            .arg(copy.saved.badCharacter)
                      : copy.saved.error);
        return;
    }
    start([copy, rightPath](ProgramCompare &compare, const ProgramCompare::Progress &progress) {
        return compare.compareWithFile(copy, rightPath, progress);
    });
}

void TCompare::start(std::function<ProgramCompare::Outcome(ProgramCompare &, const ProgramCompare::Progress &)> work)
{
    // Any earlier job is told to stop and forgotten before the views lose their compare, so only
    // one job's result can ever reach finished.
    stopJob();
    Result.reset();
    Current = -1;
    LeftText->setCompare(nullptr);
    RightText->setCompare(nullptr);
    auto job = std::make_shared<CompareJob>();
    Job = job;
    // The thread owns a shared_ptr to the job. Once detached, it can outlive this window, and the
    // job stays valid until the thread returns.
    std::thread([job, work = std::move(work)] {
        job->outcome = work(*job->compare, [&job](int permille) {
            job->permille.store(permille, std::memory_order_relaxed);
            return !job->cancel.load(std::memory_order_relaxed);
        });
        job->done.store(true);
    }).detach();

    // A long compare shows how far it is and may be given up (which closes the window).
    Progress = new QProgressDialog(text(TextsBase + 11, u"正在比對 ..."), QString(), 0, 1000, this);
    Progress->setObjectName(QStringLiteral("CompareProgress"));
    Progress->setWindowTitle(text(TextsBase + 1, u"程式比對"));
    Progress->setWindowModality(Qt::WindowModal);
    // Appears only if the compare runs longer than 300 ms. With autoClose and autoReset off,
    // reaching 1000 neither hides nor resets the dialog; only stopJob removes it.
    Progress->setMinimumDuration(300);
    Progress->setAutoClose(false);
    Progress->setAutoReset(false);
    Progress->setCancelButton(new QPushButton(text(13, u"離開"), Progress));
    // Cancelling stops the job and closes the compare window along with it.
    connect(Progress, &QProgressDialog::canceled, this, [this] {
        stopJob();
        close();
    });
    updateStatus();
    Poll->start();
}

void TCompare::poll()
{
    if (!Job) {
        Poll->stop();
        return;
    }
    if (Progress) Progress->setValue(Job->permille.load(std::memory_order_relaxed));
    // Progress is updated before done is checked, so the bar can show the last value the worker
    // reported.
    if (Job->done.load()) finished();
}

void TCompare::stopJob()
{
    // Only the flag reaches the worker. The thread keeps its own reference to the job and finishes
    // on its own.
    if (Job) Job->cancel.store(true);
    Job.reset();
    if (Poll) Poll->stop();
    if (Progress) {
        // Disconnected before deletion, so a canceled signal emitted while the dialog is torn down
        // cannot call stopJob and close again.
        Progress->disconnect(this);
        Progress->deleteLater();
        Progress = nullptr;
    }
}

void TCompare::finished()
{
    // Copied first, because stopJob clears Job.
    const std::shared_ptr<CompareJob> job = Job;
    stopJob();
    const ProgramCompare::Outcome outcome = job->outcome;
    // A cancelled compare was asked for by this window and shows nothing.
    if (outcome.status == ProgramCompare::Status::Cancelled) return;
    if (outcome.status != ProgramCompare::Status::Ok) {
        const QString shown = QDir::toNativeSeparators(
            outcome.status == ProgramCompare::Status::LeftNotRead ? LeftPath : RightPath);
        showError(LoadProblemText(language, outcome.load, shown));
        updateStatus();
        return;
    }
    Result = std::move(job->compare);
    LeftText->setCompare(Result.get());
    RightText->setCompare(Result.get());
    updateStatus();
    if (!Result->differences().empty()) goToDifference(0);
}

void TCompare::showError(const QString &message)
{
    auto *box = new QMessageBox(QMessageBox::Critical, text(20, u"錯誤"), message, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("CompareError"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() does not block, and WA_DeleteOnClose frees the box when it closes.
    box->open();
}

void TCompare::goToDifference(qsizetype index)
{
    // Out-of-range indices, including the -1 that nextDifference and previousDifference return
    // when there is none, are ignored, so the current difference stays as it was.
    if (!Result || index < 0 || index >= qsizetype(Result->differences().size())) return;
    Current = index;
    const ProgramCompare::Difference &d = Result->differences()[size_t(index)];
    LeftText->setCurrentRows(d.firstRow, d.rowCount);
    RightText->setCurrentRows(d.firstRow, d.rowCount);
    // The difference a few rows below the top of the view, unless it is in sight already.
    const int first = LeftText->firstVisibleRow();
    const int visible = LeftText->visibleRowCount();
    // Scrolls only when the difference starts above the view, or its first half-screen of rows
    // runs past the bottom. With first 100, visible 40, firstRow 130 and rowCount 30: 130 + 20 =
    // 150 > 140, so the view scrolls to 130 − 10 = 120.
    if (d.firstRow < first || d.firstRow + std::min<qsizetype>(d.rowCount, visible / 2) > first + visible)
        LeftText->verticalScrollBar()->setValue(int(std::max<qsizetype>(0, d.firstRow - visible / 4)));
    updateStatus();
}

void TCompare::CNextClick()
{
    if (!Result) return;
    const qsizetype from =
        Current >= 0 ? Result->differences()[size_t(Current)].firstRow : qsizetype(LeftText->firstVisibleRow()) - 1;
    goToDifference(Result->nextDifference(from));
}

void TCompare::CPrevClick()
{
    if (!Result) return;
    const qsizetype from = Current >= 0 ? Result->differences()[size_t(Current)].firstRow
                                        : qsizetype(LeftText->firstVisibleRow() + LeftText->visibleRowCount());
    goToDifference(Result->previousDifference(from));
}

QString TCompare::lineEndsText(const ProgramCompare::LineEnds &ends) const
{
    // A single kind of line end shows its name. "None" is for a side with no ended lines.
    // Otherwise the counts are listed, for example crLf 10 and lf 2 give "(CR LF 10, LF 2)" after
    // the word for mixed.
    if (!ends.name().isEmpty()) return ends.name();
    if (!ends.mixed()) return text(TextsBase + 10, u"無");
    QStringList parts;
    if (ends.crLf) parts << QStringLiteral("CR LF %1").arg(ends.crLf);
    if (ends.lf) parts << QStringLiteral("LF %1").arg(ends.lf);
    if (ends.cr) parts << QStringLiteral("CR %1").arg(ends.cr);
    return text(TextsBase + 9, u"混合") + QStringLiteral(" (") + parts.join(QStringLiteral(", ")) +
           QLatin1Char(')');
}

QString TCompare::statusText() const
{
    return CStatus->text();
}

void TCompare::updateStatus()
{
    const bool ready = Result != nullptr;
    // Both are disabled while there is no result or no difference, which is why the click handlers
    // can assume Result has differences.
    CNext->setEnabled(ready && !Result->differences().empty());
    CPrev->setEnabled(ready && !Result->differences().empty());
    if (!ready) {
        // The working text is shown only while a job is running. After a failed read, the status
        // is empty.
        CStatus->setText(Job ? text(TextsBase + 11, u"正在比對 ...") : QString());
        CLineEnds->clear();
        return;
    }
    const qsizetype count = qsizetype(Result->differences().size());
    QString status = text(TextsBase + 4, u"%1 個差異").arg(count);
    if (Current >= 0)
        status += QStringLiteral("   ") +
                  text(TextsBase + 13, u"第 %1 個,共 %2 個").arg(QString::number(Current + 1), QString::number(count));
    CStatus->setText(status);
    const QString left = lineEndsText(Result->leftEnds()), right = lineEndsText(Result->rightEnds());
    // The line-end note shows only when the two sides' descriptions differ.
    CLineEnds->setText(left == right ? QString() : text(TextsBase + 8, u"換行字元:左邊 %1,右邊 %2").arg(left, right));
}

void TCompare::updateNames()
{
    const auto show = [](QLabel *label, const QString &full) {
        label->setToolTip(full);
        // Elided in the middle to the label's width less its margins, never below 20 px. The full
        // path remains in the tooltip.
        label->setText(label->fontMetrics().elidedText(full, Qt::ElideMiddle, std::max(20, label->width() - 8)));
    };
    // A text without a file is the editor's; a text with changes not saved says so.
    const QString editor = text(0, u"程式編輯器");
    QString left = LeftPath.isEmpty() && LeftIsText ? editor : QDir::toNativeSeparators(LeftPath);
    if (LeftUnsaved) left += QLatin1Char(' ') + text(TextsBase + 12, u"(未儲存的修改)");
    show(LeftName, left);
    show(RightName, QDir::toNativeSeparators(RightPath));
    // The title names both files, as the editor's names its file.
    const QString title = text(TextsBase + 1, u"程式比對");
    // With a right path, the title is "left : right-title", using file names only.
    setWindowTitle(RightPath.isEmpty()
                       ? title
                       : (LeftPath.isEmpty() ? editor : QFileInfo(LeftPath).fileName()) + QStringLiteral(" : ") +
                             QFileInfo(RightPath).fileName() + QLatin1Char('-') + title);
}

bool TCompare::eventFilter(QObject *watched, QEvent *event)
{
    // A header shows as much of its path as fits.
    if ((watched == LeftName || watched == RightName) && event->type() == QEvent::Resize) updateNames();
    return QMainWindow::eventFilter(watched, event);
}

void TCompare::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The centring and focus happen only on the first showing, so a window that is hidden and
    // shown again keeps its place.
    if (Shown) return;
    Shown = true;
    Platform::centreOnWorkArea(this);
    LeftText->setFocus(Qt::OtherFocusReason);
}

void TCompare::closeEvent(QCloseEvent *event)
{
    // Closing while a compare runs abandons it; the detached thread ends by itself once it sees
    // the cancel flag.
    stopJob();
    event->accept();
}
