#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <functional>

class QFileDevice;
class QSaveFile;

// Text files as the program reads and writes them.
//
// A file the program stores is on the disk when it says so: every write that
// puts a file in place (writeAtomically, commit, replace) hands the file's
// data to the disk before the rename and the folder's names after it, so a
// power cut leaves either the old file or the new one, whole.
namespace TextFile {

// Decodes file content: a byte-order mark selects UTF-8 or UTF-16 (LE/BE);
// without one the text is taken as UTF-8 when it is valid UTF-8, else as the
// single-byte legacy code page (Windows-1252 / Latin-1).
QString decode(const QByteArray &bytes);

// Splits text into lines at CR LF, LF or CR; a last line end adds no empty line.
QStringList splitLines(const QString &text);

// Reads a whole file as lines. Returns false (and no lines) when it cannot be read.
bool readLines(const QString &path, QStringList *lines, QString *error = nullptr);

// Writes lines as UTF-8 with a byte-order mark and CR LF after every line, through
// a temporary file beside the target that replaces it only when complete.
bool writeLinesUtf8Bom(const QString &path, const QStringList &lines, QString *error = nullptr);

// Writes bytes atomically (temporary file beside the target, on the disk,
// then renamed over the target, the folder on the disk).
bool writeAtomically(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// Copies what `source` holds (read to its end, in chunks) to `path`,
// atomically. A read error is a failure (the target stays as it was), never
// the end of the source.
bool writeAtomically(const QString &path, QIODevice *source, QString *error = nullptr);

// Puts a completely written QSaveFile in place, as writeAtomically does:
// its data on the disk, the rename, the folder on the disk.
bool commit(QSaveFile &file, QString *error = nullptr);

// Renames `from` to `to`, replacing a file that is there, and puts the
// folders' names on the disk (the caller has put the file's data there,
// syncData). On failure the system's text.
bool replace(const QString &from, const QString &to, QString *error = nullptr);

// Hands what was written to an open file to the disk and waits until the disk
// has it. False with the system's text when it did not take it (an I/O
// error, a full disk on a network share).
bool syncData(QFileDevice &file, QString *error = nullptr);
// Puts a folder's names on the disk (a file created, renamed or removed in
// it). A system or file system that cannot do it is no error.
bool syncFolder(const QString &folder, QString *error = nullptr);

// Seen by tests and measurements: each sync as it is done.
enum class Synced
{
    Data,  // a file's data; the path is the file's
    Folder // a folder's names; the path is the folder's
};
void setSyncObserver(std::function<void(Synced what, const QString &path)> observer);

// An advisory lock on an open file, held until the file is closed. A file
// being written takes it, so that one a crash left behind (no lock) can be
// told from one another window or program is writing. True where the
// system has no such locks (there a file open for writing cannot be renamed).
bool lockExclusively(QFileDevice &file);

} // namespace TextFile
