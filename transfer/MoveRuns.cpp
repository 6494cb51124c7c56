#include "MoveRuns.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

// The vector scans: AVX2 and AVX-512 on x86, chosen by what the processor has.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#include <immintrin.h>
#define MOVERUNS_AVX2 1
#define MOVERUNS_AVX2_TARGET __attribute__((target("avx2,popcnt")))
#define MOVERUNS_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx2,popcnt")))
#define MOVERUNS_FLATTEN __attribute__((flatten))
#elif defined(_MSC_VER) && defined(_M_X64)
#include <immintrin.h>
#include <intrin.h>
#define MOVERUNS_AVX2 1
#define MOVERUNS_AVX2_TARGET
#define MOVERUNS_AVX512_TARGET
#define MOVERUNS_FLATTEN
#endif

namespace MoveRuns {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// What each byte can be in a plain move.
enum ByteKind : unsigned char
{
    Other,   // not in a plain move
    Number,  // 0-9 . - +
    Blank,   // space, tab
    LineFeed,
    Return,
    LetterG,
    LetterF,
    LetterN,
    LetterY,
    LetterZ,
    LetterAxis, // X A B C U V W
    LetterArc   // I J K R: read by nobody here
};
struct ByteKinds
{
    std::array<ByteKind, 256> kind{};
    constexpr ByteKinds()
    {
        for (int c = '0'; c <= '9'; ++c)
            kind[size_t(c)] = Number;
        kind['.'] = kind['-'] = kind['+'] = Number;
        kind[' '] = kind['\t'] = Blank;
        kind['\n'] = LineFeed;
        kind['\r'] = Return;
        for (const char *l = "GFNYZXABCUVWIJKR"; *l; ++l) {
            const ByteKind k = *l == 'G' ? LetterG
                               : *l == 'F' ? LetterF
                               : *l == 'N' ? LetterN
                               : *l == 'Y' ? LetterY
                               : *l == 'Z' ? LetterZ
                               : (*l == 'I' || *l == 'J' || *l == 'K' || *l == 'R') ? LetterArc
                                                                                     : LetterAxis;
            kind[size_t(*l)] = kind[size_t(*l - 'A' + 'a')] = k;
        }
    }
    ByteKind operator()(char c) const { return kind[static_cast<unsigned char>(c)]; }
};
constexpr ByteKinds byteKind;

// An N word's value (after the letter, a run of Number bytes): its number,
// or -2 when it is not plain digits or too long to be a block number.
qint64 blockNumber(const char *v)
{
    qint64 number = 0;
    for (; byteKind(*v) == Number && number >= 0; ++v)
        number = isDigit(*v) && number < 100000000000LL ? number * 10 + (*v - '0') : -2;
    return number;
}

// A G word's value as a motion in tenths: "1", "01" -> 10; -1 when it is not G00 to G03.
int motionOf(const char *v, int size)
{
    const int g = size == 1 ? v[0] - '0' : (size == 2 && v[0] == '0') ? v[1] - '0' : -1;
    return g >= 0 && g <= 3 ? g * 10 : -1;
}

// Sixty-four bytes, a bit each (bit i: byte i). A classifier that sees the
// bytes around a block (Direct) gives `bad` itself: the bytes that rule their
// line out (a byte not in a plain move; a number after neither a letter nor a
// number; a letter without a number; a CR without its LF; a G word that is
// not G00 to G03) and leaves the classes those rules need unset. The others
// give the classes, and the scan applies the rules, carrying into the next
// block what they need of the bytes after a block (a rule's mark then falls on
// a later byte of the same line). A Z word alone is left to the scan, which
// sees whole lines.
struct Masks
{
    uint64_t bad = 0;
    uint64_t sameN = 0; // (vectors, a block looked for) an N word whose value may be the number looked for, as written
    uint64_t lf = 0, cr = 0, num = 0, digit = 0, letter = 0, other = 0, g = 0, n = 0, y = 0, z = 0, axis = 0, d03 = 0, d0 = 0;
};

// The number looked for as the digits after an N, for a classifier that
// compares them itself: a positive number of at most 12 digits (else count 0:
// the scan reads each N word).
struct Digits
{
    char bytes[16] = {};
    int count = 0;
    static Digits of(const Wanted &wanted)
    {
        Digits d;
        const std::string text = wanted.number > 0 ? std::to_string(wanted.number) : std::string();
        if (text.size() <= 12) {
            std::memcpy(d.bytes, text.data(), text.size());
            d.count = int(text.size());
        }
        return d;
    }
};

void classifyBytewise(const char *p, int count, Masks &m)
{
    m = Masks();
    for (int i = 0; i < count; ++i) {
        const uint64_t bit = uint64_t(1) << i;
        const char c = p[i];
        switch (byteKind(c)) {
        case Other: m.other |= bit; break;
        case Number:
            m.num |= bit;
            if (isDigit(c)) m.digit |= bit;
            if (c >= '0' && c <= '3') m.d03 |= bit;
            if (c == '0') m.d0 |= bit;
            break;
        case Blank: break;
        case LineFeed: m.lf |= bit; break;
        case Return: m.cr |= bit; break;
        case LetterG: m.g |= bit; break;
        case LetterF: break;
        case LetterN: m.n |= bit; break;
        case LetterY: m.y |= bit; m.axis |= bit; break;
        case LetterZ: m.z |= bit; break;
        case LetterAxis: m.axis |= bit; break;
        case LetterArc: break;
        }
        if (byteKind(c) >= LetterG) m.letter |= bit;
    }
}

struct ClassifyBytewise
{
    static constexpr bool Direct = false, Vector = false;
    void operator()(const char *p, const char *end, Masks &m) const
    {
        classifyBytewise(p, p < end ? int(std::min<qsizetype>(64, end - p)) : 0, m);
    }
};

#ifdef MOVERUNS_AVX2
// What the processor has (and the system saves the registers of).
struct Processor
{
    bool avx2 = false, avx512 = false;
    Processor()
    {
#if defined(_MSC_VER)
        int info[4];
        __cpuid(info, 0);
        if (info[0] < 7) return;
        __cpuid(info, 1);
        if (!(info[2] & (1 << 27)) || !(info[2] & (1 << 28)) || !(info[2] & (1 << 23))) return; // OSXSAVE, AVX, POPCNT
        const unsigned long long saved = _xgetbv(0);
        __cpuidex(info, 7, 0);
        avx2 = (saved & 6) == 6 && (info[1] & (1 << 5));
        avx512 = avx2 && (saved & 0xE6) == 0xE6 && (info[1] & (1 << 16)) && (info[1] & (1 << 30)); // AVX512F, AVX512BW
#else
        __builtin_cpu_init();
        avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
        avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#endif
    }
};
const Processor processor;

// Each byte's classes from two tables, one looked up by its low half, one by
// its high half: a class bit is set where both have it.
enum : unsigned char
{
    ALineFeed = 1,
    AReturn = 2,
    ADigit = 4,
    ASignOrPoint = 8, // + - .
    ADigit0To3 = 16,
    ADigit0 = 32,
    ASpace = 64,
    ATab = 128,
    BG = 1,
    BF = 2,
    BN = 4,
    BZ = 8,
    BAxisABC = 16,
    BAxisUVWXY = 32,
    BArcIJK = 64,
    BArcR = 128,
};
constexpr unsigned char tableA(int half, int v)
{
    if (half == 0) // low half
        return (v == 0xA ? ALineFeed : 0) | (v == 0xD ? AReturn : 0) | (v <= 9 ? ADigit : 0) |
               (v == 0xB || v == 0xD || v == 0xE ? ASignOrPoint : 0) | (v <= 3 ? ADigit0To3 : 0) | (v == 0 ? ADigit0 | ASpace : 0) |
               (v == 9 ? ATab : 0);
    return v == 0 ? ALineFeed | AReturn | ATab : v == 2 ? ASignOrPoint | ASpace : v == 3 ? ADigit | ADigit0To3 | ADigit0 : 0;
}
constexpr unsigned char tableB(int half, int v)
{
    if (half == 0)
        return (v == 7 ? BG : 0) | (v == 6 ? BF : 0) | (v == 0xE ? BN : 0) | (v == 0xA ? BZ : 0) | (v >= 1 && v <= 3 ? BAxisABC : 0) |
               (v >= 5 && v <= 9 ? BAxisUVWXY : 0) | (v >= 9 && v <= 0xB ? BArcIJK : 0) | (v == 2 ? BArcR : 0);
    return (v == 4 || v == 6) ? BG | BF | BN | BAxisABC | BArcIJK : (v == 5 || v == 7) ? BZ | BAxisUVWXY | BArcR : 0;
}

// A table for the byte shuffle: its 16 entries in each 16-byte lane (of 64 bytes).
struct Table
{
    alignas(64) std::array<unsigned char, 64> bytes{};
    constexpr Table(unsigned char (*t)(int, int), int half)
    {
        for (int i = 0; i < 64; ++i)
            bytes[size_t(i)] = t(half, i % 16);
    }
};
constexpr Table ALow{tableA, 0}, AHigh{tableA, 1}, BLow{tableB, 0}, BHigh{tableB, 1};

struct ClassifyAvx2
{
    MOVERUNS_AVX2_TARGET static __m256i load(const Table &t)
    {
        return _mm256_load_si256(reinterpret_cast<const __m256i *>(t.bytes.data()));
    }
    // Bit k of each byte, as a bit a byte.
    template <int k>
    MOVERUNS_AVX2_TARGET static uint32_t bit(__m256i x)
    {
        return uint32_t(_mm256_movemask_epi8(k == 7 ? x : _mm256_slli_epi16(x, 7 - k)));
    }
    MOVERUNS_AVX2_TARGET static uint32_t any(__m256i x, unsigned char bits)
    {
        return ~uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(x, _mm256_set1_epi8(char(bits))), _mm256_setzero_si256())));
    }
    // The masks of 32 bytes.
    struct Half
    {
        uint32_t lf, cr, num, digit, d03, d0, g, n, z, axis, y, letter, other; // (no F: a run's last F is looked for at its end)
    };
    MOVERUNS_AVX2_TARGET static Half half(const char *p)
    {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        const __m256i nibble = _mm256_set1_epi8(0x0F);
        const __m256i low = _mm256_and_si256(v, nibble);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble); // bytes from 0x80 on: no class
        const __m256i a = _mm256_and_si256(_mm256_shuffle_epi8(load(ALow), low), _mm256_shuffle_epi8(load(AHigh), high));
        const __m256i b = _mm256_and_si256(_mm256_shuffle_epi8(load(BLow), low), _mm256_shuffle_epi8(load(BHigh), high));
        const __m256i y = _mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('y'));
        const __m256i other = _mm256_cmpeq_epi8(_mm256_or_si256(a, b), _mm256_setzero_si256());
        return {bit<0>(a), bit<1>(a), any(a, ADigit | ASignOrPoint), bit<2>(a), bit<4>(a), bit<5>(a),
                bit<0>(b), bit<2>(b), bit<3>(b), any(b, BAxisABC | BAxisUVWXY),
                uint32_t(_mm256_movemask_epi8(y)), any(b, 0xFF), uint32_t(_mm256_movemask_epi8(other))};
    }
    // The N words whose value may be the digits: its first digit after the N
    // and its last where it would be (p[1] to p[63 + digits.count] are read).
    MOVERUNS_AVX2_TARGET static uint64_t sameEnds(const char *p, const Digits &digits)
    {
        const __m256i first = _mm256_set1_epi8(digits.bytes[0]), last = _mm256_set1_epi8(digits.bytes[digits.count - 1]);
        auto at = [](const char *q, __m256i c) MOVERUNS_AVX2_TARGET {
            return uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(q)), c))));
        };
        return (at(p + 1, first) | at(p + 33, first) << 32) & (at(p + digits.count, last) | at(p + 32 + digits.count, last) << 32);
    }
    MOVERUNS_AVX2_TARGET static void classify64(const char *p, Masks &m)
    {
        const Half h0 = half(p), h1 = half(p + 32);
        auto both = [](uint32_t lo, uint32_t hi) { return uint64_t(lo) | (uint64_t(hi) << 32); };
        m.lf = both(h0.lf, h1.lf);
        m.cr = both(h0.cr, h1.cr);
        m.num = both(h0.num, h1.num);
        m.digit = both(h0.digit, h1.digit);
        m.d03 = both(h0.d03, h1.d03);
        m.d0 = both(h0.d0, h1.d0);
        m.g = both(h0.g, h1.g);
        m.n = both(h0.n, h1.n);
        m.z = both(h0.z, h1.z);
        m.axis = both(h0.axis, h1.axis);
        m.y = both(h0.y, h1.y);
        m.letter = both(h0.letter, h1.letter);
        m.other = both(h0.other, h1.other);
    }
};

