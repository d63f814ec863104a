// data/object_builtins.cpp: the script built-ins that query and change object definitions.
#include "data/object_builtins.h"

#include <vector>

#include "data/chunk_container.h"
#include "data/object_definition.h"
#include "data/object_table.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/format_flags.h"
#include "runtime/log.h"
#include "runtime/value.h"
#include "data/event_code.h"

// Lets scripts read and edit object definitions. Where a call names an object, its index is
// argument 0; it is looked up in the shared object table, and a missing object gives a fallback
// result or leaves everything as it was. Setters write straight into the definition held by the
// table. Changing a parent also derives the inherited handlers again and then calls this hook,
// whose empty default keeps it callable until a real rebuild is installed.
// builtins_register_objects binds the functions to script names and reads g_format, so the format
// must be known before it runs.
void (*g_object_event_lists_rebuild)() = [] {};

namespace {

// Parent indices a script may set: 0 to this value.
constexpr int32_t SCRIPT_PARENT_INDEX_MAX = 999999;

// Null when argument 0 names no object, so each caller tests the result before using it.
ObjectDefinition* arg_object(const ScriptValue* args) { return object_get(arg_int(args, 0)); }

void flag_get(ScriptValue* result, const ScriptValue* args, int32_t flag)
{
    // The 0 goes in first, so a missing object reads like a clear flag. A set bit becomes 1
    // whatever its weight: OBJECT_PERSISTENT is 0x4, yet scripts get 1, not 4.
    value_set_real(result, 0);
    if (ObjectDefinition* o = arg_object(args)) value_set_real(result, (o->flags & flag) ? 1 : 0);
}

void flag_set(const ScriptValue* args, int32_t flag)
{
    ObjectDefinition* o = arg_object(args);
    if (!o) return;
    // Only the named bit changes. With flags 0x12, setting OBJECT_SOLID (0x1) gives 0x13, and
    // clearing OBJECT_VISIBLE (0x2) from that gives 0x11.
    if (arg_bool(args, 1)) o->flags |= flag;
    else o->flags &= ~flag;
}

// True when `ancestor` is the parent index of `o` or of one of its ancestors. A negative index
// names no object: the parent index -1 of an object without a parent is not an ancestor. The
// walk stops at an object it has already seen.
bool has_ancestor(const ObjectDefinition* o, int32_t ancestor)
{
    if (ancestor < 0) return false;
    std::vector<const ObjectDefinition*> seen{o};
    for (const ObjectDefinition* a = o; a;) {
        // The index is compared before the lookup, so a parent index whose object has been deleted
        // still counts as an ancestor. With 5 under 3 and 3 under 1, asking for 1 compares 3,
        // steps to object 3, then matches 1.
        if (a->parent_index == ancestor) return true;
        a = object_get(a->parent_index);
        // A null `a` matches nothing in `seen`, so the end of a chain leaves through the loop
        // condition. With 5 under 3 and 3 under 5, the second step finds 5 again and answers
        // false.
        for (const ObjectDefinition* s : seen)
            if (s == a) return false;
        seen.push_back(a);
    }
    return false;
}

}  // namespace

void builtin_object_get_name(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // A missing object and one without a name both give the empty text; object_exists tells them
    // apart.
    value_set_string(result, object_name(arg_int(args, 0)));
}

void builtin_object_exists(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    value_set_real(result, object_exists(arg_int(args, 0)) ? 1 : 0);
}

void builtin_object_get_sprite(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    ObjectDefinition* o = arg_object(args);
    // -1 stands for a missing object but is also the default sprite of an existing one, so the
    // result alone does not prove that the object is missing.
    value_set_real(result, o ? o->sprite : -1);
}

void builtin_object_get_flag1(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    flag_get(result, args, OBJECT_SOLID);
}

void builtin_object_get_flag2(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    flag_get(result, args, OBJECT_VISIBLE);
}

void builtin_object_get_depth(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    ObjectDefinition* o = arg_object(args);
    // -1 is a depth an object can really have, so a script that must be sure has to ask
    // object_exists first.
    value_set_real(result, o ? o->depth : -1);
}

void builtin_object_set_depth(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    if (ObjectDefinition* o = arg_object(args)) o->depth = arg_int(args, 1);
}

void builtin_object_get_flag4(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    flag_get(result, args, OBJECT_PERSISTENT);
}

void builtin_object_get_mask(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    ObjectDefinition* o = arg_object(args);
    value_set_real(result, o ? o->mask_sprite : -1);
}

void builtin_object_get_parent(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    ObjectDefinition* o = arg_object(args);
    // The stored index outlives the parent: object_table_remove clears the children's parent
    // pointers but not their parent_index.
    value_set_real(result, o ? o->parent_index : -1);
}

void builtin_object_get_physics(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    ObjectDefinition* o = arg_object(args);
    value_set_real(result, o ? o->uses_physics : 0);
}

void builtin_object_is_ancestor(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    value_set_real(result, 0);
    ObjectDefinition* o = arg_object(args);
    // Argument 1 is the possible ancestor, so object_is_ancestor(5, 1) asks whether 1 stands above
    // 5.
    if (o && has_ancestor(o, arg_int(args, 1))) value_set_real(result, 1);
}

void builtin_object_set_sprite(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    if (ObjectDefinition* o = arg_object(args)) o->sprite = arg_int(args, 1);
}

void builtin_object_set_flag1(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    flag_set(args, OBJECT_SOLID);
}

void builtin_object_set_flag2(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    flag_set(args, OBJECT_VISIBLE);
}

void builtin_object_set_flag4(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    flag_set(args, OBJECT_PERSISTENT);
}

