/*
 * Parses serve's arguments, refuses to start unless the stored settings and the folders they name
 * are in order, then runs one ServeThread per named port setting, each owning an AutoModeSession
 * and event loop on its own thread. The main thread starts the threads one after another and
 * blocks on each one's promise until its port is open or has failed. When asked, it then starts a
 * StatusServer over a shared StatusBoard, which each thread's StatusReporter fills. Every thread
 * writes through print, which serializes output with one mutex. On a termination request the main
 * loop ends, the status server goes first, then every thread is finished and joined.
 */
#include "Serve.h"

#include "StatusServer.h"

#include "AutoModeSession.h"
#include "CommaText.h"
#include "History.h"
#include "OptionDefaults.h"
#include "Platform.h"
#include "UnitComPortFunction.h"
#include "UnitOption.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>

namespace {

const char *ServeUsage = "Usage:\n"
                         "  corvel-cli [--data-dir DIR] serve --setting NAME [--setting NAME ...]\n"
                         "             [--hold-limit SECONDS] [--name-keyword LETTER] [--restart-keyword LETTER]\n"
                         "             [--status ADDRESS:PORT]\n"
                         "Runs auto mode on each named port setting of Option.ini (read, never written)\n"
                         "until SIGTERM or SIGINT. Each log line goes to standard output as\n"
                         "\"NAME: line\" and to the setting's log file (on the disk within a second);\n"
                         "problems go to standard error. A lost port is tried again every few seconds.\n"
                         "  --hold-limit SECONDS   a reply that has waited this long for its machine to\n"
                         "                         take it (DC1), nothing of it sent, is dropped and the\n"
                         "                         other machines served (default 600; 0: never)\n"
                         "  --name-keyword LETTER  the letter of the name lines in the machines' requests\n"
                         "                         (default N; the general settings' file-name letter)\n"
                         "  --restart-keyword LETTER  the letter of a restart line beside a request's name\n"
                         "                         line, \"(R=N84210)\": the program goes from that block with\n"
                         "                         the machine's state rebuilt (default R; \"\" turns it off)\n"
                         "  --status ADDRESS:PORT  a read-only status page of the lines on http://ADDRESS:PORT/\n"
                         "                         (also /status.json, /metrics, /healthz); \":PORT\" or\n"
                         "                         \"PORT\" listens on this computer only (127.0.0.1), any\n"
                         "                         other address only when given (0.0.0.0: every one)\n"
                         "Exit code 0 after a signal, 1 when a port cannot be opened, 2 wrong use.\n";

// One lock shared by stdout and stderr, so that lines printed from several session threads and the
// main thread are written whole, one after another.
std::mutex OutputMutex;

void print(FILE *to, const QString &text)
{
    std::lock_guard<std::mutex> lock(OutputMutex);
    // The flush sends each line on at once, so a pipe or log collector reading standard output
    // sees it without waiting for a buffer to fill.
    std::fprintf(to, "%s\n", text.toLocal8Bit().constData());
    std::fflush(to);
}

// What serve is asked for.
struct ServeArguments
{
    QStringList names;
    QString dataDir;
    // A parsed --hold-limit replaces this with its seconds turned into milliseconds: 600 becomes
    // 600000 ms, and 0 stays 0.
    std::chrono::milliseconds holdLimit = AutoModeSession::DefaultHoldLimit;
    QString nameKeyword = QStringLiteral("N");
    QString restartKeyword = QStringLiteral("R");
    bool status = false; // --status: the page's server
    // Filled by ParseStatusAddress only when --status is given; otherwise it is left unused.
    QHostAddress statusAddress;
    quint16 statusPort = 0;
};

// Reads the arguments into `out`. The exit code when serve ends at once (its
// help, wrong use), else -1.
int parseServeArguments(const QStringList &arguments, ServeArguments *out)
{
    // Prints the reason and the usage text to standard error and yields 2, the wrong-use exit
    // code, so each failing branch can simply return it.
    auto wrong = [](const QString &message) {
        print(stderr, QStringLiteral("corvel-cli: serve: ") + message);
        std::fputs(ServeUsage, stderr);
        return 2;
    };
    // Starts at 1, past the program's name. "--data-dir" and "serve" are taken wherever they
    // stand, so "--data-dir DIR serve" and "serve --data-dir DIR" read alike.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString a = arguments.at(i);
        // An option given last, with no value after it, fails this test and falls through to the
        // final branch: "serve --setting" is refused as "--setting is not understood".
        const bool hasValue = i + 1 < arguments.size();
        if (a == QLatin1String("serve")) continue;
        if (a == QLatin1String("--setting") && hasValue) {
            out->names << arguments.at(++i);
        } else if (a == QLatin1String("--data-dir") && hasValue) {
            out->dataDir = arguments.at(++i);
        } else if (a == QLatin1String("--hold-limit") && hasValue) {
            bool ok = false;
            const qint64 seconds = arguments.at(++i).toLongLong(&ok);
            // The range is 0 to one week, 604800 seconds. Anything that is not an integer, is
            // negative or is larger is wrong use.
            if (!ok || seconds < 0 || seconds > 7 * 24 * 3600)
                return wrong(
                    QStringLiteral("--hold-limit takes seconds (0: never), not \"%1\"").arg(arguments.at(i)));
            out->holdLimit = std::chrono::seconds(seconds);
        } else if ((a == QLatin1String("--name-keyword") || a == QLatin1String("--restart-keyword")) && hasValue) {
            const QString key = arguments.at(++i);
            const bool restart = a == QLatin1String("--restart-keyword");
            // The keywords are single characters: a longer one names no line.
            // An empty restart keyword turns restarts off.
            if (!(restart && key.isEmpty()) &&
                (key.size() != 1 || key.at(0).unicode() <= 0x20 || key.at(0).unicode() >= 0x7F ||
                 key == QLatin1String("(")))
                return wrong(QStringLiteral("%1 takes one letter, not \"%2\"").arg(a, key));
            (restart ? out->restartKeyword : out->nameKeyword) = key;
        } else if (a == QLatin1String("--status") && hasValue) {
            QString reason;
            if (!ParseStatusAddress(arguments.at(++i), &out->statusAddress, &out->statusPort, &reason))
                return wrong(QStringLiteral("--status takes ADDRESS:PORT, :PORT or PORT: %1").arg(reason));
            out->status = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            // Help is the one case that goes to standard output and exits with 0.
            std::fputs(ServeUsage, stdout);
            return 0;
        } else {
            return wrong(QStringLiteral("%1 is not understood").arg(a));
        }
    }
    // Checked after the loop, so the settings may come in any order among the other options.
    if (out->names.isEmpty()) return wrong(QStringLiteral("at least one --setting NAME is needed"));
    return -1;
}

