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

/// The key kind of a run of game code (the id is the code's index).
inline constexpr int PROFILE_KIND_CODE = 1;

/// The key kind of the fixed phases of the frame.
inline constexpr int PROFILE_KIND_PHASE = 6;

/// Phase ids sampled by the game step, the collision code, the sprite store and the frame loop.
enum ProfilePhaseId : int {
    PROFILE_COLLISION_EVENTS = 0,
    PROFILE_COLLISION_TEST = 1,
    PROFILE_BOUNDING_BOX = 2,
    PROFILE_PRECISE_SPRITES = 3,
    PROFILE_STEP_PASS = 4,
    PROFILE_MOTION = 5,
    PROFILE_HOUSEKEEPING = 7,
    PROFILE_ALARMS = 8,
    PROFILE_OTHER_EVENTS = 10,
    PROFILE_PLAIN_SPRITES = 16,
    PROFILE_WHOLE_FRAME = 20,
};

/// A sample of one phase over the scope it lives in, when the profiler runs.
class ProfilePhaseScope {
public:
    explicit ProfilePhaseScope(int id) { profiler_sample_begin(PROFILE_KIND_PHASE, id); }
    ~ProfilePhaseScope() { profiler_sample_end(); }
    ProfilePhaseScope(const ProfilePhaseScope&) = delete;
    ProfilePhaseScope& operator=(const ProfilePhaseScope&) = delete;
};
