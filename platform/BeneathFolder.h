#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class QFile;

// Files and folders beneath a folder that the operator chose (a root), by a
// relative path that came from outside (a machine's request): never outside
// the root and never through a symbolic link, on the way or at the end, even
// when one is planted or swapped in meanwhile.
//
// On Linux every step starts from an open folder: openat2() with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has it, else a walk
// of openat(O_NOFOLLOW) steps, each checked to be a folder. A file is held
// open from the check on, so what is read later is what was checked. Names
// are claimed atomically (renameat2 RENAME_NOREPLACE, else link(), else
// O_EXCL), so two processes storing into one folder never overwrite each
// other. Elsewhere (Windows) a plain fallback checks each step for a link and
// then opens by name.
//
// The root itself is the operator's: links in its own path are followed.
class BeneathFolder
{
public:
    enum class Outcome
    {
        Done,
        Missing, // not there (a step or the file itself)
        Link,    // a symbolic link on the way or at the end
        Refused, // a step that is empty, "." or "..", or holds a separator
        NotFile, // not a plain file (a folder, a device, a pipe)
        Taken,   // every name offered is taken
        Failed   // the system refused (the reason tells)
    };
    struct Result
    {
        Outcome outcome = Outcome::Failed;
        QString reason; // English, for the log; empty when done
        bool ok() const { return outcome == Outcome::Done; }
    };

    BeneathFolder();
    // Opens `root` (a folder, links in its path followed).
    explicit BeneathFolder(const QString &root);
    ~BeneathFolder();
    BeneathFolder(BeneathFolder &&other) noexcept;
    BeneathFolder &operator=(BeneathFolder &&other) noexcept;
    BeneathFolder(const BeneathFolder &) = delete;
    BeneathFolder &operator=(const BeneathFolder &) = delete;

    bool isOpen() const;
    // Why the root could not be opened.
    QString error() const { return Error; }
    // The folder's path as text (for messages and the log).
    QString path() const { return Path; }

    // A folder beneath this one: `relative` holds names separated by "/"
    // (empty: this folder again). With `makeLast`, the last step is made when
    // it is not there, and only that one: the steps before it must be there.
    Result openFolder(const QString &relative, bool makeLast, BeneathFolder *folder) const;

    // A plain file beneath this one, open for reading (never a folder, a
    // device or a pipe; opening it does not wait on a pipe).
    Result openFile(const QString &relative, std::unique_ptr<QFile> *file) const;

    // Stores `bytes` in this folder: written to a temporary file beside the
    // target, put on the disk (TextFile::syncData), then renamed to its name,
    // the folder's names put on the disk (TextFile::syncFolder).
    // storeReplacing: `name` may be a plain file, which is replaced; a link
    // there (whatever it leads to) is refused, and so is anything that is no
    // plain file. The rename replaces the name itself, never what a link
    // swapped in meanwhile leads to.
    Result storeReplacing(const QString &name, const QByteArray &bytes) const;
    // storeNew: the first of names(0), names(1), ... that nothing has (no
    // file, folder or link, dangling or not), claimed atomically; an empty
    // name ends the search (Taken). `stored` gets the name taken.
    Result storeNew(const std::function<QString(int)> &names, const QByteArray &bytes, QString *stored) const;

    // `file` (from openFile) once more, for reading from its start with an
    // offset of its own: the same file, whatever its name leads to now.
    static std::unique_ptr<QFile> reopen(const QFile &file, QString *error);

    // Tests: the ways a system without the newest calls takes.
    enum class Fallback
    {
        None,     // openat2(), renameat2(RENAME_NOREPLACE)
        HardLink, // the walk of openat() steps; names claimed by link()
        Exclusive // the walk; names claimed by an O_EXCL file, then rename()
    };
    static void setFallback(Fallback fallback);

private:
    QString Path;
    QString Error;
    int Fd = -1; // Linux: the open folder (O_PATH)
};
