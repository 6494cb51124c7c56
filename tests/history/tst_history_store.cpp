// The transfer history: the store in the notes database, the writer that
// never holds up the line (its journal while the store is away), the answer
// to "did the machine get this revision?", and the CSV. The store's tests run
// on a SQLite file and again on a real PostgreSQL server the test starts.
#include "HistoryTestSupport.h"
#include "HistoryWriter.h"
#include "NotesStore.h"
#include "PostgresServer.h"
#include "TransferHistory.h"

#include <QSignalSpy>
#include <QSqlError>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

namespace {
TransferRecord sample(const QString &id, qint64 start, const QString &setting, const QString &path,
                      TransferResult result = TransferResult::Complete, int peer = -1)
{
    TransferRecord r;
    r.id = id;
    r.startMs = start;
    r.endMs = start + 1000;
    r.workstation = QStringLiteral("dnc-pc-1");
    r.place.portSetting = setting;
    r.place.port = QStringLiteral("/dev/ttyS0");
    r.place.peer = peer;
    r.place.peerAddress = peer >= 0 ? QStringLiteral("10.0.0.%1").arg(peer + 2) : QString();
    r.path = path;
    r.bytes = 1234;
    r.sha256 = sha256Hex(id.toUtf8());
    r.result = result;
    if (result != TransferResult::Complete) r.reason = QStringLiteral("why");
    return r;
}

QStringList ids(const QList<TransferRecord> &records)
{
    QStringList out;
    for (const TransferRecord &r : records)
        out << r.id;
    return out;
}
} // namespace

// A history on one connection of the test's database, made through the one
// function a backend is handed in by.
class HistoryStoreTest : public QObject
{
    Q_OBJECT

public:
    // `server`: the same tests on a database of that server (each test a new one).
    explicit HistoryStoreTest(PostgresServer *server = nullptr) : Server(server) {}

private:
    QTemporaryDir Dir;
    int Connections = 0;
    PostgresServer *Server = nullptr;
    QString Database; // on the server: this test's database
    int Databases = 0;

    // The shop's database of this run, as Database.ini would name it.
    ShopDatabase::ReadResult shopDatabase() const
    {
        ShopDatabase::ReadResult r;
        r.setting = Server ? Server->setting(Database, Dir.path()) : ShopDatabase::Setting();
        r.setting.file = database();
        r.setting.folder = Dir.path() + QLatin1Char('/');
        return r;
    }
    // The records stored in this run's database, oldest first.
    QList<TransferRecord> stored()
    {
        if (!Server) return storedRecords(database());
        auto o = open(database());
        QList<TransferRecord> records = o->history->find({});
        std::reverse(records.begin(), records.end());
        return records;
    }

    QString database() const { return Dir.filePath(QStringLiteral("access.mdb")); }
    struct Open
    {
        QString name;
        QSqlDatabase db;
        std::unique_ptr<TransferHistory> history;
        ~Open()
        {
            history.reset();
            db = QSqlDatabase();
            TransferHistory::dropConnection(name);
        }
    };
    std::unique_ptr<Open> open(const QString &path)
    {
        auto o = std::make_unique<Open>();
        o->name = QStringLiteral("test-%1").arg(++Connections);
        o->db = Server ? TransferHistory::shop(shopDatabase())(o->name) : TransferHistory::sqlite(path)(o->name);
        o->history = std::make_unique<TransferHistory>(o->db);
        return o;
    }
    // Holds the database's write lock (another program writing) until released.
    struct Lock
    {
        QString name = QStringLiteral("test-lock");
        QSqlDatabase db;
        explicit Lock(const QString &path)
        {
            db = TransferHistory::sqlite(path)(name);
            db.open();
            QSqlQuery(db).exec(QStringLiteral("BEGIN EXCLUSIVE"));
        }
        void release()
        {
            if (!db.isValid()) return;
            QSqlQuery(db).exec(QStringLiteral("COMMIT"));
            db.close();
            db = QSqlDatabase();
            TransferHistory::dropConnection(name);
        }
        ~Lock() { release(); }
    };

private Q_SLOTS:
    void init()
    {
        QFile::remove(database());
        QFile::remove(database() + QStringLiteral(".journal"));
        QFile::remove(TransferHistory::journalBase(shopDatabase()) + QStringLiteral(".journal"));
        if (!Server) return;
        // What holds for a SQLite file alone (its locks, its folder, its old
        // versions, texts without a database) is tried there only.
        static const QStringList fileOnly{"olderNotesFileKeepsItsNotes", "csvField", "csvLines",
                                          "writerKeepsRecordsWhileTheStoreIsLocked", "journalOutlivesTheProgram",
                                          "writerWaitsForAMissingFolder", "fullJournalTellsWhatItCouldNotKeep"};
        if (fileOnly.contains(QString::fromLatin1(QTest::currentTestFunction())))
            QSKIP("a SQLite file's own case");
        QString error;
        QVERIFY2(Server->start(&error), qPrintable(error)); // running already, or again
        Database = QStringLiteral("history_%1").arg(++Databases);
        QVERIFY2(Server->createDatabase(Database, &error), qPrintable(error));
    }

