// assets/background_builtins.cpp: the background built-ins: properties, creation from files, the screen, surfaces,
// colours and gradients, replacement, copies, deletion, PNG output, and texture prefetch and flush.
#include "assets/background_builtins.h"

#include <cstdio>
#include <memory>

#include "assets/background.h"
#include "assets/sprite_builtins.h"
#include "gfx/image.h"
#include "gfx/pixel_read.h"
#include "gfx/png_codec.h"
#include "gfx/surface.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "gfx/vertex_batch.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/log.h"
#include "runtime/value.h"
#include "runtime/value_array.h"

namespace {

// Adapts script calls to the background store and the texture layer, with one macro giving the
// handlers the signature that registration takes. A handler reads `args`, resolves an index
// through the store and leaves its answer in `result`. The creating handlers append an empty slot
// first and fill it afterwards, so the index is answered even when no pixels could be had.
// Prefetch and flush go from index to background to texture slot to device texture. No state is
// kept here: the store holds the backgrounds, and pointers to them are looked up again in each
// call.
#define BACKGROUND_BUILTIN(name) \
    void name(ScriptValue* result, ScriptObject*, ScriptObject*, [[maybe_unused]] int32_t argc, [[maybe_unused]] const ScriptValue* args)

// Null for an index outside the store and for an empty slot, so a caller tests the pointer before
// using it.
Background* arg_background(const ScriptValue* args, int32_t i) { return background_get(arg_int(args, i)); }

// A flag argument read as "greater than 0".
bool positive(const ScriptValue* args, int32_t i) { return arg_double(args, i) > 0; }

// A trailing preload argument, read only when the call passes it.
bool preload_arg(int32_t argc, const ScriptValue* args, int32_t at) { return argc > at ? arg_bool(args, at) : true; }

// Returns void so that a handler can leave with `return error(...)`; whatever it put into `result`
// before that stays the answer.
void error(const char* builtin, const char* what)
{
    // A longer message is cut to 199 characters and its terminator, because snprintf keeps to the
    // buffer size.
    char text[200];
    std::snprintf(text, sizeof text, "%s: %s", builtin, what);
    runtime_error(text, false);
}

// ---- Properties ----

BACKGROUND_BUILTIN(builtin_background_get_name) { value_set_string(result, background_name(arg_int(args, 0))); }

BACKGROUND_BUILTIN(builtin_background_exists) { value_set_real(result, background_exists(arg_int(args, 0)) ? 1 : 0); }

// Answers f of the background as a real, or -1 when there is no such background. The flag getters
// turn their byte into 1 or 0 first, so a script can tell an unset flag from a missing background.
template <class F>
void property(ScriptValue* result, const ScriptValue* args, F f)
{
    const Background* b = arg_background(args, 0);
    value_set_real(result, b ? double(f(*b)) : -1.0);
}

BACKGROUND_BUILTIN(builtin_background_get_width) { property(result, args, [](const Background& b) { return b.width; }); }
BACKGROUND_BUILTIN(builtin_background_get_height) { property(result, args, [](const Background& b) { return b.height; }); }
BACKGROUND_BUILTIN(builtin_background_get_transparent)
{
    property(result, args, [](const Background& b) { return b.transparent ? 1 : 0; });
}
BACKGROUND_BUILTIN(builtin_background_get_smooth) { property(result, args, [](const Background& b) { return b.smooth ? 1 : 0; }); }
BACKGROUND_BUILTIN(builtin_background_get_preload)
{
    property(result, args, [](const Background& b) { return b.preload ? 1 : 0; });
}

BACKGROUND_BUILTIN(builtin_background_set_alpha_from_background)
{
    Background* b = arg_background(args, 0);
    const Background* other = arg_background(args, 1);
    // When either background is missing the call does nothing: no error is raised and `result` is
    // not written.
    if (b && other) background_set_alpha_from(*b, *other);
    (void)result;
}

// ---- Creation ----

BACKGROUND_BUILTIN(builtin_background_create_colour)
{
    // The slot is made before the size is looked at, so a refused size still answers a valid
    // index, that of an empty background.
    const int32_t index = background_add_empty();
    value_set_real(result, index);
    background_create_blank(*background_get(index), arg_int(args, 0), arg_int(args, 1), uint32_t(arg_int(args, 2)),
                            preload_arg(argc, args, 3));
}

BACKGROUND_BUILTIN(builtin_background_replace)
{
    // Set first, so that leaving early through the error below answers 0.
    value_set_real(result, 0);
    const int32_t index = arg_int(args, 0);
    // The store call would make an empty slot by itself; this test limits the built-in to
    // backgrounds that are already there.
    if (!background_exists(index)) return error("background_replace", "the background does not exist");
    // A web address gives false here, so the script gets 0 although the download has been queued.
    const bool ok = background_replace_from_file(index, arg_string(args, 1), arg_bool(args, 2), arg_bool(args, 3),
                                                 preload_arg(argc, args, 4));
    value_set_real(result, ok ? 1 : 0);
}

BACKGROUND_BUILTIN(builtin_background_create_from_screen)
{
    const int32_t index = background_add_empty();
    // Answered before the grab: when no image comes back the script still holds a valid index, of
    // an empty background.
    value_set_real(result, index);
    // The grabbed image belongs to this handler, and the unique_ptr deletes it on every way out.
    std::unique_ptr<Image> image(screen_grab_to_image(arg_int(args, 0), arg_int(args, 1), arg_int(args, 2), arg_int(args, 3)));
    if (!image) return;
    // These flags count as set above 0, so 0.5 sets one and -1 does not.
    const bool transparent = positive(args, 4), smooth = positive(args, 5);
    // A seventh argument is the preload flag, and with it `keyed` is false. With six arguments
    // nothing is preloaded and `keyed` is the opposite of `transparent`.
    if (argc > 6) background_from_image(*background_get(index), *image, transparent, smooth, positive(args, 6), false);
    else background_from_image(*background_get(index), *image, transparent, smooth, false, !transparent);
}

BACKGROUND_BUILTIN(builtin_background_create_from_surface)
{
    const int32_t index = background_add_empty();
    value_set_real(result, index);
    // The surface comes first in the argument list, so the flags start at 5, one place later than
    // for the screen.
    std::unique_ptr<Image> image(
        surface_read_region(arg_int(args, 0), arg_int(args, 1), arg_int(args, 2), arg_int(args, 3), arg_int(args, 4)));
    if (!image) return;
    const bool transparent = arg_bool(args, 5);
    // Here `keyed` is the opposite of `transparent` with or without the preload argument, unlike
    // the long form of the screen call.
    background_from_image(*background_get(index), *image, transparent, arg_bool(args, 6), preload_arg(argc, args, 7),
                          !transparent);
}

BACKGROUND_BUILTIN(builtin_background_create_gradient)
{
    const int32_t index = background_add_empty();
    value_set_real(result, index);
    // As with the plain colour, a refused size leaves an empty background under the index already
    // answered.
    background_create_gradient(*background_get(index), arg_int(args, 0), arg_int(args, 1), uint32_t(arg_int(args, 2)),
                               uint32_t(arg_int(args, 3)), arg_int(args, 4), preload_arg(argc, args, 5));
}

BACKGROUND_BUILTIN(builtin_background_add)
{
    value_set_real(result, background_add_from_file(arg_string(args, 0), arg_bool(args, 1), arg_bool(args, 2),
                                                     preload_arg(argc, args, 3)));
}

BACKGROUND_BUILTIN(builtin_background_retired)
{
    // One handler serves names registered with different argument counts, so it must not read
    // `args`.
    g_log_debug->print("This background function is no longer supported\n");
    value_set_real(result, -1);
}

// ---- Copies ----

BACKGROUND_BUILTIN(builtin_background_delete)
{
    value_set_real(result, 0);
    const int32_t index = arg_int(args, 0);
    // Tested up front because the store's own answer is not looked at below: past this point the
    // script is told 1.
    if (!background_exists(index)) return error("background_delete", "the background does not exist");
    background_store_delete(index);
    value_set_real(result, 1);
}

BACKGROUND_BUILTIN(builtin_background_duplicate)
{
    // The failure value is -1 because 0 is a valid index.
    value_set_real(result, -1);
    const int32_t index = arg_int(args, 0);
    if (!background_exists(index)) return error("background_duplicate", "the background does not exist");
    value_set_real(result, background_store_duplicate(index));
}

BACKGROUND_BUILTIN(builtin_background_assign)
{
    (void)result;
    // The destination is the first argument and the source the second.
    if (!background_store_assign(arg_int(args, 0), arg_int(args, 1)))
        error("background_assign", "the background cannot be copied");
}

BACKGROUND_BUILTIN(builtin_background_save)
{
    (void)result;
    const Background* b = arg_background(args, 0);
    const char* name = arg_string(args, 1);
    if (!b) return error("background_save", "the background does not exist");
    if (!name || !*name) return error("background_save", "no file name was given");
    // Data-file backgrounds draw from a texture page and have no bitmap, so this is an ordinary
    // case: it is logged and not raised as an error.
    if (!b->bitmap || !b->bitmap->valid()) {
        g_log_debug->print("background_save: background %d has no pixels of its own to save\n", arg_int(args, 0));
        return;
    }
    // The size comes from the bitmap and not from the background's own fields, so it always fits
    // the pixel buffer.
    png_save_file(name, b->bitmap->pixels(), b->bitmap->width(), b->bitmap->height());
}

// ---- Textures ----

// The device texture of a background: its slot, or its page entry's slot; a missing background logs a line.
template <class F>
bool with_texture(const char* builtin, int32_t index, F f)
{
    const Background* b = background_get(index);
    if (!b) {
        g_log_debug->print("%s: background %d does not exist\n", builtin, index);
        return false;
    }
    // Without a texture f is not run, yet the answer is still true: it tells that the background
    // exists, not that anything was done.
    if (Texture* t = texture_get(texture_value_slot(background_texture(*b)))) f(t);
    return true;
}

// Takes a bare index so that each_element can call it as well; lines logged for an element of the
// array form therefore carry this name too.
bool prefetch(int32_t index)
{
    return with_texture("background_prefetch", index, [](Texture* t) { gfx_texture_prepare(t); });
}

// The caller must have drawn the batch first, as waiting quads may still use the texture released
// here.
bool flush(int32_t index)
{
    return with_texture("background_flush", index, [](Texture* t) { gfx_texture_release_gpu(t); });
}

// Each element of a one-row array argument; false (a logged line) for anything else.
template <class F>
bool each_element(const char* builtin, const ScriptValue* args, F f)
{
    // The row count is tested before rows[0] is touched. A row without elements passes and gives
    // true with no call of f.
    if (value_kind(&args[0]) != VALUE_ARRAY || !args[0].array || args[0].array->row_count != 1) {
        g_log_debug->print("%s: expects an array of backgrounds with one row\n", builtin);
        return false;
    }
    const ValueArray* a = args[0].array;
    for (int32_t i = 0; i < a->rows[0].count; ++i) {
        const ScriptValue& v = a->rows[0].items[i];
        // A wrong element is logged and passed over; the rest are still handled and the answer
        // stays true.
        if (value_kind(&v) != VALUE_REAL) {
            g_log_debug->print("%s: element %d is not a background index\n", builtin, i);
            continue;
        }
        // The answer of f is dropped, so an index that does not exist costs a logged line but does
        // not turn the whole call to -1.
        f(arg_int(&v, 0));
    }
    return true;
}

BACKGROUND_BUILTIN(builtin_background_prefetch)
{
    value_set_real(result, -1);
    prefetch(arg_int(args, 0));
    // A missing background also ends here with 0; only the logged line tells of it.
    value_set_real(result, 0);
}

BACKGROUND_BUILTIN(builtin_background_prefetch_multi)
{
    value_set_real(result, each_element("background_prefetch_multi", args, prefetch) ? 0 : -1);
}

BACKGROUND_BUILTIN(builtin_background_flush)
{
    value_set_real(result, -1);
    // Quads waiting in the batch may use the texture whose device copy is about to go, so they are
    // drawn first.
    gfx_batch_flush();
    flush(arg_int(args, 0));
    value_set_real(result, 0);
}

BACKGROUND_BUILTIN(builtin_background_flush_multi)
{
    value_set_real(result, -1);
    // The same test as in each_element, so the batch is drawn only when elements will be visited.
    // Once is enough, since releasing textures adds no quads.
    if (value_kind(&args[0]) == VALUE_ARRAY && args[0].array && args[0].array->row_count == 1) gfx_batch_flush();
    value_set_real(result, each_element("background_flush_multi", args, flush) ? 0 : -1);
}

}  // namespace

