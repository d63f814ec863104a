// vm/stdlib/array_iteration.cpp: the Array natives that call a function per element: every, some, forEach, map, filter, reduce and reduceRight.
//
// They take the length once, before the loop, and read each element afresh at each step: the
// callback may grow, shorten or rewrite the array, so nothing here keeps a pointer into the
// element storage across a call. An element past the array's current end counts as absent.
#include "vm/stdlib/array_prototype.h"

#include "runtime/convert.h"
#include "runtime/element_store.h"
#include "runtime/function_object.h"
#include "runtime/gc.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "vm/exceptions.h"
#include "vm/stdlib/array_object.h"
#include "vm/stdlib/array_generic.h"
#include "vm/stdlib/error_classes.h"
#include "vm/stdlib/native_arguments.h"
#include "vm/stdlib/native_function.h"

namespace {

constexpr const char* MSG_NOT_CALLABLE = "the callback is not a function";
constexpr const char* MSG_EMPTY_REDUCE = "reduce of an empty array with no initial value";
constexpr const char* MSG_NO_SELF = "the callback's this value cannot be turned into an object";

// What one callback native works on: the array, its store, the callback and its self.
struct Walk {
    ScriptObject* array = nullptr;
    FunctionObject* callback = nullptr;
    ScriptValue self{};  // an object value, or undefined for none
    int32_t length = 0;
    bool self_rooted = false;  // a self made by ToObject is held on the collector's root stack

