#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QFile;

// A position in the text: a line (from 0) and a column in UTF-16 units.
struct TextPos
{
    qsizetype line = 0;
    qsizetype column = 0;
    auto operator<=>(const TextPos &) const = default;
};

// The text of the program editor. It keeps the file's bytes as they are on the
// disk (mapped read-only; read into memory for a file on a network share or a
// removable disk, where a map can fault) and, per block of up to 256 lines,
// where the block starts and how many lines it holds; only blocks that are
// changed are held as text of their own. So a program of millions of lines
// opens at once, takes little memory beyond its file, a line is decoded only
// when it is shown or edited, and an edit costs the same anywhere.
//
// The blocks are found on a thread of their own while the first lines are
// already shown: knownLineCount() grows until isIndexed(); lineCount(), end(),
// clamp() past the known lines, and every edit wait for the whole file.
// Reading from one other thread (const members) is safe while nothing edits.
//
class EditorDocument
{
public:
    enum class Encoding
    {
        Utf8,
        Utf8Bom,
        Utf16LE,
        Utf16BE,
        Big5,
        Gb18030,
        Latin1
    };
    // Every encoding, in the order the Reopen menu offers them.
    static const QList<Encoding> &encodings();
    // "UTF-8", "UTF-8 BOM", "UTF-16 LE", "UTF-16 BE", "Big5", "GB18030", "Latin-1".
    static QString encodingName(Encoding encoding);
    // How a file's bytes are read. `legacy`: the encodings tried, in order, on
    // bytes that are neither marked nor UTF-8, before Latin-1. `exactly`: the
    // bytes are read in that encoding whatever they hold (a byte-order mark of
    // that encoding is skipped); bytes it cannot read show as U+FFFD and are
    // written back unchanged as long as their line is not edited.
    struct ReadAs
    {
        QList<Encoding> legacy;
        std::optional<Encoding> exactly;
        // load() returns once the file is open; the lines are found on a thread
        // of its own and indexStatus() tells how that ended (NotText, when the
        // file holds NUL bytes, leaves the text empty).
        bool inBackground = false;
    };
    // The legacy encodings for the language file of this name: Big5 for
    // "繁體中文", GB18030 for "简体中文", Big5 then GB18030 for any other.
    static QList<Encoding> legacyEncodingsFor(const QString &languageName);
    enum class LoadStatus
    {
        Ok,
        Missing,     // no such file
        NotReadable, // it cannot be opened or read (the system's reason in `error`)
        NotText,     // it holds NUL characters
        TooLarge,    // it is larger than MaxFileSize
        Cancelled    // the progress callback asked to stop
    };
    struct LoadResult
    {
        LoadStatus status = LoadStatus::Ok;
        QString error; // the system's text for NotReadable
    };

    // The largest file the editor opens.
    static constexpr qint64 MaxFileSize = qint64(1) << 30;
    // Smaller files are read into memory: no other program can change them under the editor then.
    static constexpr qint64 MapFrom = 16 * 1024 * 1024;

    EditorDocument();
    ~EditorDocument();
    EditorDocument(const EditorDocument &) = delete;
    EditorDocument &operator=(const EditorDocument &) = delete;

    // Told how many of the file's bytes have been read; returning false stops the loading.
    using Progress = std::function<bool(qint64 done, qint64 total)>;

    // Replaces the text by the file's; on failure the text is left empty.
    // `progress`, when given, is called every few megabytes (not in the background).
    LoadResult load(const QString &path, qint64 maxSize = MaxFileSize, const Progress &progress = {});
    LoadResult load(const QString &path, const ReadAs &as, qint64 maxSize = MaxFileSize,
                    const Progress &progress = {});
    // Files from this size on are mapped (MapFrom unless set; tests map small files).
    void setMapFrom(qint64 bytes) { MapAtLeast = bytes; }
    struct SaveResult
    {
        bool ok = true;
        QString error;          // the system's text when writing failed
        qsizetype badLine = -1; // a line with a character the encoding cannot hold
        QChar badCharacter;     // that character
        // The file the text was read from was shortened or rewritten by another
        // program while open: its unchanged lines are no longer what was shown.
        bool sourceChanged = false;
    };
    // Told how many of the text's bytes are written.
    using SaveProgress = std::function<void(qint64 done, qint64 total)>;
    // Writes the text through a temporary file that replaces `path` when
    // complete; on failure the file is untouched. Lines that were not changed
    // are written as runs of the file's own bytes. `path` may be the file the
    // text was read from. May run on another thread while nothing edits.
    SaveResult save(const QString &path, const SaveProgress &progress = {}) const;

