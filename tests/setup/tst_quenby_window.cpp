// Quenby's window, offscreen, over a fake port whose far end answers as an
// adapter: OPEN probes, READ fills the form, WRITE sends the form, a silent
// adapter times out; the settings file menu; Setup.ini.
#include "AdapterResponder.h"
#include "Platform.h"
#include "QuenbyWindowRig.h"
#include "SetupControls.h"
#include "TransferTestSupport.h"
#include "UnitSetup.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {

// An adapter on the far end of a fake line: looks at what the port wrote
// every few milliseconds.
class FakeAdapter : public QObject
{
public:
    // The responder's replies are injected into the shared line, so the window's port receives
    // them as input.
    explicit FakeAdapter(std::shared_ptr<FakeLine> line)
        : Adapter([line](const QByteArray &b) { line->inject(b); }), Line(std::move(line))
    {
        // Every 2 ms the adapter gets only the bytes written since the last tick; for example,
        // with Seen at 4 and written() holding "TEST\rEX", it gets "\rEX" and Seen becomes 7.
        connect(&Poll, &QTimer::timeout, this, [this] {
            const QByteArray all = Line->written();
            const QByteArray fresh = all.mid(Seen);
            Seen = all.size();
            Adapter.take(fresh);
        });
        Poll.start(2);
    }
    // Public so tests can set what the adapter holds or how it behaves, and can read the commands
    // it received.
    AdapterResponder Adapter;

private:
    std::shared_ptr<FakeLine> Line;
    QTimer Poll;
    // How many bytes of written() have already been passed to Adapter.
    qsizetype Seen = 0;
};

// The window with its port on a fake line.
struct Rig : QuenbyWindowRig
{
    // One FakeLine shared by the window's serial device and any FakeAdapter built on rig.line.
    std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
    Rig() : QuenbyWindowRig(QStringLiteral("fake"))
    {
        // The factory copies the shared pointer, so every device it makes has rig.line as its far
        // end.
        window->session().link().setDeviceFactory(
            [l = line] { return std::make_unique<FakeSerialDevice>(l); });
    }
};

// Answers the next file dialog with `path`.
void answerFileDialog(const QString &path)
{
    // The zero-delay timer runs from the event loop, so it must be queued before the action that
    // opens the dialog; until a QFileDialog is the active modal widget it queues itself again.
    QTimer::singleShot(0, [path] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog) return answerFileDialog(path); // not up yet
        dialog->selectFile(path);
        // QFileDialog::accept() is protected, so the call goes through the public
        // QDialog::accept(), which still dispatches to the file dialog's override.
        static_cast<QDialog *>(dialog)->accept();
    });
}

} // namespace

class QuenbyWindowTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void openReadWrite();
    void probeEndsCommandModeLeftOver();
    void closeBeforeFirstTick();
    void readThatDoesNotEnd_data();
    void readThatDoesNotEnd();
    void portThatDoesNotOpen();
    void settingsFileRoundTrip();
    void damagedSettingsFileLoadsNothing();
    void setupIniKeepsToolBar();
    void networkPortTyped();
};

