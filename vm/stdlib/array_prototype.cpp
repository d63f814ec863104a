// vm/stdlib/array_prototype.cpp: the Array constructor, Array.isArray, the set-up and the natives of the Array prototype that neither call back nor sort.
#include "vm/stdlib/array_prototype.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "runtime/builtin_args.h"
#include "runtime/convert.h"
#include "runtime/element_store.h"
#include "runtime/function_object.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "vm/exceptions.h"
#include "vm/stdlib/array_generic.h"
#include "vm/stdlib/array_object.h"
#include "vm/stdlib/element_access.h"
#include "vm/stdlib/error_classes.h"
#include "vm/stdlib/native_arguments.h"
#include "vm/stdlib/native_function.h"
#include "vm/stdlib/object_constructor.h"
#include "vm/stdlib/stdlib_setup.h"
#include "vm/stdlib/value_compare.h"

// Implements the Array constructor and the prototype natives that work in two ways. Those such as
// pop, reverse and splice accept any object and go through the generic_* helpers, testing
// g_exception_pending between steps because a getter or setter can throw. Those such as concat,
// unshift and indexOf demand a real array through array_this_store and work on its slots. A native
// that returns a new array builds it in a rooted local and moves it into the result only after
// success. array_object_setup connects the natives to the prototype and must run before scripts
// can reach them.
const char* const ARRAY_PROTOTYPE_CLASS_NAME = "ArrayPrototype";
const char* const ARRAY_DEFAULT_SEPARATOR = ",";

