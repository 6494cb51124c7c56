#include "AutoModeSession.h"

#include "AdapterSettings.h"
#include "AdapterShow.h"
#include "AppendFile.h"
#include "AutoModeHistory.h"
#include "AutoModeJobs.h"
#include "AutoModeRestart.h"
#include "CommaText.h"
#include "NcFraming.h"
#include "Platform.h"
#include "TextFile.h"
#include "UnitComPortFunction.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <deque>
#include <utility>

namespace {

// The recovery after an adapter sequence that did not end: back to data mode
// ("EX"), and the machines may send again (DC1). Waits for no prompt.
const QString ResumeJob = QStringLiteral("RESUME");
// When auto mode stops: the adapter hears every peer again ("RESTORE,EX":
// first out of a command mode that a cut-off sequence may have left).
const QString RestoreJob = QStringLiteral("RESTORE");
// A log line reaches the disk this long after it was made, at the latest.
constexpr int LogSyncMs = 1000;
// How long a sequence of the adapter may take.
constexpr int AdapterTimeoutTicks = 50; // of 100 ms
// How long stop() gives the adapter for the restore: as long as any other
// sequence may take, and a second more.
constexpr int RestoreLimitMs = AdapterTimeoutTicks * 100 + 1000;
// The send pane's text is cut back to the tail it shows when it has grown to
// twice that: a drip-feed program of any size costs no more.
constexpr qsizetype SendTextKept = 2 * AutoModeReceiver::TailLimit;
// Packets from an address that is no peer are logged once for each burst of
// them (each request): again once none came for this long.
constexpr qint64 UnknownSenderQuietMs = 3'000;

bool isReplyKind(const QString &kind)
{
    return kind == QLatin1String("SEND") || kind == QLatin1String("ERROR") ||
           kind == QLatin1String("SUCCESS");
}

// The log line of a reply job that will not run (or, `begun`, not to its end).
AutoModeLogEntry notSent(const QString &job, const QString &reason, bool begun = false)
{
    const QStringList f = JobFields(job);
    return {QStringLiteral("ERROR"), PeerMaskFromText(f.value(1)).value_or(0), f.value(3), f.value(2),
            (begun ? QStringLiteral("cut off: ") : QStringLiteral("not sent: ")) + reason};
}

bool isAdapterSequence(const QString &kind)
{
    return kind == QLatin1String("SHOW") || kind == QLatin1String("MARK") || kind == ResumeJob ||
           kind == RestoreJob;
}

// "30 s", "2 min", "2 min 30 s".
QString duration(std::chrono::milliseconds time)
{
    const qint64 seconds = (time.count() + 500) / 1000;
    if (seconds < 60) return QStringLiteral("%1 s").arg(seconds);
    const QString minutes = QStringLiteral("%1 min").arg(seconds / 60);
    return seconds % 60 ? minutes + QStringLiteral(" %1 s").arg(seconds % 60) : minutes;
}

// "Device[2]" (the device of a direct line: "Device").
QString deviceText(int code)
{
    const int index = DeviceIndex(code);
    return index < 0 ? QStringLiteral("Device") : QStringLiteral("Device[%1]").arg(index);
}

// The machines a peer mask enables, for the log.
QString machinesOf(int mask)
{
    QStringList names;
    for (int i = 0; i < 8; ++i)
        if (mask & (1 << i)) names << deviceText(1 << i);
    return names.isEmpty() ? QStringLiteral("no machine") : names.join(QStringLiteral(", "));
}

QString safeFileName(const QString &name)
{
    QString s = name;
    for (QChar &c : s)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20)
            c = QLatin1Char('_');
    if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String("..")) s.prepend(QLatin1Char('_'));
    return s;
}

} // namespace

QString AutoModeLogFile(const QString &settingName)
{
    return QDir(Platform::dataFolder())
        .filePath(QStringLiteral("log/") + safeFileName(settingName) + QStringLiteral(".txt"));
}

// The program going out (or gone out last), as the workers read it; the
// owner's display timer shows its tail. Only a job that sends a program
// starts it afresh: the adapter's commands around it leave it standing.
struct SendPaneText
{
    std::mutex Mutex;
    QByteArray Text; // its last part, LF or CR LF line ends as in the file
    bool Changed = false;
    qint64 Size = -1;    // of the program going out, -1 when not known
    qint64 Shown = 0;    // of it, handed to the line so far
    QDateTime Since;     // when its first byte was
    qint64 AllShown = 0; // every program's bytes

    void start(qint64 size = -1)
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Text.clear();
        Changed = true;
        Size = size;
        Shown = 0;
        Since = QDateTime();
    }
    void add(const QByteArray &bytes)
    {
        std::lock_guard<std::mutex> lock(Mutex);
        if (!Since.isValid()) Since = QDateTime::currentDateTimeUtc();
        Shown += bytes.size();
        AllShown += bytes.size();
        Text += bytes;
        if (Text.size() > 2 * SendTextKept) Text = Text.right(SendTextKept);
        Changed = true;
    }
};

class AutoModeSession::Private
{
public:
    std::function<AutoModeOptions()> Options;
    QString LogPath;
    bool LogLoaded = false;
    bool Reconnect = false;
    std::chrono::milliseconds ReconnectInterval{3000};
    qsizetype PaneCap = AutoModeReceiver::DefaultCap;
    SerialParameters Params;
    AutoModeReceiver Receiver;
    std::unique_ptr<AutoModeRequests> Requests;
    AdapterModeSwitch Mode; // where received bytes go
    std::array<QString, 8> PeerText;
    std::array<bool, 8> PeerKnown{};
    std::shared_ptr<SendPaneText> Send = std::make_shared<SendPaneText>();
    QTimer DisplayTimer;
    QTimer ReconnectTimer;
    bool Starting = false; // startAsync()'s port is opening
    QTimer FlushTimer;
    QHash<QString, qint64> UnknownSeen; // address -> when its last packet came (ms since the epoch)
    // What activity() counts.
    qint64 BytesReceived = 0;
    int Holds = 0;
    int PortLosses = 0;
    qint64 SentTold = 0; // a counter never goes back
    QString LostReason;
    QDateTime LostSince;

