// physics/physics_builtins.cpp: the script built-ins of physics worlds, fixtures, bodies and
// joints. Positions and sizes are pixels, converted with the room world's scale; angles degrees.
// The particle rows come from physics/physics_particle_builtins.cpp, in their places.
#include "physics/physics_builtins.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>
#include <string>

#include "data/room.h"
#include "physics/physics_body.h"
#include "physics/physics_debug_draw.h"
#include "physics/physics_fixture.h"
#include "physics/physics_joint.h"
#include "physics/physics_particle_builtins.h"
#include "physics/physics_world.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/log.h"
#include "runtime/value.h"
#include "runtime/world_services.h"
#include "runtime/variable_targets.h"

namespace {

using Args = const ScriptValue*;

// A runtime error that does not end the game, from a format.
__attribute__((format(printf, 1, 2))) void runtime_error_fmt_soft(const char* format, ...)
{
    // Longer messages are cut to 1023 characters; vsnprintf still writes the terminating zero.
    char text[1024];
    va_list list;
    va_start(list, format);
    std::vsnprintf(text, sizeof text, format, list);
    va_end(list);
    runtime_error(text, false);
}

// Asked anew on each call, so a built-in works on the room that is current at that moment, not on
// one remembered from earlier.
Room* room_now() { return g_world_services.current_room(); }

// The current room's world, or null after reporting the missing world.
PhysicsWorld* world_or_error()
{
    Room* r = room_now();
    if (r && r->physics_world) return r->physics_world;
    runtime_error("Physics: the current room has no physics world", false);
    return nullptr;
}

// The cast is valid only after the check, since a script object need not be an instance. Callers
// must expect null.
Instance* self_instance(ScriptObject* self) { return object_is_instance(self) ? static_cast<Instance*>(self) : nullptr; }

// The calling instance's body, or null after reporting it missing.
PhysicsBody* self_body(ScriptObject* self)
{
    // A self that is no instance and an instance without a body give the same message.
    Instance* i = self_instance(self);
    if (i && i->physics_body) return i->physics_body;
    runtime_error("Physics: the calling instance has no physics body", false);
    return nullptr;
}

// Fixture built-ins carry the builder's id as argument 0, so their own values start at argument 1.
PhysicsFixture* builder_or_error(Args args)
{
    PhysicsFixture* f = physics_fixture_find(arg_int(args, 0));
    if (!f) runtime_error_fmt_soft("Physics: fixture %d does not exist", arg_int(args, 0));
    return f;
}

// Takes the id itself instead of the arguments, because the gear creator reads its joint ids from
// arguments 2 and 3.
PhysicsJoint* joint_or_error(int32_t id)
{
    PhysicsJoint* j = physics_joint_find(id);
    if (!j) runtime_error_fmt_soft("Physics: joint %d does not exist", id);
    return j;
}

// One mask tests both flags, so either of them is enough to exclude the instance. Null is excluded
// as well.
bool usable(const Instance* i) { return i && !(i->flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)); }

// Visits the instances a target selects: -1 self, -2 other, -3 all, an object index (with its
// descendants) or an instance id. Destroyed and deactivated instances are skipped.
template <typename Visit>
void each_target(int32_t target, Instance* self, Instance* other, Visit visit)
{
    if (target == -1) {
        if (usable(self)) visit(self);
        return;
    }
    if (target == -2) {
        if (usable(other)) visit(other);
        return;
    }
    // Splits the number range: 100003 is looked up as an instance id, while 7 is an object index
    // and goes to the list walk below.
    if (target >= 100000) {
        Instance* i = instance_find_by_id(target);
        if (usable(i)) visit(i);
        return;
    }
    // Other negative targets select nothing and report nothing.
    if (target != -3 && target < 0) return;
    // Instances are gathered first and visited afterwards, so visit runs when the list walk is
    // over and cannot disturb it. The callback has no captures, as a plain function pointer needs,
    // and therefore receives the vector through its user pointer.
    std::vector<Instance*> found;
    g_variable_targets.each(target == -3 ? TARGET_LIST_ROOM : TARGET_LIST_OBJECT, target,
                            [](Instance* i, void* user) {
                                if (usable(i)) static_cast<std::vector<Instance*>*>(user)->push_back(i);
                                return true;
                            },
                            &found);
    for (Instance* i : found) visit(i);
}

