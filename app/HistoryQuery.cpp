/*
 * Answers the history window's questions on a worker thread that owns one lazily opened database
 * connection. Each public call posts a job to the worker. The job returns a reply function, which
 * a queued signal carries back to run on the asking thread, and Pending counts jobs not yet
 * answered so busyChanged can fire. A shared generation counter, bumped by every search and by
 * destruction, lets the job and its reply both drop work for a replaced search. NextHistoryPage
 * pages newest first with a cursor, used both by the search paging and by the CSV export.
 */
#include "HistoryQuery.h"

#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <algorithm>

using HistoryReply = std::function<void(HistoryQuery &)>;
// Declared here and registered in the constructor so the reply function can travel through a
// queued connection.
Q_DECLARE_METATYPE(HistoryReply)

QList<TransferRecord> NextHistoryPage(TransferHistory &history, const HistoryFilter &filter, HistoryCursor &cursor,
                                      int pageSize, bool *ok)
{
    if (ok) *ok = true;
    if (cursor.atEnd) return {};
    HistoryFilter page = filter;
    // From the last start time on (its records not handed out yet), then older ones.
    if (cursor.lastStartMs) {
        const qint64 until = *cursor.lastStartMs + 1;
        page.untilMs = filter.untilMs ? std::min(*filter.untilMs, until) : until;
    }
    const int seen = int(cursor.atLastStart.size());
    // Reads the skipped ones too: with 500 per page and 2 ids seen at the last start, 502 are
    // asked for, leaving up to 500 new ones.
    page.limit = pageSize + seen;
    bool read = false;
    const QList<TransferRecord> found = history.find(page, &read);
    if (!read) {
        if (ok) *ok = false;
        return {};
    }
    QList<TransferRecord> records;
    records.reserve(found.size());
    for (const TransferRecord &r : found) {
        if (cursor.lastStartMs && r.startMs == *cursor.lastStartMs && cursor.atLastStart.contains(r.id)) continue;
        records << r;
    }
    // Fewer rows than asked for means nothing older matches.
    if (found.size() < page.limit) cursor.atEnd = true;
    if (!records.isEmpty()) {
        const qint64 last = records.constLast().startMs;
        // A new last start time starts a new set of seen ids; a page ending on the same
        // millisecond as before adds its ids to the earlier ones.
        if (!cursor.lastStartMs || last != *cursor.lastStartMs) cursor.atLastStart.clear();
        cursor.lastStartMs = last;
        for (const TransferRecord &r : records)
            if (r.startMs == last) cursor.atLastStart.insert(r.id);
    } else {
        // A page with nothing new ends the search.
        cursor.atEnd = true;
    }
    return records;
}

// Lives on the query's thread and owns the database connection there.
class HistoryQueryWorker : public QObject
{
    Q_OBJECT
public:
    // No connection is made until the first question, which runs on the worker's thread.
    HistoryQueryWorker(HistoryConnector connect, QString name) : Connect(std::move(connect)), Name(std::move(name))
    {
    }
    ~HistoryQueryWorker() override
    {
        // The history and the handle are let go before the named connection is dropped, so nothing
        // still refers to it.
        History.reset();
        Db = QSqlDatabase();
        TransferHistory::dropConnection(Name);
    }
    TransferHistory &history()
    {
        if (!History) {
            Db = Connect(Name);
            History = std::make_unique<TransferHistory>(Db);
        }
        return *History;
    }
    QSqlDatabase &database()
    {
        history();
        return Db;
    }
    // Reading never changes the database: a file without the history's table
    // (an older notes database) has no records, and the table is not made.
    enum class State
    {
        Ready,
        NoTable,
        Failed
    };
    // Opens the database when needed; a failure without text gets a fixed one, so Failed always
    // comes with a non-empty error.
    State state(QString *error)
    {
        QSqlDatabase &db = database();
        if (!db.isOpen() && !db.open()) {
            *error = db.lastError().text().trimmed();
            if (error->isEmpty()) *error = QStringLiteral("the database cannot be opened");
            return State::Failed;
        }
        return db.tables().contains(QStringLiteral("TransferHistory"), Qt::CaseInsensitive) ? State::Ready
                                                                                            : State::NoTable;
    }
    void run(const std::function<HistoryReply(HistoryQueryWorker &)> &job)
    {
        // The test delay lets a newer question arrive while this one waits.
        if (DelayMs > 0) QThread::msleep(DelayMs);
        Q_EMIT reply(job(*this));
    }

    HistoryFilter Filter;
    HistoryCursor Cursor;
    int DelayMs = 0;

Q_SIGNALS:
    void reply(const HistoryReply &answer);

private:
    HistoryConnector Connect;
    QString Name;
    QSqlDatabase Db;
    std::unique_ptr<TransferHistory> History;
};

namespace {
// Numbers the connection names, so each HistoryQuery gets one of its own.
std::atomic<int> ConnectionCount{0};

QString errorOf(TransferHistory &history)
{
    return history.lastError().isEmpty() ? QStringLiteral("unknown database error") : history.lastError();
}
} // namespace

