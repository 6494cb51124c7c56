// bench_automode: auto mode against simulated machines over socat
// pseudo-terminal pairs. Prints:
// - a read request answered with a big program (10 MB by default) at 115200
//   baud on an Xon/Xoff line, the machine stopping the line for 20 ms every
//   64 KB: efficiency against the line rate while not held, the most
//   characters the machine received after its DC3 (the pseudo-terminal relay
//   adds its own delay), memory growth;
// - latency from a request's DC4 to the first character of the answer, on a
//   direct line and through the simulated adapter (with its MARK sequence);
// - CPU of corvel-cli serve with 8 ports idle and with 8 ports busy at 115200;
// - memory of a session while it streams a 1 GB program;
// - a read answered on a Wireless line through the simulated adapter (1 MB
//   by default), the machine behind its radio stopping the line with DC3:
//   efficiency against the line rate, characters after a DC3;
// - many lines at once (1, 4, 8, 16) over kernel pseudo-terminal pairs, each
//   machine asking for a program at once: one corvel-cli serve against the
//   baseline of one corvel-cli send per line in the same run (--cli runs
//   another build's corvel-cli, for the figures before a change).

#include "AdapterSimulator.h"
#include "AutoModeSession.h"
#include "KernelPty.h"
#include "MachineRequests.h"
#include "NcFraming.h"
#include "SerialLink.h"
#include "ServedLine.h"
#include "Simulator.h"
#include "TransportThread.h"
#include "UnitComPortFunction.h"
#include "UnitOption.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::duration;
using std::chrono::milliseconds;

void waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void pause(int ms)
{
    waitFor([] { return false; }, ms);
}

