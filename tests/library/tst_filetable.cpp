// The file list's rows: sorting, markers, keyword search, rows from the
// receive window; the send queue; the deferred workers.
#include "FileTable.h"
#include "LibraryWorkers.h"
#include "SendQueue.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

namespace {
// Fills the five cells in column order name, time, size, note, picture; omitted cells stay empty
// strings, so each case sets only the column it tests and the name stays a unique label for
// checking the result.
FileRow makeRow(const QString &name, const QString &time = {}, const QString &size = {},
                const QString &note = {}, const QString &picture = {})
{
    FileRow row;
    row.cells = {name, time, size, note, picture};
    return row;
}

// Reads the row names in the table's current order, so every sort, search or merge below is
// checked by the order of names alone.
QStringList names(const FileTable &table)
{
    QStringList out;
    for (const FileRow &row : table.rows())
        out << row.name();
    return out;
}

// Collects every caption as shown, including any "△", "▽" or "※" appended, so one comparison
// checks which column carries which marker and that no other column has one.
QStringList captions(const FileTable &table)
{
    QStringList out;
    for (int c = 0; c < FileTable::ColumnCount; ++c)
        out << table.caption(c);
    return out;
}
} // namespace

class FileTableTest : public QObject
{
    Q_OBJECT
private slots:
    void sortsByColumn_data();
    void sortsByColumn();
    void sortKeepsCellsTogetherAndSelection();
    void threeClicksGiveAscendingDescendingAscending();
    void searchColumnMarker();
    void keyWordSearch_data();
    void keyWordSearch();
    void keyWordWithoutSearchColumnMarksNameColumn();
    void mergeFollowsTheDiskKeepingOrderAndMarkers();
    void addFileData_data();
    void addFileData();
    void sendQueue();
    void workersRunAfterTheHandlerInOrder();
};

// Each case: rows given by one column's cells (names are r0, r1 ...), and the
// expected order of names after sorting by that column.
void FileTableTest::sortsByColumn_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QStringList>("expected");

    // Text order would give "10", "100", "9"; numeric order gives 9 (r1), 10 (r2), 100 (r0).
    const QStringList sizes{"100", "9", "10"};
    QTest::newRow("size numeric asc") << 2 << true << sizes << QStringList{"r1", "r2", "r0"};
    QTest::newRow("size numeric desc") << 2 << false << sizes << QStringList{"r0", "r2", "r1"};
    // All three values exceed 32-bit int range, so the size key must keep more than 32 bits:
    // 2147483648 (r2) < 4294967297 (r1) < 5000000000 (r0).
    QTest::newRow("size beyond 32 bits") << 2 << true << QStringList{"5000000000", "4294967297", "2147483648"}
                                         << QStringList{"r2", "r1", "r0"};
    // Fixed-width date-time text: 2023-12-31 (r1) comes first, then 09:59:58 (r2) before 10:00:00
    // (r0) on the same day.
    const QStringList times{"2024-03-01 10:00:00", "2023-12-31 23:59:58", "2024-03-01 09:59:58"};
    QTest::newRow("time asc") << 1 << true << times << QStringList{"r1", "r2", "r0"};
    QTest::newRow("time desc") << 1 << false << times << QStringList{"r0", "r2", "r1"};
    // Code units, letter case included: 'B' (66) before 'a' (97); empty first.
    QTest::newRow("note asc") << 3 << true << QStringList{"a", "B", "", "b"}
                              << QStringList{"r2", "r1", "r0", "r3"};
    // With no equal keys, descending is the exact reverse of ascending: "b" (r3), "a" (r0), "B"
    // (r1), "" (r2).
    QTest::newRow("note desc") << 3 << false << QStringList{"a", "B", "", "b"}
                               << QStringList{"r3", "r0", "r1", "r2"};
    // Equal keys keep their previous order, both ways.
    QTest::newRow("note ties stable asc")
        << 3 << true << QStringList{"x", "a", "x", "a"} << QStringList{"r1", "r3", "r0", "r2"};
    // Descending is not the reverse of ascending here: the "x" rows r0 and r2 come first in their
    // input order, then the "a" rows r1 and r3, also in input order.
    QTest::newRow("note ties stable desc")
        << 3 << false << QStringList{"x", "a", "x", "a"} << QStringList{"r0", "r2", "r1", "r3"};
    QTest::newRow("all equal asc") << 2 << true << QStringList{"7", "7", "7", "7"}
                                   << QStringList{"r0", "r1", "r2", "r3"};
    QTest::newRow("all equal desc") << 2 << false << QStringList{"7", "7", "7", "7"}
                                    << QStringList{"r0", "r1", "r2", "r3"};
    // A size that is not a number sorts below every number: "" (r1), then 1 (r2), then 3 (r0).
    QTest::newRow("size not a number first")
        << 2 << true << QStringList{"3", "", "1"} << QStringList{"r1", "r2", "r0"};
    // The picture column puts "Y" rows before empty ones when ascending, the opposite of plain
    // text order where the empty string is lowest; each group keeps its input order.
    QTest::newRow("picture asc Y first stable")
        << 4 << true << QStringList{"", "Y", "", "Y"} << QStringList{"r1", "r3", "r0", "r2"};
    // Descending puts the empty cells first, r1 then r3, followed by the "Y" rows r0 then r2,
    // again in input order.
    QTest::newRow("picture desc Y last stable")
        << 4 << false << QStringList{"Y", "", "Y", ""} << QStringList{"r1", "r3", "r0", "r2"};
    QTest::newRow("picture all Y") << 4 << true << QStringList{"Y", "Y", "Y"}
                                   << QStringList{"r0", "r1", "r2"};
    QTest::newRow("picture none Y desc")
        << 4 << false << QStringList{"", "", ""} << QStringList{"r0", "r1", "r2"};
}

