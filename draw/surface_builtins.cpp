// draw/surface_builtins.cpp: text drawing and measuring, font and alignment, surfaces and the GPU
// states that scripts set directly.
//
// With the newer systems (and debugging not switched off by the game header), creating, resizing
// and freeing a surface posts a notice to the debugger link's message queue (code 4).
#include "draw/surface_builtins.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "data/general_info.h"
#include "data/room.h"
#include "draw/sprite_builtins.h"
#include "draw/state_3d_builtins.h"
#include "draw/text_draw.h"
#include "gfx/pixel_read.h"
#include "gfx/pixel_write.h"
#include "gfx/png_codec.h"
#include "gfx/render_state_cache.h"
#include "gfx/shapes.h"
#include "gfx/surface.h"
#include "gfx/texture_slots.h"
#include "gfx/vertex_batch.h"
#include "gfx/view_ports.h"
#include "assets/surface_draw.h"
#include "runtime/builtin_args.h"
#include "runtime/error.h"
#include "runtime/format_flags.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/run_state.h"
#include "runtime/value.h"
#include "runtime/world_services.h"
#include "vm/stdlib/text_functions.h"

// The argument count is left unnamed, so the bodies cannot test it: the caller must supply as many
// values as the highest index read. A body that returns without writing the result leaves it as
// the caller prepared it.
#define BUILTIN(name) \
    void name(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
// Leaves the argument array unnamed as well, so a body that starts to read arguments has to move
// to BUILTIN.
#define BUILTIN_NO_ARGS(name) void name(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)

namespace {

// Stands in for the colour in the drawing forms that take none from the script.
constexpr uint32_t WHITE = 0xFFFFFF;
constexpr int DEBUGGER_SURFACE_NOTICE = 4;

/// Posts a surface notice to the debugger link when one takes them.
void surface_notice(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a local buffer that ends with the call, so the receiver must not hold on to the
// pointer. The longest notice here, surface_create_ext with three 11-character numbers, takes 66
// characters; anything beyond 159 would be cut off by vsnprintf, which still terminates the text.
void surface_notice(const char* format, ...)
{
    // Tested before any formatting, so a game without the debugger link pays no more than this
    // check.
    if (!g_format.new_systems || g_debugging_off) return;
    char text[160];
    va_list list;
    va_start(list, format);
    std::vsnprintf(text, sizeof text, format, list);
    va_end(list);
    g_world_services.debugger_post(DEBUGGER_SURFACE_NOTICE, text);
}
// Shared by surface_check and surface_copy_region, so both report a missing surface in the same
// words.
const char* const NO_SURFACE = "Trying to use a surface that does not exist.";

// The cast keeps the bit pattern, so a script value of -1 becomes 0xFFFFFFFF.
uint32_t colour_arg(const ScriptValue* args, int i) { return uint32_t(arg_int(args, i)); }
// Scripts receive truth values as the numbers 1 and 0.
void set_flag(ScriptValue* result, bool on) { value_set_real(result, on ? 1.0 : 0.0); }

// The text form of argument 2, owned by the caller (mem_free); null when it cannot be made.
struct DrawnText {
    // Freed by the destructor, so keep a DrawnText as a plain local: a copy would hold the same
    // pointer and free it a second time.
    char* text;
    // The index is fixed because the text builtins that use this all take x and y first and the
    // text third.
    explicit DrawnText(const ScriptValue* args) : text(value_to_new_text(&args[2])) {}
    ~DrawnText() { mem_free(text); }
};

// Gives the area that the tiled draws fill. Without a current room both sides are 0 and the caller
// carries on with an empty area. The sizes pass through float, which is exact for whole numbers up
// to 16777216.
void room_area(double& width, double& height)
{
    Room* room = g_world_services.current_room();
    width = room ? float(room->width) : 0.0;
    height = room ? float(room->height) : 0.0;
}

// Raises the script error itself, so a caller has nothing more to report and just skips its work
// on false.
bool surface_check(int32_t id)
{
    if (surface_exists(id)) return true;
    runtime_error(NO_SURFACE, false);
    return false;
}

}  // namespace

// ---- text ----

BUILTIN(builtin_draw_text_ext)
{
    // The arguments are read into locals because declarators run from left to right, while the
    // order of evaluation inside a call's argument list is unspecified. The text is converted
    // last, so no allocation is held while the numbers are read.
    const float x = arg_float(args, 0), y = arg_float(args, 1);
    const int32_t sep = arg_int(args, 3), width = arg_int(args, 4);
    DrawnText t(args);
    if (t.text) draw_text(x, y, t.text, sep, width);
}

// The forms without ext pass -1 for both separation and width, where the ext forms pass the
// script's own values.
BUILTIN(builtin_draw_text_colour)
{
    const float x = arg_float(args, 0), y = arg_float(args, 1);
    const uint32_t c1 = colour_arg(args, 3), c2 = colour_arg(args, 4), c3 = colour_arg(args, 5), c4 = colour_arg(args, 6);
    const float alpha = arg_float(args, 7);
    DrawnText t(args);
    if (t.text) draw_text_colour(x, y, t.text, -1, -1, c1, c2, c3, c4, alpha);
}

BUILTIN(builtin_draw_text_ext_colour)
{
    const float x = arg_float(args, 0), y = arg_float(args, 1);
    const int32_t sep = arg_int(args, 3), width = arg_int(args, 4);
    // Separation and width take indices 3 and 4, which moves the colours from 3-6 in the plain
    // form to 5-8 and alpha from 7 to 9.
    const uint32_t c1 = colour_arg(args, 5), c2 = colour_arg(args, 6), c3 = colour_arg(args, 7), c4 = colour_arg(args, 8);
    const float alpha = arg_float(args, 9);
    DrawnText t(args);
    if (t.text) draw_text_colour(x, y, t.text, sep, width, c1, c2, c3, c4, alpha);
}

BUILTIN(builtin_draw_text_transformed)
{
    const float x = arg_float(args, 0), y = arg_float(args, 1);
    // The two scales and the angle follow the text directly here; in the ext form below they start
    // at 5, after separation and width.
    const float xs = arg_float(args, 3), ys = arg_float(args, 4), angle = arg_float(args, 5);
    DrawnText t(args);
    if (t.text) draw_text_transformed(x, y, t.text, -1, -1, xs, ys, angle);
}

BUILTIN(builtin_draw_text_ext_transformed)
{
    const float x = arg_float(args, 0), y = arg_float(args, 1);
    const int32_t sep = arg_int(args, 3), width = arg_int(args, 4);
    const float xs = arg_float(args, 5), ys = arg_float(args, 6), angle = arg_float(args, 7);
    DrawnText t(args);
    if (t.text) draw_text_transformed(x, y, t.text, sep, width, xs, ys, angle);
}

BUILTIN(builtin_draw_text_transformed_colour)
{
    const float x = arg_float(args, 0), y = arg_float(args, 1);
    const float xs = arg_float(args, 3), ys = arg_float(args, 4), angle = arg_float(args, 5);
    const uint32_t c1 = colour_arg(args, 6), c2 = colour_arg(args, 7), c3 = colour_arg(args, 8), c4 = colour_arg(args, 9);
    const float alpha = arg_float(args, 10);
    DrawnText t(args);
    if (t.text) draw_text_transformed_colour(x, y, t.text, -1, -1, xs, ys, angle, c1, c2, c3, c4, alpha);
}

// The longest form, with 13 arguments at indices 0 to 12. The order is position, text, separation
// and width, scales and angle, four colours, alpha; the shorter forms leave groups out and close
// the gap.
BUILTIN(builtin_draw_text_ext_transformed_colour)
{
    const float x = arg_float(args, 0), y = arg_float(args, 1);
    const int32_t sep = arg_int(args, 3), width = arg_int(args, 4);
    const float xs = arg_float(args, 5), ys = arg_float(args, 6), angle = arg_float(args, 7);
    const uint32_t c1 = colour_arg(args, 8), c2 = colour_arg(args, 9), c3 = colour_arg(args, 10), c4 = colour_arg(args, 11);
    const float alpha = arg_float(args, 12);
    DrawnText t(args);
    if (t.text) draw_text_transformed_colour(x, y, t.text, sep, width, xs, ys, angle, c1, c2, c3, c4, alpha);
}

// Measuring borrows the string from the argument and frees nothing, unlike the drawing builtins,
// which make their own copy through DrawnText. The -1 pair matches the plain drawing forms, so
// both use the same layout settings.
BUILTIN(builtin_string_width) { value_set_real(result, text_width(arg_string(args, 0), -1, -1)); }
BUILTIN(builtin_string_height) { value_set_real(result, text_height(arg_string(args, 0), -1, -1)); }
BUILTIN(builtin_string_width_ext)
{
    const char* text = arg_string(args, 0);
    const int32_t sep = arg_int(args, 1), width = arg_int(args, 2);
    value_set_real(result, text_width(text, sep, width));
}
BUILTIN(builtin_string_height_ext)
{
    const char* text = arg_string(args, 0);
    const int32_t sep = arg_int(args, 1), width = arg_int(args, 2);
    value_set_real(result, text_height(text, sep, width));
}

BUILTIN(builtin_draw_set_font) { draw_set_font(arg_int(args, 0)); }
BUILTIN_NO_ARGS(builtin_draw_get_font) { value_set_real(result, draw_get_font()); }
BUILTIN(builtin_draw_set_halign) { draw_set_halign(arg_int(args, 0)); }
BUILTIN_NO_ARGS(builtin_draw_get_halign) { value_set_real(result, draw_get_halign()); }
BUILTIN(builtin_draw_set_valign) { draw_set_valign(arg_int(args, 0)); }
BUILTIN_NO_ARGS(builtin_draw_get_valign) { value_set_real(result, draw_get_valign()); }

// ---- surfaces ----

BUILTIN(builtin_surface_create)
{
    const int32_t w = arg_int(args, 0), h = arg_int(args, 1);
    if (w == 0 || h == 0) {
        runtime_error_fmt("surface_create: a surface cannot have a side of 0 (%d x %d).", int(w), int(h));
        return;
    }
    const int32_t id = surface_create(w, h, -1);
    // A negative id means that nothing was created, so no notice goes out. The id is still
    // returned, which lets the script test for the failure.
    if (id >= 0) surface_notice("surface_create: %d x %d, surface %d", int(w), int(h), int(id));
    value_set_real(result, id);
}

// Same checks, notice and result as surface_create, but the script's format goes along to
// surface_create_format.
BUILTIN(builtin_surface_create_ext)
{
    const int32_t w = arg_int(args, 0), h = arg_int(args, 1), format = arg_int(args, 2);
    if (w == 0 || h == 0) {
        runtime_error_fmt("surface_create_ext: a surface cannot have a side of 0 (%d x %d).", int(w), int(h));
        return;
    }
    const int32_t id = surface_create_format(w, h, -1, format);
    if (id >= 0) surface_notice("surface_create_ext: %d x %d, surface %d", int(w), int(h), int(id));
    value_set_real(result, id);
}

BUILTIN_NO_ARGS(builtin_surface_create_refused)
{
    runtime_error("This form of surface creation is not supported.", false);
    // Negative like the id of a failed creation, so a script that tests for that handles this case
    // too.
    value_set_real(result, -1);
}

BUILTIN(builtin_surface_free)
{
    const int32_t id = arg_int(args, 0);
    // A negative id, such as the -1 from a refused creation, is ignored without an error.
    if (id < 0) return;
    // Freeing a bound target would leave drawing directed at a surface that is gone, so the script
    // has to reset the target first.
    if (surface_is_target(id)) {
        error_show("Trying to free a surface that is a render target.", false);
        return;
    }
    // Has to be read before the free, since afterwards the id no longer tells whether there was
    // anything to release. Freeing an unknown id therefore sends no notice.
    const bool existed = surface_exists(id);
    surface_free(id, false);
    if (existed) surface_notice("surface_free: surface %d", int(id));
}

BUILTIN(builtin_surface_exists) { set_flag(result, surface_exists(arg_int(args, 0))); }
BUILTIN(builtin_surface_get_width) { value_set_real(result, surface_get_width(arg_int(args, 0))); }
BUILTIN(builtin_surface_get_height) { value_set_real(result, surface_get_height(arg_int(args, 0))); }

BUILTIN(builtin_surface_resize)
{
    const int32_t id = arg_int(args, 0), w = arg_int(args, 1), h = arg_int(args, 2);
    // Sides of 1 and 8192 pass, 0 and 8193 are refused. The message spells the limit out, so it
    // must be changed together with SURFACE_SIDE_MAX.
    if (w < 1 || h < 1 || w > SURFACE_SIDE_MAX || h > SURFACE_SIDE_MAX) {
        runtime_error("surface_resize: each side must be 1 to 8192.", false);
        return;
    }
    // The application surface is compared before the existence check, so a request is recorded
    // even while that surface does not exist. A result of 1 here means that the request was
    // accepted, not that the size has changed, and a second request before the resize replaces the
    // first.
    if (id == g_app_surface.id) {
        // The room draw resizes the application surface at its next frame.
        g_app_surface.requested_width = w;
        g_app_surface.requested_height = h;
        g_app_surface.resize_pending = true;
        value_set_real(result, 1);
        return;
    }
    if (!surface_check(id)) return;
    if (surface_resize(id, w, h)) {
        surface_notice("surface_resize: %d x %d, surface %d", int(w), int(h), int(id));
        value_set_real(result, 1);
    }
}

// The short form binds stage 0; the ext form takes the stage as its first argument, which moves
// the surface id to index 1.
BUILTIN(builtin_surface_set_target) { set_flag(result, surface_set_target(0, arg_int(args, 0))); }
BUILTIN(builtin_surface_set_target_ext)
{
    const int32_t stage = arg_int(args, 0), id = arg_int(args, 1);
    set_flag(result, surface_set_target(stage, id));
}
BUILTIN_NO_ARGS(builtin_surface_get_target) { value_set_real(result, surface_get_target(0)); }
BUILTIN(builtin_surface_get_target_stage) { value_set_real(result, surface_get_target(arg_int(args, 0))); }
BUILTIN_NO_ARGS(builtin_surface_reset_target) { set_flag(result, surface_reset_target()); }
// The script speaks of disabling while the shared flag means enabled, so the value is inverted
// here and again in the getter: passing true stores false, and the getter then returns 1.
BUILTIN(builtin_surface_depth_disable) { g_surface_depth_enabled = !arg_bool(args, 0); }
BUILTIN_NO_ARGS(builtin_surface_get_depth_disable) { set_flag(result, !g_surface_depth_enabled); }

namespace {

// A surface id is not a texture slot, so the lookup takes two steps. A negative slot gives null,
// which callers have to allow for.
Texture* surface_texture(int32_t id)
{
    const int32_t slot = surface_get_texture(id);
    return slot >= 0 ? texture_get(slot) : nullptr;
}

// The surface's pixel (0xAABBGGRR), or false when the surface is missing (after the error).
bool surface_pixel(const ScriptValue* args, uint32_t& pixel)
{
    const int32_t id = arg_int(args, 0), x = arg_int(args, 1), y = arg_int(args, 2);
    if (!surface_check(id)) return false;
    // Set before the read, so an existing surface whose texture cannot be read yields 0 and still
    // counts as success; false is kept for the missing surface.
    pixel = 0;
    Texture* t = surface_texture(id);
    uint32_t* p = t ? gfx_read_texture_region(t, x, y, 1, 1) : nullptr;
    if (p) pixel = p[0];
    // The region comes back as a heap block that the caller owns and releases with std::free, not
    // mem_free. A null pointer is harmless here.
    std::free(p);
    return true;
}

// Writes a rectangle of a surface as a PNG, alpha as stored. A rectangle beyond the texture size
// limit (or whose byte count would overflow) writes nothing: the read would allocate it whole.
void surface_save_rect(int32_t id, const char* name, int32_t x, int32_t y, int32_t w, int32_t h)
{
    // An empty or negative rectangle ends quietly, without a log line or a file.
    if (w < 1 || h < 1) return;
    // At the limit, 8192 x 8192 pixels of 4 bytes make 268435456 bytes, which fits in 32 bits. A
    // 32768 x 32768 rectangle would need 4294967296 bytes, which wraps to 0 in 32 bits.
    if (w > SURFACE_SIDE_MAX || h > SURFACE_SIDE_MAX) {
        g_log_debug->print("surface_save: a %d x %d rectangle is beyond the texture size limit; nothing written\n",
                           int(w), int(h));
        return;
    }
    Texture* t = surface_texture(id);
    uint32_t* p = t ? gfx_read_texture_region(t, x, y, w, h) : nullptr;
    // No texture and a failed read end the same way: no file is written.
    if (!p) return;
    png_save_file(name, p, w, h);
    std::free(p);
}

// Copies a source rectangle 1:1 into the destination with blending and depth test off.
void surface_copy_region(int32_t dest, int32_t x, int32_t y, int32_t source, int32_t sx, int32_t sy, int32_t w,
                         int32_t h)
{
    // Both ids are checked before anything is bound, so the error path leaves the render target
    // and the states untouched.
    if (!surface_exists(dest) || !surface_exists(source)) {
        runtime_error(NO_SURFACE, false);
        return;
    }
    // The steps nest: target, then state push, then copy, and they are undone in reverse. An early
    // return added between them would leave the target bound or the state stack one level too
    // deep.
    surface_set_target(0, dest);
    g_render_states.push();
    // With blending on, a half-transparent source pixel would mix with the destination instead of
    // replacing it. A depth test could reject pixels altogether.
    g_render_states.set(RS_ALPHA_BLEND, 0);
    g_render_states.set(RS_DEPTH_TEST, 0);
    gfx_copy_texture_region(surface_texture(dest), x, y, surface_texture(source), sx, sy, w, h);
    g_render_states.pop();
    surface_reset_target();
}

}  // namespace

// All four channels come back as one unsigned number. A double holds it exactly, so 0xFFFFFFFF
// arrives as 4294967295 and not as -1.
BUILTIN(builtin_surface_getpixel_ext)
{
    uint32_t pixel = 0;
    if (surface_pixel(args, pixel)) value_set_real(result, double(pixel));
}

BUILTIN(builtin_surface_getpixel)
{
    uint32_t pixel = 0;
    // The mask drops the alpha in the top byte: 0x80FF0000 becomes 0xFF0000, which is 16711680.
    if (surface_pixel(args, pixel)) value_set_real(result, double(pixel & 0xFFFFFFu));
}

BUILTIN(builtin_surface_save)
{
    const int32_t id = arg_int(args, 0);
    const char* name = arg_string(args, 1);
    if (!surface_check(id)) return;
    // The size is read after the check, so it belongs to a surface that exists.
    surface_save_rect(id, name, 0, 0, surface_get_width(id), surface_get_height(id));
}

BUILTIN(builtin_surface_save_part)
{
    const int32_t id = arg_int(args, 0);
    const char* name = arg_string(args, 1);
    const int32_t x = arg_int(args, 2), y = arg_int(args, 3), w = arg_int(args, 4), h = arg_int(args, 5);
    if (!surface_check(id)) return;
    surface_save_rect(id, name, x, y, w, h);
}

BUILTIN(builtin_surface_copy)
{
    const int32_t dest = arg_int(args, 0), x = arg_int(args, 1), y = arg_int(args, 2), source = arg_int(args, 3);
    // The source size is asked for before the source is known to exist. That is fine because
    // surface_copy_region checks both ids before it uses the width and height.
    surface_copy_region(dest, x, y, source, 0, 0, surface_get_width(source), surface_get_height(source));
}

// Takes the source rectangle from the script, after the same four leading arguments as
// surface_copy.
BUILTIN(builtin_surface_copy_part)
{
    const int32_t dest = arg_int(args, 0), x = arg_int(args, 1), y = arg_int(args, 2), source = arg_int(args, 3);
    const int32_t sx = arg_int(args, 4), sy = arg_int(args, 5), w = arg_int(args, 6), h = arg_int(args, 7);
    surface_copy_region(dest, x, y, source, sx, sy, w, h);
}

// ---- drawing surfaces ----

BUILTIN(builtin_draw_surface)
{
    const int32_t id = arg_int(args, 0);
    const float x = arg_float(args, 1), y = arg_float(args, 2);
    // The check comes after the arguments have been read, so a missing surface raises the error
    // and nothing is drawn.
    if (surface_check(id)) surface_draw(id, x, y);
}

BUILTIN(builtin_draw_surface_ext)
{
    const int32_t id = arg_int(args, 0);
    const float x = arg_float(args, 1), y = arg_float(args, 2), xs = arg_float(args, 3), ys = arg_float(args, 4);
    const float angle = arg_float(args, 5);
    const uint32_t colour = colour_arg(args, 6);
    const float alpha = arg_float(args, 7);
    if (surface_check(id)) surface_draw_ext(id, x, y, xs, ys, angle, colour, alpha);
}

BUILTIN(builtin_draw_surface_general)
{
    const int32_t id = arg_int(args, 0);
    float v[9];
    // Arguments 1 to 9 land in v[0] to v[8], so the colours begin at index 10 and alpha sits at
    // 14.
    for (int i = 0; i < 9; ++i) v[i] = arg_float(args, 1 + i);
    const uint32_t c1 = colour_arg(args, 10), c2 = colour_arg(args, 11), c3 = colour_arg(args, 12), c4 = colour_arg(args, 13);
    const float alpha = arg_float(args, 14);
    if (surface_check(id))
        surface_draw_general(id, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], c1, c2, c3, c4, alpha);
}

BUILTIN(builtin_draw_surface_part)
{
    const int32_t id = arg_int(args, 0);
    float v[6];
    for (int i = 0; i < 6; ++i) v[i] = arg_float(args, 1 + i);
    // The six values are followed by what the ext form reads from the script: both scales 1,
    // white, and the current draw alpha.
    surface_draw_part_ext(id, v[0], v[1], v[2], v[3], v[4], v[5], 1, 1, WHITE, draw_get_alpha());
}

BUILTIN(builtin_draw_surface_part_ext)
{
    const int32_t id = arg_int(args, 0);
    float v[8];
    // Eight values this time: the six of the plain form in v[0] to v[5], then the two scales in
    // v[6] and v[7]. Colour and alpha follow at 9 and 10.
    for (int i = 0; i < 8; ++i) v[i] = arg_float(args, 1 + i);
    const uint32_t colour = colour_arg(args, 9);
    surface_draw_part_ext(id, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], colour, arg_float(args, 10));
}

