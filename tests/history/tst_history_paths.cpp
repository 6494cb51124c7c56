// Every path that moves a program leaves its record: the send engine (what the
// send window runs) over the fake port, the receive window's programs,
// corvel-cli send and receive against cnc-sim over a socat pseudo-terminal
// pair (and corvel-cli history reading them back), and auto mode's reads and
// saves on a direct line.
#include "AutoModeHistory.h"
#include "AutoModeSession.h"
#include "FakeSerialDevice.h"
#include "HistoryTestSupport.h"
#include "NcFraming.h"
#include "ReceiveCapture.h"
#include "SerialLink.h"
#include "TransferTestSupport.h"
#include "TransportThread.h"
#include "UnitComPortFunction.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

// Each slot drives one path that moves a program and checks the records it leaves, read back
// through a CollectingRecorder made first in the slot; the slots' files go in Dir, a temporary
// folder kept for the whole test.
class HistoryPathsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir Dir;
    // Writes content to name in Dir and returns the full path, which the slots compare with a
    // record's path.
    QString file(const QString &name, const QByteArray &content)
    {
        const QString path = Dir.filePath(name);
        writeFile(path, content);
        return path;
    }
    // The send engine on the fake port of the port setting "Mill 2".
    struct SendRig
    {
        // Shared with the FakeSerialDevice handed to link.open, so the test can still read what
        // was written and set the wire rate once the link holds the device.
        std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
        SerialLink link;
        TransportThread engine;
        // Made with the rig, before any press, so no finished signal is missed.
        QSignalSpy finished{&engine, &TransportThread::finished};
        explicit SendRig(const QStringList &files)
        {
            const QStringList fields = SplitPortSetting(portSetting(QStringLiteral("fake"), QStringLiteral("None")));
            TransferPlace place = TransferPlace::fromFields(fields);
            // Overrides the setting's name so each record's machine() reads "Mill 2".
            place.portSetting = QStringLiteral("Mill 2");
            engine.setRecordPlace(place);
            engine.setLink(&link);
            engine.setFlow(0);
            engine.setFileList(files);
            link.setSource(&engine);
            QString error;
            // A failed open is only logged, so the slot goes on and fails on its own checks.
            if (!link.open(std::make_unique<FakeSerialDevice>(line), *ParametersFromPortSetting(fields), &error))
                qWarning() << error;
        }
        // Stops the engine before closing the link it writes through.
        ~SendRig()
        {
            engine.requestStop();
            link.close();
        }
    };

