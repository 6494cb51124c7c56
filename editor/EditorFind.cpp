/*
 * Searches the lines of an EditorDocument. Search turns the options into a plain matcher or a
 * regular expression once, then finds, checks and replaces matches one line at a time, with a
 * whole-word rule that treats an NC word such as "X-12.5" as a unit. find walks the lines from a
 * position and wraps around, while replaceAll gathers the changed lines without touching the
 * document; both call Progress every ProgressLines lines and stop when it returns false. Worker
 * runs either job on a QThread of its own, keeps the result in Found or Replaced and emits
 * finished. Starting a new job cancels the old one and waits for it.
 */
#include "EditorFind.h"

#include <QThread>

#include <algorithm>

namespace EditorFind {
namespace {

// A character that continues a word of letters: Latin, Greek and the like, not
// ideographs (a comment's Chinese text does not join the NC word beside it).
bool isLetter(QChar c)
{
    return (c.isLetter() && c.category() != QChar::Letter_Other) || c == QLatin1Char('_');
}

// A character of a number: digits and the decimal point.
bool isNumber(QChar c)
{
    return c.isDigit() || c == QLatin1Char('.');
}

bool isSign(QChar c)
{
    return c == QLatin1Char('+') || c == QLatin1Char('-');
}

QChar at(const QString &line, qsizetype i)
{
    // Outside the line it gives a null QChar, which none of the tests accept, so both ends of a
    // line count as word boundaries.
    return i >= 0 && i < line.size() ? line.at(i) : QChar();
}

// The column after `column`, not splitting a surrogate pair.
qsizetype stepFrom(const QString &line, qsizetype column)
{
    ++column;
    // Stepping onto a low surrogate moves one further, so a search never starts inside a pair.
    if (column < line.size() && line.at(column).isLowSurrogate()) ++column;
    return column;
}

} // namespace

Search::Search(const Options &options) : Opts(options)
{
    // An empty pattern leaves Matcher and Regex unset and records Status::Empty.
    if (Opts.text.isEmpty()) {
        State = Status::Empty;
        return;
    }
    if (!Opts.regex) {
        Matcher = QStringMatcher(Opts.text, Opts.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
        // Only case-insensitive plain searches get needles; candidate uses them as a cheap indexOf
        // pre-check that rejects a line before the matcher runs.
        if (!Opts.matchCase) chooseNeedles();
        return;
    }
    Regex.setPattern(Opts.text);
    Regex.setPatternOptions(Opts.matchCase ? QRegularExpression::NoPatternOption
                                           : QRegularExpression::CaseInsensitiveOption);
    if (!Regex.isValid()) {
        State = Status::InvalidRegex;
        Error = Regex.errorString();
        ErrorOffset = Regex.patternErrorOffset();
        return;
    }
    // Compiles the pattern now rather than on the first match.
    Regex.optimize();
}

void Search::chooseNeedles()
{
    // An address letter tells NC words apart better than digits, which every
    // block holds. Only ASCII letters whose two cases are all that fold to
    // them qualify (not K and S: the Kelvin sign and the long s fold to them).
    for (QChar c : Opts.text) {
        const char16_t u = c.toLower().unicode();
        if (u >= u'a' && u <= u'z' && u != u'k' && u != u's') {
            Needle = c.toLower();
            OtherNeedle = c.toUpper();
            return;
        }
    }
    // The fallback is a character with no other case, such as a digit or '=', so one exact indexOf
    // is enough and OtherNeedle stays null. For example, "K5" skips 'k' in the first loop and
    // takes '5' here.
    for (QChar c : Opts.text) {
        if (!c.isLetter() && !c.isSurrogate() && c.toCaseFolded() == c && c.toUpper() == c && c.toLower() == c) {
            Needle = c;
            return;
        }
    }
}

bool Search::wholeWordAt(const QString &line, qsizetype column, qsizetype length) const
{
    // A zero-length regex match is never a whole word.
    if (length <= 0) return false;
    const QChar first = line.at(column), before = at(line, column - 1);
    if (isLetter(first) && isLetter(before)) return false;
    if (isNumber(first) || isSign(first)) {
        // For example, "12.5" is not found in "X-12.5": before the '1' is '-', and the character
        // two columns back is the letter 'X', so the number is X's value. In " -12.5" it is found.
        if (isLetter(before) || isNumber(before)) return false;
        if (isSign(before) && isLetter(at(line, column - 2))) return false; // the number of "X-12.5"
    }
    const qsizetype end = column + length;
    const QChar last = line.at(end - 1), after = at(line, end);
    // A word ending in a letter must not run into a number: "X" is not found in "X12" or in
    // "X-12.5", but "X12" is found in "X12 Y3".
    if (isLetter(last)) {
        if (isLetter(after) || isNumber(after)) return false;
        if (isSign(after) && isNumber(at(line, end + 1))) return false; // its own signed number
    } else if ((isNumber(last) || isSign(last)) && isNumber(after)) {
        return false;
    }
    return true;
}

qsizetype Search::candidate(const QString &line, qsizetype from, qsizetype *length,
                            QRegularExpressionMatch *match) const
{
    // from equal to the size is still searched, so an empty regex match can be found at the end of
    // the line.
    if (from > line.size()) return -1;
    if (!Opts.regex) {
        if (!Needle.isNull() && line.indexOf(Needle, from) < 0 &&
            (OtherNeedle.isNull() || line.indexOf(OtherNeedle, from) < 0))
            return -1;
        const qsizetype found = Matcher.indexIn(line, from);
        // A plain match is always as long as the pattern.
        if (found >= 0) *length = Opts.text.size();
        return found;
    }
    QRegularExpressionMatch m = Regex.match(line, from);
    if (!m.hasMatch()) return -1;
    *length = m.capturedLength();
    const qsizetype found = m.capturedStart();
    // The match object is moved out only when a caller needs its groups for expand.
    if (match) *match = std::move(m);
    return found;
}

qsizetype Search::nextIn(const QString &line, qsizetype from, qsizetype *length, bool skipEmptyAtFrom) const
{
    if (!isValid()) return -1;
    qsizetype found = -1, size = 0;
    for (qsizetype pos = std::max<qsizetype>(0, from); (found = candidate(line, pos, &size)) >= 0;
         pos = stepFrom(line, found)) {
        // An empty match right at the cursor would be found again on every Find Next; skipping it
        // lets the search move on.
        if (skipEmptyAtFrom && size == 0 && found == from) continue;
        if (Opts.wholeWord && !wholeWordAt(line, found, size)) continue;
        *length = size;
        return found;
    }
    return -1;
}

qsizetype Search::previousIn(const QString &line, qsizetype before, qsizetype *length) const
{
    qsizetype last = -1, size = 0;
    // Runs forward from column 0 and keeps the last accepted match that starts before `before`.
    // Such a match may still reach past `before`.
    for (qsizetype pos = 0, found; pos < before && (found = nextIn(line, pos, &size)) >= 0 && found < before;
         pos = stepFrom(line, found)) {
        last = found;
        *length = size;
    }
    return last;
}

bool Search::matchesAt(const QString &line, qsizetype column, qsizetype length) const
{
    qsizetype size = 0;
    // The first accepted match from `column` must start exactly there and have the same length.
    return nextIn(line, column, &size) == column && size == length;
}

QString Search::expand(const QRegularExpressionMatch &match, const QString &replacement) const
{
    // As QString::replace: "\N" (and "\NN" when there are that many groups)
    // stands for a group; any other backslash is kept.
    const int groups = Regex.captureCount();
    QString out;
    const qsizetype size = replacement.size();
    qsizetype copied = 0;
    for (qsizetype i = 0; i + 1 < size; ++i) {
        if (replacement.at(i) != QLatin1Char('\\')) continue;
        int number = replacement.at(i + 1).digitValue();
        if (number <= 0 || number > groups) continue;
        qsizetype length = 2;
        if (i + 2 < size) {
            const int second = replacement.at(i + 2).digitValue();
            if (second >= 0 && number * 10 + second <= groups) {
                number = number * 10 + second;
                ++length;
            }
        }
        out += QStringView(replacement).mid(copied, i - copied);
        out += match.capturedView(number);
        copied = i + length;
        // The loop's ++i then resumes right after the reference.
        i = copied - 1;
    }
    out += QStringView(replacement).mid(copied);
    return out;
}

QString Search::replacementAt(const QString &line, qsizetype column, const QString &replacement) const
{
    if (!Opts.regex) return replacement;
    QRegularExpressionMatch m;
    qsizetype size = 0;
    // Runs the regex again at `column` to get its groups. If no match starts exactly there, the
    // replacement is returned without expansion.
    if (candidate(line, column, &size, &m) != column) return replacement;
    return expand(m, replacement);
}

qsizetype Search::replaceAllIn(QString *line, const QString &replacement) const
{
    if (!isValid()) return 0;
    const QString &text = *line;
    QString out;
    qsizetype count = 0, copied = 0, pos = 0;
    // The bound is <= so a pattern can match empty at the end of the line.
    while (pos <= text.size()) {
        QRegularExpressionMatch m;
        qsizetype size = 0;
        const qsizetype found = candidate(text, pos, &size, Opts.regex ? &m : nullptr);
        if (found < 0) break;
        if (Opts.wholeWord && !wholeWordAt(text, found, size)) {
            pos = stepFrom(text, found);
            continue;
        }
        if (count == 0) out.reserve(text.size() + replacement.size());
        out += QStringView(text).mid(copied, found - copied);
        out += Opts.regex ? expand(m, replacement) : replacement;
        ++count;
        copied = found + size;
        // After an empty match the search steps one character so it cannot loop forever. Otherwise
        // it continues after the match, so replacements never overlap and replaced text is not
        // searched again.
        pos = size == 0 ? stepFrom(text, found) : copied;
    }
    // With no replacement the line is left untouched.
    if (count == 0) return 0;
    out += QStringView(text).mid(copied);
    *line = std::move(out);
    return count;
}

FindResult find(const EditorDocument &doc, const Search &search, TextPos from, Direction direction,
                const Progress &progress, qsizetype maxLines)
{
    FindResult result;
    const qsizetype lines = doc.lineCount();
    if (!search.isValid() || lines <= 0) return result;
    from = doc.clamp(from);
    const bool forward = direction == Direction::Forward;
    // Step k looks at the k-th line from `from`; step `lines` looks at the
    // start line again, at the part the first step left out.
    for (qsizetype k = 0; k <= lines; ++k) {
        if (k > 0 && k % ProgressLines == 0 && progress && !progress(k, lines)) {
            result.cancelled = true;
            return result;
        }
        const qsizetype i = forward ? from.line + k : from.line - k;
        const bool wrapped = i >= lines || i < 0;
        // The limit is checked before the line is read, so at most maxLines lines are decoded.
        if (maxLines >= 0 && k >= maxLines) {
            result.limited = true;
            return result;
        }
        const qsizetype line = (i % lines + lines) % lines;
        const QString text = doc.line(line);
        qsizetype length = 0, column = -1;
        if (forward) {
            if (k == 0) {
                column = search.nextIn(text, from.column, &length, true);
            } else {
                column = search.nextIn(text, 0, &length);
                // Step 0 already covered the columns from from.column on, so the wrapped step
                // takes only the part before them.
                if (k == lines && column >= from.column) column = -1;
            }
        } else {
            // Step 0 takes only matches that start before the cursor. Other lines use size+1 so
            // that a match at the very end, even an empty one, counts. The wrapped step takes only
            // the part at or after from.column.
            column = search.previousIn(text, k == 0 ? from.column : text.size() + 1, &length);
            if (k == lines && column < from.column) column = -1;
        }
        if (column >= 0) {
            result.match = {line, column, length};
            result.wrapped = wrapped;
            return result;
        }
    }
    return result;
}

ReplaceAllResult replaceAll(const EditorDocument &doc, const Search &search, const QString &replacement,
                            const Progress &progress)
{
    ReplaceAllResult result;
    if (!search.isValid()) return result;
    const qsizetype lines = doc.lineCount();
    for (qsizetype i = 0; i < lines; ++i) {
        if (i > 0 && i % ProgressLines == 0 && progress && !progress(i, lines)) {
            // Cancelling drops the partial changes, so none of them is applied.
            result = {};
            result.cancelled = true;
            return result;
        }
        QString text = doc.line(i);
        if (const qsizetype count = search.replaceAllIn(&text, replacement)) {
            // Only the new text of each line is returned; the document itself stays const.
            result.changes.push_back({i, std::move(text)});
            result.count += count;
        }
    }
    return result;
}

Worker::Worker(QObject *parent) : QObject(parent) {}

Worker::~Worker()
{
    cancelAndWait();
}

void Worker::start(std::function<void(const Progress &)> work)
{
    cancelAndWait();
    Cancel = false;
    Done = 0;
    // Total starts at 1 so progress() never divides by zero before the first report.
    Total = 1;
    const Progress progress = [this](qsizetype done, qsizetype total) {
        Done = done;
        Total = std::max<qsizetype>(1, total);
        // PauseMs sleeps once per progress call, that is once every ProgressLines lines.
        if (PauseMs > 0) QThread::msleep(PauseMs);
        return !Cancel.load();
    };
    // The job captures this and the document by reference, so both must outlive the thread; the
    // destructor's cancelAndWait ensures this for the worker.
    QThread *thread = QThread::create([work = std::move(work), progress] { work(progress); });
    Thread = thread;
    connect(thread, &QThread::finished, this, [this, thread] {
        // The signal comes from another thread and is queued, so it may arrive after cancelAndWait
        // has replaced Thread; such a stale call is ignored.
        if (Thread != thread) return; // cancelled meanwhile
        done();
    });
    thread->start();
}

void Worker::done()
{
    // finished is emitted shortly before the thread ends; waiting makes the delete safe.
    Thread->wait();
    delete Thread;
    Thread = nullptr;
    emit finished();
}

void Worker::cancelAndWait()
{
    if (!Thread) return;
    Cancel = true;
    QThread *thread = Thread;
    Thread = nullptr;
    // The disconnect keeps done() from running for this thread. Cancel makes the next progress
    // call return false, so the job ends at its next check.
    thread->disconnect(this);
    thread->wait();
    delete thread;
}

int Worker::progress() const
{
    // Gives per mille: for example, Done 500 of Total 2000 gives 250.
    return int(std::min<qint64>(1000, qint64(Done.load()) * 1000 / std::max<qsizetype>(1, Total.load())));
}

void Worker::startFind(const EditorDocument &doc, const Search &search, TextPos from, Direction direction)
{
    cancelAndWait();
    ReplacingAll = false;
    Found = {};
    // The search is copied into the job, so the caller's Search may change while the job runs.
    start([this, &doc, search, from, direction](const Progress &progress) {
        Found = find(doc, search, from, direction, progress);
    });
}

void Worker::startReplaceAll(const EditorDocument &doc, const Search &search, const QString &replacement)
{
    cancelAndWait();
    ReplacingAll = true;
    Replaced = {};
    start([this, &doc, search, replacement](const Progress &progress) {
        Replaced = replaceAll(doc, search, replacement, progress);
    });
}

} // namespace EditorFind
