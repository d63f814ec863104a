// net/net_builtins.cpp: the networking built-ins: sockets and servers by slot id, connects,
// sends, resolving, time-outs and settings.
#include "net/net_builtins.h"

#include "io/buffer.h"
#include "io/buffer_table.h"
#include "net/handshake.h"
#include "net/net_socket.h"
#include "net/packet_framing.h"
#include "net/reliable_datagram.h"
#include "net/websocket.h"
#include "platform/socket.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/log.h"
#include "runtime/value.h"

namespace {

using Args = const ScriptValue*;

// The bytes a send built-in names: the first `size` bytes of the buffer. False when the buffer
// does not exist or the size lies outside 0..its size; nothing is read then.
bool send_bytes(int32_t buffer_id, int32_t size, const uint8_t** bytes)
{
    // A full-length send is allowed: a 10-byte buffer accepts sizes 0 to 10 and refuses -1 and 11.
    // The null test comes first because the size test reads through the pointer.
    Buffer* b = buffer_get(buffer_id);
    if (!b || size < 0 || size > b->size) return false;
    *bytes = b->data;
    return true;
}

// Resolves an id for the sending and time-out built-ins. A server's id gives its listener. A
// destroyed socket whose memory is still held until the poll ends counts as absent, so a script
// running inside an event cannot use it.
NetSocket* socket_of(int32_t id)
{
    NetSocket* s = net_socket_for_id(id);
    return (s && !s->dead) ? s : nullptr;
}

// The result starts at -1 and becomes the slot id only on the last line, so each early return
// reports failure without setting it again.
void create_socket(ScriptValue* result, int32_t kind, bool bind_port, int32_t port)
{
    value_set_real(result, -1);
    if (kind == 2) {
        runtime_error_fmt("Socket kind 2 is not supported");
        return;
    }
    // Creating a socket may be the game's first use of the network; the start-up work runs once a
    // game, so repeated calls are fine.
    net_startup();
    const int32_t slot = net_socket_slot_alloc();
    if (slot < 0) {
        runtime_error_fmt("No free socket: all %d are in use", NET_SLOT_COUNT);
        return;
    }
    NetSocket* s = net_socket_new(kind);
    s->slot = slot;
    // The vector's size is the receive capacity. 65536 bytes hold the largest UDP payload over
    // IPv4 (65507 bytes) in one read.
    s->receive.resize(65536);
    // The table must point at the socket before anything below can fail, because the failure paths
    // destroy by slot id and find the object through this entry.
    g_net_sockets[slot].socket = s;
    const bool udp = kind == 1;
    // A stream kind with no port to bind skips this block and leaves with its descriptor still -1.
    if (bind_port || kind == 1 || kind == 4 || kind == 5) {
        if (!net_socket_open(s, udp)) {
            net_socket_destroy(slot);
            return;
        }
        // Datagrams are read until none is left, which a blocking socket cannot tell.
        if (udp) socket_set_nonblocking(s->fd, true);
        // Kind 3 is opened but not bound, even when a port was given. A failed bind gives the slot
        // back, so a script retrying a busy port does not use up the table.
        if (bind_port && kind != 3 && !socket_bind_any(s->fd, uint16_t(port))) {
            g_log_debug->print("Network: cannot bind socket %d to port %d: %s\n", slot, port, socket_error_text());
            net_socket_destroy(slot);
            return;
        }
    }
    value_set_real(result, slot);
}

// All three arguments are checked before a slot is taken, so a refused call leaves the table
// unchanged. Client counts from 1 to 1014 pass; 0 and 1015 are refused.
void create_server(ScriptValue* result, Args args, bool raw)
{
    value_set_real(result, -1);
    const int32_t kind = arg_int(args, 0), port = arg_int(args, 1), max_clients = arg_int(args, 2);
    if (max_clients > NET_MAX_CLIENTS) {
        runtime_error_fmt("A server takes at most %d clients", NET_MAX_CLIENTS);
        return;
    }
    if (max_clients <= 0) {
        runtime_error_fmt("A server must take at least one client");
        return;
    }
    if (kind == 2) {
        runtime_error_fmt("Socket kind 2 is not supported");
        return;
    }
    const int32_t slot = net_socket_slot_alloc();
    if (slot < 0) {
        runtime_error_fmt("No free socket: all %d are in use", NET_SLOT_COUNT);
        return;
    }
    NetServer* server = net_server_new(false);
    server->raw = raw;
    server->slot = slot;
    // Entered in the table before the start, since a failed start leaves the server for the caller
    // to destroy, which is done by slot id below.
    g_net_sockets[slot].server = server;
    if (net_server_start(server, kind, port, max_clients, false) != 0) {
        net_socket_destroy(slot);
        return;
    }
    // The listener carries its server's slot id, the same id that leads back to it through the
    // table. This waits for a successful start because a new server has no listener.
    server->listener->slot = slot;
    value_set_real(result, slot);
}

void connect(ScriptValue* result, int32_t argc, Args args, bool handshake)
{
    value_set_real(result, 0);
    // The count is checked before any argument is read, since a shorter list would have no host or
    // port to read.
    if (argc != 3) {
        runtime_error_fmt("Connecting takes 3 arguments, not %d", argc);
        return;
    }
    const int32_t id = arg_int(args, 0);
    if (id < 0) {
        runtime_error_fmt("Socket id %d is negative", id);
        return;
    }
    const char* host = arg_string(args, 1);
    const int32_t port = arg_int(args, 2);
    // The range test must come before the table is indexed: id 1024 stops at the first condition.
    // Server slots are excluded here because the lookup by id would otherwise return their
    // listener, which must not be connected.
    NetSocket* s = (id < NET_SLOT_COUNT && g_net_sockets[id].used && !g_net_sockets[id].server) ? socket_of(id) : nullptr;
    if (!s) {
        value_set_real(result, -1);
        return;
    }
    // A WebSocket goes through the client connect even for the raw built-in, with the handshake
    // flag still false. Other kinds connect directly when no handshake is asked for.
    if (handshake || s->kind == NET_SOCKET_WEBSOCKET)
        value_set_real(result, net_client_connect(s, host, port, handshake));
    else
        value_set_real(result, net_socket_connect(s, host, port));
}

void builtin_network_create_socket(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, Args args)
{
    // The port 0 is a filler: with binding off it is never used.
    create_socket(result, arg_int(args, 0), false, 0);
}

void builtin_network_create_socket_ext(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, Args args)
{
    create_socket(result, arg_int(args, 0), true, arg_int(args, 1));
}

void builtin_network_create_server(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, Args args)
{
    create_server(result, args, false);
}

void builtin_network_create_server_raw(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, Args args)
{
    create_server(result, args, true);
}

void builtin_network_connect(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, Args args)
{
    connect(result, argc, args, true);
}

void builtin_network_connect_raw(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, Args args)
{
    connect(result, argc, args, false);
}

// Shared by the packet and raw sends. A missing socket, missing buffer or bad size answers -1 with
// nothing sent; otherwise the send function's own result is passed on.
void send_stream(ScriptValue* result, Args args, bool framed)
{
    value_set_real(result, -1);
    NetSocket* s = socket_of(arg_int(args, 0));
    const uint8_t* bytes = nullptr;
    const int32_t size = arg_int(args, 2);
    if (!s || !send_bytes(arg_int(args, 1), size, &bytes)) return;
    long r;
    // Framing is tested first, so a framed send on a WebSocket also takes the packet path; only an
    // unframed one is wrapped in a WebSocket frame here.
    if (framed)
        r = net_send_packet(s, bytes, size_t(size));
    else if (s->kind == NET_SOCKET_WEBSOCKET)
        r = net_websocket_frame_send(s, bytes, size_t(size), false);
    else
        r = net_send(s, bytes, size_t(size));
    value_set_real(result, double(r));
}

void builtin_network_send_packet(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, Args args)
{
    send_stream(result, args, true);
}

void builtin_network_send_raw(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, Args args)
{
    send_stream(result, args, false);
}

void builtin_network_send_broadcast(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, Args args)
{
    value_set_real(result, -1);
    NetSocket* s = socket_of(arg_int(args, 0));
    const int32_t port = arg_int(args, 1), buffer = arg_int(args, 2), size = arg_int(args, 3);
    // Tested apart from the size so that a bad buffer id raises an index error, while a bad size
    // or socket just answers -1.
    if (!buffer_get(buffer)) {
        buffer_index_error(buffer);
        return;
    }
    const uint8_t* bytes = nullptr;
    if (!s || !send_bytes(buffer, size, &bytes)) return;
    // Broadcasts use a UDP descriptor of their own, opened on first use and kept for later calls,
    // so a socket of a stream kind can broadcast too.
    if (s->broadcast_fd < 0) {
        s->broadcast_fd = socket_open_udp();
        if (s->broadcast_fd >= 0 && !socket_set_broadcast(s->broadcast_fd)) {
            g_log_debug->print("Network: cannot allow broadcasts: %s\n", socket_error_text());
            socket_shutdown_close(s->broadcast_fd);
            // Back to -1 so that the next broadcast tries again instead of using a closed
            // descriptor.
            s->broadcast_fd = -1;
        }
        if (s->broadcast_fd < 0) return;
    }
    const long sent = socket_send_to(s->broadcast_fd, 0xFFFFFFFFu, uint16_t(port), bytes, size_t(size));
    if (sent < 0) {
        g_log_debug->print("Network: broadcast failed: %s\n", socket_error_text());
        value_set_real(result, -2);
    } else {
        // With size 100, sending 100 bytes answers 100 and sending 60 answers -3. A system failure
        // gives -2, and -1 means no send was tried.
        value_set_real(result, sent < size ? -3 : size);
    }
}

void send_udp(ScriptValue* result, Args args, bool with_header)
{
    value_set_real(result, -1);
    const int32_t id = arg_int(args, 0);
    NetSocket* s = socket_of(id);
    const char* host = arg_string(args, 1);
    const int32_t port = arg_int(args, 2), size = arg_int(args, 4);
    const uint8_t* bytes = nullptr;
    if (!s || !send_bytes(arg_int(args, 3), size, &bytes)) return;
    // The reliable path needs both the socket's setting and the header form; the raw built-in
    // sends a plain datagram even on a reliable socket.
    if (with_header && s->reliable)
        value_set_real(result, double(net_reliable_send(id, host, port, bytes, size_t(size))));
    else
        value_set_real(result, double(net_send_datagram(s, host, port, bytes, size_t(size), with_header)));
}

void builtin_network_send_udp(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, Args args)
{
    send_udp(result, args, true);
}

void builtin_network_send_udp_raw(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, Args args)
{
    send_udp(result, args, false);
}

void builtin_network_resolve(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, Args args)
{
    net_startup();
    char text[16];
    value_set_string(result, net_resolve_text(arg_string(args, 0), text) ? text : "");
}

void builtin_network_destroy(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, Args args)
{
    value_set_undefined(result);
    // The id needs no check here, since ids outside the table and free slots are ignored.
    net_socket_destroy(arg_int(args, 0));
}

void builtin_network_set_timeout(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, Args args)
{
    value_set_real(result, 0);
    NetSocket* s = socket_of(arg_int(args, 0));
    if (!s) return;
    value_set_real(result, net_socket_set_timeouts(s, arg_int(args, 1), arg_int(args, 2)) == 0 ? 0 : -1);
}

void builtin_network_set_config(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, Args args)
{
    value_set_real(result, 0);
    const int32_t option = arg_int(args, 0);
    // Options 2 to 4 act on a slot that holds a socket; other ids are ignored.
    const auto plain_socket = [&]() -> NetSocket* {
        // Reads the table directly instead of using the lookup by id, so a server's slot gives
        // null and its listener's settings stay untouched.
        const int32_t id = arg_int(args, 1);
        if (id < 0 || id >= NET_SLOT_COUNT || !g_net_sockets[id].used) return nullptr;
        return g_net_sockets[id].socket;
    };
    switch (option) {
    case 0:
        // This setting and the next are global, not tied to one socket.
        g_net_connect_timeout_ms = arg_int(args, 1);
        break;
    case 1:
        g_net_nonblocking_connect = arg_bool(args, 1);
        break;
    case 2:
    case 3:
        // One assignment serves both options: 2 turns reliable delivery on and 3 turns it off.
        if (NetSocket* s = plain_socket()) s->reliable = option == 2;
        break;
    case 4:
        if (NetSocket* s = plain_socket()) value_set_real(result, net_socket_linger_off(s));
        break;
    default:
        runtime_error_fmt("Unknown network setting %d", option);
        value_set_real(result, -1);
    }
}

}  // namespace

