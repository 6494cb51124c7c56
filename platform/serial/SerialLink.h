#pragma once

#include "SerialDevice.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

class QThread;

// What the I/O thread knows about the line, handed to the source each turn.
struct SerialLineState
{
    using Clock = std::chrono::steady_clock;
    Clock::duration characterTime{}; // one character on the line
    Clock::time_point lineFreeAt{};  // when the line will have sent all it was given
    qint64 outputQueue = 0;          // bytes the driver still holds (-1 unknown)
    int held = 0;                    // bytes taken from the source that the driver has not taken yet
    int cts = -1;                    // 1 on, 0 off, -1 not known
    // Since when the link has had a byte for the driver (refused by it), or
    // has waited for the driver's queue to empty, without the driver taking
    // anything; max() while the line takes what it is given.
    Clock::time_point blockedSince = Clock::time_point::max();
    bool drained(Clock::time_point now) const { return now >= lineFreeAt && outputQueue <= 0; }
};

// Feeds a line, one byte at a time, on the link's I/O thread. Every call is
// made on that thread, in this order each turn: received bytes, CTS change,
// service, and next() when the line can take a byte. So a DC3 or a CTS drop
// is seen before the next byte is asked for.
//
// A byte that next() returned is the source's no longer: the link keeps it
// until the driver has taken it (a driver may refuse a write for a while),
// writes it before any other, and then calls written() for it once. next() is
// not called again in between, with one exception: every source is paced
// alike, two bytes in one write where two fit (half the wake-ups at speed,
// the same two characters at most below the program). To ask for the second
// byte the link calls written() for the first just before that write; the
// first still goes out before any other.
class SerialSource
{
public:
    using Clock = std::chrono::steady_clock;
    virtual ~SerialSource() = default;

    virtual void attached(const SerialLineState &) {}
    virtual void received(const QByteArray &, Clock::time_point) {}
    virtual void ctsChanged(bool, Clock::time_point) {}
    // Housekeeping; returns when it wants its next turn at the latest.
    virtual Clock::time_point service(Clock::time_point, const SerialLineState &)
    {
        return Clock::time_point::max();
    }
    // The line can take a byte now: the byte to write, or nothing.
    virtual std::optional<char> next(Clock::time_point now, const SerialLineState &line) = 0;
    virtual void written(char, Clock::time_point) {}
    // True when everything given so far must have left the port before the
    // source goes on: the link then drains the port (its queue, the UART's
    // FIFO, an adapter's buffer) and calls drained() once it is empty.
    virtual bool wantsDrain() const { return false; }
    virtual void drained(Clock::time_point) {}
    // The port failed; it is closed and the source is no longer served.
    virtual void lost(const QString &) {}
    // The link stops serving this source (closing, or another source set).
    virtual void detached() {}
};

// Ends the wait of a link's I/O thread, from any thread, for as long as anyone
// holds it: after the port closed (or the link is gone) it does nothing.
class SerialWake
{
public:
    void wake();
    void abandon();

private:
    friend class SerialLink;
    void attach(SerialDevice *device);
    std::mutex Mutex;
    SerialDevice *Device = nullptr;
};

// One open serial port and the thread that does all its I/O. Received bytes
// reach the owner's thread in order through received(); the I/O thread paces
// every write at the line's character rate (a virtual line clock, at most one
// character ahead of the line, and only when the driver's output queue is
// empty), so no more than two characters are ever below the program.
// In the RTS/CTS modes CTS is read at a bounded rate (it costs a USB request
// on most adapters), in the others only once, when the port opens.
class SerialLink : public QObject
{
    Q_OBJECT
public:
    explicit SerialLink(QObject *parent = nullptr);
    ~SerialLink() override;

    // Opens the port of `params` with its line parameters and handshake (the
    // system's port, or the device factory's). False with a message on failure.
    bool open(const SerialParameters &params, QString *error = nullptr);
    bool open(std::unique_ptr<SerialDevice> device, const SerialParameters &params, QString *error = nullptr);
    // Opens the port as open() does, without waiting for it: returns at once
    // and tells the outcome through opened() (a device server that does not
    // answer takes seconds to refuse, a host name seconds to look up): what a
    // window calls. close() meanwhile ends the attempt at once; its outcome
    // is then never told.
    void openAsync(const SerialParameters &params);
    // An openAsync() is under way.
    bool isOpening() const { return Opening; }
    // Stops the I/O thread (the source is detached first), lets what the port
    // still holds go out (for a short while at most), then closes the port.
    // Received bytes not yet delivered are dropped.
    void close();
    bool isOpen() const { return Running.load(); }
    const SerialParameters &parameters() const { return Params; }
    std::chrono::steady_clock::duration characterTime() const;

