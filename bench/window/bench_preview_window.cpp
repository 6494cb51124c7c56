// Preview of a very large program in the real main window: time from the click
// on its row to the text shown in the preview pane, and the memory it costs.
//   bench_preview_window [MEGABYTES]   (default 500)
#include "CorvelSession.h"
#include "Platform.h"
#include "ProcessMemory.h"
#include "UnitMain.h"

#include "ProgramTextView.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

int main(int argc, char **argv)
{
    // Set before QApplication is built, so the window runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A non-number gives 0, so the large file holds only its first and last lines.
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 500;
    QTemporaryDir dir;
    // The data folder lies inside the temporary directory, so the run's data is removed along with
    // it.
    Platform::setDataFolderOverride(dir.path() + "/data");
    const QString folder = dir.path() + "/programs";
    QDir().mkpath(folder);

    QByteArray block;
    // Lines "N0 G01 …", "N10 G01 …" of about 40 bytes each are added until the block reaches 1
    // MiB. It is then cut to exactly 1 MiB, so its last line may end mid-line. The default of 500
    // gives a file of 500 MiB plus header and footer.
    for (int n = 0; block.size() < 1024 * 1024; n += 10)
        block += QByteArray("N") + QByteArray::number(n) + " G01 X123.456 Y-78.901 Z-1.5 F300\r\n";
    block.truncate(1024 * 1024);
    {
        // The inner scope closes the file, flushing it, before the window lists the folder.
        QFile big(folder + "/O9000.nc");
        big.open(QIODevice::WriteOnly);
        big.write("%\r\nO9000(DRIP FEED)\r\n");
        for (int i = 0; i < megabytes; ++i)
            big.write(block);
        big.write("M30\r\n%\r\n");
    }
    QFile small(folder + "/O0001.nc");
    small.open(QIODevice::WriteOnly);
    small.write("%\r\nO0001\r\nM30\r\n%\r\n");
    small.close();

    CorvelSession session;
    TF_Main *w = session.mainWindow();
    session.show();
    if (!QTest::qWaitForWindowExposed(w)) {
        std::printf("the main window did not show\n");
        return 1;
    }
    w->selectFolder(folder);
    // Gives the file list time to fill before rows 0 and 1 are used.
    QTest::qWait(200);

    std::printf("preview of a %d MB program in the main window\n", megabytes);
    for (int run = 0; run < 5; ++run) {
        // Show the small program (first in name order) first, so each run starts from a small preview.
        w->library()->fileList()->setCurrentIndex(w->library()->fileList()->model()->index(0, 0));
        // The small program has 4 lines, so fewer than 10 blocks means its preview is shown.
        if (!QTest::qWaitFor([w] { return w->library()->textPreview()->blockCount() < 10; }, 5000)) {
            std::printf("the small program's preview did not show\n");
            return 1;
        }
        // Read just before the click, so the printed difference covers only the large preview.
        const long rssBefore = statusKb("VmRSS:");
        QElapsedTimer clock;
        clock.start();
        w->library()->fileList()->setCurrentIndex(w->library()->fileList()->model()->index(1, 0));
        // More than 1000 blocks is taken as the large program being shown. The run gives up after
        // 10 s.
        if (!QTest::qWaitFor([w] { return w->library()->textPreview()->blockCount() > 1000; }, 10000)) {
            std::printf("the large program's preview did not show\n");
            return 1;
        }
        // Events still pending are handled before the clock is read, so their cost counts in the
        // time.
        QCoreApplication::processEvents();
        const qint64 ms = clock.elapsed();
        std::printf("  run %d: shown after %lld ms (limit 200 ms), %d lines, resident memory %+ld KB\n",
                    run + 1, static_cast<long long>(ms), w->library()->textPreview()->blockCount(),
                    statusKb("VmRSS:") - rssBefore);
    }
    // The peak covers the whole process, including writing the file and all five runs.
    std::printf("  peak resident memory of the run: %ld KB\n", statusKb("VmHWM:"));
    w->close();
    return 0;
}
