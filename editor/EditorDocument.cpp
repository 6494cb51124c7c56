/*
 * Holds a text file as blocks of lines: an unedited block is a byte range of the file (mapped, or
 * read into memory), and an edited block holds decoded lines, each with its own line end. load
 * works out the encoding from a byte-order mark or the caller, then maps or reads the bytes; index
 * splits them into blocks, possibly on a background thread, and publishes batches under IndexLock
 * while readers wait with waitForLine/waitIndexed or read through reading(). Edits wait for the
 * whole index, turn the blocks they touch into line lists and rebuild Starts, the first line
 * number of each block. save writes runs of unedited blocks as the file's raw bytes and re-encodes
 * everything else.
 */
#include "EditorDocument.h"

#include "MappedFileGuard.h"
#include "TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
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
    // A text that ends in CR or LF gets an empty last piece, the line that break opens, and so
    // does the empty text; insert treats anything with more than one piece as a change across
    // lines.
    if (text.isEmpty() || text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        pieces << QString();
    return pieces;
}

const char *codecName(EditorDocument::Encoding encoding)
{
    // Any encoding other than Big5 gets the GB18030 name.
    return encoding == EditorDocument::Encoding::Big5 ? "Big5" : "GB18030";
}

// Whether a decoded text holds characters that no program text uses: the
// decoders give the private use area for byte pairs the encoding leaves
// unassigned, U+FFFD for bytes they cannot read, C1 controls for lone bytes.
bool unlikelyText(const QString &text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // The C1 control range, the private use area and the replacement character; a single one
        // is enough to reject the text.
        if ((u >= 0x80 && u <= 0x9F) || (u >= 0xE000 && u <= 0xF8FF) || u == 0xFFFD) return true;
    }
    return false;
}

// Whether the bytes from `from` on decode without error: as UTF-8, or in a
// legacy encoding by its name (and then into characters a text would use). In pieces that end at a line end (no encoding
// here uses CR or LF inside a character), so that no character is cut in two.
bool decodesWhole(QByteArrayView bytes, qsizetype from, EditorDocument::Encoding encoding)
{
    constexpr qsizetype Chunk = 4 * 1024 * 1024;
    const qsizetype n = bytes.size();
    for (qsizetype at = from; at < n;) {
        // Pieces are 4 MiB, extended to just past the next CR or LF; with no line end left, the
        // piece runs to the end of the bytes. Each piece therefore starts at a line start and can
        // use a fresh stateless decoder.
        qsizetype end = std::min(n, at + Chunk);
        while (end < n && bytes[end - 1] != '\n' && bytes[end - 1] != '\r')
            ++end;
        QStringDecoder decoder = encoding == EditorDocument::Encoding::Utf8
                                     ? QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless)
                                     : QStringDecoder(codecName(encoding), QStringConverter::Flag::Stateless);
        const QString piece = decoder.decode(bytes.sliced(at, end - at));
        if (decoder.hasError()) return false;
        // A UTF-8 decode error already catches bad bytes, so the extra check on the decoded
        // characters applies only to the legacy encodings.
        if (encoding != EditorDocument::Encoding::Utf8 && unlikelyText(piece)) return false;
        at = end;
    }
    return true;
}

// The first character of `text` that `encoding` cannot write.
QChar firstUnwritable(const QString &text, EditorDocument::Encoding encoding)
{
    for (QChar c : text) {
        // Each character is encoded by itself and decoded back, and the first one that raises an
        // error or does not come back unchanged is returned.
        QStringEncoder encoder(codecName(encoding), QStringConverter::Flag::Stateless);
        const QByteArray bytes = encoder.encode(QString(c));
        QStringDecoder decoder(codecName(encoding), QStringConverter::Flag::Stateless);
        if (encoder.hasError() || QString(decoder.decode(bytes)) != QString(c)) return c;
    }
    // U+FFFD when every character round-trips on its own.
    return QChar(0xFFFD);
}

// Whether any byte is above 127, eight bytes at a time.
bool hasHighBytes(const char *d, qsizetype n)
{
    quint64 bits = 0;
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 word;
        std::memcpy(&word, d + i, 8);
        // The OR of all the bytes: if any byte has its high bit set, some lane of the mask below
        // is set. For example, 'a' (0x61) ORed with 0xC3 keeps 0x80.
        bits |= word;
    }
    for (; i < n; ++i)
        bits |= static_cast<unsigned char>(d[i]);
    return (bits & 0x8080808080808080ULL) != 0;
}

