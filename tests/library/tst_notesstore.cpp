// The notes store on real SQLite files and on a real PostgreSQL server that
// the test starts itself: the same tests run on both.
#include "NotesStore.h"
#include "Platform.h"
#include "PostgresServer.h"
#include "ShopDatabase.h"

#include <QCryptographicHash>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using Records = QList<QPair<QString, QVariant>>;

namespace {
// Returns the SHA-256 of the file's bytes, or an empty array when the file can't be opened; the
// tests use it to prove a file unchanged.
QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Runs `statement` on a connection of the test's own; the rows it gives.
Records query(const ShopDatabase::Setting &setting, const QString &statement)
{
    // Uses a connection named "check", apart from the store's. The inner scope ends the QSqlQuery
    // and the database handle before removeDatabase, which Qt expects. Only the first two columns
    // of each row are kept, and errors just warn and give fewer rows.
    Records out;
    {
        QString reason;
        if (ShopDatabase::open(setting, "check", &reason)) {
            QSqlQuery q(QSqlDatabase::database("check", false));
            if (!q.exec(statement)) qWarning("%s", qPrintable(q.lastError().text()));
            while (q.next())
                out.append({q.value(0).toString(), q.value(1)});
        } else {
            qWarning("%s", qPrintable(reason));
        }
        QSqlDatabase::database("check", false).close();
    }
    QSqlDatabase::removeDatabase("check");
    return out;
}

// What is in the table.
Records records(const ShopDatabase::Setting &setting)
{
    // Ordered by path, so comparisons with a fixed list are stable.
    return query(setting, "SELECT FilePath, Mark FROM FileNote ORDER BY FilePath");
}

// A SQLite setting for a file path; folder is the file's directory with a trailing slash, the form
// settingFile also expects.
ShopDatabase::Setting sqliteFile(const QString &path)
{
    ShopDatabase::Setting s;
    s.file = path;
    s.folder = QFileInfo(path).absolutePath() + '/';
    return s;
}
} // namespace

// Most slots run once per backend through backends(); one PostgreSQL server serves the whole run.
class NotesStoreTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    // The _data slots only add the backend rows.
    void firstStartCreatesTheTableSecondConnects_data() { backends(); }
    void firstStartCreatesTheTableSecondConnects();
    void insertThenUpdateTheSameRecord_data() { backends(); }
    void insertThenUpdateTheSameRecord();
    void notesKeepAnyCharacters_data() { backends(); }
    void notesKeepAnyCharacters();
    void tooLongIsRefusedAndTheOldNoteStays_data() { backends(); }
    void tooLongIsRefusedAndTheOldNoteStays();
    void notesOfAFolder_data() { backends(); }
    void notesOfAFolder();
    void twoConnectionsStoringAtOnceLoseNothing_data() { backends(); }
    void twoConnectionsStoringAtOnceLoseNothing();
    void foreignFileIsReportedAndLeftUnchanged_data();
    void foreignFileIsReportedAndLeftUnchanged();
    void creationFailureIsReported();
    void twoStoresAtOnce();

    void serverAwayIsToldAndNotesAreKeptUntilItIsBack();
    void serverAwayAtTheStart();
    void settingFile_data();
    void settingFile();
    void settingFileChoosesTheDatabase();

private:
    void backends();
    // A new empty database of the row's kind, its files of this PC in `dir`.
    ShopDatabase::Setting freshDatabase(const QTemporaryDir &dir);

    // Shared by all tests; the server-away tests stop and restart it.
    std::unique_ptr<PostgresServer> Server;
    // Counts the databases made, so each test row gets an empty database with a name of its own on
    // the shared server.
    int Databases = 0;
};

void NotesStoreTest::initTestCase()
{
    // If the server can't start, initTestCase fails and QtTest skips every test.
    Server = std::make_unique<PostgresServer>();
    QString error;
    QVERIFY2(Server->start(&error), qPrintable(error));
}

void NotesStoreTest::cleanupTestCase()
{
    Server.reset();
}

void NotesStoreTest::backends()
{
    QTest::addColumn<ShopDatabase::Driver>("driver");
    QTest::newRow("SQLite") << ShopDatabase::Driver::Sqlite;
    QTest::newRow("PostgreSQL") << ShopDatabase::Driver::Postgresql;
}