HistoryQuery::HistoryQuery(HistoryConnector connect, QObject *parent)
    : QObject(parent), Generation(std::make_shared<std::atomic<int>>(0))
{
    qRegisterMetaType<HistoryReply>();
    // Without a connector the history's default SQLite file is used.
    if (!connect) connect = TransferHistory::sqlite(TransferHistory::defaultDatabasePath());
    // The thread and the worker have no parent; both delete themselves once the thread finishes,
    // so the destructor need not wait.
    Thread = new QThread;
    Thread->setObjectName(QStringLiteral("HistoryQuery"));
    Worker = new HistoryQueryWorker(std::move(connect),
                                    QStringLiteral("history-window-%1").arg(ConnectionCount.fetch_add(1)));
    Worker->moveToThread(Thread);
    QObject::connect(Thread, &QThread::finished, Worker, &QObject::deleteLater);
    QObject::connect(Thread, &QThread::finished, Thread, &QObject::deleteLater);
    // Queued, so each reply runs on this object's thread; answered then counts it off.
    QObject::connect(Worker, &HistoryQueryWorker::reply, this, [this](const HistoryReply &answer) {
        answer(*this);
        answered();
    }, Qt::QueuedConnection);
    Thread->start();
}

HistoryQuery::~HistoryQuery()
{
    // Questions not begun are dropped; the one running ends, then the thread.
    Generation->fetch_add(1);
    // Keeps any reply from reaching this object once it is gone.
    QObject::disconnect(Worker, nullptr, this, nullptr);
    Thread->quit();
}

void HistoryQuery::setDelayForTests(int ms)
{
    // Queued onto the worker's thread, so it lands before any question posted later.
    QMetaObject::invokeMethod(Worker, [w = Worker, ms] { w->DelayMs = ms; }, Qt::QueuedConnection);
}

void HistoryQuery::post(std::function<HistoryReply(HistoryQueryWorker &)> job)
{
    // busyChanged fires only when the count goes from 0 to 1 and, in answered, back to 0.
    if (++Pending == 1) Q_EMIT busyChanged(true);
    QMetaObject::invokeMethod(Worker, [w = Worker, job = std::move(job)] { w->run(job); }, Qt::QueuedConnection);
}

void HistoryQuery::answered()
{
    if (--Pending == 0) Q_EMIT busyChanged(false);
}

void HistoryQuery::search(const HistoryFilter &filter)
{
    Filter = filter;
    AtEnd = false;
    Fetching = true;
    // The shared counter, not this object, is captured, so the job can still compare after the
    // query is destroyed.
    const int generation = Generation->fetch_add(1) + 1;
    auto current = Generation;
    post([filter, generation, current](HistoryQueryWorker &w) -> HistoryReply {
        // A newer search came before this one began; the empty reply only counts itself off.
        if (current->load() != generation) return [](HistoryQuery &) {};
        w.Filter = filter;
        w.Cursor = HistoryCursor();
        QString error;
        const HistoryQueryWorker::State state = w.state(&error);
        // A database without the table gives an empty, finished result rather than an error.
        if (state == HistoryQueryWorker::State::NoTable) w.Cursor.atEnd = true;
        bool ok = state != HistoryQueryWorker::State::Failed;
        QList<TransferRecord> page;
        if (state == HistoryQueryWorker::State::Ready)
            page = NextHistoryPage(w.history(), filter, w.Cursor, PageSize, &ok);
        if (!ok) {
            if (error.isEmpty()) error = errorOf(w.history());
            // A failed search ends paging, so fetchMore asks nothing until the next search.
            return [generation, error](HistoryQuery &q) {
                if (q.Generation->load() != generation) return;
                q.Fetching = false;
                q.AtEnd = true;
                Q_EMIT q.failed(error);
            };
        }
        const bool atEnd = w.Cursor.atEnd;
        // The whole number only when the first page does not hold it all.
        qint64 total = page.size();
        // Counting is skipped when the first page is the whole result or a newer search is already
        // waiting.
        if (!atEnd && current->load() == generation) total = w.history().count(filter);
        return [generation, page = std::move(page), atEnd, total](HistoryQuery &q) {
            // Checked again on the asking thread, where a newer search may have started while this
            // reply was queued.
            if (q.Generation->load() != generation) return;
            q.Fetching = false;
            q.AtEnd = atEnd;
            Q_EMIT q.pageFound(page, true);
            Q_EMIT q.counted(total);
        };
    });
}

