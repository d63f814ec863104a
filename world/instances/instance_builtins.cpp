// world/instances/instance_builtins.cpp: the instance family of built-ins (see the header).
#include "world/instances/instance_builtins.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "assets/sprite_store.h"
#include "data/general_info.h"
#include "data/object_definition.h"
#include "data/object_table.h"
#include "data/path.h"
#include "data/path_store.h"
#include "data/room.h"
#include "data/room_store.h"
#include "io/ds_list.h"
#include "io/ds_registry.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/clock.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/format_flags.h"
#include "runtime/gc.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/log.h"
#include "runtime/random.h"
#include "runtime/run_state.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "world/builtins/builtin_variables.h"
#include "world/events/event_dispatch.h"
#include "world/events/event_perform.h"
#include "world/save/game_save.h"
#include "world/frame/game_step.h"
#include "world/instances/instance_collision.h"
#include "world/instances/instance_motion.h"
#include "world/instances/instance_services.h"
#include "world/instances/instance_state.h"
#include "world/instances/instance_tree.h"
#include "world/instances/motion_grid.h"
#include "world/rooms/room_change.h"
#include "world/rooms/room_instances.h"

namespace {

// Targets below zero are keywords; from 0 up to FIRST_ID - 1 a target is an object index, and from
// FIRST_ID up it is an instance id. instance_activate_target and instance_in_exclusion_array both
// split the range this way, so 99999 is looked up as an object and 100000 as an instance.
constexpr int32_t TARGET_SELF = -1, TARGET_OTHER = -2, TARGET_ALL = -3, TARGET_NONE = -4;
constexpr int32_t FIRST_ID = 100000;

// Cached arrays behind active_snapshot_get and deactivated_snapshot_get. They hold plain pointers
// and are refilled in place, so a caller that changes instances while looping has to loop over a
// copy.
std::vector<Instance*> g_active_snapshot;
std::vector<Instance*> g_deactivated_snapshot;

// A caller that is a plain script object and not an instance becomes null here, which is why the
// built-ins below test self before using it.
Instance* as_instance(ScriptObject* o) { return object_is_instance(o) ? static_cast<Instance*>(o) : nullptr; }
// Live means neither destroyed nor deactivated; null counts as not live, so lookup results can be
// passed in directly.
bool live(const Instance* i) { return i && (i->flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == 0; }
// Masking both bits and comparing with the deactivated one alone rejects an instance that is
// deactivated and also destroyed. Such an instance must not be brought back by the activation
// calls.
bool deactivated_not_destroyed(const Instance* i)
{
    return i && (i->flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == INSTANCE_DEACTIVATED;
}

void set_real(ScriptValue* r, double d) { value_set_real(r, d); }
void set_bool(ScriptValue* r, bool b) { value_set_real(r, b ? 1.0 : 0.0); }
// A null instance is answered as TARGET_NONE (-4), so scripts get a number in either case.
void set_id(ScriptValue* r, const Instance* i) { value_set_real(r, i ? double(i->id) : double(TARGET_NONE)); }

// Whether the object `object` is `ancestor` or descends from it.
bool object_descends(int32_t object, int32_t ancestor)
{
    // The walk starts at the object itself, so an object counts as its own descendant. An index
    // without a definition ends the loop at once with false, and the parent chain has to end in
    // null for the loop to finish.
    for (ObjectDefinition* d = object_get(object); d; d = d->parent)
        if (d->index == ancestor) return true;
    return false;
}

// Runs visit on the instances a target names, until the visitor answers false or the iterator has
// no current instance. Visitors do their own live() test and return true to skip an instance,
// because returning false ends the whole walk.
template <class F>
void walk_target(int32_t target, Instance* self, Instance* other, F&& visit)
{
    InstanceIterator it;
    instance_iter_init(it, target, self, other, false);
    for (Instance* i; (i = instance_iter_current(it)); instance_iter_advance(it))
        if (!visit(i)) return;
}

// Queues the instance and then sets its deactivated bit. While the queue is not empty the two
// snapshot functions search both room lists, so an instance is found by its bit even if it is
// still linked in the list for its former state.
void deactivate(Instance* i)
{
    g_pending_activations.push_back(i);
    instance_activation_set(i, true);
}
// The reverse of deactivate: the same queue, with the bit cleared. It does not look at the present
// state, so callers decide whether the instance qualifies, above all that it is not destroyed.
void reactivate(Instance* i)
{
    g_pending_activations.push_back(i);
    instance_activation_set(i, false);
}

// ---- result lists ----

void list_append(void* list, Instance* instance) { static_cast<std::vector<Instance*>*>(list)->push_back(instance); }

// Appends the found instances' ids to the user's list: in finding order, or by squared distance
// of their positions from (x, y) when ordered.
void collision_results_copy(const std::vector<Instance*>& found, DsList* list, double x, double y, bool ordered)
{
    if (found.empty()) return;
    std::vector<std::pair<double, Instance*>> order;
    // The squared distance sorts the same way as the distance itself, so no root is taken. From
    // (0, 0), instances found at (3, 4) and then (1, 1) get 25 and 2, and the ordered list holds
    // the second one first.
    for (Instance* i : found) {
        const double dx = double(i->x) - x, dy = double(i->y) - y;
        order.emplace_back(dx * dx + dy * dy, i);
    }
    // The stable sort keeps instances at equal distance in finding order, so the same search gives
    // the same list.
    if (ordered)
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [distance, i] : order) {
        ScriptValue v;
        value_set_real(&v, i->id);
        ds_list_add(list, &v);
    }
}

// The result-list form: nothing when the index is no list; else the count found.
template <class Find>
void list_form(ScriptValue* result, int32_t list_id, bool ordered, double x, double y, Find&& find)
{
    // The list is looked up before the search, so a bad index costs no search and leaves result as
    // the caller set it.
    DsList* list = ds_slot_get(g_ds_lists, list_id);
    if (!list) return;
    std::vector<Instance*> found;
    // The collector only borrows the local vector, so a finder must not keep the pointer after it
    // returns. The ids reach the user's list once the search is over, not while it is running.
    InstanceResultList results{list_append, &found};
    find(&results);
    set_real(result, double(found.size()));
    collision_results_copy(found, list, x, y, ordered);
}

// With the collector enabled the result is the instance object, null included; otherwise it is the
// id, or the caller's own none value. That value differs by built-in: instance_create and
// instance_create_depth pass -1, instance_create_layer passes TARGET_NONE.
void created_result(ScriptValue* result, Instance* i, double none)
{
    if (g_gc_enabled) value_set_object(result, i);
    else set_real(result, i ? double(i->id) : none);
}

// Gives each built-in the one signature that the table in builtins_register_instance stores.
// Results are written through result and args is read only.
#define BUILTIN(name) void name(ScriptValue* result, ScriptObject* self_object, ScriptObject* other_object, \
                                int32_t argc, const ScriptValue* args)
// Declares the two typed callers and marks the parameters as used, so bodies that need only some
// of them compile without warnings. It has to come first in a body, since self and other do not
// exist before it.
#define SELF_OTHER                                  \
    Instance* self = as_instance(self_object);     \
    Instance* other = as_instance(other_object);   \
    (void)self; (void)other; (void)argc; (void)args; (void)result

// ---- creation, copy, change, destruction (4.173) ----

BUILTIN(builtin_instance_create)
{
    SELF_OTHER;
    created_result(result, instance_create(arg_int(args, 2), arg_float(args, 0), arg_float(args, 1)), -1);
}
BUILTIN(builtin_instance_create_depth)
{
    SELF_OTHER;
    // The depth is read as an integer and then widened to float, so a fraction in the script's
    // depth does not reach the instance.
    created_result(result,
                   instance_create_depth(arg_int(args, 3), arg_float(args, 0), arg_float(args, 1), float(arg_int(args, 2))),
                   -1);
}
BUILTIN(builtin_instance_create_layer)
{
    SELF_OTHER;
    // The kind of the third argument picks the lookup: a string is taken as a layer name, anything
    // else is read as a layer id.
    Instance* made = value_kind(&args[2]) == VALUE_STRING
                         ? instance_create_layer_name(arg_int(args, 3), arg_float(args, 0), arg_float(args, 1),
                                                      arg_string(args, 2))
                         : instance_create_layer_id(arg_int(args, 3), arg_float(args, 0), arg_float(args, 1),
                                                    arg_int(args, 2));
    created_result(result, made, TARGET_NONE);
}
BUILTIN(builtin_instance_copy)
{
    SELF_OTHER;
    // A copy needs both a source instance and a current room to be added to; without either the
    // answer is TARGET_NONE and no id is used up.
    if (!self || !g_current_room_ptr) {
        set_real(result, TARGET_NONE);
        return;
    }
    // The counter is raised before use, so the copy takes the next id after the last one given
    // out.
    const int32_t id = ++g_instance_id_counter;
    Instance* copy = instance_init(self->x, self->y, id, self->object_index, true);
    // The order matters: the layer flag and the id are set after the copy, so whatever
    // instance_copy leaves in those two fields does not stay. The copy must not claim a layer
    // entry or the identity of its source.
    instance_copy(copy, self, true);
    copy->flags &= ~uint32_t(INSTANCE_ON_LAYER);
    instance_set_id(copy, id, false);
    room_instance_add_existing(g_current_room_ptr, copy);
    // The events run after the copy is in the room, so their code can find it there. Without the
    // flag neither event runs and INSTANCE_CREATED is not set here. The answer is the numeric id
    // either way, also when the collector is enabled.
    if (arg_bool(args, 0)) {
        event_perform(copy, copy, EVENT_PRE_CREATE, 0);
        event_perform(copy, copy, EVENT_CREATE, 0);
        copy->flags |= INSTANCE_CREATED;
    }
    set_real(result, id);
}
BUILTIN(builtin_instance_change)
{
    SELF_OTHER;
    if (self) instance_change_object_checked(self, arg_int(args, 0), arg_bool(args, 1));
}
BUILTIN(builtin_instance_destroy)
{
    SELF_OTHER;
    // Both arguments are optional: without the first the caller itself is destroyed, and without
    // the second the destroy events are run.
    const int32_t target = argc >= 1 ? arg_int(args, 0) : TARGET_SELF;
    instances_destroy(self, other, target, argc < 2 || arg_bool(args, 1));
}
BUILTIN(builtin_position_destroy)
{
    SELF_OTHER;
    instance_position_destroy(arg_float(args, 0), arg_float(args, 1));
}
BUILTIN(builtin_position_change)
{
    SELF_OTHER;
    instance_position_change(arg_float(args, 0), arg_float(args, 1), arg_int(args, 2), arg_bool(args, 3));
}

// ---- existence, counting, finding (4.173) ----

BUILTIN(builtin_instance_find)
{
    SELF_OTHER;
    const int32_t n = arg_int(args, 1);
    int32_t count = 0;
    Instance* found = nullptr;
    // Only live instances are counted, from zero. For n = 1 over a destroyed one, A and B, the
    // first is skipped, A raises the count from 0 to 1, and B matches. A negative n or one past
    // the last live instance leaves found null.
    walk_target(arg_int(args, 0), self, other, [&](Instance* i) {
        if (!live(i)) return true;
        if (count++ == n) {
            found = i;
            return false;
        }
        return true;
    });
    if (g_gc_enabled) value_set_object(result, found);
    else set_id(result, found);
}
bool instance_target_exists(Instance* self, Instance* other, int32_t target)
{
    bool found = false;
    // The walk stops at the first live instance, so found cannot be overwritten by a later one
    // that is not live.
    walk_target(target, self, other, [&](Instance* i) {
        found = live(i);
        return !found;
    });
    return found;
}
BUILTIN(builtin_instance_exists)
{
    SELF_OTHER;
    set_bool(result, instance_target_exists(self, other, arg_int(args, 0)));
}
BUILTIN(builtin_instance_number)
{
    SELF_OTHER;
    const int32_t target = arg_int(args, 0);
    // Self and other are answered from the caller pointers at hand, as 1 or 0; other targets go to
    // instance_count.
    if (target == TARGET_SELF) set_real(result, live(self) ? 1 : 0);
    else if (target == TARGET_OTHER) set_real(result, live(other) ? 1 : 0);
    else set_real(result, instance_count(target));
}
BUILTIN(builtin_instance_id_get)
{
    SELF_OTHER;
    const int32_t index = arg_int(args, 0);
    int32_t n = 0;
    if (g_current_room_ptr)
        for (Instance* i = g_current_room_ptr->active.head; i; i = i->room_next, ++n)
            if (n == index) {
                set_real(result, i->id);
                return;
            }
    set_real(result, INSTANCE_ID_NONE);
}
BUILTIN(builtin_instance_nearest)
{
    SELF_OTHER;
    set_id(result, instance_nearest(arg_float(args, 0), arg_float(args, 1), arg_int(args, 2)));
}
BUILTIN(builtin_instance_furthest)
{
    SELF_OTHER;
    set_id(result, instance_furthest(arg_float(args, 0), arg_float(args, 1), arg_int(args, 2)));
}
BUILTIN(builtin_instance_position)
{
    SELF_OTHER;
    set_id(result, instance_position_find(arg_float(args, 0), arg_float(args, 1), arg_int(args, 2), nullptr));
}
BUILTIN(builtin_instance_position_list)
{
    SELF_OTHER;
    const float x = arg_float(args, 0), y = arg_float(args, 1);
    const int32_t target = arg_int(args, 2);
    // The same point serves as the search place and as the origin for the distance order.
    list_form(result, arg_int(args, 3), arg_bool(args, 4), x, y,
              [&](const InstanceResultList* l) { instance_position_find(x, y, target, l); });
}
BUILTIN(builtin_instance_place)
{
    SELF_OTHER;
    set_id(result, instance_place_find(self, arg_float(args, 0), arg_float(args, 1), arg_int(args, 2), nullptr));
}
BUILTIN(builtin_instance_place_list)
{
    SELF_OTHER;
    const float x = arg_float(args, 0), y = arg_float(args, 1);
    const int32_t target = arg_int(args, 2);
    list_form(result, arg_int(args, 3), arg_bool(args, 4), x, y,
              [&](const InstanceResultList* l) { instance_place_find(self, x, y, target, l); });
}
BUILTIN(builtin_position_empty)
{
    SELF_OTHER;
    set_bool(result, !instance_position_meeting(arg_float(args, 0), arg_float(args, 1), TARGET_ALL));
}
// With the collision tree the point is read as a whole pixel (truncated) and asked of the tree;
// otherwise it is read as reals and the target walked. No candidates at all: false.
BUILTIN(builtin_position_meeting)
{
    SELF_OTHER;
    int32_t target = arg_int(args, 2);
    // Self and other become the ids of those instances first, so the code below works with one
    // concrete target. Without a matching instance the keyword is passed on unchanged.
    if (target == TARGET_SELF && self) target = self->id;
    else if (target == TARGET_OTHER && other) target = other->id;
    bool meeting = false;
    // The answer picks the method: 1 asks the tree, 2 walks the target, and anything else leaves
    // meeting false.
    const int32_t how = instance_tree_prepare_target(target, nullptr);
    if (how == 1) meeting = instance_position_meeting_in_tree(arg_int(args, 0), arg_int(args, 1), target);
    else if (how == 2) meeting = instance_position_meeting(arg_float(args, 0), arg_float(args, 1), target);
    value_set_bool(result, meeting);
}

// ---- activation and deactivation (4.173) ----

struct RegionPass {
    float left, top, right, bottom;
    // True selects the instances that reach into the rectangle, false those entirely outside it.
    bool inside;
    ScriptValue keep, always;  // copies of the exclusion arrays, or unset
};
// Carries the arguments of a region call to its visit functions, which are plain function pointers
// and cannot capture them. region_read fills it before each pass, so only one region pass can be
// under way at a time.
RegionPass g_region;

// The box is refreshed first because the stored one may lag behind the position. Touching an edge
// is not outside: with a region ending at x = 100, a box starting at 100 still belongs to it, and
// one starting at 101 does not.
bool box_outside(Instance* i)
{
    instance_bbox_refresh(i);
    return g_region.left > float(i->bbox_right) || float(i->bbox_left) > g_region.right ||
           g_region.top > float(i->bbox_bottom) || float(i->bbox_top) > g_region.bottom;
}

void region_deactivate_visit(Instance* i, void*)
{
    // The unequal test covers both modes. With inside true, a box that is not outside gives false
    // != true and is deactivated; with inside false, an outside box gives true != false and is
    // deactivated.
    if (live(i) && box_outside(i) != g_region.inside) deactivate(i);
}

bool has_collision_sprite(const Instance* i)
{
    // Either the sprite or the mask is enough. A negative mask index is not looked up.
    return sprite_exists(i->sprite_index) || (i->mask_index >= 0 && sprite_exists(i->mask_index));
}
void region_activate_visit(Instance* i, void*)
{
    bool outside;
    // Without a sprite or mask there is no box to compare, so the instance's position is tested as
    // a single point, again with the edges counted as in the region.
    if (has_collision_sprite(i)) {
        outside = box_outside(i);
    } else {
        outside = i->y < g_region.top || g_region.right < i->x || i->x < g_region.left || g_region.bottom < i->y;
    }
    // The same inside rule as for deactivation, but only for instances that are deactivated and
    // not destroyed; live ones are left alone and are not queued again.
    if (outside != g_region.inside && deactivated_not_destroyed(i)) reactivate(i);
}

bool instance_in_exclusion_array(const ScriptValue* array, const Instance* i)
{
    if (value_kind(array) != VALUE_ARRAY) return false;
    // The array's length is not asked: the first column that cannot be read ends the search with
    // no match, so an empty array excludes nothing.
    for (int32_t column = 0;; ++column) {
        ScriptValue element;
        value_init_unset(&element);
        if (!value_array_get(&element, const_cast<ScriptValue*>(array), column)) return false;
        // The element is turned into a number and cleared before the test, so a value it holds is
        // released on both the matching path and the next round.
        const int32_t n = real_to_int32_trunc(value_as_real(&element));
        value_clear(&element);
        // An entry may name an object, a single instance or an ancestor object. The range check
        // keeps keywords and instance ids away from the parent walk, which expects an object
        // index.
        if (n == i->object_index || n == i->id || (n >= 0 && n < FIRST_ID && object_descends(i->object_index, n)))
            return true;
    }
}
void region_except_visit(Instance* i, void*)
{
    if (!live(i)) return;
    // The always array comes first: an instance in it is deactivated wherever it stands, even if
    // the keep array names it too. One found only in keep is left alone, and the rest follow the
    // rectangle.
    if (instance_in_exclusion_array(&g_region.always, i)) deactivate(i);
    else if (!instance_in_exclusion_array(&g_region.keep, i)) region_deactivate_visit(i, nullptr);
}

void region_read(const ScriptValue* args)
{
    // The script gives a corner and a size, while the tests need edges: 10, 20, 30, 40 becomes
    // left 10, top 20, right 40 and bottom 60.
    const float x = arg_float(args, 0), y = arg_float(args, 1);
    g_region.left = x;
    g_region.top = y;
    g_region.right = x + arg_float(args, 2);
    g_region.bottom = y + arg_float(args, 3);
    g_region.inside = arg_bool(args, 4);
}

void not_me_rule(Instance* self, bool not_me)
{
    // The pass does not spare the caller; it is brought back afterwards, and only if it is
    // deactivated at that point and not destroyed.
    if (not_me && self && !(self->flags & INSTANCE_DESTROYED) && (self->flags & INSTANCE_DEACTIVATED)) reactivate(self);
}

BUILTIN(builtin_instance_deactivate_all)
{
    SELF_OTHER;
    // A copy is taken because each deactivate makes the cached array stale, and a rebuild during
    // the loop would empty the array being walked.
    const std::vector<Instance*> snapshot = active_snapshot_get();
    for (Instance* i : snapshot)
        if (live(i)) deactivate(i);
    if (arg_bool(args, 0) && self && !(self->flags & INSTANCE_DESTROYED)) reactivate(self);
}
BUILTIN(builtin_instance_deactivate_object)
{
    SELF_OTHER;
    std::vector<Instance*> remembered;
    // The bits change during the walk but the queue is filled only after it, so
    // g_pending_activations does not grow while the iterator is in use. Other deactivation calls
    // queue and set the bit together through deactivate.
    walk_target(arg_int(args, 0), self, other, [&](Instance* i) {
        if (live(i)) {
            instance_activation_set(i, true);
            remembered.push_back(i);
        }
        return true;
    });
    for (Instance* i : remembered) g_pending_activations.push_back(i);
}
BUILTIN(builtin_instance_deactivate_region)
{
    SELF_OTHER;
    region_read(args);
    // The work is done by the visit function; the returned array is of no use after a visiting
    // pass.
    active_snapshot_get(region_deactivate_visit);
    not_me_rule(self, arg_bool(args, 5));
}
void activate_all()
{
    // Copied for the same reason as in builtin_instance_deactivate_all: reactivating makes the
    // cache stale while the loop runs.
    const std::vector<Instance*> snapshot = deactivated_snapshot_get();
    for (Instance* i : snapshot)
        if (deactivated_not_destroyed(i)) reactivate(i);
}
BUILTIN(builtin_instance_activate_all)
{
    SELF_OTHER;
    activate_all();
}
// Shared by the single-target activation. The keywords for self and other use the caller pointers,
// all wakes everything deactivated in the room, ids go through the id lookup and object indexes
// include descendants. TARGET_NONE and other negative values do nothing.
void instance_activate_target(Instance* self, Instance* other, int32_t target)
{
    if (target == TARGET_SELF || target == TARGET_OTHER) {
        Instance* i = target == TARGET_SELF ? self : other;
        // Only the destroyed bit is tested here, so an instance that is already active is queued
        // as well; the branches for all, ids and objects require the deactivated bit.
        if (i && !(i->flags & INSTANCE_DESTROYED)) reactivate(i);
    } else if (target == TARGET_ALL) {
        activate_all();
    } else if (target >= FIRST_ID) {
        Instance* i = instance_find_by_id(target);
        if (deactivated_not_destroyed(i)) reactivate(i);
    } else if (target >= 0) {
        // An object target searches the snapshot of deactivated instances, copied because
        // reactivate makes the cache stale.
        const std::vector<Instance*> snapshot = deactivated_snapshot_get();
        for (Instance* i : snapshot)
            if (deactivated_not_destroyed(i) && (i->object_index == target || object_descends(i->object_index, target)))
                reactivate(i);
    }
}
BUILTIN(builtin_instance_activate_object)
{
    SELF_OTHER;
    instance_activate_target(self, other, arg_int(args, 0));
}
BUILTIN(builtin_instance_activate_region)
{
    SELF_OTHER;
    region_read(args);
    deactivated_snapshot_get(region_activate_visit);
}
BUILTIN(builtin_instance_deactivate_region_except)
{
    SELF_OTHER;
    region_read(args);
    // Both values start unset so that clearing them at the end is valid whether or not an array
    // was given. An argument of another kind counts as no array and excludes nothing.
    value_init_unset(&g_region.keep);
    value_init_unset(&g_region.always);
    if (value_kind(&args[6]) == VALUE_ARRAY) value_copy(&g_region.keep, &args[6]);
    if (value_kind(&args[7]) == VALUE_ARRAY) value_copy(&g_region.always, &args[7]);
    active_snapshot_get(region_except_visit);
    // The copies live only for the pass. g_region outlasts the call, so leaving them in place
    // would keep the script's arrays referenced until some later one.
    value_clear(&g_region.keep);
    value_clear(&g_region.always);
    not_me_rule(self, arg_bool(args, 5));
}

// ---- collision tests (4.174) ----

BUILTIN(builtin_collision_point)
{
    SELF_OTHER;
    set_id(result, collision_point_find(self, arg_float(args, 0), arg_float(args, 1), arg_int(args, 2),
                                        arg_bool(args, 3), arg_bool(args, 4), nullptr));
}
BUILTIN(builtin_collision_point_list)
{
    SELF_OTHER;
    const float x = arg_float(args, 0), y = arg_float(args, 1);
    list_form(result, arg_int(args, 5), arg_bool(args, 6), x, y, [&](const InstanceResultList* l) {
        collision_point_find(self, x, y, arg_int(args, 2), arg_bool(args, 3), arg_bool(args, 4), l);
    });
}
BUILTIN(builtin_collision_line)
{
    SELF_OTHER;
    set_id(result, collision_line_find(self, arg_float(args, 0), arg_float(args, 1), arg_float(args, 2),
                                       arg_float(args, 3), arg_int(args, 4), arg_bool(args, 5), arg_bool(args, 6),
                                       nullptr));
}
BUILTIN(builtin_collision_line_list)
{
    SELF_OTHER;
    const float x1 = arg_float(args, 0), y1 = arg_float(args, 1), x2 = arg_float(args, 2), y2 = arg_float(args, 3);
    // A line has no single search point, so the order is by distance from its midpoint: from (0,
    // 0) to (10, 20) that is (5, 10). Widening to double before adding keeps the sum from being
    // rounded to float.
    list_form(result, arg_int(args, 7), arg_bool(args, 8), (double(x1) + x2) / 2, (double(y1) + y2) / 2,
              [&](const InstanceResultList* l) {
                  collision_line_find(self, x1, y1, x2, y2, arg_int(args, 4), arg_bool(args, 5), arg_bool(args, 6), l);
              });
}
BUILTIN(builtin_collision_circle)
{
    SELF_OTHER;
    const float x = arg_float(args, 0), y = arg_float(args, 1), r = arg_float(args, 2);
    // A circle is searched as an ellipse in its bounding box: centre (50, 50) and radius 10 give
    // the box from (40, 40) to (60, 60).
    set_id(result, collision_ellipse_find(self, x - r, y - r, x + r, y + r, arg_int(args, 3), arg_bool(args, 4),
                                          arg_bool(args, 5), nullptr));
}
BUILTIN(builtin_collision_circle_list)
{
    SELF_OTHER;
    const float x = arg_float(args, 0), y = arg_float(args, 1), r = arg_float(args, 2);
    // The order is taken from the circle's centre, while the search itself gets the bounding box.
    list_form(result, arg_int(args, 6), arg_bool(args, 7), x, y, [&](const InstanceResultList* l) {
        collision_ellipse_find(self, x - r, y - r, x + r, y + r, arg_int(args, 3), arg_bool(args, 4), arg_bool(args, 5), l);
    });
}
BUILTIN(builtin_collision_ellipse)
{
    SELF_OTHER;
    set_id(result, collision_ellipse_find(self, arg_float(args, 0), arg_float(args, 1), arg_float(args, 2),
                                          arg_float(args, 3), arg_int(args, 4), arg_bool(args, 5), arg_bool(args, 6),
                                          nullptr));
}
BUILTIN(builtin_collision_ellipse_list)
{
    SELF_OTHER;
    const float x1 = arg_float(args, 0), y1 = arg_float(args, 1), x2 = arg_float(args, 2), y2 = arg_float(args, 3);
    // Ordered from the centre of the ellipse's box, worked out in double as for the line.
    list_form(result, arg_int(args, 7), arg_bool(args, 8), (double(x1) + x2) / 2, (double(y1) + y2) / 2,
              [&](const InstanceResultList* l) {
                  collision_ellipse_find(self, x1, y1, x2, y2, arg_int(args, 4), arg_bool(args, 5), arg_bool(args, 6), l);
              });
}
BUILTIN(builtin_collision_rectangle)
{
    SELF_OTHER;
    set_id(result, collision_rectangle_find(self, arg_float(args, 0), arg_float(args, 1), arg_float(args, 2),
                                            arg_float(args, 3), arg_int(args, 4), arg_bool(args, 5),
                                            arg_bool(args, 6), nullptr));
}
BUILTIN(builtin_collision_rectangle_list)
{
    SELF_OTHER;
    const float x1 = arg_float(args, 0), y1 = arg_float(args, 1), x2 = arg_float(args, 2), y2 = arg_float(args, 3);
    // The ordered form measures from the first corner given, (x1, y1).
    list_form(result, arg_int(args, 7), arg_bool(args, 8), x1, y1, [&](const InstanceResultList* l) {
        collision_rectangle_find(self, x1, y1, x2, y2, arg_int(args, 4), arg_bool(args, 5), arg_bool(args, 6), l);
    });
}

// ---- place tests and movement (4.174) ----

// A random place inside the room (keeping the box inside when there is a collision sprite); an
// empty or inverted range keeps its lower bound. Up to 100 tries at free places.
BUILTIN(builtin_move_random)
{
    SELF_OTHER;
    if (!self || !g_current_room_ptr) return;
    const int32_t hsnap = arg_int(args, 0), vsnap = arg_int(args, 1);
    double x_lo = 0, x_hi = g_current_room_ptr->width, y_lo = 0, y_hi = g_current_room_ptr->height;
    if (has_collision_sprite(self)) {
        instance_bbox_refresh(self);
        // The limits are for the position, not the box, so each side is shifted by how far the box
        // reaches from it. At x = 100 with a box from 90 to 115 in a room 640 wide, x_lo is 10 and
        // x_hi is 640 + 100 - 115 = 625; there the box touches the room's edges.
        x_lo = std::nearbyint(double(self->x) - self->bbox_left);
        x_hi = std::nearbyint(double(g_current_room_ptr->width) + self->x - self->bbox_right);
        y_lo = std::nearbyint(double(self->y) - self->bbox_top);
        y_hi = std::nearbyint(double(g_current_room_ptr->height) + self->y - self->bbox_bottom);
    }
    // Draws a whole-number offset from lo, then rounds down to the snap grid: 37 with a snap of 16
    // gives 32. A snap of zero or less leaves the drawn value as it is.
    auto draw = [](double lo, double hi, int32_t snap) {
        const int32_t width = real_to_int32_trunc(hi - lo);
        double v = lo + (width > 0 ? double(random_int(width)) : 0.0);
        if (snap > 0) v = std::floor(v / snap) * snap;
        return float(v);
    };
    // If none of the tries finds a free place, the instance stays where it was and the script is
    // not told.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const float x = draw(x_lo, x_hi, hsnap), y = draw(y_lo, y_hi, vsnap);
        if (instance_place_free(self, x, y)) {
            instance_set_position(self, x, y);
            return;
        }
    }
}
BUILTIN(builtin_place_free)
{
    SELF_OTHER;
    set_bool(result, self && instance_place_free(self, arg_float(args, 0), arg_float(args, 1)));
}
BUILTIN(builtin_place_empty)
{
    SELF_OTHER;
    // The third argument is optional, and without it all instances are tested. With no calling
    // instance the answer is false, not empty.
    set_bool(result, self && instance_place_empty(self, arg_float(args, 0), arg_float(args, 1),
                                                  argc == 3 ? arg_int(args, 2) : TARGET_ALL));
}
BUILTIN(builtin_place_meeting)
{
    SELF_OTHER;
    int32_t target = arg_int(args, 2);
    // Self and other become concrete ids, as in builtin_position_meeting, before the target is
    // handed on.
    if (target == TARGET_SELF && self) target = self->id;
    else if (target == TARGET_OTHER && other) target = other->id;
    // TARGET_NONE is answered false without a search.
    set_bool(result, target != TARGET_NONE && self &&
                         instance_place_meeting(self, target, arg_float(args, 0), arg_float(args, 1)));
}
BUILTIN(builtin_place_snapped)
{
    SELF_OTHER;
    // Measures how far the value lies from the nearest multiple of the snap: 33 with a snap of 16
    // is nearest to 2 * 16 and off by 1. The tolerance lets positions that carry small float
    // errors still count. A snap of zero or less places no demand on that axis.
    auto aligned = [](double v, double snap) {
        if (snap <= 0) return true;
        const double n = std::nearbyint(v / snap);
        return std::fabs(v - n * snap) < SNAP_TOLERANCE;
    };
    set_bool(result, self && aligned(self->x, arg_double(args, 0)) && aligned(self->y, arg_double(args, 1)));
}
BUILTIN(builtin_move_snap)
{
    SELF_OTHER;
    if (self) instance_move_snap(self, arg_float(args, 0), arg_float(args, 1));
}
BUILTIN(builtin_move_towards_point)
{
    SELF_OTHER;
    if (self) instance_move_towards_point(self, arg_float(args, 0), arg_float(args, 1), arg_float(args, 2));
}
BUILTIN(builtin_move_contact)
{
    SELF_OTHER;
    if (!self) return;
    // From a free place the instance moves until contact; from an occupied one it is moved out
    // instead. The -1 stands where the other contact built-ins pass the script's distance, and
    // false is the same choice the solid variants make.
    if (instance_place_free(self, self->x, self->y)) instance_move_contact(self, arg_float(args, 0), -1, false);
    else instance_move_outside(self, arg_float(args, 0), -1, false);
}
BUILTIN(builtin_move_contact_solid)
{
    SELF_OTHER;
    if (self) instance_move_contact(self, arg_float(args, 0), arg_float(args, 1), false);
}
BUILTIN(builtin_move_contact_all)
{
    SELF_OTHER;
    if (self) instance_move_contact(self, arg_float(args, 0), arg_float(args, 1), true);
}
BUILTIN(builtin_move_outside_solid)
{
    SELF_OTHER;
    if (self) instance_move_outside(self, arg_float(args, 0), arg_float(args, 1), false);
}
BUILTIN(builtin_move_outside_all)
{
    SELF_OTHER;
    if (self) instance_move_outside(self, arg_float(args, 0), arg_float(args, 1), true);
}
BUILTIN(builtin_move_bounce_solid)
{
    SELF_OTHER;
    if (self) instance_move_bounce(self, arg_bool(args, 0), false);
}
BUILTIN(builtin_move_bounce_all)
{
    SELF_OTHER;
    if (self) instance_move_bounce(self, arg_bool(args, 0), true);
}
BUILTIN(builtin_move_wrap)
{
    SELF_OTHER;
    if (!self || !g_current_room_ptr) return;
    const float margin = arg_float(args, 2);
    const float w = float(g_current_room_ptr->width), h = float(g_current_room_ptr->height);
    const float k = float(WRAP_MARGIN_FACTOR);
    float x = self->x, y = self->y;
    // Each axis wraps only when its flag is set and the position is strictly beyond the margin. In
    // a room 640 wide with margin 10, x = -15 becomes -15 + 640 + 10 * k, while x = -10 stays.
    if (arg_bool(args, 0)) {
        if (x < -margin) x = x + w + margin * k;
        if (x > w + margin) x = x - w - margin * k;
    }
    if (arg_bool(args, 1)) {
        if (y < -margin) y = y + h + margin * k;
        if (y > h + margin) y = y - h - margin * k;
    }
    // The exact comparison is meant: x and y are untouched copies unless a wrap took place, so the
    // position is set only when one did.
    if (x != self->x || y != self->y) instance_set_position(self, x, y);
}
BUILTIN(builtin_motion_set)
{
    SELF_OTHER;
    if (!self) return;
    instance_set_direction(self, arg_float(args, 0));
    instance_set_speed(self, arg_float(args, 1));
}
BUILTIN(builtin_motion_add)
{
    SELF_OTHER;
    if (self) instance_motion_add(self, arg_float(args, 0), arg_float(args, 1));
}
BUILTIN(builtin_distance_to_point)
{
    SELF_OTHER;
    if (!self) {
        set_real(result, 0);
        return;
    }
    instance_bbox_refresh(self);
    const double x = arg_double(args, 0), y = arg_double(args, 1);
    // The offset from the nearest edge on each axis, zero between the edges. For a box from 10 to
    // 20, x = 25 gives 5, x = 4 gives -6 and x = 15 gives 0; the sign vanishes in the squares.
    const double dx = x > self->bbox_right ? x - self->bbox_right : x < self->bbox_left ? x - self->bbox_left : 0;
    const double dy = y > self->bbox_bottom ? y - self->bbox_bottom : y < self->bbox_top ? y - self->bbox_top : 0;
    set_real(result, std::sqrt(dx * dx + dy * dy));
}
// The shortest gap between two boxes, from the gap on each axis. Boxes that touch or overlap on an
// axis add nothing for it, so a box ending at 20 and one starting at 30 in the same row are 10
// apart, and overlapping boxes give 0.
float instance_bbox_distance(Instance* a, Instance* b)
{
    instance_bbox_refresh(a);
    instance_bbox_refresh(b);
    const float dx = a->bbox_right < b->bbox_left   ? float(b->bbox_left - a->bbox_right)
                     : a->bbox_left > b->bbox_right ? float(b->bbox_right - a->bbox_left)
                                                    : 0.0f;
    const float dy = a->bbox_bottom < b->bbox_top   ? float(b->bbox_top - a->bbox_bottom)
                     : a->bbox_top > b->bbox_bottom ? float(b->bbox_bottom - a->bbox_top)
                                                    : 0.0f;
    return std::sqrt(dx * dx + dy * dy);
}
BUILTIN(builtin_distance_to_object)
{
    SELF_OTHER;
    // The start value is also the answer when there is no caller or no live instance of the
    // target. Since the loop keeps the minimum, it has to be larger than the distances that can
    // occur.
    double best = DISTANCE_NONE;
    if (self)
        walk_target(arg_int(args, 0), self, other, [&](Instance* i) {
            if (!live(i)) return true;
            // When the walk reaches the caller itself, a fixed value stands in for the measured
            // distance, which would be 0 for a box against itself.
            const double d = i == self ? DISTANCE_SELF : double(instance_bbox_distance(self, i));
            best = std::min(best, d);
            return true;
        });
    set_real(result, best);
}