// The same 64 bytes at once, a mask a test, and the rules of a line on the
// classes of the byte before and the three after each byte (loaded again at
// those offsets: a classification costs less than carrying masks).
struct ClassifyAvx512
{
    MOVERUNS_AVX512_TARGET static __m512i table(const Table &t)
    {
        return _mm512_load_si512(t.bytes.data());
    }
    MOVERUNS_AVX512_TARGET static __m512i classes(const char *p, const Table &low, const Table &high)
    {
        const __m512i v = _mm512_loadu_si512(p);
        const __m512i nibble = _mm512_set1_epi8(0x0F);
        return _mm512_and_si512(_mm512_shuffle_epi8(table(low), _mm512_and_si512(v, nibble)),
                                _mm512_shuffle_epi8(table(high), _mm512_and_si512(_mm512_srli_epi16(v, 4), nibble)));
    }
    MOVERUNS_AVX512_TARGET static uint64_t has(__m512i x, unsigned char bits)
    {
        return uint64_t(_mm512_test_epi8_mask(x, _mm512_set1_epi8(char(bits))));
    }
    // The 64 bytes at `p`; p[-1] to p[66] are read.
    MOVERUNS_AVX512_TARGET static void classify64(const char *p, Masks &m)
    {
        const __m512i a = classes(p, ALow, AHigh), b = classes(p, BLow, BHigh);
        const __m512i aBefore = classes(p - 1, ALow, AHigh), bBefore = classes(p - 1, BLow, BHigh);
        const __m512i a1 = classes(p + 1, ALow, AHigh), a2 = classes(p + 2, ALow, AHigh), a3 = classes(p + 3, ALow, AHigh);
        const unsigned char number = ADigit | ASignOrPoint;
        const uint64_t num = has(a, number), letter = has(b, 0xFF), g = has(b, BG);
        const uint64_t other = ~has(_mm512_or_si512(a, b), 0xFF);
        const uint64_t wordBefore = has(aBefore, number) | has(bBefore, 0xFF);
        const uint64_t g0n = has(a1, ADigit0) & has(a2, ADigit0To3); // "G0" then 0 to 3
        const uint64_t badG = ~has(a1, ADigit0To3) | (has(a2, number) & ~g0n) | (g0n & has(a3, number));
        m.bad = other | (num & ~wordBefore) | (letter & ~has(a1, number)) | (has(a, AReturn) & ~has(a1, ALineFeed)) |
                (g & badG);
        m.lf = has(a, ALineFeed);
        m.num = num;
        m.digit = has(a, ADigit);
        m.n = has(b, BN);
        m.z = has(b, BZ);
        m.axis = has(b, BAxisABC | BAxisUVWXY);
        m.d0 = has(a, ADigit0);
        const __m512i v = _mm512_loadu_si512(p);
        m.y = uint64_t(_mm512_cmpeq_epi8_mask(_mm512_or_si512(v, _mm512_set1_epi8(0x20)), _mm512_set1_epi8('y')));
    }
    // As ClassifyAvx2::sameEnds.
    MOVERUNS_AVX512_TARGET static uint64_t sameEnds(const char *p, const Digits &digits)
    {
        return uint64_t(_mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p + 1), _mm512_set1_epi8(digits.bytes[0]))) &
               uint64_t(_mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p + digits.count), _mm512_set1_epi8(digits.bytes[digits.count - 1])));
    }
};
#endif