// Whether the file's bytes may be mapped: a map of a file on a network share
// or a removable disk faults when the share or the disk goes away, so those
// are read into memory. Told by the file system's type; a volume Qt cannot
// name (a network drive on Windows) counts as a share.
bool safeToMap(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // A UNC path (two leading slashes or backslashes) is a network share.
    if (absolute.startsWith(QLatin1String("//")) || absolute.startsWith(QLatin1String("\\\\"))) return false;
    const QStorageInfo storage(absolute);
    // A volume that is invalid or has no device name is treated as a share and read into memory.
    if (!storage.isValid() || storage.device().isEmpty()) return false;
    const QByteArray type = storage.fileSystemType().toLower();
    static const char *const copied[] = {"nfs",   "cifs",  "smb",  "9p",      "fuse",   "sshfs", "afs",
                                         "ncp",   "davfs", "coda", "vboxsf",  "vfat",   "msdos", "fat",
                                         "exfat", "udf",   "iso9660", "hfs", "ceph", "gluster", "lustre"};
    // A prefix match, so "fuse" also covers "fuseblk" and "hfs" covers "hfsplus".
    for (const char *prefix : copied)
        if (type.startsWith(prefix)) return false;
    return true;
}

// Shared by all documents and atomic because changed() also runs on the indexing thread; each
// change takes a value that has not been used before, by this document or any other.
std::atomic<quint64> Generations{0};

} // namespace

EditorDocument::EditorDocument()
{
    // Starts as a single empty line, fully indexed.
    clear();
}

EditorDocument::~EditorDocument()
{
    // The indexer reads Data, so it is joined before the mapping goes away.
    stopIndexing();
    unmap();
}

void EditorDocument::unmap()
{
    // The guard is removed before the QFile in Source unmaps, so the guard never covers memory
    // that is no longer mapped.
    if (!Map) return;
    Platform::unguardMapping(Map);
    Source->unmap(Map);
    Map = nullptr;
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
    // Each of these two interface languages tries only its own encoding; any other language tries
    // both, in the order below.
    if (languageName == QStringLiteral("繁體中文")) return {Encoding::Big5};
    if (languageName == QStringLiteral("简体中文")) return {Encoding::Gb18030};
    // Programs from Taiwanese machines first; a GBK file that Big5 cannot read next.
    return {Encoding::Big5, Encoding::Gb18030};
}

