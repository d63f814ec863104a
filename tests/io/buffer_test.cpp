// tests/io/buffer_test.cpp: the buffer class: data types against python3's struct and numpy,
// alignment and wrapping, seeks, growth, hostile sizes and offsets, the string read helper and the
// header records of files and base64 texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "io/buffer.h"
#include "io/half_float.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/io/buffer_folders.h"

namespace {

// Owns one ScriptValue and clears it on destruction. The static makers cover what a double cannot
// carry: texts, and 64-bit integers above 2^53.
struct V {
    ScriptValue v;
    V() { value_set_released(&v); }
    explicit V(double d) : V() { value_set_real(&v, d); }
    static V i64(int64_t i) { V x; value_set_int64(&x.v, i); return x; }
    static V text(const char* t) { V x; value_set_string(&x.v, t); return x; }
    // Items are copied into vectors, and every copy clears its value in the end. Copying through
    // value_copy, onto a target already in the released state, avoids duplicating the raw members.
    V(const V& o) : V() { value_copy(&v, &o.v); }
    ~V() { value_clear(&v); }
    const ScriptValue* operator&() const { return &v; }
    ScriptValue* get() { return &v; }
};

// High digit first and in lower case, as python's bytes.hex() prints it, so the two texts can be
// compared directly: byte 0xEF gives "ef".
std::string hex(const uint8_t* p, size_t n)
{
    static const char D[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += D[p[i] >> 4];
        s += D[p[i] & 15];
    }
    return s;
}

// One value of every data type, with what python3's struct makes of it and the kind a read gives.
struct Item {
    int32_t type;
    V value;
    const char* format;  // struct format letter, or "s" for texts
    const char* python_value;
    // The kind expected from a little-endian buffer. In network order the test expects a real for
    // every number instead, and this field then just tells texts from numbers.
    uint32_t read_kind;
};

// The list depends on the byte order: network order has no half floats, and it gets a 64-bit value
// that survives being read back as a real.
std::vector<Item> items(bool net)
{
    std::vector<Item> out;
    out.push_back({BUFFER_U8, V(200), "B", "200", VALUE_INT32});
    out.push_back({BUFFER_S8, V(-5), "b", "-5", VALUE_INT32});
    out.push_back({BUFFER_U16, V(60000), "H", "60000", VALUE_INT32});
    out.push_back({BUFFER_S16, V(-1234), "h", "-1234", VALUE_INT32});
    // 4000000000 is above INT32_MAX, so an int32 could not hold what the read returns.
    out.push_back({BUFFER_U32, V(4000000000.0), "I", "4000000000", VALUE_INT64});
    out.push_back({BUFFER_S32, V(-123456789), "i", "-123456789", VALUE_INT32});
    if (!net) out.push_back({BUFFER_F16, V(1.5), "e", "1.5", VALUE_REAL});
    out.push_back({BUFFER_F32, V(3.25), "f", "3.25", VALUE_REAL});
    out.push_back({BUFFER_F64, V(1e300), "d", "1e300", VALUE_REAL});
    out.push_back({BUFFER_BOOL, V(1.0), "?", "True", VALUE_INT32});
    out.push_back({BUFFER_STRING, V::text("hi"), "s", "b'hi\\x00'", VALUE_STRING});
    if (net) {
        // This is 2^40 + 3, so the halves are 256 and 3 and swapping them would show. It is also
        // below 2^53 and therefore exact as a double.
        out.push_back({BUFFER_U64, V(1099511627779.0), "Q", "1099511627779", VALUE_INT64});
    } else {
        // Too many significant bits for a double, so it is set as an integer. The saved bytes
        // check it exactly; the later comparison as reals is looser.
        out.push_back({BUFFER_U64, V::i64(0x0123456789ABCDEF), "Q", "0x0123456789ABCDEF", VALUE_INT64});
    }
    // Must stay last: its bytes have no terminating zero, so a reader could run on into whatever
    // was written after it.
    out.push_back({BUFFER_TEXT, V::text("xyz"), "s", "b'xyz'", VALUE_STRING});
    return out;
}

// What python3 packs for the items at an alignment: zero padding up to each aligned offset; in
// network order 64-bit values are two big-endian 32-bit halves, the low half first.
std::string python_bytes(const std::vector<Item>& list, int32_t alignment, bool net)
{
    std::ostringstream py;
    py << "import struct\nout = b''\nA = " << alignment << "\n";
    // Swaps the halves of a big-endian 64-bit value. 2^40 + 3 packs as 00000100 00000003 and
    // becomes 00000003 00000100.
    py << "def lohi(b):\n    return b[4:8] + b[0:4]\n";
    for (const Item& it : list) {
        // Python's % is not negative here, so this is the distance to the next multiple: length 3
        // at alignment 4 gives 1, length 4 gives 0.
        py << "out += b'\\0' * (-len(out) % A)\n";
        const std::string f = it.format;
        if (f == "s") {
            py << "out += " << it.python_value << "\n";
        } else if (net && (f == "Q" || f == "d")) {
            py << "out += lohi(struct.pack('>" << f << "', " << it.python_value << "))\n";
        } else {
            py << "out += struct.pack('" << (net ? ">" : "<") << f << "', " << it.python_value << ")\n";
        }
    }
    py << "print(out.hex())\n";
    std::string output;
    // An ASSERT macro cannot be used in a function that returns a value; a failed script is
    // reported here and then shows again as a mismatch at the caller.
    EXPECT_TRUE(python_run_code(py.str(), {}, output));
    return output.substr(0, output.find('\n'));
}

class BufferTypes : public BufferFolders {};

// Writes the whole list, compares the saved file with python's bytes, then rewinds and reads the
// list back. The second pass checks value and kind, which the file cannot show.
TEST_F(BufferTypes, EveryTypeAtEveryAlignmentSavesAsPythonPacksAndReadsBackItsKind)
{
    for (int32_t type : {BUFFER_FIXED, BUFFER_GROW, BUFFER_WRAP, BUFFER_NET_ORDER}) {
        const bool net = type == BUFFER_NET_ORDER;
        const std::vector<Item> list = items(net);
        for (int32_t alignment : {1, 2, 4, 8}) {
            SCOPED_TRACE("type " + std::to_string(type) + " alignment " + std::to_string(alignment));
            // The growing buffer starts at 1 byte so that the list forces it to grow. For the
            // others 256 is ample: at alignment 8 each of the 13 items takes at most 8 bytes, 104
            // in all, so the wrapping buffer does not wrap.
            std::unique_ptr<Buffer> b(buffer_construct(type == BUFFER_GROW ? 1 : 256, type, alignment));
            for (const Item& it : list) ASSERT_EQ(b->write_typed(it.type, &it.value), 0) << it.type;
            // A size of -1 from offset 0 saves what was written, not the unused rest of the 256
            // bytes, so the file's length is checked as well.
            ASSERT_TRUE(b->save_region("typed.bin", 0, -1));
            const std::string file = saved("typed.bin");
            EXPECT_EQ(hex(reinterpret_cast<const uint8_t*>(file.data()), file.size()), python_bytes(list, alignment, net));
            b->seek(0, 0);
            for (const Item& it : list) {
                V out;
                ASSERT_EQ(b->read_typed(it.type, out.get()), 0) << it.type;
                // Numbers read from a network-order buffer are expected as reals whatever their
                // stored type; texts keep their kind.
                EXPECT_EQ(value_kind(&out.v), net && it.read_kind != VALUE_STRING ? VALUE_REAL : it.read_kind) << it.type;
                if (it.read_kind == VALUE_STRING) {
                    EXPECT_STREQ(value_get_text(&out.v)->text, value_get_text(&it.value.v)->text);
                } else {
                    EXPECT_EQ(value_as_real(&out.v), it.type == BUFFER_BOOL ? 1.0 : value_as_real(&it.value.v)) << it.type;
                }
            }
        }
    }
}

TEST(BufferHalf, AllHalvesDecodeAsNumpyAndRandomFloatsEncodeAsNumpy)
{
    std::string out;
    ASSERT_TRUE(python_run_code("import numpy as np\n"
                                "h = np.arange(65536, dtype=np.uint32).astype(np.uint16).view(np.float16)\n"
                                "import sys\nsys.stdout.write(h.astype(np.float32).view(np.uint32).tobytes().hex())\n",
                                {}, out));
    // One float per 16-bit pattern, each printed as 4 bytes or 8 hex digits; the slices below rely
    // on this length.
    ASSERT_EQ(out.size(), 65536u * 8);
    int mismatches = 0;
    for (uint32_t h = 0; h < 65536; ++h) {
        const float f = half_to_float(uint16_t(h));
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        uint32_t expected = 0;
        // The digits come in memory order, low byte first, so the value is put together from byte
        // 3 down. For 1.0 python prints 0000803f and this gives 0x3F800000.
        for (int i = 3; i >= 0; --i) expected = expected << 8 | uint32_t(std::stoul(out.substr(h * 8 + size_t(i) * 2, 2), nullptr, 16));
        // Bits are compared, not floats, since a NaN is not equal to itself and -0 equals 0. After
        // four reports further mismatches are just counted, to keep the log short.
        if (bits != expected && ++mismatches < 5) ADD_FAILURE() << std::hex << h << ": " << bits << " vs " << expected;
    }
    // Random floats in the normal half range, away from ties (numpy rounds ties to even).
    std::mt19937 rng(32);
    std::vector<float> floats;
    std::string input;
    while (floats.size() < 20000) {
        uint32_t bits = rng();
        float f;
        std::memcpy(&f, &bits, 4);
        const float m = std::fabs(f);
        // Keeps values from 2^-14, the smallest normal half, up to but not including 65504, the
        // largest. The negated test also drops NaN. A float has 13 more fraction bits than a half,
        // so low bits of exactly 0x1000 mark a tie.
        if (!(m >= 6.103515625e-05f && m < 65504.0f) || (bits & 0x1FFFu) == 0x1000u) continue;
        floats.push_back(f);
        input.append(reinterpret_cast<const char*>(&f), 4);
    }
    const std::string encoded = python_peer::run("import sys, numpy as np\n"
                                                 "f = np.frombuffer(sys.stdin.buffer.read(), dtype=np.float32)\n"
                                                 "sys.stdout.write(f.astype(np.float16).view(np.uint16).tobytes().hex())\n",
                                                 input);
    ASSERT_EQ(encoded.size(), floats.size() * 4);
    mismatches = 0;
    for (size_t i = 0; i < floats.size(); ++i) {
        // The second pair of digits is the high byte, so the pairs are swapped before parsing:
        // "003c" is read as 0x3C00.
        const uint16_t expected = uint16_t(std::stoul(encoded.substr(i * 4 + 2, 2) + encoded.substr(i * 4, 2), nullptr, 16));
        if (half_from_float(floats[i]) != expected && ++mismatches < 5)
            ADD_FAILURE() << floats[i] << ": " << half_from_float(floats[i]) << " vs " << expected;
    }
}

TEST(BufferHalf, TiesSubnormalsAndSpecialValues)
{
    struct Case {
        float in;
        uint16_t half;
    };
    // Halves near 1 lie 1/1024 apart, so 1 + 1/2048 is midway between 0x3C00 and 0x3C01, and 1 +
    // 3/2048 midway between 0x3C01 and 0x3C02; both go to the larger magnitude. At the top 65520
    // is midway between 65504 and 65536 and becomes infinity, while 65519.99 still rounds down.
    const Case cases[] = {
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {65504.0f, 0x7BFF},
        {65519.99f, 0x7BFF},
        {65520.0f, 0x7C00},       // rounds past the largest half
        {-1e10f, 0xFC00},
        {INFINITY, 0x7C00},
        {-NAN, 0xFE00},
        {1.0f + 1.0f / 2048, 0x3C01},  // a tie rounds away from zero (numpy would give 0x3C00)
        {-(1.0f + 3.0f / 2048), 0xBC02},
        {5.9604645e-08f, 0x0001},  // 2^-24
        {1.1920929e-07f * 0.75f, 0x0001},  // 1.5 * 2^-24 truncates
        {2.9e-08f, 0x0000},        // below 2^-24: signed zero
        {-2.9e-08f, 0x8000},
        {6.0975552e-05f, 0x03FF},  // the largest subnormal
    };
    for (const Case& c : cases) EXPECT_EQ(half_from_float(c.in), c.half) << c.in;
    V out;
    std::unique_ptr<Buffer> b(buffer_construct(16, BUFFER_FIXED, 1));
    // The same conversions through a buffer: 65520 must come back as infinity, and the two exactly
    // representable values unchanged.
    for (double d : {0.0, 65520.0, 65504.0}) {
        b->seek(0, 0);
        ASSERT_EQ(b->write_typed(BUFFER_F16, &V(d)), 0);
        b->seek(0, 0);
        ASSERT_EQ(b->read_typed(BUFFER_F16, out.get()), 0);
        EXPECT_EQ(value_as_real(&out.v), d == 65520.0 ? INFINITY : d);
    }
}

// The edge cases of alignment, wrapping, growth and seeking as one table of operation scripts:
// each step is (op, arg1, arg2) and the expected answer.
struct Step {
    char op;  // 'w' write typed (type, value), 'r' read typed (type), 'p' peek a u8 (offset), 's' seek (origin, offset)
    int32_t a;
    double b;
    double answer;  // result code, read value, or seek result
};
struct Script {
    const char* name;
    int32_t size, type, alignment;
    std::vector<Step> steps;
    int32_t final_size, final_position;
};

TEST(BufferRules, AlignmentWrappingGrowthAndSeeks)
{
    // In the first script the u8 leaves the position at 1 and aligning the u16 moves it to 4,
    // where nothing fits; the failed write keeps the moved position. Growth doubles: 14 bytes
    // needed turns 8 into 16, and 101 turns it into 128. In the wrapping buffer of 10 the third
    // u32 covers 8, 9, 0 and 1. Position 2 is then byte 12 of the endless stream and already
    // aligned to 4, so 0x44 lands there. After the seek to 0 the reads fall on 0, 4 and 8.
    const Script scripts[] = {
        {"fixed 4 align 4: u16 after u8 has no room", 4, BUFFER_FIXED, 4, {{'w', BUFFER_U8, 1, 0}, {'w', BUFFER_U16, 2, -2}}, 4, 4},
        {"fixed 4 align 1: u8 and u16 fit", 4, BUFFER_FIXED, 1, {{'w', BUFFER_U8, 1, 0}, {'w', BUFFER_U16, 2, 0}}, 4, 3},
        {"grow 8: u64 at 6 grows to 16", 8, BUFFER_GROW, 1, {{'s', 0, 6, 6}, {'w', BUFFER_U64, 7, 0}}, 16, 14},
        {"grow 8: u8 at 100 grows to 128", 8, BUFFER_GROW, 1, {{'w', BUFFER_U8, 9, 0}, {'s', 0, 100, 100}, {'w', BUFFER_U8, 1, 0}, {'s', 0, 0, 0}, {'r', BUFFER_U8, 0, 9}}, 128, 1},
        {"wrap 10 align 4: three u32 wrap, phase 2", 10, BUFFER_WRAP, 4,
         {{'w', BUFFER_U32, 0x11111111, 0}, {'w', BUFFER_U32, 0x22222222, 0}, {'w', BUFFER_U32, 0x33333333, 0}, {'w', BUFFER_U8, 0x44, 0}, {'p', 2, 0, 0x44}, {'s', 0, 0, 0}, {'r', BUFFER_U8, 0, 0x33}, {'r', BUFFER_U8, 0, 0x22}, {'r', BUFFER_U8, 0, 0x33}}, 10, 9},
        {"wrap read wraps a value", 6, BUFFER_WRAP, 1, {{'s', 0, 4, 4}, {'w', BUFFER_U32, 0x01020304, 0}, {'s', 0, 4, 4}, {'r', BUFFER_U32, 0, 0x01020304}}, 6, 2},
        {"seek from the end", 10, BUFFER_FIXED, 1, {{'s', 2, 3, 7}, {'s', 2, 30, 0}}, 10, 0},
        {"fixed seek back past 0 clamps", 10, BUFFER_FIXED, 1, {{'s', 0, 5, 5}, {'s', 1, -20, 0}}, 10, 0},
        {"wrap seek back wraps", 10, BUFFER_WRAP, 1, {{'s', 0, 5, 5}, {'s', 1, -20, 5}, {'s', 1, -2000000001, 4}}, 10, 4},
        {"unknown origin changes nothing", 10, BUFFER_FIXED, 1, {{'s', 0, 5, 5}, {'s', 7, 1, 5}}, 10, 5},
        {"string without a zero reads to the end", 3, BUFFER_FIXED, 1, {{'w', BUFFER_TEXT, 0, 0}, {'s', 0, 0, 0}}, 3, 0},
        {"read past the end fails with the marker", 2, BUFFER_FIXED, 1, {{'r', BUFFER_U32, 0, BUFFER_READ_FAILED}}, 2, 0},
        {"bad types", 8, BUFFER_GROW, 1, {{'w', 14, 1, -1}, {'w', 0, 1, -1}, {'r', 99, 0, 0}}, 8, 0},
        {"type 4 is fixed", 2, BUFFER_TYPE_4, 1, {{'w', BUFFER_U16, 1, 0}, {'w', BUFFER_U8, 1, -2}}, 2, 2},
        {"net order refuses halves and grows", 2, BUFFER_NET_ORDER, 1, {{'w', BUFFER_F16, 1, -1}, {'w', BUFFER_U32, 7, 0}, {'s', 0, 0, 0}, {'r', BUFFER_U32, 0, 7}}, 4, 4},
        // A wrap buffer of size 0 has no room: writes give -2, reads the marker, seeks 0.
        {"wrap of size 0", 0, BUFFER_WRAP, 4, {{'w', BUFFER_U32, 1, -2}, {'r', BUFFER_U8, 0, BUFFER_READ_FAILED}, {'s', 0, 9, 0}, {'s', 1, -5, 0}, {'s', 2, 3, 0}}, 0, 0},
    };
    for (const Script& s : scripts) {
        SCOPED_TRACE(s.name);
        std::unique_ptr<Buffer> b(buffer_construct(s.size, s.type, s.alignment));
        for (const Step& st : s.steps) {
            if (st.op == 'w') {
                // A text step ignores its number and writes the fixed text "abc", three bytes
                // without a zero.
                V v = st.a == BUFFER_TEXT ? V::text("abc") : V(st.b);
                EXPECT_EQ(b->write_typed(st.a, &v), st.answer) << "write " << st.a;
            } else if (st.op == 'p') {
                V out;
                b->peek(st.a, BUFFER_U8, out.get());
                EXPECT_EQ(value_as_real(&out.v), st.answer) << "peek " << st.a;
            } else if (st.op == 'r') {
                V out;
                // The value is checked, not the result code: a failed read has to leave the marker
                // in it.
                b->read_typed(st.a, out.get());
                EXPECT_EQ(value_as_real(&out.v), st.answer) << "read " << st.a;
            } else {
                // Wrapping examples: from 5, moving by -20 gives -15, which is 5 in a buffer of
                // 10; from 5, moving by -2000000001 gives -1999999996, which is 4.
                EXPECT_EQ(b->seek(st.a, int32_t(st.b)), st.answer) << "seek " << st.a << ", " << st.b;
            }
        }
        EXPECT_EQ(b->size, s.final_size);
        // Checked after failed steps as well, so a script also pins down how far a refused
        // operation may move the position.
        EXPECT_EQ(b->position, s.final_position);
        EXPECT_LE(b->used_size, b->size);
    }
    std::unique_ptr<Buffer> b(buffer_construct(3, BUFFER_FIXED, 1));
    b->write_bytes("abc", 1, 3);
    b->seek(0, 0);
    V out;
    ASSERT_EQ(b->read_typed(BUFFER_STRING, out.get()), 0);
    EXPECT_STREQ(value_get_text(&out.v)->text, "abc");
    // Three text bytes fill the buffer and no zero follows, yet the position steps over one as if
    // it were there. It ends at 4, beyond the size of 3.
    EXPECT_EQ(b->position, 4);
}

TEST(BufferRules, AlignmentRoundingAndTypeSizes)
{
    // Rounds up to a power of two and keeps the result between 1 and 1024, so 100 gives 128, 5000
    // gives 1024 and -7 gives 1.
    const int32_t requested[][2] = {{0, 1}, {1, 1}, {3, 4}, {100, 128}, {512, 512}, {1024, 1024}, {5000, 1024}, {-7, 1}};
    for (const auto& r : requested) EXPECT_EQ(buffer_alignment_round(r[0]), r[1]) << r[0];
    // Indexed by the data type's number, so the order of the entries matters. Texts and numbers
    // that are no type have size 0.
    const int32_t sizes[] = {0, 1, 1, 2, 2, 4, 4, 2, 4, 8, 1, 0, 8, 0, 0};
    for (int32_t t = 0; t <= 14; ++t) EXPECT_EQ(buffer_type_size(t), sizes[t]) << t;
    std::unique_ptr<Buffer> b(buffer_construct(10, BUFFER_FIXED, 64));
    // The alignment applies to the memory address too, not just to offsets inside the buffer.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b->data) % 64, 0u);
}

TEST(BufferRules, PokeAndPeekUseAbsoluteOffsetsAndStayInside)
{
    std::unique_ptr<Buffer> b(buffer_construct(8, BUFFER_FIXED, 4));
    // Offset 1 is used as given although the buffer's alignment is 4: the bytes EF BE go to 1 and
    // 2, not to 4 and 5.
    b->poke(1, BUFFER_U16, &V(0xBEEF));
    b->poke(7, BUFFER_U16, &V(0x1111));   // does not fit: nothing
    b->poke(-1, BUFFER_U8, &V(1));        // negative: nothing
    b->poke(7, BUFFER_U8, &V(0x22));
    EXPECT_EQ(b->position, 0);
    // Poking the last byte marks everything up to it as used, while the position above stays at 0.
    EXPECT_EQ(b->used_size, 8);
    V out;
    b->peek(1, BUFFER_U16, out.get());
    EXPECT_EQ(value_as_real(&out.v), 0xBEEF);
    // Two bytes at offset 7 do not fit into 8, and a refused peek must not touch the result, so it
    // stays undefined.
    V untouched;
    b->peek(7, BUFFER_U16, untouched.get());
    EXPECT_EQ(value_kind(&untouched.v), VALUE_UNDEFINED);
    const uint8_t expected[8] = {0, 0xEF, 0xBE, 0, 0, 0, 0, 0x22};
    EXPECT_EQ(std::memcmp(b->data, expected, 8), 0);
    std::unique_ptr<Buffer> w(buffer_construct(4, BUFFER_WRAP, 1));
    // Offset 6 is reduced to 2 in a buffer of 4. The bytes 1, 2 go to offsets 2 and 3, then 3, 4
    // go to 0 and 1.
    w->poke(6, BUFFER_U32, &V(0x04030201));  // offset 2, wrapping
    const uint8_t wrapped[4] = {3, 4, 1, 2};
    EXPECT_EQ(std::memcmp(w->data, wrapped, 4), 0);
}

// Sizes and offsets near 2^31 that used to overflow the fit tests and the growth.
TEST(BufferRules, HostileSizesAndOffsetsAreRefusedWithoutChange)
{
    std::unique_ptr<Buffer> g(buffer_construct(8, BUFFER_GROW, 1));
    // Seeking past the end is allowed in itself. Eight bytes from here would end at 2^31, one more
    // than an int32_t can hold, so the writes below must be refused before any growth.
    EXPECT_EQ(g->seek(0, INT32_MAX - 7), INT32_MAX - 7);
    EXPECT_EQ(g->write_typed(BUFFER_U64, &V(1)), -2);
    EXPECT_EQ(g->size, 8);
    EXPECT_EQ(g->write_raw(1, "abcdefgh", 8), -2);
    // This method reports how many elements it wrote, so its refusal is 0 where the typed and raw
    // writes give -2.
    EXPECT_EQ(g->write_bytes("abcdefgh", 1, 8), 0);
    EXPECT_EQ(g->size, 8);
    EXPECT_EQ(g->seek(1, INT32_MAX), INT32_MAX);  // no overflow past the largest position
    std::unique_ptr<Buffer> f(buffer_construct(8, BUFFER_FIXED, 1));
    f->poke(INT32_MAX - 1, BUFFER_U32, &V(1));
    f->poke(INT32_MAX - 1, BUFFER_U8, &V(1));
    // Both pokes start far outside the buffer. A sum of offset and size that overflowed to a
    // negative number would pass a simple fit test.
    EXPECT_EQ(f->used_size, 0);
    EXPECT_FALSE(f->resize(INT32_MAX));
    EXPECT_FALSE(f->resize(-1));
    // A refused resize keeps the old size, just as a refused write does.
    EXPECT_EQ(f->size, 8);
    std::unique_ptr<Buffer> w(buffer_construct(3, BUFFER_WRAP, 1024));
    // The seek keeps the large position as it is; the reduction into the buffer's 3 bytes is left
    // to the write that follows.
    EXPECT_EQ(w->seek(0, INT32_MAX), INT32_MAX);
    EXPECT_EQ(w->write_typed(BUFFER_U8, &V(5)), 0);  // one reduction, not 2^31 steps
    EXPECT_LT(w->position, 3);
}

// A deterministic random run of operations with hostile arguments: clean under the sanitizers,
// and the invariants hold after every step.
TEST(BufferRules, RandomOperationsKeepTheInvariants)
{
    // The fixed seed makes a failure repeatable. Adding or reordering draws changes every later
    // operation.
    std::mt19937 rng(3232);
    const int32_t hostile[] = {0, 1, -1, 7, 8, 1023, 1024, INT32_MAX, INT32_MIN, INT32_MAX - 7, INT32_MAX - 2, -1000};
    // Two draws in three are small, from -10 to 69, around the buffers' own sizes; the third comes
    // from the list of extremes. Small values keep the run in real work instead of refusing nearly
    // every call.
    auto pick = [&]() { return rng() % 3 ? int32_t(rng() % 80) - 10 : hostile[rng() % std::size(hostile)]; };
    for (int round = 0; round < 40; ++round) {
        const int32_t type = int32_t(rng() % 5);
        // Sizes from 0 to 39, so empty buffers occur, and alignments from 1 to 1024 in powers of
        // two.
        std::unique_ptr<Buffer> b(buffer_construct(int32_t(rng() % 40), type, 1 << (rng() % 11)));
        std::unique_ptr<Buffer> other(buffer_construct(int32_t(rng() % 20), int32_t(rng() % 3), 1));
        for (int step = 0; step < 300; ++step) {
            // 0 to 14 includes the invalid numbers 0 and 14, so refused types are mixed in with
            // valid ones.
            const int32_t data_type = int32_t(rng() % 15);
            // Numbers for the number types (a text there is a script error), texts for the text types.
            V value = data_type == BUFFER_STRING || data_type == BUFFER_TEXT ? V::text("hostile") : V(double(pick()));
            V out;
            switch (rng() % 12) {
            case 0: b->write_typed(data_type, &value); break;
            case 1: b->read_typed(data_type, out.get()); break;
            case 2:
                // Positions just inside the size limit would make a growing write allocate 2 GB.
                if (b->seek(int32_t(rng() % 4), pick()) > 4096 && b->position < INT32_MAX - 1100) b->seek(0, 0);
                break;
            case 3: b->poke(pick(), data_type, &value); break;
            case 4: b->peek(pick(), data_type, out.get()); break;
            case 5: b->fill(pick(), pick(), data_type, &value, rng() % 2 ? -1 : pick(), rng() % 2); break;
            case 6: b->copy_to_buffer(pick(), pick(), other.get(), pick()); break;
            case 7: other->copy_to_buffer(pick(), pick(), b.get(), pick()); break;
            case 8: {
                uint8_t bytes[64] = {};
                // At most 63, so neither call runs past the local array of 64 bytes.
                const int32_t n = int32_t(rng() % 64);
                if (rng() % 2) b->write_bytes(bytes, 1, n); else b->read_bytes(bytes, 1, n);
                break;
            }
            case 9: if (b->size < 4096) b->resize(int32_t(rng() % 64)); break;
            case 10: b->md5_region(out.get(), pick(), pick()); break;
            // At most 9 bytes from a literal of 10 characters, so the source is not overrun.
            default: b->write_raw(rng() % 2 ? 1 : 2, "0123456789", int32_t(rng() % 10)); break;
            }
            // The used size lies within 0 and size, and the phase is a remainder, so it is below
            // the alignment.
            ASSERT_LE(b->used_size, b->size);
            ASSERT_GE(b->used_size, 0);
            ASSERT_GE(b->wrap_phase, 0);
            ASSERT_LT(b->wrap_phase, b->alignment);
            if (type == BUFFER_WRAP && b->size > 0) {
                // Just the lower bound is checked, since a seek may leave a wrapping buffer's
                // position beyond its size until the next access reduces it.
                ASSERT_GE(b->position, 0);
            }
        }
    }
}

}  // namespace

