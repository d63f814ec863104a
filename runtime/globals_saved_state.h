// runtime/globals_saved_state.h: the global variables and the variable flags in a saved game: the
// global count, every global slot's value, the flag count and one 32-bit integer per flag byte.
//
// Reading is split so a saved game can be checked whole before anything changes: a stage holds
// what was read, and applying it replaces the globals and the flags.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/value.h"

class TypedBuffer;

/// The data file's global variable count.
int32_t globals_count();

/// Writes the globals and the flags.
void globals_write(TypedBuffer* buffer);

/// Records the global variables the global object holds now as the standard library's (with
/// the object model; none without it): they are not the game's state, so applying a saved game
/// leaves them as they are. Called once the standard objects are built, before any game code.
void globals_library_mark();
/// Whether global slot `slot` was recorded by globals_library_mark.
bool global_is_library(int32_t slot);

struct GlobalsStage {
    std::vector<ScriptValue> values;  ///< owned until applied or released
    std::vector<uint8_t> flags;
    GlobalsStage() = default;
    GlobalsStage(const GlobalsStage&) = delete;
    GlobalsStage& operator=(const GlobalsStage&) = delete;
    ~GlobalsStage() { release(); }
    void release();
};

/// Reads the globals and flags into `stage`, checking the count against this game's and every
/// count against the bytes left. False with `error` set on the first problem.
bool globals_stage_read(TypedBuffer* buffer, GlobalsStage& stage, std::string& error);
/// Moves the staged values into global slots 0 to N - 1 (the standard library's left as they
/// are) and replaces the flags.
void globals_stage_apply(GlobalsStage& stage);
/// Reads and applies at once; a stream with another global count (or a broken one) reports a
/// runtime error that does not end the game, and changes nothing. True when applied.
bool globals_read(TypedBuffer* buffer);
