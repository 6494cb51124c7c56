// The workstation from start to close: first start, settings written and
// restored, captions by language, port-setting menus, damaged settings.
#include "CommaText.h"
#include "CorvelSession.h"
#include "FileTable.h"
#include "MaskFilter.h"
#include "OptionDefaults.h"
#include "Platform.h"
#include "PlatformGui.h"
#include "UnitGeneralSettings.h"
#include "UnitMain.h"
#include "UnitOption.h"
#include "UnitTransferSettings.h"
#include "WindowTestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <csignal>

namespace {
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncate makes the test's bytes replace any earlier Option.ini completely. On a failed open,
// QVERIFY records the failure and returns from this helper only, so the calling test goes on and
// fails at its own later checks.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Collects seven captions in a fixed order: transfer menu title, send menu title, send button,
// general-settings item, first file-table column, the SourceStaticText label and the exit button.
// The caption tests compare against lists in this same order.
QStringList captions(TF_Main *w)
{
    return {w->menus()->transferMenu()->title(), w->menus()->sendMenu()->title(),
            w->menus()->sendButton()->text(),    w->menus()->generalSettingsItem()->text(),
            w->fileTable()->caption(0),          w->findChild<QLabel *>("SourceStaticText")->text(),
            w->menus()->exitButton()->text()};
}
} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void firstStartWritesDefaultsAndRestartRestores();
    void captionsFollowTheLanguage();
    void switchingLanguageChangesCaptionsAtOnce();
    void portSettingMenus();
    void receiveFilter_data();
    void receiveFilter();
    void damagedOptionFileIsReportedOnce();
    void settingsOfADamagedFileAreKept();
    void changesByAnotherProgramAreKept();
    void fontSizeThatIsNotANumber();
    void controlsAreFoundByTheirNames();
    void systemShutdownSavesSettings();

private:
    // Replaced in init() before each test; the old QTemporaryDir is destroyed then, which removes
    // the previous test's folder together with its Option.ini.
    std::unique_ptr<QTemporaryDir> Dir;
};

void MainWindowTest::init()
{
    Dir = std::make_unique<QTemporaryDir>();
    // Pointing the data folder at the new empty directory means each test starts without an
    // Option.ini unless it writes one itself.
    Platform::setDataFolderOverride(Dir->path());
}

