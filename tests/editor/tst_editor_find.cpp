// Find and replace in the program editor: the search rules on lines and on a
// whole text (whole NC words, regular expressions, wrapping, replace all), and
// the editor window driven by its keys, with a replace all cancelled on its
// worker thread.
#include "EditorFind.h"
#include "FileBytes.h"
#include "NcTextEdit.h"
#include "ShippedLanguage.h"
#include "UnitEditor.h"
#include "UnitFind.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace EditorFind;

namespace {

// Options from letters: "c" match case, "w" whole word, "r" regular expression.
Options optionsOf(const QString &text, const QString &flags)
{
    // The flag letters fill the second to fourth members of Options in the order c, w, r, so an
    // empty flag string gives a plain search that ignores case, and "rw" gives a regular
    // expression matched as whole words in any case.
    return {text, flags.contains(QLatin1Char('c')), flags.contains(QLatin1Char('w')),
            flags.contains(QLatin1Char('r'))};
}

// Every match of `line` found by going forward, as "column:length" pieces.
QString matchesOf(const Search &search, const QString &line)
{
    // Each match is written as "column:length"; a line with no matches gives an empty string,
    // which the data rows use for "none".
    QStringList found;
    qsizetype length = 0;
    // The next search starts at least one column past the last match, so a match of no characters
    // cannot repeat forever: "^" on "N10" gives 0:0, the next search starts at column 1 and finds
    // nothing.
    for (qsizetype at = search.nextIn(line, 0, &length); at >= 0;
         at = search.nextIn(line, at + std::max<qsizetype>(length, 1), &length))
        found << QStringLiteral("%1:%2").arg(at).arg(length);
    return found.join(QLatin1Char(' '));
}

// Clearing first means the document holds exactly `text`, with no lines left over from an earlier
// fill.
void setText(EditorDocument &doc, const QString &text)
{
    doc.clear();
    // The insert goes at a default-built TextPos, the same position the tests read the whole text
    // from.
    doc.insert({}, text);
}

QString wholeText(const EditorDocument &doc)
{
    // Reads from that same default position to end(), so comparisons see every line, including a
    // last line with no line break.
    return doc.text({}, doc.end());
}

// A drip-feed program of `lines` blocks "N<i>G01X1", CR LF.
QByteArray dripFeed(int lines)
{
    // Block i is "N<i>G01X1" with no percent lines, so dripFeed(2) is "N0G01X1\r\nN1G01X1\r\n";
    // with a "%" line in front, block i sits on program line i + 1.
    QByteArray program;
    for (int i = 0; i < lines; ++i)
        program += "N" + QByteArray::number(i) + "G01X1\r\n";
    return program;
}

// Lines by index: 0 "%", 1 "O0001", 2 "N10G01X1", 3 "N20G01X2", 4 "N30X1Y2", 5 "M30", 6 "%". That
// is seven lines and no final line break, and the positions in the data rows count from these
// indexes.
const QString Program = QStringLiteral("%\nO0001\nN10G01X1\nN20G01X2\nN30X1Y2\nM30\n%");

} // namespace

// Test slots grouped into the search rules run on an EditorDocument alone and the ones that drive
// a shown TEditor; init and cleanup give each slot its own temporary folder and remove the window
// it opened.
class EditorFindTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    // The rules without a window.
    void matchesInALine_data();
    void matchesInALine();
    void replacedInALine_data();
    void replacedInALine();
    void searchesThatCannotRun();
    void findThroughTheText_data();
    void findThroughTheText();
    void replaceAllGivesTheLinesAndTheCount();
    void workerCancelledChangesNothing();
    // The window.
    void findByKeys();
    void findTakesTheSelectionAndTellsBadSearches();
    void replaceOneAtATime();
    void replaceAllIsOneUndoStep();
    void manyLinesChangedBesideTheWindow();
    void longFindRunsOnTheWorker();
    void cancelledReplaceAllChangesNothing();
    void closingMidWorkStopsCleanly_data();
    void closingMidWorkStopsCleanly();
    void findTextsInEachLanguage_data();
    void findTextsInEachLanguage();

private:
    TEditor *openEditor(const QByteArray &program);
    // The TFind dialog already exists as a child of the editor before it is first shown, so
    // longFindRunsOnTheWorker can set its worker's pause before pressing Ctrl+F.
    TFind *findDialog() const { return Editor->findChild<TFind *>(); }

    // A new folder for each slot, so the O1.nc written by one test is never read by the next.
    std::unique_ptr<QTemporaryDir> Dir;
    // A QPointer turns null when the window is destroyed, so cleanup skips a window that a test
    // has already disposed of.
    QPointer<TEditor> Editor;
};

void EditorFindTest::init()
{
    Dir = std::make_unique<QTemporaryDir>();
}

void EditorFindTest::cleanup()
{
    // WA_DeleteOnClose is cleared before the delete, so the window is removed only by this delete.
    if (Editor) {
        Editor->setAttribute(Qt::WA_DeleteOnClose, false);
        delete Editor;
    }
}

