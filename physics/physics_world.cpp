// physics/physics_world.cpp: a room's rigid-body world: scale, update speed, categories,
// recorded contact pairs and the step that moves the instances.
#include "physics/physics_world.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "data/game_options.h"
#include "physics/physics_body.h"
#include "physics/physics_joint.h"
#include "physics/physics_particles.h"
#include "runtime/error.h"
#include "runtime/event_types.h"
#include "runtime/instance.h"
#include "runtime/log.h"
#include "runtime/profiler_samples.h"
#include "runtime/world_services.h"

// Rigid-body worlds are built, stepped once per frame and torn down here, with the results written
// back to game instances. During engine steps the listener files touching fixtures in a pair
// array, found through a hash index. After stepping, positions and angles are copied to the
// instances, then the pairs are popped one by one and turned into collision events. Contact
// queries answer from the pair whose event is running, held in current_pair. Code that destroys a
// fixture must call the forget functions first, because pairs hold raw fixture pointers until
// their events have run.
PhysicsWorldHooks g_physics_world_hooks;

namespace {

// Pair slots added each time the array is full, and also its starting capacity.
constexpr int32_t PAIR_GROWTH = 10;
// The profiler's phase and id of one physics world step.
constexpr int PROFILE_PHASE_PHYSICS = 6;
constexpr int PROFILE_WORLD_STEP = 6;

// Measures one world step while the profiler samples, whichever way the step returns.
struct StepSample {
    StepSample() { profiler_sample_begin(PROFILE_PHASE_PHYSICS, PROFILE_WORLD_STEP); }
    ~StepSample() { profiler_sample_end(); }
};

// Either this flag or g_physics_assert_requested turns on the context text in refusals.
bool g_assert_hook_installed = false;
char g_assert_context[512] = {};

// Orders the two addresses first, so (a, b) and (b, a) give the same hash and a pair is found
// whichever way round the engine reports it.
size_t pair_hash(const b2Fixture* a, const b2Fixture* b)
{
    uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    if (x > y) std::swap(x, y);
    // Fixture addresses are aligned and differ little in their low bits, while a slot is chosen by
    // the low bits alone; the multiplications and shifts spread the differences into them.
    uint64_t h = uint64_t(x) * 0x9E3779B97F4A7C15ull ^ (uint64_t(y) + 0x632BE59BD9B4E019ull + (uint64_t(x) << 6));
    h ^= h >> 29;
    return size_t(h * 0xBF58476D1CE4E5B9ull >> 17);
}

// Linear probing from the hash slot to the first empty one. It ends only because the table is kept
// at least half empty, and the mask works only for a power-of-two size. The index stores pair
// numbers, not pointers, so it stays valid when realloc moves the array.
void index_insert(PhysicsWorld* w, int32_t pair)
{
    const size_t mask = size_t(w->pair_index_size) - 1;
    size_t slot = pair_hash(w->pairs[pair].fixture_a, w->pairs[pair].fixture_b) & mask;
    while (w->pair_index[slot] >= 0) slot = (slot + 1) & mask;
    w->pair_index[slot] = pair;
}

// Keeps the index at least twice the pair capacity (a power of two), rebuilding it on growth.
void index_fit(PhysicsWorld* w)
{
    // With capacity 10 the table has 32 slots; capacity 20 needs 40 and so gets 64, which still
    // serves capacity 30.
    if (w->pair_index_size >= 2 * w->pair_capacity) return;
    int32_t size = 32;
    while (size < 2 * w->pair_capacity) size *= 2;
    // Old entries are not copied: their slots depended on the old mask, so every pair is inserted
    // again below.
    std::free(w->pair_index);
    w->pair_index = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * size_t(size)));
    w->pair_index_size = size;
    // Filling with 0xFF bytes makes each int32_t -1, the empty mark.
    std::memset(w->pair_index, 0xFF, sizeof(int32_t) * size_t(size));
    for (int32_t i = 0; i < w->pair_count; ++i) index_insert(w, i);
}

// The fixture a contact with `f` is recorded under: the chain when `f` is a chain's reversed
// copy, else `f` itself.
b2Fixture* pair_key(const PhysicsWorld* w, b2Fixture* f)
{
    if (w->chain_copies.empty()) return f;
    const auto it = w->chain_copies.find(f);
    return it == w->chain_copies.end() ? f : it->second;
}

