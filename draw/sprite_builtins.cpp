// draw/sprite_builtins.cpp: sprite frames, backgrounds, shapes, paths and user primitives.
//
// Each built-in reads its arguments, checks the asset, fills in the defaults of its short form and
// calls one draw operation. A missing asset is a non-fatal error and nothing is drawn.
#include "draw/sprite_builtins.h"

#include <cmath>

#include "assets/background.h"
#include "assets/background_draw.h"
#include "assets/primitive_builder.h"
#include "assets/quad_kernels.h"
#include "assets/sprite.h"
#include "assets/sprite_draw.h"
#include "assets/sprite_store.h"
#include "assets/vector_sprite.h"
#include "assets/vector_sprite_draw.h"
#include "data/path_store.h"
#include "data/room.h"
#include "draw/path_draw.h"
#include "gfx/colour.h"
#include "gfx/shapes.h"
#include "runtime/builtin_args.h"
#include "runtime/error.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "runtime/run_state.h"
#include "runtime/value.h"
#include "runtime/world_services.h"

// Connects the drawing functions that scripts call to the native draw operations. A call arrives
// as an array of script values; helpers turn positions in it into numbers, colours and a sprite or
// background, and the built-in passes these on in the order the draw operation takes them. Short
// forms supply white and the current draw alpha, and the tiled forms take their area from the
// current room. The shared state is these hooks, the format flag that chooses between sprites and
// backgrounds, and the marker of the instance being drawn.
SpriteBuiltinHooks g_sprite_builtin_hooks;

// Names only `self` and `args`. A built-in that returns a value has to write the signature out to
// reach its result, and the bodies cannot see the argument count, so they read fixed positions.
#define BUILTIN(name) void name(ScriptValue*, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue* args)

namespace {

// Blend colour of the forms that take none; multiplying by white leaves the picture's own colours
// unchanged.
constexpr uint32_t WHITE = 0xFFFFFF;

// A script may run on an object that is not an instance, so the downcast happens only after the
// check. Callers must handle null.
Instance* self_instance(ScriptObject* self)
{
    return self && object_is_instance(self) ? static_cast<Instance*>(self) : nullptr;
}

// The hook, when installed, takes precedence over the stored field. The answer keeps its fraction:
// sprite_frame_args floors it, builtin_draw_self passes it on as it is. Without an instance it is
// 0, the first frame.
float image_index_of(Instance* i)
{
    if (!i) return 0.0f;
    return g_sprite_builtin_hooks.image_index ? g_sprite_builtin_hooks.image_index(i) : i->image_index;
}

// Both sizes are 0 when there is no current room, so the tiled forms then pass on an empty area.
void room_area(double& width, double& height)
{
    Room* room = g_world_services.current_room();
    width = room ? float(room->width) : 0.0;
    height = room ? float(room->height) : 0.0;
}

// Goes through a signed integer and keeps the bits, so -1 becomes 0xFFFFFFFF. Nothing is masked
// off here.
uint32_t colour_arg(const ScriptValue* args, int i) { return uint32_t(arg_int(args, i)); }

// The sprite and frame of the sprite forms: a negative frame is the calling instance's image,
// floored. Null (after a non-fatal error) when the sprite does not exist; with `plain_only`
// vector and skeleton sprites are refused too.
Sprite* sprite_frame_args(ScriptObject* self, const ScriptValue* args, int32_t& frame, bool plain_only)
{
    frame = arg_int(args, 1);
    // An argument of -1 with an image index of 2.75 gives frame 2. Floor differs from a plain cast
    // below zero: -0.5 becomes -1, not 0. The frame is not limited to the sprite's frame count
    // here.
    if (frame < 0) frame = int32_t(std::floor(image_index_of(self_instance(self))));
    const int32_t index = arg_int(args, 0);
    // The index comes from the script and can be anything, so existence is tested before the
    // lookup.
    Sprite* s = sprite_exists(index) ? sprite_get(index) : nullptr;
    if (!s) {
        runtime_error("Trying to draw a sprite that does not exist.", false);
        return nullptr;
    }
    // Set by the general and part forms, which cut a rectangle out of the frame; the other callers
    // accept these kinds.
    if (plain_only && s->kind == SPRITE_VECTOR) {
        runtime_error("This form cannot draw a vector sprite.", false);
        return nullptr;
    }
    if (plain_only && s->kind == SPRITE_SKELETON) {
        runtime_error("This form cannot draw a skeleton sprite.", false);
        return nullptr;
    }
    return s;
}

}  // namespace

