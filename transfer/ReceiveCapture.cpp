#include "ReceiveCapture.h"

#include "NcFraming.h"
#include "TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// Lines a streamed capture keeps in memory for a window to show.
constexpr qsizetype ShownLines = 1000;

bool isBlankLine(const QByteArray &line)
{
    for (char c : line)
        if (static_cast<unsigned char>(c) > ' ') return false;
    return true;
}

// `base`, else `base-2`, `base-3` ... : the first name not taken.
QString freeName(const QString &base)
{
    QString name = base;
    for (int i = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++i)
        name = base + QStringLiteral("-%1").arg(i);
    return name;
}
} // namespace

ReceiveCapture::ReceiveCapture() = default;

// A stream still there when the capture ends is kept, never thrown away.
ReceiveCapture::~ReceiveCapture()
{
    if (!Stream) return;
    QString error;
    keepPartial(&error);
}

bool ReceiveCapture::streamTo(const QString &target, QString *error)
{
    discardStream();
    Target = QFileInfo(target).absoluteFilePath();
    if (QFileInfo(Target).isDir()) {
        *error = QStringLiteral("this is a folder");
        return false;
    }
    // Created anew, never over a file that is there (a stream a crash left).
    for (int i = 1;; ++i) {
        QString path = Target + QStringLiteral(".receiving");
        if (i > 1) path += QStringLiteral("-%1").arg(i);
        auto file = std::make_unique<QFile>(path);
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            Stream = std::move(file);
            break;
        }
        if (!QFileInfo::exists(path) || i >= 100) {
            *error = file->errorString();
            return false;
        }
    }
    StreamError.clear();
    Unwritten.clear();
    return true;
}

QString ReceiveCapture::streamPath() const
{
    return Stream ? Stream->fileName() : QString();
}

void ReceiveCapture::newLine()
{
    if (Stream && !Lines.isEmpty()) {
        Unwritten += Lines.last();
        Unwritten += "\r\n";
    }
    Lines.append(QByteArray());
    if (Stream && Lines.size() > 2 * ShownLines) trimShown();
}

void ReceiveCapture::trimShown()
{
    const qsizetype drop = Lines.size() - ShownLines;
    Lines.remove(0, drop);
    FirstLine += drop;
}

bool ReceiveCapture::flushStream()
{
    if (!Stream || Unwritten.isEmpty()) return true;
    if (!Stream->isOpen()) return false;
    // Until the disk refuses: the write that takes nothing carries the
    // system's reason (a full disk), one that takes a part does not.
    while (!Unwritten.isEmpty()) {
        const qint64 n = Stream->write(Unwritten);
        if (n <= 0) {
            StreamError = Stream->errorString();
            return false;
        }
        Unwritten.remove(0, n);
    }
    StreamError.clear();
    return true;
}

qsizetype ReceiveCapture::feed(const char *data, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == Nc::DC2) {
            if (State == Saving || State == Unsaved) {
                ++Refused; // the finished program has not been saved yet
                continue;
            }
            if (State == Saved) {
                Lines.clear();
                FirstLine = 0;
                Count = 0;
            }
            State = Receiving;
            // A DC2 within a program starts a line, never a blank one.
            if (Lines.isEmpty() || !isBlankLine(Lines.last())) newLine();
        } else if (c == Nc::DC4 && State == Receiving && !Lines.isEmpty()) {
            if (isBlankLine(Lines.last()))
                Lines.removeLast();
            else if (Stream)
                Unwritten += Lines.last() + "\r\n";
            State = Saving;
            flushStream();
            return i + 1;
        }
        if (State != Receiving) continue;
        if (c == static_cast<unsigned char>(Nc::EiaEndOfRecord)) Eia = true;
        if (Eia) {
            // Unknown codes become NUL, a control character, and are dropped.
            const char16_t ch = EiaToAscii(c, 0);
            c = ch < 256 ? static_cast<unsigned char>(ch) : 0;
        }
        if (c == ':') c = 'O';
        if (c == static_cast<unsigned char>(Nc::LF)) {
            if (!Lines.isEmpty() && !isBlankLine(Lines.last())) newLine();
        } else if (c >= 33 && c <= 254) {
            if (Lines.isEmpty()) newLine();
            Lines.last().append(static_cast<char>(c));
            ++Count;
        }
    }
    flushStream();
    return size;
}

QByteArray ReceiveCapture::fileBytes() const
{
    QByteArray bytes;
    for (const QByteArray &line : Lines) {
        bytes += line;
        bytes += "\r\n";
    }
    return bytes;
}

// Everything written and the file closed; on failure the system's text, and
// the stream stays open for another try.
bool ReceiveCapture::closeStream(QString *error)
{
    if (!Stream->isOpen()) return true;
    if (!flushStream()) {
        *error = StreamError;
        return false;
    }
    Stream->close();
    if (Stream->error() != QFileDevice::NoError) {
        *error = Stream->errorString();
        return false;
    }
    return true;
}

bool ReceiveCapture::save(const QString &path, QString *error)
{
    if (!Stream) return TextFile::writeAtomically(path, fileBytes(), error);
    if (!closeStream(error)) return false;
    const QString stream = Stream->fileName();
    if (QFileInfo::exists(path)) QFile::setPermissions(stream, QFileInfo(path).permissions());
    if (QFileInfo(path).absolutePath() == QFileInfo(stream).absolutePath()) {
        if (!TextFile::replace(stream, path, error)) return false;
    } else {
        // Another folder (save as): a copy beside the target, renamed over it.
        QFile source(stream);
        if (!source.open(QIODevice::ReadOnly)) {
            *error = source.errorString();
            return false;
        }
        if (!TextFile::writeAtomically(path, &source, error)) return false;
        source.close();
        QFile::remove(stream);
    }
    Stream.reset();
    return true;
}

std::optional<QString> ReceiveCapture::keepPartial(QString *error)
{
    if (!Stream) return std::nullopt;
    const bool underWay = State == Receiving;
    State = Saved; // nothing more goes into it
    if (Count == 0) {
        discardStream();
        return std::nullopt;
    }
    if (underWay && !Lines.isEmpty() && !isBlankLine(Lines.last())) Unwritten += Lines.last() + "\r\n";
    closeStream(error);
    const QString kept = freeName(Target + QStringLiteral(".partial"));
    if (!QFile::rename(Stream->fileName(), kept)) {
        if (error && error->isEmpty()) *error = Stream->errorString();
        const QString stays = Stream->fileName();
        Stream.reset();
        return stays;
    }
    Stream.reset();
    return kept;
}

void ReceiveCapture::discardStream()
{
    if (!Stream) return;
    Stream->close();
    Stream->remove();
    Stream.reset();
    Unwritten.clear();
}
