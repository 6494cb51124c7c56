#pragma once

#include <QStringList>

// Quenby without a window: reads an adapter's settings into a settings file
// (--read FILE) or writes a settings file to an adapter (--write FILE) over
// the port given with --port and the tool bar's line options. Needs only a
// core application. Returns the exit code (0 on "Read Completed." and
// "setup Completed."); messages go to standard output and standard error.
namespace QuenbyCommand {

enum ExitCode
{
    Completed = 0,
    Usage = 1,
    PortError = 2,
    FileError = 3,
    TimedOut = 4,
};

// Whether the arguments ask for the command line rather than the window.
bool wanted(const QStringList &arguments);
int run(const QStringList &arguments);

} // namespace QuenbyCommand
