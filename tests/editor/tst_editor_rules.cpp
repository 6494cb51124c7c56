// The editor's rules without a window: colouring by address letter, the style
// number, colour texts, the text as read, edited and saved (bytes kept), and
// the viewer's sizes.
#include "EditHistory.h"
#include "EditorDocument.h"
#include "EditorGoTo.h"
#include "EditorRules.h"
#include "FileBytes.h"
#include "ViewerGeometry.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

using namespace EditorRules;

namespace {

// Runs as "letter:text" pieces, e.g. "N:N10 G:G01".
QString describe(const QString &line)
{
    QStringList parts;
    // Each run's letter is an index counted from 'A', so adding it to u'A' gives the letter back,
    // and the run's text is the slice of the line at its start and length; in N10G01X12.5 the N
    // run starts at 0 with length 3.
    for (const ColourRun &run : colourRuns(line))
        parts << QString(QChar(u'A' + run.letter)) + QLatin1Char(':') + line.mid(run.start, run.length);
    // A line with no runs gives an empty string, which the colouring rows expect for lines that
    // colour nothing.
    return parts.join(QLatin1Char(' '));
}

// The whole text, from the position {} to end(). The history rows compare it with their expected
// text, with lines joined by "\n".
QString wholeText(const EditorDocument &doc)
{
    return doc.text({}, doc.end());
}

// Runs one step of a script on `doc` and `history` the way the editor's keys do:
// "type|line|column|text", "enter|line|column", "bs|line|column" (Backspace),
// "del|line|column", "cut|line|column|line|column", "paste|line|column|text",
// "lines|LINE=TEXT|LINE=TEXT..." (many lines at once), "undo", "redo", "save",
// "move" (the caret moved), "limit|BYTES" (what the steps may hold).
void runStep(EditorDocument &doc, EditHistory &history, const QString &step)
{
    using Kind = EditHistory::Kind;
    // Fields after the step name are read by position. QStringList::value gives an empty string
    // for a field that is not there, so toInt reads 0 for it.
    const QStringList f = step.split(QLatin1Char('|'));
    // pos(i) reads fields i and i+1 as the line and the column, e.g. "cut|0|2|1|2" gives {0,2}
    // from pos(1) and {1,2} from pos(3).
    const auto pos = [&f](int i) { return TextPos{f.value(i).toInt(), f.value(i + 1).toInt()}; };
    const QString &op = f.first();
    // Steps without a position, such as "undo", get {0,0} here and never use it.
    const TextPos at = pos(1);
    // An empty selection at the position. It is passed as the selection an undo of this step gives
    // back.
    const EditHistory::Selection caret{at, at};
    // Each step is one apply call with a Kind. Typing, Backspace and Delete are the kinds the
    // history rows group into runs. Enter, a Backspace at column 0 that joins a line to the one
    // above, a cut and a paste pass Kind::Other, and each becomes a step of its own; e.g. "bs|1|0"
    // on "N1\nN2" removes from {0,2} to {1,0}.
    if (op == QLatin1String("type"))
        history.apply(doc, at, at, f.value(3), Kind::Typing, caret);
    else if (op == QLatin1String("enter"))
        history.apply(doc, at, at, QStringLiteral("\n"), Kind::Other, caret);
    else if (op == QLatin1String("bs") && at.column == 0) // joins the line to the one above
        history.apply(doc, {at.line - 1, doc.line(at.line - 1).size()}, at, QString(), Kind::Other, caret);
    else if (op == QLatin1String("bs"))
        history.apply(doc, {at.line, at.column - 1}, at, QString(), Kind::Backspace, caret);
    else if (op == QLatin1String("del"))
        history.apply(doc, at, {at.line, at.column + 1}, QString(), Kind::Delete, caret);
    else if (op == QLatin1String("cut"))
        history.apply(doc, at, pos(3), QString(), Kind::Other, {at, pos(3)});
    else if (op == QLatin1String("paste"))
        history.apply(doc, at, at, f.value(3).replace(QLatin1String("\\n"), QLatin1String("\n")), Kind::Other,
                      caret);
    else if (op == QLatin1String("lines")) {
        std::vector<EditHistory::LineChange> changes;
        for (const QString &change : f.mid(1))
            changes.push_back({change.section(QLatin1Char('='), 0, 0).toInt(), change.section(QLatin1Char('='), 1)});
        // All the changes go into the history as a single step, with an empty selection.
        history.applyLines(doc, std::move(changes), {});
    } else if (op == QLatin1String("undo"))
        history.undo(doc);
    else if (op == QLatin1String("redo"))
        history.redo(doc);
    else if (op == QLatin1String("save"))
        history.markSaved();
    else if (op == QLatin1String("move"))
        history.endRun();
    else if (op == QLatin1String("limit"))
        history.setLimit(f.value(1).toLongLong());
    else
        QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
}

// A program with `comment` in its second line, read as `as`: the encoding taken,
// the line shown, and the bytes written back, edited or not.
void checkReadAs(const QByteArray &comment, const EditorDocument::ReadAs &as, int encoding,
                 const QString &shown)
{
    // QTemporaryDir removes its folder and the files in it when it goes out of scope, so each call
    // starts from nothing.
    QTemporaryDir dir;
    const QString path = dir.filePath("O1.nc");
    const QByteArray file = "%\r\nO1" + comment + "\r\nN10G01X1.\r\n%\r\n";
    QVERIFY(writeAll(path, file));
    EditorDocument doc;
    QCOMPARE(doc.load(path, as).status, EditorDocument::LoadStatus::Ok);
    // Comparing the names, not the enum values, gives readable text when the encodings differ.
    QCOMPARE(EditorDocument::encodingName(doc.encoding()),
             EditorDocument::encodingName(EditorDocument::Encoding(encoding)));
    QCOMPARE(doc.line(1), QStringLiteral("O1") + shown);
    // A file read as UTF-8 with a byte-order mark is written with the mark even if it had none, so
    // the expected bytes get EF BB BF in front. Every other encoding expects the file back
    // unchanged.
    const QByteArray saved = doc.encoding() == EditorDocument::Encoding::Utf8Bom && !file.startsWith("\xEF\xBB\xBF")
                                 ? "\xEF\xBB\xBF" + file
                                 : file;
    const QString copy = dir.filePath("copy.nc");
    // The save goes to a copy so that the file it was read from stays as it was.
    QVERIFY(doc.save(copy).ok);
    QCOMPARE(readAll(copy), saved);
    // The edited line itself is written back in the file's encoding.
    if (shown.contains(QChar(0xFFFD))) return; // but bytes it could not read are not
    doc.insert({1, 0}, QStringLiteral("N5"));
    // The save in between, with N5 in place, is only checked for success.
    QVERIFY(doc.save(copy).ok);
    doc.remove({1, 0}, {1, 2});
    QVERIFY(doc.save(copy).ok);
    QCOMPARE(readAll(copy), saved);
}

} // namespace

// QtTest runs each private slot as a test. A slot named x_data adds the rows that QFETCH reads in
// x, and x runs once for each row.
class EditorRulesTest : public QObject
{
    Q_OBJECT
private slots:
    void colouring_data();
    void colouring();
    void styleNumber_data();
    void styleNumber();
    void colourText_data();
    void colourText();
    void unreadableColoursAreToldAndTakeTheDefault();
    void bytesKept_data();
    void bytesKept();
    void legacyEncodings_data();
    void legacyEncodings();
    void readExactly_data();
    void readExactly();
    void lineEnds_data();
    void lineEnds();
    void editsKeepTheLineEnds_data();
    void editsKeepTheLineEnds();
    void filesThatAreNotOpened_data();
    void filesThatAreNotOpened();
    void largeFileShowsProgressAndCanBeGivenUp();
    void editsAcrossLines();
    void editsAcrossBlocksMatchAPlainList();
    void linesFoundInTheBackground();
    void savedOverTheFileItWasReadFrom();
    void fileShortenedUnderneath();
    void saveThatFailsLeavesTheFile();
    void characterOutsideTheEncodingIsNotWritten();
    void editHistory_data();
    void editHistory();
    void undoRestoresTheSelection();
    void goToLineOrBlock_data();
    void goToLineOrBlock();
    void viewerSizes_data();
    void viewerSizes();
    void dragScrollsAgainstTheMouse();
};

