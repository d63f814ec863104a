// vm/stdlib/array_builtins.cpp: the value-array built-ins.
#include "vm/stdlib/array_builtins.h"

#include "vm/stdlib/value_order.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/element_store.h"
#include "runtime/error.h"
#include "runtime/run_state.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "vm/vm_ops.h"

// Implements the script built-ins that measure, read, write, compare, create and copy value
// arrays. The element built-ins first validate their arguments, then turn a row and column into
// one flat index where needed, and pass that index to the value_array functions. Those functions
// report a bad index through the shared g_array_range_error record, which the helpers here clear
// before an access and turn into a fatal runtime error after it. The size queries answer 0 for
// something that is not an array instead of raising an error, and two checked forms at the end
// serve native callers.
int32_t (*g_value_order_hook)(const ScriptValue*, const ScriptValue*, double) = nullptr;

namespace {

bool is_array(const ScriptValue* v) { return value_kind(v) == VALUE_ARRAY; }
// The kind is tested before the array pointer is read, and a value of array kind may still hold a
// null array.
bool has_storage(const ScriptValue* v) { return is_array(v) && v->array; }

// The arguments the built-ins write through: the argument itself, which shares its array with
// the script variable it was read from.
ScriptValue* writable(const ScriptValue* v) { return const_cast<ScriptValue*>(v); }

// The checks of a built-in, in order: the count (when `count` is not -1), the array, its storage.
bool checked(const char* name, int32_t argc, int32_t count, const ScriptValue* args)
{
    // The count comes first so that, with a positive count, args[0] is known to exist before the
    // next test reads it.
    if (count >= 0 && argc != count) {
        runtime_error_fmt("%s: expects %d arguments, got %d", name, count, argc);
        return false;
    }
    if (!is_array(&args[0])) {
        runtime_error_fmt("%s: argument 1 is not an array", name);
        return false;
    }
    if (!args[0].array) {
        runtime_error_fmt("%s: the array has no storage", name);
        return false;
    }
    return true;
}

// Turns a recorded out-of-range access into the fatal report; false when there was one.
bool in_range(const char* name)
{
    if (!g_array_range_error.flag) return true;
    // The record is copied before its flag is cleared, so the report works from its own values and
    // the next access starts with no error pending.
    const ArrayRangeError e = g_array_range_error;
    g_array_range_error.flag = 0;
    runtime_error_fmt("%s: index out of range: row %d, column %d (rows %d, row length %d)", name, e.row, e.column,
                      e.row_count, e.item_count);
    return false;
}

// row x 32000 + column as a flat index; false (after the out-of-range report) when it does not
// fit in 32 bits or is the no-index marker.
bool flat_index(const char* name, const ScriptValue* array, int32_t row, int32_t column, int32_t* index)
{
    // The sum is made in 64 bits so that it can't wrap before the range test. Row 2, column 5
    // gives 64005; row 67108, column 27647 gives 2147483647, the last index that fits, and row
    // 67109, column 0 is refused.
    const int64_t flat = static_cast<int64_t>(row) * ARRAY_ROW_STRIDE + column;
    if (flat > INT32_MIN && flat <= INT32_MAX) {
        *index = static_cast<int32_t>(flat);
        return true;
    }
    const ValueArray* a = array->array;
    // The record is filled by hand because no element access took place; in_range then reports it
    // like any other bad index and returns false.
    g_array_range_error.flag = 1;
    g_array_range_error.row = row;
    g_array_range_error.column = column;
    g_array_range_error.row_count = a ? a->row_count : 0;
    // A row length of -1 in the report means that the row itself does not exist; the row is
    // bounds-checked before its count is read.
    g_array_range_error.item_count = a && row >= 0 && row < a->row_count ? a->rows[row].count : -1;
    return in_range(name);
}

// Reads one element into result. The flag is cleared first so that in_range reports only this
// access, not one left over from earlier.
bool get_at(const char* name, ScriptValue* result, const ScriptValue* array, int32_t index)
{
    g_array_range_error.flag = 0;
    value_array_get(result, writable(array), index);
    return in_range(name);
}

// Writes one element under the same clear, access, check sequence as get_at. False means the error
// has already been reported, so callers just return.
bool store_at(const char* name, const ScriptValue* array, int32_t index, const ScriptValue* value)
{
    g_array_range_error.flag = 0;
    value_array_store(writable(array), writable(value), index);
    return in_range(name);
}

// The old result is cleared before the copy, so value must not be the same object as result.
void set_result_copy(ScriptValue* result, const ScriptValue* value)
{
    value_clear(result);
    value_copy(result, value);
}

}  // namespace

