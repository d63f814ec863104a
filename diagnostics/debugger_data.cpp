// diagnostics/debugger_data.cpp: debugger reply writers and container setters.
#include "diagnostics/debugger_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "data/bytecode_link.h"
#include "data/chunk_container.h"
#include "data/event_code.h"
#include "data/event_map.h"
#include "data/object_definition.h"
#include "data/object_table.h"
#include "data/room.h"
#include "data/room_store.h"
#include "data/script_store.h"
#include "data/timeline.h"
#include "gfx/draw_state.h"
#include "gfx/render_state_cache.h"
#include "gfx/surface.h"
#include "gfx/texture_slots.h"
#include "gfx/view_ports.h"
#include "runtime/event_types.h"
#include "runtime/gc.h"
#include "runtime/script_object.h"
#include "runtime/variable_registry.h"
#include "io/buffer.h"
#include "io/buffer_table.h"
#include "io/ds_grid.h"
#include "io/ds_list.h"
#include "io/ds_map.h"
#include "io/ds_priority.h"
#include "io/ds_queue.h"
#include "io/ds_registry.h"
#include "io/ds_stack.h"
#include "diagnostics/debugger_link.h"
#include "diagnostics/debugger_reply.h"
#include "platform/system_query.h"
#include "runtime/builtin_registry.h"
#include "runtime/builtin_variables.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "runtime/robin_map.h"
#include "runtime/value_array.h"
#include "runtime/instance_id_map.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/world_services.h"
#include "vm/code_object.h"
#include "vm/interp.h"
#include "vm/program_source.h"

namespace {

// Largest number of entries debugger_page_header lets into one reply. A container of exactly 50
// still goes out whole for a negative start; one of 51 does not.
constexpr int32_t PAGE = 50;
// Bounds the saved calls written for one context; saved_calls_write starts its count afresh for
// each context, so a whole call stack can hold more.
constexpr int32_t CALL_FRAMES_MAX = 100;

/// Global slots whose names the debugger has (from the snapshot, or sent with a value since).
std::vector<bool> s_global_sent;
// A grid of 20 by 20 cells is just small enough to be sent whole; 20 by 21 is not and has to be
// asked for column by column.
constexpr int64_t GRID_ALL_CELLS = 400;

// Turns an index from a request into a container. A slot inside the table's bounds may hold null,
// so callers test the result. Both users take a DsLockGuard first and keep it while they use the
// pointer.
template <typename T> T* slot_of(const DsSlotTable<T>& table, int32_t index)
{
    if (index < 0 || index >= table.count || !table.slots) return nullptr;
    return table.slots[index];
}

/// The i-th entry of a map in its walking (bucket) order, or null.
DsMapEntry* map_entry_at(DsMap* map, int32_t position)
{
    // A negative position would match no entry and make the loop below walk the whole map for
    // nothing.
    if (!map || !map->table || position < 0) return nullptr;
    // The walk starts at the first bucket on each call, so the cost grows with the position. A
    // position names the same entry only while the map's contents and layout stay unchanged.
    DsMapIterator it{0, nullptr, map->table};
    int32_t i = 0;
    while (ds_map_iter_next(&it)) {
        for (DsMapNode* n = it.node; n; n = n->next)
            if (i++ == position) return &n->entry;
        // The inner loop has used up this bucket's chain, so the next search must begin one bucket
        // further on.
        ++it.bucket;
    }
    return nullptr;
}

/// The reference of a code's bytes (its block), 0 without bytes.
uint64_t code_reference(const CodeObject* code)
{
    // The address serves as an identity: the snapshot's code section and the stack frames send the
    // same number for the same bytes, which lets the receiver match a frame to its code.
    return code && code->record && code->record->bytes ? uint64_t(reinterpret_cast<uintptr_t>(code->record->bytes)) : 0;
}

/// An event's entry: number, code index, code reference, code name; false (nothing written)
/// for a handler without code.
bool code_reference_write_named(Buffer* reply, const CodeObject* code, int32_t number)
{
    // The test precedes the first write, so a false return leaves the reply untouched and the
    // caller can leave the handler out of its count.
    if (!code || !code->record || !code->record->bytes) return false;
    reply_u32(reply, uint32_t(number));
    reply_u32(reply, uint32_t(code->index));
    reply_u64(reply, code_reference(code));
    reply_text(reply, code->name ? code->name : "");
    return true;
}

// The value must not be the slot itself, because the slot is cleared before the value is read.
void store(ScriptValue* slot, const ScriptValue* value)
{
    value_clear(slot);
    value_copy(slot, value);
}

}  // namespace

// Rewinds the buffer and lays down the header: magic at byte 0, length at byte 4 and, if asked
// for, the word at byte 8. The body is appended after it, and debugger_reply_finish has to come
// last.
void debugger_reply_begin(Buffer* reply, uint32_t word, bool with_word)
{
    reply->seek(0, 0);
    reply_u32(reply, DEBUGGER_REPLY_MAGIC);
    // Holds the place of the length, which is unknown until the body is written.
    reply_u32(reply, 0);
    if (with_word) reply_u32(reply, word);
}

// The length is the write position, so it includes the header: a header with its word and one u32
// of body gives 16. Anything written after this call is not counted.
void debugger_reply_finish(Buffer* reply) { reply_patch(reply, 4, uint32_t(reply->position)); }

// Part of the debugger's reply writers; no reply of this version carries a split 64-bit value.
void debugger_u64_write(uint32_t low, uint32_t high, Buffer* reply)
{
    // The low half goes first: 0x0000000100000002 is sent as 2, then 1.
    reply_u32(reply, low);
    reply_u32(reply, high);
}

