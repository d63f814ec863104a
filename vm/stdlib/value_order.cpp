// vm/stdlib/value_order.cpp: the container order of two values.
#include "vm/stdlib/value_order.h"

#include <cmath>
#include <cstring>

#include "runtime/text.h"
#include "runtime/value.h"

namespace {

// Gives two values a three-way order of -1, 0 or 1. Numeric kinds, bool included, are compared
// with each other by value; other values of different kinds are ordered by kind number. Within one
// kind, texts go by bytes and the remaining kinds by address, so equality there means identity.
bool numeric(uint32_t kind)
{
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
}

double number_of(const ScriptValue* v)
{
    switch (value_kind(v)) {
    case VALUE_INT32: return v->i32;
    case VALUE_INT64: return static_cast<double>(v->i64);
    default: return v->real;
    }
}

template <typename T>
int order(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }

}  // namespace

int value_compare(const ScriptValue* a, const ScriptValue* b, double epsilon)
{
    const uint32_t ka = value_kind(a), kb = value_kind(b);
    if (numeric(ka) && numeric(kb)) {
        // Two int64 values skip the doubles and epsilon, so large neighbours stay distinct.
        if (ka == VALUE_INT64 && kb == VALUE_INT64) return order(a->i64, b->i64);
        const double x = number_of(a), y = number_of(b);
        // NaN sorts before every number and equals another NaN.
        if (std::isnan(x) || std::isnan(y)) return std::isnan(x) ? (std::isnan(y) ? 0 : -1) : 1;
        if (std::fabs(x - y) <= epsilon) return 0;
        return x < y ? -1 : 1;
    }
    if (ka != kb) return order(ka, kb);
    switch (ka) {
    case VALUE_STRING: {
        const char* x = a->text && a->text->text ? a->text->text : "";
        const char* y = b->text && b->text->text ? b->text->text : "";
        const int c = std::strcmp(x, y);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case VALUE_UNDEFINED: case VALUE_NULL: case VALUE_UNSET: return 0;
    default: return order(reinterpret_cast<uintptr_t>(a->ptr), reinterpret_cast<uintptr_t>(b->ptr));
    }
}
