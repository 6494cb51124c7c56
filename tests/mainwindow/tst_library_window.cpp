// The file library in the real main window: listing with notes and pictures,
// sorting and keyword search from the header, the send queue, the note
// editor, the previews, the folder commands, and the send and receive
// commands over a pseudo-terminal pair.
#include "CommaText.h"
#include "CorvelSession.h"
#include "FileTable.h"
#include "FolderListing.h"
#include "FolderTreeModel.h"
#include "NcTextEdit.h"
#include "NotesStore.h"
#include "Platform.h"
#include "ProgramTextView.h"
#include "SendQueue.h"
#include "TransferLauncher.h"
#include "TransferTestSupport.h"
#include "TransportThread.h"
#include "UnitEditor.h"
#include "UnitMain.h"
#include "UnitOption.h"
#include "UnitReceiveTransport.h"
#include "UnitTransport.h"
#include "UnitViewer.h"
#include "UnitWATransport.h"
#include "WindowTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QProcess>
#include <QScrollBar>
#include <QSerialPort>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

namespace {
// A program of `lines` lines (the first "%", the name line, blocks, the last "%").
QByteArray program(const QByteArray &name, int lines, int padTo = 0)
{
    QByteArray text = "%\n" + name + "\n";
    for (int i = 3; i < lines; ++i)
        text += "N" + QByteArray::number(i) + " G01 X" + QByteArray::number(i) + "\n";
    text += "%\n";
    while (text.size() < padTo)
        text.insert(text.size() - 2, "\n");
    return text;
}

QStringList names(const FileTable *table)
{
    QStringList list;
    for (int i = 0; i < table->rowCount(); ++i)
        list << table->cell(i, FileTable::NameColumn);
    return list;
}

QStringList headerCaptions(const FileTable *table)
{
    QStringList list;
    for (int i = 0; i < FileTable::ColumnCount; ++i)
        list << table->headerData(i, Qt::Horizontal).toString();
    return list;
}

QPoint sectionCentre(QHeaderView *header, int section)
{
    return {header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
            header->height() / 2};
}

QPoint rowCentre(TF_Main *w, int row)
{
    return w->library()->fileList()->visualRect(w->fileTable()->index(row, 0)).center();
}

// Press, release, double click, release: what the mouse gives a widget.
void doubleClick(QWidget *widget, QPoint pos)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, pos);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, pos);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, pos);
}

QPushButton *boxButton(QWidget *modal, QMessageBox::StandardButton which)
{
    auto *box = qobject_cast<QMessageBox *>(modal);
    return box ? qobject_cast<QPushButton *>(box->button(which)) : nullptr;
}
} // namespace

class LibraryWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listsTheSelectedFolderWithNotesAndPictures();
    void notesDatabaseThatCannotBeUsed_data();
    void notesDatabaseThatCannotBeUsed();
    void sharedNotesDatabaseAway_data();
    void sharedNotesDatabaseAway();
    void headerSortsAndKeywordBringsMatchesUp();
    void sendQueueAndWheel();
    void noteEditorStoresInTheDatabase();
    void previewShowsTextAndPicture();
    void folderCommandsFromTheTreePopup();
    void foldersMadeOutsideShowUp();
    void sendCommandOpensTheSendWindow();
    void restartAtBlockFromThePopup();
    void theProgramShownIsTheProgramSent();
    void nothingHighlightedNothingSent();
    void whatIsShownIsWhatGoesOut_data();
    void whatIsShownIsWhatGoesOut();
    void changedWhileTheMachineIsAwaited();
    void demoOpensOnItsPrograms();
    void exitWhileSendingAsks();
    void receiveCommandAsksWhereToSave();
    void autoModeCommandOpensOneWindowPerPort();
    void editAndViewUseTheBuiltInWindows();

private:
    // Starts the workstation showing `folder`; false when it did not get there.
    // `language`: a shipped language file to show the windows in (default: the first-run one).
    bool start(const QString &folder, const QStringList &portSettings = {}, const QString &language = {});
    TF_Main *window() const { return Session->mainWindow(); }
    FileTable *files() const { return Session->mainWindow()->fileTable(); }
    void selectRow(const QString &name);
    // Lists the folder again (through `how`, by default the mask box); true once the listing has run.
    bool relist(const std::function<void()> &how = {});
    // Edits the note of a file and ends the edit with Enter; the message box
    // that follows, as "caption: text" (empty when none came).
    QString storeRefused(const QString &name, const QString &note);
    // Send -> Mill (the first port setting): the send window it opened, once
    // shown; null when none opened.
    TTransport *sendToMill()
    {
        window()->menus()->sendPopup()->actions().first()->trigger();
        TTransport *send = window()->currentTransport();
        return send && QTest::qWaitForWindowExposed(send) ? send : nullptr;
    }
    // The port setting "Mill" on `port`, working in the test folder.
    QString millSetting(const QString &port, const QString &baud, const QString &flow) const
    {
        return CommaTextJoin({"Mill", port, baud, "None", "8", "1", flow, Folder, "*.nc", "None"});
    }

    std::unique_ptr<QTemporaryDir> Dir;
    std::unique_ptr<CorvelSession> Session;
    QString Folder;
};

void LibraryWindowTest::init()
{
    Dir = std::make_unique<QTemporaryDir>();
    Platform::setDataFolderOverride(Dir->path());
    Folder = Dir->path() + QStringLiteral("/programs");
    QVERIFY(QDir().mkpath(Folder + QStringLiteral("/sub")));
    // Sizes 9, 10, 100 and about 1.5 KB: by number and by text they sort differently.
    QVERIFY(writeFile(Folder + "/A.nc", "%\nO1\nM30\n"));
    QVERIFY(writeFile(Folder + "/o1299.nc", "%\nO2\nM30\n\n"));
    QVERIFY(writeFile(Folder + "/O1234.nc", program("O1234(BRACKET)", 5, 100)));
    QVERIFY(writeFile(Folder + "/O1200.nc", program("O1200(SHAFT)", 100)));
    QImage picture(32, 24, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(Folder + "/O1234.jpg", "JPG"));
    QVERIFY(writeFile(Folder + "/setup.txt", "not a program\n"));
    QVERIFY(writeFile(Folder + "/.hidden.nc", "%\nO9\n%\n"));

    NotesStore notes;
    QVERIFY(notes.open());
    QVERIFY(notes.storeNote(Folder + "/O1200.nc", QStringLiteral("Shaft, 'left' \"side\"")));
}

void LibraryWindowTest::cleanup()
{
    if (Session) Session->mainWindow()->close();
    Session.reset();
}

bool LibraryWindowTest::start(const QString &folder, const QStringList &portSettings, const QString &language)
{
    Session = std::make_unique<CorvelSession>();
    TOption *option = Session->option();
    if (!portSettings.isEmpty()) option->setOptionList(TOption::Transfer, portSettings);
    if (!language.isEmpty()) {
        option->getOptionList(TOption::General)[1] = language;
        option->LoadLanguage();
        if (!option->languageProblem().isEmpty()) return false;
        window()->setLanguage(option->getLanguageList(TOption::LangMain));
    }
    Session->show();
    if (!QTest::qWaitForWindowExposed(window())) return false;
    if (!window()->selectFolder(folder)) return false;
    return QTest::qWaitFor([this, folder] { return window()->listedFolder() == folder; }, 5000);
}

void LibraryWindowTest::selectRow(const QString &name)
{
    const int row = files()->findRow(name);
    QVERIFY2(row >= 0, qPrintable(name));
    window()->library()->fileList()->setCurrentIndex(files()->index(row, 0));
    // What Send takes is the file as the preview shows it.
    if (QFileInfo(window()->currentFilePath()).isFile())
        QTRY_COMPARE(window()->previewedFile(), window()->currentFilePath());
}