QString EditorDocument::decode(const char *bytes, qsizetype size) const
{
    // The default branch covers the UTF-8 variants and UTF-16, because the bytes of a UTF-16 file
    // were converted to UTF-8 on load.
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

void EditorDocument::stopIndexing()
{
    if (Indexer.joinable()) {
        // The indexer checks Stop before each line and ends as Cancelled; Stop is then cleared so
        // the next index can run.
        Stop = true;
        Indexer.join();
    }
    Stop = false;
}

template <class F> auto EditorDocument::reading(F &&f) const
{
    // Once Complete is set with release order, the indexer writes these fields no more, so they
    // are read without the lock; before that, reading goes through IndexLock.
    if (Complete.load(std::memory_order_acquire)) return f();
    std::lock_guard<std::mutex> lock(IndexLock);
    return f();
}

void EditorDocument::changed()
{
    Generation = ++Generations;
}

void EditorDocument::emptyText()
{
    // One edited, empty line: Starts is {0} and Total is 1, so the text is never without a line.
    Enc = BytesAs = Encoding::Utf8;
    Blocks.clear();
    Block empty;
    empty.count = 1;
    empty.edited = true;
    empty.lines.resize(1);
    Blocks.push_back(std::move(empty));
    Starts.assign(1, 0);
    Total = 1;
    Longest = 0;
}

void EditorDocument::clear()
{
    stopIndexing();
    unmap();
    Source.reset();
    Owned = QByteArray();
    Data = nullptr;
    Size = 0;
    emptyText();
    // New line ends are CR LF until an index finds that another kind is most common.
    NewEnd = LineEnd::CrLf;
    Status = LoadStatus::Ok;
    IndexedBytes = 0;
    Complete.store(true, std::memory_order_release);
    changed();
}

EditorDocument::LoadResult EditorDocument::load(const QString &path, qint64 maxSize, const Progress &progress)
{
    return load(path, ReadAs{}, maxSize, progress);
}

EditorDocument::LoadResult EditorDocument::load(const QString &path, const ReadAs &as, qint64 maxSize,
                                                const Progress &progress)
{
    clear();
    // maxSize is compared with the size on disk before any byte is read.
    if (!QFileInfo::exists(path)) return {LoadStatus::Missing, QString()};
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) return {LoadStatus::NotReadable, file->errorString()};
    const qint64 expected = file->size();
    if (expected > maxSize) return {LoadStatus::TooLarge, QString()};

    // peek does not consume the mark: UTF-8 skips it through start, and UTF-16 slices it off after
    // reading.
    const QByteArray head = file->peek(3);
    const auto marked = [&head](const char *mark) { return head.startsWith(mark); };
    qint64 start = 0;
    Encoding utf16 = Encoding::Utf8;
    // Given an encoding, that encoding is used. For example, Big5 gives Enc and BytesAs of Big5,
    // start 0 and decided true; UTF-8 BOM skips the mark only when the file has one.
    if (as.exactly) {
        Enc = *as.exactly;
        if (Enc == Encoding::Utf16LE || Enc == Encoding::Utf16BE)
            utf16 = Enc;
        else if (Enc == Encoding::Utf8Bom && marked("\xEF\xBB\xBF"))
            start = 3;
        if (utf16 == Encoding::Utf8 && Enc != Encoding::Utf8Bom) BytesAs = Enc;
    } else if (marked("\xFF\xFE") || marked("\xFE\xFF")) {
        // FF FE is little endian and FE FF is big endian.
        Enc = utf16 = marked("\xFF\xFE") ? Encoding::Utf16LE : Encoding::Utf16BE;
    } else if (marked("\xEF\xBB\xBF")) {
        Enc = Encoding::Utf8Bom;
        start = 3;
    }
    // The encoding is known from the mark or the caller; else the index finds it.
    const bool decided = as.exactly || Enc != Encoding::Utf8;

    // Only bytes that are read as they are can be mapped (UTF-16 must be converted), and only
    // non-empty files of at least MapAtLeast bytes on a local, fixed file system.
    if (utf16 == Encoding::Utf8 && expected > 0 && expected >= MapAtLeast && safeToMap(path)) {
        // Remembered so that save can tell whether the mapped file was rewritten in the meantime.
        MapTime = file->fileTime(QFileDevice::FileModificationTime);
        Map = file->map(0, expected);
        if (Map) Platform::guardMapping(Map, expected);
    }
    // A failed map falls back to reading.
    if (!Map) {
        // Read in pieces, so that a large file can show its progress and be given up.
        constexpr qint64 Piece = 16 * 1024 * 1024;
        QByteArray data;
        data.reserve(expected);
        while (data.size() < expected) {
            const qint64 before = data.size();
            data.resize(before + std::min(Piece, expected - before));
            const qint64 got = file->read(data.data() + before, data.size() - before);
            if (got < 0) {
                const QString why = file->errorString();
                clear();
                return {LoadStatus::NotReadable, why};
            }
            data.resize(before + got);
            // A short read keeps only what arrived; a read of zero stops the loop with less data
            // than expected.
            if (got == 0) break; // the file became shorter
            // Reading is the first half of the work, finding the lines the second.
            if (progress && !progress(data.size(), 2 * expected)) {
                clear();
                return {LoadStatus::Cancelled, QString()};
            }
        }
        if (utf16 != Encoding::Utf8) {
            const char *mark = utf16 == Encoding::Utf16LE ? "\xFF\xFE" : "\xFE\xFF";
            QStringDecoder decoder(utf16 == Encoding::Utf16LE ? QStringConverter::Utf16LE
                                                              : QStringConverter::Utf16BE);
            // Without the mark (an encoding given by the caller), all the bytes are decoded.
            const QString text = decoder.decode(QByteArrayView(data).sliced(marked(mark) ? 2 : 0));
            data = QByteArray();
            // A NUL character means the file is not text.
            if (text.contains(QChar(0))) {
                clear();
                return {LoadStatus::NotText, QString()};
            }
            // Stored as UTF-8, so index and decode handle UTF-16 files like any other. Enc stays
            // UTF-16 for save, while BytesAs stays Utf8.
            data = text.toUtf8();
        }
        Owned = std::move(data);
    }
    // A copy needs the file no longer (an open file could not be replaced by a save on Windows).
    if (Map) Source = std::move(file);
    Data = Map ? reinterpret_cast<const char *>(Map) : Owned.constData();
    Size = Map ? expected : Owned.size();
    if (!Map && utf16 == Encoding::Utf8 && Size > maxSize) {
        clear();
        return {LoadStatus::TooLarge, QString()};
    }

    // The index starts empty, and Complete is false, so readers take the lock and waiters block
    // until lines arrive.
    Blocks.clear();
    Starts.clear();
    Total = 0;
    Complete.store(false, std::memory_order_release);
    changed();
    if (as.inBackground) {
        // The lambda holds its own copy of `as`, and no progress is given; the caller learns the
        // outcome later from indexStatus.
        Indexer = std::thread([this, start, as, decided] { index(start, as, decided, {}); });
        return {};
    }
    const bool read = !Map;
    // For read files the lines are the second half of the work: at 16 MB of a 100 MB file it
    // reports 116 of 200. A mapped file reports 16 of 100.
    index(start, as, decided, !progress ? Progress() : [&progress, read, this](qint64 done, qint64 total) {
        return read ? progress(total + done, 2 * total) : progress(done, total);
    });
    // NotText or Cancelled: the document goes back to one empty line.
    if (Status != LoadStatus::Ok) {
        const LoadStatus status = Status;
        clear();
        return {status, QString()};
    }
    return {};
}