// ---- geometric predicates (4.174) ----

BUILTIN(builtin_point_in_rectangle)
{
    SELF_OTHER;
    const double px = arg_float(args, 0), py = arg_float(args, 1);
    // The edges belong to the rectangle. The corners are not sorted here, so the first has to hold
    // the smaller coordinates for a point to be found inside.
    set_bool(result, double(arg_float(args, 2)) <= px && px <= arg_float(args, 4) && double(arg_float(args, 3)) <= py &&
                         py <= arg_float(args, 5));
}
BUILTIN(builtin_point_in_triangle)
{
    SELF_OTHER;
    set_bool(result, point_in_triangle(arg_float(args, 0), arg_float(args, 1), arg_float(args, 2), arg_float(args, 3),
                                       arg_float(args, 4), arg_float(args, 5), arg_float(args, 6), arg_float(args, 7)));
}
BUILTIN(builtin_point_in_circle)
{
    SELF_OTHER;
    const double dx = double(arg_float(args, 0)) - arg_float(args, 2), dy = double(arg_float(args, 1)) - arg_float(args, 3);
    // A point exactly on the circle counts as inside.
    set_bool(result, std::sqrt(dx * dx + dy * dy) <= arg_float(args, 4));
}
BUILTIN(builtin_rectangle_in_rectangle)
{
    SELF_OTHER;
    set_real(result, rectangle_in_rectangle(arg_float(args, 0), arg_float(args, 1), arg_float(args, 2), arg_float(args, 3),
                                            arg_float(args, 4), arg_float(args, 5), arg_float(args, 6), arg_float(args, 7)));
}
BUILTIN(builtin_rectangle_in_triangle)
{
    SELF_OTHER;
    set_real(result, rectangle_in_triangle(arg_float(args, 0), arg_float(args, 1), arg_float(args, 2), arg_float(args, 3),
                                           arg_float(args, 4), arg_float(args, 5), arg_float(args, 6), arg_float(args, 7),
                                           arg_float(args, 8), arg_float(args, 9)));
}
BUILTIN(builtin_rectangle_in_circle)
{
    SELF_OTHER;
    set_real(result, rectangle_in_circle(arg_float(args, 0), arg_float(args, 1), arg_float(args, 2), arg_float(args, 3),
                                         arg_float(args, 4), arg_float(args, 5), arg_float(args, 6)));
}