TEditor *EditorFindTest::openEditor(const QByteArray &program)
{
    // Every window test writes its program to the same file name inside the slot's own folder.
    const QString path = Dir->filePath(QStringLiteral("O1.nc"));
    // Any failed step returns nullptr, so each caller stops at QVERIFY(e) and does not go on with
    // a half-opened window.
    if (!writeAll(path, program)) return nullptr;
    // Both constructor arguments are null: the editor runs with no parent and no second object.
    Editor = new TEditor(nullptr, nullptr);
    Editor->setFileName(path);
    Editor->show();
    // The window must be active before tests send keys, or the key clicks would not reach the
    // text.
    if (!QTest::qWaitForWindowActive(Editor)) return nullptr;
    // Waits until the document has more than one line, a sign that the file's text has arrived.
    // Every program these tests load has several lines.
    if (!QTest::qWaitFor([this] { return Editor->RichEdit1->document().lineCount() > 1; })) return nullptr;
    return Editor;
}

void EditorFindTest::matchesInALine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("matches"); // "column:length" each

    QTest::newRow("any case") << "g01 G01" << "G01" << "" << "0:3 4:3";
    QTest::newRow("match case") << "g01 G01" << "G01" << "c" << "4:3";
    QTest::newRow("at the line's end") << "N10 M30" << "M30" << "" << "4:3";
    // U+212A, the Kelvin sign, folds to a lower-case k, so with case ignored "k1" matches at
    // column 3 with length 2.
    QTest::newRow("any case: the Kelvin sign is a K") << QStringLiteral("X1 \u212A1") << "k1" << "" << "3:2";
    // Without whole words a number also matches inside a longer number: "12.5" is found in
    // "X12.50" at column 7.
    QTest::newRow("any case: no letter") << "X12.5 X12.50" << "12.5" << "" << "1:4 7:4";
    // Whole words are NC words (a letter and its number) and words of comments.
    QTest::newRow("word: X1 before Y2") << "X1Y2" << "X1" << "w" << "0:2";
    QTest::newRow("word: X1 after a blank") << "G0 X1" << "X1" << "w" << "3:2";
    QTest::newRow("word: X1 after a number") << "G0X1" << "X1" << "w" << "2:2";
    // A digit after the match continues the number, so X1 inside X10 is not a whole word.
    QTest::newRow("word: not in X10") << "X10" << "X1" << "w" << "";
    // The decimal point also continues the number, which keeps X1 from matching in X1.5.
    QTest::newRow("word: not in X1.5") << "X1.5" << "X1" << "w" << "";
    // Here a letter comes before X, so "MAX1" is one word and X1 is not a whole word in it.
    QTest::newRow("word: not in MAX1") << "(MAX1)" << "X1" << "w" << "";
    // The first G1 is rejected because a 0 follows it; the second, at column 3, ends the line and
    // is taken.
    QTest::newRow("word: G1 not in G10") << "G10G1" << "G1" << "w" << "3:2";
    // An X followed by "-1" is part of the word X-1, so only the lone X at column 4 counts as the
    // word "X".
    QTest::newRow("word: a letter alone is not X-1") << "X-1 X" << "X" << "w" << "4:1";
    // The number of an NC word belongs to that word, so 12.5 alone does not match the number in
    // X-12.5.
    QTest::newRow("word: not the number of X-12.5") << "X-12.5" << "12.5" << "w" << "";
    // A signed number standing alone is matched whole, sign included: column 1, length 5.
    QTest::newRow("word: a signed number alone") << "(-12.5)" << "-12.5" << "w" << "1:5";
    // Only the first TOOL matches; TOOLS at column 8 is a longer word.
    QTest::newRow("word: comment word") << "(TOOL 1 TOOLS)" << "TOOL" << "w" << "1:4";
    // The dash ends a comment word, so TOOL before "-CHANGE" counts as whole.
    QTest::newRow("word: comment word before a dash") << "(TOOL-CHANGE)" << "TOOL" << "w" << "1:4";
    // The two CJK characters before T1 take one UTF-16 unit each, so T1 starts at column 3.
    QTest::newRow("word: beside Chinese") << "(刀具T1)" << "T1" << "w" << "3:2";
    // Whole words still ignore case: x1 in "x1y2" matches, and X10 does not.
    QTest::newRow("word: any case") << "x1y2 X10" << "X1" << "w" << "0:2";
    // A match reports the whole expression's span, here "X12" with length 3, not the captured
    // group.
    QTest::newRow("regex") << "G0X12Y3" << "X(\\d+)" << "r" << "2:3";
    QTest::newRow("regex any case") << "g0x12" << "X\\d" << "r" << "2:2";
    QTest::newRow("regex match case") << "g0x12" << "X\\d" << "rc" << "";
    QTest::newRow("regex at the line's end") << "X12" << "\\d$" << "r" << "2:1";
    // Whole words also apply to regular expressions: X1 at 0 and X2 at 7 match, while X1 inside
    // X10 is rejected because a 0 follows it.
    QTest::newRow("regex whole word") << "X1 X10 X2" << "X\\d" << "rw" << "0:2 7:2";
    // A match of no characters is listed once as 0:0. matchesOf then steps past it, and "^"
    // matches nowhere else.
    QTest::newRow("regex of no characters") << "N10" << "^" << "r" << "0:0";
}

