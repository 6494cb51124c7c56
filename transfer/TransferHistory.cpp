/*
 * Keeps a log of transfers in one SQL table reached through Qt's SQL module. A connector names and
 * configures the connection; prepare opens it and creates the table and indexes, and store, find,
 * count and lastSend call prepare on their own when the connection is closed. Filters become a
 * WHERE clause with positional values, and LastError holds the reason of the latest failure. Files
 * are hashed whole and as the framer takes them so a file can be compared with its last send, and
 * records can be exported as CSV.
 */
#include "TransferHistory.h"

#include "Platform.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "NcFraming.h"

namespace {
// The order here fixes the column indices that fromRow reads and the seventeen placeholders in
// store; fromRow skips Machine and Program, which store writes from r.machine() and r.program().
const QString Columns = QStringLiteral(
    "RecordId, StartMs, EndMs, Workstation, PortSetting, Port, Peer, PeerAddress, Machine, Direction, "
    "FilePath, Program, Bytes, Sha256, Result, Reason, RestartBlock");

// Run in order on every prepare; IF NOT EXISTS makes repeated runs do nothing. Each index pairs a
// filtered column with StartMs so a filtered query sorted by start time can use one index.
const char *const Schema[] = {
    "CREATE TABLE IF NOT EXISTS TransferHistory ("
    "RecordId TEXT NOT NULL PRIMARY KEY, "
    "StartMs BIGINT NOT NULL, EndMs BIGINT NOT NULL, "
    "Workstation TEXT NOT NULL, PortSetting TEXT NOT NULL, Port TEXT NOT NULL, "
    "Peer INTEGER NOT NULL, PeerAddress TEXT NOT NULL, Machine TEXT NOT NULL, "
    "Direction TEXT NOT NULL, FilePath TEXT NOT NULL, Program TEXT NOT NULL, "
    "Bytes BIGINT NOT NULL, Sha256 TEXT NOT NULL, Result TEXT NOT NULL, "
    "Reason TEXT NOT NULL, RestartBlock TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS TransferHistoryStart ON TransferHistory (StartMs)",
    "CREATE INDEX IF NOT EXISTS TransferHistoryMachine ON TransferHistory (Machine, StartMs)",
    "CREATE INDEX IF NOT EXISTS TransferHistorySetting ON TransferHistory (PortSetting, StartMs)",
    "CREATE INDEX IF NOT EXISTS TransferHistoryProgram ON TransferHistory (Program, StartMs)",
    "CREATE INDEX IF NOT EXISTS TransferHistoryPath ON TransferHistory (FilePath, StartMs)",
};

QString errorText(const QSqlError &error)
{
    const QString text = error.text().trimmed();
    // An empty driver text still gives the caller a reason to show.
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

// Empty text, never NULL (the columns are NOT NULL).
QVariant text(const QString &value)
{
    // A null QString is bound as empty text, so a record with unset fields still satisfies the NOT
    // NULL columns.
    return value.isNull() ? QStringLiteral("") : value;
}

TransferRecord fromRow(const QSqlQuery &q)
{
    TransferRecord r;
    r.id = q.value(0).toString();
    r.startMs = q.value(1).toLongLong();
    r.endMs = q.value(2).toLongLong();
    r.workstation = q.value(3).toString();
    r.place.portSetting = q.value(4).toString();
    r.place.port = q.value(5).toString();
    r.place.peer = q.value(6).toInt();
    r.place.peerAddress = q.value(7).toString();
    // An unknown direction name reads as Send and an unknown result as Failed, so one odd row does
    // not stop a listing.
    r.direction = TransferDirectionFromName(q.value(9).toString()).value_or(TransferDirection::Send);
    r.path = q.value(10).toString();
    r.bytes = q.value(12).toLongLong();
    r.sha256 = q.value(13).toString();
    r.result = TransferResultFromName(q.value(14).toString()).value_or(TransferResult::Failed);
    r.reason = q.value(15).toString();
    r.restartBlock = q.value(16).toString();
    return r;
}

// The column a machine's name is found in: a machine ("VMC", "Cell
// Device[2]") when a record has it so, else a port setting ("Cell": all its
// machines). Looked up first, so that each query runs on one index (an OR of
// two columns would read every record of both, or the whole table, to sort).
QString machineColumn(const QSqlDatabase &db, const QString &name)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT 1 FROM TransferHistory WHERE Machine = ? LIMIT 1"));
    q.addBindValue(name);
    // A failed probe also answers PortSetting. Example: "Cell" with no record whose Machine is
    // "Cell" filters on PortSetting, matching every machine of that setting.
    return q.exec() && q.next() ? QStringLiteral("Machine") : QStringLiteral("PortSetting");
}

// The WHERE clause of `filter` and its values, in order.
QString whereOf(const QSqlDatabase &db, const HistoryFilter &filter, QVariantList *values)
{
    // Values are appended in the same order as their terms so positional binding lines up.
    // Example: machine "VMC" with a result gives " WHERE Machine = ? AND Result = ?" and two
    // values.
    QStringList terms;
    if (!filter.machine.isEmpty()) {
        terms << machineColumn(db, filter.machine) + QStringLiteral(" = ?");
        *values << filter.machine;
    }
    if (!filter.program.isEmpty()) {
        // A whole path holds a folder separator, a file name none.
        const bool path = filter.program.contains(QLatin1Char('/')) || filter.program.contains(QLatin1Char('\\'));
        terms << (path ? QStringLiteral("FilePath = ?") : QStringLiteral("Program = ?"));
        *values << filter.program;
    }
    // The start time range is half-open: sinceMs is included and untilMs is not, so adjacent
    // ranges never count a record twice.
    if (filter.sinceMs) {
        terms << QStringLiteral("StartMs >= ?");
        *values << QVariant::fromValue<qint64>(*filter.sinceMs);
    }
    if (filter.untilMs) {
        terms << QStringLiteral("StartMs < ?");
        *values << QVariant::fromValue<qint64>(*filter.untilMs);
    }
    if (filter.result) {
        terms << QStringLiteral("Result = ?");
        *values << TransferResultName(*filter.result);
    }
    if (filter.direction) {
        terms << QStringLiteral("Direction = ?");
        *values << TransferDirectionName(*filter.direction);
    }
    return terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
}
} // namespace

