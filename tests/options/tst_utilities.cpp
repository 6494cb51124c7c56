// Shared functions: EIA decoding, flag words, program names, folder removal,
// version text, and the port setting texts that become line parameters.
#include "NcFraming.h"
#include "Platform.h"
#include "TextFile.h"
#include "UnitComPortFunction.h"
#include "UnitFunction.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

namespace {
// Opens with Truncate, so a second write to the same path replaces the content instead of
// overlaying it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A file that cannot be opened reads as an empty array, so a check on a missing target compares
// against empty bytes rather than failing.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A source that gives `good` bytes, then fails as a disk with a bad sector
// (or a network share gone) does.
class FailingSource : public QIODevice
{
public:
    // Opens itself read-only so a caller can read from it at once; QIODevice::read only reaches
    // readData on an open device.
    explicit FailingSource(qint64 good) : Good(good) { open(QIODevice::ReadOnly); }

protected:
    qint64 readData(char *data, qint64 size) override
    {
        // pos() counts the bytes already handed out; once it reaches Good, every further read
        // fails, and the error string is what writeAtomically is expected to report.
        if (pos() >= Good) {
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
        // Clamps the last good read to the boundary, e.g. Good 100000 and a 16384-byte request at
        // pos 98304 gives 1696 bytes, and the next read fails.
        const qint64 n = std::min(size, Good - pos());
        std::fill(data, data + n, 'x');
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 Good;
};
} // namespace

// Each slot with a matching _data slot is data-driven: QTest runs the _data slot to build named
// rows, then runs the test slot once per row, which pulls its columns with QFETCH.
class UtilitiesTest : public QObject
{
    Q_OBJECT
private slots:
    void eiaToAscii_data();
    void eiaToAscii();
    void unpackBits_data();
    void unpackBits();
    void readProgramName_data();
    void readProgramName();
    void readProgramNameStopsEarly();
    void deleteFolderTree();
    void fileVersionText();
    void portTexts_data();
    void portTexts();
    void parametersFromPortSetting_data();
    void parametersFromPortSetting();
    void atomicWriteFailsOnAReadError();
    void atomicWriteReachesTheDisk();
};

void UtilitiesTest::eiaToAscii_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("expected");
    // The fallback given to EiaToAscii in the test slot; every code outside the table must come
    // back as this.
    const int fb = '?';
    const QList<QPair<int, char>> table{
        {0, '\n'},  {1, '1'},   {2, '2'},   {19, '3'},  {4, '4'},   {21, '5'},  {22, '6'},
        {7, '7'},   {8, '8'},   {25, '9'},  {32, '0'},  {16, ' '},  {11, '%'},  {14, '&'},
        {26, '('},  {74, ')'},  {62, '\t'}, {64, '-'},  {107, '.'}, {59, ','},  {49, '/'},
        {112, '+'}, {42, '\b'}, {97, 'A'},  {98, 'B'},  {115, 'C'}, {100, 'D'}, {117, 'E'},
        {118, 'F'}, {103, 'G'}, {104, 'H'}, {121, 'I'}, {81, 'J'},  {82, 'K'},  {67, 'L'},
        {84, 'M'},  {69, 'N'},  {70, 'O'},  {87, 'P'},  {88, 'Q'},  {73, 'R'},  {50, 'S'},
        {35, 'T'},  {52, 'U'},  {37, 'V'},  {38, 'W'},  {55, 'X'},  {56, 'Y'},  {41, 'Z'}};
    for (const auto &[code, c] : table)
        QTest::addRow("%d", code) << code << int(c);
    // Three kinds of miss: a code past the highest listed one, a gap inside the listed range, and
    // the largest char16_t value.
    QTest::newRow("122 above the table") << 122 << fb;
    QTest::newRow("3 not listed") << 3 << fb;
    QTest::newRow("65535") << 65535 << fb;
}

void UtilitiesTest::eiaToAscii()
{
    QFETCH(int, code);
    QFETCH(int, expected);
    // The result is cast to int so both sides compare, and print on failure, as numbers rather
    // than control characters.
    QCOMPARE(int(EiaToAscii(char16_t(code), u'?')), expected);
}

void UtilitiesTest::unpackBits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QList<bool>>("flags");
    QTest::addColumn<bool>("ok");
    // UnpackBits fills n + 1 flags, bit 0 first: 13 is 1101 in binary, so bits 0..4 read true,
    // false, true, true, false.
    QTest::newRow("13") << "13" << 4 << QList<bool>{true, false, true, true, false} << true;
    // 240 is 11110000, so with n 7 the low four flags are false and the high four true.
    QTest::newRow("240 of eight") << "240" << 7
                                  << QList<bool>{false, false, false, false, true, true, true, true} << true;
    // -1 has every bit set, so all five flags come back true.
    QTest::newRow("negative") << "-1" << 4 << QList<bool>{true, true, true, true, true} << true;
    QTest::newRow("not a number keeps flags")
        << "x" << 4 << QList<bool>{false, false, false, false, false} << false;
}

