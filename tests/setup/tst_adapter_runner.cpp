// The job runner over a fake port, with the test playing the adapter: one
// job at a time, queued jobs wait for the running one, the time-out ends a
// job (its worker writes nothing more) and the next one runs.
#include "AdapterFiles.h"
#include "AdapterSession.h"
#include "ShowAnswer.h"
#include "TransferTestSupport.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The far end of the fake port as an adapter: data mode until "+++", then it
// echoes what it is sent (CR as CR LF), answers each command and ends every
// answer with the prompt; "EX" returns it to data mode. Runs on the test's
// thread, looking at what the port wrote every few milliseconds.
class ScriptedAdapter : public QObject
{
public:
    explicit ScriptedAdapter(std::shared_ptr<FakeLine> line, bool commandMode = false)
        : CommandMode(commandMode), Line(std::move(line))
    {
        connect(&Poll, &QTimer::timeout, this, &ScriptedAdapter::look);
        Poll.start(2);
    }
    bool CommandMode;
    bool Silent = false;      // a wrong speed: nothing it hears makes sense
    bool HoldPrompts = false; // keeps its prompts until release()
    int ShowLines = 26;       // lines of its answer to "SHOW"
    QStringList Commands;     // every command line taken in command mode

    void release()
    {
        HoldPrompts = false;
        Line->inject(Held);
        Held.clear();
    }

private:
    void look()
    {
        const QByteArray all = Line->written();
        const QByteArray fresh = all.mid(Seen);
        Seen = all.size();
        if (Silent) return;
        for (char c : fresh)
            take(c);
    }
    void take(char c)
    {
        if (!CommandMode) {
            Data += c;
            if (Data.endsWith("+++")) {
                Data.clear();
                CommandMode = true;
                prompt();
            }
            return;
        }
        if (c != '\r') {
            Line->inject(QByteArray(1, c));
            Typed += c;
            return;
        }
        Line->inject("\r\n");
        const QString command = QString::fromLatin1(Typed);
        Typed.clear();
        if (command == QLatin1String("EX")) {
            CommandMode = false;
            return;
        }
        if (command == QLatin1String("SHOW")) {
            for (const QString &l : showAnswerLines(fullShowValues()).mid(0, ShowLines))
                Line->inject(l.toLatin1() + "\r\n");
        } else if (!command.isEmpty()) {
            Commands << command;
            Line->inject("OK\r\n");
        }
        prompt();
    }
    void prompt()
    {
        if (HoldPrompts)
            Held += "MORVEIL>";
        else
            Line->inject("MORVEIL>");
    }

    std::shared_ptr<FakeLine> Line;
    QTimer Poll;
    qsizetype Seen = 0;
    QByteArray Data;
    QByteArray Typed;
    QByteArray Held;
};

SerialParameters fakePort()
{
    SerialParameters p;
    p.portName = QStringLiteral("fake");
    p.baudRate = 4800;
    return p;
}

// A session whose port is the fake line.
struct Rig
{
    std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
    AdapterSession session;
    QStringList events; // "start JOB" and "end JOB" in order

    explicit Rig()
    {
        session.link().setDeviceFactory([l = line] { return std::make_unique<FakeSerialDevice>(l); });
        QObject::connect(&session.runner(), &AdapterJobRunner::jobStarted,
                         [this](const QString &job) { events << QStringLiteral("start ") + job.left(4); });
        QObject::connect(&session.runner(), &AdapterJobRunner::jobFinished,
                         [this](const QString &job) { events << QStringLiteral("end ") + job.left(4); });
        QObject::connect(&session.runner(), &AdapterJobRunner::timedOut,
                         [this](const QString &job) { events << QStringLiteral("timeout ") + job.left(4); });
    }
    bool open()
    {
        QString error;
        const bool ok = session.open(fakePort(), &error);
        if (!ok) qWarning() << error;
        return ok;
    }
};

AdapterSettings sampleSettings()
{
    AdapterSettings s;
    s.id = QStringLiteral("L, \"2\"");
    s.linkToken.parts = {10, 0, 0, 1};
    s.peers[3].parts = {192, 168, 1, 10};
    s.peerMask = 0x08;
    s.channel = 2;
    s.frame = {1, true, true};
    return s;
}

const int Long = 20000; // ms; generous for a loaded machine

} // namespace

class AdapterRunnerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readThenWrite();
    void queuedJobWaitsForRunningOne_data();
    void queuedJobWaitsForRunningOne();
    void timeoutEndsJobAndNextRuns();
    void readAfterStuckExitKeepsItsTimeout();
    void stoppedWorkerIgnoresLatePrompt();
    void shortAnswerTimesOut();
    void lostLineIsNoSuccess();
    void closeAbandonsRunningJob();
    void writeRefusesValuesOutOfRange();
    void speed230400OnPseudoTerminal();
};

void AdapterRunnerTest::readThenWrite()
{
    Rig rig;
    ScriptedAdapter adapter(rig.line);
    QSignalSpy read(&rig.session, &AdapterSession::readCompleted);
    QSignalSpy written(&rig.session, &AdapterSession::setupCompleted);
    QVERIFY(rig.open());
    rig.session.read();
    QVERIFY(read.wait(Long));
    const auto reading = read.first().first().value<AdapterReading>();
    QVERIFY(reading.complete());
    QCOMPARE(reading.settings.id, QStringLiteral("Mill 3"));
    QCOMPARE(reading.settings.peers[7].text(), QStringLiteral("10.0.0.9"));
    // The probe went out first and found an adapter in data mode.
    QCOMPARE(rig.line->written(), QByteArray("TEST+++SHOW\rEX\r"));

    const AdapterSettings s = sampleSettings();
    QVERIFY(rig.session.write(s));
    QVERIFY(written.wait(Long));
    QStringList expected;
    for (int i = 0; i < AdapterSettings::Count; ++i)
        expected << AdapterCommandPrefixes().at(i) + s.fields().at(i);
    QCOMPARE(adapter.Commands, expected);
    QCOMPARE(adapter.Commands.first(), QStringLiteral("ID L, \"2\""));
    QVERIFY(rig.line->written().endsWith("FL 0\rEX\r"));
    QTRY_VERIFY_WITH_TIMEOUT(!adapter.CommandMode, Long);
    QCOMPARE(rig.events,
             (QStringList{"start TEST", "end TEST", "start SHOW", "end SHOW", "start SET,", "end SET,"}));
    QVERIFY(!rig.session.runner().busy());
}

void AdapterRunnerTest::queuedJobWaitsForRunningOne_data()
{
    QTest::addColumn<QString>("running");
    QTest::newRow("probe held by a line that takes nothing") << "TEST";
    QTest::newRow("EXIT waiting for its prompt") << "EXIT";
}

void AdapterRunnerTest::queuedJobWaitsForRunningOne()
{
    QFETCH(QString, running);
    Rig rig;
    const bool exit = running == QLatin1String("EXIT");
    // Left in command mode by an interrupted sequence: the probe's echo
    // queues "EXIT", whose prompt the adapter keeps back for a while.
    ScriptedAdapter adapter(rig.line, exit);
    adapter.HoldPrompts = exit;
    rig.line->setStalled(!exit);
    QSignalSpy read(&rig.session, &AdapterSession::readCompleted);
    QVERIFY(rig.open());
    QTRY_COMPARE_WITH_TIMEOUT(rig.session.runner().currentJob(), running, Long);
    rig.session.read();
    // Several ticks pass: the queued "SHOW" waits.
    QTest::qWait(600);
    QCOMPARE(rig.session.runner().currentJob(), running);
    QCOMPARE(rig.session.runner().queue(), QStringList{"SHOW"});
    QVERIFY(!rig.line->written().contains("+++"));

    if (exit)
        adapter.release();
    else
        rig.line->setStalled(false);
    QVERIFY(read.wait(Long));
    const QByteArray before = exit ? QByteArray("TEST\rEX\r") : QByteArray("TEST");
    QCOMPARE(rig.line->written(), before + "+++SHOW\rEX\r");
    QStringList events{"start TEST", "end TEST"};
    if (exit)
        events << "start EXIT"
               << "end EXIT";
    events << "start SHOW"
           << "end SHOW";
    QCOMPARE(rig.events, events);
}

