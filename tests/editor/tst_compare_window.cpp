// The compare window as a real window: two files side by side, next and
// previous difference, the count and the line ends; opened from the editor
// (its text as it stands) and from the main window's file list.
#include "CompareTextView.h"
#include "CorvelSession.h"
#include "FileBytes.h"
#include "ShippedLanguage.h"
#include "FileTable.h"
#include "LibraryPane.h"
#include "MainMenus.h"
#include "NcTextEdit.h"
#include "Platform.h"
#include "TextFile.h"
#include "UnitCompare.h"
#include "UnitEditor.h"
#include "UnitMain.h"
#include "UnitOption.h"
#include "WindowTestSupport.h"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

namespace {


// Accepts the next file dialog with `path`; `title` receives its title.
void answerNextFileDialog(const QString &path, QString *title = nullptr)
{
    // The handler runs on the next modal widget and fails the test unless that widget is the
    // QFileDialog named CompareDialog; it then types the path into the dialog's own file name
    // field and calls accept, so the dialog takes the path as if a user had typed it.
    onNextModal([path, title](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QStringLiteral("CompareDialog"));
        // The title is read before accept, while the dialog is still open.
        if (title) *title = dialog->windowTitle();
        dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(path);
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

// The compare window that opened last, once it has its result.
TCompare *openedCompare()
{
    // Polls the top-level widgets for up to 10 seconds. Each pass overwrites found, so when
    // several compare windows qualify the last one listed wins, and a window counts only once it
    // is visible and its compare has finished. After a timeout this returns nullptr, which each
    // caller checks with QVERIFY.
    TCompare *found = nullptr;
    (void)QTest::qWaitFor(
        [&found] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *c = qobject_cast<TCompare *>(w); c && c->isVisible() && !c->isRunning()) found = c;
            return found != nullptr;
        },
        10000);
    return found;
}

// 40 blocks; the right one has block 5 changed, two blocks added after block 20 and block 35 removed.
void writePair(const QString &left, const QString &right, const QByteArray &leftEnd = "\r\n",
               const QByteArray &rightEnd = "\r\n")
{
    QByteArray a = "%" + leftEnd + "O1000" + leftEnd, b = "%" + rightEnd + "O1000" + rightEnd;
    for (int i = 1; i <= 40; ++i) {
        const QByteArray block = "N" + QByteArray::number(i * 10) + " G01 X" + QByteArray::number(i) + ".";
        a += block + leftEnd;
        // The left side already has block 35, so skipping it here leaves it only on the left and
        // makes it a removed difference.
        if (i == 35) continue;
        b += (i == 5 ? QByteArray("N50 G01 X5.5") : block) + rightEnd;
        if (i == 20) b += "N205 M01" + rightEnd + "N206 M00" + rightEnd;
    }
    QVERIFY(writeAll(left, a + "M30" + leftEnd));
    QVERIFY(writeAll(right, b + "M30" + rightEnd));
}

} // namespace

// Each private slot is a QtTest case, run in the order declared; languageFiles takes one row from
// languageFiles_data for each shipped language file.
class CompareWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void languageFiles_data();
    void languageFiles();
    void twoFilesSideBySide();
    void lineEndsOnly();
    void fileThatCannotBeRead();
    void closedWhileComparing();
    void editorTextAsItStands();
    void fileListPopup();
};

void CompareWindowTest::languageFiles_data()
{
    QTest::addColumn<QString>("file");
    // Each row is named by its file; fromUtf8 turns the UTF-8 literal into the QString the test
    // fetches.
    for (const char *file : {"繁體中文.ini", "English.ini", "简体中文.ini"})
        QTest::newRow(file) << QString::fromUtf8(file);
}

