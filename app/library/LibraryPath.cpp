/*
 * Builds the library's path texts in Qt's "/" form and orders names; each function works on the
 * text alone and never touches the disk.
 */
#include "LibraryPath.h"

#include <QDir>

QString JoinFolderPath(const QString &folder, const QString &name)
{
    const QString base = QDir::fromNativeSeparators(folder);
    if (base.isEmpty()) return name;
    // A folder that already ends in "/", such as a root like "/" or "C:/", gets no second
    // separator.
    if (base.endsWith(QLatin1Char('/'))) return base + name;
    return base + QLatin1Char('/') + name;
}

QString PictureNameFor(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // Only the last dot counts: "a.b.nc" gives "a.b.jpg" and "prog" gives "prog.jpg".
    return (dot < 0 ? fileName : fileName.left(dot)) + QStringLiteral(".jpg");
}

QString PicturePathFor(const QString &filePath)
{
    const QString path = QDir::fromNativeSeparators(filePath);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // With no slash, lastIndexOf gives -1, so left(0) is empty and mid(0) is the whole name.
    return path.left(slash + 1) + PictureNameFor(path.mid(slash + 1));
}

bool NameLess(const QString &a, const QString &b)
{
    const int c = a.compare(b, Qt::CaseInsensitive);
    // Names equal apart from case fall back to code units: "Abc" comes before "abc" because 'A' is
    // below 'a'.
    return c != 0 ? c < 0 : a < b;
}
