/*
 * Checks, holds, lays out and stores the simulated adapter's settings. Small checkers in the
 * anonymous namespace test each field's text form, and `setValue` picks one of them per field, so
 * it is the one place a value is accepted. The `Fields` table ties each field to its state-file
 * key and set-command prefix, and `Layout` gives the order, labels and columns of the SHOW answer.
 * `fromFileText` starts from the defaults and passes every line through `setValue`; `toFileText`
 * writes what it reads back, and `save`/`loadOrCreate` wrap both with file access through
 * `TextFile`.
 */
#include "AdapterState.h"

#include "TextFile.h"

#include <QFile>
#include <QFileInfo>

namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isUpperHexDigit(QChar c)
{
    // Uppercase only: a peer mask "0a" or a frame code "c" is refused, so stored hex always reads
    // back the same.
    return isDigit(c) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Plain printable ASCII: what a value may hold so that it prints on one line.
bool isPrintable(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
    return true;
}

// Four decimal numbers 0 to 255 joined by ".", without leading zeros.
bool isDottedAddress(const QString &text)
{
    // A wrong count of dots gives a wrong count of pieces ("1.2.3" gives three), and a doubled dot
    // gives an empty piece, which the loop refuses.
    const QStringList pieces = text.split(QLatin1Char('.'));
    if (pieces.size() != 4) return false;
    for (const QString &p : pieces) {
        // Leading zeros are refused, so each address has one spelling: "01" fails, "0" passes; the
        // length cap keeps toInt() on at most three digits.
        if (p.isEmpty() || p.size() > 3 || (p.size() > 1 && p.at(0) == QLatin1Char('0'))) return false;
        for (QChar c : p)
            if (!isDigit(c)) return false;
        // Three digits can still be too much: "256" passes the checks above and fails here.
        if (p.toInt() > 255) return false;
    }
    return true;
}

// One digit from `first` to `last`.
bool isDigitIn(const QString &text, char first, char last)
{
    return text.size() == 1 && text.at(0) >= QLatin1Char(first) && text.at(0) <= QLatin1Char(last);
}

// The frame code as the command takes it: one uppercase hexadecimal digit;
// "even" (4) only together with "parity" (8).
bool isFrameCode(const QString &text)
{
    // Both the digit check and the bit rule work on the parsed value: "C" (12 = 8|4) passes, "4"
    // (even without parity) fails, "8" and "F" pass.
    if (text.size() != 1 || !isUpperHexDigit(text.at(0))) return false;
    const int v = text.toInt(nullptr, 16);
    return (v & 4) == 0 || (v & 8) != 0;
}

// The serial frame as SHOW prints it, in the adapter's own bit layout:
// 0x80 parity, 0x40 even, 0x10 seven data bits, 0x08 two stop bits.
QString frameBits(const QString &code)
{
    // Maps the code's bits one by one onto the SHOW layout: "B" (8|2|1) gives 0x80|0x10|0x08 =
    // 0x98, printed "0x98"; "0" gives "0x00".
    const int v = code.toInt(nullptr, 16);
    int bits = 0;
    if (v & 8) bits |= 0x80;
    if (v & 4) bits |= 0x40;
    if (v & 2) bits |= 0x10;
    if (v & 1) bits |= 0x08;
    // Only the two hex digits are upper-cased; the "0x" stays lowercase, and the value is
    // zero-padded to two digits.
    return QStringLiteral("0x") + QStringLiteral("%1").arg(bits, 2, 16, QLatin1Char('0')).toUpper();
}

struct FieldInfo
{
    const char *key;
    const char *prefix; // the set command up to its value; null for shown-only fields
};

// Indexed by the Field value (`Fields.at(field)`), so the entries must follow the enum's order;
// toFileText() also writes the keys in this order.
constexpr std::array<FieldInfo, AdapterState::FieldCount> Fields{{
    {"id", "ID "},
    {"link_token", "LT "},
    {"peer_0", "PT 0 "},
    {"peer_1", "PT 1 "},
    {"peer_2", "PT 2 "},
    {"peer_3", "PT 3 "},
    {"peer_4", "PT 4 "},
    {"peer_5", "PT 5 "},
    {"peer_6", "PT 6 "},
    {"peer_7", "PT 7 "},
    {"peer_mask", "PM "},
    {"channel", "CN "},
    {"power", "CP "},
    {"tx_failure_notification", "TN "},
    {"show_address", "AS "},
    {"baud_code", "COMBR "},
    {"frame_code", "COMBL "},
    {"flow_control", "FL "},
    {"firmware", nullptr},
    {"join_token", nullptr},
    {"peer_index", nullptr},
    {"report_period", nullptr},
    {"battery_report_period", nullptr},
    {"adc_control", nullptr},
    {"adc_threshold", nullptr},
    {"digital_io", nullptr},
}};

// The answer to SHOW, line by line: the label, and the column (from 1) at which
// the value starts. The label is padded with blanks and ends in ": ".
struct ShowLine
{
    // The field whose value the line prints; `Layout` lists the fields in the SHOW order, which is
    // not the enum's order.
    AdapterState::Field field;
    const char *label;
    // The label is padded to `column - 3` characters and followed by ": ", so the value lands at
    // `column`: "ID" with 6 becomes "ID : " (five characters) and the value starts at the sixth.
    int column;
};

// Firmware has no entry: showLines() puts it first on a line of its own, giving 25 + 1 = 26 lines.
constexpr std::array<ShowLine, 25> Layout{{
    {AdapterState::Id, "ID", 6},
    {AdapterState::JoinToken, "Join Token Address", 23},
    {AdapterState::LinkToken, "Link Token Address", 23},
    {AdapterState::PeerIndex, "Peer Index", 23},
    {AdapterState::Peer0, "Peer Token 0 Address", 27},
    {AdapterState::Field(AdapterState::Peer0 + 1), "Peer Token 1 Address", 27},
    {AdapterState::Field(AdapterState::Peer0 + 2), "Peer Token 2 Address", 27},
    {AdapterState::Field(AdapterState::Peer0 + 3), "Peer Token 3 Address", 27},
    {AdapterState::Field(AdapterState::Peer0 + 4), "Peer Token 4 Address", 27},
    {AdapterState::Field(AdapterState::Peer0 + 5), "Peer Token 5 Address", 27},
    {AdapterState::Field(AdapterState::Peer0 + 6), "Peer Token 6 Address", 27},
    {AdapterState::Peer7, "Peer Token 7 Address", 27},
    {AdapterState::Channel, "Channel Number", 18},
    {AdapterState::Power, "Channel Power", 17},
    {AdapterState::ReportPeriod, "Report Period", 17},
    {AdapterState::BatteryReportPeriod, "Battery Report Period", 25},
    {AdapterState::BaudCode, "Baud Rate", 13},
    {AdapterState::FrameCode, "COM Frame", 15},
    {AdapterState::AdcControl, "ADC Control", 15},
    {AdapterState::AdcThreshold, "ADC Threshold", 17},
    {AdapterState::DigitalIo, "Digital IO", 14},
    {AdapterState::PeerMask, "Peer Mask", 13},
    {AdapterState::ShowAddress, "Show Address", 16},
    {AdapterState::FlowControl, "Flow Control", 21},
    {AdapterState::TxFailure, "TX Fail Notification", 26},
}};

// The length cap for the free-text shown values and the firmware line.
constexpr int ShownValueLimit = 64;

} // namespace

