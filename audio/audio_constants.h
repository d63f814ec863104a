// audio/audio_constants.h: the named constants of audio.
#pragma once

/// Registers the constants (called through the constant table's family hook).
void constants_register_audio();
