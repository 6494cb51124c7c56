#include "SerialLink.h"

#include "Platform.h"

#include <QThread>
#include <algorithm>
#include <thread>

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class SerialLink::IoThread : public QThread
{
public:
    explicit IoThread(SerialLink *link) : Link(link) {}
    void run() override { Link->run(); }

private:
    SerialLink *Link;
};

namespace {
// How often CTS is read in the RTS/CTS modes: while bytes are going out, and
// while the line is idle or held.
constexpr auto CtsPollSending = 4ms;
constexpr auto CtsPollIdle = 16ms;
// How long close() lets what the port still holds go out, beyond four
// characters' time.
constexpr auto CloseDrain = 300ms;
// One wait of the drain before finished; between two, input is read and
// CTS looked at.
constexpr auto DrainSlice = 20ms;
} // namespace

void SerialWake::wake()
{
    std::lock_guard<std::mutex> lock(Mutex);
    if (Device) Device->wake();
}

void SerialWake::abandon()
{
    std::lock_guard<std::mutex> lock(Mutex);
    if (Device) Device->abandon();
}

void SerialWake::attach(SerialDevice *device)
{
    std::lock_guard<std::mutex> lock(Mutex);
    Device = device;
}

SerialLink::SerialLink(QObject *parent) : QObject(parent) {}

SerialLink::~SerialLink()
{
    close();
}

Clock::duration SerialLink::characterTime() const
{
    const double cps = Params.charactersPerSecond();
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / std::max(cps, 1.0)));
}

bool SerialLink::open(const SerialParameters &params, QString *error)
{
    return open(Factory ? Factory() : createSerialDevice(params.portName), params, error);
}

bool SerialLink::open(std::unique_ptr<SerialDevice> device, const SerialParameters &params, QString *error)
{
    start(std::move(device), params);
    {
        std::unique_lock<std::mutex> lock(Mutex);
        Changed.wait(lock, [&] { return OpenDone; });
    }
    return finishOpen(error);
}

void SerialLink::openAsync(const SerialParameters &params)
{
    start(Factory ? Factory() : createSerialDevice(params.portName), params);
    Opening = true;
}

void SerialLink::start(std::unique_ptr<SerialDevice> device, const SerialParameters &params)
{
    close();
    Params = params;
    Device = std::move(device);
    Wake->attach(Device.get());
    Stopping = false;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        OpenDone = false;
        OpenOk = false;
        OpenError.clear();
        ++OpenAttempt;
    }
    Thread = std::make_unique<IoThread>(this);
    Thread->setObjectName(QStringLiteral("serial ") + params.portName);
    Thread->start(QThread::TimeCriticalPriority);
}

// Owner's thread, once the I/O thread has tried the open: a failed attempt
// leaves nothing behind.
bool SerialLink::finishOpen(QString *error)
{
    bool ok = false;
    QString why;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        ok = OpenOk;
        why = OpenError;
    }
    if (!ok) {
        Thread->wait();
        Thread.reset();
        Wake->attach(nullptr);
        Device.reset();
        if (error) *error = why;
    }
    return ok;
}

void SerialLink::close()
{
    Opening = false;
    if (!Thread) return;
    Stopping = true;
    Wake->abandon();
    Thread->wait();
    Thread.reset();
    Wake->attach(nullptr);
    Device.reset();
    Running = false;
    std::lock_guard<std::mutex> lock(InputMutex);
    Input.clear();
}

void SerialLink::setSource(SerialSource *source)
{
    std::unique_lock<std::mutex> lock(Mutex);
    PendingSource = source;
    SourcePending = true;
    if (!Running.load() || (Thread && QThread::currentThread() == Thread.get())) return;
    lock.unlock();
    wake();
    lock.lock();
    Changed.wait(lock, [&] { return !SourcePending || !Running.load(); });
}

void SerialLink::wake()
{
    Wake->wake();
}

// I/O thread: adds to what waits for the owner, and asks for one delivery
// unless one is already on its way.
void SerialLink::post(const QByteArray &input, bool afterQuiet)
{
    std::lock_guard<std::mutex> lock(InputMutex);
    if (afterQuiet) InputStarts.push_back(Input.size());
    Input += input;
    if (DeliveryPending) return;
    DeliveryPending = true;
    QMetaObject::invokeMethod(this, &SerialLink::deliver, Qt::QueuedConnection);
}

