// The option store and Option.ini: comma text, reading by position, writing,
// first-run defaults, repair of a damaged file; and the language files.
#include "CommaText.h"
#include "OptionDefaults.h"
#include "OptionMerge.h"
#include "TextFile.h"
#include "UnitOption.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Builds the fixed machine environment every store in these tests starts from, so first-run values
// can be compared as literal text. With the default id 1028, firstRunDefaults expects the
// [General] language line to read 繁體中文.
OptionEnvironment testEnvironment(int languageId = 1028)
{
    OptionEnvironment env;
    env.workArea = QRect(0, 0, 1920, 1040);
    env.languageId = languageId;
    // firstRunDefaults expects this root as the first-run [Main] path.
    env.rootPath = QStringLiteral("/");
    // The NC folder becomes the first-run PathList value and the folder field of the first-run
    // port setting.
    env.ncFolder = QStringLiteral("/home/op/NC");
    // The serial port appears as the second field of the first-run port line "NewName,ttyS0,...".
    env.serialPort = QStringLiteral("ttyS0");
    return env;
}

// Produces the bytes of an Option.ini in the program's own form: a UTF-8 byte-order mark, then
// each line in UTF-8 ended by CRLF. The last line also gets CRLF, which is why saved files are
// expected to end with "[End]\r\n". An empty list gives the mark alone.
QByteArray crlf(const QStringList &lines)
{
    QByteArray out("\xEF\xBB\xBF");
    for (const QString &l : lines)
        out += l.toUtf8() + "\r\n";
    return out;
}

// Truncate makes each call replace the whole file, so a test can rewrite Option.ini under a live
// store to stand for another program's edit. If opening fails, QVERIFY records the failure and
// returns from this helper, not from the calling test.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Gives an empty array when the path cannot be opened (missing, or a folder), so a comparison with
// expected bytes then fails instead of crashing.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// A complete, valid Option.ini as the program writes it.
QStringList goodFile()
{
    return {QStringLiteral("[Main]"),
            QStringLiteral("Path=/home/op/NC"),
            QStringLiteral("ExtList=*.nc,*.cnc,*.*"),
            QStringLiteral("Ext=*.cnc"),
            QStringLiteral("Font=14"),
            QStringLiteral("[General]"),
            QStringLiteral("Check=13"),
            QStringLiteral("Language=English"),
            QStringLiteral("Editor=/usr/bin/gedit"),
            QStringLiteral("Source=20"),
            QStringLiteral("Viewer="),
            QStringLiteral("FileSave=9997"),
            QStringLiteral("ATRead=9999"),
            QStringLiteral("ATPath=P"),
            QStringLiteral("ATFolder=F"),
            QStringLiteral("PathList=\"/home/op/NC,A\",\"/home/op/NC B\",/srv/nc"),
            QStringLiteral("FolderList=F01,F02"),
            QStringLiteral("[Transfer]"),
            QStringLiteral("Lathe,ttyUSB0,9600,None,8,1,Xon/Xoff,/home/op/NC,*.nc,None"),
            QStringLiteral("\"Mill 2\",ttyUSB1,19200,Even,7,2,RTS/CTS,\"/home/op/NC, mill\",*.cnc,Wireless"),
            QStringLiteral("[Editor]"),
            QStringLiteral("Size=12"),
            QStringLiteral("Style=7"),
            QStringLiteral("Color=") + OptionDefaults::editorColorList(),
            QStringLiteral("[WindowsSize]"),
            QStringLiteral("1536,832,459,332,612,459,81,81,81,81,81"),
            QStringLiteral("600,550"),
            QStringLiteral("1152,520,81,81,81,81,81,81,81,81,81,81"),
            QStringLiteral("768,624"),
            QStringLiteral("960,624,312,480"),
            QStringLiteral("[End]")};
}
} // namespace

// Qt Test runs every private slot as one test; a slot ending in _data fills rows that QTest runs
// its same-named partner once per row, read back with QFETCH.
class OptionStoreTest : public QObject
{
    Q_OBJECT
private slots:
    void commaTextJoin_data();
    void commaTextJoin();
    void commaTextSplit_data();
    void commaTextSplit();
    void firstRunDefaults();
    void saveThenLoadIsByteForByte();
    void fixedLinesAreTakenByPosition();
    void sectionsAndFreeLines();
    void headerAmongFreeLinesIsNotKept();
    void damagedFileIsRepaired_data();
    void damagedFileIsRepaired();
    void repairsNameTheLine();
    void damagedFileIsKeptBesideIt();
    void saveWritesOnlyWhatChanged();
    void merge_data();
    void merge();
    void changesOnDiskAreMerged();
    void fileDamagedOnDiskMeanwhile();
    void unwritableFileIsReported();
    void transientPortSettingIsNotSaved();
    void languageFiles_data();
    void languageFiles();
    void languageNameIsAFileName();
    void shippedLanguageFilesAreComplete();
};

// Join quotes an item only when it holds a space, comma, quote or tab, and doubles any quote
// inside; backslashes pass unquoted. Empty items are written bare, except a lone empty item, which
// becomes two quotes so it cannot be confused with the empty list's empty text.
void OptionStoreTest::commaTextJoin_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty list") << QStringList() << QString();
    QTest::newRow("one empty item") << QStringList{QString()} << QStringLiteral("\"\"");
    QTest::newRow("plain") << QStringList{"a", "b", "c"} << QStringLiteral("a,b,c");
    QTest::newRow("empty items unquoted") << QStringList{"a", "", "c", ""} << QStringLiteral("a,,c,");
    QTest::newRow("space") << QStringList{"Mill 2", "x"} << QStringLiteral("\"Mill 2\",x");
    QTest::newRow("comma") << QStringList{"a,b"} << QStringLiteral("\"a,b\"");
    QTest::newRow("quote") << QStringList{"say \"hi\""} << QStringLiteral("\"say \"\"hi\"\"\"");
    QTest::newRow("tab") << QStringList{"a\tb"} << QStringLiteral("\"a\tb\"");
    QTest::newRow("windows path") << QStringList{"C:\\NC"} << QStringLiteral("C:\\NC");
}

