/*
 * Plans a machine's restart away from the line's thread and hands the result back to the owner.
 * PlanAutoModeRestart reopens the held program, stamps it, runs the planner, and turns each status
 * or warning into a refusal (a log text and a short reply text) or into a SendStart.
 * AutoModeRestartPlans runs each plan on a detached thread that shares only a Mailbox with the
 * owner. Each thread posts its result through a queued call while holding the mailbox mutex;
 * cancel() and the destructor clear Owner under that mutex, so a late thread posts nothing.
 * deliver() drops results whose id is no longer pending.
 */
#include "AutoModeRestart.h"

#include "BeneathFolder.h"
#include "NcFraming.h"
#include "RestartSend.h"

#include <QFile>
#include <thread>

namespace {


// The same, short, as the reply program's comment shows it on the control.
QString warningShort(const RestartWarning &w)
{
    // The line number in plain digits, as a comment on the control shows it.
    const QString since = QString::number(w.sinceLine);
    switch (w.kind) {
    case RestartWarning::Kind::CannedCycle: return QStringLiteral("CANNED CYCLE SINCE LINE %1").arg(since);
    case RestartWarning::Kind::CutterCompensation:
        return QStringLiteral("CUTTER COMPENSATION SINCE LINE %1").arg(since);
    case RestartWarning::Kind::Subprogram: return QStringLiteral("IN A SUBPROGRAM FROM LINE %1").arg(since);
    case RestartWarning::Kind::MacroLoop: return QStringLiteral("IN A MACRO LOOP FROM LINE %1").arg(since);
    case RestartWarning::Kind::NoMotionContext: return QStringLiteral("NO MOTION ON THE FIRST MOVE");
    }
    // Reached only for a kind outside the enumeration; the reply then carries no warning text.
    return QString();
}

} // namespace

AutoModeRestartResult PlanAutoModeRestart(const AutoModeRestartAsk &ask, const std::function<bool()> &cancelled)
{
    AutoModeRestartResult r;
    r.ask = ask;
    // Fills both texts of r and returns a copy; for asked "N84210" the reply reason reads "RESTART
    // AT N84210 REFUSED. NO SUCH BLOCK".
    auto refuse = [&](const QString &why, const QString &shortWhy) {
        r.refusal = QStringLiteral("restart at %1 refused: %2; nothing is sent").arg(ask.asked, why);
        r.replyReason = QStringLiteral("RESTART AT %1 REFUSED. %2").arg(ask.asked.toUpper(), shortWhy);
        return r;
    };
    QString error;
    // A null program is refused as unreadable, with an empty error in the log text.
    std::unique_ptr<QFile> file = ask.program ? BeneathFolder::reopen(*ask.program, &error) : nullptr;
    if (!file)
        return refuse(QStringLiteral("the program cannot be read (%1)").arg(error), QStringLiteral("CANNOT READ"));
    // The file as planned: one changed before it goes is not sent.
    const FileStamp stamp = FileStamps::ofOpenFile(*file);
    // The progress callback returns false, stopping the planner, once cancelled is given and
    // reports true.
    const RestartPlan plan =
        RestartPlanner::plan(*file, ask.target, [&](qint64, qint64) { return !(cancelled && cancelled()); });
    switch (plan.status) {
    // No refusal text is set: deliver() discards cancelled results.
    case RestartPlan::Status::Cancelled: r.cancelled = true; return r;
    case RestartPlan::Status::NotReadable:
        return refuse(QStringLiteral("the program cannot be read (%1)").arg(plan.error), QStringLiteral("CANNOT READ"));
    case RestartPlan::Status::NotFound:
        return ask.target.kind == RestartTarget::Kind::Line
                   ? refuse(QStringLiteral("the program ends before line %1").arg(ask.target.value),
                            QStringLiteral("NO SUCH LINE"))
                   : refuse(QStringLiteral("the program has no block %1").arg(ask.target.value),
                            QStringLiteral("NO SUCH BLOCK"));
    case RestartPlan::Status::Ok: break;
    }
    const QString line = QStringLiteral("line %1").arg(RestartNumber(plan.line));
    r.where = plan.label.startsWith(QLatin1Char('N')) ? plan.label + QStringLiteral(", ") + line : line;
    // A target landing on the "%" line itself leaves no block to start from.
    if (plan.blockText().trimmed() == QLatin1String("%"))
        return refuse(QStringLiteral("%1 is the program's \"%\", not a block").arg(line),
                      QStringLiteral("NOT A BLOCK"));
    if (plan.openingPercentLine)
        return refuse(QStringLiteral("%1 comes before the program's opening \"%\" (line %2)")
                          .arg(line, RestartNumber(plan.openingPercentLine)),
                      QStringLiteral("NOT A BLOCK"));
    if (!plan.warnings.empty()) {
        // Nobody at the machine can confirm a second time what the window
        // asks the operator to confirm twice: refused, with where to go instead.
        QStringList why;
        for (const RestartWarning &w : plan.warnings)
            why << RestartWarningText(w);
        QString instead;
        QString shortInstead;
        // A safe point is offered only when it lies before the target; the short form uses plain
        // digits, such as ". SAFE POINT L1204000".
        if (plan.previousSafeLine > 0 && plan.previousSafeLine < plan.line) {
            instead = QStringLiteral("; the previous safe point is line %1 (ask for it as L%2)")
                          .arg(RestartNumber(plan.previousSafeLine))
                          .arg(plan.previousSafeLine);
            shortInstead = QStringLiteral(". SAFE POINT L%1").arg(plan.previousSafeLine);
        }
        // The reply names only the first warning; refuse has already written r, so its returned
        // copy is unused.
        refuse(QStringLiteral("%1 (%2), and a machine cannot confirm a restart a second time%3")
                   .arg(why.join(QStringLiteral("; ")), r.where, instead),
               warningShort(plan.warnings.front()) + shortInstead);
        return r;
    }
    r.start.offset = plan.offset;
    r.start.lead = RestartLead(RestartPlanner::headerBytes(plan, plan.lineEnd), plan.lineEnd);
    r.start.planned = stamp;
    r.start.where = RestartWhere(plan);
    return r;
}

