// assets/sprite_builtins.cpp: the sprite built-ins: properties, collision masks, adding and replacing sprites,
// frames from the screen and surfaces, copies and merges, PNG output, and texture prefetch and flush.
#include "runtime/format_flags.h"
#include "assets/sprite_builtins.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "assets/sprite.h"
#include "assets/sprite_skeleton.h"
#include "assets/sprite_store.h"
#include "data/chunk_container.h"
#include "gfx/bitmap.h"
#include "gfx/image.h"
#include "gfx/pixel_read.h"
#include "gfx/png_codec.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "gfx/vertex_batch.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "gfx/surface.h"
#include "runtime/log.h"
#include "runtime/value.h"
#include "runtime/value_array.h"

namespace {

// Gives each built-in below one signature, so they can all be handed to builtin_register. Bodies
// use the parameter names result, args and argc directly; renaming one here breaks them.
#define SPRITE_BUILTIN(name) \
    void name(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args)

// Looks the index in argument i up in the sprite store. The result can be null, so each caller
// tests it before use.
Sprite* arg_sprite(const ScriptValue* args, int32_t i) { return sprite_get(arg_int(args, i)); }

// A flag argument is set when it is greater than 0.
bool flag(const ScriptValue* args, int32_t i) { return arg_double(args, i) > 0; }

// True for the kinds that carry no bitmaps. Built-ins that read or change frame pixels test this
// first and raise an error instead of going on.
bool not_bitmap(const Sprite& s) { return s.kind == SPRITE_VECTOR || s.kind == SPRITE_SKELETON; }

// True when the page entries point into the loaded file image. A sprite with no entries at all
// gives false, so a newly added empty sprite still counts as one that may receive frames.
bool sprite_file_form(const Sprite& s) { return !s.page_entries.empty() && !s.owns_entries; }

// Raises a non-aborting runtime error reading "builtin: what". It returns void so that a built-in
// can write `return error(...)`; whatever that built-in already stored in its result, mostly -1,
// is what the script gets.
void error(const char* builtin, const char* what)
{
    char text[200];
    // snprintf cuts a longer message to 199 characters and the terminator, so the buffer cannot
    // overflow.
    std::snprintf(text, sizeof text, "%s: %s", builtin, what);
    runtime_error(text, false);
}

// ---- Properties ----

SPRITE_BUILTIN(builtin_sprite_get_name) { value_set_string(result, sprite_name(arg_int(args, 0))); }

SPRITE_BUILTIN(builtin_sprite_exists) { value_set_real(result, sprite_exists(arg_int(args, 0)) ? 1 : 0); }

// Shared body of the property getters: -1 is stored first and replaced only when the sprite
// exists, so `get` never sees a null sprite. An origin or box side can itself be -1; sprite_exists
// tells the two cases apart.
template <class F>
void property(ScriptValue* result, const ScriptValue* args, F get)
{
    value_set_real(result, -1);
    if (const Sprite* s = arg_sprite(args, 0)) value_set_real(result, get(*s));
}

// A skeleton sprite whose count is SPRITE_SKELETON_FRAMES gives 2147483647, which a double holds
// exactly. Scripts should not loop up to this number without knowing the kind.
SPRITE_BUILTIN(builtin_sprite_get_number) { property(result, args, [](const Sprite& s) { return double(s.frame_count); }); }
SPRITE_BUILTIN(builtin_sprite_get_width) { property(result, args, [](const Sprite& s) { return double(s.width); }); }
SPRITE_BUILTIN(builtin_sprite_get_height) { property(result, args, [](const Sprite& s) { return double(s.height); }); }
SPRITE_BUILTIN(builtin_sprite_get_transparent) { property(result, args, [](const Sprite& s) { return s.transparent ? 1.0 : 0.0; }); }
SPRITE_BUILTIN(builtin_sprite_get_smooth) { property(result, args, [](const Sprite& s) { return s.smooth ? 1.0 : 0.0; }); }
SPRITE_BUILTIN(builtin_sprite_get_preload) { property(result, args, [](const Sprite& s) { return s.preload ? 1.0 : 0.0; }); }
SPRITE_BUILTIN(builtin_sprite_get_xoffset) { property(result, args, [](const Sprite& s) { return double(s.origin_x); }); }
SPRITE_BUILTIN(builtin_sprite_get_yoffset) { property(result, args, [](const Sprite& s) { return double(s.origin_y); }); }
SPRITE_BUILTIN(builtin_sprite_get_bbox_mode) { property(result, args, [](const Sprite& s) { return double(s.bbox_mode); }); }
// Box sides are inclusive pixel positions: left 2 and right 5 cover four columns, so a width is
// right - left + 1.
SPRITE_BUILTIN(builtin_sprite_get_bbox_left) { property(result, args, [](const Sprite& s) { return double(s.box.left); }); }
SPRITE_BUILTIN(builtin_sprite_get_bbox_right) { property(result, args, [](const Sprite& s) { return double(s.box.right); }); }
SPRITE_BUILTIN(builtin_sprite_get_bbox_top) { property(result, args, [](const Sprite& s) { return double(s.box.top); }); }
SPRITE_BUILTIN(builtin_sprite_get_bbox_bottom) { property(result, args, [](const Sprite& s) { return double(s.box.bottom); }); }
SPRITE_BUILTIN(builtin_sprite_get_precise) { property(result, args, [](const Sprite& s) { return s.precise ? 1.0 : 0.0; }); }

// ---- Masks and boxes ----

SPRITE_BUILTIN(builtin_sprite_collision_mask)
{
    // Stays the result in every case; nothing below overwrites it, so a script cannot read success
    // from it.
    value_set_real(result, -1);
    Sprite* s = arg_sprite(args, 0);
    if (!s || s->frame_count <= 0) return;
    if (not_bitmap(*s)) return error("sprite_collision_mask", "vector and skeleton sprites have no such masks");
    // Arguments 3 to 6 follow the member order of SpriteBox: left, top, right, bottom.
    const SpriteBox box = {arg_int(args, 3), arg_int(args, 4), arg_int(args, 5), arg_int(args, 6)};
    // Limits the tolerance to one byte and moves it to the top byte of the word: 128 becomes
    // 0x80000000, and 300 is first cut to 255 and becomes 0xFF000000. The cast to unsigned comes
    // before the shift because values from 128 up would not fit a signed 32-bit result.
    const uint32_t tolerance = uint32_t(std::clamp(arg_int(args, 8), 0, 255)) << 24;
    // Set before the build, so that sprite_build_masks receives a sprite already marked precise.
    s->precise = true;
    sprite_build_masks(*s, flag(args, 1), arg_int(args, 2), box, arg_int(args, 7), tolerance);
}

// Leaves its arguments unread and answers 0. One body serves three registered names, which take
// two or three arguments.
SPRITE_BUILTIN(builtin_sprite_ignored) { value_set_real(result, 0); }

SPRITE_BUILTIN(builtin_sprite_stub_zero) { value_set_real(result, 0); }

SPRITE_BUILTIN(builtin_sprite_set_offset)
{
    // The setters in this group leave -1 as the result on success too; the value does not report
    // whether the sprite was found.
    value_set_real(result, -1);
    Sprite* s = arg_sprite(args, 0);
    if (!s) return;
    s->origin_x = arg_int(args, 1);
    s->origin_y = arg_int(args, 2);
    // Called after both origin fields are written, so it never runs with one old and one new
    // coordinate. It takes the sprite's own store index.
    sprite_instances_touch(s->index);
}

SPRITE_BUILTIN(builtin_sprite_set_bbox_mode)
{
    value_set_real(result, -1);
    Sprite* s = arg_sprite(args, 0);
    if (!s) return;
    sprite_set_bbox_mode(*s, arg_int(args, 1));
    sprite_instances_touch(s->index);
}

SPRITE_BUILTIN(builtin_sprite_set_bbox)
{
    value_set_real(result, -1);
    Sprite* s = arg_sprite(args, 0);
    if (!s) return;
    // Arguments 1 to 4 are left, top, right, bottom, inclusive: 0, 0, 15, 15 describes a box of 16
    // x 16 pixels.
    sprite_set_manual_bbox(*s, {arg_int(args, 1), arg_int(args, 2), arg_int(args, 3), arg_int(args, 4)});
    sprite_instances_touch(s->index);
}

SPRITE_BUILTIN(builtin_sprite_set_precise)
{
    value_set_real(result, -1);
    Sprite* s = arg_sprite(args, 0);
    if (!s) return;
    const bool precise = flag(args, 1);
    // Only switching precise on can be refused, and only for a vector or skeleton sprite with
    // neither built masks nor packed masks from the data file. Switching it off is accepted for
    // every kind, since that needs no mask.
    if (precise && not_bitmap(*s) && !s->masks_built && s->packed_mask_count == 0)
        return error("sprite_set_precise", "this vector or skeleton sprite has no collision masks");
    sprite_set_precise(*s, precise);
    sprite_instances_touch(s->index);
}

SPRITE_BUILTIN(builtin_sprite_set_alpha_from_sprite)
{
    value_set_real(result, -1);
    Sprite* s = arg_sprite(args, 0);
    Sprite* source = arg_sprite(args, 1);
    if (!s || !source) return;
    // Checks the kinds only. Two bitmap sprites can still be refused further down:
    // sprite_alpha_from_sprite raises its own error when either is in data-file form.
    if (not_bitmap(*s) || not_bitmap(*source))
        return error("sprite_set_alpha_from_sprite", "vector and skeleton sprites have no alpha to change");
    sprite_alpha_from_sprite(*s, *source);
}

// ---- Adding and replacing ----

// The adding flags are read as integers and count as set above 0.
bool add_flag(const ScriptValue* args, int32_t i) { return arg_int(args, i) > 0; }

SPRITE_BUILTIN(builtin_sprite_add)
{
    value_set_real(result, -1);
    // Six arguments: remove background and smooth, then the origin (precise and preload off);
    // any other count: precise, remove background, smooth and preload, then the origin.
    const bool short_form = argc == 6;
    const bool precise = short_form ? false : add_flag(args, 2);
    // In the short form the flags move one place forward because precise is absent: remove
    // background is argument 2 instead of 3, and smooth is 3 instead of 4.
    const bool transparent = add_flag(args, short_form ? 2 : 3), smooth = add_flag(args, short_form ? 3 : 4);
    const bool preload = short_form ? false : add_flag(args, 5);
    // Position of the x origin, with y right after it: six arguments read 4 and 5, eight arguments
    // read 6 and 7.
    const int32_t origin = short_form ? 4 : 6;
    value_set_real(result, sprite_add(arg_string(args, 0), arg_int(args, 1), precise, transparent, smooth, preload,
                                      arg_int(args, origin), arg_int(args, origin + 1)));
}

SPRITE_BUILTIN(builtin_sprite_add_ext)
{
    value_set_real(result, -1);
    // Argument 3 is read with arg_bool, not with the above-0 rule that add_flag applies to
    // argument 2, so the two flags need not treat a negative number alike.
    value_set_real(result, sprite_add_from_file_ext(arg_string(args, 0), arg_int(args, 1), add_flag(args, 2),
                                                   arg_bool(args, 3), arg_int(args, 4), arg_int(args, 5)));
}

// A new sprite of one frame from an image (the image is released); preload as given.
int32_t sprite_from_image(Image* image, bool remove_background, bool smooth, bool preload, int32_t ox, int32_t oy,
                          bool keyed)
{
    // The sprite is added before the image is looked at, so a null image still returns a valid
    // index, that of a sprite left as sprite_add_empty made it.
    const int32_t index = sprite_add_empty();
    if (image) {
        sprite_set_from_image(*sprite_get(index), *image, true, remove_background, smooth, preload, ox, oy, keyed);
        // The image belongs to this function once passed in. It is released only after the sprite
        // has been filled from it, and callers must not use it again.
        delete image;
    }
    return index;
}

// Appends a frame from an image (released) to a bitmap sprite in owned form.
void frame_from_image(const char* builtin, Sprite* s, Image* image, bool remove_background, bool smooth, bool keyed)
{
    // Takes ownership before the first early return, so the image is released on every path,
    // including a missing sprite and a refused one.
    std::unique_ptr<Image> owned(image);
    if (!s) return;
    // A sprite in data-file form has no bitmaps or texture slots of its own to append to, and its
    // entries lie in the file image, so it is refused along with the vector and skeleton kinds.
    if (not_bitmap(*s) || sprite_file_form(*s)) return error(builtin, "frames can only be added to sprites made at run time");
    // A null image adds no frame and raises no error here; the touch below still runs.
    if (owned) sprite_add_frame_from_image(*s, *owned, remove_background, smooth, keyed);
    sprite_instances_touch(s->index);
}

SPRITE_BUILTIN(builtin_sprite_create_from_screen)
{
    value_set_real(result, -1);
    Image* image = screen_grab_to_image(arg_int(args, 0), arg_int(args, 1), arg_int(args, 2), arg_int(args, 3));
    // The last argument, keyed, is false: the alpha of grabbed screen pixels is not kept and the
    // frame is made opaque, apart from what background removal clears. Preload is on.
    value_set_real(result, sprite_from_image(image, flag(args, 4), flag(args, 5), true, arg_int(args, 6), arg_int(args, 7), false));
}

SPRITE_BUILTIN(builtin_sprite_add_from_screen)
{
    value_set_real(result, -1);
    Sprite* s = arg_sprite(args, 0);
    // The screen is read only when the target exists. For a missing sprite a null image is passed
    // on, and frame_from_image returns without an error.
    Image* image = s ? screen_grab_to_image(arg_int(args, 1), arg_int(args, 2), arg_int(args, 3), arg_int(args, 4)) : nullptr;
    frame_from_image("sprite_add_from_screen", s, image, flag(args, 5), flag(args, 6), false);
}

SPRITE_BUILTIN(builtin_sprite_create_from_surface)
{
    value_set_real(result, -1);
    Image* image = surface_read_region(arg_int(args, 0), arg_int(args, 1), arg_int(args, 2), arg_int(args, 3), arg_int(args, 4));
    // Unlike the screen version, keyed is true, so the surface's own alpha survives into the
    // frame, and preload is off.
    value_set_real(result, sprite_from_image(image, flag(args, 5), flag(args, 6), false, arg_int(args, 7), arg_int(args, 8), true));
}

SPRITE_BUILTIN(builtin_sprite_add_from_surface)
{
    value_set_real(result, -1);
    Sprite* s = arg_sprite(args, 0);
    Image* image = s ? surface_read_region(arg_int(args, 1), arg_int(args, 2), arg_int(args, 3), arg_int(args, 4), arg_int(args, 5))
                     : nullptr;
    frame_from_image("sprite_add_from_surface", s, image, flag(args, 6), flag(args, 7), true);
}

SPRITE_BUILTIN(builtin_sprite_replace)
{
    value_set_real(result, -1);
    const int32_t index = arg_int(args, 0);
    if (!sprite_exists(index)) return;
    // Precise and preload are fixed to true here. The script can tell three outcomes apart: -1 for
    // no such sprite, 0 for a failed replacement, 1 for success.
    const bool ok = sprite_replace(index, arg_string(args, 1), arg_int(args, 2), true, flag(args, 3), flag(args, 4), true,
                                   arg_int(args, 5), arg_int(args, 6));
    value_set_real(result, ok ? 1 : 0);
}

SPRITE_BUILTIN(builtin_sprite_obsolete)
{
    value_set_real(result, SPRITE_BUILTIN_DEFAULT);
    // Two registered names share this body, so the name for the log line comes from the function
    // now running, with a general text when there is none.
    g_log_debug->print("%s: this function is no longer supported\n",
                       g_current_function_name ? g_current_function_name : "sprite built-in");
}

// ---- Saving ----

SPRITE_BUILTIN(builtin_sprite_save_strip)
{
    value_set_real(result, -1);
    Sprite* s = arg_sprite(args, 0);
    if (!s) return;
    if (not_bitmap(*s)) return error("sprite_save_strip", "vector and skeleton sprites have no frames to save");
    if (s->frame_count <= 0) return;
    Bitmap strip;
    // All frames go side by side in one bitmap: 4 frames of 32 x 16 make a strip of 128 x 16. The
    // fill matters where a frame's bitmap is smaller than the sprite, because those pixels are
    // never copied over.
    strip.init_filled(s->frame_count * s->width, s->height, 0x000000);
    // Must come before the copying, which writes straight into the strip's pixels.
    if (!strip.valid()) return;
    for (int32_t f = 0; f < s->frame_count; ++f) {
        // A sprite in data-file form has frames but no bitmaps, so it stops here at frame 0.
        // Returning from inside the loop also means that no partly filled strip is written.
        if (size_t(f) >= s->bitmaps.size()) {
            g_log_debug->print("sprite_save_strip: frame %d of sprite %s has no bitmap\n", f, s->name ? s->name : "");
            return;
        }
        const Bitmap& b = *s->bitmaps[size_t(f)];
        // Copies no more than both the bitmap and the sprite's cell hold, so a larger bitmap
        // cannot run into the next frame's columns.
        const int w = std::min(b.width(), s->width), h = std::min(b.height(), s->height);
        // Offsets count pixels, and only the length is in bytes, 4 per pixel. With 4 frames 32
        // wide, row 1 of frame 2 starts at 1 * 128 + 2 * 32 = 192. The source steps by its own
        // width, not the sprite's.
        for (int y = 0; y < h; ++y)
            std::memcpy(strip.pixels() + size_t(y) * size_t(strip.width()) + size_t(f) * size_t(s->width),
                        b.pixels() + size_t(y) * size_t(b.width()), size_t(w) * 4);
    }
    png_save_file(arg_string(args, 1), strip.pixels(), strip.width(), strip.height());
}

SPRITE_BUILTIN(builtin_sprite_save)
{
    value_set_real(result, -1);
    Sprite* s = arg_sprite(args, 0);
    if (!s) return;
    if (not_bitmap(*s)) return error("sprite_save", "vector and skeleton sprites have no frames to save");
    // The call returns a new image, so the unique_ptr owns it. The frame number is not wrapped:
    // out of range gives null, as does a sprite without bitmaps, and both end in the log line
    // below.
    std::unique_ptr<Image> image(sprite_frame_image32(*s, arg_int(args, 1)));
    if (!image) {
        g_log_debug->print("sprite_save: frame %d of sprite %s has no picture\n", arg_int(args, 1), s->name ? s->name : "");
        return;
    }
    std::vector<uint32_t> pixels(size_t(image->width()) * size_t(image->height()));
    // Image rows lie pitch bytes apart, while png_save_file gets no pitch and needs them packed.
    // Hence the row-by-row copy: a 10-pixel row contributes 40 bytes, whatever padding follows it.
    for (int y = 0; y < image->height(); ++y)
        std::memcpy(&pixels[size_t(y) * size_t(image->width())], image->pixels() + size_t(y) * size_t(image->pitch()),
                    size_t(image->width()) * 4);
    png_save_file(arg_string(args, 2), pixels.data(), image->width(), image->height());
}

// ---- Copies ----

SPRITE_BUILTIN(builtin_sprite_delete)
{
    value_set_real(result, -1);
    const int32_t index = arg_int(args, 0);
    if (!sprite_exists(index)) return;
    // Separates a failed deletion, 0, from an index without a sprite, which returned -1 above.
    value_set_real(result, sprite_delete(index) ? 1 : 0);
}

SPRITE_BUILTIN(builtin_sprite_duplicate)
{
    value_set_real(result, -1);
    Sprite* s = arg_sprite(args, 0);
    if (!s) return;
    if (not_bitmap(*s)) return error("sprite_duplicate", "vector and skeleton sprites cannot be duplicated");
    value_set_real(result, sprite_duplicate(arg_int(args, 0)));
}

SPRITE_BUILTIN(builtin_sprite_assign)
{
    value_set_real(result, -1);
    Sprite* target = arg_sprite(args, 0);
    Sprite* source = arg_sprite(args, 1);
    // Unlike the property setters, which return quietly, a missing sprite is a runtime error here
    // and in sprite_merge.
    if (!target || !source) return error("sprite_assign", "the sprite does not exist");
    if (not_bitmap(*target) || not_bitmap(*source))
        return error("sprite_assign", "vector and skeleton sprites cannot be assigned");
    // Works on store indices instead of the two pointers, which serve only for the checks above.
    // The result becomes 1 only once the copy has succeeded.
    if (!sprite_assign_index(arg_int(args, 0), arg_int(args, 1))) return error("sprite_assign", "the sprite cannot be copied");
    value_set_real(result, 1);
}

SPRITE_BUILTIN(builtin_sprite_merge)
{
    value_set_real(result, -1);
    Sprite* target = arg_sprite(args, 0);
    Sprite* source = arg_sprite(args, 1);
    if (!target || !source) return error("sprite_merge", "the sprite does not exist");
    if (not_bitmap(*target) || not_bitmap(*source))
        return error("sprite_merge", "vector and skeleton sprites cannot be merged");
    // Passing the kind check is not enough: sprite_merge itself raises an error when either sprite
    // has no bitmaps, as in data-file form.
    sprite_merge(*target, *source);
    sprite_instances_touch(target->index);
}

// ---- Textures ----

// The device texture of every frame (or atlas page); false with a logged line when there is none.
template <class F>
bool each_texture(const char* builtin, int32_t index, F f)
{
    const Sprite* s = sprite_get(index);
    if (!s) {
        g_log_debug->print("%s: sprite %d does not exist\n", builtin, index);
        return false;
    }
    if (s->kind == SPRITE_VECTOR) {
        g_log_debug->print("%s: sprite %d is a vector sprite\n", builtin, index);
        return false;
    }
    // Must be handled before the frame loop: a skeleton sprite's frame count can be 0x7FFFFFFF, so
    // the loop would run about two billion times. Its textures are found through the atlas pages
    // instead.
    if (s->kind == SPRITE_SKELETON) {
        // Without skeleton data there are no pages, so nothing is visited and the result is true.
        const int32_t pages = s->skeleton ? g_sprite_skeleton.atlas_page_count(s->skeleton) : 0;
        for (int32_t p = 0; p < pages; ++p) {
            Texture* t = texture_get(g_sprite_skeleton.atlas_page_texture(s->skeleton, p));
            // A missing page ends the walk with false, but f has already run on the pages before
            // it and is not undone.
            if (!t) {
                g_log_debug->print("%s: atlas page %d of sprite %d is missing\n", builtin, p, index);
                return false;
            }
            f(t);
        }
        return true;
    }
    // A frame without a device texture is skipped with no log line, and the result stays true.
    // Frames that share a texture page yield the same texture again, so f must tolerate repeated
    // calls on one texture.
    for (int32_t frame = 0; frame < s->frame_count; ++frame)
        if (Texture* t = texture_get(texture_value_slot(sprite_frame_texture(*s, frame)))) f(t);
    return true;
}

bool prefetch(int32_t index)
{
    return each_texture("sprite_prefetch", index, [](Texture* t) { gfx_texture_prepare(t); });
}

// Callers flush the vertex batch first; this function does not do it.
bool flush(int32_t index)
{
    return each_texture("sprite_flush", index, [](Texture* t) { gfx_texture_release_gpu(t); });
}

// Each element of an array argument; a non-array argument or an element that is not a number logs a line.
template <class F>
void each_element(const char* builtin, const ScriptValue* args, F f)
{
    if (value_kind(&args[0]) != VALUE_ARRAY || !args[0].array) {
        g_log_debug->print("%s: expects an array of sprites\n", builtin);
        return;
    }
    const ValueArray* a = args[0].array;
    // Only the first row is read. An empty array does nothing and logs nothing.
    const int32_t n = a->row_count > 0 ? a->rows[0].count : 0;
    for (int32_t i = 0; i < n; ++i) {
        const ScriptValue& v = a->rows[0].items[i];
        const uint32_t k = value_kind(&v);
        // A bad element is logged and passed over, and the rest still run: with 3, "a", 5 the
        // sprites 3 and 5 are handled and element 1 is logged.
        if (k != VALUE_REAL && k != VALUE_INT32 && k != VALUE_INT64 && k != VALUE_BOOL) {
            g_log_debug->print("%s: element %d is not a sprite index\n", builtin, i);
            continue;
        }
        // Treats the element as a one-entry argument list, so it converts just as a directly
        // passed index does. What f returns is dropped.
        f(arg_int(&v, 0));
    }
}

SPRITE_BUILTIN(builtin_sprite_prefetch)
{
    value_set_real(result, -1);
    if (prefetch(arg_int(args, 0))) value_set_real(result, 0);
}

SPRITE_BUILTIN(builtin_sprite_prefetch_multi)
{
    // Stays 0 even when the argument is no array or some sprites fail; such failures show only in
    // the log.
    value_set_real(result, 0);
    each_element("sprite_prefetch_multi", args, prefetch);
}

SPRITE_BUILTIN(builtin_sprite_flush)
{
    value_set_real(result, -1);
    // Vertices still waiting in the batch may refer to a texture about to be released, so they are
    // drawn first.
    gfx_batch_flush();
    if (flush(arg_int(args, 0))) value_set_real(result, 0);
}

SPRITE_BUILTIN(builtin_sprite_flush_multi)
{
    value_set_real(result, 0);
    // Once before the loop is enough, since releasing textures adds nothing to the batch.
    gfx_batch_flush();
    each_element("sprite_flush_multi", args, flush);
}

// ---- Speeds (newer systems) ----

SPRITE_BUILTIN(builtin_sprite_set_speed)
{
    value_set_real(result, -1);
    Sprite* s = arg_sprite(args, 0);
    if (!s) {
        g_log_debug->print("sprite_set_speed: sprite %d does not exist\n", arg_int(args, 0));
        return;
    }
    s->speed = arg_float(args, 1);
    // Stored as given, without a range check; 0 means frames per second and 1 frames per game
    // frame.
    s->speed_type = arg_int(args, 2);
}

SPRITE_BUILTIN(builtin_sprite_get_speed_type)
{
    // The two speed getters answer a missing sprite with SPRITE_BUILTIN_DEFAULT and a log line,
    // not through `property` and its -1.
    value_set_real(result, SPRITE_BUILTIN_DEFAULT);
    const Sprite* s = arg_sprite(args, 0);
    if (!s) return (void)g_log_debug->print("sprite_get_speed_type: sprite %d does not exist\n", arg_int(args, 0));
    value_set_real(result, s->speed_type);
}

SPRITE_BUILTIN(builtin_sprite_get_speed)
{
    value_set_real(result, SPRITE_BUILTIN_DEFAULT);
    const Sprite* s = arg_sprite(args, 0);
    if (!s) return (void)g_log_debug->print("sprite_get_speed: sprite %d does not exist\n", arg_int(args, 0));
    // The speed is kept as a float, so a script that sets 0.1 reads back roughly 0.1000000015.
    value_set_real(result, s->speed);
}

}  // namespace

