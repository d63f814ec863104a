// tests/runtime/utf8_test.cpp: UTF-8 encoding, decoding, counting and comparison, checked against python3's own UTF-8 at test time.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/utf8.h"

namespace {

// python3 writes the expectations, one case a line:
//   E <code point> <utf-8 hex>              encoding of one code point
//   L <utf-8 hex> <code points>             a text and its length (truncated tails count once)
//   C <a hex> <b hex> <difference>          utf8_compare result (code point difference at the stop)
//   F <a hex> <b hex> <difference>          the same walk under the simple lowercase mapping
//   N <a hex> <b hex> <n> <difference>      the walk limited to n code points
const char* const PYTHON_SCRIPT = R"PY(
import random
rng = random.Random(20261214)
hx = lambda s: s.encode('utf-8', 'surrogatepass').hex() or '-'
points = [0, 1, 0x41, 0x7F, 0x80, 0xE9, 0x416, 0x7FF, 0x800, 0x20AC, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF,
          0x10000, 0x1F600, 0x10FFFF]
for cp in points[1:]:
    print('E', cp, hx(chr(cp)))
pool = [chr(c) for c in [0x61, 0x5A, 0x7F, 0xE9, 0xFF, 0x416, 0x7FF, 0x800, 0x4E2D, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF]]
def text(n): return ''.join(rng.choice(pool) for _ in range(n))
def walk(a, b, fold, limit=None):
    i = 0
    while limit is None or i < limit:
        ca = ord(a[i]) if i < len(a) else 0
        cb = ord(b[i]) if i < len(b) else 0
        same = fold(ca) == fold(cb)
        if not same or ca == 0 or cb == 0: return ca - cb
        i += 1
    return 0
ident = lambda c: c
for _ in range(60):
    s = text(rng.randrange(0, 12))
    print('L', hx(s), len(s))
    # a truncated last character counts once and ends the text
    for c in [chr(0xE9), chr(0x4E2D), chr(0x1F600)]:
        enc = c.encode('utf-8')
        for cut in range(1, len(enc)):
            print('L', (s.encode('utf-8') + enc[:cut]).hex(), len(s) + 1)
for _ in range(200):
    a = text(rng.randrange(0, 6)); b = a[:rng.randrange(0, len(a) + 1)] + text(rng.randrange(0, 3))
    print('C', hx(a), hx(b), walk(a, b, ident))
    n = rng.randrange(0, 6)
    print('N', hx(a), hx(b), n, walk(a, b, ident, n))
cased = [c for c in list(range(0x41, 0x5B)) + list(range(0xC0, 0xDF)) + list(range(0x391, 0x3AA)) +
         list(range(0x410, 0x430)) + list(range(0x10400, 0x10428)) if chr(c).lower() != chr(c) and len(chr(c).lower()) == 1]
def low(c):
    l = chr(c).lower() if c else ''
    return ord(l) if len(l) == 1 else c
for _ in range(200):
    a = [rng.choice(cased) for _ in range(rng.randrange(1, 5))]
    b = [low(c) if rng.random() < 0.6 else c for c in a]
    if rng.random() < 0.3: b[rng.randrange(len(b))] = rng.choice(cased)
    A = ''.join(map(chr, a)); B = ''.join(map(chr, b))
    print('F', hx(A), hx(B), walk(A, B, low))
)PY";

// Turns a hex field back into bytes, two digits at a time, so "c3a9" gives the bytes C3 A9. The
// script prints "-" for an empty text, because reading fields with >> skips spaces and would lose
// an empty one.
std::string unhex(const std::string& h)
{
    std::string out;
    if (h == "-") return out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out += char(std::strtoul(h.substr(i, 2).c_str(), nullptr, 16));
    return out;
}

// Gives lowercase digits, the form python's hex() prints, so the two strings compare directly. An
// empty text gives "" here, not the "-" of the script.
std::string hex(const std::string& s)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The unsigned type keeps the index in range: 0xC3 picks digits 12 and 3, while a signed char
    // would shift to a negative index.
    for (unsigned char c : s) { out += digits[c >> 4]; out += digits[c & 15]; }
    return out;
}

