// The option store and Option.ini: comma text, reading by position, writing,
// first-run defaults, repair of a damaged file; and the language files.
#include "CommaText.h"
#include "OptionDefaults.h"
#include "TextFile.h"
#include "UnitOption.h"

#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

namespace {
OptionEnvironment testEnvironment(int languageId = 1028)
{
    OptionEnvironment env;
    env.workArea = QRect(0, 0, 1920, 1040);
    env.languageId = languageId;
    env.rootPath = QStringLiteral("/");
    env.ncFolder = QStringLiteral("/home/op/NC");
    env.serialPort = QStringLiteral("ttyS0");
    return env;
}

QByteArray crlf(const QStringList &lines)
{
    QByteArray out("\xEF\xBB\xBF");
    for (const QString &l : lines)
        out += l.toUtf8() + "\r\n";
    return out;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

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
    void unwritableFileIsReported();
    void transientPortSettingIsNotSaved();
    void languageFiles_data();
    void languageFiles();
    void languageNameIsAFileName();
    void shippedLanguageFilesAreComplete();
};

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
    QTest::newRow("ten empty fields") << QStringLiteral(",,,,,,,,,") << QStringList(10, QString());
}

void OptionStoreTest::commaTextSplit()
{
    QFETCH(QString, text);
    QFETCH(QStringList, items);
    QCOMPARE(CommaTextSplit(text), items);
}

void OptionStoreTest::firstRunDefaults()
{
    QTemporaryDir dir;
    TOption option(dir.path() + '/', dir.path() + "/language/", testEnvironment(1028));
    QCOMPARE(option.getOptionList(TOption::Main),
             (QStringList{"/", "*.nc,*.cnc,*.txt,*.dat,*.tap,*.*", "*.nc", "12"}));
    QCOMPARE(option.getOptionList(TOption::General),
             (QStringList{"0", "繁體中文", "", "16", "", "9997", "9999", "P", "F", "/home/op/NC", "F01"}));
    QCOMPARE(option.getOptionList(TOption::Transfer),
             QStringList{"NewName,ttyS0,9600,None,8,1,None,/home/op/NC,*.nc,None"});
    QCOMPARE(option.getOptionList(TOption::WindowsSize),
             (QStringList{"1536,832,459,332,612,459,81,81,81,81,81", "600,550",
                          "1152,520,81,81,81,81,81,81,81,81,81,81", "768,624", "960,624,312,480"}));
    QCOMPARE(option.getOptionList(TOption::Editor).value(1), QStringLiteral("7"));
    QVERIFY(!QFile::exists(option.optionFilePath())); // written only at closing
    QVERIFY(option.repairedSections().isEmpty());

    QCOMPARE(OptionDefaults::languageName(2052), QStringLiteral("简体中文"));
    QCOMPARE(OptionDefaults::languageName(1033), QStringLiteral("English"));
    QCOMPARE(option.getPortSetting(0).value(6), QStringLiteral("None"));
}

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
    for (int i = 0; i < TOption::OptionCount; ++i)
        QCOMPARE(again.getOptionList(i), option.getOptionList(i));
    QCOMPARE(CommaTextSplit(again.getOptionList(TOption::General).value(9)),
             (QStringList{"/home/op/NC,A", "/home/op/NC B", "/srv/nc"}));
    QCOMPARE(again.getPortSetting(1).value(0), QStringLiteral("Mill 2"));
    QCOMPARE(again.getPortSetting(1).value(7), QStringLiteral("/home/op/NC, mill"));
}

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
    QCOMPARE(option.getOptionList(TOption::General).value(1), QStringLiteral("=English"));
}

