// tools/builtin_names/builtin_name_list.cpp: lookups in the generated table of built-in names and
// its form in the documentation.
#include <algorithm>
#include <cstring>
#include <map>

#include "tools/builtin_names/builtin_name_table.h"

const char* const BUILTIN_NAMES_DOC_BEGIN = "<!-- builtin-names-begin -->";
const char* const BUILTIN_NAMES_DOC_END = "<!-- builtin-names-end -->";

bool builtin_name_known(const std::string& name, bool new_systems, bool restricted)
{
    const BuiltinNameEntry* end = BUILTIN_NAME_TABLE + BUILTIN_NAME_COUNT;
    const BuiltinNameEntry* at = std::lower_bound(
        BUILTIN_NAME_TABLE, end, name, [](const BuiltinNameEntry& e, const std::string& n) { return n.compare(e.name) > 0; });
    return at != end && name == at->name && (at->modes & builtin_mode_bit(new_systems, restricted)) != 0;
}

std::string builtin_names_markdown(const std::vector<BuiltinNameEntry>& entries)
{
    // Names that exist only for some kinds of data file carry a mark the legend explains.
    auto mark = [](uint8_t modes) -> const char* {
        const uint8_t older = builtin_mode_bit(false, false) | builtin_mode_bit(false, true);
        const uint8_t newer = builtin_mode_bit(true, false) | builtin_mode_bit(true, true);
        const uint8_t open = builtin_mode_bit(false, false) | builtin_mode_bit(true, false);
        if (modes == BUILTIN_MODES_ALL) return "";
        if (modes == older) return " (older)";
        if (modes == newer) return " (newer)";
        if (modes == open) return " (not restricted)";
        if (modes == builtin_mode_bit(true, false)) return " (newer, not restricted)";
        if (modes == builtin_mode_bit(false, false)) return " (older, not restricted)";
        return " (some files)";
    };
    std::map<std::string, std::vector<std::string>> groups;
    for (const BuiltinNameEntry& e : entries) {
        const std::string name = e.name;
        const size_t cut = name.find('_', 1);
        groups[cut == std::string::npos ? name : name.substr(0, cut)].push_back("`" + name + "`" + mark(e.modes));
    }
    std::string out;
    out += std::to_string(entries.size()) +
           " names. A mark says the name exists only for some data files: (older) for files of the older "
           "systems (header `systems=0` or `1`), (newer) for the newer ones (`systems=2`, the default), "
           "(not restricted) not in restricted games (header flag 0x1000).\n\n";
    for (const auto& [first, names] : groups) {
        out += "- ";
        for (size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
        out += "\n";
    }
    return out;
}
