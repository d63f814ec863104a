// runtime/property_iterator.cpp: walking an object's property names and the pending property list.
#include "runtime/property_iterator.h"

#include <charconv>
#include <cstring>
#include <unordered_set>

#include "runtime/element_store.h"
#include "runtime/property_engine.h"
#include "runtime/robin_map.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/variable_registry.h"

namespace {

// Each raw step either yields one property or uses itself up moving to the next state, and
// property_iterator_step loops over raw steps until a name passes its filters. Initialisation
// picks the first state that can hold anything, and state and position then carry the walk between
// calls. Once the own properties are done, the step function hands over to a nested iterator,
// which does the same for its own prototype. The pending list at the end is a separate doubly
// linked queue that keeps insertion order.
constexpr int32_t STATE_MAP = 0;
constexpr int32_t STATE_ELEMENTS = 1;
constexpr int32_t STATE_DONE = 2;
constexpr int32_t STATE_VIRTUAL = 3;

// The tests run left to right, so a short name such as "[" stops at its NUL before anything past
// it is read. A bare "[[" counts as an ordinary name.
bool internal_name(const char* name) { return name[0] == '[' && name[1] == '[' && name[2] != '\0'; }

int32_t virtual_count(ScriptObject* object)
{
    const auto count = g_property_engine_hooks.virtual_index_count;
    return count && object ? count(object) : 0;
}

// Whether the walk's own properties are done once its map storage is.
int32_t state_after_map(ScriptObject* object)
{
    // An element store takes precedence even when it is empty, so such an object never has its
    // on-demand indices walked.
    if (object_element_store(object)) return STATE_ELEMENTS;
    return virtual_count(object) > 0 ? STATE_VIRTUAL : STATE_DONE;
}

// Iterators held by script values, from their creation to their deletion.
std::unordered_set<const void*> s_registered;

}  // namespace

PropertyIterator::~PropertyIterator()
{
    // property_iterator_live judges a payload by its address alone, so the address must leave the
    // set before the memory is freed. Nested iterators are not registered by the step function,
    // and erasing them does nothing.
    if (!s_registered.empty()) s_registered.erase(this);
    // This recurses: the nested iterator's destructor deletes its own nested one, so an abandoned
    // walk frees the whole chain.
    delete nested;
}

void property_iterator_register(PropertyIterator* iterator)
{
    if (iterator) s_registered.insert(iterator);
}

PropertyIterator* property_iterator_live(const void* payload)
{
    // The payload is only compared as an address here, never read, so a dangling pointer is
    // acceptable input.
    if (!payload || s_registered.find(payload) == s_registered.end()) return nullptr;
    return static_cast<PropertyIterator*>(const_cast<void*>(payload));
}

void object_slot_iterator_init(PropertyIterator* iterator, ScriptObject* object, bool enumerable_only)
{
    // The iterator must already be constructed, because its old nested walk is freed here. Every
    // flag is reset below, so callers set follow_prototypes and the others after this call.
    delete iterator->nested;
    iterator->nested = nullptr;
    iterator->object = object;
    iterator->position = 0;
    iterator->enumerable_only = enumerable_only ? 1 : 0;
    iterator->follow_prototypes = 0;
    iterator->include_internal_names = 0;
    iterator->shadow_check = nullptr;
    if (!object) iterator->state = STATE_DONE;
    else if (object->map) iterator->state = STATE_MAP;
    else iterator->state = state_after_map(object);
}

void property_iterator_init(PropertyIterator* iterator, ScriptObject* object)
{
    object_slot_iterator_init(iterator, object, true);
}

void property_iterator_next_own(PropertyIterator* iterator, ScriptValue* out_name, ScriptValue* out_value)
{
    // The old content is overwritten without release. Unset is also the answer for holes and ended
    // states, and property_iterator_step relies on it to skip them.
    value_init_unset(out_value);
    ScriptObject* object = iterator->object;
    if (iterator->state == STATE_MAP) {
        // The position is an entry index of the map: each step scans forward to the next used
        // entry, so a whole walk reads the entries once.
        const PropertyMap* map = object ? object->map : nullptr;
        int32_t at = iterator->position;
        while (map && map->entries && at < map->capacity && map->entries[at].hash <= 0) ++at;
        if (!map || !map->entries || at >= map->capacity) {
            // Leaving the map uses up one raw step: it gives an empty name with an unset value,
            // which property_iterator_step discards before calling again. The position restarts at
            // 0 because it now counts indices.
            iterator->state = object ? state_after_map(object) : STATE_DONE;
            iterator->position = 0;
            value_make_string(out_name, "");
            out_name->flags = 0;
            return;
        }
        const PropertyMapEntry& e = map->entries[at];
        // Only an index is kept between steps, since growing the map frees the entry array.
        iterator->position = at + 1;
        const char* name = variable_name_by_id(nullptr, VARIABLE_KIND_INSTANCE, VARIABLE_ID_USER_BASE + e.key);
        value_make_string(out_name, name);
        out_name->flags = 0;
        if (e.value && value_kind(e.value) != VALUE_UNSET) value_copy(out_value, e.value);
        return;
    }
    if (iterator->state == STATE_ELEMENTS) {
        ScriptObject* store = object_element_store(object);
        // The bound is worked out afresh on each step as the smaller of the two counts: slot_count
        // 5 with capacity 3 gives 3. A store that has shrunk below the position ends the walk.
        const int32_t n = store && store->slots ? (store->slot_count < store->capacity ? store->slot_count : store->capacity) : 0;
        if (iterator->position < n) {
            // An int32_t index needs at most 10 digits, and to_chars writes no terminator, so one
            // byte is held back for it.
            char digits[16];
            *std::to_chars(digits, digits + sizeof digits - 1, iterator->position).ptr = '\0';
            value_make_string(out_name, digits);
            out_name->flags = 0;
            const ScriptValue* element = &store->slots[iterator->position];
            if (value_kind(element) != VALUE_UNSET) value_copy(out_value, element);
            // With n = 3, yielding index 2 moves the position to 3 and finishes the state at once.
            if (++iterator->position >= n) iterator->state = STATE_DONE;
            return;
        }
        iterator->state = STATE_DONE;
    }
    if (iterator->state == STATE_VIRTUAL) {
        // The hook is asked for the count again on every step, so the walk follows an object whose
        // count changes.
        const int32_t n = virtual_count(object);
        if (iterator->position < n) {
            char digits[16];
            *std::to_chars(digits, digits + sizeof digits - 1, iterator->position).ptr = '\0';
            value_make_string(out_name, digits);
            out_name->flags = 0;
            object_get_own_first_hook(object, out_value, digits);
            if (++iterator->position >= n) iterator->state = STATE_DONE;
            return;
        }
        iterator->state = STATE_DONE;
    }
    value_make_string(out_name, "");
    out_name->flags = 0;
}

