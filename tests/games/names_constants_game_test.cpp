// tests/games/names_constants_game_test.cpp: the built-in named constants as games see them. A
// game reads every constant of the table below by name through the standard library's built-ins
// object and through the asset-or-constant lookup, and prints what it got; games of the newer and
// the older systems and a game that forbids native calls each see their own groups. A second game
// hands constants to the built-ins that take them: event numbers, container kinds, buffer data
// types, asset kinds and colours (judged by the CSS colour keywords through the frame's pixels).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"

namespace {

// Which games get a constant.
enum Group { ALWAYS, NEWER, OLDER, NATIVE };

// One row of TABLE: a name, the number a game should see for it, and the games that have it.
// Values may repeat, as path_kind_straight and path_end_stop are both 0, but names must be unique,
// because the results are collected in maps by name and their sizes are compared with the number
// of names asked for.
struct Constant {
    std::string name;
    // Held as a double so that one comparison serves pi, the negative keywords and the hex masks
    // alike; the largest mask, 0x40000000, is still exact in a double.
    double value;
    // Decides whether a given run expects the value or expects the name to be missing.
    Group group;
};

// The table: one constant a line, "name value", with "newer" for the games of the newer systems
// only, "older" for those of the older systems only and "native" for games that allow native
// library calls. The values are the numbers the built-ins take and give for these names.
const char* const TABLE = R"(
# booleans, pi and the instance keywords
true 1
false 0
pi 3.141592653589793
self -1
other -2
all -3
noone -4
global -5
# asset kinds (the asset-type built-in)
asset_unknown -1
asset_object 0
asset_sprite 1
asset_sound 2
asset_room 3
asset_background 4
asset_path 5
asset_script 6
asset_font 7
asset_timeline 8
asset_shader 9
# keys
vk_nokey 0
vk_anykey 1
vk_backspace 8
vk_tab 9
vk_enter 13
vk_shift 16
vk_control 17
vk_alt 18
vk_pause 19
vk_escape 27
vk_space 32
vk_pageup 33
vk_pagedown 34
vk_end 35
vk_home 36
vk_left 37
vk_up 38
vk_right 39
vk_down 40
vk_printscreen 44
vk_insert 45
vk_delete 46
vk_numpad0 96
vk_numpad1 97
vk_numpad2 98
vk_numpad3 99
vk_numpad4 100
vk_numpad5 101
vk_numpad6 102
vk_numpad7 103
vk_numpad8 104
vk_numpad9 105
vk_multiply 106
vk_add 107
vk_subtract 109
vk_decimal 110
vk_divide 111
vk_f1 112
vk_f2 113
vk_f3 114
vk_f4 115
vk_f5 116
vk_f6 117
vk_f7 118
vk_f8 119
vk_f9 120
vk_f10 121
vk_f11 122
vk_f12 123
vk_lshift 160
vk_rshift 161
vk_lcontrol 162
vk_rcontrol 163
vk_lalt 164
vk_ralt 165
# mouse buttons
mb_any -1
mb_none 0
mb_left 1
mb_right 2
mb_middle 3
# native calling conventions
native_callee_cleans 0 native
native_caller_cleans 12 native
# event types
event_create 0
event_destroy 1
event_alarm 2
event_step 3
event_collision 4
event_keyboard 5
event_mouse 6
event_other 7
event_draw 8
event_key_press 9
event_key_release 10
event_clean_up 12
event_gesture 13
event_pre_create 14
# step events
event_step_normal 0
event_step_begin 1
event_step_end 2
# mouse events
event_mouse_left 0
event_mouse_right 1
event_mouse_middle 2
event_mouse_no_button 3
event_mouse_left_pressed 4
event_mouse_right_pressed 5
event_mouse_middle_pressed 6
event_mouse_left_released 7
event_mouse_right_released 8
event_mouse_middle_released 9
event_mouse_enter 10
event_mouse_leave 11
event_global_left 50
event_global_right 51
event_global_middle 52
event_global_left_pressed 53
event_global_right_pressed 54
event_global_middle_pressed 55
event_global_left_released 56
event_global_right_released 57
event_global_middle_released 58
event_mouse_wheel_up 60
event_mouse_wheel_down 61
# other events
event_outside_room 0
event_boundary 1
event_game_start 2
event_game_end 3
event_room_start 4
event_room_end 5
event_no_more_lives 6
event_animation_end 7
event_path_end 8
event_no_more_health 9
event_user0 10
event_user1 11
event_user2 12
event_user3 13
event_user4 14
event_user5 15
event_user6 16
event_user7 17
event_user8 18
event_user9 19
event_user10 20
event_user11 21
event_user12 22
event_user13 23
event_user14 24
event_user15 25
event_close_button 30
event_outside_view0 40
event_outside_view1 41
event_outside_view2 42
event_outside_view3 43
event_outside_view4 44
event_outside_view5 45
event_outside_view6 46
event_outside_view7 47
event_boundary_view0 50
event_boundary_view1 51
event_boundary_view2 52
event_boundary_view3 53
event_boundary_view4 54
event_boundary_view5 55
event_boundary_view6 56
event_boundary_view7 57
event_animation_update 58
# asynchronous events
event_async_image_loaded 60
event_async_sound_loaded 61
event_async_http 62
event_async_dialog 63
event_async_purchase 66
event_async_cloud 67
event_async_networking 68
event_async_online_service 69
event_async_social 70
event_async_push_notification 71
event_async_save_load 72
event_async_audio_recording 73
event_async_audio_playback 74
event_async_system 75
# draw events
event_draw_normal 0
event_draw_gui 64
event_draw_begin 72
event_draw_end 73
event_draw_gui_begin 74
event_draw_gui_end 75
event_draw_pre 76
event_draw_post 77
# paths
path_kind_straight 0
path_kind_smooth 1
path_end_stop 0
path_end_restart 1
path_end_continue 2
path_end_reverse 3
# tile data
tile_index_mask 0x7FFFF
tile_mirror 0x10000000
tile_flip 0x20000000
tile_rotate 0x40000000
# gesture events
event_gesture_tap 0 newer
event_gesture_double_tap 1 newer
event_gesture_drag_start 2 newer
event_gesture_dragging 3 newer
event_gesture_drag_end 4 newer
event_gesture_flick 5 newer
event_gesture_pinch_start 6 newer
event_gesture_pinch_in 7 newer
event_gesture_pinch_out 8 newer
event_gesture_pinch_end 9 newer
event_gesture_rotate_start 10 newer
event_gesture_rotating 11 newer
event_gesture_rotate_end 12 newer
event_global_gesture_tap 64 newer
event_global_gesture_double_tap 65 newer
event_global_gesture_drag_start 66 newer
event_global_gesture_dragging 67 newer
event_global_gesture_drag_end 68 newer
event_global_gesture_flick 69 newer
event_global_gesture_pinch_start 70 newer
event_global_gesture_pinch_in 71 newer
event_global_gesture_pinch_out 72 newer
event_global_gesture_pinch_end 73 newer
event_global_gesture_rotate_start 74 newer
event_global_gesture_rotating 75 newer
event_global_gesture_rotate_end 76 newer
# layer element kinds
layer_element_background 1 newer
layer_element_instance 2 newer
layer_element_sprite 4 newer
layer_element_tilemap 5 newer
layer_element_particle_system 6 newer
layer_element_tile 7 newer
# background slots of a room
room_background_slots 8 older
# colours (0xBBGGRR)
colour_aqua 0xFFFF00
colour_black 0x000000
colour_blue 0xFF0000
colour_dark_grey 0xA9A9A9
colour_fuchsia 0xFF00FF
colour_grey 0x808080
colour_green 0x008000
colour_lime 0x00FF00
colour_light_grey 0xD3D3D3
colour_maroon 0x000080
colour_navy 0x800000
colour_olive 0x008080
colour_orange 0x00A5FF
colour_purple 0x800080
colour_red 0x0000FF
colour_silver 0xC0C0C0
colour_teal 0x808000
colour_white 0xFFFFFF
colour_yellow 0x00FFFF
# blend modes and factors
blend_normal 0
blend_add 1
blend_max 2
blend_subtract 3
blend_zero 1
blend_one 2
blend_src_colour 3
blend_inv_src_colour 4
blend_src_alpha 5
blend_inv_src_alpha 6
blend_dest_alpha 7
blend_inv_dest_alpha 8
blend_dest_colour 9
blend_inv_dest_colour 10
blend_src_alpha_saturate 11
# primitives
primitive_point_list 1
primitive_line_list 2
primitive_line_strip 3
primitive_triangle_list 4
primitive_triangle_strip 5
primitive_triangle_fan 6
# text alignment
align_left 0
align_centre 1
align_right 2
align_top 0
align_middle 1
align_bottom 2
# matrices, comparisons, mip-maps, surface formats, frame pacing
matrix_view 0
matrix_projection 1
matrix_world 2
compare_never 1
compare_less 2
compare_equal 3
compare_less_equal 4
compare_greater 5
compare_not_equal 6
compare_greater_equal 7
compare_always 8
mip_filter_point 0
mip_filter_linear 1
mip_filter_anisotropic 2
mip_off 0
mip_on 1
mip_marked_only 2
surface_rgba8 0
surface_rgba16_float 1
surface_rgba32_float 2
frame_pacing_timer 0
frame_pacing_vblank 1
# cursors
cursor_default 0
cursor_none -1
cursor_arrow -2
cursor_cross -3
cursor_beam -4
cursor_size_nesw -6
cursor_size_ns -7
cursor_size_nwse -8
cursor_size_we -9
cursor_up_arrow -10
cursor_hourglass -11
cursor_drag -12
cursor_no -13
cursor_app_start -19
cursor_help -20
cursor_hand -21
cursor_size_all -22
# particles and effects
particle_shape_pixel 0
particle_shape_disk 1
particle_shape_square 2
particle_shape_line 3
particle_shape_star 4
particle_shape_circle 5
particle_shape_ring 6
particle_shape_sphere 7
particle_shape_flare 8
particle_shape_spark 9
particle_shape_explosion 10
particle_shape_cloud 11
particle_shape_smoke 12
particle_shape_snow 13
particle_distribution_linear 0
particle_distribution_gaussian 1
particle_distribution_inverse_gaussian 2
particle_region_rectangle 0
particle_region_ellipse 1
particle_region_diamond 2
particle_region_line 3
effect_explosion 0
effect_ring 1
effect_ellipse 2
effect_firework 3
effect_smoke 4
effect_smoke_up 5
effect_star 6
effect_spark 7
effect_flare 8
effect_cloud 9
effect_rain 10
effect_snow 11
effect_small 0
effect_medium 1
effect_large 2
# cull modes
cull_none 0 newer
cull_clockwise 1 newer
cull_counterclockwise 2 newer
# vertex formats
vertex_type_float1 1
vertex_type_float2 2
vertex_type_float3 3
vertex_type_float4 4
vertex_type_colour 5
vertex_type_ubyte4 6
vertex_usage_position 1
vertex_usage_colour 2
vertex_usage_normal 3
vertex_usage_texcoord 4
# sprites and backgrounds
bbox_automatic 0
bbox_full_image 1
bbox_manual 2
mask_precise 0
mask_rectangle 1
mask_ellipse 2
mask_diamond 3
sprite_speed_per_second 0
sprite_speed_per_frame 1
gradient_horizontal 0
gradient_vertical 1
gradient_rectangle 2
gradient_ellipse 3
gradient_double_horizontal 4
gradient_double_vertical 5
# audio
falloff_none 0
falloff_inverse_distance 1
falloff_inverse_distance_clamped 2
falloff_linear_distance 3
falloff_linear_distance_clamped 4
falloff_exponent_distance 5
falloff_exponent_distance_clamped 6
audio_mono 0
audio_stereo 1
audio_positional 2
sound_kind_normal 0
sound_kind_music 1
sound_kind_multimedia 3
# containers, buffers and files
ds_kind_map 1
ds_kind_list 2
ds_kind_stack 3
ds_kind_queue 4
ds_kind_grid 5
ds_kind_priority 6
buffer_fixed 0
buffer_grow 1
buffer_wrap 2
buffer_network_order 3
buffer_u8 1
buffer_s8 2
buffer_u16 3
buffer_s16 4
buffer_u32 5
buffer_s32 6
buffer_f16 7
buffer_f32 8
buffer_f64 9
buffer_bool 10
buffer_string 11
buffer_u64 12
buffer_text 13
buffer_seek_start 0
buffer_seek_relative 1
buffer_seek_end 2
file_attribute_read_only 1
file_attribute_hidden 2
file_attribute_system 4
file_attribute_folder 16
file_attribute_archive 32
file_mode_read 0
file_mode_write 1
file_mode_read_write 2
# networking and native calls
socket_tcp 0
socket_udp 1
socket_websocket 6
network_event_connect 1
network_event_disconnect 2
network_event_data 3
network_event_non_blocking_connect 4
network_config_connect_timeout 0
network_config_non_blocking_connect 1
network_config_reliable_udp 2
network_config_unreliable_udp 3
network_config_avoid_time_wait 4
native_real 0
native_text 1
# physics
physics_debug_shapes 1
physics_debug_joints 2
physics_debug_centres_of_mass 4
physics_debug_boxes 8
physics_debug_pairs 64
physics_particle_flag_liquid 0
physics_particle_flag_zombie 2
physics_particle_flag_wall 4
physics_particle_flag_spring 8
physics_particle_flag_elastic 16
physics_particle_flag_viscous 32
physics_group_flag_solid 1
physics_group_flag_rigid 2
physics_particle_data_flags 1
physics_particle_data_position 2
physics_particle_data_velocity 4
physics_particle_data_colour 8
physics_particle_data_user 16
physics_joint_anchor_1_x 0
physics_joint_anchor_1_y 1
physics_joint_anchor_2_x 2
physics_joint_anchor_2_y 3
physics_joint_reaction_force_x 4
physics_joint_reaction_force_y 5
physics_joint_reaction_torque 6
physics_joint_motor_speed 7
physics_joint_angle 8
physics_joint_motor_torque 9
physics_joint_max_motor_torque 10
physics_joint_translation 11
physics_joint_speed 12
physics_joint_motor_force 13
physics_joint_max_motor_force 14
physics_joint_length_1 15
physics_joint_length_2 16
physics_joint_damping_ratio 17
physics_joint_frequency 18
physics_joint_lower_angle_limit 19
physics_joint_upper_angle_limit 20
physics_joint_angle_limits 21
physics_joint_max_length 22
physics_joint_max_torque 23
physics_joint_max_force 24
# gamepads, time zone, game speed, process priority
gamepad_face1 0x8001
gamepad_face2 0x8002
gamepad_face3 0x8003
gamepad_face4 0x8004
gamepad_shoulder_left 0x8005
gamepad_shoulder_right 0x8006
gamepad_trigger_left 0x8007
gamepad_trigger_right 0x8008
gamepad_select 0x8009
gamepad_start 0x800A
gamepad_stick_left 0x800B
gamepad_stick_right 0x800C
gamepad_pad_up 0x800D
gamepad_pad_down 0x800E
gamepad_pad_left 0x800F
gamepad_pad_right 0x8010
gamepad_axis_left_x 0x8011
gamepad_axis_left_y 0x8012
gamepad_axis_right_x 0x8013
gamepad_axis_right_y 0x8014
timezone_local 0
timezone_utc 1
game_speed_fps 0
game_speed_microseconds 1
priority_idle -3
priority_lowest -2
priority_below_normal -1
priority_normal 0
priority_above_normal 1
priority_high 2
priority_realtime 3
# the operating-system family
os_unknown -1
os_desktop_linux 0
os_desktop_other 1
os_desktop_third 2
os_handheld_a 3
os_handheld_b 4
os_console 5
os_browser 6
device_desktop 0
device_tablet 1
device_phone 2
device_emulator 3
browser_not_a_browser -1
browser_unknown 0
browser_first 1
browser_second 2
browser_third 3
browser_fourth 4
browser_fifth 5
display_landscape 0
display_landscape_flipped 1
display_portrait 2
display_portrait_flipped 3
display_orientation_any 4
display_orientation_unknown 5
os_legacy_desktop 0 older
os_legacy_other 1 older
os_permission_denied -1 newer
os_permission_unknown 0 newer
os_permission_granted 1 newer
)";