// Owner's thread.
bool SerialLink::deliveryPending() const
{
    std::lock_guard<std::mutex> lock(InputMutex);
    return DeliveryPending && !Input.isEmpty();
}

void SerialLink::deliver()
{
    QByteArray bytes;
    {
        std::lock_guard<std::mutex> lock(InputMutex);
        bytes.swap(Input);
        DeliveredStarts.clear();
        DeliveredStarts.swap(InputStarts);
        DeliveryPending = false;
    }
    if (!bytes.isEmpty()) Q_EMIT received(bytes);
    DeliveredStarts.clear();
}

void SerialLink::run()
{
    Platform::preciseTimersForThisThread();
    int cts = -1;
    {
        QString error;
        const bool ok = Device->open(Params, &error);
        if (ok) cts = Device->cts();
        Cts = cts; // known to the owner once open() returns
        std::lock_guard<std::mutex> lock(Mutex);
        OpenDone = true;
        OpenOk = ok;
        OpenError = error;
        Running = ok;
        Changed.notify_all();
        // An openAsync() hears of it on the owner's thread, unless the link
        // was closed or opened again since.
        QMetaObject::invokeMethod(
            this,
            [this, attempt = OpenAttempt] {
                if (!Opening || attempt != OpenAttempt) return;
                Opening = false;
                QString why;
                const bool done = finishOpen(&why);
                Q_EMIT opened(done, why);
            },
            Qt::QueuedConnection);
        if (!ok) return;
    }

    SerialLineState line;
    line.characterTime = characterTime();
    const Clock::duration T = line.characterTime;
    // A byte may be written while the line still has up to this much to send:
    // the character on its way and half of the next. So at most two
    // characters ever wait below the program (the one written last and at
    // most one before it), and a wake-up up to one and a half characters
    // late still finds the line busy.
    const Clock::duration ahead = T + T / 2;
    // A second byte goes with the first in one turn while the line has at
    // most three quarters of a character left before the first (the
    // character on its way, then the two new ones): the same two characters
    // at most below the program, at half the wake-ups (each costs a context
    // switch, the dearest part of a character). A wake-up up to three
    // quarters of a character late still finds the line busy.
    const Clock::duration pairAhead = T * 3 / 4;
    line.lineFreeAt = Clock::now();
    SerialSource *source = nullptr;
    // CTS only matters in the RTS/CTS modes; elsewhere it is not read again
    // (on a USB adapter every read is a request to the adapter, about a
    // millisecond). Where the device allows it, a watcher thread reads it and
    // wakes this thread on a change, so that the line never waits for a read;
    // elsewhere this thread reads it between two characters.
    bool watchCts = cts >= 0 && Params.hardwareHandshake();
    const bool ctsWatcher = watchCts && Device->modemLinesFromAnyThread();
    Clock::time_point nextCtsRead = Clock::now();
    std::atomic<int> watchedCts{cts};
    std::atomic<bool> sendingNow{false};
    std::mutex watchMutex;
    std::condition_variable watchStop;
    bool watchStopped = false;
    std::thread watcher;
    if (ctsWatcher) {
        watcher = std::thread([&] {
            std::unique_lock<std::mutex> lock(watchMutex);
            while (!watchStopped) {
                lock.unlock();
                const int c = Device->cts();
                if (watchedCts.exchange(c) != c) Device->wake();
                lock.lock();
                if (c < 0) break;
                watchStop.wait_for(lock, sendingNow.load() ? CtsPollSending : CtsPollIdle,
                                   [&] { return watchStopped; });
            }
        });
    }
    line.cts = cts;
    // A byte taken from the source that the driver has not taken yet.
    // Bytes taken from the source that the driver has not taken yet (two at
    // most); `told`: written() was already called for it.
    struct Pending
    {
        char byte;
        bool told;
    };
    Pending queue[2] = {};
    int queued = 0;
    bool sending = false; // the source gave a byte at its last turn
    bool wroteAny = false;
    bool mayHaveInput = true;
    QByteArray input;
    Clock::time_point lastInputAt = Clock::time_point::min();
    QString failure;
    Clock::duration busyDelay{};
    qint64 lastQueue = 0;         // what the driver held at the last question
    Clock::duration queueDelay{}; // until the next question, while its queue does not move

    while (!Stopping.load()) {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            if (SourcePending) {
                if (source) source->detached();
                source = PendingSource;
                SourcePending = false;
                queued = 0;
                line.blockedSince = Clock::time_point::max();
                if (source) source->attached(line);
                Changed.notify_all();
            }
        }

        // Whatever arrived, before anything more is written (the wait tells
        // when something did; a read that finds nothing costs a system call).
        input.clear();
        if (mayHaveInput && !Device->read(&input)) {
            failure = Device->errorString();
            break;
        }
        mayHaveInput = false;
        Clock::time_point now = Clock::now();
        if (!input.isEmpty()) {
            if (source) source->received(input, now);
            // Quiet before this read: the time since the last one less the
            // line time of what arrived meanwhile.
            const Clock::duration gap = std::chrono::microseconds(QuietGapUs.load());
            const bool afterQuiet =
                gap > Clock::duration::zero() &&
                (lastInputAt == Clock::time_point::min() || now - lastInputAt - input.size() * T >= gap);
            lastInputAt = now;
            post(input, afterQuiet);
        }
        if (watchCts && (ctsWatcher || now >= nextCtsRead)) {
            int c = watchedCts.load();
            if (!ctsWatcher) {
                c = Device->cts();
                now = Clock::now();
                nextCtsRead = now + (sending ? CtsPollSending : CtsPollIdle);
            }
            if (c < 0) {
                watchCts = false;
            } else if (c != line.cts) {
                line.cts = c;
                Cts = c;
                if (source) source->ctsChanged(c == 1, now);
                Q_EMIT ctsChanged(c == 1);
            }
        }

        Clock::time_point wakeAt = Clock::time_point::max();
        if (source) {
            line.held = queued;
            wakeAt = source->service(now, line);
            if (queued == 0 && source->wantsDrain()) {
                // Everything given must have left the port before the source
                // goes on (finished is reported after this).
                sending = false;
                line.blockedSince = Clock::time_point::max();
                if (now < line.lineFreeAt) {
                    wakeAt = std::min(wakeAt, line.lineFreeAt);
                } else {
                    Clock::time_point until = std::min({wakeAt, now + DrainSlice, now + 1s});
                    if (watchCts && !ctsWatcher) until = std::min(until, nextCtsRead);
                    const SerialDevice::DrainResult r = Device->drain(until);
                    if (r == SerialDevice::DrainResult::Failed) {
                        failure = Device->errorString();
                        break;
                    }
                    if (r == SerialDevice::DrainResult::Drained) source->drained(Clock::now());
                    mayHaveInput = true;
                    continue;
                }
            } else if (now + ahead >= line.lineFreeAt) {
                line.outputQueue = Device->outputQueue();
                if (line.outputQueue <= 0) {
                    // One byte; two in one write while the line has at most
                    // three quarters of a character left (so still no more
                    // than two wait below the program). The first of two is told written
                    // before the write: it goes out before any other byte.
                    bool busy = false;
                    auto take = [&] {
                        const std::optional<char> byte = source->next(now, line);
                        if (byte) queue[queued++] = {*byte, false};
                        return byte.has_value();
                    };
                    if (queued == 0 && !take()) line.blockedSince = Clock::time_point::max();
                    if (queued == 1 && now + pairAhead >= line.lineFreeAt) {
                        source->written(queue[0].byte, now);
                        queue[0].told = true;
                        take();
                    }
                    sending = queued > 0;
                    if (queued > 0) {
                        const char bytes[2] = {queue[0].byte, queue[1].byte};
                        // Two refused before go together only when two fit.
                        const int count = queued == 2 && now + pairAhead < line.lineFreeAt ? 1 : queued;
                        int taken = 0;
                        const SerialDevice::WriteResult r = Device->writeSome(bytes, count, &taken);
                        if (r == SerialDevice::WriteResult::Failed) {
                            failure = Device->errorString();
                            break;
                        }
                        // A character starts on an idle line when the driver
                        // has it, not when this turn began: a thread that was
                        // held up in between (another thread ran, the write
                        // waited in the driver) would otherwise count the line
                        // ahead of itself and hand over a third character
                        // while the second has not started.
                        const Clock::time_point handed = taken > 0 ? Clock::now() : now;
                        for (int k = 0; k < taken; ++k) {
                            line.lineFreeAt = std::max(line.lineFreeAt, handed) + T;
                            if (!queue[k].told) source->written(queue[k].byte, handed);
                        }
                        if (taken > 0) {
                            busyDelay = Clock::duration::zero();
                            line.blockedSince = Clock::time_point::max();
                            wroteAny = true;
                        }
                        if (taken == 1 && queued == 2) queue[0] = queue[1];
                        queued -= taken;
                        busy = taken < count;
                    }
                    if (busy) {
                        // The driver takes nothing (a pseudo-terminal nobody
                        // reads): keep the byte and try again at a slowing
                        // pace, never spinning.
                        line.blockedSince = std::min(line.blockedSince, now);
                        busyDelay = std::clamp<Clock::duration>(busyDelay * 2,
                                                                std::max<Clock::duration>(T, 200us), 50ms);
                        wakeAt = std::min(wakeAt, now + busyDelay);
                    } else if (sending) {
                        // Back when two bytes fit again.
                        wakeAt = std::min(wakeAt, line.lineFreeAt - pairAhead);
                    }
                } else {
                    // The driver is behind the line clock (a USB adapter's
                    // own pace, a device server, CTS off): what it holds
                    // cannot leave before its characters' time, so the clock
                    // moves on by that much and the queue is asked again then,
                    // not every half character. A queue that does not move
                    // (CTS off, a stalled driver) is asked at a slowing pace,
                    // up to 5 ms.
                    line.blockedSince = std::min(line.blockedSince, now);
                    const auto held = std::chrono::duration_cast<Clock::duration>(T * line.outputQueue);
                    line.lineFreeAt = std::max(line.lineFreeAt, now + held);
                    const Clock::duration firstDelay = std::min<Clock::duration>(T / 2, 5ms);
                    queueDelay = line.outputQueue >= lastQueue
                                     ? std::clamp<Clock::duration>(queueDelay * 2, firstDelay, 5ms)
                                     : Clock::duration::zero();
                    const Clock::time_point askAgain = line.lineFreeAt - (sending ? pairAhead : ahead);
                    wakeAt = std::min(wakeAt, std::max(askAgain, now + queueDelay));
                }
                lastQueue = line.outputQueue;
            } else {
                wakeAt = std::min(wakeAt, line.lineFreeAt - (sending ? pairAhead : ahead));
            }
        }
        if (watchCts && !ctsWatcher) wakeAt = std::min(wakeAt, nextCtsRead);
        sendingNow = sending;
        // Never sleep unbounded: a stop request also wakes the device.
        wakeAt = std::min(wakeAt, now + 1s);
        const SerialDevice::WaitResult waited = Device->wait(wakeAt);
        if (waited == SerialDevice::WaitResult::Failed) {
            failure = Device->errorString();
            break;
        }
        mayHaveInput = waited != SerialDevice::WaitResult::Timeout;
    }

    if (watcher.joinable()) {
        {
            std::lock_guard<std::mutex> lock(watchMutex);
            watchStopped = true;
        }
        watchStop.notify_all();
        watcher.join();
    }
    if (source) {
        if (!failure.isEmpty()) source->lost(failure);
        source->detached();
    }
    if (failure.isEmpty() && wroteAny) {
        // What the port still holds goes out before close() restores the
        // terminal settings (which may change the speed or drop DTR); a line
        // that takes nothing more is given a short while, then dropped, so
        // that the close does not wait for it either.
        const Clock::time_point until = Clock::now() + CloseDrain + 4 * T;
        SerialDevice::DrainResult r = SerialDevice::DrainResult::Pending;
        while (r == SerialDevice::DrainResult::Pending && Clock::now() < until)
            r = Device->drain(until);
        if (r != SerialDevice::DrainResult::Drained) Device->discardOutput();
    }
    Device->close();
    {
        // The source stays set for the next open.
        std::lock_guard<std::mutex> lock(Mutex);
        Running = false;
        if (!SourcePending) {
            PendingSource = source;
            SourcePending = source != nullptr;
        }
        Changed.notify_all();
    }
    if (!failure.isEmpty()) Q_EMIT lost(QStringLiteral("%1: %2").arg(Params.portName, failure));
}

