// skeleton/skeleton_builtins.cpp: the skeleton-sprite built-ins.
#include "skeleton/skeleton_builtins.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "assets/texture_page.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "io/ds_list.h"
#include "io/ds_native.h"
#include "io/ds_registry.h"
#include "runtime/builtin_args.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/log.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "skeleton/animation.h"
#include "skeleton/attachment.h"
#include "skeleton/hit_polygon.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_asset.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_draw.h"
#include "skeleton/skeleton_sprite_slots.h"
#include "skeleton/skeleton_state.h"

namespace {

// Script-facing entry points for skeleton sprites: each reads its arguments, finds what it acts on
// and leaves its answer in result, usually a failure value written first and replaced once the
// work is done. Many reach the calling instance's SkeletonSpriteState through state_of, so a
// caller that is not an instance gets the failure answer. The listing and drawing rows mostly
// start from a sprite index and its SkeletonAsset instead, reading the shared definition rather
// than a live pose. Rows that differ by one step share a helper: list_names,
// attachment_from_sprite, bone_map_row and add_slot_map. The last two rows answer texture
// questions about bitmap sprites and need no skeleton.
Instance* self_instance(ScriptObject* self)
{
    return self && object_is_instance(self) ? static_cast<Instance*>(self) : nullptr;
}

// The calling instance's state (made on first use for a skeleton sprite); null otherwise.
SkeletonSpriteState* state_of(ScriptObject* self)
{
    Instance* i = self_instance(self);
    return i ? instance_skeleton_get(i) : nullptr;
}

// The skeleton of a sprite index when it is a loaded skeleton sprite.
SkeletonAsset* skeleton_sprite(int32_t index)
{
    const Sprite* s = sprite_get(index);
    // The kind is tested before the skeleton pointer is read, so a bitmap or vector sprite gives
    // null just as an unknown index does. The pointer itself may also be null, and callers test
    // only the returned value.
    return s && s->kind == SPRITE_SKELETON ? s->skeleton : nullptr;
}

// A text argument, null for any other kind (the animation and skin arguments of the drawing built-ins).
const char* optional_text(const ScriptValue* args, int32_t i)
{
    // Tests the kind first, so a number passed for a name reaches the drawing code as null instead
    // of being converted to text.
    return value_kind(&args[i]) == VALUE_STRING ? arg_string(args, i) : nullptr;
}

// Appends one text to the list through a temporary script value; a null name goes in as an empty
// string, so list positions still match the definition's order.
void add_text(DsList* list, const char* text)
{
    ScriptValue v;
    // The local starts uninitialised, so it is given a defined state before value_set_string
    // writes to it.
    value_set_released(&v);
    value_set_string(&v, text ? text : "");
    ds_list_add(list, &v);
    value_clear(&v);
}

// Lists names of a skeleton sprite's definition into a list.
template <typename Name>
void list_names(const char* builtin, const ScriptValue* args, ScriptValue* result, Name name_of)
{
    // Set before any check, so each early return below reports -1; only a completed listing
    // reaches the 1 at the end.
    value_set_real(result, -1);
    const int32_t sprite = arg_int(args, 0);
    SkeletonAsset* asset = skeleton_sprite(sprite);
    // A skeleton sprite may be present without a definition, and name_of dereferences the
    // definition, so both are tested here.
    if (!asset || !asset->definition) {
        char text[160];
        std::snprintf(text, sizeof text, SKELETON_NOT_SKELETON_SPRITE, builtin, int(sprite));
        runtime_error(text, false);
        return;
    }
    DsList* list = ds_list_get_checked(arg_int64(args, 1));
    if (!list) return;
    // Held until the function returns, so it covers the whole run of additions made by name_of.
    DsLockGuard lock;
    name_of(asset->definition, list);
    value_set_real(result, 1);
}

// The frame argument of the sprite-frame queries: negative means the calling instance's image
// index, floored (frame 0 without an instance).
int32_t frame_argument(ScriptObject* self, const ScriptValue* args)
{
    // Zero and above are used as given, with no upper limit applied here; the sprite functions
    // receive the number unchanged.
    const int32_t frame = arg_int(args, 1);
    if (frame >= 0) return frame;
    const Instance* i = self_instance(self);
    // Floored before truncation so that negatives round down: 2.7 gives 2, while -0.5 gives -1,
    // where truncation alone would give 0.
    return i ? real_to_int32_trunc(std::floor(double(i->image_index))) : 0;
}

}  // namespace

