// io/ds_text_form.cpp: the hexadecimal text form of containers.
#include "io/ds_text_form.h"

#include <cstring>

#include "io/binary_stream.h"
#include "io/ds_grid.h"
#include "io/ds_list.h"
#include "io/ds_map.h"
#include "io/ds_priority.h"
#include "io/ds_queue.h"
#include "io/ds_stack.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "runtime/value_array.h"

namespace {

// Header words: kind × 100 + version.
constexpr int32_t STACK_HEADER = 100;
constexpr int32_t QUEUE_HEADER = 200;
constexpr int32_t LIST_HEADER = 300;
constexpr int32_t MAP_HEADER = 400;
constexpr int32_t PRIORITY_HEADER = 500;
constexpr int32_t GRID_HEADER = 600;
// Writers add this to the kind's base, so a stack text opens with 102 and a map text with 402.
// Readers also take version 1, such as 101, and refuse any other version or another kind's header.
constexpr int32_t CURRENT_VERSION = 2;

// The fewest bytes one value record can take (its kind word): a count of records that needs more
// bytes than remain cannot be genuine.
constexpr int64_t RECORD_MIN_BYTES = 4;

// ---- writing ---------------------------------------------------------------------------------

void write_record(BinaryStream& s, const ScriptValue* v, int32_t depth);

void write_array(BinaryStream& s, const ValueArray* a, int32_t depth)
{
    if (!a) {
        // A missing array is stored as zero rows and so reads back as an array without rows.
        stream_write_int32(s, 0);
        return;
    }
    stream_write_int32(s, a->row_count);
    for (int32_t r = 0; r < a->row_count; ++r) {
        const ValueArrayRow& row = a->rows[r];
        stream_write_int32(s, row.count);
        for (int32_t i = 0; i < row.count; ++i) write_record(s, &row.items[i], depth + 1);
    }
}

// Writes a kind word, then a payload whose size follows from the kind; strings and arrays carry
// their own counts. A real takes 4 + 8 = 12 bytes, an int32 8, an undefined 4, and the string
// "abc" 4 + 4 + 3 = 11. No record length is stored, so a payload changed here must change in
// read_record too, or every later record is misread.
void write_record(BinaryStream& s, const ScriptValue* v, int32_t depth)
{
    const uint32_t kind = value_kind(v);
    switch (kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
        stream_write_int32(s, int32_t(kind));
        stream_write_double(s, v->real);
        return;
    case VALUE_STRING: {
        stream_write_int32(s, int32_t(kind));
        // A null string reference or null text is written as an empty string.
        const int32_t length = v->text && v->text->text ? v->text->length : 0;
        stream_write_int32(s, length);
        if (length > 0) stream_write_bytes(s, v->text->text, length);
        return;
    }
    case VALUE_ARRAY:
        // Arrays can hold themselves: past the depth limit the writer stops descending.
        if (depth >= DS_TEXT_DEPTH_MAX) {
            g_log_debug->print("Container text: value arrays nested deeper than %d are written as undefined\n",
                               DS_TEXT_DEPTH_MAX);
            stream_write_int32(s, int32_t(VALUE_UNDEFINED));
            return;
        }
        stream_write_int32(s, int32_t(kind));
        write_array(s, v->array, depth);
        return;
    case VALUE_PTR:
        stream_write_int32(s, int32_t(kind));
        // Widened to 64 bits, so the record has the same size on 32-bit and 64-bit platforms.
        stream_write_int64(s, static_cast<int64_t>(reinterpret_cast<intptr_t>(v->ptr)));
        return;
    case VALUE_UNDEFINED: stream_write_int32(s, int32_t(kind)); return;
    case VALUE_INT32:
        stream_write_int32(s, int32_t(kind));
        stream_write_int32(s, v->i32);
        return;
    case VALUE_INT64:
        stream_write_int32(s, int32_t(kind));
        stream_write_int64(s, v->i64);
        return;
    default:
        g_log_debug->print("Container text: a value of kind %u has no text form\n", kind);
        // The kind word goes out alone. In the current layout read_record likewise takes no
        // payload for a kind it does not know, so the records after it stay aligned.
        stream_write_int32(s, int32_t(kind));
        return;
    }
}

// Turns the finished stream into hex text. The buffer from stream_to_hex belongs to this function,
// so it is copied into the string before being freed; a null buffer gives an empty string.
std::string finish(BinaryStream& s)
{
    char* hex = nullptr;
    stream_to_hex(s, &hex);
    std::string out = hex ? hex : "";
    mem_free(hex);
    return out;
}

// ---- reading ---------------------------------------------------------------------------------

int64_t bytes_left(const BinaryStream& s)
{
    // A position at or past the end counts as nothing left rather than a negative amount, so the
    // size checks built on this simply fail.
    return (s.position >= 0 && s.position < s.size) ? s.size - s.position : 0;
}

bool read_i32(BinaryStream& s, int32_t& out)
{
    // Checking before reading means that on a short stream `out` keeps its old value. The 64-bit
    // and double readers follow the same rule with 8 bytes.
    if (bytes_left(s) < 4) return false;
    out = stream_read_int32(s);
    return true;
}

bool read_i64(BinaryStream& s, int64_t& out)
{
    if (bytes_left(s) < 8) return false;
    out = stream_read_int64(s);
    return true;
}

bool read_f64(BinaryStream& s, double& out)
{
    if (bytes_left(s) < 8) return false;
    out = stream_read_double(s);
    return true;
}

// A count of `n` records of at least `each` bytes fits in what remains.
bool count_fits(const BinaryStream& s, int64_t n, int64_t each) { return n >= 0 && n <= bytes_left(s) / each; }

// An int32 length and that many bytes into a new string value (which holds nothing to release).
bool read_string(BinaryStream& s, ScriptValue* v)
{
    int32_t length = 0;
    // The length comes from the text, so it is checked before it sizes an allocation: with 10
    // bytes left, 10 passes, while 11 or −1 is refused.
    if (!read_i32(s, length) || !count_fits(s, length, 1)) return false;
    char* bytes = static_cast<char*>(MEM_ALLOC(size_t(length) + 1));
    if (length > 0) stream_read_bytes(s, bytes, length);
    // The stored bytes carry no terminator; the extra byte allocated above makes room for it, and
    // a zero length still gives a proper empty string.
    bytes[length] = 0;
    value_make_string(v, bytes);
    v->flags = 0;
    mem_free(bytes);
    return true;
}

// Leaves a released value and lets the caller report success, so one unsupported record does not
// make the whole text unreadable.
void unknown_kind(ScriptValue* v, uint32_t kind)
{
    g_log_debug->print("Container text: a value of kind %u cannot be read back\n", kind);
    value_set_released(v);
}

bool read_record(ScriptValue* v, BinaryStream& s, int32_t layout, int32_t depth);

// Row count, then per row an item count and its records. The array is owned by `v` from the
// start, so a failure part-way leaves a value the caller can simply clear.
bool read_array(ScriptValue* v, BinaryStream& s, int32_t layout, int32_t depth)
{
    if (depth >= DS_TEXT_DEPTH_MAX) return false;
    int32_t rows = 0;
    // Each row needs at least its own 4-byte item count, so with 12 bytes left a claim of 4 rows
    // is refused before any memory is requested.
    if (!read_i32(s, rows) || !count_fits(s, rows, 4)) return false;
    ValueArray* a = value_array_new(v);
    v->array = a;
    v->kind = VALUE_ARRAY;
    if (rows > 0) {
        // Zero-filling gives the rows not yet reached a null item pointer and a count of 0, which
        // is what makes a half-read array clearable although row_count is already final.
        a->rows = static_cast<ValueArrayRow*>(MEM_ALLOC_ZERO(sizeof(ValueArrayRow) * size_t(rows)));
        a->row_count = rows;
    }
    for (int32_t r = 0; r < rows; ++r) {
        int32_t items = 0;
        if (!read_i32(s, items) || !count_fits(s, items, RECORD_MIN_BYTES)) return false;
        ValueArrayRow& row = a->rows[r];
        // Zero-filled for the same reason: row.count covers all items before the first one is
        // read, so a clear after a failure also visits the unread ones.
        if (items > 0) row.items = static_cast<ScriptValue*>(MEM_ALLOC_ZERO(sizeof(ScriptValue) * size_t(items)));
        row.count = items;
        for (int32_t i = 0; i < items; ++i)
            if (!read_record(&row.items[i], s, layout, depth + 1)) return false;
    }
    return true;
}

// Reads one record in the given layout. False means the stream ended early, a count did not fit or
// arrays nest too deeply, and `v` may then hold a partly built array that the caller must clear.
// An unsupported kind is not a failure.
bool read_record(ScriptValue* v, BinaryStream& s, int32_t layout, int32_t depth)
{
    // Runs before anything else, so `v` must already be a valid, released or zero-filled value. It
    // also lets a caller reuse one variable for many records.
    value_clear(v);
    int32_t word = 0;
    if (!read_i32(s, word)) return false;
    const uint32_t kind = uint32_t(word);
    if (layout == DS_LAYOUT_LEGACY) {
        double ignored = 0;
        // A legacy record has one shape whatever its kind word says: the word, a double, then a
        // length-prefixed string. Both parts must be consumed for the next record to start in the
        // right place.
        return read_f64(s, ignored) && read_string(s, v);
    }
    switch (kind) {
    // The kind is set only after the payload has been read, so a record cut short does not leave a
    // value marked as a real.
    case VALUE_REAL: return read_f64(s, v->real) && (v->kind = VALUE_REAL, true);
    case VALUE_STRING: return read_string(s, v);
    case VALUE_ARRAY: return read_array(v, s, layout, depth);
    default: break;
    }
    if (layout == DS_LAYOUT_VERSION1) {
        // Version 1 stored no payload for other kinds: they come back with a zero payload. Kinds
        // whose zero payload would not be a usable value (references, markers) read as undefined.
        switch (kind) {
        case VALUE_PTR:
        case VALUE_UNDEFINED:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_NULL:
        // Nothing is read past the kind word: a version 1 bool comes back as false and an int32 as
        // 0.
        case VALUE_BOOL: v->bits = 0; v->flags = 0; v->kind = kind; return true;
        default: unknown_kind(v, kind); return true;
        }
    }
    switch (kind) {
    case VALUE_BOOL: return read_f64(s, v->real) && (v->kind = VALUE_BOOL, true);
    case VALUE_PTR: {
        // An address from a text (perhaps a file) is never trusted: the payload is skipped.
        int64_t ignored = 0;
        // The 8 bytes must still be consumed, or the next record would start inside the address.
        if (!read_i64(s, ignored)) return false;
        unknown_kind(v, kind);
        return true;
    }
    // No payload follows; `v` stays as value_clear left it.
    case VALUE_UNDEFINED: return true;
    case VALUE_INT32: {
        int32_t i = 0;
        if (!read_i32(s, i)) return false;
        value_set_int32(v, i);
        return true;
    }
    case VALUE_INT64: {
        int64_t i = 0;
        if (!read_i64(s, i)) return false;
        value_set_int64(v, i);
        return true;
    }
    default: unknown_kind(v, kind); return true;
    }
}

// `n` records into new zero-filled storage (null for none); null and false when they do not all
// read, with everything read so far released.
bool read_records(BinaryStream& s, int64_t n, int32_t layout, ScriptValue** out)
{
    *out = nullptr;
    // The count is tested against the remaining bytes before it sizes the allocation. It also
    // turns away negative counts, which would become huge once cast to size_t.
    if (!count_fits(s, n, RECORD_MIN_BYTES)) return false;
    if (n == 0) return true;
    auto* items = static_cast<ScriptValue*>(MEM_ALLOC_ZERO(sizeof(ScriptValue) * size_t(n)));
    for (int64_t i = 0; i < n; ++i) {
        if (!read_record(&items[i], s, layout, 0)) {
            // Runs up to and including record i, because the one that failed may already own part
            // of an array. Later slots are still zero-filled and own nothing.
            for (int64_t j = 0; j <= i; ++j) value_clear(&items[j]);
            mem_free(items);
            return false;
        }
    }
    *out = items;
    return true;
}

// Releases a run that read_records completed but that will not be used; `n` must be the count it
// was read with.
void free_records(ScriptValue* items, int64_t n)
{
    for (int64_t i = 0; i < n; ++i) value_clear(&items[i]);
    mem_free(items);
}

// Decodes the text and reads its header: the layout for records when the header is this kind's
// version 1 or 2, else −1.
int32_t open_text(BinaryStream& s, const char* text, int32_t kind_header, bool legacy)
{
    if (!text) return -1;
    stream_from_hex(s, text);
    int32_t header = 0;
    if (!read_i32(s, header)) return -1;
    // For a stack only 101 and 102 pass; a queue's 202 gives −1.
    if (header != kind_header + 1 && header != kind_header + 2) return -1;
    // The caller's legacy flag overrides the version: either accepted header then selects the
    // legacy record layout.
    if (legacy) return DS_LAYOUT_LEGACY;
    return header == kind_header + 1 ? DS_LAYOUT_VERSION1 : DS_LAYOUT_CURRENT;
}

// ---- the older map text ------------------------------------------------------------------------

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
// Bit 0x40 is set in letters of both cases but not in digits: '7' (0x37) gives 7, 'A' (0x41) gives
// 1 + 9 = 10 and 'f' (0x66) gives 6 + 9 = 15. Call it only on characters is_hex accepts.
uint8_t hex_value(char c) { return uint8_t((c & 15) + ((c & 0x40) ? 9 : 0)); }
// The terminator counts as an end, so a scan for the end of a field cannot run past the text.
bool ends_field(char c) { return c == ':' || c == ',' || c == 0; }

// One field starting at p into `v` (a text of byte pairs, or a real of up to 16 digits, most
// significant first); answers the field's end character position.
const char* read_old_field(const char* p, bool is_text, ScriptValue* v)
{
    const char* end = p;
    while (!ends_field(*end)) ++end;
    if (is_text) {
        std::string bytes;
        // Stops at the first position without a full hex pair: "4142" gives "AB", and "414" gives
        // "A" with the odd digit dropped.
        for (const char* q = p; q + 1 < end && is_hex(q[0]) && is_hex(q[1]); q += 2)
            bytes.push_back(char(hex_value(q[0]) << 4 | hex_value(q[1])));
        value_set_string(v, bytes.c_str());
    } else {
        // Digits fill the 64 bits from the top, so trailing zeros may be left out: "3FF" becomes
        // 0x3FF0000000000000, which is 1.0. No digits at all give 0.
        uint64_t bits = 0;
        int32_t digits = 0;
        for (const char* q = p; q < end && digits < 16 && is_hex(*q); ++q, ++digits)
            bits |= uint64_t(hex_value(*q)) << (60 - 4 * digits);
        double d = 0;
        // Copies the bit pattern; a numeric conversion would give a different value, and a pointer
        // cast would break the aliasing rules.
        std::memcpy(&d, &bits, sizeof d);
        value_set_real(v, d);
    }
    return end;
}

// Each entry is a flag character, a separator, the key field, a separator and the value field. Bit
// 0 of the flag marks a text key and bit 1 a text value. In "1:41:3FF" the flag '1' is 0x31, so
// the key is the text "A" and the value the real 1.0.
void read_old_map(DsMap* map, const char* text)
{
    const char* p = text;
    // Both characters must be present, so that p + 2 below is at worst the terminator and still
    // inside the text.
    while (p[0] && p[1]) {
        const int flag = static_cast<unsigned char>(p[0]);
        ScriptValue key, value;
        value_set_released(&key);
        value_set_released(&value);
        const char* key_end = read_old_field(p + 2, flag & 1, &key);
        if (!*key_end) {  // a key without its value ends the text
            value_clear(&key);
            return;
        }
        const char* value_end = read_old_field(key_end + 1, flag & 2, &value);
        ds_map_insert(map, &key, &value);
        value_clear(&key);
        value_clear(&value);
        // Only a separator can be stepped over; adding one at the terminator would leave the text.
        if (!*value_end) return;
        p = value_end + 1;
    }
}

}  // namespace

