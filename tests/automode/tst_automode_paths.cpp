// Files that machines name: the helper that opens them beneath a served
// folder (with openat2 and with the walk of single steps), and end to end: a
// program swapped for a link after its request was taken is not what goes
// out; two processes saving into one folder never overwrite each other; a
// request of two million lines through corvel-cli serve costs one log line
// and little memory.
#include "AutoModeRequest.h"
#include "AutoModeSession.h"
#include "BeneathFolder.h"
#include "FakeSerialDevice.h"
#include "NcFraming.h"
#include "ServeTestSupport.h"

#include <QDirIterator>
#include <QScopeGuard>
#include <QSet>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The child process of twoSavers(): stores `count` programs named FLANGE with
// cover off into the port folder, each program telling who stored it.
int saver(const QString &port, const QString &id, int count)
{
    AutoModeOptions o;
    o.cover = false;
    const AutoModeRequests requests(port, QStringLiteral("*.nc"), false);
    for (int i = 0; i < count; ++i) {
        const AutoModeOutcome out = requests.handle(
            0, {"%", "O1000(FLANGE)", QStringLiteral("(SAVER %1 %2)").arg(id).arg(i), "M30", "%"}, o);
        if (out.log.size() != 1 || out.log.first().status != QLatin1String("SUCCESS")) return 1;
    }
    return 0;
}

