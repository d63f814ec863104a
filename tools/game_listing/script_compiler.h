// tools/game_listing/script_compiler.h: compiles a code written in the whole-game tests' small
// script language into the byte-code listing the data-file tool assembles. It does what the
// authoring tool's compiler does (asset names become their indices, calls become call words);
// nothing of the player is done here.
//
// The language, statement by statement:
//   var a, b = e;          locals of the code
//   a = e;  a += e; a -= e; a *= e; a /= e; a++; a--;
//   if (c) S [else S]   while (c) S   for (init; c; step) S   repeat (n) S   { S... }
//   break; continue; return e; exit; throw e;
//   try { ... } catch (e) { ... }      with (target) S      with struct (e) S (over a struct value)
//   e;                     an expression statement (its value is dropped)
// Expressions: numbers (decimal, 0x hexadecimal), 'texts' or "texts" (\n \t \\ \' \" \uXXXX escapes),
// true, false (bools), null, undefined; names: a local, an asset name (its index), a standard
// object (JSON, Math, Date, ...: a property of the global object), `argumentN` (argument N),
// `outer_argumentN` (argument N of the function whose scope a function value made by fn captured),
// otherwise a variable of the instance (built-in or not). global.n, self.n, other.n, all.n,
// noone.n, OBJECT.n (an object's instance variable) and e::n (the instance whose id e gives).
// a[i] is element i of the value array in variable a (local, instance or global.a[i]); e.n and e.[k]
// (e[k] when e is not a plain name) read a property of an object value (a struct, an array
// object, a standard object), e.m(...)
// calls a method with e as its this-value. f(...) calls the built-in or script f (or the function
// value in the local f); fn s makes a function value of script s; new C(...); typeof e;
// e instanceof C; [a, b] and {k: v, 'k': v} make an array object and a plain object;
// @[a, b] makes a value array. Operators, loosest first: ?: || && | ^ & == != < <= > >=
// (=== and !== only differ from == and != in the ECMAScript mode) << >> + - * / % div, unary - ! ~
// (in the game language's typed mode, or with ecmascript() in the ECMAScript mode).
#pragma once

#include <map>
#include <set>
#include <string>

namespace game_listing {

/// What a code may name besides its own locals.
struct Names {
    std::map<std::string, double> constants;  ///< asset names and the game's own constants
    std::map<std::string, int> scripts;       ///< script name -> script index (for `fn`)
    std::set<std::string> functions;          ///< every name a call word names (filled in)
};

/// The listing of one code (".code NAME", its locals and instructions). A script code
/// (`args` >= 0) ends by answering undefined; an event code ends with exit. `mode` is the operator
/// mode of its arithmetic, comparisons and conversions: 0 the game language's typed semantics, 1
/// the ECMAScript semantics. `flags` are the code's flags (0 to 7), given ahead of its locals: with
/// bit 0 the arguments object takes local slot 0 and the code's `var`s follow it. Every name a call
/// word names is added to `names.functions`. Throws std::invalid_argument, naming the code and the
/// line, for script text it cannot compile.
std::string compile(const std::string& name, const std::string& source, Names& names, int args = -1, int mode = 0,
                    unsigned flags = 0);

}  // namespace game_listing