void EditorRulesTest::colouring_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("runs");
    // An upper-case letter starts a run, and the run takes everything up to the next upper-case
    // letter A to Z. N10G01X12.5 thus gives three runs.
    QTest::newRow("block") << "N10G01X12.5"
                           << "N:N10 G:G01 X:X12.5";
    // Letters inside a comment are coloured too. The '(' before the first letter is in no run,
    // while " 1)" stays in the L run.
    QTest::newRow("comment") << "(TOOL 1)"
                             << "T:T O:O O:O L:L 1)";
    // % holds no letter, so it gives no runs.
    QTest::newRow("percent") << "%"
                             << "";
    // Lower-case letters start no run, so a line without an upper-case letter gives none.
    QTest::newRow("lowercase and digits") << "g01x5 y7"
                                          << "";
    // A lower-case letter stays inside the run before it, so x5 belongs to G01's run and Y starts
    // the next one.
    QTest::newRow("lowercase inside a run") << "G01x5Y7"
                                            << "G:G01x5 Y:Y7";
    QTest::newRow("empty") << ""
                           << "";
    // Ä lies beyond Z: it starts no run and belongs to none, which leaves only N1.
    QTest::newRow("letters beyond Z") << "ÄN1"
                                      << "N:N1";
}

void EditorRulesTest::colouring()
{
    QFETCH(QString, line);
    QFETCH(QString, runs);
    // describe turns the runs into "letter:text" pieces, so one string compares every run's
    // letter, start and length at once.
    QCOMPARE(describe(line), runs);
}

void EditorRulesTest::styleNumber_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<bool>("underline");
    // These rows fit a number in which a cleared bit 1, 2 or 4 turns on bold, italic or underline.
    // 7 has all three bits set and is plain, 6 clears 1 and is bold, 3 clears 4 and is underlined,
    // and 0 clears all three.
    QTest::newRow("7 plain") << 7 << false << false << false;
    QTest::newRow("6 bold") << 6 << true << false << false;
    QTest::newRow("0 all three") << 0 << true << true << true;
    QTest::newRow("3 underline") << 3 << false << false << true;
}

void EditorRulesTest::styleNumber()
{
    QFETCH(int, number);
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    QFETCH(bool, underline);
    // Each row is checked both ways, so styleFromNumber and numberFromStyle must undo each other
    // for these numbers.
    const FontStyle style = styleFromNumber(number);
    // The parentheses keep QCOMPARE from splitting the braced initializer at its commas into extra
    // macro arguments.
    QCOMPARE(style, (FontStyle{bold, italic, underline}));
    QCOMPARE(numberFromStyle(style), number);
}

void EditorRulesTest::colourText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QString>("written");
    // Values hold red in the low byte and blue in the third, as clRed is 0xFF and blue 0xFF0000 in
    // these rows. A value that has a name is written as that name, and any other as $ with eight
    // hex digits.
    QTest::newRow("teal") << "clTeal" << true << 0x808000u << "clTeal";
    QTest::newRow("white") << "clWhite" << true << 0xFFFFFFu << "clWhite";
    QTest::newRow("medium grey") << "clMedGray" << true << 0xA4A0A0u << "clMedGray";
    // Hex text is read after the $, and this value has no name, so it is written back the same
    // way.
    QTest::newRow("hex, not a name") << "$000080FF" << true << 0x000080FFu << "$000080FF";
    // Hex equal to teal's 0x808000 is written back as clTeal, not as the hex it was read from.
    QTest::newRow("hex of a name") << "$00808000" << true << 0x808000u << "clTeal";
    // Lower-case hex digits and fewer than eight digits are read. The value 0x00FF00 has a name,
    // so it is written as clLime.
    QTest::newRow("lowercase hex") << "$00ff00" << true << 0x00FF00u << "clLime";
    // Plain decimal is read too. 255 is 0xFF, which is clRed.
    QTest::newRow("decimal") << "255" << true << 0xFFu << "clRed";
    // 33023 is 0x8000 + 0xFF = 0x80FF. No name has it, so it is written padded as $000080FF.
    QTest::newRow("decimal not a name") << "33023" << true << 0x80FFu << "$000080FF";
    // Names are matched with their case, so clteal is not read.
    QTest::newRow("name in other case") << "clteal" << false << 0u << "";
    QTest::newRow("empty") << "" << false << 0u << "";
    // The rows from here are refused: a $ with no digits, a 0x prefix after the $, 0x100000000
    // (one past 32 bits) and a minus sign.
    QTest::newRow("dollar alone") << "$" << false << 0u << "";
    QTest::newRow("0x form") << "$0x12" << false << 0u << "";
    QTest::newRow("too large") << "$100000000" << false << 0u << "";
    QTest::newRow("negative") << "-1" << false << 0u << "";
}

void EditorRulesTest::colourText()
{
    QFETCH(QString, text);
    QFETCH(bool, readable);
    QFETCH(quint32, value);
    QFETCH(QString, written);
    // read is only compared for readable rows. The test returns early otherwise, so what
    // colourFromText leaves in it on failure is not checked.
    ColourValue read = 0;
    QCOMPARE(colourFromText(text, &read), readable);
    if (!readable) return;
    QCOMPARE(read, value);
    QCOMPARE(colourToText(read), written);
}

void EditorRulesTest::unreadableColoursAreToldAndTakeTheDefault()
{
    // The default list gives each of the 26 letters A to Z one name, two letters per colour. A and
    // B are black, N is the second teal, Q the first silver, and Z the second blue.
    QCOMPARE(
        defaultColourText(),
        QStringLiteral("clBlack,clBlack,clMaroon,clMaroon,clGreen,clGreen,clOlive,clOlive,clNavy,clNavy,"
                       "clPurple,clPurple,clTeal,clTeal,clGray,clGray,clSilver,clSilver,clRed,clRed,clLime,"
                       "clLime,clYellow,clYellow,clBlue,clBlue"));
    QStringList texts = defaultColourList();
    // Index 0 (A) gets a readable name other than its default, index 13 (N) a name that is not
    // read, index 16 (Q) an empty text, and Z's entry is dropped.
    texts[0] = QStringLiteral("clWhite");
    texts[13] = QStringLiteral("clBtnFace");
    texts[16] = QString();
    texts.removeLast(); // Z missing
    QList<UnreadableColour> unreadable;
    // coloursFromList always gives these 26 values here, even from 25 texts. A text that is not
    // read, or that is not there, takes its letter's default.
    const QList<ColourValue> values = coloursFromList(texts, &unreadable);
    QCOMPARE(values.size(), 26);
    QCOMPARE(values.at(0), 0xFFFFFFu);
    QCOMPARE(values.at(13), 0x808000u); // N's default, teal
    QCOMPARE(values.at(16), 0xC0C0C0u); // Q's default, silver
    QCOMPARE(values.at(25), 0xFF0000u); // Z's default, blue
    // Only texts that were present and not read are listed, each with its letter index. The
    // missing Z takes its default without an entry.
    const QList<UnreadableColour> expected{{13, QStringLiteral("clBtnFace")}, {16, QString()}};
    QCOMPARE(unreadable, expected);
    // Each entry is shown as its letter and its text in quotes, one per line; the empty text
    // appears as "".
    QCOMPARE(unreadableColoursText(unreadable), QStringLiteral("N: \"clBtnFace\"\nQ: \"\""));
}

