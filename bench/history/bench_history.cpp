// bench_history [RECORDS] [FOLDER]: the transfer history with RECORDS records
// (1 000 000) in a SQLite file in FOLDER (a temporary folder). Prints, each
// beside a baseline measured in the same run and the ratio:
//  - the newest 1000 transfers of one machine of 30, and how many it has,
//    beside a plain SELECT count(*) over the table;
//  - the transfers of one day, beside the same;
//  - what recording a transfer costs the thread that moved it
//    (HistoryWriter::record, the writer storing meanwhile), beside a bare
//    append to a mutex-guarded deque.
#include "HistoryWriter.h"
#include "TransferHistory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>
#include <vector>

namespace {
// Records are spread round-robin over this many port settings, so a filter on one machine matches
// about count/30 of them: for 1,000,000 records, 33,334 for "Machine 7".
constexpr int Machines = 30;
constexpr qint64 Start = 1735689600000; // 2025-01-01 UTC
// One year in milliseconds, 31,536,000,000; record() spreads the start times evenly across it.
constexpr qint64 Year = 365LL * 24 * 3600 * 1000;

// Builds the i-th transfer only from i, so the fill and the later stores make rows of the same
// shape. Every fourth record is a receive, every fiftieth is cancelled, workstations cycle over 3,
// folders over 500 and program names over 9000.
TransferRecord record(qint64 i, qint64 count)
{
    TransferRecord r;
    r.id = QStringLiteral("bench-%1").arg(i);
    // Multiplying before dividing keeps the spacing exact. Record count/2 starts at Start +
    // Year/2, where the one-day filter below begins. Year * i stays inside qint64 for i up to
    // about 2.9e8.
    r.startMs = Start + Year * i / count;
    r.endMs = r.startMs + 60000;
    r.workstation = QStringLiteral("dnc-pc-%1").arg(i % 3);
    r.place.portSetting = QStringLiteral("Machine %1").arg(i % Machines);
    r.place.port = QStringLiteral("/dev/ttyUSB%1").arg(i % Machines);
    r.direction = i % 4 == 0 ? TransferDirection::Receive : TransferDirection::Send;
    r.path = QStringLiteral("/srv/nc/part%1/O%2.nc").arg(i % 500).arg(1000 + i % 9000);
    r.bytes = 1000 + i % 100000;
    // The index written in hex and zero-padded to 64 characters, so each record has a distinct
    // digest.
    r.sha256 = QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0'));
    r.result = i % 50 == 0 ? TransferResult::Cancelled : TransferResult::Complete;
    return r;
}

// Median and worst of `runs` timings of `work`, in ms.
template <typename F>
std::pair<double, double> time(int runs, F work)
{
    // Median and worst: with 9 runs the median is the fifth-fastest, ms[4].
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

void line(const char *what, std::pair<double, double> v, std::pair<double, double> base)
{
    // The ratio is this median over the baseline's median, printed as 0 when the baseline median
    // is 0 so nothing is divided by zero.
    std::printf("%-44s %9.3f %9.3f   %9.3f %9.3f   %6.2f\n", what, v.first, v.second, base.first, base.second,
                base.first > 0 ? v.first / base.first : 0.0);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Defaults to 1,000,000 records when no argument is given.
    const qint64 count = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    QTemporaryDir temp;
    // The temporary folder exists even when a folder is named, and it is simply not used then.
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path();
    const QString path = QDir(folder).filePath(QStringLiteral("bench-access.mdb"));
    // Leftovers of an earlier run, the journal included, are removed so prepare() starts on a new
    // file.
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".journal"));

