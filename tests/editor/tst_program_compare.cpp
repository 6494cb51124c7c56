// Two programs compared line by line, read from real files as the editor reads them.
#include "FileBytes.h"
#include "ProgramCompare.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// The rows as text: one letter per row (S same, C changed, A added, R removed)
// and the line numbers from 1 ("-" for none), rows joined by spaces: "S1:1 C2:2 A-:3".
QString rowsText(const ProgramCompare &compare)
{
    QStringList rows;
    // Lines are held 0-based with a negative value for none, so -1 prints "-" and 3 prints "4",
    // the numbering the expected strings use.
    const auto number = [](qsizetype line) { return line < 0 ? QStringLiteral("-") : QString::number(line + 1); };
    for (qsizetype i = 0; i < compare.rowCount(); ++i) {
        const ProgramCompare::Row row = compare.row(i);
        // The kind's integer value is taken as an offset into the four-letter literal, so the
        // letters only match when the kinds run in the order same, changed, added, removed; value
        // 2 gives 'A'.
        const char *kind = "SCAR" + int(row.kind);
        rows << QLatin1Char(*kind) + number(row.left) + QLatin1Char(':') + number(row.right);
    }
    // With no rows the list is empty and the result is "", which is what the "both empty" row
    // expects.
    return rows.join(QLatin1Char(' '));
}

// Lines joined with LF, each with its end.
QByteArray program(const QList<QByteArray> &lines, const QByteArray &end = "\n")
{
    // Every line gets the end, the last one too, so program({"%", "O1"}) gives "%\nO1\n", 6 bytes.
    QByteArray bytes;
    for (const QByteArray &line : lines)
        bytes += line + end;
    return bytes;
}

} // namespace

// Each slot writes its programs to a fresh temporary folder and compares them through
// ProgramCompare, checking rows, difference runs, line ends, failures, progress and cancelling.
class TestProgramCompare : public QObject
{
    Q_OBJECT
private slots:
    // The table's column names must match the QFETCH names in rows(), which runs once per row
    // added here.
    void rows_data();
    void rows();
    void lineEndsAreNoDifference();
    void unreadableFiles();
    void textAsItStands();
    void largeProgramsFewDifferences();
    void noLineFoundOnce();
    void cancelled();
};