// Starts the named animation for the calling instance and rewinds it. Answers 1 when the instance
// has skeleton state and 0 otherwise; the 1 does not say that the name was found, as the outcome
// of skeleton_animation_set is not looked at.
SKELETON_BUILTIN(builtin_skeleton_set_animation)
{
    (void)other, (void)argc;
    value_set_real(result, 0);
    SkeletonSpriteState* state = state_of(self);
    // Past this test self is known to be an instance, because state_of gives null for anything
    // else. That is why self_instance(self) is dereferenced below without a check of its own.
    if (!state) return;
    skeleton_animation_set(*state, arg_string(args, 0));
    // The image index starts again at 0 and so does posing: the next pose shows the animation's
    // first frame rather than moving it on by the frames the last pose had counted.
    self_instance(self)->image_index = 0.0f;
    skeleton_track_position_set(*state, 0, 0.0f);
    skeleton_frame_restart(*state);
    value_set_real(result, 1);
}

// The track argument is optional: with no arguments the answer is for track 0. This is the one row
// here that looks at argc; the others index args directly and rely on the caller having supplied
// enough values.
SKELETON_BUILTIN(builtin_skeleton_get_track_animation)
{
    (void)other;
    value_set_string(result, "");
    if (SkeletonSpriteState* state = state_of(self))
        value_set_string(result, skeleton_track_animation_name(*state, argc > 0 ? arg_int(args, 0) : 0));
}

// Passes two animation names and a number to the state's mix table. Answers 1 if there was a state
// to change, -1 if not.
SKELETON_BUILTIN(builtin_skeleton_set_mix)
{
    (void)other, (void)argc;
    value_set_real(result, -1);
    if (SkeletonSpriteState* state = state_of(self)) {
        skeleton_mix_set(*state, arg_string(args, 0), arg_string(args, 1), arg_float(args, 2));
        value_set_real(result, 1);
    }
}

SKELETON_BUILTIN(builtin_skeleton_set_track_animation)
{
    (void)other, (void)argc;
    value_set_real(result, -1);
    SkeletonSpriteState* state = state_of(self);
    if (!state) return;
    const int32_t track = arg_int(args, 1);
    skeleton_track_animation_set(*state, arg_string(args, 0), track);
    // Only track 0 is tied to the image index, so setting an animation on track 1, say, leaves
    // image_index and the frame count alone and does not disturb what track 0 is playing.
    if (track == 0) {
        self_instance(self)->image_index = 0.0f;
        skeleton_track_position_set(*state, 0, 0.0f);
        skeleton_frame_restart(*state);
    }
    value_set_real(result, 1);
}

SKELETON_BUILTIN(builtin_skeleton_animation_seconds)
{
    (void)other, (void)argc;
    value_set_real(result, 0);
    if (SkeletonSpriteState* state = state_of(self))
        value_set_real(result, skeleton_animation_duration(*state, arg_string(args, 0)));
}

SKELETON_BUILTIN(builtin_skeleton_animation_frame_count)
{
    (void)other, (void)argc;
    value_set_real(result, 0);
    if (SkeletonSpriteState* state = state_of(self))
        value_set_real(result, skeleton_animation_frames(*state, arg_string(args, 0)));
}

// The answer is 0 whether or not a state was there to clear, so a script cannot use it to detect
// failure.
SKELETON_BUILTIN(builtin_skeleton_clear_track)
{
    (void)other, (void)argc;
    value_set_real(result, 0);
    if (SkeletonSpriteState* state = state_of(self)) skeleton_track_clear(*state, arg_int(args, 0));
}

// A result of 1 means the instance had skeleton state, not that a skin of that name exists.
SKELETON_BUILTIN(builtin_skeleton_set_skin)
{
    (void)other, (void)argc;
    value_set_real(result, -1);
    if (SkeletonSpriteState* state = state_of(self)) {
        skeleton_skin_set(*state, arg_string(args, 0));
        value_set_real(result, 1);
    }
}

SKELETON_BUILTIN(builtin_skeleton_get_skin)
{
    (void)other, (void)argc, (void)args;
    value_set_string(result, "");
    if (SkeletonSpriteState* state = state_of(self)) value_set_string(result, skeleton_skin_name(*state));
}

