#pragma once

#include "ShopDatabase.h"
#include "TransferRecord.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <optional>

// Makes the history's database connection, named `connectionName`, on the
// thread that calls it (a connection belongs to one thread). The one place a
// different database is handed in.
using HistoryConnector = std::function<QSqlDatabase(const QString &connectionName)>;

// What the history is asked for. Empty fields match everything.
struct HistoryFilter
{
    QString machine;                         // a record's machine ("VMC Device[2]") or port setting ("VMC")
    QString program;                         // a file name ("O1234.nc") or a whole path
    std::optional<qint64> sinceMs;           // started at or after (UTC ms)
    std::optional<qint64> untilMs;           // started before (UTC ms)
    std::optional<TransferResult> result;
    std::optional<TransferDirection> direction;
    int limit = 0;                           // the newest so many; 0: all
};

// The transfer history in the notes database: the table TransferHistory
// beside FileNote, created with its indexes on first use (a file without it
// is otherwise left as it is). One transaction per record; a record whose id
// is there already is not stored again. Plain SQL with bound values only, so
// that it runs on SQLite and on PostgreSQL alike. Widget-free; one object per
// thread (it uses the connection it was given on that thread).
class TransferHistory
{
public:
    // "access.mdb" in the data folder, as the notes store uses it.
    static QString defaultDatabasePath();
    // A connector for the SQLite file `path` (waits up to `busyMs` for a lock).
    static HistoryConnector sqlite(const QString &path, int busyMs = 2000);
    // The shop's database as Database.ini says (ShopDatabase::readSetting): a
    // connector for it, and where a writer keeps its journal (beside the SQLite
    // file, or "history" in the data folder for PostgreSQL). A setting that is
    // refused (a password in it) connects to nothing: records wait in the journal.
    static HistoryConnector shop(const ShopDatabase::ReadResult &database);
    static QString journalBase(const ShopDatabase::ReadResult &database);
    // Closes and removes the connection `name` (after every query on it is gone).
    static void dropConnection(const QString &name);

    explicit TransferHistory(const QSqlDatabase &db);

    // Creates the table and its indexes when they are not there. False with lastError().
    bool prepare();
    // Stores the record in one transaction unless its id is stored already.
    // False with lastError() when the database failed (nothing stored).
    bool store(const TransferRecord &record);
    // The records that match, newest first (by start time). *ok false on failure.
    QList<TransferRecord> find(const HistoryFilter &filter, bool *ok = nullptr);
    qint64 count(const HistoryFilter &filter, bool *ok = nullptr);
    // The last send of `path` (to `machine` when given), whatever its result.
    std::optional<TransferRecord> lastSend(const QString &path, const QString &machine = QString(),
                                           bool *ok = nullptr);
    QString lastError() const { return LastError; }

private:
    bool fail(const QString &what, const QString &reason);
    QSqlDatabase Db;
    QString LastError;
};

// The answer to "Did the machine get this revision?": the file as it is now
// against the last send of it.
struct RevisionCheck
{
    enum class Answer
    {
        Yes,        // the last send was complete and sent these very bytes
        Different,  // the last complete send sent other bytes (an older or newer revision)
        NotComplete,// the last send did not complete
        NeverSent,  // no send of this file is recorded
        Unreadable  // the file cannot be read now
    };
    Answer answer = Answer::NeverSent;
    std::optional<TransferRecord> lastSend;
    QString fileSha256; // the file's program as a send takes it
    QString reason;     // Unreadable: the system's text
};
RevisionCheck CheckRevision(TransferHistory &history, const QString &path, const QString &machine = QString());

// SHA-256 of a program file as a send records it: its bytes up to and with
// the second "%" (what the sender takes; nothing after it goes), and of the
// whole file (what an auto-mode read sends). Read in 1 MB pieces. False with
// the system's text.
bool ProgramSha256(const QString &path, QString *program, QString *whole, QString *error = nullptr);

// Records as CSV (RFC 4180: CR LF, fields with a comma, quote or line break
// quoted, quotes doubled), with a header line. A field that begins with
// "=", "+", "-", "@", a tab or a CR is prefixed with "'" so that a
// spreadsheet does not run it as a formula.
QByteArray HistoryCsv(const QList<TransferRecord> &records);
QString CsvField(const QString &text);
// The CSV's column names.
QStringList HistoryCsvColumns();
