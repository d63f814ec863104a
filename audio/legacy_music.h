// audio/legacy_music.h: the older sound path's music player. It plays one music file at a time
// under a numbered alias of the command interpreter (audio/command_device.h), sending its commands
// in a fixed order: open, two set-up commands, play (looping or once), volume; status queries; three
// closing commands.
//
// Paths are resolved through the game's sandbox; a path or command that does not fit its buffer
// is refused (logged, nothing sent), never cut.
#pragma once
#include <cstddef>
#include <cstdint>

/// Buffer sizes: the music file name, and the full path and each command text.
constexpr size_t MUSIC_FILE_SIZE = 260;
constexpr size_t MUSIC_COMMAND_SIZE = 1024;

/// Number of the last alias opened; 0 = no music open.
extern int32_t g_music_alias;
/// The music file last asked for (after the .mid → .mp3 replacement); empty = no music.
extern char g_music_file[MUSIC_FILE_SIZE];
/// The last error text of the interpreter.
extern char g_mci_error_text[1024];

void legacy_music_play_mp3(const char* name, bool loop);
/// Plays the .mp3 of the same name as a .mid or .midi file (the whole extension is replaced).
void legacy_music_play_midi(const char* name, bool loop);
void legacy_music_stop();
void legacy_music_open(const char* path, bool loop);
void legacy_music_set_volume(float volume);
bool legacy_music_is_active();
bool legacy_music_is_playing();
void legacy_music_close();
void legacy_music_shutdown();
/// Pause and resume the current alias's music: one command each (a failure is logged).
void legacy_music_pause();
void legacy_music_resume();
/// Forgets the music file (start-up of the manager); the alias numbering is kept.
void legacy_music_reset();
void legacy_music_frame_hook();

/// `name` with its extension (from the last '.' of the file part) replaced by "mp3"; false when
/// the result does not fit `out`.
bool legacy_music_mp3_name(const char* name, char* out, size_t out_size);
