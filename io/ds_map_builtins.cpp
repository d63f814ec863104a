// io/ds_map_builtins.cpp: the map built-ins. Each runs whole under the container lock, because
// asynchronous and network code fills maps from other threads.
#include <vector>

#include "io/buffer.h"
#include "io/buffer_table.h"
#include "io/ds_builtin_support.h"
#include "io/ds_machine_key.h"
#include "io/file_handle.h"
#include "io/sandbox.h"
#include "io/ds_builtins.h"
#include "io/ds_grid.h"
#include "io/ds_list.h"
#include "io/ds_map.h"
#include "io/ds_text_form.h"
#include "runtime/log.h"

namespace {

// Lets scripts work on maps by numeric id. A typical built-in takes the container lock, turns its
// first argument into a map pointer, calls the matching container function and converts the
// outcome into the script result; when no map is found it stops there. Nested containers are
// stored as ids with an ownership marker in the value's kind word, which is what later makes
// clearing the outer map destroy them. The machine-bound group moves whole records between maps
// and files or buffers. Scripts reach all of this through the table at the end, which pairs names
// with functions.
const char* const NESTED_LIST_TEXT = "The value to nest is not the id of an existing list";
const char* const NESTED_MAP_TEXT = "The value to nest is not the id of an existing map";
const char* const SELF_NESTING_TEXT = "A map cannot hold itself";

// The pointer is good only while the caller holds the lock, since another thread could destroy the
// map afterwards. Callers must test for null.
DsMap* map_arg(const ScriptValue* args) { return ds_arg_container(g_ds_maps, args); }

DS_BUILTIN(builtin_ds_map_create)
{
    DsLockGuard guard;
    const int32_t id = ds_map_slot_alloc();
    // The count is rounded up to a power of two: 100 gives 128 buckets, and zero or a negative
    // number gives 1. It also shapes the iteration order scripts see, so changing the default of
    // 256 would reorder existing walks.
    g_ds_maps.slots[id] = ds_map_new_detached(argc >= 1 ? arg_int(args, 0) : 256);
    ds_result_real(result, id);
}

DS_BUILTIN(builtin_ds_map_destroy)
{
    DsLockGuard guard;
    const int32_t id = arg_int(args, 0);
    if (id < 0 || id >= g_ds_maps.count) {
        runtime_error(DS_MISSING_TEXT, false);
        return;
    }
    DsMap* map = g_ds_maps.slots[id];
    if (!map) return;  // destroying a free slot is silent
    // The map pointer was read before the slot is given up, and from here on the deletion works
    // from that pointer alone. Deleting also destroys the nested containers the map's values own.
    ds_slot_free(g_ds_maps, id);
    ds_map_delete_handle(map);
}

DS_BUILTIN(builtin_ds_map_clear)
{
    DsLockGuard guard;
    // ds_map_clear takes the lock again, so the guard must allow the same thread to enter twice.
    if (DsMap* map = map_arg(args)) ds_map_clear(map);
}

DS_BUILTIN(builtin_ds_map_copy)
{
    DsLockGuard guard;
    DsMap* dest = map_arg(args);
    if (!dest) return;
    // Copying a map onto itself changes nothing. The copied values lose their ownership markers,
    // so destroying the copy leaves the source's nested containers alone.
    if (DsMap* source = ds_arg_container(g_ds_maps, args, 1)) ds_map_copy(dest, source);
}

DS_BUILTIN(builtin_ds_map_size)
{
    DsLockGuard guard;
    if (DsMap* map = map_arg(args)) ds_result_real(result, ds_map_size(map));
}

DS_BUILTIN(builtin_ds_map_empty)
{
    DsLockGuard guard;
    if (DsMap* map = map_arg(args)) ds_result_flag(result, ds_map_empty(map));
}

DS_BUILTIN(builtin_ds_map_add)
{
    DsLockGuard guard;
    // An equal key makes this answer false and keeps the stored value; ds_map_set is the one that
    // overwrites.
    if (DsMap* map = map_arg(args)) ds_result_flag(result, ds_map_insert(map, &args[1], &args[2]));
}

DS_BUILTIN(builtin_ds_map_replace)
{
    DsLockGuard guard;
    // Replaces the stored key as well as the value, where ds_map_set keeps the key already there.
    if (DsMap* map = map_arg(args)) ds_map_replace(map, &args[1], &args[2], nullptr);
}

DS_BUILTIN(builtin_ds_map_replace_return_value)
{
    DsLockGuard guard;
    // Set before the lookup, so the new value is returned even when no map is found.
    ds_result_copy(result, &args[2]);
    if (DsMap* map = map_arg(args)) ds_map_replace(map, &args[1], &args[2], nullptr);
}

DS_BUILTIN(builtin_ds_map_replace_return_old)
{
    DsLockGuard guard;
    // The result itself serves as the slot for the old value. If "hp" holds 5 and is replaced with
    // 7 the script gets 5; if "hp" was absent it gets 7, the value just added.
    if (DsMap* map = map_arg(args)) ds_map_replace(map, &args[1], &args[2], result);
}

// Adding a nested container: the value must be a plain real naming a live list (or a live map
// other than this one); the pair is inserted with the marker, and the map owns the container
// only when the key was new.
void add_nested(ScriptValue* result, const ScriptValue* args, bool is_map)
{
    DsLockGuard guard;
    // Zero is the answer for each early return below.
    ds_result_real(result, 0);
    DsMap* map = map_arg(args);
    if (!map) return;
    const ScriptValue* value = &args[2];
    const char* error = is_map ? NESTED_MAP_TEXT : NESTED_LIST_TEXT;
    // The whole kind word is compared, so an integer id is refused, and so is a real that already
    // carries a marker.
    if (value->kind != VALUE_REAL) {
        runtime_error(error, false);
        return;
    }
    const int64_t id = static_cast<int64_t>(value->real);  // truncated; NaN and huge values name nothing
    // Truncation goes toward zero, so the lower bound is -1 and not 0: -0.5 names container 0, and
    // 3.9 names container 3. NaN fails both comparisons.
    const bool live = value->real > -1.0 && value->real < 2147483648.0 &&
                      (is_map ? ds_slot_get(g_ds_maps, id) != nullptr : ds_slot_get(g_ds_lists, id) != nullptr);
    if (!live) {
        runtime_error(error, false);
        return;
    }
    if (is_map && ds_slot_get(g_ds_maps, id) == map) {
        runtime_error(SELF_NESTING_TEXT, false);
        return;
    }
    // A plain struct copy is enough because the value is known to be a real, with nothing to
    // release. Marking the copy leaves the script's own argument unmarked.
    ScriptValue marked = *value;
    marked.kind = VALUE_REAL | (is_map ? VALUE_MARK_MAP : VALUE_MARK_LIST);
    ds_result_flag(result, ds_map_insert(map, &args[1], &marked));
}

DS_BUILTIN(builtin_ds_map_add_list) { add_nested(result, args, false); }
DS_BUILTIN(builtin_ds_map_add_map) { add_nested(result, args, true); }

DS_BUILTIN(builtin_ds_map_set)
{
    DsLockGuard guard;
    // The flag tells whether the key was already present, the reverse of ds_map_add: setting a new
    // key answers false, setting it again answers true.
    if (DsMap* map = map_arg(args)) ds_result_flag(result, ds_map_set(map, &args[1], &args[2]));
}

// Setting a nested container: the id is read as an integer, so any value that reads as the id
// of a live list (or another live map) is accepted; it is stored with the marker.
void set_nested(ScriptValue* result, const ScriptValue* args, bool is_map)
{
    DsLockGuard guard;
    ds_result_real(result, 0);
    DsMap* map = map_arg(args);
    if (!map) return;
    const int32_t id = arg_int(args, 2);
    if (is_map ? ds_slot_get(g_ds_maps, id) == map : false) {
        runtime_error(SELF_NESTING_TEXT, false);
        return;
    }
    if (is_map ? !ds_slot_get(g_ds_maps, id) : !ds_slot_get(g_ds_lists, id)) {
        runtime_error(is_map ? NESTED_MAP_TEXT : NESTED_LIST_TEXT, false);
        return;
    }
    ScriptValue marked;
    value_set_released(&marked);
    // Unlike in add_nested the argument may be of a kind that holds a reference, so it is copied
    // properly here and released once the map has made its own copy.
    value_copy(&marked, &args[2]);
    // Clears the top four bits, then adds the marker. The base kind stays what the argument had,
    // while add_nested always stores a real.
    marked.kind = (marked.kind & 0x0FFFFFFFu) | (is_map ? VALUE_MARK_MAP : VALUE_MARK_LIST);
    ds_result_flag(result, ds_map_set(map, &args[1], &marked));
    value_clear(&marked);
}

DS_BUILTIN(builtin_ds_map_set_list) { set_nested(result, args, false); }
DS_BUILTIN(builtin_ds_map_set_map) { set_nested(result, args, true); }

DS_BUILTIN(builtin_ds_map_delete)
{
    DsLockGuard guard;
    // An absent key is ignored silently. Unlike clearing, this does not run ds_nested_destroy on
    // the removed value.
    if (DsMap* map = map_arg(args)) ds_map_delete(map, &args[1]);
}

DS_BUILTIN(builtin_ds_map_exists)
{
    DsLockGuard guard;
    if (DsMap* map = map_arg(args)) ds_result_flag(result, ds_map_exists(map, &args[1]));
}

// Picks the entry's value when `value` is true, else its key; a null entry is passed on as null.
// The entry lies inside the map, so call this before the lock is released.
void result_entry(ScriptValue* result, const DsMapEntry* entry, bool value)
{
    ds_result_copy_plain(result, entry ? (value ? &entry->value : &entry->key) : nullptr);
}

DS_BUILTIN(builtin_ds_map_find_value)
{
    DsLockGuard guard;
    if (DsMap* map = map_arg(args)) result_entry(result, ds_map_find(map, &args[1]), true);
}

DS_BUILTIN(builtin_ds_map_find_previous)
{
    DsLockGuard guard;
    // Neighbours are located by comparison without requiring equal hashes, so the text "5" can
    // find the number key 5 here although ds_map_find_value looks by hash first.
    if (DsMap* map = map_arg(args)) result_entry(result, ds_map_prev_key(map, &args[1]), false);
}

DS_BUILTIN(builtin_ds_map_find_next)
{
    DsLockGuard guard;
    // A number key is searched for from the first entry on each call, so walking a map of 1000
    // number keys this way takes about 500,000 comparisons.
    if (DsMap* map = map_arg(args)) result_entry(result, ds_map_next_key(map, &args[1]), false);
}

DS_BUILTIN(builtin_ds_map_find_first)
{
    DsLockGuard guard;
    // First means the head of the lowest non-empty bucket, which need not be the entry added
    // first.
    if (DsMap* map = map_arg(args)) result_entry(result, ds_map_first_key(map), false);
}

DS_BUILTIN(builtin_ds_map_find_last)
{
    DsLockGuard guard;
    if (DsMap* map = map_arg(args)) result_entry(result, ds_map_last_key(map), false);
}

DS_BUILTIN(builtin_ds_map_write)
{
    DsLockGuard guard;
    if (DsMap* map = map_arg(args)) ds_result_text(result, ds_map_write_text(map));
}

DS_BUILTIN(builtin_ds_map_read)
{
    DsLockGuard guard;
    if (DsMap* map = map_arg(args)) {
        // The table lists two arguments for this function, so the third may be touched only after
        // testing argc.
        if (argc >= 3) arg_int(args, 2);  // the legacy flag is read, and not used by maps
        ds_map_read_text(map, arg_string(args, 1));
    }
}

// Machine-bound map files: the map's record behind this machine's key (io/ds_machine_key.h).
// None of them raises an error: a missing file, a wrong key or a bad buffer give the
// not-found real.
DS_BUILTIN(builtin_ds_map_secure_save)
{
    // Answers 1 when the file was written, 0 (with a line naming it) when it was not.
    const std::string record = ds_machine_record(arg_int64(args, 0));
    const bool ok = file_write_all_save(arg_string(args, 1), record.data(), record.size());
    if (!ok) g_log_error->print("ds_map_secure_save: cannot write the file \"%s\"\n", arg_string(args, 1));
    ds_result_real(result, ok ? 1 : 0);
}

DS_BUILTIN(builtin_ds_map_secure_load)
{
    // Set first, so that each early return below already carries the right answer.
    ds_result_real(result, DS_NOT_FOUND);
    const std::string path = path_resolve_save(arg_string(args, 0));
    FileHandle* handle = path.empty() ? nullptr : file_handle_open(path.c_str(), "rb");
    if (!handle) return;
    // Seeking to the end yields the file's size; the second seek goes back to the start for the
    // read.
    const int32_t size = file_handle_seek(handle, 0, 2);
    file_handle_seek(handle, 0, 0);
    std::vector<uint8_t> bytes(size_t(size > 0 ? size : 0));
    const int32_t read = bytes.empty() ? 0 : file_handle_read_bytes(handle, bytes.data(), 1, size);
    file_handle_close(handle);
    // Only the bytes actually read are passed on. An empty file or a failed read arrives as size
    // 0, which the loader answers with the not-found real because it is shorter than the key.
    ds_result_real(result, ds_machine_record_load(bytes.data(), size_t(read > 0 ? read : 0)));
}

DS_BUILTIN(builtin_ds_map_secure_load_buffer)
{
    ds_result_real(result, DS_NOT_FOUND);
    Buffer* buffer = buffer_get(arg_int64(args, 0));
    if (!buffer) return;
    // The record is taken from the current position, not from the start: 200 used bytes at
    // position 50 leave 150 to read.
    const int32_t left = buffer->used_size - buffer->position;
    if (left <= 0) return;
    std::vector<uint8_t> bytes(static_cast<size_t>(left));
    const int32_t read = buffer->read_bytes(bytes.data(), 1, left);
    ds_result_real(result, ds_machine_record_load(bytes.data(), size_t(read > 0 ? read : 0)));
}

DS_BUILTIN(builtin_ds_map_secure_save_buffer)
{
    ds_result_real(result, -1);
    // The target buffer is checked before the record is built, so a bad buffer id answers -1
    // without turning the map into text.
    if (!buffer_get(arg_int64(args, 1))) return;
    const std::string record = ds_machine_record(arg_int64(args, 0));
    ScriptValue text;
    value_set_released(&text);
    // Going through a zero-terminated string loses nothing, as the record consists of hexadecimal
    // digits and base64 characters.
    value_set_string(&text, record.c_str());
    ds_result_real(result, buffer_write_typed_by_index(arg_int(args, 1), BUFFER_TEXT, &text));
    value_clear(&text);
}

// The number in each row equals the count of arguments its function reads without testing argc.
// Keep the two in step when a function starts reading another argument.
const DsBuiltinSpec MAP[] = {
    {"ds_map_create", builtin_ds_map_create, 0},
    {"ds_map_destroy", builtin_ds_map_destroy, 1},
    {"ds_map_clear", builtin_ds_map_clear, 1},
    {"ds_map_copy", builtin_ds_map_copy, 2},
    {"ds_map_size", builtin_ds_map_size, 1},
    {"ds_map_empty", builtin_ds_map_empty, 1},
    {"ds_map_add", builtin_ds_map_add, 3},
    {"ds_map_replace", builtin_ds_map_replace, 3},
    {"ds_map_replace_return_value", builtin_ds_map_replace_return_value, 3},
    {"ds_map_replace_return_old", builtin_ds_map_replace_return_old, 3},
    {"ds_map_add_list", builtin_ds_map_add_list, 3},
    {"ds_map_add_map", builtin_ds_map_add_map, 3},
    {"ds_map_set", builtin_ds_map_set, 3},
    {"ds_map_set_list", builtin_ds_map_set_list, 3},
    {"ds_map_set_map", builtin_ds_map_set_map, 3},
    {"ds_map_delete", builtin_ds_map_delete, 2},
    {"ds_map_exists", builtin_ds_map_exists, 2},
    {"ds_map_find_value", builtin_ds_map_find_value, 2},
    {"ds_map_find_previous", builtin_ds_map_find_previous, 2},
    {"ds_map_find_next", builtin_ds_map_find_next, 2},
    {"ds_map_find_first", builtin_ds_map_find_first, 1},
    {"ds_map_find_last", builtin_ds_map_find_last, 1},
    {"ds_map_write", builtin_ds_map_write, 1},
    {"ds_map_read", builtin_ds_map_read, 2},
    {"ds_map_secure_save", builtin_ds_map_secure_save, 2},
    {"ds_map_secure_load", builtin_ds_map_secure_load, 1},
    {"ds_map_secure_load_buffer", builtin_ds_map_secure_load_buffer, 1},
    {"ds_map_secure_save_buffer", builtin_ds_map_secure_save_buffer, 2},
};

}  // namespace

// The functions above are private to this file, so a new built-in stays out of reach until it has
// a row in MAP.
void ds_map_builtins_register() { ds_register_table(MAP); }
