#include "EditorDocument.h"

#include "TextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Splits pasted or typed text at CR LF, LF or CR; "a\n" gives "a" and "".
QStringList splitAtLineEnds(const QString &text)
{
    QStringList pieces = TextFile::splitLines(text);
    if (text.isEmpty() || text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        pieces << QString();
    return pieces;
}

const char *codecName(EditorDocument::Encoding encoding)
{
    return encoding == EditorDocument::Encoding::Big5 ? "Big5" : "GB18030";
}

// Whether a decoded text holds characters that no program text uses: the
// decoders give the private use area for byte pairs the encoding leaves
// unassigned, U+FFFD for bytes they cannot read, C1 controls for lone bytes.
bool unlikelyText(const QString &text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x80 && u <= 0x9F) || (u >= 0xE000 && u <= 0xF8FF) || u == 0xFFFD) return true;
    }
    return false;
}

// Whether the bytes from `from` on decode without error: as UTF-8, or in a
// legacy encoding by its name (and then into characters a text would use). In pieces that end at a line end (no encoding
// here uses CR or LF inside a character), so that no character is cut in two.
bool decodesWhole(const QByteArray &bytes, qsizetype from, EditorDocument::Encoding encoding)
{
    constexpr qsizetype Chunk = 4 * 1024 * 1024;
    const qsizetype n = bytes.size();
    for (qsizetype at = from; at < n;) {
        qsizetype end = std::min(n, at + Chunk);
        while (end < n && bytes[end - 1] != '\n' && bytes[end - 1] != '\r')
            ++end;
        QStringDecoder decoder = encoding == EditorDocument::Encoding::Utf8
                                     ? QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless)
                                     : QStringDecoder(codecName(encoding), QStringConverter::Flag::Stateless);
        const QString piece = decoder.decode(QByteArrayView(bytes).sliced(at, end - at));
        if (decoder.hasError()) return false;
        if (encoding != EditorDocument::Encoding::Utf8 && unlikelyText(piece)) return false;
        at = end;
    }
    return true;
}

// The first character of `text` that `encoding` cannot write.
QChar firstUnwritable(const QString &text, EditorDocument::Encoding encoding)
{
    for (QChar c : text) {
        QStringEncoder encoder(codecName(encoding), QStringConverter::Flag::Stateless);
        const QByteArray bytes = encoder.encode(QString(c));
        QStringDecoder decoder(codecName(encoding), QStringConverter::Flag::Stateless);
        if (encoder.hasError() || QString(decoder.decode(bytes)) != QString(c)) return c;
    }
    return QChar(0xFFFD);
}

} // namespace

EditorDocument::EditorDocument()
{
    clear();
}

const QList<EditorDocument::Encoding> &EditorDocument::encodings()
{
    static const QList<Encoding> all{Encoding::Utf8,    Encoding::Utf8Bom, Encoding::Utf16LE, Encoding::Utf16BE,
                                     Encoding::Big5,    Encoding::Gb18030, Encoding::Latin1};
    return all;
}

QString EditorDocument::encodingName(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8:
        return QStringLiteral("UTF-8");
    case Encoding::Utf8Bom:
        return QStringLiteral("UTF-8 BOM");
    case Encoding::Utf16LE:
        return QStringLiteral("UTF-16 LE");
    case Encoding::Utf16BE:
        return QStringLiteral("UTF-16 BE");
    case Encoding::Big5:
        return QStringLiteral("Big5");
    case Encoding::Gb18030:
        return QStringLiteral("GB18030");
    case Encoding::Latin1:
        break;
    }
    return QStringLiteral("Latin-1");
}

QList<EditorDocument::Encoding> EditorDocument::legacyEncodingsFor(const QString &languageName)
{
    if (languageName == QStringLiteral("繁體中文")) return {Encoding::Big5};
    if (languageName == QStringLiteral("简体中文")) return {Encoding::Gb18030};
    // Programs from Taiwanese machines first; a GBK file that Big5 cannot read next.
    return {Encoding::Big5, Encoding::Gb18030};
}

