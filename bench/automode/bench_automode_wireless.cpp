// bench_automode_wireless: a read request answered with a big program on a
// "Wireless" line, as a shop runs it: auto mode on one end of a socat
// pseudo-terminal pair at 115200 with Xon/Xoff, the simulated adapter on the
// other, a machine behind its radio (peer 0) that stops the line with DC3 for
// 20 ms every 64 KB, its DC3 and DC1 handed in as radio packets. Prints the
// efficiency against the line rate while the machine does not hold the line
// (the baseline: the line rate, 11,520 characters a second), the number of
// stops and the most characters the machine got after its DC3 (the adapter's
// packet time adds to it: a DC3 packet waits for the line to be quiet), and
// the MARK sequences' share of the time.
//
//   bench_automode_wireless [--mb N]   (default 2; 10 takes 15 minutes)

#include "AdapterSimulator.h"
#include "AutoModeSession.h"
#include "NcFraming.h"
#include "SerialLink.h"
#include "UnitComPortFunction.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::duration;
using std::chrono::milliseconds;

void waitFor(const std::function<bool()> &done, qint64 ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QStringList setting(const QString &port, const QString &flow, const QString &folder, const QString &type)
{
    return {QStringLiteral("w"),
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qint64 mb = 2;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i)
        if (args.at(i) == QLatin1String("--mb")) mb = args.at(i + 1).toLongLong();
    QTemporaryDir dir;
    const QString folder = dir.path();
    QByteArray body("%\nO1234(BIG)\n");
    for (qint64 n = 1; body.size() < mb * 1024 * 1024; ++n)
        body += "N" + QByteArray::number(n) + " G01 X" + QByteArray::number(n % 997) + ".125 Y-12.5 F300\n";
    body += "M30\n%\n";
    {
        QFile f(folder + QStringLiteral("/O1234.nc"));
        if (!f.open(QIODevice::WriteOnly) || f.write(body) != body.size()) return 1;
    }
    const QString pc = folder + QStringLiteral("/pc"), far = folder + QStringLiteral("/far");
    QProcess socat;
    socat.start(QStringLiteral("/usr/bin/socat"),
                {QStringLiteral("pty,raw,echo=0,link=") + pc, QStringLiteral("pty,raw,echo=0,link=") + far});
    waitFor([&] { return QFileInfo::exists(pc) && QFileInfo::exists(far); }, 5000);

    AdapterState state;
    state.setValue(AdapterState::Peer0, QStringLiteral("10.0.0.2"));
    AdapterSimulator adapter(state);
    RadioMachine machine(adapter, 64 * 1024);
    SerialLink farLink;
    adapter.setPeers(&machine);
    adapter.setWaker(farLink.waker());
    farLink.setSource(&adapter);
    if (!farLink.open(*ParametersFromPortSetting(
            setting(far, QStringLiteral("None"), QString(), QStringLiteral("None"))))) {
        std::fprintf(stderr, "bench_automode_wireless: cannot open %s\n", qPrintable(far));
        return 1;
    }
    AutoModeSession session;
    if (!session.start(setting(pc, QStringLiteral("Xon/Xoff"), folder, QStringLiteral("Wireless")))) return 1;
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
    socat.kill();
    socat.waitForFinished(3000);
    return 0;
}