void AdapterRunnerTest::timeoutEndsJobAndNextRuns()
{
    Rig rig;
    rig.session.runner().setTickInterval(std::chrono::milliseconds(20));
    rig.session.runner().setTimeoutTicks(10);
    ScriptedAdapter adapter(rig.line);
    adapter.Silent = true;
    QSignalSpy timedOut(&rig.session, &AdapterSession::timedOut);
    QSignalSpy written(&rig.session, &AdapterSession::setupCompleted);
    QSignalSpy decoded(&rig.session, &AdapterSession::readDecoded);
    // The adapter comes to its senses the moment the read times out, and a
    // prompt arrives late, when the read's worker waited for it no more.
    connect(&rig.session, &AdapterSession::timedOut, &adapter, [&] {
        adapter.Silent = false;
        rig.line->inject("MORVEIL>");
        rig.session.runner().setTimeoutTicks(Long / 20);
    });
    QVERIFY(rig.open());
    QTRY_VERIFY_WITH_TIMEOUT(rig.events.contains("end TEST"), Long);
    rig.session.read();
    QTRY_COMPARE_WITH_TIMEOUT(rig.session.runner().currentJob(), QStringLiteral("SHOW"), Long);
    QVERIFY(rig.session.write(sampleSettings())); // queued while the read waits
    QVERIFY(timedOut.wait(Long));
    QVERIFY(written.wait(Long));
    QCOMPARE(timedOut.size(), 1);
    // The read's sequence ended at its first wait: no "SHOW" ever went out.
    const QByteArray line = rig.line->written();
    QVERIFY2(line.startsWith("TEST+++"
                             "+++ID "),
             line.constData());
    QVERIFY(!line.contains("SHOW"));
    QTRY_COMPARE_WITH_TIMEOUT(adapter.Commands.size(), AdapterSettings::Count, Long);
    QCOMPARE(decoded.size(), 0);
    QCOMPARE(rig.events,
             (QStringList{"start TEST", "end TEST", "start SHOW", "timeout SHOW", "start SET,", "end SET,"}));
}

// An "EXIT" that never gets its prompt is ended by the time-out of the READ
// queued behind it; the READ's own job is then timed again, not left to wait
// for ever.
void AdapterRunnerTest::readAfterStuckExitKeepsItsTimeout()
{
    Rig rig;
    rig.session.runner().setTickInterval(std::chrono::milliseconds(20));
    rig.session.runner().setTimeoutTicks(10);
    ScriptedAdapter adapter(rig.line, true);
    adapter.HoldPrompts = true; // and never releases them
    QSignalSpy timedOut(&rig.session, &AdapterSession::timedOut);
    QVERIFY(rig.open());
    QTRY_COMPARE_WITH_TIMEOUT(rig.session.runner().currentJob(), QStringLiteral("EXIT"), Long);
    rig.session.read();
    QTRY_COMPARE_WITH_TIMEOUT(timedOut.size(), 2, Long);
    QCOMPARE(rig.events, (QStringList{"start TEST", "end TEST", "start EXIT", "timeout EXIT", "start SHOW",
                                      "timeout SHOW"}));
    QVERIFY(!rig.session.runner().busy());
    QCOMPARE(rig.session.runner().watchTicks(), -1);
}

void AdapterRunnerTest::stoppedWorkerIgnoresLatePrompt()
{
    auto line = std::make_shared<FakeLine>();
    SerialLink link;
    QVERIFY(link.open(std::make_unique<FakeSerialDevice>(line), fakePort()));
    ATThread worker(QStringLiteral("SHOW"), PlaySetupSequence, &link);
    link.setSource(&worker.writer());
    worker.start();
    QVERIFY(line->waitForWritten(3, Long));
    worker.stop();         // the time-out
    worker.prompt().set(); // the prompt comes after all
    QVERIFY(worker.wait(Long));
    QVERIFY(!worker.played());
    link.setSource(nullptr);
    QCOMPARE(line->written(), QByteArray("+++"));
    link.close();
}

void AdapterRunnerTest::shortAnswerTimesOut()
{
    Rig rig;
    rig.session.runner().setTickInterval(std::chrono::milliseconds(40));
    ScriptedAdapter adapter(rig.line);
    adapter.ShowLines = 13; // ends after the peer addresses
    QSignalSpy decoded(&rig.session, &AdapterSession::readDecoded);
    QSignalSpy completed(&rig.session, &AdapterSession::readCompleted);
    QSignalSpy timedOut(&rig.session, &AdapterSession::timedOut);
    QVERIFY(rig.open());
    QTRY_VERIFY_WITH_TIMEOUT(rig.events.contains("end TEST"), Long);
    rig.session.read();
    QVERIFY(timedOut.wait(Long));
    QCOMPARE(completed.size(), 0);
    QCOMPARE(decoded.size(), 1);
    const auto reading = decoded.first().first().value<AdapterReading>();
    QCOMPARE(reading.decoded, 13); // what came stays
    QCOMPARE(reading.settings.peers[7].text(), QStringLiteral("10.0.0.9"));
    QVERIFY(!rig.session.runner().busy());
}

