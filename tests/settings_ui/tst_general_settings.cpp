/*
 * Qt Test cases drive the general settings dialog as an operator would, and check what it hands
 * back to an option store kept in a temporary folder. Each test builds an Opened fixture. The
 * fixture writes fixed values into the store, passes them and the mask list to the dialog through
 * its setters, and shows the dialog. The test then clicks, types or closes, and compares the
 * dialog's getters with what the store holds. Message boxes and folder browsers are answered by
 * poll timers from the fixture header, which must be armed before the step that opens the window.
 */
#include "CommaText.h"
#include "NameKeyword.h"
#include "Platform.h"
#include "SettingsFixture.h"
#include "UnitGeneralSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>

class TestGeneralSettings : public QObject
{
    Q_OBJECT

    // The values the dialog is opened with in most tests.
    static QStringList openedValues()
    {
        // Eleven general values by position: index 0 is the packed check flags, 1 the language
        // name, 6 what the read box holds, 7 the directory letter, 9 a comma text of paths, and 10
        // the comma-separated folder list. The second path is quoted because of its space. Tests
        // change single entries of a copy by index, so the order matters.
        return {QStringLiteral("3"),
                QStringLiteral("English"),
                QStringLiteral("/usr/bin/vi"),
                QStringLiteral("20"),
                QStringLiteral("/usr/bin/eog"),
                QStringLiteral("9997"),
                QStringLiteral("9999"),
                QStringLiteral("P"),
                QStringLiteral("F"),
                QStringLiteral("/srv/nc,\"/srv/mill programs\""),
                QStringLiteral("F01,F02")};
    }
    // "*.*" is not a row of the list box: the list widget counts one fewer than getExtList
    // returns, and emptying the list still leaves "*.*".
    static QStringList masks()
    {
        return {QStringLiteral("*.nc"), QStringLiteral("*.cnc"), QStringLiteral("*.txt"),
                QStringLiteral("*.*")};
    }

    // The dialog as the tests expect it. The store gets openedValues first; then the dialog gets
    // the store's language list, its general values and the masks, in that order, and is shown.
    // Each Opened has its own store and temporary folder, so tests do not share saved values.
    struct Opened
    {
        OptionFixture f;
        // Built after f because it is declared after it, so f.option already exists when its
        // pointer is handed over.
        TGeneralSettings dialog{f.option.get()};
        Opened()
        {
            f.option->setOptionList(TOption::General, openedValues());
            dialog.setLanguage(f.option->getLanguageList(TOption::LangGeneral));
            dialog.setGeneralList(f.option->getOptionList(TOption::General));
            dialog.setExtList(masks());
            dialog.show();
        }
        template <typename W> W *find(const char *name) const
        {
            // findChild returns null when no child has that name and type. click and the tests use
            // the result unchecked, so a renamed widget crashes the test instead of failing a
            // check.
            return dialog.findChild<W *>(QLatin1String(name));
        }
        void click(const char *name) const { find<QPushButton>(name)->click(); }
        // Read from the store, not the dialog, so a test can tell what the dialog committed when
        // it closed.
        QStringList stored() const { return f.option->getOptionList(TOption::General); }
    };

    static QString cellText(const QTableWidget *grid, int row, int column)
    {
        // A cell with no item reads as an empty string, so a missing cell and an empty cell
        // compare equal.
        const QTableWidgetItem *i = grid->item(row, column);
        return i ? i->text() : QString();
    }

private Q_SLOTS:
    void closing_data();
    void closing();
    void defaultValues();
    void checkFlags_data();
    void checkFlags();
    void maskCharacters_data();
    void maskCharacters();
    void maskList();
    void generalListRoundTrip();
    void folderGridEditing();
    void popupDelete();
    void directoryBrowser();
    void programChooserShowsThePrograms();
    void languageNames();
    void captions();
};

// Each row closes the dialog one way, and kept says whether the edits made before closing reach
// the store. OK and the close box commit; Cancel and Escape do not, and a Default click followed
// by Cancel is discarded too.
void TestGeneralSettings::closing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("kept");
    QTest::newRow("OK") << "OKButton" << true;
    QTest::newRow("close box") << "close" << true;
    QTest::newRow("Cancel") << "CancelButton" << false;
    QTest::newRow("Escape") << "escape" << false;
    QTest::newRow("Default then Cancel") << "default+cancel" << false;
}

