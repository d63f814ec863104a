// world/builtins/builtin_variables_global.cpp: the 122 global built-in variables (the running script's
// arguments, the current room with its background and view slots, the game's counters and
// caption settings, input state, folders, date and time, the running event, constants).
#include <cmath>
#include <ctime>
#include <string>

#include "assets/background.h"
#include "data/data_file.h"
#include "data/general_info.h"
#include "data/room.h"
#include "gfx/pipeline_state.h"
#include "input/input_state.h"
#include "io/sandbox.h"
#include "io/temp_directory.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_variables.h"
#include "runtime/clock.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/event_context.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "runtime/log.h"
#include "runtime/run_state.h"
#include "runtime/text.h"
#include "runtime/utf8.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "vm/interp.h"
#include "world/builtins/builtin_variables.h"
#include "world/events/event_dispatch.h"
#include "world/events/event_perform.h"
#include "draw/room_draw.h"
#include "gfx/view_ports.h"
#include "world/frame/frame.h"
#include "world/save/game_save.h"
#include "world/frame/game_run.h"
#include "world/events/input_events.h"
#include "world/instances/instance_services.h"
#include "world/rooms/room_change.h"

// Supplies the getters and setters behind the global built-in variables and enters them in the
// table. A read calls a getter, which fills `out`; a write calls a setter, which converts the
// script's value with one of the rules below and stores it in a global, in the current room or
// through another module. Plain pairs come from the GET and SET macros, and longhand routines
// cover writes with side effects and values that are not reals. The instance argument is ignored
// throughout. Refused writes still answer true, except in room_speed, which can answer false. The
// registration routine at the end ties names to routines, and its order decides the indices.
int32_t g_frame_capacity = 0;
uint8_t g_header_read = 0;