    // The connection is named "bench", the same name dropConnection() is given before the writer
    // opens the file.
    QSqlDatabase db = TransferHistory::sqlite(path)(QStringLiteral("bench"));
    TransferHistory history(db);
    if (!history.prepare()) {
        std::fprintf(stderr, "%s\n", qPrintable(history.lastError()));
        return 1;
    }
    {
        // Filled in one transaction (the store's own one a record is timed below).
        QElapsedTimer fill;
        fill.start();
        // One transaction for the whole fill. Otherwise SQLite would commit every INSERT on its
        // own, and the fill, not the queries, would dominate the run.
        db.transaction();
        QSqlQuery q(db);
        q.prepare(QStringLiteral(
            "INSERT INTO TransferHistory (RecordId, StartMs, EndMs, Workstation, PortSetting, Port, Peer, "
            "PeerAddress, Machine, Direction, FilePath, Program, Bytes, Sha256, Result, Reason, RestartBlock) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        for (qint64 i = 0; i < count; ++i) {
            const TransferRecord r = record(i, count);
            // Seventeen values in the column order of the INSERT. Peer address, reason and restart
            // block are bound as empty strings.
            const QVariantList values{r.id, r.startMs, r.endMs, r.workstation, r.place.portSetting, r.place.port,
                                      r.place.peer, QString(""), r.machine(), TransferDirectionName(r.direction),
                                      r.path, r.program(), r.bytes, r.sha256, TransferResultName(r.result),
                                      QString(""), QString("")};
            for (int k = 0; k < values.size(); ++k)
                q.bindValue(k, values.at(k));
            q.exec();
        }
        db.commit();
        std::fflush(stdout);
        std::printf("%lld records filled in %.1f s; file %.0f MB\n", static_cast<long long>(count),
                    fill.elapsed() / 1000.0, QFileInfo(path).size() / 1e6);
    }
    // ANALYZE gathers the table and index statistics SQLite's planner uses when it chooses how to
    // run the queries timed below.
    QSqlQuery analyze(db);
    analyze.exec(QStringLiteral("ANALYZE"));

    std::printf("\n%-44s %9s %9s   %9s %9s   %6s\n", "ms", "median", "worst", "baseline", "worst", "ratio");
    // The baseline is a full count(*) over the table, timed 9 times, and every query line is set
    // beside it.
    const auto countAll = time(9, [&] {
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT count(*) FROM TransferHistory"));
        q.next();
    });
    HistoryFilter machine;
    machine.machine = QStringLiteral("Machine 7");
    machine.limit = 1000;
    int got = 0;
    line("one machine: newest 1000 (count(*) base)", time(9, [&] { got = int(history.find(machine).size()); }),
         countAll);
    machine.limit = 0;
    qint64 has = 0;
    line("one machine: how many it has", time(9, [&] { has = history.count(machine); }), countAll);
    HistoryFilter day;
    // The window starts mid-year and lasts 24 hours. With 1,000,000 records over 365 days, about
    // 2,740 fall in it.
    day.sinceMs = Start + Year / 2;
    day.untilMs = *day.sinceMs + 24LL * 3600 * 1000;
    int inDay = 0;
    line("one day, all machines", time(9, [&] { inDay = int(history.find(day).size()); }), countAll);
    // The same day, narrowed to one machine.
    HistoryFilter dayOne = day;
    dayOne.machine = QStringLiteral("Machine 7");
    line("one day, one machine", time(9, [&] { history.find(dayOne); }), countAll);
    HistoryFilter program;
    program.program = QStringLiteral("O1234.nc");
    program.limit = 1000;
    line("one program: newest 1000", time(9, [&] { history.find(program); }), countAll);
    std::printf("(machine 7: %d shown of %lld; one day: %d records)\n", got, static_cast<long long>(has), inDay);

    // One record stored as the writer stores it (its own transaction, synced).
    qint64 next = count;
    // next starts at count, so the stored records get ids not already in the table, and next keeps
    // rising for the writer's records.
    const auto store = time(50, [&] { history.store(record(next++, count)); });
    std::printf("\nstoring one record (one transaction)          %9.3f %9.3f\n", store.first, store.second);
    // The local handle is released before the named connection is dropped.
    db = QSqlDatabase();
    TransferHistory::dropConnection(QStringLiteral("bench"));

    // The line's side: 5000 records handed in, 200 at a time with a pause
    // (transfers end far apart), the writer storing meanwhile.
    constexpr int Calls = 5000;
    std::vector<double> rec, bare;
    rec.reserve(Calls);
    bare.reserve(Calls);
    // The records are built before the timed loop, so only the hand-in is measured.
    std::vector<TransferRecord> ready;
    for (int i = 0; i < Calls; ++i)
        ready.push_back(record(next++, count));
    {
        // The writer opens the same file. Its scope ends after flush(), so it is destroyed before
        // the file is removed.
        HistoryWriter writer(path);
        writer.start();
        std::mutex mutex;
        std::deque<TransferRecord> deque;
        for (int i = 0; i < Calls; ++i) {
            QElapsedTimer t;
            t.start();
            // Only the record() call is timed here. The same record is then appended to a
            // mutex-guarded deque as the baseline.
            writer.record(ready[size_t(i)]);
            rec.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            {
                std::lock_guard<std::mutex> lock(mutex);
                deque.push_back(ready[size_t(i)]);
            }
            bare.push_back(t.nsecsElapsed() / 1e6);
            // A 2 ms pause after every 200 calls (i = 199, 399, ...), 25 pauses in 5000 calls.
            if (i % 200 == 199) QThread::msleep(2);
        }
        QElapsedTimer drain;
        drain.start();
        // Waits up to ten minutes for the writer to store everything handed in, timed from the
        // last hand-in.
        writer.flush(std::chrono::minutes(10));
        std::printf("the writer stored the last of them %.1f s after they were handed in\n",
                    drain.elapsed() / 1000.0);
    }
    // Takes the vector by value, so sorting does not reorder the caller's. The index is
    // min(size-1, p*size): with 5000 timings, p = 0.99 gives 4950, and p = 1.0 gives 5000, clamped
    // to 4999, the worst.
    auto pct = [](std::vector<double> v, double p) {
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, size_t(p * v.size()))];
    };
    std::printf("\n%-44s %9s %9s %9s   %9s %9s %9s\n", "recording one transfer, ms", "median", "p99", "worst",
                "bare", "p99", "worst");
    std::printf("%-44s %9.4f %9.4f %9.4f   %9.4f %9.4f %9.4f   ratio %.1f\n", "HistoryWriter::record vs deque append",
                pct(rec, 0.5), pct(rec, 0.99), pct(rec, 1.0), pct(bare, 0.5), pct(bare, 0.99), pct(bare, 1.0),
                pct(bare, 0.5) > 0 ? pct(rec, 0.5) / pct(bare, 0.5) : 0.0);
    QFile::remove(path);
    return 0;
}