void OptionStoreTest::commaTextJoin()
{
    QFETCH(QStringList, items);
    QFETCH(QString, text);
    // Every row with items is also split back, so each join form shown here must round-trip to the
    // same list.
    QCOMPARE(CommaTextJoin(items), text);
    if (!items.isEmpty()) QCOMPARE(CommaTextSplit(text), items);
}

void OptionStoreTest::commaTextSplit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("unquoted space separates") << QStringLiteral("a b,c") << QStringList{"a", "b", "c"};
    QTest::newRow("spaces after comma dropped") << QStringLiteral("a,   b") << QStringList{"a", "b"};
    QTest::newRow("leading blanks skipped") << QStringLiteral("  a") << QStringList{"a"};
    QTest::newRow("two commas enclose empty") << QStringLiteral("a,,b") << QStringList{"a", "", "b"};
    QTest::newRow("trailing comma gives empty item") << QStringLiteral("a,") << QStringList{"a", ""};
    QTest::newRow("comma then blank at end") << QStringLiteral("a, ") << QStringList{"a"};
    QTest::newRow("doubled quote") << QStringLiteral("\"a\"\"b\",c") << QStringList{"a\"b", "c"};
    QTest::newRow("missing closing quote") << QStringLiteral("\"a,b c") << QStringList{"a,b c"};
    QTest::newRow("quoted empty") << QStringLiteral("\"\"") << QStringList{""};
    // Nine commas enclose ten fields, each empty; this is also what join of ten empty items must
    // give back.
    QTest::newRow("ten empty fields") << QStringLiteral(",,,,,,,,,") << QStringList(10, QString());
}

void OptionStoreTest::commaTextSplit()
{
    QFETCH(QString, text);
    QFETCH(QStringList, items);
    QCOMPARE(CommaTextSplit(text), items);
}

// No Option.ini exists in the fresh folder, so every list comes from first-run values built from
// testEnvironment. A missing file counts as no damage.
void OptionStoreTest::firstRunDefaults()
{
    QTemporaryDir dir;
    TOption option(dir.path() + '/', dir.path() + "/language/", testEnvironment(1028));
    // [Main]: the root path, the extension list, the chosen extension and font size 12.
    QCOMPARE(option.getOptionList(TOption::Main),
             (QStringList{"/", "*.nc,*.cnc,*.txt,*.dat,*.tap,*.*", "*.nc", "12"}));
    // [General] in file order: Check, Language, Editor, Source, Viewer, FileSave, ATRead, ATPath,
    // ATFolder, PathList, FolderList.
    QCOMPARE(option.getOptionList(TOption::General),
             (QStringList{"0", "繁體中文", "", "16", "", "9997", "9999", "P", "F", "/home/op/NC", "F01"}));
    QCOMPARE(option.getOptionList(TOption::Transfer),
             QStringList{"NewName,ttyS0,9600,None,8,1,None,/home/op/NC,*.nc,None"});
    QCOMPARE(option.getOptionList(TOption::WindowsSize),
             (QStringList{"1536,832,459,332,612,459,81,81,81,81,81", "600,550",
                          "1152,520,81,81,81,81,81,81,81,81,81,81", "768,624", "960,624,312,480"}));
    QCOMPARE(option.getOptionList(TOption::Editor).value(1), QStringLiteral("7"));
    // Constructing the store does not create the file; only SaveOption writes it.
    QVERIFY(!QFile::exists(option.optionFilePath())); // written only at closing
    QVERIFY(option.repairedSections().isEmpty());

    QCOMPARE(OptionDefaults::languageName(2052), QStringLiteral("简体中文"));
    QCOMPARE(OptionDefaults::languageName(1033), QStringLiteral("English"));
    // getPortSetting splits one [Transfer] line into its fields; field 6 of the first-run line is
    // "None".
    QCOMPARE(option.getPortSetting(0).value(6), QStringLiteral("None"));
}

// A file already in the program's exact form must survive a load and a save unchanged down to the
// byte-order mark and line ends.
void OptionStoreTest::saveThenLoadIsByteForByte()
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/Option.ini";
    const QByteArray original = crlf(goodFile());
    writeFile(path, original);
    TOption option(dir.path() + '/', dir.path() + '/', testEnvironment());
    QVERIFY(option.repairedSections().isEmpty());
    QVERIFY(option.SaveOption());
    QCOMPARE(readFile(path), original);
    QVERIFY(readFile(path).startsWith("\xEF\xBB\xBF[Main]\r\n"));
    QVERIFY(readFile(path).endsWith("[End]\r\n"));

    // And the lists read back equal.
    TOption again(dir.path() + '/', dir.path() + '/', testEnvironment());
    // A second store reading the saved file must hold the same lists, so nothing is lost or
    // reshaped between save and load.
    for (int i = 0; i < TOption::OptionCount; ++i)
        QCOMPARE(again.getOptionList(i), option.getOptionList(i));
    // PathList is kept as raw comma text in the list; splitting it restores the path with a comma
    // and the one with a space intact.
    QCOMPARE(CommaTextSplit(again.getOptionList(TOption::General).value(9)),
             (QStringList{"/home/op/NC,A", "/home/op/NC B", "/srv/nc"}));
    // getPortSetting removes the quotes the file needs around a name holding a blank and a folder
    // holding a comma.
    QCOMPARE(again.getPortSetting(1).value(0), QStringLiteral("Mill 2"));
    QCOMPARE(again.getPortSetting(1).value(7), QStringLiteral("/home/op/NC, mill"));
}