// ---- sprites ----

BUILTIN(builtin_draw_sprite)
{
    int32_t frame = 0;
    Sprite* s = sprite_frame_args(self, args, frame, false);
    // The error was already raised when the sprite is null, so the built-ins that use
    // sprite_frame_args only have to stop.
    if (s) sprite_draw(*s, frame, arg_float(args, 2), arg_float(args, 3));
}

// Position, scales and angle are arguments 2 to 6, then colour and alpha. Unlike the short form it
// takes its blend from the script and does not consult the draw alpha.
BUILTIN(builtin_draw_sprite_ext)
{
    int32_t frame = 0;
    Sprite* s = sprite_frame_args(self, args, frame, false);
    if (!s) return;
    const float x = arg_float(args, 2), y = arg_float(args, 3), xs = arg_float(args, 4), ys = arg_float(args, 5);
    const float angle = arg_float(args, 6);
    const uint32_t colour = colour_arg(args, 7);
    sprite_draw_ext(*s, frame, x, y, xs, ys, angle, colour, arg_float(args, 8));
}

BUILTIN(builtin_draw_sprite_general)
{
    int32_t frame = 0;
    Sprite* s = sprite_frame_args(self, args, frame, true);
    if (!s) return;
    float v[9];
    // Arguments 2 to 10 go through in the order sprite_draw_general takes them; the colours start
    // right after them at 11.
    for (int i = 0; i < 9; ++i) v[i] = arg_float(args, 2 + i);
    // Reading the colours in separate declarations fixes their order, which C++ leaves open for
    // the arguments of a single call.
    const uint32_t c1 = colour_arg(args, 11), c2 = colour_arg(args, 12), c3 = colour_arg(args, 13), c4 = colour_arg(args, 14);
    sprite_draw_general(*s, frame, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], c1, c2, c3, c4,
                        arg_float(args, 15));
}

// The same draw operation as the extended form, with both scales at 1, white and the current draw
// alpha filled in.
BUILTIN(builtin_draw_sprite_part)
{
    int32_t frame = 0;
    Sprite* s = sprite_frame_args(self, args, frame, true);
    if (!s) return;
    float v[6];
    for (int i = 0; i < 6; ++i) v[i] = arg_float(args, 2 + i);
    sprite_draw_part_ext(*s, frame, v[0], v[1], v[2], v[3], v[4], v[5], 1, 1, WHITE, draw_get_alpha());
}

BUILTIN(builtin_draw_sprite_part_ext)
{
    int32_t frame = 0;
    Sprite* s = sprite_frame_args(self, args, frame, true);
    if (!s) return;
    float v[8];
    // Two more floats than the short form, the scales, which moves the colour to argument 10 and
    // the alpha to 11.
    for (int i = 0; i < 8; ++i) v[i] = arg_float(args, 2 + i);
    const uint32_t colour = colour_arg(args, 10);
    sprite_draw_part_ext(*s, frame, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], colour, arg_float(args, 11));
}

// Takes a target width and height where the extended sprite form takes scales. Vector and skeleton
// sprites are let through.
BUILTIN(builtin_draw_sprite_stretched)
{
    int32_t frame = 0;
    Sprite* s = sprite_frame_args(self, args, frame, false);
    if (!s) return;
    const float x = arg_float(args, 2), y = arg_float(args, 3), w = arg_float(args, 4), h = arg_float(args, 5);
    sprite_draw_stretched(*s, frame, x, y, w, h, WHITE, draw_get_alpha());
}

