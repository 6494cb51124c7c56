// The adapter command language as tables: the capture's line rules, the
// "SET" job text, the frame code, the peer mask and the "SHOW" decoding.
#include "AdapterJobRunner.h"
#include "AdapterSession.h"
#include "AdapterSettings.h"
#include "AdapterShow.h"
#include "Combuf.h"
#include "ShowAnswer.h"

#include <QTest>

// The _data slots fill tables whose rows their namesake slots fetch and check against the adapter
// command language.
class AdapterProtocolTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void capture_data();
    void capture();
    void setJobRoundTrip_data();
    void setJobRoundTrip();
    void frameCode_data();
    void frameCode();
    void peerMask_data();
    void peerMask();
    void setSequenceWrites();
    void showDecodesFullAnswer();
    void showStopsAtShortOrBadAnswer_data();
    void showStopsAtShortOrBadAnswer();
    void showInAutoModeLayout();
    void latchedPrompt();
};

// The capture as the runner feeds it: prompt lines removed, and with the
// probe on, lines that begin with "TEST" removed and answered by "EXIT".
void AdapterProtocolTest::capture_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<bool>("probe");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("queued");

    const QStringList none;
    // Only a CR LF pair ends a line. The text after the last pair becomes a line of its own.
    QTest::newRow("lines end at CR LF")
        << QByteArray("ab\r\ncd\r\nef") << false << QStringList{"ab", "cd", "ef"} << none;
    QTest::newRow("a lone CR or LF is a character")
        << QByteArray("a\rb\nc\r\n") << false << QStringList{"a\rb\nc"} << none;
    QTest::newRow("empty line kept") << QByteArray("a\r\n\r\nb") << false << QStringList{"a", "", "b"}
                                     << none;
    // The prompt "MORVEIL>" at the start of a line is dropped together with its own line end.
    QTest::newRow("prompt alone leaves nothing") << QByteArray("MORVEIL>") << false << none << none;
    QTest::newRow("prompt with its own line end leaves nothing")
        << QByteArray("MORVEIL>\r\n") << false << none << none;
    // The prompt is recognised as soon as its eighth character arrives. The echoed SHOW that
    // follows therefore begins a fresh line.
    QTest::newRow("prompt seen at its eighth character, the echo after it starts a line")
        << QByteArray("MORVEIL>SHOW\r\nline 1\r\n") << false << QStringList{"SHOW", "line 1"} << none;
    QTest::newRow("prompt later in a line is text")
        << QByteArray("xMORVEIL>\r\n") << false << QStringList{"xMORVEIL>"} << none;
    QTest::newRow("prompt must match case")
        << QByteArray("morveil>") << false << QStringList{"morveil>"} << none;
    QTest::newRow("removed lines leave no trace in the numbering")
        << QByteArray("a\r\nMORVEIL>b\r\nMORVEIL>\r\nc\r\n") << false << QStringList{"a", "b", "c"} << none;
    // Until the closing '>' arrives, the bytes stay as text.
    QTest::newRow("seven characters are not yet a prompt")
        << QByteArray("MORVEIL") << false << QStringList{"MORVEIL"} << none;
    // With the probe on, "TEST" at a line start is removed as soon as its fourth character
    // arrives, without waiting for a line end, and "EXIT" is queued to be sent.
    QTest::newRow("probe echo after a prompt")
        << QByteArray("MORVEIL>TEST") << true << none << QStringList{"EXIT"};
    QTest::newRow("probe echo on a line of its own")
        << QByteArray("a\r\nTEST\r\nb\r\n") << true << QStringList{"a", "b"} << QStringList{"EXIT"};
    QTest::newRow("TEST later in a line is text")
        << QByteArray("xTEST") << true << QStringList{"xTEST"} << none;
    QTest::newRow("probe off") << QByteArray("TEST") << false << QStringList{"TEST"} << none;
}

void AdapterProtocolTest::capture()
{
    QFETCH(QByteArray, received);
    QFETCH(bool, probe);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, queued);

    // Byte by byte and all at once give the same capture.
    for (bool oneByOne : {true, false}) {
        // Each pass gets a fresh runner, so both ways of feeding start from the same empty capture
        // and queue.
        AdapterJobRunner runner;
        runner.setEchoProbe(probe);
        if (oneByOne) {
            for (char c : received)
                runner.receive(QByteArray(1, c));
        } else {
            runner.receive(received);
        }
        QCOMPARE(runner.capture().lines(), lines);
        // The queue holds the commands the runner will send next; in these rows only the probe
        // adds to it.
        QCOMPARE(runner.queue(), queued);
    }
}