// The order of the calls is the table order, so a new name must not be put between them. The
// number is the count of required arguments: background_create_colour has 3, and its handler finds
// the optional preload flag through argc.
void builtins_register_backgrounds()
{
    builtin_register("background_get_name", builtin_background_get_name, 1);
    builtin_register("background_exists", builtin_background_exists, 1);
    builtin_register("background_name", builtin_background_get_name, 1);
    builtin_register("background_get_width", builtin_background_get_width, 1);
    builtin_register("background_get_height", builtin_background_get_height, 1);
    builtin_register("background_get_transparent", builtin_background_get_transparent, 1);
    builtin_register("background_get_smooth", builtin_background_get_smooth, 1);
    builtin_register("background_get_preload", builtin_background_get_preload, 1);
    builtin_register("background_set_alpha_from_background", builtin_background_set_alpha_from_background, 2);
    builtin_register("background_create_colour", builtin_background_create_colour, 3);
    // The second spelling shares the handler but holds a table position of its own.
    builtin_register("background_create_color", builtin_background_create_colour, 3);
    builtin_register("background_replace", builtin_background_replace, 4);
    builtin_register("background_create_from_screen", builtin_background_create_from_screen, 6);
    builtin_register("background_create_from_surface", builtin_background_create_from_surface, 7);
    builtin_register("background_create_gradient", builtin_background_create_gradient, 5);
    builtin_register("background_add", builtin_background_add, 3);
    builtin_register("background_retired_1", builtin_background_retired, 1);
    builtin_register("background_retired_2", builtin_background_retired, 2);
    builtin_register("background_delete", builtin_background_delete, 1);
    builtin_register("background_duplicate", builtin_background_duplicate, 1);
    builtin_register("background_assign", builtin_background_assign, 2);
    builtin_register("background_save", builtin_background_save, 2);
    builtin_register("background_prefetch", builtin_background_prefetch, 1);
    builtin_register("background_prefetch_multi", builtin_background_prefetch_multi, 1);
    builtin_register("background_flush", builtin_background_flush, 1);
    builtin_register("background_flush_multi", builtin_background_flush_multi, 1);
}
