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

ConstantTable g_constant_names;
bool g_dynamic_calls_off = false;
ConstantHooks g_constant_hooks;
const char* const TEXT_TRIM_DEFAULT = "(empty)";

namespace {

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
    return *a == *b;
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// When a built-in constant is registered.
enum ConstantGroup : uint8_t {
    GROUP_ALWAYS,
    GROUP_NATIVE_CALLS,   // only while native library calls are allowed
};

struct BuiltinConstant {
    const char* name;
    double value;
    ConstantGroup group;
};

// The built-in constants of the runtime itself, in registration order. Each subsystem's own
// API constants are added by that subsystem's family.
constexpr BuiltinConstant BUILTIN_CONSTANTS[] = {
    // The two words of the text form of booleans.
    {"true", 1, GROUP_ALWAYS},
    {"false", 0, GROUP_ALWAYS},
    {"pi", 3.141592653589793, GROUP_ALWAYS},
    // Asset kinds, as the asset-type built-in answers them.
    {"asset_unknown", ASSET_KIND_NONE, GROUP_ALWAYS},
    {"asset_object", ASSET_KIND_OBJECT, GROUP_ALWAYS},
    {"asset_sprite", ASSET_KIND_SPRITE, GROUP_ALWAYS},
    {"asset_sound", ASSET_KIND_SOUND, GROUP_ALWAYS},
    {"asset_room", ASSET_KIND_ROOM, GROUP_ALWAYS},
    {"asset_background", ASSET_KIND_BACKGROUND, GROUP_ALWAYS},
    {"asset_path", ASSET_KIND_PATH, GROUP_ALWAYS},
    {"asset_script", ASSET_KIND_SCRIPT, GROUP_ALWAYS},
    {"asset_font", ASSET_KIND_FONT, GROUP_ALWAYS},
    {"asset_timeline", ASSET_KIND_TIMELINE, GROUP_ALWAYS},
    {"asset_shader", ASSET_KIND_SHADER, GROUP_ALWAYS},
    // Keyboard keys (looked up by the "vk_" names of settings texts).
    {"vk_nokey", 0, GROUP_ALWAYS},
    {"vk_anykey", 1, GROUP_ALWAYS},
    {"vk_backspace", 8, GROUP_ALWAYS},
    {"vk_tab", 9, GROUP_ALWAYS},
    {"vk_enter", 13, GROUP_ALWAYS},
    {"vk_shift", 16, GROUP_ALWAYS},
    {"vk_control", 17, GROUP_ALWAYS},
    {"vk_alt", 18, GROUP_ALWAYS},
    {"vk_pause", 19, GROUP_ALWAYS},
    {"vk_escape", 27, GROUP_ALWAYS},
    {"vk_space", 32, GROUP_ALWAYS},
    {"vk_pageup", 33, GROUP_ALWAYS},
    {"vk_pagedown", 34, GROUP_ALWAYS},
    {"vk_end", 35, GROUP_ALWAYS},
    {"vk_home", 36, GROUP_ALWAYS},
    {"vk_left", 37, GROUP_ALWAYS},
    {"vk_up", 38, GROUP_ALWAYS},
    {"vk_right", 39, GROUP_ALWAYS},
    {"vk_down", 40, GROUP_ALWAYS},
    {"vk_insert", 45, GROUP_ALWAYS},
    {"vk_delete", 46, GROUP_ALWAYS},
    {"vk_f1", 112, GROUP_ALWAYS},
    {"vk_f2", 113, GROUP_ALWAYS},
    {"vk_f3", 114, GROUP_ALWAYS},
    {"vk_f4", 115, GROUP_ALWAYS},
    {"vk_f5", 116, GROUP_ALWAYS},
    {"vk_f6", 117, GROUP_ALWAYS},
    {"vk_f7", 118, GROUP_ALWAYS},
    {"vk_f8", 119, GROUP_ALWAYS},
    {"vk_f9", 120, GROUP_ALWAYS},
    {"vk_f10", 121, GROUP_ALWAYS},
    {"vk_f11", 122, GROUP_ALWAYS},
    {"vk_f12", 123, GROUP_ALWAYS},
    // Mouse buttons.
    {"mb_any", -1, GROUP_ALWAYS},
    {"mb_none", 0, GROUP_ALWAYS},
    {"mb_left", 1, GROUP_ALWAYS},
    {"mb_right", 2, GROUP_ALWAYS},
    {"mb_middle", 3, GROUP_ALWAYS},
    // Calling conventions of native library functions: 12 means the caller cleans the stack.
    {"native_callee_cleans", 0, GROUP_NATIVE_CALLS},
    {"native_caller_cleans", 12, GROUP_NATIVE_CALLS},
};

}  // namespace

