/*
 * Stores one text note per file path in a FileNote table, either in a local SQLite file or in a
 * shared database named by the data folder's setting. open() chooses between them and connects.
 * Every failure leaves a State and a Failure (problem plus arguments) behind, and LastError holds
 * its English text; messageText can render the same Failure with other patterns. While a shared
 * database is Away, storeNote keeps notes in Pending, mirrored to a JSON file, and flushPending
 * writes them once a reconnect succeeds. usable() retries the connection at most once per
 * RetryInterval. The statements are prepared once per connection, and close() drops them before
 * removing the connection.
 */
#include "NotesStore.h"

#include "LibraryPath.h"
#include "UnitFunction.h"

#include "TextFile.h"

#include <QAtomicInteger>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QThread>
#include <QVariant>

namespace {
// The atomic increment gives each store its own connection name, even when stores are made on
// several threads.
QAtomicInteger<quint64> connectionCounter;

const char SqliteHeader[] = "SQLite format 3"; // followed by a NUL byte

enum class FileKind
{
    Sqlite,
    Foreign,
    Unreadable
};

// A file SQLite will take as its own is empty or starts with SQLite's header.
// A foreign file gets *jet set when it is a Jet (Access) database.
FileKind databaseFileKind(const QString &path, QString *why, bool *jet)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return FileKind::Unreadable;
    }
    if (file.size() == 0) return FileKind::Sqlite;
    const QByteArray head = file.read(32);
    // sizeof SqliteHeader is 16, that is, the 15 letters plus the terminating NUL, which matches
    // head.left(16).
    if (head.left(16) == QByteArray(SqliteHeader, sizeof SqliteHeader)) return FileKind::Sqlite;
    *jet = head.mid(4, 15) == "Standard Jet DB";
    return FileKind::Foreign;
}

// An empty note is stored as empty text, not as NULL.
QString nonNull(const QString &text)
{
    // isNull is true only for a default-built QString; an empty text that is not null passes
    // through unchanged.
    return text.isNull() ? QStringLiteral("") : text;
}

// `pattern` with %1 ... %9 replaced by `args` in one pass: an argument that
// holds "%2" itself stays as it is.
QString FillIn(const QString &pattern, const QStringList &args)
{
    QString text;
    text.reserve(pattern.size());
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        // digitValue gives -1 for a non-digit and for a '%' at the very end, so such a '%' is
        // copied as it is, as are "%0" and numbers above args.size(). Only one digit is read:
        // "%12" becomes argument 1 followed by "2".
        const int n = i + 1 < pattern.size() ? pattern.at(i + 1).digitValue() : -1;
        if (c == QLatin1Char('%') && n >= 1 && n <= args.size()) {
            text += args.at(n - 1);
            ++i;
        } else {
            text += c;
        }
    }
    return text;
}

QString sqlErrorText(const QSqlError &error)
{
    return ShopDatabase::errorText(error);
}

// How often a statement that met another connection's lock is run again.
// SQLite has waited up to its busy time-out each time already; a writer that
// keeps the file busy can starve another for longer than one time-out.
int contentionRetries(ShopDatabase::Driver driver)
{
    return driver == ShopDatabase::Driver::Sqlite ? 3 : 10;
}
} // namespace

// With no path given, open() reads the database setting from the data folder; until then the path
// is access.mdb in the program folder.
NotesStore::NotesStore(const QString &databasePath)
    : SettingFromDataFolder(databasePath.isEmpty()),
      DatabasePath(databasePath.isEmpty() ? GetExeFolder() + QStringLiteral("access.mdb") : databasePath),
      ConnectionName(QStringLiteral("corvel-notes-%1").arg(++connectionCounter))
{
    Setting.file = DatabasePath;
}

