#include "SerialDevice.h"

#include "Platform.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPort>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

QString describe(const QSerialPort &port, const QString &what)
{
    return QStringLiteral("%1: %2 (%3)").arg(port.portName(), what, port.errorString());
}

// Applies the line parameters of a port setting to an open QSerialPort.
bool configure(QSerialPort &port, const SerialParameters &p, QString *error)
{
    QSerialPort::StopBits stop = p.stopBits;
#if !defined(Q_OS_WIN)
    // termios knows no 1.5 stop bits; a UART set to "2 stop bits" sends 1.5
    // with 5 data bits, and only then.
    if (stop == QSerialPort::OneAndHalfStop) {
        if (p.dataBits != QSerialPort::Data5) {
            if (error)
                *error =
                    QStringLiteral("%1: 1.5 stop bits are possible only with 5 data bits on this system.")
                        .arg(p.portName);
            return false;
        }
        stop = QSerialPort::TwoStop;
    }
#endif
    if (!port.setBaudRate(p.baudRate)) {
        if (error) *error = describe(port, QStringLiteral("baud rate %1 refused").arg(p.baudRate));
        return false;
    }
    if (!port.setParity(p.parity) || !port.setDataBits(p.dataBits) || !port.setStopBits(stop)) {
        if (error) *error = describe(port, QStringLiteral("line parameters refused"));
        return false;
    }
    if (!port.setFlowControl(p.hardwareHandshake() ? QSerialPort::HardwareControl
                                                   : QSerialPort::NoFlowControl)) {
        if (error) *error = describe(port, QStringLiteral("handshake refused"));
        return false;
    }
    // DTR on while the port is open (many controls alarm or refuse input
    // while their DSR is off); RTS on unless the handshake drives it. A port
    // without modem lines (a pseudo-terminal) refuses both: that is fine.
    port.setDataTerminalReady(true);
    if (!p.hardwareHandshake()) port.setRequestToSend(true);
    port.clearError();
    port.clear(QSerialPort::Input);
    return true;
}

// Opens and configures a QSerialPort; null with a message on failure.
std::unique_ptr<QSerialPort> openPort(const SerialParameters &params, QString *error)
{
    auto port = std::make_unique<QSerialPort>();
    // A path (a pseudo-terminal, /dev/serial/by-id/...) may be given relative
    // to the working folder; a bare name is the system's port name.
    QString name = params.portName;
    if (name.contains(QLatin1Char('/')) && !QDir::isAbsolutePath(name))
        name = QFileInfo(name).absoluteFilePath();
    port->setPortName(name);
    if (!port->open(QIODevice::ReadWrite)) {
        if (error) *error = QStringLiteral("%1: %2").arg(params.portName, port->errorString());
        return nullptr;
    }
    if (!configure(*port, params, error)) {
        port->close();
        return nullptr;
    }
    return port;
}

#if defined(Q_OS_UNIX)

// A tcdrain() on a thread of its own, so that a line that never drains (an
// adapter's buffer held by CTS for good) holds only that thread. It drains a
// duplicate of the descriptor and tells through a pipe; everything it touches
// is its own, so it may outlive the device.
class DrainJob
{
public:
    static std::shared_ptr<DrainJob> start(int fd)
    {
        auto job = std::shared_ptr<DrainJob>(new DrainJob);
        if (::pipe(job->Pipe) != 0) return nullptr;
        for (int p : job->Pipe)
            ::fcntl(p, F_SETFD, FD_CLOEXEC);
        const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (dup < 0) return nullptr;
        std::thread([job, dup] {
            int r;
            do {
                r = ::tcdrain(dup);
            } while (r != 0 && errno == EINTR);
            job->Ok = r == 0;
            ::close(dup);
            job->Done = true;
            const char c = 1;
            [[maybe_unused]] auto n = ::write(job->Pipe[1], &c, 1);
        }).detach();
        return job;
    }
    ~DrainJob()
    {
        for (int p : Pipe)
            if (p >= 0) ::close(p);
    }
    int doneFd() const { return Pipe[0]; }
    bool done() const { return Done.load(); }
    bool ok() const { return Ok.load(); }

private:
    DrainJob() = default;
    int Pipe[2] = {-1, -1};
    std::atomic<bool> Done{false};
    std::atomic<bool> Ok{false};
};

