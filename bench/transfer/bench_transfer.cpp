// bench_transfer: the send engine against cnc-sim over a socat pseudo-terminal
// pair, and the engine alone on a line of unlimited speed. Prints:
// - effective rate over line rate at 9600 and 115200 baud, without and with
//   XOFF cycles, and the largest number of characters after a DC3;
// - CPU time per character (getrusage of this process: engine thread and
//   the event loop that shows progress);
// - peak memory while sending a 100 MB program (fast line, then 10 s at
//   115200 baud over the pseudo-terminal, stopped);
// - on a fake USB adapter whose modem-line read costs 1 ms: efficiency with
//   Xon/Xoff and RTS/CTS at 9600 and 115200 baud, the most characters after a
//   DC3 or a CTS drop (on the wire, and handed to the driver), modem reads a
//   second, CPU per character;
// - the peak memory of receiving a 200 MB program, kept in memory and streamed
//   to a file beside the target (--receive: only this);
// - the floor under every CPU figure: a thread that does nothing but sleep
//   and wake once every two characters' time, as the link does at speed;
// - a send at 115200 baud over a kernel pseudo-terminal pair (no relay) to a
//   far end that reads at once: its time against the line's (the floor) and
//   against a raw loop that writes two bytes every two characters' time in
//   the same run, and CPU per character (--pty [KB]: only this).

#include "FakeSerialDevice.h"
#include "KernelPty.h"
#include "NcFraming.h"
#include "Platform.h"
#include "ReceiveCapture.h"
#include "SerialLink.h"
#include "TransportThread.h"
#include "UnitComPortFunction.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <time.h>

namespace {

QString binDir()
{
    return QCoreApplication::applicationDirPath();
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

long peakRssKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

long currentRssKb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts.at(1).toLong() * 4 : -1;
}

// A program file of about `bytes` bytes: "%", blocks, "%".
bool makeProgram(const QString &path, qint64 bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write("%\nO1000(BENCH)\n");
    QByteArray chunk;
    for (int i = 0; i < 1000; ++i)
        chunk +=
            QStringLiteral("N%1 G01 X%2.125 Y-%3.5 Z0.25 F1200\n").arg(i).arg(i % 300).arg(i % 77).toLatin1();
    qint64 written = 0;
    while (written < bytes) {
        const qint64 n = std::min<qint64>(chunk.size(), bytes - written);
        f.write(chunk.constData(), n);
        written += n;
    }
    f.write("\nM30\n%\n");
    return true;
}

QMap<QString, QString> readReport(const QString &path)
{
    QMap<QString, QString> map;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return map;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0) map.insert(QString::fromLatin1(line.left(eq)), QString::fromLatin1(line.mid(eq + 1)));
    }
    return map;
}

SerialParameters lineAt(const QString &port, qint32 baud)
{
    SerialParameters p;
    p.portName = port;
    p.baudRate = baud;
    p.flowCode = 2;
    return p;
}

struct SendResult
{
    bool finished = false;
    qint64 chars = 0;
    double cpu = 0;
    double seconds = 0;
    long rssGrowthKb = 0;
};

// Sends `file` over `link` (opened with `params`) until it is finished or
// `limitMs` passed; the main thread's event loop takes the progress meanwhile.
SendResult sendFile(SerialLink &link, std::unique_ptr<SerialDevice> device, const SerialParameters &params,
                    const QString &file, int limitMs)
{
    TransportThread engine;
    engine.setLink(&link);
    engine.setFlow(params.flowCode);
    engine.setFileList({file});
    engine.setStandby(false);
    link.setSource(&engine);
    SendResult r;
    qint64 textBytes = 0;
    QObject::connect(&engine, &TransportThread::progress, qApp,
                     [&](int, qint64 position, qint64, const QByteArray &text) {
                         r.chars = position;
                         textBytes += text.size();
                     });
    QObject::connect(&engine, &TransportThread::finished, qApp, [&] {
        r.finished = true;
        qApp->quit();
    });
    QString error;
    const bool ok = device ? link.open(std::move(device), params, &error) : link.open(params, &error);
    if (!ok) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(params.portName), qPrintable(error));
        return r;
    }
    const long rss0 = currentRssKb();
    const double cpu0 = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    engine.press();
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, qApp, [] { qApp->quit(); });
    limit.start(limitMs);
    QCoreApplication::exec();
    engine.requestStop();
    link.close();
    QCoreApplication::processEvents();
    r.seconds = timer.elapsed() / 1000.0;
    r.cpu = cpuSeconds() - cpu0;
    r.rssGrowthKb = currentRssKb() - rss0;
    link.setSource(nullptr);
    return r;
}

