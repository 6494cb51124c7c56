// corvel-cli: sends programs to a machine and receives a program from it, over
// a port setting of Option.ini or a port given on the command line, with the
// same engines as the send and receive windows.

#include "CommaText.h"
#include "FileStamp.h"
#include "NcFraming.h"
#include "OptionDefaults.h"
#include "Platform.h"
#include "History.h"
#include "ReceiveCapture.h"
#include "RestartPlan.h"
#include "RestartSend.h"
#include "SerialLink.h"
#include "Serve.h"
#include "TransportThread.h"
#include "UnitComPortFunction.h"
#include "UnitOption.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <tuple>

namespace {

// The line may take nothing for this long before the tool says so.
constexpr int StallSeconds = 5;
// A hold of the machine that lasts this long is told (short ones are the
// ordinary pace of a machine that takes a program into a small buffer).
constexpr std::chrono::seconds HoldReport{1};
// A disk that takes nothing is tried again this often (ms).
constexpr int DiskRetry = 500;

// main returns these as the process exit status. 130 is the usual shell status for a Ctrl-C.
enum ExitCode
{
    Ok = 0,
    Failed = 1,
    Usage = 2,
    TimedOut = 3,
    Interrupted = 130
};

const char *UsageText =
    "Usage:\n"
    "  corvel-cli ports\n"
    "  corvel-cli send    (--setting NAME | --port PORT [LINE]) [--wait] [--send-empty]\n"
    "                     [--timeout SEC] FILE...\n"
    "  corvel-cli send    (--setting NAME | --port PORT [LINE]) --restart-at BLOCK\n"
    "                     [--restart-header auto|none|HEADERFILE] [--yes] [...] FILE\n"
    "  corvel-cli receive (--setting NAME | --port PORT [LINE]) --output FILE [--timeout SEC]\n"
    "  corvel-cli serve   --setting NAME [--setting NAME ...]   (auto mode; serve --help)\n"
    "  corvel-cli history [--since DATE] [--machine NAME] [--program NAME] [--result R]\n"
    "                     [--csv]   (the transfers recorded; history --help)\n"
    "  corvel-cli --help | --version\n"
    "PORT: a serial port (name or path), or a device server in the network:\n"
    "  tcp://HOST:PORT (raw; its line is set on the device server) or\n"
    "  rfc2217://HOST:PORT (the line below is set on the device server's port)\n"
    "LINE: [--baud 9600] [--parity None] [--data 8] [--stop 1] [--flow None]\n"
    "  baud 1200 2400 4800 9600 19200 38400 57600 115200; parity None Odd Even;\n"
    "  data 5 6 7 8; stop 1 1.5 2; flow None RTS/CTS Xon/Xoff RTS/CTS+Xon/Xoff\n"
    "  (letter case does not matter)\n"
    "Every command also takes --data-dir DIR (the folder of Option.ini, which is\n"
    "only read).\n"
    "send starts at once, or with --wait when the machine asks (DC1 with Xon/Xoff,\n"
    "CTS with RTS/CTS); between two files it waits for the machine's next DC1 or\n"
    "CTS (with no handshake it goes on at once). An empty file is sent (DC2, DC4)\n"
    "only with --send-empty. receive saves one program; it writes to a file beside\n"
    "the output as the program arrives, and keeps what arrived of a program that\n"
    "does not end as OUTPUT.partial. What a full disk does not take waits in memory\n"
    "and is written when the disk takes it again (until --timeout or Ctrl-C, which\n"
    "keep what is on the disk and name the characters lost).\n"
    "send --restart-at sends FILE from a block in its middle (BLOCK: N84210, a line\n"
    "number, or a text the line holds): \"%\", a header that sets the machine up\n"
    "again (auto: read from the program before the block; none; or the lines of\n"
    "HEADERFILE), then the program from that block to its end. It shows the block,\n"
    "the header and any warnings first, and sends only with --yes or when the\n"
    "operator types yes on the terminal (with warnings: --yes twice, or yes typed\n"
    "a second time).\n"
    "Progress goes to standard error. Exit code 0 only when everything was sent or\n"
    "saved; 1 failure, 2 wrong use, 3 time-out, 130 interrupted.\n";

void say(const QString &text)
{
    // Each message is one line on standard error, flushed at once, so progress interleaves in
    // order with any other output.
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

int usage(const QString &problem)
{
    // Returns Usage so that callers can write `return usage(...)`.
    say(QStringLiteral("corvel-cli: ") + problem);
    std::fputs(UsageText, stderr);
    return Usage;
}

// Where send and receive run, for the transfer history.
TransferPlace RecordPlace;

struct Options
{
    QString command;
    QString setting;
    QString port;
    QString baud = QStringLiteral("9600");
    QString parity = QStringLiteral("None");
    QString data = QStringLiteral("8");
    QString stop = QStringLiteral("1");
    QString flow = QStringLiteral("None");
    QString output;
    QString dataDir;
    bool wait = false;
    bool sendEmpty = false;
    int yes = 0; // how often --yes is given: twice confirms a restart with warnings
    QString restartAt;
    QString restartHeader;
    int timeout = 0;
    QStringList files;
};

// Options that stand before the command: --data-dir DIR. Returns the
// position of the command, -1 with `problem` set when an option lacks its value.
int leadingOptions(const QStringList &args, QString *dataDir, QString *problem)
{
    // Starts at 1 to skip the program name. A repeated --data-dir keeps the last value. Example:
    // "corvel-cli --data-dir D history" returns 3, and with no leading option it returns 1.
    int i = 1;
    while (i < args.size() && args.at(i) == QLatin1String("--data-dir")) {
        if (i + 1 >= args.size()) {
            *problem = QStringLiteral("--data-dir needs a value");
            return -1;
        }
        *dataDir = args.at(i + 1);
        i += 2;
    }
    return i;
}

// Parses the arguments; returns an error text, empty when they are fine.
QString parse(const QStringList &args, Options *o)
{
    QString problem;
    const int at = leadingOptions(args, &o->dataDir, &problem);
    if (at < 0) return problem;
    if (at >= args.size()) return QStringLiteral("no command given");
    // The command is set before the options are checked, so main can still honour --help or
    // --version when a later argument is wrong.
    o->command = args.at(at);
    for (int i = at + 1; i < args.size(); ++i) {
        const QString a = args.at(i);
        // Consumes the next argument whatever it is: "--output --wait" sets the output to
        // "--wait". It advances i past the value.
        auto value = [&](QString *into) -> bool {
            if (i + 1 >= args.size()) return false;
            *into = args.at(++i);
            return true;
        };
        bool ok = true;
        if (a == QLatin1String("--setting"))
            ok = value(&o->setting);
        else if (a == QLatin1String("--port"))
            ok = value(&o->port);
        else if (a == QLatin1String("--baud"))
            ok = value(&o->baud);
        else if (a == QLatin1String("--parity"))
            ok = value(&o->parity);
        else if (a == QLatin1String("--data"))
            ok = value(&o->data);
        else if (a == QLatin1String("--stop"))
            ok = value(&o->stop);
        else if (a == QLatin1String("--flow"))
            ok = value(&o->flow);
        else if (a == QLatin1String("--output"))
            ok = value(&o->output);
        else if (a == QLatin1String("--data-dir"))
            ok = value(&o->dataDir);
        else if (a == QLatin1String("--restart-at"))
            ok = value(&o->restartAt);
        else if (a == QLatin1String("--restart-header"))
            ok = value(&o->restartHeader);
        else if (a == QLatin1String("--yes"))
            ++o->yes;
        else if (a == QLatin1String("--wait"))
            o->wait = true;
        else if (a == QLatin1String("--send-empty"))
            o->sendEmpty = true;
        else if (a == QLatin1String("--timeout")) {
            QString t;
            ok = value(&t);
            bool num = false;
            // A missing value makes ok false and is reported at the end of the loop as "needs a
            // value". "-5" and "ten" are refused here. "0" is accepted and means no time-out,
            // because armTimeout ignores anything up to 0.
            o->timeout = t.toInt(&num);
            if (ok && (!num || o->timeout < 0)) return QStringLiteral("--timeout needs a number of seconds");
        } else if (a.startsWith(QLatin1String("--")))
            return QStringLiteral("unknown option %1").arg(a);
        else
            o->files << a;
        if (!ok) return QStringLiteral("%1 needs a value").arg(a);
    }
    return QString();
}

// A line option's value as its table writes it, letter case aside; else why not.
QString fromTable(const char *option, QString *value, const QStringList &table)
{
    // A case-insensitive match rewrites *value to the table's own spelling, so "rts/cts" becomes
    // "RTS/CTS" before ParametersFromPortSetting reads it.
    for (const QString &t : table) {
        if (t.compare(*value, Qt::CaseInsensitive) == 0) {
            *value = t;
            return QString();
        }
    }
    return QStringLiteral("%1 %2 is not possible; the values are %3")
        .arg(QLatin1String(option), *value, table.join(QStringLiteral(", ")));
}

QString checkLineOptions(Options *o)
{
    QString problem;
    for (auto [option, value, table] :
         {std::tuple{"--baud", &o->baud, BaudTexts()}, std::tuple{"--parity", &o->parity, ParityTexts()},
          std::tuple{"--data", &o->data, DataBitsTexts()}, std::tuple{"--stop", &o->stop, StopBitsTexts()},
          std::tuple{"--flow", &o->flow, FlowTexts()}}) {
        // Only the first bad option is reported. Once a problem is set, the later options are not
        // checked.
        if (problem.isEmpty()) problem = fromTable(option, value, table);
    }
    return problem;
}

// Option.ini of the data folder, read only; false with a message naming it
// when it is missing or cannot be read.
bool optionFileReadable(QString *error)
{
    const QString path = Platform::dataFolder() + QStringLiteral("Option.ini");
    QFile file(path);
    // A missing file and an unreadable one get different messages. The file is opened only to test
    // reading and is closed when `file` goes out of scope.
    if (!QFileInfo::exists(path)) {
        *error = QStringLiteral("there is no %1, so there are no port settings (--data-dir names its "
                                "folder)")
                     .arg(QDir::toNativeSeparators(path));
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error =
            QStringLiteral("%1 cannot be read: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
}

// The port setting the options name, as its ten fields.
std::optional<QStringList> portSetting(const Options &o, QString *error)
{
    // Both given is refused before anything is read, so a typed --port never silently overrides a
    // named setting.
    if (!o.setting.isEmpty() && !o.port.isEmpty()) {
        *error = QStringLiteral("give either --setting or --port, not both");
        return std::nullopt;
    }
    if (!o.port.isEmpty()) {
        // Builds the same ten-field layout that a saved setting splits into, with "command line"
        // as its name and the line options in the order fields 2 to 6.
        return QStringList{QStringLiteral("command line"),
                           o.port,
                           o.baud,
                           o.parity,
                           o.data,
                           o.stop,
                           o.flow,
                           QString(),
                           QString(),
                           QStringLiteral("None")};
    }
    if (o.setting.isEmpty()) {
        *error = QStringLiteral("give --setting NAME or --port PORT");
        return std::nullopt;
    }
    if (!optionFileReadable(error)) return std::nullopt;
    const OptionEnvironment env = OptionEnvironment::fromPlatform(QRect(0, 0, 1024, 768));
    TOption options(Platform::dataFolder(), Platform::languageFolder(), env);
    QStringList names;
    // The first setting whose name matches exactly, with letter case counting, is used. Every name
    // read is collected so that the error can list the choices.
    for (const QString &line : options.getOptionList(TOption::Transfer)) {
        const QStringList fields = SplitPortSetting(line);
        if (fields.at(PortName) == o.setting) return fields;
        names << fields.at(PortName);
    }
    *error = QStringLiteral("no port setting named \"%1\" in %2 (there are: %3)")
                 .arg(o.setting, options.optionFilePath(), names.join(QStringLiteral(", ")));
    return std::nullopt;
}

int listPorts()
{
    // The list goes to standard output, one port per line with tab-separated columns. "No serial
    // ports found." goes to standard error, and the exit code is 0 either way.
    const QList<Platform::SerialPortEntry> ports = Platform::serialPorts();
    if (ports.isEmpty()) say(QStringLiteral("No serial ports found."));
    for (const Platform::SerialPortEntry &p : ports) {
        QString line = p.name;
        if (!p.description.isEmpty()) line += QLatin1Char('\t') + p.description;
        if (!p.stablePath.isEmpty()) line += QLatin1Char('\t') + p.stablePath;
        std::printf("%s\n", line.toLocal8Bit().constData());
    }
    return Ok;
}

void armTimeout(const Options &o, int *exitCode, const char *what)
{
    // The lambda copies the options and the exitCode pointer. It can fire only while the event
    // loop runs, and it ends the loop with TimedOut.
    if (o.timeout <= 0) return;
    QTimer::singleShot(o.timeout * 1000, qApp, [=] {
        say(QStringLiteral("corvel-cli: gave up after %1 s: %2").arg(o.timeout).arg(QLatin1String(what)));
        *exitCode = TimedOut;
        qApp->quit();
    });
}

// Stops the event loop on Ctrl-C or a termination request (the caller then
// says what became of the transfer), then opens the port.
bool openLink(SerialLink &link, const SerialParameters &params, int *exitCode)
{
    // The handler only records Interrupted and ends the loop. The caller reads exitCode after
    // exec() returns and reports what was done.
    Platform::onTerminationRequest([exitCode] {
        *exitCode = Interrupted;
        qApp->quit();
    });
    QString error;
    if (link.open(params, &error)) return true;
    say(QStringLiteral("corvel-cli: the port cannot be opened: %1").arg(error));
    return false;
}

// A send from a block in mid-program, as planned and confirmed.
struct Restart
{
    // The byte offset in the file where the restart block begins. The engine sends `lead` first
    // and then the file from this offset.
    qint64 offset = 0;
    QByteArray lead;  // "%", a line end, the header
    QString where;    // "N84210 (line 1,204,377)"
    FileStamp stamp;  // the file as planned: a file changed since is not sent
};

// The lines of a header file: blank lines and lines of "%" alone are left out
// (the send puts the program's "%" itself); a "%" or a control character
// within a line is refused, as it would end or upset the program on the machine.
std::optional<std::vector<RestartHeaderLine>> headerFromFile(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("the header file %1 cannot be read: %2").arg(path, f.errorString());
        return std::nullopt;
    }
    // A 1 MB cap keeps a wrong file, such as a whole program, from being read and sent as a
    // header.
    constexpr qint64 MaxHeader = 1024 * 1024;
    if (f.size() > MaxHeader) {
        *error = QStringLiteral("the header file %1 has %2 bytes; a header is a few lines (at most 1 MB)")
                     .arg(path, RestartNumber(f.size()));
        return std::nullopt;
    }
    std::vector<RestartHeaderLine> lines;
    const QList<QByteArray> all = f.readAll().split('\n');
    for (qsizetype i = 0; i < all.size(); ++i) {
        QByteArray line = all.at(i);
        // Dropping the trailing CR lets CRLF header files pass the control-character check.
        if (line.endsWith('\r')) line.chop(1);
        if (line.trimmed().isEmpty() || line.trimmed() == "%") continue;
        // RestartHeaderFault returns 0 for a line that may be sent, else the offending character.
        // Nothing is sent on a fault.
        if (const char control = RestartHeaderFault(line)) {
            *error = QStringLiteral("line %1 of the header file %2 holds %3, which would %4 on the machine; "
                                    "nothing was sent")
                         .arg(i + 1)
                         .arg(path,
                              control == '%' ? QStringLiteral("a \"%\"")
                                              : QStringLiteral("a control character (%1)")
                                                    .arg(static_cast<int>(control)),
                              control == '%' ? QStringLiteral("end the program")
                                              : QStringLiteral("upset the program"));
            return std::nullopt;
        }
        // Line numbers are 1-based as counted in the file. The "header file" label makes
        // planRestart show the file's name and line for these lines.
        lines.push_back({QString::fromLatin1(line), i + 1, QStringLiteral("header file")});
    }
    return lines;
}


// The operator's "yes" on the terminal; false on anything else.
bool askYes(const QString &question)
{
    std::fprintf(stderr, "%s ", question.toLocal8Bit().constData());
    std::fflush(stderr);
    // At most 63 characters are read. An end of input returns false, so a closed standard input
    // never confirms.
    char answer[64] = {};
    if (!std::fgets(answer, sizeof answer, stdin)) return false;
    // Surrounding spaces and letter case are ignored, so "YES" confirms and "y" does not.
    return QString::fromLocal8Bit(answer).trimmed().compare(QStringLiteral("yes"), Qt::CaseInsensitive) == 0;
}

// Plans the restart, tells the block, the header and the warnings, and asks
// the operator; nothing when it is not to be sent (`exitCode` says why).
std::optional<Restart> planRestart(const Options &o, const QString &path, int *exitCode)
{
    *exitCode = Failed;
    Restart r;
    // The file is stamped before the search, so a change made during or after planning is caught
    // by the engine's stamp check and reported through fileChanged.
    r.stamp = FileStamps::ofPath(path);
    QElapsedTimer lastReport;
    lastReport.start();
    const RestartPlan plan =
        RestartPlanner::plan(path, RestartTarget::parse(o.restartAt), [&](qint64 done, qint64 total) {
            // Progress is told at most once a second. Example: 300 of 1,200 bytes searched shows
            // "25 %".
            if (lastReport.elapsed() >= 1000 && total > 0) {
                lastReport.restart();
                say(QStringLiteral("  looking for %1: %2 %").arg(o.restartAt).arg(done * 100 / total));
            }
            return true;
        });
    switch (plan.status) {
    case RestartPlan::Status::Ok:
        break;
    case RestartPlan::Status::NotFound:
        say(QStringLiteral("corvel-cli: %1 is not in %2; nothing was sent.").arg(o.restartAt, path));
        return std::nullopt;
    case RestartPlan::Status::NotReadable:
    case RestartPlan::Status::Cancelled:
        say(QStringLiteral("corvel-cli: %1 cannot be read (%2); nothing was sent.").arg(path, plan.error));
        return std::nullopt;
    }
    QByteArray block, lineEnd;
    QString error;
    if (!RestartBlockAt(path, plan.offset, &block, &lineEnd, &error)) {
        say(QStringLiteral("corvel-cli: %1 cannot be read (%2); nothing was sent.").arg(path, error));
        return std::nullopt;
    }
    // A restart at the program's own "%" would send the "%" twice, which ends
    // the program on the machine at once (at its start), or nothing (at its end).
    if (RestartBlockIsPercent(block)) {
        say(QStringLiteral("corvel-cli: %1 is the \"%\" at line %2, not a block of the program; restart at "
                           "a block (or send the program whole without --restart-at). Nothing was sent.")
                .arg(o.restartAt, RestartNumber(plan.line)));
        return std::nullopt;
    }
    if (plan.openingPercentLine) {
        say(QStringLiteral("corvel-cli: %1 (line %2) comes before the program's opening \"%\" (line %3): sent "
                           "from there, the \"%\" would end the program on the machine. Restart at a block of the "
                           "program. Nothing was sent.")
                .arg(o.restartAt, RestartNumber(plan.line), RestartNumber(plan.openingPercentLine)));
        return std::nullopt;
    }
    // `plan` keeps the planner's header, warnings and position for display and confirmation. Only
    // the copy `sent` gets the header chosen by --restart-header, and the lead is built from that
    // copy.
    RestartPlan sent = plan;
    const QString headerMode = o.restartHeader.isEmpty() ? QStringLiteral("auto") : o.restartHeader;
    if (headerMode == QLatin1String("none")) {
        sent.header.clear();
    } else if (headerMode != QLatin1String("auto")) {
        const auto lines = headerFromFile(headerMode, &error);
        if (!lines) {
            say(QStringLiteral("corvel-cli: ") + error);
            return std::nullopt;
        }
        sent.header = *lines;
    }
    r.where = RestartWhere(plan);
    r.offset = plan.offset;
    // The lead is built with the block's own line end, so the header lines end the same way as the
    // program's lines.
    r.lead = RestartLead(RestartPlanner::headerBytes(sent, lineEnd), lineEnd);

    say(QStringLiteral("Restart at %1").arg(r.where));
    say(QStringLiteral("  block: %1").arg(QString::fromLatin1(block)));
    if (sent.header.empty())
        say(QStringLiteral("Header: none; the program goes on from the block after \"%\" alone."));
    else
        say(QStringLiteral("Header (%1 %2, after \"%\"):")
                .arg(sent.header.size())
                .arg(sent.header.size() == 1 ? QStringLiteral("line") : QStringLiteral("lines")));
    // Each header line is shown with where it came from: the header file's name and line, a
    // program line, or "added".
    for (const RestartHeaderLine &h : sent.header) {
        QString from;
        if (h.what == QLatin1String("header file"))
            from = QStringLiteral("%1 line %2").arg(QFileInfo(headerMode).fileName()).arg(h.fromLine);
        else if (h.fromLine > 0)
            from = QStringLiteral("line %1").arg(RestartNumber(h.fromLine));
        else
            from = QStringLiteral("added");
        if (!h.what.isEmpty() && h.what != QLatin1String("header file")) from += QStringLiteral(": ") + h.what;
        say(QStringLiteral("  %1  (%2)").arg(h.text.leftJustified(24), from));
    }
    for (const RestartWarning &w : plan.warnings)
        say(QStringLiteral("warning: ") + RestartWarningText(w));

    // One --yes confirms a restart without warnings, and two are needed with warnings. Example:
    // one --yes and 2 warnings leads to the message below and Usage.
    if (o.yes >= (plan.warnings.empty() ? 1 : 2)) return r;
    if (o.yes) {
        say(QStringLiteral("corvel-cli: the restart has %1 warning(s) (above): give --yes twice to send anyway. "
                           "Nothing was sent.")
                .arg(plan.warnings.size()));
        *exitCode = Usage;
        return std::nullopt;
    }
    // Without --yes and without a terminal, asking is pointless, so the restart is refused as
    // wrong use.
    if (!Platform::standardInputIsTerminal()) {
        say(QStringLiteral("corvel-cli: a restart is sent only when confirmed: give --yes, or run corvel-cli "
                           "on a terminal and type yes. Nothing was sent."));
        *exitCode = Usage;
        return std::nullopt;
    }
    // With warnings the operator is asked twice. Because of short-circuiting, the second question
    // comes only after a first yes.
    if (!askYes(QStringLiteral("Send %1 from %2? Type yes to send:").arg(QFileInfo(path).fileName(), r.where)) ||
        (!plan.warnings.empty() &&
         !askYes(QStringLiteral("The restart has %1 warning(s) (above). Type yes again to send anyway:")
                     .arg(plan.warnings.size())))) {
        say(QStringLiteral("corvel-cli: not confirmed; nothing was sent."));
        return std::nullopt;
    }
    return r;
}

int send(const Options &o, const SerialParameters &params)
{
    // Every argument and file is checked before any planning or port opening, so a wrong call
    // sends nothing.
    if (o.files.isEmpty()) return usage(QStringLiteral("send needs at least one file"));
    if (o.restartAt.isEmpty() && (!o.restartHeader.isEmpty() || o.yes))
        return usage(QStringLiteral("--restart-header and --yes go with --restart-at"));
    if (!o.restartAt.isEmpty() && o.files.size() != 1)
        return usage(QStringLiteral("--restart-at sends one file"));
    for (const QString &f : o.files) {
        const QFileInfo info(f);
        if (!info.isFile() || !info.isReadable()) {
            say(QStringLiteral("corvel-cli: cannot read %1; nothing was sent.").arg(f));
            return Failed;
        }
    }
    QStringList paths;
    for (const QString &f : o.files)
        paths << QFileInfo(f).absoluteFilePath();
    // An empty file is refused before anything is sent, even when it is not the first file.
    if (!o.sendEmpty) {
        for (const QString &f : o.files) {
            if (QFileInfo(f).size() > 0) continue;
            say(QStringLiteral("corvel-cli: %1 is empty; nothing was sent (--send-empty sends it, as DC2 "
                               "and DC4 alone).")
                    .arg(f));
            return Failed;
        }
    }

    std::optional<Restart> restart;
    if (!o.restartAt.isEmpty()) {
        // planRestart sets this to Failed or Usage when it returns nothing.
        int refused = Failed;
        restart = planRestart(o, paths.at(0), &refused);
        if (!restart) return refused;
    }

    SerialLink link;
    TransportThread engine;
    engine.setLink(&link);
    engine.setFlow(params.flowCode);
    // The engine is given the absolute paths, so progress and history name files independently of
    // the working directory.
    engine.setFileList(paths);
    engine.setRecordPlace(RecordPlace, restart ? restart->where : QString());
    if (restart) {
        engine.setStartAt(restart->offset, restart->lead);
        // Only a restart is checked against its stamp, which is taken from the one file it sends.
        engine.setFileStamps({restart->stamp});
    }
    engine.setStandby(o.wait);
    // Between files the engine goes on at once when there is no handshake, as the usage text says.
    engine.setContinueWithoutHandshake(true);
    engine.setStallTime(std::chrono::seconds(StallSeconds));
    engine.setHoldReportTime(HoldReport);
    link.setSource(&engine);

    // Stays Failed unless `finished` arrives. The qApp context makes the handlers below run in the
    // main event loop.
    int exitCode = Failed;
    QElapsedTimer lastReport;
    lastReport.start();
    QObject::connect(&engine, &TransportThread::fileStarted, qApp, [&](int index, qint64 size) {
        // With a restart, the first file's size counts the header lead as well as the part from
        // the block.
        if (restart && index == 0)
            say(QStringLiteral("sending %1 from %2 (%3 bytes with the header)")
                    .arg(paths.at(index), restart->where)
                    .arg(size));
        else
            say(QStringLiteral("sending %1 (%2 bytes)").arg(paths.at(index)).arg(size));
    });
    QObject::connect(&engine, &TransportThread::progress, qApp,
                     [&](int index, qint64 position, qint64 size, const QByteArray &) {
                         // Reports at most once a second. An empty size shows 100 %. Example: 512
                         // of 2,048 bytes shows 25 %.
                         if (lastReport.elapsed() < 1000) return;
                         lastReport.restart();
                         const int percent = size > 0 ? static_cast<int>(position * 100 / size) : 100;
                         say(QStringLiteral("  %1: %2 of %3 bytes (%4 %)")
                                 .arg(QFileInfo(paths.at(index)).fileName())
                                 .arg(position)
                                 .arg(size)
                                 .arg(percent));
                     });
    QObject::connect(&engine, &TransportThread::lineStalled, qApp, [&](bool stalled) {
        if (stalled)
            say(QStringLiteral(
                    "corvel-cli: the line has taken nothing for %1 s although the machine does not "
                    "hold it; waiting (nothing is lost).")
                    .arg(StallSeconds));
        else
            say(QStringLiteral("corvel-cli: the line takes data again; sending goes on."));
    });
    QObject::connect(&engine, &TransportThread::lineHeld, qApp, [&](bool held, const QString &by) {
        if (held)
            say(QStringLiteral("the machine holds the line (%1); waiting").arg(by));
        else
            say(QStringLiteral("the machine lets the line go; sending goes on"));
    });
    QObject::connect(&engine, &TransportThread::finished, qApp, [&] {
        if (restart)
            say(QStringLiteral("sent %1 from %2").arg(paths.at(0), restart->where));
        else
            say(QStringLiteral("sent %1 file(s)").arg(paths.size()));
        exitCode = Ok;
        qApp->quit();
    });
    QObject::connect(
        &engine, &TransportThread::fileFailed, qApp,
        [&](int, const QString &path, qint64 sent, const QString &error) {
            say(QStringLiteral("corvel-cli: %1 could not be read (%2); %3 of its characters were "
                               "sent. Stopped.")
                    .arg(path, error)
                    .arg(sent));
            exitCode = Failed;
            qApp->quit();
        });
    QObject::connect(&engine, &TransportThread::fileChanged, qApp, [&](int, const QString &path) {
        say(QStringLiteral("corvel-cli: %1 changed since the restart was planned; nothing was sent.").arg(path));
        exitCode = Failed;
        qApp->quit();
    });
    QObject::connect(&engine, &TransportThread::lineLost, qApp,
                     [&](int, const QString &path, qint64 sent, const QString &error) {
                         QString text = QStringLiteral("corvel-cli: the port was lost: %1").arg(error);
                         if (!path.isEmpty())
                             text +=
                                 QStringLiteral("; %1: %2 of its characters were sent").arg(path).arg(sent);
                         say(text);
                         exitCode = Failed;
                         qApp->quit();
                     });
    // The port is opened only after every handler is connected, so no signal from the engine is
    // missed.
    if (!openLink(link, params, &exitCode)) return Failed;
    if (o.wait) {
        // The message reads flowCode 0 as no handshake, 1 as CTS, and any other value as DC1.
        if (params.flowCode == 0)
            say(QStringLiteral("no handshake: --wait has nothing to wait for; starting at once"));
        else
            say(QStringLiteral("waiting for the machine to ask (%1)")
                    .arg(params.flowCode == 1 ? QStringLiteral("CTS") : QStringLiteral("DC1")));
    }
    // The time-out is armed only after press(), so the time counts from the start of the transfer.
    engine.press();
    armTimeout(o, &exitCode, "the transfer did not end in time");
    QCoreApplication::exec();
    // The engine is stopped before the port is closed, so no write reaches a closed link.
    engine.requestStop();
    link.close();
    if (exitCode == Interrupted) {
        // After an interrupt, `standing` tells how far the send went: inside a begun file it names
        // the characters sent, otherwise the number of files finished.
        const TransportThread::Standing at = engine.standing();
        QString text = QStringLiteral("corvel-cli: interrupted; the transfer was stopped");
        if (at.begun)
            text += QStringLiteral(": %1: %2 of its characters were sent").arg(at.path).arg(at.sent);
        else if (at.index > 0)
            text += QStringLiteral(" after %1 of %2 files").arg(at.index).arg(paths.size());
        say(text + QLatin1Char('.'));
    }
    return exitCode;
}

// How much of the program the disk holds, where, and why not the rest.
QString onDiskText(const ReceiveCapture &capture)
{
    // Example: with 8,192 of 10,000 characters written before the disk refused, this reads "8192
    // of 10000 characters are on the disk in ...".
    return QStringLiteral("%1 of %2 characters are on the disk in %3; the disk takes nothing more (%4)")
        .arg(capture.charactersOnDisk())
        .arg(capture.count())
        .arg(QDir::toNativeSeparators(capture.streamPath()), capture.streamError());
}

int receive(const Options &o, const SerialParameters &params)
{
    if (o.output.isEmpty()) return usage(QStringLiteral("receive needs --output FILE"));
    if (!o.files.isEmpty()) return usage(QStringLiteral("receive takes no file arguments"));
    ReceiveCapture capture;
    // The file the program streams to exists before the port is opened: a
    // folder that cannot be written is told before the machine punches.
    QString error;
    // streamTo also yields any leftovers of earlier receives that did not end, which are reported
    // next.
    if (!capture.streamTo(o.output, &error)) {
        say(QStringLiteral("corvel-cli: %1 cannot be written: %2; nothing was received.")
                .arg(o.output, error));
        return Failed;
    }
    for (const ReceiveCapture::Leftover &l : capture.leftovers())
        say(QStringLiteral("corvel-cli: a receive that did not end left %1 behind; it is kept as %2 (%3 "
                           "characters).")
                .arg(QDir::toNativeSeparators(l.left), QDir::toNativeSeparators(l.kept))
                .arg(l.characters));
    SerialLink link;
    int exitCode = Failed;
    QString streamError;
    QElapsedTimer lastReport;
    lastReport.start();
    // Marks the capture saved, records a complete transfer and ends the loop with Ok. Both save
    // paths, direct and retried, end here.
    const auto saved = [&] {
        capture.markSaved();
        capture.recordTransfer(RecordPlace, o.output, TransferResult::Complete);
        say(QStringLiteral("saved %1 characters in %2 lines to %3")
                .arg(capture.count())
                .arg(capture.lineCount())
                .arg(o.output));
        exitCode = Ok;
        qApp->quit();
    };
    // What the disk did not take waits in memory and is written as soon as
    // the disk takes it; a program complete but not yet on the disk is saved
    // then (until the time-out or Ctrl-C).
    QTimer diskRetry;
    diskRetry.setInterval(DiskRetry);
    QObject::connect(&diskRetry, &QTimer::timeout, qApp, [&] {
        // While the disk still refuses, the timer keeps firing every DiskRetry ms. When it
        // accepts, the timer stops.
        if (!capture.writePending()) return;
        diskRetry.stop();
        say(QStringLiteral("the disk took the %1 characters that waited").arg(capture.count()));
        // Clearing the remembered error makes a later disk failure be told again.
        streamError.clear();
        // Only a program already complete but unsaved (Unsaved) is saved here. One still arriving
        // goes on streaming.
        if (capture.status() != ReceiveCapture::Unsaved) return;
        if (capture.save(o.output, &error)) {
            saved();
        } else {
            say(QStringLiteral("corvel-cli: %1 cannot be saved: %2").arg(o.output, error));
            exitCode = Failed;
            qApp->quit();
        }
    });
    QObject::connect(&link, &SerialLink::received, qApp, [&](const QByteArray &bytes) {
        qsizetype done = 0;
        // Taken before feeding, so "receiving" is told for the chunk in which the first character
        // of the program arrived.
        const bool wasWaiting = capture.status() == ReceiveCapture::Waiting;
        // feed may consume less than the whole chunk, such as up to the program's end. Once the
        // capture is saved or waits for the disk, the chunk's remaining bytes are not fed.
        while (done < bytes.size() && capture.status() != ReceiveCapture::Saved &&
               capture.status() != ReceiveCapture::Unsaved) {
            done += capture.feed(bytes.constData() + done, bytes.size() - done);
            if (wasWaiting && capture.status() == ReceiveCapture::Receiving)
                say(QStringLiteral("receiving%1")
                        .arg(capture.eiaMode() ? QStringLiteral(" (EIA)") : QString()));
            if (capture.status() != ReceiveCapture::Saving) continue;
            if (capture.save(o.output, &error)) {
                saved();
                return;
            }
            // After a failed save, waitsForDisk decides between waiting for the disk with the
            // retry timer and giving up with Failed.
            capture.markSaveFailed();
            if (capture.waitsForDisk()) {
                say(QStringLiteral("corvel-cli: the program is complete but not yet saved: %1. Waiting for "
                                   "the disk (Ctrl-C keeps what is on it).")
                        .arg(onDiskText(capture)));
                diskRetry.start();
                return;
            }
            say(QStringLiteral("corvel-cli: %1 cannot be saved: %2").arg(o.output, error));
            exitCode = Failed;
            qApp->quit();
            return;
        }
        // A change of stream error is told once. A new error starts the retry timer, and the
        // program keeps arriving into memory.
        if (capture.streamError() != streamError) {
            streamError = capture.streamError();
            if (!streamError.isEmpty()) {
                say(QStringLiteral("corvel-cli: %1; what arrives waits in memory.").arg(onDiskText(capture)));
                diskRetry.start();
            }
        }
        // Progress is told at most once a second, and only while a program is arriving.
        if (capture.status() == ReceiveCapture::Receiving && capture.count() > 0 &&
            lastReport.elapsed() >= 1000) {
            lastReport.restart();
            say(QStringLiteral("  %1 characters").arg(capture.count()));
        }
    });
    QObject::connect(&link, &SerialLink::lost, qApp, [&](const QString &message) {
        say(QStringLiteral("corvel-cli: the port was lost: %1").arg(message));
        exitCode = Failed;
        qApp->quit();
    });
    if (!openLink(link, params, &exitCode)) {
        // The file created by streamTo is discarded when the port cannot be opened, so no empty
        // stream file is left behind.
        capture.discardStream();
        return Failed;
    }
    say(QStringLiteral("waiting for the machine to punch a program on %1").arg(params.portName));
    armTimeout(o, &exitCode, "no complete program was saved");
    QCoreApplication::exec();
    link.close();
    diskRetry.stop();
    if (exitCode == Interrupted) say(QStringLiteral("corvel-cli: interrupted."));
    // A saved program returns here. Only the cases where it was not saved fall through to keep
    // what arrived.
    if (capture.status() == ReceiveCapture::Saved) return exitCode;
    // What arrived of a program that did not end (or could not be saved) is
    // kept beside the output, never over it: whole, else (a full disk) the
    // part the disk holds, and the characters lost are named.
    const qint64 count = capture.count();
    // Still Receiving at the end means the program began but did not end.
    const bool begun = capture.status() == ReceiveCapture::Receiving;
    const std::optional<QString> kept = capture.keepPartial(&error);
    if (kept) {
        // A program that could not be saved, or never began, is recorded with the save error. A
        // program cut short is recorded as not ended.
        capture.recordTransfer(RecordPlace, *kept, TransferResult::Partial,
                               capture.status() == ReceiveCapture::Unsaved || !begun
                                   ? QStringLiteral("the program could not be saved: %1").arg(error)
                                   : QStringLiteral("the program did not end (no DC4)"));
        say(QStringLiteral("corvel-cli: %1 characters that arrived are kept in %2; %3 is unchanged.")
                .arg(count)
                .arg(*kept, o.output));
    } else if (count > 0) {
        say(QStringLiteral("corvel-cli: the program cannot be kept whole: %1").arg(error));
        // Example: 10,000 characters arrived with 8,192 on the disk, so 1,808 are named as lost
        // and the 8,192 are kept.
        const qint64 onDisk = capture.charactersOnDisk();
        const QString reason = capture.streamError().isEmpty() ? error : capture.streamError();
        QString why;
        if (const std::optional<QString> part = capture.keepWhatIsOnDisk(&why))
            say(QStringLiteral("corvel-cli: %1 characters could not be written (%2) and are lost; the %3 "
                               "characters on the disk are kept in %4; %5 is unchanged.")
                    .arg(count - onDisk)
                    .arg(reason)
                    .arg(onDisk)
                    .arg(QDir::toNativeSeparators(*part), o.output));
        else
            say(QStringLiteral("corvel-cli: all %1 characters are lost (%2).").arg(count).arg(reason));
        capture.recordTransfer(RecordPlace, o.output, TransferResult::Failed,
                               QStringLiteral("the program could not be kept whole: %1").arg(reason));
        // A time-out or interrupt keeps its own code. Only an Ok becomes Failed.
        if (exitCode == Ok) exitCode = Failed;
    } else if (begun) {
        say(QStringLiteral("corvel-cli: no character of the program had arrived; nothing was kept."));
    }
    return exitCode;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // serve parses its own arguments and is dispatched before any of the checks below.
    if (IsServeCommand(app.arguments())) {
        return ServeCommand(app.arguments());
    }
    {
        QString dataDir, wrong;
        const int at = leadingOptions(app.arguments(), &dataDir, &wrong);
        // history is dispatched before parse(), whose option table would reject history's options
        // as unknown. at is -1 when --data-dir lacks a value, and such a call falls through to
        // parse(), which reports it.
        if (at > 0 && app.arguments().value(at) == QLatin1String("history")) {
            if (!dataDir.isEmpty()) {
                if (!QFileInfo(dataDir).isDir())
                    return usage(QStringLiteral("--data-dir %1 is not a folder").arg(dataDir));
                Platform::setDataFolderOverride(dataDir);
            }
            return HistoryCommand(app.arguments().mid(at + 1));
        }
    }
    Options o;
    const QString problem = parse(app.arguments(), &o);
    // Help and version come before the parse problem, so "corvel-cli --help --bogus" still prints
    // the help.
    if (o.command == QLatin1String("--help") || o.command == QLatin1String("-h") ||
        o.command == QLatin1String("help")) {
        std::fputs(UsageText, stdout);
        return Ok;
    }
    if (o.command == QLatin1String("--version")) {
        std::printf("%s\n", qPrintable(Platform::versionLine()));
        return Ok;
    }
    if (!problem.isEmpty()) return usage(problem);
    // The folder override must be set before portSetting() reads Option.ini from the data folder.
    if (!o.dataDir.isEmpty()) {
        if (!QFileInfo(o.dataDir).isDir())
            return usage(QStringLiteral("--data-dir %1 is not a folder").arg(o.dataDir));
        Platform::setDataFolderOverride(o.dataDir);
    }
    if (o.command == QLatin1String("ports")) return listPorts();
    if (o.command != QLatin1String("send") && o.command != QLatin1String("receive"))
        return usage(QStringLiteral("unknown command %1").arg(o.command));
    // The line options are checked only with --port. A --setting takes its line from Option.ini
    // and ignores them.
    if (!o.port.isEmpty()) {
        if (const QString wrong = checkLineOptions(&o); !wrong.isEmpty()) return usage(wrong);
    }
    QString error;
    const std::optional<QStringList> fields = portSetting(o, &error);
    if (!fields) return usage(error);
    std::optional<SerialParameters> params = ParametersFromPortSetting(*fields, &error);
    // Parameters that parse can still be unsupported. An empty reason means the line can be used.
    if (params) error = params->unsupportedReason();
    if (!params || !error.isEmpty()) {
        say(QStringLiteral("corvel-cli: ") + error);
        return Usage;
    }
    RecordPlace = TransferPlace::fromFields(*fields);
    // With --port, the history records the port as typed, in place of the "command line" name.
    if (!o.port.isEmpty()) RecordPlace.portSetting = o.port;
    const CommandLineHistory history;
    return o.command == QLatin1String("send") ? send(o, *params) : receive(o, *params);
}
