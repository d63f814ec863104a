// audio/cd_audio.cpp: CD-audio routines over the command interpreter.
#include "audio/cd_audio.h"

#include <cstdio>
#include <cstring>

#include "audio/command_device.h"
#include "runtime/log.h"

namespace {

// Turns CD-audio requests into text commands for the media interpreter and reads the answers back
// as numbers or yes/no values. The commands go through send, which leaves the answer in the shared
// buffer g_reply, so a reply has to be used before the next command overwrites it. Routines that
// need a disc open the device and ask for the disc first. The time format is shared state too: a
// routine picks milliseconds or tmsf before the command that depends on it.
constexpr const char* PREPARE = "open cdaudio";
constexpr const char* FORMAT_A = "set cdaudio time format milliseconds";
constexpr const char* FORMAT_B = "set cdaudio time format tmsf";
constexpr const char* LENGTH_SETUP = "set cdaudio time format milliseconds";
constexpr const char* CLOSE_COMMAND = "close cdaudio";

// The reply of the last command (20 bytes, as the routines read it).
char g_reply[20];

void send(const char* command)
{
    // With the buffer emptied first, a command that writes no reply reads as no text: a comparison
    // fails and a number comes out as 0, instead of repeating the last answer.
    g_reply[0] = 0;
    const int32_t error = g_command_sender_test_seam(command, g_reply, sizeof g_reply);
    if (error != COMMAND_OK && g_log_debug)
        g_log_debug->print("CD audio: %s: %s\n", command, command_error_text(error));
}

void prepare() { send(PREPARE); }

bool present()
{
    send("status cdaudio media present");
    return std::strcmp(g_reply, "true") == 0;
}

int32_t query(const char* command)
{
    send(command);
    return cd_reply_int(g_reply);
}

// Two characters of the reply at `at` read as an integer.
int32_t field(int32_t at)
{
    // The added terminator ends the pair, so for "03::02:15" field(4) parses just "02".
    char two[3] = {g_reply[at], g_reply[at + 1], 0};
    return cd_reply_int(two);
}

}  // namespace

int32_t cd_reply_int(const char* reply)
{
    const char* p = reply;
    while (*p == ' ') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // The 64-bit sum has room for one digit past the 32-bit range: the loop stops once n reaches
    // INT32_MAX, and the clamp below turns "9999999999" into 2147483647.
    int64_t n = 0;
    while (*p >= '0' && *p <= '9' && n < INT32_MAX) n = n * 10 + (*p++ - '0');
    if (n > INT32_MAX) n = INT32_MAX;
    return int32_t(negative ? -n : n);
}

bool cd_is_present()
{
    prepare();
    return present();
}

int32_t cd_track_count()
{
    prepare();
    return present() ? query("status cdaudio number of tracks") : 0;
}

int32_t cd_total_length()
{
    prepare();
    send(LENGTH_SETUP);
    if (!present()) return 0;
    const int32_t length = query("status cdaudio length");
    send(FORMAT_B);
    return length;
}

int32_t cd_position()
{
    prepare();
    send(FORMAT_A);
    if (!present()) return 0;
    const int32_t position = query("status cdaudio position");
    send(FORMAT_B);
    return position;
}

int32_t cd_track_length(int32_t track)
{
    prepare();
    if (track <= 0) return 0;
    prepare();
    const int32_t count = present() ? query("status cdaudio number of tracks") : 0;
    if (count < track) return 0;
    send(FORMAT_A);
    int32_t length = 0;
    if (present()) {
        char command[256];
        std::snprintf(command, sizeof command, "status cdaudio length track %d", track);
        length = query(command);
    }
    send(FORMAT_B);
    return length;
}

int32_t cd_current_track()
{
    prepare();
    send(FORMAT_B);
    if (!present()) return 0;
    send("status cdaudio position");
    return g_reply[0] ? field(0) : 0;
}

int32_t cd_track_position()
{
    prepare();
    send(FORMAT_B);
    if (!present()) return 0;
    send("status cdaudio position");
    const size_t n = std::strlen(g_reply);
    // In "03::02:15" the minutes start at index 4 and the seconds at 7, giving 2 * 60000 + 15 *
    // 1000 = 135000. A shorter reply counts its missing parts as 0.
    const int32_t minutes = n >= 5 ? field(4) : 0;
    const int32_t seconds = n >= 8 ? field(7) : 0;
    return minutes * 60000 + seconds * 1000;
}

bool cd_is_playing()
{
    prepare();
    if (!present()) return false;
    send("status cdaudio mode");
    return std::strcmp(g_reply, MODE_PLAYING) == 0;
}

bool cd_mode_test()
{
    prepare();
    if (!present()) return false;
    send("status cdaudio mode");
    return std::strcmp(g_reply, MODE_PAUSED) == 0 || std::strcmp(g_reply, MODE_STOPPED) == 0;
}

void cd_play_tracks(int32_t first, int32_t last)
{
    if (!cd_is_present()) return;
    send(FORMAT_B);
    if (last < first) return;
    if (first <= 0) first = 1;
    char command[256];
    // In tmsf a bare number as the end means the start of that track, so tracks 2 to 4 of a
    // 10-track disc become "from 2 to 5" and track 4 plays whole. When the last track is included
    // there is no later one to name, and the end is left out.
    if (last < cd_track_count())
        std::snprintf(command, sizeof command, "play cdaudio from %d to %d", first, last + 1);
    else
        std::snprintf(command, sizeof command, "play cdaudio from %d", first);
    send(command);
}

void cd_set_position(int32_t position)
{
    if (!cd_is_present()) return;
    send(FORMAT_A);
    char command[256];
    // cd_is_playing sends commands of its own here, but none of them changes the time format set
    // above.
    std::snprintf(command, sizeof command, cd_is_playing() ? "play cdaudio from %d" : "seek cdaudio to %d", position);
    send(command);
    send(CLOSE_COMMAND);
}

void cd_set_track_position(int32_t t)
{
    if (!cd_is_present()) return;
    const int32_t track = cd_current_track();
    if (track <= 0) return;
    char position[256];
    // Track 3 and t = 135000 give "03::02:15"; parts of a second are dropped.
    std::snprintf(position, sizeof position, "%02d::%02d:%02d", track, t / 60000, (t % 60000) / 1000);
    send(FORMAT_B);
    char command[256 + 32];
    std::snprintf(command, sizeof command, "%s%s", cd_is_playing() ? "play cdaudio from " : "seek cdaudio to ", position);
    send(command);
    send(CLOSE_COMMAND);
}

void cd_control_1()
{
    if (cd_is_present()) send("stop cdaudio");
}

void cd_control_2()
{
    if (cd_is_present()) send("pause cdaudio");
}

void cd_control_3()
{
    if (cd_is_present()) send("resume cdaudio");
}

void cd_send_pair_1()
{
    send(CLOSE_COMMAND);
    prepare();
}

void cd_send_pair_2()
{
    prepare();
    send("set cdaudio door open");
}

void cd_send_pair_3()
{
    prepare();
    send("set cdaudio door closed");
}