// A store for a given setting: its path is what ShopDatabase::where reports, and open() uses the
// setting as given.
NotesStore::NotesStore(const ShopDatabase::Setting &setting)
    : Setting(setting),
      DatabasePath(ShopDatabase::where(setting)),
      ConnectionName(QStringLiteral("corvel-notes-%1").arg(++connectionCounter))
{
}

// close() removes the named connection, so the connection never outlives the store.
NotesStore::~NotesStore()
{
    close();
}

QString NotesStore::creationFailedText()
{
    return QStringLiteral("Database creation failed。");
}

// The English patterns that setFailure renders. Placeholders are filled by position, so a pattern
// may use them in any order, as BadSetting does by placing %3 before %2.
QString NotesStore::englishPattern(Problem problem)
{
    switch (problem) {
    case Problem::None:
        return QString();
    case Problem::CreationFailed:
        return creationFailedText() + QStringLiteral(" %1: %2");
    case Problem::CannotOpen:
        return QStringLiteral("The notes database %1 cannot be opened: %2");
    case Problem::JetFile:
        return QStringLiteral(
            "The notes database %1 cannot be used: it is a Jet (Access) database. The file is "
            "left as it is; notes are not shown or stored until it is moved away.");
    case Problem::ForeignFile:
        return QStringLiteral(
            "The notes database %1 cannot be used: it is not a SQLite database. The file is "
            "left as it is; notes are not shown or stored until it is moved away.");
    case Problem::NotADatabase:
        return QStringLiteral("The notes database %1 cannot be used: %2. The file is left as it is; "
                              "notes are not shown or stored until it is moved away.");
    case Problem::CannotRead:
        return QStringLiteral("The notes database %1 cannot be read: %2");
    case Problem::CannotUse:
        return QStringLiteral("The notes database %1 cannot be used: %2");
    case Problem::PathTooLong:
        return QStringLiteral("The note cannot be stored: the file's path is %1 characters long, "
                              "the notes database holds paths of at most %2 characters.");
    case Problem::NoteTooLong:
        return QStringLiteral("The note cannot be stored: it is %1 characters long, at most %2 are allowed. "
                              "The previous note is kept.");
    case Problem::NotAvailable:
        return QStringLiteral("The notes database is not available.");
    case Problem::NotOpen:
        return QStringLiteral("the notes database is not open");
    case Problem::ReadNoteFailed:
        return QStringLiteral("Reading the note of %1 failed: %2");
    case Problem::StoreNoteFailed:
        return QStringLiteral("Storing the note of %1 failed: %2");
    case Problem::ReadFolderFailed:
        return QStringLiteral("Reading the notes of %1 failed: %2");
    case Problem::CannotStore:
        return QStringLiteral("The note cannot be stored: %1");
    case Problem::Away:
        return QStringLiteral("The notes database %1 cannot be reached: %2. Notes stored meanwhile are "
                              "kept on this PC and written when it is back.");
    case Problem::NoteKept:
        return QStringLiteral("The notes database cannot be reached: the note of %1 is kept on this PC "
                              "and written when the database is back.");
    case Problem::PasswordInSetting:
        return QStringLiteral("The database setting %1 holds a password and is not used: give the "
                              "password in the password file (.pgpass). Notes are not shown or stored.");
    case Problem::BadSetting:
        return QStringLiteral("The database setting %1 cannot be used: the value of %3 on line %2 is not "
                              "understood. Notes are not shown or stored.");
    case Problem::SettingUnreadable:
        return QStringLiteral("The database setting %1 cannot be read: %2. Notes are not shown or stored.");
    }
    return QString();
}

QString NotesStore::messageText(const Failure &failure, const std::function<QString(Problem)> &pattern)
{
    if (failure.problem == Problem::None) return QString();
    if (failure.problem == Problem::CannotStore) {
        // CannotStore wraps another failure: the cause is rendered on its own and becomes the only
        // %1, and a missing cause is shown as NotOpen. For example, a cause of CannotOpen with
        // {path, reason} gives "The note cannot be stored: The notes database path cannot be
        // opened: reason".
        const Failure cause{failure.cause == Problem::None ? Problem::NotOpen : failure.cause, failure.args};
        return FillIn(pattern(Problem::CannotStore), {messageText(cause, pattern)});
    }
    return FillIn(pattern(failure.problem), failure.args);
}

