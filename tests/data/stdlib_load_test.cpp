// tests/data/stdlib_load_test.cpp: reading the header of a game that enables the object model sets up the standard library.
#include <gtest/gtest.h>

#include "data/bytecode_link.h"
#include "runtime/property_engine.h"
#include "runtime/value.h"
#include "tests/data/load_fixture.h"
#include "tools/datafile/datafile_writer.h"
#include "vm/stdlib/error_classes.h"
#include "vm/stdlib/global_object.h"
#include "vm/stdlib/stdlib_setup.h"

namespace {

// Builds a small game in memory from a one-line header description, loads it, and checks which
// script globals exist afterwards. Apart from the name, the two headers differ only in
// flags=0x8000, the setting under test. An ASSERT inside load_game ends only that helper, so a
// test carries on after a failed load. Both tests finish with the container release because the
// globals outlive a single test.
void load_game(const char* header)
{
    std::vector<uint8_t> bytes = datafile::build(datafile::parse_description(header));
    g_link_resolver_test_seam = link_resolver_default();
    ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
}

TEST(StdlibLoad, TheObjectModelBringsTheStandardLibrary)
{
    load_game("header name=objects systems=1 flags=0x8000\n");
    ASSERT_TRUE(g_gc_enabled);
    // Fatal on null, since the next checks read through this pointer.
    ASSERT_NE(g_global_object, nullptr);
    EXPECT_NE(g_builtins_object, nullptr);
    EXPECT_EQ(g_global_object->outer_scope, g_builtins_object);
    ScriptValue self;
    EXPECT_EQ(object_get_property(g_global_object, &self, "global"), uint32_t(VALUE_OBJECT));
    EXPECT_EQ(self.object, g_global_object);
    ScriptValue type_error;
    EXPECT_EQ(object_get_property(g_global_object, &type_error, "TypeError"), uint32_t(VALUE_OBJECT));
    EXPECT_NE(g_type_error_prototype, nullptr);
    // The prototype checks below need the release first.
    load_fixture::global_container_release();
    EXPECT_EQ(g_object_prototype, nullptr) << "shut-down forgets the prototypes";
    EXPECT_EQ(g_type_error_prototype, nullptr);
}

TEST(StdlibLoad, WithoutTheObjectModelThereIsNone)
{
    load_game("header name=plain systems=1\n");
    EXPECT_FALSE(g_gc_enabled);
    EXPECT_EQ(g_object_prototype, nullptr);
    ScriptValue self;
    EXPECT_EQ(object_get_property(g_global_object, &self, "global"), uint32_t(VALUE_UNSET));
    load_fixture::global_container_release();
}

}  // namespace