// An exact-size heap copy, so that a read past the terminating zero is caught by ASan.
struct HeapText {
    explicit HeapText(const std::string& s) : p(new char[s.size() + 1]) { std::memcpy(p, s.c_str(), s.size() + 1); }
    ~HeapText() { delete[] p; }
    // Each object frees its own block in the destructor, so a copy would free the same block
    // twice.
    HeapText(const HeapText&) = delete;
    HeapText& operator=(const HeapText&) = delete;
    char* p;
};

// Writes the script to a file, runs it and returns its output, one case per element. If the file
// or the pipe can't be opened the result is empty, which the caller's size check turns into a
// failure.
std::vector<std::string> python_cases()
{
    const char* dir = std::getenv("PLAYER_BINARY_DIR");
    const std::string path = std::string(dir ? dir : "/tmp") + "/utf8_expectations.py";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return {};
    std::fputs(PYTHON_SCRIPT, f);
    // Closing flushes the script to disk before python3 opens it.
    std::fclose(f);
    std::vector<std::string> lines;
    FILE* p = popen(("python3 " + path).c_str(), "r");
    if (!p) return {};
    char buf[4096];
    // A line's longest field is 47 bytes, or 94 hex digits, so each read gets a whole line and no
    // case is split in two.
    while (std::fgets(buf, sizeof buf, p)) {
        std::string line(buf);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        lines.push_back(line);
    }
    // popen succeeds as soon as the shell starts, so a missing python3 or a script error shows
    // only in this exit status.
    EXPECT_EQ(pclose(p), 0) << "python3 failed";
    return lines;
}

}  // namespace

TEST(Utf8, AgreesWithPython)
{
    const std::vector<std::string> lines = python_cases();
    // A full run prints 1036 cases: 16 E, 420 L and 200 each of C, N and F.
    ASSERT_GT(lines.size(), 500u) << "python3 gave no expectations";
    int checked[128] = {};
    for (const std::string& line : lines) {
        std::istringstream in(line);
        char tag;
        in >> tag;
        SCOPED_TRACE(line);
        if (tag == 'E') {
            uint32_t cp;
            std::string bytes;
            in >> cp >> bytes;
            char out[8] = {};
            char* pos = out;
            utf8_encode(pos, cp);
            // The encoder moves pos past what it wrote, so the range from out to pos is exactly
            // the encoded character.
            EXPECT_EQ(hex(std::string(out, pos)), bytes);
            EXPECT_EQ(utf8_encoded_length(cp), int32_t(bytes.size() / 2));
            HeapText t(unhex(bytes));
            const char* q = t.p;
            // This decode must leave q in place: the next call has to read the same code point
            // again and only then advance by the encoded size, two hex digits to a byte.
            EXPECT_EQ(utf8_decode_at(q), cp);
            EXPECT_EQ(utf8_decode_next(q), cp);
            EXPECT_EQ(q, t.p + bytes.size() / 2);
        } else if (tag == 'L') {
            std::string bytes;
            int32_t n;
            in >> bytes >> n;
            HeapText t(unhex(bytes));
            EXPECT_EQ(utf8_length(t.p), n);
            TextCursor cur;
            text_cursor_init(&cur, t.p);
            // Stepping with the cursor must count as utf8_length does, also for a cut tail: the
            // lone bytes E2 82 are one step that ends on the terminating zero, not past it.
            int32_t steps = 0;
            while (*cur.pos) { utf8_cursor_next(&cur); ++steps; }
            EXPECT_EQ(steps, n);
            EXPECT_EQ(cur.pos, t.p + cur.length);  // stopped exactly at the terminating zero
        } else if (tag == 'C' || tag == 'F') {
            std::string a, b;
            int32_t diff;
            in >> a >> b >> diff;
            HeapText ta(unhex(a)), tb(unhex(b));
            EXPECT_EQ(tag == 'C' ? utf8_compare(ta.p, tb.p) : utf8_walk_compare(ta.p, tb.p), diff);
        } else if (tag == 'N') {
            std::string a, b;
            int32_t n, diff;
            in >> a >> b >> n >> diff;
            HeapText ta(unhex(a)), tb(unhex(b));
            EXPECT_EQ(utf8_compare_n(ta.p, tb.p, n), diff);
        } else {
            ADD_FAILURE() << "unknown line";
        }
        // The mask keeps the index within the 128 counters whatever byte the tag holds.
        ++checked[uint8_t(tag) & 127];
    }
    // Without this, a kind of case that the script stopped printing would go untested unnoticed.
    for (char tag : {'E', 'L', 'C', 'F', 'N'}) EXPECT_GT(checked[int(tag)], 0) << tag;
}