// Turns TABLE into rows, in table order. The line "cull_clockwise 1 newer" becomes the name
// cull_clockwise, the value 1 and the group NEWER; "vk_tab 9" has no third word and becomes
// ALWAYS.
std::vector<Constant> constants()
{
    std::vector<Constant> out;
    std::istringstream lines(TABLE);
    std::string line;
    while (std::getline(lines, line)) {
        // The raw string starts with a line break, so its first line is empty; that line and the
        // '#' headings carry no constant.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        Constant c;
        std::string value, group;
        // When the third word is absent the extraction fails and group stays empty, which the
        // group choice below takes as ALWAYS.
        words >> c.name >> value >> group;
        c.value = std::strtod(value.c_str(), nullptr);
        // Values written in hex are read again as base 16 integers, a form that accepts the 0x
        // prefix: 0x7FFFF gives 524287. Decimal values, pi and the negative ones keep what strtod
        // gave.
        if (value.find("0x") != std::string::npos) c.value = double(std::strtoll(value.c_str(), nullptr, 16));
        // A third word other than these three also ends up as ALWAYS, so a misspelt group makes
        // every run expect the constant.
        c.group = group == "newer" ? NEWER : group == "older" ? OLDER : group == "native" ? NATIVE : ALWAYS;
        out.push_back(c);
    }
    return out;
}

