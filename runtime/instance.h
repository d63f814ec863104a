// runtime/instance.h: game-world instances: their fields, construction, destruction and built-in variable accessors.
//
// An Instance is a ScriptObject of class OBJECT_INSTANCE carrying the fields the game world moves,
// animates, draws and collides. Its variables use map storage. The game world deletes instances
// through their virtual destructor; the destructor takes the instance out of the live table itself.
#pragma once
#include <cstdint>

#include "runtime/script_object.h"

struct ObjectDefinition;
struct PhysicsBody;
struct SkeletonSpriteState;
struct SkeletonAsset;
struct CodeObject;
struct InstanceExtraState;
struct Instance;
struct ScriptValue;
class OutputChannel;

/// InstanceFlags bits.
enum : uint32_t {
    INSTANCE_DESTROYED = 0x1,
    INSTANCE_DEACTIVATED = 0x2,
    INSTANCE_CREATED = 0x4,
    INSTANCE_BBOX_STALE = 0x8,
    INSTANCE_VISIBLE = 0x10,
    INSTANCE_SOLID = 0x20,
    INSTANCE_PERSISTENT = 0x40,
    INSTANCE_DESTROY_STARTED = 0x80,
    INSTANCE_CARRIED_OVER = 0x100,
    INSTANCE_PRECISE = 0x200,
    INSTANCE_ON_LAYER = 0x400,
    INSTANCE_TIMELINE_RUNNING = 0x800,
    INSTANCE_TIMELINE_LOOPS = 0x1000,
    INSTANCE_OUTSIDE_ROOM = 0x2000,
    INSTANCE_IDENTITY_TRANSFORM = 0x4000,
    INSTANCE_IN_TREE = 0x8000,
    /// The world is done with the instance, but script values may still name it: the collector
    /// deletes it once none does (instance_delete under the collector).
    INSTANCE_RETIRED = 0x10000,
};

inline constexpr int INSTANCE_ALARM_COUNT = 12;

/// An intrusive list link; an unlinked link points at itself and has no owning list.
struct InstanceLink {
    InstanceLink* next = this;
    InstanceLink* previous = this;
    void* list = nullptr;
};

/// The game-world object. Field defaults are those of a fresh instance.
///
/// The record starts on a cache line: the object part's variable storage lies in the first. The
/// walks over every instance each step are bound by cache misses, so what they read lies in two
/// lines of their own after the object part: the first holds everything the event passes and the
/// step's previous position and animation walk touch, the second what the motion phase and the
/// room draw read besides; the rest comes after them (checked in instance.cpp).
struct alignas(64) Instance : ScriptObject {
    /// Constructs and registers an instance at (x, y) with the given id and object index
    /// (-1 becomes 0); `link` also puts it in its object definition's instance lists.
    Instance(float x, float y, int32_t id, int32_t object_index, bool link);
    ~Instance() override;
    /// Takes the instance out of the game world and frees what it owns there (the first part of
    /// the destructor); safe to run twice.
    void leave_world();

    // Cold fields, in the part of the object part's last cache line that it leaves free.
    int32_t mask_index = -1;
    int32_t layer_id = -1;
    int32_t id = 0;
    float list_depth = 0.0f;
    float last_frame_count = -1.0f;
    /// How many entries of the object instance lists hold the instance: none means taking it
    /// out of them has nothing to look for.
    int32_t object_list_entries = 0;
    int32_t pass_stamp = -1;

    // One line of what every per-instance walk reads or writes: the event passes (flags, stamp,
    // object index), the room's lists, the step's previous position and animation walk and the
    // depth order.
    alignas(64) uint64_t creation_stamp = 0;  ///< event-pass counter at construction
    /// InstanceFlags. Hides ScriptObject::flags: reach the object's own flags as ScriptObject::flags.
    uint32_t flags = 0;
    int32_t object_index = 0;
    Instance* room_next = nullptr;         ///< links of the room's instance lists
    InstanceExtraState* extra_state = nullptr;  ///< owned; made on first use
    int32_t sprite_index = -1;
    float image_index = 0.0f;
    float image_speed = 1.0f;
    float x = 0.0f, y = 0.0f;
    float previous_x = 0.0f, previous_y = 0.0f;
    float depth = 0.0f;

    // One line of what the motion phase and the room draw read besides: the motion, the object
    // and how the sprite is drawn.
    ObjectDefinition* object = nullptr;    ///< bound by the game world's object binding
    SkeletonSpriteState* skeleton_state = nullptr;  ///< owned; made on first use (instance_skeleton_get)
    float horizontal_speed = 0.0f, vertical_speed = 0.0f;
    float friction = 0.0f;
    float gravity = 0.0f;
    float speed = 0.0f;
    float direction = 0.0f;
    float gravity_direction = 270.0f;
    float scale_x = 1.0f;
    float scale_y = 1.0f;
    float angle = 0.0f;
    float alpha = 1.0f;
    uint32_t blend_colour = 0xFFFFFF;

