// audio/audio_update.h: the audio engine's per-frame update and stopping every voice.
#pragma once

/// Per-frame audio work (fades, positions, streams). Seam: there is no audio engine yet.
void audio_frame_update();
/// Stops every playing voice. Seam: nothing plays yet.
void audio_stop_all_voices();