void EditorDocument::index(qint64 start, const ReadAs &as, bool decided, const Progress &progress)
{
    const char *const d = Data;
    const char *const end = d + Size;
    const char *p = d + start;
    std::vector<Block> batch;
    Block block;
    block.from = start;
    qsizetype crLfs = 0, lfs = 0, crs = 0, longest = 0;
    bool utf8 = true; // the bytes seen so far are UTF-8
    LoadStatus status = LoadStatus::Ok;
    constexpr qint64 ReportEvery = 16 * 1024 * 1024;
    qint64 nextReport = start + ReportEvery;
    bool first = true;
    // How the lines found so far are shown until the whole file tells: the
    // first block that is not UTF-8 picks the encoding its bytes read in, so
    // the first screen of a legacy file is never shown as broken UTF-8.
    std::optional<Encoding> shownAs;

    // Under IndexLock, appends the batch and sets each block's first line number to the Total
    // before it. It also updates BytesAs, Longest and IndexedBytes, then wakes threads waiting for
    // lines.
    const auto publish = [&] {
        std::lock_guard<std::mutex> lock(IndexLock);
        if (shownAs) BytesAs = *shownAs;
        for (Block &b : batch) {
            Starts.push_back(Total);
            Total += b.count;
            Blocks.push_back(std::move(b));
        }
        batch.clear();
        Longest = std::max(Longest, longest);
        IndexedBytes.store(p - d, std::memory_order_relaxed);
        IndexGrew.notify_all();
    };
    const auto closeBlock = [&](const char *at) {
        block.to = at - d;
        const char *bytes = d + block.from;
        const auto length = static_cast<size_t>(block.to - block.from);
        // A NUL byte anywhere in the block makes the file NotText, and the loop stops after this
        // block.
        if (std::memchr(bytes, 0, length)) status = LoadStatus::NotText;
        // Blocks are checked only until one fails as UTF-8. That block's bytes are then tried in
        // each legacy encoding in turn, and if none decodes it cleanly it is shown as Latin-1.
        if (!decided && utf8 && hasHighBytes(bytes, qsizetype(length))) {
            QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
            const QString text = decoder.decode(QByteArrayView(bytes, qsizetype(length)));
            utf8 = !decoder.hasError();
            if (!utf8) {
                shownAs = Encoding::Latin1;
                for (Encoding legacy : as.legacy)
                    if (decodesWhole(QByteArrayView(d, block.to), block.from, legacy)) {
                        shownAs = legacy;
                        break;
                    }
            }
        }
        batch.push_back(std::move(block));
        block = Block();
        block.from = at - d;
        // The first lines at once, for the first screen; then in batches.
        if (first || batch.size() >= 256) {
            publish();
            first = false;
        }
    };

    for (;;) {
        if (Stop.load(std::memory_order_relaxed)) {
            status = LoadStatus::Cancelled;
            break;
        }
        // Progress every 16 MiB of bytes; a false return cancels.
        if (progress && p - d >= nextReport) {
            nextReport = (p - d) + ReportEvery;
            if (!progress(p - d, Size)) {
                status = LoadStatus::Cancelled;
                break;
            }
        }
        // Lines end at LF, CR LF or a lone CR.
        const char *lf = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char *lineEnd = lf ? lf : end;
        const char *cr = static_cast<const char *>(std::memchr(p, '\r', static_cast<size_t>(lineEnd - p)));
        const char *next = end;
        if (cr && (cr + 1 < lineEnd || !lf)) { // a CR that ends a line by itself
            longest = std::max<qsizetype>(longest, cr - p);
            ++crs;
            next = cr + 1;
        } else if (lf) {
            longest = std::max<qsizetype>(longest, (cr ? cr : lf) - p);
            ++(cr ? crLfs : lfs);
            next = lf + 1;
        } else {
            longest = std::max<qsizetype>(longest, end - p);
        }
        ++block.count;
        p = next;
        // The file's last line end is the last line's, not the start of an empty line.
        if (p == end) break;
        // A block closes at MaxLines lines or MaxBlockBytes bytes, and always just after a line
        // end.
        if (block.count >= MaxLines || (p - d) - block.from >= MaxBlockBytes) closeBlock(p);
        if (status != LoadStatus::Ok) break;
    }
    if (status == LoadStatus::Ok) closeBlock(end);

    Encoding enc = Enc, bytesAs = BytesAs;
    // The final encoding needs the whole file, from start, to decode cleanly in a legacy encoding;
    // the first one that does is used, otherwise Latin-1.
    if (status == LoadStatus::Ok && !decided && !utf8) {
        enc = Encoding::Latin1;
        for (Encoding legacy : as.legacy)
            if (decodesWhole(QByteArrayView(d, Size), start, legacy)) {
                enc = legacy;
                break;
            }
        bytesAs = enc;
    }
    if (progress && status == LoadStatus::Ok) progress(Size, Size);

    // Publishes the last block and the last shownAs before the final fields are set.
    publish();
    std::lock_guard<std::mutex> lock(IndexLock);
    Status = status;
    if (status == LoadStatus::Ok) {
        Enc = enc;
        BytesAs = bytesAs;
        // LF wins with more LFs than CR LFs and at least as many as CRs; CR needs strictly more
        // than both; otherwise CR LF stays. For example, 3 LF and 3 CR LF gives CR LF.
        if (lfs > crLfs && lfs >= crs)
            NewEnd = LineEnd::Lf;
        else if (crs > crLfs && crs > lfs)
            NewEnd = LineEnd::Cr;
    } else {
        emptyText(); // nothing of the file is shown
    }
    changed();
    // Set last, after every field, so that lock-free readers see the final values; the notify
    // wakes all waiters.
    Complete.store(true, std::memory_order_release);
    IndexGrew.notify_all();
}

