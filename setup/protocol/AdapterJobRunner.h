#pragma once

#include "Combuf.h"

#include "SerialLink.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// The adapter's prompt, at the start of a line of its output.
inline const QString AdapterPrompt = QStringLiteral("MORVEIL>");

// What a sequence does with the line, on its worker's thread. Every call
// returns false once the worker is stopped (time-out, port closed) or the
// line failed; a sequence then ends at once and writes nothing more.
class AdapterLine
{
public:
    virtual ~AdapterLine() = default;
    // Returns once every byte is on the line.
    virtual bool write(const QByteArray &bytes) = 0;
    // Returns once no more than `backlog` bytes wait to go on the line (a
    // stream keeps the line fed while it fetches more).
    virtual bool queue(const QByteArray &bytes, qsizetype backlog) { return write(bytes); }
    bool write(const QString &text) { return write(text.toLatin1()); }
    // Waits until the prompt signal is set, then clears it.
    virtual bool waitPrompt() = 0;
    virtual bool pause(std::chrono::milliseconds time) = 0;
    virtual bool stopped() const = 0;
};

// The prompt signal: set by the receiving side, consumed by the worker. It is
// latched (a prompt seen before the wait begins is not lost); stop() ends
// every wait for good.
class PromptSignal
{
public:
    void set();
    void clear();
    void stop();
    bool isSet() const;
    // True when the prompt was seen (the signal is then clear again), false when stopped.
    bool wait();
    // False when stopped before `time` has passed.
    bool sleep(std::chrono::milliseconds time);

private:
    mutable std::mutex Mutex;
    std::condition_variable Changed;
    bool Set = false;
    bool Stopped = false;
};

// One job as the runner plays it: the sequence (on the worker's thread) and
// the completion action (on the runner's thread, after the worker has ended;
// `played` is false when a write failed). A completion that returns false
// leaves the runner busy until the time-out ends the job.
struct AdapterJob
{
    std::function<void(const QStringList &fields, AdapterLine &line)> play;
    std::function<bool(bool played)> complete;
    // Sets up the worker's writer before it becomes the link's source (the
    // handshake it obeys, held until the machine's DC1).
    std::function<void(SerialWriter &writer)> prepare;
};
// Picks the job for a job text (field 0 names the sequence).
using AdapterJobPlanner = std::function<AdapterJob(const QStringList &fields)>;

// The worker of one job: writes its sequence through a writer of its own and
// waits for the prompt. Stopping it cancels that writer, so nothing more of
// its sequence reaches the line, even if a prompt comes later.
class ATThread : public QThread, public AdapterLine
{
public:
    ATThread(const QString &job, std::function<void(const QStringList &, AdapterLine &)> play,
             SerialLink *link);
    ~ATThread() override;

    const QString SnedString; // the job text
    SerialWriter &writer() { return Writer; }
    PromptSignal &prompt() { return Prompt; }
    // Any thread; the worker writes nothing after this.
    void stop();
    // The sequence ran to its end, every write taken by the line.
    bool played() const { return !Failed.load() && !Stopped.load(); }

    bool write(const QByteArray &bytes) override;
    bool queue(const QByteArray &bytes, qsizetype backlog) override;
    using AdapterLine::write;
    bool waitPrompt() override;
    bool pause(std::chrono::milliseconds time) override;
    bool stopped() const override { return Stopped.load(); }

protected:
    void run() override;

private:
    std::function<void(const QStringList &, AdapterLine &)> Play;
    SerialWriter Writer;
    PromptSignal Prompt;
    std::atomic<bool> Stopped{false};
    std::atomic<bool> Failed{false};
};

// The job queue and its runner: on every tick of a timer (100 ms) that runs
// while the port is open, a job is taken from the queue when none runs, and
// handed to a worker of its own; at most one worker exists at a time. The
// runner lives on the owner's thread, which also feeds it what the port
// receives (receive()).
//
// The time-out: a job queued as watched starts a count of ticks (the setup
// window's progress form); while a job runs and the count has passed the
// limit, the running job is ended: its worker is stopped before its next
// write, the busy flag is cleared and timedOut() is emitted. The count runs
// while a watched job is queued or running.
class AdapterJobRunner : public QObject
{
    Q_OBJECT
public:
    explicit AdapterJobRunner(QObject *parent = nullptr);
    ~AdapterJobRunner() override;

    void setPlanner(AdapterJobPlanner planner) { Planner = std::move(planner); }
    // The link of the open port. While a job runs, its worker's writer is the
    // link's source; the link must outlive the runner or stop() must come first.
    void setLink(SerialLink *link) { Link = link; }
    // The "TEST" probe: a received line that begins with "TEST" is removed and
    // queues an "EXIT" job, ahead of the jobs already queued (the adapter is
    // in command mode: a sequence that starts with the escape would fail).
    void setEchoProbe(bool on) { EchoProbe = on; }
    void setTickInterval(std::chrono::milliseconds interval);
    void setTimeoutTicks(int ticks) { TimeoutTicks = ticks; }
    // The count of a watched job starts when it starts, not when it is
    // queued (auto mode: a "MARK" behind a long "SEND" gets its full time).
    void setWatchFromStart(bool on) { WatchFromStart = on; }
    // Holds the writers (a machine's XOFF in auto mode), this job's and later ones.
    void setHeld(bool held);

    // The port opened: the timer runs.
    void start();
    // The port closes: timer off, queue and capture emptied, the worker
    // stopped (and joined), busy flag cleared.
    void stop();
    bool isRunning() const { return Timer.isActive(); }

    void enqueue(const QString &job, bool watched = false);
    // Before every job already queued (what must run before anything else).
    void enqueueFirst(const QString &job);
    QStringList queue() const;
    // Removes the jobs at the head of the queue for which `drop` holds, up to
    // the first for which it does not; returns them.
    QStringList dropQueued(const std::function<bool(const QString &job)> &drop);
    // True from the moment a job is taken from the queue until its completion
    // action has run (or its time-out).
    bool busy() const { return ThreadOver; }
    QString currentJob() const { return busy() ? CurrentText : QString(); }
    // Ticks counted since the watch started; -1 while it is off.
    int watchTicks() const { return Watch; }

    Combuf &capture() { return Capture; }
    // The receiving steps, for bytes in arrival order: each byte to the
    // capture; a line that begins with the prompt sets the worker's prompt
    // signal and is removed; with the probe on, a line that begins with
    // "TEST" is removed and queues "EXIT" first.
    void receive(const QByteArray &bytes);

    // One tick of the runner (the timer calls it; tests may too).
    void tick();

Q_SIGNALS:
    void jobStarted(const QString &job);
    void jobFinished(const QString &job, bool played);
    void timedOut(const QString &job);
    void watchTicked(int ticks);

private:
    struct Entry
    {
        QString text;
        bool watched = false;
    };
    void startNext();
    void workerEnded(ATThread *worker);
    void endJob(bool timedOutNow);
    void stopWorker();
    bool watchedQueued() const;

    AdapterJobPlanner Planner;
    SerialLink *Link = nullptr;
    QTimer Timer;
    QList<Entry> SendList;
    Combuf Capture;
    bool ThreadOver = false;
    ATThread *ATT = nullptr;
    QString CurrentText;
    std::function<bool(bool)> Complete;
    bool EchoProbe = false;
    bool WatchFromStart = false;
    bool Held = false;
    int Watch = -1;
    int TimeoutTicks = 50;
};
