#include "RestartPlan.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(RestartTarget::Kind)

namespace {

using Kind = RestartWarning::Kind;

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

} // namespace

class TestRestartPlan : public QObject
{
    Q_OBJECT

    QTemporaryDir Dir;
    int Files = 0;

    QString write(const QByteArray &bytes)
    {
        const QString path = Dir.filePath(QStringLiteral("p%1.nc").arg(++Files));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    QString write(const QStringList &lines, const char *end = "\n")
    {
        return write((lines.join(QLatin1String(end)) + QLatin1String(end)).toLatin1());
    }

private slots:
    void targetParse_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<RestartTarget::Kind>("kind");
        QTest::addColumn<QString>("value");
        QTest::newRow("block") << "N84210" << RestartTarget::Kind::Block << "N84210";
        QTest::newRow("block, small n, blanks") << " n 120 " << RestartTarget::Kind::Block << "n 120";
        QTest::newRow("line") << "1204377" << RestartTarget::Kind::Line << "1204377";
        QTest::newRow("tool word") << "T12" << RestartTarget::Kind::Text << "T12";
        QTest::newRow("comment") << "(FINISH)" << RestartTarget::Kind::Text << "(FINISH)";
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
        QTest::newRow("main program, after a call") << withSub << "N11" << qint64(5) << QStringList{"O1000@2", "G21@3", "G90@3"}
                                                   << QStringList() << qint64(0) << qint64(0);
        QTest::newRow("inside a subprogram") << withSub << "N20" << qint64(9) << QStringList{"O2000 (POCKET)@7", "G91@8"}
                                            << QStringList{"motion@8", "sub@7"} << qint64(0) << qint64(0);

        QTest::newRow("macro loop")
            << QStringList{"O6", "G90", "#1=0", "WHILE [#1 LT 5] DO1", "N30 G01 X#1 F100", "#1=#1+1", "END1", "N40 G00 Z50.", "M30"}
            << "N30" << qint64(5) << QStringList{"O6@1", "G90@2"} << QStringList{"loop@4"} << qint64(0) << qint64(0);
        QTest::newRow("macro loop, ended")
            << QStringList{"O6", "G90", "#1=0", "WHILE [#1 LT 5] DO1", "N30 G01 X#1 F100", "#1=#1+1", "END1", "N40 G00 Z50.", "M30"}
            << "N40" << qint64(8) << QStringList{"O6@1", "G90@2", "F100@5"} << QStringList() << qint64(0) << qint64(0);

        QTest::newRow("lathe") << Lathe << "N50" << qint64(10) << LatheHeader << QStringList() << qint64(5) << qint64(5);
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

        for (const char *end : {"\n", "\r\n"}) {
            const QString path = write(program, end);
            const RestartPlan p = RestartPlanner::plan(path, RestartTarget::parse(target));
            QCOMPARE(p.status, RestartPlan::Status::Ok);
            QCOMPARE(p.line, line);
            qint64 offset = 0;
            for (qint64 i = 0; i < line - 1; ++i)
                offset += program.at(i).size() + qint64(qstrlen(end));
            QCOMPARE(p.offset, offset);
            QCOMPARE(headerOf(p).join(QLatin1String(" | ")), header.join(QLatin1String(" | ")));
            QCOMPARE(warningsOf(p).join(QLatin1String(" | ")), warnings.join(QLatin1String(" | ")));
            QCOMPARE(p.previousToolChangeLine, toolChange);
            QCOMPARE(p.previousSafeLine, safe);
            QCOMPARE(p.context.value(int(line - p.contextFirstLine)), program.at(line - 1));
        }
    }

    void labelsContextAndBytes()
    {
        const QString path = write(Mill, "\r\n");
        RestartPlan p = RestartPlanner::plan(path, RestartTarget::parse("N100"));
        QCOMPARE(p.label, QStringLiteral("N100"));
        QCOMPARE(p.contextFirstLine, qint64(9));
        QCOMPARE(p.context, Mill.mid(8, 7));
        QCOMPARE(p.header.at(5).what, QStringLiteral("work offset"));
        QCOMPARE(p.header.at(6).what, QStringLiteral("tool change"));
        QCOMPARE(RestartPlanner::headerBytes(p).left(30), QByteArray("O1234 (BRACKET)\r\nG21\r\nG17\r\nG90"));
        QVERIFY(RestartPlanner::headerBytes(p, "\n").endsWith("M08\nF300.\n"));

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
        QVERIFY(p.header.empty());
    }

