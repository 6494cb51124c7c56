#pragma once

#include "AutoModeOptions.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// One line of the transfer log before it is dated.
struct AutoModeLogEntry
{
    QString status;     // "SUCCESS" or "ERROR"
    int deviceCode = 0; // the sender's peer mask bit, 0 on a direct line
    QString operation;  // "READ", "SAVE", or what failed ("MARK", "PORT" ...)
    QString path;       // the file (or the subject of the line)
    QString reason;     // why an ERROR happened; empty otherwise
};

// The text of a log line: status, date, time, the device ("Device" on a
// direct line, "Device[i]" for a peer), operation ":" path, and the reason in
// parentheses when there is one. The path is shown as the platform writes it.
QString AutoModeLogLine(const AutoModeLogEntry &entry, const QDateTime &when);

// Two uppercase hexadecimal digits of a device code ("00" on a direct line).
QString DeviceCodeText(int deviceCode);
// 0 to 7 for the codes 01 ... 80, -1 otherwise.
int DeviceIndex(int deviceCode);

// The reply program of an ERROR or SUCCESS job, as it goes on the line
// (DC2 ... DC4, no colon convention); the path in the system's encoding.
QByteArray ReplyProgram(const QString &status, const QString &path, const QString &operation,
                        const QString &replyNumber);

// What handling one request produced: jobs for the adapter queue (in order),
// log lines, and the problems the operator should hear of (a save that
// failed), each also in the log.
struct AutoModeOutcome
{
    QStringList jobs;
    QList<AutoModeLogEntry> log;
    QStringList problems;
    bool read = false; // a read request (else a save request)
};

// The handling of a machine's request: recognises a read or save request,
// works out every file path from the path, folder and name lines, finds the
// programs asked for, stores a program handed in (atomically), and says which
// jobs to queue and what to log. Paths from the line are untrusted: every file
// must lie inside the port folder or a folder of the path table (symbolic
// links followed); anything else is refused and logged, and nothing is read or
// written there. Widget-free; runs on the owner's thread.
class AutoModeRequests
{
public:
    // folder: the port folder (field 7); mask: the file mask (field 8), whose
    // extension is the mask without its first character; wireless: the line
    // type (field 9) is "Wireless".
    AutoModeRequests(const QString &folder, const QString &mask, bool wireless);

    // `uncertain`: why the program may not be this device's alone (empty when
    // it is): then nothing is served or stored as complete: a read request is
    // answered with ERROR, a save request's program is kept beside its target
    // as "<target>.partial" (".partial-2" ...), and the log says why.
    AutoModeOutcome handle(int deviceCode, const QStringList &lines, const AutoModeOptions &options,
                           const QString &uncertain = QString()) const;

    // The pieces, for tests and the window.
    QString extension() const { return Extension; }
    // The folder a path line selects, given the current one; the raw form
    // (before the checks).
    QString pathValue(const QString &line, const QString &current, const AutoModeOptions &options) const;
    QString folderValue(const QString &line, const QString &current, const AutoModeOptions &options) const;
    static QString nameValue(const QString &line);
    static QString programName(const QString &numberLine, bool fromNote);
    static bool isKeyLine(const QString &line, const QString &key);
    // Why `file` may not be read or written (empty when it may): outside the
    // port folder and the path table, or a name with a separator, "..", or a
    // control character.
    QString refusal(const QString &folder, const QString &name, const AutoModeOptions &options) const;

private:
    QString Folder;
    QString Extension;
    bool Wireless = false;
};
