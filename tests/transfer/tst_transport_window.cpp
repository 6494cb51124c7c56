// The send window over a fake port: its controls by mode, the start rules, the
// handshake, pause and continue, failures and closing, progress and time
// left, the stalled line, the machine's holds; and the rate estimate behind
// the time left.

#include "ComLed.h"
#include "NcFraming.h"
#include "SerialLink.h"
#include "TransferProgress.h"
#include "TransportThread.h"
#include "UnitTransport.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QtTest>

namespace {
// Tests the TTransport send window over a fake port, and the TransferProgress and MachineHold
// helpers directly. FakePortScope replaces the serial port with a FakeLine that the tests drive:
// they set CTS, inject bytes from the machine, fail or stall the line, and read back what was
// written, with times. init gives every test a fresh scope and line, and cleanup drops it; windows
// are attached to the scope before their port setting is applied. Windows delete themselves when
// they finish or are closed, so tests hold them in QPointer and wait for null. English is handed
// to each window through setLanguage, and tests look texts up by position (12 is the stall
// warning, 28 the long-hold warning), so the order of this list must not change.
const QStringList English{
    QStringLiteral("Send"),
    QStringLiteral("Line"),
    QStringLiteral("The port cannot be opened."),
    QStringLiteral("Start"),
    QStringLiteral("Continue"),
    QStringLiteral("Pause"),
    QStringLiteral("Programs"),
    QStringLiteral("Sent"),
    QStringLiteral("Wait for machine"),
    QStringLiteral("Exit"),
    QStringLiteral("Characters sent"),
    QStringLiteral("Time left"),
    QStringLiteral("The line has taken no data for several seconds although the machine does not hold it."),
    QStringLiteral("%1 is being sent: %2 of %3 characters have gone out."),
    QStringLiteral("Stop sending and close the window?"),
    QStringLiteral("Yes"),
    QStringLiteral("No"),
    QStringLiteral("message"),
    QStringLiteral("Flow"),
    QStringLiteral("The file %1 could not be read: %2"),
    QStringLiteral("%1 of its characters were sent; the transfer has stopped."),
    QStringLiteral("The port was lost: %1"),
    QStringLiteral("File %1: %2 of its characters were sent."),
    QStringLiteral("Every file had been handed to the port, but the last characters may not have reached the machine."),
    QStringLiteral("These files are empty: %1. Send them anyway (only the start and end codes)?"),
    QStringLiteral("Held by the machine (XOFF) since %1 (%2)"),
    QStringLiteral("Held by the machine (CTS off) since %1 (%2)"),
    QStringLiteral("Held by the machine (XOFF and CTS off) since %1 (%2)"),
    QStringLiteral("The machine has held the line for a long time. Unless it is stopped on purpose (M00/M01, "
                   "feed hold, tool change), it may be off or its cable out: please check. Still waiting; "
                   "nothing is lost.")};

// The question a send window asks before it stops a file, once it shows.
QMessageBox *closeQuestion()
{
    // Only a visible box with this object name counts, so the empty-file or error boxes are never
    // taken for the close question.
    QMessageBox *box = visibleMessageBox();
    return box && box->objectName() == QLatin1String("CloseQuestion") ? box : nullptr;
}

} // namespace

class TransportWindowTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakePortScope> Scope;
    std::shared_ptr<FakeLine> Line;
    QTemporaryDir Dir;

    // Writes content into Dir and returns the path; a failed write is not reported here.
    QString file(const QString &name, const QByteArray &content)
    {
        const QString path = Dir.filePath(name);
        writeFile(path, content);
        return path;
    }

    // A send window for `flow` over the fake port, shown.
    QPointer<TTransport> open(int flow, const QStringList &files, bool standby = true,
                              const QString &baud = QStringLiteral("115200"))
    {
        auto *w = new TTransport;
        Scope->attach(w);
        w->setLanguage(English);
        w->setPortSetting(portSetting(QStringLiteral("fake"), FlowTexts().at(flow), baud));
        w->setFileList(files);
        if (!standby) w->findChild<QCheckBox *>(QStringLiteral("CheckBox1"))->setChecked(false);
        w->show();
        return w;
    }
    // The start button's caption moves through Start, Pause and Continue, and the tests read the
    // state from it.
    static QString caption(TTransport *w)
    {
        return w->findChild<QToolButton *>(QStringLiteral("ToolButton1"))->text();
    }
    static void press(TTransport *w) { w->findChild<QToolButton *>(QStringLiteral("ToolButton1"))->click(); }
    static QString label(TTransport *w, const char *name)
    {
        return w->findChild<QLabel *>(QLatin1String(name))->text();
    }
    // The operator closes the window: the Exit button, or the close box
    // (a close that comes from the window system).
    static void closeByHand(TTransport *w, bool closeBox)
    {
        // The event goes to the window's QWindow rather than to the widget, so it follows the path
        // a real close box takes.
        if (closeBox) {
            // As the window system delivers it to the window.
            QCloseEvent event;
            QCoreApplication::sendEvent(w->windowHandle(), &event);
        } else
            w->findChild<QToolButton *>(QStringLiteral("ToolButton2"))->click();
    }
    // ComLed1 is the CTS lamp and ComLed2 the Xon/Xoff lamp, matching the labels that
    // controlsByMode checks beside them.
    static ComLed *led(TTransport *w, const char *name)
    {
        return w->findChild<ComLed *>(QLatin1String(name));
    }

