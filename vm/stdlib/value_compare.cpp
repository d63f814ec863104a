// vm/stdlib/value_compare.cpp: the standard equality and relational comparison of script values.
#include "vm/stdlib/value_compare.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/text.h"
#include "runtime/utf8.h"
#include "runtime/value.h"
#include "vm/stdlib/error_classes.h"

namespace {

// Decides strict equality, loose equality and less-than for two script values, choosing the
// comparison by their kinds. Strict equality works on the operands as they are. Loose equality
// converts one operand at a time through loose_equals_converted, which calls value_loose_equals
// again with the result until the pair can be decided. value_less_than reduces both operands to
// primitives first, then compares two texts by code points and other pairs as doubles. Converted
// values live in temporaries that are cleared before the functions return.
const char* text_chars(const TextObject* t) { return t && t->text ? t->text : ""; }

bool kind_is_number(uint32_t k) { return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64; }
bool kind_is_numeric(uint32_t k) { return kind_is_number(k) || k == VALUE_BOOL; }

// Gives a temporary a defined state before a conversion writes to it, because value_clear runs on
// it even when that conversion fails.
ScriptValue released_value()
{
    ScriptValue v;
    value_set_released(&v);
    return v;
}

}  // namespace

// A bool takes the default branch, as its value is kept in the real field. An int64 beyond 2^53 is
// rounded: 9007199254740993 becomes 9007199254740992, so those two compare equal as doubles.
double value_numeric_real(const ScriptValue* v)
{
    switch (value_kind(v)) {
    case VALUE_INT32: return double(v->i32);
    case VALUE_INT64: return double(v->i64);
    default: return v->real;
    }
}

int text_order(const char* a, const char* b)
{
    return std::strcmp(a ? a : "", b ? b : "");  // strcmp compares as unsigned bytes
}

bool value_strict_equals(const ScriptValue* x, const ScriptValue* y)
{
    const uint32_t kx = value_kind(x), ky = value_kind(y);
    // Past this test the kinds are the same or both numeric, so switching on kx alone covers both
    // operands. An int32 1 and a true go on and compare 1.0 with 1.0; the number 1 and the text
    // "1" stop here.
    if (kx != ky && !(kind_is_numeric(kx) && kind_is_numeric(ky))) return false;
    switch (kx) {
    case VALUE_UNDEFINED:
    case VALUE_NULL: return true;
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: return value_numeric_real(x) == value_numeric_real(y);  // NaN is unequal to everything
    case VALUE_STRING: return std::strcmp(text_chars(x->text), text_chars(y->text)) == 0;
    case VALUE_OBJECT: return x->object == y->object;
    default: return false;
    }
}

namespace {

constexpr const char MSG_EQ_RIGHT_NUMBER[] = "comparison: the right operand cannot be converted to a number";
constexpr const char MSG_EQ_LEFT_NUMBER[] = "comparison: the left operand cannot be converted to a number";
constexpr const char MSG_EQ_RIGHT_PRIMITIVE[] = "comparison: the right operand cannot be converted to a primitive value";
constexpr const char MSG_EQ_LEFT_PRIMITIVE[] = "comparison: the left operand cannot be converted to a primitive value";
constexpr const char MSG_RELATIONAL[] = "comparison: an operand cannot be converted to a primitive value";
constexpr const char MSG_TEXT_ORDER[] = "comparison: two different texts decode to the same characters: \"%s\", \"%s\"";

// Whether text a orders before text b: a prefix orders first; otherwise the first code points
// that differ decide. Malformed UTF-8 can decode two different byte sequences to the same code
// points: that is reported, and a is taken as the smaller.
bool text_less_by_code_points(const char* a, const char* b)
{
    const size_t la = std::strlen(a), lb = std::strlen(b);
    // The length test comes first so that memcmp stays within both texts. Equal texts end here
    // too, since neither is less than the other.
    if (la >= lb && std::memcmp(a, b, lb) == 0) return false;  // b is a prefix of a (or equal)
    if (la < lb && std::memcmp(a, b, la) == 0) return true;    // a is a prefix of b
    const char* p = a;
    const char* q = b;
    while (*p && *q) {
        const uint32_t cp = utf8_decode_next(p);
        const uint32_t cq = utf8_decode_next(q);
        // Comparing whole code points puts U+E000 before U+10000, whereas UTF-16 units would put
        // the surrogate 0xD800 first.
        if (cp != cq) return cp < cq;
    }
    runtime_error_fmt(MSG_TEXT_ORDER, a, b);
    return true;
}

// Compares after converting one side: `convert_left` picks the side, `to_primitive` the conversion.
int32_t loose_equals_converted(double* out, const ScriptValue* x, const ScriptValue* y, bool convert_left,
                               bool to_primitive, const char* message)
{
    ScriptValue t = released_value();
    const ScriptValue* from = convert_left ? x : y;
    const int32_t status = to_primitive ? value_to_primitive(&t, from, VALUE_REAL) : value_to_number(&t, from);
    if (status != CONVERT_DONE) {
        value_clear(&t);
        // CONVERT_NONE is the one failure for which the TypeError is raised here; other failures
        // are passed on without throwing again.
        if (status == CONVERT_NONE) script_throw_type_error(message);
        return status;
    }
    // The operands keep their sides, so a later failure still names the right one. For true ==
    // "1", the first call turns true into 1, the nested one turns "1" into 1, and the third
    // compares two numbers.
    const int32_t r = convert_left ? value_loose_equals(out, &t, y) : value_loose_equals(out, x, &t);
    value_clear(&t);
    return r;
}

}  // namespace

