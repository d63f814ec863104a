// data/chunk_container.cpp: the FORM container of tagged chunks and the two chunk passes.
#include "data/chunk_container.h"
#include "data/extension_packages.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "data/bytecode_link.h"
#include "data/data_file.h"
#include "data/game_options.h"
#include "data/general_info.h"
#include "data/language.h"
#include "data/load_error.h"
#include "data/object_table.h"
#include "data/path_store.h"
#include "data/post_load.h"
#include "data/room_store.h"
#include "data/script_store.h"
#include "data/timeline.h"
#include "io/save_folder.h"
#include "runtime/constants.h"
#include "runtime/format_flags.h"
#include "runtime/gc.h"
#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "runtime/variable_registry.h"
#include "runtime/value.h"
#include "vm/stdlib/stdlib_setup.h"

uint8_t* g_data_file_base = nullptr;
uint8_t* g_data_file_end = nullptr;
std::vector<ChunkInfo> g_chunks;
AssetNameSource g_asset_name_sources[ASSET_LOOKUP_COUNT];
uint32_t g_tpage_list = 0;
CodeIndexList g_global_init_codes;
CodeIndexList g_game_end_codes;
void (*g_builtins_register_all)() = nullptr;

namespace {

std::vector<std::pair<uint32_t, ChunkReader>>& chunk_readers()
{
    static std::vector<std::pair<uint32_t, ChunkReader>> readers;
    return readers;
}

ChunkReader chunk_reader_find(uint32_t tag)
{
    for (const auto& [t, reader] : chunk_readers())
        if (t == tag) return reader;
    return nullptr;
}

}  // namespace

bool container_parse(const uint8_t* image, uint32_t size, std::vector<ChunkInfo>& out)
{
    out.clear();
    if (!image) return load_error_set("no data file image");
    if (size < 8) return load_error_set("the file is too short (%u bytes) to be a data file", size);
    uint32_t form_length = image_load_u32(image + 4);
    if (form_length != size - 8) {
        // A file that does not start with the container's mark is some other kind of file: that
        // says more than its lengths.
        if (std::memcmp(image, "FORM", 4) != 0 && std::memcmp(image, "MROF", 4) != 0)
            return load_error_set("the file is not a game data file (no FORM container at its start)");
        return load_error_set("the container length is %u but the file holds %u bytes after the header",
                              form_length, size - 8);
    }
    uint32_t at = 8;
    while (at < size) {
        if (!image_has(size, at, 8))
            return load_error_set("truncated chunk header at offset %u", at);
        ChunkInfo chunk;
        chunk.tag = image_load_u32(image + at);
        chunk.length = image_load_u32(image + at + 4);
        chunk.offset = at + 8;
        if (!image_has(size, chunk.offset, chunk.length)) {
            char tag[5];
            chunk_tag_text(chunk.tag, tag);
            return load_error_set("chunk \"%s\" at offset %u claims %u bytes but only %u remain", tag, at,
                                  chunk.length, size - chunk.offset);
        }
        out.push_back(chunk);
        at = chunk.offset + chunk.length;
    }
    return true;
}

void chunk_reader_add(uint32_t tag, ChunkReader reader)
{
    for (auto& [t, r] : chunk_readers())
        if (t == tag) {
            r = reader;
            return;
        }
    chunk_readers().emplace_back(tag, reader);
}

ImageRegion chunk_region(uint8_t* image, uint32_t size, const ChunkInfo& chunk)
{
    ImageRegion r;
    r.image = image;
    r.image_size = size;
    r.offset = chunk.offset;
    r.length = chunk.length;
    return r;
}

namespace {

// Records a counted list of code indices (GLOB, GMEN) after checking that
// the count fits the chunk.
bool code_index_list_record(const ImageRegion& r, CodeIndexList& out, const char* what)
{
    uint32_t count = 0;
    if (!region_u32(r, 0, count)) return load_error_set("%s chunk too short for its count", what);
    if (!r.has(4, uint64_t(count) * 4))
        return load_error_set("%s chunk lists %u code indices but holds room for %u", what, count,
                              (r.length - 4) / 4);
    out.count = count;
    out.offset = r.offset + 4;
    return true;
}

}  // namespace

