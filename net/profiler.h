// net/profiler.h: seam for the profiler's sample calls made by the interpreter and the graphics
// layer (through runtime/profiler_samples.h, whose `on` flag says whether it runs).
#pragma once

/// Begins a sample for (kind, id). Seam: samples are not recorded yet.
void profiler_begin(int kind, int id);
/// Ends the innermost sample. Seam: nothing is recorded yet.
void profiler_end();
