// runtime/variable_targets.cpp: variable reads and writes through targets, global variables and the variable flags.
#include "runtime/variable_targets.h"

#include <cstring>

#include "runtime/builtin_registry.h"
#include "runtime/builtin_variables.h"
#include "runtime/error.h"
#include "runtime/function_object.h"
#include "runtime/gc.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/memory.h"
#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "runtime/variable_registry.h"

VariableTargetHooks g_variable_targets;
bool g_variable_target_missing = false;
VariableFlags g_variable_flags;

namespace {

constexpr int32_t USER_BASE = VARIABLE_ID_USER_BASE;
constexpr int32_t TARGET_ALL = -3;
constexpr uint32_t FLAGS_NEW_VARIABLE = 7;  // enumerable, configurable, writable

bool is_active(const Instance* instance) { return instance && (instance->flags & 3u) == 0; }

bool is_of_object(Instance* instance, int32_t object_index)
{
    return g_variable_targets.is_of_object ? g_variable_targets.is_of_object(instance, object_index)
                                           : instance->object_index == object_index;
}

// Whether variable accesses reach an object's slots: any object with slots but an element store.
// Extensible or not: a sealed object's variables are read and written like any other's.
bool holds_variables(const ScriptObject* object)
{
    return object && object_variables_reachable(object) && object->slot_count > 0;
}

// A plain assignment may make a new variable only on an object that takes new ones.
bool may_add(const ScriptObject* object) { return object_has_variables(object); }

// The slot of a user variable for reading: the flat slot, else the map slot; null when absent.
ScriptValue* slot_for_read(ScriptObject* object, int32_t slot)
{
    if (slot < 0) return nullptr;
    if (object->slots && slot < object->capacity) return &object->slots[slot];
    return object_slot_lookup(object, slot);
}

// The slot of a user variable for writing, created in map storage when absent.
ScriptValue* slot_for_write(ScriptObject* object, int32_t slot)
{
    if (slot < 0) return nullptr;
    if (object->slots && slot < object->capacity) return &object->slots[slot];
    return object_slot_for_id(object, slot);
}

const BuiltinVariableEntry* builtin_variable(int32_t index)
{
    int32_t count = 0;
    const BuiltinVariableEntry* table = g_instance_world.builtin_variables(&count);
    if (!table || index < 0 || index >= count) return nullptr;
    return &table[index];
}

Instance* as_instance(ScriptObject* object)
{
    return object_is_instance(object) ? static_cast<Instance*>(object) : nullptr;
}

// Finds the first instance a read of `target` uses (see target_variable_get).
struct FirstOf {
    int32_t object_index;
    bool own_index_only;
    Instance* found;
};

bool visit_first_active(Instance* instance, void* user)
{
    FirstOf& f = *static_cast<FirstOf*>(user);
    if (!is_active(instance)) return true;
    if (f.object_index >= 0 &&
        (f.own_index_only ? instance->object_index != f.object_index : !is_of_object(instance, f.object_index)))
        return true;
    f.found = instance;
    return false;
}

Instance* first_instance(int32_t target, bool own_index_only)
{
    if (target == TARGET_ALL) {
        FirstOf f{-1, own_index_only, nullptr};
        g_variable_targets.each(TARGET_LIST_ROOM, -1, visit_first_active, &f);
        return f.found;
    }
    if (target >= USER_BASE) {
        Instance* instance = instance_find_by_id(target);
        return instance && !(instance->flags & INSTANCE_DESTROYED) ? instance : nullptr;
    }
    if (target >= 0) {
        FirstOf f{own_index_only ? target : -1, own_index_only, nullptr};
        g_variable_targets.each(TARGET_LIST_OBJECT, target, visit_first_active, &f);
        if (f.found) return f.found;
        f.object_index = target;
        g_variable_targets.each(TARGET_LIST_CREATED, target, visit_first_active, &f);
        if (f.found) return f.found;
        g_variable_targets.each(TARGET_LIST_ACTIVATION, target, visit_first_active, &f);
        return f.found;
    }
    return nullptr;
}

// Writes one variable to every active instance of a list that matches.
struct WriteAll {
    int32_t object_index;  // -1: every instance
    bool own_index_only;
    bool by_slot;
    int32_t id;
    int32_t index;
    ScriptValue* value;
    bool answer;
    int32_t written;
};

bool visit_write(Instance* instance, void* user)
{
    WriteAll& w = *static_cast<WriteAll*>(user);
    if (!is_active(instance)) return true;
    if (w.object_index >= 0 &&
        (w.own_index_only ? instance->object_index != w.object_index : !is_of_object(instance, w.object_index)))
        return true;
    if (w.by_slot) {
        if (holds_variables(instance)) {
            ScriptValue* slot = slot_for_write(instance, w.id);
            if (slot) variable_slot_assign(instance, slot, w.value, w.index);
        }
        w.answer = true;
    } else {
        w.answer = variable_set_by_id(instance, w.id, w.index, w.value);
    }
    ++w.written;
    return true;
}

// The same for the global container of the old object mode, which numbers its variables by the
// global table.
BuiltinNameSlots s_old_global_slots;

// `old_global`: the global table numbers the name, else the name map.
int32_t builtin_name_slot(BuiltinNameSlots& table, bool old_global, int32_t index)
{
    if (!table.valid || table.epoch != g_variable_tables_epoch) {
        for (int32_t& slot : table.slots) slot = -1;
        table.epoch = g_variable_tables_epoch;
        table.valid = true;
    }
    if (index >= BUILTIN_VARIABLE_MAX) return -1;
    int32_t& slot = table.slots[index];
    if (slot < 0) {
        const BuiltinVariableEntry* e = builtin_variable(index);
        if (!e || !e->name) return -1;
        slot = old_global ? variable_slot_get(g_global_object, e->name) : instance_variable_slot_get(e->name);
    }
    return slot;
}

// The built-in fallback of a global read: a function object for a built-in of that name.
bool builtin_function_fallback(int32_t id, ScriptValue* out)
{
    const char* name = variable_name_by_id(nullptr, -5, id);
    int32_t function = -1;
    if (!name || !function_id_by_name(name, &function) || function < 0 || function >= 100000) return false;
    BuiltinEntry* entry = nullptr;
    BuiltinFunction native = nullptr;
    if (!builtin_entry_get(function, &entry, &native, nullptr) || !native) return false;
    // With the standard library the function is made as every other native one is; without it
    // (no object model) it is a bare native. Either way a call pads the arguments it reads.
    FunctionObject* f = g_function_standard.builtin_function ? g_function_standard.builtin_function(function) : nullptr;
    if (!f) {
        f = function_object_new(0, int32_t(VALUE_UNSET));
        f->native = native;
        f->native_reads = entry->reads;
        f->native_name = entry->name;
    }
    value_set_object(out, f);
    return true;
}

}  // namespace

