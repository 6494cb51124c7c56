/*
 * Converts between the window's file masks, the "|"-joined filter text and a file dialog's name
 * filters, and picks the extension that goes with a chosen filter.
 */
#include "MaskFilter.h"

QString MaskFilterText(const QStringList &masks)
{
    QStringList parts;
    for (int i = 0; i < masks.size(); ++i) {
        const QString &m = masks.at(i);
        // A single mask is never treated as the catch-all: for the one mask "*.nc", last is false
        // and the pair is ".nc|*.nc".
        const bool last = masks.size() > 1 && i == masks.size() - 1;
        parts << (last ? m : m.mid(1)) << m;
    }
    return parts.join(QLatin1Char('|'));
}

QStringList NameFiltersFromFilterText(const QString &filterText)
{
    const QStringList parts = filterText.split(QLatin1Char('|'));
    QStringList filters;
    // Parts are read two at a time; an odd part left at the end without its pattern is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << QStringLiteral("%1 (%2)").arg(parts.at(i), parts.at(i + 1));
    return filters;
}

QString DefaultSuffixFor(const QString &nameFilter)
{
    const qsizetype open = nameFilter.lastIndexOf(QLatin1Char('('));
    const qsizetype close = nameFilter.lastIndexOf(QLatin1Char(')'));
    const QString patterns =
        open >= 0 && close > open ? nameFilter.mid(open + 1, close - open - 1) : nameFilter;
    // Only the first of several space-separated patterns counts, so ".nc (*.nc *.tap)" gives "nc".
    const QString pattern = patterns.trimmed().section(QLatin1Char(' '), 0, 0);
    const qsizetype dot = pattern.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return QString();
    const QString suffix = pattern.mid(dot + 1);
    for (QChar c : suffix)
        if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[')) return QString();
    return suffix;
}