namespace {


const char* const ARGUMENT_RANGE_TEXT = "Argument index out of range: the script was given %d argument(s), index %d";

// The result is a float while script reals are doubles, so precision is lost on the way: a script
// that writes 0.1 reads back about 0.1000000015.
float rule_r(const ScriptValue* v) { return float(value_as_real(v)); }
int32_t rule_i(const ScriptValue* v) { return real_to_int32_round(value_as_real(v)); }
// True from 1 upward after rounding, so 0.6 counts as true while 0.3 and -1 count as false. The
// nonzero rule used for the instance's solid, visible and persistent flags differs here: it takes
// -1 as true.
bool rule_b_one(const ScriptValue* v) { return rule_i(v) >= 1; }
// Rule P: the payload taken as a real whatever its kind, then rounded.
double payload_real(const ScriptValue* v) { return v->real; }
// Used by room and room_change_mode. It bypasses value_as_real, so no conversion by kind takes
// place; the result is meaningful when the value really holds a real.
int32_t rule_p(const ScriptValue* v) { return real_to_int32_round(payload_real(v)); }

void argument_range_error(int32_t index)
{
    // The fixed text is about 75 characters and two 32-bit integers add at most 22, so 160 bytes
    // hold the message; snprintf would cut it short rather than overrun.
    char text[160];
    std::snprintf(text, sizeof text, ARGUMENT_RANGE_TEXT, g_script_argc, index);
    runtime_error(text, true);
}

// May be null. Code that goes through the room therefore tests the result first, and the ROOM_
// macros do so on behalf of their users.
Room* room() { return g_current_room_ptr; }
// An index outside 0 to ROOM_SLOT_COUNT - 1 falls back to slot 0 instead of failing, so the result
// can be used directly as a subscript of the background and view arrays.
int32_t slot_of(int32_t index) { return index >= 0 && index < ROOM_SLOT_COUNT ? index : 0; }

// Returns true so that a getter can store its result and report success in one return statement.
bool real(ScriptValue* out, double d)
{
    value_set_real(out, d);
    return true;
}

// The expression is pasted into the body, so it is evaluated again at each read and may use
// `index`. The cast to void keeps expressions that ignore the index free of unused-parameter
// warnings.
#define GET(name, expr)                                        \
    bool get_##name(Instance*, int32_t index, ScriptValue* out) \
    {                                                          \
        (void)index;                                           \
        return real(out, double(expr));                        \
    }
// The statement may use `v` and `index`, and may itself be an `if` that leaves the value alone.
// The routine answers true either way, so an ignored write looks like a successful one to the
// caller.
#define SET(name, stmt)                                        \
    bool set_##name(Instance*, int32_t index, ScriptValue* v)   \
    {                                                          \
        (void)index;                                           \
        stmt;                                                  \
        return true;                                           \
    }
// A field of the current room; without a room reads 0 and writes nothing.
#define ROOM_GET(name, expr) GET(name, room() ? double(room()->expr) : 0.0)
// Inside the statement `r` is the current room and is not null.
#define ROOM_SET(name, stmt) SET(name, if (Room* r = room()) { stmt; })
#define BG(name, field) ROOM_GET(name, backgrounds[slot_of(index)].field)
// Declares `b` as a reference to the slot before the statement runs, so that assignments reach the
// room's own record and not a copy.
#define BG_SET(name, stmt) ROOM_SET(name, RoomBackground& b = r->backgrounds[slot_of(index)]; stmt)
#define VIEW(name, field) ROOM_GET(name, views[slot_of(index)].field)
// Works like BG_SET with `w` as the view. Statements that change position, size, port or angle
// also call transforms_mark_dirty after the store; they are wrapped in parentheses because a bare
// comma would split the macro argument. A new variable that affects the view's geometry needs the
// same call.
#define VIEW_SET(name, stmt) ROOM_SET(name, RoomView& w = r->views[slot_of(index)]; stmt)

// Every get_ and set_ routine from here on is reached through the RW and RO registration
// macros of builtin_variables_register_global below (get_##name, set_##name).
GET(action_relative, g_action_relative ? 1 : 0)

bool get_argument(Instance*, int32_t index, ScriptValue* out)
{
    // Valid indices run from 0 to argc - 1: with three arguments, index 2 is read and index 3 is
    // refused. The pointer is tested as well, so a missing argument array is refused rather than
    // read.
    if (index < 0 || index >= g_script_argc || !g_script_args) {
        // An access without an index carries a marker value, which the message shows as -1.
        argument_range_error(index == ARRAY_INDEX_NONE ? -1 : index);
        value_set_undefined(out);
        return true;
    }
    value_copy(out, &g_script_args[index]);
    return true;
}
// The script holds exactly argc arguments: a write at or beyond them is refused. Refusals show
// their own error and answer true, so that the interpreter does not add a second, fatal one.
bool set_argument(Instance*, int32_t index, ScriptValue* v)
{
    // Unlike the read, a write whose index lies outside 0 to 15 is directed to argument 0. An
    // index inside that range but beyond the count is refused below: with two arguments, 20 writes
    // argument 0 while 5 raises the error.
    const int32_t i = index >= 0 && index < 16 ? index : 0;
    if (i >= g_script_argc || !g_script_args) {
        argument_range_error(i);
        return true;
    }
    value_copy(&g_script_args[i], v);
    return true;
}
template <int K>
bool get_argument_k(Instance*, int32_t index, ScriptValue* out)
{
    // Reading an argument the script was not given yields undefined with no error, whereas the
    // indexed form `argument` reports one. The setter below does report it.
    if (g_script_argc <= K || !g_script_args) {
        value_set_undefined(out);
        return true;
    }
    // The index selects an element inside argument K, not another argument. When value_array_get
    // reports failure, the result is set to undefined so that `out` is not left as it was.
    if (!value_array_get(out, &g_script_args[K], index)) value_set_undefined(out);
    return true;
}
template <int K>
bool set_argument_k(Instance*, int32_t index, ScriptValue* v)
{
    if (g_script_argc <= K || !g_script_args) {
        argument_range_error(K);
        return true;
    }
    // Writes into the argument's own slot, so later reads of the same argument in this script see
    // the change.
    value_array_set(&g_script_args[K], v, index);
    return true;
}

GET(argument_count, g_script_argc)
GET(debugging_on, g_debugging_off & 1 ? 0 : 1)
bool get_pointer_invalid(Instance*, int32_t, ScriptValue* out)
{
    // All address bits are set, which keeps this value distinct from the null pointer of
    // pointer_null.
    value_set_pointer(out, reinterpret_cast<void*>(intptr_t(-1)));
    return true;
}
bool get_pointer_null(Instance*, int32_t, ScriptValue* out)
{
    value_set_pointer(out, nullptr);
    return true;
}
bool get_undefined(Instance*, int32_t, ScriptValue* out)
{
    value_set_undefined(out);
    return true;
}
GET(real_constant_a, BUILTIN_REAL_CONSTANT_A)
GET(real_constant_b, BUILTIN_REAL_CONSTANT_B)
GET(room, g_current_room)
SET(room, room_goto_request(rule_p(v)))
GET(room_first, g_room_order.empty() ? -1 : g_room_order.front())
GET(room_last, g_room_order.empty() ? -1 : g_room_order.back())
GET(room_change_mode, g_room_change_mode)
bool set_room_change_mode(Instance*, int32_t, ScriptValue* v)
{
    // Whatever is written, the variable reads 0 once this routine has returned; the attempt leaves
    // a line in the debug log.
    g_room_change_mode = rule_p(v);
    g_log_debug->print("room_change_mode is not supported: set back to 0\n");
    g_room_change_mode = 0;
    return true;
}
GET(always_zero, 0)
SET(always_zero, (void)v)
GET(game_tally, g_game_tally)
SET(game_tally, g_game_tally = rule_i(v))
GET(game_counter, g_game_counter)
bool set_game_counter(Instance*, int32_t, ScriptValue* v)
{
    // The old value is kept because the event belongs to the crossing, not to the state: 1 to 0
    // raises it, while 3 to 2 and 0 to -1 do not.
    const int32_t old = g_game_counter;
    g_game_counter = rule_i(v);
    // Runs after the store, so handlers of the event already read the new count.
    if (old > 0 && g_game_counter < 1) event_perform_all(EVENT_OTHER, OTHER_NO_MORE_LIVES);
    return true;
}
GET(game_meter, g_game_meter)
bool set_game_meter(Instance*, int32_t, ScriptValue* v)
{
    const double old = g_game_meter;
    // No rounding here, unlike game_counter: going from 1 to 0.5 raises nothing, and the later
    // step from 0.5 to 0 raises the event.
    g_game_meter = value_as_real(v);
    if (old > 0 && g_game_meter <= 0) event_perform_all(EVENT_OTHER, OTHER_NO_MORE_HEALTH);
    return true;
}
GET(game_id, g_game_id)

bool text(ScriptValue* out, const std::string& s)
{
    value_set_string(out, s.c_str());
    return true;
}
bool get_empty_text(Instance*, int32_t, ScriptValue* out) { return text(out, ""); }
bool get_window_caption_text(Instance*, int32_t, ScriptValue* out) { return text(out, g_window_caption_text); }
bool get_game_name(Instance*, int32_t, ScriptValue* out) { return text(out, g_game_name); }
// Folders end in '/' on this platform.
std::string folder(std::string path)
{
    // An empty path becomes "/", and a path that already ends in a slash is left alone, so scripts
    // can append a file name directly.
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}
bool get_save_directory(Instance*, int32_t, ScriptValue* out) { return text(out, folder(save_directory_get())); }
bool get_data_directory(Instance*, int32_t, ScriptValue* out) { return text(out, folder(g_data_file_dir)); }
bool get_temp_directory(Instance*, int32_t, ScriptValue* out) { return text(out, folder(temp_directory_get())); }
bool get_program_directory(Instance*, int32_t, ScriptValue* out)
{
    // Cuts the file name off: "/opt/game/run" gives "/opt/game" and then "/opt/game/". A path
    // without a slash gives an empty string, which folder turns into "/".
    const std::string path = executable_path_get();
    const size_t slash = path.rfind('/');
    return text(out, folder(slash == std::string::npos ? std::string() : path.substr(0, slash)));
}
GET(instance_count, room() ? room()->active.count : 0)
bool get_instance_id(Instance*, int32_t index, ScriptValue* out)
{
    // Walks the active list from its head, so the cost grows with the index, and a script loop
    // over the whole list takes quadratic time. A negative index matches nothing; the walk then
    // ends with INSTANCE_ID_NONE, the same answer as without a room.
    int32_t n = 0;
    if (Room* r = room())
        for (Instance* i = r->active.head; i; i = i->room_next, ++n)
            if (n == index) return real(out, i->id);
    return real(out, INSTANCE_ID_NONE);
}
ROOM_GET(room_width, width)
ROOM_SET(room_width, r->width = rule_i(v))
ROOM_GET(room_height, height)
ROOM_SET(room_height, r->height = rule_i(v))
bool get_room_caption(Instance*, int32_t, ScriptValue* out)
{
    Room* r = room();
    // A room without a caption reads as empty text, not undefined.
    return text(out, r && r->has_caption ? r->caption : std::string());
}
bool set_room_caption(Instance*, int32_t, ScriptValue* v)
{
    Room* r = room();
    if (!r) return true;
    // Text is copied into the room and marks the caption as present, even when it is empty. A
    // value of another kind removes the caption, whereas the three caption_text variables ignore
    // such a write.
    if (value_kind(v) == VALUE_STRING && v->text) {
        r->caption = v->text->text ? v->text->text : "";
        r->has_caption = true;
    } else {
        r->caption.clear();
        r->has_caption = false;
    }
    return true;
}
// The speed has two homes: the frame timer when the layer systems are on, otherwise the current
// room. Getter and setter must choose by the same flag, or a written speed would not be read back.
GET(room_speed, g_format.new_systems ? frame_timer_get_rate(g_frame_timer) : room() ? room()->speed : 0)
// The value that is stored is the one checked: without the layer systems the speed is the real
// rounded toward zero, so 0.6 (which rounds to 1) is refused too. A refused value is reported and
// the store answers that it failed.
bool set_room_speed(Instance*, int32_t, ScriptValue* v)
{
    const double value = value_as_real(v);
    // With the layer systems 29.97 is kept as it is; without them it becomes 29.
    const double stored = g_format.new_systems ? value : double(real_to_int32_trunc(value));
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused along with values below 1.
    if (!(stored >= 1.0)) {
        runtime_error("room_speed must be 1 or more", false);
        return false;
    }
    // Without the layer systems and without a room there is nowhere to store the speed; the write
    // is then dropped but still answers true.
    if (g_format.new_systems) frame_timer_set_rate(g_frame_timer, stored);
    else if (Room* r = room()) r->speed = int32_t(stored);
    return true;
}
ROOM_GET(room_persistent, persistent)
ROOM_SET(room_persistent, r->persistent = rule_b_one(v))
ROOM_GET(room_colour, colour)
ROOM_SET(room_colour, r->colour = uint32_t(rule_i(v)))
ROOM_GET(room_show_colour, show_colour)
ROOM_SET(room_show_colour, r->show_colour = rule_b_one(v))

BG(background_visible, visible)
BG_SET(background_visible, b.visible = rule_b_one(v))
BG(background_foreground, foreground)
BG_SET(background_foreground, b.foreground = rule_b_one(v))
BG(background_index, index)
BG_SET(background_index, b.index = rule_i(v))
BG(background_x, x)
BG_SET(background_x, b.x = rule_r(v))
BG(background_y, y)
BG_SET(background_y, b.y = rule_r(v))
// The size of the background asset a room slot shows; 0 when the slot shows none.
const Background* slot_background(int32_t index)
{
    const Room* r = room();
    // The slot holds an asset index, which is looked up anew at each call. Callers must be ready
    // for null, as the width and height getters are.
    return r ? background_get(r->backgrounds[slot_of(index)].index) : nullptr;
}
GET(background_width, slot_background(index) ? slot_background(index)->width : 0)
GET(background_height, slot_background(index) ? slot_background(index)->height : 0)
BG(background_tile_h, tile_horizontal)
BG_SET(background_tile_h, b.tile_horizontal = rule_b_one(v))
BG(background_tile_v, tile_vertical)
BG_SET(background_tile_v, b.tile_vertical = rule_b_one(v))
BG(background_scale_x, scale_x)
BG_SET(background_scale_x, b.scale_x = rule_r(v))
BG(background_scale_y, scale_y)
BG_SET(background_scale_y, b.scale_y = rule_r(v))
BG(background_speed_h, speed_horizontal)
BG_SET(background_speed_h, b.speed_horizontal = rule_r(v))
BG(background_speed_v, speed_vertical)
BG_SET(background_speed_v, b.speed_vertical = rule_r(v))
BG(background_blend, blend)
BG_SET(background_blend, b.blend = uint32_t(rule_i(v)))
BG(background_alpha, alpha)
BG_SET(background_alpha, b.alpha = rule_r(v))

ROOM_GET(views_enabled, views_enabled)
ROOM_SET(views_enabled, r->views_enabled = rule_b_one(v))
GET(view_current, g_view_current)
VIEW(view_visible, visible)
VIEW_SET(view_visible, w.visible = rule_b_one(v))
VIEW(view_x, view_x)
VIEW_SET(view_x, (w.view_x = rule_r(v), transforms_mark_dirty()))
VIEW(view_y, view_y)
VIEW_SET(view_y, (w.view_y = rule_r(v), transforms_mark_dirty()))
VIEW(view_w, view_width)
VIEW_SET(view_w, (w.view_width = rule_r(v), transforms_mark_dirty()))
VIEW(view_h, view_height)
VIEW_SET(view_h, (w.view_height = rule_r(v), transforms_mark_dirty()))
VIEW(port_x, port_x)
VIEW_SET(port_x, (w.port_x = rule_i(v), transforms_mark_dirty()))
VIEW(port_y, port_y)
VIEW_SET(port_y, (w.port_y = rule_i(v), transforms_mark_dirty()))
VIEW(port_w, port_width)
VIEW_SET(port_w, (w.port_width = rule_i(v), transforms_mark_dirty()))
VIEW(port_h, port_height)
VIEW_SET(port_h, (w.port_height = rule_i(v), transforms_mark_dirty()))
VIEW(view_angle, angle)
VIEW_SET(view_angle, (w.angle = rule_r(v), transforms_mark_dirty()))
VIEW(view_border_h, border_horizontal)
VIEW_SET(view_border_h, w.border_horizontal = rule_i(v))
VIEW(view_border_v, border_vertical)
VIEW_SET(view_border_v, w.border_vertical = rule_i(v))
VIEW(view_speed_h, speed_horizontal)
VIEW_SET(view_speed_h, w.speed_horizontal = rule_i(v))
VIEW(view_speed_v, speed_vertical)
VIEW_SET(view_speed_v, w.speed_vertical = rule_i(v))
VIEW(view_follow, followed_object)
VIEW_SET(view_follow, w.followed_object = rule_i(v))
VIEW(view_spare, spare)
VIEW_SET(view_spare, w.spare = rule_i(v))
VIEW(view_camera, camera_id)
VIEW_SET(view_camera, w.camera_id = rule_i(v))

void mouse_room(int32_t& x, int32_t& y)
{
    x = g_mouse_room_x;
    y = g_mouse_room_y;
    // Called after the globals have been loaded, so that a position supplied through the hook
    // takes precedence over them.
    if (g_mouse_event_test_seam.mouse_room_position) g_mouse_event_test_seam.mouse_room_position(x, y);
}
bool get_mouse_x(Instance*, int32_t, ScriptValue* out)
{
    int32_t x = 0, y = 0;
    mouse_room(x, y);
    return real(out, x);
}
bool get_mouse_y(Instance*, int32_t, ScriptValue* out)
{
    int32_t x = 0, y = 0;
    mouse_room(x, y);
    return real(out, y);
}
// These variables all refer to mouse device 0. Of the key variables that follow, keyboard_key
// ignores codes outside 0 to 255, while keyboard_last_key passes on whatever the rounding gives.
GET(mouse_button, mouse_device_button(0))
SET(mouse_button, mouse_device_set_button(rule_i(v), 0))
GET(mouse_last_button, mouse_device_last_button(0))
SET(mouse_last_button, mouse_device_set_last_button(rule_i(v), 0))
GET(keyboard_key, key_current())
SET(keyboard_key, if (int32_t k = rule_i(v); k >= 0 && k <= 255) key_set_current(k))
GET(keyboard_last_key, key_last())
SET(keyboard_last_key, key_set_last(rule_i(v)))
bool get_keyboard_last_char(Instance*, int32_t, ScriptValue* out)
{
    // The mask below leaves 21 bits, which take at most four bytes in UTF-8, so eight bytes leave
    // room for the terminator.
    char buf[8] = {};
    char* p = buf;
    const int32_t c = key_last_char();
    // utf8_encode moves `p` past the bytes it writes, and the terminator goes there. Code 0 means
    // no character: `p` stays at the start and the result is empty text. Code 0xE9 gives the two
    // bytes C3 A9.
    if (c != 0) utf8_encode(p, uint32_t(c) & 0x1FFFFFu);
    *p = 0;
    return text(out, buf);
}
// Takes the first byte of the text, so writing "Abc" passes on 65. An empty text passes on 0, and
// a value that is not text changes nothing.
SET(keyboard_last_char,
    if (value_kind(v) == VALUE_STRING && v->text && v->text->text) key_set_last_char(
        int(static_cast<signed char>(v->text->text[0]))))
bool get_keyboard_text(Instance*, int32_t, ScriptValue* out)
{
    std::string buf(TYPED_TEXT_UTF8_SIZE, '\0');
    input_typed_text_get(buf.data());
    // The buffer is allocated at its full size for the copy; this trims it to the text before the
    // first zero byte.
    buf.resize(std::strlen(buf.c_str()));
    return text(out, buf);
}
// A value that is not text is passed on as a null pointer rather than ignored.
SET(keyboard_text, input_set_typed_text(value_kind(v) == VALUE_STRING && v->text ? v->text->text : nullptr))
GET(cursor_sprite, g_cursor_sprite)
SET(cursor_sprite, g_cursor_sprite = rule_i(v))
GET(caption_show_1, g_game_captions[0].show)
SET(caption_show_1, (g_game_captions[0].show = rule_b_one(v), g_caption_changed = true))
GET(caption_show_2, g_game_captions[1].show)
SET(caption_show_2, g_game_captions[1].show = rule_b_one(v))
GET(caption_show_3, g_game_captions[2].show)
SET(caption_show_3, g_game_captions[2].show = rule_b_one(v))

// A text variable: reads a copy of the record; a write of a text takes a reference to it, any
// other kind leaves the variable as it is.
bool text_get(TextObject* record, ScriptValue* out)
{
    if (record) value_set_string_record(out, record);
    else value_set_string(out, "");
    return true;
}
// Takes the slot by reference because it replaces the pointer itself. The slot owns one reference
// to the text object it points to.
void text_set(TextObject*& slot, const ScriptValue* v)
{
    if (value_kind(v) != VALUE_STRING || !v->text) return;
    TextObject* old = slot;
    // The new reference is taken before the old one is released. If the script writes the very
    // object the slot already holds, releasing first could free it while it is still needed.
    slot = text_object_retain(v->text);
    if (old) text_object_release(old);
}
// A caption's text: reads a copy; a write of a text replaces it, any other kind leaves it as it is.
bool caption_text_get(int k, ScriptValue* out)
{
    value_set_string(out, g_game_captions[k].text.c_str());
    return true;
}
void caption_text_set(int k, const ScriptValue* v)
{
    if (value_kind(v) != VALUE_STRING || !v->text) return;
    // Stores its own copy, so the caption does not depend on how long the script's text object
    // lives.
    g_game_captions[k].text = v->text->text ? v->text->text : "";
}
// Names count from 1 and the caption array from 0: caption_text_1 is entry 0 and caption_text_3 is
// entry 2.
bool get_caption_text_1(Instance*, int32_t, ScriptValue* out) { return caption_text_get(0, out); }
SET(caption_text_1, caption_text_set(0, v))
bool get_caption_text_2(Instance*, int32_t, ScriptValue* out) { return caption_text_get(1, out); }
SET(caption_text_2, caption_text_set(1, v))
bool get_caption_text_3(Instance*, int32_t, ScriptValue* out) { return caption_text_get(2, out); }
SET(caption_text_3, caption_text_set(2, v))
GET(fps, g_fps)
GET(frame_capacity, g_frame_capacity)
GET(current_time_ms, time_now_us() / 1000)

std::tm now_local()
{
    // The clock is read afresh for each date variable, so a script that reads several of them
    // around midnight can get parts of two different days.
    const std::time_t t = std::time(nullptr);
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}
// The C library counts years from 1900 and months from 0, hence the additions: a tm_year of 124 is
// 2024 and a tm_mon of 0 is month 1. The weekday is passed on unchanged, with 0 for Sunday.
GET(date_year, now_local().tm_year + 1900)
GET(date_month, now_local().tm_mon + 1)
GET(date_day, now_local().tm_mday)
GET(date_weekday, now_local().tm_wday)
GET(date_hour, now_local().tm_hour)
GET(date_minute, now_local().tm_min)
GET(date_second, now_local().tm_sec)
GET(event_type, g_event_context.type)
GET(event_number, g_event_context.number)
GET(event_object, g_event_context.owner)
GET(event_extra, 0)
GET(constant_zero, 0)
GET(error_occurred, g_error_shown)
SET(error_occurred, g_error_shown = payload_real(v) >= 0.5 ? 1 : 0)
bool get_error_last(Instance*, int32_t, ScriptValue* out) { return text_get(g_last_error_text, out); }
// Shares text_set with its reference counting, so a write of anything but text keeps the last
// error text.
SET(error_last, text_set(g_last_error_text, v))
GET(header_read, g_header_read)
GET(application_surface, g_app_surface.id)
bool get_font_texture_size(Instance*, int32_t, ScriptValue* out)
{
    // Stored as a 64-bit integer, unlike the other numeric variables here, which go through a
    // double.
    value_set_int64(out, g_font_texture_size);
    return true;
}
SET(font_texture_size, g_font_texture_size = arg_int(v, 0))

#undef GET
#undef SET

}  // namespace

