// system/runtime_builtins.cpp: event, handle, priority, caption, alarm, game-speed and options built-ins.
#include "system/runtime_builtins.h"

#include <cerrno>
#include <string>
#include <sys/resource.h>

#include "data/data_file.h"
#include "data/object_definition.h"
#include "data/object_table.h"
#include "gfx/device.h"
#include "gfx/main_window.h"
#include "io/ini_file.h"
#include "platform/sdl_window.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/event_context.h"
#include "runtime/event_types.h"
#include "runtime/instance.h"
#include "runtime/log.h"
#include "runtime/value.h"
#include "runtime/world_services.h"

// Script functions for events, alarms, native handles, process priority, the window caption, game
// speed and the options file. They read their arguments through the arg_ helpers and write to
// result only where they have something to answer. Work on the game world leaves through two sets
// of function pointers: g_runtime_world_hooks, whose entries are tested before use, and
// g_world_services, which is called directly and so must be filled before a script runs. The
// register functions at the end bind script names and argument counts to the functions.
RuntimeWorldHooks g_runtime_world_hooks;
int32_t g_thread_priority_requested = 0;

namespace {

#define BUILTIN_ARGS ScriptValue *result, ScriptObject *self, ScriptObject *other, int32_t argc, const ScriptValue *args

// Answers null for a null object and for one that is not an instance, since the cast is only valid
// after object_is_instance has agreed. The event functions pass that null on, while the alarm
// functions test for it.
Instance* as_instance(ScriptObject* o) { return o && object_is_instance(o) ? static_cast<Instance*>(o) : nullptr; }

}  // namespace

// --- events ---

void builtin_event_inherited(BUILTIN_ARGS)
{
    (void)result, (void)argc, (void)args;
    // The climb starts from the owner in the event context, not from the object of self. If self
    // is of object 7, whose parent is 5, whose parent is 2, and the running handler is owned by 5,
    // the call goes to 2; starting from self would run 5 again.
    ObjectDefinition* object = object_get(g_event_context.owner);
    if (!object || !object->parent || !g_runtime_world_hooks.event_perform_object) return;
    g_runtime_world_hooks.event_perform_object(as_instance(self), other, object->parent_index, g_event_context.type,
                                               g_event_context.number);
}

namespace {

void builtin_event_perform(BUILTIN_ARGS)
{
    (void)result, (void)argc;
    const int32_t type = arg_int(args, 0), number = arg_int(args, 1);
    g_world_services.event_perform(as_instance(self), other, type, number);
}

void builtin_event_user(BUILTIN_ARGS)
{
    (void)result, (void)argc;
    const int32_t n = arg_int(args, 0);
    // User events are numbered from OTHER_USER_FIRST: event_user(0) performs that number itself
    // and event_user(3) performs OTHER_USER_FIRST + 3.
    g_world_services.event_perform(as_instance(self), other, EVENT_OTHER, OTHER_USER_FIRST + n);
}

void builtin_event_perform_object(BUILTIN_ARGS)
{
    (void)result, (void)argc;
    const int32_t object = arg_int(args, 0), type = arg_int(args, 1), number = arg_int(args, 2);
    if (g_runtime_world_hooks.event_perform_object)
        g_runtime_world_hooks.event_perform_object(as_instance(self), other, object, type, number);
}

// --- handles, priority, caption ---

// A native extension given these can use them with SDL and OpenGL: the main window's SDL_Window
// and the OpenGL context (SDL_GLContext) the device draws with; null while there is none.
void builtin_window_handle(BUILTIN_ARGS)
{
    (void)self, (void)other, (void)argc, (void)args;
    value_set_pointer(result, g_main_window ? static_cast<void*>(g_main_window->sdl) : nullptr);
}

void builtin_d3d_device_handle(BUILTIN_ARGS)
{
    (void)self, (void)other, (void)argc, (void)args;
    value_set_pointer(result, g_gfx.context);
}

void builtin_process_priority_set(BUILTIN_ARGS)
{
    (void)result, (void)self, (void)other, (void)argc;
    const int32_t level = arg_int(args, 0);
    // Levels 1, -1, -2 and the default keep this normal nice value, so they differ only in the
    // thread priority recorded. Going from level 2 to level 1 therefore asks for nice 0 again.
    int nice_value = PRIORITY_NICE_NORMAL;
    switch (level) {
    case 3: nice_value = PRIORITY_NICE_REALTIME; g_thread_priority_requested = 15; break;
    case 2: nice_value = PRIORITY_NICE_HIGH; g_thread_priority_requested = 2; break;
    case 1: g_thread_priority_requested = 1; break;
    case -1: g_thread_priority_requested = -1; break;
    case -2: g_thread_priority_requested = -2; break;
    case -3: nice_value = PRIORITY_NICE_IDLE; g_thread_priority_requested = -15; break;
    default: g_thread_priority_requested = 0; break;
    }
    // A lower nice value is more urgent, so going back from level -3 (nice 19) to level 0 (nice 0)
    // also counts as raising the priority and can be refused.
    if (setpriority(PRIO_PROCESS, 0, nice_value) != 0) {
        // Raising the priority needs a capability most users lack: said once, then silent.
        static bool reported = false;
        if (!reported) {
            reported = true;
            // errno is read while the arguments are being built, before print runs. Another call
            // placed between setpriority and this point could overwrite it.
            g_log_debug->print("The process priority could not be changed (nice %d): %s\n", nice_value,
                               errno == EACCES || errno == EPERM ? "not permitted" : "refused");
        }
    }
}

// The text's bytes are single-byte characters: Latin-1, made UTF-8 for the window.
void builtin_window_caption_set_ansi(BUILTIN_ARGS)
{
    (void)result, (void)self, (void)other, (void)argc;
    const char* text = arg_string(args, 0);
    std::string utf8;
    // The bytes are walked as unsigned: where char is signed, a byte from 0x80 up would be
    // negative and pass the ASCII test below.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p < 0x80) {
            utf8 += char(*p);
        } else {
            // A character from 0x80 to 0xFF takes two bytes: the top two bits go into the first
            // and the low six into the second. For 0xE9 that is 0xC0 | 3 = 0xC3, then 0x80 | 0x29
            // = 0xA9.
            utf8 += char(0xC0 | (*p >> 6));
            utf8 += char(0x80 | (*p & 0x3F));
        }
    }
    if (g_main_window) window_set_caption(utf8.c_str(), true);
}