    Walk() { value_set_released(&self); }
    ~Walk()
    {
        // The natives pop their own roots before returning, so this entry is on top again.
        if (self_rooted) gc_root_pop();
        value_clear(&self);
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    ScriptObject* store() const { return object_element_store(array); }
    ScriptObject* self_object() const { return self.kind == VALUE_OBJECT ? self.object : nullptr; }

    // `out` (holding nothing) becomes a copy of element k, or unset when it is absent now.
    void element(int64_t k, ScriptValue* out) const
    {
        value_init_unset(out);
        const ScriptObject* s = store();
        if (k < 0 || k >= array_store_count(s)) return;
        if (value_kind(&s->slots[k]) != VALUE_UNSET) value_copy(out, &s->slots[k]);
        out->flags = 0;
    }

    // Calls the callback with `argc` arguments; false when a script exception is pending.
    bool call(ScriptValue* result, int32_t argc, const ScriptValue* args) const
    {
        value_set_released(result);
        return function_object_call(self_object(), result, callback, argc, args) == 0;
    }

    // Calls (element, index, store); false when an exception is pending.
    bool call_for(const ScriptValue* element, int64_t k, ScriptValue* result) const
    {
        ScriptValue args[3];
        value_set_released(&args[0]);
        value_copy(&args[0], element);
        value_set_released(&args[1]);
        value_set_real(&args[1], double(k));
        value_set_released(&args[2]);
        value_set_object(&args[2], store());
        const bool ok = call(result, 3, args);
        for (ScriptValue& a : args) value_clear(&a);
        return ok;
    }
};

// The common start: `this` must be an array, argument 0 callable; argument 1, when given and
// neither undefined nor null, is the callback's self (through ToObject). False after a throw.
bool walk_begin(Walk& w, ScriptObject* self, int32_t argc, const ScriptValue* args, bool with_self)
{
    ScriptObject* store = array_this_store(self);
    if (!store) return false;
    const ScriptValue* f = native_argument(argc, args, 0);
    if (argc < 1 || !value_is_callable(f)) {
        if (!g_exception_pending) script_throw_type_error(MSG_NOT_CALLABLE);
        return false;
    }
    w.array = self;
    w.callback = static_cast<FunctionObject*>(f->object);
    w.length = array_store_count(store);
    if (with_self && argc >= 2) {
        const uint32_t kind = value_kind(&args[1]);
        if (kind != VALUE_UNDEFINED && kind != VALUE_NULL) {
            const int32_t status = value_to_object(&w.self, &args[1]);
            if (status != CONVERT_DONE) {
                value_set_released(&w.self);
                if (!g_exception_pending) script_throw_type_error(MSG_NO_SELF);
                return false;
            }
            // A wrapper made here has no other holder while the callbacks run.
            gc_root_push(w.self.object);
            w.self_rooted = true;
        }
    }
    return true;
}

// every (stop_on = false) and some (stop_on = true): the first callback result whose truth is
// `stop_on` ends the walk with that answer; otherwise the answer is its opposite.
void every_or_some(ScriptValue* result, ScriptObject* self, int32_t argc, const ScriptValue* args, bool stop_on)
{
    Walk w;
    if (!walk_begin(w, self, argc, args, true)) return;
    gc_root_push(self);
    value_set_bool(result, !stop_on);
    for (int64_t k = 0; k < w.length; ++k) {
        ScriptValue element, r;
        w.element(k, &element);
        if (value_kind(&element) == VALUE_UNSET) continue;
        const bool ok = w.call_for(&element, k, &r);
        value_clear(&element);
        const bool truth = ok && value_to_bool(&r);
        value_clear(&r);
        if (!ok) break;
        if (truth == stop_on) {
            value_set_bool(result, stop_on);
            break;
        }
    }
    gc_root_pop();
}

// reduce (step 1) and reduceRight (step -1).
void reduce(ScriptValue* result, ScriptObject* self, int32_t argc, const ScriptValue* args, int step)
{
    Walk w;
    if (!walk_begin(w, self, argc, args, false)) return;
    gc_root_push(self);
    ScriptValue accumulator;
    value_set_released(&accumulator);
    int64_t k = step > 0 ? 0 : int64_t(w.length) - 1;
    const auto inside = [&](int64_t i) { return step > 0 ? i < w.length : i >= 0; };
    if (argc >= 2) {
        value_copy(&accumulator, &args[1]);
        accumulator.flags = 0;
    } else {
        // Without an initial value the first present element starts the accumulator.
        bool found = false;
        for (; inside(k) && !found; k += step) {
            w.element(k, &accumulator);
            found = value_kind(&accumulator) != VALUE_UNSET;
        }
        if (!found) {
            value_set_released(&accumulator);
            gc_root_pop();
            script_throw_type_error(MSG_EMPTY_REDUCE);
            return;
        }
    }
    for (; inside(k); k += step) {
        ScriptValue element;
        w.element(k, &element);
        if (value_kind(&element) == VALUE_UNSET) continue;
        ScriptValue call_args[3];
        call_args[0] = accumulator;  // moves: the accumulator is replaced by the result
        call_args[1] = element;
        value_set_released(&call_args[2]);
        value_set_real(&call_args[2], double(k));
        ScriptValue r;
        const bool ok = w.call(&r, 3, call_args);
        for (ScriptValue& a : call_args) value_clear(&a);
        accumulator = r;
        accumulator.flags = 0;
        if (!ok) {
            value_clear(&accumulator);
            gc_root_pop();
            return;
        }
    }
    gc_root_pop();
    value_clear(result);
    *result = accumulator;
}

}  // namespace

void array_proto_every(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    every_or_some(result, self, argc, args, false);
}

void array_proto_some(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    every_or_some(result, self, argc, args, true);
}

void array_proto_for_each(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    Walk w;
    if (!walk_begin(w, self, argc, args, true)) return;
    gc_root_push(self);
    for (int64_t k = 0; k < w.length; ++k) {
        ScriptValue element, r;
        w.element(k, &element);
        if (value_kind(&element) == VALUE_UNSET) continue;
        const bool ok = w.call_for(&element, k, &r);
        value_clear(&element);
        value_clear(&r);
        if (!ok) break;
    }
    gc_root_pop();
    if (!g_exception_pending) value_clear(result);
}

void array_proto_map(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    Walk w;
    if (!walk_begin(w, self, argc, args, true)) return;
    ScriptValue made;
    value_set_released(&made);
    array_object_new(&made, nullptr, nullptr, w.length, nullptr);
    gc_root_push(self);
    gc_root_push(made.object);
    for (int64_t k = 0; k < w.length; ++k) {
        ScriptValue element, r;
        w.element(k, &element);
        const IndexName name(k);
        if (value_kind(&element) == VALUE_UNSET) {
            // A hole stays a hole at the same index.
            array_put_by_name(made.object, name.text, &element);
            continue;
        }
        const bool ok = w.call_for(&element, k, &r);
        value_clear(&element);
        if (ok) {
            r.flags = 0;
            array_put_by_name(made.object, name.text, &r);
        }
        value_clear(&r);
        if (!ok || g_exception_pending) break;
    }
    gc_root_pop();
    gc_root_pop();
    if (g_exception_pending) return;
    value_clear(result);
    *result = made;
}

void array_proto_filter(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    Walk w;
    if (!walk_begin(w, self, argc, args, true)) return;
    ScriptValue made;
    value_set_released(&made);
    array_object_new(&made, nullptr, nullptr, 0, nullptr);
    gc_root_push(self);
    gc_root_push(made.object);
    for (int64_t k = 0; k < w.length; ++k) {
        ScriptValue element, r;
        w.element(k, &element);
        if (value_kind(&element) == VALUE_UNSET) continue;
        const bool ok = w.call_for(&element, k, &r);
        const bool keep = ok && value_to_bool(&r);
        value_clear(&r);
        if (keep) {
            // The element as it is after the call, when the callback left it in place.
            ScriptValue after;
            w.element(k, &after);
            const IndexName name(array_store_count(object_element_store(made.object)));
            array_put_by_name(made.object, name.text, value_kind(&after) != VALUE_UNSET ? &after : &element);
            value_clear(&after);
        }
        value_clear(&element);
        if (!ok || g_exception_pending) break;
    }
    gc_root_pop();
    gc_root_pop();
    if (g_exception_pending) return;
    value_clear(result);
    *result = made;
}

void array_proto_reduce(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    reduce(result, self, argc, args, 1);
}

void array_proto_reduce_right(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc,
                              const ScriptValue* args)
{
    reduce(result, self, argc, args, -1);
}