// ---- value records ------------------------------------------------------------------------------

void value_write_stream(BinaryStream& stream, const ScriptValue* value) { write_record(stream, value, 0); }

bool value_read_stream(ScriptValue* value, BinaryStream& stream, int32_t layout)
{
    if (read_record(value, stream, layout, 0)) return true;
    // A failed read may leave a partly built array in the value, so it is released here and the
    // caller has nothing to clean up.
    value_clear(value);
    return false;
}

// ---- writers ------------------------------------------------------------------------------------

std::string ds_stack_write_text(const DsStack* stack)
{
    BinaryStream s;
    stream_write_int32(s, STACK_HEADER + CURRENT_VERSION);
    stream_write_int32(s, stack->count);
    // Bottom element first, the order in which the reader refills items, so the last record is the
    // top again.
    for (int32_t i = 0; i < stack->count; ++i) write_record(s, &stack->items[i], 0);
    return finish(s);
}

std::string ds_queue_write_text(const DsQueue* queue)
{
    BinaryStream s;
    stream_write_int32(s, QUEUE_HEADER + CURRENT_VERSION);
    // The whole storage is saved, with tail and head as positions in it, so the records number
    // capacity rather than the queued elements. Slots outside the queue are written too and keep
    // every position valid after reading.
    stream_write_int32(s, queue->tail);
    stream_write_int32(s, queue->head);
    stream_write_int32(s, queue->capacity);
    for (int32_t i = 0; i < queue->capacity; ++i) write_record(s, &queue->items[i], 0);
    return finish(s);
}

