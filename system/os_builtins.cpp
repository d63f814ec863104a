// system/os_builtins.cpp: the operating-system family's own built-ins and its registration.
#include "system/os_builtins.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "data/general_info.h"
#include "gfx/device.h"
#include "gfx/main_window.h"
#include "input/os_event_queue.h"
#include "system/os_stubs.h"
#include "input/virtual_keys.h"
#include "input/window_builtins.h"
#include "io/digest_builtins.h"
#include "io/ds_grid_variant.h"
#include "io/ds_native.h"
#include "io/platform_actions.h"
#include "io/sandbox.h"
#include "platform/gl_api.h"
#include "platform/system_query.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/log.h"
#include "runtime/value.h"

// Answers script calls about virtual keys, the display, the machine, URLs and the running game,
// and registers the whole family by name. os_builtins_register builds one ordered table from
// functions defined here, functions of other modules and rows fetched from os_stub_row and
// os_warn_row, then passes it row by row to builtin_register. The functions here mostly write a
// default answer first and replace it on success, so an early return still leaves a defined
// result. Whatever needs the running world goes through g_os_world_hooks, whose members may be
// null and are tested before each call.
OsWorldHooks g_os_world_hooks;
// Null until something installs it; builtins_select_variant then switches the ds built-ins alone.
void (*g_vbuffer_builtins_rebind)(bool checked) = nullptr;

void builtins_select_variant(bool checked)
{
    ds_builtins_rebind_checked(checked);
    if (g_vbuffer_builtins_rebind) g_vbuffer_builtins_rebind(checked);
}