// Writes a kind word and then a payload whose size depends on that kind, so a reader cannot skip a
// value without decoding the kind. Arrays, pointers and objects go out as addresses, not contents;
// array rows and struct variables have their own writers below.
void debugger_value_write(const ScriptValue* value, Buffer* reply)
{
    reply_u32(reply, value->kind);
    switch (value_kind(value)) {
    case VALUE_REAL:
    // Booleans are kept in the real member, so they take the same 8 bytes as a number.
    case VALUE_BOOL: reply_f64(reply, value->real); break;
    case VALUE_STRING: reply_text(reply, value->text ? value->text->text : ""); break;
    case VALUE_ARRAY: reply_u64(reply, uint64_t(reinterpret_cast<uintptr_t>(value->array))); break;
    case VALUE_PTR: reply_u64(reply, uint64_t(reinterpret_cast<uintptr_t>(value->ptr))); break;
    case VALUE_OBJECT: reply_u64(reply, uint64_t(reinterpret_cast<uintptr_t>(value->object))); break;
    case VALUE_INT32: reply_s32(reply, value->i32); break;
    case VALUE_INT64: reply_u64(reply, uint64_t(value->i64)); break;
    // The remaining kinds, unset among them, consist of the kind word alone.
    default: break;
    }
}

// Writes a count, then an id and a value for each variable that is set. The count's place is
// reserved before the checks, so the field is present even when the variables were not asked for
// or there is no instance.
void debugger_instance_vars_write(Buffer* reply, Instance* instance, bool asked)
{
    const int32_t at = reply_patch_slot(reply);
    if (!asked || !instance) return;
    uint32_t n = 0;
    auto one = [&](int32_t slot, const ScriptValue* v) {
        // A slot can exist without ever having been given a value. Such slots are left out, which
        // is why the count is patched in at the end instead of being taken from slot_count.
        if (!v || value_kind(v) == VALUE_UNSET) return;
        reply_s32(reply, VARIABLE_ID_USER_BASE + slot);
        debugger_value_write(v, reply);
        ++n;
    };
    // Flat slots, or the map storage an instance keeps its variables in (keyed by slot).
    if (instance->slots) {
        for (int32_t i = 0; i < instance->slot_count; ++i) one(i, &instance->slots[i]);
    } else if (instance->map && instance->map->entries) {
        // The mask is the table size less one, so the loop includes it: a mask of 7 means entries
        // 0 to 7. A zero hash marks an empty entry. Variables come out in table order here, which
        // is why each one carries its id.
        for (int32_t i = 0; i <= instance->map->mask; ++i)
            if (instance->map->entries[i].hash != 0) one(instance->map->entries[i].key, instance->map->entries[i].value);
    }
    reply_patch(reply, at, n);
}

// Writes one instance as a record read by position: no field has a tag, so the order and widths
// are the format. Parts an instance may lack (sprite, extra state, physics body) are filled with
// defaults to keep later fields in place. The instance must not be null.
void debugger_instance_write(Buffer* reply, Instance* in)
{
    reply_u32(reply, uint32_t(in->id));
    reply_u32(reply, uint32_t(in->object_index));
    for (float f : {in->x, in->y, in->direction, in->friction, in->gravity, in->gravity_direction,
                    in->horizontal_speed, in->vertical_speed, in->speed, in->previous_x, in->previous_y})
        reply_f32(reply, f);
    reply_u32(reply, uint32_t(in->sprite_index));
    reply_f32(reply, in->alpha);
    reply_f32(reply, in->angle);
    reply_u32(reply, in->blend_colour);
    const Sprite* sprite = sprite_get(in->sprite_index);
    const int32_t frames = sprite ? sprite->frame_count : 0;
    float image = in->image_index;
    // Brings the image index into 0 to frames - 1. fmod keeps the sign of its first argument,
    // hence the correction: with 4 frames, 5.7 gives 5 and then 1, while -0.5 gives -1, then -1,
    // then 3. Without frames the index is sent unwrapped, since fmod by zero is not a number.
    if (frames > 0) {
        image = std::fmod(std::floor(image), float(frames));
        if (image < 0) image += float(frames);
    }
    reply_f32(reply, image);
    reply_u32(reply, uint32_t(frames));
    reply_f32(reply, in->image_speed);
    reply_f32(reply, in->scale_x);
    reply_f32(reply, in->scale_y);
    for (int32_t a : in->alarms) reply_u32(reply, uint32_t(a));
    // The path and timeline state sits in a separate block that an instance may not have. Its
    // absence is sent as index -1 with zeros for the path, but as -1 for the timeline's speed and
    // position further down.
    const InstanceExtraState* e = in->extra_state;
    reply_u32(reply, e ? uint32_t(e->path_index) : uint32_t(-1));
    reply_f32(reply, e ? e->path_position : 0.0f);
    reply_f32(reply, e ? e->path_previous_position : 0.0f);
    reply_u32(reply, e ? uint32_t(e->path_end_action) : 0u);
    reply_f32(reply, e ? e->path_scale : 0.0f);
    reply_f32(reply, e ? e->path_speed : 0.0f);
    reply_f32(reply, e ? e->path_orientation : 0.0f);
    reply_f32(reply, in->start_x);
    reply_f32(reply, in->start_y);
    reply_u32(reply, (in->flags & INSTANCE_PERSISTENT) ? 1u : 0u);
    reply_f32(reply, in->depth);
    reply_u32(reply, (in->flags & INSTANCE_VISIBLE) ? 1u : 0u);
    reply_s32(reply, in->mask_index);
    reply_u32(reply, (in->flags & INSTANCE_SOLID) ? 1u : 0u);
    // The box must be brought up to date before its four edges are read on the next line;
    // otherwise they could describe an earlier position or scale.
    if (g_debugger_world.bbox_refresh) g_debugger_world.bbox_refresh(in);
    for (int32_t b : {in->bbox_top, in->bbox_bottom, in->bbox_left, in->bbox_right}) reply_s32(reply, b);
    // Size and origin are sent scaled: a sprite 32 wide with scale_x -2 gives -64, so the sign
    // shows mirroring.
    if (sprite) {
        reply_f32(reply, float(sprite->width) * in->scale_x);
        reply_f32(reply, float(sprite->height) * in->scale_y);
        reply_f32(reply, float(sprite->origin_x) * in->scale_x);
        reply_f32(reply, float(sprite->origin_y) * in->scale_y);
    } else {
        // Four zeros take the place of width, height and the two origins, so the physics block
        // still starts at the same distance.
        for (int i = 0; i < 4; ++i) reply_f32(reply, 0.0f);
    }
    debugger_physics_block_write(reply, in);
    reply_u32(reply, e ? uint32_t(e->timeline_index) : uint32_t(-1));
    reply_u32(reply, (in->flags & INSTANCE_TIMELINE_RUNNING) ? 1u : 0u);
    reply_f32(reply, e ? e->timeline_speed : -1.0f);
    reply_f32(reply, e ? e->timeline_position : -1.0f);
    reply_u32(reply, (in->flags & INSTANCE_TIMELINE_LOOPS) ? 1u : 0u);
    // This field exists only under the newer format, so the reader needs to know the format to
    // find the variables that follow it. An instance that is on no layer sends -1.
    if (g_format.new_systems) reply_f32(reply, (in->flags & INSTANCE_ON_LAYER) ? float(in->layer_id) : -1.0f);
    debugger_instance_vars_write(reply, in, true);
}

