// audio/legacy_music.cpp: the older sound path's music player over the command interpreter.
#include "audio/legacy_music.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/audio_engine.h"
#include "audio/command_device.h"
#include "audio/legacy_sound.h"
#include "io/sandbox.h"
#include "runtime/log.h"

// Plays one piece of background music by sending text commands to the interpreter under an alias
// built from g_music_alias. A play request stops the music asked for before, remembers the file
// name, resolves the path and sends the opening commands, then the volume. A command that fails is
// logged and its error text kept in g_mci_error_text, and the later ones still go out. Status,
// pause, resume and closing commands address whatever number g_music_alias holds at that moment.
int32_t g_music_alias = 0;
char g_music_file[MUSIC_FILE_SIZE] = {};
char g_mci_error_text[1024] = {};

namespace {

// Sends one command of the music player; a failure is logged with its context and the next
// command still goes out.
bool music_send(const char* context, const char* command, char* reply = nullptr, size_t reply_size = 0)
{
    const int32_t error = g_command_sender_test_seam(command, reply, reply_size);
    if (error == COMMAND_OK) return true;
    std::snprintf(g_mci_error_text, sizeof g_mci_error_text, "%s", command_error_text(error));
    if (g_log_debug) g_log_debug->print("Music: %s: %s\n", context, g_mci_error_text);
    return false;
}

// Formats a command for the current alias; false (logged) when it does not fit.
template <class... A>
bool format(char (&out)[MUSIC_COMMAND_SIZE], const char* pattern, A... args)
{
    const int n = std::snprintf(out, sizeof out, pattern, args...);
    // snprintf returns the length the full text would have had, so 1024 or more means the text was
    // cut. A cut command could name a different file or device.
    if (n < 0 || size_t(n) >= sizeof out) {
        if (g_log_debug) g_log_debug->print("Music: a command does not fit its buffer; not sent\n");
        return false;
    }
    return true;
}

std::string status_mode()
{
    char command[MUSIC_COMMAND_SIZE];
    // Zeroed so that a query without an answer gives an empty string, which matches none of the
    // mode words.
    char reply[1024] = {};
    if (!format(command, "status music%d mode", g_music_alias)) return "";
    music_send("status", command, reply, sizeof reply);
    return reply;
}

bool set_music_file(const char* name)
{
    // The terminator takes one of the 260 bytes, so the longest name kept has 259 characters.
    if (std::strlen(name) >= sizeof g_music_file) {
        if (g_log_debug) g_log_debug->print("Music: the file name %s is too long; not played\n", name);
        g_music_file[0] = 0;
        return false;
    }
    std::snprintf(g_music_file, sizeof g_music_file, "%s", name);
    return true;
}

}  // namespace

bool legacy_music_mp3_name(const char* name, char* out, size_t out_size)
{
    std::string s = name ? name : "";
    const size_t slash = s.find_last_of("/\\");
    // A dot counts as the start of an extension only after the last slash: "music/tune.mid"
    // becomes "music/tune.mp3", while "disc.1/tune" becomes "disc.1/tune.mp3".
    const size_t dot = s.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) s.erase(dot);
    s += ".mp3";
    if (s.size() >= out_size) return false;
    std::memcpy(out, s.c_str(), s.size() + 1);
    return true;
}

void legacy_music_play_mp3(const char* name, bool loop)
{
    if (g_audio_off || !name) return;
    // Has to come before set_music_file, because stopping clears the remembered name.
    if (g_music_file[0]) legacy_music_stop();
    if (!set_music_file(name)) return;
    legacy_music_open(name, loop);
}

void legacy_music_play_midi(const char* name, bool loop)
{
    if (g_audio_off || !name) return;
    if (g_music_file[0]) legacy_music_stop();
    char mp3[MUSIC_FILE_SIZE];
    if (!legacy_music_mp3_name(name, mp3, sizeof mp3)) {
        if (g_log_debug) g_log_debug->print("Music: the file name %s is too long; not played\n", name);
        return;
    }
    if (!set_music_file(mp3)) return;
    legacy_music_open(g_music_file, loop);
}

void legacy_music_stop()
{
    if (g_audio_off) return;
    g_music_file[0] = 0;
    legacy_music_close();
}

void legacy_music_open(const char* path, bool loop)
{
    // Every path goes through the sandbox: a path it refuses (or one too long) plays nothing.
    const std::string full = path_resolve_game(path);
    if (full.empty() || full.size() >= MUSIC_COMMAND_SIZE) {
        if (g_log_debug) g_log_debug->print("Music: %s is not a file the game may open\n", path);
        return;
    }
    // If the open fails the number stays taken. The commands that follow then name an alias the
    // interpreter does not know and are refused, with a log line for each.
    g_music_alias += 1;
    const int32_t n = g_music_alias;
    char command[MUSIC_COMMAND_SIZE];
    if (format(command, "open \"%s\" alias music%d", full.c_str(), n)) music_send("open", command);
    if (format(command, "set music%d time format milliseconds", n)) music_send("set-up", command);
    if (format(command, "cue music%d output", n)) music_send("set-up", command);
    if (format(command, loop ? "play music%d repeat" : "play music%d", n)) music_send("play", command);
    // Sent after the open, since the interpreter needs an existing device to set a volume on.
    legacy_music_set_volume(g_legacy_music_volume);
}

void legacy_music_set_volume(float volume)
{
    if (g_music_alias == 0) return;
    // Truncated, not rounded: 0.5 gives 500, while 0.7 gives 699, because the nearest float to 0.7
    // lies just below it.
    const int32_t scaled = int32_t(std::trunc(double(volume) * 1000.0));
    char command[MUSIC_COMMAND_SIZE];
    if (!format(command, "setaudio music%d volume to %d", g_music_alias, scaled)) return;
    const int32_t error = g_command_sender_test_seam(command, nullptr, 0);
    if (error == COMMAND_OK) return;
    std::snprintf(g_mci_error_text, sizeof g_mci_error_text, "%s", command_error_text(error));
    if (g_log_debug) g_log_debug->print("Music: volume %g (%d): %s\n", double(volume), int(scaled), g_mci_error_text);
}

bool legacy_music_is_active()
{
    const std::string mode = status_mode();
    return mode == MODE_PLAYING || mode == MODE_PAUSED;
}

bool legacy_music_is_playing()
{
    if (g_audio_off) return false;
    return status_mode() == MODE_PLAYING;
}

void legacy_music_close()
{
    if (g_music_alias == 0 || !legacy_music_is_active()) return;
    char command[MUSIC_COMMAND_SIZE];
    if (format(command, "stop music%d", g_music_alias)) music_send("stop", command);
    // The device must still be open for stop and seek, so close comes last.
    if (format(command, "seek music%d to start", g_music_alias)) music_send("seek", command);
    if (format(command, "close music%d", g_music_alias)) music_send("close", command);
    // The next open counts from 1 again.
    g_music_alias = 0;
}

void legacy_music_shutdown() { legacy_music_close(); }

// With no music open this addresses music0. The player's numbering starts at 1, so the interpreter
// answers that no such device is open.
void legacy_music_pause()
{
    char command[MUSIC_COMMAND_SIZE];
    if (format(command, "pause music%d", g_music_alias)) music_send("pause", command);
}

void legacy_music_resume()
{
    char command[MUSIC_COMMAND_SIZE];
    if (format(command, "resume music%d", g_music_alias)) music_send("resume", command);
}

void legacy_music_reset() { g_music_file[0] = 0; }

// Nothing to do once a frame or when the data file opens: the interpreter plays on its own thread.
void legacy_music_frame_hook() {}
