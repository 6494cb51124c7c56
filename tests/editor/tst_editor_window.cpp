// The program editor, its colour dialog and the image viewer as real windows:
// the save prompt, saving, the settings handed back, colours, the viewer's
// sizes and dragging.
#include "EditorDiskWatch.h"
#include "EditorRules.h"
#include "FileBytes.h"
#include "ShippedLanguage.h"
#include "NcTextEdit.h"
#include "Platform.h"
#include "UnitAbout.h"
#include "UnitColorDialogs.h"
#include "UnitEditor.h"
#include "UnitOption.h"
#include "UnitViewer.h"
#include "WindowTestSupport.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QCheckBox>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <cstdio>

#include <memory>

namespace {

// Answers the next message box with `button`; `shown` receives its text.
void answerNextBox(QMessageBox::StandardButton button, QString *shown = nullptr,
                   std::function<void()> then = {})
{
    // The handler gets the modal widget once it is up and fails the test if it is no message box.
    // The text is recorded as "objectName:text", so one string tells both which box came and what
    // it said. `then` runs before the click, so a handler it queues for a dialog that follows is
    // in place before this box closes. The box must offer `button`.
    onNextModal([button, shown, then](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        if (shown) *shown = box->objectName() + QLatin1Char(':') + box->text();
        if (then) then();
        box->button(button)->click();
    });
}

// Accepts the next file dialog with `path`, or rejects it when `path` is empty.
void answerNextFileDialog(const QString &path, QString *name = nullptr)
{
    // Fails the test if the next modal is no file dialog. The dialog's object name is recorded
    // before anything is answered, so it is known even when the dialog is rejected.
    onNextModal([path, name](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        QVERIFY(dialog);
        if (name) *name = dialog->objectName();
        // An empty path stands for the user cancelling: the dialog is rejected and nothing is
        // typed.
        if (path.isEmpty()) return dialog->reject();
        // The path goes into the dialog's name field, found by its object name. The dialog's own
        // accept is then called through the meta-object, as if the button were pressed, so the
        // dialog takes the typed path as its choice.
        dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(path);
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

// Runs `action` on the modal window named `name` once it is up; other modal
// windows are let be. Gives up after a minute.
void onModalNamed(const QString &name, std::function<void(QWidget *)> action)
{
    // This is a poll rather than a one-shot handler: the timer looks at the active modal every 20
    // ms and ignores any window with another name. The timer and clock are on the heap because the
    // lambda outlives this call, and the lambda frees both when it stops.
    auto *timer = new QTimer;
    timer->setInterval(20);
    auto *clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, name, action] {
        QWidget *modal = QApplication::activeModalWidget();
        const bool found = modal && modal->objectName() == name;
        // The timer keeps going while the wanted window is not up and under 60000 ms have passed.
        // After a minute it falls through with `found` false, so it cleans up without ever running
        // `action`.
        if (!found && clock->elapsed() < 60000) return;
        timer->stop();
        timer->deleteLater();
        delete clock;
        if (found) action(modal);
    });
    timer->start();
}

// The window in front again after a dialog (the offscreen platform does not bring it back).
bool inFront(QWidget *window)
{
    // Key clicks go to the active window, so tests call this before sending keys after a dialog
    // has closed.
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// Fills in the renumber dialog and confirms it.
void answerRenumber(int start, int step, bool onlyNumbered, bool remove)
{
    // The four values are captured by copy, because the lambda runs later, from the poll's timer.
    onModalNamed(QStringLiteral("TRenumber"), [=](QWidget *w) {
        w->findChild<QSpinBox *>(QStringLiteral("RStart"))->setValue(start);
        w->findChild<QSpinBox *>(QStringLiteral("RStep"))->setValue(step);
        w->findChild<QCheckBox *>(QStringLiteral("ROnlyNumbered"))->setChecked(onlyNumbered);
        w->findChild<QCheckBox *>(QStringLiteral("RRemove"))->setChecked(remove);
        w->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
}

// Returns the lines of the [About] section of a shipped language file, as shippedLines reads them.
QStringList shippedAboutLines(const QString &file)
{
    return shippedLines(file, QStringLiteral("[About]"));
}

} // namespace

// Window tests for the editor, the colour dialogs and the viewer, built on one temporary folder
// per test function. The settings, the colour dialogs and the program file are made fresh in init.
// The editor window is created by openEditor or by the test itself.
class EditorWindowTest : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls init before and cleanup after each test function. Each `_data` slot supplies
    // the rows that its test runs once for.
    void init();
    void cleanup();
    void coloursByAddressLetter();
    void savePromptAnswers_data();
    void savePromptAnswers();
    void saveAsCancelledKeepsTheMark();
    void deleteKeyMarksTheText();
    void settingsHandedBackOnClose();
    void unchanged8BitFileSavedByteForByte();
    void saveThatFailsKeepsTheMark();
    void largeSaveKeepsTheWindowsGoing();
    void messageKeptWhenReadingEnds();
    void encodingShownAndReopened();
    void filesThatCannotBeEdited_data();
    void filesThatCannotBeEdited();
    void undoAndRedoByKeys();
    void undoToTheSavedTextClearsTheMark();
    void goToLineOrBlock_data();
    void goToLineOrBlock();
    void editMenuInEachLanguage_data();
    void editMenuInEachLanguage();
    void colourDialogButtons();
    void colourPickedForOneLetter();
    void unreadableColoursAreTold();
    void colourDialogLeavesTheEditorInFront_data();
    void colourDialogLeavesTheEditorInFront();
    void viewerSizes_data();
    void viewerSizes();
    void viewerDragAndFitAfterReopening();
    void viewerRefusesAFileThatIsNotAPicture();
    void fileDialogsReadable();
    void aboutText_data();
    void aboutText();
    void aboutSaysWhereTheSettingsAreAndWhy();
    void renumberIsOneUndoStep();
    void renumberDialogDefaultsAndRemoval();
    void renumberWarnings_data();
    void renumberWarnings();
    void renumberCancelledOrClosed();
    void fileChangedOnDisk_data();
    void fileChangedOnDisk();
    void changedOnDiskKeepingTheEdits();
    void ownSaveTellsNothing();
    void fileRemovedFromDisk();
    void renumberTextsInEachLanguage_data();
    void renumberTextsInEachLanguage();

private:
    // An editor on `path`, shown, with its file loaded.
    TEditor *openEditor(const QString &path);
    // Sends real key events to the text control, so the text goes in at the caret and takes part
    // in undo and the modified mark like typed text.
    void typeInto(TEditor *editor, const QString &text);

    // Holds the settings, the language folder and the programs. Replacing it in the next init
    // removes the old folder with its files.
    std::unique_ptr<QTemporaryDir> Dir;
    std::unique_ptr<TOption> Option;
    std::unique_ptr<TColorDialogs> Colors;
    // A QPointer, so it reads null once the window has deleted itself on closing, and cleanup then
    // does not delete it twice.
    QPointer<TEditor> Editor;
    QString Program;
};

void EditorWindowTest::init()
{
    Dir = std::make_unique<QTemporaryDir>();
    OptionEnvironment env;
    // A fixed work area, so window sizes and positions do not depend on the machine's screen.
    env.workArea = QRect(0, 0, 1280, 1000);
    Option = std::make_unique<TOption>(Dir->path() + '/', Dir->path() + "/language/", env);
    Colors = std::make_unique<TColorDialogs>(Option.get());
    Program = Dir->filePath("O1.nc");
    // Five CRLF lines: "%", "O0001", "N10G01X12.5", "M30", "%". Many tests rely on these lines and
    // their indexes.
    QVERIFY(writeAll(Program, "%\r\nO0001\r\nN10G01X12.5\r\nM30\r\n%\r\n"));
}

void EditorWindowTest::cleanup()
{
    // If the window still exists, delete-on-close is switched off and the window is deleted
    // directly, before the colour dialogs and settings it was built on are reset.
    if (Editor) {
        Editor->setAttribute(Qt::WA_DeleteOnClose, false);
        delete Editor;
    }
    Colors.reset();
    Option.reset();
}

TEditor *EditorWindowTest::openEditor(const QString &path)
{
    // The window reads through Option and Colors, so both must live at least as long as the
    // window. cleanup keeps that order.
    Editor = new TEditor(Option.get(), Colors.get());
    Editor->setFileName(path);
    // Starts the file dialogs in the temporary folder with the first type, "*.nc", chosen.
    // saveAsCancelledKeepsTheMark relies on this when ".nc" is added to a bare name.
    Editor->setPathExt(Dir->path() + '/', QStringLiteral("*.nc"), 0);
    Editor->setExtList({QStringLiteral("*.nc"), QStringLiteral("*.txt"), QStringLiteral("*.*")});
    Editor->show();
    // Returns null when the window never shows, and callers QVERIFY the result. The zero wait then
    // lets the queued read of the file run, so the text is present on return.
    if (!QTest::qWaitForWindowExposed(Editor)) return nullptr;
    QTest::qWait(0); // the file is read once the window is up
    return Editor;
}

void EditorWindowTest::typeInto(TEditor *editor, const QString &text)
{
    QTest::keyClicks(editor->RichEdit1, text);
}

void EditorWindowTest::coloursByAddressLetter()
{
    TEditor *e = openEditor(Program);
    QVERIFY(e);
    // Each pattern becomes "label|pattern", with the label being the pattern without its leading
    // star. For example, "*.nc" gives ".nc|*.nc", while "*.*" stays "*.*|*.*".
    QCOMPARE(e->filterText(), QStringLiteral(".nc|*.nc|.txt|*.txt|*.*|*.*"));
    NcTextEdit *text = e->RichEdit1;
    QCOMPARE(text->document().line(2), QStringLiteral("N10G01X12.5"));
    // colourAt takes (line, column). In "N10G01X12.5", column 1 is inside N10, column 4 inside G01
    // and column 10 is the last digit of X12.5.
    QCOMPARE(text->colourAt(2, 1), QColor(0, 128, 128));  // N10 teal
    QCOMPARE(text->colourAt(2, 4), QColor(128, 128, 0));  // G01 olive
    QCOMPARE(text->colourAt(2, 10), QColor(255, 255, 0)); // X12.5 yellow
    QCOMPARE(text->colourAt(0, 0), QColor(Qt::black));    // "%"
    // Typed text takes its letter's colour at once.
    text->setCaret({3, 3});
    typeInto(e, QStringLiteral("Y2"));
    QCOMPARE(text->document().line(3), QStringLiteral("M30Y2"));
    QCOMPARE(text->colourAt(3, 4), QColor(0, 0, 255));
    QVERIFY(e->isModified());
}

void EditorWindowTest::savePromptAnswers_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("answer");
    // The numbers are the MenuClick commands that the row tags name. Crossed with the three
    // answers, this gives nine rows.
    const QList<std::pair<const char *, int>> commands{{"New", 0}, {"Open", 1}, {"Exit", 4}};
    const QList<std::pair<const char *, int>> answers{
        {"Yes", QMessageBox::Yes}, {"No", QMessageBox::No}, {"Cancel", QMessageBox::Cancel}};
    for (const auto &[command, tag] : commands)
        for (const auto &[answer, button] : answers)
            QTest::addRow("%s, %s", command, answer) << tag << button;
}

void EditorWindowTest::savePromptAnswers()
{
    QFETCH(int, command);
    QFETCH(int, answer);
    TEditor *e = openEditor(Program);
    QVERIFY(e);
    const QByteArray before = readAll(Program);
    typeInto(e, QStringLiteral("N1"));
    QString prompt;
    answerNextBox(QMessageBox::StandardButton(answer), &prompt, [command, answer] {
        // Opening with Yes or No goes on to the open dialog. Its rejection is queued from inside
        // the box handler, before the click lets that dialog appear.
        if (command == 1 && answer != QMessageBox::Cancel) answerNextFileDialog(QString());
    });
    e->MenuClick(command);
    // The prompt can come after MenuClick returns, through the event loop, so the check waits
    // until the handler has filled in the text.
    QTRY_VERIFY(!prompt.isEmpty());
    QVERIFY2(prompt.startsWith(QStringLiteral("SavePrompt:")), qPrintable(prompt));
    QVERIFY(prompt.contains(QStringLiteral("O1.nc")));

    const bool saved = answer == QMessageBox::Yes;
    // Only Yes writes the file. No and Cancel must leave the bytes as they were before the edit.
    QCOMPARE(readAll(Program), saved ? QByteArray("N1%\r\nO0001\r\nN10G01X12.5\r\nM30\r\n%\r\n") : before);
    if (answer == QMessageBox::Cancel) {
        QVERIFY(e->isVisible());
        QVERIFY(e->isModified());
        QCOMPARE(e->RichEdit1->document().line(0), QStringLiteral("N1%"));
        return;
    }
    QVERIFY(!e->isModified());
    // Exit with Yes or No hides the window. The hide may happen after the click returns, so the
    // check waits for it.
    if (command == 4) QTRY_VERIFY(!e->isVisible());
    // New leaves one empty line and no file name, ready for an unsaved program.
    if (command == 0) {
        QCOMPARE(e->RichEdit1->document().lineCount(), 1);
        QCOMPARE(e->RichEdit1->document().line(0), QString());
        QVERIFY(e->fileName().isEmpty());
    }
}

void EditorWindowTest::saveAsCancelledKeepsTheMark()
{
    TEditor *e = openEditor(QString());
    QVERIFY(e);
    typeInto(e, QStringLiteral("G0X0"));
    QString dialog;
    answerNextFileDialog(QString(), &dialog);
    // Command 3 opens the save dialog named SaveDialog1. Rejecting it must not save, so the text
    // stays modified.
    e->MenuClick(3);
    QCOMPARE(dialog, QStringLiteral("SaveDialog1"));
    QVERIFY(e->isModified());

    // Closing asks; Yes with no file asks for a name, and cancelling that keeps the window.
    QString prompt;
    answerNextBox(QMessageBox::Yes, &prompt, [] { answerNextFileDialog(QString()); });
    // close() returns false when the close was refused. Here the window asked, got Yes, asked for
    // a name, and the name dialog was cancelled.
    QVERIFY(!e->close());
    QVERIFY(!prompt.isEmpty());
    QVERIFY(e->isVisible());
    QVERIFY(e->isModified());

    // A name given: saved there, with the type's extension added.
    answerNextFileDialog(Dir->filePath("O2"));
    // With no file name, the plain save command also asks for a name. The text has no line break,
    // so the file holds just the four typed bytes.
    e->MenuClick(2);
    QVERIFY(!e->isModified());
    QCOMPARE(readAll(Dir->filePath("O2.nc")), QByteArray("G0X0"));
    QCOMPARE(e->fileName(), Dir->filePath("O2.nc"));
}

void EditorWindowTest::deleteKeyMarksTheText()
{
    TEditor *e = openEditor(Program);
    QVERIFY(e);
    // Moving the caret past the first "%" must not mark the text. Only the Delete that follows
    // changes it: it removes the line break, so "%" and "O0001" join.
    QTest::keyClick(e->RichEdit1, Qt::Key_Right);
    QVERIFY(!e->isModified());
    QTest::keyClick(e->RichEdit1, Qt::Key_Delete);
    QCOMPARE(e->RichEdit1->document().line(0), QStringLiteral("%O0001"));
    QVERIFY(e->isModified());
    QString prompt;
    answerNextBox(QMessageBox::Cancel, &prompt);
    QVERIFY(!e->close());
    QVERIFY(!prompt.isEmpty());
}

void EditorWindowTest::settingsHandedBackOnClose()
{
    // The three entries are a size, a style code and a colour list. The list has only one entry,
    // so every letter after the first falls back to its default.
    Option->setOptionList(TOption::Editor,
                          {QStringLiteral("10"), QStringLiteral("6"), QStringLiteral("clWhite")});
    TEditor *e = openEditor(Program);
    QVERIFY(e);
    QCOMPARE(e->FontComboBox->currentText(), QStringLiteral("10"));
    QVERIFY(e->FontStyle1->isChecked());
    QVERIFY(!e->FontStyle2->isChecked());
    QVERIFY(e->RichEdit1->font().bold());
    QCOMPARE(e->RichEdit1->font().pointSize(), 10);
    QCOMPARE(e->RichEdit1->colourAt(1, 0), QColor(128, 128, 128)); // O: its default, the list is short

    e->FontComboBox->setCurrentText(QStringLiteral("16"));
    e->FontComboBoxChange();
    QCOMPARE(e->RichEdit1->font().pointSize(), 16);
    // The style change is picked up from the button, and the size from FontComboBoxChange. Both
    // must reach the settings on closing.
    e->FontStyle3->click();
    e->resize(700, 500);
    QVERIFY(e->close()); // not modified: no question
    const QStringList stored = Option->getOptionList(TOption::Editor);
    QCOMPARE(stored.value(0), QStringLiteral("16"));
    // "6" showed as the first style and "2" is stored for the third, so the code reflects the
    // checked button, not the read value.
    QCOMPARE(stored.value(1), QStringLiteral("2")); // bold and underline
    QCOMPARE(stored.value(2), QStringLiteral("clWhite"));
    QCOMPARE(Option->getWindowsSize(3), QStringLiteral("700,500"));
}

void EditorWindowTest::unchanged8BitFileSavedByteForByte()
{
    // Non-ASCII bytes in the comment. If the read or the save went through another encoding, the
    // written bytes would differ from these.
    const QByteArray bytes("%\r\nO0002(\xC4\xDF\xB0 \xE9)\r\nN10G01X12.5\r\n%\r\n");
    QVERIFY(writeAll(Program, bytes));
    TEditor *e = openEditor(Program);
    QVERIFY(e);
    QCOMPARE(e->RichEdit1->document().line(1), QString::fromLatin1("O0002(\xC4\xDF\xB0 \xE9)"));
    // With quiet time this long, the watcher does not react during the test, so the overwrite
    // question must come from the save itself.
    e->DiskWatch->setQuietTime(600000); // the save, not the watch, finds the change (however slow the machine)
    // An empty file on disk means the save writes over something other than what was read, which
    // triggers the DiskOverwrite question.
    QVERIFY(writeAll(Program, QByteArray()));
    QString asked; // another program emptied the file: saving over it asks first
    answerNextBox(QMessageBox::Yes, &asked);
    e->MenuClick(2);
    QVERIFY(asked.startsWith(QStringLiteral("DiskOverwrite:")));
    // After Yes, the file is back to the exact bytes read: unchanged text is written in the
    // encoding it came in.
    QCOMPARE(readAll(Program), bytes);
}

void EditorWindowTest::encodingShownAndReopened()
{
    // A GBK comment under the Simplified Chinese language: read as GB18030.
    const QByteArray bytes("%\r\nO0002(\xB5\xB6\xBE\xDF)\r\nN10G01X12.5\r\n%\r\n");
    QVERIFY(writeAll(Program, bytes));
    QStringList general = Option->getOptionList(TOption::General);
    // Index 1 of the general settings is the language. Choosing Simplified Chinese makes the
    // editor read the non-UTF-8 bytes as GB18030.
    general[1] = QStringLiteral("简体中文");
    Option->setOptionList(TOption::General, general);
    TEditor *e = openEditor(Program);
    QVERIFY(e);
    auto *label = e->findChild<QLabel *>(QStringLiteral("EncodingLabel"));
    QVERIFY(label);
    QTRY_COMPARE(label->text(), QStringLiteral("GB18030"));
    QCOMPARE(e->RichEdit1->document().line(1), QStringLiteral("O0002(刀具)"));
    auto *menu = e->findChild<QMenu *>(QStringLiteral("FReopen"));
    QVERIFY(menu && menu->isEnabled());
    // Finds a Reopen item by its text. The result is used without a null check, so each name asked
    // for must be in the menu.
    const auto item = [menu](const QString &name) {
        for (QAction *a : menu->actions())
            if (a->text() == name) return a;
        return static_cast<QAction *>(nullptr);
    };
    QVERIFY(item("GB18030")->isChecked());

    // Reopened as Latin-1: the bytes show one by one; saved, they are the same bytes.
    item("Latin-1")->trigger();
    QCOMPARE(label->text(), QStringLiteral("Latin-1"));
    QCOMPARE(e->RichEdit1->document().line(1), QString::fromLatin1("O0002(\xB5\xB6\xBE\xDF)"));
    QVERIFY(item("Latin-1")->isChecked());
    QCOMPARE(e->fileName(), Program);

    // With an edit, the reopen asks first; Cancel keeps the text and its encoding.
    typeInto(e, QStringLiteral("N5"));
    QString shown;
    answerNextBox(QMessageBox::Cancel, &shown);
    item("Big5")->trigger();
    QVERIFY2(shown.startsWith(QStringLiteral("SavePrompt:")), qPrintable(shown));
    QCOMPARE(label->text(), QStringLiteral("Latin-1"));
    QVERIFY(item("Latin-1")->isChecked());
    QVERIFY(e->isModified());
    // No: the edit is dropped and the file read again.
    answerNextBox(QMessageBox::No);
    item("GB18030")->trigger();
    QCOMPARE(label->text(), QStringLiteral("GB18030"));
    QCOMPARE(e->RichEdit1->document().line(0), QStringLiteral("%"));
    QVERIFY(!e->isModified());
    // Saved in the encoding it has: an edited line in GB18030, the rest byte for byte.
    e->RichEdit1->setCaret({1, 6});
    e->RichEdit1->insertText(QStringLiteral("补"));
    e->MenuClick(2);
    QCOMPARE(readAll(Program), QByteArray("%\r\nO0002(\xB2\xB9\xB5\xB6\xBE\xDF)\r\nN10G01X12.5\r\n%\r\n"));
}

void EditorWindowTest::messageKeptWhenReadingEnds()
{
    // A message given while the program is still being read (a replace's
    // count, say) is not wiped when the reading ends. The reading goes on a
    // thread of its own: on a busy machine it may end before the window first
    // looks, and then the window is opened again.
    QVERIFY(writeAll(Program, QByteArray("N10G01X1.\r\n").repeated(800000)));
    TEditor *e = nullptr;
    QTimer *reading = nullptr;
    // On the first pass `reading` is null. The loop reopens the window, up to five times, until
    // the read timer is seen active straight after opening.
    for (int attempt = 0; attempt < 5 && !(reading && reading->isActive()); ++attempt) {
        if (Editor) {
            // Delete-on-close is switched off so that the old window can be deleted directly,
            // before the next openEditor replaces the QPointer.
            Editor->setAttribute(Qt::WA_DeleteOnClose, false);
            delete Editor;
        }
        e = openEditor(Program);
        QVERIFY(e);
        reading = e->findChild<QTimer *>(QStringLiteral("IndexTimer"));
    }
    QVERIFY(reading && reading->isActive()); // (else this shows nothing)
    e->statusBar()->showMessage(QStringLiteral("kept"));
    // Waits up to 30 s for the reading to end. The message set during the reading must still be
    // there afterwards.
    QTRY_VERIFY_WITH_TIMEOUT(!reading->isActive(), 30000);
    QCOMPARE(e->statusBar()->currentMessage(), QStringLiteral("kept"));
}

void EditorWindowTest::largeSaveKeepsTheWindowsGoing()
{
    // A large program is saved on a worker thread: events go on meanwhile
    // (auto mode shares the thread) and the window shows the progress.
    QByteArray bytes = QByteArray("N10G01X1.\r\n").repeated(800000); // 8.8 MB
    QVERIFY(writeAll(Program, bytes));
    TEditor *e = openEditor(Program);
    QVERIFY(e);
    QTRY_VERIFY(e->RichEdit1->document().isIndexed());
    e->RichEdit1->setCaret({400000, 0});
    typeInto(e, QStringLiteral("X"));
    bool progressShown = false;
    int ticks = 0;
    QTimer other; // another window's timer
    connect(&other, &QTimer::timeout, this, [&] {
        ++ticks;
        if (auto *p = e->findChild<QProgressDialog *>(QStringLiteral("SaveProgress")); p && p->isVisible())
            progressShown = true;
    });
    // An interval of zero fires on each pass of the event loop. Ticks counted during MenuClick(2)
    // show that events went on while the save ran, and a tick also looks for the visible progress
    // dialog.
    other.start(0);
    e->MenuClick(2);
    other.stop();
    QVERIFY(ticks > 0);
    QVERIFY(progressShown);
    QVERIFY(!e->isModified());
    bytes.insert(400000 * 11, 'X');
    QCOMPARE(readAll(Program), bytes);
}

void EditorWindowTest::saveThatFailsKeepsTheMark()
{
    TEditor *e = openEditor(Program);
    QVERIFY(e);
    typeInto(e, QStringLiteral("N5"));
    // The file's folder goes away: the save cannot be written.
    QVERIFY(Dir->remove());
    QString shown;
    answerNextBox(QMessageBox::Ok, &shown);
    e->MenuClick(2);
    QVERIFY2(shown.startsWith(QStringLiteral("EditorError:")), qPrintable(shown));
    QVERIFY(shown.contains(QStringLiteral("O1.nc")));
    QVERIFY(e->isModified());
    // The window is kept after the close below, with cleanup deleting it. The close asks the save
    // question, and No lets it go through without writing.
    Editor->setAttribute(Qt::WA_DeleteOnClose, false);
    answerNextBox(QMessageBox::No);
    QVERIFY(e->close());
}

void EditorWindowTest::filesThatCannotBeEdited_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("exists");
    // The length is given explicitly because the bytes contain NULs, which would otherwise end the
    // literal after two bytes. That makes ten bytes in all.
    QTest::newRow("not text") << QByteArray("\x01\x02\0\0binary", 10) << true;
    // This row writes no file, so the editor is opened on a path that does not exist.
    QTest::newRow("gone") << QByteArray() << false;
}

void EditorWindowTest::filesThatCannotBeEdited()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, exists);
    const QString path = Dir->filePath("O9.nc");
    if (exists) QVERIFY(writeAll(path, bytes));
    QString shown;
    // The error box comes while or after the file is read, so its answer is queued before the
    // window opens.
    answerNextBox(QMessageBox::Ok, &shown);
    TEditor *e = openEditor(path);
    QVERIFY(e);
    QTRY_VERIFY(!shown.isEmpty());
    QVERIFY2(shown.startsWith(QStringLiteral("EditorError:")) && shown.contains(QStringLiteral("O9.nc")),
             qPrintable(shown));
    // A file that fails to load leaves a new, empty, unmarked text with no name. Saving then does
    // not write over the file.
    QVERIFY(e->fileName().isEmpty());
    QCOMPARE(e->RichEdit1->document().line(0), QString());
    QVERIFY(!e->isModified());
}