// Lists the folder again; the note cells are scribbled over first, so the
// listing has run once they hold notes again.
bool LibraryWindowTest::relist(const std::function<void()> &how)
{
    for (int row = 0; row < files()->rowCount(); ++row)
        files()->setCell(row, FileTable::NoteColumn, QStringLiteral("stale"));
    if (how)
        how();
    else
        window()->ExtComboBoxSelect();
    return QTest::qWaitFor(
        [this] {
            for (int row = 0; row < files()->rowCount(); ++row)
                if (files()->cell(row, FileTable::NoteColumn) == QLatin1String("stale")) return false;
            return true;
        },
        5000);
}

QString LibraryWindowTest::storeRefused(const QString &name, const QString &note)
{
    QString shown;
    onNextModal([&shown](QWidget *box) {
        shown = box->windowTitle() + ": " + static_cast<QMessageBox *>(box)->text();
        box->close();
    });
    selectRow(name);
    window()->SNoteClick();
    window()->library()->noteEditor()->setText(note);
    QTest::keyClick(window()->library()->noteEditor(), Qt::Key_Return);
    if (!QTest::qWaitFor([&shown] { return !shown.isEmpty(); }, 5000)) return QString();
    return shown;
}

void LibraryWindowTest::listsTheSelectedFolderWithNotesAndPictures()
{
    QVERIFY(start(Folder));
    TF_Main *w = window();
    QVERIFY(!w->findChild<QMessageBox *>(QStringLiteral("NotesMessage")));
    QCOMPARE(names(files()), (QStringList{"A.nc", "O1200.nc", "O1234.nc", "o1299.nc"}));
    const FileRow &shaft = files()->row(1);
    QCOMPARE(shaft.cells[FileTable::SizeColumn], QString::number(QFileInfo(Folder + "/O1200.nc").size()));
    QCOMPARE(shaft.cells[FileTable::TimeColumn],
             QFileInfo(Folder + "/O1200.nc").lastModified().toString("yyyy-MM-dd hh:mm:ss"));
    QCOMPARE(shaft.cells[FileTable::NoteColumn], QStringLiteral("Shaft, 'left' \"side\""));
    QCOMPARE(files()->cell(2, FileTable::PictureColumn), QStringLiteral("Y"));
    QCOMPARE(files()->cell(1, FileTable::PictureColumn), QString());
    // A folder newly listed has no current row until the operator picks one.
    QCOMPARE(w->currentRow(), -1);
    QVERIFY(w->previewedFile().isEmpty());

    // Another mask, typed and confirmed with Enter.
    w->library()->maskBox()->setCurrentText(QStringLiteral("*.txt"));
    QTest::keyClick(w->library()->maskBox()->lineEdit(), Qt::Key_Return);
    QTRY_COMPARE(names(files()), QStringList{"setup.txt"});
    QCOMPARE(w->listedFolder(), Folder);

    // The computer node lists nothing.
    const auto *folders = static_cast<FolderTreeModel *>(w->library()->folderTree()->model());
    w->library()->folderTree()->setCurrentIndex(folders->computerIndex());
    QTRY_COMPARE(files()->rowCount(), 0);
    QVERIFY(w->listedFolder().isEmpty());
}

void LibraryWindowTest::notesDatabaseThatCannotBeUsed_data()
{
    QTest::addColumn<bool>("foreignFile");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("refused"); // what a note that cannot be stored is told with
    const QString english = QStringLiteral("English");
    QTest::newRow("not a database") << true << english << QStringLiteral("access.mdb")
                                    << QStringLiteral("error")
                                    << QStringLiteral("The note cannot be stored: The notes database ");
    QTest::newRow("cannot be created")
        << false << english << QStringLiteral("Database creation failed。") << QStringLiteral("error")
        << QStringLiteral("The note cannot be stored: ");
    QTest::newRow("not a database, Simplified Chinese")
        << true << QStringLiteral("简体中文") << QStringLiteral("access.mdb 无法使用:它不是 SQLite 数据库。")
        << QStringLiteral("错误") << QStringLiteral("备注无法保存:备注数据库 ");
}

void LibraryWindowTest::notesDatabaseThatCannotBeUsed()
{
    QFETCH(bool, foreignFile);
    QFETCH(QString, language);
    QFETCH(QString, expected);
    QFETCH(QString, caption);
    QFETCH(QString, refused);
    const QByteArray foreign("Standard Jet DB? no: a letter to the shop\n");
    if (foreignFile) {
        QVERIFY(QFile::remove(Dir->path() + "/access.mdb"));
        QVERIFY(writeFile(Dir->path() + "/access.mdb", foreign));
    } else {
        // A link into a folder that does not exist: there is no file, and none can be made.
        QVERIFY(QFile::remove(Dir->path() + "/access.mdb"));
        QVERIFY(QFile::link(Dir->path() + "/no/such/folder/notes.db", Dir->path() + "/access.mdb"));
    }
    QVERIFY(start(Folder, {}, language));
    TF_Main *w = window();
    const QList<QMessageBox *> boxes = w->findChildren<QMessageBox *>(QStringLiteral("NotesMessage"));
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first()->windowTitle(), caption);
    QVERIFY2(boxes.first()->text().contains(expected), qPrintable(boxes.first()->text()));
    boxes.first()->accept();

    // The program goes on: the list is there, without notes; a note cannot be stored.
    QCOMPARE(files()->rowCount(), 4);
    QCOMPARE(files()->cell(1, FileTable::NoteColumn), QString());
    const QString shown = storeRefused("A.nc", QStringLiteral("kept on screen"));
    QVERIFY2(shown.startsWith(caption + ": " + refused), qPrintable(shown));
    QCOMPARE(files()->cell(0, FileTable::NoteColumn), QString()); // what shows is what is stored
    if (foreignFile) QCOMPARE(readFile(Dir->path() + "/access.mdb"), foreign);
}

void LibraryWindowTest::sharedNotesDatabaseAway_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("away");
    QTest::addColumn<QString>("kept");
    QTest::newRow("English") << QStringLiteral("English") << QStringLiteral("cannot be reached")
                             << QStringLiteral("is kept on this PC");
    QTest::newRow("Traditional Chinese") << QStringLiteral("繁體中文") << QStringLiteral("無法連上備註資料庫")
                                         << QStringLiteral("先保留在這台電腦上");
    QTest::newRow("Simplified Chinese") << QStringLiteral("简体中文") << QStringLiteral("无法连接备注数据库")
                                        << QStringLiteral("先保留在这台电脑上");
}