// A joint's instance argument: -1 self, -2 other, below 100000 the object's first instance.
Instance* joint_instance(int32_t value, ScriptObject* self, ScriptObject* other)
{
    // Stricter than each_target: a joint needs exactly one instance, so -3 is not accepted and
    // ends in the error below. The destroyed and deactivated flags are not consulted here.
    Instance* found = nullptr;
    if (value == -1) found = self_instance(self);
    else if (value == -2) found = self_instance(other);
    else if (value >= 100000) found = instance_find_by_id(value);
    else if (value >= 0)
        g_variable_targets.each(TARGET_LIST_OBJECT, value,
                                [](Instance* i, void* user) {
                                    *static_cast<Instance**>(user) = i;
                                    // Ends the walk at the first instance; each_target returns
                                    // true to see them all.
                                    return false;
                                },
                                &found);
    if (!found) runtime_error_fmt_soft("Physics joint: instance %d does not exist", value);
    return found;
}

// Resolves the two instances of a joint creator; null bodies after the kind's error.
bool joint_pair(const char* kind, Args args, ScriptObject* self, ScriptObject* other, PhysicsBody** a, PhysicsBody** b)
{
    // The arguments are resolved in order and the first failure returns, so a call with two bad
    // instances reports only the first.
    Instance* ia = joint_instance(arg_int(args, 0), self, other);
    if (!ia) return false;
    Instance* ib = joint_instance(arg_int(args, 1), self, other);
    if (!ib) return false;
    Room* r = room_now();
    if (!ia->physics_body || !ib->physics_body) {
        // A room without a world gets the missing-world message instead, as that is the more basic
        // cause; world_or_error is called there just for its report.
        if (r && r->physics_world) runtime_error_fmt_soft("Physics: a %s joint needs two instances with bodies", kind);
        else world_or_error();
        return false;
    }
    // Covers bodies that exist while the current room has no world. The outputs are written only
    // after this, so on false the caller's pointers stay as they were.
    if (!world_or_error()) return false;
    *a = ia->physics_body;
    *b = ib->physics_body;
    return true;
}

void set_real(ScriptValue* r, double v) { value_set_real(r, v); }

// The argument count is left unnamed, so the bodies read arguments by index and depend on the
// counts in the rows table at the end. A built-in that reads a further argument needs its row
// raised too.
#define BUILTIN(name) void name(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t, Args args)
// Silences unused-parameter warnings. Casting to void changes nothing, so a built-in may use it
// and still write result or read args afterwards.
#define UNUSED_CALL (void)result, (void)self, (void)other, (void)args

// --- World ---

BUILTIN(world_create)
{
    UNUSED_CALL;
    Room* r = room_now();
    if (!r) {
        runtime_error("Physics: no room to make a physics world in", false);
        return;
    }
    const float scale = arg_float(args, 0);
    // The cast drops any fraction, so a frame rate below 1 becomes 0 and is refused when the world
    // already exists.
    const int32_t speed = int32_t(room_frame_rate(r));
    if (r->physics_world) {
        // Testing for a good scale and negating it also catches NaN and infinity.
        if (!(std::isfinite(scale) && scale > 0.0f) || speed <= 0) {
            physics_refuse("Physics world: the scale and update speed must be positive");
            return;
        }
        // A second call keeps the world and its bodies and changes just these two numbers. Nothing
        // here converts existing positions to the new scale.
        r->physics_world->scale = scale;
        r->physics_world->update_speed = speed;
        return;
    }
    r->physics_world = physics_world_init(scale, speed);
    // Physics is switched on only when a world was really made; a null result leaves the room as
    // it was.
    if (r->physics_world) r->physics_enabled = 1;
}

BUILTIN(world_set_gravity)
{
    UNUSED_CALL;
    // Gravity is passed on as given, without the pixel scale that positions get.
    if (PhysicsWorld* w = world_or_error()) physics_set_gravity(w, arg_float(args, 0), arg_float(args, 1));
}

BUILTIN(world_set_update_speed)
{
    UNUSED_CALL;
    if (PhysicsWorld* w = world_or_error()) physics_world_set_update_speed(w, arg_int(args, 0));
}