QString EditorDocument::decode(const char *bytes, qsizetype size) const
{
    switch (BytesAs) {
    case Encoding::Latin1:
        return QString::fromLatin1(bytes, size);
    case Encoding::Big5:
    case Encoding::Gb18030: {
        QStringDecoder decoder(codecName(BytesAs), QStringConverter::Flag::Stateless);
        return decoder.decode(QByteArrayView(bytes, size));
    }
    default:
        return QString::fromUtf8(bytes, size);
    }
}

void EditorDocument::clear()
{
    Bytes.clear();
    BytesAs = Encoding::Utf8;
    Enc = Encoding::Utf8;
    Lines.assign(1, 0);
    Edited.clear();
    FreeEdited.clear();
    Longest = 0;
    NewEnd = LineEnd::CrLf;
}

EditorDocument::LoadResult EditorDocument::load(const QString &path, qint64 maxSize, const Progress &progress)
{
    return load(path, ReadAs{}, maxSize, progress);
}

EditorDocument::LoadResult EditorDocument::load(const QString &path, const ReadAs &as, qint64 maxSize,
                                                const Progress &progress)
{
    clear();
    QFile file(path);
    if (!QFileInfo::exists(path)) return {LoadStatus::Missing, QString()};
    if (!file.open(QIODevice::ReadOnly)) return {LoadStatus::NotReadable, file.errorString()};
    if (file.size() > maxSize) return {LoadStatus::TooLarge, QString()};
    // Read in pieces, so that a large file can show its progress and be given up.
    constexpr qint64 Piece = 16 * 1024 * 1024;
    const qint64 expected = file.size();
    QByteArray data;
    data.reserve(expected);
    while (data.size() < expected) {
        const qint64 before = data.size();
        data.resize(before + std::min(Piece, expected - before));
        const qint64 got = file.read(data.data() + before, data.size() - before);
        if (got < 0) return {LoadStatus::NotReadable, file.errorString()};
        data.resize(before + got);
        if (got == 0) break; // the file became shorter
        // Reading is the first half of the work, finding the lines the second.
        if (progress && !progress(data.size(), 2 * expected)) {
            clear();
            return {LoadStatus::Cancelled, QString()};
        }
    }
    if (data.size() > maxSize) return {LoadStatus::TooLarge, QString()};

    qsizetype start = 0;
    const auto marked = [&data](const char *mark) { return data.startsWith(mark); };
    Encoding utf16 = Encoding::Utf8;
    if (as.exactly) {
        Enc = *as.exactly;
        if (Enc == Encoding::Utf16LE || Enc == Encoding::Utf16BE)
            utf16 = Enc;
        else if (Enc == Encoding::Utf8Bom && marked("\xEF\xBB\xBF"))
            start = 3;
    } else if (marked("\xFF\xFE") || marked("\xFE\xFF")) {
        Enc = utf16 = marked("\xFF\xFE") ? Encoding::Utf16LE : Encoding::Utf16BE;
    } else if (marked("\xEF\xBB\xBF")) {
        Enc = Encoding::Utf8Bom;
        start = 3;
    }
    if (utf16 != Encoding::Utf8) {
        const char *mark = utf16 == Encoding::Utf16LE ? "\xFF\xFE" : "\xFE\xFF";
        QStringDecoder decoder(utf16 == Encoding::Utf16LE ? QStringConverter::Utf16LE
                                                          : QStringConverter::Utf16BE);
        const QString text = decoder.decode(QByteArrayView(data).sliced(marked(mark) ? 2 : 0));
        data.clear();
        if (text.contains(QChar(0))) {
            clear();
            return {LoadStatus::NotText, QString()};
        }
        data = text.toUtf8();
    }
    if (std::memchr(data.constData(), 0, static_cast<size_t>(data.size()))) {
        clear();
        return {LoadStatus::NotText, QString()};
    }

    // Whether any byte is above 127, eight bytes at a time.
    const char *d = data.constData();
    const qsizetype n = data.size();
    quint64 bits = 0;
    qsizetype i = start;
    for (; i + 8 <= n; i += 8) {
        quint64 word;
        std::memcpy(&word, d + i, 8);
        bits |= word;
    }
    for (; i < n; ++i)
        bits |= static_cast<unsigned char>(d[i]);
    const bool high = (bits & 0x8080808080808080ULL) != 0;

    // Where each line starts, and the longest line: lines end at LF, CR LF or a lone CR.
    Lines.clear();
    Lines.reserve(static_cast<size_t>(n / 24 + 1));
    Lines.push_back(static_cast<quint64>(start));
    const char *p = d + start;
    const char *const end = d + n;
    constexpr qsizetype ReportEvery = 16 * 1024 * 1024;
    const char *nextReport = p + ReportEvery;
    qsizetype crLfs = 0, lfs = 0, crs = 0;
    while (p < end) {
        if (progress && p >= nextReport) {
            nextReport = p + ReportEvery;
            if (!progress(n + (p - d), 2 * qint64(n))) {
                clear();
                return {LoadStatus::Cancelled, QString()};
            }
        }
        const char *lf = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char *lineEnd = lf ? lf : end;
        const char *cr = static_cast<const char *>(std::memchr(p, '\r', static_cast<size_t>(lineEnd - p)));
        if (cr && (cr + 1 < lineEnd || !lf)) { // a CR that ends a line by itself
            Longest = std::max<qsizetype>(Longest, cr - p);
            ++crs;
            p = cr + 1;
            Lines.push_back(static_cast<quint64>(p - d));
            continue;
        }
        Longest = std::max<qsizetype>(Longest, (cr ? cr : lineEnd) - p);
        if (!lf) break;
        ++(cr ? crLfs : lfs);
        p = lf + 1;
        Lines.push_back(static_cast<quint64>(p - d));
    }
    // The file's last line end is the last line's, not the start of an empty line.
    if (Lines.size() > 1 && Lines.back() == static_cast<quint64>(n)) Lines.pop_back();
    if (lfs > crLfs && lfs >= crs)
        NewEnd = LineEnd::Lf;
    else if (crs > crLfs && crs > lfs)
        NewEnd = LineEnd::Cr;
    if (progress) progress(2 * qint64(n), 2 * qint64(n));
    if (as.exactly) {
        if (utf16 == Encoding::Utf8 && Enc != Encoding::Utf8Bom) BytesAs = Enc;
    } else if (high && Enc == Encoding::Utf8 && !decodesWhole(data, start, Encoding::Utf8)) {
        Enc = Encoding::Latin1;
        for (Encoding legacy : as.legacy)
            if (decodesWhole(data, start, legacy)) {
                Enc = legacy;
                break;
            }
        BytesAs = Enc;
    }
    Bytes = std::move(data);
    return {};
}