void EditorRulesTest::bytesKept_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QString>("secondLine");
    // Plain ASCII is taken as UTF-8.
    QTest::newRow("ASCII") << QByteArray("%\r\nO1234\r\nN10G01X12.5\r\n%\r\n")
                           << int(EditorDocument::Encoding::Utf8) << "O1234";
    // A file whose last line has no end is written back without one.
    QTest::newRow("no line end at the end")
        << QByteArray("%\r\nO1\r\nM30") << int(EditorDocument::Encoding::Utf8) << "O1";
    // Bytes that are not valid UTF-8 make the file read as Latin-1, one character per byte.
    QTest::newRow("8-bit") << QByteArray("%\r\n(\xC4\xDF \xB0)\r\nM30\r\n")
                           << int(EditorDocument::Encoding::Latin1) << QString::fromLatin1("(\xC4\xDF \xB0)");
    QTest::newRow("UTF-8") << QByteArray("%\r\n(\xE5\x88\x80\xE5\x85\xB7)\r\n")
                           << int(EditorDocument::Encoding::Utf8) << QStringLiteral("(刀具)");
    // The byte-order mark gives Utf8Bom, and it is not part of any line's text.
    QTest::newRow("UTF-8 with mark") << QByteArray("\xEF\xBB\xBF%\r\n(\xC3\xA4)\r\n")
                                     << int(EditorDocument::Encoding::Utf8Bom) << QStringLiteral("(ä)");
    // E5 opens a three-byte UTF-8 sequence, but only one more byte follows before the file ends.
    // The whole file is therefore read as Latin-1.
    QTest::newRow("8-bit, cut UTF-8 at the end")
        << QByteArray("%\r\nO1(\xE5\x88") << int(EditorDocument::Encoding::Latin1)
        << QString::fromLatin1("O1(\xE5\x88");
    // The byte count is given because the bytes hold NULs. The literal is split after "O\0" so
    // that \0 and the 1 after it are not read as the octal escape \01. 10 + 6 bytes give 16.
    QTest::newRow("UTF-16 LE") << QByteArray("\xFF\xFE%\0\r\0\n\0O\0"
                                             "1\0\r\0\n\0",
                                             16)
                               << int(EditorDocument::Encoding::Utf16LE) << "O1";
    // 11 + 1 bytes give 12. The file ends right after O1, with no line end.
    QTest::newRow("UTF-16 BE") << QByteArray("\xFE\xFF\0%\0\r\0\n\0O\0"
                                             "1",
                                             12)
                               << int(EditorDocument::Encoding::Utf16BE) << "O1";
    QTest::newRow("empty") << QByteArray() << int(EditorDocument::Encoding::Utf8) << "";
}

void EditorRulesTest::bytesKept()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, encoding);
    QFETCH(QString, secondLine);
    QTemporaryDir dir;
    const QString path = dir.filePath("O1.nc");
    QVERIFY(writeAll(path, bytes));
    EditorDocument doc;
    // load with no options: the encoding is chosen from the bytes alone.
    QCOMPARE(doc.load(path).status, EditorDocument::LoadStatus::Ok);
    QCOMPARE(int(doc.encoding()), encoding);
    QCOMPARE(doc.line(1), secondLine);
    const QString copy = dir.filePath("copy.nc");
    QVERIFY(doc.save(copy).ok);
    // Unedited, the save gives back the exact bytes, including any mark, UTF-16 and a missing last
    // line end.
    QCOMPARE(readAll(copy), bytes);
    // An edited line is written in the same encoding, the rest as it was.
    if (doc.lineCount() < 2) return;
    doc.insert({1, 0}, QStringLiteral("N5"));
    QVERIFY(doc.save(copy).ok);
    EditorDocument again;
    QCOMPARE(again.load(copy).status, EditorDocument::LoadStatus::Ok);
    QCOMPARE(int(again.encoding()), encoding);
    QCOMPARE(again.line(1), QStringLiteral("N5") + secondLine);
    // Inserting text with no line break adds no line.
    QCOMPARE(again.lineCount(), doc.lineCount());
}

void EditorRulesTest::legacyEncodings_data()
{
    // A comment in each encoding, read under each language: the encoding taken and the comment shown.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QString>("comment");
    using E = EditorDocument::Encoding;
    const QByteArray big5("(\xA4\x4D\xA8\xE3 \xB8\xC9\xA5\xBF)"); // (刀具 補正)
    const QByteArray gbk("(\xB5\xB6\xBE\xDF \xB2\xB9\xD5\xFD)");  // (刀具 补正)
    const QByteArray utf8("(\xE5\x88\x80\xE5\x85\xB7)");          // (刀具)
    const QByteArray latin1("(D\xC9" "BUT 45\xB0 \xE9)");             // (DÉBUT 45° é)
    const QByteArray neither("(\xA4\x4D \xFF\x20)"); // Big5 leaves FF 20 unassigned, GB18030 cannot read it
    const QString big5Text = QStringLiteral("(刀具 補正)"), gbkText = QStringLiteral("(刀具 补正)");
    const QString latin1Text = QString::fromLatin1(latin1), neitherText = QString::fromLatin1(neither);
    const QString traditional = QStringLiteral("繁體中文"), simplified = QStringLiteral("简体中文");
    const QString english = QStringLiteral("English");
    // Big5 bytes are taken as Big5 under English as well as under Traditional.
    QTest::newRow("Big5, Traditional") << big5 << traditional << int(E::Big5) << big5Text;
    QTest::newRow("Big5, English") << big5 << english << int(E::Big5) << big5Text;
    // Under Simplified, GBK bytes are read as GB18030, which reads them the same way.
    QTest::newRow("GBK, Simplified") << gbk << simplified << int(E::Gb18030) << gbkText;
    // GBK bytes also read as Big5 (other characters): the language decides.
    QTest::newRow("GBK, Traditional") << gbk << traditional << int(E::Big5) << QStringLiteral("(絮撿 硃淏)");
    // Here the bytes 81 40 cannot be read as Big5, so GB18030 is taken under English.
    QTest::newRow("GBK Big5 cannot read, English")
        << QByteArray("(\xB5\xB6\xBE\xDF \x81\x40)") << english << int(E::Gb18030)
        << QStringLiteral("(刀具 丂)");
    // Valid UTF-8 is taken as UTF-8 whatever the language.
    QTest::newRow("UTF-8, Traditional") << utf8 << traditional << int(E::Utf8) << QStringLiteral("(刀具)");
    QTest::newRow("UTF-8, Simplified") << utf8 << simplified << int(E::Utf8) << QStringLiteral("(刀具)");
    // Bytes that no legacy encoding reads fall back to Latin-1 under all three languages.
    QTest::newRow("Latin-1, Traditional") << latin1 << traditional << int(E::Latin1) << latin1Text;
    QTest::newRow("Latin-1, Simplified") << latin1 << simplified << int(E::Latin1) << latin1Text;
    QTest::newRow("Latin-1, English") << latin1 << english << int(E::Latin1) << latin1Text;
    QTest::newRow("neither, Traditional") << neither << traditional << int(E::Latin1) << neitherText;
    QTest::newRow("neither, English") << neither << english << int(E::Latin1) << neitherText;
}

void EditorRulesTest::legacyEncodings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, language);
    QFETCH(int, encoding);
    QFETCH(QString, comment);
    // The ReadAs carries the language's legacy encodings and no fixed encoding, so the document
    // chooses among those by the bytes.
    checkReadAs(bytes, {EditorDocument::legacyEncodingsFor(language), {}}, encoding, comment);
}

void EditorRulesTest::readExactly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QString>("comment");
    using E = EditorDocument::Encoding;
    const QByteArray gbk("(\xB5\xB6\xBE\xDF)");
    // The same GBK bytes give Chinese characters when read as GB18030 and one character per byte
    // when read as Latin-1.
    QTest::newRow("GBK as GB18030") << gbk << int(E::Gb18030) << QStringLiteral("(刀具)");
    QTest::newRow("GBK as Latin-1") << gbk << int(E::Latin1) << QString::fromLatin1(gbk);
    QTest::newRow("Big5 as Big5") << QByteArray("(\xA4\x4D)") << int(E::Big5) << QStringLiteral("(刀)");
    // UTF-8 without a mark read as Utf8Bom: checkReadAs expects the save to add the mark.
    QTest::newRow("UTF-8 as UTF-8 BOM") << QByteArray("(\xC3\xA4)") << int(E::Utf8Bom) << QStringLiteral("(ä)");
    // B0 alone is not valid UTF-8, so it shows as U+FFFD. The unedited save still writes the
    // original byte, and checkReadAs stops before the edit.
    QTest::newRow("Latin-1 as UTF-8") << QByteArray("(\xB0)") << int(E::Utf8) << QStringLiteral("(\uFFFD)");
}