// The length is that of row 0 alone. Missing arguments, another kind of value, null storage or no
// rows give 0.
void builtin_array_length(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    double n = 0;
    if (argc >= 1 && has_storage(&args[0]) && args[0].array->row_count > 0) n = args[0].array->rows[0].count;
    value_set_real(result, n);
}

void builtin_array_row_length(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    double n = 0;
    if (argc >= 2 && has_storage(&args[0])) {
        // The index is read only after the argument count is known to reach it; a negative or too
        // large row leaves the answer at 0.
        const int32_t row = arg_int(args, 1);
        if (row >= 0 && row < args[0].array->row_count) n = args[0].array->rows[row].count;
    }
    value_set_real(result, n);
}

void builtin_array_row_count(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    value_set_real(result, argc == 1 && has_storage(&args[0]) ? args[0].array->row_count : 0);
}

void builtin_array_get(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    if (!checked("array_get", argc, -1, args)) return;
    get_at("array_get", result, &args[0], arg_int(args, 1));
}

void builtin_array_set(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    if (!checked("array_set", argc, 3, args)) return;
    store_at("array_set", &args[0], arg_int(args, 1), &args[2]);
    (void)result;
}

void builtin_array_store(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    if (!checked("array_store", argc, 3, args)) return;
    // The stored value becomes the result only after a successful store; after a range error the
    // result is left as it was.
    if (store_at("array_store", &args[0], arg_int(args, 1), &args[2])) set_result_copy(result, &args[2]);
}

void builtin_array_exchange(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    if (!checked("array_exchange", -1, -1, args)) return;
    (void)argc;
    // One index serves both the read and the write, so the old element handed back comes from the
    // slot that is then overwritten.
    const int32_t index = arg_int(args, 1);
    if (!get_at("array_exchange", result, &args[0], index)) return;  // nothing is stored after a failed read
    store_at("array_exchange", &args[0], index, &args[2]);
}

void builtin_array_get_2d(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    if (!checked("array_get_2d", argc, 3, args)) return;
    int32_t index;
    // A pair that doesn't fit a flat index has already been reported here, so the array is not
    // touched.
    if (!flat_index("array_get_2d", &args[0], arg_int(args, 1), arg_int(args, 2), &index)) return;
    get_at("array_get_2d", result, &args[0], index);
}

void builtin_array_set_2d(ScriptValue*, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    if (!checked("array_set_2d", argc, 4, args)) return;
    int32_t index;
    if (!flat_index("array_set_2d", &args[0], arg_int(args, 1), arg_int(args, 2), &index)) return;
    store_at("array_set_2d", &args[0], index, &args[3]);
}

void builtin_array_store_2d(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    if (!checked("array_store_2d", argc, 4, args)) return;
    int32_t index;
    if (!flat_index("array_store_2d", &args[0], arg_int(args, 1), arg_int(args, 2), &index)) return;
    if (store_at("array_store_2d", &args[0], index, &args[3])) set_result_copy(result, &args[3]);
}

void builtin_array_exchange_2d(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    if (!checked("array_exchange_2d", argc, 4, args)) return;
    int32_t index;
    if (!flat_index("array_exchange_2d", &args[0], arg_int(args, 1), arg_int(args, 2), &index)) return;
    if (!get_at("array_exchange_2d", result, &args[0], index)) return;
    store_at("array_exchange_2d", &args[0], index, &args[3]);
}

void builtin_array_equals(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    // False is set up front, so each early return below, error or mismatch, already carries its
    // answer.
    value_set_bool(result, false);
    if (argc != 2) {
        runtime_error_fmt("array_equals: expects 2 arguments, got %d", argc);
        return;
    }
    if (!is_array(&args[0])) {
        runtime_error_fmt("array_equals: argument 1 is not an array");
        return;
    }
    if (!is_array(&args[1])) {
        runtime_error_fmt("array_equals: argument 2 is not an array");
        return;
    }
    const ValueArray* a = args[0].array;
    const ValueArray* b = args[1].array;
    // Null storage counts as zero rows, so it equals an array that has storage but no rows, and
    // the loop never dereferences a null pointer.
    const int32_t rows = a ? a->row_count : 0;
    if (rows != (b ? b->row_count : 0)) return;
    for (int32_t r = 0; r < rows; ++r) {
        const ValueArrayRow& ra = a->rows[r];
        const ValueArrayRow& rb = b->rows[r];
        // Rows must match in length before their items are compared, which keeps the inner loop
        // within both. Items count as equal when value_order gives 0 under g_compare_epsilon, so
        // equality follows that tolerance.
        if (ra.count != rb.count) return;
        for (int32_t i = 0; i < ra.count; ++i)
            if (value_order(&rb.items[i], &ra.items[i], g_compare_epsilon) != 0) return;
    }
    value_set_bool(result, true);
}

