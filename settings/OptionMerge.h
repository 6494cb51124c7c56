#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Three-way merge of one section of Option.ini when the file changed on disk
// while Corvel ran: `base` is the section as Corvel read it, `ours` as Corvel
// holds it now, `theirs` as the file holds it now. An item only Corvel changed
// takes Corvel's value; one only the file changed keeps the file's; one both
// changed to different values keeps the file's and is listed as a conflict.
namespace OptionMerge {

struct Conflict
{
    QString item;    // the key, the port setting's name, or "line N"
    QString kept;    // the file's value (empty: the file removed the item)
    QString dropped; // Corvel's value (empty: Corvel removed the item)
    int index = -1;  // byPosition: the item's position
};

// Items addressed by position (the fixed lines of [Main], [General] and
// [Editor], the slots of [WindowsSize]); `names` names the positions in
// conflicts (a key each), "line N" (from 1) past its end.
QStringList byPosition(const QStringList &base, const QStringList &ours, const QStringList &theirs,
                       const QStringList &names, QList<Conflict> *conflicts);

// Port settings of [Transfer], addressed by their names (the first field; a
// name that occurs twice is told apart by its occurrence). An item Corvel
// added comes after the one it follows in Corvel's list.
QStringList byName(const QStringList &base, const QStringList &ours, const QStringList &theirs,
                   QList<Conflict> *conflicts);

} // namespace OptionMerge