void FileTableTest::sortsByColumn()
{
    QFETCH(int, column);
    QFETCH(bool, ascending);
    QFETCH(QStringList, cells);
    QFETCH(QStringList, expected);

    FileTable table;
    // The tester checks the model's signals and row counts on every change, so a sort that
    // misreports its moves fails here and not only in the order check.
    QAbstractItemModelTester tester(&table);
    QVector<FileRow> rows;
    for (int i = 0; i < cells.size(); ++i) {
        FileRow row = makeRow(QStringLiteral("r%1").arg(i));
        row.cells[column] = cells.at(i);
        rows << row;
    }
    table.setRows(rows);
    // The last row is passed as an index, not a count: three rows sort over 0..2 inclusive.
    table.sortRows(column, 0, table.rowCount() - 1, ascending);
    QCOMPARE(names(table), expected);
}

void FileTableTest::sortKeepsCellsTogetherAndSelection()
{
    FileTable table;
    table.setRows({makeRow("9.nc", "2024-01-01 00:00:00", "9", "nine", "Y"),
                   makeRow("100.nc", "2024-01-02 00:00:00", "100", "hundred", ""),
                   makeRow("10.nc", "2024-01-03 00:00:00", "10", "ten", "Y")});
    // A persistent index moves only when the model reports the move, so the row checks below show
    // that sortRows carries the current cell along with its row.
    const QPersistentModelIndex current = table.index(0, 3); // the view's current cell on "9.nc"

    table.sortRows(FileTable::NameColumn, 0, 2, true);
    // As text, '1' sorts before '9', and "10.nc" is a prefix of "100.nc", which gives 10, 100, 9.
    QCOMPARE(names(table), (QStringList{"10.nc", "100.nc", "9.nc"})); // text order
    table.sortRows(FileTable::SizeColumn, 0, 2, true);
    QCOMPARE(names(table), (QStringList{"9.nc", "10.nc", "100.nc"})); // numeric order
    // The whole row moves as one: every cell of "10.nc" stays with its name after two sorts.
    QCOMPARE(table.row(1).cells, (std::array<QString, 5>{"10.nc", "2024-01-03 00:00:00", "10", "ten", "Y"}));
    QCOMPARE(current.row(), 0);
    table.sortRows(FileTable::SizeColumn, 0, 2, false);
    // Descending by size gives 100, 10, 9, so "9.nc" ends at row 2 and the index still reads its
    // note.
    QCOMPARE(current.row(), 2);
    QCOMPARE(current.data().toString(), QStringLiteral("nine"));

    // Only the given rows move.
    table.setRows({makeRow("c"), makeRow("b"), makeRow("a"), makeRow("0")});
    // Only rows 1 and 2 ("b", "a") are sorted; "0" at row 3 would sort first, but it stays outside
    // the range.
    table.sortRows(FileTable::NameColumn, 1, 2, true);
    QCOMPARE(names(table), (QStringList{"c", "a", "b", "0"}));
}

