// data/object_definition.h: object definitions (the templates of instances) and their event handlers.
#pragma once
#include <cstdint>

#include "data/data_image.h"
#include "data/event_map.h"

class EventCode;
struct Instance;

/// Object flags.
enum : int32_t {
    OBJECT_SOLID = 0x1,            ///< instances enter the collision tree as solid
    OBJECT_VISIBLE = 0x2,          ///< copied to the instance's visible flag
    OBJECT_PERSISTENT = 0x4,       ///< copied to the instance's persistent flag
    OBJECT_TREE_CHECKED = 0x8,     ///< tested together with OBJECT_TREE_MEMBER
    OBJECT_FLAG16 = 0x10,          ///< a script-settable flag
    OBJECT_TREE_MEMBER = 0x20,     ///< instances are kept in the instance collision tree
    OBJECT_COLLISIONS_SPREAD = 0x40,  ///< collision handlers already propagated (link pass)
    OBJECT_FLAGS_DEFAULT = 0x12,
};

/// A list of instances {head, tail, count}, filled by the game world's event tables.
struct ObjectInstanceList {
    Instance* head = nullptr;
    Instance* tail = nullptr;
    int32_t count = 0;
};

struct PhysicsPoint {
    float x = 0.0f;
    float y = 0.0f;
};

/// The template of instances: name, sprite, mask, depth, parent, flags, physics settings and
/// the event handlers (its own and, after the link pass, its ancestors').
struct ObjectDefinition {
    ObjectDefinition() = default;
    ~ObjectDefinition();
    ObjectDefinition(const ObjectDefinition&) = delete;
    ObjectDefinition& operator=(const ObjectDefinition&) = delete;

    char* name = nullptr;                 ///< owned copy; null for an empty name
    ObjectDefinition* parent = nullptr;   ///< set by the link pass
    ChildMap children;                    ///< child object index -> child
    EventMap events;                      ///< (type, number) -> handler
    PhysicsPoint* physics_points = nullptr;  ///< owned, point_count entries
    uint8_t uses_physics = 0;
    uint8_t sensor = 0;
    uint8_t awake = 1;
    uint8_t kinematic = 0;
    int32_t shape_kind = 0;
    int32_t collision_group = 0;
    float density = 0.0f;
    float restitution = 0.0f;
    float linear_damping = 0.0f;
    float angular_damping = 0.0f;
    float friction = 0.2f;
    int32_t point_count = 0;
    ObjectInstanceList own_instances;
    ObjectInstanceList instances_with_descendants;
    int32_t flags = OBJECT_FLAGS_DEFAULT;
    int32_t sprite = -1;
    int32_t depth = 0;
    int32_t parent_index = -1;
    int32_t mask_sprite = -1;
    int32_t index = 0;
};

/// Set when a sprite word of an object record had bit 31 set (with bits 28-30 clear); the
/// debug overlay shows it.
extern uint32_t g_object_sprite_marker;

/// A new definition with the defaults, empty maps and the index set.
ObjectDefinition* object_init(int32_t index);
/// Back to the defaults: name freed, both maps emptied, instance lists cleared.
void object_reset(ObjectDefinition* object);
/// Replaces the name with a copy; an empty or null text leaves no name.
void object_set_name(ObjectDefinition* object, const char* name);
/// Fills the definition from an OBJT record at image offset `record` (index kept). False,
/// with the load error set, when the record or anything it points to lies outside the image.
bool object_load_record(ObjectDefinition* object, const ImageRegion& image, uint32_t record);

/// The handler the definition's own map holds for (type, number), or null. No lookup in the
/// ancestors: the link pass copied their handlers in.
EventCode* object_event_get(const ObjectDefinition* object, int32_t type, int32_t number);
bool object_has_event(const ObjectDefinition* object, int32_t type, int32_t number);

/// Copies into the object's map every handler of its ancestors (nearest first) whose key it
/// lacks. The walk follows parent indices and stops at one that names no object, or when
/// it comes back to an object it has seen (a cycle).
void object_inherit_events(ObjectDefinition* object);
/// Copies into the object's map every handler of `from`'s map whose key it lacks.
void object_copy_missing_events(ObjectDefinition* object, const ObjectDefinition* from);
/// Sets OBJECT_TREE_MEMBER on the object and every descendant (through the children maps);
/// stops at definitions that already have OBJECT_TREE_MEMBER or OBJECT_TREE_CHECKED.
void object_mark_tree_members(ObjectDefinition* object);