std::string ds_list_write_text(const DsList* list)
{
    BinaryStream s;
    stream_write_int32(s, LIST_HEADER + CURRENT_VERSION);
    stream_write_int32(s, list->count);
    for (int32_t i = 0; i < list->count; ++i) write_record(s, &list->items[i], 0);
    return finish(s);
}

std::string ds_map_write_text(DsMap* map)
{
    BinaryStream s;
    stream_write_int32(s, MAP_HEADER + CURRENT_VERSION);
    // The reader takes exactly this many pairs, so the size must match the number of nodes the
    // loops below visit.
    stream_write_int32(s, ds_map_size(map));
    // Chains in bucket order, each in insertion order: the map's iteration order.
    for (int32_t b = 0; b <= map->table->mask; ++b)
        for (DsMapNode* n = map->table->buckets[b].head; n; n = n->next) {
            write_record(s, &n->entry.key, 0);
            write_record(s, &n->entry.value, 0);
        }
    return finish(s);
}

std::string ds_priority_write_text(const DsPriorityQueue* pq)
{
    BinaryStream s;
    stream_write_int32(s, PRIORITY_HEADER + CURRENT_VERSION);
    stream_write_int32(s, pq->count);
    // All priorities come first, then all values in the same order; index i links the two runs,
    // and the reader relies on the split.
    for (int32_t i = 0; i < pq->count; ++i) write_record(s, &pq->priorities[i], 0);
    for (int32_t i = 0; i < pq->count; ++i) write_record(s, &pq->values[i], 0);
    return finish(s);
}