    void notReadable()
    {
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
        QTest::newRow("across a piece's end") << qint64(-5);
        QTest::newRow("the line after it across") << qint64(-20);
        QTest::newRow("the line before it across") << qint64(50);
    }
    void pieceBoundary()
    {
        QFETCH(qint64, shift);
        const qint64 at = 2 * 1024 * 1024 + shift;
        QByteArray bytes = "%\nO9100\nG90 G54\n";
        while (bytes.size() < at - 200)
            bytes += "G01 X1.25 Y-3.5 F800\n";
        bytes += "G01 X7. F900 (";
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
        QCOMPARE(p.context.size(), 7);
        QCOMPARE(p.context.at(1), QStringLiteral("G01 X1.25 Y-3.5 F800"));
        QVERIFY(p.context.at(2).startsWith(QStringLiteral("G01 X7. F900 (...")));
        QCOMPARE(p.context.at(3), QStringLiteral("N4242 G00 Z30."));
        QCOMPARE(p.context.mid(4), (QStringList{"G01 Z-1. F100", "G01 X2. Y2.", "G01 Z-1. F100"}));
        QCOMPARE(headerOf(p), (QStringList{"O9100@2", "G90@3", "G54@3", "F900@" + QString::number(p.line - 1)}));
    }

    // A line longer than the pieces read (a comment of 3 MB): counted whole,
    // kept in part; the blocks around it are read as ever.
    void lineLongerThanAPiece()
    {
        const QByteArray longLine = "(" + QByteArray(3 * 1024 * 1024, 'x') + ")";
        const QByteArray bytes = "%\nO1\nG21\n" + longLine + "\nG91\nN7 G00 Z9.\nM30\n%\n";
        const RestartPlan p = RestartPlanner::plan(write(bytes), RestartTarget::parse("N7"));
        QCOMPARE(p.status, RestartPlan::Status::Ok);
        QCOMPARE(p.line, qint64(6));
        QCOMPARE(p.offset, qint64(bytes.indexOf("N7")));
        QCOMPARE(headerOf(p), (QStringList{"O1@2", "G21@3", "G91@5"}));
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
        auto lineCount = [&] { return qint64(bytes.count('\n')); };
        auto fill = [&](const QByteArray &line, qint64 upTo) {
            while (bytes.size() < upTo)
                bytes += line;
        };
        fill("X1.25 Y-3.5\n", 1536 * 1024);
        bytes += "G00 Z50.\n";
        const qint64 safe = lineCount();
        fill("G01 X2. Y2. F300\n", 2253 * 1024);
        bytes += "G02 X3. Y3. I1. J0. F450\n";
        const qint64 arc = lineCount();
        fill("X4. Y4.\n", 3379 * 1024 + 7);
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
        QCOMPARE(p.context, (QStringList{"X4. Y4.", "X4. Y4.", "X4. Y4.", "N77 X5.5", "X6.", "M30", "%"}));
    }

    // A program of a few MB: lines cross the reading's pieces, the offset is
    // exact, progress is told, and cancelling stops with nothing planned.
    void largeProgram()
    {
        QByteArray bytes = "%\nO9000(DRIP FEED)\nG21 G90 G54\nT3 M06\nS9000 M03\n";
        qint64 lines = 5;
        for (int n = 10; bytes.size() < 3 * 1024 * 1024; n += 10, ++lines)
            bytes += "N" + QByteArray::number(n) + "G01X" + QByteArray::number(n % 977) + ".5Y-7.9F300\n";
        const qint64 targetOffset = bytes.size();
        bytes += "N99999G00Z20.\nM30\n%\n";
        const QString path = write(bytes);

        qint64 calls = 0, last = 0;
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
        QVERIFY(calls >= 3);
        QCOMPARE(last, qint64(bytes.size()));

        const RestartPlan cancelled = RestartPlanner::plan(path, RestartTarget::parse("N99999"), [](qint64 done, qint64) {
            return done < 1024 * 1024;
        });
        QCOMPARE(cancelled.status, RestartPlan::Status::Cancelled);
        QVERIFY(cancelled.header.empty());
    }
};

QTEST_GUILESS_MAIN(TestRestartPlan)
#include "tst_restart_plan.moc"
