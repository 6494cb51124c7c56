#pragma once

#include "SettingsDialogRules.h" // UnpackBits, the [General] flag word

#include <QString>
#include <array>
#include <cstdint>

// Small shared functions of the workstation. Stateless, main thread.

// Folder of the program's own files (Option.ini, access.mdb, log), with a trailing separator.
QString GetExeFolder();

bool FolderExists(const QString &path);

// Creates the folder and every missing parent. Reports nothing.
void ForceFolder(const QString &path);

// Deletes the folder with everything in it, hidden and read-only entries
// included. An entry that cannot be deleted is skipped. Reports nothing.
void DeleteFolderTree(const QString &path);

// The program's name: the text inside the first pair of brackets of the first
// line that holds both "(" and ")". Reads only until that line, and never more
// than the first 64 KB. Empty text when there is none or the file cannot be read.
QString ReadProgramName(const QString &path);

// Major and minor file version of an executable ("1.4"), empty when it has none.
QString GetFileVersionText(const QString &path);
