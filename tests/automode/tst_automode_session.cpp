// An auto-mode session on a real line: over the fake port where the moment of
// a DC3 must be exact or the port must fail, and over socat pseudo-terminal
// pairs against the simulated adapter (its peers played by the test) and
// against a machine on a direct line.
#include "AdapterModeSwitch.h"
#include "AdapterSimulator.h"
#include "AutoModeSession.h"
#include "FakeSerialDevice.h"
#include "NcFraming.h"
#include "TextFile.h"
#include "TransferTestSupport.h"
#include "UnitComPortFunction.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

QStringList setting(const QString &port, const QString &flow, const QString &folder, const QString &type)
{
    return autoModeSetting(QStringLiteral("Mill1"), port, flow, folder, type);
}

// What auto mode puts on the line for a program file.
QByteArray sent(QByteArray file)
{
    return Nc::DC2 + file.replace('O', ':') + Nc::DC4;
}

// The radio side of the simulated adapter: what reached which peers.
class Peers : public AdapterPeers
{
public:
    void transmit(const QByteArray &bytes, int peerMask) override
    {
        std::lock_guard<std::mutex> lock(Mutex);
        for (char b : bytes)
            Got[peerMask] += b;
    }
    QByteArray to(int mask) const
    {
        std::lock_guard<std::mutex> lock(Mutex);
        return Got.value(mask);
    }

private:
    mutable std::mutex Mutex;
    QMap<int, QByteArray> Got;
};

// The simulated adapter, with the time at which each byte reached it.
class TimedAdapter : public AdapterSimulator
{
public:
    using AdapterSimulator::AdapterSimulator;
    void received(const QByteArray &bytes, Clock::time_point now) override
    {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            for (char b : bytes)
                Log.push_back({b, now});
        }
        AdapterSimulator::received(bytes, now);
    }
    std::vector<FakeLine::Write> log() const
    {
        std::lock_guard<std::mutex> lock(Mutex);
        return Log;
    }
    QByteArray bytes() const
    {
        QByteArray b;
        for (const auto &w : log())
            b += w.byte;
        return b;
    }

private:
    mutable std::mutex Mutex;
    std::vector<FakeLine::Write> Log;
};

// A session on the fake port, with hold times of milliseconds.
struct FakeRig
{
    FakeRig(std::chrono::milliseconds told, std::chrono::milliseconds toldAgain,
            std::chrono::milliseconds limit)
    {
        using namespace std::chrono_literals;
        session.link().setDeviceFactory([l = line] { return std::make_unique<FakeSerialDevice>(l); });
        AutoModeSession::HoldTimes times;
        times.told = told;
        times.toldAgain = toldAgain;
        times.limit = limit;
        times.shown = 50ms;
        times.check = 20ms;
        session.setHoldTimes(times);
    }
    // Serving a direct line with Xon/Xoff, a machine asks for `name` ("N1234").
    bool ask(const QString &folder, const QByteArray &name)
    {
        if (!session.start(
                setting(QStringLiteral("fake"), QStringLiteral("Xon/Xoff"), folder, QStringLiteral("None"))))
            return false;
        line->inject("\x12%\n:9999\n" + name + "\n%\x14");
        return true;
    }
    std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
    AutoModeSession session;
};

// As the setup tool leaves it: every peer enabled.
AdapterState adapterWithPeers()
{
    AdapterState s;
    s.setValue(AdapterState::PeerMask, QStringLiteral("FF"));
    s.setValue(AdapterState::Peer0, QStringLiteral("10.0.0.2"));
    s.setValue(AdapterState::Field(AdapterState::Peer0 + 2), QStringLiteral("10.0.0.4"));
    return s;
}

// The simulated adapter (with peers 10.0.0.2 and 10.0.0.4) on one end of a
// pseudo-terminal pair, a session on a "Wireless" line on the other.
struct AdapterRig
{
    explicit AdapterRig(const QString &folder, const AdapterState &state = adapterWithPeers(),
                        const AdapterSimulator::Config &config = {})
        : pair(folder), adapter(state, config)
    {
    }
    ~AdapterRig()
    {
        session.stop();
        far.close();
    }
    // Both ends open, "SHOW" done; `flow`: the PC's flow control.
    bool start(const QString &programs, const QString &flow = QStringLiteral("None"))
    {
        adapter.setPeers(&peers);
        adapter.setWaker(far.waker());
        far.setSource(&adapter);
        if (!pair.ready() || !far.open(*ParametersFromPortSetting(setting(
                                 pair.machine(), QStringLiteral("None"), QString(), QStringLiteral("None")))))
            return false;
        if (!session.start(setting(pair.pc(), flow, programs, QStringLiteral("Wireless"))) ||
            session.queue() != QStringList{QStringLiteral("SHOW")})
            return false;
        return QTest::qWaitFor([&] { return learned.count() == 8; }, 10000) && idle();
    }
    // Every job has run.
    bool idle()
    {
        return QTest::qWaitFor([&] { return session.queue().isEmpty() && !session.runner().busy(); }, 30000);
    }
    QString mask() const { return adapter.state().value(AdapterState::PeerMask); }