qsizetype EditorDocument::knownLineCount() const
{
    // Only the lines indexed so far; lineCount waits for all of them.
    return reading([this] { return Total; });
}

void EditorDocument::waitIndexed() const
{
    if (isIndexed()) return;
    std::unique_lock<std::mutex> lock(IndexLock);
    IndexGrew.wait(lock, [this] { return Complete.load(std::memory_order_acquire); });
}

void EditorDocument::waitForLine(qsizetype line) const
{
    if (isIndexed()) return;
    std::unique_lock<std::mutex> lock(IndexLock);
    // Wakes when the line exists or the index has ended, even if the file turned out shorter.
    IndexGrew.wait(lock, [this, line] { return Complete.load(std::memory_order_acquire) || Total > line; });
}

EditorDocument::LoadStatus EditorDocument::indexStatus() const
{
    return reading([this] { return Status; });
}

EditorDocument::Encoding EditorDocument::encoding() const
{
    return reading([this] { return Enc; });
}

qsizetype EditorDocument::lineCount() const
{
    waitIndexed();
    return Total;
}

EditorDocument::LineEnd EditorDocument::newLineEnd() const
{
    return reading([this] { return NewEnd; });
}

qsizetype EditorDocument::longestLine() const
{
    return reading([this] { return Longest; });
}

size_t EditorDocument::blockOf(qsizetype line) const
{
    const auto at = std::upper_bound(Starts.begin(), Starts.end(), line);
    return static_cast<size_t>(std::max<std::ptrdiff_t>(0, at - Starts.begin() - 1));
}

qint64 EditorDocument::originalEnd(qint64 offset, qint64 limit, LineEnd *how) const
{
    const char *d = Data;
    const char *p = d + offset;
    const auto n = static_cast<size_t>(limit - offset);
    const char *lf = static_cast<const char *>(std::memchr(p, '\n', n));
    // A CR before the first LF ends the line, and it is CR LF when the byte after it is an LF.
    // Without either, the line runs to `limit` and has no end; the returned offset is the first
    // byte of the end.
    const char *cr = static_cast<const char *>(std::memchr(p, '\r', lf ? size_t(lf - p) : n));
    if (cr) {
        *how = cr + 1 < d + Size && cr[1] == '\n' ? LineEnd::CrLf : LineEnd::Cr;
        return cr - d;
    }
    if (lf) {
        *how = LineEnd::Lf;
        return lf - d;
    }
    *how = LineEnd::None;
    return limit;
}

