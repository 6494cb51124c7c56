// Renumbering the blocks of a program, without windows: which lines get a
// number, the program's style, removal, numbers too large, jumps to N numbers.
#include "EditorDocument.h"
#include "EditorGoTo.h"
#include "EditorRenumber.h"

#include <QtTest>

namespace {

// `doc` holds the program's lines.
void fill(EditorDocument &doc, const QStringList &lines)
{
    // Joining with "\n" makes each list entry one document line, at the same index it had in the
    // list.
    doc.insert({0, 0}, lines.join(QLatin1Char('\n')));
}

// The program's lines after the result's changes.
QStringList applied(const EditorDocument &doc, const EditorRenumber::Result &result)
{
    // Copies the document's lines, then overwrites each changed line by its index. The document
    // itself stays unchanged, just as renumber leaves it.
    QStringList lines;
    for (qsizetype i = 0; i < doc.lineCount(); ++i)
        lines << doc.line(i);
    for (const EditHistory::LineChange &change : result.changes)
        lines[change.line] = change.text;
    return lines;
}

} // namespace

using Settings = EditorRenumber::Settings;
// Needed so that QTest::addColumn can hold Settings in the data rows.
Q_DECLARE_METATYPE(EditorRenumber::Settings)

class EditorRenumberTest : public QObject
{
    Q_OBJECT
private slots:
    void renumber_data();
    void renumber();
    void onlyChangedLinesAreListed();
    void numberTooLarge();
    void jumpsToBlocks_data();
    void jumpsToBlocks();
    void jumpsCountedAndFirstKept();
    void cancelled();
};

void EditorRenumberTest::renumber_data()
{
    QTest::addColumn<QStringList>("program");
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<QStringList>("expected");
    // Default settings start at 10 and step by 10, as the first data row shows.
    const Settings plain;
    Settings from100by5;
    from100by5.start = 100;
    from100by5.step = 5;
    Settings only;
    only.onlyNumbered = true;
    Settings remove;
    remove.remove = true;

    // The "%" and O lines get no number; the existing N7 is replaced by N20 in its turn.
    QTest::newRow("plain program, O line and % kept")
        << QStringList{"%", "O0001", "G90G54", "N7G00X0Y0", "M30", "%"} << plain
        << QStringList{"%", "O0001", "N10G90G54", "N20G00X0Y0", "N30M30", "%"};
    // A colon program number, an O line with a name and a lower-case o line are all program lines
    // and stay unnumbered.
    QTest::newRow("program number as colon, O with name, lowercase o")
        << QStringList{":1000", "O<PART>", "o2000 (X)", "G01X1"} << plain
        << QStringList{":1000", "O<PART>", "o2000 (X)", "N10G01X1"};
    // Empty and blank lines, lines that hold only comments and lines starting with ";" are not
    // blocks and take no number.
    QTest::newRow("empty lines and comments kept")
        << QStringList{"(TOOL 1 DIA 10)", "", "  ", "G00X0 (MOVE)", "; note", "(A) (B)", "M30"} << plain
        << QStringList{"(TOOL 1 DIA 10)", "", "  ", "N10G00X0 (MOVE)", "; note", "(A) (B)", "N20M30"};
    // An N inside parentheses is a comment, not a block number, so these lines get new numbers in
    // front.
    QTest::newRow("N in a comment only") << QStringList{"(N10 IS THE START)", "G01X1(N5)", "X2"} << plain
                                         << QStringList{"(N10 IS THE START)", "N10G01X1(N5)", "N20X2"};
    // The number goes after a "/" or "/2" block delete, keeps a space after the slash, and keeps
    // leading spaces.
    QTest::newRow("block delete stays first")
        << QStringList{"/N5G01X1", "/ G01X2", "/2N7X3", " /M01"} << plain
        << QStringList{"/N10G01X1", "/ N20G01X2", "/2N30X3", " /N40M01"};
    QTest::newRow("start and step") << QStringList{"N1G01", "N2X1", "X2"} << from100by5
                                    << QStringList{"N100G01", "N105X1", "N110X2"};
    // With onlyNumbered set, only lines that already had an N are counted, so "X1" and "X3" stay
    // unnumbered.
    QTest::newRow("only numbered") << QStringList{"O1", "N1G01", "X1", "N3X2", "X3"} << only
                                   << QStringList{"O1", "N10G01", "X1", "N20X2", "X3"};
    // Existing N words followed by a space set the style, so added numbers also get a space.
    QTest::newRow("spaces style: numbers added with a space")
        << QStringList{"N1 G01 X1", "G00 X0", "N3 M30"} << plain
        << QStringList{"N10 G01 X1", "N20 G00 X0", "N30 M30"};
    // With no N words, words separated by spaces still lead to a space after the new number.
    QTest::newRow("no N words yet, words with spaces") << QStringList{"G01 X1", "G00 X0", "M30"} << plain
                                                       << QStringList{"N10 G01 X1", "N20 G00 X0", "N30 M30"};
    // N words written without a space decide the style, even though another line has a space
    // inside it.
    QTest::newRow("no spaces style") << QStringList{"N1G01X1", "G00X0 Y0", "N3M30"} << plain
                                     << QStringList{"N10G01X1", "N20G00X0 Y0", "N30M30"};
    // The width of the existing numbers (four digits) is kept, for added numbers as well.
    QTest::newRow("zero padded numbers stay padded") << QStringList{"N0001G01", "X1", "N0003M30"} << plain
                                                     << QStringList{"N0010G01", "N0020X1", "N0030M30"};
    // Removal takes out the N word and the space after it; a line that held only "N50" becomes
    // empty, and "(N40)" in a comment stays.
    QTest::newRow("removal with the space after it")
        << QStringList{"%", "O1", "N10 G01 X1", "N20G00", "/N30 M01", "(N40)", "X5", "N50", "%"} << remove
        << QStringList{"%", "O1", "G01 X1", "G00", "/M01", "(N40)", "X5", "", "%"};
    // Macro lines such as assignments, WHILE and END are blocks and are numbered.
    QTest::newRow("macro statements are blocks")
        << QStringList{"#100=1", "WHILE[#100LT3]DO1", "#100=#100+1", "END1"} << plain
        << QStringList{"N10#100=1", "N20WHILE[#100LT3]DO1", "N30#100=#100+1", "N40END1"};
}

