// world/builtins/action_builtins.cpp: the registration of the action library in its fixed order, and what
// the actions share: self, the relative offset, forwards to other families' built-ins, the
// particle slots and the health display's colour tables.
#include "world/builtins/action_builtins.h"

#include "system/runtime_builtins.h"
#include "runtime/builtin_registry.h"
#include "runtime/instance.h"
#include "runtime/value.h"
#include "world/builtins/action_support.h"

// Ties the action names of drag-and-drop actions to the functions behind them, and holds what
// those functions share. Registration first puts the particle state back to none and makes the
// other groups drop the built-ins they had looked up, then hands the rows of one table to the
// registry in table order. At run time an action gets its self through a checked cast and adds an
// offset that is 0 unless the relative flag is set. Calls into other families go through a
// forward, which looks its target up by name on first use and keeps it.
int32_t g_action_particle_system = -1;
// Static storage starts both slot arrays at 0, which is not ACTION_SLOT_NONE, so the slots mean
// something only once action_particles_reset has run. A slot then holds the index of the type or
// emitter made for it.
int32_t g_action_particle_types[ACTION_SLOT_COUNT];
int32_t g_action_emitters[ACTION_SLOT_COUNT];

// Indexed by the back argument of the health display, which tests it against a literal 18 before
// reading here, so a change of length has to be made there too. Entries 0 and 1 are the same
// colour; they differ only in that the display passes a false back flag for index 0.
const uint32_t ACTION_HEALTH_BACK[18] = {0x000000, 0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x000080,
                                         0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x0000FF,
                                         0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0x000000};
// From row 2 on, the colour is the one that ACTION_HEALTH_BACK holds one index earlier, so the two
// tables do not share an index. For example, 0xFFFFFF is bar row 5 but back entry 4. A new colour
// therefore has to go into both tables at shifted places.
const uint32_t ACTION_HEALTH_BAR[18][3] = {
    {0x0000FF, 0x00FFFF, 0x00FF00}, {0x000000, 0x808080, 0xFFFFFF}, {0x000000, 0x000000, 0x000000},
    {0x808080, 0x808080, 0x808080}, {0xC0C0C0, 0xC0C0C0, 0xC0C0C0}, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
    {0x000080, 0x000080, 0x000080}, {0x008000, 0x008000, 0x008000}, {0x008080, 0x008080, 0x008080},
    {0x800000, 0x800000, 0x800000}, {0x800080, 0x800080, 0x800080}, {0x808000, 0x808000, 0x808000},
    {0x0000FF, 0x0000FF, 0x0000FF}, {0x00FF00, 0x00FF00, 0x00FF00}, {0x00FFFF, 0x00FFFF, 0x00FFFF},
    {0xFF0000, 0xFF0000, 0xFF0000}, {0xFF00FF, 0xFF00FF, 0xFF00FF}, {0xFFFF00, 0xFFFF00, 0xFFFF00}};

// The kind is tested before the cast, so a self that is some other script object gives null
// instead of being read as an Instance. Callers have to handle that null.
Instance* action_self(ScriptObject* self) { return object_is_instance(self) ? static_cast<Instance*>(self) : nullptr; }

// The answer is 0 when the flag is off or self is no instance, so callers add it without testing
// anything. With self at x 100, an argument of 20 becomes 120 when relative and stays 20
// otherwise.
float action_offset_x(ScriptObject* self)
{
    // The flag is read at the moment of the call, so whatever the last action_relative_set left in
    // it decides here.
    const Instance* i = g_action_relative ? action_self(self) : nullptr;
    return i ? i->x : 0.0f;
}

// The vertical twin of action_offset_x; the two have to follow the same conditions, or a relative
// position would move along one axis only.
float action_offset_y(ScriptObject* self)
{
    const Instance* i = g_action_relative ? action_self(self) : nullptr;
    return i ? i->y : 0.0f;
}