private Q_SLOTS:
    // A new scope per test, so CTS, stall and error states never carry over to the next test.
    void init()
    {
        Scope = std::make_unique<FakePortScope>();
        Line = Scope->line;
    }
    void cleanup() { Scope.reset(); }

    void controlsByMode_data()
    {
        QTest::addColumn<int>("flow");
        QTest::addColumn<bool>("standbyEnabled");
        QTest::addColumn<bool>("ctsEnabled");
        QTest::addColumn<bool>("xonEnabled");
        // Mode 0 disables waiting; the CTS controls belong to modes 1 and 3, and the Xon/Xoff
        // controls to modes 2 and 3.
        QTest::newRow("None") << 0 << false << false << false;
        QTest::newRow("RTS/CTS") << 1 << true << true << false;
        QTest::newRow("Xon/Xoff") << 2 << true << false << true;
        QTest::newRow("RTS/CTS+Xon/Xoff") << 3 << true << true << true;
    }
    void controlsByMode()
    {
        QFETCH(int, flow);
        QFETCH(bool, standbyEnabled);
        QFETCH(bool, ctsEnabled);
        QFETCH(bool, xonEnabled);
        QPointer<TTransport> w = open(flow, {file(QStringLiteral("a.nc"), "%\nG1\n%\n")});
        auto *box = w->findChild<QCheckBox *>(QStringLiteral("CheckBox1"));
        QCOMPARE(box->isEnabled(), standbyEnabled);
        // Waiting for the machine is checked exactly when it can be used.
        QCOMPARE(box->isChecked(), standbyEnabled);
        QCOMPARE(w->findChild<QLabel *>(QStringLiteral("Label1"))->isEnabled(), ctsEnabled);
        QCOMPARE(led(w, "ComLed1")->isEnabled(), ctsEnabled);
        QCOMPARE(w->findChild<QLabel *>(QStringLiteral("Label2"))->isEnabled(), xonEnabled);
        QCOMPARE(led(w, "ComLed2")->isEnabled(), xonEnabled);
        // The Xon/Xoff lamp is lit before anything has started, whatever the mode.
        QVERIFY(led(w, "ComLed2")->isLit());
        QCOMPARE(w->windowTitle(), QStringLiteral("Lathe-Send"));
        // The line text joins port, speed, parity, data bits and stop bits with commas, then the
        // flow mode's name.
        QCOMPARE(w->findChild<QLabel *>(QStringLiteral("StaticText3"))->text(),
                 QStringLiteral("Line:fake,115200,None,8,1 Flow:") + FlowTexts().at(flow));
        QCOMPARE(caption(w), QStringLiteral("Start"));
        QCOMPARE(w->flowControl(), flow);
    }

    void startPress_data()
    {
        QTest::addColumn<int>("flow");
        QTest::addColumn<bool>("standby");
        QTest::addColumn<int>("cts");
        QTest::addColumn<bool>("startsAtOnce");
        // CTS off holds mode 1 even without standby; in modes 2 and 3 only standby makes the
        // window wait for the machine's DC1.
        QTest::newRow("mode 0") << 0 << false << 1 << true;
        QTest::newRow("mode 1, standby, CTS on") << 1 << true << 1 << true;
        QTest::newRow("mode 1, standby, CTS off") << 1 << true << 0 << false;
        QTest::newRow("mode 1, no standby, CTS off") << 1 << false << 0 << false;
        QTest::newRow("mode 2, standby") << 2 << true << 1 << false;
        QTest::newRow("mode 2, no standby") << 2 << false << 1 << true;
        QTest::newRow("mode 3, standby") << 3 << true << 1 << false;
        QTest::newRow("mode 3, no standby") << 3 << false << 1 << true;
    }
    void startPress()
    {
        QFETCH(int, flow);
        QFETCH(bool, standby);
        QFETCH(int, cts);
        QFETCH(bool, startsAtOnce);
        Line->setCts(cts);
        QPointer<TTransport> w = open(flow, {file(QStringLiteral("a.nc"), sampleProgram(300))}, standby);
        // The CTS lamp must show the line's state before the press, so the start decision sees it.
        QTRY_COMPARE(led(w, "ComLed1")->isLit(), cts == 1);
        press(w);
        QTRY_COMPARE(caption(w), QStringLiteral("Pause"));
        QVERIFY(!led(w, "ComLed2")->isLit());
        if (startsAtOnce) {
            QVERIFY(Line->waitForWritten(1, 3000));
            // A start at once begins with DC2 directly: no leading LF and no 500 ms delay.
            QCOMPARE(Line->written().at(0), Nc::DC2); // no LF, no wait
        } else {
            // 700 ms is longer than the 500 ms start delay, so an empty line means the window is
            // really waiting.
            QTest::qWait(700);
            QCOMPARE(Line->written(), QByteArray());
        }
    }

    // DC1 starts (after 500 ms and one LF) in modes 2 and 3 only, even before a press.
    void machineDc1_data()
    {
        QTest::addColumn<int>("flow");
        QTest::addColumn<bool>("starts");
        QTest::newRow("mode 0") << 0 << false;
        QTest::newRow("mode 1") << 1 << false;
        QTest::newRow("mode 2") << 2 << true;
        QTest::newRow("mode 3") << 3 << true;
    }
    void machineDc1()
    {
        QFETCH(int, flow);
        QFETCH(bool, starts);
        QPointer<TTransport> w = open(flow, {file(QStringLiteral("a.nc"), "%\nO1\n%\n")});
        // The lamp is put out by hand, so its lighting again proves that the DC1 reached the
        // window.
        led(w, "ComLed2")->setLit(false);
        // The start delay is measured from just before the DC1 is injected.
        const auto t = SerialSource::Clock::now();
        Line->inject(QByteArray(1, Nc::DC1));
        if (!starts) {
            QTest::qWait(800);
            QCOMPARE(Line->written(), QByteArray());
            QCOMPARE(caption(w), QStringLiteral("Start"));
            return;
        }
        QTRY_VERIFY(led(w, "ComLed2")->isLit());
        QTRY_VERIFY(w.isNull()); // sent and closed
        // LF, then DC2, the program with "O1" sent as ":1", the final "%" without its LF, and DC4.
        QCOMPARE(Line->written(), QByteArray("\n\x12%\n:1\n%\x14"));
        const auto writes = Line->writes();
        QVERIFY(writes.front().time - t >= std::chrono::milliseconds(500));
    }

    // Mode 1: with CTS off a press only arms; CTS coming on starts 500 ms later.
    void ctsStartsInMode1()
    {
        Line->setCts(0);
        QPointer<TTransport> w = open(1, {file(QStringLiteral("a.nc"), "%\nG1\n%\n")});
        press(w);
        QTRY_COMPARE(caption(w), QStringLiteral("Pause"));
        // 300 ms after the press with CTS still off, nothing may have gone out.
        QTest::qWait(300);
        QCOMPARE(Line->written(), QByteArray());
        const auto t = SerialSource::Clock::now();
        Line->setCts(1);
        QTRY_VERIFY(w.isNull());
        // Example: "%\nG1\n%\n" goes out as DC2, "%\nG1\n%", DC4, so the LF after the last "%" is
        // not sent.
        QCOMPARE(Line->written(), QByteArray("\x12%\nG1\n%\x14"));
        QVERIFY(Line->writes().front().time - t >= std::chrono::milliseconds(500));
    }

    void pauseAndContinue()
    {
        const QByteArray program = sampleProgram(100);
        QPointer<TTransport> w =
            open(0, {file(QStringLiteral("p.nc"), program)}, false, QStringLiteral("9600"));
        press(w);
        QVERIFY(Line->waitForWritten(30, 3000));
        press(w);
        QTRY_COMPARE(caption(w), QStringLiteral("Continue"));
        // What had gone out when the window showed Continue.
        const int held = static_cast<int>(Line->written().size());
        QTest::qWait(200);
        // Up to two characters already handed to the driver may still follow the pause.
        QVERIFY(Line->written().size() <= held + 2);
        press(w);
        QTRY_COMPARE(caption(w), QStringLiteral("Pause"));
        auto *bar = w->findChild<QProgressBar *>(QStringLiteral("ProgressBar1"));
        // The progress bar counts the file's own bytes, not the framing.
        QCOMPARE(bar->maximum(), static_cast<int>(program.size()));
        QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 10000);
        // After the pause and the continue the whole framed program arrived, with nothing lost or
        // repeated.
        QCOMPARE(Line->written(), FrameProgram(program));
    }

    // A DC1 while a file is under way resumes at once: no LF in the program.
    void dc1DuringFileAddsNothing()
    {
        const QByteArray program = sampleProgram(60);
        QPointer<TTransport> w =
            open(2, {file(QStringLiteral("m.nc"), program)}, false, QStringLiteral("9600"));
        press(w);
        QVERIFY(Line->waitForWritten(20, 3000));
        // A DC3 holds the file, the first DC1 frees it, and the second DC1 comes while nothing is
        // held.
        Line->inject(QByteArray(1, Nc::DC3));
        QTest::qWait(100);
        Line->inject(QByteArray(1, Nc::DC1));
        QTest::qWait(100);
        Line->inject(QByteArray(1, Nc::DC1));
        QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 10000);
        // Neither DC1 may add an LF inside the file, unlike the LF that goes out before a file
        // started by DC1.
        QCOMPARE(Line->written(), FrameProgram(program));
    }

    // Empty files: the window asks; No leaves them out, Yes sends them as
    // DC2 and DC4 alone.
    void emptyFilesOnlyWhenWanted_data()
    {
        QTest::addColumn<bool>("send");
        QTest::newRow("left out") << false;
        QTest::newRow("sent anyway") << true;
    }
    void emptyFilesOnlyWhenWanted()
    {
        QFETCH(bool, send);
        const QString empty = file(QStringLiteral("empty.nc"), QByteArray());
        const QString program = file(QStringLiteral("full.nc"), "%\nG1\n%\n");
        QPointer<TTransport> w = open(0, {empty, program});
        QMessageBox *box = nullptr;
        // The question comes when the window shows, before any press.
        QTRY_VERIFY((box = visibleMessageBox()) != nullptr);
        QCOMPARE(box->objectName(), QStringLiteral("EmptyFilesQuestion"));
        QVERIFY(box->text().contains(QStringLiteral("empty.nc")));
        box->button(send ? QMessageBox::Yes : QMessageBox::No)->click();
        auto *button = w->findChild<QToolButton *>(QStringLiteral("ToolButton1"));
        button->click();
        const QByteArray full = FrameProgram("%\nG1\n%\n");
        if (send) {
            // An empty file sent anyway is framed from no content at all.
            QTRY_COMPARE(Line->written(), FrameProgram(QByteArray()));
            button->click(); // the pause between files
            button->click();
            QTRY_COMPARE(Line->written(), FrameProgram(QByteArray()) + full);
        } else {
            QTRY_COMPARE(Line->written(), full);
        }
    }

    void portOpenFailure()
    {
        // The fake line refuses to open with this reason.
        Line->setOpenError(QStringLiteral("fake: device busy"));
        QPointer<TTransport> w = open(2, {file(QStringLiteral("a.nc"), "%\n%\n")});
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = visibleMessageBox()) != nullptr);
        // The title is English entry 17.
        QCOMPARE(box->windowTitle(), QStringLiteral("message"));
        QVERIFY(box->text().startsWith(QStringLiteral("The port cannot be opened.")));
        QVERIFY(!w->isPortOpen());
        // After OK the window closes itself.
        box->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(w.isNull());
    }

    void valueOutsideTablesRefused()
    {
        auto *w = new TTransport;
        QPointer<TTransport> guard(w);
        Scope->attach(w);
        w->setLanguage(English);
        // A raw setting with 14400 baud, a speed outside the table, so the window must refuse it
        // before opening the port.
        w->setPortSetting(QStringLiteral("Lathe,fake,14400,None,8,1,Xon/Xoff,/tmp,*.nc,None"));
        w->setFile(file(QStringLiteral("a.nc"), "%\n%\n"));
        w->show();
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = visibleMessageBox()) != nullptr);
        QCOMPARE(box->windowTitle(), QStringLiteral("message"));
        QVERIFY(box->text().contains(QStringLiteral("14400")));
        QVERIFY(box->text().contains(QStringLiteral("baud")));
        // The refusal comes before the port is opened.
        QCOMPARE(Line->openCount(), 0);
        box->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(guard.isNull());
    }

    // Leaving while the driver takes nothing: no hang, the port is closed.
    void closeDuringTransfer()
    {
        QPointer<TTransport> w = open(0, {file(QStringLiteral("c.nc"), sampleProgram(200))}, false);
        press(w);
        QVERIFY(Line->waitForWritten(10, 3000));
        // From here the fake driver takes nothing, so any close that waited for the driver would
        // hang.
        Line->setStalled(true);
        // With a file under way, Exit asks the close question first.
        QTRY_VERIFY(w->fileUnderWay());
        w->findChild<QToolButton *>(QStringLiteral("ToolButton2"))->click();
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = closeQuestion()) != nullptr);
        QElapsedTimer timer;
        timer.start();
        box->button(QMessageBox::Yes)->click();
        // Yes must return within 2 s even though the line is stalled.
        QVERIFY(timer.elapsed() < 2000);
        QVERIFY(!Line->isOpen());
        QTRY_VERIFY(w.isNull());
    }

    // A file that cannot be read: the operator is told which, and how much of
    // it went out; the window stays open and nothing is reported finished.
    void unreadableFileIsReported()
    {
        // This file is never created, so reading it fails at the press.
        const QString missing = Dir.filePath(QStringLiteral("gone.nc"));
        QPointer<TTransport> w = open(0, {missing}, false);
        press(w);
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = visibleMessageBox()) != nullptr);
        QCOMPARE(box->windowTitle(), QStringLiteral("message"));
        QVERIFY(box->text().contains(missing));
        // The message gives the count of characters sent, 0 here.
        QVERIFY(box->text().contains(QStringLiteral("0 of its characters")));
        box->button(QMessageBox::Ok)->click();
        QTest::qWait(100);
        // The window stays open after the read error.
        QVERIFY(!w.isNull());
        // Not even the DC2 went out.
        QCOMPARE(Line->written(), QByteArray());
    }

    void lostPortTellsWhatWasSent()
    {
        const QString path = file(QStringLiteral("lost.nc"), sampleProgram(200));
        QPointer<TTransport> w = open(0, {path}, false, QStringLiteral("9600"));
        press(w);
        QVERIFY(Line->waitForWritten(20, 3000));
        // The fake line fails while the send is under way.
        Line->fail(QStringLiteral("adapter unplugged"));
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = visibleMessageBox()) != nullptr);
        QCOMPARE(box->windowTitle(), QStringLiteral("message"));
        QVERIFY(box->text().contains(path));
        QVERIFY(box->text().contains(QStringLiteral("adapter unplugged")));
        // The port is already closed when the message shows.
        QVERIFY(!w->isPortOpen());
        box->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(w.isNull());
    }
    // Closing by hand while a file is under way asks which file and how far
    // it got; No keeps sending, Yes stops and closes.
    void closingMidFileAsks_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("Exit") << false;
        QTest::newRow("close box") << true;
    }
    void closingMidFileAsks()
    {
        QFETCH(bool, closeBox);
        // At 9600 baud this takes long enough for two close attempts in the middle of the file.
        const QByteArray program = sampleProgram(1500); // about a minute at 9600 baud
        const QString path = file(QStringLiteral("long.nc"), program);
        QPointer<TTransport> w = open(0, {path}, false, QStringLiteral("9600"));
        // The window must be exposed so that its QWindow exists for the close-box route.
        QVERIFY(QTest::qWaitForWindowExposed(w));
        press(w);
        QVERIFY(Line->waitForWritten(30, 3000));
        QTRY_VERIFY(w->fileUnderWay());

        closeByHand(w, closeBox);
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = closeQuestion()) != nullptr);
        QCOMPARE(box->windowTitle(), QStringLiteral("message"));
        QVERIFY(box->text().contains(QDir::toNativeSeparators(path)));
        // The total in the question uses the same comma grouping as the progress text.
        QVERIFY(box->text().contains(QStringLiteral(" of ") +
                                     TransferProgress::groupedNumber(program.size()) +
                                     QStringLiteral(" characters")));
        QVERIFY(box->text().endsWith(QStringLiteral("Stop sending and close the window?")));
        // No is the default button, so Enter keeps the file going.
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
        QCOMPARE(box->button(QMessageBox::Yes)->text(), QStringLiteral("Yes"));
        box->button(QMessageBox::No)->click();
        const qsizetype before = Line->written().size();
        // After No the send goes on: at least 20 more characters arrive.
        QVERIFY(Line->waitForWritten(static_cast<int>(before) + 20, 5000)); // it goes on sending
        QVERIFY(!w.isNull());
        QVERIFY(Line->isOpen());

        closeByHand(w, closeBox);
        QTRY_VERIFY((box = closeQuestion()) != nullptr);
        box->button(QMessageBox::Yes)->click();
        QTRY_VERIFY(w.isNull());
        QVERIFY(!Line->isOpen());
        const QByteArray sent = Line->written();
        QVERIFY(sent.size() < FrameProgram(program).size());
        // The bytes sent are a proper prefix of the framed program.
        QVERIFY(FrameProgram(program).startsWith(sent)); // stopped between two characters
    }

    // While the question is open the file goes on: its figure follows.
    void closeQuestionFollowsProgress()
    {
        const QByteArray program = sampleProgram(1500);
        const QString path = file(QStringLiteral("follow.nc"), program);
        QPointer<TTransport> w = open(0, {path}, false, QStringLiteral("9600"));
        QVERIFY(QTest::qWaitForWindowExposed(w));
        press(w);
        QTRY_VERIFY(w->fileUnderWay());
        closeByHand(w, false);
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = closeQuestion()) != nullptr);
        // The count is taken from the question text; the total is fixed, and the count may carry
        // commas.
        const QRegularExpression figure(QStringLiteral("^%1 is being sent: ([0-9,]+) of %2 characters")
                                            .arg(QRegularExpression::escape(QDir::toNativeSeparators(path)),
                                                 TransferProgress::groupedNumber(program.size())));
        // Commas are removed before the count is turned into a number.
        const auto shown = [&] {
            return figure.match(box->text()).captured(1).remove(QLatin1Char(',')).toLongLong();
        };
        QVERIFY2(figure.match(box->text()).hasMatch(), qPrintable(box->text()));
        const qint64 first = shown();
        // 200 more characters go out while the question stays open.
        QVERIFY(Line->waitForWritten(static_cast<int>(first) + 200, 5000));
        // The question's figure follows the file at least part of the way.
        QTRY_VERIFY(shown() >= first + 150);
        // In the end it shows the same count as the window's own progress.
        QTRY_COMPARE(shown(), w->fileProgress().done());
        QVERIFY(box->text().endsWith(QStringLiteral("Stop sending and close the window?")));
        box->button(QMessageBox::Yes)->click();
        QTRY_VERIFY(w.isNull());
    }

    // Before the start and between two files there is nothing to ask.
    void closingWithNoFileUnderWay_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::addColumn<bool>("betweenFiles");
        QTest::newRow("Exit before start") << false << false;
        QTest::newRow("close box before start") << true << false;
        QTest::newRow("Exit between files") << false << true;
        QTest::newRow("close box between files") << true << true;
    }
    void closingWithNoFileUnderWay()
    {
        QFETCH(bool, closeBox);
        QFETCH(bool, betweenFiles);
        // 17 bytes: "%", LF, "O1(FIRST)" (9), LF, "G1", LF, "%", LF, which gives the "17 / 17"
        // below.
        const QByteArray first("%\nO1(FIRST)\nG1\n%\n");
        QPointer<TTransport> w = open(
            0, {file(QStringLiteral("one.nc"), first), file(QStringLiteral("two.nc"), "%\nO2\n%\n")}, false);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        if (betweenFiles) {
            press(w);
            // Wait until the framed first file has gone out in full.
            QVERIFY(Line->waitForWritten(static_cast<int>(FrameProgram(first).size()), 5000));
            // Between the files nothing is under way, so the close must not ask.
            QTRY_VERIFY(!w->fileUnderWay());
            QTRY_VERIFY(label(w, "ProgressText").startsWith(QStringLiteral("Characters sent: 17 / 17")));
        }
        closeByHand(w, closeBox);
        QTRY_VERIFY(w.isNull());
        QVERIFY(!closeQuestion());
        // Only the first file went out before the close, and nothing before the start.
        QCOMPARE(Line->written(), betweenFiles ? FrameProgram(first) : QByteArray());
    }

    // The machine holds a file under way: after a moment the window says since
    // when and for how long, past the long-hold limit it warns, and the
    // machine's letting go clears both; nothing is lost.
    void machineHoldIsShown_data()
    {
        QTest::addColumn<int>("flow");
        QTest::addColumn<bool>("byCts");
        QTest::addColumn<QString>("by");
        // Each row names the flow mode, whether CTS rather than DC3 holds the line, and the word
        // the hold text must use.
        QTest::newRow("Xon/Xoff, DC3") << 2 << false << "XOFF";
        QTest::newRow("RTS/CTS+Xon/Xoff, DC3") << 3 << false << "XOFF";
        QTest::newRow("RTS/CTS, CTS off") << 1 << true << "CTS off";
        QTest::newRow("RTS/CTS+Xon/Xoff, CTS off") << 3 << true << "CTS off";
    }
    void machineHoldIsShown()
    {
        QFETCH(int, flow);
        QFETCH(bool, byCts);
        QFETCH(QString, by);
        const QByteArray program = sampleProgram(80);
        Line->setCts(1);
        auto *w = new TTransport;
        QPointer<TTransport> guard(w);
        Scope->attach(w);
        w->setLanguage(English);
        // The hold is shown after 100 ms and the warning comes after 2.5 s, short enough for the
        // test.
        w->setHoldTimes(std::chrono::milliseconds(100), std::chrono::milliseconds(2500));
        w->setPortSetting(portSetting(QStringLiteral("fake"), FlowTexts().at(flow), QStringLiteral("9600")));
        w->setFile(file(QStringLiteral("h.nc"), program));
        w->findChild<QCheckBox *>(QStringLiteral("CheckBox1"))->setChecked(false);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        auto *held = w->findChild<QLabel *>(QStringLiteral("HoldText"));
        auto *warning = w->findChild<QLabel *>(QStringLiteral("LongHoldText"));
        QVERIFY(held && warning);
        // The lamp of the signal that holds the line is the one that must turn amber.
        ComLed *lamp = led(w, byCts ? "ComLed1" : "ComLed2");
        press(w);
        QVERIFY(Line->waitForWritten(20, 3000));
        // Before any hold the hold text is hidden.
        QVERIFY(held->isHidden());

        const QTime heldAt = QTime::currentTime();
        if (byCts)
            Line->setCts(0);
        else
            Line->inject(QByteArray(1, Nc::DC3));
        // Once the hold shows, the amount sent is taken as the mark for the check that nothing
        // more goes out.
        QTRY_VERIFY(held->isVisible());
        const qsizetype heldSize = Line->written().size();
        // The text gives a wall-clock time HH:MM:SS and a duration 0:SS.
        const QRegularExpression shown(QStringLiteral("^Held by the machine \\(%1\\) since "
                                                      "([0-2][0-9]:[0-5][0-9]:[0-5][0-9]) \\(0:([0-5][0-9])\\)$")
                                           .arg(QRegularExpression::escape(by)));
        QRegularExpressionMatch m = shown.match(held->text());
        QVERIFY2(m.hasMatch(), qPrintable(held->text()));
        const int since = QTime::fromString(m.captured(1), QStringLiteral("HH:mm:ss")).msecsSinceStartOfDay();
        // The shortest distance around the 24-hour clock is used, so a hold that crosses midnight
        // still matches within 2 s.
        const int distance = std::abs(since - heldAt.msecsSinceStartOfDay());
        QVERIFY2(std::min(distance, 86400000 - distance) <= 2000, qPrintable(m.captured(1)));
        // Only while the duration still reads 0:00 is the warning surely not due yet.
        if (m.captured(2) == QLatin1String("00")) {
            QVERIFY(warning->isHidden());
            QVERIFY(!lamp->isWarning());
        }
        // The duration grows, the since-time stays.
        QTRY_VERIFY_WITH_TIMEOUT((m = shown.match(held->text())).hasMatch() && m.captured(2).toInt() >= 1, 5000);
        // The since-time does not move while the duration grows.
        QCOMPARE(QTime::fromString(m.captured(1), QStringLiteral("HH:mm:ss")).msecsSinceStartOfDay(), since);
        // Past the long-hold limit: the warning, and the holding signal's lamp turns amber.
        QTRY_VERIFY_WITH_TIMEOUT(warning->isVisible(), 8000);
        QCOMPARE(warning->text(), English.at(28));
        QVERIFY(lamp->isWarning());
        QVERIFY(held->isVisible());
        // During the whole hold nothing went out.
        QCOMPARE(Line->written().size(), heldSize); // nothing went out meanwhile

        if (byCts)
            Line->setCts(1);
        else
            Line->inject(QByteArray(1, Nc::DC1));
        // The release clears the hold text, the warning and the amber lamp.
        QTRY_VERIFY(held->isHidden());
        QVERIFY(warning->isHidden());
        QVERIFY(!lamp->isWarning());
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 15000);
        // After the release the file finishes complete.
        QCOMPARE(Line->written(), FrameProgram(program));
    }

    // A short hold (the machine's buffer filling) says nothing.
    void shortHoldSaysNothing()
    {
        const QByteArray program = sampleProgram(60);
        QPointer<TTransport> w =
            open(2, {file(QStringLiteral("b.nc"), program)}, false, QStringLiteral("9600"));
        auto *held = w->findChild<QLabel *>(QStringLiteral("HoldText"));
        QVERIFY(held);
        press(w);
        QVERIFY(Line->waitForWritten(20, 3000));
        // A one-second hold with the default hold times.
        Line->inject(QByteArray(1, Nc::DC3));
        QTest::qWait(1000);
        Line->inject(QByteArray(1, Nc::DC1));
        // The wait ends on whichever comes first, closing or the hold text showing; the next line
        // requires closing.
        QTRY_VERIFY_WITH_TIMEOUT(w.isNull() || held->isVisible(), 10000);
        QVERIFY(w.isNull());
        QCOMPARE(Line->written(), FrameProgram(program));
    }

    // The engine says the line has taken nothing for a while: the window
    // shows it until the line takes data again, and the file goes on.
    void stalledLineIsShown()
    {
        const QByteArray program = sampleProgram(60);
        QPointer<TTransport> w =
            open(2, {file(QStringLiteral("s.nc"), program)}, false, QStringLiteral("9600"));
        QVERIFY(QTest::qWaitForWindowExposed(w));
        auto *warning = w->findChild<QLabel *>(QStringLiteral("StalledText"));
        QVERIFY(warning->isHidden());
        press(w);
        QVERIFY(Line->waitForWritten(20, 3000));
        // The stall is signalled directly through the engine, not by stalling the line.
        Q_EMIT w->engine()->lineStalled(true);
        // The warning is checked without waiting, so the window must respond during the emit
        // itself.
        QVERIFY(warning->isVisible());
        QCOMPARE(warning->text(), English.at(12));
        QVERIFY(led(w, "ComLed2")->isWarning());
        // Clearing the stall hides the warning and ends the amber lamp at once.
        Q_EMIT w->engine()->lineStalled(false);
        QVERIFY(warning->isHidden());
        QVERIFY(!led(w, "ComLed2")->isWarning());
        QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 15000);
        QCOMPARE(Line->written(), FrameProgram(program));
    }

    // Characters sent of the file's total, and the time left once the rate is known.
    void progressInCharactersAndTimeLeft()
    {
        const QByteArray program = sampleProgram(300); // about 10 s at 9600 baud
        QPointer<TTransport> w =
            open(0, {file(QStringLiteral("t.nc"), program)}, false, QStringLiteral("9600"));
        // Before the start the progress text is empty.
        QVERIFY(label(w, "ProgressText").isEmpty());
        press(w);
        const QString total = TransferProgress::groupedNumber(program.size());
        // The total is over 999, so the comma grouping is exercised.
        QVERIFY(total.contains(QLatin1Char(',')));
        const QRegularExpression shown(QStringLiteral("^Characters sent: ([0-9,]+) / %1    Time left: (.*)$")
                                           .arg(QRegularExpression::escape(total)));
        QTRY_VERIFY(shown.match(label(w, "ProgressText")).hasMatch());
        // At first there is no rate yet, so the time left shows "--:--:--".
        QCOMPARE(shown.match(label(w, "ProgressText")).captured(2), QStringLiteral("--:--:--"));
        // Within 8 s the time left turns into H:MM:SS.
        QTRY_VERIFY_WITH_TIMEOUT(QRegularExpression(QStringLiteral("^[0-9]+:[0-5][0-9]:[0-5][0-9]$"))
                                     .match(shown.match(label(w, "ProgressText")).captured(2))
                                     .hasMatch(),
                                 8000);
        const QString sent = shown.match(label(w, "ProgressText")).captured(1);
        // Once the time left is known, some characters have been counted.
        QVERIFY(sent != QStringLiteral("0"));
        QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 20000);
    }

    // The time left: none in a file's first seconds or while nothing moves,
    // the rate of the last seconds otherwise, nothing left once finished.
    void timeLeft_data()
    {
        QTest::addColumn<qlonglong>("total");
        QTest::addColumn<QList<int>>("segments"); // per segment: pause before (ms), characters/s, length (ms)
        QTest::addColumn<int>("askAfter");        // ms after the last segment
        QTest::addColumn<int>("expected");        // seconds; -1 no estimate
        QTest::addColumn<int>("tolerance");
        QTest::newRow("first seconds") << 10000LL << QList<int>{0, 1000, 1500} << 0 << -1 << 0;
        // Example: 1000 characters/s for 5 s gives 5000 of 10000 done, so 5 s are left.
        QTest::newRow("steady rate") << 10000LL << QList<int>{0, 1000, 5000} << 0 << 5 << 1;
        // 20 s at 1000/s and 10 s at 500/s give 25000 done; the 75000 left at the recent 500/s
        // make 150 s.
        QTest::newRow("the last seconds count")
            << 100000LL << QList<int>{0, 1000, 20000, 0, 500, 10000} << 0 << 150 << 5;
        // 3000 done, then a second with no progress: 7000 left would be 7 s at 1000/s, but the
        // expected 10 s shows the idle second lowering the rate.
        QTest::newRow("a short hold") << 10000LL << QList<int>{0, 1000, 3000} << 1000 << 10 << 1;
        QTest::newRow("a stall") << 10000LL << QList<int>{0, 1000, 3000} << 5000 << -1 << 0;
        // 3000 done, 10 s stalled, then 3 s at 500/s: 4500 done, and 5500 left at 500/s is 11 s.
        QTest::newRow("after a stall, measured afresh")
            << 10000LL << QList<int>{0, 1000, 3000, 10000, 500, 3000} << 0 << 11 << 1;
        QTest::newRow("after a stall, first seconds")
            << 10000LL << QList<int>{0, 1000, 3000, 10000, 500, 1000} << 0 << -1 << 0;
        // A finished file has 0 left, even 20 s later when a stall would give no estimate.
        QTest::newRow("finished") << 5000LL << QList<int>{0, 1000, 5000} << 0 << 0 << 0;
        QTest::newRow("finished, asked later") << 5000LL << QList<int>{0, 1000, 5000} << 20000 << 0 << 0;
    }
    void timeLeft()
    {
        QFETCH(qlonglong, total);
        QFETCH(QList<int>, segments);
        QFETCH(int, askAfter);
        QFETCH(int, expected);
        QFETCH(int, tolerance);
        using std::chrono::milliseconds;
        // A fixed zero time point: every time is given explicitly, so the real clock plays no
        // part.
        const TransferProgress::Clock::time_point t0{};
        TransferProgress p;
        p.start(total, t0);
        qint64 done = 0;
        int t = 0;
        // Segments come in threes: the pause before it, the characters per second, and the length
        // in ms.
        for (int i = 0; i + 2 < segments.size(); i += 3) {
            t += segments.at(i);
            // Every 100 ms adds a tenth of the segment's rate, and done never goes past total.
            for (int step = 100; step <= segments.at(i + 2); step += 100) {
                done = std::min<qint64>(total, done + segments.at(i + 1) / 10);
                p.update(done, t0 + milliseconds(t + step));
            }
            t += segments.at(i + 2);
        }
        const std::optional<qint64> left = p.secondsLeft(t0 + milliseconds(t + askAfter));
        if (expected < 0) {
            QVERIFY2(!left, qPrintable(QString::number(left.value_or(-1))));
            // With no estimate, the text shows "--:--:--".
            QCOMPARE(p.timeLeftText(t0 + milliseconds(t + askAfter)), QStringLiteral("--:--:--"));
        } else {
            QVERIFY(left);
            QVERIFY2(std::abs(*left - expected) <= tolerance, qPrintable(QString::number(*left)));
        }
    }

    // What the hold line is made of: what holds, since when, for how long,
    // and when the warning comes.
    void machineHoldRules()
    {
        // The engine's names map to one of three holders; "XOFF, CTS off" means both.
        QCOMPARE(MachineHold::byFromEngine(QStringLiteral("XOFF")), MachineHold::By::Xoff);
        QCOMPARE(MachineHold::byFromEngine(QStringLiteral("CTS off")), MachineHold::By::Cts);
        QCOMPARE(MachineHold::byFromEngine(QStringLiteral("XOFF, CTS off")), MachineHold::By::Both);
        // Below an hour the text is M:SS, from 3600 s it is H:MM:SS, and a negative count shows as
        // 0:00.
        for (const auto &[seconds, text] : {std::pair{0, "0:00"}, {7, "0:07"}, {80, "1:20"}, {3599, "59:59"},
                                            {3600, "1:00:00"}, {3723, "1:02:03"}, {-3, "0:00"}})
            QCOMPARE(MachineHold::durationText(seconds), QLatin1String(text));

        using namespace std::chrono_literals;
        const MachineHold::Clock::time_point t0{};
        MachineHold hold;
        QCOMPARE(hold.shownAfter(), MachineHold::ShownAfter);
        QVERIFY(!hold.held());
        // Reported 5 s into the hold, at 00:00:03 by the clock: it began the day before.
        hold.reported(MachineHold::By::Cts, t0 + 5s, QDateTime(QDate(2024, 3, 1), QTime(0, 0, 3)));
        QVERIFY(hold.held());
        QCOMPARE(hold.by(), MachineHold::By::Cts);
        QCOMPARE(hold.sinceText(), QStringLiteral("23:59:58"));
        QCOMPARE(hold.seconds(t0 + 5s), 5);
        // 80.9 s counts as 80, a whole second not reached yet.
        QCOMPARE(hold.seconds(t0 + 80900ms), 80);
        // The next change is the next whole second of the hold, 81 s, also when asked exactly at
        // 80 s.
        QCOMPARE(hold.nextChange(t0 + 80900ms), t0 + 81s);
        QCOMPARE(hold.nextChange(t0 + 80s), t0 + 81s);
        // The warning starts exactly at WarnAfter and not a millisecond before.
        QVERIFY(!hold.isLong(t0 + MachineHold::WarnAfter - 1ms));
        QVERIFY(hold.isLong(t0 + MachineHold::WarnAfter));
        hold.end();
        QVERIFY(!hold.held());
        // After end() the hold is never long, whatever the time.
        QVERIFY(!hold.isLong(t0 + MachineHold::WarnAfter));

        // Shortened for a test: the warning's moment comes between two seconds.
        hold.setTimes(100ms, 2500ms);
        // Reported 100 ms into the hold at 14:02:11.500 by the clock, so it began at 14:02:11.400,
        // shown as 14:02:11.
        hold.reported(MachineHold::By::Xoff, t0 + 100ms, QDateTime(QDate(2024, 3, 1), QTime(14, 2, 11, 500)));
        QCOMPARE(hold.sinceText(), QStringLiteral("14:02:11"));
        // At 2.2 s the warning at 2.5 s comes before the next whole second at 3 s, so 2.5 s is the
        // next change.
        QCOMPARE(hold.nextChange(t0 + 2200ms), t0 + 2500ms);
        QVERIFY(hold.isLong(t0 + 2500ms));
        // Once the warning has come, the next change is the next whole second again.
        QCOMPARE(hold.nextChange(t0 + 2500ms), t0 + 3s);
    }

    void countAndClockTexts_data()
    {
        QTest::addColumn<qlonglong>("value");
        QTest::addColumn<QString>("grouped");
        QTest::addColumn<QString>("clock");
        // Each row gives a count, its comma-grouped form, and the same number read as seconds in
        // H:MM:SS.
        QTest::newRow("0") << 0LL << "0"
                           << "0:00:00";
        QTest::newRow("999") << 999LL << "999"
                             << "0:16:39";
        QTest::newRow("1000") << 1000LL << "1,000"
                              << "0:16:40";
        // Example: 20971520 s is 5825 hours, 1520 s left over, that is 25 min 20 s, so the hours
        // column has no upper limit.
        QTest::newRow("20 MB") << 20971520LL << "20,971,520"
                               << "5825:25:20";
        QTest::newRow("1234567") << 1234567LL << "1,234,567"
                                 << "342:56:07";
    }
    void countAndClockTexts()
    {
        QFETCH(qlonglong, value);
        QFETCH(QString, grouped);
        QFETCH(QString, clock);
        QCOMPARE(TransferProgress::groupedNumber(value), grouped);
        QCOMPARE(TransferProgress::clockText(value), clock);
    }
};

QTEST_MAIN(TransportWindowTest)
#include "tst_transport_window.moc"