// Has to run straight after the instance variables, since a variable's index is its place in the
// registration order. The first entry here gets index 87 and the last one 208, which leaves 209 to
// 214 for the operating-system variables. Inserting, removing or moving a line shifts the indices
// that follow and breaks compiled code.
void builtin_variables_register_global()
{
// The macro's argument serves both as the registered name and as the suffix of the routines, so
// renaming a variable means renaming its getter and setter too.
#define RW(name) builtin_variable_register(#name, get_##name, set_##name)
// A null setter marks the variable as read-only.
#define RO(name) builtin_variable_register(#name, get_##name, nullptr)
    RO(action_relative); RW(argument);
    // The template number and the name must agree. The sixteen entries, 0 to 15, match the bound
    // tested in set_argument.
    builtin_variable_register("argument_0", get_argument_k<0>, set_argument_k<0>);
    builtin_variable_register("argument_1", get_argument_k<1>, set_argument_k<1>);
    builtin_variable_register("argument_2", get_argument_k<2>, set_argument_k<2>);
    builtin_variable_register("argument_3", get_argument_k<3>, set_argument_k<3>);
    builtin_variable_register("argument_4", get_argument_k<4>, set_argument_k<4>);
    builtin_variable_register("argument_5", get_argument_k<5>, set_argument_k<5>);
    builtin_variable_register("argument_6", get_argument_k<6>, set_argument_k<6>);
    builtin_variable_register("argument_7", get_argument_k<7>, set_argument_k<7>);
    builtin_variable_register("argument_8", get_argument_k<8>, set_argument_k<8>);
    builtin_variable_register("argument_9", get_argument_k<9>, set_argument_k<9>);
    builtin_variable_register("argument_10", get_argument_k<10>, set_argument_k<10>);
    builtin_variable_register("argument_11", get_argument_k<11>, set_argument_k<11>);
    builtin_variable_register("argument_12", get_argument_k<12>, set_argument_k<12>);
    builtin_variable_register("argument_13", get_argument_k<13>, set_argument_k<13>);
    builtin_variable_register("argument_14", get_argument_k<14>, set_argument_k<14>);
    builtin_variable_register("argument_15", get_argument_k<15>, set_argument_k<15>);
    RO(argument_count); RO(debugging_on); RO(pointer_invalid); RO(pointer_null); RO(undefined);
    RO(real_constant_a); RO(real_constant_b); RW(room); RO(room_first); RO(room_last);
    RW(room_change_mode); RW(always_zero); RW(game_tally); RW(game_counter); RW(game_meter);
    RO(game_id); RO(empty_text); RO(window_caption_text); RO(game_name); RO(save_directory);
    RO(data_directory); RO(temp_directory); RO(program_directory); RO(instance_count);
    RO(instance_id); RW(room_width); RW(room_height); RW(room_caption); RW(room_speed);
    RW(room_persistent); RW(room_colour); RW(room_show_colour);
    // The second spelling shares the routines of the first but takes a table place of its own,
    // index 137, and so counts towards the 122.
    builtin_variable_register("room_color", get_room_colour, set_room_colour);
    builtin_variable_register("room_show_color", get_room_show_colour, set_room_show_colour);
    RW(background_visible); RW(background_foreground); RW(background_index); RW(background_x);
    RW(background_y); RO(background_width); RO(background_height); RW(background_tile_h);
    RW(background_tile_v); RW(background_scale_x); RW(background_scale_y); RW(background_speed_h);
    RW(background_speed_v); RW(background_blend); RW(background_alpha); RW(views_enabled);
    RO(view_current); RW(view_visible); RW(view_x); RW(view_y); RW(view_w); RW(view_h); RW(port_x);
    RW(port_y); RW(port_w); RW(port_h); RW(view_angle); RW(view_border_h); RW(view_border_v);
    RW(view_speed_h); RW(view_speed_v); RW(view_follow); RW(view_spare); RW(view_camera);
    RO(mouse_x); RO(mouse_y); RW(mouse_button); RW(mouse_last_button); RW(keyboard_key);
    RW(keyboard_last_key); RW(keyboard_last_char); RW(keyboard_text); RW(cursor_sprite);
    RW(caption_show_1); RW(caption_show_2); RW(caption_show_3); RW(caption_text_1);
    RW(caption_text_2); RW(caption_text_3); RO(fps); RO(frame_capacity); RO(current_time_ms);
    RO(date_year); RO(date_month); RO(date_day); RO(date_weekday); RO(date_hour); RO(date_minute);
    RO(date_second); RO(event_type); RO(event_number); RO(event_object); RO(event_extra);
    RO(constant_zero); RW(error_occurred); RW(error_last); RO(header_read);
    // Another second name with its own index, 206, for the getter of header_read.
    builtin_variable_register("header_was_read", get_header_read, nullptr);
    RO(application_surface); RW(font_texture_size);
#undef RW
#undef RO
}
