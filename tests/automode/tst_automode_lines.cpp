// Several machines on direct lines, each asking for a program at once, served
// as corvel-cli serve serves them: one session per line, each on a thread of
// its own, on kernel pseudo-terminal pairs (no relay) with cnc-sim's
// controller on the far ends. Every line keeps the send engine's guarantee,
// whatever the other lines do, and is paced as the send engine paces.
#include "AutoModeSession.h"
#include "KernelPty.h"
#include "MachineRequests.h"
#include "NcFraming.h"
#include "ServedLine.h"
#include "Simulator.h"
#include "TransferTestSupport.h"
#include "UnitComPortFunction.h"

#include <QtTest>

namespace {

using Clock = SerialDevice::Clock;

// The port as the program uses it (the system's own device), with what went
// through it and when: each write with the time the driver had it, each read
// with the time the program had the bytes.
class WatchedPort final : public SerialDevice
{
public:
    struct Event
    {
        Clock::time_point time;
        QByteArray bytes;
        bool written;
    };
    explicit WatchedPort(std::shared_ptr<std::vector<Event>> log)
        : Port(createSystemSerialDevice()), Log(std::move(log))
    {
    }
    bool open(const SerialParameters &p, QString *error) override { return Port->open(p, error); }
    void close() override { Port->close(); }
    bool isOpen() const override { return Port->isOpen(); }
    WaitResult wait(Clock::time_point deadline) override { return Port->wait(deadline); }
    bool read(QByteArray *into) override
    {
        QByteArray got;
        const bool ok = Port->read(&got);
        if (!got.isEmpty()) Log->push_back({Clock::now(), got, false});
        into->append(got);
        return ok;
    }
    WriteResult write(char c) override
    {
        int taken = 0;
        return writeSome(&c, 1, &taken);
    }
    WriteResult writeSome(const char *data, int size, int *taken) override
    {
        const WriteResult r = Port->writeSome(data, size, taken);
        if (*taken > 0) Log->push_back({Clock::now(), QByteArray(data, *taken), true});
        return r;
    }
    int cts() override { return Port->cts(); }
    bool modemLinesFromAnyThread() const override { return Port->modemLinesFromAnyThread(); }
    qint64 outputQueue() override { return Port->outputQueue(); }
    DrainResult drain(Clock::time_point deadline) override { return Port->drain(deadline); }
    void discardOutput() override { Port->discardOutput(); }
    void wake() override { Port->wake(); }
    QString errorString() const override { return Port->errorString(); }

private:
    std::unique_ptr<SerialDevice> Port;
    std::shared_ptr<std::vector<Event>> Log; // the I/O thread's alone while the port is open
};

// What one line's record says.
struct LineFigures
{
    int stops = 0;     // DC3s the program read
    int mostAfter = 0; // characters that left the program after one of them
    qint64 characters = 0;
    qint64 inPairs = 0; // characters handed over two in one write
};

// After each DC3 the program reads: the characters that had not started on
// the line by then (the line sends one every `charTime` from the moment the
// driver has it), and those written after it, until its DC1.
LineFigures figures(const std::vector<WatchedPort::Event> &log, Clock::duration charTime)
{
    LineFigures f;
    std::vector<Clock::time_point> starts; // of every character written so far
    Clock::time_point lineFree{};
    bool held = false;
    int after = 0;
    for (const WatchedPort::Event &e : log) {
        if (e.written) {
            for (qsizetype k = 0; k < e.bytes.size(); ++k) {
                lineFree = std::max(lineFree, e.time);
                starts.push_back(lineFree);
                lineFree += charTime;
            }
            f.characters += e.bytes.size();
            if (e.bytes.size() == 2) f.inPairs += 2;
            if (held) after += int(e.bytes.size());
            continue;
        }
        for (char c : e.bytes) {
            if (c == Nc::DC3 && !held) {
                held = true;
                ++f.stops;
                after = 0;
                for (auto s = starts.rbegin(); s != starts.rend() && *s > e.time; ++s)
                    ++after;
            } else if (c == Nc::DC1 && held) {
                held = false;
                f.mostAfter = std::max(f.mostAfter, after);
            }
        }
    }
    if (held) f.mostAfter = std::max(f.mostAfter, after);
    return f;
}

} // namespace

class AutoModeLinesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each machine asks for a program of 20,000 characters at once and takes
    // it into a buffer of 256 characters (DC3 at 192, DC1 at 64) that empties
    // at half the line rate: its line stops every few dozen characters. Every
    // program arrives whole; after each DC3 at most two characters leave the
    // program on every line, however many lines are busy; and each reply is
    // handed to the driver two characters a write where two fit, as the send
    // engine does (one a write doubles the wake-ups and system calls of every
    // line, which on a busy PC delays every other line's DC3).
    void everyLineKeepsTheBound_data()
    {
        QTest::addColumn<int>("lines");
        QTest::newRow("one line") << 1;
        QTest::newRow("four lines") << 4;
        QTest::newRow("eight lines") << 8;
    }
    void everyLineKeepsTheBound()
    {
        QFETCH(int, lines);
        QTemporaryDir dir;
        QByteArray program("%\nO1234(SHAFT)\n");
        for (int n = 1; program.size() < 20000; ++n)
            program +=
                QStringLiteral("N%1 G01 X%2.5 Y-%3.25 F200\n").arg(n).arg(n % 500).arg(n % 17).toLatin1();
        program += "M30\n%\n";
        QVERIFY(writeFile(dir.filePath(QStringLiteral("O1234.nc")), program));

        std::vector<std::unique_ptr<KernelPty>> ptys;
        std::vector<std::shared_ptr<std::vector<WatchedPort::Event>>> logs;
        std::vector<std::unique_ptr<ServedLine>> served;
        for (int i = 0; i < lines; ++i) {
            ptys.push_back(std::make_unique<KernelPty>());
            QVERIFY(ptys.back()->ready());
            logs.push_back(std::make_shared<std::vector<WatchedPort::Event>>());
            served.push_back(std::make_unique<ServedLine>(
                autoModeSetting(QStringLiteral("M%1").arg(i), ptys.back()->slave(),
                                QStringLiteral("Xon/Xoff"), dir.path()),
                [log = logs.back()](AutoModeSession &session) {
                    session.link().setDeviceFactory([log] { return std::make_unique<WatchedPort>(log); });
                }));
            served.back()->start();
            QCOMPARE(served.back()->started(), QString());
        }

        std::vector<std::unique_ptr<Simulator>> machines;
        std::vector<std::unique_ptr<SerialLink>> links;
        const SerialParameters far = *ParametersFromPortSetting(
            autoModeSetting(QStringLiteral("far"), QStringLiteral("pty"), QStringLiteral("None"), QString()));
        for (int i = 0; i < lines; ++i) {
            Simulator::Config cfg;
            cfg.rate = far.charactersPerSecond() / 2;
            cfg.request = true; // DC1 until the program comes
            cfg.programs = 1;
            cfg.punch = MachineRequests::readRequest({QStringLiteral("O1234")});
            cfg.punchDelayMs = 0;
            machines.push_back(std::make_unique<Simulator>(cfg));
            links.push_back(std::make_unique<SerialLink>());
            links.back()->setSource(machines.back().get());
            QVERIFY(links.back()->open(std::make_unique<PtyMasterDevice>(ptys[i]->master()), far));
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (auto &m : machines)
                    if (m->stats().programs < 1) return false;
                return true;
            }(),
            240000);
        for (auto &l : links)
            l->close();
        for (auto &s : served)
            s->finish();

        const SerialParameters params = *ParametersFromPortSetting(autoModeSetting(
            QStringLiteral("M"), QStringLiteral("pty"), QStringLiteral("Xon/Xoff"), QString()));
        const Clock::duration charTime = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(1.0 / params.charactersPerSecond()));
        QByteArray expected = program;
        expected.replace('O', ':');
        int held = 0; // lines on which the machine sent a DC3
        for (int i = 0; i < lines; ++i) {
            const Simulator::Stats s = machines[i]->stats();
            const QList<QByteArray> got = machines[i]->takePrograms();
            QCOMPARE(s.framing, QStringLiteral("ok"));
            QCOMPARE(got.size(), 1);
            QVERIFY2(got.first() == expected, qPrintable(QStringLiteral("line %1").arg(i)));
            const LineFigures f = figures(*logs[i], charTime);
            // What the machine counted itself is told, not judged: a
            // pseudo-terminal's relay in the kernel holds characters back on
            // a busy PC and hands them over in a lump.
            qInfo("line %d: %d stops, at most %d after a DC3 at the program; the machine counted %lld, "
                  "largest level %.0f; %.1f %% of the characters in pairs",
                  i, f.stops, f.mostAfter, static_cast<long long>(s.maxAfterXoff), s.maxLevel,
                  100.0 * f.inPairs / std::max<qint64>(f.characters, 1));
            // A line the serving side could not keep ahead of its machine (a
            // loaded PC, eight lines on two cores) was never held: nothing to
            // judge there. The bound is judged on every line that was.
            if (f.stops > 0) {
                ++held;
                QVERIFY2(f.mostAfter <= 2, qPrintable(QStringLiteral("line %1: %2").arg(i).arg(f.mostAfter)));
            }
            QVERIFY2(f.inPairs >= f.characters * 3 / 4,
                     qPrintable(QStringLiteral("line %1: %2 of %3").arg(i).arg(f.inPairs).arg(f.characters)));
        }
        QVERIFY2(held > 0, "no machine ever sent a DC3");
    }
};

QTEST_GUILESS_MAIN(AutoModeLinesTest)
#include "tst_automode_lines.moc"
