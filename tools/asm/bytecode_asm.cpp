// tools/asm/bytecode_asm.cpp: the byte-code assembler and disassembler (listing syntax in bytecode_asm.h).
//
// The assembler works line by line on a copy of the module, so a refused listing
// leaves the caller's module untouched. Branches to labels are recorded as fixups
// and patched when their code ends. The disassembler writes the canonical form of
// each instruction and checks it by assembling that line again; a word the
// canonical forms cannot reproduce bit for bit is written as raw .word lines, so
// every listing it prints assembles back into the same bytes.
#include "tools/asm/bytecode_asm.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

#include "tools/builtin_names/builtin_name_table.h"
#include "vm/code_object.h"
#include "vm/instruction.h"

namespace {

// ---------------------------------------------------------------------------
// Small text helpers (locale-free).
// ---------------------------------------------------------------------------
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    // The view still points into the caller's text, so it is valid only as long as that text is. A
    // blank line comes back empty, which Assembler::line accepts as nothing to do.
    return s;
}

// Accepts one optional sign, then decimal or 0x digits, and the whole text must be used up. Digits
// are read as unsigned so that both ends of the range fit: "-9223372036854775808" gives v = 2^63,
// whose negation is INT64_MIN. "0x" alone fails, because the prefix is only taken when at least
// one character follows it.
bool parse_int64(std::string_view s, int64_t& out)
{
    bool neg = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) { neg = s[0] == '-'; s.remove_prefix(1); }
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) { base = 16; s.remove_prefix(2); }
    if (s.empty()) return false;
    uint64_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
    if (neg) {
        // A negative magnitude may reach 2^63 but not pass it. The negation is done in unsigned
        // arithmetic, since negating INT64_MIN as a signed number would overflow.
        if (v > (uint64_t(1) << 63)) return false;
        out = static_cast<int64_t>(0 - v);
    } else {
        // Decimal text above INT64_MAX is refused instead of wrapping, while 0xFFFFFFFFFFFFFFFF is
        // let through and becomes -1.
        if (base == 10 && v > uint64_t(INT64_MAX)) return false;
        out = static_cast<int64_t>(v);  // hexadecimal may name any 64-bit pattern
    }
    return true;
}

// Takes signed and unsigned 32-bit spellings alike: -1, 4294967295 and 0xFFFFFFFF all give the
// same bits. Callers that need a smaller or non-negative range check it themselves afterwards, as
// 2147483648 arrives here as INT32_MIN.
bool parse_int32(std::string_view s, int32_t& out)
{
    int64_t v;
    if (!parse_int64(s, v)) return false;
    if (v < INT32_MIN || v > int64_t(UINT32_MAX)) return false;
    out = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
}

// Letters, digits and underscores, not starting with a digit.
bool is_identifier(std::string_view s)
{
    // named_number and the hint in variable_ref rely on this to tell a misspelt name from a
    // malformed number such as "12x", which begins with a digit.
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// The infinities and "nan" are matched first because they are the spellings real_text writes.
// std::from_chars does not take a leading '+', so that is removed by hand. Text left over after
// the number, or a value out of double's range such as 1e999, is a failure.
bool parse_real(std::string_view s, double& out)
{
    if (s == "inf" || s == "+inf") { out = HUGE_VAL; return true; }
    if (s == "-inf") { out = -HUGE_VAL; return true; }
    if (s == "nan") { out = NAN; return true; }
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Writes the form parse_real reads back to the same double. A NaN loses its payload bits in the
// word "nan"; Disassembler::run notices when the bytes then differ and lists raw words instead.
std::string real_text(double d)
{
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    char buf[64];
    // std::to_chars writes no terminating zero, so the string has to be built from the returned
    // end pointer.
    auto r = std::to_chars(buf, buf + sizeof buf, d);  // shortest round-trip form
    std::string s(buf, r.ptr);
    return s;
}

// The inverse of unquote. The loop variable is unsigned so that bytes from 0x80 up, as in UTF-8
// text, compare above 0x20 and pass through unchanged.
std::string quote(std::string_view text)
{
    std::string s = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': s += "\\\""; break;
        case '\\': s += "\\\\"; break;
        case '\n': s += "\\n"; break;
        case '\t': s += "\\t"; break;
        case '\r': s += "\\r"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char b[8];
                // Exactly two digits are written and unquote reads exactly two, so a byte 0x01
                // followed by the letter A becomes \x01A and is not misread as a longer number.
                std::snprintf(b, sizeof b, "\\x%02X", c);
                s += b;
            } else {
                s += static_cast<char>(c);
            }
        }
    }
    return s + "\"";
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted text starting at s[0] == '"'; `used` receives the characters consumed.
bool unquote(std::string_view s, std::string& out, size_t& used)
{
    // `used` is set only on success and counts both quotes: for the five characters "a\n" with its
    // quotes it is 5. Reaching the end without a closing quote, an unknown escape or an incomplete
    // \x all fail, and `out` may then hold a partial text.
    out.clear();
    for (size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') { used = i + 1; return true; }
        if (c != '\\') { out += c; continue; }
        if (++i >= s.size()) return false;
        switch (s[i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '0': out += '\0'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'x': {
            if (i + 2 >= s.size()) return false;
            int a = hex_digit(s[i + 1]), b = hex_digit(s[i + 2]);
            if (a < 0 || b < 0) return false;
            out += static_cast<char>(a * 16 + b);
            i += 2;
            break;
        }
        default: return false;
        }
    }
    return false;
}

// Splits the operand part of a line into tokens: white space or commas separate,
// quoted texts stay whole (with their quotes).
bool tokenize(std::string_view s, std::vector<std::string>& out)
{
    // Runs of separators collapse, so a token is never empty; instruction() depends on that when
    // it looks at ops[0][0]. A quote opens a text only at the start of a token. In the middle of
    // one it is an ordinary character.
    out.clear();
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == ' ' || c == '\t' || c == ',' || c == '\r') { ++i; continue; }
        if (c == '"') {
            std::string text;
            size_t used = 0;
            if (!unquote(s.substr(i), text, used)) return false;
            // The raw slice is stored, not the decoded text, so the instruction or directive can
            // still see by the leading quote that it got a text. It runs unquote again to decode
            // it.
            out.emplace_back(s.substr(i, used));
            i += used;
            continue;
        }
        size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != ',' && s[j] != '\r') ++j;
        out.emplace_back(s.substr(i, j - i));
        i = j;
    }
    return true;
}

// Cuts a ';' comment that is not inside quotes.
std::string_view strip_comment(std::string_view line)
{
    // An escaped character inside a text is skipped as a pair, otherwise the \" in "a\";b" would
    // seem to end the text and the semicolon after it would cut the line.
    bool in_quote = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (in_quote) {
            if (c == '\\') ++i;
            else if (c == '"') in_quote = false;
        } else if (c == '"') {
            in_quote = true;
        } else if (c == ';') {
            return line.substr(0, i);
        }
    }
    return line;
}

// ---------------------------------------------------------------------------
// Names of types, specifiers and comparison kinds.
// ---------------------------------------------------------------------------
constexpr const char* TYPE_SUFFIX[16] = {"d", "f", "i", "l", "b", "v", "s", "g", "x", "u",
                                         nullptr, nullptr, nullptr, nullptr, nullptr, "e"};

// The position in TYPE_SUFFIX is the type code itself, so the order of that table is part of the
// encoding. The nullptr entries are codes without a letter: they cannot be written in a listing,
// and the disassembler prints them as "?", which fails here and leads to raw words.
int type_by_suffix(std::string_view s)
{
    for (int t = 0; t < 16; ++t)
        if (TYPE_SUFFIX[t] && s == TYPE_SUFFIX[t]) return t;
    return -1;
}

struct SpecName { const char* name; int32_t value; };
// Read in both directions: variable_ref turns names into values and spec_name turns values into
// names. If two entries had the same value, the disassembler would print the earlier one.
constexpr SpecName SPEC_NAMES[] = {
    {"self", INSTANCE_SELF},           {"other", INSTANCE_OTHER},
    {"all", INSTANCE_ALL},             {"noone", INSTANCE_NOONE},
    {"global", INSTANCE_GLOBAL},       {"globalorself", INSTANCE_GLOBAL_OR_SELF},
    {"local", INSTANCE_LOCAL},         {"localorself", INSTANCE_LOCAL_OR_SELF},
    {"member", INSTANCE_MEMBER},       {"memberkey", INSTANCE_MEMBER_KEY},
    {"globalchain", INSTANCE_GLOBAL_CHAIN}, {"scopechain", INSTANCE_SCOPE_CHAIN},
    {"arg", INSTANCE_ARG},             {"unset", INSTANCE_UNSET},
};

