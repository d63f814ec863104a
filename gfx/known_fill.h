// gfx/known_fill.h: device textures known to hold one colour in every texel.
//
// A whole colour fill records its colour against the device texture's name; anything that may
// change a texel (a draw, an upload, a pixel write, a copy into it, a clear through the
// framebuffer, deletion) forgets the record. A later whole fill with the same colour would write
// the bytes already there, so it is skipped. Records follow the device texture: a name moved to
// another texture record keeps what it holds.
#pragma once

#include <cstdint>

struct Texture;

/// True when device texture `texture` is known to hold the bytes `rgba` in every texel.
bool known_fill_matches(uint32_t texture, const uint8_t rgba[4]);
/// Records that `texture` was just wholly filled with `rgba`.
void known_fill_set(uint32_t texture, const uint8_t rgba[4]);
/// `to` was just wholly overwritten by a texel-exact copy of `from`: it holds what `from` holds.
void known_fill_copied(uint32_t from, uint32_t to);
/// Forgets what `texture` holds (its texels may be about to change, or the name to be deleted).
void known_fill_forget(uint32_t texture);
/// Forgets what the device texture of `t`, if any, holds.
void known_fill_forget(const Texture* t);
/// Forgets every record (a draw may change any target; a lost context loses every name).
void known_fill_forget_all();

namespace known_fill_detail {
extern int g_count;
}

/// True while any record is kept; a draw checks this before forgetting them.
inline bool known_fill_any() { return known_fill_detail::g_count != 0; }