void TestProgramCompare::rows_data()
{
    QTest::addColumn<QByteArray>("left");
    QTest::addColumn<QByteArray>("right");
    QTest::addColumn<QString>("rows");
    // This counts runs of rows that are not the same, not single rows, so two added lines side by
    // side count as 1.
    QTest::addColumn<int>("differences");

    // Six lines that most rows below edit in one place, so each expected string differs from "S1:1
    // … S6:6" only there.
    const QByteArray base = program({"%", "O1000", "N10 G90 G54", "N20 G00 X0 Y0", "N30 M30", "%"});
    QTest::newRow("same") << base << base << "S1:1 S2:2 S3:3 S4:4 S5:5 S6:6" << 0;
    QTest::newRow("one line changed")
        << base << program({"%", "O1000", "N10 G90 G54", "N20 G00 X5 Y0", "N30 M30", "%"})
        << "S1:1 S2:2 S3:3 C4:4 S5:5 S6:6" << 1;
    // One line ahead on the right shifts every right number by one: left 1 stands beside right 2.
    QTest::newRow("added at the start")
        << base << program({"(NEW)", "%", "O1000", "N10 G90 G54", "N20 G00 X0 Y0", "N30 M30", "%"})
        << "A-:1 S1:2 S2:3 S3:4 S4:5 S5:6 S6:7" << 1;
    // The two new lines are adjacent, so they form one run and the count is 1.
    QTest::newRow("added in the middle")
        << base << program({"%", "O1000", "N10 G90 G54", "N15 T1 M6", "N16 S1200 M3", "N20 G00 X0 Y0", "N30 M30", "%"})
        << "S1:1 S2:2 S3:3 A-:4 A-:5 S4:6 S5:7 S6:8" << 1;
    // Both sides use CR LF here; the two added lines are one run at the end.
    QTest::newRow("added at the end")
        << program({"%", "O1000"}, "\r\n") << program({"%", "O1000", "N10 M30", "%"}, "\r\n")
        << "S1:1 S2:2 A-:3 A-:4" << 1;
    QTest::newRow("removed")
        << base << program({"%", "O1000", "N20 G00 X0 Y0", "N30 M30", "%"}) << "S1:1 S2:2 R3:- S4:3 S5:4 S6:5" << 1;
    QTest::newRow("two differences")
        << base << program({"%", "O1001", "N10 G90 G54", "N20 G00 X0 Y0", "N30 M30"})
        << "S1:1 C2:2 S3:3 S4:4 S5:5 R6:-" << 2;
    // Removed lines beside added lines pair up into changed rows; the rest stays removed.
    QTest::newRow("changed and removed")
        << base << program({"%", "O2000", "N10 G91", "N30 M30", "%"})
        << "S1:1 C2:2 C3:3 R4:- S5:4 S6:5" << 1;
    QTest::newRow("both empty") << QByteArray() << QByteArray() << "" << 0;
    QTest::newRow("left empty") << QByteArray() << program({"%", "O1"}) << "A-:1 A-:2" << 1;
    QTest::newRow("right empty") << program({"%", "O1"}) << QByteArray() << "R1:- R2:-" << 1;
    // A missing end on the last line adds no row and no difference.
    QTest::newRow("only a last line end more") << QByteArrayLiteral("%\nO1") << QByteArrayLiteral("%\nO1\n")
                                               << "S1:1 S2:2" << 0;
    // Repeated lines are matched in order.
    QTest::newRow("repeated lines")
        << program({"G01 X1", "G01 X1", "G01 X2", "G01 X1"}) << program({"G01 X1", "G01 X2", "G01 X1", "G01 X1"})
        << "S1:1 R2:- S3:2 A-:3 S4:4" << 2;
    // Latin-1 and UTF-8 of the same text are the same text.
    QTest::newRow("encodings") << QByteArray("(MAß)\n") << QByteArray("(MA\xDF)\n") << "S1:1" << 0;
}

void TestProgramCompare::rows()
{
    QFETCH(QByteArray, left);
    QFETCH(QByteArray, right);
    QFETCH(QString, rows);
    QFETCH(int, differences);
    // Each data row gets its own folder, removed when dir goes out of scope at the end of the
    // function.
    QTemporaryDir dir;
    QVERIFY(writeAll(dir.filePath("a.nc"), left));
    QVERIFY(writeAll(dir.filePath("b.nc"), right));
    ProgramCompare compare;
    // The first path is the left side, whose lines fill row.left, and the second is the right
    // side.
    const ProgramCompare::Outcome outcome = compare.compareFiles(dir.filePath("a.nc"), dir.filePath("b.nc"));
    QCOMPARE(outcome.status, ProgramCompare::Status::Ok);
    QCOMPARE(rowsText(compare), rows);
    // Both sides are cast to qsizetype so QCOMPARE gets one type.
    QCOMPARE(qsizetype(compare.differences().size()), qsizetype(differences));
    // Each difference is a run of rows that are not the same, and between two of them is a same row.
    for (const ProgramCompare::Difference &d : compare.differences()) {
        QVERIFY(d.rowCount > 0);
        // Every row inside a run must be one of the other three kinds; a run never holds a same
        // row.
        for (qsizetype r = d.firstRow; r < d.firstRow + d.rowCount; ++r)
            QVERIFY(compare.row(r).kind != ProgramCompare::Kind::Same);
        if (d.firstRow > 0) QCOMPARE(compare.row(d.firstRow - 1).kind, ProgramCompare::Kind::Same);
    }
    // Swapping the sides swaps added and removed.
    ProgramCompare swapped;
    // Only the row and run counts are compared after swapping; the kinds are not checked here.
    QCOMPARE(swapped.compareFiles(dir.filePath("b.nc"), dir.filePath("a.nc")).status, ProgramCompare::Status::Ok);
    QCOMPARE(swapped.rowCount(), compare.rowCount());
    QCOMPARE(swapped.differences().size(), compare.differences().size());
}

