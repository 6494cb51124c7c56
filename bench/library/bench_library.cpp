// Timings of the file library: listing, sorting, keyword search, preview.
// Prints its figures; run by hand (bench_library [files]).
#include "FileTable.h"
#include "FolderListing.h"
#include "LibraryPath.h"
#include "NotesStore.h"
#include "ProgramPreview.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {
// Kilobytes of a line of /proc/self/status ("VmRSS:", "VmHWM:"), -1 where there is none.
qint64 statusKb(const char *key)
{
    // Reads a line such as "VmRSS:   12345 kB": after the key it is trimmed and split on spaces,
    // and the first field, 12345, is returned. Where the file cannot be opened, it returns -1.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Resets the peak (VmHWM) to the current resident size.
void resetPeak()
{
    // Where the file cannot be opened, nothing is reset, and VmHWM still holds the earlier peak.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// Runs `work` `runs` times (after `prepare` each time, untimed); milliseconds, best and median.
std::pair<double, double> timeIt(int runs, const std::function<void()> &prepare,
                                 const std::function<void()> &work)
{
    // prepare runs untimed before each run, so a sort can start from unsorted rows every time.
    // With one run, best and median are the same figure.
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        if (prepare) prepare();
        QElapsedTimer timer;
        timer.start();
        work();
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2]};
}

void report(const char *what, std::pair<double, double> ms, double limitMs)
{
    // OVER is judged on the median, not the best.
    std::printf("%-52s best %8.2f ms  median %8.2f ms  (limit %g ms)%s\n", what, ms.first, ms.second, limitMs,
                ms.second > limitMs ? "  OVER" : "");
    std::fflush(stdout);
}

void previewBenchmark(const QString &folder)
{
    // 500 MB program: 4 MB of real lines, the rest a sparse tail (the preview
    // reads 2 MB at most, so the tail's content does not matter).
    const QString path = folder + QStringLiteral("/BIG500.nc");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return;
        QByteArray lines;
        // Lines are appended until the buffer reaches at least 4 MB.
        for (int i = 1; lines.size() < 4 * 1024 * 1024; ++i)
            lines +=
                "N" + QByteArray::number(i) + " G01 X" + QByteArray::number(i % 997) + ".125 Y-2.5 F300\r\n";
        file.write(lines);
        file.resize(500LL * 1024 * 1024);
    }
    // One read for each of three line limits, each printed with its time, memory growth, bytes
    // read and line count.
    for (int limit : {-1, 16, 10000000}) {
        // The peak is reset before each read, so each limit's growth is measured from its own
        // starting point.
        resetPeak();
        const qint64 rssBefore = statusKb("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        PreviewText text = ProgramPreview::read(path, limit);
        const double ms = timer.nsecsElapsed() / 1e6;
        // The growth is VmHWM after the read minus VmRSS before it, in kB, printed as MB.
        const qint64 peak = statusKb("VmHWM:");
        std::printf("preview of a 500 MB program, line limit %-9d   %8.2f ms to text (limit 200 ms), "
                    "peak memory growth %.1f MB (limit 10 MB), %lld bytes read, %d lines%s\n",
                    limit, ms, (peak - rssBefore) / 1024.0, static_cast<long long>(text.bytesRead),
                    text.lineCount, text.cutAtSizeCap ? ", cap line shown" : "");
        std::fflush(stdout);
    }
    QFile::remove(path);
}

QVector<FileRow> makeRows(int n)
{
    QVector<FileRow> rows;
    rows.reserve(n);
    for (int i = 0; i < n; ++i) {
        // Names in no particular order, times and sizes spread, notes with repeats.
        const int k = static_cast<int>((static_cast<quint64>(i) * 7919u) % static_cast<quint64>(n));
        FileRow row;
        // Cells in the order name, time, size, note, picture. Times step 3607 s per k, and sizes
        // are k*104729 mod 600,000,000. Notes are empty when k is a multiple of 3, and the picture
        // mark is "Y" only when k is a multiple of 4.
        row.cells = {
            QStringLiteral("O%1.nc").arg(k, 5, 10, QLatin1Char('0')),
            FileTimeText(QDateTime(QDate(2020, 1, 1), QTime(0, 0)).addSecs(static_cast<qint64>(k) * 3607)),
            QString::number((static_cast<qint64>(k) * 104729) % 600000000),
            k % 3 ? QStringLiteral("Part %1 op %2").arg(k % 250).arg(k % 7) : QString(),
            k % 4 ? QString() : QStringLiteral("Y")};
        rows.append(std::move(row));
    }
    return rows;
}