BUILTIN(world_set_iterations)
{
    UNUSED_CALL;
    if (PhysicsWorld* w = world_or_error()) {
        const int32_t n = arg_int(args, 0);
        // A refused count leaves the earlier one in force.
        if (n <= 0) physics_refuse("Physics world: iterations must be positive");
        else w->iterations = n;
    }
}

BUILTIN(world_draw)
{
    UNUSED_CALL;
    if (PhysicsWorld* w = world_or_error()) physics_world_debug_draw(w, arg_uint(args, 0));
}

BUILTIN(world_set_paused)
{
    UNUSED_CALL;
    if (PhysicsWorld* w = world_or_error()) w->paused = arg_bool(args, 0);
}

// --- Fixture builders ---

BUILTIN(fixture_create)
{
    UNUSED_CALL;
    // Needs no physics world: a builder can be made and filled with plain properties first. The
    // shapes given in pixels need the world later, for its scale.
    set_real(result, physics_fixture_create()->id);
}

// Wraps one expression in the id lookup and its error; the expression sees the builder as f and
// the script's values as args. Commas inside it must stand within parentheses, or the preprocessor
// would split it into further macro arguments.
#define FIXTURE_SETTER(name, body)                        \
    BUILTIN(name)                                         \
    {                                                     \
        UNUSED_CALL;                                      \
        if (PhysicsFixture* f = builder_or_error(args)) { \
            body;                                         \
        }                                                 \
    }
// A one-way switch: it takes only the fixture id, so no argument can turn the flag off again.
FIXTURE_SETTER(fixture_set_kinematic, f->kinematic = true)
FIXTURE_SETTER(fixture_set_awake, f->awake = arg_bool(args, 1))
FIXTURE_SETTER(fixture_set_density, physics_fixture_set_density(f, arg_float(args, 1)))
FIXTURE_SETTER(fixture_set_restitution, physics_fixture_set_restitution(f, arg_float(args, 1)))
FIXTURE_SETTER(fixture_set_friction, physics_fixture_set_friction(f, arg_float(args, 1)))
FIXTURE_SETTER(fixture_set_group, f->group = arg_int(args, 1))
FIXTURE_SETTER(fixture_set_sensor, f->sensor = arg_bool(args, 1))
FIXTURE_SETTER(fixture_set_linear_damping, physics_fixture_set_linear_damping(f, arg_float(args, 1)))
FIXTURE_SETTER(fixture_set_angular_damping, physics_fixture_set_angular_damping(f, arg_float(args, 1)))
FIXTURE_SETTER(fixture_make_polygon, physics_fixture_make_polygon(f))
FIXTURE_SETTER(fixture_make_chain, physics_fixture_make_chain(f, arg_bool(args, 1)))

BUILTIN(fixture_make_circle)
{
    UNUSED_CALL;
    PhysicsFixture* f = builder_or_error(args);
    // The world is asked for only once the builder is found, so a call that lacks both reports
    // just the fixture.
    PhysicsWorld* w = f ? world_or_error() : nullptr;
    // Pixels times scale gives metres: a radius of 32 with scale 0.1 becomes 3.2.
    if (w) physics_fixture_make_circle(f, arg_float(args, 1) * w->scale);
}

BUILTIN(fixture_make_box)
{
    UNUSED_CALL;
    PhysicsFixture* f = builder_or_error(args);
    PhysicsWorld* w = f ? world_or_error() : nullptr;
    if (w) physics_fixture_make_box(f, arg_float(args, 1) * w->scale, arg_float(args, 2) * w->scale);
}

BUILTIN(fixture_make_edge)
{
    UNUSED_CALL;
    PhysicsFixture* f = builder_or_error(args);
    PhysicsWorld* w = f ? world_or_error() : nullptr;
    if (w)
        physics_fixture_make_edge(f, arg_float(args, 1) * w->scale, arg_float(args, 2) * w->scale,
                                  arg_float(args, 3) * w->scale, arg_float(args, 4) * w->scale);
}

BUILTIN(fixture_add_point)
{
    UNUSED_CALL;
    PhysicsFixture* f = builder_or_error(args);
    PhysicsWorld* w = f ? world_or_error() : nullptr;
    // The point is scaled first and then offered to the builder; a refusal is reported with the
    // builder's id, so the script learns which shape is short of a point.
    if (w && !physics_fixture_add_point(f, arg_float(args, 1) * w->scale, arg_float(args, 2) * w->scale))
        runtime_error_fmt_soft("Physics: fixture %d refused the point", f->id);
}

