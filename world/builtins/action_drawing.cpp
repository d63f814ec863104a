// world/builtins/action_drawing.cpp: the drawing actions, the score, lives and health displays and the
// caption settings. Positions are offsets from self when the relative flag is set; texts show '#'
// as a line break (the text drawing converts them), except the variable display, which shows the
// value as it is.
#include <cstdio>
#include <string>

#include "assets/background.h"
#include "assets/background_draw.h"
#include "assets/sprite.h"
#include "assets/sprite_draw.h"
#include "assets/sprite_store.h"
#include "data/room.h"
#include "draw/particle_effects.h"
#include "draw/text_draw.h"
#include "gfx/draw_state.h"
#include "gfx/shapes.h"
#include "runtime/builtin_args.h"
#include "runtime/error.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "runtime/memory.h"
#include "runtime/value.h"
#include "vm/stdlib/text_functions.h"
#include "world/builtins/action_builtins.h"
#include "world/builtins/action_support.h"
#include "world/frame/game_run.h"
#include "world/save/game_save.h"
#include "world/instances/instance_state.h"
#include "world/rooms/room_change.h"

namespace {

// Argument i as an x (even offset) or y (odd offset) position from `first` on.
struct Corners {
    // Final positions with the relative offset already added. The corners are kept in argument
    // order and not sorted, so x1 may be greater than x2.
    double x1, y1, x2, y2;
};
// Reads four arguments in a row starting at first. With self at (100, 50) and the flag set, the
// arguments 0, 0, 20, 10 give (100, 50) and (120, 60).
Corners corners(ScriptObject* self, const ScriptValue* args, int32_t first)
{
    // The same offset goes to both corners, so a relative shape is moved but keeps its size.
    const double dx = action_offset_x(self), dy = action_offset_y(self);
    return {arg_double(args, first) + dx, arg_double(args, first + 1) + dy, arg_double(args, first + 2) + dx,
            arg_double(args, first + 3) + dy};
}

// The caption followed by a number in its display format, drawn at (x, y).
void draw_caption_number(ScriptObject* self, const ScriptValue* args, const char* format, int32_t number)
{
    // The caption is argument 2 here, behind the position, whereas the text actions take their
    // text as argument 0.
    std::string text = action_value_text(&args[2]);
    char digits[64];
    // The format comes in as a parameter, so the compiler may not check it: it has to take exactly
    // one int, as both format constants do. An int32_t in "%d" needs at most 11 characters and the
    // terminator, well within the 64.
    std::snprintf(digits, sizeof digits, format, number);
    text += digits;
    draw_text(arg_double(args, 0) + action_offset_x(self), arg_double(args, 1) + action_offset_y(self), text.c_str(),
              -1, -1);
}

}  // namespace

// Arguments are the sprite, x, y and the sub-image. A missing sprite is reported as a runtime
// error and nothing is drawn.
ACTION(draw_sprite)
{
    ACTION_UNUSED;
    Sprite* sprite = sprite_get(arg_int(args, 0));
    if (!sprite || !sprite_exists(arg_int(args, 0))) {
        runtime_error(ACTION_MESSAGE_SPRITE_MISSING, false);
        return;
    }
    double image = arg_int(args, 3);
    // A negative sub-image means the one self currently shows; without an instance as self it
    // falls back to 0. An argument of 0 or more is used as given.
    if (image < 0) {
        Instance* self = action_self(self_object);
        image = self ? instance_image_index_get(self) : 0.0;
    }
    sprite_draw_ext(*sprite, image, arg_double(args, 1) + action_offset_x(self_object),
                    arg_double(args, 2) + action_offset_y(self_object), 1, 1, 0, 0xFFFFFF, 1);
}

