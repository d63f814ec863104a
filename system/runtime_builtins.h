// system/runtime_builtins.h: the members of the runtime family not kept elsewhere: performing
// events, the window and device handles, process priority, the single-byte window caption,
// alarms, the game speed and the options-file query.
//
// What belongs to the running world (events, alarms, the frame timer, the relaunch) is reached
// through g_runtime_world_hooks, which the world fills at start-up; an empty entry does nothing
// (or answers 0).
#pragma once
#include <cstdint>

struct Instance;
struct ScriptObject;

/// What the event and alarm built-ins need of the game world besides its services (which run an
/// instance's own events and keep the frame rate).
struct RuntimeWorldHooks {
    bool (*event_perform_object)(Instance* self, ScriptObject* other, int32_t object, int32_t type,
                                 int32_t number) = nullptr;
    int32_t (*alarm_get)(const Instance* self, int32_t index) = nullptr;
    void (*alarm_set)(Instance* self, int32_t index, int32_t value) = nullptr;
};
extern RuntimeWorldHooks g_runtime_world_hooks;

/// Nice values for the priority classes: idle, normal, high, real-time.
inline constexpr int PRIORITY_NICE_IDLE = 19;
inline constexpr int PRIORITY_NICE_NORMAL = 0;
inline constexpr int PRIORITY_NICE_HIGH = -10;
inline constexpr int PRIORITY_NICE_REALTIME = -20;
/// The thread priority last asked for (recorded only: threads keep the process's nice value).
extern int32_t g_thread_priority_requested;

inline constexpr const char* GAME_SPEED_NEGATIVE_TEXT = "The game speed cannot be negative";
inline constexpr const char* OPTIONS_READ_DEFAULT = "<no value>";

/// "event_inherited": runs the parent object's handler of the running event for self and other
/// (the inherited action shares it).
struct ScriptValue;
void builtin_event_inherited(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                             const ScriptValue* args);

/// Registration pieces, called by the runtime family in its order.
void runtime_event_builtins_register();     ///< event_inherited (0), event_perform (2), event_user (1), event_perform_object (3)
void runtime_handle_builtins_register();    ///< window_handle (0), d3d_device_handle (0)
void runtime_priority_caption_register();   ///< process_priority_set (1), window_caption_set_ansi (1)
void runtime_alarm_builtins_register();     ///< alarm_set (2), alarm_get (1)
void runtime_speed_options_register();      ///< game_speed_set (2), game_speed_get (1), options_read (2)
