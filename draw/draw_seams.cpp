// draw/draw_seams.cpp: the once-only debug lines of what the room draw skips.
#include "draw/draw_seams.h"

#include "gfx/gfx_log.h"

namespace {

bool g_noted[SEAM_COUNT] = {};

const char* const LINES[SEAM_COUNT] = {
    "Skeleton sprites are not drawn yet: skipped",
    "Layer shaders are not applied yet: layers draw without them",
};

}  // namespace

void draw_seam_note(DrawSeam seam)
{
    if (seam < 0 || seam >= SEAM_COUNT || g_noted[seam]) return;
    g_noted[seam] = true;
    gfx_log_debug("%s", LINES[seam]);
}

void draw_seams_reset()
{
    for (bool& n : g_noted) n = false;
}