namespace {

constexpr uint32_t WORD_NATIVE = VALUE_FLAG_WRITABLE | VALUE_FLAG_CONFIGURABLE;
// No flags at all: the property is neither writable, enumerable nor configurable.
constexpr uint32_t WORD_NONE = 0;
constexpr uint32_t WORD_ELEMENT = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;

constexpr const char* MSG_BAD_LENGTH = "the array length must be an integer from 0 to 4294967295";
constexpr const char* MSG_NOT_TEXT = "an element cannot be turned into text";
constexpr const char* MSG_NO_OBJECT = "an element cannot be turned into an object";

// One row of the table that array_object_setup walks; `length` is the number handed to
// native_function_object_new along with the native.
struct NativeEntry {
    const char* name;
    NativeFunction native;
    int32_t length;
};
// Registration order of the prototype's natives.
constexpr NativeEntry PROTOTYPE_NATIVES[] = {
    {"toString", array_proto_to_string, 0},     {"toLocaleString", array_proto_to_locale_string, 0},
    {"concat", array_proto_concat, 1},          {"join", array_proto_join, 0},
    {"pop", array_proto_pop, 0},                {"push", array_proto_push, 1},
    {"reverse", array_proto_reverse, 0},        {"shift", array_proto_shift, 0},
    {"slice", array_proto_slice, 2},            {"sort", array_proto_sort, 1},
    {"splice", array_proto_splice, 2},          {"unshift", array_proto_unshift, 1},
    {"indexOf", array_proto_index_of, 1},       {"lastIndexOf", array_proto_last_index_of, 1},
    {"every", array_proto_every, 1},            {"some", array_proto_some, 1},
    {"forEach", array_proto_for_each, 1},       {"map", array_proto_map, 1},
    {"filter", array_proto_filter, 1},          {"reduce", array_proto_reduce, 1},
    {"reduceRight", array_proto_reduce_right, 1},
};

// Drops the bool answer of array_put_by_name so that the function fits the property engine's hook.
void put_by_name_hook(ScriptObject* array, const char* name, ScriptValue* value) { array_put_by_name(array, name, value); }

// Appends the text of a value converted with ToString; false when the conversion failed (a
// TypeError thrown, or an exception already pending).
bool append_text_of(TextBuilder* builder, const ScriptValue* value)
{
    ScriptValue text;
    const int32_t status = value_to_string(&text, value);
    if (status != CONVERT_DONE) {
        value_clear(&text);
        // Only CONVERT_NONE arrives without an exception; for another failure status one is
        // already pending and must not be followed by a second.
        if (status == CONVERT_NONE) script_throw_type_error(MSG_NOT_TEXT);
        return false;
    }
    if (text.text && text.text->text) text_builder_append(builder, text.text->text);
    value_clear(&text);
    return true;
}

void result_from_builder(ScriptValue* result, TextBuilder* builder)
{
    // An untouched builder has a null buffer, which stands for the empty text. The result is set
    // before the buffer is freed, and the caller must not use the builder again.
    value_set_string(result, builder->buffer ? builder->buffer : "");
    text_builder_free(builder);
}

// A relative position: a negative value counts from the end (not below 0), a non-negative
// one stops at the length.
int64_t relative_position(int64_t value, int64_t length)
{
    // With length 5, -2 gives 3, -9 gives 0, 3 stays 3 and 8 gives 5. The answer is always from 0
    // to the length, so callers can use it as a loop bound without more checks.
    return value < 0 ? (length + value > 0 ? length + value : 0) : (value < length ? value : length);
}

// The objects whose elements are being joined, innermost first (links on the native stack).
struct JoinInProgress {
    const ScriptObject* object;
    const JoinInProgress* outer;
};
// Head of the chain, null while no join is running.
const JoinInProgress* s_joining = nullptr;

bool join_in_progress(const ScriptObject* object)
{
    // Compares by identity, so two different arrays with equal contents do not count as the same
    // join.
    for (const JoinInProgress* j = s_joining; j; j = j->outer)
        if (j->object == object) return true;
    return false;
}

// Marks an object as being joined for the guard's lifetime.
class JoinGuard {
public:
    // The link saves the old head before the head is moved to it.
    explicit JoinGuard(const ScriptObject* object) : m_link{object, s_joining} { s_joining = &m_link; }
    // Guards are scoped locals and end in reverse order, so putting back the outer link is enough,
    // also on early returns.
    ~JoinGuard() { s_joining = m_link.outer; }
    // s_joining points into the guard itself, so a copy would leave the chain pointing at the
    // wrong link.
    JoinGuard(const JoinGuard&) = delete;
    JoinGuard& operator=(const JoinGuard&) = delete;

private:
    JoinInProgress m_link;
};

// Shared by join and toLocaleString: the elements' texts with the separator between them; an
// absent element (a hole) appends nothing and suppresses the separator after it; undefined and
// null append nothing. An object met again while its own elements are being joined (an array
// that holds itself, directly or deeper down) joins as the empty text, so a cycle ends instead
// of recursing until the stack runs out.
void join_elements(ScriptValue* result, ScriptObject* self, const char* separator, bool locale)
{
    // For a = [1, a] the inner join gives the empty text, and the outer result is "1,".
    if (join_in_progress(self)) {
        value_set_string(result, "");
        return;
    }
    // Placed before the length is read, because a getter or an element's conversion below can run
    // script that joins this object again.
    const JoinGuard guard(self);
    const uint32_t length = generic_length(self);
    if (g_exception_pending) return;
    TextBuilder builder{};
    // Starts true, but the k > 0 test keeps a separator from coming first. For "a", a hole, "b"
    // the separator is added at k = 1 and suppressed at k = 2, giving "a,b"; with undefined in
    // place of the hole the result is "a,,b".
    bool previous_present = true;
    for (uint32_t k = 0; k < length; ++k) {
        if (k > 0 && previous_present) text_builder_append(&builder, separator);
        ScriptValue element;
        // The raw read keeps a hole unset; generic_get would turn it into undefined and lose the
        // difference the separator rule depends on.
        generic_get_raw(self, k, &element);
        if (g_exception_pending) {
            value_clear(&element);
            text_builder_free(&builder);
            return;
        }
        previous_present = value_kind(&element) != VALUE_UNSET;
        const uint32_t kind = value_kind(&element);
        bool ok = true;
        if (kind != VALUE_UNSET && kind != VALUE_UNDEFINED && kind != VALUE_NULL) {
            if (!locale) {
                ok = append_text_of(&builder, &element);
            } else {
                ScriptValue object;
                value_set_released(&object);
                // A number or text needs an object form before its toLocaleString can be looked up
                // and called.
                if (value_to_object(&object, &element) != CONVERT_DONE) {
                    value_clear(&object);
                    if (!g_exception_pending) script_throw_type_error(MSG_NO_OBJECT);
                    ok = false;
                } else {
                    ScriptValue method;
                    object_get_property_value(object.object, &method, "toLocaleString");
                    // An element without a callable toLocaleString adds nothing and raises no
                    // error.
                    if (!g_exception_pending && value_kind(&method) == VALUE_OBJECT && value_is_callable(&method)) {
                        // The object may be a wrapper made just above with no other holder, so it
                        // is rooted while the method runs.
                        gc_root_push(object.object);
                        ScriptValue text;
                        value_set_released(&text);
                        const int32_t called =
                            function_object_call(object.object, &text, static_cast<FunctionObject*>(method.object), 0,
                                                 nullptr);
                        gc_root_pop();
                        if (called == 0) text_builder_append(&builder, arg_string(&text, 0));
                        value_clear(&text);
                    }
                    value_clear(&method);
                    value_clear(&object);
                    // Covers both the lookup and the call, since either may have thrown.
                    ok = !g_exception_pending;
                }
            }
        }
        value_clear(&element);
        if (!ok) {
            // The partial text is dropped and the result is left as the caller passed it.
            text_builder_free(&builder);
            return;
        }
    }
    result_from_builder(result, &builder);
}

void copy_out(ScriptValue* result, const ScriptValue* value)
{
    value_copy(result, value);
    // The flags describe the property the value came from and have no meaning on a returned value.
    result->flags = 0;
}

}  // namespace

