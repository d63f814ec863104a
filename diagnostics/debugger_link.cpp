// diagnostics/debugger_link.cpp: the debugger link's server, announcement, servicing, break loop,
// service thread, and its message and log queues.
#include "diagnostics/debugger_link.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "data/data_file.h"
#include "data/game_options.h"
#include "io/buffer.h"
#include "io/ini_file.h"
#include "diagnostics/debugger_reply.h"
#include "diagnostics/debugger_step.h"
#include "net/net_socket.h"
#include "net/packet_framing.h"
#include "diagnostics/profiler.h"
#include "platform/socket.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/run_state.h"
#include "runtime/worker_thread.h"
#include "runtime/world_services.h"
#include "vm/breakpoints.h"

DebuggerLink* g_debugger_link = nullptr;
namespace {
uint8_t s_own_pause = 0;
}
uint8_t* g_debugger_paused = &s_own_pause;
int32_t g_debug_step_mode = -1;
int32_t g_debugger_picked_id = -1;
bool g_debugger_close_request = false;
bool g_debugger_held_start = false;
bool g_debugger_repatch = false;
NetSocket* g_debugger_client = nullptr;
DebuggerWorldHooks g_debugger_world;
const char* g_debugger_error_text = nullptr;

namespace {

constexpr int64_t BEACON_PERIOD_US = 500000;
constexpr uint32_t LOOPBACK_ADDRESS = 0x7F000001u;  // 127.0.0.1, host order
constexpr int64_t SERVICE_SLEEP_MS = 16;
constexpr size_t MESSAGE_TEXT = 512;
constexpr size_t FRAME_RATE_CAPACITY = 128;

bool s_connected = false;

// The announcement. Its socket only sends: it stays out of the game's socket table (the socket
// poll never reads it and the game's socket ids are its own) and is bound to the link's own
// address, the loopback one unless the options file names another.
struct Beacon {
    NetSocket* socket = nullptr;
    bool on = false;
    std::string host;
    int32_t port = 0;
    int64_t last = 0;
    bool failing = false;  // the last send failed and said so; the next failure stays quiet
} s_beacon;
/// When the link was last serviced (a frame update or a pass of the break loop), in microseconds.
int64_t s_last_service = 0;

// Messages and log text come from every thread (audio, HTTP workers, the collector's freeing
// thread): both are kept under one lock.
struct Message {
    uint16_t code;
    std::string text;
};
std::mutex s_queue_lock;
std::vector<Message> s_messages;
bool s_overflow = false;
char* s_log = nullptr;
size_t s_log_length = 0;

// Frame rates since the last status reply.
std::vector<float> s_rates;
double s_rate_total = 0;
int32_t s_rate_frames = 0;

// The service thread.
WorkerThread* s_service = nullptr;

void paused_set(bool on) { *g_debugger_paused = on ? 1 : 0; }

std::string options_value(const char* key, const char* fallback)
{
    if (!g_options_ini) return fallback;
    return ini_read_string(g_options_ini, DEBUGGER_OPTIONS_SECTION, key, fallback);
}

int service_body(WorkerThread* worker)
{
    for (;;) {
        if (g_debugger_link && g_debugger_link->server) net_server_poll(g_debugger_link->server);
        if (worker_thread_stop_requested(worker)) break;
        worker_thread_wait(worker, SERVICE_SLEEP_MS * 1000);
        if (worker_thread_stop_requested(worker)) break;
    }
    return 0;
}

}  // namespace

bool debugger_host_parse(const std::string& text, std::string& host, int32_t& port)
{
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
    char* end = nullptr;
    const long value = std::strtol(text.c_str() + colon + 1, &end, 10);
    if (*end != '\0' || value <= 0 || value > 65535) return false;
    host = text.substr(0, colon);
    port = int32_t(value);
    return true;
}

std::string debugger_listen_address() { return options_value(DEBUGGER_LISTEN_KEY, DEBUGGER_LOOPBACK); }

DebuggerLink* debugger_link_create(bool debug)
{
    if (g_debugger_link) return g_debugger_link;
    auto* link = new DebuggerLink;
    link->debug = debug;
    link->server = net_server_new(true);
    link->active = true;  // making the server started the network layer
    g_debugger_link = link;
    return link;
}

