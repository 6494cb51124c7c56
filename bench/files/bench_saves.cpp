// bench_saves: what it costs to have a save on the disk when it counts as
// saved. For each kind of file the program stores, the time of a save
// without any sync (write, rename), as QSaveFile alone does it (the data
// synced, a failure ignored, the folder not), and as the program does it
// (TextFile: the data synced before the rename, the folder after); for a
// received program, the capture's save (its stream renamed over the target)
// with and without the sync. Median of several saves, in milliseconds, on
// the disk of FOLDER (the current folder by default).

#include "NcFraming.h"
#include "ReceiveCapture.h"
#include "TextFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double medianMs(int runs, const std::function<void()> &save)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        save();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void plainSave(const QString &path, const QByteArray &bytes)
{
    QFile f(path + QStringLiteral(".tmp"));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return;
    f.close();
    QFile::remove(path);
    f.rename(path);
}

void saveFileOnly(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size()) f.commit();
}

// A received program of about `bytes` bytes, fed to a streamed capture
// (quickly: every page of it is still to be written when it is saved, the
// dearest case), then saved; `sync` false renames the stream the way a save
// without the sync does.
double receivedSave(const QString &folder, qint64 bytes, bool sync)
{
    const QString target = QDir(folder).filePath(QStringLiteral("R.nc"));
    QByteArray chunk;
    for (int i = 0; chunk.size() < 65536; ++i)
        chunk += "N" + QByteArray::number(i) + " G01 X1.5 Y2.25 F300\n";
    ReceiveCapture c;
    QString error;
    if (!c.streamTo(target, &error)) return -1;
    c.feed(QByteArray(1, Nc::DC2));
    for (qint64 fed = 0; fed < bytes; fed += chunk.size())
        c.feed(chunk);
    c.feed(QByteArray(1, Nc::DC4));
    QElapsedTimer t;
    t.start();
    if (sync) {
        c.save(target, &error);
    } else {
        QFile::remove(target);
        QFile::rename(c.streamPath(), target);
        c.discardStream(); // the name is gone: nothing is removed
    }
    const double ms = t.nsecsElapsed() / 1e6;
    QFile::remove(target);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString base = app.arguments().value(1, QDir::currentPath());
    QTemporaryDir dir(QDir(base).filePath(QStringLiteral("bench_saves-XXXXXX")));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot write in %s\n", qPrintable(base));
        return 1;
    }
    std::printf("saves on the disk of %s, median milliseconds\n\n", qPrintable(base));
    std::printf("%-34s %12s %12s %12s\n", "file", "no sync", "QSaveFile", "TextFile");
    struct Kind
    {
        const char *name;
        qint64 bytes;
        int runs;
    };
    for (const Kind &k : {Kind{"Option.ini (4 KB)", 4 << 10, 41}, Kind{"auto-mode log (64 KB)", 64 << 10, 41},
                          Kind{"program (1 MB)", 1 << 20, 21}, Kind{"program (20 MB)", 20 << 20, 5}}) {
        const QByteArray bytes(k.bytes, 'G');
        const QString path = dir.filePath(QStringLiteral("file"));
        const double none = medianMs(k.runs, [&] { plainSave(path, bytes); });
        const double qsave = medianMs(k.runs, [&] { saveFileOnly(path, bytes); });
        const double ours = medianMs(k.runs, [&] { TextFile::writeAtomically(path, bytes); });
        std::printf("%-34s %12.3f %12.3f %12.3f\n", k.name, none, qsave, ours);
    }
    std::printf("\n%-34s %12s %12s\n", "received program, saved at DC4", "rename", "synced");
    for (const Kind &k : {Kind{"1 MB", 1 << 20, 9}, Kind{"100 MB", 100 << 20, 3}}) {
        std::vector<double> bare, synced;
        for (int i = 0; i < k.runs; ++i) {
            bare.push_back(receivedSave(dir.path(), k.bytes, false));
            synced.push_back(receivedSave(dir.path(), k.bytes, true));
        }
        std::sort(bare.begin(), bare.end());
        std::sort(synced.begin(), synced.end());
        std::printf("%-34s %12.3f %12.3f\n", k.name, bare[bare.size() / 2], synced[synced.size() / 2]);
    }
    return 0;
}