// A line that takes every byte at once and discards it.
class NullDevice final : public SerialDevice
{
public:
    bool open(const SerialParameters &, QString *) override { return Open = true; }
    void close() override { Open = false; }
    bool isOpen() const override { return Open; }
    WaitResult wait(Clock::time_point deadline) override
    {
        if (Woken.exchange(false)) return WaitResult::Woken;
        std::this_thread::sleep_until(std::min(deadline, Clock::now() + std::chrono::milliseconds(2)));
        return WaitResult::Timeout;
    }
    bool read(QByteArray *) override { return true; }
    WriteResult write(char) override
    {
        const auto now = Clock::now();
        if (Stats->count++ == 0) Stats->first = now;
        Stats->last = now;
        return WriteResult::Taken;
    }
    // Characters written and the time of the first and the last.
    struct Counts
    {
        qint64 count = 0;
        Clock::time_point first{}, last{};
    };
    std::shared_ptr<Counts> Stats = std::make_shared<Counts>();
    int cts() override { return -1; }
    qint64 outputQueue() override { return 0; }
    DrainResult drain(Clock::time_point) override { return DrainResult::Drained; }
    void discardOutput() override {}
    void wake() override { Woken = true; }
    QString errorString() const override { return {}; }

private:
    bool Open = false;
    std::atomic<bool> Woken{false};
};

struct SimRun
{
    QMap<QString, QString> report;
    SendResult send;
};

SimRun againstSim(const QString &folder, qint32 baud, bool xoffCycles, const QString &file, int limitMs)
{
    const QString pc = folder + QStringLiteral("/pc"), machine = folder + QStringLiteral("/machine");
    QFile::remove(pc);
    QFile::remove(machine);
    QProcess socat;
    socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + pc,
                                          QStringLiteral("pty,raw,echo=0,link=") + machine});
    for (int i = 0; i < 100 && !(QFileInfo::exists(pc) && QFileInfo::exists(machine)); ++i)
        QThread::msleep(50);
    const SerialParameters params = lineAt(pc, baud);
    const double cps = params.charactersPerSecond();
    const QString report = folder + QStringLiteral("/report.txt");
    QFile::remove(report);
    QStringList simArgs{
        QStringLiteral("--port"),   machine, QStringLiteral("--baud"),     QString::number(baud),
        QStringLiteral("--report"), report,  QStringLiteral("--programs"), QStringLiteral("1")};
    if (xoffCycles)
        simArgs << QStringLiteral("--buffer") << QStringLiteral("256") << QStringLiteral("--rate")
                << QString::number(cps * 0.8, 'f', 0);
    else
        simArgs << QStringLiteral("--buffer") << QStringLiteral("100000000") << QStringLiteral("--xoff")
                << QStringLiteral("100000000");
    QProcess sim;
    sim.start(binDir() + QStringLiteral("/cnc-sim"), simArgs);
    sim.waitForStarted();
    QThread::msleep(200);
    SimRun run;
    SerialLink link;
    run.send = sendFile(link, nullptr, params, file, limitMs);
    sim.terminate();
    sim.waitForFinished(10000);
    socat.terminate();
    socat.waitForFinished(3000);
    run.report = readReport(report);
    return run;
}

// The send engine on a fake USB adapter: the wire runs at the line's rate,
// every read of the modem lines costs `modemCost`, and with `stops` a machine
// stops the line every `stopEvery` characters for 20 ms (DC3 ... DC1 with
// Xon/Xoff, CTS off ... on with RTS/CTS).
struct FakeRun
{
    qint64 chars = 0;
    double efficiency = 0;      // characters on the wire over what the line could carry while not held
    int maxAfterStopWire = 0;   // characters that started on the wire after a stop
    int maxAfterStopHanded = 0; // characters handed to the driver after a stop
    int stops = 0;
    double modemReadsPerSecond = 0;
    double cpuPerChar = 0;
    bool finished = false;
};