// a + b + carry, the carry out left in `carry`.
uint64_t addWithCarry(uint64_t a, uint64_t b, uint64_t &carry)
{
    const uint64_t s = a + b;
    const uint64_t sum = s + carry;
    carry = uint64_t(s < a) | uint64_t(sum < s);
    return sum;
}

int highest(uint64_t mask)
{
    return 63 - std::countl_zero(mask);
}
uint64_t upTo(int bit) // bits 0 to `bit`
{
    return bit >= 63 ? ~uint64_t(0) : (uint64_t(2) << bit) - 1;
}
uint64_t below(int bit) // bits 0 to `bit` - 1
{
    return (uint64_t(1) << bit) - 1;
}

// The last byte in [p, end) that is `lower` in either case (a lower-case
// letter), or null; `lfAfter`: the LFs from it to the end.
const char *lastWordBytewise(const char *p, const char *end, char lower, qint64 *lfAfter)
{
    qint64 lf = 0;
    for (const char *q = end; q > p;) {
        --q;
        if ((*q | 0x20) == lower) {
            *lfAfter = lf;
            return q;
        }
        lf += *q == '\n';
    }
    *lfAfter = lf;
    return nullptr;
}
#ifdef MOVERUNS_AVX2
MOVERUNS_AVX2_TARGET const char *lastWordAvx2(const char *p, const char *end, char lower, qint64 *lfAfter)
{
    qint64 lf = 0;
    const __m256i letter = _mm256_set1_epi8(lower), caseBit = _mm256_set1_epi8(0x20), lineFeed = _mm256_set1_epi8('\n');
    const char *q = end;
    for (; q - p >= 32; ) {
        q -= 32;
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q));
        const uint32_t hit = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_or_si256(v, caseBit), letter)));
        const uint32_t lfs = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lineFeed)));
        if (hit) {
            const int at = 31 - std::countl_zero(hit);
            *lfAfter = lf + std::popcount(lfs >> at);
            return q + at;
        }
        lf += std::popcount(lfs);
    }
    const char *found = lastWordBytewise(p, q, lower, lfAfter);
    *lfAfter += lf;
    return found;
}
#endif
template <bool Vector>
const char *lastWord(const char *p, const char *end, char lower, qint64 *lfAfter)
{
#ifdef MOVERUNS_AVX2
    if constexpr (Vector) return lastWordAvx2(p, end, lower, lfAfter);
#endif
    return lastWordBytewise(p, end, lower, lfAfter);
}

