// net/net_socket.h: the socket table that scripts address by slot id, the socket and server
// objects that fill it, their creation, destruction and options, and the per-step socket poll.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Buffer;
struct IniFile;
struct NetServer;

enum NetSocketKind : int32_t {
    NET_SOCKET_TCP = 0,
    NET_SOCKET_UDP = 1,
    NET_SOCKET_WEBSOCKET = 6,
};

enum NetSocketState : int32_t {
    NET_STATE_IDLE = 0,
    NET_STATE_AWAIT_REPLY = 1,    ///< server side: greeting sent, waiting for the reply
    NET_STATE_CONNECTED = 2,
    NET_STATE_CLOSED = 3,
    NET_STATE_AWAIT_UPGRADE = 4,  ///< server side: WebSocket client before its upgrade request
};

/// Table size: slot ids run from 0 to NET_SLOT_COUNT - 1.
inline constexpr int32_t NET_SLOT_COUNT = 1024;
/// The most clients a server may take (one table less the server and its neighbours).
inline constexpr int32_t NET_MAX_CLIENTS = 1014;
/// Largest framed packet payload, WebSocket frame or assembled message accepted from a peer
/// (`g_net_message_limit`, options file `[Network] packet_limit_mb`); a peer announcing more is
/// dropped before anything is allocated for it.
inline constexpr uint64_t NET_MESSAGE_LIMIT_DEFAULT = 16ull << 20;
inline constexpr uint64_t NET_MESSAGE_LIMIT_MAX = 1024ull << 20;
extern uint64_t g_net_message_limit;
/// The most bytes of incomplete packets, frames and messages all connections together may hold
/// (`g_net_held_limit`, options file `[Network] held_limit_mb`); the connection whose read passes
/// it is dropped.
inline constexpr uint64_t NET_HELD_LIMIT_DEFAULT = 64ull << 20;
inline constexpr uint64_t NET_HELD_LIMIT_MAX = 4096ull << 20;
extern uint64_t g_net_held_limit;
/// The most bytes one stream socket reads in one poll; the rest waits in the kernel for the next
/// step, so one fast peer cannot hold the frame loop.
inline constexpr size_t NET_READ_BUDGET = 4u << 20;
/// Largest WebSocket upgrade request (up to its blank line) and response head.
inline constexpr size_t NET_UPGRADE_LIMIT = 16384;

/// True for the kinds read as byte streams (0, 3, 6), false for datagram kinds (1, 4, 5).
bool net_kind_is_stream(int32_t kind);

struct NetSocket {
    int fd = -1;
    int broadcast_fd = -1;  ///< created on the first broadcast
    int32_t kind = 0;
    NetSocketState state = NET_STATE_IDLE;
    bool debugger = false;       ///< belongs to the debugger link: abortive close, debugger packets
    bool connecting = false;     ///< a non-blocking connect is in progress
    bool connect_steps_wanted = false;  ///< run the connect steps once the TCP connect completes
    bool handshake_wanted = false;
    bool connect_steps_running = false;
    bool reliable = false;
    bool upgraded = false;       ///< WebSocket client: the upgrade response was accepted
    bool dead = false;           ///< destroyed; the memory waits for the end of the poll
    bool framed_seen = false;    ///< a framed packet came in: cut-off header starts are held
    int32_t connect_step = 0;
    int64_t step_start_us = 0;
    int64_t connect_start_us = 0;
    Buffer* debugger_buffer = nullptr;  ///< debugger sockets and datagram server sockets
    std::vector<uint8_t> receive;       ///< receive area (its size is the capacity)
    std::vector<uint8_t> send_scratch;
    std::vector<uint8_t> deliver_scratch;
    std::vector<uint8_t> held;          ///< splitter: start of an incomplete packet
    std::vector<uint8_t> frame_held;    ///< WebSocket parser: start of an incomplete frame
    std::vector<uint8_t> message;       ///< WebSocket: fragments assembled so far
    std::vector<uint8_t> upgrade_head;  ///< WebSocket: request or response head gathered so far
    std::string websocket_accept;       ///< WebSocket client: the accept value the server must send
    int32_t slot = -1;
    char address[64] = {};
    int32_t port = 0;
    int32_t peer_port = 0;
    int32_t receive_timeout_ms = 120;
    int32_t send_timeout_ms = 120;
    NetServer* owner = nullptr;  ///< the server that accepted it; null for script-made sockets
};

