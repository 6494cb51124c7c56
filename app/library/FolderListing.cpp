/*
 * Lists the files of one folder as table rows and builds the single row of a file that was just
 * saved. ListFolder reads the folder once, keeping the files that pass a FileMask and every file
 * name for the picture test. It sorts the rows by case-folded name, then fills the time cells
 * through FileTimeText. The notes come either from one NotesStore query for the whole folder or
 * from each file's program name. SavedFileRow turns the same cells into comma text, but only when
 * the file lies in the folder that is shown.
 */
#include "FolderListing.h"

#include "CommaText.h"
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
    // "*.*" would otherwise require a dot and miss names without an extension.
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
    // Trace of "a*c" against "abbc": "a" matches, "*" records starP=1 and starN=1, "c" fails on
    // both "b"s so the star takes them, then "c" matches and the loop ends with p at the end.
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
    // Trailing stars match nothing, so "ab*" matches "ab", and an empty name matches only a
    // pattern made of stars.
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

QString FileTimeText(const QDateTime &time)
{
    const QDateTime local = time.timeSpec() == Qt::LocalTime ? time : time.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    // Fixed-width digits without QDateTime's format parser: it runs once per file.
    char buffer[20];
    const int parts[] = {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()};
    const int widths[] = {4, 2, 2, 2, 2, 2};
    const char separators[] = {'-', '-', ' ', ':', ':', '\0'};
    int pos = 0;
    for (int i = 0; i < 6; ++i) {
        // Clamping keeps each part within its width, so no digit is lost past the left edge; year
        // 7 becomes "0007".
        int value = std::clamp(parts[i], 0, i == 0 ? 9999 : 99);
        for (int w = widths[i] - 1; w >= 0; --w) {
            buffer[pos + w] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        pos += widths[i];
        if (separators[i]) buffer[pos++] = separators[i];
    }
    // 19 characters are written, because the last separator is '\0' and is skipped.
    return QString::fromLatin1(buffer, pos);
}

FolderListing ListFolder(const QString &folder, const QString &mask, NotesMode mode, NotesStore *store)
{
    FolderListing listing;
    const FileMask fileMask(mask);
    const QFileInfo folderInfo(folder);
    // An unreadable folder gives no rows, and its readable flag tells the window why.
    if (folder.isEmpty() || !folderInfo.isDir() || !folderInfo.isReadable()) {
        listing.readable = false;
        return listing;
    }

    // One pass over the folder: the matching files, and every file name (for the pictures).
    struct Entry
    {
        QString folded; // sort key: the name with letter case folded
        QString name;
        QFileInfo info;
    };
    std::vector<Entry> files;
    QSet<QString> names;
    QSet<QString> foldedNames;
    // Hidden and system entries are read so that a hidden picture still counts; the hidden files
    // themselves are dropped below.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        QFileInfo info = it.fileInfo();
        if (info.isDir()) continue;
        QString name = info.fileName();
        QString folded = name.toCaseFolded();
        names.insert(name);
        foldedNames.insert(folded);
        // Every file name is recorded before this filter, so a picture that fails the mask still
        // marks its program.
        if (info.isHidden() || !info.isFile() || !fileMask.matches(name)) continue;
        files.push_back({std::move(folded), std::move(name), std::move(info)});
    }

    // Name order, letter case ignored; names that differ only in case by code units.
    std::sort(files.begin(), files.end(), [](const Entry &a, const Entry &b) {
        return a.folded != b.folded ? a.folded < b.folded : a.name < b.name;
    });

    QHash<QString, QString> notes;
    // With no matching files the store is not queried at all, and no failure can be reported.
    if (mode == NotesMode::Database && !files.empty()) {
        bool ok = false;
        if (store) notes = store->notesInFolder(folder, &ok);
        if (!ok) {
            // When the query fails, every row counts as a failed note, because the one folder
            // query serves them all.
            listing.noteFailures = static_cast<int>(files.size());
            listing.noteFailure =
                store ? store->failure() : NotesStore::Failure{NotesStore::Problem::NotOpen, {}};
            // A store that fails without naming a problem is reported as not open, so that the
            // message is never empty.
            if (listing.noteFailure.problem == NotesStore::Problem::None)
                listing.noteFailure.problem = NotesStore::Problem::NotOpen;
            listing.noteError = NotesStore::messageText(listing.noteFailure, &NotesStore::englishPattern);
        }
    }

    listing.rows.resize(static_cast<qsizetype>(files.size()));
    for (size_t i = 0; i < files.size(); ++i) {
        const Entry &entry = files[i];
        std::array<QString, 5> &cells = listing.rows[static_cast<qsizetype>(i)].cells;
        cells[FileTable::NameColumn] = entry.name;
        cells[FileTable::TimeColumn] = FileTimeText(entry.info.lastModified());
        cells[FileTable::SizeColumn] = QString::number(entry.info.size());
        if (mode == NotesMode::FileComment)
            cells[FileTable::NoteColumn] = ReadProgramName(entry.info.filePath());
        else
            cells[FileTable::NoteColumn] = notes.value(entry.name);
        const QString picture = PictureNameFor(entry.name);
        // The exact name is tried first, because it needs no disk access.
        bool hasPicture = names.contains(picture);
        // A picture named in other letter case counts where the file system says so.
        if (!hasPicture && foldedNames.contains(picture.toCaseFolded()))
            hasPicture = QFileInfo::exists(JoinFolderPath(folder, picture));
        if (hasPicture) cells[FileTable::PictureColumn] = QStringLiteral("Y");
    }
    return listing;
}

std::optional<QString> SavedFileRow(const QString &savedPath, const QString &selectPath,
                                    const QString &selectExt, const QString &portMask,
                                    const std::function<QString(const QString &)> &noteLookup)
{
    // Strips trailing slashes and adds one, so "/a/b" and "/a/b//" compare equal; letter case
    // still counts.
    const auto withSeparator = [](const QString &folder) {
        QString f = QDir::fromNativeSeparators(folder);
        while (f.endsWith(QLatin1Char('/')))
            f.chop(1);
        return f + QLatin1Char('/');
    };
    QFileInfo info(savedPath);
    // Refreshed so that the size and time are those left by the save and not cached values.
    info.refresh();
    if (withSeparator(info.absolutePath()) != withSeparator(selectPath)) return std::nullopt;
    if (selectExt != portMask) return std::nullopt;
    if (!info.isFile()) return std::nullopt;
    QStringList row{info.fileName(), FileTimeText(info.lastModified()), QString::number(info.size()),
                    noteLookup ? noteLookup(info.absoluteFilePath()) : QString()};
    if (QFileInfo::exists(PicturePathFor(info.absoluteFilePath()))) row << QStringLiteral("Y");
    return CommaTextJoin(row);
}
