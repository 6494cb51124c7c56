// bench_network: ports on a device server in the network. ser2net serves one
// end of a socat pseudo-terminal pair, cnc-sim is the machine on the other.
// Prints:
// - effective rate over line rate at 115200 baud, raw (tcp://) and RFC 2217
//   (rfc2217://), without and with XOFF cycles, the largest number of
//   characters that reached the machine after its DC3, CPU per character;
// - the same with XOFF cycles through a relay that delays each direction by
//   half of a round trip (0.5 ms: 1 ms round trip; --rtt MS for another);
// - corvel-cli serve on N ports at once (--ports N, default 16): every
//   machine asks for a program at the same moment; CPU of the server and of
//   ser2net over the run, and whether every machine got its program byte for
//   byte;
// - opening a port whose host name is slow to look up (a name server that
//   does not answer: 4 s, 12 s): how long open() holds its caller, how long
//   openAsync() does, and how long close() takes during the look-up
//   (--open-only: only this).
// A timed program (not a test): run  <build>/bin/bench_network

#include "NetworkSerialDevice.h"
#include "NetworkTestSupport.h"
#include "SerialLink.h"
#include "ServeTestSupport.h"
#include "TransportThread.h"
#include "WakePipe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <deque>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Adds user and system CPU time of this whole process, all threads included, in seconds.
// sendThrough takes the difference of two readings around one send.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// CPU seconds a process has used so far (/proc/PID/stat).
double processCpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray stat = f.readAll();
    // The command name in the second field is in parentheses and may hold spaces, so the split
    // starts two characters after the last ')'. The state field becomes index 0, which makes
    // indices 11 and 12 the utime and stime fields.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // Gives 0 when the file cannot be read, for example once the process has ended, or when it has
    // too few fields to reach index 12.
    if (fields.size() < 13) return 0;
    // Converts clock ticks to seconds, for example 250 ticks at 100 ticks a second is 2.5 s.
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// Builds a program from a header, `blocks` numbered lines from N1, and an M30 tail. Each line is
// at most 40 bytes while the block number has fewer than seven digits, which is why sendThrough
// asks for bytes / 40 blocks.
QByteArray program(int blocks)
{
    QByteArray p = "%\nO1234(BENCH)\n";
    for (int i = 1; i <= blocks; ++i)
        p +=
            QStringLiteral("N%1 G01 X%2.125 Y-%3.5 Z0.25 F1200\n").arg(i).arg(i % 300).arg(i % 77).toLatin1();
    return p + "M30\n%\n";
}

// A TCP relay on loopback that holds every byte for `delay` in each
// direction: a network with a round trip of twice that.
class DelayRelay
{
public:
    // The listener's port is filled in before the thread starts, so port() is valid as soon as the
    // constructor returns.
    DelayRelay(int targetPort, std::chrono::microseconds delay) : Target(targetPort), Delay(delay)
    {
        Listener = loopbackSocket(&Port, 1);
        Thread = std::thread([this] { run(); });
    }
    // run() wakes at least every 50 ms while waiting for a client and every 20 ms while relaying,
    // so it sees Stop and join returns. The client and server sockets are closed by run() itself.
    ~DelayRelay()
    {
        Stop = true;
        Thread.join();
        ::close(Listener);
    }
    int port() const { return Port; }

private:
    // A chunk of received bytes and the moment it may be passed on.
    struct Held
    {
        Clock::time_point due;
        QByteArray bytes;
    };
    void run()
    {
        pollfd l{Listener, POLLIN, 0};
        // Polling in 50 ms steps lets a relay that never gets a client still stop.
        while (!Stop && ::poll(&l, 1, 50) <= 0) {
        }
        if (Stop) return;
        // Only one connection is accepted; the listener is not polled again after this.
        const int client = ::accept(Listener, nullptr, nullptr);
        // Each accepted client gets its own blocking connection to Target on loopback.
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<quint16>(Target));
        ::connect(server, reinterpret_cast<sockaddr *>(&a), sizeof a);
        // TCP_NODELAY on both sockets keeps small writes, such as a single flow-control character,
        // from being held back on top of the intended delay.
        const int on = 1;
        for (int fd : {client, server})
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const int fds[2] = {client, server};
        std::deque<Held> queues[2]; // [0]: client to server, [1]: server to client
        char buf[4096];
        while (!Stop) {
            // Sleeps no longer than 20 ms, so Stop is checked, and wakes earlier when a held chunk
            // falls due. If the oldest chunk is due in 0.3 ms, ppoll waits 0.3 ms.
            Clock::time_point next = Clock::now() + std::chrono::milliseconds(20);
            for (const auto &q : queues)
                if (!q.empty()) next = std::min(next, q.front().due);
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            const timespec ts = timeoutUntil(next);
            if (::ppoll(p, 2, &ts, nullptr) < 0) break;
            bool closed = false;
            for (int i = 0; i < 2; ++i) {
                // POLLHUP and POLLERR also lead to a recv, so a peer that closed shows up as n <=
                // 0.
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::recv(fds[i], buf, sizeof buf, MSG_DONTWAIT);
                if (n <= 0) closed = true;
                // Each recv becomes one chunk stamped with now plus Delay, so bytes keep their
                // order within a direction. With Delay at 500 µs, a request and its answer see 1
                // ms in total.
                if (n > 0) queues[i].push_back({Clock::now() + Delay, QByteArray(buf, n)});
            }
            const auto now = Clock::now();
            // Queue i holds bytes read from fds[i], so they are sent to the other socket, fds[1 -
            // i].
            for (int i = 0; i < 2; ++i)
                while (!queues[i].empty() && queues[i].front().due <= now) {
                    const QByteArray &b = queues[i].front().bytes;
                    ::send(fds[1 - i], b.constData(), size_t(b.size()), MSG_NOSIGNAL);
                    queues[i].pop_front();
                }
            // A closed side ends the loop only after this round's due chunks have been sent.
            if (closed) break;
        }
        ::close(client);
        ::close(server);
    }

    // The loopback port that every accepted client is connected on to.
    int Target;
    // The delay in one direction; the round trip is twice this.
    std::chrono::microseconds Delay;
    int Listener = -1;
    int Port = 0;
    // Set by the destructor and read by the relay thread.
    std::atomic<bool> Stop{false};
    std::thread Thread;
};

