// net/net_socket.cpp: the socket table, socket and server objects, options and the socket poll.
#include "net/net_socket.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "data/data_file.h"
#include "io/buffer.h"
#include "io/ini_file.h"
#include "net/handshake.h"
#include "net/packet_framing.h"
#include "net/reliable_datagram.h"
#include "platform/socket.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/run_state.h"

// Keeps one fixed table of slots that scripts address by index, where a used slot holds a socket
// or a server. Creation and connecting run through net_startup first, so limits and options are
// read before the first descriptor is opened. Once a step net_sockets_poll walks the table and
// hands each entry to the client, server or plain read path, and the events run from there may
// destroy entries. Destruction is therefore split: descriptors close and the object is marked dead
// at once, while its memory waits until the outermost NetPollGuard ends.
NetSlot g_net_sockets[NET_SLOT_COUNT];
int32_t g_net_connect_timeout_ms = NET_CONNECT_TIMEOUT_MS_DEFAULT;
bool g_net_nonblocking_connect = false;
bool g_net_packet_log = false;
uint64_t g_net_message_limit = NET_MESSAGE_LIMIT_DEFAULT;
uint64_t g_net_held_limit = NET_HELD_LIMIT_DEFAULT;

namespace {

// Objects destroyed while something up the stack may still hold them (an event run from a read):
// their descriptors are closed at once, their memory at the end of the outermost poll.
std::vector<NetSocket*> s_dead_sockets;
std::vector<NetServer*> s_dead_servers;
// Number of live NetPollGuard objects. Dead objects are deleted only when it is 0, so pointers
// kept by an outer poll stay readable while an event run inside it destroys things.
int32_t s_poll_depth = 0;

// Connections waiting to be accepted. A short queue makes a burst of clients wait for the
// kernel's connect retries (a second and more each), so it holds a full server's worth.
constexpr int NET_LISTEN_BACKLOG = 128;

}  // namespace

NetPollGuard::NetPollGuard() { ++s_poll_depth; }
NetPollGuard::~NetPollGuard()
{
    // Guards nest: when a second one inside a poll ends, the depth goes from 2 to 1 and nothing is
    // freed; the outer one brings it to 0 and frees both lists.
    if (--s_poll_depth == 0) net_free_destroyed();
}

bool net_kind_is_stream(int32_t kind) { return kind == 0 || kind == 3 || kind == 6; }

namespace {

bool s_net_started = false;  // this game's options file has been read

}  // namespace

void net_startup()
{
    if (s_net_started) return;
    s_net_started = true;
    net_reliable_settings_from_options(g_options_ini);
    net_limits_from_options(g_options_ini);
    const long limit = socket_raise_descriptor_limit();
    g_log_debug->print("Network: descriptor limit %ld\n", limit);
}

// The message and held limits are not touched here: they keep their values until the next
// net_startup reads the options again, which clearing s_net_started brings about.
void net_settings_reset()
{
    s_net_started = false;
    g_net_connect_timeout_ms = NET_CONNECT_TIMEOUT_MS_DEFAULT;
    g_net_nonblocking_connect = false;
}

void net_limits_from_options(const IniFile* options)
{
    // Defaults go in first, so a missing key, a refused value or null options leaves a usable
    // limit even after an earlier game set another one.
    g_net_message_limit = NET_MESSAGE_LIMIT_DEFAULT;
    g_net_held_limit = NET_HELD_LIMIT_DEFAULT;
    if (!options) return;
    struct Limit {
        const char* key;
        uint64_t* value;
        uint64_t max;
    };
    for (const Limit& l : {Limit{"packet_limit_mb", &g_net_message_limit, NET_MESSAGE_LIMIT_MAX},
                           Limit{"held_limit_mb", &g_net_held_limit, NET_HELD_LIMIT_MAX}}) {
        const std::string* text = ini_find_key(options, "Network", l.key);
        if (!text) continue;
        char* end = nullptr;
        const unsigned long long mb = std::strtoull(text->c_str(), &end, 10);
        // The whole text must be a number from 1 to the maximum in megabytes. "32" gives 32 << 20
        // = 33554432 bytes; "16MB" is refused because parsing stops at the M, and "-1" because
        // strtoull wraps it to a huge value. The range check also keeps the shift below from
        // overflowing.
        if (text->empty() || *end != '\0' || mb == 0 || mb > (l.max >> 20)) {
            g_log_error->print("Network: options file value %s=%s refused, default kept\n", l.key, text->c_str());
            continue;
        }
        *l.value = uint64_t(mb) << 20;
    }
    g_log_debug->print("Network: packets up to %llu bytes, %llu bytes held in all\n",
                       static_cast<unsigned long long>(g_net_message_limit),
                       static_cast<unsigned long long>(g_net_held_limit));
}

