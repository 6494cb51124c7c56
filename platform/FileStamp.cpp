/*
 * Builds and compares stamps that tell whether a program file is still the one that was read. On
 * POSIX a stamp comes from stat or fstat and carries device, inode, size and a nanosecond
 * modification time. Elsewhere it comes from QFileInfo, which leaves device and inode at zero and
 * keeps the time in whole milliseconds. setHead adds a SHA-256 of the bytes that were shown.
 * unchanged reopens the path, compares the identity of the open file, then rehashes the same
 * number of leading bytes.
 */
#include "FileStamp.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#else
#include <QTimeZone>
#endif

namespace {
#ifdef Q_OS_UNIX
FileStamp fromStat(const struct stat &st)
{
    FileStamp s;
    // Anything that is not a regular file, such as a folder or a device, gives an invalid stamp,
    // and sameIdentity never matches an invalid stamp.
    s.valid = S_ISREG(st.st_mode);
    s.device = static_cast<quint64>(st.st_dev);
    s.inode = static_cast<quint64>(st.st_ino);
    s.size = static_cast<qint64>(st.st_size);
    // Seconds and nanoseconds fold into one count, so two writes within the same second still
    // differ where the file system keeps sub-second times.
    s.modifiedNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return s;
}
#else
FileStamp fromInfo(const QFileInfo &info)
{
    FileStamp s;
    s.valid = info.isFile();
    s.size = info.size();
    s.modifiedNs = info.lastModified(QTimeZone::UTC).toMSecsSinceEpoch() * 1'000'000;
    return s;
}
#endif
} // namespace

bool FileStamp::sameIdentity(const FileStamp &other) const
{
    return valid && other.valid && device == other.device && inode == other.inode && size == other.size &&
           modifiedNs == other.modifiedNs;
}

bool FileStamp::operator==(const FileStamp &other) const
{
    return sameIdentity(other) && headBytes == other.headBytes && headDigest == other.headDigest;
}

namespace FileStamps {

FileStamp ofPath(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return fromStat(st);
#else
    return fromInfo(QFileInfo(path));
#endif
}

FileStamp ofOpenFile(const QFile &file)
{
#ifdef Q_OS_UNIX
    struct stat st
    {
    };
    if (file.handle() < 0 || ::fstat(file.handle(), &st) != 0) return {};
    return fromStat(st);
#else
    return fromInfo(QFileInfo(file));
#endif
}

void setHead(FileStamp *stamp, const QByteArray &head)
{
    stamp->headBytes = head.size();
    stamp->headDigest = QCryptographicHash::hash(head, QCryptographicHash::Sha256);
}

bool unchanged(const QString &path, const FileStamp &seen)
{
    QFile file(path);
    if (!seen.valid || !file.open(QIODevice::ReadOnly)) return false;
    // Stamping the opened descriptor rather than the path makes the identity check and the hash
    // below look at the same file, even if the name is replaced in between.
    FileStamp now = ofOpenFile(file);
    if (!now.sameIdentity(seen)) return false;
    if (seen.headDigest.isEmpty()) return true;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 left = seen.headBytes;
    QByteArray chunk;
    while (left > 0) {
        chunk = file.read(std::min<qint64>(left, 64 * 1024));
        // A file that ends before headBytes have been read cannot match the stored digest.
        if (chunk.isEmpty()) return false;
        hash.addData(chunk);
        left -= chunk.size();
    }
    return hash.result() == seen.headDigest;
}

} // namespace FileStamps
