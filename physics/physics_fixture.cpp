// physics/physics_fixture.cpp: fixture builders, collision categories and binding.
#include "physics/physics_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "data/object_definition.h"
#include "data/object_table.h"
#include "physics/physics_body.h"
#include "physics/physics_world.h"
#include "runtime/error.h"
#include "runtime/instance.h"

namespace {

// Turns numbered shape builders into Box2D fixtures on the bodies of instances. A builder is
// created, given a shape, then points if that shape is a polygon or chain, and finally bound;
// g_builders owns it until it is deleted. Binding validates the shape, claims a category slot in
// the world from the object's collision pairs, makes or reuses the body and adds the fixtures. The
// engine clones shapes, so bound fixtures outlive their builder and one builder can serve several
// instances. Linking categories also changes the masks of bodies bound earlier, so a new body
// triggers a refresh of the filters.
std::unordered_map<int32_t, PhysicsFixture*> g_builders;
constexpr int32_t FIRST_FIXTURE_ID = 1;
int32_t g_next_builder_id = FIRST_FIXTURE_ID;

bool fixture_finite(float v) { return std::isfinite(v); }

// Falls back to a placeholder when the hook is unset or knows no name, so the %s formats below
// never receive null.
const char* name_of(int32_t object)
{
    const char* n = g_instance_world.object_name ? g_instance_world.object_name(object) : nullptr;
    return n ? n : "<undefined>";
}

// Returns the builder to the shapeless state but keeps id, friction, density and the other
// settings. The shape comes from new and the points from calloc or realloc, hence the two ways of
// releasing them. Makers call this before they set kind and closed, because both are reset here.
void clear_shape(PhysicsFixture* f)
{
    delete f->shape;
    f->shape = nullptr;
    std::free(f->points);
    f->points = nullptr;
    f->point_count = f->point_capacity = 0;
    f->kind = PHYSICS_SHAPE_NONE;
    f->closed = false;
}

// Overwrites the points pointer without freeing it, so clear_shape must have run first. The array
// comes from the C allocator because physics_fixture_add_point grows it with realloc.
void fresh_points(PhysicsFixture* f, int32_t capacity)
{
    f->points = static_cast<b2Vec2*>(std::calloc(size_t(capacity), sizeof(b2Vec2)));
    f->point_capacity = capacity;
    f->point_count = 0;
}

// Cross product of edge i with the vector from its start to point j: positive when j lies left of
// the edge. The modulo makes the last point's edge end at point 0. For the edge (0,0) to (1,0) and
// the point (0,1) the result is 1*1 - 0*0 = 1.
float cross_at(const b2Vec2* p, int32_t i, int32_t j, int32_t n)
{
    const b2Vec2& a = p[i];
    const b2Vec2& b = p[(i + 1) % n];
    return (b.x - a.x) * (p[j].y - a.y) - (b.y - a.y) * (p[j].x - a.x);
}

// Every point left of every edge by more than the tolerance: convex, counter-clockwise in engine
// terms, no repeated or collinear points.
bool convex(const PhysicsFixture* f)
{
    const int32_t n = f->point_count;
    // One or two points cannot be judged yet, so they pass; this lets a polygon be built up point
    // by point. Binding checks the minimum count itself.
    if (n < 3) return true;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            // The edge's own two ends have a cross product of zero and would fail the test.
            if (j == i || j == (i + 1) % n) continue;
            // Written as a negated "greater than" so that a NaN product also counts as not convex.
            if (!(cross_at(f->points, i, j, n) > PHYSICS_CONVEX_TOLERANCE)) return false;
        }
    return true;
}

// Compares neighbouring points only, by squared distance to avoid a root: with a slop of 0.005 m
// the limit is 0.000025. A loop also has a segment from the last point back to the first, so that
// pair is tested as well.
bool points_apart(const b2Vec2* p, int32_t n, bool loop)
{
    const float slop2 = b2_linearSlop * b2_linearSlop;
    for (int32_t i = 1; i < n; ++i)
        if (b2DistanceSquared(p[i - 1], p[i]) <= slop2) return false;
    if (loop && n > 1 && b2DistanceSquared(p[n - 1], p[0]) <= slop2) return false;
    return true;
}

// Climbs from an object to the ancestor whose category it shares: the parent while the parent
// has exactly as many collision partners.
int32_t partner_count(int32_t object)
{
    int32_t n = 0, a = 0, b = 0;
    const int32_t pairs = g_physics_world_hooks.collision_pair_count ? g_physics_world_hooks.collision_pair_count() : 0;
    for (int32_t k = 0; k < pairs; ++k) {
        g_physics_world_hooks.collision_pair(k, &a, &b);
        if (a == object && b != -1) ++n;
        else if (b == object && a != -1) ++n;
    }
    return n;
}