// serve starts only on what Corvel stored, as it is: the data folder given
// must be there (it is not made), Option.ini must be there and sound, and the
// folders it names for the served port settings (their working folders, the
// path table) must exist: a server never makes a folder nobody configured.
// -1 to go on; else the exit code, after saying why.
int checkServeStart(const QString &dataDir, const QStringList &names)
{
    if (!dataDir.isEmpty()) {
        if (!QFileInfo(dataDir).isDir()) {
            print(stderr,
                  QStringLiteral("corvel-cli: serve: --data-dir %1 is not a folder; it is not made. Name the "
                                 "folder of Option.ini.")
                      .arg(QDir::toNativeSeparators(dataDir)));
            return 2;
        }
        // Set before Platform::dataFolder is first read below, so the Option.ini path, the TOption
        // read here and everything ServeCommand does afterwards all use the given folder.
        Platform::setDataFolderOverride(dataDir);
    }
    // The native form is used only in messages; the existence check just below uses the path as
    // Platform returns it.
    const QString path = QDir::toNativeSeparators(Platform::dataFolder() + QStringLiteral("Option.ini"));
    if (!QFileInfo::exists(Platform::dataFolder() + QStringLiteral("Option.ini"))) {
        print(stderr,
              QStringLiteral("corvel-cli: serve: there is no %1, so there are no port settings to serve. "
                             "Store them with Corvel (or name their folder with --data-dir).")
                  .arg(path));
        return 2;
    }
    const OptionEnvironment env = OptionEnvironment::fromPlatform(QRect(0, 0, 1024, 768));
    TOption option(Platform::dataFolder(), Platform::languageFolder(), env);
    // A non-empty repair list means TOption had to put first-run values in place of damaged lines,
    // so the start is refused with exit code 2 and every repair is listed.
    if (!option.repairs().isEmpty()) {
        QString text = QStringLiteral("corvel-cli: serve does not start: %1 is damaged or incomplete, and "
                                      "a server does not serve on first-run values in its place:")
                           .arg(path);
        for (const OptionRepair &r : option.repairs())
            text += QStringLiteral("\n  ") + r.describe();
        text += QStringLiteral("\nOpen Corvel once to repair it (it keeps the damaged file beside it), or "
                               "mend the lines named.");
        print(stderr, text);
        return 2;
    }
    // Each folder to check, with a description and its Option.ini line, so a failure message can
    // point at the setting that names it.
    struct Folder
    {
        QString path;
        QString what;
        int line;
    };
    QList<Folder> folders;
    const QStringList &transfer = option.getOptionList(TOption::Transfer);
    for (int i = 0; i < transfer.size(); ++i) {
        const QStringList fields = SplitPortSetting(transfer.at(i));
        // Only the settings being served are checked, and one with an empty working folder is
        // skipped.
        if (!names.contains(fields.at(PortName)) || fields.at(PortFolder).isEmpty()) continue;
        folders.append(
            {fields.at(PortFolder),
             QStringLiteral("the working folder of the port setting \"%1\"").arg(fields.at(PortName)),
             option.fileLine(TOption::Transfer, i)});
    }
    // Entry 9 of the general settings is read as the comma text of the path table. Entries are
    // numbered from 1 in the message, and all of them report the same file line.
    const QStringList paths = CommaTextSplit(option.getOptionList(TOption::General).value(9));
    for (int i = 0; i < paths.size(); ++i)
        if (!paths.at(i).isEmpty())
            folders.append({paths.at(i), QStringLiteral("entry %1 of the path table (PathList=)").arg(i + 1),
                            option.fileLine(TOption::General, 9)});
    QStringList missing;
    // Every missing folder is collected first, so one message lists them all. This refusal exits
    // with 1, unlike the wrong-use refusals above, which exit with 2.
    for (const Folder &f : folders)
        if (!QFileInfo(f.path).isDir())
            missing << QStringLiteral("  %1, %2 (line %3), does not exist")
                           .arg(QDir::toNativeSeparators(f.path), f.what)
                           .arg(f.line);
    if (!missing.isEmpty()) {
        print(stderr,
              QStringLiteral("corvel-cli: serve does not start: a folder that %1 names is not there, and a "
                             "server does not make it:\n%2\nMake the folder (or mount it), or change the "
                             "setting in Corvel.")
                  .arg(path, missing.join(QLatin1Char('\n'))));
        return 1;
    }
    return -1;
}