// Fixed lines are found by their place within the section, not by key text, and the value is what
// follows as many characters as the expected key is long.
void OptionStoreTest::fixedLinesAreTakenByPosition()
{
    QTemporaryDir dir;
    QStringList lines = goodFile();
    lines[1] = QStringLiteral("PATH=/a=b");         // other letter case; "=" inside the value stays
    lines[4] = QStringLiteral("XXXX=16");           // any key text of the same length
    lines[7] = QStringLiteral("Language =English"); // a space before "=": the "=" stays in the value
    writeFile(dir.path() + "/Option.ini", crlf(lines));
    TOption option(dir.path() + '/', dir.path() + '/', testEnvironment());
    QCOMPARE(option.getOptionList(TOption::Main).value(0), QStringLiteral("/a=b"));
    QCOMPARE(option.getOptionList(TOption::Main).value(3), QStringLiteral("16"));
    // "Language=" is 9 characters, so the 9 characters "Language " are dropped from "Language
    // =English", leaving "=English".
    QCOMPARE(option.getOptionList(TOption::General).value(1), QStringLiteral("=English"));
}

// Free sections ([Transfer], [WindowsSize]) keep every line up to the next expected header, blank
// ones included, while lines past a fixed section's last key are dropped.
void OptionStoreTest::sectionsAndFreeLines()
{
    QTemporaryDir dir;
    QStringList lines = goodFile();
    lines[0] = QStringLiteral("[MAIN]");                                    // header letter case ignored
    // Inserted before [Editor], the blank line becomes the third [Transfer] line.
    lines.insert(lines.indexOf("[Editor]"), QString());                     // a blank [Transfer] line
    lines.insert(lines.indexOf("[End]"), QStringLiteral("640,480"));        // a sixth [WindowsSize] line
    // Inserted before [Transfer], this follows the eleventh [General] fixed line, where no key is
    // expected.
    lines.insert(lines.indexOf("[Transfer]"), QStringLiteral("Ignored=1")); // extra line after fixed ones
    writeFile(dir.path() + "/Option.ini", crlf(lines));
    TOption option(dir.path() + '/', dir.path() + '/', testEnvironment());
    QVERIFY(option.repairedSections().isEmpty());
    const QStringList transfer = option.getOptionList(TOption::Transfer);
    QCOMPARE(transfer.size(), 3);
    QCOMPARE(transfer.last(), QString());
    // Splitting an empty line yields no fields at all.
    QCOMPARE(option.getPortSetting(2), QStringList()); // a blank line: every field empty
    QCOMPARE(option.getOptionList(TOption::WindowsSize).size(), 6);
    // Written (a setting changed), the file takes the program's form.
    option.setWindowsSize(1, QStringLiteral("601,551"));
    QVERIFY(option.SaveOption());
    QVERIFY(option.saveWrote());
    const QString saved = QString::fromUtf8(readFile(dir.path() + "/Option.ini"));
    // The sixth window line is written back in its place, right before [End].
    QVERIFY(saved.contains("\r\n640,480\r\n[End]"));
    QVERIFY(readFile(dir.path() + "/Option.ini").startsWith("\xEF\xBB\xBF[Main]\r\n"));
    QVERIFY(!saved.contains("Ignored=1"));

    // A header with a leading blank is not a header.
    lines = goodFile();
    lines[lines.indexOf("[Transfer]")] = QStringLiteral(" [Transfer]");
    writeFile(dir.path() + "/Option.ini", crlf(lines));
    TOption spaced(dir.path() + '/', dir.path() + '/', testEnvironment());
    // " [Transfer]" is not taken as a header, so that section is reported as repaired.
    QCOMPARE(spaced.repairedSections(), QStringList{"[Transfer]"});
}

// A section header among the port settings (the expected [Editor] comes
// later) is not kept as a port setting: saved, it would start that section
// early the next time, and the file would grow with every save.
void OptionStoreTest::headerAmongFreeLinesIsNotKept()
{
    QTemporaryDir dir;
    QStringList lines = goodFile();
    // The stray header sits among the port lines, before the real [Editor].
    lines.insert(lines.indexOf("[Editor]"), QStringLiteral("[WindowsSize]"));
    writeFile(dir.path() + "/Option.ini", crlf(lines));
    TOption option(dir.path() + '/', dir.path() + '/', testEnvironment());
    // Only Lathe and "Mill 2" count as port settings; the stray header is not one.
    QCOMPARE(option.getOptionList(TOption::Transfer).size(), 2);
    QVERIFY(option.SaveOption());
    const QByteArray saved = readFile(dir.path() + "/Option.ini");
    // One occurrence means the stray header was dropped, not written back among the port lines.
    QCOMPARE(saved.count("[WindowsSize]"), 1);
    TOption again(dir.path() + '/', dir.path() + '/', testEnvironment());
    QVERIFY(again.repairedSections().isEmpty());
    for (int i = 0; i < TOption::OptionCount; ++i)
        QCOMPARE(again.getOptionList(i), option.getOptionList(i));
    QVERIFY(again.SaveOption());
    // The second save yields the same bytes, so repeated saves do not change the file.
    QCOMPARE(readFile(dir.path() + "/Option.ini"), saved);
}

