// tools/builtin_names/builtin_name_list.cpp: lookups in the generated table of built-in names and
// its form in the documentation.
#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "tools/builtin_names/builtin_name_table.h"

// Finds names in the generated tables by binary search, suggests near names for a mistyped one,
// and writes a list of entries as Markdown. The lookups rely on the tables being sorted in
// std::string order and return null or false when no exact match exists. Suggestions run from
// names_nearest_hint through names_nearest to two private measures, over the list the caller
// passes.
const char* const BUILTIN_NAMES_DOC_BEGIN = "<!-- builtin-names-begin -->";
const char* const BUILTIN_NAMES_DOC_END = "<!-- builtin-names-end -->";

const BuiltinNameEntry* builtin_name_entry(const std::string& name)
{
    const BuiltinNameEntry* end = BUILTIN_NAME_TABLE + BUILTIN_NAME_COUNT;
    // The predicate means e.name < n in byte order, the order in which the generator's std::map
    // hands out the names; with another order the search would miss entries.
    const BuiltinNameEntry* at = std::lower_bound(
        BUILTIN_NAME_TABLE, end, name, [](const BuiltinNameEntry& e, const std::string& n) { return n.compare(e.name) > 0; });
    // The search stops at the first entry not less than the name, which may be a different name or
    // the end, so both are tested.
    return at != end && name == at->name ? at : nullptr;
}

bool builtin_name_known(const std::string& name, bool new_systems, bool restricted)
{
    const BuiltinNameEntry* e = builtin_name_entry(name);
    // For a newer, unrestricted file the bit is 1 << 1 = 2, so an entry with modes 5 is not known
    // there.
    return e && (e->modes & builtin_mode_bit(new_systems, restricted)) != 0;
}

const BuiltinConstantEntry* builtin_constant_entry(const std::string& name)
{
    const BuiltinConstantEntry* end = BUILTIN_CONSTANT_TABLE + BUILTIN_CONSTANT_COUNT;
    const BuiltinConstantEntry* at = std::lower_bound(
        BUILTIN_CONSTANT_TABLE, end, name, [](const BuiltinConstantEntry& e, const std::string& n) { return n.compare(e.name) > 0; });
    return at != end && name == at->name ? at : nullptr;
}

bool builtin_variable_known(const std::string& name)
{
    const char* const* end = BUILTIN_VARIABLE_TABLE + BUILTIN_VARIABLE_COUNT;
    const char* const* at =
        std::lower_bound(BUILTIN_VARIABLE_TABLE, end, name, [](const char* e, const std::string& n) { return n.compare(e) > 0; });
    return at != end && name == *at;
}

namespace {

// Letters to change, add or remove to turn one text into the other.
size_t edit_distance(const std::string& a, const std::string& b)
{
    // Only one row of the distance table is kept. It starts as the cost of building the first j
    // letters of b from an empty text, which is j.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            // Here row[j] and diagonal still belong to the previous row, while row[j - 1] is
            // already this one's. The three choices drop a letter, add one, or change or match
            // one, so two swapped letters cost 2.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// True when every letter of `typed` stands in `name` in the same order, the first one first.
bool is_short_form(const std::string& typed, const std::string& name)
{
    if (typed.empty() || name.empty() || typed[0] != name[0]) return false;
    size_t at = 0;
    // Taking each letter at its earliest place leaves the most room for the rest, so one pass is
    // enough: drw is found in draw_text.
    for (char c : name)
        if (at < typed.size() && c == typed[at]) ++at;
    return at == typed.size();
}

}  // namespace

std::vector<std::string> names_nearest(const std::string& typed, const std::vector<std::string>& names, size_t count)
{
    // A short form ranks by how much it leaves out; any other name by its distance, when that is
    // at most a third of the longer text (one letter for the shortest names).
    std::vector<std::pair<size_t, std::string>> ranked;
    for (const std::string& n : names) {
        if (n == typed) continue;
        if (is_short_form(typed, n)) {
            // For drw and draw_text this is 9 - 3 = 6; a short form is never longer than the name,
            // so the difference cannot wrap.
            ranked.emplace_back(n.size() - typed.size(), n);
            continue;
        }
        const size_t d = edit_distance(typed, n);
        // The 1000 ranks these behind short forms that leave out fewer letters than that.
        // draw_txet is 2 away from draw_text, within 9 / 3 = 3, and gets 1002.
        if (d <= std::max<size_t>(1, std::max(typed.size(), n.size()) / 3)) ranked.emplace_back(1000 + d, n);
    }
    // Pairs with equal ranks compare by name, so the result does not depend on the order of the
    // input.
    std::sort(ranked.begin(), ranked.end());
    std::vector<std::string> out;
    for (size_t i = 0; i < ranked.size() && out.size() < count; ++i) out.push_back(ranked[i].second);
    return out;
}

std::string names_nearest_hint(const std::string& typed, const std::vector<std::string>& names)
{
    const std::vector<std::string> near = names_nearest(typed, names, 3);
    std::string hint;
    for (size_t i = 0; i < near.size(); ++i) hint += (i ? ", " : " (nearest: ") + near[i];
    return near.empty() ? hint : hint + ")";
}

std::string builtin_names_markdown(const std::vector<BuiltinNameEntry>& entries)
{
    // Names that exist only for some kinds of data file carry a mark the legend explains.
    auto mark = [](uint8_t modes) -> const char* {
        // These three sets come to 5, 10 and 3. They are compared whole, so a mix such as 7 gets
        // the last mark.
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
        // Searching from index 1 keeps a leading underscore from making an empty group: draw_text
        // goes under draw, and _a_b under _a.
        const size_t cut = name.find('_', 1);
        const std::string count = e.argc == BUILTIN_NAME_ARGC_ANY ? "any" : std::to_string(e.argc);
        groups[cut == std::string::npos ? name : name.substr(0, cut)].push_back("`" + name + "` " + count + mark(e.modes));
    }
    std::string out;
    out += std::to_string(entries.size()) +
           " names, each with the number of arguments a call must give it (any: none is needed; a call may give "
           "more, which the built-in does not read, and `datafile_build` refuses one that gives fewer). A mark says the name exists only for some data "
           "files: (older) for files of the older systems (header `systems=0` or `1`), (newer) for the newer ones "
           "(`systems=2`, the default), (not restricted) not in restricted games (header flag 0x1000).\n\n";
    for (const auto& [first, names] : groups) {
        out += "- ";
        for (size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
        out += "\n";
    }
    return out;
}