ScriptObject* array_this_store(ScriptObject* self)
{
    ScriptObject* store = object_is_array(self) ? object_element_store(self) : nullptr;
    // The null answer comes with the TypeError already thrown, so callers simply return.
    if (!store) script_throw_type_error(SHARED_TYPE_ERROR_MESSAGE);
    return store;
}

int32_t array_store_count(const ScriptObject* store)
{
    if (!store || !store->slots) return 0;
    // The smaller bound is used so that slots below the count can be read without a further
    // capacity test.
    return store->slot_count < store->capacity ? store->slot_count : store->capacity;
}

// ---------------------------------------------------------------------------------------------
// The constructor

void array_constructor(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    if (argc < 0 || !args) argc = 0;
    // One numeric argument is a length; one argument of another kind falls through and becomes the
    // single element.
    if (argc == 1) {
        const ScriptValue* a = &args[0];
        const uint32_t kind = value_kind(a);
        if (kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64) {
            double n;
            if (kind == VALUE_REAL) n = a->real;
            else n = double(kind == VALUE_INT32 ? int64_t(a->i32) : a->i64);
            // The range test is written as a negation so that NaN, which fails each comparison, is
            // refused too. -1 and 2.5 are refused as well, while 4294967295 is accepted.
            if (!(n >= 0 && n <= 4294967295.0) || n != std::floor(n)) {
                script_throw_range_error(MSG_BAD_LENGTH);
                return;
            }
            // The length stays 0: reserve a little, and let stores grow the array.
            const int32_t reserve = n < double(ARRAY_RESERVE_MAX) ? int32_t(n) : ARRAY_RESERVE_MAX;
            array_object_new(result, nullptr, nullptr, reserve, nullptr);
            return;
        }
    }
    // The store has room for all the arguments from the start, so the loop below fills it without
    // needing to grow it.
    array_object_new(result, nullptr, nullptr, argc, nullptr);
    ScriptObject* store = object_element_store(result->object);
    gc_root_push(store);
    for (int32_t i = 0; i < argc; ++i) array_object_put_index(store, i, &args[i]);
    gc_root_pop();
}

void array_is_array(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    const bool is_array = argc > 0 && args && args[0].kind == VALUE_OBJECT && object_is_array(args[0].object);
    value_set_bool(result, is_array);
}

// ---------------------------------------------------------------------------------------------
// Text forms

void array_proto_to_string(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t, const ScriptValue*)
{
    if (!generic_this(self)) return;
    ScriptValue join;
    // `join` is looked up on the object, so a script's own `join` decides the text; without a
    // callable one the Object form is used.
    object_get_property_value(self, &join, "join");
    if (g_exception_pending) {
        value_clear(&join);
        return;
    }
    if (value_kind(&join) == VALUE_OBJECT && value_is_callable(&join)) {
        // The called function may be script code that drops the last other reference to the
        // object.
        gc_root_push(self);
        function_object_call(self, result, static_cast<FunctionObject*>(join.object), 0, nullptr);
        gc_root_pop();
    } else {
        object_proto_to_string(result, self, other, 0, nullptr);
    }
    value_clear(&join);
}

void array_proto_to_locale_string(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue*)
{
    if (!generic_this(self)) return;
    join_elements(result, self, ARRAY_DEFAULT_SEPARATOR, true);
}