void LibraryWindowTest::sharedNotesDatabaseAway()
{
    // Database.ini names a PostgreSQL server that is not there.
    QFETCH(QString, language);
    QFETCH(QString, away);
    QFETCH(QString, kept);
    QVERIFY(writeFile(Dir->path() + "/Database.ini",
                      "[Database]\nDriver=postgresql\nHost=" + Dir->path().toUtf8() +
                          "/no-server\nDatabase=shop_notes\nUser=dnc\n"));
    QVERIFY(start(Folder, {}, language));
    TF_Main *w = window();
    const QList<QMessageBox *> boxes = w->findChildren<QMessageBox *>(QStringLiteral("NotesMessage"));
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first()->text().contains(away) && boxes.first()->text().contains("shop_notes") &&
                 !boxes.first()->text().contains("connect_timeout"),
             qPrintable(boxes.first()->text()));
    boxes.first()->accept();
    // The list is there; the status bar says why its notes are not.
    QCOMPARE(files()->rowCount(), 4);
    QVERIFY2(w->statusBar()->currentMessage().contains(away), qPrintable(w->statusBar()->currentMessage()));

    // A note typed meanwhile is kept on this PC, and shown, and the status bar says so.
    selectRow("A.nc");
    w->SNoteClick();
    w->library()->noteEditor()->setText(QStringLiteral("kept for later"));
    QTest::keyClick(w->library()->noteEditor(), Qt::Key_Return);
    QVERIFY(!w->findChild<QMessageBox *>());
    QCOMPARE(files()->cell(0, FileTable::NoteColumn), QStringLiteral("kept for later"));
    QVERIFY2(w->statusBar()->currentMessage().contains(kept), qPrintable(w->statusBar()->currentMessage()));
    QVERIFY(readFile(Dir->path() + "/notes-pending.json").contains("kept for later"));
}

void LibraryWindowTest::headerSortsAndKeywordBringsMatchesUp()
{
    QVERIFY(start(Folder));
    TF_Main *w = window();
    QHeaderView *header = w->library()->header();
    QWidget *headerArea = header->viewport();

    // Size column three times: ascending (by number), descending, ascending.
    const QStringList bySize{"A.nc", "o1299.nc", "O1234.nc", "O1200.nc"};
    QTest::mouseClick(headerArea, Qt::LeftButton, {}, sectionCentre(header, FileTable::SizeColumn));
    QTRY_COMPARE(names(files()), bySize);
    QCOMPARE(headerCaptions(files()), (QStringList{"File Name", "Modified", "Size△", "Note", "Pic"}));
    QTest::mouseClick(headerArea, Qt::LeftButton, {}, sectionCentre(header, FileTable::SizeColumn));
    QTRY_COMPARE(names(files()), (QStringList{"O1200.nc", "O1234.nc", "o1299.nc", "A.nc"}));
    QCOMPARE(files()->caption(FileTable::SizeColumn), QStringLiteral("Size▽"));
    QTest::mouseClick(headerArea, Qt::LeftButton, {}, sectionCentre(header, FileTable::SizeColumn));
    QTRY_COMPARE(names(files()), bySize);
    QCOMPARE(files()->caption(FileTable::SizeColumn), QStringLiteral("Size△"));

    // The right button marks the search column; a left click takes the mark away.
    QTest::mouseClick(headerArea, Qt::RightButton, {}, sectionCentre(header, FileTable::NoteColumn));
    QCOMPARE(headerCaptions(files()), (QStringList{"File Name", "Modified", "Size", "Note※", "Pic"}));
    QTest::mouseClick(headerArea, Qt::LeftButton, {}, sectionCentre(header, FileTable::NameColumn));
    QTRY_COMPARE(headerCaptions(files()), (QStringList{"File Name△", "Modified", "Size", "Note", "Pic"}));
    QTRY_COMPARE(names(files()), (QStringList{"A.nc", "O1200.nc", "O1234.nc", "o1299.nc"}));

    // Typing with no search column searches the names at the first key.
    QTest::mouseClick(headerArea, Qt::LeftButton, {}, sectionCentre(header, FileTable::SizeColumn));
    QTRY_COMPARE(names(files()), bySize);
    QTest::keyClick(w->library()->keyWord(), 'O');
    QCOMPARE(files()->caption(FileTable::NameColumn), QStringLiteral("File Name※"));
    QCOMPARE(files()->caption(FileTable::SizeColumn), QStringLiteral("Size△"));
    QTest::keyClicks(w->library()->keyWord(), QStringLiteral("12"));
    QTRY_COMPARE(names(files()), (QStringList{"O1234.nc", "O1200.nc", "A.nc", "o1299.nc"}));
    QCOMPARE(w->library()->keyWord()->text(), QStringLiteral("O12"));
}

