// vm/code_run.h: running a code object for an instance: the single entry other subsystems use to run event, script and creation code.
#pragma once
#include <cstdint>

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
