#pragma once

#include <QString>
#include <QStringList>

// File dialog filters made from the file masks of the main window.

// Pairs of description and pattern joined by "|": the description is the mask
// without its first character, except for the last mask of two or more (the
// catch-all), whose description is the whole mask. "*.nc", "*.*" give
// ".nc|*.nc|*.*|*.*".
QString MaskFilterText(const QStringList &masks);

// The same pairs as the name filters a file dialog takes: ".nc (*.nc)".
QStringList NameFiltersFromFilterText(const QString &filterText);

// The extension a name typed without one receives under a name filter: "nc"
// for ".nc (*.nc)", none for a pattern with wildcards in its extension ("*.*").
QString DefaultSuffixFor(const QString &nameFilter);
