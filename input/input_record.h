// input/input_record.h: recording the frame copy of the keyboard and mouse state to a file, one
// fixed-size frame per game step, and playing such a file back in place of live input.
//
// The file has no header: frames of INPUT_RECORD_FRAME_SIZE bytes, little-endian, no padding
// (docs/format.md gives the field offsets).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

constexpr int INPUT_RECORD_FRAME_SIZE = 5086;

/// The open recording or playback file; null when none.
extern FILE* g_input_record_file;
/// Set from the command line before start-up; both share one file name.
extern bool g_input_record_on, g_input_playback_on;
extern std::string g_input_record_path;

/// Opens the file when recording or playback is asked for and a name is given. Playback wins
/// over recording. Answers whether a file is open.
bool input_record_open();
/// Writes the frame copy as one frame. A failed write is reported on the error channel and
/// recording stops; the run goes on.
void input_record_frame();
/// Reads the next frame into the frame copy. Nothing once the end of the file has been met; a
/// frame cut short fills its complete fields and the bytes it holds of the field it ends in. The
/// typed text is ended at 1024 code points and keeps only Unicode scalar values.
void input_playback_frame();
void input_record_close();
