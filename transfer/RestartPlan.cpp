#include "RestartPlan.h"

#include "EditorGoTo.h"
#include "MoveRuns.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <cstring>
#include <future>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace {

using namespace MoveRuns;

constexpr qint64 ChunkSize = 1024 * 1024;
constexpr int ContextLines = 3;
constexpr qsizetype LongestLine = 64 * 1024; // what is kept of a longer line (no block is that long)

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// One NC word's value as written, in the line's text: "12", "-7.9", "#100".
struct Value
{
    bool present = false;
    const char *text = nullptr;
    int size = 0;
    // Blanks dropped.
    std::string string() const
    {
        std::string out;
        for (int i = 0; i < size; ++i)
            if (!isBlank(text[i])) out += text[i];
        return out;
    }
};

// A block read word by word, outside comments ("(...)" and after ";").
struct Block
{
    bool oWord = false;           // the block starts a program ("O1234" or ":1234")
    std::array<int, 16> g;        // G codes in tenths: G54.1 = 541, G01 = 10 (the first gCount)
    int gCount = 0;
    std::array<int, 8> m;         // M codes (the first mCount)
    int mCount = 0;
    Value t, s, f, h, d, p, z;
    unsigned axes = 0;            // bit per axis letter present (X Y Z A B C U V W)
    bool incrementalAxis = false; // U or W (a lathe's incremental X and Z)
    bool whileDo = false;         // WHILE [...] DOn
    bool end = false;             // ENDn
    bool hasWords = false;

    bool hasG(int code) const { return std::find(g.begin(), g.begin() + gCount, code) != g.begin() + gCount; }
    bool hasM(int code) const { return std::find(m.begin(), m.begin() + mCount, code) != m.begin() + mCount; }
};

enum AxisBit : unsigned { AxisZ = 1u << 2 };

unsigned axisBit(char letter)
{
    switch (letter) {
    case 'X': return 1u << 0;
    case 'Y': return 1u << 1;
    case 'Z': return AxisZ;
    case 'A': return 1u << 3;
    case 'B': return 1u << 4;
    case 'C': return 1u << 5;
    case 'U': return 1u << 6;
    case 'V': return 1u << 7;
    case 'W': return 1u << 8;
    default: return 0;
    }
}

// A code's value in tenths ("54.1" -> 541, "01" -> 10), -1 when it is not a plain number.
int tenths(const Value &v)
{
    int i = 0, size = v.size;
    while (size > 0 && isBlank(v.text[size - 1]))
        --size;
    while (i < size && isBlank(v.text[i]))
        ++i;
    int whole = 0, digits = 0;
    for (; i < size && isDigit(v.text[i]); ++i, ++digits)
        if ((whole = whole * 10 + (v.text[i] - '0')) > 100000) return -1;
    if (digits == 0) return -1;
    int tenth = 0;
    if (i < size && v.text[i] == '.') {
        ++i;
        if (i < size && isDigit(v.text[i])) tenth = v.text[i++] - '0';
        while (i < size && isDigit(v.text[i]))
            ++i;
    }
    return i == size ? whole * 10 + tenth : -1;
}