void EditorWindowTest::undoAndRedoByKeys()
{
    TEditor *e = openEditor(Program);
    QVERIFY(e);
    // The keys sent below go to the active window, so the editor must be active first.
    QVERIFY(QTest::qWaitForWindowActive(e));
    const QByteArray saved = readAll(Program);
    NcTextEdit *text = e->RichEdit1;
    QVERIFY(!e->EUndo->isEnabled() && !e->ERedo->isEnabled());
    QCOMPARE(e->NEdit->actions().value(0), e->EUndo);

    // A typed word, Enter, another word, and a selection typed over.
    text->setCaret({2, 11});
    typeInto(e, QStringLiteral("Y2"));
    QTest::keyClick(text, Qt::Key_Return);
    typeInto(e, QStringLiteral("M8"));
    text->setCaret({0, 0});
    text->setCaret({0, 1}, true);
    typeInto(e, QStringLiteral("/"));
    QCOMPARE(text->document().text({}, text->document().end()),
             QStringLiteral("/\nO0001\nN10G01X12.5Y2\nM8\nM30\n%"));
    QVERIFY(e->isModified() && e->EUndo->isEnabled());

    // Ctrl+Z takes back one step at a time, and gives back the selection.
    QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
    // The first undo restores the "%" and selects it again, as it was before typing over it.
    QCOMPARE(text->document().line(0), QStringLiteral("%"));
    QCOMPARE(text->selectedText(), QStringLiteral("%"));
    QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(text->document().line(3), QString());
    QCOMPARE(text->caret(), TextPos({3, 0}));
    QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(text->document().line(3), QStringLiteral("M30"));
    QVERIFY(e->isModified());
    QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(text->document().line(2), QStringLiteral("N10G01X12.5"));
    QCOMPARE(text->caret(), TextPos({2, 11}));
    // After four undos the text is as read, so the mark is cleared. Save then writes the original
    // bytes, which shows the modified state follows the text and not just a flag.
    QVERIFY(!e->isModified()); // back at the text as read
    QVERIFY(!e->EUndo->isEnabled() && e->ERedo->isEnabled());
    e->MenuClick(2);
    QCOMPARE(readAll(Program), saved);

    // Ctrl+Y and Ctrl+Shift+Z do it again.
    QTest::keyClick(text, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(text->document().line(2), QStringLiteral("N10G01X12.5Y2"));
    QVERIFY(e->isModified());
    // Redo is reached by both shortcuts. This second redo brings back the line break, with the
    // caret at the start of the new empty line.
    QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(text->document().line(3), QString());
    QCOMPARE(text->caret(), TextPos({3, 0}));

    // A new text has nothing to undo.
    answerNextBox(QMessageBox::No);
    e->MenuClick(0);
    QVERIFY(!e->EUndo->isEnabled() && !e->ERedo->isEnabled());
    QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(text->document().line(0), QString());
    QVERIFY(!e->isModified());
}

void EditorWindowTest::undoToTheSavedTextClearsTheMark()
{
    TEditor *e = openEditor(Program);
    QVERIFY(e);
    QVERIFY(QTest::qWaitForWindowActive(e));
    NcTextEdit *text = e->RichEdit1;
    typeInto(e, QStringLiteral("N1"));
    // Ctrl+S saves and records this text as the saved one. The undos and redo below are measured
    // against it, not against the text as read.
    QTest::keyClick(text, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!e->isModified());
    const QByteArray saved = readAll(Program);
    QVERIFY(saved.startsWith("N1%"));
    typeInto(e, QStringLiteral("G0"));
    QVERIFY(e->isModified());
    e->EUndo->trigger();
    QCOMPARE(text->document().line(0), QStringLiteral("N1%"));
    QVERIFY(!e->isModified());
    // Undoing past the saved text marks it again, and redoing back to it clears the mark, so
    // closing asks nothing.
    e->EUndo->trigger(); // before the save: modified again
    QCOMPARE(text->document().line(0), QStringLiteral("%"));
    QVERIFY(e->isModified());
    e->ERedo->trigger();
    QVERIFY(!e->isModified());
    QVERIFY(e->close()); // as saved: no question
    QCOMPARE(readAll(Program), saved);
}

void EditorWindowTest::goToLineOrBlock_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("line");       // from 0, or -1
    QTest::addColumn<QString>("message"); // shown in the dialog
    QTest::newRow("line") << "151" << 150 << QString();
    QTest::newRow("block") << "N1200" << 121 << QString();
    QTest::newRow("line past the end") << "500" << -1 << QStringLiteral("程式只有 203 行。");
    // "n77" shows that a lower-case n is accepted. No block is numbered 77, because the numbers
    // run in tens.
    QTest::newRow("block not found") << "n77" << -1 << QStringLiteral("找不到單節 N77。");
    QTest::newRow("not a number") << "G01" << -1 << QStringLiteral("請輸入行號,或 N 與單節號碼。");
}