bool property_iterator_step(PropertyIterator* iterator, ScriptValue* out_name)
{
    for (;;) {
        if (iterator->state == STATE_DONE) {
            if (!iterator->follow_prototypes) return false;
            if (!iterator->nested) {
                ScriptObject* prototype = iterator->object ? iterator->object->prototype : nullptr;
                if (!prototype) return false;
                // The nested iterator is created only once the own properties are used up, so the
                // prototype is read at that moment.
                iterator->nested = new PropertyIterator;
                object_slot_iterator_init(iterator->nested, prototype, iterator->enumerable_only != 0);
                iterator->nested->follow_prototypes = 1;
                iterator->nested->include_internal_names = iterator->include_internal_names;
                // The first object is passed down unchanged: walking A, then B, then C, the
                // iterators over B and C both check against A.
                iterator->nested->shadow_check = iterator->shadow_check ? iterator->shadow_check : iterator->object;
            }
            // The nested call moves on to its own prototype by itself, so false here means the
            // entire rest of the chain is finished.
            if (property_iterator_step(iterator->nested, out_name)) return true;
            delete iterator->nested;
            iterator->nested = nullptr;
            iterator->follow_prototypes = 0;  // the chain is done: later steps end at once
            return false;
        }
        ScriptValue name, value;
        value_init_unset(&name);
        property_iterator_next_own(iterator, &name, &value);
        if (value_kind(&name) != VALUE_STRING || !name.text || !name.text->text) {
            value_clear(&name);
            value_clear(&value);
            continue;
        }
        const char* text = name.text->text;
        // The flags and kind are read before the value is cleared below. The unset test also drops
        // the empty names of raw steps that only changed state.
        const bool skip = (!iterator->include_internal_names && internal_name(text)) ||
                          (iterator->enumerable_only && !(value.flags & VALUE_FLAG_ENUMERABLE)) ||
                          value_kind(&value) == VALUE_UNSET;
        value_clear(&value);
        // Over a prototype, the name is yielded only when this prototype is where a lookup from
        // the walk's first object finds it; a nearer holder (enumerable or not) hides it.
        if (!skip && (!iterator->shadow_check || object_property_holder(iterator->shadow_check, text) == iterator->object)) {
            *out_name = name;
            // The string now belongs to the caller through out_name, so name is not cleared on
            // this path.
            return true;
        }
        value_clear(&name);
    }
}

// ---------------------------------------------------------------------------------------------
// The pending property list

PropertyListNode* property_list_append(PropertyList* list, const ScriptValue* name, const ScriptValue* descriptor)
{
    auto* node = new PropertyListNode;
    value_set_released(&node->name);
    value_set_released(&node->descriptor);
    value_copy(&node->name, name);
    value_copy(&node->descriptor, descriptor);
    node->next = nullptr;
    // The old tail is read before list->tail changes. A null tail means an empty list, and the
    // node then becomes the head too.
    node->previous = list->tail;
    if (list->tail) list->tail->next = node;
    else list->head = node;
    list->tail = node;
    return node;
}

void property_node_release(PropertyListNode* node)
{
    if (!node) return;
    value_clear(&node->name);
    value_clear(&node->descriptor);
}

void property_list_clear(PropertyList* list, int32_t mode)
{
    PropertyListNode* node = list->head;
    while (node) {
        // The link is saved first because the node is deleted before the loop moves on.
        PropertyListNode* next = node->next;
        // In other modes the values have new owners, and clearing them here would release them a
        // second time.
        if (mode == 1 || mode == 3) property_node_release(node);
        delete node;
        node = next;
    }
    list->head = list->tail = nullptr;
}