void CompareWindowTest::languageFiles()
{
    // Every shipped language has the compare's lines, where the windows take them.
    QFETCH(QString, file);
    const QStringList editor = shippedLines(file, "[Editor]");
    const QStringList main = shippedLines(file, "[Main]");
    // These minimum sizes keep every at() index read below within range.
    QVERIFY(editor.size() >= TCompare::TextsBase + 15);
    QVERIFY(main.size() >= MainMenus::CompareTextsBase + 2);
    TCompare w;
    w.setLanguage(editor);
    QCOMPARE(w.windowTitle(), editor.at(TCompare::TextsBase + 1));
    QCOMPARE(w.LegendRemoved->text(), editor.at(TCompare::TextsBase + 7));
    // A TCompare with no language set shows its built-in texts, which must match the Traditional
    // Chinese file loaded into w.
    if (file == "繁體中文.ini") { // the built-in texts are the Traditional Chinese ones
        TCompare builtIn;
        QCOMPARE(builtIn.windowTitle(), w.windowTitle());
        QCOMPARE(builtIn.CNext->text(), w.CNext->text());
        QCOMPARE(builtIn.LegendAdded->text(), w.LegendAdded->text());
    }
}

void CompareWindowTest::twoFilesSideBySide()
{
    QTemporaryDir dir;
    writePair(dir.filePath("library.nc"), dir.filePath("returned.nc"));
    TCompare w;
    w.setLanguage(shippedLines("English.ini", "[Editor]"));
    // The compare starts here, before the window is shown, and runs in the background; isRunning()
    // stays true until it ends, so the test waits up to 10 seconds for it.
    w.compareFiles(dir.filePath("library.nc"), dir.filePath("returned.nc"));
    w.resize(900, 400);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY_WITH_TIMEOUT(!w.isRunning(), 10000);
    QVERIFY(w.result());
    // The views carry object names that match their members, so they can be found by name.
    QCOMPARE(w.findChild<CompareTextView *>("LeftText"), w.LeftText);
    QCOMPARE(w.findChild<CompareTextView *>("RightText"), w.RightText);
    QVERIFY(w.LeftName->toolTip().endsWith("library.nc"));
    QVERIFY(w.RightName->text().endsWith("returned.nc"));
    // The title uses the bare file names, without folders, joined by " : ", with the English
    // caption after a hyphen.
    QCOMPARE(w.windowTitle(), QStringLiteral("library.nc : returned.nc-Program Compare"));
    QCOMPARE(w.LegendChanged->text(), QStringLiteral("Changed"));

    // The first difference is current at once.
    QCOMPARE(w.currentDifference(), 0);
    QCOMPARE(w.statusText(), QStringLiteral("Differences: 3   showing 1 of 3"));
    // Both files end their lines with CR LF, so no line-end note is shown.
    QVERIFY(w.CLineEnds->text().isEmpty());
    // differences() is indexed with size_t; each difference's firstRow is looked up in the
    // result's rows to see its kind and the line numbers on each side.
    const auto rowOf = [&w](qsizetype difference) {
        return w.result()->row(w.result()->differences()[size_t(difference)].firstRow);
    };
    QCOMPARE(rowOf(0).kind, ProgramCompare::Kind::Changed);
    QCOMPARE(rowOf(0).left, 6);

    // F8 goes on, Shift+F8 back; past the last the current one stays.
    QTest::keyClick(&w, Qt::Key_F8);
    QCOMPARE(w.currentDifference(), 1);
    QCOMPARE(rowOf(1).kind, ProgramCompare::Kind::Added);
    QCOMPARE(rowOf(1).right, 22);
    // CNext is the action F8 triggers, so both move the same way.
    w.CNext->trigger();
    QCOMPARE(w.currentDifference(), 2);
    QCOMPARE(rowOf(2).kind, ProgramCompare::Kind::Removed);
    QCOMPARE(w.statusText(), QStringLiteral("Differences: 3   showing 3 of 3"));
    // The current difference is in sight, on both sides.
    const qsizetype row = w.result()->differences()[2].firstRow;
    // Scrolling to the current difference must bring its first row within the left view's visible
    // rows, and the right view must sit at the same scroll position.
    QVERIFY(row >= w.LeftText->firstVisibleRow() && row < w.LeftText->firstVisibleRow() + w.LeftText->visibleRowCount());
    QCOMPARE(w.RightText->verticalScrollBar()->value(), w.LeftText->verticalScrollBar()->value());
    w.CNext->trigger();
    // There is no wrap: from the last difference, Next keeps it current.
    QCOMPARE(w.currentDifference(), 2);
    QTest::keyClick(&w, Qt::Key_F8, Qt::ShiftModifier);
    QCOMPARE(w.currentDifference(), 1);
    w.CPrev->trigger();
    w.CPrev->trigger();
    // From difference 1 the first CPrev reaches 0; the second leaves it at 0, so going back does
    // not wrap either.
    QCOMPARE(w.currentDifference(), 0);

    // The two sides scroll together, either way.
    w.RightText->verticalScrollBar()->setValue(7);
    QCOMPARE(w.LeftText->verticalScrollBar()->value(), 7);
    w.LeftText->verticalScrollBar()->setValue(3);
    QCOMPARE(w.RightText->verticalScrollBar()->value(), 3);
}

