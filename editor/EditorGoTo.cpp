/*
 * Turns what the operator typed into a document line. A plain number is a line counted from 1. An
 * N word is looked up by reading each line's leading N word through blockWord. Both paths parse
 * numbers with numberAt, which takes only ASCII digits and gives -1 when there are none or the
 * value overflows.
 */
#include "EditorGoTo.h"

#include <limits>

namespace EditorGoTo {
namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The number written from `i` on (blanks before it skipped), or -1; `end`
// receives where its digits end.
qint64 numberAt(const QString &text, qsizetype i, qsizetype *end = nullptr)
{
    // -1 until the first digit, so blanks before the number are skipped but a blank after digits
    // ends it: " 12 3" reads 12.
    qint64 value = -1;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (isBlank(c)) {
            if (value >= 0) break;
            continue;
        }
        // isDigit alone would also take digits of other scripts; the 0x7F bound keeps only 0 to 9.
        if (!c.isDigit() || c.unicode() > 0x7F) break;
        // Refuses any value the next digit could push past qint64, so the whole number reads as -1
        // instead of wrapping.
        if (value > (std::numeric_limits<qint64>::max() - 9) / 10) return -1;
        value = (value < 0 ? 0 : value * 10) + (c.unicode() - u'0');
    }
    if (end) *end = i;
    return value;
}

} // namespace

BlockWord blockWord(const QString &line)
{
    BlockWord word;
    qsizetype i = 0;
    while (i < line.size() && isBlank(line.at(i)))
        ++i;
    // The skip level digits ("/2") and the blanks after them are passed over, so "/2 N10" still
    // has its N word.
    if (i < line.size() && line.at(i) == QLatin1Char('/')) { // block skip, maybe with its level
        ++i;
        while (i < line.size() && line.at(i).isDigit())
            ++i;
        while (i < line.size() && isBlank(line.at(i)))
            ++i;
    }
    word.start = word.end = i;
    // Either case of the letter counts; any other first word leaves start equal to end and number
    // -1.
    if (i >= line.size() || (line.at(i) != QLatin1Char('N') && line.at(i) != QLatin1Char('n'))) return word;
    qsizetype end = i;
    word.number = numberAt(line, i + 1, &end);
    // An "N" without digits keeps end at start, as if the block had no N word.
    if (word.number >= 0) word.end = end;
    return word;
}

qint64 blockNumber(const QString &line)
{
    return blockWord(line).number;
}

Target find(const EditorDocument &doc, const QString &request)
{
    const QString typed = request.trimmed();
    Target target;
    if (typed.isEmpty()) return target;
    const bool block = typed.at(0) == QLatin1Char('N') || typed.at(0) == QLatin1Char('n');
    // The second trim removes blanks between the letter and the digits, so "N 1200" is understood.
    const QString digits = block ? typed.mid(1).trimmed() : typed;
    if (digits.isEmpty()) return target;
    // Every remaining character must be a digit: "1 2" or "12a" are not understood.
    for (QChar c : digits)
        if (!c.isDigit() || c.unicode() > 0x7F) return target;
    const qint64 number = numberAt(digits, 0);
    if (number < 0) return target;

    if (!block) {
        if (number < 1) return target;
        if (number > doc.lineCount()) {
            target.status = Target::Status::PastTheEnd;
            return target;
        }
        target.status = Target::Status::Found;
        target.line = qsizetype(number - 1);
        return target;
    }
    // Linear search from the top; the first block with the number wins, and later blocks with the
    // same number are never reached.
    for (qsizetype i = 0; i < doc.lineCount(); ++i) {
        if (blockNumber(doc.line(i)) == number) {
            target.status = Target::Status::Found;
            target.line = i;
            return target;
        }
    }
    target.status = Target::Status::BlockNotFound;
    return target;
}

} // namespace EditorGoTo
