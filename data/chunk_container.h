// data/chunk_container.h: the FORM container of tagged chunks and the two chunk passes.
#pragma once

#include <cstdint>
#include <vector>

#include "data/data_image.h"
#include "runtime/constants.h"
#include "runtime/script_object.h"

// One chunk of the container: its tag and where its data lies in the image.
struct ChunkInfo {
    uint32_t tag = 0;
    uint32_t offset = 0;  // of the chunk data (past the 8-byte header)
    uint32_t length = 0;
};

// Checks the container of an image of `size` bytes and lists its chunks in
// file order: the length word at +4 must be size - 8, and every chunk header
// and chunk body must lie inside the file. The magic is not checked.
// Answers false with the load error set for a malformed container.
bool container_parse(const uint8_t* image, uint32_t size, std::vector<ChunkInfo>& out);

// Image bounds recorded by the pre-pass; every offset is relative to the base.
extern uint8_t* g_data_file_base;
extern uint8_t* g_data_file_end;
extern std::vector<ChunkInfo> g_chunks;  // the container's chunks, in file order

extern uint32_t g_tpage_list;  // image offset of the TPAG data, 0 when none

// A counted list of int32 code indices recorded from GLOB or GMEN.
struct CodeIndexList {
    uint32_t count = 0;
    uint32_t offset = 0;  // image offset of the first index
};
extern CodeIndexList g_global_init_codes;
extern CodeIndexList g_game_end_codes;

// Readers of chunks whose stores live above the reader (texture pages, texture groups, embedded
// images, sprites): the folder that holds them adds them at start-up. A reader answers false with
// the load error set. Adding a reader for a tag again replaces it.
using ChunkReader = bool (*)(const ImageRegion& chunk);
void chunk_reader_add(uint32_t tag, ChunkReader reader);

// The region of a chunk inside the image.
ImageRegion chunk_region(uint8_t* image, uint32_t size, const ChunkInfo& chunk);

// Pre-pass: header globals, built-in registration, CODE, STRG and VARI.
// Answers false (load error set) when the image cannot be used.
bool data_file_prepass(uint8_t* image, uint32_t size);

// Main pass: every chunk reader in file order. Answers false (load error
// set) when the image is missing, malformed or a reader failed. A chunk
// with an unknown tag is skipped with a warning.
bool data_file_read_chunks(uint8_t* image, uint32_t size);

// Counts and names of the asset kinds whose stores live above the reader (sprites, the two sound
// kinds, backgrounds, fonts, shaders), by their lookup index; the program fills them at start-up.
// The object of asset names built after the main pass reads them; an empty entry names nothing.
extern AssetNameSource g_asset_name_sources[ASSET_LOOKUP_COUNT];

// Registers every built-in family in its fixed order; the pre-pass runs it right
// after the header chunk. The program installs its family table here at start-up
// (world/start/startup.h: builtins_register_all); until then nothing is registered.
extern void (*g_builtins_register_all)();
