// tests/runtime/value_test.cpp: reference counting, copy and release rules, sameness, accessors and text parsers of script values.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/function_object.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "runtime/variable_registry.h"

namespace {

// Runs accessor code with errors trapped, so a runtime error only raises g_error_happened.
struct TrappedErrors {
    // The flag is cleared on entry and on exit, so errors from other tests neither count here nor
    // leak out.
    TrappedErrors() { g_errors_trapped = 1; g_error_happened = 0; }
    ~TrappedErrors() { g_errors_trapped = 0; g_error_happened = 0; }
    // Reads and clears the flag, so each call reports only errors since the previous one. It has
    // to follow each checked accessor directly.
    bool happened() { bool h = g_error_happened != 0; g_error_happened = 0; return h; }
};

ScriptValue real(double d) { ScriptValue v{}; v.real = d; v.kind = VALUE_REAL; return v; }
ScriptValue undefined() { ScriptValue v{}; v.kind = VALUE_UNDEFINED; return v; }
// Takes raw payload bits and leaves the flags zero, so a value can be put in a state that no
// setter would produce.
ScriptValue of_kind(uint32_t kind, uint64_t bits = 0) { ScriptValue v{}; v.bits = bits; v.kind = kind; return v; }
// The result holds a counted text object, which the caller must release with value_clear.
ScriptValue text(const char* t) { ScriptValue v = undefined(); value_make_string(&v, t); return v; }

// A pointee that counts its destructions.
// A plain object that is never registered: the value core only passes the pointer around and
// reads its class (the collector is off, so the write barrier does nothing).
uint64_t fake_object()
{
    // One static object serves every call, so values built from it refer to the same object; it
    // must never be released through one of them.
    static ScriptObject object(0, VALUE_UNSET);
    return reinterpret_cast<uint64_t>(&object);
}

// The destructor overrides the base's virtual one, so a delete through ValueOwned reaches the
// counter. The counter must outlive the object.
struct Counted : ValueOwned {
    explicit Counted(int* deaths) : deaths(deaths) {}
    ~Counted() override { ++*deaths; }
    int* deaths;
};

}  // namespace

TEST(Value, LayoutAndInitialForms)
{
    // Fails at compile time when a new member makes the value larger.
    static_assert(sizeof(ScriptValue) == 16);
    ScriptValue v;
    // Filled with junk first, so each field checked below must have been written by
    // value_init_unset.
    std::memset(&v, 0xAB, sizeof v);
    value_init_unset(&v);
    EXPECT_EQ(v.kind, VALUE_UNSET);
    EXPECT_EQ(v.flags, 0u);
    EXPECT_EQ(v.bits, 0u);
    EXPECT_FALSE(value_is_primitive(&v));

    ScriptValue zero;
    std::memset(&zero, 0, sizeof zero);  // a zero-filled value is the real 0.0
    EXPECT_EQ(value_kind(&zero), VALUE_REAL);
    EXPECT_EQ(zero.real, 0.0);

    // Only kinds 1 to 4 need release, whatever the markers say.
    for (uint32_t k = 0; k <= 15; ++k) {
        ScriptValue m = of_kind(k | VALUE_MARK_MAP);
        EXPECT_EQ(value_needs_release(&m), k >= 1 && k <= 4) << "kind " << k;
    }
    ScriptValue unset = of_kind(VALUE_UNSET);
    EXPECT_FALSE(value_needs_release(&unset));
}

TEST(Value, StringCopiesShareOneTextFreedOnce)
{
    // Baseline for the end of the test: equality there shows that no block of the string's is
    // still live.
    const int64_t blocks_before = mem_stats().live_blocks;
    ScriptValue a = text("hello");
    TextObject* t = a.text;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->ref_count, 1);
    EXPECT_EQ(t->length, 5);

    ScriptValue b = undefined();
    value_copy(&b, &a);
    EXPECT_EQ(b.text, t);
    EXPECT_EQ(t->ref_count, 2);

    // Copying a value onto itself must neither add a reference nor drop one.
    value_copy(&a, &a);  // self-assignment changes nothing
    EXPECT_EQ(t->ref_count, 2);
    EXPECT_STREQ(a.text->text, "hello");

    value_clear(&a);
    EXPECT_EQ(a.kind, VALUE_UNDEFINED);
    // `b` still holds the text, so the count falls from 2 to 1 and the characters stay valid.
    EXPECT_EQ(t->ref_count, 1);
    EXPECT_STREQ(b.text->text, "hello");
    value_clear(&b);  // frees the text object; ASan would report a second free or a leak
    EXPECT_EQ(mem_stats().live_blocks, blocks_before);
}

