// data/game_options.cpp: game options from the OPTN chunk and from the options file.
#include "data/game_options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "data/chunk_container.h"
#include "data/general_info.h"
#include "data/load_error.h"
#include "io/ini_file.h"
#include "io/sandbox.h"
#include "runtime/clock.h"
#include "runtime/constants.h"
#include "runtime/error.h"
#include "runtime/format_flags.h"

// Holds the game's options as globals and fills them from built-in defaults, the options chunk and
// the options file. options_defaults gives the starting values, options_load_chunk decodes either
// of two binary layouts into the same globals, and options_file_apply lays display, orientation
// and debugger keys over them, leaving alone the display keys the command line has set. The chunk
// reader consults g_format, so the format version and system flags must be known before it runs.
// Named constants wait in two parallel lists until constants_define_all passes them to the
// runtime; options_constants_forget may empty the lists after that.
uint32_t g_option_flags = 0;
bool g_option_display_change = false;
int32_t g_option_value_a = 100;
uint32_t g_option_window_colour = 0xFFFFFF;
void (*g_options_window_apply)(uint32_t, bool, bool) = nullptr;
int32_t g_option_depth_code = 0;
int32_t g_option_resolution_code = 0;
int32_t g_option_frequency_code = 0;
int32_t g_option_value_b = 0;
int32_t g_option_value_c = 0;
uint32_t g_option_data_block = 0;
// Starts at 255; the newer layout reduces its word to 0 or 1, while the older layout stores the
// word at +112 unchanged.
int32_t g_option_value_d = 255;
std::vector<std::string> g_option_constant_names;
std::vector<std::string> g_option_constant_values;

// Milliseconds as the source gave them; g_frame_sleep_margin_ms is the unsigned copy written
// beside it, with negatives raised to 0.
int32_t g_options_sleep_margin_ms = 10;
int32_t g_options_draw_colour = 0;
int32_t g_options_draw_colour_reset = 0;
int32_t g_overlay_build_number = 0;
int32_t g_overlay_build_revision = 0;

const char* const OPTION_CONSTANT_SLEEP_MARGIN = "__sleep_margin";
const char* const OPTION_CONSTANT_DRAW_COLOUR = "__draw_colour";
const char* const OPTION_CONSTANT_BUILD_NUMBER = "__build_number";
const char* const OPTION_CONSTANT_BUILD_REVISION = "__build_revision";

int32_t g_display_mode_flag_a = 0;
int32_t g_display_mode_flag_b = 0;
bool g_display_flag = false;
bool g_orientation_flags[4] = {true, true, true, true};
int32_t g_debug_overlay_flags = 0;
bool g_physics_assert_requested = false;
bool g_options_interpreter_flag = false;
bool g_debugger_requested = false;
std::string g_debugger_host = "127.0.0.1";
// Replaced only when the debugger_host key carries a colon; a bare host name leaves this port in
// force.
int32_t g_debugger_link_port = 6502;

// Kept apart from g_opt_abort_on_error so that each load can combine it again: with flag 21 clear
// in the chunk, errors still abort if this is set.
bool g_cmdline_abort_on_error = false;

bool g_cmdline_display_mode_set = false;
bool g_cmdline_display_flag_set = false;
bool g_cmdline_sleep_margin_set = false;

namespace {

// Flags that keep their value across the defaults: the newer-audio choice
// and bits 23 to 28.
constexpr uint32_t FLAGS_NOT_RESET = (1u << OPTION_NEW_AUDIO) | (0x3Fu << 23);
// Flags whose default is on: 4, 9 to 14, 16 and 18.
constexpr uint32_t FLAGS_DEFAULT_ON = (1u << 4) | (0x3Fu << 9) | (1u << 16) | (1u << 18);

// Integer of a text, locale-free: decimal, or with automatic base when
// `any_base` is set (0x prefix: hexadecimal). Text that does not parse gives 0.
int32_t text_to_int(const char* text, bool any_base)
{
    // A constant may have a name but a null value text; it then reads as 0.
    if (!text) return 0;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, any_base ? 0 : 10);
    // strtoll leaves end at the start when it finds no digits. Text after the digits is ignored,
    // so "12px" gives 12.
    if (end == text) return 0;
    // Keeps the low 32 bits, so with any_base "0xFFFFFFFF" gives -1, which has the same bit
    // pattern as the unsigned value.
    return int32_t(v);
}

