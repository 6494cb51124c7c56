#pragma once

#include <QByteArray>
#include <optional>

// NC program text on the serial line: every program framed by DC2 ... DC4,
// blocks ended by LF, nothing sent after a file's second "%", every "O" sent
// as ":" and stored back as "O".
namespace Nc {
constexpr char DC1 = 0x11; // XON: the machine asks for more
constexpr char DC2 = 0x12; // tape punch on: a program begins
constexpr char DC3 = 0x13; // XOFF: the machine holds
constexpr char DC4 = 0x14; // tape punch off: the program ends
constexpr char LF = 0x0A;
constexpr char CR = 0x0D;
constexpr char EiaEndOfRecord = 0x0B; // EIA RS-244 end of record ("%")
} // namespace Nc

// Turns the bytes of a program file into what goes on the line.
class SendFramer
{
public:
    // The byte to send for the file's next byte `c`, or nothing once the
    // program has ended (its second "%" was sent); then ended() is true.
    std::optional<char> take(char c)
    {
        if (Percent >= 2) return std::nullopt;
        if (c == 'O') c = ':';
        if (c == '%') ++Percent;
        return c;
    }
    bool ended() const { return Percent >= 2; }

private:
    int Percent = 0;
};

// One character of a program punched in EIA RS-244 code, as ISO/ASCII; codes
// the table does not hold give `fallback`.
char16_t EiaToAscii(char16_t code, char16_t fallback);

// The EIA RS-244 punch code of an ISO character (the inverse of EiaToAscii,
// "%" as end of record, LF as end of block), or -1 when EIA has none.
int AsciiToEia(char c);

// What goes before the first block of a program sent from a block in its
// middle: "%" and a line end (the program's start, as a machine expects it),
// then the restart header, ended by its own line ends. The sender frames it
// as the file's own text: the "%" is the program's first, so the program's
// closing "%" ends the send.
QByteArray RestartLead(const QByteArray &header, const QByteArray &lineEnd);

// A whole program as the sender puts it on the line: DC2, the text up to its
// second "%" with "O" as ":", DC4.
QByteArray FrameProgram(const QByteArray &fileBytes);
