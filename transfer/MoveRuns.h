#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <vector>

// Most blocks of a drip-feed are moves and nothing else: "N1230 G01 X10.5
// Y-7.9 F300". The restart planner takes runs of such blocks whole: what a
// run does to the machine's state is what its last G word, its last F word
// and any Y word do. Anything else (another letter or G code, a comment, a
// variable, a "%", a block skip, a Z word alone, which may be a safe point, a
// block that may be the one looked for) is left to the planner's full
// reading, line by line.
//
// Finding runs is state-free: any thread, on any piece of the file, before
// the pieces before it are read.
namespace MoveRuns {

// What a line must not be for a run to take it: a block with an N word of
// this number (or an N word that is not plain digits), or a line the text
// may be in (its first letter, either case).
struct Wanted
{
    qint64 number = -1;  // -1: no block is looked for
    QByteArray needle;   // upper-case ASCII; empty: no text is looked for
};

// A run of plain moves: lines [start, end) of the bytes given, `end` after
// the run's last LF. The line after the run (if any) is for the full reading.
struct Run
{
    qsizetype start = 0, end = 0;
    qint64 lines = 0;
    int motion = -1;        // the last G word, G00 to G03 in tenths
    qint64 motionAt = 0;    // its 1-based line in the run, 0 none
    qsizetype feedAt = 0;   // the last F word's value, from the bytes' start
    int feedSize = 0;
    qint64 feedLine = 0;    // its 1-based line in the run, 0 none
    bool y = false;         // a Y word in the run
    bool operator==(const Run &) const = default;
};

// One plain move read.
struct PlainMove
{
    int motion = -1; // the last G word, G00 to G03 in tenths
    const char *feed = nullptr;
    int feedSize = 0;
    bool y = false;
    bool wanted = false; // an N word that is the number looked for, or not plain digits
};

// The LF that ends the plain move at `p`, or null when the line is not one.
// A LF must come before `end`. `wantedNumber` -1: N words are not looked at.
const char *plainMove(const char *p, const char *end, PlainMove *m, qint64 wantedNumber);

// Just after the last LF in [p, end), or `p` when there is none.
const char *afterLastLineFeed(const char *p, const char *end);

// Where a case-blind ASCII needle may start in [p, end): its first letter in
// either case; `end` when nowhere.
const char *findText(const char *p, const char *end, const QByteArray &upperNeedle);

// How bytes are looked at: 64 at a time, with the widest vector
// instructions the processor has (Best; each line on its own where it has
// none), with 512-bit or 256-bit ones, or one byte at a time (the same masks).
enum class Scan
{
    Best,
    Vector512,
    Vector256,
    Bytewise
};
// Whether this processor can scan so.
bool available(Scan scan);

// The runs in bytes[0, size) from its first whole line on (a partial first
// and last line are the pieces' around it): after each run but the last, the
// line that ends it.
void findRuns(const char *bytes, qsizetype size, const Wanted &wanted, std::vector<Run> &runs, Scan scan = Scan::Best);

// The same, each line read with plainMove: what findRuns is held to.
void findRunsLineByLine(const char *bytes, qsizetype size, const Wanted &wanted, std::vector<Run> &runs);

} // namespace MoveRuns