// ---- motion planning (4.175) ----

// The path check of the path-taking rows: a missing path is reported and the row goes on with
// no path (the search or planner then answers false).
Path* checked_path(int32_t index)
{
    // Callers must be ready for null: it is handed straight to the grid search or planner, whose
    // answer becomes the script's result.
    if (path_exists(index)) return path_get(index);
    runtime_error("The path does not exist", false);
    return nullptr;
}

BUILTIN(builtin_motion_grid_create)
{
    SELF_OTHER;
    set_real(result, motion_grid_create(arg_int(args, 0), arg_int(args, 1), arg_int(args, 2), arg_int(args, 3),
                                        arg_int(args, 4), arg_int(args, 5)));
}
BUILTIN(builtin_motion_grid_destroy) { SELF_OTHER; motion_grid_destroy(arg_int(args, 0)); }
BUILTIN(builtin_motion_grid_clear_all) { SELF_OTHER; motion_grid_clear_all(arg_int(args, 0)); }
BUILTIN(builtin_motion_grid_clear_cell)
{
    SELF_OTHER;
    motion_grid_clear_cell(arg_int(args, 0), arg_int(args, 1), arg_int(args, 2));
}
BUILTIN(builtin_motion_grid_clear_rectangle)
{
    SELF_OTHER;
    motion_grid_clear_rectangle(arg_int(args, 0), arg_int(args, 1), arg_int(args, 2), arg_int(args, 3), arg_int(args, 4));
}
BUILTIN(builtin_motion_grid_add_cell)
{
    SELF_OTHER;
    motion_grid_add_cell(arg_int(args, 0), arg_int(args, 1), arg_int(args, 2));
}
BUILTIN(builtin_motion_grid_get_cell)
{
    SELF_OTHER;
    set_real(result, motion_grid_get_cell(arg_int(args, 0), arg_int(args, 1), arg_int(args, 2)));
}
BUILTIN(builtin_motion_grid_add_rectangle)
{
    SELF_OTHER;
    motion_grid_add_rectangle(arg_int(args, 0), arg_int(args, 1), arg_int(args, 2), arg_int(args, 3), arg_int(args, 4));
}
BUILTIN(builtin_motion_grid_add_instances)
{
    SELF_OTHER;
    const int32_t grid = arg_int(args, 0);
    const bool precise = arg_bool(args, 2);
    // The grid is checked once up front, so a bad index does not walk the target at all.
    if (!motion_grid_get(grid)) return;
    walk_target(arg_int(args, 1), self, other, [&](Instance* i) {
        if (live(i)) motion_grid_add_instance(grid, i, precise);
        return true;
    });
}
BUILTIN(builtin_motion_grid_path)
{
    SELF_OTHER;
    Path* path = checked_path(arg_int(args, 1));
    set_bool(result, motion_grid_path(arg_int(args, 0), path, arg_int(args, 2), arg_int(args, 3), arg_int(args, 4),
                                      arg_int(args, 5), arg_bool(args, 6)));
}
BUILTIN(builtin_motion_grid_draw) { SELF_OTHER; motion_grid_draw(arg_int(args, 0)); }
BUILTIN(builtin_motion_grid_to_ds_grid)
{
    SELF_OTHER;
    motion_grid_to_ds_grid(arg_int(args, 0), arg_int(args, 1));
}