void TestGeneralSettings::closing()
{
    QFETCH(QString, how);
    QFETCH(bool, kept);
    // Edits on several controls at once. The radio button and the check box turn the stored flags
    // "3" into "130", the read box goes to index 6, and deleting row 1 of the mask list removes
    // "*.cnc".
    Opened o;
    o.find<QLineEdit>("ReadEdit")->setText(QStringLiteral("1234"));
    o.find<QRadioButton>("EditorRadioButton1")->click();
    o.find<QCheckBox>("SaveOKCheckBox")->click();
    o.find<QListWidget>("ExtListBox")->setCurrentRow(1);
    o.click("DelButton");
    o.find<QLineEdit>("NameEdit")->setText(QStringLiteral("Q"));
    // The restart box starts as "R" although openedValues holds no such entry.
    QCOMPARE(o.find<QLineEdit>("RestartEdit")->text(), QStringLiteral("R"));
    o.find<QLineEdit>("RestartEdit")->setText(QStringLiteral("X"));
    QStringList edited = openedValues();
    edited[0] = QStringLiteral("130");
    edited[6] = QStringLiteral("1234");

    if (how == QLatin1String("close")) {
        o.dialog.close();
    } else if (how == QLatin1String("escape")) {
        QTest::keyClick(&o.dialog, Qt::Key_Escape);
    } else if (how == QLatin1String("default+cancel")) {
        o.click("DefaultButton");
        // The default button sets index 7 to "Y" in the dialog only; Cancel must undo it along
        // with the other edits.
        QCOMPARE(o.dialog.getGeneralList().at(7), QStringLiteral("Y"));
        o.click("CancelButton");
    } else {
        o.click(how.toLatin1().constData());
    }

    QVERIFY(!o.dialog.isVisible());
    // Either way the dialog's own getter agrees with the store afterwards, so a discarded close
    // also resets what the dialog reports.
    QCOMPARE(o.stored(), kept ? edited : openedValues());
    QCOMPARE(o.dialog.getGeneralList(), o.stored());
    const QStringList keptMasks{QStringLiteral("*.nc"), QStringLiteral("*.txt"), QStringLiteral("*.*")};
    QCOMPARE(o.dialog.getExtList(), kept ? keptMasks : masks());
    QCOMPARE(o.dialog.NameEdit->text(), kept ? QStringLiteral("Q") : QStringLiteral("N"));
    QCOMPARE(o.dialog.RestartEdit->text(), kept ? QStringLiteral("X") : QStringLiteral("R"));
    // Auto mode reads the file-name and restart letters the dialog holds (they are not stored).
    QCOMPARE(NameKeyword::current(), o.dialog.NameEdit->text());
    QCOMPARE(RestartKeyword::current(), o.dialog.RestartEdit->text());
    // RestartKeyword holds process-wide state that outlives the dialog. Setting it back to "R"
    // keeps later rows and tests from starting with "X".
    RestartKeyword::set(QStringLiteral("R"));
}

void TestGeneralSettings::defaultValues()
{
    // The defaults are built from the fixture's environment; the folder entry "/tmp/NC" comes from
    // env.ncFolder.
    Opened o;
    // A first run has "P" as the directory letter; the default button gives "Y".
    QCOMPARE(
        TGeneralSettings::getDefault(o.f.env),
        QStringList({"0", "繁體中文", "", "16", "", "9997", "9999", "P", "F", "/tmp/NC", "F01", "600,550"}));
    // The default button leaves the dialog open. The stored list has eleven entries, not the
    // twelve of getDefault: its last entry "600,550" is not among the general values. Index 0
    // becomes "240" instead of "0".
    o.click("DefaultButton");
    QVERIFY(o.dialog.isVisible());
    o.click("OKButton");
    QCOMPARE(o.stored(),
             QStringList({"240", "繁體中文", "", "16", "", "9997", "9999", "Y", "F", "/tmp/NC", "F01"}));
    // Both grids hold the one default entry, numbered "1" in a 50-pixel first column, plus the
    // empty row kept at the end.
    for (QTableWidget *grid : {o.dialog.PathStringGrid, o.dialog.FolderStringGrid}) {
        QCOMPARE(grid->rowCount(), 2);
        QCOMPARE(grid->columnWidth(0), 50);
        QCOMPARE(cellText(grid, 0, 0), QStringLiteral("1"));
        QCOMPARE(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("編號"));
    }
    // The masks are not reset.
    QCOMPARE(o.dialog.getExtList(), masks());
}