// QSerialPort opens and configures the port (lock file, termios); the I/O
// thread then polls and writes its descriptor directly.
class UnixSerialDevice final : public SerialDevice
{
public:
    UnixSerialDevice()
    {
        if (::pipe(WakePipe) == 0) {
            for (int fd : WakePipe)
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
    }
    ~UnixSerialDevice() override
    {
        close();
        for (int fd : WakePipe)
            if (fd >= 0) ::close(fd);
    }

    bool open(const SerialParameters &params, QString *error) override
    {
        Port = openPort(params, error);
        if (!Port) return false;
        Fd = static_cast<int>(Port->handle());
        CtsKnown = true;
        return true;
    }

    void close() override
    {
        if (Port) Port->close();
        Port.reset();
        Fd = -1;
        Drain.reset();
    }

    bool isOpen() const override { return Fd >= 0; }

    static timespec timeoutUntil(Clock::time_point deadline)
    {
        const auto left = deadline - Clock::now();
        timespec ts{0, 0};
        if (left > Clock::duration::zero()) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            ts.tv_sec = static_cast<time_t>(ns / 1000000000);
            ts.tv_nsec = static_cast<long>(ns % 1000000000);
        }
        return ts;
    }

    void emptyWakePipe()
    {
        char buf[64];
        while (::read(WakePipe[0], buf, sizeof buf) > 0) {
        }
    }

    WaitResult wait(Clock::time_point deadline) override
    {
        pollfd fds[2] = {{Fd, POLLIN, 0}, {WakePipe[0], POLLIN, 0}};
        const timespec ts = timeoutUntil(deadline);
        const int n = ::ppoll(fds, 2, &ts, nullptr);
        if (n < 0) {
            if (errno == EINTR) return WaitResult::Woken;
            Error = QString::fromLocal8Bit(std::strerror(errno));
            return WaitResult::Failed;
        }
        if (n == 0) return WaitResult::Timeout;
        if (fds[1].revents & POLLIN) emptyWakePipe();
        // A hung-up tty also reports itself readable (and then reads nothing):
        // the hang-up comes first, or the thread would spin on it.
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            Error = QStringLiteral("the line was hung up or the device was removed");
            return WaitResult::Failed;
        }
        if (fds[0].revents & POLLIN) return WaitResult::Input;
        return WaitResult::Woken;
    }

    bool read(QByteArray *into) override
    {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(Fd, buf, sizeof buf);
            if (n > 0) {
                into->append(buf, n);
                if (n < static_cast<ssize_t>(sizeof buf)) return true;
                continue;
            }
            // A raw tty (VMIN 0, VTIME 0) reads 0 bytes when nothing is waiting;
            // a hang-up shows in wait().
            if (n == 0) return true;
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
            Error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }

    WriteResult write(char c) override
    {
        for (;;) {
            const ssize_t n = ::write(Fd, &c, 1);
            if (n == 1) return WriteResult::Taken;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return WriteResult::Busy;
            Error = n < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("write refused");
            return WriteResult::Failed;
        }
    }

    int cts() override
    {
        if (!CtsKnown) return -1;
        int bits = 0;
        if (::ioctl(Fd, TIOCMGET, &bits) != 0) {
            CtsKnown = false; // no modem lines (pseudo-terminal)
            return -1;
        }
        return (bits & TIOCM_CTS) ? 1 : 0;
    }

    // TIOCMGET on the descriptor is safe beside reads and writes.
    bool modemLinesFromAnyThread() const override { return true; }

    qint64 outputQueue() override { return Platform::serialOutputQueue(Fd); }

    // First the driver's queue (TIOCOUTQ, looked at every 2 ms), then the
    // UART's FIFO and the adapter's buffer (tcdrain on a helper thread): a
    // line held for good costs a blocked helper, never this thread.
    DrainResult drain(Clock::time_point deadline) override
    {
        using namespace std::chrono_literals;
        while (!Drain) {
            const qint64 queued = Platform::serialOutputQueue(Fd);
            if (queued <= 0) {
                Drain = DrainJob::start(Fd);
                if (!Drain) {
                    Error = QString::fromLocal8Bit(std::strerror(errno));
                    return DrainResult::Failed;
                }
                break;
            }
            if (Clock::now() >= deadline) return DrainResult::Pending;
            if (waitFor(-1, std::min(deadline, Clock::now() + 2ms))) return DrainResult::Pending;
        }
        if (!Drain->done() && waitFor(Drain->doneFd(), deadline)) return DrainResult::Pending;
        if (!Drain->done()) return DrainResult::Pending;
        const bool ok = Drain->ok();
        Drain.reset();
        if (!ok) {
            Error = QStringLiteral("the output could not be drained");
            return DrainResult::Failed;
        }
        return DrainResult::Drained;
    }

    void discardOutput() override { ::tcflush(Fd, TCOFLUSH); }

    void wake() override
    {
        const char c = 1;
        [[maybe_unused]] auto n = ::write(WakePipe[1], &c, 1);
    }

    QString errorString() const override { return Error; }