void debugger_link_destroy()
{
    debugger_service_thread_stop();
    debugger_beacon_close();
    // A step and a close request the link's debugger made end with it: the step's stops leave
    // the code, and a later link (a relaunched game's) starts without a step that would end its
    // first pause at once or a close request that would close it before any debugger connects.
    if (g_debug_step_mode >= 0) debugger_step_end();
    g_debugger_close_request = false;
    DebuggerLink* link = g_debugger_link;
    if (!link) return;
    g_debugger_link = nullptr;
    if (NetServer* server = link->server) {
        // The debugger's client has no slot of its own: it goes with the server.
        std::vector<NetSocket*> clients;
        for (NetSocket* s : server->master.sockets)
            if (s != server->listener) clients.push_back(s);
        for (NetSocket* s : clients) {
            server->master.remove(s);
            net_socket_free(s);
        }
        net_server_destroy(server);  // frees the server too
    }
    delete link;
    g_debugger_client = nullptr;
    s_connected = false;
}

bool debugger_listen(int32_t first_port)
{
    DebuggerLink* link = g_debugger_link;
    if (!link || !link->active) return false;
    const std::string address = debugger_listen_address();
    uint32_t bind = 0;
    if (!socket_parse_dotted(address.c_str(), &bind) && !socket_lookup_host(address.c_str(), &bind)) {
        g_log_error->print("Debugger: the listening address %s cannot be resolved\n", address.c_str());
        return false;
    }
    if (address != DEBUGGER_LOOPBACK)
        g_log_error->print("Debugger: listening on %s as the options file asks, not on the loopback address only\n",
                           address.c_str());
    for (int32_t i = 0; i < DEBUGGER_PORT_TRIES; ++i) {
        const int32_t port = first_port + i;
        g_log_debug->print("Debugger: trying port %d\n", port);
        link->server->bind_address = bind;
        if (net_server_start(link->server, 0, port, 1, true) == 0) {
            link->port = port;
            g_log_error->print("Debugger: listening on %s port %d\n", address.c_str(), port);
            return true;
        }
        // A failed start leaves the server to be destroyed: the next try takes a new one.
        net_server_destroy(link->server);
        link->server = net_server_new(true);
    }
    return false;
}

bool debugger_startup(bool debug, int32_t port)
{
    if (g_debugger_link) return true;
    g_log_debug->print("Debugger: starting the link\n");
    debugger_link_create(debug);
    if (!debugger_listen(port)) {
        g_log_error->print("Debugger: no port free from %d to %d; the game runs without a debugger\n", port,
                           port + DEBUGGER_PORT_TRIES - 1);
        debugger_link_destroy();
        return false;
    }
    debugger_beacon_open();
    g_debugger_held_start = true;
    return true;
}

void debugger_beacon_open()
{
    // The debugger section's key names the target; without it, the general section's debugger
    // host and port (127.0.0.1:6502 unless the options file set them).
    const std::string general = g_debugger_host + ":" + std::to_string(g_debugger_link_port);
    const std::string target = options_value(DEBUGGER_HOST_KEY, general.c_str());
    if (!debugger_host_parse(target, s_beacon.host, s_beacon.port)) {
        g_log_error->print("Debugger: the announcement target \"%s\" is not host:port\n", target.c_str());
        return;
    }
    // One line while the link waits: the announcement itself repeats every half second.
    g_log_error->print("Debugger: waiting for a debugger; announcing to %s:%d\n", s_beacon.host.c_str(),
                       s_beacon.port);
    NetSocket* s = net_socket_new(NET_SOCKET_UDP);
    const uint32_t bind = g_debugger_link && g_debugger_link->server ? g_debugger_link->server->bind_address
                                                                     : LOOPBACK_ADDRESS;
    if (!net_socket_open(s, true) || !socket_bind_address(s->fd, bind, 0)) {
        g_log_error->print("Debugger: no socket for the announcement: %s\n", socket_error_text());
        net_socket_free(s);
        return;
    }
    socket_set_nonblocking(s->fd, true);
    s_beacon.socket = s;
    s_beacon.on = true;
    s_beacon.last = 0;
    s_beacon.failing = false;
}

void debugger_beacon_close()
{
    if (s_beacon.socket) {
        g_log_debug->print("Debugger: announcement closed\n");
        net_socket_free(s_beacon.socket);
    }
    s_beacon.socket = nullptr;
    s_beacon.on = false;
}

