#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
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
    // The last failure in words (empty after success).
    QString lastError() const { return LastError; }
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
    bool fail(State state, const QString &message);
    bool checkLengths(const QString &path, const QString &note);
    bool execute(QSqlQuery &query, const QString &what);

    QString DatabasePath;
    QString ConnectionName;
    State CurrentState = State::Closed;
    QString LastError;
    std::unique_ptr<QSqlQuery> SelectQuery;
    std::unique_ptr<QSqlQuery> InsertQuery;
    std::unique_ptr<QSqlQuery> UpdateQuery;
    std::unique_ptr<QSqlQuery> FolderQuery;
};