// One port setting served on a thread of its own; the session lives there.
class ServeThread : public QThread
{
public:
    // Board may be null, in which case no status is published. Index is this line's slot on the
    // board.
    ServeThread(const QStringList &setting, const AutoModeOptions &options,
                std::chrono::milliseconds holdLimit, StatusBoard *board = nullptr, int index = 0)
        : Setting(setting), Options(options), HoldLimit(holdLimit), Board(board), Index(index)
    {
    }
    // Waits until the port is open (empty) or could not be (the reason).
    QString started() { return Started.get_future().get(); }
    // Any thread: the session stops on its own thread (a wireless adapter
    // pointed at every machine again, the log on the disk), then the thread ends.
    void finish()
    {
        // The lock keeps run from clearing Session while it is read here. With no session (not yet
        // started, failed, or its loop already left), quitting the thread's loop is all there is
        // to do.
        std::lock_guard<std::mutex> lock(SessionMutex);
        if (!Session) {
            quit();
            return;
        }
        // Queued to the session's own thread, so stop runs inside the running exec loop. There
        // Session is still set, because run clears it only after exec returns. The quit that
        // follows ends that loop.
        QMetaObject::invokeMethod(
            Session,
            [this] {
                Session->stop();
                quit();
            },
            Qt::QueuedConnection);
    }

protected:
    void run() override
    {
        const QString name = Setting.value(PortName);
        // A local of run, so it belongs to this thread and is destroyed before name, which makes
        // the reference captures in the connections below valid for their whole life.
        AutoModeSession session;
        // Each request for options gets a copy of the options fixed at construction.
        session.setOptionsProvider([this] { return Options; });
        session.setLogFile(AutoModeLogFile(name));
        session.setReconnect(true);
        // Read-modify-write: only the limit changes, and the session's other hold times are kept.
        AutoModeSession::HoldTimes hold = session.holdTimes();
        hold.limit = HoldLimit;
        session.setHoldTimes(hold);
        QObject::connect(&session, &AutoModeSession::logAdded,
                         [&](const QString &line) { print(stdout, name + QStringLiteral(": ") + line); });
        QObject::connect(&session, &AutoModeSession::problem, [&](const QString &message) {
            print(stderr, QStringLiteral("corvel-cli: %1: %2").arg(name, message));
        });
        QString error;
        // On failure the promise carries a reason. An empty error is replaced by a generic one,
        // because an empty string tells started that the port is open.
        if (!session.start(Setting, &error)) {
            session.stop();
            Started.set_value(error.isEmpty() ? QStringLiteral("cannot be opened") : error);
            return;
        }
        {
            // Published only once the port is open, so a finish call before this point just quits.
            std::lock_guard<std::mutex> lock(SessionMutex);
            Session = &session;
        }
        // The status page's view of this line, published from this thread.
        std::unique_ptr<StatusReporter> reporter;
        // Made here so that its timer and connections run in this thread's event loop. Declared
        // after session, it is destroyed before the session ends.
        if (Board) reporter = std::make_unique<StatusReporter>(&session, Board, Index, Setting);
        // Fulfilled after the reporter's first publish, so this line's board slot is filled before
        // the main thread goes on.
        Started.set_value(QString());
        exec();
        {
            std::lock_guard<std::mutex> lock(SessionMutex);
            Session = nullptr;
        }
        session.stop(); // when the loop ended otherwise
    }

private:
    const QStringList Setting;
    const AutoModeOptions Options;
    const std::chrono::milliseconds HoldLimit;
    StatusBoard *const Board;
    const int Index;
    std::promise<QString> Started;
    std::mutex SessionMutex;
    AutoModeSession *Session = nullptr;
};

} // namespace

