/*
 * Qt Test cases drive the transfer settings dialog, whose grid shows one comma-text record of ten
 * fields per row, with the port in column 1 and the folder in column 7. Each test builds an Opened
 * fixture. The fixture stores the records and passes them to the dialog with the masks, the
 * language list and the geometry text from slot 2 of the store, then shows the dialog. Cells are
 * edited through per-column editor widgets that a mouse click places over the cell; a click
 * elsewhere, Return or Escape closes them. Tests then compare getPortList, getWindowsSize and the
 * store.
 */
#include "CommaText.h"
#include "SettingsFixture.h"
#include "UnitTransferSettings.h"

#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>
#include <QToolButton>

class TestTransferSettings : public QObject
{
    Q_OBJECT

    static QStringList threeSettings()
    {
        // Three records. "Mill 2" is quoted for its space and "/srv/a,b" for its comma, and the
        // third uses a port and a link type unlike the defaults.
        return {QStringLiteral("Lathe,ttyS0,9600,None,8,1,None,/srv/nc,*.nc,None"),
                QStringLiteral("\"Mill 2\",ttyS1,19200,Even,7,2,RTS/CTS,\"/srv/a,b\",*.cnc,None"),
                QStringLiteral("Cell,ttyUSB0,115200,None,8,1,Xon/Xoff,/srv/cell,*.nc,Wireless")};
    }
    // What Add appends: the port comes from env.serialPort and the folder from env.ncFolder of the
    // fixture.
    static QString defaultRecord()
    {
        return QStringLiteral("NewName,ttyS0,9600,None,8,1,None,/tmp/NC,*.nc,None");
    }

    // The dialog as the main window opens it.
    struct Opened
    {
        OptionFixture f;
        TTransferSettings dialog{f.option.get()};
        QTableWidget *grid = nullptr;
        // The records go through the store first, so the dialog gets them as getOptionList returns
        // them; the geometry text is slot 2 of the store's window sizes.
        explicit Opened(const QStringList &settings = threeSettings())
        {
            f.option->setOptionList(TOption::Transfer, settings);
            dialog.setPortList(f.option->getOptionList(TOption::Transfer));
            dialog.setExtData(QStringLiteral("*.nc,*.cnc,*.txt,*.*"));
            dialog.setLanguage(f.option->getLanguageList(TOption::LangTransfer));
            dialog.setWindowsSize(f.option->getWindowsSize(2));
            dialog.show();
            // Looked up once, after show; the helpers below all use it.
            grid = dialog.findChild<QTableWidget *>(QStringLiteral("StringGrid1"));
        }
        template <typename W> W *find(const char *name) const
        {
            return dialog.findChild<W *>(QLatin1String(name));
        }
        void click(const char *name) const { find<QToolButton>(name)->click(); }
        QStringList stored() const { return f.option->getOptionList(TOption::Transfer); }
        QString cell(int row, int column) const
        {
            const QTableWidgetItem *i = grid->item(row, column);
            return i ? i->text() : QString();
        }
        // A mouse click on a cell, as the operator selects it.
        void clickCell(int row, int column) const
        {
            // A real press and release on the viewport, unlike setCurrentCell, so the dialog's own
            // click handling opens the column's editor.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                              grid->visualRect(grid->model()->index(row, column)).center());
        }
    };

private Q_SLOTS:
    void closing_data();
    void closing();
    void deleting_data();
    void deleting();
    void addFillsEmptyFirstRow();
    void emptyListStoresTenEmptyFields();
    void typedValues_data();
    void typedValues();
    void portNotPresentIsKept();
    void portNotPresentCanBeTyped();
    void workingFolder_data();
    void workingFolder();
    void geometry();
    void longPortNames_data();
    void longPortNames();
    void captions();
};

// OK and the close box commit the edits; Leave (the button named CancelButton) and Escape drop
// them.
void TestTransferSettings::closing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("kept");
    QTest::newRow("OK") << "OKButton" << true;
    QTest::newRow("close box") << "close" << true;
    QTest::newRow("Leave") << "CancelButton" << false;
    QTest::newRow("Escape") << "escape" << false;
}