namespace {

#define BUILTIN_ARGS ScriptValue *result, ScriptObject *, ScriptObject *, int32_t argc, const ScriptValue *args

// --- virtual keys (a key is addressed by its slot + 1) ---

void builtin_virtual_key_add(BUILTIN_ARGS)
{
    (void)argc;
    // Stands as the answer when no slot is free.
    value_set_real(result, -1);
    const int32_t x = arg_int(args, 0), y = arg_int(args, 1), w = arg_int(args, 2), h = arg_int(args, 3);
    const int32_t key = arg_int(args, 4);
    // Has to come before the slot search and the access below, since g_virtual_keys can still be
    // null, as the test in virtual_key_slot shows.
    virtual_keys_create();
    const int32_t slot = virtual_key_free_slot();
    if (slot < 0) return;
    VirtualKey& k = g_virtual_keys[slot];
    k.left = x;
    k.top = y;
    k.width = w;
    k.height = h;
    // The far edges are stored beside the size: x 10 and width 50 give right 60. Code that moves
    // or resizes a key must update both forms.
    k.right = x + w;
    k.bottom = y + h;
    k.key = key;
    k.reserved[0] = k.reserved[1] = 0;
    k.button = 0;
    // A plain assignment, so flags left by an earlier key in this slot are dropped. Showing the
    // key is a separate step, done by builtin_virtual_key_show.
    k.flags = VIRTUAL_KEY_ACTIVE;
    // Slot 0 becomes id 1, which leaves -1 free to mean failure; virtual_key_slot takes the 1 off
    // again.
    value_set_real(result, slot + 1);
}

// The slot a virtual-key id names, or -1 after the range error.
int32_t virtual_key_slot(const ScriptValue* args)
{
    // Id 1 gives slot 0, and id 0 gives -1, which the range test catches. The error text adds the
    // 1 back, so the script sees the number it passed.
    const int32_t slot = arg_int(args, 0) - 1;
    if (!g_virtual_keys || slot < 0 || slot >= VIRTUAL_KEY_COUNT) {
        runtime_error_fmt("%s: there is no virtual key %d", g_current_function_name, slot + 1);
        // runtime_error_fmt can return to this point, so callers must test for a negative slot
        // before they index the table.
        return -1;
    }
    return slot;
}

void builtin_virtual_key_delete(BUILTIN_ARGS)
{
    (void)result, (void)argc;
    const int32_t slot = virtual_key_slot(args);
    if (slot >= 0) virtual_key_delete(slot);
}

void builtin_virtual_key_show(BUILTIN_ARGS)
{
    (void)result, (void)argc;
    const int32_t slot = virtual_key_slot(args);
    if (slot >= 0) g_virtual_keys[slot].flags |= VIRTUAL_KEY_VISIBLE;
}

void builtin_virtual_key_hide(BUILTIN_ARGS)
{
    (void)result, (void)argc;
    const int32_t slot = virtual_key_slot(args);
    // The complement is computed as an int, hence the cast back to 16 bits; the other flags of the
    // key stay as they are.
    if (slot >= 0) g_virtual_keys[slot].flags &= int16_t(~VIRTUAL_KEY_VISIBLE);
}

// --- information ---

void builtin_display_dpi_x(BUILTIN_ARGS) { (void)argc, (void)args; value_set_real(result, display_dpi_x()); }
void builtin_display_dpi_y(BUILTIN_ARGS) { (void)argc, (void)args; value_set_real(result, display_dpi_y()); }
// The temporary string lives until the whole statement ends, so its c_str() stays valid during the
// call.
void builtin_os_language(BUILTIN_ARGS) { (void)argc, (void)args; value_set_string(result, language_code().c_str()); }
void builtin_os_locale_language(BUILTIN_ARGS)
{
    (void)argc, (void)args;
    value_set_string(result, locale_language_name().c_str());
}
void builtin_network_connected(BUILTIN_ARGS) { (void)argc, (void)args; value_set_real(result, network_connected() ? 1 : 0); }
void builtin_window_has_focus(BUILTIN_ARGS)
{
    (void)argc, (void)args;
    value_set_real(result, window_has_focus(g_main_window) ? 1 : 0);
}

std::string gl_text(GLenum name)
{
    // Without a context there is nothing for OpenGL to describe, so the query is not made. The
    // entry point and the returned pointer are tested as well, because building a std::string from
    // a null pointer is undefined.
    if (!g_gfx.context) return "";
    const GLubyte* t = g_gl.glGetString ? g_gl.glGetString(name) : nullptr;
    return t ? reinterpret_cast<const char*>(t) : "";
}

void builtin_os_info(BUILTIN_ARGS)
{
    (void)argc, (void)args;
    // OpenGL describes the adapter by its vendor and renderer texts; it has no ids or memory sizes.
    std::string adapter = gl_text(GL_VENDOR);
    const std::string renderer = gl_text(GL_RENDERER);
    // The space is added only between two texts: vendor "A" and renderer "B" give "A B", while an
    // empty vendor gives "B" alone.
    if (!renderer.empty()) adapter += (adapter.empty() ? "" : " ") + renderer;
    const int32_t map = ds_map_create_from_pairs(0);
    ds_map_add_text_text(map, OS_INFO_KEYS[0], adapter.c_str());
    // Keys 1 to 7 are the ids and memory sizes. They are entered as 0 so that a script looking
    // them up still finds them.
    for (int k = 1; k <= 7; ++k) ds_map_add_text_real(map, OS_INFO_KEYS[k], 0);
    // The device and its context are checked handles, never addresses.
    ds_map_add_text_real(map, OS_INFO_KEYS[8], g_gfx.context ? 1 : 0);
    ds_map_add_text_real(map, OS_INFO_KEYS[9], g_gfx.context ? 1 : 0);
    std::string machine;
    registry_read_machine_text(machine);
    // The machine key is entered only when the text differs from the default, so the map holds ten
    // or eleven entries and a script has to allow for either. Longer texts are cut to 2047 bytes.
    if (machine != MACHINE_TEXT_DEFAULT) ds_map_add_text_text(map, OS_INFO_KEYS[10], machine.substr(0, 2047).c_str());
    // The answer is the map's id; the map is not destroyed here and outlives the call.
    value_set_real(result, map);
}

// --- URLs ---

// A local file is opened through the sandbox; a URL whose scheme is "file" (in any case, with any
// number of slashes) could name any file on the machine and is refused.
double url_open_text(const char* t)
{
    // The first colon decides. "notes.txt" has none and "c:/a.txt" has it at index 1, like a drive
    // letter, so both count as local files; in "mailto:" it is at index 6, which makes the text a
    // URL.
    const char* colon = std::strchr(t, ':');
    if (!colon || colon == t + 1) {
        const std::string path = path_resolve_existing(t);
        if (path.empty()) {
            runtime_error_fmt("url_open: the file %s does not exist", t);
            return 0;
        }
        // The prefix goes in front of the path the sandbox resolved, not of the script's text.
        return url_open((std::string(URL_FILE_PREFIX) + path).c_str());
    }
    // The length is compared first, so "files:" with five letters is not caught while "FILE:" is.
    // The comparison ignores case and looks only at the part before the colon.
    if (colon - t == 4 && strncasecmp(t, "file", 4) == 0) {
        runtime_error_fmt("url_open: local files are opened by their names, not as file URLs");
        return 0;
    }
    return url_open(t);
}

void builtin_url_open(BUILTIN_ARGS)
{
    value_set_real(result, 0);
    // The count is tested first, because args[0] may only be looked at when an argument was given.
    if (argc != 1 || value_kind(&args[0]) != VALUE_STRING) {
        runtime_error_fmt("url_open: expects one text");
        return;
    }
    value_set_real(result, url_open_text(arg_string(args, 0)));
}

// The two- and three-argument forms use only the first argument.
void builtin_url_open_n(BUILTIN_ARGS)
{
    // Serves both url_open_2 and url_open_3, so the error names the function through
    // g_current_function_name instead of a fixed text.
    value_set_real(result, 0);
    if (argc < 1 || value_kind(&args[0]) != VALUE_STRING) {
        runtime_error_fmt("%s: the first argument must be a text", g_current_function_name);
        return;
    }
    value_set_real(result, url_open_text(arg_string(args, 0)));
}

// --- the game and the run ---

void builtin_game_change(BUILTIN_ARGS)
{
    (void)result, (void)argc;
    const char* file = arg_string(args, 0);
    // The parameter text names a file of this game's save side: the next game gets it resolved
    // there. A text the sandbox refuses is not passed on.
    const char* given = arg_string(args, 1);
    // An empty result can mean that no parameter was given or that the sandbox refused it; the
    // next test looks at the given text again to log only the refusal.
    std::string parameter = *given ? path_resolve_save(given) : std::string();
    if (*given && parameter.empty())
        g_log_debug->print("game_change: the parameter \"%s\" is refused by the file sandbox and not passed on\n", given);
    // A file found on the game side wins over one of the same name on the save side. Anything else
    // is resolved as a save path, which may come back empty.
    const std::string resolved = file_exists_game(file) ? path_resolve_game(file) : path_resolve_save(file);
    // Done after both texts are resolved and before the hook is called, and also when no hook ends
    // up being called.
    sandbox_set_alt_save_root(save_directory_get().c_str());
    g_log_debug->print("%s", GAME_CHANGE_LOG_LINE);
    // The hook gets references to strings local to this call. Since the change happens after the
    // frame, it must copy whatever it wants to keep.
    if (g_os_world_hooks.game_change && !resolved.empty()) g_os_world_hooks.game_change(resolved, parameter);
}

void builtin_game_name(BUILTIN_ARGS) { (void)argc, (void)args; value_set_string(result, g_game_name.c_str()); }
void builtin_launch_parameter(BUILTIN_ARGS)
{
    (void)argc, (void)args;
    // The text returned by the hook is a temporary that lasts until value_set_string has returned.
    // Without a hook the answer is an empty text.
    value_set_string(result, g_os_world_hooks.launch_parameter ? g_os_world_hooks.launch_parameter().c_str() : "");
}
void builtin_restarted(BUILTIN_ARGS)
{
    (void)argc, (void)args;
    value_set_real(result, g_os_world_hooks.restarted && g_os_world_hooks.restarted() ? 1 : 0);
}
// A double holds whole numbers exactly up to 2 to the power 53, which is about 285 years of
// microseconds.
void builtin_time_now_us(BUILTIN_ARGS) { (void)argc, (void)args; value_set_real(result, double(time_now_us())); }
void builtin_os_events_ready(BUILTIN_ARGS) { (void)argc, (void)args; value_set_real(result, os_events_ready() ? 1 : 0); }
void builtin_window_deactivated(BUILTIN_ARGS) { (void)argc, (void)args; value_set_real(result, g_os_deactivated_step ? 1 : 0); }
void builtin_builtins_variant_select(BUILTIN_ARGS)
{
    (void)argc;
    // The sense is turned round: 0 selects the checked forms and 1 the unchecked ones.
    builtins_select_variant(arg_double(args, 0) < 0.5);
    value_set_real(result, 0);
}

// One line of the registration table. For stub and warner rows the helpers in os_builtins_register
// copy name, function, count and reads from a BuiltinRow; reads is handed on to builtin_register
// unchanged.
struct OsRow {
    const char* name;          // null: an os_stub_NN / os_warn_NN row
    BuiltinFunction function;
    int32_t argc;
    int32_t second_argc;       // -2: registered once; else the second name's count
    int32_t reads = -1;
};

// Differs from -1, which already occurs as an argument count in the stub table.
constexpr int32_t ONCE = -2;

}  // namespace

