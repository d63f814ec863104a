// gfx/light_table.h: the script-side copy of the eight lights and the ambient colour that game
// shaders receive as uniforms, kept beside the device's own light state.
#pragma once
#include <cstdint>

constexpr int LIGHT_COUNT = 8;

struct LightTable {
    float enabled[LIGHT_COUNT] = {};
    int32_t type[LIGHT_COUNT] = {};       ///< 0 directional, 1 point
    float direction[LIGHT_COUNT][4] = {}; ///< directional: (-dx, -dy, -dz, 1) of the unit direction
    float position[LIGHT_COUNT][4] = {};  ///< point: (x, y, z, range)
    float colour[LIGHT_COUNT][4] = {};    ///< channel bytes / 255, alpha 1
    uint32_t ambient = 0;                 ///< 0x00BBGGRR as given
    bool lighting = false;                ///< last value given to the lighting switch
};
extern LightTable g_light_table;
/// Every light undefined and lighting off, as every game starts (each pass of the restart loop).
inline void light_table_reset() { g_light_table = LightTable{}; }

/// The values a game shader's light uniforms get: colours times their enabled values, the
/// direction and position records, the ambient colour as four floats and the lighting flag.
void light_table_uniforms(float colours[32], float directions[32], float positions[32], float ambient[4],
                          int32_t& lighting);
