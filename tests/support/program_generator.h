// tests/support/program_generator.h: a seeded generator of random byte-code programs (assembler listings) over every item type.
//
// A program is a listing of a main code and a few scripts (s0, s1, ... each calling only the ones
// before it). The generator keeps the operand stack's items as the instructions declare them, so
// a well-formed program verifies: constants of every type, conversions, arithmetic and compares
// in the typed and the standard modes, dup and exchange forms, swaps, stores, deletes, bounded
// loops, if-else, with-blocks over self, other, all, an object and instance ids (with early
// leaves), try blocks with throws, script calls with arguments, calls of values that are not
// functions, and returns of every type. A malformed program is a well-formed one with one
// damage: a changed type, a lost, repeated or exchanged instruction, or an inserted hostile
// form (type-confused, underflowing, bad dup, swap, with or branch forms, raw words).
//
// Names the listing uses: globals g0..g3 and arr, instance variables v0..v2, the scripts, the
// built-ins try_handler_push, try_handler_pop, exception_throw and debug_call_stack, the object
// index `object` (which has instances) and the instance ids `first_id` onward.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace program_generator {

struct Settings {
    int32_t scripts = 3;          ///< codes s0, s1, ...
    int32_t object = 0;           ///< an object index with instances (with-block targets)
    int32_t first_id = 100001;    ///< the first of three instance ids
    int32_t size = 40;            ///< about how many instructions each code gets
};

struct Program {
    std::vector<std::vector<std::string>> codes;  ///< lines of "nop", "init_vars", the scripts, "main"
    std::vector<std::string> scripts;              ///< names of the script codes, in call-id order
    std::string damage;                            ///< what a damaged program's damage is ("" when well-formed)
    /// The whole listing: the table declarations and every code.
    std::string listing() const;
};

/// The well-formed program of `seed`.
Program generate(uint32_t seed, const Settings& settings = {});

/// Breaks one instruction of a script or of main, chosen by `seed`. The damaged listing may not
/// assemble (a type the instruction's operand cannot take): try another seed then.
void damage(Program& program, uint32_t seed);

}  // namespace program_generator
