// system/user_input_builtins.cpp: the user-input family of built-ins.
#include "system/user_input_builtins.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "data/general_info.h"
#include "gfx/main_window.h"
#include "system/dialogs.h"
#include "system/highscore_table.h"
#include "input/input_state.h"
#include "input/legacy_joystick.h"
#include "input/window_builtins.h"
#include "io/text_helpers.h"
#include "platform/joystick.h"
#include "platform/keyboard_state.h"
#include "platform/sdl_window.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/format_flags.h"
#include "runtime/log.h"
#include "runtime/run_state.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_text.h"

// Gives scripts their keyboard, mouse, joystick and dialog functions, plus older display functions
// that only store values, log or do nothing. Checks read the flag arrays in g_input, while the two
// waits pump messages and watch g_input_pending until input arrives or the game is closing. Dialog
// functions turn script values into text, then either wait for the answer or return the result of
// a request. One table binds the names, and builtins_register_user_input walks it after choosing
// the dialog caption. The pointer on this line may stay null; if set before that call, it can add
// further registrations.
void (*g_gesture_settings_register)() = nullptr;

namespace {

// Gives a function the signature the registry expects. The two object parameters have no names, so
// a body can use only result, argc and args. It also works after a template line, as the axis and
// legacy functions do.
#define UB(name)                                                                                  \
    void name([[maybe_unused]] ScriptValue* result, ScriptObject*, ScriptObject*,                 \
              [[maybe_unused]] int32_t argc, [[maybe_unused]] const ScriptValue* args)

void pump() { run_state_pump_messages(); }

// The window's close button (or a quit signal) ends a wait: the game then ends as usual.
bool close_requested()
{
    return g_window_close_requested || run_state_quit_requested();
}

// Without this pause the wait loops would keep a processor core busy; its length is also roughly
// the longest delay before a wait notices new input.
void sleep_interval() { std::this_thread::sleep_for(std::chrono::milliseconds(INPUT_WAIT_INTERVAL_MS)); }

// A dialog text: the value's text form with '#' turned into line feeds.
std::string dialog_text(const ScriptValue* args, int i)
{
    TextBuilder b{};
    value_append_text(&b, &args[i]);
    // The buffer is null if nothing was appended, which gives an empty string. The text is copied
    // out before the builder is freed on the next line.
    std::string text = b.buffer ? std::string(b.buffer, size_t(b.length)) : std::string();
    text_builder_free(&b);
    text_hash_to_newline(text.data());
    // The conversion edits the characters in place and cannot tell the string about a new length,
    // so the string is cut at its first zero byte.
    text.resize(std::strlen(text.c_str()));
    return text;
}

// ---- keyboard, mouse and input state

UB(builtin_keyboard_check) { value_set_real(result, key_code_check(g_input.key_down, arg_int(args, 0))); }
UB(builtin_keyboard_check_pressed) { value_set_real(result, key_code_check(g_input.key_pressed, arg_int(args, 0))); }
UB(builtin_keyboard_check_released) { value_set_real(result, key_code_check(g_input.key_released, arg_int(args, 0))); }
// Goes past the g_input arrays and key_code_check, so that function's special codes 0 and 1 are
// not applied here.
UB(builtin_keyboard_check_direct) { value_set_real(result, keyboard_virtual_key_held(arg_int(args, 0)) ? 1 : 0); }

UB(builtin_keyboard_clear)
{
    // Messages already waiting are taken in before the clear; otherwise a press still in the queue
    // would arrive afterwards and set the key again. mouse_clear and io_clear pump first for the
    // same reason.
    pump();
    key_clear(arg_int(args, 0));
}

UB(builtin_keyboard_set_map) { key_map_set(arg_int(args, 0), arg_int(args, 1)); }
UB(builtin_keyboard_get_map) { value_set_real(result, key_map_get(arg_int(args, 0))); }
UB(builtin_keyboard_unset_map) { key_map_reset(); }
UB(builtin_keyboard_get_numlock) { value_set_real(result, keyboard_numlock_on() ? 1 : 0); }

UB(builtin_keyboard_set_numlock)
{
    // Asking for the state Num Lock already has is silent; only a request that would need a change
    // is logged.
    if (arg_bool(args, 0) != keyboard_numlock_on())
        g_log_debug->print("keyboard_set_numlock: the Num Lock state cannot be changed by the game\n");
}

unsigned main_window_id() { return g_main_window ? g_main_window->id : 0; }

// The key goes in as an event for the main window, or for window id 0 while there is none, and not
// as a direct write to the g_input arrays.
UB(builtin_keyboard_key_press) { keyboard_key_event_push(arg_int(args, 0), true, main_window_id()); }
UB(builtin_keyboard_key_release) { keyboard_key_event_push(arg_int(args, 0), false, main_window_id()); }
UB(builtin_keyboard_wait) { keyboard_wait(); }

UB(builtin_mouse_check_button)
{
    value_set_real(result, pointer_button_code_check(g_input.button_down, arg_int(args, 0)));
}
UB(builtin_mouse_check_button_pressed)
{
    value_set_real(result, pointer_button_code_check(g_input.button_pressed, arg_int(args, 0)));
}
UB(builtin_mouse_check_button_released)
{
    value_set_real(result, pointer_button_code_check(g_input.button_released, arg_int(args, 0)));
}
UB(builtin_mouse_wheel_up) { value_set_real(result, mouse_wheel_up(0)); }
UB(builtin_mouse_wheel_down) { value_set_real(result, mouse_wheel_down(0)); }

UB(builtin_mouse_clear)
{
    pump();
    const int button = arg_int(args, 0);
    // Button -1 means every button. Buttons count from 1, so the loop includes INPUT_BUTTON_COUNT
    // itself.
    if (button == -1) {
        for (int b = 1; b <= INPUT_BUTTON_COUNT; ++b) mouse_button_clear(b, 0);
    } else {
        mouse_button_clear(button, 0);
    }
}

UB(builtin_mouse_wait) { mouse_wait(); }

UB(builtin_io_clear)
{
    pump();
    input_clear();
}

UB(builtin_io_handle) { pump(); }

// ---- legacy joysticks

int joystick_arg(const ScriptValue* args) { return joystick_device_index(arg_int(args, 0)); }

UB(builtin_joystick_exists) { value_set_real(result, joystick_device_present(joystick_arg(args)) ? 1 : 0); }
// Passes on the script's joystick number as it stands, while the neighbouring functions first turn
// it into a device index through joystick_arg.
UB(builtin_joystick_direction) { value_set_real(result, joystick_direction(arg_int(args, 0))); }

UB(builtin_joystick_name)
{
    JoystickCaps caps;
    // The fields of caps may be read only after joystick_device_caps has answered true, so a
    // missing device gives an empty name; the axis and button counts below give 0 in the same way.
    value_set_string(result, joystick_device_caps(joystick_arg(args), caps) ? caps.name : "");
}

UB(builtin_joystick_axes)
{
    JoystickCaps caps;
    value_set_real(result, joystick_device_caps(joystick_arg(args), caps) ? caps.axes : 0);
}

UB(builtin_joystick_buttons)
{
    JoystickCaps caps;
    value_set_real(result, joystick_device_caps(joystick_arg(args), caps) ? caps.buttons : 0);
}

UB(builtin_joystick_has_caps)
{
    JoystickCaps caps;
    // Scripts know this as joystick_has_pov. It answers 1 if the device can be queried and has at
    // least one bit set in flags.
    value_set_real(result, joystick_device_caps(joystick_arg(args), caps) && caps.flags != 0 ? 1 : 0);
}

UB(builtin_joystick_check_button)
{
    const int button = arg_int(args, 1);
    JoystickReading r;
    // Buttons 1 to 32 are bits 0 to 31, so button 3 tests bit 2 and is on when buttons is 0x4. The
    // range is tested first because a shift by a negative count or by 32 or more is undefined.
    const bool on = button >= 1 && button <= 32 && joystick_device_read(joystick_arg(args), r) &&
                    (r.buttons >> (button - 1) & 1u);
    value_set_real(result, on ? 1 : 0);
}

// An axis on 0..65535 as -1..1 (centre 0).
double axis_value(int32_t v) { return (double(v) - 32768.0) / 32768.0; }

// The axis is a template argument, a pointer to one field of the reading, so the table can
// register a separate function for each axis without repeating the body.
template <int32_t JoystickReading::*Axis>
UB(builtin_joystick_axis)
{
    JoystickReading r;
    // A failed read answers 0, the same as a centred stick. A reading of 0 gives -1 and 65535
    // gives 32767 / 32768, so the positive end stops just short of 1.
    value_set_real(result, joystick_device_read(joystick_arg(args), r) ? axis_value(r.*Axis) : 0.0);
}

UB(builtin_joystick_pov)
{
    JoystickReading r;
    const bool read = joystick_device_read(joystick_arg(args), r);
    // The reading is in hundredths of a degree: 9000 gives 90. A failed read or a negative value
    // becomes 361, which the next line turns into JOYSTICK_POV_NONE together with any reading
    // above 36000.
    const double degrees = read && r.pov >= 0 ? r.pov / 100.0 : 361.0;
    value_set_real(result, degrees > 360.0 ? JOYSTICK_POV_NONE : degrees);
}

// ---- dialogs

UB(builtin_show_message) { dialog_message_modal(g_dialog_caption.c_str(), dialog_text(args, 0).c_str()); }

UB(builtin_show_question)
{
    value_set_real(result, dialog_show_modal_string(g_dialog_caption.c_str(), dialog_text(args, 0).c_str()) ? 1 : 0);
}

UB(builtin_show_message_async)
{
    // The text is a temporary that is destroyed at the end of this statement, so the pointer is
    // valid only while the request call runs.
    value_set_real(result, dialog_request_message(g_dialog_caption.c_str(), dialog_text(args, 0).c_str()));
}

UB(builtin_show_question_async)
{
    value_set_real(result, dialog_request_question(g_dialog_caption.c_str(), dialog_text(args, 0).c_str()));
}

UB(builtin_get_integer)
{
    std::string answer;
    // The prompt is passed on as written, while the default goes through dialog_text, so it may be
    // a number. If the dialog reports no answer, the function returns without touching result.
    if (!dialog_get_string_modal(g_dialog_caption.c_str(), arg_string(args, 0), dialog_text(args, 1).c_str(), answer))
        return;
    double v = 0;
    // An answer that cannot be read as a number gives 0.
    value_set_real(result, dialog_text_number(answer, v) ? v : 0.0);
}

UB(builtin_get_string)
{
    std::string answer;
    // A dialog that reports no answer gives an empty string whatever it left in answer, so a
    // script cannot tell that from an empty text being accepted.
    if (!dialog_get_string_modal(g_dialog_caption.c_str(), arg_string(args, 0), dialog_text(args, 1).c_str(), answer))
        answer.clear();
    value_set_string(result, answer.c_str());
}

UB(builtin_get_string_async)
{
    // The table binds this function to get_integer_async as well, and both names make the same
    // text request.
    const std::string prompt = arg_string(args, 0);
    value_set_real(result, dialog_request_get_string(g_dialog_caption.c_str(), prompt.c_str(),
                                                     dialog_text(args, 1).c_str()));
}

UB(builtin_get_login_async)
{
    const std::string user = arg_string(args, 0);
    const std::string password = arg_string(args, 1);
    value_set_real(result, dialog_request_login(user.c_str(), password.c_str()));
}

UB(builtin_show_error)
{
    const std::string text = dialog_text(args, 0);
    runtime_error(text.c_str(), arg_bool(args, 1));
}

// Here argc is the fixed 2 or 4 given by the four wrappers below, not the script's own count. The
// short forms have no arguments 2 and 3, so folder and title are read only for 4. A path the
// dialog leaves unfilled is answered as an empty string.
void file_dialog(ScriptValue* result, const ScriptValue* args, int32_t argc, bool save)
{
    const std::string filter = arg_string(args, 0);
    const std::string name = arg_string(args, 1);
    const std::string folder = argc >= 4 ? arg_string(args, 2) : "";
    const std::string title = argc >= 4 ? arg_string(args, 3) : "";
    std::string path;
    dialog_file_modal(save, filter.c_str(), name.c_str(), folder.c_str(), title.c_str(), path);
    value_set_string(result, path.c_str());
}

UB(builtin_get_open_filename) { file_dialog(result, args, 2, false); }
UB(builtin_get_save_filename) { file_dialog(result, args, 2, true); }
UB(builtin_get_open_filename_ext) { file_dialog(result, args, 4, false); }
UB(builtin_get_save_filename_ext) { file_dialog(result, args, 4, true); }

// ---- older display functions

// What they store; nothing reads it.
struct LegacySettings {
    std::string text;
    int32_t pair[2] = {};
    double real = 0;
    int32_t integer = 0;
    // legacy_setting_5 to legacy_setting_14 write slots 0 to 9 in order; the legacy_show functions
    // also write slots 0 and 1.
    bool flags[10] = {};
    std::string shown_text;
    int32_t shown_values[3] = {};
} g_legacy;

// Argc repeats the count in the function's table row and limits which arguments are read; Index
// picks the flag slot and the stub. For legacy_show_6, with Argc 4, arguments 1 to 3 go to
// shown_values 0 to 2, the flag slot is 6 % 2 = 0 and the stub is 6 % 3 = 0, dialog_stub_a.
template <int Index, int Argc>
UB(builtin_legacy_show)
{
    g_legacy.shown_text = arg_string(args, 0);
    // The bound of 4 keeps the writes inside the three slots. With Argc 2 only slot 0 is written,
    // and the others keep what an earlier call stored.
    for (int i = 1; i < Argc && i < 4; ++i) g_legacy.shown_values[i - 1] = arg_int(args, i);
    g_legacy.flags[Index % 2] = argc > 1 && arg_bool(args, 1);
    bool (*const stubs[3])() = {dialog_stub_a, dialog_stub_b, dialog_stub_c};
    if (!stubs[Index % 3]()) runtime_error("The display could not be shown", false);
    // Runs whether or not the stub succeeded, so input gathered up to this point is not seen by
    // the game afterwards.
    input_clear();
}

UB(builtin_legacy_setting_text) { g_legacy.text = arg_string(args, 0); }
UB(builtin_legacy_setting_pair)
{
    g_legacy.pair[0] = arg_int(args, 0);
    g_legacy.pair[1] = arg_int(args, 1);
}
UB(builtin_legacy_setting_real) { g_legacy.real = arg_double(args, 0); }
UB(builtin_legacy_setting_int) { g_legacy.integer = arg_int(args, 0); }

template <int Flag>
UB(builtin_legacy_setting_flag)
{
    g_legacy.flags[Flag] = arg_bool(args, 0);
}

// Each number makes its own function, which is how the log line can say which name the script
// called.
template <int Index>
UB(builtin_legacy_logged)
{
    g_log_debug->print("legacy_logged_%d: this function is not available\n", Index);
    value_set_real(result, 0);
}

UB(builtin_legacy_noop) {}

struct Registration {
    const char* name;
    BuiltinFunction function;
    int32_t argc;
};

#define LEGACY_FLAG(n, flag) {"legacy_setting_" #n, builtin_legacy_setting_flag<flag>, 1}
// The number is used twice, in the name and as the template argument: LEGACY_LOGGED(7) registers
// "legacy_logged_7" with builtin_legacy_logged<7>.
#define LEGACY_LOGGED(n) {"legacy_logged_" #n, builtin_legacy_logged<n>, 0}
// One shared function serves all these names; it reads no arguments, so it can accept any count.
#define LEGACY_NOOP(n) {"legacy_noop_" #n, builtin_legacy_noop, BUILTIN_ARGC_ANY}

// Each row is a script name, its function and its argument count. The count has to cover the
// highest argument the function reads: joystick_check_button reads arguments 0 and 1, so its row
// says 2.
const Registration USER_INPUT_BUILTINS[] = {
    {"keyboard_check", builtin_keyboard_check, 1},
    {"keyboard_check_pressed", builtin_keyboard_check_pressed, 1},
    {"keyboard_check_released", builtin_keyboard_check_released, 1},
    {"keyboard_check_direct", builtin_keyboard_check_direct, 1},
    {"keyboard_clear", builtin_keyboard_clear, 1},
    {"keyboard_set_map", builtin_keyboard_set_map, 2},
    {"keyboard_get_map", builtin_keyboard_get_map, 1},
    {"keyboard_unset_map", builtin_keyboard_unset_map, 0},
    {"keyboard_get_numlock", builtin_keyboard_get_numlock, 0},
    {"keyboard_set_numlock", builtin_keyboard_set_numlock, 1},
    {"keyboard_key_press", builtin_keyboard_key_press, 1},
    {"keyboard_key_release", builtin_keyboard_key_release, 1},
    {"keyboard_wait", builtin_keyboard_wait, 0},
    {"mouse_check_button", builtin_mouse_check_button, 1},
    {"mouse_check_button_pressed", builtin_mouse_check_button_pressed, 1},
    {"mouse_check_button_released", builtin_mouse_check_button_released, 1},
    {"mouse_wheel_up", builtin_mouse_wheel_up, 0},
    {"mouse_wheel_down", builtin_mouse_wheel_down, 0},
    {"mouse_clear", builtin_mouse_clear, 1},
    {"mouse_wait", builtin_mouse_wait, 0},
    {"io_clear", builtin_io_clear, 0},
    {"io_handle", builtin_io_handle, 0},
    {"joystick_exists", builtin_joystick_exists, 1},
    {"joystick_direction", builtin_joystick_direction, 1},
    {"joystick_name", builtin_joystick_name, 1},
    {"joystick_axes", builtin_joystick_axes, 1},
    {"joystick_buttons", builtin_joystick_buttons, 1},
    {"joystick_has_pov", builtin_joystick_has_caps, 1},
    {"joystick_check_button", builtin_joystick_check_button, 2},
    {"joystick_xpos", builtin_joystick_axis<&JoystickReading::x>, 1},
    {"joystick_ypos", builtin_joystick_axis<&JoystickReading::y>, 1},
    {"joystick_zpos", builtin_joystick_axis<&JoystickReading::z>, 1},
    {"joystick_rpos", builtin_joystick_axis<&JoystickReading::r>, 1},
    {"joystick_upos", builtin_joystick_axis<&JoystickReading::u>, 1},
    {"joystick_vpos", builtin_joystick_axis<&JoystickReading::v>, 1},
    {"joystick_pov", builtin_joystick_pov, 1},
    {"show_message", builtin_show_message, 1},
    {"show_question", builtin_show_question, 1},
    {"show_message_async", builtin_show_message_async, 1},
    {"show_question_async", builtin_show_question_async, 1},
    {"get_integer", builtin_get_integer, 2},
    {"get_integer_async", builtin_get_string_async, 2},
    {"get_string", builtin_get_string, 2},
    {"get_string_async", builtin_get_string_async, 2},
    {"get_login_async", builtin_get_login_async, 2},
    {"show_error", builtin_show_error, 2},
    {"get_open_filename", builtin_get_open_filename, 2},
    {"get_save_filename", builtin_get_save_filename, 2},
    {"get_open_filename_ext", builtin_get_open_filename_ext, 4},
    {"get_save_filename_ext", builtin_get_save_filename_ext, 4},
    {"highscore_add", builtin_highscore_add, 2},
    {"highscore_add_current", builtin_highscore_add_current, 0},
    {"highscore_clear", builtin_highscore_clear, 0},
    {"highscore_value", builtin_highscore_value, 1},
    {"highscore_name", builtin_highscore_name, 1},
    {"highscore_show", builtin_highscore_show, 4},
    {"highscore_show_table", builtin_highscore_show_table, 1},
    {"highscore_show_table_ext", builtin_highscore_show_table_ext, 7},
    {"highscore_set_option_a", builtin_highscore_set_option_a, 1},
    {"highscore_set_option_b", builtin_highscore_set_option_b, 1},
    {"highscore_set_option_c", builtin_highscore_set_option_c, 3},
    {"highscore_set_option_d", builtin_highscore_set_option_d, 3},
    {"highscore_set_strings", builtin_highscore_set_strings, 3},
    {"legacy_show_1", builtin_legacy_show<1, 2>, 2},
    {"legacy_show_2", builtin_legacy_show<2, 2>, 2},
    {"legacy_show_3", builtin_legacy_show<3, 2>, 2},
    {"legacy_show_4", builtin_legacy_show<4, 3>, 3},
    {"legacy_show_5", builtin_legacy_show<5, 3>, 3},
    {"legacy_show_6", builtin_legacy_show<6, 4>, 4},
    {"legacy_setting_1", builtin_legacy_setting_text, 1},
    {"legacy_setting_2", builtin_legacy_setting_pair, 2},
    {"legacy_setting_3", builtin_legacy_setting_real, 1},
    {"legacy_setting_4", builtin_legacy_setting_int, 1},
    LEGACY_FLAG(5, 0), LEGACY_FLAG(6, 1), LEGACY_FLAG(7, 2), LEGACY_FLAG(8, 3), LEGACY_FLAG(9, 4),
    LEGACY_FLAG(10, 5), LEGACY_FLAG(11, 6), LEGACY_FLAG(12, 7), LEGACY_FLAG(13, 8), LEGACY_FLAG(14, 9),
    LEGACY_LOGGED(1), LEGACY_LOGGED(2), LEGACY_LOGGED(3), LEGACY_LOGGED(4), LEGACY_LOGGED(5),
    LEGACY_LOGGED(6), LEGACY_LOGGED(7), LEGACY_LOGGED(8), LEGACY_LOGGED(9), LEGACY_LOGGED(10),
    LEGACY_LOGGED(11), LEGACY_LOGGED(12), LEGACY_LOGGED(13), LEGACY_LOGGED(14), LEGACY_LOGGED(15),
    LEGACY_LOGGED(16), LEGACY_LOGGED(17), LEGACY_LOGGED(18), LEGACY_LOGGED(19),
    LEGACY_NOOP(1), LEGACY_NOOP(2), LEGACY_NOOP(3), LEGACY_NOOP(4), LEGACY_NOOP(5),
    LEGACY_NOOP(6), LEGACY_NOOP(7), LEGACY_NOOP(8), LEGACY_NOOP(9), LEGACY_NOOP(10),
};

// Adding or removing a row stops the build until this number is changed to match, so a row cannot
// be lost unnoticed.
static_assert(sizeof USER_INPUT_BUILTINS / sizeof USER_INPUT_BUILTINS[0] == 112);

}  // namespace

