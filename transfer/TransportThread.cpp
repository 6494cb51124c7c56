/*
 * Feeds a list of program files to a serial link, one byte at a time. The link calls next() for a
 * byte, written() once it has gone out, service() for the next wake time, and drained(), lost() or
 * detached() at the end. Each file moves through Open (a read-ahead reader opens it), DC2, Body
 * (an optional lead, then the file's bytes through SendFramer) and DC4, then on to the next file
 * or to Draining and Done. SendControl decides holds and extra LFs. Stop, Presses and Standby are
 * set from other threads, which then wake the link; each file ends in at most one history record.
 */
#include "TransportThread.h"

#include "NcFraming.h"

using namespace std::chrono_literals;

namespace {
// Progress signals go out at most about thirty times a second.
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
    // Presses are counted and replayed in service() on the link's thread, so none is lost between
    // two services.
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
    // A negative cts means the state is unknown, and nothing is reported.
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
    // A signal goes out only when SendControl's change count has moved.
    if (Control.changes() == ReportedChanges) return;
    ReportedChanges = Control.changes();
    Q_EMIT stateChanged(static_cast<int>(Control.caption()), Control.xonLamp());
}

void TransportThread::flush(Clock::time_point now, bool force)
{
    // `force` sends pending progress whatever the interval. SentText is cleared after each signal,
    // so a signal carries only the bytes since the last one.
    if (!Dirty || (!force && now - LastFlush < FlushInterval)) return;
    Q_EMIT progress(Index, Position, Size, SentText);
    SentText.clear();
    Dirty = false;
    LastFlush = now;
}

// The engine has a byte for the line, or is in the middle of a file, and
// neither the machine nor the operator holds it.
bool TransportThread::wantsLine() const
{
    // While the machine or the operator holds, the engine does not want the line, so a blocked
    // line is not taken for a stall.
    if (Stop.load() || Control.holding() || Control.caption() == SendControl::Caption::Continue) return false;
    // Handed marks a byte that next() returned and written() has not yet confirmed.
    return Handed || Current == Step::Dc2 || Current == Step::Body || Current == Step::Dc4;
}

SerialSource::Clock::time_point TransportThread::service(Clock::time_point now, const SerialLineState &line)
{
    Control.setStandby(Standby.load());
    for (int n = Presses.exchange(0); n > 0; --n)
        Control.press(now);
    reportState();
    flush(now, false);
    // Stopping drops the reader at once.
    if (Stop.load()) Reader.reset(); // a read in progress is abandoned, never waited for
    Clock::time_point wake = Control.wakeAt();
    // A pending progress batch must still go out, so the link wakes for it.
    if (Dirty) wake = std::min(wake, LastFlush + FlushInterval);
    // The machine holds a file under way: said once the hold lasted, and
    // again when it lets go.
    const bool underWay = Current == Step::Dc2 || Current == Step::Body || Current == Step::Dc4;
    if (Control.holding() && underWay && !Stop.load()) {
        // time_point::max() marks "not held". The hold is reported once it has lasted
        // HoldReportMs; until then the link wakes at that moment. Its end is reported only when
        // its start was.
        if (HeldSince == Clock::time_point::max()) HeldSince = now;
        const auto reportAt = HeldSince + std::chrono::milliseconds(HoldReportMs.load());
        if (!HoldReported && now >= reportAt) {
            HoldReported = true;
            Q_EMIT lineHeld(true, QString::fromLatin1(Control.holdReason()));
        } else if (!HoldReported) {
            wake = std::min(wake, reportAt);
        }
    } else {
        HeldSince = Clock::time_point::max();
        if (HoldReported) {
            HoldReported = false;
            Q_EMIT lineHeld(false, QString());
        }
    }
    // The stall is reported once, when the line has been blocked for StallTimeMs while the engine
    // wants it; written() clears it.
    if (!Stalled && line.blockedSince != Clock::time_point::max() && wantsLine()) {
        const auto stallTime = std::chrono::milliseconds(StallTimeMs.load());
        if (now - line.blockedSince >= stallTime) {
            Stalled = true;
            Q_EMIT lineStalled(true);
        } else {
            wake = std::min(wake, line.blockedSince + stallTime);
        }
    }
    return wake;
}