// Reads the current row's driver. For SQLite it returns access.mdb in dir, not made yet. For
// PostgreSQL it makes database notes_N (the third call gives notes_3) and aborts with qFatal on
// failure, since QVERIFY can't return a Setting.
ShopDatabase::Setting NotesStoreTest::freshDatabase(const QTemporaryDir &dir)
{
    QFETCH(ShopDatabase::Driver, driver);
    if (driver == ShopDatabase::Driver::Sqlite) return sqliteFile(dir.filePath("access.mdb"));
    const QString name = QStringLiteral("notes_%1").arg(++Databases);
    QString error;
    if (!Server->createDatabase(name, &error)) qFatal("%s", qPrintable(error));
    // The setting's folder is dir, where the store keeps files of this PC, such as the file of
    // kept notes used in the server-away test.
    return Server->setting(name, dir.path());
}

void NotesStoreTest::firstStartCreatesTheTableSecondConnects()
{
    QTemporaryDir dir;
    const ShopDatabase::Setting db = freshDatabase(dir);
    {
        NotesStore store(db);
        QVERIFY2(store.open(), qPrintable(store.lastError()));
        // For SQLite, open creates the file.
        if (db.driver == ShopDatabase::Driver::Sqlite) QVERIFY(QFileInfo::exists(db.file));
        QVERIFY(records(db).isEmpty()); // the table is there, empty
        // The count comes back as text in the first column.
        QCOMPARE(query(db, "SELECT count(*) FROM FileNote").value(0).first, QStringLiteral("0"));
        bool ok = false;
        // ok stays true: the empty answer means no note, not a failure.
        QCOMPARE(store.getSQLMarkData("/nc/O1.nc", &ok), QString());
        QVERIFY(ok);
        QVERIFY(!store.findNote("/nc/O1.nc"));
        QVERIFY(store.storeNote("/nc/O1.nc", "first"));
        // noteKept is false: the note went into the database, not into the kept notes.
        QVERIFY(!store.noteKept());
    }
    // The record outlives the store that wrote it.
    QCOMPARE(records(db).size(), 1);
    NotesStore again(db);
    QVERIFY2(again.open(), qPrintable(again.lastError()));
    QCOMPARE(again.state(), NotesStore::State::Ready);
    QCOMPARE(again.getSQLMarkData("/nc/O1.nc"), QStringLiteral("first"));
}

void NotesStoreTest::insertThenUpdateTheSameRecord()
{
    QTemporaryDir dir;
    const ShopDatabase::Setting db = freshDatabase(dir);
    NotesStore store(db);
    QVERIFY2(store.open(), qPrintable(store.lastError()));
    QVERIFY(store.storeNote("/nc/O1.nc", "roughing"));
    QVERIFY(store.storeNote("/nc/O1.nc", "finishing"));
    // Storing an empty note keeps the record with empty text, not NULL, and findNote still has a
    // value.
    QVERIFY(store.storeNote("/nc/O1.nc", "")); // cleared: the record stays, with an empty note
    QCOMPARE(records(db), (Records{{"/nc/O1.nc", QString("")}}));
    QVERIFY(store.findNote("/nc/O1.nc").has_value());
    QVERIFY(store.storeNote("/nc/O1.nc", "again"));
    QCOMPARE(records(db).size(), 1);
    QCOMPARE(store.getSQLMarkData("/nc/O1.nc"), QStringLiteral("again"));

    // The key is the exact path text.
    QCOMPARE(store.getSQLMarkData("/nc/o1.nc"), QString());
    // A trailing space or other letter case is another key.
    QCOMPARE(store.getSQLMarkData("/nc/O1.nc "), QString());

    // The three operations on their own.
    QVERIFY(store.InsertSQLMarkData("/nc/O2.nc", "two"));
    // A second insert for the same path fails and leaves an error text.
    QVERIFY(!store.InsertSQLMarkData("/nc/O2.nc", "twice")); // one record per path
    QVERIFY(!store.lastError().isEmpty());
    // Updates the existing record; the misspelt name is the store's method as it stands.
    QVERIFY(store.UpdataSQLMarkData("/nc/O2.nc", "2"));
    QCOMPARE(store.getSQLMarkData("/nc/O2.nc"), QStringLiteral("2"));

    // A null Mark reads as empty text.
    query(db, "INSERT INTO FileNote (FilePath, Mark) VALUES ('/nc/null.nc', NULL)");
    // A NULL Mark, written by the test's own connection, reads as a present, empty note.
    const std::optional<QString> nullNote = store.findNote("/nc/null.nc");
    QVERIFY(nullNote.has_value());
    QCOMPARE(*nullNote, QString());
}

