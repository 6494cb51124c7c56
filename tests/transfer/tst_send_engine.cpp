// The send engine over a fake port, and the send rules as a state machine.

#include "FileStamp.h"
#include "NcFraming.h"
#include "SendControl.h"
#include "SerialLink.h"
#include "TransferTestSupport.h"
#include "TransportThread.h"
#include "UnitComPortFunction.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

class SendEngineTest : public QObject
{
    Q_OBJECT

    struct Rig
    {
        std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
        SerialLink link;
        TransportThread engine;
        QSignalSpy finished{&engine, &TransportThread::finished};
        QSignalSpy failed{&engine, &TransportThread::fileFailed};
        QSignalSpy lost{&engine, &TransportThread::lineLost};

        Rig(const QStringList &files, int flow, bool standby = false,
            const QString &baud = QStringLiteral("115200"))
        {
            engine.setLink(&link);
            engine.setFlow(flow);
            engine.setFileList(files);
            engine.setStandby(standby);
            link.setSource(&engine);
            const QStringList fields =
                SplitPortSetting(portSetting(QStringLiteral("fake"), FlowTexts().at(flow), baud));
            QString error;
            const bool ok = link.open(std::make_unique<FakeSerialDevice>(line),
                                      *ParametersFromPortSetting(fields), &error);
            if (!ok) qWarning() << error;
        }
        ~Rig()
        {
            engine.requestStop();
            link.close();
        }
        // Bytes written after `t`.
        int writtenAfter(SerialSource::Clock::time_point t) const
        {
            int n = 0;
            for (const auto &w : line->writes())
                if (w.time > t) ++n;
            return n;
        }
    };