    // The reply job under way (owner's thread).
    struct Reply
    {
        SerialWriter *writer = nullptr; // its worker's, while the job runs
        bool begun = false;             // the machine took it up (its DC1, CTS on)
        bool dropped = false;
        std::shared_ptr<std::atomic<bool>> sent; // all of it is on the line (its worker says)
        std::optional<std::chrono::steady_clock::time_point> waitingSince;
        int told = 0; // log lines about the present wait
    };
    Reply Current;
    HoldTimes Hold;
    QTimer HoldTimer;
    QString Waiting;            // what waitingReply() tells
    bool Narrowed = false;      // the adapter may hear one machine only
    bool AdapterSilent = false; // its last sequence went unanswered
    bool Closing = false;       // stopped, or stop() under way: no request is taken
    bool Stopping = false;      // stop() is under way (its event loop may call it again)
    AppendFile LogOut;
    QTimer SyncTimer;
    bool LogFailed = false; // an append failed (told): stop() writes the file whole
    // The programs of the queued "SEND" jobs, open since their request was
    // checked, by job text (the same text twice: in queue order); a restart's
    // with where it starts.
    struct HeldProgram
    {
        std::shared_ptr<QFile> file;
        std::optional<AutoModeJobs::SendStart> start;
    };
    QHash<QString, std::deque<HeldProgram>> Held;
    // The machines' restarts being planned, each on a thread of its own.
    AutoModeRestartPlans Plans;
    bool QueueFull = false; // a full queue was told; told again once it had room

    HeldProgram takeHeld(const QString &job)
    {
        const auto it = Held.find(job);
        if (it == Held.end()) return {};
        HeldProgram file = std::move(it->front());
        it->pop_front();
        if (it->empty()) Held.erase(it);
        return file;
    }
    // Jobs taken from the queue without running: their programs are closed.
    void release(const QStringList &jobs)
    {
        for (const QString &job : jobs)
            takeHeld(job);
    }
};

AutoModeSession::AutoModeSession(QObject *parent)
    : QObject(parent), D(std::make_unique<Private>()), Link(this), Runner(this)
{
    for (QString &p : D->PeerText)
        p = QStringLiteral("0.0.0.0");
    Runner.setLink(&Link);
    Runner.setPlanner([this](const QStringList &fields) { return plan(fields); });
    Runner.setWatchFromStart(true);
    Runner.setTimeoutTicks(AdapterTimeoutTicks);
    connect(&Runner, &AdapterJobRunner::timedOut, this, &AutoModeSession::jobTimedOut);
    connect(&Link, &SerialLink::received, this, &AutoModeSession::received);
    connect(&Link, &SerialLink::lost, this, &AutoModeSession::lineLost);
    D->DisplayTimer.setInterval(100);
    connect(&D->DisplayTimer, &QTimer::timeout, this, &AutoModeSession::flushDisplay);
    connect(&D->ReconnectTimer, &QTimer::timeout, this, &AutoModeSession::tryReconnect);
    connect(&Link, &SerialLink::opened, this, &AutoModeSession::reopened);
    D->FlushTimer.setSingleShot(true);
    D->FlushTimer.setInterval(50);
    connect(&D->FlushTimer, &QTimer::timeout, this, [this] {
        if (D->Mode.commandMode()) return;
        for (const AutoModeReception &r : D->Receiver.flush())
            handle(r);
        tellNotices();
    });
    connect(&Runner, &AdapterJobRunner::jobStarted, this, [this](const QString &job) {
        const QStringList f = JobFields(job);
        if (f.value(0) == QLatin1String("MARK") && f.value(1) != QLatin1String("FF")) D->Narrowed = true;
    });
    connect(&D->HoldTimer, &QTimer::timeout, this, &AutoModeSession::watchHold);
    connect(&D->Plans, &AutoModeRestartPlans::planned, this, &AutoModeSession::restartPlanned);
    countActivity();
    D->SyncTimer.setSingleShot(true);
    D->SyncTimer.setInterval(LogSyncMs);
    connect(&D->SyncTimer, &QTimer::timeout, this, [this] {
        QString reason;
        if (!D->LogOut.sync(&reason) && !D->LogFailed) {
            D->LogFailed = true;
            Q_EMIT problem(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(D->LogPath), reason));
        }
    });
}

AutoModeSession::~AutoModeSession()
{
    stop();
}

void AutoModeSession::setOptionsProvider(std::function<AutoModeOptions()> provider)
{
    D->Options = std::move(provider);
}

void AutoModeSession::setLogFile(const QString &path)
{
    D->LogPath = path;
}

void AutoModeSession::setReconnect(bool on)
{
    D->Reconnect = on;
}

void AutoModeSession::setReconnectInterval(std::chrono::milliseconds interval)
{
    D->ReconnectInterval = interval;
}

void AutoModeSession::setHoldTimes(const HoldTimes &times)
{
    D->Hold = times;
    D->HoldTimer.setInterval(int(times.check.count()));
}

AutoModeSession::HoldTimes AutoModeSession::holdTimes() const
{
    return D->Hold;
}

void AutoModeSession::setPaneCap(qsizetype bytes)
{
    D->PaneCap = bytes;
    D->Receiver.setCap(bytes);
}