BUILTIN(builtin_draw_sprite_stretched_ext)
{
    int32_t frame = 0;
    Sprite* s = sprite_frame_args(self, args, frame, false);
    if (!s) return;
    const float x = arg_float(args, 2), y = arg_float(args, 3), w = arg_float(args, 4), h = arg_float(args, 5);
    const uint32_t colour = colour_arg(args, 6);
    sprite_draw_stretched(*s, frame, x, y, w, h, colour, arg_float(args, 7));
}

// The area handed over starts at 0, 0 and has the size of the room, not that of a view; x and y
// shift the pattern.
BUILTIN(builtin_draw_sprite_tiled)
{
    int32_t frame = 0;
    Sprite* s = sprite_frame_args(self, args, frame, false);
    if (!s) return;
    const float x = arg_float(args, 2), y = arg_float(args, 3);
    double w = 0, h = 0;
    room_area(w, h);
    sprite_draw_tiled(*s, frame, x, y, 1, 1, true, true, 0, 0, w, h, WHITE, draw_get_alpha());
}

// Adds scales, colour and alpha to the tiled form. The area is still the whole room, whatever the
// scales.
BUILTIN(builtin_draw_sprite_tiled_ext)
{
    int32_t frame = 0;
    Sprite* s = sprite_frame_args(self, args, frame, false);
    if (!s) return;
    const float x = arg_float(args, 2), y = arg_float(args, 3), xs = arg_float(args, 4), ys = arg_float(args, 5);
    const uint32_t colour = colour_arg(args, 6);
    const float alpha = arg_float(args, 7);
    double w = 0, h = 0;
    room_area(w, h);
    sprite_draw_tiled(*s, frame, x, y, xs, ys, true, true, 0, 0, w, h, colour, alpha);
}

// Does not use sprite_frame_args: a negative frame is passed on unchanged instead of becoming the
// caller's image, and `self` plays no part.
BUILTIN(builtin_draw_sprite_pos)
{
    const int32_t index = arg_int(args, 0);
    const int32_t frame = arg_int(args, 1);
    Sprite* s = sprite_get(index);
    if (!s) {
        runtime_error("Trying to draw a sprite that does not exist.", false);
        return;
    }
    // Accepts bitmap sprites only. The message names vector sprites when the kind is that, and
    // skeleton sprites for whatever else remains.
    if (s->kind != SPRITE_BITMAP) {
        runtime_error(s->kind == SPRITE_VECTOR ? "This form cannot draw a vector sprite."
                                               : "This form cannot draw a skeleton sprite.",
                      false);
        return;
    }
    float v[8];
    for (int i = 0; i < 8; ++i) v[i] = arg_float(args, 2 + i);
    // The eight floats are arguments 2 to 9 and the alpha is 10. The colour here has all 32 bits
    // set, unlike WHITE, which leaves the top byte clear.
    sprite_draw_pos(*s, frame, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], 0xFFFFFFFFu, arg_float(args, 10));
}

// Takes an id, a depth and a clip value where the other sprite forms take a frame, so it does its
// own existence check instead of calling sprite_frame_args.
BUILTIN(builtin_draw_sprite_vector)
{
    const int32_t index = arg_int(args, 0);
    if (!sprite_exists(index)) {
        runtime_error("Trying to draw a sprite that does not exist.", false);
        return;
    }
    const int32_t id = arg_int(args, 1), depth = arg_int(args, 2), clip = arg_int(args, 3);
    const float x = arg_float(args, 4), y = arg_float(args, 5), xs = arg_float(args, 6), ys = arg_float(args, 7);
    const float angle = arg_float(args, 8);
    // Two separate colours: argument 9 is passed on as the colour and argument 10 as the `add`
    // value next to it.
    const uint32_t colour = colour_arg(args, 9), add = colour_arg(args, 10);
    vector_character_draw(*sprite_get(index), id, depth, clip, x, y, xs, ys, angle, colour, add, arg_float(args, 11));
}

