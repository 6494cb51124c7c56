/*
 * Tests restart planning on G-code programs and the move-run scanner under it. Each case writes a
 * program into a temporary directory and plans a restart at a typed target with
 * RestartPlanner::plan. It then compares the status, line, byte offset, header with source lines,
 * warnings, previous tool-change and safe lines, and context. Multi-megabyte byte arrays place the
 * target at 1 MB piece boundaries, inside an over-long line, or after long runs of moves.
 * runsAsLineByLine checks every available MoveRuns::findRuns scan against findRunsLineByLine on
 * random programs.
 */
#include "MoveRuns.h"
#include "RestartPlan.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

// Registers the enum as a metatype so a QTest data column can hold it and QFETCH can read it back.
Q_DECLARE_METATYPE(RestartTarget::Kind)

namespace {

using Kind = RestartWarning::Kind;

// Maps each warning kind to the short name used in the expected "kind@line" strings of plan_data;
// a value outside the switch gives an empty name.
QString kindName(Kind k)
{
    switch (k) {
    case Kind::CannedCycle: return QStringLiteral("cycle");
    case Kind::CutterCompensation: return QStringLiteral("comp");
    case Kind::Subprogram: return QStringLiteral("sub");
    case Kind::MacroLoop: return QStringLiteral("loop");
    case Kind::NoMotionContext: return QStringLiteral("motion");
    }
    return {};
}

// The header as "text@line" and the warnings as "kind@line".
QStringList headerOf(const RestartPlan &plan)
{
    QStringList out;
    for (const RestartHeaderLine &h : plan.header)
        out << QStringLiteral("%1@%2").arg(h.text).arg(h.fromLine);
    return out;
}
QStringList warningsOf(const RestartPlan &plan)
{
    QStringList out;
    for (const RestartWarning &w : plan.warnings)
        out << QStringLiteral("%1@%2").arg(kindName(w.kind)).arg(w.sinceLine);
    return out;
}

// The trailing numbers are 1-based program lines, the same numbering as RestartPlan::line and the
// "@line" suffixes.
const QStringList Mill = {
    "%",                           // 1
    "O1234 (BRACKET)",             // 2
    "G21 G17 G90 G94",             // 3
    "G54",                         // 4
    "T12 M06",                     // 5
    "G43 H12",                     // 6
    "S1200 M03",                   // 7
    "M08",                         // 8
    "G00 X0 Y0",                   // 9
    "G00 Z5.",                     // 10
    "G01 Z-2. F300.",              // 11
    "N100 G01 X50.",               // 12
    "N110 X60. Y10.",              // 13
    "M30",                         // 14
    "%",                           // 15
};
const QStringList MillHeader = {"O1234 (BRACKET)@2", "G21@3", "G17@3", "G90@3", "G94@3", "G54@4", "T12 M06@5",
                                "G43 H12@6", "S1200@7", "M03@7", "M08@8", "F300.@11"};

const QStringList Lathe = {
    "%",                           // 1
    "O0001 (SHAFT)",               // 2
    "G21 G99",                     // 3
    "G50 S3000",                   // 4
    "T0101",                       // 5
    "G96 S200 M03",                // 6
    "M08",                         // 7
    "G00 X52. Z2.",                // 8
    "G01 Z-30. F0.25",             // 9
    "N50 G01 X40.",                // 10
    "N60 G01 U-2.",                // 11
    "N70 G90 X48. Z-30. F0.3",     // 12
    "N80 X46.",                    // 13
    "M30",                         // 14
    "%",                           // 15
};
const QStringList LatheHeader = {"O0001 (SHAFT)@2", "G21@3", "G99@3", "T0101@5", "G50 S3000@4", "G96@6",
                                 "S200@6", "M03@6", "M08@7", "F0.25@9"};

// Where two lists of runs part, with the bytes there; empty when they do not.
QString firstDifference(const char *bytes, const std::vector<MoveRuns::Run> &a, const std::vector<MoveRuns::Run> &b)
{
    auto text = [](const MoveRuns::Run &r) {
        return QStringLiteral("[%1,%2) %3 lines, G%4@%5, F at %6 (%7)@%8, Y %9")
            .arg(r.start).arg(r.end).arg(r.lines).arg(r.motion).arg(r.motionAt).arg(r.feedAt).arg(r.feedSize).arg(r.feedLine).arg(r.y);
    };
    // Runs to the longer list's length so a run present in only one list is reported as against
    // "none".
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (i < a.size() && i < b.size() && a[i] == b[i]) continue;
        // Quotes the bytes at the expected run's start, or at the found run's start when the
        // expected list is shorter.
        const qsizetype at = i < a.size() ? a[i].start : b[i].start;
        return QStringLiteral(": run %1: %2 against %3 at %4")
            .arg(i)
            .arg(i < a.size() ? text(a[i]) : QStringLiteral("none"), i < b.size() ? text(b[i]) : QStringLiteral("none"),
                 QString::fromLatin1(QByteArray(bytes + at, 200).toPercentEncoding(" .-+()")));
    }
    return {};
}

} // namespace