void os_builtins_register()
{
    // The pending events come back from their file; delivery stays off on this platform.
    os_event_queue_reset();
    os_event_list_restore();
    // These fifteen names must come before the table's rows to keep the registration order fixed.
    builtins_register_warning_stubs_15();
    os_event_queue_enable(false);

    // The optional second count registers an alias with its own argument count: stub(23, 1) gives
    // os_stub_23 no arguments and os_stub_23_alias one.
    const auto stub = [](int n, int32_t second = ONCE) {
        const BuiltinRow r = os_stub_row(n);
        return OsRow{r.name, r.function, r.argc, second, r.reads};
    };
    const auto warn = [](int n, int32_t second = ONCE) {
        const BuiltinRow r = os_warn_row(n);
        return OsRow{r.name, r.function, r.argc, second, r.reads};
    };
    // Gives the alias the same argument count as the first name.
    const auto twice = [](int n) {
        const BuiltinRow r = os_stub_row(n);
        return OsRow{r.name, r.function, r.argc, r.argc, r.reads};
    };
    // The order of the rows is the order of registration, so a new row in the middle shifts
    // everything after it.
    const OsRow rows[] = {
        {"virtual_key_add", builtin_virtual_key_add, 5, 5},
        {"virtual_key_delete", builtin_virtual_key_delete, 1, 1},
        {"virtual_key_show", builtin_virtual_key_show, 1, 1},
        {"virtual_key_hide", builtin_virtual_key_hide, 1, 1},
        twice(1), twice(2), stub(3), stub(4),
        {"os_events_ready", builtin_os_events_ready, 0, 0},
        stub(5), warn(1), twice(6), twice(7), stub(8), twice(9), twice(10), stub(11), stub(12), stub(13), twice(14),
        stub(15), twice(16), stub(17), stub(18), stub(19), stub(20),
        {"url_open", builtin_url_open, 1, 1},
        {"url_open_2", builtin_url_open_n, 2, 2},
        {"url_open_3", builtin_url_open_n, 3, 3},
        stub(21), stub(22), stub(23, 1), stub(24), stub(25), stub(26), stub(27), stub(28), stub(29), stub(30),
        twice(31), twice(32), stub(33), stub(34), stub(35), stub(36), stub(37), stub(38), stub(39), stub(40), stub(41),
        stub(42), stub(43), stub(44),
        {"time_now_us", builtin_time_now_us, 0, 0},
        twice(45), stub(46), twice(47),
        {"game_name", builtin_game_name, 0, 0},
        twice(48), stub(49),
        {"os_info", builtin_os_info, 0, ONCE},
        {"os_language", builtin_os_language, 0, ONCE},
        {"os_locale_language", builtin_os_locale_language, 0, ONCE},
        stub(50), stub(51), twice(52),
        {"display_dpi_x", builtin_display_dpi_x, 0, ONCE},
        {"display_dpi_y", builtin_display_dpi_y, 0, ONCE},
        {"gui_size_set", builtin_gui_size_set, 2, ONCE},
        {"gui_width", builtin_gui_width, 0, ONCE},
        {"gui_height", builtin_gui_height, 0, ONCE},
        {"gui_maximise", builtin_gui_maximise, 2, 2, 0},  // scales and offsets as far as given
        twice(53), stub(54), stub(55), stub(56), stub(57), stub(58), stub(59), stub(60), twice(61), stub(62),
        {"pointer_button_down", builtin_pointer_button_down, 2, 2},
        {"pointer_button_pressed", builtin_pointer_button_pressed, 2, 2},
        {"pointer_button_released", builtin_pointer_button_released, 2, 2},
        {"pointer_room_x", builtin_pointer_room_x, 1, 1},
        {"pointer_room_y", builtin_pointer_room_y, 1, 1},
        {"pointer_raw_x", builtin_pointer_raw_x, 1, 1},
        {"pointer_raw_y", builtin_pointer_raw_y, 1, 1},
        twice(63), stub(64), stub(65), stub(66),
        {"pointer_gui_x", builtin_pointer_gui_x, 1, ONCE},
        {"pointer_gui_y", builtin_pointer_gui_y, 1, ONCE},
        {"window_deactivated", builtin_window_deactivated, 0, 0},
        {"window_has_focus", builtin_window_has_focus, 0, ONCE},
        {"base64_encode", builtin_base64_encode, 1, ONCE},
        {"base64_decode", builtin_base64_decode, 1, ONCE},
        {"md5_string_unicode", builtin_md5_string_unicode, 1, ONCE},
        {"md5_string_utf8", builtin_md5_string_utf8, 1, ONCE},
        {"md5_file", builtin_md5_file, 1, ONCE},
        {"sha1_string_unicode", builtin_sha1_string_unicode, 1, ONCE},
        {"sha1_string_utf8", builtin_sha1_string_utf8, 1, ONCE},
        {"sha1_file", builtin_sha1_file, 1, ONCE},
        {"network_connected", builtin_network_connected, 0, ONCE},
        stub(67), stub(68), stub(69), stub(70),
        warn(2), warn(3), warn(4, 1), warn(5), warn(6), warn(7), warn(8), warn(9), warn(10), warn(11), warn(12),
        warn(13, 1), warn(14), warn(15), warn(16), warn(17), warn(18),
        {"builtins_variant_select", builtin_builtins_variant_select, 1, ONCE},
        {"app_surface_draw_enable", builtin_app_surface_draw_enable, 1, ONCE},
        {"app_surface_rect", builtin_app_surface_rect, 0, ONCE},
        {"app_surface_enable", builtin_app_surface_enable, 1, ONCE},
        {"app_surface_is_enabled", builtin_app_surface_is_enabled, 0, ONCE},
        {"game_change", builtin_game_change, 4, ONCE},
        {"restarted", builtin_restarted, 0, ONCE},
        {"launch_parameter", builtin_launch_parameter, 0, ONCE},
        twice(71), stub(72),
    };
    // Stops the build when a row is lost or added by accident. The 137 rows, 40 of them with an
    // alias, yield 177 names.
    static_assert(sizeof rows / sizeof rows[0] == 137);
    for (const OsRow& r : rows) {
        builtin_register(r.name, r.function, r.argc, 0, r.reads);
        if (r.second_argc == ONCE) continue;
        char second[BUILTIN_NAME_SIZE];
        // The alias follows its first name directly, as url_open_alias follows url_open. The
        // buffer lasts for one pass of the loop, so registration relies on builtin_register not
        // holding on to the pointer.
        std::snprintf(second, sizeof second, "%s_alias", r.name);
        builtin_register(second, r.function, r.second_argc, 0, r.reads);
    }
    // The unsupported names come last and share one function; os_unsupported_name supplies the
    // name and argument count for each index.
    for (int32_t i = 0; i < OS_UNSUPPORTED_TOTAL; ++i) {
        char name[BUILTIN_NAME_SIZE];
        int32_t argc = 0;
        os_unsupported_name(i, name, sizeof name, &argc);
        builtin_register(name, builtin_os_unsupported, argc);
    }
}

// The macro is this file's own: files compiled after it in one batch define their own.
#undef BUILTIN_ARGS
