// physics/physics_body.cpp: the physics body an instance owns and the operations on it.
#include "physics/physics_body.h"

#include <cmath>

#include "physics/physics_joint.h"
#include "physics/physics_world.h"

namespace {

// Keeps a heap record beside each Box2D body and changes the engine through it. The setters and
// force calls test their floats with finite(), pass usable(), and only then touch the body, so a
// refused call leaves it as it was. Fixtures are reached by number:
// physics_body_fixture_register_all hands the numbers out and the by-number functions look them up
// in the record's map. A record ends in physics_body_free, which destroys the engine body too, or
// in physics_body_release, which leaves the engine body alone.
bool finite(float v) { return std::isfinite(v); }

// Every operation that changes the engine passes here first: the engine aborts on bad values.
bool usable(const PhysicsBody* b, bool values_finite)
{
    // A missing record, engine body or world answers false silently; only the two refusals below
    // report a message.
    if (!b || !b->engine || !b->world) return false;
    // Box2D keeps the world locked for the whole step, contact callbacks included, and asserts
    // when a transform or fixture changes then.
    if (b->world->engine->IsLocked()) {
        physics_refuse("Physics: a body cannot change during a world step");
        return false;
    }
    if (!values_finite) {
        physics_refuse("Physics: body values must be finite numbers");
        return false;
    }
    return true;
}

}  // namespace

// The engine body must already exist: its position is read here without a null test.
PhysicsBody* physics_body_init(PhysicsWorld* world, b2Body* engine, int32_t slot, float offset_x, float offset_y)
{
    auto* b = new PhysicsBody;
    b->engine = engine;
    b->world = world;
    b->category_slot = slot;
    b->offset_x = offset_x;
    b->offset_y = offset_y;
    b->previous_x = engine->GetPosition().x;
    b->previous_y = engine->GetPosition().y;
    return b;
}

int32_t physics_body_fixture_register_all(PhysicsBody* body, b2Fixture* const* fixtures, int32_t count)
{
    // The number is used up even when no fixture is kept; it then has no map entry and lookups
    // treat it as unknown.
    const int32_t number = body->next_fixture_number++;
    std::vector<b2Fixture*> kept;
    // Candidates are only compared with the body's own list, so a pointer from another body is
    // dropped without being dereferenced. Each fixture must be passed once, because a repeat would
    // be kept twice and removal destroys every entry.
    for (int32_t k = 0; k < count; ++k)
        for (b2Fixture* f = body->engine->GetFixtureList(); f; f = f->GetNext())
            if (f == fixtures[k]) {
                kept.push_back(f);
                break;
            }
    if (!kept.empty()) body->fixtures[number] = std::move(kept);
    return number;
}

b2Fixture* physics_body_fixture(const PhysicsBody* body, int32_t number)
{
    if (!body) return nullptr;
    auto it = body->fixtures.find(number);
    // The first fixture can answer for the whole group in the getters, because the setters write
    // one value to all fixtures of a number.
    return it == body->fixtures.end() || it->second.empty() ? nullptr : it->second.front();
}

// Does not pass usable(), so the caller must be outside a world step, where DestroyBody is not
// allowed.
void physics_body_free(PhysicsBody* body)
{
    if (!body) return;
    if (body->engine && body->world) {
        // Joints go first: DestroyBody deletes any joint still attached, and afterwards neither
        // they nor the body could be looked up by pointer.
        physics_joints_destroy_for_body(body->world, body->engine);
        physics_world_forget_body(body->world, body->engine);
        body->world->engine->DestroyBody(body->engine);
    }
    delete body;
}

void physics_body_release(PhysicsBody* body) { delete body; }

b2Body* physics_body_engine(const PhysicsBody* body) { return body ? body->engine : nullptr; }

// Needs a real record and two real targets, unlike physics_body_engine, which accepts null.
void physics_body_offsets(const PhysicsBody* body, float* x, float* y)
{
    *x = body->offset_x;
    *y = body->offset_y;
}

void physics_body_note_previous(PhysicsBody* body)
{
    body->previous_x = body->engine->GetPosition().x;
    body->previous_y = body->engine->GetPosition().y;
}

float physics_body_fixture_density(const PhysicsBody* body, int32_t number)
{
    const b2Fixture* f = physics_body_fixture(body, number);
    return f ? f->GetDensity() : 0.0f;
}

float physics_body_fixture_friction(const PhysicsBody* body, int32_t number)
{
    const b2Fixture* f = physics_body_fixture(body, number);
    return f ? f->GetFriction() : 0.0f;
}

