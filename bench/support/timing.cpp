/*
 * Supplies clocks, a median and a line finder to the comparisons; each function stands alone and
 * keeps no state.
 */
#include "bench/support/timing.h"

#include <algorithm>
#include <sstream>
#include <time.h>

// Sorts its own copy, leaving the caller's order alone; 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5.
double bench_median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double bench_cpu_seconds()
{
    // This clock adds up the time of all threads in the process.
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double bench_seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string bench_line_after(const std::string& output, const std::string& prefix)
{
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
    return "";
}
