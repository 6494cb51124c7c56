// corvel-cli serve as a service runs it: two port settings over socat
// pseudo-terminal pairs, machines handing in programs, SIGTERM; a port that
// cannot be opened; and serve with the real adapter-sim, killed and started
// again in the middle of a request.
#include "ServeTestSupport.h"

#include "SerialLink.h"

#include <QtTest>
#include <csignal>

class AutoModeServeTest : public QObject
{
    Q_OBJECT

    static QStringList setting(const QString &name, const QString &port, const QString &folder)
    {
        return {name, port, "115200", "None", "8", "1", "None", folder, "*.nc", "None"};
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(QFileInfo::exists(binPath(QStringLiteral("corvel-cli")))); }

    // Each line is served; every log line is printed as it is made and is in
    // its log file at once; SIGTERM ends with 0; Option.ini is left as it was.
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

        // Each machine hands in a program and takes the SUCCESS reply.
        std::array<SerialWriter, 2> machines;
        std::array<SerialLink, 2> links;
        std::array<QByteArray, 2> replies;
        const std::array<const PtyPair *, 2> pairs{&one, &two};
        for (int i = 0; i < 2; ++i) {
            machines[i].setLink(&links[i]);
            links[i].setSource(&machines[i]);
            QObject::connect(&links[i], &SerialLink::received, [&, i](const QByteArray &b) { replies[i] += b; });
            QVERIFY(links[i].open(*ParametersFromPortSetting(setting(QStringLiteral("m"), pairs[i]->machine(), {}))));
            QVERIFY(machines[i].write("\x12%\n:1000(FLANGE)\nG0 X0\nM30\n%\x14"));
        }
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += cli.readAllStandardOutput()).count('\n') == 2, 20000);
        QVERIFY(out.contains("Mill1: SUCCESS "));
        QVERIFY(out.contains("Lathe 2: SUCCESS "));
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("a/FLANGE.nc"))));
        QVERIFY(readFile(dir.filePath(QStringLiteral("log/Mill1.txt"))).startsWith("SUCCESS "));
        QTRY_VERIFY_WITH_TIMEOUT(replies[0].endsWith("%\x14") && replies[1].endsWith("%\x14"), 20000);
        for (SerialLink &link : links)
            link.close();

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

    // Options that are not understood end serve with its usage, exit code 2.
    void wrongOptions_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("hold limit not a number") << QStringList{"--hold-limit", "ten"};
        QTest::newRow("hold limit below zero") << QStringList{"--hold-limit", "-1"};
        QTest::newRow("keyword of two letters") << QStringList{"--name-keyword", "NN"};
        QTest::newRow("keyword a blank") << QStringList{"--name-keyword", " "};
        QTest::newRow("restart keyword of two letters") << QStringList{"--restart-keyword", "RR"};
        QTest::newRow("name keyword empty") << QStringList{"--name-keyword", ""};
    }
    void wrongOptions()
    {
        QFETCH(QStringList, options);
        QProcess cli;
        cli.start(binPath(QStringLiteral("corvel-cli")),
                  QStringList{"serve", "--setting", "Mill1"} + options);
        QVERIFY(cli.waitForFinished(20000));
        QCOMPARE(cli.exitCode(), 2);
        QVERIFY(cli.readAllStandardError().contains(options.first().toUtf8()));
    }

    // corvel-cli serve with adapter-sim and two machines behind it, as a shop
    // runs it. Killed (SIGKILL) while a reply waits for its machine's DC1, serve
    // leaves the adapter pointed at that machine, and the request's log line is
    // on the disk. Started again, it points the adapter at every machine, so
    // the other machine is heard; SIGTERM while that machine's reply waits
    // points the adapter at every machine again and ends with 0.
    void killedAndStartedAgain()
    {
        QTemporaryDir dir;
        const QString nc = dir.filePath(QStringLiteral("nc"));
        QDir().mkpath(nc);
        QVERIFY(writeFile(nc + QStringLiteral("/O1234.nc"), "%\nO1234(ONE)\nM30\n%\n"));
        QVERIFY(writeFile(nc + QStringLiteral("/O5678.nc"), "%\nO5678(TWO)\nM30\n%\n"));
        const QString state = dir.filePath(QStringLiteral("adapter.txt"));
        const QString log = dir.filePath(QStringLiteral("log/Radio.txt"));
        // Each round: a pseudo-terminal pair, the adapter (its settings kept in
        // `state`) whose machine punches `request` once serve has learned the
        // machines, and serve on the other end.
        struct Round
        {
            PtyPair pair;
            QProcess sim;
            QProcess cli;
            explicit Round(const QString &folder) : pair(folder) {}
            ~Round()
            {
                for (QProcess *p : {&cli, &sim}) {
                    p->kill();
                    p->waitForFinished(20000);
                }
            }
        };
        auto start = [&](Round &round, const QString &request) {
            QStringList radio = setting(QStringLiteral("Radio"), round.pair.pc(), nc);
            radio[PortFlow] = QStringLiteral("Xon/Xoff");
            radio[PortType] = QStringLiteral("Wireless");
            if (!round.pair.ready() ||
                !writeFile(dir.filePath(QStringLiteral("Option.ini")), serveOptionFile(dir.path(), {radio})))
                return false;
            round.sim.start(binPath(QStringLiteral("adapter-sim")),
                            {"--port", round.pair.machine(), "--baud", "115200", "--data", "8", "--state", state,
                             "--peer", "0=192.168.1.10:" + dir.filePath(QStringLiteral("m0")), "--peer",
                             "1=192.168.1.11:" + dir.filePath(QStringLiteral("m1")), "--request", request,
                             "--after-show"});
            round.cli.start(binPath(QStringLiteral("corvel-cli")),
                            {"--data-dir", dir.path(), "serve", "--setting", "Radio"});
            return round.sim.waitForStarted(20000) && round.cli.waitForStarted(20000);
        };
        auto mask = [&] {
            const QByteArray text = readFile(state);
            const qsizetype at = text.indexOf("\npeer_mask=");
            return at < 0 ? QByteArray() : text.mid(at + 11, 2);
        };

        {
            QDir().mkpath(dir.filePath(QStringLiteral("one")));
            Round round(dir.filePath(QStringLiteral("one")));
            QVERIFY(start(round, QStringLiteral("0:read:O1234")));
            QTRY_COMPARE_WITH_TIMEOUT(mask(), QByteArray("01"), 30000);
            const QByteArray line = " Device[0] READ:" + nc.toUtf8() + "/O1234.nc\r\n";
            QTRY_VERIFY_WITH_TIMEOUT(readFile(log).contains(line), 20000);
            ::kill(pid_t(round.cli.processId()), SIGKILL);
            QVERIFY(round.cli.waitForFinished(20000));
            QVERIFY(readFile(log).endsWith(line)); // on the disk, nothing after it
            round.sim.terminate();
            QVERIFY(round.sim.waitForFinished(20000));
            QCOMPARE(mask(), QByteArray("01")); // the adapter hears machine 0 only
        }
        QDir().mkpath(dir.filePath(QStringLiteral("two")));
        Round round(dir.filePath(QStringLiteral("two")));
        QVERIFY(start(round, QStringLiteral("1:read:O5678")));
        QTRY_COMPARE_WITH_TIMEOUT(mask(), QByteArray("02"), 30000); // machine 1 heard, its reply under way
        QTRY_VERIFY_WITH_TIMEOUT(readFile(log).contains(" Device[1] READ:"), 20000);
        QVERIFY(readFile(log).contains(" SHOW:01 (the adapter heard Device[0] only; it hears every machine again)"));
        round.cli.terminate();
        QVERIFY(round.cli.waitForFinished(20000));
        QCOMPARE(round.cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(round.cli.exitCode(), 0);
        QTRY_COMPARE(mask(), QByteArray("FF"));
        QVERIFY(readFile(log).endsWith("/O5678.nc (not sent: auto mode was stopped)\r\n"));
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