private:
    // Sleeps until `deadline`, or until `fd` (if any) is readable; true when
    // woken by wake().
    bool waitFor(int fd, Clock::time_point deadline)
    {
        pollfd fds[2] = {{WakePipe[0], POLLIN, 0}, {fd, POLLIN, 0}};
        const timespec ts = timeoutUntil(deadline);
        const int n = ::ppoll(fds, fd >= 0 ? 2 : 1, &ts, nullptr);
        if (n > 0 && (fds[0].revents & POLLIN)) {
            emptyWakePipe();
            return true;
        }
        return n < 0 && errno == EINTR;
    }

    std::unique_ptr<QSerialPort> Port;
    std::shared_ptr<DrainJob> Drain;
    int Fd = -1;
    int WakePipe[2] = {-1, -1};
    std::atomic<bool> CtsKnown{true};
    QString Error;
};

#else

// Elsewhere: QSerialPort's blocking calls, with waits of at most 1 ms.
class QtSerialDevice final : public SerialDevice
{
public:
    bool open(const SerialParameters &params, QString *error) override
    {
        Port = openPort(params, error);
        return Port != nullptr;
    }
    void close() override
    {
        if (Port) Port->close();
        Port.reset();
    }
    bool isOpen() const override { return Port && Port->isOpen(); }
    WaitResult wait(Clock::time_point deadline) override
    {
        for (;;) {
            if (Woken.exchange(false)) return WaitResult::Woken;
            if (Port->bytesAvailable() > 0) return WaitResult::Input;
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
            if (left.count() <= 0) return WaitResult::Timeout;
            if (left.count() < 1000) {
                std::this_thread::sleep_until(deadline);
                continue;
            }
            if (Port->waitForReadyRead(1)) return WaitResult::Input;
            if (failed()) return WaitResult::Failed;
        }
    }
    bool read(QByteArray *into) override
    {
        Port->waitForReadyRead(0);
        into->append(Port->readAll());
        return !failed();
    }
    WriteResult write(char c) override
    {
        if (Port->write(&c, 1) != 1) return failed() ? WriteResult::Failed : WriteResult::Busy;
        Port->waitForBytesWritten(0);
        return failed() ? WriteResult::Failed : WriteResult::Taken;
    }
    int cts() override
    {
        const auto pins = Port->pinoutSignals();
        if (Port->error() != QSerialPort::NoError) {
            Port->clearError();
            return -1;
        }
        return pins.testFlag(QSerialPort::ClearToSendSignal) ? 1 : 0;
    }
    qint64 outputQueue() override
    {
        const qint64 own = Port->bytesToWrite();
        if (own > 0) {
            Port->waitForBytesWritten(0);
            return Port->bytesToWrite();
        }
        return Platform::serialOutputQueue(Port->handle());
    }
    // Qt's own buffer, then the driver's queue; the UART's FIFO is not
    // covered (FlushFileBuffers would wait without a limit).
    DrainResult drain(Clock::time_point deadline) override
    {
        for (;;) {
            if (Woken.exchange(false)) return DrainResult::Pending;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (Port->bytesToWrite() > 0)
                Port->waitForBytesWritten(static_cast<int>(std::clamp<qint64>(left, 0, 20)));
            if (failed()) return DrainResult::Failed;
            if (Port->bytesToWrite() <= 0 && Platform::serialOutputQueue(Port->handle()) <= 0)
                return DrainResult::Drained;
            if (left <= 0) return DrainResult::Pending;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void discardOutput() override { Port->clear(QSerialPort::Output); }
    void wake() override { Woken = true; }
    QString errorString() const override { return Error; }

private:
    bool failed()
    {
        const auto e = Port->error();
        if (e == QSerialPort::ReadError || e == QSerialPort::WriteError || e == QSerialPort::ResourceError) {
            Error = Port->errorString();
            return true;
        }
        if (e != QSerialPort::NoError && e != QSerialPort::TimeoutError) Port->clearError();
        if (e == QSerialPort::TimeoutError) Port->clearError();
        return false;
    }
    std::unique_ptr<QSerialPort> Port;
    std::atomic<bool> Woken{false};
    QString Error;
};

#endif

} // namespace

std::unique_ptr<SerialDevice> createSystemSerialDevice()
{
#if defined(Q_OS_UNIX)
    return std::make_unique<UnixSerialDevice>();
#else
    return std::make_unique<QtSerialDevice>();
#endif
}
