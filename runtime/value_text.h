// runtime/value_text.h: the text form of a script value, used wherever a value is shown or joined into a text.
//
// Not built yet: the binary value format of saved games (writing and reading values through a
// typed buffer) and the repeated-text helper that share this subject.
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