void NotesStore::setFailure(const Failure &failure)
{
    LastFailure = failure;
    // LastError holds the English text of LastFailure; callers that want another language render
    // LastFailure with their own patterns.
    LastError = messageText(failure, &NotesStore::englishPattern);
}

void NotesStore::clearFailure()
{
    LastFailure = Failure();
    LastError.clear();
}

// Returns false so that callers can write return fail(...).
bool NotesStore::fail(State state, Problem problem, const QStringList &args)
{
    CurrentState = state;
    setFailure({problem, args});
    return false;
}

void NotesStore::close()
{
    // The prepared queries belong to the connection removed below, so they are dropped first.
    SelectQuery.reset();
    InsertQuery.reset();
    UpdateQuery.reset();
    UpsertQuery.reset();
    FolderQuery.reset();
    if (QSqlDatabase::contains(ConnectionName)) {
        {
            QSqlDatabase db = QSqlDatabase::database(ConnectionName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(ConnectionName);
    }
    // Failed and Away states survive close(); connectShared and connectionLost call close() before
    // setting them, and usable() retries only while the state is Away.
    if (CurrentState == State::Ready) CurrentState = State::Closed;
}

bool NotesStore::open()
{
    if (SettingFromDataFolder) {
        // open() reads the setting again each time, so a changed setting takes effect on the next
        // call; any problem with it ends in OpenFailed.
        const ShopDatabase::ReadResult read = ShopDatabase::readSetting();
        switch (read.problem) {
        case ShopDatabase::Problem::None:
            break;
        case ShopDatabase::Problem::Unreadable:
            return fail(State::OpenFailed, Problem::SettingUnreadable, read.args);
        case ShopDatabase::Problem::PasswordGiven:
            return fail(State::OpenFailed, Problem::PasswordInSetting, read.args);
        case ShopDatabase::Problem::BadLine:
            return fail(State::OpenFailed, Problem::BadSetting, read.args);
        }
        Setting = read.setting;
        DatabasePath = ShopDatabase::where(Setting);
    }
    // Every driver other than SQLite goes the shared way with pending notes; SQLite connects to an
    // existing file or creates a new one.
    if (Setting.driver != ShopDatabase::Driver::Sqlite) return openShared();
    return QFileInfo::exists(DatabasePath) ? ConnectMyAccess() : CreateAccess();
}

bool NotesStore::openShared()
{
    close();
    // Notes kept from an earlier session are loaded before connecting, so they are written as soon
    // as a connection works and stay in memory if it does not.
    loadPending();
    if (!connectShared()) return false;
    flushPending();
    return isReady();
}

bool NotesStore::connectShared()
{
    close();
    // The try is timed even when it fails, so usable() waits RetryInterval before the next one.
    SinceLastTry.start();
    if (!ShopDatabase::open(Setting, ConnectionName, &Reason)) {
        close();
        return fail(State::Away, Problem::Away, {DatabasePath, Reason});
    }
    // Two workstations creating the table at once: one of them loses the race
    // on the catalogue and finds the table there the second time.
    if ((!ensureTable() && !ensureTable()) || !prepareStatements()) {
        close();
        return fail(State::OpenFailed, Problem::CannotUse, {DatabasePath, Reason});
    }
    CurrentState = State::Ready;
    clearFailure();
    return true;
}

bool NotesStore::reconnect()
{
    // Only an Away store reconnects; in any other state this just reports whether the store is
    // ready.
    if (CurrentState != State::Away) return isReady();
    if (!connectShared()) return false;
    flushPending();
    return isReady();
}

bool NotesStore::usable()
{
    // Every read and write goes through here, so an Away store tries to reconnect on its first use
    // after RetryInterval; a timer that was never started counts as due.
    if (CurrentState == State::Away && (!SinceLastTry.isValid() || SinceLastTry.elapsed() >= RetryInterval))
        reconnect();
    return isReady();
}

bool NotesStore::connectionLost(const QSqlError &error)
{
    // Only errors the driver counts as a lost connection move the store to Away; any other error
    // is left for the caller to record.
    if (!ShopDatabase::isConnectionLost(Setting.driver, error)) return false;
    close();
    SinceLastTry.start();
    fail(State::Away, Problem::Away, {DatabasePath, sqlErrorText(error)});
    return true;
}

QString NotesStore::pendingFile() const
{
    // The file name is appended straight to Setting.folder, with no separator added.
    return Setting.folder.isEmpty() ? QString() : Setting.folder + QStringLiteral("notes-pending.json");
}

void NotesStore::loadPending()
{
    const QString path = pendingFile();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return;
    // A missing, unreadable or malformed file adds nothing, and values that are not strings are
    // skipped; a loaded entry replaces any note already in memory for the same path.
    const QJsonObject notes = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = notes.begin(); it != notes.end(); ++it)
        if (it.value().isString()) Pending.insert(it.key(), it.value().toString());
}

bool NotesStore::savePending(QString *error)
{
    const QString path = pendingFile();
    if (path.isEmpty()) return true; // kept in memory only
    if (Pending.isEmpty()) {
        // With nothing pending, the file is removed, so a stale file cannot bring old notes back
        // on the next load.
        if (!QFile::exists(path) || QFile::remove(path)) return true;
        *error = QStringLiteral("%1 cannot be removed").arg(path);
        return false;
    }
    QJsonObject notes;
    for (auto it = Pending.cbegin(); it != Pending.cend(); ++it)
        notes.insert(it.key(), it.value());
    return TextFile::writeAtomically(path, QJsonDocument(notes).toJson(), error);
}

bool NotesStore::keepNote(const QString &path, const QString &note, QString *message)
{
    // The earlier pending value is saved so that a failed write can restore the map, keeping
    // memory and file in step.
    const std::optional<QString> before =
        Pending.contains(path) ? std::optional<QString>(Pending.value(path)) : std::nullopt;
    Pending.insert(path, nonNull(note));
    QString error;
    if (!savePending(&error)) {
        if (before)
            Pending.insert(path, *before);
        else
            Pending.remove(path);
        setFailure({Problem::StoreNoteFailed, {path, error}});
        if (message) *message = LastError;
        return false;
    }
    // Success still records NoteKept as the failure, so the caller learns that the note is waiting
    // on this PC; Kept marks the same.
    setFailure({Problem::NoteKept, {path}});
    Kept = true;
    return true;
}

void NotesStore::flushPending()
{
    if (Pending.isEmpty() || !isReady()) return;
    // The loop runs over a copy because entries are removed from Pending inside it.
    const QMap<QString, QString> notes = Pending;
    for (auto it = notes.cbegin(); it != notes.cend(); ++it) {
        UpsertQuery->bindValue(0, it.key());
        UpsertQuery->bindValue(1, it.value());
        // A lost connection inside execute closes the store and drops UpsertQuery, so the loop
        // must stop; the note that failed and all after it stay pending.
        if (!execute(*UpsertQuery, Problem::StoreNoteFailed, it.key())) break; // tried again later
        UpsertQuery->finish();
        Pending.remove(it.key());
    }
    QString error;
    savePending(&error); // what is left stays in memory either way
    // While the store is still ready, any failure recorded in the loop is cleared; after a lost
    // connection, the Away failure stays.
    if (isReady()) clearFailure();
}

bool NotesStore::CreateAccess()
{
    close();
    if (QFileInfo::exists(DatabasePath)) return ConnectMyAccess(); // never replace an existing file
    // Reason holds the driver's text for whichever of the three steps failed.
    if (!openConnection() || !ensureTable() || !prepareStatements()) {
        close();
        return fail(State::CreationFailed, Problem::CreationFailed, {DatabasePath, Reason});
    }
    CurrentState = State::Ready;
    clearFailure();
    return true;
}

bool NotesStore::ConnectMyAccess()
{
    close();
    QString why;
    bool jet = false;
    const FileKind kind = databaseFileKind(DatabasePath, &why, &jet);
    // An unreadable or foreign file ends the open before any connection to it is made.
    if (kind == FileKind::Unreadable)
        return fail(State::OpenFailed, Problem::CannotOpen, {DatabasePath, why});
    if (kind == FileKind::Foreign)
        return fail(State::NotADatabase, jet ? Problem::JetFile : Problem::ForeignFile, {DatabasePath});
    if (!openConnection()) {
        close();
        return fail(State::OpenFailed, Problem::CannotOpen, {DatabasePath, Reason});
    }
    // The header check passed; a file SQLite still cannot read is refused here,
    // before anything is written to it.
    {
        QSqlQuery probe(QSqlDatabase::database(ConnectionName, false));
        // Counting sqlite_master reads the schema, which fails for a file whose header looked
        // right but which SQLite cannot read.
        if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
            const QSqlError error = probe.lastError();
            probe.finish();
            close();
            // SQLITE_NOTADB (26) and SQLITE_CORRUPT (11): the file is not ours to write.
            const QString code = error.nativeErrorCode();
            if (code != QLatin1String("26") && code != QLatin1String("11"))
                return fail(State::OpenFailed, Problem::CannotRead, {DatabasePath, sqlErrorText(error)});
            return fail(State::NotADatabase, Problem::NotADatabase, {DatabasePath, sqlErrorText(error)});
        }
    }
    if (!ensureTable() || !prepareStatements()) {
        close();
        return fail(State::OpenFailed, Problem::CannotUse, {DatabasePath, Reason});
    }
    CurrentState = State::Ready;
    clearFailure();
    return true;
}