void TestTransferSettings::closing()
{
    QFETCH(QString, how);
    QFETCH(bool, kept);
    Opened o;
    QVERIFY(QTest::qWaitForWindowExposed(&o.dialog));
    // Renames row 1 in the name editor; then Add appends defaultRecord, and column 0 is widened to
    // 140.
    o.clickCell(1, 0);
    auto *edit = o.find<QLineEdit>("Edit1");
    QTRY_VERIFY(edit->isVisible());
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("Mill 3"));
    o.click("AddButton");
    o.find<QHeaderView>("HeaderControl1")->resizeSection(0, 140);
    QStringList edited = threeSettings();
    // The stored record keeps the name quoted because of its space, so the quoted form is what
    // gets replaced.
    edited[1].replace(QStringLiteral("\"Mill 2\""), QStringLiteral("\"Mill 3\""));
    edited << defaultRecord();

    if (how == QLatin1String("close"))
        o.dialog.close();
    else if (how == QLatin1String("escape"))
        QTest::keyClick(&o.dialog, Qt::Key_Escape);
    else
        o.click(how.toLatin1().constData());

    QVERIFY(!o.dialog.isVisible());
    // getPortList must agree with the store after a discarded close too, and getPortName gives the
    // names without quotes.
    QCOMPARE(o.stored(), kept ? edited : threeSettings());
    QCOMPARE(o.dialog.getPortList(), o.stored());
    QCOMPARE(o.dialog.getPortName(), kept ? QStringList({"Lathe", "Mill 3", "Cell", "NewName"})
                                          : QStringList({"Lathe", "Mill 2", "Cell"}));
    // The geometry goes back to the store however the dialog closes.
    QCOMPARE(CommaTextSplit(o.f.option->getWindowsSize(2)).at(2), QStringLiteral("140"));
}

// Deleting the only record leaves one row of ten empty fields, written as nine commas. Otherwise
// the chosen row goes, and No leaves the list as it was.
void TestTransferSettings::deleting_data()
{
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QStringList>("after");
    const QStringList three = threeSettings();
    QTest::newRow("the only setting leaves one empty row")
        << three.mid(0, 1) << 0 << true << QStringList({QStringLiteral(",,,,,,,,,")});
    QTest::newRow("the first of three") << three << 0 << true << three.mid(1);
    QTest::newRow("the last of three") << three << 2 << true << three.mid(0, 2);
    QTest::newRow("No keeps everything") << three << 1 << false << three;
}

void TestTransferSettings::deleting()
{
    QFETCH(QStringList, settings);
    QFETCH(int, row);
    QFETCH(bool, yes);
    QFETCH(QStringList, after);
    Opened o(settings);
    // The current cell starts at column 3, so the move to row 0, column 0 after Yes can be seen.
    // After No the cell stays put, and in both cases no editor is left showing.
    o.grid->setCurrentCell(row, 3);
    auto box = answerMessageBox(yes ? QMessageBox::Yes : QMessageBox::No);
    // The confirmation text is entry 15 of the transfer language list, and the answer was armed
    // before the click.
    o.click("delButton");
    QVERIFY(box->Seen);
    QCOMPARE(box->Text, o.f.option->getLanguageList(TOption::LangTransfer).at(15));
    QCOMPARE(o.dialog.getPortList(), after);
    if (yes)
        QCOMPARE(o.grid->currentRow(), 0);
    else
        QCOMPARE(o.grid->currentRow(), row);
    QCOMPARE(o.grid->currentColumn(), yes ? 0 : 3);
    for (const char *editor : {"Edit1", "ParityComboBox"})
        QVERIFY(!o.find<QWidget>(editor)->isVisible());
}

// After the only record is deleted, the first Add fills the single empty row instead of adding one
// below it; the second Add appends.
void TestTransferSettings::addFillsEmptyFirstRow()
{
    Opened o(threeSettings().mid(0, 1));
    auto box = answerMessageBox(QMessageBox::Yes);
    o.click("delButton");
    QVERIFY(box->Seen);
    o.click("AddButton");
    QCOMPARE(o.dialog.getPortList(), QStringList({defaultRecord()}));
    o.click("AddButton");
    QCOMPARE(o.dialog.getPortList(), QStringList({defaultRecord(), defaultRecord()}));
}

// An empty list still shows one row, stored as ten empty fields. getPortName then returns one
// empty name, and getPort(0) returns the stored record. getPort(1), past the last row, returns an
// empty string.
void TestTransferSettings::emptyListStoresTenEmptyFields()
{
    Opened o(QStringList{});
    QCOMPARE(o.grid->rowCount(), 1);
    o.click("OKButton");
    QCOMPARE(o.stored(), QStringList({QStringLiteral(",,,,,,,,,")}));
    QCOMPARE(CommaTextSplit(o.stored().at(0)).size(), 10);
    QCOMPARE(o.dialog.getPortName(), QStringList({QString()}));
    QCOMPARE(o.dialog.getPort(0), o.stored().at(0));
    QCOMPARE(o.dialog.getPort(1), QString());
}