// The second argument picks one of three cases: a text is used as the attachment name, a valid
// sprite index uses the sprite's name, and anything else leaves the name null. The null is still
// passed on to skeleton_slot_attachment_set.
SKELETON_BUILTIN(builtin_skeleton_set_slot_attachment)
{
    (void)other, (void)argc;
    value_set_real(result, -1);
    SkeletonSpriteState* state = state_of(self);
    if (!state) return;
    const char* slot = arg_string(args, 0);
    const char* name = nullptr;
    if (value_kind(&args[1]) == VALUE_STRING) {
        name = arg_string(args, 1);
    } else if (const Sprite* s = sprite_get(arg_int(args, 1))) {
        // A sprite names the attachment after itself; without one of that name for the slot, its
        // frame 0 becomes a custom attachment first (once: the next time finds it).
        name = s->name ? s->name : "";
        // Looks the name up first so that repeated calls do not build the attachment again. An
        // existing attachment of the same name for this slot therefore wins over the sprite's own
        // picture.
        if (!skeleton_attachment_find(*state, slot, name))
            skeleton_attachment_add_from_sprite(*state, name, *s, 0, float(s->origin_x), float(s->origin_y), 1.0f, 1.0f,
                                                0.0f, 0xFFFFFF, 1.0f);
    }
    skeleton_slot_attachment_set(*state, slot, name, false);
    value_set_real(result, 1);
}

SKELETON_BUILTIN(builtin_skeleton_get_slot_attachment)
{
    (void)other, (void)argc;
    value_set_string(result, "");
    if (SkeletonSpriteState* state = state_of(self))
        value_set_string(result, skeleton_slot_attachment_name(*state, arg_string(args, 0)));
}

namespace {

// The two attachment-from-sprite rows: name, sprite, frame, x, y, x scale, y scale, rotation.
void attachment_from_sprite(ScriptValue* result, ScriptObject* self, const ScriptValue* args, int32_t colour,
                            float alpha)
{
    // Stays -1 for a missing state, an unknown sprite, a negative frame, a sprite that is not a
    // bitmap, or an attachment that could not be added. Only the wrong kind of sprite is logged;
    // the other cases tested here return silently.
    value_set_real(result, -1);
    SkeletonSpriteState* state = state_of(self);
    if (!state) return;
    const char* name = arg_string(args, 0);
    const Sprite* s = sprite_get(arg_int(args, 1));
    const int32_t frame = arg_int(args, 2);
    if (!s || frame < 0) return;
    if (s->kind != SPRITE_BITMAP) {
        g_log_error->print("skeleton_attachment_from_sprite: sprite %s is not a bitmap sprite\n", s->name ? s->name : "");
        return;
    }
    if (skeleton_attachment_add_from_sprite(*state, name, *s, frame, arg_float(args, 3), arg_float(args, 4),
                                            arg_float(args, 5), arg_float(args, 6), arg_float(args, 7), colour, alpha))
        value_set_real(result, 1);
}

}  // namespace

SKELETON_BUILTIN(builtin_skeleton_attachment_from_sprite)
{
    (void)other, (void)argc;
    attachment_from_sprite(result, self, args, 0xFFFFFF, 1.0f);
}

SKELETON_BUILTIN(builtin_skeleton_attachment_from_sprite_tinted)
{
    (void)other, (void)argc;
    // Arguments 8 and 9 follow the eight that both rows share; the untinted row fixes them at
    // white and full opacity.
    attachment_from_sprite(result, self, args, arg_int(args, 8), arg_float(args, 9));
}

// Only stores the flag in the instance's state; nothing is drawn by this call.
SKELETON_BUILTIN(builtin_skeleton_show_bounds)
{
    (void)other, (void)argc;
    value_set_real(result, -1);
    if (SkeletonSpriteState* state = state_of(self)) {
        state->show_bounds = arg_bool(args, 0);
        value_set_real(result, 1);
    }
}

