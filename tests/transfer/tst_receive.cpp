// The receive capture, the saved file's row, and the receive window over a fake port.

#include "CommaText.h"
#include "FolderListing.h"
#include "ReceiveCapture.h"
#include "SerialLink.h"
#include "UnitReceiveTransport.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QToolButton>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <thread>

namespace {
const QStringList English{
    QStringLiteral("Receive"),
    QStringLiteral("Line"),
    QStringLiteral("The port cannot be opened."),
    QStringLiteral("Save to"),
    QStringLiteral("Characters"),
    QStringLiteral("Received"),
    QStringLiteral("Exit"),
    QStringLiteral("A program is waiting to be saved, so the machine's new program was not received."),
    QStringLiteral("Save as...")};

} // namespace

class ReceiveTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakePortScope> Scope;
    std::shared_ptr<FakeLine> Line;
    QTemporaryDir Dir;

    QPointer<TReceiveTransport> open(const QString &target, QStringList *rows, const QString &mask = "*.nc")
    {
        auto *w = new TReceiveTransport;
        Scope->attach(w);
        w->setLanguage(English);
        w->setPortSetting(portSetting(QStringLiteral("fake"), QStringLiteral("Xon/Xoff")));
        w->setFileName(target);
        w->setSelectPathExt(QFileInfo(target).absolutePath(), mask);
        w->setNoteLookup(
            [](const QString &path) { return QStringLiteral("note of ") + QFileInfo(path).fileName(); });
        // As the main window's addFileData: a row unless one of that name is there.
        w->setFileListSink([rows](const QString &row) {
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

    // The window fails to save its first program (its target became a folder
    // while the program arrived) and shows the reason.
    QPointer<TReceiveTransport> failToSave(const QString &target, QStringList *rows)
    {
        QPointer<TReceiveTransport> w = open(target, rows);
        Line->inject("\x12%\nG1\n%\n");
        [&] { QTRY_COMPARE(w->capture().count(), 4); }();
        QDir().mkpath(target);
        Line->inject("\x14");
        QMessageBox *box = nullptr;
        [&] { QTRY_VERIFY((box = visibleMessageBox()) != nullptr); }();
        if (!box) return w;
        [&] {
            QCOMPARE(box->windowTitle(), QStringLiteral("message"));
            QVERIFY2(box->text().contains(target), qPrintable(box->text()));
            QVERIFY(box->text().split(QLatin1Char('\n')).value(1).size() > 3); // the system's reason
        }();
        box->button(QMessageBox::Ok)->click();
        return w;
    }

private Q_SLOTS:
    void init()
    {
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

    // A save that fails: the system's text, the capture kept, nothing counted
    // as saved. The machine's next program is not appended: the window says a
    // program waits to be saved, and Save as saves exactly the first one.
    void failedSaveKeepsTheCapture()
    {
        const QString target = Dir.filePath(QStringLiteral("becomes-a-folder.nc"));
        QStringList rows;
        QPointer<TReceiveTransport> w = failToSave(target, &rows);
        if (QTest::currentTestFailed()) return;
        QTest::qWait(300);
        QVERIFY(!w.isNull());
        QCOMPARE(w->status(), static_cast<int>(ReceiveCapture::Unsaved));
        QVERIFY(QFileInfo(target).isDir());
        QVERIFY(rows.isEmpty());
        auto *list = w->findChild<QListWidget *>(QStringLiteral("ListBox1"));
        QCOMPARE(list->count(), 3);
        QVERIFY(w->findChild<QToolButton *>(QStringLiteral("SaveAsButton"))->isVisible());
        auto *waiting = w->findChild<QLabel *>(QStringLiteral("WaitingText"));
        QVERIFY(waiting->isHidden());

        // The machine punches again.
        Line->inject("\x12%\nG2\nG3\n%\n\x14");
        QTRY_VERIFY(waiting->isVisible());
        QCOMPARE(waiting->text(), English.at(7));
        QTest::qWait(200);
        QVERIFY(!w.isNull());
        QCOMPARE(list->count(), 3);
        QCOMPARE(w->capture().count(), 4);
        QVERIFY(!visibleMessageBox()); // no second failed save

        const QString other = Dir.filePath(QStringLiteral("P.nc"));
        QVERIFY(w->saveCaptureAs(other));
        QCOMPARE(readFile(other), QByteArray("%\r\nG1\r\n%\r\n"));
        QTRY_VERIFY(w.isNull());
        QVERIFY(QDir(Dir.path()).entryList({QStringLiteral("becomes-a-folder.nc.*")}).isEmpty());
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

        // A capture that waits to be saved is not saved after Leave either,
        // and not thrown away.
        const QString folder = Dir.filePath(QStringLiteral("leave-folder.nc"));
        QPointer<TReceiveTransport> failed = failToSave(folder, &rows);
        if (QTest::currentTestFailed()) return;
        QTRY_VERIFY(!visibleMessageBox());
        QTRY_COMPARE(failed->status(), static_cast<int>(ReceiveCapture::Unsaved));
        failed->findChild<QToolButton *>(QStringLiteral("ToolButton1"))->click();
        const QString other = Dir.filePath(QStringLiteral("after-leave.nc"));
        QVERIFY(failed.isNull() || !failed->saveCaptureAs(other));
        QTRY_VERIFY(failed.isNull());
        QVERIFY(!QFileInfo::exists(other));
        confirmKept(QStringLiteral("4"), folder + QStringLiteral(".partial"));
        QCOMPARE(readFile(folder + QStringLiteral(".partial")), QByteArray("%\r\nG1\r\n%\r\n"));
    }

    // A folder that cannot be written is told before the port is opened.
    void unwritableFolderIsToldBeforeThePunch()
    {
        const QString target = unwritableTarget();
        QStringList rows;
        QPointer<TReceiveTransport> w = open(target, &rows);
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = visibleMessageBox()) != nullptr);
        QVERIFY(box->text().contains(target));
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
};

QTEST_MAIN(ReceiveTest)
#include "tst_receive.moc"
