// tests/runtime/property_engine_test.cpp: the property engine's edge cases as one table, element stores, for-in shadowing and the get-own ownership rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "runtime/element_store.h"
#include "runtime/function_object.h"
#include "runtime/property_engine.h"
#include "runtime/property_iterator.h"
#include "runtime/runtime_globals.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/variable_registry.h"

namespace {

// The errors the engine raised through its hooks, in order ("TypeError", "RangeError").
std::vector<std::string> g_thrown;

// The hooks record an error and return, so the engine carries on after raising it. The tests can
// thus check both the error and the state it left behind.
class PropertyEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime_globals_init();
        variable_tables_reset(0, 4);
        g_thrown.clear();
        // Mechanism test: the thrown errors are a fake that records them instead of unwinding.
        g_property_engine_hooks.throw_type_error = [](const char*) { g_thrown.push_back("TypeError"); };
        g_property_engine_hooks.throw_range_error = [](const char*) { g_thrown.push_back("RangeError"); };
    }
    void TearDown() override
    {
        for (int32_t i = 0; i < g_live_objects.capacity; ++i)
            if (ScriptObject* o = g_live_objects.objects[i]) object_release(o, false);
        object_free_list_clear();
        // Tests never release their objects themselves. After the walk above, a count other than
        // zero means that an object survived its release or that the table's bookkeeping is off.
        EXPECT_EQ(g_live_objects.count, 0);
        g_property_engine_hooks = PropertyEngineHooks{};
        variable_tables_free();
    }
};

// The object needs no release by the caller, since TearDown finds it in the live-object table.
ScriptObject* plain(ScriptObject* prototype = nullptr)
{
    ScriptObject* o = object_alloc(0, VALUE_UNSET, false);
    o->class_name = OBJECT_CLASS_NAME;
    o->prototype = prototype;
    object_hooks_set_standard(o);
    return o;
}

// An array object as the engine sees one: the Array class name and an element store whose
// elements 0..length-1 are the reals 0, 10, 20, ... with the attribute word 7 of literals.
ScriptObject* array(int32_t length, int32_t capacity)
{
    // The elements live in a separate store object attached to the array. Puts go to the store,
    // and its slot_count grows with them to become the length.
    ScriptObject* a = plain();
    a->class_name = ARRAY_CLASS_NAME;
    ScriptObject* store = element_store_new(capacity);
    object_element_store_set(a, store);
    for (int32_t i = 0; i < length; ++i) {
        ScriptValue v;
        value_init_unset(&v);
        value_set_real(&v, 10.0 * i);
        array_object_put_index(store, i, &v);
        // Set on the slot after the put, so the word is 7 whatever the put left there.
        store->slots[i].flags = 7;
    }
    return a;
}

// The attribute word adds 1 for enumerable, 2 for configurable and 4 for writable, so the default
// 7 has all three. It is written last, after the setter.
ScriptValue real(double d, uint32_t attributes = 7)
{
    ScriptValue v;
    value_init_unset(&v);
    value_set_real(&v, d);
    v.flags = attributes;
    return v;
}

// Returns the engine's code, which the table below pins down: 1 when the property was stored, 0
// for a quiet refusal, 2 for a refusal with the throw flag set.
int32_t define(ScriptObject* o, const char* name, double d, uint32_t attributes, bool throw_flag = true)
{
    ScriptValue v = real(d, attributes);
    return object_define_own_property(o, name, &v, throw_flag);
}

// A real prints as value/word, so 5 with only the enumerable bit becomes "5/1". Undefined and
// booleans print without their word, so a case that cares about attributes needs a real.
std::string describe(const ScriptValue* v)
{
    if (!v) return "absent";
    switch (value_kind(v)) {
    case VALUE_UNSET: return "unset";
    case VALUE_UNDEFINED: return "undefined";
    case VALUE_REAL: {
        char buf[32];
        // Only the three attribute bits are shown; other bits in flags do not disturb the expected
        // text.
        std::snprintf(buf, sizeof buf, "%g/%u", v->real, v->flags & 7);
        return buf;
    }
    case VALUE_BOOL: return v->real != 0 ? "true" : "false";
    default: return "kind " + std::to_string(value_kind(v));
    }
}

