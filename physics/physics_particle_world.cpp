// physics/physics_particle_world.cpp: a world's particles in script units.
#include "physics/physics_particle_world.h"

#include <cmath>

#include "io/buffer.h"
#include "physics/physics_particles.h"
#include "physics/physics_world.h"
#include "runtime/error.h"
#include "runtime/value.h"

namespace {

// Translates between script units and the particle state: pixels are multiplied by the world's
// scale on the way in and divided by it on the way out, and angles change between degrees and
// radians. Everything acts on w->particles, which also holds the pending group definition.
// physics_group_def_set fills that definition except for its shape, the shape functions replace or
// extend the shape, and physics_particle_group_create then asks for a group to be made from the
// state.
constexpr double DEGREES = M_PI / 180.0;

// Red sits in the lowest byte: 0xFF8000 gives red 0, green 128, blue 255. Bits above the low 24
// are ignored, since alpha comes separately.
PhysicsParticleColour colour_of(int32_t colour, double alpha)
{
    PhysicsParticleColour c;
    c.r = uint8_t(colour & 0xFF);
    c.g = uint8_t((colour >> 8) & 0xFF);
    c.b = uint8_t((colour >> 16) & 0xFF);
    c.a = physics_alpha_byte(alpha);
    return c;
}

// Zero passes; negative values, NaN and infinities do not.
bool size_ok(float v) { return std::isfinite(v) && v >= 0.0f; }

// A double holds every 32-bit integer exactly, so one helper serves flags, colours and user data
// as well as the float fields.
void write(Buffer* buffer, int32_t type, double value)
{
    ScriptValue v;
    value_set_real(&v, value);
    buffer->write_typed(type, &v);
}

}  // namespace

uint8_t physics_alpha_byte(double alpha)
{
    const double a = alpha * 255.0;
    // Written as a negated comparison so that NaN also ends here and gives 0.
    if (!(a > 0.0)) return 0;
    if (a >= 255.0) return 255;
    // The fraction is cut off, not rounded: alpha 0.5 comes to 127.5 and gives 127. The tests
    // above keep the value in range for the cast.
    return uint8_t(int32_t(a));
}

int32_t physics_particle_create(PhysicsWorld* w, uint32_t flags, float x, float y, float vx, float vy, int32_t colour,
                                double alpha, int32_t user_data)
{
    const float k = w->scale;
    return particle_create(*w->particles, flags, b2Vec2(x * k, y * k), b2Vec2(vx * k, vy * k), colour_of(colour, alpha),
                           user_data);
}

void physics_particle_destroy(PhysicsWorld* w, int32_t index) { particle_destroy(*w->particles, index); }

void physics_particles_destroy_in_box(PhysicsWorld* w, float x, float y, float half_width, float half_height)
{
    // Bad sizes or positions make the call do nothing, without an error.
    if (!size_ok(half_width) || !size_ok(half_height) || !std::isfinite(x) || !std::isfinite(y)) return;
    const float k = w->scale, hw = half_width * k, hh = half_height * k;
    // Half sizes reach to both sides, so a half width of 10 covers 20 pixels. The corners lie
    // around the origin and the transform below moves them to the centre.
    const b2Vec2 corners[4] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    PhysicsParticleShape box;
    if (!particle_shape_polygon(box, corners, 4)) return;
    particles_destroy_in_shape(*w->particles, box, b2Transform(b2Vec2(x * k, y * k), b2Rot(0.0f)));
}

void physics_particles_destroy_in_circle(PhysicsWorld* w, float x, float y, float radius)
{
    if (!size_ok(radius) || !std::isfinite(x) || !std::isfinite(y)) return;
    const float k = w->scale;
    PhysicsParticleShape circle;
    circle.kind = PhysicsParticleShape::CIRCLE;
    circle.radius = radius * k;
    particles_destroy_in_shape(*w->particles, circle, b2Transform(b2Vec2(x * k, y * k), b2Rot(0.0f)));
}

void physics_particles_destroy_in_polygon(PhysicsWorld* w, const float* xy, int32_t points)
{
    // Keeps the loop within the fixed array below, whatever count the caller passes.
    if (points > PARTICLE_POLYGON_MAX) points = PARTICLE_POLYGON_MAX;
    b2Vec2 p[PARTICLE_POLYGON_MAX];
    for (int32_t i = 0; i < points; ++i) p[i].Set(xy[2 * i] * w->scale, xy[2 * i + 1] * w->scale);
    PhysicsParticleShape polygon;
    if (!particle_shape_polygon(polygon, p, points)) return;
    // The points are already room positions, so unlike the box and circle the polygon needs no
    // move.
    b2Transform identity;
    identity.SetIdentity();
    particles_destroy_in_shape(*w->particles, polygon, identity);
}

