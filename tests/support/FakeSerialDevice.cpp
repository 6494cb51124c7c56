/*
 * Simulates both ends of a serial port, for tests: FakeLine is the shared far end, and
 * FakeSerialDevice is the port the code under test drives. All state lives in FakeLine behind one
 * mutex, and the Changed condition variable wakes whatever is blocked in open, wait, drain or
 * waitForWritten. Each byte the device takes goes both into Writes, which the test reads, and into
 * Queue; advance() moves queued bytes onto Wire at WireRate, holding them while a hardware
 * handshake sees CTS off. advance() and holdsOutput() must be called with the mutex already held.
 */
#include "FakeSerialDevice.h"

#include <thread>

void FakeLine::setOpenError(const QString &error)
{
    std::lock_guard<std::mutex> lock(Mutex);
    OpenError = error;
}

SerialParameters FakeLine::parameters() const
{
    std::lock_guard<std::mutex> lock(Mutex);
    return Params;
}

bool FakeLine::isOpen() const
{
    std::lock_guard<std::mutex> lock(Mutex);
    return Open;
}

int FakeLine::openCount() const
{
    std::lock_guard<std::mutex> lock(Mutex);
    return Opens;
}

void FakeLine::inject(const QByteArray &bytes)
{
    std::lock_guard<std::mutex> lock(Mutex);
    Input += bytes;
    // Wakes a device blocked in wait(), which then returns Input.
    Changed.notify_all();
}

void FakeLine::setCts(int cts)
{
    std::lock_guard<std::mutex> lock(Mutex);
    const auto now = Clock::now();
    advance(now);
    // The state is brought up to date first, so bytes before this change use the old CTS; when CTS
    // turns on, the next character can start no earlier than now (with WireFreeAt 5 ms in the
    // past, it starts now).
    if (Cts != 1 && cts == 1) WireFreeAt = std::max(WireFreeAt, now);
    Cts = cts;
    // Makes a pending wait() or drain() return, so the port side sees the new CTS.
    Woken = true;
    Changed.notify_all();
}

void FakeLine::setStalled(bool stalled)
{
    std::lock_guard<std::mutex> lock(Mutex);
    Stalled = stalled;
    Woken = true;
    Changed.notify_all();
}

void FakeLine::refuseOnce(Refusal which)
{
    std::lock_guard<std::mutex> lock(Mutex);
    Refuse = std::move(which);
    // A new refusal starts with no position refused yet.
    Refused.clear();
}

void FakeLine::fail(const QString &error)
{
    std::lock_guard<std::mutex> lock(Mutex);
    // Kept until the next successful open clears it.
    FailError = error;
    Changed.notify_all();
}

void FakeLine::setModemReadCost(std::chrono::microseconds cost)
{
    std::lock_guard<std::mutex> lock(Mutex);
    ModemCost = cost;
}

int FakeLine::modemReads() const
{
    std::lock_guard<std::mutex> lock(Mutex);
    return ModemReads;
}

int FakeLine::queueQuestions() const
{
    std::lock_guard<std::mutex> lock(Mutex);
    return QueueQuestions;
}

void FakeLine::setWireRate(double charactersPerSecond)
{
    std::lock_guard<std::mutex> lock(Mutex);
    WireRate = charactersPerSecond;
}

void FakeLine::setHiddenBuffer(int bytes)
{
    std::lock_guard<std::mutex> lock(Mutex);
    Hidden = bytes;
}

bool FakeLine::holdsOutput() const
{
    // Only a CTS of exactly 0 holds output; -1 (not known) lets bytes go.
    return Params.hardwareHandshake() && Cts == 0;
}

void FakeLine::advance(Clock::time_point now)
{
    // With no rate set, every queued byte moves to the wire at once, keeping the time it was
    // written.
    if (WireRate <= 0) {
        for (const Write &w : Queue)
            Wire.push_back(w);
        Queue.clear();
        return;
    }
    // For example, a rate of 1000 gives a 1 ms character time; bytes written at 0 and at 0.2 ms
    // start at 0 and at 1 ms.
    const auto charTime =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / WireRate));
    while (!Queue.empty() && !holdsOutput()) {
        // A byte starts at the later of when the wire is free and when it was written, and only if
        // that time has come; a character already started is not stopped, since WireFreeAt is
        // already set past it.
        const Clock::time_point start = std::max(WireFreeAt, Queue.front().time);
        if (start > now) break;
        Wire.push_back({Queue.front().byte, start});
        Queue.pop_front();
        WireFreeAt = start + charTime;
    }
}

