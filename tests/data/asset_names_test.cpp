// tests/data/asset_names_test.cpp: the object of asset names that a game under the collector sees after loading.
#include <gtest/gtest.h>

#include "data/bytecode_link.h"
#include "data/post_load.h"
#include "data/room_store.h"
#include "runtime/gc.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "tests/data/load_fixture.h"
#include "tools/datafile/room_writer.h"
#include "vm/stdlib/stdlib_setup.h"

namespace {

std::vector<uint8_t> g_bytes;

void release()
{
    load_fixture::global_container_release();
    room_store_free();
    asset_stores_free();
}

void load_world(const char* text)
{
    g_bytes = datafile::build_world(datafile::parse_world_description(text));
    g_link_resolver = link_resolver_default();
    ASSERT_TRUE(load_fixture::load(g_bytes)) << load_error_text();
}

const char* const GAME = R"(
asm
.code nop
exit.i
end
script helper nop
object walker
object keeper
room meadow
room river
)";

TEST(AssetNames, EveryNameOfTheStoresHoldsItsIndexUnderTheCollector)
{
    load_world((std::string("header name=names systems=1 flags=0x8000") + GAME).c_str());
    ASSERT_TRUE(g_gc_enabled);
    ScriptValue* stored = object_find_slot(g_global_object, ASSET_NAMES_PROPERTY);
    ASSERT_NE(stored, nullptr);
    ScriptObject* names = stored->object;
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->prototype, g_object_prototype) << "a plain object of the standard library";
    const struct {
        const char* name;
        double index;
    } cases[] = {{"walker", 0}, {"keeper", 1}, {"helper", 0}, {"meadow", 0}, {"river", 1}};
    for (const auto& c : cases) {
        ScriptValue* v = object_find_slot(names, c.name);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_EQ(v->real, c.index) << c.name;
    }
    EXPECT_EQ(object_find_slot(names, "nothing"), nullptr);
    release();
}

TEST(AssetNames, WithoutTheCollectorThereIsNone)
{
    load_world((std::string("header name=names systems=1") + GAME).c_str());
    EXPECT_EQ(object_find_slot(g_global_object, ASSET_NAMES_PROPERTY), nullptr);
    release();
}

}  // namespace
