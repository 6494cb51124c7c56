#include "ReceiveCapture.h"

#include "NcFraming.h"
#include "TextFile.h"

namespace {
bool isBlankLine(const QByteArray &line)
{
    for (char c : line)
        if (static_cast<unsigned char>(c) > ' ') return false;
    return true;
}
} // namespace

void ReceiveCapture::newLine()
{
    Lines.append(QByteArray());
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
                Count = 0;
            }
            State = Receiving;
            newLine();
        } else if (c == Nc::DC4 && State == Receiving && !Lines.isEmpty()) {
            if (isBlankLine(Lines.last())) Lines.removeLast();
            State = Saving;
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

bool ReceiveCapture::save(const QString &path, QString *error) const
{
    return TextFile::writeAtomically(path, fileBytes(), error);
}