void NotesStoreTest::notesKeepAnyCharacters()
{
    QTemporaryDir dir;
    NotesStore store(freshDatabase(dir));
    QVERIFY(store.open());
    // Quotes, semicolons, comment marks, non-Latin text, wildcard signs, placeholder-like $1 and
    // ?, and a backslash must all be stored and read back as they are.
    const QString path = QStringLiteral("/nc/it's \"x\"; DROP TABLE FileNote; --/O'1.nc");
    const QString note = QStringLiteral("Don't \"touch\" ' OR '1'='1 -- 夾具 %_ $1 ? \\");
    QVERIFY2(store.storeNote(path, note), qPrintable(store.lastError()));
    QCOMPARE(store.getSQLMarkData(path), note);
    QVERIFY(store.storeNote("/nc/other.nc", "x"));
    // A second store leaves the first note and the table as they were.
    QCOMPARE(store.getSQLMarkData(path), note);
}

void NotesStoreTest::tooLongIsRefusedAndTheOldNoteStays()
{
    QTemporaryDir dir;
    NotesStore store(freshDatabase(dir));
    QVERIFY(store.open());
    const QString path = "/nc/O1.nc";
    // 255 non-Latin characters are accepted, so the limit counts characters, not bytes.
    QVERIFY(store.storeNote(path, QString(255, QChar(u'夾')))); // at the limit, in characters
    QString message;
    // One character over is refused, the message names both 256 and 255, and the old note stays.
    QVERIFY(!store.storeNote(path, QString(256, QLatin1Char('x')), &message));
    QVERIFY2(message.contains("256") && message.contains("255"), qPrintable(message));
    QCOMPARE(store.getSQLMarkData(path), QString(255, QChar(u'夾')));

    // A path of 304 characters: "/nc/" plus 300.
    const QString longPath = "/nc/" + QString(300, QLatin1Char('p'));
    QVERIFY(!store.storeNote(longPath, "note", &message));
    QVERIFY2(message.contains("path"), qPrintable(message));
    // The plain insert refuses it too, and nothing is stored under it.
    QVERIFY(!store.InsertSQLMarkData(longPath, "note"));
    QCOMPARE(store.getSQLMarkData(longPath), QString());
}

void NotesStoreTest::foreignFileIsReportedAndLeftUnchanged_data()
{
    // Each row gives the bytes of access.mdb and a text the error must contain.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("mentions");
    QByteArray jet(4096, '\0');
    jet.replace(0, 19, QByteArray("\x00\x01\x00\x00Standard Jet DB", 19));
    QTest::newRow("Jet database") << jet << "Jet";
    QTest::newRow("text file") << QByteArray("FilePath,Mark\r\n/nc/O1.nc,old\r\n") << "not a SQLite database";
    // The right header over a damaged body: SQLite itself refuses it.
    QByteArray damaged("SQLite format 3\0", 16);
    // A valid SQLite header followed by filler bytes.
    damaged += QByteArray(4080, '\xA5');
    QTest::newRow("damaged SQLite file") << damaged << "cannot be used";
}

void NotesStoreTest::foreignFileIsReportedAndLeftUnchanged()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, mentions);
    QTemporaryDir dir;
    const QString path = dir.filePath("access.mdb");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Hashes the file first, to prove the store left it byte for byte as it was.
    const QByteArray before = fileHash(path);
    {
        // A store made from a file path alone.
        NotesStore store(path);
        QVERIFY(!store.open());
        QCOMPARE(store.state(), NotesStore::State::NotADatabase);
        // The error names both the reason and the file.
        QVERIFY2(store.lastError().contains(mentions) && store.lastError().contains(path),
                 qPrintable(store.lastError()));
        // The program goes on without notes: reads give nothing, stores are refused.
        bool ok = true;
        // ok turns false, so a failure is told apart from a missing note.
        QCOMPARE(store.getSQLMarkData("/nc/O1.nc", &ok), QString());
        QVERIFY(!ok);
        QString message;
        QVERIFY(!store.storeNote("/nc/O1.nc", "new", &message));
        QVERIFY(!message.isEmpty());
        // CreateAccess fails rather than replacing the file.
        QVERIFY(!store.CreateAccess()); // never replaces the file
    }
    QCOMPARE(fileHash(path), before);
    // No other file appears beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"access.mdb"});
}

