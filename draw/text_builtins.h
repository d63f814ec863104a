// draw/text_builtins.h: the text-drawing built-ins that scripts call.

#pragma once
#include <cstdint>

struct ScriptValue;
struct ScriptObject;

/// "draw_text" (x, y, value): the value's text form at (x, y) with the default separation and
/// wrap width.
void builtin_draw_text(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                       const ScriptValue* args);