QByteArray FakeLine::written() const
{
    std::lock_guard<std::mutex> lock(Mutex);
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(Writes.size()));
    for (const Write &w : Writes)
        bytes.append(w.byte);
    return bytes;
}

std::vector<FakeLine::Write> FakeLine::writes() const
{
    std::lock_guard<std::mutex> lock(Mutex);
    return Writes;
}

void FakeLine::clearWritten()
{
    std::lock_guard<std::mutex> lock(Mutex);
    Writes.clear();
}

bool FakeLine::waitForWritten(int count, int ms) const
{
    std::unique_lock<std::mutex> lock(Mutex);
    // Returns true at once if enough bytes are already there; otherwise write()'s notify rechecks
    // the count.
    return Changed.wait_for(lock, std::chrono::milliseconds(ms),
                            [&] { return static_cast<int>(Writes.size()) >= count; });
}

std::vector<FakeLine::Write> FakeLine::wire() const
{
    std::lock_guard<std::mutex> lock(Mutex);
    // The const_cast lets const readers bring the wire up to the present, under the lock.
    const_cast<FakeLine *>(this)->advance(Clock::now());
    return Wire;
}

int FakeLine::queued() const
{
    std::lock_guard<std::mutex> lock(Mutex);
    const_cast<FakeLine *>(this)->advance(Clock::now());
    return static_cast<int>(Queue.size());
}

int FakeLine::queuedAtClose() const
{
    std::lock_guard<std::mutex> lock(Mutex);
    return QueuedAtClose;
}

void FakeLine::holdOpen(bool held)
{
    std::lock_guard<std::mutex> lock(Mutex);
    OpenHeld = held;
    Changed.notify_all();
}

bool FakeSerialDevice::open(const SerialParameters &params, QString *error)
{
    std::unique_lock<std::mutex> lock(Line->Mutex);
    // Blocks while the open is held, unless abandon() sets Abandoned and notifies.
    Line->Changed.wait(lock, [&] { return !Line->OpenHeld || Abandoned; });
    // Still held means the wait ended through abandon().
    if (Line->OpenHeld) {
        if (error) *error = QStringLiteral("given up");
        return false;
    }
    if (!Line->OpenError.isEmpty()) {
        if (error) *error = Line->OpenError;
        return false;
    }
    Line->Params = params;
    Line->Open = true;
    // Clears any earlier failure, so the reopened port works again.
    Line->FailError.clear();
    ++Line->Opens;
    Opened = true;
    return true;
}

void FakeSerialDevice::close()
{
    // The destructor also calls close(); a device that is not open does nothing here.
    if (!Opened) return;
    std::lock_guard<std::mutex> lock(Line->Mutex);
    Line->advance(Clock::now());
    // Records the bytes close() found unsent, then drops them.
    Line->QueuedAtClose = static_cast<int>(Line->Queue.size());
    Line->Queue.clear();
    Line->Open = false;
    Opened = false;
}

bool FakeSerialDevice::isOpen() const
{
    return Opened;
}

SerialDevice::WaitResult FakeSerialDevice::wait(Clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(Line->Mutex);
    auto ready = [&] { return !Line->Input.isEmpty() || Line->Woken || !Line->FailError.isEmpty(); };
    Line->Changed.wait_until(lock, deadline, ready);
    // Checked in this order: failure over input, input over a wake; a wake seen while input is
    // pending stays set for the next wait().
    if (!Line->FailError.isEmpty()) {
        Error = Line->FailError;
        return WaitResult::Failed;
    }
    if (!Line->Input.isEmpty()) return WaitResult::Input;
    if (Line->Woken) {
        // Cleared so that one wake() ends one wait.
        Line->Woken = false;
        return WaitResult::Woken;
    }
    return WaitResult::Timeout;
}

