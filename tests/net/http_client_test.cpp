// tests/net/http_client_test.cpp: the HTTP built-ins and the client below them against python3's
// threaded http.server on 127.0.0.1 (tests/net/http_peer.py), plain and wrapped in TLS with a
// certificate made by openssl: result maps, what the server received, redirects, the queue of
// workers, progress, failures and the response limit.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "io/async_request.h"
#include "io/buffer.h"
#include "io/buffer_table.h"
#include "io/ds_destroy_all.h"
#include "io/ds_map.h"
#include "io/ds_native.h"
#include "io/ds_registry.h"
#include "io/sandbox.h"
#include "net/http_builtins.h"
#include "net/http_client.h"
#include "net/native_calls.h"
#include "platform/http_transfer.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/support/python_run.h"
#include "tests/support/script_values.h"
#include "world/hooks/hook_install.h"

namespace fs = std::filesystem;

namespace {

using script_values::real;
using script_values::text;

// python3 running the peer script; its port, its request log and its release folder.
struct Peer {
    pid_t pid = -1;
    int port = 0;
    std::string folder, log;

    // Starts a peer with a fresh folder for its log and release files; python_peer_start fills in
    // pid and port. Passing a certificate path makes it a TLS server, to be addressed with
    // url(path, "https"). PLAYER_SOURCE_DIR must be set, as the script's path is built from it.
    bool start(const std::string& cert = "")
    {
        folder = make_temp_dir("http_peer");
        log = folder + "/requests.log";
        fs::create_directories(folder + "/release");
        const std::string script = std::string(std::getenv("PLAYER_SOURCE_DIR")) + "/tests/net/http_peer.py";
        std::vector<std::string> args = {log, folder + "/release"};
        if (!cert.empty()) args.push_back(cert);
        return python_peer_start(script, args, pid, port);
    }
    void stop() { python_peer_stop(pid); }
    std::string url(const std::string& path, const char* scheme = "http") const
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + path;
    }
    // Creates a file named after a held request, which is the signal for the peer to answer it:
    // release("3") lets /hold?3 finish. The temporary stream closes at the end of the statement,
    // so the file is complete on return.
    void release(const std::string& name) const { std::ofstream(folder + "/release/" + name) << "go"; }
    // Reads the log anew at each call, so a test can poll it while the peer is still writing. A
    // log that does not exist yet gives an empty list.
    std::vector<std::string> requests() const
    {
        std::ifstream f(log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(f, line);) lines.push_back(line);
        return lines;
    }
};

// One delivered HTTP event, its map's entries as texts.
struct Event {
    std::map<std::string, std::string> entries;
    std::map<std::string, std::string> headers;  // of the response-header map, when given
    // Progress and result events arrive under the same event number; the presence of http_status
    // is what marks a result.
    bool progress() const { return !entries.count("http_status"); }
    std::string operator[](const char* key) const
    {
        auto it = entries.find(key);
        return it == entries.end() ? "<none>" : it->second;
    }
};
std::vector<Event> g_events;

// Numbers are printed with 17 significant digits, enough to restore any double, and whole ones
// come out plain: 200 becomes "200", so tests can compare them as text. A string value with no
// text behind it becomes "".
std::string value_text(const ScriptValue& v)
{
    if (value_kind(&v) == VALUE_STRING) return v.text && v.text->text ? v.text->text : "";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v.real);
    return buf;
}

// Copies a map into plain strings, so an event can still be examined after its map is gone. The
// lock is held for the whole walk because each step looks up the next key from the current one. An
// unknown id gives an empty result.
std::map<std::string, std::string> map_entries(int32_t id)
{
    std::map<std::string, std::string> out;
    DsLockGuard lock;
    DsMap* m = ds_map_get(id);
    if (!m) return out;
    for (DsMapEntry* e = ds_map_first_key(m); e; e = ds_map_next_key(m, &e->key))
        out[value_text(e->key)] = value_text(e->value);
    return out;
}

// Takes the place of event_fire during a test. The entries are copied at once, while g_async_map
// names the map of the event being fired.
void record(int32_t number)
{
    ASSERT_EQ(number, 62);
    Event e;
    e.entries = map_entries(g_async_map);
    // The response headers are a second map, given by its id. The id has been turned into text by
    // map_entries, so it is parsed back before that map is copied too.
    if (e.entries.count("response_headers")) e.headers = map_entries(std::atoi(e.entries["response_headers"].c_str()));
    g_events.push_back(e);
}

size_t results() 
{
    size_t n = 0;
    for (const Event& e : g_events) n += !e.progress();
    return n;
}