// One run from the line start `p` on, 64 bytes at a time: each byte looked at
// once, a line taken when none of its bytes rules it out. What rules a line
// out is marked at its byte, or at a byte after it in the same line (the
// bytes after a word's letter are looked at there, the marks carried into the
// next block). Returns where the first line not taken starts (`end` when all are).
template <typename Classify>
const char *scanRun(const char *base, const char *p, const char *end, const Wanted &wanted, const char *&textAt, Classify classify, Run &run)
{
    const std::string digits = wanted.number >= 0 ? std::to_string(wanted.number) : std::string();
    // The digits as the bytes of two words (a block number has at most 12),
    // compared with the bytes after an N in two loads.
    const int digitCount = int(digits.size());
    char digitBytes[16] = {}, maskBytes[16] = {};
    std::memcpy(digitBytes, digits.data(), size_t(std::min(digitCount, 16)));
    std::memset(maskBytes, 0xFF, size_t(std::min(digitCount, 16)));
    uint64_t digitsLow, digitsHigh, maskLow, maskHigh;
    std::memcpy(&digitsLow, digitBytes, 8);
    std::memcpy(&digitsHigh, digitBytes + 8, 8);
    std::memcpy(&maskLow, maskBytes, 8);
    std::memcpy(&maskHigh, maskBytes + 8, 8);
    auto sameDigits = [&](const char *v) {
        if (v + 16 > end) return std::memcmp(v, digits.data(), digits.size()) == 0;
        uint64_t low, high;
        std::memcpy(&low, v, 8);
        std::memcpy(&high, v + 8, 8);
        return ((low ^ digitsLow) & maskLow) == 0 && ((high ^ digitsHigh) & maskHigh) == 0;
    };
    qint64 lines = 0;
    bool y = false, pendingY = false;
    const char *lineStart = p;
    // Carried from the block before: the byte before is a letter or a number;
    // the bytes after a letter, a CR, a G word; the line going on holds a Z
    // word, another axis word.
    uint64_t previousWord = 0, afterLetter = 0, afterReturn = 0, afterG = 0, afterG0 = 0, afterG0n = 0;
    uint64_t carryZ = 0, carryAxis = 0;

    Masks cur;
    const char *stopAt = end;
    for (const char *block = p; block < end; block += 64) {
        classify(block, end, cur);
        const qsizetype count = std::min<qsizetype>(64, end - block);
        const uint64_t valid = count == 64 ? ~uint64_t(0) : below(int(count));

        uint64_t bad = cur.bad;
        if constexpr (!Classify::Direct) {
            bad = cur.other;
            const uint64_t word = cur.num | cur.letter;
            bad |= cur.num & ~((word << 1) | previousWord);         // a number not after a letter or a number
            const uint64_t letter1 = (cur.letter << 1) | afterLetter;
            bad |= letter1 & ~cur.num;                              // a letter without a number
            bad |= ((cur.cr << 1) | afterReturn) & ~cur.lf;         // a CR alone
            // G00 to G03: a digit 0 to 3 after the G; then no number, or "0" then 0 to 3 and no number.
            const uint64_t g1 = (cur.g << 1) | (afterG & 1);
            bad |= g1 & ~cur.d03;
            const uint64_t g2 = (g1 << 1) | (afterG >> 1);          // afterG's bit 1: a G ended the block before last
            const uint64_t zero2 = ((g1 & cur.d0) << 1) | afterG0;  // two after "G0"
            bad |= g2 & cur.num & ~(zero2 & cur.d03);
            const uint64_t zero3 = ((zero2 & cur.d03 & g2) << 1) | afterG0n; // three after "G0n"
            bad |= zero3 & cur.num;
            previousWord = word >> 63;
            afterLetter = cur.letter >> 63;
            afterReturn = cur.cr >> 63;
            afterG = (cur.g >> 63) | ((g1 >> 63) << 1);
            afterG0 = ((g1 & cur.d0) >> 63);
            afterG0n = (zero2 & cur.d03 & g2) >> 63;
        }
        // A line with a Z word and no other axis: its LF. Adding a word's bit to
        // the line's non-LF bits carries up to the line's LF.
        const uint64_t notLf = ~cur.lf;
        const uint64_t withZ = addWithCarry(cur.z, notLf, carryZ);
        const uint64_t withAxis = addWithCarry(cur.axis, notLf, carryAxis);
        bad |= cur.lf & withZ & ~withAxis;
        bool eachN = !digits.empty();
        if constexpr (Classify::Vector) {
            if (classify.digits.count > 0) {
                // The values of the N words as runs of numbers: adding each
                // value's first bit carries through it. A sign or point in one
                // is no block number; one the same as the number looked for is
                // the block. A value with a leading zero, of 12 bytes or more,
                // or not ended in the block is read on its own.
                eachN = false;
                const uint64_t starts = (cur.n << 1) & cur.num;
                const uint64_t sum = cur.num + starts;
                const uint64_t values = cur.num & ~sum;
                bad |= values & ~cur.digit;
                for (uint64_t same = cur.sameN & valid; same; same &= same - 1) {
                    const char *v = block + std::countr_zero(same) + 1;
                    if (sameDigits(v) && byteKind(v[digitCount]) != Number) bad |= same & -same;
                }
                uint64_t slow = cur.n & ((cur.d0 >> 1) | (values >> 12) | (uint64_t(1) << 63));
                if (sum < cur.num && (cur.n & below(63))) slow |= uint64_t(1) << highest(cur.n & below(63));
                for (slow &= valid; slow; slow &= slow - 1) {
                    const int bit = std::countr_zero(slow);
                    const qint64 number = blockNumber(block + bit + 1);
                    if (number == -2 || number == wanted.number) bad |= uint64_t(1) << bit;
                }
            }
        }
        if (eachN) {
            for (uint64_t n = cur.n & valid; n; n &= n - 1) {
                const int bit = std::countr_zero(n);
                const char *v = block + bit + 1;
                if (bit < 48) { // the value's bytes from the masks: its length, a sign or point, a leading zero
                    const int size = std::countr_zero(~(cur.num >> (bit + 1)));
                    if (size < 12 && !((cur.num & ~cur.digit) >> (bit + 1) & below(size)) && *v != '0') {
                        if (size == digitCount && sameDigits(v)) bad |= uint64_t(1) << bit;
                        continue;
                    }
                }
                const qint64 number = blockNumber(v);
                if (number == -2 || number == wanted.number) bad |= uint64_t(1) << bit;
            }
        }
        if (textAt < block + count) bad |= uint64_t(1) << (textAt - block);
        bad &= valid;

        uint64_t taken = valid;
        if (bad) {
            const uint64_t lfBefore = cur.lf & below(std::countr_zero(bad));
            taken = lfBefore ? upTo(highest(lfBefore)) : 0;
            stopAt = lfBefore ? block + highest(lfBefore) + 1 : lineStart;
        }

        // The lines taken, a Y word in them (one in a line not yet ended
        // counts once the line is taken).
        const uint64_t lfTaken = cur.lf & taken;
        uint64_t partial = taken;
        if (lfTaken) {
            const int lastLf = highest(lfTaken);
            const uint64_t ended = upTo(lastLf);
            y = y || pendingY || (cur.y & ended);
            lines += std::popcount(lfTaken);
            lineStart = block + lastLf + 1;
            partial = taken & ~ended;
            pendingY = false;
        }
        pendingY = pendingY || (cur.y & partial);
        if (bad) break;
    }

    // The last G and F words of the lines taken, looked for from the run's
    // end (in a run a G or F byte is a word's letter), and their lines.
    run.lines = lines;
    qint64 after = 0;
    if (const char *g = lastWord<Classify::Vector>(p, lineStart, 'g', &after)) {
        const char *v = g + 1;
        run.motion = motionOf(v, isDigit(v[1]) ? 2 : 1);
        run.motionAt = lines - after + 1;
    }
    if (const char *f = lastWord<Classify::Vector>(p, lineStart, 'f', &after)) {
        const char *v = f + 1;
        int size = 0;
        while (byteKind(v[size]) == Number)
            ++size;
        run.feedAt = v - base;
        run.feedSize = size;
        run.feedLine = lines - after + 1;
    }
    run.y = y;
    return stopAt;
}

