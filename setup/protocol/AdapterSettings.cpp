/*
 * Converts the eighteen adapter settings between their typed form and the texts used in "SET" jobs
 * and settings files, and checks them. Addresses, frame codes, peer masks and integers each have a
 * parser that returns nothing on bad input. The six choice settings share one table of member
 * pointer, group size and wire offset, so fields() and fromFields() map the same way in both
 * directions. check() validates by writing the settings out with fields() and reading them back
 * with fromFields(), plus one parity test that this round trip cannot catch.
 */
#include "AdapterSettings.h"

#include "CommaText.h"

#include <cctype>

QString AdapterAddress::text() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(parts[0]).arg(parts[1]).arg(parts[2]).arg(parts[3]);
}

std::optional<AdapterAddress> AdapterAddress::fromText(const QString &text)
{
    const QStringList pieces = text.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() < 4) return std::nullopt;
    AdapterAddress a;
    for (int i = 0; i < 4; ++i) {
        // Through AdapterInteger a piece may be hexadecimal ("$0A" or "0x0A" is 10) and may have
        // leading blanks, but a trailing blank makes it fail.
        const auto n = AdapterInteger(pieces.at(i));
        if (!n || *n < 0 || *n > 255) return std::nullopt;
        a.parts[i] = *n;
    }
    return a;
}

int AdapterFrame::code() const
{
    int c = 0;
    // Example: even parity, 7 data bits, 1 stop bit gives 8 + 4 + 2 = 14, text "E". Any parity
    // other than 0 and 2 gets 8 alone, the same as odd.
    if (parity != 0) c += 8;
    if (parity == 2) c += 4;
    if (dataBits7) c += 2;
    if (stopBits2) c += 1;
    return c;
}

QString AdapterFrame::codeText() const
{
    return QString::number(code(), 16).toUpper();
}

std::optional<AdapterFrame> AdapterFrame::fromCode(int code)
{
    // (code & 12) == 4 is the even bit without the parity bit, which rejects 4 to 7. Example: 11 =
    // 8 + 2 + 1 is odd parity, 7 data bits, 2 stop bits.
    if (code < 0 || code > 15 || (code & 12) == 4) return std::nullopt;
    AdapterFrame f;
    f.parity = (code & 8) == 0 ? 0 : (code & 4) == 0 ? 1 : 2;
    f.dataBits7 = (code & 2) != 0;
    f.stopBits2 = (code & 1) != 0;
    return f;
}

AdapterFrame AdapterFrame::fromShowBits(int bits)
{
    AdapterFrame f;
    // Bits other than these four are ignored, and 0x40 without 0x80 means no parity; 0xD0 reads as
    // even parity, 7 data bits, 1 stop bit.
    f.parity = (bits & 0x80) == 0 ? 0 : (bits & 0x40) == 0 ? 1 : 2;
    f.dataBits7 = (bits & 0x10) != 0;
    f.stopBits2 = (bits & 0x08) != 0;
    return f;
}

const QStringList &AdapterCommandPrefixes()
{
    // Eighteen entries, one per AdapterSettings::Count; prefix i is paired with field i + 1 of a
    // "SET" job.
    static const QStringList prefixes = {
        QStringLiteral("ID "),    QStringLiteral("LT "),   QStringLiteral("PT 0 "), QStringLiteral("PT 1 "),
        QStringLiteral("PT 2 "),  QStringLiteral("PT 3 "), QStringLiteral("PT 4 "), QStringLiteral("PT 5 "),
        QStringLiteral("PT 6 "),  QStringLiteral("PT 7 "), QStringLiteral("PM "),   QStringLiteral("CN "),
        QStringLiteral("CP "),    QStringLiteral("TN "),   QStringLiteral("AS "),   QStringLiteral("COMBR "),
        QStringLiteral("COMBL "), QStringLiteral("FL ")};
    return prefixes;
}

