// runtime/variable_registry.cpp: variable name tables, name/id lookups and the debug line tables.
#include "runtime/variable_registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/builtin_registry.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/script_object.h"
#include "runtime/utf8.h"
#include "runtime/builtin_variables.h"

const char* const VARIABLE_NAME_PLACEHOLDER = "<unknown variable>";
const char* const SCRIPT_LOCALS_PREFIX = "script:";
const char DEBUG_SOURCE_MARKER[7] = "@line ";

// Both tables hold 8 slots until the variable chunk sizes them; the items are allocated on
// first use (static initialisation must not call the tracked allocator).
PointerList g_global_variable_names{8, 0, 8, nullptr};
PointerList g_instance_variable_names{8, 0, 8, nullptr};
// Never destroyed: the names it holds stay reachable until the process ends.
StrMap& g_variable_name_map = *new StrMap(128);
LegacyVariableNames g_legacy_variable_names;
bool g_variable_names_legacy = false;
VariableNameHooks g_variable_name_hooks;
uint32_t g_variable_tables_epoch = 1;

namespace {

char* name_dup(const char* text)
{
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(mem_alloc_tracked(n, "variable_names", __LINE__, 0));
    std::memcpy(copy, text, n);
    return copy;
}

void name_map_free(StrMap& map)
{
    int32_t cursor = 0;
    const char* key = nullptr;
    while (strmap_next_remove(map, cursor, key)) mem_free(const_cast<char*>(key));
    strmap_free(map);
}

// The items of a list whose capacity is set but whose array was never allocated.
void** list_items(PointerList& list)
{
    if (!list.items && list.capacity > 0) {
        const int32_t n = list.capacity;
        list.capacity = 0;
        pointer_list_resize(list, n);
    }
    return list.items;
}

bool is_old_mode_global(const ScriptObject* object) { return !g_gc_enabled && object == g_global_object; }

// Stores the name at its slot of the instance table (when the table has that slot) and, when
// asked, enters it in the name map.
void shared_name_store(const char* name, int32_t slot, bool mapped)
{
    if (slot >= 0 && slot < g_instance_variable_names.capacity && list_items(g_instance_variable_names)) {
        mem_free(g_instance_variable_names.items[slot]);
        g_instance_variable_names.items[slot] = name_dup(name);
        if (g_instance_variable_names.used < slot + 1) g_instance_variable_names.used = slot + 1;
    }
    if (mapped) strmap_insert(g_variable_name_map, name_dup(name), slot);
}

}  // namespace

// --- Pointer lists ----------------------------------------------------------------------

void pointer_list_resize(PointerList& list, int32_t n)
{
    if (n <= 0) {
        mem_free(list.items);
        list.items = nullptr;
        list.capacity = 0;
        list.used = 0;
        list.filled_below = 0;
        return;
    }
    // mem_realloc_tracked zero-fills what it adds, so new items read null.
    list.items = static_cast<void**>(mem_realloc_tracked(list.items, size_t(n) * sizeof(void*), "variable_names", __LINE__));
    list.capacity = n;
    if (list.used > n) list.used = n;
    if (list.filled_below > list.used) list.filled_below = list.used;
}

void* pointer_list_get(const PointerList& list, int32_t i)
{
    return (i >= 0 && i < list.capacity && list.items) ? list.items[i] : nullptr;
}

int32_t ptr_list_add(PointerList& list, void* pointer)
{
    list_items(list);
    // The lowest null slot below used, else used: the search starts past the slots known set.
    int32_t slot = list.filled_below < list.used ? std::max(list.filled_below, 0) : list.used;
    while (slot < list.used && list.items[slot]) ++slot;
    if (slot >= list.capacity) pointer_list_resize(list, list.capacity + (list.grow_step > 0 ? list.grow_step : 8));
    list.items[slot] = pointer;
    if (list.used < slot + 1) list.used = slot + 1;
    if (pointer) list.filled_below = slot + 1;
    return slot;
}

void pointer_list_free_items(PointerList& list)
{
    for (int32_t i = 0; i < list.capacity && list.items; ++i) {
        mem_free(list.items[i]);
        list.items[i] = nullptr;
    }
    list.used = 0;
    list.filled_below = 0;
}

