#pragma once

#include "AutoModeOptions.h"
#include "RestartPlan.h"
#include "TransferRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QFile;
struct AutoModeReception;

// How much one request may ask for. A machine's request is typed or punched
// by a machinist and names a few programs; a control keeps a few hundred
// programs at most (1,000 with the largest memory options). A request that
// names more is a runaway or hostile program: it is refused whole, with one
// ERROR line and one ERROR reply, and costs no more than that.
namespace AutoModeLimits {
// Name lines of one read request.
constexpr int NameLines = 1000;
// Jobs waiting in one line's queue: a full request (its replies and the
// adapter's commands around them) and the small ones of the other machines.
// Each "SEND" holds its program open, so this also bounds the open files of
// a line. A request whose jobs do not fit is refused whole.
constexpr int QueuedJobs = 1100;
} // namespace AutoModeLimits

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
// Control characters are shown as ShownText() shows them.
QString AutoModeLogLine(const AutoModeLogEntry &entry, const QDateTime &when);

// Text that came from the line, as log lines and messages show it: every
// control character (below 0x20, DEL, and 0x80 to 0x9F) as "\xHH", so that
// nothing a machine sends reaches a terminal, the service's journal or the
// log file as a control.
QString ShownText(const QString &text);

// Two uppercase hexadecimal digits of a device code ("00" on a direct line).
QString DeviceCodeText(int deviceCode);
// 0 to 7 for the codes 01 ... 80, -1 otherwise.
int DeviceIndex(int deviceCode);

// The reply program of an ERROR or SUCCESS job, as it goes on the line
// (DC2 ... DC4, no colon convention); the path in the system's encoding.
// The path is a comment to the control, so it carries nothing a control reads
// otherwise: "%" (the end of the tape) becomes "_", "(" and ")" become "[" and
// "]", a control character "?". `sevenBit`: the line has seven data bits,
// which strip the bytes of a name in UTF-8 to arbitrary ASCII ("%", ")" and
// controls among them): every character outside ASCII becomes "?".
// `reason`, when given, is one more comment line after the path (why a
// request was refused), in capitals, kept to what a comment may hold.
QByteArray ReplyProgram(const QString &status, const QString &path, const QString &operation,
                        const QString &replyNumber, bool sevenBit = false, const QString &reason = QString());

// A read request with a restart line: the one program it names goes from a
// block in its middle, once the restart is planned (AutoModeRestartPlans).
struct AutoModeRestartAsk
{
    int deviceCode = 0;
    QString file;                   // the program, as the log shows it
    std::shared_ptr<QFile> program; // open since the request was checked
    RestartTarget target;           // a block (N number) or a line number
    QString asked;                  // "N84210" or "line 1204377", for the log
};

// What handling one request produced: jobs for the adapter queue (in order),
// log lines, and the problems the operator should hear of (a save that
// failed), each also in the log.
struct AutoModeOutcome
{
    QStringList jobs;
    // One for each job, in order: the program a "SEND" job sends, open since
    // it was checked (the job sends this file, whatever its name leads to
    // later); null for the other jobs.
    QList<std::shared_ptr<QFile>> files;
    QList<AutoModeLogEntry> log;
    QStringList problems;
    bool read = false; // a read request (else a save request)
    // A restart asked for and found: nothing is queued or logged for it yet;
    // the session plans it off the line's thread, then queues and logs.
    std::optional<AutoModeRestartAsk> restart;
    // The queue had no room for even one reply: nothing is queued (a save
    // is still stored), a read request is not logged either (the session
    // tells a full queue once).
    bool full = false;
    // A save request: the program for the transfer history (its file, bytes
    // and SHA-256 as stored, the result and why); the caller adds the place.
    std::optional<TransferRecord> saved;
};

// The handling of a machine's request: recognises a read or save request,
// works out every file path from the path, folder and name lines, finds the
// programs asked for, stores a program handed in (atomically), and says which
// jobs to queue and what to log. Paths from the line are untrusted: every file
// must lie inside the port folder or a folder of the path table, and is opened
// or stored beneath that folder without following any symbolic link
// (BeneathFolder); anything else is refused and logged, and nothing is read or
// written there. A save makes at most one folder, the one the program goes
// into. Widget-free; runs on the owner's thread.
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
    // A program as the receiver handed it on. `room`: the jobs the line's
    // queue can still take; a read request that needs more is refused whole.
    AutoModeOutcome handle(const AutoModeReception &reception, const AutoModeOptions &options,
                           int room = AutoModeLimits::QueuedJobs) const;

    // The pieces, for tests and the window.
    QString extension() const { return Extension; }
    // The folder a path line selects, given the current one; the raw form
    // (before the checks).
    QString pathValue(const QString &line, const QString &current, const AutoModeOptions &options) const;
    QString folderValue(const QString &line, const QString &current, const AutoModeOptions &options) const;
    static QString nameValue(const QString &line);
    static QString programName(const QString &numberLine, bool fromNote);
    static bool isKeyLine(const QString &line, const QString &key);
    // A restart line: a line of the restart keyword that is no path, folder
    // or name line.
    static bool isRestartLine(const QString &line, const AutoModeOptions &options);
    // Where a restart line asks to start: "(R=N84210)", "(R=84210)",
    // "(R84210)" and "R84210" the block N84210; "(R=L1204377)" line 1204377
    // of the file. Nothing for any other value.
    static std::optional<RestartTarget> restartValue(const QString &line);
    // Why `file` may not be read or written (empty when it may): outside the
    // port folder and the path table, or a name with a separator, "..", or a
    // control character. The text alone: links are refused as each file is
    // opened.
    QString refusal(const QString &folder, const QString &name, const AutoModeOptions &options) const;
    // The served folder (the port folder or one of the path table, the most
    // specific) that holds `folder`, and the path beneath it ("" for the
    // folder itself). False when none holds it.
    bool locate(const QString &folder, const AutoModeOptions &options, QString *root,
                QString *relative) const;

private:
    // A restart line beside a program found: the restart to plan, or (a bad
    // value) the ERROR line and reply.
    static void restartOf(AutoModeOutcome &out, int deviceCode, const QString &file,
                          const std::shared_ptr<QFile> &program, const QString &line,
                          const AutoModeOptions &options);
    AutoModeOutcome handleText(int deviceCode, const QByteArray &text, const AutoModeOptions &options,
                               const QString &uncertain, bool cut, int room) const;

    QString Folder;
    QString Extension;
    bool Wireless = false;
};
