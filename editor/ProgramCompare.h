#pragma once

#include "EditorDocument.h"

#include <QTemporaryDir>

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// Two programs side by side: which lines of the left one stand beside which
// lines of the right one. The files are read as the editor reads them
// (EditorDocument: encodings and line ends), and lines are compared by their
// text alone, so a program that went through a machine and came back with LF
// instead of CR LF has no differences; its line ends are told apart by
// `leftEnds()` and `rightEnds()`.
//
// The common head and tail are set aside first; the rest is split at lines
// found once on each side, in the same order, and each piece between two such
// lines goes to the diff library (dtl). A run of removed lines beside a run of
// added lines pairs up into changed rows. The rows are kept as runs, so two
// programs that differ in a few lines take memory for a few runs, however long
// they are.
class ProgramCompare
{
public:
    enum class Kind : quint8
    {
        Same,
        Changed, // a line on each side, different texts
        Added,   // a line on the right only
        Removed  // a line on the left only
    };
    struct Row
    {
        qsizetype left = -1;  // line of the left document, -1 for none
        qsizetype right = -1; // line of the right document, -1 for none
        Kind kind = Kind::Same;
    };
    // A run of rows that are not the same.
    struct Difference
    {
        qsizetype firstRow = 0;
        qsizetype rowCount = 0;
    };
    // How a side's lines end (the last line's missing end not counted).
    struct LineEnds
    {
        qsizetype crLf = 0;
        qsizetype lf = 0;
        qsizetype cr = 0;
        bool operator==(const LineEnds &) const = default;
        // "CR LF", "LF" or "CR" when every line ends so; empty for none or a mix.
        QString name() const;
        bool mixed() const;
    };
    enum class Status
    {
        Ok,
        Cancelled,
        LeftNotRead, // `load` says why
        RightNotRead
    };
    struct Outcome
    {
        Status status = Status::Ok;
        EditorDocument::LoadResult load;
    };
    // Told how far the work is, 0 to 1000; returning false stops it.
    using Progress = std::function<bool(int permille)>;

    // The encodings tried, after UTF-8, for files that are not UTF-8 (as the editor tries them).
    void setLegacyEncodings(const QList<EditorDocument::Encoding> &legacy) { Legacy = legacy; }
    // Reads both files and compares them.
    Outcome compareFiles(const QString &leftPath, const QString &rightPath, const Progress &progress = {});

    // An editor's text as it stands, written to a file of its own (in its
    // encoding, with its line ends) so that a compare on another thread reads
    // it while the editor goes on. Made on the editor's thread.
    struct TextCopy
    {
        std::shared_ptr<QTemporaryDir> folder;
        QString path;
        EditorDocument::Encoding encoding = EditorDocument::Encoding::Utf8;
        EditorDocument::SaveResult saved;
    };
    static TextCopy copyOf(const EditorDocument &text);
    // Compares a text held already (an editor's, as it stands) with a file.
    Outcome compareWithFile(const TextCopy &left, const QString &rightPath, const Progress &progress = {});

    const EditorDocument &left() const { return Left; }
    const EditorDocument &right() const { return Right; }
    // Lines compared: an empty file has none (the editor shows it as one empty line).
    qsizetype leftLines() const { return LeftCount; }
    qsizetype rightLines() const { return RightCount; }
    LineEnds leftEnds() const { return LeftEnds; }
    LineEnds rightEnds() const { return RightEnds; }

    qsizetype rowCount() const { return Rows; }
    Row row(qsizetype i) const;
    const std::vector<Difference> &differences() const { return Differences; }
    // The difference at or after row `from` (after when `strictly`), -1 for none.
    qsizetype nextDifference(qsizetype from, bool strictly = true) const;
    // The difference before row `from`, -1 for none.
    qsizetype previousDifference(qsizetype from) const;
    // Bytes held by the result besides the two documents.
    qint64 memoryUse() const;

private:
    struct Run
    {
        qsizetype row = 0; // first row of the run
        qsizetype left = -1;
        qsizetype right = -1;
        qsizetype count = 0;
        Kind kind = Kind::Same;
    };
    // Lines matched one to one: left line, right line, how many in a row.
    struct Match
    {
        qsizetype left = 0;
        qsizetype right = 0;
        qsizetype count = 0;
    };
    // Reads the sides that have a path, then aligns.
    Outcome readAndAlign(const QString &leftPath, const QString &rightPath, const Progress &progress);
    bool align(const Progress &progress);
    void buildRuns(std::vector<Match> &matches);
    void addRun(Kind kind, qsizetype left, qsizetype right, qsizetype count);
    void clearResult();

    QList<EditorDocument::Encoding> Legacy;
    EditorDocument::ReadAs LeftAs;
    std::shared_ptr<QTemporaryDir> LeftCopy; // the file Left is read from, when it is an editor's text
    EditorDocument Left;
    EditorDocument Right;
    qsizetype LeftCount = 0;
    qsizetype RightCount = 0;
    LineEnds LeftEnds;
    LineEnds RightEnds;
    std::vector<Run> Runs;
    qsizetype Rows = 0;
    std::vector<Difference> Differences;
};
