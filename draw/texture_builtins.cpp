// draw/texture_builtins.cpp: texture values and coordinates for scripts.
#include "draw/texture_builtins.h"

#include <climits>

#include "assets/background.h"
#include "assets/font.h"
#include "assets/font_store.h"
#include "assets/texture_page.h"
#include "gfx/surface.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "runtime/builtin_args.h"
#include "runtime/error.h"
#include "runtime/value.h"
#include "runtime/value_array.h"

#define BUILTIN(name) \
    void name(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)

bool texture_value_uvs(int32_t value, double out[8])
{
    static const double DEFAULTS[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    for (int i = 0; i < 8; ++i) out[i] = DEFAULTS[i];
    if (value < TEXTURE_VALUE_ENTRY_BASE) return true;
    const TexturePageEntry* e = texture_entry_from_value(value);
    const TextureSlot* slot = e ? texture_slot_get(e->texture) : nullptr;
    if (!e || !slot) return false;
    // texel sizes are 1/W and 1/H of the device texture, in single precision
    const float iw = slot->texel_width, ih = slot->texel_height;
    out[0] = float(e->source_x) * iw;
    out[1] = float(e->source_y) * ih;
    out[2] = float(e->source_x + e->target_width) * iw;
    out[3] = float(e->source_y + e->target_height) * ih;
    out[4] = e->target_x;
    out[5] = e->target_y;
    out[6] = e->bounding_width ? double(e->source_width) / e->bounding_width : 1.0;
    out[7] = e->bounding_height ? double(e->source_height) / e->bounding_height : 1.0;
    return true;
}

namespace {

const char* const BAD_HANDLE = "The texture value names no texture.";

// Writes the first n coordinates of a texture value as an array; reports a value naming nothing.
void answer_uvs(ScriptValue* result, int32_t value, int n)
{
    double uv[8];
    if (!texture_value_uvs(value, uv)) runtime_error(BAD_HANDLE, false);
    value_make_real_array_from(result, n, uv);
}

Background* background_arg(const ScriptValue* args)
{
    const int32_t index = arg_int(args, 0);
    if (background_exists(index)) return background_get(index);
    runtime_error("Trying to use a background that does not exist.", false);
    return nullptr;
}

// The font's texture value: its page entry's handle when it has one, else its slot.
bool font_texture_value(const ScriptValue* args, int32_t& value)
{
    const int32_t index = arg_int(args, 0);
    const Font* f = font_exists(index) ? font_get(index) : nullptr;
    if (!f) {
        runtime_error("Trying to use a font that does not exist.", false);
        return false;
    }
    value = f->page_entry ? texture_entry_value(f->page_entry) : f->texture_slot;
    return true;
}

}  // namespace

BUILTIN(builtin_background_get_texture)
{
    if (Background* b = background_arg(args)) value_set_real(result, background_texture(*b));
}

BUILTIN(builtin_background_get_uvs)
{
    if (Background* b = background_arg(args)) answer_uvs(result, background_texture(*b), 8);
}

BUILTIN(builtin_font_get_texture)
{
    int32_t value = -1;
    if (font_texture_value(args, value)) value_set_real(result, value);
}

BUILTIN(builtin_font_get_uvs)
{
    int32_t value = -1;
    if (font_texture_value(args, value)) answer_uvs(result, value, 4);
}

BUILTIN(builtin_surface_get_texture) { value_set_real(result, surface_get_texture(arg_int(args, 0))); }

BUILTIN(builtin_texture_exists) { value_set_real(result, texture_exists(arg_handle(args, 0)) ? 1 : 0); }
BUILTIN(builtin_texture_get_width) { value_set_real(result, texture_width_scaled(arg_handle(args, 0))); }
BUILTIN(builtin_texture_get_height) { value_set_real(result, texture_height_scaled(arg_handle(args, 0))); }
BUILTIN(builtin_texture_get_uvs) { answer_uvs(result, arg_handle(args, 0), 8); }
BUILTIN(builtin_texture_touch) { texture_slot_touch(arg_handle(args, 0)); }
BUILTIN(builtin_texture_set_hint)
{
    // The device has no per-texture hints; both arguments are still read.
    (void)arg_handle(args, 0);
    (void)arg_int(args, 1);
}

BUILTIN(builtin_texture_set_scale)
{
    const int32_t factor = arg_int(args, 0);
    if (factor < 0 && factor != INT32_MIN) runtime_error_fmt("texture_set_scale: the factor %d is negative.", int(factor));
    // Stored whatever it is: the decoder halves only while the factor is 2 or more and never below 1 x 1.
    g_texture_scale = factor;
}
