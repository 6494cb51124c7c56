#pragma once

#include <QByteArray>
#include <QString>
#include <QList>
#include <functional>
#include <optional>
#include <vector>

// A position in the text: a line (from 0) and a column in UTF-16 units.
struct TextPos
{
    qsizetype line = 0;
    qsizetype column = 0;
    auto operator<=>(const TextPos &) const = default;
};

// The text of the program editor. It keeps the file's bytes as read and, per
// line, where the line starts in them; only lines that are changed are held as
// text of their own. So a program of millions of lines opens at once, takes
// little more memory than its file, and a line is decoded only when it is
// shown or edited.
//
// Reading: a byte-order mark selects UTF-8 or UTF-16; without one the bytes are
// UTF-8 when they are valid UTF-8, else the first of the legacy encodings asked
// for (Big5, GB18030) in which the whole file decodes without error, else
// Latin-1. Big5 and GB18030 never use CR or LF as a trail byte, so lines are
// found on the bytes in every encoding. Lines end at CR LF, LF or CR.
// A line end at the very end of the file belongs to the last line: it makes no
// empty line of its own.
//
// Saving writes the encoding the file was read in (with its byte-order mark)
// and keeps the line ends the file had: each line keeps its own end (CR LF, LF
// or CR) through edits, the last line keeps having an end or none, and a new
// line takes the end most lines of the file have (CR LF in a new text or a
// file without any line end). So a file that was not changed is written back
// byte for byte, and an edit changes only the bytes of the lines it touches.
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

    EditorDocument();

    // Told how many of the file's bytes have been read; returning false stops the loading.
    using Progress = std::function<bool(qint64 done, qint64 total)>;

    // Replaces the text by the file's; on failure the text is left empty.
    // `progress`, when given, is called every few megabytes.
    LoadResult load(const QString &path, qint64 maxSize = MaxFileSize, const Progress &progress = {});
    LoadResult load(const QString &path, const ReadAs &as, qint64 maxSize = MaxFileSize,
                    const Progress &progress = {});
    struct SaveResult
    {
        bool ok = true;
        QString error;          // the system's text when writing failed
        qsizetype badLine = -1; // a line with a character the encoding cannot hold
        QChar badCharacter;     // that character
    };
    // Writes the text through a temporary file that replaces `path` when
    // complete; on failure the file is untouched.
    SaveResult save(const QString &path) const;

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

    Encoding encoding() const { return Enc; }
    qsizetype lineCount() const { return static_cast<qsizetype>(Lines.size()); }
    QString line(qsizetype i) const;
    LineEnd lineEnd(qsizetype i) const;
    // The end that new lines take.
    LineEnd newLineEnd() const { return NewEnd; }
    // The longest line seen, in characters (at least; used for scrolling).
    qsizetype longestLine() const { return Longest; }

    // Edits; positions are clamped to the text. insert returns the position after the text.
    TextPos insert(TextPos at, const QString &text);
    void remove(TextPos from, TextPos to);
    QString text(TextPos from, TextPos to) const;
    TextPos clamp(TextPos p) const;
    TextPos end() const;

    // Bytes held: the file's bytes, the line table and the changed lines.
    qint64 memoryUse() const;

private:
    static constexpr quint64 EditedBit = quint64(1) << 63;
    struct EditedLine
    {
        QString text;
        LineEnd end = LineEnd::None;
    };
    void setLine(qsizetype i, const QString &text, LineEnd end);
    void releaseLine(qsizetype i);
    QString original(qint64 offset) const;
    // Where the original line at `offset` ends in Bytes, and how.
    qsizetype originalEnd(qint64 offset, LineEnd *end) const;

    QString decode(const char *bytes, qsizetype size) const;

    QByteArray Bytes;         // the file's bytes (UTF-16 files held as UTF-8)
    Encoding BytesAs = Encoding::Utf8; // how Bytes decode: Utf8, Big5, Gb18030 or Latin1
    Encoding Enc = Encoding::Utf8;
    std::vector<quint64> Lines;  // offset into Bytes, or EditedBit | index into Edited
    std::vector<EditedLine> Edited; // lines changed since loading
    std::vector<quint32> FreeEdited;
    qsizetype Longest = 0;
    LineEnd NewEnd = LineEnd::CrLf;
};
