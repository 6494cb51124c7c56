#pragma once

#include "AdapterSettings.h"

#include "SerialParameters.h"

#include <QString>
#include <QStringList>
#include <optional>

// Adapter settings files: the header "[Tarvik Settings]", then the eighteen
// values one per line (the fields 1 to 18 of a "SET" job), CR LF after every
// line, single-byte text. Written through a temporary file that replaces the
// old one only when complete.
bool SaveAdapterSettingsFile(const QString &path, const AdapterSettings &settings, QString *error = nullptr);
// Every value or none: a missing line, or a value that does not read or is
// out of its range, gives nothing and a message that names the line (as an
// editor counts it, the header being line 1), what it holds and the value.
std::optional<AdapterSettings> LoadAdapterSettingsFile(const QString &path, QString *error = nullptr);
// The same from the lines of a file already read; `file` names it in the message.
std::optional<AdapterSettings> AdapterSettingsFromLines(const QStringList &lines, const QString &file,
                                                        QString *error = nullptr);

// The setup tool's own port, as the texts of its tool bar.
struct QuenbyPort
{
    QString port;
    QString baud;
    QString parity;
    QString data;
    QString stop;
    QString flow;
    bool operator==(const QuenbyPort &) const = default;
};

// The entries of the tool bar's lists (the port list is the system's).
QStringList QuenbyBaudTexts();   // "4800" ... "230400"
QStringList QuenbyParityTexts(); // "None", "Odd", "Even"
QStringList QuenbyDataTexts();   // "7", "8"
QStringList QuenbyStopTexts();   // "1", "2"
QStringList QuenbyFlowTexts();   // "None", "RTS/CTS"
// Every list at its first entry: the first port of `ports`, 4800, None, 7, 1, None.
QuenbyPort QuenbyPortDefaults(const QStringList &ports);

// Line parameters from the tool bar's texts: the port texts' mappings, and
// 230400, which those lack (the port refuses it when its driver cannot);
// flow "None" no handshake, any other RTS/CTS. A text outside the lists
// gives nothing and a message naming it.
std::optional<SerialParameters> QuenbyPortParameters(const QuenbyPort &port, QString *error = nullptr);

// Setup.ini: "[Tarvik SETUP]", then port, baud rate, parity, data bits, stop
// bits, flow control; UTF-8 with a byte order mark, CR LF. Reading looks each
// text up, regardless of case, in its list and takes that entry, else the
// list's first; a file that is missing or short keeps the defaults for what
// it lacks.
QuenbyPort ReadSetupIni(const QString &path, const QStringList &ports);
QuenbyPort SetupIniFromLines(const QStringList &lines, const QStringList &ports);
bool WriteSetupIni(const QString &path, const QuenbyPort &port, QString *error = nullptr);
