// world/instances/instance_tree.cpp: the instance collision tree, its upkeep, the collision-event pass and the tree-query callbacks.
#include "world/instances/instance_tree.h"

#include <algorithm>
#include <cstddef>

#include "assets/sprite.h"
#include "data/object_definition.h"
#include "data/object_table.h"
#include "data/room.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/log.h"
#include "world/events/event_dispatch.h"
#include "world/events/event_perform.h"
#include "world/events/event_phases.h"
#include "world/instances/instance_collision.h"
#include "world/instances/instance_motion.h"
#include "world/instances/instance_services.h"
#include "world/instances/instance_state.h"
#include "world/rooms/room_change.h"
#include "world/instances/rtree.h"
#include "runtime/profiler_samples.h"

// Keeps the boxes of collidable instances in an R-tree, finds colliding pairs with it and filters
// candidates for collision queries. Changes are not applied at once: a touched instance waits in
// the pending list until a refresh recomputes its box, and in the movers list until the next
// collision pass. That pass refreshes the boxes, queries the tree with each mover's box, and only
// then performs events on the collected pairs, so no event runs while the tree or the movers are
// being walked. With the tree option off, the pass compares object pairs directly. The query
// callbacks take their input from the shared g_collision_query and leave their result there, so it
// must be filled in before a walk.
RTree* g_instance_tree = nullptr;
bool g_collision_all_objects_in_tree = false;
std::vector<InstancePair> g_collision_found_pairs;
// A mover whose pass_stamp equals this value has already searched in the current pass. Raising the
// number ends all such marks at once, without visiting the instances.
int32_t g_collision_stamp = 0;
CollisionQuery g_collision_query;

