/*
 * Supports a send that restarts at a block: it rereads the chosen line and its line end from the
 * file, screens bytes that must not reach the machine, words line numbers and warnings in English
 * for logs, and runs RestartPlanner on a detached thread. The thread and the window share one
 * RestartPlanJob through a shared pointer; the thread updates the progress atomics while it reads,
 * stores the result, and only then raises the finished flag.
 */
#include "RestartSend.h"

#include <QFile>
#include <QLocale>

#include <algorithm>
#include <thread>

// Seeks to the plan's byte offset and reads one bounded line. When that line has no LF (the file's
// last line, or one longer than the read), the two bytes before the offset decide, since they are
// the previous line's end. Example: "N10 G0 X1" followed by CR LF gives the text "N10 G0 X1" and
// the line end CR LF.
bool RestartBlockAt(const QString &path, qint64 offset, QByteArray *text, QByteArray *lineEnd, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(offset)) {
        *error = f.errorString();
        return false;
    }
    QByteArray line = f.readLine(4096);
    *lineEnd = "\n";
    if (line.endsWith("\r\n"))
        *lineEnd = "\r\n";
    else if (!line.endsWith('\n') && offset >= 2 && f.seek(offset - 2) && f.read(2) == "\r\n")
        *lineEnd = "\r\n";
    // Every trailing CR and LF is cut, so a stray CR before the LF does not stay in the text.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    *text = line;
    return true;
}

char RestartHeaderFault(const QByteArray &line)
{
    // Bytes from 0x80 up pass because the cast makes them large, so UTF-8 text in a comment is
    // kept; "G54" followed by a CR returns the CR.
    const auto fault = std::find_if(line.cbegin(), line.cend(), [](char c) {
        return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == '%' || c == 0x7f;
    });
    return fault == line.cend() ? 0 : *fault;
}

bool RestartBlockIsPercent(const QByteArray &block)
{
    return block.trimmed() == "%";
}

std::shared_ptr<RestartPlanJob> RestartPlanJob::start(const QString &path, const RestartTarget &target,
                                                      std::chrono::milliseconds pause)
{
    auto job = std::make_shared<RestartPlanJob>();
    // The lambda holds its own copy of the shared pointer, so the job stays alive after the window
    // drops its copy.
    std::thread([job, path, target, pause] {
        Result r;
        r.stamp = FileStamps::ofPath(path);
        r.plan = RestartPlanner::plan(path, target, [&](qint64 done, qint64 total) {
            job->Read = done;
            job->Total = total;
            if (pause.count() > 0) {
                // A test's slow disk: wait, but not past a stop.
                const auto until = std::chrono::steady_clock::now() + pause;
                while (!job->Stop && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return !job->Stop.load();
        });
        QString error;
        // An Ok plan's line is reread at its offset so the block sent is the file's own bytes; a
        // failed read there turns the plan NotReadable.
        if (r.plan.status == RestartPlan::Status::Ok &&
            !RestartBlockAt(path, r.plan.offset, &r.block, &r.lineEnd, &error)) {
            r.plan.status = RestartPlan::Status::NotReadable;
            r.plan.error = error;
        }
        // The outcome is stored before Finished, so a caller that sees finished() true also sees
        // the whole result.
        job->Outcome = std::move(r);
        job->Finished.store(true);
    }).detach();
    return job;
}

QString RestartWhere(const RestartPlan &plan)
{
    const QString line = QStringLiteral("line %1").arg(RestartNumber(plan.line));
    // A label of the "line N" form would only repeat the line, so the line alone is given.
    if (plan.label.isEmpty() || plan.label.startsWith(QLatin1String("line "))) return line;
    return QStringLiteral("%1 (%2)").arg(plan.label, line);
}

QString RestartNumber(qint64 n)
{
    return QLocale(QLocale::English).toString(n);
}

// What the log says of a warning of the planner.
QString RestartWarningText(const RestartWarning &w)
{
    const QString since = RestartNumber(w.sinceLine);
    switch (w.kind) {
    case RestartWarning::Kind::CannedCycle:
        return QStringLiteral("a canned cycle is in force since line %1 (no G80 since)").arg(since);
    case RestartWarning::Kind::CutterCompensation:
        return QStringLiteral("cutter compensation (G41/G42) is in force since line %1 (no G40 since)").arg(since);
    case RestartWarning::Kind::Subprogram:
        return QStringLiteral("the block lies in a subprogram (from line %1)").arg(since);
    case RestartWarning::Kind::MacroLoop:
        return QStringLiteral("the block lies in a macro loop (WHILE at line %1)").arg(since);
    case RestartWarning::Kind::NoMotionContext:
        return w.sinceLine > 0
                   ? QStringLiteral("the first move from the block does not say how it moves (its motion was set "
                                    "at line %1)")
                         .arg(since)
                   : QStringLiteral("the first move from the block does not say how it moves");
    }
    // Reached only for a value outside the enum's kinds.
    return QString();
}