long rssKb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts.at(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// CPU seconds a process has used (user + system), from /proc.
double processCpu(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = f.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

class Pty
{
public:
    Pty(const QString &folder, const QString &name)
        : Pc(folder + "/" + name + "-pc"), Far(folder + "/" + name + "-far")
    {
        Socat.start(QStringLiteral("/usr/bin/socat"), {QStringLiteral("pty,raw,echo=0,link=") + Pc,
                                                       QStringLiteral("pty,raw,echo=0,link=") + Far});
        Socat.waitForStarted(5000);
        waitFor([&] { return QFileInfo::exists(Pc) && QFileInfo::exists(Far); }, 5000);
    }
    ~Pty()
    {
        Socat.kill();
        Socat.waitForFinished(3000);
    }
    QString Pc, Far;

private:
    QProcess Socat;
};

QStringList setting(const QString &name, const QString &port, const QString &flow, const QString &folder,
                    const QString &type = QStringLiteral("None"))
{
    return {name,
            port,
            QStringLiteral("115200"),
            QStringLiteral("None"),
            QStringLiteral("8"),
            QStringLiteral("1"),
            flow,
            folder,
            QStringLiteral("*.nc"),
            type};
}

SerialParameters farParameters(const QString &port)
{
    return *ParametersFromPortSetting(
        setting(QStringLiteral("far"), port, QStringLiteral("None"), QString()));
}

// A machine on its own I/O thread: punches what it is given, counts what it
// receives, and, when asked, stops the line with DC3 every `every` bytes for
// `hold`, counting the bytes that still come while it holds.
class Machine : public SerialSource
{
public:
    qint64 every = 0;
    Clock::duration hold = milliseconds(20);

    void punch(const QByteArray &bytes)
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Out += bytes;
    }
    void received(const QByteArray &bytes, Clock::time_point now) override
    {
        std::lock_guard<std::mutex> lock(Mutex);
        if (Received == 0) First = now;
        Last = now;
        Received += bytes.size();
        if (State == Held) {
            After += bytes.size();
            MostAfter = std::max(MostAfter, After);
        }
        if (State == Normal && every > 0 && Received >= NextStop) State = WantStop;
    }
    Clock::time_point service(Clock::time_point now, const SerialLineState &) override
    {
        std::lock_guard<std::mutex> lock(Mutex);
        if (State == Held && now - HeldSince >= hold) State = WantGo;
        return State == Held ? HeldSince + hold : Clock::time_point::max();
    }
    std::optional<char> next(Clock::time_point, const SerialLineState &) override
    {
        std::lock_guard<std::mutex> lock(Mutex);
        if (!Out.isEmpty()) return Out.at(0);
        if (State == WantStop) return Nc::DC3;
        if (State == WantGo) return Nc::DC1;
        return std::nullopt;
    }
    void written(char c, Clock::time_point now) override
    {
        std::lock_guard<std::mutex> lock(Mutex);
        if (!Out.isEmpty()) {
            Out.remove(0, 1);
            if (c == Nc::DC4) PunchedEnd = now;
            return;
        }
        if (c == Nc::DC3) {
            State = Held;
            HeldSince = now;
            After = 0;
            ++Stops;
        } else if (c == Nc::DC1 && State == WantGo) {
            State = Normal;
            HeldTotal += now - HeldSince;
            NextStop = Received + every;
        }
    }

    qint64 received() const
    {
        std::lock_guard<std::mutex> lock(Mutex);
        return Received;
    }
    // Seconds the line carried data while not held.
    double busySeconds() const
    {
        std::lock_guard<std::mutex> lock(Mutex);
        return duration<double>(Last - First - HeldTotal).count();
    }
    qint64 mostAfter() const
    {
        std::lock_guard<std::mutex> lock(Mutex);
        return MostAfter;
    }
    int stops() const
    {
        std::lock_guard<std::mutex> lock(Mutex);
        return Stops;
    }
    // From the request's DC4 to the first character received after it.
    double latencyMs() const
    {
        std::lock_guard<std::mutex> lock(Mutex);
        return duration<double, std::milli>(First - PunchedEnd).count();
    }
    void reset()
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Received = 0;
    }

private:
    enum
    {
        Normal,
        WantStop,
        Held,
        WantGo
    } State = Normal;
    mutable std::mutex Mutex;
    QByteArray Out;
    qint64 Received = 0;
    qint64 NextStop = 0;
    qint64 After = 0;
    qint64 MostAfter = 0;
    int Stops = 0;
    Clock::time_point First{}, Last{}, HeldSince{}, PunchedEnd{};
    Clock::duration HeldTotal{};
};

QByteArray program(qint64 bytes)
{
    QByteArray p("%\nO1234(BIG)\n");
    for (int n = 1; p.size() < bytes - 8; ++n)
        p += QStringLiteral("N%1 G01 X%2.5 Y-%3.25 F200\n").arg(n).arg(n % 500).arg(n % 17).toLatin1();
    return p + "M30\n%\n";
}

void big(const QString &folder, qint64 megabytes)
{
    const qint64 size = megabytes * 1024 * 1024;
    {
        QFile f(folder + "/O1234.nc");
        f.open(QIODevice::WriteOnly);
        f.write(program(size));
    }
    Pty pty(folder, QStringLiteral("big"));
    Machine machine;
    machine.every = 64 * 1024;
    SerialLink far;
    far.setSource(&machine);
    far.open(farParameters(pty.Far));
    AutoModeSession session;
    session.start(setting(QStringLiteral("big"), pty.Pc, QStringLiteral("Xon/Xoff"), folder));
    const long rssBefore = rssKb();
    machine.punch("\x12%\n:9999\nN1234\n%\x14");
    waitFor([&] { return session.runner().busy(); }, 10000);
    machine.punch(QByteArray(1, Nc::DC1));
    const qint64 expected = QFileInfo(folder + "/O1234.nc").size() + 2;
    long rssPeak = rssBefore;
    QElapsedTimer t;
    t.start();
    while (machine.received() < expected && t.elapsed() < (expected / 11520 + 120) * 1000) {
        pause(1000);
        rssPeak = std::max(rssPeak, rssKb());
    }
    const double efficiency = machine.received() / (machine.busySeconds() * 11520.0);
    std::printf("big read  %lld MB at 115200 Xon/Xoff: %lld of %lld characters, efficiency %.4f, %d stops, "
                "most after DC3 %lld, memory growth %ld KB\n",
                static_cast<long long>(megabytes), static_cast<long long>(machine.received()),
                static_cast<long long>(expected), efficiency, machine.stops(),
                static_cast<long long>(machine.mostAfter()), rssPeak - rssBefore);
    std::fflush(stdout);
    session.stop();
    far.close();
}

