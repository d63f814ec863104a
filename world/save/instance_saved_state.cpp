// world/save/instance_saved_state.cpp: one instance written to and read from a saved game.
#include "world/save/instance_saved_state.h"

#include <string>

#include "assets/sprite_store.h"
#include "data/object_table.h"
#include "data/path_store.h"
#include "data/timeline.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/log.h"
#include "runtime/script_object.h"
#include "runtime/value_serialise.h"
#include "runtime/variable_registry.h"
#include "runtime/variable_targets.h"
#include "world/instances/instance_collision.h"
#include "world/instances/instance_state.h"
#include "world/save/save_stream.h"

namespace {

// The bytes of the thirteen extra-state elements and of the smallest variable value.
constexpr int32_t SMALLEST_VALUE_BYTES = 4;

}  // namespace

// Bounds the slot loops of the save, the load and the function-value pass, so a slot index means
// the same in each.
int32_t instance_variable_slot_count() { return g_instance_variable_names.capacity; }

// Nothing in the stream names a field, so instance_load must read the elements in exactly this
// order, and a change here needs the same change there. Two parts are optional: the extra state,
// announced by a presence word, and the variables, there only when the game has slots.
void instance_save(Instance* i, SaveWriter& out)
{
    // Refreshed before the flags and the box are written, since the load takes both from the
    // stream and computes no box of its own.
    if (i->flags & INSTANCE_BBOX_STALE) instance_bbox_refresh(i);
    out.s32(i->id);
    out.u32(i->flags);
    out.s32(i->object_index);
    out.s32(i->sprite_index);
    for (float f : {i->image_index, i->image_speed, i->scale_x, i->scale_y, i->angle, i->alpha}) out.f32(f);
    out.u32(i->blend_colour);
    out.s32(i->mask_index);
    for (float f : {i->depth, i->x, i->y, i->start_x, i->start_y, i->previous_x, i->previous_y, i->direction, i->speed,
                    i->friction, i->gravity_direction, i->gravity, i->horizontal_speed, i->vertical_speed})
        out.f32(f);
    for (int32_t b : {i->bbox_left, i->bbox_right, i->bbox_top, i->bbox_bottom}) out.s32(b);
    // Persistence goes out a second time besides its bit in the flags word; on loading, this
    // element decides.
    out.s32((i->flags & INSTANCE_PERSISTENT) ? 1 : 0);
    for (int32_t a : i->alarms) out.s32(a);
    const InstanceExtraState* e = i->extra_state;
    // The presence word tells the reader whether the thirteen path and timeline elements follow or
    // the layer id comes next.
    out.s32(e ? 1 : 0);
    if (e) {
        out.s32(e->path_index);
        for (float f : {e->path_position, e->path_previous_position, e->path_speed, e->path_scale, e->path_orientation})
            out.f32(f);
        out.s32(e->path_end_action);
        out.f32(e->path_origin_x);
        out.f32(e->path_origin_y);
        out.s32(e->timeline_index);
        out.f32(e->timeline_previous_position);
        out.f32(e->timeline_position);
        out.f32(e->timeline_speed);
    }
    out.s32(i->layer_id);
    const int32_t slots = instance_variable_slot_count();
    // The reader makes the same test, so without slots both sides end the record at the layer id.
    if (slots <= 0) return;
    out.s32(slots);
    ScriptValue unset;
    value_init_unset(&unset);
    for (int32_t s = 0; s < slots; ++s) {
        // Exactly `slots` values must follow the count, so a slot past the instance's capacity, or
        // one the lookup does not find, is written as unset. With 10 slots and a capacity of 6,
        // slots 6 to 9 go out unset.
        const ScriptValue* v = i->slots ? (s < i->capacity ? &i->slots[s] : &unset) : object_slot_lookup(i, s);
        value_write_to_buffer(v ? v : &unset, out.buffer());
    }
}