void flag_set(int bit, bool on)
{
    if (on)
        g_option_flags |= 1u << bit;
    else
        g_option_flags &= ~(1u << bit);
}

// Flag 23 is only read from files of this format version or later; older files keep its value.
constexpr int FLAG_23_FIRST_VERSION = 5;

// The window takes its options and colour as soon as they are known.
void options_apply_to_window()
{
    // The cursor and Alt+Enter choices are taken from the flag word at the moment of the call, so
    // a caller must finish changing g_option_flags and the colour first.
    if (g_options_window_apply)
        g_options_window_apply(g_option_window_colour, option_flag(OPTION_SHOW_CURSOR), option_flag(OPTION_ALT_ENTER));
}

// Older layout: offset of each flag's int32, in flag order (-1: absent).
constexpr int OLD_FLAG_OFFSETS[29] = {0,  4,  8,  12, 16, 24, 28, 36, 52, 60, 64, 68, 72, 76, 80,
                                      88, 92, 108, 116, -1, 124, 128, 132, 136, -1, -1, -1, -1, -1};

}  // namespace

void options_defaults()
{
    // With no preserved bits set this gives 0x57E10: 0x10 for flag 4, 0x7E00 for flags 9 to 14,
    // 0x10000 for 16 and 0x40000 for 18. Any preserved bit keeps its earlier state on top of that.
    g_option_flags = (g_option_flags & FLAGS_NOT_RESET) | FLAGS_DEFAULT_ON;
    g_option_display_change = false;
    g_option_value_a = 100;
    g_option_window_colour = 0xFFFFFF;
    g_option_depth_code = g_option_resolution_code = g_option_frequency_code = 0;
    g_option_value_b = g_option_value_c = 0;
    g_option_data_block = 0;
    g_option_value_d = 255;
    g_option_constant_names.clear();
    g_option_constant_values.clear();
    // The default draw colour comes from the options' constants: a file without one starts black,
    // whatever an earlier game of the restart loop set.
    g_options_draw_colour = g_options_draw_colour_reset = 0;
    // Drops what an earlier game's flag 21 asked for, leaving just the command line's choice until
    // a chunk is read.
    g_opt_abort_on_error = g_cmdline_abort_on_error;
    options_apply_to_window();
}

// Call it after constants_define_all: with empty lists that function defines nothing and still
// returns true.
void options_constants_forget()
{
    g_option_constant_names.clear();
    g_option_constant_values.clear();
}

