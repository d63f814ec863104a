// data/object_table.h: the table of object definitions by index, the OBJT chunk and the link pass (parents, inherited events, collision handlers).
#pragma once
#include <cstdint>
#include <vector>

#include "data/data_image.h"

struct ObjectDefinition;

inline constexpr int32_t OBJECT_TABLE_BUCKETS = 512;
/// Parent indices the load-time link pass accepts: 0 to this value.
inline constexpr int32_t OBJECT_PARENT_INDEX_MAX = 99999;

struct ObjectTableNode {
    ObjectTableNode* previous = nullptr;
    ObjectTableNode* next = nullptr;
    int32_t index = 0;
    ObjectDefinition* object = nullptr;  ///< owned
};

struct ObjectTableBucket {
    ObjectTableNode* first = nullptr;
    ObjectTableNode* last = nullptr;
};

/// Object definitions in a chained hash of 512 buckets (bucket = index & 511, new nodes at
/// the tail) and the object count (the OBJT count, empty slots included).
/// Indices below this are also found through a direct index (a lookup costs the same however
/// many objects there are); larger ones only through their bucket.
inline constexpr int32_t OBJECT_DIRECT_LIMIT = 1 << 20;

struct ObjectTable {
    ObjectTableBucket* buckets = nullptr;
    int32_t count = 0;
    std::vector<ObjectTableNode*> direct;  ///< node of each index below OBJECT_DIRECT_LIMIT, or null
};
extern ObjectTable g_objects;

ObjectDefinition* object_get(int32_t index);
bool object_exists(int32_t index);
/// The name, or the shared empty text.
const char* object_name(int32_t index);
/// First index in table order whose name equals `name` exactly; -1 when none.
int32_t object_find(const char* name);
int32_t object_count();

/// A fresh empty table (any previous content destroyed).
void object_table_clear();
/// Destroys every definition and the buckets (shut-down).
void object_table_free();
/// Inserts a definition (the table owns it); an older definition at that index is destroyed.
void object_table_insert(int32_t index, ObjectDefinition* object);
/// Unlinks and destroys one definition; false when there is none.
bool object_table_remove(int32_t index);
/// A new empty definition at index = count, named by a fixed prefix and the index; answers it.
int32_t object_add_empty();
/// Clears both instance lists of every definition.
void object_instance_lists_clear_all();
/// Calls `visit` for every definition in table order (bucket 0 to 511, each chain in order).
void object_table_each(void (*visit)(ObjectDefinition* object, void* user), void* user);

/// The OBJT reader: creates every definition, then runs the link pass. False (load error
/// set) for a malformed chunk or a parent cycle.
bool object_load_chunk(const ImageRegion& chunk);
/// The link pass: parents and children, inherited handlers, collision handlers spread over
/// the descendants of the other object. False (load error set) when the parents form a cycle.
bool object_link_all();
/// The post-load step: logs the object count; true.
bool objects_post_load();
