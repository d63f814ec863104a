// world/events/event_dispatch.cpp: per-event object lists, object instance lists and instance iteration.
#include "world/events/event_dispatch.h"

#include <algorithm>
#include <deque>
#include <set>
#include <utility>

#include "data/chunk_container.h"
#include "data/game_options.h"
#include "data/general_info.h"
#include "data/object_definition.h"
#include "data/object_table.h"
#include "data/room.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "world/frame/game_step.h"
#include "world/rooms/room_change.h"

namespace {

// The parent's index, -1 when the object has none (or does not exist).
int32_t parent_of(int32_t object)
{
    const ObjectDefinition* d = object_get(object);
    return d && d->parent ? d->parent_index : -1;
}

bool has_event(int32_t object, int32_t type, int32_t number)
{
    const ObjectDefinition* d = object_get(object);
    return d != nullptr && object_has_event(d, type, number);
}

// The numbers of the object's collision handlers (own or inherited), ascending.
void collision_numbers(int32_t object, std::vector<int32_t>& out)
{
    out.clear();
    const ObjectDefinition* d = object_get(object);
    if (!d) return;
    int32_t cursor = 0;
    while (const EventMapEntry* e = event_map_next(d->events, cursor))
        if (e->handler && event_key_type(e->key) == EVENT_COLLISION) out.push_back(event_key_number(e->key));
    std::sort(out.begin(), out.end());
}

}  // namespace

bool object_has_ancestor(int32_t object, int32_t ancestor)
{
    for (int32_t o = object, guard = 0; o >= 0 && guard < 100000; o = parent_of(o), ++guard)
        if (o == ancestor) return true;
    return false;
}
std::vector<CollisionPair> g_collision_pairs;

namespace {

// A deque, so an object's lists keep their address while the table grows: a pass, a with-block or
// a collision walk holds an object's lists while event code makes the first instance of an object
// of a higher index, which adds lists at the end.
std::deque<ObjectInstances> g_object_instances;
const std::vector<int32_t> EMPTY_LIST;

// One vector of object lists per type, EVENT_NUMBERS long.
std::vector<std::vector<int32_t>> g_lists_by_type[EVENT_TYPE_COUNT];

std::vector<int32_t>& list_of(int32_t type, int32_t number)
{
    auto& by_number = g_lists_by_type[type];
    if (by_number.size() < size_t(EVENT_NUMBERS)) by_number.resize(EVENT_NUMBERS);
    return by_number[size_t(number)];
}

// Searches from the end: a room releasing its instances takes them newest first, so each is
// found at once and leaves nothing to shift down.
void list_remove(std::vector<Instance*>& list, Instance* instance)
{
    auto it = std::find(list.rbegin(), list.rend(), instance);
    if (it == list.rend()) return;
    list.erase(std::next(it).base());
    --instance->object_list_entries;
}

}  // namespace

const std::vector<int32_t>& event_list_objects(int32_t type, int32_t number)
{
    if (type < 0 || type >= EVENT_TYPE_COUNT || number < 0 || number >= EVENT_NUMBERS) return EMPTY_LIST;
    return list_of(type, number);
}

void event_list_build(int32_t type, int32_t highest)
{
    if (type < 0 || type >= EVENT_TYPE_COUNT) return;
    highest = std::min(highest, EVENT_NUMBERS - 1);
    const int32_t objects = object_count();
    for (int32_t n = 0; n <= highest; ++n) {
        std::vector<int32_t>& list = list_of(type, n);
        list.clear();
        for (int32_t o = 0; o < objects; ++o)
            if (has_event(o, type, n)) list.push_back(o);
    }
}

void event_lists_build()
{
    for (int32_t t = 0; t < EVENT_TYPE_COUNT; ++t)
        for (auto& l : g_lists_by_type[t]) l.clear();
    event_list_build(EVENT_CREATE, 0);
    event_list_build(EVENT_DESTROY, 0);
    event_list_build(EVENT_ALARM, 11);
    event_list_build(EVENT_STEP, 16);
    // The keyboard phase walks key indices up to 255 (the Shift, Control and Alt sides and the
    // punctuation keys lie above 128), so their lists reach that far.
    for (int32_t t : {EVENT_KEYBOARD, EVENT_KEY_PRESS, EVENT_KEY_RELEASE}) event_list_build(t, 255);
    for (int32_t t : {EVENT_MOUSE, EVENT_OTHER, EVENT_GESTURE}) event_list_build(t, 128);
    event_list_build(EVENT_DRAW, 77);
    event_list_build(EVENT_PRE_CREATE, 0);
    collision_pairs_build();
}

