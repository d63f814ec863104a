// physics/physics_particles.cpp: particles and particle groups, and their solver.
//
// Each step: gravity and damping, neighbours from a uniform grid of cell one diameter (two
// radii) and the fixtures the particles overlap, pressure, pair damping, viscosity and solid-group
// repulsion between neighbours (equal and opposite, so momentum is kept), pressure and damping
// against the fixtures, rigid groups to one rigid motion, integration, push-out from the world's
// fixtures, elastic particles eased toward their rest places, rigid groups matched to their rest
// shape and given their motion's velocities, and at the end the removal of destroyed particles.
// Every impulse a particle gets from a dynamic body's fixture goes to the body, equal and opposite.
#include "physics/physics_particles.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <box2d/b2_distance.h>

#include "physics/physics_world.h"

namespace {

constexpr float PRESSURE_STRENGTH = 0.05f;
constexpr float MAX_WEIGHT = 5.0f;
constexpr float MIN_WEIGHT = 1.0f;
constexpr float PAIR_DAMPING = 0.5f;
constexpr float VISCOUS_STRENGTH = 0.25f;
constexpr float SOLID_STRENGTH = 0.25f;
constexpr float ELASTIC_STRENGTH = 0.25f;
constexpr int64_t CELL_BIAS = int64_t(1) << 30;

uint64_t cell_key(int64_t cx, int64_t cy) { return uint64_t(cy + CELL_BIAS) << 32 | uint64_t(cx + CELL_BIAS); }

int64_t cell_of(float v, float inverse_cell)
{
    const float c = std::floor(v * inverse_cell);
    return int64_t(std::clamp(c, -1.0e9f, 1.0e9f));
}

bool finite(b2Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

float cross(b2Vec2 a, b2Vec2 b) { return a.x * b.y - a.y * b.x; }

// Best-fit rotation of the rest shape onto the particles around `centre`, the turn nearest to
// `near` (so a group's angle runs on past half a turn).
float matched_angle(const PhysicsParticles& s, const PhysicsParticleGroup& g, b2Vec2 centre, float near)
{
    double c = 0.0, sn = 0.0;
    for (int32_t k = 0; k < g.count; ++k) {
        const b2Vec2 q = s.position[size_t(g.first + k)] - centre;
        const b2Vec2 r = g.rest[size_t(k)];
        c += double(b2Dot(r, q));
        sn += double(cross(r, q));
    }
    if (c == 0.0 && sn == 0.0) return near;
    const double a = std::atan2(sn, c);
    return near + float(std::remainder(a - double(near), 2.0 * M_PI));
}

// Takes the particles' present arrangement as the group's rest shape.
void rest_from_now(PhysicsParticles& s, PhysicsParticleGroup& g)
{
    const b2Vec2 c = particle_group_centre(s, g);
    const b2Rot q(g.angle);
    g.rest.resize(size_t(g.count));
    for (int32_t k = 0; k < g.count; ++k) g.rest[size_t(k)] = b2MulT(q, s.position[size_t(g.first + k)] - c);
    g.origin_offset = b2MulT(q, g.position - c);
}

void erase_group(PhysicsParticles& s, PhysicsParticleGroup* g)
{
    if (g->slot >= 0 && size_t(g->slot) < s.slots.size() && s.slots[size_t(g->slot)] == g) s.slots[size_t(g->slot)] = nullptr;
    delete g;
}

// Recomputes every group's first index and count from the per-particle group field.
void ranges_from_particles(PhysicsParticles& s, std::vector<PhysicsParticleGroup*>& groups)
{
    for (PhysicsParticleGroup* g : groups) g->count = 0;
    for (int32_t i = 0; i < s.count(); ++i) {
        PhysicsParticleGroup* g = s.group[size_t(i)];
        if (!g) continue;
        if (g->count == 0) g->first = i;
        ++g->count;
    }
}

// Every live group: in slots, or deleted but still holding particles.
std::vector<PhysicsParticleGroup*> all_groups(const PhysicsParticles& s)
{
    std::vector<PhysicsParticleGroup*> out;
    for (PhysicsParticleGroup* g : s.group)
        if (g && (out.empty() || out.back() != g) && std::find(out.begin(), out.end(), g) == out.end()) out.push_back(g);
    for (PhysicsParticleGroup* g : s.slots)
        if (g && std::find(out.begin(), out.end(), g) == out.end()) out.push_back(g);
    return out;
}

// Reorders every field by `order` (a permutation of kept indices, possibly shorter).
void apply_order(PhysicsParticles& s, const std::vector<int32_t>& order)
{
    auto take = [&order](auto& field) {
        std::remove_reference_t<decltype(field)> next;
        next.reserve(order.size());
        for (int32_t i : order) next.push_back(field[size_t(i)]);
        field.swap(next);
    };
    take(s.flags);
    take(s.position);
    take(s.velocity);
    take(s.colour);
    take(s.user_data);
    take(s.group);
}

// Distance from `x` to the child shape's core, with the closest point on it (b2Distance).
float core_distance(const b2Shape* shape, int32 child, const b2Transform& xf, b2Vec2 x, b2Vec2* closest)
{
    b2DistanceInput in;
    in.proxyA.Set(shape, child);
    in.proxyB.Set(&x, 1, 0.0f);
    in.transformA = xf;
    in.transformB.SetIdentity();
    in.useRadii = false;
    b2SimplexCache cache;
    cache.count = 0;
    b2DistanceOutput out;
    b2Distance(&out, &cache, &in);
    *closest = out.pointA;
    return out.distance;
}

// For a point inside a polygon's core: the outward normal of the face it is least deep behind,
// with its (negative or zero) separation from that face.
b2Vec2 polygon_exit(const b2PolygonShape* poly, const b2Transform& xf, b2Vec2 x, float* separation)
{
    const b2Vec2 local = b2MulT(xf, x);
    int32_t best = 0;
    float best_s = -b2_maxFloat;
    for (int32 k = 0; k < poly->m_count; ++k) {
        const float sep = b2Dot(poly->m_normals[k], local - poly->m_vertices[k]);
        if (sep > best_s) {
            best_s = sep;
            best = k;
        }
    }
    *separation = best_s;
    return b2Mul(xf.q, poly->m_normals[best]);
}

// Distance from `x` to the child shape's surface (its skin or circle radius included; negative
// inside), with the unit direction from `x` toward that surface.
float surface_distance(const b2Shape* shape, int32 child, const b2Transform& xf, b2Vec2 x, b2Vec2* toward)
{
    b2Vec2 closest;
    const float core = core_distance(shape, child, xf, x, &closest);
    if (core > 1e-6f) {
        *toward = (1.0f / core) * (closest - x);
        return core - shape->m_radius;
    }
    if (shape->GetType() == b2Shape::e_polygon) {
        float depth = 0.0f;
        *toward = -polygon_exit(static_cast<const b2PolygonShape*>(shape), xf, x, &depth);
        return depth - shape->m_radius;
    }
    // On a circle's centre or on a segment: the body is taken to lie below.
    toward->Set(0.0f, 1.0f);
    return -shape->m_radius;
}

// The part of a velocity change along `normal` at `point` that a particle of `mass` takes when it
// meets the body (the body takes the rest of the relative change): 1 for a body that does not
// move under impulses, less for a light dynamic body. From the pair's reduced mass.
float particle_share(const b2Body* body, b2Vec2 point, b2Vec2 normal, float mass)
{
    if (body->GetType() != b2_dynamicBody || !(mass > 0.0f)) return 1.0f;
    const float body_mass = body->GetMass();
    if (!(body_mass > 0.0f)) return 1.0f;
    const b2Vec2 centre = body->GetLocalCenter();
    const float inertia = body->GetInertia() - body_mass * b2Dot(centre, centre);
    const float arm = cross(point - body->GetWorldCenter(), normal);
    const float inverse = 1.0f / body_mass + (inertia > 0.0f ? arm * arm / inertia : 0.0f);
    return 1.0f / (1.0f + mass * inverse);
}

// The solid fixtures in an area, a chain once (its reversed copy, which lies on the same segments,
// is left out).
struct PushQuery : b2QueryCallback {
    explicit PushQuery(const PhysicsWorld* owner) : owner(owner) {}
    const PhysicsWorld* owner;
    b2Fixture* found[64];
    int32_t n = 0;
    // Called by the engine's area query for each fixture it finds.
    bool ReportFixture(b2Fixture* f) override
    {
        if (!f->IsSensor() && !physics_world_is_chain_copy(owner, f) && n < 64) found[n++] = f;
        return n < 64;
    }
};

// Moves a particle that reached `x` (from `from`) out of the fixture's child shape, to at least
// the particle radius from its surface; answers the outward normal when it moved.
bool push_out(const b2Fixture* f, int32 child, b2Vec2 from, b2Vec2& x, float r, b2Vec2* normal)
{
    const b2Shape* shape = f->GetShape();
    const b2Transform& xf = f->GetBody()->GetTransform();
    const float reach = r + shape->m_radius;
    const b2Shape::Type type = shape->GetType();
    if (type == b2Shape::e_edge || type == b2Shape::e_chain) {
        b2EdgeShape edge;
        if (type == b2Shape::e_chain) static_cast<const b2ChainShape*>(shape)->GetChildEdge(&edge, child);
        else edge = *static_cast<const b2EdgeShape*>(shape);
        const b2Vec2 a = b2Mul(xf, edge.m_vertex1), b = b2Mul(xf, edge.m_vertex2);
        b2Vec2 t = b - a;
        const float len = t.Normalize();
        if (len <= 0.0f) return false;
        const b2Vec2 n(t.y, -t.x);
        const float side_from = b2Dot(from - a, n), side_now = b2Dot(x - a, n);
        // Crossing the segment between the two positions: back to the side it came from.
        if (side_from * side_now < 0.0f) {
            const float u = side_from / (side_from - side_now);
            const float along = b2Dot(from + u * (x - from) - a, t);
            if (along >= 0.0f && along <= len) {
                const b2Vec2 out_n = side_from > 0.0f ? n : -n;
                x = a + along * t + reach * out_n;
                *normal = out_n;
                return true;
            }
        }
        b2Vec2 closest;
        const float d = core_distance(&edge, 0, xf, x, &closest);
        if (d >= reach) return false;
        b2Vec2 out_n = d > 0.0f ? (1.0f / d) * (x - closest) : (side_from >= 0.0f ? n : -n);
        x = closest + reach * out_n;
        *normal = out_n;
        return true;
    }
    b2Vec2 closest;
    const float d = core_distance(shape, child, xf, x, &closest);
    if (d >= reach) return false;
    if (d > 1e-6f) {
        const b2Vec2 out_n = (1.0f / d) * (x - closest);
        x = closest + reach * out_n;
        *normal = out_n;
        return true;
    }
    if (type == b2Shape::e_polygon) {
        // Inside the polygon: out through the face of least penetration.
        float depth = 0.0f;
        const b2Vec2 out_n = polygon_exit(static_cast<const b2PolygonShape*>(shape), xf, x, &depth);
        x += (reach - depth) * out_n;
        *normal = out_n;
        return true;
    }
    // At a circle's centre: back the way it came, else up.
    b2Vec2 out_n = from - x;
    if (out_n.Normalize() <= 0.0f) out_n.Set(0.0f, -1.0f);
    x = closest + reach * out_n;
    *normal = out_n;
    return true;
}

void find_contacts(PhysicsParticles& s, float diameter)
{
    const int32_t n = s.count();
    const float inverse_cell = 1.0f / diameter;
    s.proxies.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        const b2Vec2 p = s.position[size_t(i)];
        s.proxies[size_t(i)] = {cell_key(cell_of(p.x, inverse_cell), cell_of(p.y, inverse_cell)), i};
    }
    std::sort(s.proxies.begin(), s.proxies.end(),
              [](const PhysicsParticles::Proxy& a, const PhysicsParticles::Proxy& b) {
                  return a.cell != b.cell ? a.cell < b.cell : a.index < b.index;
              });
    s.contacts.clear();
    const float d2 = diameter * diameter;
    auto try_pair = [&](int32_t a, int32_t b) {
        const b2Vec2 delta = s.position[size_t(b)] - s.position[size_t(a)];
        const float dist2 = b2Dot(delta, delta);
        if (dist2 >= d2) return;
        if ((s.flags[size_t(a)] & PARTICLE_WALL) && (s.flags[size_t(b)] & PARTICLE_WALL)) return;
        const float dist = std::sqrt(dist2);
        PhysicsParticles::Contact c;
        c.a = a;
        c.b = b;
        c.weight = 1.0f - dist / diameter;
        c.normal = dist > 0.0f ? (1.0f / dist) * delta : b2Vec2(0.0f, 1.0f);
        s.contacts.push_back(c);
    };
    auto scan = [&](size_t from, uint64_t lo, uint64_t hi, int32_t a) {
        auto it = std::lower_bound(s.proxies.begin() + ptrdiff_t(from), s.proxies.end(), lo,
                                   [](const PhysicsParticles::Proxy& p, uint64_t key) { return p.cell < key; });
        for (; it != s.proxies.end() && it->cell <= hi; ++it) try_pair(a, it->index);
    };
    for (size_t k = 0; k < s.proxies.size(); ++k) {
        const uint64_t key = s.proxies[k].cell;
        const int32_t a = s.proxies[k].index;
        const int64_t cx = int64_t(key & 0xFFFFFFFFu) - CELL_BIAS;
        const int64_t cy = int64_t(key >> 32) - CELL_BIAS;
        // The rest of this cell and the next one on the row, then three cells of the next row.
        for (size_t m = k + 1; m < s.proxies.size() && s.proxies[m].cell <= cell_key(cx + 1, cy); ++m)
            try_pair(a, s.proxies[m].index);
        scan(k, cell_key(cx - 1, cy + 1), cell_key(cx + 1, cy + 1), a);
    }
}

// The particles' contacts with the world's fixtures: one per particle whose disc overlaps a
// fixture (the nearest child of a chain). A fixture meets a particle as the particle's mirror image
// behind its surface would: at distance d from the surface the pair weight is 1 - 2d / diameter.
// Wall particles neither feel nor push bodies.
void find_body_contacts(PhysicsParticles& s, b2World* world, const PhysicsWorld* owner, float radius, float mass)
{
    s.body_contacts.clear();
    const int32_t n = s.count();
    const b2Vec2 margin(radius, radius);
    for (int32_t i = 0; i < n; ++i) {
        if (s.flags[size_t(i)] & PARTICLE_WALL) continue;
        const b2Vec2 x = s.position[size_t(i)];
        PushQuery query(owner);
        b2AABB box;
        box.lowerBound = x - margin;
        box.upperBound = x + margin;
        world->QueryAABB(&query, box);
        for (int32_t k = 0; k < query.n; ++k) {
            b2Fixture* f = query.found[k];
            const b2Shape* shape = f->GetShape();
            const b2Transform& xf = f->GetBody()->GetTransform();
            float nearest = radius;
            b2Vec2 toward(0.0f, 0.0f);
            for (int32 child = 0; child < shape->GetChildCount(); ++child) {
                b2Vec2 t;
                const float d = surface_distance(shape, child, xf, x, &t);
                if (d < nearest) {
                    nearest = d;
                    toward = t;
                }
            }
            if (!(nearest < radius)) continue;
            PhysicsParticles::BodyContact c;
            c.index = i;
            c.body = f->GetBody();
            c.weight = std::min(1.0f, 1.0f - nearest / radius);
            c.normal = toward;
            c.share = particle_share(c.body, x, toward, mass);
            s.body_contacts.push_back(c);
        }
    }
}

}  // namespace