void NotesStoreTest::creationFailureIsReported()
{
    QTemporaryDir dir;
    // The parent folder doesn't exist, so the file can't be created.
    NotesStore store(dir.filePath("missing-folder/access.mdb"));
    QVERIFY(!store.open());
    QCOMPARE(store.state(), NotesStore::State::CreationFailed);
    QVERIFY(store.lastError().startsWith(NotesStore::creationFailedText()));
    // The exact wording, including its final full stop, is part of what the store reports.
    QCOMPARE(NotesStore::creationFailedText(), QString::fromUtf8("Database creation failed。"));
    QVERIFY(!store.storeNote("/nc/O1.nc", "x"));
}

void NotesStoreTest::notesOfAFolder()
{
    QTemporaryDir dir;
    NotesStore store(freshDatabase(dir));
    QVERIFY(store.open());
    // Only files directly in /nc/lathe count: sub, lathe2, lathe0, Lathe and the file lathe.nc are
    // outside it. lathe0 sorts just after "lathe/", since '0' follows '/' in character order.
    for (const auto &[path, note] :
         std::initializer_list<std::pair<QString, QString>>{{"/nc/lathe/O1.nc", "one"},
                                                            {"/nc/lathe/O2.nc", "two"},
                                                            {"/nc/lathe/Ö3.nc", "three"},
                                                            {"/nc/lathe/sub/O3.nc", "deeper"},
                                                            {"/nc/lathe2/O4.nc", "beside"},
                                                            {"/nc/lathe0/O6.nc", "just past the range"},
                                                            {"/nc/Lathe/O5.nc", "other case"},
                                                            {"/nc/lathe.nc", "a file"}})
        QVERIFY(store.storeNote(path, note));
    bool ok = false;
    // Keys are file names without the folder, and ok reports that the read worked.
    const QHash<QString, QString> notes = store.notesInFolder("/nc/lathe", &ok);
    QVERIFY(ok);
    QCOMPARE(notes, (QHash<QString, QString>{{"O1.nc", "one"}, {"O2.nc", "two"}, {"Ö3.nc", "three"}}));
    // A trailing slash gives the same notes.
    QCOMPARE(store.notesInFolder("/nc/lathe/"), notes);
}

void NotesStoreTest::twoConnectionsStoringAtOnceLoseNothing()
{
    // Two workstations (a connection each, on threads of their own) start on a
    // database without the table, then store at once: new notes of their own
    // and changes of the same notes. Nothing is lost; every shared note ends
    // as one of them stored it.
    QTemporaryDir dir;
    const ShopDatabase::Setting db = freshDatabase(dir);
    // Own notes per workstation; the shared paths number Shared, so with 60 and 20 each shared
    // path is written at i, i + 20 and i + 40 by each workstation.
    constexpr int Own = 60;
    constexpr int Shared = 20;
    // ready counts workstations that have tried to open; go holds them until both have, so their
    // stores begin together.
    QSemaphore ready;
    QSemaphore go;
    QStringList errors[2];
    auto workstation = [&](int n) {
        NotesStore store(db);
        const bool opened = store.open();
        // Released whether or not open worked, so the main thread never waits forever.
        ready.release();
        go.acquire();
        // A failed open is recorded only after go, so the handshake still completes.
        if (!opened) {
            errors[n] << store.lastError();
            return;
        }
        for (int i = 0; i < Own; ++i) {
            QString message;
            if (!store.storeNote(QStringLiteral("/pc%1/O%2.nc").arg(n).arg(i), QStringLiteral("pc%1").arg(n),
                                 &message))
                errors[n] << message;
            if (!store.storeNote(QStringLiteral("/shared/O%1.nc").arg(i % Shared),
                                 QStringLiteral("pc%1 #%2").arg(n).arg(i), &message))
                errors[n] << message;
        }
    };
    // QThread::create runs the lambda with the given argument on a new thread.
    QThread *threads[2] = {QThread::create(workstation, 0), QThread::create(workstation, 1)};
    for (QThread *t : threads)
        t->start();
    // Both open the database at the same moment as far as the test can make it.
    ready.acquire(2);
    go.release(2);
    for (QThread *t : threads) {
        // Waits up to two minutes per thread, and deletes it only after it has finished.
        QVERIFY(t->wait(120000));
        delete t;
    }
    QVERIFY2(errors[0].isEmpty(), qPrintable(errors[0].join('\n')));
    QVERIFY2(errors[1].isEmpty(), qPrintable(errors[1].join('\n')));
    const Records all = records(db);
    // 60 own notes per workstation plus 20 shared paths gives 140 records.
    QCOMPARE(all.size(), 2 * Own + Shared);
    int own[2] = {0, 0};
    for (const auto &[path, note] : all) {
        if (path.startsWith("/pc")) {
            // path.mid(1, 3) of "/pc0/O5.nc" is "pc0", the note that workstation stored.
            QCOMPARE(note.toString(), path.mid(1, 3));
            // The digit at position 3 picks the workstation's counter.
            ++own[path.at(3).digitValue()];
        } else {
            // Each shared note holds one workstation's text whole, not a mix of both.
            QVERIFY2(note.toString().startsWith("pc0 #") || note.toString().startsWith("pc1 #"),
                     qPrintable(note.toString()));
        }
    }
    QCOMPARE(own[0], Own);
    QCOMPARE(own[1], Own);
}