void EditorFindTest::matchesInALine()
{
    QFETCH(QString, line);
    QFETCH(QString, text);
    QFETCH(QString, flags);
    QFETCH(QString, matches);
    const Search search(optionsOf(text, flags));
    // Checked first so that a search which cannot run is not mistaken for one that found nothing.
    QVERIFY(search.isValid());
    QCOMPARE(matchesOf(search, line), matches);
}

void EditorFindTest::replacedInALine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("count");

    // With case ignored, "g01" matches both G01 words and each becomes G1, for a count of 2.
    QTest::newRow("text") << "G01 X1 G01" << "g01" << "" << "G1" << "G1 X1 G1" << 2;
    QTest::newRow("none") << "G01 X1" << "G02" << "" << "G1" << "G01 X1" << 0;
    // Only the first and last X1 are whole words; X10 and X1.5 stay, for a count of 2.
    QTest::newRow("whole word") << "X1Y1 X10 X1.5 X1" << "X1" << "w" << "X2" << "X2Y1 X10 X1.5 X2" << 2;
    // "X12.5" captures X, 12 and 5, so \1\3.\2 gives "X5.12"; "Y3.25" likewise gives "Y25.3".
    QTest::newRow("captures") << "X12.5Y3.25" << "([XY])(\\d+)\\.(\\d+)" << "r" << "\\1\\3.\\2"
                              << "X5.12Y25.3" << 2;
    // A backslash before a letter stays as it is, and \5 refers to no group and also stays; only
    // \1 becomes "1", giving "\n1\5".
    QTest::newRow("a backslash kept") << "X1" << "X(\\d)" << "r" << "\\n\\1\\5" << "\\n1\\5" << 1;
    // With one group, \10 is read as \1 followed by the digit 0, so "a" becomes "a0".
    QTest::newRow("\\10 with one group") << "a" << "(a)" << "r" << "\\10" << "a0" << 1;
    // A match of no characters at the start inserts the replacement once, before the text.
    QTest::newRow("no characters at the start") << "N10" << "^" << "r" << "/" << "/N10" << 1;
    // "x*" matches no characters before "a", before "b" and at the end, so three dashes are
    // inserted.
    QTest::newRow("no characters anywhere") << "ab" << "x*" << "r" << "-" << "-a-b-" << 3;
}

void EditorFindTest::replacedInALine()
{
    QFETCH(QString, line);
    QFETCH(QString, text);
    QFETCH(QString, flags);
    QFETCH(QString, replacement);
    QFETCH(QString, result);
    QFETCH(int, count);
    const Search search(optionsOf(text, flags));
    QString replaced = line;
    QCOMPARE(search.replaceAllIn(&replaced, replacement), count);
    QCOMPARE(replaced, result);
    // For plain regular expressions the result must also equal QString::replace with a
    // case-insensitive QRegularExpression, which ties the replacement syntax to Qt's. Whole-word
    // and plain-text rows are not compared because Qt's call has no such modes.
    if (search.options().regex && !search.options().wholeWord) { // as Qt's own replace does it
        QString qt = line;
        QCOMPARE(qt.replace(QRegularExpression(text, QRegularExpression::CaseInsensitiveOption), replacement),
                 result);
    }
}

void EditorFindTest::searchesThatCannotRun()
{
    EditorDocument doc;
    setText(doc, Program);
    // Default Options give an empty search text, so the status is Empty and neither find nor
    // replaceAll does anything.
    const Search empty(Options{});
    QCOMPARE(empty.status(), Search::Status::Empty);
    QVERIFY(!find(doc, empty, {}, Direction::Forward).match.found());
    QCOMPARE(replaceAll(doc, empty, QStringLiteral("x")).count, 0);

    // The group in "X(\d" is never closed, so the pattern does not compile and status() reports
    // InvalidRegex.
    const Search bad(optionsOf(QStringLiteral("X(\\d"), QStringLiteral("r")));
    QCOMPARE(bad.status(), Search::Status::InvalidRegex);
    // The error text is Qt's own message, so the window can show it unchanged.
    QCOMPARE(bad.error(), QRegularExpression(QStringLiteral("X(\\d")).errorString());
    QVERIFY(!bad.error().isEmpty());
    // The offset is 4, the end of the four-character pattern, where the missing ")" was expected.
    QCOMPARE(bad.errorOffset(), 4);
    QVERIFY(!find(doc, bad, {}, Direction::Forward).match.found());
    QCOMPARE(replaceAll(doc, bad, QStringLiteral("x")).count, 0);
    // The same text without "regular expression" is plain text.
    QVERIFY(Search(optionsOf(QStringLiteral("X(\\d"), QString())).isValid());
}

