// vm/code_run.h: running a code object for an instance: the single entry other subsystems use to run event, script and creation code.
#pragma once
#include <cstdint>

#include "vm/interp.h"

struct ScriptObject;
struct ScriptValue;
class CodeObject;

/// Runs `code` for self and other with no arguments and no locals of the caller: byte
/// code through the interpreter, a native entry in precompiled mode, or (kind 3) a
/// copy of the stored value. `result` receives what the code left on top of its
/// stack, or stays as it was. Does nothing while game code is switched off. Errors
/// are reported by the interpreter itself; always answers true.
bool code_run(ScriptObject* self, ScriptObject* other, CodeObject* code, ScriptValue* result);
/// code_run with arguments: the `argc` values at `args` are copied for the run (the caller
/// keeps its own); a native entry of precompiled mode and a stored value ignore them. The
/// script store's script calls pass their arguments through this.
bool code_run_with_arguments(ScriptObject* self, ScriptObject* other, CodeObject* code, ScriptValue* result,
                             int32_t argc, const ScriptValue* args);
/// The same; used by event code, global code at load and creation codes.
bool code_run_checked(ScriptObject* self, ScriptObject* other, CodeObject* code, ScriptValue* result);

/// One code object run for many selves in turn with one interpreter entry: the stack block and
/// what the code needs are set up at the first run that interprets byte code and kept until
/// code_runner_end. Each code_runner_run is code_run (self, other, code, result), with the same
/// profiler samples, errors and call stacks.
struct CodeRunner {
    CodeObject* code = nullptr;
    bool prepared = false;  ///< `vm` holds a stack block
    VmRunner vm;
};
void code_runner_begin(CodeRunner& runner, CodeObject* code);
bool code_runner_run(CodeRunner& runner, ScriptObject* self, ScriptObject* other, ScriptValue* result);
void code_runner_end(CodeRunner& runner);
/// Whether the runner's code is interpreted byte code, whose runs code_runner_run_each makes one
/// after another inside one interpreter entry.
bool code_runner_interprets(const CodeRunner& runner);
/// code_runner_run (results dropped) for `self` and `other`, then for every further self that
/// `selves` gives (see VmRunSelves: `advance` follows each run and gives the next self).
void code_runner_run_each(CodeRunner& runner, ScriptObject* self, ScriptObject* other, VmRunSelves& selves);