void MainWindowTest::firstStartWritesDefaultsAndRestartRestores()
{
    // The same environment feeds OptionDefaults below, so the expected geometry and port setting
    // are computed from the same work area the window used.
    const OptionEnvironment env = OptionEnvironment::fromPlatform(Platform::workArea());
    const QString optionFile = Dir->path() + "/Option.ini";
    QString shownGeometry;
    {
        CorvelSession session;
        TF_Main *w = session.mainWindow();
        session.show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->windowTitle(), QStringLiteral("Corvel DNC Ver1.4"));
        // getWindowsSize is a comma list. The first six fields must equal the defaults. Fields 6
        // to 10 are the five column widths, checked against measured text widths instead of fixed
        // numbers because font metrics differ between systems.
        const QStringList shown = w->getWindowsSize().split(',');
        QCOMPARE(shown.mid(0, 6), OptionDefaults::mainWindowsSize(env).split(',').mid(0, 6));
        // The columns fit a long program name, a date and time and a 500 MB size;
        // the note takes the rest of the width.
        const QFontMetrics cells(w->library()->fileList()->font());
        QVERIFY(shown[6].toInt() > cells.horizontalAdvance("O12345678.nc"));
        QVERIFY(shown[7].toInt() > cells.horizontalAdvance("2026-12-16 14:50:20"));
        QVERIFY(shown[8].toInt() > cells.horizontalAdvance("524288000"));
        int total = 0;
        // Sums the five column widths, fields 6 through 10.
        for (int i = 6; i < 11; ++i)
            total += shown[i].toInt();
        // No empty space right of the columns.
        QVERIFY(total >= w->library()->fileList()->viewport()->width());
        shownGeometry = w->getWindowsSize();
        // The first window is centred in the work area. For example, a work-area right edge of
        // 1920 and a width of 1000 give x = 460.
        QCOMPARE(w->pos(), QPoint((Platform::workAreaRight() - w->width()) / 2,
                                  (Platform::workAreaBottom() - w->height()) / 2));
        // Six masks come from the default ExtList, with *.nc selected.
        QCOMPARE(w->library()->maskBox()->count(), 6);
        QCOMPARE(w->library()->maskBox()->currentText(), QStringLiteral("*.nc"));
        QCOMPARE(w->font().pointSize(), 12);
        QCOMPARE(w->selectedFolder(), QStringLiteral("/"));
        // Nothing is written while the window is open; Option.ini first appears when the window
        // closes.
        QVERIFY(!QFile::exists(optionFile));
        w->close();
    }
    // The [WindowsSize] section holds the main geometry read while shown, then "600,550", then the
    // transfer, editor and auto-mode sizes, in that order.
    const QStringList expected{"[Main]",
                               "Path=/",
                               "ExtList=*.nc,*.cnc,*.txt,*.dat,*.tap,*.*",
                               "Ext=*.nc",
                               "Font=12",
                               "[General]",
                               "Check=0",
                               "Language=English",
                               "Editor=",
                               "Source=16",
                               "Viewer=",
                               "FileSave=9997",
                               "ATRead=9999",
                               "ATPath=P",
                               "ATFolder=F",
                               "PathList=" + CommaTextJoin({env.ncFolder}),
                               "FolderList=F01",
                               "[Transfer]",
                               OptionDefaults::portSetting(env),
                               "[Editor]",
                               "Size=12",
                               "Style=7",
                               "Color=" + OptionDefaults::editorColorList(),
                               "[WindowsSize]",
                               shownGeometry,
                               "600,550",
                               OptionDefaults::transferWindowsSize(env),
                               OptionDefaults::editorWindowsSize(env),
                               OptionDefaults::autoModeWindowsSize(env),
                               "[End]"};
    // The file is read as UTF-8, the byte-order mark U+FEFF is removed, and the text is split on
    // CRLF. The CRLF after [End] leaves one trailing empty string, which is why an empty QString
    // is appended to the expected list.
    QCOMPARE(QString::fromUtf8(readFile(optionFile)).remove(QChar(0xFEFF)).split("\r\n"),
             expected + QStringList{QString()});

    // Change what the operator can change, close, start again: all of it comes back.
    const QString folder = Dir->path() + "/programs";
    QVERIFY(QDir().mkpath(folder));
    QString geometry;
    {
        CorvelSession session;
        TF_Main *w = session.mainWindow();
        session.show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(w->selectFolder(folder));
        w->library()->maskBox()->setCurrentText(QStringLiteral("*.tap"));
        w->library()->fontBox()->setCurrentText(QStringLiteral("16"));
        // Setting the combo box text alone does not change the font; FontComboBoxSelect applies
        // it, the same pairing used in the font tests below.
        w->FontComboBoxSelect();
        w->resize(w->width() - 40, w->height() - 30);
        // A short wait lets the resize settle, so the splitter sizes below are computed from the
        // new widths and heights.
        QTest::qWait(20);
        w->library()->treeSplitter()->setSizes({150, w->library()->treeSplitter()->width() - 150});
        w->library()->mainSplitter()->setSizes({200, w->library()->mainSplitter()->height() - 200});
        // The lower splitter has three panes; its sizes are part of the geometry string compared
        // after the restart.
        w->library()->lowerSplitter()->setSizes({210, 170, 100});
        w->library()->header()->resizeSection(3, 140);
        // Captured after every change, so the restart must reproduce the window size, splitter
        // sizes and column widths exactly.
        geometry = w->getWindowsSize();
        QCOMPARE(w->library()->fileList()->columnWidth(3), 140);
        w->close();
    }
    {
        CorvelSession session;
        TF_Main *w = session.mainWindow();
        session.show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->selectedFolder(), folder);
        QCOMPARE(w->library()->maskBox()->currentText(), QStringLiteral("*.tap"));
        QCOMPARE(w->font().pointSize(), 16);
        QCOMPARE(w->getWindowsSize(), geometry);
        QCOMPARE(w->library()->fileList()->columnWidth(3), 140);
        // Every column lines up with its header section.
        QHeaderView *header = w->library()->header();
        QTableView *list = w->library()->fileList();
        // For each column, the right edge of the list column is mapped to window coordinates and
        // compared with the right edge of its header section. Any offset between header and list,
        // such as a margin or a scroll position, would make the two x values differ.
        for (int i = 0; i < FileTable::ColumnCount; ++i)
            QCOMPARE(list->viewport()
                         ->mapTo(w, QPoint(list->columnViewportPosition(i) + list->columnWidth(i), 0))
                         .x(),
                     header->viewport()
                         ->mapTo(w, QPoint(header->sectionViewportPosition(i) + header->sectionSize(i), 0))
                         .x());
        w->close();
    }
    // A saved folder that is gone: the tree keeps its top node.
    QVERIFY(QDir(folder).removeRecursively());
    CorvelSession session;
    session.show();
    QVERIFY(QTest::qWaitForWindowExposed(session.mainWindow()));
    // An empty selection shows the missing folder was not selected and nothing else was chosen in
    // its place.
    QVERIFY(session.mainWindow()->selectedFolder().isEmpty());
    session.mainWindow()->close();
}