void UtilitiesTest::unpackBits()
{
    QFETCH(QString, text);
    QFETCH(int, n);
    QFETCH(QList<bool>, flags);
    QFETCH(bool, ok);
    // Zeroed so the not-a-number row can show that nothing was written; eight slots hold the
    // largest n of 7.
    bool out[8] = {};
    QCOMPARE(UnpackBits(text, n, out), ok);
    // Checks indices 0..n inclusive, matching the n + 1 flags that UnpackBits fills.
    for (int i = 0; i <= n; ++i)
        QCOMPARE(out[i], flags.at(i));
}

void UtilitiesTest::readProgramName_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name");
    // The name is the text between the first '(' and the ')' after it, on whichever line it first
    // appears.
    QTest::newRow("first bracket line") << QByteArray("%\nO1234(SHAFT A)\nG01\n") << "SHAFT A";
    QTest::newRow("first pair only") << QByteArray("O0001(ABC)(DEF)\n") << "ABC";
    QTest::newRow("mid line") << QByteArray("%\nN10 G00 X0 (MOVE) Y0\n%\n") << "MOVE";
    QTest::newRow("none") << QByteArray("%\nO1\nG01\n%\n") << "";
    // A line with a ')' but no '(' before it gives no name, and the search goes on to the next
    // line.
    QTest::newRow(") only is skipped") << QByteArray("N1 )\nN2 (B)\n") << "B";
    // The UTF-8 byte order mark and CR LF endings must not end up in the name, and the name itself
    // may be non-ASCII.
    QTest::newRow("CR LF and BOM") << QByteArray("\xEF\xBB\xBF%\r\nO2(軸)\r\n") << "軸";
    // Here the ')' comes before the '(' and nothing closes the '(', so no name is found.
    QTest::newRow(") before (") << QByteArray("X)Y(Z\n") << "";
}

void UtilitiesTest::readProgramName()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, name);
    QTemporaryDir dir;
    writeFile(dir.path() + "/p.nc", content);
    QCOMPARE(ReadProgramName(dir.path() + "/p.nc"), name);
    // A file that cannot be read gives an empty name rather than an error.
    QCOMPARE(ReadProgramName(dir.path() + "/missing.nc"), QString());
}

void UtilitiesTest::readProgramNameStopsEarly()
{
    // A name past the first 64 KB is not looked for: a drip-feed file is not read whole.
    QTemporaryDir dir;
    QByteArray big;
    // Each line is 14 bytes, so this stops at 7315 lines, 102410 bytes, putting the LATE line well
    // past 65536.
    while (big.size() < 100 * 1024)
        big += "G01 X1.0 Y2.0\n";
    big += "O9(LATE)\n";
    writeFile(dir.path() + "/big.nc", big);
    QCOMPARE(ReadProgramName(dir.path() + "/big.nc"), QString());
    writeFile(dir.path() + "/early.nc", "O9(EARLY)\n" + big);
    QCOMPARE(ReadProgramName(dir.path() + "/early.nc"), QStringLiteral("EARLY"));
}

void UtilitiesTest::deleteFolderTree()
{
    QTemporaryDir dir;
    const QString root = dir.path() + "/job";
    QVERIFY(QDir().mkpath(root + "/.hidden/deep"));
    writeFile(root + "/.hidden/deep/ro.nc", "%\n");
    writeFile(root + "/a.nc", "%\n");
    // A read-only file inside a folder left without write permission: the removal has to get past
    // both for the check below to pass.
    QFile::setPermissions(root + "/.hidden/deep/ro.nc", QFile::ReadOwner);
    QFile::setPermissions(root + "/.hidden/deep", QFile::ReadOwner | QFile::ExeOwner);
    DeleteFolderTree(root);
    QVERIFY(!QFileInfo::exists(root));
    DeleteFolderTree(root); // a missing folder: nothing happens
    // a.nc went away with its folder, so FolderExists must be false for a path that no longer
    // exists.
    QVERIFY(FolderExists(dir.path()));
    QVERIFY(!FolderExists(root + "/a.nc"));
    // Every missing level between root and z is created in one call.
    ForceFolder(root + "/x/y/z");
    QVERIFY(FolderExists(root + "/x/y/z"));
}