void variable_slot_assign(ScriptObject* holder, ScriptValue* slot, ScriptValue* value, int32_t index)
{
    const bool was_unset = value_kind(slot) == VALUE_UNSET;
    const uint32_t flags = slot->flags;
    gc_root_push(holder);
    value_array_set(slot, value, index);
    gc_root_pop();
    value_set_attributes(slot, was_unset ? FLAGS_NEW_VARIABLE : flags);
}

void saved_value_restore(ScriptValue* slot, const ScriptValue* value)
{
    // A saved object is its kind word alone: it reads back as an object value with no object,
    // which reads null. A function value the variable holds stays: it has no state of its own.
    if (value_kind(value) == VALUE_OBJECT && !value->object && value_function_object(slot)) return;
    const uint32_t flags = value_kind(slot) == VALUE_UNSET ? FLAGS_NEW_VARIABLE : slot->flags;
    value_copy(slot, value);
    value_set_attributes(slot, flags);
}

BuiltinNameSlots g_builtin_member_slots;

int32_t builtin_member_id_lookup(ScriptObject* object, int32_t id)
{
    if (!variable_id_is_builtin(id)) return -1;
    const bool old_global = object && object == g_global_object && !g_gc_enabled;
    const int32_t slot = old_global ? builtin_name_slot(s_old_global_slots, true, id)
                                    : builtin_name_slot(g_builtin_member_slots, false, id);
    return slot < 0 ? -1 : USER_BASE + slot;
}