TransportThread::Standing TransportThread::standing() const
{
    Standing s;
    s.index = Index;
    s.path = Files.value(Index);
    s.sent = Sent;
    // A file counts as begun once its DC2 has gone out.
    s.begun = Current == Step::Body || Current == Step::Dc4;
    return s;
}

// The file under way ends: one record for the history.
void TransportThread::recordFile(TransferResult result, const QString &reason)
{
    // At most one record per file, and none once the list is done.
    if (FileRecorded || Index >= Files.size()) return;
    FileRecorded = true;
    TransferRecord r;
    r.startMs = FileStartMs;
    r.endMs = TransferRecorder::nowMs();
    r.place = Place;
    r.direction = TransferDirection::Send;
    r.path = Files.at(Index);
    r.bytes = Position;
    // The hash covers the program's own bytes that went, before framing, so it matches `bytes`.
    r.sha256 = Hash.hex();
    r.result = result;
    r.reason = reason;
    // Only the first file carries the restart block, as the start offset and lead apply only to
    // it.
    if (Index == 0) r.restartBlock = RestartBlock;
    TransferRecorder::submit(r);
}

void TransportThread::fail(const QString &error)
{
    const QString path = Files.value(Index);
    recordFile(TransferResult::Failed, error);
    flush(Clock::now(), true);
    Current = Step::Failed;
    Reader.reset();
    Q_EMIT fileFailed(Index, path, Sent, error);
}

std::optional<char> TransportThread::next(Clock::time_point now, const SerialLineState &)
{
    Last = Kind::None;
    if (Stop.load() || Current == Step::Draining || Current == Step::Done || Current == Step::Failed)
        return std::nullopt;
    const SendControl::Action action = Control.next(now);
    reportState();
    // An LF from SendControl goes ahead of the file's bytes; Kind::Lf keeps written() from
    // counting it.
    if (action == SendControl::Action::Hold) return std::nullopt;
    if (action == SendControl::Action::WriteLf) {
        Last = Kind::Lf;
        Handed = true;
        return Nc::LF;
    }
    for (;;) {
        switch (Current) {
        case Step::Open: {
            if (Index >= Files.size()) {
                Current = Step::Draining;
                return std::nullopt;
            }
            // Made once per file; while it reports Opening, next() returns nothing and is asked
            // again after the reader wakes the link.
            if (!Reader) {
                Hash.reset();
                Position = 0;
                FileStartMs = TransferRecorder::nowMs();
                FileRecorded = false;
                // Opened and read on the reader's thread; it wakes the link
                // when it has news.
                std::function<void()> notify;
                // The lambda captures the link's waker, not the link itself.
                if (Link) notify = [wake = Link->waker()] { wake->wake(); };
                Reader = std::make_unique<FileReadAhead>(Files.at(Index), std::move(notify), 64 * 1024, 4,
                                                         Stamps.value(Index), Index == 0 ? StartOffset : 0);
            }
            switch (Reader->state()) {
            case FileReadAhead::State::Opening:
                return std::nullopt;
            case FileReadAhead::State::Failed:
                fail(Reader->error());
                return std::nullopt;
            case FileReadAhead::State::Changed:
                recordFile(TransferResult::Refused, QStringLiteral("the file changed since it was shown"));
                flush(now, true);
                Current = Step::Failed;
                Reader.reset();
                Q_EMIT fileChanged(Index, Files.at(Index));
                return std::nullopt;
            case FileReadAhead::State::Open:
                break;
            }
            // An empty file is skipped without a record (FileRecorded set), and the loop goes on
            // with the next index.
            if (Reader->size() == 0 && SkipEmpty.load()) {
                FileRecorded = true; // left out: nothing moved
                Reader.reset();
                Q_EMIT fileSkipped(Index, Files.at(Index));
                ++Index;
                continue;
            }
            const qint64 from = Index == 0 ? StartOffset : 0;
            if (Reader->size() < from) {
                fail(QStringLiteral("the file has %1 bytes, fewer than the restart point at byte %2; it "
                                    "changed since the restart was planned")
                         .arg(Reader->size())
                         .arg(from));
                return std::nullopt;
            }
            Position = Sent = 0;
            Framer = SendFramer();
            Buffer.clear();
            BufferPos = 0;
            Lead = Index == 0 ? StartLead : QByteArray();
            LeadPos = 0;
            // The lead plus the bytes from the restart point: a 20-byte lead, a 1000-byte file and
            // a restart at 300 give 720.
            Size = Lead.size() + Reader->size() - from;
            Q_EMIT fileStarted(Index, Size);
            Current = Step::Dc2;
            continue;
        }
        case Step::Dc2:
            Last = Kind::Dc2;
            Handed = true;
            return Nc::DC2;
        case Step::Body: {
            // The lead first (a restart), then the file's own bytes.
            const bool lead = LeadPos < Lead.size();
            // The buffer is refilled only when the lead and the buffer are both used up. No data
            // before the end means wait; the end means DC4.
            if (!lead && BufferPos >= Buffer.size()) {
                bool end = false;
                Buffer.clear();
                BufferPos = 0;
                if (!Reader->take(&Buffer, &end)) {
                    if (Reader->state() == FileReadAhead::State::Failed) {
                        fail(Reader->error());
                        return std::nullopt;
                    }
                    if (!end) return std::nullopt; // the reader is slow: the line waits
                    Current = Step::Dc4;
                    continue;
                }
            }
            const std::optional<char> b = Framer.take(lead ? Lead.at(LeadPos) : Buffer.at(BufferPos));
            // The framer can end the body before the file's end; whatever is left of the file is
            // not sent.
            if (!b) {
                Current = Step::Dc4;
                continue;
            }
            Last = lead ? Kind::Lead : Kind::Body;
            Handed = true;
            return *b;
        }
        case Step::Dc4:
            Last = Kind::Dc4;
            Handed = true;
            return Nc::DC4;
        default:
            return std::nullopt;
        }
    }
}