void array_proto_join(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    if (!generic_this(self)) return;
    if (argc < 1 || !args) {
        join_elements(result, self, ARRAY_DEFAULT_SEPARATOR, false);
        return;
    }
    ScriptValue separator;
    const int32_t status = value_to_string(&separator, &args[0]);
    if (status != CONVERT_DONE) {
        value_clear(&separator);
        if (status == CONVERT_NONE) script_throw_type_error(MSG_NOT_TEXT);
        return;
    }
    // join_elements receives a bare pointer into the separator's text, so the separator is cleared
    // only after it returns.
    join_elements(result, self, separator.text && separator.text->text ? separator.text->text : "", false);
    value_clear(&separator);
}

// ---------------------------------------------------------------------------------------------
// concat

void array_proto_concat(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    if (!array_this_store(self)) return;
    if (argc < 0 || !args) argc = 0;
    ScriptValue made;
    value_set_released(&made);
    array_object_new(&made, nullptr, nullptr, 0, nullptr);
    ScriptObject* a = made.object;
    // Rooting the array also keeps its store, `out`, alive while operands are converted, which can
    // run script.
    gc_root_push(a);
    ScriptObject* out = object_element_store(a);
    // Operand -1 is `this`; the arguments follow from 0, so both go through the same code.
    for (int32_t operand = -1; operand < argc; ++operand) {
        ScriptValue item;
        value_set_released(&item);
        if (operand < 0) value_set_object(&item, self);
        else value_copy(&item, &args[operand]);
        if (item.kind == VALUE_OBJECT && object_is_array(item.object)) {
            // The whole element store, holes left out. No script code runs while it is read.
            ScriptObject* store = object_element_store(item.object);
            const int32_t capacity = store && store->slots ? store->capacity : 0;
            for (int32_t i = 0; i < capacity; ++i) {
                if (value_kind(&store->slots[i]) == VALUE_UNSET) continue;
                // The source slot stays valid while `out` grows, because `out` belongs to the new
                // array and is never one of the operands. A refused store leaves this loop, and
                // the exception test below ends the native.
                if (!array_object_put_index(out, array_store_count(out), &store->slots[i])) break;
            }
        } else {
            ScriptValue text;
            const int32_t status = value_to_string(&text, &item);
            if (status != CONVERT_DONE) {
                value_clear(&text);
                value_clear(&item);
                gc_root_pop();
                if (status == CONVERT_NONE) script_throw_type_error(MSG_NOT_TEXT);
                return;
            }
            // An operand that is not an array adds exactly one element, its text.
            array_object_put_index(out, array_store_count(out), &text);
            value_clear(&text);
        }
        value_clear(&item);
        if (g_exception_pending) {
            gc_root_pop();
            return;
        }
    }
    gc_root_pop();
    // `made` is moved into the result with its reference, so it is not cleared here.
    value_clear(result);
    *result = made;
}

// ---------------------------------------------------------------------------------------------
// pop, push, reverse, shift

void array_proto_pop(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue*)
{
    if (!generic_this(self)) return;
    const uint32_t length = generic_length(self);
    if (g_exception_pending) return;
    if (length == 0) {
        value_clear(result);
        return;
    }
    ScriptValue last;
    // The value is read before the delete, which would remove it. The delete comes before the
    // shorter length is written, and an exception at one step skips the later ones.
    generic_get(self, length - 1, &last);
    if (!g_exception_pending) generic_delete(self, length - 1);
    if (!g_exception_pending) generic_put_length(self, double(length - 1));
    if (g_exception_pending) {
        value_clear(&last);
        return;
    }
    copy_out(result, &last);
    value_clear(&last);
}

void array_proto_push(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    if (argc < 0 || !args) argc = 0;
    // One value pushed on a real array is appended straight to its store, without going through
    // hooks or accessors. Several arguments, or an object that is not an array, take the generic
    // path below.
    if (argc == 1 && object_is_array(self)) {
        ScriptObject* store = object_element_store(self);
        if (store) {
            // A refused store returns at once with the result untouched.
            if (!array_object_put_index(store, array_store_count(store), &args[0])) return;
            value_set_real(result, double(array_store_count(store)));
            return;
        }
    }
    if (!generic_this(self)) return;
    const uint32_t length = generic_length(self);
    if (g_exception_pending) return;
    for (int32_t i = 0; i < argc; ++i) {
        // The index is 64 bits wide, so it does not wrap: pushing two values at length 4294967295
        // uses 4294967295 and 4294967296.
        generic_put(self, int64_t(length) + i, &args[i]);
        if (g_exception_pending) return;
    }
    // Added as reals for the same reason. With no arguments the loop does nothing and the length
    // is written back unchanged.
    const double n = double(length) + double(argc);
    generic_put_length(self, n);
    if (!g_exception_pending) value_set_real(result, n);
}

