// Two programs compared (ProgramCompare): the time and the memory of the
// compare of two programs of the same size that differ in a few lines and in
// a tenth of their lines, beside the same two files only read (as the editor
// reads them), in the same run.
//   bench_compare [MEGABYTES]   (default 20)
#include "ProcessMemory.h"
#include "ProgramCompare.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// A drip-feed program of about `megabytes` MB, lines of about 25 bytes; every
// `every`-th line changed (0: none), and `few` lines changed spread over it.
qint64 writeProgram(const QString &path, int megabytes, int every, int few)
{
    const qint64 target = qint64(megabytes) * 1024 * 1024;
    const qint64 lines = target / 26;
    QByteArray bytes;
    bytes.reserve(target + 1024);
    bytes += "%\r\nO9000(DRIP FEED)\r\n";
    for (qint64 i = 0; i < lines; ++i) {
        const bool changed = (every > 0 && i % every == every / 2) || (few > 0 && i % (lines / few) == lines / few / 2);
        bytes += "N" + QByteArray::number(i * 10) + "G01X" + QByteArray::number(i % 977) +
                 (changed ? ".7Y-7.9F300\r\n" : ".5Y-7.9F300\r\n");
        if (every > 0 && i % (every * 7) == 3) bytes += "M01\r\n"; // and some lines added
    }
    bytes += "M30\r\n%\r\n";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return f.size();
}

// Resets the peak of the resident memory, so that what follows has a peak of its own.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

struct Figure
{
    double ms = 0;
    long peakKb = 0; // above the resident memory before
    qsizetype differences = -1;
    qint64 resultBytes = 0;
};

Figure measure(const std::function<void(Figure &)> &work)
{
    resetPeak();
    const long before = statusKb("VmRSS:");
    Figure figure;
    QElapsedTimer t;
    t.start();
    work(figure);
    figure.ms = t.nsecsElapsed() / 1e6;
    figure.peakKb = statusKb("VmHWM:") - before;
    return figure;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int megabytes = argc > 1 ? QByteArray(argv[1]).toInt() : 20;
    QTemporaryDir dir;
    const QString base = dir.filePath("base.nc"), few = dir.filePath("few.nc"), tenth = dir.filePath("tenth.nc");
    const qint64 size = writeProgram(base, megabytes, 0, 0);
    writeProgram(few, megabytes, 0, 10);
    writeProgram(tenth, megabytes, 10, 0);
    std::printf("two programs of %.1f MB each (%s lines of about 26 bytes)\n", size / 1048576.0,
                qPrintable(QString::number(size / 26)));
    std::printf("%-46s %10s %14s %12s %14s\n", "", "ms", "peak MB", "differences", "result bytes");
    for (const auto &[name, other] : {std::pair("10 lines differ", few), std::pair("10 % of lines differ", tenth)}) {
        const Figure read = measure([&](Figure &) {
            EditorDocument a, b;
            a.load(base);
            b.load(other);
        });
        const Figure compared = measure([&](Figure &f) {
            ProgramCompare compare;
            compare.compareFiles(base, other);
            f.differences = qsizetype(compare.differences().size());
            f.resultBytes = compare.memoryUse();
        });
        std::printf("%-46s %10.0f %14.1f %12s %14s\n", qPrintable(QStringLiteral("%1: reading both (baseline)").arg(name)),
                    read.ms, read.peakKb / 1024.0, "", "");
        std::printf("%-46s %10.0f %14.1f %12lld %14lld\n", qPrintable(QStringLiteral("%1: compare").arg(name)),
                    compared.ms, compared.peakKb / 1024.0, static_cast<long long>(compared.differences),
                    static_cast<long long>(compared.resultBytes));
    }
    return 0;
}
