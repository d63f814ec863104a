// io/value_compare.cpp: the container comparison and hash of script values.
#include "io/value_compare.h"

#include <cmath>
#include <cstring>

#include "runtime/convert.h"
#include "runtime/hash.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "vm/text_helpers.h"

double g_value_epsilon = VALUE_EPSILON_DEFAULT;

void value_epsilon_set(double x) { g_value_epsilon = std::fabs(x); }

namespace {

// Sign of a real difference: NaN counts as positive.
int32_t real_sign(double d) { return (d >= 0.0 || std::isnan(d)) ? 1 : -1; }

template <typename T>
int32_t exact(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }

// a − b for reals and booleans: two infinities of one sign are equal, the tolerance applies.
int32_t real_difference(double a, double b, double epsilon)
{
    double d = a - b;
    if (std::isnan(d) && std::isinf(a) && std::isinf(b)) d = 0.0;
    if (std::fabs(d) <= epsilon) return 0;
    return real_sign(d);
}

// The text of a string value, or null when it has none.
const char* text_of(const ScriptValue* v)
{
    return v->text ? v->text->text : nullptr;
}

int32_t compare_texts(const ScriptValue* a, const ScriptValue* b)
{
    const char* x = text_of(a);
    const char* y = text_of(b);
    if (!x || !y) {
        const char* other = x ? x : y;
        return (!other || other[0] == '\0') ? 0 : 1;
    }
    const int c = std::strcmp(x, y);  // compares as unsigned bytes
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The value of an integer kind (int32 sign-extended).
int64_t integer_of(const ScriptValue* v)
{
    return value_kind(v) == VALUE_INT32 ? static_cast<int64_t>(v->i32) : v->i64;
}

bool is_integer(uint32_t k) { return k == VALUE_INT32 || k == VALUE_INT64; }
bool is_real_or_bool(uint32_t k) { return k == VALUE_REAL || k == VALUE_BOOL; }

// A number (real, int32, int64 or bool) against a text parsed in the number's own way.
// `number_first` tells which side the number is on. Parse failure gives 1 either way.
int32_t compare_number_text(const ScriptValue* number, const ScriptValue* text, bool number_first)
{
    const char* t = text_of(text);
    if (!t) t = "";
    bool failed = false;
    const uint32_t k = value_kind(number);
    if (k == VALUE_REAL) {
        const double parsed = text_to_real_checked(t, false, failed);
        if (failed) return 1;
        const double a = number_first ? number->real : parsed;
        const double b = number_first ? parsed : number->real;
        double d = a - b;
        if (std::isnan(d) && std::isinf(a) && std::isinf(b)) return 0;
        if (d == 0.0) return 0;
        return real_sign(d);
    }
    if (k == VALUE_BOOL) {
        const bool parsed = text_to_bool_checked(t, false, failed);
        if (failed) return 1;
        const int64_t n = real_to_int64_trunc(number->real);
        const int64_t p = parsed ? 1 : 0;
        return number_first ? exact(n, p) : exact(p, n);
    }
    const int64_t parsed = text_to_int_checked(t, false, failed);
    if (failed) return 1;
    const int64_t n = integer_of(number);
    const int64_t a = number_first ? n : parsed;
    const int64_t b = number_first ? parsed : n;
    // The difference is taken in the integer side's width, wrapping as that width does.
    if (k == VALUE_INT32) {
        const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
        return d == 0 ? 0 : (d > 0 ? 1 : -1);
    }
    const int64_t d = static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
    return d == 0 ? 0 : (d > 0 ? 1 : -1);
}

}  // namespace

int32_t value_compare(const ScriptValue* a, const ScriptValue* b, double epsilon)
{
    const uint32_t ka = value_kind(a), kb = value_kind(b);

    if (is_real_or_bool(ka) && is_real_or_bool(kb)) return real_difference(a->real, b->real, epsilon);

    if (ka == VALUE_REAL && kb == VALUE_INT32) {
        const float d = static_cast<float>(a->real) - static_cast<float>(b->i32);
        return std::fabs(d) <= epsilon ? 0 : real_sign(d);
    }
    if (ka == VALUE_INT32 && kb == VALUE_REAL) {
        const float d = static_cast<float>(a->i32) - static_cast<float>(b->real);
        return std::fabs(d) <= epsilon ? 0 : real_sign(d);
    }
    // Integers (and a boolean against an integer) compare exactly, never by a wrapping difference.
    if (is_integer(ka) && is_integer(kb)) return exact(integer_of(a), integer_of(b));
    if (ka == VALUE_REAL && kb == VALUE_INT64) return exact(real_to_int64_trunc(a->real), b->i64);
    if (ka == VALUE_INT64 && is_real_or_bool(kb)) return exact(a->i64, real_to_int64_trunc(b->real));
    if (ka == VALUE_BOOL && is_integer(kb)) return exact(real_to_int64_trunc(a->real), integer_of(b));
    if (ka == VALUE_INT32 && kb == VALUE_BOOL) return exact(integer_of(a), real_to_int64_trunc(b->real));

    if (ka == VALUE_UNDEFINED && kb == VALUE_UNDEFINED) return 0;
    if (ka == VALUE_STRING && kb == VALUE_STRING) return compare_texts(a, b);

    const bool na = is_real_or_bool(ka) || is_integer(ka);
    const bool nb = is_real_or_bool(kb) || is_integer(kb);
    if (na && kb == VALUE_STRING) return compare_number_text(a, b, true);
    if (ka == VALUE_STRING && nb) return compare_number_text(b, a, false);

    if (ka == VALUE_ARRAY && kb == VALUE_ARRAY) return (a->array && a->array == b->array) ? 0 : 1;
    // Pointers, and two object values (structs, instances under the collector, any script
    // object), are equal when they name the same thing and otherwise order by address, so a
    // container finds the very struct or instance it holds.
    if ((ka == VALUE_PTR && kb == VALUE_PTR) || (ka == VALUE_OBJECT && kb == VALUE_OBJECT)) {
        const auto pa = reinterpret_cast<uintptr_t>(a->ptr), pb = reinterpret_cast<uintptr_t>(b->ptr);
        return pa == pb ? 0 : (pa < pb ? 1 : -1);
    }
    return ka == VALUE_REAL ? -1 : 1;
}

uint32_t value_hash(const ScriptValue* v)
{
    double real;
    switch (value_kind(v)) {
    case VALUE_REAL:
        return hash_bytes32(&v->real, sizeof v->real);
    case VALUE_STRING:
        return hash_text32(text_of(v));
    case VALUE_ARRAY: case VALUE_PTR: case VALUE_OBJECT: case VALUE_ACCESSOR_REF:
    case VALUE_RESERVED_COUNTED: case VALUE_RESERVED_PLAIN_A: case VALUE_RESERVED_PLAIN_B:
    case VALUE_ITERATOR: {
        const uint64_t bits = v->bits;
        return hash_bytes32(&bits, sizeof bits);
    }
    case VALUE_INT32: real = v->i32; break;
    case VALUE_INT64: real = static_cast<double>(v->i64); break;
    case VALUE_BOOL: real = v->real; break;
    default:  // undefined, unset and null
        return 0;
    }
    return hash_bytes32(&real, sizeof real);
}