void array_proto_reverse(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue*)
{
    if (!generic_this(self)) return;
    const uint32_t length = generic_length(self);
    if (g_exception_pending) return;
    // Length 5 gives 2 swaps, 0 with 4 and 1 with 3, and index 2 stays where it is. Lengths 0 and
    // 1 give none.
    const uint32_t middle = length / 2;
    for (uint32_t lower = 0; lower != middle; ++lower) {
        const uint32_t upper = length - lower - 1;
        ScriptValue lower_value, upper_value;
        generic_get(self, lower, &lower_value);
        generic_get(self, upper, &upper_value);
        // generic_get reports an absent element as undefined, so presence needs its own question
        // to let holes move as holes.
        const bool lower_present = !g_exception_pending && generic_present(self, lower);
        const bool upper_present = !g_exception_pending && generic_present(self, upper);
        if (!g_exception_pending) {
            // If both are present they swap. If only one is, its value goes to the other side and
            // its old place is deleted. If neither is, nothing changes.
            if (lower_present) {
                generic_put(self, upper, &lower_value);
                if (!g_exception_pending) {
                    if (upper_present) generic_put(self, lower, &upper_value);
                    else generic_delete(self, lower);
                }
            } else if (upper_present) {
                generic_put(self, lower, &upper_value);
                if (!g_exception_pending) generic_delete(self, upper);
            }
        }
        // Both values are released before the exception test, so a failed step leaks neither.
        value_clear(&lower_value);
        value_clear(&upper_value);
        if (g_exception_pending) return;
    }
    value_set_object(result, self);
}

void array_proto_shift(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue*)
{
    if (!generic_this(self)) return;
    const uint32_t length = generic_length(self);
    if (g_exception_pending) return;
    if (length == 0) {
        // The length is written even when it is already 0, so an object without a `length` gets
        // one.
        generic_put_length(self, 0);
        if (!g_exception_pending) value_clear(result);
        return;
    }
    ScriptValue first;
    generic_get(self, 0, &first);
    // The pending test in the condition also stops the loop before its first step when reading
    // element 0 threw.
    for (uint32_t k = 1; k < length && !g_exception_pending; ++k) {
        // Holes move down with the rest: for a, hole, c, index 0 is deleted at k = 1, c goes to
        // index 1 at k = 2, then index 2 is deleted and the length becomes 2.
        if (generic_present(self, k)) {
            ScriptValue value;
            generic_get(self, k, &value);
            if (!g_exception_pending) generic_put(self, k - 1, &value);
            value_clear(&value);
        } else if (!g_exception_pending) {
            generic_delete(self, k - 1);
        }
    }
    if (!g_exception_pending) generic_delete(self, length - 1);
    if (!g_exception_pending) generic_put_length(self, double(length - 1));
    // `first` was taken before the moves, which overwrite index 0.
    if (!g_exception_pending) copy_out(result, &first);
    value_clear(&first);
}

// ---------------------------------------------------------------------------------------------
// slice, splice, unshift

void array_proto_slice(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    if (!generic_this(self)) return;
    const uint32_t length = generic_length(self);
    if (g_exception_pending) return;
    const int64_t start = relative_position(argc >= 1 && args ? arg_int(args, 0) : 0, length);
    // A missing end is the length itself. With length 5, a start of -2 and no end copies indices 3
    // and 4; a start at or past the end leaves the new array empty.
    const int64_t end = relative_position(argc >= 2 && args ? arg_int(args, 1) : int64_t(length), length);
    ScriptValue made;
    value_set_released(&made);
    array_object_new(&made, nullptr, nullptr, 0, nullptr);
    ScriptObject* a = made.object;
    gc_root_push(a);
    int64_t n = 0;
    for (int64_t k = start; k < end; ++k, ++n) {
        if (!generic_present(self, k)) {
            if (g_exception_pending) break;
            // The loop header still advances n, so later elements keep their distance from the
            // start.
            continue;
        }
        ScriptValue value;
        generic_get(self, k, &value);
        if (!g_exception_pending) {
            // array_hook_put takes a new element's attributes from the value, and those read from
            // the source may differ, so the usual element word is set first.
            value.flags = WORD_ELEMENT;
            IndexName name(n);
            object_define_via_hook(a, name.text, &value, false);
        }
        value_clear(&value);
        if (g_exception_pending) break;
    }
    gc_root_pop();
    if (g_exception_pending) return;
    value_clear(result);
    *result = made;
}

