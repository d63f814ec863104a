// tests/net/extensions_test.cpp: extension packages on writer-made games: the EXTN chunk read
// and bound, byte code calling extension functions, init and final functions at game start and
// end, broken chunks refused, and a mutation fuzz of the chunk reader.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "data/extension_packages.h"
#include "data/load_error.h"
#include "data/post_load.h"
#include "data/room_store.h"
#include "net/extensions.h"
#include "net/native_calls.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/variable_registry.h"
#include "runtime/value_array.h"
#include "runtime/variable_targets.h"
#include "runtime/run_state.h"
#include "tests/data/load_fixture.h"
#include "tests/world/written_game.h"
#include "tools/datafile/extension_writer.h"
#include "tools/datafile/room_writer.h"
#include "vm/code_object.h"
#include "world/events/event_dispatch.h"
#include "world/frame/game_run.h"
#include "world/rooms/room_change.h"
#include "world/start/startup.h"

namespace {

using datafile::ExtensionFileDesc;
using datafile::ExtensionFunctionDesc;
using datafile::ExtensionPackageDesc;

const char* const LIBRARY = NATIVE_TEST_LIBRARY;

// A room whose one instance calls ext_sum2 (1.5, 2) and ext_shout ("hi") in its create event,
// keeping the results in two globals; a script that marks a third global.
const char* const GAME = R"(
header name=extensions systems=1 rooms=0
function ext_sum2
function ext_shout
asm
.global sum
.global shout
.global marked
.code make
push.d 2
conv.d.v
push.d 1.5
conv.d.v
call.i ext_sum2 2
pop.v.v global.sum
push.s "hi"
conv.s.v
call.i ext_shout 1
pop.v.v global.shout
exit.i
.code mark
pushi.e 1
pop.v.i global.marked
exit.i
end
script marker mark
object caller
event create 0 make
room first
instance 0 0 caller
)";

// The same globals and script without calls of extension functions.
const char* const PLAIN_GAME = R"(
header name=plain systems=1 rooms=0
asm
.global sum
.global shout
.global marked
.code mark
pushi.e 1
pop.v.i global.marked
exit.i
end
script marker mark
object idle
room first
instance 0 0 idle
)";

// Describes one extension function. Kinds here are 1 for a text and 2 for a real, for arguments
// and result alike, unlike extcall_define, where a real is 0. Mixing up the two numberings would
// bind a different shape.
ExtensionFunctionDesc function(const char* name, int32_t id, const char* external, std::vector<int32_t> kinds,
                               int32_t result = 2)
{
    ExtensionFunctionDesc f;
    f.name = name;
    f.id = id;
    f.external_name = external;
    f.argument_kinds = std::move(kinds);
    f.result_kind = result;
    return f;
}

// One package with one file on the test library.
std::vector<ExtensionPackageDesc> one_package(std::vector<ExtensionFunctionDesc> functions, const char* init = "",
                                              const char* final = "")
{
    ExtensionFileDesc file;
    file.name = LIBRARY;
    file.init_name = init;
    file.final_name = final;
    file.functions = std::move(functions);
    ExtensionPackageDesc p;
    p.name = "Tracer";
    p.files.push_back(file);
    return {p};
}

// The ids 3, 7, 1 and 0 do not follow the order of the list, so a lookup by position instead of by
// id would reach another function. Each name also differs from the library's entry name.
std::vector<ExtensionFunctionDesc> game_functions()
{
    return {function("ext_sum2", 3, "native_sum_2", {2, 2}),
            function("ext_shout", 7, "native_shape_22", {1}, 1),
            function("ext_init", 1, "native_trace_init", {}), function("ext_final", 0, "native_trace_final", {})};
}

// Reads the trace kept inside the library through a definition of its own, without going through
// the extension tables. This works because definitions on one path share one loaded library, so
// the init and final calls made by the packages show up here.
std::string trace_text()
{
    const int32_t id = extcall_define(LIBRARY, "native_trace_text", 0, 0, nullptr, true);
    ScriptValue r;
    value_set_released(&r);
    extcall_invoke(id, 0, nullptr, &r);
    std::string s = r.text && r.text->text ? r.text->text : "";
    value_clear(&r);
    return s;
}

// Slots follow the order of the .global lines: 0 is sum, 1 is shout and 2 is marked. A failed read
// gives -999 and a value that is not a real gives -998, neither of which a test expects.
double global_real(int32_t slot)
{
    ScriptValue v;
    value_init_unset(&v);
    if (!global_variable_get(VARIABLE_ID_USER_BASE + slot, ARRAY_INDEX_NONE, &v)) return -999;
    const double d = value_kind(&v) == VALUE_REAL ? v.real : -998;
    value_clear(&v);
    return d;
}

