/*
 * Translates between EIA RS-244 punch codes and ASCII, and builds the bytes the sender puts on the
 * serial line. EiaToAscii holds the only mapping; AsciiToEia inverts it once into a 256-entry
 * table. FrameProgram passes the file's bytes through a SendFramer between DC2 and DC4.
 * RestartLead puts a "%" first, so that "%" counts as the program's first and the program's own
 * closing "%" ends the send.
 */
#include "NcFraming.h"

#include <array>

// Any code not listed, including any above 127, gives back `fallback` unchanged.
char16_t EiaToAscii(char16_t code, char16_t fallback)
{
    switch (code) {
    case 0:
        return u'\n';
    case 1:
        return u'1';
    case 2:
        return u'2';
    case 19:
        return u'3';
    case 4:
        return u'4';
    case 21:
        return u'5';
    case 22:
        return u'6';
    case 7:
        return u'7';
    case 8:
        return u'8';
    case 25:
        return u'9';
    case 32:
        return u'0';
    case 16:
        return u' ';
    case 11:
        return u'%';
    case 14:
        return u'&';
    case 26:
        return u'(';
    case 74:
        return u')';
    case 62:
        return u'\t';
    case 64:
        return u'-';
    case 107:
        return u'.';
    case 59:
        return u',';
    case 49:
        return u'/';
    case 112:
        return u'+';
    case 42:
        return u'\b';
    case 97:
        return u'A';
    case 98:
        return u'B';
    case 115:
        return u'C';
    case 100:
        return u'D';
    case 117:
        return u'E';
    case 118:
        return u'F';
    case 103:
        return u'G';
    case 104:
        return u'H';
    case 121:
        return u'I';
    case 81:
        return u'J';
    case 82:
        return u'K';
    case 67:
        return u'L';
    case 84:
        return u'M';
    case 69:
        return u'N';
    case 70:
        return u'O';
    case 87:
        return u'P';
    case 88:
        return u'Q';
    case 73:
        return u'R';
    case 50:
        return u'S';
    case 35:
        return u'T';
    case 52:
        return u'U';
    case 37:
        return u'V';
    case 38:
        return u'W';
    case 55:
        return u'X';
    case 56:
        return u'Y';
    case 41:
        return u'Z';
    default:
        return fallback;
    }
}

int AsciiToEia(char c)
{
    // Built once, on the first call. Only codes 0 to 127 are looked up, and the fallback 0xFFFF
    // marks codes with no character; the `ch < 256` test leaves those out.
    static const std::array<int, 256> table = [] {
        std::array<int, 256> t;
        t.fill(-1);
        for (int code = 0; code < 128; ++code) {
            const char16_t ch = EiaToAscii(static_cast<char16_t>(code), 0xFFFF);
            // `t[ch] < 0` keeps the lowest code when two codes give the same character.
            if (ch < 256 && t[ch] < 0) t[ch] = code;
        }
        // Set after the loop, so "%" maps to EiaEndOfRecord whatever the loop stored for it.
        t[static_cast<unsigned char>('%')] = Nc::EiaEndOfRecord;
        return t;
    }();
    return table[static_cast<unsigned char>(c)];
}

QByteArray FrameProgram(const QByteArray &fileBytes)
{
    QByteArray out;
    // Two more bytes are for DC2 and DC4. The text never grows, since "O" becomes ":" one for one
    // and bytes after the second "%" are dropped.
    out.reserve(fileBytes.size() + 2);
    out.append(Nc::DC2);
    SendFramer framer;
    for (char c : fileBytes) {
        const std::optional<char> b = framer.take(c);
        // Stops at the first byte after the second "%", yet DC4 is still appended. A file with
        // fewer than two "%" is sent whole.
        if (!b) break;
        out.append(*b);
    }
    out.append(Nc::DC4);
    return out;
}

QByteArray RestartLead(const QByteArray &header, const QByteArray &lineEnd)
{
    // No line end follows `header`, so it must carry its own.
    return QByteArray("%") + lineEnd + header;
}
