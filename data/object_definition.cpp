// data/object_definition.cpp: object definitions (the templates of instances) and their event handlers.
#include "data/object_definition.h"

#include <cstring>
#include <unordered_set>
#include <vector>

#include "data/general_info.h"
#include "data/load_error.h"
#include "data/object_table.h"
#include "runtime/format_flags.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "data/event_code.h"

// Builds object definitions from records in the data image and maintains their maps of event
// handlers. object_init makes an empty definition, and object_load_record resets it and fills it,
// ending with the event lists because their position depends on what comes before them.
// Inheritance comes later: it shares handler pointers between maps and finds ancestors through the
// object table, so those ancestors must be loaded first. Marking tree members runs the other way,
// down the children maps, and needs those to be filled.
uint32_t g_object_sprite_marker = 0;

namespace {

constexpr int32_t CHILDREN_CAPACITY = 4;
constexpr int32_t EVENTS_CAPACITY = 8;

// Repeats the member initializers of ObjectDefinition, which object_init relies on instead, so the
// two must be changed together. Name, index, maps and the points array are left to the caller.
void defaults(ObjectDefinition* o)
{
    o->parent = nullptr;
    o->uses_physics = 0;
    o->sensor = 0;
    o->awake = 1;
    o->kinematic = 0;
    o->shape_kind = 0;
    o->collision_group = 0;
    o->density = 0.0f;
    o->restitution = 0.0f;
    o->linear_damping = 0.0f;
    o->angular_damping = 0.0f;
    o->friction = 0.2f;
    o->point_count = 0;
    o->own_instances = {};
    o->instances_with_descendants = {};
    // 0x12 is OBJECT_VISIBLE plus OBJECT_FLAG16. Assigning it also clears the tree and collision
    // marks left from earlier use.
    o->flags = OBJECT_FLAGS_DEFAULT;
    o->sprite = -1;
    o->depth = 0;
    o->parent_index = -1;
    o->mask_sprite = -1;
}

// `at` counts from the start of the image and is 64 bits wide, so adding to a 32-bit file offset
// cannot wrap past the bounds check. On failure `out` is left unset.
bool read_i32(const ImageRegion& image, uint64_t at, int32_t& out)
{
    if (!image_has(image.image_size, at, 4)) return false;
    out = image_load_i32(image.image + at);
    return true;
}

float as_float(int32_t bits)
{
    float f;
    // Copies the bits and does not convert the number: 0x3F800000 becomes 1.0, where a cast would
    // give 1065353216.
    std::memcpy(&f, &bits, 4);
    return f;
}

// The event lists at image offset `at`: per event type a list of {number, code index}
// entries, each becoming a handler owned by this object.
bool load_event_lists(ObjectDefinition* o, const ImageRegion& image, uint64_t at)
{
    int32_t type_count;
    // The negative test must come before the cast, which would turn -1 into a huge unsigned count.
    // Three types need 12 bytes of offsets after the count.
    if (!read_i32(image, at, type_count) || type_count < 0 ||
        !image_has(image.image_size, at + 4, uint64_t(type_count) * 4))
        return load_error_set("object %d: its event lists lie outside the file", o->index);
    for (int32_t type = 0; type < type_count; ++type) {
        const uint32_t list = image_load_u32(image.image + at + 4 + 4 * uint64_t(type));
        // A zero offset means the object has no events of this type.
        if (list == 0) continue;
        int32_t count;
        if (!read_i32(image, list, count) || count < 0 ||
            !image_has(image.image_size, uint64_t(list) + 4, uint64_t(count) * 4))
            return load_error_set("object %d: the list of event type %d lies outside the file", o->index, type);
        for (int32_t k = 0; k < count; ++k) {
            const uint32_t entry = image_load_u32(image.image + list + 4 + 4 * uint64_t(k));
            int32_t number, code_index;
            if (!read_i32(image, entry, number) || !read_i32(image, uint64_t(entry) + 4, code_index))
                return load_error_set("object %d: event %d of type %d lies outside the file", o->index, k, type);
            // The index given here is what later tells an object's own handlers from inherited
            // ones, as in builtin_object_set_parent.
            EventCode* handler = new EventCode(o->index);
            if (!event_code_load(handler, code_index)) {
                // The handler is not in the map yet, so nothing else would free it.
                delete handler;
                return false;
            }
            event_map_insert(o->events, event_key(type, number), handler);
        }
    }
    return true;
}

}  // namespace

ObjectDefinition::~ObjectDefinition()
{
    mem_free(name);
    delete[] physics_points;
}

ObjectDefinition* object_init(int32_t index)
{
    ObjectDefinition* o = new ObjectDefinition();
    o->index = index;
    child_map_init(o->children, CHILDREN_CAPACITY);
    event_map_init(o->events, EVENTS_CAPACITY);
    return o;
}

// Keeps only the index, which the loader still needs for its error messages and handler owners.
// The points are freed here because defaults() zeroes point_count without touching the array.
void object_reset(ObjectDefinition* o)
{
    object_set_name(o, nullptr);
    child_map_init(o->children, CHILDREN_CAPACITY);
    event_map_init(o->events, EVENTS_CAPACITY);
    delete[] o->physics_points;
    o->physics_points = nullptr;
    defaults(o);
}

void object_set_name(ObjectDefinition* o, const char* name)
{
    // The old text is freed before the copy is made, so `name` must not point into the object's
    // current name.
    mem_free(o->name);
    o->name = (name && *name) ? cstring_dup(name) : nullptr;
}

