// tests/io/ds_text_form_test.cpp: the container text form: fixed layouts checked against python3's
// struct, the version-1, legacy and older map texts, hostile texts that must fail and leave the
// container as it was, random containers of all six kinds written, read and written again byte for
// byte and decoded by a python3 reader of the layout, and a deterministic mutation fuzz of every reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "io/binary_stream.h"
#include "io/ds_grid.h"
#include "io/ds_list.h"
#include "io/ds_map.h"
#include "io/ds_priority.h"
#include "io/ds_queue.h"
#include "io/ds_stack.h"
#include "io/ds_text_form.h"
#include "io/value_compare.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "runtime/value_array.h"
#include "tests/io/python_peer.h"
#include "tests/support/script_values.h"

namespace {

using script_values::real;
using script_values::text;
constexpr auto int32v = script_values::int32;

// Hex of little-endian words, as python's struct.pack would give (checked against it below).
std::string hex_of(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned so that a byte such as 0xc3 gives the digits c and 3; as a
    // negative char, the shift would index before the start of the digit table.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A canonical line for one value, the same one the python decoder prints.
void canon(const ScriptValue* v, std::ostringstream& out)
{
    char buf[64];
    switch (value_kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL: {
        // The bit pattern is printed instead of the number, so NaN compares equal to itself and
        // -0.0 (R8000000000000000) stays distinct from 0.0 (R0000000000000000). A bool is kept as
        // a real too and differs only in its letter.
        uint64_t bits;
        std::memcpy(&bits, &v->real, 8);
        std::snprintf(buf, sizeof buf, "%c%016llx", value_kind(v) == VALUE_REAL ? 'R' : 'B',
                      static_cast<unsigned long long>(bits));
        out << buf;
        break;
    }
    // A string without a text object prints the same bare S as an empty string, since both are
    // written with length 0.
    case VALUE_STRING: out << "S" << hex_of(v->text && v->text->text ? v->text->text : ""); break;
    case VALUE_INT32: out << "I" << v->i32; break;
    case VALUE_INT64: out << "L" << v->i64; break;
    case VALUE_UNDEFINED: out << "U"; break;
    case VALUE_ARRAY: {
        // Rows are bracketed and each item ends with a semicolon, so the shape shows as well as
        // the values: one row holding real 1 and undefined gives A[[R3ff0000000000000;U;]]. A null
        // array prints A[], like one with no rows.
        out << "A[";
        const ValueArray* a = v->array;
        for (int32_t r = 0; a && r < a->row_count; ++r) {
            out << "[";
            for (int32_t i = 0; i < a->rows[r].count; ++i) {
                canon(&a->rows[r].items[i], out);
                out << ";";
            }
            out << "]";
        }
        out << "]";
        break;
    }
    // The python decoder never prints a question mark, so a kind that is not handled here shows up
    // as a mismatch instead of passing unnoticed.
    default: out << "?" << value_kind(v);
    }
}

// A random value of every kind the text form keeps.
struct ValueMaker {
    std::mt19937 rng;
    explicit ValueMaker(uint32_t seed) : rng(seed) {}

    // The caller owns the returned value and must clear it, because it may hold a string or an
    // array. Depth counts the arrays around the value.
    ScriptValue make(int depth = 0)
    {
        ScriptValue v;
        value_set_released(&v);
        // Choice 8, the array, can only be drawn at depths 0 and 1. That ends the recursion: an
        // array may hold arrays, but those hold only plain values.
        switch (rng() % (depth < 2 ? 9 : 8)) {
        case 0: {
            static const double specials[] = {0.0, -0.0, std::numeric_limits<double>::quiet_NaN(),
                                              std::numeric_limits<double>::infinity(), -1.5, 1e300, 3.0};
            value_set_real(&v, specials[rng() % 7]);
            break;
        }
        // Scales a random signed 32-bit integer by a power of two from -20 to 19, which gives
        // fractions as well as numbers far beyond the int32 range, all exact in a double.
        case 1: value_set_real(&v, std::ldexp(double(int32_t(rng())), int(rng() % 40) - 20)); break;
        case 2: {
            // Covers the empty string, UTF-8 characters of two, three and four bytes, and a text
            // with the comma and colon that separate fields in the older map text.
            static const char* texts[] = {"", "ab", "\xc3\xa9t\xc3\xa9", "\xe2\x82\xac 5", "\xf0\x9f\x98\x80!", "x,y:z"};
            value_set_string(&v, texts[rng() % 6]);
            break;
        }
        case 3: value_set_int32(&v, int32_t(rng())); break;
        case 4: value_set_int64(&v, (int64_t(rng()) << 32) | rng()); break;
        case 5: value_set_bool(&v, rng() & 1); break;
        case 6: break;  // undefined
        case 7:         // a marked container id: the marker is not written
            v.real = double(1000 + rng() % 50);
            v.kind = VALUE_REAL | ((rng() & 1) ? VALUE_MARK_MAP : VALUE_MARK_LIST);
            break;
        default: {  // a 2-D value array
            // There may be 0 rows, so an array without any content is tested too; a row that
            // exists has 1 to 3 items.
            const int rows = int(rng() % 3), cols = 1 + int(rng() % 3);
            // The array has to be attached to v and the kind set before the loop, because the
            // element writer below finds its array through v.
            ValueArray* a = value_array_new(&v);
            v.array = a;
            v.kind = VALUE_ARRAY;
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c) {
                    ScriptValue item = make(depth + 1);
                    // Row and column are folded into one flat index: row 1, column 2 is
                    // ARRAY_ROW_STRIDE + 2. The writer creates the element if it does not exist
                    // yet.
                    ScriptValue* slot = value_array_element_for_write(&v, r * ARRAY_ROW_STRIDE + c);
                    // The slot gets its own copy, so the temporary can be cleared at once without
                    // emptying the array element.
                    value_copy(slot, &item);
                    value_clear(&item);
                }
        }
        }
        return v;
    }
};

// Every container kind behind one interface, so tables and the fuzz run over all six.
struct Kind {
    const char* name;
    std::function<void*()> make;                       // a new empty container
    std::function<void(void*, ValueMaker&, int)> fill;  // n random elements
    std::function<std::string(void*)> write;
    // The flag selects the legacy layout. The map reader takes no such flag, so its entry ignores
    // the argument.
    std::function<bool(void*, const char*, bool)> read;
    std::function<std::string(void*)> canon;  // the values in record order
    std::function<void(void*)> free;
};

// Writes one line per value. canon_joined later turns these lines into the single line per
// container that the python decoder prints.
std::string canon_values(const ScriptValue* items, int64_t n)
{
    std::ostringstream out;
    for (int64_t i = 0; i < n; ++i) {
        canon(&items[i], out);
        out << "\n";
    }
    return out.str();
}

// Makes one value, hands it to the container through put and clears it again. This relies on each
// container keeping its own copy; put must not hold on to the pointer after it returns.
void add_random(ValueMaker& m, const std::function<void(const ScriptValue*)>& put)
{
    ScriptValue v = m.make();
    put(&v);
    value_clear(&v);
}

// Each entry casts the void pointer back to its own container type, so a container made by one
// entry must only be passed to the functions of that same entry.
std::vector<Kind> kinds()
{
    std::vector<Kind> k;
    k.push_back({"stack", [] { return static_cast<void*>(ds_stack_new_detached()); },
                 [](void* c, ValueMaker& m, int n) {
                     for (int i = 0; i < n; ++i) add_random(m, [&](const ScriptValue* v) { ds_stack_push(static_cast<DsStack*>(c), v); });
                 },
                 [](void* c) { return ds_stack_write_text(static_cast<DsStack*>(c)); },
                 [](void* c, const char* t, bool l) { return ds_stack_read_text(static_cast<DsStack*>(c), t, l); },
                 [](void* c) {
                     auto* s = static_cast<DsStack*>(c);
                     return canon_values(s->items, s->count);
                 },
                 [](void* c) { ds_stack_free(static_cast<DsStack*>(c)); }});
    k.push_back({"queue", [] { return static_cast<void*>(ds_queue_new_detached()); },
                 [](void* c, ValueMaker& m, int n) {
                     auto* q = static_cast<DsQueue*>(c);
                     for (int i = 0; i < n; ++i) add_random(m, [&](const ScriptValue* v) { ds_queue_enqueue(q, v); });
                     // Taking one value off leaves the head at 1, so the written text has a head
                     // other than 0 and a used slot in front of it.
                     if (n > 2) ds_queue_dequeue(q);
                 },
                 [](void* c) { return ds_queue_write_text(static_cast<DsQueue*>(c)); },
                 [](void* c, const char* t, bool l) { return ds_queue_read_text(static_cast<DsQueue*>(c), t, l); },
                 [](void* c) {
                     auto* q = static_cast<DsQueue*>(c);
                     // Tail and head come first, then all slots up to the capacity, including
                     // those already dequeued or never used, because the text form stores the
                     // whole slot array. The python branch for header 202 prints the same order.
                     return std::to_string(q->tail) + " " + std::to_string(q->head) + "\n" + canon_values(q->items, q->capacity);
                 },
                 [](void* c) { ds_queue_free(static_cast<DsQueue*>(c)); }});
    k.push_back({"list", [] { return static_cast<void*>(ds_list_new_detached()); },
                 [](void* c, ValueMaker& m, int n) {
                     for (int i = 0; i < n; ++i) add_random(m, [&](const ScriptValue* v) { ds_list_add(static_cast<DsList*>(c), v); });
                 },
                 [](void* c) { return ds_list_write_text(static_cast<DsList*>(c)); },
                 [](void* c, const char* t, bool l) { return ds_list_read_text(static_cast<DsList*>(c), t, l); },
                 [](void* c) {
                     auto* s = static_cast<DsList*>(c);
                     return canon_values(s->items, s->count);
                 },
                 [](void* c) { ds_list_free(static_cast<DsList*>(c)); }});
    k.push_back({"map", [] { return static_cast<void*>(ds_map_new_detached()); },
                 [](void* c, ValueMaker& m, int n) {
                     for (int i = 0; i < n; ++i) {
                         // Even numbers become text keys such as k0 and k2, odd ones real keys
                         // such as 1 and 3. No key repeats, so n inserts make n entries and both
                         // key kinds are covered.
                         ScriptValue key = (i & 1) ? real(i) : text(("k" + std::to_string(i)).c_str());
                         add_random(m, [&](const ScriptValue* v) { ds_map_insert(static_cast<DsMap*>(c), &key, v); });
                         value_clear(&key);
                     }
                 },
                 [](void* c) { return ds_map_write_text(static_cast<DsMap*>(c)); },
                 [](void* c, const char* t, bool) { return ds_map_read_text(static_cast<DsMap*>(c), t); },
                 [](void* c) {
                     auto* map = static_cast<DsMap*>(c);
                     std::ostringstream out;
                     // The mask is the highest bucket index, one less than the bucket count, hence
                     // the <= in the loop. Entries are listed in bucket order with the key before
                     // its value, and two maps agree only if their buckets are filled in the same
                     // order.
                     for (int32_t b = 0; b <= map->table->mask; ++b)
                         for (DsMapNode* n = map->table->buckets[b].head; n; n = n->next) {
                             canon(&n->entry.key, out);
                             out << "\n";
                             canon(&n->entry.value, out);
                             out << "\n";
                         }
                     return out.str();
                 },
                 [](void* c) { ds_map_delete_handle(static_cast<DsMap*>(c)); }});
    k.push_back({"priority", [] { return static_cast<void*>(ds_priority_new_detached()); },
                 [](void* c, ValueMaker& m, int n) {
                     for (int i = 0; i < n; ++i) {
                         // Only 100 different priorities exist, so larger queues are likely to
                         // contain ties.
                         ScriptValue p = real(double(m.rng() % 100));
                         add_random(m, [&](const ScriptValue* v) { ds_priority_add(static_cast<DsPriorityQueue*>(c), v, &p); });
                     }
                 },
                 [](void* c) { return ds_priority_write_text(static_cast<DsPriorityQueue*>(c)); },
                 [](void* c, const char* t, bool l) {
                     return ds_priority_read_text(static_cast<DsPriorityQueue*>(c), t, l);
                 },
                 [](void* c) {
                     auto* q = static_cast<DsPriorityQueue*>(c);
                     // The record holds all priorities first and then all values, not pairs. The
                     // decoder reads twice the count in a row, so this order has to match the
                     // written one.
                     return canon_values(q->priorities, q->count) + canon_values(q->values, q->count);
                 },
                 [](void* c) { ds_priority_free(static_cast<DsPriorityQueue*>(c)); }});
    k.push_back({"grid", [] { return static_cast<void*>(ds_grid_new_detached(0, 0)); },
                 [](void* c, ValueMaker& m, int n) {
                     auto* g = static_cast<DsGrid*>(c);
                     // The size follows from n: 0 gives a 1 by 1 grid, 10 gives 3 by 3 and 33
                     // gives 2 by 9. A filled grid therefore has at least one cell, even for n =
                     // 0.
                     ds_grid_resize_clear(g, 1 + n % 4, 1 + n / 4);
                     for (int x = 0; x < g->width; ++x)
                         for (int y = 0; y < g->height; ++y)
                             add_random(m, [&](const ScriptValue* v) { grid_cell_set(g, x, y, v); });
                 },
                 [](void* c) { return ds_grid_write_text(static_cast<DsGrid*>(c)); },
                 [](void* c, const char* t, bool l) { return ds_grid_read_text(static_cast<DsGrid*>(c), t, l); },
                 [](void* c) {
                     auto* g = static_cast<DsGrid*>(c);
                     std::ostringstream out;
                     out << g->width << " " << g->height << "\n";
                     for (int x = 0; x < g->width; ++x)
                         for (int y = 0; y < g->height; ++y) {
                             // Cells are stored row by row, at x + y * width, but the text lists
                             // them column by column. In a 2 by 2 grid the order is index 0, 2, 1,
                             // 3.
                             canon(&g->cells[x + y * g->width], out);
                             out << "\n";
                         }
                     return out.str();
                 },
                 [](void* c) { ds_grid_free(static_cast<DsGrid*>(c)); }});
    return k;
}

// A python3 reader of the layout: prints what the C++ canon prints.
const char* PY_DECODER = R"PY(
import struct, sys
def rd(fmt, b, o):
    v = struct.unpack_from('<' + fmt, b, o)[0]
    return v, o + struct.calcsize(fmt)
def value(b, o):
    k, o = rd('i', b, o)
    if k in (0, 13):
        bits, o = rd('Q', b, o)
        return ('R' if k == 0 else 'B') + '%016x' % bits, o
    if k == 1:
        n, o = rd('i', b, o)
        return 'S' + b[o:o + n].hex(), o + n
    if k == 2:
        rows, o = rd('i', b, o)
        out = 'A['
        for _ in range(rows):
            n, o = rd('i', b, o)
            out += '['
            for _ in range(n):
                t, o = value(b, o)
                out += t + ';'
            out += ']'
        return out + ']', o
    if k == 5: return 'U', o
    if k == 7:
        i, o = rd('i', b, o)
        return 'I%d' % i, o
    if k == 10:
        i, o = rd('q', b, o)
        return 'L%d' % i, o
    raise SystemExit('kind %d' % k)
def values(b, o, n, out):
    for _ in range(n):
        t, o = value(b, o)
        out.append(t)
    return o
for line in sys.stdin.read().split():
    b = bytes.fromhex(line)
    head, o = rd('i', b, 0)
    out = []
    if head == 202:
        tail, o = rd('i', b, o); h, o = rd('i', b, o); cap, o = rd('i', b, o)
        out.append('%d %d' % (tail, h))
        o = values(b, o, cap, out)
    elif head == 602:
        w, o = rd('i', b, o); h, o = rd('i', b, o)
        out.append('%d %d' % (w, h))
        o = values(b, o, w * h, out)
    else:
        n, o = rd('i', b, o)
        o = values(b, o, n * 2 if head in (402, 502) else n, out)
    assert o == len(b), (o, len(b))
    print('|'.join(out))
)PY";