/// The server's descriptor list: an ordered list of at most NET_SLOT_COUNT sockets.
struct NetSocketSet {
    std::vector<NetSocket*> sockets;
    /// Appends unless present or full; false when it was not added.
    bool add(NetSocket* socket);
    /// Removes it keeping the order of the others; false when it was not there.
    bool remove(NetSocket* socket);
    bool contains(const NetSocket* socket) const;
};

struct NetServer {
    NetSocket* listener = nullptr;
    NetSocketSet master;
    std::vector<uint8_t> receive;
    int32_t debugger_buffer_size = 131072;
    int32_t slot = -1;
    bool raw = false;
    bool debugger = false;
    bool dead = false;
    int32_t kind = 0;
    int32_t max_clients = NET_MAX_CLIENTS;
    int32_t client_count = 0;
    uint32_t bind_address = 0;  ///< IPv4 address the listener binds (host order), 0 every address
};

struct NetSlot {
    bool used = false;
    bool server_client = false;
    NetSocket* socket = nullptr;
    NetServer* server = nullptr;
};
extern NetSlot g_net_sockets[NET_SLOT_COUNT];

/// Connect settings written by the configuration built-in.
extern int32_t g_net_connect_timeout_ms;
extern bool g_net_nonblocking_connect;
inline constexpr int32_t NET_CONNECT_TIMEOUT_MS_DEFAULT = 5000;
/// The packet-log switch of the command line: each delivered packet is logged with a hex dump.
extern bool g_net_packet_log;

/// Bytes of incomplete packets, frames and messages held by every socket in the table.
uint64_t net_held_total();
/// Drops `socket` (a server's client with its disconnect event) when the bytes held by all
/// connections pass the limit; true when it was dropped.
bool net_held_check(NetSocket* socket);
/// Reads the limits from the options file's `Network` section (a refused value keeps the default,
/// with a line on the error channel); null restores the defaults.
void net_limits_from_options(const IniFile* options);

/// Raises the descriptor limit and reads the options; runs once a game, at its first use of the network.
void net_startup();
/// The connect settings back to the defaults, and the next game's first use of the network reads
/// that game's options file (each pass of the restart loop).
void net_settings_reset();
/// Lowest free slot, marked used and cleared; -1 when all are taken.
int32_t net_socket_slot_alloc();
/// A new socket object of that kind (no descriptors, 120/120 ms time-outs).
NetSocket* net_socket_new(int32_t kind);
/// Frees the slot holding `socket` (and the slot's server); the slot index, or -1.
int32_t net_socket_slot_free(NetSocket* socket);
/// Destroys whatever slot `id` holds; ids outside the table and free slots are ignored.
void net_socket_destroy(int32_t id);
/// Destroys every used slot, then frees everything destroyed (shut-down).
void net_close_all();
/// Closes both descriptors and empties the areas; the object stays (state closed).
void net_socket_close(NetSocket* socket);
/// Closes and frees a socket object (the memory is kept until the poll ends).
void net_socket_free(NetSocket* socket);
/// Frees the objects destroyed while a poll or event ran (nothing while a poll runs).
void net_free_destroyed();
/// Held while socket or server pointers are kept across events: objects destroyed meanwhile
/// keep their memory (marked dead) until the outermost guard ends.
struct NetPollGuard {
    NetPollGuard();
    ~NetPollGuard();
    NetPollGuard(const NetPollGuard&) = delete;
    NetPollGuard& operator=(const NetPollGuard&) = delete;
};
int net_socket_set_timeouts(NetSocket* socket, int32_t receive_ms, int32_t send_ms);
int net_socket_linger_off(NetSocket* socket);
size_t net_socket_pending(NetSocket* socket);
/// Opens the descriptor of a socket of its kind (UDP for kind 1, TCP otherwise); false on failure.
bool net_socket_open(NetSocket* socket, bool udp);

/// A new server object (the debugger link passes its flag).
NetServer* net_server_new(bool debugger);
/// Opens, binds and (streams) listens; 0 or -1 (the server stays to be destroyed).
int net_server_start(NetServer* server, int32_t kind, int32_t port, int32_t max_clients, bool debugger);
/// Closes the listener and forgets the clients (they keep their slots).
void net_server_destroy(NetServer* server);
/// Drops one client of a server: out of the master set (the count drops), slot and socket freed.
void net_server_drop_client(NetServer* server, NetSocket* client);

/// The socket a script id addresses: the slot's socket or its server's listener; null otherwise.
NetSocket* net_socket_for_id(int32_t id);

/// Connects the socket's TCP descriptor; 0 or -1 (see docs/platform.md).
int net_socket_connect(NetSocket* socket, const char* host, int32_t port);

/// Once a step: connects, servers, plain sockets, then the reliable queues.
void net_sockets_poll();
