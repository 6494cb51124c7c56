/*
 * Turns the setup tool's four jobs ("SHOW", "SET", "TEST", "EXIT") into writes and prompt waits on
 * an AdapterLine, and wraps a SerialLink and an AdapterJobRunner into one session. The runner asks
 * plan() for each queued job; plan() always plays PlaySetupSequence and, for "SHOW" and "SET"
 * only, adds a completion that turns the capture into signals. The link's received bytes go to the
 * runner, and a lost port stops the runner before lineLost() is emitted. Reads and writes empty
 * the capture before queueing, so each decode sees only its own answer.
 */
#include "AdapterSession.h"

namespace {

// Sends one command line and waits for the prompt; the wait is skipped when the write fails, and
// false from either step stops the calling sequence.
bool command(AdapterLine &line, const QString &text)
{
    return line.write(text + QLatin1Char('\r')) && line.waitPrompt();
}

} // namespace

void PlaySetupSequence(const QStringList &fields, AdapterLine &line)
{
    const QString job = fields.value(0);
    if (job == QLatin1String("SHOW")) {
        // The closing "EX" is written without waiting for a prompt after it; a failure anywhere
        // earlier leaves the adapter without it.
        if (line.write(QStringLiteral("+++")) && line.waitPrompt() && command(line, QStringLiteral("SHOW")))
            line.write(QStringLiteral("EX\r"));
    } else if (job == QLatin1String("SET")) {
        // Job field i + 1 goes with prefix i; a missing field reads as an empty value. The first
        // failed command ends the sequence without "EX".
        if (!line.write(QStringLiteral("+++")) || !line.waitPrompt()) return;
        const QStringList &prefixes = AdapterCommandPrefixes();
        for (int i = 0; i < AdapterSettings::Count; ++i)
            if (!command(line, prefixes.at(i) + fields.value(i + 1))) return;
        line.write(QStringLiteral("EX\r"));
    } else if (job == QLatin1String("TEST")) {
        // "TEST" has no CR, so only an adapter still in command mode answers; the pause keeps the
        // next queued job from starting during that echo.
        if (line.write(QStringLiteral("TEST"))) line.pause(ProbeEchoTime);
    } else if (job == QLatin1String("EXIT")) {
        if (line.write(QStringLiteral("\r")) && line.waitPrompt()) line.write(QStringLiteral("EX\r"));
    }
}

AdapterSession::AdapterSession(QObject *parent) : QObject(parent)
{
    Runner.setPlanner([this](const QStringList &fields) { return plan(fields); });
    Runner.setLink(&Link);
    Runner.setEchoProbe(true);
    connect(&Link, &SerialLink::received, &Runner, &AdapterJobRunner::receive);
    connect(&Runner, &AdapterJobRunner::timedOut, this, &AdapterSession::timedOut);
    connect(&Link, &SerialLink::lost, this, [this](const QString &message) {
        Runner.stop();
        Q_EMIT lineLost(message);
    });
    // The probe is queued before start() so that "TEST" is the first job; opened() is emitted
    // whether or not the port opened.
    connect(&Link, &SerialLink::opened, this, [this](bool ok, const QString &error) {
        if (ok) {
            if (Probe) Runner.enqueue(QStringLiteral("TEST"));
            Runner.start();
        }
        Q_EMIT opened(ok, error);
    });
}

AdapterSession::~AdapterSession()
{
    close();
}

bool AdapterSession::open(const SerialParameters &params, QString *error, bool probe)
{
    // Closing first gives up any earlier port or pending asynchronous open, so calling open twice
    // starts afresh.
    close();
    if (!Link.open(params, error)) return false;
    if (probe) Runner.enqueue(QStringLiteral("TEST"));
    Runner.start();
    return true;
}

void AdapterSession::openAsync(const SerialParameters &params, bool probe)
{
    close();
    // Kept for the opened() handler, which queues the probe only when the asynchronous open
    // succeeds.
    Probe = probe;
    Link.openAsync(params);
}

void AdapterSession::close()
{
    // The runner is stopped before the port closes; the destructor relies on the same order.
    Runner.stop();
    Link.close();
}

void AdapterSession::read()
{
    Runner.capture().clear();
    Runner.enqueue(QStringLiteral("SHOW"), true);
}

bool AdapterSession::write(const AdapterSettings &settings, QString *error)
{
    // For example, an ID "ABCDEFGHI" gives: The adapter ID "ABCDEFGHI" cannot be written: at most
    // 8 printable ASCII characters.
    if (const auto problem = settings.check()) {
        if (error)
            *error = QStringLiteral("The %1 \"%2\" cannot be written: %3.")
                         .arg(AdapterSettingNames().value(problem->field), problem->value, problem->reason);
        return false;
    }
    Runner.capture().clear();
    Runner.enqueue(SetJobText(settings), true);
    return true;
}

AdapterJob AdapterSession::plan(const QStringList &fields)
{
    AdapterJob job;
    job.play = PlaySetupSequence;
    const QString name = fields.value(0);
    if (name == QLatin1String("SHOW")) {
        // readDecoded() comes for every finished "SHOW", even a partial one; returning false
        // leaves the job to its time-out, so readCompleted() follows only a full 26-row decode of
        // a played sequence.
        job.complete = [this](bool played) {
            const AdapterReading reading = DecodeShow(Runner.capture().lines());
            Q_EMIT readDecoded(reading);
            if (!played || !reading.complete()) return false; // the time-out ends it
            Q_EMIT readCompleted(reading);
            return true;
        };
    } else if (name == QLatin1String("SET")) {
        job.complete = [this](bool played) {
            // A "SET" whose sequence broke off emits nothing here; its time-out reports it.
            if (!played) return false; // the time-out ends it
            Q_EMIT setupCompleted();
            return true;
        };
    }
    return job;
}
