/*
 * Decodes the adapter's "SHOW" answer, held as captured lines, into an AdapterReading through a
 * fixed table of rows. Each row gives a line offset from the firmware line, the 1-based column
 * where its value begins, and a function that stores the value and says whether it read.
 * DecodeShow() applies the rows in table order and stops at the first failure, recording where it
 * stopped; DecodeShowRow() applies a single row on its own. The table is built once, and each
 * row's index equals its line offset, 0 to 25.
 */
#include "AdapterShow.h"

#include <functional>
#include <optional>

namespace {

// A row: its line (counted from the firmware line, which is 0 here), the
// first character of its value (from 1), and what to do with the value.
struct Row
{
    int line;
    int from;
    // Returns false when the value does not read; the reading may already hold earlier rows.
    std::function<bool(AdapterReading &, const QString &)> apply;
};

auto text(QString AdapterReading::*field)
{
    return [field](AdapterReading &r, const QString &v) {
        r.*field = v;
        return true;
    };
}

auto address(int peer) // -1 the link token
{
    return [peer](AdapterReading &r, const QString &v) {
        const auto a = AdapterAddress::fromText(v);
        if (!a) return false;
        (peer < 0 ? r.settings.linkToken : r.settings.peers[peer]) = *a;
        return true;
    };
}

// Integer n selects choice n - offset of a group of `count`.
auto choice(int AdapterSettings::*field, int count, int offset)
{
    return [=](AdapterReading &r, const QString &v) {
        const auto n = AdapterInteger(v);
        // Example: a channel value of "3" with offset 1 gives position 2 ("926"); "5" is outside
        // the group of four and fails.
        if (!n || *n - offset < 0 || *n - offset >= count) return false;
        r.settings.*field = *n - offset;
        return true;
    };
}

const std::vector<Row> &rows()
{
    // Built once on first use; the 26 entries match AdapterReading::Rows, and ShowPeerRow and
    // ShowPeerMaskRow name rows 5 and 22 of it.
    static const std::vector<Row> table = [] {
        std::vector<Row> t;
        t.push_back({0, 1, text(&AdapterReading::version)});
        t.push_back({1, 6, [](AdapterReading &r, const QString &v) {
                         // The ID is taken as shown, with no length or character check.
                         r.settings.id = v;
                         return true;
                     }});
        t.push_back({2, 23, text(&AdapterReading::joinToken)});
        t.push_back({3, 23, address(-1)});
        t.push_back({4, 23, text(&AdapterReading::peerIndex)});
        for (int i = 0; i < 8; ++i)
            t.push_back({5 + i, 27, address(i)});
        t.push_back({13, 18, choice(&AdapterSettings::channel, 4, 1)});
        t.push_back({14, 17, choice(&AdapterSettings::power, 3, 1)});
        t.push_back({15, 17, text(&AdapterReading::reportPeriod)});
        t.push_back({16, 25, text(&AdapterReading::batteryReportPeriod)});
        t.push_back({17, 13, choice(&AdapterSettings::speed, 7, 1)});
        t.push_back({18, 15, [](AdapterReading &r, const QString &v) {
                         const auto n = AdapterInteger(v);
                         if (!n) return false;
                         // The value is the frame in the adapter's own bit layout, in decimal or
                         // with "$" or "0x" for hexadecimal.
                         r.settings.frame = AdapterFrame::fromShowBits(*n);
                         return true;
                     }});
        t.push_back({19, 15, text(&AdapterReading::adcControl)});
        t.push_back({20, 17, text(&AdapterReading::adcThreshold)});
        t.push_back({21, 14, text(&AdapterReading::digitalIo)});
        t.push_back({22, 13, [](AdapterReading &r, const QString &v) {
                         const auto m = PeerMaskFromText(v);
                         if (!m) return false;
                         r.settings.peerMask = *m;
                         return true;
                     }});
        t.push_back({23, 16, choice(&AdapterSettings::showAddress, 2, 0)});
        t.push_back({24, 21, choice(&AdapterSettings::flowControl, 2, 0)});
        t.push_back({25, 26, choice(&AdapterSettings::txFailure, 2, 0)});
        return t;
    }();
    return table;
}

} // namespace

bool DecodeShowRow(const QStringList &lines, int first, int row, AdapterReading *reading, QString *value)
{
    // An index outside the table decodes nothing and leaves `value` untouched.
    if (row < 0 || row >= int(rows().size())) return false;
    const Row &r = rows().at(row);
    const int line = first + r.line;
    const bool present = line >= 0 && line < lines.size();
    // The column is 1-based, hence from - 1; a line shorter than that gives an empty value.
    const QString text = present ? lines.at(line).mid(r.from - 1) : QString();
    if (value) *value = text;
    // apply runs only when the line exists, so a missing line never writes into `reading`, which
    // must be non-null otherwise.
    return present && r.apply(*reading, text);
}

AdapterReading DecodeShow(const QStringList &lines, int first)
{
    AdapterReading r;
    for (int row = 0; row < int(rows().size()); ++row) {
        if (!DecodeShowRow(lines, first, row, &r)) {
            const int line = first + rows().at(row).line;
            r.failedLine = line;
            r.failedText = line < lines.size() ? lines.at(line) : QString();
            return r;
        }
        ++r.decoded;
    }
    return r;
}
