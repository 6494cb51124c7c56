// The receive capture, the saved file's row, and the receive window over a fake port.

#include "CommaText.h"
#include "FolderListing.h"
#include "Platform.h"
#include "ReceiveCapture.h"
#include "SerialLink.h"
#include "SmallDisk.h"
#include "TextFile.h"
#include "TransferProgress.h"
#include "UnitReceiveTransport.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <thread>

namespace {
// The [ReceiveFile] lines of a shipped language file.
QStringList shippedLines(const QString &language)
{
    QFile file(qEnvironmentVariable("CORVEL_SOURCE_DIR") + QStringLiteral("/language/") + language +
               QStringLiteral(".ini"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(file.readAll()).remove(QChar(0xFEFF)).split(QStringLiteral("\r\n"));
    lines = lines.mid(lines.indexOf(QStringLiteral("[ReceiveFile]")) + 1);
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines.at(i).startsWith(QLatin1Char('['))) return lines.mid(0, i);
    return {};
}

const QStringList &english()
{
    static const QStringList lines = shippedLines(QStringLiteral("English"));
    return lines;
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// A program as the machine punches it, and as it is saved: 25 characters.
const QByteArray Punched("\x12%\n:0300(FLANGE)\nG01 X10.\r\nM30\n%\n");
const QByteArray Stored("%\r\nO0300(FLANGE)\r\nG01X10.\r\nM30\r\n%\r\n");
// The next one.
const QByteArray PunchedNext("\x12%\n:0301\nG02\n%\n\x14");
const QByteArray StoredNext("%\r\nO0301\r\nG02\r\n%\r\n");

// A long program as punched (DC2 first, no DC4) and as stored.
struct LongProgram
{
    QByteArray punched, stored;
};
LongProgram longProgram(int blocks)
{
    LongProgram p{"\x12%\n:0300\n", "%\r\nO0300\r\n"};
    for (int i = 0; i < blocks; ++i) {
        const QByteArray n = QByteArray::number(i);
        p.punched += "N" + n + " G01 X" + n + ".5\n";
        p.stored += "N" + n + "G01X" + n + ".5\r\n";
    }
    p.punched += "M30\n%\n";
    p.stored += "M30\r\n%\r\n";
    return p;
}

// The characters of stored text: all but CR and LF.
qint64 charactersOf(const QByteArray &bytes)
{
    return bytes.size() - bytes.count('\r') - bytes.count('\n');
}

} // namespace

class ReceiveTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakePortScope> Scope;
    std::shared_ptr<FakeLine> Line;
    QTemporaryDir Dir;
    QTemporaryDir Data; // the program's data folder

    QPointer<TReceiveTransport> open(const QString &target, QStringList *rows, const QString &mask = "*.nc",
                                     const QStringList &language = english(),
                                     const ReceiveCapture::DiskWrite &disk = {})
    {
        auto *w = new TReceiveTransport;
        Scope->attach(w);
        if (disk) w->setDiskWrite(disk);
        w->setLanguage(language);
        w->setPortSetting(portSetting(QStringLiteral("fake"), QStringLiteral("Xon/Xoff")));
        w->setFileName(target);
        // As the main window: the row of the file list for the folder and
        // mask it shows, added unless one of that name is there.
        w->setSavedSink([rows, folder = QFileInfo(target).absolutePath(), mask](const QString &path) {
            const std::optional<QString> made =
                SavedFileRow(path, folder, mask, QStringLiteral("*.nc"), [](const QString &p) {
                    return QStringLiteral("note of ") + QFileInfo(p).fileName();
                });
            if (!made) return;
            const QString row = *made;
            const QString name = CommaTextSplit(row).value(0);
            for (const QString &r : *rows)
                if (CommaTextSplit(r).value(0) == name) return;
            rows->append(row);
        });
        w->show();
        return w;
    }

    // A file in a folder nobody can write to; as root, in a "folder" that is a file.
    QString unwritableTarget()
    {
        QDir(Dir.path()).mkpath(QStringLiteral("locked"));
        QFile::setPermissions(Dir.filePath(QStringLiteral("locked")), QFile::ReadOwner | QFile::ExeOwner);
        if (!writeFile(Dir.filePath(QStringLiteral("locked/probe")), "x"))
            return Dir.filePath(QStringLiteral("locked/P.nc"));
        writeFile(Dir.filePath(QStringLiteral("plain")), "x");
        return Dir.filePath(QStringLiteral("plain/P.nc"));
    }
    // The message that tells what was kept of a program that did not end.
    void confirmKept(const QString &count, const QString &kept)
    {
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = visibleMessageBox()) != nullptr);
        QVERIFY2(box->text().contains(QStringLiteral(" %1 ").arg(count)) && box->text().contains(kept),
                 qPrintable(box->text()));
        box->button(QMessageBox::Ok)->click();
    }
    void unlock()
    {
        QFile::setPermissions(Dir.filePath(QStringLiteral("locked")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The box that tells a save failed: what failed, the name, the reason in
    // words, and where the program is.
    static QString saveFailedText(const QStringList &lines, const QString &name, const QString &reason)
    {
        return lines.at(16) + QLatin1Char('\n') + lines.at(17).arg(name, reason) + QLatin1Char('\n') +
               lines.at(24);
    }
    // Reads the message box that comes up, then closes it.
    static QString readMessage()
    {
        QMessageBox *box = nullptr;
        if (!QTest::qWaitFor([&] { return (box = visibleMessageBox()) != nullptr; }, 10000)) return QString();
        const QString text = box->text();
        box->button(QMessageBox::Ok)->click();
        if (!QTest::qWaitFor([&] { return !visibleMessageBox(); }, 10000))
            return QStringLiteral("(stays open)");
        return text;
    }

    // The window fails to save its first program, R300.nc in the folder
    // "job": while it arrived the folder was removed, or a folder took the
    // program's name. The operator reads the reason.
    QPointer<TReceiveTransport> failToSave(const QString &dir, bool removeFolder, QStringList *rows,
                                           const QStringList &lines = english())
    {
        const QString job = dir + QStringLiteral("/job");
        QDir().mkpath(job);
        const QString target = job + QStringLiteral("/R300.nc");
        QPointer<TReceiveTransport> w = open(target, rows, QStringLiteral("*.nc"), lines);
        Line->inject(Punched.left(20));
        [&] { QTRY_VERIFY(w->capture().count() > 0); }();
        if (removeFolder)
            QDir(job).removeRecursively();
        else
            QDir().mkpath(target);
        Line->inject(Punched.mid(20) + "\x14");
        const QString reason = removeFolder ? lines.at(18).arg(native(job)) : lines.at(20);
        [&] { QCOMPARE(readMessage(), saveFailedText(lines, QStringLiteral("R300.nc"), reason)); }();
        return w;
    }

    // A program's folder on a disk that holds 8 KB, and the window's rows.
    struct SmallFakeDisk
    {
        QTemporaryDir dir;
        FakeDisk disk{8 * 1024, dir.path()};
        QString target = dir.filePath(QStringLiteral("R300.nc"));
        QStringList rows;
    };

    // The window's line that says how much of a program the disk holds
    // (a fake disk: the system's words for a full one).
    static QString onDiskLine(const ReceiveCapture &c)
    {
        return english().at(36).arg(QFileInfo(c.target()).fileName(),
                                    TransferProgress::groupedNumber(c.charactersOnDisk()),
                                    TransferProgress::groupedNumber(c.count()), native(c.streamPath()),
                                    QStringLiteral("No space left on device"));
    }

    // Where programs are kept whose folder went away.
    QString keepFolder() const { return Data.path() + QStringLiteral("/unsaved"); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(english().size() > 35);
        Platform::setDataFolderOverride(Data.path());
    }
    void init()
    {
        QDir(keepFolder()).removeRecursively();
        Scope = std::make_unique<FakePortScope>();
        Line = Scope->line;
    }
    void cleanup() { Scope.reset(); }

    void capture_data()
    {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<QString>("lines");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("status");
        QTest::newRow("nothing kept before DC2") << QByteArray("G99\n\x12G01\n\x14") << "G01" << 3 << 2;
        QTest::newRow("blanks and CR dropped") << QByteArray("\x12G01 X10.\r\n\x14") << "G01X10." << 7 << 2;
        QTest::newRow("colon stored as O") << QByteArray("\x12:1234\n\x14") << "O1234" << 5 << 2;
        QTest::newRow("double LF gives one break, empty last line removed")
            << QByteArray("\x12%\n\nG1\n\n\x14") << "%|G1" << 3 << 2;
        QTest::newRow("EIA after end of record")
            << QByteArray("\x12\x0b\x61\x20\x01\x00\x14", 7) << "%A01" << 4 << 2;
        QTest::newRow("unknown EIA codes dropped")
            << QByteArray("\x12\x0b\x7f\x7a\x61\x14") << "%A" << 2 << 2;
        QTest::newRow("NUL kept out of ISO text") << QByteArray("\x12G\0"
                                                                "1\n\x14",
                                                                6)
                                                  << "G1" << 2 << 2;
        QTest::newRow("DC4 without DC2 dropped") << QByteArray("\x14G1\n") << "" << 0 << 0;
        QTest::newRow("still receiving") << QByteArray("\x12G1\nG2") << "G1|G2" << 4 << 1;
        QTest::newRow("DC2 after a line end gives no blank line")
            << QByteArray("\x12%\nG1\n\n\x12\nG2\n\x14") << "%|G1|G2" << 5 << 2;
        QTest::newRow("DC2 within a line breaks it") << QByteArray("\x12G1\x12G2\x14") << "G1|G2" << 4 << 2;
        QTest::newRow("EIA: DC2 after an end of block gives no blank line")
            << QByteArray("\x12\x0b\x01\x00\x12\x00\x02\x14", 8) << "%1|2" << 3 << 2;
    }
    void capture()
    {
        QFETCH(QByteArray, received);
        QFETCH(QString, lines);
        QFETCH(int, count);
        QFETCH(int, status);
        ReceiveCapture c;
        QCOMPARE(c.feed(received), received.size());
        QStringList got;
        for (const QByteArray &l : c.lines())
            got << QString::fromLatin1(l);
        QCOMPARE(got.join(QLatin1Char('|')), lines);
        QCOMPARE(c.count(), count);
        QCOMPARE(static_cast<int>(c.status()), status);
    }

    // The DC4 that ends a capture is where feeding stops: the caller saves
    // first. The program is final then: a later DC2 starts a new one once it
    // was saved, and is refused while it waits to be saved.
    void feedStopsAtTheEndOfAProgram_data()
    {
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("refused");
        QTest::newRow("saved, a new program")
            << true << QByteArray("\x12G2\n\x14") << QByteArray("G2\r\n") << 2 << 0;
        QTest::newRow("saved, a stray DC4") << true << QByteArray("G3\x14") << QByteArray("G1\r\n") << 3 << 0;
        QTest::newRow("save failed, a new program")
            << false << QByteArray("\x12G2\n\x14\x12G3\x14") << QByteArray("G1\r\n") << 4 << 2;
    }
    void feedStopsAtTheEndOfAProgram()
    {
        QFETCH(bool, saved);
        QFETCH(QByteArray, after);
        QFETCH(QByteArray, file);
        QFETCH(int, status);
        QFETCH(int, refused);
        ReceiveCapture c;
        const QByteArray bytes("\x12G1\n\x14" + after);
        QCOMPARE(c.feed(bytes), 5);
        QCOMPARE(c.status(), ReceiveCapture::Saving);
        QCOMPARE(c.fileBytes(), QByteArray("G1\r\n"));
        saved ? c.markSaved() : c.markSaveFailed();
        QCOMPARE(c.feed(bytes.mid(5)), after.size());
        QCOMPARE(c.fileBytes(), file);
        QCOMPARE(static_cast<int>(c.status()), status);
        QCOMPARE(c.refusedPrograms(), refused);
        QCOMPARE(c.count(), static_cast<qint64>(file.size() - 2));
    }

    // Streamed, a long program keeps only its last lines in memory, and the
    // save renames the stream over the target.
    void streamedCaptureKeepsLittleInMemory()
    {
        const QString target = Dir.filePath(QStringLiteral("Long.nc"));
        QVERIFY(writeFile(target, "OLD\r\n"));
        ReceiveCapture c;
        QString error;
        QVERIFY2(c.streamTo(target, &error), qPrintable(error));
        QVERIFY(QFileInfo::exists(c.streamPath()));
        QByteArray expected;
        c.feed("\x12");
        for (int i = 0; i < 20000; ++i) {
            const QByteArray block = "N" + QByteArray::number(i) + "G01X1.";
            c.feed(block + "\n");
            expected += block + "\r\n";
        }
        QVERIFY(c.lines().size() <= 2001);
        QCOMPARE(c.lineCount(), 20001);
        QCOMPARE(c.lines().at(c.lines().size() - 2), QByteArray("N19999G01X1."));
        QCOMPARE(c.feed("\x14"), 1);
        QVERIFY2(c.save(target, &error), qPrintable(error));
        QCOMPARE(readFile(target), expected);
        QCOMPARE(QDir(Dir.path()).entryList({QStringLiteral("Long.nc*")}), QStringList{"Long.nc"});
    }

    // A program that does not end is kept beside the target, never over it
    // (next to an older partial file when there is one); with no character
    // received nothing is kept.
    void unfinishedProgramIsKeptBeside_data()
    {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<bool>("olderPartial");
        QTest::addColumn<QByteArray>("kept"); // empty: nothing kept
        QTest::newRow("line under way")
            << QByteArray("\x12%\nG1\nG2") << false << QByteArray("%\r\nG1\r\nG2\r\n");
        QTest::newRow("at a line end") << QByteArray("\x12%\nG1\n") << false << QByteArray("%\r\nG1\r\n");
        QTest::newRow("an older partial file") << QByteArray("\x12G1") << true << QByteArray("G1\r\n");
        QTest::newRow("no character") << QByteArray("\x12\n") << false << QByteArray();
        QTest::newRow("no program") << QByteArray("junk\n") << false << QByteArray();
    }
    void unfinishedProgramIsKeptBeside()
    {
        QFETCH(QByteArray, received);
        QFETCH(bool, olderPartial);
        QFETCH(QByteArray, kept);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("P.nc"));
        QVERIFY(writeFile(target, "OLD\r\n"));
        if (olderPartial) QVERIFY(writeFile(target + QStringLiteral(".partial"), "OLDER\r\n"));
        QString error;
        {
            ReceiveCapture c;
            QVERIFY(c.streamTo(target, &error));
            c.feed(received);
            const std::optional<QString> path = c.keepPartial(&error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(path.has_value(), !kept.isEmpty());
            if (path) {
                QCOMPARE(*path,
                         target + (olderPartial ? QStringLiteral(".partial-2") : QStringLiteral(".partial")));
                QCOMPARE(readFile(*path), kept);
            }
        }
        QCOMPARE(readFile(target), QByteArray("OLD\r\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(),
                 1 + int(olderPartial) + int(!kept.isEmpty()));
    }

    // The stream is created before the first character: a folder that is
    // missing or cannot be written is refused with the system's reason.
    void streamRefusesWhatCannotBeWritten()
    {
        ReceiveCapture c;
        QString error;
        QVERIFY(!c.streamTo(Dir.filePath(QStringLiteral("missing/P.nc")), &error));
        QCOMPARE(error, QString::fromLocal8Bit(std::strerror(ENOENT)));
        error.clear();
        QVERIFY(!c.streamTo(unwritableTarget(), &error));
        QVERIFY(!error.isEmpty());
        unlock();
        QVERIFY(!c.streamTo(Dir.path(), &error));
    }

    // A disk that takes nothing more: the system's reason at once, what
    // arrives waits in memory, and the program is saved whole once the disk
    // takes data again. (A file size limit stands in for a full disk.)
    void fullDiskLosesNothing()
    {
        const QString target = Dir.filePath(QStringLiteral("Full.nc"));
        ReceiveCapture c;
        QString error;
        QVERIFY(c.streamTo(target, &error));
        rlimit old{};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &old) == 0);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = 4096;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        QByteArray program("\x12"), expected;
        for (int i = 0; i < 1000; ++i) {
            program += "N" + QByteArray::number(i) + "G1\n";
            expected += "N" + QByteArray::number(i) + "G1\r\n";
        }
        c.feed(program);
        const QString reason = c.streamError();
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &old) == 0);
        QCOMPARE(reason, QString::fromLocal8Bit(std::strerror(EFBIG)));
        c.feed("\x14");
        QVERIFY(c.streamError().isEmpty());
        QVERIFY2(c.save(target, &error), qPrintable(error));
        QCOMPARE(readFile(target), expected);
    }

    // A disk that fills while a program arrives: nothing is dropped or
    // written out of place. What the disk took is the program's beginning,
    // as counted (charactersOnDisk); the save fails while the rest waits in
    // memory, and so does every try to keep it beside the target; then the
    // program is saved whole once the disk has room, or kept whole
    // elsewhere, or, with nowhere else, the part on the disk is kept.
    void fullDiskKeepsEveryCharacter_data()
    {
        QTest::addColumn<bool>("real"); // a small tmpfs, else a fake disk
        QTest::addColumn<QString>("then");
        for (const bool real : {true, false})
            for (const char *then : {"room made", "kept elsewhere", "nowhere else"})
                QTest::addRow("%s, %s", real ? "real disk" : "fake disk", then)
                    << real << QString::fromLatin1(then);
    }
    void fullDiskKeepsEveryCharacter()
    {
        QFETCH(bool, real);
        QFETCH(QString, then);
        QTemporaryDir plain;
        FakeDisk fake(160 * 1024, plain.path());
        std::unique_ptr<SmallDisk> small;
        QString folder = plain.path();
        if (real) {
            small = std::make_unique<SmallDisk>(512 * 1024);
            if (!small->mounted()) QSKIP(qPrintable(small->why()));
            folder = small->path();
            QVERIFY(writeFile(small->filePath(QStringLiteral("filler")), QByteArray(384 * 1024, 'x')));
        }
        const QString target = folder + QStringLiteral("/R300.nc");
        const LongProgram program = longProgram(25000); // 420 KB
        const auto holdsBeginning = [&](const QString &path) {
            const QByteArray bytes = readFile(path);
            return !bytes.isEmpty() && bytes == program.stored.left(bytes.size());
        };
        ReceiveCapture c;
        if (!real) c.setDiskWrite(fake.writer());
        QString error;
        QVERIFY(c.streamTo(target, &error));
        QCOMPARE(c.feed(program.punched + "\x14"), program.punched.size() + 1);
        QCOMPARE(c.status(), ReceiveCapture::Saving);
        QVERIFY(c.waitsForDisk());
        QVERIFY(!c.streamError().isEmpty());
        QVERIFY(!c.save(target, &error));
        c.markSaveFailed();
        QVERIFY(!QFileInfo::exists(target));
        const QString stream = c.streamPath();
        QVERIFY(holdsBeginning(stream));
        QCOMPARE(charactersOf(readFile(stream)), c.charactersOnDisk());
        QVERIFY(c.charactersOnDisk() < c.count());

        if (then == QLatin1String("room made")) {
            if (real)
                QVERIFY(QFile::remove(small->filePath(QStringLiteral("filler"))));
            else
                fake.free(1 << 20);
            QVERIFY(c.writePending());
            QCOMPARE(c.charactersOnDisk(), c.count());
            QVERIFY2(c.save(target, &error), qPrintable(error));
            QCOMPARE(readFile(target), program.stored);
            return;
        }
        if (then == QLatin1String("nowhere else")) QVERIFY(writeFile(keepFolder(), "x"));
        const std::optional<QString> kept = c.keepPartial(&error);
        QFile::remove(keepFolder());
        if (then == QLatin1String("kept elsewhere")) {
            QVERIFY2(kept, qPrintable(error));
            QCOMPARE(*kept, keepFolder() + QStringLiteral("/R300.nc.partial"));
            QCOMPARE(readFile(*kept), program.stored);
            QVERIFY(!QFileInfo::exists(stream));
            return;
        }
        QVERIFY(!kept);
        QVERIFY(holdsBeginning(stream));
        const qint64 held = c.charactersOnDisk();
        const std::optional<QString> part = c.keepWhatIsOnDisk(&error);
        QVERIFY2(part, qPrintable(error));
        QCOMPARE(*part, target + QStringLiteral(".partial"));
        QVERIFY(holdsBeginning(*part));
        QCOMPARE(charactersOf(readFile(*part)), held);
        QVERIFY(!c.isStreamed());
        QVERIFY(!QFileInfo::exists(target));
    }

    // Streams a crash left behind are kept as partial programs (here 100 of
    // them, which once made every receive fail with "File exists"); an empty
    // one goes; a stream another capture is writing is not touched.
    void leftoverStreamsAreKept()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("P.nc"));
        ReceiveCapture writing;
        QString error;
        QVERIFY(writing.streamTo(target, &error));
        QCOMPARE(writing.streamPath(), target + QStringLiteral(".receiving"));
        QVERIFY(writing.leftovers().isEmpty());
        for (int i = 2; i <= 101; ++i)
            QVERIFY(writeFile(target + QStringLiteral(".receiving-%1").arg(i),
                              "N" + QByteArray::number(i) + "\r\n"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("Q.nc.receiving")), QByteArray()));

        ReceiveCapture next;
        QVERIFY2(next.streamTo(target, &error), qPrintable(error));
        const QList<ReceiveCapture::Leftover> found = next.leftovers();
        QCOMPARE(found.size(), 100);
        QStringList kept;
        for (const ReceiveCapture::Leftover &l : found) {
            const QByteArray number = l.left.section(QLatin1Char('-'), -1).toLatin1();
            QCOMPARE(readFile(l.kept), "N" + number + "\r\n");
            QCOMPARE(l.characters, number.size() + 1);
            kept << QFileInfo(l.kept).fileName();
        }
        QVERIFY(kept.contains(QStringLiteral("P.nc.partial")));
        QVERIFY(kept.contains(QStringLiteral("P.nc.partial-100")));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("Q.nc.receiving"))));
        QCOMPARE(next.streamPath(), target + QStringLiteral(".receiving-2"));

        // The stream being written was left alone.
        writing.feed("\x12G1\n\x14");
        QVERIFY2(writing.save(target, &error), qPrintable(error));
        QCOMPARE(readFile(target), QByteArray("G1\r\n"));
        next.discardStream();
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.receiving*")}, QDir::Files), QStringList());
    }

    // A saved program is on the disk before it counts as saved: its data
    // before it takes the target's name, the folder's names after, whether
    // the stream is renamed, copied elsewhere, or placed under a free name.
    void savesReachTheDisk_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("renamed over the target") << "rename";
        QTest::newRow("copied to another folder") << "copy";
        QTest::newRow("under a free name") << "free name";
    }
    void savesReachTheDisk()
    {
        QFETCH(QString, how);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("other")));
        const QString target = dir.filePath(QStringLiteral("S.nc"));
        const QString saved =
            how == QLatin1String("copy") ? dir.filePath(QStringLiteral("other/S.nc")) : target;
        QVERIFY(writeFile(saved, "OLD\r\n"));
        ReceiveCapture c;
        QString error;
        QVERIFY(c.streamTo(target, &error));
        c.feed("\x12G1\n\x14");
        QStringList seen;
        const QString expected =
            how == QLatin1String("free name") ? dir.filePath(QStringLiteral("S-2.nc")) : saved;
        TextFile::setSyncObserver([&](TextFile::Synced what, const QString &path) {
            const QByteArray now = readFile(expected);
            seen << QStringLiteral("%1 %2 %3")
                        .arg(what == TextFile::Synced::Data ? "data" : "folder", QFileInfo(path).fileName(),
                             now == "G1\r\n" ? "saved" : "not yet");
        });
        bool ok = false;
        if (how == QLatin1String("free name"))
            ok = c.saveUnderFreeName(target, {}, &error) == expected;
        else
            ok = c.save(saved, &error);
        TextFile::setSyncObserver({});
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(readFile(expected), QByteArray("G1\r\n"));
        const QString folder = QFileInfo(expected).absoluteDir().dirName();
        const QString written =
            how == QLatin1String("copy") ? QStringLiteral("S.nc") : QStringLiteral("S.nc.receiving");
        QCOMPARE(seen, (QStringList{QStringLiteral("data %1 not yet").arg(written),
                                    QStringLiteral("folder %1 saved").arg(folder)}));
    }

    // A stream whose folder is removed under it keeps what it took: the
    // program is saved elsewhere through the open file, or kept in the keep
    // folder (under way, or after a failed save as the command line does:
    // as ".partial"; whole: under its own name), at a path that is there.
    void streamOutlivesItsFolder_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<QString>("kept"); // in the keep folder
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("saved elsewhere") << "save" << Punched + "\x14"
                                         << "" << Stored;
        QTest::newRow("under way, kept") << "partial" << Punched.left(20) << "R300.nc.partial"
                                         << QByteArray("%\r\nO0300(FLANGE)\r\nG01\r\n");
        QTest::newRow("whole, kept") << "keep" << Punched + "\x14"
                                     << "R300.nc" << Stored;
        QTest::newRow("whole, kept as partial") << "unsaved partial" << Punched + "\x14"
                                                << "R300.nc.partial" << Stored;
    }
    void streamOutlivesItsFolder()
    {
        QFETCH(QString, how);
        QFETCH(QByteArray, received);
        QFETCH(QString, kept);
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString job = dir.filePath(QStringLiteral("job"));
        const QString target = job + QStringLiteral("/R300.nc");
        QVERIFY(QDir().mkpath(job));
        ReceiveCapture c;
        QString error;
        QVERIFY(c.streamTo(target, &error));
        c.feed(received);
        QVERIFY(QDir(job).removeRecursively());
        if (how != QLatin1String("partial")) {
            QCOMPARE(c.status(), ReceiveCapture::Saving);
            QVERIFY(!c.save(target, &error));
            QCOMPARE(FileProblem::at(target, error).kind, FileProblem::FolderGone);
            c.markSaveFailed();
        }
        if (how == QLatin1String("save")) {
            const QString other = dir.filePath(QStringLiteral("R300.nc"));
            QVERIFY2(c.save(other, &error), qPrintable(error));
            QCOMPARE(readFile(other), bytes);
        } else {
            const std::optional<QString> path =
                how == QLatin1String("keep") ? c.keep({}, &error) : c.keepPartial(&error);
            QVERIFY2(path, qPrintable(error));
            QCOMPARE(*path, keepFolder() + QLatin1Char('/') + kept);
            QCOMPARE(readFile(*path), bytes);
        }
        QVERIFY(!c.isStreamed());
        QCOMPARE(QDir(keepFolder()).entryList(QDir::Files | QDir::Hidden),
                 kept.isEmpty() ? QStringList() : QStringList{kept});
    }

    // What kept a file from being written, looked at on the disk.
    void fileProblemInWords_data()
    {
        QTest::addColumn<QString>("path"); // in a folder with "folder/" and "file"
        QTest::addColumn<bool>("wasThere");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("folder"); // the folder it names
        QTest::newRow("folder gone") << "gone/P.nc" << true << int(FileProblem::FolderGone) << "gone";
        QTest::newRow("folder missing") << "gone/P.nc" << false << int(FileProblem::FolderMissing) << "gone";
        QTest::newRow("a file for a folder")
            << "file/P.nc" << false << int(FileProblem::FolderMissing) << "file";
        QTest::newRow("a folder has the name") << "folder" << true << int(FileProblem::NameIsFolder) << "";
        QTest::newRow("anything else") << "P.nc" << true << int(FileProblem::Other) << "";
    }
    void fileProblemInWords()
    {
        QFETCH(QString, path);
        QFETCH(bool, wasThere);
        QFETCH(int, kind);
        QFETCH(QString, folder);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("folder")));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("file")), "x"));
        const FileProblem p =
            FileProblem::at(dir.filePath(path), QStringLiteral("the system's reason"), 0, wasThere);
        QCOMPARE(int(p.kind), kind);
        QCOMPARE(p.folder, folder.isEmpty() ? QString() : native(dir.filePath(folder)));
        QCOMPARE(p.system, QStringLiteral("the system's reason"));
    }

    // A program saved under a free name never replaces a file: "R300-2.nc"
    // and so on, past names that files have or that other programs wait for.
    void freeNames_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("reserved");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("free") << QStringList() << QStringList() << "R300.nc"
                              << "R300.nc";
        QTest::newRow("taken") << QStringList{"R300.nc"} << QStringList() << "R300.nc"
                               << "R300-2.nc";
        QTest::newRow("taken and reserved") << QStringList{"R300.nc"} << QStringList{"R300-2.nc"} << "R300.nc"
                                            << "R300-3.nc";
        QTest::newRow("no suffix") << QStringList{"O1234"} << QStringList() << "O1234"
                                   << "O1234-2";
        QTest::newRow("two dots") << QStringList{"a.b.nc"} << QStringList() << "a.b.nc"
                                  << "a.b-2.nc";
    }
    void freeNames()
    {
        QFETCH(QStringList, present);
        QFETCH(QStringList, reserved);
        QFETCH(QString, path);
        QFETCH(QString, name);
        QTemporaryDir dir;
        for (const QString &file : present)
            QVERIFY(writeFile(dir.filePath(file), "OLD"));
        QStringList reservedPaths;
        for (const QString &file : reserved)
            reservedPaths << dir.filePath(file);
        QCOMPARE(ReceiveCapture::freeName(dir.filePath(path), reservedPaths), dir.filePath(name));
        ReceiveCapture c;
        c.feed("\x12G1\n\x14");
        QString error;
        QCOMPARE(c.saveUnderFreeName(dir.filePath(path), reservedPaths, &error), dir.filePath(name));
        QCOMPARE(readFile(dir.filePath(name)), QByteArray("G1\r\n"));
        for (const QString &file : present)
            QCOMPARE(readFile(dir.filePath(file)), QByteArray("OLD"));
    }

    // A program that follows one punched in EIA is read as EIA from its
    // start (EIA mode stays on for the window's life), in a capture of its
    // own while the first waits to be saved.
    void laterProgramKeepsEiaMode()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("E.nc"));
        ReceivedPrograms programs;
        FileProblem problem;
        QVERIFY(programs.start(target, &problem));
        QVERIFY(QDir().mkpath(target + QStringLiteral("/in-the-way")));
        programs.feed(QByteArray("\x12\x0b\x61\x00\x14", 5));
        QCOMPARE(programs.unsaved(), QList<int>{0});
        QCOMPARE(programs.program(0).problem.kind, FileProblem::NameIsFolder);
        programs.feed(QByteArray("\x12\x01\x00\x14", 4));
        QCOMPARE(programs.size(), 2);
        QCOMPARE(programs.program(1).savedAs, dir.filePath(QStringLiteral("E-2.nc")));
        QCOMPARE(readFile(dir.filePath(QStringLiteral("E-2.nc"))), QByteArray("1\r\n"));
        QVERIFY(!programs.allSaved());
        QVERIFY(programs.saveAs(0, dir.filePath(QStringLiteral("E-first.nc"))));
        QCOMPARE(readFile(dir.filePath(QStringLiteral("E-first.nc"))), QByteArray("%A\r\n"));
        QVERIFY(programs.allSaved());
    }

    void fileRow_data()
    {
        QTest::addColumn<QString>("folder"); // relative to the shown folder
        QTest::addColumn<QString>("mask");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<int>("fields"); // 0: no row
        QTest::newRow("same folder and mask") << ""
                                              << "*.nc" << false << 4;
        QTest::newRow("picture beside") << ""
                                        << "*.nc" << true << 5;
        QTest::newRow("other folder") << "sub"
                                      << "*.nc" << false << 0;
        QTest::newRow("other mask") << ""
                                    << "*.txt" << false << 0;
    }
    void fileRow()
    {
        QFETCH(QString, folder);
        QFETCH(QString, mask);
        QFETCH(bool, picture);
        QFETCH(int, fields);
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("sub"));
        const QString path = QDir(dir.filePath(folder)).filePath(QStringLiteral("PART.nc"));
        QVERIFY(writeFile(path, "G1\r\n"));
        if (picture) QVERIFY(writeFile(QDir(dir.filePath(folder)).filePath(QStringLiteral("PART.jpg")), "x"));
        const auto row = SavedFileRow(path, dir.path() + QLatin1Char('/'), mask, QStringLiteral("*.nc"),
                                      [](const QString &) { return QStringLiteral("a note, with comma"); });
        if (fields == 0) {
            QVERIFY(!row);
            return;
        }
        QVERIFY(row);
        const QStringList cells = CommaTextSplit(*row);
        QCOMPARE(cells.size(), fields);
        QCOMPARE(cells.at(0), QStringLiteral("PART.nc"));
        QCOMPARE(cells.at(1), QFileInfo(path).lastModified().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        QCOMPARE(cells.at(2), QStringLiteral("4"));
        QCOMPARE(cells.at(3), QStringLiteral("a note, with comma"));
        if (picture) QCOMPARE(cells.at(4), QStringLiteral("Y"));
        QVERIFY(!SavedFileRow(dir.filePath(QStringLiteral("gone.nc")), dir.path(), mask, mask, {}));
    }

    void windowSavesAndAddsTheRowOnce()
    {
        const QString target = Dir.filePath(QStringLiteral("P100.nc"));
        QStringList rows;
        QPointer<TReceiveTransport> w = open(target, &rows);
        QCOMPARE(w->windowTitle(), QStringLiteral("Lathe-Receive"));
        QCOMPARE(w->findChild<QLabel *>(QStringLiteral("StaticText1"))->text(),
                 QStringLiteral("Save to:") + target);
        QByteArray program("junk\x12%\n:0100(FLANGE)\nG01 X10.\r\n");
        for (int i = 0; i < 20; ++i)
            program += "N" + QByteArray::number(1000 + i) + "\n";
        program += "%\n\x14";
        Line->inject(program.left(30));
        QTRY_COMPARE(w->findChild<QListWidget *>(QStringLiteral("ListBox1"))->count(), 3);
        Line->inject(program.mid(30));
        QTRY_VERIFY(w.isNull());
        const QByteArray saved = readFile(target);
        QVERIFY(saved.startsWith("%\r\nO0100(FLANGE)\r\nG01X10.\r\nN1000\r\n"));
        QVERIFY(saved.endsWith("N1019\r\n%\r\n"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(CommaTextSplit(rows.at(0)).value(3), QStringLiteral("note of P100.nc"));
        QVERIFY(!Line->isOpen());
        QCOMPARE(Line->written(), QByteArray()); // it never writes

        // The same file received again: saved again, no second row.
        QPointer<TReceiveTransport> again = open(target, &rows);
        Line->inject("\x12%\nG2\n%\n\x14");
        QTRY_VERIFY(again.isNull());
        QCOMPARE(readFile(target), QByteArray("%\r\nG2\r\n%\r\n"));
        QCOMPARE(rows.size(), 1);
    }

    void countLine()
    {
        QStringList rows;
        QPointer<TReceiveTransport> w = open(Dir.filePath(QStringLiteral("C.nc")), &rows);
        Line->inject("\x12" + QByteArray(123, 'G'));
        QTRY_COMPARE(w->findChild<QLabel *>(QStringLiteral("StaticText3"))->text(),
                     QStringLiteral("Characters:123"));
    }

    // The target's folder removed while the program arrived: the message
    // says so in the window's language, and Save as writes what the machine
    // punched to another folder (a folder that is not there is told in
    // words too). Nothing is left behind.
    void targetFolderRemovedMidReceive_data()
    {
        QTest::addColumn<QString>("language");
        for (const char *language : {"繁體中文", "English", "简体中文"})
            QTest::newRow(language) << QString::fromUtf8(language);
    }
    void targetFolderRemovedMidReceive()
    {
        QFETCH(QString, language);
        const QStringList lines = shippedLines(language);
        QVERIFY(lines.size() > 24);
        QTemporaryDir dir;
        QStringList rows;
        QPointer<TReceiveTransport> w = failToSave(dir.path(), true, &rows, lines);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(w->status(), static_cast<int>(ReceiveCapture::Unsaved));
        const QString missing = dir.filePath(QStringLiteral("missing"));
        QVERIFY(!w->saveCaptureAs(missing + QStringLiteral("/R300.nc")));
        QCOMPARE(readMessage(),
                 saveFailedText(lines, QStringLiteral("R300.nc"), lines.at(19).arg(native(missing))));
        const QString other = dir.filePath(QStringLiteral("R300.nc"));
        QVERIFY(w->saveCaptureAs(other));
        QCOMPARE(readFile(other), Stored);
        QTRY_VERIFY(w.isNull());
        QVERIFY(!visibleMessageBox());
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"R300.nc"});
        QVERIFY(QDir(keepFolder()).isEmpty());
    }

    // A second program after a failed save is captured beside the first and
    // saved under a free name next to the target; where that cannot be (its
    // folder is gone) it waits too, and the operator is told. The window
    // lists both and closes once both are saved.
    void secondProgramAfterFailedSave_data()
    {
        QTest::addColumn<bool>("removeFolder");
        QTest::newRow("a folder took the target's name") << false;
        QTest::newRow("the target's folder removed") << true;
    }
    void secondProgramAfterFailedSave()
    {
        QFETCH(bool, removeFolder);
        QTemporaryDir dir;
        const QString job = dir.filePath(QStringLiteral("job"));
        QStringList rows;
        QPointer<TReceiveTransport> w = failToSave(dir.path(), removeFolder, &rows);
        if (QTest::currentTestFailed()) return;
        Line->inject("junk" + PunchedNext);
        const QString second = job + QStringLiteral("/R300-2.nc");
        if (removeFolder)
            QCOMPARE(readMessage(), saveFailedText(english(), QStringLiteral("R300-2.nc"),
                                                   english().at(18).arg(native(job))));
        else
            QTRY_COMPARE(readFile(second), StoredNext);
        auto *list = w->findChild<QListWidget *>(QStringLiteral("ProgramList"));
        QVERIFY(list);
        QTRY_COMPARE(list->count(), 2);
        QVERIFY(list->isVisible());
        QCOMPARE(w->findChild<QLabel *>(QStringLiteral("WaitingText"))->text(), english().at(25));
        QCOMPARE(list->item(0)->text(),
                 english().at(26).arg(QStringLiteral("R300.nc"), QStringLiteral("25")));
        QCOMPARE(list->item(1)->text(),
                 removeFolder ? english().at(26).arg(QStringLiteral("R300-2.nc"), QStringLiteral("10"))
                              : english().at(28).arg(QStringLiteral("R300-2.nc"), QStringLiteral("10"),
                                                     native(second)));
        // The capture list shows the program that came last.
        QTRY_COMPARE(w->findChild<QListWidget *>(QStringLiteral("ListBox1"))->count(), 4);
        QTest::qWait(200);
        QVERIFY(!w.isNull());
        QVERIFY(rows.isEmpty() || CommaTextSplit(rows.at(0)).value(0) == QStringLiteral("R300-2.nc"));

        // Each waiting program saved with Save as (the one selected first).
        if (removeFolder) {
            list->setCurrentRow(1);
            QVERIFY(w->saveCaptureAs(dir.filePath(QStringLiteral("second.nc"))));
            QCOMPARE(readFile(dir.filePath(QStringLiteral("second.nc"))), StoredNext);
            QTest::qWait(200);
            QVERIFY(!w.isNull());
        }
        QVERIFY(w->saveCaptureAs(dir.filePath(QStringLiteral("first.nc"))));
        QCOMPARE(readFile(dir.filePath(QStringLiteral("first.nc"))), Stored);
        QTRY_VERIFY(w.isNull());
        QVERIFY(!visibleMessageBox());
        QVERIFY(QDir(keepFolder()).isEmpty());
    }

    // Leaving while a program waits to be saved asks first: Cancel stays;
    // "Keep and close" keeps it where it can be (its folder is gone: in the
    // keep folder) and names a file that is there; Save as saves it, and the
    // window closes.
    void exitAfterFailedSave_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("nowhereToKeep"); // a file stands where the keep folder would be
        QTest::newRow("keep and close") << "KeepChoice" << false;
        QTest::newRow("keep and close, nowhere to keep") << "KeepChoice" << true;
        QTest::newRow("save as") << "SaveAsChoice" << false;
    }
    void exitAfterFailedSave()
    {
        QFETCH(QString, choice);
        QFETCH(bool, nowhereToKeep);
        QTemporaryDir dir;
        QStringList rows;
        QPointer<TReceiveTransport> w = failToSave(dir.path(), true, &rows);
        if (QTest::currentTestFailed()) return;
        const auto ask = [&] {
            w->findChild<QToolButton *>(QStringLiteral("ToolButton1"))->click();
            QMessageBox *question = nullptr;
            return QTest::qWaitFor([&] { return (question = visibleMessageBox()) != nullptr; }, 10000)
                       ? question
                       : nullptr;
        };
        QMessageBox *question = ask();
        QVERIFY(question);
        QCOMPARE(question->objectName(), QStringLiteral("UnsavedQuestion"));
        QCOMPARE(question->text(), english().at(29) + QStringLiteral("\nR300.nc\n\n") + english().at(30));
        question->findChild<QPushButton *>(QStringLiteral("CancelChoice"))->click();
        QTest::qWait(200);
        QVERIFY(!w.isNull());
        QVERIFY(!visibleMessageBox());

        if (nowhereToKeep) QVERIFY(writeFile(keepFolder(), "x"));
        question = ask();
        QVERIFY(question);
        QCOMPARE(question->findChild<QPushButton *>(QStringLiteral("KeepChoice"))->text(), english().at(31));
        question->findChild<QPushButton *>(choice)->click();
        const QString other = dir.filePath(QStringLiteral("R300.nc"));
        if (nowhereToKeep) {
            // The window stays with the program, and says so.
            QCOMPARE(readMessage(), english().at(34) + QLatin1Char('\n') +
                                        english().at(17).arg(QStringLiteral("R300.nc"),
                                                             english().at(19).arg(native(keepFolder()))) +
                                        QLatin1Char('\n') + english().at(35));
            QVERIFY(!w.isNull());
            QVERIFY(w->saveCaptureAs(other));
            QTRY_VERIFY(w.isNull());
            QCOMPARE(readFile(other), Stored);
            QFile::remove(keepFolder());
        } else if (choice == QLatin1String("KeepChoice")) {
            QTRY_VERIFY(w.isNull());
            const QString kept = keepFolder() + QStringLiteral("/R300.nc");
            QCOMPARE(readMessage(), english().at(33).arg(QStringLiteral("R300.nc"), native(kept)));
            QCOMPARE(readFile(kept), Stored);
            QFile::remove(kept);
        } else {
            QFileDialog *dialog = nullptr;
            QTRY_VERIFY((dialog = w->findChild<QFileDialog *>(QStringLiteral("SaveAsDialog"))) != nullptr &&
                        dialog->isVisible());
            dialog->selectFile(other);
            QMetaObject::invokeMethod(dialog, "accept");
            QTRY_VERIFY(w.isNull());
            QCOMPARE(readFile(other), Stored);
            QTest::qWait(100);
            QVERIFY(!visibleMessageBox());
        }
        QVERIFY(QDir(keepFolder()).isEmpty());
    }

    // The port lost while a program waits to be saved and the next one
    // arrives: the one under way is kept (its folder is gone: in the keep
    // folder), and the window stays with the one that waits.
    void lostPortWhileAProgramWaits()
    {
        QTemporaryDir dir;
        QStringList rows;
        QPointer<TReceiveTransport> w = failToSave(dir.path(), true, &rows);
        if (QTest::currentTestFailed()) return;
        Line->inject(PunchedNext.left(8));
        QTRY_COMPARE(w->capture().count(), 6);
        Line->fail(QStringLiteral("adapter unplugged"));
        const QString partial = keepFolder() + QStringLiteral("/R300-2.nc.partial");
        QCOMPARE(readMessage(), english().at(11).arg(QStringLiteral("fake: adapter unplugged")) +
                                    QLatin1Char('\n') +
                                    english().at(13).arg(QStringLiteral("6"), native(partial)) +
                                    QLatin1Char('\n') + english().at(24));
        QCOMPARE(readFile(partial), QByteArray("%\r\nO0301\r\n"));
        QTest::qWait(200);
        QVERIFY(!w.isNull());
        QVERIFY(w->findChild<QToolButton *>(QStringLiteral("SaveAsButton"))->isVisible());
        QVERIFY(w->saveCaptureAs(dir.filePath(QStringLiteral("R300.nc"))));
        QTRY_VERIFY(w.isNull());
        QCOMPARE(readFile(dir.filePath(QStringLiteral("R300.nc"))), Stored);
        QVERIFY(!visibleMessageBox());
    }

    // After Leave the window takes and saves nothing, not even bytes the port
    // had read and handed on before it closed.
    void nothingAfterLeave()
    {
        const QString target = Dir.filePath(QStringLiteral("L.nc"));
        QStringList rows;
        QPointer<TReceiveTransport> w = open(target, &rows);
        Line->inject("\x12%\nG1\n");
        QTRY_COMPARE(w->capture().count(), 3);
        Line->inject("G2\n%\n\x14");
        // The rest has been read and is on its way to the window.
        QDeadlineTimer deadline(10000);
        while (!w->link()->deliveryPending() && !deadline.hasExpired())
            std::this_thread::yield();
        QVERIFY(w->link()->deliveryPending());
        w->findChild<QToolButton *>(QStringLiteral("ToolButton1"))->click();
        QTRY_VERIFY(w.isNull());
        QTest::qWait(200);
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(rows.isEmpty());
        // What it had taken is kept beside the target, and the operator told.
        confirmKept(QStringLiteral("3"), target + QStringLiteral(".partial"));
        QCOMPARE(readFile(target + QStringLiteral(".partial")), QByteArray("%\r\nG1\r\n"));
    }

    // A folder that cannot be written is told before the port is opened.
    void unwritableFolderIsToldBeforeThePunch()
    {
        const QString target = unwritableTarget();
        QStringList rows;
        QPointer<TReceiveTransport> w = open(target, &rows);
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = visibleMessageBox()) != nullptr);
        // As root the "folder" is a file.
        const QString folder = QFileInfo(target).absolutePath();
        const QString reason = QFileInfo(folder).isDir() ? english().at(21).arg(native(folder))
                                                         : english().at(19).arg(native(folder));
        QCOMPARE(box->text(), english().at(12).arg(QStringLiteral("P.nc"), reason));
        QCOMPARE(Line->openCount(), 0);
        box->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(w.isNull());
        unlock();
    }

    // The port lost in the middle of a program: what arrived is kept beside
    // the target (the line under way included), and the message says how
    // much and where; a target that was there stays as it was.
    void lostPortKeepsWhatArrived()
    {
        const QString target = Dir.filePath(QStringLiteral("Lost.nc"));
        QVERIFY(writeFile(target, "OLD\r\n"));
        QStringList rows;
        QPointer<TReceiveTransport> w = open(target, &rows);
        Line->inject("\x12%\nG1\nG2");
        QTRY_COMPARE(w->capture().count(), 5);
        Line->fail(QStringLiteral("adapter unplugged"));
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = visibleMessageBox()) != nullptr);
        // It stays until the operator has read it (the window's timer once closed it at once).
        QTest::qWait(300);
        QCOMPARE(visibleMessageBox(), box);
        QVERIFY(box->text().contains(QStringLiteral("adapter unplugged")));
        QVERIFY(box->text().contains(QStringLiteral(" 5 ")));
        QVERIFY(box->text().contains(target + QStringLiteral(".partial")));
        box->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(w.isNull());
        QTest::qWait(100);
        QVERIFY(!visibleMessageBox());
        QCOMPARE(readFile(target), QByteArray("OLD\r\n"));
        QCOMPARE(readFile(target + QStringLiteral(".partial")), QByteArray("%\r\nG1\r\nG2\r\n"));
    }

    // The disk fills while the window receives: it says how much of the
    // program the disk holds, where and why, keeps trying, and saves the
    // program whole once the disk has room (then closes as after any save).
    void windowWaitsForTheDisk()
    {
        SmallFakeDisk d;
        const QString &target = d.target;
        QPointer<TReceiveTransport> w =
            open(target, &d.rows, QStringLiteral("*.nc"), english(), d.disk.writer());
        const LongProgram program = longProgram(1000);
        Line->inject(program.punched);
        auto *warning = w->findChild<QLabel *>(QStringLiteral("WriteError"));
        QTRY_VERIFY(warning->isVisible());
        Line->inject("\x14");
        const QString message = readMessage();
        QVERIFY2(message.startsWith(english().at(16) + QStringLiteral("\nR300.nc: No space left on device")),
                 qPrintable(message));
        const ReceiveCapture &c = w->capture();
        QCOMPARE(c.status(), ReceiveCapture::Unsaved);
        QCOMPARE(c.count(), charactersOf(program.stored));
        QVERIFY(c.charactersOnDisk() > 0 && c.charactersOnDisk() < c.count());
        QCOMPARE(c.streamPath(), target + QStringLiteral(".receiving"));
        QTRY_COMPARE(warning->text(), onDiskLine(c));
        QTest::qWait(300);
        QVERIFY(!w.isNull());
        d.disk.free(1 << 20);
        QTRY_VERIFY(w.isNull());
        QCOMPARE(readFile(target), program.stored);
        QCOMPARE(d.rows.size(), 1);
    }

    // Leaving while the disk holds back part of a program under way asks
    // first, saying how much the disk holds; "Keep and close" keeps it whole
    // where it can, else (nowhere: the keep folder is taken too) the part on
    // the disk, and says exactly how many characters are lost. The port
    // lost first: the window says the program could be kept nowhere, and
    // why, and stays open with it.
    void leavingWithCharactersTheDiskDidNotTake_data()
    {
        QTest::addColumn<bool>("portLost");
        QTest::newRow("Leave") << false;
        QTest::newRow("the port lost first") << true;
    }
    void leavingWithCharactersTheDiskDidNotTake()
    {
        QFETCH(bool, portLost);
        SmallFakeDisk d;
        const QString &target = d.target;
        QPointer<TReceiveTransport> w =
            open(target, &d.rows, QStringLiteral("*.nc"), english(), d.disk.writer());
        const LongProgram program = longProgram(1000);
        Line->inject(program.punched.chopped(2)); // all but the closing "%"
        QTRY_COMPARE(w->capture().count(), charactersOf(program.stored) - 1);
        QVERIFY(w->capture().waitsForDisk());
        QVERIFY(writeFile(keepFolder(), "x"));
        if (portLost) {
            Line->fail(QStringLiteral("adapter unplugged"));
            QCOMPARE(readMessage(), english().at(11).arg(QStringLiteral("fake: adapter unplugged")) +
                                        QLatin1Char('\n') + english().at(34) + QLatin1Char('\n') +
                                        english().at(17).arg(QStringLiteral("R300.nc"),
                                                             QStringLiteral("No space left on device")) +
                                        QLatin1Char('\n') + english().at(35));
            QTest::qWait(300);
            QVERIFY(!w.isNull());
            QVERIFY(w->findChild<QLabel *>(QStringLiteral("WriteError"))->isVisible());
        }
        w->findChild<QToolButton *>(QStringLiteral("ToolButton1"))->click();
        QMessageBox *question = nullptr;
        QTRY_VERIFY((question = visibleMessageBox()) != nullptr);
        const qint64 count = w->capture().count();
        const qint64 onDisk = w->capture().charactersOnDisk();
        const auto grouped = [](qint64 n) { return TransferProgress::groupedNumber(n); };
        QCOMPARE(question->text(), english().at(29) + QLatin1Char('\n') + onDiskLine(w->capture()));
        QVERIFY(!question->findChild<QPushButton *>(QStringLiteral("SaveAsChoice")));
        question->findChild<QPushButton *>(QStringLiteral("KeepChoice"))->click();
        QTRY_VERIFY(w.isNull());
        const QString partial = target + QStringLiteral(".partial");
        const QString told = readMessage();
        QFile::remove(keepFolder());
        QCOMPARE(told, english().at(37).arg(QStringLiteral("R300.nc"), grouped(count - onDisk),
                                            QStringLiteral("No space left on device"), grouped(onDisk),
                                            native(partial)));
        QCOMPARE(charactersOf(readFile(partial)), onDisk);
        QVERIFY(program.stored.startsWith(readFile(partial)));
        QVERIFY(!QFileInfo::exists(target));
    }

    // A stream a receive that did not end left behind is kept as a partial
    // program when the next receive into that folder begins, and the
    // operator is told; the receive goes on as usual.
    void leftoverStreamIsTold()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("W.nc"));
        QVERIFY(writeFile(target + QStringLiteral(".receiving"), "%\r\nG1\r\n"));
        QStringList rows;
        QPointer<TReceiveTransport> w = open(target, &rows);
        QCOMPARE(readMessage(),
                 english().at(39).arg(native(target + QStringLiteral(".receiving")),
                                      native(target + QStringLiteral(".partial")), QStringLiteral("3")));
        Line->inject(Punched + "\x14");
        QTRY_VERIFY(w.isNull());
        QCOMPARE(readFile(target), Stored);
        QCOMPARE(readFile(target + QStringLiteral(".partial")), QByteArray("%\r\nG1\r\n"));
    }

    void portOpenFailure()
    {
        Line->setOpenError(QStringLiteral("fake: no such device"));
        QStringList rows;
        QPointer<TReceiveTransport> w = open(Dir.filePath(QStringLiteral("x.nc")), &rows);
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = visibleMessageBox()) != nullptr);
        QCOMPARE(box->windowTitle(), QStringLiteral("message"));
        QVERIFY(box->text().startsWith(QStringLiteral("The port cannot be opened.")));
        box->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(w.isNull());
    }

    // The port opens without holding the window (a device server's host name
    // being looked up): the window is shown meanwhile, and leaving it gives
    // the open up at once.
    void portOpensWithoutHoldingTheWindow()
    {
        Line->holdOpen(true);
        QStringList rows;
        QPointer<TReceiveTransport> w = open(Dir.filePath(QStringLiteral("held.nc")), &rows);
        QTest::qWait(200);
        QVERIFY(w->isVisible() && !w->isPortOpen() && !visibleMessageBox());
        w->close();
        QTRY_VERIFY(w.isNull());
        Line->holdOpen(false);
    }
};

QTEST_MAIN(ReceiveTest)
#include "tst_receive.moc"
