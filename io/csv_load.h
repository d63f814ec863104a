// io/csv_load.h: loading a comma-separated file into a new grid of texts.
//
// CR, LF and CR LF end lines. A field that starts with a double quote is quoted until a double
// quote followed by a comma or the line's end; any other double quote is held back, and the next
// one puts a single double quote into the field (a held-back one without a partner is dropped).
// Every cell is a string; bytes are copied as they are. The grid is as wide as the first line's
// field count and has one row per counted line; fields past the width are dropped, and rows for
// lines that were empty keep their initial cells.
#pragma once
#include <cstddef>
#include <cstdint>

struct DsGrid;
struct ScriptValue;
struct ScriptObject;

/// Reads the file through the sandbox (the save folder first, else the game folder) into a new
/// grid; its id, or −1 for a missing or empty file or a grid above the size limit.
int32_t csv_load_grid(const char* name);

/// The grid of a CSV text of `size` bytes (the text is split in place; it must end in a zero
/// byte at text[size]). −1 for an empty text or a grid above the size limit.
int32_t csv_load_text(char* text, size_t size);

/// Stores a new string in cell (column, row); ignored for a null grid or text, or a cell outside.
void ds_grid_set_text_cell(DsGrid* grid, int64_t column, int64_t row, const char* text);

/// The built-in (file name) → grid id, or −1. A name that is not a string is a runtime error
/// that does not end the game; the result is then −1.
void builtin_csv_load(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                      const ScriptValue* args);
