// bench/ini_zip_bench.cpp: parsing and writing a 5 MB INI document against python's configparser,
// and extracting a zip archive of 2,000 files (200 MB) against python's zipfile.extractall, on
// the same inputs.
//
// Each comparison runs the two sides interleaved (ours, peer, ...) for ROUNDS rounds; python times
// its own work, so its start-up is not counted. Both sides' results are checked against each other
// before one line with the ratio of the medians is printed (peer time / our time: above 1 means
// faster than the peer).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/support/timing.h"
#include "io/ini_file.h"
#include "io/sandbox.h"
#include "io/zip_extract.h"
#include "runtime/log.h"
#include "tests/support/python_run.h"

namespace {

// Passed to Iterations() for both benchmarks, so one benchmark iteration is one interleaved round
// and each median is taken over at most three values.
constexpr int ROUNDS = 3;
constexpr int ZIP_FILES = 2000;
constexpr size_t ZIP_FILE_BYTES = 100 * 1024;  // 2,000 x 100 KiB: about 200 MB

using Clock = std::chrono::steady_clock;

// Both are filled in by main before the benchmarks run; the benchmark functions only read them.
std::string g_folder, g_ini_text;
// Set by a failed python run or by results that disagree, and never cleared; main turns it into
// the exit code, so one bad round fails the whole run even if other rounds passed.
bool g_failed = false;

// Seconds per round. Both vectors are pushed together, and only after the round's results agreed,
// so index i in each belongs to the same round.
struct Pair {
    std::vector<double> ours, peer;
};
Pair g_ini, g_zip;

// A python one-liner's printed output.
std::string python(const std::string& code, const std::vector<std::string>& args)
{
    std::string out;
    if (!python_run_code(code, args, out)) g_failed = true;
    return out;
}

// Makes the INI document: 25,000 sections of 8 keys, about 5 MB.
const char* const MAKE_INI = R"(import random, sys
rng = random.Random(5)
lines = []
for s in range(25000):
    lines.append('[section_%d]' % s)
    for k in range(8):
        lines.append('key_%d = %s' % (k, ''.join(rng.choice('abcdefghij0123456789 ') for _ in range(rng.randint(8, 24))).strip() or 'v'))
open(sys.argv[1], 'w').write('\n'.join(lines) + '\n')
)";

// The file is read before the clock starts, so only parsing and writing are timed. Setting
// optionxform to str keeps the case of keys, which configparser would otherwise lower, and
// interpolation=None stops it from treating % in values specially. The printed line holds seconds,
// total keys and sections, in the order the sscanf in the benchmark expects.
const char* const PEER_INI = R"(import configparser, io, sys, time
text = open(sys.argv[1]).read()
start = time.perf_counter()
c = configparser.ConfigParser(interpolation=None)
c.optionxform = str
c.read_string(text)
out = io.StringIO()
c.write(out)
elapsed = time.perf_counter() - start
print(elapsed, sum(len(c[s]) for s in c.sections()), len(c.sections()))
)";

// The fixed seed makes the archive's contents repeatable. Each file is a random slice of a shared
// word corpus, and i % 50 spreads the files over 50 folders: i = 123 becomes d23/file_0123.txt.
const char* const MAKE_ZIP = R"(import random, sys, zipfile
rng = random.Random(7)
words = [bytes(rng.choice(b'abcdefghijklmnop') for _ in range(rng.randint(3, 9))) for _ in range(500)]
corpus = b' '.join(rng.choice(words) for _ in range(400000))
size = int(sys.argv[3])
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(int(sys.argv[2])):
        at = rng.randrange(len(corpus) - size)
        z.writestr('d%02d/file_%04d.txt' % (i % 50, i), corpus[at:at + size])
)";

// The clock stops before any hashing. The digest covers each file's relative path and its bytes in
// sorted order, so a missing, renamed or altered file changes it, whatever order the file system
// lists entries in. Empty folders do not count.
const char* const PEER_ZIP = R"(import hashlib, os, sys, time, zipfile
start = time.perf_counter()
with zipfile.ZipFile(sys.argv[1]) as z:
    z.extractall(sys.argv[2])
elapsed = time.perf_counter() - start
def digest(base):
    h = hashlib.sha1()
    for d, dirs, files in sorted(os.walk(base)):
        dirs.sort()
        for f in sorted(files):
            p = os.path.join(d, f)
            h.update(os.path.relpath(p, base).encode())
            h.update(open(p, 'rb').read())
    return h.hexdigest()
print(elapsed, digest(sys.argv[2]) == digest(sys.argv[3]))
)";

