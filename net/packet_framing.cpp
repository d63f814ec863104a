// net/packet_framing.cpp: packet framing, stream and datagram reading, the server poll and the
// send paths.
#include "net/packet_framing.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "io/buffer.h"
#include "io/buffer_table.h"
#include "net/debugger_traffic.h"
#include "net/handshake.h"
#include "net/net_events.h"
#include "net/net_socket.h"
#include "net/reliable_datagram.h"
#include "net/websocket.h"
#include "platform/socket.h"
#include "runtime/log.h"
#include "runtime/run_state.h"

// Turns received bytes into whole packets, routes the packets to handshake, debugger or data
// event, and frames what goes out. net_server_poll finds a server's readable sockets; stream bytes
// pass from net_receive_stream through net_stream_route to split_and_route, which cuts where
// net_packet_measure says, while datagrams skip the splitter. net_server_packet then chooses by
// the client's state, and net_packet_deliver raises the event. An incomplete packet waits in the
// socket's held bytes between reads. Events run in the middle of this path and can close sockets
// or poll again, so dead flags are checked after routing and bytes still in use are owned locally.
DebuggerTraffic g_debugger_traffic;

namespace {

// At most this many datagrams are read from one socket in one step, so a flood cannot hold the
// game in its poll.
constexpr int32_t DATAGRAMS_PER_STEP = 4096;

const char LOCAL_HOST_NAME[] = "localhost";
const char LOOPBACK_TEXT[] = "127.0.0.1";

// Asked after a route, because the events it raises can close the socket or its server. With a
// null server only the socket's own flag counts.
bool gone(const NetSocket* socket, const NetServer* server)
{
    return socket->dead || (server && server->dead);
}

// Prints 16 bytes a row. With 20 bytes the second row starts at 000010, shows 4 bytes and pads the
// other 12 with three blanks each, so the text column stays aligned.
void packet_log(const NetSocket* socket, const uint8_t* bytes, size_t length)
{
    g_log_debug->print("Packet on socket %d: %zu bytes\n", socket->slot, length);
    for (size_t at = 0; at < length; at += 16) {
        std::string line;
        char piece[24];
        snprintf(piece, sizeof piece, "%06zx ", at);
        line += piece;
        const size_t end = std::min(length, at + 16);
        for (size_t i = at; i < at + 16; ++i) {
            if (i < end)
                snprintf(piece, sizeof piece, "%02x ", bytes[i]);
            else
                snprintf(piece, sizeof piece, "   ");
            line += piece;
        }
        for (size_t i = at; i < end; ++i) line += (bytes[i] >= 0x20 && bytes[i] < 0x7F) ? char(bytes[i]) : '.';
        g_log_debug->print("%s\n", line.c_str());
    }
}

void route(NetSocket* socket, NetServer* server, const uint8_t* packet, size_t length)
{
    if (server)
        net_server_packet(server, socket, packet, length);
    else
        net_packet_deliver(socket, packet, length);
}

// Cuts one message (a read, or one WebSocket message) into packets and routes them; bytes that
// start an incomplete packet are held for the next read. False once the socket is gone.
bool split_and_route(NetSocket* socket, NetServer* server, const uint8_t* data, size_t count)
{
    if (count == 0 && socket->held.empty()) {
        // An empty WebSocket message: one empty packet.
        route(socket, server, data, 0);
        return !gone(socket, server);
    }
    std::vector<uint8_t> run;  // the held bytes joined with the new ones, owned here while routing
    const uint8_t* p = data;
    size_t left = count;
    if (!socket->held.empty()) {
        // The swap empties held before anything is routed, so a nested read on this socket cannot
        // join the same bytes a second time. p then points into run, which must stay unchanged
        // while packets are cut from it.
        run.swap(socket->held);
        run.insert(run.end(), data, data + count);
        p = run.data();
        left = run.size();
    }
    // Bytes held from before, or a framed packet seen on this socket, mark the stream as framed.
    bool framed_stream = !run.empty() || socket->framed_seen;
    // Example: 20 bytes arrive, starting with a header that announces a payload of 5. The first
    // turn routes 12 + 5 = 17 bytes and sets framed_seen. The last 3 are held if they match the
    // start of either magic, and otherwise routed as a packet of their own.
    while (left > 0) {
        size_t length = 0;
        const NetSplit kind = net_packet_measure(p, left, &length, framed_stream);
        if (kind == NetSplit::REFUSE) {
            net_connection_drop(socket, "packet length outside the limits");
            return false;
        }
        if (kind == NetSplit::HOLD) {
            std::vector<uint8_t> rest;
            if (!run.empty() && p == run.data())
                rest.swap(run);  // nothing consumed: keep the run as it is (no copy)
            else
                rest.assign(p, p + left);
            // Bytes a nested read held meanwhile came later on the wire.
            rest.insert(rest.end(), socket->held.begin(), socket->held.end());
            socket->held.swap(rest);
            return !net_held_check(socket);
        }
        // The length test comes first because an unframed packet can be shorter than the four
        // bytes the magic read needs. framed_seen outlives this call, so a later read that brings
        // only 1 to 3 bytes of a header can still be recognised and held.
        if (length >= NET_PACKET_HEADER_SIZE && net_read_u32(p) == NET_PACKET_MAGIC)
            framed_stream = socket->framed_seen = true;
        route(socket, server, p, length);
        if (gone(socket, server)) return false;
        p += length;
        left -= length;
    }
    return true;
}

struct SplitContext {
    NetSocket* socket;
    NetServer* server;
};

bool split_sink(void* context, const uint8_t* bytes, size_t length)
{
    auto* c = static_cast<SplitContext*>(context);
    return split_and_route(c->socket, c->server, bytes, length);
}

}  // namespace

