// assets/font_builtins.cpp: the font block of the asset built-ins and the joining of fonts to the reader.
#include "assets/font_builtins.h"

#include <cstdio>

#include "assets/font.h"
#include "assets/font_store.h"
#include "assets/glyph_cache.h"
#include "assets/sprite_store.h"
#include "data/asset_builtins.h"
#include "data/chunk_container.h"
#include "data/load_error.h"
#include "data/post_load.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/value.h"

namespace {

// Gives each built-in below one signature, so its address can be handed to builtin_register. The
// answer travels through result. The argument count is left unnamed, so a body cannot look at it;
// the indices it reads from args must stay below the count given for it in
// builtins_register_fonts.
#define FONT_BUILTIN(name) void name(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)

// May yield null for an index without a font, so each getter tests the pointer before reading a
// field and has its own fallback answer.
Font* arg_font(const ScriptValue* args) { return font_get(arg_int(args, 0)); }

// The format must hold exactly one integer conversion, since index is the only value supplied. A
// message longer than 127 characters is cut to leave room for the terminator. Callers still set
// their own result afterwards.
void error_text(const char* format, int32_t index)
{
    char text[128];
    std::snprintf(text, sizeof text, format, index);
    runtime_error(text, false);
}

FONT_BUILTIN(builtin_font_get_name) { value_set_string(result, font_name(arg_int(args, 0))); }
FONT_BUILTIN(builtin_font_exists) { value_set_real(result, font_exists(arg_int(args, 0)) ? 1 : 0); }

FONT_BUILTIN(builtin_font_get_fontname)
{
    const Font* f = arg_font(args);
    value_set_string(result, f ? f->face_name.c_str() : "");
}

FONT_BUILTIN(builtin_font_get_size)
{
    const Font* f = arg_font(args);
    value_set_real(result, f ? double(f->size) : 0);
}

FONT_BUILTIN(builtin_font_get_bold)
{
    const Font* f = arg_font(args);
    // Parsed as (f && f->bold) ? 1 : 0, so a missing font answers 0 just like a font that is not
    // bold, and a nonzero byte such as 2 still becomes 1.
    value_set_real(result, f && f->bold ? 1 : 0);
}

FONT_BUILTIN(builtin_font_get_italic)
{
    const Font* f = arg_font(args);
    value_set_real(result, f && f->italic ? 1 : 0);
}

FONT_BUILTIN(builtin_font_get_first)
{
    const Font* f = arg_font(args);
    // Unlike size, bold and italic, a missing font answers -1 here, which a script can tell apart
    // from a range that starts at character 0.
    value_set_real(result, f ? f->first : -1);
}

FONT_BUILTIN(builtin_font_get_last)
{
    const Font* f = arg_font(args);
    value_set_real(result, f ? f->last : -1);
}

FONT_BUILTIN(builtin_font_set_antialias)
{
    (void)result;
    // One global flag rather than a field of a font: the call takes no font index, and the getter
    // reads the same flag back.
    g_font_antialias = arg_bool(args, 0);
}

FONT_BUILTIN(builtin_font_get_antialias)
{
    (void)args;
    value_set_real(result, g_font_antialias ? 1 : 0);
}

FONT_BUILTIN(builtin_font_add)
{
    value_set_real(result, font_add_truetype(arg_string(args, 0), arg_double(args, 1), arg_bool(args, 2),
                                             arg_bool(args, 3), arg_int(args, 4), arg_int(args, 5)));
}

FONT_BUILTIN(builtin_font_add_sprite)
{
    const int32_t sprite = arg_int(args, 0);
    // Tested before the store is called, so the message can carry the script-level name and the
    // call ends with -1 without adding a font.
    if (!sprite_exists(sprite)) {
        error_text("font_add_sprite: sprite %d does not exist", sprite);
        value_set_real(result, -1);
        return;
    }
    value_set_real(result, font_add_sprite(sprite, arg_int(args, 1), arg_bool(args, 2), arg_int(args, 3)));
}

FONT_BUILTIN(builtin_font_add_sprite_ext)
{
    const int32_t sprite = arg_int(args, 0);
    if (!sprite_exists(sprite)) {
        error_text("font_add_sprite_ext: sprite %d does not exist", sprite);
        value_set_real(result, -1);
        return;
    }
    // Differs from font_add_sprite in the second argument, which is text here and an integer
    // there.
    value_set_real(result, font_add_sprite_ext(sprite, arg_string(args, 1), arg_bool(args, 2), arg_int(args, 3)));
}

/// The checks the two replacing built-ins share: a missing font is reported and the call goes
/// on; a missing sprite is reported and answers 0. True when the replacement may run.
bool replace_checks(ScriptValue* result, const char* name, int32_t font, int32_t sprite)
{
    char text[128];
    // No return in this branch. With font 7 missing and sprite 3 present, one error is raised, the
    // function still returns true, and the replacing call receives 7 and supplies the result. With
    // both missing, two errors are raised.
    if (!font_exists(font)) {
        std::snprintf(text, sizeof text, "%s: font %d does not exist", name, font);
        runtime_error(text, false);
    }
    if (!sprite_exists(sprite)) {
        std::snprintf(text, sizeof text, "%s: sprite %d does not exist", name, sprite);
        runtime_error(text, false);
        // The result is written only on this path; callers return at once on false and rely on it
        // being set.
        value_set_real(result, 0);
        return false;
    }
    return true;
}

FONT_BUILTIN(builtin_font_replace_sprite)
{
    const int32_t font = arg_int(args, 0), sprite = arg_int(args, 1);
    if (!replace_checks(result, "font_replace_sprite", font, sprite)) return;
    value_set_real(result, font_replace_sprite(font, sprite, arg_int(args, 2), arg_bool(args, 3), arg_int(args, 4)) ? 1 : 0);
}

FONT_BUILTIN(builtin_font_replace_sprite_ext)
{
    const int32_t font = arg_int(args, 0), sprite = arg_int(args, 1);
    if (!replace_checks(result, "font_replace_sprite_ext", font, sprite)) return;
    value_set_real(result,
                   font_replace_sprite_ext(font, sprite, arg_string(args, 2), arg_bool(args, 3), arg_int(args, 4)) ? 1 : 0);
}

FONT_BUILTIN(builtin_font_delete)
{
    const int32_t font = arg_int(args, 0);
    // The existence test decides the answer: 1 means that the font was there when font_delete was
    // called.
    if (!font_exists(font)) {
        error_text("font_delete: font %d does not exist", font);
        value_set_real(result, 0);
        return;
    }
    font_delete(font);
    value_set_real(result, 1);
}

FONT_BUILTIN(builtin_font_set_cache_size)
{
    (void)result;
    // Only stores the number; no font's texture is touched by this call.
    g_font_texture_size = arg_int(args, 0);
}

FONT_BUILTIN(builtin_font_get_cache_size)
{
    (void)args;
    value_set_real(result, double(g_font_texture_size));
}

bool fonts_read(const ImageRegion& r)
{
    // Logged before loading, so the line appears even when the chunk is then rejected.
    load_log_info("Reading the fonts");
    return font_load_chunk(r);
}

}  // namespace

