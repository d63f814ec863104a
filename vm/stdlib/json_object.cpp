// vm/stdlib/json_object.cpp: the JSON standard object.
#include "vm/stdlib/json_object.h"

#include <json-c/json.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "vm/stdlib/json_value.h"
#include "runtime/convert.h"
#include "runtime/element_store.h"
#include "runtime/gc.h"
#include "runtime/property_engine.h"
#include "runtime/property_iterator.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "vm/stdlib/array_object.h"
#include "vm/stdlib/error_classes.h"
#include "vm/stdlib/native_function.h"
#include "vm/stdlib/result_array.h"

namespace {

const char* const JSON_CLASS_NAME = "JSON";
constexpr uint32_t JSON_ATTRIBUTES_METHOD = VALUE_FLAG_WRITABLE | VALUE_FLAG_CONFIGURABLE;
constexpr uint32_t ATTRIBUTES_ALL = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_WRITABLE | VALUE_FLAG_CONFIGURABLE;

const char* const MSG_JSON_NOT_TEXT = "JSON.parse: the argument cannot be converted to a text";
const char* const MSG_UNEXPECTED = "JSON.parse: unexpected text at byte offset %d";
const char* const MSG_INCOMPLETE = "JSON.parse: the text ends before the value is complete";
const char* const MSG_CYCLE = "JSON.stringify: the value contains itself";
const char* const MSG_TOO_DEEP = "JSON: the value is nested too deeply";

// The tokener is strict (ECMA-262's grammar: no comments, no single quotes, no trailing commas,
// no bare words) and allows JSON_DEPTH_LIMIT levels.
constexpr int JSON_TOKENER_FLAGS = JSON_TOKENER_STRICT;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The JSON number grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool json_number_ok(const char* p, const char* end)
{
    if (p < end && *p == '-') ++p;
    if (p == end) return false;
    if (*p == '0') ++p;
    else if (*p >= '1' && *p <= '9') while (p < end && is_digit(*p)) ++p;
    else return false;
    if (p < end && *p == '.') {
        if (++p == end || !is_digit(*p)) return false;
        while (p < end && is_digit(*p)) ++p;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-')) ++p;
        if (p == end || !is_digit(*p)) return false;
        while (p < end && is_digit(*p)) ++p;
    }
    return p == end;
}

// What the tokener does not check itself: json-c's strict mode still takes leading zeros, a
// point without digits after it, NaN and Infinity and raw control characters in strings, and reads integers beyond 64 bits clamped. The
// scan finds the first such item (its byte offset, or -1)
// and the ends of integers too long for 64 bits, which are then read as reals.
struct NumberScan {
    int64_t bad_offset = -1;
    std::vector<size_t> long_integer_ends;
};

NumberScan scan_numbers(const char* s, size_t n)
{
    NumberScan scan;
    bool in_string = false;
    for (size_t i = 0; i < n; ++i) {
        const char c = s[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            else if (static_cast<unsigned char>(c) < 0x20) {  // control characters must be escaped
                scan.bad_offset = static_cast<int64_t>(i);
                return scan;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
            continue;
        }
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            // The only bare words are true, false and null (the tokener also takes NaN and Infinity).
            size_t j = i;
            while (j < n && ((s[j] >= 'a' && s[j] <= 'z') || (s[j] >= 'A' && s[j] <= 'Z'))) ++j;
            const std::string word(s + i, j - i);
            if (word != "true" && word != "false" && word != "null") {
                scan.bad_offset = static_cast<int64_t>(i);
                return scan;
            }
            i = j - 1;
            continue;
        }
        if (c != '-' && !is_digit(c)) continue;
        size_t j = i;
        bool integer = true;
        int digits = 0;
        while (j < n && (is_digit(s[j]) || s[j] == '-' || s[j] == '+' || s[j] == '.' || s[j] == 'e' || s[j] == 'E')) {
            if (is_digit(s[j])) ++digits;
            else if (s[j] != '-') integer = false;
            ++j;
        }
        if (!json_number_ok(s + i, s + j)) {
            scan.bad_offset = static_cast<int64_t>(i);
            return scan;
        }
        if (integer && digits > 18) scan.long_integer_ends.push_back(j);
        i = j - 1;
    }
    return scan;
}

void array_to_array_object(json_object* array, ScriptValue* out)
{
    const int32_t n = static_cast<int32_t>(json_object_array_length(array));
    result_array_new(out, n);
    gc_root_push(out->object);
    for (int32_t i = 0; i < n; ++i) {
        ScriptValue element;
        value_set_released(&element);
        json_to_value(json_object_array_get_idx(array, i), &element);
        result_array_put(out->object, i, &element, VALUE_FLAG_WRITABLE | VALUE_FLAG_CONFIGURABLE);
        value_clear(&element);
    }
    gc_root_pop();
}

void object_to_script_object(json_object* object, ScriptValue* out)
{
    ScriptObject* target = plain_object_new();
    value_set_object(out, target);
    gc_root_push(target);
    json_object_object_foreach(object, key, member)
    {
        ScriptValue value;
        value_set_released(&value);
        json_to_value(member, &value);
        value.flags = ATTRIBUTES_ALL;
        object_set_value(target, key, &value, ATTRIBUTES_ALL);
        value_clear(&value);
    }
    gc_root_pop();
}

// An array object as a JSON array, as a parse of that array gives it back: its elements from 0 to
// its length, read from its element store; a hole (an element never set) is written as null.
json_object* array_object_to_json(ScriptObject* array, JsonEncodeState* state)
{
    json_object* out = json_object_new_array();
    // No game code runs while the value is written (no getter is called), so the store stays as it is.
    const ScriptObject* store = object_element_store(array);
    const int32_t length = store ? store->slot_count : 0;
    for (int32_t i = 0; i < length && !state->stopped; ++i) {
        const ScriptValue* element = &store->slots[i];
        json_object_array_add(out, value_kind(element) == VALUE_UNSET ? nullptr : value_to_json(element, state));
    }
    return out;
}

// The object encoder of value_to_json. An array object is written as a JSON array; any other
// object as its enumerable own properties, no prototypes, no internal names; an accessor
// property gives its accessor object (no getter runs).
json_object* script_object_to_json(const ScriptValue* object_value, JsonEncodeState* state)
{
    ScriptObject* object = object_value->object;
    if (!object) return nullptr;
    if (std::find(state->path.begin(), state->path.end(), object) != state->path.end()) {
        script_throw_type_error(MSG_CYCLE);
        state->stopped = true;
        return nullptr;
    }
    state->path.push_back(object);
    if (object_is_array(object)) {
        json_object* out = array_object_to_json(object, state);
        state->path.pop_back();
        return out;
    }
    json_object* out = json_object_new_object();
    PropertyIterator iterator;
    property_iterator_init(&iterator, object);
    for (;;) {
        ScriptValue name;
        value_set_released(&name);
        if (!property_iterator_step(&iterator, &name)) break;
        const char* key = name.text && name.text->text ? name.text->text : "";
        ScriptValue value;
        value_init_unset(&value);
        object_get_property(object, &value, key);
        if (value_kind(&value) == VALUE_UNSET) value_set_released(&value);
        json_object* member = value_to_json(&value, state);
        value_clear(&value);
        if (state->stopped) {
            json_object_put(member);
            value_clear(&name);
            break;
        }
        json_object_object_add(out, key, member);
        value_clear(&name);
    }
    state->path.pop_back();
    return out;
}

// One run of the strict tokener over the text and its terminating zero (a number that ends the
// text completes only on it).
json_object* tokenize(const char* text, size_t length, json_tokener_error* error, size_t* end)
{
    json_tokener* tokener = json_tokener_new_ex(JSON_DEPTH_LIMIT);
    json_tokener_set_flags(tokener, JSON_TOKENER_FLAGS);
    json_object* tree = json_tokener_parse_ex(tokener, text, static_cast<int>(length + 1));
    *error = json_tokener_get_error(tokener);
    *end = json_tokener_get_parse_end(tokener);
    json_tokener_free(tokener);
    return tree;
}

}  // namespace

