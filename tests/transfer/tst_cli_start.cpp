// corvel-cli as it starts: the data folder before the command, serve that
// refuses a damaged Option.ini or a folder that is not there (and makes
// none), and what a port that this user may not open says.
#include "CommaText.h"
#include "OptionDefaults.h"
#include "SerialDevice.h"
#include "TransferTestSupport.h"
#include "UnitOption.h"

#include <QProcessEnvironment>
#include <QSerialPort>
#include <QtTest>

#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

const int Long = 60000; // ms; generous for a loaded machine

// An Option.ini as the option store writes it, with one port setting "Lathe"
// on `port` with `folder` as its working folder, and `paths` as the path table.
QByteArray optionFile(const QString &dataDir, const QString &port, const QString &folder,
                      const QString &paths = QString())
{
    TOption option(dataDir + '/', dataDir + '/', OptionEnvironment::fromPlatform(QRect(0, 0, 1024, 768)));
    option.getOptionList(TOption::General)[9] = CommaTextJoin({paths.isEmpty() ? folder : paths});
    option.setOptionList(TOption::Transfer,
                         {CommaTextJoin({"Lathe", port, "9600", "None", "8", "1", "None", folder, "*.nc", "None"})});
    return option.SaveOption() ? readFile(option.optionFilePath()) : QByteArray();
}

// corvel-cli run to its end with HOME in `home` (the first-run folders lie there).
ProgramRun cli(const QStringList &args, const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    return runProgram(QStringLiteral("corvel-cli"), args, Long, env);
}

} // namespace

class CliStartTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(QFileInfo::exists(binPath(QStringLiteral("corvel-cli")))); }
    void dataDirBeforeTheCommand();
    void serveRefusesADamagedOptionFile_data();
    void serveRefusesADamagedOptionFile();
    void serveMakesNoFolder_data();
    void serveMakesNoFolder();
    void deviceAccessAdvice_data();
    void deviceAccessAdvice();
    void deviceOnlyRootMayOpen();
};

// "corvel-cli --data-dir D send ...": the help says every command takes it.
void CliStartTest::dataDirBeforeTheCommand()
{
    QTemporaryDir dir;
    PtyPair pty(dir.path());
    QVERIFY(pty.ready());
    QVERIFY(writeFile(dir.filePath("Option.ini"), optionFile(dir.path(), pty.pc(), dir.path())));
    QVERIFY(writeFile(dir.filePath("O1.nc"), "%\nO1\nM30\n%\n"));
    QSerialPort machine;
    machine.setPortName(pty.machine());
    QVERIFY(machine.open(QIODevice::ReadOnly));
    const ProgramRun run = cli({"--data-dir", dir.path(), "send", "--setting", "Lathe", dir.filePath("O1.nc")},
                               dir.path());
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += machine.readAll()).endsWith("\x14"), Long);
    QCOMPARE(got, QByteArray("\x12%\n:1\nM30\n%\x14"));

    // And before the help, and a folder that is not there.
    QVERIFY(cli({"--data-dir", dir.path(), "--help"}, dir.path()).out.contains("Usage:"));
    const ProgramRun missing = cli({"--data-dir", dir.filePath("none"), "receive", "--port", pty.pc(),
                                    "--output", dir.filePath("x.nc")},
                                   dir.path());
    QCOMPARE(missing.exitCode, 2);
    QVERIFY2(missing.err.contains("is not a folder"), missing.err.constData());
    QVERIFY(!QFileInfo::exists(dir.filePath("none")));
}

void CliStartTest::serveRefusesADamagedOptionFile_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QByteArray>("says");
    QTest::newRow("[General] missing")
        << QByteArray("[General]\r\n") << QByteArray()
        << QByteArray("the header [General] is missing; 11 of its lines were found and kept");
    QTest::newRow("[General] and its lines missing") << QByteArray("[General]\r\n") << QByteArray("cut")
                                                     << QByteArray("[General] is missing");
    QTest::newRow("a number that is not one")
        << QByteArray("Check=0\r\n") << QByteArray("Check=x\r\n")
        << QByteArray("line 7: [General] Check= holds \"x\", which is not valid");
    QTest::newRow("cut short") << QByteArray("[End]\r\n") << QByteArray() << QByteArray("[End] is missing");
}

// A server refuses to start on a damaged or incomplete Option.ini: exit 2, the
// line named, no first-run folder made, the file left as it is.
void CliStartTest::serveRefusesADamagedOptionFile()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QByteArray, says);
    QTemporaryDir dir;
    QByteArray bytes = optionFile(dir.path(), dir.filePath("pc"), dir.path());
    QVERIFY(bytes.contains(from));
    if (to == "cut") {
        // The header and its eleven lines.
        const qsizetype at = bytes.indexOf(from);
        bytes.remove(at, bytes.indexOf("[Transfer]") - at);
    } else {
        bytes.replace(from, to);
    }
    QVERIFY(writeFile(dir.filePath("Option.ini"), bytes));
    const QString home = dir.filePath("home");
    const ProgramRun run = cli({"--data-dir", dir.path(), "serve", "--setting", "Lathe"}, home);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains("serve does not start"), run.err.constData());
    QVERIFY2(run.err.contains(says), run.err.constData());
    QVERIFY(!QFileInfo::exists(home)); // the first-run folder ~/NC is not made
    QCOMPARE(readFile(dir.filePath("Option.ini")), bytes);
    QCOMPARE(QDir(dir.path()).entryList({"Option.ini.*"}), QStringList());
}

