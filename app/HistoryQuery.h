#pragma once

#include "TransferHistory.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

class QThread;
class HistoryQueryWorker;

// Where a search has got to: newest first, the start time of the last record
// handed out and the ids of those records that started then (records that
// start in the same millisecond are told apart by id, none twice, none left
// out).
struct HistoryCursor
{
    std::optional<qint64> lastStartMs;
    QSet<QString> atLastStart;
    bool atEnd = false;
};

// The next at most `pageSize` records of `filter` after `cursor`, which it moves on.
QList<TransferRecord> NextHistoryPage(TransferHistory &history, const HistoryFilter &filter, HistoryCursor &cursor,
                                      int pageSize, bool *ok);

// The history window's questions to the history, asked on a worker thread of
// its own (one database connection there), so a slow database never holds
// up the window. Answers come back as signals on the asking thread; an
// answer to a search that has been replaced by a newer one is dropped.
// Widget-free. Destroying it does not wait: the worker ends after the
// question it is on and closes its connection itself.
class HistoryQuery : public QObject
{
    Q_OBJECT
public:
    static constexpr int PageSize = 500;

    explicit HistoryQuery(HistoryConnector connect, QObject *parent = nullptr);
    ~HistoryQuery() override;

    // A new search: the first page (pageFound with first) and the number of records (counted).
    void search(const HistoryFilter &filter);
    // The next page of the current search (nothing when it is at its end or a page is on its way).
    void fetchMore();
    bool atEnd() const { return AtEnd; }
    // The machines the history has seen (machinesFound).
    void listMachines();
    // "Did the machine get this revision?" for the file `path` (revisionChecked).
    void checkRevision(const QString &path, const QString &machine);
    // Every record of the current search, as CSV, into `path` (exported).
    void exportCsv(const QString &path);
    // Questions asked and not answered yet.
    bool busy() const { return Pending > 0; }
    HistoryFilter filter() const { return Filter; }

    // Before the first question: the worker waits this long before each one (tests only).
    void setDelayForTests(int ms);

Q_SIGNALS:
    void pageFound(const QList<TransferRecord> &records, bool first);
    void counted(qint64 total);
    void machinesFound(const QStringList &machines);
    void revisionChecked(const RevisionCheck &check, const QString &path, const QString &machine);
    // `error` empty: `records` written to `path`.
    void exported(const QString &path, qint64 records, const QString &error);
    // The database could not be read (its text).
    void failed(const QString &error);
    void busyChanged(bool busy);

private:
    using Reply = std::function<void(HistoryQuery &)>;
    void post(std::function<Reply(HistoryQueryWorker &)> job);
    void answered();

    QThread *Thread = nullptr;
    HistoryQueryWorker *Worker = nullptr;
    std::shared_ptr<std::atomic<int>> Generation;
    HistoryFilter Filter;
    int Pending = 0;
    bool AtEnd = true;
    bool Fetching = false;
};