Block readBlock(const char *p, qsizetype n)
{
    Block b;
    qsizetype i = 0;
    bool first = true;
    while (i < n) {
        const char c = p[i];
        if (c == '(') { // a comment up to its ")"
            while (i < n && p[i] != ')')
                ++i;
            ++i;
            continue;
        }
        if (c == ';') break;
        if (c == '/' && first) { // block skip, maybe with its level
            ++i;
            while (i < n && isDigit(p[i]))
                ++i;
            continue;
        }
        if (c == ':' && first) { // "O" as the line shows it
            b.oWord = true;
            first = false;
            ++i;
            continue;
        }
        if (!isLetter(c)) {
            ++i;
            continue;
        }
        if (i + 1 < n && isLetter(p[i + 1])) { // a macro word: WHILE, DO, END, GOTO, IF, SIN ...
            const qsizetype start = i;
            while (i < n && isLetter(p[i]))
                ++i;
            const qsizetype len = i - start;
            auto is = [&](const char *word) {
                if (qsizetype(std::strlen(word)) != len) return false;
                for (qsizetype k = 0; k < len; ++k)
                    if (upper(p[start + k]) != word[k]) return false;
                return true;
            };
            if (is("DO")) b.whileDo = true;
            else if (is("END")) b.end = true;
            first = false;
            continue;
        }
        const char letter = upper(c);
        ++i;
        Value v;
        v.present = true;
        v.text = p + i;
        while (i < n && (isDigit(p[i]) || p[i] == '.' || p[i] == '-' || p[i] == '+')) // the usual number
            ++i;
        for (int depth = 0; i < n; ++i) { // blanks, a variable, an expression
            const char d = p[i];
            if (d == '(' || d == ';') break;
            if (d == '[') ++depth;
            if (d == ']') --depth;
            if (depth <= 0 && d != ']' && isLetter(d)) break;
        }
        v.size = int(p + i - v.text);
        b.hasWords = true;
        if (first && letter == 'O') b.oWord = true;
        first = false;
        if (const unsigned bit = axisBit(letter)) {
            b.axes |= bit;
            if (letter == 'U' || letter == 'W') b.incrementalAxis = true;
            if (letter == 'Z') b.z = v;
        }
        switch (letter) {
        case 'G':
            if (b.gCount < int(b.g.size())) b.g[b.gCount++] = tenths(v);
            break;
        case 'M':
            if (b.mCount < int(b.m.size())) {
                const int t = tenths(v);
                b.m[b.mCount++] = t < 0 ? -1 : t / 10;
            }
            break;
        case 'T': b.t = v; break;
        case 'S': b.s = v; break;
        case 'F': b.f = v; break;
        case 'H': b.h = v; break;
        case 'D': b.d = v; break;
        case 'P': b.p = v; break;
        default: break;
        }
    }
    return b;
}

// A modal value as the header writes it, and the 1-based line it was set on
// (0 = never set). Short texts stay inside the string: no allocation a block.
struct Modal
{
    std::string text;
    qint64 line = 0;
    void set(std::string_view t, qint64 l)
    {
        text.assign(t);
        line = l;
    }
    // A word: its letter and value, blanks dropped; the same word again
    // (F300 on every block) only moves the line.
    void setWord(char letter, const Value &v, qint64 l)
    {
        line = l;
        size_t k = 1;
        bool same = !text.empty() && text[0] == letter;
        for (int i = 0; same && i < v.size; ++i)
            if (!isBlank(v.text[i])) same = k < text.size() && text[k++] == v.text[i];
        if (same && k == text.size()) return;
        text.assign(1, letter);
        text += v.string();
    }
};

std::string code(char letter, int tenthsValue)
{
    std::string s(1, letter);
    const int whole = tenthsValue / 10;
    if (whole < 10) s += '0';
    s += std::to_string(whole);
    if (tenthsValue % 10) s += '.' + std::to_string(tenthsValue % 10);
    return s;
}

bool isMillCycle(int g)
{
    return g == 730 || g == 740 || g == 760 || (g >= 810 && g <= 890 && g % 10 == 0);
}
// A lathe's modal cycles: drilling, and (G code system A) the turning, thread
// and facing cycles G90, G92 and G94, told from absolute distance, a
// coordinate setting and feed per minute by their axis words (and G92 by its lead).
bool isLatheCycle(int g, const Block &b)
{
    if (g >= 830 && g <= 890 && g % 10 == 0) return true;
    if (g == 900 || g == 940) return b.axes != 0;
    return g == 920 && b.axes != 0 && b.f.present;
}

// The machine state the program has built up to a line.
struct State
{
    Modal programStart, units, plane, distance, feedMill, feedLathe, offset, cssMode, cssLimit,
        speed, direction, feed, millTool, lengthOffset, h, d;
    qint64 mist = 0, flood = 0;
    Modal latheTool, lastT; // a lathe's T word changes the tool; a mill's preselects it
    qint64 toolChangeLine = 0;  // a mill's M06
    qint64 safeZLine = 0;       // a block with only a rapid in Z above the part
    int motion = -1;            // the motion G code in effect (tenths), -1 none
    qint64 motionLine = 0;
    qint64 millCycle = 0, latheCycle = 0, comp = 0;
    std::vector<qint64> loops; // WHILE ... DO lines not yet ENDed
    int latheSigns = 0, millSigns = 0;
};

struct Reader
{
    State st;
    bool programEnded = false; // M30/M02/M99 seen: a later O line starts another program
    qint64 programLine = 1;

