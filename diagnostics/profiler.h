// diagnostics/profiler.h: the sampling profiler. Frame by frame it builds a call tree of where the time
// goes (built-in calls, script code, fixed phases of the frame) and either writes a text report
// every few seconds (file mode) or keeps totals and a per-frame history for the debugger's status
// reply (debugger mode).
//
// The interpreter and the graphics layer reach `profiler_begin` / `profiler_end` through
// runtime/profiler_samples.h, whose `on` flag is the sampling flag: callers test it first.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class Buffer;

/// Node kinds (top 4 bits of a node key).
inline constexpr int PROFILER_KIND_BUILTIN = 0;
inline constexpr int PROFILER_KIND_CODE = 1;
inline constexpr int PROFILER_KIND_PHASE = 6;
/// Phase id of the game step (begun by `profiler_step_begin`).
inline constexpr int PROFILER_PHASE_STEP = 21;
/// Microsecond totals are divided by this for display (milliseconds).
inline constexpr double PROFILER_DISPLAY_UNIT = 1000.0;
/// Per-frame and per-call microsecond times of report lines are multiplied by this (milliseconds).
inline constexpr double PROFILER_LINE_FACTOR = 0.001;

struct ProfilerNode {
    uint32_t key = 0;            ///< kind << 28 | id
    int64_t calls = 0;
    int64_t total_us = 0;
    int32_t first_child = -1;
    int32_t next_sibling = -1;
    uint32_t frame_us = 0;       ///< time in the current frame
};

struct ProfilerSample {
    int32_t kind = 0;
    int32_t id = 0;
    int32_t node = 0;
    int64_t start = 0;
};

struct Profiler {
    int64_t overhead = 0;         ///< microseconds spent inside profiler_begin this frame
    int64_t handed_overhead = 0;  ///< the previous sampled frame's overhead, for the frame loop
    std::vector<ProfilerSample> stack;
    std::vector<ProfilerNode> nodes;
    int32_t current = 0;
    bool set_up = false, enabled = false, paused = false, sampled_frame = false, history_kept = false,
         file_mode = false;
    std::string report_path;
    bool report_in_save_folder = false;  // a bare name, mapped into the save folder
    int32_t interval = 0;         ///< seconds between reports in file mode (0: shut-down only)
    int64_t last_report = 0;
    std::vector<std::string> code_names;
    bool names_built = false;
    int64_t frame_count = 0;
    int64_t total_frame = 0, total_step = 0, total_period = 0;
    int64_t frame_start = 0;
    int64_t step_start = 0, step_time = 0;
    std::vector<int32_t> history;
    int32_t builtin_count = 0, code_count = 0;
};
extern Profiler g_profiler;

/// Sets up the profiler: file mode with a report name (enabled at once), else debugger mode.
void profiler_init(const char* report_name, int32_t interval_seconds);
void profiler_frame_begin();
void profiler_frame_end();
void profiler_step_begin();
void profiler_step_end();
/// Begins a sample for (kind, id) under the current node.
void profiler_begin(int kind, int id);
/// Ends the innermost sample.
void profiler_end();
void profiler_set_enabled(bool on);
void profiler_set_paused(bool on);
/// Appends the profiler block of the debugger's status reply, then resets the totals (not
/// during a sampled frame, nor before any frame was counted).
void profiler_send(Buffer* reply);
void profiler_reset();
/// Writes the report once more (file mode with a path).
void profiler_flush();
/// Writes the report now; false when its file cannot be opened.
bool profiler_report_write();
void profiler_destroy();
/// The name a report gives a phase id.
const char* profiler_phase_name(int id);
/// Packs a node's links for the history: next sibling in the high 16 bits, first child in the
/// low 16; a missing link, or an index past 0xFFFE, is 0xFFFF.
uint32_t profiler_links_pack(int32_t next_sibling, int32_t first_child);