// The defaults are assigned directly, not through setValue(); the Id starts empty, which the Id
// check also takes.
AdapterState::AdapterState()
{
    Values[Id] = QString();
    Values[LinkToken] = QStringLiteral("0.0.0.0");
    for (int i = Peer0; i <= Peer7; ++i)
        Values[i] = QStringLiteral("0.0.0.0");
    Values[PeerMask] = QStringLiteral("00");
    Values[Channel] = QStringLiteral("1");
    Values[Power] = QStringLiteral("1");
    Values[TxFailure] = QStringLiteral("0");
    Values[ShowAddress] = QStringLiteral("0");
    Values[BaudCode] = QStringLiteral("1");
    Values[FrameCode] = QStringLiteral("0");
    Values[FlowControl] = QStringLiteral("0");
    Values[Firmware] = QStringLiteral("Tarvik RF232 adapter (simulated), firmware 1.0");
    Values[JoinToken] = QStringLiteral("10.0.0.1");
    Values[PeerIndex] = QStringLiteral("0");
    Values[ReportPeriod] = QStringLiteral("60");
    Values[BatteryReportPeriod] = QStringLiteral("3600");
    Values[AdcControl] = QStringLiteral("0");
    Values[AdcThreshold] = QStringLiteral("512");
    Values[DigitalIo] = QStringLiteral("00");
}

// Each case picks the check for its field; the value is stored only when `ok` ends true, so a
// refused text leaves the old value in place.
bool AdapterState::setValue(Field field, const QString &text)
{
    bool ok = false;
    switch (field) {
    case Id:
        // Up to eight printable characters; the empty text is taken.
        ok = text.size() <= 8 && isPrintable(text);
        break;
    case PeerMask:
        ok = text.size() == 2 && isUpperHexDigit(text.at(0)) && isUpperHexDigit(text.at(1));
        break;
    case Channel:
        ok = isDigitIn(text, '1', '4');
        break;
    case Power:
        ok = isDigitIn(text, '1', '3');
        break;
    case TxFailure:
    case ShowAddress:
    case FlowControl:
        ok = isDigitIn(text, '0', '1');
        break;
    case BaudCode:
        ok = isDigitIn(text, '1', '7');
        break;
    case FrameCode:
        ok = isFrameCode(text);
        break;
    case Firmware:
        // The whole first line of SHOW: it must not pass for the prompt or the probe's echo.
        ok = !text.isEmpty() && text.size() <= ShownValueLimit && isPrintable(text) &&
             !text.startsWith(QLatin1String("MORVEIL>")) && !text.startsWith(QLatin1String("TEST"));
        break;
    case JoinToken:
    case PeerIndex:
    case ReportPeriod:
    case BatteryReportPeriod:
    case AdcControl:
    case AdcThreshold:
    case DigitalIo:
        ok = text.size() <= ShownValueLimit && isPrintable(text);
        break;
    // `FieldCount` is not a field: `ok` stays false and nothing is stored.
    case FieldCount:
        break;
    // Reached by LinkToken and every peer address, Peer0 to Peer7, which have no case of their
    // own.
    default: // link token and peer addresses
        ok = isDottedAddress(text);
        break;
    }
    if (ok) Values[field] = text;
    return ok;
}