void collision_pairs_build()
{
    g_collision_pairs.clear();
    const int32_t objects = object_count();
    bool physics = false;
    for (int32_t o = 0; o < objects && !physics; ++o) {
        const ObjectDefinition* d = object_get(o);
        physics = d != nullptr && d->uses_physics != 0;
    }
    const bool feature = ((uint64_t(g_feature_mask) >> 32) & (1u << 25)) != 0;
    const bool tree = option_flag(OPTION_COLLISION_TREE) || g_format.new_systems;
    const bool pairs = feature || physics || !tree;
    // Each object's own list of collision numbers (a game with many objects then costs their
    // handlers, not the square of their count); pairs already listed are found in a set.
    std::vector<int32_t> numbers;
    std::set<std::pair<int32_t, int32_t>> known;
    for (int32_t i = 0; i < objects; ++i) {
        ObjectDefinition* di = object_get(i);
        if (!di) continue;
        collision_numbers(i, numbers);
        for (int32_t j : numbers) {
            if (j < 0 || j >= objects) continue;
            di->flags |= OBJECT_TREE_CHECKED;
            if (ObjectDefinition* dj = object_get(j)) dj->flags |= OBJECT_TREE_CHECKED;
            if (!pairs) continue;
            if (known.insert({std::min(i, j), std::max(i, j)}).second) g_collision_pairs.push_back({i, j, 1});
        }
    }
}

void event_lists_free()
{
    for (auto& by_number : g_lists_by_type) {
        by_number.clear();
        by_number.shrink_to_fit();
    }
    g_collision_pairs.clear();
    g_collision_pairs.shrink_to_fit();
}

ObjectInstances* object_instances(int32_t object)
{
    // Only objects of the table have lists (an instance record may name any index).
    if (object < 0 || object >= object_count()) return nullptr;
    if (size_t(object) >= g_object_instances.size()) g_object_instances.resize(size_t(object) + 1);
    return &g_object_instances[size_t(object)];
}

void object_instances_add(int32_t object, Instance* instance)
{
    ObjectInstances* own = object_instances(object);
    if (!own) return;
    own->own.push_back(instance);
    ++instance->object_list_entries;
    for (int32_t o = object, guard = 0; o >= 0 && guard < 100000; o = parent_of(o), ++guard)
        if (ObjectInstances* lists = object_instances(o)) {
            lists->with_descendants.push_back(instance);
            ++instance->object_list_entries;
        }
}

void object_instances_remove(int32_t object, Instance* instance)
{
    // A new instance is taken out of its object's lists before it joins them: without this
    // check that searched the whole list, and making K instances of one object took K * K.
    if (instance->object_list_entries <= 0) return;
    if (object < 0 || size_t(object) >= g_object_instances.size()) return;
    list_remove(g_object_instances[size_t(object)].own, instance);
    for (int32_t o = object, guard = 0; o >= 0 && guard < 100000; o = parent_of(o), ++guard)
        if (size_t(o) < g_object_instances.size()) list_remove(g_object_instances[size_t(o)].with_descendants, instance);
}