// Looks at the object itself and not its prototypes: "unset" means no own property, even where an
// inherited one exists. The hook hands out an owned copy, which is cleared once it has been
// described.
std::string own(ScriptObject* o, const char* name)
{
    ScriptValue out;
    object_get_own_first_hook(o, &out, name);
    std::string s = describe(&out);
    value_clear(&out);
    return s;
}

// Element i of an array object, with the store's length and capacity.
std::string element(ScriptObject* a, int32_t i)
{
    ScriptObject* s = object_element_store(a);
    // The bound is the capacity, not the length, so a spare slot past the length is still
    // described. Past the capacity there is no slot to read, and the result is "absent".
    return describe(i < s->capacity ? &s->slots[i] : nullptr);
}
std::string shape(ScriptObject* a)
{
    ScriptObject* s = object_element_store(a);
    return "length " + std::to_string(s->slot_count) + " capacity " + std::to_string(s->capacity);
}

// The text is "true" or "false" from the hook's out value. A strict refusal also reports false
// here, because the recording hook returns.
std::string delete_named(ScriptObject* o, const char* name, bool strict)
{
    ScriptValue out;
    value_set_released(&out);
    object_hook_delete(o, &out, name, strict);
    return describe(&out);
}

// Sorted, so the expected lists do not depend on the order of enumeration. A name yielded twice
// would still show up twice.
std::string for_in(ScriptObject* o)
{
    PropertyIterator it;
    property_iterator_init(&it, o);
    // Set between the init call and the first step, so that the whole walk includes the
    // prototypes.
    it.follow_prototypes = 1;
    std::vector<std::string> names;
    ScriptValue name;
    value_set_released(&name);
    while (property_iterator_step(&it, &name)) {
        names.emplace_back(name.text->text);
        value_clear(&name);
    }
    std::sort(names.begin(), names.end());
    std::string s;
    for (const std::string& n : names) s += (s.empty() ? "" : ",") + n;
    return s;
}

// Joins parts with spaces; a braced list evaluates its parts in order, unlike a chain of +.
std::string seq(std::initializer_list<std::string> parts)
{
    std::string s;
    for (const std::string& p : parts) s += (s.empty() ? "" : " ") + p;
    return s;
}

// Joins everything recorded since g_thrown was last cleared, so a second error shows as
// "TypeError,TypeError" and not as one.
std::string thrown()
{
    std::string s;
    for (const std::string& t : g_thrown) s += (s.empty() ? "" : ",") + t;
    return s.empty() ? "nothing thrown" : s;
}

// The run function is called only when the loop reaches the row, after the recorded errors were
// cleared. Its whole result is one string, so a single comparison covers return code, state and
// errors.
struct EdgeCase {
    const char* what;
    std::function<std::string()> run;
    const char* expected;
};