void MainWindowTest::captionsFollowTheLanguage()
{
    CorvelSession session;
    TF_Main *w = session.mainWindow();
    // Applies the main-window language list read from the option object; with a fresh Option.ini
    // the language is English, hence the English captions.
    w->setLanguage(session.option()->getLanguageList(TOption::LangMain));
    QCOMPARE(captions(w), (QStringList{"Transfer(&T)", "Send(&S)", "Send", "General(&G)", "File Name",
                                       "Program Preview", "Exit"}));
    // A short language section: what it lacks shows the built-in captions.
    w->setLanguage({QStringLiteral("Shop"), QStringLiteral("Xfer")});
    QCOMPARE(w->windowTitle(), QStringLiteral("Shop Ver1.4"));
    QCOMPARE(captions(w), (QStringList{"Xfer(&T)", "傳送檔案(&S)", "傳送檔案", "一般設定(&G)", "檔案名稱",
                                       "程式預覽區", "離開"}));
    // An empty list leaves every caption at its built-in text, including the About item.
    w->setLanguage({});
    QCOMPARE(w->menus()->aboutItem()->text(), QStringLiteral("關於..."));
}

void MainWindowTest::switchingLanguageChangesCaptionsAtOnce()
{
    CorvelSession session;
    TF_Main *w = session.mainWindow();
    session.show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QCOMPARE(w->menus()->transferMenu()->title(), QStringLiteral("Transfer(&T)"));
    QCOMPARE(w->library()->keyWord()->placeholderText(), QStringLiteral("Keyword in the ※ column"));
    QCOMPARE(w->menus()->newFolderItem()->text(), QStringLiteral("New Folder(&N)"));
    // Builds a new QMessageBox on each call, so the Cancel text reflects the Qt translation in
    // force at the moment of the call.
    const auto cancelText = [] {
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Cancel);
        return box.button(QMessageBox::Cancel)->text();
    };
    QVERIFY(cancelText().contains(QStringLiteral("Cancel")));
    // The handler is registered before the call that opens the settings dialog, so it is in place
    // when the dialog appears. It picks the language and presses OK.
    onNextModal([](QWidget *dialog) {
        auto *box = dialog->findChild<QComboBox *>(QStringLiteral("LanguageComboBox"));
        QVERIFY(box);
        box->setCurrentText(QStringLiteral("繁體中文"));
        QTest::mouseClick(dialog->findChild<QWidget *>(QStringLiteral("OKButton")), Qt::LeftButton);
    });
    w->GeneralSettingsClick();
    // Checked right after the dialog closes, with no restart: the menus, the table and the keyword
    // placeholder have already switched to the new language.
    QCOMPARE(w->menus()->transferMenu()->title(), QStringLiteral("傳輸(&T)"));
    QCOMPARE(w->fileTable()->caption(0), QStringLiteral("檔案名稱"));
    QCOMPARE(w->library()->keyWord()->placeholderText(), QStringLiteral("關鍵字搜尋(※欄)"));
    QCOMPARE(w->menus()->renameFolderItem()->text(), QStringLiteral("重新命名(&M)"));
    // Qt's own buttons follow the language too.
    QVERIFY2(cancelText().contains(QStringLiteral("取消")), qPrintable(cancelText()));
    // Index 1 of the General list is Language, matching the file order Check=, Language=.
    QCOMPARE(session.option()->getOptionList(TOption::General).value(1), QStringLiteral("繁體中文"));
    w->close();
    // Closing the window writes the chosen language to Option.ini.
    QVERIFY(readFile(Dir->path() + "/Option.ini").contains("Language=繁體中文"));
}