bool NotesStore::openConnection()
{
    // This overwrites Setting for good with the SQLite driver and DatabasePath, so later steps and
    // messages see that setting.
    Setting.driver = ShopDatabase::Driver::Sqlite;
    Setting.file = DatabasePath;
    return ShopDatabase::open(Setting, ConnectionName, &Reason);
}

bool NotesStore::ensureTable()
{
    QSqlQuery query(QSqlDatabase::database(ConnectionName, false));
    // PostgreSQL compares the keys by code point too ("C"), whatever the
    // database's language: the folder's notes are one range of the key.
    const QString collate =
        Setting.driver == ShopDatabase::Driver::Postgresql ? QStringLiteral(" COLLATE \"C\"") : QString();
    // FilePath is the primary key: the upsert's ON CONFLICT (FilePath) needs it, and the folder
    // query's range runs on its index. IF NOT EXISTS leaves an existing table and its notes
    // untouched.
    const bool ok = query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS FileNote ("
                                              "FilePath VARCHAR(255)%1 NOT NULL PRIMARY KEY, "
                                              "Mark VARCHAR(255))")
                                   .arg(collate));
    if (!ok) Reason = sqlErrorText(query.lastError());
    return ok;
}

bool NotesStore::prepareStatements()
{
    const QSqlDatabase db = QSqlDatabase::database(ConnectionName, false);
    struct Statement
    {
        std::unique_ptr<QSqlQuery> *query;
        const char *text;
    };
    // Bind positions follow the placeholders: the update binds the note first and the path second,
    // the other way round from insert and upsert.
    const Statement statements[] = {
        {&SelectQuery, "SELECT Mark FROM FileNote WHERE FilePath = ?"},
        {&InsertQuery, "INSERT INTO FileNote (FilePath, Mark) VALUES (?, ?)"},
        {&UpdateQuery, "UPDATE FileNote SET Mark = ? WHERE FilePath = ?"},
        {&UpsertQuery, "INSERT INTO FileNote (FilePath, Mark) VALUES (?, ?) "
                       "ON CONFLICT (FilePath) DO UPDATE SET Mark = excluded.Mark"},
        {&FolderQuery, "SELECT FilePath, Mark FROM FileNote WHERE FilePath >= ? AND FilePath < ?"},
    };
    for (const Statement &s : statements) {
        auto query = std::make_unique<QSqlQuery>(db);
        // Each result is read once with next(), so earlier rows need not be kept.
        query->setForwardOnly(true);
        if (!query->prepare(QString::fromLatin1(s.text))) {
            Reason = sqlErrorText(query->lastError());
            return false;
        }
        *s.query = std::move(query);
    }
    return true;
}

