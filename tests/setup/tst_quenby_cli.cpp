// Quenby without a window, as a script runs it: the program reads an
// adapter into a settings file and writes one to it over a pseudo-terminal
// pair whose far end the test plays as an adapter.
#include "AdapterFiles.h"
#include "AdapterResponder.h"
#include "TransferTestSupport.h"

#include <QProcess>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

const int Long = 60000; // ms; generous for a loaded machine

// An adapter on the machine end of a pseudo-terminal pair in a folder of its own.
class PtyAdapter
{
public:
    PtyAdapter() : Pty(Dir.path()), Adapter([this](const QByteArray &b) { Port.write(b); })
    {
        Port.setPortName(Pty.machine());
        Opened = Pty.ready() && Port.open(QIODevice::ReadWrite);
        QObject::connect(&Port, &QSerialPort::readyRead, [this] { Adapter.take(Port.readAll()); });
    }
    QTemporaryDir Dir;
    PtyPair Pty;
    bool Opened = false;
    AdapterResponder Adapter;
    QString file(const char *name) const { return Dir.filePath(QLatin1String(name)); }

private:
    QSerialPort Port;
};

struct Run
{
    int code = -1;
    QString out;
    QString err;
};

// Runs Quenby with `arguments` and lets the event loop serve the adapter meanwhile.
Run quenby(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(env); // no display: none is needed
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(binPath(QStringLiteral("Quenby")), arguments);
    Run run;
    if (!finished.wait(Long)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

AdapterSettings sample()
{
    return *AdapterSettings::fromFields({"Lathe 2", "10.0.0.1", "10.0.0.2", "0.0.0.0", "0.0.0.0", "0.0.0.0",
                                         "0.0.0.0", "0.0.0.0", "0.0.0.0", "192.168.1.10", "81", "4", "2", "1",
                                         "0", "6", "C", "1"});
}

} // namespace

class QuenbyCliTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readSavesSettingsFile();
    void writeSetsAdapter();
    void failures_data();
    void failures();
};

void QuenbyCliTest::readSavesSettingsFile()
{
    PtyAdapter adapter;
    QVERIFY(adapter.Opened);
    adapter.Adapter.Settings = sample();
    const QString file = adapter.file("lathe.ini");
    // A pseudo-terminal takes no 7-bit frame: 8 data bits.
    const Run run = quenby({QStringLiteral("--port"), adapter.Pty.pc(), QStringLiteral("--data"),
                            QStringLiteral("8"), QStringLiteral("--read"), file});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(run.out.trimmed(), QStringLiteral("Read Completed."));
    QCOMPARE(LoadAdapterSettingsFile(file).value_or(AdapterSettings{}), sample());
    QTRY_VERIFY(!adapter.Adapter.CommandMode); // the last command may still be on its way
}

void QuenbyCliTest::writeSetsAdapter()
{
    PtyAdapter adapter;
    QVERIFY(adapter.Opened);
    adapter.Adapter.CommandMode = true; // left there by an interrupted sequence
    const QString file = adapter.file("lathe.ini");
    QVERIFY(SaveAdapterSettingsFile(file, sample()));
    const Run run =
        quenby({QStringLiteral("--port"), adapter.Pty.pc(), QStringLiteral("--baud"), QStringLiteral("9600"),
                QStringLiteral("--data"), QStringLiteral("8"), QStringLiteral("--write"), file});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(run.out.trimmed(), QStringLiteral("setup Completed."));
    QCOMPARE(adapter.Adapter.Settings, sample());
    // The probe's echo brought it back to data mode before the sequence began.
    QCOMPARE(adapter.Adapter.Commands.value(0), QStringLiteral("TEST"));
    QCOMPARE(adapter.Adapter.Commands.value(1), QStringLiteral("ID Lathe 2"));
    QTRY_VERIFY(!adapter.Adapter.CommandMode); // the last command may still be on its way
}

void QuenbyCliTest::failures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    QTest::newRow("silent adapter") << "silent" << 4 << "Timeout.";
    QTest::newRow("port that does not open") << "no port" << 2 << "Open Port Error";
    QTest::newRow("damaged settings file") << "bad file" << 3 << "line 13 (channel number) holds \"7\"";
    QTest::newRow("line option not offered") << "bad option" << 1 << "--parity \"Mark\"";
    // Files are named ({} stands for the test's folder); the adapter is not touched.
    QTest::newRow("settings file that is not there")
        << "no file" << 3 << "{}/none.set: No such file or directory";
    QTest::newRow("read into a folder that is not there")
        << "no folder" << 3
        << "{}/missing/x.set cannot be saved: the folder {}/missing does not exist; the adapter was not read.";
}

void QuenbyCliTest::failures()
{
    QFETCH(QString, fault);
    QFETCH(int, code);
    QFETCH(QString, says);
    PtyAdapter adapter;
    QVERIFY(adapter.Opened);
    adapter.Adapter.Silent = fault == QLatin1String("silent");
    const QString file = adapter.file("a.ini");
    QVERIFY(SaveAdapterSettingsFile(file, sample()));
    if (fault == QLatin1String("bad file")) {
        QByteArray bytes = readFile(file);
        bytes.replace("\r\n4\r\n2\r\n", "\r\n7\r\n2\r\n");
        QVERIFY(writeFile(file, bytes));
    }
    QStringList args{QStringLiteral("--port"),
                     fault == QLatin1String("no port") ? adapter.file("none") : adapter.Pty.pc(),
                     QStringLiteral("--data"), QStringLiteral("8")};
    if (fault == QLatin1String("no folder"))
        args << QStringLiteral("--read") << adapter.file("missing/x.set");
    else
        args << QStringLiteral("--write") << (fault == QLatin1String("no file") ? adapter.file("none.set") : file);
    if (fault == QLatin1String("bad option")) args << QStringLiteral("--parity") << QStringLiteral("Mark");
    const Run run = quenby(args);
    QCOMPARE(run.code, code);
    says.replace(QStringLiteral("{}"), adapter.Dir.path());
    QVERIFY2(run.err.contains(says), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
    QVERIFY(adapter.Adapter.Commands.isEmpty());
}

QTEST_MAIN(QuenbyCliTest)
#include "tst_quenby_cli.moc"
