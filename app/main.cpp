#include "CorvelSession.h"
#include "Platform.h"
#include "UnitMain.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    CorvelApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Corvel DNC workstation"));
    parser.addHelpOption();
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
                                  QStringLiteral("The folder of the demo port settings."),
                                  QStringLiteral("folder"));
    QCommandLineOption reportStart(
        QStringLiteral("report-start"),
        QStringLiteral("Print a line on standard output once the window is shown."));
    parser.addOption(dataDir);
    parser.addOption(demoPort);
    parser.addOption(demoAutoPort);
    parser.addOption(demoFolder);
    parser.addOption(reportStart);
    parser.process(app);

    if (parser.isSet(dataDir))
        Platform::setDataFolderOverride(parser.value(dataDir));
    else if (qEnvironmentVariableIsSet("CORVEL_DATA_DIR"))
        Platform::setDataFolderOverride(qEnvironmentVariable("CORVEL_DATA_DIR"));

    CorvelSession::Options options;
    options.demoPort = parser.value(demoPort);
    options.demoAutoPort = parser.value(demoAutoPort);
    options.demoFolder = parser.value(demoFolder);
    CorvelSession session(options);
    QObject::connect(session.mainWindow(), &TF_Main::optionSaved, &app,
                     [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); });
    Platform::onTerminationRequest([&session] { session.closeAsOperator(); });
    app.setQuitOnLastWindowClosed(false);
    session.show();
    if (parser.isSet(reportStart))
        QTimer::singleShot(0, &app, [&sinceStart] {
            std::printf("Corvel: window shown after %lld ms\n", static_cast<long long>(sinceStart.elapsed()));
            std::fflush(stdout);
        });
    return app.exec();
}
