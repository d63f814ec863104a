// data/general_info.cpp: the header chunk (GEN8, GEN7, GENL), the room order and display set-up.
#include "data/general_info.h"

#include <cstring>

#include "data/chunk_container.h"
#include "data/game_options.h"
#include "data/load_error.h"
#include "io/sandbox.h"
#include "runtime/constants.h"
#include "runtime/format_flags.h"
#include "runtime/gc.h"
#include "runtime/globals_saved_state.h"
#include "runtime/run_state.h"
#include "vm/stdlib/stdlib_setup.h"

// Decodes the header chunk in two passes and keeps its values as globals. general_info_prepass
// takes the names, window, flags and version-dependent fields and settles garbage collection,
// restriction and the save sandbox; general_info_load_chunk then publishes the format version, id
// counters, room order and frame rate. The pre-pass comes first because the main pass tests the
// g_gc_enabled it sets. Both read through the same bounds-checked helpers, and the version in byte
// 1 decides which fields exist. room_next and room_previous later walk the loaded order.
uint8_t g_debugging_off = 0;
int g_general_format_version_prepass = 0;
int32_t g_general_systems_word = 0;
std::string g_game_label;
std::string g_game_overlay_text;
std::string g_game_name;
uint32_t g_game_id = 0;
int32_t g_window_width = 0;
int32_t g_window_height = 0;
uint32_t g_game_flags = 0;
std::string g_window_caption_text;
int64_t g_general_value104 = 0;
int64_t g_feature_mask = -1;
int32_t g_service_app_id = 0;
int32_t g_debugger_port = 0;
bool g_gc_enabled_from_header = false;
bool g_restricted = false;

uint32_t g_general_info = 0;
uint32_t g_general_words[5] = {};
bool g_general_info_read = false;
double g_frame_rate = 0;
std::vector<int32_t> g_room_order;
int32_t g_instance_id_counter = 0;
int32_t g_tile_id_counter = 0;
// Read by gen_window here and by options_load_chunk, so it must be set before either chunk is
// loaded.
bool g_windowed_start = false;

namespace {

// Offsets of the header record.
constexpr uint32_t GEN_TEXT_OVERLAY = 4;
constexpr uint32_t GEN_TEXT_LABEL = 8;
constexpr uint32_t GEN_LAST_INSTANCE = 12;
constexpr uint32_t GEN_LAST_TILE = 16;
// First of the five consecutive words that the main pass copies into g_general_words.
constexpr uint32_t GEN_GAME_ID = 20;
constexpr uint32_t GEN_NAME = 40;
constexpr uint32_t GEN_SYSTEMS = 44;
constexpr uint32_t GEN_WIDTH = 60;
constexpr uint32_t GEN_HEIGHT = 64;
constexpr uint32_t GEN_FLAGS = 68;
constexpr uint32_t GEN_CAPTION = 100;
// Occupies two words, as does the field at +112, so the next field begins 8 bytes further on.
constexpr uint32_t GEN_VALUE104 = 104;
constexpr uint32_t GEN_FEATURES = 112;
constexpr uint32_t GEN_SERVICE = 120;
constexpr uint32_t GEN_DEBUG_PORT = 124;

// Sets a load error naming the field's offset, so callers only need to pass the false result on.
bool gen_u32(const ImageRegion& r, uint32_t at, uint32_t& out)
{
    if (region_u32(r, at, out)) return true;
    return load_error_set("the header chunk (%u bytes) ends before its field at +%u", r.length, at);
}

// The field holds an offset to the text, not the text itself. When it leads to no text,
// keep_when_null decides whether out keeps its old value, as the caption does, or becomes empty.
bool gen_text(const ImageRegion& r, uint32_t at, std::string& out, bool keep_when_null)
{
    uint32_t offset = 0;
    if (!gen_u32(r, at, offset)) return false;
    const char* text;
    if (!region_text(r, offset, text))
        return load_error_set("the header text at +%u has a bad offset %u", at, offset);
    if (text)
        out = text;
    else if (!keep_when_null)
        out.clear();
    return true;
}

// A 64-bit header value: low word sign-extended, OR high word shifted up.
bool gen_u64(const ImageRegion& r, uint32_t at, int64_t& out)
{
    uint32_t lo = 0, hi = 0;
    if (!gen_u32(r, at, lo) || !gen_u32(r, at + 4, hi)) return false;
    // Words 5 and 1 give 0x100000005. A low word with bit 31 set turns the whole upper half to
    // ones.
    out = int64_t(int32_t(lo)) | int64_t(uint64_t(hi) << 32);
    return true;
}

bool gen_window(const ImageRegion& r, int version)
{
    // Older headers lack these fields, which is not an error; the globals keep what they held.
    if (version < 8) return true;
    uint32_t w = 0, h = 0, flags = 0;
    if (!gen_u32(r, GEN_WIDTH, w) || !gen_u32(r, GEN_HEIGHT, h) || !gen_u32(r, GEN_FLAGS, flags)) return false;
    g_window_width = int32_t(w);
    g_window_height = int32_t(h);
    g_game_flags = flags;
    // Both passes store the flags afresh from the chunk, so the full-screen bit has to be cleared
    // on each call.
    if (g_windowed_start) g_game_flags &= ~GAME_FLAG_FULLSCREEN;
    return true;
}

}  // namespace