void EditorWindowTest::goToLineOrBlock()
{
    QFETCH(QString, request);
    QFETCH(int, line);
    QFETCH(QString, message);
    QByteArray program("%\r\nO0001\r\n");
    for (int n = 10; n <= 2000; n += 10)
        program += "N" + QByteArray::number(n) + "G01X" + QByteArray::number(n / 10) + "\r\n";
    program += "%\r\n";
    QVERIFY(writeAll(Program, program));
    TEditor *e = openEditor(Program);
    QVERIFY(e);
    QVERIFY(QTest::qWaitForWindowActive(e));
    NcTextEdit *text = e->RichEdit1;
    // A caret away from where any request leads, so a refused request can be seen not to move it.
    text->setCaret({5, 3});

    QString shown, title;
    bool answered = false;
    onNextModal([&](QWidget *w) {
        title = w->objectName() + QLatin1Char(':') + w->windowTitle();
        auto *edit = w->findChild<QLineEdit *>(QStringLiteral("GoToText"));
        auto *box = w->findChild<QDialogButtonBox *>();
        if (!edit || !box) return;
        edit->setText(request);
        box->button(QDialogButtonBox::Ok)->click();
        // A refused request keeps the dialog open with its message label visible. An accepted one
        // closes the dialog, and no message is recorded.
        if (auto *label = w->findChild<QLabel *>(QStringLiteral("GoToMessage")); label && label->isVisible())
            shown = label->text();
        // Closes a dialog left open by a refused request, so the key click below returns.
        if (w->isVisible()) box->button(QDialogButtonBox::Cancel)->click();
        answered = true;
    });
    QTest::keyClick(text, Qt::Key_G, Qt::ControlModifier);
    QVERIFY(answered);
    QCOMPARE(title, QStringLiteral("GoToDialog:移至行或單節"));
    QCOMPARE(shown, message);
    if (line < 0) {
        QCOMPARE(text->caret(), TextPos({5, 3})); // not moved
        return;
    }
    // An accepted request puts the caret at the start of the line, with no selection, and scrolls
    // that line into view.
    QCOMPARE(text->caret(), TextPos({line, 0}));
    QVERIFY(!text->hasSelection());
    QVERIFY(text->firstVisibleLine() <= line && line < text->firstVisibleLine() + text->visibleLineCount());
    QVERIFY(!e->isModified());
}

