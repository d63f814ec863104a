// runtime/instance.cpp: game-world instances: their fields, construction, destruction and built-in variable accessors.
#include "runtime/instance.h"

#include <cstddef>
#include <cstring>
#include <iterator>
#include <string_view>
#include <unordered_set>

#include "runtime/function_object.h"
#include "runtime/gc.h"
#include "runtime/instance_id_map.h"
#include "runtime/log.h"
#include "runtime/robin_map.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/variable_registry.h"

InstanceWorldHooks g_instance_world;

// The per-instance walks each read one or two cache lines of a record: keep their fields there.
namespace {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr size_t line_of(size_t offset) { return offset / 64; }
constexpr size_t HOT = offsetof(Instance, creation_stamp) / 64;
static_assert(offsetof(Instance, creation_stamp) % 64 == 0);
static_assert(line_of(offsetof(Instance, flags)) == HOT && line_of(offsetof(Instance, object_index)) == HOT &&
              line_of(offsetof(Instance, room_next)) == HOT && line_of(offsetof(Instance, extra_state)) == HOT &&
              line_of(offsetof(Instance, sprite_index)) == HOT && line_of(offsetof(Instance, image_speed)) == HOT &&
              line_of(offsetof(Instance, x)) == HOT && line_of(offsetof(Instance, previous_y) + 3) == HOT &&
              line_of(offsetof(Instance, depth) + 3) == HOT,
              "what every walk reads shares the first hot line");
static_assert(line_of(offsetof(Instance, object)) == HOT + 1 && line_of(offsetof(Instance, skeleton_state)) == HOT + 1 &&
              line_of(offsetof(Instance, horizontal_speed)) == HOT + 1 &&
              line_of(offsetof(Instance, gravity)) == HOT + 1 && line_of(offsetof(Instance, blend_colour) + 3) == HOT + 1,
              "what the motion phase and the room draw read besides shares the second");
static_assert(offsetof(Instance, mask_index) < offsetof(Instance, creation_stamp), "cold fields fill the object part's line");
#pragma GCC diagnostic pop
}  // namespace

// The built-in variables that are global rather than per instance: each is exposed once, as an
// accessor of the built-ins object, and never as a property of an instance. The game's own global
// variables (from its room, views, input, clock, captions and the running call's arguments), the
// operating-system family's six, and the map of the asynchronous event being dispatched, which
// belongs to the dispatch rather than to any instance.
const char* const BUILTIN_GLOBAL_VARIABLE_NAMES[BUILTIN_GLOBAL_VARIABLE_COUNT] = {
    "action_relative", "argument", "argument_0", "argument_1", "argument_2", "argument_3",
    "argument_4", "argument_5", "argument_6", "argument_7", "argument_8", "argument_9",
    "argument_10", "argument_11", "argument_12", "argument_13", "argument_14", "argument_15",
    "argument_count", "debugging_on", "pointer_invalid", "pointer_null", "undefined",
    "real_constant_a", "real_constant_b", "room", "room_first", "room_last", "room_change_mode",
    "always_zero", "game_tally", "game_counter", "game_meter", "game_id", "empty_text",
    "window_caption_text", "game_name", "save_directory", "data_directory", "temp_directory",
    "program_directory", "instance_count", "instance_id", "room_width", "room_height",
    "room_caption", "room_speed", "room_persistent", "room_colour", "room_show_colour",
    "room_color", "room_show_color", "background_visible", "background_foreground",
    "background_index", "background_x", "background_y", "background_width", "background_height",
    "background_tile_h", "background_tile_v", "background_scale_x", "background_scale_y",
    "background_speed_h", "background_speed_v", "background_blend", "background_alpha",
    "views_enabled", "view_current", "view_visible", "view_x", "view_y", "view_w", "view_h",
    "port_x", "port_y", "port_w", "port_h", "view_angle", "view_border_h", "view_border_v",
    "view_speed_h", "view_speed_v", "view_follow", "view_spare", "view_camera", "mouse_x",
    "mouse_y", "mouse_button", "mouse_last_button", "keyboard_key", "keyboard_last_key",
    "keyboard_last_char", "keyboard_text", "cursor_sprite", "caption_show_1", "caption_show_2",
    "caption_show_3", "caption_text_1", "caption_text_2", "caption_text_3", "fps", "frame_capacity",
    "current_time_ms", "date_year", "date_month", "date_day", "date_weekday", "date_hour",
    "date_minute", "date_second", "event_type", "event_number", "event_object", "event_extra",
    "constant_zero", "error_occurred", "error_last", "header_read", "header_was_read",
    "application_surface", "font_texture_size", "display_area_height", "display_area_width",
    "os_invalid_a", "os_invalid_b", "os_version", "os_reserved", "async_map",
};