void HistoryQuery::fetchMore()
{
    if (AtEnd || Fetching) return;
    Fetching = true;
    // Not bumped: the page continues the current search from the worker's Filter and Cursor, which
    // that search set.
    const int generation = Generation->load();
    auto current = Generation;
    post([generation, current](HistoryQueryWorker &w) -> HistoryReply {
        if (current->load() != generation) return [](HistoryQuery &) {};
        bool ok = false;
        QList<TransferRecord> page = NextHistoryPage(w.history(), w.Filter, w.Cursor, PageSize, &ok);
        const QString error = ok ? QString() : errorOf(w.history());
        // A failed page ends paging; failed is sent before the empty page.
        const bool atEnd = w.Cursor.atEnd || !ok;
        return [generation, page = std::move(page), atEnd, error](HistoryQuery &q) {
            if (q.Generation->load() != generation) return;
            q.Fetching = false;
            q.AtEnd = atEnd;
            if (!error.isEmpty()) Q_EMIT q.failed(error);
            Q_EMIT q.pageFound(page, false);
        };
    });
}

void HistoryQuery::listMachines()
{
    // Not tied to a search; an unopenable database or a missing table gives an empty list, and a
    // column whose query fails is skipped.
    post([](HistoryQueryWorker &w) -> HistoryReply {
        QStringList machines;
        QString error;
        if (w.state(&error) == HistoryQueryWorker::State::Ready) {
            // The machines and the port settings, each once (the indexes hold them in order).
            for (const char *column : {"Machine", "PortSetting"}) {
                QSqlQuery q(w.database());
                q.setForwardOnly(true);
                if (!q.exec(QStringLiteral("SELECT DISTINCT %1 FROM TransferHistory").arg(QLatin1String(column))))
                    continue;
                while (q.next())
                    machines << q.value(0).toString();
            }
        }
        // Empty names go, a name found in both columns is kept once, and the list is sorted for
        // the user's locale.
        machines.removeAll(QString());
        machines.removeDuplicates();
        std::sort(machines.begin(), machines.end(),
                  [](const QString &a, const QString &b) { return QString::localeAwareCompare(a, b) < 0; });
        return [machines](HistoryQuery &q) { Q_EMIT q.machinesFound(machines); };
    });
}

void HistoryQuery::checkRevision(const QString &path, const QString &machine)
{
    post([path, machine](HistoryQueryWorker &w) -> HistoryReply {
        QString error;
        RevisionCheck check;
        // On a failed database the check stays as constructed and only the error is sent.
        switch (w.state(&error)) {
        case HistoryQueryWorker::State::Ready:
            check = CheckRevision(w.history(), path, machine);
            error = w.history().lastError();
            break;
        case HistoryQueryWorker::State::NoTable: // nothing was ever recorded here
            // With no table the file's hash alone decides: readable means never sent, otherwise
            // unreadable with its reason.
            check.answer = ProgramSha256(path, &check.fileSha256, nullptr, &check.reason)
                               ? RevisionCheck::Answer::NeverSent
                               : RevisionCheck::Answer::Unreadable;
            break;
        case HistoryQueryWorker::State::Failed: break;
        }
        return [check, path, machine, error](HistoryQuery &q) {
            // An unreadable file is still answered through revisionChecked; any other answer with
            // an error becomes failed.
            if (!error.isEmpty() && check.answer != RevisionCheck::Answer::Unreadable) {
                Q_EMIT q.failed(error);
                return;
            }
            Q_EMIT q.revisionChecked(check, path, machine);
        };
    });
}

void HistoryQuery::exportCsv(const QString &path)
{
    // Copied now, so the export follows the last search even if another starts while it runs.
    const HistoryFilter filter = Filter;
    post([filter, path](HistoryQueryWorker &w) -> HistoryReply {
        // QSaveFile replaces the target only on commit; after any error the old file stays.
        QSaveFile file(path);
        qint64 written = 0;
        QString error;
        const HistoryQueryWorker::State state = w.state(&error);
        if (state != HistoryQueryWorker::State::Failed && !file.open(QIODevice::WriteOnly))
            error = file.errorString();
        if (error.isEmpty()) {
            HistoryCursor cursor;
            // A cursor of its own, so the export does not move the window's paging; with no table
            // it starts at its end and writes just the header.
            cursor.atEnd = state == HistoryQueryWorker::State::NoTable;
            bool first = true;
            while (error.isEmpty()) {
                bool ok = true;
                const QList<TransferRecord> page =
                    cursor.atEnd ? QList<TransferRecord>() : NextHistoryPage(w.history(), filter, cursor, 5000, &ok);
                if (!ok) {
                    error = errorOf(w.history());
                    break;
                }
                // The first round always writes, so even an empty result gets its header line.
                if (page.isEmpty() && !first) break;
                QByteArray chunk = HistoryCsv(page);
                // Later pages drop their first CRLF-ended line, the header.
                if (!first) chunk.remove(0, chunk.indexOf("\r\n") + 2); // the header once
                first = false;
                if (file.write(chunk) != chunk.size()) error = file.errorString();
                written += page.size();
                if (cursor.atEnd) break;
            }
            if (error.isEmpty() && !file.commit()) error = file.errorString();
        }
        return [path, written, error](HistoryQuery &q) { Q_EMIT q.exported(path, written, error); };
    });
}

#include "HistoryQuery.moc"