std::string canon_joined(const std::string& c)
{
    // Lines are joined with bars, so R3ff0000000000000 and U become R3ff0000000000000|U. An empty
    // container gives an empty string, which matches the blank line python prints for it.
    std::string out;
    std::istringstream in(c);
    std::string line;
    while (std::getline(in, line)) out += (out.empty() ? "" : "|") + line;
    return out;
}

// Only restores the comparison tolerance. Unlike the fixture of the sequence tests it does not set
// it to 0, so a test that depends on exact comparison has to do that itself.
struct DsTextForm : testing::Test {
    void SetUp() override { saved = g_value_epsilon; }
    void TearDown() override { value_epsilon_set(saved); }
    double saved = 0;
};

}  // namespace

TEST_F(DsTextForm, FixedLayoutsMatchPythonStruct)
{
    DsList* empty = ds_list_new_detached();
    DsList* two = ds_list_new_detached();
    ScriptValue one = real(1), ab = text("ab");
    ds_list_add(two, &one);
    ds_list_add(two, &ab);
    DsQueue* q = ds_queue_new_detached();
    for (double d : {1.0, 2.0, 3.0}) {
        ScriptValue v = real(d);
        ds_queue_enqueue(q, &v);
    }
    // Head becomes 1 and tail stays 3. The dequeued 1.0 is still in slot 0 and is written,
    // followed by 2.0, 3.0 and 13 zero reals that fill the capacity of 16.
    ds_queue_dequeue(q);
    // The cell at 0, 0 is left alone, so the expected record shows what a new cell holds: a real
    // 0.
    DsGrid* g = ds_grid_new_detached(2, 1);
    ScriptValue i7 = int32v(-7);
    grid_cell_set(g, 1, 0, &i7);

    // Python prints one line for each container, in the order list, list, queue, grid. The
    // comparison adds a newline after each written text because print ends its lines with one.
    const std::string expected = python_peer::run(R"PY(
import struct
print(struct.pack('<ii', 302, 0).hex())
print(struct.pack('<iiid', 302, 2, 0, 1.0).hex() + struct.pack('<ii', 1, 2).hex() + b'ab'.hex())
print(struct.pack('<iiii', 202, 3, 1, 16).hex() + struct.pack('<id', 0, 1.0).hex() + struct.pack('<id', 0, 2.0).hex()
      + struct.pack('<id', 0, 3.0).hex() + struct.pack('<id', 0, 0.0).hex() * 13)
print(struct.pack('<iiiidii', 602, 2, 1, 0, 0.0, 7, -7).hex())
)PY");
    EXPECT_EQ(ds_list_write_text(empty) + "\n" + ds_list_write_text(two) + "\n" + ds_queue_write_text(q) + "\n" +
                  ds_grid_write_text(g) + "\n",
              expected);
    // A check that does not depend on python: 302 is 0x12e, so its little-endian bytes are 2e 01
    // 00 00, followed by a count of 0.
    EXPECT_EQ(ds_list_write_text(empty), "2e01000000000000");

    // The queue comes back with the same head and size.
    DsQueue* back = ds_queue_new_detached();
    ASSERT_TRUE(ds_queue_read_text(back, ds_queue_write_text(q).c_str(), false));
    EXPECT_EQ(back->head, 1);
    EXPECT_EQ(ds_queue_size(back), 2);
    EXPECT_EQ(ds_queue_head(back)->real, 2.0);

    value_clear(&one);
    value_clear(&ab);
    ds_list_free(empty);
    ds_list_free(two);
    ds_queue_free(q);
    ds_queue_free(back);
    ds_grid_free(g);
}