// finished is true only when the engine signalled the end before the time limit. cpu covers this
// process for the send alone.
struct SendRun
{
    QMap<QString, QString> report;
    double cpu = 0;
    bool finished = false;
};

// The send engine sends `bytes` of program through the device server in
// `mode` (via a delay relay when `rtt` is not zero) to cnc-sim.
SendRun sendThrough(Ser2Net::Mode mode, qint32 baud, bool xoffCycles, int bytes,
                    std::chrono::microseconds rtt)
{
    SendRun r;
    NetworkLine line{mode};
    // When ser2net fails to start, the result is empty, so rates prints 0 characters for this
    // case.
    if (!line.start()) {
        std::fprintf(stderr, "ser2net did not start: %s\n", qPrintable(line.server.output()));
        return r;
    }
    std::unique_ptr<DelayRelay> relay;
    QString portName = line.server.portName();
    if (rtt.count() > 0) {
        // The relay gets half the round trip for each direction. The port name's ":PORT" is then
        // rewritten to the relay's port, so the link reaches ser2net through the relay.
        relay = std::make_unique<DelayRelay>(line.server.port(), rtt / 2);
        portName.replace(QStringLiteral(":%1").arg(line.server.port()),
                         QStringLiteral(":%1").arg(relay->port()));
    }
    const QString file = line.dir.filePath(QStringLiteral("bench.nc"));
    // For 300000 bytes this asks for 7500 blocks.
    QByteArray p = program(bytes / 40);
    writeFile(file, p);
    const QString report = line.dir.filePath(QStringLiteral("report.txt"));
    SerialParameters params;
    params.portName = portName;
    params.baudRate = baud;
    // flowCode 2 is the value that againstFake treats as Xon/Xoff.
    params.flowCode = 2;
    QStringList simArgs{QStringLiteral("--port"),     line.pair.machine(),        QStringLiteral("--baud"),
                        QString::number(baud),        QStringLiteral("--report"), report,
                        QStringLiteral("--programs"), QStringLiteral("1")};
    // With XOFF cycles, cnc-sim gets a 1024-character buffer and consumes at 0.8 of the line's
    // character rate, so its buffer fills and it has to stop the line again and again. Without
    // them, buffer and XOFF level are both 100000000, so it never stops the line.
    if (xoffCycles)
        simArgs << QStringLiteral("--buffer") << QStringLiteral("1024") << QStringLiteral("--xoff")
                << QStringLiteral("512") << QStringLiteral("--xon") << QStringLiteral("128")
                << QStringLiteral("--rate") << QString::number(params.charactersPerSecond() * 0.8, 'f', 0);
    else
        simArgs << QStringLiteral("--buffer") << QStringLiteral("100000000") << QStringLiteral("--xoff")
                << QStringLiteral("100000000");
    QProcess sim;
    sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/cnc-sim"), simArgs);
    sim.waitForStarted();
    // Gives cnc-sim 200 ms to open its end before anything is sent.
    QThread::msleep(200);

    SerialLink link;
    TransportThread engine;
    engine.setLink(&link);
    engine.setFlow(params.flowCode);
    engine.setFileList({file});
    engine.setStandby(false);
    link.setSource(&engine);
    // The finished signal records success and leaves the event loop that exec() runs below.
    QObject::connect(&engine, &TransportThread::finished, qApp, [&] {
        r.finished = true;
        qApp->quit();
    });
    QString error;
    // An open failure returns before the engine is pressed, with finished still false.
    if (!link.open(params, &error)) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(portName), qPrintable(error));
        return r;
    }
    // The CPU baseline is taken after open, so opening the port is not counted.
    const double cpu0 = cpuSeconds();
    engine.press();
    QTimer limit; // this run's own: a later run is not cut short by it
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, qApp, [] { qApp->quit(); });
    // After 120 s the loop ends anyway; finished stays false and the row is marked "(not
    // finished)".
    limit.start(120000);
    QCoreApplication::exec();
    // The engine is stopped before the link closes, and the link drops its source only after
    // closing.
    engine.requestStop();
    link.close();
    link.setSource(nullptr);
    r.cpu = cpuSeconds() - cpu0;
    // cnc-sim gets up to 10 s after the send to finish its report; kill then ends a simulator that
    // is still running.
    sim.waitForFinished(10000);
    sim.kill();
    sim.waitForFinished(3000);
    // The report is read only after the simulator has exited.
    r.report = parseReport(readFile(report));
    return r;
}

