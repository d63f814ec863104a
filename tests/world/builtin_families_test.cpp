// tests/world/builtin_families_test.cpp: the runtime, stub and warning families as registered by
// the family table: their sizes and order under the header's switches.
#include <gtest/gtest.h>

#include <string>

#include "runtime/builtin_registry.h"
#include "runtime/constants.h"
#include "runtime/format_flags.h"
#include "world/start/startup.h"

namespace {

// Sizes are index distances, last minus first plus one, so they hold only while a family sits in
// one unbroken run of the table; natives and gif are 0 or 1, not counts.
struct Families {
    int32_t runtime;     // event_inherited .. options_read
    int32_t natives;     // native-library names present
    int32_t gif;         // GIF names present
    int32_t stubs;       // retired_warn .. retired_e
    int32_t warnings;    // warn_debug_a_01 .. warn_debug_b_21
    int32_t os;          // warn_error_channel_01 .. os_unsupported_336
};

// Rebuilds the global built-in table under the two switches, measures it, then empties it and puts
// the switches back. The checks inside are EXPECTs, which carry on after a failure, so the
// restoring lines are still reached.
Families register_with(bool new_systems, bool dynamic_calls_off)
{
    const FormatFlags saved_format = g_format;
    const bool saved_off = g_dynamic_calls_off;
    g_format.new_systems = new_systems;
    g_dynamic_calls_off = dynamic_calls_off;
    // The switches must be set before this point, since registration reads them; freeing first
    // makes the indexes come from this registration alone.
    builtins_free();
    builtins_register_all();
    Families f{};
    f.runtime = builtin_find("options_read") - builtin_find("event_inherited") + 1;
    f.natives = builtin_find("native_call8") >= 0 ? 1 : 0;
    f.gif = builtin_find("gif_open") >= 0 || builtin_find("gif_add_frame") >= 0 ? 1 : 0;
    f.stubs = builtin_find("retired_e") - builtin_find("retired_warn") + 1;
    f.warnings = builtin_find("warn_debug_b_21") - builtin_find("warn_debug_a_01") + 1;
    f.os = builtin_find("os_unsupported_336") - builtin_find("warn_error_channel_01") + 1;
    // Counts entries whose name contains "_alias"; they are part of the os size, not extra to it.
    int32_t twice = 0;
    for (int32_t i = builtin_find("warn_error_channel_01"); i <= builtin_find("os_unsupported_336"); ++i)
        if (std::string(g_builtins.entries[i].name).find("_alias") != std::string::npos) ++twice;
    EXPECT_EQ(twice, 40);
    // The runtime family's fixed landmarks.
    EXPECT_EQ(builtin_find("event_user") - builtin_find("event_inherited"), 2);
    // A distance of 3 means exactly two entries lie between these names.
    EXPECT_EQ(builtin_find("clipboard_has_text") + 3, builtin_find("date_now_a"));
    EXPECT_EQ(builtin_find("date_timezone_get") + 1, builtin_find("game_speed_set"));
    builtins_free();
    g_format = saved_format;
    g_dynamic_calls_off = saved_off;
    return f;
}

TEST(BuiltinFamilies, SizesFollowTheHeader)
{
    struct Case {
        bool new_systems, dynamic_off;
        int32_t runtime, natives;
    };
    // The new systems add 4 runtime entries (98 to 102, 77 to 81) and turning dynamic calls off
    // removes 21 (102 to 81, 98 to 77), independently of each other.
    const Case cases[] = {{true, false, 102, 1}, {true, true, 81, 0}, {false, false, 98, 1}, {false, true, 77, 0}};
    for (const Case& c : cases) {
        const Families f = register_with(c.new_systems, c.dynamic_off);
        EXPECT_EQ(f.runtime, c.runtime) << c.new_systems << c.dynamic_off;
        EXPECT_EQ(f.natives, c.natives);
        EXPECT_EQ(f.stubs, 6);
        EXPECT_EQ(f.warnings, 56);
        EXPECT_EQ(f.os, 15 + 513);
    }
}

}  // namespace