void EditorFindTest::findThroughTheText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<TextPos>("from");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<TextPos>("found"); // line -1: none
    QTest::addColumn<bool>("wrapped");

    // "%", "O0001", "N10G01X1", "N20G01X2", "N30X1Y2", "M30", "%"
    QTest::newRow("next") << "X1" << "w" << TextPos{0, 0} << true << TextPos{2, 6} << false;
    QTest::newRow("next after a match") << "X1" << "w" << TextPos{2, 8} << true << TextPos{4, 3} << false;
    QTest::newRow("next from within its line") << "X1" << "w" << TextPos{2, 2} << true << TextPos{2, 6} << false;
    QTest::newRow("next wraps") << "X1" << "w" << TextPos{4, 5} << true << TextPos{2, 6} << true;
    // Starting just after the only N30, the search wraps all the way round to that same match at
    // column 0.
    QTest::newRow("next wraps to its own line") << "N30" << "" << TextPos{4, 3} << true << TextPos{4, 0} << true;
    QTest::newRow("previous") << "X1" << "w" << TextPos{4, 3} << false << TextPos{2, 6} << false;
    QTest::newRow("previous wraps") << "X1" << "w" << TextPos{2, 6} << false << TextPos{4, 3} << true;
    // Going back from the only N10 wraps round to itself, again with wrapped set.
    QTest::newRow("previous wraps to its own line") << "N10" << "" << TextPos{2, 0} << false << TextPos{2, 0}
                                                    << true;
    QTest::newRow("at a line's end") << "M30" << "" << TextPos{0, 0} << true << TextPos{5, 0} << false;
    QTest::newRow("regex") << "^N\\d+X" << "r" << TextPos{0, 0} << true << TextPos{4, 0} << false;
    // A search that finds nothing reports line -1 and wrapped false, even though it went through
    // the whole text.
    QTest::newRow("none") << "X9" << "" << TextPos{3, 0} << true << TextPos{-1, 0} << false;
    QTest::newRow("none going back") << "X9" << "" << TextPos{3, 0} << false << TextPos{-1, 0} << false;
}

void EditorFindTest::findThroughTheText()
{
    QFETCH(QString, text);
    QFETCH(QString, flags);
    QFETCH(TextPos, from);
    QFETCH(bool, forward);
    QFETCH(TextPos, found);
    QFETCH(bool, wrapped);
    EditorDocument doc;
    setText(doc, Program);
    const FindResult result =
        find(doc, Search(optionsOf(text, flags)), from, forward ? Direction::Forward : Direction::Backward);
    // Only the line and column are compared; the match length is covered by the line tests.
    QCOMPARE(TextPos({result.match.line, result.match.column}), found);
    QCOMPARE(result.wrapped, wrapped);
    // An ordinary find in a short text is neither cancelled nor cut short by a limit.
    QVERIFY(!result.cancelled && !result.limited);
}

void EditorFindTest::replaceAllGivesTheLinesAndTheCount()
{
    EditorDocument doc;
    setText(doc, Program + QStringLiteral("\nN40G01X1G01"));
    const ReplaceAllResult result =
        replaceAll(doc, Search(optionsOf(QStringLiteral("G01"), QString())), QStringLiteral("G1"));
    QCOMPARE(result.count, 4);
    QVERIFY(!result.cancelled);
    QStringList changed;
    for (const EditHistory::LineChange &c : result.changes)
        changed << QString::number(c.line) + QLatin1Char('=') + c.text;
    QCOMPARE(changed, QStringList({"2=N10G1X1", "3=N20G1X2", "7=N40G1X1G1"}));
    // replaceAll only computes the changes; the document is still the original text until the
    // changes are applied.
    QCOMPARE(wholeText(doc), Program + QStringLiteral("\nN40G01X1G01")); // the text itself is not touched

    // Applied as one step, undone as one.
    EditHistory history;
    // All the changed lines go in through one applyLines call, which is why a single undo restores
    // every one of them.
    history.applyLines(doc, result.changes, {});
    QCOMPARE(doc.line(7), QStringLiteral("N40G1X1G1"));
    history.undo(doc);
    QCOMPARE(wholeText(doc), Program + QStringLiteral("\nN40G01X1G01"));
}

