// input/gamepad_builtins.cpp: the gamepad built-ins. Pads are slots of the gamepad table
// (argument 0); a bad slot gives the built-in's default result and changes nothing.
#include "input/gamepad_builtins.h"

#include <string>

#include "input/gamepad_device.h"
#include "input/gamepad_mapping.h"
#include "input/gamepad_poll.h"
#include "platform/game_controller.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/log.h"
#include "runtime/value.h"

// Lets scripts read and set up gamepads by translating their arguments into calls on the gamepad
// table, the mapping store and the controller back end. Most calls turn argument 0 into a device
// pointer, with null standing for a bad slot, and pick their default answer from that. Button and
// axis reads also translate the script's code for that slot before asking the device. Registration
// binds the script names and then prepares the mappings, the back end and the pads, in that order.
const char* const GAMEPAD_NO_MAPPING_TEXT = "no mapping";
// Answered for a pad that exists but whose identifier is empty; a bad slot gets the text below
// instead.
const char* const GAMEPAD_NO_IDENTIFIER_TEXT = "none";
const char* const GAMEPAD_BAD_INDEX_TEXT = "device index out of range";

namespace {

// The argument count has no name here because the bodies do not check it: they index args on the
// strength of the counts given at registration.
#define GAMEPAD_BUILTIN(name)                                                                       \
    void name([[maybe_unused]] ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, \
              [[maybe_unused]] const ScriptValue* args)

// Null for a bad slot, so a caller must test the result before reading a field.
GamepadDevice* pad_arg(const ScriptValue* args) { return gamepad_at(arg_int(args, 0)); }

// Tells only whether the back end is loaded, not whether a pad is plugged in, and gives no warning
// when it is not.
GAMEPAD_BUILTIN(builtin_gamepad_is_supported) { value_set_real(result, xinput_loaded() ? 1.0 : 0.0); }

// Counts table slots whether or not a pad is connected, so a script loops from 0 to this less one
// and asks gamepad_is_connected for each.
GAMEPAD_BUILTIN(builtin_gamepad_get_device_count) { value_set_real(result, double(g_gamepads.size())); }

GAMEPAD_BUILTIN(builtin_gamepad_is_connected)
{
    const GamepadDevice* d = pad_arg(args);
    value_set_real(result, d && d->connected ? 1.0 : 0.0);
}

GAMEPAD_BUILTIN(builtin_gamepad_get_description)
{
    const GamepadDevice* d = pad_arg(args);
    // A bad slot and a pad with an empty description give the same answer.
    value_set_string(result, d ? d->description.c_str() : "");
}

GAMEPAD_BUILTIN(builtin_gamepad_get_button_threshold)
{
    const GamepadDevice* d = pad_arg(args);
    value_set_real(result, d ? d->button_threshold : 0.0);
}

GAMEPAD_BUILTIN(builtin_gamepad_set_button_threshold)
{
    GamepadDevice* d = pad_arg(args);
    if (!d) return;
    const float v = arg_float(args, 1);
    // Both ends are allowed. A NaN fails both comparisons and so takes the error path, which keeps
    // the old threshold.
    if (v >= 0.0f && v <= 1.0f) d->button_threshold = v;
    else error_show("gamepad_set_button_threshold: the threshold must lie between 0 and 1", false);
}

GAMEPAD_BUILTIN(builtin_gamepad_get_axis_deadzone)
{
    const GamepadDevice* d = pad_arg(args);
    // A bad slot reads as 0, the same as a pad whose dead zone was set to 0.
    value_set_real(result, d ? d->dead_zone : 0.0);
}

GAMEPAD_BUILTIN(builtin_gamepad_set_axis_deadzone)
{
    GamepadDevice* d = pad_arg(args);
    if (!d) return;
    const float v = arg_float(args, 1);
    if (v >= 0.0f && v <= 1.0f) d->dead_zone = v;
    else error_show("gamepad_set_axis_deadzone: the dead zone must lie between 0 and 1", false);
}

// The pointer goes on untested, so for a bad slot gamepad_button_count itself receives null and
// decides the answer.
GAMEPAD_BUILTIN(builtin_gamepad_button_count) { value_set_real(result, gamepad_button_count(pad_arg(args))); }

// The button query of a reading built-in: warns once when the back end is unusable, then asks
// the pad with its translated code.
template <typename Query>
double button_query(const ScriptValue* args, Query query)
{
    xinput_warn_unloaded();
    // The slot number is kept beside the device because the code translation works per slot.
    const int32_t slot = arg_int(args, 0);
    const GamepadDevice* d = gamepad_at(slot);
    // The translation and the query run only for a device that exists. A yes/no query becomes 1 or
    // 0, while the button value keeps its fraction.
    return d ? double(query(d, xinput_button_code(slot, arg_int(args, 1)))) : 0.0;
}

GAMEPAD_BUILTIN(builtin_gamepad_button_check)
{
    value_set_real(result, button_query(args, [](const GamepadDevice* d, int32_t c) { return gamepad_button_check(d, c); }));
}

GAMEPAD_BUILTIN(builtin_gamepad_button_check_pressed)
{
    value_set_real(result, button_query(args, [](const GamepadDevice* d, int32_t c) { return gamepad_button_pressed(d, c); }));
}

GAMEPAD_BUILTIN(builtin_gamepad_button_check_released)
{
    value_set_real(result, button_query(args, [](const GamepadDevice* d, int32_t c) { return gamepad_button_released(d, c); }));
}

GAMEPAD_BUILTIN(builtin_gamepad_button_value)
{
    value_set_real(result, button_query(args, [](const GamepadDevice* d, int32_t c) { return gamepad_button_value(d, c); }));
}

GAMEPAD_BUILTIN(builtin_gamepad_axis_count) { value_set_real(result, gamepad_axis_count(pad_arg(args))); }

GAMEPAD_BUILTIN(builtin_gamepad_axis_value)
{
    xinput_warn_unloaded();
    const int32_t slot = arg_int(args, 0);
    const GamepadDevice* d = gamepad_at(slot);
    // Follows the same steps as button_query, but axis codes have their own translation.
    value_set_real(result, d ? gamepad_axis_value(d, xinput_axis_code(slot, arg_int(args, 1))) : 0.0);
}

GAMEPAD_BUILTIN(builtin_gamepad_hat_value)
{
    xinput_warn_unloaded();
    const GamepadDevice* d = pad_arg(args);
    // The hat index is passed on untranslated. Going through an unsigned type keeps the answer
    // from being negative: a value of -1 would reach the script as 4294967295.
    value_set_real(result, d ? double(uint32_t(gamepad_hat_value(d, arg_int(args, 1)))) : 0.0);
}

GAMEPAD_BUILTIN(builtin_gamepad_hat_count) { value_set_real(result, gamepad_hat_count(pad_arg(args))); }

GAMEPAD_BUILTIN(builtin_gamepad_remove_mapping)
{
    if (GamepadDevice* d = pad_arg(args)) gamepad_clear_mapping(d);
}

GAMEPAD_BUILTIN(builtin_gamepad_set_mapping)
{
    // For a bad slot the text is not even read, and the script gets no error.
    if (GamepadDevice* d = pad_arg(args)) gamepad_set_mapping_text(d, arg_string(args, 1));
}

GAMEPAD_BUILTIN(builtin_gamepad_get_mapping)
{
    const GamepadDevice* d = pad_arg(args);
    // The device must be tested before its mapping pointer. Both failures come back as ordinary
    // strings, so a script has to compare the text to notice them.
    if (!d) value_set_string(result, GAMEPAD_BAD_INDEX_TEXT);
    else if (!d->mapping) value_set_string(result, GAMEPAD_NO_MAPPING_TEXT);
    else value_set_string(result, gamepad_mapping_to_string(*d->mapping).c_str());
}

GAMEPAD_BUILTIN(builtin_gamepad_get_identifier)
{
    const GamepadDevice* d = pad_arg(args);
    if (!d) value_set_string(result, GAMEPAD_BAD_INDEX_TEXT);
    else value_set_string(result, d->identifier.empty() ? GAMEPAD_NO_IDENTIFIER_TEXT : d->identifier.c_str());
}

GAMEPAD_BUILTIN(builtin_gamepad_set_vibration)
{
    xinput_warn_unloaded();
    // The back-end warning above comes even for a bad slot; the two motor strengths are passed on
    // as given.
    if (GamepadDevice* d = pad_arg(args)) gamepad_set_vibration(d, arg_float(args, 1), arg_float(args, 2));
}

// Argument 0 is a mapping line here, not a slot, so the line goes to the shared mappings rather
// than to one pad.
GAMEPAD_BUILTIN(builtin_gamepad_add_mapping) { gamepad_mapping_add_line(arg_string(args, 0)); }

GAMEPAD_BUILTIN(builtin_gamepad_load_mapping_file)
{
    value_set_real(result, gamepad_mappings_load_file(arg_string(args, 0)));
}

// The temporary string lives until the end of the whole statement, so its characters are still
// there while the result is being set.
GAMEPAD_BUILTIN(builtin_gamepad_get_all_mappings) { value_set_string(result, gamepad_mappings_to_string().c_str()); }

GAMEPAD_BUILTIN(builtin_gamepad_set_colour)
{
    xinput_warn_unloaded();
    // The colour is only logged and no pad is changed. The mask keeps the low 24 bits and bit 24
    // is then set: 0xFF0000FF is printed as 10000ff.
    g_log_debug->print("gamepad_set_colour: %x\n", (arg_uint(args, 1) & 0xFFFFFFu) | 0x1000000u);
    value_set_real(result, 0.0);
}

GAMEPAD_BUILTIN(builtin_gamepad_set_named_value)
{
    xinput_warn_unloaded();
    // No device of this program has named values: nothing is ever set.
    g_log_debug->print("gamepad_set_named_value: pad %d has no value \"%s\"\n", arg_int(args, 0), arg_string(args, 1));
    // False tells the script that nothing was set; argument 2, the value, is never read.
    value_set_bool(result, false);
}

GAMEPAD_BUILTIN(builtin_gamepad_get_named_value)
{
    xinput_warn_unloaded();
    g_log_debug->print("gamepad_get_named_value: pad %d has no value \"%s\"\n", arg_int(args, 0), arg_string(args, 1));
    // Undefined rather than 0 or an empty text, so a script can tell a missing value from a real
    // one.
    value_set_undefined(result);
}

}  // namespace