void physics_particles_set_flags(PhysicsWorld* w, int32_t user_data, uint32_t flags)
{
    particles_set_flags_by_user(*w->particles, user_data, flags);
}

void physics_particle_set_flags(PhysicsWorld* w, int32_t index, uint32_t flags)
{
    PhysicsParticles& s = *w->particles;
    // Replaces the old flags instead of adding to them; an index outside the current particles is
    // ignored.
    if (index >= 0 && index < s.count()) s.flags[size_t(index)] = flags;
}

void physics_group_def_set(PhysicsWorld* w, uint32_t flags, uint32_t group_flags, float x, float y, float angle,
                           float vx, float vy, float angular_velocity, int32_t colour, double alpha, float strength,
                           int32_t user_data)
{
    PhysicsParticleGroupDef& d = w->particles->def;
    const float k = w->scale;
    d.flags = flags;
    d.group_flags = group_flags;
    d.position.Set(x * k, y * k);
    d.angle = float(angle * -DEGREES);
    d.linear_velocity.Set(vx * k, vy * k);
    d.angular_velocity = float(angular_velocity * DEGREES);
    d.colour = colour_of(colour, alpha);
    d.strength = strength;
    d.user_data = user_data;
}

void physics_group_shape_box(PhysicsWorld* w, float half_width, float half_height)
{
    PhysicsParticleShape& s = w->particles->def.shape;
    // Resetting first keeps points, radius or refusal of an earlier shape from leaking into this
    // one.
    s = PhysicsParticleShape{};
    s.kind = PhysicsParticleShape::POLYGON;
    // The refusal is just recorded here; this function raises no error.
    s.refused = !size_ok(half_width) || !size_ok(half_height);
    // A half size of 0 counts as one pixel: at scale 0.1 it becomes 0.1 world units, the same as a
    // half size of 1.
    const float hw = (half_width == 0.0f ? 1.0f : half_width) * w->scale;
    const float hh = (half_height == 0.0f ? 1.0f : half_height) * w->scale;
    s.count = 4;
    s.points[0].Set(-hw, -hh);
    s.points[1].Set(hw, -hh);
    s.points[2].Set(hw, hh);
    s.points[3].Set(-hw, hh);
}

void physics_group_shape_circle(PhysicsWorld* w, float radius)
{
    PhysicsParticleShape& s = w->particles->def.shape;
    s = PhysicsParticleShape{};
    s.kind = PhysicsParticleShape::CIRCLE;
    s.refused = !size_ok(radius);
    // The stored radius stays non-negative even when a negative one has just been marked as
    // refused.
    s.radius = std::fabs(radius * w->scale);
}

void physics_group_shape_polygon(PhysicsWorld* w)
{
    PhysicsParticleShape& s = w->particles->def.shape;
    s = PhysicsParticleShape{};
    s.kind = PhysicsParticleShape::POLYGON;
    // This is Box2D's thin skin around polygons; the box above keeps the radius of a reset shape
    // instead.
    s.radius = b2_polygonRadius;
}

void physics_group_shape_add_point(PhysicsWorld* w, float x, float y)
{
    PhysicsParticleShape& s = w->particles->def.shape;
    // Extra points, and points sent while a circle is pending, are dropped without an error.
    if (s.kind != PhysicsParticleShape::POLYGON || s.count >= PARTICLE_POLYGON_MAX) return;
    s.points[s.count++].Set(x * w->scale, y * w->scale);
}

int32_t physics_particle_group_create(PhysicsWorld* w)
{
    const int32_t slot = particle_group_create(*w->particles);
    // The negative slot is still returned after the report, so the script can test for failure.
    if (slot < 0)
        runtime_error("Physics particles: the group's shape cannot be filled (a polygon needs 3 points not on one "
                      "line, sizes must be finite and not negative, and the shape not too large for the particle "
                      "radius)",
                      false);
    return slot;
}

void physics_particle_group_delete(PhysicsWorld* w, int32_t slot) { particle_group_delete(*w->particles, slot); }

void physics_particle_group_join(PhysicsWorld* w, int32_t a, int32_t b) { particle_group_join(*w->particles, a, b); }