// Each combo-box column, with a value typed into its edit line rather than picked from the list.
void TestTransferSettings::typedValues_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("typed");
    QTest::newRow("baud rate") << 2 << "BaudComboBox"
                               << "250000";
    QTest::newRow("parity") << 3 << "ParityComboBox"
                            << "Mark";
    QTest::newRow("stop bits") << 5 << "BitComboBox"
                               << "1.5";
    QTest::newRow("flow control") << 6 << "FlowComboBox"
                                  << "DTR/DSR";
    QTest::newRow("file mask") << 8 << "ExtComboBox"
                               << "*.gcode";
    QTest::newRow("link type") << 9 << "TypeComboBox"
                               << "Wireless";
}

void TestTransferSettings::typedValues()
{
    QFETCH(int, column);
    QFETCH(QString, editor);
    QFETCH(QString, typed);
    Opened o;
    QVERIFY(QTest::qWaitForWindowExposed(&o.dialog));
    // Rows are 28 pixels high. The editor covers exactly the cell's visual rectangle and starts
    // with the cell's text.
    QCOMPARE(o.grid->rowHeight(1), 28);
    o.clickCell(1, column);
    auto *box = o.dialog.findChild<QComboBox *>(editor);
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->geometry(), o.grid->visualRect(o.grid->model()->index(1, column)));
    QCOMPARE(box->currentText(), o.cell(1, column));
    // The mask box offers the masks from setExtData without "*.*".
    if (editor == QLatin1String("ExtComboBox")) {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        QCOMPARE(items, QStringList({"*.nc", "*.cnc", "*.txt"}));
    }
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), typed);
    o.clickCell(0, 1); // another cell: the edited one takes the text
    QTRY_VERIFY(!box->isVisible());
    QCOMPARE(o.cell(1, column), typed);
    QCOMPARE(CommaTextSplit(o.dialog.getPort(1)).at(column), typed);
    // The click on column 1 of row 0 shows the port editor there.
    QVERIFY(o.find<QComboBox>("PortComboBox")->isVisible());
}

// A port missing from the port list still shows in the editor and is stored unchanged on OK.
void TestTransferSettings::portNotPresentIsKept()
{
    Opened o;
    QVERIFY(QTest::qWaitForWindowExposed(&o.dialog));
    o.clickCell(2, 1); // ttyUSB0, not on this computer
    auto *ports = o.find<QComboBox>("PortComboBox");
    QTRY_VERIFY(ports->isVisible());
    QCOMPARE(ports->currentText(), QStringLiteral("ttyUSB0"));
    o.click("OKButton");
    QCOMPARE(o.stored(), threeSettings());
}

void TestTransferSettings::portNotPresentCanBeTyped()
{
    Opened o;
    QVERIFY(QTest::qWaitForWindowExposed(&o.dialog));
    // A device path that is not in the list can be typed; clicking another cell writes it to the
    // cell and to the record.
    o.clickCell(1, 1);
    auto *ports = o.find<QComboBox>("PortComboBox");
    QTRY_VERIFY(ports->isVisible());
    ports->lineEdit()->selectAll();
    QTest::keyClicks(ports->lineEdit(), QStringLiteral("/dev/ttyUSB7"));
    o.clickCell(1, 2); // another cell: the port cell takes the text
    QCOMPARE(o.cell(1, 1), QStringLiteral("/dev/ttyUSB7"));
    QCOMPARE(CommaTextSplit(o.dialog.getPort(1)).at(1), QStringLiteral("/dev/ttyUSB7"));
}

void TestTransferSettings::workingFolder_data()
{
    QTest::addColumn<bool>("pick");
    QTest::newRow("a folder is picked") << true;
    QTest::newRow("the browser is cancelled") << false;
}

// Double-clicking the folder cell of row 1 opens the browser, titled by entry 12 of the transfer
// language list. Cancelling keeps "/srv/a,b".
void TestTransferSettings::workingFolder()
{
    QFETCH(bool, pick);
    Opened o;
    QTemporaryDir chosen;
    QVERIFY(QTest::qWaitForWindowExposed(&o.dialog));
    auto browser = answerFolderBrowser(pick ? chosen.path() : QString());
    doubleClick(o.grid->viewport(), o.grid->visualRect(o.grid->model()->index(1, 7)).center());
    QTRY_VERIFY(browser->Seen);
    QCOMPARE(browser->Title, o.f.option->getLanguageList(TOption::LangTransfer).at(12));
    QCOMPARE(o.cell(1, 7), pick ? QDir::toNativeSeparators(chosen.path()) : QStringLiteral("/srv/a,b"));
}

