// draw/text_builtins.cpp: the text-drawing built-ins that scripts call.
#include "draw/text_builtins.h"

#include "draw/text_draw.h"
#include "runtime/builtin_args.h"
#include "runtime/memory.h"
#include "runtime/value.h"
#include "vm/stdlib/text_functions.h"

// Sets the result to 0; given at least three arguments, it turns the third into text owned here,
// draws it at the first two, then frees it.
void builtin_draw_text(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    value_set_real(result, 0);
    if (argc < 3) return;
    char* text = value_to_new_text(&args[2]);
    if (!text) return;
    draw_text(arg_double(args, 0), arg_double(args, 1), text, -1, -1);
    mem_free(text);
}