void array_proto_splice(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    if (!generic_this(self)) return;
    if (argc < 0 || !args) argc = 0;
    const int64_t length = generic_length(self);
    if (g_exception_pending) return;
    // A missing start or delete count reads as 0.
    const int64_t start = relative_position(argc >= 1 ? arg_int(args, 0) : 0, length);
    int64_t delete_count = argc >= 2 ? arg_int(args, 1) : 0;
    if (delete_count < 0) delete_count = 0;
    // Keeps start + delete_count within the length: with length 5 and start 3, a count of 10
    // becomes 2.
    if (delete_count > length - start) delete_count = length - start;
    // Arguments 0 and 1 are the start and the count; the items to insert begin at argument 2.
    const int64_t item_count = argc > 2 ? argc - 2 : 0;

    ScriptValue made;
    value_set_released(&made);
    array_object_new(&made, nullptr, nullptr, 0, nullptr);
    ScriptObject* a = made.object;
    gc_root_push(a);
    // Pops the root of the new array, so it must be called exactly once, after the last step that
    // needs that array alive.
    auto done = [&] {
        gc_root_pop();
        return g_exception_pending;
    };
    // A copy of the value at `from` goes to `to`; absent, `to` is deleted.
    auto move = [&](int64_t from, int64_t to) {
        if (generic_present(self, from)) {
            ScriptValue value;
            generic_get(self, from, &value);
            if (!g_exception_pending) generic_put(self, to, &value);
            value_clear(&value);
        } else if (!g_exception_pending) {
            generic_delete(self, to);
        }
    };
    // The removed elements are copied out first, because the moves and insertions below overwrite
    // their places. An absent one is skipped without closing the gap.
    for (int64_t k = 0; k < delete_count && !g_exception_pending; ++k) {
        if (!generic_present(self, start + k)) continue;
        ScriptValue value;
        generic_get(self, start + k, &value);
        if (!g_exception_pending) {
            value.flags = WORD_ELEMENT;
            IndexName name(k);
            object_define_via_hook(a, name.text, &value, false);
        }
        value_clear(&value);
    }
    if (item_count < delete_count) {
        // The tail moves down, so it is walked upwards to read each element before it is
        // overwritten. With length 5, start 1, two deleted and one inserted, 3 goes to 2 and 4
        // goes to 3.
        for (int64_t k = start; k < length - delete_count && !g_exception_pending; ++k)
            move(k + delete_count, k + item_count);
        // Deletes the places left over at the end, highest first; in the same example only index
        // 4.
        for (int64_t k = length; k > length - delete_count + item_count && !g_exception_pending; --k)
            generic_delete(self, k - 1);
    } else if (item_count > delete_count) {
        // The tail moves up, so it is walked from its end. With length 3, start 1, none deleted
        // and two inserted, 2 goes to 4 and then 1 goes to 3. Equal counts need no move at all.
        for (int64_t k = length - delete_count; k > start && !g_exception_pending; --k)
            move(k + delete_count - 1, k + item_count - 1);
    }
    // The places from `start` on are free by now, since the tail has been moved clear of them.
    for (int64_t i = 0; i < item_count && !g_exception_pending; ++i) generic_put(self, start + i, &args[2 + i]);
    if (!g_exception_pending) generic_put_length(self, double(length - delete_count + item_count));
    if (done()) return;
    value_clear(result);
    *result = made;
}