// Sums the areas afresh on each call, so no running count has to be kept in step when areas grow
// or are released. Receive and scratch areas are not counted, nor are sockets that no slot holds
// directly.
uint64_t net_held_total()
{
    uint64_t total = 0;
    for (const NetSlot& slot : g_net_sockets) {
        const NetSocket* s = slot.used ? slot.socket : nullptr;
        if (s && !s->dead) total += s->held.size() + s->frame_held.size() + s->message.size() + s->upgrade_head.size();
    }
    return total;
}

bool net_held_check(NetSocket* socket)
{
    // Exactly the limit is still accepted: with the default, 67108864 bytes pass and one more
    // drops the connection. The socket passed in pays, not the one holding the most, so call this
    // for the connection that has just read.
    if (socket->dead || net_held_total() <= g_net_held_limit) return false;
    net_connection_drop(socket, "bytes held by all connections over the limit");
    return true;
}

bool NetSocketSet::add(NetSocket* socket)
{
    if (contains(socket) || sockets.size() >= size_t(NET_SLOT_COUNT)) return false;
    sockets.push_back(socket);
    return true;
}

bool NetSocketSet::remove(NetSocket* socket)
{
    auto it = std::find(sockets.begin(), sockets.end(), socket);
    if (it == sockets.end()) return false;
    sockets.erase(it);
    return true;
}

bool NetSocketSet::contains(const NetSocket* socket) const
{
    return std::find(sockets.begin(), sockets.end(), socket) != sockets.end();
}

int32_t net_socket_slot_alloc()
{
    for (int32_t i = 0; i < NET_SLOT_COUNT; ++i) {
        NetSlot& s = g_net_sockets[i];
        if (s.used) continue;
        // Wipes leftovers and marks the slot at once, so two calls in a row give different slots.
        // Until the caller stores a socket or server in it, net_socket_for_id answers null for
        // this index.
        s = NetSlot{};
        s.used = true;
        return i;
    }
    return -1;
}

NetSocket* net_socket_new(int32_t kind)
{
    auto* s = new NetSocket;
    s->kind = kind;
    return s;
}

bool net_socket_open(NetSocket* socket, bool udp)
{
    // An open descriptor is kept as it is, whatever `udp` asks for, so calling this again is
    // harmless.
    if (socket->fd >= 0) return true;
    socket->fd = udp ? socket_open_udp() : socket_open_tcp();
    if (socket->fd < 0) {
        g_log_debug->print("Network: cannot create a socket: %s\n", socket_error_text());
        return false;
    }
    return true;
}

void net_socket_close(NetSocket* socket)
{
    if (!socket) return;
    socket_shutdown_close(socket->fd);
    socket_shutdown_close(socket->broadcast_fd);
    socket->fd = socket->broadcast_fd = -1;
    socket->state = NET_STATE_CLOSED;
    socket->connecting = socket->connect_steps_running = false;
    // Swapping with an empty vector gives the memory back, which clear() would not do. The receive
    // area, slot, address and port stay, so code up the stack can still read them.
    std::vector<uint8_t>().swap(socket->held);
    std::vector<uint8_t>().swap(socket->frame_held);
    std::vector<uint8_t>().swap(socket->message);
    std::vector<uint8_t>().swap(socket->upgrade_head);
}