FakeRun againstFake(int flow, qint32 baud, std::chrono::microseconds modemCost, bool stops,
                    const QString &file)
{
    using Clock = FakeLine::Clock;
    SerialParameters params = lineAt(QStringLiteral("fake"), baud);
    params.flowCode = flow;
    auto fake = std::make_shared<FakeLine>();
    fake->setWireRate(params.charactersPerSecond());
    fake->setHiddenBuffer(16); // a UART's FIFO, which the driver's queue does not count
    fake->setModemReadCost(modemCost);
    const qint64 stopEvery = baud >= 115200 ? 3000 : 300;
    std::atomic<bool> done{false};
    FakeRun run;
    Clock::duration held{};
    std::thread machine([&] {
        if (!stops) return;
        qint64 next = stopEvery;
        while (!done.load()) {
            if (static_cast<qint64>(fake->wire().size()) < next) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            const auto at = Clock::now();
            if (flow == 2)
                fake->inject(QByteArray(1, Nc::DC3));
            else
                fake->setCts(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            int wire = 0, handed = 0;
            for (const FakeLine::Write &w : fake->wire())
                if (w.time > at) ++wire;
            for (const FakeLine::Write &w : fake->writes())
                if (w.time > at) ++handed;
            run.maxAfterStopWire = std::max(run.maxAfterStopWire, wire);
            run.maxAfterStopHanded = std::max(run.maxAfterStopHanded, handed);
            ++run.stops;
            if (flow == 2)
                fake->inject(QByteArray(1, Nc::DC1));
            else
                fake->setCts(1);
            held += Clock::now() - at;
            next += stopEvery;
        }
    });
    SerialLink link;
    const SendResult r = sendFile(link, std::make_unique<FakeSerialDevice>(fake), params, file, 120000);
    done = true;
    machine.join();
    const std::vector<FakeLine::Write> wire = fake->wire();
    run.finished = r.finished;
    run.chars = static_cast<qint64>(wire.size());
    if (wire.size() > 1) {
        const double span =
            std::chrono::duration<double>(wire.back().time - wire.front().time - held).count();
        run.efficiency = (wire.size() - 1) / (span * params.charactersPerSecond());
    }
    run.modemReadsPerSecond = fake->modemReads() / std::max(r.seconds, 0.001);
    run.cpuPerChar = r.cpu / std::max<qint64>(run.chars, 1) * 1e6;
    return run;
}

void simulatorRuns(QTemporaryDir &dir)
{
    std::printf("bench_transfer: send engine against cnc-sim over a socat pseudo-terminal pair\n\n");
    std::printf("%-8s %-6s %8s %10s %10s %11s %7s %10s %8s\n", "baud", "xoff", "chars", "line cps",
                "eff. cps", "efficiency", "xoffs", "max after", "us/char");

    struct Case
    {
        qint32 baud;
        bool xoff;
        qint64 bytes;
    };
    const QList<Case> cases{
        {9600, false, 20000}, {9600, true, 20000}, {115200, false, 150000}, {115200, true, 150000}};
    for (const Case &c : cases) {
        const QString file = dir.filePath(QStringLiteral("p%1.nc").arg(c.bytes));
        if (!QFileInfo::exists(file)) makeProgram(file, c.bytes);
        const SimRun r = againstSim(dir.path(), c.baud, c.xoff, file, 120000);
        const qint64 chars = r.report.value(QStringLiteral("program_chars")).toLongLong();
        std::printf("%-8d %-6s %8lld %10s %10s %11s %7s %10s %8.2f%s\n", c.baud, c.xoff ? "yes" : "no",
                    static_cast<long long>(chars), qPrintable(r.report.value(QStringLiteral("line_cps"))),
                    qPrintable(r.report.value(QStringLiteral("effective_cps"))),
                    qPrintable(r.report.value(QStringLiteral("efficiency"))),
                    qPrintable(r.report.value(QStringLiteral("xoff_count"))),
                    qPrintable(r.report.value(QStringLiteral("max_after_xoff"))),
                    chars > 0 ? r.send.cpu / chars * 1e6 : 0.0, r.send.finished ? "" : "  (not finished)");
        if (r.report.value(QStringLiteral("overflow")) != QLatin1String("0") ||
            r.report.value(QStringLiteral("framing")) != QLatin1String("ok"))
            std::printf("  overflow=%s framing=%s\n", qPrintable(r.report.value(QStringLiteral("overflow"))),
                        qPrintable(r.report.value(QStringLiteral("framing"))));
    }
}

// CPU per character of a thread that only sleeps until the next deadline,
// one every two characters' time at `baud` (8N1), with the link's timer
// precision: what the wake-ups alone cost on this machine.
double wakeFloorPerChar(qint32 baud)
{
    const auto pair = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(2.0 * 10 / baud));
    const int wakes = baud >= 115200 ? 20000 : 2000;
    double cpu = 0;
    std::thread t([&] {
        Platform::preciseTimersForThisThread();
        rusage u0{}, u1{};
        getrusage(RUSAGE_THREAD, &u0);
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < wakes; ++i) {
            next += pair;
            std::this_thread::sleep_until(next);
        }
        getrusage(RUSAGE_THREAD, &u1);
        const auto secs = [](const rusage &u) {
            return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
        };
        cpu = secs(u1) - secs(u0);
    });
    t.join();
    return cpu / (2.0 * wakes) * 1e6;
}