// Dispatches frames until `count` results have arrived (or ten seconds have passed).
void run_until(size_t count)
{
    // The deadline turns a lost result into a failed check instead of a hang. Dispatching on this
    // thread is what delivers events to record(). The count covers everything since SetUp, so
    // run_until(4) after run_until(3) waits for one more result.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (results() < count && std::chrono::steady_clock::now() < end) {
        async_events_dispatch();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The result event of request `id`.
Event result_of(double id)
{
    for (const Event& e : g_events)
        if (!e.progress() && std::atof(e["id"].c_str()) == id) return e;
    ADD_FAILURE() << "no result for request " << id;
    return {};
}

using Builtin = void (*)(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*);
// Calls a built-in as a script would, with no objects attached. The result is given a valid empty
// state before the call, the arguments are cleared here afterwards, and the number is read out
// before the result is cleared. For the HTTP built-ins that number is a request id, or -1 for a
// refusal.
double call(Builtin f, std::vector<ScriptValue> args)
{
    ScriptValue result;
    value_set_released(&result);
    f(&result, nullptr, nullptr, int32_t(args.size()), args.data());
    for (ScriptValue& a : args) value_clear(&a);
    const double d = result.real;
    value_clear(&result);
    return d;
}

// Covers every byte value, zero included, so text handling that stops at a zero or alters high
// bytes would be noticed. The length is 256 times repeat: 4 gives 1024 bytes.
std::string bytes_pattern(int repeat)
{
    std::string s;
    for (int r = 0; r < repeat; ++r)
        for (int i = 0; i < 256; ++i) s += char(i);
    return s;
}

class Http : public ::testing::Test {
protected:
    // One peer process serves the whole suite, so its request log keeps growing from test to test.
    // Tests that read the log therefore pick out their own paths.
    static inline Peer peer;
    static void SetUpTestSuite() { ASSERT_TRUE(peer.start()); }
    static void TearDownTestSuite() { peer.stop(); }
    void SetUp() override
    {
        if (access(python_path(), X_OK) != 0) GTEST_SKIP() << "python3 is missing";
        // The order matters: the old hooks are saved before hooks_install replaces them, and the
        // recorder goes in last because the install would otherwise overwrite it.
        saved = g_async_hooks;
        hooks_install();  // the async hooks as the program's start-up installs them
        // Mechanism test: the fired events are recorded in place of the world's dispatcher, as no game runs.
        g_async_hooks.event_fire = record;
        g_events.clear();
    }
    void TearDown() override
    {
        // Transfers are shut down first, before the requests, hooks and maps they work with are
        // reset, restored and destroyed.
        http_shutdown();
        async_requests_reset();
        g_async_hooks = saved;
        // Puts back 256 MiB (268435456 bytes) after the test that lowers the limit.
        g_http_response_limit = int64_t(256) << 20;
        ds_destroy_all();
    }
    AsyncHooks saved;
};

TEST_F(Http, TextPostAndFileResultsWithRedirectsAndHeaders)
{
    struct Case {
        const char* path;
        std::string body;
        const char* http_status;
    };
    // The order of the rows is relied on below: index 1 is /chunked, whose long body is built
    // separately, 3 is /redirect and 4 is /dup.
    const Case cases[] = {
        {"/text", "hello world", "200"},
        {"/chunked", "", "200"},
        {"/nolength", std::string(100000, 'x') + "end", "200"},
        {"/redirect", "final", "201"},
        {"/dup", "dup", "200"},
    };
    std::vector<double> ids;
    for (const Case& c : cases) ids.push_back(call(builtin_http_get, {text(peer.url(c.path).c_str())}));
    // No dispatch happens between the calls, so ids are handed out at the call itself and not when
    // a transfer starts or ends.
    for (size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i], ids[i - 1] + 1) << "consecutive ids";
    const double post = call(builtin_http_post_string, {text(peer.url("/echo").c_str()), text("a=1&b=two")});
    run_until(ids.size() + 1);
    std::string chunked;
    // Rebuilds the expected body: "00" a thousand times, then "01", up to "39", which is 40 * 1000
    // * 2 = 80000 characters. Numbered pieces would reveal one that is lost or out of order.
    for (int i = 0; i < 40; ++i) {
        char piece[3];
        std::snprintf(piece, sizeof piece, "%02d", i);
        for (int k = 0; k < 1000; ++k) chunked += piece;
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(cases[i].path);
        const Event e = result_of(ids[i]);
        EXPECT_EQ(e["status"], "0");
        EXPECT_EQ(e["http_status"], cases[i].http_status);
        EXPECT_EQ(e["result"], i == 1 ? chunked : cases[i].body);
        // The event reports the address that was asked for, even for /redirect, where status, body
        // and headers belong to the final response.
        EXPECT_EQ(e["url"], peer.url(cases[i].path));
    }
    const Event redirect = result_of(ids[3]);
    EXPECT_EQ(redirect.headers.count("X-Final"), 1u) << "the final response's headers";
    EXPECT_EQ(redirect.headers.count("X-Hop"), 0u) << "not the redirect's";
    // When a header is repeated, the map keeps its first value.
    EXPECT_EQ(result_of(ids[4]).headers.at("X-Dup"), "first");
    EXPECT_EQ(result_of(post)["result"], "POST a=1&b=two");
}

