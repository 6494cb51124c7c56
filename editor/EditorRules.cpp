/*
 * Colour and style rules for the editor that need no widget. colourRuns splits a line at capital
 * letters for painting. The style number holds inverted flags. Colour texts convert both ways
 * between the names in Names, "$" hexadecimal and decimal. coloursFromList reads a stored list of
 * 26 against defaultColourList, falling back letter by letter.
 */
#include "EditorRules.h"

#include "OptionDefaults.h"

#include <array>

namespace EditorRules {

QList<ColourRun> colourRuns(QStringView line)
{
    QList<ColourRun> runs;
    const qsizetype n = line.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = line[i].unicode();
        // Only ASCII A to Z start runs; lower-case letters, digits and all else extend the current
        // run.
        if (c < u'A' || c > u'Z') continue;
        // The open run has so far reached the line's end; the new letter cuts it there. "G01X5"
        // gives {0,3,G} and {3,2,X}.
        if (!runs.isEmpty()) runs.last().length = i - runs.last().start;
        runs.append({i, n - i, c - u'A'});
    }
    return runs;
}

FontStyle styleFromNumber(int number)
{
    // A set bit turns its style off, so 0 is bold, italic and underlined and 7 is none of them.
    return {(number & 1) == 0, (number & 2) == 0, (number & 4) == 0};
}

int numberFromStyle(const FontStyle &style)
{
    return (style.bold ? 0 : 1) | (style.italic ? 0 : 2) | (style.underline ? 0 : 4);
}

namespace {

struct NamedColour
{
    const char *name;
    ColourValue value;
};

constexpr std::array<NamedColour, 20> Names{{
    {"clBlack", 0x000000},      {"clMaroon", 0x000080},  {"clGreen", 0x008000}, {"clOlive", 0x008080},
    {"clNavy", 0x800000},       {"clPurple", 0x800080},  {"clTeal", 0x808000},  {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},     {"clRed", 0x0000FF},     {"clLime", 0x00FF00},  {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},       {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},  {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6}, {"clCream", 0xF0FBFF}, {"clMedGray", 0xA4A0A0},
}};

} // namespace

QString colourToText(ColourValue value)
{
    // Names are tried first, so a value in the table always writes as its name; any other as "$"
    // and eight digits, 0x123 as "$00000123".
    for (const NamedColour &c : Names)
        if (c.value == value) return QLatin1String(c.name);
    return QLatin1Char('$') + QString::number(value, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

bool colourFromText(const QString &text, ColourValue *value)
{
    // Names match exactly, letter case included.
    for (const NamedColour &c : Names)
        if (text == QLatin1String(c.name)) {
            *value = c.value;
            return true;
        }
    bool ok = false;
    qlonglong number = 0;
    // "$" alone or with any non-hex character fails, and a number too long for qlonglong fails in
    // toLongLong.
    if (text.startsWith(QLatin1Char('$')) && text.size() > 1) {
        bool hexDigits = true;
        for (QChar ch : QStringView(text).mid(1)) {
            const char16_t u = ch.unicode();
            hexDigits = hexDigits &&
                        ((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F') || (u >= u'a' && u <= u'f'));
        }
        if (hexDigits) number = text.mid(1).toLongLong(&ok, 16);
    } else {
        // Empty text, signs or blanks fail the decimal test.
        bool decimal = !text.isEmpty();
        for (QChar ch : text)
            decimal = decimal && ch.unicode() >= u'0' && ch.unicode() <= u'9';
        if (decimal) number = text.toLongLong(&ok, 10);
    }
    // Values past 32 bits are refused so the result fits ColourValue; on false `*value` is left
    // unchanged.
    if (!ok || number < 0 || number > 0xFFFFFFFFLL) return false;
    *value = static_cast<ColourValue>(number);
    return true;
}

QStringList defaultColourList()
{
    return OptionDefaults::editorColorList().split(QLatin1Char(','));
}

QString defaultColourText()
{
    return defaultColourList().join(QLatin1Char(','));
}

QList<ColourValue> coloursFromList(const QStringList &texts, QList<UnreadableColour> *unreadable)
{
    const QStringList defaults = defaultColourList();
    QList<ColourValue> values;
    // Entries past the 26th are ignored.
    for (int i = 0; i < 26; ++i) {
        ColourValue v = 0;
        if (i >= texts.size() || !colourFromText(texts.at(i), &v)) {
            // Only present entries that fail are reported; a short list silently takes defaults
            // for the rest.
            if (unreadable && i < texts.size()) *unreadable << UnreadableColour{i, texts.at(i)};
            colourFromText(defaults.at(i), &v);
        }
        values << v;
    }
    return values;
}

QString unreadableColoursText(const QList<UnreadableColour> &unreadable)
{
    QStringList lines;
    for (const UnreadableColour &u : unreadable)
        lines << QString(QChar(u'A' + u.letter)) + QStringLiteral(": \"") + u.text + QLatin1Char('"');
    return lines.join(QLatin1Char('\n'));
}

QStringList fontSizes()
{
    return {QStringLiteral("8"),  QStringLiteral("9"),  QStringLiteral("10"), QStringLiteral("11"),
            QStringLiteral("12"), QStringLiteral("14"), QStringLiteral("16"), QStringLiteral("18"),
            QStringLiteral("20"), QStringLiteral("22"), QStringLiteral("24"), QStringLiteral("26"),
            QStringLiteral("28"), QStringLiteral("36")};
}

} // namespace EditorRules
