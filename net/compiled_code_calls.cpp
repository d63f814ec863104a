// net/compiled_code_calls.cpp: the entry points of natively compiled game code.
#include "net/compiled_code_calls.h"

#include <vector>

#include "data/script_store.h"
#include "net/extensions.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/memory.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "runtime/variable_targets.h"
#include "vm/code_object.h"
#include "vm/instruction.h"
#include "vm/interp.h"
#include "vm/with_block.h"

namespace {

// Targets from this value up name one instance by id, and smaller ones are an INSTANCE_ constant
// or a group that with_list_gather collects. So 100005 is looked up by id, while 5 goes to the
// list.
constexpr int32_t INSTANCE_ID_FIRST = 100000;

// Null counts as not active, so the answer of an id lookup can be passed in unchecked.
bool active(const Instance* i) { return i && !(i->flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)); }

// A small array of values on the stack for the usual counts, else on the heap.
struct ValueCopies {
    ScriptValue local[16];
    std::vector<ScriptValue> heap;
    // While n is at most 16 this points into the object itself, so a ValueCopies must not be
    // copied: the copy's data would still point at the first one's storage.
    ScriptValue* data = local;
    explicit ValueCopies(int32_t n)
    {
        // 16 values still fit the local array and 17 go to the heap. The vector is sized once,
        // which keeps data valid. Callers raise a negative n to 0 before they get here.
        if (n > 16) {
            heap.resize(size_t(n));
            data = heap.data();
        }
    }
};

}  // namespace

// Exported for the native libraries a game loads (world/native_entry_points.txt); nothing in the
// player itself calls them.
void native_call_extension(ScriptObject*, ScriptObject*, ScriptValue* result, int32_t n, int32_t id,
                           ScriptValue** values)
{
    if (n < 0) n = 0;
    ValueCopies copies(n);
    for (int32_t i = 0; i < n; ++i) {
        value_set_released(&copies.data[i]);
        value_copy(&copies.data[i], values[i]);
    }
    // Compiled code numbers extension functions from 500000, so id 500003 calls function 3. For an
    // id that no function declared, the call answers false and leaves the result as it was.
    extension_call(id - COMPILED_EXTENSION_ID_BASE, n, copies.data, result);
    // Pairs with the value_copy above: these copies hold references, which this function has to
    // give back itself.
    for (int32_t i = 0; i < n; ++i) value_clear(&copies.data[i]);
}

void native_call_builtin(ScriptObject* self, ScriptObject* other, ScriptValue* result, int32_t n, int32_t index,
                         ScriptValue** values)
{
    BuiltinEntry* entry = nullptr;
    BuiltinFunction function = nullptr;
    int32_t argc = 0;
    // Leaves before the result is released, so an index without a function keeps the caller's old
    // value there.
    if (!builtin_entry_get(index, &entry, &function, &argc) || !function) return;
    if (n < 0) n = 0;
    ValueCopies copies(n);
    for (int32_t i = 0; i < n; ++i) copies.data[i] = *values[i];  // borrowed: the built-in only reads them
    value_clear(result);
    // Saved and put back rather than set to null, because the caller may itself be running under a
    // function name that must be current again afterwards.
    const char* const saved_name = g_current_function_name;
    g_current_function_name = entry->name;
    function(result, self, other, n, copies.data);
    g_current_function_name = saved_name;
}

void native_call_script(ScriptObject* self, ScriptObject* other, ScriptValue* result, int32_t n, int32_t index,
                        ScriptValue** args)
{
    // Set before anything can return, so a missing script, or a native entry that takes no result,
    // still leaves a real 0.
    value_set_real(result, 0);
    Script* script = script_get(index);
    if (!script) return;
    if (n < 0) n = 0;
    // A native script takes the call's result and arguments; a precompiled code entry runs
    // for self and other only.
    if (script->native_script && script->native_script->function) {
        script->native_script->function(self, other, result, n, args);
        return;
    }
    // The entry attached to the script's code wins; the script's own native_code is used only when
    // the code has none.
    const NativeCodeEntry* entry = script->code && script->code->native_entry ? script->code->native_entry
                                                                              : script->native_code;
    if (entry) {
        if (entry->function) entry->function(self, other);
        return;
    }
    // Byte code runs as any script call does, on copies the call releases: the caller keeps its
    // values.
    if (!script->code) return;
    ValueCopies copies(n);
    for (int32_t i = 0; i < n; ++i) {
        value_set_released(&copies.data[i]);
        value_copy(&copies.data[i], args[i]);
    }
    script_call(index, self, other, n, result, copies.data);
}

