// draw/model_text.cpp: writing and reading the model text form.
#include "draw/model_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "draw/model.h"
#include "io/buffer.h"
#include "io/buffer_table.h"
#include "io/file_open.h"

namespace {

// Turns a recorded model into lines of text and back, for files and for script buffers. Both
// savers write the version, the count and then the lines from model3d_command_line; both loaders
// gather bytes and hand them to model3d_parse, which splits them with next_line and reads each
// with parse_command. Writer and reader ask model3d_value_is_integer about each slot, so they
// agree on its type. Loading clears the model before the source is opened or checked, so a failed
// load leaves it empty.
constexpr const char* VERSION_LINE = "100";

// NUL counts as a line end so that the strings in a buffer split like the lines of a file. A CR LF
// pair just makes an empty line, which next_line skips.
bool is_line_end(uint8_t c) { return c == '\r' || c == '\n' || c == 0; }

/// The next non-empty line of the text, or false at its end.
bool next_line(const uint8_t* data, size_t size, size_t& pos, std::string& line)
{
    while (pos < size && is_line_end(data[pos])) ++pos;
    if (pos >= size) return false;
    const size_t start = pos;
    while (pos < size && !is_line_end(data[pos])) ++pos;
    line.assign(reinterpret_cast<const char*>(data + start), pos - start);
    return true;
}

/// The atoi rule: leading white space, an optional sign, digits; 0 when none; clamped to int32.
int64_t leading_integer(const std::string& s)
{
    errno = 0;
    // strtoll stops at its own limits on overflow, so the two tests below clamp even a number with
    // far too many digits.
    const long long v = std::strtoll(s.c_str(), nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return v;
}

int32_t truncate_int(double d)
{
    if (!(d == d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return int32_t(d);
}

void parse_command(const std::string& line, Model3dCommand& c)
{
    const char* p = line.c_str();
    char* end = nullptr;
    const long long type = std::strtoll(p, &end, 10);
    // Without a leading number the type is 0 and p does not move, so the values are read from the
    // start of the line.
    c.type = end == p ? 0u : uint32_t(type);
    p = end;
    for (int k = 0; k < MODEL_COMMAND_VALUES; ++k) {
        const double d = std::strtod(p, &end);
        // After text that is no number p stays put, so the remaining values are 0 as well: "2 1.5
        // x 3" gives 1.5 and then nine zeros.
        const double value = end == p ? 0.0 : d;  // a missing number reads as 0
        p = end;
        if (model3d_value_is_integer(c.type, k))
            c.value[k].i = truncate_int(value);
        else
            c.value[k].f = float(value);
    }
}

std::string header_text(size_t count) { return std::to_string(count); }

}  // namespace

std::string model3d_command_line(const Model3d& m, size_t i)
{
    const Model3dCommand& c = m.commands[i];
    // Ample room: the type takes at most 10 characters and each value at most 16 with its space,
    // about 170 in all. A MODEL_VERTEX at (1, 2.5, 0) becomes "2 1 2.5 0 0 0 0 0 0 0 0".
    char text[512];
    int n = std::snprintf(text, sizeof text, "%u", unsigned(c.type));
    for (int k = 0; k < MODEL_COMMAND_VALUES && n > 0 && size_t(n) < sizeof text; ++k) {
        if (model3d_value_is_integer(c.type, k))
            n += std::snprintf(text + n, sizeof text - size_t(n), " %d", int(c.value[k].i));
        else
            n += std::snprintf(text + n, sizeof text - size_t(n), " %.9g", double(c.value[k].f));
    }
    return text;
}

bool model3d_parse(Model3d& m, const uint8_t* data, size_t size)
{
    model3d_clear(m);
    if (!data || size == 0) return false;
    size_t pos = 0;
    std::string line;
    // The match is exact, so "100" followed by a space is refused.
    if (!next_line(data, size, pos, line) || line != VERSION_LINE) return false;
    int64_t count = 0;
    if (next_line(data, size, pos, line)) count = leading_integer(line);
    // A missing, zero or negative count is a valid model without commands, not a failure.
    if (count <= 0) return true;
    // The count is only a promise: the commands are as many as the lines that follow, at most it.
    while (int64_t(m.commands.size()) < count && next_line(data, size, pos, line)) {
        Model3dCommand c;
        parse_command(line, c);
        m.commands.push_back(c);
    }
    return true;
}

bool model3d_save_file(int32_t index, const char* path)
{
    const Model3d* m = model3d_get(index);
    if (!m || !path) return false;
    // Binary mode keeps the line ends as plain LF on Windows too.
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    std::string text = std::string(VERSION_LINE) + "\n" + header_text(m->commands.size()) + "\n";
    for (size_t i = 0; i < m->commands.size(); ++i) text += model3d_command_line(*m, i) + "\n";
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first in the expression so that the file is closed even after a short write;
    // its result counts because buffered data may only fail to reach the disk at that point.
    return std::fclose(f) == 0 && ok;
}

bool model3d_load_file(int32_t index, const char* path)
{
    Model3d* m = model3d_get(index);
    if (!m) return false;
    model3d_clear(*m);
    FILE* f = path ? file_open_regular_for_reading(path) : nullptr;
    if (!f) return false;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return model3d_parse(*m, bytes.data(), bytes.size());
}

bool model3d_save_buffer(int32_t index, int32_t buffer)
{
    const Model3d* m = model3d_get(index);
    Buffer* b = buffer_get(buffer);
    if (!m || !b) return false;
    buffer_write_string(b, VERSION_LINE);
    buffer_write_string(b, header_text(m->commands.size()).c_str());
    for (size_t i = 0; i < m->commands.size(); ++i) buffer_write_string(b, model3d_command_line(*m, i).c_str());
    b->seek(0, 0);
    return true;
}

bool model3d_load_buffer(int32_t index, int32_t buffer)
{
    Model3d* m = model3d_get(index);
    if (!m) return false;
    model3d_clear(*m);
    const Buffer* b = buffer_get(buffer);
    if (!b) return false;
    // Reads the used bytes from the start of the buffer, whatever its current position. A used
    // size of 0 or less is passed as 0, which model3d_parse refuses.
    return model3d_parse(*m, b->data, size_t(b->used_size > 0 ? b->used_size : 0));
}
