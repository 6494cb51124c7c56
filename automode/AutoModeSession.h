#pragma once

#include "AutoModeOptions.h"
#include "AutoModeReceiver.h"
#include "AutoModeRequest.h"
#include "AutoModeRestart.h"

#include "AdapterJobRunner.h"
#include "SerialLink.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

// The log file of a port setting: "log/<name>.txt" in the data folder (the
// name made safe for a file name). The window and the server use this one.
QString AutoModeLogFile(const QString &settingName);

// Auto mode on one port setting: owns the port (SerialLink), the adapter job
// queue (AdapterJobRunner: "SHOW", "MARK", "SEND", "ERROR", "SUCCESS"), the
// receive side and the request handling, and the transfer log. Lives on the
// owner's thread (the window's, or a server thread of its own); everything it
// tells goes out as signals on that thread. Nothing in it waits for a person:
// every failure is a log line and, where an operator should hear of it,
// problem().
class AutoModeSession : public QObject
{
    Q_OBJECT
public:
    explicit AutoModeSession(QObject *parent = nullptr);
    ~AutoModeSession() override;

    // Read each time a request is handled (the general settings may change
    // while the session runs). Without one, the defaults of AutoModeOptions.
    void setOptionsProvider(std::function<AutoModeOptions()> provider);
    // The log file: loaded at start(), and every line appended to it as it
    // is made, on the disk within a second; empty: no log file.
    void setLogFile(const QString &path);
    // A lost port is tried again every few seconds (the server); off: it stays closed.
    void setReconnect(bool on);
    // Tests: the port comes from here (a fake), and shorter times.
    SerialLink &link() { return Link; }
    AdapterJobRunner &runner() { return Runner; }
    void setReconnectInterval(std::chrono::milliseconds interval);
    void setPaneCap(qsizetype bytes);