    // Finding the lines in the background.
    bool isIndexed() const { return Complete.load(std::memory_order_acquire); }
    qsizetype knownLineCount() const;
    // Bytes of the file looked through so far, and in all.
    qint64 indexedBytes() const { return IndexedBytes.load(std::memory_order_relaxed); }
    qint64 fileSize() const { return Size; }
    void waitIndexed() const;
    // Ok once the whole file is indexed fine; NotText when it holds NUL bytes.
    LoadStatus indexStatus() const;
    // The file's bytes are mapped (not copied into memory).
    bool isMapped() const { return Map != nullptr; }

    // How a line ends in the file; only the last line may have no end.
    enum class LineEnd : quint8
    {
        None,
        CrLf,
        Lf,
        Cr
    };

    // An empty text (one empty line), written as UTF-8 with CR LF from now on.
    void clear();

    Encoding encoding() const;
    qsizetype lineCount() const;
    QString line(qsizetype i) const;
    LineEnd lineEnd(qsizetype i) const;
    // The end that new lines take.
    LineEnd newLineEnd() const;
    // The longest line seen, in characters (at least; used for scrolling).
    qsizetype longestLine() const;

    // Edits; positions are clamped to the text. insert returns the position after the text.
    TextPos insert(TextPos at, const QString &text);
    void remove(TextPos from, TextPos to);
    // Replaces the text of line `i` (no line breaks in `text`); the line keeps its end.
    void setLineText(qsizetype i, const QString &text);
    QString text(TextPos from, TextPos to) const;
    TextPos clamp(TextPos p) const;
    TextPos end() const;

    // Bytes held beyond the mapped file: a copy of the file's bytes when it is
    // not mapped, the block table and the changed lines.
    qint64 memoryUse() const;

private:
    struct EditedLine
    {
        QString text;
        LineEnd end = LineEnd::None;
    };
    // Up to about MaxLines lines: the file's bytes from..to, or, once edited, lines of their own.
    struct Block
    {
        qint64 from = 0;
        qint64 to = 0;
        qsizetype count = 0;
        bool edited = false;
        std::vector<EditedLine> lines;
    };
    static constexpr qsizetype MaxLines = 256;
    static constexpr qint64 MaxBlockBytes = 64 * 1024;

    // Finds the blocks of Data from `start`; publishes them as it goes.
    void index(qint64 start, const ReadAs &as, bool decided, const Progress &progress);
    void waitForLine(qsizetype line) const;
    void stopIndexing();
    void unmap();
    // One empty line, UTF-8.
    void emptyText();
    template <class F> auto reading(F &&f) const;
    size_t blockOf(qsizetype line) const;
    // Where each line of original block `b` starts (and, last, where its bytes end).
    const std::vector<qint64> &lineStarts(size_t b) const;
    qint64 originalEnd(qint64 offset, qint64 limit, LineEnd *end) const;
    QString lineAt(qsizetype i) const;
    LineEnd lineEndAt(qsizetype i) const;
    void materialize(size_t b);
    void setLine(qsizetype i, const QString &text, LineEnd end);
    void insertLines(qsizetype at, qsizetype n);
    void eraseLines(qsizetype from, qsizetype to);
    void splitBlock(size_t b);
    void recount(size_t fromBlock);
    void changed();
    QString decode(const char *bytes, qsizetype size) const;

    // The file's bytes: mapped, or held (a copy, or UTF-16 files as UTF-8).
    std::unique_ptr<QFile> Source;
    uchar *Map = nullptr;
    QDateTime MapTime; // the mapped file's time of change when it was mapped
    QByteArray Owned;
    const char *Data = nullptr;
    qint64 Size = 0;

    // Written by the indexing thread under IndexLock until Complete.
    Encoding Enc = Encoding::Utf8;
    Encoding BytesAs = Encoding::Utf8; // how Data decode: Utf8, Big5, Gb18030 or Latin1
    std::vector<Block> Blocks;
    std::vector<qsizetype> Starts; // the first line of each block
    qsizetype Total = 1;           // lines
    qsizetype Longest = 0;
    LineEnd NewEnd = LineEnd::CrLf;
    LoadStatus Status = LoadStatus::Ok;
    quint64 Generation = 0; // changes with every change of the blocks

    mutable std::mutex IndexLock;
    mutable std::condition_variable IndexGrew;
    std::atomic<bool> Complete{true};
    std::atomic<bool> Stop{false};
    std::atomic<qint64> IndexedBytes{0};
    std::thread Indexer;
    qint64 MapAtLeast = MapFrom;
};
