// world/hooks/hook_install_vm.cpp: the hook tables of vm/: the loaded program's code, strings, scripts
// and objects, extension calls, the message pump of long scripts, the debugger's breaks and steps,
// and the value order and JSON encoding the standard library leaves to the folders above.
#include "world/hooks/hook_install.h"

#include "data/bytecode_link.h"
#include "data/object_table.h"
#include "data/script_store.h"
#include "io/ds_json.h"
#include "io/value_compare.h"
#include "diagnostics/debugger_dispatch.h"
#include "diagnostics/debugger_link.h"
#include "diagnostics/debugger_step.h"
#include "net/extensions.h"
#include "diagnostics/profiler.h"
#include "vm/breakpoints.h"
#include "vm/call.h"
#include "vm/interp.h"
#include "vm/program_source.h"
#include "vm/stdlib/json_value.h"
#include "vm/stdlib/value_order.h"

void hooks_install_vm()
{
    g_program_source.code_entry = code_entry_get;
    g_program_source.code_count = []() { return g_code_count; };
    g_program_source.string = string_get;
    g_program_source.script_code = [](int32_t index, CodeObject** code) {
        Script* script = script_get(index);
        if (!script) return false;
        *code = script->code;
        return true;
    };
    g_program_source.object_exists = [](int32_t index) { return object_get(index) != nullptr; };
    g_vm_extension_call = [](int32_t index, int32_t argc, ScriptValue* args, ScriptValue* result) {
        return extension_call(index, argc, args, result);
    };
    // Long-running byte code pumps the window's messages, so a close or a signal is seen, and
    // services the debugger link.
    g_vm_world.pump_messages = vm_pump_and_service;

    // The break handler's debugger link, its condition runner and the stops of a step.
    g_vm_debug_hooks.link_exists = debugger_is_connected;
    g_vm_debug_hooks.code_run = debugger_condition_run;
    g_vm_debug_hooks.break_loop = debugger_break_loop;
    g_vm_debug_hooks.profiler_set_paused = profiler_set_paused;
    g_vm_debug_hooks.step_stop = debugger_step_should_stop;

    g_value_order_hook = value_compare;
    // JSON follows the nested-container markers into the maps and lists they name.
    g_json_container_encoder = ds_json_encode_container;
}