QString TransferHistory::defaultDatabasePath()
{
    return QDir(Platform::dataFolder()).filePath(QStringLiteral("access.mdb"));
}

HistoryConnector TransferHistory::sqlite(const QString &path, int busyMs)
{
    // Reuses a connection already registered under the name, otherwise adds a SQLite one; the file
    // and the busy timeout are set on every call, so SQLite waits up to busyMs on a locked
    // database before an error.
    return [path, busyMs](const QString &name) {
        QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                       : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyMs));
        return db;
    };
}

void TransferHistory::dropConnection(const QString &name)
{
    if (!QSqlDatabase::contains(name)) return;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

TransferHistory::TransferHistory(const QSqlDatabase &db) : Db(db) {}

bool TransferHistory::fail(const QString &what, const QString &reason)
{
    LastError = QStringLiteral("%1: %2").arg(what, reason);
    return false;
}

bool TransferHistory::prepare()
{
    // The first statement that fails stops the setup, and its reason is kept in LastError.
    if (!Db.isOpen() && !Db.open()) return fail(QStringLiteral("opening the history"), errorText(Db.lastError()));
    for (const char *statement : Schema) {
        QSqlQuery q(Db);
        if (!q.exec(QString::fromLatin1(statement)))
            return fail(QStringLiteral("making the history's table"), errorText(q.lastError()));
    }
    LastError.clear();
    return true;
}

// Storing is idempotent per RecordId: an id already present commits without an insert and still
// returns true, so storing the same record twice leaves one row.
bool TransferHistory::store(const TransferRecord &r)
{
    if (!Db.isOpen() && !prepare()) return false;
    if (!Db.transaction()) return fail(QStringLiteral("storing a transfer"), errorText(Db.lastError()));
    // Every failure after the transaction begins rolls it back before reporting, so no
    // half-written row stays.
    auto rollback = [this](const QSqlError &error) {
        Db.rollback();
        return fail(QStringLiteral("storing a transfer"), errorText(error));
    };
    QSqlQuery there(Db);
    there.prepare(QStringLiteral("SELECT 1 FROM TransferHistory WHERE RecordId = ?"));
    there.addBindValue(r.id);
    if (!there.exec()) return rollback(there.lastError());
    if (!there.next()) {
        QSqlQuery q(Db);
        q.prepare(QStringLiteral("INSERT INTO TransferHistory (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                 "?, ?, ?)")
                      .arg(Columns));
        q.addBindValue(r.id);
        q.addBindValue(QVariant::fromValue<qint64>(r.startMs));
        q.addBindValue(QVariant::fromValue<qint64>(r.endMs));
        q.addBindValue(text(r.workstation));
        q.addBindValue(text(r.place.portSetting));
        q.addBindValue(text(r.place.port));
        q.addBindValue(r.place.peer);
        q.addBindValue(text(r.place.peerAddress));
        q.addBindValue(text(r.machine()));
        q.addBindValue(TransferDirectionName(r.direction));
        q.addBindValue(text(r.path));
        q.addBindValue(text(r.program()));
        q.addBindValue(QVariant::fromValue<qint64>(r.bytes));
        q.addBindValue(text(r.sha256));
        q.addBindValue(TransferResultName(r.result));
        q.addBindValue(text(r.reason));
        q.addBindValue(text(r.restartBlock));
        if (!q.exec()) return rollback(q.lastError());
    }
    // The lookup query is finished before the commit so no statement of it is still active.
    there.finish();
    if (!Db.commit()) return rollback(Db.lastError());
    LastError.clear();
    return true;
}

// Newest first by start, then end. A limit of zero or less means no limit; the limit is bound
// last, after the filter's values. ok stays false until the rows are read.
QList<TransferRecord> TransferHistory::find(const HistoryFilter &filter, bool *ok)
{
    QList<TransferRecord> records;
    if (ok) *ok = false;
    if (!Db.isOpen() && !prepare()) return records;
    QVariantList values;
    QString sql = QStringLiteral("SELECT %1 FROM TransferHistory").arg(Columns) + whereOf(Db, filter, &values) +
                  QStringLiteral(" ORDER BY StartMs DESC, EndMs DESC");
    if (filter.limit > 0) {
        sql += QStringLiteral(" LIMIT ?");
        values << filter.limit;
    }
    QSqlQuery q(Db);
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        fail(QStringLiteral("reading the history"), errorText(q.lastError()));
        return records;
    }
    while (q.next())
        records << fromRow(q);
    if (ok) *ok = true;
    LastError.clear();
    return records;
}