SKELETON_BUILTIN(builtin_skeleton_draw_posed)
{
    (void)other, (void)argc;
    // Never replaced in this row, so the answer is -1 after a successful draw too.
    value_set_real(result, -1);
    const int32_t sprite = arg_int(args, 0);
    SkeletonAsset* asset = skeleton_sprite(sprite);
    if (!asset) return;
    Instance* i = self_instance(self);
    // The calling instance is handed over only when it currently shows this same sprite; an
    // instance showing another sprite, or a caller that is no instance, passes null.
    skeleton_draw_with(*asset, optional_text(args, 1), optional_text(args, 2), arg_float(args, 3), arg_float(args, 4),
                       arg_float(args, 5), arg_float(args, 6), arg_float(args, 7), arg_float(args, 8),
                       uint32_t(arg_int(args, 9)), arg_float(args, 10), i && i->sprite_index == sprite ? i : nullptr);
}

// Takes the same eleven arguments as the posed drawing row but ignores the caller altogether, so
// no instance's state is involved.
SKELETON_BUILTIN(builtin_skeleton_draw_at_time)
{
    (void)other, (void)argc, (void)self;
    value_set_real(result, -1);
    SkeletonAsset* asset = skeleton_sprite(arg_int(args, 0));
    if (!asset) return;
    skeleton_draw_at_time(*asset, optional_text(args, 1), optional_text(args, 2), arg_float(args, 3), arg_float(args, 4),
                          arg_float(args, 5), arg_float(args, 6), arg_float(args, 7), arg_float(args, 8),
                          uint32_t(arg_int(args, 9)), arg_float(args, 10));
}

SKELETON_BUILTIN(builtin_skeleton_draw_like_instance)
{
    (void)other, (void)argc, (void)self;
    value_set_real(result, -1);
    const int32_t id = arg_int(args, 0);
    Instance* i = instance_find_by_id(id);
    if (!i) {
        g_log_debug->print("skeleton_draw_like_instance: instance %d does not exist\n", int(id));
        return;
    }
    // Reads the field directly rather than going through state_of, so drawing like another
    // instance does not make a state for it; one that has none yet is reported below and nothing
    // is drawn.
    SkeletonSpriteState* state = i->skeleton_state;
    SkeletonAsset* asset = skeleton_sprite(i->sprite_index);
    if (!state || !asset) {
        g_log_debug->print("skeleton_draw_like_instance: instance %d has no skeleton sprite state\n", int(id));
        return;
    }
    // The asset comes from the instance's current sprite_index and the pose from its state, while
    // position, scale, rotation, colour and alpha come from the arguments.
    skeleton_draw_from_state(*asset, *state, optional_text(args, 1), optional_text(args, 2), arg_float(args, 3),
                             arg_float(args, 4), arg_float(args, 5), arg_float(args, 6), arg_float(args, 7),
                             arg_float(args, 8), uint32_t(arg_int(args, 9)), arg_float(args, 10));
}

SKELETON_BUILTIN(builtin_skeleton_draw_hit_bounds)
{
    (void)other, (void)argc, (void)self;
    value_set_real(result, -1);
    const int32_t sprite = arg_int(args, 0);
    SkeletonAsset* asset = skeleton_sprite(sprite);
    if (!asset) return;
    (void)arg_int(args, 8);  // the colour is read but the outline takes the drawing colour
    // sprite_get cannot give null here, since skeleton_sprite has just found a sprite at the same
    // index.
    skeleton_draw_bounds_temp(*asset, optional_text(args, 1), arg_float(args, 2), arg_float(args, 3), arg_float(args, 4),
                              arg_float(args, 5), arg_float(args, 6), arg_float(args, 7), sprite_get(sprite));
}

// This row and the three after it differ only in the array their lambda walks; list_names does the
// checks, the locking and the result. Names are appended in definition order, after whatever the
// list already holds.
SKELETON_BUILTIN(builtin_skeleton_list_animations)
{
    (void)other, (void)argc, (void)self;
    list_names("skeleton_list_animations", args, result, [](const SkeletonDefinition* d, DsList* list) {
        for (int32_t k = 0; k < d->animations_count; ++k) add_text(list, d->animations[k]->name);
    });
}

SKELETON_BUILTIN(builtin_skeleton_list_skins)
{
    (void)other, (void)argc, (void)self;
    list_names("skeleton_list_skins", args, result, [](const SkeletonDefinition* d, DsList* list) {
        for (int32_t k = 0; k < d->skins_count; ++k) add_text(list, d->skins[k]->name);
    });
}