// Each row names a line of goodFile to replace (an empty replacement deletes it), the sections
// expected to be reported, and one list position with the value it must hold afterwards. Bad
// numbers take first-run values (Check 0, Font 12); a lost header keeps the file's value; a lost
// [End] keeps everything read before it, such as Font 14.
void OptionStoreTest::damagedFileIsRepaired_data()
{
    QTest::addColumn<QString>("find");
    QTest::addColumn<QString>("replace");
    QTest::addColumn<QStringList>("repaired");
    QTest::addColumn<int>("list");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("value");
    QTest::newRow("Check not a number")
        << "Check=13"
        << "Check=abc" << QStringList{"[General]"} << int(TOption::General) << 0 << "0";
    QTest::newRow("Font not a number")
        << "Font=14"
        << "Font=big" << QStringList{"[Main]"} << int(TOption::Main) << 3 << "12";
    // The expected "768,624" is the first-run geometry, which here equals the file's own value.
    QTest::newRow("geometry not numbers")
        << "768,624"
        << "768,tall" << QStringList{"[WindowsSize]"} << int(TOption::WindowsSize) << 3 << "768,624";
    QTest::newRow("geometry too short")
        << "960,624,312,480"
        << "960" << QStringList{"[WindowsSize]"} << int(TOption::WindowsSize) << 4 << "960,624,312,480";
    // A missing or damaged header loses nothing: its lines are found by their keys.
    QTest::newRow("missing [Main] header")
        << "[Main]"
        << "" << QStringList{"[Main]"} << int(TOption::Main) << 0 << "/home/op/NC";
    QTest::newRow("damaged [General] header")
        << "[General]"
        << "[Genral]" << QStringList{"[General]"} << int(TOption::General) << 9
        << "\"/home/op/NC,A\",\"/home/op/NC B\",/srv/nc";
    QTest::newRow("damaged [Editor] header")
        << "[Editor]"
        << "[Edit]" << QStringList{"[Editor]"} << int(TOption::Editor) << 2 << OptionDefaults::editorColorList();
    // Without their header the port settings are the lines of their shape where they belong.
    QTest::newRow("missing [Transfer] header")
        << "[Transfer]"
        << "[Transfr]" << QStringList{"[Transfer]"} << int(TOption::Transfer) << 1
        << "\"Mill 2\",ttyUSB1,19200,Even,7,2,RTS/CTS,\"/home/op/NC, mill\",*.cnc,Wireless";
    // A missing line takes its first-run value; the lines after it stay.
    QTest::newRow("missing fixed line") << "Style=7"
                                        << "" << QStringList{"[Editor]"} << int(TOption::Editor) << 1 << "7";
    QTest::newRow("missing first line")
        << "Check=13"
        << "" << QStringList{"[General]"} << int(TOption::General) << 0 << "0";
    QTest::newRow("cut short") << "[End]"
                               << "" << QStringList{"[End]"} << int(TOption::Main) << 3 << "14";
}

// Damages one line of goodFile, then checks both the report and that the damage changed nothing
// but the one named setting.
void OptionStoreTest::damagedFileIsRepaired()
{
    QFETCH(QString, find);
    QFETCH(QString, replace);
    QFETCH(QStringList, repaired);
    QFETCH(int, list);
    QFETCH(int, line);
    QFETCH(QString, value);
    QTemporaryDir dir;
    QStringList lines = goodFile();
    const int at = lines.indexOf(find);
    // Guards against a row whose find text is not in goodFile, which would make the edit below
    // meaningless.
    QVERIFY(at >= 0);
    if (replace.isEmpty())
        lines.removeAt(at);
    else
        lines[at] = replace;
    writeFile(dir.path() + "/Option.ini", crlf(lines));
    TOption option(dir.path() + '/', dir.path() + '/', testEnvironment());
    QCOMPARE(option.repairedSections(), repaired);
    QCOMPARE(option.getOptionList(list).value(line), value);
    // Only what is damaged is repaired: every other setting is the file's.
    QTemporaryDir goodDir;
    writeFile(goodDir.path() + "/Option.ini", crlf(goodFile()));
    TOption good(goodDir.path() + '/', goodDir.path() + '/', testEnvironment());
    for (int i = 0; i < TOption::OptionCount; ++i) {
        QStringList expected = good.getOptionList(i);
        // The good load's lists are the reference; only the row's one position may differ, e.g.
        // Check "13" becomes "0".
        if (i == list) expected[line] = value;
        QCOMPARE(option.getOptionList(i), expected);
    }
    // Written back repaired (the damaged file kept beside it), the next start is clean.
    QVERIFY(option.SaveOption());
    // The repaired store differs from the damaged file, so the save must actually write.
    QVERIFY(option.saveWrote());
    TOption again(dir.path() + '/', dir.path() + '/', testEnvironment());
    // Reloading what was written reports nothing and gives the same lists.
    QVERIFY(again.repairedSections().isEmpty());
    for (int i = 0; i < TOption::OptionCount; ++i)
        QCOMPARE(again.getOptionList(i), option.getOptionList(i));
}