bool SerialWriter::write(const QByteArray &bytes, qint64 *written)
{
    std::unique_lock<std::mutex> lock(Mutex);
    Count = 0;
    const bool ok = put(lock, bytes, 0);
    if (written) *written = Count;
    Pending.clear();
    Position = 0;
    return ok;
}

bool SerialWriter::queue(const QByteArray &bytes, qsizetype backlog)
{
    std::unique_lock<std::mutex> lock(Mutex);
    return put(lock, bytes, backlog);
}

bool SerialWriter::put(std::unique_lock<std::mutex> &lock, const QByteArray &bytes, qsizetype backlog)
{
    if (Cancelled || Lost) return false;
    // What went out already goes; a byte the link holds (not yet taken by
    // the driver) stays at Position.
    Pending.remove(0, Position);
    Position = 0;
    Pending += bytes;
    if (Link) Link->wake();
    Backlog = backlog;
    // write() waits until the link holds nothing of it either.
    auto through = [&] { return Pending.size() - Position <= backlog && (backlog > 0 || Settled); };
    Done.wait(lock, [&] { return through() || Cancelled || Lost; });
    Backlog = -1;
    return through() && !Cancelled && !Lost;
}

void SerialWriter::cancel()
{
    std::lock_guard<std::mutex> lock(Mutex);
    Cancelled = true;
    Done.notify_all();
}

