// world/start/startup.cpp: start-up, the loading sequence, shut-down and the relaunch with another game file.
#include "world/start/startup.h"
#include "world/start/splash.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "assets/asset_hooks.h"
#include "assets/background.h"
#include "audio/audio_builtins.h"
#include "audio/audio_engine.h"
#include "audio/audio_update.h"
#include "audio/legacy_sound.h"
#include "audio/mixer/audio_device.h"
#include "assets/shader_builtins.h"
#include "assets/sprite_store.h"
#include "assets/glyph_cache.h"
#include "assets/quad_kernels.h"
#include "assets/vector_sprite_draw.h"
#include "data/asset_builtins.h"
#include "data/chunk_container.h"
#include "data/data_file.h"
#include "data/game_options.h"
#include "data/general_info.h"
#include "data/language.h"
#include "data/load_error.h"
#include "data/path_store.h"
#include "data/post_load.h"
#include "data/room.h"
#include "data/room_store.h"
#include "data/room_layer.h"
#include "gfx/builtin_images.h"
#include "gfx/camera_builtins.h"
#include "gfx/camera_manager.h"
#include "gfx/device.h"
#include "gfx/display_mode.h"
#include "draw/particle_builtins.h"
#include "draw/particle_draw.h"
#include "draw/particle_system.h"
#include "draw/builtins_3d.h"
#include "draw/model.h"
#include "draw/drawing_builtins_register.h"
#include "draw/text_draw.h"
#include "draw/matrix_builtins.h"
#include "draw/room_contents.h"
#include "draw/room_draw.h"
#include "gfx/draw_state.h"
#include "gfx/gif_recording.h"
#include "gfx/main_window.h"
#include "gfx/render_state_cache.h"
#include "gfx/shapes.h"
#include "gfx/frame_pacer.h"
#include "gfx/light_table.h"
#include "gfx/texture.h"
#include "gfx/transform.h"
#include "gfx/surface.h"
#include "gfx/texture_slots.h"
#include "gfx/view_ports.h"
#include "gfx/vertex_buffer.h"
#include "gfx/vertex_format.h"
#include "input/gamepad_builtins.h"
#include "physics/physics_builtins.h"
#include "physics/physics_fixture.h"
#include "physics/physics_joint.h"
#include "skeleton/skeleton_draw.h"
#include "input/gestures.h"
#include "input/gamepad_poll.h"
#include "system/clipboard_builtins.h"
#include "system/date_builtins.h"
#include "system/debug_builtins.h"
#include "input/input_record.h"
#include "input/input_state.h"
#include "input/legacy_joystick.h"
#include "system/os_builtins.h"
#include "input/os_event_queue.h"
#include "system/os_stubs.h"
#include "system/runtime_builtins.h"
#include "system/dialogs.h"
#include "system/highscore_table.h"
#include "system/user_input_builtins.h"
#include "io/async_request.h"
#include "io/buffer_builtins.h"
#include "io/ds_builtins.h"
#include "io/ds_destroy_all.h"
#include "io/file_builtins.h"
#include "io/save_folder.h"
#include "io/temp_directory.h"
#include "io/value_compare.h"
#include "net/native_builtins.h"
#include "net/service_builtin.h"
#include "net/service_core.h"
#include "net/net_builtins.h"
#include "diagnostics/debugger_link.h"
#include "net/net_socket.h"
#include "net/native_calls.h"
#include "net/http_builtins.h"
#include "net/http_client.h"
#include "diagnostics/profiler.h"
#include "platform/message_box.h"
#include "platform/sdl_video.h"
#include "runtime/builtin_registry.h"
#include "runtime/builtin_variables.h"
#include "runtime/clock.h"
#include "runtime/constants.h"
#include "runtime/error.h"
#include "runtime/format_flags.h"
#include "runtime/freeing_thread.h"
#include "runtime/gc.h"
#include "runtime/global_lock.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/run_state.h"
#include "runtime/runtime_globals.h"
#include "runtime/random.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/variable_builtins.h"
#include "runtime/variable_registry.h"
#include "runtime/variable_targets.h"
#include "vm/breakpoints.h"
#include "vm/call_stack.h"
#include "vm/code_object.h"
#include "vm/stdlib/language_builtins.h"
#include "vm/stdlib/math_registration.h"
#include "vm/vm_ops.h"
#include "world/builtins/action_builtins.h"
#include "world/rooms/layer_builtins.h"
#include "world/start/app_shell.h"
#include "world/builtins/builtin_variables.h"
#include "world/instances/instance_builtins.h"
#include "world/start/command_line.h"
#include "world/events/event_dispatch.h"
#include "world/events/event_names.h"
#include "world/frame/frame.h"
#include "world/frame/game_run.h"
#include "world/save/game_save.h"
#include "world/instances/motion_grid.h"
#include "world/frame/game_step.h"
#include "world/rooms/room_change.h"
#include "world/rooms/room_tile_builtins.h"
#include "world/rooms/layer_builtin_support.h"

