// physics/physics_variables.cpp: the physics instance variables.
#include "physics/physics_variables.h"

#include <cmath>

#include "data/room.h"
#include "physics/physics_body.h"
#include "physics/physics_world.h"
#include "runtime/instance.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "runtime/world_services.h"

namespace {

// Reads and writes an instance's physics variables, chosen by the number k, on its Box2D body.
// Both entry points look up the current room's world first, then convert lengths with that world's
// scale and per-frame speeds with the room's rate. Numbers 0 to 12 can be read and written; 13 to
// 27 can only be read.
constexpr double RADIANS_TO_DEGREES = 180.0 / M_PI;

PhysicsWorld* world_now()
{
    Room* r = g_world_services.current_room();
    return r ? r->physics_world : nullptr;
}

// Never answers less than 1, so callers can divide by it: no room, or a rate that truncates to
// zero or below, counts as 1.
double rate_now()
{
    Room* r = g_world_services.current_room();
    const int32_t rate = r ? int32_t(room_frame_rate(r)) : 0;
    return rate > 0 ? double(rate) : 1.0;
}

}  // namespace

void physics_variable_get(Instance* i, int32_t k, int32_t index, ScriptValue* out)
{
    PhysicsWorld* w = world_now();
    if (!w || !i) {
        value_set_undefined(out);
        return;
    }
    // A read without an index means the first contact point.
    const int32_t point = index == ARRAY_INDEX_NONE ? 0 : index;
    float x = 0.0f, y = 0.0f;
    switch (k) {
        case 23:
            value_set_real(out, physics_contact_count(w, i));
            return;
        case 24:
        case 25:
            // When the query fails, out keeps whatever the caller had in it.
            if (physics_contact_point(w, i, point, &x, &y)) value_set_real(out, k == 24 ? x : y);
            return;
        case 26:
        case 27:
            if (physics_contact_normal(w, i, point, &x, &y)) value_set_real(out, k == 26 ? x : y);
            return;
        default:
            break;
    }
    // The contact queries above return before this check; everything from here on needs an engine
    // body.
    const PhysicsBody* body = i->physics_body;
    if (!body || !body->engine) {
        value_set_undefined(out);
        return;
    }
    const b2Body* b = body->engine;
    // Engine lengths are room lengths times scale, so reads divide by it: at scale 0.1, 2 metres
    // read as 20.
    const double inv = 1.0 / double(w->scale);
    const b2Vec2 v = b->GetLinearVelocity();
    double r = 0.0;
    switch (k) {
        case 0: r = b->GetAngle() * RADIANS_TO_DEGREES; break;
        case 1: r = b->GetPosition().x * inv; break;
        case 2: r = b->GetPosition().y * inv; break;
        case 3: r = b->GetAngularVelocity() * RADIANS_TO_DEGREES; break;
        case 4: r = v.x * inv; break;
        case 5: r = v.y * inv; break;
        // Per second becomes per frame: 3 m/s at scale 0.1 and 60 frames reads as 3 * 10 / 60 =
        // 0.5.
        case 6: r = v.x * inv / rate_now(); break;
        case 7: r = v.y * inv / rate_now(); break;
        case 8: r = b->GetAngularDamping(); break;
        case 9: r = b->GetLinearDamping(); break;
        case 10: r = b->IsBullet() ? 1 : 0; break;
        case 11: r = b->IsFixedRotation() ? 1 : 0; break;
        case 12: r = b->IsEnabled() ? 1 : 0; break;
        case 13: r = b->GetMass(); break;
        case 14: r = b->GetInertia(); break;
        case 15: r = b->GetWorldCenter().x * inv; break;
        case 16: r = b->GetWorldCenter().y * inv; break;
        case 17: r = std::hypot(v.x * inv / rate_now(), v.y * inv / rate_now()); break;
        case 18: r = b->GetType() == b2_dynamicBody ? 1 : 0; break;
        case 19: r = b->GetType() == b2_kinematicBody ? 1 : 0; break;
        case 20: r = b->IsAwake() ? 0 : 1; break;
        case 21: r = body->previous_x * inv; break;
        case 22: r = body->previous_y * inv; break;
        default: value_set_undefined(out); return;
    }
    value_set_real(out, r);
}

// False means there was no world or body to write to; true comes back even when a value was
// refused or k has no case here.
bool physics_variable_set(Instance* i, int32_t k, double value)
{
    PhysicsWorld* w = world_now();
    if (!w || !i || !i->physics_body || !i->physics_body->engine) return false;
    PhysicsBody* body = i->physics_body;
    b2Body* b = body->engine;
    const float v = float(value);
    const float s = w->scale;
    const b2Vec2 vel = b->GetLinearVelocity();
    const float rate = float(rate_now());
    switch (k) {
        case 0: physics_body_set_angle(body, v); break;
        case 1: physics_body_set_position(body, v * s, b->GetPosition().y); break;
        case 2: physics_body_set_position(body, b->GetPosition().x, v * s); break;
        case 3: physics_body_set_angular_velocity(body, v); break;
        // The velocity function takes both components, so the one not being written is passed back
        // as it was.
        case 4: physics_body_set_linear_velocity(body, v * s, vel.y); break;
        case 5: physics_body_set_linear_velocity(body, vel.x, v * s); break;
        // Reverses the per-frame read: 0.5 * 0.1 * 60 gives 3 m/s again.
        case 6: physics_body_set_linear_velocity(body, v * s * rate, vel.y); break;
        case 7: physics_body_set_linear_velocity(body, vel.x, v * s * rate); break;
        case 8:
            // Tested after narrowing to float; a refused value leaves the old damping in place.
            if (std::isfinite(v)) b->SetAngularDamping(v);
            else physics_refuse("Physics: damping must be finite");
            break;
        case 9:
            if (std::isfinite(v)) b->SetLinearDamping(v);
            else physics_refuse("Physics: damping must be finite");
            break;
        case 10: b->SetBullet(value > 0.5); break;
        case 11: b->SetFixedRotation(value > 0.5); break;
        case 12:
            // Box2D forbids this change while the world is locked in a step, for instance from a
            // contact callback, since enabling adds or removes broad-phase proxies.
            if (w->engine->IsLocked()) physics_refuse("Physics: a body cannot change during a world step");
            else b->SetEnabled(value > 0.5);
            break;
        default: break;
    }
    return true;
}