// One string element through the typed read: a copy of its text, and the position past it; a
// value that is no string gives null. The scratch value is released either way.
TEST(BufferDirect, ReadStringCopiesOneStringElement)
{
    std::unique_ptr<Buffer> b(buffer_construct(8, BUFFER_FIXED, 1));
    // The accented letter takes two bytes in UTF-8, so the text is 6 bytes and 7 with its zero.
    // The u8 after it fills the eighth and last byte.
    V text = V::text("h\xc3\xa9llo");
    ASSERT_EQ(b->write_typed(BUFFER_STRING, &text), 0);
    V number(7);
    ASSERT_EQ(b->write_typed(BUFFER_U8, &number), 0);
    b->seek(0, 0);
    char* copy = buffer_read_string(b.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "h\xc3\xa9llo");
    // The returned text belongs to the caller, who releases it with mem_free; it does not depend
    // on the scratch value, which is already released.
    mem_free(copy);
    EXPECT_EQ(b->position, 7);
    EXPECT_EQ(value_kind(&b->scratch), VALUE_UNDEFINED);
    // At the end of the full buffer the read fails: no text.
    b->seek(0, 8);
    EXPECT_EQ(buffer_read_string(b.get()), nullptr);
    EXPECT_EQ(value_kind(&b->scratch), VALUE_UNDEFINED);
    EXPECT_EQ(buffer_read_string(nullptr), nullptr);
}

