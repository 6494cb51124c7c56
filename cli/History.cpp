/*
 * Runs the history command of the command-line tool: it turns the options into a HistoryFilter,
 * opens the notes database read-only under a connection name of its own, asks TransferHistory for
 * the matching records and prints them as an aligned table or as CSV. Afterwards it warns on
 * stderr about records still waiting in the journal. CommandLineHistory owns a HistoryWriter for
 * its lifetime, routes the writer's behind, caught-up and lost signals to stderr, and installs it
 * as the global TransferRecorder. Its destructor removes the writer from that role before flushing
 * it.
 */
#include "History.h"

#include "HistoryWriter.h"
#include "TransferHistory.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <cstdio>

const char *HistoryUsageText =
    "Usage: corvel-cli [--data-dir DIR] history [--since DATE] [--until DATE] [--machine NAME]\n"
    "                  [--program NAME] [--result R] [--csv]\n"
    "The transfers recorded in the notes database (access.mdb in the data folder),\n"
    "newest first. DATE: 2026-12-17, \"2026-12-17 14:30\" (local time) or an ISO time\n"
    "with its zone (2026-12-17T13:30:00Z); --until is the first moment not shown.\n"
    "NAME: a port setting, a machine on a Wireless line (\"VMC Device[2]\"); a\n"
    "program's file name or its whole path. R: complete partial refused failed\n"
    "cancelled. --csv: RFC 4180 CSV with a header line (times in UTC).\n";

namespace {
// Gives each read its own connection name, so repeated reads in one process never reuse a name
// that is still registered.
QAtomicInteger<quint64> readerCounter;

void err(const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::fflush(stderr);
}

// The local formats are tried first, so "2026-12-17" gives local midnight. An ISO string is
// accepted only if it carries a zone or offset, so "2026-12-17T13:30:00Z" is read as UTC. A
// zoneless form that none of the formats match is rejected.
std::optional<qint64> parseDate(const QString &text)
{
    const QString t = text.trimmed();
    for (const char *format : {"yyyy-MM-dd", "yyyy-MM-dd HH:mm", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm",
                               "yyyy-MM-ddTHH:mm:ss"}) {
        const QDateTime local = QDateTime::fromString(t, QString::fromLatin1(format));
        if (local.isValid()) return local.toMSecsSinceEpoch();
    }
    const QDateTime iso = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (iso.isValid() && iso.timeSpec() != Qt::LocalTime) return iso.toMSecsSinceEpoch();
    return std::nullopt;
}

// Control characters and DEL become '?', so a newline or escape in a name or reason cannot break a
// table line or act on the terminal.
QString shown(const QString &text)
{
    QString out;
    for (QChar c : text)
        out += c.unicode() < 0x20 || c.unicode() == 0x7F ? QChar(u'?') : c;
    return out;
}

void printTable(const QList<TransferRecord> &records)
{
    const QStringList head{QStringLiteral("Start"),  QStringLiteral("Machine"), QStringLiteral("Dir"),
                           QStringLiteral("Program"), QStringLiteral("Bytes"),  QStringLiteral("Result"),
                           QStringLiteral("SHA-256"), QStringLiteral("Reason")};
    QList<QStringList> rows;
    for (const TransferRecord &r : records) {
        QString result = TransferResultName(r.result);
        // A restart block is appended to the result, as in "partial (from X)".
        if (!r.restartBlock.isEmpty()) result += QStringLiteral(" (from %1)").arg(r.restartBlock);
        // The start time is shown in local time, and only the first 12 characters of the hash are
        // shown.
        rows << QStringList{QDateTime::fromMSecsSinceEpoch(r.startMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                            shown(r.machine()),
                            TransferDirectionName(r.direction),
                            shown(QDir::toNativeSeparators(r.path)),
                            QString::number(r.bytes),
                            result,
                            r.sha256.left(12),
                            shown(r.reason)};
    }
    // Each width starts at its header's length and grows to the column's longest cell. Every row
    // has the same 8 cells as the header.
    QList<qsizetype> width;
    for (const QString &h : head)
        width << h.size();
    for (const QStringList &row : rows)
        for (int i = 0; i < row.size(); ++i)
            width[i] = std::max(width[i], row.at(i).size());
    auto print = [&](const QStringList &row) {
        QString line;
        for (int i = 0; i < row.size(); ++i) {
            const bool last = i == row.size() - 1;
            // The Bytes column is right-aligned. The last column gets no padding, so lines end
            // without trailing spaces.
            line += i == 4 ? row.at(i).rightJustified(width[i]) : (last ? row.at(i) : row.at(i).leftJustified(width[i]));
            if (!last) line += QStringLiteral("  ");
        }
        std::printf("%s\n", qPrintable(line.trimmed().isEmpty() ? line : line));
    };
    print(head);
    for (const QStringList &row : rows)
        print(row);
}
} // namespace

// Returns 0 on success or help, 2 on a usage error and 1 when the database cannot be opened or
// read. When an option is repeated, its last value wins.
int HistoryCommand(const QStringList &args)
{
    HistoryFilter filter;
    bool csv = false;
    auto usage = [](const QString &problem) {
        err(QStringLiteral("corvel-cli: ") + problem);
        std::fputs(HistoryUsageText, stderr);
        return 2;
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--csv")) {
            csv = true;
            continue;
        }
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(HistoryUsageText, stdout);
            return 0;
        }
        const bool valued = a == QLatin1String("--since") || a == QLatin1String("--until") ||
                            a == QLatin1String("--machine") || a == QLatin1String("--program") ||
                            a == QLatin1String("--result");
        if (!valued) return usage(QStringLiteral("history: unknown option %1").arg(a));
        if (i + 1 >= args.size()) return usage(QStringLiteral("%1 needs a value").arg(a));
        const QString value = args.at(++i);
        if (a == QLatin1String("--since") || a == QLatin1String("--until")) {
            const std::optional<qint64> ms = parseDate(value);
            if (!ms) return usage(QStringLiteral("%1 %2 is not a date (2026-12-17, \"2026-12-17 14:30\")").arg(a, value));
            (a == QLatin1String("--since") ? filter.sinceMs : filter.untilMs) = *ms;
        } else if (a == QLatin1String("--machine")) {
            filter.machine = value;
        } else if (a == QLatin1String("--program")) {
            filter.program = value;
        } else {
            // The name is lowercased, so "Complete" is accepted as well.
            filter.result = TransferResultFromName(value.toLower());
            if (!filter.result)
                return usage(QStringLiteral("--result %1: one of complete partial refused failed cancelled").arg(value));
        }
    }
    const QString path = TransferHistory::defaultDatabasePath();
    const QString journal = path + QStringLiteral(".journal");
    QList<TransferRecord> records;
    // A missing database is not an error: no records are found, and the command reports that
    // nothing is recorded.
    if (QFileInfo::exists(path)) {
        const QString name = QStringLiteral("corvel-history-read-%1").arg(++readerCounter);
        {
            // Read only: a file without the table is not changed.
            QSqlDatabase db = TransferHistory::sqlite(path)(name);
            // Opened read-only, and it waits up to 5 s while another process holds the database
            // locked.
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
            if (!db.open()) {
                err(QStringLiteral("corvel-cli: %1 cannot be opened: %2").arg(QDir::toNativeSeparators(path), db.lastError().text()));
                // The named connection is dropped on every return path after it is created.
                TransferHistory::dropConnection(name);
                return 1;
            }
            TransferHistory history(db);
            // A database without the TransferHistory table yields no records rather than a query
            // error.
            if (db.tables().contains(QStringLiteral("TransferHistory"), Qt::CaseInsensitive)) {
                bool ok = false;
                records = history.find(filter, &ok);
                if (!ok) {
                    err(QStringLiteral("corvel-cli: ") + history.lastError());
                    db.close();
                    TransferHistory::dropConnection(name);
                    return 1;
                }
            }
            db.close();
        }
        // Called after db goes out of scope, so no handle to the connection is held when it is
        // dropped by name.
        TransferHistory::dropConnection(name);
    }
    if (csv) {
        const QByteArray bytes = HistoryCsv(records);
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    } else if (records.isEmpty()) {
        // " that match" is added only when some filter was given.
        std::printf("no transfers recorded%s\n", filter.machine.isEmpty() && filter.program.isEmpty() &&
                                                         !filter.sinceMs && !filter.untilMs && !filter.result
                                                     ? ""
                                                     : " that match");
    } else {
        printTable(records);
    }
    std::fflush(stdout);
    {
        // Checked after stdout is flushed and reported on stderr, so CSV output holds only the
        // records.
        const int waiting = HistoryWriter::journalRecords(path);
        if (waiting > 0)
            err(QStringLiteral("corvel-cli: %1 (in %2; not shown)")
                    .arg(HistoryWriter::behindText(waiting), QDir::toNativeSeparators(journal)));
    }
    return 0;
}