void EditorRulesTest::readExactly()
{
    // Reopened in an encoding: read in it, written back as it was (a byte-order mark added).
    QFETCH(QByteArray, bytes);
    QFETCH(int, encoding);
    QFETCH(QString, comment);
    // The ReadAs has no legacy list and a fixed encoding, so the file is read in exactly that
    // encoding.
    checkReadAs(bytes, {{}, EditorDocument::Encoding(encoding)}, encoding, comment);
}

void EditorRulesTest::lineEnds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("lines");
    // The last line end belongs to the last line; it starts no empty line.
    QTest::newRow("CR LF") << QByteArray("N1\r\nN2\r\n") << "N1|N2";
    QTest::newRow("LF") << QByteArray("N1\nN2") << "N1|N2";
    QTest::newRow("lone CR") << QByteArray("N1\rN2\r") << "N1|N2";
    // Two LFs: the second ends an empty line after N1.
    QTest::newRow("empty line at the end") << QByteArray("N1\n\n") << "N1|";
    // A file holding only a line end has one empty line.
    QTest::newRow("only a line end") << QByteArray("\r\n") << "";
    // The lone CR ends N1, and the CR LF after it ends an empty line. The CR and CR LF are not
    // taken as one end.
    QTest::newRow("CR CR LF") << QByteArray("N1\r\r\nN2") << "N1||N2";
    QTest::newRow("LF LF") << QByteArray("N1\n\nN2") << "N1||N2";
    QTest::newRow("no line end") << QByteArray("N1") << "N1";
}

void EditorRulesTest::lineEnds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, lines);
    QTemporaryDir dir;
    QVERIFY(writeAll(dir.filePath("O1.nc"), bytes));
    EditorDocument doc;
    QCOMPARE(doc.load(dir.filePath("O1.nc")).status, EditorDocument::LoadStatus::Ok);
    QStringList read;
    // The lines are joined with '|', so a single empty line gives "" and two lines "N1|N2".
    for (qsizetype i = 0; i < doc.lineCount(); ++i)
        read << doc.line(i);
    QCOMPARE(read.join(QLatin1Char('|')), lines);
}

void EditorRulesTest::editsKeepTheLineEnds_data()
{
    // One edit: the text from `from` to `to` is replaced by `text` (line -1: the end of the text).
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<TextPos>("from");
    QTest::addColumn<TextPos>("to");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("saved");
    // The line -1 stands for the end. The test replaces it with doc.end() after loading.
    const TextPos end{-1, 0};
    // The last line end belongs to the last line, so text typed at the end goes before it.
    QTest::newRow("typed at the end, last CR LF kept")
        << QByteArray("%\r\nO1\r\nM30\r\n") << end << end << "X" << QByteArray("%\r\nO1\r\nM30X\r\n");
    // The new line % gets CR LF like the others, and M30 keeps its own.
    QTest::newRow("new line at the end, last CR LF kept")
        << QByteArray("%\r\nO1\r\nM30\r\n") << end << end << "\n%" << QByteArray("%\r\nO1\r\nM30\r\n%\r\n");
    // Removing from the end of N2 to the start of N3 drops N2's CR LF. The joined line keeps N3's
    // LF.
    QTest::newRow("last line joined, its end kept")
        << QByteArray("N1\r\nN2\r\nN3\n") << TextPos{1, 2} << TextPos{2, 0} << "" << QByteArray("N1\r\nN2N3\n");
    QTest::newRow("no last line end, none added")
        << QByteArray("%\r\nM30") << end << end << "X" << QByteArray("%\r\nM30X");
    // The new line break is written as CR LF, and the last line still gets no end.
    QTest::newRow("no last line end, new line") << QByteArray("%\r\nM30") << end << end << "\n%"
                                                << QByteArray("%\r\nM30\r\n%");
    QTest::newRow("LF kept") << QByteArray("N1\nN2\nM30\n") << TextPos{0, 0} << TextPos{0, 0} << "G"
                             << QByteArray("GN1\nN2\nM30\n");
    QTest::newRow("LF for new lines") << QByteArray("N1\nN2\n") << TextPos{0, 2} << TextPos{0, 2}
                                      << "\nN1.5\r\n" << QByteArray("N1\nN1.5\n\nN2\n");
    QTest::newRow("CR kept") << QByteArray("N1\rN2\r") << TextPos{1, 2} << TextPos{1, 2} << "X"
                             << QByteArray("N1\rN2X\r");
    // The new line N0 is written with CR LF here, while N2, pushed down, keeps its LF.
    QTest::newRow("mixed: a line pushed down keeps its end")
        << QByteArray("N1\r\nN2\nN3\r\n") << TextPos{1, 0} << TextPos{1, 0} << "N0\n"
        << QByteArray("N1\r\nN0\r\nN2\nN3\r\n");
    // N2 keeps its LF, and the new line X gets CR LF.
    QTest::newRow("mixed: a line split at its end keeps its end")
        << QByteArray("N1\r\nN2\nN3\r\n") << TextPos{1, 2} << TextPos{1, 2} << "\nX"
        << QByteArray("N1\r\nN2\nX\r\nN3\r\n");
    QTest::newRow("mixed: a whole line removed") << QByteArray("N1\r\nN2\nN3\r\n") << TextPos{0, 0}
                                                 << TextPos{1, 0} << "" << QByteArray("N2\nN3\r\n");
    // Removing from {0,2} to {2,2} takes N2, N3 and their CR LF ends. N1 and N4 keep their LFs.
    QTest::newRow("mixed: lines after a line removed")
        << QByteArray("N1\nN2\r\nN3\r\nN4\n") << TextPos{0, 2} << TextPos{2, 2} << ""
        << QByteArray("N1\nN4\n");
    // The mark stays and G is written as the two bytes G 00. 8 bytes become 10.
    QTest::newRow("UTF-16 LF kept") << QByteArray("\xFF\xFEN\0" "1\0\n\0", 8) << TextPos{0, 0} << TextPos{0, 0}
                                    << "G" << QByteArray("\xFF\xFEG\0N\0" "1\0\n\0", 10);
    // Every end in new text in an empty file becomes CR LF, whether typed as \n or \r. The empty
    // line after M30's end has no end of its own.
    QTest::newRow("new text takes CR LF") << QByteArray() << end << end << "%\nO1\rM30\n"
                                          << QByteArray("%\r\nO1\r\nM30\r\n");
    // A file with no line end at all gives CR LF to a new line break.
    QTest::newRow("one line without end: CR LF") << QByteArray("N1") << end << end << "\nN2"
                                                 << QByteArray("N1\r\nN2");
}

void EditorRulesTest::editsKeepTheLineEnds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(TextPos, from);
    QFETCH(TextPos, to);
    QFETCH(QString, text);
    QFETCH(QByteArray, saved);
    QTemporaryDir dir;
    const QString path = dir.filePath("O1.nc");
    QVERIFY(writeAll(path, bytes));
    EditorDocument doc;
    QCOMPARE(doc.load(path).status, EditorDocument::LoadStatus::Ok);
    // Both end positions are resolved only after loading, because end() depends on the text read.
    if (from.line < 0) from = doc.end();
    if (to.line < 0) to = doc.end();
    // remove takes its two positions in either order, as editsAcrossLines shows. The text after
    // the later position moves to the earlier one, which is why the insert goes at the smaller
    // position.
    doc.remove(from, to);
    doc.insert(std::min(from, to), text);
    // The save goes over the file read, and the bytes must match the row's expected bytes exactly.
    QVERIFY(doc.save(path).ok);
    QCOMPARE(readAll(path), saved);
}

