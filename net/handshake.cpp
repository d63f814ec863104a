// net/handshake.cpp: the connection handshake, blocking and step by step.
#include "net/handshake.h"

#include <cstring>

#include "net/debugger_traffic.h"
#include "net/net_events.h"
#include "net/net_socket.h"
#include "net/packet_framing.h"
#include "net/websocket.h"
#include "platform/socket.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/run_state.h"

namespace {

// The limit holds for one step, not for the whole connection, because step_start_us is set anew as
// steps advance. The milliseconds are widened to 64 bits before the multiplication, so a large
// limit cannot overflow: 4000 ms becomes 4000000 us.
bool step_timed_out(const NetSocket* socket)
{
    return time_now_us() - socket->step_start_us > int64_t(g_net_connect_timeout_ms) * 1000;
}

// Polls every server of the table once, so that a server of this same program keeps answering
// while one of its clients waits.
void poll_servers()
{
    for (NetSlot& slot : g_net_sockets)
        if (slot.used && slot.server) net_server_poll(slot.server);
}

// Reads up to `want` more bytes of what is pending into `out`.
void read_pending(NetSocket* socket, std::vector<uint8_t>& out, size_t want)
{
    const size_t pending = socket_pending(socket->fd);
    if (pending == 0 || want == 0) return;
    // Never asks for more than is already there. With 10 bytes pending and 4 wanted it takes 4 and
    // leaves 6 on the socket for the next reader.
    const size_t n = pending < want ? pending : want;
    const size_t at = out.size();
    out.resize(at + n);
    const long r = socket_receive(socket->fd, out.data() + at, n);
    // Cuts the buffer back to what really arrived. After an error or an end of stream it has its
    // old size, which net_read_timed sees as no progress.
    out.resize(at + (r > 0 ? size_t(r) : 0));
}

}  // namespace

long net_handshake_send(NetSocket* socket, const void* bytes, size_t length)
{
    if (socket->kind == NET_SOCKET_WEBSOCKET) return net_websocket_frame_send(socket, bytes, length, false);
    return net_send(socket, bytes, length);
}

// A plain socket gives n bytes, or fewer when time runs out, so callers must compare the size. An
// upgraded WebSocket gives the payload of one frame, whatever its length, and n is not used to cut
// it. With a timeout of 0 it takes what is pending and does not wait.
std::vector<uint8_t> net_read_timed(NetSocket* socket, size_t n, int32_t timeout_ms)
{
    // Polling the servers below can run events that destroy this socket, so its memory must last
    // until the return.
    NetPollGuard guard;
    const int64_t start = time_now_us();
    const bool framed = socket->kind == NET_SOCKET_WEBSOCKET && socket->upgraded;
    std::vector<uint8_t> got;
    bool quitting = false;
    if (framed) got.swap(socket->frame_held);  // bytes that followed the upgrade response
    for (;;) {
        // Tested on every pass, because the events run during the wait may have closed or
        // destroyed the socket.
        if (socket->dead || socket->fd < 0) return {};
        // Written so that the unsigned difference cannot wrap: once got holds n bytes or more, the
        // answer is 0.
        size_t want = n - (got.size() < n ? got.size() : n);
        if (framed) {
            NetFrameHead head;
            if (net_websocket_frame_head(got.data(), got.size(), head) == 1) {
                const uint64_t total = head.head_length + head.payload_length;
                // Comes before total is used as a size, so a frame that announces too much ends
                // the read before anything is allocated for it.
                if (head.payload_length > g_net_message_limit) return {};
                if (got.size() >= total) {
                    std::vector<uint8_t> payload(got.begin() + long(head.head_length), got.begin() + long(total));
                    // The 4 mask bytes repeat over the payload, so byte 5 is combined with mask
                    // byte 1.
                    if (head.masked)
                        for (size_t i = 0; i < payload.size(); ++i) payload[i] ^= head.mask[i & 3];
                    got.erase(got.begin(), got.begin() + long(total));
                    socket->frame_held.swap(got);  // anything after the frame stays for the reader
                    return payload;
                }
                // Asks just for the rest of this frame: of 18 bytes with 5 held, 13 are wanted.
                want = size_t(total - got.size());
            } else {
                // The head's length is not known until it is complete, so it is fetched byte by
                // byte and nothing beyond it is taken by mistake.
                want = 1;
            }
        } else if (want == 0) {
            return got;
        }
        const size_t before = got.size();
        read_pending(socket, got, want);
        if (got.size() == before) {
            poll_servers();
            // Reached only on a pass that brought no bytes, so data already pending is used even
            // when the timeout is 0.
            if (time_now_us() - start > int64_t(timeout_ms) * 1000 || timeout_ms <= 0) break;
            // A quit request ends the wait as the time running out would.
            if (run_state_quit_pending()) {
                quitting = true;
                break;
            }
            // A short wait keeps the loop from spinning, yet returns often enough to poll the
            // servers and notice a quit.
            socket_wait_readable(socket->fd, 1);
        }
    }
    // A timeout of 0 is the normal poll from net_connect_step, so finding nothing then is not
    // logged.
    if (timeout_ms > 0)
        g_log_debug->print(quitting ? "Network: socket %d: read given up: the player is quitting\n"
                                    : "Network: socket %d: read timed out\n",
                           socket->slot);
    if (framed) {
        // Part of a frame is kept for the next call, which swaps it back in and reads on from
        // there.
        socket->frame_held.swap(got);
        return {};
    }
    return got;
}

