#pragma once

#include "TextFile.h"

#include <QString>
#include <QStringList>

// A section of a shipped language file (from the source tree's "language" folder).
inline QStringList shippedLines(const QString &file, const QString &section)
{
    QStringList lines;
    if (!TextFile::readLines(qEnvironmentVariable("CORVEL_SOURCE_DIR") + "/language/" + file, &lines))
        return {};
    const qsizetype from = lines.indexOf(section) + 1;
    qsizetype to = from;
    while (to < lines.size() && !lines.at(to).startsWith(QLatin1Char('[')))
        ++to;
    return from > 0 ? lines.mid(from, to - from) : QStringList();
}
