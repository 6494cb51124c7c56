// Adapter settings files and Setup.ini as real files: the defaults, round
// trips, files that are short or damaged, and the tool bar's port texts.
#include "AdapterFiles.h"
#include "TransferTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The lines of a settings file holding the defaults.
QList<QByteArray> defaultLines()
{
    QList<QByteArray> lines{"[Tarvik Settings]", ""};
    for (int i = 0; i < 9; ++i)
        lines << "0.0.0.0";
    lines << "00"
          << "1"
          << "1"
          << "0"
          << "0"
          << "1"
          << "0"
          << "0";
    return lines;
}

// Every line ends in CR LF, the last one included. A nineteen-line file therefore splits at LF
// into twenty pieces, and the last piece is empty.
QByteArray joinLines(const QList<QByteArray> &lines)
{
    QByteArray bytes;
    for (const QByteArray &l : lines)
        bytes += l + "\r\n";
    return bytes;
}

// These are the offered ports passed to ReadSetupIni and QuenbyPortDefaults. A stored port that is
// not among them falls back to the first, ttyUSB0.
const QStringList Ports{QStringLiteral("ttyUSB0"), QStringLiteral("ttyS0")};

} // namespace

class AdapterFilesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Dir is a member, so one folder serves every test function and every data row. Files written
    // by one row are still there when the next row runs.
    void init() { QVERIFY(Dir.isValid()); }
    void defaultsSaved();
    void roundTrip_data();
    void roundTrip();
    void loadRefuses_data();
    void loadRefuses();
    void saveFailureNamesTheReason();
    void setupIniRoundTrip();
    void setupIniRead_data();
    void setupIniRead();
    void portParameters_data();
    void portParameters();

private:
    QString path(const char *name) const { return Dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir Dir;
};

// Checks the exact bytes written for the defaults, then checks that loading them gives back a
// default-constructed AdapterSettings.
void AdapterFilesTest::defaultsSaved()
{
    QString error;
    QVERIFY2(SaveAdapterSettingsFile(path("d.ini"), AdapterSettings{}, &error), qPrintable(error));
    QCOMPARE(readFile(path("d.ini")), joinLines(defaultLines()));
    const auto back = LoadAdapterSettingsFile(path("d.ini"), &error);
    QVERIFY2(back, qPrintable(error));
    QVERIFY(*back == AdapterSettings{});
}

// Each row names one 0-based file line and the text it must hold. `s = {}` resets the settings
// between rows, so each row differs from the defaults only where it says.
void AdapterFilesTest::roundTrip_data()
{
    QTest::addColumn<int>("line"); // 0-based line of the file
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<AdapterSettings>("settings");
    AdapterSettings s;
    s.channel = 2;
    QTest::newRow("channel 926") << 12 << QByteArray("3") << s;
    s = {};
    // Parity 1 is odd. Odd parity, 7 data bits and 2 stop bits give frame code B, as the frame
    // code table in the protocol tests works out (8 + 2 + 1).
    s.frame = {1, true, true};
    QTest::newRow("odd, 7 bits, 2 stop bits") << 17 << QByteArray("B") << s;
    s = {};
    s.id = QStringLiteral("A, \"b\" c");
    QTest::newRow("ID with blank, comma, quotes") << 1 << QByteArray("A, \"b\" c") << s;
    s = {};
    s.peerMask = 0xFF;
    s.peers[7].parts = {192, 168, 100, 254};
    QTest::newRow("all peers") << 11 << QByteArray("FF") << s;
    s = {};
    s.speed = 6;
    s.power = 2;
    s.txFailure = s.showAddress = s.flowControl = 1;
    QTest::newRow("230400, power 10, switches on") << 16 << QByteArray("7") << s;
}

void AdapterFilesTest::roundTrip()
{
    QFETCH(int, line);
    QFETCH(QByteArray, text);
    QFETCH(AdapterSettings, settings);
    QString error;
    QVERIFY2(SaveAdapterSettingsFile(path("r.ini"), settings, &error), qPrintable(error));
    const QList<QByteArray> lines = readFile(path("r.ini")).split('\n');
    QCOMPARE(lines.size(), 20); // nineteen lines and the empty rest
    // Each piece keeps the CR that came before the LF it was split at.
    QCOMPARE(lines.at(line), text + '\r');
    const auto back = LoadAdapterSettingsFile(path("r.ini"), &error);
    QVERIFY2(back, qPrintable(error));
    QVERIFY(*back == settings);
}

