// vm/code_run.cpp: running code objects by kind.
#include "vm/code_run.h"

#include "runtime/error.h"
#include "runtime/profiler_samples.h"
#include "runtime/value.h"
#include "vm/code_object.h"
#include "vm/interp.h"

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

void code_runner_begin(CodeRunner& runner, CodeObject* code)
{
    runner.code = code;
    runner.prepared = false;
}

bool code_runner_interprets(const CodeRunner& runner)
{
    const CodeObject* const code = runner.code;
    return code && (code->kind == CODE_KIND_BYTECODE || code->kind == CODE_KIND_BYTECODE_FLAGGED) &&
           !(code->native_entry && code->native_entry->function) && code->record && code->record->length > 0;
}

bool code_runner_run(CodeRunner& runner, ScriptObject* self, ScriptObject* other, ScriptValue* result)
{
    CodeObject* const code = runner.code;
    if (!g_code_enabled || !code) return true;
    if (!code_runner_interprets(runner)) return code_run(self, other, code, result);
    // The block is taken at the first run that can use it: a code whose check was put off runs
    // through vm_execute until its first run has checked it.
    if (!runner.prepared) runner.prepared = vm_runner_begin(runner.vm, code);
    if (!runner.prepared) return code_run(self, other, code, result);
    g_error_happened = 0;
    const bool sampled = g_profiler_samples.on && g_profiler_samples.begin;
    if (sampled) g_profiler_samples.begin(PROFILE_KIND_CODE, code->index);
    vm_runner_run(runner.vm, self, other, result);
    if (sampled && g_profiler_samples.end) g_profiler_samples.end();
    return true;
}

void code_runner_end(CodeRunner& runner)
{
    if (runner.prepared) vm_runner_end(runner.vm);
    runner.prepared = false;
    runner.code = nullptr;
}

void code_runner_run_each(CodeRunner& runner, ScriptObject* self, ScriptObject* other, VmRunSelves& selves)
{
    if (g_code_enabled && code_runner_interprets(runner) && !runner.prepared)
        runner.prepared = vm_runner_begin(runner.vm, runner.code);
    if (!g_code_enabled || !runner.prepared) {
        do code_runner_run(runner, self, other, nullptr);
        while (selves.advance(selves, self, other, false) == VmAdvance::NEXT);
        return;
    }
    // The interpreter begins and ends each run as code_runner_run does.
    vm_runner_run_each(runner.vm, self, other, selves);
}