// check is the text at index 0, and read is the number getCheck gives back. 240 checks the four
// boxes with the built-in choices, 15 picks the second radio button of each group with no boxes,
// and text that is not a number reads as 0.
void TestGeneralSettings::checkFlags_data()
{
    QTest::addColumn<QString>("check");
    QTest::addColumn<int>("read");
    QTest::addColumn<bool>("external"); // the second radio button of each first-page group
    QTest::addColumn<bool>("boxes");
    QTest::newRow("240: built-in choices, all boxes") << "240" << 240 << false << true;
    QTest::newRow("0: built-in choices, no boxes") << "0" << 0 << false << false;
    QTest::newRow("15: external choices, no boxes") << "15" << 15 << true << false;
    QTest::newRow("not a number reads as 0") << "abc" << 0 << false << false;
}

void TestGeneralSettings::checkFlags()
{
    QFETCH(QString, check);
    QFETCH(int, read);
    QFETCH(bool, external);
    QFETCH(bool, boxes);
    Opened o;
    // Start from the opposite state, so that every control has to change.
    o.dialog.setCheck(GeneralRules::unpackCheck(QString::number(255 - read)));
    QStringList values = openedValues();
    values[0] = check;
    o.dialog.setGeneralList(values);

    // getCheck packs the controls' states back into a number, so it matches read only if
    // setGeneralList set every control.
    QCOMPARE(o.dialog.getCheck(), read);
    for (const char *group : {"Editor", "Note", "Source", "Image"}) {
        const QString name = QLatin1String(group) + QStringLiteral("RadioButton");
        QCOMPARE(o.dialog.findChild<QRadioButton *>(name + QLatin1Char('1'))->isChecked(), !external);
        QCOMPARE(o.dialog.findChild<QRadioButton *>(name + QLatin1Char('2'))->isChecked(), external);
    }
    for (QCheckBox *box :
         {o.dialog.CoverCheckBox, o.dialog.NoteCheckBox, o.dialog.ErrorMsgCheckBox, o.dialog.SaveOKCheckBox})
        QCOMPARE(box->isChecked(), boxes);
    // The path boxes and browse buttons follow the radio buttons: they are enabled only for the
    // external choices.
    for (const char *name : {"EditorEdit", "EditorButton", "SourceEdit", "ImageEdit", "ImageButton"})
        QCOMPARE(o.find<QWidget>(name)->isEnabled(), external);
}

void TestGeneralSettings::maskCharacters_data()
{
    // Each character is typed after "ab" in the mask box; refused ones raise a message box and are
    // dropped.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("refused");
    QTest::newRow("point") << "." << true;
    QTest::newRow("star") << "*" << true;
    QTest::newRow("space") << " " << true;
    QTest::newRow("letter outside A-Z") << "é" << true;
    QTest::newRow("lower case") << "g" << false;
    QTest::newRow("upper case") << "Z" << false;
    QTest::newRow("digit") << "7" << false;
}

void TestGeneralSettings::maskCharacters()
{
    QFETCH(QString, typed);
    QFETCH(bool, refused);
    Opened o;
    auto *edit = o.find<QLineEdit>("ExtEdit");
    edit->setText(QStringLiteral("ab"));
    edit->end(false);
    // The answer is armed only for refused rows, and before the key is sent: the poll timer finds
    // the refusal box while it is open and clicks its OK button.
    auto box = refused ? answerMessageBox(QMessageBox::Ok) : nullptr;
    // A key event with Key_unknown and text delivers the character by its text alone, so "é"
    // arrives without a key code of its own.
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, typed, Qt::NoModifier);
    if (refused) {
        QVERIFY(box->Seen);
        // The title and text come from entries 42 and 33 of the general language list.
        QCOMPARE(box->Title, o.f.option->getLanguageList(TOption::LangGeneral).at(42));
        QCOMPARE(box->Text, o.f.option->getLanguageList(TOption::LangGeneral).at(33));
    }
    QCOMPARE(edit->text(), refused ? QStringLiteral("ab") : QStringLiteral("ab") + typed);
    // Backspace shows where the cursor ended: after a refused character it is still after "ab", so
    // "a" remains.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(edit->text(), refused ? QStringLiteral("a") : QStringLiteral("ab"));
}