void NotesStoreTest::twoStoresAtOnce()
{
    QTemporaryDir dir;
    // Two stores on two files in the same process don't see each other's notes.
    NotesStore a(dir.filePath("a.mdb"));
    NotesStore b(dir.filePath("b.mdb"));
    QVERIFY(a.open());
    QVERIFY(b.open());
    QVERIFY(a.storeNote("/p", "in a"));
    QCOMPARE(b.getSQLMarkData("/p"), QString());
    // Closing and opening again finds the note in a.
    a.close();
    QVERIFY(a.open());
    QCOMPARE(a.getSQLMarkData("/p"), QStringLiteral("in a"));
}

void NotesStoreTest::serverAwayIsToldAndNotesAreKeptUntilItIsBack()
{
    QTemporaryDir dir;
    const QString name = QStringLiteral("notes_%1").arg(++Databases);
    QString error;
    QVERIFY2(Server->createDatabase(name, &error), qPrintable(error));
    const ShopDatabase::Setting db = Server->setting(name, dir.path());
    // The file where the store keeps notes on this PC while the server is away.
    const QString pending = dir.filePath("notes-pending.json");

    NotesStore store(db);
    // With an interval of 0 the store reconnects without waiting between attempts.
    store.setRetryInterval(0);
    QVERIFY2(store.open(), qPrintable(store.lastError()));
    QVERIFY(store.storeNote("/nc/O1.nc", "before"));

    // Stops the server while the store is still connected.
    QVERIFY(Server->stop());
    // Reading is told: the database is away, named without how it is reached.
    bool ok = true;
    // The read fails through ok and moves the store to Away.
    store.notesInFolder("/nc", &ok);
    QVERIFY(!ok);
    QCOMPARE(store.state(), NotesStore::State::Away);
    QCOMPARE(store.failure().problem, NotesStore::Problem::Away);
    // The error names the database but none of the connection's options.
    QVERIFY2(store.lastError().contains(name) && !store.lastError().contains("connect_timeout"),
             qPrintable(store.lastError()));

    // A note stored meanwhile is kept on this PC, on the disk too, and read back from there.
    QVERIFY(store.storeNote("/nc/O2.nc", "while away"));
    // The store succeeds, but the note is kept on this PC and reported as kept.
    QVERIFY(store.noteKept());
    QCOMPARE(store.failure().problem, NotesStore::Problem::NoteKept);
    QVERIFY(store.storeNote("/nc/O1.nc", "changed while away"));
    // Two kept notes: the new O2 and the changed O1.
    QCOMPARE(store.pendingCount(), 2);
    QVERIFY(QFileInfo::exists(pending));
    // Reads are answered from the kept notes while the server is away.
    QCOMPARE(store.getSQLMarkData("/nc/O2.nc"), QStringLiteral("while away"));
    QString message;
    // The length limit is still checked while away.
    QVERIFY(!store.storeNote("/nc/O3.nc", QString(256, 'x'), &message)); // still refused at once
    QVERIFY(message.contains("256"));
    {
        // Corvel started again while the server is still away: the kept notes are there.
        NotesStore restarted(db);
        // A new store on the same setting fails to open, yet finds the two kept notes on disk.
        QVERIFY(!restarted.open());
        QCOMPARE(restarted.state(), NotesStore::State::Away);
        QCOMPARE(restarted.pendingCount(), 2);
    }

    // Back: the next use reconnects and writes what was kept.
    QVERIFY2(Server->start(&error), qPrintable(error));
    // With the server back, this read reconnects, writes the kept notes and returns the changed
    // note.
    QCOMPARE(store.getSQLMarkData("/nc/O1.nc"), QStringLiteral("changed while away"));
    QCOMPARE(store.state(), NotesStore::State::Ready);
    QCOMPARE(store.pendingCount(), 0);
    // Once everything is written, the file of kept notes is gone.
    QVERIFY(!QFileInfo::exists(pending));
    QCOMPARE(records(db), (Records{{"/nc/O1.nc", QString("changed while away")},
                                   {"/nc/O2.nc", QString("while away")}}));
    // Notes now go straight to the database, and the error text is cleared.
    QVERIFY(store.storeNote("/nc/O3.nc", "after"));
    QVERIFY(!store.noteKept());
    QVERIFY(store.lastError().isEmpty());
}