// Opens the port, checks the probe, READs the adapter's settings into the form, changes the form,
// WRITEs it back and closes again.
void QuenbyWindowTest::openReadWrite()
{
    Rig rig;
    FakeAdapter adapter(rig.line);
    // The eighteen fields the adapter reports when the window READs it.
    adapter.Adapter.Settings = *AdapterSettings::fromFields(
        {"Mill 3", "10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6", "10.0.0.7",
         "10.0.0.8", "10.0.0.9", "05", "3", "3", "1", "1", "3", "B", "0"});
    QVERIFY(!rig.button("READButton")->isEnabled());

    rig.click("OPENButton");
    QCOMPARE(rig.button("OPENButton")->text(), QStringLiteral("CLOSE"));
    // The button text changes at once, but READ and WRITE are enabled only after the open
    // completes, so this check has to wait.
    QTRY_VERIFY(rig.button("READButton")->isEnabled() && rig.button("WRITEButton")->isEnabled());
    QCOMPARE(rig.line->parameters().baudRate, 4800);
    QCOMPARE(rig.line->parameters().dataBits, 7);
    // After at least four bytes, the whole written stream must be exactly the probe, so nothing
    // else went out on open.
    QTRY_VERIFY_WITH_TIMEOUT(rig.line->written().size() >= 4, Long); // the probe
    QCOMPARE(rig.line->written(), QByteArray("TEST"));
    rig.shot(QStringLiteral("open"));

    rig.click("READButton");
    QVERIFY(rig.window->progressForm()->isVisible());
    QVERIFY(rig.window->progressForm()->isModal());
    QTRY_VERIFY_WITH_TIMEOUT(rig.window->progressForm()->bar()->value() > 0, Long);
    rig.shot(QStringLiteral("progress"));
    // rig.message() joins the box title and its text with "|".
    QCOMPARE(rig.message(), QStringLiteral("message|Read Completed."));
    QVERIFY(!rig.window->progressForm()->isVisible());
    rig.shot(QStringLiteral("read"));
    QCOMPARE(child<QLineEdit>(rig.window, "IDEdit")->text(), QStringLiteral("Mill 3"));
    QCOMPARE(child<QLabel>(rig.window, "VerText")->text(), QStringLiteral("Firmware Version = T-RF 2.07"));
    QCOMPARE(child<QLabel>(rig.window, "JTText")->text(), QStringLiteral("10.0.0.250"));
    QCOMPARE(child<QLabel>(rig.window, "PTText")->text(), QStringLiteral("3"));
    QCOMPARE(child<QLabel>(rig.window, "BRPText")->text(), QStringLiteral("3600"));
    QCOMPARE(child<QLabel>(rig.window, "ATText")->text(), QStringLiteral("512"));
    QCOMPARE(child<IpAddressEdit>(rig.window, "IP8")->text(), QStringLiteral("10.0.0.1"));
    QCOMPARE(child<IpAddressEdit>(rig.window, "IP7")->text(), QStringLiteral("10.0.0.9"));
    // PM0 and PM2 are checked and PM1 is not.
    QVERIFY(rig.button("PM0")->isChecked() && !rig.button("PM1")->isChecked() &&
            rig.button("PM2")->isChecked());
    QCOMPARE(child<RadioGroup>(rig.window, "CNGroup")->itemIndex(), 2);
    QCOMPARE(child<RadioGroup>(rig.window, "BRGroup")->itemIndex(), 2);
    QCOMPARE(child<RadioGroup>(rig.window, "PBGroup")->itemIndex(), 1);
    QCOMPARE(child<RadioGroup>(rig.window, "DBGroup")->itemIndex(), 1);
    QCOMPARE(child<RadioGroup>(rig.window, "SBGroup")->itemIndex(), 1);
    QCOMPARE(child<RadioGroup>(rig.window, "SAGroup")->itemIndex(), 1);
    QCOMPARE(child<RadioGroup>(rig.window, "TFNGroup")->itemIndex(), 1);
    // The form, read back into settings, equals what the adapter holds, so READ lost no field.
    QCOMPARE(*rig.window->settingsFromControls(), adapter.Adapter.Settings);

    // The operator changes the form; WRITE sends it, in order, and the adapter takes it.
    child<QLineEdit>(rig.window, "IDEdit")->setText(QStringLiteral("Lathe, 2"));
    rig.click("PM7");
    child<RadioGroup>(rig.window, "CNGroup")->setItemIndex(3);
    child<RadioGroup>(rig.window, "PBGroup")->setItemIndex(2);
    child<IpAddressEdit>(rig.window, "IP3")->setText(QStringLiteral("192.168.1.10"));
    // Cleared so that written() holds only the WRITE sequence.
    rig.line->clearWritten();
    rig.click("WRITEButton");
    QVERIFY(rig.window->progressForm()->isVisible());
    QCOMPARE(rig.message(), QStringLiteral("message|setup Completed."));
    const AdapterSettings sent = *rig.window->settingsFromControls();
    QCOMPARE(adapter.Adapter.Settings, sent);
    QCOMPARE(adapter.Adapter.Settings.id, QStringLiteral("Lathe, 2"));
    // 0x85 is the read mask with the PM7 click added (0x05 | 0x80).
    QCOMPARE(adapter.Adapter.Settings.peerMask, quint8(0x85));
    QStringList expected;
    // Each command is its field's prefix followed by the field's text, in field order.
    for (int i = 0; i < AdapterSettings::Count; ++i)
        expected << AdapterCommandPrefixes().at(i) + sent.fields().at(i);
    QCOMPARE(adapter.Adapter.Commands, expected);
    QCOMPARE(adapter.Adapter.Commands.at(16), QStringLiteral("COMBL F"));
    // The sequence opens with "+++" followed directly by the ID command; the comma and space in
    // the ID pass unchanged, and a carriage return ends the command.
    QVERIFY(rig.line->written().startsWith("+++ID Lathe, 2\r"));
    // After the last command the adapter must have left command mode.
    QTRY_VERIFY_WITH_TIMEOUT(!adapter.Adapter.CommandMode, Long);

    // The same button, now labelled CLOSE, closes the port.
    rig.click("OPENButton");
    QCOMPARE(rig.button("OPENButton")->text(), QStringLiteral("OPEN"));
    QVERIFY(!rig.button("READButton")->isEnabled() && !rig.button("WRITEButton")->isEnabled());
    QVERIFY(!rig.line->isOpen());
}