void FileTableTest::threeClicksGiveAscendingDescendingAscending()
{
    FileTable table;
    table.setCaptions({"Name", "Time", "Size", "Note", "Pic"});
    table.setRows({makeRow("b", {}, "2"), makeRow("a", {}, "1"), makeRow("c", {}, "3")});
    QSignalSpy header(&table, &QAbstractItemModel::headerDataChanged);

    // The first click on a column sorts ascending and appends "△" to its caption only.
    table.SectionSort(FileTable::NameColumn);
    QCOMPARE(captions(table), (QStringList{"Name△", "Time", "Size", "Note", "Pic"}));
    QCOMPARE(names(table), (QStringList{"a", "b", "c"}));
    table.SectionSort(FileTable::NameColumn);
    QCOMPARE(table.caption(0), QStringLiteral("Name▽"));
    QCOMPARE(names(table), (QStringList{"c", "b", "a"}));
    // The third click returns to ascending: after the first click the clicks alternate between the
    // two directions.
    table.SectionSort(FileTable::NameColumn);
    QCOMPARE(table.caption(0), QStringLiteral("Name△"));
    QCOMPARE(names(table), (QStringList{"a", "b", "c"}));
    // Caption changes are sent through headerDataChanged, so a view redraws its header.
    QVERIFY(!header.isEmpty());

    // Another column starts ascending and clears the first one's marker.
    table.SectionSort(FileTable::SizeColumn);
    QCOMPARE(captions(table), (QStringList{"Name", "Time", "Size△", "Note", "Pic"}));
    // resetMarkers removes every marker and leaves the plain captions that setCaptions gave.
    table.resetMarkers();
    QCOMPARE(captions(table), (QStringList{"Name", "Time", "Size", "Note", "Pic"}));

    // An empty list sorts to nothing, markers still follow the clicks.
    FileTable empty;
    // With no rows there is nothing to move, but the marker state still advances as for a full
    // list.
    empty.SectionSort(FileTable::NoteColumn);
    QCOMPARE(empty.marker(FileTable::NoteColumn), FileTable::Ascending);
    QCOMPARE(empty.rowCount(), 0);
}

void FileTableTest::searchColumnMarker()
{
    FileTable table;
    table.setCaptions({"Name", "Time", "Size", "Note", "Pic"});
    // A sort marker is set first to show that marking a search column removes it.
    table.SectionSort(FileTable::NameColumn);

    // Right click over the note header (sections 101 wide: x 303..403 is column 3).
    const QList<int> widths{101, 101, 101, 101, 101};
    // columnAtX adds up section widths: x from 0 to 100 is in column 0, 101 starts column 1, 350
    // lies in 303..403 and so in column 3, and 505 equals the total width, which is past the last
    // section and gives -1.
    QCOMPARE(FileTable::columnAtX(0, widths), 0);
    QCOMPARE(FileTable::columnAtX(100, widths), 0);
    QCOMPARE(FileTable::columnAtX(101, widths), 1);
    QCOMPARE(FileTable::columnAtX(350, widths), 3);
    QCOMPARE(FileTable::columnAtX(505, widths), -1);
    // The "※" goes on the note column and the "△" on the name column is removed: the captions show
    // one marker at a time.
    table.setSearchColumn(FileTable::columnAtX(350, widths));
    QCOMPARE(captions(table), (QStringList{"Name", "Time", "Size", "Note※", "Pic"}));
    QCOMPARE(table.searchColumn(), 3);

    // A later click on any header removes the "※".
    table.SectionSort(FileTable::TimeColumn);
    QCOMPARE(captions(table), (QStringList{"Name", "Time△", "Size", "Note", "Pic"}));
    // -1 means no search column is set.
    QCOMPARE(table.searchColumn(), -1);
    // Clicking the search column itself sorts it ascending.
    table.setSearchColumn(FileTable::NoteColumn);
    // A click on the marked search column does not treat "※" as a sort state; it starts ascending
    // like any first click.
    table.SectionSort(FileTable::NoteColumn);
    QCOMPARE(captions(table), (QStringList{"Name", "Time", "Size", "Note△", "Pic"}));
}

