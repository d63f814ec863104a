// system/clipboard_builtins.cpp: the clipboard built-ins over the platform clipboard.
#include "system/clipboard_builtins.h"

#include "platform/clipboard.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/text.h"
#include "runtime/value.h"

namespace {

void builtin_clipboard_has_text(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    value_set_real(result, clipboard_has_text() ? 1.0 : 0.0);
}

void builtin_clipboard_get_text(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    value_set_string(result, clipboard_get_text().c_str());
}

// The argument is read as a text (a number gives its text form; a kind that has none is an
// argument error); a text argument without text data changes nothing.
void builtin_clipboard_set_text(ScriptValue*, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    if (argc < 1) return;
    if (value_kind(&args[0]) == VALUE_STRING && (!args[0].text || !args[0].text->text)) return;
    clipboard_set_text(arg_string(args, 0));
}

}  // namespace

void clipboard_builtins_register()
{
    builtin_register("clipboard_has_text", builtin_clipboard_has_text, 0);
    builtin_register("clipboard_set_text", builtin_clipboard_set_text, 1);
    builtin_register("clipboard_get_text", builtin_clipboard_get_text, 0);
}