const std::vector<qint64> &EditorDocument::lineStarts(size_t b) const
{
    // The last block asked for on this thread: lines read one after another
    // look through each block once.
    thread_local struct
    {
        const EditorDocument *doc = nullptr;
        quint64 generation = 0;
        size_t block = 0;
        std::vector<qint64> starts;
    } cache;
    // A hit needs the same document, generation and block; every edit changes Generation, so
    // starts from before an edit are never reused. The cache is per thread, so the indexer and the
    // reader do not share it.
    if (cache.doc == this && cache.generation == Generation && cache.block == b) return cache.starts;
    const Block &block = Blocks[b];
    cache.starts.clear();
    qint64 at = block.from;
    for (qsizetype k = 0; k < block.count; ++k) {
        cache.starts.push_back(at);
        LineEnd how;
        at = originalEnd(at, block.to, &how);
        // Step over the line end: 2 bytes for CR LF, 1 for LF or CR, and 0 after the last line.
        at += how == LineEnd::CrLf ? 2 : how == LineEnd::None ? 0 : 1;
    }
    cache.doc = this;
    cache.generation = Generation;
    cache.block = b;
    return cache.starts;
}

QString EditorDocument::lineAt(qsizetype i) const
{
    const size_t b = blockOf(i);
    const Block &block = Blocks[b];
    const auto k = static_cast<size_t>(i - Starts[b]);
    // An edited block holds its lines directly; an unedited one decodes them from the file's bytes
    // each time.
    if (block.edited) return block.lines[k].text;
    const qint64 from = lineStarts(b)[k];
    LineEnd how;
    const qint64 to = originalEnd(from, block.to, &how);
    return decode(Data + from, to - from);
}

EditorDocument::LineEnd EditorDocument::lineEndAt(qsizetype i) const
{
    const size_t b = blockOf(i);
    const Block &block = Blocks[b];
    const auto k = static_cast<size_t>(i - Starts[b]);
    if (block.edited) return block.lines[k].end;
    LineEnd how;
    originalEnd(lineStarts(b)[k], block.to, &how);
    return how;
}

QString EditorDocument::line(qsizetype i) const
{
    if (i < 0) return QString();
    waitForLine(i);
    // A line past the end of a finished, shorter index is empty.
    return reading([this, i] { return i < Total ? lineAt(i) : QString(); });
}

EditorDocument::LineEnd EditorDocument::lineEnd(qsizetype i) const
{
    if (i < 0) return LineEnd::None;
    waitForLine(i);
    return reading([this, i] { return i < Total ? lineEndAt(i) : LineEnd::None; });
}

void EditorDocument::materialize(size_t b)
{
    Block &block = Blocks[b];
    if (block.edited) return;
    std::vector<EditedLine> lines;
    lines.reserve(static_cast<size_t>(block.count));
    const std::vector<qint64> starts = lineStarts(b);
    // Decodes each line of the block with its original line end; from then on the block no longer
    // reads Data.
    for (qint64 from : starts) {
        LineEnd how;
        const qint64 to = originalEnd(from, block.to, &how);
        lines.push_back({decode(Data + from, to - from), how});
    }
    block.lines = std::move(lines);
    block.edited = true;
    // Marking the block as edited changes how its lines are found, so the cached starts are
    // dropped.
    changed();
}

void EditorDocument::setLine(qsizetype i, const QString &text, LineEnd end)
{
    const size_t b = blockOf(i);
    materialize(b);
    Blocks[b].lines[static_cast<size_t>(i - Starts[b])] = {text, end};
    // Longest only grows: shortening or removing a line does not lower it.
    Longest = std::max(Longest, text.size());
    changed();
}

void EditorDocument::recount(size_t fromBlock)
{
    Starts.resize(Blocks.size());
    // Rebuilds Starts from fromBlock on (never before block 1, since Starts[0] is 0). With block
    // counts {100, 50, 20}, recount(1) gives Starts {0, 100, 150} and Total 170.
    for (size_t j = std::max<size_t>(fromBlock, 1); j < Blocks.size(); ++j)
        Starts[j] = Starts[j - 1] + Blocks[j - 1].count;
    if (!Starts.empty()) Starts[0] = 0;
    Total = Starts.back() + Blocks.back().count;
    changed();
}