// What the command line tells of a damaged file names each line.
void OptionStoreTest::repairsNameTheLine()
{
    QTemporaryDir dir;
    QStringList lines = goodFile();
    lines[lines.indexOf("Check=13")] = QStringLiteral("Check=abc");
    lines[lines.indexOf("[Transfer]")] = QStringLiteral("[Transfr]");
    lines.insert(lines.indexOf("[Editor]"), QStringLiteral("[End]"));
    lines.removeAt(lines.indexOf("Style=7"));
    lines.removeAt(lines.indexOf("960,624,312,480"));
    writeFile(dir.path() + "/Option.ini", crlf(lines));
    TOption option(dir.path() + '/', dir.path() + '/', testEnvironment());
    QStringList told;
    for (const OptionRepair &r : option.repairs())
        told << r.describe();
    QCOMPARE(told, (QStringList{
                       "line 7: [General] Check= holds \"abc\", which is not valid; it takes its first-run value \"0\"",
                       "the header [Transfer] is missing; 2 of its lines were found and kept",
                       "[Editor] Style= is missing; it takes its first-run value \"7\"",
                       "[WindowsSize] window 5 is missing; it takes its first-run value \"960,624,312,480\"",
                   }));
    // A sound file: the line each setting was read from.
    writeFile(dir.path() + "/Option.ini", crlf(goodFile()));
    TOption sound(dir.path() + '/', dir.path() + '/', testEnvironment());
    // fileLine counts file lines from 1, headers included, and ignores the byte-order mark.
    QCOMPARE(sound.fileLine(TOption::General, 9), 16);
    QCOMPARE(sound.fileLine(TOption::Transfer, 1), 20);
    QCOMPARE(sound.fileLine(TOption::WindowsSize, 0), 26);
}

