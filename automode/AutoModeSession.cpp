#include "AutoModeSession.h"

#include "AdapterSettings.h"
#include "AdapterShow.h"
#include "AutoModeJobs.h"
#include "CommaText.h"
#include "NcFraming.h"
#include "Platform.h"
#include "TextFile.h"
#include "UnitComPortFunction.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <utility>

namespace {

// The recovery after an adapter sequence that did not end: back to data mode
// ("EX"), and the machines may send again (DC1). Waits for no prompt.
const QString ResumeJob = QStringLiteral("RESUME");
// How long a sequence of the adapter may take.
constexpr int AdapterTimeoutTicks = 50; // of 100 ms
// The send pane's text is cut back to the tail it shows when it has grown to
// twice that: a drip-feed program of any size costs no more.
constexpr qsizetype SendTextKept = 2 * AutoModeReceiver::TailLimit;
// A packet from an address that is no peer is logged once in this time.
constexpr qint64 UnknownSenderLogMs = 60'000;

bool isReplyKind(const QString &kind)
{
    return kind == QLatin1String("SEND") || kind == QLatin1String("ERROR") ||
           kind == QLatin1String("SUCCESS");
}

// The log line of a reply job that will not run.
AutoModeLogEntry notSent(const QString &job, const QString &reason)
{
    const QStringList f = JobFields(job);
    return {QStringLiteral("ERROR"), PeerMaskFromText(f.value(1)).value_or(0), f.value(3), f.value(2),
            QStringLiteral("not sent: ") + reason};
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

    void start()
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Text.clear();
        Changed = true;
    }
    void add(const QByteArray &bytes)
    {
        std::lock_guard<std::mutex> lock(Mutex);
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
    QTimer FlushTimer;
    QHash<QString, qint64> UnknownLogged; // address -> when it was last logged (ms since the epoch)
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

void AutoModeSession::setPaneCap(qsizetype bytes)
{
    D->PaneCap = bytes;
    D->Receiver.setCap(bytes);
}

bool AutoModeSession::start(const QStringList &portSetting, QString *error)
{
    Port = portSetting;
    while (Port.size() < PortFieldCount)
        Port << QString();
    Wireless = Port.at(PortType) == QLatin1String("Wireless");
    D->Receiver = AutoModeReceiver(Wireless);
    D->Receiver.setCap(D->PaneCap);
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
    if (!Link.open(D->Params, &reason)) {
        if (error) *error = reason;
        return false;
    }
    Runner.start();
    if (Wireless) Runner.enqueue(QStringLiteral("SHOW"), true);
    D->DisplayTimer.start();
    return true;
}

void AutoModeSession::stop()
{
    D->ReconnectTimer.stop();
    D->FlushTimer.stop();
    Runner.stop();
    Link.close();
    D->Mode.toData();
    flushDisplay();
    D->DisplayTimer.stop();
    if (D->LogLoaded) {
        QString error;
        if (!saveLog(&error)) Q_EMIT problem(error);
        D->LogLoaded = false;
    }
}

void AutoModeSession::clearLog()
{
    Log.clear();
}

bool AutoModeSession::saveLog(QString *error)
{
    if (D->LogPath.isEmpty()) return true;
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
            const auto last = D->UnknownLogged.constFind(n.address);
            if (last != D->UnknownLogged.constEnd() && now - *last < UnknownSenderLogMs) continue;
            D->UnknownLogged.insert(n.address, now);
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
    if (!D->Requests || reception.lines.isEmpty()) return;
    const AutoModeOptions options = D->Options ? D->Options() : AutoModeOptions();
    const AutoModeOutcome out =
        D->Requests->handle(reception.deviceCode, reception.lines, options, reception.uncertain);
    for (const QString &job : out.jobs)
        Runner.enqueue(job, job.startsWith(QLatin1String("MARK")));
    for (const AutoModeLogEntry &entry : out.log)
        addLog(entry);
    for (const QString &p : out.problems)
        Q_EMIT problem(p);
}

void AutoModeSession::addLog(const AutoModeLogEntry &entry)
{
    const QString line = AutoModeLogLine(entry, QDateTime::currentDateTime());
    Log << line;
    Q_EMIT logAdded(line);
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
    return PaneTextTail(text, SendPaneLines, AutoModeReceiver::TailLimit);
}

void AutoModeSession::lineLost(const QString &message)
{
    const QStringList pending = Runner.queue();
    Runner.stop();
    D->Mode.toData();
    const bool retry = D->Reconnect;
    addLog({QStringLiteral("ERROR"), 0, QStringLiteral("PORT"), D->Params.portName,
            retry ? QStringLiteral("%1; trying again every %2 s")
                        .arg(message)
                        .arg(std::max<qint64>(1, D->ReconnectInterval.count() / 1000))
                  : message});
    for (const QString &job : pending)
        if (isReplyKind(JobFields(job).value(0))) addLog(notSent(job, QStringLiteral("the port was lost")));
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

void AutoModeSession::reopened(bool ok)
{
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
        job.play = [d](const QStringList &, AdapterLine &line) {
            AutoModeJobs::playShow(line, d->Mode);
        };
        job.complete = [this, d](bool played) {
            // The capture holds the echo and answer of "AS 1", then the echo of
            // "SHOW": the layout starts at line 3.
            const AdapterReading reading = DecodeShow(Runner.capture().lines(), 3);
            const int peers = std::clamp(reading.decoded - 5, 0, 8);
            for (int i = 0; i < peers; ++i) {
                const AdapterAddress &a = reading.settings.peers[i];
                d->PeerText[i] = a.text();
                const bool known = !a.isEmpty();
                if (known) d->PeerKnown[i] = true;
                d->Receiver.setPeer(i, a.parts);
                Q_EMIT peerLearned(i, d->PeerText[i], d->PeerKnown[i]);
            }
            if (!played) {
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
        job.complete = [this, text](bool played) {
            if (!played && Link.isOpen()) markFailed(text, QStringLiteral("the line failed"));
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
        job.prepare = [params](SerialWriter &writer) {
            writer.setObeyCts(params.hardwareHandshake());
            writer.setObeyXonXoff(params.softwareHandshake());
            // With Xon/Xoff the machine starts the transfer with its DC1.
            writer.setHeld(params.softwareHandshake());
        };
        auto result = std::make_shared<AutoModeJobs::SendResult>();
        auto send = d->Send;
        auto shown = [send](const QByteArray &text) { send->add(text); };
        if (kind == QLatin1String("SEND")) {
            const bool wireless = Wireless;
            job.play = [result, send, shown, wireless](const QStringList &f, AdapterLine &line) {
                send->start();
                *result = AutoModeJobs::playSend(f.value(2), wireless, line, shown);
            };
        } else {
            job.play = [send, shown](const QStringList &f, AdapterLine &line) {
                const QByteArray program = ReplyProgram(f.value(0), f.value(2), f.value(3), f.value(4));
                send->start();
                shown(program.mid(1, program.size() - 2));
                line.write(program);
            };
        }
        const QString code = fields.value(1);
        const QString path = fields.value(2);
        job.complete = [this, result, code, path](bool) {
            if (result->failure.isEmpty()) return true;
            addLog({QStringLiteral("ERROR"), PeerMaskFromText(code).value_or(0), QStringLiteral("READ"), path,
                    QStringLiteral("not sent: ") + result->failure});
            Q_EMIT problem(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), result->failure));
            const AutoModeOptions options = D->Options ? D->Options() : AutoModeOptions();
            if (result->escape && options.errorReply)
                Runner.enqueueFirst(CommaTextJoin(
                    {QStringLiteral("ERROR"), code, path, QStringLiteral("READ"), options.replyNumber}));
            return true;
        };
    }
    return job;
}
