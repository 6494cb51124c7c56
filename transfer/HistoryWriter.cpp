/*
 * Stores transfer records in a history database from a writer thread of its own. When a store
 * fails, records are appended to a journal file beside the database instead. record() queues a
 * record and wakes the thread. Each round, run() takes the whole queue and stores a record
 * directly only while nothing older is journalled or held, so records keep their order. Records
 * the journal cannot take wait in Held, and past JournalLimit they are counted as lost. Every
 * RetryMs the thread stores the journal files and then Held, and emits behind() or caughtUp() when
 * the backlog appears or clears.
 */
#include "HistoryWriter.h"

#include "AppendFile.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Gives every writer in the process a distinct database connection name.
QAtomicInteger<quint64> writerCounter;

// A missing or unreadable file yields no records, and blank lines are skipped.
QList<TransferRecord> readJournal(const QString &path)
{
    QList<TransferRecord> records;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return records;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty()) continue;
        // A line cut short by a power cut is no record.
        if (std::optional<TransferRecord> r = RecordFromJournalLine(line)) records << *r;
    }
    return records;
}
} // namespace

// Writes one compact JSON object per line. Start, end and bytes go in as decimal strings, and
// RecordFromJournalLine reads them back with toLongLong.
QByteArray JournalLine(const TransferRecord &r)
{
    QJsonObject o;
    o[QStringLiteral("id")] = r.id;
    o[QStringLiteral("start")] = QString::number(r.startMs);
    o[QStringLiteral("end")] = QString::number(r.endMs);
    o[QStringLiteral("workstation")] = r.workstation;
    o[QStringLiteral("setting")] = r.place.portSetting;
    o[QStringLiteral("port")] = r.place.port;
    o[QStringLiteral("peer")] = r.place.peer;
    o[QStringLiteral("address")] = r.place.peerAddress;
    o[QStringLiteral("direction")] = TransferDirectionName(r.direction);
    o[QStringLiteral("path")] = r.path;
    o[QStringLiteral("bytes")] = QString::number(r.bytes);
    o[QStringLiteral("sha256")] = r.sha256;
    o[QStringLiteral("result")] = TransferResultName(r.result);
    o[QStringLiteral("reason")] = r.reason;
    o[QStringLiteral("restart")] = r.restartBlock;
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

// Rejects a line that is not a JSON object or whose id is empty or whose direction or result name
// is unknown. Any other field that is missing reads as an empty string or 0, and peer reads as -1.
std::optional<TransferRecord> RecordFromJournalLine(const QByteArray &line)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    TransferRecord r;
    r.id = o.value(QStringLiteral("id")).toString();
    const std::optional<TransferDirection> direction = TransferDirectionFromName(o.value(QStringLiteral("direction")).toString());
    const std::optional<TransferResult> result = TransferResultFromName(o.value(QStringLiteral("result")).toString());
    if (r.id.isEmpty() || !direction || !result) return std::nullopt;
    r.startMs = o.value(QStringLiteral("start")).toString().toLongLong();
    r.endMs = o.value(QStringLiteral("end")).toString().toLongLong();
    r.workstation = o.value(QStringLiteral("workstation")).toString();
    r.place.portSetting = o.value(QStringLiteral("setting")).toString();
    r.place.port = o.value(QStringLiteral("port")).toString();
    r.place.peer = o.value(QStringLiteral("peer")).toInt(-1);
    r.place.peerAddress = o.value(QStringLiteral("address")).toString();
    r.direction = *direction;
    r.path = o.value(QStringLiteral("path")).toString();
    r.bytes = o.value(QStringLiteral("bytes")).toString().toLongLong();
    r.sha256 = o.value(QStringLiteral("sha256")).toString();
    r.result = *result;
    r.reason = o.value(QStringLiteral("reason")).toString();
    r.restartBlock = o.value(QStringLiteral("restart")).toString();
    return r;
}

HistoryWriter::HistoryWriter(const QString &databasePath, HistoryConnector connect, QObject *parent)
    : QObject(parent), DatabasePath(databasePath), JournalPath(databasePath + QStringLiteral(".journal")),
      Connect(connect ? std::move(connect) : TransferHistory::sqlite(databasePath)),
      ConnectionName(QStringLiteral("corvel-history-%1").arg(++writerCounter))
{
}

