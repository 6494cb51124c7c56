#include "NetworkSerialDevice.h"

#include "TelnetCodec.h"
#include "WakePipe.h"

#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(Q_OS_LINUX)
#include <linux/sockios.h>
#endif
#endif

namespace {

const QLatin1String RawScheme("tcp://");
const QLatin1String TelnetScheme("rfc2217://");

} // namespace

bool NetworkPortName::isNetworkName(const QString &name)
{
    const QString n = name.trimmed();
    return n.startsWith(RawScheme, Qt::CaseInsensitive) || n.startsWith(TelnetScheme, Qt::CaseInsensitive);
}

std::optional<NetworkPortName> NetworkPortName::parse(const QString &name, QString *error)
{
    auto refuse = [&](const QString &why) -> std::optional<NetworkPortName> {
        if (error)
            *error = QStringLiteral("\"%1\" is no network port of the form tcp://HOST:PORT or "
                                    "rfc2217://HOST:PORT: %2.")
                         .arg(name, why);
        return std::nullopt;
    };
    const QString n = name.trimmed();
    NetworkPortName p;
    QString rest;
    if (n.startsWith(RawScheme, Qt::CaseInsensitive)) {
        p.kind = Kind::RawTcp;
        rest = n.mid(RawScheme.size());
    } else if (n.startsWith(TelnetScheme, Qt::CaseInsensitive)) {
        p.kind = Kind::Rfc2217;
        rest = n.mid(TelnetScheme.size());
    } else {
        return refuse(QStringLiteral("it starts with neither tcp:// nor rfc2217://"));
    }
    const int colon = rest.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) return refuse(QStringLiteral("the port number is missing"));
    const QString host = rest.left(colon);
    const QString port = rest.mid(colon + 1);
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(port).hasMatch() || port.toInt() < 1 || port.toInt() > 65535)
        return refuse(QStringLiteral("the port number \"%1\" is not one of 1 to 65535").arg(port));
    if (host.isEmpty()) return refuse(QStringLiteral("the host is missing"));
    if (host.startsWith(QLatin1Char('['))) {
        // An IPv6 address; the system checks it when the port is opened.
        static const QRegularExpression v6(QStringLiteral("^\\[[0-9A-Fa-f:.]{2,45}\\]$"));
        if (!v6.match(host).hasMatch() || !host.contains(QLatin1Char(':')))
            return refuse(QStringLiteral("\"%1\" is no IPv6 address").arg(host));
        p.host = host.mid(1, host.size() - 2);
    } else {
        // A host name (letters, digits, hyphens, labels of up to 63) or an
        // IPv4 address.
        static const QRegularExpression hostName(
            QStringLiteral("^(?=.{1,253}$)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                           "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\\.?$"));
        if (!hostName.match(host).hasMatch())
            return refuse(QStringLiteral("\"%1\" is no host name or address").arg(host));
        p.host = host;
    }
    p.port = static_cast<quint16>(port.toInt());
    return p;
}

QString networkPortNameProblem(const QString &name)
{
    QString why;
    if (NetworkPortName::isNetworkName(name) && !NetworkPortName::parse(name, &why)) return why;
    return QString();
}

#if defined(Q_OS_UNIX)

namespace {

using Clock = SerialDevice::Clock;
using namespace std::chrono_literals;

// How long a device server may take to accept the connection, and to answer
// the port settings (COM Port Control). On a shop network both take
// milliseconds; an address where nobody answers is told after this. An
// open() waits for it (openAsync() does not), so it is kept short; abandon()
// ends it at once.
constexpr auto ConnectTimeout = 1s;
constexpr auto NegotiationTimeout = 2s;
// How long a close after a discard waits for the device server to take the
// purge.
constexpr auto PurgeWait = 100ms;
// Where a device server cannot take the line parameters or binary data.
const QLatin1String
    RawHint("a device server whose line parameters are set on itself is named tcp://HOST:PORT");
// The most this end keeps for a peer that does not read.
constexpr qsizetype MaxHeld = 64 * 1024;

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

addrinfo numericHints(int flags)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags;
    return hints;
}

struct FreeAddrInfo
{
    void operator()(addrinfo *a) const { ::freeaddrinfo(a); }
};
using AddrInfo = std::unique_ptr<addrinfo, FreeAddrInfo>;

// The socket address of an address given as text (no look-up); null when it
// is none.
AddrInfo numericAddress(const QString &address, const QByteArray &service)
{
    const addrinfo hints = numericHints(AI_NUMERICHOST | AI_NUMERICSERV);
    addrinfo *found = nullptr;
    if (::getaddrinfo(address.toUtf8().constData(), service.constData(), &hints, &found) != 0) return nullptr;
    return AddrInfo(found);
}

bool isNumericHost(const QString &host)
{
    return numericAddress(host, "1") != nullptr;
}

// A TCP connection to a device server, polled and written directly (like the
// system's serial port on Unix) so that waits have sub-millisecond precision
// and a received DC3 ends the wait at once.
class NetworkSerialDevice final : public SerialDevice
{
public:
    NetworkSerialDevice(HostLookup lookup, std::chrono::milliseconds lookupLimit)
        : Lookup(lookup ? std::move(lookup) : HostLookup(systemHostLookup)), LookupLimit(lookupLimit)
    {
    }
    ~NetworkSerialDevice() override { close(); }

    bool open(const SerialParameters &params, QString *error) override
    {
        close();
        Name = params.portName.trimmed();
        const auto fail = [&](const QString &why) {
            if (error) *error = why;
            close();
            return false;
        };
        QString why;
        const auto address = NetworkPortName::parse(Name, &why);
        if (!address) return fail(why);
        Telnet = address->kind == NetworkPortName::Kind::Rfc2217;
        if (!connectTo(*address, &why)) return fail(QStringLiteral("%1: %2").arg(Name, why));
        if (Telnet && !negotiate(params, &why)) return fail(QStringLiteral("%1: %2").arg(Name, why));
        return true;
    }

    void close() override
    {
        if (Fd >= 0) {
            // What the device server has not taken is dropped, not sent
            // after the close; unless it took everything, the purge last
            // (it then drops what it holds for the line itself).
            if (DropOutput && !(PurgeSent && acknowledgedWithin(PurgeWait))) {
                const linger l{1, 0};
                ::setsockopt(Fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            }
            ::close(Fd);
        }
        Fd = -1;
        Out.clear();
        DropOutput = false;
        PurgeSent = false;
        FailPending = false;
        Codec = TelnetCodec();
        Cts = -1;
        UnknownCts = -1;
    }

    bool isOpen() const override { return Fd >= 0; }

    WaitResult wait(Clock::time_point deadline) override
    {
        // A failure found behind data that read() handed over first.
        if (FailPending) return WaitResult::Input;
        // Input first: what the peer sent before it closed is still read;
        // the close itself shows in read().
        return waitOnDescriptor<WaitResult>(
            Wake, Fd, deadline, true, &Error, [this] { return lostText(socketError()); }, systemError);
    }

    bool read(QByteArray *into) override
    {
        if (FailPending) return false;
        const qsizetype before = into->size();
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(Fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                if (Telnet) {
                    Codec.feed(buf, static_cast<int>(n), into);
                    Out += Codec.takeReplies();
                    if (!Codec.failure().isEmpty()) {
                        // What came before it is handed over first; the
                        // next read fails.
                        Error = Codec.failure();
                        FailPending = into->size() > before;
                        return FailPending;
                    }
                    // A peer that asks and asks and reads no answer.
                    if (Out.size() > MaxHeld) {
                        Error =
                            QStringLiteral("the device server sends requests and does not read the answers");
                        return false;
                    }
                    learnCts();
                } else {
                    into->append(buf, n);
                }
                if (n < static_cast<ssize_t>(sizeof buf)) break;
                continue;
            }
            if (n == 0) {
                Error = QStringLiteral("the device server closed the connection");
                return false;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            Error = lostText(errno);
            return false;
        }
        return flush();
    }

    WriteResult write(char c) override
    {
        int taken = 0;
        return writeSome(&c, 1, &taken);
    }

    // What the socket does not take at once is kept (a few bytes at most)
    // and goes before anything else; until it has gone the device is busy.
    WriteResult writeSome(const char *data, int size, int *taken) override
    {
        *taken = 0;
        if (!flush()) return WriteResult::Failed;
        if (!Out.isEmpty() || (Telnet && Codec.suspended())) return WriteResult::Busy;
        Out = Telnet ? TelnetCodec::escape(data, size) : QByteArray(data, size);
        const qsizetype before = Out.size();
        if (!flush()) return WriteResult::Failed;
        if (Out.size() == before) {
            // The socket took nothing: the bytes are not the device's yet.
            Out.clear();
            return WriteResult::Busy;
        }
        *taken = size;
        return WriteResult::Taken;
    }

    // Line state as the device server notifies it (COM Port Control); a raw
    // connection does not tell.
    int cts() override { return Cts.load(); }
    bool modemLinesFromAnyThread() const override { return true; }

    // What this end still holds unsent: its own remainder and, on Linux, the
    // bytes in the socket's send queue not yet sent (SIOCOUTQNSD). Bytes sent
    // and not yet acknowledged are on their way to the device server, as a
    // character in the UART's shift register is on its way to the machine:
    // counting them would tie the rate to the network's round trip.
    qint64 outputQueue() override
    {
        flush();
        qint64 queued = Out.size();
#if defined(SIOCOUTQNSD)
        int unsent = 0;
        if (::ioctl(Fd, SIOCOUTQNSD, &unsent) == 0) queued += unsent;
#endif
        return queued;
    }

    // Drained when the device server has acknowledged every byte (on Linux
    // SIOCOUTQ: unsent and unacknowledged); what its own buffer and UART
    // hold then is no more than the line clock already waited for.
    DrainResult drain(Clock::time_point deadline) override
    {
        for (;;) {
            if (!flush()) return DrainResult::Failed;
            int queued = 0;
#if defined(SIOCOUTQ)
            if (::ioctl(Fd, SIOCOUTQ, &queued) != 0) queued = 0;
#endif
            if (Out.isEmpty() && queued <= 0) return DrainResult::Drained;
            if (Clock::now() >= deadline) return DrainResult::Pending;
            if (Wake.sleepUntil(std::min(deadline, Clock::now() + 1ms))) return DrainResult::Pending;
        }
    }

    // Drops the remainder; a device server with port control is asked to
    // drop what it holds for the line (PURGE-DATA), and the close waits a
    // moment for it to take that. Otherwise, or when it takes nothing, the
    // close resets the connection.
    void discardOutput() override
    {
        Out.clear();
        DropOutput = true;
        if (Telnet && Fd >= 0 && !PurgeSent) {
            Out = TelnetCodec::purge(TelnetCodec::PurgeToSend);
            const bool ok = flush();
            PurgeSent = ok && Out.isEmpty();
            Out.clear();
        }
    }

    void wake() override
    {
        Wake.wake();
    }

    void abandon() override
    {
        Abandoned = true;
        Wake.wake();
    }

    QString errorString() const override
    {
        return Error;
    }

private:
    static QString lostText(int code)
    {
        return code ? QStringLiteral("the connection to the device server was lost (%1)")
                          .arg(systemError(code))
                    : QStringLiteral("the connection to the device server was lost");
    }

    void learnCts()
    {
        const int state = Codec.modemState();
        Cts = state < 0 ? UnknownCts : ((state & TelnetCodec::ModemStateCts) ? 1 : 0);
    }

    int socketError() const
    {
        int code = 0;
        socklen_t len = sizeof code;
        ::getsockopt(Fd, SOL_SOCKET, SO_ERROR, &code, &len);
        return code;
    }

    // Whether the device server acknowledges every byte sent within `limit`
    // (Linux: SIOCOUTQ zero; elsewhere not known: false).
    bool acknowledgedWithin(Clock::duration limit)
    {
#if defined(SIOCOUTQ)
        const Clock::time_point deadline = Clock::now() + limit;
        for (;;) {
            int queued = 0;
            if (::ioctl(Fd, SIOCOUTQ, &queued) != 0) return false;
            if (queued <= 0) return true;
            if (Clock::now() >= deadline) return false;
            Wake.sleepUntil(std::min(deadline, Clock::now() + 1ms));
        }
#else
        Q_UNUSED(limit);
        return false;
#endif
    }


    // Sends what is kept, as far as the socket takes it. False when the
    // connection failed.
    bool flush()
    {
        while (!Out.isEmpty()) {
            const ssize_t n =
                ::send(Fd, Out.constData(), static_cast<size_t>(Out.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                Out.remove(0, n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            Error = lostText(n < 0 ? errno : 0);
            return false;
        }
        return true;
    }

    // The addresses of the device server as text: an address as it stands,
    // a host name's as the lookup finds them.
    bool addressesOf(const NetworkPortName &address, QStringList *found, QString *why)
    {
        if (isNumericHost(address.host)) {
            *found = {address.host};
            return true;
        }
        // On a helper thread: the lookup may take seconds (a name server that
        // does not answer) and cannot be broken off. This thread waits for
        // it within the limit and until the port is closed; the helper
        // shares only `pending` and ends whenever the lookup returns.
        struct Pending
        {
            std::mutex mutex;
            bool done = false;
            HostAddresses result;
            WakePipe finished;
        };
        const auto pending = std::make_shared<Pending>();
        try {
            std::thread([pending, lookup = Lookup, host = address.host] {
                HostAddresses found = lookup(host);
                std::lock_guard<std::mutex> lock(pending->mutex);
                pending->result = std::move(found);
                pending->done = true;
                pending->finished.wake();
            }).detach();
        } catch (const std::system_error &e) {
            *why = QStringLiteral("the host \"%1\" cannot be looked up (%2)")
                       .arg(address.host, QString::fromLocal8Bit(e.what()));
            return false;
        }
        const Clock::time_point deadline = Clock::now() + LookupLimit;
        HostAddresses r;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(pending->mutex);
                if (pending->done) {
                    r = pending->result;
                    break;
                }
            }
            short events = 0;
            const int n = pollWhileOpening(pending->finished.fd(), POLLIN, deadline, &events);
            if (n == Closing) {
                *why = QStringLiteral("the port was closed while connecting");
                return false;
            }
            if (n < 0) {
                *why = systemError(errno);
                return false;
            }
            if (n == 0) {
                *why = QStringLiteral("the host \"%1\" was not found within %2 s (the name server does not "
                                      "answer)")
                           .arg(address.host)
                           .arg(std::chrono::duration<double>(LookupLimit).count());
                return false;
            }
        }
        if (r.addresses.isEmpty()) {
            *why = r.error.isEmpty() ? QStringLiteral("the host \"%1\" is not known").arg(address.host)
                                     : r.error;
            return false;
        }
        *found = r.addresses;
        return true;
    }

    bool connectTo(const NetworkPortName &address, QString *why)
    {
        QStringList addresses;
        if (!addressesOf(address, &addresses, why)) return false;
        const QByteArray service = QByteArray::number(address.port);
        std::vector<AddrInfo> found;
        for (const QString &a : addresses)
            if (AddrInfo one = numericAddress(a, service)) found.push_back(std::move(one));
        if (found.empty()) {
            *why = QStringLiteral("the host \"%1\" has no address to connect to").arg(address.host);
            return false;
        }
        const Clock::time_point deadline = Clock::now() + ConnectTimeout;
        int lastError = ETIMEDOUT;
        for (const AddrInfo &each : found) {
            if (Fd >= 0) break;
            const addrinfo *a = each.get();
            const int fd =
                ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0) {
                lastError = errno;
                continue;
            }
            int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
            if (r != 0 && errno == EINPROGRESS) {
                short events = 0;
                r = pollWhileOpening(fd, POLLOUT, deadline, &events);
                if (r == Closing) {
                    ::close(fd);
                    *why = QStringLiteral("the port was closed while connecting");
                    return false;
                }
                int code = ETIMEDOUT;
                if (r > 0) {
                    socklen_t len = sizeof code;
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &len);
                }
                r = code == 0 ? 0 : -1;
                errno = code;
            }
            if (r != 0) {
                lastError = errno;
                ::close(fd);
                continue;
            }
            Fd = fd;
        }
        if (Fd < 0) {
            *why = QStringLiteral("the device server does not answer (%1)").arg(systemError(lastError));
            return false;
        }
        // Every paced byte goes out at once; a peer that vanishes is found
        // within seconds, idle or not: no acknowledgement for 10 s, or no
        // answer to three probes 2 s apart after 5 s of quiet.
        const int on = 1;
        ::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::setsockopt(Fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
#if defined(TCP_KEEPIDLE)
        const int idle = 5, interval = 2, count = 3;
        ::setsockopt(Fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
        ::setsockopt(Fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
        ::setsockopt(Fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
#endif
#if defined(TCP_USER_TIMEOUT)
        const unsigned int userTimeout = 10000;
        ::setsockopt(Fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
#endif
        return true;
    }

    static constexpr int Closing = -2;
    // ppoll() on `fd` for `events` while the port opens: wake-ups are passed
    // over, abandon() ends the wait (Closing); EINTR is retried.
    int pollWhileOpening(int fd, short events, Clock::time_point deadline, short *got)
    {
        for (;;) {
            if (Abandoned.load()) return Closing;
            pollfd fds[2] = {{fd, events, 0}, {Wake.fd(), POLLIN, 0}};
            const timespec ts = timeoutUntil(deadline);
            const int r = ::ppoll(fds, 2, &ts, nullptr);
            if (r < 0 && errno == EINTR) continue;
            if (r > 0 && (fds[1].revents & POLLIN)) {
                Wake.empty();
                if (fds[0].revents == 0) continue;
            }
            *got = fds[0].revents;
            return r;
        }
    }

    // Asks for binary transmission both ways and for port control; once the
    // server agreed to port control (its DO: a strict server ignores a
    // subnegotiation before it), sets the remote port, and waits until the
    // server has confirmed each setting and agreed to binary transmission.
    // Data that arrives meanwhile was waiting before the open and is dropped.
    bool negotiate(const SerialParameters &params, QString *why)
    {
        Out = Codec.start();
        bool settingsSent = false;
        const Clock::time_point deadline = Clock::now() + NegotiationTimeout;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(NegotiationTimeout).count();
        QByteArray dropped;
        for (;;) {
            if (!settingsSent && Codec.comPortAccepted()) {
                Out += TelnetCodec::portSettings(params);
                settingsSent = true;
            }
            if (!flush()) {
                *why = Error;
                return false;
            }
            if (Codec.comPortRefused()) {
                *why = QStringLiteral("the device server does not offer port control (RFC 2217); %1")
                           .arg(RawHint);
                return false;
            }
            if (Codec.binaryRefused()) {
                *why =
                    QStringLiteral("the device server refuses binary transmission (RFC 856), without which "
                                   "8-bit characters do not pass unchanged; %1")
                        .arg(RawHint);
                return false;
            }
            const bool confirmed = settingsSent && allConfirmed();
            if (confirmed) {
                if (!settingsAsAsked(params, why)) return false;
                if (Codec.binary()) break;
            }
            short events = 0;
            const int r = pollWhileOpening(Fd, static_cast<short>(POLLIN | (Out.isEmpty() ? 0 : POLLOUT)),
                                           deadline, &events);
            if (r == Closing) {
                *why = QStringLiteral("the port was closed while connecting");
                return false;
            }
            if (r == 0) {
                *why = confirmed
                           ? QStringLiteral("the device server did not agree to binary transmission (RFC "
                                            "856) within %1 s; %2")
                                 .arg(seconds)
                                 .arg(RawHint)
                           : QStringLiteral("the device server did not confirm the port settings (RFC "
                                            "2217) within %1 s: %2")
                                 .arg(seconds)
                                 .arg(unconfirmed(settingsSent));
                return false;
            }
            if (r < 0 || !read(&dropped) || !Codec.failure().isEmpty()) {
                *why = r < 0 ? systemError(errno) : Error;
                return false;
            }
            dropped.clear();
        }
        // In the RTS/CTS modes CTS counts as on until the server tells (its
        // UART obeys CTS itself; many servers notify only changes).
        UnknownCts = params.hardwareHandshake() ? 1 : -1;
        learnCts();
        return true;
    }

    bool allConfirmed() const
    {
        const TelnetCodec::Confirmed &c = Codec.confirmed();
        return c.baudRate && c.dataSize && c.parity && c.stopSize && c.control;
    }

    // What the server has not answered yet.
    QString unconfirmed(bool settingsSent) const
    {
        if (!settingsSent) return QStringLiteral("no answer to the request for port control");
        const TelnetCodec::Confirmed &c = Codec.confirmed();
        QStringList missing;
        if (!c.baudRate) missing << QStringLiteral("baud rate");
        if (!c.dataSize) missing << QStringLiteral("data bits");
        if (!c.parity) missing << QStringLiteral("parity");
        if (!c.stopSize) missing << QStringLiteral("stop bits");
        if (!c.control) missing << QStringLiteral("handshake");
        return QStringLiteral("no answer about %1").arg(missing.join(QStringLiteral(", ")));
    }

    // The settings the server confirmed are those asked for; else why not.
    bool settingsAsAsked(const SerialParameters &params, QString *why) const
    {
        const TelnetCodec::Confirmed &c = Codec.confirmed();
        if (*c.baudRate != static_cast<quint32>(params.baudRate)) {
            *why = QStringLiteral("the device server set %1 baud instead of %2")
                       .arg(*c.baudRate)
                       .arg(params.baudRate);
            return false;
        }
        QStringList wrong;
        if (*c.dataSize != static_cast<int>(params.dataBits))
            wrong << QStringLiteral("%1 data bits instead of %2").arg(*c.dataSize).arg(int(params.dataBits));
        const int parity = TelnetCodec::parityCode(params.parity);
        if (*c.parity != parity)
            wrong << QStringLiteral("%1 parity instead of %2").arg(parityName(*c.parity), parityName(parity));
        // Stop bits as asked, or "2" for 1.5 with 5 data bits: there a UART's
        // 2 stop bits are 1.5 (a server on a system that knows no 1.5, as
        // termios, sets those and says so).
        const int stop = TelnetCodec::stopSizeCode(params.stopBits);
        if (*c.stopSize != stop && !(stop == 3 && *c.stopSize == 2 && params.dataBits == QSerialPort::Data5))
            wrong
                << QStringLiteral("%1 instead of %2").arg(stopName(*c.stopSize, true), stopName(stop, false));
        if (!wrong.isEmpty()) {
            *why = QStringLiteral("the device server refused the line parameters: it set %1")
                       .arg(wrong.join(QStringLiteral(", ")));
            return false;
        }
        if (*c.control != TelnetCodec::controlCode(params)) {
            *why = QStringLiteral("the device server refused the handshake");
            return false;
        }
        return true;
    }

    static QString parityName(int code)
    {
        static const char *const names[] = {"no", "odd", "even", "mark", "space"};
        return code >= 1 && code <= 5 ? QString::fromLatin1(names[code - 1])
                                      : QStringLiteral("code %1").arg(code);
    }

    // A stop size code as text, with its unit or bare ("2 stop bits", "2").
    static QString stopName(int code, bool unit)
    {
        const QString n = code == 3 ? QStringLiteral("1.5") : QString::number(code);
        if (code < 1 || code > 3) return unit ? QStringLiteral("stop size code %1").arg(code) : n;
        return unit ? n + (code == 1 ? QStringLiteral(" stop bit") : QStringLiteral(" stop bits")) : n;
    }

    HostLookup Lookup;
    std::chrono::milliseconds LookupLimit;
    QString Name;
    int Fd = -1;
    WakePipe Wake;
    bool Telnet = false;
    bool DropOutput = false;
    bool PurgeSent = false;   // the socket took PURGE-DATA after a discard
    bool FailPending = false; // read() fails next, after the data it handed over
    TelnetCodec Codec;
    QByteArray Out; // taken, not yet taken by the socket (escaped)
    std::atomic<int> Cts{-1};
    std::atomic<bool> Abandoned{false};
    int UnknownCts = -1;
    QString Error;
};

} // namespace

HostAddresses systemHostLookup(const QString &host)
{
    const addrinfo hints = numericHints(0);
    addrinfo *found = nullptr;
    HostAddresses r;
    if (const int code = ::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found); code != 0) {
        r.error = QStringLiteral("the host \"%1\" is not known (%2)")
                      .arg(host, QString::fromLocal8Bit(::gai_strerror(code)));
        return r;
    }
    for (addrinfo *a = found; a; a = a->ai_next) {
        char text[NI_MAXHOST];
        if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0 &&
            !r.addresses.contains(QString::fromLatin1(text)))
            r.addresses << QString::fromLatin1(text);
    }
    ::freeaddrinfo(found);
    return r;
}

std::unique_ptr<SerialDevice> createNetworkSerialDevice(HostLookup lookup,
                                                        std::chrono::milliseconds lookupLimit)
{
    return std::make_unique<NetworkSerialDevice>(std::move(lookup), lookupLimit);
}

#else

namespace {

// Not yet built for this system: every open says so.
class UnavailableNetworkDevice final : public SerialDevice
{
public:
    bool open(const SerialParameters &params, QString *error) override
    {
        if (error)
            *error =
                QStringLiteral("%1: network ports are not available on this system").arg(params.portName);
        return false;
    }
    void close() override {}
    bool isOpen() const override { return false; }
    WaitResult wait(Clock::time_point) override { return WaitResult::Failed; }
    bool read(QByteArray *) override { return false; }
    WriteResult write(char) override { return WriteResult::Failed; }
    int cts() override { return -1; }
    qint64 outputQueue() override { return 0; }
    DrainResult drain(Clock::time_point) override { return DrainResult::Failed; }
    void discardOutput() override {}
    void wake() override {}
    QString errorString() const override { return QString(); }
};

} // namespace

HostAddresses systemHostLookup(const QString &host)
{
    return {{},
            QStringLiteral("the host \"%1\" is not known: network ports are not available on this system")
                .arg(host)};
}

std::unique_ptr<SerialDevice> createNetworkSerialDevice(HostLookup, std::chrono::milliseconds)
{
    return std::make_unique<UnavailableNetworkDevice>();
}

#endif
