// io/ds_json.cpp: maps and lists to and from JSON through json-c.
#include "io/ds_json.h"

#include <json-c/json.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "io/ds_list.h"
#include "io/ds_map.h"
#include "io/ds_nested.h"
#include "io/ds_registry.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_text.h"
#include "vm/stdlib/json_value.h"

namespace {

// Both wrap the text as it stands under the fixed key: one for top-level arrays, one for
// everything else that is not an object (and for the second try after a failed parse).
constexpr const char* ARRAY_TEMPLATE = "{\"default\":%s}";
constexpr const char* OTHER_TEMPLATE = "{\"default\": %s }";

// The container id a marked value names: reals truncate; other kinds name nothing.
int64_t marked_id(const ScriptValue* v)
{
    switch (value_kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL: return (v->real > -1.0 && v->real < 2147483648.0) ? static_cast<int64_t>(v->real) : -1;
    case VALUE_INT32: return v->i32;
    case VALUE_INT64: return v->i64;
    default: return -1;
    }
}

// Enters a container once per path and up to the depth limit; false (the walk stopped) otherwise.
bool enter(const void* container, JsonEncodeState* state)
{
    if (std::find(state->path.begin(), state->path.end(), container) != state->path.end()) {
        state->stopped = state->array_cycle = true;
        return false;
    }
    if (state->depth >= JSON_DEPTH_LIMIT) {
        state->stopped = state->too_deep = true;
        return false;
    }
    state->path.push_back(container);
    ++state->depth;
    return true;
}

void leave(JsonEncodeState* state)
{
    state->path.pop_back();
    --state->depth;
}

// While a document is decoded (under the lock) slots are only taken, never freed, so each new
// container's search for the lowest free slot starts after the last one taken; a large document
// then claims its slots in linear time. Cleared at each outermost decode.
struct DecodeCursor {
    int32_t depth = 0;
    int32_t map_from = 0;
    int32_t list_from = 0;
} g_cursor;

// The objects and arrays of a tree (the node itself included).
void count_containers(json_object* node, int64_t& objects, int64_t& arrays)
{
    if (json_object_is_type(node, json_type_object)) {
        ++objects;
        json_object_object_foreach(node, key, member)
        {
            (void)key;
            count_containers(member, objects, arrays);
        }
    } else if (json_object_is_type(node, json_type_array)) {
        ++arrays;
        const size_t n = json_object_array_length(node);
        for (size_t i = 0; i < n; ++i) count_containers(json_object_array_get_idx(node, i), objects, arrays);
    }
}

// Grows a slot table once for what a document will claim, so a large one does not grow it 16
// slots at a time.
template <typename T>
void reserve_slots(DsSlotTable<T>& table, int64_t more)
{
    const int64_t need = int64_t(table.count) + more;
    if (need <= table.capacity || need > INT32_MAX - 16) return;
    const int32_t capacity = int32_t((need + 15) / 16 * 16);
    T** grown = new T*[capacity]();
    for (int32_t i = 0; i < table.count; ++i) grown[i] = table.slots[i];
    delete[] table.slots;
    table.slots = grown;
    table.capacity = capacity;
}

// Opened by every conversion: the outermost one resets the cursors and reserves the slots of the
// whole tree it is given.
struct DecodeScope {
    explicit DecodeScope(json_object* tree)
    {
        if (g_cursor.depth++ > 0) return;
        g_cursor.map_from = g_cursor.list_from = 0;
        int64_t objects = 0, arrays = 0;
        count_containers(tree, objects, arrays);
        reserve_slots(g_ds_maps, objects);
        reserve_slots(g_ds_lists, arrays);
    }
    ~DecodeScope() { --g_cursor.depth; }
};

int32_t claim_map_slot(DsMap* map)
{
    const int32_t id = ds_slot_alloc_from(g_ds_maps, g_cursor.map_from);
    g_ds_maps.slots[id] = map;
    g_cursor.map_from = id + 1;
    return id;
}

int32_t claim_list_slot(DsList* list)
{
    const int32_t id = ds_slot_alloc_from(g_ds_lists, g_cursor.list_from);
    g_ds_lists.slots[id] = list;
    g_cursor.list_from = id + 1;
    return id;
}

// A value for a JSON node: objects and arrays become new marked containers.
void node_to_value(json_object* node, ScriptValue* out)
{
    switch (node ? json_object_get_type(node) : json_type_null) {
    case json_type_object:
        value_set_real(out, json_object_to_map(node));
        out->kind |= VALUE_MARK_MAP;
        break;
    case json_type_array:
        value_set_real(out, json_array_to_list(node, nullptr));
        out->kind |= VALUE_MARK_LIST;
        break;
    default: json_scalar_to_value(node, out); break;
    }
}

json_object* array_of(json_object* node, const char* key)
{
    json_object* array = node;
    if (key && (!node || !json_object_object_get_ex(node, key, &array))) return nullptr;
    return json_object_is_type(array, json_type_array) ? array : nullptr;
}

// Integers beyond 64 bits, which json-c would clamp, are given a fraction so they read as the
// nearest real of their digits. Strings (either quote) are skipped.
std::string widen_long_integers(const char* text)
{
    std::string out;
    const size_t n = std::strlen(text);
    out.reserve(n);
    char quote = 0;
    for (size_t i = 0; i < n;) {
        const char c = text[i];
        if (quote) {
            out += c;
            if (c == '\\' && i + 1 < n) out += text[++i];
            else if (c == quote) quote = 0;
            ++i;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            out += c;
            ++i;
            continue;
        }
        const bool starts_number = (c >= '0' && c <= '9') || (c == '-' && i + 1 < n && text[i + 1] >= '0' && text[i + 1] <= '9');
        const bool in_word = i > 0 && (std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '.' ||
                                       text[i - 1] == '_');
        if (!starts_number || in_word) {
            out += c;
            ++i;
            continue;
        }
        size_t end = i + (c == '-' ? 1 : 0);
        while (end < n && text[end] >= '0' && text[end] <= '9') ++end;
        const bool integral = end >= n || (text[end] != '.' && text[end] != 'e' && text[end] != 'E');
        out.append(text + i, end - i);
        if (integral) {
            std::string digits(text + i + (c == '-' ? 1 : 0), text + end);
            digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
            const char* limit = c == '-' ? "9223372036854775808" : "18446744073709551615";
            const size_t limit_len = std::strlen(limit);
            if (digits.size() > limit_len || (digits.size() == limit_len && digits > limit)) out += ".0";
        }
        i = end;
    }
    return out;
}

// json-c's lax grammar, trailing text ignored, nesting up to the depth limit.
json_object* parse_lax(const char* text)
{
    const std::string widened = widen_long_integers(text);
    json_tokener* tokener = json_tokener_new_ex(JSON_DEPTH_LIMIT + 1);  // json-c allows one level fewer than its limit
    if (!tokener) return nullptr;
    json_object* tree = json_tokener_parse_ex(tokener, widened.c_str(), -1);
    if (json_tokener_get_error(tokener) != json_tokener_success) {
        json_object_put(tree);
        tree = nullptr;
    }
    json_tokener_free(tokener);
    return tree;
}

std::string wrapped(const char* format, const std::string& text)
{
    std::string out = format;
    out.replace(out.find("%s"), 2, text);
    return out;
}

}  // namespace

