#pragma once

#include "FileStamp.h"
#include "RestartPlan.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>

// What a send from a block needs beyond the plan, and the plan run on a
// worker thread for a window. Shared by corvel-cli and the send window, so
// both send the same bytes for the same choices.

// The text of the line at `offset` (its line end cut off) and the line end
// the program uses there (CR LF or LF); false with the system's reason when
// the file cannot be read there.
bool RestartBlockAt(const QString &path, qint64 offset, QByteArray *text, QByteArray *lineEnd, QString *error);

// The first character of a header line that must not go to the machine: a
// "%" (it would end the program) or a control character other than a tab
// (it would upset it); 0 when the line may go.
char RestartHeaderFault(const QByteArray &line);

// A line number as logs and the command line write it: "1,204,377".
QString RestartNumber(qint64 n);

// A warning of the plan in English, with the line where it began, as logs
// and the command line say it (the window has its own texts).
QString RestartWarningText(const RestartWarning &warning);

// Where a restart starts, as logs and the history keep it (in English, the
// same in every language): "N84210 (line 1,204,377)", or "line 1,204,377"
// when the block has no N number.
QString RestartWhere(const RestartPlan &plan);

// Whether the block is the program's own "%" line: sent after the lead's "%"
// it would end the program at once.
bool RestartBlockIsPercent(const QByteArray &block);

// One plan on a worker thread. The window and the thread share it: the thread
// fills it and sets `done`; a window that closes meanwhile asks it to stop and
// leaves it to the thread, which drops it when it ends.
class RestartPlanJob
{
public:
    struct Result
    {
        RestartPlan plan;
        FileStamp stamp;    // the file as it was when the plan began
        QByteArray block;   // the chosen line's text (Ok only)
        QByteArray lineEnd; // the program's line end there
    };

    // Starts the plan of `target` in `path` on a thread of its own. `pause`
    // (tests) is waited after each piece read, unless stopped.
    static std::shared_ptr<RestartPlanJob> start(const QString &path, const RestartTarget &target,
                                                 std::chrono::milliseconds pause = {});

    // How far it is (bytes read of the file's size), any thread.
    qint64 bytesRead() const { return Read.load(); }
    qint64 bytesTotal() const { return Total.load(); }
    void requestStop() { Stop = true; }
    bool finished() const { return Finished.load(); }
    // Once finished().
    const Result &result() const { return Outcome; }

private:
    std::atomic<qint64> Read{0};
    std::atomic<qint64> Total{0};
    std::atomic<bool> Stop{false};
    std::atomic<bool> Finished{false};
    Result Outcome;
};
