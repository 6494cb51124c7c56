#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class QIODevice;
#include <vector>

// Restarting a drip-feed at a block: the program is read once up to the
// chosen block, and the header that puts the machine back in the state that
// block expects is proposed line by line, each with the block it came from.

// The block the operator wants to restart at.
struct RestartTarget
{
    enum class Kind
    {
        Block, // an N word: the first block whose N word has that number
        Line,  // a 1-based line number
        Text   // the first line containing the text
    };
    Kind kind = Kind::Block;
    QString value; // "N84210", "1204377", "T12", "(FINISH)"

    // "N84210" -> Block; digits -> Line; anything else -> Text.
    static RestartTarget parse(const QString &typed);
};

// One line of the proposed header.
struct RestartHeaderLine
{
    QString text;
    qint64 fromLine = 0; // 1-based source line, 0 = none
    QString what;        // e.g. "work offset" (English; a key the window translates)
};

// Why a restart at the chosen block is dangerous.
struct RestartWarning
{
    enum class Kind
    {
        CannedCycle,        // G81-G89 modal without G80 since
        CutterCompensation, // G41/G42 without G40 since
        Subprogram,         // inside a subprogram (after M98/M99 structure)
        MacroLoop,          // inside a WHILE ... END loop or GOTO jump range
        NoMotionContext     // the block carries no motion of its own
    };
    Kind kind = Kind::NoMotionContext;
    qint64 sinceLine = 0; // 1-based line where the condition began
};

struct RestartPlan
{
    enum class Status
    {
        Ok,
        NotFound,
        NotReadable,
        Cancelled
    };
    Status status = Status::NotFound;
    QString error;
    qint64 line = 0;   // 1-based line of the chosen block
    qint64 offset = 0; // byte offset of that line's start in the file
    QString label;     // "N84210" or "line 1204377"
    std::vector<RestartHeaderLine> header; // without "%": the framing sends it
    std::vector<RestartWarning> warnings;  // not empty: the operator must confirm twice
    qint64 previousToolChangeLine = 0;     // one-click choices (0 = none)
    qint64 previousSafeLine = 0;
    QStringList context; // a few lines before and after the chosen one
    qint64 contextFirstLine = 0; // 1-based line of context.first()
    // The program's opening "%" when it is the chosen line or comes after it
    // (0: none there): sent from the chosen line, that "%" would end the
    // program on the machine at once.
    qint64 openingPercentLine = 0;
    QByteArray lineEnd = "\n";   // the chosen block's line end ("\r\n" or "\n"), for the header
    // The chosen block's text (without its line end).
    QString blockText() const { return context.value(qsizetype(line - contextFirstLine)); }
};

class RestartPlanner
{
public:
    using Progress = std::function<bool(qint64 done, qint64 total)>; // false = cancel
    static RestartPlan plan(const QString &path, const RestartTarget &target, const Progress &progress = {});
    // The same from a file open already, read from its start (a program held
    // open since it was checked, whatever its name leads to by now).
    static RestartPlan plan(QIODevice &file, const RestartTarget &target, const Progress &progress = {});
    // The header as bytes, each line ended by `lineEnd`.
    static QByteArray headerBytes(const RestartPlan &plan, const QByteArray &lineEnd = "\r\n");
};