PhysicsParticles::~PhysicsParticles()
{
    for (PhysicsParticleGroup* g : all_groups(*this)) delete g;
}

int32_t particle_create(PhysicsParticles& s, uint32_t flags, b2Vec2 position, b2Vec2 velocity, PhysicsParticleColour colour,
                        int32_t user_data)
{
    if (s.max_count > 0 && s.count() >= s.max_count) return -1;
    if (!finite(position) || !finite(velocity)) return -1;
    s.flags.push_back(flags);
    s.position.push_back(position);
    s.velocity.push_back(velocity);
    s.colour.push_back(colour);
    s.user_data.push_back(user_data);
    s.group.push_back(nullptr);
    return s.count() - 1;
}

void particle_destroy(PhysicsParticles& s, int32_t index)
{
    if (index >= 0 && index < s.count()) s.flags[size_t(index)] |= PARTICLE_ZOMBIE;
}

int32_t particles_destroy_in_shape(PhysicsParticles& s, const PhysicsParticleShape& shape, const b2Transform& xf)
{
    int32_t n = 0;
    for (int32_t i = 0; i < s.count(); ++i) {
        if (s.flags[size_t(i)] & PARTICLE_ZOMBIE) continue;
        if (particle_shape_contains(shape, xf, s.position[size_t(i)])) {
            s.flags[size_t(i)] |= PARTICLE_ZOMBIE;
            ++n;
        }
    }
    return n;
}