// The block is 72 bytes in either case: 18 fields of 4 bytes, or as many zeros when there is no
// body, no reader is installed or a read fails.
void debugger_physics_block_write(Buffer* reply, Instance* in)
{
    // Variable numbers of the physics layer, in block order; negative: a u32 flag.
    static constexpr int32_t FIELDS[18] = {-12, -11, 3, 4, 5, 6, 7, 1, 2, 0, -10, 15, 16, -18, -19, 14, 13, -20};
    // All the values are collected before anything is written, so a read that fails halfway cannot
    // leave half a block in the reply.
    double values[18];
    bool body = in && in->physics_body && g_debugger_world.physics_read;
    // The first failed read turns body false and ends the loop. The sign in FIELDS selects only
    // the type on the wire: -12 asks for variable 12 and sends it as a flag, 3 asks for variable 3
    // and sends it as a float.
    for (int f = 0; f < 18 && body; ++f) body = g_debugger_world.physics_read(in, std::abs(FIELDS[f]), &values[f]);
    if (!body) {
        static const uint8_t zeros[72] = {};
        reply_bytes(reply, zeros, sizeof zeros);
        return;
    }
    for (int f = 0; f < 18; ++f) {
        // Flags are reduced to 0 or 1, whatever non-zero number the reader returned.
        if (FIELDS[f] < 0) reply_u32(reply, values[f] != 0.0 ? 1u : 0u);
        else reply_f32(reply, float(values[f]));
    }
}

// These are the bounds of the slot tables, the same ones slot_of checks an index against, and not
// numbers of live containers: an index below the count may still name an empty slot. The order is
// fixed, as the numbers carry no labels.
void debugger_ds_counts_write(Buffer* reply)
{
    reply_u32(reply, uint32_t(g_ds_lists.count));
    reply_u32(reply, uint32_t(g_ds_stacks.count));
    reply_u32(reply, uint32_t(g_ds_maps.count));
    reply_u32(reply, uint32_t(g_ds_queues.count));
    reply_u32(reply, uint32_t(g_ds_priorities.count));
    reply_u32(reply, uint32_t(g_ds_grids.count));
}

// Writes the total and the number of entries to follow, and returns that number. A negative start
// means everything if it fits on one page, and is changed to 0 for the caller's loop. With a total
// of 120, start 100 gives 20 entries, start 120 gives none, and start -1 gives none because 120
// exceeds a page.
uint32_t debugger_page_header(Buffer* reply, int32_t total, int32_t& start)
{
    reply_u32(reply, uint32_t(total));
    int32_t count = 0;
    if (start < 0) {
        start = 0;
        count = total <= PAGE ? total : 0;
    } else {
        // The subtraction is reached just for a start from 0 to total - 1, so it cannot go
        // negative or overflow.
        count = start >= total ? 0 : std::min(PAGE, total - start);
    }
    reply_u32(reply, uint32_t(count));
    return uint32_t(count);
}

// Writes one page of a container. Each case either writes its page and returns, or breaks before
// writing anything, which leads to the not-found word at the end. The reader therefore tells a
// missing container by the first word alone.
void debugger_container_write(Buffer* reply, uint32_t kind, int32_t index, int32_t start)
{
    // Held until the function returns, so the size in the header and the entries after it are read
    // under one lock.
    DsLockGuard hold;
    switch (kind) {
    case DEBUGGER_LIST: {
        DsList* l = slot_of(g_ds_lists, index);
        if (!l) break;
        const uint32_t n = debugger_page_header(reply, l->count, start);
        for (uint32_t i = 0; i < n; ++i) debugger_value_write(&l->items[start + int32_t(i)], reply);
        return;
    }
    case DEBUGGER_MAP: {
        DsMap* m = slot_of(g_ds_maps, index);
        if (!m || !m->table) break;
        const uint32_t n = debugger_page_header(reply, m->table->count, start);
        for (uint32_t i = 0; i < n; ++i) {
            // Each lookup walks the map from its start again; the start has already been made
            // non-negative by the page header.
            DsMapEntry* e = map_entry_at(m, start + int32_t(i));
            if (!e) break;
            debugger_value_write(&e->key, reply);
            debugger_value_write(&e->value, reply);
        }
        return;
    }
    case DEBUGGER_STACK: {
        DsStack* s = slot_of(g_ds_stacks, index);
        if (!s) break;
        const uint32_t n = debugger_page_header(reply, s->count, start);
        // Position 0 is the top of the stack: with 5 entries it reads items[4], and position 4
        // reads items[0]. debugger_container_set counts the same way, so a shown position can be
        // sent back to change that entry.
        for (uint32_t i = 0; i < n; ++i) debugger_value_write(&s->items[s->count - 1 - (start + int32_t(i))], reply);
        return;
    }
    case DEBUGGER_QUEUE: {
        DsQueue* q = slot_of(g_ds_queues, index);
        if (!q) break;
        const uint32_t n = debugger_page_header(reply, ds_queue_size(q), start);
        // The live entries begin at head, not at the start of the array: with head at 3, position
        // 0 is items[3].
        for (uint32_t i = 0; i < n; ++i) debugger_value_write(&q->items[q->head + start + int32_t(i)], reply);
        return;
    }
    case DEBUGGER_PRIORITY: {
        DsPriorityQueue* p = slot_of(g_ds_priorities, index);
        if (!p) break;
        const uint32_t n = debugger_page_header(reply, p->count, start);
        // Entries go out in the order of the arrays, not sorted by priority, so a position matches
        // the index debugger_container_set takes.
        for (uint32_t i = 0; i < n; ++i) {
            const int32_t at = start + int32_t(i);
            debugger_value_write(&p->values[at], reply);
            // The priority is sent as a bare double without a kind word, unlike the value before
            // it.
            reply_f64(reply, value_as_real(&p->priorities[at]));
        }
        return;
    }
    case DEBUGGER_GRID: {
        DsGrid* g = slot_of(g_ds_grids, index);
        if (!g) break;
        // A grid is paged by whole columns, so it sends width, height and a number of columns in
        // place of the usual page header. A start of 0 or more asks for that one column.
        reply_u32(reply, uint32_t(g->width));
        reply_u32(reply, uint32_t(g->height));
        int32_t first = start, columns = 0;
        if (start < 0) {
            first = 0;
            // The product is taken in 64 bits, because a width and height that each fit in 32 bits
            // can overflow when multiplied. A grid too large sends its dimensions and 0 columns,
            // which tells the reader to ask column by column.
            columns = int64_t(g->width) * g->height <= GRID_ALL_CELLS ? g->width : 0;
        } else {
            columns = start < g->width ? 1 : 0;
        }
        reply_u32(reply, uint32_t(columns));
        // Cells are stored row after row but sent column after column: in a grid 5 wide, cell (2,
        // 3) is read from index 2 + 3 * 5 = 17.
        for (int32_t x = first; x < first + columns; ++x)
            for (int32_t y = 0; y < g->height; ++y) debugger_value_write(&g->cells[x + y * g->width], reply);
        return;
    }
    default: break;
    }
    // Reached by an unknown kind, an index out of range or an empty slot, with nothing else
    // written for the container.
    reply_u32(reply, DEBUGGER_NOT_FOUND);
}

