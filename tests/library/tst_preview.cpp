// Reading programs and pictures for the previews.
#include "LibraryWorkers.h"
#include "ProgramPreview.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Returns an empty path when the file cannot be opened or fewer bytes were written than given, so
// a caller can tell a failed write by checking for an empty path.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return QString();
    return path;
}

// Lines are numbered from 1 and each ends with `end`, so numberedLines(2, "\n") gives "N1 G01
// X1\nN2 G01 X2\n" and a count of 0 gives an empty array.
QByteArray numberedLines(int count, const char *end = "\r\n")
{
    QByteArray out;
    for (int i = 1; i <= count; ++i)
        out += "N" + QByteArray::number(i) + " G01 X" + QByteArray::number(i) + end;
    return out;
}
} // namespace

class PreviewTest : public QObject
{
    Q_OBJECT
private slots:
    void lineLimit_data();
    void lineLimit();
    void lineLimitSetting_data();
    void lineLimitSetting();
    void encodings_data();
    void encodings();
    void largeFileIsCapped();
    void capKeepsCharactersWhole();
    void picture();
    void sourceThreadHandsBothPreviews();
};

// In each row, `lines` is the lineCount expected and `cut` is whether cutAtLineLimit is set. A
// file with exactly `limit` lines is not cut, and -1 means no limit. In "empty lines count",
// "\r\n\r\nA\r\n" with limit 2 gives two empty lines and is cut because "A" follows.
void PreviewTest::lineLimit_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("cut");

    QTest::newRow("16 of 100") << numberedLines(100) << 16 << 16 << true;
    QTest::newRow("5 of 5") << numberedLines(5) << 16 << 5 << false;
    QTest::newRow("exactly the limit") << numberedLines(16) << 16 << 16 << false;
    QTest::newRow("no limit") << numberedLines(100) << -1 << 100 << false;
    QTest::newRow("LF ends") << numberedLines(40, "\n") << 16 << 16 << true;
    QTest::newRow("CR ends") << numberedLines(40, "\r") << 16 << 16 << true;
    QTest::newRow("last line without end") << QByteArray("%\nO1\nM30") << 16 << 3 << false;
    QTest::newRow("empty lines count") << QByteArray("\r\n\r\nA\r\n") << 2 << 2 << true;
    QTest::newRow("zero lines") << numberedLines(3) << 0 << 0 << true;
    QTest::newRow("empty file") << QByteArray() << 16 << 0 << false;
}

void PreviewTest::lineLimit()
{
    QFETCH(QByteArray, content);
    QFETCH(int, limit);
    QFETCH(int, lines);
    QFETCH(bool, cut);
    QTemporaryDir dir;
    const QString path = writeFile(dir, "O1.nc", content);

    const PreviewText preview = ProgramPreview::read(path, limit);
    QVERIFY(preview.ok);
    QCOMPARE(preview.lineCount, lines);
    QCOMPARE(preview.cutAtLineLimit, cut);
    QVERIFY(!preview.cutAtSizeCap);
    // The expected text splits on any of the three line ends; a trailing end leaves an empty last
    // piece, which is dropped. So "%\nO1\nM30" and "%\nO1\nM30\n" both give three lines. The kept
    // lines are then joined with LF, whatever ends the file used.
    QStringList expected = QString::fromLatin1(content).split(QRegularExpression("\r\n|\r|\n"));
    if (content.endsWith('\n') || content.endsWith('\r')) expected.removeLast();
    QCOMPARE(preview.text, QStringList(expected.mid(0, lines)).join('\n'));
}

void PreviewTest::lineLimitSetting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    // lineLimitFromText trims blanks and accepts only a non-negative whole number; text that is
    // empty, fractional, negative or not a number falls back to 16.
    QTest::newRow("number") << "30" << 30;
    QTest::newRow("blanks") << " 8 " << 8;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("not a number") << "abc" << 16;
    QTest::newRow("empty") << "" << 16;
    QTest::newRow("fraction") << "2.5" << 16;
    QTest::newRow("negative") << "-3" << 16;
}

