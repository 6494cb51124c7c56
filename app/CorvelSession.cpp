#include "CorvelSession.h"

#include "CommaText.h"
#include "LanguageText.h"
#include "Platform.h"
#include "PlatformGui.h"
#include "UnitAbout.h"
#include "UnitColorDialogs.h"
#include "UnitFunction.h"
#include "UnitGeneralSettings.h"
#include "UnitMain.h"
#include "UnitOption.h"
#include "UnitTransferSettings.h"
#include "UnitViewer.h"

#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <exception>

CorvelApplication::CorvelApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Corvel"));
}

const QStringList *CorvelApplication::Language = nullptr;

void CorvelApplication::setLanguage(const QStringList *mainLines)
{
    Language = mainLines;
}

bool CorvelApplication::notify(QObject *receiver, QEvent *event)
{
    const QStringList none;
    const QStringList &lines = Language ? *Language : none;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        QMessageBox::critical(activeWindow(), LanguageText(lines, 40, QStringLiteral("error")),
                              QString::fromLocal8Bit(e.what()));
    } catch (...) {
        QMessageBox::critical(activeWindow(), LanguageText(lines, 40, QStringLiteral("error")),
                              LanguageText(lines, 43, QStringLiteral("An unexpected error occurred.")));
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
    // A demo opens on its folder of sample programs.
    if (!options.demoFolder.isEmpty()) Option->getOptionList(TOption::Main)[0] = options.demoFolder;
    CorvelApplication::setLanguage(&Option->getLanguageList(TOption::LangMain));
    Main = new TF_Main(Option.get());
    Main->setAttribute(Qt::WA_DeleteOnClose, false);
    General = new TGeneralSettings(Option.get(), Main);
    Transfer = new TTransferSettings(Option.get(), Main);
    About = new TAbout(Main);
    Main->setDialogs(General, Transfer, About);
    Main->setEditorDialogs(new TViewer(Option.get(), Main), new TColorDialogs(Option.get(), Main));
}

CorvelSession::~CorvelSession()
{
    CorvelApplication::setLanguage(nullptr);
    delete Main; // the dialogs are its children
}

QString CorvelSession::repairMessage(const QStringList &sections, const QStringList &mainLines)
{
    return LanguageText(
               mainLines, 44,
               QStringLiteral("Option.ini was damaged. These sections were repaired with their first-run "
                              "values:")) +
           QLatin1Char('\n') + sections.join(QStringLiteral(", ")) + QStringLiteral("\n\n") +
           LanguageText(mainLines, 45,
                        QStringLiteral("Check the settings; they are written back when Corvel closes."));
}

void CorvelSession::show()
{
    Main->show();
    const QStringList repaired = Option->repairedSections();
    if (!repaired.isEmpty()) {
        const QStringList &lines = Option->getLanguageList(TOption::LangMain);
        auto *box = new QMessageBox(QMessageBox::Warning, LanguageText(lines, 39, QStringLiteral("message")),
                                    repairMessage(repaired, lines), QMessageBox::Ok, Main);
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