const char* spec_name(int32_t spec)
{
    for (const SpecName& s : SPEC_NAMES)
        if (s.value == spec) return s.name;
    return nullptr;
}

// The position is the comparison kind that goes into bits 8 and up of the instruction word. Kinds
// 7 to 15 have no name and are written as numbers.
constexpr const char* COMPARE_NAMES[7] = {"none", "lt", "le", "eq", "ne", "ge", "gt"};

// Writes the low byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
// get32 and get64 read the same order back.
void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put64(std::vector<uint8_t>& out, uint64_t v)
{
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32; }

// Gives the first match or -1. With duplicates in a table, the later positions cannot be reached
// by name, which is why the disassembler compares the result with the slot it started from before
// it prints a name.
int find_name(const std::vector<std::string>& table, std::string_view name)
{
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == name) return static_cast<int>(i);
    return -1;
}

// ---------------------------------------------------------------------------
// The assembler proper.
// ---------------------------------------------------------------------------
struct Fixup {
    size_t word_at;     // byte offset of the branch word in the code
    std::string label;  // empty: absolute target below
    // A byte offset from the start of the code, given in the listing as @N. It is used only when
    // the label is empty.
    int64_t target = 0;
    int line = 0;
    bool offset_value = false;  // an int32 operand that receives the label's byte offset
    bool struct_form = false;   // a with-block entry over a struct value
};

// Turns listing lines into bytes of one code at a time. It keeps references to the module and the
// symbols, so both must outlive it, and it changes the module directly: after a refusal the module
// may be half changed, and the caller has to discard it.
class Assembler {
public:
    Assembler(AsmModule& m, const AsmSymbols& s, bool may_add) : m_module(m), m_symbols(s), m_may_add(may_add) {}

    // Assembles one line into the current code (started on demand).
    bool line(std::string_view text, int line_no, std::string& why);
    // Patches branches and closes the current code.
    bool finish_code(std::string& why, int& line_no);
    AsmCode* current() { return m_code_index < 0 ? nullptr : &m_module.codes[size_t(m_code_index)]; }
    // Selects an existing code without finishing the previous one, so it belongs on a fresh
    // assembler, before the first line. Disassembler::run uses it to assemble into a code whose
    // locals are already filled in.
    void set_current(int index) { m_code_index = index; }
    std::map<std::string, size_t>& labels() { return m_labels; }
    // The line at fault when a refused line ended a code that was at fault (0: the refused line).
    int error_line() const { return m_error_line; }

private:
    bool instruction(std::string_view mnemonic, const std::vector<std::string>& ops, int line_no, std::string& why);
    bool directive(std::string_view name, const std::vector<std::string>& ops, std::string& why);
    bool variable_ref(std::string_view text, int32_t& spec, uint32_t& ref, bool& has_operand, std::string& why);
    bool resolve_name(int32_t spec, std::string_view name, int32_t& id, std::string& why);
    bool slot_in(std::vector<std::string>& table, std::string_view name, int32_t& slot, std::string& why);
    bool function_id(std::string_view text, int32_t& id, std::string& why);
    bool named_number(std::string_view text, double& value, std::string& why) const;
    AsmCode& code();
    std::vector<std::string>& locals();
    bool arguments_slot_check(std::string& why, int& line_no);

    AsmModule& m_module;
    const AsmSymbols& m_symbols;
    // When false, an unknown variable name is an error instead of a new table entry. The
    // disassembler's check needs this, since a name that had to be added would not be a name of
    // the module it lists.
    bool m_may_add;
    // An index and not a pointer, because adding a code to the vector may move the codes already
    // there. -1 means that no code is open.
    int m_code_index = -1;
    // Label name to byte offset within the current code. finish_code empties it, so the same label
    // may be used again in the next code.
    std::map<std::string, size_t> m_labels;
    std::vector<Fixup> m_fixups;
    // Kept for the helpers that are not handed a line number, such as locals(), resolve_name() and
    // the .word directive.
    int m_line = 0;  // the line being assembled
    int m_error_line = 0;
    // Of the current code, for the check of local slot 0 when it ends (its flags may come late):
    int m_first_local_line = 0;  // the line that placed its first local
    int m_slot0_id_line = 0;     // the first explicit #100000 local reference
    int m_slot0_store_line = 0;  // the first store into local slot 0
};

AsmCode& Assembler::code()
{
    // Instructions before the first .code directive go into a code named "main", created here. The
    // returned reference holds until another code is appended, which happens only here and in the
    // .code directive, so one instruction can keep it while it works.
    if (m_code_index < 0) {
        m_module.codes.emplace_back().name = "main";
        m_code_index = static_cast<int>(m_module.codes.size()) - 1;
    }
    return m_module.codes[size_t(m_code_index)];
}

// The current code's local names. With flags bit 0 the arguments object's name takes slot 0 before
// any local of the code's own.
std::vector<std::string>& Assembler::locals()
{
    // Example with flags 1: the first local x asked for by the listing finds slot 0 already taken
    // by the arguments object and gets slot 1. With flags 0 it would get slot 0.
    AsmCode& c = code();
    if ((c.flags & CODE_FLAG_ARGUMENTS_OBJECT) && c.locals.empty()) {
        c.locals.emplace_back(ASM_ARGUMENTS_LOCAL);
        c.locals_count = std::max(c.locals_count, 1u);
    }
    if (c.locals.empty()) m_first_local_line = m_line;  // the caller may be about to place one
    return c.locals;
}

// A code whose calls as a function value build an arguments object keeps it in local slot 0, where
// the function values it makes read their outer arguments: a listing that puts a local of its own
// there, names the slot by its id or stores into it would have them read something else.
bool Assembler::arguments_slot_check(std::string& why, int& line_no)
{
    // Runs when the code ends because .flags may follow the locals. For ".local a" and then
    // ".flags 1", slot 0 already belongs to a, so the code is refused with the line that placed a.
    AsmCode& c = code();
    if (!(c.flags & CODE_FLAG_ARGUMENTS_OBJECT)) return true;
    // Called for its effect: a code with the flag but without locals gets the arguments object's
    // entry now, so locals[0] exists for the test below and locals_count is at least 1.
    locals();
    const std::string head =
        "code " + c.name + ": local slot 0, which holds the arguments object of a call (flags bit 0), ";
    if (c.locals[0] != ASM_ARGUMENTS_LOCAL) {
        why = head + "is where the listing places local '" + c.locals[0] + "': give .flags before the code's locals";
        line_no = m_first_local_line;
        return false;
    }
    if (m_slot0_id_line) {
        why = head + "is named by the listing as #" + std::to_string(VARIABLE_ID_USER) +
              ": the code's own locals start at slot 1";
        line_no = m_slot0_id_line;
        return false;
    }
    if (m_slot0_store_line) {
        why = head + "is stored into by the listing: the function values the code makes read their outer "
                     "arguments there";
        line_no = m_slot0_store_line;
        return false;
    }
    return true;
}

// Finds the name's slot, or appends the name and gives the new last slot. Slots are handed out in
// order of first use, so reordering the lines of a listing can renumber its variables unless they
// are declared up front.
bool Assembler::slot_in(std::vector<std::string>& table, std::string_view name, int32_t& slot, std::string& why)
{
    int i = find_name(table, name);
    if (i < 0) {
        if (!m_may_add) { why = "unknown variable name '" + std::string(name) + "'"; return false; }
        table.emplace_back(name);
        i = static_cast<int>(table.size()) - 1;
    }
    slot = i;
    return true;
}

