// draw/model_text.h: the text form of recorded models, in a file or in a script buffer.
//
// Lines: the version "100", the command count, then one line per command: the type and ten values
// separated by spaces. Integer values are written as integers, the others as reals with nine
// significant digits, which reproduce every float32 exactly. Lines end at CR, LF or NUL; empty
// lines are skipped. The buffer form writes each line as one NUL-terminated string.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct Model3d;

/// The text of one command line (no line end) of a model's command i.
std::string model3d_command_line(const Model3d& m, size_t i);
/// Parses a whole text into the model (cleared first). False for a wrong version line or no text;
/// a count beyond the lines present reads only the lines there, missing numbers read as 0.
bool model3d_parse(Model3d& m, const uint8_t* data, size_t size);

bool model3d_save_file(int32_t index, const char* path);
bool model3d_load_file(int32_t index, const char* path);
bool model3d_save_buffer(int32_t index, int32_t buffer);
bool model3d_load_buffer(int32_t index, int32_t buffer);
