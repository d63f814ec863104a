// vm/function_code.cpp: running the byte code of a function object.
#include "vm/function_code.h"

#include "runtime/function_object.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/profiler_samples.h"
#include "runtime/value.h"
#include "vm/code_object.h"
#include "vm/interp.h"

namespace {

// The profiler's key kind of script code.

}  // namespace

void vm_function_code_run(FunctionObject* f, ScriptObject* self, ScriptValue* result, int32_t argc,
                          const ScriptValue* args, bool accessor)
{
    CodeObject* code = f->code;
    if (!code) return;
    if (argc < 0 || !args) argc = 0;
    ScriptObject* locals = vm_locals_new(code->locals_count);
    if (value_kind(&f->captured_scope) == VALUE_OBJECT) {
        locals->outer_scope = f->captured_scope.object;
        gc_write_barrier(locals, locals->outer_scope);
    }
    gc_root_push(locals);

    ScriptValue* padded = nullptr;
    const int32_t n = function_padded_argc(function_length(f), argc);
    if (n > argc) {
        padded = static_cast<ScriptValue*>(mem_alloc(sizeof(ScriptValue) * size_t(n)));
        for (int32_t i = 0; i < n; ++i) {
            value_init_unset(&padded[i]);
            if (i < argc) value_copy(&padded[i], &args[i]);
            else value_set_released(&padded[i]);
        }
        argc = n;
        args = padded;
    }
    ScriptValue arguments;
    value_init_unset(&arguments);
    const bool makes_arguments = code->flags & CODE_FLAG_ARGUMENTS_OBJECT;
    if (makes_arguments && !accessor) arguments_object_new(&arguments, f, argc, args, false);
    ScriptObject* slot0 = value_kind(&arguments) == VALUE_OBJECT ? arguments.object : nullptr;

    if (accessor) gc_root_push(self);
    // A call from native code is sampled as a run of its code, as the interpreter's own calls
    // are; a sample begun is ended even when the profiler stops during the run.
    const bool sampled = g_profiler_samples.on && g_profiler_samples.begin;
    if (sampled) g_profiler_samples.begin(PROFILE_KIND_CODE, code->index);
    vm_execute(code, self, self, result, locals, argc, args, slot0);
    if (sampled && g_profiler_samples.end) g_profiler_samples.end();
    if (accessor) gc_root_pop();

    if (padded) {
        for (int32_t i = 0; i < argc; ++i) value_clear(&padded[i]);
        mem_free(padded);
    }
    gc_root_pop();
    const bool keeps = (code->flags & CODE_FLAG_LOCALS_SURVIVE) || (!accessor && makes_arguments);
    if (!keeps) object_release_locals(locals);
}