bool AutoModeSession::prepare(const QStringList &portSetting, QString *error)
{
    Port = portSetting;
    while (Port.size() < PortFieldCount)
        Port << QString();
    Wireless = Port.at(PortType) == QLatin1String("Wireless");
    D->Receiver = AutoModeReceiver(Wireless);
    D->Receiver.setCap(D->PaneCap);
    D->Receiver.setReadRequest(QByteArray("O") +
                               (D->Options ? D->Options() : AutoModeOptions()).readNumber.toLatin1());
    D->Requests = std::make_unique<AutoModeRequests>(Port.at(PortFolder), Port.at(PortMask), Wireless);

    if (!D->LogPath.isEmpty() && !D->LogLoaded) {
        QStringList lines;
        QString readError;
        if (TextFile::readLines(D->LogPath, &lines, &readError)) {
            Log = lines;
        } else if (QFileInfo::exists(D->LogPath)) {
            Q_EMIT problem(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(D->LogPath), readError));
        }
        D->LogLoaded = true;
    }

    QString reason;
    const std::optional<SerialParameters> params = ParametersFromPortSetting(Port, &reason);
    if (!params) {
        if (error) *error = reason;
        return false;
    }
    D->Params = *params;
    // The adapter's radio packets are told apart by the quiet line between them.
    Link.setQuietMarks(Wireless ? std::chrono::microseconds(AutoModeReceiver::PacketGap)
                                : std::chrono::microseconds::zero());
    return true;
}

void AutoModeSession::begin()
{
    D->Closing = false;
    D->AdapterSilent = false;
    // Where the adapter points is not known until "SHOW" has set it.
    D->Narrowed = Wireless;
    Runner.start();
    if (Wireless) Runner.enqueue(QStringLiteral("SHOW"), true);
    D->DisplayTimer.start();
    D->HoldTimer.setInterval(int(D->Hold.check.count()));
    D->HoldTimer.start();
}

bool AutoModeSession::start(const QStringList &portSetting, QString *error)
{
    if (!prepare(portSetting, error)) return false;
    QString reason;
    if (!Link.open(D->Params, &reason)) {
        if (error) *error = reason;
        return false;
    }
    begin();
    return true;
}

bool AutoModeSession::startAsync(const QStringList &portSetting, QString *error)
{
    if (!prepare(portSetting, error)) return false;
    D->Starting = true;
    Link.openAsync(D->Params);
    return true;
}

void AutoModeSession::stop()
{
    if (D->Stopping) return;
    D->Stopping = true;
    D->Closing = true;
    D->Starting = false;
    D->ReconnectTimer.stop();
    D->HoldTimer.stop();
    cancelRestarts(QStringLiteral("auto mode was stopped"));
    // A sequence cut off may leave the adapter in command mode.
    const bool cutOff = isAdapterSequence(JobFields(Runner.currentJob()).value(0));
    stopJobs(QStringLiteral("auto mode was stopped"));
    restoreAdapter(cutOff);
    Link.close();
    D->FlushTimer.stop();
    D->Mode.toData();
    D->Stopping = false;
    flushDisplay();
    D->DisplayTimer.stop();
    D->SyncTimer.stop();
    D->LogOut.close();
    if (D->LogFailed) {
        // Lines that did not reach the file: it is written whole.
        D->LogFailed = false;
        QString error;
        if (!saveLog(&error)) Q_EMIT problem(error);
    }
    D->LogLoaded = false;
}

void AutoModeSession::stopJobs(const QString &reason)
{
    const QString running = Runner.currentJob();
    const bool sent = D->Current.sent && D->Current.sent->load();
    if (isReplyKind(JobFields(running).value(0)) && !D->Current.dropped && !sent)
        addLog(notSent(running, reason, D->Current.begun));
    for (const QString &job : Runner.queue())
        if (isReplyKind(JobFields(job).value(0))) addLog(notSent(job, reason));
    Runner.stop();
    D->Held.clear();
    D->Current = {};
    setWaiting(QString());
}

void AutoModeSession::restoreAdapter(bool cutOff)
{
    if (!Wireless || !Link.isOpen() || !D->Narrowed || D->AdapterSilent) return;
    D->Mode.toData();
    Runner.start();
    Runner.enqueue(cutOff ? RestoreJob + QStringLiteral(",EX") : RestoreJob, true);
    QEventLoop loop;
    connect(&Runner, &AdapterJobRunner::jobFinished, &loop, &QEventLoop::quit);
    connect(&Runner, &AdapterJobRunner::timedOut, &loop, &QEventLoop::quit);
    connect(&Link, &SerialLink::lost, &loop, &QEventLoop::quit);
    QTimer::singleShot(RestoreLimitMs, &loop, &QEventLoop::quit);
    loop.exec();
    Runner.stop();
    if (D->Narrowed)
        addLog({QStringLiteral("ERROR"), 0, QStringLiteral("MARK"), QStringLiteral("FF"),
                QStringLiteral("the adapter did not answer; it may still hear one machine only")});
}

void AutoModeSession::clearLog()
{
    Log.clear();
    if (D->LogPath.isEmpty()) return;
    QString error;
    if (!saveLog(&error)) Q_EMIT problem(error);
}

bool AutoModeSession::saveLog(QString *error)
{
    if (D->LogPath.isEmpty()) return true;
    D->LogOut.close(); // the file is replaced: later lines go to the new one
    QString reason;
    const QString folder = QFileInfo(D->LogPath).absolutePath();
    if (!QDir().mkpath(folder)) {
        reason = QStringLiteral("the folder cannot be made");
    } else {
        QByteArray bytes;
        for (const QString &line : Log)
            bytes += line.toLocal8Bit() + "\r\n";
        TextFile::writeAtomically(D->LogPath, bytes, &reason);
        if (reason.isEmpty() && !QFileInfo::exists(D->LogPath)) reason = QStringLiteral("not written");
    }
    if (reason.isEmpty()) return true;
    if (error) *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(D->LogPath), reason);
    return false;
}

