// draw/particle_builtins.cpp: thin built-ins over the particle engine: arguments read with the shared
// readers, one engine call, a real result where the operation has one.
#include "draw/particle_builtins.h"

#include "data/layer_manager.h"
#include "draw/particle_draw.h"
#include "draw/particle_effects.h"
#include "draw/particle_system.h"
#include "draw/particle_update.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/value.h"

namespace {

// Makes the particle engine callable from scripts. Each built-in reads its arguments by position
// through I, F and B and passes them to an engine function, and those with an answer store it as a
// real. ENTRIES ties script names, some of them alternative spellings, to these functions, and
// builtins_register_particles walks the table in order, leaving out the layer functions when the
// game has no layers. The macro gives the functions one common signature, with a as the argument
// array.
#define BUILTIN(name)                                                                                        \
    void name([[maybe_unused]] ScriptValue* result, ScriptObject*, ScriptObject*, [[maybe_unused]] int32_t argc, \
              [[maybe_unused]] const ScriptValue* a)

// I, F and B take a zero-based argument position and do not look at argc. The count in ENTRIES
// therefore has to cover the highest position a function reads: builtin_particle_type_sprite reads
// a[4] and is listed with 5 arguments.
int32_t I(const ScriptValue* a, int32_t i) { return arg_int(a, i); }
float F(const ScriptValue* a, int32_t i) { return arg_float(a, i); }
bool B(const ScriptValue* a, int32_t i) { return arg_bool(a, i); }

// The answer is the index of the new type, which the functions below expect as their first
// argument.
BUILTIN(builtin_particle_type_create) { value_set_real(result, particle_type_create()); }
BUILTIN(builtin_particle_type_destroy) { particle_type_destroy(I(a, 0)); }
// Scripts receive truth values as the reals 1 and 0, here and in the other exists functions.
BUILTIN(builtin_particle_type_exists) { value_set_real(result, particle_type_exists(I(a, 0)) ? 1 : 0); }
BUILTIN(builtin_particle_type_reset) { particle_type_reset(I(a, 0)); }
BUILTIN(builtin_particle_type_shape) { particle_type_set_shape(I(a, 0), I(a, 1)); }
// The type and the sprite are integers; the last three arguments are read as booleans.
BUILTIN(builtin_particle_type_sprite) { particle_type_set_sprite(I(a, 0), I(a, 1), B(a, 2), B(a, 3), B(a, 4)); }
BUILTIN(builtin_particle_type_size) { particle_type_set_size(I(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4)); }
BUILTIN(builtin_particle_type_scale) { particle_type_set_scale(I(a, 0), F(a, 1), F(a, 2)); }
// Life, step and death read their numbers as integers, while size, speed and direction read
// floats.
BUILTIN(builtin_particle_type_life) { particle_type_set_life(I(a, 0), I(a, 1), I(a, 2)); }
BUILTIN(builtin_particle_type_step) { particle_type_set_step(I(a, 0), I(a, 1), I(a, 2)); }
BUILTIN(builtin_particle_type_death) { particle_type_set_death(I(a, 0), I(a, 1), I(a, 2)); }
BUILTIN(builtin_particle_type_speed) { particle_type_set_speed(I(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4)); }
BUILTIN(builtin_particle_type_direction) { particle_type_set_direction(I(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4)); }
BUILTIN(builtin_particle_type_orientation)
{
    // Orientation takes the same four floats as direction, plus a boolean at the end.
    particle_type_set_orientation(I(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), B(a, 5));
}
BUILTIN(builtin_particle_type_gravity) { particle_type_set_gravity(I(a, 0), F(a, 1), F(a, 2)); }
BUILTIN(builtin_particle_type_colour_mix) { particle_type_set_colour_mix(I(a, 0), I(a, 1), I(a, 2)); }
BUILTIN(builtin_particle_type_colour_rgb)
{
    // The six integers after the type go to the engine unchecked by this layer, and so do those of
    // the hsv form below.
    particle_type_set_colour_rgb(I(a, 0), I(a, 1), I(a, 2), I(a, 3), I(a, 4), I(a, 5), I(a, 6));
}
BUILTIN(builtin_particle_type_colour_hsv)
{
    particle_type_set_colour_hsv(I(a, 0), I(a, 1), I(a, 2), I(a, 3), I(a, 4), I(a, 5), I(a, 6));
}
BUILTIN(builtin_particle_type_colour1) { particle_type_set_colour1(I(a, 0), I(a, 1)); }
BUILTIN(builtin_particle_type_colour2) { particle_type_set_colour2(I(a, 0), I(a, 1), I(a, 2)); }
// ENTRIES also lists this function under the colour_over_life names and the color spellings, so a
// change here affects four script names.
BUILTIN(builtin_particle_type_colour3) { particle_type_set_colour3(I(a, 0), I(a, 1), I(a, 2), I(a, 3)); }
BUILTIN(builtin_particle_type_alpha1) { particle_type_set_alpha1(I(a, 0), F(a, 1)); }
BUILTIN(builtin_particle_type_alpha2) { particle_type_set_alpha2(I(a, 0), F(a, 1), F(a, 2)); }
// This function likewise answers to two names, alpha3 and alpha_over_life.
BUILTIN(builtin_particle_type_alpha3) { particle_type_set_alpha3(I(a, 0), F(a, 1), F(a, 2), F(a, 3)); }
BUILTIN(builtin_particle_type_additive) { particle_type_set_additive(I(a, 0), B(a, 1)); }

// A system made this way is given layer -1 and has its second parameter fixed to true, the one
// builtin_particle_system_create_on_layer calls keep.
BUILTIN(builtin_particle_system_create) { value_set_real(result, particle_system_create(-1, true)); }
BUILTIN(builtin_particle_system_destroy) { particle_system_destroy(I(a, 0)); }
BUILTIN(builtin_particle_system_exists) { value_set_real(result, particle_system_exists(I(a, 0)) ? 1 : 0); }
BUILTIN(builtin_particle_system_clear) { particle_system_clear(I(a, 0)); }
BUILTIN(builtin_particle_system_draw_order) { particle_system_set_draw_order(I(a, 0), B(a, 1)); }
// The depth is read as a float, so a fractional depth reaches the engine.
BUILTIN(builtin_particle_system_depth) { particle_system_set_depth(I(a, 0), F(a, 1)); }
BUILTIN(builtin_particle_system_position) { particle_system_set_position(I(a, 0), F(a, 1), F(a, 2)); }
BUILTIN(builtin_particle_system_auto_update) { particle_system_set_auto_update(I(a, 0), B(a, 1)); }
BUILTIN(builtin_particle_system_auto_draw) { particle_system_set_auto_draw(I(a, 0), B(a, 1)); }
BUILTIN(builtin_particle_system_update) { particle_system_update(I(a, 0)); }
BUILTIN(builtin_particle_system_draw) { particle_system_draw_now(I(a, 0)); }

/// The layer an argument names in the room the layer built-ins address: by name for a string.
Layer* layer_of(const ScriptValue* a, int32_t i)
{
    Room* room = g_particle_world.layer_room();
    // Without a room to search there is no layer, so callers must be ready for null.
    if (!room) return nullptr;
    // The kind of the value decides the lookup: the string "5" is searched for as a name, the
    // number 5 as an id.
    if (value_kind(&a[i]) == VALUE_STRING) return layer_find_by_name(room, arg_string(a, i));
    return layer_find_by_id(room, arg_int(a, i));
}

BUILTIN(builtin_particle_system_create_on_layer)
{
    // The result is set to -1 before anything can fail, so the early return below already has its
    // answer.
    value_set_real(result, -1);
    // argc is tested before layer_of touches a[0], so a call without arguments also answers -1.
    Layer* layer = argc >= 1 ? layer_of(a, 0) : nullptr;
    if (!layer) return;
    // A missing second argument means false, the opposite of what builtin_particle_system_create
    // passes.
    const bool keep = argc >= 2 ? B(a, 1) : false;
    // The layer's id is passed on rather than the script's argument, so layers given by name and
    // by id arrive in the same form.
    value_set_real(result, particle_system_create(layer->id, keep));
}
BUILTIN(builtin_particle_system_get_layer) { value_set_real(result, particle_system_get_layer(I(a, 0))); }
BUILTIN(builtin_particle_system_set_layer)
{
    // The answer is -1 whether or not the layer is found; when it is not, the system stays where
    // it was.
    value_set_real(result, -1);
    if (Layer* layer = layer_of(a, 1)) particle_system_set_layer(I(a, 0), layer->id);
}

BUILTIN(builtin_particles_create) { particle_spawn(I(a, 0), F(a, 1), F(a, 2), I(a, 3), I(a, 4)); }
BUILTIN(builtin_particles_create_colour)
{
    // Takes the same five arguments as builtin_particles_create, with the colour added as the
    // sixth.
    particle_spawn_coloured(I(a, 0), F(a, 1), F(a, 2), I(a, 3), I(a, 4), I(a, 5));
}
BUILTIN(builtin_particles_clear) { particle_system_clear_particles(I(a, 0)); }
BUILTIN(builtin_particles_count) { value_set_real(result, particle_system_count_particles(I(a, 0))); }
BUILTIN(builtin_emitter_create) { value_set_real(result, emitter_create(I(a, 0))); }
// Emitters are addressed by two numbers, first the system and then the emitter within it; the
// emitter functions below keep this order.
BUILTIN(builtin_emitter_destroy) { emitter_destroy(I(a, 0), I(a, 1)); }
BUILTIN(builtin_emitter_destroy_all) { emitter_destroy_all(I(a, 0)); }
BUILTIN(builtin_emitter_exists) { value_set_real(result, emitter_exists(I(a, 0), I(a, 1)) ? 1 : 0); }
BUILTIN(builtin_emitter_clear) { emitter_clear(I(a, 0), I(a, 1)); }
BUILTIN(builtin_emitter_region)
{
    // After the two indices come four floats for the region and then two integers.
    emitter_set_region(I(a, 0), I(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), I(a, 6), I(a, 7));
}
// Burst and stream take the same four integers, but this one emits during the call while the next
// one stores a setting on the emitter.
BUILTIN(builtin_emitter_burst) { emitter_emit(I(a, 0), I(a, 1), I(a, 2), I(a, 3)); }
BUILTIN(builtin_emitter_stream) { emitter_set_stream(I(a, 0), I(a, 1), I(a, 2), I(a, 3)); }
// The leading flag is the only difference between the two effect functions: true for behind, false
// for in front.
BUILTIN(builtin_effect_create_behind) { effect_create(true, I(a, 0), F(a, 1), F(a, 2), I(a, 3), I(a, 4)); }
BUILTIN(builtin_effect_create_in_front) { effect_create(false, I(a, 0), F(a, 1), F(a, 2), I(a, 3), I(a, 4)); }
BUILTIN(builtin_effect_clear) { effect_clear(); }

#undef BUILTIN

// One script function as it is registered. Several entries may share a function, which is how the
// colour and color spellings stay identical in behaviour.
struct Entry {
    const char* name;
    BuiltinFunction function;
    // The full number of arguments, optional ones included.
    int32_t argc;
    // True for the three functions that work with layers; they are registered only when
    // particles_layered() says so.
    bool layered_only;
    // Only particle_system_create_on_layer sets this: it has argc 2 and reads 1, because its
    // second argument may be left out. The other entries keep -1.
    int32_t reads = -1;  // the arguments every call gives, where later ones are optional
};

// Registration order is part of the family: position i of this table is position i of the list.
const Entry ENTRIES[] = {
    {"particle_type_create", builtin_particle_type_create, 0, false},
    {"particle_type_destroy", builtin_particle_type_destroy, 1, false},
    {"particle_type_exists", builtin_particle_type_exists, 1, false},
    {"particle_type_reset", builtin_particle_type_reset, 1, false},
    {"particle_type_shape", builtin_particle_type_shape, 2, false},
    {"particle_type_sprite", builtin_particle_type_sprite, 5, false},
    {"particle_type_size", builtin_particle_type_size, 5, false},
    {"particle_type_scale", builtin_particle_type_scale, 3, false},
    {"particle_type_life", builtin_particle_type_life, 3, false},
    {"particle_type_step", builtin_particle_type_step, 3, false},
    {"particle_type_death", builtin_particle_type_death, 3, false},
    {"particle_type_speed", builtin_particle_type_speed, 5, false},
    {"particle_type_direction", builtin_particle_type_direction, 5, false},
    {"particle_type_orientation", builtin_particle_type_orientation, 6, false},
    {"particle_type_gravity", builtin_particle_type_gravity, 3, false},
    {"particle_type_colour_mix", builtin_particle_type_colour_mix, 3, false},
    {"particle_type_colour_rgb", builtin_particle_type_colour_rgb, 7, false},
    {"particle_type_colour_hsv", builtin_particle_type_colour_hsv, 7, false},
    {"particle_type_colour1", builtin_particle_type_colour1, 2, false},
    {"particle_type_colour2", builtin_particle_type_colour2, 3, false},
    {"particle_type_colour3", builtin_particle_type_colour3, 4, false},
    {"particle_type_colour_over_life", builtin_particle_type_colour3, 4, false},
    {"particle_type_color_mix", builtin_particle_type_colour_mix, 3, false},
    {"particle_type_color_rgb", builtin_particle_type_colour_rgb, 7, false},
    {"particle_type_color_hsv", builtin_particle_type_colour_hsv, 7, false},
    {"particle_type_color1", builtin_particle_type_colour1, 2, false},
    {"particle_type_color2", builtin_particle_type_colour2, 3, false},
    {"particle_type_color3", builtin_particle_type_colour3, 4, false},
    {"particle_type_color_over_life", builtin_particle_type_colour3, 4, false},
    {"particle_type_alpha1", builtin_particle_type_alpha1, 2, false},
    {"particle_type_alpha2", builtin_particle_type_alpha2, 3, false},
    {"particle_type_alpha3", builtin_particle_type_alpha3, 4, false},
    {"particle_type_alpha_over_life", builtin_particle_type_alpha3, 4, false},
    {"particle_type_additive", builtin_particle_type_additive, 2, false},
    {"particle_system_create", builtin_particle_system_create, 0, false},
    {"particle_system_destroy", builtin_particle_system_destroy, 1, false},
    {"particle_system_exists", builtin_particle_system_exists, 1, false},
    {"particle_system_clear", builtin_particle_system_clear, 1, false},
    {"particle_system_draw_order", builtin_particle_system_draw_order, 2, false},
    {"particle_system_depth", builtin_particle_system_depth, 2, false},
    {"particle_system_position", builtin_particle_system_position, 3, false},
    {"particle_system_auto_update", builtin_particle_system_auto_update, 2, false},
    {"particle_system_auto_draw", builtin_particle_system_auto_draw, 2, false},
    {"particle_system_update", builtin_particle_system_update, 1, false},
    {"particle_system_draw", builtin_particle_system_draw, 1, false},
    {"particle_system_create_on_layer", builtin_particle_system_create_on_layer, 2, true, 1},
    {"particle_system_get_layer", builtin_particle_system_get_layer, 1, true},
    {"particle_system_set_layer", builtin_particle_system_set_layer, 2, true},
    {"particles_create", builtin_particles_create, 5, false},
    {"particles_create_colour", builtin_particles_create_colour, 6, false},
    {"particles_create_color", builtin_particles_create_colour, 6, false},
    {"particles_clear", builtin_particles_clear, 1, false},
    {"particles_count", builtin_particles_count, 1, false},
    {"emitter_create", builtin_emitter_create, 1, false},
    {"emitter_destroy", builtin_emitter_destroy, 2, false},
    {"emitter_destroy_all", builtin_emitter_destroy_all, 1, false},
    {"emitter_exists", builtin_emitter_exists, 2, false},
    {"emitter_clear", builtin_emitter_clear, 2, false},
    {"emitter_region", builtin_emitter_region, 8, false},
    {"emitter_burst", builtin_emitter_burst, 4, false},
    {"emitter_stream", builtin_emitter_stream, 4, false},
    {"effect_create_behind", builtin_effect_create_behind, 5, false},
    {"effect_create_in_front", builtin_effect_create_in_front, 5, false},
    {"effect_clear", builtin_effect_clear, 0, false},
};
// Stops the build when an entry is added or lost without this number being changed on purpose. It
// checks the count alone, so two swapped entries would still compile.
static_assert(sizeof ENTRIES / sizeof ENTRIES[0] == 64);

}  // namespace

// Registers the functions in table order: all 64 when layers are in use, otherwise the 61 that do
// not need them.
void builtins_register_particles()
{
    // Asked once before the loop, so the whole table is filtered by the same answer. The mode must
    // therefore be settled before this function is called, as a later change would not add or
    // remove any names.
    const bool layered = particles_layered();
    for (const Entry& e : ENTRIES)
        if (!e.layered_only || layered) builtin_register(e.name, e.function, e.argc, 1, e.reads);
}