void array_proto_unshift(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    ScriptObject* store = array_this_store(self);
    if (!store) return;
    if (argc < 0 || !args) argc = 0;
    const int32_t length = array_store_count(store);
    // Set before the limit test, so the result already holds the sum when the RangeError below is
    // thrown.
    value_set_real(result, double(length) + double(argc));
    if (argc == 0) return;
    // Added in 64 bits so that the sum cannot overflow before it is compared; past this test it is
    // narrowed to int32_t.
    if (int64_t(length) + argc > int64_t(ELEMENT_LIMIT)) {
        script_throw_range_error(ELEMENT_MSG_LIMIT);
        return;
    }
    gc_root_push(store);
    // Elements past the count are unset (nothing to release) when the store shrinks to size.
    const int32_t size = length + argc;
    // Only grows here; shrinking waits until the elements have moved.
    if (store->capacity < size) store_resize(store, size);
    // A bitwise move that carries the references along with the values; memmove is needed because
    // the two ranges can overlap.
    std::memmove(static_cast<void*>(store->slots + argc), store->slots, sizeof(ScriptValue) * size_t(length));
    for (int32_t i = 0; i < argc; ++i) {
        // The first slots may still hold the old bits of values that now live further up. They are
        // overwritten without a release, since clearing them would release references the moved
        // values own.
        value_set_released(&store->slots[i]);
        value_copy(&store->slots[i], &args[i]);
        store->slots[i].flags = WORD_ELEMENT;
    }
    // Spare slots are cleared before the resize cuts them off, leaving the capacity equal to the
    // new count.
    for (int32_t i = size; i < store->capacity; ++i) value_clear(&store->slots[i]);
    store_resize(store, size);
    store->slot_count = size;
    gc_root_pop();
}

// ---------------------------------------------------------------------------------------------
// indexOf, lastIndexOf

void array_proto_index_of(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    ScriptObject* store = array_this_store(self);
    if (!store) return;
    // Stored first, so an empty array and a search without a match both leave -1.
    value_set_real(result, -1);
    const int32_t length = array_store_count(store);
    if (length == 0) return;
    const ScriptValue* search = native_argument(argc, args, 0);
    // A negative start, taken as unsigned, lies past every element.
    const uint32_t from = argc >= 2 ? uint32_t(arg_int(args, 1)) : 0;
    // Both sides are unsigned; a start at or past the length skips the loop.
    for (uint32_t k = from; k < uint32_t(length); ++k) {
        if (value_strict_equals(&store->slots[k], search)) {
            value_set_real(result, double(k));
            return;
        }
    }
}

void array_proto_last_index_of(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc,
                               const ScriptValue* args)
{
    ScriptObject* store = array_this_store(self);
    if (!store) return;
    value_set_real(result, -1);
    const int32_t length = array_store_count(store);
    if (length == 0) return;
    const ScriptValue* search = native_argument(argc, args, 0);
    int64_t from = argc >= 2 ? arg_int(args, 1) : length - 1;
    // A start past the end is pulled back to the last element: with 5 elements, 9 becomes 4.
    if (from >= length) from = length - 1;
    // The counter is signed so that it can reach -1 and end the loop after index 0.
    for (int64_t k = from; k >= 0; --k) {
        if (value_strict_equals(&store->slots[k], search)) {
            value_set_real(result, double(k));
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Set-up

void array_object_setup()
{
    element_access_setup();
    // Lets the property engine store array elements by name without depending on this code
    // directly.
    g_property_engine_hooks.array_put_by_name = put_by_name_hook;

    ScriptObject* prototype = plain_object_new();
    prototype->class_name = ARRAY_PROTOTYPE_CLASS_NAME;
    // The prototype is published and registered before the natives are made, so it is held while
    // their allocations run. Arrays made from now on take it; earlier ones took the Object
    // prototype.
    g_array_prototype = prototype;
    stdlib_object_keep(&g_array_prototype);
    for (const NativeEntry& e : PROTOTYPE_NATIVES)
        object_set_object(prototype, e.name, native_function_object_new(e.native, e.length, false), WORD_NATIVE);

    FunctionObject* constructor = native_function_object_new(array_constructor, 0, false);
    // The same native serves a plain call and construction, so both give a new array.
    constructor->construct = array_constructor;
    // The constructor has no holder until the prototype refers to it, and making isArray allocates
    // before that.
    gc_root_push(constructor);
    object_set_object(constructor, "isArray", native_function_object_new(array_is_array, 0, false), WORD_NONE);
    object_set_object(prototype, "constructor", constructor, WORD_NONE);
    object_set_object(constructor, "prototype", prototype, WORD_NONE);
    // The prototype and constructor are linked even without a global object; only the global name
    // is then left out.
    if (g_global_object) object_set_object(g_global_object, ARRAY_CLASS_NAME, constructor, WORD_NONE);
    gc_root_pop();
}
