// tests/diagnostics/debugger_link_test.cpp: the debugger link. A python client written from the
// protocol's description drives a writer-made game over loopback (announcement, handshake,
// snapshot, pause, instances, containers, buffers, debug data, watches, hostile requests, a
// breakpoint); afterwards no breakpoint remains, the code is as loaded and the game runs. Also:
// the port fallback, the loopback-only listener, the message and log queues (with threads),
// the request reader's bounds and the service thread.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/bytecode_link.h"
#include "data/data_file.h"
#include "data/script_store.h"
#include "io/buffer.h"
#include "io/buffer_table.h"
#include "io/ds_grid.h"
#include "io/ds_list.h"
#include "io/ds_native.h"
#include "io/ds_priority.h"
#include "io/ds_queue.h"
#include "io/ds_registry.h"
#include "io/ds_stack.h"
#include "io/ini_file.h"
#include "diagnostics/debugger_data.h"
#include "diagnostics/debugger_link.h"
#include "diagnostics/debugger_request.h"
#include "net/net_socket.h"
#include "runtime/builtin_registry.h"
#include "runtime/format_flags.h"
#include "runtime/world_services.h"
#include "tests/support/python_run.h"
#include "tests/world/written_game.h"
#include "tools/asm/bytecode_asm.h"
#include "tools/datafile/datafile_writer.h"
#include "vm/breakpoints.h"
#include "vm/program_source.h"
#include "world/builtins/builtin_variables.h"
#include "world/frame/frame.h"
#include "data/general_info.h"
#include "system/debug_builtins.h"
#include "world/rooms/room_change.h"
#include "world/instances/instance_services.h"
#include "world/save/game_save.h"
#include "world/frame/game_run.h"
#include "world/frame/game_step.h"
#include "world/hooks/hook_install.h"

namespace {

/// A free port of the given kind on 127.0.0.1 (the kernel's pick), or 0.
int32_t free_port(int type)
{
    int fd = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    int32_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

/// The first of `n` consecutive TCP ports that are all free now (other programs on the machine
/// use ports too: a run of them is looked for, not assumed).
int32_t test_port(int32_t n = 1)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int32_t base = 20000 + int32_t((getpid() * 7919 + attempt * 104729) % 30000);
        std::vector<int> held;
        bool all = true;
        for (int32_t i = 0; i < n && all; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(uint16_t(base + i));
            a.sin_addr.s_addr = htonl(INADDR_ANY);
            all = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            held.push_back(fd);
        }
        for (int fd : held) close(fd);
        if (all) return base;
    }
    return 0;
}