BUILTIN(builtin_planner_linear_step)
{
    SELF_OTHER;
    // The plain planner built-ins work against all instances and let the script set the last flag.
    // Their _object counterparts take a target from the script instead and pass true for the flag.
    set_bool(result, self && planner_linear_step(self, arg_float(args, 0), arg_float(args, 1), arg_float(args, 2),
                                                 TARGET_ALL, arg_bool(args, 3)));
}
BUILTIN(builtin_planner_linear_path)
{
    SELF_OTHER;
    Path* path = checked_path(arg_int(args, 0));
    set_bool(result, self && planner_linear_path(self, path, arg_float(args, 1), arg_float(args, 2),
                                                 arg_float(args, 3), TARGET_ALL, arg_bool(args, 4)));
}
BUILTIN(builtin_planner_linear_step_object)
{
    SELF_OTHER;
    set_bool(result, self && planner_linear_step(self, arg_float(args, 0), arg_float(args, 1), arg_float(args, 2),
                                                 arg_int(args, 3), true));
}
BUILTIN(builtin_planner_linear_path_object)
{
    SELF_OTHER;
    Path* path = checked_path(arg_int(args, 0));
    set_bool(result, self && planner_linear_path(self, path, arg_float(args, 1), arg_float(args, 2),
                                                 arg_float(args, 3), arg_int(args, 4), true));
}
BUILTIN(builtin_planner_potential_settings)
{
    SELF_OTHER;
    planner_potential_settings(arg_float(args, 0), arg_float(args, 1), arg_float(args, 2), arg_bool(args, 3));
}
BUILTIN(builtin_planner_potential_step)
{
    SELF_OTHER;
    set_bool(result, self && planner_potential_step(self, arg_float(args, 0), arg_float(args, 1), arg_float(args, 2),
                                                    TARGET_ALL, arg_bool(args, 3)));
}
BUILTIN(builtin_planner_potential_path)
{
    SELF_OTHER;
    Path* path = checked_path(arg_int(args, 0));
    set_bool(result, self && planner_potential_path(self, path, arg_float(args, 1), arg_float(args, 2),
                                                    arg_float(args, 3), arg_float(args, 4), TARGET_ALL,
                                                    arg_bool(args, 5)));
}
BUILTIN(builtin_planner_potential_step_object)
{
    SELF_OTHER;
    set_bool(result, self && planner_potential_step(self, arg_float(args, 0), arg_float(args, 1), arg_float(args, 2),
                                                    arg_int(args, 3), true));
}
BUILTIN(builtin_planner_potential_path_object)
{
    SELF_OTHER;
    Path* path = checked_path(arg_int(args, 0));
    set_bool(result, self && planner_potential_path(self, path, arg_float(args, 1), arg_float(args, 2),
                                                    arg_float(args, 3), arg_float(args, 4), arg_int(args, 5), true));
}