void TestProgramCompare::lineEndsAreNoDifference()
{
    // A program back from a machine with LF where the library's has CR LF: the
    // same text, no difference; the line ends are told apart.
    QTemporaryDir dir;
    const QList<QByteArray> lines{"%", "O1000", "N10 G00 X0", "%"};
    QVERIFY(writeAll(dir.filePath("crlf.nc"), program(lines, "\r\n")));
    QVERIFY(writeAll(dir.filePath("lf.nc"), program(lines, "\n")));
    // The line ends here are CR LF, LF, CR LF, CR LF, which gives the counts of 3 and 1 checked
    // below.
    QVERIFY(writeAll(dir.filePath("mixed.nc"), QByteArray("%\r\nO1000\nN10 G00 X0\r\n%\r\n")));
    ProgramCompare compare;
    QCOMPARE(compare.compareFiles(dir.filePath("crlf.nc"), dir.filePath("lf.nc")).status, ProgramCompare::Status::Ok);
    QCOMPARE(compare.differences().size(), size_t(0));
    QCOMPARE(compare.rowCount(), 4);
    QCOMPARE(compare.leftEnds().name(), QStringLiteral("CR LF"));
    QCOMPARE(compare.rightEnds().name(), QStringLiteral("LF"));
    QVERIFY(compare.leftEnds() != compare.rightEnds());

    // The same object is reused, so each compareFiles replaces the rows and line-end counts of the
    // call before.
    QCOMPARE(compare.compareFiles(dir.filePath("mixed.nc"), dir.filePath("crlf.nc")).status,
             ProgramCompare::Status::Ok);
    QCOMPARE(compare.differences().size(), size_t(0));
    QVERIFY(compare.leftEnds().mixed());
    // A mix of ends has no single name, so name() is empty.
    QCOMPARE(compare.leftEnds().name(), QString());
    QCOMPARE(compare.leftEnds().lf, 1);
    QCOMPARE(compare.leftEnds().crLf, 3);
}

void TestProgramCompare::unreadableFiles()
{
    QTemporaryDir dir;
    QVERIFY(writeAll(dir.filePath("a.nc"), "%\n"));
    // The explicit size keeps the NUL byte, which a plain literal would end at.
    QVERIFY(writeAll(dir.filePath("nul.nc"), QByteArray("%\n\0\n", 4)));
    ProgramCompare compare;
    ProgramCompare::Outcome outcome = compare.compareFiles(dir.filePath("gone.nc"), dir.filePath("a.nc"));
    QCOMPARE(outcome.status, ProgramCompare::Status::LeftNotRead);
    // A failed compare carries the editor's own load result, so the caller can tell a missing file
    // from one that is not text.
    QCOMPARE(outcome.load.status, EditorDocument::LoadStatus::Missing);
    outcome = compare.compareFiles(dir.filePath("a.nc"), dir.filePath("nul.nc"));
    QCOMPARE(outcome.status, ProgramCompare::Status::RightNotRead);
    QCOMPARE(outcome.load.status, EditorDocument::LoadStatus::NotText);
    // A failed compare leaves no rows or runs from the earlier calls.
    QCOMPARE(compare.rowCount(), 0);
    QVERIFY(compare.differences().empty());
}

