// system/highscore_table.cpp: the high-score table, its file and its built-ins.
#include "system/highscore_table.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "input/input_state.h"
#include "io/file_open.h"
#include "io/file_system.h"
#include "io/sandbox.h"
#include "runtime/builtin_args.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/value.h"

// Keeps the score table in one fixed array, best score first, and moves it between memory, a byte
// image and the save folder. Built-ins add to, read, draw or reset the array through the plain
// functions. highscore_add sets the dirty flag, and highscore_save does nothing without it, so a
// change made straight to the array is not written by itself. highscore_file_bytes and
// highscore_parse must agree on one layout: an eight-byte header, then per entry a name length,
// the name padded to four bytes, and the score.
HighScoreEntry g_highscores[HIGHSCORE_COUNT];
bool g_highscore_dirty = false;
int32_t g_highscore_last_position = 0;
std::string g_highscore_default_name;
HighscoreHooks g_highscore_hooks;

namespace {

// Values the table-display built-ins store; nothing shows them.
struct HighscoreAppearance {
    int32_t option_a = 0;
    bool option_b = false;
    std::string option_c_text;
    int32_t option_c_value = 0;
    int32_t option_d[3] = {};
    std::string strings[3];
    double table_ext[7] = {};
} g_appearance;

// Lowest byte first, whatever the machine's own order: HIGHSCORE_MAGIC leaves as 48 49 53 43.
void put_u32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Does no bounds check, so the caller must know that four bytes are there. The casts come before
// the shifts so that a high top byte is not shifted into the sign bit of an int.
uint32_t get_u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

void highscore_init()
{
    // Cleared before the reset, because the reset copies this name into the entries.
    g_highscore_default_name.clear();
    highscore_reset();
    g_highscore_dirty = false;
    g_highscore_last_position = 0;
}

void highscore_reset()
{
    for (HighScoreEntry& e : g_highscores) {
        e.name = g_highscore_default_name;
        e.score = 0;
    }
}

void highscore_add(const char* name, int32_t score)
{
    // Equal scores are passed over, so the older one keeps the better place: adding 30 to 50, 30,
    // 30, 0 lands at index 3. A score of 0 does not enter a freshly reset table.
    int i = 0;
    while (i < HIGHSCORE_COUNT && g_highscores[i].score >= score) ++i;
    if (i == HIGHSCORE_COUNT) return;
    // Runs from the bottom up so that each entry is moved on before it is overwritten; the last
    // one drops out.
    for (int j = HIGHSCORE_COUNT - 1; j > i; --j) g_highscores[j] = std::move(g_highscores[j - 1]);
    g_highscores[i].name = name ? name : "";
    g_highscores[i].score = score;
    // Counts from 0, while highscore_name and highscore_value take positions from 1.
    g_highscore_last_position = i;
    g_highscore_dirty = true;
}

std::string highscore_name(int position)
{
    return position >= 1 && position <= HIGHSCORE_COUNT ? g_highscores[position - 1].name : std::string();
}

int32_t highscore_value(int position)
{
    return position >= 1 && position <= HIGHSCORE_COUNT ? g_highscores[position - 1].score : 0;
}

std::vector<uint8_t> highscore_file_bytes()
{
    std::vector<uint8_t> out;
    put_u32(out, HIGHSCORE_MAGIC);
    // Holds the place of the total size, which is known and patched in only after the entries are
    // written.
    put_u32(out, 0);
    for (const HighScoreEntry& e : g_highscores) {
        put_u32(out, uint32_t(e.name.size()));
        // The stored length leaves out the padding. With "Player" first, the length sits at 8, the
        // name at 12 to 17, two filler bytes follow, and the score starts at 20.
        out.insert(out.end(), e.name.begin(), e.name.end());
        while (out.size() % 4) out.push_back(0xF0);
        put_u32(out, uint32_t(e.score));
    }
    const uint32_t size = uint32_t(out.size());
    for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(size >> (8 * i));
    return out;
}

bool highscore_parse(const uint8_t* bytes, size_t size)
{
    if (!bytes || size < 8 || get_u32(bytes) != HIGHSCORE_MAGIC) return false;
    const uint32_t total = get_u32(bytes + 4);
    // A cut file is refused here, before any entry is touched; extra bytes after the stated total
    // are ignored.
    if (size < total) return false;
    // The data ends where the file says it does; entries past that end keep their values.
    const size_t end = total;
    size_t at = 8;
    for (HighScoreEntry& e : g_highscores) {
        if (at + 4 > end) break;
        const uint32_t length = get_u32(bytes + at);
        // The limit is tested before the length is used in any offset. The entry loses its name
        // but keeps its score, and later entries stay as they were.
        if (length > HIGHSCORE_NAME_MAX) {
            e.name.clear();
            break;
        }
        const size_t name_at = at + 4;
        // Rounds up to the next multiple of four, matching the writer's padding: 12 + 6 + 3 is 21,
        // which becomes 20.
        const size_t score_at = (name_at + length + 3) & ~size_t(3);
        // Tested before either field is stored, so an entry cut short keeps its old name and score
        // together.
        if (score_at + 4 > end) break;
        e.name.assign(reinterpret_cast<const char*>(bytes + name_at), length);
        e.score = int32_t(get_u32(bytes + score_at));
        at = score_at + 4;
    }
    return true;
}

void highscore_load()
{
    size_t size = 0;
    uint8_t* bytes = file_read_all_save(HIGHSCORE_FILE_NAME, size);
    if (!bytes) return;
    highscore_parse(bytes, size);
    mem_free(bytes);
    g_highscore_dirty = false;
}

void highscore_save()
{
    if (!g_highscore_dirty) return;
    const std::string path = path_resolve_save(HIGHSCORE_FILE_NAME);
    // The dirty flag stays set on this return and on a failed write, so a later call tries again.
    if (path.empty()) {
        g_log_error->print("The high-score table cannot be saved: no save folder\n");
        return;
    }
    path_create_parent_directories(path.c_str());
    const std::vector<uint8_t> bytes = highscore_file_bytes();
    // Written beside the file and renamed over it: the old table stays whole until the new one is.
    if (!file_replace_all(path.c_str(), bytes.data(), bytes.size())) {
        g_log_error->print("The high-score table cannot be saved to %s: %s\n", path.c_str(), std::strerror(errno));
        return;
    }
    g_highscore_dirty = false;
}

#define HB(name)                                                                                  \
    void name([[maybe_unused]] ScriptValue* result, ScriptObject*, ScriptObject*,                 \
              [[maybe_unused]] int32_t argc, [[maybe_unused]] const ScriptValue* args)

HB(builtin_highscore_add) { highscore_add(arg_string(args, 0), arg_int(args, 1)); }

HB(builtin_highscore_add_current)
{
    const int32_t score = g_highscore_hooks.current_score ? g_highscore_hooks.current_score() : 0;
    highscore_add(HIGHSCORE_CURRENT_NAME, score);
    input_clear();
}

HB(builtin_highscore_clear) { highscore_reset(); }
HB(builtin_highscore_value) { value_set_real(result, highscore_value(arg_int(args, 0))); }
HB(builtin_highscore_name) { value_set_string(result, highscore_name(arg_int(args, 0)).c_str()); }

HB(builtin_highscore_show)
{
    const int32_t x1 = arg_int(args, 0), y1 = arg_int(args, 1), x2 = arg_int(args, 2), y2 = arg_int(args, 3);
    if (!g_highscore_hooks.draw_text) return;
    // Whole-number division: 0 to 205 gives a step of 20 and rows at 0, 20 and on to 180, so the
    // last row starts above y2.
    const int32_t step = (y2 - y1) / HIGHSCORE_COUNT;
    int32_t y = y1;
    for (int p = 1; p <= HIGHSCORE_COUNT; ++p, y += step) {
        const std::string name = highscore_name(p);
        const std::string score = std::to_string(highscore_value(p));
        g_highscore_hooks.draw_text(x1, y, name.c_str());
        const double w = g_highscore_hooks.text_width ? g_highscore_hooks.text_width(score.c_str()) : 0.0;
        // Subtracting the width makes the scores end at x2: with x2 at 300 and a width of 40 the
        // text starts at 260. Without a width hook it starts at x2.
        g_highscore_hooks.draw_text(x2 - w, y, score.c_str());
    }
}

HB(builtin_highscore_show_table) { input_clear(); }

HB(builtin_highscore_show_table_ext)
{
    // Arguments that were not given leave their slots with the values of an earlier call.
    for (int i = 0; i < 7 && i < argc; ++i) g_appearance.table_ext[i] = arg_double(args, i);
    input_clear();
}

HB(builtin_highscore_set_option_a) { g_appearance.option_a = arg_int(args, 0); }
HB(builtin_highscore_set_option_b) { g_appearance.option_b = arg_bool(args, 0); }

HB(builtin_highscore_set_option_c)
{
    g_appearance.option_c_text = arg_string(args, 0);
    g_appearance.option_c_value = arg_int(args, 1);
}

HB(builtin_highscore_set_option_d)
{
    for (int i = 0; i < 3; ++i) g_appearance.option_d[i] = arg_int(args, i);
}

HB(builtin_highscore_set_strings)
{
    for (int i = 0; i < 3; ++i) g_appearance.strings[i] = arg_string(args, i);
    // The second text becomes the name that the next highscore_reset writes; entries already in
    // the table keep theirs.
    g_highscore_default_name = g_appearance.strings[1];
}