void net_stream_route(NetSocket* socket, NetServer* server, const uint8_t* data, size_t count)
{
    if (server && socket->state == NET_STATE_AWAIT_UPGRADE) {
        // The upgrade request may share a read with the first frames: of 300 bytes with 260 used,
        // the other 40 go on to the frame parser below.
        const size_t used = net_websocket_server_handshake(server, socket, data, count);
        if (gone(socket, server) || used >= count) return;
        data += used;
        count -= used;
    }
    SplitContext context{socket, server};
    if (socket->kind == NET_SOCKET_WEBSOCKET)
        net_websocket_frame_parse(socket, data, count, split_sink, &context);
    else
        split_and_route(socket, server, data, count);
}

namespace {

// Reads one datagram into the socket's receive area; its length, 0 when none is left (or an
// empty one was read), -1 when nothing more can be read.
long read_datagram(NetSocket* socket, uint32_t* address, uint16_t* port)
{
    const size_t pending = socket_pending(socket->fd);
    // The area is sized before the read because a datagram that does not fit is cut and its rest
    // is lost.
    if (pending > socket->receive.size()) socket->receive.resize(pending + 32768);
    if (socket->receive.empty()) socket->receive.resize(65536);
    if (socket->kind == 4 || socket->kind == 5) {
        // These kinds hold a TCP socket: what is pending is read as one datagram from the peer
        // it connected to (a datagram read would throw stream bytes away).
        if (pending == 0) return -1;
        const long r = socket_receive(socket->fd, socket->receive.data(), pending);
        if (r <= 0) return -1;
        socket_parse_dotted(socket->address, address);
        *port = uint16_t(socket->port);
        return r;
    }
    size_t full = 0;
    const long r = socket_receive_from(socket->fd, socket->receive.data(), socket->receive.size(), address, port,
                                       &full);
    if (r < 0) {
        if (!socket_would_block())
            g_log_debug->print("Network: datagram read on socket %d failed: %s\n", socket->slot, socket_error_text());
        return -1;
    }
    char text[16];
    socket_address_text(*address, text);
    snprintf(socket->address, sizeof socket->address, "%s", text);
    socket->port = *port;
    return r;
}

void accept_client(NetServer* server)
{
    NetSocket* listener = server->listener;
    uint32_t address = 0;
    uint16_t port = 0;
    const int fd = socket_accept(listener->fd, &address, &port);
    if (fd < 0) {
        if (!socket_would_block()) g_log_debug->print("Network: accept failed: %s\n", socket_error_text());
        return;
    }
    NetSocket* client = net_socket_new(server->kind);
    client->fd = fd;
    client->receive.resize(4096);
    client->owner = server;
    char text[16];
    socket_address_text(address, text);
    int32_t slot = -1;
    const bool full = server->client_count >= server->max_clients;
    // A slot is taken only when there is room, so refusing a client of a full server leaves none
    // to give back. Debugger clients go without one; for the others a failed allocation is refused
    // like a full server.
    if (!full && !server->debugger) slot = net_socket_slot_alloc();
    if (full || (!server->debugger && slot < 0)) {
        g_log_debug->print("Network: refused a client from %s:%u (server %d is full)\n", text, port, server->slot);
        const long sent = socket_send(fd, NET_REFUSAL, NET_REFUSAL_SIZE);
        if (sent != long(NET_REFUSAL_SIZE)) g_log_debug->print("Network: refusal not sent whole\n");
        socket_shutdown_close(fd);
        client->fd = -1;
        delete client;
        return;
    }
    if (server->debugger) {
        client->debugger = true;
    } else {
        g_net_sockets[slot].socket = client;
        g_net_sockets[slot].server_client = true;
        client->slot = slot;
    }
    ++server->client_count;
    server->master.add(client);
    uint32_t peer = 0;
    uint16_t peer_port = 0;
    if (socket_peer(fd, &peer, &peer_port)) {
        socket_address_text(peer, text);
        client->peer_port = peer_port;
    }
    snprintf(client->address, sizeof client->address, "%s", text);
    client->port = listener->port;
    g_log_debug->print("Network: client %d from %s:%d on server %d\n", client->slot, client->address,
                       client->peer_port, server->slot);
    if (server->debugger) client->debugger_buffer = buffer_construct(server->debugger_buffer_size, BUFFER_GROW, 1);
    // The starting state decides how net_server_packet treats the client's first bytes: as an
    // upgrade request, as the reply to the greeting, or as data. Only a raw server raises the
    // connect event here, since its clients have no handshake to pass.
    if (server->kind == NET_SOCKET_WEBSOCKET) {
        client->state = NET_STATE_AWAIT_UPGRADE;
    } else if (!server->raw) {
        client->state = NET_STATE_AWAIT_REPLY;
        if (socket_send(fd, NET_GREETING, NET_GREETING_SIZE) != long(NET_GREETING_SIZE)) {
            g_log_debug->print("Network: greeting to client %d not sent whole\n", client->slot);
            net_server_drop_client(server, client);
        }
    } else {
        client->state = NET_STATE_CONNECTED;
        net_event_connect(server->slot, client->slot, client->port, client->peer_port, client->address, true);
    }
}

}  // namespace

