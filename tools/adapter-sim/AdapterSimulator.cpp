/*
 * Simulates a serial adapter that switches between a data mode and a command mode. Host bytes
 * enter through received(). In data mode they are forwarded to the peers, except that three '+' in
 * a row switch to command mode. In command mode each byte is echoed and collected into a line,
 * which is answered when CR arrives. Peer packets enter through fromPeer() and are either queued
 * as output chunks or held until data mode returns. The serial loop calls service() for the next
 * wake time, next() to peek a byte and written() to advance. All state is guarded by Mutex, and
 * signals and peer transmission run after the lock is released.
 */
#include "AdapterSimulator.h"

#include <algorithm>

using namespace std::chrono_literals;

namespace {
constexpr char CR = '\r';
constexpr const char *LineEnd = "\r\n";
// A "+" or "++" held back in data mode goes to the peers after this long without the third.
constexpr auto PlusQuiet = 1s;

// The words that start a command; every other first word is unknown.
const QStringList &commandWords()
{
    static const QStringList words{QStringLiteral("SHOW"), QStringLiteral("EX"),    QStringLiteral("ID"),
                                   QStringLiteral("LT"),   QStringLiteral("PT"),    QStringLiteral("PM"),
                                   QStringLiteral("CN"),   QStringLiteral("CP"),    QStringLiteral("TN"),
                                   QStringLiteral("AS"),   QStringLiteral("COMBR"), QStringLiteral("COMBL"),
                                   QStringLiteral("FL")};
    return words;
}
} // namespace

const char *const AdapterSimulator::Prompt = "MORVEIL>";
const char *const AdapterSimulator::Ok = "OK";
const char *const AdapterSimulator::UnknownCommand = "ERROR: unknown command";
const char *const AdapterSimulator::BadValue = "ERROR: bad value";
const char *const AdapterSimulator::LineTooLong = "ERROR: line too long";

// AnswerDelay is copied out of the config so that setAnswerDelay() can change it later.
AdapterSimulator::AdapterSimulator(const AdapterState &state, const Config &config, QObject *parent)
    : QObject(parent), Cfg(config), State(state), AnswerDelay(config.answerDelay),
      CommandMode(config.startInCommandMode)
{
}

void AdapterSimulator::setPeers(AdapterPeers *peers)
{
    Peers = peers;
}

void AdapterSimulator::setWaker(std::shared_ptr<SerialWake> waker)
{
    Waker = std::move(waker);
}

void AdapterSimulator::setAnswerDelay(std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> lock(Mutex);
    AnswerDelay = delay;
}

AdapterState AdapterSimulator::state() const
{
    std::lock_guard<std::mutex> lock(Mutex);
    return State;
}

bool AdapterSimulator::inCommandMode() const
{
    std::lock_guard<std::mutex> lock(Mutex);
    return CommandMode;
}

// Empty chunks are never queued, so next() can always read bytes.at(OutputPos). In silent mode
// nothing is queued at all.
void AdapterSimulator::output(const QByteArray &bytes, Clock::time_point notBefore, bool packet)
{
    if (!bytes.isEmpty() && !Cfg.silent) Output.push_back({bytes, notBefore, packet});
}

// A packet chunk that has not started waits until packetGap has passed since the last byte was
// written, which keeps packets apart on the line. min() means no byte has been written yet, so
// there is no wait.
bool AdapterSimulator::waitsForGap(Clock::time_point now) const
{
    return !Output.empty() && Output.front().packet && OutputPos == 0 &&
           LastByteAt != Clock::time_point::min() && now < LastByteAt + Cfg.packetGap;
}

