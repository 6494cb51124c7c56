#pragma once

#include <QApplication>
#include <QList>
#include <QString>
#include <memory>

struct OptionConflict;
struct OptionRepair;

class TAbout;
class TF_Main;
class TGeneralSettings;
class TOption;
class TTransferSettings;

// The application object: an error that no handler catches is shown in a
// message box with its text, and the program goes on.
class CorvelApplication : public QApplication
{
public:
    CorvelApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;

    // The [Main] language lines its error report takes its caption and text from.
    static void setLanguage(const QStringList *mainLines);

private:
    static const QStringList *Language;
};

// Everything that lives for the whole run of the workstation: the option store,
// the main window and the windows created once at start.
class CorvelSession
{
public:
    struct Options
    {
        QString demoPort; // a serial port with a simulated machine, offered as "Demo" for this run
        // A serial port with a simulated wireless adapter, offered as "Auto Demo" (type
        // "Wireless") for this run.
        QString demoAutoPort;
        QString demoFolder; // the demo settings' folder (default: the working folder)
    };

    explicit CorvelSession(const Options &options = Options());
    ~CorvelSession();

    // Shows the main window; a repaired Option.ini is reported once, without
    // blocking, with the name of the copy of the damaged file.
    void show();

    TOption *option() const { return Option.get(); }
    TF_Main *mainWindow() const { return Main; }
    TGeneralSettings *generalSettings() const { return General; }
    TTransferSettings *transferSettings() const { return Transfer; }
    TAbout *about() const { return About; }

    // Closes the windows as the operator would (settings are saved), for a
    // shutdown request from the system: what the save has to tell goes to
    // standard error then, as no one may be there to answer a message box.
    void closeAsOperator();

    // The report of a damaged Option.ini, in the words of `mainLines` ([Main]
    // language lines): what was repaired, item by item, and where the damaged
    // file is kept (`copy`), or why it could not be kept (`copyProblem`).
    static QString repairMessage(const QList<OptionRepair> &repairs, const QString &copy,
                                 const QString &copyProblem, const QStringList &mainLines = {});
    // The report of settings that another program changed in Option.ini as
    // well while Corvel ran (the file's values were kept).
    static QString conflictMessage(const QList<OptionConflict> &conflicts, const QStringList &mainLines = {});

private:
    void optionSaved(bool ok);

    std::unique_ptr<TOption> Option;
    TF_Main *Main = nullptr;
    TGeneralSettings *General = nullptr;
    TTransferSettings *Transfer = nullptr;
    TAbout *About = nullptr;
    QString CopyProblem;    // why the damaged Option.ini could not be kept
    bool ClosedBySystem = false;
};