// Records when the first program character reaches the peers.
class Peers : public AdapterPeers
{
public:
    void transmit(const QByteArray &bytes, int) override
    {
        if (bytes.contains(Nc::DC2) && !Seen.exchange(true)) At = Clock::now();
    }
    std::atomic<bool> Seen{false};
    Clock::time_point At{};
};

void latency(const QString &folder)
{
    {
        QFile f(folder + "/O1.nc");
        f.open(QIODevice::WriteOnly);
        f.write("%\nO1\nM30\n%\n");
    }
    std::vector<double> direct;
    {
        Pty pty(folder, QStringLiteral("lat"));
        AutoModeSession session;
        session.start(setting(QStringLiteral("lat"), pty.Pc, QStringLiteral("None"), folder));
        for (int i = 0; i < 10; ++i) {
            Machine machine;
            SerialLink far;
            far.setSource(&machine);
            far.open(farParameters(pty.Far));
            machine.punch("\x12%\n:9999\nN1\n%\x14");
            waitFor([&] { return machine.received() > 0; }, 10000);
            direct.push_back(machine.latencyMs());
            waitFor([&] { return !session.runner().busy(); }, 10000);
            far.close();
            pause(37); // requests at no fixed phase of the runner's tick
        }
        session.stop();
    }
    std::vector<double> marked;
    {
        Pty pty(folder, QStringLiteral("mark"));
        AdapterState state;
        state.setValue(AdapterState::Peer0, QStringLiteral("10.0.0.2"));
        AdapterSimulator adapter(state);
        SerialLink far;
        adapter.setWaker(far.waker());
        far.setSource(&adapter);
        far.open(farParameters(pty.Far));
        AutoModeSession session;
        session.start(setting(QStringLiteral("mark"), pty.Pc, QStringLiteral("None"), folder,
                              QStringLiteral("Wireless")));
        waitFor([&] { return session.peerKnown(0) && !session.runner().busy(); }, 10000);
        for (int i = 0; i < 10; ++i) {
            Peers peers;
            adapter.setPeers(&peers);
            const Clock::time_point asked = Clock::now();
            adapter.fromPeer(0, "\x12%\n:9999\nN1\n%\x14");
            waitFor([&] { return peers.Seen.load(); }, 10000);
            marked.push_back(duration<double, std::milli>(peers.At - asked).count());
            waitFor([&] { return session.queue().isEmpty() && !session.runner().busy(); }, 10000);
            adapter.setPeers(nullptr);
            pause(37);
        }
        session.stop();
        far.close();
    }
    auto show = [](const char *what, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        std::printf("latency   %-34s min %.0f ms, median %.0f ms, max %.0f ms (%zu requests)\n", what,
                    v.front(), v[v.size() / 2], v.back(), v.size());
    };
    show("direct line, DC4 to DC2:", direct);
    show("through the adapter, with MARK:", marked);
    std::fflush(stdout);
}

