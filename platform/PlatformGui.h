#pragma once

#include <QRect>
#include <QString>

class QFileDialog;
class QWidget;

namespace Platform {

// The screen's work area (the desktop without task bars and panels).
QRect workArea();

// Right and bottom edge of the work area, as the window sizes are computed from.
int workAreaRight();
int workAreaBottom();

// Centres a window on the work area: left = (R - width) div 2, top = (B - height) div 2.
void centreOnWorkArea(QWidget *window);

// Asks the desktop to open a file or start a program, with parameters. Returns
// false when nothing could be started; callers decide whether to say so.
bool shellOpen(const QString &file, const QString &parameters = QString());

// Makes a file dialog choose a program to start: its first filter, preselected,
// shows the programs of this system (files ending in .exe, .bat or .cmd on
// Windows; files that may be executed elsewhere), the second every file. The
// filters are described as `programs` and `allFiles`. Qt's own dialog is made
// readable as makeFileDialogReadable() does.
void chooseProgramIn(QFileDialog *dialog, const QString &programs, const QString &allFiles);

} // namespace Platform

// The folder browser: a modal chooser titled `title`, opened at `initial`,
// centred on the work area. Returns the chosen folder or empty text.
QString ChooseFolder(const QString &title, const QString &initial, int options = 0,
                     QWidget *parent = nullptr);