class TestRestartPlan : public QObject
{
    Q_OBJECT

    QTemporaryDir Dir;
    // Numbers the written files p1.nc, p2.nc, … so no test overwrites another's program.
    int Files = 0;

    QString write(const QByteArray &bytes)
    {
        const QString path = Dir.filePath(QStringLiteral("p%1.nc").arg(++Files));
        QFile f(path);
        // Aborts the whole run on an open failure or a short write, since no plan could be checked
        // against a partial file.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    QString write(const QStringList &lines, const char *end = "\n")
    {
        // Ends the last line too. toLatin1 gives one byte per character, so plan() can sum QString
        // sizes to get byte offsets.
        return write((lines.join(QLatin1String(end)) + QLatin1String(end)).toLatin1());
    }

private slots:
    void targetParse_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<RestartTarget::Kind>("kind");
        QTest::addColumn<QString>("value");
        QTest::newRow("block") << "N84210" << RestartTarget::Kind::Block << "N84210";
        // Shows that Block parsing trims outer blanks, accepts a small "n" and keeps inner blanks
        // in the value.
        QTest::newRow("block, small n, blanks") << " n 120 " << RestartTarget::Kind::Block << "n 120";
        // Digits only read as a line number, not a block.
        QTest::newRow("line") << "1204377" << RestartTarget::Kind::Line << "1204377";
        QTest::newRow("tool word") << "T12" << RestartTarget::Kind::Text << "T12";
        QTest::newRow("comment") << "(FINISH)" << RestartTarget::Kind::Text << "(FINISH)";
        // Neither a bare "N" nor an N word followed by other words counts as a block; both fall
        // back to a text search.
        QTest::newRow("N alone") << "N" << RestartTarget::Kind::Text << "N";
        QTest::newRow("N word with more") << "N10G01" << RestartTarget::Kind::Text << "N10G01";
    }
    void targetParse()
    {
        QFETCH(QString, typed);
        QFETCH(RestartTarget::Kind, kind);
        QFETCH(QString, value);
        const RestartTarget t = RestartTarget::parse(typed);
        QCOMPARE(t.kind, kind);
        QCOMPARE(t.value, value);
    }

