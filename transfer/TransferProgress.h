#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <optional>
#include <vector>

// How far one file's transfer has got, its rate and the time left at that
// rate. Widget-free: the send window feeds it each progress report and asks it
// for the texts.
//
// The rate is taken over the last RateWindow. There is no estimate in the
// first SettleTime of a file, nor while nothing has moved for StallTime (a
// machine that holds the line, an operator pause, a stalled line); after such
// a gap the rate is measured afresh. A finished file has no time left.
class TransferProgress
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration RateWindow = std::chrono::seconds(10);
    static constexpr Clock::duration SettleTime = std::chrono::seconds(2);
    static constexpr Clock::duration StallTime = std::chrono::seconds(5);

    // A new file of `total` characters begins at `now`.
    void start(qint64 total, Clock::time_point now);
    // `done` characters of the file have gone out by `now`.
    void update(qint64 done, Clock::time_point now);

    qint64 done() const { return Done; }
    qint64 total() const { return Total; }
    bool started() const { return Started; }
    bool finished() const { return Started && Done >= Total; }

    // Characters a second at present, when there is an estimate.
    std::optional<double> rate(Clock::time_point now) const;
    // Whole seconds left at the present rate (0 once finished), when known.
    std::optional<qint64> secondsLeft(Clock::time_point now) const;

    // "1,234,567": digits in groups of three, whatever the locale.
    static QString groupedNumber(qint64 value);
    // "h:mm:ss".
    static QString clockText(qint64 seconds);
    // "1,234,567 / 20,971,520".
    QString countText() const;
    // The time left as "h:mm:ss", or "--:--:--" when there is no estimate.
    QString timeLeftText(Clock::time_point now) const;

private:
    struct Sample
    {
        Clock::time_point time;
        qint64 done;
    };

    bool Started = false;
    qint64 Total = 0;
    qint64 Done = 0;
    Clock::time_point MeasuredFrom{}; // start of the present measurement
    Clock::time_point LastMove{};     // when `done` last grew
    std::vector<Sample> Samples;      // oldest first, spanning about RateWindow
};

// What the send window says while the machine holds a file under way (XOFF,
// CTS off): since when by the clock, for how long, and, after a long hold, that
// the machine may be off or its cable out. Widget-free: the window tells it
// when the engine reports a hold and its end, and asks it for the texts.
class MachineHold
{
public:
    using Clock = std::chrono::steady_clock;
    enum class By
    {
        Xoff,
        Cts,
        Both
    };

    // Shorter holds are the ordinary pace of a machine that takes the program
    // into a small buffer (DC3 at a high mark, DC1 at a low one, seconds
    // apart), and say nothing. It is also when the time left gives up
    // (TransferProgress::StallTime), so from then on the window says why.
    static constexpr Clock::duration ShownAfter = std::chrono::seconds(5);
    // A hold this long may be a machine that is off or a cable that is out.
    // What the control holds for on its own is shorter: the buffer emptying
    // into the blocks under way (seconds; a slow feed move, a dwell, a
    // probing cycle up to a minute or so), an automatic tool change (seconds,
    // half a minute at most for a large magazine), a pallet change (up to
    // about a minute). Two minutes lies clear of all of them. What the
    // operator holds (M00, M01, a feed hold to measure, a manual tool change)
    // lasts as long as the operator likes, and no time tells it from a dead
    // line; the operator is at the machine then, and the warning names those
    // stops, so it reads as a reminder, not an alarm. A shorter limit would warn at every such stop
    // and teach the operator to ignore it.
    static constexpr Clock::duration WarnAfter = std::chrono::minutes(2);

    void setTimes(Clock::duration shownAfter, Clock::duration warnAfter)
    {
        Shown = shownAfter;
        Warn = warnAfter;
    }
    Clock::duration shownAfter() const { return Shown; }

    // What holds, from the engine's words ("XOFF", "CTS off", both).
    static By byFromEngine(const QString &by);
    // The engine reports a hold at `now` that began ShownAfter before;
    // `clockNow` is the time of day at `now`.
    void reported(By by, Clock::time_point now, const QDateTime &clockNow);
    // The machine let go.
    void end() { Held = false; }

    bool held() const { return Held; }
    By by() const { return HeldBy; }
    // Since when, "HH:mm:ss" (24 h, the same in every language).
    QString sinceText() const;
    // Whole seconds of the hold at `now`.
    qint64 seconds(Clock::time_point now) const;
    // Held past the warning limit at `now`.
    bool isLong(Clock::time_point now) const;
    // When sinceText's duration or isLong next changes.
    Clock::time_point nextChange(Clock::time_point now) const;

    // "0:07", "1:20", "1:02:03".
    static QString durationText(qint64 seconds);

private:
    Clock::duration Shown = ShownAfter;
    Clock::duration Warn = WarnAfter;
    bool Held = false;
    By HeldBy = By::Xoff;
    Clock::time_point Since{};
    QDateTime ClockSince;
};