// Decodes the fixed fields first, then applies the overrides, informs the window, and reads the
// constants last. Globals are written as the fields are read, so a false return can leave some
// options already changed.
bool options_load_chunk(const ImageRegion& r)
{
    // The first word tells the layouts apart: in the older one it is flag 0's own int32, while a
    // negative value marks the newer one, whose version follows at +4.
    int32_t first = 0;
    if (!region_i32(r, 0, first)) return load_error_set("the options chunk is too short");
    auto word = [&](uint32_t at, int32_t& out) {
        if (region_i32(r, at, out)) return true;
        return load_error_set("the options chunk (%u bytes) ends before its field at +%u", r.length, at);
    };
    uint32_t constants_at;
    int32_t v = 0;
    if (first < 0) {
        int32_t version = 0;
        if (!word(4, version)) return false;
        if (version != 2) {
            load_log_info("Options chunk of layout version %d ignored", version);
            // An unknown version is not a load failure: the options keep the values they had, and
            // neither the overrides nor the window call below take place.
            return true;
        }
        int32_t flags = 0;
        if (!word(8, flags)) return false;
        // Selects bits 0 to 28. Bits outside the mask keep their current value, so a file of
        // format version 4 changes neither bit 23 nor bits 29 to 31.
        uint32_t read = (1u << 29) - 1;
        if (g_format.version < FLAG_23_FIRST_VERSION) read &= ~(1u << 23);
        g_option_flags = (g_option_flags & ~read) | (uint32_t(flags) & read);
        if (!word(16, g_option_value_a)) return false;
        if (!word(20, v)) return false;
        g_option_window_colour = uint32_t(v);
        if (!word(24, g_option_depth_code) || !word(28, g_option_resolution_code) ||
            !word(32, g_option_frequency_code) || !word(36, g_option_value_b) || !word(40, g_option_value_c))
            return false;
        if (!word(52, v)) return false;
        g_option_data_block = uint32_t(v);
        if (!word(56, v)) return false;
        g_option_value_d = v != 0 ? 1 : 0;
        constants_at = 60;
    } else {
        for (int bit = 0; bit < 29; ++bit) {
            // A flag with no place in this layout keeps its current value instead of being
            // cleared. Flag 7, for example, is read from +36, while flag 19 is skipped.
            if (OLD_FLAG_OFFSETS[bit] < 0) continue;
            if (bit == 23 && g_format.version < FLAG_23_FIRST_VERSION) continue;
            if (!word(uint32_t(OLD_FLAG_OFFSETS[bit]), v)) return false;
            flag_set(bit, v != 0);
        }
        // Flag 15 of the older layout also clears flags 24 and 25.
        if (option_flag(15)) g_option_flags &= ~((1u << 24) | (1u << 25));
        if (!word(20, g_option_value_a)) return false;
        if (!word(32, v)) return false;
        g_option_window_colour = uint32_t(v);
        if (!word(40, g_option_depth_code) || !word(44, g_option_resolution_code) ||
            !word(48, g_option_frequency_code) || !word(56, g_option_value_b) || !word(84, g_option_value_c))
            return false;
        if (!word(104, v)) return false;
        g_option_data_block = uint32_t(v);
        if (!word(112, g_option_value_d)) return false;
        constants_at = 140;
    }
    // From here on both layouts share the same steps. The overrides follow the flag decoding
    // because the chunk's bits would otherwise replace them.
    if (g_windowed_start) flag_set(OPTION_FULLSCREEN, false);
    // Games with the new systems get flags 26 and 27 switched on whatever the chunk says.
    if (g_format.new_systems) g_option_flags |= (1u << OPTION_COLLISION_TREE) | (1u << OPTION_BBOX_ROUNDING);
    g_option_display_change = option_flag(OPTION_DISPLAY_CHANGE);
    g_opt_abort_on_error = option_flag(OPTION_ERRORS_ABORT) || g_cmdline_abort_on_error;
    // Flag 28 turns the file sandbox off: file names are then used as the game gives them.
    g_sandbox_off = option_flag(OPTION_SANDBOX_OFF);
    // The game's files are not confined to its folders: said once, so that it is never a surprise.
    if (g_sandbox_off) load_log_debug("The file sandbox is off for this game (its options turn it off)");
    // Comes after the overrides so the window sees the final flags, and before the constants, so
    // it is informed even if their list turns out to be bad.
    options_apply_to_window();

    int32_t count = 0;
    if (!word(constants_at, count)) return false;
    // Each constant is a pair of 32-bit text offsets. In the newer layout three constants need 24
    // bytes from +64. The negative test comes first because the cast would turn such a count into
    // a huge one, and the 64-bit product cannot wrap.
    if (count < 0 || !r.has(constants_at + 4, uint64_t(count) * 8))
        return load_error_set("the options chunk lists %d constants but holds %u bytes", count, r.length);
    uint32_t pairs = constants_at + 4;
    // Pass 1: check every text and take the two setting constants.
    int32_t kept = count;
    // Checking every offset here lets the second pass ignore region_text's result, and a bad
    // offset returns before the lists of kept constants are touched.
    for (int32_t i = 0; i < count; ++i) {
        const char *name, *value;
        uint32_t name_off = image_load_u32(r.data() + pairs + 8 * i);
        uint32_t value_off = image_load_u32(r.data() + pairs + 8 * i + 4);
        if (!region_text(r, name_off, name) || !region_text(r, value_off, value))
            return load_error_set("options constant %d has a text offset outside the file", i);
        // A null name matches no setting but still counts as kept; the second pass stores it as an
        // empty string.
        if (!name) continue;
        if (std::strcmp(name, OPTION_CONSTANT_SLEEP_MARGIN) == 0) {
            g_options_sleep_margin_ms = text_to_int(value, false);
            // The cast needs a value of 0 or more: "-5" leaves -5 in g_options_sleep_margin_ms and
            // 0 here, instead of a wait of over four billion.
            g_frame_sleep_margin_ms = uint32_t(std::max(0, g_options_sleep_margin_ms));
            --kept;
        } else if (std::strcmp(name, OPTION_CONSTANT_DRAW_COLOUR) == 0) {
            // The automatic base accepts "0xFF" as 255; it also reads a leading zero as octal, so
            // "010" gives 8. The current and the reset colour start out equal.
            g_options_draw_colour = g_options_draw_colour_reset = text_to_int(value, true);
            --kept;
        }
    }
    // Pass 2: keep every other pair, in order.
    g_option_constant_names.clear();
    g_option_constant_values.clear();
    g_option_constant_names.reserve(size_t(kept));
    g_option_constant_values.reserve(size_t(kept));
    // Must skip exactly the names that lowered kept in the first pass. The build number and
    // revision are copied to their globals but also stay in the lists, so they are still defined
    // as constants.
    for (int32_t i = 0; i < count; ++i) {
        const char *name, *value;
        region_text(r, image_load_u32(r.data() + pairs + 8 * i), name);
        region_text(r, image_load_u32(r.data() + pairs + 8 * i + 4), value);
        if (name && (std::strcmp(name, OPTION_CONSTANT_SLEEP_MARGIN) == 0 ||
                     std::strcmp(name, OPTION_CONSTANT_DRAW_COLOUR) == 0))
            continue;
        if (name && std::strcmp(name, OPTION_CONSTANT_BUILD_NUMBER) == 0)
            g_overlay_build_number = text_to_int(value, false);
        if (name && std::strcmp(name, OPTION_CONSTANT_BUILD_REVISION) == 0)
            g_overlay_build_revision = text_to_int(value, false);
        // Both lists grow together, so an index in one always finds its partner in the other; a
        // null text becomes an empty string.
        g_option_constant_names.emplace_back(name ? name : "");
        g_option_constant_values.emplace_back(value ? value : "");
    }
    load_log_info("Options: flags 0x%X, %zu constants kept", g_option_flags, g_option_constant_names.size());
    return true;
}