void particles_set_flags_by_user(PhysicsParticles& s, int32_t user_data, uint32_t flags)
{
    for (int32_t i = 0; i < s.count(); ++i)
        if (user_data == 0 || s.user_data[size_t(i)] == user_data) s.flags[size_t(i)] = flags;
}

bool particle_shape_polygon(PhysicsParticleShape& out, const b2Vec2* points, int32_t count)
{
    count = std::min(count, PARTICLE_POLYGON_MAX);
    std::vector<b2Vec2> p;
    // Points closer than half the linear slop to an earlier one are one point (the engine's
    // polygon setter welds them the same way, and would stop the process on what is left).
    const float weld = 0.5f * b2_linearSlop;
    for (int32_t i = 0; i < count; ++i) {
        if (!finite(points[i])) return false;
        bool unique = true;
        for (const b2Vec2& q : p) unique = unique && b2DistanceSquared(points[i], q) >= weld * weld;
        if (unique) p.push_back(points[i]);
    }
    // Convex hull (monotone chain), counter-clockwise, dropping repeated and collinear points.
    std::sort(p.begin(), p.end(), [](b2Vec2 a, b2Vec2 b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    std::vector<b2Vec2> hull(2 * p.size() + 1);
    size_t k = 0;
    const float eps = 0.5f * b2_linearSlop * b2_linearSlop;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(hull[k - 1] - hull[k - 2], p[i] - hull[k - 2]) <= eps) --k;
        hull[k++] = p[i];
    }
    for (size_t i = p.size() >= 1 ? p.size() - 1 : 0, t = k + 1; i-- > 0;) {
        while (k >= t && cross(hull[k - 1] - hull[k - 2], p[i] - hull[k - 2]) <= eps) --k;
        hull[k++] = p[i];
    }
    if (k > 0) --k;
    if (k < 3) return false;
    out.kind = PhysicsParticleShape::POLYGON;
    out.count = int32_t(k);
    out.radius = b2_polygonRadius;
    for (size_t i = 0; i < k; ++i) out.points[i] = hull[i];
    return true;
}