// ---------------------------------------------------------------------------
// Instance variables.
// ---------------------------------------------------------------------------
namespace {

bool is_set(const ScriptValue* slot) { return slot && value_kind(slot) != VALUE_UNSET; }

// Whether a variable access on `self` follows the property rules of script objects (accessors,
// the prototype chain, the writable bit) as a member access does: every object but an instance,
// whose variables are plain slots. The global container of the old object mode numbers its
// variables by the global table, which its prototypes do not share: it keeps to its own slots.
bool property_rules(const ScriptObject* self)
{
    return !object_is_instance(self) && (g_gc_enabled || self != g_global_object);
}

// The first slot along the prototype chain that holds the variable (`own` is self's slot), or
// null.
ScriptValue* chain_slot(ScriptObject* self, ScriptValue* own, int32_t slot)
{
    if (is_set(own)) return own;
    for (ScriptObject* o = self->prototype; o; o = o->prototype) {
        if (!holds_variables(o)) continue;
        ScriptValue* s = slot_for_read(o, slot);
        if (is_set(s)) return s;
    }
    return nullptr;
}

}  // namespace

bool variable_get_by_id(ScriptObject* self, int32_t id, int32_t index, ScriptValue* out)
{
    value_init_unset(out);
    id = variable_id_on(self, id);
    if (id >= 0 && id <= VARIABLE_BUILTIN_LAST) {
        const BuiltinVariableEntry* e = builtin_variable(id);
        if (!e || !e->getter) return false;
        return e->getter(as_instance(self), index, out);
    }
    if (id < USER_BASE || !holds_variables(self)) return false;
    ScriptValue* slot = slot_for_read(self, id - USER_BASE);
    if (!is_set(slot) || value_is_accessor(slot)) {
        // A script object's variable may be inherited or an accessor: read as its members are.
        ScriptValue* found = property_rules(self) ? chain_slot(self, slot, id - USER_BASE) : nullptr;
        if (found && value_is_accessor(found)) {
            accessor_call_getter(self, out, found);
            return true;
        }
        if (found) slot = found;
    }
    if (!slot) return false;
    return value_array_get(out, slot, index);
}

bool variable_set_by_id(ScriptObject* self, int32_t id, int32_t index, ScriptValue* value)
{
    id = variable_id_on(self, id);
    if (id >= 0 && id <= VARIABLE_BUILTIN_LAST) {
        const BuiltinVariableEntry* e = builtin_variable(id);
        if (!e || !e->setter) return false;
        return e->setter(as_instance(self), index, value);
    }
    if (id < USER_BASE) return false;
    if (!self || !holds_variables(self)) return true;
    ScriptValue* slot = slot_for_read(self, id - USER_BASE);
    if (property_rules(self)) {
        // As a member store: an accessor's setter (own or inherited) takes the value, and a
        // property that is not writable (defined so, or frozen) keeps its value.
        ScriptValue* found = chain_slot(self, slot, id - USER_BASE);
        if (found && value_is_accessor(found)) {
            accessor_call_setter(self, value, found);
            return true;
        }
        if (is_set(slot) && !(slot->flags & VALUE_FLAG_WRITABLE)) return true;
    }
    // A new variable is refused (dropped) on an object that takes no new ones.
    if (!is_set(slot) && !may_add(self)) return true;
    if (!slot) slot = slot_for_write(self, id - USER_BASE);
    if (!slot) return false;
    // Self is the holder of what the store keeps (a with-block's struct, a method's this-value).
    variable_slot_assign(self, slot, value, index);
    return true;
}

// ---------------------------------------------------------------------------
// Through targets.
// ---------------------------------------------------------------------------
bool target_variable_get(int32_t target, int32_t id, int32_t index, ScriptValue* out)
{
    g_variable_target_missing = false;
    Instance* instance = (target == TARGET_ALL || target >= 0) ? first_instance(target, false) : nullptr;
    if (!instance) {
        value_init_unset(out);
        g_variable_target_missing = true;
        return false;
    }
    return variable_get_by_id(instance, id, index, out);
}