void CliStartTest::serveMakesNoFolder_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    QTest::newRow("no Option.ini") << "no file" << 2 << "there is no {}/Option.ini";
    QTest::newRow("data folder not there") << "no data folder" << 2 << "--data-dir {}/data is not a folder";
    QTest::newRow("working folder not there")
        << "no working folder" << 1
        << "{}/lathe, the working folder of the port setting \"Lathe\" (line 19), does not exist";
    QTest::newRow("path table folder not there")
        << "no path" << 1 << "{}/lathe, entry 1 of the path table (PathList=) (line 16), does not exist";
}

// serve never makes a folder that Option.ini or the command line names: it
// says which is not there.
void CliStartTest::serveMakesNoFolder()
{
    QFETCH(QString, which);
    QFETCH(int, code);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString data = dir.filePath("data");
    QDir().mkpath(data);
    const QString lathe = dir.filePath("lathe");
    QByteArray bytes;
    if (which == "no working folder")
        bytes = optionFile(data, dir.filePath("pc"), lathe, dir.path());
    else if (which == "no path")
        bytes = optionFile(data, dir.filePath("pc"), dir.path(), lathe);
    else if (which != "no file")
        bytes = optionFile(data, dir.filePath("pc"), dir.path());
    if (!bytes.isEmpty()) QVERIFY(writeFile(data + "/Option.ini", bytes));
    if (which == "no data folder") QVERIFY(QDir(data).removeRecursively());
    if (which == "no file") QVERIFY(!QFileInfo::exists(data + "/Option.ini"));

    const ProgramRun run = cli({"--data-dir", data, "serve", "--setting", "Lathe"}, dir.filePath("home"));
    QCOMPARE(run.exitCode, code);
    says.replace("{}", which == "no file" ? data : dir.path());
    QVERIFY2(run.err.contains(says.toLocal8Bit()), run.err.constData());
    QVERIFY(!QFileInfo::exists(lathe));
    QVERIFY(!QFileInfo::exists(dir.filePath("home")));
    QCOMPARE(QFileInfo::exists(data), which != "no data folder");
}

void CliStartTest::deviceAccessAdvice_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("group");
    QTest::addColumn<uint>("mode");
    QTest::addColumn<QStringList>("says");
    QTest::addColumn<QStringList>("absent");
    QTest::newRow("0600 root:root")
        << "root" << "root" << 0600u
        << QStringList{"belongs to root (group \"root\", permissions 0600): only root may open it",
                       "KERNEL==\"ttyUSB[0-9]*\", GROUP=\"dialout\", MODE=\"0660\"",
                       "sudo usermod -aG dialout shop"}
        << QStringList{"-aG root"};
    QTest::newRow("0660 root:root")
        << "root" << "root" << 0660u
        << QStringList{"only root and the members of the group \"root\" may open it", "GROUP=\"dialout\""}
        << QStringList{"-aG root"};
    QTest::newRow("0600 root:dialout")
        << "root" << "dialout" << 0600u << QStringList{"only root may open it", "MODE=\"0660\""}
        << QStringList();
    QTest::newRow("0660 root:dialout")
        << "root" << "dialout" << 0660u
        << QStringList{"only root and the members of the group \"dialout\" may open it",
                       "Add the user to that group (sudo usermod -aG dialout shop)"}
        << QStringList{"udev"};
}

// What a device this user may not open says: who may, and what helps.
void CliStartTest::deviceAccessAdvice()
{
    QFETCH(QString, owner);
    QFETCH(QString, group);
    QFETCH(uint, mode);
    QFETCH(QStringList, says);
    QFETCH(QStringList, absent);
    DeviceAccess access{owner, group, mode, QStringLiteral("shop")};
    const QString text = DeviceAccessAdvice(QStringLiteral("ttyUSB0"), QStringLiteral("/dev/ttyUSB0"), access);
    QVERIFY2(text.startsWith("ttyUSB0: the user shop may not open the port. The device /dev/ttyUSB0"),
             qPrintable(text));
    for (const QString &s : says)
        QVERIFY2(text.contains(s), qPrintable(text));
    for (const QString &s : absent)
        QVERIFY2(!text.contains(s), qPrintable(text));
}

// A device of root's with permissions 0600, opened by another user: corvel-cli
// says that only root may open it, not to join the group root.
void CliStartTest::deviceOnlyRootMayOpen()
{
    if (::geteuid() != 0) QSKIP("needs root to make a device and run corvel-cli as another user");
    QTemporaryDir dir;
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0777) == 0);
    // A character device of root's (the null device's numbers: it is never opened).
    const QString device = dir.filePath("ttyUSB9");
    if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
        QSKIP("devices cannot be made here");
    QVERIFY(::chown(QFile::encodeName(device).constData(), 0, 0) == 0);
    QProcess p;
    p.setChildProcessModifier([] {
        // nobody:nogroup
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir.path());
    p.setProcessEnvironment(env);
    p.start(binPath(QStringLiteral("corvel-cli")),
            {"receive", "--port", device, "--output", dir.filePath("x.nc"), "--timeout", "5"});
    QVERIFY(p.waitForFinished(Long));
    const QByteArray err = p.readAllStandardError();
    if (p.exitCode() == 99 || p.exitCode() == 126 || err.contains("cannot be written"))
        QSKIP("another user cannot run the built program here");
    QCOMPARE(p.exitCode(), 1);
    QVERIFY2(err.contains("the user nobody may not open the port"), err.constData());
    QVERIFY2(err.contains("belongs to root (group \"root\", permissions 0600): only root may open it"),
             err.constData());
    QVERIFY2(err.contains("KERNEL==\"ttyUSB[0-9]*\""), err.constData());
    QVERIFY2(!err.contains("-aG root"), err.constData());
}

QTEST_GUILESS_MAIN(CliStartTest)
#include "tst_cli_start.moc"