/// A listening TCP socket on 127.0.0.1:port (or -1).
int occupy(int32_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

/// Whether /proc/net/tcp lists a listener on `address` (hex, as the file writes it) and port.
bool listed(const char* address_hex, int32_t port)
{
    std::ifstream in("/proc/net/tcp");
    std::string line;
    char want[32];
    std::snprintf(want, sizeof want, "%s:%04X", address_hex, port);
    while (std::getline(in, line))
        if (line.find(want) != std::string::npos && line.find(" 0A ") != std::string::npos) return true;
    return false;
}

struct LinkFixture : ::testing::Test {
    void SetUp() override
    {
        hooks_install();
        g_options_ini = nullptr;
    }
    void TearDown() override
    {
        debugger_link_destroy();
        g_debugger_held_start = false;
        if (g_options_ini) ini_close(g_options_ini);
        g_options_ini = nullptr;
    }
};

TEST_F(LinkFixture, PortFallbackTable)
{
    const int32_t base = test_port(6);
    ASSERT_NE(base, 0);
    for (int busy = 0; busy <= 5; ++busy) {
        SCOPED_TRACE(busy);
        std::vector<int> held;
        for (int i = 0; i < busy; ++i) held.push_back(occupy(base + i));
        const bool up = debugger_startup(true, base);
        EXPECT_EQ(up, busy < 5);
        if (up) {
            EXPECT_EQ(g_debugger_link->port, base + busy);
            // Bound to the loopback address only.
            EXPECT_TRUE(listed("0100007F", base + busy));
            EXPECT_FALSE(listed("00000000", base + busy));
            // Neither the link nor its announcement takes a slot of the game's socket table.
            for (const NetSlot& slot : g_net_sockets) EXPECT_FALSE(slot.used);
        } else {
            EXPECT_EQ(g_debugger_link, nullptr);
        }
        debugger_link_destroy();
        for (int fd : held) close(fd);
    }
}

/// Whether a TCP connection to address:port is accepted (the listener's backlog takes it).
bool connects(const char* address, int32_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, address, &a.sin_addr);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

TEST_F(LinkFixture, ListeningAddressFromTheOptionsFile)
{
    // By default another address of the machine is refused (127.0.0.2 stands for it); with the
    // options file's key the link listens there too.
    const int32_t port = test_port(1);
    ASSERT_TRUE(debugger_startup(true, port));
    ASSERT_EQ(g_debugger_link->port, port);
    EXPECT_TRUE(connects("127.0.0.1", port));
    EXPECT_FALSE(connects("127.0.0.2", port));
    debugger_link_destroy();
    g_options_ini = ini_parse_text("[Debugger]\ndebugger_listen=0.0.0.0\n");
    ASSERT_TRUE(debugger_startup(true, port));
    EXPECT_TRUE(listed("00000000", port));
    EXPECT_TRUE(connects("127.0.0.2", port));
    debugger_link_destroy();
    ini_close(g_options_ini);
    g_options_ini = ini_parse_text("[Debugger]\ndebugger_listen=no.such.host.invalid\n");
    EXPECT_FALSE(debugger_startup(true, port));
}

TEST(DebuggerHost, ParseTable)
{
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int32_t port;
    };
    const Case cases[] = {
        {"127.0.0.1:6502", true, "127.0.0.1", 6502}, {"localhost:1", true, "localhost", 1},
        {"127.0.0.1", false, "", 0},                 {":6502", false, "", 0},
        {"h:0", false, "", 0},                       {"h:70000", false, "", 0},
        {"h:12x", false, "", 0},                     {"h:", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string host;
        int32_t port = 0;
        EXPECT_EQ(debugger_host_parse(c.text, host, port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(host + ":" + std::to_string(port), std::string(c.host) + ":" + std::to_string(c.port));
        }
    }
}

TEST(DebuggerQueues, MessagesAndLogLimits)
{
    Buffer reply;
    debugger_messages_write(&reply);  // empties what earlier tests left
    for (int i = 0; i < DEBUGGER_MESSAGE_LIMIT; ++i) debugger_message_post(2, "message %d", i);
    EXPECT_FALSE(debugger_message_overflow());
    debugger_message_post(2, "one too many");
    EXPECT_TRUE(debugger_message_overflow());
    EXPECT_EQ(debugger_message_count(), DEBUGGER_MESSAGE_LIMIT);
    // A long message keeps 511 bytes.
    Buffer drained;
    debugger_messages_write(&drained);
    EXPECT_FALSE(debugger_message_overflow());
    EXPECT_EQ(debugger_message_count(), 0);
    uint16_t count = 0;
    std::memcpy(&count, drained.data, 2);
    EXPECT_EQ(count, DEBUGGER_MESSAGE_LIMIT);
    debugger_message_post(5, "%s", std::string(2000, 'x').c_str());
    Buffer one;
    debugger_messages_write(&one);
    RequestReader r(one.data, size_t(one.position));
    EXPECT_EQ(r.get<uint16_t>(), 1);
    EXPECT_EQ(r.get<uint16_t>(), 5);
    EXPECT_EQ(r.text().size(), 511u);

    // The log: a line that would pass 32766 bytes is dropped; shorter later ones still fit.
    debugger_log_clear();
    const std::string big(32760, 'a');
    debugger_log_append(big.c_str());
    debugger_log_append("0123456789");  // 32770: dropped
    debugger_log_append("012345");      // 32766: fits
    EXPECT_EQ(debugger_log_length(), 32766u);
    Buffer log;
    debugger_log_write(&log);
    EXPECT_EQ(debugger_log_length(), 0u);
    RequestReader lr(log.data, size_t(log.position));
    EXPECT_EQ(lr.text(), big + "012345");
}

TEST(DebuggerQueues, EightThreadsLogWhileRepliesDrain)
{
    debugger_log_clear();
    std::atomic<bool> go{true};
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([t, &go] {
            for (int i = 0; i < 2000 && go; ++i) {
                debugger_log_append(t % 2 ? "a log line from a worker\n" : "another\n");
                debugger_message_post(t, "message %d", i);
            }
        });
    size_t drained = 0;
    for (int i = 0; i < 200; ++i) {
        Buffer reply;
        debugger_log_write(&reply);
        debugger_messages_write(&reply);
        drained += size_t(reply.position);
    }
    for (std::thread& w : writers) w.join();
    EXPECT_GT(drained, 0u);
    // Every line kept is whole.
    const std::string rest = debugger_log_text();
    std::istringstream lines(rest);
    std::string line;
    while (std::getline(lines, line)) EXPECT_TRUE(line == "a log line from a worker" || line == "another") << line;
    debugger_log_clear();
    Buffer reply;
    debugger_messages_write(&reply);
}

TEST(DebuggerRequests, ReaderBoundsTable)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t item;
        bool ok;
        uint32_t count;
    };
    auto le = [](uint32_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; };
    std::vector<uint8_t> two_items = le(2);
    two_items.resize(4 + 8);
    const Case cases[] = {
        {"count that fits", two_items, 4, true, 2},
        {"count past the bytes", two_items, 8, false, 0},
        {"huge count", le(0xFFFFFFFFu), 1, false, 0},
        {"missing count", {1, 2}, 4, false, 0},
    };
    for (const Case& c : cases) {
        RequestReader r(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(r.count(c.item), c.count) << c.name;
        EXPECT_EQ(!r.failed, c.ok) << c.name;
    }
    // A text longer than the packet fails; one without its NUL stops at its length.
    std::vector<uint8_t> text = le(100);
    text.push_back('a');
    RequestReader r(text.data(), text.size());
    EXPECT_EQ(r.text(), "");
    EXPECT_TRUE(r.failed);
    std::vector<uint8_t> bare = le(2);
    bare.push_back('h');
    bare.push_back('i');
    RequestReader b(bare.data(), bare.size());
    EXPECT_EQ(b.text(), "hi");
    EXPECT_FALSE(b.failed);
}

// A 64-bit field written from its two 32-bit words is the field an int64 value's payload is:
// the low word first (the reply's little-endian u64).
TEST(DebuggerReplies, ASixtyFourBitFieldFromItsWordsIsTheIntegersField)
{
    const int64_t n = 0x0123456789ABCDEFll;
    Buffer halves, value;
    debugger_u64_write(uint32_t(uint64_t(n)), uint32_t(uint64_t(n) >> 32), &halves);
    ScriptValue v;
    value_set_released(&v);
    v.i64 = n;
    v.kind = VALUE_INT64;
    debugger_value_write(&v, &value);
    ASSERT_EQ(halves.position, 8);
    ASSERT_EQ(value.position, 12);  // the kind word, then the payload
    EXPECT_EQ(std::memcmp(halves.data, value.data + 4, 8), 0);
}

TEST(DebuggerPages, HeaderTable)
{
    struct Case {
        int32_t total, start;
        uint32_t count;
        int32_t start_after;
    };
    const Case cases[] = {
        {5, 3, 2, 3}, {5, 5, 0, 5}, {5, 9, 0, 9}, {120, 100, 20, 100}, {120, 0, 50, 0},
        {50, -1, 50, 0}, {51, -1, 0, 0}, {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Buffer reply;
        int32_t start = c.start;
        EXPECT_EQ(debugger_page_header(&reply, c.total, start), c.count) << c.total << " from " << c.start;
        EXPECT_EQ(start, c.start_after);
    }
}

TEST_F(LinkFixture, ServiceThreadStartsAndJoins)
{
    ASSERT_TRUE(debugger_startup(true, test_port(1)));
    debugger_service_thread_start();
    EXPECT_TRUE(debugger_service_thread_running());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    debugger_service_thread_stop();
    EXPECT_FALSE(debugger_service_thread_running());
}

const char* const GAME = R"(
header name=debugged systems=1 rooms=0
function tick_script
asm
.code tick_code
push.i 1
conv.i.v
ret.v
.code step
call.i tick_script 0
discard.v
exit.i
end
script tick_script tick_code
object runner
event step 0 step
room only speed=30
instance 32 48 runner
)";

std::string hex(const uint8_t* p, size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

void drive_written_game(const std::string& game)
{
    builtin_variables_register_all();  // as start-up does before the data file: the snapshot names them
    ASSERT_TRUE(written_game::load(game));
    ASSERT_TRUE(debugger_startup(true, test_port(1)));
    const int32_t port = g_debugger_link->port, beacon = free_port(SOCK_DGRAM);
    debugger_beacon_close();
    g_options_ini = ini_parse_text("[Debugger]\ndebugger_host=127.0.0.1:" + std::to_string(beacon) + "\n");

    // What the client checks: code entries, containers, a buffer, the debug data, a watch.
    std::ostringstream m;
    m << "{\"port\": " << port << ", \"beacon_port\": " << beacon << ", \"new_systems\": "
      << (g_format.new_systems ? "true" : "false") << ", \"codes\": [";
    const uint32_t codes = g_program_source.code_count();
    std::vector<std::vector<uint8_t>> originals;
    for (uint32_t i = 0; i < codes; ++i) {
        CodeEntry e;
        ASSERT_TRUE(g_program_source.code_entry(i, e));
        originals.emplace_back(e.bytes, e.bytes + e.length);
        m << (i ? ", " : "") << "{\"name\": \"" << e.name << "\", \"bytes\": \"" << (e.start ? "" : hex(e.bytes, e.length))
          << "\"}";
    }
    const int32_t list = ds_slot_alloc(g_ds_lists);
    g_ds_lists.slots[list] = ds_list_new_detached();
    {
        ScriptValue v;
        value_init_unset(&v);
        for (double d : {1.0, 2.0}) {
            value_set_real(&v, d);
            ds_list_add(g_ds_lists.slots[list], &v);
        }
        value_clear(&v);
        value_set_string(&v, "three");
        ds_list_add(g_ds_lists.slots[list], &v);
        value_clear(&v);
    }
    const int32_t map = ds_map_new();
    for (int i = 0; i < 5; ++i) ds_map_put_real(map, ("k" + std::to_string(i)).c_str(), i);
    const int32_t stack = ds_slot_alloc(g_ds_stacks), queue = ds_slot_alloc(g_ds_queues), priority = ds_slot_alloc(g_ds_priorities);
    g_ds_stacks.slots[stack] = ds_stack_new_detached();
    g_ds_queues.slots[queue] = ds_queue_new_detached();
    g_ds_priorities.slots[priority] = ds_priority_new_detached();
    for (double d : {10.0, 20.0, 30.0}) {
        ScriptValue v;
        value_init_unset(&v);
        value_set_real(&v, d);
        ds_stack_push(g_ds_stacks.slots[stack], &v);
        ds_queue_enqueue(g_ds_queues.slots[queue], &v);
    }
    for (auto [value, prio] : {std::pair{1.0, 5.0}, std::pair{2.0, 7.0}}) {
        ScriptValue v, p;
        value_init_unset(&v);
        value_init_unset(&p);
        value_set_real(&v, value);
        value_set_real(&p, prio);
        ds_priority_add(g_ds_priorities.slots[priority], &v, &p);
    }
    const int32_t grid20 = ds_grid_create(20, 20), grid21 = ds_grid_create(21, 20);
    const int32_t buffer_size = 3000;
    const int32_t buffer = buffer_create(buffer_size, BUFFER_FIXED, 1);
    Buffer* b = buffer_get(buffer);
    for (int i = 0; i < buffer_size; ++i) b->data[i] = uint8_t(i % 251);
    const std::vector<uint8_t> debug_data = {'D', 'B', 'G', 'I', 1, 2, 3, 4, 5, 6, 7};
    g_debug_info_image = static_cast<uint8_t*>(std::malloc(debug_data.size()));
    std::memcpy(g_debug_info_image, debug_data.data(), debug_data.size());
    g_debug_info_size = uint32_t(debug_data.size());
    AsmModule watch;
    AsmError err;
    ASSERT_TRUE(asm_assemble(".code w\npush.d 42.5\nconv.d.v\nret.v\n", AsmSymbols{}, watch, err)) << err.message;
    AsmModule raising;  // a remainder by zero: a runtime error inside the watch
    ASSERT_TRUE(asm_assemble(".code r\npush.d 1\npush.d 0\nmod.d.d\nconv.d.v\nret.v\n", AsmSymbols{}, raising, err))
        << err.message;
    m << "], \"objects\": [\"runner\"], \"rooms\": [\"only\"], \"script\": \"tick_script\", \"builtin\": \"" << g_builtins.entries[0].name << "\", \"x\": 32, \"y\": 48"
      << ", \"list\": " << list << ", \"map\": " << map << ", \"stack\": " << stack << ", \"queue\": " << queue
      << ", \"priority\": " << priority << ", \"grid20\": " << grid20 << ", \"grid21\": " << grid21
      << ", \"buffer\": " << buffer << ", \"buffer_size\": " << buffer_size
      << ", \"buffer_bytes\": \"" << hex(b->data, size_t(buffer_size)) << "\", \"debug_data\": \""
      << hex(debug_data.data(), debug_data.size()) << "\", \"watch_code\": \"" << hex(watch.codes[0].bytes.data(), watch.codes[0].bytes.size())
      << "\", \"raising_code\": \"" << hex(raising.codes[0].bytes.data(), raising.codes[0].bytes.size())
      << "\", \"watch_value\": 42.5, \"error_text\": \"" << DEBUGGER_CODE_ERROR_TEXT << "\", \"strings\": [";
    for (uint32_t i = 0; i < g_string_count; ++i) m << (i ? ", " : "") << "\"" << string_get(i, nullptr) << "\"";
    m << "]}";
    const std::string dir = make_temp_dir("debugger_client_");
    const std::string manifest = dir + "/manifest.json";
    ASSERT_TRUE(write_file_bytes(manifest, m.str().data(), m.str().size()));

    debugger_beacon_open();  // now that the options name the target
    g_debugger_held_start = g_debugger_holds_start = true;
    const std::string script = std::string(std::getenv("PLAYER_SOURCE_DIR")) + "/tests/diagnostics/debugger_client.py";
    const std::string out = dir + "/client.txt";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        execl(python_path(), python_path(), script.c_str(), manifest.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    run_start();
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && g_run_flag == 1) {
        frame_run();
        if (waitpid(child, &status, WNOHANG) == child) break;
    }
    if (status == -1) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    // After the disconnect: a few more frames run, with no breakpoint left and the code as loaded.
    const int64_t steps = g_step_count;
    for (int i = 0; i < 5 && g_run_flag == 1; ++i) frame_run();
    std::string client;
    {
        std::ifstream in(out);
        client.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << client;
    EXPECT_NE(client.find("STOPPED"), std::string::npos) << client;
    EXPECT_NE(client.find("STEPPED"), std::string::npos) << client;
    EXPECT_EQ(debug_step_stop_count(), 0);
    EXPECT_FALSE(debugger_is_connected());
    EXPECT_EQ(g_debug_paused, 0);
    EXPECT_GT(g_step_count, steps);
    for (int i = 0; i < BREAKPOINT_TABLE_SIZE; ++i) EXPECT_EQ(debug_breakpoint_entry(i).address, BREAKPOINT_FREE) << i;
    for (uint32_t i = 0; i < codes; ++i) {
        CodeEntry e;
        ASSERT_TRUE(g_program_source.code_entry(i, e));
        EXPECT_EQ(std::vector<uint8_t>(e.bytes, e.bytes + e.length), originals[i]) << e.name;
    }

    g_run_flag = 0;
    game_end_run();
    debugger_link_destroy();
    debug_info_free();
    buffer_destroy(buffer);
    written_game::unload();
    // The game ends as the player's shut-down ends it: its scripts and objects free their codes,
    // and the pass's end releases its global container.
    asset_stores_free();
    run_state_free();
}

// The rooms section of the snapshot names each instance record with creation code from the
// debug-info file's instance table, counted over all rooms in order; records past the table (and
// a name cut by the table's end) get the empty text.
TEST_F(LinkFixture, SnapshotNamesInstancesFromTheDebugInfoFile)
{
    ASSERT_TRUE(written_game::load(R"(
header name=named systems=1 rooms=0
asm
.code made
exit.i
end
object thing
room first
instance 1 1 thing id=100001 code=made
instance 2 2 thing id=100002
room second
instance 3 3 thing id=100003 code=made
instance 4 4 thing id=100004 code=made
)"));
    auto record = [](const std::string& name, uint32_t id) {
        std::string out(4, '\0');
        const uint32_t length = uint32_t(name.size() + 1);
        std::memcpy(out.data(), &length, 4);
        out += name;
        out += '\0';
        out.append(reinterpret_cast<const char*>(&id), 4);
        return out;
    };
    const struct {
        const char* what;
        std::vector<std::string> names;
        size_t cut;  // bytes taken off the file's end
        const char* third;
    } rows[] = {
        {"three names for three records", {"door", "key", "chest"}, 0, "chest"},
        {"two names: the third record gets none", {"door", "key"}, 0, ""},
        {"the last name cut by the end", {"door", "key", "chest"}, 4, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        datafile::DebugInfoDesc d;
        d.instances = row.names;
        std::vector<uint8_t> file = datafile::build_debug_info(d);
        file.resize(file.size() - row.cut);
        // The container and its last chunk (the instance table) end where the file does.
        const size_t inst = std::string(file.begin(), file.end()).rfind("INST");
        ASSERT_NE(inst, std::string::npos);
        const uint32_t form = uint32_t(file.size() - 8), chunk = uint32_t(file.size() - inst - 8);
        std::memcpy(file.data() + 4, &form, 4);
        std::memcpy(file.data() + inst + 4, &chunk, 4);
        auto* image = static_cast<uint8_t*>(std::malloc(file.size()));
        std::memcpy(image, file.data(), file.size());
        ASSERT_TRUE(debug_info_load(image, uint32_t(file.size())));
        Buffer reply;
        debugger_snapshot_write(&reply);
        const std::string bytes(reinterpret_cast<const char*>(reply.data), size_t(reply.position));
        EXPECT_NE(bytes.find(record("door", 100001)), std::string::npos);
        EXPECT_NE(bytes.find(record("key", 100003)), std::string::npos);
        EXPECT_NE(bytes.find(record(row.third, 100004)), std::string::npos);
        EXPECT_EQ(bytes.find(record("", 100002)), std::string::npos) << "no creation code: not sent";
        debug_info_free();
    }
    written_game::unload();
    // The game ends as the player's shut-down ends it: its scripts and objects free their codes,
    // and the pass's end releases its global container.
    asset_stores_free();
    run_state_free();
}

// Room changes, saving, loading and restarting post code 2 for the debugger in newer games whose
// header leaves debugging on; older games and a header that turns debugging off post nothing.
std::vector<std::pair<int32_t, std::string>> g_posted;

TEST_F(LinkFixture, WorldChangesPostDebuggerMessages)
{
    const struct {
        const char* what;
        const char* systems;
        uint8_t debugging_off;
        bool posts;
    } rows[] = {
        {"newer game", "systems=2", 0, true},
        {"older game", "systems=1", 0, false},
        {"debugging off", "systems=2", 1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string game = "header name=posting " + std::string(row.systems) +
                           " rooms=0\nobject thing\nroom first\nroom second\n";
        ASSERT_TRUE(written_game::load(game));
        g_debugging_off = row.debugging_off;
        g_posted.clear();
        g_world_services.debugger_post = [](int32_t code, const char* text) { g_posted.emplace_back(code, text); };
        room_goto(0);
        room_goto(1);
        const int32_t buffer = buffer_create(1024, BUFFER_GROW, 1);
        EXPECT_TRUE(game_save_to_buffer(buffer));
        EXPECT_TRUE(game_load_buffer(buffer));
        game_restart_request();
        g_room_request = -1;
        g_pending_load_buffer = -1;
        buffer_destroy(buffer);
        g_debugging_off = 0;
        if (row.posts) {
            ASSERT_EQ(g_posted.size(), 5u);
            for (const auto& [code, text] : g_posted) EXPECT_EQ(code, 2) << text;
            EXPECT_EQ(g_posted[1].second, "Room change: first to second");
            EXPECT_NE(g_posted[2].second.find(std::to_string(buffer)), std::string::npos);
        } else {
            EXPECT_TRUE(g_posted.empty());
        }
        written_game::unload();
        // The game ends as the player's shut-down ends it: its scripts and objects free their codes,
        // and the pass's end releases its global container.
        asset_stores_free();
        run_state_free();
    }
    hooks_install();
}

// A start held for the debugger is served before the load's scripts (generational collection):
// the link is serviced until the game is let go, and no frame enters the first room for it later
// (the start does); the wait gives up when asked (a quit).
int g_wait_turns = 0, g_rooms_entered = 0;

TEST_F(LinkFixture, HeldStartIsServedBeforeTheLoadScripts)
{
    ASSERT_FALSE(debugger_start_wait(nullptr)) << "no link";
    // Mechanism test: entering the first room is a fake that counts calls, as no game is loaded.
    g_debugger_world.enter_first_room = [] { ++g_rooms_entered; };
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "given up" : "let go");
        ASSERT_TRUE(debugger_startup(true, test_port(1)));
        g_wait_turns = g_rooms_entered = 0;
        // The fourth turn lets the game go (as the debugger's run command does) or gives up.
        auto let_go = [] {
            if (++g_wait_turns == 4) *g_debugger_paused = 0;
            return false;
        };
        auto give_up = [] { return ++g_wait_turns == 4; };
        EXPECT_TRUE(debugger_start_wait(quit ? +give_up : +let_go));
        EXPECT_EQ(g_wait_turns, 4);
        EXPECT_FALSE(g_debugger_held_start);
        *g_debugger_paused = 0;
        debugger_frame_update();
        EXPECT_EQ(g_rooms_entered, 0);
        EXPECT_FALSE(debugger_start_wait(nullptr)) << "served once";
        debugger_link_destroy();
    }
    hooks_install();
}

TEST_F(LinkFixture, PythonClientDrivesAWrittenGame) { drive_written_game(GAME); }

// The game above is an older one (the string table and built-in variable names in the
// snapshot, no breakpoint conditions, the average frame rate); the newer systems change those.
TEST_F(LinkFixture, PythonClientDrivesANewerWrittenGame)
{
    std::string game = GAME;
    game.replace(game.find("systems=1"), 9, "systems=2");
    drive_written_game(game);
}

}  // namespace