QString AutoModeSession::peerAddress(int index) const
{
    return index >= 0 && index < 8 ? D->PeerText[index] : QString();
}

bool AutoModeSession::peerKnown(int index) const
{
    return index >= 0 && index < 8 && D->PeerKnown[index];
}

QString AutoModeSession::paneText(int device) const
{
    return D->Receiver.paneTail(device < 0 ? 0 : device, PaneLines);
}

void AutoModeSession::received(const QByteArray &bytes)
{
    const QVector<qsizetype> &starts = Link.quietStarts();
    for (const AdapterModeSwitch::Piece &piece : D->Mode.split(bytes)) {
        if (piece.command)
            Runner.receive(piece.bytes);
        else
            receivedData(piece.bytes, piece.origin, starts);
    }
    tellNotices();
    // Bytes that may start an address wait for the rest of it, but not for long.
    if (D->Receiver.holding()) D->FlushTimer.start();
    const int overflowed = D->Receiver.takeOverflowed();
    for (int i = 0; i < 8; ++i) {
        if (!(overflowed & (1 << i))) continue;
        addLog({QStringLiteral("ERROR"), Wireless ? 1 << i : 0, QStringLiteral("SAVE"), QString(),
                QStringLiteral("a program longer than %1 bytes: dropped").arg(D->PaneCap)});
    }
}

void AutoModeSession::receivedData(const QByteArray &bytes, qsizetype origin, const QVector<qsizetype> &starts)
{
    const bool xon = D->Params.softwareHandshake();
    for (qsizetype k = 0; k < bytes.size(); ++k) {
        const char b = bytes.at(k);
        // A radio packet starts where the line had been quiet.
        const bool packetStart = origin >= 0 && std::binary_search(starts.cbegin(), starts.cend(), origin + k);
        // The machine takes up the reply that waits for it.
        if (xon && b == Nc::DC1 && D->Current.writer) D->Current.begun = true;
        // The worker's writer has acted on these already, on the I/O thread.
        if (xon && (b == Nc::DC1 || b == Nc::DC3) && Runner.busy()) continue;
        if (b == 0 && !Wireless) continue; // a direct line drops NUL bytes
        for (const AutoModeReception &r : D->Receiver.feed(b, packetStart))
            handle(r);
    }
}

void AutoModeSession::tellNotices()
{
    for (const AutoModeReceiver::Notice &n : D->Receiver.takeNotices()) {
        if (n.kind == AutoModeReceiver::Notice::UnknownSender) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            const auto last = D->UnknownSeen.constFind(n.address);
            const bool told = last != D->UnknownSeen.constEnd() && now - *last < UnknownSenderQuietMs;
            D->UnknownSeen.insert(n.address, now);
            if (told) continue;
            addLog({QStringLiteral("ERROR"), 0, QStringLiteral("RECEIVE"), n.address,
                    QStringLiteral("a packet from an address that is not among the adapter's peers: dropped")});
        } else {
            addLog({QStringLiteral("INFO"), n.deviceCode, QStringLiteral("RECEIVE"), QString(),
                    QStringLiteral("sends while the program of Device[%1] is arriving; the two are kept apart")
                        .arg(DeviceIndex(n.otherCode))});
        }
    }
}

void AutoModeSession::handle(const AutoModeReception &reception)
{
    if (!D->Requests || reception.text.isEmpty() || D->Closing) return;
    const AutoModeOptions options = D->Options ? D->Options() : AutoModeOptions();
    // A read request is held to its cap while it arrives.
    D->Receiver.setReadRequest(QByteArray("O") + options.readNumber.toLatin1());
    const int room = AutoModeLimits::QueuedJobs - int(Runner.queue().size());
    AutoModeOutcome out = D->Requests->handle(reception, options, room);
    if (out.saved) {
        out.saved->place = AutoModePlace(Port, Wireless, reception.deviceCode, peerAddress(DeviceIndex(reception.deviceCode)));
        TransferRecorder::submit(*out.saved);
    }
    if (out.full) {
        // Told once while the queue stays full: a machine that floods the
        // line with requests costs one line, not one for each.
        if (D->QueueFull && out.read) return;
        if (!D->QueueFull)
            addLog({QStringLiteral("ERROR"), reception.deviceCode,
                    out.read ? QStringLiteral("READ") : QStringLiteral("SAVE"), QString(),
                    QStringLiteral(
                        "the queue of this line holds %1 jobs: requests get no reply until it has room "
                        "(told once)")
                        .arg(AutoModeLimits::QueuedJobs - room)});
        D->QueueFull = true;
    } else {
        D->QueueFull = false;
    }
    for (qsizetype i = 0; i < out.jobs.size(); ++i) {
        const QString &job = out.jobs.at(i);
        if (const std::shared_ptr<QFile> &file = out.files.value(i)) D->Held[job].push_back({file, {}});
        Runner.enqueue(job, job.startsWith(QLatin1String("MARK")));
    }
    for (const AutoModeLogEntry &entry : out.log)
        addLog(entry);
    for (const QString &p : out.problems)
        Q_EMIT problem(p);
    if (out.restart) startRestart(*out.restart, options);
}

void AutoModeSession::addLog(const AutoModeLogEntry &entry)
{
    const QString line = AutoModeLogLine(entry, QDateTime::currentDateTime());
    Log << line;
    appendLogLine(line);
    Q_EMIT logAdded(line);
}