// Looks the fixture pair up in the index and appends the contact's manifold to it, or opens a new
// pair when there is none. The collision event thus runs once per pair and frame, however many
// manifolds were collected.
void record_contact(PhysicsWorld* w, b2Contact* contact)
{
    b2Fixture* fa = pair_key(w, contact->GetFixtureA());
    b2Fixture* fb = pair_key(w, contact->GetFixtureB());
    // A contact without points (a sensor's) leaves the world manifold as it was: zero it first.
    b2WorldManifold wm;
    wm.normal.SetZero();
    for (b2Vec2& p : wm.points) p.SetZero();
    // The result is in metres; the contact queries convert points to pixels when asked.
    contact->GetWorldManifold(&wm);
    PhysicsWorldManifold out;
    out.normal_x = wm.normal.x;
    out.normal_y = wm.normal.y;
    for (int k = 0; k < 2; ++k) {
        out.points[k][0] = wm.points[k].x;
        out.points[k][1] = wm.points[k].y;
    }
    index_fit(w);
    const size_t mask = size_t(w->pair_index_size) - 1;
    for (size_t slot = pair_hash(fa, fb) & mask; w->pair_index[slot] >= 0; slot = (slot + 1) & mask) {
        PhysicsContactPair& p = w->pairs[w->pair_index[slot]];
        if ((p.fixture_a == fa && p.fixture_b == fb) || (p.fixture_a == fb && p.fixture_b == fa)) {
            if (p.manifold_count >= PHYSICS_MANIFOLDS_PER_PAIR) {
                if (g_log_debug) g_log_debug->print("Physics: a contact pair touched more than 8 times this frame; manifold dropped\n");
                return;
            }
            // The local and world forms share one index: a point count read from manifolds[i] says
            // how many entries of world_manifolds[i].points are valid.
            p.manifolds[p.manifold_count] = *contact->GetManifold();
            p.world_manifolds[p.manifold_count] = out;
            ++p.manifold_count;
            return;
        }
    }
    if (w->pair_count == w->pair_capacity) {
        const int32_t capacity = w->pair_capacity + PAIR_GROWTH;
        auto* grown = static_cast<PhysicsContactPair*>(std::realloc(w->pairs, sizeof(PhysicsContactPair) * size_t(capacity)));
        // A failed realloc leaves the old array intact and in use; only this contact goes
        // unrecorded.
        if (!grown) return;
        w->pairs = grown;
        w->pair_capacity = capacity;
    }
    const int32_t at = w->pair_count++;
    PhysicsContactPair& p = w->pairs[at];
    // Memory gained from realloc is not initialised, so the count and both fixtures must be set
    // here. Manifold slots at or past manifold_count hold nothing meaningful.
    p.manifold_count = 1;
    p.fixture_a = fa;
    p.fixture_b = fb;
    p.manifolds[0] = *contact->GetManifold();
    p.world_manifolds[0] = out;
    // The pair is already counted, so a rebuild picks it up; inserting it as well would put it in
    // the index twice.
    if (w->pair_index_size < 2 * w->pair_capacity) index_fit(w);
    else index_insert(w, at);
}

bool finite2(float a, float b) { return std::isfinite(a) && std::isfinite(b); }

// Shared by both ways of creating a world. The pair array comes from calloc because it later grows
// with realloc, so it must be released with free. The index is not built until the first contact
// is recorded.
PhysicsWorld* make_world(float scale, int32_t update_speed, b2Vec2 gravity)
{
    auto* w = new PhysicsWorld;
    w->scale = scale;
    w->update_speed = update_speed;
    w->pair_capacity = PAIR_GROWTH;
    w->pairs = static_cast<PhysicsContactPair*>(std::calloc(size_t(PAIR_GROWTH), sizeof(PhysicsContactPair)));
    w->engine = new b2World(gravity);
    w->listener = new PhysicsContactListener(w);
    w->filter = new PhysicsContactFilter;
    // Box2D only borrows the listener and filter; the world owns them and deletes them after the
    // engine.
    w->engine->SetContactListener(w->listener);
    w->engine->SetContactFilter(w->filter);
    w->particles = new PhysicsParticles;
    return w;
}

