// audio/cd_audio.h: CD-audio routines over the command interpreter (audio/command_device.h).
// Every routine that needs the device first sends the preparation command; the interpreter has no
// disc, so on this platform they answer 0 or false.
//
// Time format "milliseconds" serves the disc position and track lengths; time format "tmsf" is
// the per-track format, whose position replies read "TT::MM:SS" (track, then minutes and seconds
// within the track).
#pragma once
#include <cstdint>

bool cd_is_present();
int32_t cd_track_count();
int32_t cd_total_length();
int32_t cd_position();
int32_t cd_track_length(int32_t track);
int32_t cd_current_track();
/// Milliseconds into the current track (whole seconds).
int32_t cd_track_position();
bool cd_is_playing();
bool cd_mode_test();
void cd_play_tracks(int32_t first, int32_t last);
void cd_set_position(int32_t position);
void cd_set_track_position(int32_t milliseconds);
void cd_control_1();  ///< stop
void cd_control_2();  ///< pause
void cd_control_3();  ///< resume
void cd_send_pair_1();
void cd_send_pair_2();
void cd_send_pair_3();

/// A reply read as a decimal integer: optional leading spaces and sign, then the leading digits
/// (0 when there are none).
int32_t cd_reply_int(const char* reply);
