// tools/builtin_names/builtin_name_table.h: the names of the player's built-in functions, for the
// data-file tool's check of a description's function names and for docs/format.md, and the named
// constants with a number for a value, which a listing may name in place of the number.
//
// The table is generated at build time by the builtin_names program, which registers the built-ins
// exactly as the player does, once for each kind of data file: the set depends on the header's
// systems generation (some families exist only for older or only for newer files) and on the
// restricted flag (native calls are left out).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// One registered name, the kinds of data file the player registers it for (`builtin_mode_bit`) and
/// the number of arguments a call must give it: the count it is declared with, or the argument
/// slots it reads when those are fewer (`BUILTIN_NAME_ARGC_ANY`: any number). A call may give more;
/// the built-in reads what it needs.
struct BuiltinNameEntry {
    const char* name;
    uint8_t modes;
    int16_t argc;
};
constexpr int16_t BUILTIN_NAME_ARGC_ANY = -1;

/// The bit of a kind of data file in `BuiltinNameEntry::modes`.
constexpr uint8_t builtin_mode_bit(bool new_systems, bool restricted)
{
    return uint8_t(1u << ((new_systems ? 1 : 0) | (restricted ? 2 : 0)));
}
constexpr uint8_t BUILTIN_MODES_ALL = 0x0F;

/// The generated table, sorted by name (builtin_name_table.cpp in the build tree).
extern const BuiltinNameEntry BUILTIN_NAME_TABLE[];
extern const size_t BUILTIN_NAME_COUNT;

/// A named constant every game gets whose value is a number.
struct BuiltinConstantEntry {
    const char* name;
    double value;
};
/// The generated table, sorted by name.
extern const BuiltinConstantEntry BUILTIN_CONSTANT_TABLE[];
extern const size_t BUILTIN_CONSTANT_COUNT;

/// The player's built-in variables (every data file has the same), sorted by name.
extern const char* const BUILTIN_VARIABLE_TABLE[];
extern const size_t BUILTIN_VARIABLE_COUNT;

/// True when the player registers a built-in of that name for a data file of that kind.
bool builtin_name_known(const std::string& name, bool new_systems, bool restricted);
/// The entry of that name, whatever kinds of data file have it; null when the player has none.
const BuiltinNameEntry* builtin_name_entry(const std::string& name);
/// True when the player has a built-in variable of that name.
bool builtin_variable_known(const std::string& name);
/// Up to `count` of `names` nearest to `typed`, nearest first: names that hold the typed letters in
/// their order (a short form of a long name) before names a few letters away. Empty when none is
/// near.
std::vector<std::string> names_nearest(const std::string& typed, const std::vector<std::string>& names, size_t count);
/// " (nearest: a, b, c)" with up to three of `names` nearest to `typed`; empty when none is near.
std::string names_nearest_hint(const std::string& typed, const std::vector<std::string>& names);
/// The named constant of that name; null when the player has none.
const BuiltinConstantEntry* builtin_constant_entry(const std::string& name);

/// The generated list as docs/format.md shows it: the names grouped by their first word, one
/// group a line, with a mark on names that exist only for some kinds of data file.
std::string builtin_names_markdown(const std::vector<BuiltinNameEntry>& entries);

/// The lines docs/format.md holds the list between.
extern const char* const BUILTIN_NAMES_DOC_BEGIN;
extern const char* const BUILTIN_NAMES_DOC_END;
