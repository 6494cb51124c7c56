#include "UnitFunction.h"

#include "Platform.h"
#include "TextFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

QString GetExeFolder()
{
    return Platform::dataFolder();
}

bool FolderExists(const QString &path)
{
    if (path.isEmpty()) return false;
    return QFileInfo(path).isDir();
}

void ForceFolder(const QString &path)
{
    if (!path.isEmpty()) QDir().mkpath(path);
}

namespace {
void makeRemovable(const QString &path, bool isDir)
{
    QFile::Permissions p = QFile::permissions(path);
    p |= QFile::WriteOwner | QFile::ReadOwner;
    if (isDir) p |= QFile::ExeOwner;
    QFile::setPermissions(path, p);
}
} // namespace

void DeleteFolderTree(const QString &path)
{
    const QFileInfo root(path);
    if (path.isEmpty() || !root.isDir() || root.isSymLink()) return;
    makeRemovable(path, true);
    QDir dir(path);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink()) {
            DeleteFolderTree(entry.absoluteFilePath());
        } else {
            if (!entry.isSymLink()) makeRemovable(entry.absoluteFilePath(), false);
            QFile::remove(entry.absoluteFilePath());
        }
    }
    QDir().rmdir(path);
}

QString ReadProgramName(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    // Read a little at a time and stop at the name's line; never past 64 KB.
    QByteArray head;
    for (const qint64 size : {4 * 1024, 16 * 1024, 64 * 1024}) {
        head += file.read(size - head.size());
        const bool whole = file.atEnd();
        QByteArray part = head;
        // Only complete lines count, unless the file ends here. Cutting single-byte
        // and UTF-8 text after its last line end also keeps a character whole, so
        // the UTF-8 check sees valid text (UTF-16 keeps a split character pending).
        const bool utf16 = head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF");
        if (!whole && !utf16) part.truncate(std::max(part.lastIndexOf('\n'), part.lastIndexOf('\r')) + 1);
        const QString text = TextFile::decode(part);
        QStringList lines = TextFile::splitLines(text);
        if (!whole && !lines.isEmpty() && !text.endsWith(QLatin1Char('\n')) &&
            !text.endsWith(QLatin1Char('\r')))
            lines.removeLast();
        for (const QString &line : lines) {
            const qsizetype open = line.indexOf(QLatin1Char('('));
            if (open < 0 || !line.contains(QLatin1Char(')'))) continue;
            const qsizetype close = line.indexOf(QLatin1Char(')'), open + 1);
            if (close < 0) return QString(); // ")" only before "(": no name
            return line.mid(open + 1, close - open - 1);
        }
        if (whole) break;
    }
    return QString();
}

QString GetFileVersionText(const QString &path)
{
    return Platform::fileVersionText(path);
}