void OptionStoreTest::sectionsAndFreeLines()
{
    QTemporaryDir dir;
    QStringList lines = goodFile();
    lines[0] = QStringLiteral("[MAIN]");                                    // header letter case ignored
    lines.insert(lines.indexOf("[Editor]"), QString());                     // a blank [Transfer] line
    lines.insert(lines.indexOf("[End]"), QStringLiteral("640,480"));        // a sixth [WindowsSize] line
    lines.insert(lines.indexOf("[Transfer]"), QStringLiteral("Ignored=1")); // extra line after fixed ones
    writeFile(dir.path() + "/Option.ini", crlf(lines));
    TOption option(dir.path() + '/', dir.path() + '/', testEnvironment());
    QVERIFY(option.repairedSections().isEmpty());
    const QStringList transfer = option.getOptionList(TOption::Transfer);
    QCOMPARE(transfer.size(), 3);
    QCOMPARE(transfer.last(), QString());
    QCOMPARE(option.getPortSetting(2), QStringList()); // a blank line: every field empty
    QCOMPARE(option.getOptionList(TOption::WindowsSize).size(), 6);
    QVERIFY(option.SaveOption());
    const QString saved = QString::fromUtf8(readFile(dir.path() + "/Option.ini"));
    QVERIFY(saved.contains("\r\n640,480\r\n[End]"));
    QVERIFY(readFile(dir.path() + "/Option.ini").startsWith("\xEF\xBB\xBF[Main]\r\n"));
    QVERIFY(!saved.contains("Ignored=1"));

    // A header with a leading blank is not a header.
    lines = goodFile();
    lines[lines.indexOf("[Transfer]")] = QStringLiteral(" [Transfer]");
    writeFile(dir.path() + "/Option.ini", crlf(lines));
    TOption spaced(dir.path() + '/', dir.path() + '/', testEnvironment());
    QCOMPARE(spaced.repairedSections(), QStringList{"[Transfer]"});
}

// A section header among the port settings (the expected [Editor] comes
// later) is not kept as a port setting: saved, it would start that section
// early the next time, and the file would grow with every save.
void OptionStoreTest::headerAmongFreeLinesIsNotKept()
{
    QTemporaryDir dir;
    QStringList lines = goodFile();
    lines.insert(lines.indexOf("[Editor]"), QStringLiteral("[WindowsSize]"));
    writeFile(dir.path() + "/Option.ini", crlf(lines));
    TOption option(dir.path() + '/', dir.path() + '/', testEnvironment());
    QCOMPARE(option.getOptionList(TOption::Transfer).size(), 2);
    QVERIFY(option.SaveOption());
    const QByteArray saved = readFile(dir.path() + "/Option.ini");
    QCOMPARE(saved.count("[WindowsSize]"), 1);
    TOption again(dir.path() + '/', dir.path() + '/', testEnvironment());
    QVERIFY(again.repairedSections().isEmpty());
    for (int i = 0; i < TOption::OptionCount; ++i)
        QCOMPARE(again.getOptionList(i), option.getOptionList(i));
    QVERIFY(again.SaveOption());
    QCOMPARE(readFile(dir.path() + "/Option.ini"), saved);
}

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
    QTest::newRow("geometry not numbers")
        << "768,624"
        << "768,tall" << QStringList{"[WindowsSize]"} << int(TOption::WindowsSize) << 3 << "768,624";
    QTest::newRow("geometry too short")
        << "960,624,312,480"
        << "960" << QStringList{"[WindowsSize]"} << int(TOption::WindowsSize) << 4 << "960,624,312,480";
    QTest::newRow("missing [Main] header") << "[Main]"
                                           << "" << QStringList{"[Main]"} << int(TOption::Main) << 0 << "/";
    QTest::newRow("missing [Transfer] header")
        << "[Transfer]"
        << "[Transfr]" << QStringList{"[Transfer]"} << int(TOption::Transfer) << 0
        << "NewName,ttyS0,9600,None,8,1,None,/home/op/NC,*.nc,None";
    QTest::newRow("missing fixed line") << "Style=7"
                                        << "" << QStringList{"[Editor]"} << int(TOption::Editor) << 1 << "7";
}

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
    QVERIFY(at >= 0);
    if (replace.isEmpty())
        lines.removeAt(at);
    else
        lines[at] = replace;
    writeFile(dir.path() + "/Option.ini", crlf(lines));
    TOption option(dir.path() + '/', dir.path() + '/', testEnvironment());
    QCOMPARE(option.repairedSections(), repaired);
    QCOMPARE(option.getOptionList(list).value(line), value);
    // The rest of the file is kept.
    QCOMPARE(option.getOptionList(TOption::General).value(1), QStringLiteral("English"));
    QCOMPARE(option.getOptionList(TOption::WindowsSize).size(), 5);
    QVERIFY(option.SaveOption());
    TOption again(dir.path() + '/', dir.path() + '/', testEnvironment());
    QVERIFY(again.repairedSections().isEmpty());
}

void OptionStoreTest::unwritableFileIsReported()
{
    QTemporaryDir dir;
    // A folder where the file should be: the save fails and says why; nothing is lost on disk.
    QVERIFY(QDir(dir.path()).mkdir("Option.ini"));
    TOption option(dir.path() + '/', dir.path() + '/', testEnvironment());
    QString error;
    QVERIFY(!option.SaveOption(&error));
    QVERIFY(!error.isEmpty());
}