void constant_add(const char* name, const ScriptValue* value)
{
    if (!name || !value) return;
    gc_root_push(nullptr);   // a stored object finds no older holder: the table is a root
    ConstantTable& t = g_constant_names;
    const size_t n = size_t(t.count) + 1;
    t.names = static_cast<char**>(mem_realloc_tracked(t.names, n * sizeof(char*), "constants", __LINE__));
    t.values = static_cast<ScriptValue*>(mem_realloc_tracked(t.values, n * sizeof(ScriptValue), "constants", __LINE__));
    t.names[t.count] = text_dup(name, std::strlen(name));
    ScriptValue* slot = &t.values[t.count];
    value_set_released(slot);
    value_copy(slot, value);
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

// Part of the constant table's calls; nothing in the player adds a text constant yet (tests do).
void constant_add_string(const char* name, const char* text)
{
    ScriptValue v;
    value_set_released(&v);
    value_make_string(&v, text);
    constant_add(name, &v);
    value_clear(&v);
}

const ScriptValue* constant_find(const char* name)
{
    if (!name) return nullptr;
    for (int32_t i = g_constant_names.count - 1; i >= 0; --i) {
        if (equal_ignoring_ascii_case(g_constant_names.names[i], name)) return &g_constant_names.values[i];
    }
    return nullptr;
}

bool identifier_is_valid(const char* text)
{
    if (!text || !(ascii_letter(text[0]) || text[0] == '_')) return false;
    for (const char* p = text + 1; *p; ++p)
        if (!(ascii_letter(*p) || ascii_digit(*p) || *p == '_')) return false;
    return true;
}

void text_trim_copy(char** slot, const char* text)
{
    mem_free(*slot);
    *slot = nullptr;
    if (!text) return;
    const char* begin = text;
    const char* end = text + std::strlen(text);
    while (begin < end && static_cast<signed char>(*begin) <= 32) ++begin;
    while (end > begin && static_cast<signed char>(end[-1]) <= 32) --end;
    if (begin == end) *slot = text_dup(TEXT_TRIM_DEFAULT, std::strlen(TEXT_TRIM_DEFAULT));
    else *slot = text_dup(begin, size_t(end - begin));
}

bool constant_define_name(const char* name, const char* /*value_text*/)
{
    char* trimmed = nullptr;
    text_trim_copy(&trimmed, name ? name : "");
    if (identifier_is_valid(trimmed)) {
        constant_add_real(trimmed, 0);
        mem_free(trimmed);
        return true;
    }
    char message[1024];
    std::snprintf(message, sizeof message, "The constant name \"%s\" is not a valid identifier.", trimmed);
    message_box_show(message);
    mem_free(trimmed);
    return false;
}

bool asset_index_by_name(const char* name, ScriptValue* out)
{
    value_set_real(out, -1);
    if (!name) return false;
    for (AssetFindFunction find : g_constant_hooks.asset_find) {
        const int32_t index = find ? find(name) : -1;
        if (index >= 0) {
            value_set_real(out, index);
            return true;
        }
    }
    for (int32_t i = g_constant_names.count - 1; i >= 0; --i) {
        if (std::strcmp(g_constant_names.names[i], name) == 0) {
            value_copy(out, &g_constant_names.values[i]);
            return true;
        }
    }
    return false;
}

void constants_register_builtin()
{
    for (const BuiltinConstant& c : BUILTIN_CONSTANTS) {
        if (c.group == GROUP_NATIVE_CALLS && g_dynamic_calls_off) continue;
        constant_add_real(c.name, c.value);
    }
    if (g_constant_hooks.register_os_constants) g_constant_hooks.register_os_constants();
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
    t = {};
}
