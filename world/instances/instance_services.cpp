// world/instances/instance_services.cpp: the game world's services to the instance, collision, motion, room and action built-ins.
#include "world/instances/instance_services.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "data/general_info.h"
#include "data/layer_manager.h"
#include "data/object_definition.h"
#include "data/object_table.h"
#include "data/post_load.h"
#include "data/room.h"
#include "data/room_store.h"
#include "gfx/pixel_read.h"
#include "gfx/png_codec.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/log.h"
#include "runtime/run_state.h"
#include "world/events/event_dispatch.h"
#include "world/events/event_perform.h"
#include "world/frame/game_run.h"
#include "world/frame/game_step.h"
#include "world/instances/instance_collision.h"
#include "world/instances/instance_state.h"
#include "world/instances/instance_tree.h"
#include "world/rooms/room_change.h"
#include "world/rooms/room_instances.h"
#include "world/instances/rtree.h"

namespace {

// Carries out requests on the current room's instances: creating, changing and destroying them,
// finding them by shape or distance, and moving them against obstacles. A query either walks the
// instances its target names or asks the collision tree, and hands back the first match or appends
// all matches to the caller's list. Placement tests put the instance at a trial place, test there
// and restore it, and the contact and bounce movements are built on those tests. Tree queries
// share one global context, so an answer must be read before the next query starts. Room changes
// are only recorded as a request, and destruction only sets flags.
constexpr int32_t TARGET_ALL = -3;
// Targets from this number up name a single instance by id; those from 0 to just below it are
// object indexes. So 5 walks the instance list of object 5, while 100005 looks up one instance.
constexpr int32_t FIRST_INSTANCE_ID = 100000;
constexpr double DEG_TO_RAD = 3.14159265358979323846 / 180.0;

// Destroyed and deactivated instances can still be met on the lists or found by id, so walks have
// to filter with this.
bool live(const Instance* i) { return (i->flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == 0; }

// Calls `visit` for every instance the target names, in list order, until it answers false.
// Instances are gathered first: the visit may run code that changes the lists.
template <class Visit>
void target_walk(int32_t target, Visit visit)
{
    if (target == TARGET_ALL) {
        Room* room = g_current_room_ptr;
        if (!room) return;
        for (Instance* i = room->active.head; i != nullptr; i = i->room_next)
            if (!visit(i)) return;
        return;
    }
    if (target >= FIRST_INSTANCE_ID) {
        if (Instance* i = instance_find_by_id(target)) visit(i);
        return;
    }
    // Negative targets other than the one for all instances match nothing.
    if (target < 0) return;
    ObjectInstances* lists = object_instances(target);
    if (!lists) return;
    for (size_t n = 0; n < lists->with_descendants.size(); ++n)
        if (!visit(lists->with_descendants[n])) return;
}

// A match: the answer (the walk stops) or one more entry of the list.
bool take(Instance* i, Instance*& result, const InstanceResultList* list)
{
    // With a list the result stays null even when there are matches, so such callers must look at
    // the list and not at the returned pointer.
    if (list && list->append) {
        list->append(list->list, i);
        return true;
    }
    result = i;
    return false;
}

// A shape query by walking the target.
template <class Test>
Instance* shape_walk(Instance* self, int32_t target, bool not_me, const InstanceResultList* list, Test test)
{
    // The only instance the target could name is the excluded one, so the lookup is skipped.
    if (target >= FIRST_INSTANCE_ID && not_me && self && self->id == target) return nullptr;
    Instance* result = nullptr;
    target_walk(target, [&](Instance* i) {
        // Answering true here means passing over this instance and going on with the walk.
        if (!live(i) || (not_me && i == self)) return true;
        if (!test(i)) return true;
        return take(i, result, list);
    });
    return result;
}

// Whole pixels that cover a real coordinate from below (the tree's integer rectangles).
int32_t floor_pixel(double v) { return real_to_int32_trunc(std::floor(v)); }

// The tree rectangle holding every instance box a shape over (x1, y1)-(x2, y2) can meet.
RTreeRect covering_rect(float x1, float y1, float x2, float y2)
{
    // The corners may come in either order. Flooring matters for negative coordinates: -0.5
    // becomes -1, where truncation would give 0 and leave out a pixel the shape touches.
    return {floor_pixel(std::fmin(x1, x2)), floor_pixel(std::fmin(y1, y2)), floor_pixel(std::fmax(x1, x2)),
            floor_pixel(std::fmax(y1, y2))};
}

void query_context_set(Instance* self, int32_t target, bool not_me, bool precise, float x1, float y1, float x2,
                       float y2, const InstanceResultList* list)
{
    CollisionQuery& q = g_collision_query;
    // Starting from a fresh context keeps the result and the place flag of an earlier query from
    // being taken for this one's answer.
    q = CollisionQuery{};
    q.target = target;
    q.self = self;
    q.exclude_self = not_me;
    q.precise = precise;
    q.x1 = x1;
    q.y1 = y1;
    q.x2 = x2;
    q.y2 = y2;
    // An entry without an append function is treated as no list at all, the same rule as in
    // `take`.
    if (list && list->append) q.list = list;
}

RTreeRect instance_rect(const Instance* i)
{
    // The sides are put in order, so the tree gets a proper rectangle even when left exceeds right
    // or top exceeds bottom.
    return {std::min(i->bbox_left, i->bbox_right), std::min(i->bbox_top, i->bbox_bottom),
            std::max(i->bbox_left, i->bbox_right), std::max(i->bbox_top, i->bbox_bottom)};
}

// The instance moved to a trial place and back: its position, box and box flags are restored
// exactly, and the tree never sees the trial.
struct TrialPlace {
    Instance* i;
    float x, y;
    int32_t box[4];
    uint32_t flags;
    TrialPlace(Instance* instance, float to_x, float to_y) : i(instance)
    {
        // Everything is saved before the first change. The box is copied rather than recomputed
        // later, so it comes back bit for bit.
        x = i->x;
        y = i->y;
        box[0] = i->bbox_left;
        box[1] = i->bbox_top;
        box[2] = i->bbox_right;
        box[3] = i->bbox_bottom;
        flags = i->flags;
        i->x = to_x;
        i->y = to_y;
        // Only the instance's own fields change; its tree entry stays at the real place. Until the
        // destructor runs, any code reading this instance sees the trial position.
        instance_bbox_update(i, false);
    }
    ~TrialPlace()
    {
        i->x = x;
        i->y = y;
        i->bbox_left = box[0];
        i->bbox_top = box[1];
        i->bbox_right = box[2];
        i->bbox_bottom = box[3];
        // Only the two box flags are put back, so other flags changed during the trial survive.
        // Restoring the stale flag with the box means an outdated box is still known to be
        // outdated afterwards.
        const uint32_t kept = INSTANCE_BBOX_STALE | INSTANCE_PRECISE;
        i->flags = (i->flags & ~kept) | (flags & kept);
    }
};

// Runs the creation events of a new instance.
Instance* created(Instance* i)
{
    // Creation in the room may have failed; null is passed on and no event runs.
    if (!i) return nullptr;
    event_perform(i, i, EVENT_PRE_CREATE, 0);
    event_perform(i, i, EVENT_CREATE, 0);
    // Set only after both events, so code running in them still sees the flag clear.
    i->flags |= INSTANCE_CREATED;
    return i;
}

bool object_check(int32_t object, const char* message)
{
    if (object_exists(object)) return true;
    runtime_error(text_with_int(message, object).c_str(), false);
    return false;
}

// The live instances of the active list whose shape contains the point, gathered before any
// event runs.
std::vector<Instance*> instances_at(float x, float y)
{
    std::vector<Instance*> found;
    Room* room = g_current_room_ptr;
    if (!room) return found;
    for (Instance* i = room->active.head; i != nullptr; i = i->room_next)
        if (live(i) && instance_collide_point(i, x, y, true)) found.push_back(i);
    return found;
}

// Whether a gathered instance is still live: an earlier one's events may have destroyed or
// deactivated it (instances leave memory only at the purge after the phase).
bool still_live(Instance* i) { return live(i); }

int32_t room_order_position(int32_t room)
{
    // Answers the place in the play order, which differs from the room index: with the order 4, 2,
    // 7, room 2 is at place 1. A room outside the order gives -1.
    for (size_t n = 0; n < g_room_order.size(); ++n)
        if (g_room_order[n] == room) return int32_t(n);
    return -1;
}

int32_t move_steps(float maximum)
{
    // Zero and negative maximums mean the default number of steps, but NaN means none.
    if (!(maximum > 0.0f)) return maximum != maximum ? 0 : MOVE_DEFAULT_STEPS;
    // A small positive maximum can round to no steps at all: 0.4 gives 0, not the default.
    const int32_t n = real_to_int32_round(maximum);
    return n < 0 ? 0 : n;
}

bool place_free_at(Instance* self, double x, double y, bool against_all)
{
    return instance_place_test(self, float(x), float(y), against_all);
}

// The free angle search of the advanced bounce: from `m` in steps of `step`, at most 35 angles;
// answers the first free angle (or the last tried) and whether one was found.
int32_t bounce_search(Instance* self, int32_t m, int32_t step, bool against_all, bool& found_free, bool& first_free)
{
    int32_t a = m;
    found_free = false;
    first_free = false;
    for (int32_t n = 0; n < 35; ++n, a += step) {
        const double r = double(a) * DEG_TO_RAD;
        const double sp = self->speed;
        // Each candidate is the place the instance would reach in one step at its current speed,
        // so a faster instance looks further ahead.
        if (place_free_at(self, self->x + std::cos(r) * sp, self->y - std::sin(r) * sp, against_all)) {
            found_free = true;
            first_free = n == 0;
            return a;
        }
    }
    // The loop has stepped once past the last angle tried. From 90 in steps of 10, the 35th angle
    // is 430 while `a` stands at 440.
    return a - step;
}

}  // namespace

std::string text_with_int(const char* text, int32_t value)
{
    // A null text counts as empty, leaving just the number.
    std::string s = text ? text : "";
    s += std::to_string(value);
    return s;
}

// ---- Creation and change ----

Instance* instance_create(int32_t object, float x, float y)
{
    if (!object_check(object, "Creating instance for non-existing object: ")) return nullptr;
    // Without a current room nothing is created and no event runs.
    if (!g_current_room_ptr) return nullptr;
    return created(room_instance_create(g_current_room_ptr, x, y, object));
}

Instance* instance_create_depth(int32_t object, float x, float y, float depth)
{
    if (!object_check(object, "Creating instance for non-existing object: ")) return nullptr;
    if (!g_current_room_ptr) return nullptr;
    return created(room_instance_create_at_depth(g_current_room_ptr, x, y, object, depth));
}

Instance* instance_create_layer_id(int32_t object, float x, float y, int32_t layer_id)
{
    if (!object_check(object, "Creating instance for non-existing object: ")) return nullptr;
    Layer* layer = layer_find_by_id(g_current_room_ptr, layer_id);
    if (!layer) {
        // A missing layer id is only logged, whereas a missing layer name raises a runtime error
        // below.
        g_log_debug->print("instance_create_layer: layer %d does not exist\n", layer_id);
        return nullptr;
    }
    return created(room_instance_create_on_layer(g_current_room_ptr, x, y, layer, object));
}

Instance* instance_create_layer_name(int32_t object, float x, float y, const char* layer_name)
{
    if (!object_check(object, "Creating instance for non-existing object: ")) return nullptr;
    Layer* layer = layer_name ? layer_find_by_name(g_current_room_ptr, layer_name) : nullptr;
    if (!layer) {
        const std::string message =
            std::string("instance_create_layer: layer \"") + (layer_name ? layer_name : "") + "\" does not exist";
        runtime_error(message.c_str(), false);
        return nullptr;
    }
    return created(room_instance_create_on_layer(g_current_room_ptr, x, y, layer, object));
}

void instance_change_object_checked(Instance* i, int32_t object, bool perform)
{
    if (!object_check(object, "Changing instance to non-existing object: ")) return;
    // Changing to the same object does nothing, not even the events.
    if (i->object_index == object) return;
    // An instance already being destroyed has had its destroy event started, so these two are not
    // run again.
    if (perform && !(i->flags & INSTANCE_DESTROY_STARTED)) {
        event_perform(i, i, EVENT_DESTROY, 0);
        event_perform(i, i, EVENT_CLEAN_UP, 0);
    }
    // The switch sits between the two pairs of events: destroy and clean-up run while the instance
    // still has its old object, the creation events once it has the new one.
    instance_change_object(i, object);
    if (perform) {
        event_perform(i, i, EVENT_PRE_CREATE, 0);
        event_perform(i, i, EVENT_CREATE, 0);
    }
}

void instance_position_change(float x, float y, int32_t object, bool perform)
{
    for (Instance* i : instances_at(x, y))
        if (still_live(i)) instance_change_object_checked(i, object, perform);
}

void instance_destroy_with_events(Instance* i)
{
    // Makes the call harmless when the instance's own destroy or clean-up code destroys it again;
    // without the mark set first, that would recurse without end.
    if (i->flags & INSTANCE_DESTROY_STARTED) return;
    i->flags |= INSTANCE_DESTROY_STARTED;
    event_perform(i, i, EVENT_DESTROY, 0);
    event_perform(i, i, EVENT_CLEAN_UP, 0);
    // Set after the events, so during them the instance still counts as live and queries can find
    // it.
    i->flags |= INSTANCE_DESTROYED;
    ++g_destroyed_count;
    // Only the snapshot that covers this instance's state is marked for rebuilding.
    if (i->flags & INSTANCE_DEACTIVATED) g_deactivated_snapshot_stale = true;
    else g_active_snapshot_stale = true;
}

void instance_position_destroy(float x, float y)
{
    for (Instance* i : instances_at(x, y))
        if (still_live(i)) instance_destroy_with_events(i);
}

// ---- Room and game requests ----

void room_goto_request(int32_t index)
{
    g_room_request = index;
    g_room_change_mode = 0;
    // The request is already stored when the check fails, so it is overwritten with the quit
    // request after the error is raised.
    if (!room_exists(index)) {
        runtime_error(text_with_int("Moving to non-existing room: ", index).c_str(), true);
        g_room_request = ROOM_REQUEST_QUIT;
    }
}

void room_restart_request() { room_goto_request(g_current_room); }

void room_goto_next_request()
{
    const int32_t at = room_order_position(g_current_room);
    // Also covers a current room that is not in the order. With three rooms, place 2 is the last:
    // 2 + 1 is not below 3.
    if (at < 0 || size_t(at) + 1 >= g_room_order.size()) {
        runtime_error("Moving to next room after the last room.", true);
        g_room_request = ROOM_REQUEST_QUIT;
        return;
    }
    room_goto_request(g_room_order[size_t(at) + 1]);
}

void room_goto_previous_request()
{
    const int32_t at = room_order_position(g_current_room);
    // Place 0 is the first room and -1 means the room is not in the order; neither has a previous
    // one.
    if (at <= 0) {
        runtime_error("Moving to previous room before the first room.", true);
        g_room_request = ROOM_REQUEST_QUIT;
        return;
    }
    room_goto_request(g_room_order[size_t(at) - 1]);
}

void game_restart_request()
{
    g_room_request = ROOM_REQUEST_RESTART;
    world_debugger_notice(2, "Game restart");
}

void game_end_request() { game_end_code_run(); }

// ---- Queries ----

Instance* collision_point_find(Instance* self, float x, float y, int32_t target, bool precise, bool not_me,
                               const InstanceResultList* list)
{
    // Point and ellipse queries walk the target's instances directly, even when the collision tree
    // is on.
    return shape_walk(self, target, not_me, list, [&](Instance* i) { return instance_collide_point(i, x, y, precise); });
}

Instance* collision_ellipse_find(Instance* self, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                                 bool not_me, const InstanceResultList* list)
{
    return shape_walk(self, target, not_me, list,
                      [&](Instance* i) { return instance_collide_ellipse(i, x1, y1, x2, y2, precise); });
}

Instance* collision_line_find(Instance* self, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                              bool not_me, const InstanceResultList* list)
{
    if (target >= FIRST_INSTANCE_ID && not_me && self && self->id == target) return nullptr;
    // -1 ends the query with no match, 2 means walking the target's instances, and otherwise the
    // tree is asked.
    const int32_t how = instance_tree_prepare_target(target, nullptr);
    if (how == -1) return nullptr;
    if (how == 2)
        return shape_walk(self, target, not_me, list,
                          [&](Instance* i) { return instance_collide_line(i, x1, y1, x2, y2, precise); });
    // Brings the tree up to date first; instances that have moved could otherwise be searched for
    // at their old boxes.
    instance_tree_refresh();
    query_context_set(self, target, not_me, precise, x1, y1, x2, y2, list);
    // The tree's own segment walk clips with a (dy + 1) / (dx + 1) slope and can drop an instance
    // the line test accepts; the segment's covering rectangle holds every one it can accept.
    rtree_query_rect(g_instance_tree, covering_rect(x1, y1, x2, y2), nullptr, collision_query_line, nullptr);
    // The matches went to the list when there is one, so the return value is then null.
    return list && list->append ? nullptr : g_collision_query.result;
}

Instance* collision_rectangle_find(Instance* self, float x1, float y1, float x2, float y2, int32_t target,
                                   bool precise, bool not_me, const InstanceResultList* list)
{
    if (target >= FIRST_INSTANCE_ID && not_me && self && self->id == target) return nullptr;
    // The same three ways as in the line query; only the shape test and the tree callback differ.
    const int32_t how = instance_tree_prepare_target(target, nullptr);
    if (how == -1) return nullptr;
    if (how == 2)
        return shape_walk(self, target, not_me, list,
                          [&](Instance* i) { return instance_collide_rect(i, x1, y1, x2, y2, precise); });
    instance_tree_refresh();
    query_context_set(self, target, not_me, precise, x1, y1, x2, y2, list);
    rtree_query_rect(g_instance_tree, covering_rect(x1, y1, x2, y2), nullptr, collision_query_rect, nullptr);
    return list && list->append ? nullptr : g_collision_query.result;
}

Instance* instance_place_find(Instance* self, float x, float y, int32_t target, const InstanceResultList* list)
{
    const int32_t how = instance_tree_prepare_target(target, nullptr);
    if (how == -1) return nullptr;
    if (how == 1) {
        instance_tree_refresh();
        // Refreshed before the trial saves it, so that the box restored at the end is the current
        // one.
        instance_bbox_refresh(self);
        TrialPlace trial(self, x, y);
        // The rectangle stays zero because the shape tested is the instance itself. The tree is
        // searched with its box at the trial place, so the trial has to be set up before
        // `instance_rect` reads it.
        query_context_set(self, target, true, true, 0, 0, 0, 0, list);
        rtree_query_rect(g_instance_tree, instance_rect(self), nullptr, collision_query_instance, nullptr);
        return list && list->append ? nullptr : g_collision_query.result;
    }
    TrialPlace trial(self, x, y);
    Instance* result = nullptr;
    target_walk(target, [&](Instance* i) {
        // There is no comparison with `self` here: the collision test is never true for an
        // instance with itself.
        if (!live(i) || !instance_collide_instance(i, self, true)) return true;
        return take(i, result, list);
    });
    return result;
}

bool instance_place_meeting(Instance* self, int32_t target, float x, float y)
{
    return instance_place_find(self, x, y, target, nullptr) != nullptr;
}

bool instance_place_empty(Instance* self, float x, float y, int32_t target)
{
    const int32_t how = instance_tree_prepare_target(target, nullptr);
    // Nothing to collide with means the place is empty, so this answers true where the find
    // answers null.
    if (how == -1) return true;
    if (how == 1) {
        instance_tree_refresh();
        instance_bbox_refresh(self);
        TrialPlace trial(self, x, y);
        query_context_set(self, target, true, true, 0, 0, 0, 0, nullptr);
        rtree_query_rect(g_instance_tree, instance_rect(self), nullptr, collision_query_place, nullptr);
        return g_collision_query.place_free != 0;
    }
    TrialPlace trial(self, x, y);
    bool empty = true;
    target_walk(target, [&](Instance* i) {
        if (!live(i) || i->id == self->id || !instance_collide_instance(i, self, true)) return true;
        // One hit settles the answer, so the walk stops there.
        empty = false;
        return false;
    });
    return empty;
}

bool instance_place_free(Instance* self, float x, float y)
{
    if (collision_tree_on()) {
        // Solid instances always take part in the tree: nothing to mark.
        instance_tree_ensure();
        instance_tree_refresh();
        instance_bbox_refresh(self);
        TrialPlace trial(self, x, y);
        // All instances are the target, and the callback for solid ones does the narrowing. The
        // list walk below narrows by testing the solid flag itself.
        query_context_set(self, TARGET_ALL, true, true, 0, 0, 0, 0, nullptr);
        rtree_query_rect(g_instance_tree, instance_rect(self), nullptr, collision_query_place_solid, nullptr);
        return g_collision_query.place_free != 0;
    }
    Room* room = g_current_room_ptr;
    // Without a room there is nothing to hit, so the place counts as free.
    if (!room) return true;
    TrialPlace trial(self, x, y);
    for (Instance* i = room->active.head; i != nullptr; i = i->room_next)
        if (live(i) && (i->flags & INSTANCE_SOLID) && i != self && instance_collide_instance(i, self, true))
            return false;
    return true;
}

bool instance_place_test(Instance* self, float x, float y, bool against_all)
{
    // The choice behind the contact, outside and bounce movements: either any live instance blocks
    // the way or only solid ones do.
    return against_all ? instance_place_empty(self, x, y, TARGET_ALL) : instance_place_free(self, x, y);
}

Instance* instance_position_find(float x, float y, int32_t target, const InstanceResultList* list)
{
    // No instance is given as `self`, so none is left out: code asking about its own position can
    // find its own instance.
    return shape_walk(nullptr, target, false, list, [&](Instance* i) { return instance_collide_point(i, x, y, true); });
}

bool instance_position_meeting(float x, float y, int32_t target)
{
    return instance_position_find(x, y, target, nullptr) != nullptr;
}

bool instance_position_meeting_in_tree(int32_t x, int32_t y, int32_t target)
{
    // Unlike the line and rectangle queries, this does not ask how the target should be searched;
    // that choice is left to the caller.
    instance_tree_refresh();
    query_context_set(nullptr, target, false, true, float(x), float(y), float(x), float(y), nullptr);
    // The rectangle is a single pixel, with both corners at the point.
    rtree_query_rect(g_instance_tree, RTreeRect{x, y, x, y}, nullptr, collision_query_point, nullptr);
    return g_collision_query.result != nullptr;
}

// The nearest starts from no distance at all: the first live instance is always taken (even at
// an infinite or undefined distance), then only a strictly nearer one replaces it; the furthest
// likewise with a strictly further one. So no instance is ever missed, and the first in list
// order wins a tie.
Instance* instance_nearest(float x, float y, int32_t target)
{
    // An instance id is refused rather than looked up: the search is only for all instances or
    // those of an object.
    if (target >= FIRST_INSTANCE_ID) return nullptr;
    Instance* best = nullptr;
    double best_d = std::numeric_limits<double>::infinity();
    target_walk(target, [&](Instance* i) {
        if (!live(i)) return true;
        // Squared distances order the same as real ones, so no root is needed: offsets 3 and 4
        // compare as 25. The calling instance is not excluded and, standing on the point, has
        // distance 0.
        const double dx = double(i->x) - x, dy = double(i->y) - y, d = dx * dx + dy * dy;
        if (!best || d < best_d) {
            best = i;
            best_d = d;
        }
        return true;
    });
    return best;
}

Instance* instance_furthest(float x, float y, int32_t target)
{
    if (target >= FIRST_INSTANCE_ID) return nullptr;
    Instance* best = nullptr;
    double best_d = -1.0;
    target_walk(target, [&](Instance* i) {
        if (!live(i)) return true;
        const double dx = double(i->x) - x, dy = double(i->y) - y, d = dx * dx + dy * dy;
        // The strict comparison keeps the earlier instance on a tie.
        if (!best || d > best_d) {
            best = i;
            best_d = d;
        }
        return true;
    });
    return best;
}

int32_t instance_count(int32_t target)
{
    int32_t n = 0;
    if (target == TARGET_ALL) {
        target_walk(target, [&](Instance* i) {
            n += live(i);
            return true;
        });
        return n;
    }
    if (target >= FIRST_INSTANCE_ID) {
        Instance* i = instance_find_by_id(target);
        return i && live(i) ? 1 : 0;
    }
    if (target < 0) return 0;
    target_walk(target, [&](Instance* i) {
        n += live(i);
        return true;
    });
    // Instances waiting in these two lists are added for object targets only. They are matched by
    // exact object index and without the live test, unlike those of the walk above.
    for (Instance* i : g_changed_instances) n += i->object_index == target;
    for (Instance* i : g_pending_activations) n += i->object_index == target;
    return n;
}

// ---- Motion ----

void instance_move_contact(Instance* self, float direction, float maximum, bool against_all)
{
    const int32_t steps = move_steps(maximum);
    // A step of one pixel along the direction, with the sine negated as y grows downwards:
    // direction 90 gives dx close to 0 and dy -1.
    const double r = double(direction) * DEG_TO_RAD, dx = std::cos(r), dy = -std::sin(r);
    // An instance that already overlaps something stays where it is.
    if (!instance_place_test(self, self->x, self->y, against_all)) return;
    for (int32_t n = 0; n < steps; ++n) {
        const float nx = float(self->x + dx), ny = float(self->y + dy);
        // Each place is tested before the instance goes there, so it ends on the last free one, at
        // most one pixel short of the obstacle. A maximum of 5 allows up to 5 such steps.
        if (!instance_place_test(self, nx, ny, against_all)) return;
        instance_set_position(self, nx, ny);
    }
}

void instance_move_outside(Instance* self, float direction, float maximum, bool against_all)
{
    const int32_t steps = move_steps(maximum);
    const double r = double(direction) * DEG_TO_RAD, dx = std::cos(r), dy = -std::sin(r);
    // The reverse of the contact move: it steps while the current place is blocked and stops at
    // the first free one. When the steps run out, the instance may still overlap.
    for (int32_t n = 0; n < steps && !instance_place_test(self, self->x, self->y, against_all); ++n)
        instance_set_position(self, float(self->x + dx), float(self->y + dy));
}

void instance_move_bounce(Instance* self, bool advanced, bool against_all)
{
    bool stuck = false;
    if (!instance_place_test(self, self->x, self->y, against_all)) {
        // The tests below then start from the previous position. `stuck` records that the instance
        // had already run into something, so the advanced bounce turns it even if its heading is
        // now free.
        instance_set_position(self, self->previous_x, self->previous_y);
        stuck = true;
    }
    if (advanced) {
        // The direction rounded to the angle step, held within a few turns so the sums stay small.
        const double d = std::fmod(double(self->direction), 360.0);
        // A NaN direction counts as 0. With a step of 10, direction 47 would be searched from 50.
        const int32_t m = real_to_int32_round((d != d ? 0.0 : d) / BOUNCE_ANGLE_STEP) * BOUNCE_ANGLE_STEP;
        bool found_down, first_down, found_up, first_up;
        const int32_t down = bounce_search(self, m, -BOUNCE_ANGLE_STEP, against_all, found_down, first_down);
        if (!first_down) stuck = true;
        const int32_t up = bounce_search(self, m, BOUNCE_ANGLE_STEP, against_all, found_up, first_up);
        // The heading itself is free and there was no overlap, so there is nothing to bounce off.
        if (first_up && !stuck) return;
        // The two free angles bound the blocked arc and the heading is mirrored about its middle.
        // Taking the half turn as 180 and a wall on the right: heading 30, free at 90 and -90,
        // gives 90 - 90 - 30 + 180 = 150.
        instance_set_direction(self, float(up + down - m) + BOUNCE_HALF_TURN);
        return;
    }
    // Read once before either is changed, so both reversals use the original speeds.
    const float h = self->horizontal_speed, v = self->vertical_speed;
    const bool free_h = instance_place_test(self, self->x + h, self->y, against_all);
    const bool free_v = instance_place_test(self, self->x, self->y + v, against_all);
    const bool free_both = instance_place_test(self, self->x + h, self->y + v, against_all);
    if (free_h && free_v && free_both) return;
    // Only the sideways move is blocked, as by a wall, so only that speed is reversed; the next
    // case does the same for the vertical one.
    if (!free_h && free_v) {
        instance_set_hspeed(self, -h);
    } else if (free_h && !free_v) {
        instance_set_vspeed(self, -v);
    } else {
        // Reached when both axes are blocked, and also when each is free alone but the diagonal is
        // not, as at an outer corner.
        instance_set_hspeed(self, -h);
        instance_set_vspeed(self, -v);
    }
}

void instance_move_towards_point(Instance* self, float x, float y, float speed)
{
    // The vector to the point only supplies the direction; the last call then sets the length, so
    // it must come last. An offset of 3 and 4 with speed 10 ends as 6 and 8.
    instance_set_hspeed(self, x - self->x);
    instance_set_vspeed(self, y - self->y);
    instance_set_speed(self, speed);
}

void instance_move_snap(Instance* self, float w, float h)
{
    // Rounded in double without an integer conversion: any real gives a defined result.
    float x = self->x, y = self->y;
    // A cell size of 0 or less, or NaN, leaves that axis alone. With a width of 16, 37 goes to 32;
    // halfway values go to the even multiple, so 24 and 40 both become 32.
    if (w > 0.0f) x = float(std::nearbyint(double(x) / w) * w);
    if (h > 0.0f) y = float(std::nearbyint(double(y) / h) * h);
    instance_set_position(self, x, y);
}

void instance_move_wrap_by_sprite(Instance* self, bool horizontal, bool vertical)
{
    Room* room = g_current_room_ptr;
    if (!room) return;
    const Sprite* s = sprite_get(self->sprite_index);
    // Without a sprite the margins are 0 and the instance wraps by the room's size alone.
    const float a = s ? float(s->width) * self->scale_x : 0.0f;
    const float b = s ? float(s->height) * self->scale_y : 0.0f;
    const float rw = float(room->width), rh = float(room->height);
    float x = self->x, y = self->y;
    if (horizontal) {
        // With a room 640 wide and a scaled sprite width of 32, x -5 becomes 667. That is past the
        // right edge, but the instance is moving left, so the speed condition keeps the other case
        // from sending it back.
        if (self->horizontal_speed < 0 && x < 0) x = rw + x + a;
        else if (self->horizontal_speed > 0 && x >= rw) x = x - rw - a;
    }
    if (vertical) {
        if (self->vertical_speed < 0 && y < 0) y = rh + y + b;
        else if (self->vertical_speed > 0 && y >= rh) y = y - rh - b;
    }
    instance_set_position(self, x, y);
}

// ---- Others ----

void instance_sprite_set_checked(Instance* self, int32_t sprite)
{
    if (!sprite_exists(sprite)) {
        runtime_error(text_with_int("Trying to set a non-existing sprite: ", sprite).c_str(), false);
        return;
    }
    instance_set_sprite(self, sprite);
}

bool screen_save_png(const char* name)
{
    if (!name || !*name) {
        runtime_error("screen_save_png: the file name is empty", false);
        return false;
    }
    // The whole frame as the window shows it once drawn (in a Draw event the frame being drawn).
    int w = 0, h = 0;
    screen_frame_size(w, h);
    // An empty frame is never read; it ends as a failure just like a read that returns no pixels.
    uint32_t* pixels = w > 0 && h > 0 ? screen_read_rect(0, 0, w, h) : nullptr;
    if (!pixels) return false;
    // The frame reads back as R, G, B, A bytes in memory order, the PNG writer's own order.
    const bool ok = png_save_file(name, pixels, w, h);
    // The pixel buffer belongs to this function once read, and is released whether or not the file
    // was written.
    std::free(pixels);
    return ok;
}