void wakeFloor()
{
    std::printf("\nfloor: a thread that only sleeps and wakes once every two characters' time\n");
    for (const qint32 baud : {9600, 115200}) {
        const double us = wakeFloorPerChar(baud);
        std::printf("  %6d baud: %.2f us CPU per character, %.1f %% of a core at line rate\n", baud, us,
                    us * baud / 10 / 1e4);
    }
}

void fakeAdapterRuns(QTemporaryDir &dir)
{
    std::printf("\nfake USB adapter: the wire at the line's rate, a 16-byte FIFO the driver does not count;\n"
                "modem-line read of 0 or 1 ms; with stops the machine stops the line for 20 ms every\n"
                "3000 (115200) or 300 (9600) characters: DC3/DC1 or CTS off/on\n");
    std::printf("%-8s %-9s %-6s %-6s %8s %11s %7s %12s %13s %11s %8s\n", "baud", "flow", "modem", "stops",
                "chars", "efficiency", "stops", "most after", "handed after", "modem rd/s", "us/char");
    for (const int flow : {2, 1}) {
        for (const qint32 baud : {115200, 9600}) {
            const QString file = dir.filePath(QStringLiteral("f%1.nc").arg(baud));
            if (!QFileInfo::exists(file)) makeProgram(file, baud >= 115200 ? 30000 : 3000);
            for (const int costUs : {0, 1000}) {
                for (const bool stops : {false, true}) {
                    const FakeRun r = againstFake(flow, baud, std::chrono::microseconds(costUs), stops, file);
                    std::printf("%-8d %-9s %-6s %-6s %8lld %11.4f %7d %12d %13d %11.0f %8.2f%s\n", baud,
                                flow == 2 ? "Xon/Xoff" : "RTS/CTS", costUs ? "1 ms" : "0",
                                stops ? "yes" : "no", static_cast<long long>(r.chars), r.efficiency, r.stops,
                                r.maxAfterStopWire, r.maxAfterStopHanded, r.modemReadsPerSecond, r.cpuPerChar,
                                r.finished ? "" : "  (not finished)");
                }
            }
        }
    }
}

double threadCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// The far end of a kernel pseudo-terminal: a thread that reads everything as
// it comes, noting when the first and the last byte arrived.
class PtyReader
{
public:
    explicit PtyReader(int master) : Master(master)
    {
        Thread = std::thread([this] { run(); });
    }
    ~PtyReader() { stop(); }
    void stop()
    {
        Stop = true;
        if (Thread.joinable()) Thread.join();
    }
    qint64 count() const { return Count.load(); }
    double span() const { return std::chrono::duration<double>(Last - First).count(); }
    double cpu() const { return Cpu; }

private:
    void run()
    {
        const double cpu0 = threadCpuSeconds();
        char buf[65536];
        while (!Stop.load()) {
            pollfd p{Master, POLLIN, 0};
            ::poll(&p, 1, 50);
            const ssize_t n = ::read(Master, buf, sizeof buf);
            if (n <= 0) continue;
            const auto now = std::chrono::steady_clock::now();
            if (Count.load() == 0) First = now;
            Last = now;
            Count += n;
        }
        Cpu = threadCpuSeconds() - cpu0;
    }
    int Master;
    std::atomic<bool> Stop{false};
    std::atomic<qint64> Count{0};
    std::chrono::steady_clock::time_point First{}, Last{};
    double Cpu = 0;
    std::thread Thread;
};

