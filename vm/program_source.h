// vm/program_source.h: what the interpreter reads of the loaded game program.
//
// The code entries, string constants, scripts and object definitions of a game live in the
// data-file reader's stores, above the interpreter; the reader's side installs these lookups at
// start-up. Until then the program is empty: no code entries, strings, scripts or objects.
#pragma once
#include <cstdint>

class CodeObject;

/// One entry of the CODE chunk, checked against the image.
struct CodeEntry {
    const char* name = nullptr;
    uint32_t length = 0;
    uint16_t locals = 0;
    uint16_t arguments = 0;   // low 13 bits count, high 3 bits flags
    uint8_t* bytes = nullptr; // the byte code, in the image
    uint32_t start = 0;       // start offset inside bytes
    // From the debug-info file, when one was read: the code's line table ({code offset, source
    // position} pairs of 32-bit words, in the file image) and its source text.
    const uint8_t* line_words = nullptr;
    uint32_t line_word_count = 0;
    const char* debug_text = nullptr;
};

struct ProgramSourceHooks {
    /// The CODE entry of an index; false when there is none.
    bool (*code_entry)(uint32_t index, CodeEntry& out) = nullptr;
    /// How many CODE entries the program has.
    uint32_t (*code_count)() = nullptr;
    /// The string constant of an index and its byte length; null when out of range.
    const char* (*string)(uint32_t index, uint32_t* length) = nullptr;
    /// The code of script `index` (null when the script has none); false when there is no such script.
    bool (*script_code)(int32_t index, CodeObject** code) = nullptr;
    /// Whether an object index names an object definition.
    bool (*object_exists)(int32_t index) = nullptr;
};
extern ProgramSourceHooks g_program_source;
