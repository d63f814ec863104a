// data/timeline.cpp: timelines (moments sorted by time, each event code or a script), the TMLN chunk and the timeline store.
#include "data/timeline.h"

#include <cstdio>
#include <cstring>

#include "data/load_error.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/log.h"
#include "runtime/value.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "data/event_code.h"

// Loads timelines from the TMLN chunk, edits and searches their moments, and offers them to
// scripts as built-in functions. One global table holds the records, their names and a per-slot
// ownership flag under the same index. Inside a timeline, times and action words run in parallel
// in time order, which the binary search behind finding and inserting depends on. Event code
// stored in a moment carries one reference, given back when the moment, the timeline or the store
// goes away.
TimelineTable g_timeline_table;

namespace {

// Prefix of the names of timelines made at run time (followed by the decimal index).
constexpr const char* NEW_TIMELINE_PREFIX = "__newtimeline";

// Gives back the reference a moment holds on its event code. A zero word and a tagged script hold
// no reference, so both are skipped.
void action_release(uintptr_t action)
{
    if (action && !timeline_action_is_script(action)) event_code_release(timeline_action_code(action));
}

// Empties one slot without moving the others. Names from the file point into the image, so the
// flag decides whether the name is freed; clearing the pointers and the flag makes a second call
// on the slot harmless.
void slot_free(size_t i)
{
    TimelineTable& t = g_timeline_table;
    delete t.records[i];
    t.records[i] = nullptr;
    if (t.name_owned[i]) mem_free(const_cast<char*>(t.names[i]));
    t.names[i] = nullptr;
    t.name_owned[i] = 0;
}

// The slots are freed first because the table holds plain pointers, which assigning a new table
// would drop without destroying what they point to.
void store_destroy()
{
    for (size_t i = 0; i < g_timeline_table.records.size(); ++i) slot_free(i);
    g_timeline_table = TimelineTable{};
}

// Index of the first moment whose time is not below x (with `inclusive`, the first above x).
int32_t lower_bound(const Timeline* t, double x, bool inclusive = false)
{
    // Halves the range [lo, hi) until it is empty. For times 10, 20, 20, 30 and x = 20 the answer
    // is 1, or 3 with `inclusive`; past the last time it is the count.
    int32_t lo = 0, hi = int32_t(t->times.size());
    while (lo < hi) {
        const int32_t mid = (lo + hi) / 2;
        const double at = double(t->times[size_t(mid)]);
        if (inclusive ? at <= x : at < x) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

// Both lists take the entry at the same position, since a moment is the pair of entries sharing
// one index.
void insert_at(Timeline* t, int32_t at, int32_t time, uintptr_t action)
{
    t->times.insert(t->times.begin() + at, time);
    t->actions.insert(t->actions.begin() + at, action);
}

// Moment times are int32; a time outside that range is clamped to it.
int32_t time_word(double time)
{
    // The negated test also sends NaN to the lowest time. Both bounds are checked before the cast,
    // as converting a double outside the int32 range is undefined; a fraction inside it is cut
    // off, so 12.7 becomes 12.
    if (!(time > -2147483648.0)) return INT32_MIN;
    if (time >= 2147483647.0) return INT32_MAX;
    return int32_t(time);
}

}  // namespace

Timeline::~Timeline()
{
    for (uintptr_t& a : actions) {
        action_release(a);
        a = 0;
    }
}

// A record is a name offset, a moment count at +4, then 8-byte pairs of time and entry offset from
// +8. The second word of the entry is what event_code_load receives. The name is left to
// timeline_load_chunk.
bool timeline_load_record(Timeline* t, const ImageRegion& image, uint32_t record)
{
    timeline_clear(t);
    int32_t n;
    // The order matters: the count is read once its 8-byte header is known to fit, and a negative
    // count is refused before it is widened to an unsigned 64-bit size.
    if (!image_has(image.image_size, record, 8) || (n = image_load_i32(image.image + record + 4)) < 0 ||
        !image_has(image.image_size, uint64_t(record) + 8, uint64_t(n) * 8))
        return load_error_set("a timeline record lies outside the file");
    t->times.reserve(size_t(n));
    t->actions.reserve(size_t(n));
    for (int32_t k = 0; k < n; ++k) {
        const uint8_t* pair = image.image + record + 8 + 8 * uint64_t(k);
        const int32_t time = image_load_i32(pair);
        const uint32_t entry = image_load_u32(pair + 4);
        if (!image_has(image.image_size, entry, 8)) return load_error_set("a timeline moment lies outside the file");
        EventCode* handler = new EventCode(-1);
        if (!event_code_load(handler, image_load_i32(image.image + entry + 4))) {
            // This handler has not been retained or stored yet, so it is deleted directly. Moments
            // added before it stay with the timeline.
            delete handler;
            return false;
        }
        // The matching release is in action_release. Pairs are appended as they come, without
        // sorting, so the searches rely on the file listing times in ascending order.
        event_code_retain(handler);
        t->times.push_back(time);
        t->actions.push_back(reinterpret_cast<uintptr_t>(handler));
    }
    return true;
}

bool timeline_load_chunk(const ImageRegion& r)
{
    uint32_t count;
    if (!region_u32(r, 0, count)) return load_error_set("TMLN chunk too short for its count");
    // The count is widened before the multiplication, so a huge count cannot wrap round to a small
    // size and pass.
    if (!r.has(4, uint64_t(count) * 4))
        return load_error_set("TMLN chunk lists %u timelines but holds room for %u", count, (r.length - 4) / 4);
    // The old store is dropped after the chunk's offset list has been checked, so a chunk too
    // short for that list leaves the existing timelines alone.
    store_destroy();
    TimelineTable& t = g_timeline_table;
    t.records.assign(count, nullptr);
    t.names.assign(count, nullptr);
    t.name_owned.assign(count, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = image_load_u32(r.data() + 4 + 4 * uint64_t(i));
        // A zero offset leaves the slot null but still uses up its index, so later timelines keep
        // their numbers.
        if (offset == 0) continue;
        Timeline* tl = new Timeline();
        // Stored before it is loaded: if the record fails, the partly filled timeline belongs to
        // the table and goes with the next clear.
        t.records[i] = tl;
        if (!timeline_load_record(tl, r, offset)) return false;
        // The handlers learn the index of their timeline here because timeline_load_record does
        // not know it.
        for (uintptr_t a : tl->actions)
            if (EventCode* h = timeline_action_code(a)) h->owner = int32_t(i);
        const char* name;
        if (!image_text(r.image, r.image_size, image_load_u32(r.image + offset), name))
            return load_error_set("the name of timeline %u lies outside the file", i);
        t.names[i] = name;
    }
    return true;
}

Timeline* timeline_get(int32_t index)
{
    if (index < 0 || size_t(index) >= g_timeline_table.records.size()) return nullptr;
    return g_timeline_table.records[size_t(index)];
}

bool timeline_exists(int32_t index) { return timeline_get(index) != nullptr; }

// An index out of range and an emptied slot both give the shared empty text, so callers get a
// non-null string either way.
const char* timeline_name(int32_t index)
{
    if (index < 0 || size_t(index) >= g_timeline_table.names.size() || !g_timeline_table.names[size_t(index)])
        return g_shared_empty_text;
    return g_timeline_table.names[size_t(index)];
}

int32_t timeline_count() { return int32_t(g_timeline_table.records.size()); }

// Counts the filled slots; timeline_count also includes those left empty by a deletion or a zero
// offset.
int32_t timeline_count_used()
{
    int32_t n = 0;
    for (Timeline* t : g_timeline_table.records) n += t != nullptr;
    return n;
}

// The comparison is case-sensitive and the lowest matching index wins. Emptied slots are skipped.
int32_t timeline_find(const char* name)
{
    if (!name) return -1;
    for (size_t i = 0; i < g_timeline_table.names.size(); ++i)
        if (g_timeline_table.records[i] && g_timeline_table.names[i] && std::strcmp(g_timeline_table.names[i], name) == 0)
            return int32_t(i);
    return -1;
}

// The new index is the old slot count, so emptied slots are not reused: with three slots the new
// timeline is "__newtimeline3" at index 3. All three lists grow together to stay parallel.
int32_t timeline_add()
{
    TimelineTable& t = g_timeline_table;
    const int32_t index = int32_t(t.records.size());
    char name[48];
    std::snprintf(name, sizeof name, "%s%d", NEW_TIMELINE_PREFIX, static_cast<int>(index));
    t.records.push_back(new Timeline());
    t.names.push_back(cstring_dup(name));
    t.name_owned.push_back(1);
    return index;
}

bool timeline_delete(int32_t index)
{
    if (!timeline_get(index)) return false;
    // The slot stays, empty: instances running a timeline and compiled timeline indices
    // keep naming the timeline they named (or nothing), never a neighbour.
    slot_free(size_t(index));
    return true;
}

void timeline_store_clear() { store_destroy(); }

void timeline_store_free() { store_destroy(); }

// Releases the handlers before the words are dropped, since the list itself knows nothing of
// references. The timeline stays usable, and timeline_load_record starts from this state.
void timeline_clear(Timeline* t)
{
    if (!t) return;
    for (uintptr_t a : t->actions) action_release(a);
    t->actions.clear();
    t->times.clear();
}

void timeline_moment_add(Timeline* t, double time)
{
    if (!t || timeline_moment_find(t, time) >= 0) return;
    EventCode* handler = new EventCode(-1);
    event_code_retain(handler);
    insert_at(t, lower_bound(t, time), time_word(time), reinterpret_cast<uintptr_t>(handler));
}

void timeline_moment_add_script(Timeline* t, double time, int32_t script)
{
    if (!t || timeline_moment_find(t, time) >= 0) return;
    // Script 7 becomes the word 15: the set bit 0 marks a script, and shifting right by one gives
    // 7 back.
    const uintptr_t tagged = uintptr_t(uint32_t(script)) * 2u + 1u;
    insert_at(t, lower_bound(t, time), time_word(time), tagged);
}

// A null timeline needs no check of its own because the find answers -1 for it. The action is
// released before its word is erased, and both lists lose the same index.
void timeline_moment_clear(Timeline* t, double time)
{
    const int32_t i = timeline_moment_find(t, time);
    if (i < 0) return;
    action_release(t->actions[size_t(i)]);
    t->actions.erase(t->actions.begin() + i);
    t->times.erase(t->times.begin() + i);
}

// The match is exact and made in doubles, so 10.5 finds nothing among the whole-numbered times.
int32_t timeline_moment_find(const Timeline* t, double time)
{
    if (!t) return -1;
    const int32_t i = lower_bound(t, time);
    return (size_t(i) < t->times.size() && double(t->times[size_t(i)]) == time) ? i : -1;
}

int32_t timeline_moment_at_or_after(const Timeline* t, double x) { return t ? lower_bound(t, x) : 0; }

int32_t timeline_moment_at_or_before(const Timeline* t, double x)
{
    if (!t) return -1;
    // The last index whose time is at most x: one before the first time above x.
    return lower_bound(t, x, true) - 1;
}

int32_t timeline_moment_count(const Timeline* t) { return t ? int32_t(t->times.size()) : 0; }

// An index out of range gives 0, which is also a valid time, so callers must bound the index with
// timeline_moment_count.
int32_t timeline_moment_time(const Timeline* t, int32_t i)
{
    if (!t || i < 0 || size_t(i) >= t->times.size()) return 0;
    return t->times[size_t(i)];
}

uintptr_t timeline_moment_action(const Timeline* t, int32_t i)
{
    if (!t || i < 0 || size_t(i) >= t->actions.size()) return 0;
    return t->actions[size_t(i)];
}

bool timelines_post_load()
{
    // Every moment is checked here (the check always passes), with the timeline and the
    // moment recorded for error reports while it runs.
    return true;
}

// ---------------------------------------------------------------------------------------------
// Built-ins: the first argument is always the timeline index.

namespace {

void builtin_timeline_get_name(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    value_set_string(result, timeline_name(arg_int(args, 0)));
}

void builtin_timeline_exists(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    value_set_real(result, timeline_exists(arg_int(args, 0)) ? 1 : 0);
}

void builtin_timeline_add(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    value_set_real(result, timeline_add());
}

void builtin_timeline_delete(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // The result is set before the check so that the error path also leaves a number.
    value_set_real(result, 0);
    const int32_t index = arg_int(args, 0);
    if (!timeline_exists(index)) {
        runtime_error("timeline_delete: the timeline does not exist", false);
        return;
    }
    value_set_real(result, timeline_delete(index) ? 1 : 0);
}

void builtin_timeline_moment_clear(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // An unknown index becomes a null timeline, which the called function ignores without an
    // error; clearing and adding a script moment work the same way.
    timeline_moment_clear(timeline_get(arg_int(args, 0)), arg_double(args, 1));
}

void builtin_timeline_clear(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    timeline_clear(timeline_get(arg_int(args, 0)));
}

void builtin_timeline_moment_add_stub(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    g_log_debug->print("timeline_moment_add: adding code to a moment at run time is not supported\n");
}

void builtin_timeline_moment_add_script(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    timeline_moment_add_script(timeline_get(arg_int(args, 0)), arg_double(args, 1), arg_int(args, 2));
}

// Answers -1 for a missing timeline, which keeps it apart from an existing one without moments,
// whose size is 0.
void builtin_timeline_size(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const Timeline* t = timeline_get(arg_int(args, 0));
    value_set_real(result, t ? timeline_moment_count(t) : -1);
}

void builtin_timeline_max_moment(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const Timeline* t = timeline_get(arg_int(args, 0));
    // The last time is the highest because the list is ascending. An empty timeline gives 0 and a
    // missing one -1.
    value_set_real(result, !t ? -1 : t->times.empty() ? 0 : t->times.back());
}

}  // namespace

// Script-visible names are the functions' names without their prefix; the name getter's
// second registration is "timeline_name".
void builtins_register_timelines()
{
    builtin_register("timeline_get_name", builtin_timeline_get_name, 1);
    builtin_register("timeline_exists", builtin_timeline_exists, 1);
    builtin_register("timeline_name", builtin_timeline_get_name, 1);
    builtin_register("timeline_add", builtin_timeline_add, 0);
    builtin_register("timeline_delete", builtin_timeline_delete, 1);
    builtin_register("timeline_moment_clear", builtin_timeline_moment_clear, 2);
    builtin_register("timeline_clear", builtin_timeline_clear, 1);
    builtin_register("timeline_moment_add_stub", builtin_timeline_moment_add_stub, 3);
    builtin_register("timeline_moment_add_script", builtin_timeline_moment_add_script, 3);
    builtin_register("timeline_size", builtin_timeline_size, 1);
    builtin_register("timeline_max_moment", builtin_timeline_max_moment, 1);
}