float physics_body_fixture_restitution(const PhysicsBody* body, int32_t number)
{
    const b2Fixture* f = physics_body_fixture(body, number);
    return f ? f->GetRestitution() : 0.0f;
}

bool physics_body_set_fixture_density(PhysicsBody* body, int32_t number, float value)
{
    // Looked up before usable(), so an unknown number or null body fails silently, while a bad
    // value for a known number is reported.
    if (!physics_body_fixture(body, number)) return false;
    if (!usable(body, finite(value))) return false;
    if (value < 0.0f) {
        physics_refuse("Physics: a fixture's density must be at least 0");
        return false;
    }
    for (b2Fixture* f : body->fixtures[number]) f->SetDensity(value);
    // SetDensity alone leaves the mass unchanged. The reset computes mass from the fixtures again,
    // which also replaces anything set through physics_body_set_mass_data.
    body->engine->ResetMassData();
    return true;
}

bool physics_body_set_fixture_friction(PhysicsBody* body, int32_t number, float value)
{
    if (!physics_body_fixture(body, number)) return false;
    if (!usable(body, finite(value))) return false;
    // Box2D contacts that already exist keep the friction they were mixed with.
    for (b2Fixture* f : body->fixtures[number]) f->SetFriction(value);
    return true;
}

bool physics_body_set_fixture_restitution(PhysicsBody* body, int32_t number, float value)
{
    if (!physics_body_fixture(body, number)) return false;
    if (!usable(body, finite(value))) return false;
    for (b2Fixture* f : body->fixtures[number]) f->SetRestitution(value);
    return true;
}

bool physics_body_remove_fixture(PhysicsBody* body, int32_t number)
{
    if (!physics_body_fixture(body, number)) return false;
    if (!usable(body, true)) return false;
    for (b2Fixture* f : body->fixtures[number]) {
        // Must precede DestroyFixture, which frees f.
        physics_world_forget_fixture(body->world, f);
        body->engine->DestroyFixture(f);
    }
    // The number is not handed out again, since the counter only grows: after removing 1 from 0
    // and 1, the next is 2.
    body->fixtures.erase(number);
    return true;
}

bool physics_body_apply_angular_impulse(PhysicsBody* body, float impulse)
{
    if (!usable(body, finite(impulse))) return false;
    body->engine->ApplyAngularImpulse(impulse, true);
    return true;
}

bool physics_body_apply_force(PhysicsBody* body, float px, float py, float fx, float fy)
{
    if (!usable(body, finite(px) && finite(py) && finite(fx) && finite(fy))) return false;
    // Box2D takes the force first and the point second, the reverse of this function. A point away
    // from the centre of mass also adds torque.
    body->engine->ApplyForce(b2Vec2(fx, fy), b2Vec2(px, py), true);
    return true;
}

bool physics_body_apply_impulse(PhysicsBody* body, float px, float py, float ix, float iy)
{
    if (!usable(body, finite(px) && finite(py) && finite(ix) && finite(iy))) return false;
    body->engine->ApplyLinearImpulse(b2Vec2(ix, iy), b2Vec2(px, py), true);
    return true;
}

bool physics_body_apply_local_force(PhysicsBody* body, float px, float py, float fx, float fy)
{
    if (!usable(body, finite(px) && finite(py) && finite(fx) && finite(fy))) return false;
    b2Body* b = body->engine;
    // The force is only rotated, the point rotated and moved. For a body at (5, 0) turned 90
    // degrees, force (1, 0) becomes (0, 1) and point (1, 0) becomes (5, 1).
    b->ApplyForce(b->GetWorldVector(b2Vec2(fx, fy)), b->GetWorldPoint(b2Vec2(px, py)), true);
    return true;
}

bool physics_body_apply_local_impulse(PhysicsBody* body, float px, float py, float ix, float iy)
{
    if (!usable(body, finite(px) && finite(py) && finite(ix) && finite(iy))) return false;
    b2Body* b = body->engine;
    b->ApplyLinearImpulse(b->GetWorldVector(b2Vec2(ix, iy)), b->GetWorldPoint(b2Vec2(px, py)), true);
    return true;
}

bool physics_body_apply_torque(PhysicsBody* body, float torque)
{
    if (!usable(body, finite(torque))) return false;
    body->engine->ApplyTorque(torque, true);
    return true;
}

