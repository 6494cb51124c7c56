#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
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
// UTF-8 when they are valid UTF-8, else Latin-1. Lines end at CR LF, LF or CR.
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
        Latin1
    };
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
    // Replaces the text of line `i`, keeping its end; `text` holds no line break.
    void setLineText(qsizetype i, const QString &text);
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

    QByteArray Bytes;         // the file's bytes (UTF-16 files held as UTF-8)
    bool BytesLatin1 = false; // Bytes decode as Latin-1, else UTF-8
    Encoding Enc = Encoding::Utf8;
    std::vector<quint64> Lines;  // offset into Bytes, or EditedBit | index into Edited
    std::vector<EditedLine> Edited; // lines changed since loading
    std::vector<quint32> FreeEdited;
    qsizetype Longest = 0;
    LineEnd NewEnd = LineEnd::CrLf;
};