void EditorRulesTest::filesThatAreNotOpened_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<int>("status");
    // The count 9 keeps the two NULs in the array. A NUL byte in the file means it is not opened
    // as text.
    QTest::newRow("NUL bytes") << QByteArray("%\r\nO1\0\0\r\n", 9) << EditorDocument::MaxFileSize
                               << int(EditorDocument::LoadStatus::NotText);
    // The split after \xFE keeps the following A from being read as a hex digit of that escape. In
    // UTF-16 LE, A\0 is the letter A and \0\0 is a NUL character, so the file is refused.
    QTest::newRow("NUL in UTF-16") << QByteArray("\xFF\xFE"
                                                 "A\0\0\0",
                                                 6)
                                   << EditorDocument::MaxFileSize << int(EditorDocument::LoadStatus::NotText);
    // The 2048-byte file is checked against a limit of 1024 given to load, not against
    // MaxFileSize.
    QTest::newRow("larger than the editor holds")
        << QByteArray(2048, 'G') << qint64(1024) << int(EditorDocument::LoadStatus::TooLarge);
    // This row writes no file at all.
    QTest::newRow("gone") << QByteArray() << EditorDocument::MaxFileSize
                          << int(EditorDocument::LoadStatus::Missing);
}

void EditorRulesTest::filesThatAreNotOpened()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, limit);
    QFETCH(int, status);
    QTemporaryDir dir;
    const QString path = dir.filePath("O1.nc");
    if (status != int(EditorDocument::LoadStatus::Missing)) QVERIFY(writeAll(path, bytes));
    EditorDocument doc;
    // The document holds text before the load. Every refused load must leave one empty line, not
    // this text.
    doc.insert({0, 0}, QStringLiteral("before"));
    // This load overload takes the size limit directly.
    QCOMPARE(int(doc.load(path, limit).status), status);
    QCOMPARE(doc.lineCount(), 1);
    QCOMPARE(doc.line(0), QString());
}

void EditorRulesTest::largeFileShowsProgressAndCanBeGivenUp()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("O9000.nc");
    // 11 bytes × 4,194,304 lines = 46,137,344 bytes, about 44 MiB.
    QVERIFY(writeAll(path, QByteArray("N10G01X1.\r\n").repeated(4 * 1024 * 1024))); // 44 MB
    EditorDocument doc;
    QList<qint64> told;
    // Each report becomes a percentage, e.g. done 23,068,672 of 46,137,344 gives 50. Returning
    // true lets the load go on.
    const auto record = [&told](qint64 done, qint64 total) {
        told << done * 100 / total;
        return true;
    };
    QCOMPARE(doc.load(path, EditorDocument::MaxFileSize, record).status, EditorDocument::LoadStatus::Ok);
    // More than one report must come, and the last must have done equal to total.
    QVERIFY(told.size() > 1);
    QCOMPARE(told.last(), 100);
    // The last CR LF ends the last line and starts no new one, so the count is exactly 4,194,304.
    QCOMPARE(doc.lineCount(), 4 * 1024 * 1024);
    // Given up after the first piece: nothing is kept.
    QCOMPARE(doc.load(path, EditorDocument::MaxFileSize, [](qint64, qint64) { return false; }).status,
             EditorDocument::LoadStatus::Cancelled);
    QCOMPARE(doc.lineCount(), 1);
    QCOMPARE(doc.line(0), QString());
}

void EditorRulesTest::editsAcrossLines()
{
    EditorDocument doc;
    // \n, \r\n and \r each break a line, giving four lines. insert returns the position just after
    // the inserted text, after M30.
    TextPos end = doc.insert({0, 0}, QStringLiteral("%\nO1\r\nN10G01X1.\rM30"));
    QCOMPARE(doc.lineCount(), 4);
    QCOMPARE(end, (TextPos{3, 3}));
    // Inserting "\nN11" into "N10G01X1." at column 3 splits it into N10 and N11G01X1. The returned
    // end is just after N11.
    end = doc.insert({2, 3}, QStringLiteral("\nN11"));
    QCOMPARE(doc.line(2), QStringLiteral("N10"));
    QCOMPARE(doc.line(3), QStringLiteral("N11G01X1."));
    QCOMPARE(end, (TextPos{3, 3}));
    // text joins lines with \n, whatever their ends were in the document.
    QCOMPARE(doc.text({1, 1}, {3, 3}), QStringLiteral("1\nN10\nN11"));
    doc.remove({3, 3}, {1, 1}); // order does not matter
    QCOMPARE(doc.lineCount(), 3);
    QCOMPARE(doc.line(1), QStringLiteral("OG01X1."));
    // Removing from just after % to the end leaves one line.
    doc.remove({0, 1}, doc.end());
    QCOMPARE(doc.lineCount(), 1);
    QCOMPARE(doc.line(0), QStringLiteral("%"));
    // Positions beyond the text are taken to its end.
    QCOMPARE(doc.insert({9, 9}, QStringLiteral("!")), (TextPos{0, 2}));
}