// Walks up the parents while the parent exists and has the same partner count n, so that a child
// which adds no collision events shares its parent's slot. With n = 2, a parent with 2 partners is
// climbed to and a grandparent with 3 stops the walk. Only the counts are compared, not which
// objects the partners are. The guard ends the loop should the parent links form a cycle.
int32_t category_root(int32_t object, int32_t n)
{
    int32_t root = object;
    for (int guard = 0; guard < 100000; ++guard) {
        const ObjectDefinition* d = object_get(root);
        if (!d || d->parent_index < 0 || !object_get(d->parent_index)) break;
        if (partner_count(d->parent_index) != n) break;
        root = d->parent_index;
    }
    return root;
}

// A positive density wins over the kinematic flag; the flag matters only at density 0.
b2BodyType type_for(const PhysicsFixture* f)
{
    if (f->density > 0.0f) return b2_dynamicBody;
    return f->kinematic ? b2_kinematicBody : b2_staticBody;
}

// The engine's chain over the points. An open chain's ends get ghost points folded back onto its
// first and last segments: no neighbour bends the normals there, so a body meets an end all round,
// as it would a lone segment's.
void chain_shape_set(b2ChainShape& shape, const b2Vec2* points, int32_t count, bool closed)
{
    if (closed) shape.CreateLoop(points, count);
    else shape.CreateChain(points, count, points[1], points[count - 2]);
}

void fill_def(b2FixtureDef& def, const PhysicsFixture* f)
{
    def.friction = f->friction;
    def.restitution = f->restitution;
    def.density = f->density;
    def.isSensor = f->sensor;
    // The engine's group index is 16 bits wide. A plain cast would turn 40000 into -25536, and the
    // sign decides whether members of a group always or never collide; clamping gives 32767 and
    // keeps the sign.
    def.filter.groupIndex = int16_t(f->group < INT16_MIN ? INT16_MIN : f->group > INT16_MAX ? INT16_MAX : f->group);
}

}  // namespace

PhysicsFixture* physics_fixture_create()
{
    auto* f = new PhysicsFixture;
    f->id = g_next_builder_id++;
    g_builders[f->id] = f;
    return f;
}

PhysicsFixture* physics_fixture_find(int32_t id)
{
    auto it = g_builders.find(id);
    return it == g_builders.end() ? nullptr : it->second;
}

// False for an unknown id. Fixtures already bound from this builder stay on their bodies, since
// the engine holds its own copy of the shape.
bool physics_fixture_delete(int32_t id)
{
    auto it = g_builders.find(id);
    if (it == g_builders.end()) return false;
    clear_shape(it->second);
    delete it->second;
    g_builders.erase(it);
    return true;
}

void physics_fixtures_free_all()
{
    for (auto& [id, f] : g_builders) {
        clear_shape(f);
        delete f;
    }
    g_builders.clear();
}

// Expects an empty g_builders: physics_fixture_create stores by id, so a builder still registered
// under a reused id would drop out of the map and never be freed.
void physics_fixture_ids_reset() { g_next_builder_id = FIRST_FIXTURE_ID; }

bool physics_fixture_make_circle(PhysicsFixture* f, float radius)
{
    if (!fixture_finite(radius) || radius < 0.0f) {
        physics_refuse("Physics fixture: a circle's radius must be a finite number of at least 0");
        return false;
    }
    // Runs after the checks, so that a refused radius leaves the previous shape in place; the box
    // and edge makers keep the same order.
    clear_shape(f);
    auto* c = new b2CircleShape;
    c->m_radius = radius;
    f->shape = c;
    f->kind = PHYSICS_SHAPE_CIRCLE;
    return true;
}

bool physics_fixture_make_box(PhysicsFixture* f, float hw, float hh)
{
    if (!fixture_finite(hw) || !fixture_finite(hh) || hw < b2_linearSlop || hh < b2_linearSlop) {
        physics_refuse("Physics fixture: a box's half extents must be finite and at least 0.005 m");
        return false;
    }
    clear_shape(f);
    auto* p = new b2PolygonShape;
    p->SetAsBox(hw, hh);
    f->shape = p;
    f->kind = PHYSICS_SHAPE_BOX;
    return true;
}

