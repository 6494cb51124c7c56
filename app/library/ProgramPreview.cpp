#include "ProgramPreview.h"

#include "LibraryPath.h"
#include "TextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>

namespace ProgramPreview {

namespace {
constexpr qint64 ChunkSize = 64 * 1024;

// How line ends are found in the raw bytes: one byte per code unit, or two
// (UTF-16 with a byte-order mark, little or big endian).
struct Units
{
    int size = 1;
    bool bigEndian = false;
    qsizetype start = 0; // first byte after the byte-order mark

    char16_t at(const QByteArray &b, qsizetype i) const
    {
        if (size == 1) return static_cast<unsigned char>(b[i]);
        const auto lo = static_cast<unsigned char>(b[bigEndian ? i + 1 : i]);
        const auto hi = static_cast<unsigned char>(b[bigEndian ? i : i + 1]);
        return static_cast<char16_t>(lo | (hi << 8));
    }
};

Units unitsOf(const QByteArray &head)
{
    Units u;
    if (head.startsWith("\xFF\xFE")) {
        u.size = 2;
        u.start = 2;
    } else if (head.startsWith("\xFE\xFF")) {
        u.size = 2;
        u.bigEndian = true;
        u.start = 2;
    } else if (head.startsWith("\xEF\xBB\xBF")) {
        u.start = 3;
    }
    return u;
}

// Byte length of the buffer up to a point where decoding cannot split a
// character: after the last line end, else before an incomplete character.
qsizetype cleanCut(const QByteArray &b, const Units &u)
{
    qsizetype end = b.size() - (b.size() - u.start) % u.size;
    for (qsizetype i = end - u.size; i >= u.start; i -= u.size) {
        const char16_t c = u.at(b, i);
        if (c == u'\n' || c == u'\r') return i + u.size;
    }
    if (u.size == 2) {
        if (end - 2 >= u.start && QChar::isHighSurrogate(u.at(b, end - 2))) end -= 2;
        return end;
    }
    // UTF-8: step back over continuation bytes to the lead byte of the last character.
    qsizetype k = end - 1;
    int continuation = 0;
    while (k >= u.start && continuation < 3 && (static_cast<unsigned char>(b[k]) & 0xC0) == 0x80) {
        --k;
        ++continuation;
    }
    if (k < u.start) return end;
    const auto lead = static_cast<unsigned char>(b[k]);
    const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return end - k < length ? k : end;
}
} // namespace

int lineLimitFromText(const QString &text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok, 10);
    return ok && n >= 0 ? n : DefaultLineLimit;
}

QString defaultCapNote(qint64 sizeCap)
{
    return QStringLiteral("[... only the first %1 MB of this file are shown; the rest is not shown ...]")
        .arg(sizeCap / (1024 * 1024));
}

PreviewText read(const QString &path, int lineLimit, qint64 sizeCap, const QString &capNote)
{
    PreviewText result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }

    result.stamp = FileStamps::ofOpenFile(file);
    const qint64 size = file.size();
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(std::clamp<qint64>(size, 0, sizeCap)));
    Units units;
    bool unitsKnown = false;
    qsizetype scan = 0;    // next byte to look at for line ends
    int lineEnds = 0;      // line ends seen so far
    qsizetype stopAt = -1; // end of the last wanted line, once the limit is reached
    bool endOfFile = false;

    while (stopAt < 0 && bytes.size() < sizeCap) {
        const qint64 want = std::min<qint64>(ChunkSize, sizeCap - bytes.size());
        const qsizetype before = bytes.size();
        bytes.resize(before + static_cast<qsizetype>(want));
        const qint64 got = file.read(bytes.data() + before, want);
        if (got < 0) {
            result.error = file.errorString();
            return result;
        }
        bytes.resize(before + static_cast<qsizetype>(got));
        if (got == 0) {
            endOfFile = true;
            break;
        }
        if (!unitsKnown && (bytes.size() >= 3 || file.atEnd())) {
            units = unitsOf(bytes);
            unitsKnown = true;
            scan = units.start;
        }
        if (lineLimit < 0 || !unitsKnown) continue;
        if (lineLimit == 0) {
            stopAt = units.start;
            break;
        }
        // Count line ends (CR LF, LF or CR); a CR at the end of what was read
        // waits for the next byte to tell whether an LF follows.
        for (; scan + units.size <= bytes.size(); scan += units.size) {
            const char16_t c = units.at(bytes, scan);
            if (c == u'\n') {
                ++lineEnds;
            } else if (c == u'\r') {
                if (scan + 2 * units.size > bytes.size() && !file.atEnd()) break;
                if (scan + 2 * units.size <= bytes.size() && units.at(bytes, scan + units.size) == u'\n')
                    scan += units.size;
                ++lineEnds;
            } else {
                continue;
            }
            if (lineEnds == lineLimit) {
                stopAt = scan + units.size;
                break;
            }
        }
    }
    if (!endOfFile) endOfFile = file.atEnd();
    result.bytesRead = file.pos();
    file.close();
    FileStamps::setHead(&result.stamp, bytes);
    if (!unitsKnown) units = unitsOf(bytes);

    if (stopAt >= 0) {
        result.cutAtLineLimit = stopAt < bytes.size() || !endOfFile;
        bytes.truncate(stopAt);
    } else if (!endOfFile) {
        result.cutAtSizeCap = true;
        bytes.truncate(cleanCut(bytes, units));
    }

    QString text = TextFile::decode(bytes);
    bytes = QByteArray(); // give the raw bytes back before the text is reworked
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    result.lineCount = text.isEmpty() ? 0 : static_cast<int>(text.count(QLatin1Char('\n'))) + 1;
    if (result.cutAtSizeCap) {
        if (!text.isEmpty()) text += QLatin1Char('\n');
        text += capNote.isEmpty() ? defaultCapNote(sizeCap) : capNote;
    }
    result.text = std::move(text);
    result.ok = true;
    return result;
}

QString picturePath(const QString &filePath, const QString &pictureCell)
{
    if (pictureCell != QLatin1String("Y")) return QString();
    const QString picture = PicturePathFor(filePath);
    return QFileInfo(picture).isFile() ? picture : QString();
}

QImage loadPicture(const QString &path)
{
    QImageReader reader(path);
    return reader.read();
}

} // namespace ProgramPreview