void bind(ScriptValue* result, ScriptObject* self, Args args, float ox, float oy)
{
    // Set before any check, so -1 is the answer for a missing fixture, a missing world and a
    // target that selects no instance.
    set_real(result, -1);
    PhysicsFixture* f = builder_or_error(args);
    PhysicsWorld* w = f ? world_or_error() : nullptr;
    if (!w) return;
    Instance* me = self_instance(self);
    // Each visit overwrites the result, so with three instances of an object the script receives
    // the number from the third. The caller is passed as both self and other, which makes target
    // -2 mean the caller too.
    each_target(arg_int(args, 1), me, me, [&](Instance* i) { set_real(result, physics_bind_fixture(w, f, i, ox, oy)); });
}

BUILTIN(fixture_bind)
{
    (void)other;
    bind(result, self, args, 0.0f, 0.0f);
}

BUILTIN(fixture_bind_offset)
{
    (void)other;
    // The offsets stay in pixels, as the body record stores them, so no scale is applied here.
    bind(result, self, args, arg_float(args, 2), arg_float(args, 3));
}

BUILTIN(fixture_delete)
{
    UNUSED_CALL;
    physics_fixture_delete(arg_int(args, 0));
}

// --- The calling instance's body ---

// The body and world both exist (B, W), else null after the error.
PhysicsBody* body_in_world(ScriptObject* self, PhysicsWorld** w)
{
    // The body is checked first, so when both are missing only the body is reported. On a null
    // answer *w is null as well.
    PhysicsBody* b = self_body(self);
    *w = b ? world_or_error() : nullptr;
    return *w ? b : nullptr;
}

BUILTIN(body_apply_force)
{
    UNUSED_CALL;
    PhysicsWorld* w = nullptr;
    // Only the point is converted: with scale 0.1, (100, 40) pixels becomes (10, 4) metres, while
    // the force components go through unchanged.
    if (PhysicsBody* b = body_in_world(self, &w))
        physics_body_apply_force(b, arg_float(args, 0) * w->scale, arg_float(args, 1) * w->scale, arg_float(args, 2),
                                 arg_float(args, 3));
}

BUILTIN(body_apply_impulse)
{
    UNUSED_CALL;
    PhysicsWorld* w = nullptr;
    if (PhysicsBody* b = body_in_world(self, &w))
        physics_body_apply_impulse(b, arg_float(args, 0) * w->scale, arg_float(args, 1) * w->scale, arg_float(args, 2),
                                   arg_float(args, 3));
}

BUILTIN(body_apply_angular_impulse)
{
    UNUSED_CALL;
    PhysicsWorld* w = nullptr;
    // The scale is not needed for an angular value; the shared lookup still makes a missing world
    // an error.
    if (PhysicsBody* b = body_in_world(self, &w)) physics_body_apply_angular_impulse(b, arg_float(args, 0));
}

BUILTIN(body_apply_local_force)
{
    UNUSED_CALL;
    PhysicsWorld* w = nullptr;
    // The point is relative to the body, so scaling changes its length only; the turn and shift
    // into world space happen in physics_body_apply_local_force.
    if (PhysicsBody* b = body_in_world(self, &w))
        physics_body_apply_local_force(b, arg_float(args, 0) * w->scale, arg_float(args, 1) * w->scale,
                                       arg_float(args, 2), arg_float(args, 3));
}

BUILTIN(body_apply_local_impulse)
{
    UNUSED_CALL;
    PhysicsWorld* w = nullptr;
    if (PhysicsBody* b = body_in_world(self, &w))
        physics_body_apply_local_impulse(b, arg_float(args, 0) * w->scale, arg_float(args, 1) * w->scale,
                                         arg_float(args, 2), arg_float(args, 3));
}

BUILTIN(body_apply_torque)
{
    UNUSED_CALL;
    // Asks for the body alone, as there is no position to scale.
    if (PhysicsBody* b = self_body(self)) physics_body_apply_torque(b, arg_float(args, 0));
}

