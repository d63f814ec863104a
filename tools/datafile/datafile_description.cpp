// tools/datafile/datafile_description.cpp: reads the readable description of a data file.
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "tools/asm/bytecode_asm.h"
#include "tools/builtin_names/builtin_name_table.h"
#include "tools/datafile/datafile_writer.h"
#include "vm/instruction.h"

namespace datafile {

namespace {

std::vector<std::string> split_words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

std::vector<std::string> split_on(const std::string& s, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t p = s.find(sep, start);
        out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos) break;
        start = p + 1;
    }
    return out;
}

// The text after the first `skip` words of a line.
std::string rest_after(const std::string& line, int skip)
{
    size_t at = 0;
    for (int i = 0; i < skip; ++i) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string::npos) return "";
        at = line.find_first_of(" \t", at);
        if (at == std::string::npos) return "";
    }
    at = line.find_first_not_of(" \t", at);
    return at == std::string::npos ? "" : line.substr(at);
}

struct LineError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

int64_t number(const std::string& s)
{
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 0);
    if (s.empty() || *end != 0) {
        unsigned long long u = std::strtoull(s.c_str(), &end, 0);
        if (s.empty() || *end != 0) throw LineError("not a number: " + s);
        return int64_t(u);
    }
    return v;
}

// The header flag of a restricted game: the player leaves the native-call built-ins out.
constexpr uint32_t HEADER_FLAG_RESTRICTED = 0x1000;

// The player refuses a whole game at load when a built-in variable it names does not exist: the
// description says so at its line, with the names it may have meant.
std::string unknown_builtin_variable(const std::string& name)
{
    return "unknown built-in variable '" + name + "'" +
           names_nearest_hint(name, std::vector<std::string>(BUILTIN_VARIABLE_TABLE, BUILTIN_VARIABLE_TABLE + BUILTIN_VARIABLE_COUNT)) +
           "; docs/format.md lists the built-in variables";
}

// Built-in variables named by a `builtin` line travel in the listing as these ids; each reference
// then joins the chain of the name's by-name record, which the loader resolves to the player's
// own built-in variable.
constexpr int32_t BUILTIN_PLACEHOLDER = 0x0FF00000;