// Turns a variable's name into the id stored in the reference word. Ids below VARIABLE_ID_USER are
// built-in variables; from there up, the id is the base plus a slot in the table the specifier
// selects: global, local or instance variables. Arguments have a packing of their own.
bool Assembler::resolve_name(int32_t spec, std::string_view name, int32_t& id, std::string& why)
{
    if (!name.empty() && name[0] == '#') {
        if (!parse_int32(name.substr(1), id) || id < 0 || uint32_t(id) > VARREF_ID_MASK) {
            why = "bad variable id '" + std::string(name) + "'";
            return false;
        }
        // An explicit id bypasses locals(), so a reference to slot 0 is noted here for
        // arguments_slot_check. Only the first one is kept, as that is the line to report.
        const bool local = spec == INSTANCE_LOCAL || spec == INSTANCE_SCOPE_CHAIN || spec == INSTANCE_LOCAL_OR_SELF;
        if (local && id == VARIABLE_ID_USER && !m_slot0_id_line) m_slot0_id_line = m_line;
        return true;
    }
    if (name.empty()) { why = "missing variable name"; return false; }
    int32_t slot = 0;
    // The module's own .builtin entries win over the caller's symbols, so a listing can override
    // an index.
    auto builtin = [&]() -> bool {
        auto it = m_module.builtin_variables.find(std::string(name));
        if (it != m_module.builtin_variables.end()) { id = it->second; return true; }
        auto jt = m_symbols.builtin_variables.find(std::string(name));
        if (jt != m_symbols.builtin_variables.end()) { id = jt->second; return true; }
        return false;
    };
    switch (spec) {
    case INSTANCE_ARG: {
        // arg.N or arg.LEVEL:N: the argument number in the low byte, the level in bits 8-15.
        int32_t level = 0, number = 0;
        size_t colon = name.find(':');
        bool ok = colon == std::string_view::npos
                      ? parse_int32(name, number)
                      : parse_int32(name.substr(0, colon), level) && parse_int32(name.substr(colon + 1), number);
        if (!ok || level < 0 || level > 255 || number < 0 || number > 255) {
            why = "bad argument reference '" + std::string(name) + "'";
            return false;
        }
        // For example arg.1:2 gives 1 << 8 | 2 = 258, and arg.2 gives 2. Both parts are limited to
        // 255 so that neither spills into the other's bits.
        id = level << 8 | number;
        return true;
    }
    case INSTANCE_GLOBAL:
    case INSTANCE_GLOBAL_CHAIN:
        // Built-in names are tried before the globals, so a global of the same name cannot be
        // reached by name here. Locals, below, skip this lookup and may reuse a built-in's name.
        if (builtin()) return true;
        if (!slot_in(m_module.globals, name, slot, why)) return false;
        id = VARIABLE_ID_USER + slot;
        return true;
    case INSTANCE_LOCAL:
    case INSTANCE_SCOPE_CHAIN:
        if (!slot_in(locals(), name, slot, why)) return false;
        // The count covers at least the named locals, but a larger one set by .locals stays as it
        // is.
        if (code().locals_count < code().locals.size()) code().locals_count = uint32_t(code().locals.size());
        id = VARIABLE_ID_USER + slot;
        return true;
    case INSTANCE_LOCAL_OR_SELF:
        // Only a local already known at this point is taken. Otherwise the name goes on to the
        // built-ins and then the instance variables, and no local is created, so declaring the
        // local further down does not change this reference.
        if (int i = find_name(locals(), name); i >= 0) { id = VARIABLE_ID_USER + i; return true; }
        break;
    case INSTANCE_GLOBAL_OR_SELF:
        if (int i = find_name(m_module.globals, name); i >= 0) { id = VARIABLE_ID_USER + i; return true; }
        break;
    default:
        break;
    }
    if (builtin()) return true;
    if (!slot_in(m_module.instance_variables, name, slot, why)) return false;
    id = VARIABLE_ID_USER + slot;
    return true;
}

// Parses [~]SPEC.VAR[[]] or a bare SPEC (no operand).
bool Assembler::variable_ref(std::string_view text, int32_t& spec, uint32_t& ref, bool& has_operand, std::string& why)
{
    // Starts from the plain case, no index and an immediate specifier, and each piece of syntax
    // flips its own bit: a leading ~ adds the clear flag, a trailing [] removes the no-index flag
    // and "stack" removes the immediate flag.
    ref = VARREF_NO_INDEX | VARREF_SPECIFIER_IMM;
    if (!text.empty() && text[0] == '~') { ref |= VARREF_CLEAR_CONFIG; text.remove_prefix(1); }
    if (text.size() >= 2 && text.substr(text.size() - 2) == "[]") {
        ref &= ~VARREF_NO_INDEX;
        text.remove_suffix(2);
    }
    size_t dot = text.find('.');
    // Without a dot, substr with npos takes the whole text as the specifier. The cut is at the
    // first dot.
    std::string_view spec_text = text.substr(0, dot);
    std::string_view var = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    has_operand = dot != std::string_view::npos;
    bool from_stack = false;
    spec = 0;
    bool named = false;
    for (const SpecName& s : SPEC_NAMES)
        if (spec_text == s.name) { spec = s.value; named = true; }
    if (!named) {
        // Fixed specifier names come first, then "stack", then the game's objects, then plain
        // numbers. An object named like a specifier, say "self", therefore has to be given by its
        // number.
        if (spec_text == "stack") {
            from_stack = true;
        } else if (auto it = m_symbols.objects.find(std::string(spec_text)); it != m_symbols.objects.end()) {
            spec = it->second;  // an object by name: its instances
        } else if (!parse_int32(spec_text, spec)) {
            why = "unknown instance specifier '" + std::string(spec_text) + "'";
            if (is_identifier(spec_text)) why += ": no object of the game is called so";
            return false;
        }
    }
    if (!has_operand) {
        // A bare specifier travels in the 16-bit immediate and no reference word follows, so there
        // is nowhere to keep ~, [] or "stack". Comparing ref with its starting value catches the
        // first two.
        if (ref != (VARREF_NO_INDEX | VARREF_SPECIFIER_IMM) || from_stack || spec < -32768 || spec > 32767) {
            why = "a reference without a variable takes only a specifier";
            return false;
        }
        return true;
    }
    if (from_stack) {
        ref &= ~VARREF_SPECIFIER_IMM;
        spec = 0;
    } else if (spec >= VARIABLE_ID_USER - 32768 && spec <= VARIABLE_ID_USER + 32767 && spec > 32767) {
        // Instance ids near 100000 travel as a 16-bit immediate plus the high flag.
        ref |= VARREF_SPECIFIER_HIGH;
    } else if (spec < -32768 || spec > 32767) {
        why = "instance specifier out of range; push it and use 'stack'";
        return false;
    }
    // The real target is known only at run time, so the name is looked up as for self: a built-in
    // first, then an instance variable.
    int32_t resolve_spec = from_stack ? INSTANCE_SELF : spec;
    int32_t id = 0;
    if (!resolve_name(resolve_spec, var, id, why)) return false;
    ref |= static_cast<uint32_t>(id) & VARREF_ID_MASK;
    // Done after the name is resolved, because resolve_name has to see the full specifier. For
    // 100005 the high flag is set and 5 goes into the immediate; ref_text adds the base back.
    if (ref & VARREF_SPECIFIER_HIGH) spec -= VARIABLE_ID_USER;
    return true;
}

// A name in place of a number: an object of the game gives its index, a named constant its value.
// False with `why` set when the text is a name that neither knows; false with `why` empty when it
// is no name at all (the caller reports a bad number).
bool Assembler::named_number(std::string_view text, double& value, std::string& why) const
{
    // The test comes first so that text like "70000" leaves `why` empty and the caller can word
    // its own error. The lookup order is objects, other assets, constants; the first table that
    // has the name decides.
    if (!is_identifier(text)) return false;
    const std::string name(text);
    if (auto it = m_symbols.objects.find(name); it != m_symbols.objects.end()) {
        value = it->second;
        return true;
    }
    if (auto it = m_symbols.assets.find(name); it != m_symbols.assets.end()) {
        value = it->second;
        return true;
    }
    if (auto it = m_symbols.constants.find(name); it != m_symbols.constants.end()) {
        value = it->second;
        return true;
    }
    why = "unknown name '" + name + "': no object or other asset of the game and no named constant is called so";
    return false;
}