void EditorRenumberTest::renumber()
{
    QFETCH(QStringList, program);
    QFETCH(Settings, settings);
    QFETCH(QStringList, expected);
    EditorDocument doc;
    fill(doc, program);
    const EditorRenumber::Result result = EditorRenumber::renumber(doc, settings);
    QCOMPARE(result.status, EditorRenumber::Result::Status::Ok);
    QCOMPARE(applied(doc, result), expected);
    // None of these programs holds a jump, so no jumps are counted.
    QCOMPARE(result.jumpCount, 0);
}

void EditorRenumberTest::onlyChangedLinesAreListed()
{
    // Lines that already carry their new number are no change: an undo step holds only the others.
    EditorDocument doc;
    fill(doc, {"%", "N10G01", "N25X1", "N30X2", "%"});
    const EditorRenumber::Result result = EditorRenumber::renumber(doc, Settings());
    QCOMPARE(result.changes.size(), size_t(1));
    QCOMPARE(result.changes.front().line, 2);
    QCOMPARE(result.changes.front().text, QStringLiteral("N20X1"));
    QCOMPARE(result.blocks, 3);
    QCOMPARE(result.lastNumber, 30);
}

void EditorRenumberTest::numberTooLarge()
{
    Settings settings;
    settings.start = 99980;
    EditorDocument doc;
    fill(doc, {"O1", "G01", "X1", "X2", "X3", "M30"});
    EditorRenumber::Result result = EditorRenumber::renumber(doc, settings);
    QCOMPARE(result.status, EditorRenumber::Result::Status::TooLarge);
    // A number too large stops the whole run, so no line gets a new number.
    QVERIFY(result.changes.empty()); // nothing changes
    QCOMPARE(result.tooLargeLine, 3);
    QCOMPARE(result.tooLargeNumber, 100000);

    settings.maxNumber = 9999999; // a control that takes more digits
    result = EditorRenumber::renumber(doc, settings);
    QCOMPARE(result.status, EditorRenumber::Result::Status::Ok);
    // With the higher limit, five blocks from 99980 by 10 end at M30 with 100020.
    QCOMPARE(result.lastNumber, 100020);

    settings.maxNumber = EditorRenumber::DefaultMaxNumber;
    // With removal on, no new numbers are made, so the same start cannot exceed the limit.
    settings.remove = true; // removing takes no numbers
    QCOMPARE(EditorRenumber::renumber(doc, settings).status, EditorRenumber::Result::Status::Ok);
}