BUILTIN(body_set_mass_data)
{
    UNUSED_CALL;
    PhysicsWorld* w = nullptr;
    // Only the centre is scaled, so the inertia must be given in engine units. With scale 0.1,
    // mass 2 and centre (30, 0) pixels the centre is 3 metres away, and a positive inertia must
    // exceed 2 * 9 = 18.
    if (PhysicsBody* b = body_in_world(self, &w))
        physics_body_set_mass_data(b, arg_float(args, 0), arg_float(args, 1) * w->scale, arg_float(args, 2) * w->scale,
                                   arg_float(args, 3));
}

BUILTIN(body_draw)
{
    UNUSED_CALL;
    PhysicsWorld* w = world_or_error();
    // A caller without a body draws nothing and raises no error, unlike the built-ins that use
    // self_body. The inverse scale leads from metres back to pixels: 0.1 gives 10 pixels per
    // metre.
    if (w && self_instance(self) && self_instance(self)->physics_body)
        physics_body_debug_draw(self_instance(self)->physics_body, 1.0f / w->scale);
}

BUILTIN(body_test_overlap)
{
    set_real(result, 0);
    PhysicsWorld* w = nullptr;
    PhysicsBody* b = body_in_world(self, &w);
    if (!b) return;
    Instance* me = self_instance(self);
    bool hit = false;
    // each_target cannot be stopped early, so the hit flag makes the visits after the first
    // overlap skip the costly shape test and keeps them from overwriting a true answer.
    each_target(arg_int(args, 3), me, self_instance(other), [&](Instance* i) {
        if (!hit && i->physics_body)
            hit = physics_body_test_overlap(b, arg_float(args, 0) * w->scale, arg_float(args, 1) * w->scale,
                                            arg_float(args, 2), i->physics_body);
    });
    if (hit) set_real(result, 1);
}

BUILTIN(body_remove_fixture)
{
    // Three answers are possible: -1 when no selected instance has a body, 0 when the number is
    // unknown or the removal refused, 1 when removed. With several targets the last one with a
    // body decides.
    set_real(result, -1);
    if (!world_or_error()) return;
    // Fixture numbers count separately in each body, so one number can stand for different shapes
    // on different targets.
    each_target(arg_int(args, 0), self_instance(self), self_instance(other), [&](Instance* i) {
        if (i->physics_body) set_real(result, physics_body_remove_fixture(i->physics_body, arg_int(args, 1)) ? 1 : 0);
    });
}

BUILTIN(body_fixture_friction)
{
    UNUSED_CALL;
    set_real(result, -1);
    // -1 means the caller has no body; an unknown fixture number gives 0, the same as a real
    // friction of 0.
    if (PhysicsBody* b = self_body(self)) set_real(result, physics_body_fixture_friction(b, arg_int(args, 0)));
}

BUILTIN(body_fixture_density)
{
    UNUSED_CALL;
    set_real(result, -1);
    if (PhysicsBody* b = self_body(self)) set_real(result, physics_body_fixture_density(b, arg_int(args, 0)));
}

BUILTIN(body_fixture_restitution)
{
    UNUSED_CALL;
    set_real(result, -1);
    // The value read is that of the first engine fixture under the number, with the same -1 and 0
    // answers as for friction.
    if (PhysicsBody* b = self_body(self)) set_real(result, physics_body_fixture_restitution(b, arg_int(args, 0)));
}

BUILTIN(body_fixture_set_friction)
{
    UNUSED_CALL;
    // The script gets 0 whether or not the change was accepted.
    set_real(result, 0);
    const float v = arg_float(args, 1);
    // A negative friction becomes 0 instead of being refused. NaN fails the comparison, passes
    // through and is then refused as not finite.
    if (PhysicsBody* b = self_body(self)) physics_body_set_fixture_friction(b, arg_int(args, 0), v < 0.0f ? 0.0f : v);
}

BUILTIN(body_fixture_set_density)
{
    UNUSED_CALL;
    set_real(result, 0);
    // Negative densities are not raised to 0 as frictions are: the body function refuses them with
    // a message and keeps the old density.
    if (PhysicsBody* b = self_body(self)) physics_body_set_fixture_density(b, arg_int(args, 0), arg_float(args, 1));
}

BUILTIN(body_fixture_set_restitution)
{
    UNUSED_CALL;
    set_real(result, 0);
    // The only demand on the value is that it is finite; it is neither clamped nor held to a
    // range.
    if (PhysicsBody* b = self_body(self)) physics_body_set_fixture_restitution(b, arg_int(args, 0), arg_float(args, 1));
}

