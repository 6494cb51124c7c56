/*
 * Holds the queued paths in one list and wraps every change in the model's begin/end insert or
 * remove calls, so attached views see each row appear or vanish as it happens. Views always get
 * one row more than the list holds: the trailing empty row.
 */
#include "SendQueue.h"

#include "LibraryPath.h"

SendQueue::SendQueue(QObject *parent) : QAbstractListModel(parent) {}

void SendQueue::add(const QString &fullPath)
{
    // The entry goes in above the empty last row.
    const int row = count();
    beginInsertRows(QModelIndex(), row, row);
    Paths.append(fullPath);
    endInsertRows();
}

void SendQueue::addFile(const QString &folder, const QString &fileName)
{
    add(JoinFolderPath(folder, fileName));
}

bool SendQueue::removeAt(int row)
{
    if (!isEntryRow(row)) return false;
    beginRemoveRows(QModelIndex(), row, row);
    Paths.removeAt(row);
    endRemoveRows();
    return true;
}

void SendQueue::removeAll()
{
    if (Paths.isEmpty()) return;
    beginRemoveRows(QModelIndex(), 0, count() - 1);
    Paths.clear();
    endRemoveRows();
}

QStringList SendQueue::takeAll()
{
    const QStringList all = Paths;
    removeAll();
    return all;
}

void SendQueue::PopupClick(int tag, int currentRow)
{
    if (tag == 0)
        removeAt(currentRow);
    else if (tag == 1)
        removeAll();
}

int SendQueue::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count() + 1;
}

QVariant SendQueue::data(const QModelIndex &index, int role) const
{
    // A row equal to count() is the empty last row and gets through, so it shows empty text as
    // both display and tooltip; rows past it get no data.
    if (!index.isValid() || index.column() != 0 || index.row() > count()) return QVariant();
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return QVariant();
    return isEntryRow(index.row()) ? Paths.at(index.row()) : QString();
}