void EditorRulesTest::editsAcrossBlocksMatchAPlainList()
{
    // Thousands of lines (many blocks): random edits anywhere, also across
    // block boundaries and whole blocks, against a plain list of lines.
    QTemporaryDir dir;
    const QString path = dir.filePath("O1.nc");
    QStringList model;
    QByteArray bytes;
    // 3000 lines such as "N10G01X1." with CR LF ends. model holds the same lines as a plain list.
    for (int i = 0; i < 3000; ++i) {
        model << QStringLiteral("N%1G01X%2.").arg(i * 10).arg(i % 97);
        bytes += model.last().toLatin1() + "\r\n";
    }
    QVERIFY(writeAll(path, bytes));
    EditorDocument doc;
    // setMapFrom(0), set before the load, makes even this small file load mapped, which isMapped
    // then confirms.
    doc.setMapFrom(0);
    QCOMPARE(doc.load(path).status, EditorDocument::LoadStatus::Ok);
    QVERIFY(doc.isMapped());
    QCOMPARE(doc.lineCount(), model.size());
    // The fixed seed repeats the same 400 edits on every run, so a failure can be repeated.
    QRandomGenerator random(1234);
    for (int step = 0; step < 400; ++step) {
        // A random line, and a column from 0 to that line's length with both ends included.
        const auto at = [&] {
            const qsizetype line = random.bounded(int(model.size()));
            return TextPos{line, random.bounded(int(model.at(line).size()) + 1)};
        };
        TextPos a = at(), b = at();
        // Positions are put in order so that the model updates can take a as the start.
        if (b < a) std::swap(a, b);
        // Every third step is a removal. A removal spanning more than 600 lines is cut to the rest
        // of line a.
        if (step % 3 == 0) { // a removal, up to hundreds of lines
            if (b.line - a.line > 600) b = {a.line, model.at(a.line).size()};
            doc.remove(a, b);
            // In the model, the head of line a joins the tail of line b, and the lines from a+1 to
            // b go.
            const QString joined = model.at(a.line).left(a.column) + model.at(b.line).mid(b.column);
            model.erase(model.begin() + a.line + 1, model.begin() + b.line + 1);
            model[a.line] = joined;
        } else { // an insertion of up to 700 lines
            QStringList pieces;
            // k counts from bounded(n) down to 0, which gives between 1 and n pieces. Steps with
            // step % 7 == 1 may insert up to 700 lines, the rest up to 3.
            for (int k = random.bounded(step % 7 == 1 ? 700 : 3); k >= 0; --k)
                pieces << QStringLiteral("P%1").arg(step);
            const QString text = pieces.join(QLatin1Char('\n'));
            doc.insert(a, text);
            // The first piece goes after the head of line a, the others become new lines, and the
            // old tail ends the last piece. E.g. "P1\nP1" at column 2 of "N10G01" gives "N1P1" and
            // "P10G01".
            const QString tail = model.at(a.line).mid(a.column);
            model[a.line] = model.at(a.line).left(a.column) + pieces.first();
            for (qsizetype k = 1; k < pieces.size(); ++k)
                model.insert(a.line + k, pieces.at(k));
            model[a.line + pieces.size() - 1] += tail;
        }
        // After every edit the count and one random line are compared. The full comparison comes
        // after the loop.
        QCOMPARE(doc.lineCount(), model.size());
        const qsizetype probe = random.bounded(int(model.size()));
        QCOMPARE(doc.line(probe), model.at(probe));
    }
    // Lines set one by one keep their ends.
    for (qsizetype i = 0; i < model.size(); i += 97) {
        model[i] += QStringLiteral("(SET)");
        // setLineText replaces one line's text in place.
        doc.setLineText(i, model.at(i));
    }
    for (qsizetype i = 0; i < model.size(); ++i)
        QCOMPARE(doc.line(i), model.at(i));
    QVERIFY(doc.save(path).ok);
    // Every line, new ones included, is written with CR LF, because the file had only CR LF ends.
    QCOMPARE(readAll(path), (model.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1());
}

void EditorRulesTest::linesFoundInTheBackground()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("O9000.nc");
    // 11 bytes × 2,097,152 lines = 23,068,672 bytes, about 22 MiB.
    QVERIFY(writeAll(path, QByteArray("N10G01X1.\r\n").repeated(2 * 1024 * 1024))); // 22 MB
    EditorDocument doc;
    EditorDocument::ReadAs as;
    // With inBackground, load returns before the whole file has been read for line ends.
    as.inBackground = true;
    QCOMPARE(doc.load(path, as).status, EditorDocument::LoadStatus::Ok);
    // The first lines can be read at once; the count waits for the whole file.
    QCOMPARE(doc.line(0), QStringLiteral("N10G01X1."));
    QCOMPARE(doc.lineCount(), 2 * 1024 * 1024);
    // Once lineCount has returned, the index is complete, and the known count and the indexed
    // bytes cover the whole file.
    QVERIFY(doc.isIndexed());
    QCOMPARE(doc.knownLineCount(), 2 * 1024 * 1024);
    QCOMPARE(doc.indexedBytes(), doc.fileSize());
    QCOMPARE(doc.indexStatus(), EditorDocument::LoadStatus::Ok);
    // Unedited, it holds little beyond the mapped file.
    QVERIFY2(doc.memoryUse() < doc.fileSize() / 20, qPrintable(QString::number(doc.memoryUse())));

    // Read on another thread while the lines are still being found: the same lines.
    QVERIFY(doc.load(path, as).status == EditorDocument::LoadStatus::Ok);
    qsizetype seen = 0;
    std::thread reader([&doc, &seen] {
        for (qsizetype i = 0; i < doc.lineCount(); i += 997)
            seen += doc.line(i) == QLatin1String("N10G01X1.");
    });
    const QString middle = doc.line(1024 * 1024);
    reader.join();
    QCOMPARE(middle, QStringLiteral("N10G01X1."));
    // ceil(2,097,152 / 997) = 2104 lines were read, and each must be the same block.
    QCOMPARE(seen, (2 * 1024 * 1024 + 996) / 997);

    // A legacy file: its first lines are shown in its encoding at once, not
    // as broken UTF-8 until the whole file has been read.
    const QByteArray big5 = "O0001(\xA5\x5B\xA4\x75)\r\n"; // (加工) in Big5
    QVERIFY(writeAll(path, big5 + QByteArray("N10G01X1.\r\n").repeated(2 * 1024 * 1024)));
    // The legacy list lets the background load decode the first lines as Big5 before the whole
    // file is known.
    as.legacy = {EditorDocument::Encoding::Big5};
    QCOMPARE(doc.load(path, as).status, EditorDocument::LoadStatus::Ok);
    QCOMPARE(doc.line(0), QStringLiteral("O0001(加工)"));
    QVERIFY(!doc.isIndexed()); // (else this shows nothing: 22 MB take longer than one line)
    // The encoding is only checked once the whole file has been read. The legacy list is then
    // cleared for the loads that follow.
    doc.waitIndexed();
    QCOMPARE(doc.encoding(), EditorDocument::Encoding::Big5);
    as.legacy.clear();

    // NUL bytes far down: found in the background, and nothing of the file is kept.
    QByteArray bad = QByteArray("N10G01X1.\r\n").repeated(100000);
    // The NUL goes 3 bytes before the end, before the "." of the last line. That is far past the
    // first lines shown.
    bad.insert(bad.size() - 3, '\0');
    QVERIFY(writeAll(path, bad));
    // The load itself reports Ok. The NUL is only found in the background, after which the text is
    // dropped to one empty line.
    QCOMPARE(doc.load(path, as).status, EditorDocument::LoadStatus::Ok);
    doc.waitIndexed();
    QCOMPARE(doc.indexStatus(), EditorDocument::LoadStatus::NotText);
    QCOMPARE(doc.lineCount(), 1);
    QCOMPARE(doc.line(0), QString());
}

void EditorRulesTest::savedOverTheFileItWasReadFrom()
{
    // The file is mapped while it is written over; a save runs on another thread.
    QTemporaryDir dir;
    const QString path = dir.filePath("O1.nc");
    // 50000 lines of 11 bytes. The file stays mapped while the save writes over it.
    QByteArray bytes = QByteArray("N10G01X1.\r\n").repeated(50000);
    QVERIFY(writeAll(path, bytes));
    EditorDocument doc;
    doc.setMapFrom(0);
    QCOMPARE(doc.load(path).status, EditorDocument::LoadStatus::Ok);
    QVERIFY(doc.isMapped());
    // The new line's "\n" is written as CR LF, as in the rest of the file.
    doc.insert({30000, 0}, QStringLiteral("(MIDDLE)\n"));
    QList<qint64> told;
    EditorDocument::SaveResult result;
    // The save runs on another thread and reports progress through the callback. result is read
    // only after join.
    std::thread saver([&] { result = doc.save(path, [&told](qint64 done, qint64) { told << done; }); });
    saver.join();
    QVERIFY(result.ok);
    QVERIFY(!told.isEmpty());
    bytes.insert(30000 * 11, "(MIDDLE)\r\n");
    QCOMPARE(readAll(path), bytes);
    // The text still reads the old bytes where it did not change; saved again, the same.
    QCOMPARE(doc.line(49999), QStringLiteral("N10G01X1."));
    doc.insert({0, 0}, QStringLiteral("%\n"));
    QVERIFY(doc.save(path).ok);
    // Saved again over the new file, the added "%\n" becomes "%\r\n" in front of the earlier
    // result.
    QCOMPARE(readAll(path), "%\r\n" + bytes);
}

void EditorRulesTest::fileShortenedUnderneath()
{
    // Another program cuts the mapped file short: its lost lines read as
    // nothing (no crash), and a save that would write them is refused.
    QTemporaryDir dir;
    const QString path = dir.filePath("O1.nc");
    // 100000 lines, 1,100,000 bytes.
    const QByteArray bytes = QByteArray("N10G01X1.\r\n").repeated(100000);
    QVERIFY(writeAll(path, bytes));
    EditorDocument doc;
    doc.setMapFrom(0);
    QCOMPARE(doc.load(path).status, EditorDocument::LoadStatus::Ok);
    QVERIFY(doc.isMapped());
    doc.insert({0, 0}, QStringLiteral("%\n"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.resize(4096));
    file.close();
    QVERIFY(doc.line(99000) != QStringLiteral("N10G01X1."));
    QCOMPARE(doc.line(0), QStringLiteral("%"));
    const QString copy = dir.filePath("copy.nc");
    // The target already holds "before", so a refused save can be seen leaving it untouched.
    QVERIFY(writeAll(copy, "before"));
    const EditorDocument::SaveResult result = doc.save(copy);
    QVERIFY(!result.ok);
    // result.error is printed if sourceChanged is not set.
    QVERIFY2(result.sourceChanged, qPrintable(result.error));
    QCOMPARE(readAll(copy), QByteArray("before"));
}

void EditorRulesTest::saveThatFailsLeavesTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("O1.nc");
    QVERIFY(writeAll(path, "%\r\nO1\r\n"));
    EditorDocument doc;
    QCOMPARE(doc.load(path).status, EditorDocument::LoadStatus::Ok);
    doc.insert({1, 2}, QStringLiteral("(NEW)"));
    // A folder that does not exist: nothing can be written there.
    const EditorDocument::SaveResult failed = doc.save(dir.filePath("no/such/folder/O1.nc"));
    QVERIFY(!failed.ok);
    QVERIFY(!failed.error.isEmpty());
    // The file read is not the target, and it must still hold its bytes without the edit.
    QCOMPARE(readAll(path), QByteArray("%\r\nO1\r\n"));
}