ACTION(draw_background)
{
    ACTION_UNUSED;
    const int32_t index = arg_int(args, 0);
    // The index is tested before the background is fetched, so background_get is not called for a
    // missing one.
    Background* background = background_exists(index) ? background_get(index) : nullptr;
    if (!background) {
        runtime_error(ACTION_MESSAGE_BACKGROUND_MISSING, false);
        return;
    }
    // One argument switches tiling for both axes together, and only a value above 0 turns it on.
    const bool tiled = arg_int(args, 3) > 0;
    // The room's size is handed over as the area to draw in; with no current room it becomes 0 by
    // 0 instead of reading through a null pointer.
    const double width = g_current_room_ptr ? g_current_room_ptr->width : 0;
    const double height = g_current_room_ptr ? g_current_room_ptr->height : 0;
    background_draw_tiled(*background, arg_double(args, 1) + action_offset_x(self_object),
                          arg_double(args, 2) + action_offset_y(self_object), 1, 1, tiled, tiled, 0, 0, width, height,
                          0xFFFFFF, 1);
}

ACTION(draw_text)
{
    ACTION_UNUSED;
    const std::string text = action_value_text(&args[0]);
    draw_text(arg_double(args, 1) + action_offset_x(self_object), arg_double(args, 2) + action_offset_y(self_object),
              text.c_str(), -1, -1);
}

// Only the position takes the relative offset; the last three arguments are passed on as given.
ACTION(draw_text_transformed)
{
    ACTION_UNUSED;
    const std::string text = action_value_text(&args[0]);
    draw_text_transformed(arg_double(args, 1) + action_offset_x(self_object),
                          arg_double(args, 2) + action_offset_y(self_object), text.c_str(), -1, -1,
                          arg_double(args, 3), arg_double(args, 4), arg_double(args, 5));
}

ACTION(draw_rectangle)
{
    ACTION_UNUSED;
    const Corners c = corners(self_object, args, 0);
    // Only a value above 0 sets the flag, so a negative one counts as off. The ellipse action
    // reads its flag with arg_bool instead.
    draw_rectangle(c.x1, c.y1, c.x2, c.y2, arg_int(args, 4) > 0);
}

ACTION(draw_gradient_horizontal)
{
    ACTION_UNUSED;
    const Corners c = corners(self_object, args, 0);
    const uint32_t a = uint32_t(arg_int(args, 4)), b = uint32_t(arg_int(args, 5));
    // The horizontal and vertical gradients differ only in the order of the corner colours: a, b,
    // b, a here against a, a, b, b there. Swapping the two orders would turn the gradient by a
    // quarter.
    draw_rectangle_kernel(c.x1, c.y1, c.x2, c.y2, a, b, b, a, false);
}

ACTION(draw_gradient_vertical)
{
    ACTION_UNUSED;
    const Corners c = corners(self_object, args, 0);
    const uint32_t a = uint32_t(arg_int(args, 4)), b = uint32_t(arg_int(args, 5));
    draw_rectangle_kernel(c.x1, c.y1, c.x2, c.y2, a, a, b, b, false);
}

ACTION(draw_ellipse)
{
    ACTION_UNUSED;
    const Corners c = corners(self_object, args, 0);
    draw_ellipse(c.x1, c.y1, c.x2, c.y2, arg_bool(args, 4));
}

// Takes two colours where draw_ellipse takes a flag, so the flag passed at the end is fixed to
// false.
ACTION(draw_ellipse_gradient)
{
    ACTION_UNUSED;
    const Corners c = corners(self_object, args, 0);
    draw_ellipse_colour(c.x1, c.y1, c.x2, c.y2, uint32_t(arg_int(args, 4)), uint32_t(arg_int(args, 5)), false);
}

ACTION(draw_line)
{
    ACTION_UNUSED;
    const Corners c = corners(self_object, args, 0);
    draw_line(c.x1, c.y1, c.x2, c.y2);
}

// The fifth argument is a size and not a position, so it gets no relative offset.
ACTION(draw_arrow)
{
    ACTION_UNUSED;
    const Corners c = corners(self_object, args, 0);
    draw_arrow(c.x1, c.y1, c.x2, c.y2, arg_double(args, 4));
}

// Draws nothing itself: it changes the shared draw state, which stays in force for later drawing
// until something sets it again.
ACTION(colour_set) { ACTION_UNUSED; draw_set_colour(uint32_t(arg_int(args, 0))); }

