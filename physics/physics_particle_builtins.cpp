// physics/physics_particle_builtins.cpp: the script built-ins of particles, particle groups and
// the particle-system settings. Every one needs the current room's physics world and otherwise
// only reports the missing world. Positions and sizes are pixels, angles degrees.
#include "physics/physics_particle_builtins.h"

#include <cstdio>
#include <vector>

#include "data/room.h"
#include "io/buffer.h"
#include "io/buffer_table.h"
#include "io/ds_list.h"
#include "io/ds_registry.h"
#include "physics/physics_particle_draw.h"
#include "physics/physics_particle_world.h"
#include "physics/physics_particles.h"
#include "physics/physics_world.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/value.h"
#include "runtime/world_services.h"

namespace {

using Args = const ScriptValue*;

// Adapts script calls to the particle functions: each built-in asks world() for the current room's
// physics world, converts its argument slots and then calls a particle function or touches the
// particle state directly. Built-ins that answer a number store -1 first, so that value remains
// when there is no world. Building a group takes several calls that share the one pending
// definition in the world's particle state: group_def_set, a shape call, points for a polygon,
// then group_create. The table at the end ties the script names to these functions.
#define BUILTIN(name) void name(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, Args args)

// The current room's world, or null after reporting the missing world.
PhysicsWorld* world()
{
    Room* r = g_world_services.current_room();
    // Having no room and having a room without physics end in the same report, so callers need
    // just one null test.
    if (r && r->physics_world) return r->physics_world;
    runtime_error("Physics: the current room has no physics world", false);
    return nullptr;
}

// Returns null once the bad id has been reported, so a caller tests the pointer and adds no
// message of its own.
Buffer* buffer_or_error(int32_t id)
{
    Buffer* b = buffer_get(id);
    if (!b) {
        // The fixed text is 21 characters and the longest int32_t takes 11 with its sign, so 33
        // bytes with the terminator fit easily.
        char text[64];
        std::snprintf(text, sizeof text, "Illegal buffer index %d", id);
        runtime_error(text, false);
    }
    return b;
}

// The range is half-open: start is written, end is not. It is passed on unchecked because
// physics_particles_to_buffer tests it against the particle count and writes nothing when it does
// not fit.
void to_buffer(PhysicsWorld* w, int32_t buffer, uint32_t fields, int32_t start, int32_t end)
{
    if (Buffer* b = buffer_or_error(buffer)) physics_particles_to_buffer(w, b, fields, start, end);
}

// --- Particles ---

BUILTIN(particle_create)
{
    value_set_real(result, -1);
    // Slots: 0 flags, 1 and 2 position, 3 and 4 velocity, 5 colour, 6 alpha, 7 user data. Position
    // and velocity are still in pixels here; the callee applies the world's scale.
    if (PhysicsWorld* w = world())
        value_set_real(result, physics_particle_create(w, arg_uint(args, 0), arg_float(args, 1), arg_float(args, 2), arg_float(args, 3),
                                                       arg_float(args, 4), arg_int(args, 5), arg_double(args, 6), arg_int(args, 7)));
}

BUILTIN(particle_delete)
{
    (void)result;
    if (PhysicsWorld* w = world()) physics_particle_destroy(w, arg_int(args, 0));
}

BUILTIN(particles_delete_in_circle)
{
    (void)result;
    if (PhysicsWorld* w = world()) physics_particles_destroy_in_circle(w, arg_float(args, 0), arg_float(args, 1), arg_float(args, 2));
}

BUILTIN(particles_delete_in_box)
{
    (void)result;
    if (PhysicsWorld* w = world())
        physics_particles_destroy_in_box(w, arg_float(args, 0), arg_float(args, 1), arg_float(args, 2), arg_float(args, 3));
}

// The single argument is the id of a list holding the polygon as alternating x and y values, not
// the coordinates themselves.
BUILTIN(particles_delete_in_polygon)
{
    (void)result;
    PhysicsWorld* w = world();
    if (!w) return;
    DsList* list = ds_list_get_checked(arg_int(args, 0));
    if (!list || list->count == 0) return;
    std::vector<float> xy;
    // The limit is two values per vertex, so points past PARTICLE_POLYGON_MAX are ignored.
    // Clearing the lowest bit then drops an unpaired last value: a list of 7 values gives 6, which
    // is three points.
    const int32_t values = std::min(list->count, 2 * PARTICLE_POLYGON_MAX) & ~1;
    for (int32_t i = 0; i < values; ++i) xy.push_back(float(value_as_real(&list->items[i])));
    physics_particles_destroy_in_polygon(w, xy.data(), values / 2);
}

BUILTIN(particle_set_flags)
{
    (void)result;
    if (PhysicsWorld* w = world()) physics_particle_set_flags(w, arg_int(args, 0), arg_uint(args, 1));
}

// Slot 0 is a user-data value here, not a particle index, so one call can change many particles;
// particle_set_flags is the one that addresses a single particle.
BUILTIN(particles_set_flags)
{
    (void)result;
    if (PhysicsWorld* w = world()) physics_particles_set_flags(w, arg_int(args, 0), arg_uint(args, 1));
}

BUILTIN(particles_draw)
{
    (void)result;
    // Slots: 0 flag mask, 1 user data, 2 sprite, 3 frame.
    if (PhysicsWorld* w = world()) physics_draw_particles(w, arg_uint(args, 0), arg_int(args, 1), arg_int(args, 2), arg_int(args, 3));
}

BUILTIN(particles_draw_ext)
{
    (void)result;
    // The first four slots match particles_draw; then come the x and y scale, the angle in
    // degrees, and one colour and alpha that replace the particles' own.
    if (PhysicsWorld* w = world())
        physics_draw_particles_ext(w, arg_uint(args, 0), arg_int(args, 1), arg_int(args, 2), arg_int(args, 3), arg_float(args, 4),
                                   arg_float(args, 5), arg_float(args, 6), arg_int(args, 7), arg_double(args, 8));
}

BUILTIN(particle_count)
{
    value_set_real(result, -1);
    if (PhysicsWorld* w = world()) value_set_real(result, physics_particle_count(w));
}

BUILTIN(particles_to_buffer)
{
    (void)result;
    // With no particles the range is 0 to 0, which the callee turns away because start must be
    // below the count, so the buffer stays untouched.
    if (PhysicsWorld* w = world()) to_buffer(w, arg_int(args, 0), arg_uint(args, 1), 0, physics_particle_count(w));
}

BUILTIN(particle_to_buffer)
{
    (void)result;
    if (PhysicsWorld* w = world()) {
        const int32_t i = arg_int(args, 0);
        // One particle is the range from i to i + 1. An index of -1 fails the callee's test for a
        // negative start, and an index equal to the count fails its upper test, so neither writes
        // anything.
        to_buffer(w, arg_int(args, 1), arg_uint(args, 2), i, i + 1);
    }
}

// --- Groups ---

BUILTIN(group_def_set)
{
    (void)result;
    // Fills the pending definition and creates nothing. Slots: 0 particle flags, 1 group flags, 2
    // and 3 position, 4 angle, 5 and 6 velocity, 7 angular velocity, 8 colour, 9 alpha, 10
    // strength, 11 user data. The shape is left as it was, so a shape call has to set it.
    if (PhysicsWorld* w = world())
        physics_group_def_set(w, arg_uint(args, 0), arg_uint(args, 1), arg_float(args, 2), arg_float(args, 3), arg_float(args, 4),
                              arg_float(args, 5), arg_float(args, 6), arg_float(args, 7), arg_int(args, 8), arg_double(args, 9),
                              arg_float(args, 10), arg_int(args, 11));
}

BUILTIN(group_shape_circle)
{
    (void)result;
    // Replaces the whole pending shape, including points collected for an earlier polygon.
    if (PhysicsWorld* w = world()) physics_group_shape_circle(w, arg_float(args, 0));
}

BUILTIN(group_shape_box)
{
    (void)result;
    if (PhysicsWorld* w = world()) physics_group_shape_box(w, arg_float(args, 0), arg_float(args, 1));
}

BUILTIN(group_shape_polygon)
{
    (void)result, (void)args;
    // Starts a polygon afresh, so it has to come before the points that belong to it; calling it
    // again discards those already added.
    if (PhysicsWorld* w = world()) physics_group_shape_polygon(w);
}

BUILTIN(group_shape_add_point)
{
    (void)result;
    // Points are kept in call order. A point is dropped without a message when the pending shape
    // is a circle or the polygon is full.
    if (PhysicsWorld* w = world()) physics_group_shape_add_point(w, arg_float(args, 0), arg_float(args, 1));
}

BUILTIN(group_create)
{
    (void)args;
    value_set_real(result, -1);
    // A negative answer also occurs with a world present, when the pending shape cannot be filled;
    // the callee has then already reported the error.
    if (PhysicsWorld* w = world()) value_set_real(result, physics_particle_group_create(w));
}

BUILTIN(group_join)
{
    (void)result;
    if (PhysicsWorld* w = world()) physics_particle_group_join(w, arg_int(args, 0), arg_int(args, 1));
}

BUILTIN(group_delete)
{
    (void)result;
    if (PhysicsWorld* w = world()) physics_particle_group_delete(w, arg_int(args, 0));
}

BUILTIN(group_to_buffer)
{
    (void)result;
    PhysicsWorld* w = world();
    if (!w) return;
    int32_t start = 0, end = 0;
    // The buffer is looked up before the group, so a bad buffer id is reported even when the group
    // is unknown too. An unknown group alone writes nothing and gives no message.
    Buffer* b = buffer_or_error(arg_int(args, 1));
    if (b && physics_particle_group_range(w, arg_int(args, 0), &start, &end))
        physics_particles_to_buffer(w, b, arg_uint(args, 2), start, end);
}

// The query is a template argument, so each instantiation is an ordinary function with the
// built-in signature, which the registration table can point to without an extra parameter.
template <PhysicsGroupQuery Q>
BUILTIN(group_get)
{
    value_set_real(result, -1);
    // An unknown group answers 0, which a script can tell apart from the -1 of a missing world.
    if (PhysicsWorld* w = world()) value_set_real(result, physics_particle_group_get(w, arg_int(args, 0), Q));
}

BUILTIN(group_set_flags)
{
    (void)result;
    if (PhysicsWorld* w = world()) physics_particle_group_set_flags(w, arg_int(args, 0), arg_uint(args, 1));
}

// --- Particle-system settings ---

BUILTIN(max_count)
{
    (void)args;
    value_set_real(result, -1);
    if (PhysicsWorld* w = world()) value_set_real(result, w->particles->max_count);
}

BUILTIN(radius)
{
    (void)args;
    value_set_real(result, -1);
    // Goes through a function because the radius is stored in world units and has to be divided by
    // the scale; density, damping and gravity scale are stored as scripts give them and are read
    // directly.
    if (PhysicsWorld* w = world()) value_set_real(result, physics_particles_radius(w));
}

BUILTIN(density)
{
    (void)args;
    value_set_real(result, -1);
    if (PhysicsWorld* w = world()) value_set_real(result, w->particles->density);
}

BUILTIN(damping)
{
    (void)args;
    value_set_real(result, -1);
    if (PhysicsWorld* w = world()) value_set_real(result, w->particles->damping);
}

BUILTIN(gravity_scale)
{
    (void)args;
    value_set_real(result, -1);
    if (PhysicsWorld* w = world()) value_set_real(result, w->particles->gravity_scale);
}

BUILTIN(set_max_count)
{
    (void)result;
    // The callee refuses a negative count with an error and keeps the old limit.
    if (PhysicsWorld* w = world()) physics_particles_set_max_count(w, arg_int(args, 0));
}

BUILTIN(set_radius)
{
    (void)result;
    // The callee converts pixels to world units and keeps the old radius when the new one is not a
    // positive finite number.
    if (PhysicsWorld* w = world()) physics_particles_set_radius(w, arg_float(args, 0));
}

BUILTIN(set_density)
{
    (void)result;
    if (PhysicsWorld* w = world()) w->particles->density = arg_float(args, 0);
}

BUILTIN(set_damping)
{
    (void)result;
    if (PhysicsWorld* w = world()) w->particles->damping = arg_float(args, 0);
}

BUILTIN(set_gravity_scale)
{
    (void)result;
    if (PhysicsWorld* w = world()) w->particles->gravity_scale = arg_float(args, 0);
}

}  // namespace