void EditorRulesTest::characterOutsideTheEncodingIsNotWritten()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("O1.nc");
    // B0 alone is not valid UTF-8, so the file reads as Latin-1.
    const QByteArray bytes("%\r\n(\xB0)\r\n");
    QVERIFY(writeAll(path, bytes));
    EditorDocument doc;
    QCOMPARE(doc.load(path).status, EditorDocument::LoadStatus::Ok);
    QCOMPARE(doc.encoding(), EditorDocument::Encoding::Latin1);
    doc.insert({1, 1}, QStringLiteral("刀"));
    const EditorDocument::SaveResult result = doc.save(path);
    QVERIFY(!result.ok);
    // badLine counts from 0, and badCharacter names the character that could not be written. The
    // file keeps its bytes.
    QCOMPARE(result.badLine, 1);
    QCOMPARE(result.badCharacter, QChar(u'刀'));
    QCOMPARE(readAll(path), bytes);

    // Big5 holds no simplified characters.
    const QByteArray big5("%\r\n(\xA4\x4D)\r\n");
    QVERIFY(writeAll(path, big5));
    // Only Big5 is given as the legacy encoding, with no fixed encoding.
    QCOMPARE(doc.load(path, EditorDocument::ReadAs{{EditorDocument::Encoding::Big5}, {}}).status,
             EditorDocument::LoadStatus::Ok);
    QCOMPARE(doc.encoding(), EditorDocument::Encoding::Big5);
    // 具 is in Big5, as the Big5 rows above show, but the simplified 补 is not. It is the one
    // reported.
    doc.insert({1, 2}, QStringLiteral("具补"));
    const EditorDocument::SaveResult big5Result = doc.save(path);
    QVERIFY(!big5Result.ok);
    QCOMPARE(big5Result.badLine, 1);
    QCOMPARE(big5Result.badCharacter, QChar(u'补'));
    QCOMPARE(readAll(path), big5);
}

void EditorRulesTest::viewerSizes_data()
{
    QTest::addColumn<QSize>("area");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("fitted");
    QTest::addColumn<QSize>("leaving");
    QTest::addColumn<QSize>("zoomedIn");
    QTest::newRow("2000x1000 in 500x400")
        << QSize(500, 400) << QSize(2000, 1000) << QSize(500, 250) << QSize(500, 250) << QSize(550, 275);
    // A picture smaller than the area is not enlarged to fit.
    QTest::newRow("100x80 in 500x400")
        << QSize(500, 400) << QSize(100, 80) << QSize(100, 80) << QSize(100, 80) << QSize(110, 88);
    // min(500/300, 400/1200) = 1/3, so 300×1200 fits as 100×400.
    QTest::newRow("tall, wider area")
        << QSize(500, 400) << QSize(300, 1200) << QSize(100, 400) << QSize(100, 400) << QSize(110, 440);
    QTest::newRow("wider than the area only")
        << QSize(500, 400) << QSize(1000, 100) << QSize(500, 50) << QSize(500, 50) << QSize(550, 55);
    // leavingFit gives the same size as fitted in every row but this one. Here the picture is
    // exactly as wide as the area and leavingFit gives the area's size, 500×400.
    QTest::newRow("one side equal") << QSize(500, 400) << QSize(500, 100) << QSize(500, 100)
                                    << QSize(500, 400) << QSize(550, 440);
}

void EditorRulesTest::viewerSizes()
{
    QFETCH(QSize, area);
    QFETCH(QSize, picture);
    QFETCH(QSize, fitted);
    QFETCH(QSize, leaving);
    QFETCH(QSize, zoomedIn);
    QCOMPARE(ViewerGeometry::fitted(area, picture), fitted);
    QCOMPARE(ViewerGeometry::leavingFit(area, picture), leaving);
    QCOMPARE(ViewerGeometry::zoomedIn(leaving), zoomedIn);
    // Zooming out has its floor at 5 pixels, zooming in its at 4.
    QCOMPARE(ViewerGeometry::zoomedOut(QSize(6, 6)), QSize(5, 5));
    QCOMPARE(ViewerGeometry::zoomedOut(QSize(5, 5)), QSize(5, 5));
    QCOMPARE(ViewerGeometry::zoomedIn(QSize(4, 4)), QSize(4, 4));
}

void EditorRulesTest::dragScrollsAgainstTheMouse()
{
    // 30 pixels right and 20 down: the view scrolls 30 left and 20 up.
    QCOMPARE(ViewerGeometry::dragScroll(QPoint(100, 100), QPoint(130, 120)), QPoint(-30, -20));
    // Content narrower than the view is centred: (500 − 110) / 2 = 195. Content wider than the
    // view, here 550 in 500, gives minus the scroll value, −40.
    QCOMPARE(ViewerGeometry::centredOffset(500, 110, 0), 195);
    QCOMPARE(ViewerGeometry::centredOffset(500, 550, 40), -40);
}

void EditorRulesTest::editHistory_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("text");     // after the script
    QTest::addColumn<int>("undoable");     // steps that can be undone then
    QTest::addColumn<bool>("atSaved");     // the text counts as saved then
    const QString block = QStringLiteral("N10G01X12.5");

    // Typing at the end of the run, at columns 11, 12 and 13, extends it, so the three keys are
    // one step.
    QTest::newRow("typing on one line is one step")
        << block << QStringList{"type|0|11|Y", "type|0|12|2", "type|0|13|."} << "N10G01X12.5Y2." << 1 << false;
    // A new history counts the start as saved, so undoing back to it is saved again.
    QTest::newRow("undoing the run: as saved")
        << block << QStringList{"type|0|11|Y", "type|0|12|2", "undo"} << block << 0 << true;
    QTest::newRow("redo away from the saved text")
        << block << QStringList{"type|0|11|Y", "undo", "redo"} << "N10G01X12.5Y" << 1 << false;
    // After "move", the N typed at column 1 starts a new step, and undo removes only the N.
    QTest::newRow("moving the caret ends the run")
        << block << QStringList{"type|0|0|/", "move", "type|0|1|N", "undo"} << "/N10G01X12.5" << 1 << false;
    // The run ended at column 12, so typing at column 0 starts a step without a move.
    QTest::newRow("typing away from the run's end starts a step")
        << block << QStringList{"type|0|11|Y", "type|0|0|/", "undo"} << "N10G01X12.5Y" << 1 << false;
    // X, Enter and G are three steps. Two undos leave only the X.
    QTest::newRow("Enter is a step of its own")
        << block << QStringList{"type|0|3|X", "enter|0|4", "type|1|0|G", "undo", "undo"} << "N10XG01X12.5" << 1
        << false;
    // Backspaces at 11, 10 and 9 remove "5", "." and "2" as one step, and one undo gives them
    // back.
    QTest::newRow("Backspaces are one step, back to the text")
        << block << QStringList{"bs|0|11", "bs|0|10", "bs|0|9", "undo"} << block << 0 << true;
    QTest::newRow("Backspaces grouped")
        << block << QStringList{"bs|0|11", "bs|0|10", "bs|0|9"} << "N10G01X1" << 1 << false;
    // Deleting three times at column 0 removes "N10" as one step.
    QTest::newRow("Deletes grouped")
        << block << QStringList{"del|0|0", "del|0|0", "del|0|0"} << "G01X12.5" << 1 << false;
    QTest::newRow("Backspace joining lines is a step of its own")
        << "N1\nN2" << QStringList{"bs|1|1", "bs|1|0", "undo"} << "N1\n2" << 1 << false;
    // The cut from {0,2} to {1,2} removes "\nN2". Undo removes only the paste.
    QTest::newRow("a cut and a paste are steps of their own")
        << "N1\nN2\nN3" << QStringList{"cut|0|2|1|2", "paste|0|2|\\nG0\\nG1", "undo"} << "N1\nN3" << 1
        << false;
    QTest::newRow("a paste across lines undone and redone")
        << "N1\nN3" << QStringList{"paste|0|2|\\nN2", "undo", "redo"} << "N1\nN2\nN3" << 1 << false;
    // After the save, one undo goes back to the saved text.
    QTest::newRow("saved in the middle")
        << block << QStringList{"type|0|11|Y", "save", "type|0|12|2", "undo"} << "N10G01X12.5Y" << 1 << true;
    QTest::newRow("saved in the middle, then undone past it")
        << block << QStringList{"type|0|11|Y", "save", "type|0|12|2", "undo", "undo"} << block << 0 << false;
    // A new edit after an undo drops the step that could be redone, so "redo" does nothing.
    QTest::newRow("an edit after undoing drops the redo steps")
        << block << QStringList{"type|0|11|Y", "undo", "type|0|0|/", "redo"} << "/N10G01X12.5" << 1 << false;
    // Once the saved text is undone and a new step replaces it, even the start no longer counts as
    // saved.
    QTest::newRow("the saved text undone and replaced can never be reached")
        << block << QStringList{"type|0|11|Y", "save", "undo", "type|0|0|/", "undo"} << block << 0 << false;
    QTest::newRow("many lines at once are one step")
        << "N1\nN2\nN3" << QStringList{"type|1|2|X", "lines|0=N10|2=N30|9=N90"} << "N10\nN2X\nN30" << 2 << false;
    QTest::newRow("many lines at once undone")
        << "N1\nN2\nN3" << QStringList{"lines|0=N10|1=N20", "undo"} << "N1\nN2\nN3" << 0 << true;
    // "lines|1=" after an undo drops the typed step, so the first redo does nothing. The undo and
    // redo after it act on the line change.
    QTest::newRow("many lines at once after an undo")
        << "N1\nN2" << QStringList{"type|0|2|X", "undo", "lines|1=", "redo", "undo", "redo"} << "N1\n" << 1
        << false;
    QTest::newRow("typing after many lines is a step of its own")
        << "N1\nN2" << QStringList{"lines|0=N10", "type|0|3|X", "undo"} << "N10\nN2" << 1 << false;
    QTest::newRow("nothing to undo or redo")
        << block << QStringList{"undo", "redo"} << block << 0 << true;
    // What the steps may hold: the oldest go, the newest stays however large.
    const QString a(1000, 'A'), b(1000, 'B'), c(1000, 'C');
    // With the limit at 3000, only the newest step stays. One undo gives b back and the other two
    // do nothing.
    QTest::newRow("past the limit the oldest steps go")
        << "N1\nN2"
        << QStringList{"limit|3000", "lines|0=" + a, "lines|0=" + b, "lines|0=" + c, "undo", "undo", "undo"}
        << b + "\nN2" << 0 << false;
    // The second step alone is larger than 100 and stays. The first goes, so two undos only give
    // N2 back.
    QTest::newRow("the newest step stays however large")
        << "N1\nN2" << QStringList{"limit|100", "lines|0=" + a, "lines|1=" + b, "undo", "undo"}
        << a + "\nN2" << 0 << false;
    // Lowering the limit after an undo keeps the undone step, so redo still gives b back and two
    // steps can be undone.
    QTest::newRow("steps undone are kept for redo")
        << "N1\nN2" << QStringList{"lines|0=" + a, "lines|0=" + b, "undo", "limit|1000", "redo"}
        << b + "\nN2" << 2 << false;
}