void FileTableTest::keyWordSearch_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("matches");

    const QStringList rows{"O1200.nc", "A.nc", "O1234.nc", "o1299.nc"};
    // Matching is case-sensitive, so "o1299.nc" stays; the two matches move to the top in their
    // previous order, the rest follow in theirs, and 2 is returned.
    QTest::newRow("O12 exact case") << "O12" << rows
                                    << QStringList{"O1200.nc", "O1234.nc", "A.nc", "o1299.nc"} << 2;
    // An empty keyword matches nothing: the count is 0 and the order is unchanged.
    QTest::newRow("empty keyword") << "" << rows << rows << 0;
    QTest::newRow("no match") << "X" << rows << rows << 0;
    QTest::newRow("later rows keep order")
        << "o" << QStringList{"a", "o2", "b", "o1", "c"} << QStringList{"o2", "o1", "a", "b", "c"} << 2;
    // An empty cell never contains the keyword, so only "a" matches and moves ahead of it.
    QTest::newRow("empty cell never matches") << "a" << QStringList{"", "a"} << QStringList{"a", ""} << 1;
}

void FileTableTest::keyWordSearch()
{
    QFETCH(QString, keyword);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(int, matches);

    FileTable table;
    QVector<FileRow> rows;
    for (const QString &name : before)
        rows << makeRow(name);
    table.setRows(rows);
    // The return value is the number of rows that matched and moved up.
    QCOMPARE(table.KeyWordSearch(keyword, FileTable::NameColumn), matches);
    QCOMPARE(names(table), after);
}

void FileTableTest::keyWordWithoutSearchColumnMarksNameColumn()
{
    FileTable table;
    table.setCaptions({"Name", "Time", "Size", "Note", "Pic"});
    table.setRows({makeRow("b", {}, {}, "x1"), makeRow("a", {}, {}, "y1"), makeRow("c", {}, {}, "x2")});
    table.SectionSort(FileTable::SizeColumn);
    // With no search column set, keyWordColumn falls back to the name column (0) and marks it with
    // "※".
    const int k = table.keyWordColumn();
    QCOMPARE(k, 0);
    // The size marker is not touched by the keyword search.
    QCOMPARE(captions(table), (QStringList{"Name※", "Time", "Size△", "Note", "Pic"}));

    table.setSearchColumn(FileTable::NoteColumn);
    // Once a search column is set, keyWordColumn returns it instead of the name column.
    QCOMPARE(table.keyWordColumn(), 3);
    // "x" is found in the notes "x1" of b and "x2" of c, so they move ahead of "a" and keep their
    // order.
    table.KeyWordSearch("x", table.keyWordColumn());
    QCOMPARE(names(table), (QStringList{"b", "c", "a"}));
}

