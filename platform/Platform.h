#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Everything that differs between operating systems, behind one small interface.
namespace Platform {

// Folder of the running executable, with a trailing separator.
QString exeFolder();

// Folder where the program keeps its files (Option.ini, access.mdb, log/): the
// executable's folder when it can be written and the program is not installed
// under a prefix, else the per-user data folder ("corvel" in the XDG data
// folder, ~/.local/share/corvel/), shared by all programs of the package.
// setDataFolderOverride() (command line, tests) wins over both.
QString dataFolder();
void setDataFolderOverride(const QString &folder);

// Why the data folder is where it is (the about box tells the operator).
enum class DataFolderReason
{
    Given,                 // named on the command line (--data-dir)
    BesideProgram,         // not installed, and the program's folder can be written
    Installed,             // installed under a prefix: the user's data folder
    ProgramFolderReadOnly, // the program's folder cannot be written: the user's data folder
};
DataFolderReason dataFolderReason();

// Installed under a prefix (<prefix>/bin/program), the prefix's shared folder
// of the programs (<prefix>/share/corvel/, with language/ in it); empty for a
// portable folder such as the build tree, where the files sit beside the program.
QString installedDataFolder();

// Folder of the language files: "language" in the data folder when it carries
// its own, else beside the executable, else in the installed shared folder.
QString languageFolder();

// The user's default language as a Windows language identifier
// (1028 Traditional Chinese, 2052 Simplified Chinese, 1033 English ...).
int userDefaultLanguageId();

// Defaults that name places of the machine.
QString defaultRootPath();   // top of the folder tree
QString defaultNcFolder();   // working and directory-list folder
QString defaultSerialPort(); // first serial port present

struct SerialPortEntry
{
    QString name;        // as the port is opened
    QString description; // maker and product, where known
    QString stablePath;  // a path that survives re-plugging (by-id), where there is one
};
QList<SerialPortEntry> serialPorts();
QStringList serialPortNames();

// File version of an executable in full ("1.4.0.0"), empty when it has none.
QString fileVersion(const QString &path);
// Major and minor file version of an executable ("1.4"), empty when it has none.
QString fileVersionText(const QString &path);
// The answer of every program to --version: its name and its file version
// ("Corvel 1.4.0.0").
QString versionLine();

// Calls handler on the main thread when the system asks the program to end
// (SIGTERM, SIGINT, console close). Call after the application object exists.
void onTerminationRequest(std::function<void()> handler);

// Whether standard input is a terminal (an operator who can answer a question).
bool standardInputIsTerminal();

// Bytes waiting in the driver's output queue of an open serial handle, or -1
// when the driver does not tell.
qint64 serialOutputQueue(qintptr handle);

// Sub-millisecond sleeping: ask the system for tight timer slack on this thread.
void preciseTimersForThisThread();

} // namespace Platform
