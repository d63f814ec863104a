// tests/vm/element_access_test.cpp: element names, reads and stores by key on array and argument objects, and the element limit.
#include <gtest/gtest.h>

#include <string>

#include "runtime/convert.h"
#include "runtime/element_store.h"
#include "runtime/function_object.h"
#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "tests/support/oracle.h"
#include "tests/support/script_literal.h"
#include "tests/support/stdlib_world.h"
#include "vm/stdlib/array_object.h"
#include "vm/stdlib/element_access.h"

namespace {

using oracle::Result;

// A name counts as an element only if it consists of digits or is empty. Indexes up to 16777215
// are exact, and larger ones of any length settle at ELEMENT_LIMIT, so a huge name cannot alias a
// small element.
TEST(ElementAccess, ElementNamesAreReadWithAnOverflowCheck)
{
    const struct {
        const char* name;
        bool is_element;
        uint32_t index;
    } cases[] = {
        {"0", true, 0},
        {"", true, 0},  // the empty name is element 0
        {"007", true, 7},
        {"16777215", true, 16777215},
        {"16777216", true, ELEMENT_LIMIT},
        {"4294967297", true, ELEMENT_LIMIT},                    // would wrap to 1 in 32 bits
        {"18446744073709551617", true, ELEMENT_LIMIT},          // would wrap to 1 in 64 bits
        {"99999999999999999999999999999999999999", true, ELEMENT_LIMIT},
        {"1a", false, 0},
        {"-1", false, 0},
        {" 1", false, 0},
        {"length", false, 0},
    };
    for (const auto& c : cases) {
        // Starts from a value no row expects, so a function that returns true without writing the
        // index is caught. For names that are not elements the index is left unchecked.
        uint32_t index = 12345;
        EXPECT_EQ(element_name_index(c.name, &index), c.is_element) << c.name;
        if (c.is_element) {
            EXPECT_EQ(index, c.index) << c.name;
        }
    }
}

// Returns the value read as literal text and reports separately whether the key was answered. The
// two are distinct: a missing array element is answered with undefined, shown as "u", while
// "unset" means that nothing was written.
std::string read(StdlibWorld& w, const ScriptValue& object, const ScriptValue& key, bool* answered)
{
    (void)w;
    ScriptValue out;
    value_set_released(&out);
    // The result starts out unset, so a read that does not touch it is shown as "unset".
    value_init_unset(&out);
    *answered = array_object_get_or_get_property(&object, &key, &out);
    const std::string s = value_kind(&out) == VALUE_UNSET ? "unset" : literal::show(out);
    value_clear(&out);
    return s;
}

// In this table an array answers every key, giving undefined for misses and negative keys. A plain
// object answers only for a text key naming its own property.
TEST(ElementAccess, ReadsByKey)
{
    StdlibWorld w;
    ScriptValue array = literal::parse(w, "[1,'b',3]");
    ScriptValue plain = literal::parse(w, "{a:1}");
    ScriptObject* child = w.object();
    // The child has no properties of its own, so the name a is reachable only through its
    // prototype.
    child->prototype = plain.object;
    ScriptValue inherits;
    value_set_object(&inherits, child);
    const struct {
        const ScriptValue* object;
        const char* key;
        bool answered;
        const char* out;
    } cases[] = {
        {&array, "1", true, "'b'"},
        {&array, "1.9", true, "'b'"},  // a real key rounds toward zero
        {&array, "5", true, "u"},
        {&array, "-1", true, "u"},
        {&array, "undefined", true, "u"},
        {&array, "'2'", true, "3"},
        {&array, "'99999999999999999999'", true, "u"},  // past the limit: nothing to read
        {&plain, "'a'", true, "1"},
        {&plain, "'b'", false, "unset"},
        {&inherits, "'a'", false, "unset"},  // own properties only
        {&plain, "1", false, "unset"},
    };
    for (const auto& c : cases) {
        ScriptValue key = literal::parse(w, c.key);
        bool answered = false;
        // read fills in answered, so it has to run before the check on the next line.
        EXPECT_EQ(read(w, *c.object, key, &answered), c.out) << c.key;
        EXPECT_EQ(answered, c.answered) << c.key;
        value_clear(&key);
    }
    value_clear(&array);
    value_clear(&plain);
}

TEST(ElementAccess, StoresGrowTheArrayAndALongNameThrowsTheLimitsRangeError)
{
    StdlibWorld w;
    ScriptValue array = literal::parse(w, "[]");
    ScriptValue ten, value;
    value_set_released(&ten);
    value_set_real(&ten, 10);
    value_set_released(&value);
    value_set_real(&value, 4);
    // Storing at 10 in an empty array grows it to eleven slots, and slots 0 to 9 read as
    // undefined.
    ASSERT_TRUE(array_object_set_or_put(&array, &ten, &value));
    EXPECT_EQ(literal::show(array), "[u,u,u,u,u,u,u,u,u,u,4]");
    // A fractional or negative key, a key that is not a number and an object that is not an array
    // store nothing.
    ScriptValue plain = literal::parse(w, "{}");
    ScriptValue text;
    value_set_released(&text);
    value_set_string(&text, "3");
    for (double bad : {1.5, -1.0}) {
        // The key variable is reused with bad values. Stores are stricter than reads: 1.9 reads
        // element 1, but 1.5 is refused here instead of being rounded.
        value_set_real(&ten, bad);
        EXPECT_FALSE(array_object_set_or_put(&array, &ten, &value)) << bad;
    }
    // A text key is refused too, although the read test accepts '2' as element 2.
    EXPECT_FALSE(array_object_set_or_put(&array, &text, &value));
    value_set_real(&ten, 0);
    EXPECT_FALSE(array_object_set_or_put(&plain, &ten, &value));
    // Here the target is a plain number, so the function must check the kind before treating it as
    // an object.
    EXPECT_FALSE(array_object_set_or_put(&value, &ten, &value));
    EXPECT_EQ(literal::show(array), "[u,u,u,u,u,u,u,u,u,u,4]");
    value_clear(&text);
    value_clear(&plain);

    // A digit-only name of any width: a store past the limit throws instead of wrapping around.
    const Result r = oracle::run_native([&](ScriptValue*) {
        ScriptValue v;
        value_set_released(&v);
        value_set_real(&v, 1);
        // This goes through the property path by name, not the keyed store above. In 32 bits
        // 4294967297 would wrap to 1, so the slot count and contents are checked afterwards to
        // show that element 1 did not change.
        object_put(array.object, &v, "4294967297", false);
    });
    EXPECT_EQ(r.kind, Result::THROWN);
    EXPECT_EQ(r.text, "RangeError");
    EXPECT_EQ(object_element_store(array.object)->slot_count, 11) << "the element 1 is untouched";
    EXPECT_EQ(literal::show(array), "[u,u,u,u,u,u,u,u,u,u,4]");
    value_clear(&array);
}

TEST(ElementAccess, ArgumentObjectsReadAndStoreTheirElements)
{
    StdlibWorld w;
    ScriptValue args[2];
    value_set_released(&args[0]);
    value_set_released(&args[1]);
    value_set_string(&args[0], "first");
    value_set_real(&args[1], 2);
    ScriptValue arguments;
    value_set_released(&arguments);
    // Builds the arguments object from two values, so names 0 and 1 are its elements and 2 is the
    // first name past them.
    arguments_object_new(&arguments, nullptr, 2, args, true);
    ScriptObject* o = w.keep(arguments.object);

    ScriptValue out;
    object_get_property_value(o, &out, "1");
    EXPECT_EQ(literal::show(out), "2");
    value_clear(&out);
    // The hook answers for elements only, and leaving the value unset is how it passes a name on.
    object_get_own_first_hook(o, &out, "2");
    EXPECT_EQ(value_kind(&out), uint32_t(VALUE_UNSET)) << "name 2 goes to the ordinary lookup";
    value_clear(&out);

    // Name 0 replaces the first argument; name 2 defines an ordinary property.
    ScriptValue v;
    value_set_released(&v);
    value_set_real(&v, 9);
    object_put(o, &v, "0", false);
    object_put(o, &v, "2", false);
    // Unlike the array above, the store does not grow: name 2 is kept as an ordinary property, so
    // the count stays 2, the property read finds 9 and arguments_element(o, 2) is null.
    EXPECT_EQ(object_element_store(o)->slot_count, 2);
    EXPECT_EQ(literal::show(*arguments_element(o, 0)), "9");
    object_get_property_value(o, &out, "2");
    EXPECT_EQ(literal::show(out), "9");
    value_clear(&out);
    EXPECT_EQ(arguments_element(o, 2), nullptr);
    // The test still owns its original argument values after building the object, so it clears
    // them itself.
    value_clear(&args[0]);
    value_clear(&args[1]);
}

}  // namespace