BUILTIN(builtin_draw_sprite_vector_text)
{
    const int32_t index = arg_int(args, 0);
    if (!sprite_exists(index)) {
        runtime_error("Trying to draw a sprite that does not exist.", false);
        return;
    }
    // Every argument is read so that argument errors are raised; the draw itself shows nothing.
    const double a = arg_int(args, 1);
    (void)arg_string(args, 2);
    // Arguments 3 to 7; the two colours follow at 8 and 9 and the alpha at 10.
    double v[5];
    for (int i = 0; i < 5; ++i) v[i] = arg_float(args, 3 + i);
    const double c1 = arg_int(args, 8), c2 = arg_int(args, 9), alpha = arg_float(args, 10);
    vector_sprite_draw_text(*sprite_get(index), a, v[0], v[1], v[2], v[3], v[4], c1, c2, alpha, 0);
}

// Draws the calling instance from its own fields and takes no arguments. A caller that is not an
// instance and an instance without a valid sprite end in the same error.
void builtin_draw_self(ScriptValue*, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue*)
{
    Instance* i = self_instance(self);
    Sprite* s = i ? sprite_get(i->sprite_index) : nullptr;
    if (!s) {
        runtime_error("Trying to draw a non-existing sprite.", false);
        return;
    }
    // Marks the instance for the length of this one draw call. Afterwards the marker is cleared to
    // null, not put back to an earlier value, so code after the call must not expect it to be set.
    g_drawing_instance = i;
    sprite_draw_ext(*s, image_index_of(i), i->x, i->y, i->scale_x, i->scale_y, i->angle, i->blend_colour, i->alpha);
    g_drawing_instance = nullptr;
}

// Writes its signature out because it returns a value. When the sprite is missing, `result` is not
// written and keeps what the caller put there.
void builtin_sprite_point_in_frame(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const int32_t index = arg_int(args, 0);
    Sprite* s = sprite_get(index);
    if (!s) {
        runtime_error("Trying to test a sprite that does not exist.", false);
        return;
    }
    // Used as given: a negative frame is not replaced by the instance's image here.
    const int32_t frame = arg_int(args, 1);
    float v[7];
    for (int i = 0; i < 7; ++i) v[i] = arg_float(args, 2 + i);
    // x, y, angle, x scale, y scale, then the point
    value_set_bool(result, sprite_vector_point_test(*s, frame, v[0], v[1], v[2], v[3], v[4], v[5], v[6]));
}

// ---- backgrounds: sprites in the newer format, backgrounds in the older ----

namespace {

// What a background index refers to. At most one pointer is set, so callers test `sprite` and
// otherwise use `background`; that is valid only after the bool test has passed.
struct BackgroundTarget {
    Sprite* sprite = nullptr;
    Background* background = nullptr;
    explicit operator bool() const { return sprite || background; }
};

BackgroundTarget background_target(const ScriptValue* args)
{
    const int32_t index = arg_int(args, 0);
    BackgroundTarget t;
    // The format flag alone decides where the index is looked up. An index missing there is not
    // tried in the other store, as the same number could mean a different asset.
    if (g_format.new_systems) t.sprite = sprite_exists(index) ? sprite_get(index) : nullptr;
    else t.background = background_exists(index) ? background_get(index) : nullptr;
    // Reported here once, so the callers return without an error of their own.
    if (!t) runtime_error("Trying to draw a background that does not exist.", false);
    return t;
}

}  // namespace

// Backgrounds have no frame argument: a sprite standing in for one is drawn with frame 0, and the
// remaining arguments sit one place earlier than in the sprite forms.
BUILTIN(builtin_draw_background)
{
    BackgroundTarget t = background_target(args);
    if (!t) return;
    const float x = arg_float(args, 1), y = arg_float(args, 2);
    if (t.sprite) sprite_draw(*t.sprite, 0, x, y);
    else background_draw(*t.background, x, y);
}

