// tests/runtime/value_text_test.cpp: the text form of script values, arrays that hold themselves or a shared row included.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "runtime/error.h"
#include "runtime/function_object.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "runtime/value_text.h"
#include "runtime/variable_registry.h"

namespace {

// The builder's characters are copied into the returned string before the builder is freed. A null
// buffer, left when nothing was appended, reads as "".
std::string text_of(const ScriptValue& v)
{
    TextBuilder b{};
    value_append_text(&b, &v);
    std::string s = b.buffer ? b.buffer : "";
    text_builder_free(&b);
    return s;
}

// Builds a value field by field, so that kinds with no setter used here can be tested too. The
// real is stored for reals and booleans only; the other kinds keep their payload in bits. The
// table below never clears these values, so use it for payloads that own nothing.
ScriptValue of_kind(uint32_t kind, uint64_t bits = 0, double real = 0)
{
    ScriptValue v;
    v.bits = bits;
    if (kind == VALUE_REAL || kind == VALUE_BOOL) v.real = real;
    v.flags = 0;
    v.kind = kind;
    return v;
}

// toString of the test objects: a text, or a number (which contributes nothing).
void to_string_text(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    value_set_string(result, "shown");
}
void to_string_number(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    value_set_real(result, 5);
}

}  // namespace

TEST(ValueText, ScalarsAndKindsWithoutText)
{
    // The integer rows probe width and sign. uint32_t(-7) widens to 4294967289 in bits, so "-7"
    // appears only if the low 32 bits are read as signed. INT64_MIN has no positive counterpart,
    // so its digits cannot come from simply negating it. A null object pointer reads "null", while
    // the null kind adds nothing.
    const struct {
        ScriptValue value;
        const char* text;
    } cases[] = {
        {of_kind(VALUE_REAL, 0, 3.0), "3"},
        {of_kind(VALUE_REAL, 0, -2.0), "-2"},
        {of_kind(VALUE_REAL, 0, 2.5), "2.5"},
        {of_kind(VALUE_REAL, 0, NAN), "NaN"},
        {of_kind(VALUE_REAL, 0, 1e300), "1e+300"},
        {of_kind(VALUE_BOOL, 0, 0.0), "0"},
        {of_kind(VALUE_BOOL, 0, 1.0), "1"},
        {of_kind(VALUE_INT32, uint32_t(-7)), "-7"},
        {of_kind(VALUE_INT64, uint64_t(INT64_MIN)), "-9223372036854775808"},
        {of_kind(VALUE_PTR, 0xbeef), "0xbeef"},
        {of_kind(VALUE_UNDEFINED), "undefined"},
        {of_kind(VALUE_NULL), ""},
        {of_kind(VALUE_OBJECT), "null"},
        {of_kind(VALUE_ITERATOR, 0x10), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(c.value), c.text) << "kind " << c.value.kind;
    ScriptValue t;
    value_set_released(&t);
    value_set_string(&t, "as it is");
    EXPECT_EQ(text_of(t), "as it is");
    value_clear(&t);

    // An unset value raises an error as well as giving no text. Trapping lets the test carry on
    // and see the error in g_error_happened.
    g_errors_trapped = 1;
    g_error_happened = 0;
    ScriptValue unset;
    value_init_unset(&unset);
    EXPECT_EQ(text_of(unset), "");
    EXPECT_EQ(g_error_happened, 1);
    g_errors_trapped = 0;
    g_error_happened = 0;
}

TEST(ValueText, ArraysRowByRowAndWithoutEndlessRecursion)
{
    ScriptValue a;
    value_set_released(&a);
    // The outer brackets belong to the array and the inner ones to its single row.
    value_make_real_array(&a, 2, 1.0, 2.0);
    EXPECT_EQ(text_of(a), "[[1,2]]");
    ScriptValue three;
    value_set_released(&three);
    value_set_real(&three, 3);
    // The index carries both row and column: one whole stride means row 1, column 0, while the
    // plain 0 and 1 used further down stay in row 0. Rows follow each other without a comma.
    value_array_set(&a, &three, ARRAY_ROW_STRIDE);  // a second row
    EXPECT_EQ(text_of(a), "[[1,2][3]]");

    ScriptValue empty;
    value_set_released(&empty);
    empty.kind = VALUE_ARRAY;
    // A new array has no rows, so only the outer brackets are left.
    empty.array = value_array_new(&empty);
    EXPECT_EQ(text_of(empty), "[]");
    value_clear(&empty);

    // An array holding itself: the inner reference gives its brackets only.
    ScriptValue self;
    value_set_released(&self);
    value_make_real_array(&self, 1, 1.0);
    // Element 1 now leads back to the array being written. Following it again would never end, so
    // the expected text has "[]" in its place.
    value_array_store(&self, &self, 1);
    EXPECT_EQ(text_of(self), "[[1,[]]]");
    // A shared row met twice beside itself is written both times.
    ScriptValue shared, outer;
    value_set_released(&shared);
    value_set_released(&outer);
    value_make_real_array(&shared, 1, 7.0);
    // Both slots refer to the same array, one after the other and not one inside the other. A
    // guard that remembered every array it had met, rather than those still being written, would
    // turn the second [[7]] into [].
    value_array_set(&outer, &shared, 0);
    value_array_set(&outer, &shared, 1);
    EXPECT_EQ(text_of(outer), "[[[[7]],[[7]]]]");
    // The self-holding array is written in full again in a later pass.
    EXPECT_EQ(text_of(self), "[[1,[]]]");

    // Break the cycle before releasing.
    ScriptValue zero;
    value_set_released(&zero);
    // Index 1 is the slot holding the array itself. Overwriting it drops the inner reference, so
    // that the clear that follows gives up the last one.
    value_array_store(&self, &zero, 1);
    value_clear(&self);
    value_clear(&outer);
    value_clear(&shared);
    value_clear(&a);
}

TEST(ValueText, ObjectsShowWhatTheirToStringReturns)
{
    // Reset at both ends, so that variable names registered here do not mix with those of other
    // tests.
    variable_tables_reset(0, 0);
    const struct {
        NativeFunction method;
        const char* text;
    } cases[] = {{to_string_text, "shown"}, {to_string_number, ""}, {nullptr, ""}};
    for (const auto& c : cases) {
        ScriptObject* o = object_alloc(0, int32_t(VALUE_UNSET), false);
        FunctionObject* f = nullptr;
        // The row with a null method leaves the object without a toString, and its text is
        // expected to be empty.
        if (c.method) {
            f = function_object_new(0, int32_t(VALUE_UNSET));
            // The native pointer makes the function object run the C++ function above, so no
            // compiled script is needed.
            f->native = c.method;
            object_set_object(o, "toString", f, 7);
        }
        ScriptValue v;
        value_set_released(&v);
        value_set_object(&v, o);
        EXPECT_EQ(text_of(v), c.text);
        // The function and the object are each taken out of the live objects before being
        // released, so that the live set never refers to something already gone.
        if (f) {
            live_object_remove(f);
            object_release(f, false);
        }
        live_object_remove(o);
        object_release(o, false);
    }
    variable_tables_reset(0, 0);
}