void EditorDocument::splitBlock(size_t b)
{
    std::vector<EditedLine> lines = std::move(Blocks[b].lines);
    std::vector<Block> pieces;
    // Cuts the lines into pieces of MaxLines; 2·MaxLines+1 lines become MaxLines, MaxLines and 1.
    // The pieces are edited, so their byte ranges are never read.
    for (size_t at = 0; at < lines.size(); at += MaxLines) {
        Block piece;
        piece.edited = true;
        const size_t n = std::min<size_t>(MaxLines, lines.size() - at);
        piece.lines.assign(std::make_move_iterator(lines.begin() + std::ptrdiff_t(at)),
                           std::make_move_iterator(lines.begin() + std::ptrdiff_t(at + n)));
        piece.count = qsizetype(n);
        pieces.push_back(std::move(piece));
    }
    Blocks[b] = std::move(pieces.front());
    Blocks.insert(Blocks.begin() + std::ptrdiff_t(b + 1), std::make_move_iterator(pieces.begin() + 1),
                  std::make_move_iterator(pieces.end()));
}

void EditorDocument::insertLines(qsizetype at, qsizetype n)
{
    // Inserting at Total appends to the last block; for example, at 10 in a 10-line text the lines
    // go after that block's last line.
    const size_t b = at >= Total ? Blocks.size() - 1 : blockOf(at);
    materialize(b);
    Block &block = Blocks[b];
    block.lines.insert(block.lines.begin() + std::ptrdiff_t(at - Starts[b]), size_t(n), EditedLine());
    block.count = qsizetype(block.lines.size());
    // A block is split only once it passes twice MaxLines, so small insertions do not split it
    // each time.
    if (block.count > 2 * MaxLines) splitBlock(b);
    recount(b);
}

void EditorDocument::eraseLines(qsizetype from, qsizetype to)
{
    const size_t b0 = blockOf(from), b1 = blockOf(to - 1);
    // Takes lines [a, z) out of block b; true when that is the whole block.
    const auto cut = [this](size_t b, qsizetype a, qsizetype z) {
        // A whole block is left for the caller to erase, without decoding its lines.
        if (a == 0 && z == Blocks[b].count) return true;
        materialize(b);
        Block &block = Blocks[b];
        block.lines.erase(block.lines.begin() + std::ptrdiff_t(a), block.lines.begin() + std::ptrdiff_t(z));
        block.count = qsizetype(block.lines.size());
        return false;
    };
    if (b0 == b1) {
        if (cut(b0, from - Starts[b0], to - Starts[b0])) Blocks.erase(Blocks.begin() + std::ptrdiff_t(b0));
    } else {
        // Cuts the partial ends first; the blocks strictly between b0 and b1 always go. For
        // example, b0=2 cut in part and b1=5 taken whole erase blocks 3 to 5.
        const bool lastWhole = cut(b1, 0, to - Starts[b1]);
        const bool firstWhole = cut(b0, from - Starts[b0], Blocks[b0].count);
        Blocks.erase(Blocks.begin() + std::ptrdiff_t(firstWhole ? b0 : b0 + 1),
                     Blocks.begin() + std::ptrdiff_t(lastWhole ? b1 + 1 : b1));
    }
    // Recounts from b0, or from the last block when b0 and everything after it were erased.
    recount(std::min(b0, Blocks.size() - 1));
}

TextPos EditorDocument::clamp(TextPos p) const
{
    waitForLine(std::max<qsizetype>(0, p.line));
    const qsizetype count = knownLineCount();
    // For example, (5, 99) in a three-line text whose last line has four characters becomes (2,
    // 4).
    p.line = std::clamp<qsizetype>(p.line, 0, count - 1);
    p.column = std::clamp<qsizetype>(p.column, 0, line(p.line).size());
    return p;
}

TextPos EditorDocument::end() const
{
    return {lineCount() - 1, line(lineCount() - 1).size()};
}

TextPos EditorDocument::insert(TextPos at, const QString &text)
{
    // Edits change Blocks, which the indexer may still be appending to, so the whole index must be
    // finished first.
    waitIndexed();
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
    insertLines(at.line + 1, pieces.size() - 1);
    setLine(at.line, current.left(at.column) + pieces.first(), endStaysFirst ? ownEnd : NewEnd);
    for (qsizetype k = 1; k < pieces.size() - 1; ++k)
        setLine(at.line + k, pieces.at(k), NewEnd);
    const qsizetype last = at.line + pieces.size() - 1;
    setLine(last, pieces.last() + tail, endStaysFirst ? NewEnd : ownEnd);
    return {last, pieces.last().size()};
}

void EditorDocument::remove(TextPos from, TextPos to)
{
    waitIndexed();
    from = clamp(from);
    to = clamp(to);
    // Either order is accepted.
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
    // The lines after from.line up to to.line go; the first line takes the joined text.
    if (from.line < to.line) eraseLines(from.line + 1, to.line + 1);
    setLine(from.line, joined, end);
}

