// tests/gfx/vertex_format_test.cpp: script vertex formats built through their built-ins (layouts, ids,
// builder misuse) and the byte-order reversal of their vertices judged by python3's struct module.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "gfx/vertex_format.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/support/python_run.h"

namespace {

// Builds script vertex formats through the registered built-ins and checks their layout, ids and
// refusals, then checks the byte-order reversal against a Python model. Begin opens a format, the
// adds append elements, and end closes it and returns the id by which it is found or deleted.
// error_taken() tells whether an error text is pending and clears it, so a check speaks for the
// calls since the last one. The reversal test fills its formats directly and hands its cases to
// Python in one file.
bool error_taken()
{
    const bool had = g_last_error_text != nullptr;
    if (g_last_error_text) text_release(g_last_error_text);
    g_last_error_text = nullptr;
    g_error_abort_pending = 0;
    return had;
}

// The built-ins are registered once for the suite and freed after its last test, while formats and
// pending errors are cleared around each test.
class VertexFormats : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vformat_builtins_register(); }
    static void TearDownTestSuite()
    {
        vformat_free_all();
        builtins_free();
    }
    // Each case starts as a new pass of the player does: no formats, no format half built; an
    // error another case left shown is not this case's.
    void SetUp() override
    {
        vformat_free_all();
        error_taken();
    }
    void TearDown() override { error_taken(); }
    // Runs a built-in by name with real arguments. The result is preset to -99, so a function that
    // sets none can be told from a refused vertex_format_end, which gives -1.
    static double call(const char* name, std::vector<double> in = {})
    {
        std::vector<ScriptValue> args(in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            value_set_released(&args[i]);
            value_set_real(&args[i], in[i]);
        }
        ScriptValue result;
        value_set_released(&result);
        value_set_real(&result, -99);
        const int32_t at = builtin_find(name);
        EXPECT_GE(at, 0) << name;
        g_builtins.entries[at].function(&result, nullptr, nullptr, int32_t(args.size()), args.data());
        return result.real;
    }
};

