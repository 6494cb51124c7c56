// The handling of the machines' requests and the receive side, widget-free:
// read and save requests against real folders, the refusals of paths from the
// line, the log line and the reply program, the framing of what arrives.
#include "AutoModeReceiver.h"
#include "AutoModeRequest.h"
#include "NameKeyword.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

namespace {

// Writes bytes to path, making any missing parent folders first; without bytes the file gets a
// minimal program of four lines (%, O1(X), M30, %).
void put(const QString &path, const QByteArray &bytes = "%\nO1(X)\nM30\n%\n")
{
    // mkpath makes every missing level at once and returns true when the folder is already there,
    // so files such as jobs/OLD/O7.nc need no folder made beforehand.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // QFile's WriteOnly mode truncates a file that is there, so put() over an existing file
    // replaces it; the three bytes OLD that saveRequest plants are what its size check of 3
    // compares against.
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file is flushed and closed when f goes out of scope at the end of the helper.
    f.write(bytes);
}

// A literal with its NUL bytes.
template <size_t N> QByteArray bytes(const char (&text)[N])
{
    // N counts the literal's closing NUL, so N - 1 keeps every byte written, embedded NULs
    // included; the const char* constructor would stop at the first NUL and cut a four-byte
    // address holding a zero byte short.
    return QByteArray(text, N - 1);
}

// What a log entry says, without its time.
QString brief(const AutoModeLogEntry &e)
{
    // Status, the device code's text, then operation:path; a trailing " !" marks an entry that
    // carries a reason, so the tables tell a refusal ("ERROR 00 READ:{P}/ !") from a plain miss
    // ("ERROR 04 READ:{J}/O5679.nc") without spelling out reason texts.
    return QStringLiteral("%1 %2 %3:%4").arg(e.status, DeviceCodeText(e.deviceCode), e.operation, e.path) +
           (e.reason.isEmpty() ? QString() : QStringLiteral(" !"));
}

// A punch as the adapter passes it on: packets of `size` bytes of data, each
// behind the sender's four address bytes.
QList<QByteArray> packets(int a, int b, int c, int d, const QByteArray &data, int size = 6)
{
    QByteArray address;
    // Each int becomes one byte; values above 127, such as 192, wrap to a negative char but keep
    // the same bit pattern, so the four bytes match the address as written.
    for (int x : {a, b, c, d})
        address += static_cast<char>(x);
    QList<QByteArray> list;
    // Data is cut into slices of size bytes, the last shorter when size does not divide it, and
    // each slice gets its own copy of the address: 20 bytes at size 6 give slices of 6, 6, 6 and
    // 2, so packets of 10, 10, 10 and 6 bytes.
    for (qsizetype i = 0; i < data.size(); i += size)
        list << address + data.mid(i, size);
    return list;
}

// Two machines' packets, one of each in turn.
QList<QByteArray> interleave(const QList<QByteArray> &one, const QList<QByteArray> &two)
{
    QList<QByteArray> list;
    // Runs to the longer list's length, taking one of each per step while both last; once the
    // shorter runs out the rest of the longer follows in order, so three of one and one of two
    // give one[0], two[0], one[1], one[2].
    for (qsizetype i = 0; i < std::max(one.size(), two.size()); ++i) {
        if (i < one.size()) list << one.at(i);
        if (i < two.size()) list << two.at(i);
    }
    return list;
}
} // namespace

// Registers the log entry type with Qt's meta-type system, which
// QTest::addColumn<AutoModeLogEntry> in logLine_data needs to hold it in the test table.
Q_DECLARE_METATYPE(AutoModeLogEntry)

class AutoModeRequestsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir Root;
    // Port is the line's own folder, Jobs and Other the two entries of the path table, Outside a
    // folder beyond them; saveRequest and savesStayInside point Port (and savesStayInside also
    // Outside) at a temporary folder per row and set them back afterwards, so later test functions
    // see the shared tree again.
    QString Port, Jobs, Other, Outside;

    // "{P}" is the port folder, "{J}" path 1 of the table, "{X}" a folder outside both.
    QString expand(QString text) const
    {
        // Each placeholder becomes an absolute path, so "SEND,04,{J}/O1234.nc,READ" turns into the
        // job with Jobs' full path; Other has no placeholder because no table row names a path
        // inside it.
        return text.replace(QStringLiteral("{P}"), Port)
            .replace(QStringLiteral("{J}"), Jobs)
            .replace(QStringLiteral("{X}"), Outside);
    }
    QStringList expand(const QStringList &texts) const
    {
        QStringList out;
        for (const QString &t : texts)
            out << expand(t);
        return out;
    }
    AutoModeOptions options() const
    {
        // The tables are taken 1-based as the rows use them: (P1) selects Jobs, and F1 selects F01
        // (row "folder 0 clears, table folder"), while (P0) and (P9) leave the port folder as the
        // base.
        AutoModeOptions o;
        o.pathList = {Jobs, Other};
        o.folderList = {QStringLiteral("F01"), QStringLiteral("OLD")};
        return o;
    }