// ---- paths, rooms and the game (4.175) ----

BUILTIN(builtin_path_start)
{
    SELF_OTHER;
    // The arguments are reordered on the way: the script's fourth one is passed inverted, and its
    // third one goes last.
    if (self)
        instance_path_start(self, arg_int(args, 0), arg_float(args, 1), 1.0f, 0.0f, !arg_bool(args, 3), arg_int(args, 2));
}
BUILTIN(builtin_path_end)
{
    SELF_OTHER;
    // Ending a path goes through the start function with index -1 and speed 0, so both built-ins
    // change the path state in one place.
    if (self) instance_path_start(self, -1, 0.0f, 1.0f, 0.0f, false, 0);
}
BUILTIN(builtin_room_goto) { SELF_OTHER; room_goto_request(arg_int(args, 0)); }
BUILTIN(builtin_room_goto_previous) { SELF_OTHER; room_goto_previous_request(); }
BUILTIN(builtin_room_goto_next) { SELF_OTHER; room_goto_next_request(); }
// The neighbour of a room in the room order; the none value at either end or for no room.
double room_neighbour(int32_t room, int32_t step)
{
    if (!room_get(room)) return INSTANCE_FAMILY_NONE;
    // The neighbour follows the position in g_room_order, not the room index.
    const auto at = std::find(g_room_order.begin(), g_room_order.end(), room);
    if (at == g_room_order.end()) return INSTANCE_FAMILY_NONE;
    // The signed type lets a step before the first room show as -1 instead of wrapping to a huge
    // index. With the order 4, 7, 2 the room after 7 is 2, while the one before 4 gives -1 and so
    // the none value.
    const ptrdiff_t i = (at - g_room_order.begin()) + step;
    if (i < 0 || i >= ptrdiff_t(g_room_order.size())) return INSTANCE_FAMILY_NONE;
    return g_room_order[size_t(i)];
}
BUILTIN(builtin_room_previous) { SELF_OTHER; set_real(result, room_neighbour(arg_int(args, 0), -1)); }
BUILTIN(builtin_room_next) { SELF_OTHER; set_real(result, room_neighbour(arg_int(args, 0), 1)); }
BUILTIN(builtin_room_restart) { SELF_OTHER; room_restart_request(); }
BUILTIN(builtin_game_end) { SELF_OTHER; game_end(argc, args); }
BUILTIN(builtin_game_restart) { SELF_OTHER; game_restart_request(); }
BUILTIN(builtin_game_load)
{
    SELF_OTHER;
    game_load_file(arg_string(args, 0));
}
// The saves answer whether they were made, so that a game can tell a lost save (its error line
// says why).
BUILTIN(builtin_game_save)
{
    SELF_OTHER;
    set_bool(result, game_save_file(arg_string(args, 0)));
}
BUILTIN(builtin_game_save_buffer)
{
    SELF_OTHER;
    set_bool(result, game_save_to_buffer(arg_int(args, 0)));
}
BUILTIN(builtin_game_load_buffer)
{
    SELF_OTHER;
    game_load_buffer(arg_int(args, 0));
}
// Takes its arguments without reading them and answers the none value, so scripts that call the
// name still get a number.
BUILTIN(builtin_stub_two) { SELF_OTHER; set_real(result, INSTANCE_FAMILY_NONE); }
BUILTIN(builtin_stub_one) { SELF_OTHER; set_real(result, INSTANCE_FAMILY_NONE); }
BUILTIN(builtin_sleep)
{
    SELF_OTHER;
    const int32_t ms = arg_int(args, 0);
    // The widening to 64 bits comes before the multiplication: 3000000 ms is 3000000000 us, more
    // than 32 signed bits hold. Zero and negative times return at once.
    if (ms > 0) time_wait_us(int64_t(ms) * 1000);
}

