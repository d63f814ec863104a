// runtime/globals_saved_state.cpp: the global variables and the variable flags in a saved game.
#include "runtime/globals_saved_state.h"

#include <cstdlib>
#include <cstring>

#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/script_object.h"
#include "runtime/typed_buffer.h"
#include "runtime/variable_access.h"
#include "runtime/value_serialise.h"
#include "runtime/variable_registry.h"
#include "runtime/variable_targets.h"

namespace {

// Reads one 32-bit integer; false past the end.
bool read_int(TypedBuffer* buffer, int32_t& out)
{
    if (buffer->bytes_left() < 4) return false;
    ScriptValue v;
    // Set up before the read so that the value_clear below has a valid value to work on even when
    // the read fails.
    value_init_unset(&v);
    const bool ok = buffer->read_typed(BUFFER_S32, &v) == BUFFER_OK;
    out = ok ? int32_t(value_as_real(&v)) : 0;
    value_clear(&v);
    return ok;
}

// The global slots the standard library filled, by slot.
std::vector<uint8_t> s_library_globals;

}  // namespace

void globals_library_mark()
{
    // Cleared before the early return: without the collector or a global object no slot stays
    // marked, and globals_stage_apply then restores them all.
    s_library_globals.clear();
    ScriptObject* g = g_global_object;
    if (!g_gc_enabled || !g) return;
    object_variables_visit(g, INT32_MAX, [](int32_t slot, const ScriptValue*) {
        // Grows only as far as the highest slot visited: slot 5 coming first makes six entries, 0
        // to 4 zero. global_is_library answers false for slots past the end.
        if (size_t(slot) >= s_library_globals.size()) s_library_globals.resize(size_t(slot) + 1, 0);
        s_library_globals[size_t(slot)] = 1;
    });
}

bool global_is_library(int32_t slot)
{
    return slot >= 0 && size_t(slot) < s_library_globals.size() && s_library_globals[size_t(slot)];
}

int32_t globals_count() { return g_global_variable_names.capacity; }

void globals_write(TypedBuffer* buffer)
{
    const int32_t n = globals_count();
    buffer_write_int32(buffer, n);
    ScriptValue unset;
    value_init_unset(&unset);
    for (int32_t i = 0; i < n; ++i) {
        const ScriptValue* slot = nullptr;
        if (ScriptObject* g = g_global_object)
            slot = g->slots ? (i < g->capacity ? &g->slots[i] : nullptr) : object_slot_lookup(g, i);
        // A slot that does not exist is still written, as an unset value, so the stream holds
        // exactly n values and a value's position is its slot number.
        value_write_to_buffer(slot ? slot : &unset, buffer);
    }
    buffer_write_int32(buffer, g_variable_flags.count);
    for (int32_t i = 0; i < g_variable_flags.count; ++i) buffer_write_int32(buffer, g_variable_flags.bytes[i]);
}

void GlobalsStage::release()
{
    // The destructor and globals_stage_apply both end here; the vectors are left empty, so a
    // second call finds nothing to clear.
    for (ScriptValue& v : values) value_clear(&v);
    values.clear();
    flags.clear();
}

bool globals_stage_read(TypedBuffer* buffer, GlobalsStage& stage, std::string& error)
{
    stage.release();
    int32_t n = 0;
    if (!read_int(buffer, n)) {
        error = "the stream ends before the global variables";
        return false;
    }
    // The count must match exactly, since values are matched to slots by position alone. This also
    // keeps a damaged count from sizing the reserve below.
    if (n != globals_count()) {
        error = "the saved game holds " + std::to_string(n) + " global variables; this game has " +
                std::to_string(globals_count());
        return false;
    }
    stage.values.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        ScriptValue v;
        value_init_unset(&v);
        value_set_undefined(&v);
        // On failure only v is cleared here; the values already staged stay with the stage until
        // its release.
        if (buffer->bytes_left() < 4 || !value_read_from_buffer(&v, buffer)) {
            value_clear(&v);
            error = "global variable " + std::to_string(i) + " is broken or cut short";
            return false;
        }
        // v is not cleared after this: the stage now owns what it holds.
        stage.values.push_back(v);
    }
    int32_t m = 0;
    // The product is taken in 64 bits: a count of 1073741824 needs 4294967296 bytes, which would
    // wrap to 0 in 32 bits and pass the check.
    if (!read_int(buffer, m) || m < 0 || int64_t(m) * 4 > buffer->bytes_left()) {
        error = "the variable flag count does not fit the bytes left";
        return false;
    }
    stage.flags.resize(size_t(m));
    for (int32_t i = 0; i < m; ++i) {
        int32_t f = 0;
        // The result can be ignored: the count was checked against the bytes left, and a failed
        // read sets f to 0, which leaves the flag clear.
        read_int(buffer, f);
        stage.flags[size_t(i)] = f != 0 ? 1 : 0;
    }
    return true;
}

void globals_stage_apply(GlobalsStage& stage)
{
    if (ScriptObject* g = g_global_object) {
        GcHolder holder(g);  // the restored arrays are the global object's
        for (size_t i = 0; i < stage.values.size(); ++i) {
            // The skipped value stays in the stage and is cleared by the release at the end.
            if (global_is_library(int32_t(i))) continue;
            ScriptValue* slot = object_slot_at(g, int32_t(i));
            if (slot) saved_value_restore(slot, &stage.values[i]);
        }
    }
    const int32_t m = int32_t(stage.flags.size());
    // The flags take the saved count, which, unlike the global count, is not compared with this
    // game's.
    variable_flags_resize(m);
    if (m > 0 && g_variable_flags.bytes) std::memcpy(g_variable_flags.bytes, stage.flags.data(), size_t(m));
    stage.release();
}

// Reads the globals a saved game holds.
bool globals_read(TypedBuffer* buffer)
{
    GlobalsStage stage;
    std::string error;
    if (!globals_stage_read(buffer, stage, error)) {
        // Reported without ending the game: nothing has been changed.
        runtime_error(("Saved game: " + error).c_str(), false);
        return false;
    }
    globals_stage_apply(stage);
    return true;
}