// Replaces one entry, addressed by the positions debugger_container_write shows; b is the row and
// matters just for grids. The cases only find the slot, and the write happens once at the end. It
// returns false, with nothing changed, when the container or position does not exist.
bool debugger_container_set(uint32_t kind, int32_t index, int32_t a, int32_t b, const ScriptValue* value)
{
    DsLockGuard hold;
    ScriptValue* slot = nullptr;
    switch (kind) {
    case DEBUGGER_LIST:
        if (DsList* l = slot_of(g_ds_lists, index); l && a >= 0 && a < l->count) slot = &l->items[a];
        break;
    case DEBUGGER_MAP:
        // Only the value can be replaced; the key stays, so the entry keeps its place in the
        // table.
        if (DsMapEntry* e = map_entry_at(slot_of(g_ds_maps, index), a)) slot = &e->value;
        break;
    case DEBUGGER_STACK:
        if (DsStack* s = slot_of(g_ds_stacks, index); s && a >= 0 && a < s->count) slot = &s->items[s->count - 1 - a];
        break;
    case DEBUGGER_QUEUE:
        // The limit is the number of live entries, not the array's extent, because the index is
        // counted from head.
        if (DsQueue* q = slot_of(g_ds_queues, index); q && a >= 0 && a < ds_queue_size(q)) slot = &q->items[q->head + a];
        break;
    case DEBUGGER_PRIORITY:
        // The priority belonging to this value is left as it is.
        if (DsPriorityQueue* p = slot_of(g_ds_priorities, index); p && a >= 0 && a < p->count) slot = &p->values[a];
        break;
    case DEBUGGER_GRID:
        if (DsGrid* g = slot_of(g_ds_grids, index); g && a >= 0 && a < g->width && b >= 0 && b < g->height)
            slot = &g->cells[a + b * g->width];
        break;
    default: break;
    }
    if (!slot) return false;
    store(slot, value);
    return true;
}

// Sends the buffer's properties and at most 1024 bytes of its data. The id is written first, so
// even a not-found answer says which buffer it concerns.
void debugger_buffer_write(Buffer* reply, int32_t id, uint32_t kilobyte, const Buffer* request)
{
    reply_u32(reply, uint32_t(id));
    Buffer* b = id >= 0 ? buffer_get(id) : nullptr;
    // The buffer holding the request itself is reported as not found, although it has an id in the
    // same table.
    if (!b || b == request) {
        reply_u32(reply, DEBUGGER_NOT_FOUND);
        return;
    }
    const int64_t size = b->size;
    // Widened before multiplying, as a 32-bit product would wrap for large kilobyte numbers.
    int64_t offset = int64_t(kilobyte) * 1024;
    // A request past the end falls back to the last kilobyte: with 2500 bytes, kilobyte 9 becomes
    // offset 2048 and the count 452. An empty buffer gives offset 0 and count 0. The offset
    // actually used is sent, so the reader can see that it was moved.
    if (offset >= size) offset = size > 0 ? (size - 1) / 1024 * 1024 : 0;
    const int64_t count = std::max<int64_t>(0, std::min<int64_t>(1024, size - offset));
    reply_u32(reply, uint32_t(size));
    reply_u32(reply, uint32_t(b->type));
    reply_u32(reply, uint32_t(b->alignment));
    reply_u32(reply, uint32_t(b->position));
    reply_u32(reply, uint32_t(offset));
    reply_u32(reply, uint32_t(count));
    if (count > 0) reply_bytes(reply, b->data + offset, size_t(count));
}

