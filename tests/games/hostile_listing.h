// tests/games/hostile_listing.h: small pieces of byte-code listing for the hostile-input games:
// values pushed as the interpreter's value items, built-in calls with their arguments pushed
// last first, global assignments and guarded blocks.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>

namespace hostile::listing {

/// A real as a value item (the text round-trips the double).
inline std::string real(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return std::string("push.d ") + text + "\nconv.d.v\n";
}

/// A text as a value item.
inline std::string text(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }

/// A global's value.
inline std::string global(const std::string& name) { return "push.v global." + name + "\n"; }

/// A call of a built-in whose arguments are the given value items, in argument order; its result
/// stays on the stack.
inline std::string call(const std::string& name, std::initializer_list<std::string> args = {})
{
    std::string out;
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) out += *it;
    return out + "call.i " + name + " " + std::to_string(args.size()) + "\n";
}

/// The same call as a statement: its result dropped.
inline std::string run(const std::string& name, std::initializer_list<std::string> args = {})
{
    return call(name, args) + "discard.v\n";
}

/// global.name = value item.
inline std::string set(const std::string& name, const std::string& value) { return value + "pop.v.v global." + name + "\n"; }

/// debug_message(the text followed by the value's text form).
inline std::string print(const std::string& prefix, const std::string& value)
{
    return run("debug_message", {text(prefix) + call("string", {value}) + "add.v.v\n"});
}

/// The body runs when the two value items compare as `relation` (lt le eq ne ge gt); `label` names
/// the end of the block and must be unique in the code.
inline std::string when(const std::string& a, const char* relation, const std::string& b, const std::string& label,
                        const std::string& body)
{
    return a + b + "cmp.v.v " + relation + "\nbf " + label + "\n" + body + label + ":\n";
}

/// The body runs when the value item (a built-in's answer) is true.
inline std::string when_true(const std::string& value, const std::string& label, const std::string& body)
{
    return value + "conv.v.b\nbf " + label + "\n" + body + label + ":\n";
}

}  // namespace hostile::listing
