#pragma once

#include "AdapterJobRunner.h"
#include "AdapterModeSwitch.h"

#include "FileStamp.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>

class QFile;

// The sequences of auto mode's adapter jobs, as the job's worker plays them
// on its line. `mode` tells where received bytes go: the worker says when it
// writes the escape and "EX", the adapter's answers move the switch.
namespace AutoModeJobs {

// "SHOW": "+++", "AS 1" CR (show-address on), "SHOW" CR, "PM FF" CR (every
// peer heard again: an adapter left pointed at one machine hears no other),
// each answered by the prompt, then "EX" CR; data mode at its echo, or
// 200 ms after it. `answered` is called (on the worker's thread) once the
// answers are in, before "EX": the machines may send as soon as the adapter
// is back in data mode, so what the answer teaches must be learned first.
void playShow(AdapterLine &line, AdapterModeSwitch &mode, const std::function<void()> &answered = {});
// "MARK": DC3, 200 ms, "+++", "PM " mask CR, "EX" CR, 200 ms, DC1. What the
// machines still send before the adapter's prompt, and after the echo of
// "EX", is their data.
void playMark(const QString &mask, AdapterLine &line, AdapterModeSwitch &mode);
// After a sequence that did not end: "EX" CR, 200 ms, DC1; no prompt awaited.
void playResume(AdapterLine &line, AdapterModeSwitch &mode);
// The adapter pointed at every peer again when auto mode stops: "MARK" with
// FF; first "EX" CR and 200 ms when a sequence was cut off (`leaveFirst`: the
// adapter may be in command mode).
void playRestore(bool leaveFirst, AdapterLine &line, AdapterModeSwitch &mode);

// A program sent from a block in its middle (a machine's restart): the
// bytes before `offset` stay back, `lead` ("%", a line end, the restart
// header; RestartLead) goes first, as the file's own text. A file that is no
// longer what was planned (FileStamp::sameIdentity) is not sent.
struct SendStart
{
    qint64 offset = 0;
    QByteArray lead;
    FileStamp planned;
    QString where; // as the history keeps it: "N84210 (line 1,204,377)" (RestartWhere)
};

// The outcome of "SEND".
struct SendResult
{
    QString failure;     // why nothing (more) was sent; empty when it was
    bool escape = false; // refused: the program holds the adapter's escape
    // For the transfer history: when the job began (UTC ms), the program's
    // bytes handed to the line and their SHA-256 (hashed as they went).
    qint64 startMs = 0;
    qint64 bytes = 0;
    QString sha256;
};

// "SEND": DC2, the file with every "O" as ":", DC4, then 100 ms. The file is
// the one held open since the request was checked (BeneathFolder::openFile),
// read from its start whatever its name leads to now. It is streamed (read
// ahead in 64 KB chunks on a thread of its own, written in pieces of a few
// KB), so memory stays flat for any size. `shown` gets each
// piece as read, for the send pane; `sent` is set once the DC4 is on the
// line. On a wireless line a program that holds "+++" is not sent at all: the
// adapter would take it for its escape.
// `start`: from a block, behind a lead; DC2, the lead, the file from the
// block, DC4 (the escape is looked for in what goes).
SendResult playSend(const QFile &file, bool wireless, AdapterLine &line,
                    const std::function<void(const QByteArray &)> &shown, std::atomic<bool> *sent = nullptr,
                    const SendStart *start = nullptr);

// Pieces in which a program goes to the line; one waits while the next is
// fetched (the send pane is this far ahead of the line at most).
constexpr qsizetype SendPiece = 4096;

} // namespace AutoModeJobs
