// Listing a folder into file-list rows.
#include "FolderListing.h"
#include "LibraryPath.h"
#include "LibraryWorkers.h"
#include "NotesStore.h"
#include "UnitFunction.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

namespace {
// Writes the bytes in full, or returns false. The time is set on a second open after the first is
// closed, so the write does not leave a later modification time; ReadWrite keeps the written
// content. An invalid time keeps the time the system stamped.
bool writeFile(const QString &path, const QByteArray &bytes, const QDateTime &time = QDateTime())
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return false;
    file.close();
    if (!time.isValid()) return true;
    return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
}

// Row names in the listing's order.
QStringList names(const FolderListing &listing)
{
    QStringList out;
    for (const FileRow &row : listing.rows)
        out << row.name();
    return out;
}

// Returns a pointer into listing.rows, valid only while that listing exists, or null when no row
// has that name.
const FileRow *rowOf(const FolderListing &listing, const QString &name)
{
    for (const FileRow &row : listing.rows)
        if (row.name() == name) return &row;
    return nullptr;
}
} // namespace

class FolderListingTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void maskMatching_data();
    void maskMatching();
    void listsMatchingVisibleFiles();
    void rowCells();
    void notesFromTheDatabase();
    void notesFromTheFileComment();
    void programNameAtTheReadLimit_data();
    void programNameAtTheReadLimit();
    void unreadableFileGivesAnEmptyNote();
    void folderThatCannotBeRead();
    void searchThreadFillsTheTable();

private:
    // One folder shared by all test functions; initTestCase fills it once and the tests only read
    // from it.
    QTemporaryDir Dir;
    QString folder() const { return Dir.path() + "/NC"; }
};

void FolderListingTest::initTestCase()
{
    // "sub.nc" is a folder whose name matches "*.nc", so it shows that folders are left out;
    // mkpath also creates NC.
    QVERIFY(QDir().mkpath(folder() + "/sub.nc"));
    const QDateTime time(QDate(2024, 3, 5), QTime(14, 7, 9));
    // The fixed time is checked in the time cell, and the content is 27 bytes: 3 + 16 + 5 + 3.
    QVERIFY(writeFile(folder() + "/O1234.nc", "%\r\nO1234(SHAFT A)\r\nM30\r\n%\r\n", time));
    // The program name is on its own line after the program number.
    QVERIFY(writeFile(folder() + "/O0002.NC", "O0002\r\n(FLANGE)\r\n"));
    // No program-name line, so its note stays empty.
    QVERIFY(writeFile(folder() + "/b.Nc", "no name here\r\n"));
    // A dot-prefixed name is hidden, and hidden files are left out.
    QVERIFY(writeFile(folder() + "/.hidden.nc", "O9(HIDDEN)\r\n"));
    QVERIFY(writeFile(folder() + "/O1234.txt", "text\r\n"));
    // A file with no extension, for the "*.*" mask and for the picture name made by appending
    // ".jpg".
    QVERIFY(writeFile(folder() + "/PLAIN", "O5(NO EXT)\r\n"));
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QVERIFY(image.save(folder() + "/O1234.jpg", "JPEG"));
    QVERIFY(image.save(folder() + "/PLAIN.jpg", "JPEG"));
    // Picture lookup is case-sensitive on this file system, so "b.JPG" does not count as "b.jpg".
    QVERIFY(image.save(folder() + "/b.JPG", "JPEG")); // other letter case: not b's picture here
}

void FolderListingTest::maskMatching_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("matches");
    // Matching ignores letter case on both the mask and the name.
    QTest::newRow("ext") << "*.nc"
                         << "O1.nc" << true;
    QTest::newRow("ext upper") << "*.nc"
                               << "O1.NC" << true;
    QTest::newRow("mask upper") << "*.NC"
                                << "o1.nc" << true;
    QTest::newRow("other ext") << "*.nc"
                               << "O1.ncx" << false;
    // "*.*" also matches a name with no dot.
    QTest::newRow("dot star") << "*.*"
                              << "PLAIN" << true;
    QTest::newRow("star") << "*"
                          << "a.b.c" << true;
    // Each '?' stands for exactly one character, so four are needed.
    QTest::newRow("question") << "O????.nc"
                              << "O1234.nc" << true;
    QTest::newRow("question short") << "O????.nc"
                                    << "O123.nc" << false;
    QTest::newRow("prefix") << "O12*"
                            << "O1299.tap" << true;
    // "O1.*" matches "O1" with no extension as well.
    QTest::newRow("base dot star") << "O1.*"
                                   << "O1" << true;
    // Brackets are literal characters, not a character class.
    QTest::newRow("brackets literal") << "[1].nc"
                                      << "[1].nc" << true;
    QTest::newRow("brackets not a class") << "[1].nc"
                                          << "1.nc" << false;
    // An empty mask matches nothing.
    QTest::newRow("empty") << ""
                           << "O1.nc" << false;
}