#ifdef MOVERUNS_AVX2
// The 64 bytes at `p` by a vector classifier; near the end of the bytes, a
// copy padded with zeros (never a byte past the end is read), the padding
// left out. A Direct one reads the byte before the 64 and three after them: a
// zero there is a byte in no plain move, and no rule looks past a line's LF
// but through digits.
template <typename Wide, bool IsDirect>
struct ClassifyVector
{
    static constexpr bool Direct = IsDirect, Vector = true;
    static constexpr int Before = Direct ? 1 : 0;
    Digits digits; // the candidates for the block looked for (sameN) found here
    // The N words whose first and last digits fit and whose value ends there
    // (where the masks tell; the scan compares them whole).
    void classify64(const char *p, Masks &m) const
    {
        Wide::classify64(p, m);
        if (digits.count > 0) m.sameN = m.n & Wide::sameEnds(p, digits) & ~(m.num >> (digits.count + 1));
    }
    void operator()(const char *p, const char *end, Masks &m) const
    {
        const qsizetype left = p < end ? end - p : 0;
        const int after = std::max(Direct ? 3 : 0, digits.count);
        if (left >= 64 + after) {
            classify64(p, m);
            return;
        }
        m = Masks();
        if (left == 0) return;
        alignas(64) char padded[Before + 64 + 13 + 64] = {};
        std::memcpy(padded, p - Before, size_t(Before + left));
        classify64(padded + Before, m);
        const uint64_t valid = left >= 64 ? ~uint64_t(0) : (uint64_t(1) << left) - 1;
        for (uint64_t *x : {&m.bad, &m.sameN, &m.lf, &m.cr, &m.num, &m.digit, &m.letter, &m.other, &m.g, &m.n, &m.y, &m.z,
                            &m.axis, &m.d03, &m.d0})
            *x &= valid;
    }
};

