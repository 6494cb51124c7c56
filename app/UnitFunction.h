#pragma once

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

// One character of a program punched in EIA RS-244 code, as ISO/ASCII; codes
// the table does not hold give `fallback`.
char16_t EiaToAscii(char16_t code, char16_t fallback);

// Unpacks bits 0..n of a decimal flag word into flags[0..n]. Returns false,
// leaving the flags as they were, when the text is not a decimal integer.
bool UnpackBits(const QString &text, int n, bool *flags);

// The program's name: the text inside the first pair of brackets of the first
// line that holds both "(" and ")". Reads only until that line, and never more
// than the first 64 KB. Empty text when there is none or the file cannot be read.
QString ReadProgramName(const QString &path);

// Major and minor file version of an executable ("1.4"), empty when it has none.
QString GetFileVersionText(const QString &path);