namespace {

// Installs every built-in instance variable as an accessor property of the instance.
void install_builtin_accessors(Instance* instance)
{
    int32_t count = 0;
    const BuiltinVariableEntry* table = g_instance_world.builtin_variables(&count);
    if (!table) return;
    gc_root_push(instance);
    for (int32_t i = 0; i < count; ++i) {
        const BuiltinVariableEntry& e = table[i];
        if (!e.name || !e.getter || instance_builtin_variable_excluded(e.name)) continue;
        ScriptObject* accessor = accessor_object_from_routines(e.getter, e.setter);
        object_set_object(instance, e.name, accessor, VALUE_FLAG_ENUMERABLE);
    }
    gc_root_pop();
}

}  // namespace

bool instance_builtin_variable_excluded(const char* name)
{
    // Asked once per built-in variable of every new instance: a hashed set of the list, so an
    // instance's accessors do not cost a walk of the whole list each.
    static const std::unordered_set<std::string_view> listed(std::begin(BUILTIN_GLOBAL_VARIABLE_NAMES),
                                                              std::end(BUILTIN_GLOBAL_VARIABLE_NAMES));
    return name && listed.count(name) != 0;
}

Instance::Instance(float x, float y, int32_t id, int32_t object_index, bool link)
    : ScriptObject(g_instance_variable_names.capacity, VALUE_UNSET),
      id(id),
      creation_stamp(g_instance_world.event_pass()),
      object_index(object_index == -1 ? 0 : object_index),
      x(x), y(y), previous_x(x), previous_y(y),
      start_x(x), start_y(y)
{
    for (int32_t& alarm : alarms) alarm = g_instance_world.alarm_default;
    g_instance_world.set_object(this, this->object_index, link);
    const int32_t index = live_object_register(this);
    if (g_gc_enabled) {
        generation = 0;
        creation_epoch = g_gc_epoch;
        gc_generation_widen(0, index);
        install_builtin_accessors(this);
    }
    object_class = OBJECT_INSTANCE;
}

// Releases everything the instance owns through the other subsystems, then the object part.
Instance::~Instance()
{
    leave_world();
    live_object_remove(this);
    // A deleted instance must not stay behind in a remembered set, where the next collection
    // would mark it.
    gc_remembered_remove(this);
    g_instance_world.tree_remove(this);
}

void Instance::leave_world()
{
    g_instance_world.pending_lists_remove(this);
    if (physics_body) {
        g_instance_world.physics_body_free(physics_body);
        physics_body = nullptr;
    }
    delete extra_state;
    extra_state = nullptr;
    g_instance_world.tree_remove(this);
    if (object) g_instance_world.object_remove_instance(object, this);
    if (skeleton_state) {
        g_instance_world.skeleton_state_destroy(skeleton_state);
        skeleton_state = nullptr;
    }
}

Instance* instance_init(float x, float y, int32_t id, int32_t object_index, bool link)
{
    return new Instance(x, y, id, object_index, link);
}