TEST_F(Http, GetToAFileStaysInTheSaveFolder)
{
    const std::string root = make_temp_dir("http_files");
    fs::create_directories(root + "/game");
    std::ofstream(root + "/game/game.dat") << "FORM";
    // The data folder is redirected before the sandbox is set up, so the save folder falls under
    // this test's temporary root and not in the user's own data.
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    sandbox_reset();
    sandbox_set_game_file((root + "/game/game.dat").c_str(), (root + "/game/").c_str());
    sandbox_set_game("Http Game", false, false);
    const std::string save = save_directory_get();
    const double plain = call(builtin_http_get_file, {text(peer.url("/bytes?4").c_str()), text("sub/got.bin")});
    // This name climbs out of the save folder and must fail. The next one also contains "..", yet
    // sub/../inner.bin resolves to a place inside, so names are judged by where they lead and not
    // by the dots alone.
    const double escape = call(builtin_http_get_file, {text(peer.url("/bytes?1").c_str()), text("../../escape.bin")});
    const double inner = call(builtin_http_get_file, {text(peer.url("/bytes?1").c_str()), text("sub/../inner.bin")});
    run_until(3);
    EXPECT_EQ(result_of(plain)["status"], "0");
    // For a download to a file the result is the full path written; the content has to be read
    // from disk.
    EXPECT_EQ(result_of(plain)["result"], save + "sub/got.bin");
    std::ifstream f(save + "sub/got.bin", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), bytes_pattern(4));
    // A name leading out of the save folder is refused: nothing is written, the request fails.
    EXPECT_EQ(result_of(escape)["status"], "-1");
    EXPECT_EQ(result_of(escape)["result"], "");
    EXPECT_FALSE(fs::exists(root + "/escape.bin"));
    EXPECT_EQ(result_of(inner)["result"], save + "inner.bin");
    EXPECT_EQ(fs::file_size(save + "inner.bin"), 256u);

    // A native library downloaded into the save folder is never loaded, by any name.
    const double library = call(builtin_http_get_file, {text(peer.url(std::string("/download?") + NATIVE_TEST_LIBRARY).c_str()),
                                                        text("plugin.so")});
    run_until(4);
    ASSERT_EQ(result_of(library)["status"], "0");
    // Equal sizes show that the whole library arrived, so the refusals below are not explained by
    // a truncated file.
    ASSERT_EQ(fs::file_size(save + "plugin.so"), fs::file_size(NATIVE_TEST_LIBRARY));
    fs::create_symlink(save + "plugin.so", root + "/game/plugin.so");
    // The same file is tried by relative name, by absolute path and through a link in the game
    // folder. The link must fail as well, so the place it points to counts and not just where it
    // lies. A negative result means the library was refused.
    for (const std::string& name : {std::string("plugin.so"), save + "plugin.so", root + "/game/plugin.so"})
        EXPECT_LT(extcall_define(name.c_str(), "native_calls", 0, 0, nullptr, false), 0) << name;
    extcall_reset();
    // The stray file is looked for at a second level too, since where ../../ ends up depends on
    // how deep the save folder lies under root.
    EXPECT_FALSE(fs::exists(root + "/data/escape.bin"));
    sandbox_reset();
}