#undef BUILTIN
#undef SELF_OTHER

}  // namespace

// ---- snapshots ----

// Rebuilt when stale or when a visit function is given; otherwise the cached array is answered.
// Every change of the room's instance lists, of an instance's deactivated bit and every
// destruction marks both stale.
const std::vector<Instance*>& active_snapshot_get(void (*visit)(Instance*, void*), void* user)
{
    if (!g_active_snapshot_stale && !visit) return g_active_snapshot;
    // The reference handed out earlier points at this same array, so a rebuild changes it under a
    // caller that still holds it.
    g_active_snapshot.clear();
    g_active_snapshot_stale = false;
    Room* room = g_current_room_ptr;
    // With no current room the answer is an empty array, which counts as fresh until something
    // marks it stale.
    if (!room) return g_active_snapshot;
    // The live test is repeated as each instance is reached, so one that an earlier visit
    // deactivated or destroyed is passed over. In a visiting pass nothing is collected.
    auto take = [&](Instance* i) {
        if (!live(i)) return;
        if (visit) visit(i, user);
        else g_active_snapshot.push_back(i);
    };
    for (Instance* i = room->active.head; i;) {
        // The next link is read before the visit, which may change the instance it is given.
        Instance* next = i->room_next;
        take(i);
        i = next;
    }
    // While activations are queued, a reactivated instance may still be linked in the deactivated
    // list, so that list is searched too. The queue is looked at only now, after the first loop,
    // so entries added by visits also count.
    if (!g_pending_activations.empty())
        for (Instance* i = room->deactivated.head; i;) {
            Instance* next = i->room_next;
            take(i);
            i = next;
        }
    // A visiting pass fills no array: it must not leave an empty one passing for fresh.
    if (visit) g_active_snapshot_stale = true;
    return g_active_snapshot;
}