void TestGeneralSettings::maskList()
{
    Opened o;
    auto *edit = o.find<QLineEdit>("ExtEdit");
    auto *list = o.find<QListWidget>("ExtListBox");
    // Joins getExtList into one string for comparison, "*.*" included.
    auto masksNow = [&] { return o.dialog.getExtList().join(QLatin1Char(',')); };

    edit->setText(QStringLiteral("NC")); // differs from "*.nc" only in letter case
    o.click("AddButton");
    // The add compares without letter case, so "NC" counts as a duplicate of "*.nc" and nothing is
    // added, yet the box is still cleared.
    QCOMPARE(masksNow(), QStringLiteral("*.nc,*.cnc,*.txt,*.*"));
    QCOMPARE(edit->text(), QString());
    QTest::keyClicks(edit, QStringLiteral("tap"));
    QTest::keyClick(edit, Qt::Key_Return); // Enter adds as the button does
    // A new mask gets the "*." prefix and goes in ahead of "*.*".
    QCOMPARE(masksNow(), QStringLiteral("*.nc,*.cnc,*.txt,*.tap,*.*"));
    o.click("AddButton"); // empty box: nothing
    QCOMPARE(list->count(), 4);

    // The rows are now "*.nc", "*.cnc", "*.txt", "*.tap". Down on row 3 does nothing, and Up swaps
    // it with "*.txt", with the selection following to row 2.
    list->setCurrentRow(3);
    o.click("DownButton"); // already last
    o.click("UPButton");
    QCOMPARE(masksNow(), QStringLiteral("*.nc,*.cnc,*.tap,*.txt,*.*"));
    QCOMPARE(list->currentRow(), 2);
    // Up on row 0 does nothing. Down swaps "*.nc" with "*.cnc", and the selection follows it to
    // row 1, which Del then removes.
    list->setCurrentRow(0);
    o.click("UPButton"); // already first
    o.click("DownButton");
    QCOMPARE(masksNow(), QStringLiteral("*.cnc,*.nc,*.tap,*.txt,*.*"));
    QCOMPARE(list->currentItem()->text(), QStringLiteral("*.nc"));
    o.click("DelButton");
    QCOMPARE(masksNow(), QStringLiteral("*.cnc,*.tap,*.txt,*.*"));
    // Deleting row 0 until the widget is empty leaves only "*.*" in getExtList.
    while (list->count()) {
        list->setCurrentRow(0);
        o.click("DelButton");
    }
    QCOMPARE(masksNow(), QStringLiteral("*.*"));
}

void TestGeneralSettings::generalListRoundTrip()
{
    Opened o;
    // Directories with a comma and a space, an empty folder list, and values longer
    // than the boxes let the operator type, which are kept whole.
    const QStringList values{"165", "Klingon", "C:\\Program Files\\ed.exe",        "8", "", "12345", "99999",
                             "PP",  "F",       "\"/srv/a,b\",\"/srv/c d\",/srv/e", ""};
    o.dialog.setGeneralList(values);
    QCOMPARE(o.dialog.getGeneralList(), values);
    // Three paths give four rows, the last one empty. The quoted entries lose their quotes in the
    // cells, and the row numbers count from 1.
    QCOMPARE(o.dialog.PathStringGrid->rowCount(), 4);
    QCOMPARE(cellText(o.dialog.PathStringGrid, 0, 1), QStringLiteral("/srv/a,b"));
    QCOMPARE(cellText(o.dialog.PathStringGrid, 1, 1), QStringLiteral("/srv/c d"));
    QCOMPARE(cellText(o.dialog.PathStringGrid, 2, 0), QStringLiteral("3"));
    QCOMPARE(cellText(o.dialog.PathStringGrid, 3, 1), QString());
    // An empty folder list still leaves one empty row.
    QCOMPARE(o.dialog.FolderStringGrid->rowCount(), 1);
    o.click("OKButton");
    QCOMPARE(o.stored(), values);
    // Splitting the stored comma text gives the three paths back, so the quoting survived the trip
    // through the store.
    QCOMPARE(CommaTextSplit(o.stored().at(9)).size(), 3);
}