bool Assembler::function_id(std::string_view text, int32_t& id, std::string& why)
{
    // Numbers are tried before names, so a function whose name reads as a number cannot be called
    // by name. function_name avoids printing such a name for the same reason.
    if (parse_int32(text, id)) return true;
    const std::string name(text);
    auto it = m_module.functions.find(name);
    if (it != m_module.functions.end()) { id = it->second; return true; }
    auto jt = m_symbols.functions.find(name);
    if (jt != m_symbols.functions.end()) { id = jt->second; return true; }
    why = "unknown function '" + name + "'";
    if (m_symbols.builtin_argc.count(name)) {
        why += ": it is a built-in: add the line 'function " + name + "' to the description";
        return false;
    }
    // A misspelt name: the declared functions and the built-ins nearest to it.
    std::vector<std::string> known;
    // The std::cref wrappers keep the three maps from being copied into the initializer list.
    for (const std::map<std::string, int32_t>& table : {std::cref(m_module.functions), std::cref(m_symbols.functions),
                                                         std::cref(m_symbols.builtin_argc)})
        for (const auto& entry : table) known.push_back(entry.first);
    why += names_nearest_hint(name, known);
    return false;
}

bool Assembler::directive(std::string_view name, const std::vector<std::string>& ops, std::string& why)
{
    auto need = [&](size_t n) {
        if (ops.size() == n) return true;
        why = "." + std::string(name) + " takes " + std::to_string(n) + " operand(s)";
        return false;
    };
    int32_t n = 0;
    if (name == "code") {
        if (!need(1)) return false;
        int line_no = 0;
        // The previous code must be closed first: its branches are patched from m_labels and
        // m_fixups, which would otherwise mix with those of the new code.
        if (m_code_index >= 0 && !finish_code(why, line_no)) {
            m_error_line = line_no;  // the previous code's line at fault, not this one
            return false;
        }
        if (asm_find_code(m_module, ops[0])) { why = "code '" + ops[0] + "' is defined twice"; return false; }
        m_module.codes.emplace_back().name = ops[0];
        m_code_index = static_cast<int>(m_module.codes.size()) - 1;
        return true;
    }
    if (name == "args" || name == "flags" || name == "locals") {
        if (!need(1)) return false;
        if (!parse_int32(ops[0], n) || n < 0) { why = "bad count '" + ops[0] + "'"; return false; }
        if (name == "args") {
            if (n > 0x1FFF) { why = "argument count above 8191"; return false; }
            code().argument_count = uint32_t(n);
        } else if (name == "flags") {
            if (n > 7) { why = "flags are 0 to 7"; return false; }
            code().flags = uint32_t(n);
        } else if (uint32_t(n) > code().locals_count) {
            // .locals can raise the count but not lower it: ".locals 2" after five named locals
            // leaves 5.
            code().locals_count = uint32_t(n);
        }
        return true;
    }
    if (name == "local" || name == "global" || name == "instvar") {
        if (ops.empty()) { why = "." + std::string(name) + " needs names"; return false; }
        // For .local the call to locals() also puts the arguments object into slot 0 when the flag
        // is already set, so the names pushed below start at slot 1.
        std::vector<std::string>& table =
            name == "local" ? locals() : name == "global" ? m_module.globals : m_module.instance_variables;
        for (const std::string& o : ops) {
            if (name == "local" && (code().flags & CODE_FLAG_ARGUMENTS_OBJECT) && o == ASM_ARGUMENTS_LOCAL) {
                why = "code " + code().name + ": '" + o +
                      "' names local slot 0, which holds the arguments object of a call (flags bit 0): give the "
                      "local another name";
                return false;
            }
            if (find_name(table, o) >= 0) { why = "'" + o + "' is declared twice"; return false; }
            table.push_back(o);
        }
        if (name == "local" && code().locals_count < code().locals.size())
            code().locals_count = uint32_t(code().locals.size());
        return true;
    }
    if (name == "string") {
        if (!need(1)) return false;
        std::string text;
        size_t used = 0;
        if (ops[0].empty() || ops[0][0] != '"' || !unquote(ops[0], text, used)) { why = "bad text"; return false; }
        m_module.strings.push_back(text);  // explicit entries keep their positions, duplicates included
        return true;
    }
    if (name == "function" || name == "builtin") {
        if (!need(2)) return false;
        if (!parse_int32(ops[1], n) || n < 0) { why = "bad id '" + ops[1] + "'"; return false; }
        // Ids from VARIABLE_ID_USER up stand for slots in the name tables. A built-in index in
        // that range would be read as a variable of the game.
        if (name == "builtin" && n >= VARIABLE_ID_USER) { why = "built-in variable index too large"; return false; }
        (name == "function" ? m_module.functions : m_module.builtin_variables)[ops[0]] = n;
        return true;
    }
    if (name == "word") {
        if (ops.empty()) { why = ".word needs values"; return false; }
        // Notes the byte offset where these words start together with the source line. It has to
        // come before the bytes are added; instruction() does the same for each instruction.
        code().lines.emplace_back(uint32_t(code().bytes.size()), m_line);
        for (const std::string& o : ops) {
            int64_t v;
            if (!parse_int64(o, v) || v < INT32_MIN || v > int64_t(UINT32_MAX)) { why = "bad word '" + o + "'"; return false; }
            put32(code().bytes, static_cast<uint32_t>(v));
        }
        return true;
    }
    why = "unknown directive ." + std::string(name);
    return false;
}