std::string ds_grid_write_text(const DsGrid* grid)
{
    BinaryStream s;
    stream_write_int32(s, GRID_HEADER + CURRENT_VERSION);
    stream_write_int32(s, grid->width);
    stream_write_int32(s, grid->height);
    // Goes down each column in turn although cells are stored by row. In a grid 2 wide and 3 high,
    // cell (1, 0) sits at index 1 in storage but is the fourth record.
    for (int32_t x = 0; x < grid->width; ++x)
        for (int32_t y = 0; y < grid->height; ++y)
            write_record(s, &grid->cells[x + int64_t(y) * grid->width], 0);
    return finish(s);
}

// ---- readers ------------------------------------------------------------------------------------

bool ds_stack_read_text(DsStack* stack, const char* text, bool legacy)
{
    BinaryStream s;
    const int32_t layout = open_text(s, text, STACK_HEADER, legacy);
    int32_t count = 0;
    ScriptValue* items = nullptr;
    if (layout < 0 || !read_i32(s, count) || !read_records(s, count, layout, &items)) return false;
    // The old elements go only after every record has been read, so a bad text leaves the stack
    // unchanged. The list, queue, priority and grid readers keep the same order.
    ds_stack_clear(stack);
    mem_free(stack->items);
    stack->items = items;
    stack->count = stack->capacity = count;
    return true;
}

