#include "SerialDevice.h"

#include "NetworkSerialDevice.h"
#include "Platform.h"
#include "WakePipe.h"

#include <QDir>
#include <QFile>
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
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
    if (const QString why = p.unsupportedReason(); !why.isEmpty()) {
        if (error) *error = why;
        return false;
    }
#if !defined(Q_OS_WIN)
    // With 5 data bits the UART's "2 stop bits" is 1.5.
    if (stop == QSerialPort::OneAndHalfStop) stop = QSerialPort::TwoStop;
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

#if defined(Q_OS_UNIX)
// The device file a port name stands for: a path as given, a bare name in /dev.
QString devicePath(const QString &name)
{
    return name.contains(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name;
}

// "1234 name" of a process ("1234" when its name cannot be read).
QString describeProcess(const QString &pid)
{
    if (pid == QString::number(::getpid())) return pid + QStringLiteral(" this program");
    QFile comm(QStringLiteral("/proc/") + pid + QStringLiteral("/comm"));
    if (!comm.open(QIODevice::ReadOnly)) return pid;
    return pid + QLatin1Char(' ') + QString::fromLocal8Bit(comm.readAll().trimmed());
}

// The processes that have the device of `path` open, where the system tells
// (/proc, for the processes this user may look at).
QStringList processesUsing(const QString &path)
{
    struct stat device = {};
    if (::stat(QFile::encodeName(path).constData(), &device) != 0) return {};
    QStringList found;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        if (pid.isEmpty() || !pid.at(0).isDigit()) continue;
        const QString fds = QStringLiteral("/proc/") + pid + QStringLiteral("/fd");
        const QStringList entries = QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot);
        for (const QString &fd : entries) {
            struct stat st = {};
            if (::stat(QFile::encodeName(fds + QLatin1Char('/') + fd).constData(), &st) != 0) continue;
            const bool same = S_ISCHR(device.st_mode)
                                  ? S_ISCHR(st.st_mode) && st.st_rdev == device.st_rdev
                                  : st.st_dev == device.st_dev && st.st_ino == device.st_ino;
            if (!same) continue;
            found << describeProcess(pid);
            break;
        }
    }
    return found;
}

// The processes that hold a lock on the file of `path` (/proc/locks).
QStringList lockHolders(const QString &path)
{
    struct stat st = {};
    QFile locks(QStringLiteral("/proc/locks"));
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !locks.open(QIODevice::ReadOnly)) return {};
    const QString file = QStringLiteral("%1:%2:%3")
                             .arg(major(st.st_dev), 2, 16, QLatin1Char('0'))
                             .arg(minor(st.st_dev), 2, 16, QLatin1Char('0'))
                             .arg(st.st_ino);
    QStringList found;
    // "1: FLOCK  ADVISORY  WRITE 1234 00:19:5 0 EOF"
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 6 || QString::fromLatin1(f.at(5)) != file) continue;
        const QString entry = describeProcess(QString::fromLatin1(f.at(4)));
        if (!found.contains(entry)) found << entry;
    }
    return found;
}

QString inUse(const QString &name, const QString &path)
{
    // Another Corvel program holds its lock on the device; else whoever has it open.
    QStringList users = lockHolders(path);
    if (users.isEmpty()) users = processesUsing(path);
    if (users.isEmpty())
        return QStringLiteral("%1 is in use by another program; close it there first.").arg(name);
    return QStringLiteral("%1 is in use by another program (process %2); close it there first.")
        .arg(name, users.join(QStringLiteral(", ")));
}

