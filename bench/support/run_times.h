#pragma once
// A console reporter that also keeps each run's time per iteration by benchmark name, so that a
// benchmark can set runs side by side (one case against another, or one case at two sizes) once
// they are done.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RunTimeReporter : public benchmark::ConsoleReporter {
public:
    /// Keeps CPU time (steady on a loaded machine for work on one thread), or wall time.
    explicit RunTimeReporter(bool cpu_time = true) : m_cpu_time(cpu_time) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration)
                times[r.benchmark_name()] = m_cpu_time ? r.GetAdjustedCPUTime() : r.GetAdjustedRealTime();
    }

    std::map<std::string, double> times;

private:
    bool m_cpu_time;
};
