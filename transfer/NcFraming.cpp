#include "NcFraming.h"

#include "UnitFunction.h"

#include <array>

int AsciiToEia(char c)
{
    static const std::array<int, 256> table = [] {
        std::array<int, 256> t;
        t.fill(-1);
        for (int code = 0; code < 128; ++code) {
            const char16_t ch = EiaToAscii(static_cast<char16_t>(code), 0xFFFF);
            if (ch < 256 && t[ch] < 0) t[ch] = code;
        }
        t[static_cast<unsigned char>('%')] = Nc::EiaEndOfRecord;
        return t;
    }();
    return table[static_cast<unsigned char>(c)];
}

QByteArray FrameProgram(const QByteArray &fileBytes)
{
    QByteArray out;
    out.reserve(fileBytes.size() + 2);
    out.append(Nc::DC2);
    SendFramer framer;
    for (char c : fileBytes) {
        const std::optional<char> b = framer.take(c);
        if (!b) break;
        out.append(*b);
    }
    out.append(Nc::DC4);
    return out;
}