bool target_variable_set(int32_t target, int32_t id, int32_t index, ScriptValue* value)
{
    if (target == TARGET_ALL) {
        WriteAll w{-1, false, false, id, index, value, false, 0};
        g_variable_targets.each(TARGET_LIST_ROOM, -1, visit_write, &w);
        if (w.written == 0) runtime_error_fmt("There is no instance to assign variable %d to (target %d)", id, target);
        return w.answer;
    }
    if (target >= USER_BASE) {
        Instance* instance = instance_find_by_id(target);
        if (!instance || (instance->flags & INSTANCE_DESTROYED)) {
            runtime_error_fmt("There is no instance to assign variable %d to (target %d)", id, target);
            return false;
        }
        return variable_set_by_id(instance, id, index, value);
    }
    if (target >= 0) {
        WriteAll w{target, false, false, id, index, value, false, 0};
        g_variable_targets.each(TARGET_LIST_OBJECT, target, visit_write, &w);
        g_variable_targets.each(TARGET_LIST_CREATED, target, visit_write, &w);
        g_variable_targets.each(TARGET_LIST_ACTIVATION, target, visit_write, &w);
        if (w.written == 0) {
            const char* name = g_variable_targets.object_name(target);
            runtime_error_fmt("No instance of object %s (%d) exists to assign variable %d to",
                              name ? name : "<undefined>", target, id);
        }
        return w.answer;
    }
    return false;
}

const char* target_object_name(int32_t target)
{
    static const char* const UNKNOWN = "<unknown object>";
    if (target == TARGET_ALL) {
        Instance* instance = first_instance(target, false);
        if (!instance) {
            g_variable_target_missing = true;
            return UNKNOWN;
        }
        const char* name = g_variable_targets.object_name(instance->object_index);
        return name ? name : UNKNOWN;
    }
    if (target >= USER_BASE) {
        Instance* instance = instance_find_by_id(target);
        if (!instance || (instance->flags & INSTANCE_DESTROYED)) return UNKNOWN;
        const char* name = g_variable_targets.object_name(instance->object_index);
        return name ? name : UNKNOWN;
    }
    if (target >= 0) {
        const char* name = g_variable_targets.object_name(target);
        return name ? name : UNKNOWN;
    }
    return UNKNOWN;
}

// Slot access by target.
bool target_slot_get(int32_t target, int32_t slot, int32_t index, ScriptValue* out)
{
    value_init_unset(out);
    Instance* instance = (target == TARGET_ALL || target >= 0) ? first_instance(target, true) : nullptr;
    if (!instance || !holds_variables(instance)) return false;
    ScriptValue* s = slot_for_read(instance, slot);
    return s && value_array_get(out, s, index);
}