// The folder grid grows and shrinks with its entries, keeping one empty row below the last entry
// at each step checked here.
void TestGeneralSettings::folderGridEditing()
{
    Opened o;
    QTableWidget *grid = o.dialog.FolderStringGrid;
    // editRow edits column 1 through the grid's own editor. It takes the visible line edit in the
    // viewport, because editors from earlier edits may still be children there. Delete on the
    // selected text empties it, and Return commits. The cell is then polled, because the commit
    // may land after the key event.
    auto editRow = [&](int row, const QString &text) {
        grid->setCurrentCell(row, 1);
        grid->editItem(grid->item(row, 1));
        QLineEdit *editor = nullptr;
        for (QLineEdit *e : grid->viewport()->findChildren<QLineEdit *>())
            if (e->isVisible()) editor = e;
        QVERIFY(editor);
        editor->selectAll();
        if (text.isEmpty())
            QTest::keyClick(editor, Qt::Key_Delete);
        else
            QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(cellText(grid, row, 1), text);
    };
    // Both tab pages must show the folder grid, since editing and the viewport checks need it
    // visible.
    o.find<QTabWidget>("PageControl1")->setCurrentIndex(1);
    o.find<QTabWidget>("DataPageControl")->setCurrentIndex(1);
    QTRY_VERIFY(grid->viewport()->isVisible());
    // The number column is not edited in place.
    QVERIFY(!(grid->item(0, 0)->flags() & Qt::ItemIsEditable));

    // The opened folder list "F01,F02" fills rows 0 and 1, so row 2 is the empty last row.
    editRow(2, QStringLiteral("F03")); // the empty last row: a new entry and a new last row
    QCOMPARE(grid->rowCount(), 4);
    QCOMPARE(cellText(grid, 2, 0), QStringLiteral("3"));
    // getFolderList joins the entries with commas, in row order.
    QCOMPARE(o.dialog.getFolderList(), QStringLiteral("F01,F02,F03"));
    editRow(0, QStringLiteral("Mill 1")); // an entry in the middle changes in place
    QCOMPARE(grid->rowCount(), 4);
    // Clearing rows 2, 1 and 0 in turn empties the last entry each time. One row goes per step,
    // until only the empty, unnumbered row is left.
    for (int row : {2, 1, 0})
        editRow(row, QString()); // emptying the last entry removes the last row
    QCOMPARE(grid->rowCount(), 1);
    QCOMPARE(cellText(grid, 0, 0), QString());
    QCOMPARE(o.dialog.getFolderList(), QString());

    // A name still being typed when the dialog is closed is kept.
    grid->editItem(grid->item(0, 1));
    QLineEdit *editor = grid->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor && editor->isVisible());
    QTest::keyClicks(editor, QStringLiteral("F09"));
    // Closing commits the open editor's text as the only folder, while the path list at index 9
    // stays as opened.
    o.dialog.close();
    QCOMPARE(o.stored().at(10), QStringLiteral("F09"));
    QCOMPARE(o.stored().at(9), openedValues().at(9));
}

void TestGeneralSettings::popupDelete()
{
    Opened o;
    QTableWidget *paths = o.dialog.PathStringGrid;
    QTableWidget *folders = o.dialog.FolderStringGrid;
    auto *menu = o.find<QMenu>("StringGridPop");
    QAction *n1 = menu->findChild<QAction *>(QStringLiteral("N1"));
    QVERIFY(n1);
    // deleteRow sends the context-menu signal for the cell's centre, as a right click would, and
    // waits for the popup. It then runs the N1 action directly and hides the menu itself, since an
    // action triggered in code does not close it.
    auto deleteRow = [&](QTableWidget *grid, int row) {
        grid->setCurrentCell(row, 1);
        emit grid->customContextMenuRequested(grid->visualItemRect(grid->item(row, 1)).center());
        QTRY_VERIFY(menu->isVisible());
        n1->trigger();
        menu->hide();
    };
    // Three folders give rows 0 to 2 and the empty row 3; deleting that empty last row leaves the
    // count at four.
    o.dialog.setFolderList(QStringLiteral("F01,F02,F03"));
    deleteRow(folders, 3); // the empty last row stays
    QCOMPARE(folders->rowCount(), 4);
    deleteRow(folders, 0);
    QCOMPARE(o.dialog.getFolderList(), QStringLiteral("F02,F03"));
    QCOMPARE(cellText(folders, 0, 0), QStringLiteral("1")); // numbered as a machine will count
    QCOMPARE(o.dialog.getPathList(), openedValues().at(9)); // the other grid is untouched

    // The path grid opened with two entries. Deleting both leaves only its empty row, stored as an
    // empty index 9.
    deleteRow(paths, 1);
    deleteRow(paths, 0);
    QCOMPARE(paths->rowCount(), 1);
    o.click("OKButton");
    QCOMPARE(o.stored().at(9), QString());
    QCOMPARE(o.stored().at(10), QStringLiteral("F02,F03"));
}

