// world/instances/instance_tree.h: the instance collision tree: which instances it holds, how their entries follow their boxes, the collision-event pass and the tree-query callbacks of the instance services.
//
// While the collision-tree option is off every upkeep call does nothing and the collision pass
// tests every instance pair of the collision pair table. With it on, instances live in an R-tree
// keyed by their bounding boxes; boxes are refreshed lazily (the pending list) just before a pass
// or a query, and only instances that changed (the movers) look for partners.
#pragma once
#include <cstdint>
#include <vector>

struct Instance;
struct InstanceResultList;
struct ObjectDefinition;
class RTree;

/// Instances whose object has collision events, as the collision pass found them.
struct InstancePair {
    Instance* first = nullptr;
    Instance* second = nullptr;
};

/// The tree (null until first used while the option is on).
extern RTree* g_instance_tree;
/// Every object's instances have been put in the tree by a query over all instances.
extern bool g_collision_all_objects_in_tree;
extern std::vector<InstancePair> g_collision_found_pairs;
extern int32_t g_collision_stamp;

/// Whether the instance takes part in the tree (its object's flags, or solid).
bool instance_tree_takes_part(const Instance* instance);
/// On creation: box computed, entry made, instance queued as a mover.
void instance_tree_insert(Instance* instance);
/// A new instance's object joins the tree's members when an ancestor is a member (or checked)
/// and the object itself is neither.
void object_tree_flag_inherit(int32_t object_index);
/// After a change of position, scale, angle, sprite or motion.
void instance_tree_touch(Instance* instance);
/// Re-enters the instance's rectangle; `old_box` is {left, top, right, bottom} before the change.
void instance_tree_update(Instance* instance, const int32_t old_box[4]);
/// On destruction or deactivation.
void instance_tree_remove(Instance* instance);
/// Recomputes the boxes of the pending instances.
void instance_tree_refresh();
/// A new empty tree; both lists emptied.
void instance_tree_reset();
/// A new tree holding the current room's active instances (room entry); `clear_object_flags`
/// first clears every object's all-instances-in-the-tree flag.
void instance_tree_rebuild(bool clear_object_flags);
/// Makes the tree when there is none.
void instance_tree_ensure();
/// Deletes the tree (shut-down).
void instance_tree_free();

/// Before a collision query on `target`: 2 walk directly, -1 nothing can match, 1 the tree is
/// ready. `object` receives the target's object definition (null for other targets).
int32_t instance_tree_prepare_target(int32_t target, ObjectDefinition** object);

/// The collision phase of the game step.
void collision_events_step();
/// The per-pair rule with the tree on: the pair must still collide.
void collision_pair_process(const InstancePair& pair);

/// The process-wide context of the tree-query callbacks (queries do not nest).
struct CollisionQuery {
    int32_t target = -3;
    Instance* self = nullptr;       ///< the querying instance
    bool exclude_self = false;      ///< line and rectangle queries: skip `self`
    bool precise = false;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    /// Where found instances go; null: the first match ends the walk.
    const InstanceResultList* list = nullptr;
    Instance* result = nullptr;
    uint8_t place_free = 1;
};
extern CollisionQuery g_collision_query;

bool collision_query_point(void* candidate, void* user);
bool collision_query_line(void* candidate, void* user);
bool collision_query_rect(void* candidate, void* user);
bool collision_query_instance(void* candidate, void* user);
bool collision_query_place(void* candidate, void* user);
bool collision_query_place_solid(void* candidate, void* user);
/// Whether a candidate passes the query target (-3 all, an id, or an object and its descendants).
bool collision_target_accepts(int32_t target, const Instance* candidate);