void FolderListingTest::maskMatching()
{
    QFETCH(QString, mask);
    QFETCH(QString, name);
    QFETCH(bool, matches);
    QCOMPARE(FileMask(mask).matches(name), matches);
}

void FolderListingTest::listsMatchingVisibleFiles()
{
    // Letter case of the mask and the names does not matter; folders and hidden
    // files are left out; rows in name order.
    FolderListing listing = ListFolder(folder(), "*.nc", NotesMode::FileComment, nullptr);
    QVERIFY(listing.readable);
    // Hidden files, the folder "sub.nc" and "O1234.txt" are left out. Name order ignores case:
    // "b.Nc" comes before "O0002.NC" although 'O' is lower than 'b' as a code unit.
    QCOMPARE(names(listing), (QStringList{"b.Nc", "O0002.NC", "O1234.nc"}));
    listing = ListFolder(folder(), "*.*", NotesMode::FileComment, nullptr);
    QCOMPARE(names(listing), (QStringList{"b.JPG", "b.Nc", "O0002.NC", "O1234.jpg", "O1234.nc", "O1234.txt",
                                          "PLAIN", "PLAIN.jpg"}));
    // A folder with no matching files is still readable: no rows is not a failure.
    QVERIFY(ListFolder(folder(), "*.cnc", NotesMode::FileComment, nullptr).rows.isEmpty());
    QVERIFY(ListFolder(folder(), "*.cnc", NotesMode::FileComment, nullptr).readable);
}

void FolderListingTest::rowCells()
{
    const FolderListing listing = ListFolder(folder(), "*", NotesMode::FileComment, nullptr);
    const FileRow *o1234 = rowOf(listing, "O1234.nc");
    QVERIFY(o1234);
    // Local time as yyyy-MM-dd HH:mm:ss.
    QCOMPARE(o1234->cells[FileTable::TimeColumn], QStringLiteral("2024-03-05 14:07:09"));
    QCOMPARE(o1234->cells[FileTable::SizeColumn], QStringLiteral("27"));
    // "O1234.jpg" sits beside the program, so the picture cell is "Y".
    QCOMPARE(o1234->cells[FileTable::PictureColumn], QStringLiteral("Y"));
    QCOMPARE(rowOf(listing, "PLAIN")->cells[FileTable::PictureColumn],
             QStringLiteral("Y")); // ".jpg" appended
    // The ".txt" file shares the base name of "O1234.jpg", so it also gets "Y".
    QCOMPARE(rowOf(listing, "O1234.txt")->cells[FileTable::PictureColumn], QStringLiteral("Y"));
    QCOMPARE(rowOf(listing, "O0002.NC")->cells[FileTable::PictureColumn], QString());
    QCOMPARE(rowOf(listing, "b.Nc")->cells[FileTable::PictureColumn], QString()); // b.JPG is not b.jpg here

    // A year below 1000 is padded to four digits.
    QCOMPARE(FileTimeText(QDateTime(QDate(987, 1, 2), QTime(3, 4, 5))),
             QStringLiteral("0987-01-02 03:04:05"));
    QCOMPARE(PictureNameFor("O1.nc"), QStringLiteral("O1.jpg"));
    // Only the last extension is replaced.
    QCOMPARE(PictureNameFor("part.v2.nc"), QStringLiteral("part.v2.jpg"));
    // A dot in the folder name is not taken as an extension, so ".jpg" is appended to the file
    // name.
    QCOMPARE(PicturePathFor("/a.b/PLAIN"), QStringLiteral("/a.b/PLAIN.jpg"));
    QCOMPARE(JoinFolderPath("/nc", "O1.nc"), QStringLiteral("/nc/O1.nc"));
    // Joining onto the root folder does not double the slash.
    QCOMPARE(JoinFolderPath("/", "O1.nc"), QStringLiteral("/O1.nc"));
}