// Sets the font and the horizontal alignment together, so a caller who wants only a new font still
// has to pass the alignment to keep.
ACTION(font_set)
{
    ACTION_UNUSED;
    draw_set_font(arg_int(args, 0));
    draw_set_halign(arg_int(args, 1));
}

// The value as it is: where the text drawing turns '#' into a line break, each '#' is escaped so
// that it shows.
ACTION(draw_variable)
{
    ACTION_UNUSED;
    // The text is a new block owned by this function. A null result draws nothing, and there is
    // nothing to free then.
    char* text = value_to_new_text(&args[0]);
    if (!text) return;
    std::string shown;
    for (const char* p = text; *p; ++p) {
        // For example, "5#2" becomes "5\#2". With new_systems set the text goes through unchanged.
        if (*p == '#' && !g_format.new_systems) shown += '\\';
        shown += *p;
    }
    // The characters have been copied into shown by now, so the block can go before the drawing
    // starts.
    mem_free(text);
    draw_text(arg_double(args, 1) + action_offset_x(self_object), arg_double(args, 2) + action_offset_y(self_object),
              shown.c_str(), -1, -1);
}

// With the caption "Score: " and a tally of 50 the text is "Score: 50"; no space is added between
// caption and number.
ACTION(draw_score) { ACTION_UNUSED; draw_caption_number(self_object, args, ACTION_SCORE_FORMAT, g_game_tally); }
ACTION(draw_lives) { ACTION_UNUSED; draw_caption_number(self_object, args, ACTION_LIVES_FORMAT, g_game_counter); }

ACTION(draw_lives_images)
{
    ACTION_UNUSED;
    const int32_t index = arg_int(args, 2);
    // A missing sprite is skipped silently, unlike in draw_sprite, which reports an error.
    Sprite* sprite = sprite_exists(index) ? sprite_get(index) : nullptr;
    if (!sprite) return;
    const double x = arg_double(args, 0) + action_offset_x(self_object), y = arg_double(args, 1) + action_offset_y(self_object);
    // A count of 0 or below draws nothing. The images stand one sprite width apart: from x 10 with
    // a width of 16, three lives are drawn at 10, 26 and 42.
    for (int32_t i = 0; i < g_game_counter; ++i)
        sprite_draw_ext(*sprite, 0, x + double(i) * sprite->width, y, 1, 1, 0, 0xFFFFFF, 1);
}

ACTION(draw_health)
{
    ACTION_UNUSED;
    const Corners c = corners(self_object, args, 0);
    const int32_t back = arg_int(args, 4), bar = arg_int(args, 5);
    // Both indices come from the game, so they are tested before the tables are read; one outside
    // 0 to 17 gives colour 0.
    const bool back_known = back >= 0 && back < 18, bar_known = bar >= 0 && bar < 18;
    const uint32_t back_colour = back_known ? ACTION_HEALTH_BACK[back] : 0;
    const uint32_t* bars = bar_known ? ACTION_HEALTH_BAR[bar] : nullptr;
    // The flag back != 0 is what tells index 0 from index 1, whose colours are equal. An unknown
    // index such as 20 still passes true, with colour 0.
    draw_healthbar(c.x1, c.y1, c.x2, c.y2, g_game_meter, back_colour, bars ? bars[0] : 0, bars ? bars[1] : 0,
                   bars ? bars[2] : 0, 0, back != 0, true);
}

// The last argument goes first in the call, and only the two position arguments take the relative
// offset.
ACTION(effect_create)
{
    ACTION_UNUSED;
    effect_create(arg_bool(args, 5), arg_int(args, 0), arg_float(args, 1) + action_offset_x(self_object),
                  arg_float(args, 2) + action_offset_y(self_object), arg_int(args, 3), arg_int(args, 4));
}

ACTION(caption_set)
{
    ACTION_UNUSED;
    g_caption_changed = true;
    // The six arguments are three pairs of flag and text: flags at 0, 2 and 4, texts at 1, 3 and
    // 5. The relative flag plays no part.
    for (int i = 0; i < 3; ++i) g_game_captions[i].show = arg_bool(args, 2 * i);
    for (int i = 0; i < 3; ++i) g_game_captions[i].text = arg_string(args, 2 * i + 1);
}