bool data_file_prepass(uint8_t* image, uint32_t size)
{
    g_data_file_base = image;
    g_data_file_end = image ? image + size : nullptr;
    if (!container_parse(image, size, g_chunks)) return false;
    // A file without a header chunk is read with the newest layouts.
    g_format.id = 0;
    g_format.new_bytecode = true;
    g_variable_names_legacy = false;
    g_format.new_systems = false;
    bytecode_link_reset();
    for (const ChunkInfo& chunk : g_chunks) {
        if (chunk.length == 0) continue;
        ImageRegion r = chunk_region(image, size, chunk);
        if (chunk.tag == chunk_tag("GEN7") || chunk.tag == chunk_tag("GEN8") || chunk.tag == chunk_tag("GENL")) {
            load_log_info("Reading the header");
            if (!general_info_prepass(r)) return false;
            g_format.id = 800;
            g_format.new_bytecode = g_general_format_version_prepass >= 15;
            // Older files name variables through the one legacy list (messages read it too).
            g_variable_names_legacy = !g_format.new_bytecode;
            load_log_info("Format version %d", g_general_format_version_prepass);
            g_format.new_systems = g_general_systems_word >= 2;
            // The game's own save folder is known from here on (the high-score table, the
            // first family, is read from it).
            g_save_folder = save_folder_path((g_game_flags & GAME_FLAG_ROAMING_SAVES) != 0, g_game_name);
            if (g_builtins_register_all) g_builtins_register_all();
            // The named constants of the newer or the older systems follow the same header.
            constants_register_header_groups();
        } else if (chunk.tag == chunk_tag("CODE")) {
            load_log_info("Recording the code entries");
            if (!code_list_set(r)) return false;
        } else if (chunk.tag == chunk_tag("STRG")) {
            load_log_info("Recording the strings");
            if (!strings_set(r)) return false;
        } else if (chunk.tag == chunk_tag("VARI")) {
            load_log_info("Linking the variables");
            if (!variable_refs_load_chunk(r)) return false;
        }
    }
    return true;
}

namespace {

// Tags whose data the player does not use.
bool chunk_ignored(uint32_t tag)
{
    return tag == chunk_tag("STRG") || tag == chunk_tag("VARI") || tag == chunk_tag("DAFL") ||
           tag == chunk_tag("HELP") || tag == chunk_tag("RASP") || tag == chunk_tag("PSPS") ||
           tag == chunk_tag("STAT");
}

// Tags of stores whose readers live in higher folders, which register them at start-up
// (chunk_reader_add). A program that registered none (tools, tests of this folder) skips
// their chunks with a log line.
bool chunk_reader_missing(uint32_t tag)
{
    static const uint32_t tags[] = {
        chunk_tag("SOND"), chunk_tag("AGRP"), chunk_tag("AUDO"), chunk_tag("SPRT"),
        chunk_tag("BGND"), chunk_tag("SHDR"), chunk_tag("FONT"), chunk_tag("TXTR"),
        chunk_tag("TGIN"), chunk_tag("EMBI"),
    };
    for (uint32_t t : tags)
        if (t == tag) return true;
    return false;
}

// The global variable container: self and other of global code. It lives
// in the oldest collector generation.
void global_container_create()
{
    int32_t slots = std::max(g_vari_counts[0], g_vari_counts[1]);
    // Files of format 14 and older name every variable in one list without counts: a global is
    // the slot of its place in that list. The container holds one slot per name (at least one, so
    // that names added at run time still find map storage).
    if (!g_format.new_bytecode) slots = std::max({slots, g_legacy_variable_names.count, 1});
    global_object_create(slots);
}

// Under the collector, scripts see every asset name through one object on the global object,
// each name holding its index. The kinds are walked in a fixed order, so a name used by two kinds
// gives the later kind's index. Kinds whose stores live in higher folders come through
// g_asset_name_sources; a program that installed none (tools, tests of this folder) names nothing of them.
void asset_names_build()
{
    const AssetNameSource* above = g_asset_name_sources;
    const AssetNameSource kinds[] = {
        {object_count, object_name},     above[ASSET_LOOKUP_SPRITE],
        above[ASSET_LOOKUP_LEGACY_SOUND], above[ASSET_LOOKUP_SOUND],
        above[ASSET_LOOKUP_BACKGROUND],  {path_count, path_name},
        above[ASSET_LOOKUP_FONT],        {timeline_count, timeline_name},
        {script_count, script_name},     {room_count, room_name},
        above[ASSET_LOOKUP_SHADER],
    };
    // The object inherits the plain object's prototype and, through it, the standard hooks.
    asset_names_object_build(kinds, int32_t(std::size(kinds)), g_object_prototype, OBJECT_CLASS_NAME, nullptr,
                             nullptr, nullptr);
}

}  // namespace

