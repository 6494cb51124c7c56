#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

// Text files as the program reads and writes them.
namespace TextFile {

// Decodes file content: a byte-order mark selects UTF-8 or UTF-16 (LE/BE);
// without one the text is taken as UTF-8 when it is valid UTF-8, else as the
// single-byte legacy code page (Windows-1252 / Latin-1).
QString decode(const QByteArray &bytes);

// Splits text into lines at CR LF, LF or CR; a last line end adds no empty line.
QStringList splitLines(const QString &text);

// Reads a whole file as lines. Returns false (and no lines) when it cannot be read.
bool readLines(const QString &path, QStringList *lines, QString *error = nullptr);

// Writes lines as UTF-8 with a byte-order mark and CR LF after every line, through
// a temporary file beside the target that replaces it only when complete.
bool writeLinesUtf8Bom(const QString &path, const QStringList &lines, QString *error = nullptr);

// Writes bytes atomically (temporary file beside the target, then rename).
bool writeAtomically(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// Copies what `source` holds (read to its end, in chunks) to `path`, atomically.
bool writeAtomically(const QString &path, QIODevice *source, QString *error = nullptr);

// Renames `from` to `to`, replacing a file that is there. On failure the
// system's text.
bool replace(const QString &from, const QString &to, QString *error = nullptr);

} // namespace TextFile
