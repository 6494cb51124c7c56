// The restart planner on a large drip-feed program, the target near its end:
// the plan's time beside reading the file once in the same run (QFile::read
// in 1 MB pieces, every line end found with memchr: the least a reader of
// lines does), their ratio, and the process's peak memory. The bare reading
// (no byte looked at) and reading line by line as Qt code commonly does
// (QFile::readLine) are printed too. The planner
// reads with threads of its own: the processor time of both (all threads)
// is printed too, which tells a loaded machine's waits from the work. Each
// figure is the least of three.
//   bench_restart [MEGABYTES ...]   (50 and 500 when none)

#include "DripFeedProgram.h"
#include "MoveRuns.h"
#include "ProcessMemory.h"
#include "RestartPlan.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// The processor time of the process so far (every thread), ms; 0 where not known.
double cpuMs()
{
#ifdef Q_OS_LINUX
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
#else
    return 0;
#endif
}

// How a reading looks at the bytes.
enum class Reading
{
    Lines, // 1 MB pieces, every line end found with memchr
    Bare,  // 1 MB pieces, not a byte looked at
    QtLines, // line by line with QFile::readLine into one buffer, as Qt code commonly reads
};

// Reads the file once; returns the LF count (0 when bare) and the time in ms.
qint64 readOnce(const QString &path, double *ms, Reading how = Reading::Lines)
{
    QElapsedTimer timer;
    timer.start();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    QByteArray piece(1024 * 1024, Qt::Uninitialized);
    qint64 lines = 0;
    if (how == Reading::QtLines) {
        while (f.readLine(piece.data(), piece.size()) > 0)
            ++lines;
    }
    for (qint64 got; how != Reading::QtLines && (got = f.read(piece.data(), piece.size())) > 0;) {
        if (how == Reading::Bare) continue;
        const char *end = piece.constData() + got;
        for (const char *p = piece.constData(); (p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)))); ++p)
            ++lines;
    }
    *ms = double(timer.nsecsElapsed()) / 1e6;
    return lines;
}

// Drops the file from the page cache, so the next reading comes from the disk;
// false where that cannot be done.
bool dropCache(const QString &path)
{
#ifdef Q_OS_LINUX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) return false;
    ::fdatasync(fd);
    const bool done = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return done;
#else
    Q_UNUSED(path);
    return false;
#endif
}

double timePlan(const QString &path, const RestartTarget &target, RestartPlan *plan)
{
    QElapsedTimer timer;
    timer.start();
    *plan = RestartPlanner::plan(path, target, [](qint64, qint64) { return true; });
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    for (const int megabytes : benchSizes(argc, argv)) {
        const QString path = dir.filePath(QStringLiteral("drip%1.nc").arg(megabytes));
        const qint64 size = writeDripFeedProgram(path, megabytes);
        if (size < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        double warm = 0;
        const qint64 lines = readOnce(path, &warm); // the file in the page cache, as the operator's second look finds it
        std::printf("%d MB program, %lld lines (%s); runs of moves found with %s\n", megabytes, qlonglong(lines),
                    qPrintable(path),
                    MoveRuns::available(MoveRuns::Scan::Vector512)   ? "512-bit vectors"
                    : MoveRuns::available(MoveRuns::Scan::Vector256) ? "256-bit vectors"
                                                                     : "each line on its own");

        const struct
        {
            const char *name;
            RestartTarget target;
        } cases[] = {
            {"line near the end", RestartTarget::parse(QString::number(lines - 2))},
            {"text near the end", RestartTarget::parse(QStringLiteral("M30"))},
            {"block not in it", RestartTarget::parse(QStringLiteral("N99999999"))},
        };
        for (const bool cold : {false, true}) {
            if (cold && !dropCache(path)) break;
            std::printf(" %s\n", cold ? "from the disk (the file dropped from the page cache before each reading)"
                                     : "from the page cache");
            for (const auto &c : cases) {
                // Each reading three times, the least time kept: a shared machine's
                // other work only ever adds.
                double readMs = 1e300, readAfterMs = 1e300, bareMs = 1e300, linesMs = 1e300, planMs = 1e300;
                double readCpu = 0, planCpu = 0;
                RestartPlan plan;
                for (int round = 0; round < 3; ++round) {
                    double ms = 0;
                    if (cold) dropCache(path);
                    double cpu = cpuMs();
                    readOnce(path, &ms);
                    if (ms < readMs) readMs = ms, readCpu = cpuMs() - cpu;
                    if (cold) dropCache(path);
                    cpu = cpuMs();
                    ms = timePlan(path, c.target, &plan);
                    if (ms < planMs) planMs = ms, planCpu = cpuMs() - cpu;
                    if (cold) dropCache(path);
                    readOnce(path, &ms);
                    readAfterMs = std::min(readAfterMs, ms);
                    if (cold) dropCache(path);
                    readOnce(path, &ms, Reading::Bare);
                    bareMs = std::min(bareMs, ms);
                    if (cold) dropCache(path);
                    readOnce(path, &ms, Reading::QtLines);
                    linesMs = std::min(linesMs, ms);
                }
                const double baseline = std::min(readMs, readAfterMs);
                std::printf("  %-18s  plan %8.1f ms  read once %8.1f ms  ratio %5.2f  (read with QFile::readLine %.1f ms, "
                            "ratio %.2f; bare reading %.1f ms; processor: plan "
                            "%.0f ms, read %.0f ms; line %lld, %zu header lines, %zu warnings, status %d)\n",
                            c.name, planMs, baseline, planMs / baseline, linesMs, planMs / linesMs, bareMs, planCpu,
                            readCpu, qlonglong(plan.line),
                            plan.header.size(), plan.warnings.size(), int(plan.status));
            }
        }
        std::printf("  peak memory (VmHWM) %ld MB, now (VmRSS) %ld MB\n", statusKb("VmHWM:") / 1024, statusKb("VmRSS:") / 1024);
        QFile::remove(path);
    }
    return 0;
}
