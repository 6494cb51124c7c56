/*
 * Tracks one file's progress and a machine's hold for the send window. TransferProgress keeps a
 * short list of (time, count) samples: start() seeds it with a base sample, update() adds or
 * merges samples and trims the oldest, and rate() divides the growth since the oldest sample by
 * the time since it. A stall of StallTime or more restarts the measurement, so the rate never
 * spans a pause. MachineHold back-dates a reported hold by ShownAfter and turns its length into
 * texts and wake times.
 */
#include "TransferProgress.h"

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {
// Samples closer together than this share one slot: the list stays short.
constexpr auto SampleSpacing = 250ms;

double seconds(TransferProgress::Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}
} // namespace

void TransferProgress::start(qint64 total, Clock::time_point now)
{
    Started = true;
    // A negative total counts as 0, so such a file is finished as soon as it starts.
    Total = std::max<qint64>(total, 0);
    Done = 0;
    MeasuredFrom = LastMove = now;
    // The sample (now, 0) is the base that the first rate is measured from.
    Samples.assign(1, Sample{now, 0});
}

void TransferProgress::update(qint64 done, Clock::time_point now)
{
    // An update without a start begins the file with a total of at least `done`; for example,
    // update(500) with Total 0 starts a 500-character file.
    if (!Started) start(std::max(done, Total), now);
    // Repeated or shrinking counts change nothing, so LastMove keeps the time of the last real
    // growth.
    if (done <= Done) return;
    if (now - LastMove >= StallTime) {
        // Nothing moved for a while: what went before says nothing about now.
        MeasuredFrom = LastMove = now;
        // The new base is (now, done), and SettleTime runs again from here.
        Samples.assign(1, Sample{now, done});
        Done = done;
        return;
    }
    Done = done;
    LastMove = now;
    // When the sample before the last is under 250 ms old, the last one is overwritten: with
    // samples at 0 and 300 ms, an update at 400 ms is added, and one at 500 ms replaces it.
    if (Samples.size() >= 2 && now - Samples[Samples.size() - 2].time < SampleSpacing)
        Samples.back() = Sample{now, done};
    else
        Samples.push_back(Sample{now, done});
    // Keep one sample at or before the start of the window as the base.
    while (Samples.size() > 2 && Samples[1].time <= now - RateWindow)
        Samples.erase(Samples.begin());
}

std::optional<double> TransferProgress::rate(Clock::time_point now) const
{
    if (!Started || Samples.empty() || finished()) return std::nullopt;
    if (now - MeasuredFrom < SettleTime || now - LastMove >= StallTime) return std::nullopt;
    const Sample &base = Samples.front();
    const double span = seconds(now - base.time);
    // No time since the base, or no growth, gives no rate instead of a division by zero or a zero
    // rate.
    if (span <= 0 || Done <= base.done) return std::nullopt;
    // Example: base (2 s, 1000), now 12 s, Done 11000 gives 1000 characters a second.
    return static_cast<double>(Done - base.done) / span;
}

std::optional<qint64> TransferProgress::secondsLeft(Clock::time_point now) const
{
    if (finished()) return 0;
    const std::optional<double> r = rate(now);
    if (!r) return std::nullopt;
    // Rounds up: 2500 characters left at 1000 a second gives 3 seconds.
    return static_cast<qint64>(std::ceil(static_cast<double>(Total - Done) / *r));
}

QString TransferProgress::groupedNumber(qint64 value)
{
    QString digits = QString::number(value < 0 ? -value : value);
    // Commas go in from the right, every three digits, and stop before index 0: "1234567" becomes
    // "1,234,567".
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

QString TransferProgress::clockText(qint64 secondsLeft)
{
    // Negative input shows 0:00:00, and hours are not wrapped: 3725 gives "1:02:05".
    const qint64 s = std::max<qint64>(secondsLeft, 0);
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString TransferProgress::countText() const
{
    return groupedNumber(Done) + QStringLiteral(" / ") + groupedNumber(Total);
}

QString TransferProgress::timeLeftText(Clock::time_point now) const
{
    const std::optional<qint64> left = secondsLeft(now);
    return left ? clockText(*left) : QStringLiteral("--:--:--");
}

MachineHold::By MachineHold::byFromEngine(const QString &by)
{
    const bool xoff = by.contains(QLatin1String("XOFF")), cts = by.contains(QLatin1String("CTS"));
    if (xoff && cts) return By::Both;
    // With neither word in the text, the answer is Xoff.
    return cts ? By::Cts : By::Xoff;
}

void MachineHold::reported(By by, Clock::time_point now, const QDateTime &clockNow)
{
    Held = true;
    HeldBy = by;
    // The hold began Shown before the report, so both times are moved back by it: a report at
    // 10:00:05 with 5 s shows "10:00:00".
    Since = now - Shown;
    ClockSince = clockNow.addMSecs(-std::chrono::duration_cast<std::chrono::milliseconds>(Shown).count());
}

QString MachineHold::sinceText() const
{
    // A format string, not the locale's time format: the same digits in every language.
    return ClockSince.toString(QStringLiteral("HH:mm:ss"));
}

qint64 MachineHold::seconds(Clock::time_point now) const
{
    return std::max<qint64>(std::chrono::duration_cast<std::chrono::seconds>(now - Since).count(), 0);
}

bool MachineHold::isLong(Clock::time_point now) const
{
    return Held && now - Since >= Warn;
}

MachineHold::Clock::time_point MachineHold::nextChange(Clock::time_point now) const
{
    // The next whole second of the hold counted from Since; before the warning, the moment it
    // starts when that comes sooner. A hold of 3.4 s gives Since + 4 s.
    Clock::time_point next = Since + std::chrono::seconds(seconds(now) + 1);
    if (!isLong(now)) next = std::min(next, Since + Warn);
    return next;
}

QString MachineHold::durationText(qint64 seconds)
{
    const qint64 s = std::max<qint64>(seconds, 0);
    if (s >= 3600) return TransferProgress::clockText(s);
    // Under an hour the text is "m:ss" (80 gives "1:20"); from 3600 on it is the h:mm:ss form.
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}