uint8_t g_run_flag = 0;
bool g_startup_failed = false;
int64_t g_start_time = 0;
int32_t g_load_error_count = 0;
std::string g_load_error_last;
GameChangeRequest g_game_change;

namespace {

bool g_post_load_failed = false;
bool g_video_started = false;  // this pass started the video subsystem

// The words of the run state that a pass starts from: set by run_state_init and again by
// run_state_free, so nothing of one pass reaches the next.
void run_words_reset()
{
    g_run_flag = 0;
    // The end or quit request that ended the previous pass: left standing it would hold back the
    // next game's events and room changes until its first room is entered.
    g_room_request = ROOM_REQUEST_NONE;
    g_debug_paused = 0;
    g_quit_seen = 0;
    g_room_change_mode = 0;
    g_game_tally = 0;
    g_game_counter = -1;
    g_game_meter = 0.0;
    g_cursor_sprite = -1;
    g_step_count = 0;
    g_room_auto_draw = 1;
    g_game_id = 0;
    // An error that ended the previous pass does not silence the next one's reports.
    g_error_abort_pending = 0;
    g_error_happened = 0;
    g_errors_trapped = 0;
    g_error_shown = 0;
    game_captions_reset();
}

// The settings a game may change for the whole process and the counters its ids come from: a game
// started by another one (a game change or a follow-up file) starts with them as a fresh process
// does (the application surface goes back with the view ports, the captions and error_occurred with
// the run state). The listener of the audio engine and its emitters are kept on purpose: they live
// as long as the process (the engine hands the listener whole to each new mixer).
void game_settings_reset()
{
    // Numbers and the interpreter.
    draw_reset_circle_precision();
    compare_epsilon_reset();
    value_epsilon_reset();
    random_set_mode(false);
    date_timezone_reset();
    // What the debug commands switched; an option of the process's command line still holds.
    debug_command_settings_reset(g_command_line_settings.lenient_undefined);
    // Drawing.
    font_settings_reset();
    quad_corner_marks_reset();
    vector_sprite_aa_reset();
    skeleton_slot_blend_reset();
    texture_slot_settings_reset();
    texture_scale_reset();
    transform_stack_reset();
    matrix_stack_reset();
    light_table_reset();
    layer_forced_depth_reset();
    layer_target_room_reset();
    camera_default_reset();
    // The window, the display and the frame.
    window_state_reset();
    frame_timing_method_reset();
    frame_sleep_margin_reset();
    // Sound, network and motion planning.
    audio_settings_reset();
    net_settings_reset();
    planner_settings_reset();
    // A saved game the previous game queued to load is not this game's.
    game_load_pending_reset();
    // Ids: surfaces, layers and their elements, asynchronous requests, vertex formats, physics
    // fixtures and joints count from their first again.
    surface_ids_reset();
    layer_ids_reset();
    async_request_ids_reset();
    vformat_ids_reset();
    physics_fixture_ids_reset();
    physics_joint_ids_reset();
}

// Start-up cannot go on: the run does not start and the player ends with status 1.
void startup_fail()
{
    g_startup_failed = true;
    g_run_flag = 0;
    g_exit_code = 1;
}

// The window or the graphics device could not be made: the game cannot run. The device layer
// has already shown its own reason when it was the device that failed.
void startup_display_failed(const char* what, bool shown)
{
    // A headless message box writes to standard error itself.
    if (shown || !message_box_headless()) load_log_error("%s", what);
    if (!shown) message_box_show(what);
    startup_fail();
}

}  // namespace

namespace {

// Whether a pass of the restart loop holds anything a fatal exit must free: from runtime_init to
// run_state_free.
bool s_pass_live = false;

}  // namespace

