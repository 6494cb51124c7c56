#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Everything that differs between operating systems, behind one small interface.
namespace Platform {

// Folder of the running executable, with a trailing separator.
QString exeFolder();

// Folder where the program keeps its files (Option.ini, access.mdb, log/): the
// executable's folder when it can be written, else the per-user application
// data folder. setDataFolderOverride() (command line, tests) wins over both.
QString dataFolder();
void setDataFolderOverride(const QString &folder);
bool dataFolderIsExeFolder();

// Folder of the language files: "language" beside the executable, unless the
// data folder carries its own.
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

// Major and minor file version of an executable ("1.4"), empty when it has none.
QString fileVersionText(const QString &path);

// Calls handler on the main thread when the system asks the program to end
// (SIGTERM, SIGINT, console close). Call after the application object exists.
void onTerminationRequest(std::function<void()> handler);

// Bytes waiting in the driver's output queue of an open serial handle, or -1
// when the driver does not tell.
qint64 serialOutputQueue(qintptr handle);

// Sub-millisecond sleeping: ask the system for tight timer slack on this thread.
void preciseTimersForThisThread();

} // namespace Platform
