// The send window over a fake port: its controls by mode, the start rules, the
// handshake, pause and continue, failures and closing.

#include "ComLed.h"
#include "NcFraming.h"
#include "SerialLink.h"
#include "UnitTransport.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QToolButton>
#include <QtTest>

namespace {
const QStringList English{
    QStringLiteral("Send"),     QStringLiteral("Line"),     QStringLiteral("The port cannot be opened."),
    QStringLiteral("Start"),    QStringLiteral("Continue"), QStringLiteral("Pause"),
    QStringLiteral("Programs"), QStringLiteral("Sent"),     QStringLiteral("Wait for machine"),
    QStringLiteral("Exit")};

} // namespace

class TransportWindowTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakePortScope> Scope;
    std::shared_ptr<FakeLine> Line;
    QTemporaryDir Dir;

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
        w->setLanguage(English);
        w->setPortSetting(portSetting(QStringLiteral("fake"), FlowTexts().at(flow), baud));
        w->setFileList(files);
        if (!standby) w->findChild<QCheckBox *>(QStringLiteral("CheckBox1"))->setChecked(false);
        w->show();
        return w;
    }
    static QString caption(TTransport *w)
    {
        return w->findChild<QToolButton *>(QStringLiteral("ToolButton1"))->text();
    }
    static void press(TTransport *w) { w->findChild<QToolButton *>(QStringLiteral("ToolButton1"))->click(); }
    static ComLed *led(TTransport *w, const char *name)
    {
        return w->findChild<ComLed *>(QLatin1String(name));
    }

private Q_SLOTS:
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
        QCOMPARE(box->isChecked(), standbyEnabled);
        QCOMPARE(w->findChild<QLabel *>(QStringLiteral("Label1"))->isEnabled(), ctsEnabled);
        QCOMPARE(led(w, "ComLed1")->isEnabled(), ctsEnabled);
        QCOMPARE(w->findChild<QLabel *>(QStringLiteral("Label2"))->isEnabled(), xonEnabled);
        QCOMPARE(led(w, "ComLed2")->isEnabled(), xonEnabled);
        QVERIFY(led(w, "ComLed2")->isLit());
        QCOMPARE(w->windowTitle(), QStringLiteral("Lathe-Send"));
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
        QTRY_COMPARE(led(w, "ComLed1")->isLit(), cts == 1);
        press(w);
        QTRY_COMPARE(caption(w), QStringLiteral("Pause"));
        QVERIFY(!led(w, "ComLed2")->isLit());
        if (startsAtOnce) {
            QVERIFY(Line->waitForWritten(1, 3000));
            QCOMPARE(Line->written().at(0), Nc::DC2); // no LF, no wait
        } else {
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
        led(w, "ComLed2")->setLit(false);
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
        QTest::qWait(300);
        QCOMPARE(Line->written(), QByteArray());
        const auto t = SerialSource::Clock::now();
        Line->setCts(1);
        QTRY_VERIFY(w.isNull());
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
        const int held = static_cast<int>(Line->written().size());
        QTest::qWait(200);
        QVERIFY(Line->written().size() <= held + 2);
        press(w);
        QTRY_COMPARE(caption(w), QStringLiteral("Pause"));
        auto *bar = w->findChild<QProgressBar *>(QStringLiteral("ProgressBar1"));
        QCOMPARE(bar->maximum(), static_cast<int>(program.size()));
        QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 10000);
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
        Line->inject(QByteArray(1, Nc::DC3));
        QTest::qWait(100);
        Line->inject(QByteArray(1, Nc::DC1));
        QTest::qWait(100);
        Line->inject(QByteArray(1, Nc::DC1));
        QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 10000);
        QCOMPARE(Line->written(), FrameProgram(program));
    }

    void portOpenFailure()
    {
        Line->setOpenError(QStringLiteral("fake: device busy"));
        QPointer<TTransport> w = open(2, {file(QStringLiteral("a.nc"), "%\n%\n")});
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = visibleMessageBox()) != nullptr);
        QCOMPARE(box->windowTitle(), QStringLiteral("message"));
        QVERIFY(box->text().startsWith(QStringLiteral("The port cannot be opened.")));
        QVERIFY(!w->isPortOpen());
        box->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(w.isNull());
    }

    void valueOutsideTablesRefused()
    {
        auto *w = new TTransport;
        QPointer<TTransport> guard(w);
        w->setLanguage(English);
        w->setPortSetting(QStringLiteral("Lathe,fake,14400,None,8,1,Xon/Xoff,/tmp,*.nc,None"));
        w->setFile(file(QStringLiteral("a.nc"), "%\n%\n"));
        w->show();
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = visibleMessageBox()) != nullptr);
        QCOMPARE(box->windowTitle(), QStringLiteral("message"));
        QVERIFY(box->text().contains(QStringLiteral("14400")));
        QVERIFY(box->text().contains(QStringLiteral("baud")));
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
        Line->setStalled(true);
        QTest::qWait(50);
        QElapsedTimer timer;
        timer.start();
        w->findChild<QToolButton *>(QStringLiteral("ToolButton2"))->click();
        QVERIFY(timer.elapsed() < 2000);
        QVERIFY(!Line->isOpen());
        QTRY_VERIFY(w.isNull());
    }

    // A file that cannot be read: the operator is told which, and how much of
    // it went out; the window stays open and nothing is reported finished.
    void unreadableFileIsReported()
    {
        const QString missing = Dir.filePath(QStringLiteral("gone.nc"));
        QPointer<TTransport> w = open(0, {missing}, false);
        press(w);
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = visibleMessageBox()) != nullptr);
        QCOMPARE(box->windowTitle(), QStringLiteral("message"));
        QVERIFY(box->text().contains(missing));
        QVERIFY(box->text().contains(QStringLiteral("0 of its characters")));
        box->button(QMessageBox::Ok)->click();
        QTest::qWait(100);
        QVERIFY(!w.isNull());
        QCOMPARE(Line->written(), QByteArray());
    }

    void lostPortTellsWhatWasSent()
    {
        const QString path = file(QStringLiteral("lost.nc"), sampleProgram(200));
        QPointer<TTransport> w = open(0, {path}, false, QStringLiteral("9600"));
        press(w);
        QVERIFY(Line->waitForWritten(20, 3000));
        Line->fail(QStringLiteral("adapter unplugged"));
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = visibleMessageBox()) != nullptr);
        QCOMPARE(box->windowTitle(), QStringLiteral("message"));
        QVERIFY(box->text().contains(path));
        QVERIFY(box->text().contains(QStringLiteral("adapter unplugged")));
        QVERIFY(!w->isPortOpen());
        box->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(w.isNull());
    }
};

QTEST_MAIN(TransportWindowTest)
#include "tst_transport_window.moc"