void sortBenchmarks(int n)
{
    FileTable table;
    const QVector<FileRow> base = makeRows(n);
    static const char *names[] = {"name", "time", "size", "note", "picture"};
    char label[96];
    // For each column and direction, three timings. The first is a sort of the unsorted rows,
    // restored each run. The second is a sort of the already sorted rows, with no restore. The
    // third is a single reverse, timed once because a second run would start from reversed rows.
    for (int column = 0; column < FileTable::ColumnCount; ++column) {
        for (bool ascending : {true, false}) {
            std::snprintf(label, sizeof label, "sort %d rows by %s, %s", n, names[column],
                          ascending ? "ascending" : "descending");
            report(label,
                   timeIt(
                       9, [&] { table.setRows(base); }, [&] { table.sortRows(column, 0, n - 1, ascending); }),
                   50);
            std::snprintf(label, sizeof label, "  again on the sorted column (%s)",
                          ascending ? "asc" : "desc");
            report(label, timeIt(9, nullptr, [&] { table.sortRows(column, 0, n - 1, ascending); }), 50);
            std::snprintf(label, sizeof label, "  then the other way (%s)", ascending ? "desc" : "asc");
            report(label, timeIt(1, nullptr, [&] { table.sortRows(column, 0, n - 1, !ascending); }), 50);
        }
    }
    // Every row gets the same note and size, so each comparison on those columns ties.
    QVector<FileRow> equal = base;
    for (FileRow &row : equal) {
        row.cells[FileTable::NoteColumn] = QStringLiteral("same note");
        row.cells[FileTable::SizeColumn] = QStringLiteral("1024");
    }
    // The two all-equal columns, each sorted in both directions from the restored rows.
    for (int column : {int(FileTable::NoteColumn), int(FileTable::SizeColumn)}) {
        for (bool ascending : {true, false}) {
            std::snprintf(label, sizeof label, "sort %d rows, all-equal %s column, %s", n, names[column],
                          ascending ? "asc" : "desc");
            report(
                label,
                timeIt(
                    9, [&] { table.setRows(equal); }, [&] { table.sortRows(column, 0, n - 1, ascending); }),
                50);
        }
    }

    table.setRows(base);
    report("keyword search 'O12' over 10000 names",
           timeIt(
               21, [&] { table.setRows(base); }, [&] { table.KeyWordSearch(QStringLiteral("O12"), 0); }),
           10);
    report("keyword search 'Part 1' over 10000 notes",
           timeIt(
               21, [&] { table.setRows(base); }, [&] { table.KeyWordSearch(QStringLiteral("Part 1"), 3); }),
           10);
    report("keyword search that matches nothing",
           timeIt(
               21, [&] { table.setRows(base); }, [&] { table.KeyWordSearch(QStringLiteral("ZZZ"), 0); }),
           10);
}

// The tables stay alive in the vector, so each reading includes only the newest table's growth.
// Bytes a row is the growth in kB times 1024 over n.
void memoryBenchmark()
{
    // Tables of 10,000, 20,000, 40,000 and 80,000 rows kept side by side: each
    // one's growth of resident memory, per row.
    std::vector<std::unique_ptr<FileTable>> tables;
    for (int n : {10000, 20000, 40000, 80000}) {
        const qint64 before = statusKb("VmRSS:");
        tables.push_back(std::make_unique<FileTable>());
        tables.back()->setRows(makeRows(n));
        const qint64 after = statusKb("VmRSS:");
        std::printf("file list of %6d rows: resident memory +%.1f MB (%.0f bytes a row)\n", n,
                    (after - before) / 1024.0, (after - before) * 1024.0 / n);
    }
    std::fflush(stdout);
}