void json_to_value(json_object* node, ScriptValue* out)
{
    switch (node ? json_object_get_type(node) : json_type_null) {
    case json_type_object: object_to_script_object(node, out); break;
    case json_type_array: array_to_array_object(node, out); break;
    default: json_scalar_to_value(node, out); break;
    }
}

void json_object_setup()
{
    g_json_object_encoder = script_object_to_json;
    ScriptObject* json = plain_object_new();
    gc_root_push(json);
    json->class_name = JSON_CLASS_NAME;
    object_set_object(json, "parse", native_function_object_new(json_parse_native, 0, false), JSON_ATTRIBUTES_METHOD);
    object_set_object(json, "stringify", native_function_object_new(json_stringify_native, 0, false),
                      JSON_ATTRIBUTES_METHOD);
    if (g_global_object) object_set_object(g_global_object, JSON_CLASS_NAME, json, 0);
    gc_root_pop();
}

void json_parse_native(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    ScriptValue undefined, text;
    value_set_released(&undefined);
    value_set_released(&text);
    const int32_t code = value_to_string(&text, argc > 0 ? &args[0] : &undefined);
    if (code == CONVERT_THROWN) return;
    if (code == CONVERT_NONE || value_kind(&text) != VALUE_STRING) {
        value_clear(&text);
        script_throw_type_error(MSG_JSON_NOT_TEXT);
        return;
    }
    const char* s = text.text && text.text->text ? text.text->text : "";
    const size_t length = std::strlen(s);
    const NumberScan scan = scan_numbers(s, length);
    if (scan.bad_offset >= 0) {
        value_clear(&text);
        char message[1024];
        std::snprintf(message, sizeof message, MSG_UNEXPECTED, static_cast<int>(scan.bad_offset));
        script_throw_syntax_error(message);
        return;
    }
    json_tokener_error error = json_tokener_success;
    size_t end = 0;
    json_object* tree = nullptr;
    if (!scan.long_integer_ends.empty()) {
        // Integers past 64 bits are read as reals (the nearest double, as for any number).
        std::string widened;
        size_t from = 0;
        for (size_t at : scan.long_integer_ends) {
            widened.append(s + from, at - from);
            widened += ".0";
            from = at;
        }
        widened.append(s + from, length - from);
        tree = tokenize(widened.c_str(), widened.size(), &error, &end);
        if (error != json_tokener_success) {
            json_object_put(tree);
            tree = nullptr;
        }
    }
    if (!tree) tree = tokenize(s, length, &error, &end);  // offsets of errors are those of the text itself
    if (error == json_tokener_error_depth || end < length || error != json_tokener_success) {
        json_object_put(tree);
        value_clear(&text);
        if (error == json_tokener_error_depth) {
            script_throw_range_error(MSG_TOO_DEEP);
        } else if (end < length) {
            // The tokener stopped before the end: an error there, or more after a complete value.
            char message[1024];
            std::snprintf(message, sizeof message, MSG_UNEXPECTED, static_cast<int>(end));
            script_throw_syntax_error(message);
        } else {
            script_throw_syntax_error(MSG_INCOMPLETE);
        }
        return;
    }
    value_clear(&text);
    value_clear(result);
    json_to_value(tree, result);
    json_object_put(tree);
}

void json_stringify_native(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    ScriptValue undefined;
    value_set_released(&undefined);
    JsonEncodeState state;
    state.stop_on_quit = true;
    state.non_finite_as_null = true;  // a NaN or an infinity would make the text unreadable by JSON.parse
    json_object* tree = value_to_json(argc > 0 ? &args[0] : &undefined, &state);
    if (state.stopped) {
        json_object_put(tree);
        // Stopped by a quit request: no result and no error, the running code stops now.
        if (state.quit) return;
        if (state.too_deep) script_throw_range_error(MSG_TOO_DEEP);
        else if (state.array_cycle) script_throw_type_error(MSG_CYCLE);  // objects threw their own
        return;
    }
    const char* text =
        tree ? json_object_to_json_string_ext(tree, JSON_C_TO_STRING_SPACED | JSON_C_TO_STRING_NOSLASHESCAPE) : "null";
    value_set_string(result, text);
    json_object_put(tree);
}
