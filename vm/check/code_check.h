// vm/check/code_check.h: the check every code passes before it may run.
//
// This folder is a library of its own (vm_check): it needs nothing of the player but the
// instruction word (vm/instruction.h) and the standard library. The player checks every code with
// it when the code's object is made (vm/code_object.h); the data-file writer links it alone and
// runs the same check over the codes it writes, without the player's window, sound or network
// layers.
#pragma once
#include <cstdint>
#include <string>

struct CodeShapes;
struct CodeCheckOptions;

/// Checks byte code before it may run: every instruction ends within `length`,
/// every word has a shape the interpreter knows, every branch lands on an
/// instruction start or at `length`, `start` is an instruction start (or
/// `length`), and the operand stack verifies (code_verify), whose shapes go to
/// `shapes`. False, with `why` naming the offset, otherwise. `options` says which calls start a
/// try block (see CodeCheckOptions) and learns the offset at fault.
[[nodiscard]] bool code_check(const uint8_t* bytes, int32_t length, int32_t start, CodeShapes& shapes,
                              std::string& why, CodeCheckOptions& options);
