// bench/load_bench.cpp: loading a large data file (read, both chunk passes, linking) against reading it whole with cat.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

#include "data/bytecode_link.h"
#include "data/chunk_container.h"
#include "data/data_file.h"
#include "data/general_info.h"
#include "data/load_error.h"
#include "runtime/builtin_registry.h"
#include "runtime/variable_registry.h"
#include "tools/datafile/datafile_writer.h"
#include "world/hooks/hook_install.h"

namespace {

// Writes one synthetic data file to a temporary path, times repeated full loads of it against
// repeated cat runs, and prints one line with the ratio. g_path ties the steps together: make_file
// sets it, and both benchmarks and main read it, so make_file must run before the benchmarks do.
// RatioReporter passes the results on to the console and keeps the times, from which main works
// out the ratio before it deletes the file.
std::string g_path;

// About 210 MB: 5000 code units of 10500 words, each using 16 of 1000
// variables and 4 calls, plus 20000 strings.
void make_file()
{
    char name[] = "/tmp/load_bench_XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    g_path = name;
    datafile::GameDesc d;
    for (int i = 0; i < 1000; ++i) d.variables.push_back({"var" + std::to_string(i), i % 2 ? -1 : -5, i / 2});
    d.functions = {{"bench_function"}};
    for (int i = 0; i < 20000; ++i) d.strings.push_back("string number " + std::to_string(i));
    const uint32_t words = 10500;
    d.codes.resize(5000);
    for (int c = 0; c < 5000; ++c) {
        datafile::CodeDesc& code = d.codes[size_t(c)];
        code.name = "code" + std::to_string(c);
        code.words.assign(words, 0x0F000000);  // opcode 15, no operand
        for (uint32_t k = 0; k < 16; ++k) {
            // Variable references take words 10 to 9011 (k = 15 gives 9010 and 9011) and the calls
            // below take words 10000 to 10300, so the two groups never overlap and stay inside the
            // 10500 words.
            uint32_t at = 10 + k * 600;
            code.words[at] = 0xC0050000;
            code.words[at + 1] = 0xA0000000;
            // Code 62 starts at 992, so its 16 references wrap round: 992 to 999, then 0 to 7.
            code.refs.push_back({at, false, uint32_t((c * 16 + int(k)) % 1000)});
        }
        for (uint32_t k = 0; k < 4; ++k) {
            uint32_t at = 10000 + k * 100;
            code.words[at] = 0xD9020000;
            code.refs.push_back({at, true, 0});
        }
    }
    std::vector<uint8_t> bytes = datafile::build(d);
    if (!datafile::write_file(g_path, bytes)) std::abort();
}

// Global load state is reset on every call, so that iterations do not build on each other.
// bench_function, the one function the file declares, is registered again before the passes run,
// and the chunk read starts only if the prepass succeeds.
bool load_once()
{
    uint32_t size = 0;
    uint8_t* image = file_read_whole(g_path, size);
    if (!image) return false;
    load_error_clear();
    general_info_reset();
    g_chunks.clear();
    builtins_free();
    builtin_register("bench_function", nullptr, 0);
    bool ok = data_file_prepass(image, size) && data_file_read_chunks(image, size);
    std::free(image);
    g_data_file_base = nullptr;
    g_chunks.clear();
    return ok;
}

void BM_LoadDataFile(benchmark::State& state)
{
    for (auto _ : state) {
        if (!load_once()) state.SkipWithError(load_error_text().c_str());
    }
}
BENCHMARK(BM_LoadDataFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_CatDataFile(benchmark::State& state)
{
    std::string cmd = "cat '" + g_path + "' > /dev/null";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("cat failed");
    }
}
// Real time is needed here because cat runs in a child process, whose work this process's own CPU
// time leaves out.
BENCHMARK(BM_CatDataFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Keeps each benchmark's real time per iteration for the ratio line.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // No colours: the ratio line is read by scripts.
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    hooks_install();
    g_load_log_quiet = true;
    make_file();
    // Warm the cache before timing.
    std::system(("cat '" + g_path + "' > /dev/null").c_str());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double load = 0, cat = 0;
    for (auto& [name, t] : reporter.times) {
        // Reported names carry suffixes for the settings, such as the minimum time, so only the
        // start of the name is compared. The times are already in milliseconds, the unit both
        // benchmarks ask for.
        if (name.rfind("BM_LoadDataFile", 0) == 0) load = t;
        if (name.rfind("BM_CatDataFile", 0) == 0) cat = t;
    }
    long size = 0;
    if (FILE* f = std::fopen(g_path.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        size = std::ftell(f);
        std::fclose(f);
    }
    // With a filter that leaves cat out, cat stays 0 and no ratio is printed.
    if (cat > 0)
        std::printf("load_bench: %.1f MB data file, load %.1f ms, cat %.1f ms, ratio %.2f (load / cat)\n",
                    double(size) / 1e6, load, cat, load / cat);
    std::remove(g_path.c_str());
    benchmark::Shutdown();
    return 0;
}
