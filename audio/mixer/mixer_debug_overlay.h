// audio/mixer/mixer_debug_overlay.h: the mixer's lines of the debug overlay, built as data:
// two header lines, then one line per played, paused or stopped source with a box per queued
// buffer.
//
// The debug overlay (diagnostics/debug_overlay.cpp) draws these rows. A source's voice column and name
// come from its current buffer when the audio engine's voice of the same slot (source id - 1) is
// active; the overlay hands the engine's test in, since the mixer sits below the engine.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct MixerOverlayBox {
    int32_t buffer_id = 0;
    uint32_t colour = 0;          ///< the line's colour
    uint32_t text_colour = 0;     ///< of the buffer id written over the box
    float marker = -1;            ///< play position / frame count on the current buffer, else -1
};

struct MixerOverlayLine {
    int32_t source_id = 0;        ///< 0 on the header lines
    std::vector<std::string> columns;
    uint32_t colour = 0;
    uint32_t outline = 0;
    std::vector<MixerOverlayBox> boxes;
};

struct MixerOverlay {
    float x = 10;
    float y = 100;
    std::vector<MixerOverlayLine> lines;
};

constexpr uint32_t OVERLAY_PLAYING_COLOUR = 0xFFFFFFFF;
constexpr uint32_t OVERLAY_PAUSED_COLOUR = 0xFF00FFFF;
constexpr uint32_t OVERLAY_STOPPED_COLOUR = 0xFF0000FF;
constexpr uint32_t OVERLAY_OUTLINE = 0x0FF00000;
constexpr uint32_t OVERLAY_BOX_TEXT = 0xFFFF0000;
/// The name column of a source with no active voice.
constexpr const char* OVERLAY_NO_VOICE_NAME = "(no voice)";
/// The name column of a voiced source whose current buffer has no name (or that has none).
constexpr const char* OVERLAY_UNNAMED_BUFFER = "(unnamed)";

/// Whether the audio engine's voice in slot `index` exists and is active.
using MixerOverlayVoiceActive = bool (*)(int32_t index);

/// The overlay's rows for the current context (only the header lines when there is none). Without
/// a voice test every voice counts as inactive.
MixerOverlay mixer_draw_debug_overlay(MixerOverlayVoiceActive voice_active = nullptr);