void cpu(const QString &folder)
{
    {
        QFile f(folder + "/O1234.nc");
        f.open(QIODevice::WriteOnly);
        f.write(program(4 * 1024 * 1024));
    }
    std::vector<std::unique_ptr<Pty>> ptys;
    TOption option(folder + '/', folder + '/', OptionEnvironment::fromPlatform(QRect(0, 0, 1024, 768)));
    QStringList lines;
    QStringList args{QStringLiteral("--data-dir"), folder, QStringLiteral("serve")};
    for (int i = 0; i < 8; ++i) {
        ptys.push_back(std::make_unique<Pty>(folder, QStringLiteral("p%1").arg(i)));
        lines << JoinPortSetting(
            setting(QStringLiteral("M%1").arg(i), ptys.back()->Pc, QStringLiteral("None"), folder));
        args << QStringLiteral("--setting") << QStringLiteral("M%1").arg(i);
    }
    option.setOptionList(TOption::Transfer, lines);
    option.SaveOption();
    QProcess cli;
    cli.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    cli.start(QCoreApplication::applicationDirPath() + "/corvel-cli", args);
    cli.waitForStarted(10000);
    pause(3000);
    const double idle0 = processCpu(cli.processId());
    pause(10000);
    const double idle = (processCpu(cli.processId()) - idle0) / 10.0;

    std::vector<std::unique_ptr<Machine>> machines;
    std::vector<std::unique_ptr<SerialLink>> links;
    for (int i = 0; i < 8; ++i) {
        machines.push_back(std::make_unique<Machine>());
        links.push_back(std::make_unique<SerialLink>());
        links.back()->setSource(machines.back().get());
        links.back()->open(farParameters(ptys[i]->Far));
        machines.back()->punch("\x12%\n:9999\nN1234\n%\x14");
    }
    pause(2000);
    const double busy0 = processCpu(cli.processId());
    qint64 before = 0;
    for (auto &m : machines)
        before += m->received();
    pause(10000);
    const double busy = (processCpu(cli.processId()) - busy0) / 10.0;
    qint64 after = 0;
    for (auto &m : machines)
        after += m->received();
    std::printf("cpu       corvel-cli serve, 8 ports idle: %.2f%% of a core; 8 ports busy at 115200: %.2f%% "
                "(%.0f characters a second in all)\n",
                idle * 100, busy * 100, (after - before) / 10.0);
    std::fflush(stdout);
    cli.terminate();
    cli.waitForFinished(10000);
    for (auto &l : links)
        l->close();
}

void memory(const QString &folder)
{
    {
        QFile f(folder + "/O9.nc");
        f.open(QIODevice::WriteOnly);
        f.resize(qint64(1024) * 1024 * 1024); // sparse: the disk holds almost nothing
    }
    Pty pty(folder, QStringLiteral("mem"));
    Machine machine;
    SerialLink far;
    far.setSource(&machine);
    far.open(farParameters(pty.Far));
    AutoModeSession session;
    session.start(setting(QStringLiteral("mem"), pty.Pc, QStringLiteral("None"), folder));
    machine.punch("\x12%\n:9999\nN9\n%\x14");
    pause(3000);
    const long start = rssKb();
    long peak = start;
    for (int i = 0; i < 20; ++i) {
        pause(1000);
        peak = std::max(peak, rssKb());
    }
    std::printf("memory    1 GB program streaming: %lld characters in 20 s, resident %ld KB, growth %ld KB\n",
                static_cast<long long>(machine.received()), peak, peak - start);
    std::fflush(stdout);
    session.stop();
    far.close();
    QFile::remove(folder + "/O9.nc");
}

// Many lines at once: `count` simulated machines (cnc-sim's controller, in
// this process, each on the master of a kernel pseudo-terminal pair: no
// relay) ask for the same program at once, 115200 baud Xon/Xoff; each takes it
// into a 256-character buffer (DC3 at 192, DC1 at 64) and executes at half the
// line rate, so it stops the line every few dozen characters. Served by one
// corvel-cli serve (the program under test), and, as the baseline in the same
// run, fed by one corvel-cli send per line. What the machines counted: the
// most characters after one of their DC3s, the lines whose buffer overflowed;
// the serving side's CPU per character; and the largest lump a machine read
// at once (a pseudo-terminal has no line: what its relay in the kernel holds
// back arrives in one lump; on a busy machine that alone overflows a buffer).
struct LinesRun
{
    qint64 mostAfter = 0;
    int overflowed = 0;
    int whole = 0;
    qint64 largestRead = 0;
    double cpuPerChar = 0; // of the serving side, microseconds
};

