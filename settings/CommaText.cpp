/*
 * Joins a list of texts into one comma-separated line and splits such a line back into items. An
 * item is put in double quotes when it holds a quote, a comma or a character from 1 to 32. Outside
 * quotes, those blanks and control characters also end an item, so `a b` splits into two items.
 */
#include "CommaText.h"

namespace {
bool isBlankOrControl(QChar c)
{
    const ushort u = c.unicode();
    return u >= 1 && u <= 32;
}

bool needsQuotes(const QString &item)
{
    for (QChar c : item)
        if (c == QLatin1Char('"') || c == QLatin1Char(',') || isBlankOrControl(c)) return true;
    return false;
}
} // namespace

QString CommaTextJoin(const QStringList &items)
{
    if (items.isEmpty()) return QString();
    // A single empty item is written as two quotes, because an empty line splits into no items;
    // splitting the joined text then gives the same list back.
    if (items.size() == 1 && items.first().isEmpty()) return QStringLiteral("\"\"");
    QString out;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0) out += QLatin1Char(',');
        const QString &item = items.at(i);
        if (needsQuotes(item)) {
            QString quoted = item;
            // A quote inside the item is doubled: a"b is written as "a""b".
            quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            out += QLatin1Char('"') + quoted + QLatin1Char('"');
        } else {
            out += item;
        }
    }
    return out;
}

QStringList CommaTextSplit(const QString &line)
{
    QStringList items;
    const qsizetype n = line.size();
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < n && isBlankOrControl(line.at(i)))
            ++i;
    };
    skipBlanks();
    while (i < n) {
        QString item;
        if (line.at(i) == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (line.at(i) == QLatin1Char('"')) {
                    // A doubled quote stands for one quote in the item, and any other quote closes
                    // the item. A quote that is never closed runs the item to the end of the line.
                    if (i + 1 < n && line.at(i + 1) == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                    } else {
                        ++i;
                        break;
                    }
                } else {
                    item += line.at(i++);
                }
            }
        } else {
            const qsizetype start = i;
            while (i < n && line.at(i) != QLatin1Char(',') && !isBlankOrControl(line.at(i)))
                ++i;
            item = line.mid(start, i - start);
        }
        items << item;
        skipBlanks();
        if (i < n && line.at(i) == QLatin1Char(',')) {
            // A comma that ends the line means an empty last item: `a,` splits into a and an empty
            // text, which is how join writes that list.
            if (i == n - 1) items << QString();
            ++i;
            skipBlanks();
        }
    }
    return items;
}
