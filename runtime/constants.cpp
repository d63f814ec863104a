// runtime/constants.cpp: the named-constant table, the option and extension constants, and the built-in constants.
#include "runtime/constants.h"

#include <cstdio>
#include <cstring>

#include "platform/message_box.h"
#include "runtime/builtin_registry.h"
#include "runtime/gc.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/value.h"

// Keeps named constants in two parallel arrays that grow by one entry per add, and answers lookups
// by scanning them from the newest entry back. The add functions for reals, texts and whole
// tables, and the definition of option names, end in constant_add, the single place that appends.
// Start-up registers the runtime's table and then the families' through g_constant_hooks. The
// header-dependent groups follow once g_dynamic_calls_off has its final value for the pass.
// constants_free drops everything, including the built-in entries, so each later pass has to
// register them again.
ConstantTable g_constant_names;
bool g_dynamic_calls_off = false;
ConstantHooks g_constant_hooks;
const char* const TEXT_TRIM_DEFAULT = "(empty)";

namespace {

// Takes exactly n bytes and adds the terminator itself, so the source may be a slice from the
// middle of a longer text, as text_trim_copy passes it. The caller owns the copy and releases it
// with mem_free.
char* text_dup(const char* text, size_t n)
{
    char* copy = static_cast<char*>(mem_alloc_tracked(n + 1, "constants", __LINE__, 0));
    std::memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (ascii_lower(*a) != ascii_lower(*b)) return false;
    // The loop stops at the end of the shorter text, so equality here means both ended together:
    // "pi" against "pix" compares the terminator with 'x' and fails.
    return *a == *b;
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The runtime's own built-in constants, in registration order. Each family adds the constants
// of its own subject (g_constant_hooks.register_families).
constexpr NamedConstant RUNTIME_CONSTANTS[] = {
    // The two words of the text form of booleans.
    {"true", 1},
    {"false", 0},
    {"pi", 3.141592653589793},
    // Instance keywords, as instance arguments and variable owners take them.
    {"self", -1},
    {"other", -2},
    {"all", -3},
    {"noone", -4},
    {"global", -5},
    // Asset kinds, as the asset-type built-in answers them.
    {"asset_unknown", ASSET_KIND_NONE},
    {"asset_object", ASSET_KIND_OBJECT},
    {"asset_sprite", ASSET_KIND_SPRITE},
    {"asset_sound", ASSET_KIND_SOUND},
    {"asset_room", ASSET_KIND_ROOM},
    {"asset_background", ASSET_KIND_BACKGROUND},
    {"asset_path", ASSET_KIND_PATH},
    {"asset_script", ASSET_KIND_SCRIPT},
    {"asset_font", ASSET_KIND_FONT},
    {"asset_timeline", ASSET_KIND_TIMELINE},
    {"asset_shader", ASSET_KIND_SHADER},
    // Keyboard keys (settings texts name them with "vk_"); letters and digits are their own
    // character codes.
    {"vk_nokey", 0},
    {"vk_anykey", 1},
    {"vk_backspace", 8},
    {"vk_tab", 9},
    {"vk_enter", 13},
    {"vk_shift", 16},
    {"vk_control", 17},
    {"vk_alt", 18},
    {"vk_pause", 19},
    {"vk_escape", 27},
    {"vk_space", 32},
    {"vk_pageup", 33},
    {"vk_pagedown", 34},
    {"vk_end", 35},
    {"vk_home", 36},
    {"vk_left", 37},
    {"vk_up", 38},
    {"vk_right", 39},
    {"vk_down", 40},
    {"vk_printscreen", 44},
    {"vk_insert", 45},
    {"vk_delete", 46},
    {"vk_numpad0", 96},
    {"vk_numpad1", 97},
    {"vk_numpad2", 98},
    {"vk_numpad3", 99},
    {"vk_numpad4", 100},
    {"vk_numpad5", 101},
    {"vk_numpad6", 102},
    {"vk_numpad7", 103},
    {"vk_numpad8", 104},
    {"vk_numpad9", 105},
    {"vk_multiply", 106},
    {"vk_add", 107},
    {"vk_subtract", 109},
    {"vk_decimal", 110},
    {"vk_divide", 111},
    {"vk_f1", 112},
    {"vk_f2", 113},
    {"vk_f3", 114},
    {"vk_f4", 115},
    {"vk_f5", 116},
    {"vk_f6", 117},
    {"vk_f7", 118},
    {"vk_f8", 119},
    {"vk_f9", 120},
    {"vk_f10", 121},
    {"vk_f11", 122},
    {"vk_f12", 123},
    {"vk_lshift", 160},
    {"vk_rshift", 161},
    {"vk_lcontrol", 162},
    {"vk_rcontrol", 163},
    {"vk_lalt", 164},
    {"vk_ralt", 165},
    // Mouse buttons (settings texts name them with "mb_").
    {"mb_any", -1},
    {"mb_none", 0},
    {"mb_left", 1},
    {"mb_right", 2},
    {"mb_middle", 3},
};

// Calling conventions of native library functions, only while native calls are allowed: 12
// means the caller cleans the stack.
constexpr NamedConstant NATIVE_CALL_CONSTANTS[] = {
    {"native_callee_cleans", 0},
    {"native_caller_cleans", 12},
};

// Set once the header-dependent constants of this pass are in the table.
bool g_header_groups_registered = false;

}  // namespace

void constant_add(const char* name, const ScriptValue* value)
{
    // This exit comes before the root push, so every push is matched by the pop at the end.
    if (!name || !value) return;
    gc_root_push(nullptr);   // a stored object finds no older holder: the table is a root
    ConstantTable& t = g_constant_names;
    const size_t n = size_t(t.count) + 1;
    t.names = static_cast<char**>(mem_realloc_tracked(t.names, n * sizeof(char*), "constants", __LINE__));
    // Growing can move the array, which makes pointers handed out earlier by constant_find stale.
    t.values = static_cast<ScriptValue*>(mem_realloc_tracked(t.values, n * sizeof(ScriptValue), "constants", __LINE__));
    t.names[t.count] = text_dup(name, std::strlen(name));
    ScriptValue* slot = &t.values[t.count];
    // The new slot is raw memory from the reallocation, so it is given a defined state before
    // value_copy uses it as a destination.
    value_set_released(slot);
    value_copy(slot, value);
    // The count rises only after name and value are both in place, so it covers complete entries
    // only.
    ++t.count;
    gc_root_pop();
}

void constant_add_real(const char* name, double x)
{
    ScriptValue v;
    value_set_released(&v);
    value_set_real(&v, x);
    constant_add(name, &v);
}

void constant_add_string(const char* name, const char* text)
{
    ScriptValue v;
    value_set_released(&v);
    value_make_string(&v, text);
    constant_add(name, &v);
    // The table holds its own copy by now; this gives up the hold of the local value.
    value_clear(&v);
}

const ScriptValue* constant_find(const char* name)
{
    if (!name) return nullptr;
    // With entries named "speed" at indexes 3 and 9, the scan from the end meets 9 first, so a
    // later definition hides an earlier one without removing it. The result points into the table
    // and is good only until the next add or constants_free.
    for (int32_t i = g_constant_names.count - 1; i >= 0; --i) {
        if (equal_ignoring_ascii_case(g_constant_names.names[i], name)) return &g_constant_names.values[i];
    }
    return nullptr;
}

bool identifier_is_valid(const char* text)
{
    // An empty text fails here too, because its terminator is neither a letter nor an underscore.
    if (!text || !(ascii_letter(text[0]) || text[0] == '_')) return false;
    for (const char* p = text + 1; *p; ++p)
        if (!(ascii_letter(*p) || ascii_digit(*p) || *p == '_')) return false;
    return true;
}

void text_trim_copy(char** slot, const char* text)
{
    // The old text is freed before the new one is read, so `text` must not point into the buffer
    // that `*slot` holds.
    mem_free(*slot);
    *slot = nullptr;
    if (!text) return;
    const char* begin = text;
    const char* end = text + std::strlen(text);
    while (begin < end && static_cast<signed char>(*begin) <= 32) ++begin;
    while (end > begin && static_cast<signed char>(end[-1]) <= 32) --end;
    // A text made only of trimmed bytes leaves the two ends meeting; "  a b " instead keeps "a b",
    // since inner spaces are not touched.
    if (begin == end) *slot = text_dup(TEXT_TRIM_DEFAULT, std::strlen(TEXT_TRIM_DEFAULT));
    else *slot = text_dup(begin, size_t(end - begin));
}

bool constant_define_name(const char* name, const char* /*value_text*/)
{
    char* trimmed = nullptr;
    // A null name is treated as empty and becomes TEXT_TRIM_DEFAULT, whose opening parenthesis
    // fails the identifier test, so it ends in the message box.
    text_trim_copy(&trimmed, name ? name : "");
    if (identifier_is_valid(trimmed)) {
        constant_add_real(trimmed, 0);
        mem_free(trimmed);
        return true;
    }
    char message[1024];
    // snprintf cuts a very long name to fit the buffer, so the message may show only its start.
    std::snprintf(message, sizeof message, "The constant name \"%s\" is not a valid identifier.", trimmed);
    message_box_show(message);
    mem_free(trimmed);
    return false;
}

bool asset_index_by_name(const char* name, ScriptValue* out)
{
    // The -1 is stored first, so each path that finds nothing, a null name included, leaves it in
    // place.
    value_set_real(out, -1);
    if (!name) return false;
    for (AssetFindFunction find : g_constant_hooks.asset_find) {
        // An uninstalled lookup counts as not found. The first store that answers 0 or more wins,
        // so an asset hides a constant of the same name.
        const int32_t index = find ? find(name) : -1;
        if (index >= 0) {
            value_set_real(out, index);
            return true;
        }
    }
    for (int32_t i = g_constant_names.count - 1; i >= 0; --i) {
        // Case matters here, unlike in constant_find: "VK_ENTER" finds vk_enter there but not in
        // this loop.
        if (std::strcmp(g_constant_names.names[i], name) == 0) {
            value_copy(out, &g_constant_names.values[i]);
            return true;
        }
    }
    return false;
}

void constants_add_table(const NamedConstant* table, size_t count)
{
    for (size_t i = 0; i < count; ++i) constant_add_real(table[i].name, table[i].value);
}

void constants_register_builtin()
{
    // The families register after the runtime, so a family constant that repeats a runtime name
    // would be the one found.
    constants_add_table(RUNTIME_CONSTANTS);
    if (g_constant_hooks.register_families) g_constant_hooks.register_families();
}

void constants_register_header_groups()
{
    if (g_header_groups_registered) return;
    g_header_groups_registered = true;
    if (!g_dynamic_calls_off) constants_add_table(NATIVE_CALL_CONSTANTS);
    if (g_constant_hooks.register_family_groups) g_constant_hooks.register_family_groups();
}

void constants_free()
{
    ConstantTable& t = g_constant_names;
    for (int32_t i = 0; i < t.count; ++i) {
        value_clear(&t.values[i]);
        mem_free(t.names[i]);
    }
    mem_free(t.names);
    mem_free(t.values);
    // Resetting the pointers as well as the count lets the next constant_add start from null
    // arrays.
    t = {};
    // Clearing the flag lets the next pass register the header groups again, by its own file's
    // flags.
    g_header_groups_registered = false;
}