void SerialWriter::reset()
{
    std::lock_guard<std::mutex> lock(Mutex);
    Cancelled = false;
    Lost = false;
    Pending.clear(); // nothing of before goes out later
    Position = 0;
    Settled = true;
}

void SerialWriter::setHeld(bool held)
{
    Held = held;
    if (!held && Link) Link->wake();
}

void SerialWriter::received(const QByteArray &bytes, Clock::time_point)
{
    if (!ObeyXonXoff.load()) return;
    // The last of them counts: DC3 DC1 in one read leaves the line free.
    for (char c : bytes) {
        if (c == 0x13)
            Held = true;
        else if (c == 0x11)
            Held = false;
    }
}

std::optional<char> SerialWriter::next(Clock::time_point, const SerialLineState &line)
{
    if (Held.load() || (ObeyCts.load() && line.cts == 0)) return std::nullopt;
    std::lock_guard<std::mutex> lock(Mutex);
    if (Cancelled || Position >= Pending.size()) return std::nullopt;
    return Pending.at(Position);
}

// The first byte of two is told written just before the write that hands it
// to the driver: the waiting worker hears at the next turn, once the link
// holds nothing of it (a worker that wrote a command may wait for its answer
// at once).
void SerialWriter::written(char, Clock::time_point)
{
    std::lock_guard<std::mutex> lock(Mutex);
    ++Position;
    ++Count;
    Settled = false;
}

SerialSource::Clock::time_point SerialWriter::service(Clock::time_point, const SerialLineState &line)
{
    std::lock_guard<std::mutex> lock(Mutex);
    Settled = line.held == 0;
    if (Backlog >= 0 && Pending.size() - Position <= Backlog && (Backlog > 0 || Settled)) Done.notify_all();
    return Clock::time_point::max();
}

void SerialWriter::lost(const QString &)
{
    std::lock_guard<std::mutex> lock(Mutex);
    Lost = true;
    Done.notify_all();
}

void SerialWriter::detached()
{
    std::lock_guard<std::mutex> lock(Mutex);
    // A byte told written may not have reached the driver: the link drops
    // what it holds when it stops serving this writer.
    if (Position < Pending.size() || !Settled) Lost = true;
    Done.notify_all();
}

qsizetype SerialWriter::unwritten()
{
    std::lock_guard<std::mutex> lock(Mutex);
    return Cancelled ? 0 : Pending.size() - Position;
}