void AdapterFilesTest::loadRefuses_data()
{
    QTest::addColumn<int>("line");        // 0-based line changed
    QTest::addColumn<QByteArray>("text"); // its new text; empty: the file ends before it
    QTest::addColumn<QString>("named");   // what the message names
    QTest::newRow("short file") << 14 << QByteArray()
                                << QStringLiteral("line 15 (TX failure notification) is missing");
    QTest::newRow("header only") << 1 << QByteArray() << QStringLiteral("line 2 (adapter ID) is missing");
    QTest::newRow("channel 7") << 12 << QByteArray("7")
                               << QStringLiteral("line 13 (channel number) holds \"7\"");
    QTest::newRow("channel not a number") << 12 << QByteArray("x") << QStringLiteral("\"x\"");
    QTest::newRow("power 0") << 13 << QByteArray("0")
                             << QStringLiteral("line 14 (channel power) holds \"0\"");
    QTest::newRow("speed 8") << 16 << QByteArray("8") << QStringLiteral("line 17 (serial speed) holds \"8\"");
    QTest::newRow("flow 2") << 18 << QByteArray("2") << QStringLiteral("line 19 (flow control) holds \"2\"");
    QTest::newRow("peer mask not hexadecimal")
        << 11 << QByteArray("G1") << QStringLiteral("line 12 (peer mask) holds \"G1\"");
    QTest::newRow("peer mask of three digits") << 11 << QByteArray("100") << QStringLiteral("\"100\"");
    QTest::newRow("frame code not hexadecimal")
        << 17 << QByteArray("X") << QStringLiteral("line 18 (frame code) holds \"X\"");
    QTest::newRow("frame code even without parity") << 17 << QByteArray("4") << QStringLiteral("\"4\"");
    QTest::newRow("address of three numbers")
        << 2 << QByteArray("10.0.1") << QStringLiteral("line 3 (link token address) holds \"10.0.1\"");
    QTest::newRow("address number over 255")
        << 10 << QByteArray("1.2.3.256") << QStringLiteral("line 11 (peer address 7) holds \"1.2.3.256\"");
    QTest::newRow("ID of nine characters")
        << 1 << QByteArray("123456789") << QStringLiteral("line 2 (adapter ID)");
}

void AdapterFilesTest::loadRefuses()
{
    QFETCH(int, line);
    QFETCH(QByteArray, text);
    QFETCH(QString, named);
    // Starting from the default file means each row breaks exactly one line.
    QList<QByteArray> lines = defaultLines();
    lines[1] = "KEEP";
    if (text.isEmpty())
        lines = lines.mid(0, line);
    else
        lines[line] = text;
    QVERIFY(writeFile(path("bad.ini"), joinLines(lines)));
    QString error;
    QVERIFY(!LoadAdapterSettingsFile(path("bad.ini"), &error)); // nothing, not half
    QVERIFY2(error.contains(named), qPrintable(error));
    // The message also names the file it came from.
    QVERIFY2(error.contains(QLatin1String("bad.ini")), qPrintable(error));

    // A file that does not exist is refused with a message as well; it is not read as defaults.
    QVERIFY(!LoadAdapterSettingsFile(path("missing.ini"), &error));
    QVERIFY(!error.isEmpty());
}

