// tests/io/value_compare_test.cpp: the containers' three-way comparison and key hash over a table of value pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "io/value_compare.h"
#include "runtime/hash.h"
#include "runtime/value.h"
#include "runtime/value_array.h"

namespace {

// A value that releases what it holds.
struct Val {
    ScriptValue v{};
    Val() { value_set_undefined(&v); }
    ~Val() { value_release(&v); }
    // Copying is forbidden because both copies would release the same content in their
    // destructors.
    Val(const Val&) = delete;
    Val& operator=(const Val&) = delete;
};

enum class K { Real, Int32, Int64, Bool, Text, NoText, Undef, Null };

// One double carries every numeric kind, which is exact for integers up to 2^53; the largest one
// in the table is 2^52 + 1. The text is read only for K::Text.
struct Spec {
    K kind;
    double number = 0;
    const char* text = nullptr;
};

// Overwrites v without releasing it first, so the callers pass a freshly built Val that holds
// nothing yet.
void make(ScriptValue* v, const Spec& s)
{
    switch (s.kind) {
    case K::Real: value_set_real(v, s.number); break;
    case K::Int32: value_set_int32(v, static_cast<int32_t>(s.number)); break;
    case K::Int64: value_set_int64(v, static_cast<int64_t>(s.number)); break;
    case K::Bool: value_set_bool(v, s.number != 0); break;
    case K::Text: value_set_string(v, s.text); break;
    // Set by hand to get a string value whose pointer is null, a state distinct from the empty
    // string that T("") builds.
    case K::NoText: v->kind = VALUE_STRING; v->text = nullptr; break;
    case K::Undef: value_set_undefined(v); break;
    case K::Null: value_set_null(v); break;
    }
}

Spec R(double d) { return {K::Real, d}; }
Spec I(double d) { return {K::Int32, d}; }
Spec L(double d) { return {K::Int64, d}; }
Spec B(bool b) { return {K::Bool, b ? 1.0 : 0.0}; }
Spec T(const char* t) { return {K::Text, 0, t}; }

// The expected result is for a against b in that order. Mirrored rows are listed separately
// because swapping the sides does not always flip the sign.
struct Case {
    Spec a, b;
    double epsilon;
    int32_t expected;
};

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan_ = std::nan("");

}  // namespace