// Why the device cannot be opened, when the reason is the device itself: it
// is no serial port, it is in use, or this user may not use it. Empty when
// none of these.
QString whyNotOpened(const QString &name, const QString &path)
{
    struct stat st = {};
    const QByteArray file = QFile::encodeName(path);
    if (::stat(file.constData(), &st) != 0) return QString();
    if (!S_ISCHR(st.st_mode))
        return QStringLiteral("%1 is not a serial port (%2).")
            .arg(name, S_ISDIR(st.st_mode) ? QStringLiteral("a folder") : QStringLiteral("a file"));
    if (::access(file.constData(), R_OK | W_OK) != 0 && errno == EACCES) {
        // Each look-up's answer is copied before the next one overwrites it.
        auto userName = [](uid_t uid) {
            const passwd *p = ::getpwuid(uid);
            return p ? QString::fromLocal8Bit(p->pw_name) : QString::number(uid);
        };
        const group *g = ::getgrgid(st.st_gid);
        DeviceAccess access;
        access.group = g ? QString::fromLocal8Bit(g->gr_name) : QString::number(st.st_gid);
        access.owner = userName(st.st_uid);
        access.user = userName(::geteuid());
        access.mode = st.st_mode & 07777;
        return DeviceAccessAdvice(name, path, access);
    }
    return QString();
}
#endif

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
#if defined(Q_OS_UNIX)
    const QString path = devicePath(name);
    if (const QString why = whyNotOpened(params.portName, path); !why.isEmpty()) {
        if (error) *error = why;
        return nullptr;
    }
#endif
    if (!port->open(QIODevice::ReadWrite)) {
        QString why = QStringLiteral("%1: %2").arg(params.portName, port->errorString());
#if defined(Q_OS_UNIX)
        // Held under its own name (a lock file) or, for others than root,
        // under any name (exclusive mode).
        if (port->error() == QSerialPort::PermissionError || !processesUsing(path).isEmpty())
            why = inUse(params.portName, path);
#else
        if (port->error() == QSerialPort::PermissionError)
            why = QStringLiteral("%1 is in use by another program, or this user may not use it.")
                      .arg(params.portName);
#endif
        if (error) *error = why;
        return nullptr;
    }
#if defined(Q_OS_UNIX)
    // One program per device, whatever name each gave it (a link, by-id, the
    // pseudo-terminal's own name), root included: a lock on the device itself.
    if (::flock(static_cast<int>(port->handle()), LOCK_EX | LOCK_NB) != 0) {
        port->close();
        if (error) *error = inUse(params.portName, path);
        return nullptr;
    }
#endif
    if (!configure(*port, params, error)) {
        port->close();
        return nullptr;
    }
    return port;
}

#if defined(Q_OS_UNIX)