void EditorWindowTest::editMenuInEachLanguage_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("captions"); // Edit, Undo, Redo, Go to; File > Reopen with Encoding
    QTest::newRow("English") << "English.ini"
                             << QStringList{"Edit(&E)", "Undo(&U)", "Redo(&R)", "Go to Line or Block(&G)...",
                                            "Reopen with Encoding(&E)"};
    QTest::newRow("Simplified Chinese") << "简体中文.ini"
                                        << QStringList{"编辑(&E)", "撤销(&U)", "重做(&R)", "转到行或程序段(&G)...",
                                                       "以其他编码重新打开(&E)"};
    QTest::newRow("Traditional Chinese") << "繁體中文.ini"
                                         << QStringList{"編輯(&E)", "復原(&U)", "重做(&R)", "移至行或單節(&G)...",
                                                        "以其他編碼重新開啟(&E)"};
}

void EditorWindowTest::editMenuInEachLanguage()
{
    QFETCH(QString, file);
    QFETCH(QStringList, captions);
    const QStringList lines = shippedLines(file, QStringLiteral("[Editor]"));
    // The editor must find its encoding texts at EncodingTextsBase in the section, so the shipped
    // file must reach past that index.
    QVERIFY(lines.size() > TEditor::EncodingTextsBase + 1);
    // The editor is built with null settings and colour dialogs. Only the menu captions and the
    // encoding label are read here.
    TEditor editor(nullptr, nullptr);
    editor.setLanguage(lines);
    QCOMPARE(QStringList({editor.NEdit->title(), editor.EUndo->text(), editor.ERedo->text(), editor.EGoTo->text(),
                          editor.FReopen->title()}),
             captions);
    // A new text has no file to read again; it is written as UTF-8.
    QVERIFY(!editor.FReopen->isEnabled());
    QCOMPARE(editor.EncodingLabel->text(), QStringLiteral("UTF-8"));
}

void EditorWindowTest::colourDialogButtons()
{
    // The leave button right after start: the editor receives the defaults.
    Option->setOptionList(TOption::Editor,
                          {QStringLiteral("12"), QStringLiteral("7"),
                           QStringLiteral("clRed,") + EditorRules::defaultColourList().mid(1).join(',')});
    TEditor *e = openEditor(Program);
    QVERIFY(e);
    QCOMPARE(e->getColorList().section(',', 0, 0), QStringLiteral("clRed"));
    // CancelButton is the leave button. The handler is queued before NColorClick, because the
    // dialog is modal.
    onNextModal([](QWidget *w) { w->findChild<QPushButton *>(QStringLiteral("CancelButton"))->click(); });
    e->NColorClick();
    QCOMPARE(e->getColorList(), EditorRules::defaultColourText());

    // OK keeps the list handed in; a later leave button goes back to it.
    e->setColorList(QStringLiteral("$000080FF,") + EditorRules::defaultColourList().mid(1).join(','));
    onNextModal([](QWidget *w) { w->findChild<QPushButton *>(QStringLiteral("OKButton"))->click(); });
    e->NColorClick();
    QCOMPARE(Colors->ColorList.first(), QStringLiteral("$000080FF"));
    e->setColorList(EditorRules::defaultColourText());
    onNextModal([](QWidget *w) { w->findChild<QPushButton *>(QStringLiteral("CancelButton"))->click(); });
    e->NColorClick();
    // The leave button restores the list handed in at the last OK, not the one set just before.
    // The "%" keeps black, because it is no address letter.
    QCOMPARE(e->getColorList().section(',', 0, 0), QStringLiteral("$000080FF"));
    QCOMPARE(e->RichEdit1->colourAt(0, 0), QColor(Qt::black));

    // The default button: every letter takes its default, also for a later leave button.
    onNextModal([](QWidget *w) { w->findChild<QPushButton *>(QStringLiteral("defButton"))->click(); });
    e->NColorClick();
    QCOMPARE(e->getColorList(), EditorRules::defaultColourText());
    // After the default button, a leave button returns to the defaults, even though "clAqua" was
    // set in between.
    e->setColorList(QStringLiteral("clAqua"));
    onNextModal([](QWidget *w) { w->findChild<QPushButton *>(QStringLiteral("CancelButton"))->click(); });
    e->NColorClick();
    QCOMPARE(e->getColorList(), EditorRules::defaultColourText());
}

