// system/highscore_table.h: the table of the ten best scores with a name each, its file in the
// per-user save folder (docs/format.md) and its built-ins.
//
// The table is reset at start-up, loaded when the built-ins are registered, changed and drawn by
// built-ins, and written back at shut-down when it changed: into a temporary file renamed over the
// old one, so a failed or cut write never leaves a damaged file behind.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ScriptValue;
struct ScriptObject;

inline constexpr int HIGHSCORE_COUNT = 10;
inline constexpr uint32_t HIGHSCORE_MAGIC = 0x43534948;  ///< "HISC"
inline constexpr uint32_t HIGHSCORE_NAME_MAX = 256;      ///< a longer stored name ends the load
inline constexpr const char* HIGHSCORE_FILE_NAME = "highscores.dat";
/// The name `highscore_add_current` enters.
inline constexpr const char* HIGHSCORE_CURRENT_NAME = "Player";

struct HighScoreEntry {
    std::string name;  ///< empty: no name
    int32_t score = 0;
};

extern HighScoreEntry g_highscores[HIGHSCORE_COUNT];  ///< best first
extern bool g_highscore_dirty;
extern int32_t g_highscore_last_position;
extern std::string g_highscore_default_name;

/// What the table needs of the drawing and the game; the program installs them at start-up.
struct HighscoreHooks {
    void (*draw_text)(double x, double y, const char* text) = nullptr;
    double (*text_width)(const char* text) = nullptr;
    /// The game's current score (0 while nothing is installed).
    int32_t (*current_score)() = nullptr;
};
extern HighscoreHooks g_highscore_hooks;

/// Start-up: the reset table, not dirty, the default name forgotten.
void highscore_init();
/// Reads the file when it exists, is ours and is whole (see docs/format.md); not dirty after.
void highscore_load();
/// Writes the file when the table is dirty; a failure is logged and leaves the old file whole.
void highscore_save();
/// Every name the default name, every score 0; the dirty flag stays.
void highscore_reset();
/// Enters the score below every entry that is at least as good; nothing when none is worse.
void highscore_add(const char* name, int32_t score);
/// Position 1..10; an empty text or 0 outside.
std::string highscore_name(int position);
int32_t highscore_value(int position);

/// The file's bytes for the table as it stands.
std::vector<uint8_t> highscore_file_bytes();
/// Loads the table from file bytes; false (table untouched) when the bytes are not a whole file.
bool highscore_parse(const uint8_t* bytes, size_t size);

#define HIGHSCORE_BUILTIN(name) \
    void name(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args)
HIGHSCORE_BUILTIN(builtin_highscore_add);
HIGHSCORE_BUILTIN(builtin_highscore_add_current);
HIGHSCORE_BUILTIN(builtin_highscore_clear);
HIGHSCORE_BUILTIN(builtin_highscore_value);
HIGHSCORE_BUILTIN(builtin_highscore_name);
HIGHSCORE_BUILTIN(builtin_highscore_show);
HIGHSCORE_BUILTIN(builtin_highscore_show_table);
HIGHSCORE_BUILTIN(builtin_highscore_show_table_ext);
HIGHSCORE_BUILTIN(builtin_highscore_set_option_a);
HIGHSCORE_BUILTIN(builtin_highscore_set_option_b);
HIGHSCORE_BUILTIN(builtin_highscore_set_option_c);
HIGHSCORE_BUILTIN(builtin_highscore_set_option_d);
HIGHSCORE_BUILTIN(builtin_highscore_set_strings);
#undef HIGHSCORE_BUILTIN