bool particle_shape_contains(const PhysicsParticleShape& shape, const b2Transform& xf, b2Vec2 point)
{
    const b2Vec2 local = b2MulT(xf, point);
    if (shape.kind == PhysicsParticleShape::CIRCLE) {
        const b2Vec2 d = local - shape.centre;
        return b2Dot(d, d) <= shape.radius * shape.radius;
    }
    if (shape.kind != PhysicsParticleShape::POLYGON || shape.count < 3) return false;
    for (int32_t i = 0; i < shape.count; ++i) {
        const b2Vec2 a = shape.points[i], b = shape.points[(i + 1) % shape.count];
        if (cross(b - a, local - a) < 0.0f) return false;
    }
    return true;
}

PhysicsParticleGroup* particle_group_at(const PhysicsParticles& s, int32_t slot)
{
    return slot >= 0 && size_t(slot) < s.slots.size() ? s.slots[size_t(slot)] : nullptr;
}

int32_t particle_group_create(PhysicsParticles& s)
{
    const PhysicsParticleGroupDef& d = s.def;
    PhysicsParticleShape shape = d.shape;
    if (shape.kind == PhysicsParticleShape::NONE || shape.refused) return -1;
    if (shape.kind == PhysicsParticleShape::POLYGON && !particle_shape_polygon(shape, d.shape.points, d.shape.count))
        return -1;
    if (shape.kind == PhysicsParticleShape::CIRCLE && !(std::isfinite(shape.radius) && shape.radius >= 0.0f)) return -1;
    if (!finite(d.position) || !std::isfinite(d.angle) || !finite(d.linear_velocity) || !std::isfinite(d.angular_velocity) ||
        !std::isfinite(d.strength))
        return -1;
    // The engine's own shape: its bounding box (a polygon's grown by its skin) and its point test
    // (boundary included) decide which grid points are filled.
    b2CircleShape circle;
    b2PolygonShape polygon;
    const b2Shape* filled = &circle;
    if (shape.kind == PhysicsParticleShape::CIRCLE) {
        circle.m_p = shape.centre;
        circle.m_radius = shape.radius;
    } else {
        polygon.Set(shape.points, shape.count);
        filled = &polygon;
    }
    b2Transform identity;
    identity.SetIdentity();
    b2AABB box;
    filled->ComputeAABB(&box, identity, 0);
    const b2Vec2 lo = box.lowerBound, hi = box.upperBound;
    const float stride = PARTICLE_STRIDE * 2.0f * s.radius;
    // The grid is laid by adding the stride, row by row from floor(lower / stride) x stride while
    // below the box's upper side. A shape whose grid would be too large to lay (or whose
    // coordinates are so far out that adding the stride no longer moves on) is refused.
    const double cells = (double(hi.x - lo.x) / stride + 2.0) * (double(hi.y - lo.y) / stride + 2.0);
    const double reach = std::max({std::fabs(lo.x), std::fabs(lo.y), std::fabs(hi.x), std::fabs(hi.y)});
    if (!(cells < 4.0 * double(PARTICLE_GROUP_LIMIT) + 64.0) || !(reach < double(stride) * double(1 << 22))) return -1;
    // Particles are made one at a time while the system has room; without a maximum count a group
    // of more than the group limit is refused.
    const int64_t room = s.max_count > 0 ? std::max<int64_t>(0, int64_t(s.max_count) - s.count()) : PARTICLE_GROUP_LIMIT;
    std::vector<b2Vec2> local;
    bool over = false;
    for (float y = std::floor(lo.y / stride) * stride; y < hi.y && !over; y += stride)
        for (float x = std::floor(lo.x / stride) * stride; x < hi.x; x += stride) {
            if (!filled->TestPoint(identity, b2Vec2(x, y))) continue;
            if (int64_t(local.size()) == room) {
                over = true;
                break;
            }
            local.emplace_back(x, y);
        }
    if (over && s.max_count == 0) return -1;

    auto* g = new PhysicsParticleGroup;
    g->group_flags = d.group_flags;
    g->strength = d.strength;
    g->position = d.position;
    g->angle = d.angle;
    g->first = s.count();
    const b2Transform xf(d.position, b2Rot(d.angle));
    for (const b2Vec2& p : local) {
        const b2Vec2 at = b2Mul(xf, p);
        const b2Vec2 v = d.linear_velocity + b2Cross(d.angular_velocity, at - d.position);
        if (particle_create(s, d.flags, at, v, d.colour, d.user_data) < 0) break;
        s.group.back() = g;
        ++g->count;
    }
    rest_from_now(s, *g);
    size_t slot = 0;
    while (slot < s.slots.size() && s.slots[slot]) ++slot;
    if (slot == s.slots.size()) s.slots.resize(std::max(slot + 1, (s.slots.size() * 3 + 3) / 2), nullptr);
    s.slots[slot] = g;
    g->slot = int32_t(slot);
    return int32_t(slot);
}

