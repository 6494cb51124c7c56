/*
 * Models a machine controller at the far end of a serial link. Received bytes are split into
 * DC2…DC4 framed programs, while a fill level rises by one per program character and drains at
 * Cfg.rate. service decides whether XOFF, XON, a DC1 request or a punch is due and returns the
 * time it next needs a call. next offers the byte to send, in priority order, and written commits
 * whatever the link actually sent. Statistics and completed programs are handed to other threads
 * under Mutex. attached must run first because it sets every clock.
 */
#include "Simulator.h"

#include "NcFraming.h"

#include <algorithm>
#include <cctype>

using namespace std::chrono_literals;

namespace {
// The most bytes of one program kept in Current (64 MiB). Characters past it are still counted in
// the statistics.
constexpr qsizetype KeptProgramLimit = 64 * 1024 * 1024;
// In demo mode, a punch waits until the line has had no input for this long.
constexpr auto DemoQuiet = 5s;

double seconds(SerialSource::Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}
} // namespace

Simulator::Simulator(const Config &config, QObject *parent) : QObject(parent), Cfg(config) {}

QByteArray Simulator::receivedBytes() const
{
    std::lock_guard<std::mutex> lock(Mutex);
    return All;
}

Simulator::Stats Simulator::stats() const
{
    std::lock_guard<std::mutex> lock(Mutex);
    return S;
}

QList<QByteArray> Simulator::takePrograms()
{
    std::lock_guard<std::mutex> lock(Mutex);
    QList<QByteArray> programs;
    programs.swap(Completed);
    return programs;
}

// Wraps the punch in DC2…DC4. ISO sends the bytes as they are, except that each 'O' goes out as
// ':'. EIA drops CR, upper-cases each character and sends AsciiToEia's code. Characters without a
// code are left out and counted, and the count replaces eiaUnmapped on each encoding.
QByteArray Simulator::encodePunch()
{
    QByteArray out;
    out.append(Nc::DC2);
    if (!Cfg.eia) {
        for (char c : Cfg.punch)
            out.append(c == 'O' ? ':' : c);
    } else {
        qint64 unmapped = 0;
        for (char c : Cfg.punch) {
            if (c == '\r') continue;
            const int code = AsciiToEia(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
            if (code < 0) {
                ++unmapped;
                continue;
            }
            out.append(static_cast<char>(code));
        }
        S.eiaUnmapped = unmapped;
    }
    out.append(Nc::DC4);
    return out;
}

// Anchors every clock at the attach time. The first DC1 request falls due 200 ms later (1 s in
// demo mode), and the first punch after punchDelayMs. The punch is encoded once here; only demo
// mode re-encodes it later.
void Simulator::attached(const SerialLineState &)
{
    Start = Clock::now();
    LastDrain = Start;
    LastInput = Start;
    NextRequest = Start + (Cfg.demo ? 1s : 200ms);
    if (!Cfg.punch.isEmpty()) {
        Punch = encodePunch();
        NextPunch = Start + std::chrono::milliseconds(Cfg.punchDelayMs);
    }
}

// Lowers the level linearly with the time since the last drain and clamps it at zero. For example,
// at rate 480, 0.1 s removes 48 characters. A time not later than the last drain changes nothing.
void Simulator::drain(Clock::time_point now)
{
    if (now > LastDrain) {
        Level = std::max(0.0, Level - Cfg.rate * seconds(now - LastDrain));
        LastDrain = now;
    }
}

// The level is drained up to the arrival time before the bytes are counted. framing records only
// the first problem seen. After a DC3, every byte counts toward maxAfterXoff, not only program
// characters. A DC2 inside a program discards what was collected so far. After a DC4, the next
// request falls due 300 ms later. Between frames, only LF, CR and NUL pass silently.
void Simulator::received(const QByteArray &bytes, Clock::time_point now)
{
    drain(now);
    std::lock_guard<std::mutex> lock(Mutex);
    if (!Cfg.demo) All += bytes;
    auto problem = [&](const char *what) {
        if (S.framing == QLatin1String("ok")) S.framing = QLatin1String(what);
    };
    for (char b : bytes) {
        ++S.received;
        LastInput = now;
        if (XoffSent) S.maxAfterXoff = std::max(S.maxAfterXoff, ++AfterXoff);
        if (b == Nc::DC2) {
            if (InProgram) problem("dc2-inside-program");
            InProgram = true;
            Current.clear();
            continue;
        }
        if (b == Nc::DC4) {
            if (!InProgram) {
                problem("dc4-without-dc2");
                continue;
            }
            InProgram = false;
            ++S.programs;
            Completed.append(Current);
            Current.clear();
            Q_EMIT programReceived();
            if (Cfg.programs > 0 && S.programs >= Cfg.programs) Finished = true;
            NextRequest = now + 300ms;
            continue;
        }
        if (!InProgram) {
            if (b != Nc::LF && b != Nc::CR && b != 0) problem("outside-frame");
            continue;
        }
        ++S.programChars;
        if (Current.size() < KeptProgramLimit) Current.append(b);
        if (!HaveFirst) {
            HaveFirst = true;
            FirstChar = now;
        }
        LastChar = now;
        // Only program characters raise the level. For example, with buffer 256 and xoffLevel 192
        // and no draining, the 192nd character asks for DC3, and the 257th sets overflow.
        Level += 1;
        S.maxLevel = std::max(S.maxLevel, Level);
        if (Level > Cfg.buffer) S.overflow = true;
        if (Level >= Cfg.xoffLevel && !XoffSent) WantXoff = true;
    }
    // Active time runs from the first to the last program character, less the time held by DC3
    // while inside a program.
    if (HaveFirst) S.activeSeconds = std::max(0.0, seconds(LastChar - FirstChar) - HeldInProgram);
}

// While held by DC3, XON is asked for once the level is down to xonLevel. Otherwise it returns the
// time the level will reach it: from 192 to 64 at 480 characters a second takes 128/480 ≈ 0.267 s.
// The rate is clamped to at least 1 in that division.
SerialSource::Clock::time_point Simulator::service(Clock::time_point now, const SerialLineState &line)
{
    drain(now);
    Clock::time_point wake = Clock::time_point::max();
    if (XoffSent && !WantXon) {
        if (Level <= Cfg.xonLevel)
            WantXon = true;
        else
            wake = now + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>((Level - Cfg.xonLevel) / std::max(Cfg.rate, 1.0)));
    }
    const bool punching = PunchPos >= 0;
    const bool quiet = !InProgram && now - LastInput >= (Cfg.demo ? DemoQuiet : 0s);
    // Requests go out only while idle: not finished, not in a program, not punching and not held.
    // In demo mode they also need 2 s without input.
    if (Cfg.request && !Finished && !InProgram && !punching && !XoffSent) {
        if (now >= NextRequest && (!Cfg.demo || now - LastInput >= 2s)) {
            WantRequest = true;
            NextRequest = now + std::chrono::milliseconds(Cfg.requestEveryMs);
        }
        wake = std::min(wake, NextRequest);
    }
    // Outside demo mode, the punch starts once its time has come. In demo mode it also needs the
    // quiet line. While it waits, the wake time is at least 100 ms ahead.
    if (!punching && !Punch.isEmpty() && NextPunch != Clock::time_point::max()) {
        if (now >= NextPunch && (quiet || !Cfg.demo))
            PunchPos = 0;
        else
            wake = std::min(wake, std::max(NextPunch, now + 100ms));
    }
    // done is emitted once the line has drained and no XON or XOFF is pending. Until then,
    // Finished asks to be called again within 1 ms.
    if (Finished && line.drained(now) && !WantXon && !WantXoff) {
        Finished = false;
        Q_EMIT done();
    }
    if (Finished) wake = std::min(wake, now + 1ms);
    return wake;
}