void AutoModeSession::openLogFile()
{
    if (D->LogPath.isEmpty() || D->LogOut.isOpen()) return;
    QString reason;
    if (!QDir().mkpath(QFileInfo(D->LogPath).absolutePath()))
        reason = QStringLiteral("the folder cannot be made");
    else if (D->LogOut.open(D->LogPath, &reason))
        return;
    if (!D->LogFailed) {
        D->LogFailed = true;
        Q_EMIT problem(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(D->LogPath), reason));
    }
}

// Each line goes to the file as it is made, and to the disk within a second:
// a crash or a power cut keeps the record of what went to which machine.
void AutoModeSession::appendLogLine(const QString &line)
{
    if (D->LogPath.isEmpty()) return;
    openLogFile();
    if (!D->LogOut.isOpen()) return;
    QString reason;
    if (D->LogOut.append(line.toLocal8Bit() + "\r\n", &reason)) {
        if (!D->SyncTimer.isActive()) D->SyncTimer.start();
        return;
    }
    D->LogOut.close();
    if (!D->LogFailed) {
        D->LogFailed = true;
        Q_EMIT problem(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(D->LogPath), reason));
    }
}

void AutoModeSession::flushDisplay()
{
    const int changed = D->Receiver.takeChanged();
    for (int i = 0; i < 8; ++i)
        if (changed & (1 << i)) Q_EMIT paneChanged(Wireless ? i : -1);
    bool sent = false;
    {
        std::lock_guard<std::mutex> lock(D->Send->Mutex);
        std::swap(sent, D->Send->Changed);
    }
    if (sent) Q_EMIT sendPaneChanged();
}

QString AutoModeSession::sendText() const
{
    std::lock_guard<std::mutex> lock(D->Send->Mutex);
    QByteArray text = D->Send->Text;
    text.replace("\r\n", "\n");
    // The tail's bytes (Latin-1 keeps them) read as the file's text: UTF-8
    // where it is (a reply's path), else one character a byte.
    return TextFile::decode(PaneTextTail(text, SendPaneLines, AutoModeReceiver::TailLimit).toLatin1());
}

void AutoModeSession::lineLost(const QString &message)
{
    const bool retry = D->Reconnect;
    addLog({QStringLiteral("ERROR"), 0, QStringLiteral("PORT"), D->Params.portName,
            retry ? QStringLiteral("%1; trying again every %2 s")
                        .arg(message)
                        .arg(std::max<qint64>(1, D->ReconnectInterval.count() / 1000))
                  : message});
    stopJobs(QStringLiteral("the port was lost"));
    cancelRestarts(QStringLiteral("the port was lost"));
    D->Mode.toData();
    Q_EMIT portLost(message);
    if (retry) {
        D->ReconnectTimer.setInterval(int(D->ReconnectInterval.count()));
        D->ReconnectTimer.start();
    }
}

void AutoModeSession::tryReconnect()
{
    if (Link.isOpen()) {
        D->ReconnectTimer.stop();
        return;
    }
    // Without waiting: a device server that does not answer takes seconds
    // to refuse, and the window must not stand still meanwhile.
    if (!Link.isOpening()) Link.openAsync(D->Params);
}

void AutoModeSession::reopened(bool ok, const QString &error)
{
    if (D->Starting) {
        D->Starting = false;
        if (ok) begin();
        Q_EMIT started(ok, error);
        return;
    }
    if (!ok || !D->ReconnectTimer.isActive()) return;
    D->ReconnectTimer.stop();
    addLog({QStringLiteral("SUCCESS"), 0, QStringLiteral("PORT"), D->Params.portName,
            QStringLiteral("open again")});
    Runner.start();
    if (Wireless) Runner.enqueue(QStringLiteral("SHOW"), true);
    Q_EMIT portRestored();
}

void AutoModeSession::jobTimedOut(const QString &job)
{
    const QStringList fields = JobFields(job);
    const QString kind = fields.value(0);
    if (isAdapterSequence(kind)) D->AdapterSilent = true;
    if (kind == QLatin1String("MARK")) {
        markFailed(job, QStringLiteral("the adapter did not answer"));
    } else if (kind == QLatin1String("SHOW")) {
        addLog({QStringLiteral("ERROR"), 0, QStringLiteral("SHOW"), D->Params.portName,
                QStringLiteral("the adapter did not answer; no machine is known")});
        Runner.enqueueFirst(ResumeJob);
    }
}

void AutoModeSession::markFailed(const QString &job, const QString &reason)
{
    const QString mask = JobFields(job).value(1);
    const int code = PeerMaskFromText(mask).value_or(0);
    const QStringList dropped =
        mask == QLatin1String("FF")
            ? QStringList()
            : Runner.dropQueued([](const QString &j) { return isReplyKind(JobFields(j).value(0)); });
    D->release(dropped);
    addLog({QStringLiteral("ERROR"), mask == QLatin1String("FF") ? 0 : code, QStringLiteral("MARK"), mask,
            reason + (dropped.isEmpty() ? QString() : QStringLiteral("; its replies are not sent"))});
    for (const QString &job : dropped)
        addLog(notSent(job, QStringLiteral("the adapter could not be pointed at the machine")));
    Runner.enqueueFirst(ResumeJob);
}