// Unlike FileReadAhead, this waits for the thread. Setting Stopping forces one last store attempt
// before run() returns.
HistoryWriter::~HistoryWriter()
{
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Stopping = true;
    }
    Wake.notify_all();
    if (Thread.joinable()) Thread.join();
}

QString HistoryWriter::behindText(int waiting)
{
    return QStringLiteral("history is behind: %1 transfers waiting").arg(waiting);
}

QString HistoryWriter::caughtUpText()
{
    return QStringLiteral("history has caught up: every transfer is stored");
}

QString HistoryWriter::lostText(qint64 count)
{
    return QStringLiteral("history is full: %1 transfers could not be kept").arg(count);
}

void HistoryWriter::start()
{
    if (Thread.joinable()) return;
    Thread = std::thread([this] { run(); });
}

void HistoryWriter::record(const TransferRecord &record)
{
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Queue.push_back(record);
    }
    // Raised outside the lock as a quick estimate; the writer thread recounts it exactly with
    // countWaiting().
    ++Waiting;
    Wake.notify_one();
}

bool HistoryWriter::flush(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(Mutex);
    // Busy keeps a batch that has been taken but not yet stored counted as unfinished. Returns
    // false on timeout.
    return Idle.wait_for(lock, timeout, [this] { return Queue.empty() && !Busy; });
}

QString HistoryWriter::lastError() const
{
    std::lock_guard<std::mutex> lock(Mutex);
    return Error;
}

void HistoryWriter::countWaiting()
{
    std::lock_guard<std::mutex> lock(Mutex);
    Waiting = int(Queue.size() + Held.size()) + Journalled;
}

// Writer thread: the record goes to the end of the journal (after what is
// held in memory because the journal could not be written).
bool HistoryWriter::journal(const TransferRecord &record)
{
    // The limit counts records held and records journalled together. Once it is reached, the new
    // record is dropped and lost() carries the running total.
    if (Held.size() + size_t(Journalled) >= size_t(JournalLimit)) {
        Lost.fetch_add(1);
        Q_EMIT lost(Lost.load());
        return false;
    }
    // Appended behind older held records and written front first. Writing stops at the first
    // failed append, and whatever remains stays in Held, all of it when the file cannot be opened.
    Held.push_back(record);
    AppendFile file;
    QString why;
    if (file.open(JournalPath, &why)) {
        while (!Held.empty()) {
            if (!file.append(JournalLine(Held.front()), &why)) break;
            Held.pop_front();
            ++Journalled;
        }
        file.sync(&why);
    }
    return true;
}

QStringList HistoryWriter::journalFiles(const QString &databasePath)
{
    const QFileInfo journal(databasePath + QStringLiteral(".journal"));
    QDir folder = journal.absoluteDir();
    QStringList files;
    // The 15-digit zero-padded time in each aside name makes name order the order of renaming, and
    // the live journal goes last.
    for (const QString &name :
         folder.entryList({journal.fileName() + QStringLiteral(".storing-*")}, QDir::Files, QDir::Name))
        files << folder.filePath(name);
    if (journal.exists()) files << journal.filePath();
    return files;
}

int HistoryWriter::journalRecords(const QString &databasePath)
{
    int n = 0;
    for (const QString &file : journalFiles(databasePath))
        n += int(readJournal(file).size());
    return n;
}

int HistoryWriter::journalRecords() const
{
    return journalRecords(DatabasePath);
}

