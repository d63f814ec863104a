// data/bytecode_link.h: CODE, STRG, VARI and FUNC of the data file, linking and the debug-info file.
#pragma once

#include <cstdint>
#include <vector>

#include "data/data_image.h"
#include "vm/program_source.h"

// How names of the byte code become ids. The default resolver asks the
// built-in and variable registries; tests may install their own.
struct LinkResolver {
    // Resets the variable name tables to the given sizes.
    void (*tables_reset)(int32_t global_count, int32_t instance_count);
    // Registers a variable of a kind (-5 global, -1 instance, -6 resolve by
    // name, other kinds passed on) and answers its id, negative when unknown.
    int32_t (*variable_register)(const char* name, int32_t kind, int32_t slot);
    // Old layout: the id of a variable name, negative when unknown.
    int32_t (*variable_id_by_name)(const char* name);
    // The id of a function name, negative when unknown.
    int32_t (*function_id_by_name)(const char* name);
};
extern LinkResolver g_link_resolver_test_seam;
LinkResolver link_resolver_default();

// The variable name registered first under generational collection, with
// slot 10000000.
extern const char* const GC_INSTANCE_VARIABLE_NAME;

// What the pre-pass recorded.
extern uint32_t g_code_count;
extern uint32_t g_code_list;          // image offset of the code-entry offsets
extern uint32_t g_code_chunk_offset;  // the CODE chunk's data, where every reference must lie
extern uint32_t g_code_chunk_length;
extern uint32_t g_string_count;
extern uint32_t g_string_list;        // image offset of the string offsets
extern uint32_t g_vari_offset;        // image offset of the VARI data
extern uint32_t g_vari_words;         // its length in words
extern int32_t g_vari_counts[3];      // global, instance, third
extern uint32_t g_code_locals_offset; // image offset of FUNC's code-locals section, 0 when none
extern uint32_t g_code_locals_length;

void bytecode_link_reset();

bool code_entry_get(uint32_t index, CodeEntry& out);

// The string constant of an index and its byte length; null when out of range.
const char* string_get(uint32_t index, uint32_t* length);

bool code_list_set(const ImageRegion& chunk);
bool strings_set(const ImageRegion& chunk);
bool variable_refs_load_chunk(const ImageRegion& chunk);
bool function_refs_load_chunk(const ImageRegion& chunk);
bool code_load_chunk(const ImageRegion& chunk);

// The debug-info file: a container holding DBGI, SCPT and INST.
bool debug_info_load(uint8_t* image, uint32_t size);
void debug_info_free();
// The debug line table of a code index: count of words and the words; false
// when the file has none or the table is outside the debug image.
bool debug_lines_get(uint32_t code_index, uint32_t& count, const uint8_t*& words);
// The instance names of the debug-info file, in the file's order (empty without one).
std::vector<const char*> debug_instance_names();
// The source text of a code index, or null.
const char* debug_source_get(uint32_t code_index);
extern uint8_t* g_debug_info_image;
extern uint32_t g_debug_info_size;
