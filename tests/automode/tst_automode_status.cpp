// corvel-cli serve --status: its page, data and metrics read by a real HTTP
// client while machines on pseudo-terminal pairs ask for programs; requests
// that must be refused; clients that never read while a program goes out;
// and the page opened in headless Chromium.
#include "ServeTestSupport.h"

#include "SerialLink.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QtTest>

namespace {

struct Answer
{
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray header(const QByteArray &name) const { return Headers.value(name.toLower()); }
    QMap<QByteArray, QByteArray> Headers;
};

// A served program that takes a while on any line: about `kb` kilobytes.
QByteArray bigProgram(int kb)
{
    QByteArray p("%\nO1234(SHAFT)\n");
    for (int i = 1; p.size() < kb * 1024; ++i)
        p += "N" + QByteArray::number(i) + " G01 X12.5 Y-3.25 F200\n";
    return p + "M30\n%\n";
}

// corvel-cli serve --status on the given port settings, in a data folder.
class Server
{
public:
    Server(const QString &dataDir, const QStringList &names, const QString &status = QStringLiteral("0"))
    {
        QStringList args{QStringLiteral("--data-dir"), dataDir, QStringLiteral("serve"),
                         QStringLiteral("--status"), status};
        for (const QString &n : names)
            args << QStringLiteral("--setting") << n;
        Cli.start(binPath(QStringLiteral("corvel-cli")), args);
        Cli.waitForStarted(20000);
    }
    ~Server()
    {
        Cli.terminate();
        if (!Cli.waitForFinished(20000)) Cli.kill();
    }
    // Waits for the page's address; empty when serve did not say it.
    QString url()
    {
        static const QRegularExpression said(QStringLiteral("status page on (http://\\S+/)"));
        (void)QTest::qWaitFor( // an address not said is told by the empty answer
            [&] {
                Err += Cli.readAllStandardError();
                return said.match(QString::fromLocal8Bit(Err)).hasMatch() || Cli.state() != QProcess::Running;
            },
            20000);
        return said.match(QString::fromLocal8Bit(Err)).captured(1);
    }
    QProcess Cli;
    QByteArray Err;
};

Answer request(const QString &url, const QByteArray &method = "GET")
{
    static QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    QNetworkReply *reply =
        nam.sendCustomRequest(req, method, method == "POST" ? QByteArray("x=1") : QByteArray());
    Answer a;
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 20000)) {
        reply->abort();
        a.error = QNetworkReply::TimeoutError;
    }
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (method != "HEAD") a.body = reply->readAll();
    a.error = reply->error() == QNetworkReply::NoError || a.status ? QNetworkReply::NoError : reply->error();
    for (const auto &h : reply->rawHeaderPairs())
        a.Headers.insert(h.first.toLower(), h.second);
    reply->deleteLater();
    return a;
}

// The value at a dotted path ("program.name") of an object.
QJsonValue field(const QJsonValue &from, const char *path)
{
    QJsonValue v = from;
    for (const QString &key : QString::fromLatin1(path).split(QLatin1Char('.')))
        v = v.toObject().value(key);
    return v;
}

QJsonObject lineOf(const QString &base, const QString &name)
{
    const QJsonArray lines =
        field(QJsonDocument::fromJson(request(base + QStringLiteral("status.json")).body).object(), "lines")
            .toArray();
    for (const QJsonValue &l : lines)
        if (field(l, "name").toString() == name) return l.toObject();
    return {};
}

// What a raw connection gets back for `bytes`, read until it is closed or
// `ms` passed.
QByteArray rawExchange(const QUrl &url, const QByteArray &bytes, int ms = 10000)
{
    QTcpSocket s;
    s.connectToHost(url.host(), quint16(url.port()));
    if (!s.waitForConnected(10000)) return "no connection";
    s.write(bytes);
    QByteArray got;
    (void)QTest::qWaitFor( // what came by then is the answer; the caller judges it
        [&] {
            got += s.readAll();
            return s.state() != QAbstractSocket::ConnectedState || got.contains("\r\n\r\n");
        },
        ms);
    return got + s.readAll();
}