// A port that fails in the middle of a WRITE: no "setup Completed.".
void AdapterRunnerTest::lostLineIsNoSuccess()
{
    Rig rig;
    ScriptedAdapter adapter(rig.line);
    QSignalSpy lost(&rig.session, &AdapterSession::lineLost);
    QSignalSpy written(&rig.session, &AdapterSession::setupCompleted);
    QVERIFY(rig.open());
    adapter.HoldPrompts = true;
    QVERIFY(rig.session.write(sampleSettings()));
    QTRY_VERIFY_WITH_TIMEOUT(adapter.CommandMode, Long);
    rig.line->fail(QStringLiteral("unplugged"));
    QVERIFY(lost.wait(Long));
    QVERIFY(!rig.session.isOpen());
    QVERIFY(!rig.session.runner().busy());
    QTest::qWait(300);
    QCOMPARE(written.size(), 0);
}

void AdapterRunnerTest::closeAbandonsRunningJob()
{
    Rig rig;
    ScriptedAdapter adapter(rig.line);
    adapter.HoldPrompts = true;
    QVERIFY(rig.open());
    rig.session.read();
    QTRY_VERIFY_WITH_TIMEOUT(adapter.CommandMode, Long); // "+++" went out
    rig.session.read();                                  // a second one queued
    rig.session.close();
    QVERIFY(!rig.session.isOpen());
    QVERIFY(!rig.session.runner().busy());
    QVERIFY(rig.session.runner().queue().isEmpty());
    QCOMPARE(rig.session.runner().capture().count(), 0);

    // The adapter stayed in command mode; the probe of the next open brings
    // it back to data mode, and a read then works.
    adapter.HoldPrompts = false;
    QSignalSpy read(&rig.session, &AdapterSession::readCompleted);
    rig.line->clearWritten();
    ScriptedAdapter again(rig.line, true);
    adapter.Silent = true;
    QVERIFY(rig.open());
    rig.session.read();
    QVERIFY2(read.wait(Long), rig.line->written().constData());
    QCOMPARE(rig.line->written(), QByteArray("TEST\rEX\r+++SHOW\rEX\r"));
}

void AdapterRunnerTest::writeRefusesValuesOutOfRange()
{
    Rig rig;
    QVERIFY(rig.open());
    AdapterSettings s;
    s.id = QStringLiteral("TOO LONG ID");
    QString error;
    QVERIFY(!rig.session.write(s, &error));
    QVERIFY2(error.contains(QLatin1String("TOO LONG ID")), qPrintable(error));
    s.id.clear();
    s.channel = 4;
    QVERIFY(!rig.session.write(s, &error));
    QVERIFY2(error.contains(QLatin1String("channel number")), qPrintable(error));
    QCOMPARE(rig.session.runner().queue(), QStringList{"TEST"});
}

// 230400 is not among the port texts; a port whose driver takes it gets it.
void AdapterRunnerTest::speed230400OnPseudoTerminal()
{
    QTemporaryDir dir;
    PtyPair pty(dir.path());
    if (!pty.ready()) QSKIP("no pseudo-terminal pair");
    QString error;
    QuenbyPort port = QuenbyPortDefaults({pty.pc()});
    port.baud = QStringLiteral("230400");
    port.data = QStringLiteral("8");
    const auto params = QuenbyPortParameters(port, &error);
    QVERIFY2(params, qPrintable(error));
    QCOMPARE(params->baudRate, 230400);
    QCOMPARE(params->dataBits, QSerialPort::Data8);

    QSerialPort machine(pty.machine());
    QVERIFY(machine.open(QIODevice::ReadWrite));
    AdapterSession session;
    QVERIFY2(session.open(*params, &error), qPrintable(error));
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += machine.readAll()).contains("TEST"), Long);
    session.close();
}

QTEST_GUILESS_MAIN(AdapterRunnerTest)
#include "tst_adapter_runner.moc"
