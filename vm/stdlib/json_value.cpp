// vm/stdlib/json_value.cpp: script values to json-c trees and json-c scalars to script values.
#include "vm/stdlib/json_value.h"

#include <json-c/json.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "runtime/run_state.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_array.h"

// Turns script values into json-c trees by recursion, and json-c scalars back into script values.
// Objects and marked containers go through the two encoder hooks, which call back into the same
// recursion with the same state. That state carries the open path, the depth and the stop flags,
// so a stop anywhere ends the whole walk.
JsonObjectEncoder g_json_object_encoder = nullptr;
JsonContainerEncoder g_json_container_encoder = nullptr;

namespace {

constexpr uint32_t MAP_MARKER = 0x80000000u;
constexpr uint32_t LIST_MARKER = 0x40000000u;

json_object* array_to_json(const ScriptValue* value, JsonEncodeState* state)
{
    const ValueArray* array = value->array;
    // The path holds only containers still being written, so an array that appears twice side by
    // side is written twice, and only one inside itself stops the walk.
    if (std::find(state->path.begin(), state->path.end(), array) != state->path.end()) {
        state->stopped = state->array_cycle = true;  // an array holding itself
        return nullptr;
    }
    json_object* out = json_object_new_array();
    if (!array) return out;
    state->path.push_back(array);
    // Rows are joined into one flat list: rows {1, 2} and {3} give [1, 2, 3].
    for (int32_t r = 0; r < array->row_count && !state->stopped; ++r) {
        const ValueArrayRow& row = array->rows[r];
        for (int32_t i = 0; i < row.count && !state->stopped; ++i)
            json_object_array_add(out, value_to_json(&row.items[i], state));
    }
    state->path.pop_back();
    return out;
}

}  // namespace

// A null return stands for JSON null as well as for a stopped walk, so the caller must look at
// state->stopped to tell them apart. A partly built tree may also come back after a stop, and the
// caller still has to release it.
json_object* value_to_json(const ScriptValue* value, JsonEncodeState* state)
{
    if (state->stopped) return nullptr;
    // Values are counted only when stop_on_quit is set, and the quit state is read once every
    // QUIT_CHECK_INTERVAL values.
    if (state->stop_on_quit && ++state->values % QUIT_CHECK_INTERVAL == 0 && run_state_quit_pending()) {
        state->stopped = state->quit = true;
        return nullptr;
    }
    if (value->kind & (MAP_MARKER | LIST_MARKER))
        return g_json_container_encoder ? g_json_container_encoder(value, state) : nullptr;
    switch (value_kind(value)) {
    case VALUE_REAL:
        if (state->non_finite_as_null && !std::isfinite(value->real)) return nullptr;
        return json_object_new_double(value->real);
    case VALUE_STRING: return json_object_new_string(value->text && value->text->text ? value->text->text : "");
    case VALUE_PTR: {
        // The text takes 19 bytes with its terminator: "0x", 16 digits and the zero.
        char text[24];
        std::snprintf(text, sizeof text, "0x%016" PRIxPTR, reinterpret_cast<uintptr_t>(value->ptr));
        return json_object_new_string(text);
    }
    case VALUE_UNDEFINED: return nullptr;
    case VALUE_INT32: return json_object_new_int(value->i32);
    case VALUE_INT64: return json_object_new_int64(value->i64);
    case VALUE_BOOL: return json_object_new_boolean(value->real != 0.0);
    case VALUE_ARRAY:
    case VALUE_OBJECT: {
        // Tested before the increment, so counting from 0 exactly JSON_DEPTH_LIMIT containers can
        // be open at once and the next one stops the walk.
        if (state->depth >= JSON_DEPTH_LIMIT) {
            state->stopped = state->too_deep = true;
            return nullptr;
        }
        ++state->depth;
        json_object* out = nullptr;
        if (value_kind(value) == VALUE_ARRAY) out = array_to_json(value, state);
        else if (g_json_object_encoder) out = g_json_object_encoder(value, state);
        --state->depth;
        return out;
    }
    default: return nullptr;
    }
}

void json_scalar_to_value(json_object* node, ScriptValue* out)
{
    switch (node ? json_object_get_type(node) : json_type_null) {
    case json_type_null: value_set_released(out); break;
    case json_type_boolean: value_set_released(out); value_set_real(out, json_object_get_boolean(node) ? 1.0 : 0.0); break;
    case json_type_double: value_set_released(out); value_set_real(out, json_object_get_double(node)); break;
    case json_type_int: {
        value_set_released(out);
        // Integers keep their 64 bits; above the signed range json-c holds them unsigned.
        const int64_t i = json_object_get_int64(node);
        // json-c clamps a larger unsigned value to INT64_MAX, so 9223372036854775808 arrives here
        // as that limit and is read again unsigned. A genuine INT64_MAX gives the same double
        // either way.
        if (i == INT64_MAX) value_set_real(out, static_cast<double>(json_object_get_uint64(node)));
        else value_set_real(out, static_cast<double>(i));
        break;
    }
    case json_type_string:
        value_set_released(out);
        value_set_string(out, json_object_get_string(node));
        break;
    // Objects and arrays leave `out` untouched; json_to_value handles them before it comes here.
    default: break;
    }
}