    PtyPair pair;
    Peers peers;
    TimedAdapter adapter;
    SerialLink far;
    AutoModeSession session;
    QSignalSpy learned{&session, &AutoModeSession::peerLearned};
};

} // namespace

class AutoModeSessionTest : public QObject
{
    Q_OBJECT

    QTemporaryDir Dir;
    QString folder() const { return Dir.path(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(Dir.isValid());
        QVERIFY(writeFile(Dir.filePath(QStringLiteral("O1234.nc")), sampleProgram(700)));
        QVERIFY(writeFile(Dir.filePath(QStringLiteral("O5678.nc")), "%\nO5678(SHORT)\nG0 X0\nM30\n%\n"));
    }

    // A reply waits for the machine's DC1; then, at 115200 baud, after each
    // DC3 at most two more characters go out, and a DC1 resumes.
    void xoffDuringSend()
    {
        auto line = std::make_shared<FakeLine>();
        AutoModeSession session;
        session.link().setDeviceFactory([line] { return std::make_unique<FakeSerialDevice>(line); });
        QVERIFY(session.start(
            setting(QStringLiteral("fake"), QStringLiteral("Xon/Xoff"), folder(), QStringLiteral("None"))));
        line->inject("\x12%\n:9999\nN1234\n%\x14");
        QTRY_VERIFY(session.runner().busy());
        QTest::qWait(300);
        QCOMPARE(line->written().size(), 0); // held until the machine asks
        line->inject(QByteArray(1, Nc::DC1));
        auto writtenAfter = [&](SerialSource::Clock::time_point t) {
            int n = 0;
            for (const FakeLine::Write &w : line->writes())
                n += w.time > t;
            return n;
        };
        int expected = 0;
        for (int cycle = 0; cycle < 5; ++cycle) {
            expected += 500;
            QVERIFY(line->waitForWritten(expected, 10000));
            const auto t = SerialSource::Clock::now();
            line->inject(QByteArray(1, Nc::DC3));
            QTest::qWait(60);
            QVERIFY2(writtenAfter(t) <= 2, qPrintable(QString::number(writtenAfter(t))));
            const int held = static_cast<int>(line->written().size());
            QTest::qWait(40);
            QCOMPARE(static_cast<int>(line->written().size()), held);
            line->inject(QByteArray(1, Nc::DC1));
            expected = held;
        }
        const QByteArray want = sent(readFile(Dir.filePath(QStringLiteral("O1234.nc"))));
        QTRY_COMPARE_WITH_TIMEOUT(line->written(), want, 20000);
        session.stop();
    }

    // A port that fails is logged and told; with reconnect on it is tried
    // again, calmly, until it opens.
    void portLostAndBack()
    {
        auto line = std::make_shared<FakeLine>();
        AutoModeSession session;
        session.link().setDeviceFactory([line] { return std::make_unique<FakeSerialDevice>(line); });
        session.setReconnect(true);
        session.setReconnectInterval(std::chrono::milliseconds(100));
        QSignalSpy lost(&session, &AutoModeSession::portLost);
        QSignalSpy restored(&session, &AutoModeSession::portRestored);
        QVERIFY(session.start(
            setting(QStringLiteral("fake"), QStringLiteral("None"), folder(), QStringLiteral("None"))));
        line->setOpenError(QStringLiteral("no such device"));
        line->fail(QStringLiteral("unplugged"));
        QTRY_COMPARE(lost.count(), 1);
        QVERIFY(session.logLines().last().contains(QStringLiteral("PORT")));
        QVERIFY(session.logLines().last().contains(QStringLiteral("unplugged")));
        QTest::qWait(500);
        QVERIFY(!session.isOpen());
        line->setOpenError(QString());
        QTRY_COMPARE(restored.count(), 1);
        QVERIFY(session.isOpen());
        // Serving goes on.
        line->inject("\x12%\n:9999\nN5678\n%\x14");
        QTRY_COMPARE(line->written(), sent(readFile(Dir.filePath(QStringLiteral("O5678.nc")))));
        session.stop();
    }

    // The port opens without holding the caller (a device server's host name
    // may take seconds to look up): startAsync() returns while the device is
    // still opening, and requests are served once it is open; a port that
    // does not open is told by started(); stop() meanwhile gives the open up,
    // untold.
    void startWithoutWaiting()
    {
        auto line = std::make_shared<FakeLine>();
        const QStringList fake =
            setting(QStringLiteral("fake"), QStringLiteral("None"), folder(), QStringLiteral("None"));
        {
            AutoModeSession session;
            session.link().setDeviceFactory([line] { return std::make_unique<FakeSerialDevice>(line); });
            QSignalSpy started(&session, &AutoModeSession::started);
            line->holdOpen(true);
            QVERIFY(session.startAsync(fake));
            QTest::qWait(200);
            QVERIFY(!session.isOpen() && started.isEmpty());
            line->holdOpen(false);
            QTRY_COMPARE(started.count(), 1);
            QCOMPARE(started.first().at(0).toBool(), true);
            line->inject("\x12%\n:9999\nN5678\n%\x14");
            QTRY_COMPARE(line->written(), sent(readFile(Dir.filePath(QStringLiteral("O5678.nc")))));
            session.stop();
        }
        {
            AutoModeSession session;
            session.link().setDeviceFactory([line] { return std::make_unique<FakeSerialDevice>(line); });
            QSignalSpy started(&session, &AutoModeSession::started);
            line->setOpenError(QStringLiteral("no such device"));
            QVERIFY(session.startAsync(fake));
            QTRY_COMPARE(started.count(), 1);
            QCOMPARE(started.first().at(0).toBool(), false);
            QCOMPARE(started.first().at(1).toString(), QStringLiteral("no such device"));
            line->setOpenError(QString());
        }
        {
            AutoModeSession session;
            session.link().setDeviceFactory([line] { return std::make_unique<FakeSerialDevice>(line); });
            QSignalSpy started(&session, &AutoModeSession::started);
            line->holdOpen(true);
            QVERIFY(session.startAsync(fake));
            QElapsedTimer stopping;
            stopping.start();
            session.stop();
            QVERIFY(stopping.elapsed() < 5000);
            QTest::qWait(100);
            QVERIFY(started.isEmpty() && !session.isOpen());
            line->holdOpen(false);
        }
    }

    // The simulated adapter with two peers: "SHOW" learns them, turns
    // show-address on and enables every peer; two machines ask at once and each gets only its own
    // program, between "MARK" sequences that write DC3, the escape, "PM", "EX"
    // and DC1, waiting 200 ms after DC3 and after "EX".
    void adapterShowAndMark()
    {
        AdapterRig rig(Dir.path());
        QVERIFY(rig.start(folder()));
        AutoModeSession &session = rig.session;
        QCOMPARE(rig.learned.count(), 8);
        QVERIFY(session.peerKnown(0) && session.peerKnown(2) && !session.peerKnown(1));
        QCOMPARE(session.peerAddress(2), QStringLiteral("10.0.0.4"));
        QCOMPARE(session.peerAddress(1), QStringLiteral("0.0.0.0"));
        QVERIFY(rig.adapter.state().showsAddress());
        QTRY_VERIFY(!rig.adapter.inCommandMode());

        rig.adapter.fromPeer(2, "\x12%\n:9999\nN1234\n%\x14");
        rig.adapter.fromPeer(0, "\x12%\n:9999\nN5678\n%\x14");
        // Each peer gets the DC1 that ends its MARK, its program, and the DC3 of the next MARK.
        QTRY_COMPARE_WITH_TIMEOUT(session.logLines().size(), 2, 10000);
        QVERIFY(rig.idle());
        QCOMPARE(rig.peers.to(0x04),
                 Nc::DC1 + sent(readFile(Dir.filePath(QStringLiteral("O1234.nc")))) + Nc::DC3);
        QCOMPARE(rig.peers.to(0x01),
                 Nc::DC1 + sent(readFile(Dir.filePath(QStringLiteral("O5678.nc")))) + Nc::DC3);
        QVERIFY(session.logLines().at(0).contains(QStringLiteral("Device[2] READ:")));
        QVERIFY(session.logLines().at(1).contains(QStringLiteral("Device[0] READ:")));

        // The first MARK: DC3, 200 ms, "+++", "PM 04" CR, "EX" CR, 200 ms, DC1.
        const std::vector<FakeLine::Write> log = rig.adapter.log();
        const QByteArray all = rig.adapter.bytes();
        const qsizetype dc3 = all.indexOf(Nc::DC3);
        QVERIFY(dc3 >= 0);
        const QByteArray mark("\x13+++PM 04\rEX\r\x11");
        QCOMPARE(all.mid(dc3, mark.size()), mark);
        // The times are when the adapter's thread read each byte from the far end of
        // the pseudo-terminal: a loaded machine may read the DC3 late and the "+"
        // at once, so a pause is only known to be there, not to the millisecond.
        using std::chrono::milliseconds;
        QVERIFY(log[dc3 + 1].time - log[dc3].time >= milliseconds(150));
        QVERIFY(log[dc3 + mark.size() - 1].time - log[dc3 + mark.size() - 2].time >= milliseconds(150));
        QVERIFY(all.contains("\x13+++PM 01\rEX\r\x11"));
        QCOMPARE(all.count("PM FF\r"), 3); // the start sequence's, then one after each request
    }

    // What the adapter sends while its port changes mode: before the prompt
    // that answers "+++" it is the machines' data; after "EX" only the echo
    // is the adapter's, and bytes that cannot be the echo (an adapter that
    // never took the escape, passing the machines' packets on) are data,
    // never swallowed.
    void modeSwitch_data()
    {
        QTest::addColumn<QString>("about"); // "escape" or "leave"
        QTest::addColumn<QByteArrayList>("reads");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("escape answered") << "escape" << QByteArrayList{"N10 G0\n", "MORV", "EIL>"}
                                         << QByteArray("MORVEIL>") << QByteArray("N10 G0\n");
        QTest::newRow("prompt-like data")
            << "escape" << QByteArrayList{"MORVE", "N1\n"} << QByteArray() << QByteArray("MORVEN1\n");
        QTest::newRow("leave echoed")
            << "leave" << QByteArrayList{"EX", QByteArray("\r\n\x0a\x00\x00\x04%", 7)} << QByteArray("EX\r\n")
            << QByteArray("\x0a\x00\x00\x04%", 5);
        QTest::newRow("leave not echoed")
            << "leave" << QByteArrayList{QByteArray("\x0a\x00\x00\x04%\n", 6), "E1\n"} << QByteArray()
            << QByteArray("\x0a\x00\x00\x04%\nE1\n", 9);
    }
    void modeSwitch()
    {
        QFETCH(QString, about);
        QFETCH(QByteArrayList, reads);
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, data);
        AdapterModeSwitch mode;
        if (about == QLatin1String("escape"))
            mode.escape();
        else
            mode.leave();
        QByteArray gotCommand, gotData;
        for (const QByteArray &read : reads)
            for (const AdapterModeSwitch::Piece &piece : mode.split(read))
                (piece.command ? gotCommand : gotData) += piece.bytes;
        QCOMPARE(gotCommand, command);
        QCOMPARE(gotData, data);
        // The echo ends the wait: data mode.
        if (about == QLatin1String("leave") && !command.isEmpty()) QVERIFY(!mode.commandMode());
    }