AutoModeRestartPlans::AutoModeRestartPlans(QObject *parent) : QObject(parent), Box(std::make_shared<Mailbox>())
{
    Box->Owner = this;
}

AutoModeRestartPlans::~AutoModeRestartPlans()
{
    // Cancels first so running threads stop reading, then clears Owner under the mutex. Without
    // that, a thread finishing now could post to a destroyed object; cancel() leaves the box alone
    // when nothing is pending.
    cancel();
    std::lock_guard<std::mutex> lock(Box->Mutex);
    Box->Owner = nullptr;
}

bool AutoModeRestartPlans::start(const AutoModeRestartAsk &ask)
{
    // Counts pending plans; threads given up by cancel() no longer count.
    if (running() >= Limit) return false;
    const quint64 id = ++Next;
    Pending.emplace(id, ask);
    // The thread captures the box by shared pointer, so the mailbox outlives the owner. Holding
    // the mutex while posting keeps Owner from being cleared between the check and the post.
    std::thread([box = Box, id, ask] {
        const AutoModeRestartResult result =
            PlanAutoModeRestart(ask, [&box] { return box->Cancelled.load(); });
        std::lock_guard<std::mutex> lock(box->Mutex);
        if (AutoModeRestartPlans *owner = box->Owner)
            QMetaObject::invokeMethod(
                owner, [owner, id, result] { owner->deliver(id, result); }, Qt::QueuedConnection);
    }).detach();
    return true;
}

QList<AutoModeRestartAsk> AutoModeRestartPlans::cancel()
{
    QList<AutoModeRestartAsk> asks;
    for (const auto &[id, ask] : Pending)
        asks << ask;
    Pending.clear();
    // The old box is flagged and orphaned only when plans are pending; plans started later get a
    // fresh, uncancelled box.
    if (!asks.isEmpty()) {
        // The threads under way read no further; a new box for the plans to come.
        Box->Cancelled = true;
        {
            std::lock_guard<std::mutex> lock(Box->Mutex);
            Box->Owner = nullptr;
        }
        Box = std::make_shared<Mailbox>();
        Box->Owner = this;
    }
    return asks;
}

void AutoModeRestartPlans::deliver(quint64 id, const AutoModeRestartResult &result)
{
    const auto it = Pending.find(id);
    // Ids cleared by cancel() are no longer in Pending, so late results from them are ignored.
    if (it == Pending.end() || result.cancelled) return; // given up meanwhile
    Pending.erase(it);
    Q_EMIT planned(result);
}