SKELETON_BUILTIN(builtin_skeleton_list_bones)
{
    (void)other, (void)argc, (void)self;
    list_names("skeleton_list_bones", args, result, [](const SkeletonDefinition* d, DsList* list) {
        for (int32_t k = 0; k < d->bones_count; ++k) add_text(list, d->bones[k]->name);
    });
}

SKELETON_BUILTIN(builtin_skeleton_list_slots)
{
    (void)other, (void)argc, (void)self;
    list_names("skeleton_list_slots", args, result, [](const SkeletonDefinition* d, DsList* list) {
        for (int32_t k = 0; k < d->slots_count; ++k) add_text(list, d->slots[k]->name);
    });
}

// Colour and alpha are stored by two separate calls on the same slot name, so a script has to
// supply both even to change one.
SKELETON_BUILTIN(builtin_skeleton_set_slot_colour)
{
    (void)other, (void)argc;
    value_set_real(result, -1);
    if (SkeletonSpriteState* state = state_of(self)) {
        const char* slot = arg_string(args, 0);
        skeleton_slot_colour_set(*state, slot, arg_int(args, 1));
        skeleton_slot_alpha_set(*state, slot, arg_float(args, 2));
        value_set_real(result, 1);
    }
}

SKELETON_BUILTIN(builtin_skeleton_get_slot_colour)
{
    (void)other, (void)argc;
    value_set_real(result, -1);
    if (SkeletonSpriteState* state = state_of(self)) {
        const int64_t colour = skeleton_slot_colour(*state, arg_string(args, 0));
        // An unknown slot's -1 reads back as the unsigned 32-bit value.
        value_set_real(result, double(uint32_t(colour)));
    }
}

SKELETON_BUILTIN(builtin_skeleton_get_slot_alpha)
{
    (void)other, (void)argc;
    value_set_real(result, -1);
    if (SkeletonSpriteState* state = state_of(self)) value_set_real(result, skeleton_slot_alpha(*state, arg_string(args, 0)));
}

SKELETON_BUILTIN(builtin_skeleton_get_track_frame)
{
    (void)other, (void)argc;
    value_set_real(result, -1);
    if (SkeletonSpriteState* state = state_of(self))
        value_set_real(result, skeleton_track_position_frames(*state, arg_int(args, 0)));
}

// Answers 0 in both cases, with or without a state.
SKELETON_BUILTIN(builtin_skeleton_set_track_frame)
{
    (void)other, (void)argc;
    value_set_real(result, 0);
    if (SkeletonSpriteState* state = state_of(self)) skeleton_track_position_set(*state, arg_int(args, 0), arg_float(args, 1));
}

// Always answers an array of four numbers, so a script may index it without a check; with no state
// or no box all four are 0.
SKELETON_BUILTIN(builtin_skeleton_hit_box)
{
    (void)other, (void)argc, (void)args;
    float box[4] = {0, 0, 0, 0};
    SkeletonSpriteState* state = state_of(self);
    // Cleared again on failure, so values written into box before skeleton_bounds_box returned
    // false do not reach the script.
    if (!state || !skeleton_bounds_box(*state, box)) box[0] = box[1] = box[2] = box[3] = 0;
    value_make_real_array(result, 4, double(box[0]), double(box[1]), double(box[2]), double(box[3]));
}

SKELETON_BUILTIN(builtin_skeleton_hit_count)
{
    (void)other, (void)argc, (void)args;
    value_set_real(result, 0);
    if (SkeletonSpriteState* state = state_of(self)) value_set_real(result, skeleton_bounds_count(*state));
}

// Answers one flat array: the point count, the attachment name, then two numbers for each point.
// Four points give elements 0 to 9. With no state or no such polygon it is just 0 and an empty
// name, so the count can be read in either case.
SKELETON_BUILTIN(builtin_skeleton_hit_polygon)
{
    (void)other, (void)argc;
    SkeletonSpriteState* state = state_of(self);
    const char* name = "";
    const HitPolygon* polygon = state ? skeleton_bounds_polygon(*state, arg_int(args, 0), &name) : nullptr;
    ValueArray* array = value_array_new(result);
    // The result must already be an array value before value_array_store is called on it, so kind
    // and array are set ahead of the first element.
    result->kind = VALUE_ARRAY;
    result->array = array;
    ScriptValue item;
    value_set_released(&item);
    if (!polygon) {
        value_set_real(&item, 0);
        value_array_store(result, &item, 0);
        value_set_string(&item, "");
        value_array_store(result, &item, 1);
        value_clear(&item);
        return;
    }
    // The polygon's count is in numbers, not points: 8 numbers make 4 points. Looping to points *
    // 2 rather than count leaves out an unpaired last number.
    const int32_t points = polygon->count / 2;
    value_set_real(&item, points);
    value_array_store(result, &item, 0);
    value_set_string(&item, name);
    value_array_store(result, &item, 1);
    value_clear(&item);
    for (int32_t k = 0; k < points * 2; ++k) {
        value_set_real(&item, polygon->vertices[k]);
        value_array_store(result, &item, 2 + k);
    }
}