void particle_group_delete(PhysicsParticles& s, int32_t slot)
{
    PhysicsParticleGroup* g = particle_group_at(s, slot);
    if (!g) return;
    for (int32_t k = 0; k < g->count; ++k) s.flags[size_t(g->first + k)] |= PARTICLE_ZOMBIE;
    s.slots[size_t(slot)] = nullptr;
    g->slot = -1;
    // Its particles go at the end of the next step, and the group record with them.
}

void particle_group_join(PhysicsParticles& s, int32_t slot_a, int32_t slot_b)
{
    PhysicsParticleGroup* a = particle_group_at(s, slot_a);
    PhysicsParticleGroup* b = particle_group_at(s, slot_b);
    if (!a || !b || a == b) return;
    // Stable reorder keyed by group start: b's particles move next to a's, every group stays whole.
    std::vector<int32_t> key(size_t(s.count()));
    for (int32_t i = 0; i < s.count(); ++i) {
        PhysicsParticleGroup*& g = s.group[size_t(i)];
        if (g == b) g = a;
        key[size_t(i)] = g ? g->first : i;
    }
    std::vector<int32_t> order(size_t(s.count()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&key](int32_t x, int32_t y) { return key[size_t(x)] < key[size_t(y)]; });
    apply_order(s, order);
    std::vector<PhysicsParticleGroup*> groups = all_groups(s);
    groups.push_back(b);
    ranges_from_particles(s, groups);
    a->group_flags |= b->group_flags;
    s.slots[size_t(slot_b)] = nullptr;
    delete b;
    rest_from_now(s, *a);
}

