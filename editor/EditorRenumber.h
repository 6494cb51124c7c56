#pragma once

#include "EditHistory.h"
#include "EditorDocument.h"

#include <functional>
#include <vector>

// Renumbering the blocks of a program: the N word at the start of each block
// (after a block skip "/" and its blanks, which stay first) is given a new
// number, or added, or removed. Left alone: "%" lines, program numbers (O and
// ":" lines), empty lines and lines that hold only comments. The program's
// own style is kept: a blank after an N word when most of its N words have
// one, and zero padding to the width its N words are written in.
//
// The whole program is read once and nothing is changed: the result is the
// new text of each line that changes, to be applied as one step, and what the
// operator must be told first (a number past what controls take, jumps to N
// numbers that would then point at other blocks). Reading the document is all
// it does, so it may run on a worker thread while the text is not edited.
namespace EditorRenumber {

// The largest N number most controls take.
constexpr qint64 DefaultMaxNumber = 99999;

struct Settings
{
    qint64 start = 10;
    qint64 step = 10;
    bool onlyNumbered = false; // only blocks that already have an N word
    bool remove = false;       // take every N word away
    qint64 maxNumber = DefaultMaxNumber;
};

struct Result
{
    enum class Status
    {
        Ok,
        TooLarge, // a block would get a number past `maxNumber`; no changes
        Cancelled // the progress callback asked to stop; no changes
    };
    Status status = Status::Ok;
    std::vector<EditHistory::LineChange> changes;
    qsizetype blocks = 0;   // blocks numbered (or whose number was removed)
    qint64 lastNumber = -1; // the last number given
    // TooLarge: the first line (from 0) whose number passes the limit, and that number.
    qsizetype tooLargeLine = -1;
    qint64 tooLargeNumber = -1;
    // Lines (from 0) that jump to an N number (GOTO, M97 P, M99 P): all of them counted,
    // the first few kept.
    qsizetype jumpCount = 0;
    std::vector<qsizetype> jumpLines;
};

// How many jump lines a result keeps to show.
constexpr int JumpLinesKept = 5;

// Told how many lines have been read; returning false stops the work.
using Progress = std::function<bool(qsizetype done, qsizetype total)>;

Result renumber(const EditorDocument &doc, const Settings &settings, const Progress &progress = {});

// Whether the block jumps to an N number: GOTO (a macro's, or IF [...] GOTO),
// or M97 or M99 with a P word. Comments are not read.
bool jumpsToBlock(const QString &line);

} // namespace EditorRenumber
