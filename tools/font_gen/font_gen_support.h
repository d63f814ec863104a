// tools/font_gen/font_gen_support.h: what the build-time font generators share: opening a font
// face at a pixel size through FreeType, and writing a byte table into generated C++ source.
#pragma once
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <vector>

/// A FreeType library and one face set to `pixels` high; both null when the file does not open.
struct FontFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

/// Opens `path` at `pixels`; on failure writes "<tool>: cannot open <path> at <pixels> px" on
/// standard error and answers a FontFace whose face is null.
FontFace font_face_open(const char* tool, const char* path, int pixels);
void font_face_close(FontFace& font);

/// Writes the bytes as decimal numbers, 32 to a line, each followed by a comma.
void font_write_bytes(FILE* f, const std::vector<unsigned char>& bytes);
