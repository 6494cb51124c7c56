// The simulated adapter driven directly, with times of the test's own: the
// escape, the echo, where the prompt goes, the SHOW layout, every set command,
// malformed commands, EX, the slow, silent and stuck adapter, peer data, the
// machines behind the radio and the state file.

#include "AdapterSimulator.h"
#include "SimulatedMachines.h"
#include "TransferTestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;
using Clock = SerialSource::Clock;

namespace {

class RecordingPeers : public AdapterPeers
{
public:
    void transmit(const QByteArray &bytes, int peerMask) override
    {
        sent += bytes;
        mask = peerMask;
    }
    QByteArray sent;
    int mask = -1;
};

// An adapter and the line it answers on, at a clock the test moves.
struct Rig
{
    explicit Rig(const AdapterSimulator::Config &config = {}, const AdapterState &state = {})
        : sim(state, config)
    {
        sim.setPeers(&peers);
    }
    // Sends `in` now and returns what the adapter writes up to now.
    QByteArray send(const QByteArray &in)
    {
        sim.received(in, t);
        return take();
    }
    // What the adapter writes until it waits for nothing but the line's
    // quiet between packets (the clock moves on over those).
    QByteArray take()
    {
        QByteArray out;
        for (;;) {
            sim.service(t, line);
            while (const std::optional<char> c = sim.next(t, line)) {
                out += *c;
                sim.written(*c, t);
            }
            const Clock::time_point wake = sim.service(t, line);
            if (wake == Clock::time_point::max() || wake <= t || sim.packetsWaiting() == 0) return out;
            t = wake;
        }
    }
    // Command mode with the prompt taken.
    void enterCommandMode() { QCOMPARE(send("+++"), QByteArray("MORVEIL>")); }
    // The lines of a SHOW answer: the echo, the 26 lines, the prompt.
    QList<QByteArray> show() { return send("SHOW\r").split('\n'); }

    RecordingPeers peers;
    AdapterSimulator sim;
    Clock::time_point t = Clock::now();
    SerialLineState line;
};

// Value of SHOW line `n` (from 1) from `column` (from 1), as a setup tool reads it.
QByteArray valueAt(const QList<QByteArray> &show, int n, int column)
{
    return show.at(n).chopped(1).mid(column - 1); // the line without its CR
}

} // namespace

class AdapterSimTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // "+++" anywhere in the data, with no pause around it, is the escape and is
    // answered by the prompt alone; what is not the escape goes to the peers.
    void escape_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QByteArray>("toPeers");
        QTest::addColumn<bool>("commandMode");
        QTest::newRow("escape") << QList<QByteArray>{"+++"} << QByteArray("MORVEIL>") << QByteArray() << true;
        QTest::newRow("one plus at a time")
            << QList<QByteArray>{"+", "+", "+"} << QByteArray("MORVEIL>") << QByteArray() << true;
        QTest::newRow("after data") << QList<QByteArray>{"ab+c++", "+"} << QByteArray("MORVEIL>")
                                    << QByteArray("ab+c") << true;
        QTest::newRow("fourth plus is typed")
            << QList<QByteArray>{"++++"} << QByteArray("MORVEIL>+") << QByteArray() << true;
        QTest::newRow("a command in data mode")
            << QList<QByteArray>{"SHOW\r"} << QByteArray() << QByteArray("SHOW\r") << false;
    }
    void escape()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, toPeers);
        QFETCH(bool, commandMode);
        Rig rig;
        QByteArray out;
        for (const QByteArray &chunk : chunks)
            out += rig.send(chunk);
        QCOMPARE(out, output);
        QCOMPARE(rig.peers.sent, toPeers);
        QCOMPARE(rig.sim.inCommandMode(), commandMode);
    }

    // A "+" or "++" that is not followed by the rest of the escape is data, sent
    // on after a second of quiet.
    void lonePlusIsData()
    {
        Rig rig;
        QCOMPARE(rig.send("x++"), QByteArray());
        QCOMPARE(rig.peers.sent, QByteArray("x"));
        rig.t += 1s;
        rig.take();
        QCOMPARE(rig.peers.sent, QByteArray("x++"));
        QCOMPARE(rig.send("+"), QByteArray());
        QVERIFY(!rig.sim.inCommandMode());
    }

    // Every byte is echoed, CR as CR LF; every answer ends with the prompt at
    // the start of a line, with nothing after it.
    void commandLines_data()
    {
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<QByteArray>("out");
        QTest::newRow("empty line") << QByteArray("\r") << QByteArray("\r\nMORVEIL>");
        QTest::newRow("set") << QByteArray("PM 04\r") << QByteArray("PM 04\r\nOK\r\nMORVEIL>");
        QTest::newRow("probe") << QByteArray("TEST") << QByteArray("TEST");
        QTest::newRow("probe, then CR")
            << QByteArray("TEST\r") << QByteArray("TEST\r\nERROR: unknown command\r\nMORVEIL>");
        QTest::newRow("two commands at once")
            << QByteArray("CN 2\rCP 3\r") << QByteArray("CN 2\r\nOK\r\nMORVEIL>CP 3\r\nOK\r\nMORVEIL>");
        QTest::newRow("LF of a CR LF starts the next command")
            << QByteArray("CN 2\r\nCP 3\r")
            << QByteArray("CN 2\r\nOK\r\nMORVEIL>\nCP 3\r\nERROR: unknown command\r\nMORVEIL>");
        QTest::newRow("too long") << QByteArray(300, 'A') + '\r'
                                  << QByteArray(300, 'A') + "\r\nERROR: line too long\r\nMORVEIL>";
        QTest::newRow("EX") << QByteArray("EX\r") << QByteArray("EX\r\n");
    }
    void commandLines()
    {
        QFETCH(QByteArray, in);
        QFETCH(QByteArray, out);
        Rig rig;
        rig.enterCommandMode();
        QCOMPARE(rig.send(in), out);
    }

    // The defaults, exactly as SHOW prints them.
    void showDefaults()
    {
        Rig rig;
        rig.enterCommandMode();
        QCOMPARE(rig.send("SHOW\r"), QByteArray("SHOW\r\n"
                                                "Tarvik RF232 adapter (simulated), firmware 1.0\r\n"
                                                "ID : \r\n"
                                                "Join Token Address  : 10.0.0.1\r\n"
                                                "Link Token Address  : 0.0.0.0\r\n"
                                                "Peer Index          : 0\r\n"
                                                "Peer Token 0 Address    : 0.0.0.0\r\n"
                                                "Peer Token 1 Address    : 0.0.0.0\r\n"
                                                "Peer Token 2 Address    : 0.0.0.0\r\n"
                                                "Peer Token 3 Address    : 0.0.0.0\r\n"
                                                "Peer Token 4 Address    : 0.0.0.0\r\n"
                                                "Peer Token 5 Address    : 0.0.0.0\r\n"
                                                "Peer Token 6 Address    : 0.0.0.0\r\n"
                                                "Peer Token 7 Address    : 0.0.0.0\r\n"
                                                "Channel Number : 1\r\n"
                                                "Channel Power : 1\r\n"
                                                "Report Period : 60\r\n"
                                                "Battery Report Period : 3600\r\n"
                                                "Baud Rate : 1\r\n"
                                                "COM Frame   : 0x00\r\n"
                                                "ADC Control : 0\r\n"
                                                "ADC Threshold : 512\r\n"
                                                "Digital IO : 00\r\n"
                                                "Peer Mask : 00\r\n"
                                                "Show Address : 0\r\n"
                                                "Flow Control      : 0\r\n"
                                                "TX Fail Notification   : 0\r\n"
                                                "MORVEIL>"));
    }

    // Each value of SHOW starts at the column where a setup tool reads it
    // (line 0 of the capture is the echo of SHOW).
    void showColumns_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("column");
        QTest::addColumn<QByteArray>("value");
        const QList<std::tuple<int, int, const char *>> rows{
            {1, 1, "FW 9.9 (test)"}, {2, 6, "A B,C\""},    {3, 23, "1.2.3.4"},
            {4, 23, "192.168.1.10"}, {5, 23, "5"},         {6, 27, "10.0.0.1"},
            {9, 27, "10.0.0.4"},     {13, 27, "10.0.0.8"}, {14, 18, "3"},
            {15, 17, "2"},           {16, 17, "61"},       {17, 25, "3601"},
            {18, 13, "6"},           {19, 15, "0x98"},     {20, 15, "1"},
            {21, 17, "513"},         {22, 14, "0F"},       {23, 13, "A5"},
            {24, 16, "1"},           {25, 21, "1"},        {26, 26, "1"}};
        for (const auto &[line, column, value] : rows)
            QTest::addRow("line %d", line) << line << column << QByteArray(value);
    }
    void showColumns()
    {
        QFETCH(int, line);
        QFETCH(int, column);
        QFETCH(QByteArray, value);
        AdapterState state;
        const QList<std::pair<AdapterState::Field, const char *>> values{
            {AdapterState::Firmware, "FW 9.9 (test)"},
            {AdapterState::Id, "A B,C\""},
            {AdapterState::JoinToken, "1.2.3.4"},
            {AdapterState::LinkToken, "192.168.1.10"},
            {AdapterState::PeerIndex, "5"},
            {AdapterState::PeerMask, "A5"},
            {AdapterState::Channel, "3"},
            {AdapterState::Power, "2"},
            {AdapterState::ReportPeriod, "61"},
            {AdapterState::BatteryReportPeriod, "3601"},
            {AdapterState::BaudCode, "6"},
            {AdapterState::FrameCode, "B"},
            {AdapterState::AdcControl, "1"},
            {AdapterState::AdcThreshold, "513"},
            {AdapterState::DigitalIo, "0F"},
            {AdapterState::ShowAddress, "1"},
            {AdapterState::FlowControl, "1"},
            {AdapterState::TxFailure, "1"}};
        for (const auto &[field, text] : values)
            QVERIFY(state.setValue(field, QString::fromLatin1(text)));
        for (int i = 0; i < 8; ++i)
            QVERIFY(state.setValue(AdapterState::Field(AdapterState::Peer0 + i),
                                   QStringLiteral("10.0.0.%1").arg(i + 1)));
        Rig rig({}, state);
        rig.enterCommandMode();
        const QList<QByteArray> show = rig.show();
        QCOMPARE(show.size(), 28);
        QCOMPARE(show.first(), QByteArray("SHOW\r"));
        QCOMPARE(show.last(), QByteArray("MORVEIL>"));
        QCOMPARE(valueAt(show, line, column), value);
    }

    // Every command of the set sequence is taken with OK, shown by the next
    // SHOW and reported as a change.
    void setCommands_data()
    {
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("column");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("ID") << QStringList{QStringLiteral("ID AB 1")} << 2 << 6 << QByteArray("AB 1");
        QTest::newRow("ID with quotes, comma and blanks")
            << QStringList{QStringLiteral("ID \"a, b\" ")} << 2 << 6 << QByteArray("\"a, b\" ");
        QTest::newRow("empty ID") << QStringList{QStringLiteral("ID X"), QStringLiteral("ID ")} << 2 << 6
                                  << QByteArray();
        QTest::newRow("LT") << QStringList{QStringLiteral("LT 192.168.1.10")} << 4 << 23
                            << QByteArray("192.168.1.10");
        for (int i = 0; i < 8; ++i)
            QTest::addRow("PT %d", i) << QStringList{QStringLiteral("PT %1 10.1.%1.255").arg(i)} << 6 + i
                                      << 27 << QStringLiteral("10.1.%1.255").arg(i).toLatin1();
        QTest::newRow("PM FF") << QStringList{QStringLiteral("PM FF")} << 23 << 13 << QByteArray("FF");
        QTest::newRow("PM 00") << QStringList{QStringLiteral("PM FF"), QStringLiteral("PM 00")} << 23 << 13
                               << QByteArray("00");
        QTest::newRow("CN") << QStringList{QStringLiteral("CN 4")} << 14 << 18 << QByteArray("4");
        QTest::newRow("CP") << QStringList{QStringLiteral("CP 3")} << 15 << 17 << QByteArray("3");
        QTest::newRow("TN") << QStringList{QStringLiteral("TN 1")} << 26 << 26 << QByteArray("1");
        QTest::newRow("AS") << QStringList{QStringLiteral("AS 1")} << 24 << 16 << QByteArray("1");
        QTest::newRow("COMBR") << QStringList{QStringLiteral("COMBR 7")} << 18 << 13 << QByteArray("7");
        QTest::newRow("COMBL B: odd, 7, 2")
            << QStringList{QStringLiteral("COMBL B")} << 19 << 15 << QByteArray("0x98");
        QTest::newRow("COMBL F: even, 7, 2")
            << QStringList{QStringLiteral("COMBL F")} << 19 << 15 << QByteArray("0xD8");
        QTest::newRow("COMBL C: even, 8, 1")
            << QStringList{QStringLiteral("COMBL C")} << 19 << 15 << QByteArray("0xC0");
        QTest::newRow("COMBL 3: none, 7, 2")
            << QStringList{QStringLiteral("COMBL 3")} << 19 << 15 << QByteArray("0x18");
        QTest::newRow("COMBL 0: none, 8, 1")
            << QStringList{QStringLiteral("COMBL B"), QStringLiteral("COMBL 0")} << 19 << 15
            << QByteArray("0x00");
        QTest::newRow("FL") << QStringList{QStringLiteral("FL 1")} << 25 << 21 << QByteArray("1");
    }
    void setCommands()
    {
        QFETCH(QStringList, commands);
        QFETCH(int, line);
        QFETCH(int, column);
        QFETCH(QByteArray, value);
        Rig rig;
        QSignalSpy changed(&rig.sim, &AdapterSimulator::settingsChanged);
        rig.enterCommandMode();
        for (const QString &command : commands) {
            const QByteArray text = command.toLatin1();
            QCOMPARE(rig.send(text + '\r'), text + "\r\nOK\r\nMORVEIL>");
        }
        QCOMPARE(changed.size(), commands.size());
        QCOMPARE(valueAt(rig.show(), line, column), value);
    }

    // A malformed command is refused with one error line and the prompt, and
    // changes nothing.
    void malformed_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("error");
        const QByteArray bad("ERROR: bad value"), unknown("ERROR: unknown command");
        const QList<std::pair<const char *, QByteArray>> rows{
            {"ID 123456789", bad}, {"ID", bad},          {"ID \t", bad},         {"LT 1.2.3", bad},
            {"LT 256.0.0.1", bad}, {"LT 01.2.3.4", bad}, {"LT 1.2.3.4.5", bad},  {"LT 1..3.4", bad},
            {"PT 8 1.2.3.4", bad}, {"PT 0", bad},        {"PT 0  1.2.3.4", bad}, {"PM F", bad},
            {"PM ff", bad},        {"PM 1G", bad},       {"CN 0", bad},          {"CN 5", bad},
            {"CN  2", bad},        {"CN 2 ", bad},       {"CP 4", bad},          {"TN 2", bad},
            {"AS x", bad},         {"COMBR 8", bad},     {"COMBR 0", bad},       {"COMBL 4", bad},
            {"COMBL 7", bad},      {"COMBL b", bad},     {"COMBL 10", bad},      {"FL 2", bad},
            {"SHOW 1", bad},       {"EX 1", bad},        {"show", unknown},      {"HELLO", unknown},
            {"+++", unknown},      {"IDX 1", unknown}};
        for (const auto &[command, error] : rows)
            QTest::newRow(command) << QByteArray(command) << error;
    }
    void malformed()
    {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, error);
        Rig rig;
        QSignalSpy changed(&rig.sim, &AdapterSimulator::settingsChanged);
        rig.enterCommandMode();
        QCOMPARE(rig.send(command + '\r'), command + "\r\n" + error + "\r\nMORVEIL>");
        QCOMPARE(rig.sim.state(), AdapterState());
        QCOMPARE(changed.size(), 0);
        QVERIFY(rig.sim.inCommandMode());
    }

    // EX answers with its echo alone; then the line is data again, until the next escape.
    void exitToDataMode()
    {
        Rig rig;
        rig.enterCommandMode();
        QCOMPARE(rig.send("EX\r"), QByteArray("EX\r\n"));
        QVERIFY(!rig.sim.inCommandMode());
        QCOMPARE(rig.send("SHOW\r"), QByteArray());
        QCOMPARE(rig.peers.sent, QByteArray("SHOW\r"));
        QCOMPARE(rig.send("+++"), QByteArray("MORVEIL>"));
    }

    // A slow adapter: the echo at once, each answer (prompt included) after the
    // delay; what is typed meanwhile is echoed after the answer.
    void answerDelay()
    {
        AdapterSimulator::Config config;
        config.answerDelay = 500ms;
        Rig rig(config);
        QCOMPARE(rig.send("+++"), QByteArray());
        rig.t += 499ms;
        QCOMPARE(rig.take(), QByteArray());
        QVERIFY(rig.sim.service(rig.t, rig.line) == rig.t + 1ms); // the link wakes for it
        rig.t += 1ms;
        QCOMPARE(rig.take(), QByteArray("MORVEIL>"));
        QCOMPARE(rig.send("CN 2\rC"), QByteArray("CN 2\r\n"));
        rig.t += 500ms;
        QCOMPARE(rig.take(), QByteArray("OK\r\nMORVEIL>C"));
    }

    // An adapter at another speed answers nothing; one left in command mode
    // echoes the probe.
    void silentAndStuck()
    {
        AdapterSimulator::Config silent;
        silent.silent = true;
        Rig quiet(silent);
        QCOMPARE(quiet.send("+++"), QByteArray());
        QCOMPARE(quiet.send("SHOW\r"), QByteArray());
        AdapterSimulator::Config stuck;
        stuck.startInCommandMode = true;
        Rig left(stuck);
        QCOMPARE(left.send("TEST"), QByteArray("TEST"));
        QCOMPARE(left.send("\r"), QByteArray("\r\nERROR: unknown command\r\nMORVEIL>"));
        QCOMPARE(left.send("EX\r"), QByteArray("EX\r\n"));
        QVERIFY(!left.sim.inCommandMode());
    }

    // Data from a peer reaches the line with the peer's address in front while
    // show-address is on; during command mode it waits for EX. The radio hears
    // only the peers that the peer mask enables. The peers get the line's data
    // with the peer mask.
    void peerData()
    {
        Rig rig;
        QVERIFY(!rig.sim.fromPeer(2, "%\n")); // peer mask 00: nobody is heard
        QCOMPARE(rig.take(), QByteArray());
        rig.enterCommandMode();
        rig.send("PM 04\r");
        rig.send("EX\r");
        QVERIFY(rig.sim.fromPeer(2, "%\n"));
        QCOMPARE(rig.take(), QByteArray("%\n"));
        rig.enterCommandMode();
        rig.send("PT 2 192.168.0.10\r");
        rig.send("AS 1\r");
        rig.send("PM 05\r");
        QVERIFY(rig.sim.fromPeer(2, "O1\n"));
        QVERIFY(!rig.sim.fromPeer(1, "O2\n")); // disabled
        QCOMPARE(rig.take(), QByteArray());
        QCOMPARE(rig.send("EX\r"), QByteArray("EX\r\n") + QByteArray("\xC0\xA8\x00\x0A", 4) + "O1\n");
        rig.send("G00\n");
        QCOMPARE(rig.peers.sent, QByteArray("G00\n"));
        QCOMPARE(rig.peers.mask, 0x05);
    }

    // The sequence of auto mode (escape, "AS 1", SHOW) leaves, by the capture
    // rules (CR LF ends a line, prompt lines removed), the peer addresses at
    // lines 8 to 15 from the 27th character.
    void showAfterShowAddress()
    {
        AdapterState state;
        QVERIFY(state.setValue(AdapterState::Peer0, QStringLiteral("192.168.1.11")));
        QVERIFY(state.setValue(AdapterState::Field(AdapterState::Peer0 + 5), QStringLiteral("10.1.2.3")));
        Rig rig({}, state);
        QByteArray capture;
        for (const char *in : {"+++", "AS 1\r", "SHOW\r"})
            capture += rig.send(in);
        capture.replace("MORVEIL>", "");
        const QList<QByteArray> lines = capture.split('\n');
        const QStringList expected{QStringLiteral("192.168.1.11"), QStringLiteral("0.0.0.0"),
                                   QStringLiteral("0.0.0.0"),      QStringLiteral("0.0.0.0"),
                                   QStringLiteral("0.0.0.0"),      QStringLiteral("10.1.2.3"),
                                   QStringLiteral("0.0.0.0"),      QStringLiteral("0.0.0.0")};
        for (int i = 0; i < 8; ++i)
            QCOMPARE(QString::fromLatin1(lines.at(8 + i).chopped(1).mid(26)), expected.at(i));
        QVERIFY(rig.sim.state().showsAddress());
    }

    // Two machines that punch at once: their packets interleave on the line,
    // each with its peer's address in front; put back together by address,
    // each is the machine's own request. A save request punches the program
    // of the machine's folder.
    void machinesPunch()
    {
        QTemporaryDir dir;
        AdapterState state;
        QVERIFY(state.setValue(AdapterState::Peer0, QStringLiteral("192.168.1.10")));
        QVERIFY(state.setValue(AdapterState::Field(AdapterState::Peer0 + 3), QStringLiteral("192.168.1.13")));
        QVERIFY(state.setValue(AdapterState::ShowAddress, QStringLiteral("1")));
        QVERIFY(state.setValue(AdapterState::PeerMask, QStringLiteral("09")));
        Rig rig({}, state);
        SimulatedMachines machines(rig.sim);
        QVERIFY(machines.addMachine(0, dir.filePath(QStringLiteral("m0"))));
        QVERIFY(machines.addMachine(3, dir.filePath(QStringLiteral("m3"))));
        QVERIFY(machines.addMachine(1, dir.filePath(QStringLiteral("m1")))); // its bit is off
        QList<int> notHeard;
        machines.setOnNotHeard([&](int peer) { notHeard << peer; });
        const QByteArray own = "%\nO4321(OWN)\nG00 X0 Z0\nG01 X1. F0.2\nM30\n%\n";
        QVERIFY(writeFile(dir.filePath(QStringLiteral("m3/O4321.nc")), own));

        QString error;
        const auto read =
            SimulatedMachines::parseRequest(QStringLiteral("0:read:O1234+PART.A+O5678@3s"), &error);
        QVERIFY2(read, qPrintable(error));
        QCOMPARE(read->after, 3000ms);
        QVERIFY(machines.punch(*read));
        QVERIFY(machines.punch(*SimulatedMachines::parseRequest(QStringLiteral("3:save:O4321"), &error)));
        QVERIFY(!machines.punch(*SimulatedMachines::parseRequest(QStringLiteral("5:save:O1"), &error)));
        // The radio hands the adapter a packet while its line has room.
        int pumps = 1;
        QByteArray line;
        for (; machines.pump(); ++pumps)
            line += rig.take();
        line += rig.take();
        QVERIFY(pumps > 1);

        const QByteArray address0("\xC0\xA8\x01\x0A", 4), address3("\xC0\xA8\x01\x0D", 4);
        QVERIFY(line.startsWith(address0));
        QVERIFY(line.indexOf(address3) < line.lastIndexOf(address0)); // interleaved
        // Each packet: an address, then up to a packet's worth of that machine's punch.
        const QByteArray request = "\x12%\n:9999\nN1234\n(N=PART.A)\nN5678\n%\n\x14";
        const QByteArray save = "\x12" + QByteArray(own).replace('O', ':') + "\x14";
        QByteArray from0, from3;
        for (qsizetype i = 0; i < line.size();) {
            const bool first = line.mid(i, 4) == address0;
            QVERIFY(first || line.mid(i, 4) == address3);
            QByteArray &to = first ? from0 : from3;
            const qsizetype size = std::min<qsizetype>(SimulatedMachines::PacketSize,
                                                       (first ? request : save).size() - to.size());
            to += line.mid(i + 4, size);
            i += 4 + size;
        }
        QCOMPARE(from0, request);
        QCOMPARE(from3, save);

        // A machine whose bit is off is not heard: told once for its punch.
        QVERIFY(machines.punch(*SimulatedMachines::parseRequest(QStringLiteral("1:read:O1+O2+O3"), &error)));
        while (machines.pump())
            QCOMPARE(rig.take(), QByteArray());
        QCOMPARE(rig.take(), QByteArray());
        QCOMPARE(notHeard, QList<int>{1});
    }
    // What the PC sends goes to the machines that the peer mask selects; each
    // stores a program under its number, never over a file it has.
    void machinesStore()
    {
        QTemporaryDir dir;
        Rig rig;
        SimulatedMachines machines(rig.sim);
        rig.sim.setPeers(&machines);
        QList<std::pair<int, QString>> stored;
        machines.setOnStored([&](int peer, const QString &path) { stored.append({peer, path}); });
        for (int i : {1, 2})
            QVERIFY(machines.addMachine(i, dir.filePath(QStringLiteral("m%1").arg(i))));
        rig.enterCommandMode();
        rig.send("PM 02\r");
        rig.send("EX\r");
        rig.send("\x12%\n:1234\nG00\n%\n\x14");
        rig.enterCommandMode();
        rig.send("PM 06\r");
        rig.send("EX\r");
        rig.send("noise\x12%\n:1234(AGAIN)\n%\n\x14");
        const QString m1 = dir.filePath(QStringLiteral("m1/")), m2 = dir.filePath(QStringLiteral("m2/"));
        const QList<std::pair<int, QString>> expected{{1, m1 + QStringLiteral("O1234.nc")},
                                                      {1, m1 + QStringLiteral("O1234-1.nc")},
                                                      {2, m2 + QStringLiteral("O1234.nc")}};
        QCOMPARE(stored, expected);
        QCOMPARE(readFile(m1 + QStringLiteral("O1234.nc")), QByteArray("%\nO1234\nG00\n%\n"));
        QCOMPARE(readFile(m2 + QStringLiteral("O1234.nc")), QByteArray("%\nO1234(AGAIN)\n%\n"));
    }

    // The command line's request and peer forms; a bad one is told.
    void requestForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("read") << QStringLiteral("7:read:O1@250ms") << true;
        QTest::newRow("save") << QStringLiteral("0:save:O2") << true;
        QTest::newRow("peer 8") << QStringLiteral("8:read:O1") << false;
        QTest::newRow("two saves") << QStringLiteral("0:save:O1+O2") << false;
        QTest::newRow("unit") << QStringLiteral("0:read:O1@3m") << false;
    }
    void requestForms()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QString error;
        QCOMPARE(SimulatedMachines::parseRequest(text, &error).has_value(), valid);
        QCOMPARE(error.contains(text), !valid);
    }

    // The state file keeps every value; a missing one is created with the
    // defaults; a bad one is refused naming the line and the value.
    void stateFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("adapter.txt"));
        QString error;
        const std::optional<AdapterState> created = AdapterState::loadOrCreate(path, &error);
        QVERIFY2(created, qPrintable(error));
        QCOMPARE(*created, AdapterState());
        QVERIFY(QFileInfo::exists(path));

        AdapterState state;
        QVERIFY(state.setValue(AdapterState::Id, QStringLiteral(" a=b ")));
        QVERIFY(state.setValue(AdapterState::Peer7, QStringLiteral("1.2.3.4")));
        QVERIFY(state.setValue(AdapterState::FrameCode, QStringLiteral("F")));
        QVERIFY(state.setValue(AdapterState::DigitalIo, QStringLiteral("")));
        QVERIFY(state.save(path, &error));
        QCOMPARE(*AdapterState::loadOrCreate(path, &error), state);

        QByteArray text = state.toFileText();
        text.replace("channel=1", "channel=7");
        QVERIFY(!AdapterState::fromFileText(text, &error));
        QVERIFY2(error.contains(QStringLiteral("line 14")) && error.contains(QStringLiteral("\"7\"")),
                 qPrintable(error));
        QVERIFY(!AdapterState::fromFileText("# partial\r\ncolour=red\r\n", &error));
        QVERIFY2(error.contains(QStringLiteral("line 2")) && error.contains(QStringLiteral("colour=red")),
                 qPrintable(error));
        const std::optional<AdapterState> partial = AdapterState::fromFileText("power=3\n", &error);
        QVERIFY(partial);
        QCOMPARE(partial->value(AdapterState::Power), QStringLiteral("3"));
        QCOMPARE(partial->value(AdapterState::Channel), QStringLiteral("1"));
    }
};

QTEST_GUILESS_MAIN(AdapterSimTest)
#include "tst_adapter_sim.moc"