json_object* ds_json_encode_container(const ScriptValue* marked, JsonEncodeState* state)
{
    DsLockGuard guard;
    const int64_t id = marked_id(marked);
    if (marked->kind & VALUE_MARK_MAP) {
        if (DsMap* map = ds_slot_get(g_ds_maps, id)) return ds_map_to_json(map, state);
        return nullptr;
    }
    if (DsList* list = ds_slot_get(g_ds_lists, id)) return ds_list_to_json(list, state);
    return nullptr;
}

json_object* ds_map_to_json(DsMap* map, JsonEncodeState* state)
{
    DsLockGuard guard;
    if (!enter(map, state)) return nullptr;
    json_object* out = json_object_new_object();
    const DsMapTable* t = map->table;
    for (int32_t b = 0; b <= t->mask && !state->stopped; ++b)
        for (DsMapNode* n = t->buckets[b].head; n && !state->stopped; n = n->next) {
            const ScriptValue* key = &n->entry.key;
            json_object* member = value_to_json(&n->entry.value, state);
            if (value_kind(key) == VALUE_STRING) {
                json_object_object_add(out, key->text && key->text->text ? key->text->text : "", member);
            } else {
                TextBuilder text{nullptr, 0, 0};
                value_append_text(&text, key);
                json_object_object_add(out, text.buffer ? text.buffer : "", member);
                text_builder_free(&text);
            }
        }
    leave(state);
    return out;
}

json_object* ds_list_to_json(DsList* list, JsonEncodeState* state)
{
    DsLockGuard guard;
    if (!enter(list, state)) return nullptr;
    json_object* out = json_object_new_array();
    for (int32_t i = 0; i < list->count && !state->stopped; ++i)
        json_object_array_add(out, value_to_json(&list->items[i], state));
    leave(state);
    return out;
}

bool ds_map_to_json_text(int64_t map_index, std::string& text, JsonEncodeState* state)
{
    DsLockGuard guard;
    DsMap* map = ds_slot_get(g_ds_maps, map_index);
    if (!map) return false;
    JsonEncodeState own;
    if (!state) state = &own;
    json_object* tree = ds_map_to_json(map, state);
    const bool done = !state->stopped && tree;
    if (done) text = json_object_to_json_string(tree);
    json_object_put(tree);
    return done;
}

void json_object_fill_map(json_object* object, DsMap* map)
{
    DsLockGuard guard;
    DecodeScope scope(object);
    json_object_object_foreach(object, key, member)
    {
        if (!member || json_object_is_type(member, json_type_null)) continue;
        ScriptValue k, v;
        value_set_released(&k);
        value_set_released(&v);
        value_set_string(&k, key);
        node_to_value(member, &v);
        // A duplicate key keeps the pair already there; a container made for the refused value goes.
        if (!ds_map_insert(map, &k, &v)) {
            ds_nested_destroy(&v);
            g_cursor.map_from = g_cursor.list_from = 0;  // a slot was freed
        }
        value_clear(&k);
        value_clear(&v);
    }
}