private Q_SLOTS:
    // Each file sent is one record, complete, with the SHA-256 of the bytes
    // that went (the program up to its second "%"), start before end.
    void sendEngineRecordsEachFile()
    {
        CollectingRecorder recorder;
        // Text follows the second "%": the record counts only up to and including it. Here
        // indexOf("%\n(") is 17, so bytes is 18, and the "\n" after that "%" is not sent.
        const QByteArray one("%\nO1(A)\nG0X1\nM30\n%\n(after the end)\n");
        // No line end after the last "%", so the whole file is what goes and its hash is the
        // file's.
        const QByteArray two("%\nO2\nM30\n%");
        const QString first = file(QStringLiteral("O1.nc"), one), second = file(QStringLiteral("O2.nc"), two);
        // Taken before the rig exists, so every startMs must be at or after it.
        const qint64 before = TransferRecorder::nowMs();
        SendRig rig({first, second});
        // The test never writes to the fake line, so the send must go on without a handshake from
        // the machine.
        rig.engine.setContinueWithoutHandshake(true);
        rig.engine.press();
        // One finished for the whole list of two files.
        QTRY_COMPARE(rig.finished.count(), 1);
        QCOMPARE(recorder.records().size(), 2);
        const QList<TransferRecord> r = recorder.records();
        QCOMPARE(r.at(0).path, first);
        QCOMPARE(r.at(0).result, TransferResult::Complete);
        QCOMPARE(r.at(0).direction, TransferDirection::Send);
        QCOMPARE(r.at(0).bytes, qint64(one.indexOf("%\n(") + 1));
        QCOMPARE(r.at(0).sha256, sha256Hex(one.left(one.indexOf("%\n(") + 1)));
        QString programSha;
        // The hash the sender recorded must equal the program hash ProgramSha256 gives for the
        // same file.
        QVERIFY(ProgramSha256(first, &programSha, nullptr));
        QCOMPARE(r.at(0).sha256, programSha);
        QCOMPARE(r.at(0).machine(), QStringLiteral("Mill 2"));
        QVERIFY(r.at(0).startMs >= before && r.at(0).endMs >= r.at(0).startMs);
        QVERIFY(!r.at(0).id.isEmpty() && !r.at(0).workstation.isEmpty());
        QCOMPARE(r.at(1).path, second);
        QCOMPARE(r.at(1).sha256, sha256Hex(two));
        QVERIFY(r.at(1).id != r.at(0).id);
    }

    // The operator stops a send halfway: "cancelled", with the bytes that
    // went and their hash; a file that cannot be read: "failed" with why.
    void stoppedAndFailedSends()
    {
        CollectingRecorder recorder;
        const QByteArray program = sampleProgram(200);
        const QString path = file(QStringLiteral("long.nc"), program);
        {
            SendRig rig({path});
            // A slow wire, so the send is still running when the stop comes after about 40 bytes
            // of the sample program.
            rig.line->setWireRate(400);
            rig.engine.press();
            QTRY_VERIFY(rig.line->written().size() > 40);
            // Stop and close before reading what was written, so no byte goes after went is taken.
            rig.engine.requestStop();
            rig.link.close();
            const QByteArray went = rig.line->written().mid(1); // after the DC2
            QTRY_COMPARE(recorder.records().size(), 1);
            const TransferRecord r = recorder.records().first();
            QCOMPARE(r.result, TransferResult::Cancelled);
            // The record counts program bytes only: 41 bytes written give went of 40, so bytes is
            // 40 and the hash is of program.left(40).
            QCOMPARE(r.bytes, qint64(went.size()));
            QCOMPARE(r.sha256, sha256Hex(program.left(went.size())));
            // The reason must name the same byte count.
            QVERIFY2(r.reason.contains(QString::number(went.size())), qPrintable(r.reason));
        }
        {
            // A path in Dir with no file behind it.
            SendRig rig({Dir.filePath(QStringLiteral("missing.nc"))});
            rig.engine.press();
            // Two, since the same recorder still holds the cancelled record of the first block.
            QTRY_COMPARE(recorder.records().size(), 2);
            const TransferRecord r = recorder.records().last();
            QCOMPARE(r.result, TransferResult::Failed);
            QCOMPARE(r.bytes, qint64(0));
            QVERIFY(!r.reason.isEmpty());
        }
    }

    // The receive window's programs: one saved at its DC4 is "complete" with
    // the SHA-256 of the file as stored; one the line left unfinished is kept
    // and recorded "partial" with the hash of what was kept.
    void receivedProgramsAreRecorded()
    {
        CollectingRecorder recorder;
        const QString target = Dir.filePath(QStringLiteral("R1.nc"));
        {
            ReceivedPrograms programs;
            TransferPlace place;
            place.portSetting = QStringLiteral("Lathe");
            programs.setRecordPlace(place);
            FileProblem problem;
            QVERIFY(programs.start(target, &problem));
            // 0x12 opens and 0x14 closes the program, so this one feed is a whole program and its
            // record comes without more input.
            programs.feed(QByteArray("\x12%\n:10(SHAFT)\nG0 X1.\nM30\n%\n\x14"));
            QTRY_COMPARE(recorder.records().size(), 1);
            const TransferRecord r = recorder.records().first();
            QCOMPARE(r.direction, TransferDirection::Receive);
            QCOMPARE(r.result, TransferResult::Complete);
            QCOMPARE(r.path, target);
            QCOMPARE(r.sha256, fileSha256(target));
            QCOMPARE(r.bytes, QFileInfo(target).size());
            QCOMPARE(r.machine(), QStringLiteral("Lathe"));
        }
        {
            // No place is set here, so machine() is not checked.
            ReceivedPrograms programs;
            FileProblem problem;
            QVERIFY(programs.start(Dir.filePath(QStringLiteral("R2.nc")), &problem));
            // No 0x14 and a block cut mid-word: the program stays open until keepUnfinished.
            programs.feed(QByteArray("\x12%\n:20\nG0 X1.\nG1 Z"));
            const ReceivedPrograms::Unfinished u = programs.keepUnfinished();
            QVERIFY(u.kept);
            // Checked without waiting: the partial record is there by the time keepUnfinished
            // returns.
            QCOMPARE(recorder.records().size(), 2);
            const TransferRecord r = recorder.records().last();
            QCOMPARE(r.result, TransferResult::Partial);
            QCOMPARE(r.path, *u.kept);
            QCOMPARE(r.sha256, fileSha256(*u.kept));
            QCOMPARE(r.bytes, QFileInfo(*u.kept).size());
        }
    }

    // corvel-cli send and receive against cnc-sim: both recorded in the
    // notes database of the data folder; corvel-cli history shows them.
    void cliSendAndReceiveAreRecorded()
    {
        // Fails unless the cnc-sim binary is found at binPath.
        QVERIFY(QFileInfo::exists(binPath(QStringLiteral("cnc-sim"))));
        // A data folder of its own, so its access.mdb holds just the two records this test makes.
        QTemporaryDir data;
        const QByteArray program("%\nO42(BRACKET)\nG0 X0 Y0\nM30\n%\n");
        const QString path = file(QStringLiteral("O42.nc"), program);
        {
            QTemporaryDir pty;
            // A pseudo-terminal pair whose machine() end goes to cnc-sim and pc() end to
            // corvel-cli.
            PtyPair pair(pty.path());
            QVERIFY(pair.ready());
            QProcess sim;
            sim.start(binPath(QStringLiteral("cnc-sim")),
                      QStringList{QStringLiteral("--port"), pair.machine(), QStringLiteral("--output"),
                                  Dir.filePath(QStringLiteral("sim.bin"))} +
                          words("--baud 38400 --programs 1 --timeout 20"));
            QVERIFY(sim.waitForStarted());
            QTest::qWait(300); // cnc-sim has its port open
            const ProgramRun cli =
                runProgram(QStringLiteral("corvel-cli"),
                           QStringList{QStringLiteral("--data-dir"), data.path(), QStringLiteral("send"),
                                       QStringLiteral("--port"), pair.pc()} +
                               words("--baud 38400 --timeout 20") + QStringList{path});
            // Allows 25 s, above the 20 s timeouts both programs are given.
            QVERIFY(sim.waitForFinished(25000));
            QVERIFY2(cli.exitCode == 0, cli.err.constData());
        }
        const QString out = Dir.filePath(QStringLiteral("punched.nc"));
        {
            QTemporaryDir pty;
            PtyPair pair(pty.path());
            QVERIFY(pair.ready());
            QProcess sim;
            sim.start(binPath(QStringLiteral("cnc-sim")),
                      QStringList{QStringLiteral("--port"), pair.machine(), QStringLiteral("--punch"), path} +
                          words("--baud 38400 --punch-every 1000 --timeout 20"));
            const ProgramRun cli = runProgram(
                QStringLiteral("corvel-cli"),
                QStringList{QStringLiteral("--data-dir"), data.path(), QStringLiteral("receive"),
                            QStringLiteral("--port"), pair.pc(), QStringLiteral("--output"), out} +
                    words("--baud 38400 --timeout 15"));
            // cnc-sim is killed once corvel-cli has returned, rather than waited on.
            sim.kill();
            sim.waitForFinished();
            QVERIFY2(cli.exitCode == 0, cli.err.constData());
        }
        const QList<TransferRecord> stored =
            storedRecords(QDir(data.path()).filePath(QStringLiteral("access.mdb")));
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.at(0).direction, TransferDirection::Send);
        QCOMPARE(stored.at(0).result, TransferResult::Complete);
        // The sender stops at the second "%", so the hash is of the program without its last "\n".
        QCOMPARE(stored.at(0).sha256, sha256Hex(program.chopped(1)));
        // The port recorded is the pc end of the pair: it is checked as its own folder plus "/pc",
        // so the temporary path need not be known.
        QCOMPARE(stored.at(0).place.port, QStringLiteral("%1/pc").arg(QFileInfo(stored.at(0).place.port).path()));
        QCOMPARE(stored.at(1).direction, TransferDirection::Receive);
        QCOMPARE(stored.at(1).result, TransferResult::Complete);
        QCOMPARE(stored.at(1).path, out);
        QCOMPARE(stored.at(1).sha256, fileSha256(out));

        const QStringList history{QStringLiteral("--data-dir"), data.path(), QStringLiteral("history")};
        ProgramRun table = runProgram(QStringLiteral("corvel-cli"), history);
        QVERIFY2(table.exitCode == 0, table.err.constData());
        // Trimmed and split: a header and two rows, newest first, so the receive row comes before
        // the send.
        const QList<QByteArray> lines = table.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines.at(0).startsWith("Start") && lines.at(0).contains("Machine") && lines.at(0).contains("Result"),
                 lines.at(0).constData());
        QVERIFY2(lines.at(1).contains("receive") && lines.at(1).contains("punched.nc"), lines.at(1).constData());
        QVERIFY2(lines.at(2).contains("send") && lines.at(2).contains("O42.nc") && lines.at(2).contains("complete"),
                 lines.at(2).constData());

        ProgramRun csv = runProgram(QStringLiteral("corvel-cli"),
                                    history + QStringList{QStringLiteral("--program"), QStringLiteral("O42.nc"),
                                                          QStringLiteral("--csv")});
        QVERIFY2(csv.exitCode == 0, csv.err.constData());
        const QList<QByteArray> rows = csv.out.split('\n');
        // Rows end in "\r\n", so splitting on "\n" leaves "\r" at each row's end and an empty last
        // piece.
        QCOMPARE(rows.size(), 3); // header, one record, the last line end
        QVERIFY(rows.at(1).contains(sha256Hex(program.chopped(1)).toLatin1()));
        // The row ends with the result, an empty reason and an empty last column.
        QVERIFY(rows.at(1).endsWith(",complete,,\r"));

        ProgramRun none = runProgram(QStringLiteral("corvel-cli"),
                                     history + QStringList{QStringLiteral("--result"), QStringLiteral("failed")});
        // A filter that matches nothing still exits 0, with its own message.
        QCOMPARE(none.exitCode, 0);
        QCOMPARE(none.out, QByteArray("no transfers recorded that match\n"));
        ProgramRun wrong = runProgram(QStringLiteral("corvel-cli"),
                                      history + QStringList{QStringLiteral("--since"), QStringLiteral("yesterday")});
        // A date it cannot read exits with 2 and says so on stderr.
        QCOMPARE(wrong.exitCode, 2);
        QVERIFY(wrong.err.contains("is not a date"));
    }

    // corvel-cli history on a notes file of an older version: nothing shown,
    // and the file is not changed by reading it.
    void cliHistoryLeavesAnOlderFileAlone()
    {
        QTemporaryDir data;
        const QString path = QDir(data.path()).filePath(QStringLiteral("access.mdb"));
        {
            // Makes a notes file as an older version has it: FileNote alone, no TransferHistory
            // table.
            QSqlDatabase db = TransferHistory::sqlite(path)(QStringLiteral("older"));
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE FileNote (FilePath TEXT PRIMARY KEY, Mark TEXT)")));
            db.close();
        }
        TransferHistory::dropConnection(QStringLiteral("older"));
        // Bytes taken before the run; the same bytes after it show the read added no table and
        // wrote nothing.
        const QByteArray before = readFile(path);
        const ProgramRun run = runProgram(QStringLiteral("corvel-cli"),
                                          {QStringLiteral("--data-dir"), data.path(), QStringLiteral("history")});
        QCOMPARE(run.exitCode, 0);
        // Without a filter the message has no "that match".
        QCOMPARE(run.out, QByteArray("no transfers recorded\n"));
        QCOMPARE(readFile(path), before);
    }

    // Auto mode on a direct line: a machine's read request is answered and
    // recorded as a send of the whole file; its save as a receive of the
    // file stored. Both carry the port setting as the machine.
    void autoModeReadAndSave()
    {
        CollectingRecorder recorder;
        QTemporaryDir folder;
        const QByteArray program("%\nO1234(PLATE)\nG0 X0\nM30\n%\n");
        writeFile(QDir(folder.path()).filePath(QStringLiteral("O1234.nc")), program);
        // Here the pair lives in Dir; the machine side and the session each open one end.
        PtyPair pair(Dir.path());
        QVERIFY(pair.ready());
        // machine and far play the CNC: a SerialWriter writing through a SerialLink on the pair's
        // machine end.
        SerialWriter machine;
        SerialLink far;
        machine.setLink(&far);
        far.setSource(&machine);
        QByteArray got;
        QObject::connect(&far, &SerialLink::received, [&](const QByteArray &b) { got += b; });
        QVERIFY(far.open(*ParametersFromPortSetting(autoModeSetting(
            QStringLiteral("Mill1"), pair.machine(), QStringLiteral("Xon/Xoff"), QString(), QStringLiteral("None")))));
        AutoModeSession session;
        // The session on the pc end serves folder, under the setting name "Mill1".
        QVERIFY(session.start(autoModeSetting(QStringLiteral("Mill1"), pair.pc(), QStringLiteral("Xon/Xoff"),
                                              folder.path(), QStringLiteral("None"))));
        // A read request whose N word is 1234; the record below shows O1234.nc from folder was
        // sent.
        QVERIFY(machine.write("\x12%\n:9999\nN1234\n%\x14"));
        // Only once the runner is busy does the machine send DC1, the Xon that lets the send flow
        // under Xon/Xoff.
        QTRY_VERIFY(session.runner().busy());
        QVERIFY(machine.write(QByteArray(1, Nc::DC1)));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.records().size(), 1, 20000);
        const TransferRecord read = recorder.records().first();
        QCOMPARE(read.direction, TransferDirection::Send);
        QCOMPARE(read.result, TransferResult::Complete);
        QCOMPARE(read.path, QDir(folder.path()).filePath(QStringLiteral("O1234.nc")));
        // Auto mode sends the whole file, so bytes and hash cover the trailing "\n" too, unlike
        // the send engine.
        QCOMPARE(read.bytes, qint64(program.size()));
        QCOMPARE(read.sha256, sha256Hex(program));
        QCOMPARE(read.machine(), QStringLiteral("Mill1"));

        // A save: a program whose title (FLANGE) names the file stored, FLANGE.nc in folder.
        QVERIFY(machine.write("\x12%\n:1000(FLANGE)\nG0 X0\nM30\n%\x14"));
        const QString saved = QDir(folder.path()).filePath(QStringLiteral("FLANGE.nc"));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.records().size(), 2, 20000);
        const TransferRecord save = recorder.records().last();
        QCOMPARE(save.direction, TransferDirection::Receive);
        QCOMPARE(save.result, TransferResult::Complete);
        QCOMPARE(save.path, saved);
        QCOMPARE(save.sha256, fileSha256(saved));
        QCOMPARE(save.bytes, QFileInfo(saved).size());

        // A save outside the served folders is refused, and recorded so.
        QVERIFY(machine.write("\x12%\n:1001(../OUT)\nM30\n%\x14"));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.records().size(), 3, 20000);
        QCOMPARE(recorder.records().last().result, TransferResult::Refused);
        QVERIFY(!recorder.records().last().reason.isEmpty());
        session.stop();
        far.close();
    }

    // On a Wireless line the record names the machine's peer and its
    // address; on a direct line none.
    void autoModePlace_data()
    {
        // Rows pair a line type and device code with the peer and address the record should carry;
        // in these rows 0x01 gives peer 0, 0x80 (bit 7) peer 7, and 0xFF, more than one bit, no
        // peer (-1).
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("deviceCode");
        QTest::addColumn<int>("peer");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("machine");
        QTest::newRow("direct line") << "None" << 0 << -1 << "" << "Cell";
        QTest::newRow("Device[0]") << "Wireless" << 0x01 << 0 << "10.0.0.2" << "Cell Device[0]";
        QTest::newRow("Device[7]") << "Wireless" << 0x80 << 7 << "10.0.0.9" << "Cell Device[7]";
        QTest::newRow("no single device") << "Wireless" << 0xFF << -1 << "" << "Cell";
    }
    void autoModePlace()
    {
        QFETCH(QString, type);
        QFETCH(int, deviceCode);
        QFETCH(int, peer);
        QFETCH(QString, address);
        QFETCH(QString, machine);
        const QStringList fields =
            autoModeSetting(QStringLiteral("Cell"), QStringLiteral("/dev/ttyS3"), QStringLiteral("None"), QString(), type);
        TransferRecord r;
        r.place = AutoModePlace(fields, type == QLatin1String("Wireless"), deviceCode,
                                peer >= 0 ? address : QStringLiteral("0.0.0.0"));
        QCOMPARE(r.place.portSetting, QStringLiteral("Cell"));
        QCOMPARE(r.place.port, QStringLiteral("/dev/ttyS3"));
        QCOMPARE(r.place.peer, peer);
        QCOMPARE(r.place.peerAddress, address);
        // machine() adds " Device[n]" only when there is a peer: "Cell Device[7]" against plain
        // "Cell".
        QCOMPARE(r.machine(), machine);
    }
};

// Runs the slots without a GUI application.
QTEST_GUILESS_MAIN(HistoryPathsTest)
#include "tst_history_paths.moc"