TEST_F(VertexFormats, LayoutsIdsAndBuilderMisuse)
{
    // Position, colour, texture coordinate: stride 20 at offsets 0, 8, 12; usages 0x16. Format ids
    // carry the format bit; ids are not used again for the life of the process.
    call("vertex_format_begin");
    call("vertex_format_add_position");
    call("vertex_format_add_colour");
    call("vertex_format_add_texcoord");
    const int32_t id = int32_t(call("vertex_format_end"));
    EXPECT_FALSE(error_taken());
    EXPECT_EQ(id & VFORMAT_ID_BIT, VFORMAT_ID_BIT);
    const VertexFormat* f = vformat_find(id);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->stride, 20);
    // The mask has bit 1 << usage set for each usage present: 1, 2 and 4 give 2 + 4 + 16 = 0x16.
    EXPECT_EQ(f->usages, 0x16u);
    // One bit per element, in the order of adding: 1 | 2 | 4 = 7.
    EXPECT_EQ(f->bits, 7u);
    const int32_t offsets[] = {0, 8, 12};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f->elements[i].offset, offsets[i]);
    EXPECT_EQ(f->inputs[2].usage, VUSAGE_TEXCOORD);

    // Every add built-in: its type, usage and size; custom usages 5 and 6 are stored as 4; two
    // texture coordinates get running indices 0 and 1.
    struct Case { const char* name; std::vector<double> args; int32_t type, usage, size; };
    const Case cases[] = {
        {"vertex_format_add_position", {}, 2, 1, 8},       {"vertex_format_add_position_3d", {}, 3, 1, 12},
        {"vertex_format_add_colour", {}, 5, 2, 4},         {"vertex_format_add_color", {}, 5, 2, 4},
        {"vertex_format_add_normal", {}, 3, 3, 12},        {"vertex_format_add_textcoord", {}, 2, 4, 8},
        {"vertex_format_add_texcoord", {}, 2, 4, 8},       {"vertex_format_add_custom", {6, 5}, 6, 4, 4},
        {"vertex_format_add_custom", {1, 6}, 1, 4, 4},     {"vertex_format_add_custom", {4, 14}, 4, 14, 16},
    };
    call("vertex_format_begin");
    // Sum of the sizes so far, which must equal the next element's offset: 0, 8, 20, 24, 28, 40
    // and so on up to a stride of 80.
    int32_t stride = 0;
    for (const Case& c : cases) call(c.name, c.args);
    const int32_t all = int32_t(call("vertex_format_end"));
    EXPECT_FALSE(error_taken());
    EXPECT_EQ(all, id + 1);
    const VertexFormat* g = vformat_find(all);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->element_count, 10);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(g->elements[i].type, cases[i].type);
        EXPECT_EQ(g->elements[i].usage, cases[i].usage);
        EXPECT_EQ(g->elements[i].offset, stride);
        EXPECT_EQ(g->elements[i].bit, 1u << i);
        stride += cases[i].size;
    }
    EXPECT_EQ(g->stride, stride);
    EXPECT_EQ(g->inputs[6].usage_index, 1);  // the second texture coordinate
    EXPECT_EQ(g->inputs[9].usage_index, 0);

    // Misuse: each a runtime error that changes nothing.
    call("vertex_format_add_position");
    EXPECT_TRUE(error_taken()) << "add without begin";
    EXPECT_EQ(call("vertex_format_end"), -1);
    EXPECT_TRUE(error_taken()) << "end without begin";
    call("vertex_format_begin");
    EXPECT_FALSE(error_taken());
    call("vertex_format_begin");
    EXPECT_TRUE(error_taken()) << "begin while building";
    // Types run from 1 to 6 and usages from 1 to 14, so 0, 7 and 15 lie just outside; the table
    // above has 14 as an accepted usage.
    for (const std::vector<double>& bad : {std::vector<double>{0, 1}, {7, 1}, {1, 0}, {1, 15}}) {
        call("vertex_format_add_custom", bad);
        EXPECT_TRUE(error_taken()) << bad[0] << ", " << bad[1];
    }
    // All 32 can be added without an error because the refused adds above left no element behind.
    for (int i = 0; i < 32; ++i) call("vertex_format_add_custom", {1, 9});
    EXPECT_FALSE(error_taken());
    call("vertex_format_add_normal");
    EXPECT_TRUE(error_taken()) << "33rd element";
    EXPECT_EQ(vformat_building()->element_count, 32);
    const int32_t full = int32_t(call("vertex_format_end"));
    EXPECT_EQ(vformat_find(full)->stride, 128);
    // 32 elements fill the 32-bit mask, so a 33rd would have no bit of its own.
    EXPECT_EQ(vformat_find(full)->bits, 0xFFFFFFFFu);

    // Deleting: the cache forgets it, unknown ids do nothing, ids are not reused.
    EXPECT_EQ(vformat_find(id), f);
    call("vertex_format_delete", {double(id)});
    call("vertex_format_delete", {double(id)});
    call("vertex_format_delete", {12345});
    EXPECT_FALSE(vformat_exists(id));
    EXPECT_TRUE(vformat_exists(all));
    call("vertex_format_begin");
    call("vertex_format_add_position");
    EXPECT_EQ(call("vertex_format_end"), full + 1);
    EXPECT_FALSE(error_taken());
}

// The python3 judge: struct-unpack each component in one byte order and pack it in the other.
const char* const SWAP_MODEL = R"(
import struct, sys
def swap(words, data, stride, count, offset, size, wrap):
    data = bytearray(data)
    if size <= 0 or count <= 0 or stride <= 0: return data
    if wrap:
        if stride * count > size: count = size // stride
        offset %= size
    else:
        if offset < 0 or offset >= size: return data
        if offset + stride * count > size: count = (size - offset) // stride
    for v in range(count):
        for w in words:
            at = [((offset + v * stride + w + k) % size) if wrap else offset + v * stride + w + k for k in range(4)]
            value = struct.unpack('<I', bytes(data[i] for i in at))[0]
            for i, b in zip(at, struct.pack('>I', value)): data[i] = b
    return data
for line in open(sys.argv[1]):
    f = line.split()
    words = [int(x) for x in f[0].split(',')] if f[0] != '-' else []
    stride, count, offset, size, wrap = map(int, f[1:6])
    data = bytes.fromhex('' if f[6] == '-' else f[6])
    print(swap(words, data, stride, count, offset, size, wrap).hex())
)";