// --- Joints ---

#define JOINT_CREATOR(name, kind, call)                                 \
    BUILTIN(name)                                                       \
    {                                                                   \
        set_real(result, -1);                                           \
        PhysicsBody* a = nullptr;                                       \
        PhysicsBody* b = nullptr;                                       \
        if (!joint_pair(kind, args, self, other, &a, &b)) return;       \
        auto f = [&](int32_t k) { return arg_float(args, k); };         \
        auto on = [&](int32_t k) { return arg_bool(args, k); };         \
        (void)f;                                                        \
        (void)on;                                                       \
        set_real(result, call);                                         \
    }
// Arguments 0 and 1 are the two instances used by joint_pair, so the joint's own values begin at
// 2. f(k) reads a number and on(k) a truth value, and f applies no scale, so positions reach the
// joint functions as the script gave them.
JOINT_CREATOR(joint_create_distance, "distance", physics_joint_distance(a, b, f(2), f(3), f(4), f(5), on(6)))
JOINT_CREATOR(joint_create_rope, "rope", physics_joint_rope(a, b, f(2), f(3), f(4), f(5), f(6), on(7)))
JOINT_CREATOR(joint_create_revolute, "revolute",
              physics_joint_revolute(a, b, f(2), f(3), f(4), f(5), on(6), f(7), f(8), on(9), on(10)))
JOINT_CREATOR(joint_create_prismatic, "prismatic",
              physics_joint_prismatic(a, b, f(2), f(3), f(4), f(5), f(6), f(7), on(8), f(9), f(10), on(11), on(12)))
JOINT_CREATOR(joint_create_pulley, "pulley",
              physics_joint_pulley(a, b, f(2), f(3), f(4), f(5), f(6), f(7), f(8), f(9), f(10), on(11)))
JOINT_CREATOR(joint_create_wheel, "wheel",
              physics_joint_wheel(a, b, f(2), f(3), f(4), f(5), on(6), f(7), f(8), f(9), f(10), on(11)))
JOINT_CREATOR(joint_create_weld, "weld", physics_joint_weld(a, b, f(2), f(3), f(4), f(5), f(6), on(7)))
JOINT_CREATOR(joint_create_friction, "friction", physics_joint_friction(a, b, f(2), f(3), f(4), f(5), on(6)))

BUILTIN(joint_create_gear)
{
    set_real(result, -1);
    PhysicsBody* a = nullptr;
    PhysicsBody* b = nullptr;
    // Written out instead of using JOINT_CREATOR, because two arguments are joint ids that must be
    // looked up and can fail.
    if (!joint_pair("gear", args, self, other, &a, &b)) return;
    PhysicsJoint* j1 = joint_or_error(arg_int(args, 2));
    // The second joint is looked up only if the first exists, so one call reports at most one
    // missing joint and the result stays -1.
    PhysicsJoint* j2 = j1 ? joint_or_error(arg_int(args, 3)) : nullptr;
    if (!j2) return;
    set_real(result, physics_joint_gear(a, b, j1, j2, arg_float(args, 4)));
}

BUILTIN(joint_enable_motor)
{
    UNUSED_CALL;
    if (PhysicsJoint* j = joint_or_error(arg_int(args, 0))) physics_joint_enable_motor(j, arg_bool(args, 1));
}

BUILTIN(joint_get)
{
    UNUSED_CALL;
    set_real(result, -1);
    // The -1 set above remains only for a missing joint, but a joint's own value may also be -1,
    // so scripts cannot tell the two apart by the number.
    if (PhysicsJoint* j = joint_or_error(arg_int(args, 0))) set_real(result, physics_joint_get(j, arg_int(args, 1)));
}

BUILTIN(joint_set)
{
    UNUSED_CALL;
    if (PhysicsJoint* j = joint_or_error(arg_int(args, 0))) physics_joint_set(j, arg_int(args, 1), arg_float(args, 2));
}

BUILTIN(joint_delete)
{
    UNUSED_CALL;
    // Passes the id on without joint_or_error, so an unknown id raises no error at this point; a
    // missing world does.
    if (PhysicsWorld* w = world_or_error()) physics_joint_destroy(w, arg_int(args, 0));
}

}  // namespace