bool FakeSerialDevice::read(QByteArray *into)
{
    std::lock_guard<std::mutex> lock(Line->Mutex);
    if (!Line->FailError.isEmpty()) {
        Error = Line->FailError;
        return false;
    }
    // Takes all received input at once and returns true even when there was none.
    into->append(Line->Input);
    Line->Input.clear();
    return true;
}

SerialDevice::WriteResult FakeSerialDevice::write(char c)
{
    std::lock_guard<std::mutex> lock(Line->Mutex);
    if (!Line->FailError.isEmpty()) {
        Error = Line->FailError;
        return WriteResult::Failed;
    }
    // A stalled driver answers Busy to every byte and records none.
    if (Line->Stalled) return WriteResult::Busy;
    const auto position = static_cast<qsizetype>(Line->Writes.size());
    // Position is the count of bytes taken; inserting it into Refused makes a retry at the same
    // position succeed.
    if (Line->Refuse && Line->Refuse(c, position) && Line->Refused.insert(position).second)
        return WriteResult::Busy;
    const auto now = Clock::now();
    Line->Writes.push_back({c, now});
    Line->Queue.push_back({c, now});
    Line->advance(now);
    Line->Changed.notify_all();
    return WriteResult::Taken;
}

int FakeSerialDevice::cts()
{
    // The lock is released during the sleep, so a slow modem read does not block the line's other
    // users.
    std::chrono::microseconds cost;
    {
        std::lock_guard<std::mutex> lock(Line->Mutex);
        cost = Line->ModemCost;
        ++Line->ModemReads;
    }
    if (cost.count() > 0) std::this_thread::sleep_for(cost);
    std::lock_guard<std::mutex> lock(Line->Mutex);
    return Line->Cts;
}

qint64 FakeSerialDevice::outputQueue()
{
    std::lock_guard<std::mutex> lock(Line->Mutex);
    ++Line->QueueQuestions;
    Line->advance(Clock::now());
    // Queue less the hidden buffer, never below zero: 10 queued with 4 hidden reports 6, and 3
    // queued reports 0.
    return std::max<qint64>(0, static_cast<qint64>(Line->Queue.size()) - Line->Hidden);
}

SerialDevice::DrainResult FakeSerialDevice::drain(Clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(Line->Mutex);
    for (;;) {
        if (!Line->FailError.isEmpty()) {
            Error = Line->FailError;
            return DrainResult::Failed;
        }
        const auto now = Clock::now();
        Line->advance(now);
        // Drained only when nothing is queued and the last character has finished on the wire.
        if (Line->Queue.empty() && now >= Line->WireFreeAt) return DrainResult::Drained;
        if (Line->Woken) {
            Line->Woken = false;
            return DrainResult::Pending;
        }
        if (now >= deadline) return DrainResult::Pending;
        // Sleeps until the deadline, or earlier when the last character ends or the next byte can
        // start; while output is held, only the deadline or a notify such as setCts() ends the
        // sleep.
        Clock::time_point until = deadline;
        if (Line->Queue.empty())
            until = std::min(until, Line->WireFreeAt);
        else if (!Line->holdsOutput())
            until = std::min(until, std::max(Line->WireFreeAt, Line->Queue.front().time));
        Line->Changed.wait_until(lock, until);
    }
}

void FakeSerialDevice::discardOutput()
{
    std::lock_guard<std::mutex> lock(Line->Mutex);
    Line->advance(Clock::now());
    // Unsent bytes are dropped without counting toward queuedAtClose; bytes already on the wire
    // stay recorded.
    Line->Queue.clear();
}

void FakeSerialDevice::abandon()
{
    std::lock_guard<std::mutex> lock(Line->Mutex);
    // Read in open() under the line's mutex, so the flag is set and notified under that mutex too.
    Abandoned = true;
    Line->Changed.notify_all();
}

void FakeSerialDevice::wake()
{
    std::lock_guard<std::mutex> lock(Line->Mutex);
    Line->Woken = true;
    Line->Changed.notify_all();
}