void EditorFindTest::workerCancelledChangesNothing()
{
    EditorDocument doc;
    QString text;
    // Every line holds one G01, so the count must equal the number of lines, five times
    // ProgressLines.
    for (int i = 0; i < 5 * ProgressLines; ++i)
        text += QStringLiteral("N%1G01X1\n").arg(i);
    setText(doc, text);
    const Search search(optionsOf(QStringLiteral("G01"), QString()));

    Worker worker;
    QSignalSpy finished(&worker, &Worker::finished);
    worker.startReplaceAll(doc, search, QStringLiteral("G1"));
    // The first run goes to completion so there is a finished signal and a full result to compare
    // with the cancelled run.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QVERIFY(!worker.isBusy());
    const ReplaceAllResult all = worker.takeReplaceAllResult();
    QCOMPARE(all.count, 5 * ProgressLines);

    worker.setPause(2000); // the work cannot end before it is cancelled
    worker.startReplaceAll(doc, search, QStringLiteral("G1"));
    // The cancel is only sent after the worker reports progress, so it is sure to land during the
    // work and not before it starts.
    QTRY_VERIFY_WITH_TIMEOUT(worker.progress() > 0, 60000);
    worker.cancelAndWait();
    QVERIFY(!worker.isBusy());
    // The short wait gives a late finished signal time to arrive; the count stays at the 1 left by
    // the first run.
    QTest::qWait(50);
    QCOMPARE(finished.size(), 1); // a cancelled work tells nothing
    QVERIFY(worker.takeReplaceAllResult().changes.empty());
    // The worker only reads the document, so even after a cancel the text is exactly as it was.
    QCOMPARE(wholeText(doc), text);
}