int operand_size(uint32_t type)
{
    static const int sizes[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    return sizes[type & 15];
}

// The words of code for a file of format version 14 or older: each opcode as that format numbers
// it (docs/format.md, "Old byte code"; the player converts them back when it loads the file).
// Opcodes the older format does not have are refused.
std::vector<uint32_t> older_opcode_words(const std::string& name, std::vector<uint32_t> words)
{
    // By current opcode: its older number, -1 when the older format has none. The compare
    // instruction's older number carries its kind instead (0x10 + kind).
    static const int OLDER[32] = {0x00, -1,   -1,   -1,   -1,   0x0F, 0x10, 0x01, 0x02, 0x03, 0x04,
                                  0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, -2,
                                  0x17, 0x18, 0x19, 0x1F, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, -1};
    for (size_t i = 0; i < words.size();) {
        uint32_t& w = words[i];
        const bool operand = (w & 0x40000000u) != 0;
        const uint32_t op = (w >> 24) & 0x1F;
        int older = OLDER[op];
        if (older == -2) {
            const uint32_t kind = (w >> 8) & 0xFF;
            if (kind < 1 || kind > 6) throw std::invalid_argument("code " + name + ": a comparison kind the older format lacks");
            older = int(0x10 + kind);
        }
        if (older < 0)
            throw std::invalid_argument("code " + name + ": opcode " + std::to_string(op) + " has no older form");
        w = (w & ~(0x1Fu << 24)) | (uint32_t(older) << 24);
        i += 1 + (operand ? size_t(operand_size((w >> 16) & 0xF) / 4) : 0);
    }
    return words;
}

// A reference to a global variable moves to the global's slot in the shared numbering
// (`global_slots`, by the slot the assembler gave it in its globals table; the assembler numbers
// the two tables apart, with object references they share one). The specifier says which table a
// reference's slot is in, as the assembler resolved it. Only a slot of the globals table moves:
// every name the assembler resolves there lies below its size, so a higher slot was written as a
// number (`global.#100003`) and already names the shared slot; moving it would point the code at
// a slot no variable of the file has.
void shift_global_slot(uint32_t word, uint32_t& ref, uint32_t op, const std::vector<int32_t>& global_slots)
{
    const int32_t id = varref_id(ref);
    if (id < VARIABLE_ID_USER || id >= BUILTIN_PLACEHOLDER || op == OP_PUSH_LOCAL || op == OP_PUSH_BUILTIN) return;
    const size_t slot = size_t(id - VARIABLE_ID_USER);
    if (slot >= global_slots.size()) return;
    int32_t spec = INSTANCE_SELF;  // a specifier taken from the stack names an instance's variable
    if (ref & VARREF_SPECIFIER_IMM) spec = instr_immediate(word) + ((ref & VARREF_SPECIFIER_HIGH) ? VARIABLE_ID_USER : 0);
    const bool global = op == OP_PUSH_GLOBAL || spec == INSTANCE_GLOBAL || spec == INSTANCE_GLOBAL_CHAIN ||
                        spec == INSTANCE_GLOBAL_OR_SELF;
    if (global) ref = (ref & ~VARREF_ID_MASK) | uint32_t(VARIABLE_ID_USER + global_slots[slot]);
}

// Assembles the description's listing and adds its codes, strings and
// variables; calls of declared functions are linked through chains.
// `lines` gives the description line of each line of the listing (the listings of every asm block,
// one after the other); `asm_line` is the first block's asm line, for a fault of the whole listing.
void add_assembled_code(GameDesc& d, const std::string& listing, const std::vector<int>& lines, int asm_line,
                        const ListingNames& names)
{
    auto description_line = [&](int listing_line) {
        return listing_line >= 1 && size_t(listing_line) <= lines.size() ? lines[size_t(listing_line) - 1] : asm_line;
    };
    AsmModule module;
    module.strings = d.strings;
    AsmSymbols symbols;
    symbols.objects = names.objects;
    symbols.assets = names.assets;
    // The built-ins a call may link to, with their argument counts; a script or extension function
    // of the file takes the name over.
    const bool new_systems = !d.header || d.header->systems >= 2;
    const bool restricted = d.header && (d.header->flags & HEADER_FLAG_RESTRICTED) != 0;
    for (size_t i = 0; i < BUILTIN_NAME_COUNT; ++i) {
        const BuiltinNameEntry& e = BUILTIN_NAME_TABLE[i];
        if ((e.modes & builtin_mode_bit(new_systems, restricted)) && !names.own_functions.count(e.name))
            symbols.builtin_argc[e.name] = e.argc;
    }
    for (const FunctionDesc& f : d.functions)
        if (f.unchecked && symbols.builtin_argc.count(f.name)) symbols.builtin_argc[f.name] = BUILTIN_NAME_ARGC_ANY;
    for (size_t i = 0; i < BUILTIN_CONSTANT_COUNT; ++i)
        symbols.constants[BUILTIN_CONSTANT_TABLE[i].name] = BUILTIN_CONSTANT_TABLE[i].value;
    for (size_t i = 0; i < d.functions.size(); ++i)
        symbols.functions[d.functions[i].name] = FUNCTION_PLACEHOLDER + int32_t(i);
    for (size_t i = 0; i < d.variables.size(); ++i)
        if (d.variables[i].slot == VARIABLE_BY_NAME)
            symbols.builtin_variables[d.variables[i].name] = BUILTIN_PLACEHOLDER + int32_t(i);
    AsmError err;
    if (!asm_assemble(listing, symbols, module, err))
        throw std::invalid_argument("line " + std::to_string(description_line(err.line)) + ": " + err.message);
    d.strings = module.strings;
    auto declare = [&](const std::vector<std::string>& names, int32_t kind, int32_t first_slot) {
        for (size_t slot = 0; slot < names.size(); ++slot) {
            bool known = false;
            for (const VariableDesc& v : d.variables) known = known || (v.name == names[slot] && v.kind == kind);
            if (!known) d.variables.push_back({names[slot], kind, first_slot + int32_t(slot)});
        }
    };
    // With object references (header flag 0x8000, newer byte code) the global variables are
    // properties of the global object, numbered with every other name: they take the slots after
    // the instance variables, and a global that has the name of an instance variable takes that
    // variable's slot (one name, one slot).
    const bool shared_slots =
        d.header && (d.header->flags & 0x8000) != 0 && d.header->format_version >= 15;
    std::vector<int32_t> global_slots;
    if (shared_slots) {
        declare(module.instance_variables, -1, 0);
        const int32_t instances = int32_t(module.instance_variables.size());
        for (size_t g = 0; g < module.globals.size(); ++g) {
            int32_t slot = instances + int32_t(g);
            for (size_t i = 0; i < module.instance_variables.size(); ++i)
                if (module.instance_variables[i] == module.globals[g]) slot = int32_t(i);
            global_slots.push_back(slot);
        }
        for (size_t g = 0; g < module.globals.size(); ++g) {
            bool known = false;
            for (const VariableDesc& v : d.variables) known = known || (v.name == module.globals[g] && v.kind == -5);
            if (!known) d.variables.push_back({module.globals[g], -5, global_slots[g]});
        }
    } else {
        // Older files keep one list in which the globals come first.
        declare(module.globals, -5, 0);
        declare(module.instance_variables, -1, 0);
    }
    for (const AsmCode& a : module.codes) {
        if (a.bytes.size() % 4) throw std::invalid_argument("code " + a.name + " is not a whole number of words");
        CodeDesc c;
        c.name = a.name;
        c.locals = uint16_t(a.locals_count);
        c.arguments = uint16_t(a.argument_word());
        for (const auto& [offset, listing_line] : a.lines) c.lines.emplace_back(offset, description_line(listing_line));
        c.words.resize(a.bytes.size() / 4);
        std::memcpy(c.words.data(), a.bytes.data(), a.bytes.size());
        for (size_t i = 0; i < c.words.size();) {
            uint32_t w = c.words[i];
            bool operand = (w & 0x40000000u) != 0;
            const uint32_t op = (w >> 24) & 0x1F, type = (w >> 16) & 0xF;
            const bool variable_operand = op == OP_POP || op == OP_PUSH_LOCAL || op == OP_PUSH_GLOBAL ||
                                          op == OP_PUSH_BUILTIN || (op == OP_PUSH && type == DATA_VALUE);
            if (shared_slots && operand && variable_operand && i + 1 < c.words.size())
                shift_global_slot(w, c.words[i + 1], op, global_slots);
            if (operand && variable_operand && i + 1 < c.words.size()) {
                const int32_t id = int32_t(c.words[i + 1] & VARREF_ID_MASK);
                if (id >= BUILTIN_PLACEHOLDER && id < BUILTIN_PLACEHOLDER + int32_t(d.variables.size()))
                    c.refs.push_back({uint32_t(i), false, uint32_t(id - BUILTIN_PLACEHOLDER)});
            }
            if (operand && op == 25 && type == 2 && i + 1 < c.words.size()) {
                int32_t id = int32_t(c.words[i + 1]);
                if (id >= FUNCTION_PLACEHOLDER && id < FUNCTION_PLACEHOLDER + int32_t(d.functions.size())) {
                    c.refs.push_back({uint32_t(i), true, uint32_t(id - FUNCTION_PLACEHOLDER)});
                    c.words[i + 1] = 0;
                }
            }
            i += 1 + (operand ? size_t(operand_size((w >> 16) & 0xF) / 4) : 0);
        }
        if (d.header && d.header->format_version < 15) c.words = older_opcode_words(c.name, std::move(c.words));
        if (!a.locals.empty()) d.code_locals.emplace_back(a.name, a.locals);
        d.codes.push_back(std::move(c));
    }
}

}  // namespace

