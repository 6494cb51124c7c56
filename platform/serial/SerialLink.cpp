#include "SerialLink.h"

#include "Platform.h"

#include <QThread>
#include <algorithm>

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
    return open(createSerialDevice(), params, error);
}

bool SerialLink::open(std::unique_ptr<SerialDevice> device, const SerialParameters &params, QString *error)
{
    close();
    Params = params;
    Device = std::move(device);
    Stopping = false;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        OpenDone = false;
        OpenOk = false;
        OpenError.clear();
    }
    Thread = std::make_unique<IoThread>(this);
    Thread->setObjectName(QStringLiteral("serial ") + params.portName);
    Thread->start(QThread::TimeCriticalPriority);
    std::unique_lock<std::mutex> lock(Mutex);
    Changed.wait(lock, [&] { return OpenDone; });
    if (!OpenOk) {
        lock.unlock();
        Thread->wait();
        Thread.reset();
        Device.reset();
        if (error) *error = OpenError;
        return false;
    }
    return true;
}

void SerialLink::close()
{
    if (!Thread) return;
    Stopping = true;
    if (Device) Device->wake();
    Thread->wait();
    Thread.reset();
    Device.reset();
    Running = false;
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
    if (Running.load() && Device) Device->wake();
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
    line.lineFreeAt = Clock::now();
    SerialSource *source = nullptr;
    bool watchCts = cts >= 0;
    line.cts = cts;
    QByteArray input;
    QString failure;
    Clock::duration busyDelay{};

    while (!Stopping.load()) {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            if (SourcePending) {
                if (source) source->detached();
                source = PendingSource;
                SourcePending = false;
                if (source) source->attached(line);
                Changed.notify_all();
            }
        }

        // Whatever arrived, before anything more is written.
        input.clear();
        if (!Device->read(&input)) {
            failure = Device->errorString();
            break;
        }
        Clock::time_point now = Clock::now();
        if (!input.isEmpty()) {
            if (source) source->received(input, now);
            Q_EMIT received(input);
        }
        if (watchCts) {
            const int c = Device->cts();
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
            wakeAt = source->service(now, line);
            if (now + ahead >= line.lineFreeAt) {
                line.outputQueue = Device->outputQueue();
                if (line.outputQueue <= 0) {
                    if (const std::optional<char> byte = source->next(now, line)) {
                        const SerialDevice::WriteResult r = Device->write(*byte);
                        if (r == SerialDevice::WriteResult::Taken) {
                            busyDelay = Clock::duration::zero();
                            line.lineFreeAt = std::max(line.lineFreeAt, now) + T;
                            source->written(*byte, now);
                            continue;
                        }
                        if (r == SerialDevice::WriteResult::Failed) {
                            failure = Device->errorString();
                            break;
                        }
                        // The driver takes nothing (a pseudo-terminal nobody
                        // reads): try again at a slowing pace, never spinning.
                        busyDelay = std::clamp<Clock::duration>(busyDelay * 2,
                                                                std::max<Clock::duration>(T, 200us), 50ms);
                        wakeAt = std::min(wakeAt, now + busyDelay);
                    }
                } else {
                    wakeAt = std::min(wakeAt, now + std::clamp<Clock::duration>(T / 2, 100us, 5ms));
                }
            } else {
                wakeAt = std::min(wakeAt, line.lineFreeAt - ahead);
            }
        }
        if (watchCts) wakeAt = std::min(wakeAt, now + 10ms);
        // Never sleep unbounded: a stop request also wakes the device.
        wakeAt = std::min(wakeAt, now + 1s);
        if (Device->wait(wakeAt) == SerialDevice::WaitResult::Failed) {
            failure = Device->errorString();
            break;
        }
    }

    if (source) {
        if (!failure.isEmpty()) source->lost(failure);
        source->detached();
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
    if (Cancelled || Lost) {
        if (written) *written = 0;
        return false;
    }
    Pending = bytes;
    Position = 0;
    Count = 0;
    if (Link) Link->wake();
    Done.wait(lock, [&] { return Position >= Pending.size() || Cancelled || Lost; });
    if (written) *written = Count;
    const bool ok = Position >= Pending.size() && !Cancelled && !Lost;
    Pending.clear();
    Position = 0;
    return ok;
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
}

void SerialWriter::setHeld(bool held)
{
    Held = held;
    if (!held && Link) Link->wake();
}

std::optional<char> SerialWriter::next(Clock::time_point, const SerialLineState &line)
{
    if (Held.load() || (ObeyCts.load() && line.cts == 0)) return std::nullopt;
    std::lock_guard<std::mutex> lock(Mutex);
    if (Cancelled || Position >= Pending.size()) return std::nullopt;
    return Pending.at(Position);
}

void SerialWriter::written(char, Clock::time_point)
{
    std::lock_guard<std::mutex> lock(Mutex);
    ++Position;
    ++Count;
    if (Position >= Pending.size()) Done.notify_all();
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
    if (Position < Pending.size()) Lost = true;
    Done.notify_all();
}