// An adapter left in command mode is brought out by the probe: after "TEST\r" the window sends
// "EX\r", and nothing else.
void QuenbyWindowTest::probeEndsCommandModeLeftOver()
{
    Rig rig;
    FakeAdapter adapter(rig.line);
    adapter.Adapter.CommandMode = true; // an earlier sequence was cut off
    rig.click("OPENButton");
    QTRY_VERIFY_WITH_TIMEOUT(!adapter.Adapter.CommandMode, Long);
    QCOMPARE(rig.line->written(), QByteArray("TEST\rEX\r"));
    rig.click("READButton");
    QCOMPARE(rig.message(), QStringLiteral("message|Read Completed."));
    // A WRITE of a form that cannot be written tells why and sends nothing.
    child<IpAddressEdit>(rig.window, "IP2")->setText(QStringLiteral("10.0."));
    rig.line->clearWritten();
    rig.click("WRITEButton");
    QVERIFY(rig.message().contains(QStringLiteral("\"10.0.\"")));
    QVERIFY(!rig.window->progressForm()->isVisible());
    // Waiting 300 ms with nothing written shows that nothing is sent late either.
    QTest::qWait(300);
    QVERIFY(rig.line->written().isEmpty());
}

// Clicking OPEN and then CLOSE at once must leave nothing queued to run.
void QuenbyWindowTest::closeBeforeFirstTick()
{
    Rig rig;
    rig.click("OPENButton");
    rig.click("OPENButton");
    QCOMPARE(rig.button("OPENButton")->text(), QStringLiteral("OPEN"));
    QVERIFY(!rig.button("READButton")->isEnabled() && !rig.button("WRITEButton")->isEnabled());
    QTest::qWait(400); // four ticks' time: nothing may run
    QVERIFY(rig.line->written().isEmpty());
    QVERIFY(!rig.window->session().runner().isRunning());
}

void QuenbyWindowTest::readThatDoesNotEnd_data()
{
    QTest::addColumn<bool>("unplug");
    QTest::addColumn<QString>("says");
    QTest::newRow("silent adapter: time-out, the port stays open") << false << "message|Timeout.";
    QTest::newRow("port lost: closed, with the reason") << true << "unplugged";
}