// Runs in two modes over the same reads: with an instance it fills it, with null it only moves the
// reader on and reports errors. Every element is therefore read outside the `if (i)` blocks, or
// the two modes would part ways in the stream.
void instance_load(Instance* i, SaveReader& in, bool link)
{
    const int32_t id = in.s32();
    const uint32_t flags = in.u32();
    const int32_t object_index = in.s32();
    // A bad object index is reported with the id just read. The ok() test matters because reads
    // after a failure return 0, which would otherwise be judged as if it were saved data.
    if (in.ok() && (object_index < 0 || object_index >= object_count() || !object_get(object_index)))
        in.fail("instance " + std::to_string(id) + " names object " + std::to_string(object_index) +
                ", which this game does not have");
    if (i) {
        i->id = id;
        // The saved layer bit tells of the membership at save time, while this record has not
        // joined that layer yet; it keeps its own bit, and instances_read attaches it to a layer
        // later.
        i->flags = (flags & ~INSTANCE_ON_LAYER) | (i->flags & INSTANCE_ON_LAYER);
        // `link` is this function's own copy, so clearing it keeps a deactivated instance out of
        // its object's lists without changing what the caller does with its flag.
        if (i->flags & INSTANCE_DEACTIVATED) link = false;
        instance_set_object(i, object_index, link);
        i->last_frame_count = -1.0f;
    }
    const int32_t sprite = in.s32();
    float f[6];
    for (float& v : f) v = in.f32();
    const uint32_t blend = in.u32();
    const int32_t mask = in.s32();
    float g[14];
    // The fourteen reals come in the writer's order, from depth as g[0] to vertical_speed as
    // g[13]; the assignments below rely on those positions.
    for (float& v : g) v = in.f32();
    int32_t box[4];
    for (int32_t& b : box) b = in.s32();
    const int32_t persistent = in.s32();
    int32_t alarms[INSTANCE_ALARM_COUNT];
    for (int32_t& a : alarms) a = in.s32();
    const int32_t has_extra = in.s32();
    InstanceExtraState extra;
    if (has_extra) {
        extra.path_index = in.s32();
        extra.path_position = in.f32();
        extra.path_previous_position = in.f32();
        extra.path_speed = in.f32();
        extra.path_scale = in.f32();
        extra.path_orientation = in.f32();
        extra.path_end_action = in.s32();
        extra.path_origin_x = in.f32();
        extra.path_origin_y = in.f32();
        extra.timeline_index = in.s32();
        extra.timeline_previous_position = in.f32();
        extra.timeline_position = in.f32();
        extra.timeline_speed = in.f32();
    }
    const int32_t layer = in.s32();
    // A negative index passes unchecked here, as it does for the path and the timeline below; only
    // an index from 0 up must name an existing asset.
    if (in.ok() && sprite >= 0 && !sprite_exists(sprite))
        in.fail("instance " + std::to_string(id) + " names sprite " + std::to_string(sprite) +
                ", which this game does not have");
    if (in.ok() && has_extra && extra.path_index >= 0 && !path_exists(extra.path_index))
        in.fail("instance " + std::to_string(id) + " names path " + std::to_string(extra.path_index) +
                ", which this game does not have");
    if (in.ok() && has_extra && extra.timeline_index >= 0 && !timeline_exists(extra.timeline_index))
        in.fail("instance " + std::to_string(id) + " names timeline " + std::to_string(extra.timeline_index) +
                ", which this game does not have");
    if (i) {
        i->sprite_index = sprite;
        i->image_index = f[0];
        i->image_speed = f[1];
        i->scale_x = f[2];
        i->scale_y = f[3];
        i->angle = f[4];
        i->alpha = f[5];
        i->blend_colour = blend;
        i->mask_index = mask;
        i->depth = g[0];
        i->x = g[1];
        i->y = g[2];
        i->start_x = g[3];
        i->start_y = g[4];
        i->previous_x = g[5];
        i->previous_y = g[6];
        i->direction = g[7];
        i->speed = g[8];
        i->friction = g[9];
        i->gravity_direction = g[10];
        i->gravity = g[11];
        i->horizontal_speed = g[12];
        i->vertical_speed = g[13];
        i->bbox_left = box[0];
        i->bbox_right = box[1];
        i->bbox_top = box[2];
        i->bbox_bottom = box[3];
        // Overrides the persistent bit that came in with the flags word.
        if (persistent > 0) i->flags |= INSTANCE_PERSISTENT; else i->flags &= ~INSTANCE_PERSISTENT;
        for (int a = 0; a < INSTANCE_ALARM_COUNT; ++a) i->alarms[a] = alarms[a];
        if (has_extra) {
            // An extra state the instance already has is reused and overwritten as a whole; one is
            // made only when there is none.
            if (!i->extra_state) i->extra_state = instance_extra_state_init(new InstanceExtraState);
            *i->extra_state = extra;
        }
        i->layer_id = layer;
    }
    const int32_t slots = instance_variable_slot_count();
    if (slots <= 0) return;
    const int32_t n = in.count("variable", SMALLEST_VALUE_BYTES);
    // A different count is logged and does not fail the load: with 12 saved and 10 here, the last
    // two are read and dropped; with 8 saved, slots 8 and 9 are left alone.
    if (in.ok() && n != slots)
        g_log_debug->print("A saved instance holds %d variables; this game has %d\n", n, slots);
    for (int32_t s = 0; s < n && in.ok(); ++s) {
        if (!i) {
            in.value_skip();
            continue;
        }
        ScriptValue v;
        if (!in.value(&v)) break;
        // An unset value is not restored, so the slot stays as the new instance has it.
        if (i && s < slots && value_kind(&v) != VALUE_UNSET) {
            ScriptValue* slot = object_slot_at(i, s);
            if (slot) saved_value_restore(slot, &v);
        }
        // The local value is released whether or not a slot took it.
        value_clear(&v);
    }
}