// The geometry text is the width, the height and then the ten column widths, so entry 2 + i
// belongs to column i. By default it is 1152 by 520, with every column 81 wide.
void TestTransferSettings::geometry()
{
    QCOMPARE(TTransferSettings::getDefault(OptionFixture().env),
             QStringList({defaultRecord(), "1152,520,81,81,81,81,81,81,81,81,81,81"}));
    Opened o;
    auto *header = o.find<QHeaderView>("HeaderControl1");
    const QString text = QStringLiteral("1000,600,120,90,100,80,70,70,90,200,60,70");
    o.dialog.setWindowsSize(text);
    QCOMPARE(o.dialog.getWindowsSize(), text);
    // The grid and its header are separate widgets, so setWindowsSize must size each column like
    // its section.
    for (int i = 0; i < 10; ++i)
        QCOMPARE(o.grid->columnWidth(i), header->sectionSize(i));

    // Dragging a section: the column follows, an open editor closes and keeps its text.
    QVERIFY(QTest::qWaitForWindowExposed(&o.dialog));
    // Every column lines up with its section, the tenth too.
    for (int i = 0; i < 10; ++i) {
        // Both edges are mapped to dialog coordinates because the header and the grid viewport
        // have different origins.
        const int sectionEnd =
            header->viewport()
                ->mapTo(&o.dialog, QPoint(header->sectionViewportPosition(i) + header->sectionSize(i), 0))
                .x();
        const int columnEnd =
            o.grid->viewport()
                ->mapTo(&o.dialog, QPoint(o.grid->columnViewportPosition(i) + o.grid->columnWidth(i), 0))
                .x();
        QCOMPARE(columnEnd, sectionEnd);
    }
    o.clickCell(0, 0);
    auto *edit = o.find<QLineEdit>("Edit1");
    QTRY_VERIFY(edit->isVisible());
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("Lathe A"));
    // Resizing section 3 to 150 changes entry 5 of the stored text from 80 to 150.
    header->resizeSection(3, 150);
    QVERIFY(!edit->isVisible());
    QCOMPARE(o.cell(0, 0), QStringLiteral("Lathe A"));
    QCOMPARE(o.grid->columnWidth(3), 150);
    o.click("OKButton");
    QCOMPARE(o.f.option->getWindowsSize(2), QStringLiteral("1000,600,120,90,100,150,70,70,90,200,60,70"));
}