MOVERUNS_AVX2_TARGET MOVERUNS_FLATTEN const char *scanRunAvx2(const char *base, const char *p, const char *end, const Wanted &wanted,
                                                              const char *&textAt, Run &run)
{
    return scanRun(base, p, end, wanted, textAt, ClassifyVector<ClassifyAvx2, false>{Digits::of(wanted)}, run);
}
MOVERUNS_AVX512_TARGET MOVERUNS_FLATTEN const char *scanRunAvx512(const char *base, const char *p, const char *end, const Wanted &wanted,
                                                                  const char *&textAt, Run &run)
{
    return scanRun(base, p, end, wanted, textAt, ClassifyVector<ClassifyAvx512, true>{Digits::of(wanted)}, run);
}
#endif

} // namespace

bool available(Scan scan)
{
    switch (scan) {
    case Scan::Best: return true;
    case Scan::Bytewise: return true;
#ifdef MOVERUNS_AVX2
    case Scan::Vector256: return processor.avx2;
    case Scan::Vector512: return processor.avx512;
#else
    case Scan::Vector256:
    case Scan::Vector512: return false;
#endif
    }
    return false;
}

const char *afterLastLineFeed(const char *p, const char *end)
{
    while (end > p && end[-1] != '\n')
        --end;
    return end;
}

