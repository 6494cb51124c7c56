// corvel-cli serve as a service runs it: two port settings over socat
// pseudo-terminal pairs, machines handing in programs, SIGTERM; and a port
// that cannot be opened.
#include "ServeTestSupport.h"

#include <QtTest>

class AutoModeServeTest : public QObject
{
    Q_OBJECT

    static QStringList setting(const QString &name, const QString &port, const QString &folder)
    {
        return {name, port, "115200", "None", "8", "1", "None", folder, "*.nc", "None"};
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(QFileInfo::exists(binPath(QStringLiteral("corvel-cli")))); }

    // Each line is served; every log line is printed as it is made; SIGTERM
    // writes both log files and ends with 0; Option.ini is left as it was.
    void sigtermKeepsLogs()
    {
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath(QStringLiteral("a")));
        QDir().mkpath(dir.filePath(QStringLiteral("b")));
        PtyPair one(dir.filePath(QStringLiteral("a")));
        PtyPair two(dir.filePath(QStringLiteral("b")));
        QVERIFY(one.ready() && two.ready());
        const QByteArray option = serveOptionFile(
            dir.path(), {setting(QStringLiteral("Mill1"), one.pc(), dir.filePath(QStringLiteral("a"))),
                         setting(QStringLiteral("Lathe 2"), two.pc(), dir.filePath(QStringLiteral("b")))});
        QVERIFY(writeFile(dir.filePath(QStringLiteral("Option.ini")), option));

        QProcess cli;
        cli.start(binPath(QStringLiteral("corvel-cli")),
                  {QStringLiteral("--data-dir"), dir.path(), QStringLiteral("serve"),
                   QStringLiteral("--setting"), QStringLiteral("Mill1"), QStringLiteral("--setting"),
                   QStringLiteral("Lathe 2")});
        QVERIFY(cli.waitForStarted(20000));
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += cli.readAllStandardError()).count("serving on") == 2, 20000);

        for (const PtyPair *pair : {&one, &two}) {
            QFile machine(pair->machine());
            QVERIFY(machine.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            machine.write("\x12%\n:1000(FLANGE)\nG0 X0\nM30\n%\x14");
        }
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += cli.readAllStandardOutput()).count('\n') == 2, 20000);
        QVERIFY(out.contains("Mill1: SUCCESS "));
        QVERIFY(out.contains("Lathe 2: SUCCESS "));
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("a/FLANGE.nc"))));

        cli.terminate();
        QVERIFY(cli.waitForFinished(20000));
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), 0);
        const QByteArray mill = readFile(dir.filePath(QStringLiteral("log/Mill1.txt")));
        const QByteArray lathe = readFile(dir.filePath(QStringLiteral("log/Lathe 2.txt")));
        QVERIFY(mill.startsWith("SUCCESS ") &&
                mill.endsWith("SAVE:" + dir.filePath(QStringLiteral("a/FLANGE.nc")).toUtf8() + "\r\n"));
        QVERIFY(lathe.startsWith("SUCCESS ") && lathe.count("\r\n") == 1);
        QCOMPARE(readFile(dir.filePath(QStringLiteral("Option.ini"))), option);
    }

    // A port that cannot be opened: a message that names it, exit code 1.
    void portThatCannotOpen()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(
            dir.filePath(QStringLiteral("Option.ini")),
            serveOptionFile(dir.path(), {setting(QStringLiteral("Mill1"),
                                                 dir.filePath(QStringLiteral("none")), dir.path())})));
        QProcess cli;
        cli.start(binPath(QStringLiteral("corvel-cli")),
                  {QStringLiteral("--data-dir"), dir.path(), QStringLiteral("serve"),
                   QStringLiteral("--setting"), QStringLiteral("Mill1")});
        QVERIFY(cli.waitForFinished(20000));
        QCOMPARE(cli.exitCode(), 1);
        QVERIFY(cli.readAllStandardError().contains(
            "Mill1: port " + dir.filePath(QStringLiteral("none")).toUtf8() + " cannot be opened"));
    }
};

QTEST_GUILESS_MAIN(AutoModeServeTest)
#include "tst_automode_serve.moc"
