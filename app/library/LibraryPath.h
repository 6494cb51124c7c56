#pragma once

#include <QString>

// Paths as the file library builds them: the folder in Qt's form ("/" between
// folders) followed by one separator and the file or folder name. The notes
// store is keyed by this text, so every place that builds a full path of a
// listed file uses this function.
QString JoinFolderPath(const QString &folder, const QString &name);

// The picture that belongs to a program: the same folder and name with the
// extension replaced by ".jpg" (appended when the name has none).
QString PictureNameFor(const QString &fileName);
QString PicturePathFor(const QString &filePath);

// Name order of the file library (file list and folder tree): letter case
// ignored, then by UTF-16 code units for names that differ only in case.
bool NameLess(const QString &a, const QString &b);