bool net_handshake_reply(NetSocket* socket, int32_t timeout_ms, const uint8_t* already, size_t already_length)
{
    std::vector<uint8_t> greeting;
    // A caller that has already taken the greeting off the socket passes it in, and nothing is
    // read then.
    if (already)
        greeting.assign(already, already + already_length);
    else
        greeting = net_read_timed(socket, NET_GREETING_SIZE, timeout_ms);
    // The size is compared first, so memcmp never runs over a short read.
    if (greeting.size() != NET_GREETING_SIZE || memcmp(greeting.data(), NET_GREETING, NET_GREETING_SIZE) != 0) {
        g_log_debug->print("Network: socket %d: no valid greeting (%zu bytes)\n", socket->slot, greeting.size());
        return false;
    }
    uint8_t reply[NET_REPLY_SIZE];
    net_write_u32(reply, NET_REPLY_WORD_A);
    net_write_u32(reply + 4, NET_REPLY_WORD_B);
    net_write_u32(reply + 8, NET_REPLY_SIZE);
    net_write_u32(reply + 12, 0);
    net_handshake_send(socket, reply, sizeof reply);
    return true;
}

bool net_handshake_ack_check(NetSocket* socket, int32_t timeout_ms)
{
    const std::vector<uint8_t> ack = net_read_timed(socket, NET_ACK_SIZE, timeout_ms);
    // The size test must stay in front, since the words are read straight from the buffer. For a
    // framed socket it also means that the payload has to be exactly the acknowledgement.
    return ack.size() == NET_ACK_SIZE && net_read_u32(ack.data()) == NET_ACK_WORD_C &&
           net_read_u32(ack.data() + 4) == NET_ACK_WORD_D && net_read_u32(ack.data() + 8) == NET_ACK_SIZE;
}