qint64 TransferHistory::count(const HistoryFilter &filter, bool *ok)
{
    // Zero is returned both for no records and for a failure; ok tells them apart.
    if (ok) *ok = false;
    if (!Db.isOpen() && !prepare()) return 0;
    QVariantList values;
    QSqlQuery q(Db);
    q.setForwardOnly(true);
    const QString where = whereOf(Db, filter, &values);
    q.prepare(QStringLiteral("SELECT count(*) FROM TransferHistory") + where);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec() || !q.next()) {
        fail(QStringLiteral("reading the history"), errorText(q.lastError()));
        return 0;
    }
    if (ok) *ok = true;
    return q.value(0).toLongLong();
}

// The newest send of the path by end time, from any machine when machine is empty. ok true with no
// record means the path was never sent.
std::optional<TransferRecord> TransferHistory::lastSend(const QString &path, const QString &machine, bool *ok)
{
    if (ok) *ok = false;
    if (!Db.isOpen() && !prepare()) return std::nullopt;
    QString sql = QStringLiteral("SELECT %1 FROM TransferHistory WHERE FilePath = ? AND Direction = ?").arg(Columns);
    if (!machine.isEmpty()) sql += QStringLiteral(" AND ") + machineColumn(Db, machine) + QStringLiteral(" = ?");
    sql += QStringLiteral(" ORDER BY EndMs DESC LIMIT 1");
    QSqlQuery q(Db);
    q.setForwardOnly(true);
    q.prepare(sql);
    q.addBindValue(path);
    q.addBindValue(TransferDirectionName(TransferDirection::Send));
    if (!machine.isEmpty()) q.addBindValue(machine);
    if (!q.exec()) {
        fail(QStringLiteral("reading the history"), errorText(q.lastError()));
        return std::nullopt;
    }
    if (ok) *ok = true;
    if (!q.next()) return std::nullopt;
    return fromRow(q);
}

