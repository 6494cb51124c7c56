#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <vector>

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
    enum Column
    {
        NameColumn = 0,
        TimeColumn = 1,
        SizeColumn = 2,
        NoteColumn = 3,
        PictureColumn = 4,
        ColumnCount = 5
    };
    enum Marker
    {
        NoMarker,
        Ascending,
        Descending,
        SearchColumn
    };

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
    // Brings the rows in line with a new listing of the same folder, keeping
    // their order, the markers and the view's current row: rows of files still
    // listed take the new cells, rows of files no longer listed are removed,
    // and files new to the list are appended at the end, in listing order.
    // Returns true when anything changed.
    bool mergeRows(const QVector<FileRow> &rows);
    const QVector<FileRow> &rows() const { return Rows; }
    const FileRow &row(int i) const { return Rows.at(i); }
    QString cell(int row, int column) const;
    void setCell(int row, int column, const QString &text);
    // Row of the file of that name, -1 when it is not listed.
    int findRow(const QString &fileName) const;

    // --- Sorting ---------------------------------------------------------------
    // A click on header section `column`: the search marker and every other
    // column's marker go; the column's marker turns none -> △, △ -> ▽, ▽ -> △.
    // Returns true for ascending. Does not sort (see SectionSort).
    bool setSortMarker(int column);
    // setSortMarker, then sorts all rows by the column in the new direction.
    void SectionSort(int column);
    // Sorts rows left..right (inclusive) by one column. Stable: rows with equal
    // keys keep their order. Name, time and note compare by UTF-16 code units
    // (letter case included), size as 64-bit whole numbers (a cell that is not
    // a number sorts before every number), the picture column puts the "Y" rows
    // first when ascending and last when descending.
    void sortRows(int column, int left, int right, bool ascending);
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // --- Keyword search ----------------------------------------------------------
    // First column in the search-column state, -1 when there is none.
    int searchColumn() const;
    // Right click on a header section: every marker none, `column` marked "※".
    void setSearchColumn(int column);
    // The column under horizontal position x of a header whose sections have the
    // given widths: the first column whose sections 0..c together are wider than
    // x; -1 when x is past the last section.
    static int columnAtX(int x, const QList<int> &sectionWidths);
    // The column a keyword search looks at: the search column, or column 0 (which
    // then gets the "※" marker) when no column has been chosen.
    int keyWordColumn();
    // Brings the rows whose cell in `column` starts with `keyword` (exact, letter
    // case included) to the top, in their previous order, the others below in
    // theirs. An empty keyword or an empty cell never matches. Returns the
    // number of matching rows.
    int KeyWordSearch(const QString &keyword, int column);

    // --- Rows from the receive window ------------------------------------------------
    // One file-list row as comma text (five cells, or four without the picture
    // cell). Appends it unless a row of that file name is already listed.
    // Returns true when the row was appended; false when it was already there
    // or the text does not hold four or five cells.
    bool addFileData(const QString &commaText);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

protected:
    void setMarker(int column, Marker marker);
    // Puts the rows left..left+order.size()-1 into the order given (order[k] is
    // the old row that becomes row left+k), keeping the view's selection and
    // current row on the same files.
    void reorderRows(int left, const std::vector<int> &order);

    QVector<FileRow> Rows;
    std::array<QString, 5> Captions;
    std::array<Marker, 5> Markers{NoMarker, NoMarker, NoMarker, NoMarker, NoMarker};
};