BUILTIN(builtin_draw_surface_stretched)
{
    const int32_t id = arg_int(args, 0);
    const float x = arg_float(args, 1), y = arg_float(args, 2), w = arg_float(args, 3), h = arg_float(args, 4);
    // Without a colour or alpha from the script, the surface is drawn in white with the alpha set
    // for drawing in general.
    if (surface_check(id)) surface_draw_stretched(id, x, y, w, h, WHITE, draw_get_alpha());
}

BUILTIN(builtin_draw_surface_stretched_ext)
{
    const int32_t id = arg_int(args, 0);
    const float x = arg_float(args, 1), y = arg_float(args, 2), w = arg_float(args, 3), h = arg_float(args, 4);
    const uint32_t colour = colour_arg(args, 5);
    const float alpha = arg_float(args, 6);
    if (surface_check(id)) surface_draw_stretched(id, x, y, w, h, colour, alpha);
}

BUILTIN(builtin_draw_surface_tiled)
{
    const int32_t id = arg_int(args, 0);
    const float x = arg_float(args, 1), y = arg_float(args, 2);
    if (!surface_check(id)) return;
    double w = 0, h = 0;
    // The tiled area runs from 0, 0 to the size of the current room, not of the view or the render
    // target. A 640 x 480 room gives an area of 640 by 480, and no room gives an empty one.
    room_area(w, h);
    surface_draw_tiled(id, x, y, 1, 1, true, true, 0, 0, w, h, WHITE, draw_get_alpha());
}