// Peak memory of a process, in KB (VmHWM).
qint64 peakMemory(qint64 pid)
{
    for (const QByteArray &line : readFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

class AutoModePathsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir Dir;
    QString Root, Outside;

    // Everything outside the root, as it is.
    QStringList outside() const
    {
        QStringList all;
        QDirIterator it(Outside, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo f(it.next());
            all << f.filePath() + QLatin1Char(' ') + QString::number(f.size());
        }
        all.sort();
        return all;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(Dir.isValid());
        Root = Dir.filePath(QStringLiteral("root"));
        Outside = Dir.filePath(QStringLiteral("outside"));
        for (const QString &d : {Root + "/sub", Root + "/dir.nc", Outside})
            QVERIFY(QDir().mkpath(d));
        QVERIFY(writeFile(Root + QStringLiteral("/prog.nc"), "PROG"));
        QVERIFY(writeFile(Root + QStringLiteral("/sub/deep.nc"), "DEEP"));
        QVERIFY(writeFile(Outside + QStringLiteral("/secret.nc"), "SECRET"));
        QVERIFY(QFile::link(QStringLiteral("../prog.nc"), Root + QStringLiteral("/sub/inner.nc")));
        QVERIFY(QFile::link(Outside + QStringLiteral("/new.nc"), Root + QStringLiteral("/dangling.nc")));
        QVERIFY(QFile::link(Outside, Root + QStringLiteral("/out")));
        QVERIFY(::mkfifo(QFile::encodeName(Root + QStringLiteral("/fifo.nc")).constData(), 0600) == 0);
    }

    // Each way of opening and storing: with openat2() and renameat2(), and
    // with the walk of steps and the older ways of claiming a name.
    void beneathFolder_data()
    {
        QTest::addColumn<int>("fallback");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("outcome");
        using O = BeneathFolder::Outcome;
        const QList<std::tuple<const char *, QString, QString, O>> rows{
            {"a program", "file", "prog.nc", O::Done},
            {"a program below", "file", "sub/deep.nc", O::Done},
            {"a link to a program inside", "file", "sub/inner.nc", O::Link},
            {"a dangling link", "file", "dangling.nc", O::Link},
            {"a link in the middle", "file", "out/secret.nc", O::Link},
            {"a parent step", "file", "../outside/secret.nc", O::Refused},
            {"not there", "file", "absent.nc", O::Missing},
            {"a pipe does not hold the open", "file", "fifo.nc", O::NotFile},
            {"a folder", "file", "dir.nc", O::NotFile},
            {"a folder below", "folder", "sub", O::Done},
            {"a folder link", "folder", "out", O::Link},
            {"one new folder", "make", "new", O::Done},
            {"two new folders", "make", "a/b", O::Missing},
            {"a new folder behind a link", "make", "out/x", O::Link},
            {"replacing a program", "replace", "prog.nc", O::Done},
            {"replacing a dangling link", "replace", "dangling.nc", O::Link},
            {"replacing a folder", "replace", "dir.nc", O::NotFile},
            {"a new name passes a dangling link", "new", "dangling.nc", O::Done},
        };
        using F = BeneathFolder::Fallback;
        for (const auto &[fallback, way] : {std::pair{F::None, ""}, std::pair{F::HardLink, "walk, link(): "},
                                            std::pair{F::Exclusive, "walk, O_EXCL: "}})
            for (const auto &[name, op, path, outcome] : rows)
                QTest::newRow(qPrintable(QStringLiteral("%1%2").arg(way, name)))
                    << int(fallback) << op << path << int(outcome);
    }
    void beneathFolder()
    {
        QFETCH(int, fallback);
        QFETCH(QString, op);
        QFETCH(QString, path);
        QFETCH(int, outcome);
        BeneathFolder::setFallback(BeneathFolder::Fallback(fallback));
        const auto back = qScopeGuard([] { BeneathFolder::setFallback(BeneathFolder::Fallback::None); });
        const QStringList before = outside();
        const BeneathFolder root(Root);
        QVERIFY(root.isOpen());
        BeneathFolder::Result r;
        if (op == QLatin1String("file")) {
            std::unique_ptr<QFile> file;
            r = root.openFile(path, &file);
            QCOMPARE(bool(file), r.ok());
            if (file) QCOMPARE(file->readAll(), readFile(Root + QLatin1Char('/') + path));
        } else if (op == QLatin1String("folder") || op == QLatin1String("make")) {
            BeneathFolder folder;
            r = root.openFolder(path, op == QLatin1String("make"), &folder);
            QCOMPARE(folder.isOpen(), r.ok());
            if (r.ok()) QVERIFY(QFileInfo(Root + QLatin1Char('/') + path).isDir());
            QDir(Root + QStringLiteral("/new")).removeRecursively();
        } else if (op == QLatin1String("replace")) {
            r = root.storeReplacing(path, "STORED");
            if (r.ok()) QCOMPARE(readFile(Root + QLatin1Char('/') + path), QByteArray("STORED"));
            QVERIFY(writeFile(Root + QStringLiteral("/prog.nc"), "PROG"));
        } else {
            QString stored;
            r = root.storeNew([&](int n) { return n ? QStringLiteral("dangling-%1.nc").arg(n) : path; },
                              "NEW", &stored);
            QCOMPARE(stored, QStringLiteral("dangling-1.nc"));
            QCOMPARE(readFile(Root + QStringLiteral("/dangling-1.nc")), QByteArray("NEW"));
            QVERIFY(QFile::remove(Root + QStringLiteral("/dangling-1.nc")));
        }
        QVERIFY2(int(r.outcome) == outcome, qPrintable(r.reason));
        QVERIFY(r.ok() || !r.reason.isEmpty());
        QCOMPARE(outside(), before);
        QVERIFY(QFileInfo(Root + QStringLiteral("/dangling.nc")).isSymLink());
        // No temporary file is left behind.
        QCOMPARE(QDir(Root).entryList({QStringLiteral(".corvel-*")}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

    // A file opened again reads the file that was opened, from its start,
    // whatever its name leads to by now.
    void reopenAfterSwap()
    {
        QVERIFY(writeFile(Root + QStringLiteral("/swap.nc"), "CHECKED"));
        std::unique_ptr<QFile> held;
        QVERIFY(BeneathFolder(Root).openFile(QStringLiteral("swap.nc"), &held).ok());
        QCOMPARE(held->read(3), QByteArray("CHE"));
        QVERIFY(QFile::remove(Root + QStringLiteral("/swap.nc")));
        QVERIFY(QFile::link(Outside + QStringLiteral("/secret.nc"), Root + QStringLiteral("/swap.nc")));
        QString error;
        for (int i = 0; i < 2; ++i) {
            const std::unique_ptr<QFile> again = BeneathFolder::reopen(*held, &error);
            QVERIFY2(again, qPrintable(error));
            QCOMPARE(again->readAll(), QByteArray("CHECKED"));
        }
        QVERIFY(QFile::remove(Root + QStringLiteral("/swap.nc")));
    }

    // The request for two programs is taken; while the first waits for the
    // machine's DC1, the second is replaced by a link to a file outside.
    // What goes out is the program that was checked, never the outside file.
    void swappedBeforeSend()
    {
        QTemporaryDir dir;
        const QString port = dir.filePath(QStringLiteral("port"));
        const QString outside = dir.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(port) && QDir().mkpath(outside));
        QVERIFY(writeFile(port + QStringLiteral("/O1.nc"), "%\nO1(A)\nM30\n%\n"));
        QVERIFY(writeFile(port + QStringLiteral("/O2.nc"), "%\nO2(B)\nM30\n%\n"));
        QVERIFY(writeFile(outside + QStringLiteral("/secret.nc"), "%\n(SECRET)\n%\n"));

        auto line = std::make_shared<FakeLine>();
        AutoModeSession session;
        session.link().setDeviceFactory([line] { return std::make_unique<FakeSerialDevice>(line); });
        QVERIFY(session.start(autoModeSetting(QStringLiteral("Mill1"), QStringLiteral("fake"),
                                              QStringLiteral("Xon/Xoff"), port)));
        line->inject("\x12%\n:9999\nN1\nN2\n%\x14");
        QTRY_VERIFY_WITH_TIMEOUT(session.runner().currentJob().contains(QLatin1String("/O1.nc")), 20000);
        QVERIFY(QFile::rename(port + QStringLiteral("/O2.nc"), port + QStringLiteral("/O2.old")));
        QVERIFY(QFile::link(outside + QStringLiteral("/secret.nc"), port + QStringLiteral("/O2.nc")));
        line->inject(QByteArray(1, Nc::DC1));
        QTRY_VERIFY_WITH_TIMEOUT(session.runner().currentJob().contains(QLatin1String("/O2.nc")), 20000);
        line->inject(QByteArray(1, Nc::DC1));
        QTRY_VERIFY_WITH_TIMEOUT(session.queue().isEmpty() && !session.runner().busy(), 20000);
        const QByteArray written = line->written();
        QVERIFY2(!written.contains("SECRET"), written.constData());
        QCOMPARE(written, QByteArray("\x12%\n:1(A)\nM30\n%\n\x14\x12%\n:2(B)\nM30\n%\n\x14"));
        session.stop();
    }

    // While the machine takes no reply (no DC1), requests pile up: the line's
    // queue stops at its limit. A request that does not fit is refused with one
    // ERROR line and one ERROR reply; once the queue is full, one line tells
    // it, and the requests after it cost nothing.
    void queueBounded()
    {
        QTemporaryDir dir;
        auto line = std::make_shared<FakeLine>();
        AutoModeSession session;
        session.link().setDeviceFactory([line] { return std::make_unique<FakeSerialDevice>(line); });
        QVERIFY(session.start(autoModeSetting(QStringLiteral("Mill1"), QStringLiteral("fake"),
                                              QStringLiteral("Xon/Xoff"), dir.path())));
        QByteArray full("\x12%\n:9999\n");
        for (int i = 0; i < AutoModeLimits::NameLines; ++i)
            full += "N4321\n";
        full += "%\x14";
        line->inject(full);
        QTRY_VERIFY_WITH_TIMEOUT(session.runner().busy(), 20000); // its first reply waits for the machine
        line->inject(full);
        for (int i = 0; i < 150; ++i)
            line->inject("\x12%\n:9999\nN4321\n%\x14");
        const int expected = 1000 + 1 + (AutoModeLimits::QueuedJobs - 1000) + 1;
        QTRY_VERIFY_WITH_TIMEOUT(session.logLines().size() >= expected, 30000);
        QTest::qWait(300);
        const QStringList log = session.logLines();
        QCOMPARE(log.size(), expected);
        QVERIFY(log.at(1000).contains(QLatin1String("the request needs 1000; nothing is served")));
        QVERIFY(log.last().contains(QLatin1String("(told once)")));
        QCOMPARE(session.queue().size() + (session.runner().busy() ? 1 : 0), AutoModeLimits::QueuedJobs + 1);
        session.stop();
    }

    // Two processes (the window and corvel-cli serve, or two servers) store
    // programs of one name into one folder with cover off, at the same time:
    // each program gets a name of its own, none is overwritten; with each
    // way of claiming a name.
    void twoSavers_data()
    {
        QTest::addColumn<int>("fallback");
        QTest::newRow("renameat2") << int(BeneathFolder::Fallback::None);
        QTest::newRow("link()") << int(BeneathFolder::Fallback::HardLink);
        QTest::newRow("O_EXCL") << int(BeneathFolder::Fallback::Exclusive);
    }
    void twoSavers()
    {
        QFETCH(int, fallback);
        QTemporaryDir dir;
        const QString port = dir.filePath(QStringLiteral("port"));
        QVERIFY(QDir().mkpath(port));
        constexpr int count = 150;
        std::array<QProcess, 2> savers;
        for (int i = 0; i < 2; ++i) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("CORVEL_TEST_SAVER"), port);
            env.insert(QStringLiteral("CORVEL_TEST_SAVER_ID"), QString::number(i));
            env.insert(QStringLiteral("CORVEL_TEST_SAVER_COUNT"), QString::number(count));
            env.insert(QStringLiteral("CORVEL_TEST_SAVER_FALLBACK"), QString::number(fallback));
            savers[i].setProcessEnvironment(env);
            savers[i].start(QCoreApplication::applicationFilePath(), {});
        }
        for (QProcess &p : savers) {
            QVERIFY(p.waitForFinished(120000));
            QCOMPARE(p.exitCode(), 0);
        }
        QSet<QByteArray> programs;
        const QStringList files = QDir(port).entryList(QDir::Files | QDir::Hidden);
        for (const QString &f : files) {
            QVERIFY2(f.startsWith(QLatin1String("FLANGE")) && f.endsWith(QLatin1String(".nc")),
                     qPrintable(f));
            programs.insert(readFile(port + QLatin1Char('/') + f));
        }
        QCOMPARE(files.size(), 2 * count);
        QCOMPARE(programs.size(), 2 * count);
    }

    // A read request of 2,000,000 name lines (8 MB) through corvel-cli serve:
    // one ERROR line, the request after it served as usual, and the server's
    // memory stays small.
    void hugeRequestThroughServe()
    {
        QTemporaryDir dir;
        const QString nc = dir.filePath(QStringLiteral("nc"));
        QVERIFY(QDir().mkpath(nc) && QDir().mkpath(dir.filePath(QStringLiteral("pty"))));
        QVERIFY(writeFile(nc + QStringLiteral("/O1234.nc"), "%\nO1234(ONE)\nM30\n%\n"));
        PtyPair pair(dir.filePath(QStringLiteral("pty")));
        QVERIFY(pair.ready());
        const QStringList setting{"Mill1", pair.pc(), "115200", "None", "8", "1", "None", nc, "*.nc", "None"};
        QVERIFY(
            writeFile(dir.filePath(QStringLiteral("Option.ini")), serveOptionFile(dir.path(), {setting})));
        QProcess cli;
        cli.start(binPath(QStringLiteral("corvel-cli")),
                  {"--data-dir", dir.path(), "serve", "--setting", "Mill1"});
        QVERIFY(cli.waitForStarted(20000));
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += cli.readAllStandardError()).contains("serving on"), 20000);

        const int machine = ::open(QFile::encodeName(pair.machine()).constData(), O_RDWR | O_NOCTTY);
        QVERIFY(machine >= 0);
        QByteArray request("\x12%\n:9999\n");
        request.reserve(8 * 1024 * 1024);
        for (int i = 0; i < 2000000; ++i)
            request += "N43\n";
        request += "%\x14\x12%\n:9999\nN1234\n%\x14";
        for (qsizetype at = 0; at < request.size();) {
            const ssize_t n = ::write(machine, request.constData() + at, size_t(request.size() - at));
            QVERIFY(n > 0 || errno == EINTR);
            if (n > 0) at += n;
        }
        const QString log = dir.filePath(QStringLiteral("log/Mill1.txt"));
        QTRY_VERIFY_WITH_TIMEOUT(readFile(log).contains("READ:" + nc.toUtf8() + "/O1234.nc\r\n"), 120000);
        const QByteArray lines = readFile(log);
        QCOMPARE(lines.count("\r\n"), 2);
        QVERIFY2(lines.startsWith("ERROR "), lines.left(300).constData());
        QVERIFY2(lines.contains("longer than 65536 bytes"), lines.constData());
        const qint64 peak = peakMemory(cli.processId());
        QVERIFY2(peak > 0 && peak < 200 * 1024, qPrintable(QString::number(peak)));
        ::close(machine);
        cli.terminate();
        QVERIFY(cli.waitForFinished(20000));
        QCOMPARE(cli.exitCode(), 0);
    }
};

int main(int argc, char **argv)
{
    const QString port = qEnvironmentVariable("CORVEL_TEST_SAVER");
    if (!port.isEmpty()) {
        QCoreApplication app(argc, argv);
        BeneathFolder::setFallback(
            BeneathFolder::Fallback(qEnvironmentVariableIntValue("CORVEL_TEST_SAVER_FALLBACK")));
        return saver(port, qEnvironmentVariable("CORVEL_TEST_SAVER_ID"),
                     qEnvironmentVariableIntValue("CORVEL_TEST_SAVER_COUNT"));
    }
    QCoreApplication app(argc, argv);
    AutoModePathsTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_automode_paths.moc"