void UtilitiesTest::fileVersionText()
{
    QTemporaryDir dir;
    writeFile(dir.path() + "/plain", "no version here");
    QCOMPARE(GetFileVersionText(dir.path() + "/plain"), QString());
    // The literal is split so \x7f does not take the following E as another hex digit, and the
    // length of 36 keeps the embedded NUL and tail, which a plain char* constructor would cut off.
    writeFile(dir.path() + "/versioned", QByteArray("\x7f"
                                                    "ELF....@(#)FileVersion 1.4.0.0\0tail",
                                                    36));
    // GetFileVersionText keeps the first two parts of the marker's version, while
    // Platform::fileVersion returns it whole.
    QCOMPARE(GetFileVersionText(dir.path() + "/versioned"), QStringLiteral("1.4"));
    QCOMPARE(Platform::fileVersion(dir.path() + "/versioned"), QStringLiteral("1.4.0.0"));
    QCOMPARE(GetFileVersionText(dir.path() + "/missing"), QString());
    // Checked only when the environment points at a built Corvel; otherwise the row quietly checks
    // nothing more.
    const QString corvel = qEnvironmentVariable("CORVEL_BIN_DIR") + "/Corvel";
    if (QFileInfo::exists(corvel)) QCOMPARE(GetFileVersionText(corvel), QStringLiteral("1.4"));
}

void UtilitiesTest::portTexts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value"); // -1: not recognised
    // Every offered baud text must read back as its own number.
    for (const QString &b : BaudTexts())
        QTest::addRow("baud %s", qPrintable(b)) << "baud" << b << b.toInt();
    QTest::newRow("baud 230400") << "baud"
                                 << "230400" << -1;
    QTest::newRow("parity None") << "parity"
                                 << "None" << int(QSerialPort::NoParity);
    QTest::newRow("parity Odd") << "parity"
                                << "Odd" << int(QSerialPort::OddParity);
    QTest::newRow("parity Even") << "parity"
                                 << "Even" << int(QSerialPort::EvenParity);
    // Matching is case-sensitive, so lower case is rejected.
    QTest::newRow("parity lower case") << "parity"
                                       << "even" << -1;
    QTest::newRow("data 5") << "data"
                            << "5" << 5;
    QTest::newRow("data 8") << "data"
                            << "8" << 8;
    QTest::newRow("data 9") << "data"
                            << "9" << -1;
    QTest::newRow("stop 1") << "stop"
                            << "1" << int(QSerialPort::OneStop);
    QTest::newRow("stop 1.5") << "stop"
                              << "1.5" << int(QSerialPort::OneAndHalfStop);
    QTest::newRow("stop 2") << "stop"
                            << "2" << int(QSerialPort::TwoStop);
    // Flow values behave as combined flags: RTS/CTS is 1, Xon/Xoff is 2, and both together give 3.
    QTest::newRow("flow None") << "flow"
                               << "None" << 0;
    QTest::newRow("flow RTS/CTS") << "flow"
                                  << "RTS/CTS" << 1;
    QTest::newRow("flow Xon/Xoff") << "flow"
                                   << "Xon/Xoff" << 2;
    QTest::newRow("flow both") << "flow"
                               << "RTS/CTS+Xon/Xoff" << 3;
    QTest::newRow("flow lower case") << "flow"
                                     << "xon/xoff" << -1;
}

void UtilitiesTest::portTexts()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(int, value);
    // An empty optional means the text was not recognised; value_or turns that into the -1 the
    // rows expect.
    std::optional<int> got;
    if (kind == "baud") {
        if (auto v = BaudFromText(text)) got = *v;
    } else if (kind == "parity") {
        if (auto v = ParityFromText(text)) got = int(*v);
    } else if (kind == "data") {
        if (auto v = DataBitsFromText(text)) got = int(*v);
    } else if (kind == "stop") {
        if (auto v = StopBitsFromText(text)) got = int(*v);
    } else if (auto v = FlowFromText(text)) {
        got = *v;
    }
    QCOMPARE(got.value_or(-1), value);
}