qsizetype EditorDocument::originalEnd(qint64 offset, LineEnd *how) const
{
    const char *d = Bytes.constData();
    const qsizetype n = Bytes.size();
    qsizetype end = offset;
    while (end < n && d[end] != '\n' && d[end] != '\r')
        ++end;
    if (end == n)
        *how = LineEnd::None;
    else if (d[end] == '\n')
        *how = LineEnd::Lf;
    else
        *how = end + 1 < n && d[end + 1] == '\n' ? LineEnd::CrLf : LineEnd::Cr;
    return end;
}

QString EditorDocument::original(qint64 offset) const
{
    const char *d = Bytes.constData();
    LineEnd how;
    const qsizetype end = originalEnd(offset, &how);
    return decode(d + offset, end - offset);
}

QString EditorDocument::line(qsizetype i) const
{
    if (i < 0 || i >= lineCount()) return QString();
    const quint64 v = Lines[static_cast<size_t>(i)];
    return (v & EditedBit) ? Edited[static_cast<size_t>(v & ~EditedBit)].text : original(static_cast<qint64>(v));
}

EditorDocument::LineEnd EditorDocument::lineEnd(qsizetype i) const
{
    if (i < 0 || i >= lineCount()) return LineEnd::None;
    const quint64 v = Lines[static_cast<size_t>(i)];
    if (v & EditedBit) return Edited[static_cast<size_t>(v & ~EditedBit)].end;
    LineEnd how;
    originalEnd(static_cast<qint64>(v), &how);
    return how;
}

