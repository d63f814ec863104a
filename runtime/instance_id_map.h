// runtime/instance_id_map.h: the chained hash map from instance id to instance, and the per-instance path and timeline state.
#pragma once
#include <cstdint>

struct Instance;

/// A node of a bucket's doubly linked list (nodes come from tracked memory).
struct InstanceIdNode {
    InstanceIdNode* previous = nullptr;
    InstanceIdNode* next = nullptr;
    int32_t key = 0;             ///< instance id
    Instance* value = nullptr;
};

struct InstanceIdBucket {
    InstanceIdNode* first = nullptr;
    InstanceIdNode* last = nullptr;
};

/// Buckets are chosen by id & mask; insertion appends at the bucket's end. The map starts with
/// INSTANCE_ID_MAP_BUCKETS buckets and doubles them whenever it holds more than two nodes a
/// bucket, so a lookup stays short however many instances there are.
struct InstanceIdMap {
    InstanceIdBucket* buckets = nullptr;
    int32_t mask = 0;
    int32_t count = 0;
};

inline constexpr int32_t INSTANCE_ID_MAP_BUCKETS = 512;

/// The map of every live instance by id; its buckets are made at start-up.
extern InstanceIdMap g_instance_id_map;

/// Gives a map its 512 zeroed buckets (nothing when it has buckets already; a grown map keeps its size).
void instance_id_map_init(InstanceIdMap& map);
/// The instance of an id: null for a negative or unknown id.
Instance* instance_find_by_id(int32_t id);
/// Appends a node for (id, instance) to the id's bucket; does not look for an existing node.
void instance_id_map_insert(InstanceIdMap& map, int32_t id, Instance* instance);
/// Unlinks and frees the first node of the id; false when there is none.
bool instance_id_map_remove(InstanceIdMap& map, int32_t id);
/// How chained_map_clear disposes of each node's value.
enum MapDisposal : int32_t { MAP_DISPOSE_NONE = 0, MAP_DISPOSE_DELETE = 1, MAP_DISPOSE_FREE = 2, MAP_DISPOSE_DESTROY_FREE = 3 };
/// Empties the map from the last bucket to the first, disposing of every node's value first:
/// 1 deletes it through its virtual destructor, 2 frees its memory, 3 runs the destructor and
/// then frees it, anything else leaves it.
void chained_map_clear(InstanceIdMap& map, int32_t disposal);
/// Shut-down: deletes every instance in g_instance_id_map (each once) and empties the map.
void instances_destroy_all();

/// Path and timeline state an instance gets when it first follows a path or a timeline.
struct InstanceExtraState {
    int32_t path_index = -1;
    float path_position = 0.0f;
    float path_previous_position = 0.0f;
    float path_speed = 0.0f;
    float path_scale = 0.0f;
    float path_orientation = 0.0f;
    int32_t path_end_action = 0;
    float path_origin_x = 0.0f;
    float path_origin_y = 0.0f;
    int32_t timeline_index = -1;
    float timeline_position = 0.0f;
    float timeline_previous_position = 0.0f;
    float timeline_speed = 1.0f;
};

/// Resets a record to the defaults of a fresh state; answers it.
InstanceExtraState* instance_extra_state_init(InstanceExtraState* state);
