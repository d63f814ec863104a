// vm/stdlib/array_sort.cpp: the quicksort of script values, its two comparisons, and Array.prototype.sort.
#include "vm/stdlib/array_sort.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "runtime/convert.h"
#include "runtime/element_store.h"
#include "runtime/function_object.h"
#include "runtime/gc.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "vm/exceptions.h"
#include "vm/stdlib/array_prototype.h"
#include "vm/stdlib/error_classes.h"
#include "vm/stdlib/native_function.h"

namespace {

constexpr const char* MSG_BAD_COMPARISON = "the comparison is not a function";
constexpr const char* MSG_SORT_NOT_TEXT = "an element cannot be turned into text";

int32_t byte_order(const TextObject* a, const TextObject* b)
{
    const char* x = a && a->text ? a->text : "";
    const char* y = b && b->text ? b->text : "";
    const int32_t nx = a && a->text ? a->length : 0;
    const int32_t ny = b && b->text ? b->length : 0;
    const int c = std::memcmp(x, y, size_t(nx < ny ? nx : ny));
    if (c != 0) return c < 0 ? -1 : 1;
    return nx < ny ? -1 : nx > ny ? 1 : 0;
}

// -1, 0 or 1 for undefined on either side, or 2 when neither is undefined.
int32_t undefined_order(const ScriptValue* x, const ScriptValue* y)
{
    const bool ux = value_kind(x) == VALUE_UNDEFINED, uy = value_kind(y) == VALUE_UNDEFINED;
    if (ux) return uy ? 0 : 1;
    return uy ? -1 : 2;
}

// What Array.prototype.sort sorts: item i of the run is a VALUE_INT32 holding the index of its
// value, so the comparisons may run script code that changes the array while the values stay
// here, each holding its own references. The texts of values that are not objects are made once
// (their conversion runs no script code); objects convert at every comparison.
struct SortRun {
    std::vector<ScriptValue> values;
    std::vector<TextObject*> texts;
    const ScriptValue* function = nullptr;

    SortRun() = default;
    SortRun(const SortRun&) = delete;
    SortRun& operator=(const SortRun&) = delete;
    ~SortRun()
    {
        for (ScriptValue& v : values) value_clear(&v);
        for (TextObject* t : texts) text_release(t);
    }
};

int32_t compare_run_default(void* context, const ScriptValue* x, const ScriptValue* y)
{
    const SortRun& run = *static_cast<const SortRun*>(context);
    const int32_t i = x->i32, j = y->i32;
    const int32_t u = undefined_order(&run.values[i], &run.values[j]);
    if (u != 2) return u;
    if (run.texts[i] && run.texts[j]) return byte_order(run.texts[i], run.texts[j]);
    return array_sort_compare_default(&run.values[i], &run.values[j]);
}

int32_t compare_run_user(void* context, const ScriptValue* x, const ScriptValue* y)
{
    // Undefined values go last without a call, as with the default order: a comparison function
    // written for numbers would read them as NaN and leave them anywhere.
    const SortRun& run = *static_cast<const SortRun*>(context);
    const int32_t u = undefined_order(&run.values[x->i32], &run.values[y->i32]);
    if (u != 2) return u;
    return array_sort_compare_user(run.function, &run.values[x->i32], &run.values[y->i32]);
}

}  // namespace

int32_t array_sort_status(int32_t status)
{
    if (status == CONVERT_NONE) return SORT_TYPE_ERROR;
    if (status == CONVERT_THROWN) return SORT_EXCEPTION;
    return 0;
}

int32_t array_sort_compare_default(const ScriptValue* x, const ScriptValue* y)
{
    const int32_t u = undefined_order(x, y);
    if (u != 2) return u;
    ScriptValue tx, ty;
    int32_t status = value_to_string(&tx, x);
    if (status != CONVERT_DONE) {
        value_clear(&tx);
        return array_sort_status(status);
    }
    status = value_to_string(&ty, y);
    if (status != CONVERT_DONE) {
        value_clear(&tx);
        value_clear(&ty);
        return array_sort_status(status);
    }
    const int32_t order = byte_order(tx.text, ty.text);
    value_clear(&tx);
    value_clear(&ty);
    return order;
}

