// The program editor on very large programs: time from showing the window to
// its first screen painted, coloured, beside the time `wc -l` takes to count
// the file's lines (file in the page cache for both); the time until all lines
// are known; the slowest and the mean keystroke (typing, Enter, Backspace,
// Delete, Page Down, each with its repaint) and the slowest Enter near the top;
// every step of those edits undone and redone (each with its repaint); saving
// beside a plain copy of the file; and the memory the open file costs beyond
// its mapped bytes.
//   bench_editor [MEGABYTES ...]   (default 50 500)
#include "DripFeedProgram.h"
#include "NcTextEdit.h"
#include "ProcessMemory.h"
#include "UnitEditor.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {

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

// Milliseconds a command takes.
double commandMs(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    process.waitForFinished(-1);
    return clock.nsecsElapsed() / 1e6;
}

void run(const QString &folder, int megabytes)
{
    const QString path = folder + QStringLiteral("/O9000.nc");
    const qint64 size = writeDripFeedProgram(path, megabytes);
    const double wcMs = commandMs(QStringLiteral("wc"), {QStringLiteral("-l"), path});
    const long before = statusKb("VmRSS:");
    const long anonBefore = statusKb("RssAnon:");

    auto *editor = new TEditor(nullptr, nullptr);
    editor->setAttribute(Qt::WA_DeleteOnClose, false);
    editor->resize(900, 700);
    editor->setFileName(path);
    QElapsedTimer clock;
    clock.start();
    std::clock_t cpu = std::clock();
    editor->show();
    NcTextEdit *text = editor->RichEdit1;
    // The first screen: as soon as its lines are known.
    while (text->document().knownLineCount() < text->visibleLineCount())
        QApplication::processEvents();
    text->viewport()->repaint();
    const double openMs = clock.nsecsElapsed() / 1e6;
    const double openCpuMs = double(std::clock() - cpu) * 1000 / CLOCKS_PER_SEC;
    const bool coloured = text->colourAt(3, 0) != QColor(Qt::black);
    text->document().waitIndexed();
    const double indexedMs = clock.nsecsElapsed() / 1e6;
    QApplication::processEvents();
    const long open = statusKb("VmRSS:");
    const long anonOpen = statusKb("RssAnon:");
    const qint64 held = text->document().memoryUse();

    Keys keys, enterAtTop;
    const qsizetype lines = text->document().lineCount();
    text->setCaret({5, 2});
    for (int i = 0; i < 20; ++i)
        enterAtTop.add(timedKey(text, Qt::Key_Return));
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

    // Saving, beside a plain copy of the file, each to a new file.
    const QString saved = path + QStringLiteral(".saved"), copied = path + QStringLiteral(".copied");
    const double copyMs = commandMs(QStringLiteral("cp"), {path, copied});
    QFile::remove(copied);
    // The save puts the file on the disk before it takes its place; so does this copy.
    const double syncedCopyMs = commandMs(QStringLiteral("dd"), {QStringLiteral("if=") + path, QStringLiteral("of=") + copied,
                                                                 QStringLiteral("bs=8M"), QStringLiteral("conv=fsync"),
                                                                 QStringLiteral("status=none")});
    clock.restart();
    cpu = std::clock();
    const bool savedOk = text->document().save(saved).ok;
    const double saveMs = clock.nsecsElapsed() / 1e6;
    const double saveCpuMs = double(std::clock() - cpu) * 1000 / CLOCKS_PER_SEC;
    // And over the very file the text was read from, through the window (worker thread, progress).
    clock.restart();
    editor->MenuClick(2);
    const double saveOverMs = clock.nsecsElapsed() / 1e6;
    const bool savedOver = !editor->isModified() && QFileInfo(path).size() == QFileInfo(saved).size();
    const long peak = statusKb("VmHWM:");

    std::printf("%4d MB program (%lld bytes, %lld lines):\n", megabytes, static_cast<long long>(size),
                static_cast<long long>(lines));
    std::printf("  first screen shown, coloured: %.1f ms (CPU %.1f ms)%s; wc -l: %.1f ms; ratio %.2f\n", openMs,
                openCpuMs, coloured ? "" : " (NOT coloured)", wcMs, openMs / wcMs);
    std::printf("  all lines known: %.0f ms after showing\n", indexedMs);
    std::printf("  keystrokes: %d, slowest %.1f ms (CPU %.1f ms), mean %.2f ms (CPU %.2f ms)\n", keys.count,
                keys.slowest, keys.slowestCpu, keys.total / keys.count, keys.totalCpu / keys.count);
    std::printf("  Enter near the top: %d, slowest %.1f ms (CPU %.1f ms), mean %.2f ms\n", enterAtTop.count,
                enterAtTop.slowest, enterAtTop.slowestCpu, enterAtTop.total / enterAtTop.count);
    std::printf("  undo and redo: %d steps, slowest %.1f ms (CPU %.1f ms), mean %.2f ms\n", undos.count,
                undos.slowest, undos.slowestCpu, undos.total / std::max(1, undos.count));
    std::printf("  save: %.0f ms (CPU %.0f ms)%s; plain copy: %.0f ms (cp), %.0f ms on the disk (dd conv=fsync); "
                "ratio %.2f to the copy on the disk\n",
                saveMs, saveCpuMs, savedOk ? "" : " (FAILED)", copyMs, syncedCopyMs, saveMs / syncedCopyMs);
    std::printf("  save over the open file from the window: %.0f ms%s\n", saveOverMs, savedOver ? "" : " (FAILED)");
    std::printf("  memory of the open file beyond its mapping: %.1f MB = %.3f x the file (held by the text %.1f MB;"
                " RSS with the mapped pages %ld -> %ld kB; peak %ld kB)\n",
                (anonOpen - anonBefore) / 1024.0, (anonOpen - anonBefore) * 1024.0 / size, held / 1048576.0, before,
                open, peak);
    std::fflush(stdout);
    delete editor;
    QFile::remove(path);
    QFile::remove(saved);
    QFile::remove(copied);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QList<int> sizes = benchSizes(argc, argv);
    QTemporaryDir dir;
    // The first window of the process sets up Qt's fonts and styles (in Corvel
    // the main window has done so before any editor opens): not counted.
    {
        const QString path = dir.filePath(QStringLiteral("O1.nc"));
        writeDripFeedProgram(path, 0);
        TEditor warm(nullptr, nullptr);
        warm.setFileName(path);
        warm.show();
        while (warm.RichEdit1->document().knownLineCount() < 2)
            QApplication::processEvents();
        warm.RichEdit1->viewport()->repaint();
        QFile::remove(path);
    }
    for (int megabytes : sizes)
        run(dir.path(), megabytes);
    return 0;
}