TEST(Value, AssignmentReleasesTheOldContentAfterTakingTheNew)
{
    ScriptValue a = text("first");
    ScriptValue b = text("second");
    value_copy(&a, &b);  // a's old text is freed, b's is shared
    EXPECT_STREQ(a.text->text, "second");
    EXPECT_EQ(b.text->ref_count, 2);

    // A string that is the only holder of an array's last reference: assigning the element
    // over the array value must take the element before freeing the array.
    ScriptValue arr = undefined();
    ScriptValue elem = text("kept");
    value_array_set(&arr, &elem, 0);
    // Leaves the array as the only holder of the text.
    value_clear(&elem);
    // The source lies inside the storage of the array that this very assignment frees. Releasing
    // first would leave a dangling source.
    value_copy(&arr, value_array_element(&arr, 0));
    ASSERT_EQ(value_kind(&arr), VALUE_STRING);
    EXPECT_STREQ(arr.text->text, "kept");
    // The array's reference is gone with the array; only the one taken by `arr` remains.
    EXPECT_EQ(arr.text->ref_count, 1);
    value_clear(&arr);
    value_clear(&a);
    value_clear(&b);
}

TEST(Value, SelfAssignmentOfEveryKindIsANoOp)
{
    int deaths = 0;
    ScriptValue values[] = {real(2.5), text("x"), undefined(), of_kind(VALUE_INT32, 7), of_kind(VALUE_INT64, 1ull << 40),
                            of_kind(VALUE_BOOL), of_kind(VALUE_NULL), of_kind(VALUE_UNSET)};
    // of_kind takes raw bits, while a bool keeps its truth value as a double.
    values[5].real = 1.0;
    ScriptValue owner = undefined();
    value_set_owned_pointer(&owner, new Counted(&deaths));
    ScriptValue arr = undefined();
    value_make_real_array(&arr, 2, 1.0, 2.0);
    for (ScriptValue& v : values) {
        // A bytewise snapshot that takes no reference, so it must not be cleared. Comparing all 16
        // bytes also covers the flags.
        const ScriptValue before = v;
        value_copy(&v, &v);
        EXPECT_EQ(std::memcmp(&before, &v, sizeof v), 0) << "kind " << v.kind;
    }
    // Tested apart from the others because a copy normally drops ownership. Done to itself, that
    // would lose the owned flag and leak the pointee, or destroy it.
    value_copy(&owner, &owner);
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(owner.flags, VALUE_FLAG_OWNED);
    value_copy(&arr, &arr);
    // A byte comparison would miss a changed count, since the count lives in the array object.
    EXPECT_EQ(arr.array->ref_count, 1);
    for (ScriptValue& v : values) value_clear(&v);
    value_clear(&owner);
    value_clear(&arr);
    EXPECT_EQ(deaths, 1);
}

TEST(Value, OwnedPointerIsDestroyedOnceAndCopiesDoNotOwnIt)
{
    int deaths = 0;
    Counted* p = new Counted(&deaths);
    ScriptValue owner = undefined();
    value_set_owned_pointer(&owner, p);
    ScriptValue copy = undefined();
    value_copy(&copy, &owner);
    EXPECT_EQ(copy.ptr, p);
    // Two owners of one pointee would delete it twice, so ownership stays with the source.
    EXPECT_EQ(copy.flags & VALUE_FLAG_OWNED, 0u);
    EXPECT_FALSE(value_needs_release(&copy) && (copy.flags & VALUE_FLAG_OWNED));

    value_clear(&copy);  // not the owner: nothing destroyed
    EXPECT_EQ(deaths, 0);
    value_set_real(&owner, 1.0);  // assigning into the owner destroys the pointee once
    EXPECT_EQ(deaths, 1);
    // The owner is a plain real by now, so clearing it must not touch the destroyed pointee again.
    value_clear(&owner);
    EXPECT_EQ(deaths, 1);
}