float particle_mass(const PhysicsParticles& s)
{
    const float stride = PARTICLE_STRIDE * 2.0f * s.radius;
    return s.density * stride * stride;
}

float particle_group_mass(const PhysicsParticles& s, const PhysicsParticleGroup& g) { return particle_mass(s) * float(g.count); }

b2Vec2 particle_group_centre(const PhysicsParticles& s, const PhysicsParticleGroup& g)
{
    if (g.count <= 0) return b2Vec2(0.0f, 0.0f);
    double x = 0.0, y = 0.0;
    for (int32_t k = 0; k < g.count; ++k) {
        x += s.position[size_t(g.first + k)].x;
        y += s.position[size_t(g.first + k)].y;
    }
    return b2Vec2(float(x / g.count), float(y / g.count));
}

b2Vec2 particle_group_velocity(const PhysicsParticles& s, const PhysicsParticleGroup& g)
{
    if (g.count <= 0) return b2Vec2(0.0f, 0.0f);
    double x = 0.0, y = 0.0;
    for (int32_t k = 0; k < g.count; ++k) {
        x += s.velocity[size_t(g.first + k)].x;
        y += s.velocity[size_t(g.first + k)].y;
    }
    return b2Vec2(float(x / g.count), float(y / g.count));
}

float particle_group_inertia(const PhysicsParticles& s, const PhysicsParticleGroup& g)
{
    const b2Vec2 c = particle_group_centre(s, g);
    double sum = 0.0;
    for (int32_t k = 0; k < g.count; ++k) {
        const b2Vec2 r = s.position[size_t(g.first + k)] - c;
        sum += double(b2Dot(r, r));
    }
    return float(sum) * particle_mass(s);
}

float particle_group_angular_velocity(const PhysicsParticles& s, const PhysicsParticleGroup& g)
{
    const b2Vec2 c = particle_group_centre(s, g), v = particle_group_velocity(s, g);
    double l = 0.0, i = 0.0;
    for (int32_t k = 0; k < g.count; ++k) {
        const b2Vec2 r = s.position[size_t(g.first + k)] - c;
        l += double(cross(r, s.velocity[size_t(g.first + k)] - v));
        i += double(b2Dot(r, r));
    }
    return i > 0.0 ? float(l / i) : 0.0f;
}