int32_t json_object_to_map(json_object* object)
{
    DsLockGuard guard;
    DecodeScope scope(object);
    DsMap* map = ds_map_new_detached();
    const int32_t id = claim_map_slot(map);
    // json-c keeps one member per name, so a new map needs no search for an equal key.
    json_object_object_foreach(object, key, member)
    {
        if (!member || json_object_is_type(member, json_type_null)) continue;
        ScriptValue k, v;
        value_set_released(&k);
        value_set_released(&v);
        value_set_string(&k, key);
        node_to_value(member, &v);
        ds_map_append_absent(map, &k, &v);
        value_clear(&k);
        value_clear(&v);
    }
    return id;
}

void json_array_fill_list(json_object* node, const char* key, DsList* list)
{
    json_object* array = array_of(node, key);
    if (!array) return;
    DsLockGuard guard;
    DecodeScope scope(array);
    const size_t n = json_object_array_length(array);
    for (size_t i = 0; i < n; ++i) {
        ScriptValue v;
        value_set_released(&v);
        node_to_value(json_object_array_get_idx(array, i), &v);
        ds_list_add(list, &v);
        value_clear(&v);
    }
}

int32_t json_array_to_list(json_object* node, const char* key)
{
    DsLockGuard guard;
    DecodeScope scope(array_of(node, key));
    DsList* list = ds_list_new_detached();
    const int32_t id = claim_list_slot(list);
    json_array_fill_list(node, key, list);
    return id;
}

int32_t json_parse_to_map(const char* text, int64_t map_index)
{
    if (!text) return -1;
    DsLockGuard guard;
    json_object* tree = parse_lax(text);
    if (!tree) return -1;
    int32_t result = -1;
    if (map_index < 0) {
        result = json_object_is_type(tree, json_type_object) ? json_object_to_map(tree) : -1;
    } else if (DsMap* map = ds_slot_get(g_ds_maps, map_index)) {
        if (json_object_is_type(tree, json_type_object)) json_object_fill_map(tree, map);
    }
    json_object_put(tree);
    return result;
}

int32_t json_parse_to_list(const char* text, const char* key, int64_t list_index)
{
    if (!text) return -1;
    DsLockGuard guard;
    json_object* tree = parse_lax(text);
    if (!tree) return -1;
    int32_t result = -1;
    json_object* array = array_of(tree, key);
    if (array && json_object_array_length(array) > 0) {
        if (list_index < 0) result = json_array_to_list(array, nullptr);
        else if (DsList* list = ds_slot_get(g_ds_lists, list_index)) json_array_fill_list(array, nullptr, list);
    }
    json_object_put(tree);
    return result;
}

void builtin_json_encode(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    std::string text;
    if (argc >= 1) {
        const int64_t id = marked_id(&args[0]);
        DsLockGuard guard;
        // The text goes back to the running code: a quit request may stop a long encoding.
        JsonEncodeState state;
        state.stop_on_quit = true;
        if (ds_slot_get(g_ds_maps, id) && !ds_map_to_json_text(id, text, &state) && !state.quit)
            g_log_debug->print("json_encode: map %lld holds itself or nests deeper than %d levels\n",
                               static_cast<long long>(id), JSON_DEPTH_LIMIT);
    }
    value_set_string(result, text.c_str());
}

void builtin_json_decode(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    value_set_real(result, -1);
    if (argc < 1) return;
    std::string text;
    const ScriptValue* arg = &args[0];
    switch (value_kind(arg)) {
    case VALUE_STRING: text = arg->text && arg->text->text ? arg->text->text : ""; break;
    case VALUE_REAL:
    case VALUE_BOOL:
    case VALUE_INT32:
    case VALUE_INT64: {
        char number[54];
        const double d = value_kind(arg) == VALUE_INT32 ? arg->i32 : value_kind(arg) == VALUE_INT64 ? double(arg->i64) : arg->real;
        std::snprintf(number, sizeof number, "%.17g", d);
        text = number;
        break;
    }
    default: return;
    }
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    const size_t first = text.find_first_not_of(" \t\r\n\f\v");
    const size_t last = text.find_last_not_of(" \t\r\n\f\v");
    const bool object = first != std::string::npos && text[first] == '{' && text[last] == '}';
    const bool array = first != std::string::npos && text[first] == '[' && text[last] == ']';
    if (!object) text = wrapped(array ? ARRAY_TEMPLATE : OTHER_TEMPLATE, text);
    DsLockGuard guard;
    json_object* tree = parse_lax(text.c_str());
    if (!tree) tree = parse_lax(wrapped(OTHER_TEMPLATE, text).c_str());
    if (!tree || !json_object_is_type(tree, json_type_object)) {
        json_object_put(tree);
        return;
    }
    value_set_real(result, json_object_to_map(tree));
    json_object_put(tree);
}