    // A reply (SEND, ERROR, SUCCESS) waits for its machine while the machine
    // holds it: before its first DC1 (Xon/Xoff), after a DC3, or with CTS
    // off. Meanwhile no other job runs, and on a wireless line the adapter
    // hears only that machine. The log tells such a wait after `told`, and
    // again every `toldAgain`; a reply of which nothing went out yet is
    // dropped after `limit` (zero: never), the mask set back to every peer.
    struct HoldTimes
    {
        std::chrono::milliseconds told{30'000};
        std::chrono::milliseconds toldAgain{120'000};
        std::chrono::milliseconds limit{DefaultHoldLimit};
        std::chrono::milliseconds shown{2'000}; // waitingReply() tells it from then on
        std::chrono::milliseconds check{500};   // how often the wait is looked at
    };
    // Ten minutes: a machinist who asked for a program may first finish a
    // cycle or a tool change before the control reads; longer keeps the other
    // machines unheard for no use.
    static constexpr std::chrono::milliseconds DefaultHoldLimit{600'000};
    void setHoldTimes(const HoldTimes &times);
    HoldTimes holdTimes() const;

    // The ten fields of the port setting. Loads the log file, opens the port,
    // and on a "Wireless" line queues "SHOW". False with the reason when the
    // fields do not make line parameters or the port cannot be opened.
    bool start(const QStringList &portSetting, QString *error = nullptr);
    // As start(), without waiting for the port (a device server's host name
    // may take seconds to look up): what a window calls. False at once when
    // the fields do not make line parameters; the port's outcome is told by
    // started(). stop() meanwhile gives the open up, untold.
    bool startAsync(const QStringList &portSetting, QString *error = nullptr);
    // Stops the jobs (a running one is abandoned), and, on a wireless line
    // whose adapter may still point at one machine, points it at every peer
    // again (for a few seconds at most, events running meanwhile); closes the
    // port and the log file.
    void stop();
    bool isOpen() const { return Link.isOpen(); }
    bool isWireless() const { return Wireless; }
    QStringList portSetting() const { return Port; }

    QStringList logLines() const { return Log; }
    // Empties the log and its file.
    void clearLog();
    // Writes the whole log to its file (atomically). False with the reason.
    bool saveLog(QString *error = nullptr);

    // The reply that has waited for its machine for a while (HoldTimes::shown),
    // as "Device[2] READ:path"; empty when none waits.
    QString waitingReply() const;
    // Drops the reply that waits for its machine, as the hold limit does (an
    // ERROR line; on a wireless line the other replies of its request are not
    // sent and the adapter hears every peer again). False when none waits.
    bool dropWaitingReply();

    // The adapter job queue (what has not started yet).
    QStringList queue() const { return Runner.queue(); }

    // The device table, learned by "SHOW".
    QString peerAddress(int index) const; // "0.0.0.0" until learned
    bool peerKnown(int index) const;

    // The last lines of a device's pane (0 .. 7; -1 the direct line's pane).
    QString paneText(int device) const;
    static constexpr int PaneLines = 200;
    // The last lines of the program going out, or gone out last, as read from
    // its file (at most AutoModeReceiver::TailLimit characters).
    QString sendText() const;
    static constexpr int SendPaneLines = 500;

    // What the line is doing now, for a status display; cheap, on the
    // owner's thread. Counters run from the session's creation.
    struct Activity
    {
        bool open = false;
        bool reconnecting = false; // the port was lost and is tried again
        QString lostReason;        // why it was lost (while it is not open)
        QDateTime lostSince;
        int receivingMask = 0; // devices whose program is arriving (bit i; bit 0 on a direct line)
        QString job;           // the adapter job running, as queued; empty when none
        bool reply = false;    // it sends to a machine (SEND, ERROR, SUCCESS)
        qint64 replyBytes = 0; // of it, handed to the line so far
        qint64 replySize = -1; // its size, -1 when not known
        QDateTime replySince;  // when its first byte was handed to the line
        QDateTime heldSince;   // the machine holds it since then; invalid when not held
        QString heldBy;        // "DC1" (not taken up yet), "DC3" or "CTS"
        int queued = 0;
        qint64 bytesSent = 0;     // program bytes handed to the line
        qint64 bytesReceived = 0; // bytes read from the port
        int holds = 0;            // replies held long enough to be shown (HoldTimes::shown)
        int portLosses = 0;
    };
    Activity activity() const;

Q_SIGNALS:
    void logAdded(const QString &line);
    // A pane's text changed (coalesced, at most about ten times a second).
    void paneChanged(int device);
    // sendText() changed: a program started going out, or more of it
    // (coalesced, at most about ten times a second).
    void sendPaneChanged();
    void peerLearned(int index, const QString &address, bool known);
    void portLost(const QString &message);
    void portRestored();
    // The outcome of startAsync(): the port is open and auto mode runs, or
    // it could not be opened (`error` says why).
    void started(bool ok, const QString &error);
    // waitingReply() changed.
    void waitingChanged(const QString &reply);
    // Something the operator should hear of (a save that failed, a file that
    // could not be read); it is in the log as well. Never a reason to stop.
    void problem(const QString &message);

private:
    class Private;
    std::unique_ptr<Private> D;
    void received(const QByteArray &bytes);
    // Bytes of the machines: `origin` is where they began in what the link
    // delivered (-1: held back earlier), `starts` where the line had been quiet.
    void receivedData(const QByteArray &bytes, qsizetype origin, const QVector<qsizetype> &starts);
    void lineLost(const QString &message);
    void handle(const AutoModeReception &reception);
    void tellNotices();
    void addLog(const AutoModeLogEntry &entry);
    void flushDisplay();
    void tryReconnect();
    void reopened(bool ok, const QString &error);
    bool prepare(const QStringList &portSetting, QString *error);
    void begin();
    AdapterJob plan(const QStringList &fields);
    void jobTimedOut(const QString &job);
    void markFailed(const QString &job, const QString &reason);
    void learnPeers(const QStringList &capture, bool played);
    void stopJobs(const QString &reason);
    void restoreAdapter(bool cutOff);
    void watchHold();
    bool dropReply(const QString &reason);
    void setWaiting(const QString &reply);
    void appendLogLine(const QString &line);
    void startRestart(const AutoModeRestartAsk &ask, const AutoModeOptions &options);
    void restartPlanned(const AutoModeRestartResult &result);
    void queueRestartJobs(const AutoModeRestartAsk &ask, const AutoModeJobs::SendStart &start,
                          const QString &refusal, const QString &replyReason, const AutoModeOptions &options,
                          const QString &where = QString());
    void cancelRestarts(const QString &reason);
    void openLogFile();
    void countActivity();

    SerialLink Link; // before the runner: it outlives the runner's workers
    AdapterJobRunner Runner;
    QStringList Port;
    bool Wireless = false;
    QStringList Log;
};
