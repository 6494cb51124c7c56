/*
 * Holds the file list's rows and header state as a Qt table model, so a view shows the rows under
 * a header whose captions carry the sort or search marker. Row changes are announced through
 * reset, insert, remove or dataChanged notifications. Every reordering (a header sort, sort()
 * called by a view, a keyword search) goes through reorderRows, which moves persistent indexes so
 * the view's selection follows the files. A sort click or a search-column choice clears every
 * other marker, and keyWordColumn falls back to the name column when none is marked.
 */
#include "FileTable.h"

#include "CommaText.h"

#include <QHash>
#include <QModelIndexList>
#include <QSet>
#include <algorithm>
#include <limits>
#include <numeric>

FileTable::FileTable(QObject *parent) : QAbstractTableModel(parent)
{
    // Built-in captions, one per column in column order, shown until setCaptions supplies others.
    static const char16_t *builtIn[] = {u"檔案名稱", u"修改日期", u"檔案大小", u"備註文", u"圖"};
    for (int i = 0; i < ColumnCount; ++i)
        Captions[i] = QString::fromUtf16(builtIn[i]);
}

void FileTable::setCaptions(const QStringList &captions)
{
    // A shorter list replaces only the leading captions and extra entries are ignored; three
    // captions leave the note and picture captions as they were.
    for (int i = 0; i < ColumnCount && i < captions.size(); ++i)
        Captions[i] = captions.at(i);
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

QString FileTable::plainCaption(int column) const
{
    return column >= 0 && column < ColumnCount ? Captions[column] : QString();
}

QString FileTable::caption(int column) const
{
    if (column < 0 || column >= ColumnCount) return QString();
    switch (Markers[column]) {
    case Ascending:
        return Captions[column] + QStringLiteral("△");
    case Descending:
        return Captions[column] + QStringLiteral("▽");
    case SearchColumn:
        return Captions[column] + QStringLiteral("※");
    default:
        return Captions[column];
    }
}

FileTable::Marker FileTable::marker(int column) const
{
    return column >= 0 && column < ColumnCount ? Markers[column] : NoMarker;
}

void FileTable::setMarker(int column, Marker marker)
{
    Markers[column] = marker;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void FileTable::resetMarkers()
{
    Markers.fill(NoMarker);
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

void FileTable::clear()
{
    beginResetModel();
    Rows.clear();
    endResetModel();
}

void FileTable::setRows(QVector<FileRow> rows)
{
    beginResetModel();
    Rows = std::move(rows);
    endResetModel();
}

void FileTable::appendRow(const FileRow &row)
{
    beginInsertRows(QModelIndex(), Rows.size(), Rows.size());
    Rows.append(row);
    endInsertRows();
}

bool FileTable::mergeRows(const QVector<FileRow> &rows)
{
    // The hash holds pointers into `rows`, so it is only used within this call.
    QHash<QString, const FileRow *> listed;
    listed.reserve(rows.size());
    for (const FileRow &row : rows)
        listed.insert(row.name(), &row);
    bool changed = false;
    // Walks backward so removing row i does not shift the rows still to be visited.
    for (int i = static_cast<int>(Rows.size()) - 1; i >= 0; --i) {
        const auto found = listed.constFind(Rows.at(i).name());
        if (found == listed.constEnd()) {
            beginRemoveRows(QModelIndex(), i, i);
            Rows.removeAt(i);
            endRemoveRows();
            changed = true;
        } else if (Rows.at(i).cells != (*found)->cells) {
            Rows[i].cells = (*found)->cells;
            emit dataChanged(index(i, 0), index(i, ColumnCount - 1));
            changed = true;
        }
    }
    // Built after the removals, so only names absent from the current rows are appended.
    QSet<QString> present;
    for (const FileRow &row : std::as_const(Rows))
        present.insert(row.name());
    for (const FileRow &row : rows) {
        if (present.contains(row.name())) continue;
        appendRow(row);
        changed = true;
    }
    return changed;
}

QString FileTable::cell(int row, int column) const
{
    // Out-of-range positions give an empty string, so data() can pass any index through.
    if (row < 0 || row >= Rows.size() || column < 0 || column >= ColumnCount) return QString();
    return Rows.at(row).cells[column];
}

void FileTable::setCell(int row, int column, const QString &text)
{
    if (row < 0 || row >= Rows.size() || column < 0 || column >= ColumnCount) return;
    Rows[row].cells[column] = text;
    const QModelIndex i = index(row, column);
    emit dataChanged(i, i);
}

int FileTable::findRow(const QString &fileName) const
{
    // Exact, case-sensitive comparison; the first matching row wins.
    for (int i = 0; i < Rows.size(); ++i)
        if (Rows.at(i).cells[NameColumn] == fileName) return i;
    return -1;
}

bool FileTable::setSortMarker(int column)
{
    // Out of range: no marker changes, and the result reads as ascending.
    if (column < 0 || column >= ColumnCount) return true;
    const Marker previous = Markers[column];
    // Marker none or ▽ gives ascending; △ gives descending.
    const bool ascending = previous != Ascending;
    Markers.fill(NoMarker);
    Markers[column] = ascending ? Ascending : Descending;
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    return ascending;
}

void FileTable::SectionSort(int column)
{
    if (column < 0 || column >= ColumnCount) return;
    const bool ascending = setSortMarker(column);
    sortRows(column, 0, static_cast<int>(Rows.size()) - 1, ascending);
}

namespace {
// Size cells as numbers; a cell that is not a whole number sorts first.
qint64 sizeKey(const QString &text)
{
    bool ok = false;
    // " 1024 " gives 1024; "1.5K" or an empty cell gives the minimum, so it sorts before every
    // number ascending and after them descending.
    const qint64 value = QStringView(text).trimmed().toLongLong(&ok, 10);
    return ok ? value : std::numeric_limits<qint64>::min();
}
} // namespace

void FileTable::sortRows(int column, int left, int right, bool ascending)
{
    if (column < 0 || column >= ColumnCount) return;
    left = std::max(left, 0);
    // Clamped to existing rows; one row or fewer leaves nothing to sort.
    right = std::min(right, static_cast<int>(Rows.size()) - 1);
    if (right <= left) return;

    // Absolute row numbers left..right are sorted instead of the rows themselves, so each FileRow
    // moves only once, in reorderRows.
    std::vector<int> order(static_cast<size_t>(right - left + 1));
    std::iota(order.begin(), order.end(), left);
    const QVector<FileRow> &rows = Rows;

    if (column == PictureColumn) {
        // Ascending: rows with a picture first; descending: those without one first.
        std::stable_partition(order.begin(), order.end(), [&](int r) {
            // Comparing with `ascending` flips which side stable_partition puts first.
            return (rows.at(r).cells[PictureColumn] == QLatin1String("Y")) == ascending;
        });
    } else if (column == SizeColumn) {
        // Sized to all rows and indexed by absolute row number so the comparators can use row
        // numbers directly; only left..right are filled.
        std::vector<qint64> keys(static_cast<size_t>(Rows.size()));
        for (int r = left; r <= right; ++r)
            keys[r] = sizeKey(rows.at(r).cells[SizeColumn]);
        // Descending swaps the comparator's arguments instead of reversing the result, which keeps
        // equal keys in their previous order.
        if (ascending)
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] < keys[b]; });
        else
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[b] < keys[a]; });
    } else {
        // QString's ordering compares UTF-16 code units, letter case included.
        if (ascending)
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                return rows.at(a).cells[column] < rows.at(b).cells[column];
            });
        else
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                return rows.at(b).cells[column] < rows.at(a).cells[column];
            });
    }
    reorderRows(left, order);
}