// The dead flag makes a second call a no-op, so an object enters the list once. The table is not
// touched here: a caller whose socket sits in a slot must clear that slot itself. With no guard
// held the pointer is invalid on return.
void net_socket_free(NetSocket* socket)
{
    if (!socket || socket->dead) return;
    net_socket_close(socket);
    socket->dead = true;
    delete socket->debugger_buffer;
    socket->debugger_buffer = nullptr;
    s_dead_sockets.push_back(socket);
    if (s_poll_depth == 0) net_free_destroyed();
}

void net_free_destroyed()
{
    if (s_poll_depth > 0) return;
    for (NetSocket* s : s_dead_sockets) delete s;
    s_dead_sockets.clear();
    for (NetServer* s : s_dead_servers) delete s;
    s_dead_servers.clear();
}

// Pass a real socket: a slot that holds just a server has a null socket, so null would match it
// and destroy that server.
int32_t net_socket_slot_free(NetSocket* socket)
{
    for (int32_t i = 0; i < NET_SLOT_COUNT; ++i) {
        NetSlot& slot = g_net_sockets[i];
        if (!slot.used || slot.socket != socket) continue;
        NetServer* server = slot.server;
        // The slot is emptied before anything is destroyed, so a lookup by id no longer finds the
        // dying objects; the server pointer was copied out for that reason.
        slot = NetSlot{};
        net_socket_free(socket);
        if (server) net_server_destroy(server);
        return i;
    }
    return -1;
}

int net_socket_set_timeouts(NetSocket* socket, int32_t receive_ms, int32_t send_ms)
{
    // The values are stored even without a descriptor, in which case the answer is 0.
    socket->receive_timeout_ms = receive_ms;
    socket->send_timeout_ms = send_ms;
    if (socket->fd < 0) return 0;
    return socket_set_timeouts(socket->fd, receive_ms, send_ms);
}

int net_socket_linger_off(NetSocket* socket)
{
    if (socket->fd < 0) return 0;
    if (socket_set_linger(socket->fd, true)) return 0;
    g_log_debug->print("Network: cannot set an abortive close on socket %d: %s\n", socket->slot,
                       socket_error_text());
    return -1;
}

// The bytes waiting on a socket; the socket reads poll instead, so nothing calls it.
size_t net_socket_pending(NetSocket* socket) { return socket->fd < 0 ? 0 : socket_pending(socket->fd); }

NetSocket* net_socket_for_id(int32_t id)
{
    if (id < 0 || id >= NET_SLOT_COUNT || !g_net_sockets[id].used) return nullptr;
    const NetSlot& slot = g_net_sockets[id];
    if (slot.socket) return slot.socket;
    // A server slot has no socket of its own, so its id stands for the listener. This is how
    // events for a server get its port.
    if (slot.server) return slot.server->listener;
    return nullptr;
}

NetServer* net_server_new(bool debugger)
{
    net_startup();
    auto* server = new NetServer;
    server->debugger = debugger;
    server->receive.resize(65536);
    return server;
}

// `slot`, `bind_address` and `debugger_buffer_size` must be set on the server beforehand, since
// they are read here. Kinds 3, 4 and 5 pass the first test but end in -1 further down. After a
// failure the listener may already hang on the server, and net_server_destroy releases it.
int net_server_start(NetServer* server, int32_t kind, int32_t port, int32_t max_clients, bool debugger)
{
    if (!(kind == 0 || kind == 1 || (kind >= 3 && kind <= 6))) return -1;
    server->kind = kind;
    server->max_clients = max_clients;
    NetSocket* listener = net_socket_new(kind);
    listener->debugger = debugger;
    listener->slot = server->slot;
    server->listener = listener;
    if (kind == 0 || kind == 6) {
        if (!net_socket_open(listener, false)) return -1;
        socket_set_nodelay(listener->fd);
        socket_set_linger(listener->fd, debugger);
    } else if (kind == 1) {
        if (!net_socket_open(listener, true)) return -1;
    } else {
        g_log_debug->print("Network: no server can be opened for kind %d\n", kind);
        return -1;
    }
    if (!socket_set_nonblocking(listener->fd, true))
        g_log_debug->print("Network: cannot make the server socket non-blocking: %s\n", socket_error_text());
    socket_set_timeouts(listener->fd, 120, 120);
    if (!socket_bind_address(listener->fd, server->bind_address, uint16_t(port))) {
        // Address reuse is turned on only after a plain bind has failed, for instance because old
        // connections on the port are still in TIME_WAIT.
        socket_set_reuseaddr(listener->fd);
        if (!socket_bind_address(listener->fd, server->bind_address, uint16_t(port))) {
            g_log_debug->print("Network: cannot bind a server to port %d: %s\n", port, socket_error_text());
            net_socket_close(listener);
            return -1;
        }
    }
    if (net_kind_is_stream(kind)) {
        if (!socket_listen(listener->fd, NET_LISTEN_BACKLOG)) {
            g_log_debug->print("Network: cannot listen on port %d: %s\n", port, socket_error_text());
            net_socket_close(listener);
            return -1;
        }
    } else {
        listener->debugger_buffer = buffer_construct(server->debugger_buffer_size, BUFFER_GROW, 1);
        listener->receive.resize(65536);
    }
    listener->port = port;
    server->master.sockets.clear();
    // The listener is a member of the master set but is not counted in client_count, so the set
    // holds one entry more than there are clients.
    server->master.add(listener);
    return 0;
}