TEST_F(PropertyEngine, EdgeCases)
{
    const EdgeCase cases[] = {
        {"define on a non-extensible object, throw flag",
         [] {
             ScriptObject* o = plain();
             // Clearing this flag makes the object non-extensible. The refusal returns 2 and
             // leaves "a" unset; the next case differs only in the throw flag and gets 0.
             o->flags &= ~OBJECT_FLAG_HOLDS_VARIABLES;
             return seq({std::to_string(define(o, "a", 1, 7, true)), own(o, "a")});
         },
         "2 unset"},
        {"define on a non-extensible object, no throw flag",
         [] {
             ScriptObject* o = plain();
             o->flags &= ~OBJECT_FLAG_HOLDS_VARIABLES;
             return seq({std::to_string(define(o, "a", 1, 7, false)), own(o, "a")});
         },
         "0 unset"},
        {"an undefined property is redefined with any word, though neither writable nor configurable",
         [] {
             ScriptObject* o = plain();
             ScriptValue u;
             value_set_released(&u);
             object_define_own_property(o, "a", &u, true);
             // The stored undefined is what lets this through. With a real in its place, the same
             // missing bits would refuse the change, as the next case shows.
             return seq({std::to_string(define(o, "a", 5, 1)), own(o, "a")});
         },
         "1 5/1"},
        {"a non-configurable, non-writable property refuses a new value",
         [] {
             ScriptObject* o = plain();
             define(o, "a", 1, 1);
             // Word 1 is enumerable only. The word stays the same and just the value differs, yet
             // the define returns 2 and the old 1 remains.
             return seq({std::to_string(define(o, "a", 2, 1)), own(o, "a")});
         },
         "2 1/1"},
        {"a non-configurable property refuses to become configurable or enumerable",
         [] {
             ScriptObject* o = plain();
             define(o, "a", 1, 4);
             // From word 4, 6 would add configurable and 5 would add enumerable. Both are refused
             // although the value is unchanged, and the final 1/4 shows that neither attempt
             // altered the word.
             return seq({std::to_string(define(o, "a", 1, 6)), std::to_string(define(o, "a", 1, 5)), own(o, "a")});
         },
         "2 2 1/4"},
        {"a non-configurable writable property takes a new value and drops writable",
         [] {
             ScriptObject* o = plain();
             define(o, "a", 1, 4);
             // The old word decides: it was writable, so the value may go from 1 to 2 in the same
             // call that gives the writable bit up.
             return seq({std::to_string(define(o, "a", 2, 0)), own(o, "a")});
         },
         "1 2/0"},
        {"delete element 3 of a length-5 array",
         [] {
             ScriptObject* a = array(5, 8);
             // Element 3 held 30. Deleting it leaves an undefined slot in place: nothing moves
             // down, and the length stays 5.
             return seq({delete_named(a, "3", false), element(a, 3), shape(a)});
         },
         "true undefined length 5 capacity 8"},
        {"delete element 7 of a length-5 array",
         [] { return delete_named(array(5, 8), "7", false); },
         "false"},
        {"delete a digit name too long for an index",
         [] { return delete_named(array(5, 8), "99999999999999999999", false); },
         "false"},
        {"delete the empty name of an array goes through the named path",
         [] { return delete_named(array(5, 8), "", false); },
         "true"},
        {"delete a non-configurable property, strict",
         [] {
             ScriptObject* o = plain();
             // Word 5 is enumerable and writable, but lacks the configurable bit 2 that deletion
             // depends on.
             define(o, "a", 1, 5);
             return seq({delete_named(o, "a", true), own(o, "a"), thrown()});
         },
         "false 1/5 TypeError"},
        {"delete a non-configurable property, not strict",
         [] {
             ScriptObject* o = plain();
             define(o, "a", 1, 5);
             return seq({delete_named(o, "a", false), thrown()});
         },
         "false nothing thrown"},
        {"delete a configurable property",
         [] {
             ScriptObject* o = plain();
             // Word 2 is configurable alone, which is enough: neither writable nor enumerable
             // matters for deletion.
             define(o, "a", 1, 2);
             return seq({delete_named(o, "a", true), own(o, "a")});
         },
         "true unset"},
        {"for-in: own a and b over a prototype's b and c",
         [] {
             ScriptObject* p = plain();
             define(p, "b", 1, 7);
             define(p, "c", 1, 7);
             ScriptObject* o = plain(p);
             define(o, "a", 1, 7);
             // The name b now exists on both objects and must be yielded once.
             define(o, "b", 1, 7);
             return for_in(o);
         },
         "a,b,c"},
        {"for-in: a non-enumerable own property hides the prototype's enumerable one",
         [] {
             ScriptObject* p = plain();
             define(p, "b", 1, 7);
             ScriptObject* o = plain(p);
             // Word 6 lacks the enumerable bit. The walk must still count this b as seen, or the
             // prototype's b would appear in the result.
             define(o, "b", 1, 6);
             return for_in(o);
         },
         ""},
        {"for-in never yields names that begin with [[",
         [] {
             ScriptObject* o = plain();
             define(o, "[[hidden]]", 1, 7);
             // The filter needs both brackets, so a name with a single one is still yielded.
             define(o, "[x", 1, 7);
             return for_in(o);
         },
         "[x"},
        {"for-in over an array yields its elements, not its store",
         [] { return for_in(array(3, 8)); },
         "0,1,2"},
        {"length 2 on a length-5 array",
         [] {
             ScriptObject* a = array(5, 8);
             ScriptValue two = real(2);
             // The new length arrives as the only entry of an argument list. Shrinking cuts the
             // capacity to 2 as well, and the two elements kept hold their values and words.
             array_object_length_set(nullptr, a, nullptr, 1, &two);
             return seq({shape(a), element(a, 0), element(a, 1)});
         },
         "length 2 capacity 2 0/7 10/7"},
        {"length 8 on a length-5 array",
         [] {
             // The store starts full, so length 8 forces it to grow. The new slots 5 to 7 must
             // read as undefined.
             ScriptObject* a = array(5, 5);
             ScriptValue eight = real(8);
             array_object_length_set(nullptr, a, nullptr, 1, &eight);
             return seq({shape(a), element(a, 5), element(a, 7)});
         },
         "length 8 capacity 8 undefined undefined"},
        {"length past the element limit",
         [] {
             ScriptObject* a = array(5, 8);
             ScriptValue huge = real(4294967295.0);
             // The range error hook returns here, so the unchanged shape also shows that the
             // setter stops by itself after raising the error.
             array_object_length_set(nullptr, a, nullptr, 1, &huge);
             return seq({shape(a), thrown()});
         },
         "length 5 capacity 8 RangeError"},
        {"element 5 into an empty array, then again",
         [] {
             ScriptObject* a = array(0, 0);
             ScriptValue v = real(1);
             // Storing at 5 in an empty store grows it to exactly 6 and fills slots 0 to 4 with
             // undefined. The second put finds the slot there and replaces 1 with 2, with length
             // and capacity unchanged.
             array_object_put_index(object_element_store(a), 5, &v);
             const std::string first = seq({shape(a), element(a, 0), element(a, 4), element(a, 5)});
             ScriptValue w = real(2);
             array_object_put_index(object_element_store(a), 5, &w);
             return seq({first, "|", shape(a), element(a, 5)});
         },
         "length 6 capacity 6 undefined undefined 1/7 | length 6 capacity 6 2/7"},
        {"element 6 into 3 elements of capacity 8",
         [] {
             ScriptObject* a = array(3, 8);
             ScriptValue v = real(1);
             // Index 6 fits the capacity of 8, so only the length moves, from 3 to 7, leaving a
             // gap at 3 to 5.
             array_object_put_index(object_element_store(a), 6, &v);
             return shape(a);
         },
         "length 7 capacity 8"},
        {"a negative index is refused",
         [] {
             ScriptObject* a = array(3, 8);
             ScriptValue v = real(1);
             // A negative index is turned down without an error, unlike the limit case below,
             // which raises a RangeError.
             const bool stored = array_object_put_index(object_element_store(a), -1, &v);
             return seq({stored ? "stored" : "refused", shape(a), thrown()});
         },
         "refused length 3 capacity 8 nothing thrown"},
        {"an index at the element limit throws instead of allocating",
         [] {
             ScriptObject* a = array(3, 8);
             ScriptValue v = real(1);
             // ELEMENT_LIMIT itself is already out of range, so the largest usable index is one
             // below it.
             const bool stored = array_object_put_index(object_element_store(a), ELEMENT_LIMIT, &v);
             return seq({stored ? "stored" : "refused", shape(a), thrown()});
         },
         "refused length 3 capacity 8 RangeError"},
    };
    for (const EdgeCase& c : cases) {
        // Cases share the fixture, so an error left by an earlier row would otherwise turn up in
        // the next row's thrown().
        g_thrown.clear();
        EXPECT_EQ(c.run(), c.expected) << c.what;
    }
}