// Returns the header values to their state before a load. g_restricted and g_windowed_start are
// left alone, as both can come from the command line.
void general_info_reset()
{
    g_debugging_off = 0;
    g_general_format_version_prepass = 0;
    g_general_systems_word = 0;
    g_game_label.clear();
    g_game_overlay_text.clear();
    g_game_name.clear();
    g_game_id = 0;
    g_window_width = g_window_height = 0;
    g_game_flags = 0;
    g_window_caption_text.clear();
    g_general_value104 = 0;
    g_feature_mask = -1;
    g_service_app_id = 0;
    g_debugger_port = 0;
    g_gc_enabled_from_header = false;
    g_general_info = 0;
    g_format.version = 0;
    std::memset(g_general_words, 0, sizeof g_general_words);
    g_general_info_read = false;
    g_frame_rate = 0;
    g_room_order.clear();
    g_instance_id_counter = g_tile_id_counter = 0;
}

bool general_info_prepass(const ImageRegion& r)
{
    // Bytes 0 and 1 are read directly below, without a bounds-checked helper, so the length must
    // be tested first.
    if (r.length < 2) return load_error_set("the header chunk is too short (%u bytes)", r.length);
    g_debugging_off = r.data()[0];
    int version = r.data()[1];
    g_general_format_version_prepass = version;
    if (!gen_text(r, GEN_TEXT_LABEL, g_game_label, false)) return false;
    // Only the debug overlay shows the text at +4: one that cannot be read is left out, not an error.
    const char* overlay = nullptr;
    uint32_t overlay_offset = 0;
    if (region_u32(r, GEN_TEXT_OVERLAY, overlay_offset) && region_text(r, overlay_offset, overlay) && overlay)
        g_game_overlay_text = overlay;
    if (!gen_u32(r, GEN_GAME_ID, g_game_id)) return false;
    if (!gen_text(r, GEN_NAME, g_game_name, false)) return false;
    uint32_t systems = 0;
    if (!gen_u32(r, GEN_SYSTEMS, systems)) return false;
    g_general_systems_word = int32_t(systems);
    if (!gen_window(r, version)) return false;
    // The flags come from gen_window, which fills them from version 8 on, hence the version test.
    // The main pass uses the result to decide whether to run stdlib_setup.
    g_gc_enabled_from_header = version >= 8 && (g_game_flags & GAME_FLAG_GENERATIONAL_GC) != 0;
    g_gc_enabled = g_gc_enabled_from_header;
    // Its own old value is part of the test, so a restriction set earlier survives a header whose
    // flag is clear.
    g_restricted = g_restricted || (g_game_flags & GAME_FLAG_RESTRICTED) != 0 || g_relaunch_mode == 1;
    g_dynamic_calls_off = g_restricted;
    // Fields were appended version by version. A version 11 header supplies the caption and the
    // value at +104, gets a feature mask of all ones, and has neither the service id nor the
    // debugger port.
    if (version >= 10 && !gen_text(r, GEN_CAPTION, g_window_caption_text, true)) return false;
    if (version >= 11 && !gen_u64(r, GEN_VALUE104, g_general_value104)) return false;
    if (version >= 12) {
        if (!gen_u64(r, GEN_FEATURES, g_feature_mask)) return false;
    } else {
        g_feature_mask = -1;
    }
    uint32_t word = 0;
    if (version >= 13) {
        if (!gen_u32(r, GEN_SERVICE, word)) return false;
        g_service_app_id = int32_t(word);
    }
    if (version >= 14) {
        if (!gen_u32(r, GEN_DEBUG_PORT, word)) return false;
        g_debugger_port = int32_t(word);
    }
    // Saves go to the roaming base with header flag 0x2000. The sandbox follows the options' flag 28,
    // which the options chunk sets (until then it keeps the value a previous game left).
    sandbox_set_game(g_game_name.c_str(), (g_game_flags & 0x2000) != 0, option_flag(OPTION_SANDBOX_OFF));
    load_log_debug("Header: format version %d, game id %u, window %d x %d, flags 0x%X", version, g_game_id,
                  g_window_width, g_window_height, g_game_flags);
    return true;
}

