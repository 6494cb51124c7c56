#pragma once

#include <QAbstractListModel>
#include <QStringList>

// The send queue: full paths of the programs to send, in the order queued,
// duplicates allowed. Shown as a one-column list that always ends with one
// empty row, where the next entry goes.
class SendQueue : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit SendQueue(QObject *parent = nullptr);

    // Appends a full path (written into the empty last row; a new empty row follows).
    void add(const QString &fullPath);
    // Appends the file `fileName` of folder `folder`.
    void addFile(const QString &folder, const QString &fileName);
    // Removes the entry at `row`. Nothing happens on the empty last row or
    // outside the list; returns whether an entry was removed.
    bool removeAt(int row);
    // Removes every entry; only the empty row stays.
    void removeAll();
    // Every full path in queue order; the queue is empty afterwards.
    QStringList takeAll();

    // The send-queue popup: tag 0 removes the entry at `currentRow`, tag 1 all.
    void PopupClick(int tag, int currentRow);

    const QStringList &paths() const { return Paths; }
    int count() const { return static_cast<int>(Paths.size()); }
    bool isEmpty() const { return Paths.isEmpty(); }
    // True for a row that holds an entry (not the empty last row).
    bool isEntryRow(int row) const { return row >= 0 && row < Paths.size(); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QStringList Paths;
};