AdapterJob AutoModeSession::plan(const QStringList &fields)
{
    AdapterJob job;
    const QString kind = fields.value(0);
    Private *d = D.get();
    const SerialParameters params = d->Params;
    if (kind == QLatin1String("SHOW")) {
        // The peers are learned from the answer before the adapter is back in
        // data mode: what a machine sends right after is then attributed. The
        // request is posted before "EX" goes out, so it runs before the bytes
        // that follow "EX" are delivered.
        auto learned = std::make_shared<std::atomic<bool>>(false);
        job.play = [this, d, learned](const QStringList &, AdapterLine &line) {
            AutoModeJobs::playShow(line, d->Mode, [this, learned] {
                QMetaObject::invokeMethod(
                    this,
                    [this, learned] {
                        if (!learned->exchange(true)) learnPeers(Runner.capture().lines(), true);
                    },
                    Qt::QueuedConnection);
            });
        };
        job.complete = [this, d, learned](bool played) {
            if (!learned->exchange(true)) learnPeers(Runner.capture().lines(), played);
            if (played) {
                d->Narrowed = false; // "PM FF" was taken
                d->AdapterSilent = false;
            } else {
                addLog({QStringLiteral("ERROR"), 0, QStringLiteral("SHOW"), d->Params.portName,
                        QStringLiteral("the line failed")});
                Runner.enqueueFirst(ResumeJob);
            }
            return true;
        };
    } else if (kind == QLatin1String("MARK")) {
        const QString mask = fields.value(1);
        job.play = [d, mask](const QStringList &, AdapterLine &line) {
            AutoModeJobs::playMark(mask, line, d->Mode);
        };
        const QString text = QStringLiteral("MARK,") + mask;
        job.complete = [this, d, text, mask](bool played) {
            if (played) {
                d->AdapterSilent = false;
                if (mask == QLatin1String("FF")) d->Narrowed = false;
            } else if (Link.isOpen()) {
                markFailed(text, QStringLiteral("the line failed"));
            }
            return true;
        };
    } else if (kind == RestoreJob) {
        const bool leaveFirst = fields.value(1) == QLatin1String("EX");
        job.play = [d, leaveFirst](const QStringList &, AdapterLine &line) {
            AutoModeJobs::playRestore(leaveFirst, line, d->Mode);
        };
        job.complete = [d](bool played) {
            if (played) d->Narrowed = false;
            d->Mode.toData();
            return true;
        };
    } else if (kind == ResumeJob) {
        job.play = [d](const QStringList &, AdapterLine &line) {
            AutoModeJobs::playResume(line, d->Mode);
        };
        job.complete = [d](bool) {
            d->Mode.toData();
            return true;
        };
    } else if (isReplyKind(kind)) {
        auto sent = std::make_shared<std::atomic<bool>>(false);
        job.prepare = [this, d, params, sent](SerialWriter &writer) {
            writer.setObeyCts(params.hardwareHandshake());
            writer.setObeyXonXoff(params.softwareHandshake());
            // With Xon/Xoff the machine starts the transfer with its DC1.
            writer.setHeld(params.softwareHandshake());
            d->Current = {};
            d->Current.writer = &writer;
            d->Current.sent = sent;
            d->Current.begun = !params.softwareHandshake() && !(params.hardwareHandshake() && Link.cts() == 0);
        };
        auto result = std::make_shared<AutoModeJobs::SendResult>();
        auto send = d->Send;
        auto shown = [send](const QByteArray &text) { send->add(text); };
        QString restart; // a read from a block: where it starts
        if (kind == QLatin1String("SEND")) {
            const bool wireless = Wireless;
            // The program checked when the request came, held open since:
            // never what its name may lead to by now.
            const Private::HeldProgram held = d->takeHeld(Runner.currentJob());
            const std::shared_ptr<QFile> file = held.file;
            const std::optional<AutoModeJobs::SendStart> start = held.start;
            restart = start ? start->where : QString();
            job.play = [result, send, shown, wireless, sent, file, start](const QStringList &, AdapterLine &line) {
                // The bytes that will go: from the block on, behind the restart's lead.
                send->start(!file ? -1 : start ? file->size() - start->offset + start->lead.size() : file->size());
                if (file)
                    *result = AutoModeJobs::playSend(*file, wireless, line, shown, sent.get(),
                                                     start ? &*start : nullptr);
                else
                    result->failure = QStringLiteral("the program was not opened when it was asked for");
            };
        } else {
            const bool sevenBit = params.dataBits == QSerialPort::Data7;
            job.play = [send, shown, sent, sevenBit](const QStringList &f, AdapterLine &line) {
                const QByteArray program =
                    ReplyProgram(f.value(0), f.value(2), f.value(3), f.value(4), sevenBit, f.value(5));
                send->start(program.size() - 2);
                shown(program.mid(1, program.size() - 2));
                if (line.write(program)) *sent = true;
            };
        }
        const QString code = fields.value(1);
        const QString path = fields.value(2);
        const bool read = kind == QLatin1String("SEND");
        job.complete = [this, d, result, code, path, read, sent, restart](bool) {
            const int device = PeerMaskFromText(code).value_or(0);
            if (read) {
                TransferRecord record = AutoModeReadRecord(
                    path, *result, sent->load(), AutoModePlace(Port, Wireless, device, peerAddress(DeviceIndex(device))));
                record.restartBlock = restart;
                TransferRecorder::submit(record);
            }
            d->Current = {}; // its writer is gone
            setWaiting(QString());
            if (result->failure.isEmpty()) return true;
            addLog({QStringLiteral("ERROR"), PeerMaskFromText(code).value_or(0), QStringLiteral("READ"), path,
                    QStringLiteral("not sent: ") + result->failure});
            Q_EMIT problem(
                ShownText(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), result->failure)));
            const AutoModeOptions options = D->Options ? D->Options() : AutoModeOptions();
            if (result->escape && options.errorReply)
                Runner.enqueueFirst(CommaTextJoin(
                    {QStringLiteral("ERROR"), code, path, QStringLiteral("READ"), options.replyNumber}));
            return true;
        };
    }
    return job;
}