bool data_file_read_chunks(uint8_t* image, uint32_t size)
{
    load_log_info("Reading the data file chunks");
    // The stores this pass fills start empty: scripts, timelines and objects, then rooms. (Sounds,
    // sprites, backgrounds, paths and fonts have no store to clear: their chunks are skipped.)
    asset_stores_clear();
    room_store_clear();
    options_defaults();
    // The code lists of an earlier file point into its image: a file without GLOB or GMEN runs
    // none.
    g_global_init_codes = {};
    g_game_end_codes = {};
    if (!image) return load_error_set("no data file image");
    if (g_data_file_base != image || g_chunks.empty()) {
        g_data_file_base = image;
        g_data_file_end = image + size;
        if (!container_parse(image, size, g_chunks)) return false;
    }
    global_container_create();

    for (const ChunkInfo& chunk : g_chunks) {
        if (load_quit_requested()) return false;
        char tag[5];
        chunk_tag_text(chunk.tag, tag);
        load_log_debug("Chunk %s, %u bytes", tag, chunk.length);
        if (chunk.length == 0) continue;
        ImageRegion r = chunk_region(image, size, chunk);
        bool ok = true;
        uint32_t t = chunk.tag;
        if (t == chunk_tag("GEN7") || t == chunk_tag("GENL")) {
            g_format.id = 700;
            ok = general_info_load_chunk(r);
        } else if (t == chunk_tag("GEN8")) {
            ok = general_info_load_chunk(r);
        } else if (t == chunk_tag("OPTN")) {
            ok = options_load_chunk(r);
        } else if (t == chunk_tag("LANG")) {
            ok = language_load_chunk(r);
        } else if (asset_chunk_load(t, r, ok)) {
            // OBJT, SCPT and TMLN.
        } else if (t == chunk_tag("ROOM")) {
            ok = room_load_chunk(r);
        } else if (t == chunk_tag("CODE")) {
            ok = code_load_chunk(r);
        } else if (t == chunk_tag("FUNC")) {
            ok = function_refs_load_chunk(r);
        } else if (t == chunk_tag("TPAG")) {
            g_tpage_list = r.offset;
        } else if (t == chunk_tag("GLOB")) {
            ok = code_index_list_record(r, g_global_init_codes, "GLOB");
        } else if (t == chunk_tag("GMEN")) {
            ok = code_index_list_record(r, g_game_end_codes, "GMEN");
        } else if (t == chunk_tag("EXTN")) {
            ok = extension_chunk_load(r);
        } else if (ChunkReader reader = chunk_reader_find(t)) {
            ok = reader(r);
        } else if (chunk_ignored(t)) {
            // Read by the pre-pass, or not used by the player.
        } else if (chunk_reader_missing(t)) {
            load_log_debug("Chunk %s: no reader registered for this store, skipped", tag);
        } else {
            // A chunk this player does not know: a newer writer may add
            // chunks, so it is skipped rather than refused.
            load_log_debug("Unknown chunk %s at offset %u skipped", tag, chunk.offset - 8);
        }
        if (!ok) {
            if (!load_error_pending()) load_error_set("the %s chunk cannot be read", tag);
            return false;
        }
    }
    if (g_gc_enabled) asset_names_build();
    return true;
}
