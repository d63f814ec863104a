// io/csv_load.cpp: CSV files into grids.
#include "io/csv_load.h"

#include <cstring>
#include <string>
#include <vector>

#include "io/ds_grid.h"
#include "io/ds_registry.h"
#include "io/sandbox.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "runtime/value.h"

namespace {

struct Line {
    const char* start;
    size_t length;
};

// CR, LF and CR LF each end a line; one more line follows the last character unless the text
// ends with CR or CR LF (so a final lone LF counts an empty last line).
int64_t csv_count_lines(const char* text, size_t size)
{
    int64_t lines = 0;
    for (size_t i = 0; i < size; ++i) {
        if (text[i] == '\r') {
            ++lines;
            if (i + 1 < size && text[i + 1] == '\n') ++i;
        } else if (text[i] == '\n') {
            ++lines;
        }
    }
    if (size > 0 && text[size - 1] != '\r' && !(size >= 2 && text[size - 2] == '\r' && text[size - 1] == '\n'))
        ++lines;
    return lines;
}

// Ends every line with a zero and records the non-empty lines in order, then one empty line when
// the text ends with a line break. Never more than `counted` lines are recorded.
std::vector<Line> csv_split_lines(char* text, size_t size, int64_t counted)
{
    std::vector<Line> lines;
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        const bool pair = text[i] == '\r' && i + 1 < size && text[i + 1] == '\n';
        text[i] = 0;
        if (i > start) lines.push_back({text + start, i - start});
        if (pair) text[++i] = 0;
        start = i + 1;
    }
    if (start < size) lines.push_back({text + start, size - start});
    else if (size > 0) lines.push_back({text + size, 0});  // ends with a line break
    if (int64_t(lines.size()) > counted) lines.resize(size_t(counted));
    return lines;
}

// Commas outside quotes, plus one. A quote opens quoting at a field's start and closes it when a
// comma or the line's end follows.
int64_t csv_count_fields(const Line& line)
{
    int64_t fields = 1;
    bool quoted = false, field_start = true;
    for (size_t i = 0; i < line.length; ++i) {
        const char c = line.start[i];
        if (c == '"') {
            if (field_start && !quoted) quoted = true;
            else if (quoted && (i + 1 == line.length || line.start[i + 1] == ',')) quoted = false;
            field_start = false;
        } else if (c == ',' && !quoted) {
            ++fields;
            field_start = true;
        } else {
            field_start = false;
        }
    }
    return fields;
}

void csv_fill_row(DsGrid* grid, int64_t row, const Line& line)
{
    std::string field;
    int64_t column = 0;
    bool quoted = false, held = false, field_start = true;
    auto store = [&] {
        ds_grid_set_text_cell(grid, column, row, field.c_str());
        ++column;
        field.clear();
        held = false;
        field_start = true;
    };
    for (size_t i = 0; i < line.length && column < grid->width; ++i) {
        const char c = line.start[i];
        if (c == ',' && !quoted) {
            store();
            continue;
        }
        if (c == '"') {
            if (field_start && !quoted) {
                quoted = true;
            } else if (quoted && (i + 1 == line.length || line.start[i + 1] == ',')) {
                quoted = false;
            } else if (held) {
                field.push_back('"');
                held = false;
            } else {
                held = true;
            }
        } else {
            field.push_back(c);
        }
        field_start = false;
    }
    if (column < grid->width) store();
}

}  // namespace

void ds_grid_set_text_cell(DsGrid* grid, int64_t column, int64_t row, const char* text)
{
    if (!grid || !text || column < 0 || row < 0 || column >= grid->width || row >= grid->height) return;
    ScriptValue v;
    value_set_released(&v);
    value_set_string(&v, text);
    grid_cell_set(grid, int32_t(column), int32_t(row), &v);
    value_clear(&v);
}

int32_t csv_load_text(char* text, size_t size)
{
    if (!text || size == 0) return -1;
    const int64_t counted = csv_count_lines(text, size);
    const std::vector<Line> lines = csv_split_lines(text, size, counted);
    const int64_t width = lines.empty() ? 1 : csv_count_fields(lines[0]);
    if (width * counted > DS_GRID_MAX_CELLS) return -1;  // refused quietly: loading writes no log lines
    DsGrid* grid = ds_grid_new_detached(width, counted);
    if (!grid) return -1;
    for (size_t row = 0; row < lines.size(); ++row) csv_fill_row(grid, int64_t(row), lines[row]);
    const int32_t id = ds_slot_alloc(g_ds_grids);
    g_ds_grids.slots[id] = grid;
    return id;
}

int32_t csv_load_grid(const char* name)
{
    if (!name) return -1;
    size_t size = 0;
    uint8_t* bytes = nullptr;
    if (file_exists_save(name)) bytes = file_read_all_save(name, size);
    else if (file_exists_game(name)) bytes = file_read_all_game(name, size);
    if (!bytes) return -1;
    const int32_t id = csv_load_text(reinterpret_cast<char*>(bytes), size);
    mem_free(bytes);
    return id;
}

void builtin_csv_load(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    value_set_real(result, -1);
    if (argc < 1 || value_kind(&args[0]) != VALUE_STRING) {
        runtime_error("csv_load: the file name must be a string", false);
        return;
    }
    value_set_real(result, csv_load_grid(args[0].text && args[0].text->text ? args[0].text->text : nullptr));
}