int32_t array_sort_compare_user(const ScriptValue* function, const ScriptValue* x, const ScriptValue* y)
{
    FunctionObject* f = function && function->kind == VALUE_OBJECT && object_is_function(function->object)
                            ? static_cast<FunctionObject*>(function->object)
                            : nullptr;
    if (!f) return SORT_TYPE_ERROR;
    ScriptValue args[2];
    value_set_released(&args[0]);
    value_copy(&args[0], x);
    value_set_released(&args[1]);
    value_copy(&args[1], y);
    ScriptValue r;
    value_set_released(&r);
    const int32_t called = function_object_call(nullptr, &r, f, 2, args);
    value_clear(&args[0]);
    value_clear(&args[1]);
    if (called != 0 || g_exception_pending) {
        value_clear(&r);
        return SORT_EXCEPTION;
    }
    ScriptValue number;
    const int32_t status = value_to_number(&number, &r);
    value_clear(&r);
    if (status != CONVERT_DONE) {
        value_clear(&number);
        return array_sort_status(status);
    }
    const double d = std::trunc(number.real);
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

int32_t array_sort_range(ScriptValue* items, int32_t left, int32_t right, void* context, SortCompare compare)
{
    while (left < right) {
        // The middle item is the pivot; items equal to it gather between lt and gt.
        const int32_t mid = left + (right - left) / 2;
        std::swap(items[left], items[mid]);
        const ScriptValue pivot = items[left];
        int32_t lt = left, i = left + 1, gt = right;
        while (i <= gt) {
            const int32_t r = compare(context, &items[i], &pivot);
            if (r == SORT_EXCEPTION || r == SORT_TYPE_ERROR) return r;
            if (r < 0) std::swap(items[lt++], items[i++]);
            else if (r > 0) std::swap(items[i], items[gt--]);
            else ++i;
        }
        // The smaller side by recursion, the larger by the loop: the depth stays logarithmic.
        if (lt - left < right - gt) {
            const int32_t code = array_sort_range(items, left, lt - 1, context, compare);
            if (code != 0) return code;
            left = gt + 1;
        } else {
            const int32_t code = array_sort_range(items, gt + 1, right, context, compare);
            if (code != 0) return code;
            right = lt - 1;
        }
    }
    return 0;
}

void array_proto_sort(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    ScriptObject* store = array_this_store(self);
    if (!store) return;
    const bool by_function = argc >= 1 && args;
    if (by_function && !value_is_callable(&args[0])) {
        if (!g_exception_pending) script_throw_type_error(MSG_BAD_COMPARISON);
        return;
    }
    const int32_t n = array_store_count(store);
    SortRun run;
    run.function = by_function ? &args[0] : nullptr;
    run.values.resize(size_t(n));
    std::vector<ScriptValue> items(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        value_set_released(&run.values[i]);
        value_copy(&run.values[i], &store->slots[i]);
        value_set_released(&items[i]);
        value_set_int32(&items[i], i);
    }
    if (!by_function) {
        run.texts.assign(size_t(n), nullptr);
        for (int32_t i = 0; i < n; ++i) {
            if (value_kind(&run.values[i]) == VALUE_OBJECT || value_kind(&run.values[i]) == VALUE_UNDEFINED) continue;
            ScriptValue text;
            if (value_to_string(&text, &run.values[i]) == CONVERT_DONE && value_kind(&text) == VALUE_STRING) {
                run.texts[i] = text.text;  // the reference moves into the run
                value_set_released(&text);
            }
            value_clear(&text);
        }
    }
    gc_root_push(self);
    const int32_t code =
        n > 1 ? array_sort_range(items.data(), 0, n - 1, &run, by_function ? compare_run_user : compare_run_default) : 0;
    gc_root_pop();
    if (code == SORT_EXCEPTION) return;
    if (code == SORT_TYPE_ERROR) {
        if (!g_exception_pending) script_throw_type_error(MSG_SORT_NOT_TEXT);
        return;
    }
    // The values go back in their new order, into the storage the array has now: a comparison
    // may have grown or shortened it.
    store = object_element_store(self);
    const int32_t count = array_store_count(store);
    gc_root_push(store);
    for (int32_t i = 0; i < n && i < count; ++i) value_copy(&store->slots[i], &run.values[items[i].i32]);
    gc_root_pop();
    value_set_object(result, self);
}