    // The source that feeds the line from now on (null: receive only). Not
    // owned; it must outlive the link or be replaced first. Returns once the
    // I/O thread has switched over.
    void setSource(SerialSource *source);
    // Ends the I/O thread's current wait (a source has news). Any thread, at
    // any time while the link exists; waker() may be kept even longer.
    void wake();
    std::shared_ptr<SerialWake> waker() const { return Wake; }
    // Where open(params) takes its device from; empty (the default): the system's port.
    void setDeviceFactory(SerialDeviceFactory factory) { Factory = std::move(factory); }
    // Last CTS state seen: 1, 0, or -1 when the port does not tell.
    int cts() const { return Cts.load(); }
    // Bytes have been read and wait for delivery to the owner's thread. Any thread.
    bool deliveryPending() const;
    // Marks where the line had been quiet for at least `gap` before a byte
    // arrived (zero, the default: no marks). The I/O thread tells it from the
    // time between two reads less the line time of what the later one read.
    void setQuietMarks(std::chrono::microseconds gap) { QuietGapUs.store(gap.count()); }
    // While received() is emitted: the positions in its bytes after which the
    // line had been quiet (ascending; the first byte after the port opened
    // counts as one). Owner's thread.
    const QVector<qsizetype> &quietStarts() const { return DeliveredStarts; }

Q_SIGNALS:
    // Emitted on the owner's thread; bytes that arrive while a delivery is
    // pending join it.
    void received(const QByteArray &bytes);
    void ctsChanged(bool on);
    // The port failed while open (unplugged, hung up); it has been closed.
    void lost(const QString &message);
    // The outcome of openAsync(): on failure the port is closed and `error` says why.
    void opened(bool ok, const QString &error);

private:
    void start(std::unique_ptr<SerialDevice> device, const SerialParameters &params);
    bool finishOpen(QString *error);
    void run();
    void post(const QByteArray &input, bool afterQuiet);
    void deliver();

    class IoThread;
    friend class IoThread;
    std::unique_ptr<QThread> Thread;
    std::unique_ptr<SerialDevice> Device;
    std::shared_ptr<SerialWake> Wake = std::make_shared<SerialWake>();
    SerialParameters Params;
    SerialDeviceFactory Factory;
    std::atomic<bool> Running{false};
    std::atomic<bool> Stopping{false};
    std::atomic<int> Cts{-1};

    std::mutex Mutex;
    std::condition_variable Changed;
    SerialSource *PendingSource = nullptr;
    bool SourcePending = false;
    bool OpenDone = false;
    bool Opening = false;    // an openAsync() is under way (owner's thread)
    quint64 OpenAttempt = 0; // which attempt a late outcome belongs to
    bool OpenOk = false;
    QString OpenError;

    std::atomic<qint64> QuietGapUs{0};
    mutable std::mutex InputMutex;
    QByteArray Input;               // received, not yet delivered
    QVector<qsizetype> InputStarts; // where in Input the line had been quiet before
    QVector<qsizetype> DeliveredStarts;
    bool DeliveryPending = false;
};

// A source for workers that write text and wait (auto mode, the adapter tool):
// write() blocks the calling thread until the line has taken every byte. The
// owner may hold the writer (an XOFF seen by its receive handler) and release
// it; with obeyCts set it also waits while CTS is off (the link reads CTS in
// the RTS/CTS modes). With obeyXonXoff set the writer holds itself on a DC3
// and goes on at a DC1 as the I/O thread reads them, before it hands the
// line its next byte: so after a DC3 at most two more characters leave, as
// with the send engine.
class SerialWriter : public SerialSource
{
public:
    SerialWriter() = default;

    // Blocks until all bytes were written (those queued before included), or
    // until cancel() or a lost line (false). `written` tells how many went out.
    bool write(const QByteArray &bytes, qint64 *written = nullptr);
    // Puts bytes behind those not yet written and returns once no more than
    // `backlog` bytes wait (false after cancel() or a lost line): a worker
    // that streams keeps the line fed while it fetches the next piece.
    bool queue(const QByteArray &bytes, qsizetype backlog);
    // Ends a write() in progress and every later one, until reset().
    void cancel();
    void reset();
    void setHeld(bool held);
    bool isHeld() const { return Held.load(); }
    // Bytes handed to write() or queue() that have not gone to the line yet.
    qsizetype unwritten();
    void setObeyCts(bool obey) { ObeyCts = obey; }
    void setObeyXonXoff(bool obey) { ObeyXonXoff = obey; }
    // The link whose I/O thread must be woken when the writer has news.
    void setLink(SerialLink *link) { Link = link; }

    void received(const QByteArray &bytes, Clock::time_point now) override;
    Clock::time_point service(Clock::time_point now, const SerialLineState &line) override;
    std::optional<char> next(Clock::time_point now, const SerialLineState &line) override;
    void written(char c, Clock::time_point now) override;
    void lost(const QString &message) override;
    void detached() override;

private:
    bool put(std::unique_lock<std::mutex> &lock, const QByteArray &bytes, qsizetype backlog);

    std::mutex Mutex;
    std::condition_variable Done;
    QByteArray Pending;
    qsizetype Position = 0;
    qsizetype Backlog = -1; // what the waiting worker waits for (-1: nobody waits)
    qint64 Count = 0;
    bool Settled = true; // the link holds no byte of this writer that the driver has not taken
    bool Cancelled = false;
    bool Lost = false;
    std::atomic<bool> Held{false};
    std::atomic<bool> ObeyCts{false};
    std::atomic<bool> ObeyXonXoff{false};
    SerialLink *Link = nullptr;
};