// The arguments are read before the two cases part, so both formats convert them in the same
// order.
BUILTIN(builtin_draw_background_ext)
{
    BackgroundTarget t = background_target(args);
    if (!t) return;
    const float x = arg_float(args, 1), y = arg_float(args, 2), xs = arg_float(args, 3), ys = arg_float(args, 4);
    const float angle = arg_float(args, 5);
    const uint32_t colour = colour_arg(args, 6);
    const float alpha = arg_float(args, 7);
    if (t.sprite) sprite_draw_ext(*t.sprite, 0, x, y, xs, ys, angle, colour, alpha);
    else background_draw_ext(*t.background, x, y, xs, ys, angle, colour, alpha);
}

// Nine floats at 1 to 9, four colours at 10 to 13 and the alpha at 14, each one place before its
// position in builtin_draw_sprite_general.
BUILTIN(builtin_draw_background_general)
{
    BackgroundTarget t = background_target(args);
    if (!t) return;
    float v[9];
    for (int i = 0; i < 9; ++i) v[i] = arg_float(args, 1 + i);
    const uint32_t c1 = colour_arg(args, 10), c2 = colour_arg(args, 11), c3 = colour_arg(args, 12), c4 = colour_arg(args, 13);
    const float alpha = arg_float(args, 14);
    if (t.sprite)
        sprite_draw_general(*t.sprite, 0, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], c1, c2, c3, c4, alpha);
    else
        background_draw_general(*t.background, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], c1, c2, c3, c4,
                                alpha);
}

// Fills in scales of 1, white and the draw alpha, as the sprite part form does.
BUILTIN(builtin_draw_background_part)
{
    BackgroundTarget t = background_target(args);
    if (!t) return;
    float v[6];
    for (int i = 0; i < 6; ++i) v[i] = arg_float(args, 1 + i);
    const double alpha = draw_get_alpha();
    if (t.sprite) sprite_draw_part_ext(*t.sprite, 0, v[0], v[1], v[2], v[3], v[4], v[5], 1, 1, WHITE, alpha);
    else background_draw_part_ext(*t.background, v[0], v[1], v[2], v[3], v[4], v[5], 1, 1, WHITE, alpha);
}

BUILTIN(builtin_draw_background_part_ext)
{
    BackgroundTarget t = background_target(args);
    if (!t) return;
    float v[8];
    // Arguments 1 to 8, the last two being the scales that the short form sets to 1.
    for (int i = 0; i < 8; ++i) v[i] = arg_float(args, 1 + i);
    const uint32_t colour = colour_arg(args, 9);
    const float alpha = arg_float(args, 10);
    if (t.sprite) sprite_draw_part_ext(*t.sprite, 0, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], colour, alpha);
    else background_draw_part_ext(*t.background, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], colour, alpha);
}

namespace {
// Shared by both stretched forms. The rectangle is at arguments 1 to 4 in each, so it is read
// here, while colour and alpha come from the caller because the short form has no such arguments.
void background_stretched(const BackgroundTarget& t, const ScriptValue* args, uint32_t colour, double alpha)
{
    const float x = arg_float(args, 1), y = arg_float(args, 2), w = arg_float(args, 3), h = arg_float(args, 4);
    if (t.sprite) sprite_draw_stretched(*t.sprite, 0, x, y, w, h, colour, alpha);
    else background_draw_stretched(*t.background, x, y, w, h, colour, alpha);
}
// Gets position and scales as values rather than `args`, since only the extended form has scales
// to read.
void background_tiled(const BackgroundTarget& t, double x, double y, double xs, double ys, uint32_t colour,
                      double alpha)
{
    double w = 0, h = 0;
    room_area(w, h);
    if (t.sprite) sprite_draw_tiled(*t.sprite, 0, x, y, xs, ys, true, true, 0, 0, w, h, colour, alpha);
    else background_draw_tiled(*t.background, x, y, xs, ys, true, true, 0, 0, w, h, colour, alpha);
}
}  // namespace