// Reads in 1 MiB pieces. Every byte goes into the whole-file hash; the program hash gets only the
// leading bytes the framer takes, stopping at the first byte it refuses, and once the framer has
// ended later pieces skip it.
bool ProgramSha256(const QString &path, QString *program, QString *whole, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    RunningSha256 wholeHash, programHash;
    SendFramer framer;
    QByteArray piece;
    for (;;) {
        piece = file.read(1 << 20);
        if (piece.isEmpty()) break;
        wholeHash.add(piece);
        if (framer.ended()) continue;
        qsizetype taken = 0;
        while (taken < piece.size() && framer.take(piece.at(taken)))
            ++taken;
        programHash.add(piece.constData(), taken);
    }
    // A read error part-way returns false with the reason and leaves both outputs unwritten.
    if (file.error() != QFileDevice::NoError) {
        if (error) *error = file.errorString();
        return false;
    }
    if (program) *program = programHash.hex();
    if (whole) *whole = wholeHash.hex();
    return true;
}

RevisionCheck CheckRevision(TransferHistory &history, const QString &path, const QString &machine)
{
    RevisionCheck check;
    QString whole;
    if (!ProgramSha256(path, &check.fileSha256, &whole, &check.reason)) {
        check.answer = RevisionCheck::Answer::Unreadable;
        return check;
    }
    // lastSend's own ok is not asked for, so a failed history read shows here as NeverSent.
    check.lastSend = history.lastSend(path, machine);
    if (!check.lastSend) {
        check.answer = RevisionCheck::Answer::NeverSent;
    } else if (check.lastSend->result != TransferResult::Complete || !check.lastSend->restartBlock.isEmpty()) {
        // A send from a block sent part of the program: not the revision whole.
        check.answer = RevisionCheck::Answer::NotComplete;
    } else {
        // The last send matches when its stored hash equals either the framed-program hash or the
        // whole-file hash.
        const QString sent = check.lastSend->sha256;
        check.answer = sent == check.fileSha256 || sent == whole ? RevisionCheck::Answer::Yes
                                                                 : RevisionCheck::Answer::Different;
    }
    return check;
}

// Same order as the fields HistoryCsv writes; the record id is not exported.
QStringList HistoryCsvColumns()
{
    return {QStringLiteral("start"),        QStringLiteral("end"),      QStringLiteral("workstation"),
            QStringLiteral("port_setting"), QStringLiteral("port"),     QStringLiteral("peer"),
            QStringLiteral("peer_address"), QStringLiteral("machine"),  QStringLiteral("direction"),
            QStringLiteral("file"),         QStringLiteral("bytes"),    QStringLiteral("sha256"),
            QStringLiteral("result"),       QStringLiteral("reason"),   QStringLiteral("restart_block")};
}

QString CsvField(const QString &value)
{
    QString text = value;
    if (!text.isEmpty()) {
        const QChar c = text.at(0);
        // A leading =, +, -, @, tab or CR gets an apostrophe so a spreadsheet opening the export
        // does not read the field as a formula.
        if (c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('@') ||
            c == QLatin1Char('\t') || c == QLatin1Char('\r'))
            text.prepend(QLatin1Char('\''));
    }
    // Fields with a comma, quote or line break are quoted with inner quotes doubled. Example: "-5,
    // a" becomes "'-5, a" and then is wrapped in quotes.
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\n')) ||
        text.contains(QLatin1Char('\r'))) {
        text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        text = QLatin1Char('"') + text + QLatin1Char('"');
    }
    return text;
}

QByteArray HistoryCsv(const QList<TransferRecord> &records)
{
    // Times are written in UTC with milliseconds and a Z, the same on every workstation.
    auto utc = [](qint64 ms) {
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
    };
    QString out = HistoryCsvColumns().join(QLatin1Char(',')) + QStringLiteral("\r\n");
    for (const TransferRecord &r : records) {
        // A negative peer is written as an empty field; paths use the platform's separators; rows
        // end in CR LF and the whole text is encoded as UTF-8.
        const QStringList fields{utc(r.startMs),
                                 utc(r.endMs),
                                 r.workstation,
                                 r.place.portSetting,
                                 r.place.port,
                                 r.place.peer < 0 ? QString() : QString::number(r.place.peer),
                                 r.place.peerAddress,
                                 r.machine(),
                                 TransferDirectionName(r.direction),
                                 QDir::toNativeSeparators(r.path),
                                 QString::number(r.bytes),
                                 r.sha256,
                                 TransferResultName(r.result),
                                 r.reason,
                                 r.restartBlock};
        QStringList quoted;
        for (const QString &f : fields)
            quoted << CsvField(f);
        out += quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return out.toUtf8();
}
