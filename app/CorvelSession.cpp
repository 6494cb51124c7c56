#include "CorvelSession.h"

#include "CommaText.h"
#include "Platform.h"
#include "PlatformGui.h"
#include "UnitAbout.h"
#include "UnitFunction.h"
#include "UnitGeneralSettings.h"
#include "UnitMain.h"
#include "UnitOption.h"
#include "UnitTransferSettings.h"

#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <exception>

CorvelApplication::CorvelApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Corvel"));
}

bool CorvelApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        QMessageBox::critical(activeWindow(), QStringLiteral("error"), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        QMessageBox::critical(activeWindow(), QStringLiteral("error"),
                              QStringLiteral("An unexpected error occurred."));
    }
    return false;
}

CorvelSession::CorvelSession(const Options &options)
{
    const OptionEnvironment env = OptionEnvironment::fromPlatform(Platform::workArea());
    Option = std::make_unique<TOption>(GetExeFolder(), Platform::languageFolder(), env);
    const QString demoFolder = options.demoFolder.isEmpty() ? env.ncFolder : options.demoFolder;
    if (!options.demoPort.isEmpty())
        Option->addTransientPortSetting(CommaTextJoin(
            {QStringLiteral("Demo"), options.demoPort, QStringLiteral("9600"), QStringLiteral("None"),
             QStringLiteral("8"), QStringLiteral("1"), QStringLiteral("Xon/Xoff"), demoFolder,
             QStringLiteral("*.nc"), QStringLiteral("None")}));
    if (!options.demoAutoPort.isEmpty())
        Option->addTransientPortSetting(CommaTextJoin(
            {QStringLiteral("Auto Demo"), options.demoAutoPort, QStringLiteral("9600"),
             QStringLiteral("None"), QStringLiteral("8"), QStringLiteral("1"), QStringLiteral("None"),
             demoFolder, QStringLiteral("*.nc"), QStringLiteral("Wireless")}));
    Main = new TF_Main(Option.get());
    Main->setAttribute(Qt::WA_DeleteOnClose, false);
    General = new TGeneralSettings(Option.get(), Main);
    Transfer = new TTransferSettings(Option.get(), Main);
    About = new TAbout(Main);
    Main->setDialogs(General, Transfer, About);
}

CorvelSession::~CorvelSession()
{
    delete Main; // the dialogs are its children
}

QString CorvelSession::repairMessage(const QStringList &sections)
{
    return QStringLiteral(
               "Option.ini was damaged. These sections were repaired with their first-run values:\n%1\n\n"
               "Check the settings; they are written back when Corvel closes.")
        .arg(sections.join(QStringLiteral(", ")));
}

void CorvelSession::show()
{
    Main->show();
    const QStringList repaired = Option->repairedSections();
    if (!repaired.isEmpty()) {
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("message"), repairMessage(repaired),
                                    QMessageBox::Ok, Main);
        box->setObjectName(QStringLiteral("RepairMessage"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
}

void CorvelSession::closeAsOperator()
{
    // Close modal dialogs first (each hands its values back as its close box would).
    for (int guard = 0; guard < 16; ++guard) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) break;
        modal->close();
    }
    Main->close();
}