void EditorDocument::setLineText(qsizetype i, const QString &text)
{
    waitIndexed();
    // An index out of range is ignored; the line keeps its line end.
    if (i < 0 || i >= Total) return;
    setLine(i, text, lineEndAt(i));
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
    return reading([this] {
        // Only memory the program itself holds: mapped bytes are not counted, and each QChar takes
        // 2 bytes.
        qint64 bytes = Owned.capacity() + qint64(Blocks.capacity() * sizeof(Block)) +
                       qint64(Starts.capacity() * sizeof(qsizetype));
        for (const Block &block : Blocks)
            for (const EditedLine &line : block.lines)
                bytes += line.text.capacity() * 2 + qint64(sizeof(EditedLine));
        return bytes;
    });
}

EditorDocument::SaveResult EditorDocument::save(const QString &path, const SaveProgress &progress) const
{
    waitIndexed();
    // QSaveFile writes to a temporary file that replaces the target only on commit; cancelWriting
    // discards it.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {false, file.errorString(), -1, QChar()};

    const bool utf16 = Enc == Encoding::Utf16LE || Enc == Encoding::Utf16BE;
    const bool legacy = Enc == Encoding::Big5 || Enc == Encoding::Gb18030;
    // The stored bytes of a UTF-16 file are a UTF-8 conversion, so every line of it is re-encoded.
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

    qint64 written = 0;
    // Progress is capped at the file's size, because the edited text can be larger than the file.
    const qint64 total = std::max<qint64>(1, Size);
    const auto write = [&](const char *bytes, qint64 n) {
        if (file.write(bytes, n) != n) return false;
        written += n;
        if (progress) progress(std::min(written, total), total);
        return true;
    };
    // A mapped file shortened or rewritten by another program: what was
    // written of its unchanged lines is not what the text showed (or could
    // not be read at all).
    const auto sourceChanged = [this] {
        // Faults during reads of the map, a changed size or a changed modification time all count
        // as a rewrite.
        return Map && (Platform::mappingFaults(Map) > 0 || Source->size() != Size ||
                       Source->fileTime(QFileDevice::FileModificationTime) != MapTime);
    };
    const auto failed = [&] {
        // The error string is taken before cancelWriting.
        SaveResult result{false, file.errorString(), -1, QChar()};
        file.cancelWriting();
        result.sourceChanged = sourceChanged();
        return result;
    };
    const auto flush = [&] {
        const bool ok = write(buffer.constData(), buffer.size());
        buffer.clear();
        return ok;
    };

    for (size_t b = 0; b < Blocks.size(); ++b) {
        const Block &block = Blocks[b];
        if (!block.edited && rawOriginals) {
            // A run of unchanged blocks: the file's own bytes, in large slices.
            qint64 from = block.from, to = block.to;
            // Unedited blocks whose byte ranges touch are written as one run; blocks removed
            // between them break it, because from then differs from to.
            while (b + 1 < Blocks.size() && !Blocks[b + 1].edited && Blocks[b + 1].from == to)
                to = Blocks[++b].to;
            // The buffer of re-encoded lines goes out first, so the text stays in order.
            if (!flush()) return failed();
            constexpr qint64 Slice = 8 * 1024 * 1024;
            for (qint64 at = from; at < to; at += Slice)
                if (!write(Data + at, std::min(Slice, to - at))) return failed();
            continue;
        }
        for (qsizetype k = 0; k < block.count; ++k) {
            const qsizetype i = Starts[b] + k;
            const QString text = lineAt(i);
            LineEnd end = lineEndAt(i);
            if (Enc == Encoding::Latin1) {
                for (QChar c : text)
                    if (c.unicode() > 0xFF) {
                        file.cancelWriting();
                        // The save stops at the first character above U+00FF, giving the line
                        // number and the character.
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
            // Only the last line may be left without a line end; any other line gets the new-line
            // end.
            if (end == LineEnd::None && i + 1 < Total) end = NewEnd;
            buffer += endBytes[static_cast<size_t>(end)];
            // The buffer goes to the file at every 1 MiB.
            if (buffer.size() >= Flush && !flush()) return failed();
        }
    }
    if (!flush()) return failed();
    // Checked after everything is written, so that a change during the save drops the temporary
    // file as well.
    if (sourceChanged()) return failed();
    // On the disk before it replaces the file, the folder after.
    if (QString why; !TextFile::commit(file, &why)) return {false, why, -1, QChar()};
    return {};
}