bool physics_body_set_mass_data(PhysicsBody* body, float mass, float cx, float cy, float inertia)
{
    if (!usable(body, finite(mass) && finite(cx) && finite(cy) && finite(inertia))) return false;
    // The engine requires a positive inertia about the centre of mass whenever an inertia is
    // given; it takes a mass of 0 as 1 for that.
    const float engine_mass = mass > 0.0f ? mass : 1.0f;
    // Parallel axis rule. Mass 2 at centre (3, 0) with inertia 20 leaves 20 - 18 = 2 and passes;
    // inertia 18 leaves 0 and is refused. An inertia of 0 or less skips this test.
    const float about_centre = inertia - engine_mass * (cx * cx + cy * cy);
    if (mass < 0.0f || (inertia > 0.0f && !(about_centre > 0.0f))) {
        physics_refuse("Physics: mass must be at least 0 and inertia above mass times the centre's squared distance");
        return false;
    }
    b2MassData m;
    m.mass = mass;
    m.center.Set(cx, cy);
    m.I = inertia;
    // Box2D ignores mass data on bodies that are not dynamic, yet the answer is still true.
    body->engine->SetMassData(&m);
    return true;
}

bool physics_body_set_linear_velocity(PhysicsBody* body, float vx, float vy)
{
    if (!usable(body, finite(vx) && finite(vy))) return false;
    b2Body* b = body->engine;
    const bool nonzero = vx != 0.0f || vy != 0.0f;
    // Box2D ignores velocities on static bodies, so the type must change before the velocity is
    // set. A zero velocity leaves a static body static.
    if (nonzero && b->GetType() == b2_staticBody) b->SetType(b2_kinematicBody);
    if (b->GetType() != b2_staticBody) {
        if (nonzero) b->SetAwake(true);
        b->SetLinearVelocity(b2Vec2(vx, vy));
    }
    b->SetAwake(true);
    return true;
}

bool physics_body_set_angular_velocity(PhysicsBody* body, float degrees)
{
    if (!usable(body, finite(degrees))) return false;
    b2Body* b = body->engine;
    // Unlike the linear setter, this never converts a static body: the value is dropped and true
    // returned.
    if (b->GetType() != b2_staticBody) {
        const float w = degrees * float(M_PI / 180.0);
        if (w * w > 0.0f) b->SetAwake(true);
        b->SetAngularVelocity(w);
    }
    b->SetAwake(true);
    return true;
}

bool physics_body_set_position(PhysicsBody* body, float x, float y)
{
    if (!usable(body, finite(x) && finite(y))) return false;
    // A teleport: nothing between the old and new place is tested, and the velocities stay.
    body->engine->SetTransform(b2Vec2(x, y), body->engine->GetAngle());
    body->engine->SetAwake(true);
    return true;
}

bool physics_body_set_angle(PhysicsBody* body, float degrees)
{
    if (!usable(body, finite(degrees))) return false;
    // Turns the body about its origin, not its centre of mass.
    body->engine->SetTransform(body->engine->GetPosition(), degrees * float(M_PI / 180.0));
    body->engine->SetAwake(true);
    return true;
}

bool physics_body_test_overlap(const PhysicsBody* body, float x, float y, float degrees, const PhysicsBody* other)
{
    // Only reads the engine, so there is no lock test and bad input answers false without a
    // message.
    if (!body || !other || !body->engine || !other->engine) return false;
    if (!finite(x) || !finite(y) || !finite(degrees)) return false;
    const b2Transform at(b2Vec2(x, y), b2Rot(degrees * float(M_PI / 180.0)));
    const b2Transform& there = other->engine->GetTransform();
    // Every segment of a chain is tested; a chain's reversed copy holds the same segments again.
    for (const b2Fixture* a = body->engine->GetFixtureList(); a; a = a->GetNext()) {
        if (physics_world_is_chain_copy(body->world, a)) continue;
        const b2Shape* sa = a->GetShape();
        for (const b2Fixture* b = other->engine->GetFixtureList(); b; b = b->GetNext()) {
            if (physics_world_is_chain_copy(other->world, b)) continue;
            const b2Shape* sb = b->GetShape();
            // A chain has one child per segment, other shapes one: an open chain of 4 points
            // against a circle takes 3 tests.
            for (int32 ca = 0; ca < sa->GetChildCount(); ++ca)
                for (int32 cb = 0; cb < sb->GetChildCount(); ++cb)
                    if (b2TestOverlap(sa, ca, sb, cb, at, there)) return true;
        }
    }
    return false;
}