// --- alarms ---

void builtin_alarm_set(BUILTIN_ARGS)
{
    (void)result, (void)other, (void)argc;
    const int32_t index = arg_int(args, 0), value = arg_int(args, 1);
    Instance* instance = as_instance(self);
    // An instance has alarms 0 to 11 here; another index, or a self that is not an instance, is
    // ignored without an error.
    if (instance && index >= 0 && index <= 11 && g_runtime_world_hooks.alarm_set)
        g_runtime_world_hooks.alarm_set(instance, index, value);
}

void builtin_alarm_get(BUILTIN_ARGS)
{
    (void)other, (void)argc;
    const int32_t index = arg_int(args, 0);
    Instance* instance = as_instance(self);
    // Stays the answer when self is not an instance, the index is outside 0 to 11 or the hook is
    // empty.
    double answer = -1;
    if (instance && index >= 0 && index <= 11 && g_runtime_world_hooks.alarm_get)
        answer = g_runtime_world_hooks.alarm_get(instance, index);
    value_set_real(result, answer);
}

// --- game speed and options ---

double frame_rate() { return g_world_services.frame_rate(); }
void frame_rate_set(double rate) { g_world_services.frame_rate_set(rate); }

void builtin_game_speed_get(BUILTIN_ARGS)
{
    (void)self, (void)other, (void)argc;
    const int32_t unit = arg_int(args, 0);
    const double rate = frame_rate();
    // Unit 0 answers frames per second and any other unit answers microseconds per frame: a rate
    // of 50 gives 50 or 20000. A rate of zero or less is caught first, which also keeps it out of
    // the division.
    value_set_real(result, rate <= 0 ? 0.0 : unit == 0 ? rate : 1000000.0 / rate);
}

void builtin_game_speed_set(BUILTIN_ARGS)
{
    (void)result, (void)self, (void)other, (void)argc;
    const double value = arg_double(args, 0);
    const int32_t unit = arg_int(args, 1);
    if (value < 0) {
        error_show(GAME_SPEED_NEGATIVE_TEXT, false);
        return;
    }
    // Zero is handled before the units, so it sets a rate of 0 whatever the unit and never reaches
    // the division below. With unit 1, a value of 20000 microseconds becomes 50 frames per second;
    // a unit other than 0 and 1 leaves the rate as it was.
    if (value == 0) frame_rate_set(0);
    else if (unit == 0) frame_rate_set(value);
    else if (unit == 1) frame_rate_set(1000000.0 / value);
}

void builtin_options_read(BUILTIN_ARGS)
{
    (void)self, (void)other;
    // Set first so that both error returns below leave an empty string as the answer.
    value_set_string(result, "");
    if (argc != 2) {
        runtime_error_fmt("options_read: expects a section and a key");
        return;
    }
    const std::string section = arg_string(args, 0);
    const std::string key = arg_string(args, 1);
    // A missing file or section is reported as an error, while for a missing key
    // OPTIONS_READ_DEFAULT is handed over as the fallback.
    if (!g_options_ini || !ini_section_find(g_options_ini, section.c_str())) {
        runtime_error_fmt("options_read: the options file has no section %s", section.c_str());
        return;
    }
    const std::string value = ini_read_string(g_options_ini, section.c_str(), key.c_str(), OPTIONS_READ_DEFAULT);
    value_set_string(result, value.c_str());
}

}  // namespace

// The last number in each registration is the argument count. The event functions index args up to
// it without looking at argc, so a function that starts to read another argument needs its count
// changed too.
void runtime_event_builtins_register()
{
    builtin_register("event_inherited", builtin_event_inherited, 0);
    builtin_register("event_perform", builtin_event_perform, 2);
    builtin_register("event_user", builtin_event_user, 1);
    builtin_register("event_perform_object", builtin_event_perform_object, 3);
}

void runtime_handle_builtins_register()
{
    builtin_register("window_handle", builtin_window_handle, 0);
    builtin_register("d3d_device_handle", builtin_d3d_device_handle, 0);
}

void runtime_priority_caption_register()
{
    builtin_register("process_priority_set", builtin_process_priority_set, 1);
    builtin_register("window_caption_set_ansi", builtin_window_caption_set_ansi, 1);
}

void runtime_alarm_builtins_register()
{
    builtin_register("alarm_set", builtin_alarm_set, 2);
    builtin_register("alarm_get", builtin_alarm_get, 1);
}

void runtime_speed_options_register()
{
    builtin_register("game_speed_set", builtin_game_speed_set, 2);
    builtin_register("game_speed_get", builtin_game_speed_get, 1);
    builtin_register("options_read", builtin_options_read, 2);
}