void FolderListingTest::notesFromTheDatabase()
{
    QTemporaryDir dbDir;
    NotesStore store(dbDir.filePath("access.mdb"));
    QVERIFY(store.open());
    QVERIFY(store.storeNote(JoinFolderPath(folder(), "O1234.nc"), "shaft, op 10"));
    QVERIFY(store.storeNote(JoinFolderPath(folder(), "b.Nc"), "it's \"b\""));
    // Notes are keyed by full path, so a note for a file of the same name in a subfolder must not
    // appear in this folder's rows.
    QVERIFY(store.storeNote(JoinFolderPath(folder() + "/sub.nc", "O1234.nc"), "not this one"));

    const FolderListing listing = ListFolder(folder(), "*.nc", NotesMode::Database, &store);
    // noteFailures counts the files whose note could not be read; zero here.
    QCOMPARE(listing.noteFailures, 0);
    QCOMPARE(rowOf(listing, "O1234.nc")->cells[FileTable::NoteColumn], QStringLiteral("shaft, op 10"));
    // Commas and quotes in a note come back unchanged.
    QCOMPARE(rowOf(listing, "b.Nc")->cells[FileTable::NoteColumn], QStringLiteral("it's \"b\""));
    QCOMPARE(rowOf(listing, "O0002.NC")->cells[FileTable::NoteColumn], QString());
    // The same folder written with a trailing separator gives the same keys.
    QCOMPARE(ListFolder(folder() + "/", "*.nc", NotesMode::Database, &store).rows.size(), 3);
    // A trailing separator on the folder gives the same keys, so the note is still found.
    QCOMPARE(rowOf(ListFolder(folder() + "/", "*.nc", NotesMode::Database, &store), "O1234.nc")
                 ->cells[FileTable::NoteColumn],
             QStringLiteral("shaft, op 10"));

    // A store that cannot be read: empty notes, the rows are all there.
    NotesStore closed(dbDir.filePath("missing/access.mdb"));
    // open fails because the folder for the store does not exist.
    QVERIFY(!closed.open());
    const FolderListing withoutNotes = ListFolder(folder(), "*.nc", NotesMode::Database, &closed);
    QCOMPARE(withoutNotes.rows.size(), 3);
    // One failure per listed file, three here, with a message in noteError; the rows are still
    // listed.
    QCOMPARE(withoutNotes.noteFailures, 3);
    QVERIFY(!withoutNotes.noteError.isEmpty());
    for (const FileRow &row : withoutNotes.rows)
        QCOMPARE(row.cells[FileTable::NoteColumn], QString());
}

void FolderListingTest::notesFromTheFileComment()
{
    QTemporaryDir dbDir;
    const QString dbPath = dbDir.filePath("access.mdb");
    NotesStore store(dbPath);
    QVERIFY(store.open());
    QVERIFY(store.storeNote(JoinFolderPath(folder(), "O1234.nc"), "database note"));
    // The store file's bytes before listing, to show below that the file-comment mode writes
    // nothing to it.
    const QByteArray before = [&] {
        QFile f(dbPath);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    // A store is passed, but in this mode the note comes from the program's comment, so "SHAFT A"
    // is expected and not the stored note.
    const FolderListing listing = ListFolder(folder(), "*", NotesMode::FileComment, &store);
    QCOMPARE(rowOf(listing, "O1234.nc")->cells[FileTable::NoteColumn], QStringLiteral("SHAFT A"));
    QCOMPARE(rowOf(listing, "O0002.NC")->cells[FileTable::NoteColumn], QStringLiteral("FLANGE"));
    QCOMPARE(rowOf(listing, "b.Nc")->cells[FileTable::NoteColumn], QString());
    QCOMPARE(rowOf(listing, "PLAIN")->cells[FileTable::NoteColumn], QStringLiteral("NO EXT"));
    QFile f(dbPath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before); // nothing written in the file-comment mode
}

void FolderListingTest::programNameAtTheReadLimit_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name");

    // The name line comes first; the read stops inside a three-byte character
    // further down. The cut must not turn the UTF-8 text into Latin-1.
    QByteArray straddling = QString::fromUtf8("O1(軸 A)\r\n").toUtf8();
    // The lines fill the text to one byte under 64 KiB; the three-byte character appended next
    // starts at that last byte, so a 64 KiB read ends after its first byte and the name line above
    // must still come out as UTF-8.
    while (straddling.size() < 64 * 1024 - 1)
        straddling += "G01 X1.0\r\n";
    straddling.truncate(64 * 1024 - 1);
    straddling += QString::fromUtf8("軸軸\r\nM30\r\n").toUtf8();
    QTest::newRow("UTF-8 cut inside a character") << straddling << QString::fromUtf8("軸 A");

    // The name line itself runs past the limit: not a whole line, no name.
    QByteArray longLine(64 * 1024 - 3, 'X');
    longLine += "(NAME)\r\n";
    QTest::newRow("line past the limit") << longLine << QString();

    // Found below the first few kilobytes, within the limit.
    QByteArray deeper;
    // About 20 KiB of other lines come before the name line, well within the limit.
    while (deeper.size() < 20 * 1024)
        deeper += "G01 X1.0\n";
    deeper += "O2(DEEPER)\n";
    QTest::newRow("name after 20 KB") << deeper << QStringLiteral("DEEPER");

    // "\xFF\xFE" marks little-endian UTF-16, and each code unit is then written low byte first;
    // every character here fits in one code unit.
    QByteArray utf16("\xFF\xFE");
    for (QChar c : QString::fromUtf8("%\r\nO3(夾具)\r\n"))
        utf16 += QByteArray(1, char(c.unicode() & 0xFF)) + char(c.unicode() >> 8);
    QTest::newRow("UTF-16") << utf16 << QString::fromUtf8("夾具");
}

