// A send that restarts in mid-program: the engine over a fake port (the exact
// bytes), and corvel-cli send --restart-at against cnc-sim over a
// pseudo-terminal pair.

#include "NcFraming.h"
#include "RestartPlan.h"
#include "SerialLink.h"
#include "TransferTestSupport.h"
#include "TransportThread.h"
#include "UnitComPortFunction.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <unistd.h>

class RestartSendTest : public QObject
{
    Q_OBJECT

    QTemporaryDir Dir;
    QString file(const QString &name, const QByteArray &content)
    {
        const QString path = Dir.filePath(name);
        writeFile(path, content);
        return path;
    }

    // The engine over a fake port, no handshake, 115200 baud.
    struct Rig
    {
        std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
        SerialLink link;
        TransportThread engine;
        QSignalSpy started{&engine, &TransportThread::fileStarted};
        QSignalSpy progress{&engine, &TransportThread::progress};
        QSignalSpy finished{&engine, &TransportThread::finished};
        QSignalSpy failed{&engine, &TransportThread::fileFailed};

        Rig(const QStringList &files, qint64 offset, const QByteArray &lead)
        {
            engine.setLink(&link);
            engine.setFlow(0);
            engine.setFileList(files);
            engine.setStandby(false);
            engine.setStartAt(offset, lead);
            link.setSource(&engine);
            const QStringList fields =
                SplitPortSetting(portSetting(QStringLiteral("fake"), QStringLiteral("None")));
            QString error;
            if (!link.open(std::make_unique<FakeSerialDevice>(line), *ParametersFromPortSetting(fields), &error))
                qWarning() << error;
        }
        ~Rig()
        {
            engine.requestStop();
            link.close();
        }
    };

