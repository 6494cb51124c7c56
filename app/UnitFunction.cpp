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

char16_t EiaToAscii(char16_t code, char16_t fallback)
{
    switch (code) {
    case 0:
        return u'\n';
    case 1:
        return u'1';
    case 2:
        return u'2';
    case 19:
        return u'3';
    case 4:
        return u'4';
    case 21:
        return u'5';
    case 22:
        return u'6';
    case 7:
        return u'7';
    case 8:
        return u'8';
    case 25:
        return u'9';
    case 32:
        return u'0';
    case 16:
        return u' ';
    case 11:
        return u'%';
    case 14:
        return u'&';
    case 26:
        return u'(';
    case 74:
        return u')';
    case 62:
        return u'\t';
    case 64:
        return u'-';
    case 107:
        return u'.';
    case 59:
        return u',';
    case 49:
        return u'/';
    case 112:
        return u'+';
    case 42:
        return u'\b';
    case 97:
        return u'A';
    case 98:
        return u'B';
    case 115:
        return u'C';
    case 100:
        return u'D';
    case 117:
        return u'E';
    case 118:
        return u'F';
    case 103:
        return u'G';
    case 104:
        return u'H';
    case 121:
        return u'I';
    case 81:
        return u'J';
    case 82:
        return u'K';
    case 67:
        return u'L';
    case 84:
        return u'M';
    case 69:
        return u'N';
    case 70:
        return u'O';
    case 87:
        return u'P';
    case 88:
        return u'Q';
    case 73:
        return u'R';
    case 50:
        return u'S';
    case 35:
        return u'T';
    case 52:
        return u'U';
    case 37:
        return u'V';
    case 38:
        return u'W';
    case 55:
        return u'X';
    case 56:
        return u'Y';
    case 41:
        return u'Z';
    default:
        return fallback;
    }
}

bool UnpackBits(const QString &text, int n, bool *flags)
{
    bool ok = false;
    const qint32 value = text.trimmed().toInt(&ok, 10);
    if (!ok) return false;
    for (int i = 0; i <= n; ++i)
        flags[i] = (static_cast<quint32>(value) >> i) & 1u;
    return true;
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
