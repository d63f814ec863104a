// bench/http_client_bench.cpp: 200 GETs of 1 MB from nginx on 127.0.0.1, 8 in flight, through the
// HTTP client's worker threads, beside `curl --parallel --parallel-max 8` fetching the same URLs.
// The two sides run interleaved; both must receive every byte; one line prints the ratio of the
// medians.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/timing.h"
#include "io/async_request.h"
#include "net/http_client.h"
#include "runtime/log.h"
#include "tests/support/python_run.h"

namespace {

// Forks an nginx child that serves one random file from a temporary folder, then fetches it 200
// times per round with the client and 200 times with curl. On the client side count_process adds
// to g_received and g_done, and the benchmark loop keeps dispatching async events until g_done
// reaches the request count. main has to set the poll hook and start the server before the
// benchmarks run, and it stops the client before the server. g_nginx carries the server's state
// between these steps.
constexpr int ROUNDS = 3;
constexpr int REQUESTS = 200;
constexpr int64_t FILE_BYTES = 1 << 20;

std::string g_folder;
int g_port = 0;
// Above 0 this is the running child; -1 means there is no server, which makes the benchmark skip
// itself.
pid_t g_nginx = -1;
std::vector<double> g_ours, g_peer;
bool g_failed = false;
int64_t g_received = 0;
int g_done = 0;

// Binding with port 0 lets the kernel pick an unused port, which getsockname then reports. The
// socket is closed so that nginx can bind that number itself.
int free_port()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

// Returns true once the file is served with status 200. It tries 200 times with 20 ms pauses, at
// least 4 seconds in all, and on false leaves stopping the child to main.
bool nginx_start()
{
    g_folder = make_temp_dir("http_bench");
    std::vector<char> bytes(FILE_BYTES);
    std::mt19937 rng(7);
    for (char& c : bytes) c = char(rng());
    std::ofstream(g_folder + "/file.bin", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    g_port = free_port();
    // "daemon off" keeps nginx in the forked process, so g_nginx is the right pid to signal. Logs,
    // pid file and temporary paths all point into the folder, away from the system's own
    // directories.
    std::ofstream(g_folder + "/nginx.conf")
        << "daemon off;\nworker_processes 1;\nerror_log " << g_folder << "/error.log;\npid " << g_folder
        << "/nginx.pid;\nevents { worker_connections 256; }\nhttp {\n access_log off;\n client_body_temp_path "
        << g_folder << ";\n proxy_temp_path " << g_folder << ";\n fastcgi_temp_path " << g_folder
        << ";\n uwsgi_temp_path " << g_folder << ";\n scgi_temp_path " << g_folder << ";\n server {\n  listen 127.0.0.1:"
        << g_port << ";\n  root " << g_folder << ";\n }\n}\n";
    g_nginx = fork();
    if (g_nginx == 0) {
        // Asks the kernel to send SIGTERM when the parent dies, so a crashed benchmark does not
        // leave a server behind. The setting survives the exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        execl("/usr/sbin/nginx", "nginx", "-p", g_folder.c_str(), "-c", (g_folder + "/nginx.conf").c_str(), (char*)nullptr);
        // Reached only if the exec failed; _exit skips the parent's exit handlers and buffered
        // output, which the child has copies of.
        _exit(127);
    }
    // Ready once it answers.
    for (int i = 0; i < 200; ++i) {
        std::string out;
        if (run_command("curl -s -o /dev/null -w '%{http_code}' http://127.0.0.1:" + std::to_string(g_port) + "/file.bin",
                        out) &&
            out == "200")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The query makes each URL different while nginx still serves the same file, as in /file.bin?7.
std::string url(int i) { return "http://127.0.0.1:" + std::to_string(g_port) + "/file.bin?" + std::to_string(i); }

// Failed requests also raise g_done, so the waiting loop can end; their missing bytes then show in
// g_received.
int32_t count_process(AsyncNode* node, void*, int32_t* map_out)
{
    const HttpResponse r = http_response_of(node);
    if (r.completed) g_received += int64_t(r.size);
    ++g_done;
    *map_out = -1;
    return 0;
}

// The URL list is written and closed before the clock starts, but launching the curl process is
// included in the time. received stays 0 if the command fails.
double peer_seconds(int64_t& received)
{
    const std::string config = g_folder + "/urls.txt";
    std::ofstream f(config);
    for (int i = 0; i < REQUESTS; ++i) f << "url = \"" << url(i) << "\"\noutput = \"/dev/null\"\n";
    f.close();
    const auto start = std::chrono::steady_clock::now();
    std::string out;
    const bool ok = run_command("curl -s --parallel --parallel-max 8 -w '%{size_download}\\n' -K '" + config + "'", out);
    const double seconds = bench_seconds_since(start);
    received = 0;
    // curl prints one size per transfer, so "1048576\n1048576\n" adds up to 2,097,152. A last line
    // without a newline is still counted.
    for (size_t at = 0; ok && at < out.size();) {
        const size_t end = out.find('\n', at);
        received += std::atoll(out.substr(at, end - at).c_str());
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return seconds;
}

void BM_ParallelGetsVsCurl(benchmark::State& state)
{
    if (g_nginx < 0) {
        state.SkipWithError("nginx could not be started");
        g_failed = true;
        return;
    }
    for (auto _ : state) {
        g_received = 0;
        g_done = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < REQUESTS; ++i) http_get(url(i).c_str(), count_process, nullptr, nullptr);
        // Callbacks are what move g_done, so each request has to report back, successful or not,
        // for this loop to finish. The sleep can add about 200 microseconds to our time.
        while (g_done < REQUESTS) {
            async_events_dispatch();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const double ours = bench_seconds_since(start);
        int64_t theirs_received = 0;
        const double theirs = peer_seconds(theirs_received);
        // Both totals must be 200 x 1,048,576 = 209,715,200 bytes; otherwise the round is not
        // recorded.
        if (g_received != REQUESTS * FILE_BYTES || theirs_received != g_received) {
            state.SkipWithError("a side did not receive every byte");
            g_failed = true;
            break;
        }
        g_ours.push_back(ours);
        g_peer.push_back(theirs);
        state.SetIterationTime(ours);
    }
}
BENCHMARK(BM_ParallelGetsVsCurl)->Iterations(ROUNDS)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    g_log_console_off = true;
    g_async_hooks.http_poll = http_poll;
    // A child that started but never answered is stopped and reaped here, and resetting g_nginx
    // keeps the end of main from signalling it again.
    if (!nginx_start() && g_nginx > 0) {
        kill(g_nginx, SIGTERM);
        waitpid(g_nginx, nullptr, 0);
        g_nginx = -1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double ours = bench_median(g_ours), theirs = bench_median(g_peer);
    if (ours > 0 && theirs > 0)
        std::printf("200 GETs of 1 MB, 8 in flight: ours %.1f ms, curl --parallel %.1f ms, ratio %.2f (curl's time / "
                    "ours; medians of %zu interleaved rounds)\n",
                    ours * 1e3, theirs * 1e3, theirs / ours, g_ours.size());
    // The client shuts down while the server is still running; waitpid afterwards reaps the child.
    http_shutdown();
    if (g_nginx > 0) {
        kill(g_nginx, SIGTERM);
        waitpid(g_nginx, nullptr, 0);
    }
    return g_failed ? 1 : 0;
}
