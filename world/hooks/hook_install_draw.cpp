// world/hooks/hook_install_draw.cpp: the hook tables of draw/: the room draw's event lists and layer
// scripts, the text drawing's fonts, the particles' layer room and the sprite built-ins' image
// index.
#include "world/hooks/hook_install.h"

#include "assets/font_store.h"
#include "data/script_store.h"
#include "draw/particle_system.h"
#include "draw/room_draw.h"
#include "draw/sprite_builtins.h"
#include "draw/text_draw.h"
#include "runtime/value.h"
#include "world/events/event_dispatch.h"
#include "world/instances/instance_state.h"
#include "world/rooms/layer_builtin_support.h"

void hooks_install_draw()
{
    g_text_font_lookup = font_get;
    g_room_draw_hooks.any_handler = [](int32_t type, int32_t number) {
        return !event_list_objects(type, number).empty();
    };
    g_room_draw_hooks.run_script = [](int32_t script, ScriptObject* self) {
        ScriptValue result;
        value_set_released(&result);
        script_call(script, self, self, 0, &result, nullptr);
        value_clear(&result);
    };
    g_particle_world.layer_room = [] { return layer_target_room(); };
    g_sprite_builtin_hooks.image_index = instance_image_index_get;
}
