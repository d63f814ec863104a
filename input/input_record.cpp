// input/input_record.cpp: the input recording file, written and read one field at a time.
#include "input/input_record.h"

#include "input/input_state.h"
#include "io/file_open.h"
#include "runtime/log.h"

FILE* g_input_record_file = nullptr;
bool g_input_record_on = false, g_input_playback_on = false;
std::string g_input_record_path;

namespace {

// One field of a frame: where it lives in the frame copy and its size in the file.
struct Field {
    void* data;
    size_t size;
};

constexpr int FIELD_COUNT = 17;

// The fields in file order. Multi-byte words are stored little-endian, as this machine holds them.
void frame_fields(Field (&f)[FIELD_COUNT])
{
    InputFrameState& s = g_input;
    int n = 0;
    f[n++] = {&s.last_char, 4};
    f[n++] = {s.typed_text, sizeof s.typed_text};
    f[n++] = {&s.last_key, 4};
    f[n++] = {&s.current_key, 4};
    f[n++] = {s.key_down, sizeof s.key_down};
    f[n++] = {s.key_released, sizeof s.key_released};
    f[n++] = {s.key_pressed, sizeof s.key_pressed};
    f[n++] = {s.last_button, sizeof s.last_button};
    f[n++] = {s.current_button, sizeof s.current_button};
    f[n++] = {s.button_down, sizeof s.button_down};
    f[n++] = {s.button_released, sizeof s.button_released};
    f[n++] = {s.button_pressed, sizeof s.button_pressed};
    f[n++] = {s.wheel_up, sizeof s.wheel_up};
    f[n++] = {s.wheel_down, sizeof s.wheel_down};
    f[n++] = {&s.cursor_x, 8};  // cursor x and y, adjacent
    f[n++] = {&s.mouse_x, 4};
    f[n++] = {&s.mouse_y, 4};
}
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the recording file is little-endian");

bool is_scalar_value(uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// A file's text may be anything: end it at the longest text and keep only Unicode scalar values,
// so no reader runs past the array or meets a code point it cannot encode.
void typed_text_sanitise()
{
    uint32_t* t = g_input.typed_text;
    int out = 0;
    for (int i = 0; i < TYPED_TEXT_MAX && t[i] != 0; ++i)
        if (is_scalar_value(t[i])) t[out++] = t[i];
    t[out] = 0;
    t[TYPED_TEXT_MAX] = 0;
}

}  // namespace

bool input_record_open()
{
    input_record_close();
    if (!g_input_record_on && !g_input_playback_on) return false;
    if (g_input_record_path.empty()) return false;
    if (g_input_playback_on) g_input_record_on = false;
    g_input_record_file = file_open_utf8(g_input_record_path.c_str(), g_input_playback_on ? "rb" : "wb");
    if (!g_input_record_file) {
        g_log_error->print("Cannot open the input %s file %s\n", g_input_playback_on ? "playback" : "recording",
                           g_input_record_path.c_str());
        return false;
    }
    std::setvbuf(g_input_record_file, nullptr, _IONBF, 0);
    return true;
}

void input_record_frame()
{
    if (!g_input_record_file || !g_input_record_on) return;
    Field fields[FIELD_COUNT];
    frame_fields(fields);
    bool ok = true;
    for (const Field& f : fields) ok = ok && std::fwrite(f.data, 1, f.size, g_input_record_file) == f.size;
    ok = ok && std::fflush(g_input_record_file) == 0;
    if (ok) return;
    g_log_error->print("Writing the input recording %s failed: recording stopped\n", g_input_record_path.c_str());
    input_record_close();
    g_input_record_on = false;
}

void input_playback_frame()
{
    FILE* file = g_input_record_file;
    if (!file || std::feof(file)) return;
    Field fields[FIELD_COUNT];
    frame_fields(fields);
    // Read straight into the frame copy: a frame cut short by the end of the file fills its
    // complete fields and the bytes it holds of the field it ends in; the rest keeps the last frame.
    for (const Field& f : fields)
        if (std::fread(f.data, 1, f.size, file) != f.size) break;
    typed_text_sanitise();
}

void input_record_close()
{
    if (g_input_record_file) std::fclose(g_input_record_file);
    g_input_record_file = nullptr;
}
