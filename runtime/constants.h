// runtime/constants.h: the table of named constants (built-in ones, the game options' and the extension packages').
//
// Names map to values; several entries may share a name, and the newest wins. Byte code never
// reads the table: it serves name lookups from settings texts, the asset-or-constant lookup and
// the standard library's built-ins object. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct ScriptValue;

struct ConstantTable {
    char** names = nullptr;          ///< owned copies
    ScriptValue* values = nullptr;   ///< owned under the value rules
    int32_t count = 0;
};
extern ConstantTable g_constant_names;

/// The restricted flag as the built-in and constant registrations read it; the header reader
/// and the command line keep it equal to their restricted flag.
extern bool g_dynamic_calls_off;

/// A store's lookup by name: the index, or -1 when no asset has that name.
using AssetFindFunction = int32_t (*)(const char* name);
/// asset_index_by_name tries the stores in this order.
enum AssetLookup : int32_t {
    ASSET_LOOKUP_SPRITE,
    ASSET_LOOKUP_LEGACY_SOUND,
    ASSET_LOOKUP_OBJECT,
    ASSET_LOOKUP_SOUND,
    ASSET_LOOKUP_BACKGROUND,
    ASSET_LOOKUP_PATH,
    ASSET_LOOKUP_FONT,
    ASSET_LOOKUP_TIMELINE,
    ASSET_LOOKUP_SCRIPT,
    ASSET_LOOKUP_ROOM,
    ASSET_LOOKUP_SHADER,
    ASSET_LOOKUP_COUNT,
};
/// Kinds of asset that the asset-type built-in answers; the built-in constants "asset_*" hold these values.
enum AssetKind : int32_t {
    ASSET_KIND_NONE = -1,
    ASSET_KIND_OBJECT = 0,
    ASSET_KIND_SPRITE = 1,
    ASSET_KIND_SOUND = 2,
    ASSET_KIND_ROOM = 3,
    ASSET_KIND_BACKGROUND = 4,
    ASSET_KIND_PATH = 5,
    ASSET_KIND_SCRIPT = 6,
    ASSET_KIND_FONT = 7,
    ASSET_KIND_TIMELINE = 8,
    ASSET_KIND_SHADER = 9,
};

/// What the table asks of the asset stores and of the built-in families; the program installs
/// them at start-up. An empty lookup finds nothing; without a registration the families add no
/// constants.
struct ConstantHooks {
    AssetFindFunction asset_find[ASSET_LOOKUP_COUNT] = {};
    /// Every family's own constants, after the runtime's (the operating-system family last).
    void (*register_families)() = nullptr;
    /// The families' constants that only games of the newer systems, or only of the older ones, get.
    void (*register_family_groups)() = nullptr;
};
extern ConstantHooks g_constant_hooks;

/// One built-in constant of a family's table.
struct NamedConstant {
    const char* name;
    double value;
};

/// The text text_trim_copy keeps when nothing is left after trimming.
extern const char* const TEXT_TRIM_DEFAULT;

/// Appends a constant: the name is copied, the value copied with the value copy rule.
void constant_add(const char* name, const ScriptValue* value);
void constant_add_real(const char* name, double x);
void constant_add_string(const char* name, const char* text);
/// Adds each constant of a table as a real, in table order.
void constants_add_table(const NamedConstant* table, size_t count);
template <size_t N>
void constants_add_table(const NamedConstant (&table)[N])
{
    constants_add_table(table, N);
}
/// The value of the newest constant whose name equals `name` without regard to ASCII case, or null.
const ScriptValue* constant_find(const char* name);
/// True for a non-empty text of ASCII letters, digits and underscores that does not start with a digit.
bool identifier_is_valid(const char* text);
/// Frees `*slot`, then stores a tracked copy of `text` without the bytes of signed value <= 32
/// at either end (controls, space and every byte >= 0x80); TEXT_TRIM_DEFAULT when nothing is
/// left; null for a null text.
void text_trim_copy(char** slot, const char* text);
/// Defines a constant of the options or of an extension package as the real 0 (the value text
/// is not used). An invalid name shows a message box and answers false.
bool constant_define_name(const char* name, const char* value_text);
/// Resolves an asset name to its index (sprites, older sounds, objects, sounds, backgrounds,
/// paths, fonts, timelines, scripts, rooms, shaders, in that order), else a constant of exactly
/// that name (newest first), whose value is copied out. False with the real -1 when nothing matches.
bool asset_index_by_name(const char* name, ScriptValue* out);
/// Registers the built-in constants that every game gets: the runtime's, then the families'; once
/// at start-up, before the data file is read (settings texts name keys through them).
void constants_register_builtin();
/// Registers the built-in constants that depend on the data file's header: the groups of the newer
/// or the older systems and, while native library calls are allowed, their calling conventions.
/// Called once the header has been read (the flags are the file's own then); once a pass: a
/// second call before constants_free adds nothing.
void constants_register_header_groups();
/// Releases every value and name; the table is empty afterwards.
void constants_free();