// --- Set-up -------------------------------------------------------------------------------

void variable_tables_reset(int32_t global_count, int32_t instance_count)
{
    ++g_variable_tables_epoch;
    pointer_list_free_items(g_global_variable_names);
    pointer_list_resize(g_global_variable_names, global_count);
    pointer_list_free_items(g_instance_variable_names);
    // With object references globals and instance variables share one numbering: the shared
    // table covers the global slots too, so that every slot of the file can be reserved there.
    pointer_list_resize(g_instance_variable_names, g_gc_enabled ? std::max(global_count, instance_count) : instance_count);
    name_map_free(g_variable_name_map);
    g_variable_name_map.capacity = 128;
    strmap_init(g_variable_name_map);
}

int32_t variable_name_register(const char* name, int32_t kind, int32_t slot)
{
    if (!name) return VARIABLE_ID_UNKNOWN;
    switch (kind) {
    case VARIABLE_KIND_GLOBAL:
        if (slot >= 0 && slot < g_global_variable_names.capacity && list_items(g_global_variable_names)) {
            mem_free(g_global_variable_names.items[slot]);
            g_global_variable_names.items[slot] = name_dup(name);
            if (g_global_variable_names.used < slot + 1) g_global_variable_names.used = slot + 1;
        }
        // With object references the global object is numbered like every other object: its
        // variables hold their slots in the shared table, so that names the run time adds later
        // (its own property names among them) never take them, and lookups by name find them.
        // A name the map holds already (an instance variable of the same name) keeps the slot
        // it has there for lookups by name.
        if (g_gc_enabled) shared_name_store(name, slot, variable_name_slot_find(name) < 0);
        return VARIABLE_ID_USER_BASE + slot;
    case VARIABLE_KIND_INSTANCE:
        shared_name_store(name, slot, true);
        return VARIABLE_ID_USER_BASE + slot;
    case VARIABLE_KIND_LOCAL:
        return VARIABLE_ID_USER_BASE + slot;
    case VARIABLE_KIND_BY_NAME: {
        const int32_t g = global_name_find(name);
        if (g >= 0) return VARIABLE_ID_USER_BASE + g;
        const int32_t s = variable_name_slot_find(name);
        if (s >= 0) return VARIABLE_ID_USER_BASE + s;
        return builtin_variable_find(name);
    }
    default:
        return VARIABLE_ID_USER_BASE + slot;
    }
}

int32_t variable_id_by_name(const char* name)
{
    if (!name) return VARIABLE_ID_UNKNOWN;
    const int32_t b = builtin_variable_find(name);
    if (b >= 0) return b;
    return legacy_variable_find_or_add(name);
}

void variable_tables_free()
{
    ++g_variable_tables_epoch;
    pointer_list_free_items(g_global_variable_names);
    pointer_list_free_items(g_instance_variable_names);
    name_map_free(g_variable_name_map);
    for (int32_t i = 0; i < g_legacy_variable_names.count; ++i) mem_free(g_legacy_variable_names.names[i]);
    mem_free(g_legacy_variable_names.names);
    g_legacy_variable_names = {};
    // The naming scheme is the unloaded file's; the next data file sets its own.
    g_variable_names_legacy = false;
}

// --- Lookups --------------------------------------------------------------------------------

int32_t global_name_find(const char* name)
{
    if (!name) return -1;
    const PointerList& list = g_global_variable_names;
    for (int32_t i = 0; i < list.used && i < list.capacity; ++i) {
        const char* n = static_cast<const char*>(list.items[i]);
        if (n && std::strcmp(n, name) == 0) return i;
    }
    return -1;
}

int32_t variable_name_slot_find(const char* name)
{
    const int32_t at = strmap_find(g_variable_name_map, name);
    return at >= 0 ? int32_t(g_variable_name_map.entries[at].value) : -1;
}

int32_t variable_slot_find(ScriptObject* object, const char* name)
{
    if (is_old_mode_global(object)) return global_name_find(name);
    return variable_name_slot_find(name);
}

int32_t variable_slot_get(ScriptObject* object, const char* name)
{
    if (!name) return -1;
    if (is_old_mode_global(object)) {
        const int32_t g = global_name_find(name);
        return g >= 0 ? g : ptr_list_add(g_global_variable_names, name_dup(name));
    }
    return instance_variable_slot_get(name);
}