// Ties script names to the functions above. The number after each function must cover the highest
// argument its body reads: sprite_collision_mask reads up to argument 8 and so takes 9.
void builtins_register_sprites()
{
    builtin_register("sprite_get_name", builtin_sprite_get_name, 1);
    builtin_register("sprite_exists", builtin_sprite_exists, 1);
    // A second name for sprite_get_name, sharing its function.
    builtin_register("sprite_name", builtin_sprite_get_name, 1);
    builtin_register("sprite_get_number", builtin_sprite_get_number, 1);
    builtin_register("sprite_get_width", builtin_sprite_get_width, 1);
    builtin_register("sprite_get_height", builtin_sprite_get_height, 1);
    builtin_register("sprite_get_transparent", builtin_sprite_get_transparent, 1);
    builtin_register("sprite_get_smooth", builtin_sprite_get_smooth, 1);
    builtin_register("sprite_get_preload", builtin_sprite_get_preload, 1);
    builtin_register("sprite_get_xoffset", builtin_sprite_get_xoffset, 1);
    builtin_register("sprite_get_yoffset", builtin_sprite_get_yoffset, 1);
    builtin_register("sprite_get_bbox_mode", builtin_sprite_get_bbox_mode, 1);
    builtin_register("sprite_get_bbox_left", builtin_sprite_get_bbox_left, 1);
    builtin_register("sprite_get_bbox_right", builtin_sprite_get_bbox_right, 1);
    builtin_register("sprite_get_bbox_top", builtin_sprite_get_bbox_top, 1);
    builtin_register("sprite_get_bbox_bottom", builtin_sprite_get_bbox_bottom, 1);
    builtin_register("sprite_get_precise", builtin_sprite_get_precise, 1);
    builtin_register("sprite_collision_mask", builtin_sprite_collision_mask, 9);
    builtin_register("sprite_ignored_a", builtin_sprite_ignored, 2);
    builtin_register("sprite_ignored_b", builtin_sprite_ignored, 3);
    builtin_register("sprite_stub_zero", builtin_sprite_stub_zero, 2);
    builtin_register("sprite_ignored_d", builtin_sprite_ignored, 2);
    builtin_register("sprite_set_offset", builtin_sprite_set_offset, 3);
    builtin_register("sprite_set_bbox_mode", builtin_sprite_set_bbox_mode, 2);
    builtin_register("sprite_set_bbox", builtin_sprite_set_bbox, 5);
    builtin_register("sprite_set_precise", builtin_sprite_set_precise, 2);
    builtin_register("sprite_set_alpha_from_sprite", builtin_sprite_set_alpha_from_sprite, 2);
    builtin_register("sprite_add", builtin_sprite_add, 6, 0, 8);
    builtin_register("sprite_create_from_screen", builtin_sprite_create_from_screen, 8);
    builtin_register("sprite_add_from_screen", builtin_sprite_add_from_screen, 7);
    builtin_register("sprite_create_from_surface", builtin_sprite_create_from_surface, 9);
    builtin_register("sprite_add_from_surface", builtin_sprite_add_from_surface, 8);
    builtin_register("sprite_replace", builtin_sprite_replace, 7);
    builtin_register("sprite_obsolete_a", builtin_sprite_obsolete, 1);
    builtin_register("sprite_obsolete_b", builtin_sprite_obsolete, 2);
    builtin_register("sprite_save_strip", builtin_sprite_save_strip, 2);
    builtin_register("sprite_delete", builtin_sprite_delete, 1);
    builtin_register("sprite_duplicate", builtin_sprite_duplicate, 1);
    builtin_register("sprite_assign", builtin_sprite_assign, 2);
    builtin_register("sprite_merge", builtin_sprite_merge, 2);
    builtin_register("sprite_save", builtin_sprite_save, 3);
    builtin_register("sprite_prefetch", builtin_sprite_prefetch, 1);
    builtin_register("sprite_prefetch_multi", builtin_sprite_prefetch_multi, 1);
    builtin_register("sprite_flush", builtin_sprite_flush, 1);
    builtin_register("sprite_flush_multi", builtin_sprite_flush_multi, 1);
    // Tested once, at registration, so g_format must be filled in before this function runs. When
    // the flag is off the three speed names are not registered here at all.
    if (g_format.new_systems) {
        builtin_register("sprite_set_speed", builtin_sprite_set_speed, 3);
        builtin_register("sprite_get_speed_type", builtin_sprite_get_speed_type, 1);
        builtin_register("sprite_get_speed", builtin_sprite_get_speed, 1);
    }
    // After the block, so that no row of the block moves.
    builtin_register("sprite_add_ext", builtin_sprite_add_ext, 6);
}
