// net/profiler.h: seam for the profiler's sample calls made by the graphics layer.
#pragma once

/// The profiler is running. Seam: nothing turns it on yet.
extern bool g_profiler_on;
/// Begins a sample for (kind, id). Seam: samples are not recorded yet.
void profiler_begin(int kind, int id);
/// Ends the innermost sample. Seam: nothing is recorded yet.
void profiler_end();