void MainWindowTest::portSettingMenus()
{
    QStringList lines;
    // Ten port lines that differ only in machine name; the fields follow the Transfer line format
    // also used in ownSettings.
    for (int i = 0; i < 10; ++i)
        lines << CommaTextJoin({QStringLiteral("Machine %1").arg(i + 1), "ttyS0", "9600", "None", "8", "1",
                                "None", "/nc", "*.nc", "None"});
    CorvelSession session;
    // The lines are given to both the option object and the transfer settings before
    // MenuItemUpdate rebuilds the menus from them.
    session.option()->setOptionList(TOption::Transfer, lines);
    TF_Main *w = session.mainWindow();
    session.transferSettings()->setPortList(lines);
    w->MenuItemUpdate();
    // All nine send, read and auto menus and popups must carry one item per port. The accelerator
    // is the 1-based position, so the tenth item reads "Machine 10(&10)", while its "tag" property
    // holds the 0-based index 9.
    for (QMenu *menu : {w->menus()->sendMenu(), w->menus()->sendPopup(), w->menus()->listSendMenu(),
                        w->menus()->readMenu(), w->menus()->readPopup(), w->menus()->listReadMenu(),
                        w->menus()->autoMenu(), w->menus()->autoPopup(), w->menus()->listAutoMenu()}) {
        const QList<QAction *> items = menu->actions();
        QCOMPARE(items.size(), 10);
        QCOMPARE(items.first()->text(), QStringLiteral("Machine 1(&1)"));
        QCOMPARE(items.last()->text(), QStringLiteral("Machine 10(&10)"));
        QCOMPARE(items.last()->property("tag").toInt(), 9);
    }
    // Rebuilding replaces the items.
    session.transferSettings()->setPortList(lines.mid(0, 2));
    w->MenuItemUpdate();
    QCOMPARE(w->menus()->readMenu()->actions().size(), 2);
    // After the rebuild, the send button still opens the same send popup.
    QCOMPARE(w->menus()->sendButton()->menu(), w->menus()->sendPopup());
}

void MainWindowTest::receiveFilter_data()
{
    QTest::addColumn<QStringList>("masks");
    QTest::addColumn<QString>("filter");
    // Each mask becomes a pair of its text without the leading "*" and the mask itself, e.g.
    // "*.nc" → ".nc|*.nc". The catch-all "*.*" pairs with itself as "*.*|*.*".
    QTest::newRow("defaults") << QStringList{"*.nc", "*.cnc", "*.txt", "*.dat", "*.tap", "*.*"}
                              << ".nc|*.nc|.cnc|*.cnc|.txt|*.txt|.dat|*.dat|.tap|*.tap|*.*|*.*";
    QTest::newRow("single mask") << QStringList{"*.nc"} << ".nc|*.nc";
    QTest::newRow("two masks") << QStringList{"*.nc", "*.*"} << ".nc|*.nc|*.*|*.*";
}