TEST_F(DsTextForm, VersionOneLegacyAndOlderMapTexts)
{
    // Header 301, count 2: an int32 record (no payload in version 1) then a real 4.
    const std::string v1 = "2d01000002000000" "07000000" "00000000" "0000000000001040";
    DsList* list = ds_list_new_detached();
    ASSERT_TRUE(ds_list_read_text(list, v1.c_str(), false));
    ASSERT_EQ(list->count, 2);
    EXPECT_EQ(value_kind(&list->items[0]), VALUE_INT32);
    // The int32 has no stored number in version 1 and reads as 0. If the reader took four payload
    // bytes here, the real after it would start at the wrong place and would not be 4.
    EXPECT_EQ(list->items[0].i32, 0);
    EXPECT_EQ(list->items[1].real, 4.0);

    // The same header with the legacy flag: kind, real and text always, the value the text.
    const std::string legacy = "2d01000001000000" "00000000" "0000000000001040" "02000000" "6869";
    // With the flag set, header 301 means another record layout. The kind word says real and the
    // number is 4.0, yet the length 2 and the bytes of hi decide the result. The count of 1 also
    // shows that a read replaces the old elements.
    ASSERT_TRUE(ds_list_read_text(list, legacy.c_str(), true));
    ASSERT_EQ(list->count, 1);
    ASSERT_EQ(value_kind(&list->items[0]), VALUE_STRING);
    EXPECT_STREQ(list->items[0].text->text, "hi");

    // Markers are not kept: nested ids come back as plain reals.
    ds_list_clear(list);
    ScriptValue marked = real(1234);
    marked.kind |= VALUE_MARK_MAP;
    ds_list_add(list, &marked);
    // The text is complete before the read starts, so the list can safely be read back into
    // itself.
    ASSERT_TRUE(ds_list_read_text(list, ds_list_write_text(list).c_str(), false));
    // The whole kind word is compared, not just value_kind, so a marker bit that survived the trip
    // would fail here.
    EXPECT_EQ(list->items[0].kind, uint32_t(VALUE_REAL));
    EXPECT_EQ(list->items[0].real, 1234.0);
    ds_list_free(list);

    DsMap* map = ds_map_new_detached();
    ScriptValue k = text("old");
    ds_map_insert(map, &k, &k);
    // A failed read empties the map, while the other containers checked below keep their contents.
    // The entry inserted just before must be gone.
    EXPECT_FALSE(ds_map_read_text(map, "x"));
    EXPECT_EQ(ds_map_size(map), 0);

    value_epsilon_set(0);
    struct Old {
        const char* text;
        std::vector<std::pair<std::string, std::string>> pairs;  // key, value as canon
    };
    // Entries are separated by commas and hold a type digit, a key and a value. In these texts 1
    // means a text key, 2 a text value, 3 both and 0 neither. Reals are hexadecimal with the high
    // byte first, so 4008 stands for 4008000000000000, which is 3.0.
    const Old olds[] = {
        {"1:41:3FF0000000000000", {{"S41", "R3ff0000000000000"}}},
        // Both texts, then a real key with a short field (missing low bytes are 0) and a text value,
        // an odd trailing digit dropped, and more than 16 digits cut at 8 bytes.
        {"3:4142:6364,2:4008:7A7,0:3FF00000000000001234:0", {{"S4142", "S6364"}, {"R4008000000000000", "S7a"},
                                                             {"R3ff0000000000000", "R0000000000000000"}}},
        // A key without a value ends the text.
        {"1:41:3FF0000000000000,1:42", {{"S41", "R3ff0000000000000"}}},
    };
    for (const Old& o : olds) {
        SCOPED_TRACE(o.text);
        // The same map takes all three texts in turn. The size check below therefore also proves
        // that each read drops the pairs of the one before: 3 pairs must become 1 in the last
        // step.
        EXPECT_TRUE(ds_map_read_text(map, o.text));
        ASSERT_EQ(ds_map_size(map), int32_t(o.pairs.size()));
        for (const auto& [key_canon, value_canon] : o.pairs) {
            bool found = false;
            // Walks the buckets and compares printed keys instead of calling a lookup, so the
            // check depends neither on entry order nor on how the map compares its keys.
            for (int32_t b = 0; b <= map->table->mask; ++b)
                for (DsMapNode* n = map->table->buckets[b].head; n; n = n->next) {
                    std::ostringstream kc, vc;
                    canon(&n->entry.key, kc);
                    canon(&n->entry.value, vc);
                    if (kc.str() == key_canon) {
                        found = true;
                        EXPECT_EQ(vc.str(), value_canon);
                    }
                }
            EXPECT_TRUE(found) << key_canon;
        }
    }
    value_clear(&k);
    ds_map_delete_handle(map);
}