    // The adapter turns slow after a machine got its program: the final
    // "MARK FF" is not answered in time. What that machine punches meanwhile
    // (the adapter holds it while in command mode and passes it on after
    // "EX") is a request like any other: served and logged, never lost.
    void punchesAroundAFailedFinalMark()
    {
        AdapterRig rig(Dir.path());
        rig.session.runner().setTimeoutTicks(10);
        QVERIFY(rig.start(folder()));
        AutoModeSession &session = rig.session;
        QVERIFY(rig.adapter.fromPeer(2, "\x12%\n:9999\nN5678\n%\x14"));
        QVERIFY(QTest::qWaitFor([&] { return rig.peers.to(0x04).contains(Nc::DC4); }, 20000));
        rig.adapter.setAnswerDelay(std::chrono::milliseconds(1500));
        QTest::qWait(300); // the final MARK's escape is under way
        QVERIFY(rig.adapter.fromPeer(2, "\x12%\n:0777(BRACKET)\nG0X1.\nM30\n%\x14"));
        QTRY_VERIFY_WITH_TIMEOUT(session.logLines().filter(QStringLiteral("MARK:FF")).size() == 1, 20000);
        rig.adapter.setAnswerDelay(std::chrono::milliseconds(0));
        QTRY_VERIFY_WITH_TIMEOUT(session.logLines().filter(QStringLiteral("SAVE:")).size() == 1, 20000);
        QVERIFY(rig.idle());
        QVERIFY2(QFileInfo::exists(Dir.filePath(QStringLiteral("BRACKET.nc"))),
                 qPrintable(session.logLines().join(QLatin1Char('\n'))));
        QFile::remove(Dir.filePath(QStringLiteral("BRACKET.nc")));
    }