// A folder listed again to follow the disk: the rows keep the operator's
// order and markers and the view's current row; changed files take their new
// cells, files gone go, new files come last.
void FileTableTest::mergeFollowsTheDiskKeepingOrderAndMarkers()
{
    FileTable table;
    QAbstractItemModelTester tester(&table);
    table.setRows({makeRow("c.nc", "t1", "30"), makeRow("a.nc", "t1", "10"), makeRow("b.nc", "t1", "20")});
    // After this sort the rows are a (10), b (20), c (30).
    table.SectionSort(FileTable::SizeColumn); // a, b, c by size, "△" on the size column
    const QPersistentModelIndex current = table.index(1, 0); // "b.nc"
    const QString marked = table.caption(FileTable::SizeColumn);

    // Listed in name order, as the folder gives them: b changed, c gone, d new.
    QVERIFY(table.mergeRows({makeRow("a.nc", "t1", "10"), makeRow("b.nc", "t2", "25", "", "Y"),
                             makeRow("d.nc", "t2", "5")}));
    // mergeRows returns true when anything changed: b takes its new cells in place, c is removed,
    // and d is appended last although its size 5 would sort first, so the rows are not sorted
    // again.
    QCOMPARE(names(table), (QStringList{"a.nc", "b.nc", "d.nc"}));
    QCOMPARE(table.row(1).cells, (std::array<QString, 5>{"b.nc", "t2", "25", "", "Y"}));
    // The persistent index on b follows it, so the merge reports row changes instead of resetting
    // the model.
    QCOMPARE(current.data().toString(), QStringLiteral("b.nc"));
    QCOMPARE(table.caption(FileTable::SizeColumn), marked);

    // Nothing changed on disk: nothing changes.
    QSignalSpy changes(&table, &QAbstractItemModel::dataChanged);
    // The same three files listed in another order with identical cells give false and send no
    // dataChanged: rows are matched by name, not by position.
    QVERIFY(!table.mergeRows({makeRow("d.nc", "t2", "5"), makeRow("a.nc", "t1", "10"),
                              makeRow("b.nc", "t2", "25", "", "Y")}));
    QCOMPARE(changes.count(), 0);
    QCOMPARE(names(table), (QStringList{"a.nc", "b.nc", "d.nc"}));
    // The folder is gone: no rows.
    QVERIFY(table.mergeRows({}));
    // An empty listing removes every row and counts as a change.
    QCOMPARE(table.rowCount(), 0);
}

void FileTableTest::addFileData_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("appended");
    QTest::addColumn<QStringList>("lastRow");

    // Cells are split on commas; quoted cells lose their quotes and a doubled quote inside becomes
    // one, so the note reads it's "new".
    QTest::newRow("five cells") << "O9.nc,\"2024-05-01 12:00:00\",120,\"it's \"\"new\"\"\",Y" << true
                                << QStringList{"O9.nc", "2024-05-01 12:00:00", "120", "it's \"new\"", "Y"};
    // A line with four cells is accepted and leaves the picture cell empty.
    QTest::newRow("four cells") << "O9.nc,\"2024-05-01 12:00:00\",120,note" << true
                                << QStringList{"O9.nc", "2024-05-01 12:00:00", "120", "note", ""};
    // A name that is already listed is not appended and does not update the listed row; the last
    // row is still "a.nc".
    QTest::newRow("listed name") << "b.nc,\"2024-05-01 12:00:00\",1,changed,Y" << false
                                 << QStringList{"a.nc", "t", "1", "", ""};
    // Fewer than four cells are rejected and the table is unchanged.
    QTest::newRow("three cells") << "O9.nc,x,y" << false << QStringList{"a.nc", "t", "1", "", ""};
}

void FileTableTest::addFileData()
{
    QFETCH(QString, text);
    QFETCH(bool, appended);
    QFETCH(QStringList, lastRow);

    FileTable table;
    table.setRows({makeRow("b.nc", "t", "2", "old"), makeRow("a.nc", "t", "1")});
    // addFileData returns whether a row was appended.
    QCOMPARE(table.addFileData(text), appended);
    QCOMPARE(table.rowCount(), appended ? 3 : 2);
    const FileRow &last = table.row(table.rowCount() - 1);
    QCOMPARE(QStringList(last.cells.begin(), last.cells.end()), lastRow);
    QCOMPARE(table.cell(0, FileTable::NoteColumn), QStringLiteral("old")); // the listed row is never updated

    FileTable empty;
    // "x.nc,t,1,," splits into five cells, the last two empty, and an empty table accepts it as
    // its first row.
    QVERIFY(empty.addFileData("x.nc,t,1,,"));
    QCOMPARE(empty.rowCount(), 1);
}

