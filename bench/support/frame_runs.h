#pragma once
// Interleaved rounds of whole-frame runs shared by the drawing benchmarks: each run sets itself up,
// draws a number of frames and answers frames a second (0 with a reason when it cannot run).
#include <functional>
#include <string>
#include <vector>

struct FrameSeries {
    std::vector<double> fps;  ///< one entry per round that ran
    std::string error;        ///< why a round could not run
};

/// The rounds recorded so far under `key`.
FrameSeries& frame_series(const std::string& key);

/// Registers round `round` of `key`: one iteration of `fn`, timed as `frames` frames at the rate it
/// answers, its rate recorded in frame_series(key) and in the "fps" counter.
void frame_run_register(const std::string& key, int round, int frames, std::function<double(std::string&)> fn);
