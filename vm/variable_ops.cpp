// vm/variable_ops.cpp: the variable instructions: push of constants and variables, pop (store, delete, exchange), dup, discard and break.
//
// Ownership of stack items: a value item owns what its ScriptValue owns, a text item
// owns one reference to its TextObject. Every instruction here consumes its items
// and releases exactly what they own, nothing else. Pushing a string-table text
// takes a reference on the table's shared (immutable) text object.
#include <cmath>
#include <cstring>
#include <string>

#include "runtime/convert.h"
#include "runtime/element_store.h"
#include "runtime/error.h"
#include "runtime/function_object.h"
#include "runtime/gc.h"
#include "runtime/instance.h"
#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value_array.h"
#include "runtime/variable_targets.h"
#include "runtime/variable_registry.h"
#include "vm/breakpoints.h"
#include "vm/code_object.h"
#include "vm/instruction.h"
#include "vm/exceptions.h"
#include "vm/interp.h"
#include "vm/stdlib/array_object.h"
#include "vm/stdlib/element_access.h"
#include "vm/stdlib/error_classes.h"
#include "vm/vm_ops.h"

namespace {

constexpr int32_t USER = VARIABLE_ID_USER;

// A decoded variable reference with the stack items it consumed.
struct Ref {
    int32_t spec = 0;
    int32_t id = -1;
    int32_t index = ARRAY_INDEX_NONE;
    ScriptValue base{};  // -9 and -10
    ScriptValue key{};   // -10
    bool has_base = false;
    bool has_key = false;
};

// Takes index, specifier and base/key from the stack at `p` (in that order, top first; which
// of them the reference has is varref_items'). Null (after reporting) when the stack holds
// fewer items than the reference needs, or when a specifier taken from the stack asks for a
// member access (whose base would have to be on the stack too). `any_specifier` accepts such a
// specifier: the caller ignores it.
const uint8_t* take_ref(VmContext& c, uint32_t word, uint32_t ref, const uint8_t* p, Ref& r, bool any_specifier = false)
{
    const VarRefItems items = varref_items(word, ref);
    const int64_t bytes = (items.index ? VM_SMALL_ITEM_SIZE : 0) + (items.specifier ? VM_SMALL_ITEM_SIZE : 0) +
                          int64_t(items.values) * VM_VALUE_ITEM_SIZE;
    if (!vm_stack_holds(c, p, bytes)) {
        vm_stack_underflow(c);
        return nullptr;
    }
    if (items.index) {
        r.index = vm_load<int32_t>(p);
        p += VM_SMALL_ITEM_SIZE;
    }
    if (items.specifier) {
        r.spec = vm_load<int32_t>(p);
        p += VM_SMALL_ITEM_SIZE;
    } else {
        r.spec = instr_immediate(word);
    }
    if (ref & VARREF_SPECIFIER_HIGH) r.spec += USER;
    r.id = varref_id(ref);
    if (items.values > 0) {
        r.base = vm_load<ScriptValue>(p);
        r.has_base = true;
        p += VM_VALUE_ITEM_SIZE;
    }
    if (items.values > 1) {
        r.key = vm_load<ScriptValue>(p);
        r.has_key = true;
        p += VM_VALUE_ITEM_SIZE;
    }
    if (!any_specifier && (r.spec == INSTANCE_MEMBER || r.spec == INSTANCE_MEMBER_KEY) && !r.has_base) {
        vm_error(&c, "A member access in %s takes its specifier from the stack; it must be in the instruction",
                 c.code_name);
        return nullptr;
    }
    return p;
}

void release_ref(Ref& r)
{
    if (r.has_base) value_clear(&r.base);
    if (r.has_key) value_clear(&r.key);
}

const char* name_of(VmContext& c, int32_t spec, int32_t id)
{
    const char* n = variable_name_by_id(c.code_name, spec, id);
    return n ? n : "<unknown>";
}

int32_t instance_id_of(ScriptObject* object)
{
    return object_is_instance(object) ? static_cast<Instance*>(object)->id : -1;
}

// The local slot of a user id: a stack slot or the container's flat slot, else a map slot
// (created).
ScriptValue* local_slot(VmContext& c, int32_t id)
{
    return id < USER ? nullptr : vm_local_slot(c, id - USER);
}

// Whether the running function has locals at all (on the stack or in a container).
bool has_locals(const VmContext& c) { return c.stack_local_count > 0 || c.locals; }

ScriptValue* object_slot_for_read(ScriptObject* object, int32_t slot)
{
    if (slot < 0) return nullptr;
    if (object->slots && slot < object->capacity) return &object->slots[slot];
    if (!object->map) return nullptr;
    return object_slot_lookup(object, slot);
}

ScriptValue* object_slot_for_store(ScriptObject* object, int32_t slot)
{
    if (slot < 0) return nullptr;
    if (object->slots && slot < object->capacity) return &object->slots[slot];
    return object_slot_for_id(object, slot);
}

bool live_object_known(const void* pointer)
{
    for (int32_t i = 0; i < g_live_objects.capacity; ++i)
        if (g_live_objects.objects[i] == pointer) return true;
    return false;
}

// The object a member base stands for; false when there is none: a TypeError or ReferenceError
// has been thrown, or `lenient` is set (the debug switch turns an undefined or unset base into an
// undefined result).
bool base_object(VmContext& c, const ScriptValue* base, ScriptObject*& object, bool& lenient)
{
    lenient = false;
    const uint32_t k = value_kind(base);
    if (k == VALUE_OBJECT) {
        object = base->object;
        if (object) return true;
    }
    // A pointer value can be made from any number by scripts: it is used as an object
    // only when it is one of the live objects.
    if (k == VALUE_PTR && base->ptr && live_object_known(base->ptr)) {
        object = static_cast<ScriptObject*>(base->ptr);
        return true;
    }
    if (k == VALUE_UNDEFINED || k == VALUE_UNSET) {
        if (g_lenient_undefined) {
            lenient = true;
            return false;
        }
        if (k == VALUE_UNDEFINED) script_throw_type_error("cannot use a member of undefined");
        else script_throw_reference_error("a member base is not set");
        return false;
    }
    ScriptValue converted;
    value_set_released(&converted);
    const int32_t status = value_to_object(&converted, base);
    if (status == CONVERT_DONE && value_kind(&converted) == VALUE_OBJECT && converted.object) {
        object = converted.object;
        return true;
    }
    value_clear(&converted);
    // A conversion that ran script code may have thrown already.
    if (!g_exception_pending) script_throw_type_error("the value cannot be used as an object");
    return false;
}

// Reads member `id` along the prototype chain (an accessor's getter is called).
void member_get(ScriptObject* object, int32_t id, int32_t index, ScriptValue* out)
{
    for (ScriptObject* o = object; o; o = o->prototype) {
        ScriptValue* slot = object_slot_for_read(o, id - USER);
        if (!slot || value_kind(slot) == VALUE_UNSET) continue;
        if (value_is_accessor(slot)) {
            value_init_unset(out);
            accessor_call_getter(object, out, slot);
        } else {
            value_array_get(out, slot, index);
        }
        break;
    }
    if (value_kind(out) == VALUE_UNSET) value_set_released(out);
}

// Whether the object's property hooks report `name` as an existing property that may
// not be written. Objects without hooks (plain containers, instances) are always writable.
bool property_read_only(ScriptObject* object, const char* name)
{
    ObjectGetOwnHook hook = nullptr;
    for (ScriptObject* o = object; o && !hook; o = o->prototype) hook = o->get_own;
    if (!hook || !name) return false;
    ScriptValue probe;
    value_init_unset(&probe);
    hook(object, &probe, name);
    const bool read_only = value_kind(&probe) != VALUE_UNSET && !(probe.flags & VALUE_FLAG_WRITABLE);
    value_clear(&probe);
    return read_only;
}

// Writes a slot the way plain assignments do: a new property gets the flags 7 and an
// existing one keeps its flags.
void property_store(ScriptObject* object, ScriptValue* slot, ScriptValue* value, int32_t index)
{
    variable_slot_assign(object, slot, value, index);
}

// An argument slot; level 0 is the running function's arguments, deeper levels go
// through the arguments objects of the enclosing locals containers. Null when the
// argument does not exist. `store`, when given, becomes the object whose slot it is (the
// arguments object's element store; null for the running function's own arguments).
ScriptValue* argument_slot(VmContext& c, int32_t id, ScriptObject** store = nullptr)
{
    if (store) *store = nullptr;
    const int32_t number = id & 0xFF, level = (id >> 8) & 0xFF;
    if (level == 0) {
        if (number >= g_script_argc || !g_script_args) return nullptr;
        return &g_script_args[number];
    }
    ScriptObject* scope = vm_scope_object(c);
    for (int32_t i = 0; i < level && scope; ++i) scope = scope->outer_scope;
    if (!scope) return nullptr;
    ScriptValue* holder = object_slot_for_read(scope, 0);
    if (!holder || value_kind(holder) != VALUE_OBJECT || !holder->object) return nullptr;
    if (store) *store = object_element_store(holder->object);
    return arguments_element(holder->object, number);
}

// Whether element reads and stores by key on the object go through its element hooks: array
// and argument objects.
bool has_elements(const ScriptObject* object)
{
    return object_is_array(object) || object_class_is(object, ARGUMENTS_CLASS_NAME);
}

// A variable as a game author wrote it: its name, with the index when the access used one.
std::string variable_text(const char* name, int32_t index)
{
    std::string text = name;
    if (index != ARRAY_INDEX_NONE) {
        text += '[';
        text += std::to_string(index);
        text += ']';
    }
    return text;
}

// The error of a failed read or store, naming what was asked for.
void access_error(VmContext& c, const Ref& r, bool store)
{
    const char* name = name_of(c, r.spec, r.id);
    if (g_array_range_error.flag) {
        g_array_range_error.flag = 0;
        vm_error(&c, "Array index out of range [%d,%d]: %d rows, row length %d (variable %d.%s)",
                 g_array_range_error.row, g_array_range_error.column, g_array_range_error.row_count,
                 g_array_range_error.item_count, r.spec, name);
        return;
    }
    if (!store && g_variable_target_missing) {
        const char* object = g_variable_targets.object_name(r.spec);
        vm_error(&c, "Unable to find any instance for object index '%d' name '%s'", r.spec,
                 object ? object : "<undefined>");
        return;
    }
    const int32_t shown = r.spec == INSTANCE_SELF ? instance_id_of(c.self) : r.spec;
    vm_error(&c, store ? "Unable to assign variable %d.%s" : "Unable to read variable %d.%s", shown,
             variable_text(name, r.index).c_str());
}

// Reads a variable by reference; false when the access failed.
bool read_variable(VmContext& c, Ref& r, ScriptValue* out)
{
    value_init_unset(out);
    g_variable_target_missing = false;
    g_array_range_error.flag = 0;
    switch (r.spec) {
    case INSTANCE_SELF: return variable_get_by_id(c.self, r.id, r.index, out);
    case INSTANCE_OTHER: return variable_get_by_id(c.other, r.id, r.index, out);
    case INSTANCE_NOONE: g_variable_target_missing = true; return false;
    case INSTANCE_GLOBAL: return global_variable_get(r.id, r.index, out);
    case INSTANCE_GLOBAL_OR_SELF:
        return variable_flag_get(r.id) == 1 ? global_variable_get(r.id, r.index, out)
                                            : variable_get_by_id(c.self, r.id, r.index, out);
    case INSTANCE_LOCAL: {
        ScriptValue* slot = local_slot(c, r.id);
        return slot && value_array_get(out, slot, r.index);
    }
    case INSTANCE_LOCAL_OR_SELF: {
        if (r.id >= USER && has_locals(c)) {
            ScriptValue* slot = local_slot(c, r.id);
            if (slot && value_kind(slot) != VALUE_UNSET && value_array_get(out, slot, r.index)) return true;
            value_init_unset(out);
            g_array_range_error.flag = 0;
        }
        return variable_get_by_id(c.self, r.id, r.index, out);
    }
    case INSTANCE_MEMBER: {
        ScriptObject* object = nullptr;
        bool lenient = false;
        if (!base_object(c, &r.base, object, lenient)) {
            if (lenient) { value_set_released(out); return true; }
            return false;
        }
        int32_t id = r.id;
        if (variable_id_is_builtin(id)) {
            // A built-in variable's name: an instance's own built-in variable (as b::x reads it),
            // any other object's property of that name.
            if (object_is_instance(object)) return variable_get_by_id(object, id, r.index, out);
            id = builtin_member_id(object, id);
        }
        member_get(object, id, r.index, out);
        return true;
    }
    case INSTANCE_MEMBER_KEY: {
        if (value_kind(&r.base) == VALUE_ARRAY) {
            ScriptValue number;
            value_set_released(&number);
            value_to_number(&number, &r.key);
            const double d = value_kind(&number) == VALUE_REAL ? number.real : 0.0;
            const int32_t element = std::isfinite(d) && std::fabs(d) < 2147483647.0 ? int32_t(d) : ARRAY_INDEX_NONE + 1;
            bool ok = value_array_get(out, &r.base, element);
            if (value_kind(out) == VALUE_UNSET) value_set_released(out);
            return ok;
        }
        ScriptObject* object = nullptr;
        bool lenient = false;
        if (!base_object(c, &r.base, object, lenient)) {
            if (lenient) { value_set_released(out); return true; }
            return false;
        }
        // A number key of an array reads the element without making a name of it.
        const uint32_t key_kind = value_kind(&r.key);
        if ((key_kind == VALUE_REAL || key_kind == VALUE_INT32 || key_kind == VALUE_INT64) && object_is_array(object)) {
            ScriptValue array;
            value_set_released(&array);
            array.object = object;
            array.kind = VALUE_OBJECT;
            if (array_object_get_or_get_property(&array, &r.key, out)) {
                out->flags = 0;
                return true;
            }
        }
        ScriptValue key;
        value_set_released(&key);
        if (value_to_string(&key, &r.key) != CONVERT_DONE || value_kind(&key) != VALUE_STRING) {
            value_clear(&key);
            if (!g_exception_pending) script_throw_type_error("the key cannot be turned into text");
            return false;
        }
        object_get_property_value(object, out, key.text && key.text->text ? key.text->text : "");
        value_clear(&key);
        if (value_kind(out) == VALUE_UNSET) value_set_released(out);
        return true;
    }
    case INSTANCE_GLOBAL_CHAIN: return global_chain_get(r.id, r.index, out);
    case INSTANCE_SCOPE_CHAIN:
        for (ScriptObject* scope = vm_scope_object(c); scope; scope = scope->outer_scope) {
            ScriptValue* slot = object_slot_for_read(scope, r.id - USER);
            if (!slot) continue;
            value_array_get(out, slot, r.index);
            if (value_kind(out) != VALUE_UNSET) return true;
        }
        return true;
    case INSTANCE_ARG: {
        ScriptValue* slot = argument_slot(c, r.id);
        if (!slot) {
            value_set_released(out);  // an argument that was not passed reads as undefined
            return true;
        }
        return value_array_get(out, slot, r.index);
    }
    case INSTANCE_UNSET: return true;
    default:
        return target_variable_get(r.spec, r.id, r.index, out);
    }
}

// Stores a variable by reference; false when the store failed (reported by the caller).
bool store_variable(VmContext& c, Ref& r, ScriptValue* v)
{
    g_array_range_error.flag = 0;
    switch (r.spec) {
    case INSTANCE_SELF: return variable_set_by_id(c.self, r.id, r.index, v);
    case INSTANCE_OTHER: return variable_set_by_id(c.other, r.id, r.index, v);
    case INSTANCE_GLOBAL: global_variable_set(r.id, r.index, v); return true;
    case INSTANCE_GLOBAL_OR_SELF:
    case INSTANCE_LOCAL_OR_SELF:
        if (variable_flag_get(r.id) == 1) {
            global_variable_set(r.id, r.index, v);
            return true;
        }
        return variable_set_by_id(c.self, r.id, r.index, v);
    case INSTANCE_LOCAL: {
        if (!has_locals(c)) return true;  // no locals: the value is dropped
        ScriptValue* slot = local_slot(c, r.id);
        if (!slot) return false;
        gc_root_push(c.locals);
        value_array_set(slot, v, r.index);
        gc_root_pop();
        return !g_array_range_error.flag;
    }
    case INSTANCE_MEMBER: {
        ScriptObject* object = nullptr;
        bool lenient = false;
        if (!base_object(c, &r.base, object, lenient)) return lenient;
        int32_t id = r.id;
        if (variable_id_is_builtin(id)) {
            // As for the read: an instance's built-in variable goes through its setter (a
            // read-only one refuses, as b::x does), any other object's property of that name.
            if (object_is_instance(object)) return variable_set_by_id(object, id, r.index, v);
            id = builtin_member_id(object, id);
        }
        for (ScriptObject* o = object; o; o = o->prototype) {
            ScriptValue* slot = object_slot_for_read(o, id - USER);
            if (slot && value_is_accessor(slot)) {
                accessor_call_setter(object, v, slot);
                return true;
            }
            if (slot && o == object && value_kind(slot) != VALUE_UNSET) break;
        }
        if (!object_variables_reachable(object) || property_read_only(object, name_of(c, INSTANCE_MEMBER, r.id)))
            return true;
        // An existing property takes the write; a new one only an object that takes new ones
        // (not sealed, frozen or stopped from extension).
        ScriptValue* slot = object_slot_for_read(object, id - USER);
        if (!slot || value_kind(slot) == VALUE_UNSET) {
            if (!object_has_variables(object)) return true;
            slot = object_slot_for_store(object, id - USER);
        }
        if (!slot) return false;
        property_store(object, slot, v, r.index);
        return true;
    }
    case INSTANCE_MEMBER_KEY: {
        if (value_kind(&r.base) == VALUE_ARRAY) {
            ScriptValue number;
            value_set_released(&number);
            value_to_number(&number, &r.key);
            const double d = value_kind(&number) == VALUE_REAL ? number.real : -1.0;
            if (!std::isfinite(d) || d < 0 || d >= 2147483647.0) return false;
            value_array_store(&r.base, v, int32_t(d));
            return !g_array_range_error.flag;
        }
        ScriptObject* object = nullptr;
        bool lenient = false;
        if (!base_object(c, &r.base, object, lenient)) return lenient;
        ScriptValue key;
        value_set_released(&key);
        if (value_to_string(&key, &r.key) != CONVERT_DONE || value_kind(&key) != VALUE_STRING) {
            value_clear(&key);
            if (!g_exception_pending) script_throw_type_error("the key cannot be turned into text");
            return false;
        }
        const char* name = key.text && key.text->text ? key.text->text : "";
        if (has_elements(object)) {
            // Array and argument objects store through their element paths (the assignment
            // rules of the property engine).
            ScriptValue value;
            value_set_released(&value);
            value_copy(&value, v);
            object_put(object, &value, name, false);
            value_clear(&value);
            value_clear(&key);
            return true;
        }
        if (object_variables_reachable(object)) {
            // As for the member form: an existing property takes the write, a new one only an
            // object that takes new ones.
            ScriptValue* slot = object_slot_by_name(object, name);
            const bool refused = slot && value_kind(slot) == VALUE_UNSET && !object_has_variables(object);
            if (slot && value_is_accessor(slot)) accessor_call_setter(object, v, slot);
            else if (slot && !refused && !property_read_only(object, name)) property_store(object, slot, v, r.index);
        }
        value_clear(&key);
        return true;
    }
    case INSTANCE_GLOBAL_CHAIN: global_chain_set(r.id, r.index, v); return true;
    case INSTANCE_SCOPE_CHAIN:
        for (ScriptObject* scope = vm_scope_object(c); scope; scope = scope->outer_scope) {
            ScriptValue* slot = object_slot_for_read(scope, r.id - USER);
            if (!slot || value_kind(slot) == VALUE_UNSET) continue;
            gc_root_push(scope);
            value_array_set(slot, v, r.index);
            gc_root_pop();
            return true;
        }
        return false;
    case INSTANCE_ARG: {
        // An argument that was not passed cannot be written: the run's argument copies
        // end at the argument count.
        ScriptObject* store = nullptr;
        ScriptValue* slot = argument_slot(c, r.id, &store);
        if (!slot) return false;
        // An enclosing function's argument lives in its arguments object, which may be old.
        if (store) gc_root_push(store);
        value_array_set(slot, v, r.index);
        if (store) gc_root_pop();
        return !g_array_range_error.flag;
    }
    default:
        if (r.spec >= 0) return target_variable_set(r.spec, r.id, r.index, v);
        return false;
    }
}

// The delete form: a bool result.
bool delete_variable(VmContext& c, Ref& r)
{
    auto delete_slot = [](ScriptValue* slot) {
        if (!slot || !(slot->flags & VALUE_FLAG_CONFIGURABLE)) return false;
        value_clear(slot);
        return true;
    };
    switch (r.spec) {
    case INSTANCE_LOCAL:
        if (r.id >= USER && r.id - USER < c.stack_local_count) return delete_slot(local_slot(c, r.id));
        return c.locals && delete_slot(object_slot_for_read(c.locals, r.id - USER));
    case INSTANCE_SCOPE_CHAIN:
        for (ScriptObject* scope = vm_scope_object(c); scope; scope = scope->outer_scope) {
            ScriptValue* slot = object_slot_for_read(scope, r.id - USER);
            if (slot && value_kind(slot) != VALUE_UNSET) return delete_slot(slot);
        }
        return false;
    case INSTANCE_GLOBAL_CHAIN: return global_chain_delete(r.id, r.index);
    case INSTANCE_MEMBER:
    case INSTANCE_MEMBER_KEY: {
        if (value_kind(&r.base) == VALUE_UNSET) {
            script_throw_reference_error("a member base is not set");
            return false;
        }
        ScriptObject* object = nullptr;
        bool lenient = false;
        if (!base_object(c, &r.base, object, lenient)) return false;
        ScriptValue* slot = nullptr;
        if (r.spec == INSTANCE_MEMBER) {
            // A built-in variable's name is the object's property of that name; an instance's
            // built-in variables cannot be deleted.
            int32_t id = r.id;
            if (variable_id_is_builtin(id)) {
                if (object_is_instance(object)) return false;
                id = builtin_member_id(object, id);
            }
            slot = object_slot_for_read(object, id - USER);
        } else {
            ScriptValue key;
            value_set_released(&key);
            if (value_to_string(&key, &r.key) == 0 && value_kind(&key) == VALUE_STRING && key.text)
                slot = object_find_slot(object, key.text->text);
            value_clear(&key);
        }
        if (!slot || value_kind(slot) == VALUE_UNSET) return true;
        if (!(slot->flags & VALUE_FLAG_CONFIGURABLE)) return false;
        value_init_unset(slot);  // the released form of a deleted member is "not set"
        return true;
    }
    default:
        // Other targets hold no deletable slots.
        return false;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Items.
// ---------------------------------------------------------------------------
const uint8_t* vm_item_to_value(ScriptValue* out, int type, const uint8_t* item)
{
    switch (type) {
    case DATA_DOUBLE: out->real = vm_load<double>(item); out->flags = 0; out->kind = VALUE_REAL; return item + 8;
    case DATA_FLOAT: out->real = double(vm_load<float>(item)); out->flags = 0; out->kind = VALUE_REAL; return item + VM_SMALL_ITEM_SIZE;
    case DATA_INT32: out->real = double(vm_load<int32_t>(item)); out->flags = 0; out->kind = VALUE_REAL; return item + VM_SMALL_ITEM_SIZE;
    case DATA_INT64: out->real = double(vm_load<int64_t>(item)); out->flags = 0; out->kind = VALUE_REAL; return item + 8;
    case DATA_BOOL: {
        const int32_t i = vm_load<int32_t>(item);
        out->real = i == 0 ? 0.0 : double(i);
        out->flags = 0;
        out->kind = VALUE_BOOL;
        return item + VM_SMALL_ITEM_SIZE;
    }
    case DATA_VALUE: *out = vm_load<ScriptValue>(item); return item + 16;
    case DATA_STRING:
        out->bits = 0;
        out->text = vm_load<TextObject*>(item);
        out->flags = 0;
        out->kind = VALUE_STRING;
        return item + VM_TEXT_ITEM_SIZE;
    case DATA_UNDEFINED: value_set_released(out); return item;
    default: return item;
    }
}

bool vm_stack_holds(const VmContext& c, const uint8_t* sp, int64_t n)
{
    return n >= 0 && reinterpret_cast<const uint8_t*>(c.frame_base) - sp >= n;
}

void vm_item_release(int type, uint8_t* item)
{
    if (type == DATA_VALUE) {
        ScriptValue v = vm_load<ScriptValue>(item);
        if (value_needs_release(&v)) value_release(&v);
    } else if (type == DATA_STRING) {
        text_release(vm_load<TextObject*>(item));
    }
}

// ---------------------------------------------------------------------------
// Push.
// ---------------------------------------------------------------------------
uint8_t* vm_push_constant(VmContext& c, uint32_t word, const uint8_t* operand, uint8_t* sp)
{
    (void)c;
    switch (instr_type1(word)) {
    case DATA_DOUBLE:
    case DATA_INT64: sp -= 8; std::memcpy(sp, operand, 8); break;
    case DATA_FLOAT:
    case DATA_INT32:
    case DATA_BOOL: sp -= VM_SMALL_ITEM_SIZE; vm_store_small(sp, vm_load<int32_t>(operand)); break;
    case DATA_STRING:
    case DATA_DEBUG_STRING: {
        // Debugger strings come from the table of the debugger code running; a missing entry
        // pushes a null text.
        const int32_t index = vm_load<int32_t>(operand);
        TextObject* text = instr_type1(word) == DATA_STRING ? vm_string_get(index) : vm_debug_string_get(index);
        sp -= VM_TEXT_ITEM_SIZE;
        vm_store(sp, text_object_retain(text));
        break;
    }
    case DATA_IMMEDIATE: sp -= VM_SMALL_ITEM_SIZE; vm_store_small<int32_t>(sp, instr_immediate(word)); break;
    default: break;  // types 8 to 14 push nothing
    }
    return sp;
}

uint8_t* vm_push_variable(VmContext& c, uint32_t word, const uint8_t* operand, uint8_t* sp)
{
    Ref r;
    const uint8_t* end = sp;
    if (instr_has_operand(word)) {
        end = take_ref(c, word, vm_load<uint32_t>(operand), sp, r);
        if (!end) return nullptr;
    } else {
        r.spec = instr_immediate(word);
        r.id = -1;
    }
    gc_root_push(nullptr);
    ScriptValue out;
    const bool ok = read_variable(c, r, &out);
    gc_root_pop();
    release_ref(r);
    if (g_exception_pending) {
        // A getter threw: the reference's items are consumed and nothing is pushed.
        value_clear(&out);
        return const_cast<uint8_t*>(end);
    }
    if (!ok) {
        value_clear(&out);
        access_error(c, r, false);
        return nullptr;
    }
    // The debug command's unset-variable switch reads an unset variable as undefined.
    if (value_kind(&out) == VALUE_UNSET && g_lenient_undefined) value_set_undefined(&out);
    if (value_kind(&out) == VALUE_UNSET && r.spec != INSTANCE_UNSET && !g_gc_enabled) {
        const int32_t target = r.spec == INSTANCE_SELF ? instance_id_of(c.self) : r.spec;
        const char* where = r.spec == INSTANCE_LOCAL || r.spec == INSTANCE_SCOPE_CHAIN ? "local"
                            : r.spec == INSTANCE_GLOBAL || r.spec == INSTANCE_GLOBAL_CHAIN ? "global"
                                                                                              : target_object_name(target);
        vm_error(&c, "Variable %s.%s not set before reading it", where, variable_text(name_of(c, r.spec, r.id), r.index).c_str());
        return nullptr;
    }
    uint8_t* result = const_cast<uint8_t*>(end) - 16;
    vm_store(result, out);
    return result;
}

namespace {

// Pushes element r.index of `slot`, a local or global variable (`spec`), in place of the
// reference that ends at `end`. An unset element is the interpreter error naming the variable,
// one out of range (g_array_range_error.flag, cleared by the caller) the access error.
uint8_t* push_slot_element(VmContext& c, Ref& r, ScriptValue* slot, const uint8_t* end, int32_t spec)
{
    ScriptValue out;
    value_init_unset(&out);
    const bool ok = slot && value_array_get(&out, slot, r.index);
    if (ok && value_kind(&out) == VALUE_UNSET && g_lenient_undefined) value_set_undefined(&out);
    if (!ok || value_kind(&out) == VALUE_UNSET) {
        value_clear(&out);
        if (g_array_range_error.flag) {
            r.spec = spec;
            access_error(c, r, false);
        } else {
            vm_error(&c, "%s variable %s not set before reading it", spec == INSTANCE_LOCAL ? "Local" : "Global",
                     variable_text(name_of(c, spec, r.id), r.index).c_str());
        }
        return nullptr;
    }
    uint8_t* result = const_cast<uint8_t*>(end) - 16;
    vm_store(result, out);
    return result;
}

}  // namespace

namespace {

// The reference of a local or global push: the container is the instruction's own, so only an
// array index is taken from the stack.
const uint8_t* take_slot_ref(VmContext& c, uint32_t ref, const uint8_t* p, Ref& r)
{
    r.id = varref_id(ref);
    if (ref & VARREF_NO_INDEX) return p;
    if (!vm_stack_holds(c, p, VM_SMALL_ITEM_SIZE)) {
        vm_stack_underflow(c);
        return nullptr;
    }
    r.index = vm_load<int32_t>(p);
    return p + VM_SMALL_ITEM_SIZE;
}

}  // namespace

uint8_t* vm_push_local(VmContext& c, uint32_t word, const uint8_t* operand, uint8_t* sp)
{
    (void)word;
    const uint32_t ref = vm_load<uint32_t>(operand);
    Ref r;
    const uint8_t* end = take_slot_ref(c, ref, sp, r);
    if (!end) return nullptr;
    ScriptValue* slot = local_slot(c, r.id);
    g_array_range_error.flag = 0;
    return push_slot_element(c, r, slot, end, INSTANCE_LOCAL);
}

uint8_t* vm_push_global(VmContext& c, uint32_t word, const uint8_t* operand, uint8_t* sp)
{
    (void)word;
    const uint32_t ref = vm_load<uint32_t>(operand);
    Ref r;
    const uint8_t* end = take_slot_ref(c, ref, sp, r);
    if (!end) return nullptr;
    ScriptObject* global = g_global_object;
    g_array_range_error.flag = 0;
    ScriptValue* slot = global && r.id >= USER ? object_slot_for_store(global, r.id - USER) : nullptr;
    return push_slot_element(c, r, slot, end, INSTANCE_GLOBAL);
}

uint8_t* vm_push_builtin(VmContext& c, uint32_t word, const uint8_t* operand, uint8_t* sp)
{
    (void)word;
    const int32_t id = varref_id(vm_load<uint32_t>(operand));
    int32_t count = 0;
    const BuiltinVariableEntry* table = g_instance_world.builtin_variables(&count);
    if (!table || id >= count || !table[id].getter) {
        vm_error(&c, "Built-in variable %d does not exist (%d built-in variables)", id, count);
        return nullptr;
    }
    ScriptValue out;
    value_init_unset(&out);
    table[id].getter(nullptr, ARRAY_INDEX_NONE, &out);
    sp -= 16;
    vm_store(sp, out);
    return sp;
}

// ---------------------------------------------------------------------------
// Pop.
// ---------------------------------------------------------------------------
namespace {
uint8_t* pop_variable(VmContext& c, uint32_t word, const uint8_t* operand, uint8_t* sp, bool local_only);
}

uint8_t* vm_pop_variable(VmContext& c, uint32_t word, const uint8_t* operand, uint8_t* sp)
{
    return pop_variable(c, word, operand, sp, false);
}

// The specialised local pop: a specifier taken from the stack is consumed and ignored.
uint8_t* vm_pop_local(VmContext& c, uint32_t word, const uint8_t* operand, uint8_t* sp)
{
    return pop_variable(c, word, operand, sp, true);
}

namespace {
uint8_t* pop_variable(VmContext& c, uint32_t word, const uint8_t* operand, uint8_t* sp, bool local_only)
{
    const int t1 = instr_type1(word), t2 = instr_type2(word);
    const uint32_t ref = vm_load<uint32_t>(operand);
    Ref r;
    const uint8_t* p = sp;
    const uint8_t* value_at = nullptr;
    if (t1 == DATA_INT32) {
        value_at = p;
        p += vm_type_stack_size(t2);
    }
    p = take_ref(c, word, ref, p, r, local_only);
    if (!p) return nullptr;
    if (local_only) r.spec = INSTANCE_LOCAL;
    if (t1 == DATA_VALUE) {
        value_at = p;
        p += vm_type_stack_size(t2);
    }
    if (!vm_stack_holds(c, sp, p - sp)) {
        release_ref(r);
        vm_stack_underflow(c);
        return nullptr;
    }
    uint8_t* end = const_cast<uint8_t*>(p);

    if (t2 == DATA_DELETE && t1 == DATA_VALUE) {
        const bool deleted = delete_variable(c, r);
        release_ref(r);
        if (g_exception_pending) return end;  // a script exception unwinds: consumed, nothing pushed
        if (c.position >= c.code_size && g_error_happened) return nullptr;
        ScriptValue b;
        b.real = deleted ? 1.0 : 0.0;
        b.flags = 0;
        b.kind = VALUE_BOOL;
        end -= 16;
        vm_store(end, b);
        return end;
    }

    ScriptValue v;
    switch (t2) {
    case DATA_DOUBLE: v.real = vm_load<double>(value_at); v.flags = 0; v.kind = VALUE_REAL; break;
    case DATA_INT32: v.real = double(vm_load<int32_t>(value_at)); v.flags = 0; v.kind = VALUE_REAL; break;
    case DATA_INT64:
        if (t1 == DATA_VALUE) { v.i64 = vm_load<int64_t>(value_at); v.kind = VALUE_INT64; }
        else { v.real = double(vm_load<int64_t>(value_at)); v.kind = VALUE_REAL; }
        v.flags = 0;
        break;
    case DATA_BOOL: v.real = vm_load<int32_t>(value_at) != 0 ? 1.0 : 0.0; v.flags = 0; v.kind = VALUE_BOOL; break;
    case DATA_VALUE: v = vm_load<ScriptValue>(value_at); break;
    case DATA_STRING:
        v.bits = 0;
        v.text = vm_load<TextObject*>(value_at);  // the stack's reference passes to v
        v.flags = 0;
        v.kind = VALUE_STRING;
        break;
    case DATA_UNDEFINED:
        if (t1 == DATA_VALUE) { value_set_released(&v); break; }
        [[fallthrough]];
    default:
        release_ref(r);
        vm_error(&c, "Cannot store an item of type %d into a variable", t2);
        return nullptr;
    }
    if (ref & VARREF_CLEAR_CONFIG) v.flags &= ~VALUE_FLAG_CONFIGURABLE;

    if (r.spec == INSTANCE_ALL || r.spec == INSTANCE_NOONE || r.spec <= INSTANCE_UNSET) {
        value_clear(&v);
        release_ref(r);
        vm_error(&c, "Cannot assign to variable %d.%s (id %d)", r.spec, name_of(c, r.spec, r.id), r.id);
        return nullptr;
    }
    const bool ok = store_variable(c, r, &v);
    value_clear(&v);
    release_ref(r);
    if (g_exception_pending) return end;  // a script exception unwinds: everything is consumed
    if (c.position >= c.code_size && g_error_happened) return nullptr;  // an error inside the store ended the run
    if (!ok) {
        access_error(c, r, true);
        return nullptr;
    }
    return end;
}


}  // namespace

uint8_t* vm_pop_swap(VmContext& c, uint32_t word, uint8_t* sp)
{
    // Checked at load: the low byte counts the top item (in this player's words or in 4-byte
    // items' words), bits 8-15 are 0; the exchange moves whole items of this player's size.
    const int size = vm_type_stack_size(instr_type2(word));
    if (!vm_stack_holds(c, sp, 2 * size)) {
        vm_stack_underflow(c);
        return nullptr;
    }
    uint8_t top[16], below[16];
    std::memcpy(top, sp, size_t(size));
    std::memcpy(below, sp + size, size_t(size));
    std::memcpy(sp, below, size_t(size));
    std::memcpy(sp + size, top, size_t(size));
    return sp;
}

// ---------------------------------------------------------------------------
// Dup, discard, break.
// ---------------------------------------------------------------------------
uint8_t* vm_dup(VmContext& c, uint32_t word, uint8_t* sp)
{
    const int type = instr_type1(word);
    const int imm = instr_immediate(word) & 0xFFFF;
    if ((imm & 0xFF00) == 0) {
        const int count = imm + 1;
        const int size = vm_type_stack_size(type);
        if (size == 0) return sp;
        const int32_t bytes = count * size;
        if (sp - bytes < c.block + 64) {
            vm_error(&c, "Operand stack overflow in %s", c.code_name);
            return nullptr;
        }
        if (sp + bytes > reinterpret_cast<uint8_t*>(c.frame_base)) {
            vm_error(&c, "Operand stack underflow in %s: dup of %d items", c.code_name, count);
            return nullptr;
        }
        uint8_t* dst = sp - bytes;
        std::memmove(dst, sp, size_t(bytes));
        for (int i = 0; i < count; ++i) {
            uint8_t* item = dst + i * size;
            if (type == DATA_VALUE) {
                ScriptValue copy;
                value_set_released(&copy);
                ScriptValue original = vm_load<ScriptValue>(sp + i * size);
                value_copy(&copy, &original);
                vm_store(item, copy);
            } else if (type == DATA_STRING) {
                text_object_retain(vm_load<TextObject*>(item));
            }
        }
        return dst;
    }
    // Exchange form: the top n1 values and the n2 values below them change places.
    if (type != DATA_VALUE) {
        vm_error(&c, "The exchange form of dup needs values, not items of type %d", type);
        return nullptr;
    }
    const int n1 = (imm >> 4) & 15, n2 = imm & 15;
    if (!vm_stack_holds(c, sp, int64_t(n1 + n2) * VM_VALUE_ITEM_SIZE)) {
        vm_stack_underflow(c);
        return nullptr;
    }
    uint8_t buffer[16 * 15];
    std::memcpy(buffer, sp, size_t(n1) * 16);
    std::memmove(sp, sp + n1 * 16, size_t(n2) * 16);
    std::memcpy(sp + n2 * 16, buffer, size_t(n1) * 16);
    return sp;
}

uint8_t* vm_discard(VmContext& c, uint32_t word, uint8_t* sp)
{
    const int type = instr_type1(word);
    if (!vm_stack_holds(c, sp, vm_type_stack_size(type))) {
        vm_stack_underflow(c);
        return nullptr;
    }
    switch (type) {
    case DATA_DOUBLE:
    case DATA_INT64: return sp + 8;
    case DATA_FLOAT:
    case DATA_INT32:
    case DATA_BOOL: return sp + VM_SMALL_ITEM_SIZE;
    case DATA_VALUE: {
        ScriptValue v = vm_load<ScriptValue>(sp);
        if (value_kind(&v) == VALUE_UNSET) {
            script_throw_reference_error("a value that is not set was discarded");
            return g_exception_pending ? sp + 16 : nullptr;
        }
        if (value_needs_release(&v)) value_release(&v);
        return sp + 16;
    }
    case DATA_STRING:
        text_release(vm_load<TextObject*>(sp));
        return sp + VM_TEXT_ITEM_SIZE;
    default: return sp;
    }
}

uint8_t* vm_break(VmContext& c, uint32_t word, uint8_t* sp)
{
    if (instr_immediate(word) == -1) {
        if (!vm_stack_holds(c, sp, VM_SMALL_ITEM_SIZE)) {
            vm_stack_underflow(c);
            return nullptr;
        }
        const int32_t index = vm_load<int32_t>(sp);
        if (index < 0 || index >= 32000) {
            if (index < 0) vm_error(&c, "Array index %d is negative", index);
            else vm_error(&c, "Array index %d is not below 32000", index);
            return nullptr;
        }
        return sp;
    }
    // A breakpoint or a step stop; other immediates do nothing.
    if (instr_immediate(word) == 0) return vm_break_stop(c, sp);
    return sp;
}