void FileTableTest::sendQueue()
{
    SendQueue queue;
    QAbstractItemModelTester tester(&queue);
    // The queue always shows one more row than it holds entries: a blank last row with empty text.
    QCOMPARE(queue.rowCount(), 1); // the empty row where the next entry goes
    QCOMPARE(queue.data(queue.index(0)).toString(), QString());

    queue.addFile("/nc/lathe", "O1.nc");
    // A trailing separator on the folder does not double the slash in the joined path, and the
    // same file added twice gives two entries.
    queue.addFile("/nc/lathe/", "O1.nc"); // the same file twice
    queue.addFile("/nc/mill", "O2.nc");
    QCOMPARE(queue.paths(), (QStringList{"/nc/lathe/O1.nc", "/nc/lathe/O1.nc", "/nc/mill/O2.nc"}));
    // Three entries plus the blank row.
    QCOMPARE(queue.rowCount(), 4);
    QCOMPARE(queue.data(queue.index(3)).toString(), QString());

    // With 0 as its first argument PopupClick removes the entry at the given row, as the call on
    // row 0 below shows; on the blank last row it does nothing.
    queue.PopupClick(0, 3); // on the empty last row: nothing
    QCOMPARE(queue.count(), 3);
    // An index past the last entry returns false and leaves the queue as it is.
    QVERIFY(!queue.removeAt(7));
    queue.PopupClick(0, 0);
    QCOMPARE(queue.paths(), (QStringList{"/nc/lathe/O1.nc", "/nc/mill/O2.nc"}));

    // takeAll returns the paths in queue order and empties the queue; the blank row stays.
    QCOMPARE(queue.takeAll(), (QStringList{"/nc/lathe/O1.nc", "/nc/mill/O2.nc"}));
    QVERIFY(queue.isEmpty());
    QCOMPARE(queue.rowCount(), 1);

    queue.add("/x/a.nc");
    // With 1 as its first argument the whole queue is cleared, even with row -1.
    queue.PopupClick(1, -1);
    QVERIFY(queue.isEmpty());
    QCOMPARE(queue.rowCount(), 1);
}

void FileTableTest::workersRunAfterTheHandlerInOrder()
{
    FileTable table;
    table.setRows({makeRow("b", {}, "2"), makeRow("O12", {}, "3"), makeRow("a", {}, "1")});

    // The workers are created with new and never deleted here; the QPointer below shows that each
    // one deletes itself after it runs.
    auto *sort = new SortThread(&table);
    sort->setParameter(FileTable::SizeColumn, 0, table.rowCount() - 1, true);
    sort->Start();
    auto *keyword = new KeyWordThread(&table);
    keyword->setKeyWord("O1", FileTable::NameColumn);
    keyword->Start();
    // Nothing has happened yet: the work runs after the starting handler returns.
    QCOMPARE(names(table), (QStringList{"b", "O12", "a"}));
    QPointer<SortThread> gone(sort);
    // QTRY_COMPARE runs the event loop until the deferred work has run. By size the rows are a
    // (1), b (2), O12 (3); the search then moves "O12" to the top, giving O12, a, b. Had the
    // search run first, the sort would have put O12 last.
    QTRY_COMPARE(names(table), (QStringList{"O12", "a", "b"})); // sorted first, then searched
    QTRY_VERIFY(gone.isNull());                                 // each worker is used once

    // A worker whose table is gone does nothing.
    auto *other = new FileTable;
    // The worker is started, then its table is deleted before the event loop runs; processEvents
    // lets the deferred work run, and the test passes only if it does nothing to the deleted
    // table.
    auto *late = new SortThread(other);
    late->setParameter(0, 0, 0, true);
    late->Start();
    delete other;
    QCoreApplication::processEvents();
}

QTEST_GUILESS_MAIN(FileTableTest)
#include "tst_filetable.moc"