// Double-clicking the empty last row of the path grid opens the folder browser. The window must be
// exposed and its page laid out before visualItemRect gives the point the mouse events hit.
void TestGeneralSettings::directoryBrowser()
{
    Opened o;
    QTemporaryDir chosen;
    QTableWidget *grid = o.dialog.PathStringGrid;
    QVERIFY(QTest::qWaitForWindowExposed(&o.dialog));
    o.find<QTabWidget>("PageControl1")->setCurrentIndex(1);
    QTRY_VERIFY(grid->viewport()->isVisible());
    QApplication::processEvents(); // the page's layout
    const int last = grid->rowCount() - 1;
    const QPoint at = grid->visualItemRect(grid->item(last, 1)).center();

    // Cancelling leaves the grid as it was; the answer is armed before the double click opens the
    // browser.
    auto cancel = answerFolderBrowser(QString());
    doubleClick(grid->viewport(), at);
    QTRY_VERIFY(cancel->Seen);
    QCOMPARE(grid->rowCount(), last + 1);

    // A picked folder fills the last row, shown with native separators and numbered last + 1, and
    // a new empty row is added. The browser's title is entry 32 of the language list.
    auto pick = answerFolderBrowser(chosen.path());
    doubleClick(grid->viewport(), at);
    QTRY_VERIFY(pick->Seen);
    QCOMPARE(pick->Title, o.f.option->getLanguageList(TOption::LangGeneral).at(32));
    QCOMPARE(grid->rowCount(), last + 2);
    QCOMPARE(cellText(grid, last, 1), QDir::toNativeSeparators(chosen.path()));
    QCOMPARE(cellText(grid, last, 0), QString::number(last + 1));
}

// Two empty files are created, and only the one named as a program gets the owner's execute bits,
// all before the dialog opens. The editor's browse button opens a file chooser that must start on
// its first name filter and list the program.
void TestGeneralSettings::programChooserShowsThePrograms()
{
    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("mill-editor"));
    for (const QString &name : {program, folder.filePath(QStringLiteral("notes.txt"))}) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner | QFile::ExeUser));
    Opened o;
    o.find<QRadioButton>("EditorRadioButton2")->click(); // an external editor
    auto *edit = o.find<QLineEdit>("EditorEdit");
    edit->setText(QDir::toNativeSeparators(program));
    QStringList shown;
    // The chooser's list view fills from a model that loads on its own time, so the row count is
    // polled before the names are read. The chooser is then accepted with no selection, so the
    // edit keeps its text.
    NextModal<QFileDialog> chooser([&shown](QFileDialog *dialog) {
        QCOMPARE(dialog->selectedNameFilter(), dialog->nameFilters().value(0));
        auto *list = dialog->findChild<QListView *>(QStringLiteral("listView"));
        QVERIFY(list);
        QTRY_VERIFY(list->model()->rowCount(list->rootIndex()) > 0);
        for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row)
            shown << list->model()->index(row, 0, list->rootIndex()).data().toString();
        static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
    });
    o.click("EditorButton");
    // Checked at once, with no polling: the button's click returns only after the chooser has
    // closed.
    QVERIFY(chooser.Seen);
    QVERIFY(shown.contains(QStringLiteral("mill-editor")));
#ifndef Q_OS_WIN
    // Outside Windows the text file, lacking execute bits, must not be listed; the shown names are
    // printed on failure.
    QVERIFY2(!shown.contains(QStringLiteral("notes.txt")), qPrintable(shown.join(',')));
#endif
    QCOMPARE(edit->text(), QDir::toNativeSeparators(program));
}

