#include "FileTable.h"

FileTable::FileTable(QObject *parent) : QAbstractTableModel(parent)
{
    static const char16_t *builtIn[] = {u"檔案名稱", u"修改日期", u"檔案大小", u"備註文", u"圖"};
    for (int i = 0; i < ColumnCount; ++i) Captions[i] = QString::fromUtf16(builtIn[i]);
}

void FileTable::setCaptions(const QStringList &captions)
{
    for (int i = 0; i < ColumnCount && i < captions.size(); ++i) Captions[i] = captions.at(i);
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
    case Ascending: return Captions[column] + QStringLiteral("△");
    case Descending: return Captions[column] + QStringLiteral("▽");
    case SearchColumn: return Captions[column] + QStringLiteral("※");
    default: return Captions[column];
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

QString FileTable::cell(int row, int column) const
{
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

int FileTable::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(Rows.size());
}

int FileTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FileTable::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole) return QVariant();
    return cell(index.row(), index.column());
}

QVariant FileTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
    return caption(section);
}