bool ds_queue_read_text(DsQueue* queue, const char* text, bool legacy)
{
    BinaryStream s;
    const int32_t layout = open_text(s, text, QUEUE_HEADER, legacy);
    int32_t tail = 0, head = 0, capacity = 0;
    if (layout < 0 || !read_i32(s, tail) || !read_i32(s, head) || !read_i32(s, capacity)) return false;
    // Requires 0 ≤ head ≤ tail ≤ capacity, since these become indexes into the new storage. Tail
    // 3, head 1, capacity 4 passes; tail 5 with capacity 4 does not.
    if (head < 0 || head > tail || tail > capacity) return false;
    ScriptValue* items = nullptr;
    if (!read_records(s, capacity, layout, &items)) return false;
    ds_queue_clear(queue);
    mem_free(queue->items);
    queue->items = items;
    queue->tail = tail;
    queue->head = head;
    queue->capacity = capacity;
    return true;
}

bool ds_list_read_text(DsList* list, const char* text, bool legacy)
{
    BinaryStream s;
    const int32_t layout = open_text(s, text, LIST_HEADER, legacy);
    int32_t count = 0;
    ScriptValue* items = nullptr;
    if (layout < 0 || !read_i32(s, count) || !read_records(s, count, layout, &items)) return false;
    ds_list_clear(list);
    mem_free(list->items);
    list->items = items;
    // Capacity equals count because the storage was allocated for exactly this many records.
    list->count = list->capacity = count;
    return true;
}