void TestProgramCompare::textAsItStands()
{
    // An editor's text with an edit not saved is compared as it stands.
    QTemporaryDir dir;
    QVERIFY(writeAll(dir.filePath("a.nc"), program({"%", "O1000", "N10 M30", "%"})));
    EditorDocument edited;
    QCOMPARE(edited.load(dir.filePath("a.nc")).status, EditorDocument::LoadStatus::Ok);
    // Position {2, 3} is line index 2, "N10 M30", after its third character, so the text becomes
    // "N10 M5 M30".
    edited.insert({2, 3}, QStringLiteral(" M5"));
    ProgramCompare compare;
    // copyOf takes the editor's unsaved text as the left side, while the right side is read from
    // the file on disk.
    QCOMPARE(compare.compareWithFile(ProgramCompare::copyOf(edited), dir.filePath("a.nc")).status, ProgramCompare::Status::Ok);
    QCOMPARE(rowsText(compare), QStringLiteral("S1:1 S2:2 C3:3 S4:4"));
    QCOMPARE(compare.left().line(2), QStringLiteral("N10 M5 M30"));
    QCOMPARE(compare.right().line(2), QStringLiteral("N10 M30"));
}

void TestProgramCompare::largeProgramsFewDifferences()
{
    // Long programs of blocks that mostly repeat, differing in a few places
    // far apart: the rows stand beside each other and the result keeps runs,
    // not rows.
    QTemporaryDir dir;
    QByteArray left, right;
    constexpr int Lines = 200000;
    QList<int> changed{17, 50000, 120001, 199990};
    for (int i = 0; i < Lines; ++i) {
        // X repeats every 7 blocks, so most lines are not unique, but the N numbers keep each
        // block apart.
        const QByteArray block = "N" + QByteArray::number(i * 10) + " G01 X" + QByteArray::number(i % 7) + "\r\n";
        left += block;
        // The extra line goes in on the right before block 90000, so it has right index 90000.
        if (i == 90000) right += "N899995 M01\r\n"; // one added
        // Block 150000 is added to the left before this skip and never to the right.
        if (i == 150000) continue;                  // one removed
        right += changed.contains(i) ? "N" + QByteArray::number(i * 10) + " G01 X99\r\n" : block;
    }
    QVERIFY(writeAll(dir.filePath("a.nc"), left));
    QVERIFY(writeAll(dir.filePath("b.nc"), right));
    ProgramCompare compare;
    int lastProgress = -1;
    bool monotonic = true;
    QCOMPARE(compare.compareFiles(dir.filePath("a.nc"), dir.filePath("b.nc"),
                                  [&](int permille) {
                                      // The callback gets a permille value; it is checked never to
                                      // go down or above 1000, and returning true lets the compare
                                      // go on.
                                      monotonic = monotonic && permille >= lastProgress && permille <= 1000;
                                      lastProgress = permille;
                                      return true;
                                  })
                 .status,
             ProgramCompare::Status::Ok);
    QVERIFY(monotonic);
    QCOMPARE(lastProgress, 1000);
    // There are 200000 left lines plus 1 added row; the changed lines pair up and the removed line
    // has a left line, so neither adds rows.
    QCOMPARE(compare.rowCount(), qsizetype(Lines + 1));
    // The six runs in order are changed 17, changed 50000, added, changed 120001, removed and
    // changed 199990.
    QCOMPARE(compare.differences().size(), size_t(6));
    const std::vector<ProgramCompare::Difference> &d = compare.differences();
    QCOMPARE(compare.row(d[0].firstRow).left, 17);
    QCOMPARE(compare.row(d[0].firstRow).kind, ProgramCompare::Kind::Changed);
    QCOMPARE(compare.row(d[2].firstRow).kind, ProgramCompare::Kind::Added);
    QCOMPARE(compare.row(d[2].firstRow).right, 90000);
    QCOMPARE(compare.row(d[4].firstRow).kind, ProgramCompare::Kind::Removed);
    QCOMPARE(compare.row(d[4].firstRow).left, 150000);
    const ProgramCompare::Row last = compare.row(compare.rowCount() - 1);
    QCOMPARE(last.left, Lines - 1);
    QCOMPARE(last.right, Lines - 1);
    // Though there are 200001 rows, the use stays small because only runs are kept.
    QVERIFY2(compare.memoryUse() < 4096, qPrintable(QString::number(compare.memoryUse())));
    // Next and previous from any row.
    QCOMPARE(compare.nextDifference(-1), 0);
    QCOMPARE(compare.nextDifference(d[0].firstRow), 1);
    // By default the run starting at the given row is skipped; with false it counts, giving 0.
    QCOMPARE(compare.nextDifference(d[0].firstRow, false), 0);
    QCOMPARE(compare.nextDifference(d[5].firstRow), -1);
    QCOMPARE(compare.previousDifference(d[0].firstRow), -1);
    QCOMPARE(compare.previousDifference(d[3].firstRow), 2);
    // From one past the last row, the previous run is the last one, index 5.
    QCOMPARE(compare.previousDifference(compare.rowCount()), 5);
}