int net_client_connect(NetSocket* socket, const char* host, int32_t port, bool handshake_wanted)
{
    // The waits below run events, which may destroy this socket: its memory stays until the end.
    NetPollGuard guard;
    const int r = net_socket_connect(socket, host, port);
    if (r != 0) return r;
    // Only the wishes are noted here. net_client_poll later waits for the connection and then runs
    // net_connect_step, so 0 does not yet mean connected in this mode.
    if (g_net_nonblocking_connect) {
        socket->handshake_wanted = handshake_wanted;
        socket->connect_steps_wanted = true;
        return 0;
    }
    bool greeted = false;
    if (socket->kind == NET_SOCKET_WEBSOCKET) {
        const int upgrade = net_websocket_request_send(socket)
                                ? net_websocket_upgrade_check(socket, NET_HANDSHAKE_TIMEOUT_MS, handshake_wanted)
                                : 0;
        // 3 means that no complete response has come. The full timeout has been spent by now, so
        // it counts as a failure here, while net_connect_step goes on waiting.
        if (upgrade == 0 || upgrade == 3) {
            g_log_debug->print("Network: socket %d: WebSocket upgrade failed\n", socket->slot);
            net_socket_close(socket);
            return -1;
        }
        g_log_debug->print("Network: socket %d: WebSocket upgraded\n", socket->slot);
        // 2 means the greeting has been dealt with during the upgrade, so only the acknowledgement
        // is still to come.
        greeted = upgrade == 2;
    }
    if (!handshake_wanted) return 0;
    if (!greeted && !net_handshake_reply(socket, NET_HANDSHAKE_TIMEOUT_MS)) {
        g_log_debug->print("Network: socket %d: handshake failed at the greeting\n", socket->slot);
        net_socket_close(socket);
        return -1;
    }
    if (!net_handshake_ack_check(socket, NET_HANDSHAKE_TIMEOUT_MS)) {
        g_log_debug->print("Network: socket %d: handshake failed at the acknowledgement\n", socket->slot);
        net_socket_close(socket);
        return -1;
    }
    g_log_debug->print("Network: socket %d: handshake done\n", socket->slot);
    return 0;
}

// Does at most one step and never waits. It answers 0 when the attempt failed and the socket was
// closed, 1 when it must be called again, and 2 when the connection is ready.
int net_connect_step(NetSocket* socket)
{
    const bool framed = socket->kind == NET_SOCKET_WEBSOCKET;
    // Answers 0 itself, so a case can log, close and report the failure in one return.
    const auto fail = [socket](const char* what) {
        g_log_debug->print("Network: socket %d: connect step failed (%s), step began %lld, now %lld\n", socket->slot,
                           what, (long long)socket->step_start_us, (long long)time_now_us());
        net_socket_close(socket);
        return 0;
    };
    switch (socket->connect_step) {
    case CONNECT_STEP_START:
        socket->step_start_us = time_now_us();
        if (framed) {
            if (!net_websocket_request_send(socket)) return fail("upgrade request not sent");
            socket->connect_step = CONNECT_STEP_AWAIT_UPGRADE_RESPONSE;
            return 1;
        }
        if (!socket->handshake_wanted) return 2;
        socket->connect_step = CONNECT_STEP_AWAIT_GREETING;
        return 1;
    case CONNECT_STEP_AWAIT_GREETING:
        // Waits for the whole greeting because the read below has a timeout of 0, and on a plain
        // socket a short read would take the bytes away and fail. Bytes in frame_held have already
        // left the socket, so they are added. A WebSocket frame has a head of at least 2 bytes.
        if (socket_pending(socket->fd) + socket->frame_held.size() < NET_GREETING_SIZE + (framed ? 2 : 0)) {
            if (step_timed_out(socket)) return fail("no greeting");
            return 1;
        }
        if (!net_handshake_reply(socket, 0)) return fail("bad greeting");
        // Gives the acknowledgement its own full time limit.
        socket->step_start_us = time_now_us();
        socket->connect_step = CONNECT_STEP_AWAIT_ACK;
        return 1;
    case CONNECT_STEP_AWAIT_ACK:
        if (socket_pending(socket->fd) + socket->frame_held.size() < NET_ACK_SIZE + (framed ? 2 : 0)) {
            if (step_timed_out(socket)) return fail("no acknowledgement");
            return 1;
        }
        if (!net_handshake_ack_check(socket, 0)) return fail("bad acknowledgement");
        g_log_debug->print("Network: socket %d: handshake done\n", socket->slot);
        return 2;
    case CONNECT_STEP_AWAIT_UPGRADE_RESPONSE: {
        const int upgrade = net_websocket_upgrade_check(socket, 0, socket->handshake_wanted);
        if (upgrade == 3) {
            if (step_timed_out(socket)) return fail("no upgrade response");
            return 1;
        }
        if (upgrade == 0) return fail("bad upgrade response");
        g_log_debug->print("Network: socket %d: WebSocket upgraded\n", socket->slot);
        if (!socket->handshake_wanted) return 2;
        socket->step_start_us = time_now_us();
        // After an upgrade that already covered the greeting, waiting for one would only run into
        // the time limit.
        socket->connect_step = upgrade == 2 ? CONNECT_STEP_AWAIT_ACK : CONNECT_STEP_AWAIT_GREETING;
        return 1;
    }
    default:
        return fail("unknown step");
    }
}

