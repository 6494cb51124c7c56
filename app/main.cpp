/*
 * Starts the workstation: builds a console-only application when only help or the version is asked
 * for, else the full one, parses the command line and picks the data folder. It then creates the
 * session and the transfer-history writer, starts the writer and makes it the global recorder
 * before the window is shown. Saving the options ends the run through a queued quit. A termination
 * request from the platform closes the session as the operator would.
 */
#include "CorvelSession.h"
#include "HistoryStatus.h"
#include "HistoryWriter.h"
#include "Platform.h"
#include "UnitMain.h"
#include "UnitOption.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// --help and --version answer on standard output and open no window, so they
// need no display.
bool onlyAsksForHelpOrVersion(int argc, char *argv[])
{
    // Starts at 1 to skip the program name; any of these anywhere among the arguments is enough,
    // so a "-v" given as the value of another option also counts.
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--help" || a == "-h" || a == "--help-all" || a == "--version" || a == "-v") return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    std::unique_ptr<QCoreApplication> application;
    if (onlyAsksForHelpOrVersion(argc, argv)) {
        application = std::make_unique<QCoreApplication>(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Corvel"));
    } else {
        application = std::make_unique<CorvelApplication>(argc, argv);
    }
    QCoreApplication &app = *application;
    // Set before parser.process, which answers --version with this text and then exits.
    QCoreApplication::setApplicationVersion(Platform::fileVersion(QCoreApplication::applicationFilePath()));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Corvel DNC workstation"));
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption dataDir(QStringLiteral("data-dir"),
                               QStringLiteral("Keep Option.ini, access.mdb and the logs in <folder>."),
                               QStringLiteral("folder"));
    QCommandLineOption demoPort(QStringLiteral("demo-port"),
                                QStringLiteral("Offer the port setting \"Demo\" on <port> for this run."),
                                QStringLiteral("port"));
    QCommandLineOption demoAutoPort(
        QStringLiteral("demo-auto-port"),
        QStringLiteral("Offer the port setting \"Auto Demo\" (a wireless adapter) on <port> for this run."),
        QStringLiteral("port"));
    QCommandLineOption demoFolder(QStringLiteral("demo-folder"),
                                  QStringLiteral("The folder of the demo port settings, shown at start."),
                                  QStringLiteral("folder"));
    QCommandLineOption reportStart(
        QStringLiteral("report-start"),
        QStringLiteral("Once the window is shown, print on standard output how long that took, the data "
                       "folder, the language file and the menu captions."));
    parser.addOption(dataDir);
    parser.addOption(demoPort);
    parser.addOption(demoAutoPort);
    parser.addOption(demoFolder);
    parser.addOption(reportStart);
    parser.process(app);

    // The command-line folder wins over the environment variable. It is applied before the session
    // and Database.ini are read, so both are looked for in that folder.
    if (parser.isSet(dataDir))
        Platform::setDataFolderOverride(parser.value(dataDir));
    else if (qEnvironmentVariableIsSet("CORVEL_DATA_DIR"))
        Platform::setDataFolderOverride(qEnvironmentVariable("CORVEL_DATA_DIR"));

    CorvelSession::Options options;
    options.demoPort = parser.value(demoPort);
    options.demoAutoPort = parser.value(demoAutoPort);
    options.demoFolder = parser.value(demoFolder);
    CorvelSession session(options);
    // Every transfer of this run is recorded; the writer stores it off the line's thread.
    // The shop's database (Database.ini beside Option.ini), as the notes use it.
    const ShopDatabase::ReadResult shopDatabase = ShopDatabase::readSetting();
    HistoryWriter history(TransferHistory::journalBase(shopDatabase), TransferHistory::shop(shopDatabase));
    const HistoryStatus historyStatus(history, session.mainWindow(), [&session] {
        return session.option() ? session.option()->getLanguageList(TOption::LangMain) : QStringList();
    });
    history.start();
    TransferRecorder::setGlobal(&history);
    // The quit is queued with a zero timer, so the handlers of optionSaved finish before the event
    // loop ends. Closing the last window does not end the loop, because of the setting below.
    QObject::connect(session.mainWindow(), &TF_Main::optionSaved, &app,
                     [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); });
    Platform::onTerminationRequest([&session] { session.closeAsOperator(); });
    QApplication::setQuitOnLastWindowClosed(false);
    session.show();
    if (parser.isSet(reportStart))
        QTimer::singleShot(0, &app, [&sinceStart, &session] {
            std::printf("Corvel: window shown after %lld ms\n", static_cast<long long>(sinceStart.elapsed()));
            // Where the program found its files, and the menu bar's captions as shown.
            const TOption *option = session.option();
            std::printf("Corvel: data folder %s\n", qPrintable(Platform::dataFolder()));
            // An empty problem text means no language problem was reported; otherwise that text is
            // printed in place of the file path.
            if (option->languageProblem().isEmpty())
                std::printf("Corvel: language file %s\n", qPrintable(option->languageFilePath()));
            else
                std::printf("Corvel: %s\n", qPrintable(option->languageProblem()));
            QStringList menus;
            for (const QAction *menu : session.mainWindow()->menuBar()->actions())
                menus << menu->text();
            std::printf("Corvel: menus %s\n", qPrintable(menus.join(QLatin1Char('|'))));
            // Flushed so that a program reading standard output through a pipe, which is fully
            // buffered, gets these lines now and not at exit.
            std::fflush(stdout);
        });
    const int exitCode = QCoreApplication::exec();
    // Unregistered before `history` is destroyed on return, so nothing records into a writer that
    // no longer exists.
    TransferRecorder::setGlobal(nullptr);
    return exitCode;
}