void OptionStoreTest::transientPortSettingIsNotSaved()
{
    QTemporaryDir dir;
    TOption option(dir.path() + '/', dir.path() + '/', testEnvironment());
    const QString demo = QStringLiteral("Demo,/tmp/pc,9600,None,8,1,Xon/Xoff,/home/op/NC,*.nc,None");
    option.addTransientPortSetting(demo);
    QCOMPARE(option.getOptionList(TOption::Transfer).size(), 2);
    // The transfer dialog hands its rows back, the demo row among them.
    option.setOptionList(TOption::Transfer, option.getOptionList(TOption::Transfer));
    QVERIFY(option.SaveOption());
    QVERIFY(!readFile(option.optionFilePath()).contains("Demo"));

    // Edited in the dialog, it is still the demo machine; renamed, it is the operator's own.
    QStringList edited = option.getOptionList(TOption::Transfer);
    edited.last().replace(QStringLiteral("9600"), QStringLiteral("19200"));
    option.setOptionList(TOption::Transfer, edited);
    QVERIFY(option.SaveOption());
    QVERIFY(!readFile(option.optionFilePath()).contains("Demo"));
    edited.last().replace(QStringLiteral("Demo,"), QStringLiteral("Bench,"));
    option.setOptionList(TOption::Transfer, edited);
    QVERIFY(option.SaveOption());
    QVERIFY(readFile(option.optionFilePath()).contains("Bench,/tmp/pc,19200"));
}

void OptionStoreTest::languageFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("mainLines");
    QTest::addColumn<QString>("firstMain");
    QTest::addColumn<int>("aboutLines");

    const QString text =
        QStringLiteral("ignored\r\n[MAIN]\r\n繁體標題\r\n傳輸\r\n[General]\r\n一般\r\n[Transfer]\r\n"
                       "[TransferFile]\r\n[ReceiveFile]\r\n[AutoMode]\r\n[Viewer]\r\n[Editor]\r\n"
                       "[About]\r\n關於\r\n\r\n[End]\r\nafter end\r\n");
    QTest::newRow("UTF-8 with BOM") << (QByteArray("\xEF\xBB\xBF") + text.toUtf8()) << 2 << "繁體標題" << 2;
    QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    QTest::newRow("UTF-16 with BOM") << QByteArray(utf16.encode(text)) << 2 << "繁體標題" << 2;
    QTest::newRow("UTF-8 without BOM") << text.toUtf8() << 2 << "繁體標題" << 2;
    QTest::newRow("missing [Main] header")
        << QByteArray("[General]\r\nx\r\n[About]\r\nA\r\n[End]\r\n") << 0 << QString() << 1;
    QTest::newRow("not a language file") << QByteArray("hello\r\n") << 0 << QString() << 0;
}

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
    QCOMPARE(option.languageProblem().isEmpty(), mainLines > 0);
}

void OptionStoreTest::languageNameIsAFileName()
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("language");
    writeFile(dir.path() + "/secret.ini", "[Main]\r\nleak\r\n[End]\r\n");
    QStringList lines = goodFile();
    lines[lines.indexOf("Language=English")] = QStringLiteral("Language=../secret");
    writeFile(dir.path() + "/Option.ini", crlf(lines));
    TOption option(dir.path() + '/', dir.path() + "/language/", testEnvironment());
    QVERIFY(option.getLanguageList(TOption::LangMain).isEmpty());
    QVERIFY(!option.languageProblem().isEmpty());
}

void OptionStoreTest::shippedLanguageFilesAreComplete()
{
    // Every window reads its lines by position: each shipped file carries them all.
    const QList<int> needed{79, 45, 17, 24, 13, 7, 7, 22, 6};
    const QString folder = qEnvironmentVariable("CORVEL_SOURCE_DIR") + "/language/";
    for (const QString &name :
         {QStringLiteral("English"), QStringLiteral("繁體中文"), QStringLiteral("简体中文")}) {
        QTemporaryDir dir;
        QStringList lines = goodFile();
        lines[lines.indexOf("Language=English")] = "Language=" + name;
        writeFile(dir.path() + "/Option.ini", crlf(lines));
        TOption option(dir.path() + '/', folder, testEnvironment());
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

QTEST_GUILESS_MAIN(OptionStoreTest)
#include "tst_optionstore.moc"
