/*
 * Converts the texts of a port setting into serial line parameters and back. SplitPortSetting and
 * JoinPortSetting always produce exactly PortFieldCount fields. ParametersFromPortSetting reads
 * fields by PortField position and turns the port, baud, parity, data bits, stop bits and flow
 * texts into a SerialParameters with the *FromText functions. Each *FromText accepts only an exact
 * entry of its table and otherwise gives no value.
 */
#include "UnitComPortFunction.h"

#include "CommaText.h"
#include "NetworkSerialDevice.h"

std::optional<qint32> BaudFromText(const QString &text)
{
    // Built once, on the first call, and then reused.
    static const QStringList texts = BaudTexts();
    if (!texts.contains(text)) return std::nullopt;
    // The text is already known to be one of the table's digit strings, so toInt cannot fail here.
    return text.toInt();
}

std::optional<QSerialPort::Parity> ParityFromText(const QString &text)
{
    if (text == QLatin1String("None")) return QSerialPort::NoParity;
    if (text == QLatin1String("Odd")) return QSerialPort::OddParity;
    if (text == QLatin1String("Even")) return QSerialPort::EvenParity;
    return std::nullopt;
}

std::optional<QSerialPort::DataBits> DataBitsFromText(const QString &text)
{
    if (text == QLatin1String("5")) return QSerialPort::Data5;
    if (text == QLatin1String("6")) return QSerialPort::Data6;
    if (text == QLatin1String("7")) return QSerialPort::Data7;
    if (text == QLatin1String("8")) return QSerialPort::Data8;
    return std::nullopt;
}

std::optional<QSerialPort::StopBits> StopBitsFromText(const QString &text)
{
    if (text == QLatin1String("1")) return QSerialPort::OneStop;
    if (text == QLatin1String("1.5")) return QSerialPort::OneAndHalfStop;
    if (text == QLatin1String("2")) return QSerialPort::TwoStop;
    return std::nullopt;
}

// The flow code is the text's position in FlowTexts. For example, "Xon/Xoff" gives 2, and
// "xon/xoff" gives no value because indexOf compares letter case.
std::optional<int> FlowFromText(const QString &text)
{
    const int i = FlowTexts().indexOf(text);
    if (i < 0) return std::nullopt;
    return i;
}

QStringList BaudTexts()
{
    return {QStringLiteral("1200"),  QStringLiteral("2400"),  QStringLiteral("4800"),
            QStringLiteral("9600"),  QStringLiteral("19200"), QStringLiteral("38400"),
            QStringLiteral("57600"), QStringLiteral("115200")};
}

QStringList ParityTexts()
{
    return {QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Even")};
}

QStringList DataBitsTexts()
{
    return {QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")};
}

QStringList StopBitsTexts()
{
    return {QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")};
}

QStringList FlowTexts()
{
    return {QStringLiteral("None"), QStringLiteral("RTS/CTS"), QStringLiteral("Xon/Xoff"),
            QStringLiteral("RTS/CTS+Xon/Xoff")};
}

QStringList LinkTypeTexts()
{
    return {QStringLiteral("None"), QStringLiteral("Wireless")};
}

QStringList SplitPortSetting(const QString &text)
{
    // The fields are padded with empty strings or cut so that callers can index any PortField. For
    // example, a text with only the name and port fields gets eight empty fields after them.
    QStringList fields = CommaTextSplit(text);
    while (fields.size() < PortFieldCount)
        fields << QString();
    while (fields.size() > PortFieldCount)
        fields.removeLast();
    return fields;
}

QString JoinPortSetting(const QStringList &fields)
{
    // Extra fields are dropped before the missing ones are padded, so the joined text always has
    // ten fields.
    QStringList f = fields.mid(0, PortFieldCount);
    while (f.size() < PortFieldCount)
        f << QString();
    return CommaTextJoin(f);
}

std::optional<SerialParameters> ParametersFromPortSetting(const QStringList &fields, QString *error)
{
    // An index past the end reads as an empty field, so a short list is refused at the first
    // missing value rather than crashing.
    auto field = [&](int i) { return i < fields.size() ? fields.at(i) : QString(); };
    // Fills `error` with a message that quotes the field's label, the bad value and the setting's
    // PortName field, and then returns no value.
    auto refuse = [&](const char *name, const QString &value) -> std::optional<SerialParameters> {
        if (error)
            *error = QStringLiteral("The %1 \"%2\" of the port setting \"%3\" is not a valid value.")
                         .arg(QLatin1String(name), value, field(PortName));
        return std::nullopt;
    };
    SerialParameters p;
    p.portName = field(PortPort);
    // A port made only of spaces is refused too, though its untrimmed text is what the message
    // quotes.
    if (p.portName.trimmed().isEmpty()) return refuse("port", p.portName);
    if (const QString why = networkPortNameProblem(p.portName); !why.isEmpty()) {
        refuse("port", p.portName);
        // The problem text from networkPortNameProblem is appended after the standard message,
        // separated by one space.
        if (error) *error += QLatin1Char(' ') + why;
        return std::nullopt;
    }
    // The fields are checked in column order, and the first bad one decides the message.
    const auto baud = BaudFromText(field(PortBaud));
    if (!baud) return refuse("baud rate", field(PortBaud));
    const auto parity = ParityFromText(field(PortParity));
    if (!parity) return refuse("parity", field(PortParity));
    const auto data = DataBitsFromText(field(PortDataBits));
    if (!data) return refuse("data bits", field(PortDataBits));
    const auto stop = StopBitsFromText(field(PortStopBits));
    if (!stop) return refuse("stop bits", field(PortStopBits));
    const auto flow = FlowFromText(field(PortFlow));
    if (!flow) return refuse("flow control", field(PortFlow));
    // The parameters are filled in only after every field has parsed, so a refused setting never
    // yields a partly filled result.
    p.baudRate = *baud;
    p.parity = *parity;
    p.dataBits = *data;
    p.stopBits = *stop;
    p.flowCode = *flow;
    return p;
}