void builtins_register_gamepad()
{
    // The last number is the argument count the body relies on when it indexes args, so the two
    // must be changed together.
    builtin_register("gamepad_is_supported", builtin_gamepad_is_supported, 0);
    builtin_register("gamepad_get_device_count", builtin_gamepad_get_device_count, 0);
    builtin_register("gamepad_is_connected", builtin_gamepad_is_connected, 1);
    builtin_register("gamepad_get_description", builtin_gamepad_get_description, 1);
    builtin_register("gamepad_get_button_threshold", builtin_gamepad_get_button_threshold, 1);
    builtin_register("gamepad_set_button_threshold", builtin_gamepad_set_button_threshold, 2);
    builtin_register("gamepad_get_axis_deadzone", builtin_gamepad_get_axis_deadzone, 1);
    builtin_register("gamepad_set_axis_deadzone", builtin_gamepad_set_axis_deadzone, 2);
    builtin_register("gamepad_button_count", builtin_gamepad_button_count, 1);
    builtin_register("gamepad_button_check", builtin_gamepad_button_check, 2);
    builtin_register("gamepad_button_check_pressed", builtin_gamepad_button_check_pressed, 2);
    builtin_register("gamepad_button_check_released", builtin_gamepad_button_check_released, 2);
    builtin_register("gamepad_button_value", builtin_gamepad_button_value, 2);
    builtin_register("gamepad_axis_count", builtin_gamepad_axis_count, 1);
    builtin_register("gamepad_axis_value", builtin_gamepad_axis_value, 2);
    builtin_register("gamepad_hat_value", builtin_gamepad_hat_value, 2);
    builtin_register("gamepad_hat_count", builtin_gamepad_hat_count, 1);
    builtin_register("gamepad_remove_mapping", builtin_gamepad_remove_mapping, 1);
    builtin_register("gamepad_set_mapping", builtin_gamepad_set_mapping, 2);
    builtin_register("gamepad_get_mapping", builtin_gamepad_get_mapping, 1);
    builtin_register("gamepad_get_identifier", builtin_gamepad_get_identifier, 1);
    builtin_register("gamepad_set_vibration", builtin_gamepad_set_vibration, 3);
    builtin_register("gamepad_add_mapping", builtin_gamepad_add_mapping, 1);
    builtin_register("gamepad_load_mapping_file", builtin_gamepad_load_mapping_file, 1);
    builtin_register("gamepad_get_all_mappings", builtin_gamepad_get_all_mappings, 0);
    builtin_register("gamepad_set_colour", builtin_gamepad_set_colour, 2);
    // Both spellings lead to the same function, so its log line shows the first spelling for
    // either.
    builtin_register("gamepad_set_color", builtin_gamepad_set_colour, 2);
    builtin_register("gamepad_set_named_value", builtin_gamepad_set_named_value, 3);
    builtin_register("gamepad_get_named_value", builtin_gamepad_get_named_value, 2);

    // Only when no mappings exist yet, so a second registration does not replace those already
    // there, including ones added by scripts.
    if (!g_gamepad_mappings) {
        const std::string sdl_database = pad_sdl_mapping_database();
        // The string is gone at the end of this block, so the callee must not keep the pointer it
        // is given.
        gamepad_mappings_start(sdl_database.data(), sdl_database.size());
    }
    xinput_load();
    // Comes last because the pads are matched against the mappings, which must exist by then.
    gamepads_refresh_mappings();
}
