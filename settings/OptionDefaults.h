#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

// First-run values of every section of Option.ini. Windows' getDefault
// providers return these; they need no window to exist.
struct OptionEnvironment
{
    QRect workArea;          // the screen's work area: R = right edge, B = bottom edge
    int languageId = 1033;   // the user's default language identifier
    QString rootPath;        // top of the folder tree
    QString ncFolder;        // working folder and first directory-list entry
    QString serialPort;      // port of the first port setting

    int right() const { return workArea.x() + workArea.width(); }
    int bottom() const { return workArea.y() + workArea.height(); }

    // The running system's values (needs the application object for the ports).
    static OptionEnvironment fromPlatform(const QRect &workArea);
};

namespace OptionDefaults {

QString languageName(int languageId); // 1028, 2052, else English

QStringList mainValues(const OptionEnvironment &env);       // [Main], 4 values
QString mainWindowsSize(const OptionEnvironment &env);      // slot 0
QStringList generalValues(const OptionEnvironment &env);    // [General], 11 values
QString generalWindowsSize();                               // slot 1: "600,550"
QString portSetting(const OptionEnvironment &env);          // one [Transfer] line
QString transferWindowsSize(const OptionEnvironment &env);  // slot 2
QStringList editorValues();                                 // [Editor], 3 values
QString editorColorList();                                  // the 26 default colours
QString editorWindowsSize(const OptionEnvironment &env);    // slot 3
QString autoModeWindowsSize(const OptionEnvironment &env);  // slot 4

// Reads a geometry text (decimal integers joined as comma text) into `values`,
// up to the first item that is not one; true when every item was one.
bool ParseGeometry(const QString &text, QList<int> *values);

// Number of integers in the geometry text of each slot.
int windowsSizeFieldCount(int slot);
QString windowsSize(const OptionEnvironment &env, int slot);

} // namespace OptionDefaults