void net_server_destroy(NetServer* server)
{
    if (!server || server->dead) return;
    // Set before the teardown, so a repeated call returns at once and the server enters the dead
    // list once.
    server->dead = true;
    // Accepted clients stay in their slots as plain sockets.
    for (NetSocket* s : server->master.sockets)
        if (s != server->listener && s->slot >= 0 && g_net_sockets[s->slot].socket == s) {
            // With the flag cleared, net_sockets_poll no longer skips the client on its plain read
            // path, and the null owner keeps it from reaching the dead server.
            g_net_sockets[s->slot].server_client = false;
            s->owner = nullptr;
        }
    server->master.sockets.clear();
    server->client_count = 0;
    net_socket_free(server->listener);
    server->listener = nullptr;
    s_dead_servers.push_back(server);
    if (s_poll_depth == 0) net_free_destroyed();
}

void net_server_drop_client(NetServer* server, NetSocket* client)
{
    // The count drops only if the client really was in the set, so a repeated removal cannot push
    // it too low. A client that no slot holds is freed directly on the next line.
    if (server && server->master.remove(client)) --server->client_count;
    if (net_socket_slot_free(client) < 0) net_socket_free(client);
}

void net_socket_destroy(int32_t id)
{
    if (id < 0 || id >= NET_SLOT_COUNT || !g_net_sockets[id].used) return;
    // Works on a copy and clears the slot first, so the id is already free while its objects are
    // being taken down.
    NetSlot taken = g_net_sockets[id];
    g_net_sockets[id] = NetSlot{};
    if (taken.server) net_server_destroy(taken.server);
    if (taken.socket) {
        for (NetSlot& slot : g_net_sockets)
            if (slot.used && slot.server && slot.server->master.remove(taken.socket)) --slot.server->client_count;
        // Covers an owner that no slot holds. If the loop above already removed the socket, remove
        // answers false here and the count drops just once.
        if (taken.socket->owner && !taken.socket->owner->dead && taken.socket->owner->master.remove(taken.socket))
            --taken.socket->owner->client_count;
        net_socket_free(taken.socket);
    }
}

void net_close_all()
{
    // Destroying a server leaves its clients in their slots, but the loop visits every index and
    // destroys those as well.
    for (int32_t i = 0; i < NET_SLOT_COUNT; ++i) net_socket_destroy(i);
    net_reliable_reset();
    net_free_destroyed();
}

