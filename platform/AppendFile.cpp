/*
 * Appends bytes to a log file through an unbuffered QFile and records whether anything still waits
 * for the disk. open() first ends a last line that has no end; append() writes straight to the
 * system; sync() flushes to the device only when something was appended since the last sync;
 * close() syncs and then closes.
 */
#include "AppendFile.h"

#include <QFileInfo>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

bool syncHandle(int handle)
{
#ifdef Q_OS_WIN
    // A negative handle counts as a failure, with no system call made.
    return handle >= 0 && _commit(handle) == 0;
#else
    return handle >= 0 && ::fsync(handle) == 0;
#endif
}

// A new file's name reaches the disk with its folder.
void syncFolder(const QString &folder)
{
#ifndef Q_OS_WIN
    // Syncing the folder makes a newly created name last; if the folder cannot be opened, nothing
    // is done and no error is reported.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
#else
    Q_UNUSED(folder); // NTFS journals the name with the file
#endif
}

} // namespace

bool AppendFile::open(const QString &path, QString *error)
{
    close();
    const QFileInfo info(path);
    const bool existed = info.exists();
    bool endLine = false;
    // Only the last byte is read: any last byte other than "\n", including "\r", gets "\r\n"
    // appended after the open.
    if (existed && info.size() > 0) {
        QFile last(path);
        if (last.open(QIODevice::ReadOnly) && last.seek(info.size() - 1)) endLine = last.read(1) != "\n";
    }
    File.setFileName(path);
    if (!File.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        if (error) *error = File.errorString();
        return false;
    }
    // Only a newly created file needs its folder synced.
    if (!existed) syncFolder(info.absolutePath());
    // The line end goes through append, so it marks the file unsynced; if that write fails, open
    // returns false although the file stays open.
    return !endLine || append("\r\n", error);
}

bool AppendFile::append(const QByteArray &bytes, QString *error)
{
    if (!File.isOpen()) {
        if (error) *error = QStringLiteral("not open");
        return false;
    }
    // The flag is set before the write, so even a partial write gets synced later.
    Unsynced = true;
    if (File.write(bytes) == bytes.size()) return true;
    if (error) *error = File.errorString();
    return false;
}

bool AppendFile::sync(QString *error)
{
    // With nothing to flush, this succeeds at once.
    if (!File.isOpen() || !Unsynced) return true;
    if (!syncHandle(File.handle())) {
        if (error) *error = QStringLiteral("cannot be put on the disk");
        return false;
    }
    Unsynced = false;
    return true;
}

void AppendFile::close()
{
    if (!File.isOpen()) return;
    // close discards the result of the sync.
    sync();
    File.close();
}
