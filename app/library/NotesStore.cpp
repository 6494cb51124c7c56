#include "NotesStore.h"

#include "LibraryPath.h"
#include "UnitFunction.h"

#include <QAtomicInteger>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QVariant>

namespace {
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
    if (head.left(16) == QByteArray(SqliteHeader, sizeof SqliteHeader)) return FileKind::Sqlite;
    *jet = head.mid(4, 15) == "Standard Jet DB";
    return FileKind::Foreign;
}

// An empty note is stored as empty text, not as NULL.
QString nonNull(const QString &text)
{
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
    const QString text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}
} // namespace

NotesStore::NotesStore(const QString &databasePath)
    : DatabasePath(databasePath.isEmpty() ? GetExeFolder() + QStringLiteral("access.mdb") : databasePath),
      ConnectionName(QStringLiteral("corvel-notes-%1").arg(++connectionCounter))
{
}

NotesStore::~NotesStore()
{
    close();
}

QString NotesStore::creationFailedText()
{
    return QStringLiteral("Database creation failed。");
}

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
    }
    return QString();
}

QString NotesStore::messageText(const Failure &failure, const std::function<QString(Problem)> &pattern)
{
    if (failure.problem == Problem::None) return QString();
    if (failure.problem == Problem::CannotStore) {
        const Failure cause{failure.cause == Problem::None ? Problem::NotOpen : failure.cause, failure.args};
        return FillIn(pattern(Problem::CannotStore), {messageText(cause, pattern)});
    }
    return FillIn(pattern(failure.problem), failure.args);
}

void NotesStore::setFailure(const Failure &failure)
{
    LastFailure = failure;
    LastError = messageText(failure, &NotesStore::englishPattern);
}

void NotesStore::clearFailure()
{
    LastFailure = Failure();
    LastError.clear();
}

bool NotesStore::fail(State state, Problem problem, const QStringList &args)
{
    CurrentState = state;
    setFailure({problem, args});
    return false;
}

void NotesStore::close()
{
    SelectQuery.reset();
    InsertQuery.reset();
    UpdateQuery.reset();
    FolderQuery.reset();
    if (QSqlDatabase::contains(ConnectionName)) {
        {
            QSqlDatabase db = QSqlDatabase::database(ConnectionName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(ConnectionName);
    }
    if (CurrentState == State::Ready) CurrentState = State::Closed;
}

bool NotesStore::open()
{
    return QFileInfo::exists(DatabasePath) ? ConnectMyAccess() : CreateAccess();
}

bool NotesStore::CreateAccess()
{
    close();
    if (QFileInfo::exists(DatabasePath)) return ConnectMyAccess(); // never replace an existing file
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
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), ConnectionName);
    if (!db.isValid()) {
        Reason = QStringLiteral("the SQLite driver of Qt is not installed");
        return false;
    }
    db.setDatabaseName(DatabasePath);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=3000"));
    if (!db.open()) {
        Reason = sqlErrorText(db.lastError());
        return false;
    }
    return true;
}

bool NotesStore::ensureTable()
{
    QSqlQuery query(QSqlDatabase::database(ConnectionName, false));
    const bool ok = query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS FileNote ("
                                              "FilePath VARCHAR(255) NOT NULL PRIMARY KEY, "
                                              "Mark VARCHAR(255))"));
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
    const Statement statements[] = {
        {&SelectQuery, "SELECT Mark FROM FileNote WHERE FilePath = ?"},
        {&InsertQuery, "INSERT INTO FileNote (FilePath, Mark) VALUES (?, ?)"},
        {&UpdateQuery, "UPDATE FileNote SET Mark = ? WHERE FilePath = ?"},
        {&FolderQuery, "SELECT FilePath, Mark FROM FileNote WHERE FilePath >= ? AND FilePath < ?"},
    };
    for (const Statement &s : statements) {
        auto query = std::make_unique<QSqlQuery>(db);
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
    if (query.exec()) return true;
    setFailure({problem, {path, sqlErrorText(query.lastError())}});
    query.finish();
    return false;
}

std::optional<QString> NotesStore::findNote(const QString &path, bool *ok)
{
    if (ok) *ok = false;
    if (!isReady()) {
        if (LastFailure.problem == Problem::None) setFailure({Problem::NotOpen, {}});
        return std::nullopt;
    }
    SelectQuery->bindValue(0, path);
    if (!execute(*SelectQuery, Problem::ReadNoteFailed, path)) return std::nullopt;
    std::optional<QString> note;
    if (SelectQuery->next()) note = SelectQuery->value(0).toString(); // a null Mark gives empty text
    SelectQuery->finish();
    if (ok) *ok = true;
    return note;
}

QString NotesStore::getSQLMarkData(const QString &path, bool *ok)
{
    return findNote(path, ok).value_or(QString());
}

bool NotesStore::checkLengths(const QString &path, const QString &note)
{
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
    if (!isReady()) return fail(CurrentState, Problem::NotAvailable);
    if (!checkLengths(path, note)) return false;
    InsertQuery->bindValue(0, path);
    InsertQuery->bindValue(1, nonNull(note));
    if (!execute(*InsertQuery, Problem::StoreNoteFailed, path)) return false;
    InsertQuery->finish();
    clearFailure();
    return true;
}

bool NotesStore::UpdataSQLMarkData(const QString &path, const QString &note)
{
    if (!isReady()) return fail(CurrentState, Problem::NotAvailable);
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
    bool ok = false;
    bool stored = false;
    if (!isReady()) {
        if (LastFailure.problem != Problem::CannotStore)
            setFailure({Problem::CannotStore, LastFailure.args, LastFailure.problem});
    } else if (checkLengths(path, note)) {
        const std::optional<QString> existing = findNote(path, &ok);
        if (ok) stored = existing ? UpdataSQLMarkData(path, note) : InsertSQLMarkData(path, note);
    }
    if (!stored && message) *message = LastError;
    return stored;
}

QHash<QString, QString> NotesStore::notesInFolder(const QString &folder, bool *ok)
{
    QHash<QString, QString> notes;
    if (ok) *ok = false;
    if (!isReady()) return notes;
    const QString prefix = JoinFolderPath(folder, QString());
    if (prefix.isEmpty()) return notes;
    // Every key that starts with the prefix lies in [prefix, prefix with its
    // last character raised by one): a range on the primary key's index.
    QString upper = prefix;
    upper.back() = QChar(upper.back().unicode() + 1);
    FolderQuery->bindValue(0, prefix);
    FolderQuery->bindValue(1, upper);
    if (!execute(*FolderQuery, Problem::ReadFolderFailed, folder)) return notes;
    while (FolderQuery->next()) {
        const QString path = FolderQuery->value(0).toString();
        if (!path.startsWith(prefix)) continue;
        const QString name = path.mid(prefix.size());
        if (name.isEmpty() || name.contains(QLatin1Char('/'))) continue;
        notes.insert(name, FolderQuery->value(1).toString());
    }
    FolderQuery->finish();
    if (ok) *ok = true;
    return notes;
}