void builtins_register_user_input()
{
    // The caption is copied once, here, so the window caption and the game label must be set
    // before this call. The label is used only when the caption is empty.
    g_dialog_caption = !g_window_caption_text.empty() ? g_window_caption_text : g_game_label;
    for (const Registration& r : USER_INPUT_BUILTINS) builtin_register(r.name, r.function, r.argc);
    // The extra registrations need both the format flag and a pointer that was set before this
    // point.
    if (g_format.new_systems && g_gesture_settings_register) g_gesture_settings_register();
}

// Codes 0 and 1 are questions about the whole array: 0 asks for no key and 1 for any key. With a
// single flag set, any is true, so code 1 answers 1 and code 0 answers 0; with none set it is the
// other way round.
int key_code_check(const uint8_t* flags, int key)
{
    if (key == 0 || key == 1) {
        bool any = false;
        for (int k = 0; k < INPUT_KEY_COUNT && !any; ++k) any = flags[k] != 0;
        return (key == 1) == any ? 1 : 0;
    }
    // The range is tested before the array is indexed, so a negative or too large code answers 0.
    return key >= 2 && key < INPUT_KEY_COUNT && flags[key] ? 1 : 0;
}

namespace {

// The byte after the code point that starts at `at`: its continuation bytes are skipped.
size_t next_code_point(const std::string& s, size_t at)
{
    // The first step is unconditional, so the position always advances, even from a stray
    // continuation byte. Callers make sure that at is inside the string.
    ++at;
    while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) ++at;
    return at;
}

}  // namespace