// The byte on offer, in priority order: XOFF, XON, the DC1 request, then the next punch byte.
// Nothing is offered when none of these is pending.
std::optional<char> Simulator::next(Clock::time_point, const SerialLineState &)
{
    if (WantXoff) return Nc::DC3;
    if (WantXon) return Nc::DC1;
    if (WantRequest) return Nc::DC1;
    if (PunchPos >= 0 && PunchPos < Punch.size()) return Punch.at(PunchPos);
    return std::nullopt;
}

// Matches the sent byte in the same order next used. A DC1 therefore clears WantXon before
// WantRequest, so a byte is never credited to the wrong cause.
void Simulator::written(char c, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(Mutex);
    if (WantXoff && c == Nc::DC3) {
        WantXoff = false;
        XoffSent = true;
        AfterXoff = 0;
        ++S.xoffCount;
        HeldSince = now;
    } else if (WantXon && c == Nc::DC1) {
        WantXon = false;
        XoffSent = false;
        const double held = seconds(now - HeldSince);
        S.heldSeconds += held;
        if (InProgram) HeldInProgram += held;
    } else if (WantRequest && c == Nc::DC1) {
        WantRequest = false;
    } else if (PunchPos >= 0) {
        ++PunchPos;
        ++S.punched;
        if (PunchPos >= Punch.size()) {
            PunchPos = -1;
            ++S.punchedPrograms;
            NextPunch = Cfg.punchEveryMs > 0 ? now + std::chrono::milliseconds(Cfg.punchEveryMs)
                                             : Clock::time_point::max();
            if (Cfg.demo) {
                // The next sample goes out in the other code.
                Cfg.eia = !Cfg.eia;
                Punch = encodePunch();
            }
            Q_EMIT punchFinished();
            // A punch with no answer to wait for ends the run.
            if (Cfg.punchEveryMs <= 0 && !Cfg.demo && Cfg.programs == 0) Finished = true;
        }
    }
}