bool runtime_init()
{
    s_pass_live = true;
    asset_hooks_install();
    size_t builtin_images_size = 0;
    const uint8_t* builtin_images = builtin_images_default(&builtin_images_size);
    builtin_images_set(builtin_images, builtin_images_size);
    time_init();
    os_services_init();
    // The per-user folder a data file missing from the game folder is looked for in; once the
    // header is read it becomes the game's own save folder (kept for a game started by another).
    if (g_save_folder.empty()) g_save_folder = save_root_folder(false);
    temp_directory_init();
    draw_reset_defaults();
    game_settings_reset();
    constants_register_builtin();
    view_ports_init();
    particles_init();
    run_state_init();
    legacy_audio_globals_init();
    builtin_variables_register_all();
    path_store_init();
    highscore_init();
    pending_lists_reset();
    camera_builtins_register();
    window_pump_messages();
    return true;
}

void startup_load_failed()
{
    g_startup_failed = true;
    g_run_flag = 0;
    if (load_stopped_by_quit()) {
        // Asked to quit while loading: the program ends as a quit does, with nothing to show.
        load_log_info("Loading stopped: the program was asked to quit");
        return;
    }
    // The file as the person typed it; the message's text says where it was looked for.
    const std::string& typed = g_command_line_settings.game_file;
    const char* name = !typed.empty()                ? typed.c_str()
                       : g_data_file_name.empty() ? g_data_file_path.c_str()
                                                  : g_data_file_name.c_str();
    load_error_show(name);
    if (g_relaunch_mode == 1) {
        // A game started by another game ends instead of ending the process.
        load_log_info("Relaunched game cannot be loaded: ending the game");
        return;
    }
    g_exit_code = 1;
}

void game_startup()
{
    load_log_info("Starting");
    load_log_info("Start-up numbers: %d %d %d %d", 1, 0, 999, 32908);
    global_lock_create();
    load_error_clear();
    g_data_file_name = g_data_file_path;
    g_data_file_dialog_forbidden = g_command_line_settings.batch;
    if (!data_file_open()) return startup_load_failed();
    g_start_time = int64_t(std::time(nullptr));
    if (!data_file_prepass(g_data_file_image, g_data_file_size)) return startup_load_failed();
    std::string why;
    if (!sdl_video_start(why)) {
        std::string text = "Cannot open the game window: " + why;
        return startup_display_failed(text.c_str(), false);
    }
    g_video_started = true;
    g_window_close_requested = false;
    window_create(g_window_width, g_window_height);
    if (!g_main_window) return startup_display_failed("Cannot open the game window: the window could not be created", false);
    if (!display_setup()) return startup_display_failed("Cannot start the graphics device", true);
    // The picture stores' textures are made on the new device right after the display set-up (at
    // the first start-up the stores are still empty: the game loads after the device).
    load_log_info("Rebuilding the textures of the backgrounds");
    background_store_rebuild_textures();
    load_log_info("Rebuilding the textures of the sprites");
    sprite_store_rebuild_textures();
    g_input_record_on = g_command_line_settings.recording;
    g_input_playback_on = g_command_line_settings.playback;
    g_input_record_path = g_command_line_settings.input_file;
    g_joystick_off = g_command_line_settings.direct_input_off;
    g_native_calls_disabled = g_command_line_settings.extension_calls_blocked;
    input_init();
    // Under -batch nobody watches the run: a recording or playback that cannot be done ends the
    // player (input_record_open has said why) instead of playing on without it.
    if (g_command_line_settings.batch && (g_command_line_settings.recording || g_command_line_settings.playback) &&
        !g_input_record_file) {
        startup_fail();
        return;
    }
    gamepads_start();
    splash_show();
    window_pump_messages();
    gpu_begin_frame();
    particle_textures_init();
    vm_debug_state_init();
    // The debugger link listens when the command line asks for a debug run or the options file
    // asks for a link (its debugger key, or a debugger host with a port).
    if (g_debugging_off == 0 && (g_command_line_settings.debug_run || g_debugger_requested))
        g_debugger_holds_start = debugger_startup(true, g_debugger_port);
    // The high-score table needs no object of its own: highscore_init made it ready above.
    load_log_info("Loading the game");
    if (!game_load()) {
        if (!g_post_load_failed) return startup_load_failed();
        g_startup_failed = true;
        if (g_relaunch_mode != 1) g_exit_code = 1;
        return;
    }
    if (g_load_error_count > 0) {
        const std::string text = std::to_string(g_load_error_count) + " load errors, the last: " + g_load_error_last;
        error_show(text.c_str(), true);
    }
    if (g_unsupported_count > 0) {
        char text[1280];
        std::snprintf(text, sizeof text, "The game uses %d item(s) this player does not support; the last: %s",
                      static_cast<int>(g_unsupported_count), g_unsupported_text);
        // The game cannot run here: the process says so by its status too.
        g_exit_code = 1;
        error_show(text, true);
    }
}