class Extensions : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_no_dialogs = true;
        g_error_abort_pending = 0;
        g_exit_code = 0;
        trace_text();
        // The trace is data of the library and not of the fixture, so it is cleared explicitly
        // before each test.
        const int32_t clear = extcall_define(LIBRARY, "native_trace_clear", 0, 0, nullptr, false);
        ScriptValue r;
        value_set_released(&r);
        extcall_invoke(clear, 0, nullptr, &r);
    }
    void TearDown() override
    {
        // Things are taken down from the user to the used: first the game, then the packages and
        // their binding, and last the libraries that the bound functions live in.
        written_game::unload();
        extension_packages_clear();
        extension_binding_clear();
        extcall_reset();
        g_error_abort_pending = 0;
        g_error_shown = 0;
    }
    // Writes the game with the packages, loads it and runs the post-load chain.
    bool load(const std::vector<ExtensionPackageDesc>& packages, const char* text = GAME)
    {
        const datafile::WorldDesc world = datafile::parse_world_description(text);
        bytes = datafile::build_with_extensions(world.game, packages, nullptr,
                                                [&world](const datafile::GameDesc& d, datafile::Manifest* m) {
                                                    // The builder calls back with its own version of the
                                                    // game part. It is put into a copy of the parsed
                                                    // world, so the rooms and objects of the description
                                                    // stay as they were.
                                                    datafile::WorldDesc w = world;
                                                    w.game = d;
                                                    return datafile::build_world(w, m);
                                                });
        // The resolver is set before loading, because the post-load chain follows at once. That
        // chain is skipped when the load itself fails.
        g_link_resolver_test_seam = link_resolver_default();
        return load_fixture::load(bytes) && data_file_post_load();
    }
    // The written image is a member and not a local of load, so it still exists while the test
    // runs the game.
    std::vector<uint8_t> bytes;
};

TEST_F(Extensions, ByteCodeCallsBoundFunctionsAndInitFinalRunAtEveryStartAndEnd)
{
    ASSERT_TRUE(load(one_package(game_functions(), "ext_init", "ext_final"))) << load_error_text();
    EXPECT_EQ(extension_find_id("ext_sum2"), 3);
    EXPECT_EQ(extension_arg_count(3), 2);
    // Id 2 lies between declared ids but belongs to no function, so it must report an unknown
    // count and not that of a neighbour.
    EXPECT_EQ(extension_arg_count(2), FUNCTION_ARGC_UNKNOWN);
    int32_t id = 0;
    ASSERT_TRUE(function_id_by_name("ext_shout", &id));
    // The function id seen by byte code is 500000 plus the declared id, here 500000 + 7.
    EXPECT_EQ(id, 500007);

    ASSERT_TRUE(game_start());
    // The second argument counts twice, so the order matters: (1.5, 2) gives 2.25 + 1.5 + 4 =
    // 7.75, while swapped arguments would give 7.25. The byte code pushes the 2 first, as the
    // first argument is the one pushed last.
    EXPECT_EQ(global_real(0), 2.25 + 1.5 + 2 * 2) << "native_sum_2 (1.5, 2) through FunctionId 500003";
    ScriptValue shout;
    value_init_unset(&shout);
    ASSERT_TRUE(global_variable_get(VARIABLE_ID_USER_BASE + 1, ARRAY_INDEX_NONE, &shout));
    ASSERT_EQ(value_kind(&shout), VALUE_STRING);
    EXPECT_STREQ(shout.text->text, "3329.5") << "0.5 + the text weight of \"hi\" (104 * 31 + 105), as a text result";
    value_clear(&shout);
    game_end_run();
    ASSERT_TRUE(game_start());  // a restart: final, then init again
    game_end_run();
    // Two starts and two ends must leave exactly two pairs. A final function skipped at the first
    // end, or an init run only once, would change this text.
    EXPECT_EQ(trace_text(), "init;final;init;final;");
}