bool physics_fixture_make_edge(PhysicsFixture* f, float x1, float y1, float x2, float y2)
{
    if (!fixture_finite(x1) || !fixture_finite(y1) || !fixture_finite(x2) || !fixture_finite(y2) ||
        b2DistanceSquared(b2Vec2(x1, y1), b2Vec2(x2, y2)) <= b2_linearSlop * b2_linearSlop) {
        physics_refuse("Physics fixture: an edge needs finite ends at least 0.005 m apart");
        return false;
    }
    clear_shape(f);
    auto* e = new b2EdgeShape;
    // A two-sided edge collides from both sides and has no ghost neighbours, unlike the segments
    // of a chain.
    e->SetTwoSided(b2Vec2(x1, y1), b2Vec2(x2, y2));
    f->shape = e;
    f->kind = PHYSICS_SHAPE_EDGE;
    fresh_points(f, 2);
    f->points[0].Set(x1, y1);
    f->points[1].Set(x2, y2);
    f->point_count = 2;
    return true;
}

// Leaves shape null: the engine polygon is built from the points at bind time. The array is
// allocated at the full limit of 8 and never grows.
void physics_fixture_make_polygon(PhysicsFixture* f)
{
    clear_shape(f);
    f->kind = PHYSICS_SHAPE_POLYGON;
    fresh_points(f, PHYSICS_POLYGON_MAX_POINTS);
}

void physics_fixture_make_chain(PhysicsFixture* f, bool closed)
{
    clear_shape(f);
    f->kind = PHYSICS_SHAPE_CHAIN;
    f->closed = closed;
    fresh_points(f, 8);
}

// Fails with an error when no shape was made, but silently for a circle, box or edge and for a
// polygon that already has its 8 points. Only chains grow without a fixed limit.
bool physics_fixture_add_point(PhysicsFixture* f, float x, float y)
{
    if (f->kind == PHYSICS_SHAPE_NONE) {
        runtime_error_fmt("Physics fixture %d: add a point only after making a polygon or chain shape", f->id);
        return false;
    }
    if (f->kind != PHYSICS_SHAPE_POLYGON && f->kind != PHYSICS_SHAPE_CHAIN) return false;
    if (!fixture_finite(x) || !fixture_finite(y)) {
        physics_refuse("Physics fixture: a point must be finite");
        return false;
    }
    if (f->kind == PHYSICS_SHAPE_POLYGON) {
        if (f->point_count >= PHYSICS_POLYGON_MAX_POINTS) return false;
        f->points[f->point_count++].Set(x, y);
        // Tested after the point is stored, as convexity concerns the whole outline. With y
        // pointing down the screen, (0,0), (1,0), (1,1) runs clockwise to the eye and gives a
        // cross product of +1, which passes.
        if (convex(f)) return true;
        char text[160];
        std::snprintf(text, sizeof text,
                      "Physics fixture %d: the polygon is not convex (add points clockwise on screen, no three in a line)",
                      f->id);
        runtime_error(text, true);
        return false;
    }
    if (f->point_count >= f->point_capacity) {
        // Grows by half: 8, 12, 18, 27. This relies on the starting capacity of 8, since 1 * 3 / 2
        // would stay at 1.
        const int32_t capacity = f->point_count * 3 / 2;
        // Held in a separate pointer so that a failed realloc leaves the old array owned and
        // intact.
        auto* grown = static_cast<b2Vec2*>(std::realloc(f->points, sizeof(b2Vec2) * size_t(capacity)));
        if (!grown) return false;
        f->points = grown;
        f->point_capacity = capacity;
    }
    f->points[f->point_count++].Set(x, y);
    return true;
}

bool physics_fixture_set_density(PhysicsFixture* f, float v)
{
    if (!fixture_finite(v) || v < 0.0f) {
        physics_refuse("Physics fixture: density must be a finite number of at least 0");
        return false;
    }
    f->density = v;
    return true;
}

bool physics_fixture_set_friction(PhysicsFixture* f, float v)
{
    if (!fixture_finite(v)) {
        physics_refuse("Physics fixture: friction must be finite");
        return false;
    }
    // A negative friction is raised to 0 and still counts as success.
    f->friction = v < 0.0f ? 0.0f : v;
    return true;
}

bool physics_fixture_set_restitution(PhysicsFixture* f, float v)
{
    if (!fixture_finite(v)) {
        physics_refuse("Physics fixture: restitution must be finite");
        return false;
    }
    f->restitution = v;
    return true;
}