// The game: every name of `through_builtins` read from the built-ins object (as instance-variable
// names, so that the variable table links them by name), printed as "k <name> <value>"; then
// every name of `looked_up` passed to asset_get_index, printed as "a <name> <value>".
std::string reading_game(const std::string& header, const std::vector<std::string>& through_builtins,
                         const std::vector<std::string>& looked_up)
{
    // The text is built in the order the harness format uses in the other games: header, the
    // built-ins called, the byte code, then the objects, the room and its instance. All the work
    // is in the create event of one instance, so each name is printed once.
    std::string g = header + "\nfunction debug_message\nfunction game_end\nfunction string\nfunction asset_get_index\nasm\n";
    // The position of a name in this list is its variable number: the first is 100000, the next
    // 100001. The read loop below counts the same way, so both must walk through_builtins in the
    // same order.
    g += ".instvar";
    for (const std::string& n : through_builtins) g += " " + n;
    g += "\n.code create\n";
    for (size_t i = 0; i < through_builtins.size(); ++i) {
        // Each read pushes the label, then the variable, turns the value into text, joins the two
        // and prints them. For vk_tab with the value 9 the line is "k vk_tab 9". The number after
        // '#' picks the name from .instvar, so the name in the label is only there for the test to
        // find the line again.
        g += "push.s \"k " + through_builtins[i] + " \"\nconv.s.v\npush.v globalchain.#" + std::to_string(100000 + i) +
             "\ncall.i string 1\nadd.v.v\ncall.i debug_message 1\ndiscard.v\n";
    }
    // Here the name travels as a string argument at run time and needs no entry in .instvar. That
    // is why names the game lacks can be asked for here, while through_builtins is given only the
    // names the game should have.
    for (const std::string& n : looked_up) {
        g += "push.s \"a " + n + " \"\nconv.s.v\npush.s \"" + n +
             "\"\nconv.s.v\ncall.i asset_get_index 1\ncall.i string 1\nadd.v.v\ncall.i debug_message 1\ndiscard.v\n";
    }
    // The game ends itself once every line is printed; the "end" after exit.i closes the asm
    // section, and the object's create event is then bound to the code.
    g += "call.i game_end 0\ndiscard.v\nexit.i\nend\nobject main\nevent create 0 create\nroom only\ninstance 0 0 main\n";
    return g;
}

