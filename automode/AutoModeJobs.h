#pragma once

#include "AdapterJobRunner.h"

#include <QString>
#include <atomic>
#include <functional>

// The sequences of auto mode's adapter jobs, as the job's worker plays them
// on its line. `commandMode` is the port mode: where received bytes go (the
// adapter's capture while it is set).
namespace AutoModeJobs {

// "SHOW": "+++", "AS 1" CR (show-address on), "SHOW" CR, each answered by
// the prompt, then "EX" CR.
void playShow(AdapterLine &line, std::atomic<bool> &commandMode);
// "MARK": DC3, 200 ms, "+++", "PM " mask CR, "EX" CR, 200 ms, DC1.
void playMark(const QString &mask, AdapterLine &line, std::atomic<bool> &commandMode);
// After a sequence that did not end: "EX" CR, 200 ms, DC1; no prompt awaited.
void playResume(AdapterLine &line, std::atomic<bool> &commandMode);

// The outcome of "SEND".
struct SendResult
{
    QString failure;     // why nothing (more) was sent; empty when it was
    bool escape = false; // refused: the program holds the adapter's escape
};

// "SEND": DC2, the file with every "O" as ":", DC4, then 100 ms. The file is
// streamed (read ahead in 64 KB chunks on a thread of its own, written in
// pieces of a few KB), so memory stays flat for any size. `shown` gets each
// piece as read, for the send pane. On a wireless line a program that holds
// "+++" is not sent at all: the adapter would take it for its escape.
SendResult playSend(const QString &path, bool wireless, AdapterLine &line,
                    const std::function<void(const QByteArray &)> &shown);

// Pieces in which a program goes to the line; one waits while the next is
// fetched (the send pane is this far ahead of the line at most).
constexpr qsizetype SendPiece = 4096;

} // namespace AutoModeJobs