// First watches a connect in progress, then drives the handshake steps, and reports the outcome in
// one event. When the connect succeeds and steps are wanted, it goes on to the first step within
// the same call.
void net_client_poll(NetSocket* socket)
{
    if (socket->connecting) {
        // A socket without a descriptor is treated as a failed wait, so it ends in the timeout
        // branch.
        const int writable = socket->fd >= 0 ? socket_wait_writable(socket->fd, 0) : -1;
        if (writable == 1) {
            // Writable only says that the connect has finished, not that it succeeded; the pending
            // error tells which.
            const int error = socket_pending_error(socket->fd);
            socket->connecting = false;
            socket->connect_start_us = 0;
            if (error != 0) {
                // A refused or unreachable peer: the pending error is read (and cleared) once.
                g_log_debug->print("Network: socket %d: connect failed: %s\n", socket->slot,
                                   error > 0 ? strerror(error) : "unknown error");
                net_socket_close(socket);
                net_event_nonblocking(socket->slot, false);
                return;
            }
            // The non-blocking mode was for the connect alone. The steps avoid blocking by looking
            // at the pending byte count before they read.
            socket_set_nonblocking(socket->fd, false);
            socket->state = NET_STATE_CONNECTED;
            if (socket->connect_steps_wanted) {
                socket->connect_step = CONNECT_STEP_START;
                socket->connect_steps_running = true;
            } else {
                net_event_nonblocking(socket->slot, true);
                return;
            }
        } else if (writable < 0 ||
                   time_now_us() - socket->connect_start_us > int64_t(g_net_connect_timeout_ms) * 1000) {
            socket->connecting = false;
            socket->connect_start_us = 0;
            g_log_debug->print("Network: socket %d: connect timed out\n", socket->slot);
            net_socket_close(socket);
            net_event_nonblocking(socket->slot, false);
            return;
        } else {
            return;
        }
    }
    if (!socket->connect_steps_running) return;
    const int r = net_connect_step(socket);
    if (r == 1) return;
    // Both flags are cleared before the event is sent, so a later poll cannot run the steps or
    // report the result again.
    socket->connect_steps_running = false;
    socket->connect_steps_wanted = false;
    if (r == 0) net_socket_close(socket);
    net_event_nonblocking(socket->slot, r == 2);
}

void net_handshake_server_reply(NetServer* server, NetSocket* client, const uint8_t* packet, size_t length)
{
    // The length is tested first, because the three words are read directly from the packet.
    if (length < 12 || net_read_u32(packet) != NET_REPLY_WORD_A || net_read_u32(packet + 4) != NET_REPLY_WORD_B ||
        net_read_u32(packet + 8) != NET_REPLY_SIZE) {
        g_log_debug->print("Network: client %d sent a bad handshake reply\n", client->slot);
        // The log line above needs client->slot, so it comes before the drop, and the client is
        // not touched afterwards.
        net_server_drop_client(server, client);
        return;
    }
    uint8_t ack[NET_ACK_SIZE];
    net_write_u32(ack, NET_ACK_WORD_C);
    net_write_u32(ack + 4, NET_ACK_WORD_D);
    net_write_u32(ack + 8, NET_ACK_SIZE);
    net_handshake_send(client, ack, sizeof ack);
    // Set before the connection is announced, so whoever handles that finds the client already
    // connected.
    client->state = NET_STATE_CONNECTED;
    // A debugger client is announced through the traffic table, whose entry may be null, and the
    // game gets no connect event for it.
    if (client->debugger) {
        if (g_debugger_traffic.connected) g_debugger_traffic.connected(client);
    } else {
        net_event_connect(server->slot, client->slot, client->port, client->peer_port, client->address, true);
    }
}