void AdapterProtocolTest::setJobRoundTrip_data()
{
    QTest::addColumn<QString>("id");
    // Each ID must pass through SetJobText and JobFields unchanged, whatever blanks, commas or
    // quotes it holds.
    QTest::newRow("empty") << QString();
    QTest::newRow("blank inside") << QStringLiteral("Mill 3");
    QTest::newRow("leading and trailing blanks") << QStringLiteral(" a b ");
    QTest::newRow("comma") << QStringLiteral("L,2");
    QTest::newRow("quotes") << QStringLiteral("\"x\"y\"");
    QTest::newRow("all of them") << QStringLiteral("\" ,\"\",");
}

void AdapterProtocolTest::setJobRoundTrip()
{
    QFETCH(QString, id);
    AdapterSettings s;
    s.id = id;
    s.linkToken.parts = {192, 168, 1, 10};
    s.peers[7].parts = {255, 255, 255, 255};
    s.peerMask = 0x81;
    s.channel = 2;
    s.power = 1;
    s.txFailure = 1;
    s.showAddress = 1;
    s.speed = 6;
    s.frame = {2, true, true};
    s.flowControl = 1;
    // check() gives nothing for these settings, so the round trip uses a set that passes its own
    // check.
    QVERIFY(!s.check());

    const QStringList fields = JobFields(SetJobText(s));
    // There are nineteen fields: the job word "SET" followed by the eighteen settings fields, in
    // the order of AdapterSettings::fields().
    QCOMPARE(fields.size(), 19);
    QCOMPARE(fields.at(0), QStringLiteral("SET"));
    QCOMPARE(fields.at(1), id);
    QCOMPARE(fields.mid(1), s.fields());
    // From field 11: mask 0x81 as "81"; channel 2 and power 1 written one higher as "3" and "2";
    // the two switches as "1"; speed 6 as "7"; even parity, 7 data bits and 2 stop bits as frame
    // code F; and flow control 1.
    QCOMPARE(fields.mid(11), (QStringList{"81", "3", "2", "1", "1", "7", "F", "1"}));
    const auto back = AdapterSettings::fromFields(fields.mid(1));
    QVERIFY(back);
    QVERIFY(*back == s);
}

void AdapterProtocolTest::frameCode_data()
{
    QTest::addColumn<int>("parity");
    QTest::addColumn<bool>("data7");
    QTest::addColumn<bool>("stop2");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("showBits");
    QTest::newRow("none/8/1") << 0 << false << false << "0" << 0x00;
    QTest::newRow("none/8/2") << 0 << false << true << "1" << 0x08;
    QTest::newRow("none/7/1") << 0 << true << false << "2" << 0x10;
    QTest::newRow("odd/8/1") << 1 << false << false << "8" << 0x80;
    QTest::newRow("odd/7/2") << 1 << true << true << "B" << 0x98;
    QTest::newRow("even/8/1") << 2 << false << false << "C" << 0xC0;
    QTest::newRow("even/7/2") << 2 << true << true << "F" << 0xD8;
}

void AdapterProtocolTest::frameCode()
{
    QFETCH(int, parity);
    QFETCH(bool, data7);
    QFETCH(bool, stop2);
    QFETCH(QString, code);
    QFETCH(int, showBits);
    const AdapterFrame frame{parity, data7, stop2};
    QCOMPARE(frame.codeText(), code);
    // The code is read back from its hexadecimal text.
    const auto back = AdapterFrame::fromCode(code.toInt(nullptr, 16));
    QVERIFY(back);
    QVERIFY(*back == frame);
    // The SHOW answer's bit layout decodes to the same frame.
    QVERIFY(AdapterFrame::fromShowBits(showBits) == frame);
    // Codes 4 to 7 (even without parity) are no frame.
    for (int bad : {4, 5, 6, 7, 16, -1})
        QVERIFY(!AdapterFrame::fromCode(bad));
}

void AdapterProtocolTest::peerMask_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<QString>("text");
    // Bit i stands for peer i, so peer 2 is 0x04 and peer 7 is 0x80. The text is two upper-case
    // hexadecimal digits.
    QTest::newRow("none") << 0x00 << "00";
    QTest::newRow("all") << 0xFF << "FF";
    QTest::newRow("peer 2") << 0x04 << "04";
    QTest::newRow("peer 7") << 0x80 << "80";
}