bool room_order_load(const ImageRegion& r, int version, uint32_t* end_offset)
{
    uint32_t at;
    // From version 8 on, the list follows the last field that version has: version 10 ends with
    // the 4-byte caption offset at +100, giving 104, and version 11 adds 8 bytes at +104, giving
    // 112.
    if (version <= 7)
        at = 36;
    else if (version <= 9)
        at = 100;
    else if (version == 10)
        at = 104;
    else if (version == 11)
        at = 112;
    else if (version == 12)
        at = 120;
    else if (version == 13)
        at = 124;
    else
        at = 128;
    uint32_t count = 0;
    if (!gen_u32(r, at, count)) return false;
    // Checked before the resize, so a false count cannot cause a huge allocation. The product is
    // 64-bit because a count of 0x40000001 times 4 would wrap to 4 in 32 bits.
    if (!r.has(at + 4, uint64_t(count) * 4))
        return load_error_set("the room order lists %u rooms but the header chunk holds %u bytes", count, r.length);
    g_room_order.resize(count);
    for (uint32_t i = 0; i < count; ++i) g_room_order[i] = image_load_i32(r.data() + at + 4 + 4 * i);
    // Version 14 with 3 rooms gives 128 + 4 + 12 = 144, the first byte after the list.
    if (end_offset) *end_offset = at + 4 + 4 * count;
    return true;
}

bool general_info_load_chunk(const ImageRegion& r)
{
    if (r.length < 2) return load_error_set("the header chunk is too short (%u bytes)", r.length);
    g_general_info = r.offset;
    // options_load_chunk compares this version when it picks the flags to read, so this pass must
    // run before it.
    g_format.version = r.data()[1];
    for (int i = 0; i < 5; ++i)
        if (!gen_u32(r, GEN_GAME_ID + 4 * i, g_general_words[i])) return false;
    g_game_id = g_general_words[0];
    uint32_t word = 0;
    if (!gen_u32(r, GEN_LAST_INSTANCE, word)) return false;
    instance_id_counter_set(int32_t(word));
    if (!gen_u32(r, GEN_LAST_TILE, word)) return false;
    tile_id_counter_set(int32_t(word));
    if (!gen_window(r, g_format.version)) return false;
    uint32_t order_end = 0;
    if (!room_order_load(r, g_format.version, &order_end)) return false;
    g_general_info_read = true;
    // The object model brings the standard script objects; the global object and the
    // built-in table exist by now.
    if (g_gc_enabled) stdlib_setup();
    // What the global object holds by now is the standard library's, which a loaded game leaves.
    globals_library_mark();
    // For other games g_frame_rate stays as it was, which is 0 after general_info_reset.
    if (g_format.version >= 14 && g_format.new_systems) {
        uint32_t bits = 0;
        // The position moves with the room count: with 3 rooms in version 14 the list ends at 144
        // and the rate is read at +184.
        if (!gen_u32(r, order_end + 40, bits)) return false;
        float rate;
        // Copies the bit pattern instead of converting the number: 0x42700000 becomes 60.0.
        std::memcpy(&rate, &bits, 4);
        g_frame_rate = rate;
        // The frame timer belongs to the frame loop: game start gives it this rate.
    }
    load_log_debug("Header: %zu rooms in the order, frame rate %g", g_room_order.size(), g_frame_rate);
    return true;
}

// Searches backwards, so the last listing of a repeated room counts: in 3, 5, 3, 7 the room after
// 3 is 7. The final room, an unlisted one or an order of fewer than two rooms gives -1.
int32_t room_next(int32_t room)
{
    int32_t n = int32_t(g_room_order.size());
    if (n < 2) return -1;
    for (int32_t i = n - 2; i >= 0; --i)
        if (g_room_order[i] == room) return g_room_order[i + 1];
    return -1;
}

// Searches forwards from the second entry, so in 3, 5, 3, 7 the room before 3 is 5. A room found
// only in first place gives -1.
int32_t room_previous(int32_t room)
{
    int32_t n = int32_t(g_room_order.size());
    if (n < 2) return -1;
    for (int32_t i = 1; i < n; ++i)
        if (g_room_order[i] == room) return g_room_order[i - 1];
    return -1;
}

void instance_id_counter_set(int32_t id) { g_instance_id_counter = id; }
void tile_id_counter_set(int32_t id) { g_tile_id_counter = id; }

// Codes count from 1, and a code outside its table leaves that axis at -1. Codes 4, 1 and 2 give
// 1024 x 768, 60 and 32.
DisplayMode display_mode_from_codes(int resolution, int frequency, int depth)
{
    static const int widths[] = {320, 640, 800, 1024, 1280, 1600};
    static const int heights[] = {240, 480, 600, 768, 1024, 1200};
    static const int rates[] = {60, 70, 85, 100, 120};
    DisplayMode m;
    if (resolution >= 1 && resolution <= 6) {
        m.width = widths[resolution - 1];
        m.height = heights[resolution - 1];
    }
    if (frequency >= 1 && frequency <= 5) m.frequency = rates[frequency - 1];
    if (depth == 1) m.depth = 16;
    if (depth == 2) m.depth = 32;
    return m;
}
