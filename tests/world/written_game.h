// tests/world/written_game.h: running a writer-made game in-process whose byte code hands values
// to the test through two built-ins: test_report (value) records the value as text, and
// test_game_end (...) ends the game as game_end does.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "data/bytecode_link.h"
#include "data/load_error.h"
#include "data/post_load.h"
#include "data/room_store.h"
#include "runtime/builtin_registry.h"
#include "runtime/run_state.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/data/load_fixture.h"
#include "tools/datafile/room_writer.h"
#include "vm/code_object.h"
#include "world/start/app_shell.h"
#include "world/events/event_dispatch.h"
#include "world/frame/frame.h"
#include "world/frame/game_run.h"
#include "world/rooms/room_change.h"
#include "world/start/startup.h"

namespace written_game {

// What test_report received, in order: texts as they are, numbers with %.17g (so integers read
// back exactly), followed by " marked" when the value carries kind markers.
inline std::vector<std::string>& reports()
{
    static std::vector<std::string> list;
    return list;
}

inline void builtin_test_report(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    if (value_kind(&args[0]) == VALUE_STRING) {
        reports().emplace_back(args[0].text && args[0].text->text ? args[0].text->text : "");
    } else {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g%s", value_as_real(&args[0]),
                      args[0].kind & 0xFF000000u ? " marked" : "");
        reports().emplace_back(buf);
    }
    value_set_real(result, 0);
}

inline void builtin_test_game_end(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc,
                                  const ScriptValue* args)
{
    value_set_real(result, 0);
    game_end(argc, args);
}

// The loaded data file: the player reads code and texts in place, so it lives until the next load.
inline std::vector<uint8_t>& image()
{
    static std::vector<uint8_t> bytes;
    return bytes;
}

// Builds the game the description gives, registers the two built-ins (once per process) and
// loads it with the default resolver, then runs the post-load chain as start-up does (it binds
// the scripts' code, without which a script call runs nothing, and runs the global-init code).
// Clears the reports. False, with the load error in load_error_text(), when the load fails.
inline bool load(const std::string& description)
{
    std::vector<uint8_t>& bytes = image();
    bytes = datafile::build_world(datafile::parse_world_description(description));
    g_link_resolver_test_seam = link_resolver_default();
    if (builtin_find("test_report") < 0) {
        builtin_register("test_report", builtin_test_report, 1);
        builtin_register("test_game_end", builtin_test_game_end, BUILTIN_ARGC_ANY);
    }
    reports().clear();
    // A pass starts with no quit request (the player's run-word reset); the previous game's end
    // must not stop this load.
    g_quit_seen = 0;
    return load_fixture::load(bytes) && data_file_post_load();
}

// Listing pieces: pushes an argument list of reals (the last pushed first, as calls take them),
// and a call of `name` with them whose result is reported or dropped.
inline std::string push_reals(const std::vector<double>& args)
{
    std::string s;
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", *it);
        s += std::string("push.d ") + buf + "\nconv.d.v\n";
    }
    return s;
}
inline std::string call(const std::string& name, const std::vector<double>& args, bool report = false)
{
    return push_reals(args) + "call.i " + name + " " + std::to_string(args.size()) + "\n" +
           (report ? "call.i test_report 1\n" : "") + "discard.v\n";
}

// Starts the loaded game and runs frames until it ends or max_frames have run; an ended game
// runs its end.
inline void run(int max_frames)
{
    run_start();
    for (int frames = 0; g_run_flag == 1 && frames < max_frames; ++frames) frame_run();
    if (g_run_flag == 0) game_end_run();
}

// Frees what a loaded game left: rooms in play and carried over, the room store, instances,
// event lists, code objects and the code's strings; no run and no room request pending.
inline void unload()
{
    rooms_in_play_free();
    carry_over_free();
    room_store_clear();
    object_instances_clear_all();
    event_lists_free();
    code_table_clear();
    vm_strings_clear();
    g_run_flag = 0;
    g_room_request = ROOM_REQUEST_NONE;
}

}  // namespace written_game