QString CliPath; // --cli: the corvel-cli measured (another build, for a figure before a change)
QString cliPath()
{
    return CliPath.isEmpty() ? QCoreApplication::applicationDirPath() + "/corvel-cli" : CliPath;
}

double childrenCpu()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// A simulated machine that also notes the largest read.
class LumpedMachine : public Simulator
{
public:
    using Simulator::Simulator;
    void received(const QByteArray &bytes, Clock::time_point now) override
    {
        Largest = std::max<qint64>(Largest, bytes.size());
        Simulator::received(bytes, now);
    }
    std::atomic<qint64> Largest{0};
};

// CPU seconds of this process's threads whose name starts with `prefix`.
double threadsCpu(const QByteArray &prefix)
{
    double total = 0;
    const QStringList tasks =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &tid : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith(prefix)) continue;
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
        total += (f.value(11).toDouble() + f.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
    }
    return total;
}

LinesRun manyLines(const QString &folder, int count, bool serve, bool inProcess, qint64 programBytes)
{
    const QString file = folder + "/O1234.nc";
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(program(programBytes));
    }
    std::vector<std::unique_ptr<KernelPty>> ptys;
    for (int i = 0; i < count; ++i)
        ptys.push_back(std::make_unique<KernelPty>());
    const double cpu0 = childrenCpu();
    std::vector<std::unique_ptr<QProcess>> programs;
    auto startCli = [&](const QStringList &args) {
        programs.push_back(std::make_unique<QProcess>());
        programs.back()->setStandardOutputFile(QProcess::nullDevice());
        programs.back()->setStandardErrorFile(QProcess::nullDevice());
        programs.back()->start(cliPath(), args);
        programs.back()->waitForStarted(10000);
    };
    std::vector<std::unique_ptr<ServedLine>> served;
    std::vector<std::unique_ptr<SerialLink>> sendLinks;
    std::vector<std::unique_ptr<TransportThread>> engines;
    if (inProcess && serve) {
        for (int i = 0; i < count; ++i) {
            served.push_back(std::make_unique<ServedLine>(
                setting(QStringLiteral("M%1").arg(i), ptys[i]->slave(), QStringLiteral("Xon/Xoff"), folder)));
            served.back()->start();
            served.back()->started();
        }
    } else if (inProcess) {
        for (int i = 0; i < count; ++i) {
            engines.push_back(std::make_unique<TransportThread>());
            sendLinks.push_back(std::make_unique<SerialLink>());
            engines.back()->setLink(sendLinks.back().get());
            engines.back()->setFlow(2);
            engines.back()->setFileList({file});
            engines.back()->setStandby(true); // the machine's DC1 starts it
            sendLinks.back()->setSource(engines.back().get());
            sendLinks.back()->open(*ParametersFromPortSetting(
                setting(QStringLiteral("M%1").arg(i), ptys[i]->slave(), QStringLiteral("Xon/Xoff"), folder)));
        }
    } else if (serve) {
        TOption option(folder + '/', folder + '/', OptionEnvironment::fromPlatform(QRect(0, 0, 1024, 768)));
        option.getOptionList(TOption::General)[9] = folder;
        QStringList settings;
        QStringList args{QStringLiteral("--data-dir"), folder, QStringLiteral("serve")};
        for (int i = 0; i < count; ++i) {
            settings << JoinPortSetting(
                setting(QStringLiteral("M%1").arg(i), ptys[i]->slave(), QStringLiteral("Xon/Xoff"), folder));
            args << QStringLiteral("--setting") << QStringLiteral("M%1").arg(i);
        }
        option.setOptionList(TOption::Transfer, settings);
        option.SaveOption();
        startCli(args);
    } else {
        for (int i = 0; i < count; ++i)
            startCli({QStringLiteral("--data-dir"), folder, QStringLiteral("send"), QStringLiteral("--port"),
                      ptys[i]->slave(), QStringLiteral("--baud"), QStringLiteral("115200"),
                      QStringLiteral("--flow"), QStringLiteral("Xon/Xoff"), QStringLiteral("--wait"), file});
    }
    pause(1500); // every port open
    std::vector<std::unique_ptr<LumpedMachine>> machines;
    std::vector<std::unique_ptr<SerialLink>> links;
    for (int i = 0; i < count; ++i) {
        Simulator::Config cfg;
        cfg.rate = 11520 / 2;
        cfg.request = true; // DC1 until the program starts
        cfg.programs = 1;
        if (serve) cfg.punch = MachineRequests::readRequest({QStringLiteral("O1234")});
        cfg.punchDelayMs = 0;
        machines.push_back(std::make_unique<LumpedMachine>(cfg));
        links.push_back(std::make_unique<SerialLink>());
        links.back()->setSource(machines.back().get());
        links.back()->open(std::make_unique<PtyMasterDevice>(ptys[i]->master()),
                           farParameters(QStringLiteral("pty")));
    }
    waitFor(
        [&] {
            for (auto &m : machines)
                if (m->stats().programs < 1) return false;
            return true;
        },
        int(programBytes / 5760 * 1000 * 4 + 60000));
    const double ioCpu = threadsCpu("serial /dev/");
    for (auto &l : links)
        l->close();
    for (auto &l : sendLinks)
        l->close();
    for (auto &t : served)
        t->finish();
    for (auto &p : programs) {
        if (p->state() != QProcess::NotRunning) p->terminate();
        if (!p->waitForFinished(10000)) p->kill();
        p->waitForFinished(3000);
    }
    LinesRun r;
    qint64 chars = 0;
    // Everything up to the program's last "%" (the send engine stops there).
    const qint64 size = program(programBytes).size() - 1;
    for (auto &m : machines) {
        const Simulator::Stats s = m->stats();
        r.mostAfter = std::max(r.mostAfter, s.maxAfterXoff);
        r.overflowed += s.overflow ? 1 : 0;
        r.whole += s.framing == QLatin1String("ok") && s.programs == 1 && s.programChars >= size ? 1 : 0;
        r.largestRead = std::max(r.largestRead, m->Largest.load());
        chars += s.received;
    }
    r.cpuPerChar = (inProcess ? ioCpu : childrenCpu() - cpu0) / std::max<qint64>(chars, 1) * 1e6;
    return r;
}