// Runs a built-in of another family under the caller's self, other and arguments. The target need
// not be registered before the actions are, because the name is looked up at the first call and
// not at registration.
void ActionForward::call(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                         const ScriptValue* args)
{
    // The found pointer is kept, so later calls skip the lookup. After a rebuild of the registry
    // it has to be dropped through the unbind functions, or the old function would go on being
    // called.
    if (!function) builtin_entry_get(builtin_find(name), nullptr, &function, nullptr);
    // When the lookup gave no function, nothing runs and the result keeps what it held before.
    if (function) function(result, self, other, argc, args);
}

// Forgets the indices only; nothing is destroyed here, so a system, type or emitter that still
// exists is no longer reachable through these variables afterwards.
void action_particles_reset()
{
    // The slots start at none, so a type or emitter action used before the system action makes
    // its own rather than changing the game's type 0 or emitter 0.
    g_action_particle_system = -1;
    // One loop covers both arrays because they share ACTION_SLOT_COUNT; giving one of them its own
    // length would need a second loop.
    for (int32_t s = 0; s < ACTION_SLOT_COUNT; ++s) g_action_particle_types[s] = g_action_emitters[s] = ACTION_SLOT_NONE;
}

// Serves eight rows of the table, action_noop_1 and action_noop_3 to action_noop_9, which differ
// only in their argument counts. They keep those names callable and hold their places in the
// order.
ACTION(noop) { ACTION_UNUSED; }