void net_builtins_register()
{
    // Overwriting an entry closes no descriptor and frees no object, so sockets still open must be
    // destroyed before this runs.
    for (NetSlot& slot : g_net_sockets) slot = NetSlot{};
    // The last number is the argument count. Apart from the connects, the handlers read their
    // arguments without checking the count, so it must cover the highest index read: the UDP sends
    // read index 4 and register 5.
    builtin_register("network_create_socket", builtin_network_create_socket, 1);
    builtin_register("network_create_socket_ext", builtin_network_create_socket_ext, 2);
    builtin_register("network_create_server", builtin_network_create_server, 3);
    builtin_register("network_create_server_raw", builtin_network_create_server_raw, 3);
    builtin_register("network_connect", builtin_network_connect, 3);
    builtin_register("network_connect_raw", builtin_network_connect_raw, 3);
    builtin_register("network_send_packet", builtin_network_send_packet, 3);
    builtin_register("network_send_raw", builtin_network_send_raw, 3);
    builtin_register("network_send_broadcast", builtin_network_send_broadcast, 4);
    builtin_register("network_send_udp", builtin_network_send_udp, 5);
    builtin_register("network_send_udp_raw", builtin_network_send_udp_raw, 5);
    builtin_register("network_resolve", builtin_network_resolve, 1);
    builtin_register("network_destroy", builtin_network_destroy, 1);
    builtin_register("network_set_timeout", builtin_network_set_timeout, 3);
    builtin_register("network_set_config", builtin_network_set_config, 2);
}