void debugger_beacon_send()
{
    const int64_t now = time_now_us();
    if (s_beacon.last != 0 && now - s_beacon.last <= BEACON_PERIOD_US) return;
    s_beacon.last = now;
    if (!s_beacon.socket) return;
    const long sent = net_send_datagram(s_beacon.socket, s_beacon.host.c_str(), s_beacon.port,
                                        DEBUGGER_BEACON_TEXT, std::strlen(DEBUGGER_BEACON_TEXT) + 1, true);
    // Sends repeat every half second: only a change from working to failing is logged.
    if (sent < 0 && !s_beacon.failing)
        g_log_error->print("Debugger: the announcement to %s:%d cannot be sent: %s\n", s_beacon.host.c_str(),
                           s_beacon.port, socket_error_text());
    s_beacon.failing = sent < 0;
}

bool debugger_is_connected() { return s_connected; }

void debugger_resume_game()
{
    profiler_set_paused(false);
    paused_set(false);
    debugger_step_end();
    if (g_debugger_world.window_front) g_debugger_world.window_front();
}

void debugger_set_connected(bool connected)
{
    if (connected) {
        debugger_beacon_close();
        s_connected = true;
        g_log_debug->print("Debugger: connected\n");
        return;
    }
    // The words go back first: the service thread polls with the breakpoints in the code, and
    // a break word left behind without its entry would hold the game for nobody.
    debug_breakpoints_unpatch();
    for (int i = 0; i < BREAKPOINT_TABLE_SIZE; ++i) {
        const Breakpoint& b = debug_breakpoint_entry(i);
        if (b.address == BREAKPOINT_FREE) continue;
        const uintptr_t address = b.address;
        debug_breakpoint_remove(address);
    }
    g_debugger_client = nullptr;
    debugger_resume_game();
    s_connected = false;
    g_log_debug->print("Debugger: disconnected\n");
    if (g_debugger_world.set_pacing) g_debugger_world.set_pacing(true);
    profiler_set_enabled(false);
}

// Services the link once outside the frame loop; nothing in this player waits long enough to need it.
void debugger_poll_now()
{
    if (!g_debugger_link || !g_debugger_link->active) return;
    run_state_pump_messages();
    net_server_poll(g_debugger_link->server);
}

void debugger_service_if_due()
{
    if (!g_debugger_link || !g_debugger_link->active) return;
    if (g_debugger_world.quitting && g_debugger_world.quitting()) return;
    if (time_now_us() - s_last_service <= DEBUGGER_SERVICE_INTERVAL_US) return;
    debugger_frame_update();
}

void debugger_frame_update()
{
    DebuggerLink* link = g_debugger_link;
    if (!link) return;
    s_last_service = time_now_us();
    debug_breakpoints_unpatch();
    net_server_poll(link->server);
    g_debugger_repatch = false;
    debug_breakpoints_patch();
    if (g_debugger_held_start && !*g_debugger_paused) {
        g_debugger_held_start = false;
        if (g_debugger_world.enter_first_room) g_debugger_world.enter_first_room();
    }
    if (s_beacon.on) debugger_beacon_send();
    if (*g_debugger_paused) {
        if (g_debugger_world.pick_instance) g_debugger_world.pick_instance();
    } else {
        std::lock_guard<std::mutex> hold(s_queue_lock);
        const float rate = float(g_world_services.frames_per_second());
        if (s_rates.size() < FRAME_RATE_CAPACITY) s_rates.push_back(rate);
        s_rate_total += rate;
        ++s_rate_frames;
    }
    if (g_debugger_close_request && !s_connected) {
        g_log_debug->print("Debugger: closing the link\n");
        g_debugger_close_request = false;
        debugger_link_destroy();
    }
}

