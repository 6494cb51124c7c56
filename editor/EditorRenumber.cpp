/*
 * Works out the N words of a whole program without changing it. styleOf reads up to StyleSample
 * blocks to choose the blank and the padding. renumber then walks every line, uses
 * EditorGoTo::blockWord to find where the first word and any N word lie, and builds each changed
 * line's new text. isBlock decides which lines take part, and jumpsToBlock flags lines whose
 * targets would move. A cancelled or too-large run returns no changes.
 */
#include "EditorRenumber.h"

#include "EditorGoTo.h"

namespace EditorRenumber {
namespace {

// Progress is reported and cancelling checked once per this many lines.
constexpr qsizetype ProgressEvery = 1 << 16;
// How many blocks from the top tell the program's style.
constexpr int StyleSample = 1000;

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool isAsciiDigit(QChar c)
{
    // ASCII digits only; QChar::isDigit would also accept other scripts.
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

QChar upper(QChar c)
{
    // ASCII-only upper case; letters outside a to z are returned as they are.
    return c.unicode() >= u'a' && c.unicode() <= u'z' ? QChar(c.unicode() - 32) : c;
}

// From `i` on the line holds nothing but comments and blanks.
bool onlyComments(const QString &line, qsizetype i)
{
    for (; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (isBlank(c)) continue;
        if (c == QLatin1Char(';')) return true;
        // Anything but a blank, ";" or "(" is code; an unclosed "(" counts as a comment to the
        // line's end.
        if (c != QLatin1Char('(')) return false;
        const qsizetype close = line.indexOf(QLatin1Char(')'), i + 1);
        if (close < 0) return true;
        i = close;
    }
    return true;
}

// Whether the line is a block to number, its first word starting at `start`; "%"
// lines, program numbers, empty and comment-only lines are not.
bool isBlock(const QString &line, qsizetype start)
{
    if (start >= line.size()) return false;
    const QChar c = line.at(start);
    if (c == QLatin1Char('%') || c == QLatin1Char(':')) return false;
    if (upper(c) == QLatin1Char('O')) { // a program number: O0001, O 1000, O<NAME>
        // "O" before a digit, a blank or "<", or alone at the line's end, is a program number;
        // other words starting with O are blocks.
        const QChar next = start + 1 < line.size() ? line.at(start + 1) : QChar(u' ');
        if (isAsciiDigit(next) || isBlank(next) || next == QLatin1Char('<')) return false;
    }
    return !onlyComments(line, start);
}

// How the program writes its N words.
struct Style
{
    bool blankAfter = false; // a blank after the N word
    int width = 0;           // zero padding to this many digits (0: none)
};

// Where the first word of a block that has no N word ends.
qsizetype firstWordEnd(const QString &line, qsizetype start)
{
    // The character at start is taken as the address, and its number runs over digits, "." and
    // signs: in "X-1.5 Y2" it ends at 5.
    qsizetype i = start + 1;
    while (i < line.size() && (isAsciiDigit(line.at(i)) || line.at(i) == QLatin1Char('.') ||
                               line.at(i) == QLatin1Char('-') || line.at(i) == QLatin1Char('+')))
        ++i;
    return i;
}

Style styleOf(const EditorDocument &doc)
{
    int numbered = 0, blankAfterN = 0, padded = 0, width = 0;
    int plain = 0, blankAfterFirst = 0;
    int seen = 0;
    for (qsizetype i = 0; i < doc.lineCount() && seen < StyleSample; ++i) {
        const QString line = doc.line(i);
        const EditorGoTo::BlockWord word = EditorGoTo::blockWord(line);
        // Lines that are not blocks do not use up the sample.
        if (!isBlock(line, word.start)) continue;
        ++seen;
        if (word.number >= 0) {
            ++numbered;
            if (word.end < line.size() && isBlank(line.at(word.end))) ++blankAfterN;
            // Skips blanks between N and its digits, so "N 010" counts as three digits starting
            // with 0.
            qsizetype digits = word.start + 1;
            while (digits < word.end && isBlank(line.at(digits)))
                ++digits;
            // A lone "0" is not padding; "N010" gives width 3, and the widest padded word sets the
            // width.
            if (word.end - digits > 1 && line.at(digits) == QLatin1Char('0')) {
                ++padded;
                width = std::max(width, int(word.end - digits));
            }
        } else {
            ++plain;
            const qsizetype end = firstWordEnd(line, word.start);
            if (end < line.size() && isBlank(line.at(end))) ++blankAfterFirst;
        }
    }
    Style style;
    if (numbered > 0) {
        // Strict majority: 5 of 10 words with a blank is not enough; padding likewise needs more
        // than half the N words padded.
        style.blankAfter = blankAfterN * 2 > numbered;
        style.width = padded * 2 > numbered ? width : 0;
    } else {
        // With no N words at all, the new N is followed by a blank when most first words are, as
        // in "G01 X1".
        style.blankAfter = blankAfterFirst * 2 > plain;
    }
    return style;
}

QString joined(std::initializer_list<QStringView> parts)
{
    qsizetype size = 0;
    for (QStringView part : parts)
        size += part.size();
    QString text;
    text.reserve(size);
    for (QStringView part : parts)
        text.append(part);
    return text;
}

QString numberText(qint64 n, const Style &style)
{
    // Width 0 means no padding, and a longer number is not cut: 5 with width 4 gives "0005",
    // 123456 stays "123456".
    return QString::number(n).rightJustified(style.width, QLatin1Char('0'));
}

} // namespace

bool jumpsToBlock(const QString &line)
{
    // Stops at ";", skips "(...)" comments and ends at an unclosed "("; GOTO returns at once,
    // while M97 or M99 needs a P word too, in either order.
    bool jumpCode = false, pWord = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = upper(line.at(i));
        if (c == QLatin1Char(';')) break;
        if (c == QLatin1Char('(')) {
            const qsizetype close = line.indexOf(QLatin1Char(')'), i + 1);
            if (close < 0) break;
            i = close;
            continue;
        }
        if (c == QLatin1Char('G') && i + 3 < line.size() && upper(line.at(i + 1)) == QLatin1Char('O') &&
            upper(line.at(i + 2)) == QLatin1Char('T') && upper(line.at(i + 3)) == QLatin1Char('O'))
            return true;
        if (c != QLatin1Char('M') && c != QLatin1Char('P')) continue;
        qsizetype j = i + 1;
        while (j < line.size() && isBlank(line.at(j)))
            ++j;
        if (c == QLatin1Char('P')) {
            // A P with a variable ("P#1") counts as a P word.
            if (j < line.size() && (isAsciiDigit(line.at(j)) || line.at(j) == QLatin1Char('#'))) pWord = true;
            continue;
        }
        qint64 code = -1;
        // Reading stops once the code reaches 1000, so a long digit run cannot overflow; "M0097"
        // still reads 97.
        for (; j < line.size() && isAsciiDigit(line.at(j)) && code < 1000; ++j)
            code = (code < 0 ? 0 : code * 10) + (line.at(j).unicode() - u'0');
        if (code == 97 || code == 99) jumpCode = true;
    }
    return jumpCode && pWord;
}

Result renumber(const EditorDocument &doc, const Settings &settings, const Progress &progress)
{
    Result result;
    // Removing needs no style, so the document is not sampled then.
    const Style style = settings.remove ? Style() : styleOf(doc);
    const qsizetype total = doc.lineCount();
    qint64 next = settings.start;
    for (qsizetype i = 0; i < total; ++i) {
        // Cancelling drops everything gathered so far, jump lines included.
        if (progress && i % ProgressEvery == 0 && !progress(i, total)) {
            result = Result();
            result.status = Result::Status::Cancelled;
            return result;
        }
        const QString line = doc.line(i);
        const EditorGoTo::BlockWord word = EditorGoTo::blockWord(line);
        if (!isBlock(line, word.start)) continue;
        // Jump lines are gathered in both modes and whether or not the block changes; all are
        // counted, the first JumpLinesKept kept.
        if (jumpsToBlock(line)) {
            if (result.jumpLines.size() < JumpLinesKept) result.jumpLines.push_back(i);
            ++result.jumpCount;
        }
        const bool numbered = word.number >= 0;
        QString text;
        if (settings.remove) {
            if (!numbered) continue;
            qsizetype after = word.end;
            // One blank after the removed word goes with it: "N10 G01" becomes "G01", and "/ N10
            // X1" becomes "/ X1".
            if (after < line.size() && isBlank(line.at(after))) ++after;
            text = joined({QStringView(line).left(word.start), QStringView(line).mid(after)});
        } else {
            if (settings.onlyNumbered && !numbered) continue;
            // Checked before the number is used, so no change list is returned; the jump lines
            // found up to this block are kept, and later lines are not read.
            if (next > settings.maxNumber) {
                const qsizetype jumps = result.jumpCount;
                std::vector<qsizetype> jumpLines = std::move(result.jumpLines);
                result = Result();
                result.status = Result::Status::TooLarge;
                result.tooLargeLine = i;
                result.tooLargeNumber = next;
                result.jumpCount = jumps;
                result.jumpLines = std::move(jumpLines);
                return result;
            }
            // Start 10, step 10, width 4: "n 5 G0" becomes "n0010 G0" (the blanks before the old
            // digits go), and "G01 X1" with blankAfter becomes "N0010 G01 X1".
            const QString number = numberText(next, style);
            const QStringView view(line);
            if (numbered) // the letter as written, and what follows the number as it is
                text = joined({view.left(word.start + 1), number, view.mid(word.end)});
            else
                text = joined({view.left(word.start), u"N", number, style.blankAfter ? u" " : u"",
                               view.mid(word.start)});
            result.lastNumber = next;
            next += settings.step;
        }
        ++result.blocks;
        // Every block counts, but only lines whose text differs become changes, so numbers that
        // are already right give none.
        if (text != line) result.changes.push_back({i, std::move(text)});
    }
    // A last report at total; its answer is ignored, as nothing is left to stop.
    if (progress) progress(total, total);
    return result;
}

} // namespace EditorRenumber