bool target_slot_set(int32_t target, int32_t slot, int32_t index, ScriptValue* value)
{
    if (target == TARGET_ALL) {
        WriteAll w{-1, true, true, slot, index, value, false, 0};
        g_variable_targets.each(TARGET_LIST_ROOM, -1, visit_write, &w);
        return true;
    }
    if (target >= USER_BASE) {
        Instance* instance = instance_find_by_id(target);
        if (instance && !(instance->flags & INSTANCE_DESTROYED) && holds_variables(instance)) {
            ScriptValue* s = slot_for_write(instance, slot);
            if (s) variable_slot_assign(instance, s, value, index);
        }
        return true;
    }
    if (target >= 0) {
        WriteAll w{target, true, true, slot, index, value, false, 0};
        g_variable_targets.each(TARGET_LIST_OBJECT, target, visit_write, &w);
        g_variable_targets.each(TARGET_LIST_CREATED, target, visit_write, &w);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Global variables.
// ---------------------------------------------------------------------------
namespace {

// The id a global access uses: a built-in variable of the global group stays itself (its getter
// and setter are the game's global state); one of the instance group names the global
// container's own variable of the built-in's name (-1 when there is none).
int32_t global_id(int32_t id)
{
    if (!variable_id_is_builtin(id) || builtin_variable_is_global(id)) return id;
    return builtin_member_id(g_global_object, id);
}

}  // namespace

bool global_variable_get(int32_t id, int32_t index, ScriptValue* out)
{
    value_init_unset(out);
    id = global_id(id);
    if (variable_id_is_builtin(id)) return variable_get_by_id(g_global_object, id, index, out);
    if (id < USER_BASE) return false;
    ScriptObject* global = g_global_object;
    bool answer = false;
    if (holds_variables(global)) {
        ScriptValue* slot = slot_for_write(global, id - USER_BASE);
        if (slot) answer = value_array_get(out, slot, index);
    }
    if (value_kind(out) == VALUE_UNSET && builtin_function_fallback(id, out)) return true;
    return answer;
}

void global_variable_set(int32_t id, int32_t index, ScriptValue* value)
{
    id = global_id(id);
    if (variable_id_is_builtin(id)) {
        variable_set_by_id(g_global_object, id, index, value);
        return;
    }
    ScriptObject* global = g_global_object;
    if (id < USER_BASE || !holds_variables(global)) return;
    ScriptValue* slot = slot_for_write(global, id - USER_BASE);
    if (slot && (value_kind(slot) != VALUE_UNSET || may_add(global))) variable_slot_assign(global, slot, value, index);
}

bool global_chain_get(int32_t id, int32_t index, ScriptValue* out)
{
    value_init_unset(out);
    id = global_id(id);
    if (variable_id_is_builtin(id)) return variable_get_by_id(g_global_object, id, index, out);
    if (id < USER_BASE) return false;
    for (ScriptObject* c = g_global_object; c; c = c->outer_scope) {
        if (!holds_variables(c)) continue;
        ScriptValue* slot = slot_for_write(c, id - USER_BASE);
        if (!slot) continue;
        value_array_get(out, slot, index);
        if (value_kind(out) == VALUE_UNSET) continue;
        if (value_is_accessor(out)) {
            ScriptValue accessor = *out;  // objects hold no references: a plain copy is safe
            value_init_unset(out);
            accessor_call_getter(g_global_object, out, &accessor);
        }
        return true;
    }
    return builtin_function_fallback(id, out);
}

void global_chain_set(int32_t id, int32_t index, ScriptValue* value)
{
    id = global_id(id);
    if (variable_id_is_builtin(id)) {
        variable_set_by_id(g_global_object, id, index, value);
        return;
    }
    if (id < USER_BASE) return;
    ScriptObject* target = nullptr;
    ScriptValue* slot = nullptr;
    for (ScriptObject* c = g_global_object; c && !target; c = c->outer_scope) {
        if (!holds_variables(c)) continue;
        ScriptValue* s = slot_for_read(c, id - USER_BASE);
        if (s && value_kind(s) != VALUE_UNSET) { target = c; slot = s; }
    }
    if (!target) {
        target = g_global_object;
        if (!holds_variables(target) || !may_add(target)) return;
        slot = slot_for_write(target, id - USER_BASE);
        if (!slot) return;
    }
    if (value_is_accessor(slot)) {
        accessor_call_setter(g_global_object, value, slot);
        return;
    }
    variable_slot_assign(target, slot, value, index);
}

bool global_chain_delete(int32_t id, int32_t index)
{
    id = global_id(id);
    if (variable_id_is_builtin(id)) return false;  // the game's global state cannot be deleted
    if (id < USER_BASE) return true;
    for (ScriptObject* c = g_global_object; c; c = c->outer_scope) {
        if (!holds_variables(c)) continue;
        ScriptValue* s = slot_for_read(c, id - USER_BASE);
        if (!s || value_kind(s) == VALUE_UNSET) continue;
        if (!(s->flags & 2u)) return false;
        ScriptValue unset;
        value_init_unset(&unset);
        gc_root_push(c);
        value_array_set(s, &unset, index);
        gc_root_pop();
        return true;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Variable flags.
// ---------------------------------------------------------------------------
void variable_flags_resize(int32_t n)
{
    if (n <= 0) {
        mem_free(g_variable_flags.bytes);
        g_variable_flags = VariableFlags{};
        return;
    }
    uint8_t* bytes = static_cast<uint8_t*>(mem_realloc(g_variable_flags.bytes, size_t(n)));
    if (!bytes) return;
    if (n > g_variable_flags.count) std::memset(bytes + g_variable_flags.count, 0, size_t(n - g_variable_flags.count));
    g_variable_flags.bytes = bytes;
    g_variable_flags.count = n;
}

void variable_flags_reset()
{
    variable_flags_resize(0);
    variable_flags_resize(10000);
}

void variable_flag_set(int32_t id)
{
    const int32_t slot = id - USER_BASE;
    if (slot < 0) return;
    if (slot >= g_variable_flags.count) {
        int32_t n = g_variable_flags.count;
        while (n <= slot) n += 1000;
        variable_flags_resize(n);
        if (slot >= g_variable_flags.count) return;
    }
    g_variable_flags.bytes[slot] = 1;
}

uint8_t variable_flag_get(int32_t id)
{
    const int32_t slot = id - USER_BASE;
    if (slot < 0 || slot >= g_variable_flags.count) return 0;
    return g_variable_flags.bytes[slot];
}
