// system/debug_builtins.cpp: debug messages, the overlay switch and the debug command words.
#include "system/debug_builtins.h"

#include <cstring>

#include "assets/font_store.h"
#include "assets/sprite_store.h"
#include "data/game_options.h"
#include "data/general_info.h"
#include "data/path_store.h"
#include "data/room.h"
#include "data/room_store.h"
#include "data/timeline.h"
#include "io/buffer_table.h"
#include "io/ds_registry.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/format_flags.h"
#include "runtime/gc.h"
#include "runtime/instance.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_text.h"
#include "runtime/world_services.h"
#include "vm/interp.h"

// Writes script values to the error log, switches run-time debug settings by command text and
// prints resource counts. The message and command built-ins only unpack their argument and pass it
// to debug_message_write and debug_command_run, which can also be called directly; the overlay
// built-in changes its flag bit itself. Both of those functions end by handing their text to
// post_to_debugger. The switches are globals that keep their value until another command or
// debug_command_settings_reset changes them.
bool g_debug_command_flag = false;
DebugStatisticsHooks g_debug_statistics_hooks;

namespace {

constexpr const char* PIECE_FORMAT = "%s\n";
constexpr const char* LINE_FORMAT = "%s\n";
constexpr int32_t OVERLAY_TIMING_BARS = 2;

// The debugger link is set up for newer files whose header leaves debugging on.
void post_to_debugger(const char* text)
{
    if (g_format.new_systems && g_debugging_off == 0) g_world_services.debugger_post(1, text);
}

// A count whose hook was not filled in reads as 0, so the statistics can be printed without the
// part that supplies it.
int32_t hook_count(int32_t (*count)()) { return count ? count() : 0; }

// Walks the current room's active list link by link, so the cost grows with the number of
// instances; with no current room the count is 0.
int32_t room_instance_count()
{
    int32_t n = 0;
    if (const Room* room = g_world_services.current_room())
        for (const Instance* i = room->active.head; i; i = i->room_next) ++n;
    return n;
}

void statistics_print()
{
    const DebugStatisticsHooks& h = g_debug_statistics_hooks;
    // The counts are taken while this table is built, before the heading is printed. Each format
    // must take exactly one int32_t, since the loop below passes nothing but count.
    const struct {
        const char* format;
        int32_t count;
    } lines[] = {
        {"  lists: %d\n", ds_list_live_count()},
        {"  maps: %d\n", ds_map_live_count()},
        {"  queues: %d\n", ds_queue_live_count()},
        {"  grids: %d\n", ds_grid_live_count()},
        {"  priority queues: %d\n", ds_priority_live_count()},
        {"  stacks: %d\n", ds_stack_live_count()},
        {"  motion grids: %d\n", hook_count(h.motion_grids)},
        {"  active instances: %d\n", room_instance_count()},
        {"  sprites: %d\n", sprite_count_used()},
        {"  built-in functions: %d\n", g_builtins.count},
        {"  paths: %d\n", path_filled_count()},
        {"  buffers: %d\n", buffer_count_live()},
        {"  fonts: %d\n", font_count_used()},
        {"  rooms: %d\n", room_filled_count()},
        {"  timelines: %d\n", timeline_count_used()},
        {"  sounds: %d\n", hook_count(h.sounds)},
        {"  particle systems: %d\n", hook_count(h.particle_systems)},
        {"  particle types: %d\n", hook_count(h.particle_types)},
        {"  particle emitters: %d\n", hook_count(h.particle_emitters)},
    };
    g_log_debug->print("Resource statistics:\n");
    for (const auto& line : lines) g_log_debug->print(line.format, line.count);
}

void builtin_debug_message(ScriptValue*, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    if (argc >= 1) debug_message_write(&args[0]);
}

void builtin_debug_overlay_show(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // Only the bit with value 2 changes: flags of 5 become 7 when shown and 5 again when hidden,
    // so other overlay bits keep their state.
    if (arg_bool(args, 0)) g_debug_overlay_flags |= OVERLAY_TIMING_BARS;
    else g_debug_overlay_flags &= ~OVERLAY_TIMING_BARS;
}

void builtin_debug_command(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    debug_command_run(arg_string(args, 0));
}

}  // namespace