void LibraryWindowTest::sendQueueAndWheel()
{
    QVERIFY(start(Folder));
    TF_Main *w = window();
    SendQueue *queue = w->sendQueue();
    const int shaft = files()->findRow("O1200.nc");
    doubleClick(w->library()->fileList()->viewport(), rowCentre(w, shaft));
    doubleClick(w->library()->fileList()->viewport(), rowCentre(w, shaft));
    selectRow("A.nc");
    w->menus()->addToQueueItem()->trigger();
    QCOMPARE(queue->paths(), (QStringList{Folder + "/O1200.nc", Folder + "/O1200.nc", Folder + "/A.nc"}));
    QCOMPARE(w->library()->queueList()->model()->rowCount(), 4); // the empty row where the next entry goes

    // NRemove on the empty last row does nothing; on an entry it removes it.
    w->library()->queueList()->setCurrentIndex(queue->index(3));
    w->menus()->removeItem()->trigger();
    QCOMPARE(queue->count(), 3);
    w->library()->queueList()->setCurrentIndex(queue->index(1));
    w->menus()->removeItem()->trigger();
    QCOMPARE(queue->paths(), (QStringList{Folder + "/O1200.nc", Folder + "/A.nc"}));
    w->menus()->removeAllItem()->trigger();
    QVERIFY(queue->isEmpty());
    QCOMPARE(w->library()->queueList()->columnWidth(0), w->library()->queuePane()->width() - 6);

    // The wheel moves the first visible row by one per notch; the current row stays.
    const QString many = Dir->path() + "/many";
    QVERIFY(QDir().mkpath(many));
    for (int i = 0; i < 60; ++i)
        QVERIFY(writeFile(many + QStringLiteral("/P%1.nc").arg(i, 3, 10, QLatin1Char('0')), "%\n"));
    QVERIFY(w->selectFolder(many));
    QTRY_COMPARE(files()->rowCount(), 60);
    selectRow("P000.nc");
    QWidget *area = w->library()->fileList()->viewport();
    QScrollBar *bar = w->library()->fileList()->verticalScrollBar();
    auto wheel = [area](int delta) {
        QWheelEvent event(QPointF(10, 10), area->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(area, &event);
    };
    QCOMPARE(bar->value(), 0);
    wheel(-120);
    wheel(-120);
    QCOMPARE(bar->value(), 2);
    QCOMPARE(w->currentRow(), 0);
    wheel(120);
    wheel(120);
    wheel(120);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(w->currentRow(), 0);
}

void LibraryWindowTest::noteEditorStoresInTheDatabase()
{
    QVERIFY(start(Folder));
    TF_Main *w = window();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    NotesStore *notes = w->notesStore();

    // F2 opens the editor over the note cell; Enter stores the note.
    selectRow("A.nc");
    w->library()->fileList()->setFocus();
    QTest::keyClick(w->library()->fileList(), Qt::Key_F2);
    QVERIFY(w->library()->noteEditor()->isVisible());
    QCOMPARE(w->library()->noteEditor()->geometry(),
             w->library()->fileList()->visualRect(files()->index(0, FileTable::NoteColumn)));
    QVERIFY(w->library()->noteEditor()->hasFocus());
    const QString note = QStringLiteral("O'Brien's \"first\" part");
    QTest::keyClicks(w->library()->noteEditor(), note);
    QTest::keyClick(w->library()->noteEditor(), Qt::Key_Return);
    QVERIFY(!w->library()->noteEditor()->isVisible());
    QVERIFY(w->library()->fileList()->hasFocus());
    QCOMPARE(files()->cell(0, FileTable::NoteColumn), note);
    QCOMPARE(notes->getSQLMarkData(Folder + "/A.nc"), note);
    QVERIFY(relist());
    QCOMPARE(files()->cell(0, FileTable::NoteColumn), note);

    // Leaving the editor for another control stores too; an empty note is a note.
    selectRow("O1200.nc");
    w->menus()->noteItem()->trigger();
    QCOMPARE(w->library()->noteEditor()->text(), QStringLiteral("Shaft, 'left' \"side\""));
    w->library()->noteEditor()->clear();
    w->library()->keyWord()->setFocus();
    QTRY_VERIFY(!w->library()->noteEditor()->isVisible());
    QCOMPARE(notes->findNote(Folder + "/O1200.nc"), std::optional<QString>(QString()));

    // The editor takes no more than the table does, and the list shows what was stored.
    selectRow("A.nc");
    w->menus()->noteItem()->trigger();
    w->library()->noteEditor()->setText(QString(300, QLatin1Char('x')));
    QCOMPARE(w->library()->noteEditor()->text().size(), NotesStore::MaxLength);
    QTest::keyClick(w->library()->noteEditor(), Qt::Key_Return);
    const QString longest(NotesStore::MaxLength, QLatin1Char('x'));
    QCOMPARE(notes->getSQLMarkData(Folder + "/A.nc"), longest);
    QCOMPARE(files()->cell(0, FileTable::NoteColumn), longest);

    // A path too long for the table is refused: the message, and the list keeps the stored note.
    const QString deep = Folder + "/" + QString(200, QLatin1Char('d'));
    QVERIFY(QDir().mkpath(deep));
    const QString longName = QString(60, QLatin1Char('p')) + ".nc";
    QVERIFY(writeFile(deep + "/" + longName, "%\n%\n"));
    QVERIFY(w->selectFolder(deep));
    QTRY_COMPARE(w->listedFolder(), deep);
    const QString shown = storeRefused(longName, QStringLiteral("new note"));
    QVERIFY2(shown.startsWith("error: "), qPrintable(shown));
    QCOMPARE(files()->cell(files()->findRow(longName), FileTable::NoteColumn), QString());
    QVERIFY(w->selectFolder(Folder));
    QTRY_COMPARE(w->listedFolder(), Folder);

    // File-comment notes: the column shows program names and the editor does not open.
    w->Check[1] = true;
    QVERIFY(relist());
    QCOMPARE(files()->cell(files()->findRow("O1200.nc"), FileTable::NoteColumn), QStringLiteral("SHAFT"));
    selectRow("O1200.nc");
    w->library()->fileList()->setFocus();
    QTest::keyClick(w->library()->fileList(), Qt::Key_F2);
    w->menus()->noteItem()->trigger();
    QVERIFY(!w->library()->noteEditor()->isVisible());
    QCOMPARE(notes->findNote(Folder + "/O1200.nc"), std::optional<QString>(QString()));
}

void LibraryWindowTest::previewShowsTextAndPicture()
{
    QVERIFY(start(Folder));
    TF_Main *w = window();
    w->Check[2] = true;
    w->General[3] = QStringLiteral("16");
    selectRow("O1200.nc");
    QTRY_COMPARE(w->library()->textPreview()->blockCount(), 16);
    QVERIFY(w->library()->textPreview()->toPlainText().startsWith("%\nO1200(SHAFT)\n"));
    QVERIFY(w->library()->picture()->pixmap().isNull());

    w->Check[2] = false;
    selectRow("O1234.nc");
    QTRY_VERIFY(!w->library()->picture()->pixmap().isNull());
    QVERIFY(w->library()->textPreview()->toPlainText().startsWith("%\nO1234(BRACKET)\n"));
    QCOMPARE(w->library()->textPreview()->verticalScrollBar()->value(), 0);

    // The picture is gone: the row follows the disk, the preview shows none.
    QVERIFY(QFile::remove(Folder + "/O1234.jpg"));
    QTRY_COMPARE(files()->cell(files()->findRow("O1234.nc"), FileTable::PictureColumn), QString());
    selectRow("A.nc");
    QTRY_COMPARE(w->library()->textPreview()->toPlainText(), QStringLiteral("%\nO1\nM30"));
    QVERIFY(w->library()->picture()->pixmap().isNull());
    selectRow("O1234.nc");
    QTRY_VERIFY(w->library()->textPreview()->toPlainText().startsWith("%\nO1234"));
    QVERIFY(w->library()->picture()->pixmap().isNull());

    // A file deleted behind the list's back: its row goes, and the previews
    // show nothing rather than another file.
    selectRow("A.nc");
    QVERIFY(QFile::remove(Folder + "/A.nc"));
    QTRY_COMPARE(files()->findRow("A.nc"), -1);
    QCOMPARE(w->currentRow(), -1);
    QVERIFY(w->library()->textPreview()->toPlainText().isEmpty());
    QVERIFY(w->previewedFile().isEmpty());
    QVERIFY(w->library()->picture()->pixmap().isNull());
}

// Folders that another program makes or removes show in the tree by
// themselves; F5 reads the folder and lists it again.
void LibraryWindowTest::foldersMadeOutsideShowUp()
{
    QVERIFY(start(Folder));
    TF_Main *w = window();
    auto *folders = static_cast<FolderTreeModel *>(w->library()->folderTree()->model());
    const QModelIndex programs = folders->indexForPath(Folder);
    w->library()->folderTree()->expand(programs);
    auto children = [folders, programs] {
        QStringList list;
        for (int i = 0; i < folders->rowCount(programs); ++i)
            list << folders->index(i, 0, programs).data().toString();
        return list;
    };
    QCOMPARE(children(), QStringList{"sub"});
    QVERIFY(QDir(Folder).mkdir("made outside"));
    QTRY_COMPARE(children(), (QStringList{"made outside", "sub"}));
    QVERIFY(QDir(Folder).rmdir("sub"));
    QTRY_COMPARE(children(), QStringList{"made outside"});

    QVERIFY(writeFile(Folder + "/O5555.nc", "%\nO5555\n%\n"));
    QVERIFY(files()->findRow("O5555.nc") < 0);
    w->menus()->refreshItem()->trigger();
    QTRY_VERIFY(files()->findRow("O5555.nc") >= 0);
}

void LibraryWindowTest::folderCommandsFromTheTreePopup()
{
    QVERIFY(start(Folder));
    TF_Main *w = window();
    QTreeView *tree = w->library()->folderTree();
    auto *folders = static_cast<FolderTreeModel *>(tree->model());

    // A right click selects the node under the pointer first.
    QVERIFY(w->selectFolder(Dir->path()));
    const QModelIndex programs = folders->indexForPath(Folder);
    tree->scrollTo(programs);
    emit tree->customContextMenuRequested(tree->visualRect(programs).center());
    w->menus()->treePopup()->hide();
    QCOMPARE(w->selectedFolder(), Folder);

    w->menus()->newFolderItem()->trigger();
    QCOMPARE(w->selectedFolder(), Folder + "/New Folder");
    QTRY_COMPARE(w->listedFolder(), Folder + "/New Folder");
    QCOMPARE(files()->rowCount(), 0);
    QVERIFY(w->selectFolder(Folder));
    w->menus()->newFolderItem()->trigger();
    QCOMPARE(w->selectedFolder(), Folder + "/New Folder (2)");
    QVERIFY(QFileInfo(Folder + "/New Folder (2)").isDir());

    // Delete asks, naming the folder; No leaves everything, Yes deletes it.
    const QString doomed = Folder + "/New Folder (2)";
    QVERIFY(writeFile(doomed + "/inside.nc", "%\n"));
    QString question;
    onNextModal([&question](QWidget *box) {
        question = static_cast<QMessageBox *>(box)->text();
        boxButton(box, QMessageBox::No)->click();
    });
    w->menus()->deleteFolderItem()->trigger();
    QCOMPARE(question, "Delete this folder and everything in it?\n" + QDir::toNativeSeparators(doomed));
    QVERIFY(QFileInfo::exists(doomed + "/inside.nc"));
    QCOMPARE(w->selectedFolder(), doomed);
    onNextModal([](QWidget *box) { boxButton(box, QMessageBox::Yes)->click(); });
    w->menus()->deleteFolderItem()->trigger();
    QVERIFY(!QFileInfo::exists(doomed));
    QVERIFY(!w->selectedFolder().isEmpty());
    QVERIFY(w->selectedFolder() != doomed);

    // Rename edits the node in place.
    QVERIFY(w->selectFolder(Folder + "/New Folder"));
    w->menus()->renameFolderItem()->trigger();
    auto *editor = tree->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    editor->setText(QStringLiteral("Fixtures"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(QFileInfo(Folder + "/Fixtures").isDir());
    QVERIFY(!QFileInfo::exists(Folder + "/New Folder"));

    // A folder dropped on another moves there, and the target is selected; a drop the
    // rules refuse (into itself) selects the target all the same and moves nothing.
    const QModelIndex fixtures = folders->indexForPath(Folder + "/Fixtures");
    std::unique_ptr<QMimeData> dragged(folders->mimeData({fixtures}));
    QVERIFY(
        folders->dropMimeData(dragged.get(), Qt::MoveAction, -1, -1, folders->indexForPath(Folder + "/sub")));
    QCOMPARE(w->selectedFolder(), Folder + "/sub");
    QVERIFY(QFileInfo(Folder + "/sub/Fixtures").isDir());
    QTRY_COMPARE(w->listedFolder(), Folder + "/sub");
    dragged.reset(folders->mimeData({folders->indexForPath(Folder + "/sub")}));
    QVERIFY(!folders->dropMimeData(dragged.get(), Qt::MoveAction, -1, -1,
                                   folders->indexForPath(Folder + "/sub/Fixtures")));
    QCOMPARE(w->selectedFolder(), Folder + "/sub/Fixtures");
    QVERIFY(QFileInfo(Folder + "/sub/Fixtures").isDir());
    QVERIFY(!QApplication::activeModalWidget());

    // The computer node offers no folder command.
    tree->setCurrentIndex(folders->computerIndex());
    QVERIFY(!w->menus()->newFolderItem()->isEnabled());
    QVERIFY(!w->menus()->deleteFolderItem()->isEnabled());
}

void LibraryWindowTest::sendCommandOpensTheSendWindow()
{
    PtyPair pty(Dir->path());
    QVERIFY(pty.ready());
    QVERIFY(start(Folder, {millSetting(pty.pc(), "9600", "Xon/Xoff")}));
    TF_Main *w = window();
    QCOMPARE(w->menus()->sendPopup()->actions().size(), 1);
    QAction *mill = w->menus()->sendPopup()->actions().first();
    auto filesShown = [](TTransport *t) {
        QStringList list;
        auto *box = t->findChild<QListWidget *>(QStringLiteral("ListBox2"));
        for (int i = 0; box && i < box->count(); ++i)
            list << box->item(i)->text();
        return list;
    };

    // The current file.
    selectRow("O1234.nc");
    mill->trigger();
    QPointer<TTransport> send = w->currentTransport();
    QVERIFY(send);
    QVERIFY(QTest::qWaitForWindowExposed(send));
    QVERIFY(send->parent() == nullptr);
    QTRY_VERIFY(send->isPortOpen());
    QCOMPARE(filesShown(send), QStringList{Folder + "/O1234.nc"});
    send->close();
    QTRY_VERIFY(!send); // it deletes itself

    // The queue's files, in order; the queue is emptied.
    selectRow("O1200.nc");
    w->menus()->addToQueueItem()->trigger();
    selectRow("A.nc");
    w->menus()->addToQueueItem()->trigger();
    w->menus()->listSendMenu()->actions().first()->trigger();
    send = w->currentTransport();
    QVERIFY(send);
    QCOMPARE(filesShown(send), (QStringList{Folder + "/O1200.nc", Folder + "/A.nc"}));
    QVERIFY(w->sendQueue()->isEmpty());
    send->close();
    QTRY_VERIFY(!send);

    // Nothing to send: no window, and the operator is told.
    const auto *folders = static_cast<FolderTreeModel *>(w->library()->folderTree()->model());
    w->library()->folderTree()->setCurrentIndex(folders->computerIndex());
    QTRY_COMPARE(files()->rowCount(), 0);
    mill->trigger();
    QVERIFY(!w->currentTransport());
    auto *told = w->findChild<QMessageBox *>(QStringLiteral("NothingToSendMessage"));
    QVERIFY(told && told->isVisible());
    QCOMPARE(told->windowTitle(), QStringLiteral("message"));
    told->accept();
}

// The popup's "Restart at block…" lists the port settings; one opens the send
// window for the highlighted program alone (the queue stays) with the chooser
// first and the port still closed; cancelled, the window goes.
void LibraryWindowTest::restartAtBlockFromThePopup()
{
    PtyPair pty(Dir->path());
    QVERIFY(pty.ready());
    QVERIFY(start(Folder, {millSetting(pty.pc(), "9600", "Xon/Xoff")}));
    TF_Main *w = window();
    selectRow("O1200.nc");
    w->menus()->addToQueueItem()->trigger();
    selectRow("O1234.nc");
    emit w->menus()->listPopup()->aboutToShow();
    auto *restart = w->menus()->listPopup()->findChild<QMenu *>(QStringLiteral("SRestart"));
    QVERIFY(restart && restart->isEnabled());
    QCOMPARE(restart->title(), QStringLiteral("Restart at Block…"));
    QCOMPARE(restart->actions().size(), 1);
    QCOMPARE(restart->actions().first()->text(), w->menus()->listSendMenu()->actions().first()->text());
    restart->actions().first()->trigger();
    QPointer<TTransport> send = w->currentTransport();
    QVERIFY(send);
    QTRY_VERIFY(send->restartChooser() && send->restartChooser()->isVisible());
    QVERIFY(!send->isPortOpen());
    auto *files = send->findChild<QListWidget *>(QStringLiteral("ListBox2"));
    QCOMPARE(files->count(), 1);
    QCOMPARE(files->item(0)->text(), Folder + "/O1234.nc");
    QVERIFY(!w->sendQueue()->isEmpty());
    send->restartChooser()->reject();
    QTRY_VERIFY(!send);
}

// Exit in the middle of a program asks first; No goes on sending.
void LibraryWindowTest::exitWhileSendingAsks()
{
    PtyPair pty(Dir->path());
    QVERIFY(pty.ready());
    QVERIFY(writeFile(Folder + "/O7000.nc", program("O7000(LONG)", 2000)));
    QVERIFY(start(Folder, {millSetting(pty.pc(), "9600", "None")}));
    TF_Main *w = window();
    selectRow("O7000.nc");
    w->menus()->sendPopup()->actions().first()->trigger();
    QPointer<TTransport> send = w->currentTransport();
    QVERIFY(send);
    send->findChild<QCheckBox *>(QStringLiteral("CheckBox1"))->setChecked(false);
    QTest::mouseClick(send->findChild<QWidget *>(QStringLiteral("ToolButton1")), Qt::LeftButton);
    QTRY_VERIFY(send->fileUnderWay());

    QString question;
    onNextModal([&question](QWidget *box) {
        question = static_cast<QMessageBox *>(box)->text();
        boxButton(box, QMessageBox::No)->click();
    });
    w->menus()->exitButton()->click();
    QVERIFY2(question.contains(Folder + "/O7000.nc"), qPrintable(question));
    QVERIFY(w->isVisible());
    QVERIFY(send && send->fileUnderWay());

    onNextModal([](QWidget *box) { boxButton(box, QMessageBox::Yes)->click(); });
    w->menus()->exitButton()->click();
    QTRY_VERIFY(!w->isVisible());
    QTRY_VERIFY(!send);
}

// Whatever lists the folder again, the file the list highlights is the file
// the preview shows and the file Send sends; a file that is gone leaves
// nothing selected and nothing to send.
void LibraryWindowTest::theProgramShownIsTheProgramSent()
{
    PtyPair pty(Dir->path());
    QVERIFY(pty.ready());
    QVERIFY(start(Folder, {millSetting(pty.pc(), "115200", "None")}));
    TF_Main *w = window();
    const QString shaft = Folder + "/O1200.nc";
    selectRow("O1200.nc");
    QTRY_COMPARE(w->previewedFile(), shaft);
    struct Closing
    {
        const char *name;
        const char *button;
        bool general;
    };
    for (const Closing &c :
         {Closing{"general, OK", "OKButton", true}, Closing{"general, Cancel", "CancelButton", true},
          Closing{"ports, OK", "OKButton", false}, Closing{"ports, Leave", "CancelButton", false}}) {
        onNextModal([c](QWidget *dialog) {
            QTest::mouseClick(dialog->findChild<QWidget *>(QLatin1String(c.button)), Qt::LeftButton);
        });
        if (c.general)
            QVERIFY2(relist([w] { w->GeneralSettingsClick(); }), c.name);
        else
            w->TransferSettingsClick();
        QTRY_COMPARE(w->previewedFile(), shaft);
        QVERIFY2(w->currentFilePath() == shaft, c.name);
        QVERIFY(w->library()->fileList()->selectionModel()->isRowSelected(files()->findRow("O1200.nc"), {}));
    }
    // Another mask and back, a received file joining the list: still the same file.
    w->library()->maskBox()->setCurrentText(QStringLiteral("*.*"));
    QVERIFY(relist([w] { w->ExtComboBoxSelect(); }));
    QCOMPARE(w->currentFilePath(), shaft);
    w->addFileData(CommaTextJoin({"B.nc", "2026-01-01 00:00:00", "3", "", ""}));
    QCOMPARE(w->currentFilePath(), shaft);
    QTRY_COMPARE(w->previewedFile(), shaft);

    // Sent: the machine gets exactly the program shown.
    QSerialPort machine;
    machine.setPortName(pty.machine());
    QVERIFY(machine.open(QIODevice::ReadWrite));
    QPointer<TTransport> send = sendToMill();
    QVERIFY(send);
    send->findChild<QCheckBox *>(QStringLiteral("CheckBox1"))->setChecked(false);
    QTest::mouseClick(send->findChild<QWidget *>(QStringLiteral("ToolButton1")), Qt::LeftButton);
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += machine.readAll()).contains('\x14'), 20000);
    QByteArray expected = readFile(shaft);
    expected.replace('O', ':');
    QCOMPARE(got, '\x12' + expected.left(expected.lastIndexOf('%') + 1) + '\x14');
    QTRY_VERIFY(!send);

    // The file is gone when the folder is listed again: nothing current, nothing shown, nothing sent.
    QVERIFY(QFile::remove(shaft));
    QVERIFY(relist([w] { w->menus()->refreshItem()->trigger(); }));
    QCOMPARE(w->currentRow(), -1);
    QVERIFY(w->previewedFile().isEmpty());
    QVERIFY(w->library()->textPreview()->toPlainText().isEmpty());
    w->menus()->sendPopup()->actions().first()->trigger();
    QVERIFY(!w->currentTransport());
    QVERIFY(w->findChild<QMessageBox *>(QStringLiteral("NothingToSendMessage")));
}

// The operator's own path: the file clicked is deleted, F5 lists the folder
// again and nothing is highlighted; Send from the tool button's menu then
// sends nothing, although the list took the focus back from the menu.
void LibraryWindowTest::nothingHighlightedNothingSent()
{
    PtyPair pty(Dir->path());
    QVERIFY(pty.ready());
    QVERIFY(start(Folder, {millSetting(pty.pc(), "115200", "Xon/Xoff")}));
    TF_Main *w = window();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QTableView *list = w->library()->fileList();
    const QString shaft = Folder + "/O1200.nc";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(w, files()->findRow("O1200.nc")));
    QTRY_COMPARE(w->previewedFile(), shaft);
    QVERIFY(list->hasFocus());

    QVERIFY(QFile::remove(shaft));
    QVERIFY(relist([list] { QTest::keyClick(list, Qt::Key_F5); }));
    QCOMPARE(w->currentRow(), -1);
    QVERIFY(w->library()->textPreview()->toPlainText().isEmpty());

    // Send -> Mill, picked from the drop-down menu with the keyboard.
    auto *timer = new QTimer(this);
    timer->setInterval(20);
    connect(timer, &QTimer::timeout, this, [timer] {
        if (QWidget *menu = QApplication::activePopupWidget()) {
            timer->stop();
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        }
    });
    timer->start();
    w->menus()->sendButton()->showMenu();
    delete timer;
    QTest::qWait(100); // the focus is back on the list
    QVERIFY2(!w->currentTransport(),
             qPrintable(w->currentTransport() ? w->currentTransport()->engine()->fileList().join(",") + " went out"
                                              : QString()));
    auto *told = w->findChild<QMessageBox *>(QStringLiteral("NothingToSendMessage"));
    QVERIFY(told && told->isVisible());
    told->accept();
    QCOMPARE(w->currentRow(), -1);
}

