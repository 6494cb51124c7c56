/*
 * Opens, reads and stores files only beneath a root folder, refusing paths with empty, ".", ".."
 * or separator steps and refusing any symbolic link. On Linux the root is held as an O_PATH
 * descriptor and every open is resolved from it, through openat2 restricted to beneath with no
 * links, or by opening one step at a time with O_NOFOLLOW when openat2 is missing or a fallback is
 * forced; elsewhere each step is checked by name with QFileInfo before the open. Stores write a
 * temporary file in the folder, put it on the disk, rename it into place and then sync the folder:
 * storeReplacing takes over a name, storeNew claims the first free name a generator gives.
 */
#include "BeneathFolder.h"

#include "TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <utility>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

using Outcome = BeneathFolder::Outcome;
using Result = BeneathFolder::Result;

// Tests: the fallbacks taken (BeneathFolder::Fallback).
std::atomic<int> Forced{0};

// The shared success result, with an empty reason.
const Result Done{Outcome::Done, QString()};

// The steps of a relative path; a refusal when one is empty, "." or "..", or
// holds what the system takes for a separator.
Result stepsOf(const QString &relative, QStringList *steps)
{
    *steps = relative.isEmpty() ? QStringList() : relative.split(QLatin1Char('/'));
    // Example: "a//b" has an empty step and is refused; an empty relative path has no steps and
    // means the folder itself. A NUL character is refused because the system call would stop the
    // name there.
    for (const QString &s : std::as_const(*steps)) {
        bool bad = s.isEmpty() || s == QLatin1String(".") || s == QLatin1String("..") || s.contains(QChar(0));
#ifdef Q_OS_WIN
        // On Windows a backslash or a colon, which the system reads as a separator or a drive or
        // stream, is refused too.
        bad = bad || s.contains(QLatin1Char('\\')) || s.contains(QLatin1Char(':'));
#endif
        if (bad)
            return {Outcome::Refused,
                    QStringLiteral("the path holds an empty step, \".\", \"..\" or a separator")};
    }
    return Done;
}

QString joined(const QString &folder, const QString &relative)
{
    // An empty relative path names the folder itself; a folder that already ends in "/" gets no
    // second one.
    if (relative.isEmpty()) return folder;
    return folder.endsWith(QLatin1Char('/')) ? folder + relative : folder + QLatin1Char('/') + relative;
}

