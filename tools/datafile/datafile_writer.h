// tools/datafile/datafile_writer.h: builds game data files (and side files) from a description.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace datafile {

struct HeaderDesc {
    std::string tag = "GEN8";          // "GEN8", or the older "GEN7" / "GENL"
    uint8_t debug_off = 0;
    uint8_t format_version = 17;
    std::string overlay_text = "";     // +4
    std::string label = "label";       // +8
    int32_t last_instance = 100000;
    int32_t last_tile = 10000000;
    uint32_t game_id = 0x1234;
    uint32_t reserved[4] = {0, 0, 0, 0};  // +24
    std::string name = "game";         // +40
    int32_t systems = 2;               // +44
    int32_t width = 640;
    int32_t height = 480;
    uint32_t flags = 0;
    std::string caption = "";          // +100 (version >= 10), empty: offset 0
    int64_t value104 = 0;              // version >= 11
    /// Version >= 12: the 64-bit feature mask, every bit set unless the description gives one.
    int64_t features = -1;
    int32_t service_id = 0;            // version >= 13
    int32_t debugger_port = 6502;      // version >= 14
    std::vector<int32_t> room_order;
    float frame_rate = 60;             // version >= 14 with systems >= 2
};

/// The slot of a variable record the loader resolves by name (built-in variables).
constexpr int32_t VARIABLE_BY_NAME = -6;

struct VariableDesc {
    std::string name;
    int32_t kind = -5;  // -5 global, -1 instance, -6 by name, or another specifier
    int32_t slot = 0;   // -6: resolve by name
};

struct FunctionDesc {
    std::string name;
    int line = 0;            // the description line that declares it (0: made in code)
    bool unchecked = false;  // its calls may give a built-in fewer arguments than it reads
};

// A use of a variable or function by the instruction at word `word` of a
// code unit; its operand word (word + 1) becomes a link of the chain.
struct CodeRef {
    uint32_t word = 0;
    bool function = false;
    uint32_t target = 0;  // index into variables or functions
};

// The function id a listing's call of the description's function `i` is assembled with:
// FUNCTION_PLACEHOLDER + i. The writer turns it into a link of that function's reference chain.
constexpr int32_t FUNCTION_PLACEHOLDER = 0x3FF00000;

struct CodeDesc {
    std::string name;
    std::vector<uint32_t> words;
    uint16_t locals = 0;
    uint16_t arguments = 0;
    std::vector<CodeRef> refs;
    int32_t shares = -1;  // newer layout: use the byte code of that earlier unit
    uint32_t start = 0;   // newer layout: start offset inside the byte code
    // A code made from a listing: the description line of each instruction, by the byte offset it
    // starts at (empty for a code given as words).
    std::vector<std::pair<uint32_t, int>> lines;
};

struct OptionsDesc {
    bool newer = true;     // newer layout (negative marker) or one int32 per option
    int32_t version = 2;   // newer layout version
    uint32_t flags = 0;    // bit n = flag n (the older layout writes them one per word)
    int32_t value_a = 100;
    uint32_t window_colour = 0xFFFFFF;
    int32_t depth_code = 0, resolution_code = 0, frequency_code = 0;
    int32_t value_b = 0, value_c = 0;
    uint32_t data_block = 0;
    int32_t value_d = 0;
    std::vector<std::pair<std::string, std::string>> constants;
};

struct LanguageDesc {
    struct Language {
        std::string name, region;
        std::vector<std::string> texts;
    };
    std::vector<std::string> keys;
    std::vector<Language> languages;
};

struct RawChunk {
    std::string tag;
    std::vector<uint8_t> data;
};

struct GameDesc {
    std::optional<HeaderDesc> header = HeaderDesc{};
    std::vector<std::string> strings;
    int32_t globals = -1;    // VARI slot counts; -1: derived from the variables
    int32_t instances = -1;
    int32_t third = 0;
    std::vector<VariableDesc> variables;
    std::vector<FunctionDesc> functions;
    std::vector<CodeDesc> codes;
    // Local-variable names per code, written after the FUNC records (newer
    // layout): {record count; per code: name count, code name, then per
    // name {slot, name}}. `code_locals_raw` replaces them when not empty.
    std::vector<std::pair<std::string, std::vector<std::string>>> code_locals;
    std::vector<uint8_t> code_locals_raw;
    std::optional<OptionsDesc> options;
    std::optional<LanguageDesc> languages;
    std::vector<int32_t> global_init_codes;  // GLOB, written when non-empty
    std::vector<int32_t> game_end_codes;     // GMEN, written when non-empty
    std::vector<RawChunk> raw;               // further chunks, any tag; one with the tag of a
                                             // built chunk replaces it
    // The options file beside the data file: {section, key, value} in order.
    std::vector<std::array<std::string, 3>> options_file;
    // Chunk order by tag; empty: header, OPTN, LANG, STRG, VARI, FUNC, CODE,
    // GLOB, GMEN, then the raw chunks. A tag missing from a non-empty order
    // is not written; the raw chunks appear where their tag is named.
    std::vector<std::string> order;
};

// What a reader of the file should find: chunk positions, named field
// positions (for making broken files) and every linked operand word.
struct Manifest {
    struct Chunk {
        std::string tag;
        uint32_t offset = 0;  // of the chunk data
        uint32_t length = 0;
    };
    struct Ref {
        uint32_t operand = 0;     // image offset of the operand word
        uint32_t high_bits = 0;   // bits the linker keeps
        bool function = false;
        uint32_t target = 0;
        uint32_t expected(uint32_t id) const { return high_bits | (function ? id : (id & 0x0FFFFFFFu)); }
    };
    std::vector<Chunk> chunks;
    std::map<std::string, uint32_t> fields;  // e.g. "CODE.count", "VARI.0.first": image offsets of words
    std::vector<Ref> refs;
    uint32_t size = 0;
};

// Builds the data file; throws std::invalid_argument for a description the
// format cannot express (a reference outside its code, a duplicate tag...).
std::vector<uint8_t> build(const GameDesc& desc, Manifest* manifest = nullptr);

// The id the registries give a variable of an explicit kind (global or
// instance): 100000 + slot; -1 when it depends on the registries.
int32_t predicted_variable_id(const VariableDesc& v);

// Side files. The options file is INI text; the debug-info file is a
// container of DBGI, SCPT and INST chunks for the given code units.
struct DebugInfoDesc {
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> lines;  // per code: {offset, source position}
    std::vector<std::string> sources;                                // per code
    std::vector<std::string> instances;
};
std::vector<uint8_t> build_debug_info(const DebugInfoDesc& desc);

// The options file's INI text ("[section]" headers, "key = value" lines).
std::string build_options_file(const std::vector<std::array<std::string, 3>>& entries);

// Rewrites the 32-bit word at an image offset (for broken files).
void poke_u32(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value);
uint32_t peek_u32(const std::vector<uint8_t>& bytes, uint32_t offset);

// What a description's listings may name besides their own declarations and the player's named
// constants.
struct ListingNames {
    std::map<std::string, int32_t> objects;  ///< object name -> index (instance specifiers and numbers)
    std::map<std::string, int32_t> assets;   ///< every other asset's name -> its index (numbers)
    std::set<std::string> own_functions;     ///< the file's scripts and extension functions
};

// Reads a readable description (see docs/format.md); throws
// std::invalid_argument naming the line on a mistake.
// `names` says what else the listings may name; a call of a built-in is checked against the
// number of arguments the player declares it with.
GameDesc parse_description(const std::string& text, const ListingNames& names = {});

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace datafile
