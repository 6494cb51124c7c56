#pragma once

#include "ShopDatabase.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// The notes of the program files: one record per full path in the table
// FileNote (FilePath text primary key, Mark text) of the shop's database
// (ShopDatabase: the SQLite file "access.mdb" in the data folder, or a
// PostgreSQL database several workstations share). The same statements run on
// both, every one prepared with bound values; the table is created on first use.
// A file of that name that is not a SQLite database is never written to: the
// store then stays closed and every operation fails with a message.
//
// A shared database that cannot be reached (at the start, or lost on the way)
// leaves the store Away: reads fail with a message that says so, and a note
// stored meanwhile is kept on this PC (in memory and in the file
// "notes-pending.json" beside Database.ini, so a restart keeps it too) and
// written when the database is back. The store tries again on the next use
// once the retry interval has passed, or when reconnect() is called.
class NotesStore
{
public:
    enum class State
    {
        Closed,         // open() not called yet
        Ready,          // notes can be read and stored
        CreationFailed, // the database file could not be created
        NotADatabase,   // the file exists but is not a SQLite database (left unchanged)
        OpenFailed,     // the database could not be opened or read
        Away            // the shared database cannot be reached now; tried again later
    };

    // What went wrong, for a window to put in the words of its language; the
    // arguments fill %1, %2 ... of the text (numbers as decimal text).
    enum class Problem
    {
        None,
        CreationFailed,   // path, reason: the database file could not be created
        CannotOpen,       // path, reason
        JetFile,          // path: the file is a Jet (Access) database, left unchanged
        ForeignFile,      // path: the file is not a SQLite database, left unchanged
        NotADatabase,     // path, reason: SQLite refuses the file, left unchanged
        CannotRead,       // path, reason
        CannotUse,        // path, reason: the table or its statements could not be made
        PathTooLong,      // length, longest
        NoteTooLong,      // length, longest
        NotAvailable,     // -
        NotOpen,          // -
        ReadNoteFailed,   // path, reason
        StoreNoteFailed,  // path, reason
        ReadFolderFailed, // folder, reason
        CannotStore,      // a note is refused: `cause` with the arguments tells why
        Away,             // where, reason: the shared database cannot be reached
        NoteKept,         // path: stored while the database is away, kept until it is back
        PasswordInSetting, // file: Database.ini holds a password and is not used
        BadSetting,       // file, line number, key: Database.ini cannot be used
        SettingUnreadable // file, reason
    };
    static constexpr int ProblemCount = static_cast<int>(Problem::SettingUnreadable) + 1;
    struct Failure
    {
        Problem problem = Problem::None;
        QStringList args;
        Problem cause = Problem::None; // CannotStore only
    };
    // The text of `failure`, from the text pattern of each problem.
    static QString messageText(const Failure &failure, const std::function<QString(Problem)> &pattern);
    // The store's own English pattern of `problem`.
    static QString englishPattern(Problem problem);

    // Longest path and note the table holds, in characters.
    static constexpr int MaxLength = 255;

    // `databasePath` empty: the shop's database as Database.ini in the data
    // folder says (read by open()), "access.mdb" there without it; else that
    // SQLite file.
    explicit NotesStore(const QString &databasePath = QString());
    explicit NotesStore(const ShopDatabase::Setting &setting);
    ~NotesStore();
    NotesStore(const NotesStore &) = delete;
    NotesStore &operator=(const NotesStore &) = delete;

    // At start: ConnectMyAccess when the file exists, else CreateAccess; a
    // shared database is connected (Away when it cannot be reached).
    bool open();
    // Creates the database file and the empty table FileNote, then connects.
    bool CreateAccess();
    // Connects to the existing file (creating the table when a SQLite file
    // lacks it); refuses a file that is not a SQLite database.
    bool ConnectMyAccess();
    void close();

    State state() const { return CurrentState; }
    bool isReady() const { return CurrentState == State::Ready; }
    // The last failure in English words (empty after success), for logs.
    QString lastError() const { return LastError; }
    // The last failure as a problem and its arguments (Problem::None after success).
    Failure failure() const { return LastFailure; }
    // The SQLite file, or where the shared database is (no connection options).
    QString databasePath() const { return DatabasePath; }
    ShopDatabase::Driver driver() const { return Setting.driver; }

    // How long an away database is left alone before the next use tries again.
    void setRetryInterval(int milliseconds) { RetryInterval = milliseconds; }
    // Tries the away database now: true when the store is ready (the notes
    // kept meanwhile are written then).
    bool reconnect();
    // The last storeNote kept the note on this PC (the database is away);
    // failure() says so (Problem::NoteKept).
    bool noteKept() const { return Kept; }
    // Notes kept on this PC, not yet in the database.
    int pendingCount() const { return static_cast<int>(Pending.size()); }

    // The note of `path`; empty text when there is no record or on failure
    // (then *ok is false and lastError() tells why).
    QString getSQLMarkData(const QString &path, bool *ok = nullptr);
    // The note of `path`, std::nullopt when there is no record or on failure.
    std::optional<QString> findNote(const QString &path, bool *ok = nullptr);
    bool InsertSQLMarkData(const QString &path, const QString &note);
    bool UpdataSQLMarkData(const QString &path, const QString &note);
    // Stores a note as the note editor does when it closes: updates the record
    // of the path when there is one (whatever its note), else inserts one, in
    // one statement (two workstations storing at once lose nothing; a lock
    // another connection holds is waited for and the statement run again).
    // Returns false with a message when the path or note is too long or the
    // database fails; the old note then stays. A shared database that is away
    // keeps the note for later: true, and noteKept().
    bool storeNote(const QString &path, const QString &note, QString *message = nullptr);

    // The notes of every file directly in `folder` (keys: file names), read by
    // one query on the key's index. *ok false on failure.
    QHash<QString, QString> notesInFolder(const QString &folder, bool *ok = nullptr);

    // The message box text when the database cannot be created.
    static QString creationFailedText();

private:
    bool openShared();
    bool connectShared();
    bool usable();
    bool connectionLost(const QSqlError &error);
    bool keepNote(const QString &path, const QString &note, QString *message);
    void loadPending();
    bool savePending(QString *error);
    void flushPending();
    QString pendingFile() const;
    bool openConnection();
    bool ensureTable();
    bool prepareStatements();
    bool fail(State state, Problem problem, const QStringList &args = {});
    void setFailure(const Failure &failure);
    void clearFailure();
    bool checkLengths(const QString &path, const QString &note);
    bool execute(QSqlQuery &query, Problem problem, const QString &path);

    ShopDatabase::Setting Setting;
    bool SettingFromDataFolder = false;
    QString DatabasePath;
    QString ConnectionName;
    int RetryInterval = 30000;
    QElapsedTimer SinceLastTry;
    QMap<QString, QString> Pending; // path -> note, kept while the database is away
    bool Kept = false;
    State CurrentState = State::Closed;
    QString LastError;
    Failure LastFailure;
    // The reason of the last failed step (the driver's text), while opening.
    QString Reason;
    std::unique_ptr<QSqlQuery> SelectQuery;
    std::unique_ptr<QSqlQuery> InsertQuery;
    std::unique_ptr<QSqlQuery> UpdateQuery;
    std::unique_ptr<QSqlQuery> UpsertQuery;
    std::unique_ptr<QSqlQuery> FolderQuery;
};