TEST_F(Extensions, BindingEdgeCases)
{
    // Count 0: one-entry tables, every call answers false.
    ASSERT_TRUE(load({}, PLAIN_GAME)) << load_error_text();
    ScriptValue r;
    value_set_released(&r);
    // Without packages even id 0 must be refused, though the tables are not empty then; -1 checks
    // the lower bound.
    EXPECT_FALSE(extension_call(0, 0, nullptr, &r));
    EXPECT_FALSE(extension_call(-1, 0, nullptr, &r));

    // 17 declared arguments: read, not bound, every call answers the real 0; the same name in a
    // second package gives the first package's id; a reserved package is dropped.
    std::vector<ExtensionPackageDesc> packages = one_package(
        {function("ext_zero", 0, "native_sum_0", {}), function("ext_many", 2, "native_sum_16", std::vector<int32_t>(17, 2)),
         function("ext_same", 4, "native_sum_0", {})});
    // A slot left empty after them keeps a fresh record, which binds nothing over id 0.
    packages[0].files[0].functions.push_back(ExtensionFunctionDesc{});
    packages[0].files[0].functions.back().empty = true;
    ExtensionPackageDesc second = packages[0];
    // The second package is a copy whose function list is replaced, so ext_same is declared twice
    // with different ids, 4 and 5, and a lookup by name must settle on one of them.
    second.name = "Second";
    second.files[0].functions = {function("ext_same", 5, "native_sum_1", {2})};
    ExtensionPackageDesc reserved = packages[0];
    reserved.name = EXTENSION_RESERVED_PACKAGE;
    reserved.files[0].functions = {function("ext_reserved", 6, "native_sum_0", {})};
    packages.push_back(second);
    packages.push_back(reserved);
    ASSERT_TRUE(load(packages, PLAIN_GAME)) << load_error_text();
    // A dropped package keeps its position as a null entry, so the size is still 3. Code that
    // walks this list has to check each pointer.
    ASSERT_EQ(g_extension_packages.size(), 3u);
    EXPECT_EQ(g_extension_packages[0]->files[0].functions[1].argument_count, 17);
    EXPECT_EQ(g_extension_packages[0]->files[0].functions[1].argument_kind(16), 2);
    // The count of -1 marks the record of an empty slot, which sets it apart from a function
    // declared with no arguments.
    EXPECT_EQ(g_extension_packages[0]->files[0].functions[3].argument_count, -1);
    // The result is set to 5 before each call, so an answer of 0 can be told from a call that left
    // the result alone.
    value_set_real(&r, 5);
    EXPECT_TRUE(extension_call(0, 0, nullptr, &r));
    // native_sum_0 returns 0.25. The empty slot comes later in the same list, and if it were bound
    // it would take over id 0.
    EXPECT_EQ(r.real, 0.25) << "ext_zero stays bound";
    EXPECT_EQ(extension_arg_count(0), 0);
    EXPECT_EQ(g_extension_packages[2], nullptr) << "the reserved package was dropped";
    EXPECT_EQ(extension_find_id("ext_reserved"), -1);
    EXPECT_EQ(extension_find_id("ext_same"), 4);
    std::vector<ScriptValue> args(17);
    for (ScriptValue& a : args) value_set_real(&a, 1);
    value_set_real(&r, 5);
    // The count is the declared 17, but no native call takes more than 16 arguments. The id is
    // still declared, so the call answers true with a real 0, unlike the false for an id that is
    // not known.
    EXPECT_TRUE(extension_call(2, 17, args.data(), &r));
    EXPECT_EQ(r.real, 0.0);
    // A call with a count other than the declared one answers the real 0 without calling.
    value_set_real(&r, 5);
    EXPECT_TRUE(extension_call(5, 0, nullptr, &r));
    EXPECT_EQ(r.real, 0.0);
    value_set_real(&r, 5);
    EXPECT_TRUE(extension_call(5, 1, args.data(), &r));
    // Here the count matches, and the function returns 1.25 + 1. Id 5 therefore works although the
    // name ext_same leads to id 4.
    EXPECT_EQ(r.real, 2.25);
    EXPECT_FALSE(extension_call(3, 0, nullptr, &r)) << "an id no function declared";
}

TEST_F(Extensions, InitNamesAScriptFirstAndAnUnknownInitStopsTheStart)
{
    // The script wins over an extension function of the same name.
    ASSERT_TRUE(load(one_package({function("marker", 0, "native_trace_init", {})}, "marker", ""), PLAIN_GAME))
        << load_error_text();
    ASSERT_TRUE(game_start());
    // Slot 2 is set only by the script, and the empty trace below shows that the library's
    // function of the same name did not run as well.
    EXPECT_EQ(global_real(2), 1.0);
    EXPECT_EQ(trace_text(), "");
    game_end_run();
    // The second half needs a fresh state, so the fixture's own steps are run by hand in between.
    // The framework still runs TearDown once more at the end, which means it must cope with being
    // repeated.
    TearDown();
    SetUp();

    ASSERT_TRUE(load(one_package({}, "nothing_of_that_name", ""), PLAIN_GAME));
    EXPECT_FALSE(game_start());
    EXPECT_EQ(g_exit_code, 1);
    ASSERT_NE(g_last_error_text, nullptr);
    // The report has to name the missing function, so that a start stopped for some other reason
    // does not pass.
    EXPECT_NE(std::string(g_last_error_text->text).find("nothing_of_that_name"), std::string::npos);
}