TEST_F(Http, GeneralRequestsSendTheirBodiesAndHeaders)
{
    const int32_t headers = ds_map_new();
    ds_map_add_text_text(headers, "X-Test", "yes");
    // This length is smaller than the 100-byte buffer, so it decides how much is sent: the body is
    // cut to its first ten letters, "abcdefghij".
    ds_map_add_text_text(headers, "Content-Length", "10");
    const int32_t full = buffer_create(100, BUFFER_GROW, 1);
    for (int i = 0; i < 100; ++i) {
        const uint8_t b = uint8_t('a' + i % 26);
        buffer_get(full)->write_raw(1, &b, 1);
    }
    // Starts with no bytes at all, so the 512-byte response fits only if the buffer grows.
    const int32_t empty = buffer_create(0, BUFFER_GROW, 1);
    // The third argument is a header map, with -1 for none. The fourth is either text or a buffer
    // id: in the POST the buffer supplies the body, while in the GET it receives the response.
    const double with_text =
        call(builtin_http_request, {text(peer.url("/echo?text").c_str()), text("PUT"), real(-1), text("text body")});
    const double with_buffer =
        call(builtin_http_request, {text(peer.url("/echo?buffer").c_str()), text("POST"), real(headers), real(full)});
    const double into_buffer =
        call(builtin_http_request, {text(peer.url("/bytes?2").c_str()), text("GET"), real(-1), real(empty)});
    run_until(3);
    EXPECT_EQ(result_of(with_text)["result"], "PUT text body");
    EXPECT_EQ(result_of(with_buffer)["result"], "POST abcdefghij") << "10 of the 100 bytes";
    const Event e = result_of(into_buffer);
    EXPECT_EQ(e["status"], "0");
    // With a buffer as target the result is a number and not the body: 2 * 256 = 512, where the
    // copy ended.
    EXPECT_EQ(e["result"], "512") << "the buffer's position after the copy";
    EXPECT_EQ(e["sizeDownloaded"], "512");
    // The buffer is looked up again by id and its data pointer read after the transfer, because
    // growing may have moved its memory.
    Buffer* b = buffer_get(empty);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->position, 512);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b->data), 512), bytes_pattern(2));
    bool seen = false;
    for (const std::string& line : peer.requests())
        if (line.rfind("/echo?buffer ", 0) == 0) {
            seen = true;
            EXPECT_EQ(line, "/echo?buffer POST 10 1 10 yes") << "one Content-Length header, 10 bytes sent";
        }
    EXPECT_TRUE(seen);
    buffer_destroy(full);
    buffer_destroy(empty);
}

TEST_F(Http, FailuresRefusalsAndTheResponseLimit)
{
    // A port nothing listens on.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address asks for port 0, so the system picks a free one. getsockname reads the
    // choice, and closing the socket leaves a port that refuses connections.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    const std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/";

    EXPECT_EQ(call(builtin_http_get, {text("HTTP://127.0.0.1/")}), -1.0);
    EXPECT_EQ(call(builtin_http_get, {text("ftp://127.0.0.1/")}), -1.0);
    EXPECT_EQ(call(builtin_http_get, {real(5)}), -1.0);
    EXPECT_EQ(async_node_count(), 0);

    // Lowered to 1 MiB (1048576 bytes) before the requests are made, so that /huge and /endless
    // run into it.
    g_http_response_limit = 1 << 20;
    struct Case {
        std::string url;
        const char* status;
        const char* http_status;
        const char* result;  // null: not checked
    };
    // Unlike the refusals above, these get an id and end in an event. An http_status of 0 means no
    // response arrived. /cut has already answered 200 when it breaks off, so it fails with that
    // status and keeps the ten bytes received; an empty body is no failure.
    const Case cases[] = {
        {refused, "-1", "0", ""},
        {"http://bad host name/", "-1", "0", ""},  // the transfer cannot even start: its event still comes
        {peer.url("/cut"), "-1", "200", "0123456789"},
        {peer.url("/empty"), "0", "200", ""},
        {peer.url("/huge"), "-1", "200", ""},
        {peer.url("/endless"), "-1", "200", nullptr},
    };
    std::vector<double> ids;
    for (const Case& c : cases) ids.push_back(call(builtin_http_get, {text(c.url.c_str())}));
    run_until(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(cases[i].url);
        const Event e = result_of(ids[i]);
        EXPECT_EQ(e["status"], cases[i].status);
        EXPECT_EQ(e["http_status"], cases[i].http_status);
        if (cases[i].result) { EXPECT_EQ(e["result"], cases[i].result); }
        // This bound holds for every row, and for /endless it is the one check of the body, as its
        // result is not compared.
        EXPECT_LE(e["result"].size(), size_t(1 << 20));
    }
}