void EditorFindTest::findByKeys()
{
    // Line breaks become CR LF as in a file from a control, and positions must still come out as
    // for the plain text.
    TEditor *e = openEditor(Program.toLatin1().replace('\n', "\r\n"));
    QVERIFY(e);
    NcTextEdit *text = e->RichEdit1;
    // Ctrl+F opens the dialog in its find-only form, so the replace field and Replace All stay
    // hidden.
    QTest::keyClick(text, Qt::Key_F, Qt::ControlModifier);
    TFind *find = findDialog();
    QVERIFY(find);
    QTRY_VERIFY(find->isVisible());
    QCOMPARE(find->windowTitle(), QStringLiteral("尋找"));
    QVERIFY(!find->ReplaceText->isVisible());
    QVERIFY(!find->FReplaceAll->isVisible());
    QTRY_VERIFY(find->FindText->hasFocus());
    // Lower-case "x1" still finds X1 because match case is left unchecked.
    QTest::keyClicks(find->FindText, QStringLiteral("x1"));
    find->FWholeWord->setChecked(true);
    QTest::keyClick(find->FindText, Qt::Key_Return);
    QCOMPARE(text->anchor(), TextPos({2, 6}));
    QCOMPARE(text->caret(), TextPos({2, 8}));
    QCOMPARE(text->selectedText(), QStringLiteral("X1"));
    QVERIFY(find->FMessage->text().isEmpty());

    // F3 and Shift+F3 in the text, the dialog closed.
    find->FClose->click();
    QVERIFY(!find->isVisible());
    // The window is activated again so that F3 reaches the text and not the closed dialog.
    e->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(e));
    QTest::keyClick(text, Qt::Key_F3);
    QCOMPARE(text->anchor(), TextPos({4, 3}));
    QTest::keyClick(text, Qt::Key_F3);
    QCOMPARE(text->anchor(), TextPos({2, 6}));
    QCOMPARE(e->statusBar()->currentMessage(), QStringLiteral("已到程式結尾,從開頭繼續尋找。"));
    QTest::keyClick(text, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(text->anchor(), TextPos({4, 3}));
    QCOMPARE(e->statusBar()->currentMessage(), QStringLiteral("已到程式開頭,從結尾繼續尋找。"));
    QTest::keyClick(text, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(text->anchor(), TextPos({2, 6}));
    QVERIFY(e->statusBar()->currentMessage().isEmpty());
    QVERIFY(!find->isVisible());
    // Finding only moves the selection, so the file is not marked as changed.
    QVERIFY(!e->isModified());
}

void EditorFindTest::findTakesTheSelectionAndTellsBadSearches()
{
    TEditor *e = openEditor(Program.toLatin1());
    QVERIFY(e);
    NcTextEdit *text = e->RichEdit1;
    // F3 before any search opens the dialog.
    QTest::keyClick(text, Qt::Key_F3);
    TFind *find = findDialog();
    QTRY_VERIFY(find->isVisible());
    find->FClose->click();

    // Selects "G01" in "N20G01X2", so that Ctrl+F takes it as the search text.
    text->selectRange({3, 3}, {3, 6});
    QTest::keyClick(text, Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(find->isVisible());
    QCOMPARE(find->FindText->text(), QStringLiteral("G01"));
    // The taken text is also selected in the field, so typing replaces it.
    QCOMPARE(find->FindText->selectedText(), QStringLiteral("G01"));

    // "X(1" never closes its group; with regular expressions on, Find Next must report it and not
    // search.
    find->FindText->setText(QStringLiteral("X(1"));
    find->FRegex->setChecked(true);
    find->FFindNext->click();
    QVERIFY(find->FMessage->text().startsWith(QStringLiteral("規則運算式有誤(第 4 個字元):")));
    // The message ends with QRegularExpression's own error text for the same pattern.
    QVERIFY(find->FMessage->text().endsWith(QRegularExpression(QStringLiteral("X(1")).errorString()));
    // The selection made earlier has not moved, so no search ran.
    QCOMPARE(text->anchor(), TextPos({3, 3})); // nothing searched

    find->FindText->clear();
    find->FFindNext->click();
    QCOMPARE(find->FMessage->text(), QStringLiteral("請輸入要尋找的文字。"));
    find->FindText->setText(QStringLiteral("X7"));
    // Searching back for the missing X7 only reports it; the selection stays where it was.
    find->FFindPrev->click();
    QCOMPARE(find->FMessage->text(), QStringLiteral("找不到符合的文字。"));
    QCOMPARE(text->anchor(), TextPos({3, 3}));
}

void EditorFindTest::replaceOneAtATime()
{
    TEditor *e = openEditor(Program.toLatin1());
    QVERIFY(e);
    NcTextEdit *text = e->RichEdit1;
    // Ctrl+H opens the same dialog in its replace form, with the replace field shown.
    QTest::keyClick(text, Qt::Key_H, Qt::ControlModifier);
    TFind *find = findDialog();
    QTRY_VERIFY(find->isVisible());
    QCOMPARE(find->windowTitle(), QStringLiteral("取代"));
    QVERIFY(find->ReplaceText->isVisible());
    find->FindText->setText(QStringLiteral("X(\\d)"));
    find->FRegex->setChecked(true);
    find->ReplaceText->setText(QStringLiteral("X\\1.5"));
    // Without a selected match, Replace only selects the first match and changes nothing, as the
    // unmodified file shows.
    find->FReplace->click(); // no match selected yet: finds the first
    QCOMPARE(text->selectedText(), QStringLiteral("X1"));
    QVERIFY(!e->isModified());
    find->FReplace->click(); // replaces it and finds the next
    QCOMPARE(text->document().line(2), QStringLiteral("N10G01X1.5"));
    QCOMPARE(text->anchor(), TextPos({3, 6}));
    QVERIFY(e->isModified());
    // After undo the file counts as unmodified again, so the modified flag follows the undo
    // history.
    QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(text->document().line(2), QStringLiteral("N10G01X1"));
    QVERIFY(!e->isModified());
}

void EditorFindTest::replaceAllIsOneUndoStep()
{
    TEditor *e = openEditor(Program.toLatin1().replace('\n', "\r\n"));
    QVERIFY(e);
    NcTextEdit *text = e->RichEdit1;
    const QString before = text->document().text({}, text->document().end());
    // The caret is set before the replace so the test can check that undo puts it back.
    text->setCaret({1, 2});
    QTest::keyClick(text, Qt::Key_H, Qt::ControlModifier);
    TFind *find = findDialog();
    QTRY_VERIFY(find->FindText->hasFocus());
    QTest::keyClicks(find->FindText, QStringLiteral("x1"));
    // Tab moves the focus from the find field to the replace field.
    QTest::keyClick(find->FindText, Qt::Key_Tab);
    QTest::keyClicks(find->ReplaceText, QStringLiteral("X2.5"));
    find->FWholeWord->setChecked(true);
    find->FReplaceAll->click();
    // QTRY waits because Replace All reports its count some time after the click.
    QTRY_COMPARE(find->FMessage->text(), QStringLiteral("已取代 2 處。"));
    QCOMPARE(e->statusBar()->currentMessage(), QStringLiteral("已取代 2 處。"));
    QCOMPARE(text->document().line(2), QStringLiteral("N10G01X2.5"));
    QCOMPARE(text->document().line(4), QStringLiteral("N30X2.5Y2"));
    QCOMPARE(text->document().line(3), QStringLiteral("N20G01X2"));
    QVERIFY(e->isModified());
    QVERIFY(!text->isReadOnly());

    // Ctrl+Z in the text takes the whole replace back.
    find->FClose->click();
    e->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(e));
    // One Ctrl+Z takes back both changed lines: nothing is left to undo and the caret returns to
    // its earlier place.
    QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(text->document().text({}, text->document().end()), before);
    QVERIFY(!e->isModified());
    QVERIFY(!text->history().canUndo());
    QCOMPARE(text->caret(), TextPos({1, 2}));

    QTest::keyClick(text, Qt::Key_H, Qt::ControlModifier);
    QTRY_VERIFY(find->isVisible());
    // The dialog keeps both fields from the last use.
    QVERIFY(find->FindText->text() == QStringLiteral("x1") && find->ReplaceText->text() == QStringLiteral("X2.5"));
    // A line break in the replacement (pasted) does not split lines.
    find->ReplaceText->setText(QStringLiteral("X3\n"));
    find->FReplaceAll->click();
    QTRY_COMPARE(find->FMessage->text(), QStringLiteral("已取代 2 處。"));
    QCOMPARE(text->document().lineCount(), 7);
    QCOMPARE(text->document().line(4), QStringLiteral("N30X3Y2"));
    e->EUndo->trigger();
    QCOMPARE(text->document().text({}, text->document().end()), before);

    find->FindText->setText(QStringLiteral("X9"));
    // A replace that finds nothing leaves no undo step behind.
    find->FReplaceAll->click();
    QTRY_COMPARE(find->FMessage->text(), QStringLiteral("找不到符合的文字。"));
    QVERIFY(!text->history().canUndo());
}

void EditorFindTest::longFindRunsOnTheWorker()
{
    TEditor *e = openEditor("%\r\n" + dripFeed(60000) + "M30\r\n%\r\n");
    QVERIFY(e);
    NcTextEdit *text = e->RichEdit1;
    TFind *find = findDialog();
    // The pause slows the worker so the busy state can be seen right after the click.
    find->worker().setPause(100);
    QTest::keyClick(text, Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(find->isVisible());
    find->FindText->setText(QStringLiteral("M30"));
    find->FFindNext->click();
    // A search through this long text runs on the worker: the dialog is busy at once and the text
    // is read-only until it ends.
    QVERIFY(find->isBusy());
    QVERIFY(text->isReadOnly());
    QCOMPARE(find->FMessage->text(), QStringLiteral("正在尋找..."));
    QTRY_VERIFY_WITH_TIMEOUT(!find->isBusy(), 60000);
    QCOMPARE(text->anchor(), TextPos({60001, 0}));
    QCOMPARE(text->selectedText(), QStringLiteral("M30"));
    QVERIFY(text->firstVisibleLine() <= 60001 && 60001 < text->firstVisibleLine() + text->visibleLineCount());
    QVERIFY(!text->isReadOnly());
    // The progress bar is hidden once the search ends.
    QVERIFY(!e->findChild<QProgressBar *>(QStringLiteral("FindProgress"))->isVisible());
}

void EditorFindTest::cancelledReplaceAllChangesNothing()
{
    TEditor *e = openEditor("%\r\n" + dripFeed(100000) + "%\r\n");
    QVERIFY(e);
    NcTextEdit *text = e->RichEdit1;
    TFind *find = findDialog();
    // The long pause keeps the replace running while the window is tested and the cancel is
    // clicked.
    find->worker().setPause(2000);
    QTest::keyClick(text, Qt::Key_H, Qt::ControlModifier);
    QTRY_VERIFY(find->isVisible());
    find->FindText->setText(QStringLiteral("G01"));
    find->ReplaceText->setText(QStringLiteral("G1"));
    find->FReplaceAll->click();
    auto *progress = e->findChild<QProgressBar *>(QStringLiteral("FindProgress"));
    auto *cancel = e->findChild<QPushButton *>(QStringLiteral("FindCancel"));
    // Waits until the progress bar and the cancel button show and the bar has moved, so the cancel
    // comes during the work.
    QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible() && cancel->isVisible(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(progress->value() > 0, 30000);
    QCOMPARE(cancel->text(), QStringLiteral("離開"));

    // Meanwhile the text is read-only and the window answers.
    text->setFocus();
    text->setCaret({5, 0});
    QTest::keyClicks(text, QStringLiteral("ZZ"));
    QTest::keyClick(text, Qt::Key_Delete);
    QCOMPARE(text->document().line(5), QStringLiteral("N4G01X1"));
    // Replace All and the Open action are disabled for as long as the work runs.
    QVERIFY(!find->FReplaceAll->isEnabled());
    QVERIFY(!e->FOpen->isEnabled());

    // Clicking cancel takes effect at once: the dialog is no longer busy when the click returns.
    cancel->click();
    QVERIFY(!find->isBusy());
    QCOMPARE(find->FMessage->text(), QStringLiteral("已取消,文字沒有變更。"));
    QVERIFY(!progress->isVisible());
    QVERIFY(!text->isReadOnly());
    QVERIFY(!e->isModified());
    QVERIFY(!text->history().canUndo());
    // The last block still holds G01, so no part of the replace reached the text.
    QCOMPARE(text->document().line(100000), QStringLiteral("N99999G01X1"));
    // The wait lets a late result arrive if there is one; the cancel message must still be the one
    // shown.
    QTest::qWait(100);
    QCOMPARE(find->FMessage->text(), QStringLiteral("已取消,文字沒有變更。")); // no late result
    QVERIFY(e->FOpen->isEnabled());
}

void EditorFindTest::closingMidWorkStopsCleanly_data()
{
    QTest::addColumn<bool>("closeWindow"); // else the dialog
    QTest::newRow("the window") << true;
    QTest::newRow("the dialog") << false;
}

void EditorFindTest::closingMidWorkStopsCleanly()
{
    QFETCH(bool, closeWindow);
    TEditor *e = openEditor(dripFeed(100000));
    QVERIFY(e);
    TFind *find = findDialog();
    find->worker().setPause(2000);
    QTest::keyClick(e->RichEdit1, Qt::Key_H, Qt::ControlModifier);
    QTRY_VERIFY(find->isVisible());
    find->FindText->setText(QStringLiteral("G01"));
    find->FReplaceAll->click();
    QVERIFY(find->isBusy());
    if (!closeWindow) {
        // Escape hides the dialog and stops its work, so the text is writable again and unchanged.
        QTest::keyClick(find, Qt::Key_Escape);
        QVERIFY(!find->isVisible());
        QVERIFY(!find->isBusy());
        QVERIFY(!e->RichEdit1->isReadOnly());
        QCOMPARE(e->RichEdit1->document().line(0), QStringLiteral("N0G01X1"));
        return;
    }
    QElapsedTimer clock;
    clock.start();
    // The text is unmodified, so close() asks nothing and returns true, stopping the work on its
    // way out.
    QVERIFY(e->close()); // nothing changed: nothing to ask
    QVERIFY(!find->isBusy());
    // The close must end well before the slowed replace all could have finished on its own.
    QVERIFY(clock.elapsed() < 20000);
    QVERIFY(!e->isModified());
}

void EditorFindTest::findTextsInEachLanguage_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("captions"); // Find, Replace, Find Next, Find Previous; replace all
    QTest::newRow("English") << "English.ini"
                             << QStringList{"Find(&F)...", "Replace(&H)...", "Find Next(&N)",
                                            "Find Previous(&V)", "Replace All", "Whole word"};
    QTest::newRow("Simplified Chinese") << "简体中文.ini"
                                        << QStringList{"查找(&F)...", "替换(&H)...", "查找下一个(&N)",
                                                       "查找上一个(&V)", "全部替换", "全字匹配"};
    QTest::newRow("Traditional Chinese") << "繁體中文.ini"
                                         << QStringList{"尋找(&F)...", "取代(&H)...", "找下一個(&N)",
                                                        "找上一個(&V)", "全部取代", "全字拼寫須相符"};
}

void EditorFindTest::findTextsInEachLanguage()
{
    QFETCH(QString, file);
    QFETCH(QStringList, captions);
    // Reads the [Editor] section of the shipped language file as its list of lines.
    const QStringList lines = shippedLines(file, QStringLiteral("[Editor]"));
    // The list must reach past FindTextsBase + 24, where the find and replace texts are read from.
    QVERIFY(lines.size() > TEditor::FindTextsBase + 24);
    TEditor editor(nullptr, nullptr);
    editor.setLanguage(lines);
    TFind *find = editor.findChild<TFind *>();
    // The menu actions and the dialog's controls must all carry the captions from the file just
    // loaded.
    QCOMPARE(QStringList({editor.EFind->text(), editor.EReplace->text(), editor.EFindNext->text(),
                          editor.EFindPrev->text(), find->FReplaceAll->text(), find->FWholeWord->text()}),
             captions);
    QVERIFY(!find->FWholeWord->toolTip().isEmpty());
}

QTEST_MAIN(EditorFindTest)
void EditorFindTest::manyLinesChangedBesideTheWindow()
{
    // A replace all of many lines, and its undo and redo, are made on a worker
    // thread behind a progress box (the window goes on answering): here "many" is two.
    TEditor *e = openEditor(Program.toLatin1().replace('\n', "\r\n"));
    QVERIFY(e);
    // A replace all of two lines or more counts as many lines, so this short program goes through
    // the worker.
    e->setManyLines(2);
    // With no delay the progress box is shown at once, so even this quick work shows it.
    e->setProgressDelay(0);
    NcTextEdit *text = e->RichEdit1;
    const QString before = text->document().text({}, text->document().end());
    // The progress boxes shown, by caption.
    struct Shown : QObject
    {
        QStringList boxes;
        bool eventFilter(QObject *o, QEvent *event) override
        {
            if (auto *box = qobject_cast<QProgressDialog *>(o);
                box && event->type() == QEvent::Show && box->objectName() == QStringLiteral("EditorWork"))
                boxes << box->labelText();
            // Returning false only watches the events and lets every one of them through.
            return false;
        }
    } shown;
    qApp->installEventFilter(&shown);
    const QStringList &boxes = shown.boxes;

    QTest::keyClick(text, Qt::Key_H, Qt::ControlModifier);
    TFind *find = findDialog();
    QTRY_VERIFY(find->isVisible());
    find->FindText->setText(QStringLiteral("G01"));
    find->ReplaceText->setText(QStringLiteral("G1"));
    find->FReplaceAll->click();
    QTRY_COMPARE(find->FMessage->text(), QStringLiteral("已取代 2 處。"));
    QCOMPARE(text->document().line(2), QStringLiteral("N10G1X1"));
    QCOMPARE(text->document().line(3), QStringLiteral("N20G1X2"));
    // QTRY waits because the box's Show event may come after the count has been shown.
    QTRY_VERIFY(boxes.contains(QStringLiteral("正在取代...")));

    // Undo and redo of this step also run behind their own progress boxes, recorded under their
    // own captions.
    e->EUndo->trigger();
    QCOMPARE(text->document().text({}, text->document().end()), before);
    QVERIFY(!e->isModified());
    e->ERedo->trigger();
    QCOMPARE(text->document().line(3), QStringLiteral("N20G1X2"));
    QVERIFY(boxes.contains(QStringLiteral("復原 ...")));
    QVERIFY(boxes.contains(QStringLiteral("重做 ...")));
    // After the work the text is enabled and editable again.
    QVERIFY(text->isEnabled() && !text->isReadOnly());
}

#include "tst_editor_find.moc"