// Works on the sprite the calling instance currently shows, and does nothing when the caller is no
// instance or its sprite index names no sprite.
SKELETON_BUILTIN(builtin_skeleton_slots_under_point)
{
    (void)other, (void)argc;
    Instance* i = self_instance(self);
    const Sprite* s = i ? sprite_get(i->sprite_index) : nullptr;
    if (!s) return;
    sprite_skeleton_slots_at_point(*s, i, arg_float(args, 0), arg_float(args, 1), arg_int(args, 2));
}

namespace {

using BoneMapOperation = bool (*)(SkeletonSpriteState&, const char*, int64_t);

// Shared body of the four bone rows, which differ only in the operation passed. Argument 0 is the
// bone name and argument 1 the map id; the answer is -1 without a state, otherwise 1 or 0 as the
// operation returned true or false.
void bone_map_row(ScriptValue* result, ScriptObject* self, const ScriptValue* args, BoneMapOperation operation)
{
    value_set_real(result, -1);
    SkeletonSpriteState* state = state_of(self);
    if (!state) return;
    // A map id that names no map is the script's error (the shared container text), and answers 0.
    const int64_t map = arg_int64(args, 1);
    if (!ds_exists(map, DS_KIND_MAP)) runtime_error(DS_MISSING_TEXT, false);
    value_set_real(result, operation(*state, arg_string(args, 0), map) ? 1 : 0);
}

// A new map of the slot's name, bone and attachment (the placeholder when none), added to the list
// as a nested map the list owns.
void add_slot_map(int64_t list, const char* slot, const char* bone, const char* attachment)
{
    // Each of the three entries is given as a key, a number and a text; the number is a filler 0.0
    // and the text carries the value. The leading 3 has to match the number of entries that
    // follow.
    const int32_t map = ds_map_create_from_pairs(3, SKELETON_SLOT_KEY_NAME, 0.0, slot ? slot : "", SKELETON_SLOT_KEY_BONE,
                                                 0.0, bone ? bone : "", SKELETON_SLOT_KEY_ATTACHMENT, 0.0,
                                                 attachment ? attachment : SKELETON_NO_ATTACHMENT);
    ds_list_add_map(list, map);
}

}  // namespace

SKELETON_BUILTIN(builtin_skeleton_read_bone_data) { (void)other, (void)argc; bone_map_row(result, self, args, skeleton_bone_data_get); }
SKELETON_BUILTIN(builtin_skeleton_write_bone_data) { (void)other, (void)argc; bone_map_row(result, self, args, skeleton_bone_data_set); }
SKELETON_BUILTIN(builtin_skeleton_read_bone_state) { (void)other, (void)argc; bone_map_row(result, self, args, skeleton_bone_state_get); }
SKELETON_BUILTIN(builtin_skeleton_write_bone_state) { (void)other, (void)argc; bone_map_row(result, self, args, skeleton_bone_state_set); }

// Lists the slots as the sprite's definition sets them up, so the answer is the same for each
// instance and needs none. The row for the live state reads the posed skeleton instead.
SKELETON_BUILTIN(builtin_skeleton_list_slot_data)
{
    (void)other, (void)argc, (void)self;
    value_set_real(result, -1);
    const int32_t sprite = arg_int(args, 0);
    SkeletonAsset* asset = skeleton_sprite(sprite);
    if (!asset || !asset->definition) {
        char text[160];
        std::snprintf(text, sizeof text, SKELETON_NOT_SKELETON_SPRITE, "skeleton_list_slot_data", int(sprite));
        runtime_error(text, false);
        return;
    }
    const int64_t list = arg_int64(args, 1);
    // Checked before any map is made, because each map needs a list to own it.
    if (!ds_list_get_checked(list)) return;
    const SkeletonDefinition* d = asset->definition;
    for (int32_t k = 0; k < d->slots_count; ++k) {
        const SlotDefinition* slot = d->slots[k];
        // A missing bone shows as an empty text, while a null attachment name is turned into the
        // placeholder by add_slot_map.
        add_slot_map(list, slot->name, slot->bone ? slot->bone->name : "", slot->attachment_name);
    }
    value_set_real(result, 1);
}