    // Programs, a target in them -> the header with its source lines, the
    // warnings, and the one-click choices.
    void plan_data()
    {
        QTest::addColumn<QStringList>("program");
        QTest::addColumn<QString>("target");
        QTest::addColumn<qint64>("line");
        QTest::addColumn<QStringList>("header");
        QTest::addColumn<QStringList>("warnings");
        QTest::addColumn<qint64>("toolChange");
        QTest::addColumn<qint64>("safe");

        QTest::newRow("mill, absolute") << Mill << "N100" << qint64(12) << MillHeader << QStringList() << qint64(5) << qint64(10);
        QTest::newRow("mill, a modal move") << Mill << "N110" << qint64(13) << MillHeader << QStringList{"motion@12"} << qint64(5) << qint64(10);
        QTest::newRow("target on line 1") << Mill << "1" << qint64(1) << QStringList() << QStringList() << qint64(0) << qint64(0);
        QTest::newRow("text, any case") << Mill << "x50" << qint64(12) << MillHeader << QStringList() << qint64(5) << qint64(10);

        // Words inside parentheses are ignored, like the G21, T99, M06 and "(N20)" there. Text
        // after ";" is ignored, so G19 and M09 drop out. The block-skipped "/M08" still counts.
        // "T1 M6" and "M3" come out as "T1 M06" and "M03". The preselect T2 becomes an entry of
        // its own.
        QTest::newRow("comments, words per block, G54.1, preselect, block skip")
            << QStringList{"%", "O2000(PLATE;G20)", "G20 (G21 G91 T99 M06)", "G18;G19 M09", "G54.1 P3", "T1 M6", "T2",
                           "G43 H1", "/M08", "S8000 M3 M7", "G0 Z50.", "N10 G1 X1. F1500 (N20)", "N20 G1 X2.", "M30", "%"}
            << "N20" << qint64(13)
            << QStringList{"O2000(PLATE;G20)@2", "G20@3", "G18@4", "G54.1 P3@5", "T1 M06@6", "T2@7", "G43 H1@8",
                           "S8000@10", "M03@10", "M08@9", "M07@10", "F1500@12"}
            << QStringList() << qint64(6) << qint64(11);

        QTest::newRow("incremental mill")
            << QStringList{"O3", "G91 G17", "G00 X10.", "N5 G01 X5. F200", "M30"} << "N5" << qint64(4)
            << QStringList{"O3@1", "G17@2", "G91@2"} << QStringList{"motion@2"} << qint64(0) << qint64(0);

        QTest::newRow("canned cycle")
            << QStringList{"O4", "G90 G00 Z10.", "G81 X0 Y0 Z-5. R2. F100", "X10.", "N7 X20.", "G80", "M30"} << "N7"
            << qint64(5) << QStringList{"O4@1", "G90@2", "F100@3"} << QStringList{"cycle@3", "motion@3"} << qint64(0) << qint64(2);
        // After G80 the target line carries its own G00, so no warning is expected.
        QTest::newRow("canned cycle, cancelled")
            << QStringList{"O4", "G81 X0 Y0 Z-5. R2. F100", "G80", "N7 G00 Z20.", "M30"} << "N7" << qint64(4)
            << QStringList{"O4@1", "F100@2"} << QStringList() << qint64(0) << qint64(0);

        QTest::newRow("cutter compensation")
            << QStringList{"O5", "G90", "G41 D7 G01 X0 Y0 F500", "G01 X10.", "N9 G01 Y10.", "G40 G01 X20.", "M30"} << "N9"
            << qint64(5) << QStringList{"O5@1", "G90@2", "D7@3", "F500@3"} << QStringList{"comp@3"} << qint64(0) << qint64(0);
        QTest::newRow("cutter compensation, cancelled")
            << QStringList{"O5", "G90", "G41 D7 G01 X0 Y0 F500", "G40 G00 Z10.", "N9 G01 Y10.", "M30"} << "N9"
            << qint64(5) << QStringList{"O5@1", "G90@2", "D7@3", "F500@3"} << QStringList() << qint64(0) << qint64(4);

        const QStringList withSub = {"%", "O1000", "G21 G90", "N10 M98 P2000", "N11 G00 X0", "M30",
                                     "O2000 (POCKET)", "G91", "N20 G01 X5. F100.", "M99", "%"};
        // A target after the call gets only the main program's modal state; the G91 inside O2000
        // does not leak into it.
        QTest::newRow("main program, after a call") << withSub << "N11" << qint64(5) << QStringList{"O1000@2", "G21@3", "G90@3"}
                                                   << QStringList() << qint64(0) << qint64(0);
        // Inside the subprogram the header starts from O2000 itself, and the sub warning names the
        // line where it begins.
        QTest::newRow("inside a subprogram") << withSub << "N20" << qint64(9) << QStringList{"O2000 (POCKET)@7", "G91@8"}
                                            << QStringList{"motion@8", "sub@7"} << qint64(0) << qint64(0);

        // N30 lies between WHILE … DO1 and END1, giving the loop warning at the WHILE line. The
        // target's own F100 is not in its header.
        QTest::newRow("macro loop")
            << QStringList{"O6", "G90", "#1=0", "WHILE [#1 LT 5] DO1", "N30 G01 X#1 F100", "#1=#1+1", "END1", "N40 G00 Z50.", "M30"}
            << "N30" << qint64(5) << QStringList{"O6@1", "G90@2"} << QStringList{"loop@4"} << qint64(0) << qint64(0);
        QTest::newRow("macro loop, ended")
            << QStringList{"O6", "G90", "#1=0", "WHILE [#1 LT 5] DO1", "N30 G01 X#1 F100", "#1=#1+1", "END1", "N40 G00 Z50.", "M30"}
            << "N40" << qint64(8) << QStringList{"O6@1", "G90@2", "F100@5"} << QStringList() << qint64(0) << qint64(0);

        QTest::newRow("lathe") << Lathe << "N50" << qint64(10) << LatheHeader << QStringList() << qint64(5) << qint64(5);
        // U is an incremental X on a lathe, so the motion warning falls on the target line itself.
        QTest::newRow("lathe, incremental U") << Lathe << "N60" << qint64(11) << LatheHeader << QStringList{"motion@11"}
                                              << qint64(5) << qint64(5);
        QTest::newRow("lathe, turning cycle")
            << Lathe << "N80" << qint64(13) << QStringList(LatheHeader.mid(0, 9) << "F0.3@12")
            << QStringList{"cycle@12", "motion@12"} << qint64(5) << qint64(5);

        QTest::newRow("lathe, home in U and W")
            << QStringList{"O9", "T0101", "G97 S500 M03", "N5 G28 U0 W0", "M30"} << "N5" << qint64(4)
            << QStringList{"O9@1", "T0101@2", "G97@3", "S500@3", "M03@3"} << QStringList() << qint64(2) << qint64(2);

        QTest::newRow("comment line: the next block moves")
            << QStringList{"O7", "G90 G00 Z5.", "(FINISH)", "G01 X3. F100", "M30"} << "(finish)" << qint64(3)
            << QStringList{"O7@1", "G90@2"} << QStringList() << qint64(0) << qint64(2);
        QTest::newRow("comment line: the next block is modal")
            << QStringList{"O7", "G90 G00 Z5.", "(FINISH)", "X3.", "M30"} << "(FINISH)" << qint64(3)
            << QStringList{"O7@1", "G90@2"} << QStringList{"motion@2"} << qint64(0) << qint64(2);

        QTest::newRow("N word as go-to reads it")
            << QStringList{"O8", "(N1200)", "X1. N1200", "/ N01200 G00 Z9.", "N1200 G00 Z8.", "M30"} << "N1200" << qint64(4)
            << QStringList{"O8@1"} << QStringList() << qint64(0) << qint64(0);
    }
    void plan()
    {
        QFETCH(QStringList, program);
        QFETCH(QString, target);
        QFETCH(qint64, line);
        QFETCH(QStringList, header);
        QFETCH(QStringList, warnings);
        QFETCH(qint64, toolChange);
        QFETCH(qint64, safe);

        // Each row is planned twice, with LF and with CRLF endings, so the offset must count
        // terminator bytes.
        for (const char *end : {"\n", "\r\n"}) {
            const QString path = write(program, end);
            const RestartPlan p = RestartPlanner::plan(path, RestartTarget::parse(target));
            QCOMPARE(p.status, RestartPlan::Status::Ok);
            QCOMPARE(p.line, line);
            qint64 offset = 0;
            // Sums the bytes of the lines before the target, each with its terminator. For N100 in
            // Mill with "\n", that is 11 lines.
            for (qint64 i = 0; i < line - 1; ++i)
                offset += program.at(i).size() + qint64(qstrlen(end));
            QCOMPARE(p.offset, offset);
            QCOMPARE(headerOf(p).join(QLatin1String(" | ")), header.join(QLatin1String(" | ")));
            QCOMPARE(warningsOf(p).join(QLatin1String(" | ")), warnings.join(QLatin1String(" | ")));
            QCOMPARE(p.previousToolChangeLine, toolChange);
            QCOMPARE(p.previousSafeLine, safe);
            // Picks the target's own text out of the context by its distance from
            // contextFirstLine; value() yields an empty string out of range, so a wrong window
            // fails the compare instead of crashing.
            QCOMPARE(p.context.value(int(line - p.contextFirstLine)), program.at(line - 1));
        }
    }