// Describes the loaded program in one reply: scripts, objects, code blocks, names, rooms and
// timelines, each opened by its section word. Where entries can be skipped, the count is reserved
// first and patched once known. It also resets s_global_sent, on which later calls of
// debugger_globals_write depend.
void debugger_snapshot_write(Buffer* reply)
{
    debugger_reply_begin(reply, DEBUGGER_SNAPSHOT_WORD);
    reply_u32(reply, DEBUGGER_SNAPSHOT_VERSION);
    reply_u32(reply, 0);
    reply_u32(reply, uint32_t(os_type_get()));

    // Scripts: every code entry with its byte code (none for an entry inside another's bytes).
    reply_u32(reply, DEBUGGER_SECTION_SCRIPTS);
    const uint32_t codes = g_program_source.code_count ? g_program_source.code_count() : 0;
    reply_u32(reply, codes);
    for (uint32_t i = 0; i < codes; ++i) {
        CodeEntry entry;
        const bool known = g_program_source.code_entry && g_program_source.code_entry(i, entry);
        // The index and a name are written even for an entry that cannot be read, so the announced
        // number of entries holds.
        reply_u32(reply, i);
        reply_text(reply, known ? entry.name : "");
        // An entry that starts inside another's bytes sends a zero where the block would be. Its
        // position in the shared bytes follows from the code section, which sends both addresses.
        if (!known || entry.start != 0 || !entry.bytes)
            reply_u32(reply, 0);
        else
            reply_block(reply, entry.bytes, entry.length);
    }
    g_log_debug->print("Debugger: snapshot scripts: %u, %d bytes so far\n", codes, reply->position);

    // Objects in table order, each with its handlers per event type 0 to 14.
    reply_u32(reply, DEBUGGER_SECTION_OBJECTS);
    // Gaps in the object table are skipped, so the count is not object_count(), and each object
    // carries its own index.
    const int32_t objects_at = reply_patch_slot(reply);
    uint32_t objects = 0;
    for (int32_t i = 0; i < object_count(); ++i) {
        const ObjectDefinition* o = object_get(i);
        if (!o) continue;
        reply_u32(reply, uint32_t(o->index));
        reply_u32(reply, uint32_t(o->flags));
        reply_u32(reply, uint32_t(o->sprite));
        reply_u32(reply, uint32_t(o->mask_sprite));
        reply_u32(reply, uint32_t(o->depth));
        reply_u32(reply, uint32_t(o->parent_index));
        reply_text(reply, o->name ? o->name : "");
        // Every type gets a count, even when it is 0, so the reader tells types apart by position.
        // The event map is not grouped by type, so it is scanned once for each.
        for (int32_t type = 0; type < EVENT_TYPE_COUNT; ++type) {
            const int32_t events_at = reply_patch_slot(reply);
            uint32_t events = 0;
            for (int32_t e = 0; e < o->events.capacity; ++e) {
                const EventMapEntry& entry = o->events.entries[e];
                if (entry.hash == 0 || event_key_type(entry.key) != type || !entry.handler) continue;
                const CodeObject* code = entry.handler->code;
                // A handler without bytes has written nothing at this point and must not be
                // counted either.
                if (!code_reference_write_named(reply, code, event_key_number(entry.key))) continue;
                ++events;
            }
            reply_patch(reply, events_at, events);
        }
        ++objects;
    }
    reply_patch(reply, objects_at, objects);

    // Code blocks: every script with the references of its code's bytes and of its entry.
    reply_u32(reply, DEBUGGER_SECTION_CODE);
    const int32_t scripts_at = reply_patch_slot(reply);
    uint32_t scripts = 0;
    for (int32_t i = 0; i < g_script_table.count; ++i) {
        const Script* script = g_script_table.records ? g_script_table.records[i] : nullptr;
        if (!script) continue;
        const CodeObject* code = script->code;
        const bool has_code = code && code->record && code->record->bytes;
        // For a script without code, -1 is followed directly by the name; the two references are
        // left out, not sent as zeros.
        reply_u32(reply, has_code ? uint32_t(code->index) : uint32_t(-1));
        if (has_code) {
            const uint64_t block = uint64_t(reinterpret_cast<uintptr_t>(code->record->bytes));
            reply_u64(reply, block);
            // The second reference is where this script begins inside the block: a block at 0x1000
            // with a start offset of 0x40 gives 0x1040. Scripts sharing a block have equal first
            // references and differ in the second.
            reply_u64(reply, block + uint64_t(code->start_offset));
        }
        reply_text(reply, script->name);
        ++scripts;
    }
    reply_patch(reply, scripts_at, scripts);

    // Names: the built-in functions, the built-in variables (older systems), the global and
    // instance variables by slot, each code's locals and (older systems) the string table.
    reply_u32(reply, DEBUGGER_SECTION_NAMES);
    reply_u32(reply, uint32_t(g_builtins.count));
    for (int32_t i = 0; i < g_builtins.count; ++i) reply_text(reply, g_builtins.entries[i].name);
    // The list is absent, count included, under the newer format, so the reader has to know the
    // format here too.
    if (!g_format.new_systems) {
        // The built-in variables' names, in table order.
        reply_u32(reply, uint32_t(std::max(g_builtin_variable_count, 0)));
        for (int32_t i = 0; i < g_builtin_variable_count; ++i)
            reply_text(reply, g_builtin_variables[i].name ? g_builtin_variables[i].name : "");
    }
    // Global and instance variable names by slot; the globals' names count as sent from here.
    s_global_sent.assign(size_t(std::max(g_global_variable_names.used, 0) + 63) / 64 * 64, false);
    for (const PointerList* names : {&g_global_variable_names, &g_instance_variable_names}) {
        const bool global = names == &g_global_variable_names;
        const int32_t at = reply_patch_slot(reply);
        uint32_t n = 0;
        for (int32_t i = 0; i < names->used; ++i) {
            const char* name = static_cast<const char*>(pointer_list_get(*names, i));
            if (!name) continue;
            // Instance variables are numbered from 100000, so slot 7 is 7 as a global and 100007
            // as an instance variable.
            reply_s32(reply, global ? i : 100000 + i);
            reply_text(reply, name);
            // From now on debugger_globals_write sends a zero in place of this name.
            if (global) s_global_sent[size_t(i)] = true;
            ++n;
        }
        reply_patch(reply, at, n);
    }
    // Codes with local-variable lists.
    {
        const int32_t at = reply_patch_slot(reply);
        uint32_t n = 0;
        for (uint32_t i = 0; i < g_program_source.code_count(); ++i) {
            CodeEntry e;
            CodeLocalsView view;
            // A code without locals is left out entirely, so the lists are identified by the
            // code's name and not by position.
            if (!g_program_source.code_entry(i, e) || !e.name || !code_locals_find(e.name, view) || view.count <= 0) continue;
            reply_text(reply, e.name);
            reply_u32(reply, uint32_t(view.count));
            for (int32_t j = 0; j < view.count; ++j) {
                // Locals have a number range of their own: the third local of a code is 200002.
                reply_s32(reply, 200000 + j);
                reply_text(reply, view.names && view.names[j] ? view.names[j] : "");
            }
            ++n;
        }
        reply_patch(reply, at, n);
    }
    if (!g_format.new_systems) {
        // The data file's string table: where its offset list lies, then every string.
        const bool table = g_data_file_base && g_string_count > 0;
        reply_u64(reply, table ? uint64_t(reinterpret_cast<uintptr_t>(g_data_file_base + g_string_list)) : 0);
        reply_u32(reply, table ? g_string_count : 0);
        for (uint32_t i = 0; table && i < g_string_count; ++i) reply_text(reply, string_get(i, nullptr));
    }

    // Rooms: name, creation code, and the instance records with creation code.
    reply_u32(reply, DEBUGGER_SECTION_ROOMS);
    reply_u32(reply, uint32_t(room_count()));
    // The debug-info file names the instance records with creation code, counted over all rooms.
    const std::vector<const char*> instance_names = debug_instance_names();
    // Runs on across rooms and advances only for records that are sent: if room 0 sends two, the
    // first one sent for room 1 takes instance_names[2]. Changing the condition that skips records
    // would shift all later names. Once the names run out, empty ones are sent.
    size_t named = 0;
    for (int32_t i = 0; i < room_count(); ++i) {
        const Room* room = room_get(i);
        const char* name = room_name(i);
        reply_text(reply, name ? name : "");
        const CodeObject* creation = room ? room->creation_code : nullptr;
        if (creation && creation->record && creation->record->bytes) {
            reply_u32(reply, uint32_t(creation->index));
            reply_u64(reply, code_reference(creation));
        } else {
            // Here the not-found word stands alone, without a reference after it; a timeline
            // moment sends a zero reference as well.
            reply_u32(reply, DEBUGGER_NOT_FOUND);
        }
        const int32_t records_at = reply_patch_slot(reply);
        uint32_t records = 0;
        if (room)
            for (const RoomInstanceRecord& r : room->instance_records) {
                const CodeObject* code = r.creation_code;
                if (r.id < 0 || !code || !code->record || !code->record->bytes) continue;
                reply_u32(reply, uint32_t(code->index));
                reply_u64(reply, code_reference(code));
                reply_text(reply, named < instance_names.size() ? instance_names[named] : "");
                ++named;
                reply_u32(reply, uint32_t(r.id));
                ++records;
            }
        reply_patch(reply, records_at, records);
    }

    // Timelines: name and moments (time, code index, code reference; scripts have no code here).
    reply_u32(reply, DEBUGGER_SECTION_TIMELINES);
    reply_u32(reply, uint32_t(timeline_count()));
    for (int32_t i = 0; i < timeline_count(); ++i) {
        const Timeline* t = timeline_get(i);
        const char* name = timeline_name(i);
        reply_text(reply, name ? name : "");
        // A missing timeline still gets its name and a count of 0, so positions keep matching
        // timeline indices. Times and actions are parallel lists, read with the same m.
        const uint32_t moments = t ? uint32_t(t->times.size()) : 0;
        reply_u32(reply, moments);
        for (uint32_t m = 0; m < moments; ++m) {
            reply_u32(reply, uint32_t(t->times[m]));
            const EventCode* handler = timeline_action_code(t->actions[m]);
            const CodeObject* code = handler ? handler->code : nullptr;
            const bool has = code && code->record && code->record->bytes;
            reply_u32(reply, has ? uint32_t(code->index) : DEBUGGER_NOT_FOUND);
            reply_u64(reply, has ? code_reference(code) : 0);
        }
    }
    debugger_reply_finish(reply);
    g_log_debug->print("Debugger: snapshot of %d bytes\n", reply->position);
}

