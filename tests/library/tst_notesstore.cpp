// The notes store on real SQLite files.
#include "NotesStore.h"

#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {
QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// What is in the table, read through a connection of the test's own.
QList<QPair<QString, QVariant>> records(const QString &databasePath)
{
    QList<QPair<QString, QVariant>> out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
        db.setDatabaseName(databasePath);
        if (db.open()) {
            QSqlQuery q(db);
            q.exec("SELECT FilePath, Mark FROM FileNote ORDER BY FilePath");
            while (q.next())
                out.append({q.value(0).toString(), q.value(1)});
        }
    }
    QSqlDatabase::removeDatabase("check");
    return out;
}
} // namespace

class NotesStoreTest : public QObject
{
    Q_OBJECT
private slots:
    void firstStartCreatesTheTableSecondConnects();
    void insertThenUpdateTheSameRecord();
    void notesKeepAnyCharacters();
    void tooLongIsRefusedAndTheOldNoteStays();
    void foreignFileIsReportedAndLeftUnchanged_data();
    void foreignFileIsReportedAndLeftUnchanged();
    void creationFailureIsReported();
    void notesOfAFolder();
    void twoStoresAtOnce();
};

void NotesStoreTest::firstStartCreatesTheTableSecondConnects()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("access.mdb");
    {
        NotesStore store(path);
        QVERIFY2(store.open(), qPrintable(store.lastError()));
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(records(path).isEmpty()); // the table is there, empty
        bool ok = false;
        QCOMPARE(store.getSQLMarkData("/nc/O1.nc", &ok), QString());
        QVERIFY(ok);
        QVERIFY(!store.findNote("/nc/O1.nc"));
        QVERIFY(store.storeNote("/nc/O1.nc", "first"));
    }
    QCOMPARE(records(path).size(), 1);
    NotesStore again(path);
    QVERIFY2(again.open(), qPrintable(again.lastError()));
    QCOMPARE(again.state(), NotesStore::State::Ready);
    QCOMPARE(again.getSQLMarkData("/nc/O1.nc"), QStringLiteral("first"));
}

void NotesStoreTest::insertThenUpdateTheSameRecord()
{
    QTemporaryDir dir;
    const QString db = dir.filePath("access.mdb");
    NotesStore store(db);
    QVERIFY(store.open());
    QVERIFY(store.storeNote("/nc/O1.nc", "roughing"));
    QVERIFY(store.storeNote("/nc/O1.nc", "finishing"));
    QVERIFY(store.storeNote("/nc/O1.nc", "")); // cleared: the record stays, with an empty note
    QCOMPARE(records(db), (QList<QPair<QString, QVariant>>{{"/nc/O1.nc", QString("")}}));
    QVERIFY(store.findNote("/nc/O1.nc").has_value());
    QVERIFY(store.storeNote("/nc/O1.nc", "again"));
    QCOMPARE(records(db).size(), 1);
    QCOMPARE(store.getSQLMarkData("/nc/O1.nc"), QStringLiteral("again"));

    // The key is the exact path text.
    QCOMPARE(store.getSQLMarkData("/nc/o1.nc"), QString());
    QCOMPARE(store.getSQLMarkData("/nc/O1.nc "), QString());

    // The three operations on their own.
    QVERIFY(store.InsertSQLMarkData("/nc/O2.nc", "two"));
    QVERIFY(!store.InsertSQLMarkData("/nc/O2.nc", "twice")); // one record per path
    QVERIFY(!store.lastError().isEmpty());
    QVERIFY(store.UpdataSQLMarkData("/nc/O2.nc", "2"));
    QCOMPARE(store.getSQLMarkData("/nc/O2.nc"), QStringLiteral("2"));

    // A null Mark reads as empty text.
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "raw");
        raw.setDatabaseName(db);
        QVERIFY(raw.open());
        QSqlQuery(raw).exec("INSERT INTO FileNote (FilePath, Mark) VALUES ('/nc/null.nc', NULL)");
    }
    QSqlDatabase::removeDatabase("raw");
    const std::optional<QString> nullNote = store.findNote("/nc/null.nc");
    QVERIFY(nullNote.has_value());
    QCOMPARE(*nullNote, QString());
}

void NotesStoreTest::notesKeepAnyCharacters()
{
    QTemporaryDir dir;
    NotesStore store(dir.filePath("access.mdb"));
    QVERIFY(store.open());
    const QString path = QStringLiteral("/nc/it's \"x\"; DROP TABLE FileNote; --/O'1.nc");
    const QString note = QStringLiteral("Don't \"touch\" ' OR '1'='1 -- 夾具 %_");
    QVERIFY2(store.storeNote(path, note), qPrintable(store.lastError()));
    QCOMPARE(store.getSQLMarkData(path), note);
    QVERIFY(store.storeNote("/nc/other.nc", "x"));
    QCOMPARE(store.getSQLMarkData(path), note);
}