bool NotesStore::execute(QSqlQuery &query, Problem problem, const QString &path)
{
    for (int attempt = 1;; ++attempt) {
        // Retries happen only while attempt is within contentionRetries and the error is another
        // connection's lock. The waits grow by 10 ms each time (10, 20, 30), so SQLite's three
        // retries add at most 60 ms on top of its own busy time-outs.
        if (query.exec()) return true;
        const QSqlError error = query.lastError();
        // finish() releases the statement before it is run again or left.
        query.finish();
        if (attempt <= contentionRetries(Setting.driver) && ShopDatabase::isContention(Setting.driver, error)) {
            QThread::msleep(10 * attempt);
            continue;
        }
        if (connectionLost(error)) return false; // the queries are gone with the connection
        setFailure({problem, {path, sqlErrorText(error)}});
        return false;
    }
}

std::optional<QString> NotesStore::findNote(const QString &path, bool *ok)
{
    if (ok) *ok = false;
    // usable() may reconnect first; the pending note is returned only when the database stays
    // unusable, and it then counts as read.
    if (!usable() && Pending.contains(path)) { // kept here while the database is away
        if (ok) *ok = true;
        return Pending.value(path);
    }
    if (!isReady()) {
        // An earlier failure stays as the reason; NotOpen is recorded only when none is.
        if (LastFailure.problem == Problem::None) setFailure({Problem::NotOpen, {}});
        return std::nullopt;
    }
    SelectQuery->bindValue(0, path);
    if (!execute(*SelectQuery, Problem::ReadNoteFailed, path)) return std::nullopt;
    // A missing row gives std::nullopt with *ok true, meaning the file has no note.
    std::optional<QString> note;
    if (SelectQuery->next()) note = SelectQuery->value(0).toString(); // a null Mark gives empty text
    SelectQuery->finish();
    if (ok) *ok = true;
    return note;
}