void TransportThread::written(char c, Clock::time_point now)
{
    Handed = false;
    if (Stalled) {
        Stalled = false;
        Q_EMIT lineStalled(false);
    }
    switch (Last) {
    case Kind::Dc2:
        // Start time reset to the moment DC2 actually went out, so waiting for the file to open is
        // not counted.
        FileStartMs = TransferRecorder::nowMs();
        Control.fileBegun();
        Current = Step::Body;
        break;
    case Kind::Lead:
    case Kind::Body: {
        // The program's own byte (before the framing) goes into its hash.
        qsizetype &at = Last == Kind::Lead ? LeadPos : BufferPos;
        // `at` still points at the byte just handed out; the hash takes it, then moves on.
        Hash.add((Last == Kind::Lead ? Lead : Buffer).constData() + at, 1);
        ++at;
        ++Position;
        ++Sent;
        SentText.append(c);
        Dirty = true;
        break;
    }
    case Kind::Dc4: {
        // DC4 went out: the file is recorded as complete, its progress flushed, and the next file
        // or draining follows.
        recordFile(TransferResult::Complete, QString());
        Reader.reset();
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

bool TransportThread::wantsDrain() const
{
    return Current == Step::Draining && !Stop.load();
}

void TransportThread::drained(Clock::time_point)
{
    // A drain that comes in any other step is ignored.
    if (Current != Step::Draining) return;
    Current = Step::Done;
    Q_EMIT finished();
}

void TransportThread::lost(const QString &message)
{
    if (Current == Step::Done) return;
    // Only a file past DC2 is recorded; the loss is reported in every step but Done.
    if (Current == Step::Body || Current == Step::Dc4) recordFile(TransferResult::Failed, message);
    flush(Clock::now(), true);
    Q_EMIT lineLost(Index, Files.value(Index), Sent, message);
}

void TransportThread::detached()
{
    // Stopped with a file under way: the bytes that went are recorded.
    if (Current == Step::Body || Current == Step::Dc4)
        recordFile(Stop.load() ? TransferResult::Cancelled : TransferResult::Failed,
                   Stop.load() ? QStringLiteral("stopped after %1 bytes").arg(Position)
                               : QStringLiteral("the port closed after %1 bytes").arg(Position));
}
