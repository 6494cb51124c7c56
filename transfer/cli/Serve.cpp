/*
 * Runs the serve command. It parses the arguments, finds each named port setting among the option
 * file's transfer lines, and starts one ServeThread per setting, each owning an AutoModeSession on
 * its own thread. The main thread starts the threads one at a time and waits on each one's
 * promise, so a port that fails to open stops the start-up loop before later settings are tried.
 * Log and problem lines from every thread go through print, which one mutex serializes. After a
 * termination request quits the main event loop, each thread's loop is quit and joined.
 */
#include "Serve.h"

#include "AutoModeSession.h"
#include "OptionDefaults.h"
#include "Platform.h"
#include "UnitComPortFunction.h"
#include "UnitOption.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>

namespace {

const char *ServeUsage = "Usage:\n"
                         "  corvel-cli [--data-dir DIR] serve --setting NAME [--setting NAME ...]\n"
                         "Runs auto mode on each named port setting of Option.ini (read, never written)\n"
                         "until SIGTERM or SIGINT. Each log line goes to standard output as\n"
                         "\"NAME: line\" and to the setting's log file; problems go to standard error.\n"
                         "A lost port is tried again every few seconds. Exit code 0 after a signal,\n"
                         "1 when a port cannot be opened, 2 wrong use.\n";

// How often a log that grew is written to its file while serving.
constexpr int LogSaveSeconds = 60;

// Shared by every ServeThread and the main thread, so lines written to stdout and stderr from
// several threads never interleave within a line.
std::mutex OutputMutex;

// Writes one line in the local 8-bit encoding and flushes at once, so each line appears
// immediately even when output goes to a pipe or file.
void print(FILE *to, const QString &text)
{
    std::lock_guard<std::mutex> lock(OutputMutex);
    std::fprintf(to, "%s\n", text.toLocal8Bit().constData());
    std::fflush(to);
}

// One port setting served on a thread of its own; the session lives there.
class ServeThread : public QThread
{
public:
    // Setting and Options are held as const members by value, so the thread reads its own copies
    // while it runs.
    ServeThread(const QStringList &setting, const AutoModeOptions &options)
        : Setting(setting), Options(options)
    {
    }
    // Waits until the port is open (empty) or could not be (the reason).
    QString started() { return Started.get_future().get(); }

protected:
    // The session, its connections and the save timer are all created here, so they belong to this
    // thread and their lambdas run on its event loop. The lambdas capture locals by reference,
    // which holds because exec() does not return until the thread is quit.
    void run() override
    {
        const QString name = Setting.value(PortName);
        AutoModeSession session;
        session.setOptionsProvider([this] { return Options; });
        session.setLogFile(AutoModeLogFile(name));
        session.setReconnect(true);
        // Set by each log line and cleared by each save tick, so the timer writes the file only
        // when lines arrived during the last interval.
        bool grown = false;
        QObject::connect(&session, &AutoModeSession::logAdded, [&](const QString &line) {
            print(stdout, name + QStringLiteral(": ") + line);
            grown = true;
        });
        QObject::connect(&session, &AutoModeSession::problem, [&](const QString &message) {
            print(stderr, QStringLiteral("corvel-cli: %1: %2").arg(name, message));
        });
        QString error;
        // On failure the session is stopped before the promise is set, and the thread ends without
        // entering its event loop. An empty error text is replaced because started() takes an
        // empty string to mean the port is open.
        if (!session.start(Setting, &error)) {
            session.stop();
            Started.set_value(error.isEmpty() ? QStringLiteral("cannot be opened") : error);
            return;
        }
        QTimer save;
        save.setInterval(LogSaveSeconds * 1000);
        QObject::connect(&save, &QTimer::timeout, [&] {
            QString why;
            // grown is cleared whether or not the save succeeded.
            if (grown && !session.saveLog(&why)) print(stderr, QStringLiteral("corvel-cli: ") + why);
            grown = false;
        });
        save.start();
        // Set only after the timer has started, so the main thread sees the port open with saving
        // already scheduled.
        Started.set_value(QString());
        exec();
        session.stop(); // writes the log
    }

private:
    const QStringList Setting;
    const AutoModeOptions Options;
    std::promise<QString> Started;
};

} // namespace

// Skips leading "--data-dir DIR" pairs after the program name, then checks the next argument. For
// example, [prog, --data-dir, /x, serve] gives true. [prog, --data-dir, serve] gives false: i
// becomes 3, which is not below the size 3.
bool IsServeCommand(const QStringList &arguments)
{
    int i = 1;
    while (i + 1 < arguments.size() && arguments.at(i) == QLatin1String("--data-dir"))
        i += 2;
    return i < arguments.size() && arguments.at(i) == QLatin1String("serve");
}

int ServeCommand(const QStringList &arguments)
{
    QStringList names;
    QString dataDir;
    // Arguments may come in any order, and the word serve is skipped wherever it appears. A
    // --setting or --data-dir with nothing after it falls through to the not-understood error and
    // exit code 2.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString a = arguments.at(i);
        if (a == QLatin1String("serve")) continue;
        if (a == QLatin1String("--setting") && i + 1 < arguments.size()) {
            names << arguments.at(++i);
            continue;
        }
        if (a == QLatin1String("--data-dir") && i + 1 < arguments.size()) {
            dataDir = arguments.at(++i);
            continue;
        }
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(ServeUsage, stdout);
            return 0;
        }
        print(stderr, QStringLiteral("corvel-cli: serve: %1 is not understood").arg(a));
        std::fputs(ServeUsage, stderr);
        return 2;
    }
    if (names.isEmpty()) {
        print(stderr, QStringLiteral("corvel-cli: serve needs at least one --setting NAME"));
        std::fputs(ServeUsage, stderr);
        return 2;
    }
    // Set before TOption is built, so the option file is read from the chosen folder.
    if (!dataDir.isEmpty()) Platform::setDataFolderOverride(dataDir);

    const OptionEnvironment env = OptionEnvironment::fromPlatform(QRect(0, 0, 1024, 768));
    TOption option(Platform::dataFolder(), Platform::languageFolder(), env);
    const AutoModeOptions options = AutoModeOptions::fromOption(option);
    QList<QStringList> settings;
    for (const QString &name : names) {
        bool found = false;
        // Only the first transfer line whose name field matches is used. An unknown name ends the
        // command with code 2 before any port is opened.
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

    print(stderr, QStringLiteral("corvel-cli: requests O%1, replies O%2, keywords %3 %4 %5; %6 path(s), %7 folder(s)")
                      .arg(options.readNumber, options.replyNumber, options.pathKey, options.folderKey,
                           options.nameKey)
                      .arg(options.pathList.size())
                      .arg(options.folderList.size()));
    // Each thread must report its port open before the next one starts. The first failure sets
    // exit code 1 and skips the event loop, but threads already started are still quit and joined
    // below.
    std::vector<std::unique_ptr<ServeThread>> threads;
    int exitCode = 0;
    for (const QStringList &setting : settings) {
        threads.push_back(std::make_unique<ServeThread>(setting, options));
        threads.back()->start();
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
    if (exitCode == 0) {
        // The termination handler only quits the main loop; the threads are stopped by the loop
        // that follows.
        Platform::onTerminationRequest([] { QCoreApplication::quit(); });
        QCoreApplication::exec();
    }
    // quit ends each thread's exec(), after which run() stops its session, and wait blocks until
    // that is done. A thread whose start failed has already returned from run(), so wait returns
    // at once for it.
    for (auto &t : threads) {
        t->quit();
        t->wait();
    }
    return exitCode;
}