void FolderListingTest::programNameAtTheReadLimit()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("O1.nc"), content));
    QCOMPARE(ReadProgramName(dir.filePath("O1.nc")), name);
}

void FolderListingTest::unreadableFileGivesAnEmptyNote()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("A.nc"), "O1(FIRST)\r\n"));
    QVERIFY(writeFile(dir.filePath("B.nc"), "O2(LOCKED)\r\n"));
    QVERIFY(writeFile(dir.filePath("C.nc"), "O3(THIRD)\r\n"));
    // Owner write permission only, so B.nc cannot be read.
    QVERIFY(QFile::setPermissions(dir.filePath("B.nc"), QFileDevice::WriteOwner));
    // Root reads every file: list as an ordinary user (the folder open to all).
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        // The folder must be readable and searchable by others, and A.nc and C.nc readable by all,
        // for the non-root listing; B.nc stays unreadable.
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                      QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                      QFileDevice::ExeOther));
        for (const char *name : {"A.nc", "C.nc"})
            QVERIFY(QFile::setPermissions(dir.filePath(name), QFileDevice::ReadOwner |
                                                                  QFileDevice::ReadGroup |
                                                                  QFileDevice::ReadOther));
        if (::seteuid(65534) != 0) QSKIP("cannot list as an ordinary user here");
    }
    const FolderListing listing = ListFolder(dir.path(), "*.nc", NotesMode::FileComment, nullptr);
    // Root is restored before any check, since a failed QCOMPARE returns from the function and
    // would skip it.
    if (asRoot) QVERIFY(::seteuid(0) == 0);
    // The unreadable file is still listed; only its note is empty.
    QCOMPARE(names(listing), (QStringList{"A.nc", "B.nc", "C.nc"}));
    QCOMPARE(listing.rows.at(0).cells[FileTable::NoteColumn], QStringLiteral("FIRST"));
    QCOMPARE(listing.rows.at(1).cells[FileTable::NoteColumn], QString());
    QCOMPARE(listing.rows.at(2).cells[FileTable::NoteColumn], QStringLiteral("THIRD"));
}

void FolderListingTest::folderThatCannotBeRead()
{
    // A folder that does not exist gives readable false and no rows.
    const FolderListing missing =
        ListFolder(Dir.path() + "/missing", "*.nc", NotesMode::FileComment, nullptr);
    QVERIFY(!missing.readable);
    QVERIFY(missing.rows.isEmpty());
    // The path of a file is not a readable folder.
    QVERIFY(!ListFolder(folder() + "/O1234.nc", "*", NotesMode::FileComment, nullptr).readable);
}

void FolderListingTest::searchThreadFillsTheTable()
{
    FileTable table;
    table.setRows({FileRow{{"old.nc", "", "", "", ""}}});

    // Empty mask: the list keeps its rows.
    auto *keep = new SearchThread(&table, nullptr, NotesMode::FileComment);
    keep->setPathExt(folder(), "");
    keep->Start();
    int finished = 0;
    auto *list = new SearchThread(&table, nullptr, NotesMode::FileComment);
    list->setPathExt(folder(), "*.NC");
    list->setFinished([&](const FolderListing &l) {
        ++finished;
        QVERIFY(l.readable);
    });
    list->Start();
    // Start defers the work, so the table still holds only the old row here.
    QCOMPARE(table.rowCount(), 1);
    QTRY_COMPARE(finished, 1);
    // The listing replaces the old row; in name order b.Nc, O0002.NC, O1234.nc, row 2 is O1234.nc
    // with its comment as the note.
    QCOMPARE(table.rowCount(), 3);
    QCOMPARE(table.cell(2, FileTable::NoteColumn), QStringLiteral("SHAFT A"));

    // The computer node: the list is emptied.
    auto *computer = new SearchThread(&table, nullptr, NotesMode::FileComment);
    // Marked as the computer node, the worker empties the list whatever the path and mask.
    computer->setPathExt("/", "*.nc");
    computer->setComputerNode(true);
    computer->Start();
    QTRY_COMPARE(table.rowCount(), 0);
}

QTEST_GUILESS_MAIN(FolderListingTest)
#include "tst_folderlisting.moc"
