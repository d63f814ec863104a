// system/os_builtins.h: the operating-system family: virtual keys, window and pointer settings,
// machine and user information, opening URLs, running another game file, digests, the platform
// service stubs and the unsupported names (answering -1), registered in one fixed order.
//
// Registration order (see docs/format.md): the fifteen error-channel warnings, then each of the
// 137 functions under its name (and right after it its second name, "<name>_alias", for the 40
// registered twice), then the 336 unsupported names. What belongs to the running world (running
// another game file, whether this is a restarted pass, the launch parameter) goes through
// g_os_world_hooks.
#pragma once
#include <cstdint>
#include <string>

struct OsWorldHooks {
    /// Runs `file` (a resolved path) next, with the parameter text, after this frame.
    void (*game_change)(const std::string& file, const std::string& parameter) = nullptr;
    bool (*restarted)() = nullptr;
    std::string (*launch_parameter)() = nullptr;
};
extern OsWorldHooks g_os_world_hooks;

/// Switches the built-ins that have a checked and an unchecked form (grid cells, vertex buffers).
extern void (*g_vbuffer_builtins_rebind)(bool checked);
void builtins_select_variant(bool checked);

/// The prefix a local file is opened with; any "file:" URL a game gives is refused.
inline constexpr const char* URL_FILE_PREFIX = "file://";
/// Keys of the map os_info answers.
inline constexpr const char* OS_INFO_KEYS[11] = {"video_adapter", "video_vendor_id", "video_device_id",
                                                 "video_subsys_id", "video_revision", "video_dedicated_memory",
                                                 "video_dedicated_system_memory", "video_shared_system_memory",
                                                 "video_device", "video_device_context", "machine_id"};
inline constexpr const char* GAME_CHANGE_LOG_LINE = "Changing to another game file\n";

/// Registers the whole family except the 26 language-support built-ins that end it.
void os_builtins_register();