void AdapterFilesTest::saveFailureNamesTheReason()
{
    QString error;
    // A folder that does not exist makes both writers return false and leave a reason in `error`.
    QVERIFY(!SaveAdapterSettingsFile(path("no/such/folder/s.ini"), AdapterSettings{}, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!WriteSetupIni(path("no/such/folder/Setup.ini"), QuenbyPortDefaults(Ports), &error));
    QVERIFY(!error.isEmpty());
}

void AdapterFilesTest::setupIniRoundTrip()
{
    const QuenbyPort port{QStringLiteral("ttyS0"), QStringLiteral("230400"), QStringLiteral("Even"),
                          QStringLiteral("8"),     QStringLiteral("2"),      QStringLiteral("RTS/CTS")};
    QString error;
    QVERIFY2(WriteSetupIni(path("Setup.ini"), port, &error), qPrintable(error));
    // Setup.ini is written with a UTF-8 byte order mark, then its header, then the six port texts,
    // each ending in CR LF.
    QCOMPARE(readFile(path("Setup.ini")),
             QByteArray("\xEF\xBB\xBF[Tarvik SETUP]\r\nttyS0\r\n230400\r\nEven\r\n8\r\n2\r\nRTS/CTS\r\n"));
    // ttyS0 is among Ports and every text is an offered one, so reading the file gives back the
    // same port.
    QVERIFY(ReadSetupIni(path("Setup.ini"), Ports) == port);
}

void AdapterFilesTest::setupIniRead_data()
{
    QTest::addColumn<QByteArray>("content"); // "-" no file
    QTest::addColumn<QStringList>("expected");
    // These are the texts used when nothing usable is read: the first port and, for each other
    // field, its first offered entry.
    const QStringList defaults{"ttyUSB0", "4800", "None", "7", "1", "None"};
    QTest::newRow("missing file") << QByteArray("-") << defaults;
    // Only the unknown port is replaced; the other five texts are kept.
    QTest::newRow("port gone: first port")
        << QByteArray("[Tarvik SETUP]\r\nCOM3\r\n9600\r\nOdd\r\n8\r\n2\r\nRTS/CTS\r\n")
        << QStringList{"ttyUSB0", "9600", "Odd", "8", "2", "RTS/CTS"};
    // Matching ignores case and gives back the offered spelling, so TTYS0 becomes ttyS0 and
    // rts/cts becomes RTS/CTS.
    QTest::newRow("letter case ignored")
        << QByteArray("[Tarvik SETUP]\r\nTTYS0\r\n9600\r\neven\r\n8\r\n1\r\nrts/cts\r\n")
        << QStringList{"ttyS0", "9600", "Even", "8", "1", "RTS/CTS"};
    // Each text that is not offered falls back on its own, while the known port ttyS0 is kept.
    QTest::newRow("texts not offered: first entries")
        << QByteArray("[Tarvik SETUP]\r\nttyS0\r\n1200\r\nMark\r\n5\r\n1.5\r\nXon/Xoff\r\n")
        << QStringList{"ttyS0", "4800", "None", "7", "1", "None"};
    // LF-only line ends are accepted, and the fields after the last line read keep their defaults.
    QTest::newRow("short file keeps the rest") << QByteArray("[Tarvik SETUP]\nttyS0\n19200\n")
                                               << QStringList{"ttyS0", "19200", "None", "7", "1", "None"};
    // The explicit length keeps the leading zero byte, which would otherwise end the literal at
    // once.
    QTest::newRow("damaged") << QByteArray("\x00\xFF\xFE garbage\r\n\x01\x02", 16) << defaults;
    QTest::newRow("empty") << QByteArray() << defaults;
}

void AdapterFilesTest::setupIniRead()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    const QString file = path("read/Setup.ini");
    QDir(Dir.path()).mkpath(QStringLiteral("read"));
    // The previous row's file is removed first, because Dir outlives the rows. Without this, the
    // missing-file row would read a leftover file.
    QFile::remove(file);
    if (content != "-") QVERIFY(writeFile(file, content));
    const QuenbyPort p = ReadSetupIni(file, Ports);
    QCOMPARE((QStringList{p.port, p.baud, p.parity, p.data, p.stop, p.flow}), expected);
}

void AdapterFilesTest::portParameters_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("baud"); // 0: refused
    QTest::addColumn<int>("flow");
    QTest::addColumn<QString>("refusal");
    // RTS/CTS gives flow code 1 and None gives 0; the baud text becomes its number.
    QTest::newRow("defaults") << QStringList{"ttyS0", "4800", "None", "7", "1", "None"} << 4800 << 0
                              << QString();
    QTest::newRow("230400 with RTS/CTS")
        << QStringList{"ttyS0", "230400", "Even", "8", "2", "RTS/CTS"} << 230400 << 1 << QString();
    QTest::newRow("no port") << QStringList{"", "4800", "None", "7", "1", "None"} << 0 << 0 << "port";
    QTest::newRow("speed not offered")
        << QStringList{"ttyS0", "1200", "None", "7", "1", "None"} << 0 << 0 << "baud rate \"1200\"";
    QTest::newRow("data bits not offered")
        << QStringList{"ttyS0", "4800", "None", "6", "1", "None"} << 0 << 0 << "data bits \"6\"";
    // Unlike ReadSetupIni, QuenbyPortParameters matches the parity text with its case, so "none"
    // is refused.
    QTest::newRow("lower case parity")
        << QStringList{"ttyS0", "4800", "none", "7", "1", "None"} << 0 << 0 << "parity \"none\"";
}

void AdapterFilesTest::portParameters()
{
    QFETCH(QStringList, texts);
    QFETCH(int, baud);
    QFETCH(int, flow);
    QFETCH(QString, refusal);
    const QuenbyPort port{texts[0], texts[1], texts[2], texts[3], texts[4], texts[5]};
    QString error;
    const auto p = QuenbyPortParameters(port, &error);
    // A refused port gives no parameters and a message that names the text at fault.
    if (baud == 0) {
        QVERIFY(!p);
        QVERIFY2(error.contains(refusal), qPrintable(error));
        return;
    }
    QVERIFY2(p, qPrintable(error));
    QCOMPARE(p->portName, texts[0]);
    QCOMPARE(p->baudRate, baud);
    QCOMPARE(p->flowCode, flow);
}

// Runs the tests with a non-GUI application object.
QTEST_GUILESS_MAIN(AdapterFilesTest)
#include "tst_adapter_files.moc"