CommandLineHistory::CommandLineHistory()
    : Writer(std::make_unique<HistoryWriter>(TransferHistory::defaultDatabasePath()))
{
    HistoryWriter &writer = *Writer;
    // The signals are connected before start(), so no message emitted at startup is missed.
    QObject::connect(&writer, &HistoryWriter::behind, qApp,
                     [](int waiting) { err(QStringLiteral("corvel-cli: ") + HistoryWriter::behindText(waiting)); });
    QObject::connect(&writer, &HistoryWriter::caughtUp, qApp,
                     [] { err(QStringLiteral("corvel-cli: ") + HistoryWriter::caughtUpText()); });
    QObject::connect(&writer, &HistoryWriter::lost, qApp,
                     [](qint64 total) { err(QStringLiteral("corvel-cli: ") + HistoryWriter::lostText(total)); });
    writer.start();
    TransferRecorder::setGlobal(&writer);
}

CommandLineHistory::~CommandLineHistory()
{
    // Unregistering comes first, so no new records arrive while the flush waits up to 10 s.
    // Anything still unwritten stays in the journal, and its path is reported.
    TransferRecorder::setGlobal(nullptr);
    Writer->flush(std::chrono::seconds(10));
    if (Writer->isBehind())
        err(QStringLiteral("corvel-cli: %1 (kept in %2)")
                .arg(HistoryWriter::behindText(Writer->waiting()), QDir::toNativeSeparators(Writer->journalPath())));
}
