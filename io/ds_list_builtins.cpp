// io/ds_list_builtins.cpp: the list built-ins.
#include "io/ds_builtin_support.h"
#include "io/ds_builtins.h"
#include "io/ds_grid.h"
#include "io/ds_list.h"
#include "io/ds_native.h"
#include "io/ds_text_form.h"
#include "runtime/log.h"

namespace {

// Handlers that call this stop on null; apart from mark, which sets its result first, they then
// leave result untouched.
DsList* list_arg(const ScriptValue* args) { return ds_arg_container(g_ds_lists, args); }

DS_BUILTIN(builtin_ds_list_create)
{
    ds_result_real(result, ds_list_new());
}

DS_BUILTIN(builtin_ds_list_destroy)
{
    const int32_t id = arg_int(args, 0);
    // The table is read directly to keep two cases apart: an id outside 0 to count - 1 raises an
    // error, while an empty slot inside that range returns quietly.
    if (id < 0 || id >= g_ds_lists.count) {
        runtime_error(DS_MISSING_TEXT, false);
        return;
    }
    DsList* list = g_ds_lists.slots[id];
    if (!list) return;  // destroying a free slot is silent
    // The slot is freed first, so the id no longer leads to this list while ds_list_free destroys
    // the containers it holds.
    ds_slot_free(g_ds_lists, id);
    ds_list_free(list);
}

DS_BUILTIN(builtin_ds_list_clear)
{
    if (DsList* list = list_arg(args)) ds_list_clear(list);
}

DS_BUILTIN(builtin_ds_list_copy)
{
    DsList* dest = list_arg(args);
    if (!dest) return;
    // A source that is not found leaves dest as it was; passing the null on would make
    // ds_list_copy clear it.
    if (DsList* source = ds_arg_container(g_ds_lists, args, 1)) ds_list_copy(dest, source);
}

DS_BUILTIN(builtin_ds_list_size)
{
    if (DsList* list = list_arg(args)) ds_result_real(result, list->count);
}

DS_BUILTIN(builtin_ds_list_empty)
{
    if (DsList* list = list_arg(args)) ds_result_flag(result, list->count == 0);
}

DS_BUILTIN(builtin_ds_list_add)
{
    DsList* list = list_arg(args);
    if (!list) return;
    // The entry in LIST takes any number of arguments, so the handler checks for itself that at
    // least one value follows the id.
    if (argc < 2) {
        runtime_error(DS_NO_VALUE_TEXT, false);
        return;
    }
    for (int32_t i = 1; i < argc; ++i) ds_list_add(list, &args[i]);
}

DS_BUILTIN(builtin_ds_list_insert)
{
    if (DsList* list = list_arg(args)) ds_list_insert(list, arg_int(args, 1), &args[2]);
}

DS_BUILTIN(builtin_ds_list_replace)
{
    if (DsList* list = list_arg(args)) ds_list_replace(list, arg_int(args, 1), &args[2]);
}

DS_BUILTIN(builtin_ds_list_delete)
{
    if (DsList* list = list_arg(args)) ds_list_delete(list, arg_int(args, 1));
}

DS_BUILTIN(builtin_ds_list_find_index)
{
    if (DsList* list = list_arg(args)) ds_result_real(result, ds_list_find_index(list, &args[1]));
}

DS_BUILTIN(builtin_ds_list_find_value)
{
    if (DsList* list = list_arg(args)) ds_result_copy_plain(result, ds_list_item(list, arg_int(args, 1)));
}

// The element at the index gains a nested marker: the list now owns the container it names.
void mark(ScriptValue* result, const ScriptValue* args, uint32_t marker)
{
    // Set first so that a missing list and an index outside it both give DS_NOT_FOUND.
    ds_result_real(result, DS_NOT_FOUND);
    DsList* list = list_arg(args);
    if (!list) return;
    if (ScriptValue* item = ds_list_item(list, arg_int(args, 1))) {
        // Only the kind changes; the id stays in the element. From now on ds_list_clear destroys
        // that container and JSON encoding writes it nested.
        item->kind |= marker;
        ds_result_copy_plain(result, item);
    }
}

DS_BUILTIN(builtin_ds_list_mark_list) { mark(result, args, VALUE_MARK_LIST); }
DS_BUILTIN(builtin_ds_list_mark_map) { mark(result, args, VALUE_MARK_MAP); }

DS_BUILTIN(builtin_ds_list_sort)
{
    if (DsList* list = list_arg(args)) ds_list_sort(list, arg_bool(args, 1));
}

DS_BUILTIN(builtin_ds_list_shuffle)
{
    if (DsList* list = list_arg(args)) ds_list_shuffle(list);
}

DS_BUILTIN(builtin_ds_list_write)
{
    if (DsList* list = list_arg(args)) ds_result_text(result, ds_list_write_text(list));
}

DS_BUILTIN(builtin_ds_list_read)
{
    if (DsList* list = list_arg(args)) ds_list_read_text(list, arg_string(args, 1), ds_arg_legacy(argc, args));
}

DS_BUILTIN(builtin_ds_list_set)
{
    DsList* list = list_arg(args);
    if (!list) return;
    const int32_t index = arg_int(args, 1);
    // A negative index is only logged here, where the two return forms let ds_list_set raise a
    // runtime error. An index at or above DS_LIST_MAX_COUNT still raises it.
    if (index < 0) {
        g_log_error->print("List %d: cannot set index %d\n", arg_int(args, 0), index);
        return;
    }
    ds_list_set(list, index, &args[2], nullptr);
}

DS_BUILTIN(builtin_ds_list_set_return_old)
{
    // A refused index leaves result untouched, and an index past the end gives whatever the
    // uncovered slot held, such as real 0 in unused storage.
    if (DsList* list = list_arg(args)) ds_list_set(list, arg_int(args, 1), &args[2], result);
}

DS_BUILTIN(builtin_ds_list_set_return_new)
{
    DsList* list = list_arg(args);
    if (!list) return;
    // The answer of ds_list_set is not used, so result becomes the given value even when the index
    // is refused.
    ds_list_set(list, arg_int(args, 1), &args[2], nullptr);
    ds_result_copy(result, &args[2]);
}

// Handlers such as ds_list_insert read args at fixed positions without testing argc, so the number
// must cover the highest one: it reads args[2] and declares 3.
const DsBuiltinSpec LIST[] = {
    {"ds_list_create", builtin_ds_list_create, 0},
    {"ds_list_destroy", builtin_ds_list_destroy, 1},
    {"ds_list_clear", builtin_ds_list_clear, 1},
    {"ds_list_copy", builtin_ds_list_copy, 2},
    {"ds_list_size", builtin_ds_list_size, 1},
    {"ds_list_empty", builtin_ds_list_empty, 1},
    {"ds_list_add", builtin_ds_list_add, BUILTIN_ARGC_ANY},
    {"ds_list_insert", builtin_ds_list_insert, 3},
    {"ds_list_replace", builtin_ds_list_replace, 3},
    {"ds_list_delete", builtin_ds_list_delete, 2},
    {"ds_list_find_index", builtin_ds_list_find_index, 2},
    {"ds_list_find_value", builtin_ds_list_find_value, 2},
    {"ds_list_mark_list", builtin_ds_list_mark_list, 2},
    {"ds_list_mark_map", builtin_ds_list_mark_map, 2},
    {"ds_list_sort", builtin_ds_list_sort, 2},
    {"ds_list_shuffle", builtin_ds_list_shuffle, 1},
    {"ds_list_write", builtin_ds_list_write, 1},
    {"ds_list_read", builtin_ds_list_read, 2},
    {"ds_list_set", builtin_ds_list_set, 3},
    {"ds_list_set_return_old", builtin_ds_list_set_return_old, 3},
    {"ds_list_set_return_new", builtin_ds_list_set_return_new, 3},
};

}  // namespace

// The array is passed whole, so a new entry in LIST is registered without a change here.
void ds_list_builtins_register() { ds_register_table(LIST); }
