// Renumbering a very large program: the reading pass (the worker's), applying
// the result as one undo step (on the window's thread), undoing it, and the
// memory that costs. Three runs: every N number removed, renumbering stopped by
// the N99999 limit (told before anything changes), and every block renumbered
// with the limit lifted (every line changes).
//   bench_renumber [MEGABYTES ...]   (default 50 500)
#include "EditorRenumber.h"
#include "NcTextEdit.h"
#include "ProcessMemory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// A drip-feed program of about `megabytes` MB: numbered blocks written with spaces.
void writeNumberedProgram(const QString &path, int megabytes)
{
    QByteArray block;
    for (int n = 0; block.size() < 1024 * 1024; n += 5)
        block +=
            "N" + QByteArray::number(n % 99999) + " G01 X" + QByteArray::number(n % 977) + ".5 Y-7.9\r\n";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("%\r\nO9000 (DRIP FEED)\r\n");
    for (int i = 0; i < megabytes; ++i)
        f.write(block);
    f.write("M30\r\n%\r\n");
}

double msSince(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

void run(const QString &path, const char *what, const EditorRenumber::Settings &settings)
{
    NcTextEdit text;
    text.document().load(path);
    text.documentReset();
    const long loaded = statusKb("VmRSS:");
    QElapsedTimer t;
    t.start();
    EditorRenumber::Result result = EditorRenumber::renumber(text.document(), settings);
    const double readMs = msSince(t);
    const size_t changes = result.changes.size();
    const long planned = statusKb("VmRSS:");
    t.restart();
    if (result.status == EditorRenumber::Result::Status::Ok) text.replaceLines(std::move(result.changes));
    const double applyMs = msSince(t);
    const long applied = statusKb("VmRSS:");
    t.restart();
    if (changes) text.undo();
    const double undoMs = msSince(t);
    std::printf("  %s: %zu lines changed%s\n", what, changes,
                result.status == EditorRenumber::Result::Status::TooLarge ? " (stopped: number too large)"
                                                                          : "");
    std::printf("    reading pass (worker) %.0f ms; applying (one step) %.0f ms; undoing %.0f ms\n", readMs,
                applyMs, undoMs);
    std::printf("    memory: loaded %ld MB, + result %ld MB, + applied %ld MB\n", loaded / 1024,
                (planned - loaded) / 1024, (applied - planned) / 1024);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QByteArray(argv[i]).toInt();
    if (sizes.isEmpty()) sizes = {50, 500};
    QTemporaryDir dir;
    for (int megabytes : sizes) {
        const QString path = dir.filePath(QStringLiteral("O9000.nc"));
        writeNumberedProgram(path, megabytes);
        std::printf("%d MB program:\n", megabytes);
        EditorRenumber::Settings remove;
        remove.remove = true;
        run(path, "remove all N numbers", remove);
        run(path, "renumber from N10 by 10 (limit N99999)", EditorRenumber::Settings());
        EditorRenumber::Settings lifted;
        lifted.maxNumber = std::numeric_limits<qint64>::max() / 2;
        run(path, "renumber from N10 by 10, no limit", lifted);
        std::printf("  peak memory of the process: %ld MB\n", statusKb("VmHWM:") / 1024);
        std::fflush(stdout);
    }
    return 0;
}