void PreviewTest::lineLimitSetting()
{
    QFETCH(QString, text);
    QFETCH(int, limit);
    QCOMPARE(ProgramPreview::lineLimitFromText(text), limit);
}

void PreviewTest::encodings_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("text");
    // The text holds a CJK character and Ø, so it only survives if the reader picks the right
    // encoding.
    const QString shaft = QString::fromUtf8("O1(軸 Ø20)\nM30");
    QTest::newRow("UTF-8 BOM") << QByteArray("\xEF\xBB\xBF") + shaft.toUtf8() << shaft;
    QTest::newRow("UTF-8 plain") << shaft.toUtf8() << shaft;
    // The literal is split after \xD8 because a hex escape would otherwise swallow the digits
    // "20". A lone 0xD8 byte is not valid UTF-8, so the file is read as Latin-1; its CRLF ends
    // become LF and the trailing end is dropped.
    QTest::newRow("Latin-1") << QByteArray("O1(\xD8"
                                           "20)\r\nM30\r\n")
                             << QString::fromLatin1("O1(\xD8"
                                                    "20)\nM30");
    // UTF-16 LE: a BOM of FF FE, then each code unit with its low byte first. Every character here
    // is in the BMP, so each QChar is one unit.
    QByteArray le("\xFF\xFE");
    for (QChar c : shaft)
        le += QByteArray(1, char(c.unicode() & 0xFF)) + QByteArray(1, char(c.unicode() >> 8));
    QTest::newRow("UTF-16 LE") << le << shaft;
    QByteArray be("\xFE\xFF");
    for (QChar c : shaft)
        be += QByteArray(1, char(c.unicode() >> 8)) + QByteArray(1, char(c.unicode() & 0xFF));
    QTest::newRow("UTF-16 BE") << be << shaft;
}

void PreviewTest::encodings()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString path = writeFile(dir, "O1.nc", content);
    QCOMPARE(ProgramPreview::read(path).text, text);
    // With a limit of 1, only the first decoded line comes back, which shows the text is decoded
    // before lines are counted.
    QCOMPARE(ProgramPreview::read(path, 1).text, text.section('\n', 0, 0));
}

void PreviewTest::largeFileIsCapped()
{
    QTemporaryDir dir;
    // 5 MB of program lines.
    QByteArray content;
    content.reserve(5 * 1024 * 1024 + 64);
    // The loop stops at the first line that takes the size past 5 MB, so the file is well beyond
    // the read cap.
    for (int i = 1; content.size() < 5 * 1024 * 1024; ++i)
        content += "N" + QByteArray::number(i) + " G01 X1.5 Y-2.25\r\n";
    const QString path = writeFile(dir, "BIG.nc", content);
    QVERIFY(!path.isEmpty());

    // The size cap applies both with no line limit and with a line limit larger than the file.
    for (int limit : {-1, 1000000}) {
        const PreviewText preview = ProgramPreview::read(path, limit);
        QVERIFY(preview.ok);
        QVERIFY(preview.cutAtSizeCap);
        QVERIFY2(preview.bytesRead <= ProgramPreview::SizeCap, QByteArray::number(preview.bytesRead));
        const QStringList lines = preview.text.split('\n');
        QCOMPARE(lines.last(), ProgramPreview::defaultCapNote());
        QVERIFY(lines.last().contains("2 MB"));
        // Whole lines only, the first one first, the last one whole.
        QCOMPARE(lines.size() - 1, preview.lineCount);
        QCOMPARE(lines.first(), QStringLiteral("N1 G01 X1.5 Y-2.25"));
        QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("N%1 G01 X1.5 Y-2.25").arg(preview.lineCount));
        QVERIFY(preview.text.size() <= ProgramPreview::SizeCap + 200);
    }

    // The closing line can be given (the window's language).
    const PreviewText own = ProgramPreview::read(path, -1, 1024, "-- more --");
    QVERIFY(own.text.endsWith("\n-- more --"));
    QVERIFY(own.bytesRead <= 1024);
}