    // Machines whose addresses are also program text ("\nG01", "\r\nN1",
    // "\nG0 ") hand in programs full of that text at the same moment, packet
    // by packet as the radio passes them on: each program is stored whole as
    // its sender's, and the log tells that they came interleaved.
    void addressesThatAreProgramText()
    {
        AdapterState state = adapterWithPeers();
        state.setValue(AdapterState::Peer0, QStringLiteral("10.71.48.49"));
        state.setValue(AdapterState::Field(AdapterState::Peer0 + 1), QStringLiteral("13.10.78.49"));
        state.setValue(AdapterState::Field(AdapterState::Peer0 + 2), QStringLiteral("10.71.48.32"));
        AdapterRig rig(Dir.path(), state);
        QVERIFY(rig.start(folder()));
        QTRY_VERIFY(!rig.adapter.inCommandMode());

        QByteArray plate = "%\n:2000(PLATE)\n";
        QByteArray ring = "%\r\n:3000(RING)\r\n";
        for (int i = 1; i <= 40; ++i) {
            plate += "G01 X" + QByteArray::number(i) + ". Y-" + QByteArray::number(i % 7) + ".\n";
            ring += "G0 X" + QByteArray::number(i) + ".\r\nN1" + QByteArray::number(i) + " G1 Z-1.\r\n";
        }
        plate += "M30\n%\n";
        ring += "M30\r\n%\r\n";
        auto packets = [](const QByteArray &program) {
            const QByteArray framed = Nc::DC2 + program + Nc::DC4;
            QList<QByteArray> list;
            for (qsizetype i = 0; i < framed.size(); i += 32)
                list << framed.mid(i, 32);
            return list;
        };
        const QList<QByteArray> fromTwo = packets(plate);
        const QList<QByteArray> fromZero = packets(ring);
        for (qsizetype i = 0; i < std::max(fromTwo.size(), fromZero.size()); ++i) {
            if (i < fromTwo.size()) rig.adapter.fromPeer(2, fromTwo.at(i));
            if (i < fromZero.size()) rig.adapter.fromPeer(0, fromZero.at(i));
        }
        auto stored = [](QByteArray program) {
            program.replace(':', 'O');
            program.replace("\r\n", "\n");
            program.replace("\n", "\r\n");
            return program;
        };
        QTRY_VERIFY_WITH_TIMEOUT(rig.session.logLines().filter(QStringLiteral(" SAVE:")).size() == 2, 20000);
        QVERIFY(rig.idle());
        const QStringList log = rig.session.logLines();
        QVERIFY2(log.filter(QStringLiteral("INFO ")).size() >= 1, qPrintable(log.join('\n')));
        // Each program is stored whole under its name; or, where a loaded PC
        // read the line so late that the packets can be read two ways, kept
        // as ".partial" and told, never stored as certain with another's bytes.
        // (Every place of a late read is tried in automode_requests' loadedPc.)
        for (const auto &[name, program] :
             {std::pair{QStringLiteral("PLATE"), plate}, std::pair{QStringLiteral("RING"), ring}}) {
            const QString path = Dir.filePath(name + QStringLiteral(".nc"));
            if (QFile::exists(path)) {
                QCOMPARE(readFile(path), stored(program));
                QVERIFY2(
                    !log.filter(QRegularExpression(QStringLiteral("^SUCCESS .* SAVE:.*%1\\.nc").arg(name)))
                         .isEmpty(),
                    qPrintable(log.join('\n')));
            } else {
                QVERIFY2(QFile::exists(path + QStringLiteral(".partial")), qPrintable(log.join('\n')));
                QVERIFY2(!log.filter(QRegularExpression(
                                         QStringLiteral("^ERROR .* SAVE:.*%1.*not certainly").arg(name)))
                              .isEmpty(),
                         qPrintable(log.join('\n')));
            }
        }
    }

