// draw/frame_png.cpp: writing chosen frames as PNG files.
#include "draw/frame_png.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "gfx/gfx_log.h"
#include "gfx/pixel_read.h"
#include "gfx/png_codec.h"
#include "gfx/texture.h"

namespace {

struct Settings {
    bool read = false;
    std::string folder;
    std::set<int64_t> frames;
};
Settings g_settings;
// Counts room draws up from 1, also while no frame is chosen, so it stays in step with the frame
// numbers in the setting.
int64_t g_count = 0;
// The chosen frame whose room draw this device frame wrote; 0 when none.
int64_t g_written_at_draw = 0;

void write_frame(int64_t n)
{
    if (!g_frame_texture) return;
    const int w = g_frame_texture->width, h = g_frame_texture->height;
    uint32_t* px = gfx_read_texture_region(g_frame_texture, 0, 0, w, h);
    if (!px) return;
    std::vector<uint8_t> png;
    const std::string path = g_settings.folder + "/frame" + std::to_string(n) + ".png";
    if (png_encode_rgba(px, w, h, png)) {
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(png.data(), 1, png.size(), f);
            std::fclose(f);
        } else {
            gfx_log_debug("Cannot write frame picture %s", path.c_str());
        }
    }
    // The pixel buffer belongs to this function once it is returned and comes from malloc's
    // family, so it is released with free, also when encoding fails.
    std::free(px);
}

void read_settings()
{
    g_settings.read = true;
    const char* v = std::getenv("PLAYER_FRAME_PNG");
    if (!v) return;
    const std::string s(v);
    // Splitting at the last colon keeps a drive letter in the folder: "C:/out:3,5" gives "C:/out"
    // and frames 3 and 5.
    const size_t colon = s.rfind(':');
    if (colon == std::string::npos || colon == 0) return;
    g_settings.folder = s.substr(0, colon);
    const char* p = s.c_str() + colon + 1;
    while (*p) {
        char* end = nullptr;
        const long long n = std::strtoll(p, &end, 10);
        if (end == p) break;
        if (n > 0) g_settings.frames.insert(n);
        // Any character other than a comma stays in place; if no number starts there, the next
        // strtoll consumes nothing and the loop ends.
        p = *end == ',' ? end + 1 : end;
    }
}

}  // namespace

void frame_png_after_draw()
{
    if (!g_settings.read) read_settings();
    ++g_count;
    if (g_settings.frames.empty() || !g_settings.frames.count(g_count) || !g_frame_texture) return;
    write_frame(g_count);
    g_written_at_draw = g_count;
}

void frame_png_after_overlay()
{
    if (g_written_at_draw == 0) return;
    const int64_t n = g_written_at_draw;
    // Cleared before writing so that a later frame end writes nothing unless its own room draw was
    // chosen. The second write replaces the first under the same path.
    g_written_at_draw = 0;
    write_frame(n);
}