// Encodes one instruction at the end of the current code. Operands are parsed and range-checked,
// then the instruction word is written, followed by its operand words. Branch words and =LABEL
// operands are written with a placeholder and noted in m_fixups, since their label may come later
// in the listing.
bool Assembler::instruction(std::string_view mnemonic, const std::vector<std::string>& ops, int line_no,
                            std::string& why)
{
    // Split MNEMONIC.T1.T2.
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        size_t dot = mnemonic.find('.', start);
        parts.push_back(mnemonic.substr(start, dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    std::string_view name = parts[0];
    code().lines.emplace_back(uint32_t(code().bytes.size()), line_no);
    int types[2] = {-1, -1};
    for (size_t i = 1; i < parts.size(); ++i) {
        // The count is tested before types[i - 1] is written, as the array has room for two.
        // "add.d.d.d" is refused here.
        if (i > 2 || (types[i - 1] = type_by_suffix(parts[i])) < 0) {
            why = "bad type suffix in '" + std::string(mnemonic) + "'";
            return false;
        }
    }
    const size_t ntypes = parts.size() - 1;
    int op = -1;
    for (int i = 0; i < OP_COUNT; ++i)
        if (name == VM_OPCODE_MNEMONICS[i]) op = i;
    // Both are spellings of the pop opcode without a variable operand. canonical() tells the forms
    // apart again by the operand flag and the first type.
    bool swap = name == "swap", popswap = name == "popswap";
    if (swap || popswap) op = OP_POP;
    if (op < 0) { why = "unknown instruction '" + std::string(name) + "'"; return false; }

    auto want = [&](size_t nt, size_t min_ops, size_t max_ops) {
        if (ntypes != nt) {
            why = std::string(name) + " takes " + std::to_string(nt) + " type suffix(es)";
            return false;
        }
        if (ops.size() < min_ops || ops.size() > max_ops) {
            why = "wrong number of operands for " + std::string(name);
            return false;
        }
        return true;
    };
    auto int_op = [&](const std::string& s, int32_t lo, int32_t hi, int32_t& v) {
        if (parse_int32(s, v) && v >= lo && v <= hi) return true;
        why = "bad number '" + s + "'";
        return false;
    };
    // A whole-number operand that may also be a name (an object, a named constant).
    auto whole_op = [&](const std::string& s, int64_t lo, int64_t hi, int64_t& v) {
        // A number in range is taken as it is, otherwise the text is tried as a name. "70000" for
        // a 16-bit operand is neither, so it ends as "bad integer". A constant of 2.5 is known but
        // not whole, and gets the message with its value.
        double named = 0;
        if (parse_int64(s, v) && v >= lo && v <= hi) return true;
        if (named_number(s, named, why)) {
            if (named == std::floor(named) && named >= double(lo) && named <= double(hi)) {
                v = int64_t(named);
                return true;
            }
            why = "'" + s + "' is " + real_text(named) + ", which this operand cannot hold";
            return false;
        }
        if (why.empty()) why = "bad integer '" + s + "'";
        return false;
    };
    // Stays valid for the whole function, because no path below appends a code. Resolving an
    // operand can add names or strings, but those live in other vectors.
    std::vector<uint8_t>& out = code().bytes;
    const int t1 = types[0], t2 = types[1];
    int32_t imm = 0;

    switch (op) {
    case OP_PUSH: {
        if (!want(1, 1, 1)) return false;
        const std::string& o = ops[0];
        switch (t1) {
        case DATA_DOUBLE:
        case DATA_FLOAT: {
            double d;
            if (!parse_real(o, d) && !named_number(o, d, why)) {
                if (why.empty()) why = "bad real '" + o + "'";
                return false;
            }
            put32(out, INSTR_SHAPE_BIT | instr_make(op, t1, 0, 0, true));
            if (t1 == DATA_DOUBLE) {
                uint64_t bits;
                // The bit pattern is copied through memcpy, so that put64 stores the exact double,
                // the sign of zero included.
                std::memcpy(&bits, &d, 8);
                put64(out, bits);
            } else {
                float f = static_cast<float>(d);
                uint32_t bits;
                std::memcpy(&bits, &f, 4);
                put32(out, bits);
            }
            return true;
        }
        case DATA_INT32:
        case DATA_BOOL:
        case DATA_DEBUG_STRING: {
            int32_t v = 0;
            // push.i =LABEL: the label's byte offset in the code (try-handler positions).
            const bool label_offset = t1 == DATA_INT32 && o.size() > 1 && o[0] == '=';
            int64_t whole = 0;
            if (!label_offset) {
                if (!whole_op(o, INT32_MIN, UINT32_MAX, whole)) return false;
                v = int32_t(uint32_t(whole));
            }
            // The instruction word goes out before the fixup is recorded, so word_at is the
            // operand's offset: for a push at byte 8 it is 12. finish_code later overwrites the
            // zero written there with the label's offset.
            put32(out, INSTR_SHAPE_BIT | instr_make(op, t1, 0, 0, true));
            if (label_offset)
                m_fixups.push_back(Fixup{.word_at = out.size(), .label = o.substr(1), .target = 0, .line = line_no,
                                         .offset_value = true});
            put32(out, uint32_t(v));
            return true;
        }
        case DATA_INT64: {
            int64_t v;
            if (!whole_op(o, INT64_MIN, INT64_MAX, v)) return false;
            put32(out, INSTR_SHAPE_BIT | instr_make(op, t1, 0, 0, true));
            put64(out, uint64_t(v));
            return true;
        }
        case DATA_STRING: {
            int32_t index = 0;
            if (!o.empty() && o[0] == '#') {
                if (!int_op(o.substr(1), 0, INT32_MAX, index)) return false;
            } else {
                std::string text;
                size_t used = 0;
                if (o.empty() || o[0] != '"' || !unquote(o, text, used)) { why = "bad text"; return false; }
                // Equal texts share one entry of the string table. The #N form above names an
                // entry directly and is the only way to reach a later duplicate.
                index = asm_string_index(m_module, text);
            }
            put32(out, INSTR_SHAPE_BIT | instr_make(op, t1, 0, 0, true));
            put32(out, uint32_t(index));
            return true;
        }
        case DATA_IMMEDIATE: {
            int64_t v;
            if (!whole_op(o, -32768, 32767, v)) return false;
            // The value sits in the low 16 bits of the instruction word. The operand flag is set
            // although no further word follows.
            put32(out, INSTR_SHAPE_BIT | instr_make(op, t1, 0, int32_t(v), true));
            return true;
        }
        case DATA_VALUE: {
            int32_t spec;
            uint32_t ref;
            bool has_operand;
            if (!variable_ref(o, spec, ref, has_operand, why)) return false;
            put32(out, INSTR_SHAPE_BIT | instr_make(op, t1, 0, spec, has_operand));
            if (has_operand) put32(out, ref);
            return true;
        }
        default:
            why = "push does not take that type";
            return false;
        }
    }
    case OP_PUSH_LOCAL:
    case OP_PUSH_GLOBAL:
    case OP_PUSH_BUILTIN: {
        if (!want(1, 1, 1)) return false;
        if (t1 != DATA_VALUE) { why = std::string(name) + " takes .v"; return false; }
        int32_t spec;
        uint32_t ref;
        bool has_operand;
        if (!variable_ref(ops[0], spec, ref, has_operand, why)) return false;
        if (!has_operand) { why = std::string(name) + " needs a variable"; return false; }
        put32(out, INSTR_SHAPE_BIT | instr_make(op, t1, 0, spec, true));
        put32(out, ref);
        return true;
    }
    case OP_PUSH_SHORT: {
        int64_t v;
        if (!want(1, 1, 1) || !whole_op(ops[0], -32768, 65535, v)) return false;
        put32(out, INSTR_SHAPE_BIT | instr_make(op, t1, 0, int32_t(v), false));
        return true;
    }
    case OP_DUP:
        if (!want(1, 1, 1) || !int_op(ops[0], -32768, 65535, imm)) return false;
        put32(out, INSTR_SHAPE_BIT | instr_make(op, t1, 0, imm, false));
        return true;
    case OP_POP: {
        if (swap) {
            if (!want(1, 0, 0)) return false;
            // The immediate is the size in stack words, not bytes. canonical() recomputes the same
            // quotient, and prints "swap" only when it matches.
            int size = vm_type_stack_size(t1);
            if (size == 0) { why = "swap needs a type that occupies the stack"; return false; }
            put32(out, instr_make(op, DATA_IMMEDIATE, t1, size / VM_STACK_WORD, false));
            return true;
        }
        if (popswap) {
            if (!want(2, 1, 1) || !int_op(ops[0], -32768, 65535, imm)) return false;
            put32(out, instr_make(op, t1, t2, imm, false));
            return true;
        }
        if (!want(2, 1, 1)) return false;
        int32_t spec;
        uint32_t ref;
        bool has_operand;
        if (!variable_ref(ops[0], spec, ref, has_operand, why)) return false;
        if (!has_operand) { why = "pop needs a variable"; return false; }
        // Remembers the first store into local slot 0 for arguments_slot_check. It cannot be
        // refused here because the flags may still come later in the listing. A pop whose second
        // type is DATA_DELETE does not count as a store.
        const bool local = spec == INSTANCE_LOCAL || spec == INSTANCE_SCOPE_CHAIN;
        if (local && t2 != DATA_DELETE && varref_id(ref) == VARIABLE_ID_USER && !m_slot0_store_line)
            m_slot0_store_line = line_no;
        put32(out, instr_make(op, t1, t2, spec, true));
        put32(out, ref);
        return true;
    }
    case OP_COMPARE: {
        if (!want(2, 1, 1)) return false;
        int32_t kind = -1;
        for (int k = 0; k < 7; ++k)
            if (ops[0] == COMPARE_NAMES[k]) kind = k;
        // parse_int32 writes into kind, so a number replaces the -1 left by the failed name
        // lookup. Kinds 7 to 15 must be accepted because canonical() prints them as numbers.
        if (kind < 0 && !(parse_int32(ops[0], kind) && kind >= 0 && kind <= 15)) {
            why = "unknown comparison kind '" + ops[0] + "': expected lt, le, eq, ne, ge or gt (or a number 0 to 15)";
            return false;
        }
        put32(out, instr_make(op, t1, t2, kind << 8, false));
        return true;
    }
    case OP_BRANCH:
    case OP_BRANCH_TRUE:
    case OP_BRANCH_FALSE:
    case OP_PUSH_ENV:
    case OP_POP_ENV: {
        // pushenv.v L: the struct form (a value on top); popenv leave: the early exit.
        const bool struct_form = op == OP_PUSH_ENV && ntypes == 1 && t1 == DATA_VALUE;
        if (!struct_form && !want(0, 1, 1)) return false;
        if (struct_form && ops.size() != 1) { why = "wrong number of operands for pushenv"; return false; }
        // "leave" is taken as the early exit before labels are considered, so a popenv cannot
        // branch to a label of that name. The word is complete as written and gets no fixup.
        if (op == OP_POP_ENV && ops[0] == "leave") {
            put32(out, instr_make_branch(op, 0) | (WITH_LEAVE_TYPE_BYTE << 16));
            return true;
        }
        Fixup f{.word_at = out.size(), .label = {}, .target = 0, .line = line_no, .struct_form = struct_form};
        if (ops[0][0] == '@') {
            if (!parse_int64(std::string_view(ops[0]).substr(1), f.target)) { why = "bad offset"; return false; }
        } else {
            f.label = ops[0];
        }
        m_fixups.push_back(f);
        // The displacement is 0 for now; finish_code rebuilds the word once the labels are known.
        // Unlike an =LABEL push, word_at here is the instruction word itself.
        put32(out, instr_make_branch(op, 0));
        return true;
    }
    case OP_CALL: {
        if (!want(1, t1 == DATA_VALUE ? 1 : 2, t1 == DATA_VALUE ? 1 : 2)) return false;
        if (t1 == DATA_VALUE) {
            if (!int_op(ops[0], 0, 32767, imm)) return false;
            put32(out, INSTR_SHAPE_BIT | instr_make(op, t1, 0, imm, false));
            return true;
        }
        if (t1 != DATA_INT32) { why = "call takes .i or .v"; return false; }
        int32_t id;
        if (!function_id(ops[0], id, why) || !int_op(ops[1], 0, 32767, imm)) return false;
        // Checked by the name as written, so a call by number is not checked, nor is a name the
        // module declares itself. Only too few arguments are refused, not extra ones.
        if (auto it = m_symbols.builtin_argc.find(ops[0]);
            it != m_symbols.builtin_argc.end() && imm < it->second && !m_module.functions.count(ops[0])) {
            why = "call of " + ops[0] + " with " + std::to_string(imm) + " argument" + (imm == 1 ? "" : "s") +
                  ": the built-in takes " + std::to_string(it->second);
            return false;
        }
        put32(out, INSTR_SHAPE_BIT | instr_make(op, t1, 0, imm, true));
        put32(out, uint32_t(id));
        return true;
    }
    case OP_RETURN:
    case OP_EXIT:
    case OP_DISCARD:
        if (!want(1, 0, 0)) return false;
        put32(out, INSTR_SHAPE_BIT | instr_make(op, t1, 0, 0, false));
        return true;
    case OP_BREAK:
        if (!want(0, 1, 1) || !int_op(ops[0], -32768, 65535, imm)) return false;
        put32(out, BREAK_WORD | (uint32_t(imm) & 0xFFFF));
        return true;
    default: {
        // Conversion, arithmetic and logic: two types, an optional mode (bits 8-11)
        // and, for shr, "unsigned" (bit 15).
        if (!want(2, 0, 2)) return false;
        // The mode goes to bits 8-11 and "unsigned" sets bit 15, accepted for shr only: "shr.i.i
        // unsigned" gives an immediate of 0x8000.
        for (const std::string& o : ops) {
            int32_t mode;
            if (o == "unsigned" && op == OP_SHR) imm |= 0x8000;
            else if (o.rfind("mode=", 0) == 0 && int_op(o.substr(5), 0, 15, mode)) imm |= mode << 8;
            else { why = "bad operand '" + o + "'"; return false; }
        }
        put32(out, instr_make(op, t1, t2, imm, false));
        return true;
    }
    }
}

bool Assembler::line(std::string_view text, int line_no, std::string& why)
{
    m_line = line_no;
    text = trim(strip_comment(text));
    if (text.empty()) return true;
    // A label, possibly followed by a statement.
    size_t end = 0;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '"') ++end;
    std::string_view first = text.substr(0, end);
    if (!first.empty() && first.back() == ':') {
        std::string label(first.substr(0, first.size() - 1));
        if (label.empty()) { why = "empty label"; return false; }
        if (m_labels.count(label)) { why = "label '" + label + "' is defined twice"; return false; }
        // The label marks the bytes written so far, which is where the next instruction will
        // start. A label at the end of a code therefore equals the code's size and is still a
        // valid target.
        m_labels[label] = code().bytes.size();
        // Handles the rest of the line as a line of its own, so "a: b: exit.i" defines both labels
        // at the same offset.
        return line(text.substr(end), line_no, why);
    }
    std::vector<std::string> ops;
    if (!tokenize(text.substr(end), ops)) { why = "unterminated text"; return false; }
    if (first[0] == '.') return directive(first.substr(1), ops, why);
    return instruction(first, ops, line_no, why);
}

// Closes the current code: checks slot 0, resolves the fixups against the labels, then resets the
// per-code state. It does nothing when no code is open. On failure line_no is the line that wrote
// the branch or local, not the line where the code ended.
bool Assembler::finish_code(std::string& why, int& line_no)
{
    if (m_code_index < 0) return true;
    if (!arguments_slot_check(why, line_no)) return false;
    AsmCode& c = code();
    for (const Fixup& f : m_fixups) {
        int64_t target = f.target;
        if (!f.label.empty()) {
            auto it = m_labels.find(f.label);
            if (it == m_labels.end()) {
                why = "unknown label '" + f.label + "'";
                line_no = f.line;
                return false;
            }
            target = static_cast<int64_t>(it->second);
        }
        // A pushed label is stored as its plain offset from the start of the code. Only branch
        // words, below, hold a distance.
        if (f.offset_value) {
            for (int i = 0; i < 4; ++i) c.bytes[f.word_at + size_t(i)] = static_cast<uint8_t>(uint64_t(target) >> (8 * i));
            continue;
        }
        // The distance is counted from the branch word itself: a branch at byte 8 to a label at 20
        // gets 12, and one to a label at 0 gets -8. It must be a multiple of 4 and lie within the
        // branch limits.
        int64_t displacement = target - static_cast<int64_t>(f.word_at);
        if (displacement % 4 != 0 || displacement < INSTR_BRANCH_MIN || displacement > INSTR_BRANCH_MAX) {
            why = "branch target out of reach";
            line_no = f.line;
            return false;
        }
        // Only the opcode is taken from the placeholder. The rest of the word is built afresh, so
        // the struct bit has to be added again here.
        uint32_t w = get32(&c.bytes[f.word_at]);
        w = instr_make_branch(instr_opcode(w), static_cast<int32_t>(displacement)) |
            (f.struct_form ? WITH_STRUCT_BIT : 0u);
        for (int i = 0; i < 4; ++i) c.bytes[f.word_at + size_t(i)] = static_cast<uint8_t>(w >> (8 * i));
    }
    m_fixups.clear();
    m_labels.clear();
    m_code_index = -1;
    m_first_local_line = m_slot0_id_line = m_slot0_store_line = 0;
    return true;
}

// ---------------------------------------------------------------------------
// Disassembly.
// ---------------------------------------------------------------------------
class Disassembler {
public:
    // Keeps references only, so the module, the code and the symbols must stay alive and unchanged
    // until run() returns.
    Disassembler(const AsmModule& m, const AsmCode& c, const AsmSymbols& s) : m_module(m), m_code(c), m_symbols(s) {}
    std::string run();

private:
    std::string canonical(size_t at, uint32_t w, std::vector<size_t>& targets);
    std::string ref_text(int32_t spec, uint32_t ref, bool has_operand);
    std::string variable_name(int32_t spec, int32_t id);
    std::string builtin_variable_name(int32_t id);
    std::string function_name(int32_t id);

    const AsmModule& m_module;
    const AsmCode& m_code;
    const AsmSymbols& m_symbols;
};

std::string Disassembler::builtin_variable_name(int32_t id)
{
    // A name is given only when exactly one belongs to the index; the same name in both tables
    // counts once. Two names for one index give an empty result, and the caller then prints the
    // id.
    std::string found;
    int hits = 0;
    for (const auto* table : {&m_module.builtin_variables, &m_symbols.builtin_variables})
        for (const auto& [name, index] : *table)
            if (index == id && found != name) { found = name; ++hits; }
    return hits == 1 ? found : std::string();
}

std::string Disassembler::variable_name(int32_t spec, int32_t id)
{
    std::string raw = "#" + std::to_string(id);
    if (spec == INSTANCE_ARG) {
        int level = (id >> 8) & 0xFF, number = id & 0xFF;
        // An argument id uses only the low 16 bits. Anything above them has no arg.LEVEL:N
        // spelling and is kept as #id.
        if ((id & ~0xFFFF) != 0) return raw;
        return level ? std::to_string(level) + ":" + std::to_string(number) : std::to_string(number);
    }
    if (id < VARIABLE_ID_USER) {
        std::string b = builtin_variable_name(id);
        return b.empty() ? raw : b;
    }
    size_t slot = size_t(id - VARIABLE_ID_USER);
    const std::vector<std::string>* table = &m_module.instance_variables;
    // Picks the table that resolve_name would use for this specifier. For the two "or self" forms
    // the local or global table is chosen only when the slot exists in it; otherwise the instance
    // variables are tried.
    if (spec == INSTANCE_GLOBAL || spec == INSTANCE_GLOBAL_CHAIN) table = &m_module.globals;
    else if (spec == INSTANCE_LOCAL || spec == INSTANCE_SCOPE_CHAIN) table = &m_code.locals;
    else if (spec == INSTANCE_LOCAL_OR_SELF && slot < m_code.locals.size()) table = &m_code.locals;
    else if (spec == INSTANCE_GLOBAL_OR_SELF && slot < m_module.globals.size()) table = &m_module.globals;
    // Codes may refer to slots the module has no name for, for example when locals_count is larger
    // than the list of names. Those stay as ids.
    if (slot >= table->size()) return raw;
    const std::string& name = (*table)[slot];
    // A name that could also resolve elsewhere (a built-in name, a '#', an empty
    // name) is written as its id so that the listing assembles back unchanged.
    if (name.empty() || name[0] == '#' || name.find_first_of(" \t,;\"[]~:") != std::string::npos ||
        m_module.builtin_variables.count(name) || m_symbols.builtin_variables.count(name) ||
        find_name(*table, name) != static_cast<int>(slot))
        return raw;
    return name;
}

std::string Disassembler::ref_text(int32_t spec, uint32_t ref, bool has_operand)
{
    std::string spec_text;
    // Undoes the subtraction in variable_ref: an immediate of 5 with the high flag is printed as
    // 100005.
    if (has_operand && (ref & VARREF_SPECIFIER_HIGH)) spec += VARIABLE_ID_USER;
    if (has_operand && !(ref & VARREF_SPECIFIER_IMM)) spec_text = "stack";
    else if (const char* n = spec_name(spec)) spec_text = n;
    else spec_text = std::to_string(spec);
    if (!has_operand) return spec_text;
    std::string s = (ref & VARREF_CLEAR_CONFIG) ? "~" : "";
    s += spec_text + "." + variable_name(spec_text == "stack" ? INSTANCE_SELF : spec, varref_id(ref));
    if (!(ref & VARREF_NO_INDEX)) s += "[]";
    return s;
}

std::string Disassembler::function_name(int32_t id)
{
    std::string found;
    int hits = 0;
    for (const auto* table : {&m_module.functions, &m_symbols.functions})
        for (const auto& [name, fid] : *table)
            if (fid == id && found != name) { found = name; ++hits; }
    int64_t dummy;
    // A name made of digits would be read by function_id as an id, so it is not printed. Ambiguous
    // or unknown ids also come out as numbers, which assemble to the same word.
    if (hits == 1 && !parse_int64(found, dummy)) return found;
    return std::to_string(id);
}

// The canonical text of the instruction at `at` (without checking it).
std::string Disassembler::canonical(size_t at, uint32_t w, std::vector<size_t>& targets)
{
    // The operand may be read only because run() calls this after checking that the whole
    // instruction lies within the code. An empty return means there is no canonical form, and
    // run() then writes raw words.
    const uint8_t* operand = m_code.bytes.data() + at + 4;
    const int op = instr_opcode(w), t1 = instr_type1(w), t2 = instr_type2(w), imm = instr_immediate(w);
    auto sfx = [](int t) { return std::string(".") + (TYPE_SUFFIX[t] ? TYPE_SUFFIX[t] : "?"); };
    std::string m = VM_OPCODE_MNEMONICS[op];
    const bool has_operand = instr_has_operand(w);
    if (w >> 24 == 0xFF && t1 == DATA_IMMEDIATE) return "break " + std::to_string(imm);
    // Tested ahead of the general branch case, which would print the word as a branch to a target
    // and lose the early-exit mark.
    if (op == OP_POP_ENV && w == (instr_make_branch(op, 0) | (WITH_LEAVE_TYPE_BYTE << 16))) return m + " leave";
    if (instr_is_branch(w)) {
        // Branches are first written with an absolute @offset, which can be assembled without any
        // label being known. Reported targets are turned into label names only after the whole
        // code has been read.
        int64_t target = int64_t(at) + instr_branch_displacement(w);
        targets.push_back(size_t(target));
        return m + ((op == OP_PUSH_ENV && (w & WITH_STRUCT_BIT)) ? ".v" : "") + " @" + std::to_string(target);
    }
    switch (op) {
    case OP_PUSH:
        // The assembler sets the operand flag on every push except a .v push of a bare specifier.
        // A word without it could not be reproduced, so it is left to .word.
        if (!has_operand && t1 != DATA_VALUE) return {};
        switch (t1) {
        case DATA_DOUBLE: { double d; uint64_t b = get64(operand); std::memcpy(&d, &b, 8); return m + sfx(t1) + " " + real_text(d); }
        // The float is widened to double for printing. Its digits then narrow back to the same
        // float when the line is assembled.
        case DATA_FLOAT: { float f; uint32_t b = get32(operand); std::memcpy(&f, &b, 4); return m + sfx(t1) + " " + real_text(f); }
        case DATA_INT32: case DATA_BOOL: case DATA_DEBUG_STRING:
            return m + sfx(t1) + " " + std::to_string(int32_t(get32(operand)));
        case DATA_INT64: return m + sfx(t1) + " " + std::to_string(int64_t(get64(operand)));
        case DATA_STRING: {
            uint32_t index = get32(operand);
            // Texts that occur more than once in the table would re-intern to the first: keep the index.
            if (index < m_module.strings.size() &&
                find_name(m_module.strings, m_module.strings[index]) == static_cast<int>(index))
                return m + sfx(t1) + " " + quote(m_module.strings[index]);
            return m + sfx(t1) + " #" + std::to_string(index);
        }
        case DATA_IMMEDIATE: return m + sfx(t1) + " " + std::to_string(imm);
        case DATA_VALUE: return m + sfx(t1) + " " + ref_text(imm, has_operand ? get32(operand) : 0, has_operand);
        default: return {};
        }
    case OP_PUSH_LOCAL:
    case OP_PUSH_GLOBAL:
    case OP_PUSH_BUILTIN:
        if (!has_operand) return {};
        return m + sfx(t1) + " " + ref_text(imm, get32(operand), true);
    case OP_PUSH_SHORT:
    case OP_DUP:
        return m + sfx(t1) + " " + std::to_string(imm);
    case OP_POP:
        if (has_operand) return m + sfx(t1) + sfx(t2) + " " + ref_text(imm, get32(operand), true);
        // A pop without a variable is "swap" only if its immediate equals the stack size of its
        // second type in words. With another immediate it is written as popswap with the number,
        // so no value is lost.
        if (t1 == DATA_IMMEDIATE && vm_type_stack_size(t2) > 0 && imm == vm_type_stack_size(t2) / VM_STACK_WORD)
            return "swap" + sfx(t2);
        return "popswap" + sfx(t1) + sfx(t2) + " " + std::to_string(imm);
    case OP_COMPARE: {
        int kind = instr_mode(w);
        return m + sfx(t1) + sfx(t2) + " " + (kind < 7 ? COMPARE_NAMES[kind] : std::to_string(kind));
    }
    case OP_CALL:
        if (t1 == DATA_VALUE && !has_operand) return m + sfx(t1) + " " + std::to_string(imm);
        if (!has_operand) return {};
        return m + sfx(t1) + " " + function_name(int32_t(get32(operand))) + " " + std::to_string(imm);
    case OP_RETURN:
    case OP_EXIT:
    case OP_DISCARD:
        return m + sfx(t1);
    default: {
        std::string s = m + sfx(t1) + sfx(t2);
        if (instr_mode(w)) s += " mode=" + std::to_string(instr_mode(w));
        if (op == OP_SHR && (imm & 0x8000)) s += " unsigned";
        return s;
    }
    }
}

// Works in two passes. The first decodes instruction by instruction, proves each text by
// assembling it again, and collects branch targets. The second writes the lines, putting labels in
// front of the targets, which is only possible once all instruction starts are known.
std::string Disassembler::run()
{
    const std::vector<uint8_t>& bytes = m_code.bytes;
    struct Line { size_t at; std::string text; size_t length; };
    std::vector<Line> lines;
    std::vector<size_t> targets;
    size_t at = 0;
    // At least one whole word must remain; a tail of 1 to 3 bytes ends the loop and is mentioned
    // at the end of the listing.
    while (at + 4 <= bytes.size()) {
        uint32_t w = get32(&bytes[at]);
        size_t length = size_t(instr_length(w));
        std::vector<size_t> my_targets;
        std::string text = at + length <= bytes.size() ? canonical(at, w, my_targets) : std::string();
        // Check the canonical text: it must assemble into exactly these bytes.
        bool exact = !text.empty();
        if (exact) {
            // A private copy of the name tables lets names resolve as in the real module while
            // nothing leaks back. The code's flags are left at 0, so arguments_slot_check does not
            // refuse a line that legitimately mentions slot 0.
            AsmModule scratch;
            scratch.strings = m_module.strings;
            scratch.globals = m_module.globals;
            scratch.instance_variables = m_module.instance_variables;
            scratch.functions = m_module.functions;
            scratch.builtin_variables = m_module.builtin_variables;
            scratch.codes.emplace_back().locals = m_code.locals;
            Assembler a(scratch, m_symbols, false);
            a.set_current(0);
            std::string line_text = text, why;
            if (!my_targets.empty()) {
                // Branches: place the word at its own offset so that @target resolves.
                scratch.codes[0].bytes.assign(at, 0);
            }
            // finish_code is needed as well, because only then does a branch get its real
            // displacement in place of the 0 it was first written with.
            exact = a.line(line_text, 1, why);
            int line_no = 0;
            if (exact) exact = a.finish_code(why, line_no);
            const std::vector<uint8_t>& got = scratch.codes[0].bytes;
            size_t base = my_targets.empty() ? 0 : at;
            // Three conditions: the same length, the same bytes, and no new string.
            // asm_string_index adds a missing text even when the assembler may not add names, so
            // the table size is compared too. For a branch, the comparison skips the zero bytes
            // placed in front of it.
            exact = exact && got.size() == base + length &&
                    std::equal(got.begin() + std::ptrdiff_t(base), got.end(), bytes.begin() + std::ptrdiff_t(at)) &&
                    scratch.strings.size() == m_module.strings.size();
        }
        if (exact) {
            targets.insert(targets.end(), my_targets.begin(), my_targets.end());
        } else {
            // Raw words: the rest of this instruction (clipped at the end of the code).
            length = std::min(length, (bytes.size() - at) & ~size_t(3));
            // An instruction that runs past the end is clipped to whole words: a 12-byte push with
            // 9 bytes left gives two words and leaves 1 byte over. At least one word is always
            // left at this point, so the loop moves on.
            text = ".word";
            for (size_t i = 0; i < length; i += 4) {
                char b[16];
                std::snprintf(b, sizeof b, " 0x%08X", get32(&bytes[at + i]));
                text += b;
            }
        }
        lines.push_back({at, text, length});
        at += length;
    }
    // Branch targets that are instruction starts (or the end) become labels.
    std::map<size_t, std::string> labels;
    for (size_t t : targets) {
        // The end of the code counts as a target only when it was reached exactly. A target inside
        // an instruction, or outside the code, gets no label and stays as @offset.
        bool start = t == bytes.size() && at == bytes.size();
        for (const Line& l : lines) start = start || l.at == t;
        if (start) labels[t] = "L" + std::to_string(t);
    }
    std::string out;
    for (const Line& l : lines) {
        if (auto it = labels.find(l.at); it != labels.end()) out += it->second + ":\n";
        std::string text = l.text;
        size_t p = text.find(" @");
        if (p != std::string::npos && text.compare(0, 5, ".word") != 0) {
            size_t t = std::stoul(text.substr(p + 2));
            if (auto it = labels.find(t); it != labels.end()) text = text.substr(0, p + 1) + it->second;
        }
        out += "    " + text + "\n";
    }
    // The final label stands after the last instruction, so it needs a line of its own here.
    if (auto it = labels.find(bytes.size()); it != labels.end()) out += it->second + ":\n";
    // A tail shorter than a word cannot be an instruction; keep it bytewise.
    if (at < bytes.size()) {
        out += "    ; " + std::to_string(bytes.size() - at) + " trailing byte(s) cannot be listed\n";
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Public interface.
// ---------------------------------------------------------------------------
int32_t asm_string_index(AsmModule& module, std::string_view text)
{
    // Reuses the first entry with the same text or appends a new one. .string entries do not come
    // through here, which is how a table can hold duplicates.
    int i = find_name(module.strings, text);
    if (i >= 0) return i;
    module.strings.emplace_back(text);
    return static_cast<int32_t>(module.strings.size()) - 1;
}

const AsmCode* asm_find_code(const AsmModule& module, std::string_view name)
{
    // The pointer refers into the module's vector and is no longer valid once a code is added to
    // it.
    for (const AsmCode& c : module.codes)
        if (c.name == name) return &c;
    return nullptr;
}

bool asm_assemble(std::string_view listing, const AsmSymbols& symbols, AsmModule& module, AsmError& err)
{
    // Names and codes already in the module stay usable by the listing, and new ones are added
    // after them. The copy replaces the original only after the last code has been finished
    // without error.
    AsmModule work = module;
    Assembler a(work, symbols, true);
    int line_no = 0;
    std::string why;
    size_t start = 0;
    // The condition is <= so that the text after the last newline is handled too, even when it is
    // empty. Lines count from 1. For "a\nb\n" that makes three lines, the last one blank.
    while (start <= listing.size()) {
        size_t end = listing.find('\n', start);
        if (end == std::string_view::npos) end = listing.size();
        ++line_no;
        if (!a.line(listing.substr(start, end - start), line_no, why)) {
            // A .code line can be refused because of the code before it. error_line() then names
            // the real place, and it is 0 when the refused line itself is at fault.
            err = {a.error_line() ? a.error_line() : line_no, why};
            return false;
        }
        start = end + 1;
    }
    int fix_line = 0;
    // The last code has no following .code directive to close it, so its branches are patched
    // here.
    if (!a.finish_code(why, fix_line)) {
        err = {fix_line, why};
        return false;
    }
    module = std::move(work);
    return true;
}

std::string asm_disassemble_code(const AsmModule& module, const AsmCode& code, const AsmSymbols& symbols)
{
    return Disassembler(module, code, symbols).run();
}

// Tables come before the codes so that names get their old slots when the listing is assembled
// into an empty module. Strings are written one by one, duplicates included, as pushes may refer
// to them by position.
std::string asm_disassemble(const AsmModule& module, const AsmSymbols& symbols)
{
    std::string out;
    auto names = [&](const char* directive, const std::vector<std::string>& table) {
        for (const std::string& n : table) out += std::string(directive) + " " + n + "\n";
    };
    names(".global", module.globals);
    names(".instvar", module.instance_variables);
    for (const std::string& s : module.strings) out += ".string " + quote(s) + "\n";
    for (const auto& [name, id] : module.functions) out += ".function " + name + " " + std::to_string(id) + "\n";
    for (const auto& [name, id] : module.builtin_variables)
        out += ".builtin " + name + " " + std::to_string(id) + "\n";
    // Within a code, .flags must precede .local: the flag reserves slot 0, and locals declared
    // before it would take that slot.
    for (const AsmCode& c : module.codes) {
        out += "\n.code " + c.name + "\n";
        if (c.argument_count) out += ".args " + std::to_string(c.argument_count) + "\n";
        if (c.flags) out += ".flags " + std::to_string(c.flags) + "\n";
        // The arguments object's slot 0 is implied by the flags.
        const bool implied = (c.flags & CODE_FLAG_ARGUMENTS_OBJECT) && !c.locals.empty() &&
                             c.locals[0] == ASM_ARGUMENTS_LOCAL;
        // The arguments object's name is left out because the assembler puts it there itself and
        // refuses a .local that declares it.
        names(".local", implied ? std::vector<std::string>(c.locals.begin() + 1, c.locals.end()) : c.locals);
        // Written only when the code has more slots than names; otherwise the .local lines already
        // give the right count.
        if (c.locals_count > c.locals.size()) out += ".locals " + std::to_string(c.locals_count) + "\n";
        out += asm_disassemble_code(module, c, symbols);
    }
    return out;
}