namespace {

const char* const SECTION_DISPLAY = "display";
const char* const SECTION_GENERAL = "general";
const char* const TRUE_WORD = "True";
const char* const FALSE_WORD = "False";

// Returns false and leaves out untouched when the key is absent, so callers keep their current
// setting. A key that is present but holds no number gives 0.
bool ini_int(const IniFile* ini, const char* section, const char* key, int32_t& out)
{
    const std::string* v = ini_find_key(ini, section, key);
    if (!v) return false;
    out = text_to_int(v->c_str(), false);
    return true;
}

// Only the exact spellings True and False count as words; other text goes through the number
// reader, so "1" gives true and "0" gives false. An absent key leaves out as it was.
bool ini_bool(const IniFile* ini, const char* section, const char* key, bool& out)
{
    const std::string* v = ini_find_key(ini, section, key);
    if (!v) return false;
    if (*v == TRUE_WORD)
        out = true;
    else if (*v == FALSE_WORD)
        out = false;
    else
        out = text_to_int(v->c_str(), false) != 0;
    return true;
}

void options_file_apply_display(const IniFile* ini)
{
    int32_t v = 0;
    // The command-line test comes first, so a mode chosen there is not overwritten. A number other
    // than 0, 1 or 2 leaves both flags unchanged.
    if (!g_cmdline_display_mode_set && ini_int(ini, SECTION_DISPLAY, "display_mode", v)) {
        if (v == 0) { g_display_mode_flag_a = 1; g_display_mode_flag_b = 0; }
        if (v == 1) { g_display_mode_flag_a = 0; g_display_mode_flag_b = 0; }
        if (v == 2) { g_display_mode_flag_a = 0; g_display_mode_flag_b = 1; }
    }
    if (!g_cmdline_display_flag_set && ini_int(ini, SECTION_DISPLAY, "display_flag", v)) g_display_flag = v != 0;
    if (!g_cmdline_sleep_margin_set && ini_int(ini, SECTION_DISPLAY, "sleep_margin", v))
    {
        // Unlike the chunk's constant, a negative margin is raised to 0 in both variables.
        g_options_sleep_margin_ms = v < 0 ? 0 : v;
        g_frame_sleep_margin_ms = uint32_t(g_options_sleep_margin_ms);
    }
}

}  // namespace

