#include "TransportThread.h"

#include "NcFraming.h"

using namespace std::chrono_literals;

namespace {
constexpr qint64 ChunkSize = 64 * 1024;
constexpr auto FlushInterval = 33ms;
} // namespace

TransportThread::TransportThread(QObject *parent) : QObject(parent) {}

TransportThread::~TransportThread() = default;

void TransportThread::setFlow(int flow)
{
    Control.setFlow(flow);
}

void TransportThread::setFileList(const QStringList &paths)
{
    Files = paths;
}

void TransportThread::setContinueWithoutHandshake(bool on)
{
    Control.setContinueWithoutHandshake(on);
}

void TransportThread::setStandby(bool standby)
{
    Standby = standby;
    if (Link) Link->wake();
}

void TransportThread::press()
{
    ++Presses;
    if (Link) Link->wake();
}

void TransportThread::requestStop()
{
    Stop = true;
    if (Link) Link->wake();
}

void TransportThread::attached(const SerialLineState &line)
{
    if (line.cts >= 0) Control.cts(line.cts == 1, Clock::now());
    LastFlush = Clock::now();
    reportState();
}

void TransportThread::received(const QByteArray &bytes, Clock::time_point now)
{
    for (char c : bytes)
        Control.received(c, now);
}

void TransportThread::ctsChanged(bool on, Clock::time_point now)
{
    Control.cts(on, now);
}

void TransportThread::reportState()
{
    if (Control.changes() == ReportedChanges) return;
    ReportedChanges = Control.changes();
    Q_EMIT stateChanged(static_cast<int>(Control.caption()), Control.xonLamp());
}

void TransportThread::flush(Clock::time_point now, bool force)
{
    if (!Dirty || (!force && now - LastFlush < FlushInterval)) return;
    Q_EMIT progress(Index, Position, Size, SentText);
    SentText.clear();
    Dirty = false;
    LastFlush = now;
}

SerialSource::Clock::time_point TransportThread::service(Clock::time_point now, const SerialLineState &line)
{
    Control.setStandby(Standby.load());
    for (int n = Presses.exchange(0); n > 0; --n)
        Control.press(now);
    reportState();
    flush(now, false);
    if (Current == Step::Draining && line.drained(now)) {
        Current = Step::Done;
        Q_EMIT finished();
    }
    Clock::time_point wake = Control.wakeAt();
    if (Dirty) wake = std::min(wake, LastFlush + FlushInterval);
    if (Current == Step::Draining) wake = std::min(wake, std::max(line.lineFreeAt, now + 1ms));
    return wake;
}

void TransportThread::fail(const QString &error)
{
    const QString path = Files.value(Index);
    flush(Clock::now(), true);
    Current = Step::Failed;
    File.reset();
    Q_EMIT fileFailed(Index, path, Sent, error);
}

bool TransportThread::fillBuffer()
{
    Buffer = File->read(ChunkSize);
    BufferPos = 0;
    if (Buffer.isEmpty() && File->error() != QFileDevice::NoError) {
        fail(File->errorString());
        return false;
    }
    return true;
}

std::optional<char> TransportThread::next(Clock::time_point now, const SerialLineState &)
{
    Last = Kind::None;
    if (Stop.load() || Current == Step::Draining || Current == Step::Done || Current == Step::Failed)
        return std::nullopt;
    const SendControl::Action action = Control.next(now);
    reportState();
    if (action == SendControl::Action::Hold) return std::nullopt;
    if (action == SendControl::Action::WriteLf) {
        Last = Kind::Lf;
        return Nc::LF;
    }
    for (;;) {
        switch (Current) {
        case Step::Open: {
            if (Index >= Files.size()) {
                Current = Step::Draining;
                return std::nullopt;
            }
            File = std::make_unique<QFile>(Files.at(Index));
            Position = Sent = 0;
            Framer = SendFramer();
            Buffer.clear();
            BufferPos = 0;
            if (!File->open(QIODevice::ReadOnly)) {
                fail(File->errorString());
                return std::nullopt;
            }
            Size = File->size();
            Q_EMIT fileStarted(Index, Size);
            Current = Step::Dc2;
            continue;
        }
        case Step::Dc2:
            Last = Kind::Dc2;
            return Nc::DC2;
        case Step::Body: {
            if (BufferPos >= Buffer.size()) {
                if (!fillBuffer()) return std::nullopt;
                if (Buffer.isEmpty()) {
                    Current = Step::Dc4;
                    continue;
                }
            }
            const std::optional<char> b = Framer.take(Buffer.at(BufferPos));
            if (!b) {
                Current = Step::Dc4;
                continue;
            }
            Last = Kind::Body;
            return *b;
        }
        case Step::Dc4:
            Last = Kind::Dc4;
            return Nc::DC4;
        default:
            return std::nullopt;
        }
    }
}

void TransportThread::written(char c, Clock::time_point now)
{
    switch (Last) {
    case Kind::Dc2:
        Control.fileBegun();
        Current = Step::Body;
        break;
    case Kind::Body:
        ++BufferPos;
        ++Position;
        ++Sent;
        SentText.append(c);
        Dirty = true;
        break;
    case Kind::Dc4: {
        File.reset();
        Dirty = true;
        flush(now, true);
        ++Index;
        const bool more = Index < Files.size();
        Control.fileEnded(more);
        Current = more ? Step::Open : Step::Draining;
        reportState();
        break;
    }
    default:
        break;
    }
    Last = Kind::None;
    flush(now, false);
}

void TransportThread::lost(const QString &message)
{
    if (Current == Step::Done) return;
    flush(Clock::now(), true);
    Q_EMIT lineLost(Index, Files.value(Index), Sent, message);
}
