// audio/audio_builtins.h: the audio family of script built-ins.
#pragma once

/// Registers the family's 137 built-ins in their fixed order: the older sound path (23), CD audio
/// (18), the device command (1) and the newer engine (95).
void builtins_register_audio();
