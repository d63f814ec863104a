// runtime/value_text.h: the text form of a script value, used wherever a value is shown or joined into a text.
//
// The binary form of values, the other form that leaves the value core, is in
// runtime/value_serialise.h.
#pragma once
#include "runtime/text.h"

/// Appends the text form of `value` to `builder`: numbers in decimal (a real that is not integral
/// in its shortest round-trip digits, NaN as "NaN"), texts as they are, arrays row by row in
/// brackets with commas between elements, pointers in hexadecimal, undefined as "undefined", bools
/// as "0" or "1", an object as what its `toString` method returns when that is a text (the
/// method's getter is not run; "null" for a missing object). Null, accessor references and
/// iterators append nothing; an unset value is a runtime error and appends nothing.
/// An array or object met again inside itself is not entered a second time: the array gives only
/// its brackets, the object nothing. One met again beside itself is written again in full.
void value_append_text(TextBuilder* builder, const ScriptValue* value);

/// Appends a C text at the builder's end (null appends nothing). The builder is the text
/// writer's growable target: when its capacity is short of the text, it grows to twice its
/// capacity, or to what the text needs when that is more.
void growable_text_append(TextBuilder* builder, const char* text);

/// Appends the text form of a value to a builder; an undefined value is a runtime error and
/// appends nothing.
TextBuilder* text_builder_append_value(TextBuilder* builder, const ScriptValue* value);

/// Replaces the count value by a new string: the text of `text` (empty when it is not a string)
/// repeated value_as_int(count) times (none for 0 or less). A result longer than a text can be
/// is a runtime error, and the result is then the empty text.
void value_set_repeated_text(ScriptValue* count, const ScriptValue* text);