    // The rest.
    Instance* room_prev = nullptr;
    PhysicsBody* physics_body = nullptr;   ///< owned
    float start_x = 0.0f, start_y = 0.0f;
    int32_t bbox_left = 0, bbox_top = 0, bbox_right = 0, bbox_bottom = 0;
    int32_t alarms[INSTANCE_ALARM_COUNT] = {};
    CodeObject* creation_code = nullptr;
    CodeObject* pre_creation_code = nullptr;
    ObjectDefinition* old_object = nullptr;
    int16_t mouse_over_state = 2;
    InstanceLink collision_link;           ///< the collision tree's pending updates
    InstanceLink mover_link;
    InstanceLink with_link;                ///< the with-iteration list
};

/// One entry of the game world's built-in variable table.
using BuiltinVariableGetter = bool (*)(Instance* self, int32_t index, ScriptValue* out);
using BuiltinVariableSetter = bool (*)(Instance* self, int32_t index, ScriptValue* value);
struct BuiltinVariableEntry {
    const char* name = nullptr;
    BuiltinVariableGetter getter = nullptr;
    BuiltinVariableSetter setter = nullptr;  ///< null when the variable is read-only
};

/// What instances need of the game world and the asset stores. The game world installs these
/// when it starts; until then every entry is a no-op answering nothing, so instances can be
/// built and destroyed on their own (as the tests do).
struct InstanceWorldHooks {
    /// Binds the instance to its object definition (object index, sprite, mask, depth, flags,
    /// instance lists when `link` is set, collision tree).
    void (*set_object)(Instance* instance, int32_t object_index, bool link) = [](Instance*, int32_t, bool) {};
    /// Drops the instance from the pending activation, depth and creation lists.
    void (*pending_lists_remove)(Instance* instance) = [](Instance*) {};
    /// Takes the instance out of the collision tree; safe to call twice.
    void (*tree_remove)(Instance* instance) = [](Instance*) {};
    /// Takes the instance out of its object definition's instance lists.
    void (*object_remove_instance)(ObjectDefinition* object, Instance* instance) =
        [](ObjectDefinition*, Instance*) {};
    /// The name of an object index, or null when there is no such object.
    const char* (*object_name)(int32_t object_index) = [](int32_t) -> const char* { return nullptr; };
    /// Disposes of the physics body an instance owns (its layout belongs to the physics layer).
    void (*physics_body_free)(PhysicsBody* body) = [](PhysicsBody*) {};
    /// Makes an instance's skeletal-animation state from a sprite's skeleton data (null: none),
    /// and takes one apart.
    SkeletonSpriteState* (*skeleton_state_init)(SkeletonAsset* data) = [](SkeletonAsset*) -> SkeletonSpriteState* { return nullptr; };
    void (*skeleton_state_destroy)(SkeletonSpriteState* state) = [](SkeletonSpriteState*) {};
    /// The skeleton data of a sprite when it is a skeletal sprite, else null.
    SkeletonAsset* (*sprite_skeleton_data)(int32_t sprite_index) = [](int32_t) -> SkeletonAsset* { return nullptr; };
    /// The built-in variable table, in registration order.
    const BuiltinVariableEntry* (*builtin_variables)(int32_t* count) = [](int32_t* count) -> const BuiltinVariableEntry* {
        *count = 0;
        return nullptr;
    };
    /// The event-pass counter stamped on new instances.
    uint64_t (*event_pass)() = []() -> uint64_t { return 0; };
    /// The alarm default copied into every alarm of a new instance.
    int32_t alarm_default = -1;
};
extern InstanceWorldHooks g_instance_world;

/// Makes an instance (the constructor: `new Instance(...)`).
Instance* instance_init(float x, float y, int32_t id, int32_t object_index, bool link);
/// Deletes an instance through its virtual destructor, releasing everything it owns. While the
/// collector runs a game (it is on and the global object exists), values in variables, objects
/// and containers may still name the instance, so it is retired instead: it leaves the game
/// world at once (pending lists, physics body, path and timeline state, collision tree, object
/// lists, skeleton state), is marked destroyed and retired, keeps its variables, and the
/// collector deletes it once no value refers to it.
void instance_delete(Instance* instance);
/// Whether the collector may delete the instance: it was retired.
inline bool instance_is_retired(const Instance* instance) { return (instance->flags & INSTANCE_RETIRED) != 0; }
/// Whether an object is an instance.
inline bool object_is_instance(const ScriptObject* object)
{
    return object && object->object_class == OBJECT_INSTANCE;
}

/// The instance's skeleton state, made on first use for a skeletal sprite; null otherwise.
SkeletonSpriteState* instance_skeleton_get(Instance* instance);
/// Whether (x, y) lies inside the ellipse inscribed in the box {left, top, right, bottom}.
bool ellipse_contains_point(const int32_t box[4], double x, double y);
/// Writes the instance's fields and set variables to a log channel, one line each.
void instance_dump(Instance* instance, OutputChannel* channel);

/// The 129 names of the built-in variables that are global: they become accessors of the
/// standard library's built-ins object and never properties of instances.
inline constexpr int BUILTIN_GLOBAL_VARIABLE_COUNT = 129;
extern const char* const BUILTIN_GLOBAL_VARIABLE_NAMES[BUILTIN_GLOBAL_VARIABLE_COUNT];
/// Whether a built-in variable name is one of the global ones (byte comparison with the list):
/// such a variable is left out of every instance.
bool instance_builtin_variable_excluded(const char* name);