    // A program that holds the adapter's escape "+++" is not sent through
    // it: the machine gets an ERROR reply, the log says why.
    void escapeInProgram()
    {
        QVERIFY(writeFile(Dir.filePath(QStringLiteral("O4.nc")), "%\nO4(A+++B)\nM30\n%\n"));
        AdapterRig rig(Dir.path());
        QVERIFY(rig.start(folder()));
        rig.adapter.fromPeer(2, "\x12%\n:9999\nN4\n%\x14");
        QTRY_COMPARE_WITH_TIMEOUT(rig.session.logLines().size(), 2, 20000);
        QVERIFY(rig.idle());
        QVERIFY(rig.session.logLines().at(1).contains(QStringLiteral("+++")));
        const QString path = Dir.filePath(QStringLiteral("O4.nc"));
        QCOMPARE(rig.peers.to(0x04),
                 Nc::DC1 + ReplyProgram(QStringLiteral("ERROR"), path, QStringLiteral("READ"), "9997") +
                     Nc::DC3);
    }

    // An adapter that stops answering: the "MARK" of a request times out, its
    // program is not sent to whatever the mask still selects, the log says
    // why, the adapter is sent back to data mode, and later requests are served.
    void markTimeoutDropsJobs()
    {
        AdapterRig rig(Dir.path());
        rig.session.runner().setTimeoutTicks(10);
        QVERIFY(rig.start(folder()));
        AutoModeSession &session = rig.session;

        // From now on nothing answers: the test writes as the adapter would.
        SerialWriter silent;
        silent.setLink(&rig.far);
        rig.far.setSource(&silent);
        QByteArray got;
        QObject::connect(&rig.far, &SerialLink::received, [&](const QByteArray &b) { got += b; });
        QVERIFY(silent.write(adapterWithPeers().peerAddressBytes(2) + "\x12%\n:9999\nN1234\n%\x14"));
        QTRY_VERIFY_WITH_TIMEOUT(session.logLines().size() >= 3, 20000);
        QVERIFY(rig.idle());
        const QStringList log = session.logLines();
        QVERIFY(log.at(0).startsWith(QStringLiteral("SUCCESS ")));
        QVERIFY(log.at(1).startsWith(QStringLiteral("ERROR ")) &&
                log.at(1).contains(QStringLiteral("MARK:04")));
        QVERIFY(log.at(2).startsWith(QStringLiteral("ERROR ")) &&
                log.at(2).contains(QStringLiteral("O1234.nc")));
        QVERIFY(!got.contains(Nc::DC2));
        QVERIFY(got.contains("EX\r\x11")); // back in data mode
        session.stop();
        rig.far.setSource(nullptr);
    }