void AdapterProtocolTest::peerMask()
{
    QFETCH(int, mask);
    QFETCH(QString, text);
    QCOMPARE(PeerMaskText(quint8(mask)), text);
    QCOMPARE(PeerMaskFromText(text), std::optional<quint8>(quint8(mask)));
    // Lower-case digits are read as well.
    QCOMPARE(PeerMaskFromText(text.toLower()), std::optional<quint8>(quint8(mask)));
    for (const char *bad : {"", "G1", "100", "0x"})
        QVERIFY(!PeerMaskFromText(QString::fromLatin1(bad)));
}

// What the "SET" sequence writes, against a line whose every wait is answered.
class RecordingLine : public AdapterLine
{
public:
    bool write(const QByteArray &bytes) override
    {
        Written += bytes;
        return true;
    }
    // Each wait for the prompt leaves a '|' in Written, so the expected strings show where the
    // sequence waits.
    bool waitPrompt() override
    {
        Written += '|';
        return true;
    }
    // Pauses return at once and the line never reports itself stopped, so nothing cuts a sequence
    // short.
    bool pause(std::chrono::milliseconds) override { return true; }
    bool stopped() const override { return false; }
    QByteArray Written;
};

void AdapterProtocolTest::setSequenceWrites()
{
    AdapterSettings s;
    // This ID, with its comma, blank and quotes, is sent after "ID " exactly as it stands.
    s.id = QStringLiteral("A, \"b\"");
    s.peerMask = 0xFF;
    s.frame = {1, true, true};
    RecordingLine line;
    PlaySetupSequence(JobFields(SetJobText(s)), line);
    // The sequence enters command mode with +++ and sends one command per field, each ended by CR
    // and followed by a prompt wait. It leaves with EX, whose prompt is not awaited. Zero-based
    // channel, power and speed go out one higher, so the defaults give CN 1, CP 1 and COMBR 1.
    QCOMPARE(line.Written, QByteArray("+++|ID A, \"b\"\r|LT 0.0.0.0\r|PT 0 0.0.0.0\r|PT 1 0.0.0.0\r|"
                                      "PT 2 0.0.0.0\r|PT 3 0.0.0.0\r|PT 4 0.0.0.0\r|PT 5 0.0.0.0\r|"
                                      "PT 6 0.0.0.0\r|PT 7 0.0.0.0\r|PM FF\r|CN 1\r|CP 1\r|TN 0\r|"
                                      "AS 0\r|COMBR 1\r|COMBL B\r|FL 0\r|EX\r"));

    const struct
    {
        const char *job;
        const char *writes;
    } others[] = {{"SHOW", "+++|SHOW\r|EX\r"}, {"TEST", "TEST"}, {"EXIT", "\r|EX\r"}, {"OTHER", ""}};
    for (const auto &o : others) {
        RecordingLine l;
        PlaySetupSequence(JobFields(QString::fromLatin1(o.job)), l);
        QCOMPARE(l.Written, QByteArray(o.writes));
    }
    // An empty ID is "ID " and CR.
    RecordingLine empty;
    PlaySetupSequence(JobFields(SetJobText(AdapterSettings{})), empty);
    QVERIFY(empty.Written.startsWith("+++|ID \r|LT "));
}

void AdapterProtocolTest::showDecodesFullAnswer()
{
    // The echoed SHOW comes first, as the capture holds it.
    const QStringList lines = QStringList{QStringLiteral("SHOW")} + showAnswerLines(fullShowValues());
    const AdapterReading r = DecodeShow(lines);
    QVERIFY(r.complete());
    QCOMPARE(r.version, QStringLiteral("Firmware Version = T-RF 2.07"));
    QCOMPARE(r.settings.id, QStringLiteral("Mill 3"));
    QCOMPARE(r.joinToken, QStringLiteral("10.0.0.250"));
    QCOMPARE(r.settings.linkToken.text(), QStringLiteral("10.0.0.1"));
    QCOMPARE(r.peerIndex, QStringLiteral("3"));
    for (int i = 0; i < 8; ++i)
        QCOMPARE(r.settings.peers[i].text(), QStringLiteral("10.0.0.%1").arg(i + 2));
    // The answer's 1-based channel "3", power "3" and baud line "3" each decode to a zero-based 2,
    // and "$98" decodes to odd parity, 7 data bits and 2 stop bits.
    QCOMPARE(r.settings.channel, 2);
    QCOMPARE(r.settings.power, 2);
    QCOMPARE(r.reportPeriod, QStringLiteral("60"));
    QCOMPARE(r.batteryReportPeriod, QStringLiteral("3600"));
    QCOMPARE(r.settings.speed, 2);
    QVERIFY(r.settings.frame == (AdapterFrame{1, true, true}));
    QCOMPARE(r.adcControl, QStringLiteral("0"));
    QCOMPARE(r.adcThreshold, QStringLiteral("512"));
    QCOMPARE(r.digitalIo, QStringLiteral("00"));
    QCOMPARE(r.settings.peerMask, quint8(0x05));
    QCOMPARE(r.settings.showAddress, 1);
    QCOMPARE(r.settings.flowControl, 0);
    QCOMPARE(r.settings.txFailure, 1);
}