// The running pair when the instance is one of its two.
const PhysicsContactPair* pair_of(const PhysicsWorld* w, const Instance* instance)
{
    const PhysicsContactPair* p = w ? w->current_pair : nullptr;
    if (!p || !p->fixture_a || !p->fixture_b) return nullptr;
    if (physics_body_instance(p->fixture_a->GetBody()) == instance) return p;
    if (physics_body_instance(p->fixture_b->GetBody()) == instance) return p;
    return nullptr;
}

// The manifold holding point k, and k's index inside it; -1 when k is past the last point.
int32_t manifold_of(const PhysicsContactPair* p, int32_t k, int32_t* within)
{
    if (k < 0) return -1;
    int32_t start = 0;
    for (int32_t i = 0; i < p->manifold_count; ++i) {
        const int32_t n = p->manifolds[i].pointCount;
        if (k < start + n) {
            *within = k - start;
            return i;
        }
        start += n;
    }
    return -1;
}

}  // namespace

void PhysicsContactListener::BeginContact(b2Contact* contact)
{
    const b2Fixture* a = contact->GetFixtureA();
    const b2Fixture* b = contact->GetFixtureB();
    // Solid contacts are left to PostSolve, or they would be recorded twice. Sensor contacts are
    // never solved, so this is their one chance: they are recorded when the overlap begins, not
    // while it lasts.
    if (!a->IsSensor() && !b->IsSensor()) return;
    // A sensor overlaps both sides of a chain segment alike: the chain's own contact is recorded,
    // its reversed copy's would only repeat it.
    if (physics_world_is_chain_copy(world_, a) || physics_world_is_chain_copy(world_, b)) return;
    record_contact(world_, contact);
}

// Runs for each solved contact in every engine step, so a frame of several steps adds several
// manifolds to the same pair.
void PhysicsContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*)
{
    record_contact(world_, contact);
}

bool PhysicsContactFilter::ShouldCollide(b2Fixture* a, b2Fixture* b)
{
    const int16_t ga = a->GetFilterData().groupIndex;
    const int16_t gb = b->GetFilterData().groupIndex;
    // A shared non-zero group decides alone: 2 and 2 collide, -1 and -1 do not. Different groups,
    // or group 0, fall through to the masks.
    if (ga == gb && ga != 0) return ga > 0;
    // Both sides must accept. Category 1 with mask 2 against category 2 with mask 0 passes the
    // first test but fails the second, so they do not collide.
    return (physics_fixture_mask(a) & physics_fixture_category(b)) != 0 &&
           (physics_fixture_mask(b) & physics_fixture_category(a)) != 0;
}

void physics_fixture_filter_set(b2Fixture* fixture, uint32_t category, uint32_t mask)
{
    // The category takes the low 32 bits and the mask the high 32, which needs a 64-bit uintptr_t.
    // Category 1 with mask 3 is stored as 0x0000000300000001. Both words are replaced together.
    fixture->GetUserData().pointer = uintptr_t(category) | (uintptr_t(mask) << 32);
}

uint32_t physics_fixture_category(const b2Fixture* fixture)
{
    return uint32_t(const_cast<b2Fixture*>(fixture)->GetUserData().pointer & 0xFFFFFFFFu);
}

uint32_t physics_fixture_mask(const b2Fixture* fixture)
{
    return uint32_t(const_cast<b2Fixture*>(fixture)->GetUserData().pointer >> 32);
}

// For tests: the options file and command line sit below physics and set g_physics_assert_requested instead.
void physics_set_assert_handler()
{
    g_assert_hook_installed = true;
    g_assert_context[0] = 0;
}

static bool assert_hook_installed() { return g_assert_hook_installed || g_physics_assert_requested; }

void physics_assert_context_set(const char* text)
{
    if (!assert_hook_installed()) return;
    // Null text clears the context, and later refusals are then reported without the bracketed
    // part.
    std::snprintf(g_assert_context, sizeof g_assert_context, "%s", text ? text : "");
}

void physics_refuse(const char* text)
{
    char message[1024];
    if (assert_hook_installed() && g_assert_context[0])
        std::snprintf(message, sizeof message, "%s (%s)", text, g_assert_context);
    else
        std::snprintf(message, sizeof message, "%s", text);
    runtime_error(message, false);
}