bool AdapterSimulator::fromPeer(int peer, const QByteArray &bytes)
{
    // The peer index selects one bit of the 8-bit peer mask.
    if (peer < 0 || peer > 7 || bytes.isEmpty()) return false;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        if (!(State.peerMaskBits() & (1 << peer))) return false; // a disabled peer is not heard
        const QByteArray framed = State.showsAddress() ? State.peerAddressBytes(peer) + bytes : bytes;
        // In command mode the packet is held, and the waker is not called because nothing is
        // sendable yet.
        if (CommandMode) {
            HeldFromPeers.push_back(framed);
            return true;
        }
        output(framed, Clock::time_point::min(), true);
    }
    // The waker is called after the lock is released.
    if (Waker) Waker->wake();
    return true;
}

int AdapterSimulator::packetsWaiting() const
{
    std::lock_guard<std::mutex> lock(Mutex);
    // The count includes held packets and queued packet chunks, including one that is partly sent.
    return static_cast<int>(HeldFromPeers.size() + std::count_if(Output.cbegin(), Output.cend(),
                                                                 [](const Chunk &c) { return c.packet; }));
}

void AdapterSimulator::received(const QByteArray &bytes, Clock::time_point now)
{
    Events events;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        if (Cfg.silent) return;
        for (char b : bytes) {
            if (CommandMode)
                commandByte(b, now, events);
            else
                dataByte(b, now, events);
        }
        // The mask is read under the lock, so emitEvents(), which runs without the lock, uses a
        // value that matches this batch.
        events.peerMask = State.peerMaskBits();
    }
    emitEvents(events);
}

void AdapterSimulator::flushPluses(Events &events)
{
    // Held pluses go out ahead of the next byte. For example, "++x" reaches the peers as "++x".
    events.toPeers += QByteArray(Pluses, '+');
    Pluses = 0;
}

void AdapterSimulator::dataByte(char b, Clock::time_point now, Events &events)
{
    if (b == '+') {
        // The quiet timeout counts from the first '+' of the run.
        if (Pluses == 0) PlusSince = now;
        if (++Pluses < 3) return;
        Pluses = 0;
        CommandMode = true;
        Line.clear();
        LineOverflow = false;
        // Packets not yet begun wait for data mode, as those that come now.
        std::deque<QByteArray> waiting;
        for (auto it = Output.begin(); it != Output.end();) {
            // The packet currently being sent is kept so it is not cut off partway. Every other
            // queued packet moves to the front of HeldFromPeers, ahead of anything already held,
            // and keeps its order.
            if (it->packet && !(it == Output.begin() && OutputPos > 0)) {
                waiting.push_back(it->bytes);
                it = Output.erase(it);
            } else {
                ++it;
            }
        }
        HeldFromPeers.insert(HeldFromPeers.begin(), waiting.begin(), waiting.end());
        output(Prompt, now + AnswerDelay);
        // The switch is reported with "+++" as the line and an empty answer.
        events.answered.append({QStringLiteral("+++"), QString()});
        return;
    }
    flushPluses(events);
    events.toPeers += b;
}

void AdapterSimulator::commandByte(char b, Clock::time_point now, Events &events)
{
    if (b != CR) {
        // Each character is echoed at once. Characters beyond LineLimit are still echoed, but they
        // only mark the line as overflowed.
        output(QByteArray(1, b), now);
        if (Line.size() < LineLimit)
            Line += b;
        else
            LineOverflow = true;
        return;
    }
    // CR is echoed as CR LF before any answer.
    output(LineEnd, now);
    const QString line = QString::fromLatin1(Line);
    const bool overflow = LineOverflow;
    Line.clear();
    LineOverflow = false;
    // An overflowed line gets the length error whatever its content.
    if (overflow) {
        output(QByteArray(LineTooLong) + LineEnd + Prompt, now + AnswerDelay);
        events.answered.append({line, QString::fromLatin1(LineTooLong)});
        return;
    }
    const QByteArray text = answer(line, events);
    // After "EX" no prompt is sent. The held packets are queued with packet gaps, in the order
    // they arrived.
    if (!CommandMode) {
        // "EX": back in data mode; what the peers sent meanwhile follows.
        for (const QByteArray &packet : HeldFromPeers)
            output(packet, now, true);
        HeldFromPeers.clear();
        return;
    }
    // The answer and the prompt both wait AnswerDelay. An empty line produces the prompt alone.
    output(text + Prompt, now + AnswerDelay);
}

