// draw/display_builtins.cpp: colours, the draw colour and alpha, display modes, frame pacing
// settings, the window and pointer, pixel read-back and screenshots.
//
// Each built-in reads its arguments, calls one operation of the graphics or window layer and
// writes its answer in place; a built-in without an answer leaves the result as prepared.
#include "draw/display_builtins.h"

#include <cstdlib>

#include "assets/vector_sprite_draw.h"
#include "draw/room_draw.h"
#include "gfx/colour.h"
#include "gfx/device.h"
#include "gfx/display_mode.h"
#include "gfx/draw_state.h"
#include "gfx/frame_pacer.h"
#include "gfx/main_window.h"
#include "gfx/pipeline_state.h"
#include "gfx/pixel_read.h"
#include "gfx/png_codec.h"
#include "gfx/shapes.h"
#include "gfx/surface.h"
#include "gfx/view_ports.h"
#include "input/window_builtins.h"
#include "input/window_input.h"
#include "platform/system_query.h"
#include "runtime/builtin_args.h"
#include "runtime/clock.h"
#include "runtime/value.h"
#include "runtime/value_array.h"

// g_skeleton_slot_blend lives with skeleton drawing (skeleton/skeleton_draw.cpp).

#define BUILTIN(name) \
    void name(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
// Leaves every parameter but the result unnamed, so a body written with this macro cannot read
// script arguments: naming `args` in it does not compile.
#define BUILTIN_NO_ARGS(name) void name(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)

namespace {

// A double holds every 32-bit unsigned value exactly, so a colour with its top bit set, such as
// 0xFF000000, reaches the script as 4278190080 and not as a negative number.
void set_unsigned(ScriptValue* result, uint32_t v) { value_set_real(result, double(v)); }
void set_flag(ScriptValue* result, bool on) { value_set_real(result, on ? 1.0 : 0.0); }

}  // namespace

// ---- colours ----

uint32_t native_colour_get_red(uint32_t colour) { return colour & 0xFF; }
// Red sits in the lowest byte, green in the next and blue in the third. For 0x302010 the three
// getters answer 16, 32 and 48; the top byte is ignored.
uint32_t native_colour_get_green(uint32_t colour) { return (colour >> 8) & 0xFF; }
uint32_t native_colour_get_blue(uint32_t colour) { return (colour >> 16) & 0xFF; }
// The sum is built unsigned so that negative components and large shifts wrap in a defined way.
// (16, 32, 48) gives 0x302010, while a red of 256 with the others zero gives 0x100, which reads
// back as green 1.
int32_t native_colour_make_rgb(int32_t red, int32_t green, int32_t blue)
{
    // 32-bit arithmetic without masking: an out-of-range component spills into its neighbour.
    return int32_t((uint32_t(blue) << 16) + (uint32_t(green) << 8) + uint32_t(red));
}

// The cast keeps the bit pattern of a negative argument, so -1 is taken as 0xFFFFFFFF and answers
// 255 here.
BUILTIN(builtin_colour_get_red) { value_set_real(result, native_colour_get_red(uint32_t(arg_int(args, 0)))); }
BUILTIN(builtin_colour_get_green) { value_set_real(result, native_colour_get_green(uint32_t(arg_int(args, 0)))); }
BUILTIN(builtin_colour_get_blue) { value_set_real(result, native_colour_get_blue(uint32_t(arg_int(args, 0)))); }

namespace {
enum class HsvPart { hue, saturation, value };
// Converts the whole colour on each call and hands back one of the three results, so a script
// asking for all three parts pays for three conversions.
double hsv_part(const ScriptValue* args, HsvPart part)
{
    double h = 0, s = 0, v = 0;
    colour_to_hsv(uint32_t(arg_int(args, 0)), h, s, v);
    return part == HsvPart::hue ? h : part == HsvPart::saturation ? s : v;
}
}  // namespace

BUILTIN(builtin_colour_get_hue) { value_set_real(result, hsv_part(args, HsvPart::hue)); }
BUILTIN(builtin_colour_get_saturation) { value_set_real(result, hsv_part(args, HsvPart::saturation)); }
BUILTIN(builtin_colour_get_value) { value_set_real(result, hsv_part(args, HsvPart::value)); }

BUILTIN(builtin_colour_make_rgb)
{
    const int32_t r = arg_int(args, 0), g = arg_int(args, 1), b = arg_int(args, 2);
    // The packed value is answered as a signed number, so out-of-range components can make it
    // negative: (-1, 0, 0) answers -1. The HSV counterpart below answers unsigned instead.
    value_set_real(result, native_colour_make_rgb(r, g, b));
}

BUILTIN(builtin_colour_make_hsv)
{
    // Arguments are read at float precision and widened to double for the two colour helpers.
    double h = arg_float(args, 0), s = arg_float(args, 1), v = arg_float(args, 2);
    // Despite the helper's name, the three values clamped here are hue, saturation and value. It
    // has to run before the conversion, which takes them as they stand.
    colour_clamp_rgb(h, s, v);
    set_unsigned(result, colour_from_hsv(h, s, v));
}

BUILTIN(builtin_colour_merge)
{
    const uint32_t a = uint32_t(arg_int(args, 0)), b = uint32_t(arg_int(args, 1));
    const float amount = arg_float(args, 2);
    // The mask drops whatever the merge leaves in the top byte, so the answer lies between 0 and
    // 0xFFFFFF.
    set_unsigned(result, colour_merge(a, b, amount) & 0xFFFFFFu);
}

BUILTIN(builtin_draw_set_colour) { draw_set_colour(uint32_t(arg_int(args, 0))); }
// Only the low 24 bits are answered; alpha has its own getter, which goes through
// `draw_get_alpha`.
BUILTIN_NO_ARGS(builtin_draw_get_colour) { value_set_real(result, g_draw_colour & 0xFFFFFFu); }
BUILTIN(builtin_draw_set_alpha) { draw_set_alpha(arg_float(args, 0)); }
BUILTIN_NO_ARGS(builtin_draw_get_alpha) { value_set_real(result, draw_get_alpha()); }

// ---- display ----

BUILTIN_NO_ARGS(builtin_display_get_width) { value_set_real(result, display_get_width()); }
BUILTIN_NO_ARGS(builtin_display_get_height) { value_set_real(result, display_get_height()); }
BUILTIN_NO_ARGS(builtin_display_get_depth) { value_set_real(result, display_get_depth()); }
BUILTIN_NO_ARGS(builtin_display_get_frequency) { value_set_real(result, display_get_frequency()); }
BUILTIN_NO_ARGS(builtin_display_query_stub) { value_set_real(result, os_query_stub()); }
BUILTIN_NO_ARGS(builtin_display_mouse_get_x) { value_set_real(result, display_mouse_x()); }
BUILTIN_NO_ARGS(builtin_display_mouse_get_y) { value_set_real(result, display_mouse_y()); }
BUILTIN(builtin_display_mouse_set) { display_mouse_set(arg_int(args, 0), arg_int(args, 1)); }

namespace {
// Every mode change is followed by the display reset, whether the change was taken or not.
void answer_mode_change(ScriptValue* result, int changed)
{
    // `changed` was worked out while the caller's arguments were evaluated, so the mode change has
    // already happened when the reset runs. The reset's own outcome does not reach the script.
    display_reset();
    set_flag(result, changed != 0);
}
}  // namespace

BUILTIN(builtin_display_set_size) { answer_mode_change(result, display_set_size(arg_int(args, 0), arg_int(args, 1))); }
BUILTIN(builtin_display_set_depth) { answer_mode_change(result, display_set_depth(arg_int(args, 0))); }
BUILTIN(builtin_display_set_frequency) { answer_mode_change(result, display_set_frequency(arg_int(args, 0))); }
BUILTIN(builtin_display_set_all)
{
    const int w = arg_int(args, 0), h = arg_int(args, 1), f = arg_int(args, 2), d = arg_int(args, 3);
    answer_mode_change(result, display_set_all(w, h, f, d));
}
// Takes its arguments in the same order as the setter above but only asks whether the mode would
// do, so no display reset follows.
BUILTIN(builtin_display_test_all)
{
    const int w = arg_int(args, 0), h = arg_int(args, 1), f = arg_int(args, 2), d = arg_int(args, 3);
    set_flag(result, display_test_all(w, h, f, d) != 0);
}

BUILTIN(builtin_display_reset)
{
    const int level = arg_int(args, 0);
    const bool vsync = arg_bool(args, 1);
    // Only the low byte of the level is passed on: 4 stays 4, 260 also becomes 4, and -1 becomes
    // 255.
    gfx_request_msaa(level & 0xFF);
    gfx_set_vsync(vsync);
    // Unlike the mode setters, this built-in does not call `display_reset` itself; it sets the
    // change countdown to 1 after the new settings have been handed over.
    g_display_change_countdown = 1;
}

BUILTIN(builtin_display_get_outputs)
{
    const double l = arg_double(args, 0), t = arg_double(args, 1), r = arg_double(args, 2), b = arg_double(args, 3);
    // This function owns the list once the call returns and must release it with `delete[]` on
    // both ways out, including when a list comes back with a count of zero.
    DisplayOutputEntry* list = nullptr;
    const int n = display_outputs_list(l, t, r, b, list);
    if (n <= 0 || !list) {
        delete[] list;
        value_make_real_array_from(result, 0, nullptr);
        return;
    }
    // Each output takes eight consecutive reals: four for the clipped rectangle, then four for the
    // full one. Two outputs give a flat array of 16, the second starting at index 8.
    double* reals = new double[size_t(n) * 8];
    for (int i = 0; i < n; ++i) {
        const DisplayOutputEntry& e = list[i];
        double* row = reals + size_t(i) * 8;
        // An output that misses the rectangle answers zeros for its clipped part.
        const bool meets = e.left < r && e.right > l && e.top < b && e.bottom > t;
        // The overlap test is strict, so an output that merely touches the rectangle counts as
        // missing it: one whose left edge is 1920 against a right bound of 1920 gets four zeros
        // here, while its full rectangle is still reported below.
        row[0] = meets ? e.clip_left : 0;
        row[1] = meets ? e.clip_top : 0;
        row[2] = meets ? e.clip_right : 0;
        row[3] = meets ? e.clip_bottom : 0;
        row[4] = e.left;
        row[5] = e.top;
        row[6] = e.right;
        row[7] = e.bottom;
    }
    // The buffer is deleted on the next line, so this call must be finished with it when it
    // returns.
    value_make_real_array_from(result, n * 8, reals);
    delete[] reals;
    delete[] list;
}

// ---- frame settings ----

BUILTIN(builtin_frame_sleep_margin_set) { g_frame_sleep_margin_ms = uint32_t(arg_int(args, 0)); }
BUILTIN_NO_ARGS(builtin_frame_sleep_margin_get) { value_set_real(result, double(g_frame_sleep_margin_ms)); }
// The flag is stored the other way round from the script's number: 0 turns vblank pacing off and 1
// turns it on. Any other number leaves the setting alone, and the getter below undoes the
// inversion.
BUILTIN(builtin_display_set_timing_method)
{
    const int method = arg_int(args, 0);
    if (method == 0) g_vblank_pacing_off = true;
    else if (method == 1) g_vblank_pacing_off = false;
}
BUILTIN_NO_ARGS(builtin_display_get_timing_method) { value_set_real(result, g_vblank_pacing_off ? 0 : 1); }
BUILTIN(builtin_draw_set_auto_draw) { g_room_auto_draw = arg_bool(args, 0) ? 1 : 0; }

// ---- window and pointer ----

BUILTIN_NO_ARGS(builtin_window_centre) { window_centre(); }
BUILTIN_NO_ARGS(builtin_window_get_caption)
{
    const char* caption = window_get_caption();
    // A null caption is answered as an empty string, so the script gets a string either way.
    value_set_string(result, caption ? caption : "");
}
BUILTIN(builtin_window_set_caption) { window_set_caption(arg_string(args, 0), false); }
BUILTIN_NO_ARGS(builtin_window_get_colour) { set_unsigned(result, window_get_colour() & 0xFFFFFFu); }
BUILTIN(builtin_window_set_colour) { window_set_colour(uint32_t(arg_int(args, 0))); }
BUILTIN_NO_ARGS(builtin_window_get_cursor) { value_set_real(result, window_get_cursor()); }
BUILTIN(builtin_window_set_cursor) { window_set_cursor(arg_int(args, 0)); }
BUILTIN_NO_ARGS(builtin_window_get_fullscreen) { set_flag(result, window_get_fullscreen()); }
BUILTIN(builtin_window_set_fullscreen) { window_set_fullscreen(arg_bool(args, 0)); }
BUILTIN_NO_ARGS(builtin_window_get_width) { value_set_real(result, window_client_width()); }
BUILTIN_NO_ARGS(builtin_window_get_height) { value_set_real(result, window_client_height()); }
BUILTIN_NO_ARGS(builtin_window_get_x) { value_set_real(result, window_get_x()); }
BUILTIN_NO_ARGS(builtin_window_get_y) { value_set_real(result, window_get_y()); }
BUILTIN(builtin_window_set_position) { window_set_position(arg_int(args, 0), arg_int(args, 1)); }
BUILTIN(builtin_window_set_size) { window_set_size(arg_int(args, 0), arg_int(args, 1)); }
BUILTIN(builtin_window_set_rectangle)
{
    const int x = arg_int(args, 0), y = arg_int(args, 1), w = arg_int(args, 2), h = arg_int(args, 3);
    window_set_rectangle(x, y, w, h);
}
BUILTIN(builtin_window_set_max_height) { window_set_max_height(arg_int(args, 0)); }
BUILTIN(builtin_window_set_max_width) { window_set_max_width(arg_int(args, 0)); }
BUILTIN(builtin_window_set_min_height) { window_set_min_height(arg_int(args, 0)); }
BUILTIN(builtin_window_set_min_width) { window_set_min_width(arg_int(args, 0)); }
BUILTIN_NO_ARGS(builtin_window_mouse_get_x) { value_set_real(result, pointer_raw_x(0)); }
BUILTIN_NO_ARGS(builtin_window_mouse_get_y) { value_set_real(result, pointer_raw_y(0)); }
BUILTIN(builtin_window_mouse_set) { window_mouse_set(arg_int(args, 0), arg_int(args, 1)); }
BUILTIN(builtin_window_view_mouse_get_x) { value_set_real(result, view_mouse_x(arg_int(args, 0))); }
BUILTIN(builtin_window_view_mouse_get_y) { value_set_real(result, view_mouse_y(arg_int(args, 0))); }
BUILTIN_NO_ARGS(builtin_mouse_get_room_x) { value_set_real(result, mouse_room_x(0)); }
BUILTIN_NO_ARGS(builtin_mouse_get_room_y) { value_set_real(result, mouse_room_y(0)); }
BUILTIN_NO_ARGS(builtin_mouse_events_enabled) { set_flag(result, g_mouse_events_on); }

// ---- pixels and screenshots ----

void pixels_set_opaque(uint32_t* pixels, int64_t count)
{
    // Sets the top byte and keeps the other three: 0x00123456 becomes 0xFF123456. A count of zero
    // or less touches nothing.
    for (int64_t i = 0; i < count; ++i) pixels[i] |= 0xFF000000u;
}

// Exchanges the lowest and third bytes of each pixel in place, so 0xFF112233 becomes 0xFF332211.
// Running it twice restores the original pixels.
void pixels_swap_rb(uint32_t* pixels, int32_t width, int32_t rows)
{
    if (!pixels || width < 1 || rows < 1) return;
    // Widened before multiplying, so a large width times rows does not overflow 32 bits.
    const int64_t count = int64_t(width) * rows;
    for (int64_t i = 0; i < count; ++i) {
        const uint32_t p = pixels[i];
        pixels[i] = (p & 0xFF00FF00u) | (p & 0xFFu) << 16 | (p >> 16 & 0xFFu);
    }
}

namespace {
// While a frame is being drawn (the room draw and its events, or a surface a script made the target),
// the point is read where it lands in the target being drawn into through the current view and
// projection (the world matrix is not applied: the point is a room point, not a point of a shape
// the game moves with it): the application surface through the view being drawn, the view's or the
// script's own surface, the window in the window-space and GUI events. Otherwise the frame last
// drawn is read, the point mapped through the view being drawn.
uint32_t frame_pixel_at_room_point(const ScriptValue* args)
{
    const float x = arg_float(args, 0), y = arg_float(args, 1);
    int px = 0, py = 0;
    // A script can set a surface target outside the room draw too, so the target depth is tested
    // as well as the running flag.
    if (room_draw_running() || g_target_depth > 0) {
        // A point that cannot be mapped to a pixel answers 0 for all four channels, which a script
        // cannot tell from a pixel that really is 0.
        if (!gpu_point_to_pixel(x, y, px, py)) return 0;
        return target_get_pixel(px, py);
    }
    view_room_to_port(g_view_current, x, y, px, py);
    return screen_get_pixel(px, py);
}

// Reads a window rectangle of the screen (the frame being drawn, screen_read_rect), makes it opaque
// and writes it as a PNG; nothing on a failed read.
void save_frame_rect(const char* name, int x, int y, int w, int h)
{
    // The read gets its own copies of the size, and everything after it uses `rw` and `rh`. If the
    // read trims the rectangle, the opaque pass and the PNG rows then follow the size actually
    // read.
    int rw = w, rh = h;
    uint32_t* pixels = screen_read_rect(x, y, rw, rh);
    if (!pixels) return;
    pixels_set_opaque(pixels, int64_t(rw) * rh);
    png_save_file(name, pixels, rw, rh);
    // The pixel buffer belongs to this function after the read and is released with `free`, not
    // `delete[]`.
    std::free(pixels);
}
}  // namespace

BUILTIN(builtin_draw_get_pixel) { value_set_real(result, frame_pixel_at_room_point(args) & 0xFFFFFFu); }
// Answers all 32 bits, top byte included, through the unsigned helper so that high alpha values do
// not turn negative; the plain variant above masks them to 24.
BUILTIN(builtin_draw_get_pixel_ext) { set_unsigned(result, frame_pixel_at_room_point(args)); }

BUILTIN(builtin_screen_save)
{
    const char* name = arg_string(args, 0);
    int l = 0, t = 0, r = 0, b = 0;
    app_surface_rect(l, t, r, b);
    // An empty application surface area writes no file and reports nothing to the script.
    if (r - l < 1 || b - t < 1) return;
    save_frame_rect(name, l, t, r - l, b - t);
}

BUILTIN(builtin_screen_save_part)
{
    const char* name = arg_string(args, 0);
    // Held in 64 bits so that the additions and subtractions below cannot overflow, even with
    // arguments at the ends of the 32-bit range.
    int64_t x = arg_int(args, 1), y = arg_int(args, 2), w = arg_int(args, 3), h = arg_int(args, 4);
    // Cutting off the part left of the window shrinks the width by the same amount: x = -10 with w
    // = 100 becomes x = 0 with w = 90, so the right edge stays put.
    if (x < 0) { w += x; x = 0; }
    if (y < 0) { h += y; y = 0; }
    // With a client width of 800, x = 750 and w = 100 leave w = 50. An x of 900 makes w = -100,
    // which the test below rejects.
    if (w > window_client_width() - x) w = window_client_width() - x;
    if (h > window_client_height() - y) h = window_client_height() - y;
    if (w < 1 || h < 1) return;
    // The narrowing casts lose nothing: after the clipping, the rectangle lies wholly inside the
    // client area.
    save_frame_rect(name, int(x), int(y), int(w), int(h));
}

// ---- stubs and switches ----

BUILTIN_NO_ARGS(builtin_stub_getter) { value_set_real(result, 0); }
// Accepts any arguments and leaves the result as it was prepared, whereas the getter stub writes
// 0.
void builtin_stub_setter(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*) {}

BUILTIN(builtin_vector_sprite_set_aa) { g_vector_sprite_aa = arg_bool(args, 0); }
BUILTIN(builtin_vector_sprite_set_aa_amount)
{
    float amount = arg_float(args, 0);
    // Written as a negated comparison so that NaN, which fails every ordered comparison, also
    // becomes 0. Otherwise -0.5 gives 0, 1.7 gives 1, and 0.25 passes unchanged.
    if (!(amount >= 0.0f)) amount = 0.0f;
    if (amount > 1.0f) amount = 1.0f;
    g_vector_sprite_aa_amount = amount;
}
BUILTIN_NO_ARGS(builtin_vector_sprite_get_aa_amount) { value_set_real(result, g_vector_sprite_aa_amount); }
BUILTIN(builtin_skeleton_set_slot_blend)
{
    g_skeleton_slot_blend = arg_bool(args, 0);
    // This setter does write an answer, a fixed -1 that does not depend on the argument; the
    // stored flag is read through the getter below.
    value_set_real(result, -1);
}
BUILTIN_NO_ARGS(builtin_skeleton_get_slot_blend) { set_flag(result, g_skeleton_slot_blend); }
