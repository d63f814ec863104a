// tools/asm/bytecode_asm.h: turns a readable byte-code listing into instruction words, and words back into a listing.
//
// Listing syntax (one statement per line; ';' starts a comment outside quotes):
//
//   .code NAME            start a code entry (statements before the first .code go to "main")
//   .args N               argument count of the current code (bits 0-12 of its argument word)
//   .flags N              flag bits 13-15 of the argument word, given as 0..7
//   .locals N             at least N local slots
//   .local NAME ...       declare local names in slot order (slot 0 first)
//   .global NAME ...      declare global variables in slot order
//   .instvar NAME ...     declare instance variables in slot order
//   .string "TEXT"        append a text to the string table (push.s adds unknown texts itself)
//   .function NAME ID     name a FunctionId for call.i
//   .builtin NAME INDEX   name a built-in variable index
//   .word 0xHEX           one raw 32-bit word (anything the canonical forms cannot express)
//   LABEL:                a branch target
//
// With flags bit 0 (a call of the code as a function value builds an arguments object) local slot
// 0 holds that object: the function values the code makes read its arguments there. The
// assembler names slot 0 `arguments` itself, and the code's own locals start at slot 1; so
// `.flags` comes before the locals. A listing may read the slot as `arguments`; a store into it,
// an explicit #100000 local reference or another local placed at slot 0 is refused.
//
// Instructions are MNEMONIC.TYPE[.TYPE] OPERANDS. Type suffixes: d double, f float,
// i int32, l int64, b bool, v value, s string, g debugger string, x delete,
// u undefined, e immediate; two-type instructions list type1 (the top item) first.
//
//   push.d 1.5 | push.f 0.5 | push.i 42 | push.b 1 | push.l 123 | push.s "text" | push.s #3
//   push.i =LABEL (the label's byte offset in the code, e.g. a try handler's catch position)
//   push.g 0 | push.e -5 | push.v REF | push.v SPEC (no operand: specifier in the word)
//   pushloc.v REF | pushglb.v REF | pushbltn.v REF | pushi.e 7
//   pop.v.i REF (index and specifier on top, value below) | pop.i.d REF (value on top)
//   pop.v.x REF (delete) | swap.v (exchange the two top items of that type) | popswap.e.v IMM
//   dup.v N (N + 1 items) | conv.i.v [MODE] | add.i.i [MODE] ... shr.i.i [MODE]
//   cmp.i.i lt|le|eq|ne|ge|gt|N [MODE] | b L | bt L | bf L | pushenv L | popenv L (L = label or @OFFSET)
//   pushenv.v L (struct form: a value on top) | popenv leave (early exit from a with-block)
//   call.i NAME|ID ARGC | call.v ARGC | ret.v | exit.i | discard.v | break IMM
//
// A number operand of push (.d .f .i .l .b .e) and pushi may be a name instead: an object's
// or another asset's name gives its index, a named constant's name its value (pushi.e vk_left);
// a name that is none of these is refused as such.
//
// REF is [~]SPEC.VAR[[]]: SPEC is self other all noone global globalorself local
// localorself member memberkey globalchain scopechain arg unset, an object's name, an object
// index or instance id, or "stack" (specifier taken from the stack); VAR is a name or #ID
// (for arg: N or LEVEL:N); "[]" takes an array index from the stack; "~" sets the
// reference's bit 28 (the stored value loses its configurable flag).
// Names resolve by specifier: global/globalchain in the globals, local/scopechain in
// the code's locals, globalorself and localorself in those first and then in the
// instance variables, everything else in the built-in variables first, then in the
// instance variables. Unknown names are appended to the table they resolve to.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// The name of local slot 0 in a code whose flags have bit 0 (see above).
inline constexpr const char ASM_ARGUMENTS_LOCAL[] = "arguments";

/// One code entry of an assembled module.
struct AsmCode {
    std::string name;
    std::vector<uint8_t> bytes;        ///< little-endian words and their operands
    std::vector<std::string> locals;   ///< names of local slots 0..n-1 (ASM_ARGUMENTS_LOCAL first with flags bit 0)
    uint32_t locals_count = 0;         ///< slots the code needs; at least locals.size()
    uint32_t argument_count = 0;       ///< 0..8191
    uint32_t flags = 0;                ///< 0..7, stored in bits 13-15 of the argument word
    /// The listing line of each instruction and `.word` line, by the byte offset it starts at, in
    /// code order: what maps a fault at an offset back to the line that wrote it.
    std::vector<std::pair<uint32_t, int>> lines;
    /// The argument word as a code entry stores it.
    uint32_t argument_word() const { return (argument_count & 0x1FFF) | ((flags & 7) << 13); }
};

/// Names a listing may use that the module does not declare itself.
struct AsmSymbols {
    std::map<std::string, int32_t> builtin_variables;  ///< name -> built-in variable index (< 100000)
    std::map<std::string, int32_t> functions;          ///< name -> FunctionId
    std::map<std::string, int32_t> objects;            ///< object name -> object index
    /// Other assets a number may name (sprites, sounds, rooms, ...) -> their index; an object's
    /// name is looked for first.
    std::map<std::string, int32_t> assets;
    std::map<std::string, double> constants;           ///< named constant -> its value (vk_left, c_red, ...)
    /// Built-in functions the program that runs the code has -> the number of arguments a call
    /// must give each (-1: any number). A call.i of one of these names with fewer is refused, and a
    /// call of one that `functions` does not hold says that the name needs declaring.
    std::map<std::string, int32_t> builtin_argc;
};

/// The result of assembling one listing: code entries plus the tables their operands index.
struct AsmModule {
    std::vector<AsmCode> codes;
    std::vector<std::string> strings;             ///< push.s operands index this table
    std::vector<std::string> globals;             ///< global variable names by slot
    std::vector<std::string> instance_variables;  ///< instance variable names by slot
    std::map<std::string, int32_t> functions;     ///< names declared with .function
    std::map<std::string, int32_t> builtin_variables;  ///< names declared with .builtin
};

/// Where and why a listing was refused.
struct AsmError {
    int line = 0;  ///< 1-based line of the listing; 0 when the whole listing is at fault
    std::string message;
};

/// Assembles `listing` into `module` (which may already hold codes and tables: the
/// new codes are appended and the tables extended). False, with `err` set, on the
/// first bad line; the module is then left as it was.
[[nodiscard]] bool asm_assemble(std::string_view listing, const AsmSymbols& symbols, AsmModule& module,
                                AsmError& err);

/// A listing of the whole module (table declarations, then every code) that
/// assembles back into the same bytes and tables.
std::string asm_disassemble(const AsmModule& module, const AsmSymbols& symbols = {});

/// The listing of one code's instructions only (no table declarations); names are
/// taken from the module's tables and the symbols.
std::string asm_disassemble_code(const AsmModule& module, const AsmCode& code, const AsmSymbols& symbols = {});

/// Index of `text` in the module's string table, appending it when absent.
int32_t asm_string_index(AsmModule& module, std::string_view text);

/// The code named `name`, or null.
const AsmCode* asm_find_code(const AsmModule& module, std::string_view name);