BUILTIN(builtin_draw_background_stretched)
{
    BackgroundTarget t = background_target(args);
    if (t) background_stretched(t, args, WHITE, draw_get_alpha());
}

BUILTIN(builtin_draw_background_stretched_ext)
{
    BackgroundTarget t = background_target(args);
    // The colour and alpha follow directly after the four rectangle values.
    if (t) background_stretched(t, args, colour_arg(args, 5), arg_float(args, 6));
}

BUILTIN(builtin_draw_background_tiled)
{
    BackgroundTarget t = background_target(args);
    // Scale 1 in both directions, so the picture repeats at its own size.
    if (t) background_tiled(t, arg_float(args, 1), arg_float(args, 2), 1, 1, WHITE, draw_get_alpha());
}

BUILTIN(builtin_draw_background_tiled_ext)
{
    BackgroundTarget t = background_target(args);
    if (!t) return;
    const float x = arg_float(args, 1), y = arg_float(args, 2), xs = arg_float(args, 3), ys = arg_float(args, 4);
    const uint32_t colour = colour_arg(args, 5);
    // Colour is argument 5 and alpha 6, after two positions and two scales.
    background_tiled(t, x, y, xs, ys, colour, arg_float(args, 6));
}

// ---- shapes ----

namespace {
// Reads n floats from position `first`.
struct Floats {
    // Seven is the largest count a shape below asks for, so a shape with more leading floats needs
    // a larger array. Entries from n on are left uninitialised and must not be read.
    float v[7];
    Floats(const ScriptValue* args, int first, int n)
    {
        for (int i = 0; i < n; ++i) v[i] = arg_float(args, first + i);
    }
};
}  // namespace

