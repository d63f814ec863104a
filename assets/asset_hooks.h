// assets/asset_hooks.h: joining the picture assets to the reader and the built-in table below them.
#pragma once

/// Adds the TXTR, TGIN, EMBI, SPRT and BGND readers to the main chunk pass, and the stores to the
/// clearing at the start of a load and the freeing at shut-down. Called once at start-up, before
/// the data file is read (again is harmless).
void asset_hooks_install();
/// Frees every picture store: sprites, backgrounds, texture groups, embedded images and the texture pages.
void picture_stores_free();