QString NotesStore::getSQLMarkData(const QString &path, bool *ok)
{
    // An empty result cannot tell a missing note from an empty one; only *ok tells whether the
    // read failed.
    return findNote(path, ok).value_or(QString());
}

bool NotesStore::checkLengths(const QString &path, const QString &note)
{
    // Lengths are QString sizes in UTF-16 code units. The path is checked first, so a path that is
    // too long is reported even when the note is too long as well.
    const QString longest = QString::number(MaxLength);
    if (path.size() > MaxLength) {
        setFailure({Problem::PathTooLong, {QString::number(path.size()), longest}});
        return false;
    }
    if (note.size() > MaxLength) {
        setFailure({Problem::NoteTooLong, {QString::number(note.size()), longest}});
        return false;
    }
    return true;
}

bool NotesStore::InsertSQLMarkData(const QString &path, const QString &note)
{
    // Unlike storeNote, these two never keep notes while Away: they fail with NotAvailable and
    // leave the state as it is.
    if (!usable()) return fail(CurrentState, Problem::NotAvailable);
    if (!checkLengths(path, note)) return false;
    InsertQuery->bindValue(0, path);
    InsertQuery->bindValue(1, nonNull(note));
    // A path that is already stored makes the insert fail with StoreNoteFailed, while
    // UpdataSQLMarkData on a path not yet stored changes no row and still returns true.
    if (!execute(*InsertQuery, Problem::StoreNoteFailed, path)) return false;
    InsertQuery->finish();
    clearFailure();
    return true;
}

