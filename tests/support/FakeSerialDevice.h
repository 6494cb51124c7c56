#pragma once

#include "SerialDevice.h"

#include <QByteArray>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

// The far end of a fake serial port, for tests: it records every byte written
// with its time and order, injects received bytes and CTS changes, can stall
// writes (a driver that takes nothing), refuse chosen writes once, and fail
// the port. Thread-safe.
//
// By default the driver passes every byte to the wire at once. With
// setWireRate() it sends them at that rate: bytes wait in the driver's output
// queue, a hardware handshake (flow 1 or 3) holds them while CTS is off (a
// character already started goes on), and outputQueue() reports the queue
// less the last setHiddenBuffer() bytes (the UART's FIFO, an adapter's own
// buffer, which a driver does not count).
class FakeLine
{
public:
    using Clock = SerialDevice::Clock;
    struct Write
    {
        char byte;
        Clock::time_point time;
    };
    // Which write to refuse once (Busy): the byte and how many bytes the
    // driver had taken before it. Each position is refused at most once.
    using Refusal = std::function<bool(char byte, qsizetype position)>;

    // What the port gives back when opened; empty means success.
    void setOpenError(const QString &error);
    // While held, an open waits (as for a host name being looked up) until
    // released or the link gives the open up.
    void holdOpen(bool held);
    // Line parameters of the last open.
    SerialParameters parameters() const;
    bool isOpen() const;
    int openCount() const;

    void inject(const QByteArray &bytes);
    void setCts(int cts); // 1, 0, or -1 (not known)
    void setStalled(bool stalled);
    void refuseOnce(Refusal which);
    // The port fails (an unplugged adapter): the next wait or write reports it.
    void fail(const QString &error);
    // Each read of the modem lines takes this long (a USB adapter: about 1 ms).
    void setModemReadCost(std::chrono::microseconds cost);
    int modemReads() const;
    // How often the driver's output queue was asked for.
    int queueQuestions() const;

    void setWireRate(double charactersPerSecond); // 0: at once
    void setHiddenBuffer(int bytes);

    // Bytes the driver took, in order, with the time it took them.
    QByteArray written() const;
    std::vector<Write> writes() const;
    void clearWritten();
    // Waits (up to `ms`) until `count` bytes have been written.
    bool waitForWritten(int count, int ms) const;
    // Bytes that have started on the wire, with the time each started.
    std::vector<Write> wire() const;
    // Bytes still in the driver (hidden buffer included).
    int queued() const;
    // Bytes the last close() found still in the driver.
    int queuedAtClose() const;

private:
    friend class FakeSerialDevice;
    void advance(Clock::time_point now); // Mutex held
    bool holdsOutput() const;            // Mutex held
    mutable std::mutex Mutex;
    mutable std::condition_variable Changed;
    QString OpenError;
    QString FailError;
    SerialParameters Params;
    bool Open = false;
    bool OpenHeld = false;
    int Opens = 0;
    QByteArray Input;
    int Cts = 1;
    bool Stalled = false;
    bool Woken = false;
    Refusal Refuse;
    std::set<qsizetype> Refused;
    std::chrono::microseconds ModemCost{0};
    int ModemReads = 0;
    int QueueQuestions = 0;
    std::vector<Write> Writes;
    double WireRate = 0;
    int Hidden = 0;
    std::deque<Write> Queue;
    std::vector<Write> Wire;
    Clock::time_point WireFreeAt{};
    int QueuedAtClose = 0;
};

// A SerialDevice whose far end is a FakeLine.
class FakeSerialDevice final : public SerialDevice
{
public:
    explicit FakeSerialDevice(std::shared_ptr<FakeLine> line) : Line(std::move(line)) {}
    ~FakeSerialDevice() override { close(); }

    bool open(const SerialParameters &params, QString *error) override;
    void close() override;
    bool isOpen() const override;
    WaitResult wait(Clock::time_point deadline) override;
    bool read(QByteArray *into) override;
    WriteResult write(char c) override;
    int cts() override;
    bool modemLinesFromAnyThread() const override { return true; }
    qint64 outputQueue() override;
    DrainResult drain(Clock::time_point deadline) override;
    void discardOutput() override;
    void wake() override;
    void abandon() override;
    QString errorString() const override { return Error; }

private:
    std::shared_ptr<FakeLine> Line;
    bool Opened = false;
    bool Abandoned = false; // Line->Mutex
    QString Error;
};