// Removes count characters from position start, counted from 1 in code points, not bytes. In "aéb"
// (bytes 61 C3 A9 62), start 2 and count 1 give from = 1 and to = 3, so both bytes of the é go and
// "ab" remains. A start past the end changes nothing.
void text_edit_range(std::string& text, int start, int count)
{
    if (count <= 0 || start < 1) return;
    size_t from = 0;
    for (int i = 1; i < start; ++i) {
        if (from >= text.size()) return;
        from = next_code_point(text, from);
    }
    if (from >= text.size()) return;
    size_t to = from;
    // A count that reaches past the end stops there, so the rest of the text is removed.
    for (int i = 0; i < count && to < text.size(); ++i) to = next_code_point(text, to);
    text.erase(from, to - from);
}

int real_compare(double a, double b)
{
    const double d = a - b;
    // Only the sign of the difference counts: 2 against 5 gives -1. If the difference is not a
    // number, both tests fail and the answer is 0, as for equal values.
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

void keyboard_wait()
{
    // The last key is reset first so that one pressed before the wait does not end it at once.
    key_set_last(0);
    for (;;) {
        pump();
        // Tested straight after the pump, which brings new input in, and before the sleep, so a
        // key that has just arrived ends the wait without another pause.
        if (g_input_pending.last_key != 0 || close_requested()) return;
        sleep_interval();
    }
}

void mouse_wait()
{
    // Both the pending button and the one in g_input are reset, but the loop watches only the
    // pending one, which pumping messages can fill during the wait.
    g_input_pending.last_button = 0;
    g_input.last_button[0] = 0;
    for (;;) {
        pump();
        if (g_input_pending.last_button != 0 || close_requested()) return;
        sleep_interval();
    }
}