void particles_step(PhysicsParticles& s, b2World* world, float dt, const PhysicsWorld* owner)
{
    const int32_t n = s.count();
    if (n == 0 || !(dt > 0.0f)) {
        particles_compact(s);
        return;
    }
    const float diameter = 2.0f * s.radius;
    const float inverse_dt = 1.0f / dt;
    const float critical_velocity = diameter * inverse_dt;

    // Gravity and damping.
    // Settings that would spread NaN or infinities act as 0.
    const float gravity_scale = std::isfinite(s.gravity_scale) ? s.gravity_scale : 0.0f;
    const float damping = std::isfinite(s.damping) && s.damping > 0.0f ? s.damping : 0.0f;
    const b2Vec2 gravity = (dt * gravity_scale) * world->GetGravity();
    const float keep = 1.0f / (1.0f + dt * damping);
    for (int32_t i = 0; i < n; ++i) {
        b2Vec2& v = s.velocity[size_t(i)];
        if (s.flags[size_t(i)] & PARTICLE_WALL) {
            v.SetZero();
            continue;
        }
        v += gravity;
        v *= keep;
    }

    // Neighbours (particles and fixtures) and their pressure, damping, viscosity and solid repulsion.
    // The mass a particle has against bodies: a negative or non-finite density acts as 0.
    const float mass_of_one = particle_mass(s);
    const float mass = std::isfinite(mass_of_one) && mass_of_one > 0.0f ? mass_of_one : 0.0f;
    find_contacts(s, diameter);
    find_body_contacts(s, world, owner, s.radius, mass);
    for (PhysicsParticleGroup* g : s.slots)
        if (g && (g->group_flags & PARTICLE_GROUP_SOLID)) g->step_centre = particle_group_centre(s, *g);
    s.weights.assign(size_t(n), 0.0f);
    for (const auto& c : s.contacts) {
        s.weights[size_t(c.a)] += c.weight;
        s.weights[size_t(c.b)] += c.weight;
    }
    for (const auto& c : s.body_contacts) s.weights[size_t(c.index)] += c.weight;
    const float pressure_per_weight = PRESSURE_STRENGTH * critical_velocity * critical_velocity;
    const float velocity_per_pressure = dt / diameter;
    auto pressure = [&](size_t i) {
        return pressure_per_weight * std::max(0.0f, std::min(s.weights[i], MAX_WEIGHT) - MIN_WEIGHT);
    };
    for (const auto& c : s.contacts) {
        const size_t a = size_t(c.a), b = size_t(c.b);
        const bool wall_a = s.flags[a] & PARTICLE_WALL, wall_b = s.flags[b] & PARTICLE_WALL;
        b2Vec2 f = (velocity_per_pressure * c.weight * (pressure(a) + pressure(b))) * c.normal;
        const b2Vec2 dv = s.velocity[b] - s.velocity[a];
        const float vn = b2Dot(dv, c.normal);
        if (vn < 0.0f) f -= (PAIR_DAMPING * c.weight * vn) * c.normal;
        if ((s.flags[a] | s.flags[b]) & PARTICLE_VISCOUS) f -= (VISCOUS_STRENGTH * c.weight) * dv;
        PhysicsParticleGroup* ga = s.group[a];
        PhysicsParticleGroup* gb = s.group[b];
        // A solid group pushes a foreign particle away from the group's centre.
        if (ga != gb) {
            const float push = SOLID_STRENGTH * c.weight * critical_velocity;
            auto outward = [](b2Vec2 from, b2Vec2 to) {
                b2Vec2 d = to - from;
                return d.Normalize() > 0.0f ? d : b2Vec2(0.0f, -1.0f);
            };
            if (ga && (ga->group_flags & PARTICLE_GROUP_SOLID)) f += push * outward(ga->step_centre, s.position[b]);
            if (gb && (gb->group_flags & PARTICLE_GROUP_SOLID)) f -= push * outward(gb->step_centre, s.position[a]);
        }
        // Equal and opposite between moving particles; a wall particle takes nothing and gives both.
        if (wall_a) s.velocity[b] += 2.0f * f;
        else if (wall_b) s.velocity[a] -= 2.0f * f;
        else {
            s.velocity[a] -= f;
            s.velocity[b] += f;
        }
    }

    // A fixture pushes a particle as its mirror image would (a particle of the same pressure), and
    // damps their approach as a pair's, by the pair's reduced mass. A dynamic body takes the equal
    // and opposite impulse at the particle.
    for (const auto& c : s.body_contacts) {
        const size_t i = size_t(c.index);
        b2Vec2& v = s.velocity[i];
        const b2Vec2 x = s.position[i];
        float push = velocity_per_pressure * c.weight * 2.0f * pressure(i);
        const float vn = b2Dot(c.body->GetLinearVelocityFromWorldPoint(x) - v, c.normal);
        if (vn < 0.0f) push -= 2.0f * PAIR_DAMPING * c.weight * c.share * vn;
        if (!(push > 0.0f)) continue;
        v -= push * c.normal;
        if (mass > 0.0f && c.body->GetType() == b2_dynamicBody) c.body->ApplyLinearImpulse((mass * push) * c.normal, x, true);
    }

    // Rigid groups move as one: the group's velocity and angular velocity come from its particles'
    // momentum and angular momentum, and every particle takes the chord from its place to where that
    // motion carries it in the step (turned by the angular velocity x dt about the moving centre).
    for (PhysicsParticleGroup* g : s.slots) {
        if (!g || g->count == 0 || !(g->group_flags & PARTICLE_GROUP_RIGID)) continue;
        const b2Vec2 c = particle_group_centre(s, *g);
        const b2Vec2 v = particle_group_velocity(s, *g);
        double l = 0.0, spread = 0.0;
        for (int32_t k = 0; k < g->count; ++k) {
            const size_t i = size_t(g->first + k);
            const b2Vec2 r = s.position[i] - c;
            l += double(cross(r, s.velocity[i] - v));
            spread += double(b2Dot(r, r));
        }
        const float w = spread > 0.0 ? float(l / spread) : 0.0f;
        g->rigid_velocity = v;
        g->rigid_spin = w;
        g->rigid_centre = c;
        g->rigid_spread = spread;
        g->rigid_push.SetZero();
        g->rigid_turn = 0.0;
        const b2Rot turn(dt * w);
        for (int32_t k = 0; k < g->count; ++k) {
            const size_t i = size_t(g->first + k);
            const b2Vec2 r = s.position[i] - c;
            s.velocity[i] = v + inverse_dt * (b2Mul(turn, r) - r);
        }
    }

    // Integration and push-out from the fixtures: a particle loses its speed into the surface
    // relative to the body, shared with a dynamic body by their reduced mass (the body takes the
    // equal and opposite impulse). No particle moves more than a diameter in one step.
    const float r = s.radius;
    const float limit2 = critical_velocity * critical_velocity;
    for (int32_t i = 0; i < n; ++i) {
        if (s.flags[size_t(i)] & PARTICLE_WALL) continue;
        b2Vec2& x = s.position[size_t(i)];
        b2Vec2& v = s.velocity[size_t(i)];
        const b2Vec2 given = v;
        const float v2 = b2Dot(v, v);
        if (v2 > limit2) v *= std::sqrt(limit2 / v2);
        const b2Vec2 from = x;
        x += dt * v;
        PushQuery query(owner);
        b2AABB box;
        box.lowerBound = b2Min(from, x) - b2Vec2(r, r);
        box.upperBound = b2Max(from, x) + b2Vec2(r, r);
        world->QueryAABB(&query, box);
        for (int32_t k = 0; k < query.n; ++k) {
            b2Fixture* f = query.found[k];
            for (int32 child = 0; child < f->GetShape()->GetChildCount(); ++child) {
                b2Vec2 normal;
                if (!push_out(f, child, from, x, r, &normal)) continue;
                b2Body* body = f->GetBody();
                const float vn = b2Dot(v - body->GetLinearVelocityFromWorldPoint(x), normal);
                if (!(vn < 0.0f)) continue;
                const float share = particle_share(body, x, normal, mass);
                v -= (share * vn) * normal;
                if (mass > 0.0f && body->GetType() == b2_dynamicBody)
                    body->ApplyLinearImpulse((mass * share * vn) * normal, x, true);
            }
        }
        // What the fixtures and the speed limit did to a particle of a rigid group is the group's.
        PhysicsParticleGroup* g = s.group[size_t(i)];
        if (g && (g->group_flags & PARTICLE_GROUP_RIGID) && (v.x != given.x || v.y != given.y)) {
            const b2Vec2 dv = v - given;
            g->rigid_push += dv;
            g->rigid_turn += double(cross(from - g->rigid_centre, dv));
        }
    }

    // Elastic particles eased toward their places in the best fit of the group's rest shape, and
    // toward the group's velocity. Both corrections sum to zero over the group: momentum is kept.
    for (PhysicsParticleGroup* g : s.slots) {
        if (!g || g->count == 0 || (g->group_flags & PARTICLE_GROUP_RIGID)) continue;
        bool any_elastic = false;
        for (int32_t k = 0; k < g->count && !any_elastic; ++k) any_elastic = s.flags[size_t(g->first + k)] & PARTICLE_ELASTIC;
        if (!any_elastic) continue;
        const b2Vec2 c = particle_group_centre(s, *g);
        const b2Rot q(matched_angle(s, *g, c, g->angle));
        const b2Vec2 v = particle_group_velocity(s, *g);
        const float ease = std::clamp(ELASTIC_STRENGTH * g->strength, 0.0f, 1.0f);
        for (int32_t k = 0; k < g->count; ++k) {
            const size_t i = size_t(g->first + k);
            if (!(s.flags[i] & PARTICLE_ELASTIC)) continue;
            s.position[i] += ease * (c + b2Mul(q, g->rest[size_t(k)]) - s.position[i]);
            s.velocity[i] += ease * (v - s.velocity[i]);
        }
    }

    // Rigid groups matched to their rest shape: positions exact, transform carried along. The
    // group's motion is what it had at the start of the step with what its particles were given
    // since, and every particle takes that motion's velocity at its new place: a group nothing
    // touches keeps its velocity and its spin.
    for (PhysicsParticleGroup* g : s.slots) {
        if (!g || g->count == 0 || !(g->group_flags & PARTICLE_GROUP_RIGID)) continue;
        const b2Vec2 c = particle_group_centre(s, *g);
        const float angle = matched_angle(s, *g, c, g->angle);
        const b2Rot q(angle);
        const b2Vec2 v = g->rigid_velocity + (1.0f / float(g->count)) * g->rigid_push;
        const float w = g->rigid_spin + (g->rigid_spread > 0.0 ? float(g->rigid_turn / g->rigid_spread) : 0.0f);
        for (int32_t k = 0; k < g->count; ++k) {
            const size_t i = size_t(g->first + k);
            s.position[i] = c + b2Mul(q, g->rest[size_t(k)]);
            s.velocity[i] = v + b2Cross(w, s.position[i] - c);
        }
        g->angle = angle;
        g->position = c + b2Mul(q, g->origin_offset);
    }

    particles_compact(s);
}