void TestProgramCompare::noLineFoundOnce()
{
    // A long stretch without a line found once on each side goes to the diff library whole.
    QTemporaryDir dir;
    QList<QByteArray> left, right;
    for (int i = 0; i < 2000; ++i) {
        // The two lines alternate on both sides, so neither occurs only once on a side.
        left << (i % 2 ? "G01 X1" : "G01 X2");
        // Index 700 is even, so the left keeps "G01 X2" where the right has "G01 X3".
        right << (i == 700 ? "G01 X3" : i % 2 ? "G01 X1" : "G01 X2");
    }
    left.prepend("(A)");
    right.prepend("(B)");
    left << "M30";
    right << "M02";
    QVERIFY(writeAll(dir.filePath("a.nc"), program(left)));
    QVERIFY(writeAll(dir.filePath("b.nc"), program(right)));
    ProgramCompare compare;
    QCOMPARE(compare.compareFiles(dir.filePath("a.nc"), dir.filePath("b.nc")).status, ProgramCompare::Status::Ok);
    // The 2000 alternating lines plus the first and last line all stand in pairs: 2002 rows.
    QCOMPARE(compare.rowCount(), 2002);
    // The runs are the first lines (A)/(B), the X3 line, and the last lines M30/M02.
    QCOMPARE(compare.differences().size(), size_t(3));
    const ProgramCompare::Row middle = compare.row(compare.differences()[1].firstRow);
    QCOMPARE(middle.kind, ProgramCompare::Kind::Changed);
    // The prepended line moves index 700 to 701 on both sides.
    QCOMPARE(middle.left, 701);
    QCOMPARE(middle.right, 701);
}

void TestProgramCompare::cancelled()
{
    QTemporaryDir dir;
    QByteArray left;
    for (int i = 0; i < 300000; ++i)
        left += "N" + QByteArray::number(i) + " G01 X1\n";
    QVERIFY(writeAll(dir.filePath("a.nc"), left));
    // The right side is the left one with one more line at the end.
    QVERIFY(writeAll(dir.filePath("b.nc"), left + "M30\n"));
    ProgramCompare compare;
    int calls = 0;
    const auto stopAt = [&calls](int after) {
        // The callback returns false on the after-th call: with 1 the first call stops, and with 6
        // five calls pass and the sixth stops.
        return [&calls, after](int) { return ++calls < after; };
    };
    // Stopped while reading, and while aligning.
    QCOMPARE(compare.compareFiles(dir.filePath("a.nc"), dir.filePath("b.nc"), stopAt(1)).status,
             ProgramCompare::Status::Cancelled);
    // Both callbacks share calls by reference, so it is reset before the second compare.
    calls = 0;
    QCOMPARE(compare.compareFiles(dir.filePath("a.nc"), dir.filePath("b.nc"), stopAt(6)).status,
             ProgramCompare::Status::Cancelled);
    // A cancelled compare leaves no rows behind.
    QCOMPARE(compare.rowCount(), 0);
}

// This builds a main without a GUI application to run the slots above.
QTEST_GUILESS_MAIN(TestProgramCompare)
#include "tst_program_compare.moc"