// Skips any number of leading "--data-dir DIR" pairs. Given ["corvel-cli", "--data-dir", "/x",
// "serve"], i ends at 3, which is "serve", so the result is true. Given ["corvel-cli",
// "--data-dir"], i stays at 1 and the result is false.
bool IsServeCommand(const QStringList &arguments)
{
    int i = 1;
    while (i + 1 < arguments.size() && arguments.at(i) == QLatin1String("--data-dir"))
        i += 2;
    return i < arguments.size() && arguments.at(i) == QLatin1String("serve");
}

int ServeCommand(const QStringList &arguments)
{
    ServeArguments args;
    // -1 from either step means go on; any other value is the exit code.
    if (const int exitCode = parseServeArguments(arguments, &args); exitCode >= 0) return exitCode;
    if (const int refused = checkServeStart(args.dataDir, args.names); refused >= 0) return refused;
    const QStringList &names = args.names;
    // Lives until this function returns, and its destructor then waits for the last transfer
    // records. It is made after the checks, once any --data-dir override is in place.
    const CommandLineHistory history;

    const OptionEnvironment env = OptionEnvironment::fromPlatform(QRect(0, 0, 1024, 768));
    TOption option(Platform::dataFolder(), Platform::languageFolder(), env);
    AutoModeOptions options = AutoModeOptions::fromOption(option);
    // The keywords from the command line replace those fromOption read from the settings.
    options.nameKey = args.nameKeyword;
    options.restartKey = args.restartKeyword;
    QList<QStringList> settings;
    // Settings follow the order of the names given, taking the first Option.ini line whose name
    // matches. An unknown name ends the command with 2 before any port is opened.
    for (const QString &name : names) {
        bool found = false;
        for (const QString &line : option.getOptionList(TOption::Transfer)) {
            const QStringList fields = SplitPortSetting(line);
            if (fields.at(PortName) != name) continue;
            settings << fields;
            found = true;
            break;
        }
        if (!found) {
            print(stderr, QStringLiteral("corvel-cli: no port setting named \"%1\" in %2")
                              .arg(name, QDir::toNativeSeparators(option.optionFilePath())));
            return 2;
        }
    }

    // holdLimit.count() is in milliseconds: 600000 is shown as "at most 600 s", and 0 as "without
    // limit".
    print(
        stderr,
        QStringLiteral("corvel-cli: requests O%1, replies O%2, keywords %3 %4 %5, restart %6; %7 path(s), "
                       "%8 folder(s); a reply waits %9 for its machine")
            .arg(options.readNumber, options.replyNumber, options.pathKey, options.folderKey, options.nameKey,
                 options.restartKey.isEmpty() ? QStringLiteral("off") : options.restartKey)
            .arg(options.pathList.size())
            .arg(options.folderList.size())
            .arg(args.holdLimit.count() > 0
                     ? QStringLiteral("at most %1 s").arg(args.holdLimit.count() / 1000)
                     : QStringLiteral("without limit")));
    std::shared_ptr<StatusBoard> board;
    // One slot per setting. Each thread's index is threads.size() read before its push_back, so
    // the indexes run 0, 1, 2… in step with the slots.
    if (args.status) board = std::make_shared<StatusBoard>(int(settings.size()));
    std::vector<std::unique_ptr<ServeThread>> threads;
    int exitCode = 0;
    for (const QStringList &setting : settings) {
        threads.push_back(std::make_unique<ServeThread>(setting, options, args.holdLimit, board.get(),
                                                        int(threads.size())));
        threads.back()->start();
        // Each port must open before the next thread starts. The first failure stops further
        // starts with exit code 1, but the threads already running are still finished and joined
        // below.
        const QString error = threads.back()->started();
        if (!error.isEmpty()) {
            print(stderr, QStringLiteral("corvel-cli: %1: port %2 cannot be opened: %3")
                              .arg(setting.value(PortName), setting.value(PortPort), error));
            exitCode = 1;
            break;
        }
        print(stderr, QStringLiteral("corvel-cli: %1: serving on %2 (%3)")
                          .arg(setting.value(PortName), setting.value(PortPort), setting.value(PortType)));
    }
    std::unique_ptr<StatusServer> status;
    // The status page starts only when every port opened.
    if (exitCode == 0 && board) {
        status = std::make_unique<StatusServer>(board, args.statusAddress, args.statusPort);
        const QString error = status->listen();
        if (error.isEmpty()) {
            // An IPv6 address is bracketed for the URL, for example "[::1]".
            const QString host = args.statusAddress.protocol() == QAbstractSocket::IPv6Protocol
                                     ? QLatin1Char('[') + args.statusAddress.toString() + QLatin1Char(']')
                                     : args.statusAddress.toString();
            print(stderr, QStringLiteral("corvel-cli: status page on http://%1:%2/").arg(host).arg(status->port()));
        } else {
            print(stderr, QStringLiteral("corvel-cli: the status page cannot listen on %1:%2: %3")
                              .arg(args.statusAddress.toString())
                              .arg(args.statusPort)
                              .arg(error));
            // A page that cannot listen also ends with 1, and the event loop is skipped.
            exitCode = 1;
        }
    }
    if (exitCode == 0) {
        // A SIGTERM or SIGINT ends the main loop, so exec returns and shutdown begins.
        Platform::onTerminationRequest([] { QCoreApplication::quit(); });
        QCoreApplication::exec();
    }
    status.reset(); // before the lines: it reads what they publish
    // Every thread is told to finish before any is joined, so the sessions stop at the same time
    // rather than one after another.
    for (auto &t : threads)
        t->finish();
    for (auto &t : threads)
        t->wait();
    return exitCode;
}