void builtins_register_fonts()
{
    builtin_register("font_get_name", builtin_font_get_name, 1);
    builtin_register("font_exists", builtin_font_exists, 1);
    // A second script name for the function behind font_get_name; a change to that function alters
    // both.
    builtin_register("font_name", builtin_font_get_name, 1);
    builtin_register("font_get_fontname", builtin_font_get_fontname, 1);
    builtin_register("font_get_size", builtin_font_get_size, 1);
    builtin_register("font_get_bold", builtin_font_get_bold, 1);
    builtin_register("font_get_italic", builtin_font_get_italic, 1);
    builtin_register("font_get_first", builtin_font_get_first, 1);
    builtin_register("font_get_last", builtin_font_get_last, 1);
    builtin_register("font_set_antialias", builtin_font_set_antialias, 1);
    builtin_register("font_get_antialias", builtin_font_get_antialias, 0);
    builtin_register("font_add", builtin_font_add, 6);
    builtin_register("font_add_sprite", builtin_font_add_sprite, 4);
    builtin_register("font_add_sprite_ext", builtin_font_add_sprite_ext, 4);
    builtin_register("font_replace_sprite", builtin_font_replace_sprite, 5);
    builtin_register("font_replace_sprite_ext", builtin_font_replace_sprite_ext, 5);
    builtin_register("font_delete", builtin_font_delete, 1);
    builtin_register("font_set_cache_size", builtin_font_set_cache_size, 1);
    builtin_register("font_get_cache_size", builtin_font_get_cache_size, 0);
}

void font_hooks_install()
{
    // Only hands over the function; the fonts are read when the reader calls it for a FONT chunk,
    // and its bool carries font_load_chunk's outcome back.
    chunk_reader_add(chunk_tag("FONT"), fonts_read);
    asset_store_hooks_add(font_store_clear, font_store_free);
}
