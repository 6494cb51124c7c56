#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>

// One row of the file list: file name, modification time "yyyy-MM-dd hh:mm:ss",
// size in bytes, note, and "Y" when a picture of the same name exists.
struct FileRow
{
    std::array<QString, 5> cells;
    const QString &name() const { return cells[0]; }
};

// The file list's rows and the header's captions and markers. Widget-free: the
// main window shows it in a table view whose horizontal header is the file
// list's header.
class FileTable : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { NameColumn = 0, TimeColumn = 1, SizeColumn = 2, NoteColumn = 3, PictureColumn = 4, ColumnCount = 5 };
    enum Marker { NoMarker, Ascending, Descending, SearchColumn };

    explicit FileTable(QObject *parent = nullptr);

    // Plain header captions (language positions 8 to 12).
    void setCaptions(const QStringList &captions);
    QString plainCaption(int column) const;
    // The caption as the header shows it: plain, plus "△", "▽" or "※" by the marker.
    QString caption(int column) const;
    Marker marker(int column) const;
    // Every marker none, every caption plain.
    void resetMarkers();

    void clear();
    void setRows(QVector<FileRow> rows);
    void appendRow(const FileRow &row);
    const QVector<FileRow> &rows() const { return Rows; }
    const FileRow &row(int i) const { return Rows.at(i); }
    QString cell(int row, int column) const;
    void setCell(int row, int column, const QString &text);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

protected:
    void setMarker(int column, Marker marker);

    QVector<FileRow> Rows;
    std::array<QString, 5> Captions;
    std::array<Marker, 5> Markers{NoMarker, NoMarker, NoMarker, NoMarker, NoMarker};
};