BUILTIN(builtin_draw_point) { Floats f(args, 0, 2); draw_point(f.v[0], f.v[1]); }
// The coordinates fill positions 0 and 1, so the colour is at 2. In the shape built-ins the first
// argument after the floats has the same number as the count given to Floats.
BUILTIN(builtin_draw_point_colour)
{
    Floats f(args, 0, 2);
    draw_point_colour(f.v[0], f.v[1], colour_arg(args, 2));
}
BUILTIN(builtin_draw_line) { Floats f(args, 0, 4); draw_line(f.v[0], f.v[1], f.v[2], f.v[3]); }
BUILTIN(builtin_draw_line_colour)
{
    Floats f(args, 0, 4);
    // One colour for each end of the line, read in argument order.
    const uint32_t c1 = colour_arg(args, 4), c2 = colour_arg(args, 5);
    draw_line_colour(f.v[0], f.v[1], f.v[2], f.v[3], c1, c2);
}
// The fifth float is the width, which moves the colours of the coloured form to 5 and 6.
BUILTIN(builtin_draw_line_width) { Floats f(args, 0, 5); draw_line_width(f.v[0], f.v[1], f.v[2], f.v[3], f.v[4]); }
BUILTIN(builtin_draw_line_width_colour)
{
    Floats f(args, 0, 5);
    const uint32_t c1 = colour_arg(args, 5), c2 = colour_arg(args, 6);
    draw_line_width_colour(f.v[0], f.v[1], f.v[2], f.v[3], f.v[4], c1, c2);
}
BUILTIN(builtin_draw_arrow) { Floats f(args, 0, 5); draw_arrow(f.v[0], f.v[1], f.v[2], f.v[3], f.v[4]); }
BUILTIN(builtin_draw_rectangle)
{
    Floats f(args, 0, 4);
    draw_rectangle(f.v[0], f.v[1], f.v[2], f.v[3], arg_bool(args, 4));
}
// Goes straight to the quad kernel, which takes four separate colours; the outline flag comes
// last, at 8.
BUILTIN(builtin_draw_rectangle_colour)
{
    Floats f(args, 0, 4);
    const uint32_t c1 = colour_arg(args, 4), c2 = colour_arg(args, 5), c3 = colour_arg(args, 6), c4 = colour_arg(args, 7);
    draw_rectangle_kernel(f.v[0], f.v[1], f.v[2], f.v[3], c1, c2, c3, c4, arg_bool(args, 8));
}
// The two values of 10 are defaults for what the extended form reads from arguments 4 and 5.
BUILTIN(builtin_draw_roundrect)
{
    Floats f(args, 0, 4);
    draw_roundrect(f.v[0], f.v[1], f.v[2], f.v[3], 10, 10, arg_bool(args, 4));
}
BUILTIN(builtin_draw_roundrect_colour)
{
    Floats f(args, 0, 4);
    // Two colours, passed on as centre and edge, with the outline flag after them at 6.
    const uint32_t centre = colour_arg(args, 4), edge = colour_arg(args, 5);
    draw_roundrect_colour(f.v[0], f.v[1], f.v[2], f.v[3], 10, 10, centre, edge, arg_bool(args, 6));
}
BUILTIN(builtin_draw_roundrect_ext)
{
    Floats f(args, 0, 7);  // the outline is a float tested against 0
    // The test is "above 0": 0.3 counts as true, 0 and negative values as false. The flag does not
    // go through arg_bool as it does in the other round rectangle forms.
    draw_roundrect(f.v[0], f.v[1], f.v[2], f.v[3], f.v[4], f.v[5], f.v[6] > 0);
}
// Reads only six floats, because here the two colours stand between the sizes and the outline
// flag, which arg_bool reads at 8.
BUILTIN(builtin_draw_roundrect_colour_ext)
{
    Floats f(args, 0, 6);
    const uint32_t centre = colour_arg(args, 6), edge = colour_arg(args, 7);
    draw_roundrect_colour(f.v[0], f.v[1], f.v[2], f.v[3], f.v[4], f.v[5], centre, edge, arg_bool(args, 8));
}
BUILTIN(builtin_draw_ellipse)
{
    Floats f(args, 0, 4);
    draw_ellipse(f.v[0], f.v[1], f.v[2], f.v[3], arg_bool(args, 4));
}
// The four floats are the bounding corners, so the colours start at 4; the circle form has one
// float fewer and starts at 3.
BUILTIN(builtin_draw_ellipse_colour)
{
    Floats f(args, 0, 4);
    const uint32_t centre = colour_arg(args, 4), edge = colour_arg(args, 5);
    draw_ellipse_colour(f.v[0], f.v[1], f.v[2], f.v[3], centre, edge, arg_bool(args, 6));
}
BUILTIN(builtin_draw_circle)
{
    Floats f(args, 0, 3);
    draw_circle(f.v[0], f.v[1], f.v[2], arg_bool(args, 3));
}
// Centre and radius make three floats, then the centre and edge colours at 3 and 4 and the outline
// flag at 5.
BUILTIN(builtin_draw_circle_colour)
{
    Floats f(args, 0, 3);
    const uint32_t centre = colour_arg(args, 3), edge = colour_arg(args, 4);
    draw_circle_colour(f.v[0], f.v[1], f.v[2], centre, edge, arg_bool(args, 5));
}
BUILTIN(builtin_draw_triangle)
{
    Floats f(args, 0, 7);  // the outline is a float tested against 0
    // Six coordinates and the flag fill all seven entries of Floats.
    draw_triangle(f.v[0], f.v[1], f.v[2], f.v[3], f.v[4], f.v[5], f.v[6] > 0);
}
// One colour per corner at 6 to 8, which moves the outline flag to 9, where arg_bool reads it.
BUILTIN(builtin_draw_triangle_colour)
{
    Floats f(args, 0, 6);
    const uint32_t c1 = colour_arg(args, 6), c2 = colour_arg(args, 7), c3 = colour_arg(args, 8);
    draw_triangle_colour(f.v[0], f.v[1], f.v[2], f.v[3], f.v[4], f.v[5], c1, c2, c3, arg_bool(args, 9));
}
BUILTIN(builtin_draw_button)
{
    Floats f(args, 0, 4);
    draw_button(f.v[0], f.v[1], f.v[2], f.v[3], arg_bool(args, 4));
}
BUILTIN(builtin_draw_healthbar)
{
    Floats f(args, 0, 5);
    const uint32_t back = colour_arg(args, 5), lo = colour_arg(args, 6), hi = colour_arg(args, 7);
    const int direction = arg_int(args, 8);
    const bool show_back = arg_bool(args, 9), show_border = arg_bool(args, 10);
    // The script gives only the low and high colours; the one between them is their halfway blend.
    // The call takes low, middle, high, so the order differs from the arguments.
    draw_healthbar(f.v[0], f.v[1], f.v[2], f.v[3], f.v[4], back, lo, colour_merge(lo, hi, 0.5), hi, direction,
                   show_back, show_border);
}
// Sets the top byte, so the clear is fully opaque whatever the script had there: 0x0000FF becomes
// 0xFF0000FF. The alpha form below leaves the colour as given and passes its alpha separately.
BUILTIN(builtin_draw_clear) { draw_clear(colour_arg(args, 0) | 0xFF000000u); }
BUILTIN(builtin_draw_clear_alpha)
{
    const uint32_t colour = colour_arg(args, 0);
    draw_clear_alpha(colour, arg_float(args, 1));
}
BUILTIN(builtin_draw_path)
{
    // path_get is called without a separate existence test; its null answer is the missing case.
    const Path* path = path_get(arg_int(args, 0));
    if (!path) {
        runtime_error("Trying to draw a path that does not exist.", false);
        return;
    }
    const float x = arg_float(args, 1), y = arg_float(args, 2);
    // With the flag set the path is drawn at its own coordinates, and x and y are ignored although
    // they were read. Otherwise they are passed on as its position.
    if (arg_bool(args, 3)) path_draw(path, 0, 0, true);
    else path_draw(path, x, y, false);
}