    // Checks the parts a dialog would show: the label, the context window, each header entry's
    // "what", and the bytes the header is sent as.
    void labelsContextAndBytes()
    {
        const QString path = write(Mill, "\r\n");
        RestartPlan p = RestartPlanner::plan(path, RestartTarget::parse("N100"));
        QCOMPARE(p.label, QStringLiteral("N100"));
        QCOMPARE(p.contextFirstLine, qint64(9));
        QCOMPARE(p.context, Mill.mid(8, 7));
        QCOMPARE(p.header.at(5).what, QStringLiteral("work offset"));
        QCOMPARE(p.header.at(6).what, QStringLiteral("tool change"));
        // With a CRLF file and no end given, the bytes use CRLF: 17 for "O1234 (BRACKET)\r\n",
        // plus 5 for G21 and 5 for G17, leaves the 3 bytes of "G90" to make 30.
        QCOMPARE(RestartPlanner::headerBytes(p).left(30), QByteArray("O1234 (BRACKET)\r\nG21\r\nG17\r\nG90"));
        // Every header line, the last included, is followed by the given end.
        QVERIFY(RestartPlanner::headerBytes(p, "\n").endsWith("M08\nF300.\n"));

        // A line target is labelled "line N" rather than the block text.
        p = RestartPlanner::plan(path, RestartTarget::parse("11"));
        QCOMPARE(p.label, QStringLiteral("line 11"));
    }