void options_file_apply(const IniFile* ini)
{
    if (!ini) return;
    options_file_apply_display(ini);
    static const char* const orientation_keys[4] = {"orientation_landscape", "orientation_portrait",
                                                    "orientation_landscape_flipped",
                                                    "orientation_portrait_flipped"};
    // Each direction is independent: a missing key leaves that entry at its present value, which
    // is true at program start.
    for (int i = 0; i < 4; ++i) ini_bool(ini, SECTION_GENERAL, orientation_keys[i], g_orientation_flags[i]);
    // The platform's orientation hook has nothing to do on this platform.
    int32_t v = 0;
    // The key can only switch these on: 0 or an absent key leaves both settings as they are. The
    // debugger key below works the same way.
    if (ini_int(ini, SECTION_GENERAL, "debug_overlay", v) && v != 0) {
        g_debug_overlay_flags = 2;
        g_physics_assert_requested = true;
        load_log_debug("Options file: debug overlay on, physics refusals carry their context");
    }
    if (ini_int(ini, SECTION_GENERAL, "interpreter_flag", v)) g_options_interpreter_flag = v != 0;
    if (ini_int(ini, SECTION_GENERAL, "debugger", v) && v != 0) g_debugger_requested = true;
    if (const std::string* host = ini_find_key(ini, SECTION_GENERAL, "debugger_host")) {
        // Splits at the first colon: "devbox:7000" sets host devbox and port 7000 and also
        // requests the debugger, while "devbox" changes just the host.
        size_t colon = host->find(':');
        if (colon == std::string::npos) {
            g_debugger_host = *host;
        } else {
            g_debugger_host = host->substr(0, colon);
            g_debugger_link_port = text_to_int(host->c_str() + colon + 1, false);
            g_debugger_requested = true;
        }
        load_log_debug("Options file: debugger host %s port %d", g_debugger_host.c_str(), g_debugger_link_port);
    }
}

void ini_copy_key(IniFile* target, const IniFile* source, const char* section, const char* key)
{
    if (!target) return;
    const std::string* value = ini_find_key(source, section, key);
    // A copy: the target may be the source itself, whose value the write replaces.
    if (value) ini_write_string(target, section, key, std::string(*value).c_str());
}

// Stops at the first refused name; constants defined before it remain defined, and those after it
// are not attempted.
bool constants_define_all()
{
    for (size_t i = 0; i < g_option_constant_names.size(); ++i) {
        // A name without a partner in the value list is passed with a null value instead of
        // reading past the end.
        const char* value = i < g_option_constant_values.size() ? g_option_constant_values[i].c_str() : nullptr;
        if (!constant_define_name(g_option_constant_names[i].c_str(), value)) return false;
    }
    return true;
}