void lines(const QString &folder, const QList<int> &counts, qint64 programBytes, bool inProcess)
{
    std::printf(
        "lines     115200 Xon/Xoff over kernel pseudo-terminals, each machine asks for a %lld-character\n"
        "          program at once and takes it into a 256-character buffer at half the line rate.\n"
        "          serve: one corvel-cli serve for all lines; send (baseline): one corvel-cli send per "
        "line.\n"
        "          after: the most characters a machine received after its DC3; over: lines that "
        "overflowed;\n          lump: the most it read at once; us/char: CPU of the serving side\n%s",
        static_cast<long long>(programBytes),
        inProcess ? "          in this process (--in-process): sessions on threads of their own as serve "
                    "runs them,\n          against one send engine per line; us/char: the ports' I/O "
                    "threads only\n"
                  : "");
    std::printf("          %5s | %6s %4s %6s %7s | %6s %4s %6s %7s | %10s %10s\n", "lines", "after", "over",
                "lump", "us/char", "after", "over", "lump", "us/char", "after x", "us/char x");
    for (const int n : counts) {
        const LinesRun s = manyLines(folder, n, true, inProcess, programBytes);
        const LinesRun b = manyLines(folder, n, false, inProcess, programBytes);
        std::printf("          %5d | %6lld %4d %6lld %7.2f | %6lld %4d %6lld %7.2f | %10.2f %10.2f%s\n", n,
                    static_cast<long long>(s.mostAfter), s.overflowed, static_cast<long long>(s.largestRead),
                    s.cpuPerChar, static_cast<long long>(b.mostAfter), b.overflowed,
                    static_cast<long long>(b.largestRead), b.cpuPerChar,
                    double(s.mostAfter) / double(std::max<qint64>(b.mostAfter, 1)),
                    s.cpuPerChar / std::max(b.cpuPerChar, 0.01),
                    s.whole == n && b.whole == n ? "" : "  (a program did not arrive whole)");
        std::fflush(stdout);
    }
}