TEST(Value, CopyCarriesKindWordMarkersAndDropsPayloadOfEmptyKinds)
{
    ScriptValue marked = real(42.0);
    marked.kind |= VALUE_MARK_MAP;
    // Both flags are set to tell them apart: writable has to arrive and owned has to stay behind.
    marked.flags = VALUE_FLAG_WRITABLE | VALUE_FLAG_OWNED;
    ScriptValue dst = undefined();
    value_copy(&dst, &marked);
    EXPECT_EQ(dst.kind, VALUE_REAL | VALUE_MARK_MAP);
    EXPECT_EQ(value_kind(&dst), VALUE_REAL);
    EXPECT_EQ(dst.real, 42.0);
    EXPECT_EQ(dst.flags, VALUE_FLAG_WRITABLE);  // bit 3 never travels

    // Accessor references and the payload-less kinds copy with a null payload.
    for (uint32_t k : {uint32_t(VALUE_ACCESSOR_REF), uint32_t(VALUE_UNDEFINED), uint32_t(VALUE_NULL), uint32_t(VALUE_RESERVED_PLAIN_A),
                       uint32_t(VALUE_UNSET)}) {
        // The payload is deliberately nonzero, so a zero in `dst` must come from the copy and not
        // from the source.
        ScriptValue src = of_kind(k, 0x1234567890ull);
        value_copy(&dst, &src);
        EXPECT_EQ(dst.kind, k);
        EXPECT_EQ(dst.bits, 0u) << "kind " << k;
    }
    // 64-bit pointer and iterator payloads travel whole.
    int anchor = 0;
    // A genuine address serves as the payload, so losing its upper half would show on a 64-bit
    // platform.
    ScriptValue ptr = undefined();
    value_set_pointer(&ptr, &anchor);
    value_copy(&dst, &ptr);
    EXPECT_EQ(dst.ptr, &anchor);
    ScriptValue it = of_kind(VALUE_ITERATOR, reinterpret_cast<uint64_t>(&anchor));
    value_copy(&dst, &it);
    EXPECT_EQ(dst.ptr, &anchor);
}

TEST(Value, DeepCopyLeavesTheSourceUntouched)
{
    ScriptValue src = undefined();
    value_make_real_array(&src, 3, 1.0, 2.0, 3.0);
    ValueArray* original = src.array;
    ScriptValue shared = undefined();
    value_copy(&shared, &src);
    // One reference for `src` and one for `shared`. The deep copy below must leave this count
    // alone.
    ASSERT_EQ(original->ref_count, 2);

    // Not initialised here, so the first value_copy_deep call must not depend on old contents. It
    // is cleared before it is used a second time.
    ScriptValue deep;
    value_copy_deep(&deep, &src);
    ASSERT_EQ(value_kind(&deep), VALUE_ARRAY);
    EXPECT_NE(deep.array, original);
    EXPECT_TRUE(value_array_is_owner(&deep));
    EXPECT_EQ(deep.array->ref_count, 1);
    EXPECT_EQ(original->ref_count, 2);  // the source keeps its own count
    // Sharing an array does not share its ownership: `src` counts as owner and `shared` does not,
    // though both point to the same array.
    EXPECT_TRUE(value_array_is_owner(&src));
    EXPECT_FALSE(value_array_is_owner(&shared));

    value_clear(&shared);
    EXPECT_EQ(original->ref_count, 1);
    value_clear(&deep);
    // Both other values are gone by now. A deep copy that released a reference it had not taken
    // would have freed these items.
    EXPECT_EQ(src.array->rows[0].items[2].real, 3.0);  // still alive: no premature free
    value_clear(&src);

    ScriptValue t = text("deep");
    value_copy_deep(&deep, &t);
    // Deep copying separates arrays but not strings; the text object is shared and its count rises
    // to 2.
    EXPECT_EQ(deep.text, t.text);
    EXPECT_EQ(t.text->ref_count, 2);
    value_clear(&deep);
    value_clear(&t);
}

TEST(Value, StringConstructors)
{
    ScriptValue v = undefined();
    // Set to show the difference between the two constructors: value_make_string keeps the flags,
    // value_set_string zeroes them.
    v.flags = VALUE_FLAG_ENUMERABLE;
    value_make_string(&v, nullptr);  // no text: a text object without characters
    ASSERT_NE(v.text, nullptr);
    EXPECT_EQ(v.text->text, nullptr);
    EXPECT_EQ(v.text->length, 0);
    EXPECT_EQ(v.flags, VALUE_FLAG_ENUMERABLE);

    value_set_string(&v, "abc");
    EXPECT_EQ(v.flags, 0u);
    EXPECT_STREQ(v.text->text, "abc");
    // The argument lies in the text that this call replaces, so it has to be copied before the old
    // text is released.
    value_set_string(&v, v.text->text);  // its own current text survives
    EXPECT_STREQ(v.text->text, "abc");

    TextObject* global = text_object_create("kept globally");
    value_set_string_record(&v, global);
    // The record's characters are copied into a new text object. The record keeps its count of 1,
    // so clearing `v` cannot affect it.
    EXPECT_NE(v.text, global);
    EXPECT_STREQ(v.text->text, "kept globally");
    EXPECT_EQ(global->ref_count, 1);
    value_clear(&v);
    EXPECT_STREQ(global->text, "kept globally");
    text_release(global);
}