// Writer thread: stores the journal in order, then what is held in memory.
// The journal is first renamed aside ("storing"), so that a record another
// program appends meanwhile (Corvel and corvel-cli serve on one data folder)
// starts a journal of its own rather than being removed with this one; a
// file aside is removed once all of it is stored, and one a program left
// (it ended or failed meanwhile) is stored by the next. False when the store
// fails.
bool HistoryWriter::storeJournal(TransferHistory &history)
{
    // Renamed aside so that records appended during the store start a new journal rather than
    // being removed with this one.
    if (QFile::exists(JournalPath))
        QFile::rename(JournalPath, JournalPath + QStringLiteral(".storing-%1-%2")
                                                     .arg(QDateTime::currentMSecsSinceEpoch(), 15, 10, QLatin1Char('0'))
                                                     .arg(QCoreApplication::applicationPid()));
    bool ok = true;
    for (const QString &file : journalFiles(DatabasePath)) {
        for (const TransferRecord &r : readJournal(file))
            if (!(ok = history.store(r))) break;
        if (!ok) break;
        QFile::remove(file);
    }
    // Recounted from the files that remain on disk.
    Journalled = journalRecords();
    countWaiting();
    if (!ok) return false;
    // Held goes after the journal files because its records are newer.
    while (!Held.empty()) {
        if (!history.store(Held.front())) return false;
        Held.pop_front();
    }
    return true;
}

void HistoryWriter::run()
{
    using Clock = std::chrono::steady_clock;
    {
        // Created on the writer thread and destroyed when the scope closes, before its connection
        // is dropped.
        TransferHistory history(Connect(ConnectionName));
        Journalled = journalRecords();
        // The database is first touched when there is something to store:
        // a program that moves nothing makes no table (nor file).
        bool up = true;
        // With nothing journalled, up stays true, so the first record tries the database directly.
        if (Journalled > 0) up = history.prepare() && storeJournal(history);
        Clock::time_point nextTry = Clock::now() + std::chrono::milliseconds(RetryMs);
        bool told = false;
        // Emits behind() once when a backlog appears and caughtUp() once when it clears; told
        // records which of the two was sent last.
        auto tell = [&] {
            countWaiting();
            const bool behindNow = Journalled > 0 || !Held.empty();
            {
                std::lock_guard<std::mutex> lock(Mutex);
                if (!history.lastError().isEmpty()) Error = history.lastError();
            }
            if (behindNow && !told) {
                told = true;
                Behind = true;
                Q_EMIT behind(Waiting.load());
            } else if (!behindNow && told) {
                told = false;
                Behind = false;
                Q_EMIT caughtUp();
            }
        };
        tell();
        for (;;) {
            std::deque<TransferRecord> batch;
            bool stopping = false;
            {
                std::unique_lock<std::mutex> lock(Mutex);
                const bool pending = Journalled > 0 || !Held.empty();
                auto ready = [&] { return !Queue.empty() || Stopping; };
                // With a backlog, the wait ends at nextTry so a retry happens even when no record
                // arrives; otherwise it waits for a record or for stopping.
                if (pending)
                    Wake.wait_until(lock, nextTry, ready);
                else
                    Wake.wait(lock, ready);
                batch.swap(Queue);
                Busy = !batch.empty();
                stopping = Stopping;
            }
            const bool pending = Journalled > 0 || !Held.empty();
            // A retry happens when there is a backlog or the database is down, once the retry time
            // is reached or when stopping, which gives one last attempt.
            if ((pending || !up) && (Clock::now() >= nextTry || stopping)) {
                up = history.prepare() && storeJournal(history);
                nextTry = Clock::now() + std::chrono::milliseconds(RetryMs);
            }
            for (const TransferRecord &r : batch) {
                // After a failed store, up is false, so this record and the rest of the batch go
                // to the journal in order.
                if (up && Journalled == 0 && Held.empty()) {
                    if (history.store(r)) continue;
                    up = false;
                    nextTry = Clock::now() + std::chrono::milliseconds(RetryMs);
                }
                journal(r);
            }
            tell();
            {
                std::lock_guard<std::mutex> lock(Mutex);
                Busy = false;
            }
            Idle.notify_all();
            if (stopping) break;
        }
        // Records still held could be stored nowhere and are reported as lost, while journalled
        // records stay on disk for the next run.
        if (!Held.empty()) {
            Lost.fetch_add(qint64(Held.size()));
            qWarning("%s", qPrintable(lostText(qint64(Held.size()))));
            Held.clear();
        }
    }
    TransferHistory::dropConnection(ConnectionName);
}