using BufferHeaders = BufferFolders;

// Header records made by python3's struct: the magic and version decide; the three words come
// back as they stand; the save folder is looked in first; base64 texts decode as far as needed.
TEST_F(BufferHeaders, RecordsFromFilesAndBase64AsPythonPacksThem)
{
    // A record is five little-endian 32-bit words, 20 bytes. The files vary one thing each:
    // magic.bin and version.bin are one off, short.bin lacks the last byte, and both.bin has
    // different words in the two folders so that the result tells which was read.
    python_peer::run(
        "import struct, sys, base64\n"
        "game, save = sys.stdin.read().split('\\n')[:2]\n"
        "def rec(magic, version, *words): return struct.pack('<5I', magic, version, *words)\n"
        "ok = rec(0x46465542, 1, 7, 0xFFFFFFFF, 123456789)\n"
        "open(game + '/ok.bin', 'wb').write(ok + b'tail')\n"
        "open(game + '/both.bin', 'wb').write(rec(0x46465542, 1, 1, 1, 1))\n"
        "open(save + '/both.bin', 'wb').write(rec(0x46465542, 1, 2, 2, 2))\n"
        "open(game + '/magic.bin', 'wb').write(rec(0x46465543, 1, 0, 0, 0))\n"
        "open(game + '/version.bin', 'wb').write(rec(0x46465542, 2, 0, 0, 0))\n"
        "open(game + '/short.bin', 'wb').write(ok[:19])\n"
        "open(game + '/b64.txt', 'w').write(base64.b64encode(ok + b'more bytes after').decode() + '\\n')\n"
        "open(game + '/b64short.txt', 'w').write(base64.b64encode(ok[:19]).decode() + '\\n')\n",
        game + "\n" + save);
    struct Case {
        const char* name;
        bool ok;
        uint32_t words[3];
    };
    const Case files[] = {
        {"ok.bin", true, {7, 0xFFFFFFFFu, 123456789}}, {"both.bin", true, {2, 2, 2}},
        {"magic.bin", false, {}},                       {"version.bin", false, {}},
        {"short.bin", false, {}},                       {"missing.bin", false, {}},
        {"http://example.invalid/ok.bin", false, {}},
    };
    for (const Case& c : files) {
        SCOPED_TRACE(c.name);
        BufferHeader h;
        // A marker for the failing cases, which must not write half a record into the caller's
        // header.
        h.words[0] = 99;
        ASSERT_EQ(buffer_header_read_file(c.name, h), c.ok);
        if (!c.ok) {
            EXPECT_EQ(h.words[0], 99u);  // left as it was
            continue;
        }
        EXPECT_EQ(h.magic, 0x46465542u);
        EXPECT_EQ(h.version, 1u);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(h.words[i], c.words[i]) << i;
    }
    auto text_of = [&](const char* name) {
        std::string t = python_peer::read_file(game + "/" + name);
        // Drops the newline that the script put at the end of each text file.
        t.pop_back();
        return t;
    };
    BufferHeader h;
    ASSERT_TRUE(buffer_header_read_base64(text_of("b64.txt").c_str(), h));
    EXPECT_EQ(h.words[1], 0xFFFFFFFFu);
    EXPECT_EQ(h.words[2], 123456789u);
    // 19 bytes and 20 bytes both encode to 28 base64 characters and differ in their padding, so
    // the length of the text alone cannot reveal the short record.
    EXPECT_FALSE(buffer_header_read_base64(text_of("b64short.txt").c_str(), h));
    EXPECT_FALSE(buffer_header_read_base64("", h));
    EXPECT_FALSE(buffer_header_read_base64(nullptr, h));
}
