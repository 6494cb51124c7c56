#pragma once

#include "EditorDocument.h"

#include <QString>

// Go to line or block: the operator types a line number ("125") or an N word
// ("N1200"); a block is found from the top, the first one whose N word, its
// first word (after a block skip "/"), has that number (N01200 is N1200).
namespace EditorGoTo {

struct Target
{
    enum class Status
    {
        Found,
        NotUnderstood,  // neither a line number nor an N word
        PastTheEnd,     // a line number larger than the program's lines
        BlockNotFound   // no block has that N number
    };
    Status status = Status::NotUnderstood;
    qsizetype line = -1; // from 0, when found
};

// Where a block's N word is: `start` is where the block's first word begins
// (after blanks and a block skip "/", with its level, and the blanks after
// it); `end` is after the N word's digits, or equals `start` when the block
// does not start with an N word (`number` is then -1).
struct BlockWord
{
    qsizetype start = 0;
    qsizetype end = 0;
    qint64 number = -1;
};
BlockWord blockWord(const QString &line);

// The N number a block starts with, or -1 when it has none.
qint64 blockNumber(const QString &line);

Target find(const EditorDocument &doc, const QString &request);

} // namespace EditorGoTo