    void apply(const Block &b, qint64 line, std::string_view lineText)
    {
        if (b.oWord && programEnded) {
            const int latheSigns = st.latheSigns, millSigns = st.millSigns;
            st = State();
            st.latheSigns = latheSigns;
            st.millSigns = millSigns;
            programEnded = false;
        }
        if (b.oWord) {
            if (!st.programStart.line) {
                while (!lineText.empty() && (lineText.front() == ' ' || lineText.front() == '\t'))
                    lineText.remove_prefix(1);
                while (!lineText.empty() && (lineText.back() == ' ' || lineText.back() == '\t'))
                    lineText.remove_suffix(1);
                st.programStart.set(lineText, line);
            }
            programLine = line;
        }
        if (!b.hasWords && !b.whileDo && !b.end) return;
        if (b.whileDo) st.loops.push_back(line);
        if (b.end && !st.loops.empty()) st.loops.pop_back();

        bool rapid = st.motion == 0;
        bool homeMove = false;
        for (int i = 0; i < b.gCount; ++i) {
            const int g = b.g[i];
            switch (g) {
            case 0: case 10: case 20: case 30:
                st.motion = g;
                st.motionLine = line;
                st.millCycle = st.latheCycle = 0;
                rapid = g == 0;
                break;
            case 200: case 210: st.units.set(code('G', g), line); break;
            case 170: st.plane.set(code('G', g), line); ++st.millSigns; break;
            case 180: case 190: st.plane.set(code('G', g), line); break;
            case 400: st.comp = 0; break;
            case 410: case 420:
                if (!st.comp) st.comp = line;
                break;
            case 430: case 440:
                st.lengthOffset.set(code('G', g), line);
                ++st.millSigns;
                break;
            case 490: st.lengthOffset = Modal(); break;
            case 280: case 300: case 530: homeMove = true; break;
            case 800:
                st.millCycle = st.latheCycle = 0;
                st.motion = g;
                st.motionLine = line;
                break;
            case 930: case 940: case 950: st.feedMill.set(code('G', g), line); break;
            case 960: case 970:
                st.cssMode.set(code('G', g), line);
                if (g == 960) ++st.latheSigns;
                break;
            case 980: case 990: st.feedLathe.set(code('G', g), line); break;
            case 541:
                st.offset.set(b.p.present ? "G54.1 P" + b.p.string() : std::string("G54.1"), line);
                ++st.millSigns;
                break;
            default:
                if (g >= 540 && g <= 590 && g % 10 == 0) st.offset.set(code('G', g), line);
                break;
            }
            if (g == 900 || g == 910) st.distance.set(code('G', g), line);
            if (g == 500 && b.s.present) {
                st.cssLimit.set("G50 S" + b.s.string(), line);
                ++st.latheSigns;
            }
            if (isMillCycle(g)) {
                st.motion = g;
                st.motionLine = line;
                if (!st.millCycle) st.millCycle = line;
            }
            if (isLatheCycle(g, b) && !st.latheCycle) st.latheCycle = line;
        }
        if (b.h.present && st.lengthOffset.line) st.lengthOffset.set(st.lengthOffset.text.substr(0, 3) + " H" + b.h.string(), std::max(line, st.lengthOffset.line));
        if (b.h.present) st.h.set(b.h.string(), line);
        if (b.d.present) st.d.setWord('D', b.d, line);
        if (b.s.present && !b.hasG(500)) st.speed.setWord('S', b.s, line);
        if (b.f.present) st.feed.setWord('F', b.f, line);
        if (b.t.present) {
            st.lastT.setWord('T', b.t, line);
            st.latheTool.set(st.lastT.text, line);
            if (b.t.size >= 4 && st.toolChangeLine == 0) ++st.latheSigns;
        }
        for (int i = 0; i < b.mCount; ++i) {
            switch (b.m[i]) {
            case 3: case 4: st.direction.set(code('M', b.m[i] * 10), line); break;
            case 5: st.direction = Modal(); break;
            case 6:
                ++st.millSigns;
                st.toolChangeLine = line;
                st.millTool.set(st.lastT.line ? st.lastT.text + " M06" : std::string("M06"), line);
                break;
            case 7: st.mist = line; break;
            case 8: st.flood = line; break;
            case 9: st.mist = st.flood = 0; break;
            case 2: case 30: case 99: programEnded = true; break;
            default: break;
            }
        }
        if (b.axes & (1u << 1)) ++st.millSigns; // Y
        // A rapid in Z alone above the part, or a return home in Z alone.
        if (b.axes == AxisZ) {
            const bool absolute = st.distance.text != "G91" || homeMove;
            bool above = homeMove;
            if (!above && rapid && absolute) {
                bool ok = false;
                const double z = QByteArray::fromStdString(b.z.string()).toDouble(&ok);
                above = ok && z > 0;
            }
            if (above) st.safeZLine = line;
        }
    }
};