// Port settings served by corvel-cli serve --status, each over a
// pseudo-terminal pair in a folder of its own (its working folder), with
// O1234.nc there when `program` is given.
class Rig
{
public:
    Rig(const QList<QPair<QString, QString>> &lines, const QByteArray &program = {},
        const QString &status = QStringLiteral("0"))
    {
        QList<QStringList> settings;
        QStringList names;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QDir().mkpath(folder(i));
            Pairs.push_back(std::make_unique<PtyPair>(folder(i)));
            if (!program.isEmpty()) writeFile(folder(i) + QStringLiteral("/O1234.nc"), program);
            settings << autoModeSetting(lines.at(i).first, Pairs.back()->pc(), lines.at(i).second, folder(i));
            names << lines.at(i).first;
        }
        writeFile(Dir.filePath(QStringLiteral("Option.ini")), serveOptionFile(Dir.path(), settings));
        Serve = std::make_unique<Server>(Dir.path(), names, status);
    }
    QString folder(qsizetype i) const { return Dir.filePath(QString::number(i)); }
    PtyPair &pair(int i) { return *Pairs.at(size_t(i)); }
    // The page's address once serving (empty when serve did not start).
    QString base()
    {
        for (const auto &p : Pairs)
            if (!p->ready()) return QString();
        return Serve->url();
    }
    Server &server() { return *Serve; }

private:
    QTemporaryDir Dir;
    std::vector<std::unique_ptr<PtyPair>> Pairs;
    std::unique_ptr<Server> Serve;
};

// A machine at the far end of a pair: what it writes, and what it got.
struct Machine
{
    SerialWriter writer;
    SerialLink link;
    QByteArray got;
    std::function<void()> received;
    bool open(const QString &port)
    {
        writer.setLink(&link);
        link.setSource(&writer);
        QObject::connect(&link, &SerialLink::received, [this](const QByteArray &b) {
            got += b;
            if (received) received();
        });
        return link.open(*ParametersFromPortSetting(
            autoModeSetting(QStringLiteral("m"), port, QStringLiteral("None"), {})));
    }
    ~Machine() { link.close(); }
};

} // namespace

class AutoModeStatusTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(QFileInfo::exists(binPath(QStringLiteral("corvel-cli")))); }

    // One machine on Xon/Xoff asks for a program: the line is idle, then the
    // reply waits for its DC1 (held), goes out, is paused by DC3 halfway
    // (held, with progress), and ends (idle, counted) -- as the page's data
    // and the metrics tell it. A program name from the machine stays text.
    void lineThroughARequest()
    {
        const QByteArray program = bigProgram(48);
        Rig rig({{QStringLiteral("Mill \"1\""), QStringLiteral("Xon/Xoff")}}, program);
        const QString base = rig.base();
        QVERIFY2(base.startsWith(QLatin1String("http://127.0.0.1:")), rig.server().Err.constData());

        QTRY_COMPARE_WITH_TIMEOUT(field(lineOf(base, QStringLiteral("Mill \"1\"")), "state").toString(),
                                  QStringLiteral("idle"), 20000);
        const QJsonObject idle = lineOf(base, QStringLiteral("Mill \"1\""));
        QCOMPARE(field(idle, "port").toString(), rig.pair(0).pc());
        QVERIFY(field(idle, "program").isNull());
        const Answer health = request(base + "healthz");
        QCOMPARE(health.status, 200);
        QCOMPARE(health.body, QByteArray("ok\n"));

        // The machine asks for O1234 and for a name that is markup.
        Machine machine;
        QByteArray &got = machine.got;
        bool pauseAtFirst = true;
        machine.received = [&] {
            if (pauseAtFirst && got.size() > 1000) {
                pauseAtFirst = false;
                machine.writer.write("\x13"); // DC3: the machine's buffer is full
            }
        };
        QVERIFY(machine.open(rig.pair(0).machine()));
        QVERIFY(machine.writer.write("\x12%\n:9999\n(N=<script>alert(1)</script>)\n(N1234)\n%\x14"));

        // The ERROR reply for the markup name waits for the machine's DC1.
        QTRY_COMPARE_WITH_TIMEOUT(field(lineOf(base, QStringLiteral("Mill \"1\"")), "state").toString(),
                                  QStringLiteral("held"), 20000);
        QJsonObject held = lineOf(base, QStringLiteral("Mill \"1\""));
        QCOMPARE(field(held, "heldBy").toString(), QStringLiteral("DC1"));
        QVERIFY(QDateTime::fromString(field(held, "heldSince").toString(), Qt::ISODateWithMs).isValid());
        QCOMPARE(field(held, "program.kind").toString(), QStringLiteral("ERROR"));
        QVERIFY2(
            field(held, "log").toArray().first().toString().contains(QLatin1String("<script>alert(1.nc")),
            QJsonDocument(held).toJson().constData());
        QCOMPARE(field(held, "program.name").toString(), QStringLiteral("ERROR reply (<script>alert(1.nc)"));
        // Nothing of it has gone out yet.
        QCOMPARE(field(held, "program.bytes").toDouble(), 0.0);
        QCOMPARE(field(held, "program.percent").toDouble(), 0.0);

        // DC1: the ERROR reply goes, then the SEND job waits for a DC1 of its own.
        QVERIFY(machine.writer.write("\x11"));
        QTRY_VERIFY_WITH_TIMEOUT(got.contains("(ERROR)"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(
            field(lineOf(base, QStringLiteral("Mill \"1\"")), "program.name").toString(),
            QStringLiteral("O1234.nc"), 20000);
        got.clear();
        QVERIFY(machine.writer.write("\x11"));
        // Paused by DC3 after some of it: held, part way.
        QTRY_VERIFY_WITH_TIMEOUT(!pauseAtFirst, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(field(lineOf(base, QStringLiteral("Mill \"1\"")), "heldBy").toString(),
                                  QStringLiteral("DC3"), 20000);
        held = lineOf(base, QStringLiteral("Mill \"1\""));
        QCOMPARE(field(held, "state").toString(), QStringLiteral("held"));
        const QJsonObject part = field(held, "program").toObject();
        QCOMPARE(field(part, "size").toDouble(), double(program.size()));
        QVERIFY2(field(part, "percent").toDouble() > 0 && field(part, "percent").toDouble() < 100,
                 QJsonDocument(part).toJson().constData());
        QVERIFY(field(part, "secondsLeft").toDouble() >= 0);
        QCOMPARE(field(part, "machine").toString(), QStringLiteral("Device"));

        const QByteArray metricsHeld = request(base + "metrics").body;
        QVERIFY(metricsHeld.contains("corvel_line_state{line=\"Mill \\\"1\\\"\",state=\"held\"} 1\n"));
        QVERIFY(metricsHeld.contains("corvel_queue_jobs{line=\"Mill \\\"1\\\"\"} "));

        // A hold of two seconds and more is counted.
        QTRY_COMPARE_WITH_TIMEOUT(field(lineOf(base, QStringLiteral("Mill \"1\"")), "counters.holds").toInt(),
                                  1, 20000);
        QVERIFY(request(base + QStringLiteral("metrics"))
                    .body.contains("corvel_holds_total{line=\"Mill \\\"1\\\"\"} 1\n"));

        // DC1: the rest, then the line is idle.
        QVERIFY(machine.writer.write("\x11"));
        QTRY_VERIFY_WITH_TIMEOUT(got.endsWith("\x14"), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(field(lineOf(base, QStringLiteral("Mill \"1\"")), "state").toString(),
                                  QStringLiteral("idle"), 20000);
        const QJsonObject done = lineOf(base, QStringLiteral("Mill \"1\""));
        QVERIFY(field(done, "program").isNull());
        QCOMPARE(field(done, "counters.programs.READ success").toInt(), 1);
        QCOMPARE(field(done, "counters.programs.READ error").toInt(), 1);
        QVERIFY(field(done, "counters.bytesSent").toDouble() >= program.size());

        const Answer metrics = request(base + "metrics");
        QCOMPARE(metrics.status, 200);
        QVERIFY(metrics.header("content-type").startsWith("text/plain; version=0.0.4"));
        for (const char *expected :
             {"# TYPE corvel_programs_total counter\n",
              "corvel_programs_total{line=\"Mill \\\"1\\\"\",operation=\"READ\",result=\"success\"} 1\n",
              "corvel_programs_total{line=\"Mill \\\"1\\\"\",operation=\"READ\",result=\"error\"} 1\n",
              "# TYPE corvel_line_state gauge\n",
              "corvel_line_state{line=\"Mill \\\"1\\\"\",state=\"idle\"} 1\n",
              "corvel_line_up{line=\"Mill \\\"1\\\"\"} 1\n", "# TYPE corvel_port_losses_total counter\n",
              "corvel_port_losses_total{line=\"Mill \\\"1\\\"\"} 0\n"})
            QVERIFY2(metrics.body.contains(expected), expected);
    }

    // Only GET and HEAD of the four paths are answered; anything else is
    // refused with its status and changes nothing; too big a request is
    // refused and the server goes on answering.
    void refusedRequests_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("page") << QByteArray("GET") << QString() << 200;
        QTest::newRow("head of the data") << QByteArray("HEAD") << QStringLiteral("status.json") << 200;
        QTest::newRow("post") << QByteArray("POST") << QStringLiteral("status.json") << 405;
        QTest::newRow("put") << QByteArray("PUT") << QStringLiteral("metrics") << 405;
        QTest::newRow("delete") << QByteArray("DELETE") << QString() << 405;
        QTest::newRow("unknown path") << QByteArray("GET") << QStringLiteral("admin") << 404;
        QTest::newRow("a file beside it") << QByteArray("GET") << QStringLiteral("../Option.ini") << 404;
    }
    void refusedRequests()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        Rig rig({{QStringLiteral("Mill1"), QStringLiteral("None")}});
        const QString base = rig.base();
        QVERIFY2(!base.isEmpty(), rig.server().Err.constData());
        const Answer a = request(base + path, method);
        QCOMPARE(a.status, status);
        if (status == 405) QCOMPARE(a.header("allow"), QByteArray("GET, HEAD"));
        if (method == "HEAD") QVERIFY(a.body.isEmpty());
        if (status == 200 && path.isEmpty()) {
            QVERIFY(a.header("content-type").startsWith("text/html"));
            QVERIFY(a.header("content-security-policy").contains("default-src 'none'"));
            // Self-contained: nothing is loaded from elsewhere.
            QVERIFY(!a.body.contains("http://") && !a.body.contains("https://") && !a.body.contains("src="));
        }
        QCOMPARE(request(base + "healthz").status, 200);
    }

    void tooBigRequests_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("bodyBytes");
        QTest::newRow("huge header") << "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + QByteArray(200 * 1024, 'a') +
                                            "\r\n\r\n"
                                     << 0;
        QTest::newRow("many headers") << [] {
            QByteArray h = "GET / HTTP/1.1\r\nHost: x\r\n";
            for (int i = 0; i < 20000; ++i)
                h += "X-" + QByteArray::number(i) + ": y\r\n";
            return h + "\r\n";
        }() << 0;
        QTest::newRow("huge body") << QByteArray(
                                          "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n\r\n")
                                   << 4 * 1024 * 1024;
    }
    void tooBigRequests()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, bodyBytes);
        Rig rig({{QStringLiteral("Mill1"), QStringLiteral("None")}});
        const QString base = rig.base();
        QVERIFY2(!base.isEmpty(), rig.server().Err.constData());
        const QByteArray got = rawExchange(QUrl(base), head + QByteArray(bodyBytes, 'b'));
        QVERIFY2(got.isEmpty() || got.startsWith("HTTP/1.1 413") || got.startsWith("HTTP/1.1 4"),
                 got.left(200).constData());
        QVERIFY(!got.contains(" 200 "));
        QCOMPARE(request(base + "healthz").status, 200);
        QCOMPARE(rig.server().Cli.state(), QProcess::Running);
    }

    // A program going out at the line's pace shows as sending, with how far
    // it is and the time left. Meanwhile clients connect and never read (one
    // asks for the data again and again, one says nothing): every byte of
    // the program arrives all the same.
    void sendingWhileClientsNeverRead()
    {
        const QByteArray program = bigProgram(96);
        Rig rig({{QStringLiteral("Lathe"), QStringLiteral("None")}}, program);
        const QString base = rig.base();
        QVERIFY2(!base.isEmpty(), rig.server().Err.constData());
        const QUrl url(base);

        // Clients that never read.
        QTcpSocket silent, greedy;
        silent.connectToHost(url.host(), quint16(url.port()));
        greedy.connectToHost(url.host(), quint16(url.port()));
        QVERIFY(silent.waitForConnected(10000) && greedy.waitForConnected(10000));
        QByteArray asks;
        for (int i = 0; i < 200; ++i)
            asks += "GET /status.json HTTP/1.1\r\nHost: x\r\n\r\n";

        Machine machine;
        const QByteArray &got = machine.got;
        QVERIFY(machine.open(rig.pair(0).machine()));
        QVERIFY(machine.writer.write("\x12%\n:9999\n(N1234)\n%\x14"));

        QTRY_COMPARE_WITH_TIMEOUT(field(lineOf(base, QStringLiteral("Lathe")), "state").toString(),
                                  QStringLiteral("sending"), 20000);
        greedy.write(asks);
        QTRY_VERIFY_WITH_TIMEOUT(
            field(lineOf(base, QStringLiteral("Lathe")), "program.percent").toDouble() > 0, 20000);
        const QJsonObject going = lineOf(base, QStringLiteral("Lathe"));
        if (field(going, "state").toString() == QLatin1String("sending")) {
            QVERIFY(field(going, "program.percent").toDouble() < 100);
            QVERIFY(field(going, "program.secondsLeft").toDouble() >= 0);
            QCOMPARE(field(going, "program.name").toString(), QStringLiteral("O1234.nc"));
        } else {
            qWarning("the program went out before the page was read again (a loaded machine)");
        }
        for (int i = 0; i < 20 && !got.endsWith("\x14"); ++i) {
            greedy.write(asks);
            QTest::qWait(100);
        }

        // All of it arrives while the clients still read nothing.
        QTRY_VERIFY_WITH_TIMEOUT(got.endsWith("\x14"), 120000);
        QByteArray sent = program;
        sent.replace('O', ':');
        QCOMPARE(got.size(), sent.size() + 2);
        QVERIFY(got.mid(1, sent.size()) == sent);
        QTRY_COMPARE_WITH_TIMEOUT(field(lineOf(base, QStringLiteral("Lathe")), "state").toString(),
                                  QStringLiteral("idle"), 20000);
        QCOMPARE(rig.server().Cli.state(), QProcess::Running);
    }

    // A machine sends a program: the line is receiving. Its port goes away:
    // the line is lost and tried again, since when and why on the page,
    // counted in the metrics.
    void receivingThenLost()
    {
        Rig rig({{QStringLiteral("Mill1"), QStringLiteral("None")}});
        const QString base = rig.base();
        QVERIFY2(!base.isEmpty(), rig.server().Err.constData());
        QTRY_COMPARE_WITH_TIMEOUT(field(lineOf(base, QStringLiteral("Mill1")), "state").toString(),
                                  QStringLiteral("idle"), 20000);
        // A program arriving: receiving, from the machine of the direct line.
        {
            Machine machine;
            QVERIFY(machine.open(rig.pair(0).machine()));
            QVERIFY(machine.writer.write("\x12%\n:1000(FLANGE)\nG0 X0\n"));
            QTRY_COMPARE_WITH_TIMEOUT(field(lineOf(base, QStringLiteral("Mill1")), "state").toString(),
                                      QStringLiteral("receiving"), 20000);
            QCOMPARE(field(lineOf(base, QStringLiteral("Mill1")), "receiving").toArray(),
                     QJsonArray{QStringLiteral("Device")});
        }
        rig.pair(0).hangUp();
        QTRY_COMPARE_WITH_TIMEOUT(field(lineOf(base, QStringLiteral("Mill1")), "state").toString(),
                                  QStringLiteral("lost"), 20000);
        const QJsonObject lost = lineOf(base, QStringLiteral("Mill1"));
        QVERIFY(field(lost, "retrying").toBool());
        QVERIFY(!field(lost, "lostReason").toString().isEmpty());
        QVERIFY(QDateTime::fromString(field(lost, "lostSince").toString(), Qt::ISODateWithMs).isValid());
        QVERIFY(field(lost, "log").toArray().last().toString().contains(QLatin1String("trying again")));
        const QByteArray metrics = request(base + QStringLiteral("metrics")).body;
        QVERIFY(metrics.contains("corvel_port_losses_total{line=\"Mill1\"} 1\n"));
        QVERIFY(metrics.contains("corvel_line_up{line=\"Mill1\"} 0\n"));
        QVERIFY(metrics.contains("corvel_line_state{line=\"Mill1\",state=\"lost\"} 1\n"));
    }

    // The page in a real browser: its script fills in every line, and a
    // program name that is markup shows as text.
    void pageInABrowser()
    {
        const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (chromium.isEmpty())
            QSKIP("chromium is not installed here (scripts/setup installs it; CI has it)");
        Rig rig({{QStringLiteral("Mill1"), QStringLiteral("Xon/Xoff")},
                 {QStringLiteral("Lathe 2"), QStringLiteral("None")}});
        const QString base = rig.base();
        QVERIFY2(!base.isEmpty(), rig.server().Err.constData());

        // Mill1's machine asks for a program whose name is markup: its ERROR
        // reply waits for the machine's DC1.
        Machine machine;
        QVERIFY(machine.open(rig.pair(0).machine()));
        QVERIFY(machine.writer.write("\x12%\n:9999\n(N=<img src=x onerror=alert(1)>)\n%\x14"));
        QTRY_COMPARE_WITH_TIMEOUT(field(lineOf(base, QStringLiteral("Mill1")), "state").toString(),
                                  QStringLiteral("held"), 20000);

        QTemporaryDir profile;
        const QStringList common{QStringLiteral("--headless"),
                                 QStringLiteral("--no-sandbox"),
                                 QStringLiteral("--disable-gpu"),
                                 QStringLiteral("--no-first-run"),
                                 QStringLiteral("--user-data-dir=") + profile.path(),
                                 QStringLiteral("--virtual-time-budget=5000")};
        const ProgramRun dom = [&] {
            QProcess p;
            p.start(chromium, common + QStringList{QStringLiteral("--dump-dom"), base});
            ProgramRun r;
            if (!p.waitForFinished(120000)) p.kill();
            r.exitCode = p.exitCode();
            r.out = p.readAllStandardOutput();
            r.err = p.readAllStandardError();
            return r;
        }();
        QVERIFY2(dom.out.contains("data-line=\"Mill1\""), dom.err.right(2000).constData());
        QVERIFY(dom.out.contains("data-line=\"Lathe 2\""));
        QVERIFY(dom.out.contains("Held by the machine"));
        QVERIFY(dom.out.contains("Idle"));
        // The name is text: escaped in the DOM, no element made of it.
        QVERIFY(dom.out.contains("&lt;img src=x onerror=alert(1"));
        QVERIFY(!dom.out.contains("<img"));

        // The page as a phone and as a desktop show it (looked at by hand:
        // CORVEL_STATUS_SCREENSHOTS names a folder to keep them in).
        const QString keep = qEnvironmentVariable("CORVEL_STATUS_SCREENSHOTS");
        for (const QString &size : {QStringLiteral("390,844"), QStringLiteral("1280,800")}) {
            const QString png = (keep.isEmpty() ? profile.path() : keep) + QStringLiteral("/status-") +
                                QString(size).replace(QLatin1Char(','), QLatin1Char('x')) +
                                QStringLiteral(".png");
            QProcess p;
            p.start(chromium, common + QStringList{QStringLiteral("--hide-scrollbars"),
                                                   QStringLiteral("--window-size=") + size,
                                                   QStringLiteral("--screenshot=") + png, base});
            if (!p.waitForFinished(120000)) p.kill();
            QVERIFY2(QFileInfo(png).size() > 1000, p.readAllStandardError().right(2000).constData());
        }
    }

    // Where --status listens: loopback unless an address is given; what is
    // not an address or a port ends serve with its usage.
    void statusAddresses_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("said"); // empty: refused (exit 2)
        QTest::newRow("port alone") << QStringLiteral("0") << QStringLiteral("http://127.0.0.1:");
        QTest::newRow(":port") << QStringLiteral(":0") << QStringLiteral("http://127.0.0.1:");
        QTest::newRow("an address") << QStringLiteral("127.0.0.1:0") << QStringLiteral("http://127.0.0.1:");
        QTest::newRow("IPv6 loopback") << QStringLiteral("[::1]:0") << QStringLiteral("http://[::1]:");
        QTest::newRow("a name") << QStringLiteral("shopfloor:8080") << QString();
        QTest::newRow("port too big") << QStringLiteral(":70000") << QString();
        QTest::newRow("no port") << QStringLiteral("127.0.0.1:") << QString();
    }
    void statusAddresses()
    {
        QFETCH(QString, given);
        QFETCH(QString, said);
        Rig rig({{QStringLiteral("Mill1"), QStringLiteral("None")}}, {}, given);
        Server &server = rig.server();
        if (said.isEmpty()) {
            QVERIFY(server.Cli.waitForFinished(20000));
            QCOMPARE(server.Cli.exitCode(), 2);
            QVERIFY(server.Cli.readAllStandardError().contains("--status"));
            return;
        }
        const QString base = rig.base();
        QVERIFY2(base.startsWith(said), server.Err.constData());
        QCOMPARE(request(base + "healthz").status, 200);
    }
};

QTEST_GUILESS_MAIN(AutoModeStatusTest)
#include "tst_automode_status.moc"