void native_variable_get(int32_t specifier, int32_t id, int32_t index, ScriptValue* result)
{
    // Both marks are cleared first, since what they hold after a failed read decides which error
    // is reported. One left from an earlier read would name the wrong cause.
    g_array_range_error.flag = 0;
    g_variable_target_missing = false;
    if (target_variable_get(specifier, id, index, result)) return;
    if (g_array_range_error.flag) {
        // Copied before the flag is cleared, so the message is built from this read's numbers.
        const ArrayRangeError e = g_array_range_error;
        g_array_range_error.flag = 0;
        runtime_error_fmt("Variable read out of range: element [%d, %d] of an array of %d rows (the row holds %d "
                          "items), target %d, variable %d, index %d",
                          e.row, e.column, e.row_count, e.item_count, specifier, id, index);
        return;
    }
    if (g_variable_target_missing) {
        g_variable_target_missing = false;
        const char* name = target_object_name(specifier);
        runtime_error_fmt("Variable read failed: target %d (%s) has no instance", specifier, name ? name : "?");
        return;
    }
    // For self the message shows the running instance's id, which tells more than the constant.
    // When self is not an instance the specifier is shown unchanged.
    int32_t shown = specifier;
    if (specifier == INSTANCE_SELF && g_running_context && object_is_instance(g_running_context->self))
        shown = static_cast<Instance*>(g_running_context->self)->id;
    runtime_error_fmt("Variable read failed: target %d, variable %d, index %d", shown, id, index);
}

// Self and other are saved before any return, so native_with_end can restore them even after an
// answer of 0 or -1. Those answers leave both pointers as the caller had them.
int32_t native_with_begin(NativeWithIterator* it, ScriptObject** self, ScriptObject** other, int32_t target)
{
    *it = NativeWithIterator{};
    it->saved_self = *self;
    it->saved_other = *other;
    if (target >= INSTANCE_ID_FIRST) {
        Instance* i = instance_find_by_id(target);
        if (!active(i)) return 0;
        *other = it->saved_self;
        *self = i;
        return 1;
    }
    switch (target) {
    case INSTANCE_SELF:
    // Self stays as it is and also becomes other, so the body runs once.
    case INSTANCE_GLOBAL_OR_SELF: *other = it->saved_self; return 1;
    case INSTANCE_OTHER:
        *self = it->saved_other;
        *other = it->saved_self;
        return 1;
    case INSTANCE_NOONE:
    case INSTANCE_GLOBAL:
    case INSTANCE_LOCAL: return -1;
    default: break;
    }
    // The constants above have been handled, so whatever still lies below INSTANCE_ALL matches
    // nothing.
    if (target < INSTANCE_ALL) return 0;
    with_list_gather(target);
    const int32_t count = with_list_length();
    if (count == 0) return 0;
    // The list takes every target but the last, which runs first.
    VmContext holder;
    with_list_take_all(it->list, holder);
    // One past the end of the list. With 3 targets the first is already in self and the list is
    // {null, a, b}: native_with_next takes index 2, then 1, then meets the null at 0 and stops.
    it->cursor = count;
    *other = it->saved_self;
    *self = holder.self;
    return count;
}

bool native_with_next(NativeWithIterator* it, ScriptObject** self)
{
    // A block with a single target set directly in native_with_begin has no list, so it ends here
    // after its first pass.
    if (!it->list || it->cursor <= 0) return false;
    Instance* next = it->list[--it->cursor];
    if (!next) return false;
    *self = next;
    return true;
}

void native_with_end(NativeWithIterator* it, ScriptObject** self, ScriptObject** other)
{
    mem_free(it->list);
    // With the list null and the cursor 0, a later native_with_next answers false and does not
    // read freed memory.
    it->list = nullptr;
    it->cursor = 0;
    *self = it->saved_self;
    *other = it->saved_other;
}