namespace {

// What connect_wait answers when a quit request cut the wait short.
constexpr int CONNECT_QUIT = 2;

// Waits up to `timeout_ms` for a connect in progress to finish, in pieces with a look for a quit
// request between them: 1 when it finished (refused or unreachable too: the pending error tells),
// 0 when the time ran out, -1 when the wait failed, CONNECT_QUIT on a quit request.
int connect_wait(int fd, int32_t timeout_ms)
{
    const int64_t end = time_now_us() + int64_t(timeout_ms > 0 ? timeout_ms : 0) * 1000;
    for (;;) {
        const int64_t left_us = end - time_now_us();
        const int64_t piece_us = left_us < QUIT_WAIT_SLICE_US ? left_us : QUIT_WAIT_SLICE_US;
        // Rounds up to whole milliseconds: 1500 us left waits 2 ms. Rounding down would turn the
        // last part of a millisecond into zero-length waits that spin. A time-out of 0 or less
        // still looks once.
        const int ready = socket_wait_writable(fd, piece_us > 0 ? int((piece_us + 999) / 1000) : 0);
        if (ready != 0) return ready;
        // Checked before the time-out, so a quit request that arrives in the last piece is
        // reported as a quit.
        if (run_state_quit_pending()) return CONNECT_QUIT;
        if (piece_us <= 0) return 0;
    }
}

}  // namespace

int net_socket_connect(NetSocket* socket, const char* host, int32_t port)
{
    net_startup();
    uint32_t address = 0;
    if (!net_resolve(host, &address)) {
        g_log_debug->print("Network: cannot resolve \"%s\"\n", host);
        return -1;
    }
    socket_address_text(address, socket->address);
    socket->port = port;
    if (!net_socket_open(socket, false)) return -1;
    socket_set_nodelay(socket->fd);
    // Must come before the connect: a blocking connect would sit in the kernel, out of reach of
    // the time-out and the quit check in connect_wait.
    if (!socket_set_nonblocking(socket->fd, true))
        g_log_debug->print("Network: cannot make socket %d non-blocking: %s\n", socket->slot, socket_error_text());
    const int r = socket_connect(socket->fd, address, uint16_t(port));
    if (r < 0) {
        g_log_debug->print("Network: connect to %s:%d failed: %s\n", socket->address, port, socket_error_text());
        net_socket_close(socket);
        return -1;
    }
    // Here 0 means only that the connect was started. The state is not yet connected, the
    // descriptor stays non-blocking, and even a connect that finished at once takes this path, so
    // its outcome is handled later in one way.
    if (g_net_nonblocking_connect) {
        socket->connecting = true;
        socket->connect_start_us = time_now_us();
        return 0;
    }
    if (r == 1) {
        const int ready = connect_wait(socket->fd, g_net_connect_timeout_ms);
        if (ready != 1) {
            g_log_debug->print(ready == CONNECT_QUIT ? "Network: connect to %s:%d given up: the player is quitting\n"
                                                     : "Network: connect to %s:%d timed out\n",
                               socket->address, port);
            net_socket_close(socket);
            return -1;
        }
        // A refused or unreachable peer also makes the socket writable: the pending error tells.
        const int error = socket_pending_error(socket->fd);
        if (error != 0) {
            g_log_debug->print("Network: connect to %s:%d failed: %s\n", socket->address, port,
                               error > 0 ? strerror(error) : "unknown error");
            net_socket_close(socket);
            return -1;
        }
    }
    // Back to blocking, so a large send is taken whole; reads never block, since the poll
    // reads only what is pending.
    socket_set_nonblocking(socket->fd, false);
    socket->state = NET_STATE_CONNECTED;
    return 0;
}

void net_sockets_poll()
{
    // Keeps every object destroyed during this pass allocated until the function returns, so the
    // dead flags tested below can still be read.
    NetPollGuard guard;
    for (int32_t i = 0; i < NET_SLOT_COUNT; ++i) {
        NetSlot& slot = g_net_sockets[i];
        if (!slot.used) continue;
        if (slot.socket && !slot.socket->dead) net_client_poll(slot.socket);
        // The client poll may have run an event that destroyed this entry, so the slot is read
        // again instead of relying on the test above.
        if (!slot.used) continue;
        if (slot.server) {
            net_server_poll(slot.server);
            continue;
        }
        NetSocket* s = slot.socket;
        // Accepted clients are left out because their server's poll has its own turn. Sockets
        // still connecting, closed ones and those without a receive area have nothing to read into
        // or from.
        if (!s || s->dead || slot.server_client || s->connecting || s->connect_steps_running || s->fd < 0 ||
            s->receive.empty())
            continue;
        if (net_kind_is_stream(s->kind))
            net_receive_stream(s, nullptr);
        else
            net_receive_datagram(s);
    }
    net_reliable_service();
}
