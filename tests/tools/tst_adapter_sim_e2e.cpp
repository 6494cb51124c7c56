// The real adapter-sim process over a socat pseudo-terminal pair, spoken to
// through the serial layer as a setup tool or auto mode speaks to an adapter.

#include "SerialLink.h"
#include "TransferTestSupport.h"
#include "UnitComPortFunction.h"

#include <QtTest>

class AdapterSimEndToEndTest : public QObject
{
    Q_OBJECT

    // adapter-sim on one end of a pair, the test on the other.
    struct Session
    {
        QTemporaryDir dir;
        PtyPair pair{dir.path()};
        QProcess sim;
        SerialWriter writer;
        SerialLink link; // closed (on destruction) before its writer goes
        QByteArray got;

        QString statePath() const { return dir.filePath(QStringLiteral("adapter.txt")); }
        bool start(const QStringList &options)
        {
            if (!pair.ready()) return false;
            sim.start(binPath(QStringLiteral("adapter-sim")),
                      QStringList{QStringLiteral("--port"), pair.machine(), QStringLiteral("--baud"),
                                  QStringLiteral("9600"), QStringLiteral("--data"), QStringLiteral("8"),
                                  QStringLiteral("--state"), statePath()} +
                          options);
            if (!sim.waitForStarted(20000)) return false;
            // Input that waits before the port is opened is dropped: wait until it is.
            sim.setReadChannel(QProcess::StandardError);
            QByteArray err;
            for (int i = 0; i < 400 && !err.contains("adapter-sim: on ") && sim.state() == QProcess::Running;
                 ++i) {
                sim.waitForReadyRead(50);
                err += sim.readAllStandardError();
            }
            if (!err.contains("adapter-sim: on ")) return false;
            writer.setLink(&link);
            link.setSource(&writer);
            QObject::connect(&link, &SerialLink::received, [this](const QByteArray &b) { got += b; });
            return link.open(*ParametersFromPortSetting(
                {QStringLiteral("test"), pair.pc(), QStringLiteral("9600"), QStringLiteral("None"),
                 QStringLiteral("8"), QStringLiteral("1"), QStringLiteral("None")}));
        }
        // Writes `text` and waits until what came back ends with `end`; returns it.
        QByteArray command(const QByteArray &text, const QByteArray &end = "MORVEIL>")
        {
            got.clear();
            if (!writer.write(text)) return "(write failed)";
            (void)QTest::qWaitFor([&] { return got.endsWith(end); }, 20000);
            return got;
        }
        // Ends the simulator as a terminal would; its report on standard output.
        QByteArray finish()
        {
            link.close();
            sim.terminate();
            sim.waitForFinished(20000);
            return sim.exitStatus() == QProcess::NormalExit && sim.exitCode() == 0
                       ? sim.readAllStandardOutput()
                       : QByteArray("(failed)");
        }
    };

private Q_SLOTS:
    void initTestCase() { QVERIFY(QFileInfo::exists(binPath(QStringLiteral("adapter-sim")))); }

    // Escape, SHOW, a set command, EX: the answers, and the setting in the state file.
    void commandSession()
    {
        Session s;
        QVERIFY(s.start({}));
        QCOMPARE(s.command("+++"), QByteArray("MORVEIL>"));
        const QList<QByteArray> show = s.command("SHOW\r").split('\n');
        QCOMPARE(show.size(), 28);
        QCOMPARE(show.at(0), QByteArray("SHOW\r"));
        QCOMPARE(show.at(23), QByteArray("Peer Mask : 00\r"));
        QCOMPARE(s.command("PM 04\r"), QByteArray("PM 04\r\nOK\r\nMORVEIL>"));
        QCOMPARE(s.command("EX\r", "EX\r\n"), QByteArray("EX\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(readFile(s.statePath()).contains("\npeer_mask=04\r\n"), 20000);
        QCOMPARE(s.finish(), QByteArray("mode=data\ncommands=3\nerrors=0\n"));
    }

    // An adapter at another speed: nothing comes back, nothing is taken.
    void silent()
    {
        Session s;
        QVERIFY(s.start({QStringLiteral("--silent")}));
        QVERIFY(s.writer.write("+++"));
        QVERIFY(s.writer.write("SHOW\r"));
        QTest::qWait(1500); // time for an answer that must not come
        QCOMPARE(s.got, QByteArray());
        QCOMPARE(s.finish(), QByteArray("mode=data\ncommands=0\nerrors=0\n"));
    }

    // An adapter left in command mode echoes the probe; an empty line and EX bring it back.
    void stuckInCommandMode()
    {
        Session s;
        QVERIFY(s.start({QStringLiteral("--stuck-in-command-mode")}));
        QCOMPARE(s.command("TEST", "TEST"), QByteArray("TEST"));
        QCOMPARE(s.command("\r"), QByteArray("\r\nERROR: unknown command\r\nMORVEIL>"));
        QCOMPARE(s.command("EX\r", "EX\r\n"), QByteArray("EX\r\n"));
        QCOMPARE(s.finish(), QByteArray("mode=data\ncommands=2\nerrors=1\n"));
    }

    // A machine behind the radio: after the first SHOW it punches its read
    // request (with its address in front, show-address being on) once the
    // peer mask lets the radio hear it, and stores what the PC sends while the
    // peer mask selects it.
    void machineBehindTheRadio()
    {
        Session s;
        const QString folder = s.dir.filePath(QStringLiteral("machine1"));
        QVERIFY(s.start({QStringLiteral("--peer"), QStringLiteral("1=10.0.0.2:") + folder,
                         QStringLiteral("--request"), QStringLiteral("1:read:O5+O6@0ms"),
                         QStringLiteral("--after-show")}));
        QCOMPARE(s.command("+++"), QByteArray("MORVEIL>"));
        QCOMPARE(s.command("AS 1\r"), QByteArray("AS 1\r\nOK\r\nMORVEIL>"));
        QVERIFY(s.command("SHOW\r").contains("Peer Token 1 Address    : 10.0.0.2\r\n"));
        QCOMPARE(s.command("PM FF\r"), QByteArray("PM FF\r\nOK\r\nMORVEIL>"));
        QCOMPARE(s.command("EX\r", "\x14"),
                 QByteArray("EX\r\n") + QByteArray("\x0A\x00\x00\x02", 4) + "\x12%\n:9999\nN5\nN6\n%\n\x14");
        QCOMPARE(s.command("+++"), QByteArray("MORVEIL>"));
        QCOMPARE(s.command("PM 02\r"), QByteArray("PM 02\r\nOK\r\nMORVEIL>"));
        QCOMPARE(s.command("EX\r", "EX\r\n"), QByteArray("EX\r\n"));
        QVERIFY(s.writer.write("\x12%\n:5(FIVE)\nM30\n%\n\x14"));
        QTRY_COMPARE_WITH_TIMEOUT(readFile(folder + QStringLiteral("/O5.nc")),
                                  QByteArray("%\nO5(FIVE)\nM30\n%\n"), 20000);
        QCOMPARE(s.finish(), QByteArray("mode=data\ncommands=6\nerrors=0\n"));
    }
};

QTEST_GUILESS_MAIN(AdapterSimEndToEndTest)
#include "tst_adapter_sim_e2e.moc"