void debug_message_write(const ScriptValue* value)
{
    // Stays empty for a string value, whose bytes are used in place; any other kind is written
    // into it, and text then points into its buffer.
    TextBuilder built{};
    const char* text = "";
    int32_t length = 0;
    if (value->kind == VALUE_STRING) {
        // A string value with no text behind it keeps the defaults and so prints an empty line.
        if (value->text && value->text->text) {
            text = value->text->text;
            length = value->text->length;
        }
    } else {
        text_builder_reserve(&built, 256);
        built.buffer[built.length] = '\0';
        value_append_text(&built, value);
        if (built.buffer) {
            text = built.buffer;
            length = built.length;
        }
    }
    // The game's debug output goes to the error channel, with the errors it may explain.
    if (length > DEBUG_TEXT_ONCE_MAX) {
        char piece[DEBUG_TEXT_ONCE_MAX];
        // Taking one off the length leaves 1 to 1023 bytes for the last print, never an empty
        // line. A length of 2046 gives 2045 / 1023 = 1 piece and a tail of 1023 bytes; 2047 gives
        // 2 pieces and a tail of 1.
        const int32_t pieces = (length - 1) / DEBUG_PIECE_BYTES;
        for (int32_t i = 0; i < pieces; ++i) {
            // The text has no terminator at this point, so each piece is copied out to get one:
            // 1023 bytes plus the zero fill the buffer exactly.
            std::memcpy(piece, text + i * DEBUG_PIECE_BYTES, DEBUG_PIECE_BYTES);
            piece[DEBUG_PIECE_BYTES] = '\0';
            g_log_error->print(PIECE_FORMAT, piece);
        }
        g_log_error->print(LINE_FORMAT, text + pieces * DEBUG_PIECE_BYTES);
    } else {
        g_log_error->print(LINE_FORMAT, text);
    }
    // The debugger gets the whole text in one post, not the pieces. This has to come before the
    // free below, as text may lie in the builder's buffer.
    post_to_debugger(text);
    text_builder_free(&built);
}

void debug_command_run(const char* command)
{
    if (!command) command = "";
    // The checkpoint keeps a pointer to its label: the last command stays here until the next.
    static std::string label;
    label = command;
    mem_track_mark(label.c_str());
    int32_t matched = -1;
    // The bound, the order of DEBUG_COMMAND_WORDS and the case numbers below belong together:
    // moving a word changes which case it runs.
    for (int32_t i = 0; i < 11; ++i) {
        const char* word = DEBUG_COMMAND_WORDS[i];
        // "memory now" matches "memory", while "mem" and an empty command match nothing. The first
        // match wins, so a new word that begins with another one has to stand before it.
        if (std::strncmp(command, word, std::strlen(word)) == 0) {
            matched = i;
            break;
        }
    }
    switch (matched) {
    case 0: {
        // The first call only asks for the length; the second fills a string with one byte more,
        // for the terminator.
        const size_t need = mem_report(nullptr, 0);
        std::string report(need + 1, '\0');
        mem_report(report.data(), report.size());
        g_log_debug->print("%s\n", report.c_str());
        break;
    }
    case 1: g_debug_command_flag = true; break;
    case 2: g_debug_command_flag = false; break;
    case 3: g_lenient_undefined = true; break;
    case 4: g_lenient_undefined = false; break;
    case 5: g_gc_use_free_thread_requested = true; break;
    case 6: g_gc_use_free_thread_requested = false; break;
    case 7: g_log_to_system_debugger = true; break;
    case 8: g_log_to_system_debugger = false; break;
    // No command word clears this switch; it stays set until debug_command_settings_reset.
    case 9: g_break_on_error_dialog = true; break;
    case 10: statistics_print(); break;
    default: break;
    }
    // Posted whether or not a word matched, so unknown commands reach the debugger too.
    post_to_debugger(command);
}

void debug_command_settings_reset(bool lenient_undefined)
{
    g_debug_command_flag = false;
    g_lenient_undefined = lenient_undefined;
    g_gc_use_free_thread_requested = true;
    g_log_to_system_debugger = false;
    g_break_on_error_dialog = false;
}

void debug_builtins_register()
{
    builtin_register("debug_message", builtin_debug_message, 1);
    builtin_register("debug_overlay_show", builtin_debug_overlay_show, 1);
    builtin_register("debug_command", builtin_debug_command, 1);
}