void rates(std::chrono::microseconds rtt)
{
    std::printf("bench_network: the send engine through ser2net to cnc-sim (socat pseudo-terminal pair)\n\n");
    std::printf("%-8s %-8s %-6s %8s %8s %10s %11s %7s %10s %8s\n", "mode", "rtt", "xoff", "baud", "chars",
                "eff. cps", "efficiency", "xoffs", "max after", "us/char");
    struct Case
    {
        Ser2Net::Mode mode;
        bool xoff;
        bool delayed;
    };
    // The --case index follows this order: 0 and 1 without XOFF, 2 and 3 with XOFF, 4 and 5 with
    // XOFF through the relay. Even indices are raw and odd ones RFC 2217.
    const QList<Case> cases{{Ser2Net::Raw, false, false}, {Ser2Net::Rfc2217, false, false},
                            {Ser2Net::Raw, true, false},  {Ser2Net::Rfc2217, true, false},
                            {Ser2Net::Raw, true, true},   {Ser2Net::Rfc2217, true, true}};
    const QStringList args = QCoreApplication::arguments();
    // "--case" with no number after it gives toInt() of an empty string, which is 0, so only case
    // 0 runs.
    const int only = args.contains(QStringLiteral("--case"))
                         ? args.value(args.indexOf(QStringLiteral("--case")) + 1).toInt()
                         : -1;
    for (int i = 0; i < cases.size(); ++i) {
        if (only >= 0 && i != only) continue;
        const Case &c = cases.at(i);
        // Only the delayed cases use the round trip; the other rows print "0 ms".
        const auto used = c.delayed ? rtt : std::chrono::microseconds(0);
        const SendRun r = sendThrough(c.mode, 115200, c.xoff, 300000, used);
        const qint64 chars = r.report.value(QStringLiteral("program_chars")).toLongLong();
        // CPU per character is cpu / chars × 10^6. For example, 0.5 s over 250000 characters
        // prints 2.00.
        std::printf("%-8s %-8s %-6s %8d %8lld %10s %11s %7s %10s %8.2f%s\n",
                    c.mode == Ser2Net::Raw ? "tcp" : "rfc2217",
                    qPrintable(QStringLiteral("%1 ms").arg(used.count() / 1000.0)), c.xoff ? "yes" : "no",
                    115200, static_cast<long long>(chars),
                    qPrintable(r.report.value(QStringLiteral("effective_cps"))),
                    qPrintable(r.report.value(QStringLiteral("efficiency"))),
                    qPrintable(r.report.value(QStringLiteral("xoff_count"))),
                    qPrintable(r.report.value(QStringLiteral("max_after_xoff"))),
                    chars > 0 ? r.cpu / double(chars) * 1e6 : 0.0, r.finished ? "" : "  (not finished)");
        // A missing report also prints this line, because its empty values are neither "0" nor
        // "ok".
        if (r.report.value(QStringLiteral("overflow")) != QLatin1String("0") ||
            r.report.value(QStringLiteral("framing")) != QLatin1String("ok"))
            std::printf("  overflow=%s framing=%s\n", qPrintable(r.report.value(QStringLiteral("overflow"))),
                        qPrintable(r.report.value(QStringLiteral("framing"))));
    }
}

