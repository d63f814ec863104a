// input/virtual_keys.cpp: the virtual-key table, its per-frame hit test, drawing and options.
#include "input/virtual_keys.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "gfx/main_window.h"
#include "gfx/view_ports.h"
#include "gfx/surface.h"
#include "input/input_state.h"
#include "input/window_builtins.h"
#include "io/ini_file.h"
#include "runtime/constants.h"
#include "runtime/convert.h"
#include "runtime/value.h"

// Turns pointers held inside on-screen rectangles into key and button flags. A heap table of slots
// is made when first needed, filled from the options file, and tested against the pointers by the
// update, which compares the new hit bits with the previous update's to derive pressed, held and
// released. Drawing walks the same table but looks at the visible bit instead of the active one. A
// slot's flags word doubles as its allocation mark, so zero means free.
VirtualKey* g_virtual_keys = nullptr;
uint64_t g_virtual_key_hits[2] = {};
void (*g_virtual_keys_draw_rect)(float x1, float y1, float x2, float y2) = nullptr;

namespace {

// Slot 70, for example, is bit 6 of word 1: 70 >> 6 is 1 and 70 & 63 is 6.
bool hit(const uint64_t (&bits)[2], int32_t i) { return (bits[i >> 6] >> (i & 63)) & 1; }

// A named constant's value as a key or button: its truncated value, low 8 bits; 0 when unknown.
// The options file spells the names in capitals ("VK_ENTER"); the constants are lower case.
int32_t constant_byte(const char* name)
{
    std::string lower = name;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    const ScriptValue* v = constant_find(lower.c_str());
    if (!v || value_kind(v) != VALUE_REAL || !std::isfinite(v->real)) return 0;
    // The fraction is dropped before the mask, so 13.9 gives 13 and 256 wraps to 0.
    return int32_t(int64_t(v->real) & 0xFF);
}

}  // namespace

void virtual_keys_create()
{
    // An existing table is kept, so creating it again does not drop keys already loaded from the
    // options file.
    if (g_virtual_keys) return;
    g_virtual_keys = new VirtualKey[VIRTUAL_KEY_COUNT];
    for (int32_t i = 0; i < VIRTUAL_KEY_COUNT; ++i) g_virtual_keys[i].index = int16_t(i);
    g_virtual_key_hits[0] = g_virtual_key_hits[1] = 0;
}

void virtual_keys_free()
{
    delete[] g_virtual_keys;
    g_virtual_keys = nullptr;
    // Clearing the hits with the table keeps a later table from reporting releases for keys that
    // no longer exist.
    g_virtual_key_hits[0] = g_virtual_key_hits[1] = 0;
}

int32_t virtual_key_free_slot()
{
    if (!g_virtual_keys) return -1;
    for (int32_t i = 0; i < VIRTUAL_KEY_COUNT; ++i)
        if (g_virtual_keys[i].flags == 0) return i;
    return -1;
}

void virtual_key_delete(int32_t slot)
{
    // Only the flags are zeroed; the rectangle and codes stay behind until the slot is filled
    // again.
    if (g_virtual_keys && slot >= 0 && slot < VIRTUAL_KEY_COUNT) g_virtual_keys[slot].flags = 0;
}

void virtual_keys_clear()
{
    if (!g_virtual_keys) return;
    for (int32_t i = 0; i < VIRTUAL_KEY_COUNT; ++i) g_virtual_keys[i].flags = 0;
}

void virtual_keys_update()
{
    if (!g_virtual_keys) return;
    uint64_t hits[2] = {};
    for (const PointerRecord& p : g_pointers_frame) {
        if (!(uint32_t(p.flags) & 0x80000000u)) continue;
        // The GUI layer's own transform, with its maximised scales and offsets.
        float fx = 0, fy = 0;
        gui_transform_point(float(p.x), float(p.y), fx, fy);
        const int32_t gx = real_to_int32_trunc(fx), gy = real_to_int32_trunc(fy);
        for (int32_t i = 0; i < VIRTUAL_KEY_COUNT; ++i) {
            const VirtualKey& k = g_virtual_keys[i];
            // The left and top edges are inside, the right and bottom ones outside: left 10 with
            // width 20 covers 10 to 29, so adjoining keys share no point. Overlapping keys are all
            // hit.
            if ((k.flags & VIRTUAL_KEY_ACTIVE) && k.left <= gx && gx < k.right && k.top <= gy && gy < k.bottom)
                hits[i >> 6] |= uint64_t(1) << (i & 63);
        }
    }
    // A set bit marks a slot whose hit state differs from the previous update.
    const uint64_t changed[2] = {hits[0] ^ g_virtual_key_hits[0], hits[1] ^ g_virtual_key_hits[1]};
    for (int32_t i = 0; i < VIRTUAL_KEY_COUNT; ++i) {
        const VirtualKey& k = g_virtual_keys[i];
        if (!(k.flags & VIRTUAL_KEY_ACTIVE)) continue;
        // A key touched during updates 1 to 3 sets pressed at 1, down at 2 and 3, and released at
        // 4; pressed and down are not set together by the same slot.
        const bool now = hit(hits, i), fresh = hit(changed, i);
        // The results are ORed into these targets, so an untouched virtual key does not clear a
        // flag that a physical key has set.
        uint8_t *pressed = nullptr, *down = nullptr, *released = nullptr;
        // A nonzero key takes precedence over the button, which counts only when the key is 0. A
        // slot with neither in range drives nothing.
        if (k.key > 0 && k.key < INPUT_KEY_COUNT) {
            pressed = &g_input.key_pressed[k.key];
            down = &g_input.key_down[k.key];
            released = &g_input.key_released[k.key];
        } else if (k.key == 0 && k.button >= 1 && k.button <= INPUT_BUTTON_COUNT) {
            pressed = &g_input.button_pressed[k.button - 1];
            down = &g_input.button_down[k.button - 1];
            released = &g_input.button_released[k.button - 1];
        } else {
            continue;
        }
        *pressed |= uint8_t(now && fresh);
        *down |= uint8_t(now && !fresh);
        *released |= uint8_t(!now && fresh);
    }
    // Inactive slots leave their bits clear here, so a slot activated under a resting pointer
    // counts as freshly pressed.
    g_virtual_key_hits[0] = hits[0];
    g_virtual_key_hits[1] = hits[1];
}