    // A machine on a direct line asks for two programs (O punched as ":"),
    // gets each byte for byte after its DC1, then hands in a program that is
    // stored, and gets the SUCCESS reply.
    void directLineEndToEnd()
    {
        PtyPair pair(Dir.path());
        QVERIFY(pair.ready());
        SerialWriter machine;
        SerialLink far;
        machine.setLink(&far);
        far.setSource(&machine);
        QByteArray got;
        QObject::connect(&far, &SerialLink::received, [&](const QByteArray &b) { got += b; });
        QVERIFY(far.open(*ParametersFromPortSetting(
            setting(pair.machine(), QStringLiteral("Xon/Xoff"), QString(), QStringLiteral("None")))));
        // The log file, its last line cut off by a power cut.
        const QString logFile = Dir.filePath(QStringLiteral("log/Mill1.txt"));
        QDir().mkpath(Dir.filePath(QStringLiteral("log")));
        QVERIFY(writeFile(logFile,
                          "SUCCESS 2011-12-18 08:02:21 Device READ:/nc/O1.nc\r\nSUCCESS 2011-12-18 08:0"));
        AutoModeSession session;
        session.setLogFile(logFile);
        QVERIFY(
            session.start(setting(pair.pc(), QStringLiteral("Xon/Xoff"), folder(), QStringLiteral("None"))));

        QVERIFY(machine.write("\x12%\n:9999\n(P0)\nN1234\n(N5678)\n%\x14"));
        const QByteArray first = sent(readFile(Dir.filePath(QStringLiteral("O1234.nc"))));
        const QByteArray second = sent(readFile(Dir.filePath(QStringLiteral("O5678.nc"))));
        QTRY_VERIFY(session.runner().busy());
        QVERIFY(machine.write(QByteArray(1, Nc::DC1)));
        QTRY_COMPARE_WITH_TIMEOUT(got, first, 20000);
        QTRY_VERIFY(session.runner().currentJob().contains(QStringLiteral("O5678")));
        QVERIFY(machine.write(QByteArray(1, Nc::DC1)));
        QTRY_COMPARE_WITH_TIMEOUT(got, first + second, 20000);

        got.clear();
        QVERIFY(machine.write("\x12%\n:1000(FLANGE)\nG0 X0\nM30\n%\x14"));
        QTRY_VERIFY(QFileInfo::exists(Dir.filePath(QStringLiteral("FLANGE.nc"))));
        QCOMPARE(readFile(Dir.filePath(QStringLiteral("FLANGE.nc"))),
                 QByteArray("%\r\nO1000(FLANGE)\r\nG0 X0\r\nM30\r\n%\r\n"));
        QTRY_VERIFY(session.runner().currentJob().startsWith(QStringLiteral("SUCCESS")));
        QVERIFY(machine.write(QByteArray(1, Nc::DC1)));
        QTRY_COMPARE(got, ReplyProgram(QStringLiteral("SUCCESS"), Dir.filePath(QStringLiteral("FLANGE.nc")),
                                       QStringLiteral("SAVE"), QStringLiteral("9997")));
        QCOMPARE(session.logLines().size(), 5);
        // Each line is in the file as soon as it is made, after the cut one.
        QCOMPARE(readFile(logFile), (session.logLines().join("\r\n") + "\r\n").toLocal8Bit());
        session.clearLog();
        QCOMPARE(readFile(logFile), QByteArray());
        QVERIFY(machine.write("\x12%\n:9999\nN1234\n%\x14"));
        QTRY_COMPARE(session.logLines().size(), 1);
        session.stop();
        QStringList saved;
        QVERIFY(TextFile::readLines(logFile, &saved));
        QCOMPARE(saved, session.logLines());
        QCOMPARE(saved.size(), 2); // the reply still waiting for its DC1 was not sent
        QVERIFY2(saved.last().startsWith("ERROR ") &&
                     saved.last().contains("not sent: auto mode was stopped"),
                 qPrintable(saved.last()));
        far.close();
    }
    // The adapter left pointed at one machine (a server killed in the middle
    // of a request): the start sequence points it at every peer again, so the
    // other machines are heard; the log says where it pointed.
    void startHearsEveryMachineAgain()
    {
        AdapterState left = adapterWithPeers();
        left.setValue(AdapterState::PeerMask, QStringLiteral("04"));
        AdapterRig rig(Dir.path(), left);
        QVERIFY(rig.start(folder()));
        QCOMPARE(rig.mask(), QStringLiteral("FF"));
        QCOMPARE(rig.session.logLines().filter(QStringLiteral("the adapter heard Device[2] only")).size(), 1);
        QTRY_VERIFY(!rig.adapter.inCommandMode());
        QVERIFY(rig.adapter.fromPeer(0, "\x12%\n:9999\nN5678\n%\x14"));
        QTRY_COMPARE_WITH_TIMEOUT(
            rig.peers.to(0x01), Nc::DC1 + sent(readFile(Dir.filePath(QStringLiteral("O5678.nc")))) + Nc::DC3,
            20000);
    }