GameDesc parse_description(const std::string& text, const ListingNames& names)
{
    GameDesc d;
    std::istringstream in(text);
    std::string line;
    int line_no = 0;
    std::string listing;
    std::vector<int> listing_lines;  // the description line of each listing line
    int asm_line = 0;
    bool in_asm = false;
    try {
        while (std::getline(in, line)) {
            ++line_no;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (in_asm) {
                if (split_words(line) == std::vector<std::string>{"end"}) {
                    in_asm = false;
                } else {
                    listing += line + "\n";
                    listing_lines.push_back(line_no);
                }
                continue;
            }
            std::vector<std::string> w = split_words(line);
            if (w.empty() || w[0][0] == '#') continue;
            const std::string& cmd = w[0];
            auto keyed = [&](auto&& apply) {
                for (size_t i = 1; i < w.size(); ++i) {
                    size_t eq = w[i].find('=');
                    if (eq == std::string::npos) throw LineError("expected key=value: " + w[i]);
                    apply(w[i].substr(0, eq), w[i].substr(eq + 1));
                }
            };
            if (cmd == "header") {
                if (!d.header) d.header = HeaderDesc{};
                HeaderDesc& h = *d.header;
                keyed([&](const std::string& k, const std::string& v) {
                    if (k == "tag") h.tag = v;
                    else if (k == "version") h.format_version = uint8_t(number(v));
                    else if (k == "debug_off") h.debug_off = uint8_t(number(v));
                    else if (k == "label") h.label = v;
                    else if (k == "name") h.name = v;
                    else if (k == "caption") h.caption = v;
                    else if (k == "overlay") h.overlay_text = v;
                    else if (k == "width") h.width = int32_t(number(v));
                    else if (k == "height") h.height = int32_t(number(v));
                    else if (k == "flags") h.flags = uint32_t(number(v));
                    else if (k == "game_id") h.game_id = uint32_t(number(v));
                    else if (k == "last_instance") h.last_instance = int32_t(number(v));
                    else if (k == "last_tile") h.last_tile = int32_t(number(v));
                    else if (k == "systems") h.systems = int32_t(number(v));
                    else if (k == "port") h.debugger_port = int32_t(number(v));
                    else if (k == "service") h.service_id = int32_t(number(v));
                    else if (k == "value104") h.value104 = number(v);
                    else if (k == "features") h.features = number(v);
                    else if (k == "frame_rate") h.frame_rate = std::strtof(v.c_str(), nullptr);
                    else if (k == "rooms") {
                        h.room_order.clear();
                        if (!v.empty())
                            for (const std::string& r : split_on(v, ',')) h.room_order.push_back(int32_t(number(r)));
                    } else throw LineError("unknown header key " + k);
                });
            } else if (cmd == "no_header") {
                d.header.reset();
            } else if (cmd == "string") {
                d.strings.push_back(rest_after(line, 1));
            } else if (cmd == "variable") {
                if (w.size() != 4) throw LineError("variable <name> <kind> <slot>");
                d.variables.push_back({w[1], int32_t(number(w[2])), int32_t(number(w[3]))});
            } else if (cmd == "builtin") {
                // Built-in variables the listing names (x, y, speed, ...): records resolved by name.
                if (w.size() < 2) throw LineError("builtin <name>...");
                for (size_t i = 1; i < w.size(); ++i) {
                    if (!builtin_variable_known(w[i])) throw LineError(unknown_builtin_variable(w[i]));
                    d.variables.push_back({w[i], -1, VARIABLE_BY_NAME});
                }
            } else if (cmd == "function") {
                // "unchecked": a game that tests what the player does with missing arguments.
                if (w.size() < 2 || w.size() > 3 || (w.size() == 3 && w[2] != "unchecked"))
                    throw LineError("function <name> [unchecked]");
                d.functions.push_back({w[1], line_no, w.size() == 3});
            } else if (cmd == "counts") {
                keyed([&](const std::string& k, const std::string& v) {
                    if (k == "globals") d.globals = int32_t(number(v));
                    else if (k == "instances") d.instances = int32_t(number(v));
                    else if (k == "third") d.third = int32_t(number(v));
                    else throw LineError("unknown counts key " + k);
                });
            } else if (cmd == "code") {
                if (w.size() < 2) throw LineError("code <name> [locals=N] [args=N] [shares=K] [start=N]");
                CodeDesc c;
                c.name = w[1];
                for (size_t i = 2; i < w.size(); ++i) {
                    size_t eq = w[i].find('=');
                    if (eq == std::string::npos) throw LineError("expected key=value: " + w[i]);
                    std::string k = w[i].substr(0, eq), v = w[i].substr(eq + 1);
                    if (k == "locals") c.locals = uint16_t(number(v));
                    else if (k == "args") c.arguments = uint16_t(number(v));
                    else if (k == "shares") c.shares = int32_t(number(v));
                    else if (k == "start") c.start = uint32_t(number(v));
                    else throw LineError("unknown code key " + k);
                }
                d.codes.push_back(c);
            } else if (cmd == "words") {
                if (d.codes.empty()) throw LineError("words before any code");
                for (size_t i = 1; i < w.size(); ++i) d.codes.back().words.push_back(uint32_t(number(w[i])));
            } else if (cmd == "ref") {
                if (d.codes.empty() || w.size() != 4) throw LineError("ref <word> variable|function <name>");
                CodeRef r;
                r.word = uint32_t(number(w[1]));
                r.function = w[2] == "function";
                if (!r.function && w[2] != "variable") throw LineError("ref kind must be variable or function");
                bool found = false;
                if (r.function) {
                    for (size_t i = 0; i < d.functions.size() && !found; ++i)
                        if (d.functions[i].name == w[3]) { r.target = uint32_t(i); found = true; }
                } else {
                    for (size_t i = 0; i < d.variables.size() && !found; ++i)
                        if (d.variables[i].name == w[3]) { r.target = uint32_t(i); found = true; }
                }
                if (!found) throw LineError("ref to an undeclared name " + w[3]);
                d.codes.back().refs.push_back(r);
            } else if (cmd == "options") {
                if (!d.options) d.options = OptionsDesc{};
                OptionsDesc& o = *d.options;
                keyed([&](const std::string& k, const std::string& v) {
                    if (k == "layout") o.newer = v != "older";
                    else if (k == "version") o.version = int32_t(number(v));
                    else if (k == "flags") o.flags = uint32_t(number(v));
                    else if (k == "value_a") o.value_a = int32_t(number(v));
                    else if (k == "colour") o.window_colour = uint32_t(number(v));
                    else if (k == "depth") o.depth_code = int32_t(number(v));
                    else if (k == "resolution") o.resolution_code = int32_t(number(v));
                    else if (k == "frequency") o.frequency_code = int32_t(number(v));
                    else if (k == "value_b") o.value_b = int32_t(number(v));
                    else if (k == "value_c") o.value_c = int32_t(number(v));
                    else if (k == "data_block") o.data_block = uint32_t(number(v));
                    else if (k == "value_d") o.value_d = int32_t(number(v));
                    else throw LineError("unknown options key " + k);
                });
            } else if (cmd == "constant") {
                if (!d.options) d.options = OptionsDesc{};
                if (w.size() < 2) throw LineError("constant <name> <value>");
                d.options->constants.emplace_back(w[1], rest_after(line, 2));
            } else if (cmd == "keys") {
                if (!d.languages) d.languages = LanguageDesc{};
                d.languages->keys = split_on(rest_after(line, 1), '|');
            } else if (cmd == "language") {
                if (!d.languages) d.languages = LanguageDesc{};
                if (w.size() < 3) throw LineError("language <name> <region or -> text|text...");
                LanguageDesc::Language l;
                l.name = w[1];
                l.region = w[2] == "-" ? "" : w[2];
                l.texts = split_on(rest_after(line, 3), '|');
                d.languages->languages.push_back(l);
            } else if (cmd == "glob" || cmd == "gmen") {
                auto& list = cmd == "glob" ? d.global_init_codes : d.game_end_codes;
                for (size_t i = 1; i < w.size(); ++i) list.push_back(int32_t(number(w[i])));
            } else if (cmd == "chunk") {
                if (w.size() < 2 || w[1].size() != 4) throw LineError("chunk <TAG> [hex bytes]");
                RawChunk r;
                r.tag = w[1];
                for (size_t i = 2; i < w.size(); ++i) r.data.push_back(uint8_t(std::strtoul(w[i].c_str(), nullptr, 16)));
                d.raw.push_back(r);
            } else if (cmd == "ini") {
                if (w.size() < 3) throw LineError("ini <section> <key> <value>");
                d.options_file.push_back({w[1], w[2], rest_after(line, 3)});
            } else if (cmd == "asm") {
                if (!asm_line) asm_line = line_no;
                in_asm = true;
            } else if (cmd == "order") {
                d.order.assign(w.begin() + 1, w.end());
            } else {
                throw LineError("unknown statement " + cmd);
            }
        }
        if (in_asm) throw LineError("asm block without end");
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument("line " + std::to_string(line_no) + ": " + e.what());
    }
    if (!listing.empty()) add_assembled_code(d, listing, listing_lines, asm_line, names);
    return d;
}

}  // namespace datafile
