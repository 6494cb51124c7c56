#pragma once

#include "TextFile.h"

#include <QRegularExpression>
#include <QStringList>

// A section of a shipped language file (language/ in the sources); empty when it cannot be read.
inline QStringList shippedLines(const QString &file, const QString &section)
{
    QStringList lines;
    if (!TextFile::readLines(qEnvironmentVariable("CORVEL_SOURCE_DIR") + "/language/" + file, &lines))
        return {};
    const qsizetype from = lines.indexOf(section) + 1;
    qsizetype to = from;
    // A section header is a word in brackets ("[... text ...]" is a line of a section).
    static const QRegularExpression header(QStringLiteral("^\\[[A-Za-z]+\\]$"));
    while (to < lines.size() && !header.match(lines.at(to)).hasMatch())
        ++to;
    return from > 0 ? lines.mid(from, to - from) : QStringList();
}