const QStringList &AdapterSettingNames()
{
    static const QStringList names = {
        QStringLiteral("adapter ID"),     QStringLiteral("link token address"),
        QStringLiteral("peer address 0"), QStringLiteral("peer address 1"),
        QStringLiteral("peer address 2"), QStringLiteral("peer address 3"),
        QStringLiteral("peer address 4"), QStringLiteral("peer address 5"),
        QStringLiteral("peer address 6"), QStringLiteral("peer address 7"),
        QStringLiteral("peer mask"),      QStringLiteral("channel number"),
        QStringLiteral("channel power"),  QStringLiteral("TX failure notification"),
        QStringLiteral("show address"),   QStringLiteral("serial speed"),
        QStringLiteral("frame code"),     QStringLiteral("flow control")};
    return names;
}

QStringList AdapterChannelTexts()
{
    return {QStringLiteral("922"), QStringLiteral("924"), QStringLiteral("926"), QStringLiteral("928")};
}

QStringList AdapterPowerTexts()
{
    return {QStringLiteral("-10"), QStringLiteral("0"), QStringLiteral("10")};
}

QStringList AdapterSpeedTexts()
{
    return {QStringLiteral("4800"),  QStringLiteral("9600"),  QStringLiteral("19200"),
            QStringLiteral("38400"), QStringLiteral("57600"), QStringLiteral("115200"),
            QStringLiteral("230400")};
}

QString PeerMaskText(quint8 mask)
{
    // Zero-padded to two digits: 5 gives "05", 0xA0 gives "A0".
    return QStringLiteral("%1").arg(mask, 2, 16, QLatin1Char('0')).toUpper();
}

std::optional<quint8> PeerMaskFromText(const QString &text)
{
    const QString t = text.trimmed();
    // At most two digits, so the value never exceeds 0xFF and the cast cannot lose bits.
    if (t.isEmpty() || t.size() > 2) return std::nullopt;
    bool ok = false;
    const uint v = t.toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    return static_cast<quint8>(v);
}

std::optional<int> AdapterInteger(const QString &text)
{
    QString t = text;
    // Only leading white space is stripped; the character check below rejects trailing blanks.
    while (!t.isEmpty() && t.front().isSpace())
        t.remove(0, 1);
    bool negative = false;
    // The sign comes before any "$" or "0x", so "-$10" is -16 while "$-10" fails.
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t.front() == QLatin1Char('-');
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith(QLatin1Char('$'))) {
        base = 16;
        t.remove(0, 1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
    }
    if (t.isEmpty()) return std::nullopt;
    // Every character must be a digit of the base, so a second sign ("--5") or embedded blanks
    // that toInt might otherwise accept are refused; a character outside Latin-1 becomes 0 and
    // fails the hexadecimal test.
    for (QChar c : t)
        if (base == 10 ? !c.isDigit() : !isxdigit(static_cast<unsigned char>(c.toLatin1())))
            return std::nullopt;
    bool ok = false;
    // Overflow fails here; "-2147483648" is refused because its magnitude alone does not fit an
    // int.
    const int v = t.toInt(&ok, base);
    if (!ok) return std::nullopt;
    return negative ? -v : v;
}

namespace {

// Field positions, in "SET" order.
enum Field
{
    Id = 0,
    LinkToken = 1,
    Peer0 = 2,
    PeerMask = 10,
    Channel = 11,
    Power = 12,
    TxFailure = 13,
    ShowAddress = 14,
    Speed = 15,
    FrameCode = 16,
    Flow = 17
};

bool printableAscii(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
    return true;
}

// The choices whose code is the choice plus `offset`, with their sizes.
struct Choice
{
    int field;
    // Points at the AdapterSettings member that holds the 0-based position; the code on the wire
    // is position + offset, for example channel position 2 ("926") is written as "3".
    int AdapterSettings::*member;
    int count;
    int offset;
};
const Choice Choices[] = {
    {Channel, &AdapterSettings::channel, 4, 1},     {Power, &AdapterSettings::power, 3, 1},
    {TxFailure, &AdapterSettings::txFailure, 2, 0}, {ShowAddress, &AdapterSettings::showAddress, 2, 0},
    {Speed, &AdapterSettings::speed, 7, 1},         {Flow, &AdapterSettings::flowControl, 2, 0}};

} // namespace