void builtins_register_physics_particles()
{
    using Q = PhysicsGroupQuery;
    // One script name with its function and argument count. The box row, for example, registers 3
    // arguments while group_shape_box reads slots 0 and 1, so its reads value is 2; rows without
    // the value keep -1.
    struct Row {
        const char* name;
        BuiltinFunction function;
        int32_t argc;
        int32_t reads = -1;  // argument slots the function reads, where fewer than argc
    };
    static const Row rows[] = {
        {"physics_particle_create", particle_create, 8},
        {"physics_particle_delete", particle_delete, 1},
        {"physics_particle_delete_region_circle", particles_delete_in_circle, 3},
        {"physics_particle_delete_region_box", particles_delete_in_box, 4},
        {"physics_particle_delete_region_poly", particles_delete_in_polygon, 1},
        {"physics_particle_set_flags", particle_set_flags, 2},
        {"physics_particle_set_category_flags", particles_set_flags, 2},
        {"physics_particle_draw", particles_draw, 4},
        {"physics_particle_draw_ext", particles_draw_ext, 9},
        {"physics_particle_count", particle_count, 0},
        {"physics_particle_get_data", particles_to_buffer, 2},
        {"physics_particle_get_data_particle", particle_to_buffer, 3},
        {"physics_particle_group_begin", group_def_set, 12},
        {"physics_particle_group_circle", group_shape_circle, 2, 1},
        {"physics_particle_group_box", group_shape_box, 3, 2},
        {"physics_particle_group_polygon", group_shape_polygon, 1, 0},
        {"physics_particle_group_add_point", group_shape_add_point, 3, 2},
        {"physics_particle_group_end", group_create, 0},
        {"physics_particle_group_join", group_join, 2},
        {"physics_particle_group_delete", group_delete, 1},
        {"physics_particle_group_count", group_get<Q::COUNT>, 1},
        {"physics_particle_group_get_data", group_to_buffer, 3},
        {"physics_particle_group_get_mass", group_get<Q::MASS>, 1},
        {"physics_particle_group_get_inertia", group_get<Q::INERTIA>, 1},
        {"physics_particle_group_get_centre_x", group_get<Q::CENTRE_X>, 1},
        {"physics_particle_group_get_centre_y", group_get<Q::CENTRE_Y>, 1},
        {"physics_particle_group_get_vel_x", group_get<Q::VELOCITY_X>, 1},
        {"physics_particle_group_get_vel_y", group_get<Q::VELOCITY_Y>, 1},
        {"physics_particle_group_get_ang_vel", group_get<Q::ANGULAR_VELOCITY>, 1},
        {"physics_particle_group_get_x", group_get<Q::X>, 1},
        {"physics_particle_group_get_y", group_get<Q::Y>, 1},
        {"physics_particle_group_get_angle", group_get<Q::ANGLE>, 1},
        {"physics_particle_group_set_flags", group_set_flags, 2},
        {"physics_particle_group_get_flags", group_get<Q::FLAGS>, 1},
        {"physics_particle_get_max_count", max_count, 0},
        {"physics_particle_get_radius", radius, 0},
        {"physics_particle_get_density", density, 0},
        {"physics_particle_get_damping", damping, 0},
        {"physics_particle_get_gravity_scale", gravity_scale, 0},
        {"physics_particle_set_max_count", set_max_count, 1},
        {"physics_particle_set_radius", set_radius, 1},
        {"physics_particle_set_density", set_density, 1},
        {"physics_particle_set_damping", set_damping, 1},
        {"physics_particle_set_gravity_scale", set_gravity_scale, 1},
    };
    // Breaks the build when a row is added or lost without updating the number, which the header
    // also states.
    static_assert(sizeof rows / sizeof rows[0] == 44);
    // Registration follows the table, so moving a row changes the order in which the names are
    // registered.
    for (const Row& r : rows) builtin_register(r.name, r.function, r.argc, 0, r.reads);
}
