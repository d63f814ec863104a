// tests/data/asset_fixture.h: a written game with objects, scripts and timelines, loaded in-process, and small helpers around it.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "data/bytecode_link.h"
#include "data/chunk_container.h"
#include "data/load_error.h"
#include "data/post_load.h"
#include "runtime/error.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "runtime/variable_targets.h"
#include "runtime/variable_registry.h"
#include "tests/data/load_fixture.h"
#include "tools/asm/bytecode_asm.h"
#include "tools/datafile/objects_writer.h"
#include "runtime/run_state.h"

namespace asset_fixture {

/// A game description built from byte-code listings and asset lists.
struct Game {
    AsmModule module;
    datafile::GameDesc desc;
    datafile::AssetsDesc assets;
    std::vector<datafile::CodeDesc> extra_codes;  ///< appended after the assembled codes
    std::vector<uint8_t> bytes;

    Game() { desc.header->format_version = 17; }

    /// Assembles a listing; its codes become CODE entries in order, its globals VARI globals.
    void code(const std::string& listing)
    {
        AsmError err;
        ASSERT_TRUE(asm_assemble(listing, {}, module, err)) << err.line << ": " << err.message;
    }
    int32_t index_of(const std::string& name) const
    {
        for (size_t i = 0; i < module.codes.size(); ++i)
            if (module.codes[i].name == name) return int32_t(i);
        ADD_FAILURE() << "no code " << name;
        return -1;
    }
    int32_t global_slot(const std::string& name) const
    {
        for (size_t i = 0; i < module.globals.size(); ++i)
            if (module.globals[i] == name) return int32_t(i);
        ADD_FAILURE() << "no global " << name;
        return -1;
    }

    /// Writes the file and runs both chunk passes over it. False with the load error set.
    bool load()
    {
        desc.codes.clear();
        for (const AsmCode& c : module.codes) {
            datafile::CodeDesc d;
            d.name = c.name;
            for (size_t i = 0; i + 4 <= c.bytes.size(); i += 4) {
                uint32_t w;
                std::memcpy(&w, c.bytes.data() + i, 4);
                d.words.push_back(w);
            }
            d.locals = uint16_t(c.locals_count);
            d.arguments = uint16_t(c.argument_word());
            desc.codes.push_back(d);
        }
        desc.codes.insert(desc.codes.end(), extra_codes.begin(), extra_codes.end());
        desc.variables.clear();
        for (size_t i = 0; i < module.globals.size(); ++i) desc.variables.push_back({module.globals[i], -5, int32_t(i)});
        bytes = datafile::build_with_assets(desc, assets);
        g_link_resolver_test_seam = link_resolver_default();
        return load_fixture::load(bytes);
    }

    void set_global(const std::string& name, double value)
    {
        ScriptValue v;
        value_set_released(&v);
        value_set_real(&v, value);
        global_variable_set(VARIABLE_ID_USER_BASE + global_slot(name), ARRAY_INDEX_NONE, &v);
    }
    double global(const std::string& name)
    {
        ScriptValue out;
        value_init_unset(&out);
        global_variable_get(VARIABLE_ID_USER_BASE + global_slot(name), ARRAY_INDEX_NONE, &out);
        const double d = (value_kind(&out) == VALUE_REAL || value_kind(&out) == VALUE_BOOL) ? out.real : -12345;
        value_clear(&out);
        return d;
    }
};

/// Puts the error and room-request state back after a test that raised errors.
inline void error_state_reset()
{
    g_error_abort_pending = 0;
    g_error_happened = 0;
    g_errors_trapped = 0;
    g_room_request = ROOM_REQUEST_NONE;
}

/// Frees the stores a load filled and puts the error state back (end of every test).
inline void world_reset()
{
    asset_stores_free();
    error_state_reset();
}

inline ScriptValue real(double d)
{
    ScriptValue v;
    value_set_released(&v);
    value_set_real(&v, d);
    return v;
}

}  // namespace asset_fixture