TEST(ElementIndex, DigitNamesAreReadWithAnOverflowCheck)
{
    // The largest index accepted is 4294967294. The refused rows target wraparound: 4294967296
    // would become 0 in 32 bits, and 18446744073709551617 is 2^64 + 1, which would become 1 even
    // in 64 bits. Leading zeros are allowed, so "007" reads as 7.
    struct Row {
        const char* name;
        bool index;
        uint32_t value;
    } rows[] = {
        {"0", true, 0},          {"007", true, 7},           {"4294967294", true, 4294967294u},
        {"4294967295", false, 0}, {"4294967296", false, 0},  {"18446744073709551617", false, 0},
        {"", false, 0},          {"-1", false, 0},           {"1e3", false, 0},
        {" 1", false, 0},
    };
    for (const Row& r : rows) {
        // Starts at a value that no row expects, so reporting success without writing the index
        // fails the check below.
        uint32_t index = 12345;
        EXPECT_EQ(element_index_from_name(r.name, &index), r.index) << r.name;
        if (r.index) {
            EXPECT_EQ(index, r.value) << r.name;
        }
    }
}

// A get-own hook's out value is an owned copy: a text found through the chain survives the
// property's deletion, and clearing it balances the count (ASan sees any over-release).
TEST_F(PropertyEngine, LookupsHandOutOwnedCopies)
{
    ScriptObject* p = plain();
    // This object has no properties of its own, so the lookup of "t" through it has to reach the
    // prototype.
    ScriptObject* o = plain(p);
    ScriptValue t;
    value_init_unset(&t);
    value_set_string(&t, "a text that outlives its property");
    t.flags = 7;
    object_define_own_property(p, "t", &t, true);
    TextObject* text = t.text;
    // Taken after the define, so it already includes the references of t and of the stored
    // property. The checks below count only what the lookups add.
    const int32_t held = text->ref_count;

    ScriptValue found;
    EXPECT_EQ(object_get_property(o, &found, "t"), uint32_t(VALUE_STRING));
    EXPECT_EQ(text->ref_count, held + 1);
    ScriptValue own_copy;
    object_get_own_first_hook(p, &own_copy, "t");
    EXPECT_EQ(text->ref_count, held + 2);

    ScriptValue deleted;
    value_set_released(&deleted);
    object_hook_delete(p, &deleted, "t", true);
    // The property's reference and the local one are both gone now, so only found and own_copy
    // keep the text alive for the next check.
    value_clear(&t);
    EXPECT_STREQ(found.text->text, "a text that outlives its property");
    value_clear(&own_copy);
    // Drops the last reference; the text must not be touched through the borrowed pointer after
    // this.
    value_clear(&found);
}

