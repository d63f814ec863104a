// world/hooks/hook_install_physics.cpp: the hook tables of physics/: paths, angles and the collision
// tree of the instances that bodies move, and the objects' collision pairs.
#include "world/hooks/hook_install.h"

#include "physics/physics_world.h"
#include "world/events/event_dispatch.h"
#include "world/instances/instance_motion.h"
#include "world/instances/instance_state.h"
#include "world/instances/instance_tree.h"

void hooks_install_physics()
{
    g_physics_world_hooks.path_step = instance_path_step;
    g_physics_world_hooks.set_angle = instance_set_angle;
    g_physics_world_hooks.tree_touch = instance_tree_touch;
    g_physics_world_hooks.collision_pair_count = []() { return int32_t(g_collision_pairs.size()); };
    g_physics_world_hooks.collision_pair = [](int32_t k, int32_t* a, int32_t* b) {
        *a = g_collision_pairs[size_t(k)].a;
        *b = g_collision_pairs[size_t(k)].b;
    };
}