void instance_delete(Instance* instance)
{
    if (!instance) return;
    if (g_gc_enabled && g_global_object && instance->live_index >= 0) {
        // A variable may still hold the instance: the collector, which follows such values,
        // deletes the record once none does.
        instance->leave_world();
        instance->flags |= INSTANCE_DESTROYED | INSTANCE_DESTROY_STARTED | INSTANCE_RETIRED;
        return;
    }
    delete instance;
}

SkeletonSpriteState* instance_skeleton_get(Instance* instance)
{
    if (!instance->skeleton_state) {
        if (SkeletonAsset* data = g_instance_world.sprite_skeleton_data(instance->sprite_index))
            instance->skeleton_state = g_instance_world.skeleton_state_init(data);
    }
    return instance->skeleton_state;
}

bool ellipse_contains_point(const int32_t box[4], double x, double y)
{
    const int32_t left = box[0], top = box[1], right = box[2], bottom = box[3];
    const double w = double((right - left) / 2), h = double((bottom - top) / 2);
    const double cx = double((left + right) / 2), cy = double((top + bottom) / 2);
    const double dx = (x - cx) / w, dy = (y - cy) / h;
    return dx * dx + dy * dy <= 1.0;
}

// Prints an instance's variables, for tests and debugging.
void instance_dump(Instance* instance, OutputChannel* channel)
{
    if (!instance || !channel) return;
    Instance& i = *instance;
    channel->print("id: %d\n", i.id);
    channel->print("sprite_index: %d\n", i.sprite_index);
    channel->print("image_index: %g\n", double(i.image_index));
    channel->print("image_speed: %g\n", double(i.image_speed));
    channel->print("image_xscale: %g\nimage_yscale: %g\n", double(i.scale_x), double(i.scale_y));
    channel->print("image_angle: %g\nimage_alpha: %g\n", double(i.angle), double(i.alpha));
    channel->print("image_blend: %u\nmask_index: %d\n", i.blend_colour, i.mask_index);
    channel->print("depth: %g\nx: %g\ny: %g\n", double(i.depth), double(i.x), double(i.y));
    channel->print("xstart: %g\nystart: %g\n", double(i.start_x), double(i.start_y));
    channel->print("xprevious: %g\nyprevious: %g\n", double(i.previous_x), double(i.previous_y));
    channel->print("direction: %g\nspeed: %g\nfriction: %g\n", double(i.direction), double(i.speed),
                   double(i.friction));
    channel->print("gravity_direction: %g\ngravity: %g\n", double(i.gravity_direction), double(i.gravity));
    channel->print("hspeed: %g\nvspeed: %g\n", double(i.horizontal_speed), double(i.vertical_speed));
    channel->print("bbox: %d %d %d %d\n", i.bbox_left, i.bbox_right, i.bbox_top, i.bbox_bottom);
    const char* object = g_instance_world.object_name(i.object_index);
    channel->print("object_index: %d (%s)\n", i.object_index, object ? object : "");
    for (int32_t a = 0; a < INSTANCE_ALARM_COUNT; ++a) channel->print("alarm[%d]: %d\n", a, i.alarms[a]);
    if (!i.map) return;
    for (int32_t n = 0;; ++n) {
        int32_t key = 0;
        ScriptValue* slot = property_map_entry_at(*i.map, n, key);
        if (!slot) break;
        if (value_kind(slot) == VALUE_UNSET) continue;
        const char* name = variable_name_by_id("", VARIABLE_KIND_INSTANCE, VARIABLE_ID_USER_BASE + key);
        // Numbers and texts as they are; other kinds by their kind name.
        const uint32_t kind = value_kind(slot);
        const char* label = name ? name : "?";
        if (kind == VALUE_REAL || kind == VALUE_BOOL) channel->print("%s: %.17g\n", label, slot->real);
        else if (kind == VALUE_STRING && slot->text && slot->text->text) channel->print("%s: %s\n", label, slot->text->text);
        else channel->print("%s: %s\n", label, value_kind_name(slot));
    }
}