QStringList AdapterSettings::fields() const
{
    QStringList f;
    f << id << linkToken.text();
    for (const AdapterAddress &p : peers)
        f << p.text();
    f << PeerMaskText(peerMask);
    // Padding to Count lets the choice and frame slots be assigned by index; every slot is filled
    // after this loop.
    while (f.size() < Count)
        f << QString();
    for (const Choice &c : Choices)
        f[c.field] = QString::number(this->*c.member + c.offset);
    f[FrameCode] = frame.codeText();
    return f;
}

std::optional<AdapterSettings> AdapterSettings::fromFields(const QStringList &fields, Problem *bad)
{
    // The Problem names the field index and its text; a field past the end of the list has an
    // empty value and missing set.
    auto refuse = [&](int field, const QString &reason) -> std::optional<AdapterSettings> {
        if (bad)
            *bad = {field, field < fields.size() ? fields.at(field) : QString(), reason,
                    field >= fields.size()};
        return std::nullopt;
    };
    // The first absent index is reported, for example 17 when only 17 texts are given; texts
    // beyond the eighteenth are ignored.
    if (fields.size() < Count) return refuse(int(fields.size()), QStringLiteral("missing"));
    AdapterSettings s;
    s.id = fields.at(Id);
    // The ID is not trimmed, and its length counts UTF-16 units; a space is printable and allowed.
    if (s.id.size() > IdLength || !printableAscii(s.id))
        return refuse(Id, QStringLiteral("at most 8 printable ASCII characters"));
    for (int i = LinkToken; i < PeerMask; ++i) {
        const auto a = AdapterAddress::fromText(fields.at(i));
        // Field 1 is the link token and fields 2 to 9 are peers 0 to 7.
        if (!a) return refuse(i, QStringLiteral("not an address of four numbers 0 to 255"));
        (i == LinkToken ? s.linkToken : s.peers[i - Peer0]) = *a;
    }
    const auto mask = PeerMaskFromText(fields.at(PeerMask));
    if (!mask) return refuse(PeerMask, QStringLiteral("not two hexadecimal digits"));
    s.peerMask = *mask;
    for (const Choice &c : Choices) {
        const auto n = AdapterInteger(fields.at(c.field));
        // The accepted codes are offset to count + offset - 1, for example speed 1 to 7; "8" is
        // refused with "not a number from 1 to 7".
        if (!n || *n < c.offset || *n >= c.count + c.offset)
            return refuse(
                c.field,
                QStringLiteral("not a number from %1 to %2").arg(c.offset).arg(c.count + c.offset - 1));
        s.*c.member = *n - c.offset;
    }
    const QString code = fields.at(FrameCode).trimmed();
    // toInt runs only for a one-character code and overwrites ok, so a non-hexadecimal character
    // such as "G" fails like a wrong length.
    bool ok = code.size() == 1;
    const auto frame = ok ? AdapterFrame::fromCode(code.toInt(&ok, 16)) : std::nullopt;
    if (!ok || !frame)
        return refuse(FrameCode, QStringLiteral("not a frame code (one hexadecimal digit 0 to 3 or 8 to F)"));
    s.frame = *frame;
    return s;
}

std::optional<AdapterSettings::Problem> AdapterSettings::check() const
{
    Problem p;
    // code() maps any parity other than 0 and 2 to 8, which reads back as odd parity, so the round
    // trip below would not catch it.
    if (frame.parity < 0 || frame.parity > 2)
        return Problem{FrameCode, QString::number(frame.parity), QStringLiteral("parity out of range"),
                       false};
    // The text forms of the values read back as the values themselves
    // exactly when every value is in its range.
    const QStringList f = fields();
    // The round trip catches an overlong or non-printable ID, an address part over 255 (its text
    // "256" does not read back) and a choice outside its group.
    if (fromFields(f, &p)) return std::nullopt;
    return p;
}

QString SetJobText(const AdapterSettings &settings)
{
    // Nineteen fields: PlaySetupSequence reads field 0 as the job name and fields 1 to 18 as the
    // values.
    return CommaTextJoin(QStringList{QStringLiteral("SET")} + settings.fields());
}

QStringList JobFields(const QString &job)
{
    return CommaTextSplit(job);
}