// ---- user primitives ----

BUILTIN(builtin_draw_primitive_begin) { draw_primitive_begin_texture(arg_int(args, 0), -1); }
// The texture is read as a handle, not as a plain integer. The form without a texture makes the
// same call with -1 in its place.
BUILTIN(builtin_draw_primitive_begin_texture)
{
    const int kind = arg_int(args, 0);
    draw_primitive_begin_texture(kind, arg_handle(args, 1));
}
BUILTIN(builtin_draw_vertex) { Floats f(args, 0, 2); draw_vertex(f.v[0], f.v[1]); }
// Colour and alpha belong to this vertex alone; the forms without them leave both to the primitive
// builder.
BUILTIN(builtin_draw_vertex_colour)
{
    Floats f(args, 0, 2);
    const uint32_t colour = colour_arg(args, 2);
    draw_vertex_colour(f.v[0], f.v[1], colour, arg_float(args, 3));
}
BUILTIN(builtin_draw_vertex_texture) { Floats f(args, 0, 4); draw_vertex_texture(f.v[0], f.v[1], f.v[2], f.v[3]); }
// Position and texture coordinates fill 0 to 3, then colour and alpha, as in the untextured form
// but two places later.
BUILTIN(builtin_draw_vertex_texture_colour)
{
    Floats f(args, 0, 4);
    const uint32_t colour = colour_arg(args, 4);
    draw_vertex_texture_colour(f.v[0], f.v[1], f.v[2], f.v[3], colour, arg_float(args, 5));
}
// Ends what one of the begin forms started. The script has to keep the order begin, vertices, end,
// as each built-in only forwards its own step.
void builtin_draw_primitive_end(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    draw_primitive_end();
}

// ---- settings ----

BUILTIN(builtin_draw_set_circle_precision) { draw_set_circle_precision(arg_int(args, 0)); }
// Reads the setting back from the shape code, so no copy of it is kept here.
void builtin_draw_get_circle_precision(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    value_set_real(result, draw_get_circle_precision());
}
// Writes the global flag directly; it stays in force for later draws until a script changes it
// again.
BUILTIN(builtin_draw_set_corner_marks) { g_quad_corner_marks = arg_bool(args, 0); }
