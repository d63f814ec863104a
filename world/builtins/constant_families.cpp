// world/builtins/constant_families.cpp: the families' named constants, in their fixed order. Each family
// registers the constants of its own subject; the table of named constants calls these after
// its own (runtime/constants.h).
#include "world/builtins/constant_families.h"

#include "assets/asset_constants.h"
#include "audio/audio_constants.h"
#include "draw/draw_constants.h"
#include "gfx/vertex_constants.h"
#include "input/input_constants.h"
#include "system/os_constants.h"
#include "io/io_constants.h"
#include "net/net_constants.h"
#include "physics/physics_constants.h"
#include "world/builtins/world_constants.h"

void constants_register_families()
{
    constants_register_world();
    constants_register_drawing();
    constants_register_vertex_formats();
    constants_register_pictures();
    constants_register_audio();
    constants_register_files_and_buffers();
    constants_register_networking();
    constants_register_physics();
    constants_register_input();
    constants_register_os();
}

void constants_register_family_groups()
{
    constants_register_world_groups();
    constants_register_drawing_groups();
    constants_register_os_groups();
}