void EditorWindowTest::unreadableColoursAreTold()
{
    // N and Q hold texts that are no colour: one message names both, the
    // letters show their default colours, and the stored texts are kept.
    QStringList colours = EditorRules::defaultColourList();
    // Indexes count letters from A as 0, so 13 is N and 16 is Q. "clBtnFace" and the empty text
    // are both treated as no colour.
    colours[13] = QStringLiteral("clBtnFace");
    colours[16] = QString();
    Option->setOptionList(TOption::Editor, {QStringLiteral("12"), QStringLiteral("7"), colours.join(',')});
    QString shown;
    answerNextBox(QMessageBox::Ok, &shown);
    TEditor *e = openEditor(Program);
    QVERIFY(e);
    QTRY_VERIFY(!shown.isEmpty());
    QVERIFY2(shown.startsWith(QStringLiteral("EditorError:")) && shown.contains(QStringLiteral("N: \"clBtnFace\"")) &&
                 shown.contains(QStringLiteral("Q: \"\"")),
             qPrintable(shown));
    QCOMPARE(e->RichEdit1->colourAt(2, 1), QColor(0, 128, 128)); // N10 in N's default, teal
    // The stored list keeps the unreadable texts as written, and only the colours shown fall back
    // to their defaults.
    QCOMPARE(e->getColorList(), colours.join(','));
}

void EditorWindowTest::colourDialogLeavesTheEditorInFront_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("OK") << QStringLiteral("OKButton");
    QTest::newRow("leave") << QStringLiteral("CancelButton");
}

// The colour dialog belongs to the main window for the whole run, as in the
// program; opened from an editor, it leaves that editor active after it closes.
void EditorWindowTest::colourDialogLeavesTheEditorInFront()
{
    QFETCH(QString, button);
    QMainWindow main;
    main.setObjectName(QStringLiteral("Main"));
    main.resize(600, 400);
    main.show();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    // The colour dialogs are a child of the main window, so they are deleted with it when `main`
    // goes out of scope.
    auto *colours = new TColorDialogs(Option.get(), &main);
    Editor = new TEditor(Option.get(), colours);
    Editor->setFileName(Program);
    Editor->show();
    Editor->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Editor));
    for (int i = 0; i < 2; ++i) { // twice: the second showing too
        QWidget *shownOver = nullptr;
        onNextModal([&](QWidget *w) {
            // Records the window the colour dialog was shown over. Each of the two passes must
            // show it over the editor, not over the main window.
            shownOver = w->parentWidget() ? w->parentWidget()->window() : nullptr;
            w->findChild<QPushButton *>(button)->click();
        });
        Editor->NColorClick();
        QCOMPARE(shownOver, static_cast<QWidget *>(Editor.data()));
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(Editor.data()));
        // Showing the dialog over the editor must not change its parent. Later editors still find
        // it under the main window.
        QCOMPARE(colours->parentWidget(), &main); // still the main window's, for later editors
    }
    // The editor is deleted here, before `main` is destroyed at scope end and takes the colour
    // dialogs with it. The QPointer then reads null, so cleanup skips it.
    Editor->setAttribute(Qt::WA_DeleteOnClose, false);
    delete Editor;
    QVERIFY(colours->isHidden()); // outlives the editor
}

void EditorWindowTest::colourPickedForOneLetter()
{
    // Starts from the default list, so each index below has a known colour before it is picked.
    Colors->setColor(EditorRules::defaultColourList());
    onNextModal([](QWidget *w) {
        auto *picker = qobject_cast<QColorDialog *>(w);
        QVERIFY(picker);
        picker->setCurrentColor(QColor(255, 128, 0));
        picker->accept();
    });
    Colors->StaticTextClick(1);
    // The colour picked, (255,128,0), is stored as the text "$000080FF", while white is stored by
    // its name "clWhite".
    QCOMPARE(Colors->getColor().at(1), QStringLiteral("$000080FF"));
    onNextModal([](QWidget *w) {
        static_cast<QColorDialog *>(w)->setCurrentColor(Qt::white);
        static_cast<QColorDialog *>(w)->accept();
    });
    Colors->StaticTextClick(2);
    QCOMPARE(Colors->getColor().at(2), QStringLiteral("clWhite"));
    // Rejecting the picker leaves that letter's default text, here "clMaroon".
    onNextModal([](QWidget *w) { static_cast<QColorDialog *>(w)->reject(); });
    Colors->StaticTextClick(3);
    QCOMPARE(Colors->getColor().at(3), QStringLiteral("clMaroon"));
}

void EditorWindowTest::viewerSizes_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<int>("firstButton");
    // `shown` is the picture's drawn size after the first button, not the control's size.
    QTest::addColumn<QSize>("shown");     // after the first button
    QTest::addColumn<QSize>("afterZoom"); // the control after one more zoom step of the same kind
    // In a 500 x 400 area, fitting 2000 x 1000 scales by the smaller ratio, min(500/2000,
    // 400/1000) = 0.25, which gives 500 x 250. A zoom-in step adds a tenth, giving 550 x 275.
    QTest::newRow("2000x1000: fit, zoom in") << QSize(2000, 1000) << 0 << QSize(500, 250) << QSize(550, 275);
    // 100 x 80 already fits the area and is not enlarged. One zoom-in step gives 110 x 88.
    QTest::newRow("100x80: fit, zoom in") << QSize(100, 80) << 0 << QSize(100, 80) << QSize(110, 88);
    // Shown at actual size, 6 x 6 zoomed out gives 5 x 5. The test below also checks 5 x 5 as the
    // floor that no further zoom-out goes under.
    QTest::newRow("6x6: actual, zoom out") << QSize(6, 6) << 1 << QSize(6, 6) << QSize(5, 5);
}

