// physics/physics_joint.cpp: joints between the bodies of two instances, by script-visible id.
#include "physics/physics_joint.h"

#include <cfloat>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "physics/physics_body.h"
#include "physics/physics_world.h"

namespace {

// Creates, reads, changes and destroys Box2D joints between two bodies, with a record for each
// that scripts reach by number. Creators pass through joinable, fill an engine definition in
// metres and hand it to make, which registers the record in g_joints and stores its address in the
// engine joint's user data. That link works both ways, so record and engine joint must go
// together, gears before the joints they use. Weld and wheel joints then pass through
// apply_spring, as do later changes to a spring or a distance joint's length.
std::unordered_map<int32_t, PhysicsJoint*> g_joints;
constexpr int32_t FIRST_JOINT_ID = 1;
int32_t g_next_joint_id = FIRST_JOINT_ID;

bool finite(std::initializer_list<float> values)
{
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// Multiplying by this turns degrees into radians, 180 into about 3.1416; dividing turns them back.
constexpr float DEGREES = float(M_PI / 180.0);

// Checks that two bodies can be joined: same world, distinct, no step running, finite values.
PhysicsWorld* joinable(PhysicsBody* a, PhysicsBody* b, bool values_finite)
{
    if (!a || !b || !a->engine || !b->engine || !a->world) return nullptr;
    if (a->world != b->world) {
        physics_refuse("Physics joint: the two bodies are in different worlds");
        return nullptr;
    }
    if (a->engine == b->engine) {
        physics_refuse("Physics joint: a body cannot be joined to itself");
        return nullptr;
    }
    if (a->world->engine->IsLocked()) {
        physics_refuse("Physics joint: joints cannot change during a world step");
        return nullptr;
    }
    if (!values_finite) {
        physics_refuse("Physics joint: the joint's values must be finite numbers");
        return nullptr;
    }
    // A sleeping body is not simulated, so the new joint would have no effect until something else
    // woke it. Creators that check further values do so after this point.
    a->engine->SetAwake(true);
    b->engine->SetAwake(true);
    return a->world;
}

// Needs a definition that joinable has approved: the engine creates nothing during a step, and the
// result is used here without a test. The user data set here is what physics_joint_find_by_engine
// reads.
PhysicsJoint* make(PhysicsWorld* w, const b2JointDef& def, PhysicsJointKind kind)
{
    auto* j = new PhysicsJoint;
    j->world = w;
    j->kind = kind;
    j->engine = w->engine->CreateJoint(&def);
    j->engine->GetUserData().pointer = reinterpret_cast<uintptr_t>(j);
    j->id = g_next_joint_id++;
    g_joints[j->id] = j;
    return j;
}

// The engine's spring settings from frequency and damping ratio. A distance joint without a
// frequency is rigid (its minimum and maximum equal its length); with one it is a spring.
void apply_spring(PhysicsJoint* j)
{
    float stiffness = 0.0f, damping = 0.0f;
    b2Body* a = j->engine->GetBodyA();
    b2Body* b = j->engine->GetBodyB();
    switch (j->kind) {
        case PHYSICS_JOINT_DISTANCE: {
            auto* d = static_cast<b2DistanceJoint*>(j->engine);
            if (j->frequency > 0.0f) b2LinearStiffness(stiffness, damping, j->frequency, j->damping_ratio, a, b);
            d->SetStiffness(stiffness);
            d->SetDamping(damping);
            if (j->frequency > 0.0f) {
                // With the range wide open, the spring alone holds the length; equal limits would
                // keep the joint rigid whatever its stiffness.
                d->SetMinLength(0.0f);
                d->SetMaxLength(FLT_MAX);
            } else {
                // The engine clamps the minimum to the current maximum: open the range first, so
                // that a longer length moves both ends.
                d->SetMaxLength(FLT_MAX);
                d->SetMinLength(d->GetLength());
                d->SetMaxLength(d->GetLength());
            }
            break;
        }
        case PHYSICS_JOINT_WHEEL: {
            if (j->frequency > 0.0f) b2LinearStiffness(stiffness, damping, j->frequency, j->damping_ratio, a, b);
            // A stiffness of 0 switches the suspension off and leaves the wheel free to slide
            // along its axis.
            static_cast<b2WheelJoint*>(j->engine)->SetStiffness(stiffness);
            static_cast<b2WheelJoint*>(j->engine)->SetDamping(damping);
            break;
        }
        case PHYSICS_JOINT_WELD: {
            if (j->frequency > 0.0f) b2AngularStiffness(stiffness, damping, j->frequency, j->damping_ratio, a, b);
            // A stiffness of 0 makes the weld hold its angle rigidly instead of springing back to
            // it.
            static_cast<b2WeldJoint*>(j->engine)->SetStiffness(stiffness);
            static_cast<b2WeldJoint*>(j->engine)->SetDamping(damping);
            break;
        }
        default:
            break;
    }
}

// Frees the record only. The engine joint must be destroyed as well, or its user data would point
// at freed memory.
void drop_record(PhysicsJoint* j)
{
    g_joints.erase(j->id);
    delete j;
}

// Destroys an engine joint and its record, and first the gears that use it.
void destroy_engine_joint(PhysicsWorld* w, b2Joint* joint)
{
    // Collected first and destroyed afterwards, since destroying a joint unlinks it from the very
    // list being walked.
    std::vector<b2Joint*> gears;
    for (b2Joint* g = w->engine->GetJointList(); g; g = g->GetNext())
        if (g->GetType() == e_gearJoint) {
            auto* gear = static_cast<b2GearJoint*>(g);
            if (gear->GetJoint1() == joint || gear->GetJoint2() == joint) gears.push_back(g);
        }
    for (b2Joint* g : gears) destroy_engine_joint(w, g);
    // Read before DestroyJoint, because the user data lives in the memory that call releases.
    PhysicsJoint* record = physics_joint_find_by_engine(joint);
    w->engine->DestroyJoint(joint);
    if (record) drop_record(record);
}

float inverse_step(const PhysicsJoint* j) { return 1.0f / float(j->world->update_speed); }

}  // namespace

PhysicsJoint* physics_joint_find(int32_t id)
{
    auto it = g_joints.find(id);
    return it == g_joints.end() ? nullptr : it->second;
}

// Null for a null joint and for one without a record, whose user data is 0. The cast is needed
// because GetUserData is not const; nothing is modified.
PhysicsJoint* physics_joint_find_by_engine(const b2Joint* joint)
{
    if (!joint) return nullptr;
    return reinterpret_cast<PhysicsJoint*>(const_cast<b2Joint*>(joint)->GetUserData().pointer);
}

// An unknown id answers false silently, a running step answers false with an error. Gears that use
// the joint go with it, so their ids stop resolving too.
bool physics_joint_destroy(PhysicsWorld* w, int32_t id)
{
    PhysicsJoint* j = physics_joint_find(id);
    if (!j) return false;
    if (!w) w = j->world;
    if (j->world->engine->IsLocked()) {
        physics_refuse("Physics joint: joints cannot change during a world step");
        return false;
    }
    destroy_engine_joint(j->world, j->engine);
    return true;
}

// Takes the head of the body's list afresh on each pass, because one call may also remove gears
// attached to the same body and a saved next pointer could dangle. Has to run before the engine
// destroys the body: the engine would delete the joints itself and leave their records behind.
void physics_joints_destroy_for_body(PhysicsWorld* w, b2Body* body)
{
    while (b2JointEdge* e = body->GetJointList()) destroy_engine_joint(w, e->joint);
}

// Deletes the records without touching the engine joints, for a world whose joints vanish along
// with it. The world pointer is only compared, never followed. erase returns the next iterator, so
// the loop advances by itself only when nothing was removed.
void physics_joints_forget_world(PhysicsWorld* w)
{
    for (auto it = g_joints.begin(); it != g_joints.end();) {
        if (it->second->world == w) {
            delete it->second;
            it = g_joints.erase(it);
        } else {
            ++it;
        }
    }
}

// Expects g_joints to be empty: make stores by id, so a record still held under a reused number
// would be replaced and lost.
void physics_joint_ids_reset() { g_next_joint_id = FIRST_JOINT_ID; }

int32_t physics_joint_distance(PhysicsBody* a, PhysicsBody* b, float ax, float ay, float bx, float by, bool collide)
{
    PhysicsWorld* w = joinable(a, b, finite({ax, ay, bx, by}));
    if (!w) return -1;
    b2DistanceJointDef def;
    const float k = w->scale;
    // Initialize takes world anchors in metres and measures the length between them. At a scale of
    // 0.1, anchors at x = 100 and x = 300 become 10 and 30, a length of 20 m.
    def.Initialize(a->engine, b->engine, b2Vec2(ax * k, ay * k), b2Vec2(bx * k, by * k));
    // Equal limits make the joint rigid from the start, the same state apply_spring gives a
    // distance joint without a frequency.
    def.minLength = def.maxLength = def.length;
    def.collideConnected = collide;
    return make(w, def, PHYSICS_JOINT_DISTANCE)->id;
}

// The anchor is converted to metres, while the force and torque limits go to the engine as given.
int32_t physics_joint_friction(PhysicsBody* a, PhysicsBody* b, float x, float y, float max_force, float max_torque,
                               bool collide)
{
    PhysicsWorld* w = joinable(a, b, finite({x, y, max_force, max_torque}));
    if (!w) return -1;
    if (max_force < 0.0f || max_torque < 0.0f) {
        physics_refuse("Physics joint: a friction joint's maximum force and torque must be at least 0");
        return -1;
    }
    b2FrictionJointDef def;
    def.Initialize(a->engine, b->engine, b2Vec2(x * w->scale, y * w->scale));
    def.maxForce = max_force;
    def.maxTorque = max_torque;
    def.collideConnected = collide;
    return make(w, def, PHYSICS_JOINT_FRICTION)->id;
}

int32_t physics_joint_gear(PhysicsBody* a, PhysicsBody* b, PhysicsJoint* j1, PhysicsJoint* j2, float ratio)
{
    // The engine can gear only revolute and prismatic joints. Another kind, or a null joint, ends
    // in -1 without an error and before joinable wakes the bodies.
    auto geared = [](const PhysicsJoint* j) {
        return j && (j->kind == PHYSICS_JOINT_REVOLUTE || j->kind == PHYSICS_JOINT_PRISMATIC);
    };
    if (!geared(j1) || !geared(j2)) return -1;
    PhysicsWorld* w = joinable(a, b, finite({ratio}));
    if (!w) return -1;
    // A gear points straight at the two engine joints, so they must belong to the world that will
    // own it.
    if (j1->world != w || j2->world != w) {
        physics_refuse("Physics joint: a gear's joints must be in the bodies' world");
        return -1;
    }
    b2GearJointDef def;
    def.bodyA = a->engine;
    def.bodyB = b->engine;
    def.joint1 = j1->engine;
    def.joint2 = j2->engine;
    // The engine keeps the first joint's coordinate plus ratio times the second's constant. With a
    // ratio of 2, a first joint that turns by 1 radian makes the second turn by -0.5.
    def.ratio = ratio;
    def.collideConnected = false;
    return make(w, def, PHYSICS_JOINT_GEAR)->id;
}

int32_t physics_joint_prismatic(PhysicsBody* a, PhysicsBody* b, float x, float y, float axis_x, float axis_y,
                                float lower, float upper, bool limit, float max_force, float speed, bool motor,
                                bool collide)
{
    PhysicsWorld* w = joinable(a, b, finite({x, y, axis_x, axis_y, lower, upper, max_force, speed}));
    if (!w) return -1;
    // Equal limits are allowed and lock the translation. The order is checked even when the limit
    // is off, since it can be enabled with these values.
    if (lower > upper) {
        physics_refuse("Physics joint: the lower translation is above the upper one");
        return -1;
    }
    b2PrismaticJointDef def;
    def.Initialize(a->engine, b->engine, b2Vec2(x * w->scale, y * w->scale), b2Vec2(axis_x, axis_y));
    // Limits are distances and become metres, so -50 at a scale of 0.1 gives -5. The axis is a
    // direction and takes no scale.
    def.lowerTranslation = lower * w->scale;
    def.upperTranslation = upper * w->scale;
    def.enableLimit = limit;
    def.maxMotorForce = max_force;
    def.motorSpeed = speed;
    def.enableMotor = motor;
    def.collideConnected = collide;
    return make(w, def, PHYSICS_JOINT_PRISMATIC)->id;
}

int32_t physics_joint_pulley(PhysicsBody* a, PhysicsBody* b, float gax, float gay, float gbx, float gby, float lax,
                             float lay, float lbx, float lby, float ratio, bool collide)
{
    PhysicsWorld* w = joinable(a, b, finite({gax, gay, gbx, gby, lax, lay, lbx, lby, ratio}));
    if (!w) return -1;
    // Written as a negated comparison against the engine's epsilon because the ratio is used as a
    // divisor, where values close to 0 would blow up.
    if (!(ratio > b2_epsilon)) {
        physics_refuse("Physics joint: a pulley's ratio must be above 0");
        return -1;
    }
    const float k = w->scale;
    b2PulleyJointDef def;
    // These anchors are given in the body's own frame, but Initialize expects world points, so
    // each goes through its body's transform.
    const b2Vec2 anchor_a = b2Mul(a->engine->GetTransform(), b2Vec2(lax, lay));
    const b2Vec2 anchor_b = b2Mul(b->engine->GetTransform(), b2Vec2(lbx, lby));
    // The engine keeps length A plus ratio times length B constant: at a ratio of 2, shortening
    // side B by 1 m lengthens side A by 2 m.
    def.Initialize(a->engine, b->engine, b2Vec2(gax * k, gay * k), b2Vec2(gbx * k, gby * k), anchor_a, anchor_b, ratio);
    def.collideConnected = collide;
    return make(w, def, PHYSICS_JOINT_PULLEY)->id;
}

int32_t physics_joint_revolute(PhysicsBody* a, PhysicsBody* b, float x, float y, float lower, float upper, bool limit,
                               float max_torque, float speed, bool motor, bool collide)
{
    PhysicsWorld* w = joinable(a, b, finite({x, y, lower, upper, max_torque, speed}));
    if (!w) return -1;
    if (lower > upper) {
        physics_refuse("Physics joint: the lower angle limit is above the upper one");
        return -1;
    }
    b2RevoluteJointDef def;
    // Initialize also records the bodies' present relative angle as zero, so the limits count from
    // the pose at creation.
    def.Initialize(a->engine, b->engine, b2Vec2(x * w->scale, y * w->scale));
    // The engine stores radians, so 90 becomes about 1.571; codes 19 and 20 of physics_joint_get
    // convert back.
    def.lowerAngle = lower * DEGREES;
    def.upperAngle = upper * DEGREES;
    def.enableLimit = limit;
    def.maxMotorTorque = max_torque;
    def.motorSpeed = speed;
    def.enableMotor = motor;
    def.collideConnected = collide;
    return make(w, def, PHYSICS_JOINT_REVOLUTE)->id;
}

int32_t physics_joint_rope(PhysicsBody* a, PhysicsBody* b, float ax, float ay, float bx, float by, float max_length,
                           bool collide)
{
    PhysicsWorld* w = joinable(a, b, finite({ax, ay, bx, by, max_length}));
    if (!w) return -1;
    const float k = w->scale;
    // A rope is a distance joint free between 0 and its maximum length.
    b2DistanceJointDef def;
    def.bodyA = a->engine;
    def.bodyB = b->engine;
    // The definition is filled by hand instead of through Initialize, so the world anchors have to
    // be turned into each body's frame here.
    def.localAnchorA = a->engine->GetLocalPoint(b2Vec2(ax * k, ay * k));
    def.localAnchorB = b->engine->GetLocalPoint(b2Vec2(bx * k, by * k));
    def.minLength = 0.0f;
    def.maxLength = max_length * k;
    // With no stiffness set, the length does not pull the bodies together; the maximum alone acts,
    // once the rope is taut.
    def.length = max_length * k;
    def.collideConnected = collide;
    return make(w, def, PHYSICS_JOINT_ROPE)->id;
}

int32_t physics_joint_weld(PhysicsBody* a, PhysicsBody* b, float x, float y, float reference, float frequency,
                           float damping, bool collide)
{
    PhysicsWorld* w = joinable(a, b, finite({x, y, reference, frequency, damping}));
    if (!w) return -1;
    b2WeldJointDef def;
    def.Initialize(a->engine, b->engine, b2Vec2(x * w->scale, y * w->scale));
    // Replaces the relative angle that Initialize measured. The sign is flipped as for instance
    // angles at binding, so 90 gives about -1.571.
    def.referenceAngle = reference * -DEGREES;
    def.collideConnected = collide;
    PhysicsJoint* j = make(w, def, PHYSICS_JOINT_WELD);
    // The record must hold the spring values before apply_spring reads them, and make has to come
    // first because apply_spring works on the engine joint.
    j->frequency = frequency;
    j->damping_ratio = damping;
    apply_spring(j);
    return j->id;
}

// Frequency and damping describe the suspension along the axis, while the motor acts on rotation.
// As for the weld, the spring is applied after make.
int32_t physics_joint_wheel(PhysicsBody* a, PhysicsBody* b, float x, float y, float axis_x, float axis_y, bool motor,
                            float max_torque, float speed, float frequency, float damping, bool collide)
{
    PhysicsWorld* w = joinable(a, b, finite({x, y, axis_x, axis_y, max_torque, speed, frequency, damping}));
    if (!w) return -1;
    b2WheelJointDef def;
    def.Initialize(a->engine, b->engine, b2Vec2(x * w->scale, y * w->scale), b2Vec2(axis_x, axis_y));
    def.enableMotor = motor;
    def.maxMotorTorque = max_torque;
    def.motorSpeed = speed;
    def.collideConnected = collide;
    PhysicsJoint* j = make(w, def, PHYSICS_JOINT_WHEEL);
    j->frequency = frequency;
    j->damping_ratio = damping;
    apply_spring(j);
    return j->id;
}

void physics_joint_enable_motor(PhysicsJoint* j, bool flag)
{
    if (!j) return;
    // Other kinds have no motor and are ignored silently; the last cast below relies on this test
    // having left just the wheel.
    if (j->kind != PHYSICS_JOINT_REVOLUTE && j->kind != PHYSICS_JOINT_PRISMATIC && j->kind != PHYSICS_JOINT_WHEEL) return;
    j->engine->GetBodyA()->SetAwake(true);
    j->engine->GetBodyB()->SetAwake(true);
    if (j->kind == PHYSICS_JOINT_REVOLUTE) static_cast<b2RevoluteJoint*>(j->engine)->EnableMotor(flag);
    else if (j->kind == PHYSICS_JOINT_PRISMATIC) static_cast<b2PrismaticJoint*>(j->engine)->EnableMotor(flag);
    else static_cast<b2WheelJoint*>(j->engine)->EnableMotor(flag);
}

// Answers 0 for a null joint, an unknown code or a value the kind does not have, so a caller
// cannot tell these from a true 0. Nothing is changed and no error is raised.
float physics_joint_get(const PhysicsJoint* j, int32_t code)
{
    if (!j) return 0.0f;
    b2Joint* e = j->engine;
    // Turns metres back into the caller's units: at a scale of 0.1, an anchor at 32 m reads as
    // 320.
    const float inv_scale = 1.0f / j->world->scale;
    const PhysicsJointKind k = j->kind;
    // These casts are unchecked, so the kind has to be tested before one of them is called. A rope
    // is a distance joint in the engine and goes through dis.
    auto rev = [e] { return static_cast<b2RevoluteJoint*>(e); };
    auto pri = [e] { return static_cast<b2PrismaticJoint*>(e); };
    auto whe = [e] { return static_cast<b2WheelJoint*>(e); };
    auto dis = [e] { return static_cast<b2DistanceJoint*>(e); };
    auto pul = [e] { return static_cast<b2PulleyJoint*>(e); };
    auto fri = [e] { return static_cast<b2FrictionJoint*>(e); };
    switch (code) {
        case 0: return e->GetAnchorA().x * inv_scale;
        case 1: return e->GetAnchorA().y * inv_scale;
        case 2: return e->GetAnchorB().x * inv_scale;
        case 3: return e->GetAnchorB().y * inv_scale;
        case 4: return e->GetReactionForce(inverse_step(j)).x;
        case 5: return e->GetReactionForce(inverse_step(j)).y;
        case 6: return e->GetReactionTorque(inverse_step(j));
        case 7:
            if (k == PHYSICS_JOINT_REVOLUTE) return rev()->GetMotorSpeed();
            if (k == PHYSICS_JOINT_PRISMATIC) return pri()->GetMotorSpeed();
            if (k == PHYSICS_JOINT_WHEEL) return whe()->GetMotorSpeed();
            return 0.0f;
        case 8:
            if (k == PHYSICS_JOINT_REVOLUTE) return rev()->GetJointAngle();
            if (k == PHYSICS_JOINT_WELD) return static_cast<b2WeldJoint*>(e)->GetReferenceAngle();
            return 0.0f;
        case 9:
            if (k == PHYSICS_JOINT_REVOLUTE) return rev()->GetMotorTorque(inverse_step(j));
            if (k == PHYSICS_JOINT_WHEEL) return whe()->GetMotorTorque(inverse_step(j));
            return 0.0f;
        case 10:
            if (k == PHYSICS_JOINT_REVOLUTE) return rev()->GetMaxMotorTorque();
            if (k == PHYSICS_JOINT_WHEEL) return whe()->GetMaxMotorTorque();
            return 0.0f;
        case 11:
            if (k == PHYSICS_JOINT_PRISMATIC) return pri()->GetJointTranslation() * inv_scale;
            if (k == PHYSICS_JOINT_WHEEL) return whe()->GetJointTranslation() * inv_scale;
            return 0.0f;
        case 12:
            if (k == PHYSICS_JOINT_PRISMATIC) return pri()->GetJointSpeed();
            if (k == PHYSICS_JOINT_WHEEL) return whe()->GetJointLinearSpeed();
            return 0.0f;
        case 13: return k == PHYSICS_JOINT_PRISMATIC ? pri()->GetMotorForce(inverse_step(j)) : 0.0f;
        case 14: return k == PHYSICS_JOINT_PRISMATIC ? pri()->GetMaxMotorForce() : 0.0f;
        case 15:
            if (k == PHYSICS_JOINT_DISTANCE) return dis()->GetLength() * inv_scale;
            if (k == PHYSICS_JOINT_PULLEY) return pul()->GetLengthA() * inv_scale;
            return 0.0f;
        case 16: return k == PHYSICS_JOINT_PULLEY ? pul()->GetLengthB() * inv_scale : 0.0f;
        case 17:
        // Read from the record, because the engine holds only the stiffness and damping computed
        // from them.
        case 18:
            if (k == PHYSICS_JOINT_DISTANCE || k == PHYSICS_JOINT_WHEEL || k == PHYSICS_JOINT_WELD)
                return code == 17 ? j->damping_ratio : j->frequency;
            return 0.0f;
        case 19: return k == PHYSICS_JOINT_REVOLUTE ? rev()->GetLowerLimit() / DEGREES : 0.0f;
        case 20: return k == PHYSICS_JOINT_REVOLUTE ? rev()->GetUpperLimit() / DEGREES : 0.0f;
        case 21: return k == PHYSICS_JOINT_REVOLUTE && rev()->IsLimitEnabled() ? 1.0f : 0.0f;
        case 22: return k == PHYSICS_JOINT_ROPE ? dis()->GetMaxLength() * inv_scale : 0.0f;
        case 23: return k == PHYSICS_JOINT_FRICTION ? fri()->GetMaxTorque() : 0.0f;
        case 24: return k == PHYSICS_JOINT_FRICTION ? fri()->GetMaxForce() : 0.0f;
        default: return 0.0f;
    }
}

// Accepts fewer codes than physics_joint_get, since anchors, reactions and current motion are
// results of the simulation. A code that does not fit the kind answers false silently; a
// non-finite value, a running step or an invalid limit also reports an error.
bool physics_joint_set(PhysicsJoint* j, int32_t code, float value)
{
    if (!j) return false;
    if (!std::isfinite(value)) {
        physics_refuse("Physics joint: the value must be a finite number");
        return false;
    }
    if (j->world->engine->IsLocked()) {
        physics_refuse("Physics joint: joints cannot change during a world step");
        return false;
    }
    b2Joint* e = j->engine;
    const PhysicsJointKind k = j->kind;
    auto rev = [e] { return static_cast<b2RevoluteJoint*>(e); };
    auto whe = [e] { return static_cast<b2WheelJoint*>(e); };
    auto pri = [e] { return static_cast<b2PrismaticJoint*>(e); };
    auto dis = [e] { return static_cast<b2DistanceJoint*>(e); };
    auto fri = [e] { return static_cast<b2FrictionJoint*>(e); };
    switch (code) {
        case 7:
            if (k != PHYSICS_JOINT_REVOLUTE && k != PHYSICS_JOINT_PRISMATIC && k != PHYSICS_JOINT_WHEEL) return false;
            // Wakes both bodies so that the new speed takes effect even if they had come to rest.
            e->GetBodyA()->SetAwake(true);
            e->GetBodyB()->SetAwake(true);
            if (k == PHYSICS_JOINT_REVOLUTE) rev()->SetMotorSpeed(value);
            else if (k == PHYSICS_JOINT_PRISMATIC) pri()->SetMotorSpeed(value);
            else whe()->SetMotorSpeed(value);
            return true;
        case 10:
            if (k == PHYSICS_JOINT_REVOLUTE) rev()->SetMaxMotorTorque(value);
            else if (k == PHYSICS_JOINT_WHEEL) whe()->SetMaxMotorTorque(value);
            else return false;
            return true;
        case 14:
            if (k != PHYSICS_JOINT_PRISMATIC) return false;
            pri()->SetMaxMotorForce(value);
            return true;
        case 15:
            if (k != PHYSICS_JOINT_DISTANCE) return false;
            dis()->SetLength(value);
            // On a rigid joint the new length takes hold only when the minimum and maximum are
            // moved onto it, which apply_spring does.
            apply_spring(j);
            return true;
        case 17:
        case 18:
            if (k != PHYSICS_JOINT_DISTANCE && k != PHYSICS_JOINT_WHEEL && k != PHYSICS_JOINT_WELD) return false;
            (code == 17 ? j->damping_ratio : j->frequency) = value;
            // Frequency and ratio both enter the engine's damping, so a change to either
            // recomputes the pair. A frequency of 0 or below turns a distance joint rigid again.
            apply_spring(j);
            return true;
        case 19:
        case 20: {
            if (k != PHYSICS_JOINT_REVOLUTE) return false;
            // The engine takes both limits together, so the one not being set is read back,
            // already in radians. With limits of -45 and 45, setting the lower to 60 compares
            // 1.047 with 0.785 and is refused, leaving both as they were.
            const float lower = code == 19 ? value * DEGREES : rev()->GetLowerLimit();
            const float upper = code == 20 ? value * DEGREES : rev()->GetUpperLimit();
            if (lower > upper) {
                physics_refuse("Physics joint: the lower angle limit would be above the upper one");
                return false;
            }
            rev()->SetLimits(lower, upper);
            return true;
        }
        case 21:
            if (k != PHYSICS_JOINT_REVOLUTE) return false;
            // Scripts pass a number for the flag: 1 enables and 0 disables, matching what code 21
            // reads back.
            rev()->EnableLimit(value > 0.5f);
            return true;
        case 22:
            if (k != PHYSICS_JOINT_ROPE) return false;
            dis()->SetLength(value);
            dis()->SetMaxLength(value);
            return true;
        case 23:
        case 24:
            if (k != PHYSICS_JOINT_FRICTION) return false;
            // Checked before either setter, because the engine asserts that these maxima are not
            // negative.
            if (value < 0.0f) {
                physics_refuse("Physics joint: a friction joint's maximum must be at least 0");
                return false;
            }
            if (code == 23) fri()->SetMaxTorque(value);
            else fri()->SetMaxForce(value);
            return true;
        default:
            return false;
    }
}