TEST(Utf8, MalformedInputIsSteppedOverByItsLeadByte)
{
    struct Case { const char* name; std::string bytes; std::vector<uint32_t> points; };
    // The expected points follow from the lead byte's class with the following bytes masked to six
    // bits: 0x80 'a' gives 0 << 6 | 0x21, and E2 82 with the zero gives 0x2080. Literals are split
    // where a following letter would be read as part of the hex escape.
    const Case cases[] = {
        {"lone continuation takes the next byte", "\x80" "abc", {0x21, 'b', 'c'}},
        {"0xFF lead reads as three bytes", "\xFF" "AB" "C", {0xF042, 'C'}},
        {"0xF8 lead reads as three bytes", "\xF8\x80\x80", {0x8000}},
        {"overlong two-byte zero", "\xC0\x80" "x", {0, 'x'}},
        {"four-byte above U+10FFFF", "\xF7\xBF\xBF\xBF", {0x1FFFFF}},
        {"cut at the zero", "a\xE2\x82", {'a', 0x2080}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeapText t(c.bytes);
        const char* p = t.p;
        // The loop below ends on a zero byte, not on a decoded zero, so the overlong C0 80 yields
        // 0 and the walk goes on to 'x'.
        std::vector<uint32_t> got;
        while (*p) got.push_back(utf8_decode_next(p));
        EXPECT_EQ(got, c.points);
        // For the cut text this shows that the zero was used as a following byte but not stepped
        // over.
        EXPECT_EQ(p, t.p + c.bytes.size());
        EXPECT_EQ(utf8_length(t.p), int32_t(c.points.size()));
    }
}

TEST(Utf8, SpecificWalksAndLastSeparator)
{
    EXPECT_EQ(utf8_compare("", ""), 0);
    EXPECT_EQ(utf8_compare("ab", "ac"), -1);
    // The shorter text supplies its terminating zero at the stop, so the result is 'c' - 0.
    EXPECT_EQ(utf8_compare("abc", "ab"), 'c');
    EXPECT_EQ(utf8_walk_compare("ABC", "abc"), 0);
    EXPECT_EQ(utf8_walk_compare("\xD0\x96", "\xD0\xB6"), 0);  // Ж and ж: folded above 255
    EXPECT_EQ(utf8_walk_compare("a", "B"), 'a' - 'B');        // difference of the unfolded points
    EXPECT_EQ(utf8_compare_n("abcd", "abxy", 2), 0);
    // The limit of 3 just reaches the first difference, 99 - 120 = -21; with 2 the walk ends
    // before it.
    EXPECT_EQ(utf8_compare_n("abcd", "abxy", 3), 'c' - 'x');

    // The euro sign takes bytes 8 to 10, which puts the dot at byte 15: results are byte
    // positions, not character counts.
    const char* path = "dir\\sub/\xE2\x82\xAC" "file.txt";
    EXPECT_EQ(utf8_find_last_either(path, '\\', '/'), path + 7);
    EXPECT_EQ(utf8_find_last_either(path, '.', '.'), path + 15);
    EXPECT_EQ(utf8_find_last_either("plain", '\\', '/'), nullptr);
    EXPECT_EQ(utf8_find_last_either("", '\\', '/'), nullptr);
}

// For 0x1F600 the pair comes from 0xF600, the value less 0x10000: its upper bits 0x3D give 0xD83D
// and its low ten bits 0x200 give 0xDE00.
TEST(Utf16, CodePointsBecomeOneUnitOrASurrogatePair)
{
    struct Row {
        uint32_t code_point;
        int32_t units;
        uint16_t first, second;
    } rows[] = {{0x41, 1, 0x41, 0},           {0xFFFF, 1, 0xFFFF, 0},       {0x10000, 2, 0xD800, 0xDC00},
                {0x1F600, 2, 0xD83D, 0xDE00}, {0x10FFFF, 2, 0xDBFF, 0xDFFF}};
    for (const Row& r : rows) {
        // Both start at zero, so the rows with one unit can expect 0 as the second.
        uint16_t first = 0, second = 0;
        EXPECT_EQ(utf16_encode(r.code_point, &first, &second), r.units) << r.code_point;
        EXPECT_EQ(first, r.first) << r.code_point;
        EXPECT_EQ(second, r.second) << r.code_point;
    }
}