// The machine behind the radio: counts what reaches it and, every `every`
// characters, hands in a DC3, then a DC1 once it has held for `hold`.
class RadioMachine : public AdapterPeers
{
public:
    RadioMachine(AdapterSimulator &adapter, qint64 every) : Adapter(adapter), Every(every) {}

    void transmit(const QByteArray &bytes, int peerMask) override
    {
        if (!(peerMask & 1)) return;
        std::lock_guard<std::mutex> lock(Mutex);
        for (char c : bytes) {
            if (Ended != Clock::time_point{}) break; // the final MARK's DC3
            if (!Started) {
                if (c != Nc::DC2) continue; // the MARK's DC1 and DC3 before the program
                Started = true;
                First = Clock::now();
            }
            ++Received;
            if (c == Nc::DC4) Ended = Clock::now();
            if (Held) MostAfter = std::max(MostAfter, ++After);
        }
        Last = Clock::now();
        if (!Held && Ended == Clock::time_point{} && Received >= NextStop) {
            Held = true;
            HeldSince = Clock::now();
            After = 0;
            ++Stops;
            Adapter.fromPeer(0, QByteArray(1, Nc::DC3));
        }
    }
    // Called often from the main thread: ends a hold that has lasted.
    void service()
    {
        std::lock_guard<std::mutex> lock(Mutex);
        if (!Held || Clock::now() - HeldSince < milliseconds(20)) return;
        Held = false;
        HeldTotal += Clock::now() - HeldSince;
        NextStop = Received + Every;
        Adapter.fromPeer(0, QByteArray(1, Nc::DC1));
    }
    bool ended() const
    {
        std::lock_guard<std::mutex> lock(Mutex);
        return Ended != Clock::time_point{};
    }
    void report(qint64 programBytes) const
    {
        std::lock_guard<std::mutex> lock(Mutex);
        const double busy = duration<double>(Last - First - HeldTotal).count();
        const double rate = 11520.0;
        std::printf("wireless  %lld characters in %.1f s (%d stops of 20 ms): %.0f characters a second "
                    "while not held, baseline (line rate) %.0f, ratio %.3f; at most %lld characters after a "
                    "DC3 (%s)\n",
                    static_cast<long long>(Received), duration<double>(Last - First).count(), Stops,
                    Received / busy, rate, Received / busy / rate, static_cast<long long>(MostAfter),
                    Received == programBytes + 2 ? "whole" : "NOT WHOLE");
        std::fflush(stdout);
    }

private:
    AdapterSimulator &Adapter;
    const qint64 Every;
    mutable std::mutex Mutex;
    bool Started = false, Held = false;
    qint64 Received = 0, NextStop = 0, After = 0, MostAfter = 0;
    int Stops = 0;
    Clock::time_point First{}, Last{}, Ended{}, HeldSince{};
    Clock::duration HeldTotal{};
};