void CompareWindowTest::lineEndsOnly()
{
    // The same text with other line ends: no difference, and the status line says how the lines end.
    QTemporaryDir dir;
    const QByteArray text = "%\r\nO1000\r\nN10 G00 X0\r\nM30\r\n%\r\n";
    QVERIFY(writeAll(dir.filePath("a.nc"), text));
    // All five lines of b.nc end in LF, so only the line ends differ.
    QVERIFY(writeAll(dir.filePath("b.nc"), QByteArray(text).replace("\r\n", "\n")));
    // In c.nc only the N10 line ends in LF, giving four CR LF ends and one LF end, the mixed
    // counts the label reports.
    QVERIFY(writeAll(dir.filePath("c.nc"), QByteArray(text).replace("N10 G00 X0\r\n", "N10 G00 X0\n")));
    TCompare w;
    w.setLanguage(shippedLines("English.ini", "[Editor]"));
    w.compareFiles(dir.filePath("a.nc"), dir.filePath("b.nc"));
    w.show();
    QTRY_VERIFY_WITH_TIMEOUT(!w.isRunning(), 10000);
    // With no differences the status has no "showing" part, and both navigation actions are
    // disabled.
    QCOMPARE(w.statusText(), QStringLiteral("Differences: 0"));
    QCOMPARE(w.CLineEnds->text(), QStringLiteral("Line ends: left CR LF, right LF"));
    QVERIFY(!w.CNext->isEnabled());
    QVERIFY(!w.CPrev->isEnabled());
    // Comparing again in the same window replaces the earlier result and line-end note.
    w.compareFiles(dir.filePath("c.nc"), dir.filePath("a.nc"));
    QTRY_VERIFY_WITH_TIMEOUT(!w.isRunning(), 10000);
    QCOMPARE(w.CLineEnds->text(), QStringLiteral("Line ends: left mixed (CR LF 4, LF 1), right CR LF"));
    w.compareFiles(dir.filePath("a.nc"), dir.filePath("a.nc"));
    QTRY_VERIFY_WITH_TIMEOUT(!w.isRunning(), 10000);
    // Identical line ends on both sides leave the note empty.
    QVERIFY(w.CLineEnds->text().isEmpty());
}