const std::vector<Instance*>& deactivated_snapshot_get(void (*visit)(Instance*, void*), void* user)
{
    if (!g_deactivated_snapshot_stale && !visit) return g_deactivated_snapshot;
    g_deactivated_snapshot.clear();
    g_deactivated_snapshot_stale = false;
    Room* room = g_current_room_ptr;
    if (!room) return g_deactivated_snapshot;
    auto take = [&](Instance* i) {
        if (!deactivated_not_destroyed(i)) return;
        // Unlike the active pass, a visited instance is also collected, even if the visit has just
        // reactivated it. That is why such an array must not be reused.
        if (visit) visit(i, user);
        g_deactivated_snapshot.push_back(i);
    };
    // Instances deactivated but not yet moved may still be in the active list, so it is searched
    // first while the queue is not empty.
    if (!g_pending_activations.empty())
        for (Instance* i = room->active.head; i;) {
            Instance* next = i->room_next;
            take(i);
            i = next;
        }
    for (Instance* i = room->deactivated.head; i;) {
        Instance* next = i->room_next;
        take(i);
        i = next;
    }
    // A visit may change bits: the array made during a visiting pass is not kept.
    if (visit) g_deactivated_snapshot_stale = true;
    return g_deactivated_snapshot;
}

void instances_destroy(Instance* self, Instance* other, int32_t target, bool perform_event)
{
    // Targets are gathered before any is destroyed, because the events run arbitrary script code
    // that may create, destroy or move instances and so disturb the walk.
    std::vector<Instance*> found;
    walk_target(target, self, other, [&](Instance* i) {
        if (live(i)) found.push_back(i);
        return true;
    });
    for (Instance* i : found) {
        // Tested again because the event of an earlier instance in the list may have destroyed or
        // deactivated this one.
        if (!live(i)) continue;
        if (perform_event) {
            instance_destroy_with_events(i);
        } else {
            // Even without destroy events the clean-up event runs, and it runs before the
            // destroyed bit is set, so its code still sees a live instance. The bit, the count and
            // both stale marks belong together: without the marks a cached snapshot would go on
            // listing the instance.
            event_perform(i, i, EVENT_CLEAN_UP, 0);
            i->flags |= INSTANCE_DESTROYED;
            ++g_destroyed_count;
            g_active_snapshot_stale = g_deactivated_snapshot_stale = true;
        }
    }
}

bool point_in_triangle(double px, double py, double x1, double y1, double x2, double y2, double x3, double y3)
{
    // Writes the point, taken from corner 1, as w times edge a plus u times edge b. For the
    // triangle (0, 0), (10, 0), (0, 10) and the point (2, 3), aa and bb are 100, ab is 0, pa is 20
    // and pb is 30, which gives w = 0.2 and u = 0.3, so it is inside.
    const double ax = x2 - x1, ay = y2 - y1, bx = x3 - x1, by = y3 - y1, qx = px - x1, qy = py - y1;
    const double aa = ax * ax + ay * ay, ab = ax * bx + ay * by, bb = bx * bx + by * by;
    const double pa = qx * ax + qy * ay, pb = qx * bx + qy * by;
    // When the corners lie on one line and this divisor comes out as zero, the weights become
    // infinite or not a number, and the test below fails for any point.
    const double inv = 1.0 / (aa * bb - ab * ab);
    const double u = (aa * pb - pa * ab) * inv, w = (pa * bb - pb * ab) * inv;
    // The two edges that meet at corner 1 count as inside, while the edge opposite it does not,
    // since the sum has to stay below 1.
    return u >= 0 && w >= 0 && u + w < 1;
}

double rectangle_in_rectangle(double ax1, double ay1, double ax2, double ay2, double bx1, double by1, double bx2,
                              double by2)
{
    // The corners may come in either order; sorting them first lets the range tests below assume
    // low before high.
    if (ax1 > ax2) std::swap(ax1, ax2);
    if (ay1 > ay2) std::swap(ay1, ay2);
    if (bx1 > bx2) std::swap(bx1, bx2);
    if (by1 > by2) std::swap(by1, by2);
    auto in_b = [&](double x, double y) { return bx1 <= x && x <= bx2 && by1 <= y && y <= by2; };
    auto in_a = [&](double x, double y) { return ax1 <= x && x <= ax2 && ay1 <= y && y <= ay2; };
    // The answer describes rectangle a relative to b. With a from 2 to 4 and b from 0 to 10 on
    // both axes, all four corners are in b and the result is SHAPE_INSIDE; with the two exchanged
    // it is SHAPE_OVERLAP, by way of the in_a test.
    const int corners = in_b(ax1, ay1) + in_b(ax2, ay1) + in_b(ax2, ay2) + in_b(ax1, ay2);
    if (corners == 4) return SHAPE_INSIDE;
    if (corners > 0) return SHAPE_OVERLAP;
    if (in_a(bx1, by1) || in_a(bx2, by1) || in_a(bx2, by2) || in_a(bx1, by2)) return SHAPE_OVERLAP;
    // Crossing: a vertical edge of one spans a horizontal edge of the other.
    auto crosses = [](double vx1, double vx2, double vy1, double vy2, double hx1, double hx2, double hy1, double hy2) {
        for (double x : {vx1, vx2})
            for (double y : {hy1, hy2})
                if (hx1 <= x && x <= hx2 && vy1 <= y && y <= vy2) return true;
        return false;
    };
    // Catches rectangles that cross like a plus sign with no corner inside the other. With a at x
    // 4 to 6, y 0 to 10 and b at x 0 to 10, y 4 to 6, the edge x = 4 meets the edge y = 4. Both
    // roles are tried, since either one may be the upright.
    if (crosses(ax1, ax2, ay1, ay2, bx1, bx2, by1, by2) || crosses(bx1, bx2, by1, by2, ax1, ax2, ay1, ay2))
        return SHAPE_OVERLAP;
    return SHAPE_APART;
}

// Projections that only touch count as meeting.
double rectangle_in_triangle(double x1, double y1, double x2, double y2, double tx1, double ty1, double tx2,
                             double ty2, double tx3, double ty3)
{
    const double rx[4] = {x1, x2, x2, x1}, ry[4] = {y1, y1, y2, y2};
    int inside = 0;
    // Inside needs all four corners in the triangle. point_in_triangle leaves out one edge, so a
    // corner lying exactly on that edge is not counted.
    for (int k = 0; k < 4; ++k) inside += point_in_triangle(rx[k], ry[k], tx1, ty1, tx2, ty2, tx3, ty3);
    if (inside == 4) return SHAPE_INSIDE;
    if (inside > 0) return SHAPE_OVERLAP;
    const double tx[3] = {tx1, tx2, tx3}, ty[3] = {ty1, ty2, ty3};
    // Separating axes: the two rectangle directions, followed by the normals of the three triangle
    // edges, which the loop fills in from row 2.
    double axes[5][2] = {{1, 0}, {0, 1}};
    for (int e = 0; e < 3; ++e) {
        const double ex = tx[(e + 1) % 3] - tx[e], ey = ty[(e + 1) % 3] - ty[e];
        // The normals are not scaled to length 1. Both shapes are projected on the same axis, so
        // the scale does not affect which range lies beyond the other.
        axes[2 + e][0] = -ey;
        axes[2 + e][1] = ex;
    }
    for (const auto& axis : axes) {
        double tmin = INFINITY, tmax = -INFINITY, rmin = INFINITY, rmax = -INFINITY;
        for (int k = 0; k < 3; ++k) {
            const double p = tx[k] * axis[0] + ty[k] * axis[1];
            tmin = std::min(tmin, p);
            tmax = std::max(tmax, p);
        }
        for (int k = 0; k < 4; ++k) {
            const double p = rx[k] * axis[0] + ry[k] * axis[1];
            rmin = std::min(rmin, p);
            rmax = std::max(rmax, p);
        }
        // One axis with a gap proves the shapes apart. For the triangle (0, 0), (10, 0), (0, 10)
        // and the rectangle (8, 8) to (12, 12), the normal (-10, -10) gives -100 to 0 against -240
        // to -160, although both upright axes overlap.
        if (tmax < rmin || rmax < tmin) return SHAPE_APART;
    }
    // Both shapes are convex, so with no gap on these axes they meet. A triangle lying wholly
    // inside the rectangle ends here too and counts as an overlap.
    return SHAPE_OVERLAP;
}