void object_instances_remove_many(const std::vector<Instance*>& instances)
{
    // Only instances that some list holds have anything to leave; the others are looked up by
    // address in a sorted copy.
    std::vector<Instance*> leaving;
    for (Instance* i : instances)
        if (i && i->object_list_entries > 0 && i->object_index >= 0 && size_t(i->object_index) < g_object_instances.size())
            leaving.push_back(i);
    if (leaving.size() < 8) {
        for (Instance* i : leaving) object_instances_remove(i->object_index, i);
        return;
    }
    std::sort(leaving.begin(), leaving.end());
    leaving.erase(std::unique(leaving.begin(), leaving.end()), leaving.end());
    auto is_leaving = [&leaving](Instance* i) { return std::binary_search(leaving.begin(), leaving.end(), i); };
    // The lists to walk: the own lists of the instances' objects, the with-descendants lists of
    // those objects and their ancestors.
    std::vector<char> own(g_object_instances.size()), descendants(g_object_instances.size());
    for (Instance* i : leaving) {
        if (own[size_t(i->object_index)]) continue;
        own[size_t(i->object_index)] = 1;
        for (int32_t o = i->object_index, guard = 0; o >= 0 && guard < 100000; o = parent_of(o), ++guard)
            if (size_t(o) < descendants.size()) descendants[size_t(o)] = 1;
    }
    auto sweep = [](std::vector<Instance*>& list, auto leaves) {
        auto kept = std::remove_if(list.begin(), list.end(), [&](Instance* i) {
            if (!leaves(i)) return false;
            --i->object_list_entries;
            return true;
        });
        list.erase(kept, list.end());
    };
    for (size_t o = 0; o < own.size(); ++o) {
        const int32_t object = int32_t(o);
        if (own[o])
            sweep(g_object_instances[o].own,
                  [&](Instance* i) { return i->object_index == object && is_leaving(i); });
        if (descendants[o])
            sweep(g_object_instances[o].with_descendants,
                  [&](Instance* i) { return is_leaving(i) && object_has_ancestor(i->object_index, object); });
    }
}

void object_instances_clear_all()
{
    g_object_instances.clear();
    g_object_instances.shrink_to_fit();
}

void instance_iter_init(InstanceIterator& it, int32_t target, Instance* self, Instance* other, bool with_deactivated)
{
    it = InstanceIterator{};
    it.target = target;
    it.with_deactivated = with_deactivated;
    if (target == -1) {
        it.state = -1;
        it.single = self;
    } else if (target == -2) {
        it.state = -1;
        it.single = other;
    } else if (target == -3) {
        it.state = -2;
        it.room_cursor = g_current_room_ptr ? g_current_room_ptr->active.head : nullptr;
    } else if (target > 99999) {
        it.state = -1;
        it.single = instance_find_by_id(target);
    } else {
        ObjectInstances* lists = target >= 0 && object_exists(target) ? object_instances(target) : nullptr;
        if (lists && !lists->with_descendants.empty()) {
            it.state = 0;
            it.list = &lists->with_descendants;
        } else {
            it.state = 1;
        }
    }
}

Instance* instance_iter_current(InstanceIterator& it)
{
    switch (it.state) {
    case -1: return it.single;
    case -2: return it.room_cursor;
    case 0: return it.list && it.list_cursor < it.list->size() ? (*it.list)[it.list_cursor] : nullptr;
    case 1:
        for (; it.index < g_changed_instances.size(); ++it.index)
            if (g_changed_instances[it.index]->object_index == it.target) return g_changed_instances[it.index];
        it.index = 0;
        it.state = 2;
        [[fallthrough]];
    case 2:
        for (; it.index < g_pending_activations.size(); ++it.index)
            if (g_pending_activations[it.index]->object_index == it.target) return g_pending_activations[it.index];
        it.index = 0;
        it.state = 3;
        if (!it.with_deactivated) return nullptr;
        it.deactivated_cursor = g_current_room_ptr ? g_current_room_ptr->deactivated.head : nullptr;
        [[fallthrough]];
    case 3:
        if (!it.with_deactivated) return nullptr;
        while (it.deactivated_cursor && !object_has_ancestor(it.deactivated_cursor->object_index, it.target))
            it.deactivated_cursor = it.deactivated_cursor->room_next;
        return it.deactivated_cursor;
    default: return nullptr;
    }
}

void instance_iter_advance(InstanceIterator& it)
{
    switch (it.state) {
    case 0:
        if (it.list && ++it.list_cursor < it.list->size()) return;
        it.state = 1;
        it.index = 0;
        return;
    case 1:
        if (it.index < g_changed_instances.size() && ++it.index < g_changed_instances.size()) return;
        it.index = 0;
        it.state = 2;
        return;
    case 2:
        if (it.index < g_pending_activations.size() && ++it.index < g_pending_activations.size()) return;
        it.index = 0;
        it.state = 3;
        if (it.with_deactivated)
            it.deactivated_cursor = g_current_room_ptr ? g_current_room_ptr->deactivated.head : nullptr;
        return;
    case 3:
        if (it.deactivated_cursor) it.deactivated_cursor = it.deactivated_cursor->room_next;
        return;
    case -2:
        if (it.room_cursor) it.room_cursor = it.room_cursor->room_next;
        return;
    case -1: it.single = nullptr; return;
    default: return;
    }
}
