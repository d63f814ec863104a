// tools/builtin_names/builtin_names.cpp: registers the player's built-in functions and named
// constants as the player does, for every kind of data file, and writes their names: as the C++
// tables the data-file tool checks and assembles descriptions with (--table FILE), or into the
// list of docs/format.md (--update-docs FILE, which rewrites the part between the list's marker
// lines).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/camera_builtins.h"
#include "runtime/builtin_registry.h"
#include "runtime/builtin_variables.h"
#include "runtime/constants.h"
#include "runtime/format_flags.h"
#include "runtime/log.h"
#include "runtime/runtime_globals.h"
#include "runtime/value.h"
#include "tools/builtin_names/builtin_name_table.h"
#include "world/builtins/builtin_variables.h"
#include "world/hooks/hook_install.h"
#include "world/start/startup.h"

// The list of names is all this program needs; what the player leaves allocated at exit is the
// process's.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

// The table is what the program makes: it links without one.
const BuiltinNameEntry BUILTIN_NAME_TABLE[] = {{"", 0, 0}};
const size_t BUILTIN_NAME_COUNT = 0;
const char* const BUILTIN_VARIABLE_TABLE[] = {""};
const size_t BUILTIN_VARIABLE_COUNT = 0;
const BuiltinConstantEntry BUILTIN_CONSTANT_TABLE[] = {{"", 0}};
const size_t BUILTIN_CONSTANT_COUNT = 0;

