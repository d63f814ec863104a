// tools/game_listing/game_text.cpp: puts a game description together from compiled codes,
// hand-written listing and description lines.
#include "tools/game_listing/game_text.h"

#include <sstream>

namespace game_listing {

namespace {

// Adds every name `listing` calls with call.i (a number there is a function index, not a name).
void collect_call_words(const std::string& listing, std::set<std::string>& functions)
{
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string op, name;
        words >> op >> name;
        if (op == "call.i" && !name.empty() && !(name[0] >= '0' && name[0] <= '9')) functions.insert(name);
    }
}

}  // namespace

std::string GameText::text() const
{
    // Works on a copy, since compile() adds function names to it while text() is const.
    Names names = m_names;
    std::map<std::string, int> counts;
    std::istringstream in(m_lines);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, name;
        words >> kind >> name;
        // Each kind counts from 0 on its own: two objects and then a room get 0, 1 and 0. A name
        // that is already a constant keeps its value and uses up no index.
        if (kind == "object" || kind == "room" || kind == "timeline" || kind == "path" || kind == "sprite")
            if (!names.constants.count(name)) names.constants[name] = counts[kind]++;
    }
    for (size_t i = 0; i < m_scripts.size(); ++i) {
        // A script's index is kept in names.scripts, where fn looks it up; without the constant,
        // its bare name is not compiled as a number.
        names.scripts[m_scripts[i]] = int(i);
        names.constants.erase(m_scripts[i]);
    }
    std::string listing;
    // All codes are compiled before any function line is written, because compiling is what fills
    // names.functions.
    for (const Code& c : m_codes) {
        listing += compile(c.name, c.source, names, c.args, m_mode, c.flags);
    }
    listing += m_listing;
    collect_call_words(m_listing, names.functions);
    std::string out = "header " + m_header + "\n";
    if (!m_builtins.empty()) out += "builtin" + m_builtins + "\n";
    for (const std::string& f : names.functions) out += "function " + f + "\n";
    // Adds the scripts that no code calls by name, such as those used only through fn, without
    // declaring the called ones twice.
    for (const std::string& s : m_scripts)
        if (!names.functions.count(s)) out += "function " + s + "\n";
    out += "asm\n" + listing + "end\n";
    for (const std::string& s : m_scripts) out += "script " + s + " " + s + "\n";
    return out + m_lines;
}

}  // namespace game_listing