// The simplest loop the two-character rule allows: two bytes every two
// characters' time, slept for with the link's timer precision, no questions
// asked of the driver: what this machine makes of a paced line at best.
double rawPacedLoop(const QString &slave, qint64 chars, double cps, double *cpu)
{
    const int fd = ::open(QFile::encodeName(slave).constData(), O_RDWR | O_NOCTTY);
    if (fd < 0) return 0;
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    double seconds = 0;
    std::thread writer([&] {
        Platform::preciseTimersForThisThread();
        const double cpu0 = threadCpuSeconds();
        const auto pair = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(2.0 / cps));
        const char bytes[2] = {'N', '1'};
        auto next = std::chrono::steady_clock::now();
        const auto start = next;
        for (qint64 sent = 0; sent < chars; sent += 2) {
            std::this_thread::sleep_until(next);
            const ssize_t n = ::write(fd, bytes, 2);
            (void)n;
            next = std::max(next + pair, std::chrono::steady_clock::now());
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        *cpu = threadCpuSeconds() - cpu0;
    });
    writer.join();
    ::close(fd);
    return seconds;
}

// A program sent at 115200 baud over a kernel pseudo-terminal pair (no
// relay) to a far end that reads everything at once: the time the send took,
// against the time its characters take on the line (the floor) and against
// the paced raw loop in the same run.
void ptyRuns(QTemporaryDir &dir, qint64 kilobytes)
{
    const QString file = dir.filePath(QStringLiteral("pty.nc"));
    makeProgram(file, kilobytes * 1000);
    const SerialParameters params = lineAt(QStringLiteral("pty"), 115200);
    const double cps = params.charactersPerSecond();
    std::printf("\nkernel pseudo-terminal, 115200 baud: a %lld KB program, the far end reads all at once\n",
                static_cast<long long>(kilobytes));
    std::printf("%-28s %9s %9s %9s %10s %10s\n", "", "chars", "seconds", "x floor", "x raw loop", "us/char");

    double rawCpu = 0;
    double raw = 0;
    {
        KernelPty pty;
        PtyReader reader(pty.master());
        raw = rawPacedLoop(pty.slave(), QFileInfo(file).size(), cps, &rawCpu);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        reader.stop();
        raw = std::max(raw, reader.span());
        const double floor = (reader.count() - 1) / cps;
        std::printf("%-28s %9lld %9.3f %9.3f %10.3f %10.2f\n", "raw paced loop (baseline)",
                    static_cast<long long>(reader.count()), raw, raw / floor, 1.0,
                    rawCpu / std::max<qint64>(reader.count(), 1) * 1e6);
    }
    {
        KernelPty pty;
        PtyReader reader(pty.master());
        SerialLink link;
        SerialParameters p = params;
        p.portName = pty.slave();
        const SendResult r = sendFile(link, nullptr, p, file, 600000);
        reader.stop();
        const double floor = (reader.count() - 1) / cps;
        std::printf("%-28s %9lld %9.3f %9.3f %10.3f %10.2f%s\n", "send engine",
                    static_cast<long long>(reader.count()), reader.span(), reader.span() / floor,
                    reader.span() / raw, (r.cpu - reader.cpu()) / std::max<qint64>(reader.count(), 1) * 1e6,
                    r.finished ? "" : "  (not finished)");
    }
    std::fflush(stdout);
}

void pacingAndMemory(QTemporaryDir &dir)
{
    // The engine's own pacing, on a line that takes each byte at once: how
    // busy it keeps a line of 9600 and 115200 baud (no relay in between).
    std::printf("\nengine pacing alone (line that takes each byte at once, paced at the baud's rate)\n");
    for (const qint32 baud : {9600, 115200}) {
        const QString file = dir.filePath(QStringLiteral("p%1.nc").arg(baud == 9600 ? 20000 : 150000));
        auto device = std::make_unique<NullDevice>();
        const auto null = device->Stats;
        SerialLink link;
        const SerialParameters params = lineAt(QStringLiteral("null"), baud);
        const SendResult r = sendFile(link, std::move(device), params, file, 120000);
        const double span = std::chrono::duration<double>(null->last - null->first).count();
        const double rate = span > 0 ? (null->count - 1) / span : 0;
        std::printf(
            "  %6d baud: %lld characters, %.1f cps of %.1f, efficiency %.4f, %.2f us CPU per character\n",
            baud, static_cast<long long>(null->count), rate, params.charactersPerSecond(),
            rate / params.charactersPerSecond(), r.cpu / std::max<qint64>(null->count, 1) * 1e6);
    }

    const QString big = dir.filePath(QStringLiteral("big.nc"));
    makeProgram(big, 100LL * 1000 * 1000);
    std::printf("\n100 MB program (%lld bytes)\n", static_cast<long long>(QFileInfo(big).size()));
    const long rssBefore = currentRssKb();
    {
        SerialLink link;
        const SendResult fast = sendFile(link, std::make_unique<NullDevice>(),
                                         lineAt(QStringLiteral("null"), 100000000), big, 300000);
        std::printf(
            "  line of unlimited speed: %s in %.1f s, %.3f us CPU per character, memory %ld KB before, "
            "growth %ld KB during the send\n",
            fast.finished ? "sent whole" : "stopped", fast.seconds,
            fast.cpu / std::max<qint64>(fast.chars, 1) * 1e6, rssBefore, fast.rssGrowthKb);
    }
    {
        const SimRun r = againstSim(dir.path(), 115200, false, big, 10000);
        std::printf(
            "  115200 baud for 10 s, then stopped: %lld characters, efficiency %s, memory growth %ld KB\n",
            static_cast<long long>(r.report.value(QStringLiteral("program_chars")).toLongLong()),
            qPrintable(r.report.value(QStringLiteral("efficiency"))), r.send.rssGrowthKb);
    }
    std::printf("  peak resident memory of the whole run: %ld KB\n", peakRssKb());
}

long peakRssOfThisProcessKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// One receive of a program of `megabytes` MB, fed as the port delivers it
// (64 KB at a time), kept in memory or streamed to a file beside the target;
// prints the peak resident memory of this process.
int receiveChild(const QString &mode, const QString &target, qint64 megabytes)
{
    const long before = peakRssOfThisProcessKb();
    ReceiveCapture capture;
    QString error;
    if (mode == QLatin1String("streamed") && !capture.streamTo(target, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QByteArray chunk;
    for (int i = 0; chunk.size() < 65536; ++i)
        chunk += QStringLiteral("N%1 G01 X%2.125 Y-%3.5 F1200\n").arg(i).arg(i % 300).arg(i % 77).toLatin1();
    QElapsedTimer timer;
    timer.start();
    capture.feed(QByteArray(1, Nc::DC2));
    for (qint64 fed = 0; fed < megabytes * 1000 * 1000; fed += chunk.size())
        capture.feed(chunk);
    capture.feed(QByteArray(1, Nc::DC4));
    if (!capture.save(target, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("%ld %ld %lld %.1f\n", before, peakRssOfThisProcessKb(),
                static_cast<long long>(QFileInfo(target).size()), timer.elapsed() / 1000.0);
    return 0;
}

void receiveMemory(QTemporaryDir &dir)
{
    std::printf("\nreceive: a 200 MB program through the capture (64 KB deliveries), peak resident memory\n");
    for (const QString &mode : {QStringLiteral("memory"), QStringLiteral("streamed")}) {
        const QString target = dir.filePath(QStringLiteral("received-") + mode + QStringLiteral(".nc"));
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--receive-child"), mode, target, QStringLiteral("200")});
        child.waitForFinished(600000);
        const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
        if (f.size() < 4) {
            std::printf("  %-9s failed: %s\n", qPrintable(mode), child.readAllStandardError().constData());
            continue;
        }
        std::printf("  %-9s peak %7ld KB (%ld KB before the program), file %lld bytes, %s s\n",
                    mode == QLatin1String("memory") ? "in memory" : "streamed", f.at(1).toLong(),
                    f.at(0).toLong(), f.at(2).toLongLong(), f.at(3).constData());
        QFile::remove(target);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().value(1) == QLatin1String("--receive-child"))
        return receiveChild(app.arguments().value(2), app.arguments().value(3),
                            app.arguments().value(4).toLongLong());
    QTemporaryDir dir;
    // --receive: only the receive memory figures.
    if (app.arguments().contains(QStringLiteral("--receive"))) {
        receiveMemory(dir);
        return 0;
    }
    // --pty [KB]: only the send over a kernel pseudo-terminal (150 KB by default).
    if (const qsizetype at = app.arguments().indexOf(QStringLiteral("--pty")); at > 0) {
        const qint64 kb = app.arguments().value(at + 1).toLongLong();
        ptyRuns(dir, kb > 0 ? kb : 150);
        return 0;
    }
    // --fake: only the fake USB adapter (no pseudo-terminals, no 100 MB file).
    const bool fakeOnly = app.arguments().contains(QStringLiteral("--fake"));
    if (!fakeOnly) simulatorRuns(dir);
    if (!fakeOnly) ptyRuns(dir, 150);
    fakeAdapterRuns(dir);
    wakeFloor();
    if (!fakeOnly) pacingAndMemory(dir);
    if (!fakeOnly) receiveMemory(dir);
    return 0;
}