void UtilitiesTest::parametersFromPortSetting_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("error"); // empty: accepted
    QTest::addColumn<double>("charsPerSecond");
    QTest::addColumn<bool>("hardware");
    QTest::addColumn<bool>("software");
    // 8N1 sends 1 start, 8 data and 1 stop bit, 10 bits per character, so 9600 baud gives 960
    // characters per second.
    QTest::newRow("9600 8N1 none") << "A,ttyS0,9600,None,8,1,None,/nc,*.nc,None"
                                   << "" << 960.0 << false << false;
    // 7E2 is 1 start, 7 data, 1 parity and 2 stop bits, 11 in all, hence 115200 / 11.
    QTest::newRow("115200 7E2 both") << "A,ttyS0,115200,Even,7,2,RTS/CTS+Xon/Xoff,/nc,*.nc,None"
                                     << "" << 115200.0 / 11 << true << true;
    QTest::newRow("xon/xoff only") << "A,/dev/pts/3,9600,None,8,1,Xon/Xoff,/nc,*.nc,None"
                                   << "" << 960.0 << false << true;
    QTest::newRow("rts/cts only") << "A,ttyS0,9600,None,8,1,RTS/CTS,/nc,*.nc,None"
                                  << "" << 960.0 << true << false;
    // A rate outside the offered list is rejected, not used as typed.
    QTest::newRow("typed baud") << "Lathe,ttyS0,9601,None,8,1,None,/nc,*.nc,None"
                                << "baud rate \"9601\"" << 0.0 << false << false;
    QTest::newRow("lower case parity") << "Lathe,ttyS0,9600,none,8,1,None,/nc,*.nc,None"
                                       << "parity \"none\"" << 0.0 << false << false;
    QTest::newRow("empty port") << "Lathe,,9600,None,8,1,None,/nc,*.nc,None"
                                << "port \"\"" << 0.0 << false << false;
    // A blank line fails at the port, the first field checked that has no value.
    QTest::newRow("blank line") << ""
                                << "port" << 0.0 << false << false;
}

void UtilitiesTest::parametersFromPortSetting()
{
    QFETCH(QString, setting);
    QFETCH(QString, error);
    QFETCH(double, charsPerSecond);
    QFETCH(bool, hardware);
    QFETCH(bool, software);
    QString message;
    // On rejection the message names the failing field and its text; a row only needs its error
    // text to appear somewhere in it.
    const auto p = ParametersFromPortSetting(SplitPortSetting(setting), &message);
    if (!error.isEmpty()) {
        QVERIFY(!p);
        QVERIFY2(message.contains(error), qPrintable(message));
        return;
    }
    QVERIFY2(p, qPrintable(message));
    // QCOMPARE on doubles is a fuzzy comparison, so 115200 / 11 matches without exact rounding.
    QCOMPARE(p->charactersPerSecond(), charsPerSecond);
    QCOMPARE(p->hardwareHandshake(), hardware);
    QCOMPARE(p->softwareHandshake(), software);
}

// A read error while copying is a failure, never the end of the source: the
// target stays as it was and nothing is left beside it.
void UtilitiesTest::atomicWriteFailsOnAReadError()
{
    QTemporaryDir dir;
    const QString target = dir.path() + "/Option.ini";
    writeFile(target, "OLD");
    // The failure comes only after 100000 good bytes, so the write is well under way when the read
    // fails.
    FailingSource source(100000);
    QString error;
    QVERIFY(!TextFile::writeAtomically(target, &source, &error));
    QCOMPARE(error, QStringLiteral("Input/output error"));
    QCOMPARE(readFile(target), QByteArray("OLD"));
    // Hidden is included so a leftover dot-named temporary file would also show up.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Option.ini"});
}

// What is written atomically (Option.ini, logs, programs saved by auto
// mode) is on the disk when it counts as written: its data before it takes
// the name, the folder's names after.
void UtilitiesTest::atomicWriteReachesTheDisk()
{
    QTemporaryDir dir;
    const QString target = dir.path() + "/Option.ini";
    writeFile(target, "OLD");
    QStringList seen;
    // Records each sync together with whether the target still held OLD at that moment, which
    // shows whether the sync came before or after the rename.
    TextFile::setSyncObserver([&](TextFile::Synced what, const QString &path) {
        seen << QStringLiteral("%1 %2 %3")
                    .arg(what == TextFile::Synced::Data ? "data" : "folder", path,
                         readFile(target) == "OLD" ? "old" : "new");
    });
    QString error;
    const bool written = TextFile::writeLinesUtf8Bom(target, {QStringLiteral("[Main]")}, &error);
    // Cleared before any check can return early, since the observer holds references to seen and
    // target, which end with this slot.
    TextFile::setSyncObserver({});
    QVERIFY2(written, qPrintable(error));
    // The data sync names the target and comes while it is still old; the folder sync comes after
    // the new file has taken the name.
    QCOMPARE(seen, (QStringList{"data " + target + " old", "folder " + dir.path() + " new"}));
    // Expects the UTF-8 byte order mark, then the line with a CR LF ending.
    QCOMPARE(readFile(target), QByteArray("\xEF\xBB\xBF[Main]\r\n"));
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(UtilitiesTest)
#include "tst_utilities.moc"