void MainWindowTest::receiveFilter()
{
    QFETCH(QStringList, masks);
    QFETCH(QString, filter);
    QCOMPARE(MaskFilterText(masks), filter);
}

void MainWindowTest::damagedOptionFileIsReportedOnce()
{
    // The byte-order mark is written as raw bytes. The file stops after Check=oops: [Main] is
    // complete, [General] holds an invalid value, and [WindowsSize] and the later sections are
    // absent.
    writeFile(
        Dir->path() + "/Option.ini",
        "\xEF\xBB\xBF[Main]\r\nPath=/\r\nExtList=*.nc\r\nExt=*.nc\r\nFont=12\r\n[General]\r\nCheck=oops\r\n");
    CorvelSession session;
    session.show();
    QVERIFY(QTest::qWaitForWindowExposed(session.mainWindow()));
    const QList<QMessageBox *> boxes = session.mainWindow()->findChildren<QMessageBox *>("RepairMessage");
    // A single message lists every damaged section; [Main] is intact and must not appear in it.
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first()->text().contains("[General]"));
    QVERIFY(boxes.first()->text().contains("[WindowsSize]"));
    QVERIFY(!boxes.first()->text().contains("[Main]"));
    // The invalid Check value is replaced by the default "0".
    QCOMPARE(session.option()->getOptionList(TOption::General).value(0), QStringLiteral("0"));
    QVERIFY(boxes.first()->text().contains("Line 7: [General] Check= held \"oops\", which is not valid"));
    QVERIFY(boxes.first()->text().contains("The damaged file is kept as " + Dir->path() + "/Option.ini.damaged-"));
    boxes.first()->accept();
    session.mainWindow()->close();
    // Written back whole: the next start is clean.
    CorvelSession again;
    QVERIFY(again.option()->repairedSections().isEmpty());
}

namespace {
// Option.ini as Corvel writes it, with the operator's own path table, check
// boxes and port settings.
QByteArray ownSettings(const QString &folder)
{
    // The General indexes follow the file order: 0 is Check, 1 is Language and 9 is PathList. An
    // empty byte array is returned if saving fails.
    TOption option(folder + '/', folder + '/', OptionEnvironment::fromPlatform(Platform::workArea()));
    QStringList &general = option.getOptionList(TOption::General);
    general[0] = QStringLiteral("13");
    general[1] = QStringLiteral("English");
    general[9] = QStringLiteral("/srv/nc,/srv/cam");
    option.setOptionList(TOption::Transfer,
                         {QStringLiteral("Lathe,ttyUSB0,9600,None,8,1,Xon/Xoff,/srv/nc,*.nc,None"),
                          QStringLiteral("Mill,ttyUSB1,19200,Even,7,2,RTS/CTS,/srv/cam,*.cnc,Wireless")});
    return option.SaveOption() ? readFile(option.optionFilePath()) : QByteArray();
}
} // namespace