void EditorWindowTest::viewerSizes()
{
    QFETCH(QSize, picture);
    QFETCH(int, firstButton);
    QFETCH(QSize, shown);
    QFETCH(QSize, afterZoom);
    const QString path = Dir->filePath("P.png");
    QImage image(picture, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QVERIFY(image.save(path));

    TViewer viewer(Option.get());
    QVERIFY(viewer.setImageFile(path));
    QVERIFY(viewer.windowTitle().startsWith(QDir::toNativeSeparators(path) + QLatin1Char('-')));
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    // A client area of 500 x 400.
    const QSize client = viewer.ScrollBox1->viewport()->size();
    // Grows the window by the difference between the wanted and the current viewport, so the
    // client area becomes exactly 500 x 400.
    viewer.resize(viewer.size() + QSize(500, 400) - client);
    QTRY_COMPARE(viewer.ScrollBox1->viewport()->size(), QSize(500, 400));

    viewer.ButtonClick(firstButton);
    QCOMPARE(viewer.ImageVewer->pictureRect().size(), shown);
    // Button 2 zooms in after fit and button 3 zooms out after actual size, matching each row's
    // afterZoom.
    const int zoom = firstButton == 0 ? 2 : 3;
    viewer.ButtonClick(zoom);
    QCOMPARE(viewer.ImageVewer->size(), afterZoom);
    // A control smaller than the area is centred. For 110 x 88, that puts it at ((500-110)/2,
    // (400-88)/2) = (195, 156).
    if (afterZoom.width() < 500)
        QCOMPARE(viewer.ImageVewer->pos(),
                 QPoint((500 - afterZoom.width()) / 2, (400 - afterZoom.height()) / 2));
    if (zoom == 3) { // the floor: no further shrinking
        viewer.ButtonClick(3);
        QCOMPARE(viewer.ImageVewer->size(), QSize(5, 5));
    }
    viewer.reject();
}

void EditorWindowTest::viewerDragAndFitAfterReopening()
{
    const QString path = Dir->filePath("P.jpg");
    QImage image(2000, 1000, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QVERIFY(image.save(path, "JPG"));
    TViewer viewer(Option.get());
    viewer.resize(640, 520);
    QVERIFY(viewer.setImageFile(path));
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    // Actual size makes the 2000 x 1000 control larger than the area, so both scroll bars have
    // room to move from 100.
    viewer.ButtonClick(1);
    QCOMPARE(viewer.ImageVewer->size(), QSize(2000, 1000));
    QScrollBar *h = viewer.ScrollBox1->horizontalScrollBar();
    QScrollBar *v = viewer.ScrollBox1->verticalScrollBar();
    h->setValue(100);
    v->setValue(100);
    // 30 pixels right and 20 down: the view goes 30 left and 20 up.
    QTest::mousePress(viewer.ImageVewer, Qt::LeftButton, {}, QPoint(300, 300));
    // A drag moves the scroll bars against the mouse. A press at (300,300) and a release at
    // (330,320) take 30 and 20 off the values, leaving 70 and 80.
    QTest::mouseRelease(viewer.ImageVewer, Qt::LeftButton, {}, QPoint(330, 320));
    QCOMPARE(h->value(), 70);
    QCOMPARE(v->value(), 80);

    // The wheel zooms; closing and showing again starts in fit mode.
    QWheelEvent wheel(QPointF(50, 50), viewer.ScrollBox1->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewer.ScrollBox1->viewport(), &wheel);
    QCOMPARE(viewer.ImageVewer->size(), QSize(2200, 1100));
    QVERIFY(viewer.Timer1->isActive());
    // Closing stops Timer1 and resets the mode to fit before the viewer is shown again.
    viewer.reject();
    QVERIFY(!viewer.Timer1->isActive());
    QCOMPARE(viewer.ImageVewer->mode(), PictureControl::Mode::Fit);
    QVERIFY(viewer.setImageFile(path));
    viewer.show();
    QCOMPARE(viewer.ImageVewer->mode(), PictureControl::Mode::Fit);
    // In fit mode the control fills the viewport, while the picture drawn in it keeps its ratio,
    // which is why viewerSizes compares pictureRect.
    QCOMPARE(viewer.ImageVewer->size(), viewer.ScrollBox1->viewport()->size());
    viewer.reject();
}

void EditorWindowTest::viewerRefusesAFileThatIsNotAPicture()
{
    const QString path = Dir->filePath("O1.jpg");
    // A text file with a picture's extension, so the refusal comes from the contents, not the
    // name.
    QVERIFY(writeAll(path, "%\r\nO1\r\n"));
    TViewer viewer(Option.get());
    QString why;
    QVERIFY(!viewer.setImageFile(path, &why));
    QVERIFY(!why.isEmpty());
    // A path that does not exist is refused as well.
    QVERIFY(!viewer.setImageFile(Dir->filePath("none.jpg"), &why));
}

// The editor's open dialog at its default size: the modification time in a
// format every language renders (Traditional Chinese showed "B0:25"; the
// zh_TW run of this test), every column as wide as its texts and all of them
// in view.
void EditorWindowTest::fileDialogsReadable()
{
    const QDateTime modified(QDate(2024, 3, 5), QTime(0, 25));
    {
        QFile file(Program);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The file's modification time is set to a known value, so the dialog's date column can be
        // compared with a fixed text.
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    TEditor *e = openEditor(Program);
    QVERIFY(e);
    QString date;
    QStringList cut;
    int columns = -1, room = 0;
    bool listed = false;
    onNextModal([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        auto *tree = dialog ? dialog->findChild<QTreeView *>(QStringLiteral("treeView")) : nullptr;
        if (!tree) return;
        QAbstractItemModel *model = tree->model();
        // The listing fills in after the dialog shows, so the handler waits up to 20 s for the
        // first row. `listed` records whether it came.
        listed = QTest::qWaitFor([&] { return model->rowCount(tree->rootIndex()) > 0; }, 20000);
        QTest::qWait(200); // the types come after the names
        const QModelIndex row = model->index(0, 0, tree->rootIndex());
        date = row.siblingAtColumn(3).data().toString();
        QHeaderView *header = tree->header();
        // A text shows uncut only if its column is at least its advance plus the focus-frame
        // margin and one pixel on each side.
        const int margins = 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1);
        // Columns 1 to 3 of the first row are checked against their texts. Each one too narrow
        // adds its text to `cut`.
        for (int c = 1; c < 4; ++c) {
            const QString text = row.siblingAtColumn(c).data().toString();
            if (header->sectionSize(c) < tree->fontMetrics().horizontalAdvance(text) + margins) cut << text;
        }
        columns = 0;
        // Hidden sections take no room. The visible widths added together must fit in the
        // viewport, so no column needs scrolling.
        for (int c = 0; c < header->count(); ++c)
            columns += header->isSectionHidden(c) ? 0 : header->sectionSize(c);
        room = tree->viewport()->width();
        // The dialog is rejected, so opening changes nothing in the editor.
        dialog->reject();
    });
    e->MenuClick(1);
    QVERIFY(listed);
    QCOMPARE(date, QStringLiteral("2024-03-05 00:25"));
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(" | ")));
    QVERIFY2(columns > 0 && columns <= room, qPrintable(QStringLiteral("%1 > %2").arg(columns).arg(room)));
}

void EditorWindowTest::aboutText_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("text");
    // Index 0 is the title and index 1 the heading, and neither is about text. With nothing after
    // them, the text is empty.
    QTest::newRow("title and heading only") << QStringList{"About", "Corvel"} << QString();
    QTest::newRow("one line") << QStringList{"About", "Corvel", "NC"} << QStringLiteral("NC\n");
    // Up to four lines after the heading become the text, each with its line break, and an empty
    // line is kept as an empty line. The folder lines from index 6 on are left out.
    QTest::newRow("four lines, then the folder lines")
        << QStringList{"About", "Corvel", "a", "b", "", "d", "Settings: %1 (given)", "x %1", "y %1", "z %1"}
        << QStringLiteral("a\nb\n\nd\n");
    // A file of the earlier layout: its data-folder lines at 4 and 5 are no about text.
    QTest::newRow("earlier layout")
        << QStringList{"About", "Corvel", "a", "b", "Settings: %1 (beside)", "Settings: %1 (cannot)"}
        << QStringLiteral("a\nb\n");
    QTest::newRow("English.ini") << shippedAboutLines("English.ini")
                                 << QStringLiteral(
                                        "NC program library and DNC transfer\n"
                                        "RS232 wired and wireless links\n"
                                        "RTS/CTS and XON/XOFF flow control, DNC drip feed\n"
                                        "Auto mode: the machines ask for programs and hand them in\n");
}

// Lines 2 to the last of the about text, each followed by a line break.
void EditorWindowTest::aboutText()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, text);
    TAbout about;
    about.setLanguage(lines);
    QCOMPARE(about.StaticText2->text(), text);
    // However the lines are laid out, folder texts never reach the about text.
    QVERIFY(!about.StaticText2->text().contains("Settings"));
}

// Given by --data-dir, or beside the program (the test's folder in the build
// tree: writable, not installed); the installed and read-only cases in words.
void EditorWindowTest::aboutSaysWhereTheSettingsAreAndWhy()
{
    using R = Platform::DataFolderReason;
    const QStringList english = shippedAboutLines("English.ini");
    // The shipped English section has ten lines, which is the layout the "four lines, then the
    // folder lines" row copies.
    QCOMPARE(english.size(), 10);
    TAbout about;
    // The override stands for --data-dir. The text then gives the folder with native separators
    // and a trailing separator.
    Platform::setDataFolderOverride(Dir->path());
    about.setLanguage(english);
    QCOMPARE(about.DataFolderText->text(), QStringLiteral("Settings: %1 (given by --data-dir)")
                                               .arg(QDir::toNativeSeparators(Dir->path() + '/')));
    // The override is global, so it is cleared again. The reason then comes from where the test
    // binary runs, and later tests see the normal folder.
    Platform::setDataFolderOverride(QString());
    QCOMPARE(Platform::dataFolderReason(), R::BesideProgram);
    about.setLanguage(english);
    QCOMPARE(
        about.DataFolderText->text(),
        QStringLiteral("Settings: %1 (beside the program: it is not installed and its folder can be written)")
            .arg(Platform::exeFolder()));
    // The installed and read-only reasons cannot be set up here, so their texts are taken from the
    // static function with a given folder.
    QCOMPARE(TAbout::dataFolderText(english, R::Installed, "/home/op/.local/share/corvel/"),
             QStringLiteral("Settings: /home/op/.local/share/corvel/ (the user's data folder: the program is "
                            "installed)"));
    QCOMPARE(
        TAbout::dataFolderText(english, R::ProgramFolderReadOnly, "/x/"),
        QStringLiteral("Settings: /x/ (the user's data folder: the program's folder cannot be written)"));
    // Without a language file: the built-in text.
    QCOMPARE(TAbout::dataFolderText({}, R::Given, "/d/"),
             QString::fromUtf16(u"設定:/d/(由 --data-dir 指定)"));
}

void EditorWindowTest::renumberIsOneUndoStep()
{
    // A comment line, a numbered line, an unnumbered one, a block-skip line and M30. Renumbering
    // must keep the "%", O and comment lines and number each other line.
    QVERIFY(writeAll(Program, "%\r\nO0001\r\n(FACE)\r\nN5 G00 X0\r\nG01 X10\r\n/ M01\r\nM30\r\n%\r\n"));
    TEditor *e = openEditor(Program);
    QVERIFY(e);
    QVERIFY(QTest::qWaitForWindowActive(e));
    NcTextEdit *text = e->RichEdit1;
    const auto lines = [text] {
        QStringList all;
        for (qsizetype i = 0; i < text->document().lineCount(); ++i)
            all << text->document().line(i);
        return all;
    };
    const QStringList before = lines();
    answerRenumber(100, 5, false, false);
    e->ERenumber->trigger();
    // The start is 100 with a step of 5, so N5 becomes N100 and the three unnumbered lines get
    // N105, N110 and N115. The number goes after the "/" of the skipped line.
    const QStringList after{"%", "O0001", "(FACE)", "N100 G00 X0", "N105 G01 X10", "/ N110 M01", "N115 M30", "%"};
    QCOMPARE(lines(), after);
    QVERIFY(e->isModified());
    QVERIFY(text->isEnabled());
    QVERIFY(inFront(e));
    // A single undo brings back every line and clears the mark, so renumbering is recorded as one
    // step in the history.
    QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier); // one step undoes all of it
    QCOMPARE(lines(), before);
    QVERIFY(!e->isModified());
    QTest::keyClick(text, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(lines(), after);
    QTest::keyClick(text, Qt::Key_S, Qt::ControlModifier);
    // Saving writes the renumbered lines with the CRLF endings the file was read with.
    QCOMPARE(readAll(Program), QByteArray("%\r\nO0001\r\n(FACE)\r\nN100 G00 X0\r\nN105 G01 X10\r\n/ N110 M01\r\n"
                                          "N115 M30\r\n%\r\n"));
}