void CompareWindowTest::fileThatCannotBeRead()
{
    QTemporaryDir dir;
    // Only a.nc is written; gone.nc never exists, so reading the right side fails.
    QVERIFY(writeAll(dir.filePath("a.nc"), "%\n"));
    TCompare w;
    w.compareFiles(dir.filePath("a.nc"), dir.filePath("gone.nc"));
    w.show();
    QTRY_VERIFY_WITH_TIMEOUT(!w.isRunning(), 10000);
    QPointer<QMessageBox> box;
    // The box is looked up again on each retry until it appears; the QPointer empties if the box
    // is deleted.
    QTRY_VERIFY((box = w.findChild<QMessageBox *>("CompareError")));
    QVERIFY2(box->text().contains("gone.nc"), qPrintable(box->text()));
    box->accept();
    // After the failure there is no result, and navigation stays disabled.
    QVERIFY(!w.result());
    QVERIFY(!w.CNext->isEnabled());
}

void CompareWindowTest::closedWhileComparing()
{
    // Closing the window stops the compare; the worker finishes on its own.
    QTemporaryDir dir;
    // 400000 lines keep the compare running long enough to be interrupted at any of the waits
    // below.
    QByteArray big;
    for (int i = 0; i < 400000; ++i)
        big += "N" + QByteArray::number(i) + " G01 X" + QByteArray::number(i % 13) + "\r\n";
    QVERIFY(writeAll(dir.filePath("a.nc"), big));
    // Every line where i % 13 is 7 changes, 30769 lines in all, so the compare has real work to
    // do.
    QVERIFY(writeAll(dir.filePath("b.nc"), QByteArray(big).replace("X7\r\n", "X8\r\n")));
    // Rounds 0 to 2 close the window after waiting 0, 20 and 40 ms; round 3 presses Cancel in the
    // progress dialog at once.
    for (int i = 0; i < 4; ++i) {
        auto *w = new TCompare;
        // With WA_DeleteOnClose, closing deletes the window, and the QPointer then goes null; that
        // is how each round checks the window is really gone.
        w->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<TCompare> alive(w);
        w->compareFiles(dir.filePath("a.nc"), dir.filePath("b.nc"));
        w->show();
        // The compare must still be running right after show, or the round would not test closing
        // during a compare.
        QVERIFY(w->isRunning());
        QTest::qWait(i < 3 ? i * 20 : 0);
        if (i == 3) { // Cancel in the progress dialog closes the window too
            auto *progress = w->findChild<QProgressDialog *>("CompareProgress");
            QVERIFY(progress);
            // The first push button found in the progress dialog is taken as its Cancel button.
            progress->findChild<QPushButton *>()->click();
        } else {
            QVERIFY(w->close());
        }
        QTRY_VERIFY(!alive);
    }
}

void CompareWindowTest::editorTextAsItStands()
{
    // The editor's text with a change not saved is compared as it stands; nothing is saved.
    QTemporaryDir dir;
    const QByteArray text = "%\r\nO1000\r\nN10 G00 X0\r\nM30\r\n%\r\n";
    QVERIFY(writeAll(dir.filePath("a.nc"), text));
    QVERIFY(writeAll(dir.filePath("b.nc"), text));
    TEditor editor(nullptr, nullptr);
    editor.setLanguage(shippedLines("English.ini", "[Editor]"));
    QCOMPARE(editor.FCompare->text(), QStringLiteral("Compare with(&W)..."));
    editor.setFileName(dir.filePath("a.nc"));
    editor.show();
    QTRY_COMPARE(editor.RichEdit1->document().line(2), QStringLiteral("N10 G00 X0"));
    editor.RichEdit1->setCaret({2, 10});
    QTest::keyClicks(editor.RichEdit1, QStringLiteral(" M8"));
    QVERIFY(editor.isModified());
    QString title;
    answerNextFileDialog(dir.filePath("b.nc"), &title);
    editor.FCompare->trigger();
    // The dialog title names the editor's file with native separators.
    QCOMPARE(title, QStringLiteral("Choose the file to compare %1 with").arg(QDir::toNativeSeparators(dir.filePath("a.nc"))));
    QPointer<TCompare> compare = openedCompare();
    QVERIFY(compare);
    // The typed " M8" is the only difference, so exactly one is found.
    QCOMPARE(compare->statusText(), QStringLiteral("Differences: 1   showing 1 of 1"));
    // The left side is the editor's text as it stands, not the file on disk.
    QCOMPARE(compare->result()->left().line(2), QStringLiteral("N10 G00 X0 M8"));
    QVERIFY(compare->LeftName->toolTip().endsWith("a.nc (unsaved changes)"));
    QCOMPARE(compare->windowTitle(), QStringLiteral("a.nc : b.nc-Program Compare"));
    // The file on disk keeps its original bytes, and the editor stays modified.
    QCOMPARE(readAll(dir.filePath("a.nc")), text);
    QVERIFY(editor.isModified());
    compare->close();
    QTRY_VERIFY(!compare);
    editor.MenuClick(2);
}