void TestGeneralSettings::languageNames()
{
    QTemporaryDir data;
    QDir folder(data.path());
    QVERIFY(folder.mkpath(QStringLiteral("language/Folder.ini")));
    for (const char *name : {"Deutsch.ini", "Two.dots.ini", ".Hidden.ini", "notes.txt", "Alpha.INI.bak"}) {
        QFile file(folder.filePath(QStringLiteral("language/") + QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The data folder override is set only while the store and dialog are built. The language box
    // is filled at that time from the files there, and later tests see no override. Offered names
    // are cut at the first dot, so "Two.dots.ini" shows as "Two". The file starting with a dot,
    // the names not ending in ".ini" and the folder "Folder.ini" are not offered.
    Platform::setDataFolderOverride(data.path());
    OptionFixture f;
    TGeneralSettings dialog(f.option.get());
    Platform::setDataFolderOverride(QString());
    auto *box = dialog.findChild<QComboBox *>(QStringLiteral("LanguageComboBox"));
    QStringList offered;
    for (int i = 0; i < box->count(); ++i)
        offered << box->itemText(i);
    QCOMPARE(offered, QStringList({"Deutsch", "Two"}));

    // A name with no file is kept as typed.
    dialog.show();
    // A typed name that matches no file still goes to index 1 on OK.
    box->setEditText(QStringLiteral("Esperanto"));
    dialog.findChild<QPushButton *>(QStringLiteral("OKButton"))->click();
    QCOMPARE(f.option->getOptionList(TOption::General).at(1), QStringLiteral("Esperanto"));
}

void TestGeneralSettings::captions()
{
    Opened o;
    // The English captions come from a second fixture whose language entry is set to "English"
    // before LoadLanguage, so o's store keeps its own language.
    const QStringList english = [] {
        OptionFixture f;
        f.option->getOptionList(TOption::General)[1] = QStringLiteral("English");
        f.option->LoadLanguage();
        return f.option->getLanguageList(TOption::LangGeneral);
    }();
    // Guards the at() calls below, which reach entry 27.
    QVERIFY(english.size() >= 42);
    o.dialog.setLanguage(english);
    QCOMPARE(o.dialog.windowTitle(), english.at(0));
    // Labels take the language entry plus a fixed suffix, and the popup item also gets its "(&D)"
    // accelerator.
    QCOMPARE(o.find<QLabel>("ReadStaticText")->text(), english.at(21) + QStringLiteral("(Oxxxx):"));
    QCOMPARE(o.find<QLabel>("ExtStaticText")->text(), english.at(3) + QStringLiteral(":"));
    QCOMPARE(o.find<QMenu>("StringGridPop")->findChild<QAction *>(QStringLiteral("N1"))->text(),
             english.at(5) + QStringLiteral("(&D)"));
    QCOMPARE(o.dialog.PathStringGrid->model()->headerData(1, Qt::Horizontal).toString(), english.at(27));

    // A short language list shows the built-in captions past its end.
    o.dialog.setLanguage({QStringLiteral("Settings"), QStringLiteral("Basic")});
    QCOMPARE(o.dialog.windowTitle(), QStringLiteral("Settings"));
    QCOMPARE(o.find<QTabWidget>("PageControl1")->tabText(0), QStringLiteral("Basic"));
    QCOMPARE(o.find<QTabWidget>("PageControl1")->tabText(1), QStringLiteral("傳輸參數設定"));
    QCOMPARE(o.find<QLabel>("ExtStaticText")->text(), QStringLiteral("自定義副檔名:"));
    QCOMPARE(o.find<QLabel>("ReadStaticText")->text(), QStringLiteral("索取檔案："));
    QCOMPARE(o.find<QPushButton>("CancelButton")->text(), QStringLiteral("取消"));
    QCOMPARE(o.dialog.FolderStringGrid->model()->headerData(1, Qt::Horizontal).toString(),
             QStringLiteral("資料夾"));
    // The refusal box for "." still shows a text when the language list has no entry for it.
    auto box = answerMessageBox(QMessageBox::Ok);
    QTest::keyClicks(o.find<QLineEdit>("ExtEdit"), QStringLiteral("."));
    QVERIFY(box->Seen);
    QVERIFY(!box->Text.isEmpty());
}

QTEST_MAIN(TestGeneralSettings)
#include "tst_general_settings.moc"