void LibraryWindowTest::whatIsShownIsWhatGoesOut_data()
{
    QTest::addColumn<QString>("change");  // what happens to O1050.nc or its folder after it was shown
    QTest::addColumn<bool>("sendAtOnce"); // Send comes before the list has looked at the disk
    QTest::addColumn<QByteArray>("goes"); // the block that goes out in the end ("" nothing)
    QTest::newRow("F5") << "f5" << false << QByteArray("X15.");
    QTest::newRow("listed again with another mask") << "mask" << false << QByteArray("X15.");
    QTest::newRow("sed -i, the list followed") << "sed" << false << QByteArray("X99.");
    QTest::newRow("sed -i, Send at once") << "sed" << true << QByteArray("X99.");
    QTest::newRow("written in place, same size, Send at once") << "inplace" << true << QByteArray("X99.");
    QTest::newRow("saved by the editor") << "editor" << false << QByteArray("X88.");
    QTest::newRow("renamed, Send at once") << "rename" << true << QByteArray();
    QTest::newRow("deleted, the list followed") << "delete" << false << QByteArray();
    QTest::newRow("folder replaced, Send at once") << "folder" << true << QByteArray("X77.");
}

// Whatever happens to the program on disk after it was shown, the machine
// gets the text the preview showed when Send was chosen, or nothing; a
// program that changed under the operator is shown afresh before it can go.
void LibraryWindowTest::whatIsShownIsWhatGoesOut()
{
    QFETCH(QString, change);
    QFETCH(bool, sendAtOnce);
    QFETCH(QByteArray, goes);
    PtyPair pty(Dir->path());
    QVERIFY(pty.ready());
    const QString path = Folder + "/O1050.nc";
    const QByteArray original = "%\nO1050(PLATE)\nG00 X15. Y20.\nG01 Z-1. F200\nM30\n%\n";
    QVERIFY(writeFile(path, original));
    QVERIFY(start(Folder, {millSetting(pty.pc(), "115200", "None")}));
    TF_Main *w = window();
    selectRow("O1050.nc");
    QVERIFY(w->library()->textPreview()->toPlainText().contains("X15."));
    QAction *mill = w->menus()->sendPopup()->actions().first();
    QSerialPort machine;
    machine.setPortName(pty.machine());
    QVERIFY(machine.open(QIODevice::ReadWrite));

    auto edited = [&original](const QByteArray &block) { return QByteArray(original).replace("X15.", block); };
    if (change == "f5") {
        QVERIFY(relist([w] { w->menus()->refreshItem()->trigger(); }));
    } else if (change == "mask") {
        w->library()->maskBox()->setCurrentText(QStringLiteral("*.*"));
        QVERIFY(relist([w] { w->ExtComboBoxSelect(); }));
    } else if (change == "sed") {
        QCOMPARE(QProcess::execute("sed", {"-i", "s/X15\\./X99./", path}), 0);
    } else if (change == "inplace") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(original.indexOf("X15.")));
        QCOMPARE(file.write("X99."), 4);
    } else if (change == "editor") {
        w->SEditClick();
        QPointer<TEditor> editor = w->currentEditor();
        QVERIFY(editor);
        QTRY_COMPARE(editor->RichEdit1->document().line(2), QStringLiteral("G00 X15. Y20."));
        editor->RichEdit1->setCaret({2, 4});
        QTest::keyClicks(editor->RichEdit1, QStringLiteral("X88. "));
        editor->MenuClick(2);
        QTRY_VERIFY(!editor->isModified());
        editor->close();
    } else if (change == "rename") {
        QVERIFY(QFile::rename(path, Folder + "/O1051.nc"));
    } else if (change == "delete") {
        QVERIFY(QFile::remove(path));
    } else if (change == "folder") {
        QVERIFY(QDir().rename(Folder, Folder + ".old"));
        QVERIFY(QDir().mkpath(Folder));
        QVERIFY(writeFile(path, edited("X77.")));
    }
    const QByteArray expected = change == "editor" ? QByteArray(original).replace("X15.", "X88. X15.")
                                                   : edited(goes);
    if (!sendAtOnce && !goes.isEmpty()) // the list and the preview follow the disk by themselves
        QTRY_COMPARE(w->library()->textPreview()->toPlainText().toLatin1() + "\n", expected);
    if (!sendAtOnce && goes.isEmpty()) QTRY_COMPARE(files()->findRow("O1050.nc"), -1);

    // What the preview shows when Send is chosen, and what the machine then gets.
    auto send = [&]() -> QString {
        const QByteArray shown = w->library()->textPreview()->toPlainText().toLatin1();
        QPointer<TTransport> window = sendToMill();
        if (!window) return QStringLiteral("no send window");
        QTest::mouseClick(window->findChild<QWidget *>(QStringLiteral("ToolButton1")), Qt::LeftButton);
        QByteArray got;
        if (!QTest::qWaitFor([&] { return (got += machine.readAll()).contains('\x14'); }, 20000))
            return QStringLiteral("the machine got no DC4: ") + QString::fromLatin1(got);
        if (!QTest::qWaitFor([&] { return !window; }, 5000)) return QStringLiteral("the window stays");
        got.replace(':', 'O');
        got.replace("\r\n", "\n"); // the preview shows lines, whatever their ends
        if (got != '\x12' + shown + '\x14')
            return QStringLiteral("shown:\n%1\ngot:\n%2").arg(QString::fromLatin1(shown), QString::fromLatin1(got));
        return QString();
    };
    auto told = [w](const char *name) {
        auto *box = w->findChild<QMessageBox *>(QLatin1String(name));
        if (!box || !box->isVisible()) return false;
        box->accept();
        return true;
    };

    if (sendAtOnce) {
        // The program is not what was shown: nothing goes, the operator is told and sees it afresh.
        mill->trigger();
        QVERIFY(!w->currentTransport());
        QVERIFY(told("ChangedSinceShownMessage"));
        QVERIFY(!machine.waitForReadyRead(200));
        if (goes.isEmpty()) {
            QTRY_COMPARE(files()->findRow("O1050.nc"), -1);
        } else {
            QTRY_COMPARE(w->library()->textPreview()->toPlainText().toLatin1() + "\n", expected);
            QTRY_COMPARE(w->previewedFile(), path);
        }
    }
    if (goes.isEmpty()) {
        QCOMPARE(w->currentRow(), -1);
        QVERIFY(w->library()->textPreview()->toPlainText().isEmpty());
        mill->trigger();
        QVERIFY(!w->currentTransport());
        QVERIFY(told("NothingToSendMessage"));
        return;
    }
    QCOMPARE(w->currentFilePath(), path);
    const QString failure = send();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // The row shows the file as it is on disk.
    const int row = files()->findRow("O1050.nc");
    QCOMPARE(files()->cell(row, FileTable::SizeColumn), QString::number(QFileInfo(path).size()));
    QCOMPARE(files()->cell(row, FileTable::TimeColumn), FileTimeText(QFileInfo(path).lastModified()));
}

