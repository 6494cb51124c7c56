// An auto-mode session on a real line: over the fake port where the moment of
// a DC3 must be exact or the port must fail, and over socat pseudo-terminal
// pairs against the simulated adapter (its peers played by the test) and
// against a machine on a direct line.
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

AdapterState adapterWithPeers()
{
    AdapterState s;
    s.setValue(AdapterState::Peer0, QStringLiteral("10.0.0.2"));
    s.setValue(AdapterState::Field(AdapterState::Peer0 + 2), QStringLiteral("10.0.0.4"));
    return s;
}

// The simulated adapter (with peers 10.0.0.2 and 10.0.0.4) on one end of a
// pseudo-terminal pair, a session on a "Wireless" line on the other.
struct AdapterRig
{
    explicit AdapterRig(const QString &folder, const AdapterState &state = adapterWithPeers())
        : pair(folder), adapter(state)
    {
    }
    ~AdapterRig()
    {
        session.stop();
        far.close();
    }
    // Both ends open, "SHOW" done.
    bool start(const QString &programs)
    {
        adapter.setPeers(&peers);
        adapter.setWaker(far.waker());
        far.setSource(&adapter);
        if (!pair.ready() || !far.open(*ParametersFromPortSetting(setting(
                                 pair.machine(), QStringLiteral("None"), QString(), QStringLiteral("None")))))
            return false;
        if (!session.start(
                setting(pair.pc(), QStringLiteral("None"), programs, QStringLiteral("Wireless"))) ||
            session.queue() != QStringList{QStringLiteral("SHOW")})
            return false;
        return QTest::qWaitFor([&] { return learned.count() == 8; }, 10000) && idle();
    }
    // Every job has run.
    bool idle()
    {
        return QTest::qWaitFor([&] { return session.queue().isEmpty() && !session.runner().busy(); }, 30000);
    }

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

    // The simulated adapter with two peers: "SHOW" learns them and turns
    // show-address on; two machines ask at once and each gets only its own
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
        using std::chrono::milliseconds;
        QVERIFY(log[dc3 + 1].time - log[dc3].time >= milliseconds(195));
        QVERIFY(log[dc3 + mark.size() - 1].time - log[dc3 + mark.size() - 2].time >= milliseconds(195));
        QVERIFY(all.contains("\x13+++PM 01\rEX\r\x11"));
        QCOMPARE(all.count("PM FF\r"), 2);
    }

    // Machines whose addresses are also program text ("\nG01", "\r\nN1",
    // "\nG0 ") hand in programs full of that text at the same moment, packet
    // by packet as the radio passes them on: each program is stored whole as
    // its sender's, and the log tells that they came interleaved.
    void addressesThatAreProgramText()
    {
        AdapterState state;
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
        QCOMPARE(readFile(Dir.filePath(QStringLiteral("PLATE.nc"))), stored(plate));
        QCOMPARE(readFile(Dir.filePath(QStringLiteral("RING.nc"))), stored(ring));
        QCOMPARE(log.filter(QRegularExpression(QStringLiteral("^SUCCESS .* SAVE:"))).size(), 2);
        QVERIFY2(log.filter(QStringLiteral("INFO ")).size() >= 1, qPrintable(log.join('\n')));
        QVERIFY2(log.filter(QStringLiteral("ERROR ")).isEmpty(), qPrintable(log.join('\n')));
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
        AutoModeSession session;
        session.setLogFile(Dir.filePath(QStringLiteral("log/Mill1.txt")));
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
        QCOMPARE(session.logLines().size(), 3);
        session.stop();
        QStringList saved;
        QVERIFY(TextFile::readLines(Dir.filePath(QStringLiteral("log/Mill1.txt")), &saved));
        QCOMPARE(saved, session.logLines());
        far.close();
    }
};

QTEST_GUILESS_MAIN(AutoModeSessionTest)
#include "tst_automode_session.moc"