void AdapterProtocolTest::showStopsAtShortOrBadAnswer_data()
{
    QTest::addColumn<int>("lineCount"); // answer lines kept
    QTest::addColumn<int>("badLine");   // answer line made bad (-1 none)
    QTest::addColumn<QString>("badValue");
    QTest::addColumn<int>("decoded");
    QTest::newRow("ends after the peer addresses") << 13 << -1 << QString() << 13;
    QTest::newRow("only the echo") << 0 << -1 << QString() << 0;
    QTest::newRow("last line missing") << 25 << -1 << QString() << 25;
    QTest::newRow("address of three pieces") << 26 << 6 << "10..0.3" << 5;
    QTest::newRow("address piece over 255") << 26 << 4 << "10.0.0.256" << 3;
    QTest::newRow("channel not a number") << 26 << 14 << "x" << 13;
    QTest::newRow("channel outside its group") << 26 << 14 << "7" << 13;
    QTest::newRow("peer mask not hexadecimal") << 26 << 23 << "Z5" << 22;
}

void AdapterProtocolTest::showStopsAtShortOrBadAnswer()
{
    QFETCH(int, lineCount);
    QFETCH(int, badLine);
    QFETCH(QString, badValue);
    QFETCH(int, decoded);
    QStringList values = fullShowValues();
    // Only rows with badLine above 0 change a value; -1 leaves the full answer.
    if (badLine > 0) values[badLine - 1] = badValue;
    // mid(0, lineCount) keeps the first lineCount answer lines after the echo, so a count of 0
    // leaves only the echo.
    const QStringList lines = QStringList{QStringLiteral("SHOW")} + showAnswerLines(values).mid(0, lineCount);
    const AdapterReading r = DecodeShow(lines);
    QVERIFY(!r.complete());
    QCOMPARE(r.decoded, decoded);
    // failedLine is the 1-based answer line at which decoding stopped, one past the last good one.
    QCOMPARE(r.failedLine, decoded + 1);
    // What was decoded before the stop stays.
    if (decoded >= 2) QCOMPARE(r.settings.id, QStringLiteral("Mill 3"));
}

void AdapterProtocolTest::showInAutoModeLayout()
{
    // Auto mode's capture holds the echo and answer of "AS 1" first.
    const QStringList lines = QStringList{"AS 1", "OK", "SHOW"} + showAnswerLines(fullShowValues());
    // The second argument is the index of the first answer line: here 3, after AS 1, OK and the
    // echoed SHOW.
    const AdapterReading r = DecodeShow(lines, 3);
    QVERIFY(r.complete());
    QCOMPARE(r.settings.peers[0].text(), QStringLiteral("10.0.0.2"));
    QCOMPARE(lines.at(8).mid(26), QStringLiteral("10.0.0.2")); // peer 0 on line 8, from character 27
}

void AdapterProtocolTest::latchedPrompt()
{
    // The signal is latched: a set() made before wait() is kept until a wait or a clear() takes
    // it.
    PromptSignal p;
    p.set(); // before the wait begins
    QVERIFY(p.wait());
    QVERIFY(!p.isSet()); // consumed
    p.set();
    p.clear(); // a new command went out: the old prompt does not answer it
    QVERIFY(!p.isSet());
    // After stop(), both wait and sleep give false.
    p.stop();
    QVERIFY(!p.wait());
    QVERIFY(!p.sleep(std::chrono::seconds(10)));
}

// Runs the tests with a non-GUI application object.
QTEST_GUILESS_MAIN(AdapterProtocolTest)
#include "tst_adapter_protocol.moc"