int32_t value_loose_equals(double* out, const ScriptValue* x, const ScriptValue* y)
{
    const uint32_t kx = value_kind(x), ky = value_kind(y);
    // Unlike in strict equality, a bool paired with a number does not enter here; it is converted
    // to a number further down.
    if (kx == ky || (kind_is_number(kx) && kind_is_number(ky))) {
        bool r = false;
        switch (kx) {
        case VALUE_UNDEFINED:
        case VALUE_NULL: r = true; break;
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64: r = value_numeric_real(x) == value_numeric_real(y); break;
        case VALUE_BOOL: r = x->real == y->real; break;
        case VALUE_STRING: r = std::strcmp(text_chars(x->text), text_chars(y->text)) == 0; break;
        case VALUE_OBJECT: r = x->object == y->object; break;
        default: r = false; break;
        }
        *out = r ? 1.0 : 0.0;
        return 0;
    }
    // This is the only match null and undefined have outside their own kind: null == 0 meets none
    // of the later conditions and ends as 0.0.
    if ((kx == VALUE_UNDEFINED && ky == VALUE_NULL) || (kx == VALUE_NULL && ky == VALUE_UNDEFINED)) {
        *out = 1.0;
        return 0;
    }
    if (kind_is_number(kx) && ky == VALUE_STRING) return loose_equals_converted(out, x, y, false, false, MSG_EQ_RIGHT_NUMBER);
    if (kx == VALUE_STRING && kind_is_number(ky)) return loose_equals_converted(out, x, y, true, false, MSG_EQ_LEFT_NUMBER);
    // A bool is converted before an object on the other side is looked at, so true against an
    // object becomes 1 against that object and then reaches the object branches.
    if (kx == VALUE_BOOL) return loose_equals_converted(out, x, y, true, false, MSG_EQ_LEFT_NUMBER);
    if (ky == VALUE_BOOL) return loose_equals_converted(out, x, y, false, false, MSG_EQ_RIGHT_NUMBER);
    if ((kx == VALUE_STRING || kind_is_number(kx)) && ky == VALUE_OBJECT)
        return loose_equals_converted(out, x, y, false, true, MSG_EQ_RIGHT_PRIMITIVE);
    if (kx == VALUE_OBJECT && (ky == VALUE_STRING || kind_is_number(ky)))
        return loose_equals_converted(out, x, y, true, true, MSG_EQ_LEFT_PRIMITIVE);
    *out = 0.0;
    return 0;
}

int32_t value_less_than(ScriptValue* out, const ScriptValue* x, const ScriptValue* y, bool left_first)
{
    // The result slot is overwritten before the operands are read, so out must not be x or y. When
    // a conversion fails it is left as real 0.
    value_clear(out);
    out->real = 0.0;
    out->kind = VALUE_REAL;
    ScriptValue px = released_value(), py = released_value();
    auto finish = [&](int32_t status) {
        value_clear(&px);
        value_clear(&py);
        return status;
    };
    for (int pass = 0; pass < 2; ++pass) {
        // With left_first, pass 0 converts x and pass 1 converts y; without it the order is
        // reversed. A failure in the first pass returns before the other operand is converted, so
        // the order decides which error is seen.
        const bool do_x = (pass == 0) == left_first;
        const int32_t status = do_x ? value_to_primitive(&px, x, VALUE_REAL) : value_to_primitive(&py, y, VALUE_REAL);
        if (status != CONVERT_DONE) {
            if (status == CONVERT_NONE) script_throw_type_error(MSG_RELATIONAL);
            return finish(status);
        }
    }
    // Text order applies only when both primitives are texts: "10" < "9" is true because '1' sorts
    // before '9', while "10" < 9 compares 10 with 9 and is false.
    if (value_kind(&px) == VALUE_STRING && value_kind(&py) == VALUE_STRING) {
        out->real = text_less_by_code_points(text_chars(px.text), text_chars(py.text)) ? 1.0 : 0.0;
        return finish(0);
    }
    ScriptValue nx = released_value(), ny = released_value();
    value_to_number(&nx, &px);
    value_to_number(&ny, &py);
    // A conversion that did not produce a real counts as NaN, so its status needs no separate
    // check.
    const double a = value_kind(&nx) == VALUE_REAL ? nx.real : std::numeric_limits<double>::quiet_NaN();
    const double b = value_kind(&ny) == VALUE_REAL ? ny.real : std::numeric_limits<double>::quiet_NaN();
    value_clear(&nx);
    value_clear(&ny);
    // Undefined keeps the NaN case apart from false. A caller that negates the answer to get x >=
    // y would otherwise find NaN >= 1 true.
    if (std::isnan(a) || std::isnan(b)) {
        out->kind = VALUE_UNDEFINED;
        out->real = 0;
        return finish(0);
    }
    out->real = a < b ? 1.0 : 0.0;  // IEEE order covers +0 = -0 and the infinities
    return finish(0);
}
