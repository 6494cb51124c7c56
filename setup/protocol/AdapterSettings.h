#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// A dotted address a.b.c.d of the adapter's network; 0.0.0.0 is an empty address.
struct AdapterAddress
{
    std::array<int, 4> parts{0, 0, 0, 0};

    QString text() const; // "a.b.c.d", no leading zeros
    bool isEmpty() const { return parts == std::array<int, 4>{0, 0, 0, 0}; }
    bool operator==(const AdapterAddress &) const = default;
    // Split at ".", empty pieces dropped, the first four pieces read as
    // integers 0 to 255. Nothing when fewer than four pieces or a piece does
    // not read.
    static std::optional<AdapterAddress> fromText(const QString &text);
};

// The adapter's own serial frame as the setup window holds it.
struct AdapterFrame
{
    int parity = 0; // 0 none, 1 odd, 2 even
    bool dataBits7 = false;
    bool stopBits2 = false;

    // The code "COMBL" takes: 8 for parity, 4 more for even, 2 for 7 data
    // bits, 1 for 2 stop bits (0 to 3 and 8 to F).
    int code() const;
    QString codeText() const;                              // one uppercase hexadecimal digit
    static std::optional<AdapterFrame> fromCode(int code); // nothing for 4 to 7 or out of 0..15
    // The frame as "SHOW" prints it, in the adapter's own bit layout: 0x80
    // parity, 0x40 even, 0x10 7 data bits, 0x08 2 stop bits.
    static AdapterFrame fromShowBits(int bits);
    bool operator==(const AdapterFrame &) const = default;
};

// The eighteen settings of one adapter, in the order in which the "SET"
// sequence writes them. Choices are 0-based positions in the setup window's
// groups; their codes on the wire are given by fields().
struct AdapterSettings
{
    static constexpr int Count = 18;
    static constexpr int IdLength = 8;

    QString id;
    AdapterAddress linkToken;
    std::array<AdapterAddress, 8> peers{};
    quint8 peerMask = 0; // bit i: peer i enabled
    int channel = 0;     // 922, 924, 926, 928
    int power = 0;       // -10, 0, 10
    int txFailure = 0;   // OFF, ON
    int showAddress = 0; // Disable, Enable
    int speed = 0;       // 4800 ... 230400
    AdapterFrame frame;
    int flowControl = 0; // Disable, Enable

    // The eighteen values in their text forms: the fields 1 to 18 of a "SET"
    // job and the lines 1 to 18 of a settings file.
    QStringList fields() const;
    // The values from those eighteen texts. On a missing text, a value that
    // does not read or is out of its range: nothing, and `bad` (when given)
    // tells which field (0-based) and why.
    struct Problem
    {
        int field = -1;
        QString value;
        QString reason;
        bool missing = false; // there are fewer texts than values
    };
    static std::optional<AdapterSettings> fromFields(const QStringList &fields, Problem *bad = nullptr);
    // Whether the values can be written to an adapter (ID of at most eight
    // printable ASCII characters, every choice in its range); the reason when not.
    std::optional<Problem> check() const;
    bool operator==(const AdapterSettings &) const = default;
};

// The command prefix of each of the eighteen settings ("ID ", "LT ", "PT 0 "
// ... "FL "), in "SET" order.
const QStringList &AdapterCommandPrefixes();
// What each value is called in messages, in "SET" order.
const QStringList &AdapterSettingNames();

// The texts the setup window shows for the choices.
QStringList AdapterChannelTexts(); // "922" ... "928"
QStringList AdapterPowerTexts();   // "-10", "0", "10"
QStringList AdapterSpeedTexts();   // "4800" ... "230400"

// A peer mask as two uppercase hexadecimal digits ("00" to "FF").
QString PeerMaskText(quint8 mask);
// One or two hexadecimal digits; nothing otherwise.
std::optional<quint8> PeerMaskFromText(const QString &text);

// An integer as the adapter prints it: decimal, or hexadecimal with "$" or
// "0x"; leading blanks allowed. Nothing when it does not read.
std::optional<int> AdapterInteger(const QString &text);

// The "SET" job: field 0 "SET", then the eighteen values, as comma text
// (a value with a blank, comma or double quote is quoted, inner quotes
// doubled, so every value comes back whole).
QString SetJobText(const AdapterSettings &settings);
// The fields of a job text.
QStringList JobFields(const QString &job);