void builtin_object_set_mask(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    if (ObjectDefinition* o = arg_object(args)) o->mask_sprite = arg_int(args, 1);
}

// Drops the handlers the object does not own, sets or refuses the new parent, then inherits again
// from whatever chain is in place. A refused parent leaves parent_index as it was, so that last
// step brings handlers back from the old chain.
void builtin_object_set_parent(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const int32_t a_index = arg_int(args, 0);
    const int32_t b_index = arg_int(args, 1);
    // Leaving before any handler is dropped keeps the object intact. The has_ancestor test below
    // would not catch this case, because an object is not its own ancestor unless its chain
    // already loops.
    if (a_index == b_index) return;
    ObjectDefinition* a = object_get(a_index);
    if (!a) return;
    // Drop the inherited handlers; they are derived again below from the new chain.
    std::vector<int64_t> inherited;
    int32_t cursor = 0;
    // Ownership, not the key, tells the two kinds apart: a handler is created with the index of
    // the object that declared it, and inheriting shares the pointer. Keys are gathered first and
    // removed afterwards, so the map does not change under the cursor.
    while (EventMapEntry* e = event_map_next(a->events, cursor))
        if (e->handler->owner != a_index) inherited.push_back(e->key);
    for (int64_t key : inherited) event_map_remove(a->events, key);

    bool changed = false;
    // Every negative index means no parent and is stored as -1, so -7 and -1 end up the same.
    if (b_index < 0) {
        a->parent_index = -1;
        a->parent = nullptr;
        changed = true;
    } else if (!object_exists(b_index)) {
        runtime_error("object_set_parent: the parent object does not exist", false);
    } else if (has_ancestor(object_get(b_index), a_index)) {
        // Accepting the parent here would close a loop. If 7 is already under 2, putting 2 under 7
        // is refused because has_ancestor finds 2 above 7.
        runtime_error("object_set_parent: the object is an ancestor of the new parent", false);
    } else {
        a->parent_index = b_index;
        // Above SCRIPT_PARENT_INDEX_MAX the index is kept but the pointer is null. has_ancestor
        // and object_inherit_events walk by index, so they still reach such a parent.
        a->parent = b_index <= SCRIPT_PARENT_INDEX_MAX ? object_get(b_index) : nullptr;
        changed = true;
    }
    object_inherit_events(a);
    // The lists are rebuilt from the handlers the object has now, so the events inherited from
    // the new parent reach its instances (and those it no longer inherits stop reaching them).
    if (changed) g_object_event_lists_rebuild();
}

void builtin_object_set_flag16(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    flag_set(args, OBJECT_FLAG16);
}

void builtin_object_add(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    // The new index is the table's count before the call: with a count of 12 the object gets index
    // 12 and the name __newobject12, and the count becomes 13.
    value_set_real(result, object_add_empty());
}

void builtin_object_delete(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    value_set_real(result, 0);
    const int32_t index = arg_int(args, 0);
    if (!object_exists(index)) {
        runtime_error("object_delete: the object does not exist", false);
        return;
    }
    // The table's count does not go down, so the next object_add still takes its index from the
    // count and not from the gap left here.
    object_table_remove(index);
    value_set_real(result, 1);
}

void builtin_object_event_touch(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const int32_t index = arg_int(args, 0);
    EventCode* handler = object_event_get(object_get(index), arg_int(args, 1), arg_int(args, 2));
    // An inherited handler carries another object's index as its owner, and then nothing is
    // rebuilt. A bad index ends here too, since object_event_get answers null for a null object.
    if (handler && handler->owner == index) g_object_event_lists_rebuild();
}

void builtin_object_event_add_stub(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    g_log_debug->print("object_event_add: adding event code at run time is not supported\n");
}

// Script-visible names are the functions' names without their prefix; the name getter's
// second registration is "object_name".
void builtins_register_objects()
{
    builtin_register("object_get_name", builtin_object_get_name, 1);
    builtin_register("object_exists", builtin_object_exists, 1);
    builtin_register("object_name", builtin_object_get_name, 1);
    builtin_register("object_get_sprite", builtin_object_get_sprite, 1);
    builtin_register("object_get_flag1", builtin_object_get_flag1, 1);
    builtin_register("object_get_flag2", builtin_object_get_flag2, 1);
    // Decided once, at registration: changing new_systems later neither adds nor removes these two
    // names.
    if (!g_format.new_systems) {
        builtin_register("object_get_depth", builtin_object_get_depth, 1);
        builtin_register("object_set_depth", builtin_object_set_depth, 2);
    }
    builtin_register("object_get_flag4", builtin_object_get_flag4, 1);
    builtin_register("object_get_mask", builtin_object_get_mask, 1);
    builtin_register("object_get_parent", builtin_object_get_parent, 1);
    builtin_register("object_get_physics", builtin_object_get_physics, 1);
    builtin_register("object_is_ancestor", builtin_object_is_ancestor, 2);
    builtin_register("object_set_sprite", builtin_object_set_sprite, 2);
    builtin_register("object_set_flag1", builtin_object_set_flag1, 2);
    builtin_register("object_set_flag2", builtin_object_set_flag2, 2);
    builtin_register("object_set_flag4", builtin_object_set_flag4, 2);
    builtin_register("object_set_mask", builtin_object_set_mask, 2);
    builtin_register("object_set_parent", builtin_object_set_parent, 2);
    builtin_register("object_set_flag16", builtin_object_set_flag16, 2);
    builtin_register("object_add", builtin_object_add, 0);
    builtin_register("object_delete", builtin_object_delete, 1);
    builtin_register("object_event_touch", builtin_object_event_touch, 3);
    builtin_register("object_event_add_stub", builtin_object_event_add_stub, 4);
}
