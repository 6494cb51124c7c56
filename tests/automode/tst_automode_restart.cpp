// A machine asks in auto mode for its program from a block: the session over
// the fake port (the exact bytes of what goes, and of every refusal), and
// corvel-cli serve against cnc-sim over a pseudo-terminal pair.
#include "AutoModeSession.h"
#include "CollectingRecorder.h"
#include "FakeSerialDevice.h"
#include "NcFraming.h"
#include "RestartPlan.h"
#include "ServeTestSupport.h"

#include <QtTest>

namespace {

// A drip-feed with a drilling cycle before its milling, the block N84210 in
// the milling, the cycle's blocks before it.
QByteArray restartProgram()
{
    QByteArray p("%\nO1234(SHAFT)\nN10 G21 G90 G54\nN20 T1 M6\nN30 S1200 M3\nN40 G0 X0 Y0 Z5.\n"
                 "N50 G81 X10. Y10. Z-3. R1. F100\nN60 X20.\nN70 G80\nN80 G0 Z50.\n");
    for (int n = 84000; n <= 84300; n += 10)
        p += QStringLiteral("N%1 G1 X%2. F200\n").arg(n).arg(n % 97).toLatin1();
    return p + "M30\n%\n";
}

QByteArray fromBlock(const QByteArray &program, const char *block)
{
    return program.mid(program.indexOf(QByteArray("\n") + block) + 1);
}

// DC2, "%", the planner's header, the file from the block, DC4: "O" as ":".
QByteArray restartOnLine(const QString &path, const QByteArray &program, const char *block)
{
    const RestartPlan plan = RestartPlanner::plan(path, RestartTarget::parse(QString::fromLatin1(block)));
    QByteArray text = "%\n" + RestartPlanner::headerBytes(plan, "\n") + fromBlock(program, block);
    return Nc::DC2 + text.replace('O', ':') + Nc::DC4;
}

qint64 lineOf(const QByteArray &program, const char *block)
{
    return program.left(program.indexOf(block)).count('\n') + 1;
}

} // namespace

class AutoModeRestartTest : public QObject
{
    Q_OBJECT

    QTemporaryDir Dir;
    QString Program;
    QByteArray Text;