    // An access.mdb of an older version holds the notes only: the history's
    // table and indexes are added beside them, the notes stay as they were.
    void olderNotesFileKeepsItsNotes()
    {
        {
            NotesStore notes(database());
            QVERIFY2(notes.open(), qPrintable(notes.lastError()));
            QVERIFY(notes.storeNote(QStringLiteral("/nc/O'1\".nc"), QStringLiteral("it's \"the\" flange")));
        }
        {
            auto o = open(database());
            QVERIFY2(o->history->prepare(), qPrintable(o->history->lastError()));
            QVERIFY(o->db.tables().contains(QStringLiteral("TransferHistory")));
            QVERIFY(o->db.tables().contains(QStringLiteral("FileNote")));
            QVERIFY2(o->history->store(sample(QStringLiteral("a"), 1000, QStringLiteral("VMC"), QStringLiteral("/nc/O1.nc"))),
                     qPrintable(o->history->lastError()));
            QSqlQuery q(o->db);
            QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = "
                                          "'TransferHistory' AND name LIKE 'TransferHistory%'")));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), 5);
        }
        NotesStore again(database());
        QVERIFY(again.open());
        QCOMPARE(again.getSQLMarkData(QStringLiteral("/nc/O'1\".nc")), QStringLiteral("it's \"the\" flange"));
    }

    // A record comes back as it went in, whatever its texts hold, and one
    // written twice (a journal stored again after a crash) is there once.
    void recordRoundTripAndOnce()
    {
        auto o = open(database());
        TransferRecord r = sample(QStringLiteral("id-1"), 1765980000123, QStringLiteral("Mill '1'; DROP TABLE x"),
                                  QStringLiteral("/nc/機台/O\"1'.nc"), TransferResult::Cancelled, 2);
        r.reason = QStringLiteral("stopped after 12 bytes");
        r.restartBlock = QStringLiteral("N84210 (line 1,204,377)");
        QVERIFY2(o->history->store(r), qPrintable(o->history->lastError()));
        QVERIFY(o->history->store(r));
        const QList<TransferRecord> got = o->history->find({});
        QCOMPARE(got.size(), 1);
        const TransferRecord &g = got.first();
        QCOMPARE(g.id, r.id);
        QCOMPARE(g.startMs, r.startMs);
        QCOMPARE(g.endMs, r.endMs);
        QCOMPARE(g.workstation, r.workstation);
        QCOMPARE(g.place.portSetting, r.place.portSetting);
        QCOMPARE(g.place.port, r.place.port);
        QCOMPARE(g.place.peer, 2);
        QCOMPARE(g.place.peerAddress, QStringLiteral("10.0.0.4"));
        QCOMPARE(g.machine(), QStringLiteral("Mill '1'; DROP TABLE x Device[2]"));
        QCOMPARE(g.direction, TransferDirection::Send);
        QCOMPARE(g.path, r.path);
        QCOMPARE(g.bytes, r.bytes);
        QCOMPARE(g.sha256, r.sha256);
        QCOMPARE(g.result, TransferResult::Cancelled);
        QCOMPARE(g.reason, r.reason);
        QCOMPARE(g.restartBlock, r.restartBlock);
    }

    void filters_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("program");
        QTest::addColumn<qint64>("since");
        QTest::addColumn<qint64>("until");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("expected"); // newest first
        const QStringList all{"e", "d", "c", "b", "a"};
        QTest::newRow("everything") << "" << "" << qint64(-1) << qint64(-1) << "" << 0 << all;
        QTest::newRow("a direct line by its setting") << "Lathe" << "" << qint64(-1) << qint64(-1) << "" << 0
                                                      << QStringList{"c", "a"};
        QTest::newRow("a wireless setting: all its machines")
            << "Cell" << "" << qint64(-1) << qint64(-1) << "" << 0 << QStringList{"e", "d"};
        QTest::newRow("one machine of a wireless setting")
            << "Cell Device[3]" << "" << qint64(-1) << qint64(-1) << "" << 0 << QStringList{"e"};
        QTest::newRow("a program by its file name")
            << "" << "O1.nc" << qint64(-1) << qint64(-1) << "" << 0 << QStringList{"d", "b", "a"};
        QTest::newRow("a program by its whole path")
            << "" << "/nc/b/O1.nc" << qint64(-1) << qint64(-1) << "" << 0 << QStringList{"d"};
        QTest::newRow("a date range") << "" << "" << qint64(2000) << qint64(4000) << "" << 0
                                      << QStringList{"c", "b"};
        QTest::newRow("since") << "" << "" << qint64(4000) << qint64(-1) << "" << 0 << QStringList{"e", "d"};
        QTest::newRow("a result") << "" << "" << qint64(-1) << qint64(-1) << "failed" << 0 << QStringList{"c"};
        QTest::newRow("all filters at once") << "Lathe" << "O1.nc" << qint64(1000) << qint64(2000) << "complete" << 0
                                             << QStringList{"a"};
        QTest::newRow("the newest two") << "" << "" << qint64(-1) << qint64(-1) << "" << 2 << QStringList{"e", "d"};
        QTest::newRow("a name nobody has") << "Mill" << "" << qint64(-1) << qint64(-1) << "" << 0 << QStringList{};
    }
    void filters()
    {
        QFETCH(QString, machine);
        QFETCH(QString, program);
        QFETCH(qint64, since);
        QFETCH(qint64, until);
        QFETCH(QString, result);
        QFETCH(int, limit);
        QFETCH(QStringList, expected);
        auto o = open(database());
        for (const TransferRecord &r :
             {sample(QStringLiteral("a"), 1000, QStringLiteral("Lathe"), QStringLiteral("/nc/a/O1.nc")),
              sample(QStringLiteral("b"), 2000, QStringLiteral("VMC"), QStringLiteral("/nc/a/O1.nc")),
              sample(QStringLiteral("c"), 3000, QStringLiteral("Lathe"), QStringLiteral("/nc/O2.nc"),
                     TransferResult::Failed),
              sample(QStringLiteral("d"), 4000, QStringLiteral("Cell"), QStringLiteral("/nc/b/O1.nc"),
                     TransferResult::Complete, 1),
              sample(QStringLiteral("e"), 5000, QStringLiteral("Cell"), QStringLiteral("/nc/O3.nc"),
                     TransferResult::Complete, 3)})
            QVERIFY(o->history->store(r));
        HistoryFilter f;
        f.machine = machine;
        f.program = program;
        if (since >= 0) f.sinceMs = since;
        if (until >= 0) f.untilMs = until;
        if (!result.isEmpty()) f.result = TransferResultFromName(result);
        f.limit = limit;
        bool ok = false;
        QCOMPARE(ids(o->history->find(f, &ok)), expected);
        QVERIFY(ok);
        f.limit = 0;
        QCOMPARE(o->history->count(f), qint64(limit ? 5 : expected.size()));
    }

    // The file as it is now against its last send (to that machine).
    void didTheMachineGetThisRevision()
    {
        const QString path = Dir.filePath(QStringLiteral("O1.nc"));
        QByteArray program("%\nO1(FLANGE)\nG0 X0\nM30\n%\n");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(program + "(after the end: never sent)\n");
        f.close();
        QString programSha, wholeSha;
        QVERIFY(ProgramSha256(path, &programSha, &wholeSha));
        // The sender stops at the second "%": the line end after it never goes.
        QCOMPARE(programSha, sha256Hex(program.chopped(1)));
        QCOMPARE(wholeSha, fileSha256(path));

        auto o = open(database());
        using A = RevisionCheck::Answer;
        QCOMPARE(CheckRevision(*o->history, path).answer, A::NeverSent);
        TransferRecord sent = sample(QStringLiteral("s1"), 1000, QStringLiteral("VMC"), path);
        sent.sha256 = programSha;
        QVERIFY(o->history->store(sent));
        QCOMPARE(CheckRevision(*o->history, path).answer, A::Yes);
        QCOMPARE(CheckRevision(*o->history, path, QStringLiteral("VMC")).answer, A::Yes);
        QCOMPARE(CheckRevision(*o->history, path, QStringLiteral("Lathe")).answer, A::NeverSent);
        // Auto mode sends the whole file: its hash answers too.
        TransferRecord whole = sample(QStringLiteral("s2"), 2000, QStringLiteral("Cell"), path);
        whole.sha256 = wholeSha;
        QVERIFY(o->history->store(whole));
        QCOMPARE(CheckRevision(*o->history, path, QStringLiteral("Cell")).answer, A::Yes);
        // A receive of the same file is no send.
        TransferRecord back = sample(QStringLiteral("r1"), 2500, QStringLiteral("VMC"), path);
        back.direction = TransferDirection::Receive;
        back.sha256 = QStringLiteral("00");
        QVERIFY(o->history->store(back));
        QCOMPARE(CheckRevision(*o->history, path).answer, A::Yes);
        // The file edited since.
        QVERIFY(f.open(QIODevice::Append));
        f.seek(0);
        f.write("%\nO1(FLANGE REV B)\n");
        f.close();
        const RevisionCheck changed = CheckRevision(*o->history, path);
        QCOMPARE(changed.answer, A::Different);
        QCOMPARE(changed.lastSend->id, QStringLiteral("s2"));
        // The last send stopped halfway.
        QVERIFY(o->history->store(sample(QStringLiteral("s3"), 3000, QStringLiteral("VMC"), path,
                                         TransferResult::Cancelled)));
        QCOMPARE(CheckRevision(*o->history, path).answer, A::NotComplete);
        QFile::remove(path);
        QCOMPARE(CheckRevision(*o->history, path).answer, A::Unreadable);
    }

    void csvField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "O1234.nc" << "O1234.nc";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("comma") << "a,b" << "\"a,b\"";
        QTest::newRow("quote") << "say \"hi\"" << "\"say \"\"hi\"\"\"";
        QTest::newRow("line break") << "a\nb" << "\"a\nb\"";
        QTest::newRow("formula") << "=HYPERLINK(\"x\")" << "\"'=HYPERLINK(\"\"x\"\")\"";
        QTest::newRow("plus") << "+1" << "'+1";
        QTest::newRow("minus") << "-2+3" << "'-2+3";
        QTest::newRow("at") << "@SUM(A1)" << "'@SUM(A1)";
        QTest::newRow("tab first") << "\tx" << "'\tx";
        QTest::newRow("equals later is plain") << "a=b" << "a=b";
    }
    void csvField()
    {
        QFETCH(QString, text);
        QFETCH(QString, field);
        QCOMPARE(CsvField(text), field);
    }

    void csvLines()
    {
        TransferRecord r = sample(QStringLiteral("x"), 0, QStringLiteral("=cmd"), QStringLiteral("/nc/a,b.nc"),
                                  TransferResult::Failed);
        r.reason = QStringLiteral("line 1\r\nline 2");
        const QByteArray csv = HistoryCsv({r});
        QVERIFY(csv.startsWith(HistoryCsvColumns().join(QLatin1Char(',')).toUtf8() + "\r\n"));
        QVERIFY(csv.contains("1970-01-01T00:00:00.000Z,1970-01-01T00:00:01.000Z,dnc-pc-1,'=cmd,/dev/ttyS0,,,'=cmd,send,"
                             "\"/nc/a,b.nc\",1234,"));
        QVERIFY(csv.endsWith(",failed,\"line 1\r\nline 2\",\r\n"));
    }

    // The store locked by another program past its busy time: the records
    // wait in the journal beside the database, in order; once the lock is
    // gone they are stored, once each, and the journal goes. Told once each way.
    void writerKeepsRecordsWhileTheStoreIsLocked()
    {
        {
            auto o = open(database());
            QVERIFY(o->history->prepare());
        }
        Lock lock(database());
        HistoryWriter writer(database(), TransferHistory::sqlite(database(), 50));
        writer.setRetryInterval(100ms);
        QSignalSpy behind(&writer, &HistoryWriter::behind);
        QSignalSpy caughtUp(&writer, &HistoryWriter::caughtUp);
        writer.start();
        for (int i = 0; i < 3; ++i)
            writer.record(sample(QStringLiteral("r%1").arg(i), 1000 * (i + 1), QStringLiteral("VMC"),
                                 QStringLiteral("/nc/O%1.nc").arg(i)));
        QVERIFY(writer.flush(30s));
        QTRY_COMPARE(behind.count(), 1);
        QVERIFY(writer.isBehind());
        QCOMPARE(writer.waiting(), 3);
        QCOMPARE(HistoryWriter::journalRecords(database()), 3);
        writer.record(sample(QStringLiteral("r3"), 4000, QStringLiteral("VMC"), QStringLiteral("/nc/O3.nc")));
        QVERIFY(writer.flush(30s));
        QCOMPARE(writer.waiting(), 4);
        lock.release();
        QTRY_COMPARE_WITH_TIMEOUT(caughtUp.count(), 1, 30000);
        QCOMPARE(behind.count(), 1);
        QVERIFY(HistoryWriter::journalFiles(database()).isEmpty());
        QCOMPARE(writer.waiting(), 0);
        QCOMPARE(ids(storedRecords(database())), (QStringList{"r0", "r1", "r2", "r3"}));
        writer.record(sample(QStringLiteral("r4"), 5000, QStringLiteral("VMC"), QStringLiteral("/nc/O4.nc")));
        QVERIFY(writer.flush(30s));
        QCOMPARE(ids(storedRecords(database())).size(), 5);
        QCOMPARE(behind.count(), 1);
    }

    // The program ends while the store is away: the journal stays on the
    // disk. A crash had stored the first of them already. The next run
    // stores the journal once it can, in order, none twice.
    void journalOutlivesTheProgram()
    {
        {
            auto o = open(database());
            QVERIFY(o->history->prepare());
        }
        {
            Lock lock(database());
            HistoryWriter writer(database(), TransferHistory::sqlite(database(), 50));
            writer.setRetryInterval(1h);
            writer.start();
            for (int i = 0; i < 3; ++i)
                writer.record(sample(QStringLiteral("j%1").arg(i), 1000 * (i + 1), QStringLiteral("VMC"),
                                     QStringLiteral("/nc/O%1.nc").arg(i)));
            QVERIFY(writer.flush(30s));
        }
        QByteArray kept;
        for (const QString &path : HistoryWriter::journalFiles(database())) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            kept += file.readAll();
        }
        const QList<QByteArray> lines = kept.split('\n');
        QCOMPARE(lines.size(), 4); // three and the last line end
        QCOMPARE(HistoryWriter::journalRecords(database()), 3);
        QFile journal(HistoryWriter::journalFiles(database()).last());
        {
            auto o = open(database());
            QVERIFY(o->history->store(*RecordFromJournalLine(lines.first())));
        }
        // A line cut short by a power cut is no record.
        QVERIFY(journal.open(QIODevice::Append));
        journal.write("{\"id\":\"cut");
        journal.close();

        HistoryWriter again(database());
        QSignalSpy caughtUp(&again, &HistoryWriter::caughtUp);
        again.start();
        QTRY_VERIFY(HistoryWriter::journalFiles(database()).isEmpty());
        QCOMPARE(ids(storedRecords(database())), (QStringList{"j0", "j1", "j2"}));
        QCOMPARE(again.waiting(), 0);
    }

    // A program that moves nothing leaves the data folder as it was: no
    // database is made until a transfer is recorded.
    void nothingRecordedMakesNothing()
    {
        {
            HistoryWriter writer(database());
            writer.start();
            QVERIFY(writer.flush(30s));
        }
        QVERIFY(!QFileInfo::exists(database()));
        HistoryWriter writer(database());
        writer.start();
        writer.record(sample(QStringLiteral("n1"), 1000, QStringLiteral("VMC"), QStringLiteral("/nc/O1.nc")));
        QVERIFY(writer.flush(30s));
        QCOMPARE(ids(storedRecords(database())), QStringList{QStringLiteral("n1")});
    }

    // The database's folder is not there (a network share away): the journal
    // cannot be written beside it either, so the records wait in memory and
    // are stored when the folder is back.
    void writerWaitsForAMissingFolder()
    {
        const QString folder = Dir.filePath(QStringLiteral("share"));
        const QString path = folder + QStringLiteral("/access.mdb");
        HistoryWriter writer(path);
        writer.setRetryInterval(100ms);
        QSignalSpy behind(&writer, &HistoryWriter::behind);
        writer.start();
        writer.record(sample(QStringLiteral("m1"), 1000, QStringLiteral("VMC"), QStringLiteral("/nc/O1.nc")));
        writer.record(sample(QStringLiteral("m2"), 2000, QStringLiteral("VMC"), QStringLiteral("/nc/O2.nc")));
        QVERIFY(writer.flush(30s));
        QTRY_COMPARE(behind.count(), 1);
        QCOMPARE(writer.waiting(), 2);
        QVERIFY(QDir().mkpath(folder));
        QTRY_COMPARE_WITH_TIMEOUT(writer.waiting(), 0, 30000);
        QCOMPARE(ids(storedRecords(path)), (QStringList{"m1", "m2"}));
    }

    // Past the journal's bound a record is not kept, and that is told.
    void fullJournalTellsWhatItCouldNotKeep()
    {
        {
            auto o = open(database());
            QVERIFY(o->history->prepare());
        }
        Lock lock(database());
        HistoryWriter writer(database(), TransferHistory::sqlite(database(), 50));
        writer.setRetryInterval(100ms);
        writer.setJournalLimit(2);
        QSignalSpy lost(&writer, &HistoryWriter::lost);
        writer.start();
        for (int i = 0; i < 4; ++i)
            writer.record(sample(QStringLiteral("f%1").arg(i), 1000 * (i + 1), QStringLiteral("VMC"),
                                 QStringLiteral("/nc/O%1.nc").arg(i)));
        QVERIFY(writer.flush(30s));
        QTRY_COMPARE(writer.lostCount(), qint64(2));
        QVERIFY(lost.count() >= 1);
        QCOMPARE(lost.last().at(0).toLongLong(), qint64(2));
        lock.release();
        QTRY_COMPARE_WITH_TIMEOUT(writer.waiting(), 0, 30000);
        QCOMPARE(ids(storedRecords(database())), (QStringList{"f0", "f1"}));
    }

    // Two workstations record at once (a writer each, with a connection each,
    // on a database without the table yet), and each also stores records the
    // other stores (a journal stored again): every record is there once.
    void twoWritersAtOnceLoseNothing()
    {
        constexpr int Each = 60;
        {
            HistoryWriter first(TransferHistory::journalBase(shopDatabase()) + QStringLiteral("-1"),
                                TransferHistory::shop(shopDatabase()));
            HistoryWriter second(TransferHistory::journalBase(shopDatabase()) + QStringLiteral("-2"),
                                 TransferHistory::shop(shopDatabase()));
            first.setRetryInterval(100ms);
            second.setRetryInterval(100ms);
            first.start();
            second.start();
            for (int i = 0; i < Each; ++i) {
                first.record(sample(QStringLiteral("pc1-%1").arg(i), 1000 + i, QStringLiteral("VMC"),
                                    QStringLiteral("/nc/O%1.nc").arg(i)));
                second.record(sample(QStringLiteral("pc2-%1").arg(i), 1000 + i, QStringLiteral("Lathe"),
                                     QStringLiteral("/nc/O%1.nc").arg(i)));
                if (i % 4 == 0)
                    second.record(sample(QStringLiteral("pc1-%1").arg(i), 1000 + i, QStringLiteral("VMC"),
                                         QStringLiteral("/nc/O%1.nc").arg(i)));
            }
            QVERIFY(first.flush(60s));
            QVERIFY(second.flush(60s));
            QTRY_COMPARE_WITH_TIMEOUT(first.waiting() + second.waiting(), 0, 60000);
            QCOMPARE(first.lostCount() + second.lostCount(), qint64(0));
        }
        QStringList got = ids(stored());
        QCOMPARE(got.size(), 2 * Each);
        got.removeDuplicates();
        QCOMPARE(got.size(), 2 * Each);
    }

    // The server stops while the line runs: the records wait in the journal
    // (told once), the writer tries again, and when the server is back they
    // are stored in order and the journal goes.
    void serverAwayWriterKeepsRecordsAndCatchesUp()
    {
        if (!Server) QSKIP("a database server's own case");
        HistoryWriter writer(TransferHistory::journalBase(shopDatabase()), TransferHistory::shop(shopDatabase()));
        writer.setRetryInterval(100ms);
        QSignalSpy behind(&writer, &HistoryWriter::behind);
        QSignalSpy caughtUp(&writer, &HistoryWriter::caughtUp);
        writer.start();
        writer.record(sample(QStringLiteral("s0"), 1000, QStringLiteral("VMC"), QStringLiteral("/nc/O0.nc")));
        QVERIFY(writer.flush(30s));
        QTRY_COMPARE(writer.waiting(), 0);
        QVERIFY(Server->stop());
        for (int i = 1; i < 4; ++i)
            writer.record(sample(QStringLiteral("s%1").arg(i), 1000 * (i + 1), QStringLiteral("VMC"),
                                 QStringLiteral("/nc/O%1.nc").arg(i)));
        QVERIFY(writer.flush(30s));
        QTRY_COMPARE_WITH_TIMEOUT(behind.count(), 1, 30000);
        QCOMPARE(writer.waiting(), 3);
        QVERIFY(QFileInfo::exists(writer.journalPath()));
        QString error;
        QVERIFY2(Server->start(&error), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(caughtUp.count(), 1, 30000);
        QCOMPARE(writer.waiting(), 0);
        QVERIFY(!QFileInfo::exists(writer.journalPath()));
        QCOMPARE(ids(stored()), (QStringList{"s0", "s1", "s2", "s3"}));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    HistoryStoreTest onFile;
    int status = QTest::qExec(&onFile, argc, argv);
    PostgresServer server;
    QString error;
    if (!server.start(&error)) {
        qCritical("%s", qPrintable(error));
        return 1;
    }
    HistoryStoreTest onServer(&server);
    status |= QTest::qExec(&onServer, argc, argv);
    return status;
}
#include "tst_history_store.moc"