bool game_load()
{
    std::srand(unsigned(std::time(nullptr)));
    if (!data_file_load()) {
        load_log_debug("The data file could not be loaded");
        return false;
    }
    effect_sprites_bind();
    // The default camera is there for the global-init code and the first room's creation code.
    default_camera_create();
    variable_flags_reset();
    load_log_info("Post-load");
    if (!data_file_post_load()) {
        // The failing step has shown its own message.
        g_post_load_failed = true;
        return false;
    }
    load_log_info("Starting the run");
    run_start();
    audio_post_startup_event();
    return true;
}

namespace {

// The drawing family, in its fixed order, with the room tiles inside it.
void builtins_register_drawing()
{
    drawing_builtins_register(room_tile_builtins_register);
}

// The runtime family, in its fixed order: events, native-library calls (unless switched off),
// handles, debug, priority and caption, GIF recording (newer files), alarms, variables by name,
// clipboard, dates, game speed and the options query.
void builtins_register_runtime()
{
    runtime_event_builtins_register();
    native_builtins_register();
    runtime_handle_builtins_register();
    debug_builtins_register();
    call_stack_builtins_register();
    runtime_priority_caption_register();
    if (g_format.new_systems) gif_builtins_register();
    runtime_alarm_builtins_register();
    variables_by_name_register();
    clipboard_builtins_register();
    date_builtins_register();
    runtime_speed_options_register();
}

// The networking family; the packet log follows the command line.
void builtins_register_networking()
{
    g_net_packet_log = g_command_line_settings.packet_log;
    net_builtins_register();
}

// The file family, with the HTTP built-ins in the places it keeps for them.
void builtins_register_files()
{
    file_builtins_register();
    http_builtins_register();
}

// The operating-system family: what exists of it so far (the language-support built-ins that end it).
void builtins_register_os()
{
    os_builtins_register();
    language_builtins_register();
}

}  // namespace

void builtins_register_all()
{
    // Byte code links to built-ins by table index: the families are entered once per table,
    // in this fixed order. A later load (a restart, another file, a test's next image) links
    // against the same entries; appending them again would only grow the table, since a
    // lookup finds the first entry of a name.
    if (g_builtins.families_registered) {
        load_log_debug("Built-ins already registered: %d", g_builtins.count);
        return;
    }
    struct Family {
        const char* name;
        void (*register_all)();  // null: not part of the player yet
    };
    static const Family families[] = {
        {"high-score table", highscore_load}, {"instance", builtins_register_instance},
        {"math", builtins_register_math}, {"drawing", builtins_register_drawing},
        {"actions", builtins_register_actions},          {"files", builtins_register_files},
        {"assets", builtins_register_assets},
        {"user input", builtins_register_user_input},       {"3D", builtin_registration_3d},
        {"particles", builtins_register_particles},  {"runtime", builtins_register_runtime},
        {"data structures", ds_builtins_register}, {"audio", builtins_register_audio},
        {"physics", builtins_register_physics},{"gamepads", builtins_register_gamepad},
        {"buffers", buffer_builtins_register},          {"vertex buffers", vbuffer_builtins_register},
        {"networking", builtins_register_networking},       {"shaders", shader_register_builtins},
        {"vertex formats", vformat_builtins_register},   {"online service", builtins_register_service},
        {"stubs", builtins_register_stubs},            {"operating system", builtins_register_os},
        {"warning stubs", builtins_register_warning_stubs},    {"layers", layer_builtins_register},
    };
    for (const Family& f : families) {
        if (!f.register_all) {
            load_log_debug("Built-ins: %s: not part of the player yet", f.name);
            continue;
        }
        load_log_info("Built-ins: %s", f.name);
        f.register_all();
    }
    g_builtins.families_registered = true;
    load_log_info("Built-ins registered: %d", g_builtins.count);
}

void shutdown_input_audio_profiler()
{
    input_shutdown();
    audio_shutdown();
    debugger_link_destroy();
    profiler_flush();
    profiler_destroy();
}