    // Auto mode stopped while a reply waits for its machine, the adapter
    // pointed at that machine: the adapter hears every machine again, nothing
    // of the program went out, and the log says it was not sent.
    void stopHearsEveryMachineAgain()
    {
        AdapterRig rig(Dir.path());
        QVERIFY(rig.start(folder(), QStringLiteral("Xon/Xoff")));
        QVERIFY(rig.adapter.fromPeer(2, "\x12%\n:9999\nN1234\n%\x14"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.session.runner().currentJob().startsWith(QStringLiteral("SEND")), 20000);
        QCOMPARE(rig.mask(), QStringLiteral("04"));
        rig.session.stop();
        QCOMPARE(rig.mask(), QStringLiteral("FF"));
        QTRY_VERIFY(!rig.adapter.inCommandMode());
        QCOMPARE(rig.peers.to(0x04), QByteArray() + Nc::DC1 + Nc::DC3);
        QVERIFY(rig.session.logLines().last().contains(QStringLiteral("not sent: auto mode was stopped")));
    }

    // An adapter that shows its link token as "(none)", and one peer's line
    // without an address: every other peer is learned from its own line and
    // served; the bad line is in the log, and a request from that peer's
    // address gets an ERROR line naming it.
    void peersLearnedLineByLine()
    {
        AdapterSimulator::Config config;
        config.editShow = [](QStringList &lines) {
            lines[3] = lines.at(3).left(22) + QStringLiteral("(none)");
            lines[6] = lines.at(6).left(26) + QStringLiteral("10.0.0"); // peer 1
        };
        AdapterState state = adapterWithPeers();
        state.setValue(AdapterState::Field(AdapterState::Peer0 + 1), QStringLiteral("10.0.0.3"));
        AdapterRig rig(Dir.path(), state, config);
        QVERIFY(rig.start(folder()));
        AutoModeSession &session = rig.session;
        QVERIFY(session.peerKnown(0) && session.peerKnown(2) && !session.peerKnown(1));
        QCOMPARE(session.peerAddress(2), QStringLiteral("10.0.0.4"));
        QCOMPARE(session.peerAddress(1), QStringLiteral("10.0.0"));
        QCOMPARE(session.logLines()
                     .filter(QRegularExpression(QStringLiteral("^ERROR .* Device\\[1\\] SHOW:10.0.0 \\(")))
                     .size(),
                 1);
        QTRY_VERIFY(!rig.adapter.inCommandMode());

        QVERIFY(rig.adapter.fromPeer(2, "\x12%\n:9999\nN1234\n%\x14"));
        QTRY_VERIFY_WITH_TIMEOUT(session.logLines().filter(QStringLiteral("Device[2] READ:")).size() == 1,
                                 20000);
        QVERIFY(rig.idle());
        QCOMPARE(rig.peers.to(0x04),
                 Nc::DC1 + sent(readFile(Dir.filePath(QStringLiteral("O1234.nc")))) + Nc::DC3);
        const QRegularExpression unknown(QStringLiteral("^ERROR .* RECEIVE:10.0.0.3 \\("));
        QVERIFY(rig.adapter.fromPeer(1, "\x12%\n:9999\nN5678\n%\x14"));
        QTRY_VERIFY_WITH_TIMEOUT(session.logLines().filter(unknown).size() == 1, 20000);
        // Its next request, after a while, is told again.
        QTest::qWait(3500);
        QVERIFY(rig.adapter.fromPeer(1, "\x12%\n:9999\nN5678\n%\x14"));
        QTRY_VERIFY_WITH_TIMEOUT(session.logLines().filter(unknown).size() == 2, 20000);
    }

    // A reply that waits for its machine's DC1 is told in the log after a
    // while, and dropped at the hold limit; the next request is served.
    void replyThatWaitsIsDropped()
    {
        using namespace std::chrono_literals;
        FakeRig rig(200ms, 200ms, 1200ms);
        QVERIFY(rig.ask(folder(), "N1234"));
        QTRY_VERIFY(rig.session.waitingReply().startsWith(QStringLiteral("Device READ:")));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.session.logLines().filter(QStringLiteral("ERROR ")).isEmpty(), 20000);
        QTRY_VERIFY(!rig.session.runner().busy());
        const QStringList log = rig.session.logLines();
        QVERIFY(log.first().startsWith(QStringLiteral("SUCCESS ")));
        QVERIFY2(!log.filter(QRegularExpression(
                                 QStringLiteral("^INFO .* Device READ:.*O1234.nc \\(it has waited .* "
                                                "for the machine to take it \\(DC1\\)")))
                      .isEmpty(),
                 qPrintable(log.join('\n')));
        QVERIFY2(
            log.last().contains(QStringLiteral("O1234.nc (not sent: the machine did not take it (DC1) in")),
            qPrintable(log.last()));
        QVERIFY(rig.session.waitingReply().isEmpty());
        QCOMPARE(rig.line->written(), QByteArray());

        rig.line->inject("\x12%\n:9999\nN5678\n%\x14");
        QTRY_VERIFY(rig.session.runner().busy());
        rig.line->inject(QByteArray(1, Nc::DC1));
        QTRY_COMPARE(rig.line->written(), sent(readFile(Dir.filePath(QStringLiteral("O5678.nc")))));
        rig.session.stop();
    }