void AutoModeSession::learnPeers(const QStringList &capture, bool played)
{
    // The capture holds the echo and answer of "AS 1", then the echo of
    // "SHOW": the layout starts at line 3. Each peer is learned from its own
    // line, whatever the lines before it hold (a link token shown as "(none)").
    constexpr int first = 3;
    int missing = -1;
    for (int i = 0; i < 8; ++i) {
        AdapterReading reading;
        QString value;
        if (!DecodeShowRow(capture, first, ShowPeerRow + i, &reading, &value)) {
            if (first + ShowPeerRow + i >= capture.size()) {
                missing = i;
                break;
            }
            addLog({QStringLiteral("ERROR"), 1 << i, QStringLiteral("SHOW"), value.trimmed(),
                    QStringLiteral("the adapter's line of this peer holds no address: its requests are "
                                   "not served")});
            if (!D->PeerKnown[i]) D->PeerText[i] = value.trimmed();
            Q_EMIT peerLearned(i, D->PeerText[i], D->PeerKnown[i]);
            continue;
        }
        const AdapterAddress &a = reading.settings.peers[i];
        D->PeerText[i] = a.text();
        if (!a.isEmpty()) D->PeerKnown[i] = true;
        D->Receiver.setPeer(i, a.parts);
        Q_EMIT peerLearned(i, D->PeerText[i], D->PeerKnown[i]);
    }
    if (missing >= 0)
        addLog({QStringLiteral("ERROR"), 0, QStringLiteral("SHOW"), D->Params.portName,
                QStringLiteral("the adapter's answer ends before the line of Device[%1]: the peers from "
                               "there on are not known")
                    .arg(missing)});
    AdapterReading reading;
    if (DecodeShowRow(capture, first, ShowPeerMaskRow, &reading) && reading.settings.peerMask != 0xFF)
        addLog({QStringLiteral("INFO"), 0, QStringLiteral("SHOW"), PeerMaskText(reading.settings.peerMask),
                (reading.settings.peerMask ? QStringLiteral("the adapter heard %1 only%2")
                                           : QStringLiteral("the adapter heard %1%2"))
                    .arg(machinesOf(reading.settings.peerMask),
                         played ? QStringLiteral("; it hears every machine again") : QString())});
}

void AutoModeSession::setWaiting(const QString &reply)
{
    if (D->Waiting == reply) return;
    D->Waiting = reply;
    Q_EMIT waitingChanged(reply);
}

QString AutoModeSession::waitingReply() const
{
    return D->Waiting;
}

// A reply that waits for its machine holds every later job (and, on a
// wireless line, the adapter hears that machine only): the log tells it, and
// one of which nothing went out is dropped at the hold limit.
void AutoModeSession::watchHold()
{
    Private::Reply &r = D->Current;
    const QString job = Runner.currentJob();
    const QStringList f = JobFields(job);
    const bool xon = D->Params.softwareHandshake(), cts = D->Params.hardwareHandshake();
    const bool held = r.writer && !r.dropped && r.writer->isHeld();
    const bool ctsOff = r.writer && !r.dropped && cts && Link.cts() == 0;
    if (r.writer && !held && !ctsOff && (!xon || r.begun)) r.begun = true;
    if (!held && !ctsOff) {
        r.waitingSince.reset();
        r.told = 0;
        setWaiting(QString());
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!r.waitingSince) r.waitingSince = now;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - *r.waitingSince);
    const int code = PeerMaskFromText(f.value(1)).value_or(0);
    if (waited >= D->Hold.shown)
        setWaiting(QStringLiteral("%1 %2:%3").arg(deviceText(code), f.value(3), QDir::toNativeSeparators(f.value(2))));
    const bool droppable = !r.begun && D->Hold.limit.count() > 0;
    if (droppable && waited >= D->Hold.limit) {
        dropReply(QStringLiteral("the machine did not take it (DC1) in %1").arg(duration(waited)));
        return;
    }
    if (waited < D->Hold.told + r.told * D->Hold.toldAgain) return;
    ++r.told;
    const QString why = ctsOff   ? QStringLiteral("the machine has held it (CTS off) for %1")
                        : r.begun ? QStringLiteral("the machine has held it (DC3) for %1")
                                  : QStringLiteral("it has waited %1 for the machine to take it (DC1)");
    QString text = why.arg(duration(waited));
    if (Wireless) text += QStringLiteral("; meanwhile the adapter hears no other machine");
    if (droppable) text += QStringLiteral("; dropped after %1").arg(duration(D->Hold.limit));
    addLog({QStringLiteral("INFO"), code, f.value(3), f.value(2), text});
}

bool AutoModeSession::dropWaitingReply()
{
    if (D->Waiting.isEmpty() || !D->Current.waitingSince) return false;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                              *D->Current.waitingSince);
    return dropReply(QStringLiteral("dropped by the operator after %1 of waiting").arg(duration(waited)));
}

bool AutoModeSession::dropReply(const QString &reason)
{
    Private::Reply &r = D->Current;
    const QString job = Runner.currentJob();
    if (!r.writer || r.dropped || !isReplyKind(JobFields(job).value(0))) return false;
    r.dropped = true;
    addLog(notSent(job, reason, r.begun));
    if (Wireless) {
        // The rest of its request would wait for that machine too; then the
        // adapter hears every machine again.
        const QStringList others =
            Runner.dropQueued([](const QString &j) { return isReplyKind(JobFields(j).value(0)); });
        D->release(others);
        for (const QString &other : others)
            addLog(notSent(other, QStringLiteral("a reply before it was dropped")));
        const QStringList queued = Runner.queue();
        if (queued.isEmpty() || queued.first() != QLatin1String("MARK,FF"))
            Runner.enqueueFirst(QStringLiteral("MARK,FF"));
    }
    r.writer->cancel(); // the worker ends; its job completes as usual
    setWaiting(QString());
    return true;
}