int debugger_break_loop_run()
{
    paused_set(true);
    while (*g_debugger_paused) {
        if (g_debugger_world.quitting && g_debugger_world.quitting()) break;
        if (!g_debugger_link || !s_connected) break;
        if (g_debugger_world.pick_instance) g_debugger_world.pick_instance();
        run_state_pump_messages();
        net_server_poll(g_debugger_link->server);
        s_last_service = time_now_us();
        if (g_debug_step_mode >= 0) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    paused_set(false);
    return 0;
}

void debugger_break_loop() { debugger_break_loop_run(); }

bool debugger_start_wait(bool (*give_up)())
{
    if (!g_debugger_link || !g_debugger_held_start) return false;
    g_debugger_held_start = false;
    paused_set(true);
    while (*g_debugger_paused && g_debugger_link) {
        if (give_up && give_up()) break;
        debugger_frame_update();
        if (*g_debugger_paused) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool debugger_show_error(const char* text)
{
    if (!debugger_is_connected()) return false;
    g_debugger_error_text = text;
    debugger_break_loop_run();
    g_debugger_error_text = nullptr;
    return true;
}

void debugger_service_thread_start()
{
    profiler_set_paused(true);
    if (s_service) return;
    s_service = new WorkerThread;
    if (!worker_thread_start(s_service, service_body, "debugger service", 0)) {
        delete s_service;
        s_service = nullptr;
    }
}

void debugger_service_thread_stop()
{
    // The start paused the profiler even when its thread could not be made.
    profiler_set_paused(false);
    if (!s_service) return;
    worker_thread_stop(s_service);
    delete s_service;
    s_service = nullptr;
}

// Inspection for tests: the link's service thread, messages and log.
bool debugger_service_thread_running() { return s_service != nullptr; }

void debugger_message_post(int32_t code, const char* format, ...)
{
    char text[MESSAGE_TEXT];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> hold(s_queue_lock);
    if (s_messages.size() >= size_t(DEBUGGER_MESSAGE_LIMIT)) {
        s_overflow = true;
        return;
    }
    if (s_messages.capacity() == 0) s_messages.reserve(16);
    s_messages.push_back(Message{uint16_t(code), text});
}

void debugger_messages_write(Buffer* reply)
{
    std::lock_guard<std::mutex> hold(s_queue_lock);
    reply_u16(reply, uint16_t(s_messages.size()));
    for (const Message& m : s_messages) {
        reply_u16(reply, m.code);
        reply_text(reply, m.text.c_str());
    }
    s_messages.clear();
    s_overflow = false;
}

// Inspection for tests: the link's pending messages.
int32_t debugger_message_count()
{
    std::lock_guard<std::mutex> hold(s_queue_lock);
    return int32_t(s_messages.size());
}

bool debugger_message_overflow()
{
    std::lock_guard<std::mutex> hold(s_queue_lock);
    return s_overflow;
}

void debugger_log_append(const char* text)
{
    if (text == nullptr) return;
    const size_t n = std::strlen(text);
    std::lock_guard<std::mutex> hold(s_queue_lock);
    if (!s_log) {
        s_log = new char[DEBUGGER_LOG_CAPACITY];
        s_log[0] = '\0';
    }
    if (s_log_length + n > DEBUGGER_LOG_LIMIT) return;
    std::memcpy(s_log + s_log_length, text, n);
    s_log_length += n;
    s_log[s_log_length] = '\0';
}

void debugger_log_write(Buffer* reply)
{
    std::lock_guard<std::mutex> hold(s_queue_lock);
    reply_text(reply, s_log ? s_log : "");
    s_log_length = 0;
    if (s_log) s_log[0] = '\0';
}

// Inspection for tests: the log the link keeps for the debugger.
std::string debugger_log_text()
{
    std::lock_guard<std::mutex> hold(s_queue_lock);
    return s_log ? std::string(s_log, s_log_length) : std::string();
}

size_t debugger_log_length()
{
    std::lock_guard<std::mutex> hold(s_queue_lock);
    return s_log_length;
}

void debugger_log_clear()
{
    std::lock_guard<std::mutex> hold(s_queue_lock);
    s_log_length = 0;
    if (s_log) s_log[0] = '\0';
}

void debugger_frame_rates_write(Buffer* reply, bool new_systems)
{
    std::lock_guard<std::mutex> hold(s_queue_lock);
    if (new_systems) {
        reply_u32(reply, uint32_t(s_rates.size()));
        for (float r : s_rates) reply_f32(reply, r);
        reply_s32(reply, g_world_services.frames_per_second());
    } else {
        reply_s32(reply, s_rate_frames > 0 ? int32_t(s_rate_total / s_rate_frames) : 0);
    }
    s_rates.clear();
    s_rate_total = 0;
    s_rate_frames = 0;
}