// "<name> <number>" lines after the prefix, by name.
std::map<std::string, double> printed(const GameResult& r, const std::string& prefix)
{
    // The lines arrive without their prefix, so "k vk_tab 9" is seen here as "vk_tab 9" and is
    // stored as 9 under vk_tab. A name printed twice takes one entry, the later value winning,
    // which the size checks in the test would show as a shortfall.
    std::map<std::string, double> out;
    for (const std::string& line : r.lines_after(prefix)) {
        const size_t space = line.find(' ');
        // A line with no space has no value to read; it is left out and so also lowers the count
        // the caller checks.
        if (space == std::string::npos) continue;
        out[line.substr(0, space)] = std::strtod(line.c_str() + space + 1, nullptr);
    }
    return out;
}

// b is the expected value and sets the scale. Up to a magnitude of 1 the tolerance is a flat
// 1e-12, so an expected 0 still has a usable margin; above that it grows with b, about 3e-12 for
// pi. The game therefore has to print pi to some twelve digits, not rounded to a few decimals.
bool same(double a, double b) { return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(b)); }

// One run of the reading game: the header that sets what the game is, and the groups of constants
// that follow from it. ALWAYS is not listed, since every run has it.
struct GameKind {
    // Names the run in failure messages and completes the name the game is played under, so it
    // must differ between runs.
    const char* what;
    const char* header;
    Group present_group;   // the conditional group this game has
    // NATIVE has to stand in the second place, which is where the test looks for it. A game that
    // lacks just one group repeats that group to fill both places.
    Group absent_groups[2];  // the ones it lacks
};

