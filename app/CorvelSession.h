#pragma once

#include <QApplication>
#include <QString>
#include <memory>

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

    // Shows the main window; a repaired Option.ini is reported once, without blocking.
    void show();

    TOption *option() const { return Option.get(); }
    TF_Main *mainWindow() const { return Main; }
    TGeneralSettings *generalSettings() const { return General; }
    TTransferSettings *transferSettings() const { return Transfer; }
    TAbout *about() const { return About; }

    // Closes the windows as the operator would (settings are saved), for a
    // shutdown request from the system.
    void closeAsOperator();

    // The report of a damaged Option.ini, in the words of `mainLines` ([Main] language lines).
    static QString repairMessage(const QStringList &sections, const QStringList &mainLines = {});

private:
    std::unique_ptr<TOption> Option;
    TF_Main *Main = nullptr;
    TGeneralSettings *General = nullptr;
    TTransferSettings *Transfer = nullptr;
    TAbout *About = nullptr;
};
