// The program editor on very large programs: time from showing the window to
// its first screen painted, coloured; the slowest and the mean keystroke
// (typing, Enter, Backspace, Delete, Page Down, each with its repaint); every
// step of those edits undone and redone (each with its repaint); saving;
// and the memory the open file costs.
//   bench_editor [MEGABYTES ...]   (default 50 500)
#include "NcTextEdit.h"
#include "ProcessMemory.h"
#include "UnitEditor.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {

// A drip-feed program of about `megabytes` MB, lines of about 25 bytes.
qint64 writeProgram(const QString &path, int megabytes)
{
    QByteArray block;
    for (int n = 0; block.size() < 1024 * 1024; n += 10)
        block += QByteArray("N") + QByteArray::number(n) + "G01X" + QByteArray::number(n % 977) +
                 ".5Y-7.9F300\r\n";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("%\r\nO9000(DRIP FEED)\r\n");
    for (int i = 0; i < megabytes; ++i)
        f.write(block);
    f.write("M30\r\n%\r\n");
    return f.size();
}

// Keystroke times, wall clock and processor time (the machine may be shared).
struct Keys
{
    double slowest = 0, slowestCpu = 0;
    double total = 0, totalCpu = 0;
    int count = 0;
    void add(std::pair<double, double> ms)
    {
        slowest = std::max(slowest, ms.first);
        slowestCpu = std::max(slowestCpu, ms.second);
        total += ms.first;
        totalCpu += ms.second;
        ++count;
    }
};

// `work` with the repaint it causes: wall and processor milliseconds.
std::pair<double, double> timed(NcTextEdit *text, const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    const std::clock_t cpu = std::clock();
    work();
    text->viewport()->repaint();
    return {t.nsecsElapsed() / 1e6, double(std::clock() - cpu) * 1000 / CLOCKS_PER_SEC};
}

// One key with the repaint it causes.
std::pair<double, double> timedKey(NcTextEdit *text, Qt::Key key, const QString &typed = QString())
{
    return timed(text, [&] {
        if (typed.isEmpty())
            QTest::keyClick(text, key);
        else
            QTest::keyClicks(text, typed);
    });
}

void run(const QString &folder, int megabytes)
{
    const QString path = folder + QStringLiteral("/O9000.nc");
    const qint64 size = writeProgram(path, megabytes);
    const long before = statusKb("VmRSS:");

    auto *editor = new TEditor(nullptr, nullptr);
    editor->setAttribute(Qt::WA_DeleteOnClose, false);
    editor->resize(900, 700);
    editor->setFileName(path);
    QElapsedTimer clock;
    clock.start();
    std::clock_t cpu = std::clock();
    editor->show();
    NcTextEdit *text = editor->RichEdit1;
    while (text->document().lineCount() < 2)
        QApplication::processEvents();
    text->viewport()->repaint();
    const double openMs = clock.nsecsElapsed() / 1e6;
    const double openCpuMs = double(std::clock() - cpu) * 1000 / CLOCKS_PER_SEC;
    const long open = statusKb("VmRSS:");
    const bool coloured = text->colourAt(3, 0) != QColor(Qt::black);

    Keys keys;
    const qsizetype lines = text->document().lineCount();
    for (qsizetype at : {qsizetype(2), lines / 2, lines - 3}) {
        text->setCaret({at, 3});
        for (int i = 0; i < 20; ++i)
            keys.add(timedKey(text, Qt::Key_X, QStringLiteral("X")));
        for (int i = 0; i < 10; ++i)
            keys.add(timedKey(text, Qt::Key_Return));
        for (int i = 0; i < 10; ++i)
            keys.add(timedKey(text, Qt::Key_Backspace));
        for (int i = 0; i < 10; ++i)
            keys.add(timedKey(text, Qt::Key_Delete));
    }
    // Every step undone, then done again, each with its repaint.
    Keys undos;
    while (text->history().canUndo())
        undos.add(timed(text, [editor] { editor->EUndo->trigger(); }));
    while (text->history().canRedo())
        undos.add(timed(text, [editor] { editor->ERedo->trigger(); }));

    text->setCaret({0, 0});
    for (int i = 0; i < 50; ++i)
        keys.add(timedKey(text, Qt::Key_PageDown));

    clock.restart();
    cpu = std::clock();
    QFile::remove(path + QStringLiteral(".saved"));
    const bool saved = text->document().save(path + QStringLiteral(".saved")).ok;
    const double saveMs = clock.nsecsElapsed() / 1e6;
    const double saveCpuMs = double(std::clock() - cpu) * 1000 / CLOCKS_PER_SEC;
    const long peak = statusKb("VmHWM:");

    std::printf("%4d MB program (%lld bytes, %lld lines):\n", megabytes, static_cast<long long>(size),
                static_cast<long long>(lines));
    std::printf("  first screen shown, coloured: %.0f ms (CPU %.0f ms)%s\n", openMs, openCpuMs,
                coloured ? "" : " (NOT coloured)");
    std::printf("  keystrokes: %d, slowest %.1f ms (CPU %.1f ms), mean %.2f ms (CPU %.2f ms)\n", keys.count,
                keys.slowest, keys.slowestCpu, keys.total / keys.count, keys.totalCpu / keys.count);
    std::printf("  undo and redo: %d steps, slowest %.1f ms (CPU %.1f ms), mean %.2f ms\n", undos.count,
                undos.slowest, undos.slowestCpu, undos.total / std::max(1, undos.count));
    std::printf("  save: %.0f ms (CPU %.0f ms)%s\n", saveMs, saveCpuMs, saved ? "" : " (FAILED)");
    std::printf("  memory of the open file: %.0f MB = %.2f x the file (RSS %ld -> %ld kB; peak %ld kB)\n",
                (open - before) / 1024.0, (open - before) * 1024.0 / size, before, open, peak);
    std::fflush(stdout);
    delete editor;
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".saved"));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << std::atoi(argv[i]);
    if (sizes.isEmpty()) sizes = {50, 500};
    QTemporaryDir dir;
    for (int megabytes : sizes)
        run(dir.path(), megabytes);
    return 0;
}