void EditorRulesTest::editHistory()
{
    QFETCH(QString, start);
    QFETCH(QStringList, script);
    QFETCH(QString, text);
    QFETCH(int, undoable);
    QFETCH(bool, atSaved);
    // Rows may write line breaks as a backslash and n, which become real breaks here.
    start.replace(QLatin1String("\\n"), QLatin1String("\n"));
    text.replace(QLatin1String("\\n"), QLatin1String("\n"));
    EditorDocument doc;
    // The start text goes in directly, not through the history, so it is what everything is undone
    // back to.
    doc.insert({}, start);
    EditHistory history;
    for (const QString &step : script)
        runStep(doc, history, step);
    QCOMPARE(wholeText(doc), text);
    QCOMPARE(int(history.doneCount()), undoable);
    QCOMPARE(history.atSaved(), atSaved);

    // The steps done, undone and redone: the text comes back whole.
    const size_t done = history.doneCount();
    while (history.canUndo())
        history.undo(doc);
    for (size_t i = 0; i < done; ++i)
        history.redo(doc);
    QCOMPARE(wholeText(doc), text);
    QCOMPARE(history.atSaved(), atSaved);
}

void EditorRulesTest::undoRestoresTheSelection()
{
    EditorDocument doc;
    doc.insert({}, QStringLiteral("N10G01X12.5\nM30"));
    EditHistory history;
    // Typed over the selection "G01" (selected from right to left): undo gives it back, redo the caret after.
    const TextPos end = history.apply(doc, {0, 3}, {0, 6}, QStringLiteral("G"), EditHistory::Kind::Typing,
                                      {{0, 6}, {0, 3}});
    QCOMPARE(end, TextPos({0, 4}));
    // Typing at the end of the run joins the same step, so one undo reverts both typings.
    history.apply(doc, end, end, QStringLiteral("00"), EditHistory::Kind::Typing, {end, end});
    QCOMPARE(doc.line(0), QStringLiteral("N10G00X12.5"));
    const EditHistory::Selection back = history.undo(doc);
    QCOMPARE(doc.line(0), QStringLiteral("N10G01X12.5"));
    QCOMPARE(back.anchor, TextPos({0, 6}));
    QCOMPARE(back.caret, TextPos({0, 3}));
    const EditHistory::Selection again = history.redo(doc);
    QCOMPARE(doc.line(0), QStringLiteral("N10G00X12.5"));
    // Redo puts an empty selection at the end of the redone text, after "G00".
    QCOMPARE(again.caret, TextPos({0, 6}));
    QCOMPARE(again.anchor, again.caret);

    // A new text forgets it all and counts as saved.
    history.clear();
    QVERIFY(!history.canUndo() && !history.canRedo() && history.atSaved());
}

void EditorRulesTest::goToLineOrBlock_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("line"); // from 0
    using Status = EditorGoTo::Target::Status;
    const auto row = [](const char *name, const char *request, Status status, int line = -1) {
        QTest::newRow(name) << QString::fromUtf8(request) << int(status) << line;
    };
    row("first line", "1", Status::Found, 0);
    // The document below has nine lines. Numbers are read from 1 and returned from 0, so 9 gives 8
    // and 10 is past the end.
    row("last line", "9", Status::Found, 8);
    row("blanks around", "  3 ", Status::Found, 2);
    row("past the end", "10", Status::PastTheEnd);
    // A number too large for the line type is not understood, and neither are 0 or a minus sign.
    row("huge", "99999999999999999999999", Status::NotUnderstood);
    row("line 0", "0", Status::NotUnderstood);
    row("empty", "", Status::NotUnderstood);
    row("letters", "G01", Status::NotUnderstood);
    row("negative", "-3", Status::NotUnderstood);
    row("N alone", "N", Status::NotUnderstood);
    row("block", "N20", Status::Found, 3);
    row("the first of two alike", "N30", Status::Found, 4);
    row("lower case, blank", "n 40", Status::Found, 6);
    // Leading zeros are ignored in the program and in the request alike, so N1200 matches N01200
    // and N0020 matches N20.
    row("leading zeros in the program", "N1200", Status::Found, 7);
    row("leading zeros typed", "N0020", Status::Found, 3);
    // "/2 N50" is found after its block skip.
    row("after a block skip", "N50", Status::Found, 8);
    row("only in a comment", "N99", Status::BlockNotFound);
    row("inside a word", "N1", Status::BlockNotFound);
}

void EditorRulesTest::goToLineOrBlock()
{
    QFETCH(QString, request);
    QFETCH(int, status);
    QFETCH(int, line);
    EditorDocument doc;
    doc.insert({}, QStringLiteral("%\nO0001(N99 IS A COMMENT)\nG21 N1\nN20 G00 X0\nN30G01X1\n"
                                  "N30G01X2\n  N40 M08\nN01200 M05\n/2 N50 M30"));
    const EditorGoTo::Target target = EditorGoTo::find(doc, request);
    QCOMPARE(int(target.status), status);
    // Rows without a line expect −1, so a target that is not found must carry line −1.
    QCOMPARE(int(target.line), line);
}

// QTEST_GUILESS_MAIN runs every slot without a GUI application. The .moc include after it is
// needed because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(EditorRulesTest)
#include "tst_editor_rules.moc"