// Two port names far wider than the default column.
void TestTransferSettings::longPortNames_data()
{
    QTest::addColumn<QString>("port");
    QTest::newRow("by-id path") << QStringLiteral(
        "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    QTest::newRow("device server") << QStringLiteral("rfc2217://192.168.10.20:4001");
}

// The port column is as wide as its longest name when the dialog shows; the
// other columns keep their widths. In a dialog too narrow for it the name is
// cut in the middle and whole in the tooltip. A long name typed widens it too.
void TestTransferSettings::longPortNames()
{
    QFETCH(QString, port);
    QStringList settings = threeSettings();
    // Row 1 gets the long port; the other records stay as in threeSettings.
    settings[1] = QStringLiteral("Mill,%1,9600,None,8,1,None,/srv/nc,*.nc,None").arg(port);
    Opened o(settings);
    QVERIFY(QTest::qWaitForWindowExposed(&o.dialog));
    auto *header = o.find<QHeaderView>("HeaderControl1");
    const int textWidth = o.grid->fontMetrics().horizontalAdvance(port);
    // shownWhole needs the section, the matching grid column and the cell to all be wider than the
    // text.
    const auto shownWhole = [&] {
        const QRect cell = o.grid->visualRect(o.grid->model()->index(1, 1));
        return header->sectionSize(1) > textWidth && o.grid->columnWidth(1) == header->sectionSize(1) &&
               cell.width() > textWidth;
    };
    QVERIFY2(shownWhole(), qPrintable(QString::number(header->sectionSize(1))));
    QStringList sizes = CommaTextSplit(o.dialog.getWindowsSize());
    // Entry 3 is column 1's width. With it removed, every other entry must still be the default,
    // so only the port column grew.
    QCOMPARE(sizes.at(3), QString::number(header->sectionSize(1)));
    sizes.removeAt(3);
    QCOMPARE(sizes, QStringList({"1152", "520", "81", "81", "81", "81", "81", "81", "81", "81", "81"}));
    QCOMPARE(o.grid->item(1, 1)->toolTip(), port);
    QCOMPARE(o.grid->textElideMode(), Qt::ElideMiddle);
    o.click("OKButton");
    QCOMPARE(o.stored().at(1), settings.at(1));

    // A narrow dialog: at most half its width, the rest elided, the tooltip whole.
    o.f.option->setWindowsSize(2, QStringLiteral("300,300,81,81,81,81,81,81,81,81,81,81"));
    o.dialog.setWindowsSize(o.f.option->getWindowsSize(2));
    o.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&o.dialog));
    // In a 300-pixel dialog the port section still grows past 81, but stays within half the width.
    QVERIFY(header->sectionSize(1) > 81);
    QVERIFY2(header->sectionSize(1) <= o.dialog.width() / 2, qPrintable(QString::number(o.dialog.width())));
    QCOMPARE(o.grid->item(1, 1)->toolTip(), port);
    o.click("OKButton");

    // Typed into a short column.
    o.f.option->setWindowsSize(2, QStringLiteral("1152,520,81,81,81,81,81,81,81,81,81,81"));
    // Short port names again, so the column keeps its stored 81.
    o.dialog.setPortList(threeSettings());
    o.dialog.setWindowsSize(o.f.option->getWindowsSize(2));
    o.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&o.dialog));
    QCOMPARE(header->sectionSize(1), 81);
    o.clickCell(1, 1);
    auto *ports = o.find<QComboBox>("PortComboBox");
    QTRY_VERIFY(ports->isVisible());
    ports->lineEdit()->selectAll();
    // Committing the long typed name widens the column until the text fits.
    QTest::keyClicks(ports->lineEdit(), port);
    o.clickCell(1, 2);
    QCOMPARE(o.cell(1, 1), port);
    QVERIFY2(shownWhole(), qPrintable(QString::number(header->sectionSize(1))));
}

// The last header caption is entry 14 of the store's transfer language list.
void TestTransferSettings::captions()
{
    Opened o;
    QVERIFY(QTest::qWaitForWindowExposed(&o.dialog));
    auto *header = o.find<QHeaderView>("HeaderControl1");
    const QStringList chinese = o.f.option->getLanguageList(TOption::LangTransfer);
    QCOMPARE(header->model()->headerData(9, Qt::Horizontal).toString(), chinese.at(14));

    // A name typed and confirmed with Enter; Escape abandons only the cell's edit.
    o.clickCell(0, 0);
    auto *edit = o.find<QLineEdit>("Edit1");
    QTRY_VERIFY(edit->isVisible());
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("Lathe 1"));
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(!edit->isVisible());
    // getPort gives the record as stored, so the name with a space comes back quoted.
    QCOMPARE(o.dialog.getPort(0).section(QLatin1Char(','), 0, 0), QStringLiteral("\"Lathe 1\""));
    o.clickCell(2, 0);
    QTRY_VERIFY(edit->isVisible());
    QTest::keyClicks(edit, QStringLiteral("xx"));
    // Escape closes only the editor: the dialog stays open and the cell keeps "Cell".
    QTest::keyClick(edit, Qt::Key_Escape);
    QVERIFY(!edit->isVisible());
    QVERIFY(o.dialog.isVisible());
    QCOMPARE(o.cell(2, 0), QStringLiteral("Cell"));

    // A short language list keeps the built-in captions past its end.
    o.dialog.setLanguage({QStringLiteral("Port Settings"), QStringLiteral("OK")});
    QCOMPARE(o.dialog.windowTitle(), QStringLiteral("Port Settings"));
    QCOMPARE(o.find<QToolButton>("OKButton")->text(), QStringLiteral("OK"));
    QCOMPARE(o.find<QToolButton>("AddButton")->text(), QStringLiteral("新增"));
    QCOMPARE(header->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("名稱"));
    // Answering No keeps the records. The box still has a text when the short language list has no
    // entry for it.
    auto box = answerMessageBox(QMessageBox::No);
    o.click("delButton");
    QVERIFY(box->Seen);
    QVERIFY(!box->Text.isEmpty());
}

QTEST_MAIN(TestTransferSettings)
#include "tst_transfer_settings.moc"