void apply(const PlainMove &m, qint64 line, State &st)
{
    if (m.motion >= 0) {
        st.motion = m.motion;
        st.motionLine = line;
        st.millCycle = st.latheCycle = 0;
    }
    if (m.feed) st.feed.setWord('F', Value{true, m.feed, m.feedSize}, line);
    if (m.y) ++st.millSigns;
}

// One piece of the file and the runs of plain moves in it.
struct Piece
{
    QByteArray bytes;
    qsizetype size = 0;
    std::vector<Run> runs;
};

bool lathe(const State &st)
{
    return st.latheSigns > 0 && st.millSigns == 0;
}

// Case-blind search of an ASCII needle in a line: its first letter found by
// memchr, in either case.
bool contains(const char *p, qsizetype n, const QByteArray &upperNeedle)
{
    const qsizetype m = upperNeedle.size();
    if (m == 0 || m > n) return false;
    const char up = upperNeedle.at(0);
    const char low = (up >= 'A' && up <= 'Z') ? char(up - 'A' + 'a') : up;
    const char *e = p + n - m + 1; // the last place the needle can start, plus one
    for (const char *q = p; q < e; ++q) {
        const char *a = static_cast<const char *>(std::memchr(q, up, size_t(e - q)));
        if (low != up) {
            const char *b = static_cast<const char *>(std::memchr(q, low, size_t((a ? a : e) - q)));
            if (b) a = b;
        }
        if (!a) return false;
        q = a;
        qsizetype k = 1;
        while (k < m && upper(q[k]) == upperNeedle.at(k))
            ++k;
        if (k == m) return true;
    }
    return false;
}

void add(RestartPlan &plan, const Modal &m, const char *what)
{
    if (m.line) plan.header.push_back({QString::fromLocal8Bit(m.text.data(), qsizetype(m.text.size())), m.line, QString::fromLatin1(what)});
}

void buildHeader(RestartPlan &plan, const State &st, bool isLathe)
{
    add(plan, st.programStart, "program start");
    add(plan, st.units, "units");
    add(plan, st.plane, "plane");
    if (!isLathe) add(plan, st.distance, "distance mode");
    add(plan, isLathe ? st.feedLathe : st.feedMill, "feed mode");
    add(plan, st.offset, "work offset");
    if (isLathe) {
        add(plan, st.latheTool, "tool");
    } else {
        add(plan, st.millTool, "tool change");
        if (st.lastT.line > st.toolChangeLine && !st.millTool.text.starts_with(st.lastT.text + ' '))
            add(plan, st.lastT, "next tool");
    }
    if (st.lengthOffset.line) {
        Modal length = st.lengthOffset;
        if (length.text.find('H') == std::string::npos && st.h.line) length.set(length.text + " H" + st.h.text, std::max(length.line, st.h.line));
        add(plan, length, "tool length offset");
    }
    add(plan, st.d, "cutter radius register");
    if (isLathe) {
        add(plan, st.cssLimit, "spindle speed limit");
        add(plan, st.cssMode, "spindle speed mode");
    }
    add(plan, st.speed, "spindle speed");
    add(plan, st.direction, "spindle direction");
    if (st.mist && st.flood) { // in the order the program turned them on
        const bool mistFirst = st.mist < st.flood;
        add(plan, Modal{mistFirst ? "M07" : "M08", std::min(st.mist, st.flood)}, "coolant");
        add(plan, Modal{mistFirst ? "M08" : "M07", std::max(st.mist, st.flood)}, "coolant");
    } else {
        add(plan, Modal{"M07", st.mist}, "coolant");
        add(plan, Modal{"M08", st.flood}, "coolant");
    }
    add(plan, st.feed, "feed");
}

} // namespace