// The send window waits for the machine's DC1; meanwhile the program is
// changed on disk. When the machine asks, none of it goes out, and the
// operator is told in the window's language.
void LibraryWindowTest::changedWhileTheMachineIsAwaited()
{
    PtyPair pty(Dir->path());
    QVERIFY(pty.ready());
    const QString path = Folder + "/O1050.nc";
    QVERIFY(writeFile(path, "%\nO1050(PLATE)\nG00 X15. Y20.\nM30\n%\n"));
    QVERIFY(start(Folder, {millSetting(pty.pc(), "115200", "Xon/Xoff")}, QStringLiteral("English")));
    selectRow("O1050.nc");
    QSerialPort machine;
    machine.setPortName(pty.machine());
    QVERIFY(machine.open(QIODevice::ReadWrite));
    QPointer<TTransport> send = sendToMill();
    QVERIFY(send);
    QVERIFY(send->findChild<QCheckBox *>(QStringLiteral("CheckBox1"))->isChecked()); // waits for the machine

    QCOMPARE(QProcess::execute("sed", {"-i", "s/X15\\./X99./", path}), 0);
    machine.write("\x11");
    QVERIFY(machine.waitForBytesWritten(1000));
    QMessageBox *told = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(send && (told = send->findChild<QMessageBox *>(QStringLiteral("message"))), 10000);
    QVERIFY2(told->text().startsWith(QDir::toNativeSeparators(path) + " was changed, replaced or removed on disk"),
             qPrintable(told->text()));
    QByteArray got;
    QTest::qWait(300);
    got += machine.readAll();
    QVERIFY2(!got.contains('\x12') && !got.contains("X9"), got.constData()); // at most the LF of the DC1
    told->accept();
}