int32_t instance_variable_slot_get(const char* name)
{
    if (!name) return -1;
    const int32_t s = variable_name_slot_find(name);
    if (s >= 0) return s;
    char* copy = name_dup(name);
    const int32_t slot = ptr_list_add(g_instance_variable_names, copy);
    // The list owns `copy`; the map keeps its own copy, as registration does.
    strmap_insert(g_variable_name_map, name_dup(name), slot);
    return slot;
}

int32_t legacy_variable_find(const char* name)
{
    if (!name) return -1;
    for (int32_t i = 0; i < g_legacy_variable_names.count; ++i) {
        if (std::strcmp(g_legacy_variable_names.names[i], name) == 0) return VARIABLE_ID_USER_BASE + i;
    }
    return -1;
}

int32_t legacy_variable_find_or_add(const char* name)
{
    const int32_t id = legacy_variable_find(name);
    if (id >= 0) return id;
    LegacyVariableNames& l = g_legacy_variable_names;
    l.names = static_cast<char**>(mem_realloc_tracked(l.names, size_t(l.count + 1) * sizeof(char*), "variable_names", __LINE__));
    l.names[l.count] = name_dup(name);
    return VARIABLE_ID_USER_BASE + l.count++;
}

const char* legacy_variable_name(int32_t id)
{
    const int32_t i = id - VARIABLE_ID_USER_BASE;
    if (i < 0 || i >= g_legacy_variable_names.count) return VARIABLE_NAME_PLACEHOLDER;
    return g_legacy_variable_names.names[i];
}

namespace {

// The name of local slot `slot` in the list of `code_name`; null when the list or slot is absent.
const char* local_name(const char* code_name, int32_t slot, bool& list_found)
{
    CodeLocalsView locals;
    list_found = code_name && code_locals_find(code_name, locals);
    if (!list_found || slot < 0 || slot >= locals.count) return nullptr;
    return locals.names[slot];
}

}  // namespace

const char* variable_name_by_id(const char* code_name, int32_t specifier, int32_t id)
{
    if (id < VARIABLE_ID_USER_BASE) return builtin_variable_name(id);
    if (g_variable_names_legacy) return legacy_variable_name(id);
    const int32_t slot = id - VARIABLE_ID_USER_BASE;
    if (specifier == VARIABLE_KIND_GLOBAL) {
        if (slot < g_global_variable_names.used) return static_cast<const char*>(pointer_list_get(g_global_variable_names, slot));
        return VARIABLE_NAME_PLACEHOLDER;
    }
    if (specifier == VARIABLE_KIND_LOCAL || specifier == VARIABLE_KIND_STATIC) {
        bool found = false;
        const char* n = local_name(code_name, slot, found);
        if (!found && g_gc_enabled && code_name && g_variable_name_hooks.script_find &&
            g_variable_name_hooks.script_find(code_name) >= 0) {
            // A script's locals are listed under its name with a fixed prefix.
            char listed[4096];
            std::snprintf(listed, sizeof listed, "%s%s", SCRIPT_LOCALS_PREFIX, code_name);
            n = local_name(listed, slot, found);
        }
        return n ? n : VARIABLE_NAME_PLACEHOLDER;
    }
    if (specifier == VARIABLE_KIND_INSTANCE || specifier == VARIABLE_KIND_STACKTOP ||
        specifier == VARIABLE_KIND_ARGUMENT || specifier > VARIABLE_ID_USER_BASE) {
        if (slot < g_instance_variable_names.used) {
            const char* n = static_cast<const char*>(pointer_list_get(g_instance_variable_names, slot));
            if (n) return n;
        }
        const StrMap& m = g_variable_name_map;
        for (int32_t i = m.capacity - 1; i >= 0 && m.entries; --i) {
            if (m.entries[i].hash > 0 && m.entries[i].value == slot) return m.entries[i].key;
        }
        return VARIABLE_NAME_PLACEHOLDER;
    }
    return VARIABLE_NAME_PLACEHOLDER;
}