void NotesStoreTest::serverAwayAtTheStart()
{
    QTemporaryDir dir;
    ShopDatabase::Setting db = Server->setting("notes_none", dir.path());
    // A directory where no server listens, so the connection fails.
    db.host = dir.path(); // no server listens there
    NotesStore store(db);
    QVERIFY(!store.open());
    QCOMPARE(store.state(), NotesStore::State::Away);
    QVERIFY2(store.lastError().contains("notes_none") && !store.lastError().contains("application_name"),
             qPrintable(store.lastError()));
    bool ok = true;
    QCOMPARE(store.getSQLMarkData("/nc/O1.nc", &ok), QString());
    QVERIFY(!ok);
    // Storing still works: the note is kept on this PC.
    QVERIFY(store.storeNote("/nc/O1.nc", "kept"));
    QVERIFY(store.noteKept());
    // Reconnecting fails while the host is still wrong.
    QVERIFY(!store.reconnect());

    // Meanwhile the database is made and the server is named rightly: the note arrives.
    QString error;
    QVERIFY2(Server->createDatabase("notes_late", &error), qPrintable(error));
    // A store with the right setting and the same folder finds the kept note, writes it while
    // opening, and has none left.
    NotesStore later(Server->setting("notes_late", dir.path()));
    later.setRetryInterval(0);
    QVERIFY2(later.open(), qPrintable(later.lastError()));
    QCOMPARE(later.pendingCount(), 0);
    QCOMPARE(later.getSQLMarkData("/nc/O1.nc"), QStringLiteral("kept"));
}

void NotesStoreTest::settingFile_data()
{
    // Each row gives Database.ini's text (null means no file), the expected problem and the
    // expected description of the database, with DIR for the temporary folder.
    QTest::addColumn<QString>("content");
    QTest::addColumn<ShopDatabase::Problem>("problem");
    QTest::addColumn<QString>("where");
    const auto None = ShopDatabase::Problem::None;
    const auto Password = ShopDatabase::Problem::PasswordGiven;
    const auto Bad = ShopDatabase::Problem::BadLine;
    // Without a file the store uses access.mdb in the folder.
    QTest::newRow("no file") << QString() << None << "DIR/access.mdb";
    QTest::newRow("SQLite file of its own") << "[Database]\nDriver=sqlite\nFile=notes.db\n" << None
                                            << "DIR/notes.db";
    // Windows line endings are read too.
    QTest::newRow("PostgreSQL") << "[Database]\r\nDriver=postgresql\r\nHost=dnc-server\r\nPort=5433\r\n"
                                   "Database=corvel\r\nUser=dnc\r\nSslMode=require\r\n"
                                << None << "PostgreSQL corvel@dnc-server:5433";
    // A comment line, lowercase section and key names and the driver name postgres are accepted,
    // with a service instead of a host.
    QTest::newRow("service") << "; the shop's server\n[database]\ndriver=postgres\nservice=corvel_shop\n" << None
                             << "PostgreSQL service=corvel_shop";
    // Other sections are ignored, and a SQLite setting without File uses access.mdb.
    QTest::newRow("other sections left alone") << "[Other]\nName=x\n[Database]\nDriver=sqlite\n" << None
                                               << "DIR/access.mdb";
    // A password anywhere is refused: in the section, in another section with any letter case, in
    // a URI or in a connection text.
    QTest::newRow("password") << "[Database]\nDriver=postgresql\nPassword=s3cret\n" << Password << "";
    QTest::newRow("password outside the section") << "[Other]\nPassWord = s3cret\n" << Password << "";
    QTest::newRow("password in a URI") << "[Database]\nHost=postgresql://dnc:s3cret@db/corvel\n" << Password << "";
    QTest::newRow("password in a connection text") << "[Database]\nDatabase=corvel password=s3cret\n" << Password
                                                   << "";
    // Each bad row uses the same marker text as the password rows, so the later check proves the
    // message never repeats the file's content.
    QTest::newRow("unknown driver") << "[Database]\nDriver=s3cret\n" << Bad << "";
    QTest::newRow("port out of range") << "[Database]\nPort=s3cret\n" << Bad << "";
    QTest::newRow("options are not passed on") << "[Database]\nService=x sslmode=s3cret\n" << Bad << "";
    QTest::newRow("unknown key") << "[Database]\nOptions=s3cret\n" << Bad << "";
}