namespace {

// Every name the player registers, with the kinds of data file it registers it for. The start-up
// registers the camera built-ins before the data file is read and every family once the header
// is read; the header decides the systems generation and the restricted flag.
// A name's argument count is its first entry's (the one a call links to): the declared count, or
// the slots the function reads when those are fewer; a name whose first entries differ between
// kinds of data file counts as taking any number.
std::vector<BuiltinNameEntry> collect(std::vector<std::string>& storage)
{
    std::map<std::string, uint8_t> modes;
    std::map<std::string, int32_t> counts;
    for (int m = 0; m < 4; ++m) {
        const bool new_systems = (m & 1) != 0, restricted = (m & 2) != 0;
        g_format.new_systems = new_systems;
        g_dynamic_calls_off = restricted;
        builtins_free();
        camera_builtins_register();
        builtins_register_all();
        std::map<std::string, int32_t> first;
        for (int32_t i = 0; i < g_builtins.count; ++i) {
            const BuiltinEntry& e = g_builtins.entries[i];
            modes[e.name] |= builtin_mode_bit(new_systems, restricted);
            first.emplace(e.name, e.argc < 0 ? BUILTIN_NAME_ARGC_ANY : std::min(e.argc, e.reads));
        }
        for (const auto& [name, count] : first) {
            auto [at, added] = counts.emplace(name, count);
            if (!added && at->second != count) at->second = BUILTIN_NAME_ARGC_ANY;
        }
    }
    // The execute-script function links by name even where no table entry has it.
    modes[BUILTIN_EXECUTE_SCRIPT_NAME] |= BUILTIN_MODES_ALL;
    counts[BUILTIN_EXECUTE_SCRIPT_NAME] = BUILTIN_NAME_ARGC_ANY;
    storage.clear();
    storage.reserve(modes.size() + 4096);
    std::vector<BuiltinNameEntry> out;
    for (const auto& [name, bits] : modes) {
        storage.push_back(name);
        out.push_back({storage.back().c_str(), bits, int16_t(counts.count(name) ? counts[name] : BUILTIN_NAME_ARGC_ANY)});
    }
    return out;
}

// The built-in variables, as the player registers them at start-up.
std::vector<std::string> collect_variables()
{
    builtin_variables_register_all();
    std::vector<std::string> out;
    int32_t count = 0;
    const BuiltinVariableEntry* table = builtin_variables_table(&count);
    for (int32_t i = 0; i < count; ++i) out.push_back(table[i].name);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The named constants every game gets, with a number for a value: a listing may name them where
// it pushes a number. The newest of two entries of one name wins, as in the player's lookup.
std::map<std::string, double> collect_constants()
{
    constants_free();
    constants_register_builtin();
    std::map<std::string, double> out;
    for (int32_t i = 0; i < g_constant_names.count; ++i) {
        const ScriptValue* v = &g_constant_names.values[i];
        const uint32_t kind = value_kind(v);
        if (kind == VALUE_REAL || kind == VALUE_BOOL || kind == VALUE_INT32 || kind == VALUE_INT64)
            out[g_constant_names.names[i]] = value_as_real(v);
        else
            out.erase(g_constant_names.names[i]);
    }
    return out;
}

std::string quoted(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

bool write_table(const std::vector<BuiltinNameEntry>& entries, const std::map<std::string, double>& constants,
                 const std::vector<std::string>& variables, const char* path)
{
    std::ostringstream out;
    out << "// Generated by tools/builtin_names from the player's own registration.\n"
        << "#include \"tools/builtin_names/builtin_name_table.h\"\n\n"
        << "const BuiltinNameEntry BUILTIN_NAME_TABLE[] = {\n";
    for (const BuiltinNameEntry& e : entries)
        out << "    {" << quoted(e.name) << ", " << int(e.modes) << ", " << int(e.argc) << "},\n";
    out << "};\nconst size_t BUILTIN_NAME_COUNT = " << entries.size() << ";\n\n"
        << "const BuiltinConstantEntry BUILTIN_CONSTANT_TABLE[] = {\n";
    char number[64];
    for (const auto& [name, value] : constants) {
        std::snprintf(number, sizeof number, "%.17g", value);
        out << "    {" << quoted(name) << ", " << number << "},\n";
    }
    out << "};\nconst size_t BUILTIN_CONSTANT_COUNT = " << constants.size() << ";\n\n"
        << "const char* const BUILTIN_VARIABLE_TABLE[] = {\n";
    for (const std::string& name : variables) out << "    " << quoted(name) << ",\n";
    out << "};\nconst size_t BUILTIN_VARIABLE_COUNT = " << variables.size() << ";\n";
    // Rewritten only when it changes, so the tool that includes it is not rebuilt for nothing.
    std::ifstream old(path, std::ios::binary);
    std::stringstream before;
    before << old.rdbuf();
    if (old && before.str() == out.str()) return true;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << out.str();
    return bool(file);
}

bool update_docs(const std::vector<BuiltinNameEntry>& entries, const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    std::string text = whole.str();
    const size_t begin = text.find(BUILTIN_NAMES_DOC_BEGIN);
    const size_t end = text.find(BUILTIN_NAMES_DOC_END);
    if (!in || begin == std::string::npos || end == std::string::npos || end < begin) {
        std::fprintf(stderr, "builtin_names: %s has no %s ... %s block\n", path, BUILTIN_NAMES_DOC_BEGIN,
                     BUILTIN_NAMES_DOC_END);
        return false;
    }
    const size_t from = begin + std::strlen(BUILTIN_NAMES_DOC_BEGIN);
    text = text.substr(0, from) + "\n" + builtin_names_markdown(entries) + text.substr(end);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "--table") != 0 && std::strcmp(argv[1], "--update-docs") != 0)) {
        std::fprintf(stderr, "usage: builtin_names --table OUT.cpp | --update-docs docs/format.md\n");
        return 2;
    }
    hooks_install();
    runtime_globals_init();
    // Registration reads a few files of a game's save folder (there is none here): its log lines
    // about them are not this program's output.
    g_log_console_off = true;
    std::vector<std::string> storage;
    const std::vector<BuiltinNameEntry> entries = collect(storage);
    const bool ok = std::strcmp(argv[1], "--table") == 0 ? write_table(entries, collect_constants(), collect_variables(), argv[2])
                                                          : update_docs(entries, argv[2]);
    if (!ok) std::fprintf(stderr, "builtin_names: cannot write %s\n", argv[2]);
    return ok ? 0 : 1;
}
