/*
 * Runs adapter jobs one at a time. AdapterJobRunner keeps the queue on the owner's thread. On each
 * timer tick it advances the watch count and either ends a job past its limit or starts the next
 * queued job on a new ATThread, whose writer becomes the link's source. The worker plays its
 * sequence through the AdapterLine calls and waits on a PromptSignal that receive() sets when the
 * prompt arrives. When the thread finishes, workerEnded deletes it and runs the job's completion
 * action. The busy flag clears only if that action returns true, or through a time-out.
 */
#include "AdapterJobRunner.h"

#include "AdapterSettings.h"

void PromptSignal::set()
{
    std::lock_guard<std::mutex> lock(Mutex);
    Set = true;
    // Also wakes a sleep(), whose condition looks only at Stopped, so that sleep simply continues.
    Changed.notify_all();
}

void PromptSignal::clear()
{
    std::lock_guard<std::mutex> lock(Mutex);
    // There is no notify here, because no wait ends on a cleared signal.
    Set = false;
}

void PromptSignal::stop()
{
    std::lock_guard<std::mutex> lock(Mutex);
    Stopped = true;
    Changed.notify_all();
}

bool PromptSignal::isSet() const
{
    std::lock_guard<std::mutex> lock(Mutex);
    return Set;
}

bool PromptSignal::wait()
{
    std::unique_lock<std::mutex> lock(Mutex);
    // When stop has come, false is returned even if a prompt is also set. Otherwise Set is
    // consumed under the lock, so one prompt answers one wait.
    Changed.wait(lock, [&] { return Set || Stopped; });
    if (Stopped) return false;
    Set = false;
    return true;
}

bool PromptSignal::sleep(std::chrono::milliseconds time)
{
    std::unique_lock<std::mutex> lock(Mutex);
    // wait_for returns its condition's value: true when stopped, which becomes false here, and
    // false after the full time, which becomes true.
    return !Changed.wait_for(lock, time, [&] { return Stopped; });
}

ATThread::ATThread(const QString &job, std::function<void(const QStringList &, AdapterLine &)> play,
                   SerialLink *link)
    : SnedString(job), Play(std::move(play))
{
    // The link reads from this writer only once startNext makes it the link's source.
    Writer.setLink(link);
}

ATThread::~ATThread()
{
    // stop() ends any prompt wait or sleep and cancels the writer, so the join in wait() returns
    // once the sequence sees false.
    stop();
    wait();
}

void ATThread::stop()
{
    Stopped = true;
    Writer.cancel();
    Prompt.stop();
}

void ATThread::run()
{
    // A job without a sequence ends at once, and played() stays true.
    if (Play) Play(JobFields(SnedString), *this);
}

bool ATThread::write(const QByteArray &bytes)
{
    if (Stopped.load()) return false;
    // A prompt seen before this command went out cannot answer it.
    Prompt.clear();
    if (!Writer.write(bytes)) {
        // A write the line refused makes played() false for good.
        Failed = true;
        return false;
    }
    // Checked again because stop() may come from another thread while the write is in progress.
    return !Stopped.load();
}

bool ATThread::queue(const QByteArray &bytes, qsizetype backlog)
{
    if (Stopped.load()) return false;
    if (!Writer.queue(bytes, backlog)) {
        Failed = true;
        return false;
    }
    return !Stopped.load();
}

bool ATThread::waitPrompt()
{
    return !Stopped.load() && Prompt.wait();
}

bool ATThread::pause(std::chrono::milliseconds time)
{
    return !Stopped.load() && Prompt.sleep(time);
}

AdapterJobRunner::AdapterJobRunner(QObject *parent) : QObject(parent)
{
    Timer.setInterval(100);
    connect(&Timer, &QTimer::timeout, this, &AdapterJobRunner::tick);
}

AdapterJobRunner::~AdapterJobRunner()
{
    stop();
}

void AdapterJobRunner::setTickInterval(std::chrono::milliseconds interval)
{
    Timer.setInterval(int(interval.count()));
}

void AdapterJobRunner::setHeld(bool held)
{
    // Stored for the workers that startNext creates later, as well as applied to the current one.
    Held = held;
    if (ATT) ATT->writer().setHeld(held);
}

void AdapterJobRunner::start()
{
    Timer.start();
}

void AdapterJobRunner::stop()
{
    Timer.stop();
    SendList.clear();
    Capture.clear();
    stopWorker();
    ThreadOver = false;
    // A pending completion action is dropped without being called.
    Complete = nullptr;
    Watch = -1;
}

void AdapterJobRunner::enqueue(const QString &job, bool watched)
{
    SendList.append({job, watched});
    // With WatchFromStart off, the count starts at enqueue, and only if it is not already running;
    // with it on, startNext starts it instead.
    if (watched && Watch < 0 && !WatchFromStart) Watch = 0;
}