void BM_IniParseWriteVsConfigparser(benchmark::State& state)
{
    const std::string path = g_folder + "/doc.ini";
    for (auto _ : state) {
        // The timed span covers parse and write, as the peer's does; counting and closing come
        // after it.
        const Clock::time_point start = Clock::now();
        IniFile* ini = ini_open_text(g_ini_text);
        const std::string out = ini_to_text(ini);
        const double t_ours = bench_seconds_since(start);
        size_t keys = 0;
        // Counted before ini_close, because the sections are reached through ini.
        for (const IniSection& s : ini->sections) keys += s.keys.size();
        const size_t sections = ini->sections.size();
        ini_close(ini);
        double t_peer = 0;
        size_t peer_keys = 0, peer_sections = 0;
        // A python run that prints nothing also ends here, since sscanf then converts fewer than
        // three fields. The returned string lives until the whole condition is evaluated, so its
        // c_str() stays valid for the call.
        if (std::sscanf(python(PEER_INI, {path}).c_str(), "%lf %zu %zu", &t_peer, &peer_keys, &peer_sections) != 3 ||
            peer_keys != keys || peer_sections != sections || out.empty()) {
            state.SkipWithError("the documents differ from configparser's");
            g_failed = true;
            return;
        }
        g_ini.ours.push_back(t_ours);
        g_ini.peer.push_back(t_peer);
        // With UseManualTime the reported time is this value, which leaves the python run out of
        // it.
        state.SetIterationTime(t_ours);
    }
}
BENCHMARK(BM_IniParseWriteVsConfigparser)->Iterations(ROUNDS)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ZipExtractVsExtractall(benchmark::State& state)
{
    const std::string archive = g_folder + "/files.zip";
    const std::string ours = save_directory_get() + "out", peer = g_folder + "/peer_out";
    for (auto _ : state) {
        // Both trees are removed outside the timed span, so each round extracts afresh and files
        // left from an earlier round cannot hide ones missing from this one.
        std::filesystem::remove_all(ours);
        std::filesystem::remove_all(peer);
        const Clock::time_point start = Clock::now();
        const int32_t count = zip_extract_to_folder(archive.c_str(), ours.c_str(), 0, 0, nullptr);
        const double t_ours = bench_seconds_since(start);
        double t_peer = 0;
        // Room for "True" or "False"; %7s leaves the eighth byte for the terminator.
        char same[8] = {};
        // The file count is tested first, so a wrong count skips the python run altogether.
        if (count != ZIP_FILES ||
            std::sscanf(python(PEER_ZIP, {archive, peer, ours}).c_str(), "%lf %7s", &t_peer, same) != 2 ||
            std::strcmp(same, "True") != 0) {
            state.SkipWithError("the extracted trees differ");
            g_failed = true;
            return;
        }
        g_zip.ours.push_back(t_ours);
        g_zip.peer.push_back(t_peer);
        state.SetIterationTime(t_ours);
    }
    std::filesystem::remove_all(ours);
    std::filesystem::remove_all(peer);
}
BENCHMARK(BM_ZipExtractVsExtractall)->Iterations(ROUNDS)->UseManualTime()->Unit(benchmark::kMillisecond);

void print_ratio(const char* what, const char* peer, const Pair& times)
{
    const double ours = bench_median(times.ours), theirs = bench_median(times.peer);
    // No line is printed unless both medians are positive, which also keeps the division below
    // from dividing by zero.
    if (ours <= 0 || theirs <= 0) return;
    std::printf("%s: ours %.3f s, %s %.3f s, ratio %.2f (%s's time / ours; medians of %zu interleaved rounds)\n", what,
                ours, peer, theirs, theirs / ours, peer, times.ours.size());
}

}  // namespace

int main(int argc, char** argv)
{
    g_log_console_off = true;
    g_folder = make_temp_dir("ini_zip_bench");
    // A sandbox in the scratch folder: the game folder (the current folder) and the save folder
    // beside it, never one inside the other.
    const std::string game = g_folder + "/game", data = g_folder + "/xdg-data";
    std::filesystem::create_directories(game);
    std::filesystem::create_directories(data);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    if (chdir(game.c_str()) != 0) return 1;
    sandbox_reset();
    sandbox_set_game_file((game + "/game.dat").c_str(), (game + "/").c_str());
    sandbox_set_game("IniZipBench", false, false);

    // Must run before the read below. The peer parses this same file from disk while our side
    // parses the copy held in memory, so our time includes no file reading.
    python(MAKE_INI, {g_folder + "/doc.ini"});
    {
        std::FILE* f = std::fopen((g_folder + "/doc.ini").c_str(), "rb");
        if (!f) return 1;
        char piece[65536];
        size_t n;
        while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) g_ini_text.append(piece, n);
        std::fclose(f);
    }
    // The constants travel as sys.argv[2] and sys.argv[3], so the archive always matches the
    // ZIP_FILES count that the extraction is checked against.
    python(MAKE_ZIP, {g_folder + "/files.zip", std::to_string(ZIP_FILES), std::to_string(ZIP_FILE_BYTES)});

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("INI document of %.1f MB:\n", double(g_ini_text.size()) / double(1 << 20));
    print_ratio("INI parse and write", "configparser", g_ini);
    print_ratio("Zip extraction of 2,000 files (200 MB)", "zipfile.extractall", g_zip);
    std::filesystem::remove_all(g_folder);
    return g_failed ? 1 : 0;
}