TEST_F(DsTextForm, HostileTextsFailAndLeaveTheContainer)
{
    // Each text must fail; the list, queue or grid keeps its one element.
    struct Case {
        const char* what;
        int kind;  // 0 list, 1 queue, 2 grid
        std::string text;
    };
    // Words are little-endian: 2e010000 is header 302, ca000000 is 202 and 5a020000 is 602. Sizes
    // are chosen to break one rule each. For example, 00100000 is 4096, so the last grid claims
    // 4096 * 4096 = 16777216 cells but brings four bytes of data.
    const Case cases[] = {
        {"wrong header", 0, "2f01000000000000"},
        {"empty text", 0, ""},
        {"not hexadecimal", 0, "zz"},
        {"count past the bytes", 0, "2e010000ffffff7f"},
        {"negative count", 0, "2e010000ffffffff"},
        {"record cut short", 0, "2e01000001000000" "00000000" "000000"},
        {"text length past the bytes", 0, "2e01000001000000" "01000000" "10000000" "6162"},
        {"negative text length", 0, "2e01000001000000" "01000000" "feffffff"},
        {"array rows past the bytes", 0, "2e01000001000000" "02000000" "ffffff0f"},
        {"array items past the bytes", 0, "2e01000001000000" "02000000" "01000000" "ffffff0f"},
        {"head above tail", 1, "ca000000" "01000000" "02000000" "02000000" "0500000005000000"},
        {"tail above capacity", 1, "ca000000" "03000000" "00000000" "02000000" "0500000005000000"},
        {"negative head", 1, "ca000000" "00000000" "ffffffff" "00000000"},
        {"capacity past the bytes", 1, "ca000000" "00000000" "00000000" "ffffff7f"},
        {"negative width", 2, "5a020000" "ffffffff" "01000000"},
        {"cells overflow", 2, "5a020000" "ffffff7f" "ffffff7f"},
        {"cells past the bytes", 2, "5a020000" "00100000" "00100000" "05000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptValue keep = real(42);
        if (c.kind == 0) {
            DsList* l = ds_list_new_detached();
            ds_list_add(l, &keep);
            EXPECT_FALSE(ds_list_read_text(l, c.text.c_str(), false));
            // This must stop the test when it fails, because the next line reads element 0, which
            // an emptied list would not have.
            ASSERT_EQ(l->count, 1);
            EXPECT_EQ(l->items[0].real, 42.0);
            ds_list_free(l);
        } else if (c.kind == 1) {
            DsQueue* q = ds_queue_new_detached();
            ds_queue_enqueue(q, &keep);
            EXPECT_FALSE(ds_queue_read_text(q, c.text.c_str(), false));
            ASSERT_EQ(ds_queue_size(q), 1);
            EXPECT_EQ(ds_queue_head(q)->real, 42.0);
            ds_queue_free(q);
        } else {
            DsGrid* g = ds_grid_new_detached(1, 1);
            grid_cell_set(g, 0, 0, &keep);
            EXPECT_FALSE(ds_grid_read_text(g, c.text.c_str(), false));
            // Also confirms that the width and height from the rejected text were not taken over.
            ASSERT_EQ(g->width * g->height, 1);
            EXPECT_EQ(g->cells[0].real, 42.0);
            ds_grid_free(g);
        }
    }

    // Arrays nested past the depth limit fail to read; at the limit they read.
    auto nested = [](int depth) {
        // Starts a list with one element. Each level adds an array of one row with one item, and
        // the undefined value at the end closes the innermost one. The text is well formed at any
        // depth, so only the depth limit can make it fail.
        std::string t = "2e01000001000000";
        for (int i = 0; i < depth; ++i) t += "02000000" "01000000" "01000000";
        return t + "05000000";
    };
    DsList* l = ds_list_new_detached();
    EXPECT_TRUE(ds_list_read_text(l, nested(DS_TEXT_DEPTH_MAX).c_str(), false));
    EXPECT_FALSE(ds_list_read_text(l, nested(DS_TEXT_DEPTH_MAX + 1).c_str(), false));
    // The reader has to give up at the limit; following all 100000 levels could exhaust the call
    // stack.
    EXPECT_FALSE(ds_list_read_text(l, nested(100000).c_str(), false));

    // A stored pointer reads as undefined, never as an address; unknown kinds too.
    ASSERT_TRUE(ds_list_read_text(l, "2e01000002000000" "03000000" "efbeadde00000000" "06000000", false));
    ASSERT_EQ(l->count, 2);
    EXPECT_EQ(value_kind(&l->items[0]), VALUE_UNDEFINED);
    EXPECT_EQ(value_kind(&l->items[1]), VALUE_UNDEFINED);
    // Version 1: a marker or object kind word does not come back as a zero reference or nested id.
    ASSERT_TRUE(ds_list_read_text(l, "2d01000002000000" "00000080" "06000000", false));
    // Comparing the complete kind word catches a leftover high bit from 0x80000000, the first
    // record's kind.
    EXPECT_EQ(l->items[0].kind, uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(l->items[1].kind, uint32_t(VALUE_UNDEFINED));
    ds_list_free(l);

    // A map whose pairs run out is left empty.
    DsMap* m = ds_map_new_detached();
    ScriptValue old = real(5);
    ds_map_insert(m, &old, &old);
    // Header 402 announces one pair, and the key, a real 1.0, is complete. Only three bytes
    // follow, too few for the kind word of the value, so the read fails halfway through the pair.
    EXPECT_FALSE(ds_map_read_text(m, "92010000" "01000000" "00000000" "000000000000f03f" "000000"));
    EXPECT_EQ(ds_map_size(m), 0);
    ds_map_delete_handle(m);
}

TEST_F(DsTextForm, RandomContainersRoundTripAndDecodeInPython)
{
    value_epsilon_set(0);
    ValueMaker maker(20261214);
    std::string texts, canons;
    for (const Kind& k : kinds()) {
        // The sizes run from 0 to 33 in steps of 3. Round 0 covers containers without added
        // elements, and the last rounds go beyond the 16 slots a small queue has.
        for (int round = 0; round < 12; ++round) {
            SCOPED_TRACE(std::string(k.name) + " round " + std::to_string(round));
            void* a = k.make();
            k.fill(a, maker, round * 3);
            const std::string first = k.write(a);
            void* b = k.make();
            ASSERT_TRUE(k.read(b, first.c_str(), false));
            // Equal bytes alone would miss something the writer loses both times, and equal values
            // alone would miss a change in layout, so both are compared.
            EXPECT_EQ(k.write(b), first);
            EXPECT_EQ(k.canon(b), k.canon(a));
            texts += first + "\n";
            canons += canon_joined(k.canon(a)) + "\n";
            k.free(a);
            k.free(b);
        }
    }
    // All 72 texts are decoded in one python run. The decoder also asserts that each record ends
    // exactly at its last byte, which the C++ round trip cannot show.
    EXPECT_EQ(python_peer::run(PY_DECODER, texts), canons);
}

TEST_F(DsTextForm, MutatedTextsReadCleanlyWithinTheirSize)
{
    ValueMaker maker(7);
    // The edits use their own generator, so changing how values are made does not change the
    // sequence of random numbers behind the mutations.
    std::mt19937 rng(99);
    OutputChannel quiet;  // unknown kinds each log a line
    OutputChannel* debug = g_log_debug;
    // The global now points at a local object and is only put back at the end of the test. Use
    // EXPECT rather than ASSERT in the loops, since an early return would leave it dangling.
    g_log_debug = &quiet;
    for (const Kind& k : kinds()) {
        void* source = k.make();
        k.fill(source, maker, 10);
        const std::string base = k.write(source);
        k.free(source);
        // One container takes all 400 reads of its kind, so each read starts from whatever the
        // previous one left, whether that succeeded or failed.
        void* target = k.make();
        for (int i = 0; i < 400; ++i) {
            std::string t = base;
            const int edits = 1 + int(rng() % 4);
            for (int e = 0; e < edits; ++e) {
                const size_t at = rng() % t.size();
                switch (rng() % 4) {
                case 0: t[at] = "0123456789abcdef"[rng() % 16]; break;
                case 1: t.resize(at); break;  // cut short
                case 2:                       // a large little-endian word at an even offset
                    // The offset is rounded down to a whole byte, so 13 becomes 12. The word
                    // written is either 2147483647 or -1, which hits counts, lengths and sizes at
                    // their extremes. Nothing happens if fewer than eight digits remain.
                    if (at / 2 * 2 + 8 <= t.size()) t.replace(at / 2 * 2, 8, (rng() & 1) ? "ffffff7f" : "ffffffff");
                    break;
                // Removing a byte shifts all later fields, so following words are read from the
                // wrong offset.
                default: t.erase(at / 2 * 2, 2); break;  // a byte dropped
                }
                // An empty text has to end the edits, because the next one would take a remainder
                // by a size of 0.
                if (t.empty()) break;
            }
            const MemStats before = mem_stats();
            // The result is ignored on purpose, as a mutated text may still be valid. What counts
            // is that the read returns and stays within the memory bound. About one read in eight
            // uses the legacy layout.
            k.read(target, t.c_str(), (rng() % 8) == 0);
            const MemStats after = mem_stats();
            // What a read allocates is bounded by its text: 16-byte values for 4-byte records,
            // plus the decoded bytes (and a fixed slack for small blocks).
            const int64_t grown = after.peak_bytes - std::max(before.peak_bytes, before.live_bytes);
            // Eight bytes are allowed per hexadecimal digit, so a 4-byte record, eight digits
            // long, may cost 64 bytes. A text of 1000 digits may raise the peak by 8000 + 65536 =
            // 73536 bytes.
            EXPECT_LE(grown, int64_t(t.size()) * 8 + 65536) << k.name << " " << t;
        }
        k.free(target);
    }
    g_log_debug = debug;
}

namespace {

// A borrowed stream over `n` bytes of `from` starting at `offset`: its readable extent ends where
// the written bytes do (a written stream's storage may be larger).
void view_of(BinaryStream& out, BinaryStream& from, int64_t offset, int64_t n)
{
    // The view points into the storage of the other stream, so that stream must outlive it and
    // should not be written to while the view is in use.
    stream_attach(out, stream_data(from) + offset, n);
    out.borrowed = true;
}

}  // namespace

// Single value records in a stream: bytes as python3's struct packs them, random values read back
// one after another, a record cut short fails and leaves the value undefined, and the legacy
// layout reads its text.
TEST_F(DsTextForm, ValueRecordsInAStream)
{
    BinaryStream s;
    ScriptValue one = real(1), ab = text("ab");
    value_write_stream(s, &one);
    value_write_stream(s, &ab);
    const std::string expected =
        python_peer::run("import struct\nprint(struct.pack('<id', 0, 1.0).hex() + struct.pack('<ii', 1, 2).hex() + b'ab'.hex())\n");
    // After writing, the position equals the number of bytes written: 12 for the real plus 4 + 4 +
    // 2 for the string, 22 in all. There is no container header in front of the records.
    const int32_t length = stream_position(s);
    EXPECT_EQ(hex_of(std::string(reinterpret_cast<const char*>(stream_data(s)), size_t(length))) + "\n", expected);
    value_clear(&one);
    value_clear(&ab);

    BinaryStream many;
    ValueMaker maker(20240611);
    std::ostringstream written, read;
    for (int i = 0; i < 200; ++i) {
        ScriptValue v = maker.make();
        canon(&v, written);
        written << "\n";
        value_write_stream(many, &v);
        value_clear(&v);
    }
    BinaryStream records;
    view_of(records, many, 0, stream_position(many));
    ScriptValue back;
    // Must be initialised before the first read. After that the same value is reused 200 times, so
    // each read also has to replace a previous string or array.
    value_set_released(&back);
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(value_read_stream(&back, records, DS_LAYOUT_CURRENT)) << i;
        canon(&back, read);
        read << "\n";
    }
    EXPECT_EQ(read.str(), written.str());
    // Equal positions show that the reads used exactly the bytes that were written, with nothing
    // left over after the last record.
    EXPECT_EQ(stream_position(records), stream_position(many));

    // The string record (after the real's 12 bytes) without its last byte: false, and the value
    // is undefined.
    BinaryStream cut;
    // Starts at byte 12 and takes 22 - 13 = 9 of the 10 bytes of the string record. The length
    // field still says 2, but only the a is there.
    view_of(cut, s, 12, length - 13);
    // Gives the value a known content first, so that undefined afterwards can only come from the
    // failed read.
    value_set_real(&back, 5);
    EXPECT_FALSE(value_read_stream(&back, cut, DS_LAYOUT_CURRENT));
    EXPECT_EQ(value_kind(&back), VALUE_UNDEFINED);

    BinaryStream legacy;
    stream_write_int32(legacy, 0);
    stream_write_double(legacy, 9.5);
    stream_write_int32(legacy, 3);
    stream_write_bytes(legacy, "xyz", 3);
    // Writing left the position at the end, and reading starts from the current position, so it
    // has to go back to 0.
    stream_set_position(legacy, 0);
    ASSERT_TRUE(value_read_stream(&back, legacy, DS_LAYOUT_LEGACY));
    // The kind word was 0 for a real and the number 9.5, but in this layout a record with text
    // becomes a string.
    ASSERT_EQ(value_kind(&back), VALUE_STRING);
    EXPECT_STREQ(back.text->text, "xyz");
    value_clear(&back);
}