namespace {

constexpr int32_t TREE_NODES_PER_BLOCK = 1024;
constexpr int32_t FIRST_INSTANCE_ID = 100000;
constexpr int32_t TARGET_ALL = -3;

// The two intrusive lists: a sentinel link each, the instance found from its link's offset.
InstanceLink g_pending;
InstanceLink g_movers;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const size_t PENDING_OFFSET = offsetof(Instance, collision_link);
const size_t MOVER_OFFSET = offsetof(Instance, mover_link);
#pragma GCC diagnostic pop

// The offset must belong to the list the link was taken from, and the link must not be the
// sentinel, which has no instance around it.
Instance* owner(InstanceLink* link, size_t offset)
{
    return reinterpret_cast<Instance*>(reinterpret_cast<char*>(link) - offset);
}

// Leaves the link pointing at itself with a null `list`, which is how the other functions tell
// that it is not queued.
void link_remove(InstanceLink* link)
{
    link->previous->next = link->next;
    link->next->previous = link->previous;
    link->next = link->previous = link;
    link->list = nullptr;
}

// A link that is already queued is moved, so an instance appears at most once in a list however
// often it is touched.
void link_push_front(InstanceLink* list, InstanceLink* link)
{
    if (link->list) link_remove(link);
    link->next = list->next;
    link->previous = list;
    list->next->previous = link;
    list->next = link;
    link->list = list;
}

void link_push_back(InstanceLink* list, InstanceLink* link)
{
    if (link->list) link_remove(link);
    link->previous = list->previous;
    link->next = list;
    list->previous->next = link;
    list->previous = link;
    link->list = list;
}

// Unlinks one by one instead of resetting the sentinel, because each instance's `list` must become
// null or it would still count as queued.
void list_clear(InstanceLink* list)
{
    while (list->next != list) link_remove(list->next);
}

bool live(const Instance* i) { return (i->flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == 0; }

// Whether the instance lies in one of the running room's lists. The stand-ins that run room
// creation code and camera or layer scripts take the first object's sprite and flags but belong
// to no room: entering the tree, a solid stand-in would block every place test at its box.
bool in_running_room(const Instance* i)
{
    const Room* room = g_current_room_ptr;
    // The head of a room list has no predecessor, so a null room_prev alone does not prove the
    // instance is outside; both heads are compared as well.
    return room && (i->room_prev != nullptr || room->active.head == i || room->deactivated.head == i);
}

int32_t object_flags_of(const Instance* i) { return i->object ? i->object->flags : 0; }

// Orders the edges, so left 10 and right 4 become 4 and 10. Insertion and removal both go through
// here and therefore name the same rectangle for the same box.
RTreeRect normalised(int32_t l, int32_t t, int32_t r, int32_t b)
{
    return {std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}

RTreeRect box_of(const Instance* i) { return normalised(i->bbox_left, i->bbox_top, i->bbox_right, i->bbox_bottom); }

void tree_ensure()
{
    if (!g_instance_tree) g_instance_tree = rtree_create(TREE_NODES_PER_BLOCK);
}

// Enters the box as it stands: the tree must exist, the box must be current and an earlier entry
// must already be removed.
void tree_put(Instance* i)
{
    const RTreeRect r = box_of(i);
    rtree_insert(g_instance_tree, r.left, r.top, r.right, r.bottom, i);
    i->flags |= INSTANCE_IN_TREE;
}

void mover_queue(Instance* i)
{
    if (object_flags_of(i) & OBJECT_TREE_CHECKED) link_push_front(&g_movers, &i->mover_link);
}

// One direction is enough: the pair counts when either object has a collision event for the other.
bool has_collision_event(const Instance* a, const Instance* b)
{
    return object_has_event(object_get(a->object_index), EVENT_COLLISION, b->object_index) ||
           object_has_event(object_get(b->object_index), EVENT_COLLISION, a->object_index);
}

bool candidate_usable(const Instance* c) { return object_is_instance(c) && live(c); }

// A passing candidate: the single result (the walk stops) or one more entry of the result list.
bool found(Instance* c)
{
    const InstanceResultList* list = g_collision_query.list;
    if (!list) {
        g_collision_query.result = c;
        return false;
    }
    list->append(list->list, c);
    return true;
}

// A negative path_index means no path is being followed, and there is nothing to rewind.
void path_position_back(Instance* i)
{
    if (i->extra_state && i->extra_state->path_index >= 0)
        instance_path_set_position(i, i->extra_state->path_previous_position);
}

void both_back(Instance* a, Instance* b)
{
    instance_set_position(a, a->previous_x, a->previous_y);
    instance_set_position(b, b->previous_x, b->previous_y);
    path_position_back(a);
    path_position_back(b);
}

// The pair rule: solid pairs go back to where they were, both get their events, and solid
// pairs then try their motion again, going back when it still collides.
void pair_rule(Instance* a, Instance* b)
{
    // One solid partner is enough. The answer is taken before the events, so an event that changes
    // the solid flag does not alter how this pair is finished.
    const bool solid = ((a->flags | b->flags) & INSTANCE_SOLID) != 0;
    if (solid) both_back(a, b);
    event_perform(a, b, EVENT_COLLISION, b->object_index);
    event_perform(b, a, EVENT_COLLISION, a->object_index);
    if (!solid) return;
    if (a->extra_state && a->extra_state->path_index >= 0) instance_path_step(a);
    if (b->extra_state && b->extra_state->path_index >= 0) instance_path_step(b);
    // With previous_x 96 and a horizontal speed of 4, the instance is put back to 96, its events
    // run, and it is tried at 100. If an event set the speed to 0 it stays at 96; if the pair
    // still collides at 100, both go back again.
    instance_set_position(a, a->x + a->horizontal_speed, a->y + a->vertical_speed);
    instance_set_position(b, b->x + b->horizontal_speed, b->y + b->vertical_speed);
    if (instance_collide_instance(a, b, true)) both_back(a, b);
}

// The tree pass's partner search for the current mover.
Instance* g_mover = nullptr;

// Returns true throughout, so the walk visits every candidate. When A and B are both movers, A's
// search records the pair and stamps A, and B's search then skips A, so the pair is recorded once.
// Only boxes have been compared so far; the exact test comes in collision_pair_process.
bool collect_partner(void* item, void*)
{
    Instance* c = static_cast<Instance*>(item);
    if (c == g_mover || c->pass_stamp == g_collision_stamp || !candidate_usable(c)) return true;
    if (has_collision_event(g_mover, c)) g_collision_found_pairs.push_back({g_mover, c});
    return true;
}

void events_by_pairs()
{
    for (size_t p = 0; p < g_collision_pairs.size(); ++p) {
        const CollisionPair pair = g_collision_pairs[p];
        if (!pair.active) continue;
        ObjectInstances* la = object_instances(pair.a);
        ObjectInstances* lb = object_instances(pair.b);
        if (!la || !lb || la->own.empty()) continue;
        // Takes the current number and raises the counter. With 7 taken, an instance stamped 8 is
        // skipped in this pair while one stamped 7 is still tested.
        const uint64_t stamp = g_event_pass_stamp++;
        // Indexes, not iterators: events may add instances to these lists.
        for (size_t i = 0; i < la->own.size(); ++i) {
            Instance* a = la->own[i];
            if (!live(a) || a->creation_stamp > stamp) continue;
            for (size_t j = 0; j < lb->own.size(); ++j) {
                Instance* b = lb->own[j];
                // `a` is checked again for each partner because the events of an earlier partner
                // may have destroyed or deactivated it.
                if (!live(b) || b->creation_stamp > stamp || !live(a)) continue;
                if (instance_collide_instance(a, b, true)) pair_rule(a, b);
            }
        }
    }
}

void events_by_tree()
{
    g_collision_found_pairs.clear();
    if (g_instance_tree) {
        // Must come before the searches, which would otherwise compare outdated rectangles.
        instance_tree_refresh();
        std::vector<Instance*> kept;
        for (InstanceLink* l = g_movers.next; l != &g_movers;) {
            // Read before any unlinking, since link_remove makes the link point at itself and the
            // walk would never leave it.
            InstanceLink* next = l->next;
            Instance* m = owner(l, MOVER_OFFSET);
            if (!live(m)) {
                link_remove(l);
                l = next;
                continue;
            }
            g_mover = m;
            rtree_query_rect(g_instance_tree, box_of(m), nullptr, collect_partner, nullptr);
            g_mover = nullptr;
            link_remove(l);
            const Sprite* s = instance_collision_sprite(m);
            // A precise sprite with several frames can begin to collide when its frame changes,
            // without any movement, so such an instance searches again in the next pass. It is put
            // aside until the walk is over, because appending it to the list being walked would
            // make the walk reach it again without end.
            if ((m->flags & INSTANCE_PRECISE) && s && s->frame_count > 1) kept.push_back(m);
            m->pass_stamp = g_collision_stamp;
            l = next;
        }
        ++g_collision_stamp;
        list_clear(&g_movers);
        for (Instance* m : kept) link_push_back(&g_movers, &m->mover_link);
    } else {
        ++g_collision_stamp;
    }
    // Events may add pairs' instances to the movers; the found pairs stay as collected.
    const std::vector<InstancePair> pairs = g_collision_found_pairs;
    for (const InstancePair& p : pairs) collision_pair_process(p);
}

}  // namespace

bool instance_tree_takes_part(const Instance* i)
{
    const int32_t f = object_flags_of(i);
    // This flag is a precondition for all the rest: without it neither a solid instance nor the
    // all-objects mark lets an instance take part.
    if ((f & OBJECT_FLAG16) == 0) return false;
    return g_collision_all_objects_in_tree || (f & (OBJECT_TREE_CHECKED | OBJECT_TREE_MEMBER)) != 0 ||
           (i->flags & INSTANCE_SOLID) != 0;
}

void object_tree_flag_inherit(int32_t object_index)
{
    ObjectDefinition* d = object_get(object_index);
    if (!d || (d->flags & (OBJECT_TREE_CHECKED | OBJECT_TREE_MEMBER))) return;
    // The walk is bounded by the object count, so a parent loop cannot hold it.
    int32_t steps = object_count();
    for (const ObjectDefinition* a = object_get(d->parent_index); a && steps-- > 0; a = object_get(a->parent_index)) {
        if (a->flags & (OBJECT_TREE_CHECKED | OBJECT_TREE_MEMBER)) {
            // Only membership is inherited, not the checked flag, so instances of this object can
            // be found by others but are not queued as movers on its account.
            d->flags |= OBJECT_TREE_MEMBER;
            return;
        }
    }
}

void instance_tree_insert(Instance* i)
{
    if (!collision_tree_on()) return;
    tree_ensure();
    // The tree entry comes out of this box update; nothing else here makes one.
    instance_bbox_update(i, true);
    mover_queue(i);
}

void instance_tree_touch(Instance* i)
{
    if (!collision_tree_on() || !in_running_room(i)) return;
    const bool by_flags = (object_flags_of(i) & (OBJECT_TREE_CHECKED | OBJECT_TREE_MEMBER)) != 0;
    if (!by_flags && !(i->flags & INSTANCE_SOLID)) return;
    // Only queues the instance, so several changes before the next refresh cost one box update.
    link_push_front(&g_pending, &i->collision_link);
    mover_queue(i);
}

void instance_tree_update(Instance* i, const int32_t old_box[4])
{
    if (!collision_tree_on()) return;
    const bool in_tree = (i->flags & INSTANCE_IN_TREE) != 0;
    // An instance already in the tree is followed whatever its state, so its entry keeps matching
    // its box. A new entry needs a live instance in the running room.
    if (!in_tree && (!live(i) || !in_running_room(i))) return;
    if (!instance_tree_takes_part(i)) return;
    tree_ensure();
    const RTreeRect old_rect = normalised(old_box[0], old_box[1], old_box[2], old_box[3]);
    const RTreeRect new_rect = box_of(i);
    if (in_tree && old_rect == new_rect) return;
    // The entry is filed under the old rectangle and has to be looked up by it. A box going from
    // 0..16 to 4..20 is removed as 0..16 and entered as 4..20; an unchanged box has already
    // returned above.
    if (in_tree) rtree_remove_retry(g_instance_tree, old_rect, i, true);
    tree_put(i);
}

// Looks the entry up by the current box, so call it before the box fields change. It tests the
// tree and the flag, not the option, and takes the instance off both lists even when it has no
// entry.
void instance_tree_remove(Instance* i)
{
    if (g_instance_tree && (i->flags & INSTANCE_IN_TREE)) {
        rtree_remove_retry(g_instance_tree, box_of(i), i, true);
        i->flags &= ~uint32_t(INSTANCE_IN_TREE);
    }
    if (i->collision_link.list) link_remove(&i->collision_link);
    if (i->mover_link.list) link_remove(&i->mover_link);
}

void instance_tree_refresh()
{
    while (g_pending.next != &g_pending) {
        InstanceLink* l = g_pending.next;
        // Unlinked before the update, so every turn shortens the list. Instances that are no
        // longer live are dropped without a new box.
        link_remove(l);
        Instance* i = owner(l, PENDING_OFFSET);
        if (live(i)) instance_bbox_update(i, true);
    }
}

void instance_tree_reset()
{
    delete g_instance_tree;
    g_instance_tree = nullptr;
    if (collision_tree_on()) tree_ensure();
    list_clear(&g_pending);
    list_clear(&g_movers);
}

void instance_tree_ensure() { tree_ensure(); }

void instance_tree_free()
{
    delete g_instance_tree;
    g_instance_tree = nullptr;
    list_clear(&g_pending);
    list_clear(&g_movers);
    g_collision_found_pairs.clear();
    g_collision_all_objects_in_tree = false;
}

void instance_tree_rebuild(bool clear_object_flags)
{
    delete g_instance_tree;
    g_instance_tree = rtree_create(TREE_NODES_PER_BLOCK);
    g_collision_all_objects_in_tree = false;
    // Only the membership flag is cleared; the checked flag stays.
    if (clear_object_flags)
        object_table_each([](ObjectDefinition* d, void*) { d->flags &= ~int32_t(OBJECT_TREE_MEMBER); }, nullptr);
    Room* room = g_current_room_ptr;
    if (!room) return;
    for (Instance* i = room->active.head; i != nullptr; i = i->room_next) {
        // The old tree is gone, so the flag must be cleared before the update below; left set, the
        // instance would be treated as having an entry and might not be entered in the new tree.
        i->flags &= ~uint32_t(INSTANCE_IN_TREE);
        i->flags |= INSTANCE_BBOX_STALE;
        instance_tree_touch(i);
        if (live(i) && (object_flags_of(i) & OBJECT_FLAG16)) instance_bbox_update(i, true);
    }
    // Deactivated instances lose the flag but get no entry.
    for (Instance* i = room->deactivated.head; i != nullptr; i = i->room_next) i->flags &= ~uint32_t(INSTANCE_IN_TREE);
}

int32_t instance_tree_prepare_target(int32_t target, ObjectDefinition** object)
{
    if (object) *object = nullptr;
    if (target >= FIRST_INSTANCE_ID || !collision_tree_on()) return 2;
    tree_ensure();
    if (target == TARGET_ALL) {
        if (g_collision_all_objects_in_tree) return 1;
        // Set before the walk and kept, so later queries on all instances return at once until a
        // rebuild or a free clears it.
        g_collision_all_objects_in_tree = true;
        object_table_each(
            [](ObjectDefinition* d, void*) {
                if (d->flags & (OBJECT_TREE_CHECKED | OBJECT_TREE_MEMBER)) return;
                d->flags |= OBJECT_TREE_MEMBER;
                ObjectInstances* lists = object_instances(d->index);
                if (!lists) return;
                for (Instance* i : lists->own) {
                    // The flag test prevents a second entry for an instance that is already held,
                    // for example a solid one.
                    if (!live(i) || (i->flags & INSTANCE_IN_TREE) || !instance_collision_sprite(i)) continue;
                    instance_bbox_update(i, false);
                    tree_put(i);
                }
            },
            nullptr);
        return 1;
    }
    // Negative targets other than -3 name no object and end in -1.
    ObjectDefinition* d = target >= 0 ? object_get(target) : nullptr;
    if (!d) return -1;
    if (object) *object = d;
    ObjectInstances* lists = object_instances(target);
    if (!lists || lists->with_descendants.empty()) return -1;
    // With fewer instances than the root's level, walking them directly is preferred: at level 3,
    // two instances give 2, while three go on to the tree.
    if (int64_t(lists->with_descendants.size()) < rtree_root_level(g_instance_tree)) return 2;
    if ((d->flags & (OBJECT_TREE_CHECKED | OBJECT_TREE_MEMBER)) || g_collision_all_objects_in_tree) return 1;
    // The object is marked before its instances are entered, so later queries on it stop at the
    // test above and its instances take part in the upkeep.
    object_mark_tree_members(d);
    for (Instance* i : lists->with_descendants) {
        if (!live(i) || (i->flags & INSTANCE_IN_TREE)) continue;
        instance_bbox_update(i, false);
        tree_put(i);
    }
    return 1;
}

void collision_events_step()
{
    ProfilePhaseScope sample(PROFILE_COLLISION_EVENTS);
    if (collision_tree_on()) events_by_tree();
    else events_by_pairs();
}

void collision_pair_process(const InstancePair& pair)
{
    Instance* a = pair.first;
    Instance* b = pair.second;
    // Tested again because the pair was collected by box alone and the events of earlier pairs may
    // have moved either instance.
    if (!instance_collide_instance(a, b, true)) return;
    if ((a->flags | b->flags) & INSTANCE_DEACTIVATED) return;
    // The partner searches in the next pass too, provided its object is checked.
    mover_queue(b);
    pair_rule(a, b);
}

// Target 100005 matches that id only, and target 12 matches object 12 and its descendants. The
// test for -3 must precede the one for negative targets, which rejects the rest with a log line.
bool collision_target_accepts(int32_t target, const Instance* c)
{
    if (target == TARGET_ALL) return true;
    if (target >= FIRST_INSTANCE_ID) return c->id == target;
    if (target < 0) {
        g_log_debug->print("Collision query: target %d names no object\n", target);
        return false;
    }
    return object_has_ancestor(c->object_index, target);
}

bool collision_query_point(void* item, void*)
{
    Instance* c = static_cast<Instance*>(item);
    const CollisionQuery& q = g_collision_query;
    // Returning true passes over the candidate and continues the walk. This query does not look at
    // exclude_self, so the querying instance can match as well.
    if (!candidate_usable(c) || !collision_target_accepts(q.target, c)) return true;
    if (!instance_collide_point(c, q.x1, q.y1, q.precise)) return true;
    return found(c);
}

bool collision_query_line(void* item, void*)
{
    Instance* c = static_cast<Instance*>(item);
    const CollisionQuery& q = g_collision_query;
    // The cheap tests run first, and the line test is made only for candidates that pass them.
    if (!candidate_usable(c) || (q.exclude_self && c == q.self) || !collision_target_accepts(q.target, c)) return true;
    if (!instance_collide_line(c, q.x1, q.y1, q.x2, q.y2, q.precise)) return true;
    return found(c);
}

bool collision_query_rect(void* item, void*)
{
    Instance* c = static_cast<Instance*>(item);
    const CollisionQuery& q = g_collision_query;
    if (!candidate_usable(c) || (q.exclude_self && c == q.self) || !collision_target_accepts(q.target, c)) return true;
    if (!instance_collide_rect(c, q.x1, q.y1, q.x2, q.y2, q.precise)) return true;
    return found(c);
}

bool collision_query_instance(void* item, void*)
{
    Instance* c = static_cast<Instance*>(item);
    const CollisionQuery& q = g_collision_query;
    // The querying instance is skipped regardless of exclude_self, since it is one side of the
    // test.
    if (!candidate_usable(c) || c == q.self || !collision_target_accepts(q.target, c)) return true;
    if (!instance_collide_instance(c, q.self, true)) return true;
    return found(c);
}

bool collision_query_place(void* item, void*)
{
    Instance* c = static_cast<Instance*>(item);
    CollisionQuery& q = g_collision_query;
    // Compares ids, not pointers, so another Instance carrying the same id as `self` is skipped
    // too.
    if (!candidate_usable(c) || c->id == q.self->id || !collision_target_accepts(q.target, c)) return true;
    if (!instance_collide_instance(c, q.self, true)) return true;
    // The walk only ever clears place_free, so it must be set to 1 beforehand; one hit settles the
    // answer and ends the walk.
    q.place_free = 0;
    return false;
}

bool collision_query_place_solid(void* item, void*)
{
    Instance* c = static_cast<Instance*>(item);
    CollisionQuery& q = g_collision_query;
    // The target is not consulted: any solid instance other than `self` can block the place.
    if (!candidate_usable(c) || !(c->flags & INSTANCE_SOLID) || c == q.self) return true;
    if (!instance_collide_instance(c, q.self, true)) return true;
    q.place_free = 0;
    return false;
}
