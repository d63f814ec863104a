// diagnostics/debugger_link.h: the debugger link: a TCP server (loopback unless the options file names
// another address) that one remote debugger connects to, the UDP announcement that tells it
// where the game is, the per-frame servicing, the loop that holds the game while the debugger
// pauses it, the service thread used while a modal dialog blocks the main thread, and the
// message and log queues the status reply carries.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class Buffer;
struct NetServer;
struct NetSocket;
struct Instance;

/// Ports tried: the game's debugger port and the next four.
inline constexpr int32_t DEBUGGER_PORT_TRIES = 5;
inline constexpr int32_t DEBUGGER_MESSAGE_LIMIT = 4096;
inline constexpr size_t DEBUGGER_LOG_CAPACITY = 32768;
inline constexpr size_t DEBUGGER_LOG_LIMIT = 32766;
/// A long-running script services the link when this long has passed since the last service.
inline constexpr int64_t DEBUGGER_SERVICE_INTERVAL_US = 500000;
/// Options-file keys (section "Debugger"): the announcement target and the listening address.
inline constexpr const char* DEBUGGER_OPTIONS_SECTION = "Debugger";
inline constexpr const char* DEBUGGER_HOST_KEY = "debugger_host";
inline constexpr const char* DEBUGGER_LISTEN_KEY = "debugger_listen";
inline constexpr const char* DEBUGGER_LOOPBACK = "127.0.0.1";
/// The announcement datagram's text (sent with the 12-byte packet header).
inline constexpr const char* DEBUGGER_BEACON_TEXT = "GameDebuggerBeacon";

struct DebuggerLink {
    NetServer* server = nullptr;
    bool active = true;
    bool debug = false;
    int32_t port = -1;  ///< the port listened on, -1 before
};
extern DebuggerLink* g_debugger_link;

/// Debugger state the protocol and the interpreter share.
extern uint8_t* g_debugger_paused;      ///< the world's pause byte (installed at start-up)
extern int32_t g_debug_step_mode;       ///< pending step request, -1 none
extern int32_t g_debugger_picked_id;    ///< instance picked under the mouse while paused, -1 none
extern bool g_debugger_close_request;
extern bool g_debugger_held_start;      ///< the game was started suspended
extern bool g_debugger_repatch;         ///< breakpoints go back into the code at the next frame
extern NetSocket* g_debugger_client;    ///< the connected debugger's socket, null none

/// What the link asks of the world above it besides its services (the room in play, the frames
/// counted, the message pump of the run state); installed at start-up.
struct DebuggerWorldHooks {
    void (*enter_first_room)() = nullptr;  ///< a held start is released
    void (*pick_instance)() = nullptr;     ///< sets g_debugger_picked_id from the mouse
    void (*window_front)() = nullptr;
    bool (*quitting)() = nullptr;
    void (*set_pacing)(bool on) = nullptr;
    /// Reads physics variable k (the numbering of the physics instance variables) of an instance
    /// with a body; false without a world or body.
    bool (*physics_read)(Instance* instance, int32_t k, double* out) = nullptr;
    /// Recomputes an instance's bounding box when it is marked stale.
    void (*bbox_refresh)(Instance* instance) = nullptr;
};
extern DebuggerWorldHooks g_debugger_world;

// Link life.
DebuggerLink* debugger_link_create(bool debug);
void debugger_link_destroy();
/// Listens on the first free port of five from `first_port`; false when none works.
bool debugger_listen(int32_t first_port);
/// Start-up: create, listen (announcement opened, start held) or destroy. True with a link.
bool debugger_startup(bool debug, int32_t port);
/// The address the server binds: the options file's listening key, else loopback.
std::string debugger_listen_address();

// Announcement.
void debugger_beacon_open();
void debugger_beacon_close();
void debugger_beacon_send();
/// Parses "host:port"; false (outputs untouched) when there is no port.
bool debugger_host_parse(const std::string& text, std::string& host, int32_t& port);

// Servicing.
void debugger_frame_update();
/// From the interpreter's periodic hook: services the link (`debugger_frame_update`) while the
/// game runs and more than DEBUGGER_SERVICE_INTERVAL_US passed since the last service, so a
/// long-running script keeps the debugger's connection alive.
void debugger_service_if_due();
/// Holds the game until run, step or quit; 1 when a step was requested.
int debugger_break_loop_run();
/// A held start served before the scripts of the load run: holds the game, servicing the link,
/// until the debugger lets it go or `give_up` (called each turn) answers true. The held start is
/// then over, so no frame enters the first room for it: the start does. False (at once) when the
/// link holds no start.
bool debugger_start_wait(bool (*give_up)());
/// The interpreter's break handler form.
void debugger_break_loop();
bool debugger_is_connected();
void debugger_set_connected(bool connected);
void debugger_poll_now();
void debugger_service_thread_start();
void debugger_service_thread_stop();
bool debugger_service_thread_running();
/// Lets the game run (profiler unpaused, pause cleared, step reference cleared, window to front).
void debugger_resume_game();

// Messages and log (any thread).
void debugger_message_post(int32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));
/// Writes the queued messages (u16 count, then u16 code and text each), empties the queue and
/// clears the overflow flag.
void debugger_messages_write(Buffer* reply);
int32_t debugger_message_count();
bool debugger_message_overflow();
/// Appends to the 32 KB log buffer; text that would pass 32766 bytes is dropped.
void debugger_log_append(const char* text);
/// Writes the log text (or the empty text) and empties the buffer.
void debugger_log_write(Buffer* reply);
/// The log buffer's current text copied out, its length, and emptying it (tests and replies).
std::string debugger_log_text();
size_t debugger_log_length();
void debugger_log_clear();

// Frame rates recorded while running, for the status reply.
void debugger_frame_rates_write(Buffer* reply, bool new_systems);

/// The error text the debugger shows while `debugger_break_loop` runs for an error (null otherwise).
extern const char* g_debugger_error_text;
/// Shows an error in a connected debugger: holds the game with the text as the error text until
/// the debugger resumes. False, doing nothing, when no debugger is connected.
bool debugger_show_error(const char* text);
