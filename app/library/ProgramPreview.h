#pragma once

#include "FileStamp.h"

#include <QImage>
#include <QString>

// The text preview of one program file.
struct PreviewText
{
    bool ok = false;             // false: the file could not be read (the previews stay as they were)
    QString error;               // why not, in words
    QString text;                // the lines shown, joined by "\n" (no line end after the last)
    int lineCount = 0;           // lines of the file in `text` (the closing line not counted)
    bool cutAtLineLimit = false; // the line limit left lines out
    bool cutAtSizeCap = false;   // the file is larger than the preview reads; `text` ends with the cap note
    qint64 bytesRead = 0;        // bytes read from the file
    FileStamp stamp;             // the file as read, with the digest of the bytes read
};

// Reading for the previews below the file list. A byte-order mark selects the
// encoding; without one the text is UTF-8 when valid, else Latin-1.
namespace ProgramPreview {

// The preview never reads more than this of a file.
constexpr qint64 SizeCap = 2 * 1024 * 1024;
// Line count of the limited preview when the setting is not a whole number.
constexpr int DefaultLineLimit = 16;

// The limited preview's line count from its setting text: the whole number
// it holds, DefaultLineLimit when it holds none (or a negative one).
int lineLimitFromText(const QString &text);

// The closing line shown when only the first part of a file is previewed.
QString defaultCapNote(qint64 sizeCap = SizeCap);

// Reads the first `lineLimit` lines (all lines when negative) of a file, but
// never more than `sizeCap` bytes; when the file goes on past the cap, the
// text ends at the last whole line within it, followed by a line holding
// `capNote` (defaultCapNote() when empty).
PreviewText read(const QString &path, int lineLimit = -1, qint64 sizeCap = SizeCap,
                 const QString &capNote = QString());

// The picture to show beside a program: its ".jpg" (same folder and base name)
// when the row's picture cell is "Y" and that file exists, else empty text.
QString picturePath(const QString &filePath, const QString &pictureCell);

// The picture file decoded, or a null image when it is not a readable picture.
QImage loadPicture(const QString &path);

} // namespace ProgramPreview