TEST_F(Extensions, BrokenChunksAreLoadErrors)
{
    // One broken chunk. A case either changes the description before it is written or patches the
    // finished bytes at the chunk's offset; the one it does not use stays empty and is skipped.
    struct Case {
        const char* what;
        std::function<void(std::vector<ExtensionPackageDesc>&)> change;
        std::function<void(std::vector<uint8_t>&, uint32_t chunk)> patch;
    };
    // The patches rely on this layout: the chunk begins with the package count, followed by the
    // offset of the first package. A package begins with the offset of a text and has its file
    // count 12 bytes in. The upper id limit is tried just one past the maximum as well as at the
    // largest signed number.
    const Case cases[] = {
        {"negative id", [](auto& p) { p[0].files[0].functions[0].id = -1; }, nullptr},
        {"id past the limit", [](auto& p) { p[0].files[0].functions[0].id = EXTENSION_ID_MAX + 1; }, nullptr},
        {"huge id", [](auto& p) { p[0].files[0].functions[0].id = 0x7FFFFFFF; }, nullptr},
        {"package count past the chunk", nullptr, [](auto& b, uint32_t c) { datafile::poke_u32(b, c, 1000000); }},
        {"package offset outside the chunk", nullptr, [](auto& b, uint32_t c) { datafile::poke_u32(b, c + 4, 8); }},
        {"negative package count", nullptr, [](auto& b, uint32_t c) { datafile::poke_u32(b, c, 0xFFFFFFFF); }},
        {"file count past the chunk", nullptr,
         [](auto& b, uint32_t c) { datafile::poke_u32(b, datafile::peek_u32(b, c + 4) + 12, 0x40000000); }},
        {"text outside the file", nullptr,
         [](auto& b, uint32_t c) { datafile::poke_u32(b, datafile::peek_u32(b, c + 4), 0xFFFFFF00); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new package, so a change made for one cannot reach the next.
        std::vector<ExtensionPackageDesc> p = one_package({function("ext_a", 1, "native_sum_0", {})});
        if (c.change) c.change(p);
        const datafile::WorldDesc world = datafile::parse_world_description("header name=broken\n");
        datafile::Manifest m;
        bytes = datafile::build_with_extensions(world.game, p, &m);
        uint32_t chunk = 0;
        for (const auto& ch : m.chunks)
            if (ch.tag == "EXTN") chunk = ch.offset;
        // The offset stays 0 when the manifest has no such chunk; going on would patch the start
        // of the file instead.
        ASSERT_NE(chunk, 0u);
        if (c.patch) c.patch(bytes, chunk);
        g_link_resolver_test_seam = link_resolver_default();
        EXPECT_FALSE(load_fixture::load(bytes));
        // The message must mention the chunk, which shows that the load was refused there and not
        // for some other fault in this very small game.
        EXPECT_NE(std::string(load_error_text()).find("EXTN"), std::string::npos) << load_error_text();
    }
}

TEST_F(Extensions, MutatedChunksNeverCrashTheReader)
{
    // With a fixed seed a crash comes back in the same round with the same bytes.
    std::mt19937 rng(101);
    const datafile::WorldDesc world = datafile::parse_world_description("header name=fuzz\n");
    datafile::Manifest manifest;
    std::vector<ExtensionPackageDesc> p = one_package(game_functions(), "ext_init", "ext_final");
    // The package is in the chunk twice, so the reader also meets repeated names and ids.
    p.push_back(p[0]);
    const std::vector<uint8_t> file_bytes = datafile::build_with_extensions(world.game, p, &manifest);
    uint32_t chunk = 0, length = 0;
    for (const auto& ch : manifest.chunks)
        if (ch.tag == "EXTN") chunk = ch.offset, length = ch.length;
    ASSERT_GT(length, 0u);
    for (int round = 0; round < 3000; ++round) {
        // Each round starts from the unbroken bytes, so changes do not pile up over the rounds.
        std::vector<uint8_t> m = file_bytes;
        // Changes one to four bytes, since the limit is drawn again at each step and k = 4 can no
        // longer pass. One byte in three takes any value and the others stay below 64, which keeps
        // many counts and offsets small enough for the reader to go deeper before it stops.
        for (int k = 0; k < 1 + int(rng() % 4); ++k) m[chunk + rng() % length] = uint8_t(rng() % 3 == 0 ? rng() : rng() % 64);
        // The region covers the whole file with the bounds of the chunk inside it, as offsets in
        // the chunk refer to positions in the file.
        ImageRegion r{m.data(), uint32_t(m.size()), chunk, length};
        load_error_clear();
        // The answer is ignored, because a changed chunk may still be valid. The test passes when
        // all 3000 rounds come back without a crash.
        extension_chunk_load(r);
    }
    extension_packages_clear();
}

}  // namespace