PhysicsWorld* physics_world_init(float scale, int32_t update_speed)
{
    // Written as a negated test so that NaN is refused along with zero, negative and infinite
    // scales.
    if (!(std::isfinite(scale) && scale > 0.0f)) {
        physics_refuse("Physics world: the pixel-to-metre scale must be a positive number");
        return nullptr;
    }
    if (update_speed <= 0) {
        physics_refuse("Physics world: the update speed must be positive");
        return nullptr;
    }
    return make_world(scale, update_speed, b2Vec2(0.0f, 10.0f));
}

// Bodies, recorded pairs, categories and the paused state are not carried over; those start at
// their defaults.
PhysicsWorld* physics_world_init_copy(const PhysicsWorld* source)
{
    if (!source) return nullptr;
    PhysicsWorld* w = make_world(source->scale, source->update_speed, source->engine->GetGravity());
    w->iterations = source->iterations;
    return w;
}

void physics_world_free(PhysicsWorld* w)
{
    if (!w) return;
    // Groups and particles first: every slot emptied.
    delete w->particles;
    w->particles = nullptr;
    // Destroying bodies ends their contacts, which Box2D would report to the listener.
    w->engine->SetContactListener(nullptr);
    // Every instance whose body lives in this world loses its record, whichever room is current;
    // the body's joints go with it, destroyed through this world.
    for (b2Body* b = w->engine->GetBodyList(); b;) {
        // Taken before the release, after which b may no longer be followed.
        b2Body* next = b->GetNext();
        Instance* i = physics_body_instance(b);
        // The record is dropped only when it really refers to this engine body; the instance may
        // hold a record for another one.
        if (i && i->physics_body && physics_body_engine(i->physics_body) == b) {
            PhysicsBody* record = i->physics_body;
            i->physics_body = nullptr;
            physics_body_release(record);
        }
        b = next;
    }
    physics_joints_forget_world(w);
    delete w->engine;
    delete w->listener;
    delete w->filter;
    delete w->debug_draw;
    std::free(w->pairs);
    std::free(w->pair_index);
    delete w;
}

bool physics_set_gravity(PhysicsWorld* w, float x, float y)
{
    if (!w) return false;
    if (!finite2(x, y)) {
        physics_refuse("Physics world: gravity must be finite");
        return false;
    }
    // The engine is locked while it steps, which includes the contact callbacks.
    if (w->engine->IsLocked()) {
        physics_refuse("Physics world: gravity cannot change during a step");
        return false;
    }
    w->engine->SetGravity(b2Vec2(x, y));
    // Sleeping bodies are not moved by gravity, so they must be woken to feel the new one. Zero
    // gravity gives them no reason to move, and they may sleep on.
    if (x != 0.0f || y != 0.0f)
        for (b2Body* b = w->engine->GetBodyList(); b; b = b->GetNext())
            if (b->GetType() == b2_dynamicBody) b->SetAwake(true);
    return true;
}

bool physics_world_set_update_speed(PhysicsWorld* w, int32_t speed)
{
    if (!w) return false;
    if (speed <= 0) {
        physics_refuse("Physics world: the update speed must be positive");
        return false;
    }
    // Read at the start of the next frame's stepping; the engine itself holds no step rate.
    w->update_speed = speed;
    return true;
}

