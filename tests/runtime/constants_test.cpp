// tests/runtime/constants_test.cpp: named constants: adding, finding, trimming and defining option constants.
#include "runtime/constants.h"

#include <gtest/gtest.h>

#include <cstring>

#include "data/game_options.h"
#include "data/general_info.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "runtime/value.h"

// Exercises the table of named constants by adding entries and reading them back, either through
// constant_find, which ignores case, or through asset_index_by_name, which matches case and fills
// a value the caller supplies. The table and the two option-constant lists are global, so the
// fixture empties them after each test and no entry reaches the next one.
extern bool g_no_dialogs;

namespace {

struct Constants : ::testing::Test {
    void SetUp() override { g_no_dialogs = true; }
    void TearDown() override
    {
        constants_free();
        g_option_constant_names.clear();
        g_option_constant_values.clear();
    }
};

// The fallback equals no value expected in these tests, so a missing constant fails a comparison
// instead of dereferencing null.
double real_of(const ScriptValue* v) { return v ? v->real : -12345.0; }

}  // namespace

TEST_F(Constants, NewestWinsAndFindIgnoresCaseButAssetLookupDoesNot)
{
    constant_add_real("speed_max", 4);
    constant_add_real("Speed_Max", 9);
    EXPECT_EQ(real_of(constant_find("speed_max")), 9);
    EXPECT_EQ(real_of(constant_find("SPEED_MAX")), 9);
    EXPECT_EQ(constant_find("speed"), nullptr);

    ScriptValue out;
    value_set_released(&out);
    // Both spellings are separate entries. The exact match reaches the older 4, while
    // constant_find above returns the newer 9.
    EXPECT_TRUE(asset_index_by_name("speed_max", &out));
    EXPECT_EQ(out.real, 4);
    // A failed lookup still writes its destination: the earlier 4 is replaced by a real -1.
    EXPECT_FALSE(asset_index_by_name("SPEED_MAX", &out));
    EXPECT_EQ(value_kind(&out), VALUE_REAL);
    EXPECT_EQ(out.real, -1);
}

TEST_F(Constants, StringConstantsKeepTheirOwnText)
{
    char text[] = "hello";
    constant_add_string("greeting", text);
    // The caller's buffer now reads "jello", so finding "hello" below shows that the constant
    // holds its own copy.
    text[0] = 'j';
    const ScriptValue* v = constant_find("greeting");
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(value_kind(v), VALUE_STRING);
    EXPECT_STREQ(v->text->text, "hello");
    ScriptValue out;
    value_set_released(&out);
    ASSERT_TRUE(asset_index_by_name("greeting", &out));
    EXPECT_EQ(out.text, v->text);   // the copy shares the text by reference
    value_clear(&out);
}

TEST_F(Constants, IdentifiersAndTrimming)
{
    struct Case { const char* text; bool valid; };
    const Case ids[] = {{"", false}, {"_", true}, {"a1_b", true}, {"1a", false}, {"a-b", false}, {"é", false}};
    for (const Case& c : ids) EXPECT_EQ(identifier_is_valid(c.text), c.valid) << c.text;

    struct Trim { const char* text; const char* trimmed; };
    // The two bytes of é are stripped from both ends like blanks, while the inner space of "a b"
    // stays.
    const Trim trims[] = {{"  name\t\n", "name"}, {"\xC3\xA9x\xC3\xA9", "x"}, {"   ", TEXT_TRIM_DEFAULT}, {"a b", "a b"}};
    char* slot = nullptr;
    for (const Trim& t : trims) {
        text_trim_copy(&slot, t.text);
        ASSERT_NE(slot, nullptr);
        EXPECT_STREQ(slot, t.trimmed) << t.text;
    }
    // A null source leaves the slot null, so no copy remains to be released at the end.
    text_trim_copy(&slot, nullptr);
    EXPECT_EQ(slot, nullptr);
}

TEST_F(Constants, DefiningOptionConstants)
{
    EXPECT_TRUE(constant_define_name("  level_count ", "99"));
    const ScriptValue* v = constant_find("level_count");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->real, 0);   // the value text is not used
    EXPECT_FALSE(constant_define_name("9lives", "1"));
    EXPECT_EQ(constant_find("9lives"), nullptr);

    g_option_constant_names = {"first", "2nd", "third"};
    g_option_constant_values = {"1", "2", "3"};
    // "2nd" starts with a digit and is refused. "first" stays defined, since a failure does not
    // undo earlier entries.
    EXPECT_FALSE(constants_define_all());   // stops at the second
    EXPECT_NE(constant_find("first"), nullptr);
    EXPECT_EQ(constant_find("third"), nullptr);
}

TEST_F(Constants, BuiltinConstantsIncludeTheBooleanWords)
{
    constants_register_builtin();
    constants_register_header_groups();
    EXPECT_EQ(real_of(constant_find("true")), 1);
    EXPECT_EQ(real_of(constant_find("FALSE")), 0);
    EXPECT_EQ(real_of(constant_find("VK_LEFT")), 37);
    EXPECT_EQ(real_of(constant_find("native_caller_cleans")), 12);

    // With native library calls disabled their two constants are left out.
    constants_free();
    // The flag has to be set before registration, and it is put back at once because it is global.
    g_dynamic_calls_off = true;
    constants_register_builtin();
    constants_register_header_groups();
    g_dynamic_calls_off = false;
    EXPECT_EQ(constant_find("native_callee_cleans"), nullptr);
    EXPECT_EQ(constant_find("native_caller_cleans"), nullptr);
    EXPECT_NE(constant_find("true"), nullptr);
}
