/*
 * Reads and writes the setup tool's two text files, adapter settings files and Setup.ini, and
 * turns the tool bar's texts into serial line parameters. A settings file is a fixed header
 * followed by AdapterSettings::fields(). It is loaded back through AdapterSettings::fromFields,
 * which accepts all the values or none of them. Setup.ini keeps the six tool bar choices.
 * QuenbyPortDefaults supplies each list's first entry, which both SetupIniFromLines and the
 * command line start from before overwriting what they find.
 */
#include "AdapterFiles.h"

#include "NetworkSerialDevice.h"
#include "TextFile.h"
#include "UnitComPortFunction.h"

#include <QFileInfo>

namespace {
const QString SettingsHeader = QStringLiteral("[Tarvik Settings]");
const QString SetupHeader = QStringLiteral("[Tarvik SETUP]");
} // namespace

bool SaveAdapterSettingsFile(const QString &path, const AdapterSettings &settings, QString *error)
{
    QByteArray bytes;
    // Each line becomes Latin-1 with CR LF, header first. toLatin1 turns any character outside
    // Latin-1 into '?'.
    for (const QString &line : QStringList{SettingsHeader} + settings.fields())
        bytes += line.toLatin1() + "\r\n";
    return TextFile::writeAtomically(path, bytes, error);
}

std::optional<AdapterSettings> LoadAdapterSettingsFile(const QString &path, QString *error)
{
    QStringList lines;
    if (!TextFile::readLines(path, &lines, error)) return std::nullopt;
    // Only the file name, not the folder, goes into the messages.
    return AdapterSettingsFromLines(lines, QFileInfo(path).fileName(), error);
}

std::optional<AdapterSettings> AdapterSettingsFromLines(const QStringList &lines, const QString &file,
                                                        QString *error)
{
    AdapterSettings::Problem problem;
    const auto settings = AdapterSettings::fromFields(lines.mid(1, AdapterSettings::Count), &problem);
    if (settings) return settings;
    if (error) {
        const QString name = AdapterSettingNames().value(problem.field);
        const int line = problem.field + 2; // the header is line 1
        *error = problem.missing ? QStringLiteral("%1: line %2 (%3) is missing; nothing was loaded.")
                                       .arg(file)
                                       .arg(line)
                                       .arg(name)
                                 : QStringLiteral("%1: line %2 (%3) holds \"%4\", %5; nothing was loaded.")
                                       .arg(file)
                                       .arg(line)
                                       .arg(name, problem.value, problem.reason);
    }
    return std::nullopt;
}

QStringList QuenbyBaudTexts()
{
    return AdapterSpeedTexts();
}

QStringList QuenbyParityTexts()
{
    return ParityTexts();
}

QStringList QuenbyDataTexts()
{
    return {QStringLiteral("7"), QStringLiteral("8")};
}

QStringList QuenbyStopTexts()
{
    return {QStringLiteral("1"), QStringLiteral("2")};
}

QStringList QuenbyFlowTexts()
{
    return {QStringLiteral("None"), QStringLiteral("RTS/CTS")};
}

QuenbyPort QuenbyPortDefaults(const QStringList &ports)
{
    return {ports.value(0),
            QuenbyBaudTexts().first(),
            QuenbyParityTexts().first(),
            QuenbyDataTexts().first(),
            QuenbyStopTexts().first(),
            QuenbyFlowTexts().first()};
}

std::optional<SerialParameters> QuenbyPortParameters(const QuenbyPort &port, QString *error)
{
    auto refuse = [&](const char *what, const QString &value) -> std::optional<SerialParameters> {
        if (error) *error = QStringLiteral("The %1 \"%2\" is not offered.").arg(QLatin1String(what), value);
        return std::nullopt;
    };
    SerialParameters p;
    p.portName = port.port;
    // A blank or all-space port is refused before its name is examined.
    if (p.portName.trimmed().isEmpty()) return refuse("port", port.port);
    if (const QString why = networkPortNameProblem(p.portName); !why.isEmpty()) {
        if (error) *error = why;
        return std::nullopt;
    }
    // The baud text must be in the tool's own list before it is converted.
    if (!QuenbyBaudTexts().contains(port.baud)) return refuse("baud rate", port.baud);
    // 230400 is not among the port texts; the port itself says whether it takes it.
    p.baudRate = BaudFromText(port.baud).value_or(port.baud.toInt());
    const auto parity = ParityFromText(port.parity);
    if (!parity) return refuse("parity", port.parity);
    // Data and stop bits must be in the tool's own short lists before they are converted, so only
    // "7", "8" and "1", "2" pass.
    const auto data = QuenbyDataTexts().contains(port.data) ? DataBitsFromText(port.data) : std::nullopt;
    if (!data) return refuse("data bits", port.data);
    const auto stop = QuenbyStopTexts().contains(port.stop) ? StopBitsFromText(port.stop) : std::nullopt;
    if (!stop) return refuse("stop bits", port.stop);
    if (!QuenbyFlowTexts().contains(port.flow)) return refuse("flow control", port.flow);
    p.parity = *parity;
    p.dataBits = *data;
    p.stopBits = *stop;
    // Only the two listed texts reach this line: "None" gives 0 and "RTS/CTS" gives 1.
    p.flowCode = port.flow == QuenbyFlowTexts().first() ? 0 : 1;
    return p;
}

QuenbyPort ReadSetupIni(const QString &path, const QStringList &ports)
{
    QStringList lines;
    // A missing or unreadable file quietly gives the defaults; this function has no error output.
    if (!QFileInfo::exists(path) || !TextFile::readLines(path, &lines)) return QuenbyPortDefaults(ports);
    return SetupIniFromLines(lines, ports);
}

QuenbyPort SetupIniFromLines(const QStringList &lines, const QStringList &ports)
{
    QuenbyPort port = QuenbyPortDefaults(ports);
    // Each line selects the entry of its list that it names, else the first.
    const struct
    {
        QString QuenbyPort::*field;
        QStringList entries;
    } lists[] = {{&QuenbyPort::port, ports},
                 {&QuenbyPort::baud, QuenbyBaudTexts()},
                 {&QuenbyPort::parity, QuenbyParityTexts()},
                 {&QuenbyPort::data, QuenbyDataTexts()},
                 {&QuenbyPort::stop, QuenbyStopTexts()},
                 {&QuenbyPort::flow, QuenbyFlowTexts()}};
    // lines[0] is the header and is not checked. A three-line file sets only port and baud; the
    // rest keep their defaults.
    for (int i = 0; i < 6 && i + 1 < lines.size(); ++i) {
        const QStringList &entries = lists[i].entries;
        // A text that matches no entry falls back to the first entry. For example, "even" becomes
        // "Even", and a port that is no longer present becomes the first of `ports`, or empty when
        // there are none.
        QString chosen = entries.value(0);
        for (const QString &e : entries)
            if (e.compare(lines.at(i + 1), Qt::CaseInsensitive) == 0) {
                chosen = e;
                break;
            }
        port.*lists[i].field = chosen;
    }
    return port;
}

bool WriteSetupIni(const QString &path, const QuenbyPort &port, QString *error)
{
    // Unlike settings files, which are Latin-1, Setup.ini is written as UTF-8 with a byte order
    // mark.
    return TextFile::writeLinesUtf8Bom(
        path, {SetupHeader, port.port, port.baud, port.parity, port.data, port.stop, port.flow}, error);
}
