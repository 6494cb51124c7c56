#pragma once

#include "FileReadAhead.h"
#include "NcFraming.h"
#include "SendControl.h"
#include "SerialLink.h"
#include "TransferRecord.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QVector>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

// The send engine. It feeds a SerialLink from the link's I/O thread: the
// program files of its list, one byte per write, each framed by DC2 ... DC4,
// nothing after a file's second "%", every "O" as ":". The handshake (DC1/DC3,
// CTS) and the window's rules (SendControl) are obeyed on that thread, between
// two characters; the window hears of everything through queued signals,
// progress and sent text coalesced to about 30 updates a second.
//
// Use: setFlow, setFileList (and setStandby) before the link is opened with the
// engine as its source; then press() for the start button, requestStop() to
// leave. Files are read ahead on a thread of their own (FileReadAhead), never
// on the I/O thread; sizes and positions are 64-bit.
class TransportThread : public QObject, public SerialSource
{
    Q_OBJECT
public:
    explicit TransportThread(QObject *parent = nullptr);
    ~TransportThread() override;

    // Before the run.
    void setFlow(int flow);
    int flow() const { return Control.flow(); }
    void setFileList(const QStringList &paths);
    QStringList fileList() const { return Files; }
    // What the operator saw of each file (by position; an invalid stamp, or
    // none, checks nothing): a file that is no longer that file when its turn
    // comes is not sent (fileChanged).
    void setFileStamps(const QVector<FileStamp> &stamps) { Stamps = stamps; }
    // The first file goes from its byte `offset` on, after `lead` (a restart in
    // mid-program: "%", a line end and the restart header, RestartLead). The
    // lead travels as the file's own text, after its DC2 and through the same
    // framing, so the program's closing "%" ends the send as in a whole file.
    // Progress and sizes then count the bytes that go: the lead and the file
    // from `offset`. A file shorter than `offset` by its turn is not sent
    // (fileFailed).
    void setStartAt(qint64 offset, const QByteArray &lead)
    {
        StartOffset = offset;
        StartLead = lead;
    }
    // Where the run goes, for the transfer history: each file that began, failed
    // or was refused is recorded when it ends (TransferRecorder::submit, on the
    // I/O thread: an append to a queue), with the SHA-256 of the bytes taken
    // from it as they went. `restartBlock`: the first file goes from that block.
    void setRecordPlace(const TransferPlace &place, const QString &restartBlock = QString())
    {
        Place = place;
        RestartBlock = restartBlock;
    }
    void setContinueWithoutHandshake(bool on);
    void setLink(SerialLink *link) { Link = link; }
    // How long the line may take nothing before lineStalled(true); 5 s.
    void setStallTime(std::chrono::milliseconds time) { StallTimeMs = time.count(); }
    // How long the machine must hold a file under way before lineHeld(true); 0.
    void setHoldReportTime(std::chrono::milliseconds time) { HoldReportMs = time.count(); }

    // Leave out files that are empty (no DC2 or DC4 for them); any time,
    // any thread, until their turn comes. Off: an empty file goes as DC2 DC4.
    void setSkipEmptyFiles(bool skip)
    {
        SkipEmpty = skip;
        if (Link) Link->wake();
    }

    // Any time, any thread.
    void setStandby(bool standby);
    void press();
    void requestStop();
    bool stopRequested() const { return Stop.load(); }

    // Where the run stands: the file under way (or the next one) and how many
    // of its characters went out. Read it once the link is closed.
    struct Standing
    {
        int index = 0;
        QString path;       // empty after the last file
        qint64 sent = 0;    // characters of that file written
        bool begun = false; // its DC2 was written
    };
    Standing standing() const;

    // SerialSource (the link's I/O thread).
    void attached(const SerialLineState &line) override;
    void received(const QByteArray &bytes, Clock::time_point now) override;
    void ctsChanged(bool on, Clock::time_point now) override;
    Clock::time_point service(Clock::time_point now, const SerialLineState &line) override;
    std::optional<char> next(Clock::time_point now, const SerialLineState &line) override;
    void written(char c, Clock::time_point now) override;
    bool wantsDrain() const override;
    void drained(Clock::time_point now) override;
    void lost(const QString &message) override;
    void detached() override;

Q_SIGNALS:
    // The button caption (SendControl::Caption) and the XON lamp.
    void stateChanged(int caption, bool xonLamp);
    void fileStarted(int index, qint64 size);
    // An empty file was left out (setSkipEmptyFiles).
    void fileSkipped(int index, const QString &path);
    // Progress of file `index`: bytes read of `size`, and the text sent since
    // the last report (as it went on the line).
    void progress(int index, qint64 position, qint64 size, const QByteArray &sentText);
    // A file could not be opened or read; `sent` of its characters had gone out.
    void fileFailed(int index, const QString &path, qint64 sent, const QString &error);
    // File `index` is no longer the file the operator saw (changed, replaced
    // or gone since); none of it went out, and the run stops.
    void fileChanged(int index, const QString &path);
    // The port failed during the run.
    void lineLost(int index, const QString &path, qint64 sent, const QString &error);
    // The line has taken nothing for a while although the engine has a byte
    // for it and neither the machine nor the operator holds it (true); it
    // takes data again (false). Nothing is dropped meanwhile.
    void lineStalled(bool stalled);
    // The machine holds a file under way (XOFF, CTS off: `by`) and has held
    // it for the hold report time (true); it let go of a hold that was
    // reported (false).
    void lineHeld(bool held, const QString &by);
    // Every file was sent and the port has sent the last character (its
    // output drained).
    void finished();

private:
    enum class Step
    {
        Open,
        Dc2,
        Body,
        Dc4,
        Draining,
        Done,
        Failed
    };
    enum class Kind
    {
        None,
        Lf,
        Dc2,
        Lead,
        Body,
        Dc4
    };

    void flush(Clock::time_point now, bool force);
    void reportState();
    void fail(const QString &error);
    bool wantsLine() const;
    void recordFile(TransferResult result, const QString &reason);

    SendControl Control;
    QStringList Files;
    QVector<FileStamp> Stamps;
    qint64 StartOffset = 0;
    QByteArray StartLead;
    SerialLink *Link = nullptr;
    std::atomic<qint64> StallTimeMs{5000};
    std::atomic<qint64> HoldReportMs{0};

    std::atomic<bool> Stop{false};
    std::atomic<bool> SkipEmpty{false};
    std::atomic<bool> Standby{true};
    std::atomic<int> Presses{0};

    // I/O thread only.
    Step Current = Step::Open;
    Kind Last = Kind::None;
    int Index = 0;
    std::unique_ptr<FileReadAhead> Reader;
    QByteArray Buffer;
    qsizetype BufferPos = 0;
    QByteArray Lead; // of the file under way, before its bytes
    qsizetype LeadPos = 0;
    SendFramer Framer;
    qint64 Size = 0;     // bytes to send: the lead and the file from its start offset
    qint64 Position = 0; // of those, consumed
    qint64 Sent = 0;     // characters of the file written
    QByteArray SentText;
    bool Dirty = false;
    Clock::time_point LastFlush{};
    unsigned ReportedChanges = ~0u;
    bool Handed = false; // a byte given to the link, not yet taken by the driver
    bool Stalled = false;
    Clock::time_point HeldSince = Clock::time_point::max();
    bool HoldReported = false;
    // The history: the file under way, recorded once.
    TransferPlace Place;
    QString RestartBlock;
    RunningSha256 Hash;
    qint64 FileStartMs = 0;
    bool FileRecorded = true;
};