// For each kind of game, plays one generated game that reads the constants in both ways, then
// walks the table again and checks each row against the two maps. A row the game should have must
// match its value; a row it should not have must be answered as not found.
TEST(NamesConstantsGame, EveryConstantReadsItsValueByNameInEachKindOfGame)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::vector<Constant> table = constants();
    // Newer systems: their groups and the native conventions. Older systems: their own group.
    // Native calls forbidden by the header: everything of the newer systems but the conventions.
    const GameKind runs[] = {
        {"newer", "header name=constants_newer flags=0x8000 systems=2", NEWER, {OLDER, OLDER}},
        {"older", "header name=constants_older flags=0x8000 systems=1", OLDER, {NEWER, NEWER}},
        {"restricted", "header name=constants_restricted flags=0x9000 systems=2", NEWER, {OLDER, NATIVE}},
    };
    for (const GameKind& run : runs) {
        SCOPED_TRACE(run.what);
        // Native constants do not depend on the newer or older systems but on the header's flags,
        // so they are kept apart from present_group. They are expected in the newer and older runs
        // and missing in the restricted one.
        const bool native = run.absent_groups[1] != NATIVE;
        // In the older run, for example, pi, os_legacy_desktop and native_callee_cleans are
        // present while cull_none is not.
        auto present = [&](const Constant& c) {
            return c.group == ALWAYS || c.group == run.present_group || (c.group == NATIVE && native);
        };
        // read holds only the names expected in this game; all holds the whole table, since the
        // lookup is also asked for the names that should be missing.
        std::vector<std::string> read, all;
        for (const Constant& c : table) {
            all.push_back(c.name);
            // `global` names the global object itself, not the constant.
            if (present(c) && c.name != "global") read.push_back(c.name);
        }
        const GameResult r = game_play(std::string("names_constants_") + run.what, reading_game(run.header, read, all));
        ASSERT_EQ(r.exit_code, 0) << r.describe();
        // The prefixes "k " and "a " separate the two ways of reading, so the same name can appear
        // once in each map.
        const std::map<std::string, double> through_object = printed(r, "k ");
        const std::map<std::string, double> looked_up = printed(r, "a ");
        // These counts come before the value checks because at() throws for a name that was not
        // printed. As fatal assertions they also leave the whole test, so the remaining kinds of
        // game are not played after a shortfall.
        ASSERT_EQ(through_object.size(), read.size()) << r.describe();
        ASSERT_EQ(looked_up.size(), all.size()) << r.describe();
        // `global` is checked through the lookup alone, where it must give -5, because it was left
        // out of the names read from the object.
        for (const Constant& c : table) {
            if (present(c)) {
                EXPECT_TRUE(same(looked_up.at(c.name), c.value)) << c.name << ": " << looked_up.at(c.name);
                if (c.name != "global") {
                    EXPECT_TRUE(same(through_object.at(c.name), c.value)) << c.name << ": " << through_object.at(c.name);
                }
            } else {
                // A constant the game lacks is not found: the lookup answers -1.
                EXPECT_EQ(looked_up.at(c.name), -1) << c.name << " should be missing";
            }
        }
    }
}

