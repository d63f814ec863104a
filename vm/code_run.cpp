// vm/code_run.cpp: running code objects by kind.
#include "vm/code_run.h"

#include "runtime/error.h"
#include "runtime/profiler_samples.h"
#include "runtime/value.h"
#include "vm/code_object.h"
#include "vm/interp.h"

namespace {

constexpr int PROFILE_KIND_CODE = 1;  // the profiler's sample kind for game code

}  // namespace

bool code_run(ScriptObject* self, ScriptObject* other, CodeObject* code, ScriptValue* result)
{
    return code_run_with_arguments(self, other, code, result, 0, nullptr);
}

bool code_run_with_arguments(ScriptObject* self, ScriptObject* other, CodeObject* code, ScriptValue* result,
                             int32_t argc, const ScriptValue* args)
{
    if (!g_code_enabled || !code) return true;
    g_error_happened = 0;
    switch (code->kind) {
    case CODE_KIND_BYTECODE:
    case CODE_KIND_BYTECODE_FLAGGED:
        if (code->native_entry && code->native_entry->function) {
            code->native_entry->function(self, other);
            return true;
        }
        if (code->record && code->record->length > 0) {
            // A sample of kind 1 for the code index while the profiler runs; one begun is ended
            // even when the profiler stops during the run.
            const bool sampled = g_profiler_samples.on && g_profiler_samples.begin;
            if (sampled) g_profiler_samples.begin(PROFILE_KIND_CODE, code->index);
            vm_execute(code, self, other, result, nullptr, args ? argc : 0, args, nullptr);
            if (sampled && g_profiler_samples.end) g_profiler_samples.end();
        }
        return true;
    case CODE_KIND_STORED:
        if (result) value_copy(result, &code->stored_value);
        return true;
    default:
        return true;
    }
}

bool code_run_checked(ScriptObject* self, ScriptObject* other, CodeObject* code, ScriptValue* result)
{
    return code_run(self, other, code, result);
}