void EditorRenumberTest::jumpsToBlocks_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<bool>("jumps");
    // GOTO, M97 with P and M99 with P, with P before or after M99, count as jumps to block
    // numbers.
    QTest::newRow("GOTO") << "N10GOTO100" << true;
    QTest::newRow("IF GOTO") << "IF[#1GT5]GOTO 20" << true;
    QTest::newRow("GOTO variable") << "goto#5" << true;
    QTest::newRow("M97 P") << "M97 P1000" << true;
    QTest::newRow("M99 P") << "N50M99P30" << true;
    QTest::newRow("P before M99") << "P30 M99" << true;
    // M99 without P only returns; M98 P names a subprogram, and G04 P is a dwell time.
    QTest::newRow("M99 return") << "M99" << false;
    QTest::newRow("M98 subprogram") << "M98P1000" << false;
    QTest::newRow("M97 without P") << "M97" << false;
    QTest::newRow("G04 P dwell") << "G04P500" << false;
    // Text in a comment, in parentheses or after ";", is not read.
    QTest::newRow("GOTO in a comment") << "G00X0(GOTO 10)" << false;
    QTest::newRow("M99 P in a comment") << "M30 ; M99 P10" << false;
    // M199 is not M99, so its P is no jump.
    QTest::newRow("M199 is no jump") << "M199P10" << false;
}

void EditorRenumberTest::jumpsToBlocks()
{
    QFETCH(QString, block);
    QFETCH(bool, jumps);
    QCOMPARE(EditorRenumber::jumpsToBlock(block), jumps);
}

void EditorRenumberTest::jumpsCountedAndFirstKept()
{
    QStringList program{"O1", "(GOTO IN A COMMENT)"};
    for (int i = 0; i < 8; ++i)
        program << "#1=#1+1"
                << "IF[#1LT9]GOTO10";
    program << "M97P30"
            << "M30";
    EditorDocument doc;
    fill(doc, program);
    const EditorRenumber::Result result = EditorRenumber::renumber(doc, Settings());
    QCOMPARE(result.status, EditorRenumber::Result::Status::Ok);
    // Eight IF GOTO lines and the M97 P line make nine jumps, but jumpLines keeps only the first
    // five lines.
    QCOMPARE(result.jumpCount, 9);
    QCOMPARE(result.jumpLines, (std::vector<qsizetype>{3, 5, 7, 9, 11}));
    // Jumps do not stop the run: the changes are still made.
    QVERIFY(!result.changes.empty()); // the window asks before applying them
}

void EditorRenumberTest::cancelled()
{
    QStringList program;
    // 200000 blocks numbered from 10 by 10 end at 2000000, so the limit is raised enough that
    // TooLarge cannot be the result.
    for (int i = 0; i < 200000; ++i)
        program << "G01X1";
    EditorDocument doc;
    fill(doc, program);
    Settings settings;
    // Must exceed 2000000, the number of the last block, so the run is not stopped as too large.
    settings.maxNumber = 100000000;
    qsizetype calls = 0;
    const EditorRenumber::Result result =
        EditorRenumber::renumber(doc, settings, [&calls](qsizetype done, qsizetype total) {
            Q_ASSERT(done <= total);
            return ++calls < 2;
        });
    QCOMPARE(result.status, EditorRenumber::Result::Status::Cancelled);
    // A cancelled run gives no changes, so nothing is applied.
    QVERIFY(result.changes.empty());
}

QTEST_GUILESS_MAIN(EditorRenumberTest)
#include "tst_editor_renumber.moc"
