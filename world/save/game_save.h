// world/save/game_save.h: saving the whole running game into one stream of typed elements, and loading
// one: the load is queued and applied at the start of the next step, after the whole stream has
// been read and checked (version, this game's id, counts against the bytes left, asset indices,
// nothing after the last element). A stream that fails the check changes nothing; its error goes
// to the error channel. Layout: docs/format.md, "Saved games".
#pragma once
#include <cstdint>
#include <string>

/// The version word a saved game begins with.
inline constexpr int32_t GAME_SAVE_VERSION = 852;
/// The first size of the buffer a file save is made in.
inline constexpr int32_t GAME_SAVE_BUFFER_SIZE = 0x20000;

/// The three caption slots and the meter, as the save header carries them (the built-in
/// variables that show and set them read and write these).
struct GameCaption {
    bool show = false;
    std::string text;
};
extern GameCaption g_game_captions[3];
extern bool g_caption_changed;
extern double g_game_meter;
/// The caption slots as every game starts: only the second shown, no texts, nothing changed.
void game_captions_reset();

/// A buffer index queued for loading (-1 none); the buffer a file load made (-1 none), deleted
/// once its load is applied or refused; the version word of the last header read; the file named
/// by the last load request of the room-request path.
extern int32_t g_pending_load_buffer;
extern int32_t g_load_file_buffer;
extern int32_t g_saved_game_version;
extern std::string g_save_file_name;

/// Saves into buffer `index` at its position. A growing buffer takes the whole save; one that keeps
/// its size takes it only when the whole stream lies between its position and its end, and is
/// otherwise left as it was. False, with a line on the error channel, when the save was not made
/// (that, a missing buffer, or a growing buffer that cannot grow to hold it).
bool game_save_to_buffer(int32_t index);
/// Saves into a file of the save folder, through a temporary file renamed into place. False,
/// with a line on the error channel and no file left behind, when the save cannot be written.
bool game_save_file(const char* name);
/// Reads a file (the save folder's when it is there, else the game folder's) into a new buffer
/// and queues it. False (a log line) for a missing name or file, or while a file load is pending.
bool game_load_file(const char* name);
/// Queues a load from an existing buffer (read from its start to its used size). False while a
/// file load is pending or when the buffer does not exist.
bool game_load_buffer(int32_t index);
/// At the start of a step: checks and applies a queued load. True when one was applied.
bool game_load_pending_apply();
/// The -300 room request: no request, input cleared, the file of g_save_file_name loaded.
void game_load_requested();
int32_t saved_game_version();
/// Forgets a queued load, deleting a file load's buffer (each pass of the restart loop, and tests).
void game_load_pending_reset();

/// Reads and checks a whole saved stream without changing anything; false with `error` set.
bool game_save_check(const uint8_t* bytes, int32_t size, std::string& error);
