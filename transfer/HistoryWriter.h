#pragma once

#include "TransferHistory.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// Stores finished transfers in the history without ever holding up the line:
// record() (any thread) appends the record to an in-memory queue and wakes a
// writer thread of its own, which stores each in one transaction.
//
// A store that is away or slow (a locked file past its busy time, a missing
// folder, a database server down) does not lose them: the writer appends the
// records, in order, to a journal beside the database ("<database>.journal",
// one line of JSON each, synced) and tries the store again every few seconds;
// once it answers, the journal is stored in order and removed. A record is
// stored once however often it is written (by its id), so a journal stored in
// part before the program ended is not stored twice at the next start. The
// journal holds at most journalLimit() records (100 000, about 50 MB); past it
// (or when the journal cannot be written either, kept in memory up to the
// same limit) a record is not kept: it is counted and told (lost()), never
// dropped in silence.
//
// behind() is told once when records start to wait, caughtUp() once they are
// all stored; the programs say so in their words.
class HistoryWriter : public QObject, public TransferRecorder
{
    Q_OBJECT
public:
    // `databasePath`: where the journal lies (beside it); `connect`: the
    // database (default: the SQLite file `databasePath`).
    explicit HistoryWriter(const QString &databasePath, HistoryConnector connect = HistoryConnector(),
                           QObject *parent = nullptr);
    // Stores what waits (or journals it) and ends the thread.
    ~HistoryWriter() override;

    // Before start(): how often a store that is away is tried again (5 s).
    void setRetryInterval(std::chrono::milliseconds interval) { RetryMs = interval.count(); }
    void setJournalLimit(int records) { JournalLimit = records; }
    int journalLimit() const { return JournalLimit; }
    QString journalPath() const { return JournalPath; }
    // The journal files of the database at `databasePath`, oldest first: the
    // ones set aside to be stored ("<journal>.storing-..."), then the journal.
    static QStringList journalFiles(const QString &databasePath);
    // The records they hold.
    static int journalRecords(const QString &databasePath);

    // Starts the writer thread; a journal left by an earlier run is stored first.
    void start();
    // Any thread: an append to the queue.
    void record(const TransferRecord &record) override;

    // Records not stored yet (in memory and in the journal).
    int waiting() const { return Waiting.load(); }
    // Records that could not be kept (the journal full or unwritable).
    qint64 lostCount() const { return Lost.load(); }
    bool isBehind() const { return Behind.load(); }
    // Waits until every record handed in so far is stored or journalled.
    bool flush(std::chrono::milliseconds timeout);
    // The last database failure (English, for logs).
    QString lastError() const;

    // The English texts the command-line programs print.
    static QString behindText(int waiting);
    static QString caughtUpText();
    static QString lostText(qint64 count);

Q_SIGNALS:
    // From the writer thread: connect with a queued connection.
    void behind(int waiting);
    void caughtUp();
    void lost(qint64 total);

private:
    void run();
    bool storeJournal(TransferHistory &history);
    int journalRecords() const;
    bool journal(const TransferRecord &record);
    void countWaiting();

    QString DatabasePath;
    QString JournalPath;
    HistoryConnector Connect;
    QString ConnectionName;
    qint64 RetryMs = 5000;
    int JournalLimit = 100000;

    mutable std::mutex Mutex;
    std::condition_variable Wake;
    std::condition_variable Idle;
    std::deque<TransferRecord> Queue; // handed in, not yet taken by the writer
    std::deque<TransferRecord> Held;  // taken, neither stored nor journalled (the journal cannot be written)
    bool Busy = false;                // the writer works on records it took
    bool Stopping = false;
    int Journalled = 0;               // records in the journal file
    QString Error;
    std::atomic<int> Waiting{0};
    std::atomic<qint64> Lost{0};
    std::atomic<bool> Behind{false};
    std::thread Thread;
};

// A record as one line of the journal, and back.
QByteArray JournalLine(const TransferRecord &record);
std::optional<TransferRecord> RecordFromJournalLine(const QByteArray &line);
