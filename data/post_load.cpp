// data/post_load.cpp: the post-load chain after the main chunk pass, the global-init code, the game-end code and the asset chunks' place in the main pass.
#include "data/post_load.h"

#include <string>
#include <utility>
#include <vector>

#include "data/chunk_container.h"
#include "data/extension_packages.h"
#include "data/game_options.h"
#include "data/load_error.h"
#include "data/object_table.h"
#include "data/path_store.h"
#include "data/room_store.h"
#include "data/script_store.h"
#include "data/timeline.h"
#include "platform/message_box.h"
#include "runtime/constants.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "vm/code_object.h"
#include "vm/code_run.h"
#include "runtime/run_state.h"

namespace {

std::vector<std::pair<void (*)(), void (*)()>>& store_hooks()
{
    static std::vector<std::pair<void (*)(), void (*)()>> hooks;
    return hooks;
}

bool g_game_end_running = false;
bool g_game_end_done = false;

// Runs the code units of a GLOB or GMEN list once each, with the global container as self
// and other; errors inside them are reported by the run and do not stop the list.
bool code_list_run(const CodeIndexList& list, const char* what)
{
    if (list.count == 0) return true;
    if (!g_data_file_base || !g_data_file_end ||
        !image_has(uint32_t(g_data_file_end - g_data_file_base), list.offset, uint64_t(list.count) * 4))
        return true;
    for (uint32_t k = 0; k < list.count; ++k) {
        const int32_t index = image_load_i32(g_data_file_base + list.offset + 4 * uint64_t(k));
        std::string why;
        CodeObject* code = nullptr;
        if (!code_object_init(code, index, 0, why)) {
            std::string text = std::string("The ") + what + " code cannot be used: " + why;
            message_box_show(text.c_str());
            return false;
        }
        ScriptValue result;
        value_init_unset(&result);
        code_run_checked(g_global_object, g_global_object, code, &result);
        value_clear(&result);
        delete code;
    }
    return true;
}

bool step_failed(const char* text)
{
    load_log_error("%s", text);
    message_box_show(text);
    return false;
}

}  // namespace

void asset_store_hooks_add(void (*clear)(), void (*free)())
{
    for (const auto& h : store_hooks())
        if (h.first == clear && h.second == free) return;
    store_hooks().emplace_back(clear, free);
}

void asset_stores_clear()
{
    for (const auto& h : store_hooks()) h.first();
    object_table_clear();
    script_store_clear();
    timeline_store_clear();
    path_store_clear();
    extension_packages_clear();
    g_game_end_running = false;
    g_game_end_done = false;
}

void asset_stores_free()
{
    for (const auto& h : store_hooks()) h.second();
    object_table_free();
    script_store_free();
    timeline_store_free();
    path_store_clear();
    extension_packages_clear();
}

bool asset_chunk_load(uint32_t tag, const ImageRegion& chunk, bool& ok)
{
    if (tag == chunk_tag("OBJT")) {
        load_log_info("Reading the objects");
        ok = object_load_chunk(chunk);
    } else if (tag == chunk_tag("SCPT")) {
        load_log_info("Reading the scripts");
        ok = script_load_chunk(chunk);
    } else if (tag == chunk_tag("TMLN")) {
        load_log_info("Reading the timelines");
        ok = timeline_load_chunk(chunk);
    } else if (tag == chunk_tag("PATH")) {
        load_log_info("Reading the paths");
        ok = path_load_chunk(chunk);
    } else {
        return false;
    }
    return true;
}

void (*g_post_load_sound_open)() = nullptr;
bool (*g_post_load_extensions_bind)() = nullptr;

bool data_file_post_load()
{
    load_log_info("Binding the extensions");
    if (g_post_load_extensions_bind) g_post_load_extensions_bind();
    load_log_info("Defining the named constants");
    if (!constants_define_all()) return step_failed("The named constants of the game cannot be defined.");
    load_log_info("Preparing the scripts");
    if (!scripts_post_load()) return step_failed("The scripts of the game cannot be prepared.");
    load_log_info("Preparing the timelines");
    if (!timelines_post_load()) return step_failed("The timelines of the game cannot be prepared.");
    load_log_info("Preparing the objects");
    if (!objects_post_load()) return step_failed("The objects and rooms of the game cannot be prepared.");
    load_log_info("Preparing the rooms");
    if (!rooms_post_load()) return step_failed("The objects and rooms of the game cannot be prepared.");
    load_log_info("Preparing the sounds");
    if (g_post_load_sound_open) g_post_load_sound_open();
    // The hook opens the output device, starts the older sound path and prepares its sounds, then
    // starts the audio engine on the device and prepares group 0's sounds.
    load_log_info("Post-load done");
    return true;
}

bool global_init_code_run() { return code_list_run(g_global_init_codes, "global initialisation"); }

void game_end_code_run()
{
    if (g_game_end_running) return;
    g_game_end_running = true;
    if (!g_game_end_done) {
        g_game_end_done = true;
        code_list_run(g_game_end_codes, "game end");
    }
    g_game_end_running = false;
    g_room_request = ROOM_REQUEST_END_GAME;
}

// Inspection for tests: whether the game-end code has run.
bool game_end_code_done() { return g_game_end_done; }