// Both damping values reach the engine only when binding creates a body; a fixture added to an
// existing body leaves that body's damping alone.
bool physics_fixture_set_linear_damping(PhysicsFixture* f, float v)
{
    if (!fixture_finite(v)) {
        physics_refuse("Physics fixture: damping must be finite");
        return false;
    }
    f->linear_damping = v;
    return true;
}

bool physics_fixture_set_angular_damping(PhysicsFixture* f, float v)
{
    if (!fixture_finite(v)) {
        physics_refuse("Physics fixture: damping must be finite");
        return false;
    }
    f->angular_damping = v;
    return true;
}

// More than a lookup: it may claim a free slot in the world and it links masks in both directions.
// A pair naming the object twice is counted once and links the slot to itself, so instances of
// that object can collide with one another.
int32_t physics_category_for_object(PhysicsWorld* w, int32_t object)
{
    std::vector<int32_t> partners;
    int32_t a = 0, b = 0;
    const int32_t pairs = g_physics_world_hooks.collision_pair_count ? g_physics_world_hooks.collision_pair_count() : 0;
    for (int32_t k = 0; k < pairs; ++k) {
        g_physics_world_hooks.collision_pair(k, &a, &b);
        if (a == object && b != -1) partners.push_back(b);
        else if (b == object && a != -1) partners.push_back(a);
    }
    const int32_t n = int32_t(partners.size());
    if (n == 0) return -1;
    const int32_t root = category_root(object, n);
    int32_t slot = -1;
    for (int32_t s = 0; s < PHYSICS_CATEGORY_COUNT && slot < 0; ++s)
        if (w->categories[s].object == root) slot = s;
    // Runs only when the root holds no slot yet. The slot number is also the bit number, so slot 3
    // gets the bit 8.
    for (int32_t s = 0; s < PHYSICS_CATEGORY_COUNT && slot < 0; ++s)
        if (w->categories[s].object < 0) {
            slot = s;
            w->categories[s] = {root, 1u << s, 0u};
        }
    if (slot < 0) {
        char text[256];
        std::snprintf(text, sizeof text, "Physics: more than 32 collision categories in one world (object %s)",
                      name_of(root));
        runtime_error(text, false);
        return -1;
    }
    // A partner's category is its root's: a child sharing its parent's slot is linked too.
    PhysicsCategorySlot& mine = w->categories[slot];
    // Partners without a slot yet are passed over; when one is bound later, its own call makes the
    // link from the other side.
    for (int32_t p : partners) {
        const int32_t proot = category_root(p, partner_count(p));
        for (int32_t s = 0; s < PHYSICS_CATEGORY_COUNT; ++s)
            if (w->categories[s].object == proot) {
                mine.mask |= w->categories[s].bit;
                w->categories[s].mask |= mine.bit;
            }
    }
    return slot;
}

void physics_filters_refresh(PhysicsWorld* w)
{
    for (b2Body* b = w->engine->GetBodyList(); b; b = b->GetNext()) {
        Instance* i = physics_body_instance(b);
        if (!i || !i->physics_body || i->physics_body->category_slot < 0) continue;
        const PhysicsCategorySlot& s = w->categories[i->physics_body->category_slot];
        for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
            physics_fixture_filter_set(f, s.bit, s.mask);
            f->Refilter();
        }
    }
}