void PreviewTest::capKeepsCharactersWhole()
{
    // One long line of three-byte characters: the cut must not split one, or
    // the text would no longer be valid UTF-8 and turn into Latin-1.
    QTemporaryDir dir;
    // 2000 copies of U+8EF8 take 6000 bytes in UTF-8. A 1000-byte cap holds 333 whole characters
    // (999 bytes), and the 334th would be split, so exactly 333 must be shown.
    const QString path = writeFile(dir, "wide.nc", QString(2000, QChar(0x8EF8)).toUtf8());
    const PreviewText preview = ProgramPreview::read(path, -1, 1000);
    QVERIFY(preview.cutAtSizeCap);
    const QString shown = preview.text.section('\n', 0, 0);
    QCOMPARE(shown, QString(333, QChar(0x8EF8)));
}

void PreviewTest::picture()
{
    QTemporaryDir dir;
    const QString program = writeFile(dir, "O1.nc", "O1\r\nM30\r\n");
    const QString bare = writeFile(dir, "O2", "O2\r\n");
    QImage image(32, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(dir.filePath("O1.jpg"), "JPEG"));
    QVERIFY(image.save(dir.filePath("O2.jpg"), "JPEG"));

    // The picture is the .jpg with the program's base name in the same folder, and this also works
    // for a file without an extension. An empty picture cell gives no path even when the JPEG
    // exists.
    QCOMPARE(ProgramPreview::picturePath(program, "Y"), dir.filePath("O1.jpg"));
    QCOMPARE(ProgramPreview::picturePath(bare, "Y"), dir.filePath("O2.jpg"));
    QCOMPARE(ProgramPreview::picturePath(program, ""), QString()); // the cell says none
    const QImage loaded = ProgramPreview::loadPicture(dir.filePath("O1.jpg"));
    QCOMPARE(loaded.size(), QSize(32, 16));

    // The picture deleted after the listing: the cell still says "Y", no picture is shown.
    QVERIFY(QFile::remove(dir.filePath("O1.jpg")));
    QCOMPARE(ProgramPreview::picturePath(program, "Y"), QString());
    // Not a JPEG: nothing to show.
    writeFile(dir, "O3.jpg", "not a picture");
    // Content that cannot be decoded as an image gives a null QImage.
    QVERIFY(ProgramPreview::loadPicture(dir.filePath("O3.jpg")).isNull());
}

void PreviewTest::sourceThreadHandsBothPreviews()
{
    QTemporaryDir dir;
    const QString program = writeFile(dir, "O1.nc", numberedLines(100));
    QImage(8, 8, QImage::Format_RGB32).save(dir.filePath("O1.jpg"), "JPEG");

    QObject window;
    int calls = 0;
    PreviewText text;
    QString picture;
    // The callback receives the text preview and the picture path. The worker is parented to
    // `window`, which deletes it.
    auto *worker = new SourceThread(&window, [&](const PreviewText &t, const QString &p) {
        ++calls;
        text = t;
        picture = p;
    });
    worker->setFilePath(program, "Y");
    worker->setLineLimit(16);
    worker->Start();
    // Nothing is delivered during Start itself; the callback arrives later through the event loop,
    // which QTRY_COMPARE keeps running.
    QCOMPARE(calls, 0);
    QTRY_COMPARE(calls, 1);
    QCOMPARE(text.lineCount, 16);
    QCOMPARE(picture, dir.filePath("O1.jpg"));

    // A file that is gone: the previews keep what they show.
    auto *gone = new SourceThread(&window, [&](const PreviewText &, const QString &) { ++calls; });
    // For a file that does not exist, the callback is never made, so the count stays at 1 after
    // the wait.
    gone->setFilePath(dir.filePath("missing.nc"), "");
    gone->Start();
    QTest::qWait(20);
    QCOMPARE(calls, 1);
}

QTEST_GUILESS_MAIN(PreviewTest)
#include "tst_preview.moc"
