/*
 * Compares two program texts line by line and lays the result out as rows for a side-by-side view.
 * Both files are read into the Left and Right documents, then align matches lines: first a common
 * head and tail by text, then the middle by line hashes, split again and again at lines found once
 * on each side and handed to the dtl diff library when small or without such lines. buildRuns
 * turns the sorted matches into runs of Same, Changed, Removed and Added rows, with each gap
 * grouped as a Difference. row, nextDifference and previousDifference then answer by binary search
 * over these. Progress runs from 0 to 1000, and a false return from it cancels and clears the
 * result.
 */
#include "ProgramCompare.h"

#include <dtl/dtl.hpp>

#include <algorithm>
#include <cstring>
#include <tuple>

namespace {

// Pieces at most this long (both sides' lines together) go to the diff
// library as they are; longer ones are split at lines found once on each side
// first. The library's work grows with the piece's length times its
// differences, so pieces stay small.
constexpr qsizetype DirectDiffLines = 512;
// Pieces longer than this (without a line found once on each side) are
// diffed in the library's bounded-memory mode.
constexpr qsizetype HugeDiffLines = 20000;

// A 64-bit hash of a line's text; lines are matched by it in the middle part.
quint64 lineHash(const QString &text)
{
    // The line's UTF-16 code units are hashed as raw bytes, eight at a time. The byte length is
    // folded into the seed, so lines of different lengths start from different states. Two middle
    // lines with equal hashes count as equal.
    const auto *p = reinterpret_cast<const unsigned char *>(text.constData());
    size_t n = static_cast<size_t>(text.size()) * sizeof(QChar);
    quint64 h = 0x9E3779B97F4A7C15ULL ^ (quint64(n) * 0xC2B2AE3D27D4EB4FULL);
    const auto mix = [&h](quint64 word) {
        h = (h ^ word) * 0xFF51AFD7ED558CCDULL;
        h ^= h >> 29;
    };
    for (; n >= 8; n -= 8, p += 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        mix(word);
    }
    // After the loop 0 to 7 bytes are left. They go into a zeroed word with their count in the top
    // byte, so a short tail does not hash like a tail padded with zeros.
    quint64 rest = 0;
    std::memcpy(&rest, p, n);
    mix(rest ^ (quint64(n) << 56));
    h ^= h >> 32;
    return h;
}

// A side's line count for comparing: an empty file has no lines.
qsizetype comparedLines(const EditorDocument &doc)
{
    // One empty line without a line end counts as no lines, so an empty file shows no rows.
    if (doc.lineCount() == 1 && doc.lineEnd(0) == EditorDocument::LineEnd::None && doc.line(0).isEmpty())
        return 0;
    return doc.lineCount();
}

// Counts each kind of line end over the first `lines` lines. A None end, on a last line without
// one, is not counted.
ProgramCompare::LineEnds countLineEnds(const EditorDocument &doc, qsizetype lines)
{
    ProgramCompare::LineEnds ends;
    for (qsizetype i = 0; i < lines; ++i) {
        switch (doc.lineEnd(i)) {
        case EditorDocument::LineEnd::CrLf:
            ++ends.crLf;
            break;
        case EditorDocument::LineEnd::Lf:
            ++ends.lf;
            break;
        case EditorDocument::LineEnd::Cr:
            ++ends.cr;
            break;
        case EditorDocument::LineEnd::None:
            break;
        }
    }
    return ends;
}

// A part of both sides still to be aligned: [a0, a1) of the left hashes, [b0, b1) of the right.
struct Piece
{
    // Half-open ranges of indices into the middle hashes, counted from the first line after the
    // common head.
    qsizetype a0, a1, b0, b1;
};

// Lines found exactly once on each side of the piece, in an order both sides
// share (the longest such run, by patience sorting): pairs of left and right index.
std::vector<std::pair<qsizetype, qsizetype>> uniqueAnchors(const std::vector<quint64> &a,
                                                           const std::vector<quint64> &b, const Piece &p)
{
    using Entry = std::pair<quint64, qsizetype>;
    // Pairs of hash and index, sorted by hash and then index, so equal hashes sit together.
    const auto sorted = [](const std::vector<quint64> &v, qsizetype from, qsizetype to) {
        std::vector<Entry> s;
        s.reserve(static_cast<size_t>(to - from));
        for (qsizetype i = from; i < to; ++i)
            s.emplace_back(v[static_cast<size_t>(i)], i);
        std::sort(s.begin(), s.end());
        return s;
    };
    std::vector<std::pair<qsizetype, qsizetype>> pairs;
    { // the sorted lines are let go before the run is looked for
        const std::vector<Entry> sa = sorted(a, p.a0, p.a1);
        const std::vector<Entry> sb = sorted(b, p.b0, p.b1);
        size_t i = 0, j = 0;
        // A merge walk over both sorted lists. A hash on one side only is skipped. For a hash on
        // both sides, the runs of equal entries are measured, and a pair is kept only when each
        // run has exactly one entry. A hash found twice on the left and once on the right gives no
        // pair.
        while (i < sa.size() && j < sb.size()) {
            const quint64 h = sa[i].first;
            if (h < sb[j].first) {
                ++i;
                continue;
            }
            if (sb[j].first < h) {
                ++j;
                continue;
            }
            size_t ie = i, je = j;
            while (ie < sa.size() && sa[ie].first == h)
                ++ie;
            while (je < sb.size() && sb[je].first == h)
                ++je;
            if (ie - i == 1 && je - j == 1) pairs.emplace_back(sa[i].second, sb[j].second);
            i = ie;
            j = je;
        }
    }
    if (pairs.empty()) return pairs;
    // Pairs sorted by left index. The longest increasing run of their right indices is the longest
    // chain in the same order on both sides. Take (3,7),(5,2),(8,9): tails goes [0], then [1]
    // because 2 replaces 7, then [1,2]. Following before back from 2 gives (5,2),(8,9).
    std::sort(pairs.begin(), pairs.end());
    // Longest increasing run of right indices.
    std::vector<qsizetype> tails;       // index into pairs of the smallest tail of each length
    std::vector<qsizetype> before(pairs.size(), -1);
    for (size_t k = 0; k < pairs.size(); ++k) {
        const qsizetype r = pairs[k].second;
        const auto at = std::lower_bound(tails.begin(), tails.end(), r, [&pairs](qsizetype t, qsizetype value) {
            return pairs[static_cast<size_t>(t)].second < value;
        });
        // before[k] links to the last pair of the best chain one shorter, so the chain can be
        // followed back from the final tail.
        if (at != tails.begin()) before[k] = *(at - 1);
        if (at == tails.end())
            tails.push_back(static_cast<qsizetype>(k));
        else
            *at = static_cast<qsizetype>(k);
    }
    std::vector<std::pair<qsizetype, qsizetype>> chain;
    // tails is never empty here, because pairs was not empty.
    for (qsizetype k = tails.back(); k >= 0; k = before[static_cast<size_t>(k)])
        chain.push_back(pairs[static_cast<size_t>(k)]);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

} // namespace

// The one kind of line end that occurs. It returns an empty QString when none was counted or when
// more than one kind was.
QString ProgramCompare::LineEnds::name() const
{
    if (crLf && !lf && !cr) return QStringLiteral("CR LF");
    if (lf && !crLf && !cr) return QStringLiteral("LF");
    if (cr && !crLf && !lf) return QStringLiteral("CR");
    return QString();
}

bool ProgramCompare::LineEnds::mixed() const
{
    // True when at least two kinds of line end were counted.
    return (crLf ? 1 : 0) + (lf ? 1 : 0) + (cr ? 1 : 0) > 1;
}

// Clears only the result. The loaded documents and LeftCopy stay as they are.
void ProgramCompare::clearResult()
{
    Runs.clear();
    Rows = 0;
    Differences.clear();
    LeftCount = RightCount = 0;
    LeftEnds = RightEnds = LineEnds();
}

ProgramCompare::Outcome ProgramCompare::compareFiles(const QString &leftPath, const QString &rightPath,
                                                     const Progress &progress)
{
    clearResult();
    // Releases this object's share of the temporary folder of an earlier compareWithFile. The left
    // side is then read with the same settings as the right.
    LeftCopy.reset();
    LeftAs = {Legacy, std::nullopt, false};
    return readAndAlign(leftPath, rightPath, progress);
}

// Saves the editor's text into a fresh temporary folder, so it can be read back as the left file.
// When the folder cannot be made, `saved` carries the folder's error and `path` stays empty. The
// folder lives as long as some shared pointer to it does.
ProgramCompare::TextCopy ProgramCompare::copyOf(const EditorDocument &text)
{
    TextCopy copy;
    copy.folder = std::make_shared<QTemporaryDir>();
    copy.encoding = text.encoding();
    if (!copy.folder->isValid()) {
        copy.saved.ok = false;
        copy.saved.error = copy.folder->errorString();
        return copy;
    }
    copy.path = copy.folder->filePath(QStringLiteral("text"));
    copy.saved = text.save(copy.path);
    return copy;
}

ProgramCompare::Outcome ProgramCompare::compareWithFile(const TextCopy &left, const QString &rightPath,
                                                        const Progress &progress)
{
    clearResult();
    // Holding the folder keeps the copy on disk while this compare uses it. The copy is read back
    // in the encoding it was saved in.
    LeftCopy = left.folder;
    LeftAs = {{}, left.encoding, false};
    return readAndAlign(left.path, rightPath, progress);
}

ProgramCompare::Outcome ProgramCompare::readAndAlign(const QString &leftPath, const QString &rightPath,
                                                     const Progress &progress)
{
    // Reading a file takes as long as aligning, about: each reading and the aligning get an equal part.
    const int span = 1000 / 3;
    int from = 0;
    // Maps a read's done/total into its third. The max with 1 keeps an empty file from dividing by
    // zero. `from` is taken by reference, so the second read starts at 333.
    const auto part = [&progress, &from, span](qint64 done, qint64 total) {
        return progress(from + int(done * span / std::max<qint64>(1, total)));
    };
    Outcome outcome;
    const EditorDocument::ReadAs rightAs{Legacy, std::nullopt, false};
    // Left first, then right. On any failure both documents are cleared. The status names the side
    // that failed, or Cancelled, and outcome.load holds that read's result.
    for (const auto &[path, doc, as, failure] :
         {std::tuple(&leftPath, &Left, static_cast<const EditorDocument::ReadAs *>(&LeftAs), Status::LeftNotRead),
          std::tuple(&rightPath, &Right, &rightAs, Status::RightNotRead)}) {
        outcome.load = doc->load(*path, *as, EditorDocument::MaxFileSize,
                                 progress ? EditorDocument::Progress(part) : EditorDocument::Progress());
        if (outcome.load.status != EditorDocument::LoadStatus::Ok) {
            Left.clear();
            Right.clear();
            outcome.status =
                outcome.load.status == EditorDocument::LoadStatus::Cancelled ? Status::Cancelled : failure;
            return outcome;
        }
        from += span;
    }
    // `from` is copied here and is 666. With align at 500 this gives 666 + 500 * 334 / 1000 = 833.
    const auto rest = [&progress, from](int p) { return progress(from + p * (1000 - from) / 1000); };
    // A progress function is passed on only when one was given, so align's `if (!progress)` checks
    // still see none.
    if (!align(progress ? Progress(rest) : Progress())) {
        outcome.status = Status::Cancelled;
        clearResult();
        Left.clear();
        Right.clear();
    }
    return outcome;
}

bool ProgramCompare::align(const Progress &progress)
{
    LeftCount = comparedLines(Left);
    RightCount = comparedLines(Right);
    LeftEnds = countLineEnds(Left, LeftCount);
    RightEnds = countLineEnds(Right, RightCount);
    const qsizetype n = LeftCount, m = RightCount;
    // At least 1, so comparing two empty files does not divide by zero.
    const qsizetype all = std::max<qsizetype>(1, n + m);
    qsizetype done = 0; // lines of both sides dealt with, for the progress
    constexpr qsizetype ReportEvery = 1 << 16;
    qsizetype nextReport = ReportEvery;
    // Adds lines of both sides to `done`. It calls progress only once another 65536 lines have
    // passed, and a false answer from progress cancels the alignment.
    const auto report = [&](qsizetype lines) {
        done += lines;
        if (!progress || done < nextReport) return true;
        nextReport = done + ReportEvery;
        return progress(int(std::min<qsizetype>(done, all) * 1000 / all));
    };

    std::vector<Match> matches;
    // The common head and tail, by text.
    qsizetype head = 0;
    // The head is compared by text, and each matched line counts once for each side. The tail
    // stops short of the head, so the two never overlap: with left "A" and right "A A", head is 1
    // and tail is 0.
    while (head < n && head < m && Left.line(head) == Right.line(head)) {
        ++head;
        if (!report(2)) return false;
    }
    qsizetype tail = 0;
    while (tail < n - head && tail < m - head && Left.line(n - 1 - tail) == Right.line(m - 1 - tail)) {
        ++tail;
        if (!report(2)) return false;
    }
    // The head and tail are pushed before the middle matches, so matches is not in line order
    // until buildRuns sorts it.
    if (head) matches.push_back({0, 0, head});
    if (tail) matches.push_back({n - tail, m - tail, tail});

    // The middle, by the lines' hashes.
    const qsizetype leftMiddle = n - head - tail, rightMiddle = m - head - tail;
    std::vector<quint64> a, b;
    a.reserve(static_cast<size_t>(leftMiddle));
    b.reserve(static_cast<size_t>(rightMiddle));
    for (qsizetype i = head; i < n - tail; ++i) {
        a.push_back(lineHash(Left.line(i)));
        if (!report(0)) return false;
    }
    for (qsizetype i = head; i < m - tail; ++i) {
        b.push_back(lineHash(Right.line(i)));
        if (!report(0)) return false;
    }

    std::vector<Piece> pieces;
    // pieces is a stack of parts still to align, starting with the whole middle.
    if (leftMiddle > 0 || rightMiddle > 0) pieces.push_back({0, leftMiddle, 0, rightMiddle});
    const auto match = [&](qsizetype i, qsizetype j, qsizetype count) {
        if (count <= 0) return;
        if (!matches.empty()) { // a run of anchors is one match
            Match &last = matches.back();
            if (last.left + last.count == head + i && last.right + last.count == head + j) {
                last.count += count;
                return;
            }
        }
        matches.push_back({head + i, head + j, count});
    };
    const auto piece = [&pieces](const Piece &p) {
        if (p.a0 < p.a1 || p.b0 < p.b1) pieces.push_back(p);
    };
    while (!pieces.empty()) {
        Piece p = pieces.back();
        pieces.pop_back();
        // Its own common head and tail.
        qsizetype h = 0;
        // The piece's own head and tail, compared by hash, are matched and cut off before anything
        // costlier.
        while (p.a0 + h < p.a1 && p.b0 + h < p.b1 && a[size_t(p.a0 + h)] == b[size_t(p.b0 + h)])
            ++h;
        match(p.a0, p.b0, h);
        p.a0 += h;
        p.b0 += h;
        qsizetype t = 0;
        while (p.a1 - t > p.a0 && p.b1 - t > p.b0 && a[size_t(p.a1 - 1 - t)] == b[size_t(p.b1 - 1 - t)])
            ++t;
        match(p.a1 - t, p.b1 - t, t);
        p.a1 -= t;
        p.b1 -= t;
        if (!report(2 * (h + t))) return false;
        const qsizetype lines = (p.a1 - p.a0) + (p.b1 - p.b0);
        // With one side empty, every line left is removed or added, and there is nothing to match.
        if (p.a0 == p.a1 || p.b0 == p.b1) { // lines on one side only
            if (!report(lines)) return false;
            continue;
        }
        // Each unique anchor is matched on its own. The stretches between consecutive anchors, and
        // after the last one, go back on the stack as smaller pieces.
        if (lines > DirectDiffLines) {
            const auto anchors = uniqueAnchors(a, b, p);
            if (!anchors.empty()) {
                qsizetype a0 = p.a0, b0 = p.b0;
                for (const auto &[i, j] : anchors) {
                    piece({a0, i, b0, j});
                    match(i, j, 1);
                    a0 = i + 1;
                    b0 = j + 1;
                }
                piece({a0, p.a1, b0, p.b1});
                if (!report(2 * qsizetype(anchors.size()))) return false;
                continue;
            }
        }
        // The diff library on what is left.
        const std::vector<quint64> sa(a.begin() + p.a0, a.begin() + p.a1);
        const std::vector<quint64> sb(b.begin() + p.b0, b.begin() + p.b1);
        dtl::Diff<quint64> diff(sa, sb);
        // A long piece in bounded memory (the library then reserves room for
        // its path at once, which a short piece does not need).
        if (lines > HugeDiffLines) diff.onHuge();
        diff.compose();
        // Only common elements become matches. beforeIdx and afterIdx count from 1, which is why 1
        // is taken off.
        for (const auto &[element, info] : diff.getSes().getSequence()) {
            if (info.type == dtl::SES_COMMON)
                match(p.a0 + info.beforeIdx - 1, p.b0 + info.afterIdx - 1, 1);
        }
        if (!report(lines)) return false;
    }
    // Swapping with empty vectors frees the hashes before the runs are built.
    std::vector<quint64>().swap(a);
    std::vector<quint64>().swap(b);
    buildRuns(matches);
    if (progress) progress(1000);
    return true;
}

// Lengthens the last run when it has the same kind and both sides continue it. A side of -1
// continues only another -1. A new run starts at row Rows, so runs stay in row order.
void ProgramCompare::addRun(Kind kind, qsizetype left, qsizetype right, qsizetype count)
{
    if (count <= 0) return;
    if (!Runs.empty()) {
        Run &last = Runs.back();
        const auto follows = [](qsizetype previous, qsizetype previousCount, qsizetype next) {
            return previous < 0 ? next < 0 : next == previous + previousCount;
        };
        if (last.kind == kind && follows(last.left, last.count, left) && follows(last.right, last.count, right)) {
            last.count += count;
            Rows += count;
            return;
        }
    }
    Runs.push_back({Rows, left, right, count, kind});
    Rows += count;
}

void ProgramCompare::buildRuns(std::vector<Match> &matches)
{
    // Sorted by left line. The gaps below then take both sides forward together, from the end of
    // one match to the start of the next.
    std::sort(matches.begin(), matches.end(), [](const Match &x, const Match &y) { return x.left < y.left; });
    qsizetype i = 0, j = 0; // next left and right line
    // Fills the lines between the current i,j and the next match. The first min(removed, added) of
    // them are paired as Changed and the rest become Removed or Added: 3 left and 5 right lines
    // give 3 Changed and 2 Added rows. Each gap with lines becomes one Difference, joined to the
    // previous one when its rows follow it directly.
    const auto gap = [this, &i, &j](qsizetype toLeft, qsizetype toRight) {
        const qsizetype removed = toLeft - i, added = toRight - j;
        const qsizetype changed = std::min(removed, added);
        if (changed > 0 || removed > 0 || added > 0) {
            const qsizetype first = Rows;
            addRun(Kind::Changed, i, j, changed);
            addRun(Kind::Removed, i + changed, -1, removed - changed);
            addRun(Kind::Added, -1, j + changed, added - changed);
            if (!Differences.empty() &&
                Differences.back().firstRow + Differences.back().rowCount == first)
                Differences.back().rowCount = Rows - Differences.back().firstRow;
            else
                Differences.push_back({first, Rows - first});
        }
        i = toLeft;
        j = toRight;
    };
    for (const Match &match : matches) {
        gap(match.left, match.right);
        addRun(Kind::Same, match.left, match.right, match.count);
        i = match.left + match.count;
        j = match.right + match.count;
    }
    // The lines after the last match, up to each side's end.
    gap(LeftCount, RightCount);
    matches.clear();
    matches.shrink_to_fit();
    Runs.shrink_to_fit();
}

// A row outside 0..Rows gives a default Row. Otherwise upper_bound finds the first run starting
// after i, and the run before it holds i. With runs at row 0 (Same, 0, 0, 5) and row 5 (Added, -1,
// 5, 2), row 6 gives {-1, 6, Added}.
ProgramCompare::Row ProgramCompare::row(qsizetype i) const
{
    if (i < 0 || i >= Rows) return {};
    const auto after =
        std::upper_bound(Runs.begin(), Runs.end(), i, [](qsizetype value, const Run &run) { return value < run.row; });
    const Run &run = *(after - 1);
    const qsizetype k = i - run.row;
    return {run.left < 0 ? -1 : run.left + k, run.right < 0 ? -1 : run.right + k, run.kind};
}

// An index into Differences, or -1 when there is none. Strictly, it finds the first difference
// starting after `from`. Otherwise it finds the first one not ending at or before `from`, which
// may contain it. With {3,2} and {10,1} and from at 4, the plain search gives 0 and the strict one
// gives 1.
qsizetype ProgramCompare::nextDifference(qsizetype from, bool strictly) const
{
    const auto at = std::partition_point(Differences.begin(), Differences.end(), [from, strictly](const Difference &d) {
        return strictly ? d.firstRow <= from : d.firstRow + d.rowCount <= from;
    });
    return at == Differences.end() ? -1 : qsizetype(at - Differences.begin());
}

// The last difference starting before `from`, or -1 when none does.
qsizetype ProgramCompare::previousDifference(qsizetype from) const
{
    const auto at = std::partition_point(Differences.begin(), Differences.end(),
                                         [from](const Difference &d) { return d.firstRow < from; });
    return qsizetype(at - Differences.begin()) - 1;
}

qint64 ProgramCompare::memoryUse() const
{
    // Counts the capacity of the runs and differences only, not the loaded documents.
    return qint64(Runs.capacity() * sizeof(Run) + Differences.capacity() * sizeof(Difference));
}