TEST_F(Http, EightWorkersRunTheRestWaitOldestFirstAndProgressRises)
{
    std::vector<double> ids;
    for (int i = 0; i < 10; ++i) ids.push_back(call(builtin_http_get, {text(peer.url("/hold?" + std::to_string(i)).c_str())}));
    // Checked straight after the calls: the held requests cannot finish yet, so the ten split into
    // 8 running and 2 waiting.
    EXPECT_EQ(http_running_count(), 8);
    EXPECT_EQ(http_queued_count(), 2);
    auto arrived = [] {
        std::vector<std::string> order;
        for (const std::string& line : peer.requests())
            if (line.rfind("/hold?", 0) == 0) order.push_back(line.substr(6, line.find(' ') - 6));
        return order;
    };
    // Keeps dispatching while it polls the log, so finished requests are delivered as they would
    // be in a running game. After ten seconds it gives up and leaves the failure to the checks
    // that follow.
    auto wait_for = [&](size_t count) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (arrived().size() < count && std::chrono::steady_clock::now() < end) {
            async_events_dispatch();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    wait_for(8);
    ASSERT_EQ(arrived().size(), 8u);
    // Held requests are released one at a time. Each frees a single worker, so the next arrival is
    // known to be the next in the queue; freeing two together would let requests 8 and 9 race. The
    // first eight run side by side, so their order is not checked.
    peer.release("0");
    wait_for(9);
    peer.release("1");
    wait_for(10);
    const std::vector<std::string> order = arrived();
    ASSERT_EQ(order.size(), 10u);
    EXPECT_EQ(order[8], "8") << "the oldest waiting request starts first";
    EXPECT_EQ(order[9], "9");
    for (int i = 2; i < 10; ++i) peer.release(std::to_string(i));
    const double progress = call(builtin_http_get, {text(peer.url("/progress").c_str())});
    run_until(11);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(result_of(ids[size_t(i)])["result"], std::to_string(i));
    std::vector<double> sizes;
    for (const Event& e : g_events)
        if (e.progress() && std::atof(e["id"].c_str()) == progress) {
            EXPECT_EQ(e["status"], "1");
            EXPECT_EQ(e["contentLength"], "150000");
            sizes.push_back(std::atof(e["sizeDownloaded"].c_str()));
        }
    ASSERT_FALSE(sizes.empty());
    for (size_t i = 1; i < sizes.size(); ++i) EXPECT_GE(sizes[i], sizes[i - 1]);
    // The first report must come before all 150000 bytes are in, which shows that progress is
    // posted during the transfer. Equal neighbouring sizes are allowed above.
    EXPECT_LT(sizes.front(), 150000.0);
    EXPECT_EQ(result_of(progress)["result"].size(), 150000u);
}

TEST_F(Http, FiftyRequestsWhileTheFramesRun)
{
    std::vector<double> ids;
    for (int i = 0; i < 50; ++i) {
        // The query makes each address distinct while the answer stays the same. Dispatching
        // between the calls mixes new requests with deliveries, and 50 of them far exceed the
        // eight workers.
        ids.push_back(call(builtin_http_get, {text(peer.url("/text?" + std::to_string(i)).c_str())}));
        async_events_dispatch();
    }
    run_until(50);
    ASSERT_EQ(results(), 50u);
    for (double id : ids) EXPECT_EQ(result_of(id)["result"], "hello world");
}

TEST_F(Http, HttpsIsVerifiedAgainstTrustedAuthorities)
{
    std::string output;
    const std::string folder = make_temp_dir("http_tls");
    const std::string cert = folder + "/peer.pem";
    // Key and certificate go into the same file because the peer takes a single path, and the key
    // has no passphrase that would need typing. The address is listed as a subject alternative
    // name, since the host in the URL is an IP address and has to match.
    ASSERT_TRUE(run_command("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                            "-addext subjectAltName=IP:127.0.0.1 -keyout '" + cert + "' -out '" + cert +
                                "' 2>/dev/null",
                            output));
    Peer tls;
    ASSERT_TRUE(tls.start(cert));
    // Cleared first, so a value inherited from the environment cannot make the untrusted request
    // succeed.
    unsetenv(HTTP_TRANSFER_EXTRA_CA_VARIABLE);
    const double untrusted = call(builtin_http_get, {text(tls.url("/text", "https").c_str())});
    // The first request must be finished before the variable changes, or it might pick up the new
    // authority. For the same reason the second is awaited before the variable is removed.
    run_until(1);
    setenv(HTTP_TRANSFER_EXTRA_CA_VARIABLE, cert.c_str(), 1);
    const double trusted = call(builtin_http_get, {text(tls.url("/text", "https").c_str())});
    run_until(2);
    unsetenv(HTTP_TRANSFER_EXTRA_CA_VARIABLE);
    tls.stop();
    EXPECT_EQ(result_of(untrusted)["status"], "-1");
    // Verification fails before any HTTP response is read, so there is no status to report.
    EXPECT_EQ(result_of(untrusted)["http_status"], "0");
    EXPECT_EQ(result_of(trusted)["status"], "0");
    EXPECT_EQ(result_of(trusted)["result"], "hello world");
}

}  // namespace