// Sends the global variables that are set, each as slot, name field (newer format only) and value.
// A name is sent in full the first time and replaced by a zero afterwards, which relies on the
// snapshot having gone out to the same debugger.
void debugger_globals_write(Buffer* reply, bool asked)
{
    const int32_t at = reply_patch_slot(reply);
    ScriptObject* g = g_global_object;
    if (!asked || !g) return;
    // The global object keeps its variables in map storage (keyed by slot) unless it was given
    // flat slots; either way they are sent in slot order.
    std::vector<std::pair<int32_t, const ScriptValue*>> set;
    if (g->slots) {
        for (int32_t i = 0; i < g->slot_count && i < g->capacity; ++i) set.emplace_back(i, &g->slots[i]);
    } else if (g->map && g->map->entries) {
        for (int32_t e = 0; e <= g->map->mask; ++e)
            if (g->map->entries[e].hash != 0) set.emplace_back(g->map->entries[e].key, g->map->entries[e].value);
        // Hash order would change as the table grows; pairs compare by slot first, which gives the
        // stable order.
        std::sort(set.begin(), set.end());
    }
    uint32_t n = 0;
    for (const auto& [i, v] : set) {
        if (!v || value_kind(v) == VALUE_UNSET) continue;
        reply_s32(reply, i);
        if (g_format.new_systems) {
            // Globals can appear after the snapshot sized the list. It grows in steps of 64: slot
            // 130 gives (2 + 1) * 64 = 192 flags, and the new ones are false, so the name goes
            // out.
            if (size_t(i) >= s_global_sent.size()) s_global_sent.resize((size_t(i) / 64 + 1) * 64, false);
            // Slots from 100000 up send their name each time, whatever the flag says.
            if (i >= 100000 || !s_global_sent[size_t(i)]) {
                const char* name = static_cast<const char*>(pointer_list_get(g_global_variable_names, i));
                reply_text(reply, name ? name : "");
                s_global_sent[size_t(i)] = true;
                g_log_debug->print("Debugger: global %d named %s\n", int(i), name ? name : "");
            } else {
                reply_u32(reply, 0);
            }
        }
        debugger_value_write(v, reply);
        ++n;
    }
    reply_patch(reply, at, n);
}

// Lists the id and object index of the instances in the current room's active list. With no room
// the count is 0. The list is linked, so its length is known only after the walk.
void debugger_room_instances_write(Buffer* reply, bool asked)
{
    const int32_t at = reply_patch_slot(reply);
    if (!asked) return;
    uint32_t n = 0;
    const Room* room = g_world_services.current_room();
    for (Instance* i = room ? room->active.head : nullptr; i; i = i->room_next) {
        reply_u32(reply, uint32_t(i->id));
        reply_u32(reply, uint32_t(i->object_index));
        ++n;
    }
    reply_patch(reply, at, n);
}