void EditorDocument::setLine(qsizetype i, const QString &text, LineEnd end)
{
    quint64 &v = Lines[static_cast<size_t>(i)];
    if (v & EditedBit) {
        Edited[static_cast<size_t>(v & ~EditedBit)] = {text, end};
    } else if (!FreeEdited.empty()) {
        const quint32 slot = FreeEdited.back();
        FreeEdited.pop_back();
        Edited[slot] = {text, end};
        v = EditedBit | slot;
    } else {
        Edited.push_back({text, end});
        v = EditedBit | static_cast<quint64>(Edited.size() - 1);
    }
    Longest = std::max(Longest, text.size());
}

void EditorDocument::releaseLine(qsizetype i)
{
    const quint64 v = Lines[static_cast<size_t>(i)];
    if (!(v & EditedBit)) return;
    const auto slot = static_cast<quint32>(v & ~EditedBit);
    Edited[slot] = {};
    FreeEdited.push_back(slot);
}

TextPos EditorDocument::clamp(TextPos p) const
{
    p.line = std::clamp<qsizetype>(p.line, 0, lineCount() - 1);
    p.column = std::clamp<qsizetype>(p.column, 0, line(p.line).size());
    return p;
}

TextPos EditorDocument::end() const
{
    return {lineCount() - 1, line(lineCount() - 1).size()};
}

TextPos EditorDocument::insert(TextPos at, const QString &text)
{
    at = clamp(at);
    const QString current = line(at.line);
    const QString tail = current.mid(at.column);
    const LineEnd ownEnd = lineEnd(at.line);
    const QStringList pieces = splitAtLineEnds(text);
    if (pieces.size() == 1) {
        setLine(at.line, current.left(at.column) + text + tail, ownEnd);
        return {at.line, at.column + text.size()};
    }
    // The line's end stays after its tail, so that a line pushed down keeps
    // it; a line split at its end keeps it too and the lines after are new.
    // The last line's end is the file's last and stays last.
    const bool endStaysFirst = tail.isEmpty() && at.line + 1 < lineCount();
    setLine(at.line, current.left(at.column) + pieces.first(), endStaysFirst ? ownEnd : NewEnd);
    const auto added = static_cast<size_t>(pieces.size() - 1);
    Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(at.line + 1), added, quint64(0));
    for (qsizetype k = 1; k < pieces.size() - 1; ++k)
        setLine(at.line + k, pieces.at(k), NewEnd);
    const qsizetype last = at.line + pieces.size() - 1;
    setLine(last, pieces.last() + tail, endStaysFirst ? NewEnd : ownEnd);
    return {last, pieces.last().size()};
}

void EditorDocument::remove(TextPos from, TextPos to)
{
    from = clamp(from);
    to = clamp(to);
    if (to < from) std::swap(from, to);
    if (from == to) return;
    const QString first = line(from.line);
    const QString last = from.line == to.line ? first : line(to.line);
    const QString joined = first.left(from.column) + last.mid(to.column);
    // The end after the removed text stays, unless whole lines after a line
    // are removed (from its end to the end of a line that is not the last).
    const bool wholeLinesAfter = from.line < to.line && from.column == first.size() &&
                                 to.column == last.size() && to.line + 1 < lineCount();
    const LineEnd end = lineEnd(wholeLinesAfter ? from.line : to.line);
    for (qsizetype i = from.line + 1; i <= to.line; ++i)
        releaseLine(i);
    Lines.erase(Lines.begin() + static_cast<std::ptrdiff_t>(from.line + 1),
                Lines.begin() + static_cast<std::ptrdiff_t>(to.line + 1));
    setLine(from.line, joined, end);
}

