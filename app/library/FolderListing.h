#pragma once

#include "FileTable.h"
#include "NotesStore.h"

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QVector>
#include <functional>
#include <optional>

// Where the note column's text comes from.
enum class NotesMode
{
    Database,   // the notes store's note of the file
    FileComment // the program's name from its first bracketed line
};

// A file mask as the operator types it ("*.nc", "O12??.*"): "*" any run of
// characters, "?" one character, letter case ignored. As on the workstation's
// home file system, "*.*" matches every name and a mask ending in ".*" also
// matches the name without an extension.
class FileMask
{
public:
    explicit FileMask(const QString &mask);
    bool matches(QStringView name) const;
    bool isEmpty() const { return Pattern.isEmpty(); }

private:
    static bool match(QStringView pattern, QStringView name);
    QString Pattern;
    QString WithoutDotStar; // the pattern less a final ".*", when it has one
};

// The rows of one folder.
struct FolderListing
{
    QVector<FileRow> rows;
    bool readable = true;            // false: the folder could not be read (no rows)
    int noteFailures = 0;            // files whose note could not be had (they show an empty note)
    QString noteError;               // why, in English words (the first failure)
    NotesStore::Failure noteFailure; // the same, for the window to put in its words
};

// Lists the files of `folder` that match `mask`: folders and hidden entries are
// skipped; each row holds name, local modification time "yyyy-MM-dd hh:mm:ss",
// size, note and "Y" when the picture of the same base name exists. Rows are in
// name order (letter case ignored, as the file system's own listing on the
// workstation's home platform). Notes come from `store` (one query for the
// whole folder) or from each file's program name; a note that cannot be had
// is left empty and the listing goes on.
FolderListing ListFolder(const QString &folder, const QString &mask, NotesMode mode, NotesStore *store);

// The time cell's text of a file-list row.
QString FileTimeText(const QDateTime &time);

// The file-list row of a program just saved, as comma text: name, time, size,
// note, and "Y" when its picture lies beside it (four cells when not). Only
// when the file's folder is `selectPath` and `selectExt` is the port setting's
// mask `portMask`, and the file is there.
std::optional<QString> SavedFileRow(const QString &savedPath, const QString &selectPath,
                                    const QString &selectExt, const QString &portMask,
                                    const std::function<QString(const QString &)> &noteLookup);