void CompareWindowTest::fileListPopup()
{
    // The file list selects one file at a time: Compare takes the current one
    // and asks for the other.
    QTemporaryDir dir;
    // The data folder points into the temporary directory, so the session's files stay inside it.
    Platform::setDataFolderOverride(dir.path());
    const QString folder = dir.filePath("programs");
    QVERIFY(QDir().mkpath(folder));
    // The left file ends its lines with CR LF and the right one with LF, so the window shows a
    // line-end note.
    writePair(folder + "/O1000.nc", folder + "/O1000-back.nc", "\r\n", "\n");
    CorvelSession session;
    TOption *option = session.option();
    // Entry 1 of the General options is set to English before LoadLanguage, which must report no
    // problem.
    option->getOptionList(TOption::General)[1] = QStringLiteral("English");
    option->LoadLanguage();
    QVERIFY(option->languageProblem().isEmpty());
    TF_Main *w = session.mainWindow();
    w->setLanguage(option->getLanguageList(TOption::LangMain));
    session.show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QVERIFY(w->selectFolder(folder));
    // The folder is listed asynchronously, so the test waits until the main window reports it.
    QTRY_COMPARE(w->listedFolder(), folder);
    QAction *item = w->menus()->compareItem();
    QCOMPARE(item->objectName(), QStringLiteral("SCompare"));
    QCOMPARE(item->text(), QStringLiteral("Compare(&C)..."));
    QVERIFY(w->menus()->listPopup()->actions().contains(item));

    // No current row: nothing to compare.
    QCOMPARE(w->currentRow(), -1);
    // Emitting aboutToShow lets the popup update its actions without opening the menu; with no
    // current row the Compare item is disabled.
    emit w->menus()->listPopup()->aboutToShow();
    QVERIFY(!item->isEnabled());
    const int row = w->fileTable()->findRow("O1000.nc");
    QVERIFY(row >= 0);
    // Making O1000.nc the current row of the file list is enough for the next aboutToShow to
    // enable Compare.
    w->library()->fileList()->setCurrentIndex(w->fileTable()->index(row, 0));
    emit w->menus()->listPopup()->aboutToShow();
    QVERIFY(item->isEnabled());

    QString title;
    answerNextFileDialog(folder + "/O1000-back.nc", &title);
    item->trigger();
    // The file dialog's title names the current file.
    QVERIFY2(title.contains("O1000.nc"), qPrintable(title));
    QPointer<TCompare> compare = openedCompare();
    QVERIFY(compare);
    QVERIFY(compare->LeftName->toolTip().endsWith("O1000.nc"));
    QVERIFY(compare->RightName->toolTip().endsWith("O1000-back.nc"));
    // In the language of the workstation.
    QCOMPARE(compare->statusText(), QStringLiteral("Differences: 3   showing 1 of 3"));
    QCOMPARE(compare->CLineEnds->text(), QStringLiteral("Line ends: left CR LF, right LF"));
    // Closing the main window closes it too: no window outlives Corvel's.
    QVERIFY(w->close());
    QTRY_VERIFY(!compare);
}

QTEST_MAIN(CompareWindowTest)
#include "tst_compare_window.moc"
