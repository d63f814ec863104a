// runtime/property_iterator.h: walking an object's property names (for-in and the Object natives) and the pending property list of defineProperties.
//
// An iterator walks its object's own properties first, map storage in storage order and then
// the elements of an array or argument object by index (or the index properties an object's
// hook makes on demand, PropertyEngineHooks::virtual_index_count), and, when asked, goes on into the
// prototype chain through a nested iterator per prototype. A prototype's property is yielded
// only when it is what a lookup from the walk's first object would find: the nearest object of
// that chain holding the name is the prototype being walked. So an own property, enumerable or
// not, hides every inherited one of the same name.
#pragma once
#include <cstdint>

#include "runtime/value.h"

struct ScriptObject;

/// The cursor of a property walk (the payload of a VALUE_ITERATOR value).
struct PropertyIterator {
    ScriptObject* object = nullptr;        ///< the object whose own properties are walked
    int32_t state = 2;                     ///< 0 map storage, 1 elements, 2 own properties done, 3 on-demand indices
    int32_t position = 0;                  ///< entry index in state 0, element index in state 1
    int32_t enumerable_only = 1;           ///< skip properties whose enumerable bit is clear
    uint8_t follow_prototypes = 0;         ///< continue into the prototype chain afterwards
    uint8_t include_internal_names = 0;    ///< also yield names that begin with "[["
    ScriptObject* shadow_check = nullptr;  ///< the walk's first object, for iterators over prototypes
    PropertyIterator* nested = nullptr;    ///< owned iterator over the next prototype

    PropertyIterator() = default;
    PropertyIterator(const PropertyIterator&) = delete;
    PropertyIterator& operator=(const PropertyIterator&) = delete;
    ~PropertyIterator();
};

/// Registers an iterator that a script value will hold (kind VALUE_ITERATOR). It stays registered
/// until it is deleted. The free built-in cannot clear the variables a script copied the value
/// into, so a value may outlive its iterator: the collector and the write barrier follow a payload
/// only while property_iterator_live finds it.
void property_iterator_register(PropertyIterator* iterator);
/// The registered iterator at `payload` (a VALUE_ITERATOR value's pointer), or null when no live
/// registered iterator is there.
PropertyIterator* property_iterator_live(const void* payload);

/// Starts a walk over the enumerable own properties of `object` (no prototypes, no internal names).
void property_iterator_init(PropertyIterator* iterator, ScriptObject* object);
/// The same with the enumerable-only flag given.
void object_slot_iterator_init(PropertyIterator* iterator, ScriptObject* object, bool enumerable_only);
/// The next property name as a new string value in `out_name` (which must hold nothing that
/// needs release); false at the end of the walk.
bool property_iterator_step(PropertyIterator* iterator, ScriptValue* out_name);
/// One raw step over the own properties: `out_name` becomes a new string value (empty at the
/// end of the elements) and `out_value` an owned copy of the property (unset when there is none).
void property_iterator_next_own(PropertyIterator* iterator, ScriptValue* out_name, ScriptValue* out_value);

/// One entry of the pending list of Object.defineProperties.
struct PropertyListNode {
    ScriptValue name;        ///< the property name value
    ScriptValue descriptor;  ///< the descriptor value
    PropertyListNode* next;
    PropertyListNode* previous;
};
/// A list of pending definitions: its head and tail.
struct PropertyList {
    PropertyListNode* head = nullptr;
    PropertyListNode* tail = nullptr;
};
/// Appends a node holding copies of the two values (references taken).
PropertyListNode* property_list_append(PropertyList* list, const ScriptValue* name, const ScriptValue* descriptor);
/// Releases the node's two values and makes them undefined.
void property_node_release(PropertyListNode* node);
/// Mode 1 or 3: release each node's values and free the node; any other mode (2): free the
/// nodes only (their values were handed on). The list becomes empty.
void property_list_clear(PropertyList* list, int32_t mode);
