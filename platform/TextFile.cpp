/*
 * Reads text with an encoding guessed from the bytes and writes files through QSaveFile. Data are
 * synced before the rename and the folder after it. decode tries a byte order mark, then strict
 * UTF-8, then Latin-1. splitLines accepts CR, LF and CR LF. An observer set with setSyncObserver
 * is told of each data or folder sync that counts as done.
 */
#include "TextFile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <io.h>
#endif

namespace TextFile {

namespace {
std::function<void(Synced, const QString &)> &syncObserver()
{
    static std::function<void(Synced, const QString &)> observer;
    return observer;
}

void tell(Synced what, const QString &path)
{
    if (syncObserver()) syncObserver()(what, path);
}

// Errors of a sync that say the file system cannot sync this kind of file,
// not that data were lost.
bool cannotSyncHere(int code)
{
    return code == EINVAL || code == ENOTSUP || code == EBADF || code == EROFS;
}
} // namespace

void setSyncObserver(std::function<void(Synced, const QString &)> observer)
{
    syncObserver() = std::move(observer);
}

QString decode(const QByteArray &bytes)
{
    // The UTF-8 byte order mark is stripped from the text.
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder dec(QStringConverter::Utf16);
        return dec.decode(bytes);
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    // Stateless decoding flags any invalid sequence. A single bad byte makes the whole file decode
    // as Latin-1, where every byte maps to a character.
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(bytes);
}

QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines << text.mid(start, i - start);
            // A CR LF pair ends one line, not two, and a lone CR or LF ends one too. Example:
            // "a\r\nb\n\nc" gives a, b, an empty line and c.
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) ++i;
            start = i + 1;
        }
    }
    // A final terminator adds no empty last line. Text without a final terminator keeps its last
    // line.
    if (start < n) lines << text.mid(start);
    return lines;
}

bool readLines(const QString &path, QStringList *lines, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = file.errorString();
        lines->clear();
        return false;
    }
    *lines = splitLines(decode(file.readAll()));
    return true;
}

bool writeAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return writeAtomically(path, &buffer, error);
}

bool writeAtomically(const QString &path, QIODevice *source, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    // Copies through a 64 KiB buffer. A read of 0 ends the copy, and a failed read or a short
    // write cancels it and leaves the target untouched.
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = source->read(chunk.data(), chunk.size());
        if (n == 0) break;
        const bool readFailed = n < 0;
        if (readFailed || file.write(chunk.constData(), n) != n) {
            if (error) {
                *error = readFailed ? source->errorString() : file.errorString();
                // A device may report no error text, and the caller still gets a non-empty
                // message.
                if (error->isEmpty()) *error = QStringLiteral("read error");
            }
            file.cancelWriting();
            return false;
        }
    }
    return commit(file, error);
}

bool commit(QSaveFile &file, QString *error)
{
    // The data are synced before commit renames the temporary file over the target, so the name
    // never points at contents that were not yet written.
    if (!syncData(file, error)) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return syncFolder(QFileInfo(file.fileName()).absolutePath(), error);
}

bool replace(const QString &from, const QString &to, QString *error)
{
    std::error_code code;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
                            std::filesystem::path(to.toStdU16String()), code);
    if (code) {
        if (error) *error = QString::fromLocal8Bit(code.message());
        return false;
    }
    const QString toFolder = QFileInfo(to).absolutePath();
    const QString fromFolder = QFileInfo(from).absolutePath();
    // When the rename crosses folders, both folders are synced, the target's first. A failure in
    // either one fails the call.
    return syncFolder(toFolder, error) && (fromFolder == toFolder || syncFolder(fromFolder, error));
}

bool syncData(QFileDevice &file, QString *error)
{
    if (!file.flush()) {
        if (error) *error = file.errorString();
        return false;
    }
    const int fd = file.handle();
    if (fd < 0) {
        if (error) *error = QStringLiteral("the file is not open");
        return false;
    }
    int result = 0;
#if defined(Q_OS_LINUX)
    // fdatasync skips metadata that reading the data back does not need. A sync interrupted by a
    // signal (EINTR) is retried.
    do
        result = ::fdatasync(fd);
    while (result < 0 && errno == EINTR);
#elif defined(Q_OS_UNIX)
    do
        result = ::fsync(fd);
    while (result < 0 && errno == EINTR);
#elif defined(Q_OS_WIN)
    result = ::_commit(fd);
#endif
    // An error that only says the file cannot be synced here still counts as synced and reaches
    // the observer.
    if (result < 0 && !cannotSyncHere(errno)) {
        if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    tell(Synced::Data, file.fileName());
    return true;
}

bool syncFolder(const QString &folder, QString *error)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true; // a folder that cannot be opened for reading cannot be synced
    int result = 0;
    do
        result = ::fsync(fd);
    while (result < 0 && errno == EINTR);
    // errno is saved before close, which may overwrite it.
    const int code = errno;
    ::close(fd);
    if (result < 0 && !cannotSyncHere(code)) {
        if (error) *error = QString::fromLocal8Bit(std::strerror(code));
        return false;
    }
#else
    Q_UNUSED(error);
#endif
    // Elsewhere (NTFS) the file system journals its names itself.
    tell(Synced::Folder, folder);
    return true;
}

bool lockExclusively(QFileDevice &file)
{
#ifdef Q_OS_UNIX
    const int fd = file.handle();
    if (fd < 0) return false;
    int result = 0;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result < 0 && errno == EINTR);
    return result == 0;
#else
    Q_UNUSED(file);
    return true;
#endif
}

bool writeLinesUtf8Bom(const QString &path, const QStringList &lines, QString *error)
{
    QByteArray bytes("\xEF\xBB\xBF");
    for (const QString &line : lines) {
        bytes += line.toUtf8();
        // Every line ends in CR LF, the last one included.
        bytes += "\r\n";
    }
    return writeAtomically(path, bytes, error);
}

} // namespace TextFile