const char *findText(const char *p, const char *end, const QByteArray &upperNeedle)
{
    const char up = upperNeedle.at(0);
    const char low = (up >= 'A' && up <= 'Z') ? char(up - 'A' + 'a') : up;
    const char *a = static_cast<const char *>(std::memchr(p, up, size_t(end - p)));
    const char *b = low == up ? nullptr : static_cast<const char *>(std::memchr(p, low, size_t((a ? a : end) - p)));
    return b ? b : (a ? a : end);
}

const char *plainMove(const char *p, const char *end, PlainMove *m, qint64 wantedNumber)
{
    *m = PlainMove();
    if (p >= end) return nullptr;
    unsigned axes = 0; // 1 Y, 2 Z, 4 any other
    for (;;) {
        const ByteKind k = byteKind(*p);
        if (k == Blank) {
            ++p;
            continue;
        }
        if (k == LineFeed) break;
        if (k == Return) {
            if (p[1] != '\n') return nullptr;
            ++p;
            break;
        }
        if (k < LetterG) return nullptr;
        const char *v = ++p;
        while (byteKind(*p) == Number)
            ++p;
        const int size = int(p - v);
        if (size == 0 || byteKind(*p) == Other) return nullptr;
        switch (k) {
        case LetterG:
            m->motion = motionOf(v, size);
            if (m->motion < 0) return nullptr; // G00 to G03, nothing else
            break;
        case LetterF:
            m->feed = v;
            m->feedSize = size;
            break;
        case LetterN:
            if (wantedNumber >= 0) {
                const qint64 number = blockNumber(v);
                m->wanted = m->wanted || number == -2 || number == wantedNumber;
            }
            break;
        case LetterY: axes |= 1; break;
        case LetterZ: axes |= 2; break;
        case LetterAxis: axes |= 4; break;
        default: break;
        }
    }
    if (axes == 2) return nullptr; // Z alone: maybe a safe point
    m->y = axes & 1;
    return p;
}

