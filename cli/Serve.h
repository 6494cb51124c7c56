#pragma once

#include <QStringList>

// corvel-cli [--data-dir DIR] serve --setting NAME [--setting NAME ...]:
// auto mode on each named port setting of Option.ini at once, without a
// window, until SIGTERM or SIGINT.

// True when the arguments ask for serve (it may follow --data-dir DIR).
bool IsServeCommand(const QStringList &arguments);
// Runs it; the process's exit code. Needs the application object.
int ServeCommand(const QStringList &arguments);