// The adapter never answers; in the unplug row the line also fails mid-read.
void QuenbyWindowTest::readThatDoesNotEnd()
{
    QFETCH(bool, unplug);
    QFETCH(QString, says);
    Rig rig;
    FakeAdapter adapter(rig.line);
    adapter.Adapter.Silent = true;
    rig.click("OPENButton");
    rig.click("READButton");
    // The next wait or write on the device reports this error.
    if (unplug) rig.line->fail(QStringLiteral("the adapter was unplugged"));
    QMessageBox *box = nullptr;
    // Polls until a message box is visible; the lambda stores it in `box`.
    QVERIFY(QTest::qWaitFor([&] { return (box = visibleMessageBox()) != nullptr; }, Long));
    if (!unplug) {
        // Under "Timeout.", what to check; and the title "message" has its room.
        for (const char *check : {"speed and frame", "cable", "power"})
            QVERIFY2(box->informativeText().contains(QLatin1String(check)),
                     qPrintable(box->informativeText()));
    }
    // The box must be wide enough for its title in the sub-window title-bar font, plus
    // TitleBarRoom.
    const QFontMetrics title(QApplication::font("QMdiSubWindowTitleBar"));
    QVERIFY2(box->width() >= title.horizontalAdvance(box->windowTitle()) + TMain::TitleBarRoom,
             qPrintable(QString::number(box->width())));
    QVERIFY(rig.message().contains(says));
    QVERIFY(!rig.window->progressForm()->isVisible());
    // A timeout keeps the port open (CLOSE); a failed port is closed (OPEN) and READ is disabled.
    QCOMPARE(rig.button("OPENButton")->text(), unplug ? QStringLiteral("OPEN") : QStringLiteral("CLOSE"));
    QCOMPARE(rig.button("READButton")->isEnabled(), !unplug);
}

void QuenbyWindowTest::portThatDoesNotOpen()
{
    Rig rig;
    // FakeSerialDevice::open returns this text as its error.
    rig.line->setOpenError(QStringLiteral("Permission denied"));
    rig.click("OPENButton");
    QMessageBox *box = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (box = visibleMessageBox()) != nullptr; }, Long));
    QCOMPARE(box->text(), QStringLiteral("Open Port Error"));
    QVERIFY(box->informativeText().contains(QStringLiteral("Permission denied")));
    rig.shot(QStringLiteral("message-openporterror"));
    // Once the box is dismissed, the window is back in the closed state.
    box->accept();
    QCOMPARE(rig.button("OPENButton")->text(), QStringLiteral("OPEN"));
    QVERIFY(!rig.button("READButton")->isEnabled() && !rig.button("WRITEButton")->isEnabled());
}

void QuenbyWindowTest::settingsFileRoundTrip()
{
    Rig rig;
    const QString path = rig.folder.filePath(QStringLiteral("mill.ini"));
    child<QLineEdit>(rig.window, "IDEdit")->setText(QStringLiteral("M 1"));
    child<IpAddressEdit>(rig.window, "IP8")->setText(QStringLiteral("10.1.2.3"));
    rig.click("PM0");
    rig.click("PM3");
    child<RadioGroup>(rig.window, "CNGroup")->setItemIndex(2);
    child<RadioGroup>(rig.window, "PBGroup")->setItemIndex(1);
    child<RadioGroup>(rig.window, "DBGroup")->setItemIndex(1);
    child<RadioGroup>(rig.window, "SBGroup")->setItemIndex(1);
    // A snapshot of the form, compared after the file is loaded back.
    const AdapterSettings chosen = *rig.window->settingsFromControls();

    answerFileDialog(path);
    rig.window->findChild<QAction *>(QStringLiteral("SaveSettings"))->trigger();
    const QByteArray saved = readFile(path);
    // A section header, then one field per CRLF line; addresses left unset are saved as 0.0.0.0.
    QVERIFY(saved.startsWith("[Tarvik Settings]\r\nM 1\r\n10.1.2.3\r\n0.0.0.0\r\n"));
    QVERIFY(saved.endsWith("\r\n09\r\n3\r\n1\r\n0\r\n0\r\n1\r\nB\r\n0\r\n"));

    // The form is reset to defaults, so the load has to bring back every field.
    rig.window->showSettings(AdapterSettings{});
    QVERIFY(rig.window->settingsFromControls() != chosen);
    answerFileDialog(path);
    rig.window->findChild<QAction *>(QStringLiteral("LoadSettings"))->trigger();
    QCOMPARE(*rig.window->settingsFromControls(), chosen);
    QVERIFY(rig.button("PM3")->isChecked());
}

