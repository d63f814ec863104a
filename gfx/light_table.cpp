// gfx/light_table.cpp: the script-side light table and the uniform values made from it.
#include "gfx/light_table.h"

// Holds the global light table and flattens it into uniform arrays, light i filling four floats
// from 4 * i.
LightTable g_light_table;

void light_table_uniforms(float colours[32], float directions[32], float positions[32], float ambient[4],
                          int32_t& lighting)
{
    const LightTable& t = g_light_table;
    for (int i = 0; i < LIGHT_COUNT; ++i)
        for (int k = 0; k < 4; ++k) {
            // An enabled value of 0 zeroes all four channels, alpha included.
            colours[4 * i + k] = t.colour[i][k] * t.enabled[i];
            directions[4 * i + k] = t.direction[i][k];
            positions[4 * i + k] = t.position[i][k];
        }
    // The lowest byte is red: 0x00FF8000 gives 0, 128/255, 1 and 0.
    ambient[0] = float(t.ambient & 0xFF) / 255.0f;
    ambient[1] = float(t.ambient >> 8 & 0xFF) / 255.0f;
    ambient[2] = float(t.ambient >> 16 & 0xFF) / 255.0f;
    ambient[3] = float(t.ambient >> 24 & 0xFF) / 255.0f;
    lighting = t.lighting ? 1 : 0;
}