int32_t debug_variable_id_by_name(const char* name, int32_t kind, const char* running_code_name)
{
    if (!name) return -1;
    const int32_t b = builtin_variable_find(name);
    if (b >= 0) return b;
    if (kind == DEBUG_VARIABLE_INSTANCE || kind == DEBUG_VARIABLE_ANY) {
        const int32_t s = variable_name_slot_find(name);
        if (s >= 0) return VARIABLE_ID_USER_BASE + s;
    }
    if (kind == DEBUG_VARIABLE_GLOBAL || kind == DEBUG_VARIABLE_ANY) {
        const int32_t g = global_name_find(name);
        if (g >= 0) return VARIABLE_ID_USER_BASE + g;
    }
    if ((kind == DEBUG_VARIABLE_LOCAL || kind == DEBUG_VARIABLE_ANY) && running_code_name) {
        CodeLocalsView locals;
        if (code_locals_find(running_code_name, locals)) {
            for (int32_t i = 0; i < locals.count; ++i) {
                if (locals.names[i] && std::strcmp(locals.names[i], name) == 0) return VARIABLE_ID_USER_BASE + i;
            }
        }
    }
    return -1;
}

// --- Debug line tables -----------------------------------------------------------------------

const DebugLineEntry* debug_line_entry_find(const DebugLineEntry* table, int32_t byte_length, int32_t position)
{
    if (!table || byte_length < 8) return nullptr;
    const int32_t n = byte_length / 8;
    const DebugLineEntry* found = nullptr;
    for (int32_t i = 0; i < n && table[i].code_offset <= position; ++i) found = &table[i];
    return found;
}

namespace {

// Whether the line starting at `line` carries the source marker at its second to seventh byte.
bool line_has_marker(const char* line, const char* end)
{
    return end - line >= 7 && line[0] != '\n' && std::memcmp(line + 1, DEBUG_SOURCE_MARKER, 6) == 0;
}

}  // namespace

int32_t debug_source_line(const DebugLineEntry* entry, const char* text, char** name_out)
{
    if (!entry || !text) return -1;
    const int32_t length = int32_t(std::strlen(text));
    int32_t position = entry->source_position;
    if (position >= length) position = length - 1;
    if (position < 0) return -1;

    const char* p = text;
    const char* end = text + length;
    int32_t line_feeds = 0;
    for (int32_t chars = 0; chars < position && p < end; ++chars) {
        const uint32_t c = utf8_decode_next(p);
        if (c != '\n') continue;
        if (line_has_marker(p, end)) {
            // "#@line name 12": the name runs from the eighth byte to white space, then a number.
            const char* name = p + 7;
            const char* q = name;
            while (q < end && *q != ' ' && *q != '\t' && *q != '\r' && *q != '\n') ++q;
            const char* digits = q;
            while (digits < end && (*digits == ' ' || *digits == '\t')) ++digits;
            const int32_t number = int32_t(std::strtol(digits, nullptr, 10));
            if (name_out) {
                const size_t n = size_t(q - name);
                char* copy = static_cast<char*>(mem_alloc_tracked(n + 1, "variable_names", __LINE__, 0));
                std::memcpy(copy, name, n);
                copy[n] = '\0';
                *name_out = copy;
            }
            return number + line_feeds - 1;
        }
        ++line_feeds;
    }
    return line_feeds + 1;
}

const char* debug_source_line_text(const DebugLineEntry* entry, const char* text)
{
    static char buffer[256];
    if (!entry || !text) return "<no source line>";
    int32_t position = entry->source_position;
    const int32_t chars = utf8_length(text);
    if (position > chars - 1) position = chars - 1;
    const char* p = text;
    const char* line = text;
    for (int32_t i = 0; i < position && *p; ++i) {
        if (utf8_decode_next(p) == '\n') line = p;
    }
    char* out = buffer;
    for (const char* q = line; *q;) {
        const uint32_t c = utf8_decode_next(q);
        if (c == '\n' || (out - buffer) + utf8_encoded_length(c) + 1 > int32_t(sizeof buffer)) break;
        utf8_encode(out, c);
    }
    *out = '\0';
    return buffer;
}

bool code_locals_find(const char* code_name, CodeLocalsView& out)
{
    return g_variable_name_hooks.code_locals_find && g_variable_name_hooks.code_locals_find(code_name, out);
}