bool NotesStore::UpdataSQLMarkData(const QString &path, const QString &note)
{
    if (!usable()) return fail(CurrentState, Problem::NotAvailable);
    if (!checkLengths(path, note)) return false;
    UpdateQuery->bindValue(0, nonNull(note));
    UpdateQuery->bindValue(1, path);
    if (!execute(*UpdateQuery, Problem::StoreNoteFailed, path)) return false;
    UpdateQuery->finish();
    clearFailure();
    return true;
}

bool NotesStore::storeNote(const QString &path, const QString &note, QString *message)
{
    // Kept tells the caller afterwards whether the note went to Pending instead of the database.
    Kept = false;
    bool stored = false;
    // A store that is unusable for a reason other than Away cannot keep notes. Its last failure is
    // wrapped in CannotStore with the cause's arguments, and only once, so repeated calls do not
    // wrap it again.
    if (!usable() && CurrentState != State::Away) {
        if (LastFailure.problem != Problem::CannotStore)
            setFailure({Problem::CannotStore, LastFailure.args, LastFailure.problem});
    } else if (checkLengths(path, note)) {
        // While Away, the note goes to Pending without touching the database; the lengths were
        // checked first, so a note that is too long is refused either way.
        if (CurrentState == State::Away) return keepNote(path, note, message);
        UpsertQuery->bindValue(0, path);
        UpsertQuery->bindValue(1, nonNull(note));
        stored = execute(*UpsertQuery, Problem::StoreNoteFailed, path);
        if (stored) {
            UpsertQuery->finish();
            clearFailure();
        } else if (CurrentState == State::Away) {
            return keepNote(path, note, message); // lost on the way
        }
    }
    // message gets the English text here; on the keepNote paths it is filled only when keeping
    // fails.
    if (!stored && message) *message = LastError;
    return stored;
}

QHash<QString, QString> NotesStore::notesInFolder(const QString &folder, bool *ok)
{
    QHash<QString, QString> notes;
    if (ok) *ok = false;
    if (!usable()) return notes;
    // JoinFolderPath ends the prefix with "/" whenever folder is not empty; an empty folder gives
    // an empty prefix, and no query is run.
    const QString prefix = JoinFolderPath(folder, QString());
    if (prefix.isEmpty()) return notes;
    // Every key that starts with the prefix lies in [prefix, prefix with its
    // last character raised by one): a range on the primary key's index.
    QString upper = prefix;
    // Because the prefix always ends in "/", upper ends in "0": "C:/cnc/" gives the range
    // ["C:/cnc/", "C:/cnc0").
    upper.back() = QChar(upper.back().unicode() + 1);
    FolderQuery->bindValue(0, prefix);
    FolderQuery->bindValue(1, upper);
    if (!execute(*FolderQuery, Problem::ReadFolderFailed, folder)) return notes;
    while (FolderQuery->next()) {
        const QString path = FolderQuery->value(0).toString();
        // Keys are checked again here: only keys that begin with the prefix and hold no further
        // "/" are this folder's files, so "C:/cnc/sub/a.nc" falls in the range but belongs to a
        // subfolder.
        if (!path.startsWith(prefix)) continue;
        const QString name = path.mid(prefix.size());
        if (name.isEmpty() || name.contains(QLatin1Char('/'))) continue;
        // The map is keyed by the file name alone, not the full path.
        notes.insert(name, FolderQuery->value(1).toString());
    }
    FolderQuery->finish();
    if (ok) *ok = true;
    return notes;
}