// A damaged [General] header loses nothing: its lines are kept, the damaged
// file is kept beside it, the operator is told once, and the file is written
// repaired when Corvel closes.
void MainWindowTest::settingsOfADamagedFileAreKept()
{
    const QString path = Dir->path() + "/Option.ini";
    QByteArray damaged = ownSettings(Dir->path());
    QVERIFY(damaged.contains("[General]\r\n"));
    // Misspelling the header removes the [General] header while leaving its lines in place.
    damaged.replace("[General]\r\n", "[Genral]\r\n");
    writeFile(path, damaged);
    {
        CorvelSession session;
        session.show();
        QVERIFY(QTest::qWaitForWindowExposed(session.mainWindow()));
        // Values from the headerless lines survive, and the port lines of [Transfer] are still
        // read.
        QCOMPARE(session.option()->getOptionList(TOption::General).value(0), QStringLiteral("13"));
        QCOMPARE(session.option()->getOptionList(TOption::General).value(9), QStringLiteral("/srv/nc,/srv/cam"));
        QCOMPARE(session.transferSettings()->getPortName(), (QStringList{"Lathe", "Mill"}));
        const QList<QMessageBox *> boxes = session.mainWindow()->findChildren<QMessageBox *>("RepairMessage");
        QCOMPARE(boxes.size(), 1);
        const QStringList copies = QDir(Dir->path()).entryList({"Option.ini.damaged-*"});
        // Exactly one damaged copy exists, and it holds the damaged bytes unchanged.
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readFile(Dir->path() + '/' + copies.first()), damaged);
        // The 11 lines are the General entries from Check through FolderList, in the order of the
        // expected file in the first test.
        QCOMPARE(boxes.first()->text(),
                 QStringLiteral("Option.ini was damaged; only what was damaged was repaired:\n"
                                "- [General]: the section header was missing; 11 of its lines were found in "
                                "the file and kept.\n\n"
                                "The damaged file is kept as %1.\n"
                                "Check the settings; Corvel writes the repaired file when it closes.")
                     .arg(Dir->path() + '/' + copies.first()));
        boxes.first()->accept();
        session.mainWindow()->close();
    }
    const QByteArray saved = readFile(path);
    // After close, the header is restored with the operator's values directly under it.
    QVERIFY(saved.contains("[General]\r\nCheck=13\r\nLanguage=English\r\n"));
    QVERIFY(saved.contains("PathList=/srv/nc,/srv/cam\r\n"));
    QVERIFY(saved.contains("Mill,ttyUSB1,19200,Even,7,2,RTS/CTS,/srv/cam,*.cnc,Wireless\r\n"));
    CorvelSession again;
    QVERIFY(again.option()->repairs().isEmpty());
    // A clean start neither removes the damaged copy nor makes a second one.
    QCOMPARE(QDir(Dir->path()).entryList({"Option.ini.damaged-*"}).size(), 1);
}

// Option.ini changed by another program while Corvel ran: the port setting it
// added stays; the same setting changed by both keeps the file's, and Corvel
// says so when it closes.
void MainWindowTest::changesByAnotherProgramAreKept()
{
    const QString path = Dir->path() + "/Option.ini";
    writeFile(path, ownSettings(Dir->path()));
    {
        CorvelSession session;
        TF_Main *w = session.mainWindow();
        session.show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Another program edits the file while Corvel runs: it adds a Drill port line at the end
        // of [Transfer] and changes Source from 16 to 30. Corvel itself changes only Font, a
        // different setting, so nothing conflicts.
        QByteArray other = readFile(path);
        other.replace("[Editor]\r\n", "Drill,ttyUSB2,9600,None,8,1,None,/srv/nc,*.nc,None\r\n[Editor]\r\n");
        other.replace("Source=16\r\n", "Source=30\r\n");
        writeFile(path, other);
        w->library()->fontBox()->setCurrentText(QStringLiteral("16"));
        w->FontComboBoxSelect();
        w->close();
        // Checked after close, which is when a conflict message would be raised.
        QVERIFY(w->findChildren<QMessageBox *>("OptionConflictMessage").isEmpty());
    }
    QByteArray saved = readFile(path);
    QVERIFY(saved.contains("Drill,ttyUSB2,9600,None,8,1,None,/srv/nc,*.nc,None\r\n[Editor]\r\n"));
    QVERIFY(saved.contains("Source=30\r\n"));
    QVERIFY(saved.contains("Font=16\r\n"));

    CorvelSession session;
    TF_Main *w = session.mainWindow();
    session.show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // This time the file and Corvel both change Font, to 18 and 14. The file's value wins, and
    // Corvel reports the conflict when it closes.
    saved.replace("Font=16\r\n", "Font=18\r\n");
    writeFile(path, saved);
    w->library()->fontBox()->setCurrentText(QStringLiteral("14"));
    w->FontComboBoxSelect();
    QString told;
    // Registered before close, so it captures the object name and text of the message box shown
    // while closing.
    onNextModal([&told](QWidget *box) {
        told = box->objectName() + ':' + static_cast<QMessageBox *>(box)->text();
        box->close();
    });
    w->close();
    QCOMPARE(told, QStringLiteral("OptionConflictMessage:Another program changed Option.ini while Corvel ran. "
                                  "The changes of both are kept; where both changed the same setting, the "
                                  "file's value was kept:\n- [Main] Font=: \"18\" was kept; Corvel's \"14\" "
                                  "was not written."));
    QVERIFY(readFile(path).contains("Font=18\r\n"));
}