void listingBenchmark(const QString &folder, int files)
{
    const QString nc = folder + QStringLiteral("/NC");
    QDir().mkpath(nc);
    // Files are named O00000.nc and up. Every fifth gets an empty picture file beside it.
    for (int i = 0; i < files; ++i) {
        const QString name = QStringLiteral("O%1.nc").arg(i, 5, 10, QLatin1Char('0'));
        QFile file(JoinFolderPath(nc, name));
        file.open(QIODevice::WriteOnly);
        file.write("%\r\nO" + QByteArray::number(i) + "(PART " + QByteArray::number(i) +
                   ")\r\nG00 X0 Y0\r\nM30\r\n%\r\n");
        if (i % 5 == 0) {
            QFile picture(JoinFolderPath(nc, PictureNameFor(name)));
            picture.open(QIODevice::WriteOnly);
        }
    }
    // The notes database lives in the folder. If it cannot be opened, the error is printed and the
    // listing timings are skipped.
    NotesStore store(folder + QStringLiteral("/access.mdb"));
    if (!store.open()) {
        std::printf("notes store: %s\n", qPrintable(store.lastError()));
        return;
    }
    {
        // Fill the database in one transaction (setup only).
        QSqlDatabase db = QSqlDatabase::database(QSqlDatabase::connectionNames().value(0));
        db.transaction();
        for (int i = 0; i < files; ++i)
            store.InsertSQLMarkData(
                JoinFolderPath(nc, QStringLiteral("O%1.nc").arg(i, 5, 10, QLatin1Char('0'))),
                QStringLiteral("note %1, it's \"fixture\" B").arg(i));
        // Twice as many notes belong to other folders, so the listing must pick one folder's notes
        // out of three times as many rows.
        for (int i = 0; i < 2 * files; ++i) // other folders' notes
            store.InsertSQLMarkData(QStringLiteral("%1/other%2/O%3.nc").arg(folder).arg(i % 10).arg(i),
                                    QStringLiteral("x"));
        db.commit();
    }

    FileTable table;
    char label[96];
    std::snprintf(label, sizeof label, "listing %d files with database notes", files);
    report(label,
           timeIt(7, nullptr,
                  [&] {
                      FolderListing listing =
                          ListFolder(nc, QStringLiteral("*.nc"), NotesMode::Database, &store);
                      table.setRows(std::move(listing.rows));
                  }),
           300);
    // Every fifth file has a picture: 2000 of 10,000.
    std::printf(
        "  rows %d, note of the last row \"%s\", picture marks %lld\n", table.rowCount(),
        qPrintable(table.cell(table.rowCount() - 1, 3)),
        static_cast<long long>(std::count_if(table.rows().begin(), table.rows().end(), [](const FileRow &r) {
            return r.cells[4] == QLatin1String("Y");
        })));
    // The same notes fetched one file at a time with getSQLMarkData, for comparison with the
    // listing's database notes.
    std::snprintf(label, sizeof label, "  for comparison: %d single lookups, one prepared query", files);
    report(label,
           timeIt(3, nullptr,
                  [&] {
                      for (const FileRow &row : table.rows())
                          store.getSQLMarkData(JoinFolderPath(nc, row.name()));
                  }),
           300);
    std::snprintf(label, sizeof label, "listing %d files, notes from the file comment", files);
    // A limit of 1e9 ms, so this line is never marked OVER.
    report(label,
           timeIt(3, nullptr,
                  [&] {
                      FolderListing listing =
                          ListFolder(nc, QStringLiteral("*.nc"), NotesMode::FileComment, nullptr);
                      table.setRows(std::move(listing.rows));
                  }),
           1e9);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // At least one file: atoi gives 0 for a non-number, and max raises it to 1.
    const int files = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    std::printf("bench_library: %d files, folder %s\n", files, qPrintable(dir.path()));
    previewBenchmark(dir.path()); // first: memory freed by the others would hide its growth
    memoryBenchmark();
    sortBenchmarks(files);
    listingBenchmark(dir.path(), files);
    return 0;
}