void findRuns(const char *bytes, qsizetype size, const Wanted &wanted, std::vector<Run> &runs, Scan scan)
{
    if (scan == Scan::Best)
        scan = available(Scan::Vector512) ? Scan::Vector512 : available(Scan::Vector256) ? Scan::Vector256 : Scan::Best;
    if (!available(scan)) {
        findRunsLineByLine(bytes, size, wanted, runs);
        return;
    }
    runs.clear();
    const char *first = static_cast<const char *>(std::memchr(bytes, '\n', size_t(size)));
    if (!first) return;
    const char *p = first + 1;
    const char *end = afterLastLineFeed(p, bytes + size); // a partial last line is the next piece's
    const char *textAt = wanted.needle.isEmpty() ? end : findText(p, end, wanted.needle);
    while (p < end) {
        Run run;
        run.start = p - bytes;
        switch (scan) {
#ifdef MOVERUNS_AVX2
        case Scan::Vector512: p = scanRunAvx512(bytes, p, end, wanted, textAt, run); break;
        case Scan::Vector256: p = scanRunAvx2(bytes, p, end, wanted, textAt, run); break;
#endif
        default: p = scanRun(bytes, p, end, wanted, textAt, ClassifyBytewise{}, run); break;
        }
        run.end = p - bytes;
        runs.push_back(run);
        if (p == end) break;
        p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p))) + 1; // the line the full reading takes
        if (textAt < p) textAt = findText(p, end, wanted.needle);
    }
}

void findRunsLineByLine(const char *bytes, qsizetype size, const Wanted &wanted, std::vector<Run> &runs)
{
    runs.clear();
    const char *base = bytes;
    const char *first = static_cast<const char *>(std::memchr(base, '\n', size_t(size)));
    if (!first) return;
    const char *p = first + 1;
    const char *end = afterLastLineFeed(p, base + size);
    const char *textAt = wanted.needle.isEmpty() ? end : findText(p, end, wanted.needle);
    PlainMove m;
    while (p < end) {
        Run run;
        run.start = p - base;
        while (p < end) {
            const char *lf = plainMove(p, end, &m, wanted.number);
            if (!lf || m.wanted) break;
            if (textAt < lf) {
                if (textAt >= p) break;
                textAt = findText(p, end, wanted.needle);
                if (textAt < lf) break;
            }
            ++run.lines;
            if (m.motion >= 0) {
                run.motion = m.motion;
                run.motionAt = run.lines;
            }
            if (m.feed) {
                run.feedAt = m.feed - base;
                run.feedSize = m.feedSize;
                run.feedLine = run.lines;
            }
            run.y = run.y || m.y;
            p = lf + 1;
        }
        run.end = p - base;
        runs.push_back(run);
        const char *lf = p < end ? static_cast<const char *>(std::memchr(p, '\n', size_t(end - p))) : nullptr;
        if (!lf) break;
        p = lf + 1;
    }
}

} // namespace MoveRuns
