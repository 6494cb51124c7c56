// Quenby against the simulated adapter over a pseudo-terminal pair: the
// window reads and writes it, the probe of OPEN ends a command mode left
// over, an adapter at another speed times out; the command line reads and
// writes it.
#include "AdapterFiles.h"
#include "QuenbyWindowRig.h"
#include "SetupControls.h"
#include "TransferTestSupport.h"

#include <QLabel>
#include <QLineEdit>

namespace {

// adapter-sim on the machine end of a pseudo-terminal pair, its state in a file.
struct SimulatedAdapter
{
    QTemporaryDir dir;
    // Declared after dir on purpose: members are built in declaration order, so the temporary
    // folder exists before the pair's path is taken from it.
    PtyPair pty{dir.path()};
    QProcess sim;

    explicit SimulatedAdapter(const QStringList &options = {})
    {
        // A pseudo-terminal takes no 7-bit frame: 8 data bits on both ends.
        sim.start(binPath(QStringLiteral("adapter-sim")),
                  QStringList{QStringLiteral("--port"), pty.machine(), QStringLiteral("--data"),
                              QStringLiteral("8"), QStringLiteral("--state"), state()} +
                      options);
        sim.waitForStarted(Long);
    }
    ~SimulatedAdapter()
    {
        // Asks the simulator to end and kills it only if it is still running after Long, so a hung
        // simulator cannot outlive the test.
        sim.terminate();
        if (!sim.waitForFinished(Long)) sim.kill();
    }
    QString state() const { return dir.filePath(QStringLiteral("adapter.state")); }
    // The value of one key of the state file.
    QString stateValue(const QString &key) const
    {
        const QString prefix = key + QLatin1Char('=');
        for (const QByteArray &line : readFile(state()).split('\n'))
            if (line.startsWith(prefix.toLatin1()))
                return QString::fromLatin1(line.mid(prefix.size())).trimmed();
        return QString();
    }
};

// The window on the pc end of the pair, at 8 data bits.
struct Rig : QuenbyWindowRig
{
    explicit Rig(const SimulatedAdapter &adapter) : QuenbyWindowRig(adapter.pty.pc())
    {
        child<QComboBox>(window, "DataCom")->setCurrentText(QStringLiteral("8"));
    }
};

// Returns Quenby's exit code, -1 if it has not finished within Long (it is then killed), or -2 if
// it crashed; err is set only when it finished.
int quenby(const QStringList &arguments, QString *err)
{
    QProcess process;
    process.start(binPath(QStringLiteral("Quenby")), arguments);
    if (!process.waitForFinished(Long)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    *err = QString::fromLocal8Bit(process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
}

} // namespace

class QuenbyAdapterSimTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void windowReadsAndWrites();
    void windowTimesOutAtWrongSpeed();
    void commandLineWritesAndReads();
};

void QuenbyAdapterSimTest::windowReadsAndWrites()
{
    // The simulator starts in command mode, so READ can only succeed if the probe sent on OPEN has
    // brought it back to data mode.
    SimulatedAdapter adapter({QStringLiteral("--stuck-in-command-mode")});
    QVERIFY(adapter.pty.ready());
    Rig rig(adapter);
    rig.click("OPENButton");
    QCOMPARE(rig.button("OPENButton")->text(), QStringLiteral("CLOSE"));
    rig.click("READButton");
    QCOMPARE(rig.message(), QStringLiteral("message|Read Completed."));
    QVERIFY(child<QLabel>(rig.window, "VerText")->text().contains(QStringLiteral("simulated")));

    child<QLineEdit>(rig.window, "IDEdit")->setText(QStringLiteral("Mill 4"));
    child<IpAddressEdit>(rig.window, "IP5")->setText(QStringLiteral("10.0.0.6"));
    // Item index 3 is stored as channel "4", as the check on the state file shows: the radio items
    // count from zero, the channel from one.
    child<RadioGroup>(rig.window, "CNGroup")->setItemIndex(3);
    rig.click("PM5");
    rig.click("WRITEButton");
    QCOMPARE(rig.message(), QStringLiteral("message|setup Completed."));
    QTRY_COMPARE_WITH_TIMEOUT(adapter.stateValue(QStringLiteral("id")), QStringLiteral("Mill 4"), Long);
    QCOMPARE(adapter.stateValue(QStringLiteral("peer_5")), QStringLiteral("10.0.0.6"));
    QCOMPARE(adapter.stateValue(QStringLiteral("channel")), QStringLiteral("4"));
    QCOMPARE(adapter.stateValue(QStringLiteral("peer_mask")), QStringLiteral("20"));

    // What a new READ finds is what was written.
    const AdapterSettings written = *rig.window->settingsFromControls();
    rig.window->showSettings(AdapterSettings{});
    rig.click("READButton");
    QCOMPARE(rig.message(), QStringLiteral("message|Read Completed."));
    QCOMPARE(*rig.window->settingsFromControls(), written);
}

void QuenbyAdapterSimTest::windowTimesOutAtWrongSpeed()
{
    SimulatedAdapter adapter({QStringLiteral("--silent")});
    QVERIFY(adapter.pty.ready());
    Rig rig(adapter);
    rig.click("OPENButton");
    rig.click("READButton");
    // With the simulator silent, READ ends in a time-out but the port stays open: OPEN still reads
    // CLOSE.
    QCOMPARE(rig.message(), QStringLiteral("message|Timeout."));
    QCOMPARE(rig.button("OPENButton")->text(), QStringLiteral("CLOSE"));
}

void QuenbyAdapterSimTest::commandLineWritesAndReads()
{
    SimulatedAdapter adapter;
    QVERIFY(adapter.pty.ready());
    AdapterSettings s;
    s.id = QStringLiteral("Lathe 9");
    s.peers[0].parts = {10, 0, 0, 2};
    s.peerMask = 0x01;
    s.speed = 5;
    s.frame = {1, true, true};
    const QString in = adapter.dir.filePath(QStringLiteral("in.ini"));
    const QString out = adapter.dir.filePath(QStringLiteral("out.ini"));
    QVERIFY(SaveAdapterSettingsFile(in, s));
    const QStringList line{QStringLiteral("--port"), adapter.pty.pc(), QStringLiteral("--data"),
                           QStringLiteral("8")};
    QString err;
    // The file written to the simulator and the one read back from it must match byte for byte, so
    // the check covers both the settings and the file's layout.
    QCOMPARE(quenby(line + QStringList{QStringLiteral("--write"), in}, &err), 0);
    QCOMPARE(adapter.stateValue(QStringLiteral("frame_code")), QStringLiteral("B"));
    QCOMPARE(quenby(line + QStringList{QStringLiteral("--read"), out}, &err), 0);
    QCOMPARE(readFile(out), readFile(in));
}

// QTEST_MAIN rather than the GUI-less variant, because the rig builds a real window with widgets.
QTEST_MAIN(QuenbyAdapterSimTest)
#include "tst_quenby_adapter_sim.moc"
