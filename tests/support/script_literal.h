// tests/support/script_literal.h: script values written as JavaScript literals, and one rendering of values that our side and node share.
//
// A literal is what both sides can read: numbers (NaN, Infinity, signs, decimals), 'texts' (raw
// UTF-8 bytes, \' and \\ escapes), undefined, null, true, false, arrays with holes ([1,,2]),
// objects ({a:1, '0':2}) and the names of the test callbacks below. Our side builds the value in
// a StdlibWorld; node reads the same text after LITERAL_PRELUDE.
//
// `show` renders a value the same way on both sides: numbers as JavaScript prints them (-0 as
// -0), texts quoted, T and F, u and z, arrays element by element with _ for a hole, other objects
// as their own enumerable properties in sorted name order, functions as f.
#pragma once
#include <string>
#include <vector>

#include "runtime/value.h"
#include "tests/support/oracle.h"

class StdlibWorld;
struct ScriptObject;

namespace literal {

/// node's side: show() and the test callbacks. Callbacks (same behaviour on both sides):
///   sub (a-b), rsub (b-a), quarter ((a-b)/4), text ('x'), big (x > 1), dbl (x*2), add (a+b),
///   args (the count of arguments, the second, and the third's length, as a text),
///   self (a text naming what `this` is: G for none or the global object, else its class and
///   for boxed primitives their value).
extern const char* const PRELUDE;

/// Values kept under a name for later literals: `V.name` in a literal reads the value (node's
/// prelude keeps the same values in its object V). Cleared by clear_kept.
void keep_as(const std::string& name, const ScriptValue& value);
void clear_kept();

/// Builds the value of a literal (objects are kept alive by the world). Fails the test and
/// answers undefined on a literal it cannot read.
ScriptValue parse(StdlibWorld& world, const std::string& text);
/// The shared rendering of one of our values.
std::string show(const ScriptValue& value);

/// Calls a native on a receiver literal with argument literals inside a running interpreter and
/// answers show(result) + " | " + show(receiver afterwards), or the thrown error / runtime error.
/// A text receiver is wrapped in a String object first; "undefined" passes no receiver.
oracle::Result call(StdlibWorld& world, NativeFunction native, const std::string& receiver,
                    const std::vector<std::string>& args, const std::string& keep = "");
/// node's expression for the same call: `Type.prototype.method` called on the receiver.
/// With `keep`, the result is also kept as V.keep on node's side (call keeps it on ours).
std::string js_call(const std::string& function, const std::string& receiver, const std::vector<std::string>& args,
                    const std::string& keep = "");

}  // namespace literal
