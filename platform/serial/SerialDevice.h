#pragma once

#include "SerialParameters.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

// One serial port as the I/O thread of a SerialLink sees it. Every call except
// wake() (and cts() where modemLinesFromAnyThread()) is made on that one
// thread; wake() may be called from any thread.
class SerialDevice
{
public:
    using Clock = std::chrono::steady_clock;
    enum class WriteResult
    {
        Taken,
        Busy,
        Failed
    };
    enum class WaitResult
    {
        Timeout,
        Input,
        Woken,
        Failed
    };
    enum class DrainResult
    {
        Drained, // everything handed over has left the port
        Pending, // not yet: the deadline passed or wake() was called
        Failed
    };

    virtual ~SerialDevice() = default;

    // Opens the port with its line parameters and handshake, DTR on, and RTS
    // on unless the handshake drives it; input that was waiting before the
    // port was opened is discarded.
    virtual bool open(const SerialParameters &params, QString *error) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Waits until input is waiting, wake() is called or `deadline` passes.
    virtual WaitResult wait(Clock::time_point deadline) = 0;
    // Appends what is waiting, without blocking. False when the port failed.
    virtual bool read(QByteArray *into) = 0;
    // Hands one byte to the driver, without blocking.
    virtual WriteResult write(char c) = 0;
    // Hands up to `size` bytes to the driver in one go, without blocking;
    // `taken` tells how many it took (Busy when not all).
    virtual WriteResult writeSome(const char *data, int size, int *taken)
    {
        for (*taken = 0; *taken < size; ++*taken) {
            const WriteResult r = write(data[*taken]);
            if (r != WriteResult::Taken) return r;
        }
        return WriteResult::Taken;
    }
    // 1 CTS on, 0 off, -1 the port does not tell (a pseudo-terminal). On USB
    // adapters this is a request to the adapter (about a millisecond).
    virtual int cts() = 0;
    // cts() may be called from another thread while this one waits, reads
    // or writes.
    virtual bool modemLinesFromAnyThread() const { return false; }
    // Bytes the driver still holds for sending, -1 when it does not tell. Not
    // counted: the UART's FIFO and a USB adapter's own buffer.
    virtual qint64 outputQueue() = 0;
    // Waits until every byte handed over has left the port, the UART's FIFO
    // and an adapter's buffer included, but no longer than `deadline` and
    // not past a wake(). May be called again to go on waiting.
    virtual DrainResult drain(Clock::time_point deadline) = 0;
    // Drops what the driver still holds for sending (a line that will never
    // take it), so that closing the port does not wait for it.
    virtual void discardOutput() = 0;
    // Ends a wait() at once. Any thread.
    virtual void wake() = 0;
    // The port is being closed: an open() still under way (a device server
    // that is slow to answer) gives up at once. Any thread.
    virtual void abandon() { wake(); }
    // Why the last call failed.
    virtual QString errorString() const = 0;
};

// The system's serial port (QSerialPort; on Unix its descriptor is polled and
// written directly so that waits have sub-millisecond precision).
std::unique_ptr<SerialDevice> createSystemSerialDevice();
// The device for a port name: a device server in the network for
// tcp://HOST:PORT and rfc2217://HOST:PORT, else the system's serial port.
std::unique_ptr<SerialDevice> createSerialDevice(const QString &portName);

// A device this user may not open, as its permissions say it: who owns it
// (user and group names), its permission bits (0600 ...), and the user. Says
// who may open it and what helps: joining the group when its members may use
// the device (and it is not the system's group root), else giving the device
// to the group dialout with a udev rule.
struct DeviceAccess
{
    QString owner;
    QString group;
    unsigned mode = 0; // permission bits
    QString user;      // the user the program runs as
};
QString DeviceAccessAdvice(const QString &name, const QString &path, const DeviceAccess &access);

// Where a SerialLink takes its device from when it opens a port by its
// parameters (tests give a link a fake port this way).
using SerialDeviceFactory = std::function<std::unique_ptr<SerialDevice>()>;