// Styles, tests and tools address the window's controls by name.
void MainWindowTest::controlsAreFoundByTheirNames()
{
    CorvelSession session;
    TF_Main *w = session.mainWindow();
    const QString names = QStringLiteral(
        "ToolBar2 SendToolButton ReadToolButton AutoToolButton GeneralToolButton "
        "TransferToolButton ExitToolButton Panel1 ShellTreeView1 Panel4 ExtComboBox FontComboBox "
        "KeyWord HeaderControl1 StringGrid1 NoteEdit Panel2 SourcePanel SourceStaticText "
        "SourceMemo BufferPanel BufferStaticText BufferString ImagePanel ImageStaticText Image1 "
        "NTransfer NSend NRead NAuto NSettings NGeneralS NTransferS Quenby NAbout SendPopup "
        "ReadPopup AutoPopup PopupString SEdit SNote NAddBuffer SSend SRead SAuto BufferPopup "
        "NRemove NAllRemove TreePopup N1 N2 N3 ImagePopup NView NRefresh StatusBar1");
    // QVERIFY2 prints the missing name, so a failure shows which control could not be found.
    for (const QString &name : names.split(QLatin1Char(' ')))
        QVERIFY2(w->findChild<QObject *>(name), qPrintable(name));
}

void MainWindowTest::fontSizeThatIsNotANumber()
{
    CorvelSession session;
    TF_Main *w = session.mainWindow();
    const int before = w->font().pointSize();
    QString shown;
    // The handler captures the error message that FontComboBoxSelect is expected to show for text
    // that is not a number.
    onNextModal([&shown](QWidget *box) {
        shown = static_cast<QMessageBox *>(box)->text();
        box->close();
    });
    w->library()->fontBox()->setCurrentText(QStringLiteral("12a"));
    w->FontComboBoxSelect();
    QVERIFY(shown.contains("12a"));
    // The rejected text leaves the point size as it was before.
    QCOMPARE(w->font().pointSize(), before);
}

void MainWindowTest::systemShutdownSavesSettings()
{
    // The program binary is found through the CORVEL_BIN_DIR environment variable and started with
    // its data folder set to this test's temporary directory.
    const QString corvel = qEnvironmentVariable("CORVEL_BIN_DIR") + "/Corvel";
    QProcess process;
    // Standard error is forwarded to the test's own output; standard output stays readable, so the
    // loop below can look for the start report.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(corvel, {QStringLiteral("--data-dir"), Dir->path(), QStringLiteral("--demo-port"),
                           QStringLiteral("/tmp/not-a-port"), QStringLiteral("--report-start")});
    QVERIFY(process.waitForStarted());
    // Once the window is up, the system asks the program to end.
    QByteArray out;
    // Output is accumulated because the marker may arrive split across reads. The loop stops at
    // the marker or after a 30-second wait with no new data.
    while (!out.contains("window shown") && process.waitForReadyRead(30000))
        out += process.readAllStandardOutput();
    QVERIFY2(out.contains("window shown"), out.constData());
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(15000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QByteArray saved = readFile(Dir->path() + "/Option.ini");
    // The saved file starts with the UTF-8 byte-order mark followed by [Main] and CRLF.
    QVERIFY(saved.startsWith("\xEF\xBB\xBF[Main]\r\n"));
    QVERIFY(!saved.contains("Demo")); // the demo machine is offered for one run only
}

// QTEST_MAIN supplies main(). The moc include is needed because the Q_OBJECT class is defined in
// this .cpp file.
QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
