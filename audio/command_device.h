// audio/command_device.h: a small command interpreter for media devices, the target of the
// music player, the CD routines and the script's device-command built-in.
//
// Commands are words separated by spaces (a path may be given in double quotes):
//   open "<path>" alias <name>          opens an MP3 file (resolved through the game's sandbox)
//   set <name> time format milliseconds  first set-up command (accepted, nothing else changes)
//   cue <name> output                    second set-up command (decodes the start of the file)
//   play <name> [repeat]                 plays from the start, looping with "repeat"
//   setaudio <name> volume to <0..1000>  volume in thousandths
//   status <name> mode                   answers "playing", "paused" or "stopped"
//   pause <name>, resume <name>, stop <name>, seek <name> to start, close <name>
//   open cdaudio, close cdaudio, status cdaudio media present ("false"), and any other command
//   addressed to cdaudio, which answers the error "no disc".
//
// The music is decoded with libmpg123 on a thread of its own into two mixer buffers queued on one
// mixer source of the current context. Main thread only (the decoding thread is the device's own).
#pragma once
#include <cstddef>
#include <cstdint>

/// Error codes (0 = success).
enum CommandError : int32_t {
    COMMAND_OK = 0,
    COMMAND_UNKNOWN = 1,       ///< not a command of the interpreter
    COMMAND_BAD_ARGUMENT = 2,  ///< missing or malformed argument
    COMMAND_NO_ALIAS = 3,      ///< no device is open under that name
    COMMAND_ALIAS_TAKEN = 4,
    COMMAND_FILE = 5,          ///< the file is refused by the sandbox, missing or not MP3
    COMMAND_NO_DISC = 6,       ///< CD audio: no disc is present
    COMMAND_TOO_LONG = 7,      ///< the reply does not fit its buffer
};

/// The mode words of the status query.
constexpr const char* MODE_PLAYING = "playing";
constexpr const char* MODE_PAUSED = "paused";
constexpr const char* MODE_STOPPED = "stopped";

/// Sends one command; the reply (cleared first) goes to `reply` (`reply_size` bytes; may be null
/// with size 0). Answers a CommandError.
int32_t command_send(const char* command, char* reply, size_t reply_size);
/// The error text of a code (never null).
const char* command_error_text(int32_t code);
/// Closes every open device and stops its decoding thread (shut-down and tests).
void command_devices_close_all();
/// The mixer source playing the device opened under `alias` (0 when none): the decoding benchmark
/// reads it.
int32_t command_device_source(const char* alias);

/// Where the music player and the CD routines send their commands: the interpreter above unless
/// a test puts its own double here.
extern int32_t (*g_command_sender_test_seam)(const char* command, char* reply, size_t reply_size);
