// draw/text_builtins.h: the text-drawing built-in that scripts call.
//
// Only "draw_text" is here yet; the other text, font and surface built-ins are not part of the player yet.
#pragma once

/// Registers "draw_text" (x, y, value): the value's text form at (x, y) with the default separation and
/// wrap width.
void text_builtins_register();