TEST(Value, Sameness)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ScriptValue t1 = text("same"), t2 = text("same"), t3 = text("other");
    ScriptValue no_text = of_kind(VALUE_STRING), empty = text("");
    ScriptValue arr = undefined();
    value_make_real_array(&arr, 1, 1.0);
    ScriptValue arr2 = undefined();
    value_copy(&arr2, &arr);
    ScriptValue b1 = of_kind(VALUE_BOOL), b2 = of_kind(VALUE_BOOL);
    b1.real = b2.real = 1.0;
    ScriptValue o1 = of_kind(VALUE_OBJECT, fake_object()), o2 = o1;
    struct Case { const char* name; ScriptValue a, b; bool same; };
    // Equal bools are not the same, nor is one array held twice. Texts compare by content. A real
    // 1 and an int32 1 differ because no numeric conversion is made. Zero signs are ignored, and
    // NaN never equals itself.
    const Case cases[] = {
        {"int64 -1", of_kind(VALUE_INT64, ~0ull), of_kind(VALUE_INT64, ~0ull), true},
        {"NaN", real(nan), real(nan), false},
        {"+0 and -0", real(0.0), real(-0.0), true},
        {"bools", b1, b2, false},
        {"one array twice", arr, arr2, false},
        {"equal texts", t1, t2, true},
        {"different texts", t1, t3, false},
        {"no text is empty", no_text, empty, true},
        {"undefined", undefined(), undefined(), true},
        {"null", of_kind(VALUE_NULL), of_kind(VALUE_NULL), true},
        {"same object", o1, o2, true},
        {"kinds differ", real(1), of_kind(VALUE_INT32, 1), false},
        {"markers ignored", real(3), of_kind(VALUE_REAL | VALUE_MARK_LIST, std::bit_cast<uint64_t>(3.0)), true},
    };
    for (const Case& c : cases) EXPECT_EQ(value_same(&c.a, &c.b), c.same) << c.name;
    // The table holds plain copies, so the release goes through the original variables, once each.
    for (ScriptValue* v : {&t1, &t2, &t3, &no_text, &empty, &arr, &arr2}) value_clear(v);
}