// A short name for the temporary file of a save, hidden, unlikely to be taken.
QString temporaryName()
{
    // A random 64-bit number in 16 zero-padded hex digits; the leading dot hides the file on Unix.
    return QStringLiteral(".corvel-%1.part")
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

#ifdef Q_OS_LINUX

QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

Result fromErrno(int code)
{
    // ELOOP comes from O_NOFOLLOW or the no-links resolve, EXDEV from the beneath resolve; any
    // other code becomes Failed with the system's text.
    switch (code) {
    case ELOOP:
        return {Outcome::Link, QStringLiteral("a symbolic link is on the way or at the end")};
    case EXDEV:
        return {Outcome::Refused, QStringLiteral("the path leads outside its folder")};
    case ENOENT:
        return {Outcome::Missing, QStringLiteral("not there")};
    case ENOTDIR:
        return {Outcome::Missing, QStringLiteral("a step of the path is not a folder")};
    default:
        return {Outcome::Failed, systemText(code)};
    }
}

void closeFd(int fd)
{
    // Negative descriptors are ignored, so a failed open's result can be passed as it is.
    if (fd >= 0) ::close(fd);
}

// Programs are held open from their check to their send: a line's queue may
// hold a thousand (AutoModeLimits), a server several lines. The soft limit
// of open files (1024 where nothing raised it) is raised once towards the hard
// limit, as far as 16384; nothing here uses select(), which the soft limit
// protects.
void allowOpenFiles()
{
    // call_once runs the raise once per process, even when several threads open files.
    static std::once_flag once;
    std::call_once(once, [] {
        struct rlimit limit;
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
        // Example: a hard limit of 4096 gives 4096, an unlimited hard limit gives 16384; a soft
        // limit already high enough is left alone, and a failing setrlimit is ignored.
        const rlim_t wanted =
            limit.rlim_max == RLIM_INFINITY ? 16384 : std::min<rlim_t>(limit.rlim_max, 16384);
        if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
            limit.rlim_cur = wanted;
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
    });
}

// One step after another from `dirfd`, none of them a link: each folder on
// the way is opened (O_PATH, O_NOFOLLOW) and checked to be a folder before
// the next step is taken from it.
int walk(int dirfd, const QList<QByteArray> &steps, int flags, int *code)
{
    // `current` is owned only while it differs from `dirfd`, so the caller's descriptor is never
    // closed here.
    int current = dirfd;
    auto fail = [&](int error) {
        if (current != dirfd) closeFd(current);
        *code = error;
        return -1;
    };
    // Every step but the last must be a folder; O_PATH with O_NOFOLLOW opens a link itself rather
    // than failing, so the fstat check is what refuses it.
    for (qsizetype i = 0; i + 1 < steps.size(); ++i) {
        const int next = ::openat(current, steps.at(i).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return fail(errno);
        struct stat st;
        const int stated = ::fstat(next, &st);
        const int error = stated < 0             ? errno
                          : S_ISLNK(st.st_mode)  ? ELOOP
                          : !S_ISDIR(st.st_mode) ? ENOTDIR
                                                 : 0;
        // The previous step is closed once the next is open, so at most one descriptor on the way
        // is held.
        if (current != dirfd) closeFd(current);
        current = next;
        if (error) return fail(error);
    }
    const QByteArray &last = steps.last();
    int fd = -1;
    // A folder is opened as O_PATH like the steps before it and then checked, since O_PATH alone
    // would not refuse a link at the end.
    if (flags & O_PATH) {
        fd = ::openat(current, last.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st;
            const int stated = ::fstat(fd, &st);
            const int error = stated < 0                                      ? errno
                              : S_ISLNK(st.st_mode)                           ? ELOOP
                              : (flags & O_DIRECTORY) && !S_ISDIR(st.st_mode) ? ENOTDIR
                                                                              : 0;
            if (error) {
                closeFd(fd);
                return fail(error);
            }
        }
    } else {
        // For a file, O_NOFOLLOW makes a link as the last step fail with ELOOP.
        fd = ::openat(current, last.constData(), flags | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) return fail(errno);
    if (current != dirfd) closeFd(current);
    return fd;
}

// Opens `relative` beneath `dirfd`, no link followed anywhere. `flags`:
// O_PATH | O_DIRECTORY for a folder, or the flags of a file's open.
int openBeneath(int dirfd, const QString &relative, int flags, int *code)
{
    // An empty path gives a fresh O_PATH descriptor of `dirfd` itself, whatever the flags, which
    // the caller then owns.
    if (relative.isEmpty()) {
        const int fd = ::openat(dirfd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) *code = errno;
        return fd;
    }
    const QByteArray path = QFile::encodeName(relative);
#ifdef SYS_openat2
    // Once ENOSYS is seen, openat2 is skipped for the rest of the process.
    static std::atomic<bool> missing{false};
    // A forced fallback skips openat2 so that the walk gets used.
    if (Forced.load() == 0 && !missing.load()) {
        struct open_how how;
        std::memset(&how, 0, sizeof how);
        how.flags = static_cast<__u64>(flags | O_CLOEXEC);
        // RESOLVE_BENEATH refuses a path leaving `dirfd` with EXDEV, and the two no-link flags
        // refuse any link on the way with ELOOP.
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        // At most 16 tries on EAGAIN or EINTR; after that the walk is used.
        for (int attempt = 0; attempt < 16; ++attempt) {
            const long fd = ::syscall(SYS_openat2, dirfd, path.constData(), &how, sizeof how);
            if (fd >= 0) return static_cast<int>(fd);
            // EAGAIN: a rename or mount meanwhile made the kernel unsure; again.
            if (errno == EAGAIN || errno == EINTR) continue;
            // No openat2 here (an older kernel, a sandbox that does not let it through).
            if (errno == ENOSYS) missing = true;
            // EPERM also falls back to the walk but is not remembered, so openat2 is tried again
            // on the next call.
            if (errno == ENOSYS || errno == EPERM) break;
            *code = errno;
            return -1;
        }
    }
#endif
    // Example: "a/b/c" has "a" and "b" opened and checked as folders, then "c" opened with the
    // caller's flags.
    return walk(dirfd, path.split('/'), flags, code);
}

// Writes `bytes` to a new temporary file in the folder and puts it on the
// disk; its name in `temporary`.
Result writeTemporary(int dirfd, const QString &folder, const QByteArray &bytes, mode_t mode,
                      QString *temporary)
{
    int fd = -1;
    // O_EXCL only creates a new file: a taken name costs another random name, up to 100 tries, and
    // any other error ends the write.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        *temporary = temporaryName();
        fd = ::openat(dirfd, QFile::encodeName(*temporary).constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) return {Outcome::Failed, systemText(errno)};
    }
    if (fd < 0) return {Outcome::Failed, QStringLiteral("no temporary name is free")};
    // The permissions of the file it replaces, whatever the umask says.
    if (mode != 0666) ::fchmod(fd, mode);
    QFile file(joined(folder, *temporary));
    QString error;
    // QFile takes the descriptor and closes it; when it cannot take it, the descriptor is closed
    // by hand.
    bool written = file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
    if (written && file.write(bytes) != bytes.size()) error = file.errorString();
    if (!written) {
        error = file.errorString();
        closeFd(fd);
    }
    // Success needs the open, a full write, and syncData putting the data on the disk before any
    // rename can expose the file.
    written = written && error.isEmpty() && TextFile::syncData(file, &error);
    file.close();
    if (written) return Done;
    ::unlinkat(dirfd, QFile::encodeName(*temporary).constData(), 0);
    return {Outcome::Failed, error.isEmpty() ? QStringLiteral("the file cannot be written") : error};
}

// Gives the temporary file the name `name`, only when nothing has that name.
// False with `code` EEXIST when something has.
bool claim(int dirfd, const QByteArray &temporary, const QByteArray &name, int *code)
{
    // Three ways to give a name without replacing anything, tried in this order.
    enum Method
    {
        NoReplace,
        HardLink,
        Exclusive
    };
    // Learned once per process: a file system without RENAME_NOREPLACE or
    // hard links tells so on every call.
    static std::atomic<int> method{NoReplace};
    // The larger of the learned and forced methods is used, so a forced fallback can only skip
    // methods, never bring back one that was learned not to work.
    const int way = std::max(method.load(), Forced.load());
    if (way == NoReplace) {
        // RENAME_NOREPLACE renames atomically and fails with EEXIST when the name is taken.
        if (::renameat2(dirfd, temporary.constData(), dirfd, name.constData(), RENAME_NOREPLACE) == 0)
            return true;
        // EINVAL, ENOSYS and ENOTSUP mean the flag is not supported; any other error, EEXIST
        // included, goes back to the caller.
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
            *code = errno;
            return false;
        }
        method = HardLink;
    }
    if (way <= HardLink) {
        // linkat fails with EEXIST when the name is taken; on success the temporary name is
        // removed, leaving the file under the new name only.
        if (::linkat(dirfd, temporary.constData(), dirfd, name.constData(), 0) == 0) {
            ::unlinkat(dirfd, temporary.constData(), 0);
            return true;
        }
        if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS) {
            *code = errno;
            return false;
        }
        method = Exclusive;
    }
    // The name taken by an empty file of our own, then replaced by the program.
    const int fd =
        ::openat(dirfd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        *code = errno;
        return false;
    }
    ::close(fd);
    // The rename replaces the empty placeholder; if it fails, the placeholder is removed so the
    // name is free again.
    if (::renameat(dirfd, temporary.constData(), dirfd, name.constData()) == 0) return true;
    *code = errno;
    ::unlinkat(dirfd, name.constData(), 0);
    return false;
}

