// tests/runtime/value_serialise_test.cpp: the binary value format: round trips byte for byte, an independent python3 struct decoder, broken buffers and random mutations.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "data/game_options.h"
#include "io/buffer.h"
#include "runtime/error.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "runtime/value_serialise.h"
#include "tests/support/node_eval.h"
#include "tests/support/python_run.h"

namespace {

// Runs a python3 script of the source tree over `input`, written to a file it is given.
bool python_over(const std::string& script, const std::string& input, std::string& output)
{
    // The script receives the file's path as its only argument and is not started when the write
    // fails.
    const std::string path = make_temp_dir("value_format") + "/input.txt";
    return write_file_bytes(path, input.data(), input.size()) && python_run(source_path(script), {path}, output);
}

// Tests only that the interpreter may be executed; the random round trip uses it to skip its
// Python half.
bool python_available() { return access(python_path(), X_OK) == 0; }

using Bytes = std::vector<uint8_t>;

// The buffer starts at 16 bytes, so larger values also exercise its growth. Only the used bytes
// are copied, and that happens before the buffer is destroyed.
Bytes written(const ScriptValue& v)
{
    Buffer b(16, BUFFER_GROW, 1);
    value_write_to_buffer(&v, &b);
    return Bytes(b.data, b.data + b.used_size);
}

// Reads one value from the bytes with errors trapped; `error` says whether one was reported.
bool read_back(const Bytes& bytes, ScriptValue* out, bool* error = nullptr, int32_t* end = nullptr)
{
    // The error flag is zeroed before the read so that `error` describes this read alone, and
    // again afterwards so that a reported fault does not leak into later checks.
    g_no_dialogs = true;
    g_errors_trapped = 1;
    g_error_shown = 0;
    // The buffer is laid over the vector's own storage, so `bytes` must outlive it. The cast only
    // satisfies the constructor's mutable pointer.
    Buffer b(const_cast<uint8_t*>(bytes.data()), int32_t(bytes.size()), BUFFER_FIXED, 1, false);
    const bool ok = value_read_from_buffer(out, &b);
    if (error) *error = g_error_shown != 0;
    if (end) *end = b.position;
    g_error_shown = 0;
    g_errors_trapped = 0;
    return ok;
}

// Appends a word in little-endian order: 0x123456 becomes 56 34 12 00. The shift works on the
// unsigned form, so -1 gives four FF bytes.
void put32(Bytes& b, int32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

// A value that holds nothing to release; the format writes it as undefined.
ScriptValue released()
{
    ScriptValue v;
    value_set_released(&v);
    return v;
}

// Two lowercase digits per byte and no separators, so a whole value fits on one input line of the
// decoder.
std::string hex(const Bytes& b)
{
    std::string s;
    char two[3];
    for (uint8_t c : b) {
        std::snprintf(two, sizeof two, "%02x", c);
        s += two;
    }
    return s;
}

// The tokens of tests/runtime/python/value_format_decoder.py, written from the value itself.
void describe(const ScriptValue& v, std::vector<std::string>& out)
{
    char t[64];
    // The whole kind word is switched on, markers included. A marked real therefore lands in the
    // default case, for example as k80000000, and its payload stays out of the tokens.
    const uint32_t k = v.kind;
    switch (k) {
    // Reals are shown as bit patterns, so 3.0 is r4008000000000000. Two NaNs with equal bits
    // match, while 0.0 and -0.0 differ.
    case VALUE_REAL: std::snprintf(t, sizeof t, "r%016" PRIx64, v.bits); break;
    case VALUE_BOOL: std::snprintf(t, sizeof t, "b%016" PRIx64, v.bits); break;
    case VALUE_STRING: {
        // A missing text object and a text object without characters both give a bare "s", the
        // token of the empty text.
        const char* text = v.text && v.text->text ? v.text->text : "";
        out.push_back("s" + hex(Bytes(text, text + std::strlen(text))));
        return;
    }
    case VALUE_ARRAY: {
        const ValueArray* a = v.array;
        out.push_back("A" + std::to_string(a ? a->row_count : 0));
        // A null array gives "A0" and skips the loop. Nothing marks the end of a row or an array;
        // the counts in front are enough to place each following token.
        for (int32_t r = 0; a && r < a->row_count; ++r) {
            out.push_back("R" + std::to_string(a->rows[r].count));
            for (int32_t i = 0; i < a->rows[r].count; ++i) describe(a->rows[r].items[i], out);
        }
        return;
    }
    case VALUE_PTR: std::snprintf(t, sizeof t, "p%016" PRIx64, v.bits); break;
    case VALUE_INT32: std::snprintf(t, sizeof t, "i%" PRId32, v.i32); break;
    case VALUE_INT64: std::snprintf(t, sizeof t, "l%" PRId64, v.i64); break;
    default: std::snprintf(t, sizeof t, "k%08x", k); break;
    }
    // Reached only by the single-token kinds; strings and arrays have pushed their own tokens and
    // returned with `t` unset.
    out.push_back(t);
}

// Joins the tokens with single spaces into one line, the form in which the decoder's output is
// compared.
std::string describe(const ScriptValue& v)
{
    std::vector<std::string> tokens;
    describe(v, tokens);
    std::string s;
    for (const std::string& token : tokens) s += (s.empty() ? "" : " ") + token;
    return s;
}

// Random nested values of every kind the format carries.
class ValueSource {
public:
    // The output of mt19937_64 is fixed by the C++ standard and is reduced with % instead of a
    // library distribution, so the same seed draws the same numbers with any standard library.
    explicit ValueSource(uint64_t seed) : m_rng(seed) {}

    // `v` must hold nothing that needs release, because some cases overwrite kind and payload
    // directly. `depth` is the number of arrays around the value.
    void make(ScriptValue* v, int depth)
    {
        static const char* const TEXTS[] = {"", "a", "héllo", "日本語", "😀 emoji", "tab\there", "\x7f"};
        // Outcome 10, the array, exists only at depths 0 to 3. From depth 4 on there are ten
        // outcomes without it, which ends the recursion after at most four nested arrays.
        switch (m_rng() % (depth < 4 ? 11 : 10)) {
        case 0: {
            // Any 64-bit pattern may come up here, NaNs and infinities included; copying the bytes
            // avoids a numeric conversion.
            uint64_t b = m_rng();
            std::memcpy(&v->real, &b, 8);
            v->flags = 0;
            v->kind = VALUE_REAL;
            break;
        }
        case 1: value_set_bool(v, m_rng() % 2); break;
        case 2: {
            std::string s;
            // Joins up to three pieces, so the empty text is possible. The 7 is the size of TEXTS
            // and has to change with it.
            for (int n = int(m_rng() % 4); n > 0; --n) s += TEXTS[m_rng() % 7];
            value_set_string(v, s.c_str());
            break;
        }
        case 3: value_set_int32(v, int32_t(uint32_t(m_rng()))); break;
        case 4: value_set_int64(v, int64_t(m_rng())); break;
        case 5: value_set_pointer(v, reinterpret_cast<void*>(uintptr_t(m_rng()))); break;
        case 6: value_set_undefined(v); break;
        case 7:  // a marked real: its kind word alone goes out
            value_set_real(v, 0.0);
            v->kind = (m_rng() % 2 ? VALUE_MARK_MAP : VALUE_MARK_LIST) | VALUE_REAL;
            break;
        case 8: value_set_null(v); break;
        case 9: value_set_real(v, double(int64_t(m_rng() % 1000)) / 4); break;
        default: {  // an array of up to 3 rows of up to 4 items
            const int rows = int(m_rng() % 4);
            v->kind = VALUE_ARRAY;
            v->flags = 0;
            // The array object is attached before any item is set, so a draw of zero rows still
            // gives an array value with an array object.
            v->array = value_array_new(v);
            for (int r = 0; r < rows; ++r) {
                // A row that draws no items is not touched. It shows up as an empty row only when
                // a later row gets an item, which makes the arrays ragged.
                const int items = int(m_rng() % 5);
                for (int i = 0; i < items; ++i) {
                    // Each item is built in a local value, stored, then cleared; the array keeps
                    // its own hold on the content.
                    ScriptValue item = released();
                    make(&item, depth + 1);
                    value_array_set(v, &item, r * ARRAY_ROW_STRIDE + i);
                    value_clear(&item);
                }
            }
            break;
        }
        }
    }
    // Lets the mutation test draw from the same stream as the values, so one seed reproduces both.
    std::mt19937_64& rng() { return m_rng; }

private:
    std::mt19937_64 m_rng;
};

}  // namespace

TEST(ValueSerialise, KindsRoundTrip)
{
    // The first of each pair is written, read back and compared field by field.
    ScriptValue text = released(), no_text = released(), nested = released();
    value_set_string(&text, "ab€");
    no_text.kind = VALUE_STRING;  // a string value without a text object
    value_make_real_array(&nested, 2, 1.5, -2.0);
    ScriptValue inner = released();
    value_make_real_array(&inner, 1, 7.0);
    value_array_set(&nested, &inner, ARRAY_ROW_STRIDE * 2 + 1);  // rows 1 (empty) and 2 ([0, inner])
    // The outer array keeps the inner one alive after this.
    value_clear(&inner);

    struct Row {
        const char* what;
        ScriptValue value;
        const char* tokens;
    };
    ScriptValue r3 = released(), bool_true = released(), i32 = released(), i64 = released(), ptr = released();
    value_set_real(&r3, 3);
    value_set_bool(&bool_true, true);
    value_set_int32(&i32, -5);
    // The extreme value shows that sign and full width survive; the pointer below has its high
    // half set for the same reason.
    value_set_int64(&i64, INT64_MIN);
    value_set_pointer(&ptr, reinterpret_cast<void*>(uintptr_t(0xFEDCBA9876543210ull)));
    // The nested tokens read: three rows; 1.5 and -2.0; an empty row; then 0.0 and an array of one
    // row holding 7.0. The 0.0 is what filled item 0 when only item 1 was stored.
    const Row rows[] = {
        {"real", r3, "r4008000000000000"},
        {"bool", bool_true, "b3ff0000000000000"},
        {"text", text, "s6162e282ac"},
        {"string without text: the empty text", no_text, "s"},
        {"nested arrays with row and item counts", nested,
         "A3 R2 r3ff8000000000000 rc000000000000000 R0 R2 r0000000000000000 A1 R1 r401c000000000000"},
        {"int32", i32, "i-5"},
        {"int64", i64, "l-9223372036854775808"},
        {"pointer: the whole 64-bit payload", ptr, "pfedcba9876543210"},
    };
    for (const Row& r : rows) {
        const Bytes bytes = written(r.value);
        ScriptValue back = released();
        bool error = false;
        int32_t end = 0;
        // Asserted, because the checks below are meaningless when nothing was read.
        ASSERT_TRUE(read_back(bytes, &back, &error, &end)) << r.what;
        EXPECT_FALSE(error) << r.what;
        EXPECT_EQ(end, int32_t(bytes.size())) << r.what << ": the reader stops where the writer stopped";
        EXPECT_EQ(describe(back), r.tokens) << r.what;
        // Token equality alone could hide a difference in encoding, so the bytes are compared as
        // well.
        EXPECT_EQ(written(back), bytes) << r.what << ": write, read, write gives the same bytes";
        value_clear(&back);
    }
    // Only the two values that hold counted content are released, once each; the table entries are
    // not.
    value_clear(&text);
    value_clear(&nested);
}

TEST(ValueSerialise, KindsWithoutPayload)
{
    // Undefined comes back undefined with the destination's flags; a marked real as 0 with its
    // marker; an object as an object value with no object.
    ScriptValue u = released();
    Bytes bytes = written(u);
    EXPECT_EQ(bytes, (Bytes{5, 0, 0, 0}));
    ScriptValue back = released();
    back.flags = VALUE_FLAG_WRITABLE;
    ASSERT_TRUE(read_back(bytes, &back));
    EXPECT_EQ(back.kind, uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(back.flags, uint32_t(VALUE_FLAG_WRITABLE));

    ScriptValue marked = released();
    value_set_real(&marked, 42);
    marked.kind = VALUE_MARK_MAP | VALUE_REAL;
    bytes = written(marked);
    // The word is 0x80000000 in little-endian order, real being kind 0. The 42 leaves no trace in
    // the bytes.
    EXPECT_EQ(bytes, (Bytes{0, 0, 0, 0x80}));
    // Plain assignment is enough here, since what `back` held needs no release.
    back = released();
    ASSERT_TRUE(read_back(bytes, &back));
    EXPECT_EQ(back.kind, VALUE_MARK_MAP | VALUE_REAL);
    EXPECT_EQ(back.real, 0.0);

    ScriptValue object = released();
    object.kind = VALUE_OBJECT;
    // An invented address that must never be followed; the writer has to get by with the kind
    // word.
    object.object = reinterpret_cast<ScriptObject*>(uintptr_t(0x1000));
    back = released();
    ASSERT_TRUE(read_back(written(object), &back));
    EXPECT_EQ(back.kind, uint32_t(VALUE_OBJECT));
    EXPECT_EQ(back.object, nullptr);

    // An array value without an array writes a row count of 0, so what follows stays in step.
    ScriptValue no_array = released();
    no_array.kind = VALUE_ARRAY;
    // Kind word 2, then the count. Without the count, a reader would take the next value's kind
    // word for it.
    EXPECT_EQ(written(no_array), (Bytes{2, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ValueSerialise, AReadPointerNeverOwnsItsPointee)
{
    ScriptValue p = released();
    value_set_pointer(&p, reinterpret_cast<void*>(uintptr_t(0x1234)));
    ScriptValue back = released();
    back.flags = VALUE_FLAG_OWNED;  // a stale flag in the destination
    // The writable flag survived a read of undefined above; the owned bit must not survive a read
    // of a pointer, because the address was never allocated by the reader.
    ASSERT_TRUE(read_back(written(p), &back));
    EXPECT_EQ(back.flags & VALUE_FLAG_OWNED, 0u);
    value_clear(&back);  // would delete 0x1234 if it owned it
}

TEST(ValueSerialise, ASelfHoldingArrayIsCutOffAtTheDepthLimit)
{
    ScriptValue self = released();
    value_make_real_array(&self, 1, 1.0);
    // Item 0 stays 1.0 and item 1 now refers to the array itself, so a writer without a depth
    // limit would recurse endlessly.
    value_array_store(&self, &self, 1);
    g_no_dialogs = true;
    // Errors are trapped by hand because this one comes from writing, and read_back traps only
    // around its own read.
    g_errors_trapped = 1;
    g_error_shown = 0;
    const Bytes bytes = written(self);
    EXPECT_NE(g_error_shown, 0) << "the cut is reported";
    g_errors_trapped = 0;
    g_error_shown = 0;
    ScriptValue back = released();
    ASSERT_TRUE(read_back(bytes, &back)) << "what was written reads back";
    int depth = 0;
    // Follows item 1 of row 0 down until it is no longer an array, so `depth` counts the arrays
    // that were really written.
    for (const ScriptValue* v = &back; value_kind(v) == VALUE_ARRAY; v = &v->array->rows[0].items[1]) ++depth;
    EXPECT_EQ(depth, VALUE_FORMAT_MAX_DEPTH);
    // What was read is a finite chain of separate arrays and can be released directly, unlike
    // `self`, which contains itself.
    value_clear(&back);
    ScriptValue zero = released();
    value_array_store(&self, &zero, 1);  // break the cycle
    value_clear(&self);
}

TEST(ValueSerialise, BrokenBuffersAreReportedAndLeaveUndefined)
{
    // Builds a header only: the kind word, the row count and, for a positive row count, the first
    // row's item count. No items follow.
    auto array_of = [](int32_t rows, int32_t items) {
        Bytes b;
        put32(b, VALUE_ARRAY);
        put32(b, rows);
        if (rows > 0) put32(b, items);
        return b;
    };
    Bytes deep;
    // The `<=` makes one array more than the limit. Each level has one row of one item and the
    // innermost item is present, so depth is the only fault.
    for (int i = 0; i <= VALUE_FORMAT_MAX_DEPTH; ++i) {
        put32(deep, VALUE_ARRAY);
        put32(deep, 1);
        put32(deep, 1);
    }
    put32(deep, VALUE_UNDEFINED);
    Bytes truncated_text;
    put32(truncated_text, VALUE_STRING);
    Bytes half_real;
    put32(half_real, VALUE_REAL);
    // Supplies four of the eight payload bytes.
    put32(half_real, 0);
    // The first item, an int32 of 9, is complete, so the fault comes when the array is partly
    // filled and the reader has to discard it.
    Bytes truncated_item = array_of(1, 2);
    put32(truncated_item, VALUE_INT32);
    put32(truncated_item, 9);
    put32(truncated_item, VALUE_STRING);  // the second item's text is missing
    Bytes bad_kind, bad_marked_kind;
    // Two kind words that must be refused; the marker on the second must not make its unknown kind
    // acceptable.
    put32(bad_kind, 15);
    put32(bad_marked_kind, int32_t(VALUE_MARK_LIST | 0x123456));
    // array_of(3, 0) promises three rows but ends after the first row's item count. The huge
    // counts have only a few bytes behind them.
    struct Row {
        const char* what;
        Bytes bytes;
    } rows[] = {
        {"empty", {}},
        {"half a kind word", {2, 0}},
        {"a real without its double", half_real},
        {"a string without its text", truncated_text},
        {"a negative row count", array_of(-1, 0)},
        {"a huge row count", array_of(0x7FFFFFFF, 0)},
        {"more rows than bytes", array_of(3, 0)},
        {"a negative item count", array_of(1, -5)},
        {"a huge item count", array_of(1, 100000000)},
        {"an item cut short", truncated_item},
        {"nested too deep", deep},
        {"kind word 15", bad_kind},
        {"a marked kind word that is no kind", bad_marked_kind},
    };
    for (const Row& r : rows) {
        ScriptValue back = released();
        // Set beforehand to show that a failed read resets kind and payload but leaves the
        // destination's flags alone.
        back.flags = VALUE_FLAG_ENUMERABLE;
        bool error = false;
        EXPECT_FALSE(read_back(r.bytes, &back, &error)) << r.what;
        EXPECT_TRUE(error) << r.what << ": the fault is reported";
        EXPECT_EQ(back.kind, uint32_t(VALUE_UNDEFINED)) << r.what;
        EXPECT_EQ(back.bits, 0u) << r.what;
        EXPECT_EQ(back.flags, uint32_t(VALUE_FLAG_ENUMERABLE)) << r.what;
    }
}

TEST(ValueSerialise, RandomValuesRoundTripAndAgreeWithPython)
{
    const uint64_t seed = 0x5EED5A7E;
    SCOPED_TRACE("seed " + std::to_string(seed));
    ValueSource source(seed);
    std::string input;
    std::vector<std::string> expected;
    for (int n = 0; n < 2000; ++n) {
        ScriptValue v = released();
        source.make(&v, 0);
        const Bytes bytes = written(v);
        ScriptValue back = released();
        bool error = false;
        ASSERT_TRUE(read_back(bytes, &back, &error)) << describe(v);
        ASSERT_FALSE(error);
        ASSERT_EQ(written(back), bytes) << describe(v);
        // Only the payload of a marked real is lost on the way, and the tokens do not show it.
        ASSERT_EQ(describe(back), describe(v));
        // Line n of `input` and entry n of `expected` describe the same value; the comparison
        // below relies on that order.
        expected.push_back(describe(v));
        input += hex(bytes) + "\n";
        value_clear(&v);
        value_clear(&back);
    }
    // The checks in the loop have already run, so skipping here gives up only the comparison with
    // Python.
    if (!python_available()) GTEST_SKIP() << "python3 is not available";
    std::string output;
    ASSERT_TRUE(python_over("tests/runtime/python/value_format_decoder.py", input, output));
    std::istringstream lines(output);
    std::string line;
    size_t i = 0;
    int failures = 0;
    // Only mismatches are counted, and the first five are printed. The loop also stops when the
    // output runs short, which the check of `i` then catches.
    for (; i < expected.size() && std::getline(lines, line); ++i)
        if (line != expected[i] && ++failures <= 5) ADD_FAILURE() << "value " << i << ": python " << line << ", ours " << expected[i];
    EXPECT_EQ(i, expected.size());
    EXPECT_EQ(failures, 0);
}

TEST(ValueSerialise, RandomMutationsNeverCrash)
{
    const uint64_t seed = 0xB0FFE7;
    SCOPED_TRACE("seed " + std::to_string(seed));
    ValueSource source(seed);
    // A reference, so mutations and values advance one shared generator.
    std::mt19937_64& rng = source.rng();
    int refused = 0;
    for (int n = 0; n < 10000; ++n) {
        ScriptValue v = released();
        source.make(&v, 0);
        Bytes bytes = written(v);
        value_clear(&v);
        // Flip bytes, overwrite words with hostile counts, cut the end, or splice in a copy.
        switch (rng() % 4) {
        case 0:
            // One to four single-bit flips; a bit that is drawn twice is restored, so the bytes
            // may come out unchanged.
            for (int k = int(rng() % 4) + 1; k > 0 && !bytes.empty(); --k) bytes[rng() % bytes.size()] ^= uint8_t(1u << (rng() % 8));
            break;
        case 1:
            if (bytes.size() >= 4) {
                // Mixes impossible counts with small numbers that may also land on a kind word.
                // The 9 below is the size of this list.
                static const int32_t HOSTILE[] = {-1, 0x7FFFFFFF, 0x40000000, 1000000, 2, 0xFFFFFF, 14, 13, 3};
                // Rounds to a multiple of four, so with no text in front the word replaces one
                // whole field. For 22 bytes, `at` is 0, 4, 8, 12 or 16.
                const size_t at = (rng() % (bytes.size() / 4)) * 4;
                const int32_t w = HOSTILE[rng() % 9];
                for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(uint32_t(w) >> (8 * i));
            }
            break;
        // The remainder is below the old size, so at least one byte is lost.
        case 2: bytes.resize(bytes.empty() ? 0 : rng() % bytes.size()); break;
        default: {
            // A vector must not be given a range of itself to insert, hence the separate copy.
            const Bytes copy = bytes;
            bytes.insert(bytes.begin() + std::ptrdiff_t(copy.empty() ? 0 : rng() % copy.size()), copy.begin(), copy.end());
            break;
        }
        }
        ScriptValue back = released();
        // A mutation may still leave a readable value, so success is not a failure of the test; a
        // refusal must leave undefined.
        if (!read_back(bytes, &back)) {
            ++refused;
            EXPECT_EQ(back.kind, uint32_t(VALUE_UNDEFINED));
        }
        // Whatever was read can be written again and released.
        (void)written(back);
        value_clear(&back);
    }
    // At least a tenth of the 10000 inputs must be refused, so the test fails if the mutations
    // stop reaching the error paths.
    EXPECT_GT(refused, 1000) << "the mutations do reach the refusals";
}