// The world part of a reply without a running frame. The container counts are sent whatever the
// flags are; the other two parts shrink to their count field when not asked for.
void debugger_world_write(Buffer* reply, uint32_t flags)
{
    debugger_globals_write(reply, flags & DEBUGGER_FRAME_GLOBALS);
    debugger_ds_counts_write(reply);
    debugger_room_instances_write(reply, flags & DEBUGGER_FRAME_INSTANCES);
}

namespace {

// Anything that is not an instance, such as a plain struct, is reported as 0. The cast is valid
// only after the check.
uint32_t instance_id_of(const ScriptObject* o)
{
    return object_is_instance(o) ? uint32_t(static_cast<const Instance*>(o)->id) : 0u;
}

// Writes no count of its own: the caller must have sent it already. With a count of 0 the pointer
// is not read and may be null.
void values_write(Buffer* reply, const ScriptValue* values, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) debugger_value_write(&values[i], reply);
}

/// A context's locals: u32 count, then slot and value each.
void context_locals_write(Buffer* reply, const VmContext& c, bool asked)
{
    const ScriptValue* values = nullptr;
    int32_t count = 0;
    if (asked) {
        // A context keeps its locals either on its stack or in a separate object, and the stack is
        // preferred when it holds any. If neither applies, or they were not asked for, the count
        // goes out as 0.
        if (c.stack_local_count > 0) {
            values = vm_stack_locals(c);
            count = c.stack_local_count;
        } else if (c.locals && c.locals->slots) {
            values = c.locals->slots;
            count = std::min(c.locals->slot_count, c.locals->capacity);
        }
    }
    reply_u32(reply, uint32_t(count));
    for (int32_t i = 0; i < count; ++i) {
        reply_s32(reply, i);
        debugger_value_write(&values[i], reply);
    }
}

/// Locals given as values: u32 count, then slot and value each.
void locals_values_write(Buffer* reply, const ScriptValue* values, int32_t count)
{
    if (!values) count = 0;
    reply_u32(reply, uint32_t(count));
    for (int32_t i = 0; i < count; ++i) {
        reply_s32(reply, i);
        debugger_value_write(&values[i], reply);
    }
}

/// The script calls saved inside context `c`, newest first, at most the smaller of its call
/// depth and CALL_FRAMES_MAX: each frame holds its caller's code, position, self, other,
/// arguments and locals. Stops at a frame without code (the run's outermost).
uint32_t saved_calls_write(Buffer* reply, const VmContext& c)
{
    // Frames record the places of other frames and of arguments as distances back from this end,
    // not as pointers: with the end at 0x1800, an offset of 0x100 means 0x1700.
    uint8_t* const block_end = c.block + c.block_size;
    const int32_t limit = std::min(c.call_depth, CALL_FRAMES_MAX);
    uint32_t n = 0;
    // The loop has no step of its own; f moves on at the bottom, once the caller's frame has
    // served to find the locals.
    for (const VmFrame* f = c.frame_base; f && f->saved_code && int32_t(n) < limit;) {
        // A negative offset means that no further frame is saved in this context, so the walk ends
        // after this one.
        const VmFrame* caller_frame =
            f->saved_frame_offset < 0 ? nullptr : reinterpret_cast<const VmFrame*>(block_end - f->saved_frame_offset);
        reply_u64(reply, code_reference(f->saved_code));
        reply_u32(reply, uint32_t(f->saved_position));
        reply_u32(reply, instance_id_of(f->saved_self));
        reply_u32(reply, instance_id_of(f->saved_other));
        const int32_t argc = std::max(f->saved_argument_count, 0);
        const auto* args = reinterpret_cast<const ScriptValue*>(block_end - f->saved_arguments_offset);
        reply_u32(reply, uint32_t(argc));
        values_write(reply, args, argc);
        // Stack locals lie directly behind the frame header of the call that owns them, here the
        // caller's, so they can be found only if that frame exists. Otherwise the locals object is
        // tried, and failing that a count of 0 is sent.
        if (f->saved_stack_local_count > 0 && caller_frame)
            locals_values_write(reply, reinterpret_cast<const ScriptValue*>(caller_frame + 1), f->saved_stack_local_count);
        else if (f->saved_locals && f->saved_locals->slots)
            locals_values_write(reply, f->saved_locals->slots,
                                std::min(f->saved_locals->slot_count, f->saved_locals->capacity));
        else
            reply_u32(reply, 0);
        ++n;
        f = caller_frame;
    }
    return n;
}

/// The call stack: the running call's arguments, then, from the innermost context outward, each
/// outer context's code, position, self, other, arguments and locals, and after each context the
/// script calls saved inside it.
void call_stack_write(Buffer* reply, const VmContext& inner)
{
    reply_u32(reply, uint32_t(std::max(g_script_argc, 0)));
    if (g_script_args) values_write(reply, g_script_args, std::max(g_script_argc, 0));
    const int32_t at = reply_patch_slot(reply);
    uint32_t n = 0;
    // The innermost context sends no entry of its own, since debugger_current_frame_write has
    // already written its code and position. If it holds 2 saved calls and one outer context holds
    // 1, the count is 2 + 1 + 1 = 4.
    for (const VmContext* c = &inner; c; c = c->outer) {
        if (c != &inner) {
            reply_u64(reply, code_reference(c->code));
            reply_u32(reply, uint32_t(c->current_offset));
            reply_u32(reply, instance_id_of(c->self));
            reply_u32(reply, instance_id_of(c->other));
            const int32_t argc = c->arguments ? std::max(c->argument_count, 0) : 0;
            reply_u32(reply, uint32_t(argc));
            values_write(reply, c->arguments, argc);
            context_locals_write(reply, *c, true);
            ++n;
        }
        n += saved_calls_write(reply, *c);
    }
    reply_patch(reply, at, n);
}

// The width depends on the collector: 12 bytes (kind and address) when it is enabled, 4 bytes
// (instance id or 0) when it is not. The reader has to know which applies.
void self_or_other_write(Buffer* reply, ScriptObject* o)
{
    if (g_gc_enabled) {
        reply_u32(reply, uint32_t(VALUE_OBJECT));
        reply_u64(reply, uint64_t(reinterpret_cast<uintptr_t>(o)));
    } else {
        reply_u32(reply, instance_id_of(o));
    }
}

}  // namespace