// Lists what the calling instance's slots hold now, so an attachment changed by script shows here
// and not in the definition listing.
SKELETON_BUILTIN(builtin_skeleton_list_slot_state)
{
    (void)other, (void)argc;
    value_set_real(result, -1);
    SkeletonSpriteState* state = state_of(self);
    if (!state || !state->skeleton) return;
    const int64_t list = arg_int64(args, 0);
    if (!ds_list_get_checked(list)) return;
    for (int32_t k = 0; k < state->skeleton->slots_count; ++k) {
        const Slot* slot = state->skeleton->slots[k];
        // The names come from the definitions behind the live slot and bone. A slot showing
        // nothing passes null, which add_slot_map writes as the placeholder.
        add_slot_map(list, slot->definition->name, slot->bone && slot->bone->definition ? slot->bone->definition->name : "",
                     slot->attachment ? slot->attachment->name : nullptr);
    }
    value_set_real(result, 1);
}

SKELETON_BUILTIN(builtin_sprite_frame_coords)
{
    (void)other, (void)argc;
    const int32_t index = arg_int(args, 0);
    const Sprite* s = sprite_get(index);
    // The message chosen below depends on whether s is null, so an unknown index and a sprite of
    // the wrong kind are told apart.
    if (!s || s->kind != SPRITE_BITMAP) {
        char text[120];
        std::snprintf(text, sizeof text, s ? "sprite_frame_coords: sprite %d is not a bitmap sprite"
                                           : "sprite_frame_coords: sprite %d does not exist", int(index));
        runtime_error(text, false);
        value_set_real(result, -1);
        return;
    }
    const TexturePageEntry* e = sprite_frame_entry(*s, frame_argument(self, args));
    const Texture* t = e ? texture_get(texture_value_slot(texture_entry_value(e))) : nullptr;
    // The sizes tested here are the divisors used below, so a zero width or height takes the
    // fallback instead of dividing by zero.
    if (!e || !t || t->width <= 0 || t->height <= 0 || e->bounding_width <= 0 || e->bounding_height <= 0) {
        // No entry (or no page to measure it on): the whole texture, no offset, scale 1.
        value_make_real_array(result, 8, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 1.0, 1.0);
        return;
    }
    // Held as doubles so that dividing the entry's values gives fractions: a source_x of 256 on a
    // page 1024 wide gives 0.25.
    const double w = t->width, h = t->height;
    // Elements 0 to 3 are left, top, right and bottom as fractions of the page, 4 and 5 the offset
    // in pixels, 6 and 7 the scale. A source_width of 64 within a bounding_width of 128 gives a
    // scale of 0.5.
    value_make_real_array(result, 8, e->source_x / w, e->source_y / h, (e->source_x + e->target_width) / w,
                          (e->source_y + e->target_height) / h, double(e->target_x), double(e->target_y),
                          double(e->source_width) / e->bounding_width, double(e->source_height) / e->bounding_height);
}

SKELETON_BUILTIN(builtin_sprite_frame_texture)
{
    (void)other, (void)argc;
    value_set_real(result, -1);
    const int32_t index = arg_int(args, 0);
    const Sprite* s = sprite_get(index);
    // An unknown sprite answers -1 quietly, whereas one of the wrong kind also raises a runtime
    // error.
    if (!s) return;
    if (s->kind != SPRITE_BITMAP) {
        char text[120];
        std::snprintf(text, sizeof text, s->kind == SPRITE_VECTOR ? "sprite_frame_texture: sprite %d is a vector sprite"
                                                                  : "sprite_frame_texture: sprite %d is a skeleton sprite",
                      int(index));
        runtime_error(text, false);
        return;
    }
    value_set_real(result, sprite_frame_texture(*s, frame_argument(self, args)));
}