    QTemporaryDir Dir;
    QString file(const QString &name, const QByteArray &content)
    {
        const QString path = Dir.filePath(name);
        writeFile(path, content);
        return path;
    }

private Q_SLOTS:
    void framing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("onLine");
        QTest::newRow("no percent sign, sent whole")
            << QByteArray("G01X1\nM30\n") << QByteArray("G01X1\nM30\n");
        QTest::newRow("one percent sign, sent whole")
            << QByteArray("%\nG01\nM30\n") << QByteArray("%\nG01\nM30\n");
        QTest::newRow("stops after the second percent sign")
            << QByteArray("%\nO1234\nG01X10.\n%\nN99\n") << QByteArray("%\n:1234\nG01X10.\n%");
        QTest::newRow("every O as colon, comments too")
            << QByteArray("(TOOL 1)\nO12\n") << QByteArray("(T::L 1)\n:12\n");
        QTest::newRow("lower-case o unchanged") << QByteArray("o12\n") << QByteArray("o12\n");
        QTest::newRow("empty file") << QByteArray() << QByteArray();
        QTest::newRow("bytes pass unchanged") << QByteArray("\xB0\t\r\n", 4) << QByteArray("\xB0\t\r\n", 4);
    }
    // Also when the driver refuses writes for a while (pseudo-terminals,
    // network and virtual COM drivers): every byte once, every "%" once (the
    // closing one included), the DC4 once.
    void framing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, onLine);
        const QByteArray expected = Nc::DC2 + onLine + Nc::DC4;
        QCOMPARE(FrameProgram(content), expected);
        const QList<std::pair<const char *, FakeLine::Refusal>> refusals{
            {"none", nullptr},
            {"each byte once", [](char, qsizetype) { return true; }},
            {"every % once", [](char c, qsizetype) { return c == '%'; }},
            {"the DC4 once", [](char c, qsizetype) { return c == Nc::DC4; }},
        };
        for (const auto &[name, refusal] : refusals) {
            Rig rig({file(QStringLiteral("p.nc"), content)}, 0);
            rig.line->refuseOnce(refusal);
            rig.engine.press();
            QTRY_COMPARE(rig.finished.count(), 1);
            QVERIFY2(rig.line->written() == expected,
                     qPrintable(QStringLiteral("%1: %2").arg(
                         QLatin1String(name), QString::fromLatin1(rig.line->written().toHex()))));
        }
    }

    // The LF that goes before a file the machine's DC1 started is not lost
    // when the driver refuses it once.
    void leadLfRefusedOnce()
    {
        const QByteArray program("%\nO1\nG1\n%\n");
        Rig rig({file(QStringLiteral("lf.nc"), program)}, 2, true);
        rig.line->refuseOnce([](char c, qsizetype position) { return c == Nc::LF && position == 0; });
        rig.line->inject(QByteArray(1, Nc::DC1));
        QTRY_COMPARE(rig.finished.count(), 1);
        QCOMPARE(rig.line->written(), Nc::LF + FrameProgram(program));
    }

    void emptyListWritesNothingAndFinishes()
    {
        Rig rig({}, 0);
        rig.engine.press();
        QTRY_COMPARE(rig.finished.count(), 1);
        QCOMPARE(rig.line->written(), QByteArray());
    }

    void pausesBetweenFiles()
    {
        const QString a = file(QStringLiteral("a.nc"), "%\nA1\n%\n");
        const QString b = file(QStringLiteral("b.nc"), "%\nB2\n%\n");
        Rig rig({a, b}, 0);
        QSignalSpy state(&rig.engine, &TransportThread::stateChanged);
        rig.engine.press();
        QTRY_COMPARE(rig.line->written(), QByteArray("\x12%\nA1\n%\x14"));
        QTRY_COMPARE(state.last().at(0).toInt(), static_cast<int>(SendControl::Caption::Pause));
        QTest::qWait(200);
        QCOMPARE(rig.line->written().size(), 8);
        rig.engine.press(); // pause -> continue
        rig.engine.press(); // continue -> the next file
        QTRY_COMPARE(rig.finished.count(), 1);
        QCOMPARE(rig.line->written(), QByteArray("\x12%\nA1\n%\x14\x12%\nB2\n%\x14"));
    }

    // After a DC3 at most two more characters go out, at 115200 baud; the
    // next DC1 during the file resumes at once, without an LF.
    void xoffStopsWithinTwoCharacters()
    {
        const QByteArray program = sampleProgram(400);
        Rig rig({file(QStringLiteral("big.nc"), program)}, 2);
        rig.engine.press();
        int expected = 0;
        for (int cycle = 0; cycle < 5; ++cycle) {
            expected += 300;
            QVERIFY(rig.line->waitForWritten(expected, 5000));
            const auto t = SerialSource::Clock::now();
            rig.line->inject(QByteArray(1, Nc::DC3));
            QTest::qWait(60);
            QVERIFY2(rig.writtenAfter(t) <= 2, qPrintable(QString::number(rig.writtenAfter(t))));
            const int held = static_cast<int>(rig.line->written().size());
            QTest::qWait(40);
            QCOMPARE(static_cast<int>(rig.line->written().size()), held);
            rig.line->inject(QByteArray(1, Nc::DC1));
            expected = held;
        }
        QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 1, 10000);
        QCOMPARE(rig.line->written(), FrameProgram(program));
    }

    // A driver that takes nothing for a while loses nothing.
    void stalledWritesLoseNothing()
    {
        const QByteArray program = sampleProgram(60);
        Rig rig({file(QStringLiteral("s.nc"), program)}, 0);
        rig.engine.press();
        QVERIFY(rig.line->waitForWritten(100, 5000));
        rig.line->setStalled(true);
        QTest::qWait(150);
        rig.line->setStalled(false);
        QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 1, 10000);
        QCOMPARE(rig.line->written(), FrameProgram(program));
    }

    // A line that stops taking data while the engine has a byte for it and
    // nothing holds it is reported once, and again when it takes data; the
    // transfer then goes on and loses nothing. A line held by the machine's
    // DC3 is not stalled.
    void stalledLineIsReported()
    {
        const QByteArray program = sampleProgram(60);
        Rig rig({file(QStringLiteral("st.nc"), program)}, 2, false, QStringLiteral("9600"));
        rig.engine.setStallTime(300ms);
        QSignalSpy stalled(&rig.engine, &TransportThread::lineStalled);
        rig.engine.press();
        QVERIFY(rig.line->waitForWritten(100, 5000));
        rig.line->setStalled(true);
        QTRY_COMPARE_WITH_TIMEOUT(stalled.count(), 1, 10000);
        QCOMPARE(stalled.at(0).at(0).toBool(), true);
        rig.line->setStalled(false);
        QTRY_COMPARE_WITH_TIMEOUT(stalled.count(), 2, 10000);
        QCOMPARE(stalled.at(1).at(0).toBool(), false);
        QVERIFY(rig.line->waitForWritten(300, 5000));

        rig.line->inject(QByteArray(1, Nc::DC3));
        QTest::qWait(50);
        rig.line->setStalled(true);
        QTest::qWait(900);
        QCOMPARE(stalled.count(), 2);
        rig.line->setStalled(false);
        rig.line->inject(QByteArray(1, Nc::DC1));
        QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 1, 10000);
        QCOMPARE(stalled.count(), 2);
        QCOMPARE(rig.line->written(), FrameProgram(program));
    }

    // Finished comes only once the port has sent the last character: the
    // driver's queue and an adapter's own buffer (which the driver does not
    // count) drained. A machine that holds the line (CTS off) holds finished
    // too, until a stop request ends the wait.
    void finishedOnlyAfterThePortDrained()
    {
        const QByteArray program = sampleProgram(8);
        const QString path = file(QStringLiteral("d.nc"), program);
        {
            Rig rig({path}, 0);
            rig.line->setWireRate(400);
            rig.line->setHiddenBuffer(64);
            int queuedAtFinish = -1;
            size_t onWireAtFinish = 0;
            connect(
                &rig.engine, &TransportThread::finished, this,
                [&] {
                    queuedAtFinish = rig.line->queued();
                    onWireAtFinish = rig.line->wire().size();
                },
                Qt::DirectConnection);
            rig.engine.press();
            QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 1, 20000);
            QCOMPARE(queuedAtFinish, 0);
            QCOMPARE(onWireAtFinish, static_cast<size_t>(FrameProgram(program).size()));
        }
        const QByteArray shortProgram = sampleProgram(2);
        Rig rig({file(QStringLiteral("d2.nc"), shortProgram)}, 1);
        rig.line->setWireRate(100); // the end of the program waits in the adapter for about 0.6 s
        rig.line->setHiddenBuffer(64);
        rig.engine.press();
        QVERIFY(rig.line->waitForWritten(static_cast<int>(FrameProgram(shortProgram).size()), 20000));
        rig.line->setCts(0); // the adapter's buffer still holds the end of the program
        QTest::qWait(300);
        QVERIFY(rig.line->queued() > 0);
        QCOMPARE(rig.finished.count(), 0);
        rig.engine.requestStop();
        rig.link.close();
        QCoreApplication::processEvents();
        QCOMPARE(rig.finished.count(), 0);
    }

    // Files are read on a thread of their own. A file that is slow to come
    // (a named pipe stands in for a slow share) lets the line wait and invents
    // nothing; a read that never ends (nobody writes the pipe) does not hold
    // the close.
    void slowAndBlockedFileReads()
    {
        const QString fifo = Dir.filePath(QStringLiteral("slow.nc"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        {
            Rig rig({fifo}, 0);
            rig.engine.press();
            QTest::qWait(200);
            QCOMPARE(rig.line->written(), QByteArray()); // not even a DC2 before the file opened
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, "%\nO1\n", 5), 5);
            QTRY_COMPARE(rig.line->written(), QByteArray(1, Nc::DC2));
            QTest::qWait(200);
            QCOMPARE(rig.line->written(), QByteArray(1, Nc::DC2));
            QCOMPARE(::write(fd, "G1\n%\nX\n", 7), 7);
            ::close(fd);
            QTRY_COMPARE(rig.finished.count(), 1);
            QCOMPARE(rig.line->written(), FrameProgram("%\nO1\nG1\n%\nX\n"));
        }
        auto rig = std::make_unique<Rig>(QStringList{fifo}, 0);
        rig->engine.press();
        // Once the reader waits in open(), a writer can open the pipe; the
        // reader then waits in read() for data that never comes.
        int writer = -1;
        QTRY_VERIFY((writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK)) >= 0);
        QTest::qWait(50);
        QElapsedTimer closing;
        closing.start();
        rig.reset(); // stop, close the port, destroy the engine: its reader still waits
        QVERIFY2(closing.elapsed() < 5000, qPrintable(QString::number(closing.elapsed())));
        ::close(writer); // the abandoned reader sees the end and finishes on its own
    }

    void stopWritesNothingMore()
    {
        Rig rig({file(QStringLiteral("t.nc"), sampleProgram(200))}, 0, false, QStringLiteral("9600"));
        rig.engine.press();
        QVERIFY(rig.line->waitForWritten(20, 5000));
        rig.engine.requestStop();
        QTest::qWait(30);
        const QByteArray at = rig.line->written();
        QTest::qWait(100);
        QCOMPARE(rig.line->written(), at);
        QVERIFY(!at.endsWith(Nc::DC4));
        QCOMPARE(rig.finished.count(), 0);
    }

    void unreadableFileIsReported()
    {
        const QString good = file(QStringLiteral("g.nc"), "%\nG1\n%\n");
        const QString missing = Dir.filePath(QStringLiteral("missing.nc"));
        Rig rig({missing, good}, 0);
        rig.engine.press();
        QTRY_COMPARE(rig.failed.count(), 1);
        QCOMPARE(rig.failed.at(0).at(1).toString(), missing);
        QCOMPARE(rig.failed.at(0).at(2).toLongLong(), 0);
        QTest::qWait(50);
        QCOMPARE(rig.line->written(), QByteArray()); // not even a DC2
        QCOMPARE(rig.finished.count(), 0);
    }

    // A file that is no longer the one the operator saw when its turn comes
    // (replaced, written in place) is not sent, not even its DC2; a file
    // checked against its own stamp goes.
    void fileChangedSinceShownIsNotSent()
    {
        const QString shown = file(QStringLiteral("s.nc"), "%\nS1\n%\n");
        const FileStamp stamp = FileStamps::ofPath(shown);
        QVERIFY(stamp.valid);
        {
            Rig rig({shown}, 0);
            rig.engine.setFileStamps({stamp});
            rig.engine.press();
            QTRY_COMPARE(rig.finished.count(), 1);
            QCOMPARE(rig.line->written(), QByteArray("\x12%\nS1\n%\x14"));
        }
        QTest::qWait(20); // a later modification time
        writeFile(shown, "%\nS2\n%\n");
        Rig rig({shown}, 0);
        QSignalSpy changed(&rig.engine, &TransportThread::fileChanged);
        rig.engine.setFileStamps({stamp});
        rig.engine.press();
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(1).toString(), shown);
        QTest::qWait(50);
        QCOMPARE(rig.line->written(), QByteArray());
        QCOMPARE(rig.finished.count(), 0);
        QCOMPARE(rig.failed.count(), 0);
    }

    // A hold of the machine during a file is told once it lasted the report
    // time, with what holds, and again when the machine lets go; a short
    // hold is not told.
    void longHoldsAreTold()
    {
        const QByteArray program = sampleProgram(400);
        Rig rig({file(QStringLiteral("h.nc"), program)}, 2, false, QStringLiteral("9600"));
        rig.engine.setHoldReportTime(300ms);
        QSignalSpy held(&rig.engine, &TransportThread::lineHeld);
        rig.engine.press();
        QVERIFY(rig.line->waitForWritten(20, 5000));
        rig.line->inject(QByteArray(1, Nc::DC3));
        rig.line->inject(QByteArray(1, Nc::DC1));
        QVERIFY(rig.line->waitForWritten(40, 5000));
        QCOMPARE(held.count(), 0);
        rig.line->inject(QByteArray(1, Nc::DC3));
        QTRY_COMPARE(held.count(), 1);
        QCOMPARE(held.at(0), (QVariantList{true, QStringLiteral("XOFF")}));
        rig.line->inject(QByteArray(1, Nc::DC1));
        QTRY_COMPARE(held.count(), 2);
        QCOMPARE(held.at(1).at(0).toBool(), false);
        QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 1, 20000);
        QCOMPARE(held.count(), 2);
    }

    void lostPortIsReportedWithCount()
    {
        const QString path = file(QStringLiteral("l.nc"), sampleProgram(200));
        Rig rig({path}, 0, false, QStringLiteral("9600"));
        rig.engine.press();
        QVERIFY(rig.line->waitForWritten(30, 5000));
        rig.line->fail(QStringLiteral("adapter unplugged"));
        QTRY_COMPARE(rig.lost.count(), 1);
        QCOMPARE(rig.lost.at(0).at(1).toString(), path);
        QVERIFY(rig.lost.at(0).at(2).toLongLong() >= 29);
        QVERIFY(rig.lost.at(0).at(3).toString().contains(QStringLiteral("adapter unplugged")));
        QTRY_VERIFY(!rig.link.isOpen());
        QCOMPARE(rig.finished.count(), 0);
    }

    // The send rules, step by step with exact times. Script tokens:
    // P press, X1/X3 DC1/DC3, C1/C0 CTS on/off, B first byte written,
    // E/E0 file ended (more / last), each "@ms"; "?ms=H|L|S" expects
    // Hold, WriteLf or Send at that time; "cap=S|P|C" the caption.
    void rules_data()
    {
        QTest::addColumn<int>("flow");
        QTest::addColumn<bool>("standby");
        QTest::addColumn<QString>("script");
        QTest::newRow("mode 0 press starts at once") << 0 << false << "?0=H P@0 cap=P ?0=S";
        QTest::newRow("mode 0 ignores DC1 and DC3") << 0 << false << "X1@0 ?600=H P@600 B X3@700 ?700=S";
        QTest::newRow("mode 1 ignores DC1") << 1 << true << "X1@0 ?600=H cap=S";
        QTest::newRow("mode 2 standby: press arms, DC1 starts after 500 ms and LF")
            << 2 << true << "P@0 cap=P ?100=H X1@1000 ?1499=H ?1500=L ?1500=S";
        QTest::newRow("mode 2 without standby starts at once") << 2 << false << "P@0 ?0=S";
        QTest::newRow("mode 3 standby waits for DC1") << 3 << true << "P@0 ?900=H X1@1000 ?1500=L ?1500=S";
        QTest::newRow("DC1 before any press starts the transfer")
            << 2 << true << "X1@0 cap=P ?499=H ?500=L ?500=S";
        QTest::newRow("DC3 mid-file holds, DC1 resumes at once without LF")
            << 2 << false << "P@0 B X3@10 ?10=H ?2000=H X1@3000 ?3000=S";
        QTest::newRow("DC3 during the lead cancels it")
            << 2 << true << "X1@0 X3@200 ?600=H X1@1000 ?1500=L ?1500=S";
        QTest::newRow("mode 1 press with CTS off waits, CTS on starts 500 ms later")
            << 1 << true << "C0@0 P@0 cap=P ?100=H C1@1000 ?1499=H ?1500=S";
        QTest::newRow("mode 1 press with CTS on starts at once") << 1 << true << "P@0 ?0=S";
        QTest::newRow("mode 1 CTS drop mid-file holds, CTS back resumes at once")
            << 1 << false << "P@0 B C0@5 ?5=H C1@900 ?900=S";
        QTest::newRow("mode 1 CTS before the press starts nothing") << 1 << true << "C0@0 C1@10 ?900=H cap=S";
        QTest::newRow("mode 3 obeys CTS and DC3")
            << 3 << false << "P@0 B C0@1 ?1=H C1@2 ?2=S X3@3 ?3=H X1@4 ?4=S";
        QTest::newRow("pause and continue") << 0 << false << "P@0 B ?1=S P@2 cap=C ?3=H P@4 cap=P ?4=S";
        QTest::newRow("continue does not override DC3 mid-file")
            << 2 << false << "P@0 B X3@1 P@2 P@3 cap=P ?4=H X1@5 ?5=S";
        QTest::newRow("between files: next DC1 starts the next file after 500 ms and LF")
            << 2 << false << "P@0 B E@100 cap=P ?200=H X1@300 ?799=H ?800=L ?800=S";
        QTest::newRow("between files: two presses start the next file")
            << 0 << false << "P@0 B E@100 cap=P ?200=H P@300 cap=C P@400 cap=P ?400=S";
        QTest::newRow("between files in mode 1: CTS staying on starts nothing, a new CTS rise does")
            << 1 << false << "P@0 B E@100 ?2000=H C0@2100 C1@2200 ?2699=H ?2700=S";
    }
    void rules()
    {
        QFETCH(int, flow);
        QFETCH(bool, standby);
        QFETCH(QString, script);
        SendControl c;
        c.setFlow(flow);
        c.setStandby(standby);
        const auto t0 = SendControl::Clock::time_point{} + 1h;
        auto at = [&](const QString &ms) { return t0 + std::chrono::milliseconds(ms.toInt()); };
        for (const QString &token : script.split(QLatin1Char(' '))) {
            const QString when = token.section(QLatin1Char('@'), 1);
            const QString what = token.section(QLatin1Char('@'), 0, 0);
            if (what == QLatin1String("P"))
                c.press(at(when));
            else if (what == QLatin1String("X1"))
                c.received(Nc::DC1, at(when));
            else if (what == QLatin1String("X3"))
                c.received(Nc::DC3, at(when));
            else if (what == QLatin1String("C1"))
                c.cts(true, at(when));
            else if (what == QLatin1String("C0"))
                c.cts(false, at(when));
            else if (what == QLatin1String("B"))
                c.fileBegun();
            else if (what == QLatin1String("E"))
                c.fileEnded(true);
            else if (what == QLatin1String("E0"))
                c.fileEnded(false);
            else if (token.startsWith(QLatin1String("cap="))) {
                const QString want = token.mid(4);
                const QString got = c.caption() == SendControl::Caption::Start   ? QStringLiteral("S")
                                    : c.caption() == SendControl::Caption::Pause ? QStringLiteral("P")
                                                                                 : QStringLiteral("C");
                QVERIFY2(got == want, qPrintable(token + QStringLiteral(": caption ") + got));
            } else if (token.startsWith(QLatin1Char('?'))) {
                const QString ms = token.mid(1).section(QLatin1Char('='), 0, 0);
                const QString want = token.section(QLatin1Char('='), 1);
                const SendControl::Action a = c.next(at(ms));
                const QString got = a == SendControl::Action::Hold      ? QStringLiteral("H")
                                    : a == SendControl::Action::WriteLf ? QStringLiteral("L")
                                                                        : QStringLiteral("S");
                QVERIFY2(got == want, qPrintable(token + QStringLiteral(": got ") + got));
            } else {
                QFAIL(qPrintable(QStringLiteral("bad token ") + token));
            }
        }
    }
};

QTEST_GUILESS_MAIN(SendEngineTest)
#include "tst_send_engine.moc"
