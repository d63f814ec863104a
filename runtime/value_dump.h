// runtime/value_dump.h: reading a string value's text without conversion, and writing a readable form of any value to an output channel.
#pragma once

class OutputChannel;
struct ScriptValue;

/// How many rows of an array, and items of a row, a dump writes before its ellipsis.
inline constexpr int VALUE_DUMP_LIMIT = 30;

/// The text of a string value (the kind's low 24 bits, markers ignored), or null for any other
/// kind and for a string without a text object. Never converts, never allocates.
const char* value_cstring(const ScriptValue* value);

/// Writes the value to the channel in a readable form (the texts are in docs/format.md, "Value
/// dumps"); an array shows at most VALUE_DUMP_LIMIT rows of VALUE_DUMP_LIMIT items.
void value_dump(OutputChannel* channel, const ScriptValue* value);