void QuenbyWindowTest::damagedSettingsFileLoadsNothing()
{
    Rig rig;
    const QString path = rig.folder.filePath(QStringLiteral("bad.ini"));
    QVERIFY(writeFile(path,
                      "[Tarvik Settings]\r\nM 1\r\n10.1.2.3\r\n0.0.0.0\r\n0.0.0.0\r\n0.0.0.0\r\n"
                      "0.0.0.0\r\n0.0.0.0\r\n0.0.0.0\r\n0.0.0.0\r\n0.0.0.0\r\nZZ\r\n3\r\n1\r\n0\r\n0\r\n"
                      "1\r\nB\r\n0\r\n"));
    answerFileDialog(path);
    rig.window->findChild<QAction *>(QStringLiteral("LoadSettings"))->trigger();
    const QString text = rig.message();
    QVERIFY2(text.contains(QStringLiteral("line 12")) && text.contains(QStringLiteral("\"ZZ\"")),
             qPrintable(text));
    // The form still holds the defaults it started with, so no field of the damaged file was
    // taken.
    QCOMPARE(*rig.window->settingsFromControls(), AdapterSettings{});
}

void QuenbyWindowTest::setupIniKeepsToolBar()
{
    QString ini;
    {
        Rig rig;
        ini = rig.window->setupIniPath();
        child<QComboBox>(rig.window, "BaudCom")->setCurrentText(QStringLiteral("115200"));
        child<QComboBox>(rig.window, "ParityCom")->setCurrentText(QStringLiteral("Even"));
        child<QComboBox>(rig.window, "DataCom")->setCurrentText(QStringLiteral("8"));
        child<QComboBox>(rig.window, "FlowCom")->setCurrentText(QStringLiteral("RTS/CTS"));
        // EXIT writes Setup.ini.
        rig.click("EXITButton");
        const QByteArray written = readFile(ini);
        // A UTF-8 byte order mark, then the header, the port name "fake" given to the rig, baud,
        // parity, data bits, stop bits "1" and flow.
        QVERIFY(written.startsWith(
            "\xEF\xBB\xBF[Tarvik SETUP]\r\nfake\r\n115200\r\nEven\r\n8\r\n1\r\nRTS/CTS\r\n"));
        // The next start in that folder selects them again.
        Platform::setDataFolderOverride(rig.folder.path());
        TMain again;
        QCOMPARE(again.port().baud, QStringLiteral("115200"));
        QCOMPARE(again.port().parity, QStringLiteral("Even"));
        QCOMPARE(again.port().data, QStringLiteral("8"));
        QCOMPARE(again.port().flow, QStringLiteral("RTS/CTS"));
    }
}

// A device server in the network is typed into the port box: a malformed
// name is refused with what is wrong; a good one is kept in Setup.ini and
// offered again at the next start.
void QuenbyWindowTest::networkPortTyped()
{
    const QString name = QStringLiteral("rfc2217://192.168.1.40:4001");
    {
        Rig rig;
        const QString ini = rig.window->setupIniPath();
        auto *port = child<QComboBox>(rig.window, "PortCom");
        // A network name with no port number, refused when OPEN is clicked.
        port->setEditText(QStringLiteral("tcp://lathe"));
        rig.click("OPENButton");
        QMessageBox *box = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (box = visibleMessageBox()) != nullptr; }, Long));
        QVERIFY2(box->informativeText().contains(QStringLiteral("the port number is missing")),
                 qPrintable(box->informativeText()));
        box->accept();
        QCOMPARE(rig.button("OPENButton")->text(), QStringLiteral("OPEN"));
        port->setEditText(name);
        rig.click("EXITButton");
        // The typed name is saved on a line of its own.
        QVERIFY(readFile(ini).contains("\r\n" + name.toUtf8() + "\r\n"));
        Platform::setDataFolderOverride(rig.folder.path());
        TMain again;
        QCOMPARE(again.port().port, name);
    }
}

QTEST_MAIN(QuenbyWindowTest)
#include "tst_quenby_window.moc"