    // A reply the machine holds in its middle (DC3) is told, and told again,
    // but not dropped by the hold limit: the operator may drop it.
    void heldInItsMiddle()
    {
        using namespace std::chrono_literals;
        FakeRig rig(100ms, 100ms, 1s);
        QVERIFY(rig.ask(folder(), "N1234"));
        QTRY_VERIFY(rig.session.runner().busy());
        rig.line->inject(QByteArray(1, Nc::DC1));
        QVERIFY(rig.line->waitForWritten(100, 10000));
        rig.line->inject(QByteArray(1, Nc::DC3));
        // Told again and again: the twelfth time it has been held past the limit.
        QTRY_VERIFY_WITH_TIMEOUT(
            rig.session.logLines().filter(QStringLiteral("has held it (DC3) for")).size() >= 12, 20000);
        QVERIFY(rig.session.runner().busy());
        QVERIFY(!rig.session.waitingReply().isEmpty());
        QVERIFY(rig.session.dropWaitingReply());
        QTRY_VERIFY(!rig.session.runner().busy());
        QVERIFY2(
            rig.session.logLines().last().contains(QStringLiteral("(cut off: dropped by the operator after")),
            qPrintable(rig.session.logLines().last()));
        QVERIFY(!rig.session.dropWaitingReply());
        QVERIFY(rig.line->written().size() < readFile(Dir.filePath(QStringLiteral("O1234.nc"))).size());
        rig.session.stop();
    }

    // On a wireless line a reply dropped at the hold limit takes the rest of
    // its request with it, the adapter hears every machine again, and the next
    // machine is served.
    void droppedReplyHearsEveryMachineAgain()
    {
        using namespace std::chrono_literals;
        AdapterRig rig(Dir.path());
        AutoModeSession::HoldTimes times;
        times.told = 200ms;
        times.toldAgain = 10s;
        times.limit = 800ms;
        times.shown = 100ms;
        times.check = 50ms;
        rig.session.setHoldTimes(times);
        QVERIFY(rig.start(folder(), QStringLiteral("Xon/Xoff")));
        QVERIFY(rig.adapter.fromPeer(2, "\x12%\n:9999\nN1234\nN5678\n%\x14"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.session.logLines().filter(QStringLiteral("(not sent: ")).size() == 2,
                                 20000);
        QVERIFY(rig.idle());
        QCOMPARE(rig.mask(), QStringLiteral("FF"));
        QCOMPARE(rig.peers.to(0x04), QByteArray() + Nc::DC1 + Nc::DC3);

        QTRY_VERIFY(!rig.adapter.inCommandMode());
        QVERIFY(rig.adapter.fromPeer(0, "\x12%\n:9999\nN5678\n%\x14"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.session.runner().currentJob().startsWith(QStringLiteral("SEND")), 20000);
        QVERIFY(rig.adapter.fromPeer(0, QByteArray(1, Nc::DC1)));
        QTRY_COMPARE_WITH_TIMEOUT(
            rig.peers.to(0x01), Nc::DC1 + sent(readFile(Dir.filePath(QStringLiteral("O5678.nc")))) + Nc::DC3,
            20000);
    }
};

QTEST_GUILESS_MAIN(AutoModeSessionTest)
#include "tst_automode_session.moc"
