#pragma once

#include "EditHistory.h"
#include "EditorDocument.h"

#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringMatcher>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QThread;

// Find and replace in the program editor's text. A match lies within one line:
// a line break cannot be searched, and "$" and "^" stand for a line's end and start.
//
// Whole word is meant as in NC code: the search must be a whole NC word (an
// address letter and its number) or a whole word of a comment. X1 finds X1 in
// "X1Y2" and "G0 X1" but not in "X10", "X1.5" or "MAX1"; G1 does not find G10.
// A match starting with a letter may not follow a letter; one starting with a
// digit, "." or a sign may not follow a letter, a digit or "." (it would be part
// of that word's number); one ending with a letter may not be followed by a
// letter, a digit, "." or a signed number (its own number); one ending with a
// digit, "." or a sign may not be followed by a digit or ".".
namespace EditorFind {

struct Options
{
    QString text;
    bool matchCase = false;
    bool wholeWord = false;
    bool regex = false;
};

// A match: `length` characters of line `line` from `column`.
struct Match
{
    qsizetype line = -1;
    qsizetype column = 0;
    qsizetype length = 0;
    bool found() const { return line >= 0; }
    bool operator==(const Match &) const = default;
};

// One search, compiled once.
class Search
{
public:
    enum class Status
    {
        Ok,
        Empty,       // nothing to search for
        InvalidRegex // the regular expression does not compile (`error` tells why)
    };
    explicit Search(const Options &options = {});

    Status status() const { return State; }
    bool isValid() const { return State == Status::Ok; }
    // Qt's text for an invalid regular expression, and the character it stops at (from 0).
    QString error() const { return Error; }
    qsizetype errorOffset() const { return ErrorOffset; }
    const Options &options() const { return Opts; }

    // The first match in `line` starting at `from` or later (a match of no
    // characters at `from` itself does not count when `skipEmptyAtFrom`).
    // Returns the column, or -1; `length` receives the match's length.
    qsizetype nextIn(const QString &line, qsizetype from, qsizetype *length, bool skipEmptyAtFrom = false) const;
    // The last match in `line` starting before `before`.
    qsizetype previousIn(const QString &line, qsizetype before, qsizetype *length) const;
    // Whether a match of exactly `length` characters starts at `column`.
    bool matchesAt(const QString &line, qsizetype column, qsizetype length) const;
    // What the match at `column` becomes: the replacement text, with \1 to \9
    // (and \10 on, when there are that many groups) taken from the match for a
    // regular expression, as QString::replace does.
    QString replacementAt(const QString &line, qsizetype column, const QString &replacement) const;
    // Every match of `line` replaced; returns how many, and sets `*line` only when any.
    qsizetype replaceAllIn(QString *line, const QString &replacement) const;

private:
    void chooseNeedles();
    bool wholeWordAt(const QString &line, qsizetype column, qsizetype length) const;
    // The next candidate before the whole-word check; -1 when none.
    qsizetype candidate(const QString &line, qsizetype from, qsizetype *length,
                        QRegularExpressionMatch *match = nullptr) const;
    QString expand(const QRegularExpressionMatch &match, const QString &replacement) const;

    Options Opts;
    Status State = Status::Ok;
    QString Error;
    qsizetype ErrorOffset = -1;
    QRegularExpression Regex;
    QStringMatcher Matcher; // plain text
    // Any case: a character of the plain text in its forms that a match must
    // hold (a letter in both cases, or a digit or sign): a line without them
    // holds no match, which is much quicker to see than a match in any case.
    QChar Needle, OtherNeedle;
};

// Told how many lines have been searched; returning false stops the search.
using Progress = std::function<bool(qsizetype done, qsizetype total)>;
// Progress is told every this many lines.
inline constexpr qsizetype ProgressLines = 16384;

enum class Direction
{
    Forward,
    Backward
};

struct FindResult
{
    Match match;
    bool wrapped = false;   // the search went past the end (or the start) and on from the other end
    bool cancelled = false; // the progress callback stopped it
    bool limited = false;   // `maxLines` were searched without a match
};

// Searches from `from`: forward, the first match starting at or after it (a
// match of no characters right at `from` does not count); backward, the last
// match starting before it. Past the end (the start) the search wraps around
// to the other end and on up to `from`. At most `maxLines` lines are searched
// when it is not negative (`limited` tells that the search stopped there).
FindResult find(const EditorDocument &doc, const Search &search, TextPos from, Direction direction,
                const Progress &progress = {}, qsizetype maxLines = -1);

struct ReplaceAllResult
{
    std::vector<EditHistory::LineChange> changes; // each changed line's new text
    qsizetype count = 0;                          // replacements made
    bool cancelled = false;                       // nothing is to be changed then
};

// Every match of the text replaced, as the new texts of the lines it changes.
ReplaceAllResult replaceAll(const EditorDocument &doc, const Search &search, const QString &replacement,
                            const Progress &progress = {});

// Runs a find or a replace all on a thread of its own, reading the document;
// the document must not change until `finished` (the caller keeps it read-only).
// Progress is kept in atomics that the window reads on its own timer.
class Worker : public QObject
{
    Q_OBJECT
public:
    explicit Worker(QObject *parent = nullptr);
    ~Worker() override; // cancels and waits

    bool isBusy() const { return Thread != nullptr; }
    bool isReplaceAll() const { return ReplacingAll; }
    void startFind(const EditorDocument &doc, const Search &search, TextPos from, Direction direction);
    void startReplaceAll(const EditorDocument &doc, const Search &search, const QString &replacement);
    // Stops the work and waits for the thread; `finished` is not emitted.
    void cancelAndWait();
    // Per mille of the lines searched.
    int progress() const;
    // A pause after each progress report, for tests that must catch the work running.
    void setPause(int milliseconds) { PauseMs = milliseconds; }

    // Results, valid in and after `finished`.
    const FindResult &findResult() const { return Found; }
    ReplaceAllResult takeReplaceAllResult() { return std::move(Replaced); }

signals:
    // The work ended (or was cancelled by its own check) on the worker thread; emitted on the object's thread.
    void finished();

private:
    void start(std::function<void(const Progress &)> work);
    void done();

    QThread *Thread = nullptr;
    std::atomic<bool> Cancel{false};
    std::atomic<qsizetype> Done{0};
    std::atomic<qsizetype> Total{1};
    int PauseMs = 0;
    bool ReplacingAll = false;
    FindResult Found;
    ReplaceAllResult Replaced;
};

} // namespace EditorFind
