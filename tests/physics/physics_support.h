// tests/physics/physics_support.h: a physics world with instances bound through fixture builders.
#pragma once

#include <memory>
#include <vector>

#include "physics/physics_body.h"
#include "physics/physics_fixture.h"
#include "physics/physics_world.h"
#include "runtime/error.h"
#include "runtime/instance.h"
#include "runtime/run_state.h"

struct PhysicsScene {
    PhysicsWorld* world = nullptr;
    std::vector<std::unique_ptr<Instance>> instances;

    explicit PhysicsScene(float scale = 0.1f, int32_t speed = 60) { world = physics_world_init(scale, speed); }
    ~PhysicsScene()
    {
        physics_world_free(world);
        instances.clear();
    }
    PhysicsScene(const PhysicsScene&) = delete;
    PhysicsScene& operator=(const PhysicsScene&) = delete;

    Instance* head() { return instances.empty() ? nullptr : instances.front().get(); }

    // A new instance at (x, y) pixels of `object`, chained into the scene's list.
    Instance* instance(float x, float y, int32_t object = 0)
    {
        auto inst = std::make_unique<Instance>(x, y, 200000 + int32_t(instances.size()), object, false);
        Instance* raw = inst.get();
        if (!instances.empty()) instances.back()->room_next = raw;
        instances.push_back(std::move(inst));
        return raw;
    }

    // Binds a box (half extents in pixels) of `density` to a new instance.
    Instance* box(float x, float y, float hw, float hh, float density, int32_t object = 0)
    {
        Instance* i = instance(x, y, object);
        PhysicsFixture* f = physics_fixture_create();
        physics_fixture_make_box(f, hw * world->scale, hh * world->scale);
        f->density = density;
        physics_bind_fixture(world, f, i, 0.0f, 0.0f);
        physics_fixture_delete(f->id);
        return i;
    }

    Instance* circle(float x, float y, float r, float density, int32_t object = 0)
    {
        Instance* i = instance(x, y, object);
        PhysicsFixture* f = physics_fixture_create();
        physics_fixture_make_circle(f, r * world->scale);
        f->density = density;
        physics_bind_fixture(world, f, i, 0.0f, 0.0f);
        physics_fixture_delete(f->id);
        return i;
    }

    void step(int frames, int32_t rate = 60)
    {
        for (int k = 0; k < frames; ++k) physics_world_step_frame(world, head(), rate, false);
    }
};

// Errors are shown without dialogs and cleared between cases.
inline void physics_errors_reset()
{
    g_no_dialogs = true;
    g_show_error_dialog = false;
    g_error_shown = 0;
    g_error_abort_pending = 0;
    g_exit_code = 0;
}