// Joins the functions above to the names scripts call them by. The two differ often, as with
// world_set_paused and physics_pause_enable, and changing a string here breaks scripts that use
// it.
void builtins_register_physics()
{
    struct Row {
        const char* name;
        BuiltinFunction function;
        int32_t argc;
    };
    // Each count is one more than the highest argument index its function reads: the prismatic
    // creator reads up to on(12) and is listed with 13.
    static const Row rows[] = {
        {"physics_world_create", world_create, 1},
        {"physics_world_gravity", world_set_gravity, 2},
        {"physics_world_update_speed", world_set_update_speed, 1},
        {"physics_world_update_iterations", world_set_iterations, 1},
        {"physics_world_draw_debug", world_draw, 1},
        {"physics_pause_enable", world_set_paused, 1},
        {"physics_fixture_create", fixture_create, 0},
        {"physics_fixture_set_kinematic", fixture_set_kinematic, 1},
        {"physics_fixture_set_awake", fixture_set_awake, 2},
        {"physics_fixture_set_density", fixture_set_density, 2},
        {"physics_fixture_set_restitution", fixture_set_restitution, 2},
        {"physics_fixture_set_friction", fixture_set_friction, 2},
        {"physics_fixture_set_collision_group", fixture_set_group, 2},
        {"physics_fixture_set_sensor", fixture_set_sensor, 2},
        {"physics_fixture_set_linear_damping", fixture_set_linear_damping, 2},
        {"physics_fixture_set_angular_damping", fixture_set_angular_damping, 2},
        {"physics_fixture_set_circle_shape", fixture_make_circle, 2},
        {"physics_fixture_set_box_shape", fixture_make_box, 3},
        {"physics_fixture_set_edge_shape", fixture_make_edge, 5},
        {"physics_fixture_set_polygon_shape", fixture_make_polygon, 1},
        {"physics_fixture_set_chain_shape", fixture_make_chain, 2},
        {"physics_fixture_add_point", fixture_add_point, 3},
        {"physics_fixture_bind", fixture_bind, 2},
        {"physics_fixture_bind_ext", fixture_bind_offset, 4},
        {"physics_fixture_delete", fixture_delete, 1},
        {"physics_apply_force", body_apply_force, 4},
        {"physics_apply_impulse", body_apply_impulse, 4},
        {"physics_apply_angular_impulse", body_apply_angular_impulse, 1},
        {"physics_apply_local_force", body_apply_local_force, 4},
        {"physics_apply_local_impulse", body_apply_local_impulse, 4},
        {"physics_apply_torque", body_apply_torque, 1},
        {"physics_mass_properties", body_set_mass_data, 4},
        {"physics_draw_debug", body_draw, 0},
        {"physics_test_overlap", body_test_overlap, 4},
        {"physics_remove_fixture", body_remove_fixture, 2},
        {"physics_get_friction", body_fixture_friction, 1},
        {"physics_get_density", body_fixture_density, 1},
        {"physics_get_restitution", body_fixture_restitution, 1},
        {"physics_set_friction", body_fixture_set_friction, 2},
        {"physics_set_density", body_fixture_set_density, 2},
        {"physics_set_restitution", body_fixture_set_restitution, 2},
        {"physics_joint_distance_create", joint_create_distance, 7},
        {"physics_joint_rope_create", joint_create_rope, 8},
        {"physics_joint_revolute_create", joint_create_revolute, 11},
        {"physics_joint_prismatic_create", joint_create_prismatic, 13},
        {"physics_joint_pulley_create", joint_create_pulley, 12},
        {"physics_joint_wheel_create", joint_create_wheel, 12},
        {"physics_joint_gear_create", joint_create_gear, 5},
        {"physics_joint_weld_create", joint_create_weld, 8},
        {"physics_joint_friction_create", joint_create_friction, 7},
        {"physics_joint_enable_motor", joint_enable_motor, 2},
        {"physics_joint_get_value", joint_get, 2},
        {"physics_joint_set_value", joint_set, 3},
        {"physics_joint_delete", joint_delete, 1},
    };
    // The names are string literals and the table is static, so their pointers stay valid after
    // this function returns.
    for (const Row& r : rows) builtin_register(r.name, r.function, r.argc);
    // Particles, particle groups and particle-system settings.
    builtins_register_physics_particles();
}

// The macro is this file's own: files compiled after it in one batch define their own.
#undef BUILTIN