void runtime_shutdown()
{
    http_shutdown();
    gestures_shutdown();
    gc_wait_idle();
    ds_destroy_all();
    model3d_destroy_all();
    gif_recordings_free_all();
    file_slots_free();
    buffer_shutdown();
    gc_shutdown();
    gc_free_thread_stop();
    os_event_list_refresh();
    highscore_save();
    dialogs_reset();
    // Every producer has stopped: requests still listed run their clean-ups and go.
    async_requests_reset();
    net_close_all();
    service_shutdown();
    constants_free();
    builtins_free();
    builtin_variables_clear();
    motion_grids_free_all();
    room_store_free();
    // The object lists go first: each instance deleted below would otherwise be looked for in
    // them, one search per instance.
    object_instances_clear_all();
    instances_destroy_all();
    carry_over_free();
    event_lists_free();
    // Sprites, backgrounds, fonts, shaders, cameras and legacy sounds go through the stores' own hooks.
    asset_stores_free();
    vbuffers_free_all();
    vformat_free_all();
    particles_free_all();
    physics_fixtures_free_all();
    // Code objects and the interpreter's string texts point into (or were made from) the file
    // image: they go before it, so a later pass builds its own from nothing.
    code_table_clear();
    code_locals_clear();
    vm_strings_clear();
    variable_tables_free();
    // The flags mark variables of the tables just freed: they go with them.
    variable_flags_resize(0);
    draw_reset_text_and_colour();
    event_names_free();
    languages_free();
    general_info_reset();
    data_file_free();
    // Surfaces own texture slots and their records: freed before the slots and the device go.
    surface_free_all();
    texture_slots_free_all();
    gpu_shutdown();
    window_destroy();
    if (g_video_started) {
        sdl_video_stop();
        g_video_started = false;
    }
    image_library_shutdown();
    // Last: no game code runs after this, so no native call can follow.
    extcall_free_all();
}

void fatal_exit_free()
{
    if (!s_pass_live) return;
    s_pass_live = false;  // once: a fault while freeing must not come back here
    // A fatal error has happened: clean-up events of the rooms being freed must not run.
    g_error_happened = 1;
    rooms_in_play_free();
    carry_over_free();
    shutdown_input_audio_profiler();
    runtime_shutdown();
    run_state_free();
}

void relaunch_prepare()
{
    if (g_game_change.requested) {
        std::vector<std::string> args = {g_program_path, COMMAND_LINE_OPTIONS[8], g_game_change.file};
        if (!g_game_change.parameter.empty()) {
            std::printf("%s\n", g_game_change.parameter.c_str());
            // One argument, however many spaces it holds.
            args.push_back(g_game_change.parameter);
        }
        g_command_line = std::move(args);
        g_relaunch_mode = 1;
        g_restart_flag = 1;
        g_game_change = GameChangeRequest{};
        g_game_change_pending = 0;  // the next game starts without the request that ended this one
        // g_save_folder stays this game's save folder: the next game's file may lie there.
        return;
    }
    if (!g_command_line_settings.follow_up_file.empty()) {
        g_command_line = {g_program_path, COMMAND_LINE_OPTIONS[8], g_command_line_settings.follow_up_file};
        g_relaunch_mode = 0;
        g_restart_flag = 1;
        g_command_line_settings.follow_up_file.clear();
        g_save_folder.clear();
    }
}

void relaunch_mode_set(int32_t, int32_t value) { g_relaunch_mode = value; }

void run_state_init()
{
    run_words_reset();
    // Each pass reports the unsupported items of its own game.
    g_unsupported_count = 0;
    g_unsupported_text[0] = '\0';
    g_startup_failed = false;
    g_post_load_failed = false;
    g_load_error_count = 0;
    g_load_error_last.clear();
    // error_last starts empty: the previous pass's last error is not this game's.
    if (g_last_error_text) text_release(g_last_error_text);
    g_last_error_text = nullptr;
}

void run_state_free()
{
    // The pass is over: a fatal error from now on has nothing of it to free.
    s_pass_live = false;
    g_data_file_path.clear();
    g_data_file_dir.clear();
    run_words_reset();
    // Shut-down has released every object; a container left by a pass that ended early goes here.
    if (g_global_object) {
        object_release(g_global_object, false);
        g_global_object = nullptr;
    }
    // The records released objects left for reuse belong to this pass: the next game starts
    // without them.
    object_free_list_clear();
}