// Constants handed to the built-ins that take them: a user event performed by its numbers, the
// six container kinds told apart by ds_exists as each container is made, the byte sizes of the
// buffer data types, the kinds of named assets, and nineteen colours drawn side by side.
const char* const USING_GAME = R"(header name=constants_used flags=0x8000 systems=2 width=190 height=40
function debug_message
function game_end
function string
function event_perform
function ds_exists
function ds_map_create
function ds_list_create
function ds_stack_create
function ds_queue_create
function ds_grid_create
function ds_priority_create
function buffer_sizeof
function asset_get_type
function draw_set_colour
function draw_rectangle
asm
.instvar event_other event_user3 ds_kind_map ds_kind_list ds_kind_stack ds_kind_queue ds_kind_grid ds_kind_priority buffer_u8 buffer_s8 buffer_u16 buffer_s16 buffer_u32 buffer_s32 buffer_f16 buffer_f32 buffer_f64 buffer_bool buffer_u64 asset_object asset_room asset_font asset_shader colour_aqua colour_black colour_blue colour_dark_grey colour_fuchsia colour_grey colour_green colour_lime colour_light_grey colour_maroon colour_navy colour_olive colour_orange colour_purple colour_red colour_silver colour_teal colour_white colour_yellow
@CODES@
end
object main
event create 0 create
event other 13 user3
event draw 0 draw
room only width=190 height=40 speed=30
instance 0 0 main
font caption_font
shader tint_shader
)";

