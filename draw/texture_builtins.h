// draw/texture_builtins.h: the drawing family's texture queries: texture values of backgrounds and
// fonts, texture coordinates, slot sizes, hints and the texture scale.
//
// Texture values are numbers, never addresses: a texture slot index, or a checked handle of a
// texture-page entry (assets/texture_page.h). A handle that resolves to nothing is a non-fatal
// error and the query answers its defaults.
#pragma once
#include <cstdint>

struct ScriptValue;
struct ScriptObject;

#define TEXTURE_BUILTIN(name) \
    void name(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args)

TEXTURE_BUILTIN(builtin_background_get_texture);
TEXTURE_BUILTIN(builtin_background_get_uvs);
TEXTURE_BUILTIN(builtin_font_get_texture);
TEXTURE_BUILTIN(builtin_font_get_uvs);
TEXTURE_BUILTIN(builtin_surface_get_texture);
TEXTURE_BUILTIN(builtin_texture_exists);
TEXTURE_BUILTIN(builtin_texture_get_width);
TEXTURE_BUILTIN(builtin_texture_get_height);
TEXTURE_BUILTIN(builtin_texture_get_uvs);
TEXTURE_BUILTIN(builtin_texture_touch);
TEXTURE_BUILTIN(builtin_texture_set_hint);
TEXTURE_BUILTIN(builtin_texture_set_scale);

#undef TEXTURE_BUILTIN

/// The eight texture coordinates of a texture value: for a page entry on a device texture W x H,
/// (x / W, y / H, (x + target width) / W, (y + target height) / H, target x, target y,
/// source width / bounding width, source height / bounding height); for a slot number (any value up
/// to the slot capacity, -1 included) the defaults (0, 0, 1, 1, 0, 0, 1, 1). False when the value
/// is an entry handle that names nothing (the defaults are written then too).
bool texture_value_uvs(int32_t value, double out[8]);