BUILTIN(builtin_draw_surface_tiled_ext)
{
    const int32_t id = arg_int(args, 0);
    const float x = arg_float(args, 1), y = arg_float(args, 2), xs = arg_float(args, 3), ys = arg_float(args, 4);
    const uint32_t colour = colour_arg(args, 5);
    const float alpha = arg_float(args, 6);
    if (!surface_check(id)) return;
    double w = 0, h = 0;
    // The same room area as in the plain form; the script's scales, colour and alpha take the
    // place of 1, 1, white and the draw alpha.
    room_area(w, h);
    surface_draw_tiled(id, x, y, xs, ys, true, true, 0, 0, w, h, colour, alpha);
}

// ---- GPU state ----

BUILTIN(builtin_gpu_set_alpha_test) { gpu_set_alpha_test(arg_bool(args, 0)); }
BUILTIN_NO_ARGS(builtin_gpu_get_alpha_test) { set_flag(result, gpu_get_alpha_test()); }
BUILTIN(builtin_gpu_set_alpha_test_ref) { gpu_set_alpha_test_ref(uint32_t(arg_int(args, 0))); }
// The reference is an unsigned 32-bit number, so it is widened to double and stays exact over its
// whole range.
BUILTIN_NO_ARGS(builtin_gpu_get_alpha_test_ref) { value_set_real(result, double(gpu_get_alpha_test_ref())); }
BUILTIN(builtin_gpu_set_blend_mode) { gpu_set_blend_mode(arg_int(args, 0)); }
BUILTIN(builtin_gpu_set_blend_factors)
{
    const uint32_t source = uint32_t(arg_int(args, 0)), dest = uint32_t(arg_int(args, 1));
    gpu_set_blend_factors(source, dest);
}
BUILTIN(builtin_gpu_set_colour_write)
{
    // Four locals keep the conversions in argument order, as in the text builtins.
    const bool r = arg_bool(args, 0), g = arg_bool(args, 1), b = arg_bool(args, 2), a = arg_bool(args, 3);
    gpu_set_colour_write(r, g, b, a);
}
// The argument is converted but its value is dropped, so the flush happens for false as well as
// for true.
BUILTIN(builtin_gpu_flush)
{
    (void)arg_bool(args, 0);
    gpu_flush();
}
BUILTIN(builtin_gpu_set_tex_filter) { gpu_set_tex_filter(arg_bool(args, 0)); }
BUILTIN(builtin_gpu_set_tex_filter_stage)
{
    // Read in its own statement so that the stage is converted before the switch; inside the call
    // the order would be unspecified.
    const int stage = arg_int(args, 0);
    gpu_set_tex_filter_stage(stage, arg_bool(args, 1));
}
BUILTIN(builtin_gpu_set_tex_repeat) { gpu_set_tex_repeat(arg_bool(args, 0)); }
// The stage comes first, which moves the on/off value from index 0 in the plain form to index 1.
BUILTIN(builtin_gpu_set_tex_repeat_stage)
{
    const int stage = arg_int(args, 0);
    gpu_set_tex_repeat_stage(stage, arg_bool(args, 1));
}
