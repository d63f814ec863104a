// audio/mixer/audio_device.h: the player's sound output: one output device with one mixer
// context on it, made current, from the end of loading to shut-down.
#pragma once

/// Opens the output device (SDL, else the null device) with a current context on it. False
/// when a device is already open or the context cannot be made (nothing is left behind).
bool audio_device_open();
/// Clears the current context, frees it and closes its device. False when no device is open,
/// the context cannot be cleared, or the device is still in use.
bool audio_device_close();
/// True between a successful open and the matching close.
bool audio_device_is_open();