// The damaged file is kept as it was, once, before anything is written over it.
void OptionStoreTest::damagedFileIsKeptBesideIt()
{
    QTemporaryDir dir;
    QStringList lines = goodFile();
    lines[lines.indexOf("[General]")] = QStringLiteral("[Genral]");
    const QByteArray damaged = crlf(lines);
    writeFile(dir.path() + "/Option.ini", damaged);
    // The lambda lists the folder afresh on each call, so counts taken after a save see new
    // copies.
    auto copies = [&] {
        return QDir(dir.path()).entryList({QStringLiteral("Option.ini.damaged-*")}, QDir::Files);
    };
    {
        TOption option(dir.path() + '/', dir.path() + '/', testEnvironment());
        // Asking for the copy explicitly makes exactly one.
        QVERIFY(option.keepDamagedCopy());
        QCOMPARE(copies().size(), 1);
        QCOMPARE(option.damagedCopyPath(), dir.path() + '/' + copies().first());
        QVERIFY(copies().first().contains(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
        QCOMPARE(readFile(option.damagedCopyPath()), damaged);
        // Ended without writing, the next start finds the same damage: no second copy.
    }
    // The first store has been destroyed without saving; this one meets the same damaged file and
    // a copy already beside it.
    TOption option(dir.path() + '/', dir.path() + '/', testEnvironment());
    QVERIFY(option.SaveOption()); // keeps the copy itself when nobody asked for one
    // The save leaves a single copy, still holding the damaged bytes.
    QCOMPARE(copies().size(), 1);
    QCOMPARE(readFile(dir.path() + '/' + copies().first()), damaged);
    // Only the header was damaged and every line was found by key, so the repaired file equals
    // goodFile in the program's form.
    QCOMPARE(readFile(option.optionFilePath()), crlf(goodFile()));
}

// A save writes only what changed: a file nobody changed is left as it is,
// byte for byte, also when it is not in the form the program writes.
void OptionStoreTest::saveWritesOnlyWhatChanged()
{
    QTemporaryDir dir;
    QByteArray plain;
    for (const QString &l : goodFile())
        plain += l.toUtf8() + '\n'; // no byte-order mark, LF line ends
    plain.replace("[Main]", "[MAIN]");
    writeFile(dir.path() + "/Option.ini", plain);
    TOption option(dir.path() + '/', dir.path() + '/', testEnvironment());
    QVERIFY(option.repairedSections().isEmpty());
    QVERIFY(option.SaveOption());
    QVERIFY(!option.saveWrote());
    QCOMPARE(readFile(option.optionFilePath()), plain);
    // Handed back unchanged (as the dialogs do when they close): still nothing to write.
    option.setOptionList(TOption::General, QStringList(option.getOptionList(TOption::General)));
    QVERIFY(option.SaveOption());
    QVERIFY(!option.saveWrote());
    // getOptionList gives write access to the stored list; editing an element through it is enough
    // for the next save to write.
    option.getOptionList(TOption::Main)[3] = QStringLiteral("16");
    QVERIFY(option.SaveOption());
    QVERIFY(option.saveWrote());
    QStringList expected = goodFile();
    expected[4] = QStringLiteral("Font=16");
    // Once written, the whole file takes the program's form: byte-order mark, CRLF and "[Main]",
    // with only Font changed.
    QCOMPARE(readFile(option.optionFilePath()), crlf(expected));
}

namespace {
// Builds a ten-field port line with the given name and baud and fixed other fields; merges by name
// look at field 0.
QString port(const QString &name, const QString &baud = QStringLiteral("9600"))
{
    return CommaTextJoin({name, "ttyS0", baud, "None", "8", "1", "None", "/nc", "*.nc", "None"});
}
} // namespace

// One section merged: by position (the fixed lines, the window slots) or by
// the port settings' names.
void OptionStoreTest::merge_data()
{
    QTest::addColumn<bool>("byName");
    QTest::addColumn<QStringList>("base");
    QTest::addColumn<QStringList>("ours");
    QTest::addColumn<QStringList>("theirs");
    QTest::addColumn<QStringList>("merged");
    QTest::addColumn<QStringList>("conflicts");
    using L = QStringList;
    const L abc{"a", "b", "c"};
    QTest::newRow("each changed its own line") << false << abc << L{"A", "b", "c"} << L{"a", "b", "C"}
                                               << L{"A", "b", "C"} << L();
    QTest::newRow("both to the same value") << false << abc << L{"a", "B", "c"} << L{"a", "B", "c"}
                                            << L{"a", "B", "c"} << L();
    QTest::newRow("both, each its own value") << false << abc << L{"a", "X", "c"} << L{"a", "Y", "c"}
                                              << L{"a", "Y", "c"} << L{"ExtList=:Y:X"};
    QTest::newRow("a line added by the file") << false << abc << abc << L{"a", "b", "c", "d", "e"}
                                              << L{"a", "b", "c", "d", "e"} << L();
    QTest::newRow("a line added by each") << false << abc << L{"a", "b", "c", "d"} << L{"a", "b", "c", "e"}
                                          << L{"a", "b", "c", "e"} << L{"Font=:e:d"};
    QTest::newRow("past the keys") << false << L{"a", "b", "c", "d", "e"} << L{"a", "b", "c", "d", "x"}
                                   << L{"a", "b", "c", "d", "y"} << L{"a", "b", "c", "d", "y"} << L{"line 5:y:x"};

    // The a2, a3 and b2 variants differ from a and b only in baud, so they count as edits of the
    // same named setting.
    const QString a = port("A"), b = port("B"), c = port("C"), x = port("X");
    const QString a2 = port("A", "19200"), a3 = port("A", "4800"), b2 = port("B", "19200");
    QTest::newRow("the file added one") << true << L{a, b} << L{a, b} << L{a, b, c} << L{a, b, c} << L();
    QTest::newRow("Corvel edited one, the file added one")
        << true << L{a, b} << L{a2, b} << L{a, b, c} << L{a2, b, c} << L();
    QTest::newRow("each added one") << true << L{a} << L{a, b} << L{a, c} << L{a, b, c} << L();
    // A line we added ahead of A keeps its place in front.
    QTest::newRow("Corvel added one first") << true << L{a} << L{x, a} << L{a, c} << L{x, a, c} << L();
    QTest::newRow("Corvel removed one") << true << L{a, b} << L{a} << L{a, b, c} << L{a, c} << L();
    QTest::newRow("the file removed one") << true << L{a, b} << L{a2, b} << L{a} << L{a2} << L();
    // Renaming B to X on our side reads as removing B and adding X.
    QTest::newRow("Corvel renamed one") << true << L{a, b} << L{a, x} << L{a, b, c} << L{a, x, c} << L();
    QTest::newRow("both edited one") << true << L{a, b} << L{a2, b} << L{a3, b} << L{a3, b}
                                     << L{"A:" + a3 + ':' + a2};
    QTest::newRow("Corvel edited one the file removed")
        << true << L{a, b} << L{a, b2} << L{a} << L{a} << L{"B::" + b2};
    // With A listed twice, our edit of the second A survives and the file's added C follows.
    QTest::newRow("one name twice") << true << L{a, a} << L{a, a2} << L{a, a, c} << L{a, a2, c} << L();
}

void OptionStoreTest::merge()
{
    QFETCH(bool, byName);
    QFETCH(QStringList, base);
    QFETCH(QStringList, ours);
    QFETCH(QStringList, theirs);
    QFETCH(QStringList, merged);
    QFETCH(QStringList, conflicts);
    QList<OptionMerge::Conflict> found;
    // byPosition needs the section's keys only to name conflicts; byName needs none.
    QCOMPARE(byName ? OptionMerge::byName(base, ours, theirs, &found)
                    : OptionMerge::byPosition(base, ours, theirs, TOption::keys(TOption::Main), &found),
             merged);
    // Each conflict is flattened into item:kept:dropped text for a single list comparison.
    QStringList told;
    for (const OptionMerge::Conflict &c : found)
        told << c.item + ':' + c.kept + ':' + c.dropped;
    QCOMPARE(told, conflicts);
}

// Another program changed the file while the program ran: its changes stay,
// the program's are written beside them, and where both changed the same
// setting the file's is kept and told.
void OptionStoreTest::changesOnDiskAreMerged()
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/Option.ini";
    writeFile(path, crlf(goodFile()));
    TOption option(dir.path() + '/', dir.path() + '/', testEnvironment());
    // A transient port added before the change on disk must end up in the store but never in the
    // file.
    option.addTransientPortSetting(port("Demo"));

    QStringList other = goodFile();
    // Mill 3 becomes the third port line in the file.
    other.insert(other.indexOf("[Editor]"), port("Mill 3")); // a port setting added
    other[other.indexOf("Source=20")] = QStringLiteral("Source=30");
    other[other.indexOf("Viewer=")] = QStringLiteral("Viewer=/usr/bin/eog");
    writeFile(path, crlf(other));

    option.getOptionList(TOption::Main)[3] = QStringLiteral("16");
    option.getOptionList(TOption::Transfer)[0].replace(QStringLiteral("9600"), QStringLiteral("19200"));
    // Viewer is index 4 of [General]; the file set it too, so this is the one conflict.
    option.getOptionList(TOption::General)[4] = QStringLiteral("/usr/bin/gimp"); // Viewer=, changed by both
    // Window 0 is changed only by us, so the merge writes our geometry.
    option.setWindowsSize(0, QStringLiteral("1000,800,300,320,400,300,81,81,81,81,81"));
    QVERIFY(option.SaveOption());
    QVERIFY(option.saveWrote());

    // Expected: the file's version with our three changes that do not clash; Source stays 30 and
    // Viewer stays the file's.
    QStringList expected = other;
    expected[expected.indexOf("Font=14")] = QStringLiteral("Font=16");
    expected[expected.indexOf("Lathe,ttyUSB0,9600,None,8,1,Xon/Xoff,/home/op/NC,*.nc,None")] =
        QStringLiteral("Lathe,ttyUSB0,19200,None,8,1,Xon/Xoff,/home/op/NC,*.nc,None");
    expected[expected.indexOf("1536,832,459,332,612,459,81,81,81,81,81")] =
        QStringLiteral("1000,800,300,320,400,300,81,81,81,81,81");
    QCOMPARE(QString::fromUtf8(readFile(path)), QString::fromUtf8(crlf(expected)));
    QCOMPARE(option.saveConflicts().size(), 1);
    const OptionConflict conflict = option.saveConflicts().first();
    QCOMPARE(conflict.section, QStringLiteral("[General]"));
    QCOMPARE(conflict.item, QStringLiteral("Viewer="));
    QCOMPARE(conflict.kept, QStringLiteral("/usr/bin/eog"));
    QCOMPARE(conflict.dropped, QStringLiteral("/usr/bin/gimp"));
    // The store holds what the file holds now, and the setting of this run.
    QCOMPARE(option.getOptionList(TOption::Transfer).size(), 4);
    QCOMPARE(option.getPortSetting(3).value(0), QStringLiteral("Demo"));
    QCOMPARE(option.getOptionList(TOption::General).value(3), QStringLiteral("30"));

    // Removed meanwhile: written whole.
    QVERIFY(QFile::remove(path));
    // With the file gone there is nothing to merge with; the store is written whole and gives the
    // same content.
    QVERIFY(option.SaveOption());
    QCOMPARE(QString::fromUtf8(readFile(path)), QString::fromUtf8(crlf(expected)));
}

// The file was damaged on disk while the program ran: it is kept as a copy,
// and what it lost takes the program's values, not first-run ones.
void OptionStoreTest::fileDamagedOnDiskMeanwhile()
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/Option.ini";
    writeFile(path, crlf(goodFile()));
    TOption option(dir.path() + '/', dir.path() + '/', testEnvironment());
    QStringList other = goodFile();
    other[other.indexOf("Check=13")] = QStringLiteral("Check=oops");
    // Everything from [WindowsSize] on is cut, [End] included.
    other.erase(other.begin() + other.indexOf("[WindowsSize]"), other.end()); // cut short
    const QByteArray damaged = crlf(other);
    writeFile(path, damaged);
    option.getOptionList(TOption::Main)[3] = QStringLiteral("16");
    QVERIFY(option.SaveOption());
    // A setting lost to damage does not count as a change by the other side, so nothing is
    // reported as a conflict.
    QVERIFY(option.saveConflicts().isEmpty());
    QStringList expected = goodFile();
    expected[expected.indexOf("Font=14")] = QStringLiteral("Font=16");
    QCOMPARE(QString::fromUtf8(readFile(path)), QString::fromUtf8(crlf(expected)));
    const QStringList copies = QDir(dir.path()).entryList({QStringLiteral("Option.ini.damaged-*")});
    QCOMPARE(copies.size(), 1);
    QCOMPARE(readFile(dir.path() + '/' + copies.first()), damaged);
}