private Q_SLOTS:
    // Builds one tree shared by all read rows: programs under jobs and in its two table folders,
    // one in the port folder, two outside, and planted links for the refusal rows; QTemporaryDir
    // removes it when the test object is destroyed.
    void initTestCase()
    {
        QVERIFY(Root.isValid());
        Port = Root.filePath(QStringLiteral("port"));
        Jobs = Root.filePath(QStringLiteral("jobs"));
        Other = Root.filePath(QStringLiteral("other"));
        Outside = Root.filePath(QStringLiteral("outside"));
        put(Jobs + QStringLiteral("/O1234.nc"));
        put(Jobs + QStringLiteral("/O5678.nc"));
        put(Jobs + QStringLiteral("/OLD/O7.nc"));
        put(Jobs + QStringLiteral("/F01/O8.nc"));
        put(Jobs + QStringLiteral("/O7.nc"));
        put(Jobs + QStringLiteral("/PART.A.nc"));
        put(Port + QStringLiteral("/O1.nc"));
        put(Outside + QStringLiteral("/O5.nc"));
        // passwd.nc lies outside every served folder and is what the row "absolute path outside"
        // asks for through an explicit path.
        put(Outside + QStringLiteral("/passwd.nc"));
        // port/link points at the outside folder; the folder-link rows of both reads and saves go
        // through it.
        QVERIFY(QFile::link(Outside, Port + QStringLiteral("/link")));
        // jobs/O6.nc is a file link to a program outside, asked for by the row "symbolic link file
        // out".
        QVERIFY(QFile::link(Outside + QStringLiteral("/O5.nc"), Jobs + QStringLiteral("/O6.nc")));
        // Links planted by whoever may write into a served folder: one whose
        // target is not there (yet), one to a program inside, one folder link inside.
        QVERIFY(QFile::link(Outside + QStringLiteral("/absent.nc"), Jobs + QStringLiteral("/O9.nc")));
        // ALIAS.nc points at a real program inside jobs and is still refused (row "link to a
        // program inside"): the rule is no link at all, not merely no link that leaves the
        // folders.
        QVERIFY(QFile::link(Jobs + QStringLiteral("/O1234.nc"), Jobs + QStringLiteral("/ALIAS.nc")));
        // port/jl is a folder link into jobs, refused whether it comes through a folder line or
        // inside an explicit path.
        QVERIFY(QFile::link(Jobs, Port + QStringLiteral("/jl")));
    }

    void readRequest_data()
    {
        // Whether the line is radio and the device code, the request lines, whether a missing or
        // refused program gets an ERROR reply, then the jobs and log lines expected; radio
        // requests bracket their jobs with MARK,<device> and MARK,FF, direct lines have no MARK.
        QTest::addColumn<bool>("wireless");
        QTest::addColumn<int>("device");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("errorReply");
        QTest::addColumn<QStringList>("jobs");
        QTest::addColumn<QStringList>("log");

        const QString p = QStringLiteral("%");
        // O9999 marks the program as a read request; keywords() shows that with readNumber set to
        // 8888 the same lines are no read.
        const QString r = QStringLiteral("O9999");
        // Device code 4 is written 04 in jobs and log and is Device[2] in a log line, the code
        // being a bit mask with bit 2 set; a parenthesised (N1234) and a bare N5678 both name
        // programs, found under Jobs after (P1).
        QTest::newRow("two programs from Device[2]")
            << true << 4 << QStringList{p, r, "(P1)", "(N1234)", "N5678", p} << false
            << QStringList{"MARK,04", "SEND,04,{J}/O1234.nc,READ", "SEND,04,{J}/O5678.nc,READ", "MARK,FF"}
            << QStringList{"SUCCESS 04 READ:{J}/O1234.nc", "SUCCESS 04 READ:{J}/O5678.nc"};
        // With errorReply off, a missing program gets neither a job nor a log line; only O1234
        // appears in both lists.
        QTest::newRow("one missing, no reply")
            << true << 4 << QStringList{p, r, "(P1)", "(N1234)", "N5679", p} << false
            << QStringList{"MARK,04", "SEND,04,{J}/O1234.nc,READ", "MARK,FF"}
            << QStringList{"SUCCESS 04 READ:{J}/O1234.nc"};
        // With errorReply on, the missing program gets an ERROR reply and a log line, but no
        // reason mark: a miss is not a refusal.
        QTest::newRow("one missing, with reply")
            << true << 4 << QStringList{p, r, "(P1)", "N5679", p} << true
            << QStringList{"MARK,04", "ERROR,04,{J}/O5679.nc,READ,9997", "MARK,FF"}
            << QStringList{"ERROR 04 READ:{J}/O5679.nc"};
        // (P0) after (P1) goes back to the port folder, so N1 finds port/O1.nc; a direct line
        // queues no MARK jobs.
        QTest::newRow("direct line, port folder")
            << false << 0 << QStringList{p, r, "(P1)", "(P0)", "N1", p} << false
            << QStringList{"SEND,00,{P}/O1.nc,READ"} << QStringList{"SUCCESS 00 READ:{P}/O1.nc"};
        // The explicit path loses its leading "D#" and the rest is the folder, so N7 is read from
        // jobs.
        QTest::newRow("explicit path, drive dropped")
            << false << 0 << QStringList{p, r, "(P=D#{J})", "N7", p} << false
            << QStringList{"SEND,00,{J}/O7.nc,READ"} << QStringList{"SUCCESS 00 READ:{J}/O7.nc"};
        // A bare P1 sets the path as the parenthesised form does, and (F=OLD) then names a folder
        // beneath it.
        QTest::newRow("explicit folder")
            << false << 0 << QStringList{p, r, "P1", "(F=OLD)", "N7", p} << false
            << QStringList{"SEND,00,{J}/OLD/O7.nc,READ"} << QStringList{"SUCCESS 00 READ:{J}/OLD/O7.nc"};
        // (F0) undoes (F=OLD), so N7 is read from Jobs itself, and the later bare F1 takes the
        // folder table's first entry, F01, for N8: a folder line acts on the names after it.
        QTest::newRow("folder 0 clears, table folder")
            << false << 0 << QStringList{p, r, "(P1)", "(F=OLD)", "(F0)", "N7", "F1", "N8", p} << false
            << QStringList{"SEND,00,{J}/O7.nc,READ", "SEND,00,{J}/F01/O8.nc,READ"}
            << QStringList{"SUCCESS 00 READ:{J}/O7.nc", "SUCCESS 00 READ:{J}/F01/O8.nc"};
        // (P9) lies past the two-entry path table and (PX) is no number; neither changes the base,
        // which stays the port folder.
        QTest::newRow("path beyond the table keeps the base")
            << false << 0 << QStringList{p, r, "(P9)", "(PX)", "N1", p} << false
            << QStringList{"SEND,00,{P}/O1.nc,READ"} << QStringList{"SUCCESS 00 READ:{P}/O1.nc"};
        // (N=PART.A) takes the name as written, dot included, and only .nc is added.
        QTest::newRow("explicit name")
            << false << 0 << QStringList{p, r, "(P1)", "(N=PART.A)", p} << false
            << QStringList{"SEND,00,{J}/PART.A.nc,READ"} << QStringList{"SUCCESS 00 READ:{J}/PART.A.nc"};
        // A request whose lines name nothing with the keyword is told, never silence.
        QTest::newRow("no name line, with reply")
            << true << 4 << QStringList{p, r, "(P1)", "(Q1234)", p} << true
            << QStringList{"MARK,04", "ERROR,04,{J}/,READ,9997", "MARK,FF"} << QStringList{"ERROR 04 READ:{J}/ !"};
        // A request of nothing but its tape lines and number line is still logged, as an ERROR
        // with a reason against the port folder, never passed over in silence.
        QTest::newRow("no name line, no reply") << false << 0 << QStringList{p, r, p} << false << QStringList{}
                                                << QStringList{"ERROR 00 READ:{P}/ !"};
        // Refusals: logged with the reason, an ERROR reply where one is on, nothing read.
        QTest::newRow("parent in the name") << false << 0 << QStringList{p, r, "(N=../outside/O5)", p} << true
                                            << QStringList{"ERROR,00,{P}/../outside/O5.nc,READ,9997"}
                                            << QStringList{"ERROR 00 READ:{P}/../outside/O5.nc !"};
        // The ".." of a folder line is refused; with errorReply off nothing is queued, yet the log
        // still names the path that was asked for.
        QTest::newRow("parent in the folder") << false << 0 << QStringList{p, r, "(F=..)", "N5", p} << false
                                              << QStringList{} << QStringList{"ERROR 00 READ:{P}/../O5.nc !"};
        // An absolute path outside every served folder is refused before anything there is read.
        QTest::newRow("absolute path outside")
            << false << 0 << QStringList{p, r, "(P=C#{X})", "(N=passwd)", p} << true
            << QStringList{"ERROR,00,{X}/passwd.nc,READ,9997"}
            << QStringList{"ERROR 00 READ:{X}/passwd.nc !"};
        // A folder line through port/link, which leads outside, is refused with a reason and an
        // ERROR reply.
        QTest::newRow("symbolic link folder out") << false << 0 << QStringList{p, r, "(F=link)", "N5", p}
                                                  << true << QStringList{"ERROR,00,{P}/link/O5.nc,READ,9997"}
                                                  << QStringList{"ERROR 00 READ:{P}/link/O5.nc !"};
        QTest::newRow("symbolic link file out") << false << 0 << QStringList{p, r, "P1", "N6", p} << false
                                                << QStringList{} << QStringList{"ERROR 00 READ:{J}/O6.nc !"};
        // A name may not hold a separator even where the path it forms (jobs/OLD/O7.nc) exists;
        // only folder lines reach subfolders.
        QTest::newRow("separator in the name")
            << false << 0 << QStringList{p, r, "(P1)", "(N=OLD/O7)", p} << false << QStringList{}
            << QStringList{"ERROR 00 READ:{J}/OLD/O7.nc !"};
        // A control byte in the name is refused; controlBytesInLog checks that the log line
        // written from such an entry shows the byte as \xHH.
        QTest::newRow("control character in the name")
            << false << 0 << QStringList{p, r, "(P1)", QStringLiteral("(N=O7\x01)"), p} << false
            << QStringList{} << QStringList{QStringLiteral("ERROR 00 READ:{J}/O7\x01.nc !")};
        // No link is followed, wherever it leads: a link that leads nowhere is
        // refused and told as such, not taken for a missing program.
        QTest::newRow("dangling link") << false << 0 << QStringList{p, r, "P1", "N9", p} << false
                                       << QStringList{} << QStringList{"ERROR 00 READ:{J}/O9.nc !"};
        // The link's target is a readable program inside Jobs, yet the request is refused with a
        // reason, as the dangling link is.
        QTest::newRow("link to a program inside")
            << false << 0 << QStringList{p, r, "P1", "(N=ALIAS)", p} << true
            << QStringList{"ERROR,00,{J}/ALIAS.nc,READ,9997"} << QStringList{"ERROR 00 READ:{J}/ALIAS.nc !"};
        QTest::newRow("folder link in the middle")
            << false << 0 << QStringList{p, r, "(F=jl)", "N1234", p} << false << QStringList{}
            << QStringList{"ERROR 00 READ:{P}/jl/O1234.nc !"};
        // An explicit absolute path that passes through port/jl is refused just as the folder line
        // "(F=jl)" is.
        QTest::newRow("folder link in an explicit path")
            << false << 0 << QStringList{p, r, "(P=C#{P}/jl)", "N1234", p} << false << QStringList{}
            << QStringList{"ERROR 00 READ:{P}/jl/O1234.nc !"};
    }

    // Each row makes one handle() call against the shared tree; jobs and log are compared as whole
    // lists, so their order counts as well as their content.
    void readRequest()
    {
        QFETCH(bool, wireless);
        QFETCH(int, device);
        QFETCH(QStringList, lines);
        QFETCH(bool, errorReply);
        QFETCH(QStringList, jobs);
        QFETCH(QStringList, log);
        AutoModeOptions o = options();
        // errorReply is the only option a row changes; the path and folder tables come from
        // options().
        o.errorReply = errorReply;
        const AutoModeRequests requests(Port, QStringLiteral("*.nc"), wireless);
        const AutoModeOutcome out = requests.handle(device, expand(lines), o);
        // read is set for every row here, refused ones included: it says the request was taken as
        // a read, not that a program was found.
        QVERIFY(out.read);
        QCOMPARE(out.jobs, expand(jobs));
        QStringList got;
        for (const AutoModeLogEntry &e : out.log)
            got << brief(e);
        QCOMPARE(got, expand(log));
    }

    // A restart line beside the name line: its value, the lines it is told
    // apart from, and the requests it makes wrong.
    void restartValue_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("isRestart"); // with the default keywords
        QTest::addColumn<QString>("target"); // "B N84210", "L 1204377", "" for no value
        // A bare number after R= is taken as a block and gets its N (row "explicit number").
        QTest::newRow("explicit block") << "(R=N84210)" << true << "B N84210";
        QTest::newRow("explicit number") << "(R=84210)" << true << "B N84210";
        QTest::newRow("number form") << "(R84210)" << true << "B N84210";
        QTest::newRow("bare") << "R84210" << true << "B N84210";
        // Blanks round the value are dropped but leading zeros stay, since the block is matched as
        // written: B N084210.
        QTest::newRow("leading zeros, blanks") << "(R= N084210 )" << true << "B N084210";
        QTest::newRow("line number") << "(R=L1204377)" << true << "L 1204377";
        QTest::newRow("line zero") << "(R=L0)" << true << "";
        QTest::newRow("text") << "(R=T12)" << true << "";
        QTest::newRow("empty") << "(R=)" << true << "";
        QTest::newRow("sign") << "(R=N-5)" << true << "";
        QTest::newRow("decimal") << "(R=N10.5)" << true << "";
        // A block of thirteen digits is too long to be a value.
        QTest::newRow("too long") << "(R=N1234567890123)" << true << "";
        QTest::newRow("path line") << "(P=R1)" << false << "";
        QTest::newRow("name line") << "(N=R1)" << false << "";
        // The keyword is case sensitive: a lower-case r is not the restart letter.
        QTest::newRow("lower case keyword") << "(r=N10)" << false << "";
    }
    // isRestartLine checks the keyword with default options, restartValue only the value, so a row
    // can be a restart line and still have no value.
    void restartValue()
    {
        QFETCH(QString, line);
        QFETCH(bool, isRestart);
        QFETCH(QString, target);
        QCOMPARE(AutoModeRequests::isRestartLine(line, AutoModeOptions()), isRestart);
        const std::optional<RestartTarget> t = AutoModeRequests::restartValue(line);
        // got holds the kind letter and the value, empty when there is none.
        const QString got =
            !t ? QString()
               : (t->kind == RestartTarget::Kind::Line ? QStringLiteral("L ") : QStringLiteral("B ")) + t->value;
        // For lines that are no restart line the comparison is against got itself, so those rows
        // check isRestartLine alone.
        QCOMPARE(got, isRestart ? target : got);
        // Where a restart line should have no value, the optional itself must be empty, not a
        // value of empty text.
        if (isRestart && target.isEmpty()) QVERIFY(!t);
    }

    void restartRequest_data()
    {
        QTest::addColumn<bool>("wireless");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("asked"); // the restart to plan; empty: none
        QTest::addColumn<QStringList>("jobs");
        QTest::addColumn<QStringList>("log");
        const QString p = QStringLiteral("%");
        const QString r = QStringLiteral("O9999");
        // Planned first: nothing is queued or logged until the plan is there.
        QTest::newRow("after the name") << true << QStringList{p, r, "(P1)", "(N1234)", "(R=N84210)", p}
                                        << "N84210 {J}/O1234.nc" << QStringList{} << QStringList{};
        QTest::newRow("before the name, by line")
            << false << QStringList{p, r, "(P1)", "(R=L120)", "N1234", p} << "line 120 {J}/O1234.nc"
            << QStringList{} << QStringList{};
        // With the program missing no restart is planned; the read falls back to an ERROR reply
        // and a log line without a reason.
        QTest::newRow("program missing") << false << QStringList{p, r, "(P1)", "(N4321)", "(R=N10)", p} << ""
                                         << QStringList{"ERROR,00,{J}/O4321.nc,READ,9997"}
                                         << QStringList{"ERROR 00 READ:{J}/O4321.nc"};
        // A bad value fails the read of that program: the ERROR reply carries the reason as a
        // quoted fifth field, and the log entry has a reason.
        QTest::newRow("bad value") << true << QStringList{p, r, "(P1)", "(N1234)", "(R=T12)", p} << ""
                                   << QStringList{"MARK,04",
                                                  "ERROR,04,{J}/O1234.nc,READ,9997,\"restart line (R=T12) names no block\"",
                                                  "MARK,FF"}
                                   << QStringList{"ERROR 04 READ:{J}/O1234.nc !"};
        // A restart fits one program only: two names with one restart line refuse the whole
        // request, told against the port folder with an empty name.
        QTest::newRow("two programs") << false << QStringList{p, r, "(P1)", "(N1234)", "N5678", "(R=N10)", p}
                                      << "" << QStringList{"ERROR,00,{P}/,READ,9997"}
                                      << QStringList{"ERROR 00 READ:{P}/ !"};
        QTest::newRow("two restart lines") << false << QStringList{p, r, "(P1)", "(N1234)", "(R=N10)", "R20", p}
                                           << "" << QStringList{"ERROR,00,{P}/,READ,9997"}
                                           << QStringList{"ERROR 00 READ:{P}/ !"};
        QTest::newRow("no name line") << false << QStringList{p, r, "(R=N10)", p} << ""
                                      << QStringList{"ERROR,00,{P}/,READ,9997"}
                                      << QStringList{"ERROR 00 READ:{P}/ !"};
    }
    // A restart is planned first, so nothing is queued or logged yet; the plan must already hold
    // the program file open.
    void restartRequest()
    {
        QFETCH(bool, wireless);
        QFETCH(QStringList, lines);
        QFETCH(QString, asked);
        QFETCH(QStringList, jobs);
        QFETCH(QStringList, log);
        const AutoModeRequests requests(Port, QStringLiteral("*.nc"), wireless);
        // Radio rows use device 4 and direct rows 0, which is where the MARK,04 of the row "bad
        // value" comes from.
        const AutoModeOutcome out = requests.handle(wireless ? 4 : 0, expand(lines), options());
        QVERIFY(out.read);
        QCOMPARE(out.restart ? out.restart->asked + QLatin1Char(' ') + out.restart->file : QString(), expand(asked));
        if (out.restart) QVERIFY(out.restart->program && out.restart->program->isOpen());
        QCOMPARE(out.jobs, expand(jobs));
        QStringList got;
        for (const AutoModeLogEntry &e : out.log)
            got << brief(e);
        QCOMPARE(got, expand(log));
    }

    // A path keyword set to the restart letter keeps its meaning.
    void restartKeywordTakenByPath()
    {
        AutoModeOptions o = options();
        // With R as the path keyword, (R1) selects Jobs as a path line, so N1234 reads
        // jobs/O1234.nc and no restart is planned.
        o.pathKey = QStringLiteral("R");
        const AutoModeRequests requests(Port, QStringLiteral("*.nc"), false);
        const AutoModeOutcome out = requests.handle(0, {"%", "O9999", "(R1)", "N1234", "%"}, o);
        QVERIFY(!out.restart);
        QCOMPARE(out.jobs, expand(QStringList{"SEND,00,{J}/O1234.nc,READ"}));
    }

    // A refusal's reason as one more comment of the reply program.
    void replyWithReason()
    {
        // The arguments are status, path, operation, reply number, the seven-bit flag and the
        // reason.
        const QByteArray reply = ReplyProgram(QStringLiteral("ERROR"), QStringLiteral("/nc/O1234.nc"),
                                              QStringLiteral("READ"), QStringLiteral("9997"), false,
                                              QStringLiteral("restart at N10 refused. canned cycle (G81) 100%"));
        // The reason line goes through the same mapping as the path: upper case, parentheses to
        // square brackets and % to _, since a comment holds no parentheses and % ends the tape;
        // every line ends CR LF, between DC2 and DC4.
        QCOMPARE(reply, QByteArray("\x12%\r\nO9997\r\n(ERROR)\r\n(READ)\r\n(/NC/O1234.NC)\r\n"
                                   "(RESTART AT N10 REFUSED. CANNED CYCLE [G81] 100_)\r\nM30\r\n%\x14"));
    }

    void saveRequest_data()
    {
        QTest::addColumn<bool>("wireless");
        QTest::addColumn<int>("device");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("note");
        QTest::addColumn<bool>("cover");
        QTest::addColumn<QStringList>("present"); // files there before
        QTest::addColumn<QStringList>("jobs");
        QTest::addColumn<QString>("stored"); // empty: nothing stored

        const QStringList flange{"%", "O1000(FLANGE)", "G0X0", "M30", "%"};
        // With note on, the file takes its name from the comment of the O line (FLANGE); with it
        // off, from the program number (O1000).
        QTest::newRow("note on") << false << 0 << flange << true << true << QStringList{}
                                 << QStringList{"SUCCESS,00,{P}/FLANGE.nc,SAVE,9997"} << "{P}/FLANGE.nc";
        QTest::newRow("note off") << false << 0 << flange << false << true << QStringList{}
                                  << QStringList{"SUCCESS,00,{P}/O1000.nc,SAVE,9997"} << "{P}/O1000.nc";
        // With cover off, taken names are passed by adding -1, -2 and so on: FLANGE.nc and
        // FLANGE-1.nc are there, so FLANGE-2.nc is stored.
        QTest::newRow("cover off, two taken")
            << false << 0 << flange << true << false << QStringList{"{P}/FLANGE.nc", "{P}/FLANGE-1.nc"}
            << QStringList{"SUCCESS,00,{P}/FLANGE-2.nc,SAVE,9997"} << "{P}/FLANGE-2.nc";
        // With cover on the present FLANGE.nc is replaced by the new program.
        QTest::newRow("cover on replaces")
            << false << 0 << flange << true << true << QStringList{"{P}/FLANGE.nc"}
            << QStringList{"SUCCESS,00,{P}/FLANGE.nc,SAVE,9997"} << "{P}/FLANGE.nc";
        // Device code 0x80 is written 80; (P1) and (F=NEW) store into a folder of the path table's
        // first entry that is made for it.
        QTest::newRow("Device[7], new table folder")
            << true << 0x80 << QStringList{"%", "O1000(FLANGE)", "(P1)", "(F=NEW)", "M30", "%"} << true
            << true << QStringList{}
            << QStringList{"MARK,80", "SUCCESS,80,{J}/NEW/FLANGE.nc,SAVE,9997", "MARK,FF"}
            << "{J}/NEW/FLANGE.nc";
        // The note becomes the file name, so a separator in it is refused and nothing is stored.
        QTest::newRow("separator in the note")
            << false << 0 << QStringList{"%", "O1000(TOOL/1)", "%"} << true << true << QStringList{}
            << QStringList{"ERROR,00,{P}/TOOL/1.nc,SAVE,9997"} << QString();
        QTest::newRow("folder through a link out")
            << false << 0 << QStringList{"%", "O1000(FLANGE)", "(F=link)", "%"} << true << true
            << QStringList{} << QStringList{"ERROR,00,{P}/link/FLANGE.nc,SAVE,9997"} << QString();
    }

    // Each row starts from an empty port folder of its own holding only the link out, so the files
    // planted by one row never meet another's.
    void saveRequest()
    {
        QFETCH(bool, wireless);
        QFETCH(int, device);
        QFETCH(QStringList, lines);
        QFETCH(bool, note);
        QFETCH(bool, cover);
        QFETCH(QStringList, present);
        QFETCH(QStringList, jobs);
        QFETCH(QString, stored);
        // Each row in a port folder of its own.
        QTemporaryDir dir;
        Port = dir.filePath(QStringLiteral("port"));
        QDir().mkpath(Port);
        QVERIFY(QFile::link(Outside, Port + QStringLiteral("/link")));
        for (const QString &f : present)
            put(expand(f), "OLD");
        // The outside folder's modification time and its two programs show, for a refused save,
        // that nothing was written through the link.
        const QDateTime outsideTime = QFileInfo(Outside).lastModified();
        AutoModeOptions o = options();
        o.note = note;
        o.cover = cover;
        const AutoModeRequests requests(Port, QStringLiteral("*.nc"), wireless);
        // Save lines carry no placeholders, so they are passed as they are.
        const AutoModeOutcome out = requests.handle(device, lines, o);
        QVERIFY(!out.read);
        QCOMPARE(out.jobs, expand(jobs));
        QCOMPARE(out.log.size(), 1);
        if (stored.isEmpty()) {
            QCOMPARE(out.log.first().status, QStringLiteral("ERROR"));
            QVERIFY(!out.log.first().reason.isEmpty());
            QCOMPARE(QDir(Outside).entryList(QDir::Files).size(), 2);
            QCOMPARE(QFileInfo(Outside).lastModified(), outsideTime);
        } else {
            QCOMPARE(brief(out.log.first()),
                     QStringLiteral("SUCCESS %1 SAVE:%2").arg(DeviceCodeText(device), expand(stored)));
            QFile f(expand(stored));
            QVERIFY(f.open(QIODevice::ReadOnly));
            // The stored program is the received lines joined with CR LF, plus one after the last.
            QCOMPARE(f.readAll(), lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n");
            // Present files other than the one stored still hold the three bytes OLD; with cover
            // on the stored file is the present one and is skipped.
            for (const QString &other : present)
                if (expand(other) != expand(stored)) QCOMPARE(QFile(expand(other)).size(), qint64(3));
        }
        // Points Port back at the shared port folder for the test functions that follow.
        Port = Root.filePath(QStringLiteral("port"));
    }

    // A save that cannot be written: the operator hears of it, ERROR in the
    // log, no SUCCESS reply, and the file that was there stays whole.
    void failedSave()
    {
        QTemporaryDir dir;
        const QString port = dir.filePath(QStringLiteral("port"));
        QDir().mkpath(port + QStringLiteral("/FLANGE.nc")); // a folder where the file should go
        AutoModeOptions o;
        const AutoModeRequests requests(port, QStringLiteral("*.nc"), false);
        const AutoModeOutcome out = requests.handle(0, {"%", "O1000(FLANGE)", "%"}, o);
        // problems holds what the operator is told: one entry for the write that failed.
        QCOMPARE(out.problems.size(), 1);
        QCOMPARE(out.log.size(), 1);
        QCOMPARE(out.log.first().status, QStringLiteral("ERROR"));
        // No SUCCESS reply: the only job is an ERROR reply naming where the file should have gone.
        QCOMPARE(out.jobs, QStringList{QStringLiteral("ERROR,00,%1/FLANGE.nc,SAVE,9997").arg(port)});
        // The folder in the way is left as it was.
        QVERIFY(QFileInfo(port + QStringLiteral("/FLANGE.nc")).isDir());
    }

    // Saves never leave the served folders, whatever was planted in them:
    // links ("name>target") are neither followed nor taken for free names,
    // and a folder line makes at most the one folder the program goes into.
    void savesStayInside_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("cover");
        QTest::addColumn<QStringList>("planted"); // links, and files ("name" without ">")
        QTest::addColumn<QString>("stored");      // empty: refused, nothing stored

        const QStringList flange{"%", "O1000(FLANGE)", "G0X0", "M30", "%"};
        // A dangling link under the name to save is not written through: with cover on the save is
        // refused, and the snapshot shows the link and the outside folder unchanged.
        QTest::newRow("dangling link as the name, cover on")
            << QStringList{"%", "O1000(EVIL)", "M30", "%"} << true << QStringList{"{P}/EVIL.nc>{X}/new.nc"}
            << QString();
        // The link's target folder holds only known_hosts; the snapshot proves no file appears
        // beside it.
        QTest::newRow("dangling link to a home's authorized_keys")
            << QStringList{"%", "O1000(KEYS)", "M30", "%"} << true
            << QStringList{"{P}/KEYS.nc>{X}/.ssh/authorized_keys", "{X}/.ssh/known_hosts"} << QString();
        // With cover off the link counts as a taken name, so the next free one, EVIL-1.nc, is
        // used.
        QTest::newRow("dangling link as the name, cover off: the next free name")
            << QStringList{"%", "O1000(EVIL)", "M30", "%"} << false << QStringList{"{P}/EVIL.nc>{X}/new.nc"}
            << "{P}/EVIL-1.nc";
        QTest::newRow("free-name search passes a dangling link")
            << flange << false << QStringList{"{P}/FLANGE.nc", "{P}/FLANGE-1.nc>{X}/f1.nc"}
            << "{P}/FLANGE-2.nc";
        // Cover on replaces no file through a link, whether the link leads outside or to another
        // program inside.
        QTest::newRow("link to a file outside, cover on")
            << flange << true << QStringList{"{X}/victim.nc", "{P}/FLANGE.nc>{X}/victim.nc"} << QString();
        QTest::newRow("link to a file inside, cover on")
            << flange << true << QStringList{"{P}/other.nc", "{P}/FLANGE.nc>{P}/other.nc"} << QString();
        QTest::newRow("folder link in the middle") << QStringList{"%", "O1000(FLANGE)", "(F=sub)", "%"}
                                                   << true << QStringList{"{P}/sub>{X}"} << QString();
        QTest::newRow("dangling folder link in the middle")
            << QStringList{"%", "O1000(FLANGE)", "(F=NEWDIR)", "%"} << true
            << QStringList{"{P}/NEWDIR>{X}/absentdir"} << QString();
        // A folder line makes only the last level: a/b/c/d with none of them there is refused, and
        // no "a" is left behind.
        QTest::newRow("nested folder line")
            << QStringList{"%", "O1000(FLANGE)", "(F=a/b/c/d)", "%"} << true << QStringList{} << QString();
        QTest::newRow("one new folder") << QStringList{"%", "O1000(FLANGE)", "(F=NEW)", "%"} << true
                                        << QStringList{} << "{P}/NEW/FLANGE.nc";
        // a is there (holding keep), so only b is made and the program stored in it.
        QTest::newRow("the last level of a folder line is made")
            << QStringList{"%", "O1000(FLANGE)", "(F=a/b)", "%"} << true << QStringList{"{P}/a/keep"}
            << "{P}/a/b/FLANGE.nc";
        QTest::newRow("control byte in the note")
            << QStringList{"%", "O1000(EV\x1BIL)", "%"} << true << QStringList{} << QString();
    }

    void savesStayInside()
    {
        QFETCH(QStringList, lines);
        QFETCH(bool, cover);
        QFETCH(QStringList, planted);
        QFETCH(QString, stored);
        QTemporaryDir dir;
        // The guard sets Port and Outside back when the function returns, a failed check included,
        // since both point at this row's temporary folders.
        const auto restore = qScopeGuard([this, port = Port, outside = Outside] {
            Port = port;
            Outside = outside;
        });
        Port = dir.filePath(QStringLiteral("port"));
        Outside = dir.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(Port) && QDir().mkpath(Outside));
        for (const QString &p : planted) {
            const QStringList link = expand(p).split(QLatin1Char('>'));
            // Entries with '>' are links, "name>target"; QFile::link takes the target first, so
            // the split parts go in reversed. The others are files holding OLD.
            if (link.size() == 2)
                QVERIFY(QFile::link(link.at(1), link.at(0)));
            else
                put(link.at(0), "OLD");
        }
        // Everything outside, and every link, as it was.
        auto snapshot = [&] {
            QStringList all;
            // Walks everything under the row's folder, hidden and system entries too; inside the
            // port folder only links are kept, so a newly stored program leaves the snapshot alone
            // while any change to a link, or anything outside, shows.
            QDirIterator it(dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QFileInfo f(it.next());
                if (f.filePath().startsWith(Port + QLatin1Char('/')) && !f.isSymLink()) continue;
                // Each entry records path, link target and size; links record size 0, so their
                // entry depends on the link alone, not on the file it leads to.
                all << f.filePath() + QLatin1Char(' ') + f.symLinkTarget() + QLatin1Char(' ') +
                           QString::number(f.isSymLink() ? 0 : f.size());
            }
            // Sorted, so the two snapshots compare whatever order the walk took.
            all.sort();
            return all;
        };
        const QStringList before = snapshot();
        AutoModeOptions o = options();
        o.cover = cover;
        const AutoModeRequests requests(Port, QStringLiteral("*.nc"), false);
        const AutoModeOutcome out = requests.handle(0, lines, o);
        // Exactly one log entry and one job, whether the save is stored or refused.
        QCOMPARE(out.log.size(), 1);
        QCOMPARE(out.jobs.size(), 1);
        QCOMPARE(snapshot(), before);
        if (stored.isEmpty()) {
            QCOMPARE(out.log.first().status, QStringLiteral("ERROR"));
            QVERIFY(!out.log.first().reason.isEmpty());
            QVERIFY(out.jobs.first().startsWith(QLatin1String("ERROR,00,")));
            // No refusal leaves behind "a", the first level of the nested folder line.
            QVERIFY(!QFileInfo::exists(Port + QStringLiteral("/a")));
        } else {
            QCOMPARE(brief(out.log.first()), QStringLiteral("SUCCESS 00 SAVE:") + expand(stored));
            QFile f(expand(stored));
            // The stored file must be a real file, not a link left in its place.
            QVERIFY(!QFileInfo(f).isSymLink());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n");
        }
    }

    // A request may name at most 1,000 programs: past it, one ERROR line and
    // one ERROR reply, nothing served, however long the request.
    void boundedRequest_data()
    {
        QTest::addColumn<int>("names");
        QTest::addColumn<int>("jobs");
        QTest::addColumn<int>("logLines");
        // At the limit every name is served: 1,000 ERROR replies for the missing programs between
        // the two MARK jobs make 1,002 jobs, and 1,000 log lines.
        QTest::newRow("1,000 names") << 1000 << 1002 << 1000;
        // One name past the limit: a single ERROR reply between the MARKs, three jobs, one log
        // line.
        QTest::newRow("1,001 names") << 1001 << 3 << 1;
        QTest::newRow("2,000,000 names") << 2000000 << 3 << 1;
    }
    void boundedRequest()
    {
        QFETCH(int, names);
        QFETCH(int, jobs);
        QFETCH(int, logLines);
        QStringList lines(names + 3, QStringLiteral("N4321")); // not there: each an ERROR reply
        // The first, the last and the second entry are overwritten, so exactly names entries are
        // left naming programs: for 1,000 names, 1,003 lines of which entries 2 to 1,001 are
        // N4321.
        lines[0] = lines[names + 2] = QStringLiteral("%");
        lines[1] = QStringLiteral("O9999");
        const AutoModeRequests requests(Port, QStringLiteral("*.nc"), true);
        const AutoModeOutcome out = requests.handle(4, lines, options());
        QCOMPARE(out.jobs.size(), jobs);
        QCOMPARE(out.log.size(), logLines);
        QCOMPARE(out.jobs.first(), QStringLiteral("MARK,04"));
        QCOMPARE(out.jobs.last(), QStringLiteral("MARK,FF"));
        // The second job is an ERROR reply either way: the first missing program's at the limit,
        // the single refusal past it.
        QVERIFY(out.jobs.at(1).startsWith(QLatin1String("ERROR,04,")));
        // Past the limit the one log entry's reason names the limit of 1000.
        if (names > 1000) QVERIFY(out.log.first().reason.contains(QLatin1String("1000")));
    }

    // Control characters from the line never reach the log (the service's
    // journal, a terminal) as they are: each is written as \xHH.
    void controlBytesInLog_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("shown");
        // ESC [2J clears a terminal screen when written as it is; the log shows the ESC as \x1B.
        QTest::newRow("escape sequence") << QStringLiteral("(N=A\x1B[2JB)") << QStringLiteral("A\\x1B[2JB");
        QTest::newRow("SOH and DEL") << QStringLiteral("(N=A\x01\x42\x7F)") // \x42: "B"
                                     << QStringLiteral("A\\x01B\\x7F");
        // U+009B is a C1 control character; it is shown by its code as \x9B.
        QTest::newRow("C1 control") << QStringLiteral("(N=A\u009BB)") << QStringLiteral("A\\x9BB");
    }
    void controlBytesInLog()
    {
        QFETCH(QString, line);
        QFETCH(QString, shown);
        const AutoModeRequests requests(Port, QStringLiteral("*.nc"), false);
        const AutoModeOutcome out = requests.handle(0, {"%", "O9999", line, "%"}, options());
        QCOMPARE(out.log.size(), 1);
        const QString text = AutoModeLogLine(out.log.first(), QDateTime::currentDateTime());
        QVERIFY2(text.contains(shown), qPrintable(text));
        // No character of the written line may be below 0x20, DEL, or in the C1 range from 0x80 to
        // 0x9F.
        for (QChar c : text)
            QVERIFY2(c.unicode() >= 0x20 && !(c.unicode() >= 0x7F && c.unicode() < 0xA0), qPrintable(text));
    }

    void keywords()
    {
        AutoModeOptions o;
        o.pathKey = QStringLiteral("PP"); // a longer keyword matches no line
        const AutoModeRequests requests(Port, QStringLiteral("*.nc"), false);
        const AutoModeOutcome out = requests.handle(0, {"%", "O9999", "(PP1)", "PP1", "N1", "%"}, o);
        // The job reads port/O1.nc, so neither (PP1) nor PP1 changed the path under the key PP.
        QCOMPARE(out.jobs, QStringList{"SEND,00," + Port + "/O1.nc,READ"});
        o.readNumber = QStringLiteral("8888");
        // With readNumber 8888, an O9999 program is no read request.
        QVERIFY(!requests.handle(0, {"%", "O9999", "%"}, o).read);

        // The file-name letter is the general settings' current one, not stored.
        NameKeyword::set(QStringLiteral("Q"));
        // fromGeneralValues takes the name letter from NameKeyword at the moment of the call, not
        // from its list: set to Q before, set back to N after, q still holds Q.
        const AutoModeOptions q =
            AutoModeOptions::fromGeneralValues({"240", "", "", "", "", "9997", "9999", "P", "F", "", ""});
        NameKeyword::set(QStringLiteral("N"));
        QCOMPARE(q.nameKey, QStringLiteral("Q"));
        // With Q as the name letter, (Q1) names O1 and N1 is an ordinary line, so there is one
        // job.
        QCOMPARE(requests.handle(0, {"%", "O9999", "(Q1)", "N1", "%"}, q).jobs,
                 QStringList{"SEND,00," + Port + "/O1.nc,READ"});

        // So is the restart letter; empty, a restart line is an ordinary line.
        for (const QString &key : {QStringLiteral("X"), QString()}) {
            RestartKeyword::set(key);
            AutoModeOptions r = options();
            r.restartKey =
                AutoModeOptions::fromGeneralValues({"240", "", "", "", "", "9997", "9999", "P", "F", "", ""})
                    .restartKey;
            // The global letter goes back to R at once, so the handle() calls below and later test
            // functions see the default.
            RestartKeyword::set(QStringLiteral("R"));
            QCOMPARE(r.restartKey, key);
            const AutoModeOutcome x = requests.handle(0, {"%", "O9999", "(P1)", "(N1234)", "(X=N84210)", "%"}, r);
            // With X as the letter, (X=N84210) plans a restart; with the letter empty it is an
            // ordinary line and none is planned.
            QCOMPARE(x.restart ? x.restart->asked : QString(), key.isEmpty() ? QString() : QStringLiteral("N84210"));
            // In both cases an R line is no longer a restart line.
            QVERIFY(!requests.handle(0, {"%", "O9999", "(P1)", "(N1234)", "(R=N84210)", "%"}, r).restart);
        }
    }

    void logLine_data()
    {
        QTest::addColumn<AutoModeLogEntry>("entry");
        QTest::addColumn<QString>("line");
        // Code 0 shows as plain Device; the time sits between status and device.
        QTest::newRow("direct line") << AutoModeLogEntry{"SUCCESS", 0, "READ", "/nc/O1234.nc", {}}
                                     << "SUCCESS 2011-12-18 08:02:21 Device READ:/nc/O1234.nc";
        // One bit set shows its index in brackets: 0x80 is Device[7].
        QTest::newRow("Device[7] save") << AutoModeLogEntry{"SUCCESS", 0x80, "SAVE", "/nc/FLANGE.nc", {}}
                                        << "SUCCESS 2011-12-18 08:02:21 Device[7] SAVE:/nc/FLANGE.nc";
        // Two bits set (0x03) name no single device, so the brackets stay empty.
        QTest::newRow("two bits") << AutoModeLogEntry{"ERROR", 0x03, "READ", "/nc/O1.nc", {}}
                                  << "ERROR 2011-12-18 08:02:21 Device[] READ:/nc/O1.nc";
        // A reason follows the path in parentheses.
        QTest::newRow("with reason") << AutoModeLogEntry{"ERROR", 0x04, "MARK", "04", "no answer"}
                                     << "ERROR 2011-12-18 08:02:21 Device[2] MARK:04 (no answer)";
    }

    void logLine()
    {
        QFETCH(AutoModeLogEntry, entry);
        QFETCH(QString, line);
        // A fixed date and time make the whole line comparable.
        QCOMPARE(AutoModeLogLine(entry, QDateTime(QDate(2011, 12, 18), QTime(8, 2, 21))), line);
    }

    // The path of a reply is a comment to the control: no "%" (the end of
    // the tape), no parentheses, no control characters inside it.
    void replyComment_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("sevenBit");
        QTest::addColumn<QByteArray>("comment");
        QTest::newRow("percent") << QStringLiteral("/nc/A%B.nc") << false << QByteArray("(/NC/A_B.NC)");
        QTest::newRow("parentheses") << QStringLiteral("/nc/(X)Y.nc") << false << QByteArray("(/NC/[X]Y.NC)");
        // The literal is split before "B" because a hex escape takes every hex digit after it, and
        // \x7FB would be one escape; ESC, DC4 and DEL each become '?'.
        QTest::newRow("control characters") << QStringLiteral("/nc/A\x1B\x14\x7F"
                                                              "B.nc")
                                            << false << QByteArray("(/NC/A???B.NC)");
        // Seven data bits would strip a name in UTF-8 to odd ASCII (0xA5 to "%").
        QTest::newRow("seven data bits")
            << QStringLiteral("/nc/機台一/O1.nc") << true << QByteArray("(/NC/\?\?\?/O1.NC)");
    }
    void replyComment()
    {
        QFETCH(QString, path);
        QFETCH(bool, sevenBit);
        QFETCH(QByteArray, comment);
        const QByteArray program = ReplyProgram("ERROR", path, "READ", "9997", sevenBit);
        QCOMPARE(program, "\x12%\r\nO9997\r\n(ERROR)\r\n(READ)\r\n" + comment + "\r\nM30\r\n%\x14");
    }

    void replyProgram()
    {
        QCOMPARE(ReplyProgram("ERROR", "/nc/jobs/O1234.nc", "READ", "9997"),
                 QByteArray("\x12%\r\nO9997\r\n(ERROR)\r\n(READ)\r\n(/NC/JOBS/O1234.NC)\r\nM30\r\n%\x14"));
        // A folder named in Chinese arrives as the system writes it (UTF-8 here), not as "?".
        const QByteArray path = QStringLiteral("/NC/機台一/O1234.NC").toLocal8Bit();
        // A '?' in the expected path would let the comparison below pass even if the encoding were
        // lost.
        QVERIFY(!path.contains('?'));
        // Without the seven-bit flag the path keeps the local encoding's bytes; only its ASCII
        // letters are upper-cased.
        QCOMPARE(ReplyProgram("SUCCESS", QStringLiteral("/nc/機台一/O1234.nc"), "SAVE", "9997"),
                 "\x12%\r\nO9997\r\n(SUCCESS)\r\n(SAVE)\r\n(" + path + ")\r\nM30\r\n%\x14");
    }

    // The receive side: radio packets in (each after a quiet line, as the
    // adapter passes them on), finished programs out. "hh:line|line", "!"
    // before it when the program cannot be attributed with certainty.
    void receive_data()
    {
        QTest::addColumn<bool>("wireless");
        QTest::addColumn<QList<QByteArray>>("packets");
        QTest::addColumn<QStringList>("programs");
        QTest::addColumn<QStringList>("notices");

        // Bytes before the DC2 are dropped, the ':' of the number line is shown as O, CR LF and LF
        // both end a line, and the direct line's code is 00.
        QTest::newRow("direct line") << false << QList<QByteArray>{"junk\x12%\r\n:1234\r\nG0\r\n%\x14"}
                                     << QStringList{"00:%|O1234|G0|%"} << QStringList{};
        // A second DC2 throws away what came after the first, so only B is left.
        QTest::newRow("second DC2 empties")
            << false << QList<QByteArray>{"\x12%\nA\n\x12%\nB\n%\x14"} << QStringList{"00:%|B|%"} << QStringList{};
        // A DC4 with no new DC2 hands the same program over again, its unfinished last line A
        // included.
        QTest::newRow("DC4 without DC2 repeats")
            << false << QList<QByteArray>{"\x12%\nA\n\x14\x14"} << QStringList{"00:%|A", "00:%|A"}
            << QStringList{};
        QTest::newRow("DC4 with nothing before") << false << QList<QByteArray>{"\x14"} << QStringList{}
                                                 << QStringList{};

        // Device[0] at 10.71.48.49 is "\nG01" on the wire, Device[1] at
        // 10.71.48.32 is "\nG0 ", Device[3] at 13.10.78.49 is "\r\nN1":
        // addresses that are also program text. Device[2] at 192.168.1.12
        // and Device[4] at 10.0.0.2 hold bytes no program has.
        const QByteArray g01 = "\x12%\n:2000(PLATE)\nG01 X1.\nG01 X2.\nG01 X3.\nG01 X4.\nG01 X5.\nG01 X6.\n"
                               "G01 X7.\nG01 X8.\nG01 X9.\nM30\n%\x14";
        const QString g01Lines = "%|O2000(PLATE)|G01 X1.|G01 X2.|G01 X3.|G01 X4.|G01 X5.|G01 X6.|G01 X7.|"
                                 "G01 X8.|G01 X9.|M30|%";
        // Device[2]'s packets carry PLATE, whose lines hold Device[0]'s address as text; the
        // program still arrives whole under 04, with no notice.
        QTest::newRow("an address that is program text, inside another's program")
            << true << packets(192, 168, 1, 12, g01) << QStringList{"04:" + g01Lines} << QStringList{};
        // In packets of 7 bytes, the program's CR LF N1 is Device[3]'s address as text;
        // Device[4]'s code is 10.
        QTest::newRow("CR LF N1 inside a program with CR LF line ends")
            << true << packets(10, 0, 0, 2, "\x12%\r\n:7(N)\r\nN1 G0\r\nN11 G1\r\nN12 G1\r\nN13 M30\r\n%\x14", 7)
            << QStringList{"10:%|O7(N)|N1 G0|N11 G1|N12 G1|N13 M30|%"} << QStringList{};
        // Packets of two machines alternate; both programs arrive whole, and each start while the
        // other is under way is told once.
        QTest::newRow("two machines whose addresses are program text, interleaved")
            << true
            << interleave(packets(10, 71, 48, 49, "\x12%\n:11\nG0 X1.\nG0 X2.\nG0 X3.\n%\x14", 9),
                          packets(10, 71, 48, 32, "\x12%\n:22\nG01 Y1.\nG01 Y2.\nG01 Y3.\n%\x14", 9))
            << QStringList{"01:%|O11|G0 X1.|G0 X2.|G0 X3.|%", "02:%|O22|G01 Y1.|G01 Y2.|G01 Y3.|%"}
            << QStringList{"02 while 01 sends", "01 while 02 sends"};
        // A packet from an address that is no peer is told and dropped; the
        // program under way meanwhile is not certain (it may have been its).
        QTest::newRow("a machine that is not among the peers")
            << true
            << interleave(packets(192, 168, 1, 12, "\x12%\n:3\nG1\nG2\n%\x14", 5),
                          packets(192, 168, 1, 99, "\x12%\n:9999\nN5\n%\x14", 5))
            << QStringList{"!04:%|O3|G1|G2|%"}
            << QStringList{"unknown 192.168.1.99", "unknown 192.168.1.99", "unknown 192.168.1.99"};
        // No quiet line between two packets: an address that cannot be
        // program text is still found; the bytes of one that is not a peer
        // make the program uncertain (they are not program text).
        QTest::newRow("packets without a gap, an address that is no text")
            << true << QList<QByteArray>{bytes("\xC0\xA8\x01\x0C\x12%\n:4\nG1\n\x0A\x00\x00\x02\x12%\n:5\n%\x14"),
                                         bytes("\xC0\xA8\x01\x0C%\x14")}
            << QStringList{"10:%|O5|%", "04:%|O4|G1|%"} << QStringList{"10 while 04 sends"};
        // With no quiet line, the bytes of an address that is no peer stay in the program as text,
        // and that program is marked uncertain.
        QTest::newRow("packets without a gap, an unknown address")
            << true << QList<QByteArray>{bytes("\xC0\xA8\x01\x0C\x12%\n:4\nG1\n\xC0\xA8\x01\x63:9\n%\x14")}
            << QStringList{"!04:%|O4|G1|" + QString::fromLatin1("\xC0\xA8\x01\x63") + "O9|%"} << QStringList{};
        // Full packets (32 bytes of data) follow each other without a quiet
        // line: each next address is where the last packet ended.
        // (Full packets but the last: CR, which no program keeps, fills them up.)
        const QByteArray x = "\x12%\n:1\nG0 X1.\nG0 X2.\nG0 X3.\nG0 X4.\nG0 X5.\nG0 X6.\nG0 X7.\nM30\n%\r\r\r\x14";
        const QByteArray y = "\x12%\n:2\nG01 Y1.\nG01 Y2.\nG01 Y3.\nG01 Y4.\nG01 Y5.\nG01 Y6.\nM30\n%\r\r\x14";
        QList<QByteArray> glued{QByteArray()};
        // All the interleaved full packets are glued into one element, so only the first byte of
        // the whole run is fed as coming after a quiet line.
        for (const QByteArray &p : interleave(packets(10, 71, 48, 49, x, 32), packets(10, 71, 48, 32, y, 32)))
            glued.first() += p;
        QTest::newRow("full packets with no quiet line between")
            << true << glued
            << QStringList{"01:%|O1|G0 X1.|G0 X2.|G0 X3.|G0 X4.|G0 X5.|G0 X6.|G0 X7.|M30|%",
                           "02:%|O2|G01 Y1.|G01 Y2.|G01 Y3.|G01 Y4.|G01 Y5.|G01 Y6.|M30|%"}
            << QStringList{"02 while 01 sends", "01 while 02 sends"};
        // A short packet, then the next with no quiet line between: where a
        // full packet would have ended there is no address.
        QTest::newRow("a short packet run together with the next")
            << true
            << QList<QByteArray>{bytes("\xC0\xA8\x01\x0C\x12%\n:5\nG1\n") + "\nG01" +
                                     QByteArray(32, 'X'),
                                 bytes("\xC0\xA8\x01\x0C%\x14")}
            << QStringList{"!04:%|O5|G1||G01" + QString(19, 'X') + "%"} << QStringList{};
        // Radio bytes before any address belong to no one and are dropped; only the program after
        // the Device[4] address arrives.
        QTest::newRow("data before any address is dropped")
            << true << QList<QByteArray>{"\x12%\nX\n%\x14", bytes("\x0A\x00\x00\x02\x12%\nA\n%\x14")}
            << QStringList{"10:%|A|%"} << QStringList{};
    }

    void receive()
    {
        QFETCH(bool, wireless);
        QFETCH(QList<QByteArray>, packets);
        QFETCH(QStringList, programs);
        QFETCH(QStringList, notices);
        AutoModeReceiver rx(wireless);
        // Five peers, Device[0] to Device[4], given by index and the four bytes of their address.
        rx.setPeer(0, {10, 71, 48, 49});
        rx.setPeer(1, {10, 71, 48, 32});
        rx.setPeer(2, {192, 168, 1, 12});
        rx.setPeer(3, {13, 10, 78, 49});
        rx.setPeer(4, {10, 0, 0, 2});
        QStringList got;
        auto take = [&](const QList<AutoModeReception> &done) {
            for (const AutoModeReception &r : done)
                got << (r.uncertain.isEmpty() ? "" : "!") + DeviceCodeText(r.deviceCode) + ":" +
                           r.lines().join('|');
        };
        // Bytes go in one at a time, flagged true only on a packet's first byte, which stands for
        // the quiet line before it.
        for (const QByteArray &packet : packets)
            for (qsizetype i = 0; i < packet.size(); ++i)
                take(rx.feed(packet.at(i), i == 0));
        take(rx.flush()); // the line is quiet
        QCOMPARE(got, programs);
        QStringList told;
        // Notices come out in the order they were raised, which the expected list follows.
        for (const AutoModeReceiver::Notice &n : rx.takeNotices()) {
            if (n.kind == AutoModeReceiver::Notice::UnknownSender)
                told << "unknown " + n.address;
            else
                told << DeviceCodeText(n.deviceCode) + " while " + DeviceCodeText(n.otherCode) + " sends";
        }
        QCOMPARE(told, notices);
    }

    // A loaded PC reads the line late: a quiet line is seen inside a packet
    // (the PC paused while the packet arrived) or not seen between two (both
    // came in one read). Two machines whose addresses are text of the other's
    // program ("\nG01" starts PLATE's lines, "\nG0 " RING's), packets
    // interleaved: for every place of a false quiet line, and every missed
    // one, each program arrives whole and certain, or is told uncertain —
    // never another machine's bytes taken as certain.
    void loadedPc()
    {
        QByteArray plate = "\x12%\n:2000(PLATE)\n";
        QByteArray ring = "\x12%\r\n:3000(RING)\r\n";
        for (int i = 1; i <= 12; ++i) {
            plate += "G01 X" + QByteArray::number(i) + ". Y-" + QByteArray::number(i % 7) + ".\n";
            ring += "G0 X" + QByteArray::number(i) + ".\r\nN1" + QByteArray::number(i) + " G1 Z-1.\r\n";
        }
        plate += "M30\n%\x14";
        // RING ends its last line with CR LF before the DC4, PLATE with LF only.
        ring += "M30\r\n%\r\n\x14";
        // Turns a fed program into what the receiver hands over: CR dropped, ':' to O, DC2 and DC4
        // removed, lines joined with '|'.
        auto lines = [](QByteArray p) {
            p.replace("\r", "").replace(':', 'O').replace("\x12", "").replace("\x14", "");
            if (p.endsWith('\n')) p.chop(1); // a last line end adds no line
            return QString::fromLatin1(p.replace('\n', '|'));
        };
        // RING comes from peer 0 (code 01) and PLATE from peer 2 (code 04); the list is in the
        // sorted order run() returns.
        const QStringList whole{"01:" + lines(ring), "04:" + lines(plate)};
        const QList<QByteArray> list =
            interleave(packets(10, 71, 48, 32, plate, 32), packets(10, 71, 48, 49, ring, 32));
        QByteArray stream;
        QList<qsizetype> starts;
        // starts holds each packet's offset in the stream, where a quiet line really falls.
        for (const QByteArray &p : list) {
            starts << stream.size();
            stream += p;
        }
        // Feeds the stream byte by byte with a quiet line at each offset in marks, then flushes
        // and sorts what came out, so the order in which programs finish does not matter.
        auto run = [&](const QList<qsizetype> &marks) {
            AutoModeReceiver rx(true);
            rx.setPeer(0, {10, 71, 48, 49});
            rx.setPeer(1, {13, 10, 78, 49});
            rx.setPeer(2, {10, 71, 48, 32});
            QStringList got;
            auto take = [&](const QList<AutoModeReception> &done) {
                for (const AutoModeReception &r : done)
                    got << (r.uncertain.isEmpty() ? "" : "!") + DeviceCodeText(r.deviceCode) + ":" +
                               r.lines().join('|');
            };
            for (qsizetype i = 0; i < stream.size(); ++i) {
                take(rx.feed(stream.at(i), marks.contains(i)));
            }
            take(rx.flush());
            got.sort();
            return got;
        };
        // With quiet lines exactly at packet starts, both programs arrive whole and certain.
        QCOMPARE(run(starts), whole);
        // Any uncertain program is allowed; a certain one must be one of the two whole programs.
        auto acceptable = [&](const QStringList &got) {
            for (const QString &program : got)
                if (!program.startsWith('!') && !whole.contains(program)) return false;
            return true;
        };
        // A quiet line seen inside a packet that ends full: the packets are
        // still found where they are.
        for (qsizetype p = 0; p < stream.size(); ++p) {
            // k is the packet holding offset p, the last start not after it: starts 0, 36, 72 and
            // p 40 give k 1.
            const qsizetype k = std::upper_bound(starts.cbegin(), starts.cend(), p) - starts.cbegin() - 1;
            // Only offsets inside a full packet (4 address bytes and 32 of data, 36 in all) and
            // not at its start get the extra quiet line; there the result must not change at all.
            if (starts.contains(p) || list.at(k).size() < 36) continue;
            QList<qsizetype> marks = starts;
            marks << p;
            const QStringList got = run(marks);
            QVERIFY2(got == whole, qPrintable(QStringLiteral("at %1: ").arg(p) + got.join('\n')));
        }
        // Anywhere, or a quiet line missed: never another machine's bytes as certain.
        for (qsizetype p = 0; p < stream.size(); ++p) {
            QList<qsizetype> marks = starts;
            // Each offset in turn: a real packet start loses its quiet line, any other offset
            // gains one, and only the weaker check holds.
            if (starts.contains(p))
                marks.removeOne(p);
            else
                marks << p;
            const QStringList got = run(marks);
            QVERIFY2(acceptable(got), qPrintable(QStringLiteral("at %1: ").arg(p) + got.join('\n')));
        }
    }

    // A program past the cap is dropped, once; the next DC2 starts afresh.
    void cap()
    {
        AutoModeReceiver rx;
        // The first program's data line alone is 20 characters, past the cap of 16; the second, %,
        // O1, %, fits.
        rx.setCap(16);
        QStringList got;
        for (char b : QByteArray("\x12%\n0123456789ABCDEFGHIJ\n%\x14\x12%\nO1\n%\x14"))
            for (const AutoModeReception &r : rx.feed(b))
                got << r.lines().join('|');
        // The dropped program is counted once, however many bytes came after the cap.
        QCOMPARE(rx.takeOverflowed(), 1);
        QCOMPARE(got, QStringList{"%|O1|%"});
        // paneTail(0, 2) shows the second program's lines and nothing of the dropped one.
        QCOMPARE(rx.paneTail(0, 2), QStringLiteral("O1\n%"));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(AutoModeRequestsTest)
#include "tst_automode_requests.moc"
