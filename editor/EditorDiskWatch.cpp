/*
 * Reports changes made to one file by other programs, using a QFileSystemWatcher on the file and
 * its folder plus a single-shot quiet timer. Each watcher signal records the file's current stamp
 * in Seen and restarts the timer; when the timer fires, settle compares the stamp with Known (the
 * editor's copy) and Told (the last one reported) and emits changed or removed once per new stamp.
 * watch must come first, because with an empty Path the touch handlers do nothing. acknowledge
 * copies Told into Known, so changedOnDisk stops reporting a change the editor has dealt with.
 */
#include "EditorDiskWatch.h"

#include <QFileInfo>
#include <QFileSystemWatcher>

EditorDiskWatch::EditorDiskWatch(QObject *parent) : QObject(parent), Watcher(new QFileSystemWatcher(this))
{
    // Single-shot, and start() on a running QTimer restarts it, so a burst of writes ends in one
    // settle after the last one.
    Quiet.setSingleShot(true);
    Quiet.setInterval(DefaultQuietMs);
    connect(&Quiet, &QTimer::timeout, this, &EditorDiskWatch::settle);
    connect(Watcher, &QFileSystemWatcher::fileChanged, this, &EditorDiskWatch::fileTouched);
    connect(Watcher, &QFileSystemWatcher::directoryChanged, this, &EditorDiskWatch::folderTouched);
}

void EditorDiskWatch::watch(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Watching the same path again keeps its watcher entries; a different path first drops the old
    // file, folder and stamps.
    if (absolute != Path) {
        stop();
        Path = absolute;
    }
    // All three stamps start equal, so the file as it stands now counts as the editor's own and is
    // never reported.
    Known = Told = Seen = FileStamps::ofPath(Path);
    rewatch();
}

void EditorDiskWatch::stop()
{
    Quiet.stop();
    if (!Watcher->files().isEmpty()) Watcher->removePaths(Watcher->files());
    if (!Watcher->directories().isEmpty()) Watcher->removePaths(Watcher->directories());
    Path.clear();
    Known = Told = Seen = FileStamp();
}

void EditorDiskWatch::rewatch()
{
    if (Path.isEmpty()) return;
    // A file replaced by a rename is a new file: the watcher dropped the old one.
    if (!Watcher->files().contains(Path) && QFileInfo::exists(Path)) Watcher->addPath(Path);
    const QString folder = QFileInfo(Path).absolutePath();
    // The folder is watched as well, so a save that renames a new file over the watched one is
    // still seen.
    if (!Watcher->directories().contains(folder) && QFileInfo::exists(folder)) Watcher->addPath(folder);
}

namespace {
bool sameFile(const FileStamp &a, const FileStamp &b)
{
    // Two missing files count as the same, a missing file and a present one never do, and two
    // present files are compared by identity.
    return a.valid == b.valid && (!a.valid || a.sameIdentity(b));
}
} // namespace

void EditorDiskWatch::fileTouched()
{
    if (Path.isEmpty()) return;
    Seen = FileStamps::ofPath(Path);
    Quiet.start(); // again: told once the writing has stopped
}

void EditorDiskWatch::folderTouched()
{
    if (Path.isEmpty()) return;
    const FileStamp now = FileStamps::ofPath(Path);
    // Compared with Seen rather than Known, so a folder event caused by another file does not
    // restart the wait.
    if (sameFile(now, Seen)) return; // another file of the folder
    Seen = now;
    Quiet.start();
}

void EditorDiskWatch::settle()
{
    rewatch();
    const FileStamp now = FileStamps::ofPath(Path);
    Seen = now;
    // For example, once a change has been told, later timeouts that find the same stamp return
    // here, and so does a save by the editor itself.
    if (sameFile(now, Known) || sameFile(now, Told)) return; // ours, or told already
    Told = now;
    if (now.valid)
        emit changed();
    else
        emit removed();
}

void EditorDiskWatch::acknowledge()
{
    // Afterwards Known equals Told, so changedOnDisk stays false until the file changes again.
    Known = Told;
}

bool EditorDiskWatch::changedOnDisk() const
{
    if (Path.isEmpty()) return false;
    const FileStamp now = FileStamps::ofPath(Path);
    // A missing file does not count here; a removal is reported only through removed().
    return now.valid && (!Known.valid || !now.sameIdentity(Known));
}
