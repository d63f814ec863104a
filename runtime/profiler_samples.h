// runtime/profiler_samples.h: the sample calls the interpreter and the graphics device make to
// the sampling profiler.
//
// The profiler belongs to the networking folder, above both callers: it installs its entry
// points here and turns `on` while it runs. While `on` is false nothing is called.
#pragma once

struct ProfilerSampleHooks {
    bool on = false;                            ///< the profiler is running
    void (*begin)(int kind, int id) = nullptr;  ///< begins a sample for (kind, id)
    void (*end)() = nullptr;                    ///< ends the innermost sample
};
extern ProfilerSampleHooks g_profiler_samples;

/// Begins a sample for (kind, id) when the profiler runs.
inline void profiler_sample_begin(int kind, int id)
{
    if (g_profiler_samples.on && g_profiler_samples.begin) g_profiler_samples.begin(kind, id);
}

/// Ends the innermost sample when the profiler runs.
inline void profiler_sample_end()
{
    if (g_profiler_samples.on && g_profiler_samples.end) g_profiler_samples.end();
}
