// End to end over a socat pseudo-terminal pair with cnc-sim: corvel-cli sends
// and receives, the receive window saves programs punched in ISO and EIA.

#include "FolderListing.h"
#include "NcFraming.h"
#include "SmallDisk.h"
#include "TransferTestSupport.h"
#include "UnitReceiveTransport.h"

#include <QPointer>
#include <QRegularExpression>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

// Drives the built cnc-sim and corvel-cli programs as separate processes over pseudo-terminal
// pairs, and in one test the receive window, then checks the bytes that arrive, cnc-sim's report,
// the error texts and the exit codes. Most tests make their own PtyPair in a fresh temporary
// folder: the machine end goes to cnc-sim or is written by the test itself, and the pc end goes to
// corvel-cli or the window. Input files are written into the shared Dir, which lives as long as
// the test object, so each test and data row uses its own file names. Expected sends are built
// with FrameProgram, and the test waits are set above the tools' own --timeout values so that the
// tool gives up first.
class TransferEndToEndTest : public QObject
{
    Q_OBJECT

    QTemporaryDir Dir;

    using Run = ProgramRun;
    // Wraps runProgram with a 60 s default limit; the result's exitCode and err are read right
    // after the call, while any cnc-sim started earlier keeps running beside it.
    static Run run(const QString &program, const QStringList &args, int ms = 60000)
    {
        return runProgram(program, args, ms);
    }
    // Puts content into Dir under name and returns the full path for use as a command-line
    // argument; the result of writeFile is not checked here, so a failed write only shows later as
    // a tool error.
    QString file(const QString &name, const QByteArray &content)
    {
        const QString path = Dir.filePath(name);
        writeFile(path, content);
        return path;
    }

private Q_SLOTS:
    // Both programs must have been built next to the tests; otherwise every later test would fail
    // with a process error that hides the real cause.
    void initTestCase()
    {
        QVERIFY(QFileInfo::exists(binPath(QStringLiteral("cnc-sim"))));
        QVERIFY(QFileInfo::exists(binPath(QStringLiteral("corvel-cli"))));
    }

    // Two programs with XON/XOFF into a small controller buffer: both arrive
    // byte for byte, framed, "O" as ":", the second only after the machine
    // asked again; no overflow, at most two characters after each DC3. (At
    // 1200 baud a character lasts 8 ms, more than the pseudo-terminal relay
    // adds on a busy machine; the bound at 115200 baud is checked over the
    // fake port, where the moment the DC3 arrives is exact.)
    void sendWithXonXoff()
    {
        // The pair lives in its own temporary folder, so the port names differ from those of any
        // other test.
        QTemporaryDir pty;
        PtyPair pair(pty.path());
        QVERIFY(pair.ready());
        const QByteArray first = sampleProgram(12);
        // A second, short program with a distinct number, so the comparison at the end shows the
        // order in which the programs went out.
        const QByteArray second("%\nO2(SECOND)\nG00 X0\nM30\n%\n");
        const QString received = Dir.filePath(QStringLiteral("sim-received.bin"));
        const QString report = Dir.filePath(QStringLiteral("sim-report.txt"));
        QProcess sim;
        // --request and --programs 2 make the simulator ask for each program, and the small
        // --buffer with its --xoff/--xon marks forces holds. --rate slows its reading, and its
        // --timeout matches corvel-cli's.
        sim.start(binPath(QStringLiteral("cnc-sim")),
                  QStringList{QStringLiteral("--port"), pair.machine(), QStringLiteral("--output"), received,
                              QStringLiteral("--report"), report} +
                      words("--baud 1200 --request --programs 2 --buffer 48 --xoff 36 --xon 12 --rate 80 "
                            "--timeout 40"));
        QVERIFY(sim.waitForStarted());
        // --wait makes corvel-cli wait for the machine to ask before each file; the two files are
        // sent in the order given.
        const Run cli = run(QStringLiteral("corvel-cli"),
                            QStringList{QStringLiteral("send"), QStringLiteral("--port"), pair.pc()} +
                                words("--baud 1200 --flow Xon/Xoff --wait --timeout 40") +
                                QStringList{file(QStringLiteral("first.nc"), first),
                                            file(QStringLiteral("second.nc"), second)});
        // 45 s is above the 40 s time-out both tools were given, so a hang shows as a tool failure
        // rather than a test time-out.
        QVERIFY(sim.waitForFinished(45000));
        QVERIFY2(cli.exitCode == 0, cli.err.constData());
        QCOMPARE(sim.exitCode(), 0);

        QByteArray got = readFile(received);
        // Before each program only the LF that follows the machine's DC1.
        QCOMPARE(got, "\n" + FrameProgram(first) + "\n" + FrameProgram(second));
        QVERIFY(got.contains("(T::L 1 SHAFT)"));
        const auto r = parseReport(readFile(report));
        QCOMPARE(r.value(QStringLiteral("framing")), QStringLiteral("ok"));
        QCOMPARE(r.value(QStringLiteral("programs")), QStringLiteral("2"));
        QCOMPARE(r.value(QStringLiteral("overflow")), QStringLiteral("0"));
        // At least two holds prove that Xon/Xoff was actually exercised rather than the buffer
        // never filling.
        QVERIFY2(r.value(QStringLiteral("xoff_count")).toInt() >= 2,
                 qPrintable(r.value(QStringLiteral("xoff_count"))));
        QVERIFY2(r.value(QStringLiteral("max_after_xoff")).toInt() <= 2,
                 qPrintable(r.value(QStringLiteral("max_after_xoff"))));
    }