// corvel-cli serve on `ports` network ports; every machine asks for the same
// program at once.
void serveMany(int ports, Ser2Net::Mode mode, int blocks)
{
    QTemporaryDir dir;
    const QString nc = dir.filePath(QStringLiteral("nc"));
    QDir().mkpath(nc);
    // One program, O1234.nc, in a single nc folder is shared by every machine's setting.
    const QByteArray o1234 = program(blocks);
    writeFile(nc + QStringLiteral("/O1234.nc"), o1234);
    std::vector<std::unique_ptr<NetworkLine>> lines;
    QList<QStringList> settings;
    QStringList args{QStringLiteral("--data-dir"), dir.path(), QStringLiteral("serve")};
    for (int i = 0; i < ports; ++i) {
        lines.push_back(std::make_unique<NetworkLine>(mode));
        if (!lines.back()->start()) {
            std::fprintf(stderr, "ser2net %d did not start\n", i);
            // The lines that already started are left to their destructors on this early return.
            return;
        }
        const QString name = QStringLiteral("M%1").arg(i);
        settings << autoModeSetting(name, lines.back()->server.portName(), QStringLiteral("Xon/Xoff"), nc);
        args << QStringLiteral("--setting") << name;
    }
    // Option.ini is written after every setting has been collected and before corvel-cli starts.
    writeFile(dir.filePath(QStringLiteral("Option.ini")), serveOptionFile(dir.path(), settings));
    QProcess cli;
    cli.start(QCoreApplication::applicationDirPath() + QStringLiteral("/corvel-cli"), args);
    cli.waitForStarted();
    QByteArray err;
    QElapsedTimer wait;
    wait.start();
    // Standard error accumulates until it holds one "serving on" for each port, or 60 s have
    // passed. Each wait lasts at most 200 ms.
    while ((err += cli.readAllStandardError()).count("serving on") < ports && wait.elapsed() < 60000)
        cli.waitForReadyRead(200);
    if (err.count("serving on") < ports) {
        std::fprintf(stderr, "corvel-cli serve did not open every port:\n%s\n", err.constData());
        return;
    }
    std::vector<std::unique_ptr<QProcess>> machines;
    // The server's CPU baseline is taken after every port is open, so startup is not counted.
    const double serve0 = processCpuSeconds(cli.processId());
    QElapsedTimer timer;
    timer.start();
    // The machines are started one right after another, so their requests reach the server at
    // nearly the same moment.
    for (int i = 0; i < ports; ++i) {
        auto m = std::make_unique<QProcess>();
        m->start(QCoreApplication::applicationDirPath() + QStringLiteral("/cnc-sim"),
                 {QStringLiteral("--port"), lines[size_t(i)]->pair.machine(), QStringLiteral("--baud"),
                  QStringLiteral("115200"), QStringLiteral("--ask"), QStringLiteral("O1234"),
                  QStringLiteral("--request"), QStringLiteral("--punch-delay"), QStringLiteral("300"),
                  QStringLiteral("--output"), lines[size_t(i)]->dir.filePath(QStringLiteral("got.bin")),
                  QStringLiteral("--timeout"), QStringLiteral("300")});
        machines.push_back(std::move(m));
    }
    int whole = 0;
    // Each wait is allowed up to 310 s, a little past the 300 given to cnc-sim's --timeout.
    for (auto &m : machines)
        m->waitForFinished(310000);
    // The waits run in order, so this is roughly the time until the last machine finished.
    const double seconds = timer.elapsed() / 1000.0;
    const double serveCpu = processCpuSeconds(cli.processId()) - serve0;
    // The expected bytes are DC2 (0x12), then the program with every 'O' turned into ':', then DC4
    // (0x14). The replace works on a copy, so o1234 itself is left unchanged.
    const QByteArray expected = "\x12" + QByteArray(o1234).replace('O', ':') + "\x14";
    for (auto &l : lines)
        if (readFile(l->dir.filePath(QStringLiteral("got.bin"))) == expected) ++whole;
    cli.terminate();
    cli.waitForFinished(20000);
    // The share of one core is serveCpu / seconds × 100. For example, 3 s of CPU over 30 s prints
    // 10 %.
    std::printf(
        "\ncorvel-cli serve, %d %s ports at 115200 baud, each machine asks for %lld characters at once:\n"
        "  %.1f s until the last machine had its program; serve used %.2f s CPU (%.0f %% of one core); "
        "%d of %d programs arrived byte for byte\n",
        ports, mode == Ser2Net::Raw ? "tcp://" : "rfc2217://", static_cast<long long>(expected.size()),
        seconds, serveCpu, 100.0 * serveCpu / seconds, whole, ports);
}

} // namespace

