#pragma once

#include <QByteArray>
#include <QString>

class QFile;

// What a program file was when the operator saw it: which file it is (device
// and inode where the system has them), its size and modification time, and
// a digest of the bytes read to show it. A file saved over by an editor or by
// `sed -i` is a new file; one written in place has a new time, and one put
// back to its old time and size still has other bytes.
struct FileStamp
{
    bool valid = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0; // modification time, nanoseconds since the epoch
    qint64 headBytes = 0;  // how many bytes from the start the digest covers
    QByteArray headDigest; // SHA-256 of those bytes (empty: no digest)

    // Same file, size and time (the digest is not looked at).
    bool sameIdentity(const FileStamp &other) const;
    bool operator==(const FileStamp &other) const;
};

namespace FileStamps {

// The stamp of the file at `path` without a digest; invalid when there is none.
FileStamp ofPath(const QString &path);
// The stamp of a file that is open (of what was opened, whatever its name
// names by now), without a digest.
FileStamp ofOpenFile(const QFile &file);
// Adds the digest of `head`, the first bytes of the file.
void setHead(FileStamp *stamp, const QByteArray &head);

// Whether the file at `path` is still what `seen` says: the same identity,
// and, when `seen` has a digest, the same first bytes.
bool unchanged(const QString &path, const FileStamp &seen);

} // namespace FileStamps