// Word 0 of the record, the name's offset, is not used here; object_load_chunk sets the name
// afterwards. A false return can leave the definition partly filled.
bool object_load_record(ObjectDefinition* o, const ImageRegion& image, uint32_t record)
{
    object_reset(o);
    const uint64_t r = record;
    int32_t words[8];
    for (int i = 0; i < 8; ++i)
        if (!read_i32(image, r + 4 * uint64_t(i), words[i]))
            return load_error_set("object %d: its record lies outside the file", o->index);
    const uint32_t sprite_word = uint32_t(words[1]);
    // With bits 28-30 clear, bit 31 is split off as the marker: 0x80000005 gives sprite 5 and sets
    // the marker. Otherwise the word is kept whole, so 0xFFFFFFFF stays -1.
    if ((sprite_word & 0x70000000u) == 0) {
        g_object_sprite_marker |= sprite_word >> 31;
        o->sprite = int32_t(sprite_word & 0x7FFFFFFFu);
    } else {
        o->sprite = int32_t(sprite_word);
    }
    // The record sets or clears its three flags; the others keep their defaults.
    o->flags &= ~(OBJECT_VISIBLE | OBJECT_SOLID | OBJECT_PERSISTENT);
    if (words[2]) o->flags |= OBJECT_VISIBLE;
    if (words[3]) o->flags |= OBJECT_SOLID;
    o->depth = words[4];
    if (words[5]) o->flags |= OBJECT_PERSISTENT;
    // Only the index is known now; the parent may not be loaded yet, so the pointer stays null
    // until object_link_all.
    o->parent_index = words[6];
    o->mask_sprite = words[7];

    uint64_t events_at = r + 32;
    const int version = g_format.version;
    if (version >= 6) {
        int32_t p[9];
        for (int i = 0; i < 9; ++i)
            if (!read_i32(image, r + 32 + 4 * uint64_t(i), p[i]))
                return load_error_set("object %d: its physics settings lie outside the file", o->index);
        // Comparing with 0 matters because the field is 8 bits wide: a stored 256 would be cut to
        // 0.
        o->uses_physics = p[0] != 0;
        o->sensor = p[1] != 0;
        o->shape_kind = p[2];
        o->density = as_float(p[3]);
        o->restitution = as_float(p[4]);
        o->collision_group = p[5];
        o->linear_damping = as_float(p[6]);
        o->angular_damping = as_float(p[7]);
        o->point_count = p[8];
        // Eight words and nine physics words take 68 bytes; version 9 adds three more, making 80.
        // With two points of 8 bytes each, the event lists start at 84 in version 6 and at 96 in
        // version 9.
        uint64_t points_at = r + 68;
        if (version >= 9) {
            int32_t q[3];
            for (int i = 0; i < 3; ++i)
                if (!read_i32(image, r + 68 + 4 * uint64_t(i), q[i]))
                    return load_error_set("object %d: its physics settings lie outside the file", o->index);
            o->friction = as_float(q[0]);
            o->awake = q[1] != 0;
            o->kinematic = q[2] != 0;
            points_at = r + 80;
        }
        // Checked before the allocation, so a count larger than the file can hold never reaches
        // new[].
        if (o->point_count < 0 || !image_has(image.image_size, points_at, uint64_t(o->point_count) * 8))
            return load_error_set("object %d: %d physics points do not fit the file", o->index, o->point_count);
        if (o->point_count > 0) {
            o->physics_points = new PhysicsPoint[size_t(o->point_count)];
            std::memcpy(o->physics_points, image.image + points_at, size_t(o->point_count) * 8);
        }
        events_at = points_at + uint64_t(o->point_count) * 8;
    }
    return load_event_lists(o, image, events_at);
}

EventCode* object_event_get(const ObjectDefinition* o, int32_t type, int32_t number)
{
    if (!o) return nullptr;
    return event_map_find(o->events, event_key(type, number));
}

bool object_has_event(const ObjectDefinition* o, int32_t type, int32_t number)
{
    return object_event_get(o, type, number) != nullptr;
}

void object_copy_missing_events(ObjectDefinition* o, const ObjectDefinition* from)
{
    int32_t cursor = 0;
    // The handler pointer is shared, not cloned, and keeps its owner. Only the map of `from` is
    // read, so `from` must already hold its own inherited handlers if those are wanted.
    while (EventMapEntry* e = event_map_next(from->events, cursor))
        if (!event_map_find(o->events, e->key)) event_map_insert(o->events, e->key, e->handler);
}

void object_inherit_events(ObjectDefinition* o)
{
    // The walk follows parent indices, which scripts may have changed; a cycle left by
    // the data file must not make it loop, so every visited object is remembered.
    std::unordered_set<const ObjectDefinition*> seen{o};
    // If 5 is under 3, 3 is under 1 and both ancestors handle the same event, 3 fills the key
    // first and 1 is skipped.
    for (ObjectDefinition* a = object_get(o->parent_index); a && seen.insert(a).second; a = object_get(a->parent_index))
        object_copy_missing_events(o, a);
}

void object_mark_tree_members(ObjectDefinition* o)
{
    // An explicit stack: the children maps of a deep hierarchy must not exhaust the native one.
    std::vector<ObjectDefinition*> pending{o};
    while (!pending.empty()) {
        ObjectDefinition* d = pending.back();
        pending.pop_back();
        // A flagged object is skipped together with its subtree. Since the flag is set before the
        // children are pushed, an object reached twice is expanded once and a loop in the maps
        // still ends.
        if (!d || (d->flags & (OBJECT_TREE_MEMBER | OBJECT_TREE_CHECKED))) continue;
        d->flags |= OBJECT_TREE_MEMBER;
        int32_t cursor = 0;
        while (ChildMapEntry* c = child_map_next(d->children, cursor)) pending.push_back(c->value);
    }
}