// Byte code that prints "label value". value_code must leave exactly one value on the stack and
// end with a line break, because the call to string is appended directly to it and consumes that
// value.
std::string print_line(const std::string& label, const std::string& value_code)
{
    return "push.s \"" + label + " \"\nconv.s.v\n" + value_code + "call.i string 1\nadd.v.v\ncall.i debug_message 1\ndiscard.v\n";
}

// Pushes the constant at the given place in USING_GAME's .instvar line, counted from 0. The places
// used are 0 and 1 for the event numbers, 2 to 7 for the container kinds, 8 to 18 for the buffer
// types, 19 to 22 for the asset kinds and 23 to 41 for the colours. Inserting a name in that line
// moves every place after it.
std::string constant(int slot) { return "push.v globalchain.#" + std::to_string(100000 + slot) + "\n"; }

// Writes the three code entries the events of `main` refer to and puts them into USING_GAME. The
// create code prints everything checked as text, user3 shows that the event call arrived, and draw
// paints the colours and ends the game.
std::string using_game()
{
    // Arguments are pushed last first throughout this code: event_user3 goes on the stack before
    // event_other, so the call reads event_perform(event_other, event_user3), that is 7 and 13,
    // the pair under which user3 is bound.
    std::string create = ".code create\n";
    // Other event 13 through the two constants.
    create += constant(1) + constant(0) + "call.i event_perform 2\ndiscard.v\n";
    // After each container is made (the first of its kind, so id 0), which kinds id 0 exists as.
    const char* const makers[] = {"ds_map_create 0", "ds_list_create 0", "ds_stack_create 0", "ds_queue_create 0",
                                  "push.d 2\nconv.d.v\npush.d 2\nconv.d.v\ncall.i ds_grid_create 2", "ds_priority_create 0"};
    // Six containers times six kinds give 36 lines, in the order the test indexes them. After the
    // map and the list are made (made = 1) the lines are "ds 1 0 1", "ds 1 1 1", "ds 1 2 0" and so
    // on to kind 5.
    for (int made = 0; made < 6; ++made) {
        const std::string maker = makers[made];
        // Five makers are a bare function name and argument count that still need the call
        // instruction. The grid takes a width and height, so its text already holds the pushes and
        // its own call; starting with "push" is what marks it. The returned id is dropped in both
        // cases.
        create += maker.rfind("push", 0) == 0 ? maker + "\ndiscard.v\n" : "call.i " + maker + "\ndiscard.v\n";
        for (int kind = 0; kind < 6; ++kind)
            create += print_line("ds " + std::to_string(made) + " " + std::to_string(kind),
                                 constant(2 + kind) + "push.d 0\nconv.d.v\ncall.i ds_exists 2\n");
    }
    const char* const types[] = {"u8", "s8", "u16", "s16", "u32", "s32", "f16", "f32", "f64", "bool", "u64"};
    // The order of types must follow the buffer names in .instvar, since t selects both the label
    // and the place: t = 6 labels the line f16 and pushes place 14, buffer_f16.
    for (int t = 0; t < 11; ++t) create += print_line(std::string("size ") + types[t], constant(8 + t) + "call.i buffer_sizeof 1\n");
    const char* const assets[] = {"main", "only", "caption_font", "tint_shader"};
    // Each asset is printed twice, once with the kind the built-in reports for its name and once
    // with the constant for that kind. The four names are an object, a room, a font and a shader,
    // in the order of places 19 to 22.
    for (int a = 0; a < 4; ++a) {
        create += print_line(std::string("type ") + assets[a], "push.s \"" + std::string(assets[a]) + "\"\nconv.s.v\ncall.i asset_get_type 1\n");
        create += print_line(std::string("kind ") + assets[a], constant(19 + a));
    }
    // The create code does not end the game, unlike the one in reading_game: the draw event still
    // has to run for there to be a frame to look at.
    create += "exit.i\n";
    // Prints "user3 1" each time the event runs, so the number of such lines tells how often it
    // was performed.
    std::string user3 = ".code user3\n" + print_line("user3", "push.d 1\nconv.d.v\n") + "exit.i\n";
    // Colour k fills the column 10k .. 10k + 9 of the room.
    std::string draw = ".code draw\n";
    // Nineteen columns of ten pixels fill the room's width of 190 exactly.
    for (int k = 0; k < 19; ++k) {
        draw += constant(23 + k) + "call.i draw_set_colour 1\ndiscard.v\n";
        // With the arguments pushed last first, this is draw_rectangle(10k, 0, 10k + 9, 39, 0):
        // the column's left and top, its right and bottom, and 0 for a filled rectangle. For k = 2
        // it covers x from 20 to 29 over the full height of 40.
        draw += "push.d 0\nconv.d.v\npush.d 39\nconv.d.v\npush.d " + std::to_string(10 * k + 9) + "\nconv.d.v\npush.d 0\nconv.d.v\npush.d " +
                std::to_string(10 * k) + "\nconv.d.v\ncall.i draw_rectangle 5\ndiscard.v\n";
    }
    // Ending the game after the last rectangle means one drawing pass is enough, and all the
    // columns belong to the same frame.
    draw += "call.i game_end 0\ndiscard.v\nexit.i\n";
    std::string g = USING_GAME;
    // 7 is the length of "@CODES@"; the marker stands inside the asm section, so the entries land
    // after .instvar and before "end".
    g.replace(g.find("@CODES@"), 7, create + user3 + draw);
    return g;
}

