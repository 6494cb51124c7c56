#pragma once

#include <QString>
#include <QStringList>

// The text at `position` of a language list, or the window's built-in caption
// when the language file has no such line.
inline QString LanguageText(const QStringList &lines, int position, const QString &builtIn = QString())
{
    return position >= 0 && position < lines.size() ? lines.at(position) : builtIn;
}

// True when the language file supplied the line at `position`.
inline bool HasLanguageText(const QStringList &lines, int position)
{
    return position >= 0 && position < lines.size();
}