namespace {

// One registration: the three members are passed to builtin_register as they stand, in this order.
struct ActionRow {
    const char* name;
    // Several names may share a function, as action_colour_set and action_colour_set_2 do, so a
    // change to such a function reaches each name that uses it.
    BuiltinFunction function;
    // The functions read args at fixed positions, so this count has to cover the highest one read.
    // action_draw_health reads args 0 to 5 and is registered with 6.
    int32_t argc;
};

// The order of the rows is the order of registration, so a new row in the middle shifts those
// behind it. The size is fixed by ACTION_COUNT: one row too many does not compile, while one too
// few compiles and leaves a last row with a null name and function. action_inherited is the one
// row that points straight at a built-in from outside the action functions.
const ActionRow ACTION_ROWS[ACTION_COUNT] = {
    {"action_noop_1", builtin_action_noop, 3},
    {"action_sprite_set_scaled", builtin_action_sprite_set_scaled, 2},
    {"action_noop_3", builtin_action_noop, 1},
    {"action_noop_4", builtin_action_noop, 6},
    {"action_noop_5", builtin_action_noop, 1},
    {"action_noop_6", builtin_action_noop, 1},
    {"action_noop_7", builtin_action_noop, 1},
    {"action_noop_8", builtin_action_noop, 1},
    {"action_noop_9", builtin_action_noop, 0},
    {"action_relative_set", builtin_action_relative_set, 1},
    {"action_move_fixed", builtin_action_move_fixed, 2},
    {"action_move_free", builtin_action_move_free, 2},
    {"action_hspeed_set", builtin_action_hspeed_set, 1},
    {"action_vspeed_set", builtin_action_vspeed_set, 1},
    {"action_gravity_set", builtin_action_gravity_set, 2},
    {"action_friction_set", builtin_action_friction_set, 1},
    {"action_move_towards", builtin_action_move_towards, 3},
    {"action_jump_to", builtin_action_jump_to, 2},
    {"action_jump_to_start", builtin_action_jump_to_start, 0},
    {"action_jump_random", builtin_action_jump_random, 2},
    {"action_snap", builtin_action_snap, 2},
    {"action_wrap", builtin_action_wrap, 1},
    {"action_reverse_horizontal", builtin_action_reverse_horizontal, 0},
    {"action_reverse_vertical", builtin_action_reverse_vertical, 0},
    {"action_move_contact", builtin_action_move_contact, 3},
    {"action_bounce", builtin_action_bounce, 2},
    {"action_path_start", builtin_action_path_start, 4},
    {"action_path_end", builtin_action_path_end, 0},
    {"action_path_position", builtin_action_path_position, 1},
    {"action_path_speed", builtin_action_path_speed, 1},
    {"action_linear_step", builtin_action_linear_step, 4},
    {"action_potential_step", builtin_action_potential_step, 4},
    {"action_destroy_self", builtin_action_destroy_self, 0},
    {"action_create", builtin_action_create, 3},
    {"action_create_moving", builtin_action_create_moving, 5},
    {"action_create_random", builtin_action_create_random, 6},
    {"action_change", builtin_action_change, 2},
    {"action_destroy_at", builtin_action_destroy_at, 2},
    {"action_sprite_set", builtin_action_sprite_set, 3},
    {"action_transform", builtin_action_transform, 4},
    {"action_blend_set", builtin_action_blend_set, 2},
    {"action_blend_set_2", builtin_action_blend_set, 2},
    {"action_sound_play", builtin_action_sound_play, 2},
    {"action_sound_stop", builtin_action_sound_stop, 1},
    {"action_if_sound", builtin_action_if_sound, 1},
    {"action_room_goto", builtin_action_room_goto, 1},
    {"action_room_restart", builtin_action_room_restart, 0},
    {"action_room_previous", builtin_action_room_previous, 0},
    {"action_room_next", builtin_action_room_next, 0},
    {"action_if_room_previous", builtin_action_if_room_previous, 0},
    {"action_if_room_next", builtin_action_if_room_next, 0},
    {"action_alarm_set", builtin_action_alarm_set, 2},
    {"action_sleep", builtin_action_sleep, 2},
    {"action_timeline_set", builtin_action_timeline_set, 2},
    {"action_timeline_position", builtin_action_timeline_position, 1},
    {"action_timeline_speed", builtin_action_timeline_speed, 1},
    {"action_timeline_set_ext", builtin_action_timeline_set_ext, 4},
    {"action_timeline_start", builtin_action_timeline_start, 0},
    {"action_timeline_pause", builtin_action_timeline_pause, 0},
    {"action_timeline_stop", builtin_action_timeline_stop, 0},
    {"action_message", builtin_action_message, 1},
    {"action_input_clear", builtin_action_input_clear, 0},
    {"action_dialog_show", builtin_action_dialog_show, 3},
    {"action_game_end", builtin_action_game_end, 0},
    {"action_game_restart", builtin_action_game_restart, 0},
    {"action_game_save", builtin_action_game_save, 1},
    {"action_game_load", builtin_action_game_load, 1},
    {"action_sprite_replace", builtin_action_sprite_replace, 3},
    {"action_sound_replace", builtin_action_sound_replace, 2},
    {"action_background_replace", builtin_action_background_replace, 2},
    {"action_if_free", builtin_action_if_free, 3},
    {"action_if_collision", builtin_action_if_collision, 3},
    {"action_if_expression", builtin_action_if_expression, 1},
    {"action_if_count", builtin_action_if_count, 3},
    {"action_if_object_at", builtin_action_if_object_at, 3},
    {"action_if_question", builtin_action_if_question, 1},
    {"action_if_dice", builtin_action_if_dice, 1},
    {"action_if_mouse", builtin_action_if_mouse, 1},
    {"action_if_aligned", builtin_action_if_aligned, 2},
    {"action_script_execute", builtin_action_script_execute, 6},
    {"action_inherited", builtin_event_inherited, 0},
    {"action_if_variable", builtin_action_if_variable, 3},
    {"action_draw_variable", builtin_action_draw_variable, 3},
    {"action_score_set", builtin_action_score_set, 1},
    {"action_if_score", builtin_action_if_score, 2},
    {"action_draw_score", builtin_action_draw_score, 3},
    {"action_highscore_show", builtin_action_highscore_show, 11},
    {"action_highscore_clear", builtin_action_highscore_clear, 0},
    {"action_lives_set", builtin_action_lives_set, 1},
    {"action_if_lives", builtin_action_if_lives, 2},
    {"action_draw_lives", builtin_action_draw_lives, 3},
    {"action_draw_lives_images", builtin_action_draw_lives_images, 3},
    {"action_health_set", builtin_action_health_set, 1},
    {"action_if_health", builtin_action_if_health, 2},
    {"action_draw_health", builtin_action_draw_health, 6},
    {"action_caption_set", builtin_action_caption_set, 6},
    {"action_particle_system_create", builtin_action_particle_system_create, 1},
    {"action_particle_system_destroy", builtin_action_particle_system_destroy, 0},
    {"action_particle_system_clear", builtin_action_particle_system_clear, 0},
    {"action_particle_type_shape", builtin_action_particle_type_shape, 6},
    {"action_particle_type_sprite", builtin_action_particle_type_sprite, 6},
    {"action_particle_type_colour", builtin_action_particle_type_colour, 6},
    {"action_particle_type_colour_2", builtin_action_particle_type_colour, 6},
    {"action_particle_type_life", builtin_action_particle_type_life, 3},
    {"action_particle_type_speed", builtin_action_particle_type_speed, 6},
    {"action_particle_type_gravity", builtin_action_particle_type_gravity, 3},
    {"action_particle_type_secondary", builtin_action_particle_type_secondary, 5},
    {"action_emitter_create", builtin_action_emitter_create, 6},
    {"action_emitter_destroy", builtin_action_emitter_destroy, 1},
    {"action_emitter_burst", builtin_action_emitter_burst, 3},
    {"action_emitter_stream", builtin_action_emitter_stream, 3},
    {"action_cd_play", builtin_action_cd_play, 2},
    {"action_cd_control_a", builtin_action_cd_control_a, 0},
    {"action_cd_control_b", builtin_action_cd_control_b, 0},
    {"action_cd_control_c", builtin_action_cd_control_c, 0},
    {"action_if_cd_present", builtin_action_if_cd_present, 0},
    {"action_if_cd_playing", builtin_action_if_cd_playing, 0},
    {"action_cursor_set", builtin_action_cursor_set, 2},
    {"action_open", builtin_action_open, 1},
    {"action_draw_sprite", builtin_action_draw_sprite, 4},
    {"action_draw_background", builtin_action_draw_background, 4},
    {"action_draw_text", builtin_action_draw_text, 3},
    {"action_draw_text_transformed", builtin_action_draw_text_transformed, 6},
    {"action_draw_rectangle", builtin_action_draw_rectangle, 5},
    {"action_draw_gradient_horizontal", builtin_action_draw_gradient_horizontal, 6},
    {"action_draw_gradient_vertical", builtin_action_draw_gradient_vertical, 6},
    {"action_draw_ellipse", builtin_action_draw_ellipse, 5},
    {"action_draw_ellipse_gradient", builtin_action_draw_ellipse_gradient, 6},
    {"action_draw_line", builtin_action_draw_line, 4},
    {"action_draw_arrow", builtin_action_draw_arrow, 5},
    {"action_colour_set", builtin_action_colour_set, 1},
    {"action_colour_set_2", builtin_action_colour_set, 1},
    {"action_font_set", builtin_action_font_set, 2},
    {"action_fullscreen", builtin_action_fullscreen, 1},
    {"action_snapshot", builtin_action_snapshot, 1},
    {"action_effect_create", builtin_action_effect_create, 6},};

}  // namespace

// Can be run again when the registry is rebuilt, since it first drops what was remembered from the
// previous table.
void builtins_register_actions()
{
    action_particles_reset();
    // These three calls clear the cached forwards of the groups; each target is looked up again in
    // the new table when an action next needs it.
    action_motion_unbind();
    action_flow_unbind();
    action_media_unbind();
    // The shared forwards and slots are already reset at this point, so no action becomes callable
    // by name while it still holds state from an earlier registration.
    for (const ActionRow& row : ACTION_ROWS) builtin_register(row.name, row.function, row.argc);
}
