#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// The rules of the program editor that need no window: how NC text is coloured
// by address letter, the style number, and the text form of a colour.
namespace EditorRules {

// One coloured stretch of a line: `letter` 0 to 25 (A to Z) gives its colour.
struct ColourRun
{
    qsizetype start = 0;
    qsizetype length = 0;
    int letter = 0;
    bool operator==(const ColourRun &o) const = default;
};

// The runs of one line. Each capital letter A to Z starts a run that goes up
// to the next capital letter or the end of the line; characters before the
// first capital letter belong to no run (they keep the text colour). A line
// without capital letters has no runs and shows in the text colour.
QList<ColourRun> colourRuns(QStringView line);

// Style number: bit 0 set means bold is off, bit 1 italic off, bit 2 underline off.
struct FontStyle
{
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool operator==(const FontStyle &o) const = default;
};
FontStyle styleFromNumber(int number);
int numberFromStyle(const FontStyle &style);

// A colour as 0x00BBGGRR (blue * 65536 + green * 256 + red).
using ColourValue = quint32;

// "clTeal" for a named colour, else "$" and eight capital hexadecimal digits.
QString colourToText(ColourValue value);
// A colour name, "$" and hexadecimal digits, or a decimal number. False for any other text.
bool colourFromText(const QString &text, ColourValue *value);

// The 26 default colour texts, A to Z.
QStringList defaultColourList();
// The default colour list as one comma-separated text.
QString defaultColourText();
// A colour text of a list that does not read: its letter (0 to 25, A to Z) and the text.
struct UnreadableColour
{
    int letter = 0;
    QString text;
    bool operator==(const UnreadableColour &o) const = default;
};
// A stored colour list read into 26 values: a missing or unreadable entry takes
// the default colour of its letter. `unreadable` receives the texts that do not
// read (a missing entry is no text and is not among them).
QList<ColourValue> coloursFromList(const QStringList &texts, QList<UnreadableColour> *unreadable = nullptr);
// Those texts for a message, one line per letter: N: "clBtnFace".
QString unreadableColoursText(const QList<UnreadableColour> &unreadable);

// The font sizes offered, and the default.
QStringList fontSizes();
inline constexpr int DefaultFontSize = 12;
inline constexpr int DefaultStyleNumber = 7;

} // namespace EditorRules