// Makes 120 random cases, reverses them here and lets the Python model work from the same original
// bytes, then compares line by line. Odd cases wrap round the end of the buffer, even ones do not.
TEST(VertexFormatSwap, EqualsStructRepackingOverRandomFormats)
{
    std::mt19937 rng(43);
    std::ostringstream cases;
    std::vector<std::string> ours;
    for (int n = 0; n < 120; ++n) {
        auto* f = new VertexFormat;
        const int elements = int(rng() % 6);
        for (int e = 0; e < elements; ++e) f->add_element(int32_t(1 + rng() % 6), 1, 1u << e);
        std::string words;
        for (int e = 0; e < f->element_count; ++e) {
            const VertexElement& el = f->elements[e];
            // Types 1 to 4 are that many floats, so the type is also the number of 4-byte words; a
            // colour or four bytes make one word. Two floats and a colour give the list 0,4,8.
            const int w = el.type == VTYPE_COLOUR || el.type == VTYPE_UBYTE4 ? 1 : el.type;
            for (int k = 0; k < w; ++k) words += (words.empty() ? "" : ",") + std::to_string(el.offset + 4 * k);
        }
        // Cases ending in 0 get sizes from -250 to -51, those ending in 1 from -200 to -1, and
        // those ending in 2 get zero on the next line. The others lie between 0 and 199.
        int64_t size = int64_t(rng() % 200) - (n % 10 == 0 ? 250 : 0) - (n % 10 == 1 ? 200 : 0);
        if (n % 10 == 2) size = 0;
        const bool wrap = n % 2;
        // Every tenth count is far beyond any buffer: it is cut without overflowing.
        const int64_t count = n % 10 == 3 ? INT64_MAX / 3 : int64_t(rng() % 14) - 2;
        // Starts before the buffer are included. When wrapping, -3 in 10 bytes means byte 7;
        // otherwise a negative start leaves the data unchanged.
        const int64_t offset = int64_t(rng() % 120) - (wrap ? 20 : 4);
        // A negative size gets no bytes, but the negative number itself still goes to both the
        // function and the model.
        std::vector<uint8_t> data(size_t(size > 0 ? size : 0));
        for (uint8_t& b : data) b = uint8_t(rng());
        std::string hex;
        char two[3];
        for (uint8_t b : data) { std::snprintf(two, sizeof two, "%02x", b); hex += two; }
        // Written before the swap, which works in place, so Python gets the original bytes. An
        // empty field becomes "-", since split() would drop it and shift the fields after it.
        cases << (words.empty() ? "-" : words) << ' ' << f->stride << ' ' << count << ' ' << offset << ' ' << size << ' '
              << int(wrap) << ' ' << (hex.empty() ? "-" : hex) << '\n';
        vformat_swap_endian(f, data.empty() ? nullptr : data.data(), count, offset, size, wrap);
        hex.clear();
        for (uint8_t b : data) { std::snprintf(two, sizeof two, "%02x", b); hex += two; }
        ours.push_back(hex);  // python prints an empty line for no bytes
        delete f;
    }
    const std::string dir = make_temp_dir("vformat_swap");
    const std::string list = dir + "/cases.txt";
    const std::string text = cases.str();
    ASSERT_TRUE(write_file_bytes(list, text.data(), text.size()));
    std::string out;
    ASSERT_TRUE(python_run_code(SWAP_MODEL, {list}, out));
    std::istringstream lines(out);
    std::string line;
    size_t i = 0;
    while (std::getline(lines, line)) {
        // Stops before ours[i] is read past its end, should Python print more lines than there are
        // cases.
        ASSERT_LT(i, ours.size());
        EXPECT_EQ(ours[i], line) << "case " << i;
        ++i;
    }
    // Too few lines would end the loop without a failure; this count catches them.
    EXPECT_EQ(i, ours.size());
    // A colour element is one unit; each real of a position separately.
    VertexFormat f;
    f.add_element(VTYPE_FLOAT2, 1, 1);
    f.add_element(VTYPE_COLOUR, 2, 2);
    uint8_t v[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The 12 bytes are three words, at 0, 4 and 8, reversed one by one: 1 2 3 4 becomes 4 3 2 1.
    vformat_swap_endian(&f, v, 1, 0, 12, false);
    const uint8_t want[12] = {4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9};
    EXPECT_EQ(std::memcmp(v, want, 12), 0);
    // The count and size are the valid ones from above, so the null pointer alone has to stop the
    // work.
    vformat_swap_endian(&f, nullptr, 1, 0, 12, false);  // nothing
}

}  // namespace