// The demo (scripts/run) opens on its folder of sample programs, with the
// port setting "Demo" in the send menu.
void LibraryWindowTest::demoOpensOnItsPrograms()
{
    CorvelSession::Options options;
    options.demoPort = Dir->filePath(QStringLiteral("pc"));
    options.demoFolder = Folder;
    Session = std::make_unique<CorvelSession>(options);
    Session->show();
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    QTRY_COMPARE(window()->listedFolder(), Folder);
    QVERIFY(files()->findRow(QStringLiteral("O1234.nc")) >= 0);
    QVERIFY(window()->menus()->sendPopup()->actions().last()->text().startsWith(QStringLiteral("Demo")));
}

void LibraryWindowTest::receiveCommandAsksWhereToSave()
{
    PtyPair pty(Dir->path());
    QVERIFY(pty.ready());
    QVERIFY(start(Folder, {CommaTextJoin({"Lathe", pty.pc(), "9600", "None", "8", "1", "None", Folder, "*.nc",
                                          "None"})}));
    TF_Main *w = window();
    QAction *lathe = w->menus()->readPopup()->actions().first();

    // Cancel: no window.
    onNextModal([](QWidget *dialog) {
        QCOMPARE(dialog->objectName(), QStringLiteral("SaveDialog1"));
        static_cast<QDialog *>(dialog)->reject();
    });
    lathe->trigger();
    QVERIFY(!w->currentReceiveTransport());

    // The file type follows the mask box; a name typed without extension gets the type's.
    struct Case
    {
        QString mask;
        int key; // moves the file type in the dialog, 0 for none
        QString typed;
        QString saved;
        QString filter;
    };
    const QList<Case> cases{{"*.tap", 0, "turned", "turned.tap", ".tap (*.tap)"},
                            {"*.nc", Qt::Key_End, "raw", "raw", "*.* (*.*)"},
                            {"*.nc", Qt::Key_Down, "second", "second.cnc", ".cnc (*.cnc)"},
                            {"*.nc", 0, "received", "received.nc", ".nc (*.nc)"}};
    for (const Case &c : cases) {
        w->library()->maskBox()->setCurrentText(c.mask);
        w->ExtComboBoxSelect();
        QTRY_COMPARE(w->listedFolder(), Folder);
        QString directory, selectedFilter;
        onNextModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            directory = dialog->directory().absolutePath();
            if (c.key)
                QTest::keyClick(dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo")),
                                Qt::Key(c.key));
            selectedFilter = dialog->selectedNameFilter();
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(c.typed);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        lathe->trigger();
        QCOMPARE(directory, Folder);
        QCOMPARE(selectedFilter, c.filter);
        QPointer<TReceiveTransport> receive = w->currentReceiveTransport();
        QVERIFY(receive);
        QVERIFY(QTest::qWaitForWindowExposed(receive));
        QCOMPARE(receive->fileName(), Folder + "/" + c.saved);
        QTRY_VERIFY(receive->isPortOpen());
        if (c.saved != QLatin1String("received.nc")) {
            receive->close();
            QTRY_VERIFY(!receive);
        }
    }

    // The machine punches the program out: it is saved and joins the list with its note.
    QVERIFY(w->notesStore()->storeNote(Folder + "/received.nc", QStringLiteral("from lathe 2")));
    QPointer<TReceiveTransport> receive = w->currentReceiveTransport();
    QFile machine(pty.machine());
    QVERIFY(machine.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
    machine.write("\x12%\n:0007(RECEIVED)\nG00X0\nM30\n%\x14");
    QTRY_VERIFY_WITH_TIMEOUT(!receive, 10000); // it closes itself once saved
    QVERIFY(readFile(Folder + "/received.nc").contains("O0007(RECEIVED)"));
    const int row = files()->findRow("received.nc");
    QVERIFY(row >= 0);
    QCOMPARE(files()->cell(row, FileTable::NoteColumn), QStringLiteral("from lathe 2"));
}

// The auto-mode command opens a window of its own for each chosen port setting,
// several at once, each with its port open; a window hands its geometry to the
// option store when it closes.
void LibraryWindowTest::autoModeCommandOpensOneWindowPerPort()
{
    QVERIFY(QDir().mkpath(Dir->path() + "/line1") && QDir().mkpath(Dir->path() + "/line2"));
    PtyPair first(Dir->path() + "/line1"), second(Dir->path() + "/line2");
    QVERIFY(first.ready() && second.ready());
    const QString radio =
        CommaTextJoin({"Radio", second.pc(), "9600", "None", "8", "1", "None", Folder, "*.nc", "Wireless"});
    QVERIFY(start(Folder, {millSetting(first.pc(), "9600", "None"), radio}));
    TF_Main *w = window();
    QCOMPARE(w->menus()->autoPopup()->actions().size(), 2);
    w->menus()->autoPopup()->actions().at(0)->trigger();
    QPointer<TWATransport> mill = w->launcher()->currentAutoTransport();
    w->menus()->listAutoMenu()->actions().at(1)->trigger();
    QPointer<TWATransport> wireless = w->launcher()->currentAutoTransport();
    QVERIFY(mill && wireless && mill != wireless);
    for (TWATransport *a : {mill.data(), wireless.data()}) {
        QVERIFY(QTest::qWaitForWindowExposed(a));
        QVERIFY(a->parent() == nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(a->isPortOpen(), 20000); // the port opens on the line's thread
    }
    const QString lineZero = Session->option()->getLanguageList(TOption::LangAutoMode).value(0);
    QCOMPARE(mill->windowTitle(), QStringLiteral("Mill-") + lineZero);
    QVERIFY(mill->findChild<QWidget *>(QStringLiteral("ReceiveMemo"))->isVisible());
    QVERIFY(wireless->findChild<QWidget *>(QStringLiteral("IPGridPanel"))->isVisible());
    wireless->resize(700, 500);
    const QString geometry = wireless->getWindowsSize();
    wireless->close();
    QTRY_VERIFY(!wireless);
    QCOMPARE(Session->option()->getWindowsSize(4), geometry);
    QVERIFY(mill->isPortOpen());
    mill->close();
    QTRY_VERIFY(!mill);
}

void LibraryWindowTest::editAndViewUseTheBuiltInWindows()
{
    QVERIFY(start(Folder));
    TF_Main *w = window();
    const QByteArray before = readFile(Folder + "/O1234.nc");
    selectRow(QStringLiteral("O1234.nc"));
    w->SEditClick();
    QPointer<TEditor> editor = w->currentEditor();
    QVERIFY(editor);
    QVERIFY(QTest::qWaitForWindowExposed(editor));
    QTRY_COMPARE(editor->RichEdit1->document().line(1), QStringLiteral("O1234(BRACKET)"));
    QCOMPARE(editor->fileName(), Folder + "/O1234.nc");
    QCOMPARE(editor->windowTitle(),
             QDir::toNativeSeparators(Folder + "/O1234.nc") + QStringLiteral("-Program Editor"));

    // The picture of the row, in the viewer.
    QString title;
    onNextModal([&title](QWidget *viewer) {
        title = viewer->windowTitle();
        QVERIFY(qobject_cast<TViewer *>(viewer));
        viewer->close();
    });
    w->PopupClick(2);
    QCOMPARE(title, QDir::toNativeSeparators(Folder + "/O1234.jpg") + QStringLiteral("-Picture"));

    // Closing the main window offers the changed program first; Cancel keeps both open.
    QTest::keyClicks(editor->RichEdit1, QStringLiteral("N1"));
    QString asked;
    onNextModal([&asked](QWidget *box) {
        asked = box->objectName();
        static_cast<QMessageBox *>(box)->button(QMessageBox::Cancel)->click();
    });
    QVERIFY(!w->close());
    QCOMPARE(asked, QStringLiteral("SavePrompt"));
    QVERIFY(w->isVisible());
    QVERIFY(editor->isVisible());
    onNextModal([](QWidget *box) { static_cast<QMessageBox *>(box)->button(QMessageBox::No)->click(); });
    QVERIFY(w->close());
    QTRY_VERIFY(!editor);
    QCOMPARE(readFile(Folder + "/O1234.nc"), before);
}

QTEST_MAIN(LibraryWindowTest)
#include "tst_library_window.moc"