// A read answered on a "Wireless" line, as a shop runs it: the simulated
// adapter on the far end of the pair, a machine behind its radio (peer 0)
// that stops the line with DC3 for 20 ms every 64 KB, its DC3 and DC1 handed
// in as radio packets. Efficiency against the line rate (the baseline, 11,520
// characters a second) while not held, and the most characters the machine
// got after its DC3 (the adapter's packet and the relay add to it).
void wireless(const QString &folder, qint64 mb)
{
    QByteArray body("%\nO1234(BIG)\n");
    for (qint64 n = 1; body.size() < mb * 1024 * 1024; ++n)
        body += "N" + QByteArray::number(n) + " G01 X" + QByteArray::number(n % 997) + ".125 Y-12.5 F300\n";
    body += "M30\n%\n";
    {
        QFile f(folder + QStringLiteral("/O1234.nc"));
        if (!f.open(QIODevice::WriteOnly) || f.write(body) != body.size()) return;
    }
    Pty pty(folder, QStringLiteral("wireless"));

    AdapterState state;
    state.setValue(AdapterState::Peer0, QStringLiteral("10.0.0.2"));
    AdapterSimulator adapter(state);
    RadioMachine machine(adapter, 64 * 1024);
    SerialLink farLink;
    adapter.setPeers(&machine);
    adapter.setWaker(farLink.waker());
    farLink.setSource(&adapter);
    if (!farLink.open(farParameters(pty.Far))) {
        std::fprintf(stderr, "bench_automode: cannot open %s\n", qPrintable(pty.Far));
        return;
    }
    AutoModeSession session;
    if (!session.start(setting(QStringLiteral("w"), pty.Pc, QStringLiteral("Xon/Xoff"), folder,
                               QStringLiteral("Wireless"))))
        return;
    waitFor([&] { return session.peerKnown(0) && !session.runner().busy(); }, 20000);
    adapter.fromPeer(0, "\x12%\n:9999\nN1234\n%\x14");
    // The machine takes up the reply with its DC1 once the MARK has pointed the adapter at it.
    waitFor([&] { return session.runner().busy(); }, 20000);
    QElapsedTimer t;
    t.start();
    bool dc1 = false;
    while (!machine.ended() && t.elapsed() < (mb * 1024 * 1024 / 11520 + 120) * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        if (!dc1 && t.elapsed() > 1000) {
            adapter.fromPeer(0, QByteArray(1, Nc::DC1));
            dc1 = true;
        }
        machine.service();
    }
    machine.report(body.size());
    session.stop();
    farLink.close();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qint64 bigMb = 10;
    qint64 wirelessMb = 1;
    QString only;
    QList<int> lineCounts{1, 4, 8, 16};
    qint64 linesKb = 40;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--big-mb")) bigMb = args.at(i + 1).toLongLong();
        if (args.at(i) == QLatin1String("--wireless-mb")) wirelessMb = args.at(i + 1).toLongLong();
        if (args.at(i) == QLatin1String("--only")) only = args.at(i + 1);
        if (args.at(i) == QLatin1String("--cli")) CliPath = args.at(i + 1);
        if (args.at(i) == QLatin1String("--lines-kb")) linesKb = args.at(i + 1).toLongLong();
        if (args.at(i) == QLatin1String("--lines")) {
            lineCounts.clear();
            for (const QString &n : args.at(i + 1).split(QLatin1Char(',')))
                lineCounts << n.toInt();
        }
    }
    QTemporaryDir dir;
    auto run = [&](const QString &name, const std::function<void(const QString &)> &part) {
        if (!only.isEmpty() && only != name) return;
        const QString folder = dir.filePath(name);
        QDir().mkpath(folder);
        part(folder);
    };
    run(QStringLiteral("latency"), latency);
    run(QStringLiteral("cpu"), cpu);
    run(QStringLiteral("memory"), memory);
    run(QStringLiteral("big"), [&](const QString &folder) { big(folder, bigMb); });
    run(QStringLiteral("wireless"), [&](const QString &folder) { wireless(folder, wirelessMb); });
    run(QStringLiteral("lines"), [&](const QString &folder) {
        lines(folder, lineCounts, linesKb * 1024, args.contains("--in-process"));
    });
    return 0;
}