QString AdapterState::commandPrefix(Field field)
{
    // A null prefix marks a shown-only field and turns into the empty string.
    const char *prefix = Fields.at(field).prefix;
    return prefix ? QString::fromLatin1(prefix) : QString();
}

QString AdapterState::key(Field field)
{
    return QString::fromLatin1(Fields.at(field).key);
}

QStringList AdapterState::showLines() const
{
    QStringList lines{Values[Firmware]};
    for (const ShowLine &l : Layout) {
        // The frame code is stored as its command digit but printed as the bit byte; every other
        // value is printed as stored.
        const QString value = l.field == FrameCode ? frameBits(Values[FrameCode]) : Values[l.field];
        lines << QString::fromLatin1(l.label).leftJustified(l.column - 3, QLatin1Char(' ')) +
                     QStringLiteral(": ") + value;
    }
    return lines;
}

int AdapterState::peerMaskBits() const
{
    // Two hex digits, so a mask from setValue() is 0 to 255: "05" gives 5, peers 0 and 2.
    return Values[PeerMask].toInt(nullptr, 16);
}

QByteArray AdapterState::peerAddressBytes(int peer) const
{
    QByteArray bytes;
    for (const QString &piece : Values.at(Peer0 + peer).split(QLatin1Char('.')))
        bytes.append(static_cast<char>(piece.toInt()));
    return bytes;
}

QByteArray AdapterState::toFileText() const
{
    QByteArray text("# adapter-sim state: the adapter's settings as its set commands take them,\r\n"
                    "# then the values it only shows.\r\n");
    // Every field in enum order, shown-only ones included, each as "key=value" ended by CR LF.
    for (int f = 0; f < FieldCount; ++f)
        text += Fields.at(f).key + QByteArray("=") + Values.at(f).toLatin1() + "\r\n";
    return text;
}

std::optional<AdapterState> AdapterState::fromFileText(const QByteArray &bytes, QString *error)
{
    // Starts from the defaults, so a key the file leaves out keeps its default, and a key given
    // twice ends with its last valid value.
    AdapterState state;
    const QStringList lines = TextFile::splitLines(TextFile::decode(bytes));
    for (int n = 0; n < lines.size(); ++n) {
        const QString &line = lines.at(n);
        // Blank lines and lines starting with '#' are skipped; a leading blank makes the line
        // neither, so " id=x" is read as an unknown setting.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Nothing is trimmed: "id = x" has the name "id ", which matches no key; only the first
        // '=' splits, so a value may hold '='.
        const QString name = line.left(eq);
        int field = 0;
        while (field < FieldCount && key(Field(field)) != name)
            ++field;
        // Line numbers in the message count from 1, all lines included.
        auto fail = [&](const QString &why) {
            if (error) *error = QStringLiteral("line %1: %2").arg(n + 1).arg(why);
            return std::nullopt;
        };
        // `eq` is tested first: with no '=' at all, `left(-1)` returns the whole line, which could
        // otherwise be taken for a key.
        if (eq < 0 || field == FieldCount) return fail(QStringLiteral("unknown setting \"%1\"").arg(line));
        const QString value = line.mid(eq + 1);
        if (!state.setValue(Field(field), value))
            return fail(QStringLiteral("\"%1\" is not a valid %2").arg(value, name));
    }
    return state;
}

std::optional<AdapterState> AdapterState::loadOrCreate(const QString &path, QString *error)
{
    // A missing file is created with the defaults; when writing it fails, save()'s message is
    // passed on and nothing is returned.
    if (!QFileInfo::exists(path)) {
        AdapterState state;
        if (!state.save(path, error)) return std::nullopt;
        return state;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QString why;
    std::optional<AdapterState> state = fromFileText(file.readAll(), &why);
    // The parse message gets the path in front of it: "PATH, line N: ...".
    if (!state && error) *error = QStringLiteral("%1, %2").arg(path, why);
    return state;
}

bool AdapterState::save(const QString &path, QString *error) const
{
    return TextFile::writeAtomically(path, toFileText(), error);
}