// Checks everything that can be refused before a category is claimed or a body is made, so a
// failed bind leaves the world as it was.
int32_t physics_bind_fixture(PhysicsWorld* w, PhysicsFixture* f, Instance* inst, float ox, float oy)
{
    if (!w || !f || !inst) return -1;
    if (w->engine->IsLocked()) {
        physics_refuse("Physics: bodies and fixtures cannot change during a world step");
        return -1;
    }
    if (f->kind == PHYSICS_SHAPE_NONE) {
        char text[256];
        std::snprintf(text, sizeof text, "Physics fixture %d has no shape (binding to object %s)", f->id,
                      name_of(inst->object_index));
        runtime_error(text, true);
        return -1;
    }
    // Finalise: polygons need 3 or more points apart from each other; chains 2 (loops 3).
    if (f->kind == PHYSICS_SHAPE_POLYGON) {
        if (f->point_count <= 2) {
            char text[1024];
            std::snprintf(text, sizeof text, "Physics fixture %d: a polygon needs at least 3 points (object %s)", f->id,
                          name_of(inst->object_index));
            runtime_error(text, true);
            return -1;
        }
        if (!convex(f) || !points_apart(f->points, f->point_count, true)) {
            physics_refuse("Physics fixture: the polygon's points must be convex and at least 0.005 m apart");
            return -1;
        }
        // Rebuilt at each bind, because points may have been added since the previous one.
        delete f->shape;
        auto* p = new b2PolygonShape;
        p->Set(f->points, f->point_count);
        f->shape = p;
    } else if (f->kind == PHYSICS_SHAPE_CHAIN) {
        if (f->point_count < (f->closed ? 3 : 2) || !points_apart(f->points, f->point_count, f->closed)) {
            physics_refuse("Physics fixture: a chain needs 2 points (a loop 3), each at least 0.005 m from the next");
            return -1;
        }
    }
    if (!fixture_finite(inst->x) || !fixture_finite(inst->y) || !fixture_finite(inst->angle) || !fixture_finite(ox) || !fixture_finite(oy)) {
        physics_refuse("Physics: the instance's position, angle and offsets must be finite to bind a fixture");
        return -1;
    }

    // Comes before the mask is read, since this call adds the partners' bits to it. Without a
    // slot, bit and mask are both 0 and match no category.
    const int32_t slot = physics_category_for_object(w, inst->object_index);
    const uint32_t category = slot < 0 ? 0u : w->categories[slot].bit;
    const uint32_t mask = slot < 0 ? 0u : w->categories[slot].mask;
    const b2BodyType type = type_for(f);

    b2Body* body = nullptr;
    const bool fresh = inst->physics_body == nullptr;
    if (!fresh) {
        body = inst->physics_body->engine;
        // A body left without fixtures takes its type from this builder; with fixtures present it
        // keeps the type it has.
        if (!body->GetFixtureList()) body->SetType(type);
    } else {
        b2BodyDef bd;
        bd.type = type;
        bd.linearDamping = f->linear_damping;
        bd.angularDamping = f->angular_damping;
        bd.awake = f->awake;
        bd.userData.pointer = reinterpret_cast<uintptr_t>(inst);
        // Instance angles are degrees and turn the opposite way to the engine's radians, so 90
        // becomes about -1.571.
        const float a = inst->angle * float(-M_PI / 180.0);
        bd.angle = a;
        float rx = 0.0f, ry = 0.0f;
        if (ox != 0.0f || oy != 0.0f) {
            // Rotates the offset by the body's angle, so that it stays fixed relative to the
            // instance. At 90 degrees (a = -1.571) the offset (10, 0) becomes (0, -10), which puts
            // the body 10 units further along y than the instance.
            rx = ox * std::cos(a) - oy * std::sin(a);
            ry = ox * std::sin(a) + oy * std::cos(a);
        }
        bd.position.Set((inst->x - rx) * w->scale, (inst->y - ry) * w->scale);
        body = w->engine->CreateBody(&bd);
    }

    b2FixtureDef def;
    fill_def(def, f);
    b2Fixture* made[2] = {};
    int32_t made_count = 0;
    if (f->kind == PHYSICS_SHAPE_CHAIN) {
        // The engine's chain keeps each segment's neighbours, so that a body crossing a join meets
        // one segment only, but each segment collides from its front only (the right of its
        // direction, engine terms). The chain is made twice, once as given and once reversed,
        // under one fixture number: a body on either side meets the copy whose front faces it.
        std::vector<b2Vec2> reversed(f->points, f->points + f->point_count);
        std::reverse(reversed.begin(), reversed.end());
        // Locals are enough here, because CreateFixture clones the shape it is given.
        b2ChainShape forward, backward;
        chain_shape_set(forward, f->points, f->point_count, f->closed);
        chain_shape_set(backward, reversed.data(), f->point_count, f->closed);
        def.shape = &forward;
        made[made_count++] = body->CreateFixture(&def);
        def.shape = &backward;
        made[made_count++] = body->CreateFixture(&def);
        physics_world_chain_copy(w, made[0], made[1]);
    } else {
        def.shape = f->shape;
        made[made_count++] = body->CreateFixture(&def);
    }
    for (int32_t k = 0; k < made_count; ++k) {
        // The engine's own filter fields hold 16 bits, too few for 32 categories, so bit and mask
        // are set per fixture after creation. Refilter then makes the engine reconsider contacts.
        physics_fixture_filter_set(made[k], category, mask);
        made[k]->Refilter();
    }
    if (fresh) inst->physics_body = physics_body_init(w, body, slot, ox, oy);
    const int32_t number = physics_body_fixture_register_all(inst->physics_body, made, made_count);
    // A new body may have added its bit to the masks of other categories, and fixtures bound
    // earlier still carry the old values.
    if (fresh) physics_filters_refresh(w);
    return number;
}