void builtin_array_create(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    value_clear(result);
    // The result becomes an array before the size is examined, so a zero, negative or excessive
    // size still leaves an empty array behind.
    result->array = value_array_new(result);
    result->kind = VALUE_ARRAY;
    if (argc < 1) return;  // no arguments: an empty array
    const int32_t n = arg_int(args, 0);
    if (n <= 0) return;
    // The array stays within the limit every element store has, rather than taking gigabytes
    // in one call.
    if (uint32_t(n) > ELEMENT_LIMIT) {
        runtime_error_fmt("array_create: %d elements is more than the limit of %u", n, ELEMENT_LIMIT);
        return;
    }
    if (argc >= 2) {
        // The highest index first, so each row grows once. A quit asked for meanwhile ends the
        // fill (the running code stops when this returns).
        for (int32_t i = n - 1; i >= 0; --i) {
            value_array_store(result, writable(&args[1]), i);
            // Index 0 is left out of the quit test because the fill is finished by then.
            if (i % QUIT_CHECK_INTERVAL == 0 && i > 0 && run_state_quit_pending()) return;
        }
    } else {
        ScriptValue zero;
        value_set_released(&zero);
        value_set_real(&zero, 0.0);
        // Without a fill value a single store at the last index is made, for n = 5 at index 4;
        // what the lower elements hold is up to value_array_store.
        value_array_store(result, &zero, n - 1);
    }
}

void builtin_array_copy(ScriptValue*, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    if (argc != 5) {
        runtime_error_fmt("array_copy: expects 5 arguments, got %d", argc);
        return;
    }
    if (!is_array(&args[0])) {
        runtime_error_fmt("array_copy: the destination is not an array");
        return;
    }
    if (!is_array(&args[2])) {
        runtime_error_fmt("array_copy: the source is not an array");
        return;
    }
    // Both start indices are widened to 64 bits so that adding the offset can't overflow: a start
    // of 2147483647 plus 1 stays a plain number that the range tests can refuse.
    const int64_t di = arg_int(args, 1);
    const int64_t si = arg_int(args, 3);
    const int32_t n = arg_int(args, 4);
    if (n <= 0) return;
    // Within one array toward lower indices the run is copied first to last, otherwise last to
    // first, so an overlapping run arrives intact either way.
    const bool forward = args[0].array && args[0].array == args[2].array && di < si;
    for (int32_t step = 0; step < n; ++step) {
        // A long copy ends on a quit request (the running code stops when this returns).
        if (step % QUIT_CHECK_INTERVAL == QUIT_CHECK_INTERVAL - 1 && run_state_quit_pending()) return;
        const int64_t k = forward ? step : n - 1 - step;
        const int64_t from = si + k, to = di + k;
        if (from < INT32_MIN + 1 || from > INT32_MAX) continue;  // no such source element
        const ScriptValue* element = value_array_element(&args[2], static_cast<int32_t>(from));
        // A missing source element leaves its destination slot unchanged. This comes before the
        // destination test, so a gap in the source never raises a range error.
        if (!element) continue;
        if (to < INT32_MIN + 1 || to > INT32_MAX) {
            runtime_error_fmt("array_copy: destination index %lld is out of range", static_cast<long long>(to));
            return;
        }
        ScriptValue held;  // copied out first: a store that grows the same array moves its rows
        value_set_released(&held);
        value_copy(&held, element);
        const bool stored = store_at("array_copy", &args[0], static_cast<int32_t>(to), &held);
        // The temporary is cleared before the outcome is looked at, so a failed store releases it
        // too.
        value_clear(&held);
        if (!stored) return;
    }
}

// ---- Ordinary-argument forms for native callers ---------------------------------------------

void array_get_checked(ScriptValue* dst, ScriptValue* array, int32_t index)
{
    // Unlike the script form, a value without array storage raises no error here: dst is simply
    // cleared.
    if (!has_storage(array)) {
        value_clear(dst);
        return;
    }
    get_at("array_get", dst, array, index);
}

void array_store_checked(ScriptValue* array, int32_t index, ScriptValue* value)
{
    // The single value is passed as a one-element argument list, with the count test switched off;
    // errors carry the name array_set.
    if (!checked("array_set", -1, -1, array)) return;
    store_at("array_set", array, index, value);
}
