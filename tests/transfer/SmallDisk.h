#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>

// A real disk of a few kilobytes: a tmpfs mounted on a temporary folder.
// Mounting needs root (or CAP_SYS_ADMIN); where it is not allowed,
// mounted() is false and why() tells, so that a test skips with a clear
// message. Unmounted when it goes.
class SmallDisk
{
public:
    explicit SmallDisk(qint64 bytes)
    {
        QProcess mount;
        mount.start(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                     QStringLiteral("size=%1").arg(bytes), QStringLiteral("tmpfs"), Dir.path()});
        if (!mount.waitForFinished(20000) || mount.exitStatus() != QProcess::NormalExit ||
            mount.exitCode() != 0)
            Why = QStringLiteral("a small disk (tmpfs) cannot be mounted here (%1); mounting needs root")
                      .arg(QString::fromLocal8Bit(mount.readAllStandardError()).trimmed());
        else
            Mounted = true;
    }
    ~SmallDisk()
    {
        if (Mounted) QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), Dir.path()});
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return Mounted; }
    QString why() const { return Why; }
    QString path() const { return Dir.path(); }
    QString filePath(const QString &name) const { return Dir.filePath(name); }

private:
    QTemporaryDir Dir;
    bool Mounted = false;
    QString Why;
};

// The folder `folder` on a disk of `capacity` bytes, for a capture's
// DiskWrite (files elsewhere are written as they are): a write takes what
// still fits (growing a file costs space, writing over its bytes does not),
// then the next one fails as a full disk does. free() makes room.
class FakeDisk
{
public:
    FakeDisk(qint64 capacity, const QString &folder) : Capacity(capacity), Folder(folder + QLatin1Char('/'))
    {
    }
    std::function<qint64(QFileDevice &, const char *, qint64, QString *)> writer()
    {
        return [this](QFileDevice &file, const char *data, qint64 size, QString *error) {
            return write(file, data, size, error);
        };
    }
    qint64 write(QFileDevice &file, const char *data, qint64 size, QString *error)
    {
        if (!file.fileName().startsWith(Folder)) {
            const qint64 n = file.write(data, size);
            if (n < 0) *error = file.errorString();
            return n;
        }
        const qint64 growth = std::max<qint64>(0, file.pos() + size - file.size());
        const qint64 room = Capacity - Used;
        qint64 n = size;
        if (growth > room) n = std::max<qint64>(0, size - (growth - room));
        if (n == 0) {
            *error = QStringLiteral("No space left on device");
            return -1;
        }
        const qint64 before = file.size();
        const qint64 written = file.write(data, n);
        if (written < 0) {
            *error = file.errorString();
            return -1;
        }
        Used += std::max<qint64>(0, file.pos() - before);
        return written;
    }
    void free(qint64 bytes) { Capacity += bytes; }

private:
    qint64 Capacity;
    QString Folder;
    qint64 Used = 0;
};