QString EditorDocument::text(TextPos from, TextPos to) const
{
    from = clamp(from);
    to = clamp(to);
    if (to < from) std::swap(from, to);
    if (from.line == to.line) return line(from.line).mid(from.column, to.column - from.column);
    QString result = line(from.line).mid(from.column);
    for (qsizetype i = from.line + 1; i < to.line; ++i)
        result += QLatin1Char('\n') + line(i);
    result += QLatin1Char('\n') + line(to.line).left(to.column);
    return result;
}

qint64 EditorDocument::memoryUse() const
{
    qint64 bytes = Bytes.capacity() + static_cast<qint64>(Lines.capacity() * sizeof(quint64));
    for (const EditedLine &s : Edited)
        bytes += s.text.capacity() * 2 + static_cast<qint64>(sizeof(EditedLine));
    return bytes;
}

EditorDocument::SaveResult EditorDocument::save(const QString &path) const
{
    SaveResult result;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {false, file.errorString(), -1, QChar()};

    const bool utf16 = Enc == Encoding::Utf16LE || Enc == Encoding::Utf16BE;
    const bool legacy = Enc == Encoding::Big5 || Enc == Encoding::Gb18030;
    const bool rawOriginals = !utf16; // unchanged lines are written as they were read
    QStringEncoder utf16Encoder(Enc == Encoding::Utf16BE ? QStringConverter::Utf16BE
                                                         : QStringConverter::Utf16LE);
    QByteArray buffer;
    constexpr qsizetype Flush = 1024 * 1024;
    buffer.reserve(Flush + 4096);
    if (Enc == Encoding::Utf8Bom) buffer += "\xEF\xBB\xBF";
    if (Enc == Encoding::Utf16LE) buffer += "\xFF\xFE";
    if (Enc == Encoding::Utf16BE) buffer += "\xFE\xFF";
    // Indexed by LineEnd.
    const std::array<QByteArray, 4> endBytes = [&] {
        std::array<QByteArray, 4> ends{QByteArray(), "\r\n", "\n", "\r"};
        if (utf16)
            for (QByteArray &e : ends)
                e = utf16Encoder.encode(QString::fromLatin1(e));
        return ends;
    }();

    const char *d = Bytes.constData();
    for (qsizetype i = 0; i < lineCount(); ++i) {
        const quint64 v = Lines[static_cast<size_t>(i)];
        LineEnd end = LineEnd::None;
        if (rawOriginals && !(v & EditedBit)) {
            const auto offset = static_cast<qsizetype>(v);
            buffer.append(d + offset, originalEnd(offset, &end) - offset);
        } else {
            const QString text = line(i);
            end = lineEnd(i);
            if (Enc == Encoding::Latin1) {
                for (QChar c : text)
                    if (c.unicode() > 0xFF) {
                        file.cancelWriting();
                        return {false, QString(), i, c};
                    }
                buffer += text.toLatin1();
            } else if (legacy) {
                // A character the encoding cannot hold does not come back the same.
                QStringEncoder encoder(codecName(Enc), QStringConverter::Flag::Stateless);
                const QByteArray bytes = encoder.encode(text);
                if (encoder.hasError() || decode(bytes.constData(), bytes.size()) != text) {
                    file.cancelWriting();
                    return {false, QString(), i, firstUnwritable(text, Enc)};
                }
                buffer += bytes;
            } else if (utf16) {
                buffer += QByteArray(utf16Encoder.encode(text));
            } else {
                buffer += text.toUtf8();
            }
        }
        if (end == LineEnd::None && i + 1 < lineCount()) end = NewEnd;
        buffer += endBytes[static_cast<size_t>(end)];
        if (buffer.size() >= Flush) {
            if (file.write(buffer) != buffer.size()) {
                const QString why = file.errorString();
                file.cancelWriting();
                return {false, why, -1, QChar()};
            }
            buffer.clear();
        }
    }
    if (file.write(buffer) != buffer.size()) return {false, file.errorString(), -1, QChar()};
    // On the disk before it replaces the file, the folder after.
    if (QString why; !TextFile::commit(file, &why)) return {false, why, -1, QChar()};
    return result;
}
