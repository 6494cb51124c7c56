#pragma once

#include "OptionDefaults.h"

#include <QString>
#include <QStringList>

class LibraryPane;
class QWidget;
class TOption;

// The main window's state in Option.ini, both ways: its [Main] lines (folder,
// mask list, mask, font size) and its geometry text ([WindowsSize] line 0:
// width, height, tree width, upper pane height, preview and queue widths,
// the five header sections).
class MainWindowState
{
public:
    MainWindowState(QWidget *window, LibraryPane *library);

    // [Main] lines from what the window shows.
    QStringList getOption() const;
    // The first-run [Main] lines, then the first-run geometry text.
    static QStringList getDefault(const OptionEnvironment &env);

    // Applies a geometry text; a text that is not eleven numbers changes nothing.
    void setWindowsSize(const QString &text);
    QString getWindowsSize() const;
    static QString getWindowsSizeDefault(const OptionEnvironment &env);

    // [Main] lines into the window: the folder selected in the tree, the mask
    // box's items and text, the font-size box's text. Nothing is listed yet.
    void restoreMainLines(const QStringList &main);
    // Hands the [Main] lines and the geometry to the option store and writes Option.ini.
    bool store(TOption *option, QString *error) const;

private:
    QWidget *Window = nullptr;
    LibraryPane *Library = nullptr;
};
