/*
 * Times a script in an outside interpreter and sets such timings beside our own. The comparison
 * alternates one run of ours with one child process per round, so that drift in the machine's
 * speed falls on both sides, and reports medians. A peer that fails gives a negative time, which
 * ends the rounds for that operation and leaves its ratio out.
 */
#include "bench/support/script_peer.h"

#include "bench/support/timing.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

double script_peer_time(const char* interpreter, const char* program, std::string& result)
{
    // One file per process and call, so benchmarks running side by side do not overwrite each other.
    char path[] = "/tmp/player-bench-peer-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return -1;
    FILE* f = fdopen(fd, "w");
    if (!f) {
        close(fd);
        unlink(path);
        return -1;
    }
    std::fputs(program, f);
    // Closing flushes the program to disk before the interpreter opens it, and closes fd as well.
    std::fclose(f);
    const std::string command = std::string(interpreter) + " " + path + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    char line[256] = "";
    const bool got = pipe && std::fgets(line, sizeof line, pipe) != nullptr;
    // Kept apart from `got` so that an opened pipe is closed and its child waited for even when
    // nothing was read. A non-zero exit status rejects the run despite a printed time.
    const bool ran = pipe && pclose(pipe) == 0;
    unlink(path);
    if (!got || !ran) return -1;
    char* rest = nullptr;
    const double seconds = std::strtod(line, &rest);
    // No number was parsed. Otherwise "0.125 42\n" yields 0.125 seconds and the result "42".
    if (rest == line) return -1;
    result = rest;
    while (!result.empty() && (result.back() == '\n' || result.back() == ' ')) result.pop_back();
    while (!result.empty() && result.front() == ' ') result.erase(0, 1);
    return seconds;
}

void lua_compare_print(const LuaComparison* operations, size_t count, int rounds)
{
    for (size_t k = 0; k < count; ++k) {
        const LuaComparison& op = operations[k];
        std::vector<double> ours, lua;
        double our_result = 0, lua_result = 0;
        bool lua_ok = true;
        for (int r = 0; r < rounds && lua_ok; ++r) {
            const double t0 = bench_cpu_seconds();
            our_result = op.ours();
            ours.push_back(bench_cpu_seconds() - t0);
            std::string text;
            const double s = script_peer_time("lua5.4", op.lua, text);
            if (s < 0) {
                lua_ok = false;
            } else {
                lua.push_back(s);
                lua_result = std::strtod(text.c_str(), nullptr);
            }
        }
        if (!lua_ok) {
            std::printf("%s: ours %.1f ms, lua5.4 not available, ratio n/a\n", op.name, bench_median(ours) * 1e3);
            continue;
        }
        // The comparison is exact and uses the results of the last round.
        if (our_result != lua_result) {
            std::printf("%s: results differ (ours %.0f, lua5.4 %.0f), ratio n/a\n", op.name, our_result, lua_result);
            continue;
        }
        // Medians of 0.012 s and 0.010 s print as 12.0 ms, 10.0 ms and ratio 1.20; below 1 means
        // ours is faster.
        const double a = bench_median(ours), b = bench_median(lua);
        std::printf("%s: ours %.1f ms, lua5.4 %.1f ms, ratio %.2f (median of %d interleaved rounds, result %.0f)\n",
                    op.name, a * 1e3, b * 1e3, a / b, rounds, our_result);
    }
}
