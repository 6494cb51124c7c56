#pragma once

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