void particles_compact(PhysicsParticles& s)
{
    bool any = false;
    for (uint32_t f : s.flags)
        if (f & PARTICLE_ZOMBIE) {
            any = true;
            break;
        }
    bool empty_group = false;
    for (PhysicsParticleGroup* g : s.slots)
        if (g && g->count == 0) empty_group = true;
    if (!any && !empty_group) return;
    std::vector<PhysicsParticleGroup*> groups = all_groups(s);
    if (any) {
        // Rest places of the surviving members of each group, in order.
        for (PhysicsParticleGroup* g : groups) {
            size_t kept = 0;
            for (int32_t k = 0; k < g->count; ++k)
                if (!(s.flags[size_t(g->first + k)] & PARTICLE_ZOMBIE)) g->rest[kept++] = g->rest[size_t(k)];
            g->rest.resize(kept);
        }
        std::vector<int32_t> order;
        order.reserve(size_t(s.count()));
        for (int32_t i = 0; i < s.count(); ++i)
            if (!(s.flags[size_t(i)] & PARTICLE_ZOMBIE)) order.push_back(i);
        apply_order(s, order);
        ranges_from_particles(s, groups);
    }
    // Groups destroy themselves with their last particle: their slots become free.
    for (PhysicsParticleGroup* g : groups)
        if (g->count == 0) erase_group(s, g);
}
