#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// The notes of the program files: one record per full path in the table
// FileNote (FilePath text primary key, Mark text) of the SQLite file
// "access.mdb" in the data folder. Every statement is prepared with bound
// values. A file of that name that is not a SQLite database is never written
// to: the store then stays closed and every operation fails with a message.
class NotesStore
{
public:
    enum class State
    {
        Closed,         // open() not called yet
        Ready,          // notes can be read and stored
        CreationFailed, // the database file could not be created
        NotADatabase,   // the file exists but is not a SQLite database (left unchanged)
        OpenFailed      // the database could not be opened or read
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
        CannotStore       // a note is refused: `cause` with the arguments tells why
    };
    static constexpr int ProblemCount = static_cast<int>(Problem::CannotStore) + 1;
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

    // `databasePath` empty: "access.mdb" in GetExeFolder().
    explicit NotesStore(const QString &databasePath = QString());
    ~NotesStore();
    NotesStore(const NotesStore &) = delete;
    NotesStore &operator=(const NotesStore &) = delete;

    // At start: ConnectMyAccess when the file exists, else CreateAccess.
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
    QString databasePath() const { return DatabasePath; }

    // The note of `path`; empty text when there is no record or on failure
    // (then *ok is false and lastError() tells why).
    QString getSQLMarkData(const QString &path, bool *ok = nullptr);
    // The note of `path`, std::nullopt when there is no record or on failure.
    std::optional<QString> findNote(const QString &path, bool *ok = nullptr);
    bool InsertSQLMarkData(const QString &path, const QString &note);
    bool UpdataSQLMarkData(const QString &path, const QString &note);
    // Stores a note as the note editor does when it closes: updates the record
    // of the path when there is one (whatever its note), else inserts one.
    // Returns false with a message when the path or note is too long or the
    // database fails; the old note then stays.
    bool storeNote(const QString &path, const QString &note, QString *message = nullptr);

    // The notes of every file directly in `folder` (keys: file names), read by
    // one query on the key's index. *ok false on failure.
    QHash<QString, QString> notesInFolder(const QString &folder, bool *ok = nullptr);

    // The message box text when the database cannot be created.
    static QString creationFailedText();

private:
    bool openConnection();
    bool ensureTable();
    bool prepareStatements();
    bool fail(State state, Problem problem, const QStringList &args = {});
    void setFailure(const Failure &failure);
    void clearFailure();
    bool checkLengths(const QString &path, const QString &note);
    bool execute(QSqlQuery &query, Problem problem, const QString &path);

    QString DatabasePath;
    QString ConnectionName;
    State CurrentState = State::Closed;
    QString LastError;
    Failure LastFailure;
    // The reason of the last failed step (the driver's text), while opening.
    QString Reason;
    std::unique_ptr<QSqlQuery> SelectQuery;
    std::unique_ptr<QSqlQuery> InsertQuery;
    std::unique_ptr<QSqlQuery> UpdateQuery;
    std::unique_ptr<QSqlQuery> FolderQuery;
};