// Both a path taken by a folder and a folder that does not exist must make SaveOption return false
// with an error text.
void OptionStoreTest::unwritableFileIsReported()
{
    QTemporaryDir dir;
    // A folder where the file should be: the save fails and says why; nothing is lost on disk.
    QVERIFY(QDir(dir.path()).mkdir("Option.ini"));
    TOption option(dir.path() + '/', dir.path() + '/', testEnvironment());
    QCOMPARE(option.repairs().value(0).kind, OptionRepair::Unreadable);
    QString error;
    QVERIFY(!option.SaveOption(&error));
    QVERIFY(error.contains("left as it is"));
    // The failed save leaves the folder in place.
    QVERIFY(QFileInfo(option.optionFilePath()).isDir());
    // A first start whose file cannot be written.
    QTemporaryDir fresh;
    // The first argument is the option folder; the "none" subfolder does not exist, and the save
    // fails.
    TOption first(fresh.path() + "/none/", fresh.path() + '/', testEnvironment());
    QVERIFY(!first.SaveOption(&error));
    QVERIFY(!error.isEmpty());
}

// A transient port line lives in the store for this run but stays out of the file while it keeps
// its name.
void OptionStoreTest::transientPortSettingIsNotSaved()
{
    QTemporaryDir dir;
    TOption option(dir.path() + '/', dir.path() + '/', testEnvironment());
    const QString demo = QStringLiteral("Demo,/tmp/pc,9600,None,8,1,Xon/Xoff,/home/op/NC,*.nc,None");
    option.addTransientPortSetting(demo);
    // The first-run port line plus the demo line.
    QCOMPARE(option.getOptionList(TOption::Transfer).size(), 2);
    // The transfer dialog hands its rows back, the demo row among them.
    option.setOptionList(TOption::Transfer, option.getOptionList(TOption::Transfer));
    QVERIFY(option.SaveOption());
    QVERIFY(!readFile(option.optionFilePath()).contains("Demo"));

    // Edited in the dialog, it is still the demo machine; renamed, it is the operator's own.
    QStringList edited = option.getOptionList(TOption::Transfer);
    // Changing the baud alone keeps the row transient, as the next check shows.
    edited.last().replace(QStringLiteral("9600"), QStringLiteral("19200"));
    option.setOptionList(TOption::Transfer, edited);
    QVERIFY(option.SaveOption());
    QVERIFY(!readFile(option.optionFilePath()).contains("Demo"));
    // Renamed, the row is written like any port setting, with the edited baud.
    edited.last().replace(QStringLiteral("Demo,"), QStringLiteral("Bench,"));
    option.setOptionList(TOption::Transfer, edited);
    QVERIFY(option.SaveOption());
    QVERIFY(readFile(option.optionFilePath()).contains("Bench,/tmp/pc,19200"));
}