uint32_t net_read_u32(const uint8_t* b)
{
    // Built byte by byte, so neither the host's byte order nor alignment matters; DE C0 AD DE
    // reads as 0xDEADC0DE. The casts come before the shifts because a plain int could not hold a
    // high top byte. The caller must have four bytes.
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void net_write_u32(uint8_t* b, uint32_t v)
{
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
    b[2] = uint8_t(v >> 16);
    b[3] = uint8_t(v >> 24);
}

// Each header field is read only once count shows that it has arrived, so a header cut after its
// magic gives HOLD and is measured again from its start when more bytes come. length begins as the
// whole run and is narrowed only for a complete framed packet; it means nothing with HOLD or
// REFUSE.
NetSplit net_packet_measure(const uint8_t* bytes, size_t count, size_t* length, bool framed_stream)
{
    *length = count;
    if (count < 4) {
        // Within a framed stream, the first bytes of a header cut off by TCP wait for the rest.
        if (framed_stream) {
            uint8_t packet_magic[4], debugger_magic[4];
            net_write_u32(packet_magic, NET_PACKET_MAGIC);
            net_write_u32(debugger_magic, NET_DEBUGGER_MAGIC);
            // On the wire the magics are DE C0 AD DE and DE C0 11 BE. A tail of DE C0 fits both
            // and waits, DE C0 AD fits only the first and waits too, while DE C1 is routed as it
            // stands.
            if (memcmp(bytes, packet_magic, count) == 0 || memcmp(bytes, debugger_magic, count) == 0)
                return NetSplit::HOLD;
        }
        return NetSplit::PACKET;
    }
    const uint32_t magic = net_read_u32(bytes);
    if (magic == NET_PACKET_MAGIC) {
        if (count < 8) return NetSplit::HOLD;
        if (net_read_u32(bytes + 4) != NET_PACKET_HEADER_SIZE) return NetSplit::PACKET;
        if (count < NET_PACKET_HEADER_SIZE) return NetSplit::HOLD;
        // The limit covers the payload without its header and is checked before waiting, so an
        // oversized packet is refused as soon as its header is in. The sum needs 64 bits: in 32
        // bits 0xFFFFFFFF + 12 would wrap to 11 and a short run would look complete.
        const uint64_t payload = net_read_u32(bytes + 8);
        if (payload > g_net_message_limit) return NetSplit::REFUSE;
        const uint64_t total = NET_PACKET_HEADER_SIZE + payload;
        if (count < total) return NetSplit::HOLD;
        *length = size_t(total);
        return NetSplit::PACKET;
    }
    if (magic == NET_DEBUGGER_MAGIC) {
        if (count < 8) return NetSplit::HOLD;
        if (net_read_u32(bytes + 4) != NET_DEBUGGER_HEADER_SIZE) return NetSplit::PACKET;
        if (count < 12) return NetSplit::HOLD;
        // Here the announced number includes the header, unlike the payload length above: 44 is a
        // bare header and 43 is refused. Twelve bytes are enough to read it; the comparison with
        // total then also waits for the rest of the header.
        const uint64_t total = net_read_u32(bytes + 8);
        if (total < NET_DEBUGGER_HEADER_SIZE || total > g_net_message_limit) return NetSplit::REFUSE;
        if (count < total) return NetSplit::HOLD;
        *length = size_t(total);
        return NetSplit::PACKET;
    }
    return NetSplit::PACKET;
}

long net_send(NetSocket* socket, const void* bytes, size_t length)
{
    if (!socket || socket->fd < 0) return -1;
    return socket_send(socket->fd, bytes, length);
}

long net_send_packet(NetSocket* socket, const void* bytes, size_t length)
{
    if (!socket || socket->fd < 0) return -1;
    if (socket->kind == NET_SOCKET_WEBSOCKET) return net_websocket_frame_send(socket, bytes, length, true);
    // The scratch area only grows here, so the send goes by the packet's length and not by
    // out.size(). bytes must not point into it, as the resize can move it. The result counts the
    // header: a payload of 5 sent whole returns 17.
    std::vector<uint8_t>& out = socket->send_scratch;
    if (out.size() < length + NET_PACKET_HEADER_SIZE) out.resize(length + NET_PACKET_HEADER_SIZE);
    net_write_u32(out.data(), NET_PACKET_MAGIC);
    net_write_u32(out.data() + 4, NET_PACKET_HEADER_SIZE);
    net_write_u32(out.data() + 8, uint32_t(length));
    if (length) memcpy(out.data() + NET_PACKET_HEADER_SIZE, bytes, length);
    return socket_send(socket->fd, out.data(), length + NET_PACKET_HEADER_SIZE);
}

int net_socket_sendto(NetSocket* socket, const char* host, int32_t port, const void* bytes, size_t length)
{
    uint32_t address = 0;
    if (!net_resolve(host, &address)) return -1;
    if (!socket || socket->fd < 0) return -2;
    const long sent = socket_send_to(socket->fd, address, uint16_t(port), bytes, length);
    if (sent < 0) {
        g_log_debug->print("Network: datagram to %s:%d failed: %s\n", host, port, socket_error_text());
        return -2;
    }
    return size_t(sent) < length ? -3 : 0;
}

long net_send_datagram(NetSocket* socket, const char* host, int32_t port, const void* bytes, size_t length,
                       bool with_header)
{
    const size_t header = with_header ? NET_PACKET_HEADER_SIZE : 0;
    // The scratch is used before net_socket_sendto tests the socket, so socket must not be null
    // here. A payload of 100 returns 112 with the header and 100 without.
    std::vector<uint8_t>& out = socket->send_scratch;
    if (out.size() < length + header) out.resize(length + header);
    if (with_header) {
        net_write_u32(out.data(), NET_PACKET_MAGIC);
        net_write_u32(out.data() + 4, NET_PACKET_HEADER_SIZE);
        net_write_u32(out.data() + 8, uint32_t(length));
    }
    if (length) memcpy(out.data() + header, bytes, length);
    const int r = net_socket_sendto(socket, host, port, out.data(), length + header);
    return r < 0 ? r : long(length + header);
}

bool net_resolve(const char* host, uint32_t* address)
{
    if (!host) return false;
    // Only this exact spelling is replaced. It and dotted addresses resolve without a lookup;
    // Localhost with a capital goes on to the name server path.
    if (strcmp(host, LOCAL_HOST_NAME) == 0) host = LOOPBACK_TEXT;
    if (socket_parse_dotted(host, address)) return true;
    // A slow name server must not hold a quit request: the lookup is given up on one.
    return socket_lookup_host(host, address, [] { return run_state_quit_pending(); });
}

bool net_resolve_text(const char* host, char out[16])
{
    uint32_t address = 0;
    if (!net_resolve(host, &address)) return false;
    socket_address_text(address, out);
    return true;
}

bool net_receive_stream(NetSocket* socket, NetServer* server)
{
    NetPollGuard guard;
    if (socket->fd < 0) return false;
    size_t pending = socket_pending(socket->fd);
    // False covers both an idle socket and one whose peer has closed; net_server_poll tells them
    // apart with socket_peer_closed.
    if (pending == 0) return false;
    if (socket->receive.empty()) socket->receive.resize(4096);
    // At most NET_READ_BUDGET bytes a poll: what a fast peer sends beyond it waits in the kernel.
    size_t total = 0;
    while (pending > 0 && total < NET_READ_BUDGET) {
        pending = std::min(pending, NET_READ_BUDGET - total);
        if (pending > socket->receive.size() - total) socket->receive.resize(total + pending + 16384);
        const long r = socket_receive(socket->fd, socket->receive.data() + total, pending);
        if (r <= 0) break;
        total += size_t(r);
        // A read that returned all it asked for ends the loop, and bytes that came in meanwhile
        // wait for the next poll. Only a short read asks for the pending count again.
        if (size_t(r) == pending) break;
        pending = socket_pending(socket->fd);
    }
    if (total == 0) return false;
    // Events may read this socket again (a blocking connect polls every server): the area is
    // owned here while its bytes are routed.
    std::vector<uint8_t> area;
    area.swap(socket->receive);
    net_stream_route(socket, server, area.data(), total);
    // The socket's area was empty during routing, so a nested read may have allocated another. The
    // larger one is kept, and a dead socket gets nothing back.
    if (!socket->dead && area.size() >= socket->receive.size()) socket->receive.swap(area);
    return true;
}

void net_receive_datagram(NetSocket* socket)
{
    NetPollGuard guard;
    for (int32_t i = 0; i < DATAGRAMS_PER_STEP && !socket->dead && socket->fd >= 0; ++i) {
        uint32_t address = 0;
        uint16_t port = 0;
        const long r = read_datagram(socket, &address, &port);
        if (r < 0) return;
        if (r == 0) continue;  // an empty datagram carries nothing; the next one may
        const uint8_t* bytes = socket->receive.data();
        size_t length = size_t(r);
        if (socket->reliable) {
            // The receive area is reused by nested reads: route a copy.
            std::vector<uint8_t> copy(bytes, bytes + length);
            const uint8_t* payload = nullptr;
            size_t payload_length = 0;
            // False means there is nothing for the game: a damaged datagram, a list of
            // acknowledgements or a duplicate. The payload points into copy, which must live until
            // the delivery returns.
            if (net_reliable_receive(socket->slot, copy.data(), length, socket->address, port, &payload,
                                     &payload_length))
                net_packet_deliver(socket, payload, payload_length);
            continue;
        }
        std::vector<uint8_t> copy(bytes, bytes + length);
        net_packet_deliver(socket, copy.data(), length);
    }
}

void net_server_packet(NetServer* server, NetSocket* client, const uint8_t* packet, size_t length)
{
    // Datagram sockets have no handshake, so their packets pass whatever the state. A stream
    // client's packet in a state that none of the branches names is dropped without a log line.
    const bool datagram = !net_kind_is_stream(server->kind);
    if (!datagram && client->state == NET_STATE_AWAIT_UPGRADE) {
        net_websocket_server_handshake(server, client, packet, length);
        return;
    }
    if (!datagram && client->state == NET_STATE_AWAIT_REPLY) {
        net_handshake_server_reply(server, client, packet, length);
        return;
    }
    if (datagram || client->state == NET_STATE_CONNECTED) {
        if (client->debugger && length >= 8 && net_read_u32(packet) == NET_DEBUGGER_MAGIC &&
            net_read_u32(packet + 4) == NET_DEBUGGER_HEADER_SIZE) {
            if (client->debugger_buffer) client->debugger_buffer->seek(0, 0);
            if (g_debugger_traffic.packet) g_debugger_traffic.packet(client, client->debugger_buffer, packet, length);
            return;
        }
        net_packet_deliver(client, packet, length);
    }
}

void net_packet_deliver(NetSocket* socket, const uint8_t* packet, size_t length)
{
    if (g_net_packet_log) packet_log(socket, packet, length);
    std::vector<uint8_t>& scratch = socket->deliver_scratch;
    if (scratch.size() < length) scratch.resize(length);
    if (length) memcpy(scratch.data(), packet, length);
    const uint8_t* payload = scratch.data();
    size_t payload_length = length;
    if (length >= NET_PACKET_HEADER_SIZE && net_read_u32(payload) == NET_PACKET_MAGIC &&
        net_read_u32(payload + 4) == NET_PACKET_HEADER_SIZE) {
        // Datagrams arrive here without passing net_packet_measure, so the header may announce
        // more than came. The smaller number counts: 20 bytes announcing 100 yield 20 - 12 = 8.
        payload_length = std::min<size_t>(net_read_u32(payload + 8), length - NET_PACKET_HEADER_SIZE);
        payload += NET_PACKET_HEADER_SIZE;
    }
    const int32_t buffer = buffer_create(int32_t(payload_length), BUFFER_FIXED, 1);
    if (buffer < 0) return;
    Buffer* b = buffer_get(buffer);
    if (payload_length) memcpy(b->data, payload, payload_length);
    b->mark_used(int64_t(payload_length));
    // Taken before the event, since a script may delete the buffer and leave b dangling. The
    // scratch is not read after this point either, so a nested delivery on this socket may
    // overwrite it.
    const uint64_t serial = b->serial;
    net_event_data(socket->slot, buffer, int32_t(payload_length));
    // Only the event's own buffer goes: a script that deleted it may have made one of its own,
    // which took the same index.
    buffer_destroy_if_serial(buffer, serial);
}

void net_server_client_gone(NetServer* server, NetSocket* client)
{
    // Copied first because the client may be freed below while the event still needs these values.
    // The state is saved as it was before the close.
    const int32_t slot = client->slot;
    const int32_t port = client->port, peer_port = client->peer_port;
    char address[64];
    memcpy(address, client->address, sizeof address);
    const NetSocketState state = client->state;
    const bool debugger = client->debugger;
    g_log_debug->print("Network: client %d (%s:%d) left server %d\n", slot, address, peer_port, server->slot);
    if (debugger && g_debugger_traffic.lost) g_debugger_traffic.lost(client);
    // The count falls only if the client was in the set, so it cannot be taken off twice.
    if (server->master.remove(client)) --server->client_count;
    net_socket_close(client);
    // A debugger client was given no slot when accepted and is freed directly. Others release
    // their slot first and are freed here only if that returns a negative number.
    if (debugger || net_socket_slot_free(client) < 0) net_socket_free(client);
    // This relies on the order of the state values: those up to NET_STATE_AWAIT_REPLY count as not
    // yet connected, and NET_STATE_AWAIT_UPGRADE is excluded by name. The event comes last, when
    // the client is already closed and out of the server's set.
    if (!debugger && state > NET_STATE_AWAIT_REPLY && state != NET_STATE_AWAIT_UPGRADE)
        net_event_connect(server->slot, slot, port, peer_port, address, false);
}

void net_connection_drop(NetSocket* socket, const char* why)
{
    g_log_debug->print("Network: dropping connection %d (%s): %s\n", socket->slot, socket->address, why);
    // A client may have left its server's set already, or the server may be dead. Then the socket
    // is only closed, with no disconnect event and no change to the count.
    if (socket->owner && !socket->owner->dead && socket->owner->master.contains(socket)) {
        net_server_client_gone(socket->owner, socket);
        return;
    }
    net_socket_close(socket);
}

void net_server_poll(NetServer* server)
{
    if (!server || server->dead || !server->listener || server->listener->fd < 0) return;
    NetPollGuard guard;
    // A copy, because handling one socket can add or remove others, which would invalidate a walk
    // over the live list.
    std::vector<NetSocket*> work = server->master.sockets;
    std::vector<int> fds(work.size()), ready(work.size());
    for (size_t i = 0; i < work.size(); ++i) fds[i] = work[i]->fd;
    const int count = socket_poll_readable(fds.data(), int(fds.size()), ready.data());
    if (count < 0) g_log_debug->print("Network: server %d poll failed: %s\n", server->slot, socket_error_text());
    if (count <= 0) return;
    // Only sockets that were in the set and ready; events may destroy any of them meanwhile.
    std::vector<NetSocket*> ready_sockets;
    // Walks both lists once, which needs ready to keep the order of fds. With fds 5, 7, 9 and
    // ready 7, 9, the 5 is passed over and the other two match in turn.
    for (size_t i = 0, r = 0; i < work.size() && r < size_t(count); ++i)
        if (work[i]->fd == ready[r]) {
            ready_sockets.push_back(work[i]);
            ++r;
        }
    NetSocket* listener = server->listener;
    const bool datagram = !net_kind_is_stream(server->kind);
    for (NetSocket* s : ready_sockets) {
        if (server->dead) return;
        if (s->dead || !server->master.contains(s)) continue;
        if (datagram) {
            for (int32_t i = 0; i < DATAGRAMS_PER_STEP && !server->dead && !s->dead; ++i) {
                uint32_t address = 0;
                uint16_t port = 0;
                const long r = read_datagram(s, &address, &port);
                if (r < 0) break;
                if (r == 0) continue;
                std::vector<uint8_t> copy(s->receive.data(), s->receive.data() + r);
                net_server_packet(server, s, copy.data(), copy.size());
            }
            continue;
        }
        if (s == listener) {
            accept_client(server);
            continue;
        }
        // The closed test runs only when nothing was read, so bytes sent just before the peer
        // closed are routed first and the client leaves on a later poll.
        if (!net_receive_stream(s, server) && !s->dead && !server->dead && socket_peer_closed(s->fd))
            net_server_client_gone(server, s);
    }
}