void NotesStoreTest::tooLongIsRefusedAndTheOldNoteStays()
{
    QTemporaryDir dir;
    NotesStore store(dir.filePath("access.mdb"));
    QVERIFY(store.open());
    const QString path = "/nc/O1.nc";
    QVERIFY(store.storeNote(path, QString(255, QLatin1Char('n')))); // at the limit
    QString message;
    QVERIFY(!store.storeNote(path, QString(256, QLatin1Char('x')), &message));
    QVERIFY2(message.contains("256") && message.contains("255"), qPrintable(message));
    QCOMPARE(store.getSQLMarkData(path), QString(255, QLatin1Char('n')));

    const QString longPath = "/nc/" + QString(300, QLatin1Char('p'));
    QVERIFY(!store.storeNote(longPath, "note", &message));
    QVERIFY2(message.contains("path"), qPrintable(message));
    QVERIFY(!store.InsertSQLMarkData(longPath, "note"));
    QCOMPARE(store.getSQLMarkData(longPath), QString());
}

void NotesStoreTest::foreignFileIsReportedAndLeftUnchanged_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("mentions");
    QByteArray jet(4096, '\0');
    jet.replace(0, 19, QByteArray("\x00\x01\x00\x00Standard Jet DB", 19));
    QTest::newRow("Jet database") << jet << "Jet";
    QTest::newRow("text file") << QByteArray("FilePath,Mark\r\n/nc/O1.nc,old\r\n") << "not a SQLite database";
    // The right header over a damaged body: SQLite itself refuses it.
    QByteArray damaged("SQLite format 3\0", 16);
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
    const QByteArray before = fileHash(path);
    {
        NotesStore store(path);
        QVERIFY(!store.open());
        QCOMPARE(store.state(), NotesStore::State::NotADatabase);
        QVERIFY2(store.lastError().contains(mentions) && store.lastError().contains(path),
                 qPrintable(store.lastError()));
        // The program goes on without notes: reads give nothing, stores are refused.
        bool ok = true;
        QCOMPARE(store.getSQLMarkData("/nc/O1.nc", &ok), QString());
        QVERIFY(!ok);
        QString message;
        QVERIFY(!store.storeNote("/nc/O1.nc", "new", &message));
        QVERIFY(!message.isEmpty());
        QVERIFY(!store.CreateAccess()); // never replaces the file
    }
    QCOMPARE(fileHash(path), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"access.mdb"});
}

void NotesStoreTest::creationFailureIsReported()
{
    QTemporaryDir dir;
    NotesStore store(dir.filePath("missing-folder/access.mdb"));
    QVERIFY(!store.open());
    QCOMPARE(store.state(), NotesStore::State::CreationFailed);
    QVERIFY(store.lastError().startsWith(NotesStore::creationFailedText()));
    QCOMPARE(NotesStore::creationFailedText(), QString::fromUtf8("Database creation failed。"));
    QVERIFY(!store.storeNote("/nc/O1.nc", "x"));
}

void NotesStoreTest::notesOfAFolder()
{
    QTemporaryDir dir;
    NotesStore store(dir.filePath("access.mdb"));
    QVERIFY(store.open());
    for (const auto &[path, note] :
         std::initializer_list<std::pair<QString, QString>>{{"/nc/lathe/O1.nc", "one"},
                                                            {"/nc/lathe/O2.nc", "two"},
                                                            {"/nc/lathe/sub/O3.nc", "deeper"},
                                                            {"/nc/lathe2/O4.nc", "beside"},
                                                            {"/nc/Lathe/O5.nc", "other case"},
                                                            {"/nc/lathe.nc", "a file"}})
        QVERIFY(store.storeNote(path, note));
    bool ok = false;
    const QHash<QString, QString> notes = store.notesInFolder("/nc/lathe", &ok);
    QVERIFY(ok);
    QCOMPARE(notes, (QHash<QString, QString>{{"O1.nc", "one"}, {"O2.nc", "two"}}));
    QCOMPARE(store.notesInFolder("/nc/lathe/"), notes);
}

void NotesStoreTest::twoStoresAtOnce()
{
    QTemporaryDir dir;
    NotesStore a(dir.filePath("a.mdb"));
    NotesStore b(dir.filePath("b.mdb"));
    QVERIFY(a.open());
    QVERIFY(b.open());
    QVERIFY(a.storeNote("/p", "in a"));
    QCOMPARE(b.getSQLMarkData("/p"), QString());
    a.close();
    QVERIFY(a.open());
    QCOMPARE(a.getSQLMarkData("/p"), QStringLiteral("in a"));
}

QTEST_GUILESS_MAIN(NotesStoreTest)
#include "tst_notesstore.moc"