// A machine's restart: planned on a thread of its own (the program is read
// up to the block), so the line serves the other machines meanwhile; its
// jobs are queued when the plan is there.
void AutoModeSession::startRestart(const AutoModeRestartAsk &ask, const AutoModeOptions &options)
{
    if (D->Plans.start(ask)) return;
    const QString why = QStringLiteral("restart at %1 refused: %2 restarts are being planned on this line; "
                                       "nothing is sent")
                            .arg(ask.asked)
                            .arg(AutoModeRestartPlans::Limit);
    queueRestartJobs(ask, {}, why, QStringLiteral("RESTART AT %1 REFUSED. LINE BUSY").arg(ask.asked), options);
}

void AutoModeSession::restartPlanned(const AutoModeRestartResult &result)
{
    if (D->Closing) return;
    const AutoModeOptions options = D->Options ? D->Options() : AutoModeOptions();
    queueRestartJobs(result.ask, result.start, result.refusal, result.replyReason, options, result.where);
}

// The jobs of a planned restart: the program from its block, or (refused)
// the ERROR reply; each with its log line.
void AutoModeSession::queueRestartJobs(const AutoModeRestartAsk &ask, const AutoModeJobs::SendStart &start,
                                       const QString &refusal, const QString &replyReason,
                                       const AutoModeOptions &options, const QString &where)
{
    const QString hh = DeviceCodeText(ask.deviceCode);
    const QString read = QStringLiteral("READ");
    const bool refused = !refusal.isEmpty();
    const int around = Wireless ? 2 : 0;
    const int room = AutoModeLimits::QueuedJobs - int(Runner.queue().size());
    if ((!refused || options.errorReply) && 1 + around > room) {
        addLog({QStringLiteral("ERROR"), ask.deviceCode, read, ask.file,
                refused ? refusal
                        : QStringLiteral("restart at %1: the queue of this line is full; nothing is sent")
                              .arg(where)});
        return;
    }
    if (refused) {
        addLog({QStringLiteral("ERROR"), ask.deviceCode, read, ask.file, refusal});
        if (!options.errorReply) return;
    } else {
        addLog({QStringLiteral("SUCCESS"), ask.deviceCode, read, ask.file, QStringLiteral("restart at ") + where});
    }
    if (Wireless) Runner.enqueue(QStringLiteral("MARK,") + hh, true);
    if (refused) {
        Runner.enqueue(CommaTextJoin({QStringLiteral("ERROR"), hh, ask.file, read, options.replyNumber, replyReason}));
    } else {
        const QString job = CommaTextJoin({QStringLiteral("SEND"), hh, ask.file, read});
        D->Held[job].push_back({ask.program, start});
        Runner.enqueue(job);
    }
    if (Wireless) Runner.enqueue(QStringLiteral("MARK,FF"), true);
}

// Restarts still being planned are given up (stop, a lost port).
void AutoModeSession::cancelRestarts(const QString &reason)
{
    for (const AutoModeRestartAsk &ask : D->Plans.cancel())
        addLog({QStringLiteral("ERROR"), ask.deviceCode, QStringLiteral("READ"), ask.file,
                QStringLiteral("restart at %1 not sent: %2").arg(ask.asked, reason)});
}

void AutoModeSession::countActivity()
{
    connect(&Link, &SerialLink::received, this,
            [this](const QByteArray &bytes) { D->BytesReceived += bytes.size(); });
    connect(this, &AutoModeSession::waitingChanged, this, [this](const QString &reply) {
        if (!reply.isEmpty()) ++D->Holds;
    });
    connect(this, &AutoModeSession::portLost, this, [this](const QString &message) {
        ++D->PortLosses;
        D->LostReason = message;
        D->LostSince = QDateTime::currentDateTimeUtc();
    });
    connect(this, &AutoModeSession::portRestored, this, [this] {
        D->LostReason.clear();
        D->LostSince = QDateTime();
    });
}

AutoModeSession::Activity AutoModeSession::activity() const
{
    Activity a;
    a.open = Link.isOpen();
    a.reconnecting = !a.open && D->ReconnectTimer.isActive();
    if (!a.open) {
        a.lostReason = D->LostReason;
        a.lostSince = D->LostSince;
    }
    a.receivingMask = D->Receiver.receivingMask();
    a.job = Runner.currentJob();
    a.reply = isReplyKind(JobFields(a.job).value(0));
    a.queued = int(Runner.queue().size());
    a.bytesReceived = D->BytesReceived;
    a.holds = D->Holds;
    a.portLosses = D->PortLosses;
    // What went to the line: what the worker handed it, less what waits in its writer.
    const qsizetype unwritten = a.reply && D->Current.writer ? D->Current.writer->unwritten() : 0;
    {
        std::lock_guard<std::mutex> lock(D->Send->Mutex);
        D->SentTold = std::max(D->SentTold, D->Send->AllShown - unwritten);
        a.bytesSent = D->SentTold;
        if (a.reply) {
            a.replyBytes = std::max<qint64>(0, D->Send->Shown - unwritten);
            if (D->Send->Size >= 0) a.replyBytes = std::min(a.replyBytes, D->Send->Size);
            a.replySize = D->Send->Size;
            a.replySince = D->Send->Since;
        }
    }
    const Private::Reply &r = D->Current;
    if (a.reply && r.writer && !r.dropped && r.waitingSince) {
        const auto waited = std::chrono::steady_clock::now() - *r.waitingSince;
        a.heldSince = QDateTime::currentDateTimeUtc().addMSecs(
            -std::chrono::duration_cast<std::chrono::milliseconds>(waited).count());
        a.heldBy = D->Params.hardwareHandshake() && Link.cts() == 0 ? QStringLiteral("CTS")
                   : r.begun                                        ? QStringLiteral("DC3")
                                                                    : QStringLiteral("DC1");
    }
    return a;
}