void FileTable::sort(int column, Qt::SortOrder order)
{
    sortRows(column, 0, static_cast<int>(Rows.size()) - 1, order == Qt::AscendingOrder);
}

void FileTable::reorderRows(int left, const std::vector<int> &order)
{
    // An order that leaves every row in place sends no layout signals, for example a search whose
    // matches are already at the top.
    bool moved = false;
    for (size_t k = 0; k < order.size() && !moved; ++k)
        moved = order[k] != left + static_cast<int>(k);
    if (!moved) return;

    // Views must be told before persistent indexes are read and rows move.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();

    std::vector<int> newRowOf(order.size());
    QVector<FileRow> block;
    block.reserve(static_cast<qsizetype>(order.size()));
    for (size_t k = 0; k < order.size(); ++k) {
        // newRowOf maps an old row, counted from left, to its new row: left=2, order {4,2,3} sends
        // row 4 to 2, row 2 to 3 and row 3 to 4.
        newRowOf[static_cast<size_t>(order[k] - left)] = left + static_cast<int>(k);
        // Rows are moved out into block first, since writing straight back into Rows would
        // overwrite rows not yet read.
        block.append(std::move(Rows[order[k]]));
    }
    for (size_t k = 0; k < order.size(); ++k)
        Rows[left + static_cast<int>(k)] = std::move(block[k]);

    QModelIndexList after;
    after.reserve(before.size());
    const int end = left + static_cast<int>(order.size());
    for (const QModelIndex &i : before) {
        const int r = i.row();
        // Indexes outside the reordered block keep their position.
        after.append(r >= left && r < end ? index(newRowOf[static_cast<size_t>(r - left)], i.column()) : i);
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int FileTable::searchColumn() const
{
    for (int i = 0; i < ColumnCount; ++i)
        if (Markers[i] == SearchColumn) return i;
    return -1;
}

void FileTable::setSearchColumn(int column)
{
    if (column < 0 || column >= ColumnCount) return;
    Markers.fill(NoMarker);
    Markers[column] = SearchColumn;
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

int FileTable::columnAtX(int x, const QList<int> &sectionWidths)
{
    // Widths {100,80,60}: x=150 gives column 1 (100 is not past 150, 180 is); x=240 gives -1.
    int sum = 0;
    for (int c = 0; c < sectionWidths.size() && c < ColumnCount; ++c) {
        sum += sectionWidths.at(c);
        if (sum > x) return c;
    }
    return -1;
}

int FileTable::keyWordColumn()
{
    const int k = searchColumn();
    if (k >= 0) return k;
    // Marking column 0 makes the header show which column the search uses.
    setMarker(NameColumn, SearchColumn);
    return NameColumn;
}

int FileTable::KeyWordSearch(const QString &keyword, int column)
{
    // Nothing to match: returns 0 and leaves the order untouched.
    if (keyword.isEmpty() || column < 0 || column >= ColumnCount || Rows.isEmpty()) return 0;
    std::vector<int> order(static_cast<size_t>(Rows.size()));
    std::iota(order.begin(), order.end(), 0);
    const QVector<FileRow> &rows = Rows;
    const auto split = std::stable_partition(order.begin(), order.end(), [&](int r) {
        return rows.at(r).cells[column].startsWith(keyword, Qt::CaseSensitive);
    });
    reorderRows(0, order);
    // The partition point counts the matching rows, which now fill rows 0..count-1.
    return static_cast<int>(split - order.begin());
}

bool FileTable::addFileData(const QString &commaText)
{
    const QStringList cells = CommaTextSplit(commaText);
    // With four cells the picture cell stays empty.
    if (cells.size() != ColumnCount && cells.size() != ColumnCount - 1) return false;
    if (findRow(cells.at(NameColumn)) >= 0) return false;
    FileRow row;
    for (int i = 0; i < cells.size(); ++i)
        row.cells[i] = cells.at(i);
    appendRow(row);
    return true;
}

int FileTable::rowCount(const QModelIndex &parent) const
{
    // A flat table: a valid parent has no child rows.
    return parent.isValid() ? 0 : static_cast<int>(Rows.size());
}

int FileTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FileTable::data(const QModelIndex &index, int role) const
{
    // Only the display role is answered; other roles get an empty QVariant.
    if (!index.isValid() || role != Qt::DisplayRole) return QVariant();
    return cell(index.row(), index.column());
}

QVariant FileTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
    return caption(section);
}