    // A machine that stops reading (nothing reads the far end of a
    // pseudo-terminal until its buffers are full): corvel-cli says that the
    // line takes nothing, then that it takes data again once the far end
    // reads; the program arrives whole.
    void cliReportsAStalledLine()
    {
        // A bare master with nothing attached: no process reads it until the test does, so the
        // slave's buffers fill and corvel-cli's writes stop.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0);
        QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
        // The slave's device name is what corvel-cli opens as its port. The master is then made
        // non-blocking, so the read loops below end when no data is waiting instead of blocking.
        const QString slave = QString::fromLocal8Bit(::ptsname(master));
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        // 3000 lines is far more than the kernel buffers of a pseudo-terminal hold, so the send
        // has to stall.
        const QByteArray program = sampleProgram(3000); // more than the pseudo-terminal buffers
        QProcess cli;
        cli.start(binPath(QStringLiteral("corvel-cli")),
                  {QStringLiteral("send"), QStringLiteral("--port"), slave, QStringLiteral("--baud"),
                   QStringLiteral("115200"), QStringLiteral("--timeout"), QStringLiteral("120"),
                   file(QStringLiteral("stall.nc"), program)});
        QVERIFY(cli.waitForStarted());
        QByteArray err;
        // QTRY re-evaluates the whole expression on each pass, so stderr is gathered a piece at a
        // time into err until the stall message appears.
        QTRY_VERIFY_WITH_TIMEOUT((err += cli.readAllStandardError()).contains("has taken nothing"), 60000);
        // The recovery message must not come before the test has read anything from the master.
        QVERIFY(!err.contains("takes data again"));
        QByteArray got;
        char buf[4096];
        // Each pass drains whatever the master holds, which lets corvel-cli go on writing; the
        // wait ends once the process has exited.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
                    got.append(buf, n);
                return cli.state() == QProcess::NotRunning;
            }(),
            60000);
        // A last drain after the exit picks up bytes that were written between the final pass and
        // the exit.
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
            got.append(buf, n);
        err += cli.readAllStandardError();
        QVERIFY2(cli.exitCode() == 0, err.constData());
        QVERIFY2(err.contains("takes data again"), err.constData());
        // Every byte of the framed program must arrive, with no loss across the stall.
        QCOMPARE(got, FrameProgram(program));
        ::close(master);
    }

    // The receive window over a real port: a program punched in ISO or EIA is
    // saved as the same text.
    void receiveWindowIsoAndEia_data()
    {
        QTest::addColumn<QString>("code");
        // The row's name selects the code cnc-sim punches with and also the target file's name.
        QTest::newRow("ISO") << "iso";
        QTest::newRow("EIA") << "eia";
    }
    void receiveWindowIsoAndEia()
    {
        QFETCH(QString, code);
        QTemporaryDir pty;
        PtyPair pair(pty.path());
        QVERIFY(pair.ready());
        // The punched text has spaces, including one inside the parentheses, and an empty line;
        // the expected saved text below shows both removed and CR LF line ends.
        const QString punch =
            file(QStringLiteral("punch.nc"), "%\nO1234(SHAFT A)\nN10 G01 X-10.5 Y2.25 F200\n\nN20 M30\n%\n");
        const QString target = Dir.filePath(QStringLiteral("received-") + code + QStringLiteral(".nc"));
        // Created without a parent; the window deletes itself after saving, which turns guard null
        // and ends the wait at the end of the test.
        auto *w = new TReceiveTransport;
        QPointer<TReceiveTransport> guard(w);
        // Parity None at 38400 baud, the same speed cnc-sim is given below.
        w->setPortSetting(portSetting(pair.pc(), QStringLiteral("None"), QStringLiteral("38400")));
        w->setFileName(target);
        QStringList rows;
        // The sink turns every saved path into a folder-listing row; rows is checked for exactly
        // one entry, so a double save or a path that does not match *.nc would fail.
        w->setSavedSink([&rows, this](const QString &path) {
            if (const std::optional<QString> row =
                    SavedFileRow(path, Dir.path(), QStringLiteral("*.nc"), QStringLiteral("*.nc"), {}))
                rows << *row;
        });
        w->show();
        // The port must be open before cnc-sim starts, so that nothing it punches is lost.
        QTRY_VERIFY(w->isPortOpen());
        QProcess sim;
        sim.start(binPath(QStringLiteral("cnc-sim")),
                  {QStringLiteral("--port"), pair.machine(), QStringLiteral("--baud"),
                   QStringLiteral("38400"), QStringLiteral("--punch"), punch, QStringLiteral("--code"), code,
                   QStringLiteral("--punch-delay"), QStringLiteral("200"), QStringLiteral("--punch-every"),
                   QStringLiteral("1000"), QStringLiteral("--timeout"), QStringLiteral("20")});
        // A null guard means the window has saved the program and closed.
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 15000);
        // The simulator is stopped by the test rather than left to run until its own 20 s
        // time-out.
        sim.kill();
        sim.waitForFinished();
        // Example: "N10 G01 X-10.5 Y2.25 F200" is saved as "N10G01X-10.5Y2.25F200", "(SHAFT A)"
        // becomes "(SHAFTA)", and the empty line is dropped, whatever the punch code.
        QCOMPARE(readFile(target),
                 QByteArray("%\r\nO1234(SHAFTA)\r\nN10G01X-10.5Y2.25F200\r\nN20M30\r\n%\r\n"));
        QCOMPARE(rows.size(), 1);
    }

    void cliReceivesEia()
    {
        QTemporaryDir pty;
        PtyPair pair(pty.path());
        QVERIFY(pair.ready());
        const QString punch = file(QStringLiteral("eia.nc"), "%\nO77(TURN)\nG00 X1. Z2.\nM30\n%\n");
        QProcess sim;
        sim.start(binPath(QStringLiteral("cnc-sim")),
                  {QStringLiteral("--port"), pair.machine(), QStringLiteral("--baud"),
                   QStringLiteral("38400"), QStringLiteral("--punch"), punch, QStringLiteral("--code"),
                   QStringLiteral("eia"), QStringLiteral("--punch-every"), QStringLiteral("1000"),
                   QStringLiteral("--timeout"), QStringLiteral("20")});
        const QString out = Dir.filePath(QStringLiteral("cli-eia.nc"));
        // Receive time-out 15 s, below the simulator's 20 s, so corvel-cli finishes first and its
        // exit code is checked.
        const Run cli = run(QStringLiteral("corvel-cli"),
                            {QStringLiteral("receive"), QStringLiteral("--port"), pair.pc(),
                             QStringLiteral("--baud"), QStringLiteral("38400"), QStringLiteral("--output"),
                             out, QStringLiteral("--timeout"), QStringLiteral("15")});
        sim.kill();
        sim.waitForFinished();
        QVERIFY2(cli.exitCode == 0, cli.err.constData());
        // The same normalisation as in the window: "G00 X1. Z2." is saved as "G00X1.Z2." with CR
        // LF line ends.
        QCOMPARE(readFile(out), QByteArray("%\r\nO77(TURN)\r\nG00X1.Z2.\r\nM30\r\n%\r\n"));
    }

    // A program that does not end: the line dies, Ctrl-C, the time-out. What
    // arrived is kept beside the output with its count told; an output file
    // that was there stays as it was.
    void cliKeepsAProgramThatDoesNotEnd_data()
    {
        // Columns: how the unended receive is brought to an end, and the exit code corvel-cli must
        // give for it (1, 130 and 3).
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("the line dies") << "hang-up" << 1;
        QTest::newRow("Ctrl-C") << "interrupt" << 130;
        QTest::newRow("time-out") << "time-out" << 3;
    }
    void cliKeepsAProgramThatDoesNotEnd()
    {
        QFETCH(QString, end);
        QFETCH(int, exitCode);
        QTemporaryDir pty;
        PtyPair pair(pty.path());
        QVERIFY(pair.ready());
        const QString out = Dir.filePath(QStringLiteral("unended-") + end + QStringLiteral(".nc"));
        // An existing output file; the test checks at the end that an unfinished receive leaves it
        // as it was.
        QVERIFY(writeFile(out, "OLD\r\n"));
        QProcess cli;
        cli.start(binPath(QStringLiteral("corvel-cli")),
                  {QStringLiteral("receive"), QStringLiteral("--port"), pair.pc(), QStringLiteral("--output"),
                   out, QStringLiteral("--timeout"),
                   end == QLatin1String("time-out") ? QStringLiteral("4") : QStringLiteral("60")});
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += cli.readAllStandardError()).contains("waiting for the machine"),
                                 20000);
        // The test writes the machine's side itself instead of using cnc-sim, so exactly these
        // bytes arrive.
        QFile machine(pair.machine());
        QVERIFY(machine.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        // 8 bytes: DC2, "%", LF, "G1", LF, "G2", which is a started program with no closing "%"
        // and no DC4.
        QVERIFY(machine.write("\x12%\nG1\nG2") == 8);
        // The program must be in progress before it is cut off; otherwise there would be nothing
        // to keep.
        QTRY_VERIFY_WITH_TIMEOUT((err += cli.readAllStandardError()).contains("receiving"), 20000);
        // The hang-up row closes the test's own handle on the machine end before the pair hangs
        // up. The interrupt row sends SIGINT as Ctrl-C would, and the expected 130 is 128 plus the
        // signal number 2.
        if (end == QLatin1String("hang-up")) {
            machine.close();
            pair.hangUp();
        } else if (end == QLatin1String("interrupt")) {
            ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
        }
        QVERIFY(cli.waitForFinished(30000));
        err += cli.readAllStandardError();
        QVERIFY2(cli.exitCode() == exitCode, err.constData());
        // What arrived goes to a file beside the output, named after it with ".partial" added.
        const QString kept = out + QStringLiteral(".partial");
        // 5 characters: "%", "G", "1", "G", "2". DC2 and the line ends are not counted.
        QVERIFY2(
            err.contains(QStringLiteral("5 characters that arrived are kept in %1").arg(kept).toLocal8Bit()),
            err.constData());
        // The unfinished last line "G2" still gets its CR LF when it is kept.
        QCOMPARE(readFile(kept), QByteArray("%\r\nG1\r\nG2\r\n"));
        QCOMPARE(readFile(out), QByteArray("OLD\r\n"));
    }

    // A disk that fills under corvel-cli receive: what it does not take waits
    // in memory, and the tool says how much the disk holds. Room made, the
    // program is saved whole (exit 0). A disk that stays full until the
    // time-out (with the data folder on it too: nowhere else to go) keeps
    // the part it holds as .partial, exactly the program's beginning, and
    // the tool names the characters lost (exit 3).
    void cliReceivesOntoAFullDisk_data()
    {
        // One row frees the disk while corvel-cli waits; the other leaves it full until the
        // time-out.
        QTest::addColumn<bool>("roomMade");
        QTest::newRow("room made") << true;
        QTest::newRow("the disk stays full") << false;
    }
    void cliReceivesOntoAFullDisk()
    {
        QFETCH(bool, roomMade);
        // A 512 KiB file system; where one cannot be mounted the row is skipped with the reason.
        SmallDisk disk(512 * 1024);
        if (!disk.mounted()) QSKIP(qPrintable(disk.why()));
        QTemporaryDir pty;
        PtyPair pair(pty.path());
        QVERIFY(pair.ready());
        // 384 KiB of filler leaves at most 128 KiB free, far less than the program needs.
        QVERIFY(writeFile(disk.filePath(QStringLiteral("filler")), QByteArray(384 * 1024, 'x')));
        QByteArray punched("\x12%\n"), stored("%\r\n");
        // Each stored line is 9 + 2d bytes for a d-digit number; for example, i = 12345 gives
        // "N12345G01X12345.5\r\n", 19 bytes, so the 25000 lines come to several hundred KB.
        for (int i = 0; i < 25000; ++i) {
            const QByteArray n = QByteArray::number(i);
            punched += "N" + n + " G01 X" + n + ".5\n";
            stored += "N" + n + "G01X" + n + ".5\r\n";
        }
        // The punched text opens with DC2 and closes with "%" then DC4, so it is a complete
        // program that only the disk can stop.
        punched += "%\n\x14";
        stored += "%\r\n";
        const QString out = disk.filePath(QStringLiteral("R300.nc"));
        QProcess cli;
        cli.start(binPath(QStringLiteral("corvel-cli")),
                  {QStringLiteral("receive"), QStringLiteral("--port"), pair.pc(), QStringLiteral("--output"),
                   out, QStringLiteral("--data-dir"), disk.path(), QStringLiteral("--timeout"),
                   roomMade ? QStringLiteral("120") : QStringLiteral("10")});
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += cli.readAllStandardError()).contains("waiting for the machine"),
                                 20000);
        QFile machine(pair.machine());
        QVERIFY(machine.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        // The whole program is written at once through an unbuffered handle, so it sits in the
        // line while the disk is full.
        QCOMPARE(machine.write(punched), punched.size());
        QTRY_VERIFY_WITH_TIMEOUT((err += cli.readAllStandardError()).contains("Waiting for the disk"), 30000);
        QVERIFY2(err.contains("characters are on the disk in"), err.constData());
        // Removing the filler is what makes room; without it the room-made row would also time
        // out.
        if (roomMade) QVERIFY(QFile::remove(disk.filePath(QStringLiteral("filler"))));
        QVERIFY(cli.waitForFinished(60000));
        err += cli.readAllStandardError();
        if (roomMade) {
            QVERIFY2(cli.exitCode() == 0, err.constData());
            QCOMPARE(readFile(out), stored);
            return;
        }
        QVERIFY2(cli.exitCode() == 3, err.constData());
        const QString partial = out + QStringLiteral(".partial");
        const QByteArray kept = readFile(partial);
        // What is kept must be a non-empty prefix of the expected saved text: nothing reordered,
        // nothing invented.
        QVERIFY(!kept.isEmpty() && stored.startsWith(kept));
        // Characters are counted without CR and LF, in the same way as the 5 characters of the
        // unended program above.
        const qint64 onDisk = kept.size() - kept.count('\r') - kept.count('\n');
        const qint64 all = stored.size() - stored.count('\r') - stored.count('\n');
        // The count of lost characters is the program's total minus what reached the disk.
        QVERIFY2(err.contains(
                     QStringLiteral("%1 characters could not be written").arg(all - onDisk).toLocal8Bit()),
                 err.constData());
        QVERIFY2(err.contains(QStringLiteral("the %1 characters on the disk are kept in %2")
                                  .arg(onDisk)
                                  .arg(partial)
                                  .toLocal8Bit()),
                 err.constData());
        // A receive that did not finish never creates the output file itself.
        QVERIFY(!QFileInfo::exists(out));
    }

    // Streams a crash left beside the output (100 of them once made every
    // receive fail with "File exists") are kept as partial programs and
    // named; the receive goes on.
    void cliKeepsLeftoverStreams()
    {
        QTemporaryDir pty;
        PtyPair pair(pty.path());
        QVERIFY(pair.ready());
        QTemporaryDir folder;
        const QString out = folder.filePath(QStringLiteral("L.nc"));
        // One leftover ".receiving" holding "G0" (2 characters) plus ".receiving-2" to
        // ".receiving-100", 100 leftovers in all beside the output.
        QVERIFY(writeFile(out + QStringLiteral(".receiving"), "G0\r\n"));
        for (int i = 2; i <= 100; ++i)
            QVERIFY(writeFile(out + QStringLiteral(".receiving-%1").arg(i), "G1\r\n"));
        QProcess cli;
        cli.start(binPath(QStringLiteral("corvel-cli")),
                  {QStringLiteral("receive"), QStringLiteral("--port"), pair.pc(), QStringLiteral("--output"),
                   out, QStringLiteral("--timeout"), QStringLiteral("30")});
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += cli.readAllStandardError()).contains("waiting for the machine"),
                                 20000);
        QFile machine(pair.machine());
        QVERIFY(machine.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        // 9 bytes: DC2, "%", LF, "G2", LF, "%", LF, DC4, which is one complete program.
        QVERIFY(machine.write("\x12%\nG2\n%\n\x14") == 9);
        QVERIFY(cli.waitForFinished(30000));
        err += cli.readAllStandardError();
        QVERIFY2(cli.exitCode() == 0, err.constData());
        // The new program is saved under the output name even though 100 leftovers were there.
        QCOMPARE(readFile(out), QByteArray("%\r\nG2\r\n%\r\n"));
        QVERIFY2(
            err.contains(QStringLiteral("left %1.receiving behind; it is kept as %1.partial (2 characters)")
                             .arg(out)
                             .toLocal8Bit()),
            err.constData());
        // Each of the 100 leftovers becomes its own partial file, and none of the ".receiving"
        // names remain.
        QCOMPARE(QDir(folder.path()).entryList({QStringLiteral("L.nc.partial*")}, QDir::Files).size(), 100);
        QCOMPARE(QDir(folder.path()).entryList({QStringLiteral("*.receiving*")}, QDir::Files), QStringList());
    }

    // One program per device, whatever name each gives it: the second open is
    // refused as a port in use, naming the process that has it.
    void samePortUnderTwoNames_data()
    {
        QTest::addColumn<bool>("sameName");
        QTest::newRow("the same name") << true;
        // The second row uses the device the pair's link points to, so the in-use check must see
        // through the different name.
        QTest::newRow("its pseudo-terminal's own name") << false;
    }
    void samePortUnderTwoNames()
    {
        QFETCH(bool, sameName);
        QTemporaryDir pty;
        PtyPair pair(pty.path());
        QVERIFY(pair.ready());
        QProcess first;
        first.start(binPath(QStringLiteral("corvel-cli")),
                    {QStringLiteral("receive"), QStringLiteral("--port"), pair.pc(),
                     QStringLiteral("--output"), Dir.filePath(QStringLiteral("first.nc")),
                     QStringLiteral("--timeout"), QStringLiteral("60")});
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += first.readAllStandardError()).contains("waiting for the machine"),
                                 20000);
        // pc() is a path in the pair's folder; its link target is the real device under /dev/.
        const QString other = sameName ? pair.pc() : QFileInfo(pair.pc()).symLinkTarget();
        QVERIFY(other.startsWith(sameName ? pty.path() : QStringLiteral("/dev/")));
        // The second corvel-cli runs while the first still holds the port and is waiting for the
        // machine.
        const Run second =
            run(QStringLiteral("corvel-cli"), {QStringLiteral("send"), QStringLiteral("--port"), other,
                                               file(QStringLiteral("second.nc"), "%\nG1\n%\n")});
        // The process id is read before the kill, because QProcess reports 0 once the process is
        // no longer running.
        const qint64 firstPid = first.processId();
        first.kill();
        first.waitForFinished();
        // Exit 1 with a message that names the holder's process id and program name.
        QCOMPARE(second.exitCode, 1);
        QVERIFY2(second.err.contains(QStringLiteral("is in use by another program (process %1 corvel-cli)")
                                         .arg(firstPid)
                                         .toLocal8Bit()),
                 second.err.constData());
    }

    // Ctrl-C during a send names the file and how many of its characters went out.
    void cliInterruptedSendTellsTheCount()
    {
        QTemporaryDir pty;
        PtyPair pair(pty.path());
        QVERIFY(pair.ready());
        QProcess sim;
        // No --request, so the simulator takes data at once; at 1200 baud a 200-line program takes
        // long enough to interrupt.
        sim.start(binPath(QStringLiteral("cnc-sim")),
                  {QStringLiteral("--port"), pair.machine(), QStringLiteral("--baud"), QStringLiteral("1200"),
                   QStringLiteral("--output"), Dir.filePath(QStringLiteral("int-received.bin")),
                   QStringLiteral("--timeout"), QStringLiteral("60")});
        QVERIFY(sim.waitForStarted());
        const QString program = file(QStringLiteral("interrupted.nc"), sampleProgram(200));
        QProcess cli;
        cli.start(binPath(QStringLiteral("corvel-cli")),
                  {QStringLiteral("send"), QStringLiteral("--port"), pair.pc(), QStringLiteral("--baud"),
                   QStringLiteral("1200"), program});
        QByteArray err;
        // Wait for a progress line with a percentage, so the send is under way. Then send SIGINT,
        // as Ctrl-C does.
        QTRY_VERIFY_WITH_TIMEOUT((err += cli.readAllStandardError()).contains(" %)"), 30000);
        ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
        QVERIFY(cli.waitForFinished(30000));
        err += cli.readAllStandardError();
        sim.kill();
        sim.waitForFinished();
        QVERIFY2(cli.exitCode() == 130, err.constData());
        // The path is escaped because it may contain characters that a regular expression would
        // treat as special.
        const QRegularExpression told(
            QStringLiteral("interrupted; the transfer was stopped: %1: (\\d+) of its "
                           "characters were sent")
                .arg(QRegularExpression::escape(program)));
        const QRegularExpressionMatch m = told.match(QString::fromLocal8Bit(err));
        QVERIFY2(m.hasMatch(), err.constData());
        // At least one character must have gone out before the interrupt.
        QVERIFY(m.captured(1).toInt() > 0);
    }

    // A port setting from Option.ini (--data-dir), and the exit codes.
    void cliSettingsAndExitCodes()
    {
        QTemporaryDir pty;
        PtyPair pair(pty.path());
        QVERIFY(pair.ready());
        QTemporaryDir data;
        // A "[Transfer]" line whose quoted name "Lathe 2" contains a space, then the pair's pc
        // port and 19200 baud, the speed the simulator is given.
        QVERIFY(
            writeFile(data.filePath(QStringLiteral("Option.ini")),
                      "[Main]\r\n[General]\r\n[Transfer]\r\n\"Lathe 2\"," + pair.pc().toUtf8() +
                          ",19200,None,8,1,None,/tmp,*.nc,None\r\n[Editor]\r\n[WindowsSize]\r\n[End]\r\n"));
        const QString program = file(QStringLiteral("small.nc"), "%\nO5\nG1\n%\n");
        QProcess sim;
        const QString received = Dir.filePath(QStringLiteral("setting-received.bin"));
        sim.start(binPath(QStringLiteral("cnc-sim")),
                  {QStringLiteral("--port"), pair.machine(), QStringLiteral("--baud"),
                   QStringLiteral("19200"), QStringLiteral("--output"), received, QStringLiteral("--timeout"),
                   QStringLiteral("20")});
        QVERIFY(sim.waitForStarted());
        // The simulator drops what came before its port was open.
        QByteArray simSays;
        QTRY_VERIFY_WITH_TIMEOUT((simSays += sim.readAllStandardError()).contains("cnc-sim: on"), 20000);
        // The port and speed come only from the named setting in Option.ini; no --port or --baud
        // is passed.
        Run r = run(QStringLiteral("corvel-cli"),
                    {QStringLiteral("send"), QStringLiteral("--data-dir"), data.path(),
                     QStringLiteral("--setting"), QStringLiteral("Lathe 2"), program});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY(sim.waitForFinished(10000));
        // The simulator received the framed program, which shows that the setting's port and speed
        // were used.
        QCOMPARE(readFile(received), FrameProgram("%\nO5\nG1\n%\n"));

        QTemporaryDir empty;
        // One row per bad command line: the arguments, the exit code expected and a text that must
        // appear in stderr. Exit 1 is given where a port or file fails, 2 for a value or setting
        // that is not allowed, and 3 for a receive that timed out.
        struct Case
        {
            QStringList args;
            int exitCode;
            const char *says;
        };
        const QList<Case> cases{
            {{QStringLiteral("send"), QStringLiteral("--port"), Dir.filePath(QStringLiteral("no-such-port")),
              program},
             1,
             "cannot be opened"},
            {{QStringLiteral("send"), QStringLiteral("--port"), pair.pc(), QStringLiteral("--baud"),
              QStringLiteral("14400"), program},
             2,
             "14400"},
            {{QStringLiteral("send"), QStringLiteral("--port"), pair.pc(),
              Dir.filePath(QStringLiteral("none.nc"))},
             1,
             "none.nc"},
            {{QStringLiteral("send"), QStringLiteral("--data-dir"), data.path(), QStringLiteral("--setting"),
              QStringLiteral("Mill"), program},
             2,
             "Lathe 2"},
            {{QStringLiteral("receive"), QStringLiteral("--port"), pair.pc(), QStringLiteral("--output"),
              Dir.filePath(QStringLiteral("never.nc")), QStringLiteral("--timeout"), QStringLiteral("1")},
             3,
             "gave up"},
            {{QStringLiteral("punch")}, 2, "unknown command"},
            // Values outside the tables are listed; letter case does not matter.
            {{QStringLiteral("send"), QStringLiteral("--port"), pair.pc(), QStringLiteral("--baud"),
              QStringLiteral("12345"), program},
             2,
             "--baud 12345 is not possible; the values are 1200, 2400, 4800"},
            {{QStringLiteral("send"), QStringLiteral("--port"), pair.pc(), QStringLiteral("--parity"),
              QStringLiteral("Bogus"), program},
             2,
             "None, Odd, Even"},
            {{QStringLiteral("send"), QStringLiteral("--port"), pair.pc(), QStringLiteral("--data"),
              QStringLiteral("9"), program},
             2,
             "5, 6, 7, 8"},
            {{QStringLiteral("send"), QStringLiteral("--port"), pair.pc(), QStringLiteral("--stop"),
              QStringLiteral("1.5"), program},
             2,
             "1.5 stop bits"},
            {{QStringLiteral("send"), QStringLiteral("--port"), Dir.filePath(QStringLiteral("no-such-port")),
              QStringLiteral("--parity"), QStringLiteral("even"), QStringLiteral("--flow"),
              QStringLiteral("rts/cts"), program},
             1,
             "no-such-port"},
            {{QStringLiteral("send"), QStringLiteral("--port"), program, program}, 1, "is not a serial port"},
            {{QStringLiteral("send"), QStringLiteral("--data-dir"), Dir.filePath(QStringLiteral("no-folder")),
              QStringLiteral("--setting"), QStringLiteral("Lathe 2"), program},
             2,
             "is not a folder"},
            {{QStringLiteral("send"), QStringLiteral("--data-dir"), empty.path(), QStringLiteral("--setting"),
              QStringLiteral("Lathe 2"), program},
             2,
             "Option.ini, so there are no port settings"},
            {{QStringLiteral("send"), QStringLiteral("--port"), pair.pc(),
              file(QStringLiteral("empty.nc"), "")},
             1,
             "empty.nc is empty; nothing was sent"},
            // The output is checked before the port is opened.
            {{QStringLiteral("receive"), QStringLiteral("--port"),
              Dir.filePath(QStringLiteral("no-such-port")), QStringLiteral("--output"),
              Dir.filePath(QStringLiteral("no-folder/x.nc"))},
             1,
             "cannot be written: No such file or directory; nothing was received"},
        };
        // Each row runs corvel-cli on its own; the failure message shows the arguments and the
        // exit code actually returned.
        for (const Case &c : cases) {
            r = run(QStringLiteral("corvel-cli"), c.args);
            QVERIFY2(r.exitCode == c.exitCode,
                     qPrintable(c.args.join(' ') + ": " + QString::number(r.exitCode)));
            QVERIFY2(r.err.contains(c.says), r.err.constData());
        }
        // Neither the timed-out receive nor the output in a missing folder may leave a file or
        // folder behind.
        QVERIFY(!QFileInfo::exists(Dir.filePath(QStringLiteral("never.nc"))));
        QVERIFY(!QFileInfo::exists(Dir.filePath(QStringLiteral("no-folder"))));
        QVERIFY(QDir(empty.path()).isEmpty()); // Option.ini is never written
        // Listing the ports must succeed even when the only ports are pseudo-terminals.
        r = run(QStringLiteral("corvel-cli"), {QStringLiteral("ports")});
        QCOMPARE(r.exitCode, 0);
    }
};

QTEST_MAIN(TransferEndToEndTest)
#include "tst_transfer_e2e.moc"