// Writes the state at a stop: the running code with its locals, self and call stack, then globals,
// log, container counts, instances, render state, surfaces and error text. Each flag adds detail;
// a part that is not asked for still leaves a word in its place, so the parts after it can be
// found.
void debugger_current_frame_write(Buffer* reply, uint32_t flags)
{
    const VmContext* c = g_running_context;
    if (c && c->code) {
        reply_u64(reply, code_reference(c->code));
        reply_u32(reply, uint32_t(c->current_offset));
        self_or_other_write(reply, c->self);
        self_or_other_write(reply, c->other);
        context_locals_write(reply, *c, flags & DEBUGGER_FRAME_LOCALS);
        // The 1 or 0 tells whether an instance record follows. A self that is not an instance
        // gives 0 even when the flag is set, because the record needs the members of Instance.
        if ((flags & DEBUGGER_FRAME_SELF) && object_is_instance(c->self)) {
            reply_u32(reply, 1);
            debugger_instance_write(reply, static_cast<Instance*>(c->self));
        } else {
            reply_u32(reply, 0);
        }
        if (flags & DEBUGGER_FRAME_CALLS)
            call_stack_write(reply, *c);
        else
            reply_u32(reply, DEBUGGER_NOT_FOUND);
    } else {
        // All ones cannot be confused with a reference or with the 0 for missing bytes. The
        // position, self, other, locals and calls are then left out, and the globals follow
        // directly.
        reply_u64(reply, ~0ull);
    }
    debugger_globals_write(reply, flags & DEBUGGER_FRAME_GLOBALS);
    debugger_log_write(reply);
    debugger_ds_counts_write(reply);
    debugger_room_instances_write(reply, flags & DEBUGGER_FRAME_INSTANCES);
    if (flags & DEBUGGER_FRAME_RENDER) {
        reply_u32(reply, DEBUGGER_RENDER_STATE_WORD);
        // Sent at its full 140 bytes; it starts zeroed so that no leftover stack contents can
        // reach the reply.
        uint8_t states[140] = {};
        g_render_states.write_states(states);
        reply_bytes(reply, states, sizeof states);
        reply_u32(reply, g_draw_colour);
        reply_u32(reply, g_draw_alpha);
        reply_u32(reply, g_3d_mode ? 1u : 0u);
    } else {
        reply_u32(reply, 0);
    }
    if (flags & DEBUGGER_FRAME_SURFACES) {
        const int32_t slots = int32_t(g_texture_slots.size());
        reply_s32(reply, slots);
        // With no texture slots, the zero just written ends this part, as it does when surfaces
        // were not asked for.
        if (slots > 0) {
            reply_s32(reply, g_app_surface.id);
            const int32_t at = reply_patch_slot(reply);
            const int32_t live = surface_count();
            int32_t n = 0;
            // Surface ids can have gaps, so ids are tried upwards until all live ones are found.
            // The limit of 65536 ends the search if the count and the lookups disagree, and the
            // count sent is the number found.
            for (int32_t id = 0; n < live && id < (1 << 16); ++id)
                if (surface_exists(id)) {
                    reply_u32(reply, uint32_t(id));
                    ++n;
                }
            reply_patch(reply, at, uint32_t(n));
        }
    } else {
        reply_u32(reply, 0);
    }
    reply_text(reply, g_debugger_error_text ? g_debugger_error_text : "");
}

// Like debugger_instance_vars_write, but each variable goes out under its name instead of its id,
// so the reader needs no name table. A variable without a known name is sent with an empty one.
void debugger_struct_vars_write(Buffer* reply, ScriptObject* o, bool asked)
{
    const int32_t at = reply_patch_slot(reply);
    if (!asked || !o) return;
    uint32_t n = 0;
    auto one = [&](int32_t id, const ScriptValue* v) {
        if (!v || value_kind(v) == VALUE_UNSET) return;
        const char* name = variable_name_by_id(nullptr, VARIABLE_KIND_INSTANCE, id);
        reply_text(reply, name ? name : "");
        debugger_value_write(v, reply);
        ++n;
    };
    if (o->slots) {
        // Held to the smaller of the two, so no slot beyond the allocated storage is read.
        for (int32_t i = 0; i < std::min(o->slot_count, o->capacity); ++i) one(VARIABLE_ID_USER_BASE + i, &o->slots[i]);
    } else if (o->map && o->map->entries) {
        // Map storage is keyed by the variable's slot.
        for (int32_t i = 0; i <= o->map->mask; ++i)
            if (o->map->entries[i].hash != 0)
                one(VARIABLE_ID_USER_BASE + o->map->entries[i].key, o->map->entries[i].value);
    }
    reply_patch(reply, at, n);
}

// Pages an array by rows; a row is sent complete, however many items it has. A negative first asks
// for all rows if they fit on one page, otherwise just the sizes are sent. A null array counts as
// 0 rows.
void debugger_array_page_write(Buffer* reply, const ValueArray* a, int32_t first)
{
    const int32_t rows = a && a->rows ? std::max(a->row_count, 0) : 0;
    int32_t sent = 0;
    if (first < 0) {
        first = 0;
        sent = rows <= DEBUGGER_ARRAY_PAGE ? rows : 0;
    } else {
        sent = first < rows ? std::min(DEBUGGER_ARRAY_PAGE, rows - first) : 0;
    }
    reply_u32(reply, uint32_t(rows));
    // Written after the adjustment, so a request for -1 is answered with 0. A first past the end
    // comes back unchanged with 0 rows sent.
    reply_u32(reply, uint32_t(first));
    reply_u32(reply, uint32_t(sent));
    for (int32_t r = first; r < first + sent; ++r) {
        const ValueArrayRow& row = a->rows[r];
        // A row without storage still sends its count of 0, which keeps the following rows at
        // their right index.
        const int32_t count = row.items ? std::max(row.count, 0) : 0;
        reply_u32(reply, uint32_t(count));
        for (int32_t i = 0; i < count; ++i) debugger_value_write(&row.items[i], reply);
    }
}
