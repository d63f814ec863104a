// audio/mixer/mixer_debug_overlay.cpp: the mixer's debug-overlay rows.
#include "audio/mixer/mixer_debug_overlay.h"

#include <mutex>

#include "audio/mixer/mixer_objects.h"

namespace {

// Gain x 100 as an integer, saturated (a script may set any gain).
int32_t gain_percent(float gain) {
    const double percent = static_cast<double>(gain) * 100.0;
    // The negated comparison also catches NaN, which becomes 0, and the limits keep the cast below
    // inside the int32_t range, outside which it would be undefined. A gain of 0.756 gives 75,
    // since the fraction is cut off.
    if (!(percent > -2e9)) return percent != percent ? 0 : -2000000000;
    return percent > 2e9 ? 2000000000 : static_cast<int32_t>(percent);
}

}  // namespace

MixerOverlay mixer_draw_debug_overlay(MixerOverlayVoiceActive voice_active) {
    MixerOverlay overlay;
    MixerOverlayLine title;
    title.columns = {"Audio sources"};
    title.colour = OVERLAY_PLAYING_COLOUR;
    title.outline = OVERLAY_OUTLINE;
    MixerOverlayLine heading;
    heading.columns = {"source", "voice buffer", "processed", "queued", "gain %", "name", "position"};
    heading.colour = OVERLAY_PLAYING_COLOUR;
    heading.outline = OVERLAY_OUTLINE;
    // Both header rows go in before the context is looked up, so the early return below still
    // hands back a usable overlay.
    overlay.lines.push_back(title);
    overlay.lines.push_back(heading);
    MixerContext* context = mixer_context_current();
    if (!context) return overlay;
    // Held until the return, so the source list and the buffer queues cannot change while they are
    // walked; the voice test runs under it too.
    std::lock_guard<std::recursive_mutex> guard(context->lock);
    for (const MixerSource* source = context->source_head; source; source = source->next) {
        MixerOverlayLine line;
        switch (source->state) {
        case AL_PLAYING: line.colour = OVERLAY_PLAYING_COLOUR; break;
        case AL_PAUSED: line.colour = OVERLAY_PAUSED_COLOUR; break;
        case AL_STOPPED: line.colour = OVERLAY_STOPPED_COLOUR; break;
        // The continue belongs to the for loop: a source in another state, such as one that has
        // not been played, gets no row.
        default: continue;
        }
        line.outline = OVERLAY_OUTLINE;
        line.source_id = source->id;
        // A source with an active voice shows its current buffer's id and name.
        const MixerBuffer* current = source->current_buffer;
        // Source ids are one above their voice slots, so source 1 asks about slot 0.
        const bool voiced = voice_active && voice_active(source->id - 1);
        // The order must match the heading row above.
        line.columns = {std::to_string(source->id),
                        voiced && current ? std::to_string(current->id) : "-1",
                        std::to_string(source->buffers_processed),
                        std::to_string(source->buffers_queued),
                        std::to_string(gain_percent(source->applied_gain)),
                        !voiced ? OVERLAY_NO_VOICE_NAME : current && current->name ? current->name : OVERLAY_UNNAMED_BUFFER,
                        std::to_string(source->play_position)};
        for (const MixerBuffer* buffer = source->queue_head; buffer; buffer = buffer->queue_next) {
            MixerOverlayBox box;
            box.buffer_id = buffer->id;
            box.colour = line.colour;
            box.text_colour = OVERLAY_BOX_TEXT;
            // At position 12000 of a 48000-frame buffer the marker is 0.25. A buffer without
            // frames keeps -1, which avoids a division by zero.
            if (buffer == source->current_buffer && buffer->frame_count > 0)
                box.marker = static_cast<float>(source->play_position) /
                             static_cast<float>(buffer->frame_count);
            line.boxes.push_back(box);
        }
        overlay.lines.push_back(std::move(line));
    }
    return overlay;
}