double physics_particle_group_get(PhysicsWorld* w, int32_t slot, PhysicsGroupQuery query)
{
    const PhysicsParticles& s = *w->particles;
    const PhysicsParticleGroup* g = particle_group_at(s, slot);
    // Covers unknown slots without an error, so 0 may also mean that the group does not exist.
    if (!g) return 0.0;
    const double inverse_scale = 1.0 / double(w->scale);
    switch (query) {
        case PhysicsGroupQuery::COUNT: return g->count;
        // Mass and inertia are returned as the particle code computes them, with no conversion to
        // pixels.
        case PhysicsGroupQuery::MASS: return particle_group_mass(s, *g);
        case PhysicsGroupQuery::INERTIA: return particle_group_inertia(s, *g);
        case PhysicsGroupQuery::CENTRE_X: return particle_group_centre(s, *g).x * inverse_scale;
        case PhysicsGroupQuery::CENTRE_Y: return particle_group_centre(s, *g).y * inverse_scale;
        case PhysicsGroupQuery::VELOCITY_X: return particle_group_velocity(s, *g).x * inverse_scale;
        case PhysicsGroupQuery::VELOCITY_Y: return particle_group_velocity(s, *g).y * inverse_scale;
        // Dividing by the radians in one degree converts back: pi radians gives 180.
        case PhysicsGroupQuery::ANGULAR_VELOCITY: return particle_group_angular_velocity(s, *g) / DEGREES;
        case PhysicsGroupQuery::X: return g->position.x * inverse_scale;
        case PhysicsGroupQuery::Y: return g->position.y * inverse_scale;
        case PhysicsGroupQuery::ANGLE: return g->angle / DEGREES;
        case PhysicsGroupQuery::FLAGS: return g->group_flags;
    }
    return 0.0;
}

void physics_particle_group_set_flags(PhysicsWorld* w, int32_t slot, uint32_t flags)
{
    if (PhysicsParticleGroup* g = particle_group_at(*w->particles, slot)) g->group_flags = flags;
}

// Gives the group's particles as a half-open range: first 10 with count 5 yields 10 to 15. Both
// outputs stay untouched when the slot is unknown.
bool physics_particle_group_range(PhysicsWorld* w, int32_t slot, int32_t* start, int32_t* end)
{
    const PhysicsParticleGroup* g = particle_group_at(*w->particles, slot);
    if (!g) return false;
    *start = g->first;
    *end = g->first + g->count;
    return true;
}

void physics_particles_to_buffer(PhysicsWorld* w, Buffer* buffer, uint32_t fields, int32_t start, int32_t end)
{
    const PhysicsParticles& s = *w->particles;
    // start must name an existing particle, while end may equal the count. A range that does not
    // fit is refused whole, not shortened.
    if (!buffer || start < 0 || start >= s.count() || end < start || end > s.count()) return;
    // Remembered so that the position can be put back at the end: the script can read the data
    // from where the writing began, without seeking.
    const int32_t position = buffer->position;
    const double inverse_scale = 1.0 / double(w->scale);
    for (int32_t i = start; i < end; ++i) {
        const size_t k = size_t(i);
        // Each particle's values follow each other in the order of the bits: fields 19 (1 + 2 +
        // 16) writes flags, x, y and user data, then the same for the next particle.
        if (fields & 1) write(buffer, BUFFER_U32, s.flags[k]);
        if (fields & 2) {
            write(buffer, BUFFER_F32, s.position[k].x * inverse_scale);
            write(buffer, BUFFER_F32, s.position[k].y * inverse_scale);
        }
        if (fields & 4) {
            write(buffer, BUFFER_F32, s.velocity[k].x * inverse_scale);
            write(buffer, BUFFER_F32, s.velocity[k].y * inverse_scale);
        }
        if (fields & 8) {
            const PhysicsParticleColour& c = s.colour[k];
            // Here the order from the top byte down is alpha, red, green, blue, so red and blue
            // are swapped compared with the colour numbers that colour_of takes.
            write(buffer, BUFFER_U32, double(uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b));
        }
        if (fields & 16) write(buffer, BUFFER_S32, s.user_data[k]);
    }
    buffer->position = position;
}

int32_t physics_particle_count(PhysicsWorld* w) { return w->particles->count(); }

double physics_particles_radius(PhysicsWorld* w) { return w->particles->radius / w->scale; }

void physics_particles_set_radius(PhysicsWorld* w, float radius)
{
    const float r = radius * w->scale;
    // Tested after scaling, so a radius that overflows to infinity or shrinks to zero in world
    // units is refused as well as NaN and negative input.
    if (!(std::isfinite(r) && r > 0.0f)) {
        runtime_error("Physics particles: the radius must be a positive number", false);
        return;
    }
    w->particles->radius = r;
}

void physics_particles_set_max_count(PhysicsWorld* w, int32_t count)
{
    if (count < 0) {
        runtime_error("Physics particles: the maximum count cannot be negative", false);
        return;
    }
    // Zero is accepted. Just the limit changes; this function removes no particles that already
    // exceed it.
    w->particles->max_count = count;
}
