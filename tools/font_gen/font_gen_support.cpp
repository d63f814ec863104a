// tools/font_gen/font_gen_support.cpp: FreeType face opening and byte-table writing for the font
// generators.
#include "tools/font_gen/font_gen_support.h"

// FreeType calls return nonzero on error, so each failed step skips the later ones. The library
// can still be open when the face is null, so the result goes to font_face_close in either case.
FontFace font_face_open(const char* tool, const char* path, int pixels)
{
    FontFace font;
    if (FT_Init_FreeType(&font.library)) {
        font.library = nullptr;
    } else if (FT_New_Face(font.library, path, 0, &font.face)) {
        font.face = nullptr;
    } else if (FT_Set_Pixel_Sizes(font.face, 0, FT_UInt(pixels))) {
        FT_Done_Face(font.face);
        font.face = nullptr;
    }
    if (!font.face) std::fprintf(stderr, "%s: cannot open %s at %d px\n", tool, path, pixels);
    return font;
}

void font_face_close(FontFace& font)
{
    // The face is released first, because FT_Done_FreeType also destroys the faces of its library.
    if (font.face) FT_Done_Face(font.face);
    if (font.library) FT_Done_FreeType(font.library);
    font = FontFace{};
}

void font_write_bytes(FILE* f, const std::vector<unsigned char>& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i) std::fprintf(f, "%d,%s", bytes[i], (i % 32 == 31) ? "\n" : "");
}