    struct Rig
    {
        std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
        AutoModeSession session;
        explicit Rig(const QString &folder, const QString &flow = QStringLiteral("None"))
        {
            session.link().setDeviceFactory([l = line] { return std::make_unique<FakeSerialDevice>(l); });
            QVERIFY(session.start(autoModeSetting(QStringLiteral("Mill1"), QStringLiteral("fake"), flow, folder)));
        }
        void ask(const QByteArray &restartLine, const QByteArray &name = "N1234")
        {
            line->inject("\x12%\n:9999\n" + name + "\n" + restartLine + "\n%\x14");
        }
    };

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(Dir.isValid());
        Text = restartProgram();
        Program = Dir.filePath(QStringLiteral("O1234.nc"));
        QVERIFY(writeFile(Program, Text));
        QVERIFY(writeFile(Dir.filePath(QStringLiteral("O5678.nc")), "%\nO5678(SHORT)\nG0 X0\nM30\n%\n"));
    }

    // The machine takes exactly DC2, "%", the header, the program from the
    // block, DC4; the log says it was a restart and where.
    void restartGoes()
    {
        CollectingRecorder records;
        Rig rig(Dir.path());
        rig.ask("(R=N84210)");
        const QByteArray want = restartOnLine(Program, Text, "N84210");
        QVERIFY(want.contains("T1 M06") && want.contains("G54"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.line->written(), want, 20000);
        QCOMPARE(rig.session.logLines().size(), 1);
        const QString log = rig.session.logLines().constLast();
        const QString where = QStringLiteral("(restart at N84210, line %1)").arg(lineOf(Text, "N84210"));
        QVERIFY2(log.startsWith(QLatin1String("SUCCESS ")) &&
                     log.endsWith(QStringLiteral("Device READ:%1 %2").arg(Program, where)),
                 qPrintable(log));
        // The history has it with its block, as a send from the window has.
        QTRY_COMPARE_WITH_TIMEOUT(records.records().size(), 1, 20000);
        const TransferRecord r = records.records().first();
        QCOMPARE(r.restartBlock, QStringLiteral("N84210 (line %1)").arg(lineOf(Text, "N84210")));
        QCOMPARE(r.result, TransferResult::Complete);
        QCOMPARE(r.bytes, qint64(want.size() - 2)); // between DC2 and DC4
    }

    // Refused: the ERROR reply program says why, so does the log; nothing of
    // the program goes.
    void restartRefused_data()
    {
        QTest::addColumn<QByteArray>("restartLine");
        QTest::addColumn<QString>("reply"); // the reply program's reason line
        QTest::addColumn<QString>("log");   // what the log line holds
        const QString cycleLine = QString::number(lineOf(restartProgram(), "N50 G81"));
        const QString safeLine = QString::number(lineOf(restartProgram(), "N20 T1"));
        QTest::newRow("no such block") << QByteArray("(R=N99999)")
                                       << "RESTART AT N99999 REFUSED. NO SUCH BLOCK"
                                       << "the program has no block N99999";
        QTest::newRow("beyond the end") << QByteArray("(R=L9999)")
                                        << "RESTART AT LINE 9999 REFUSED. NO SUCH LINE"
                                        << "the program ends before line 9999";
        QTest::newRow("in a canned cycle")
            << QByteArray("R60")
            << QStringLiteral("RESTART AT N60 REFUSED. CANNED CYCLE SINCE LINE %1. SAFE POINT L%2").arg(cycleLine, safeLine)
            << QStringLiteral("a canned cycle is in force since line %1").arg(cycleLine);
        QTest::newRow("the program's %") << QByteArray("(R=L1)") << "RESTART AT LINE 1 REFUSED. NOT A BLOCK"
                                         << "line 1 is the program's \"%\", not a block";
        QTest::newRow("bad value") << QByteArray("(R=T12)") << "RESTART LINE [R=T12] NAMES NO BLOCK"
                                   << "the restart line \"(R=T12)\" names no block";
    }
    void restartRefused()
    {
        QFETCH(QByteArray, restartLine);
        QFETCH(QString, reply);
        QFETCH(QString, log);
        Rig rig(Dir.path());
        rig.ask(restartLine);
        const QByteArray want = ReplyProgram(QStringLiteral("ERROR"), Program, QStringLiteral("READ"),
                                             QStringLiteral("9997"), false, reply);
        QVERIFY(want.contains(reply.toLatin1()));
        QTRY_COMPARE_WITH_TIMEOUT(rig.line->written(), want, 20000);
        QCOMPARE(rig.session.logLines().size(), 1);
        const QString line = rig.session.logLines().constLast();
        QVERIFY2(line.startsWith(QLatin1String("ERROR ")) && line.contains(log) && line.contains(Program),
                 qPrintable(line));
    }

    // A program changed after its restart was planned is not sent: the
    // block would not be where the plan found it.
    void changedAfterPlanning()
    {
        const QString path = Dir.filePath(QStringLiteral("O4444.nc"));
        QVERIFY(writeFile(path, Text));
        Rig rig(Dir.path(), QStringLiteral("Xon/Xoff"));
        // Another program first, waiting for the machine's DC1.
        rig.line->inject("\x12%\n:9999\nN5678\n%\x14");
        QTRY_VERIFY(rig.session.runner().busy());
        rig.ask("(R=N84210)", "N4444");
        QTRY_COMPARE(rig.session.logLines().size(), 2);
        QVERIFY(rig.session.logLines().constLast().contains(QLatin1String("restart at N84210")));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.seek(Text.indexOf("N10 "));
            f.write("N11");
        }
        QFile::resize(path, Text.size() + 1);
        rig.line->inject(QByteArray(1, Nc::DC1));
        const QByteArray first = Nc::DC2 + QByteArray("%\n:5678(SH:RT)\nG0 X0\nM30\n%\n") + Nc::DC4;
        QTRY_COMPARE_WITH_TIMEOUT(rig.line->written(), first, 20000);
        QTRY_COMPARE(rig.session.logLines().size(), 3);
        const QString line = rig.session.logLines().constLast();
        QVERIFY2(line.startsWith(QLatin1String("ERROR ")) &&
                     line.contains(QLatin1String("the program changed after its restart was planned")),
                 qPrintable(line));
        rig.line->inject(QByteArray(1, Nc::DC1));
        QTest::qWait(200);
        QCOMPARE(rig.line->written(), first);
        rig.session.stop();
    }

    // corvel-cli serve and cnc-sim, which asks with --ask O1234 --restart-at
    // N84210 on a line with Xon/Xoff into a small buffer.
    void serveToCncSim()
    {
        QVERIFY(QFileInfo::exists(binPath(QStringLiteral("corvel-cli"))));
        QVERIFY(QFileInfo::exists(binPath(QStringLiteral("cnc-sim"))));
        QTemporaryDir dir;
        PtyPair pair(dir.path());
        QVERIFY(pair.ready());
        const QString path = dir.filePath(QStringLiteral("O1234.nc"));
        QVERIFY(writeFile(path, Text));
        QStringList setting =
            autoModeSetting(QStringLiteral("Mill1"), pair.pc(), QStringLiteral("Xon/Xoff"), dir.path());
        setting[2] = QStringLiteral("19200");
        QVERIFY(writeFile(dir.filePath(QStringLiteral("Option.ini")), serveOptionFile(dir.path(), {setting})));
        QProcess cli;
        cli.start(binPath(QStringLiteral("corvel-cli")),
                  {QStringLiteral("--data-dir"), dir.path(), QStringLiteral("serve"), QStringLiteral("--setting"),
                   QStringLiteral("Mill1")});
        QVERIFY(cli.waitForStarted(20000));
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += cli.readAllStandardError()).contains("serving on"), 20000);

        const QString received = dir.filePath(QStringLiteral("received.bin"));
        QProcess sim;
        sim.start(binPath(QStringLiteral("cnc-sim")),
                  QStringList{QStringLiteral("--port"), pair.machine(), QStringLiteral("--output"), received,
                              QStringLiteral("--ask"), QStringLiteral("O1234"), QStringLiteral("--restart-at"),
                              QStringLiteral("N84210")} +
                      QStringLiteral("--baud 19200 --buffer 64 --xoff 48 --xon 16 --request --timeout 60")
                          .split(QLatin1Char(' ')));
        QVERIFY(sim.waitForStarted());
        QVERIFY(sim.waitForFinished(70000));
        QCOMPARE(sim.exitCode(), 0);
        QCOMPARE(readFile(received), restartOnLine(path, Text, "N84210"));
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += cli.readAllStandardOutput()).contains("restart at"), 20000);
        QVERIFY2(out.contains(QStringLiteral("Mill1: SUCCESS ").toLatin1()) &&
                     out.contains(QStringLiteral("READ:%1 (restart at N84210, line %2)")
                                      .arg(path)
                                      .arg(lineOf(Text, "N84210"))
                                      .toLocal8Bit()),
                 out.constData());
        cli.terminate();
        QVERIFY(cli.waitForFinished(20000));
        QCOMPARE(cli.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(AutoModeRestartTest)
#include "tst_automode_restart.moc"