    void notFound_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("error");
        QTest::newRow("no such block") << "N999" << "No block N999 in the program.";
        QTest::newRow("no such line") << "99" << "The program ends before line 99.";
        QTest::newRow("line 0") << "0" << "Type a block (N1200), a line number (1200) or a text to look for.";
        // N5 and M06 exist only after the closing "%", so they must not be found: the search stops
        // at the program's end.
        QTest::newRow("after the program's end") << "N5" << "No block N5 in the program.";
        QTest::newRow("no such text") << "M06" << "No line of the program holds \"M06\".";
        QTest::newRow("empty") << "" << "Type a block (N1200), a line number (1200) or a text to look for.";
    }
    void notFound()
    {
        QFETCH(QString, target);
        QFETCH(QString, error);
        const QString path = write(QStringList{"%", "O1", "G90", "M30", "%", "N5 G00 X0 M06"});
        const RestartPlan p = RestartPlanner::plan(path, RestartTarget::parse(target));
        QCOMPARE(p.status, RestartPlan::Status::NotFound);
        QCOMPARE(p.error, error);
        // A failed plan carries no header, so nothing partial can be sent.
        QVERIFY(p.header.empty());
    }

    void notReadable()
    {
        // A path that was never written in the temporary directory; only the status and a
        // non-empty error are checked, not the wording.
        const RestartPlan p = RestartPlanner::plan(Dir.filePath("missing.nc"), RestartTarget::parse("N1"));
        QCOMPARE(p.status, RestartPlan::Status::NotReadable);
        QVERIFY(!p.error.isEmpty());
    }

    // The chosen line where the file is read in pieces of 1 MB: at the start
    // of a piece (the lines before it in the piece before), or across the end
    // of one. Its offset, its context and the header are whole.
    void pieceBoundary_data()
    {
        QTest::addColumn<qint64>("shift"); // where the chosen line starts, from a piece's start
        QTest::newRow("at a piece's start") << qint64(0);
        // The 15-byte target line starts 5 bytes before the 2 MB piece boundary, so it crosses it.
        QTest::newRow("across a piece's end") << qint64(-5);
        // Starting 20 bytes early, the target ends 5 bytes before the boundary, and the line after
        // it crosses.
        QTest::newRow("the line after it across") << qint64(-20);
        // The padded comment line before the target is about 180–200 bytes long, so starting the
        // target 50 bytes after the boundary makes that line cross it.
        QTest::newRow("the line before it across") << qint64(50);
    }
    void pieceBoundary()
    {
        QFETCH(qint64, shift);
        // 2 * 1024 * 1024 puts the target around the boundary between the second and third 1 MB
        // pieces.
        const qint64 at = 2 * 1024 * 1024 + shift;
        QByteArray bytes = "%\nO9100\nG90 G54\n";
        // Stops within 200 bytes of the target so the padded comment below can close exactly at
        // it.
        while (bytes.size() < at - 200)
            bytes += "G01 X1.25 Y-3.5 F800\n";
        bytes += "G01 X7. F900 (";
        // The dots take up what is left, minus 2 for ")\n", so the target starts at byte at
        // exactly, as checked next.
        bytes += QByteArray(at - bytes.size() - 2, '.') + ")\n";
        bytes += "N4242 G00 Z30.\n";
        const QByteArray after = "G01 Z-1. F100\nG01 X2. Y2.\n";
        while (bytes.size() < at + 3 * 512 * 1024) // the next pieces are read whole
            bytes += after;
        bytes += "M30\n%\n";
        QCOMPARE(bytes.indexOf("N4242"), at);
        const RestartPlan p = RestartPlanner::plan(write(bytes), RestartTarget::parse("N4242"));
        QCOMPARE(p.status, RestartPlan::Status::Ok);
        QCOMPARE(p.offset, at);
        // Seven lines: three before the target, the target, and three after, wherever the boundary
        // fell.
        QCOMPARE(p.context.size(), 7);
        QCOMPARE(p.context.at(1), QStringLiteral("G01 X1.25 Y-3.5 F800"));
        QVERIFY(p.context.at(2).startsWith(QStringLiteral("G01 X7. F900 (...")));
        QCOMPARE(p.context.at(3), QStringLiteral("N4242 G00 Z30."));
        QCOMPARE(p.context.mid(4), (QStringList{"G01 Z-1. F100", "G01 X2. Y2.", "G01 Z-1. F100"}));
        // The F900 on the padded line just before the target overrides the F800 of the fill lines.
        QCOMPARE(headerOf(p), (QStringList{"O9100@2", "G90@3", "G54@3", "F900@" + QString::number(p.line - 1)}));
    }

    // A line longer than the pieces read (a comment of 3 MB): counted whole,
    // kept in part; the blocks around it are read as ever.
    void lineLongerThanAPiece()
    {
        // 3 MB of x's plus the parentheses: longer than any piece, so the line must be counted
        // across several.
        const QByteArray longLine = "(" + QByteArray(3 * 1024 * 1024, 'x') + ")";
        const QByteArray bytes = "%\nO1\nG21\n" + longLine + "\nG91\nN7 G00 Z9.\nM30\n%\n";
        const RestartPlan p = RestartPlanner::plan(write(bytes), RestartTarget::parse("N7"));
        QCOMPARE(p.status, RestartPlan::Status::Ok);
        QCOMPARE(p.line, qint64(6));
        QCOMPARE(p.offset, qint64(bytes.indexOf("N7")));
        QCOMPARE(headerOf(p), (QStringList{"O1@2", "G21@3", "G91@5"}));
        // Context keeps the long line cut to 240 characters, enough to show its start.
        QCOMPARE(p.context.at(1).size(), 240);
        QVERIFY(p.context.at(1).startsWith(QStringLiteral("(xxx")));
    }

    // Long runs of moves in pieces after the first, read ahead of their turn:
    // the motion and feed they set, a safe point among them and the block
    // looked for in their middle come out as from a reading line by line,
    // whichever way the block is named.
    void runsOfMoves_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("block") << "N77";
        QTest::newRow("line") << "line";
        QTest::newRow("text") << "X5.5";
    }
    void runsOfMoves()
    {
        QFETCH(QString, target);
        QByteArray bytes = "%\nO5\nG21 G90 G54\nT4 M06\nS800 M03\nG01 X1. Y1. F300\n";
        // Counting newlines after a line is appended gives that line's 1-based number.
        auto lineCount = [&] { return qint64(bytes.count('\n')); };
        auto fill = [&](const QByteArray &line, qint64 upTo) {
            while (bytes.size() < upTo)
                bytes += line;
        };
        fill("X1.25 Y-3.5\n", 1536 * 1024);
        bytes += "G00 Z50.\n";
        // The G00 Z50. retract becomes the expected previous safe line.
        const qint64 safe = lineCount();
        fill("G01 X2. Y2. F300\n", 2253 * 1024);
        // The arc changes both motion and feed, so it must win over the G01 runs for the header's
        // F and the motion warning.
        bytes += "G02 X3. Y3. I1. J0. F450\n";
        const qint64 arc = lineCount();
        fill("X4. Y4.\n", 3379 * 1024 + 7);
        // The target starts where the bytes end before it is appended.
        const qint64 offset = bytes.size();
        bytes += "N77 X5.5\n";
        const qint64 line = lineCount();
        bytes += "X6.\nM30\n%\n";
        const RestartPlan p = RestartPlanner::plan(
            write(bytes), RestartTarget::parse(target == QLatin1String("line") ? QString::number(line) : target));
        QCOMPARE(p.status, RestartPlan::Status::Ok);
        QCOMPARE(p.line, line);
        QCOMPARE(p.offset, offset);
        QCOMPARE(headerOf(p), (QStringList{"O5@2", "G21@3", "G90@3", "G54@3", "T4 M06@4", "S800@5", "M03@5",
                                           "F450@" + QString::number(arc)}));
        QCOMPARE(warningsOf(p), (QStringList{"motion@" + QString::number(arc)}));
        QCOMPARE(p.previousSafeLine, safe);
        // The bare "X4. Y4." lines move by the G02, which is why the motion warning names the arc
        // line.
        QCOMPARE(p.context, (QStringList{"X4. Y4.", "X4. Y4.", "X4. Y4.", "N77 X5.5", "X6.", "M30", "%"}));
    }

    // A line at or above the program's opening "%" (a title before it): sent
    // from there, that "%" would end the program on the machine at once, so
    // the plan tells where it is. Below it, or in a program without "%", not.
    void openingPercent_data()
    {
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<QString>("target");
        QTest::addColumn<qint64>("openingPercentLine");
        const QByteArray titled = "(BRACKET REV C)\n(OP 20)\n%\nO1234\nG90 G54\nN10 G0 X1\nM30\n%\n";
        QTest::newRow("the title line") << titled << "1" << qint64(3);
        QTest::newRow("text in the title") << titled << "OP 20" << qint64(3);
        QTest::newRow("the opening %") << titled << "3" << qint64(3);
        // N10 is below the opening "%", so no opening-percent line is reported.
        QTest::newRow("a block after it") << titled << "N10" << qint64(0);
        QTest::newRow("no % at all") << QByteArray("O1234\nG90\nN10 G0 X1\nM30\n") << "1" << qint64(0);
    }
    void openingPercent()
    {
        QFETCH(QByteArray, program);
        QFETCH(QString, target);
        QFETCH(qint64, openingPercentLine);
        const RestartPlan p = RestartPlanner::plan(write(program), RestartTarget::parse(target));
        QCOMPARE(p.status, RestartPlan::Status::Ok);
        QCOMPARE(p.openingPercentLine, openingPercentLine);
    }

    // Runs of moves found 64 bytes at a time (with each width of vector
    // instructions the processor has, and the same masks byte by byte) come out exactly
    // as when each line is read on its own: random programs of words that are
    // and are not plain moves, lines across the 64-byte blocks, whatever is
    // looked for.
    void runsAsLineByLine_data()
    {
        // -1 means no block number is sought, and an empty needle means no text is.
        QTest::addColumn<qint64>("number");
        QTest::addColumn<QByteArray>("needle");
        QTest::newRow("nothing looked for") << qint64(-1) << QByteArray();
        QTest::newRow("a block") << qint64(123) << QByteArray();
        QTest::newRow("a block of one digit") << qint64(7) << QByteArray();
        QTest::newRow("text") << qint64(-1) << QByteArray("X5");
        QTest::newRow("text of a comment") << qint64(-1) << QByteArray("(F");
    }
    void runsAsLineByLine()
    {
        QFETCH(qint64, number);
        QFETCH(QByteArray, needle);
        // The first 40 entries, up to "W1", make up plain lines: G, N and F words in odd spellings
        // and axis words. The rest (arc centres, comments, "%", macros, a high byte, blanks, CR)
        // only appear in mixed lines.
        static const char *const words[] = {
            "G0", "G00", "G1", "G01", "g1", "G02", "G3", "G03", "G04", "G17", "G001", "G1.5", "G 1", "G0.", "G-1",
            "N10", "N123", "N0123", "N7", "N77", "N12.5", "N-3", "n123", "N123456789012", "N", "F300", "F0.25", "f12",
            "F 300", "X1.5", "x-2", "Y-7.9", "y3", "Z5.", "z-1", "A90.", "B0", "C45", "U-2.", "W1", "I1.", "J0", "K2", "R5.",
            "X1 2", "(X1)", "(F300)", "%", ";note", "#1", "M08", "T12", "S900", "X[#1]", "\xb0", "O12", "/", ":1",
            "X5.5", "x5", " ", "\t", "\r", "XYZ", "Q1", "G4", "G9", "G."};
        // Taken from the array itself so random indexes stay within it.
        constexpr int wordCount = int(sizeof words / sizeof *words);
        // Fixed seeds make each program, and so each failure message, reproducible.
        for (quint32 seed = 1; seed <= 12; ++seed) {
            QRandomGenerator random(seed);
            QByteArray bytes;
            while (bytes.size() < 256 * 1024) {
                // Eight cases: three of one-eighth each, and lines of words for the other five.
                switch (random.bounded(8)) {
                case 0: bytes += "Z" + QByteArray::number(random.bounded(20)) + ".\n"; break; // Z alone
                // "X1\rY2\n" puts a CR that is not followed by LF inside a line.
                case 1: bytes += random.bounded(2) ? "\n" : "X1\rY2\n"; break; // empty; a CR alone
                case 2: // a long line, across blocks
                    // 10–39 repeats of 10 bytes give lines of 100–390 bytes, crossing one or more
                    // 64-byte blocks.
                    for (int k = random.bounded(10, 40); k > 0; --k)
                        bytes += "X1.25Y-3.5";
                    bytes += "F9\r\n";
                    break;
                default: {
                    // Three lines in four draw only plain words.
                    const bool plain = random.bounded(4) != 0;
                    for (int k = random.bounded(1, 7); k > 0; --k) {
                        const char *w = words[random.bounded(plain ? 40 : wordCount)];
                        bytes += w;
                        // A blank follows a word only one time in three, so words often run
                        // together, as in "G01X1.5".
                        if (random.bounded(3) == 0) bytes += ' ';
                    }
                    bytes += random.bounded(3) == 0 ? "\r\n" : "\n";
                }
                }
            }
            const MoveRuns::Wanted wanted{number, needle};
            // Starting at 0, 1 or 37 shifts the bytes against the 64-byte blocks.
            for (const int from : {0, 1, 37}) { // the piece may start anywhere
                const char *p = bytes.constData() + from;
                // Up to 39 bytes are also cut from the end, so the last line may stop without its
                // newline.
                const qsizetype size = bytes.size() - from - random.bounded(40);
                std::vector<MoveRuns::Run> expected, found;
                MoveRuns::findRunsLineByLine(p, size, wanted, expected);
                // Guards against a program so odd that the comparison proves nothing.
                QVERIFY(expected.size() > 100);
                for (const MoveRuns::Scan scan : {MoveRuns::Scan::Bytewise, MoveRuns::Scan::Vector256, MoveRuns::Scan::Vector512, MoveRuns::Scan::Best}) {
                    // Scans the processor cannot run are skipped.
                    if (!MoveRuns::available(scan)) continue;
                    MoveRuns::findRuns(p, size, wanted, found, scan);
                    const QString difference = firstDifference(p, expected, found);
                    // The message names the scan, seed and start, which is enough to rebuild the
                    // failing case.
                    QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("scan %1, seed %2, from %3").arg(int(scan)).arg(seed).arg(from) + difference));
                }
            }
        }
    }

    // A program of a few MB: lines cross the reading's pieces, the offset is
    // exact, progress is told, and cancelling stops with nothing planned.
    void largeProgram()
    {
        // Five header lines precede the generated blocks.
        QByteArray bytes = "%\nO9000(DRIP FEED)\nG21 G90 G54\nT3 M06\nS9000 M03\n";
        qint64 lines = 5;
        // Each pass adds one line, so lines ends as the count of lines written; the blocks have no
        // blanks, like "N10G01X10.5Y-7.9F300".
        for (int n = 10; bytes.size() < 3 * 1024 * 1024; n += 10, ++lines)
            bytes += "N" + QByteArray::number(n) + "G01X" + QByteArray::number(n % 977) + ".5Y-7.9F300\n";
        const qint64 targetOffset = bytes.size();
        bytes += "N99999G00Z20.\nM30\n%\n";
        const QString path = write(bytes);

        qint64 calls = 0, last = 0;
        // The callback gets the bytes done and the total. It keeps going only while the total
        // matches the file's size, so a wrong total would show up as a cancelled plan.
        const RestartPlan p = RestartPlanner::plan(path, RestartTarget::parse("N99999"), [&](qint64 done, qint64 total) {
            ++calls;
            last = done;
            return total == bytes.size();
        });
        QCOMPARE(p.status, RestartPlan::Status::Ok);
        QCOMPARE(p.offset, targetOffset);
        QCOMPARE(p.line, lines + 1);
        QCOMPARE(headerOf(p), (QStringList{"O9000(DRIP FEED)@2", "G21@3", "G90@3", "G54@3", "T3 M06@4", "S9000@5", "M03@5",
                                           "F300@" + QString::number(lines)}));
        // A 3 MB file read in 1 MB pieces is expected to report at least three times, the last at
        // the whole size.
        QVERIFY(calls >= 3);
        QCOMPARE(last, qint64(bytes.size()));

        // Returning false once 1 MB is done must cancel the plan, leaving no header.
        const RestartPlan cancelled = RestartPlanner::plan(path, RestartTarget::parse("N99999"), [](qint64 done, qint64) {
            return done < 1024 * 1024;
        });
        QCOMPARE(cancelled.status, RestartPlan::Status::Cancelled);
        QVERIFY(cancelled.header.empty());
    }
};

// Runs the tests with a QCoreApplication, without a GUI. The moc file is included because the
// Q_OBJECT class lives in this .cpp.
QTEST_GUILESS_MAIN(TestRestartPlan)
#include "tst_restart_plan.moc"