TEST(Value, AccessorsByKind)
{
    TrappedErrors trap;
    struct Case {
        const char* name;
        ScriptValue v;
        bool b; int32_t i; int64_t i64; double r;
        // One flag per accessor, because the same value may be an error for one and not for
        // another: undefined is false without an error but fails as a number.
        bool b_err, i_err, i64_err, r_err;
    };
    ScriptValue ptr_ones = of_kind(VALUE_PTR, ~0ull);
    // Conversion truncates toward zero, so -3.9 gives -3. A real too large for 32 bits gives
    // INT32_MIN, while the int64 2^40 keeps its low 32 bits, which are 0. As a bool, 0.5 is still
    // false.
    const Case cases[] = {
        {"real 3.9", real(3.9), true, 3, 3, 3.9, false, false, false, false},
        {"real -3.9", real(-3.9), false, -3, -3, -3.9, false, false, false, false},
        {"real 1e10", real(1e10), true, INT32_MIN, 10000000000LL, 1e10, false, false, false, false},
        {"real 0.5", real(0.5), false, 0, 0, 0.5, false, false, false, false},
        {"int32 -5", of_kind(VALUE_INT32, uint32_t(-5)), false, -5, -5, -5.0, false, false, false, false},
        {"int64 2^40", of_kind(VALUE_INT64, 1ull << 40), true, 0, 1LL << 40, 1099511627776.0, false, false, false, false},
        {"pointer all ones", ptr_ones, false, -1, -1, -1.0, true, false, false, false},
        {"undefined", undefined(), false, 0, 0, 0.0, false, true, true, true},
        {"unset", of_kind(VALUE_UNSET), false, 0, 0, 0.0, true, true, true, true},
        {"null", of_kind(VALUE_NULL), false, 0, 0, 0.0, true, true, true, true},
        {"object", of_kind(VALUE_OBJECT, fake_object()), false, 0, 0, 0.0, true, true, true, true},
        {"no text object", of_kind(VALUE_STRING), false, 0, 0, 0.0, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(value_as_bool(&c.v), c.b);
        // Asking right after each accessor clears the flag, so the next accessor is not blamed for
        // this one's error.
        EXPECT_EQ(trap.happened(), c.b_err);
        EXPECT_EQ(value_as_int(&c.v), c.i);
        EXPECT_EQ(trap.happened(), c.i_err);
        EXPECT_EQ(value_as_int64(&c.v), c.i64);
        EXPECT_EQ(trap.happened(), c.i64_err);
        EXPECT_EQ(value_as_real(&c.v), c.r);
        EXPECT_EQ(trap.happened(), c.r_err);
    }
    // NaN behaves like a real out of range: INT32_MIN as an integer, and no error is raised.
    ScriptValue nan = real(std::nan(""));
    EXPECT_FALSE(value_as_bool(&nan));
    EXPECT_EQ(value_as_int(&nan), INT32_MIN);
    EXPECT_FALSE(trap.happened());

    // Kept out of the table because it holds a real array that has to be released.
    ScriptValue arr = undefined();
    value_make_real_array(&arr, 1, 1.0);
    EXPECT_EQ(value_as_real(&arr), 0.0);
    EXPECT_TRUE(trap.happened());
    EXPECT_EQ(value_to_pointer_bits(&arr), 0);
    EXPECT_TRUE(trap.happened());
    value_clear(&arr);
}

TEST(Value, TextAccessorsParseAndQuoteBadTexts)
{
    TrappedErrors trap;
    struct Case { const char* text; bool b; bool b_err; int32_t i; bool i_err; double r; bool r_err; };
    // A number at the start is enough, so "  12abc" gives 12. The words true and false are
    // accepted in any case shown, but only by the bool accessor. A text without a leading number
    // gives 0 and an error.
    const Case cases[] = {
        {"0.75", true, false, 0, false, 0.75, false},
        {"  12abc", true, false, 12, false, 12.0, false},
        {"TRUE", true, false, 0, true, 0.0, true},
        {"False", false, false, 0, true, 0.0, true},
        {"yes", false, true, 0, true, 0.0, true},
        {"", false, true, 0, true, 0.0, true},
        {"-1", false, false, -1, false, -1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ScriptValue v = text(c.text);
        EXPECT_EQ(value_as_bool(&v), c.b);
        EXPECT_EQ(trap.happened(), c.b_err);
        EXPECT_EQ(value_as_int(&v), c.i);
        EXPECT_EQ(trap.happened(), c.i_err);
        EXPECT_EQ(value_as_real(&v), c.r);
        EXPECT_EQ(trap.happened(), c.r_err);
        value_clear(&v);
    }
    // Beyond 32 bits, so a parse that passed through a 32-bit integer would give another number.
    ScriptValue big = text("9000000000");
    EXPECT_EQ(value_as_int64(&big), 9000000000LL);
    value_clear(&big);

    // Pointer bits: base 16, nothing parsed gives 0 without an error.
    struct Hex { const char* text; int64_t bits; };
    // The 0x prefix and leading space are optional and a minus sign negates, so "-1" gives all
    // ones. Unlike the numeric accessors above, "zz" raises no error.
    for (const Hex& h : {Hex{"ff", 255}, Hex{" 0x10", 16}, Hex{"-1", -1}, Hex{"zz", 0}}) {
        ScriptValue v = text(h.text);
        EXPECT_EQ(value_to_pointer_bits(&v), h.bits) << h.text;
        EXPECT_FALSE(trap.happened());
        value_clear(&v);
    }
    // Starts as true so that a failing parse which wrote false would be noticed.
    bool out = true;
    EXPECT_FALSE(text_parse_bool("maybe", &out));
    EXPECT_TRUE(out);  // left unchanged on failure
}

// The unsigned 32-bit parse behaves as the C library's on a 32-bit unsigned long: a value
// beyond 32 bits saturates, a minus sign negates modulo 2^32.
TEST(Value, UnsignedTextParseSaturatesAt32Bits)
{
    struct Case { const char* text; bool parsed; uint32_t value; };
    // "-4294967295" gives 2^32 - 4294967295 = 1. In "-4294967296" the digits alone already exceed
    // 32 bits, so the result saturates and the sign no longer matters. A space after the sign
    // makes the text unreadable.
    const Case cases[] = {
        {"4294967296", true, 0xFFFFFFFFu},
        {"99999999999999999999999", true, 0xFFFFFFFFu},
        {"4294967295", true, 0xFFFFFFFFu},
        {"2147483648", true, 0x80000000u},
        {" \t12abc", true, 12},
        {"+7", true, 7},
        {"-1", true, 0xFFFFFFFFu},
        {"-4294967295", true, 1},
        {"-4294967296", true, 0xFFFFFFFFu},
        {"", false, 0},
        {"- 5", false, 0},
        {"x1", false, 0},
    };
    for (const Case& c : cases) {
        // The result travels in a signed integer, so 0xFFFFFFFF arrives as -1 and is compared as
        // unsigned. The initial 0 is also what the refused texts expect.
        int32_t out = 0;
        EXPECT_EQ(text_to_uint(c.text, &out), c.parsed) << c.text;
        EXPECT_EQ(uint32_t(out), c.value) << c.text;
    }
}

TEST(Value, KeyHashAndKindNames)
{
    ScriptValue t = undefined(), f = of_kind(VALUE_BOOL);
    t.kind = VALUE_BOOL;
    t.real = 1.0;
    EXPECT_EQ(value_key_hash(&t), 0u);
    // True and false share hash 0, so an equal hash does not mean an equal key.
    EXPECT_EQ(value_key_hash(&f), 0u);
    ScriptValue u = undefined();
    EXPECT_EQ(value_key_hash(&u), 1u);
    ScriptValue r = real(-7.9);
    // The fraction is cut toward zero and the result wrapped to unsigned: -7.9 gives -7, stored as
    // 0xFFFFFFF9.
    EXPECT_EQ(value_key_hash(&r), uint32_t(-7));
    ScriptValue a = text("key"), b = text("key"), none = of_kind(VALUE_STRING);
    // Two separate text objects with equal characters count as the same value, so their hashes
    // must agree.
    EXPECT_EQ(value_key_hash(&a), value_key_hash(&b));
    EXPECT_EQ(value_key_hash(&none), 0u);
    value_clear(&a);
    value_clear(&b);

    for (uint32_t k = 0; k <= 14; ++k) {
        ScriptValue v = of_kind(k);
        ASSERT_NE(value_kind_name(&v), nullptr);
        EXPECT_GT(std::strlen(value_kind_name(&v)), 0u);
    }
    // 0x123 is no known kind and must still give a printable name instead of null.
    ScriptValue s = of_kind(VALUE_STRING), odd = of_kind(0x123);
    EXPECT_STREQ(value_kind_name(&s), "string");
    EXPECT_STREQ(value_kind_name(&odd), "unknown");
}

TEST(Value, ObjectConstructorsSizeForTheInstanceVariables)
{
    // The 5 comes back below as slot_count: a new object takes its size from the variable tables,
    // so they must be set before it is made.
    variable_tables_reset(2, 5);
    ScriptValue v = undefined();
    v.flags = VALUE_FLAG_WRITABLE;
    value_make_object(&v);
    ASSERT_EQ(value_kind(&v), VALUE_OBJECT);
    ASSERT_NE(v.object, nullptr);
    EXPECT_EQ(v.object->slot_count, 5);
    EXPECT_EQ(v.object->slots, nullptr);  // no slot storage yet
    EXPECT_EQ(v.object->initial_kind, int32_t(VALUE_UNSET));
    // Making the object changes kind and payload but keeps the flags set above.
    EXPECT_EQ(v.flags, VALUE_FLAG_WRITABLE);
    EXPECT_STREQ(value_kind_name(&v), "object");
    // Released directly and not through the value, so `v.object` dangles from here on and `v` must
    // not be used again.
    object_release(v.object, false);  // a collector case after this one counts what it frees
    object_free_list_clear();

    ScriptValue f = undefined();
    value_make_object_with_hooks(&f);
    ASSERT_EQ(value_kind(&f), VALUE_OBJECT);
    ASSERT_TRUE(object_is_function(f.object));
    // The kind word is the same as for a plain object, so the name must come from the object
    // itself.
    EXPECT_STREQ(value_kind_name(&f), "method");
    delete f.function;  // not registered with the collector in this test
    // Puts the tables back to empty so that later tests do not inherit these sizes.
    variable_tables_reset(0, 0);
}
