/*
 * Simulates a serial port for tests: FakeLine holds the far end's state, and every
 * FakeSerialDevice that shares it reads and writes that state under the line's one mutex. Tests
 * drive the far end through FakeLine's setters; each change a waiter could be blocked on notifies
 * the condition variable Changed. The device's wait() wakes on injected input, on the Woken flag
 * or on a failure, and every byte a write() takes is recorded with its time.
 */
#include "FakeSerialDevice.h"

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
    Changed.notify_all();
}

// Woken is also set, so a device blocked in wait() returns Woken and can read the new CTS.
void FakeLine::setCts(int cts)
{
    std::lock_guard<std::mutex> lock(Mutex);
    Cts = cts;
    Woken = true;
    Changed.notify_all();
}

// Woken is also set, so a writer that got Busy is woken to retry.
void FakeLine::setStalled(bool stalled)
{
    std::lock_guard<std::mutex> lock(Mutex);
    Stalled = stalled;
    Woken = true;
    Changed.notify_all();
}

// FailError stays until the next successful open clears it, so every wait, read and write until
// then reports it.
void FakeLine::fail(const QString &error)
{
    std::lock_guard<std::mutex> lock(Mutex);
    FailError = error;
    Changed.notify_all();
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

// Counts writes recorded since the last clearWritten(): with 2 recorded and a count of 3, it
// returns true at the third write, or false once `ms` passes.
bool FakeLine::waitForWritten(int count, int ms) const
{
    std::unique_lock<std::mutex> lock(Mutex);
    return Changed.wait_for(lock, std::chrono::milliseconds(ms),
                            [&] { return static_cast<int>(Writes.size()) >= count; });
}

// A set open error leaves the parameters, the open flag and the open count unchanged.
bool FakeSerialDevice::open(const SerialParameters &params, QString *error)
{
    std::lock_guard<std::mutex> lock(Line->Mutex);
    if (!Line->OpenError.isEmpty()) {
        if (error) *error = Line->OpenError;
        return false;
    }
    Line->Params = params;
    Line->Open = true;
    Line->FailError.clear();
    ++Line->Opens;
    Opened = true;
    return true;
}

// Only a device that opened the line clears its open flag.
void FakeSerialDevice::close()
{
    if (!Opened) return;
    std::lock_guard<std::mutex> lock(Line->Mutex);
    Line->Open = false;
    Opened = false;
}

bool FakeSerialDevice::isOpen() const
{
    return Opened;
}

// A failure is reported before input, and input before Woken; Woken is cleared only when it is
// reported, so one wake-up is seen once.
SerialDevice::WaitResult FakeSerialDevice::wait(Clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(Line->Mutex);
    auto ready = [&] { return !Line->Input.isEmpty() || Line->Woken || !Line->FailError.isEmpty(); };
    Line->Changed.wait_until(lock, deadline, ready);
    if (!Line->FailError.isEmpty()) {
        Error = Line->FailError;
        return WaitResult::Failed;
    }
    if (!Line->Input.isEmpty()) return WaitResult::Input;
    if (Line->Woken) {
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
    // A stalled write records nothing.
    if (Line->Stalled) return WriteResult::Busy;
    Line->Writes.push_back({c, Clock::now()});
    Line->Changed.notify_all();
    return WriteResult::Taken;
}

int FakeSerialDevice::cts()
{
    std::lock_guard<std::mutex> lock(Line->Mutex);
    return Line->Cts;
}

qint64 FakeSerialDevice::outputQueue()
{
    return 0;
}

void FakeSerialDevice::wake()
{
    std::lock_guard<std::mutex> lock(Line->Mutex);
    Line->Woken = true;
    Line->Changed.notify_all();
}