RestartTarget RestartTarget::parse(const QString &typed)
{
    RestartTarget target;
    target.value = typed.trimmed();
    const QString &v = target.value;
    auto digitsOnly = [](QStringView s) {
        if (s.isEmpty()) return false;
        for (QChar c : s)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        return true;
    };
    if (!v.isEmpty() && (v.at(0) == QLatin1Char('N') || v.at(0) == QLatin1Char('n')) && digitsOnly(QStringView(v).mid(1).trimmed()))
        target.kind = Kind::Block;
    else if (digitsOnly(v))
        target.kind = Kind::Line;
    else
        target.kind = Kind::Text;
    return target;
}

RestartPlan RestartPlanner::plan(const QString &path, const RestartTarget &target, const Progress &progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        RestartPlan plan;
        plan.status = RestartPlan::Status::NotReadable;
        plan.error = file.errorString();
        return plan;
    }
    return RestartPlanner::plan(file, target, progress);
}

RestartPlan RestartPlanner::plan(QIODevice &file, const RestartTarget &target, const Progress &progress)
{
    RestartPlan plan;
    if (!file.isSequential() && file.pos() != 0 && !file.seek(0)) {
        plan.status = RestartPlan::Status::NotReadable;
        plan.error = file.errorString();
        return plan;
    }

    // What is looked for.
    qint64 wantedNumber = -1, wantedLine = -1;
    QByteArray needle;
    const QString value = target.value.trimmed();
    switch (target.kind) {
    case RestartTarget::Kind::Block: {
        const QString digits = value.startsWith(QLatin1Char('N'), Qt::CaseInsensitive) ? value.mid(1).trimmed() : value;
        bool ok = false;
        wantedNumber = digits.toLongLong(&ok);
        if (!ok || wantedNumber < 0) wantedNumber = -2;
        break;
    }
    case RestartTarget::Kind::Line: {
        bool ok = false;
        wantedLine = value.toLongLong(&ok);
        if (!ok || wantedLine < 1) wantedLine = -2;
        break;
    }
    case RestartTarget::Kind::Text: needle = value.toLocal8Bit().toUpper(); break;
    }
    if (wantedNumber == -2 || wantedLine == -2 || (target.kind == RestartTarget::Kind::Text && needle.isEmpty())) {
        plan.status = RestartPlan::Status::NotFound;
        plan.error = QStringLiteral("Type a block (N1200), a line number (1200) or a text to look for.");
        return plan;
    }

    const qint64 total = file.size();
    Reader reader;
    // The lines before the current one, a ring: where they are in the piece
    // read, copied out only before that piece is overwritten (a long line cut:
    // the context is for the eye).
    struct Kept
    {
        const char *text = nullptr;
        size_t size = 0;
        std::array<char, 240> own;
    };
    std::array<Kept, ContextLines> before;
    auto keepBefore = [&before]() {
        for (Kept &kept : before) {
            if (kept.text == kept.own.data()) continue;
            kept.size = std::min(kept.size, kept.own.size());
            if (kept.size) std::memcpy(kept.own.data(), kept.text, kept.size);
            kept.text = kept.own.data();
        }
    };
    qint64 beforeCount = 0;
    bool found = false;
    bool motionChecked = false;
    bool programDone = false; // the chosen block's program has ended: only context is read on
    int percents = 0;
    qint64 firstPercentLine = 0; // the line of the program's first "%" (0: none yet)
    qint64 line = 0, offset = 0;
    QByteArray carry;        // the start of a line the piece read ends in
    qint64 carryLength = 0;  // that line's length so far
    bool stop = false;
    bool atEnd = false;      // the line taken is the file's last, without a line end
    bool previousCr = false; // the line before ended in CR LF

    // The first block that moves, the chosen one or a later one, must carry
    // its own motion, from a known position: not a modal move, not incremental.
    auto checkMotion = [&](const Block &b) {
        if (motionChecked || !b.axes) return;
        motionChecked = true;
        const State &st = reader.st;
        const bool isLathe = lathe(st);
        const bool home = b.hasG(280) || b.hasG(300) || b.hasG(530);
        const bool own = home || std::any_of(b.g.begin(), b.g.begin() + b.gCount, [&](int g) {
                             return g == 0 || g == 10 || g == 20 || g == 30 || isMillCycle(g) || (isLathe && isLatheCycle(g, b));
                         });
        if (!own)
            plan.warnings.push_back({RestartWarning::Kind::NoMotionContext, isLathe && st.latheCycle ? st.latheCycle : st.motionLine});
        else if (b.incrementalAxis && isLathe && !home)
            plan.warnings.push_back({RestartWarning::Kind::NoMotionContext, line});
        else if (!isLathe && !home && st.distance.text == "G91")
            plan.warnings.push_back({RestartWarning::Kind::NoMotionContext, st.distance.line});
    };

    // One line (without its LF), `length` bytes long in the file (of which a
    // very long line keeps less); returns false when reading may end.
    auto take = [&](const char *p, qsizetype n, qint64 length) {
        ++line;
        const qint64 lineStart = offset;
        offset += length + 1;
        // A last line without a line end takes the one of the line before it.
        const bool cr = (n > 0 && p[n - 1] == '\r') || (atEnd && previousCr);
        if (n > 0 && p[n - 1] == '\r') --n;
        previousCr = cr;
        if (percents >= 2) return false; // the sender stops after the second "%"
        auto countPercents = [&] {
            for (const char *q = p, *e = p + n; (q = static_cast<const char *>(std::memchr(q, '%', size_t(e - q)))); ++q)
                if (!percents++) firstPercentLine = line;
        };

        if (!found) {
            bool hit = false;
            if (wantedLine > 0) {
                hit = line == wantedLine;
            } else if (wantedNumber >= 0) {
                // A cheap look at the number after the first N first; the go-to rule decides.
                const char *q = p;
                const char *e = p + n;
                while (q < e && *q != 'N' && *q != 'n' && (isBlank(*q) || *q == '/' || isDigit(*q)))
                    ++q;
                qint64 number = -1;
                if (q < e && (*q == 'N' || *q == 'n'))
                    for (++q; q < e && (isDigit(*q) || isBlank(*q)) && number <= wantedNumber; ++q)
                        if (isDigit(*q)) number = (number < 0 ? 0 : number * 10) + (*q - '0');
                hit = number == wantedNumber && EditorGoTo::blockNumber(QString::fromLatin1(p, n)) == wantedNumber;
            } else {
                hit = contains(p, n, needle);
            }
            countPercents();
            const Block b = readBlock(p, n);
            if (hit) {
                found = true;
                const State &st = reader.st;
                plan.line = line;
                plan.offset = lineStart;
                plan.lineEnd = cr ? QByteArray("\r\n") : QByteArray("\n");
                const QString text = QString::fromLocal8Bit(p, n);
                const qint64 number = EditorGoTo::blockNumber(text);
                plan.label = number >= 0 ? QStringLiteral("N%1").arg(number) : QStringLiteral("line %1").arg(line);
                const qint64 kept = std::min<qint64>(beforeCount, ContextLines);
                plan.contextFirstLine = line - kept;
                for (qint64 k = beforeCount - kept; k < beforeCount; ++k) {
                    const Kept &kept = before[size_t(k % ContextLines)];
                    plan.context << QString::fromLocal8Bit(kept.text, qsizetype(kept.size));
                }
                plan.context << text;
                // The header: what the blocks before this one set.
                const bool isLathe = lathe(st);
                buildHeader(plan, st, isLathe);
                const qint64 cycle = isLathe ? st.latheCycle : st.millCycle;
                const bool cancels = b.hasG(800) || b.hasG(0) || b.hasG(10) || b.hasG(20) || b.hasG(30);
                if (cycle && !cancels) plan.warnings.push_back({RestartWarning::Kind::CannedCycle, cycle});
                if (st.comp && !b.hasG(400)) plan.warnings.push_back({RestartWarning::Kind::CutterCompensation, st.comp});
                if (!st.loops.empty()) plan.warnings.push_back({RestartWarning::Kind::MacroLoop, st.loops.front()});
                plan.previousToolChangeLine = isLathe ? st.latheTool.line : st.toolChangeLine;
                plan.previousSafeLine = std::max({st.safeZLine, plan.previousToolChangeLine});
            } else {
                Kept &kept = before[size_t(beforeCount++ % ContextLines)];
                kept.text = p;
                kept.size = size_t(n);
            }
            reader.apply(b, line, std::string_view(p, size_t(n)));
            if (hit) {
                // The first block that moves, this one or a later one, must carry its own motion.
                checkMotion(b);
                if (b.hasM(99)) plan.warnings.push_back({RestartWarning::Kind::Subprogram, reader.programLine});
                programDone = reader.programEnded;
            }
            return true;
        }

        countPercents();
        // After the chosen block: context, the first move, the end of its program.
        const bool wantContext = line - plan.line <= ContextLines;
        if (wantContext) plan.context << QString::fromLocal8Bit(p, n);
        if (!programDone) {
            const Block b = readBlock(p, n);
            if (b.oWord && reader.programEnded) {
                programDone = true;
            } else {
                reader.apply(b, line, std::string_view(p, size_t(n)));
                checkMotion(b);
                if (b.hasM(99)) plan.warnings.push_back({RestartWarning::Kind::Subprogram, reader.programLine});
                programDone = reader.programEnded;
            }
        }
        return !programDone || wantContext;
    };

    // The plain moves from `p` on, as long as they come: no line of them can
    // be the chosen one (a line number not reached, an N word other than the
    // one looked for, no place the text may be in), nor hold a "%". Returns
    // where the first line they do not take starts.
    const char *textAt = nullptr; // where the text looked for may start next (in the piece)
    auto plainMoves = [&](const char *p, const char *end) {
        if (found || percents >= 2) return p;
        if (!needle.isEmpty()) {
            if (textAt < p || textAt > end) textAt = findText(p, end, needle);
        }
        PlainMove m;
        State &st = reader.st;
        const char *limit = afterLastLineFeed(p, end);
        while (p < limit) {
            if (line + 1 == wantedLine) return p;
            const char *lf = plainMove(p, limit, &m, wantedNumber);
            if (!lf || m.wanted ||
                (!needle.isEmpty() && textAt < lf))
                return p;
            ++line;
            const qsizetype n = (lf > p && lf[-1] == '\r') ? lf - 1 - p : lf - p;
            previousCr = n != lf - p;
            offset += lf - p + 1;
            Kept &kept = before[size_t(beforeCount++ % ContextLines)];
            kept.text = p;
            kept.size = size_t(n);
            apply(m, line, st);
            p = lf + 1;
        }
        return p;
    };

    // A run found ahead, taken whole: its last G word, F word and Y word do
    // what all of its lines do; its last lines are the context kept.
    auto keepLast = [&](const char *start, const char *runEnd, qint64 lines) {
        const qint64 k = std::min<qint64>(lines, ContextLines);
        beforeCount += lines - k;
        std::array<const char *, ContextLines> starts{}, ends{};
        const char *q = runEnd - 1; // the LF of the last line
        for (qint64 j = k - 1; j >= 0; --j) {
            const char *b = q;
            while (b > start && b[-1] != '\n')
                --b;
            starts[size_t(j)] = b;
            ends[size_t(j)] = (q > b && q[-1] == '\r') ? q - 1 : q;
            q = b - 1;
        }
        for (qint64 j = 0; j < k; ++j) {
            Kept &kept = before[size_t(beforeCount++ % ContextLines)];
            kept.text = starts[size_t(j)];
            kept.size = size_t(ends[size_t(j)] - starts[size_t(j)]);
        }
    };
    auto takeRuns = [&](const Piece &piece, size_t &next, const char *p, const char *end) {
        const char *base = piece.bytes.constData();
        while (!found && percents < 2) {
            while (next < piece.runs.size() && base + piece.runs[next].start < p)
                ++next;
            if (next == piece.runs.size() || base + piece.runs[next].start != p) break;
            const Run &run = piece.runs[next++];
            if (run.lines == 0) return p; // a line for the full reading
            if (wantedLine > line && wantedLine <= line + run.lines) break; // the line looked for is in it
            const qint64 first = line;
            line += run.lines;
            offset += run.end - run.start;
            const char *runEnd = base + run.end;
            previousCr = run.end - run.start >= 2 && runEnd[-2] == '\r';
            State &st = reader.st;
            if (run.motionAt) {
                st.motion = run.motion;
                st.motionLine = first + run.motionAt;
                st.millCycle = st.latheCycle = 0;
            }
            if (run.feedLine) st.feed.setWord('F', Value{true, base + run.feedAt, run.feedSize}, first + run.feedLine);
            if (run.y) ++st.millSigns;
            keepLast(base + run.start, runEnd, run.lines);
            p = runEnd;
        }
        return plainMoves(p, end);
    };

    // The pieces are read here, in order, a few ahead; the runs of each are
    // found on a thread of its own meanwhile (state-free), and taken here in
    // order. Memory: the pieces ahead, whatever the size of the file.
    constexpr int Ahead = 4;
    const Wanted wanted{wantedNumber, needle};
    std::array<Piece, Ahead> pieces;
    std::array<std::future<void>, Ahead> scans;
    QThreadPool scanners; // after the pieces: its end waits for the scans under way
    scanners.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, Ahead));
    QString readError;
    bool readEnd = false;
    auto readPiece = [&](int slot) {
        Piece &piece = pieces[size_t(slot)];
        piece.runs.clear();
        piece.size = 0;
        if (readEnd) return;
        if (piece.bytes.size() != ChunkSize) piece.bytes = QByteArray(ChunkSize, Qt::Uninitialized);
        const qint64 got = file.read(piece.bytes.data(), ChunkSize);
        if (got <= 0) {
            readEnd = true;
            if (got < 0) {
                piece.size = -1;
                readError = file.errorString();
            }
            return;
        }
        piece.size = qsizetype(got);
        if (found) return;
        auto scanned = std::make_shared<std::promise<void>>();
        scans[size_t(slot)] = scanned->get_future();
        scanners.start([&piece, &wanted, scanned] {
            try {
                findRuns(piece.bytes.constData(), piece.size, wanted, piece.runs);
            } catch (const std::bad_alloc &) {
                piece.runs.clear(); // no runs: the piece is read line by line
            }
            scanned->set_value();
        });
    };
    for (int slot = 0; slot < Ahead; ++slot)
        readPiece(slot);

    qint64 done = 0;
    for (qint64 k = 0; !stop; ++k) {
        const int slot = int(k % Ahead);
        Piece &piece = pieces[size_t(slot)];
        if (scans[size_t(slot)].valid()) scans[size_t(slot)].get();
        if (piece.size < 0) {
            plan.status = RestartPlan::Status::NotReadable;
            plan.error = readError;
            return plan;
        }
        done += piece.size;
        if (piece.size == 0) {
            atEnd = true;
            if (carryLength) take(carry.constData(), carry.size(), carryLength);
            break;
        }
        const char *p = piece.bytes.constData();
        const char *end = p + piece.size;
        textAt = nullptr; // another piece
        size_t next = 0;
        while (p < end) {
            if (!carryLength) p = takeRuns(piece, next, p, end);
            if (p == end) break;
            const char *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
            const char *lineEnd = lf ? lf : end;
            if (!lf || carryLength) {
                carry.append(p, std::min<qsizetype>(lineEnd - p, std::max<qsizetype>(0, LongestLine - carry.size())));
                carryLength += lineEnd - p;
                if (!lf) break;
            }
            bool more;
            if (carryLength) {
                more = take(carry.constData(), carry.size(), carryLength);
                keepBefore();
                carry.clear();
                carryLength = 0;
            } else {
                more = take(p, lf - p, lf - p);
            }
            p = lf + 1;
            if (!more) {
                stop = true;
                break;
            }
        }
        keepBefore(); // the context leaves the piece before it is read over
        if (progress && !progress(done, total)) {
            plan = RestartPlan();
            plan.status = RestartPlan::Status::Cancelled;
            return plan;
        }
        if (!stop) readPiece(slot);
    }
    if (!found) {
        plan = RestartPlan();
        plan.status = RestartPlan::Status::NotFound;
        switch (target.kind) {
        case RestartTarget::Kind::Block: plan.error = QStringLiteral("No block N%1 in the program.").arg(wantedNumber); break;
        case RestartTarget::Kind::Line: plan.error = QStringLiteral("The program ends before line %1.").arg(wantedLine); break;
        case RestartTarget::Kind::Text: plan.error = QStringLiteral("No line of the program holds \"%1\".").arg(value); break;
        }
        return plan;
    }
    if (firstPercentLine >= plan.line) plan.openingPercentLine = firstPercentLine;
    plan.status = RestartPlan::Status::Ok;
    return plan;
}

QByteArray RestartPlanner::headerBytes(const RestartPlan &plan, const QByteArray &lineEnd)
{
    QByteArray bytes;
    for (const RestartHeaderLine &line : plan.header)
        bytes += line.text.toLocal8Bit() + lineEnd;
    return bytes;
}
