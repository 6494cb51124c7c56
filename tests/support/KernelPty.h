#pragma once

#include "SerialDevice.h"
#include "WakePipe.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

// A kernel pseudo-terminal pair with no relay in between: this process holds
// the master, the other side opens the slave by its name (`slave()`, a
// /dev/pts/N). The slave is held open too, so the pair stays up between the
// other side's opens.
class KernelPty
{
public:
    KernelPty()
    {
        Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (Master < 0 || ::grantpt(Master) != 0 || ::unlockpt(Master) != 0) return;
        Slave = QString::fromLocal8Bit(::ptsname(Master));
        Held = ::open(QFile::encodeName(Slave).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    ~KernelPty()
    {
        if (Held >= 0) ::close(Held);
        if (Master >= 0) ::close(Master);
    }
    KernelPty(const KernelPty &) = delete;
    KernelPty &operator=(const KernelPty &) = delete;

    bool ready() const { return Master >= 0 && Held >= 0; }
    int master() const { return Master; }
    QString slave() const { return Slave; }

private:
    int Master = -1;
    int Held = -1;
    QString Slave;
};

// The master of a KernelPty as a serial port (what a simulated machine runs
// on): written and read directly; a pseudo-terminal has no line clock and no
// modem lines. Does not close the descriptor.
class PtyMasterDevice final : public SerialDevice
{
public:
    explicit PtyMasterDevice(int fd) : Fd(fd) {}

    bool open(const SerialParameters &, QString *) override { return Opened = Fd >= 0; }
    void close() override { Opened = false; }
    bool isOpen() const override { return Opened; }
    WaitResult wait(Clock::time_point deadline) override
    {
        // A slave that nobody has open reports a hang-up: the master waits for
        // its other side as a machine waits for its cable.
        WaitResult r = waitOnDescriptor<WaitResult>(
            Wake, Fd, deadline, true, &Error, [] { return QStringLiteral("hung up"); },
            [](int code) { return QString::fromLocal8Bit(std::strerror(code)); });
        if (r == WaitResult::Failed) {
            Wake.sleepUntil(std::min(deadline, Clock::now() + std::chrono::milliseconds(5)));
            r = WaitResult::Timeout;
        }
        return r;
    }
    bool read(QByteArray *into) override
    {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(Fd, buf, sizeof buf);
            if (n > 0) {
                into->append(buf, n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            return true; // nothing more (EAGAIN), or the slave is closed (EIO)
        }
    }
    WriteResult write(char c) override
    {
        const ssize_t n = ::write(Fd, &c, 1);
        if (n == 1) return WriteResult::Taken;
        return WriteResult::Busy;
    }
    int cts() override { return -1; }
    qint64 outputQueue() override { return 0; }
    DrainResult drain(Clock::time_point) override { return DrainResult::Drained; }
    void discardOutput() override {}
    void wake() override { Wake.wake(); }
    QString errorString() const override { return Error; }

private:
    int Fd;
    bool Opened = false;
    WakePipe Wake;
    QString Error;
};