// A pseudo-terminal's other side (Linux: the slaves of /dev/ptmx).
bool isPseudoTerminal(int fd)
{
#if defined(Q_OS_LINUX)
    struct stat st = {};
    return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 &&
           major(st.st_rdev) <= 143;
#else
    Q_UNUSED(fd);
    return false;
#endif
}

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
    UnixSerialDevice() = default;
    ~UnixSerialDevice() override { close(); }

    bool open(const SerialParameters &params, QString *error) override
    {
        Port = openPort(params, error);
        if (!Port) return false;
        Fd = static_cast<int>(Port->handle());
        CtsKnown = true;
        Queue = isPseudoTerminal(Fd) ? QueueAnswer::Empty : QueueAnswer::Asked;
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

    WaitResult wait(Clock::time_point deadline) override
    {
        return waitOnDescriptor<WaitResult>(
            Wake, Fd, deadline, false, &Error,
            [] { return QStringLiteral("the line was hung up or the device was removed"); },
            [](int code) { return QString::fromLocal8Bit(std::strerror(code)); });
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
        int taken = 0;
        return writeSome(&c, 1, &taken);
    }

    WriteResult writeSome(const char *data, int size, int *taken) override
    {
        *taken = 0;
        for (;;) {
            const ssize_t n = ::write(Fd, data, static_cast<size_t>(size));
            if (n > 0) {
                *taken = static_cast<int>(n);
                return n == size ? WriteResult::Taken : WriteResult::Busy;
            }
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

    // Asked before every write at speed, so never where the answer is known:
    // a pseudo-terminal holds nothing (what is written is at the other end at
    // once), and a driver that does not tell once does not tell later.
    qint64 outputQueue() override
    {
        if (Queue != QueueAnswer::Asked) return Queue == QueueAnswer::Empty ? 0 : -1;
        const qint64 queued = Platform::serialOutputQueue(Fd);
        if (queued < 0) Queue = QueueAnswer::Unknown;
        return queued;
    }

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
            if (Wake.sleepUntil(std::min(deadline, Clock::now() + 2ms))) return DrainResult::Pending;
        }
        if (!Drain->done() && Wake.sleepUntil(deadline, Drain->doneFd())) return DrainResult::Pending;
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

    void wake() override { Wake.wake(); }

    QString errorString() const override { return Error; }

private:
    std::unique_ptr<QSerialPort> Port;
    std::shared_ptr<DrainJob> Drain;
    int Fd = -1;
    WakePipe Wake;
    std::atomic<bool> CtsKnown{true};
    enum class QueueAnswer
    {
        Asked,  // the driver is asked
        Empty,  // a pseudo-terminal: always empty
        Unknown // the driver does not tell
    } Queue = QueueAnswer::Asked;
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

QString DeviceAccessAdvice(const QString &name, const QString &path, const DeviceAccess &access)
{
    const QString mode = QStringLiteral("0%1").arg(access.mode & 0777, 3, 8, QLatin1Char('0'));
    const bool ownerMay = (access.mode & 0600) == 0600;
    const bool groupMay = (access.mode & 0060) == 0060;
    const bool systemGroup = access.group == QLatin1String("root");
    QString who;
    if (ownerMay && groupMay)
        who = QStringLiteral("only %1 and the members of the group \"%2\" may open it").arg(access.owner, access.group);
    else if (ownerMay)
        who = QStringLiteral("only %1 may open it").arg(access.owner);
    else if (groupMay)
        who = QStringLiteral("only the members of the group \"%1\" may open it").arg(access.group);
    else
        who = QStringLiteral("nobody but root may open it");
    QString text = QStringLiteral("%1: the user %2 may not open the port. The device %3 belongs to %4 (group "
                                  "\"%5\", permissions %6): %7.")
                       .arg(name, access.user, QDir::toNativeSeparators(path), access.owner, access.group, mode,
                            who);
    const QString user = access.user.isEmpty() ? QStringLiteral("USER") : access.user;
    if (groupMay && !systemGroup)
        return text + QStringLiteral(" Add the user to that group (sudo usermod -aG %1 %2), then log out and "
                                     "in again.")
                          .arg(access.group, user);
    // Joining a group does not help (or would give the user root's files):
    // the device itself has to be given to the serial ports' group.
    QString device = QFileInfo(path).fileName();
    while (!device.isEmpty() && device.back().isDigit())
        device.chop(1);
    return text + QStringLiteral(" Let the group \"dialout\" use it: a udev rule such as KERNEL==\"%1[0-9]*\", "
                                 "GROUP=\"dialout\", MODE=\"0660\" in /etc/udev/rules.d/50-serial.rules (then "
                                 "sudo udevadm trigger, or plug the adapter in again), and the user in that "
                                 "group (sudo usermod -aG dialout %2, then log out and in again).")
                      .arg(device.isEmpty() ? QStringLiteral("tty") : device, user);
}

std::unique_ptr<SerialDevice> createSystemSerialDevice()
{
#if defined(Q_OS_UNIX)
    return std::make_unique<UnixSerialDevice>();
#else
    return std::make_unique<QtSerialDevice>();
#endif
}

std::unique_ptr<SerialDevice> createSerialDevice(const QString &portName)
{
    if (NetworkPortName::isNetworkName(portName)) return createNetworkSerialDevice();
    return createSystemSerialDevice();
}