double rectangle_in_circle(double x1, double y1, double x2, double y2, double cx, double cy, double radius)
{
    // Finds the point of the rectangle nearest the centre. The min and max accept corners in
    // either order, and std::clamp requires its lower limit not to exceed the upper one.
    const double nx = std::clamp(cx, std::min(x1, x2), std::max(x1, x2));
    const double ny = std::clamp(cy, std::min(y1, y2), std::max(y1, y2));
    const double r2 = radius * radius;
    auto d2 = [&](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy); };
    // Squares are compared, so no root is needed, and touching counts as meeting. For the
    // rectangle (0, 0) to (10, 10), centre (13, 14) and radius 5, the nearest point is (10, 10)
    // and 9 + 16 equals 25, so they are not apart.
    if (d2(nx, ny) > r2) return SHAPE_APART;
    // A circle is convex, so four corners within it put the whole rectangle within it.
    if (d2(x1, y1) <= r2 && d2(x2, y1) <= r2 && d2(x2, y2) <= r2 && d2(x1, y2) <= r2) return SHAPE_INSIDE;
    return SHAPE_OVERLAP;
}

void builtins_register_instance()
{
    struct Row {
        const char* name;
        BuiltinFunction function;
        int32_t argc;
    };
    // Each row ties a script name to its function and argument count. The rows with
    // BUILTIN_ARGC_ANY are those whose functions look at argc or pass it on; the others index args
    // directly and rely on the count given here.
    const Row rows[] = {
        {"move_random", builtin_move_random, 2},
        {"place_free", builtin_place_free, 2},
        {"place_empty", builtin_place_empty, BUILTIN_ARGC_ANY},
        {"place_meeting", builtin_place_meeting, 3},
        {"place_snapped", builtin_place_snapped, 2},
        {"move_snap", builtin_move_snap, 2},
        {"move_towards_point", builtin_move_towards_point, 3},
        {"move_contact", builtin_move_contact, 1},
        {"move_contact_solid", builtin_move_contact_solid, 2},
        {"move_contact_all", builtin_move_contact_all, 2},
        {"move_outside_solid", builtin_move_outside_solid, 2},
        {"move_outside_all", builtin_move_outside_all, 2},
        {"move_bounce_solid", builtin_move_bounce_solid, 1},
        {"move_bounce", builtin_move_bounce_solid, 1},
        {"move_bounce_all", builtin_move_bounce_all, 1},
        {"move_wrap", builtin_move_wrap, 3},
        {"motion_set", builtin_motion_set, 2},
        {"motion_add", builtin_motion_add, 2},
        {"distance_to_point", builtin_distance_to_point, 2},
        {"distance_to_object", builtin_distance_to_object, 1},
        {"path_start", builtin_path_start, 4},
        {"path_end", builtin_path_end, 0},
        {"planner_linear_step", builtin_planner_linear_step, 4},
        {"planner_linear_path", builtin_planner_linear_path, 5},
        {"planner_linear_step_object", builtin_planner_linear_step_object, 4},
        {"planner_linear_path_object", builtin_planner_linear_path_object, 5},
        {"planner_potential_settings", builtin_planner_potential_settings, 4},
        {"planner_potential_step", builtin_planner_potential_step, 4},
        {"planner_potential_path", builtin_planner_potential_path, 6},
        {"planner_potential_step_object", builtin_planner_potential_step_object, 4},
        {"planner_potential_path_object", builtin_planner_potential_path_object, 6},
        {"motion_grid_create", builtin_motion_grid_create, 6},
        {"motion_grid_destroy", builtin_motion_grid_destroy, 1},
        {"motion_grid_clear_all", builtin_motion_grid_clear_all, 1},
        {"motion_grid_clear_cell", builtin_motion_grid_clear_cell, 3},
        {"motion_grid_clear_rectangle", builtin_motion_grid_clear_rectangle, 5},
        {"motion_grid_add_cell", builtin_motion_grid_add_cell, 3},
        {"motion_grid_get_cell", builtin_motion_grid_get_cell, 3},
        {"motion_grid_add_rectangle", builtin_motion_grid_add_rectangle, 5},
        {"motion_grid_add_instances", builtin_motion_grid_add_instances, 3},
        {"motion_grid_path", builtin_motion_grid_path, 7},
        {"motion_grid_draw", builtin_motion_grid_draw, 1},
        {"motion_grid_to_ds_grid", builtin_motion_grid_to_ds_grid, 2},
        {"collision_point", builtin_collision_point, 5},
        {"collision_point_list", builtin_collision_point_list, 7},
        {"collision_line", builtin_collision_line, 7},
        {"collision_line_list", builtin_collision_line_list, 9},
        {"collision_circle", builtin_collision_circle, 6},
        {"collision_circle_list", builtin_collision_circle_list, 8},
        {"collision_ellipse", builtin_collision_ellipse, 7},
        {"collision_ellipse_list", builtin_collision_ellipse_list, 9},
        {"collision_rectangle", builtin_collision_rectangle, 7},
        {"collision_rectangle_list", builtin_collision_rectangle_list, 9},
        {"instance_find", builtin_instance_find, 2},
        {"instance_exists", builtin_instance_exists, 1},
        {"instance_number", builtin_instance_number, 1},
        {"instance_position", builtin_instance_position, 3},
        {"instance_position_list", builtin_instance_position_list, 5},
        {"instance_nearest", builtin_instance_nearest, 3},
        {"instance_furthest", builtin_instance_furthest, 3},
        {"instance_place", builtin_instance_place, 3},
        {"instance_place_list", builtin_instance_place_list, 5},
        {"instance_create", builtin_instance_create, 3},
        {"instance_create_depth", builtin_instance_create_depth, 4},
        {"instance_create_layer", builtin_instance_create_layer, 4},
        {"instance_copy", builtin_instance_copy, 1},
        {"instance_change", builtin_instance_change, 2},
        {"instance_destroy", builtin_instance_destroy, BUILTIN_ARGC_ANY},
        {"position_empty", builtin_position_empty, 2},
        {"position_meeting", builtin_position_meeting, 3},
        {"position_destroy", builtin_position_destroy, 2},
        {"position_change", builtin_position_change, 4},
        {"instance_id_get", builtin_instance_id_get, 1},
        {"instance_deactivate_all", builtin_instance_deactivate_all, 1},
        {"instance_deactivate_object", builtin_instance_deactivate_object, 1},
        {"instance_deactivate_region", builtin_instance_deactivate_region, 6},
        {"instance_activate_all", builtin_instance_activate_all, 0},
        {"instance_activate_object", builtin_instance_activate_object, 1},
        {"instance_activate_region", builtin_instance_activate_region, 5},
        {"instance_deactivate_region_except", builtin_instance_deactivate_region_except, 8},
        {"room_goto", builtin_room_goto, 1},
        {"room_goto_previous", builtin_room_goto_previous, 0},
        {"room_goto_next", builtin_room_goto_next, 0},
        {"room_previous", builtin_room_previous, 1},
        {"room_next", builtin_room_next, 1},
        {"room_restart", builtin_room_restart, 0},
        {"game_end", builtin_game_end, BUILTIN_ARGC_ANY},
        {"game_restart", builtin_game_restart, 0},
        {"game_load", builtin_game_load, 1},
        {"game_save", builtin_game_save, 1},
        {"game_save_buffer", builtin_game_save_buffer, 1},
        {"game_load_buffer", builtin_game_load_buffer, 1},
        {"stub_two", builtin_stub_two, 2},
        {"stub_one", builtin_stub_one, 1},
        {"sleep", builtin_sleep, 1},
        {"point_in_rectangle", builtin_point_in_rectangle, 6},
        {"point_in_triangle", builtin_point_in_triangle, 8},
        {"point_in_circle", builtin_point_in_circle, 5},
        {"rectangle_in_rectangle", builtin_rectangle_in_rectangle, 8},
        {"rectangle_in_triangle", builtin_rectangle_in_triangle, 10},
        {"rectangle_in_circle", builtin_rectangle_in_circle, 7},
    };
    // Adding or removing a row stops the build until the count is changed along with it.
    static_assert(sizeof rows / sizeof rows[0] == 101, "the family registers 101 names");
    for (const Row& r : rows) {
        // With g_format.new_systems set, the plain instance_create name is not registered, while
        // the depth and layer forms still are. The test is on the function, so a second name for
        // it would be left out as well.
        if (r.function == builtin_instance_create && g_format.new_systems) continue;
        builtin_register(r.name, r.function, r.argc);
    }
}
