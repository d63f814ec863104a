// gfx/known_fill.cpp: the records of wholly filled device textures.
#include "gfx/known_fill.h"

#include <cstring>

#include "gfx/texture.h"

namespace known_fill_detail {
int g_count = 0;
}

namespace {

using known_fill_detail::g_count;

struct KnownFill {
    uint32_t texture;
    uint8_t rgba[4];
};

// A frame fills a few at most: the application surface, the frame texture, a target set.
constexpr int MAX_RECORDS = 8;
KnownFill g_records[MAX_RECORDS];

int find(uint32_t texture)
{
    for (int i = 0; i < g_count; ++i)
        if (g_records[i].texture == texture) return i;
    return -1;
}

}  // namespace

bool known_fill_matches(uint32_t texture, const uint8_t rgba[4])
{
    const int i = g_count ? find(texture) : -1;
    return i >= 0 && std::memcmp(g_records[i].rgba, rgba, 4) == 0;
}

void known_fill_set(uint32_t texture, const uint8_t rgba[4])
{
    if (!texture) return;
    int i = find(texture);
    if (i < 0) {
        // Full: the first record goes (a forgotten record only costs a fill that could have been skipped).
        if (g_count == MAX_RECORDS) {
            std::memmove(g_records, g_records + 1, sizeof(KnownFill) * (MAX_RECORDS - 1));
            --g_count;
        }
        i = g_count++;
        g_records[i].texture = texture;
    }
    std::memcpy(g_records[i].rgba, rgba, 4);
}

void known_fill_copied(uint32_t from, uint32_t to)
{
    if (!g_count) return;
    const int i = find(from);
    if (i < 0) {
        known_fill_forget(to);
        return;
    }
    const KnownFill f = g_records[i];
    known_fill_set(to, f.rgba);
}

void known_fill_forget(uint32_t texture)
{
    const int i = g_count ? find(texture) : -1;
    if (i >= 0) g_records[i] = g_records[--g_count];
}

void known_fill_forget(const Texture* t)
{
    if (g_count && t && t->device) known_fill_forget(t->device->texture);
}

void known_fill_forget_all() { g_count = 0; }