TEST(ValueCompare, TableOfPairs)
{
    // A result of 1 can mean "greater" or just "not equal": NaN against 1, a missing text against
    // "a", and 5 against "x" give 1 both ways round. The numbers sit on edges. 16777217 is 2^24 +
    // 1, which rounds to 2^24 in single precision, so it equals that real. -2000000000 minus
    // 2000000000 would wrap to 294967296, a positive number. 4294967295 cut to 32 bits would be -1
    // and wrongly match I(-1). Truncation goes toward zero, so -2.5 becomes -2 and -3 is below it.
    const Case cases[] = {
        // reals and booleans with a tolerance
        {R(1.0), R(1.05), 0.1, 0},
        {R(1.0), R(1.2), 0.1, -1},
        {R(1.2), R(1.0), 0.1, 1},
        {R(inf), R(inf), 0, 0},
        {R(-inf), R(-inf), 0, 0},
        {R(-inf), R(inf), 0, -1},
        {R(nan_), R(1), 0, 1},
        {R(1), R(nan_), 0, 1},
        {R(nan_), R(nan_), 0, 1},  // two NaNs are never equal
        {B(true), R(1), 0, 0},
        {B(false), R(0.5), 0, -1},
        // real and int32 meet in single precision
        {R(1), I(1), 0.1, 0},
        {I(16777217), R(16777216), 0, 0},
        {R(16777216), I(16777217), 0, 0},
        {R(2.5), I(2), 0, 1},
        // integers compare exactly; a wrapping difference would misorder these
        {I(-2000000000), I(2000000000), 0, -1},
        {I(2000000000), I(-2000000000), 0, 1},
        {I(7), I(7), 0, 0},
        {B(true), I(-2147483647 - 1), 0, 1},
        {I(-2147483647 - 1), B(true), 0, -1},
        {B(true), I(1), 0, 0},
        {I(1), L(1), 0, 0},
        {L(4503599627370497.0), L(4503599627370496.0), 0, 1},
        {I(-1), L(4294967295.0), 0, -1},
        // int64 against reals and booleans by truncation
        {R(2.9), L(2), 0, 0},
        {L(2), R(2.9), 0, 0},
        {L(-3), R(-2.5), 0, -1},
        {B(true), L(1), 0, 0},
        {L(0), B(true), 0, -1},
        // texts
        {T("abc"), T("abd"), 0, -1},
        {T("abd"), T("abc"), 0, 1},
        {T("\xc3\xa9"), T("z"), 0, 1},  // unsigned bytes
        {T("same"), T("same"), 0, 0},
        {T(""), {K::NoText}, 0, 0},
        {{K::NoText}, T(""), 0, 0},
        {{K::NoText}, {K::NoText}, 0, 0},
        {{K::NoText}, T("a"), 0, 1},
        {T("a"), {K::NoText}, 0, 1},
        // numbers against texts, by parsing
        {R(5), T("5"), 0, 0},
        {T("5"), R(5), 0, 0},
        {R(5), T("x"), 0, 1},
        {T("x"), R(5), 0, 1},
        {R(5.00001), T("5"), 0.1, 1},  // the tolerance is not used against texts
        {T("10"), I(9), 0, 1},
        {I(9), T("10"), 0, -1},
        {L(9), T("10"), 0, -1},
        {I(9), T("ten"), 0, 1},
        {B(true), T("true"), 0, 0},
        {B(false), T("true"), 0, -1},
        {T("false"), B(true), 0, -1},
        {B(true), T("maybe"), 0, 1},
        // undefined and unrelated kinds
        {{K::Undef}, {K::Undef}, 0, 0},
        {R(0), {K::Undef}, 0, -1},
        {{K::Undef}, R(0), 0, 1},
        {T("a"), {K::Undef}, 0, 1},
        {{K::Undef}, T("a"), 0, 1},
        {{K::Null}, {K::Null}, 0, 1},
        {R(0), {K::Null}, 0, -1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // New values on each pass, so whatever a row's texts hold is released before the next row
        // is made.
        Val a, b;
        make(&a.v, c.a);
        make(&b.v, c.b);
        EXPECT_EQ(value_compare(&a.v, &b.v, c.epsilon), c.expected) << "case " << i;
    }
}

TEST(ValueCompare, MarkersNeverChangeTheAnswer)
{
    Val a, b;
    value_set_real(&a.v, 3);
    value_set_real(&b.v, 3);
    // The two sides get different marker bits, so a comparison or hash that used the raw kind
    // would see two different kinds.
    a.v.kind |= VALUE_MARK_MAP;
    b.v.kind |= VALUE_MARK_LIST;
    EXPECT_EQ(value_compare(&a.v, &b.v, 0), 0);
    EXPECT_EQ(value_hash(&a.v), value_hash(&b.v));
}

TEST(ValueCompare, ArraysByIdentityPointersByReversedAddress)
{
    Val a, b, c;
    a.v.kind = VALUE_ARRAY;
    a.v.array = value_array_new(&a.v);
    b.v.kind = VALUE_ARRAY;
    b.v.array = value_array_new(&b.v);
    ScriptValue alias = a.v;  // not owning: compared only
    // The flag is cleared in the copy alone; a.v keeps its own flags, and its destructor does the
    // one release of the array.
    alias.flags &= ~VALUE_FLAG_OWNED;
    EXPECT_EQ(value_compare(&a.v, &alias, 0), 0);
    // Distinct arrays are unequal but have no order, hence 1 in both directions.
    EXPECT_EQ(value_compare(&a.v, &b.v, 0), 1);
    EXPECT_EQ(value_compare(&b.v, &a.v, 0), 1);

    // Two elements of one array have a guaranteed address order, cells[0] below cells[1], so the
    // signs expected below are fixed: the lower address compares as the greater.
    int cells[2];
    ScriptValue p, q;
    value_set_pointer(&p, &cells[0]);
    value_set_pointer(&q, &cells[1]);
    EXPECT_EQ(value_compare(&p, &p, 0), 0);
    EXPECT_EQ(value_compare(&p, &q, 0), 1);
    EXPECT_EQ(value_compare(&q, &p, 0), -1);
}

// Structs and instance references are object values: the same object is equal to itself, two
// objects order as two pointers do, and an object is never equal to a pointer at its address.
TEST(ValueCompare, ObjectsByIdentityOrderedAsPointers)
{
    alignas(16) char records[2][16];  // only the addresses are compared, nothing is read
    // Plain values instead of Val, because a destructor would try to release records that are not
    // real objects.
    ScriptValue a{}, b{}, p{}, r{};
    a.kind = b.kind = VALUE_OBJECT;
    a.object = reinterpret_cast<ScriptObject*>(records[0]);
    b.object = reinterpret_cast<ScriptObject*>(records[1]);
    ScriptValue same = a;
    EXPECT_EQ(value_compare(&a, &same, 0), 0);
    EXPECT_EQ(value_hash(&a), value_hash(&same));
    EXPECT_EQ(value_compare(&a, &b, 0), 1);
    EXPECT_EQ(value_compare(&b, &a, 0), -1);
    value_set_pointer(&p, records[0]);
    // The address is the same on both sides, so only the kind can tell them apart; the result is 1
    // either way round.
    EXPECT_EQ(value_compare(&a, &p, 0), 1);
    EXPECT_EQ(value_compare(&p, &a, 0), 1);
    value_set_real(&r, 0);
    // Against a real the order is consistent: the number comes first from both sides.
    EXPECT_EQ(value_compare(&r, &a, 0), -1);
    EXPECT_EQ(value_compare(&a, &r, 0), 1);
}

TEST(ValueHash, NumbersHashAsTheirRealAndSignedZerosDiffer)
{
    Val r, i, l, b, u, t, z, nz;
    value_set_real(&r.v, 7);
    value_set_int32(&i.v, 7);
    value_set_int64(&l.v, 7);
    value_set_real(&u.v, 1);
    value_set_bool(&b.v, true);
    value_set_string(&t.v, "key");
    value_set_real(&z.v, 0.0);
    value_set_real(&nz.v, -0.0);
    const double seven = 7;
    // The hash covers the 8 bytes of the double. The int32 and int64 sevens must be converted to a
    // double first, or equal numeric keys would land on different hashes.
    EXPECT_EQ(value_hash(&r.v), hash_bytes32(&seven, 8));
    EXPECT_EQ(value_hash(&i.v), value_hash(&r.v));
    EXPECT_EQ(value_hash(&l.v), value_hash(&r.v));
    EXPECT_EQ(value_hash(&b.v), value_hash(&u.v));
    EXPECT_EQ(value_hash(&t.v), hash_text32("key"));
    // 0.0 == -0.0 holds in C++, but the sign bit differs, and a hash over the bytes sees it.
    EXPECT_NE(value_hash(&z.v), value_hash(&nz.v));
    Val undef;
    EXPECT_EQ(value_hash(&undef.v), 0u);
}

TEST(ValueCompare, EpsilonIsStoredAsMagnitude)
{
    // The tolerance is a global that outlives the test, so it is put back at the end. The setter
    // stores the magnitude, so a saved value that is not negative comes back unchanged.
    const double saved = g_value_epsilon;
    value_epsilon_set(-0.25);
    EXPECT_EQ(g_value_epsilon, 0.25);
    value_epsilon_set(saved);
}
