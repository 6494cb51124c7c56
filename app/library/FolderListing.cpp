#include "FolderListing.h"

#include "LibraryPath.h"
#include "NotesStore.h"
#include "UnitFunction.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>

FileMask::FileMask(const QString &mask) : Pattern(mask.trimmed())
{
    if (Pattern == QLatin1String("*.*")) Pattern = QStringLiteral("*");
    if (Pattern.size() > 2 && Pattern.endsWith(QLatin1String(".*"))) WithoutDotStar = Pattern.chopped(2);
}

bool FileMask::matches(QStringView name) const
{
    if (Pattern.isEmpty()) return false;
    if (match(Pattern, name)) return true;
    return !WithoutDotStar.isEmpty() && !name.contains(QLatin1Char('.')) && match(WithoutDotStar, name);
}

bool FileMask::match(QStringView pattern, QStringView name)
{
    // Iterative wildcard match: on a mismatch go back to the last "*" and let
    // it take one more character.
    qsizetype p = 0, n = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == QLatin1Char('?') || pattern[p].toCaseFolded() == name[n].toCaseFolded())) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

QString FileTimeText(const QDateTime &time)
{
    const QDateTime local = time.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    // Fixed-width digits without QDateTime's format parser: it runs once per file.
    char buffer[20];
    const int parts[] = {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()};
    const int widths[] = {4, 2, 2, 2, 2, 2};
    const char separators[] = {'-', '-', ' ', ':', ':', '\0'};
    int pos = 0;
    for (int i = 0; i < 6; ++i) {
        int value = std::clamp(parts[i], 0, i == 0 ? 9999 : 99);
        for (int w = widths[i] - 1; w >= 0; --w) {
            buffer[pos + w] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        pos += widths[i];
        if (separators[i]) buffer[pos++] = separators[i];
    }
    return QString::fromLatin1(buffer, pos);
}

FolderListing ListFolder(const QString &folder, const QString &mask, NotesMode mode, NotesStore *store)
{
    FolderListing listing;
    const FileMask fileMask(mask);
    const QFileInfo folderInfo(folder);
    if (folder.isEmpty() || !folderInfo.isDir() || !folderInfo.isReadable()) {
        listing.readable = false;
        return listing;
    }

    // One pass over the folder: the matching files, and every name (for the pictures).
    QSet<QString> names;
    QSet<QString> foldedNames;
    QVector<QFileInfo> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = info.fileName();
        if (!info.isDir()) {
            names.insert(name);
            foldedNames.insert(name.toCaseFolded());
        }
        if (info.isHidden() || !info.isFile() || !fileMask.matches(name)) continue;
        files.append(info);
    }

    std::sort(files.begin(), files.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return NameLess(a.fileName(), b.fileName()); });

    QHash<QString, QString> notes;
    if (mode == NotesMode::Database && !files.isEmpty()) {
        bool ok = false;
        if (store) notes = store->notesInFolder(folder, &ok);
        if (!ok) {
            listing.noteFailures = static_cast<int>(files.size());
            listing.noteError = store ? store->lastError() : QStringLiteral("the notes database is not open");
        }
    }

    listing.rows.reserve(files.size());
    for (const QFileInfo &info : files) {
        FileRow row;
        const QString name = info.fileName();
        row.cells[FileTable::NameColumn] = name;
        row.cells[FileTable::TimeColumn] = FileTimeText(info.lastModified());
        row.cells[FileTable::SizeColumn] = QString::number(info.size());
        if (mode == NotesMode::FileComment)
            row.cells[FileTable::NoteColumn] = ReadProgramName(info.filePath());
        else
            row.cells[FileTable::NoteColumn] = notes.value(name);
        const QString picture = PictureNameFor(name);
        bool hasPicture = names.contains(picture);
        // A picture named in other letter case counts where the file system says so.
        if (!hasPicture && foldedNames.contains(picture.toCaseFolded()))
            hasPicture = QFileInfo::exists(JoinFolderPath(folder, picture));
        if (hasPicture) row.cells[FileTable::PictureColumn] = QStringLiteral("Y");
        listing.rows.append(std::move(row));
    }
    return listing;
}
