/*
 * Merges one Option.ini section three ways. byPosition pairs items by index, byName pairs port
 * settings by name and occurrence, and both pass each triple to mergeItem, where an empty optional
 * means the item is absent. An absent outcome drops the item, and conflicts are recorded only when
 * a list is passed.
 */
#include "OptionMerge.h"

#include "CommaText.h"

#include <QHash>
#include <optional>

namespace OptionMerge {

namespace {

using Item = std::optional<QString>;

// One item's outcome; a conflict when both sides changed it, each its own way.
Item mergeItem(const Item &base, const Item &ours, const Item &theirs, bool *conflict)
{
    *conflict = false;
    // Example: base "a", ours "a", theirs "b" gives "b". Base "a", ours "b", theirs absent is a
    // conflict that keeps the absence, so the item is removed.
    if (ours == base) return theirs;
    if (theirs == base || theirs == ours) return ours;
    *conflict = true;
    return theirs;
}

struct Keyed
{
    QStringList order;            // keys in list order
    QHash<QString, QString> line; // key -> line
    QHash<QString, QString> name; // key -> port setting name
};

Keyed keyed(const QStringList &lines)
{
    Keyed k;
    QHash<QString, int> seen;
    for (const QString &line : lines) {
        const QString name = CommaTextSplit(line).value(0);
        // Occurrences count from 0 per name, so a second "Mill" line gets the key "Mill" + U+001F
        // + "1" and the display name "Mill (2)".
        const int occurrence = seen[name]++;
        const QString key = name + QChar(0x1F) + QString::number(occurrence);
        k.order << key;
        k.line.insert(key, line);
        k.name.insert(key, occurrence == 0 ? name : QStringLiteral("%1 (%2)").arg(name).arg(occurrence + 1));
    }
    return k;
}

Item find(const Keyed &k, const QString &key)
{
    const auto it = k.line.constFind(key);
    return it == k.line.constEnd() ? Item() : Item(*it);
}

} // namespace

QStringList byPosition(const QStringList &base, const QStringList &ours, const QStringList &theirs,
                       const QStringList &names, QList<Conflict> *conflicts)
{
    QStringList out;
    const qsizetype n = std::max({base.size(), ours.size(), theirs.size()});
    for (qsizetype i = 0; i < n; ++i) {
        // Past a list's end an item counts as absent, so a trailing line that only the program
        // removed disappears.
        auto at = [i](const QStringList &l) { return i < l.size() ? Item(l.at(i)) : Item(); };
        bool conflict = false;
        const Item merged = mergeItem(at(base), at(ours), at(theirs), &conflict);
        if (conflict && conflicts)
            conflicts->append({i < names.size() ? names.at(i) : QStringLiteral("line %1").arg(i + 1),
                               at(theirs).value_or(QString()), at(ours).value_or(QString()), static_cast<int>(i)});
        if (merged) out << *merged;
    }
    return out;
}

QStringList byName(const QStringList &base, const QStringList &ours, const QStringList &theirs,
                   QList<Conflict> *conflicts)
{
    const Keyed b = keyed(base);
    const Keyed o = keyed(ours);
    const Keyed t = keyed(theirs);
    QStringList keys; // the outcome's keys, in order
    QHash<QString, QString> lines;
    auto decide = [&](const QString &key) -> Item {
        bool conflict = false;
        const Item merged = mergeItem(find(b, key), find(o, key), find(t, key), &conflict);
        if (conflict && conflicts)
            conflicts->append({t.name.value(key, o.name.value(key)), find(t, key).value_or(QString()),
                               find(o, key).value_or(QString())});
        return merged;
    };
    // The file's items in the file's order.
    for (const QString &key : t.order) {
        if (const Item merged = decide(key)) {
            keys << key;
            lines.insert(key, *merged);
        }
    }
    // Corvel's items the file does not hold: added by Corvel (they come after
    // the item they follow in Corvel's list), or removed by the file.
    QString previous;
    for (const QString &key : o.order) {
        // A key the file lacks is either new in the program's list, and so kept, or removed by the
        // file. A removed key is dropped, and it is a conflict when the program had changed it.
        if (!lines.contains(key) && !t.line.contains(key)) {
            if (const Item merged = decide(key)) {
                // Example: program order A,X,B with the file holding A,B gives A,X,B. An empty
                // previous puts the item first.
                const qsizetype at = previous.isEmpty() ? 0 : keys.indexOf(previous) + 1;
                keys.insert(at, key);
                lines.insert(key, *merged);
            }
        }
        // Only keys in the outcome become the anchor, so an item the file removed never anchors
        // the next one.
        if (lines.contains(key)) previous = key;
    }
    QStringList out;
    for (const QString &key : keys)
        out << lines.value(key);
    return out;
}

} // namespace OptionMerge