void EditorWindowTest::renumberDialogDefaultsAndRemoval()
{
    // LF line endings, with numbers both with and without a space after them, and one line with no
    // number.
    QVERIFY(writeAll(Program, "O1\nN10G01X1\nN20 G00\nX5\n"));
    TEditor *e = openEditor(Program);
    QVERIFY(e);
    QVERIFY(QTest::qWaitForWindowActive(e));
    QString seen;
    onModalNamed(QStringLiteral("TRenumber"), [&seen](QWidget *w) {
        auto *start = w->findChild<QSpinBox *>(QStringLiteral("RStart"));
        auto *step = w->findChild<QSpinBox *>(QStringLiteral("RStep"));
        auto *remove = w->findChild<QCheckBox *>(QStringLiteral("RRemove"));
        // The dialog's start, step and the two boxes, in that order, to check the defaults
        // "10,10,0,0".
        seen = QStringLiteral("%1,%2,%3,%4").arg(start->value()).arg(step->value())
                   .arg(w->findChild<QCheckBox *>(QStringLiteral("ROnlyNumbered"))->isChecked())
                   .arg(remove->isChecked());
        remove->setChecked(true);
        // Remove has just been ticked. The start field is recorded only if it is still enabled, so
        // the expected text shows that it is disabled once Remove is ticked.
        seen += start->isEnabled() ? QStringLiteral(" start enabled") : QString();
        w->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    e->ERenumber->trigger();
    QCOMPARE(seen, QStringLiteral("10,10,0,0"));
    // Removing also takes the space after the number, so "N20 G00" becomes "G00".
    QCOMPARE(e->RichEdit1->document().line(1), QStringLiteral("G01X1"));
    QCOMPARE(e->RichEdit1->document().line(2), QStringLiteral("G00"));
    QVERIFY(inFront(e));
    QTest::keyClick(e->RichEdit1, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(readAll(Program), QByteArray("O1\nG01X1\nG00\nX5\n")); // LF kept
}

void EditorWindowTest::renumberWarnings_data()
{
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("answer"); // the box's button
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("line2"); // after the answer
    QTest::newRow("number too large")
        << QByteArray("O1\nG01\nX1\nX2\n") << 99990 << "EditorError" << int(QMessageBox::Ok)
        << QString::fromUtf16(u"第 3 行會得到 N100000,但控制器只接受到 N99999 的單節號碼。程式沒有改變;請用較小的起始號碼或間隔。")
        << "X1";
    const QByteArray jumps("O1\nN1#1=0\nN2#1=#1+1\nN3IF[#1LT3]GOTO2\nM30\n");
    const QString told = QString::fromUtf16(
        u"程式有 1 個單節跳到 N 號碼(GOTO、M97 P、M99 P),改變後它們會跳到別的單節或找不到目標:\n"
        u"第 4 行: N3IF[#1LT3]GOTO2\n仍要重新編號嗎?");
    QTest::newRow("jumps, cancelled") << jumps << 10 << "RenumberJumps" << int(QMessageBox::Cancel) << told
                                      << "N2#1=#1+1";
    // Yes renumbers anyway: N1 becomes N10 and N2, at line index 2, becomes N20, while the GOTO
    // target stays 2.
    QTest::newRow("jumps, confirmed") << jumps << 10 << "RenumberJumps" << int(QMessageBox::Yes) << told
                                      << "N20#1=#1+1";
}

void EditorWindowTest::renumberWarnings()
{
    QFETCH(QByteArray, program);
    QFETCH(int, start);
    QFETCH(QString, box);
    QFETCH(int, answer);
    QFETCH(QString, message);
    QFETCH(QString, line2);
    QVERIFY(writeAll(Program, program));
    TEditor *e = openEditor(Program);
    QVERIFY(e);
    QVERIFY(QTest::qWaitForWindowActive(e));
    answerRenumber(start, 10, false, false);
    QString shown;
    // The warning box is found by name, with the row's answer clicked. The renumber dialog,
    // answered first, leads to this box.
    onModalNamed(box, [&shown, answer](QWidget *w) {
        auto *messageBox = qobject_cast<QMessageBox *>(w);
        QVERIFY(messageBox);
        shown = messageBox->text();
        messageBox->button(QMessageBox::StandardButton(answer))->click();
    });
    e->ERenumber->trigger();
    QCOMPARE(shown, message);
    QCOMPARE(e->RichEdit1->document().line(2), line2);
    QCOMPARE(e->isModified(), line2 != QLatin1String(program.split('\n').at(2)));
}

void EditorWindowTest::renumberCancelledOrClosed()
{
    // A program large enough that the work is still going when its progress shows.
    QByteArray block;
    // 1000 lines repeated 3000 times, after "O1", make just over three million lines. That is long
    // enough for the work to be still running when its progress shows.
    for (int n = 0; n < 1000; ++n)
        block += "G01X" + QByteArray::number(n) + ".5Y-7.9F300\n";
    QByteArray program("O1\n");
    for (int i = 0; i < 3000; ++i)
        program += block;
    QVERIFY(writeAll(Program, program));
    TEditor *e = openEditor(Program);
    QVERIFY(e);
    // Reading three million lines can take long, so the test waits up to a minute for them all.
    QTRY_VERIFY_WITH_TIMEOUT(e->RichEdit1->document().lineCount() > 3000000, 60000);
    QVERIFY(inFront(e));
    // A zero delay shows the progress window at once, so the handlers below find it while the work
    // runs.
    e->setProgressDelay(0);

    // Cancelled from the progress: nothing changes, and the text is editable again.
    answerRenumber(10, 10, true, false);
    bool readOnlyMeanwhile = false;
    onModalNamed(QStringLiteral("EditorWork"), [&](QWidget *w) {
        readOnlyMeanwhile = !e->RichEdit1->isEnabled() && !e->menuBar()->isEnabled();
        // The progress window's first button is its cancel. While it is up, the text and the menu
        // bar must both be disabled.
        w->findChild<QPushButton *>()->click();
    });
    e->ERenumber->trigger();
    QVERIFY(readOnlyMeanwhile);
    // After cancelling, the first block (n = 0) is still unnumbered, the text is unmarked, and it
    // is enabled again.
    QCOMPARE(e->RichEdit1->document().line(1), QStringLiteral("G01X0.5Y-7.9F300"));
    QVERIFY(!e->isModified());
    QVERIFY(e->RichEdit1->isEnabled());

    // Closed meanwhile: the work stops and the window closes, asking nothing.
    answerRenumber(10, 10, true, false);
    // Closing during the work stops it. Nothing changed, so the window closes without the save
    // question.
    onModalNamed(QStringLiteral("EditorWork"), [e](QWidget *) { e->close(); });
    e->ERenumber->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!e->isVisible(), 30000);
    QVERIFY(!e->isModified());
}

void EditorWindowTest::fileChangedOnDisk_data()
{
    // A rename swaps in a new file, so the watcher sees the file replaced rather than written to.
    QTest::addColumn<bool>("replaced"); // written to a new file renamed over it, else in place
    QTest::addColumn<bool>("edited");   // the text here has changes not saved
    QTest::newRow("written in place") << false << false;
    QTest::newRow("replaced by a rename") << true << false;
    QTest::newRow("written in place, text edited") << false << true;
    QTest::newRow("replaced by a rename, text edited") << true << true;
}

// Another program writes `bytes` to `path`, in place (in three pieces, a moment
// apart) or as a new file renamed over it.
static bool otherWriter(const QString &path, const QByteArray &bytes, bool replaced)
{
    // Written in place in three flushed pieces, 30 ms apart, so a watcher may see the file
    // part-written. For 23 bytes, each piece is 23/3+1 = 8 bytes, written at offsets 0, 8 and 16.
    if (!replaced) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return false;
        for (qsizetype at = 0; at < bytes.size(); at += bytes.size() / 3 + 1) {
            if (f.write(bytes.mid(at, bytes.size() / 3 + 1)) < 0 || !f.flush()) return false;
            QTest::qWait(30);
        }
        return true;
    }
    const QString temporary = path + QStringLiteral(".tmp");
    // The rename is the C library's, which is given the paths in local 8-bit encoding by
    // QFile::encodeName. It reports success as 0.
    return writeAll(temporary, bytes) && ::rename(QFile::encodeName(temporary).constData(),
                                                  QFile::encodeName(path).constData()) == 0;
}

void EditorWindowTest::fileChangedOnDisk()
{
    QFETCH(bool, replaced);
    QFETCH(bool, edited);
    TEditor *e = openEditor(Program);
    QVERIFY(e);
    QVERIFY(QTest::qWaitForWindowActive(e));
    // A short quiet time lets the watcher react within the test. It also decides when a change
    // counts as finished, so the three in-place pieces lead to one question.
    e->DiskWatch->setQuietTime(200);
    if (edited) typeInto(e, QStringLiteral("N1"));
    int asked = 0;
    QString shown;
    QTimer answer; // every question answered: load the file again
    // Answers every DiskChanged box by loading the file again. DiskReload is there when the text
    // was edited, and Yes otherwise. The count shows how often the window asked.
    connect(&answer, &QTimer::timeout, [&shown, &asked] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box->objectName() != QLatin1String("DiskChanged")) return;
        shown = box->text();
        ++asked;
        if (auto *reload = box->findChild<QPushButton *>(QStringLiteral("DiskReload")))
            reload->click();
        else
            box->button(QMessageBox::Yes)->click();
    });
    answer.start(20);
    QVERIFY(otherWriter(Program, "%\r\nO0002\r\nN10G00X0\r\n%\r\n", replaced));
    QTRY_COMPARE_WITH_TIMEOUT(e->RichEdit1->document().line(1), QStringLiteral("O0002"), 30000);
    QCOMPARE(e->RichEdit1->document().line(2), QStringLiteral("N10G00X0")); // all of it, once
    // Waits past the quiet time, so a second question would have come by now.
    QTest::qWait(600);
    QCOMPARE(asked, 1);
    answer.stop();
    const QString first = QString::fromUtf16(u"檔案 %1 已被其他程式修改。\n").arg(QDir::toNativeSeparators(Program));
    QCOMPARE(shown, first + (edited ? QString::fromUtf16(u"這裡的修改尚未儲存。要重新載入(放棄這裡的修改),還是保留這裡的修改?")
                                    : QString::fromUtf16(u"要重新載入嗎?")));
    QVERIFY(!e->isModified());
    // Loading again clears both the mark and the undo history, so the text on disk becomes the new
    // starting point.
    QVERIFY(!e->RichEdit1->history().canUndo());
    // Taken in: saving now asks nothing and writes the text.
    QVERIFY(inFront(e));
    // The text is now the file's own, so saving writes at once with no overwrite question, and
    // "N5" goes in at the start.
    typeInto(e, QStringLiteral("N5"));
    QTest::keyClick(e->RichEdit1, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(readAll(Program), QByteArray("N5%\r\nO0002\r\nN10G00X0\r\n%\r\n"));
}

