// The auto-mode window with real ports (socat pairs) and real files: a machine
// on a direct line asks for a program; machines behind a simulated adapter are
// learned by SHOW and served at the same time, each with its own programs; a
// reply that waits for its machine, dropped, and a window closed while one
// waits; a window closed in the middle of a transfer; the general settings'
// file-name letter; a port that does not open.

#include "AutoModeSession.h"
#include "NameKeyword.h"
#include "Platform.h"
#include "SimulatedMachines.h"
#include "UnitComPortFunction.h"
#include "UnitGeneralSettings.h"
#include "UnitOption.h"
#include "UnitWATransport.h"
#include "WindowTestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QToolButton>
#include <QtTest>

namespace {

// A program of about `size` bytes numbered `name` (O1234).
QByteArray program(const QByteArray &name, int size)
{
    QByteArray text = "%\n" + name + "(" + name + " PART)\n";
    for (int n = 1; text.size() < size; ++n)
        text += "N" + QByteArray::number(n * 10) + " G01 X" + QByteArray::number(n % 97) + ". Z-1. F0.2\n";
    return text + "M30\n%\n";
}

QStringList logLines(TWATransport *w)
{
    QStringList lines;
    auto *list = w->findChild<QListWidget *>(QStringLiteral("LogListBox"));
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

QString text(TWATransport *w, const char *name)
{
    if (auto *pane = w->findChild<QPlainTextEdit *>(QLatin1String(name))) return pane->toPlainText();
    return w->findChild<QLabel *>(QLatin1String(name))->text();
}

// A data folder, the program folder and a pseudo-terminal pair; windows closed at the end.
struct Rig
{
    QTemporaryDir dir;
    PtyPair pair{dir.path()};
    QString nc = dir.filePath(QStringLiteral("nc"));
    Rig()
    {
        QDir().mkpath(nc);
        Platform::setDataFolderOverride(dir.path());
    }
    ~Rig()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            w->close();
        QTest::qWait(10);
    }
    QString logFile(const QString &name) const
    {
        return dir.filePath(QStringLiteral("log/") + name + ".txt");
    }
    TWATransport *open(const QStringList &fields)
    {
        auto *w = new TWATransport;
        w->setPortSetting(fields);
        w->setWindowsSize(QStringLiteral("900,640,260,420"));
        w->show();
        return w;
    }
};

// The simulated adapter with machines at peers 0 (192.168.1.10) and 3
// (192.168.1.13), each with a folder of its own, on the far end of the pair.
struct RadioRig
{
    AdapterState state;
    AdapterSimulator adapter;
    SimulatedMachines machines{adapter};
    SerialLink link;
    static AdapterState peers()
    {
        AdapterState s;
        s.setValue(AdapterState::Peer0, QStringLiteral("192.168.1.10"));
        s.setValue(AdapterState::Field(AdapterState::Peer0 + 3), QStringLiteral("192.168.1.13"));
        return s;
    }
    explicit RadioRig(Rig &rig) : state(peers()), adapter(state)
    {
        adapter.setPeers(&machines);
        for (int i : {0, 3})
            machines.addMachine(i, rig.dir.filePath(QStringLiteral("machine%1").arg(i)));
        adapter.setWaker(link.waker());
        link.setSource(&adapter);
        link.open(*ParametersFromPortSetting(autoModeSetting(QStringLiteral("adapter"), rig.pair.machine(),
                                                             QStringLiteral("None"), QString(), QString())));
    }
    ~RadioRig() { link.close(); }
    // Machine `request` ("0:read:O1001") punches it through the radio.
    bool punch(const QString &request)
    {
        QString error;
        const auto r = SimulatedMachines::parseRequest(request, &error);
        if (!r || !machines.punch(*r)) return false;
        while (machines.pump()) {
        }
        return true;
    }
};

} // namespace

class AutoModeWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(QFileInfo::exists(binPath(QStringLiteral("cnc-sim")))); }

    // A machine on a direct line (Xon/Xoff) asks for O1234 and gets it byte for
    // byte ("O" as ":"); the window shows the request, what was sent, the log
    // (after the lines of the log file), its title, panels and geometry.
    void directLine()
    {
        Rig rig;
        QVERIFY(rig.pair.ready());
        const QByteArray o1234 = program("O1234", 3000);
        QVERIFY(writeFile(rig.nc + "/O1234.nc", o1234));
        QDir().mkpath(rig.dir.filePath(QStringLiteral("log")));
        QVERIFY(writeFile(rig.logFile(QStringLiteral("Lathe 1")),
                          "SUCCESS 2011-12-18 08:02:21 Device READ:old\r\n"));

        QProcess machine;
        const QString received = rig.dir.filePath(QStringLiteral("machine.bin"));
        machine.start(binPath(QStringLiteral("cnc-sim")),
                      {QStringLiteral("--port"), rig.pair.machine(), QStringLiteral("--baud"),
                       QStringLiteral("115200"), QStringLiteral("--ask"), QStringLiteral("O1234"),
                       QStringLiteral("--request"), QStringLiteral("--request"),
                       QStringLiteral("--punch-delay"), QStringLiteral("1500"), QStringLiteral("--output"),
                       received, QStringLiteral("--timeout"), QStringLiteral("120")});
        QVERIFY(machine.waitForStarted(20000));
        TWATransport *w =
            rig.open(autoModeSetting(QStringLiteral("Lathe 1"), rig.pair.pc(), QStringLiteral("Xon/Xoff"),
                                     rig.nc, QStringLiteral("None")));
        QTRY_VERIFY(w->isPortOpen());
        QCOMPARE(w->windowTitle(), QStringLiteral("Lathe 1-"));
        QCOMPARE(text(w, "StatusPanel0"), rig.pair.pc() + QStringLiteral("(115200,N,8,1)Xon/Xoff"));
        QCOMPARE(text(w, "StatusPanel1"), QStringLiteral("Path=%1 Ext=.nc").arg(rig.nc));
        QVERIFY(w->findChild<QWidget *>(QStringLiteral("ReceiveMemo"))->isVisible());
        QVERIFY(!w->findChild<QWidget *>(QStringLiteral("IPGridPanel"))->isVisible());
        QCOMPARE(w->getWindowsSize(), QStringLiteral("900,640,260,420"));

        // The window serves on this thread: wait with the events running.
        QTRY_COMPARE_WITH_TIMEOUT(machine.state(), QProcess::NotRunning, 120000);
        QCOMPARE(machine.exitCode(), 0);
        QCOMPARE(readFile(received), "\x12" + QByteArray(o1234).replace('O', ':') + "\x14");
        QTRY_VERIFY_WITH_TIMEOUT(text(w, "SendMemo").contains(QStringLiteral("M30")), 20000);
        QVERIFY(text(w, "ReceiveMemo").contains(QStringLiteral("O9999\nN1234")));
        const QStringList log = logLines(w);
        QCOMPARE(log.size(), 2);
        QCOMPARE(log.at(0), QStringLiteral("SUCCESS 2011-12-18 08:02:21 Device READ:old"));
        QVERIFY2(
            log.at(1).startsWith(QStringLiteral("SUCCESS ")) &&
                log.at(1).endsWith(QStringLiteral(" Device READ:") + rig.nc + QStringLiteral("/O1234.nc")),
            qPrintable(log.at(1)));
        // In the file as soon as it is made, not only when the window closes.
        QCOMPARE(readFile(rig.logFile(QStringLiteral("Lathe 1"))), (log.join("\r\n") + "\r\n").toLocal8Bit());
        w->close();
        QCOMPARE(readFile(rig.logFile(QStringLiteral("Lathe 1"))), (log.join("\r\n") + "\r\n").toLocal8Bit());
    }

    // Behind a simulated adapter: SHOW learns peers 0 and 3 (green, with their
    // addresses; the others stay red), then both machines ask at the same time
    // and each gets only its own programs, byte for byte.
    void wirelessLine()
    {
        Rig rig;
        QVERIFY(rig.pair.ready());
        RadioRig radio(rig);
        QVERIFY(radio.link.isOpen());
        const AdapterState &state = radio.state;
        AdapterSimulator &adapter = radio.adapter;
        const QMap<QString, QByteArray> programs{{QStringLiteral("O1001"), program("O1001", 4000)},
                                                 {QStringLiteral("O1002"), program("O1002", 2500)},
                                                 {QStringLiteral("O3003"), program("O3003", 120000)}};
        for (auto p = programs.begin(); p != programs.end(); ++p)
            QVERIFY(writeFile(rig.nc + "/" + p.key() + ".nc", p.value()));

        TWATransport *w =
            rig.open(autoModeSetting(QStringLiteral("Radio"), rig.pair.pc(), QStringLiteral("None"), rig.nc,
                                     QStringLiteral("Wireless")));
        QTRY_VERIFY(w->isPortOpen());
        QVERIFY(w->findChild<QWidget *>(QStringLiteral("IPGridPanel"))->isVisible());
        QVERIFY(!w->findChild<QWidget *>(QStringLiteral("ReceiveMemo"))->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(text(w, "IPAddr3"), QStringLiteral("192.168.1.13"), 30000);
        for (int i = 0; i < 8; ++i) {
            auto *label = w->findChild<QLabel *>(QStringLiteral("IPAddr%1").arg(i));
            const bool known = i == 0 || i == 3;
            QCOMPARE(label->text(), known ? state.value(AdapterState::Field(AdapterState::Peer0 + i))
                                          : QStringLiteral("0.0.0.0"));
            QVERIFY2(label->styleSheet().contains(known ? QStringLiteral("rgb(0, 255, 0)")
                                                        : QStringLiteral("rgb(255, 0, 0)")),
                     qPrintable(label->styleSheet()));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!adapter.inCommandMode() && w->session().queue().isEmpty() &&
                                     !w->session().runner().busy(),
                                 30000);

        QString error;
        QVERIFY(radio.machines.punch(*SimulatedMachines::parseRequest(QStringLiteral("0:read:O1001+O1002"), &error)));
        QVERIFY(radio.machines.punch(*SimulatedMachines::parseRequest(QStringLiteral("3:read:O3003"), &error)));
        while (radio.machines.pump()) {
        }
        const QString m0 = rig.dir.filePath(QStringLiteral("machine0/")),
                      m3 = rig.dir.filePath(QStringLiteral("machine3/"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m3 + "O3003.nc") && QFileInfo::exists(m0 + "O1002.nc"),
                                 60000);
        QCOMPARE(readFile(m0 + "O1001.nc"), programs.value(QStringLiteral("O1001")));
        QCOMPARE(readFile(m0 + "O1002.nc"), programs.value(QStringLiteral("O1002")));
        QCOMPARE(readFile(m3 + "O3003.nc"), programs.value(QStringLiteral("O3003")));
        QCOMPARE(QDir(m0).entryList(QDir::Files).size(), 2);
        QCOMPARE(QDir(m3).entryList(QDir::Files).size(), 1);
        // The send pane holds the program that went out last (its last lines
        // for a long one), not the adapter's commands that followed it.
        QTRY_VERIFY_WITH_TIMEOUT(w->session().queue().isEmpty() && !w->session().runner().busy(), 30000);
        QTest::qWait(300); // the panes follow at ten a second
        const QByteArray sent = text(w, "SendMemo").toLatin1();
        QVERIFY2(sent.endsWith("M30\n%\n"), sent.right(200).constData());
        QVERIFY(std::any_of(programs.begin(), programs.end(), [&](const QByteArray &p) {
            return p.endsWith(sent) && (sent.size() == p.size() || p.at(p.size() - sent.size() - 1) == '\n');
        }));
        QVERIFY2(sent.count('\n') <= 500 && sent.size() <= 64 * 1024,
                 QByteArray::number(sent.size()).constData());
        QVERIFY(text(w, "Memo0").contains(QStringLiteral("N1001\nN1002")));
        QVERIFY(text(w, "Memo3").contains(QStringLiteral("N3003")));
        const QStringList log = logLines(w);
        QCOMPARE(log.filter(QStringLiteral(" Device[0] READ:")).size(), 2);
        QCOMPARE(log.filter(QStringLiteral(" Device[3] READ:")).size(), 1);
        QCOMPARE(log.filter(QStringLiteral("SUCCESS ")).size(), 3);
        w->close();
    }

    // Behind a simulated adapter with Xon/Xoff: a machine's reply waits for
    // its DC1, which the machine does not send. The drop button, enabled while
    // it waits, drops it, and the adapter hears every machine again; closing
    // the window while another reply waits does the same, and the log file
    // says what was not sent.
    void replyThatWaits()
    {
        using namespace std::chrono_literals;
        Rig rig;
        QVERIFY(rig.pair.ready());
        RadioRig radio(rig);
        QVERIFY(radio.link.isOpen());
        AdapterSimulator &adapter = radio.adapter;
        QVERIFY(writeFile(rig.nc + "/O1001.nc", program("O1001", 2000)));
        QVERIFY(writeFile(rig.nc + "/O3003.nc", program("O3003", 2000)));
        auto mask = [&] { return adapter.state().value(AdapterState::PeerMask); };

        QPointer<TWATransport> w = new TWATransport;
        AutoModeSession::HoldTimes times = w->session().holdTimes();
        times.shown = 100ms;
        times.check = 50ms;
        w->session().setHoldTimes(times);
        w->setPortSetting(autoModeSetting(QStringLiteral("Radio"), rig.pair.pc(), QStringLiteral("Xon/Xoff"), rig.nc,
                                          QStringLiteral("Wireless")));
        w->show();
        auto *drop = w->findChild<QToolButton *>(QStringLiteral("ToolButtonDropReply"));
        QVERIFY(!drop->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(w->session().peerKnown(3) && !adapter.inCommandMode() &&
                                     w->session().queue().isEmpty() && !w->session().runner().busy(),
                                 30000);

        QVERIFY(radio.punch(QStringLiteral("0:read:O1001")));
        QTRY_VERIFY_WITH_TIMEOUT(drop->isEnabled(), 30000);
        QVERIFY2(drop->toolTip().contains(QStringLiteral("Device[0] READ:") + rig.nc + QStringLiteral("/O1001.nc")),
                 qPrintable(drop->toolTip()));
        QCOMPARE(mask(), QStringLiteral("01"));
        drop->click();
        QTRY_VERIFY(!drop->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(mask(), QStringLiteral("FF"), 20000);
        QVERIFY(logLines(w).last().contains(QStringLiteral("O1001.nc (not sent: dropped by the operator after")));

        QTRY_VERIFY(!adapter.inCommandMode() && w->session().queue().isEmpty() && !w->session().runner().busy());
        QVERIFY(radio.punch(QStringLiteral("3:read:O3003")));
        QTRY_VERIFY_WITH_TIMEOUT(drop->isEnabled(), 30000);
        QCOMPARE(mask(), QStringLiteral("08"));
        w->close();
        QTRY_VERIFY(w.isNull());
        QCOMPARE(mask(), QStringLiteral("FF"));
        const QByteArray log = readFile(rig.logFile(QStringLiteral("Radio")));
        QVERIFY2(log.endsWith("O3003.nc (not sent: auto mode was stopped)\r\n"), log.constData());
        QCOMPARE(QDir(rig.dir.filePath(QStringLiteral("machine0"))).entryList(QDir::Files).size(), 0);
    }

    // The general settings' file-name letter set to "Q" (not stored, read at
    // each request): a machine's request with (Q1234) is served.
    void fileNameKeyword()
    {
        Rig rig;
        QVERIFY(rig.pair.ready());
        QVERIFY(writeFile(rig.nc + "/O1234.nc", program("O1234", 500)));
        TOption option(rig.dir.path() + '/', rig.dir.path() + '/',
                       OptionEnvironment::fromPlatform(QRect(0, 0, 1024, 768)));
        TGeneralSettings dialog(&option);
        dialog.NameEdit->setText(QStringLiteral("Q"));
        auto *w = new TWATransport;
        w->setOptionsProvider([&option] { return AutoModeOptions::fromOption(option); });
        w->setPortSetting(autoModeSetting(QStringLiteral("Lathe"), rig.pair.pc(), QStringLiteral("None"), rig.nc));
        w->show();
        QTRY_VERIFY(w->isPortOpen());
        SerialWriter machine;
        SerialLink far;
        machine.setLink(&far);
        far.setSource(&machine);
        QVERIFY(far.open(*ParametersFromPortSetting(
            autoModeSetting(QStringLiteral("m"), rig.pair.machine(), QStringLiteral("None"), QString()))));
        QVERIFY(machine.write("\x12%\n:9999\n(Q1234)\n%\x14"));
        QTRY_VERIFY_WITH_TIMEOUT(!logLines(w).isEmpty(), 20000);
        dialog.NameEdit->setText(QStringLiteral("N"));
        QVERIFY2(logLines(w).first().startsWith(QStringLiteral("SUCCESS ")) &&
                     logLines(w).first().endsWith(QStringLiteral(" Device READ:") + rig.nc + QStringLiteral("/O1234.nc")),
                 qPrintable(logLines(w).first()));
        w->close();
        far.close();
    }

    // Closed while a long program goes out: the window goes at once, the port
    // is free again, and the log (with the request, and that its program was
    // cut off) is in the log file.
    void closeWhileSending()
    {
        Rig rig;
        QVERIFY(rig.pair.ready());
        QVERIFY(writeFile(rig.nc + "/O7000.nc", program("O7000", 400000)));
        QProcess machine;
        machine.start(binPath(QStringLiteral("cnc-sim")),
                      {QStringLiteral("--port"), rig.pair.machine(), QStringLiteral("--baud"),
                       QStringLiteral("9600"), QStringLiteral("--ask"), QStringLiteral("O7000"),
                       QStringLiteral("--punch-delay"), QStringLiteral("1500"), QStringLiteral("--timeout"),
                       QStringLiteral("120")});
        QVERIFY(machine.waitForStarted(20000));
        QStringList fields = autoModeSetting(QStringLiteral("Mill"), rig.pair.pc(), QStringLiteral("None"),
                                             rig.nc, QStringLiteral("None"));
        fields[PortBaud] = QStringLiteral("9600");
        QPointer<TWATransport> w = rig.open(fields);
        QTRY_VERIFY_WITH_TIMEOUT(!text(w, "SendMemo").isEmpty(), 60000);
        w->close();
        QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 20000);
        const QByteArray log = readFile(rig.logFile(QStringLiteral("Mill")));
        // The request, and that its program was cut off.
        QVERIFY2(log.startsWith("SUCCESS ") && log.contains(" Device READ:") &&
                     log.endsWith("O7000.nc (cut off: auto mode was stopped)\r\n") && log.count("\r\n") == 2,
                 log.constData());
        SerialLink again;
        QString error;
        QVERIFY2(again.open(*ParametersFromPortSetting(fields), &error), qPrintable(error));
        again.close();
        machine.kill();
        machine.waitForFinished(20000);
    }

    // A port that cannot be opened: the message (with the reason), then the window closes.
    void portDoesNotOpen()
    {
        Rig rig;
        QPointer<TWATransport> w =
            rig.open(autoModeSetting(QStringLiteral("Gone"), rig.dir.filePath(QStringLiteral("no-port")),
                                     QStringLiteral("None"), rig.nc, QStringLiteral("Wireless")));
        QVERIFY(!w->isPortOpen());
        QMessageBox *box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = visibleMessageBox()) != nullptr, 20000);
        QCOMPARE(box->windowTitle(), QStringLiteral("message"));
        QVERIFY2(box->text().startsWith(QStringLiteral("無法開啟連接埠\n")), qPrintable(box->text()));
        box->button(QMessageBox::Ok)->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 20000);
    }
};

QTEST_MAIN(AutoModeWindowTest)
#include "tst_automode_window.moc"