bool ds_map_read_text(DsMap* map, const char* text)
{
    // Unlike the other readers, this one empties its container first, so a text that is refused
    // leaves an empty map.
    ds_map_clear(map);
    if (!text || !text[0] || !text[1]) return false;
    // Hex text has a digit in this place, so a colon can only mean the older form.
    if (text[1] == ':') {
        read_old_map(map, text);
        return true;
    }
    BinaryStream s;
    stream_from_hex(s, text);
    int32_t header = 0, count = 0;
    if (!read_i32(s, header) || (header != MAP_HEADER + 1 && header != MAP_HEADER + 2)) return false;
    // A pair is two records.
    if (!read_i32(s, count) || !count_fits(s, count, 2 * RECORD_MIN_BYTES)) return false;
    ScriptValue key, value;
    // read_record and value_clear both act on what a value already holds, so the two locals need a
    // defined state before the first pass.
    value_set_released(&key);
    value_set_released(&value);
    for (int32_t i = 0; i < count; ++i) {
        if (!read_record(&key, s, DS_LAYOUT_CURRENT, 0) || !read_record(&value, s, DS_LAYOUT_CURRENT, 0)) {
            value_clear(&key);
            value_clear(&value);
            // Pairs inserted before the failure are dropped as well: the map ends up complete or
            // empty, never partly filled.
            ds_map_clear(map);
            return false;
        }
        ds_map_insert(map, &key, &value);
        value_clear(&key);
        value_clear(&value);
    }
    return true;
}

bool ds_priority_read_text(DsPriorityQueue* pq, const char* text, bool legacy)
{
    BinaryStream s;
    const int32_t layout = open_text(s, text, PRIORITY_HEADER, legacy);
    int32_t count = 0;
    // An entry needs a priority and a value, so with 20 bytes left at most 20 / 8 = 2 entries are
    // accepted before either array is allocated.
    if (layout < 0 || !read_i32(s, count) || !count_fits(s, count, 2 * RECORD_MIN_BYTES)) return false;
    ScriptValue* priorities = nullptr;
    ScriptValue* values = nullptr;
    if (!read_records(s, count, layout, &priorities)) return false;
    if (!read_records(s, count, layout, &values)) {
        // The priorities were read in full but nothing owns them yet, so they have to be released
        // here.
        free_records(priorities, count);
        return false;
    }
    ds_priority_clear(pq);
    pq->priorities = priorities;
    pq->values = values;
    pq->count = pq->priority_capacity = pq->value_capacity = count;
    return true;
}

bool ds_grid_read_text(DsGrid* grid, const char* text, bool legacy)
{
    BinaryStream s;
    const int32_t layout = open_text(s, text, GRID_HEADER, legacy);
    int32_t width = 0, height = 0;
    if (layout < 0 || !read_i32(s, width) || !read_i32(s, height)) return false;
    if (width < 0 || height < 0) return false;
    // Multiplied in 64 bits: 65536 × 65536 would overflow an int32 before the limit below could be
    // tested. A zero side gives no cells and null storage.
    const int64_t cells = int64_t(width) * height;
    if (cells > DS_GRID_MAX_CELLS) return false;
    ScriptValue* column_major = nullptr;
    if (!read_records(s, cells, layout, &column_major)) return false;
    ScriptValue* row_major = nullptr;
    if (cells > 0) {
        // Records come column by column; cells are stored row by row. Values move as raw memory.
        row_major = static_cast<ScriptValue*>(MEM_ALLOC_ZERO(sizeof(ScriptValue) * size_t(cells)));
        // Record x * height + y moves to cell x + y * width. With width 2 and height 3, record 3
        // is cell (1, 0) and lands at index 1.
        for (int64_t x = 0; x < width; ++x)
            for (int64_t y = 0; y < height; ++y) row_major[x + y * width] = column_major[x * height + y];
    }
    // Only the block is freed, without clearing its values: their references now belong to
    // row_major and would otherwise be released twice.
    mem_free(column_major);
    // Shrinking to 0 by 0 lets the grid drop its old contents while its size and cells still
    // match; the new storage and sizes are set only afterwards.
    ds_grid_resize_clear(grid, 0, 0);
    mem_free(grid->cells);
    grid->cells = row_major;
    grid->width = width;
    grid->height = height;
    return true;
}