// The order matters: paths place their bodies, dead instances lose theirs, the engine steps,
// instances take the new positions, and only then do collision events run, so that they see the
// moved instances.
void physics_world_step_frame(PhysicsWorld* w, Instance* instances, int32_t rate, bool paths)
{
    if (!w) return;
    const StepSample sample;
    if (rate <= 0) return;
    if (paths && g_physics_world_hooks.path_step) {
        for (Instance* i = instances; i; i = i->room_next) {
            if (i->flags & INSTANCE_DESTROYED) continue;
            if (g_physics_world_hooks.path_step(i)) g_world_services.event_perform(i, i, EVENT_OTHER, OTHER_PATH_END);
            if (i->physics_body) {
                b2Body* b = physics_body_engine(i->physics_body);
                // Bodies that are not dynamic follow the path, so they are placed at the
                // instance's position, turned from pixels to metres. Dynamic bodies are left to
                // the engine.
                if (b && b->GetType() != b2_dynamicBody) {
                    b->SetTransform(b2Vec2(i->x * w->scale, i->y * w->scale), b->GetAngle());
                    b->SetAwake(true);
                }
            }
        }
    }
    // A paused world still advances paths; everything after this point waits.
    if (w->paused) return;

    for (b2Body* b = w->engine->GetBodyList(); b;) {
        b2Body* next = b->GetNext();
        Instance* i = physics_body_instance(b);
        if (i) {
            if ((i->flags & INSTANCE_DESTROYED) && i->physics_body && physics_body_engine(i->physics_body) == b) {
                // The engine body goes too (with its joints): it would otherwise keep pointing at
                // the instance after the instance is freed.
                PhysicsBody* record = i->physics_body;
                // Cleared before the record is freed, so the instance never points at a freed one.
                i->physics_body = nullptr;
                physics_body_free(record);
            } else if (i->physics_body) {
                // Has to come before the engine steps, while the body is still where the last
                // frame left it.
                physics_body_note_previous(i->physics_body);
            }
        }
        b = next;
    }

    const float inverse = 1.0f / float(w->update_speed);
    // Engine steps due this frame, possibly fractional: update speed 60 at 30 frames per second
    // gives 2.
    float n = float(w->update_speed) / float(rate);
    w->stepping = true;
    while (n > 0.0f) {
        // Whole steps last 1/update_speed and the remainder is a shorter one. At speed 60 and rate
        // 40, n is 1.5: one step of 1/60 s and one of 0.5/60 s, together 1/40 s. At rate 120 a
        // single step of 1/120 s runs.
        const float dt = n > 1.0f ? inverse : n * inverse;
        // The one iteration setting serves both the velocity and the position solver.
        w->engine->Step(dt, w->iterations, w->iterations);
        particles_step(*w->particles, w->engine, dt, w);
        n -= 1.0f;
    }
    w->stepping = false;
    w->engine->ClearForces();

    const float inverse_scale = 1.0f / w->scale;
    for (b2Body* b = w->engine->GetBodyList(); b; b = b->GetNext()) {
        Instance* i = physics_body_instance(b);
        if (!i || !i->physics_body) continue;
        const b2Vec2 p = b->GetPosition();
        const float a = b->GetAngle();
        float ox = 0.0f, oy = 0.0f;
        physics_body_offsets(i->physics_body, &ox, &oy);
        // Without an offset the body's position is the instance's, and the sine and cosine can be
        // skipped.
        if (ox == 0.0f && oy == 0.0f) {
            i->x = p.x * inverse_scale;
            i->y = p.y * inverse_scale;
        } else {
            const float c = std::cos(a), s = std::sin(a);
            // The offset is in pixels and turns with the body: offset (10, 0) at a quarter turn (a
            // = pi/2) becomes (0, 10).
            i->x = p.x * inverse_scale + (ox * c - oy * s);
            i->y = p.y * inverse_scale + (ox * s + oy * c);
        }
        // Engine angles are radians and run the other way from instance angles: pi/2 becomes -90
        // degrees.
        const float degrees = a * float(-180.0 / M_PI);
        if (g_physics_world_hooks.set_angle) g_physics_world_hooks.set_angle(i, degrees);
        else i->angle = degrees;
        // Position and angle are final here, so the bounding box is marked stale before the
        // collision tree is refreshed.
        i->flags |= INSTANCE_BBOX_STALE;
        if (g_physics_world_hooks.tree_touch) g_physics_world_hooks.tree_touch(i);
    }

    while (w->pair_count > 0) {
        // Pairs are taken from the end and copied out. The copy stays valid for both events
        // whatever happens to the array, and removed fixtures are cleared in it through
        // current_pair.
        PhysicsContactPair pair = w->pairs[--w->pair_count];
        // A removed fixture leaves a null pointer, and its body can no longer be asked for.
        if (!pair.fixture_a || !pair.fixture_b) continue;
        Instance* a = physics_body_instance(pair.fixture_a->GetBody());
        Instance* b = physics_body_instance(pair.fixture_b->GetBody());
        if (!a || !b) continue;
        if ((a->flags & INSTANCE_DESTROYED) || (b->flags & INSTANCE_DESTROYED)) continue;
        // Opens the contact queries to both events of this pair; the reset after them closes the
        // queries again.
        w->current_pair = &pair;
        // The event number is the other instance's object index, so each side runs its handler for
        // the object it hit.
        g_world_services.event_perform(a, b, EVENT_COLLISION, b->object_index);
        // The first event may have removed a fixture or destroyed the other instance.
        if (pair.fixture_a && pair.fixture_b && !(b->flags & INSTANCE_DESTROYED) && !(a->flags & INSTANCE_DESTROYED))
            g_world_services.event_perform(b, a, EVENT_COLLISION, a->object_index);
        w->current_pair = nullptr;
    }
    // The entries refer to pairs that are now gone; left in place they would match next frame's
    // contacts to the wrong slots.
    if (w->pair_index) std::memset(w->pair_index, 0xFF, sizeof(int32_t) * size_t(w->pair_index_size));
}

