// assets/font_builtins.h: the font block of the asset built-ins and the joining of fonts to the reader.
#pragma once

/// Registers the 19 font built-ins in their fixed order.
void builtins_register_fonts();
/// Adds the FONT reader to the main chunk pass and the font store to the clearing at the start of a
/// load and the freeing at shut-down. Again is harmless.
void font_hooks_install();
