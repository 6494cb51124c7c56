#pragma once

#include <QString>
#include <QStringList>

// An answer to "SHOW" in the adapter's layout: each value at its fixed
// column behind a label. `values` holds the 26 values in line order.
inline QStringList showAnswerLines(const QStringList &values)
{
    struct Line
    {
        const char *label;
        int from; // first character of the value, from 1
    };
    static const Line layout[] = {{"", 1},
                                  {"ID = ", 6},
                                  {"Join Token Address   = ", 23},
                                  {"Link Token Address   = ", 23},
                                  {"Peer Index           = ", 23},
                                  {"Peer Token Address[0]    = ", 27},
                                  {"Peer Token Address[1]    = ", 27},
                                  {"Peer Token Address[2]    = ", 27},
                                  {"Peer Token Address[3]    = ", 27},
                                  {"Peer Token Address[4]    = ", 27},
                                  {"Peer Token Address[5]    = ", 27},
                                  {"Peer Token Address[6]    = ", 27},
                                  {"Peer Token Address[7]    = ", 27},
                                  {"Channel Number = ", 18},
                                  {"Channel Power = ", 17},
                                  {"Report Period = ", 17},
                                  {"Battery Report Period = ", 25},
                                  {"Baud Rate = ", 13},
                                  {"Serial Frame= ", 15},
                                  {"ADC Control = ", 15},
                                  {"ADC Threshold = ", 17},
                                  {"Digital IO = ", 14},
                                  {"Peer Mask = ", 13},
                                  {"Show Address = ", 16},
                                  {"Flow Control       = ", 21},
                                  {"TX Fail Notification    = ", 26}};
    QStringList lines;
    for (int i = 0; i < values.size() && i < 26; ++i)
        lines << QString::fromLatin1(layout[i].label)
                         .leftJustified(layout[i].from - 1, QLatin1Char(' '), true) +
                     values.at(i);
    return lines;
}

// A full answer: ID "Mill 3", link token 10.0.0.1, peers 10.0.0.2 to 10.0.0.9,
// channel 926, power 10, 19200 baud, odd parity, 7 data bits, 2 stop bits
// (0x98), peer mask 05, show address on, flow control off, TX notification on.
inline QStringList fullShowValues()
{
    QStringList v{QStringLiteral("Firmware Version = T-RF 2.07"), QStringLiteral("Mill 3"),
                  QStringLiteral("10.0.0.250"), QStringLiteral("10.0.0.1"), QStringLiteral("3")};
    for (int i = 0; i < 8; ++i)
        v << QStringLiteral("10.0.0.%1").arg(i + 2);
    v << QStringLiteral("3") << QStringLiteral("3") << QStringLiteral("60") << QStringLiteral("3600")
      << QStringLiteral("3") << QStringLiteral("$98") << QStringLiteral("0") << QStringLiteral("512")
      << QStringLiteral("00") << QStringLiteral("05") << QStringLiteral("1") << QStringLiteral("0")
      << QStringLiteral("1");
    return v;
}