void EditorWindowTest::changedOnDiskKeepingTheEdits()
{
    TEditor *e = openEditor(Program);
    QVERIFY(e);
    QVERIFY(QTest::qWaitForWindowActive(e));
    e->DiskWatch->setQuietTime(50);
    typeInto(e, QStringLiteral("N1"));
    bool asked = false;
    onModalNamed(QStringLiteral("DiskChanged"), [&asked](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        // Keep is the default, so Escape and Enter both keep the edits made here.
        QCOMPARE(box->defaultButton(), box->findChild<QPushButton *>(QStringLiteral("DiskKeep")));
        asked = true;
        QTest::keyClick(box, Qt::Key_Escape); // keeps the edits
    });
    const QByteArray newer("%\r\nO0002\r\n%\r\n");
    QVERIFY(writeAll(Program, newer));
    QTRY_VERIFY_WITH_TIMEOUT(asked, 30000);
    // Waits long enough to see a second question if one came.
    QTest::qWait(300); // told once
    QCOMPARE(e->RichEdit1->document().line(0), QStringLiteral("N1%"));
    QVERIFY(e->isModified());
    QVERIFY(inFront(e));

    // The next save asks before writing over the newer file: No keeps it.
    answerNextBox(QMessageBox::No);
    // The file is newer than the text. The save asks DiskOverwrite, and No leaves the newer bytes
    // and the mark.
    QTest::keyClick(e->RichEdit1, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(readAll(Program), newer);
    QVERIFY(e->isModified());
    QVERIFY(inFront(e));
    QString shown;
    answerNextBox(QMessageBox::Yes, &shown);
    QTest::keyClick(e->RichEdit1, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(shown, QStringLiteral("DiskOverwrite:") +
                        QString::fromUtf16(u"檔案 %1 在這裡開啟後已被其他程式修改。要用這裡的文字覆蓋它嗎?")
                            .arg(QDir::toNativeSeparators(Program)));
    // Yes writes the edited text over the newer file and clears the mark.
    QCOMPARE(readAll(Program), QByteArray("N1%\r\nO0001\r\nN10G01X12.5\r\nM30\r\n%\r\n"));
    QVERIFY(!e->isModified());
}

void EditorWindowTest::ownSaveTellsNothing()
{
    TEditor *e = openEditor(Program);
    QVERIFY(e);
    QVERIFY(QTest::qWaitForWindowActive(e));
    e->DiskWatch->setQuietTime(20);
    QStringList told;
    QTimer watch;
    // Closes any modal window and records its name. Any message caused by the editor's own saves
    // shows up in `told`.
    connect(&watch, &QTimer::timeout, [&told] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            told << w->objectName();
            w->close();
        }
    });
    watch.start(10);
    // Each save is followed by 200 ms, well past the 20 ms quiet time, so the watcher would have
    // reacted to any of the three saves.
    for (const char *keys : {"N1", "N2", "N3"}) {
        typeInto(e, QLatin1String(keys));
        e->FSave1->trigger();
        QTest::qWait(200);
    }
    QCOMPARE(told, QStringList());
    QVERIFY(readAll(Program).startsWith("N1N2N3%"));
}

void EditorWindowTest::fileRemovedFromDisk()
{
    TEditor *e = openEditor(Program);
    QVERIFY(e);
    QVERIFY(QTest::qWaitForWindowActive(e));
    e->DiskWatch->setQuietTime(50);
    QString shown;
    onModalNamed(QStringLiteral("DiskRemoved"), [&shown](QWidget *w) {
        shown = qobject_cast<QMessageBox *>(w)->text();
        qobject_cast<QMessageBox *>(w)->button(QMessageBox::Ok)->click();
    });
    const QString moved = Dir->filePath("moved.nc");
    // Moving the file away looks like a removal at the watched path.
    QVERIFY(QFile::rename(Program, moved));
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 30000);
    QCOMPARE(shown, QString::fromUtf16(u"檔案 %1 已被刪除或移走。文字仍在這裡,儲存檔案會再寫入它。")
                        .arg(QDir::toNativeSeparators(Program)));
    // The text stays in the window after the removal message.
    QCOMPARE(e->RichEdit1->document().line(3), QStringLiteral("M30"));
    QVERIFY(inFront(e));
    QTest::keyClick(e->RichEdit1, Qt::Key_S, Qt::ControlModifier); // written again, asking nothing
    // With no edits, writing again at the old path gives the same bytes as the moved file, and the
    // window keeps its file name.
    QCOMPARE(readAll(Program), readAll(moved));
    QCOMPARE(e->fileName(), Program);
}

void EditorWindowTest::renumberTextsInEachLanguage_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("captions"); // menu command, dialog title, start, only numbered, remove
    QTest::newRow("English") << "English.ini"
                             << QStringList{"Renumber(&N)...", "Renumber", "Start:",
                                            "Only lines that already have an N number", "Remove all N numbers"};
    QTest::newRow("Simplified Chinese")
        << "简体中文.ini" << QStringList{"重新编号(&N)...", "重新编号", "起始号:", "只重编已有 N 号的程序段", "删除所有 N 号"};
    QTest::newRow("Traditional Chinese")
        << "繁體中文.ini"
        << QStringList{"重新編號(&N)...", "重新編號", "起始號碼:", "只重編已有 N 號碼的單節", "移除所有 N 號碼"};
}

void EditorWindowTest::renumberTextsInEachLanguage()
{
    QFETCH(QString, file);
    QFETCH(QStringList, captions);
    const QStringList lines = shippedLines(file, QStringLiteral("[Editor]"));
    // The changed-on-disk texts start at DiskTextsBase, so the shipped file must reach six entries
    // past it.
    QVERIFY(lines.size() > TEditor::DiskTextsBase + 6);
    // The editor is built with null settings and colour dialogs. Only its captions and the
    // renumber dialog's texts are read.
    TEditor editor(nullptr, nullptr);
    editor.setLanguage(lines);
    QStringList seen{editor.ERenumber->text()};
    onModalNamed(QStringLiteral("TRenumber"), [&seen](QWidget *w) {
        auto *start = w->findChild<QSpinBox *>(QStringLiteral("RStart"));
        // The label is read from the form row of the start field, not by an object name.
        seen << w->windowTitle() << qobject_cast<QLabel *>(w->findChild<QFormLayout *>()->labelForField(start))->text()
             << w->findChild<QCheckBox *>(QStringLiteral("ROnlyNumbered"))->text()
             << w->findChild<QCheckBox *>(QStringLiteral("RRemove"))->text();
        // Cancel closes the dialog without renumbering. The editor holds no text in any case.
        w->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
    });
    editor.ERenumber->trigger();
    QCOMPARE(seen, captions);
    // The changed-on-disk texts are where the window takes them.
    QVERIFY(lines.at(TEditor::DiskTextsBase).contains(QStringLiteral("%1")));
    QVERIFY(lines.at(TEditor::DiskTextsBase + 6).contains(QStringLiteral("%1")));
}

// Creates the application and runs every private slot as a test, with init and cleanup around each
// one. The moc include is needed because the Q_OBJECT class is declared in this file.
QTEST_MAIN(EditorWindowTest)
#include "tst_editor_window.moc"