// The CSS colour keywords of the same names, in the order they are drawn.
const char* const CSS_COLOURS[] = {"00FFFF", "000000", "0000FF", "A9A9A9", "FF00FF", "808080", "008000",
                                   "00FF00", "D3D3D3", "800000", "000080", "808000", "FFA500", "800080",
                                   "FF0000", "C0C0C0", "008080", "FFFFFF", "FFFF00"};

// Plays the one game from using_game and judges it in two ways: the printed lines against fixed
// expectations, and the colours by reading pixels of the captured frame with a python script.
TEST(NamesConstantsGame, ConstantsDriveTheBuiltinsThatTakeThem)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    // Asks the harness to keep frame 1, whose path the pixel script is given below.
    options.frames = {1};
    const GameResult r = game_play("names_constants_used", using_game(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    // Comparing the whole list asks for exactly one performance of the event; none, or a second
    // one, would fail as well as a wrong value.
    EXPECT_EQ(r.lines_after("user3 "), std::vector<std::string>{"1"}) << r.describe();
    // Container j exists as kind i once the containers up to i are made.
    const std::vector<std::string> ds = r.lines_after("ds ");
    // Guards the indexing below, which reads up to element 35.
    ASSERT_EQ(ds.size(), 36u) << r.describe();
    // Element made * 6 + kind belongs to that pair: ds[8] is made 1, kind 2 and must be "1 2 0",
    // as the stack does not exist yet when only the map and the list have been made.
    for (int made = 0; made < 6; ++made)
        for (int kind = 0; kind < 6; ++kind)
            EXPECT_EQ(ds[size_t(made * 6 + kind)], std::to_string(made) + " " + std::to_string(kind) + (kind <= made ? " 1" : " 0"));
    const std::vector<std::string> sizes = r.lines_after("size ");
    EXPECT_EQ(sizes, (std::vector<std::string>{"u8 1", "s8 1", "u16 2", "s16 2", "u32 4", "s32 4", "f16 2", "f32 4",
                                               "f64 8", "bool 1", "u64 8"}));
    // With the prefixes gone both lists should read "main 0", "only 3", "caption_font 7",
    // "tint_shader 9", so they can be compared whole.
    const std::vector<std::string> types = r.lines_after("type "), kinds = r.lines_after("kind ");
    EXPECT_EQ(types, kinds);
    // Two empty lists would also be equal, so the count makes sure that all four assets were
    // printed.
    EXPECT_EQ(types.size(), 4u);
    // The drawn columns against the CSS keyword values.
    std::string script = "from PIL import Image\nimport sys\nim = Image.open(sys.argv[1]).convert('RGB')\n"
                         "print(' '.join('%02X%02X%02X' % im.getpixel((10 * k + 5, 20)) for k in range(19)))\n";
    // The script samples x = 10k + 5 at y = 20, well inside each column, so the exact edges of the
    // rectangles do not matter. It prints red first, while the constants hold blue in the high
    // byte: colour_orange, 0x00A5FF, has to come out as FFA500.
    std::string out;
    ASSERT_TRUE(python_run_code(script, {r.frame_path(1)}, out)) << out;
    std::string want;
    // Builds the same single line the script prints: the colours in drawing order, separated by
    // one space, with the line break from print added in the comparison.
    for (const char* c : CSS_COLOURS) want += (want.empty() ? "" : " ") + std::string(c);
    EXPECT_EQ(out, want + "\n");
}

}  // namespace