#else // a plain fallback: each step checked, then opened by name

// Each step of `relative` beneath `folder`: none a link; the last may be
// missing when `lastMayMiss`.
Result checkSteps(const QString &folder, const QStringList &steps, bool lastMayMiss)
{
    // The path is built one step at a time and each step looked up with QFileInfo.
    QString path = folder;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        path = joined(path, steps.at(i));
        const QFileInfo info(path);
        // Junctions and shortcuts count as links as well.
        if (info.isSymLink() || info.isJunction() || info.isShortcut())
            return {Outcome::Link, QStringLiteral("a symbolic link is on the way or at the end")};
        if (!info.exists()) {
            // Only the last step may be missing, and only when `lastMayMiss`; a missing earlier
            // step is Missing.
            if (lastMayMiss && i + 1 == steps.size()) return Done;
            return {Outcome::Missing, QStringLiteral("not there")};
        }
        // Every step before the last must be a folder.
        if (i + 1 < steps.size() && !info.isDir())
            return {Outcome::Missing, QStringLiteral("a step of the path is not a folder")};
    }
    return Done;
}

#endif

} // namespace

BeneathFolder::BeneathFolder() = default;

// The root is cleaned and given "/" separators, which joined and stepsOf rely on.
BeneathFolder::BeneathFolder(const QString &root) : Path(QDir::cleanPath(QDir::fromNativeSeparators(root)))
{
#ifdef Q_OS_LINUX
    // On Linux the root's O_PATH descriptor is held for the object's life, and every open is
    // resolved from it.
    Fd = ::open(QFile::encodeName(Path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (Fd < 0) Error = systemText(errno);
#else
    // Elsewhere Fd 0 only marks the folder as open.
    if (QFileInfo(Path).isDir())
        Fd = 0;
    else
        Error = QStringLiteral("not a folder");
#endif
}

BeneathFolder::~BeneathFolder()
{
#ifdef Q_OS_LINUX
    closeFd(Fd);
#endif
}

// The moved-from object is left with Fd -1, so its destructor closes nothing.
BeneathFolder::BeneathFolder(BeneathFolder &&other) noexcept
    : Path(std::move(other.Path)), Error(std::move(other.Error)), Fd(std::exchange(other.Fd, -1))
{
}

BeneathFolder &BeneathFolder::operator=(BeneathFolder &&other) noexcept
{
    if (this != &other) {
#ifdef Q_OS_LINUX
        // Its own descriptor is closed before the other's is taken.
        closeFd(Fd);
#endif
        Path = std::move(other.Path);
        Error = std::move(other.Error);
        Fd = std::exchange(other.Fd, -1);
    }
    return *this;
}

bool BeneathFolder::isOpen() const
{
    return Fd >= 0;
}

void BeneathFolder::setFallback(Fallback fallback)
{
    // Forced is process-wide and atomic, so it changes the fallback for every instance and thread.
    Forced = int(fallback);
}

BeneathFolder::Result BeneathFolder::openFolder(const QString &relative, bool makeLast,
                                                BeneathFolder *folder) const
{
    // A root that could not be opened fails with the constructor's error.
    if (!isOpen()) return {Outcome::Failed, Error};
    QStringList steps;
    const Result bad = stepsOf(relative, &steps);
    if (!bad.ok()) return bad;
    BeneathFolder opened;
    // Path is set from the root and the relative path so the new folder's names are built the same
    // way.
    opened.Path = joined(Path, relative);
#ifdef Q_OS_LINUX
    int code = 0;
    // With `makeLast` only the last step is made; its parent must exist. Example: "a/b" with no
    // "a" is Missing with a message naming "a".
    if (makeLast && !steps.isEmpty()) {
        const QString parent = steps.mid(0, steps.size() - 1).join(QLatin1Char('/'));
        const int up = openBeneath(Fd, parent, O_PATH | O_DIRECTORY, &code);
        if (up < 0) {
            Result r = fromErrno(code);
            if (r.outcome == Outcome::Missing)
                r.reason =
                    QStringLiteral("the folder %1 is not there; only the folder a program goes into is made")
                        .arg(QDir::toNativeSeparators(joined(Path, parent)));
            return r;
        }
        // 0777 is reduced by the umask; EEXIST is accepted, so an existing folder is reopened, and
        // openBeneath then refuses a link or a non-folder in its place.
        const bool made = ::mkdirat(up, QFile::encodeName(steps.last()).constData(), 0777) == 0;
        const int madeError = errno;
        if (!made && madeError != EEXIST) {
            closeFd(up);
            return {Outcome::Failed, systemText(madeError)};
        }
        opened.Fd = openBeneath(up, steps.last(), O_PATH | O_DIRECTORY, &code);
        closeFd(up);
        QString error;
        // Syncing the parent makes the new folder's name last; on failure `opened` closes its
        // descriptor as it goes out of scope.
        if (made && !TextFile::syncFolder(joined(Path, parent), &error)) return {Outcome::Failed, error};
    } else {
        opened.Fd = openBeneath(Fd, relative, O_PATH | O_DIRECTORY, &code);
    }
    if (opened.Fd < 0) {
        // With `makeLast`, a file already holding the name gives ENOTDIR, reported as NotFile
        // rather than Missing.
        if (code == ENOTDIR && makeLast) return {Outcome::NotFile, QStringLiteral("not a folder")};
        return fromErrno(code);
    }
#else
    Result checked = checkSteps(Path, steps, makeLast);
    if (checked.outcome == Outcome::Missing && makeLast)
        checked.reason =
            QStringLiteral("the folder %1 is not there; only the folder a program goes into is made")
                .arg(QDir::toNativeSeparators(QFileInfo(opened.Path).path()));
    if (!checked.ok()) return checked;
    // Only the last step is made, since checkSteps required every step before it to exist.
    if (!QFileInfo(opened.Path).exists() && !QDir().mkdir(opened.Path))
        return {Outcome::Failed, QStringLiteral("the folder cannot be made")};
    if (!QFileInfo(opened.Path).isDir()) return {Outcome::NotFile, QStringLiteral("not a folder")};
    opened.Fd = 0;
#endif
    *folder = std::move(opened);
    return Done;
}

BeneathFolder::Result BeneathFolder::openFile(const QString &relative, std::unique_ptr<QFile> *file) const
{
    if (!isOpen()) return {Outcome::Failed, Error};
    QStringList steps;
    const Result bad = stepsOf(relative, &steps);
    if (!bad.ok()) return bad;
    // An empty path would name the root itself, which is not a file.
    if (steps.isEmpty()) return {Outcome::Refused, QStringLiteral("no file name")};
    auto opened = std::make_unique<QFile>(joined(Path, relative));
#ifdef Q_OS_LINUX
    // The open-file limit is raised before the first file is held open.
    allowOpenFiles();
    int code = 0;
    // O_NONBLOCK: a pipe planted under the name does not hold the open.
    const int fd = openBeneath(Fd, relative, O_RDONLY | O_NONBLOCK | O_NOCTTY, &code);
    if (fd < 0) return fromErrno(code);
    struct stat st;
    // Only a plain file is accepted; a folder, a device or a pipe is NotFile.
    if (::fstat(fd, &st) < 0 || !S_ISREG(st.st_mode)) {
        closeFd(fd);
        return {Outcome::NotFile, QStringLiteral("not a plain file")};
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // When QFile cannot take the descriptor, it is closed by hand.
    if (!opened->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        closeFd(fd);
        return {Outcome::Failed, opened->errorString()};
    }
#else
    const Result checked = checkSteps(Path, steps, false);
    if (!checked.ok()) return checked;
    if (!QFileInfo(opened->fileName()).isFile())
        return {Outcome::NotFile, QStringLiteral("not a plain file")};
    if (!opened->open(QIODevice::ReadOnly)) return {Outcome::Failed, opened->errorString()};
#endif
    *file = std::move(opened);
    return Done;
}

std::unique_ptr<QFile> BeneathFolder::reopen(const QFile &file, QString *error)
{
    // The new QFile carries the same file name for messages.
    auto again = std::make_unique<QFile>(file.fileName());
#ifdef Q_OS_LINUX
    char self[64];
    // Opening /proc/self/fd/N reaches the already open file, not its name, so a rename or
    // replacement since does not matter, and it gets its own offset.
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", file.handle());
    // The same file through its descriptor, with an offset of its own.
    int fd = ::open(self, O_RDONLY | O_CLOEXEC);
    // Only ENOENT, no /proc, leads to a duplicate; any other error fails.
    if (fd < 0 && errno == ENOENT) {
        // No /proc: a duplicate, which shares the offset (one reader at a time).
        fd = ::fcntl(file.handle(), F_DUPFD_CLOEXEC, 0);
        // The duplicate shares its offset with the original, so rewinding it rewinds the original
        // too.
        if (fd >= 0) ::lseek(fd, 0, SEEK_SET);
    }
    if (fd < 0) {
        if (error) *error = systemText(errno);
        return nullptr;
    }
    if (!again->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        closeFd(fd);
        if (error) *error = again->errorString();
        return nullptr;
    }
#else
    // Elsewhere the file is opened again by its name.
    if (!again->open(QIODevice::ReadOnly)) {
        if (error) *error = again->errorString();
        return nullptr;
    }
#endif
    return again;
}

BeneathFolder::Result BeneathFolder::storeReplacing(const QString &name, const QByteArray &bytes) const
{
    if (!isOpen()) return {Outcome::Failed, Error};
    QStringList steps;
    const Result bad = stepsOf(name, &steps);
    if (!bad.ok()) return bad;
    // Only a single name directly in the folder is accepted.
    if (steps.size() != 1) return {Outcome::Refused, QStringLiteral("not a file name")};
#ifdef Q_OS_LINUX
    const QByteArray encoded = QFile::encodeName(name);
    mode_t mode = 0666;
    struct stat st;
    // AT_SYMLINK_NOFOLLOW looks at the name itself: a link is refused and an existing plain file's
    // permission bits go to the new file.
    if (::fstatat(Fd, encoded.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) return {Outcome::Link, QStringLiteral("the name is a symbolic link")};
        if (!S_ISREG(st.st_mode))
            return {Outcome::NotFile, QStringLiteral("something that is not a plain file has the name")};
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return {Outcome::Failed, systemText(errno)};
    }
    QString temporary;
    const Result written = writeTemporary(Fd, Path, bytes, mode, &temporary);
    if (!written.ok()) return written;
    const QByteArray from = QFile::encodeName(temporary);
    // renameat replaces the name itself: a link swapped in meanwhile is
    // replaced, never followed.
    if (::renameat(Fd, from.constData(), Fd, encoded.constData()) != 0) {
        const int code = errno;
        ::unlinkat(Fd, from.constData(), 0);
        return {code == EISDIR ? Outcome::NotFile : Outcome::Failed, systemText(code)};
    }
    QString error;
    // Syncing the folder makes the rename last; if it fails, the result is Failed although the new
    // content already has the name.
    if (!TextFile::syncFolder(Path, &error)) return {Outcome::Failed, error};
    return Done;
#else
    // Elsewhere the steps are checked by name and writeAtomically does the replacing.
    const Result checked = checkSteps(Path, steps, true);
    if (!checked.ok()) return checked;
    const QFileInfo there(joined(Path, name));
    if (there.exists() && !there.isFile())
        return {Outcome::NotFile, QStringLiteral("something that is not a plain file has the name")};
    QString error;
    if (!TextFile::writeAtomically(joined(Path, name), bytes, &error)) return {Outcome::Failed, error};
    return Done;
#endif
}

BeneathFolder::Result BeneathFolder::storeNew(const std::function<QString(int)> &names,
                                              const QByteArray &bytes, QString *stored) const
{
    if (!isOpen()) return {Outcome::Failed, Error};
#ifdef Q_OS_LINUX
    QString temporary;
    // The temporary is written once and moved to whichever name turns out free.
    const Result written = writeTemporary(Fd, Path, bytes, 0666, &temporary);
    if (!written.ok()) return written;
    const QByteArray from = QFile::encodeName(temporary);
    // names(0), names(1) and so on are tried in turn; an empty name means no more, giving Taken.
    // Example: names(0) taken gives EEXIST and names(1) is tried.
    for (int n = 0;; ++n) {
        const QString name = names(n);
        QStringList steps;
        Result bad =
            name.isEmpty() ? Result{Outcome::Taken, QStringLiteral("no free name")} : stepsOf(name, &steps);
        if (bad.ok() && steps.size() != 1) bad = {Outcome::Refused, QStringLiteral("not a file name")};
        if (!bad.ok()) {
            ::unlinkat(Fd, from.constData(), 0);
            return bad;
        }
        int code = 0;
        if (claim(Fd, from, QFile::encodeName(name), &code)) {
            if (stored) *stored = name;
            break;
        }
        // EEXIST moves on to the next candidate; any other error removes the temporary and fails.
        if (code == EEXIST) continue;
        ::unlinkat(Fd, from.constData(), 0);
        return {Outcome::Failed, systemText(code)};
    }
    QString error;
    // The folder is synced after the claim so the new name lasts.
    if (!TextFile::syncFolder(Path, &error)) return {Outcome::Failed, error};
    return Done;
#else
    for (int n = 0;; ++n) {
        const QString name = names(n);
        if (name.isEmpty()) return {Outcome::Taken, QStringLiteral("no free name")};
        QStringList steps;
        const Result bad = stepsOf(name, &steps);
        if (!bad.ok()) return bad;
        if (steps.size() != 1) return {Outcome::Refused, QStringLiteral("not a file name")};
        const QString path = joined(Path, name);
        // isSymLink catches a link whose target is missing, which exists() alone would not report.
        if (QFileInfo(path).isSymLink() || QFileInfo::exists(path)) continue;
        // The name taken (created new, never opened when there), then the
        // program written over it.
        QFile placeholder(path);
        // NewOnly fails when the name appeared meanwhile, and then the next candidate is tried.
        if (!placeholder.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo(path).isSymLink() || QFileInfo::exists(path)) continue;
            return {Outcome::Failed, placeholder.errorString()};
        }
        placeholder.close();
        QString error;
        // writeAtomically writes over the placeholder; on failure the placeholder is removed so
        // the name is free again.
        if (!TextFile::writeAtomically(path, bytes, &error)) {
            QFile::remove(path);
            return {Outcome::Failed, error};
        }
        if (stored) *stored = name;
        return Done;
    }
#endif
}