// Opening tcp://NAME:PORT where looking NAME up takes seconds.
void openTimes()
{
    using namespace std::chrono_literals;
    std::printf("\nopening tcp://NAME:PORT, NAME looked up in LOOKUP (a name server that does not answer)\n");
    std::printf("%-9s %16s %16s %24s\n", "lookup", "open() ms", "openAsync() ms", "close() in lookup ms");
    int port = 0;
    // The listener's port goes into the name below. Its connections are never accepted here.
    const int listener = loopbackSocket(&port, 16);
    for (const auto lookupTime : {4000ms, 12000ms}) {
        const HostLookup slow = [lookupTime](const QString &) {
            std::this_thread::sleep_for(lookupTime);
            return HostAddresses{{QStringLiteral("127.0.0.1")}, QString()};
        };
        SerialParameters p;
        p.portName = QStringLiteral("tcp://lathe-7.shop.test:%1").arg(port);
        p.baudRate = 115200;
        SerialLink link;
        // The factory makes the link build network devices that use the slow lookup.
        link.setDeviceFactory([&] { return createNetworkSerialDevice(slow); });
        QElapsedTimer t;
        t.start();
        QString error;
        const bool ok = link.open(p, &error);
        // The whole time open() held the caller, look-up included.
        const double openMs = t.nsecsElapsed() / 1e6;
        link.close();
        t.restart();
        link.openAsync(p);
        // Only the call itself is timed, not the open it starts.
        const double asyncMs = t.nsecsElapsed() / 1e6;
        // The 100 ms pause makes the close below fall inside the 4 s or 12 s look-up.
        QThread::msleep(100);
        t.restart();
        link.close();
        const double closeMs = t.nsecsElapsed() / 1e6;
        std::printf("%6lld s  %13.1f %s %16.3f %24.1f\n", qint64(lookupTime.count() / 1000), openMs,
                    ok ? "ok" : "--", asyncMs, closeMs);
        if (!ok) std::printf("          open(): %s\n", qPrintable(error));
    }
    ::close(listener);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Without ser2net nothing can run, so the program exits with 1.
    if (Ser2Net::program().isEmpty()) {
        std::fprintf(stderr, "bench_network: ser2net is not installed (scripts/setup installs it)\n");
        return 1;
    }
    const QStringList a = app.arguments();
    const int rttIndex = a.indexOf(QStringLiteral("--rtt"));
    // The index must be above 0 because index 0 is the program. "--rtt" with no number gives 0,
    // and then the delayed cases run without a relay.
    const double rttMs = rttIndex > 0 ? a.value(rttIndex + 1).toDouble() : 1.0;
    const int portsIndex = a.indexOf(QStringLiteral("--ports"));
    // "--ports" with no number gives 0, so serveMany opens no ports.
    const int ports = portsIndex > 0 ? a.value(portsIndex + 1).toInt() : 16;
    // The open timings come first on every run, --open-only included.
    openTimes();
    if (a.contains(QStringLiteral("--open-only"))) return 0;
    // Milliseconds become microseconds here: the default 1.0 gives 1000 µs, so the relay holds
    // each direction for 500 µs.
    if (!a.contains(QStringLiteral("--serve-only"))) rates(std::chrono::microseconds(qint64(rttMs * 1000)));
    if (!a.contains(QStringLiteral("--rates-only"))) {
        // Each serve run uses 2500 blocks, first over raw TCP and then over RFC 2217.
        serveMany(ports, Ser2Net::Raw, 2500);
        serveMany(ports, Ser2Net::Rfc2217, 2500);
    }
    return 0;
}