    // A drip-feed program with the block N84210 in its middle.
    static QByteArray restartProgram()
    {
        QByteArray p("%\nO1234(SHAFT)\nN10 G21 G90 G54\nN20 T1 M6\nN30 S1200 M3\nN40 G0 X0 Y0 Z5.\n");
        for (int n = 84000; n <= 84300; n += 10)
            p += QStringLiteral("N%1 G1 X%2. F200\n").arg(n).arg(n % 97).toLatin1();
        return p + "M30\n%\n";
    }
    static QByteArray fromBlock(const QByteArray &program, const char *block)
    {
        return program.mid(program.indexOf(QByteArray("\n") + block) + 1);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFileInfo::exists(binPath(QStringLiteral("cnc-sim"))));
        QVERIFY(QFileInfo::exists(binPath(QStringLiteral("corvel-cli"))));
    }

    // DC2, "%" and a line end, the header, the program from the block to its
    // closing "%", DC4: the same as a whole file that held just that, framed
    // by the same rules ("O" as ":", in the header too; nothing after the
    // closing "%"). Every byte goes once also when the driver refuses each
    // byte once. Progress counts what goes: the lead and the file from the
    // block.
    void framing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("from"); // the block the send starts at
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::addColumn<QByteArray>("onLine");
        const QByteArray program("%\nO1234(SHAFT)\nN10 G54 G90\nN20 T1 M6\nN30 G1 X1\nN40 X2\nM30\n%\nAFTER\n");
        QTest::newRow("header, O as colon")
            << program << QByteArray("N30") << QByteArray("G54 G90\n(TOOL 1)\nT1 M6\n") << QByteArray("\n")
            << QByteArray("%\nG54 G90\n(T::L 1)\nT1 M6\nN30 G1 X1\nN40 X2\nM30\n%");
        QTest::newRow("no header") << program << QByteArray("N40") << QByteArray() << QByteArray("\n")
                                   << QByteArray("%\nN40 X2\nM30\n%");
        QTest::newRow("CR LF program")
            << QByteArray("%\r\nO1\r\nN10 G90\r\nN20 X1\r\n%\r\n") << QByteArray("N20")
            << QByteArray("G90\r\n") << QByteArray("\r\n") << QByteArray("%\r\nG90\r\nN20 X1\r\n%");
        QTest::newRow("from the closing percent sign")
            << program << QByteArray("%\nAFTER") << QByteArray() << QByteArray("\n") << QByteArray("%\n%");
        QTest::newRow("program without a closing percent sign is sent to its end")
            << QByteArray("%\nN10 X1\nN20 X2\n") << QByteArray("N20") << QByteArray("G90\n")
            << QByteArray("\n") << QByteArray("%\nG90\nN20 X2\n");
    }
    void framing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, lineEnd);
        QFETCH(QByteArray, onLine);
        const qint64 offset = content.lastIndexOf(from);
        QVERIFY(offset > 0);
        const QByteArray lead = RestartLead(header, lineEnd);
        const QByteArray expected = Nc::DC2 + onLine + Nc::DC4;
        QCOMPARE(FrameProgram(lead + content.mid(offset)), expected);
        for (const bool refuse : {false, true}) {
            Rig rig({file(QStringLiteral("r.nc"), content)}, offset, lead);
            if (refuse) rig.line->refuseOnce([](char, qsizetype) { return true; });
            rig.engine.press();
            QTRY_COMPARE(rig.finished.count(), 1);
            QVERIFY2(rig.line->written() == expected, rig.line->written().toHex().constData());
            QCOMPARE(rig.started.count(), 1);
            const qint64 size = lead.size() + content.size() - offset;
            QCOMPARE(rig.started.at(0).at(1).toLongLong(), size);
            QByteArray text;
            for (const QList<QVariant> &p : rig.progress)
                text += p.at(3).toByteArray();
            QCOMPARE(text, onLine);
            const QList<QVariant> last = rig.progress.last();
            QCOMPARE(last.at(1).toLongLong(), qint64(onLine.size()));
            QCOMPARE(last.at(2).toLongLong(), size);
            QCOMPARE(rig.engine.standing().sent, qint64(onLine.size()));
        }
    }

    // Only the first file restarts; the next one goes whole.
    void nextFileGoesWhole()
    {
        const QByteArray first("%\nN10 X1\nN20 X2\n%\n");
        const QByteArray second("%\nO2\nG0 X0\n%\n");
        Rig rig({file(QStringLiteral("a.nc"), first), file(QStringLiteral("b.nc"), second)},
                first.indexOf("N20"), RestartLead("G90\n", "\n"));
        rig.engine.press();
        QTRY_COMPARE(rig.line->written(), QByteArray("\x12%\nG90\nN20 X2\n%\x14"));
        rig.engine.press(); // pause -> continue
        rig.engine.press(); // continue -> the next file
        QTRY_COMPARE(rig.finished.count(), 1);
        QCOMPARE(rig.line->written(), QByteArray("\x12%\nG90\nN20 X2\n%\x14") + FrameProgram(second));
    }

    // A file that became shorter than the restart point is not sent at all:
    // no DC2, a message.
    void fileShorterThanRestartPoint()
    {
        Rig rig({file(QStringLiteral("short.nc"), "%\nN10 X1\n%\n")}, 500, RestartLead("G90\n", "\n"));
        rig.engine.press();
        QTRY_COMPARE(rig.failed.count(), 1);
        QVERIFY2(rig.failed.at(0).at(3).toString().contains(QStringLiteral("restart point")),
                 qPrintable(rig.failed.at(0).at(3).toString()));
        QTest::qWait(100);
        QCOMPARE(rig.line->written(), QByteArray());
    }

    // corvel-cli send --restart-at N84210 --yes into cnc-sim (XON/XOFF into
    // a small controller buffer): the machine takes exactly DC2, "%", the
    // header, the program from the block to its closing "%", DC4. The header
    // is the planner's (auto), none, or the lines of a header file (its "%"
    // lines and blank lines left out). The output names the block, its line
    // and each header line with where it came from.
    void cliRestart_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QByteArray>("headerFile");
        QTest::newRow("planned header") << QStringLiteral("auto") << QByteArray();
        QTest::newRow("no header") << QStringLiteral("none") << QByteArray();
        QTest::newRow("header file")
            << QStringLiteral("file") << QByteArray("%\r\nG21 G90 G54\r\n\r\n(TOOL 1)\r\nT1 M6\r\n%\r\n");
    }
    void cliRestart()
    {
        QFETCH(QString, header);
        QFETCH(QByteArray, headerFile);
        QTemporaryDir pty;
        PtyPair pair(pty.path());
        QVERIFY(pair.ready());
        const QByteArray program = restartProgram();
        const QString path = file(QStringLiteral("restart.nc"), program);
        QByteArray headerOnLine;
        QString headerArg = header;
        if (header == QLatin1String("auto")) {
            const RestartPlan plan = RestartPlanner::plan(path, RestartTarget::parse(QStringLiteral("N84210")));
            QCOMPARE(plan.status, RestartPlan::Status::Ok);
            QCOMPARE(plan.offset, qint64(program.indexOf("\nN84210") + 1));
            headerOnLine = RestartPlanner::headerBytes(plan, "\n");
            QVERIFY(!headerOnLine.isEmpty());
        } else if (header == QLatin1String("file")) {
            headerArg = file(QStringLiteral("header.nc"), headerFile);
            headerOnLine = "G21 G90 G54\n(TOOL 1)\nT1 M6\n";
        }
        const QString received = Dir.filePath(QStringLiteral("restart-received.bin"));
        QFile::remove(received);
        QProcess sim;
        sim.start(binPath(QStringLiteral("cnc-sim")),
                  QStringList{QStringLiteral("--port"), pair.machine(), QStringLiteral("--output"), received} +
                      words("--baud 19200 --buffer 64 --xoff 48 --xon 16 --timeout 40"));
        QVERIFY(sim.waitForStarted());
        // The simulator drops what came before its port was open.
        QByteArray simSays;
        QTRY_VERIFY_WITH_TIMEOUT((simSays += sim.readAllStandardError()).contains("cnc-sim: on"), 20000);
        const ProgramRun cli = runProgram(
            QStringLiteral("corvel-cli"),
            QStringList{QStringLiteral("send"), QStringLiteral("--port"), pair.pc()} +
                words("--baud 19200 --flow Xon/Xoff --timeout 40 --restart-at N84210 --yes --restart-header") +
                QStringList{headerArg, path});
        QVERIFY(sim.waitForFinished(45000));
        QVERIFY2(cli.exitCode == 0, cli.err.constData());
        QCOMPARE(sim.exitCode(), 0);
        // "O" goes as ":" in the header as in the program.
        headerOnLine.replace('O', ':');
        QCOMPARE(readFile(received),
                 Nc::DC2 + QByteArray("%\n") + headerOnLine + fromBlock(program, "N84210").chopped(1) + Nc::DC4);
        const QByteArray lineOfBlock = QByteArray::number(program.left(program.indexOf("N84210")).count('\n') + 1);
        QVERIFY2(cli.err.contains("Restart at N84210 (line " + lineOfBlock + ")"), cli.err.constData());
        QVERIFY2(cli.err.contains("block: N84210 G1 X"), cli.err.constData());
        if (header == QLatin1String("file"))
            QVERIFY2(cli.err.contains("(TOOL 1)") && cli.err.contains("(header.nc line 4)"), cli.err.constData());
        if (header == QLatin1String("none")) QVERIFY2(cli.err.contains("Header: none"), cli.err.constData());
        QVERIFY2(cli.err.contains("sent " + path.toLocal8Bit() + " from N84210"), cli.err.constData());
    }

    // Nothing goes to the machine, and the port is not even opened, when the
    // restart is not confirmed (no --yes, no terminal), when the block is not
    // in the program, when it is the program's "%" (sent twice, it would end
    // the program on the machine at once), or when the header file would end
    // the program.
    void cliRestartRefused_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("program"); // empty: restartProgram()
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("told");
        const QStringList n84210{QStringLiteral("--restart-at"), QStringLiteral("N84210")};
        const QStringList yes{QStringLiteral("--yes")};
        QTest::newRow("not confirmed") << n84210 << QByteArray() << 2
                                       << QStringLiteral("give --yes, or run corvel-cli on a terminal");
        QTest::newRow("block not found")
            << QStringList{QStringLiteral("--restart-at"), QStringLiteral("N99999"), QStringLiteral("--yes")}
            << QByteArray() << 1 << QStringLiteral("N99999 is not in");
        QTest::newRow("percent sign in the header file")
            << n84210 + yes + QStringList{QStringLiteral("--restart-header"), QStringLiteral("HEADER")} << QByteArray()
            << 1 << QStringLiteral("line 2 of the header file");
        QTest::newRow("the program's percent sign")
            << QStringList{QStringLiteral("--restart-at"), QStringLiteral("1"), QStringLiteral("--yes")} << QByteArray()
            << 1 << QStringLiteral("is the \"%\" at line 1, not a block");
        QTest::newRow("above the program's percent sign") // a title line before it
            << QStringList{QStringLiteral("--restart-at"), QStringLiteral("BRACKET"), QStringLiteral("--yes")}
            << QByteArray("(BRACKET REV C)\n") + restartProgram() << 1
            << QStringLiteral("comes before the program's opening \"%\" (line 2)");
        // A warning is confirmed a second time, as on a terminal: --yes twice.
        QTest::newRow("a warning confirmed once")
            << QStringList{QStringLiteral("--restart-at"), QStringLiteral("N30"), QStringLiteral("--yes")}
            << QByteArray("%\nO1\nN10 G90 G54 G17\nN20 G81 X0 Y0 Z-5. R2. F100\nN30 X10. Y10.\nN40 G80\nM30\n%\n") << 2
            << QStringLiteral("warning(s) (above): give --yes twice to send anyway");
        QTest::newRow("header without a restart")
            << QStringList{QStringLiteral("--restart-header"), QStringLiteral("none")} << QByteArray() << 2
            << QStringLiteral("--restart-header and --yes go with --restart-at");
    }
    void cliRestartRefused()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, program);
        QFETCH(int, exitCode);
        QFETCH(QString, told);
        QTemporaryDir pty;
        PtyPair pair(pty.path());
        QVERIFY(pair.ready());
        const QString path = file(QStringLiteral("refused.nc"), program.isEmpty() ? restartProgram() : program);
        options.replaceInStrings(QStringLiteral("HEADER"),
                                 file(QStringLiteral("bad-header.nc"), "G90\nG54 % G0\n"));
        const ProgramRun cli = runProgram(QStringLiteral("corvel-cli"),
                                          QStringList{QStringLiteral("send"), QStringLiteral("--port"), pair.pc()} +
                                              options + QStringList{path});
        QVERIFY2(cli.exitCode == exitCode, cli.err.constData());
        QVERIFY2(QString::fromLocal8Bit(cli.err).contains(told), cli.err.constData());
        QVERIFY2(cli.err.contains("nothing was sent") || cli.err.contains("Nothing was sent") ||
                     exitCode == 2,
                 cli.err.constData());
        QVERIFY2(!cli.err.contains("cannot be opened"), cli.err.constData());
        QCOMPARE(pendingBytes(pair.machine()), QByteArray());
    }

    // On a terminal the operator confirms by typing yes; anything else sends
    // nothing (it says so; the refusal's message is checked above). A file
    // changed while the operator read the plan is not sent: the block's offset
    // was the old file's.
    void cliRestartAsksOnATerminal_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("changes"); // the file, while the operator reads the plan
        QTest::addColumn<bool>("sends");
        QTest::newRow("yes") << QByteArray("yes\n") << false << true;
        QTest::newRow("no") << QByteArray("no\n") << false << false;
        QTest::newRow("yes, the file changed meanwhile") << QByteArray("yes\n") << true << false;
    }
    void cliRestartAsksOnATerminal()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, changes);
        QFETCH(bool, sends);
        QTemporaryDir pty;
        PtyPair pair(pty.path());
        QVERIFY(pair.ready());
        const QByteArray program = restartProgram();
        const QString path = file(QStringLiteral("asked.nc"), program);
        // corvel-cli on a terminal of its own (socat's), its standard error there too.
        QProcess cli;
        cli.setProcessChannelMode(QProcess::MergedChannels);
        cli.start(QStringLiteral("/usr/bin/socat"),
                  {QStringLiteral("-"),
                   QStringLiteral("EXEC:%1 send --port %2 --restart-header none --restart-at N84210 %3,pty,setsid,"
                                  "ctty,stderr")
                       .arg(binPath(QStringLiteral("corvel-cli")), pair.pc(), path)});
        QVERIFY(cli.waitForStarted());
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += cli.readAll()).contains("Type yes to send:"), 20000);
        if (changes) QVERIFY(writeFile(path, "%\nN84210 G0 X0\n" + program));
        cli.write(answer);
        QVERIFY(cli.waitForFinished(30000));
        out += cli.readAll();
        // What the program says as it ends may be lost with its terminal
        // (socat closes it as the program exits); its exit code and the
        // machine's end of the line tell.
        QCOMPARE(cli.exitCode() == 0, sends);
        const QByteArray onLine = Nc::DC2 + QByteArray("%\n") + fromBlock(program, "N84210").chopped(1) + Nc::DC4;
        QByteArray got;
        if (sends) QTRY_COMPARE_WITH_TIMEOUT(got += pendingBytes(pair.machine()), onLine, 10000);
        QCOMPARE(got + pendingBytes(pair.machine()), sends ? onLine : QByteArray());
    }
};

QTEST_GUILESS_MAIN(RestartSendTest)
#include "tst_restart_send.moc"