void NotesStoreTest::settingFile()
{
    QFETCH(QString, content);
    QFETCH(ShopDatabase::Problem, problem);
    QFETCH(QString, where);
    QTemporaryDir dir;
    // A null QString means no file at all, while an empty string would write an empty one.
    if (!content.isNull()) {
        QFile file(dir.filePath("Database.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content.toUtf8());
    }
    const ShopDatabase::ReadResult read = ShopDatabase::readSetting(dir.path());
    QCOMPARE(read.problem, problem);
    if (problem == ShopDatabase::Problem::None) {
        // The description of the chosen database, with DIR replaced by the temporary folder.
        QCOMPARE(ShopDatabase::where(read.setting), QString(where).replace("DIR", dir.path()));
        // The folder is always the directory read, with a trailing slash.
        QCOMPARE(read.setting.folder, dir.path() + '/');
    } else {
        // Told with the file's name, never with what it holds.
        const QString text = ShopDatabase::problemText(read);
        // The message names Database.ini but never repeats what is in it.
        QVERIFY2(text.contains(dir.filePath("Database.ini")) && !text.contains("s3cret"), qPrintable(text));
    }
}

void NotesStoreTest::settingFileChoosesTheDatabase()
{
    // The store of the main window (no path given) follows Database.ini in the data folder.
    QTemporaryDir dir;
    QString error;
    QVERIFY2(Server->createDatabase("notes_shop", &error), qPrintable(error));
    auto write = [&](const QByteArray &content) {
        QFile file(dir.filePath("Database.ini"));
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    };
    // Host is the server's socket folder, which a PostgreSQL client treats as a local socket
    // directory.
    QVERIFY(write("[Database]\nDriver=postgresql\nHost=" + Server->socketFolder().toUtf8() +
                  "\nPort=5432\nDatabase=notes_shop\nUser=" + PostgresServer::user().toUtf8() + "\n"));
    // Makes the stores below, made without a path, read this folder's Database.ini; the override
    // is cleared at the end.
    Platform::setDataFolderOverride(dir.path());
    {
        NotesStore store;
        QVERIFY2(store.open(), qPrintable(store.lastError()));
        QCOMPARE(store.driver(), ShopDatabase::Driver::Postgresql);
        QVERIFY(store.storeNote("/nc/O1.nc", "shared"));
    }
    // Checked through the test's own connection; no SQLite file was made.
    QCOMPARE(records(Server->setting("notes_shop")).size(), 1);
    QVERIFY(!QFileInfo::exists(dir.filePath("access.mdb")));

    QVERIFY(write("[Database]\nDriver=postgresql\nPassword=s3cret\n"));
    {
        NotesStore store;
        QVERIFY(!store.open());
        // A password in the setting stops the store from opening, and the error doesn't repeat it.
        QCOMPARE(store.failure().problem, NotesStore::Problem::PasswordInSetting);
        QVERIFY(!store.lastError().contains("s3cret"));
        QVERIFY(!store.storeNote("/nc/O1.nc", "x"));
    }
    QVERIFY(QFile::remove(dir.filePath("Database.ini")));
    {
        // Without Database.ini the store falls back to SQLite and creates access.mdb in the data
        // folder.
        NotesStore store; // no setting: SQLite beside Option.ini, as before
        QVERIFY(store.open());
        QCOMPARE(store.driver(), ShopDatabase::Driver::Sqlite);
        QVERIFY(QFileInfo::exists(dir.filePath("access.mdb")));
    }
    Platform::setDataFolderOverride(QString());
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(NotesStoreTest)
#include "tst_notesstore.moc"