void virtual_keys_draw()
{
    if (!g_virtual_keys || !g_virtual_keys_draw_rect) return;
    bool any = false;
    for (int32_t i = 0; i < VIRTUAL_KEY_COUNT && !any; ++i) any = (g_virtual_keys[i].flags & VIRTUAL_KEY_VISIBLE) != 0;
    if (!any) return;
    const float window_w = float(window_client_width()), window_h = float(window_client_height());
    // A GUI size of -1 means none was set, so the window's size stands in for it.
    const float gui_w = g_gui_width == -1 ? window_w : float(g_gui_width);
    const float gui_h = g_gui_height == -1 ? window_h : float(g_gui_height);
    int left = 0, top = 0, right = 0, bottom = 0;
    app_surface_rect(left, top, right, bottom);
    const float ox = float(left), oy = float(top);
    for (int32_t i = 0; i < VIRTUAL_KEY_COUNT; ++i) {
        const VirtualKey& k = g_virtual_keys[i];
        if (!(k.flags & VIRTUAL_KEY_VISIBLE)) continue;
        // The GUI range is stretched over the window less an equal margin on both sides. With GUI
        // width 320, window width 1000 and margin 20, x 160 maps to 0.5 * 960 + 20 = 500.
        const float x1 = float(k.left) / gui_w * (window_w - 2 * ox) + ox;
        const float x2 = float(k.right) / gui_w * (window_w - 2 * ox) + ox;
        const float y1 = float(k.top) / gui_h * (window_h - 2 * oy) + oy;
        const float y2 = float(k.bottom) / gui_h * (window_h - 2 * oy) + oy;
        g_virtual_keys_draw_rect(x1, y1, x2, y2);
    }
}

int32_t key_name_parse(const char* name)
{
    if (!name || !*name) return 0;
    if (std::strncmp(name, "VK_", 3) == 0) return constant_byte(name);
    // A button name must not fall through to the last line, which would make its 'M' the key; 0
    // leaves the slot to its button.
    if (std::strncmp(name, "MB_", 3) == 0) return 0;
    if (*name == ' ' || *name == '\t' || *name == '\n' || *name == '\r' || *name == '\v' || *name == '\f') return 0;
    // Any other text counts by its first byte alone, so "A" gives 65.
    return int32_t(static_cast<unsigned char>(*name));
}

int32_t button_name_parse(const char* name)
{
    if (!name || std::strncmp(name, "MB_", 3) != 0) return 0;
    return constant_byte(name);
}

void virtual_keys_load_settings(const IniFile* options)
{
    if (!options) return;
    // The options file is read before input starts: the table is made here when it is first needed.
    virtual_keys_create();
    const int count = ini_read_int(options, VIRTUAL_KEYS_SECTION, VIRTUAL_KEYS_COUNT_KEY, 0);
    (void)ini_read_string(options, VIRTUAL_KEYS_SECTION, VIRTUAL_KEYS_TEXT_KEY, "");
    // The cap stops an oversized count after 128 * 16 = 2048 sections.
    for (int i = 0; i < count && i < VIRTUAL_KEY_COUNT * 16; ++i) {
        const std::string section = VIRTUAL_KEYS_KEY_SECTION + std::to_string(i);
        const int32_t slot = virtual_key_free_slot();
        if (slot < 0) continue;
        VirtualKey& k = g_virtual_keys[slot];
        const char* s = section.c_str();
        k.left = ini_read_int(options, s, "left", 0);
        k.top = ini_read_int(options, s, "top", 0);
        k.width = ini_read_int(options, s, "width", 0);
        k.height = ini_read_int(options, s, "height", 0);
        k.reserved[0] = ini_read_int(options, s, "reserved1", 0);
        k.reserved[1] = ini_read_int(options, s, "reserved2", 0);
        // The hit test and drawing read only the edges, so they are derived from the size here.
        k.right = k.left + k.width;
        k.bottom = k.top + k.height;
        k.key = key_name_parse(ini_read_string(options, s, "key", "").c_str());
        k.button = button_name_parse(ini_read_string(options, s, "button", "").c_str());
        // Nonzero flags claim the slot, so the next pass finds another one. The visible bit stays
        // off, so a loaded key reacts to pointers without being drawn.
        k.flags = VIRTUAL_KEY_ACTIVE;
    }
}
