#pragma once

#include <QString>
#include <QStringList>

// The one-line form of a list of texts used throughout Option.ini: items joined
// by ","; an item holding a double quote, a comma, a blank or a control
// character is quoted with inner quotes doubled; an unquoted blank also ends an
// item when reading.
QString CommaTextJoin(const QStringList &items);
QStringList CommaTextSplit(const QString &line);