// Language files are read by section, with header case ignored, lines before the first header and
// after [End] ignored, and blank lines inside a section kept. The same text is tried with a UTF-8
// mark, a UTF-16 LE mark and no mark.
void OptionStoreTest::languageFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("mainLines");
    QTest::addColumn<QString>("firstMain");
    QTest::addColumn<int>("aboutLines");

    // [About] holds two lines, its text and the blank line before [End]; [Transfer] is immediately
    // followed by a header, so it is empty.
    const QString text =
        QStringLiteral("ignored\r\n[MAIN]\r\n繁體標題\r\n傳輸\r\n[General]\r\n一般\r\n[Transfer]\r\n"
                       "[TransferFile]\r\n[ReceiveFile]\r\n[AutoMode]\r\n[Viewer]\r\n[Editor]\r\n"
                       "[About]\r\n關於\r\n\r\n[End]\r\nafter end\r\n");
    QTest::newRow("UTF-8 with BOM") << (QByteArray("\xEF\xBB\xBF") + text.toUtf8()) << 2 << "繁體標題" << 2;
    QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    QTest::newRow("UTF-16 with BOM") << QByteArray(utf16.encode(text)) << 2 << "繁體標題" << 2;
    QTest::newRow("UTF-8 without BOM") << text.toUtf8() << 2 << "繁體標題" << 2;
    // Without [Main] that section is empty while [About] is still read.
    QTest::newRow("missing [Main] header")
        << QByteArray("[General]\r\nx\r\n[About]\r\nA\r\n[End]\r\n") << 0 << QString() << 1;
    QTest::newRow("not a language file") << QByteArray("hello\r\n") << 0 << QString() << 0;
}

// Points Language= at "Test" so the store loads language/Test.ini from the language folder given
// as the second argument.
void OptionStoreTest::languageFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, mainLines);
    QFETCH(QString, firstMain);
    QFETCH(int, aboutLines);
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("language");
    writeFile(dir.path() + "/language/Test.ini", bytes);
    QStringList lines = goodFile();
    lines[lines.indexOf("Language=English")] = QStringLiteral("Language=Test");
    writeFile(dir.path() + "/Option.ini", crlf(lines));
    TOption option(dir.path() + '/', dir.path() + "/language/", testEnvironment());
    QCOMPARE(option.getLanguageList(TOption::LangMain).size(), mainLines);
    QCOMPARE(option.getLanguageList(TOption::LangMain).value(0), firstMain);
    QCOMPARE(option.getLanguageList(TOption::LangAbout).size(), aboutLines);
    QCOMPARE(option.getLanguageList(TOption::LangTransfer).size(), 0);
    // A problem is reported exactly when [Main] came back empty.
    QCOMPARE(option.languageProblem().isEmpty(), mainLines > 0);
}

// The Language= value is used only as a file name inside the language folder; a relative path to a
// file outside it is not followed.
void OptionStoreTest::languageNameIsAFileName()
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("language");
    // This file sits in the option folder, one level above the language folder.
    writeFile(dir.path() + "/secret.ini", "[Main]\r\nleak\r\n[End]\r\n");
    QStringList lines = goodFile();
    lines[lines.indexOf("Language=English")] = QStringLiteral("Language=../secret");
    writeFile(dir.path() + "/Option.ini", crlf(lines));
    TOption option(dir.path() + '/', dir.path() + "/language/", testEnvironment());
    // Nothing is read from the outside file, and a problem is reported instead.
    QVERIFY(option.getLanguageList(TOption::LangMain).isEmpty());
    QVERIFY(!option.languageProblem().isEmpty());
}

// Each shipped language must load without a problem and supply at least a set number of lines in
// every section, because windows take them by position.
void OptionStoreTest::shippedLanguageFilesAreComplete()
{
    // Every window reads its lines by position: each shipped file carries them all.
    const QList<int> needed{79, 45, 17, 24, 13, 7, 7, 22, 6};
    // The shipped files are read from the source folder named by an environment variable; if it is
    // unset the path becomes "/language/".
    const QString folder = qEnvironmentVariable("CORVEL_SOURCE_DIR") + "/language/";
    for (const QString &name :
         {QStringLiteral("English"), QStringLiteral("繁體中文"), QStringLiteral("简体中文")}) {
        QTemporaryDir dir;
        QStringList lines = goodFile();
        lines[lines.indexOf("Language=English")] = "Language=" + name;
        writeFile(dir.path() + "/Option.ini", crlf(lines));
        TOption option(dir.path() + '/', folder, testEnvironment());
        // The failure message carries the store's own problem text.
        QVERIFY2(option.languageProblem().isEmpty(), qPrintable(option.languageProblem()));
        for (int k = 0; k < TOption::LanguageCount; ++k)
            QVERIFY2(option.getLanguageList(k).size() >= needed.at(k),
                     qPrintable(QStringLiteral("%1 section %2").arg(name).arg(k)));
        QCOMPARE(option.getLanguageList(TOption::LangMain).value(8),
                 name == "English"
                     ? QStringLiteral("File Name")
                     : (name == "繁體中文" ? QStringLiteral("檔案名稱") : QStringLiteral("文件名")));
    }
}

// Runs the tests under QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(OptionStoreTest)
#include "tst_optionstore.moc"