void AdapterJobRunner::enqueueFirst(const QString &job)
{
    SendList.prepend({job, false});
}

QStringList AdapterJobRunner::queue() const
{
    QStringList jobs;
    for (const Entry &e : SendList)
        jobs << e.text;
    return jobs;
}

QStringList AdapterJobRunner::dropQueued(const std::function<bool(const QString &)> &drop)
{
    QStringList dropped;
    // Stops at the first job that `drop` keeps. For a queue A, A, B, A with `drop` matching A, the
    // result is A, A, and the queue keeps B, A.
    while (!SendList.isEmpty() && drop(SendList.first().text))
        dropped << SendList.takeFirst().text;
    return dropped;
}

bool AdapterJobRunner::watchedQueued() const
{
    for (const Entry &e : SendList)
        if (e.watched) return true;
    return false;
}

void AdapterJobRunner::receive(const QByteArray &bytes)
{
    static const QString probe = QStringLiteral("TEST");
    // Byte by byte, so the prompt and any "TEST" line are each seen as soon as their line begins
    // with them. With no worker, a prompt line is only removed.
    for (char c : bytes) {
        Capture.append(c);
        if (Capture.lastLineStartsWith(AdapterPrompt)) {
            if (ATT) ATT->prompt().set();
            Capture.removeLastLine();
        }
        if (EchoProbe && Capture.lastLineStartsWith(probe)) {
            Capture.removeLastLine();
            enqueueFirst(QStringLiteral("EXIT"));
        }
    }
}

void AdapterJobRunner::tick()
{
    if (Watch >= 0) {
        // Counts even while idle, as long as a watched job is queued.
        ++Watch;
        Q_EMIT watchTicked(Watch);
    }
    if (ThreadOver) {
        // Also ends a job whose worker has finished but whose completion returned false. With 50
        // ticks of 100 ms, the time-out comes on the 51st tick, about 5.1 s after the watch
        // started.
        if (Watch > TimeoutTicks) {
            const QString job = CurrentText;
            stopWorker();
            endJob(true);
            Q_EMIT timedOut(job);
        }
        return;
    }
    if (!SendList.isEmpty()) startNext();
}

void AdapterJobRunner::startNext()
{
    const Entry entry = SendList.takeFirst();
    if (WatchFromStart) Watch = entry.watched ? 0 : -1;
    ThreadOver = true;
    Capture.clear();
    CurrentText = entry.text;
    // Without a planner the job is empty: the worker runs nothing and the job completes as played.
    const AdapterJob job = Planner ? Planner(JobFields(entry.text)) : AdapterJob{};
    Complete = job.complete;
    ATT = new ATThread(entry.text, job.play, Link);
    ATT->writer().setHeld(Held);
    if (job.prepare) job.prepare(ATT->writer());
    if (Link) Link->setSource(&ATT->writer());
    ATThread *worker = ATT;
    // The lambda keeps this worker's pointer, so workerEnded can ignore a notice from a worker
    // that is no longer ATT.
    connect(worker, &QThread::finished, this, [this, worker] { workerEnded(worker); });
    worker->start();
    Q_EMIT jobStarted(entry.text);
}

void AdapterJobRunner::stopWorker()
{
    if (!ATT) return;
    ATThread *worker = ATT;
    // ATT is cleared first, and the worker is disconnected, so its finished signal can no longer
    // reach workerEnded.
    ATT = nullptr;
    disconnect(worker, nullptr, this, nullptr);
    worker->stop();
    // The link serves this worker's writer no longer before it goes.
    if (Link) Link->setSource(nullptr);
    delete worker; // joins: every wait of a stopped worker ends at once
}

void AdapterJobRunner::workerEnded(ATThread *worker)
{
    if (worker != ATT) return;
    // Read before stopWorker deletes the worker.
    const bool played = worker->played();
    stopWorker();
    const auto complete = std::move(Complete);
    Complete = nullptr;
    // With no completion action, the job counts as done.
    const bool done = complete ? complete(played) : true;
    Q_EMIT jobFinished(CurrentText, played);
    if (done) endJob(false);
}

void AdapterJobRunner::endJob(bool timedOutNow)
{
    ThreadOver = false;
    Complete = nullptr;
    // With WatchFromStart the count goes off. Otherwise it goes off when no watched job is queued;
    // it restarts at 0 after a time-out and otherwise keeps counting.
    if (WatchFromStart)
        Watch = -1;
    else if (!watchedQueued())
        Watch = -1;
    else if (timedOutNow)
        Watch = 0; // the job of the next READ or WRITE gets its full time
}
