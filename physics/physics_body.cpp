// physics/physics_body.cpp: the physics body an instance owns.
#include "physics/physics_body.h"

#include "physics/physics_world.h"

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

int32_t physics_body_fixture_register(PhysicsBody* body, b2Fixture* fixture)
{
    const int32_t number = body->next_fixture_number++;
    for (b2Fixture* f = body->engine->GetFixtureList(); f; f = f->GetNext())
        if (f == fixture) {
            body->fixtures[number] = fixture;
            break;
        }
    return number;
}

b2Fixture* physics_body_fixture(const PhysicsBody* body, int32_t number)
{
    auto it = body->fixtures.find(number);
    return it == body->fixtures.end() ? nullptr : it->second;
}

void physics_body_free(PhysicsBody* body)
{
    if (!body) return;
    if (body->engine && body->world) {
        physics_world_forget_body(body->world, body->engine);
        body->world->engine->DestroyBody(body->engine);
    }
    delete body;
}

void physics_body_release(PhysicsBody* body) { delete body; }

b2Body* physics_body_engine(const PhysicsBody* body) { return body ? body->engine : nullptr; }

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