// Sums the points of all manifolds, which bounds the k that the point and normal queries accept. A
// sensor's manifold has no points, so its events count 0.
int32_t physics_contact_count(const PhysicsWorld* w, const Instance* instance)
{
    const PhysicsContactPair* p = pair_of(w, instance);
    if (!p) return 0;
    int32_t n = 0;
    for (int32_t i = 0; i < p->manifold_count; ++i) n += p->manifolds[i].pointCount;
    return n;
}

bool physics_contact_point(const PhysicsWorld* w, const Instance* instance, int32_t k, float* x, float* y)
{
    const PhysicsContactPair* p = pair_of(w, instance);
    int32_t within = 0;
    const int32_t i = p ? manifold_of(p, k, &within) : -1;
    if (i < 0) return false;
    // Metres to pixels: with scale 0.1, a point at 3 m is reported at 30.
    const float inverse_scale = 1.0f / w->scale;
    *x = p->world_manifolds[i].points[within][0] * inverse_scale;
    *y = p->world_manifolds[i].points[within][1] * inverse_scale;
    return true;
}

// Takes the same k as the point query. Points of one manifold share its normal, which is a
// direction and so is not scaled.
bool physics_contact_normal(const PhysicsWorld* w, const Instance* instance, int32_t k, float* x, float* y)
{
    const PhysicsContactPair* p = pair_of(w, instance);
    int32_t within = 0;
    const int32_t i = p ? manifold_of(p, k, &within) : -1;
    if (i < 0) return false;
    *x = p->world_manifolds[i].normal_x;
    *y = p->world_manifolds[i].normal_y;
    return true;
}

void physics_world_chain_copy(PhysicsWorld* w, b2Fixture* chain, b2Fixture* copy)
{
    // Keyed by the copy, since contacts arrive with the copy and need the chain.
    if (w && chain && copy) w->chain_copies[copy] = chain;
}

bool physics_world_is_chain_copy(const PhysicsWorld* w, const b2Fixture* fixture)
{
    return w && !w->chain_copies.empty() && w->chain_copies.count(fixture) != 0;
}

// Pairs are blanked, not removed, because the index refers to them by position. The event loop and
// the contact queries skip blanked pairs.
void physics_world_forget_fixture(PhysicsWorld* w, const b2Fixture* fixture)
{
    if (!w) return;
    w->chain_copies.erase(fixture);
    for (int32_t i = 0; i < w->pair_count; ++i) {
        if (w->pairs[i].fixture_a == fixture) w->pairs[i].fixture_a = nullptr;
        if (w->pairs[i].fixture_b == fixture) w->pairs[i].fixture_b = nullptr;
    }
    // The running pair is a copy already popped from the array, so the loop above does not reach
    // it.
    if (w->current_pair) {
        if (w->current_pair->fixture_a == fixture) w->current_pair->fixture_a = nullptr;
        if (w->current_pair->fixture_b == fixture) w->current_pair->fixture_b = nullptr;
    }
}

// Must be called while the body still has its fixtures, as it walks their list.
void physics_world_forget_body(PhysicsWorld* w, b2Body* body)
{
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) physics_world_forget_fixture(w, f);
}