// Assignment: a new property is enumerable, configurable and writable; an inherited
// non-writable one refuses (a TypeError when strict); an own one keeps its word.
TEST_F(PropertyEngine, PutFollowsTheAttributeWords)
{
    ScriptObject* p = plain();
    // Word 0 leaves "ro" without the writable bit. That is what blocks assignment through o,
    // although o has no such property of its own.
    define(p, "ro", 1, 0);
    ScriptObject* o = plain(p);
    ScriptValue v = real(9);
    object_put(o, &v, "fresh", true);
    EXPECT_EQ(own(o, "fresh"), "9/7");
    object_put(o, &v, "ro", false);
    // The refused assignment must not create an own property that would shadow the inherited one.
    EXPECT_EQ(own(o, "ro"), "unset");
    EXPECT_EQ(thrown(), "nothing thrown");
    object_put(o, &v, "ro", true);
    EXPECT_EQ(thrown(), "TypeError");
    define(o, "kept", 1, 5);
    object_put(o, &v, "kept", true);
    // The assigned value carried word 7, but the property keeps 5: only the value is replaced.
    EXPECT_EQ(own(o, "kept"), "9/5");
    o->flags &= ~OBJECT_FLAG_HOLDS_VARIABLES;
    // Removes the TypeError recorded for "ro", so the final check sees only the one caused by
    // adding to a non-extensible object.
    g_thrown.clear();
    object_put(o, &v, "other", true);
    EXPECT_EQ(own(o, "other"), "unset");
    EXPECT_EQ(thrown(), "TypeError");
}

}  // namespace