// Carries out one command line; returns the answer's lines (each ended by CR LF).
QByteArray AdapterSimulator::answer(const QString &line, Events &events)
{
    auto reply = [&](const char *text) {
        events.answered.append({line, QString::fromLatin1(text)});
        return QByteArray(text) + LineEnd;
    };
    if (line.isEmpty()) {
        events.answered.append({line, QString()});
        return {};
    }
    if (line == QLatin1String("SHOW")) {
        events.answered.append({line, QString()});
        QStringList lines = State.showLines();
        // The optional editShow hook can alter the lines before they are joined with CR LF.
        if (Cfg.editShow) Cfg.editShow(lines);
        return lines.join(QLatin1String("\r\n")).toLatin1() + LineEnd;
    }
    if (line == QLatin1String("EX")) {
        CommandMode = false;
        events.answered.append({line, QString()});
        return {};
    }
    // Only the first word is checked here. "FOO 1" is unknown, while a known word that matches no
    // settable prefix gets BadValue.
    if (!commandWords().contains(line.section(QLatin1Char(' '), 0, 0))) return reply(UnknownCommand);
    // The first field whose prefix matches decides the result. If setValue() rejects the value,
    // the loop stops with BadValue and no later field is tried.
    for (int f = 0; f < AdapterState::SettableCount; ++f) {
        const auto field = AdapterState::Field(f);
        const QString prefix = AdapterState::commandPrefix(field);
        if (!line.startsWith(prefix)) continue;
        if (!State.setValue(field, line.mid(prefix.size()))) break;
        events.changed = true;
        return reply(Ok);
    }
    return reply(BadValue);
}

void AdapterSimulator::emitEvents(const Events &events)
{
    if (!events.toPeers.isEmpty() && Peers) Peers->transmit(events.toPeers, events.peerMask);
    for (const auto &[line, text] : events.answered)
        Q_EMIT commandAnswered(line, text);
    if (events.changed) Q_EMIT settingsChanged();
}

// Returns max() when nothing is pending. For example, a '+' at t=0 checked at t=0.4s gives a wake
// at t=1s. At t=1s or later the pluses are flushed to the peers.
SerialSource::Clock::time_point AdapterSimulator::service(Clock::time_point now, const SerialLineState &)
{
    Events events;
    Clock::time_point wake = Clock::time_point::max();
    {
        std::lock_guard<std::mutex> lock(Mutex);
        if (Pluses > 0) {
            if (now - PlusSince >= PlusQuiet)
                flushPluses(events);
            else
                wake = PlusSince + PlusQuiet;
        }
        // If the front chunk is not due yet, the caller is woken when it becomes due.
        if (!Output.empty() && Output.front().notBefore > now)
            wake = std::min(wake, Output.front().notBefore);
        if (waitsForGap(now)) wake = std::min(wake, LastByteAt + Cfg.packetGap);
        events.peerMask = State.peerMaskBits();
    }
    emitEvents(events);
    return wake;
}

std::optional<char> AdapterSimulator::next(Clock::time_point now, const SerialLineState &)
{
    std::lock_guard<std::mutex> lock(Mutex);
    if (Output.empty() || Output.front().notBefore > now || waitsForGap(now)) return std::nullopt;
    // The byte is only peeked here; written() consumes it.
    return Output.front().bytes.at(OutputPos);
}

void AdapterSimulator::written(char, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(Mutex);
    // LastByteAt is recorded for the packet gap even when the queue is empty.
    LastByteAt = now;
    if (Output.empty()) return;
    if (++OutputPos >= Output.front().bytes.size()) {
        Output.pop_front();
        OutputPos = 0;
    }
}
