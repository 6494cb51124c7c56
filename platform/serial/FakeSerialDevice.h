#pragma once

#include "SerialDevice.h"

#include <QByteArray>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// The far end of a fake serial port, for tests: it records every byte written
// with its time and order, injects received bytes and CTS changes, can stall
// writes (a driver that takes nothing) and can fail the port. Thread-safe.
class FakeLine
{
public:
    using Clock = SerialDevice::Clock;
    struct Write
    {
        char byte;
        Clock::time_point time;
    };

    // What the port gives back when opened; empty means success.
    void setOpenError(const QString &error);
    // Line parameters of the last open.
    SerialParameters parameters() const;
    bool isOpen() const;
    int openCount() const;

    void inject(const QByteArray &bytes);
    void setCts(int cts); // 1, 0, or -1 (not known)
    void setStalled(bool stalled);
    // The port fails (an unplugged adapter): the next wait or write reports it.
    void fail(const QString &error);

    QByteArray written() const;
    std::vector<Write> writes() const;
    void clearWritten();
    // Waits (up to `ms`) until `count` bytes have been written.
    bool waitForWritten(int count, int ms) const;

private:
    friend class FakeSerialDevice;
    mutable std::mutex Mutex;
    mutable std::condition_variable Changed;
    QString OpenError;
    QString FailError;
    SerialParameters Params;
    bool Open = false;
    int Opens = 0;
    QByteArray Input;
    int Cts = 1;
    bool Stalled = false;
    bool Woken = false;
    std::vector<Write> Writes;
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
    qint64 outputQueue() override;
    void wake() override;
    QString errorString() const override { return Error; }

private:
    std::shared_ptr<FakeLine> Line;
    bool Opened = false;
    QString Error;
};
