// tests/games/world_game_asm.h: small pieces of byte-code listing for the world's whole games, so a
// game's event code reads as the calls and prints it makes. Every piece leaves the stack as it
// found it except the value pieces, which leave one value.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gfx/png_codec.h"

namespace world_asm {

/// A number as a value.
inline std::string num(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v);
    return std::string("push.d ") + text + "\nconv.d.v\n";
}

/// A text as a value.
inline std::string text(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }

/// A variable's value (`self.x`, `global.n`, `other.id`).
inline std::string var(const std::string& ref) { return "push.v " + ref + "\n"; }

/// The value of a call: the arguments are pushed last first.
inline std::string call(const std::string& name, const std::vector<std::string>& args = {})
{
    std::string out;
    for (size_t k = args.size(); k-- > 0;) out += args[k];
    return out + "call.i " + name + " " + std::to_string(args.size()) + "\n";
}

/// A call whose value is dropped.
inline std::string run(const std::string& name, const std::vector<std::string>& args = {})
{
    return call(name, args) + "discard.v\n";
}

/// `ref = value`.
inline std::string set(const std::string& ref, const std::string& value) { return value + "pop.v.v " + ref + "\n"; }

/// `ref += by`.
inline std::string add(const std::string& ref, double by) { return set(ref, var(ref) + num(by) + "add.v.v\n"); }

/// debug_message(label + string(v1) + " " + string(v2) ...): the listing must declare the
/// functions debug_message and string.
inline std::string print(const std::string& label, const std::vector<std::string>& values = {})
{
    std::string out = text(label);
    for (size_t k = 0; k < values.size(); ++k) {
        if (k > 0) out += text(" ") + "add.v.v\n";
        out += call("string", {values[k]}) + "add.v.v\n";
    }
    return out + "call.i debug_message 1\ndiscard.v\n";
}

/// `if (a <op> b) { body }`, op one of lt le eq ne ge gt; `label` is unique in the code.
inline std::string when(const std::string& a, const char* op, const std::string& b, const std::string& body,
                        const std::string& label)
{
    return a + b + "cmp.v.v " + op + "\nbf " + label + "\n" + body + label + ":\n";
}

/// A code entry: `.code name`, its body and the exit.
inline std::string code(const std::string& name, const std::string& body)
{
    return ".code " + name + "\n" + body + "exit.i\n";
}

/// The bytes of a PNG picture of one colour (R, G, B, A bytes in memory order), for a `sprite`
/// statement's file.
inline std::string png_filled(int width, int height, uint32_t rgba_word)
{
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), rgba_word);
    std::vector<uint8_t> out;
    png_encode_rgba(pixels.data(), width, height, out);
    return std::string(out.begin(), out.end());
}

}  // namespace world_asm
