// net/websocket.cpp: WebSocket upgrade and framing.
//
// Departures from RFC 6455, kept for the peers this program talks to: a close frame is logged
// and not answered (the connection stays open), and text frames are not checked for UTF-8.
#include "net/websocket.h"

#include <cstring>

#include "io/base64.h"
#include "io/sha1.h"
#include "net/handshake.h"
#include "net/net_events.h"
#include "net/net_socket.h"
#include "net/packet_framing.h"
#include "platform/socket.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/run_state.h"

namespace {

// Carries WebSocket traffic for both ends of a connection: first the HTTP upgrade, then the
// frames. A client sends its request and calls the upgrade check until the response is in, while a
// server gathers the request head and answers it. From then on received bytes are cut into frames
// and whole messages go to a sink. Input that stops halfway is kept on the socket between calls:
// upgrade_head for an HTTP head, frame_held for a partial frame and message for the fragments of a
// longer message.
const char WEBSOCKET_GUID[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
const char RESPONSE_STATUS[] = "HTTP/1.1 101";  // the 12 characters a response must start with
const char HEAD_END[] = "\r\n\r\n";

// A socket with an owner was accepted by a server; one without made the connection itself. The
// role decides masking, since WebSocket clients must mask their frames and servers must not.
bool is_client_side(const NetSocket* socket) { return socket->owner == nullptr; }

// Handles ASCII letters only, so the locale cannot change how header names compare.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool equal_nocase(const std::string& a, const char* b)
{
    const size_t n = strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Looks for a part of the text because a Connection header may hold a list, such as "keep-alive,
// Upgrade".
bool contains_nocase(const std::string& text, const char* word)
{
    std::string t, w(word);
    for (char c : text) t += lower(c);
    for (char& c : w) c = lower(c);
    return t.find(w) != std::string::npos;
}

std::string trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return s.substr(a, b - a);
}

// Header lines of a head (after its first line): name and value pairs; lines end at CR, LF or
// CR LF.
std::vector<std::pair<std::string, std::string>> header_lines(const std::string& head)
{
    std::vector<std::pair<std::string, std::string>> out;
    // Starts at the end of the first line, so the request or status line gives no pair. The blank
    // line at the end has no colon and gives none either.
    size_t at = head.find_first_of("\r\n");
    while (at != std::string::npos && at < head.size()) {
        while (at < head.size() && (head[at] == '\r' || head[at] == '\n')) ++at;
        const size_t end = head.find_first_of("\r\n", at);
        const std::string line = head.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Only the first colon splits the line: "Host: example:8080" gives the value
        // "example:8080".
        const size_t colon = line.find(':');
        if (colon != std::string::npos) out.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
        at = end;
    }
    return out;
}

// The position just past the blank line ending a head, or 0 when it is not there yet.
size_t head_end(const std::vector<uint8_t>& bytes)
{
    const uint8_t* p = bytes.data();
    // Written as i + 4 because size() - 4 would wrap round for fewer than four bytes.
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (memcmp(p + i, HEAD_END, 4) == 0) return i + 4;
    return 0;
}

// Shows at most 64 bytes and writes unprintable ones as hex, so a byte 0x16 appears as \x16 and
// cannot upset the log.
void log_request_bytes(const NetSocket* client, const uint8_t* bytes, size_t count)
{
    std::string shown;
    for (size_t i = 0; i < count && i < 64; ++i) {
        char piece[8];
        if (bytes[i] >= 0x20 && bytes[i] < 0x7F)
            snprintf(piece, sizeof piece, "%c", bytes[i]);
        else
            snprintf(piece, sizeof piece, "\\x%02x", bytes[i]);
        shown += piece;
    }
    g_log_debug->print("WebSocket: client %d sent no upgrade request: \"%s\"\n", client->slot, shown.c_str());
}

// Callers return straight after this and do not use the client again.
void drop_client(NetServer* server, NetSocket* client, const char* why)
{
    g_log_debug->print("WebSocket: client %d refused: %s\n", client->slot, why);
    net_server_drop_client(server, client);
}

// Prefix and payload are joined into one body so that both travel in a single frame; without a
// prefix the payload is used where it lies. Answers -1 for a closed socket or when no mask key can
// be drawn, else what socket_send answers.
long send_frame(NetSocket* socket, uint8_t opcode, const uint8_t* prefix, size_t prefix_length,
                const uint8_t* payload, size_t length)
{
    if (socket->fd < 0) return -1;
    std::vector<uint8_t> body;
    const uint8_t* p = payload;
    if (prefix_length) {
        body.assign(prefix, prefix + prefix_length);
        body.insert(body.end(), payload, payload + length);
        p = body.data();
        length = body.size();
    }
    uint8_t key[4];
    const bool masked = is_client_side(socket);
    // Each masked frame gets a fresh key. Without random bytes the frame is not sent at all.
    if (masked && !socket_random_bytes(key, sizeof key)) return -1;
    // The buffer is reused from send to send to save allocations. The payload must not lie inside
    // it, because it is cleared before the payload is copied.
    std::vector<uint8_t>& out = socket->send_scratch;
    out.clear();
    net_websocket_frame_build(out, opcode, p, length, masked ? key : nullptr);
    return socket_send(socket->fd, out.data(), out.size());
}

}  // namespace

// Hashes the key as the base64 text it arrived in, without decoding it, followed by the fixed
// GUID. The 20-byte digest becomes 28 base64 characters.
std::string net_websocket_accept_value(const char* key)
{
    Sha1Context c;
    sha1_reset(c);
    sha1_input(c, key, strlen(key));
    sha1_input(c, WEBSOCKET_GUID, strlen(WEBSOCKET_GUID));
    sha1_result(c);
    uint8_t digest[20];
    sha1_digest_bytes(c, digest);
    return base64_encode(digest, sizeof digest);
}

// Appends one complete frame to out without clearing what is there. The final bit is always set,
// so messages built here are never split.
void net_websocket_frame_build(std::vector<uint8_t>& out, uint8_t opcode, const uint8_t* payload, size_t length,
                               const uint8_t* mask)
{
    const uint8_t mask_bit = mask ? 0x80 : 0;
    out.push_back(uint8_t(0x80 | (opcode & 0x0F)));
    // The length takes its shortest form, high byte first. Unmasked, 5 is the single byte 05, 300
    // is 126 followed by 01 2C, and 70000 is 127 followed by eight bytes ending in 01 11 70.
    if (length <= 125) {
        out.push_back(uint8_t(mask_bit | length));
    } else if (length <= 65535) {
        out.push_back(uint8_t(mask_bit | 126));
        out.push_back(uint8_t(length >> 8));
        out.push_back(uint8_t(length));
    } else {
        out.push_back(uint8_t(mask_bit | 127));
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(uint8_t(uint64_t(length) >> shift));
    }
    if (mask) out.insert(out.end(), mask, mask + 4);
    // The payload's start is noted because out may hold earlier bytes and the head varies in size.
    // Masking is done on the copy, which leaves the caller's bytes unchanged.
    const size_t at = out.size();
    out.insert(out.end(), payload, payload + length);
    if (mask)
        for (size_t i = 0; i < length; ++i) out[at + i] ^= mask[i & 3];
}

// Answers 0 while the head is incomplete, and the fields may then be half filled and must not be
// used. An answer of 1 says nothing about whether the payload has arrived.
int net_websocket_frame_head(const uint8_t* bytes, size_t count, NetFrameHead& head)
{
    if (count < 2) return 0;
    head.first = bytes[0];
    head.masked = (bytes[1] & 0x80) != 0;
    const uint8_t short_length = bytes[1] & 0x7F;
    size_t at = 2;
    if (short_length == 126) {
        if (count < 4) return 0;
        // The bytes 82 7E 01 2C give a payload of 300 and a head of 4 bytes, or of 8 when a mask
        // follows.
        head.payload_length = uint64_t(bytes[2]) << 8 | bytes[3];
        at = 4;
    } else if (short_length == 127) {
        if (count < 10) return 0;
        uint64_t n = 0;
        for (size_t i = 2; i < 10; ++i) n = n << 8 | bytes[i];
        head.payload_length = n;
        at = 10;
    } else {
        head.payload_length = short_length;
    }
    if (head.masked) {
        if (count < at + 4) return 0;
        memcpy(head.mask, bytes + at, 4);
        at += 4;
    }
    head.head_length = at;
    return 1;
}

// The length in the packet header counts the caller's bytes alone, while the frame's own length
// also covers the header.
long net_websocket_frame_send(NetSocket* socket, const void* bytes, size_t length, bool with_header)
{
    uint8_t header[NET_PACKET_HEADER_SIZE];
    if (with_header) {
        net_write_u32(header, NET_PACKET_MAGIC);
        net_write_u32(header + 4, NET_PACKET_HEADER_SIZE);
        net_write_u32(header + 8, uint32_t(length));
    }
    return send_frame(socket, 2, header, with_header ? sizeof header : 0, static_cast<const uint8_t*>(bytes), length);
}

// Bytes go to the sink unchanged when the socket is not a WebSocket, or when it is a server's
// client that has not upgraded yet. Otherwise the sink gets one whole message per call, and if it
// answers false the parse ends without touching the socket again.
void net_websocket_frame_parse(NetSocket* socket, const uint8_t* data, size_t count, NetMessageSink sink,
                               void* context)
{
    if (socket->kind != NET_SOCKET_WEBSOCKET || (socket->owner && socket->state == NET_STATE_AWAIT_UPGRADE)) {
        if (count) sink(context, data, count);
        return;
    }
    std::vector<uint8_t> run;  // held bytes joined with the new ones, owned here while parsing
    const uint8_t* p = data;
    size_t left = count;
    if (!socket->frame_held.empty()) {
        // Swapping leaves frame_held empty while the sink runs, so held bytes cannot be taken up
        // twice.
        run.swap(socket->frame_held);
        run.insert(run.end(), data, data + count);
        p = run.data();
        left = run.size();
    }
    std::vector<uint8_t> unmasked;
    while (left > 0) {
        NetFrameHead head;
        const bool have_head = net_websocket_frame_head(p, left, head) == 1;
        if (have_head) {
            const uint8_t opcode = head.first & 0x0F;
            // Opcodes 3 to 7 and 11 to 15 are reserved. One of them discards the rest of this
            // input but leaves the connection open.
            if ((opcode >= 3 && opcode <= 7) || opcode > 10) {
                g_log_debug->print("WebSocket: socket %d: opcode %u (byte 0x%02x), %zu bytes dropped\n", socket->slot,
                                   opcode, head.first, left);
                return;
            }
            if (opcode == 8) {
                g_log_debug->print("WebSocket: socket %d: close frame%s, %zu bytes dropped\n", socket->slot,
                                   left < 3 ? " without a status" : "", left);
                return;
            }
            // Tests the announced length before the payload is held, so an oversized frame never
            // fills memory. With a limit of 1000, 700 bytes collected and a continuation of 400
            // make 1100 and drop the connection. The first test also keeps the sum in the second
            // from overflowing.
            if (head.payload_length > g_net_message_limit ||
                (opcode == 0 && socket->message.size() + head.payload_length > g_net_message_limit)) {
                net_connection_drop(socket, "WebSocket frame or message over the limit");
                return;
            }
        }
        // A decoded head is never longer than left, so the subtraction cannot wrap. With 200 bytes
        // left, a 4-byte head and a payload of 300, only 196 are there and the frame is held.
        if (!have_head || left - head.head_length < head.payload_length) {
            std::vector<uint8_t> rest;
            // When no frame was consumed, the joined buffer is itself the rest and is moved
            // instead of copied, which helps a large frame that comes in many pieces.
            if (!run.empty() && p == run.data())
                rest.swap(run);
            else
                rest.assign(p, p + left);
            // Anything in frame_held by now was put there during this parse, so it belongs behind
            // the rest.
            rest.insert(rest.end(), socket->frame_held.begin(), socket->frame_held.end());
            socket->frame_held.swap(rest);
            net_held_check(socket);
            return;
        }
        const uint8_t opcode = head.first & 0x0F;
        const bool fin = (head.first & 0x80) != 0;
        const size_t length = size_t(head.payload_length);
        const uint8_t* payload = p + head.head_length;
        if (head.masked) {
            // Unmasked in a copy because the input is read-only; mask byte i & 3 repeats every
            // four bytes.
            unmasked.assign(payload, payload + length);
            for (size_t i = 0; i < length; ++i) unmasked[i] ^= head.mask[i & 3];
            payload = unmasked.data();
        }
        // Steps past the frame before it is handled, so each continue below goes on with the next
        // one. payload still points at this frame's bytes.
        p += head.head_length + length;
        left -= head.head_length + length;
        // A ping is answered with a pong of the same payload. It may come between two fragments,
        // so socket->message is left alone.
        if (opcode == 9) {
            send_frame(socket, 10, nullptr, 0, payload, length);
            continue;
        }
        if (opcode == 10) continue;
        // A message in a single frame reaches the sink without being collected first. Clearing
        // discards fragments of a message that was never finished.
        if (fin && opcode != 0) {
            socket->message.clear();
            if (!sink(context, payload, length)) return;
            continue;
        }
        // A non-zero opcode begins a new message and 0 continues the current one. Frames starting
        // with 02, 00 and 80 that carry "ab", "cd" and "e" reach the sink once, as "abcde".
        if (opcode != 0) socket->message.clear();
        socket->message.insert(socket->message.end(), payload, payload + length);
        if (!fin && net_held_check(socket)) return;
        if (fin) {
            std::vector<uint8_t> whole;
            // Empties socket->message before the sink runs, so the next message starts clean
            // whatever the sink does.
            whole.swap(socket->message);
            if (!sink(context, whole.data(), whole.size())) return;
        }
    }
}

bool net_websocket_request_send(NetSocket* socket)
{
    uint8_t nonce[16];
    if (!socket_random_bytes(nonce, sizeof nonce)) {
        g_log_debug->print("WebSocket: socket %d: no random key\n", socket->slot);
        return false;
    }
    const std::string key = base64_encode(nonce, sizeof nonce);
    // The expected answer is worked out now and kept for net_websocket_upgrade_check, as the key
    // itself is not stored.
    socket->websocket_accept = net_websocket_accept_value(key.c_str());
    socket->upgrade_head.clear();
    socket->upgraded = false;
    char host[96];
    snprintf(host, sizeof host, "%s:%d", socket->address, socket->port);
    const std::string request = std::string("GET / HTTP/1.1\r\nHost: ") + host +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                                "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    // A request that was only partly sent counts as failed.
    return net_send(socket, request.data(), request.size()) == long(request.size());
}

// Answers 0 when the upgrade failed or the socket is closed, 1 when upgraded, 2 when a greeting
// that came along with the response was also answered, and 3 when the response is not there yet
// and timeout_ms is zero or less. A caller that gets 3 calls again, and upgrade_head keeps what
// has been read.
int net_websocket_upgrade_check(NetSocket* socket, int32_t timeout_ms, bool handshake_wanted)
{
    NetPollGuard guard;
    const int64_t start = time_now_us();
    std::vector<uint8_t>& head = socket->upgrade_head;
    size_t end = head_end(head);
    while (end == 0) {
        if (socket->fd < 0) return 0;
        const size_t pending = socket_pending(socket->fd);
        if (pending > 0) {
            // A head that reaches the limit without its end leaves the loop, so room is above
            // 65536 here. The extra space takes frames that arrive directly behind the response.
            const size_t room = NET_UPGRADE_LIMIT + 65536 - head.size();
            const size_t n = pending < room ? pending : room;
            const size_t at = head.size();
            head.resize(at + n);
            const long r = socket_receive(socket->fd, head.data() + at, n);
            // Cuts the buffer back to what was really read; an error or an empty read adds
            // nothing.
            head.resize(at + (r > 0 ? size_t(r) : 0));
            end = head_end(head);
            if (end == 0 && head.size() >= NET_UPGRADE_LIMIT) break;
            if (r > 0) continue;
        }
        if (end != 0) break;
        // A wrong status line fails at once; it need not wait for the rest of the head.
        if (head.size() >= 12 && memcmp(head.data(), RESPONSE_STATUS, 12) != 0) break;
        if (timeout_ms <= 0) return 3;
        // A quit request ends the wait as the time running out would.
        if (time_now_us() - start > int64_t(timeout_ms) * 1000 || run_state_quit_pending()) break;
        // Keeps this program's own servers running during the wait. A client connecting to one of
        // them would otherwise wait for an answer that nobody sends.
        for (NetSlot& slot : g_net_sockets)
            if (slot.used && slot.server) net_server_poll(slot.server);
        socket_wait_readable(socket->fd, 1);
    }
    const auto fail = [socket](const char* why) {
        g_log_debug->print("WebSocket: socket %d: upgrade refused: %s\n", socket->slot, why);
        net_socket_close(socket);
        return 0;
    };
    if (end == 0 || end > NET_UPGRADE_LIMIT) return fail("no complete response head");
    if (memcmp(head.data(), RESPONSE_STATUS, 12) != 0) return fail("not a 101 response");
    const std::string text(reinterpret_cast<const char*>(head.data()), end);
    bool accepted = false;
    // The header name ignores case but the value must match exactly, since base64 tells upper from
    // lower case. If the header is repeated, the last one counts.
    for (const auto& [name, value] : header_lines(text))
        if (equal_nocase(name, "Sec-WebSocket-Accept")) accepted = value == socket->websocket_accept;
    if (!accepted) return fail("wrong or missing Sec-WebSocket-Accept");
    // Bytes behind the head are already frame data and must be saved before the head buffer is
    // released.
    std::vector<uint8_t> surplus(head.begin() + long(end), head.end());
    std::vector<uint8_t>().swap(head);
    socket->upgraded = true;
    if (surplus.empty()) return 1;
    if (!handshake_wanted) {
        net_stream_route(socket, nullptr, surplus.data(), surplus.size());
        return 1;
    }
    NetFrameHead frame;
    if (net_websocket_frame_head(surplus.data(), surplus.size(), frame) == 1 &&
        frame.payload_length <= g_net_message_limit && surplus.size() - frame.head_length >= frame.payload_length) {
        // With 20 surplus bytes, a 2-byte head and a payload of 10, total is 12: the payload is
        // bytes 2 to 11 and the last 8 go to frame_held for the next parse.
        const size_t total = frame.head_length + size_t(frame.payload_length);
        std::vector<uint8_t> payload(surplus.begin() + long(frame.head_length), surplus.begin() + long(total));
        if (frame.masked)
            for (size_t i = 0; i < payload.size(); ++i) payload[i] ^= frame.mask[i & 3];
        socket->frame_held.assign(surplus.begin() + long(total), surplus.end());
        return net_handshake_reply(socket, 0, payload.data(), payload.size()) ? 2 : 1;
    }
    socket->frame_held.swap(surplus);  // an incomplete frame: the greeting read takes it from here
    return 1;
}

// Answers how many of the new bytes were used up: all of them while the head is incomplete or when
// the client is dropped, else those up to the end of the head. With 100 bytes kept from before, 80
// new ones and a head ending at 150, the answer is 50 and the last 30 are left for the caller.
size_t net_websocket_server_handshake(NetServer* server, NetSocket* client, const uint8_t* data, size_t count)
{
    std::vector<uint8_t>& head = client->upgrade_head;
    const size_t before = head.size();
    // Cannot wrap, because a client whose head reaches the limit without ending is dropped. Bytes
    // beyond room are not stored, but when the head is complete they are not counted as used
    // either.
    const size_t room = NET_UPGRADE_LIMIT - before;
    head.insert(head.end(), data, data + (count < room ? count : room));
    // Tested as soon as four bytes are in, so a peer speaking another protocol is dropped without
    // waiting for a blank line.
    if (head.size() >= 4 && memcmp(head.data(), "GET ", 4) != 0) {
        log_request_bytes(client, head.data(), head.size());
        drop_client(server, client, "not a GET request");
        return count;
    }
    const size_t end = head_end(head);
    if (end == 0) {
        if (head.size() >= NET_UPGRADE_LIMIT) drop_client(server, client, "request head too long");
        return count;
    }
    const std::string text(reinterpret_cast<const char*>(head.data()), end);
    // The end lies beyond the earlier bytes, or the previous call would have found it, so the
    // difference is above zero.
    const size_t used = end - before;
    std::vector<uint8_t>().swap(head);
    bool upgrade = false, connection = false;
    std::string key;
    for (const auto& [name, value] : header_lines(text)) {
        if (equal_nocase(name, "Upgrade")) {
            // Only the first nine characters count, so a value such as "websocket/13" passes too.
            if (!equal_nocase(value.substr(0, 9), "websocket")) {
                drop_client(server, client, "Upgrade is not websocket");
                return count;
            }
            upgrade = true;
        } else if (equal_nocase(name, "Connection")) {
            if (!contains_nocase(value, "Upgrade")) {
                drop_client(server, client, "Connection does not ask for an upgrade");
                return count;
            }
            connection = true;
        } else if (equal_nocase(name, "Sec-WebSocket-Key")) {
            key = value;
        }
    }
    // Tested after the loop because headers may come in any order.
    if (key.empty()) {
        drop_client(server, client, "no Sec-WebSocket-Key");
        return count;
    }
    if (!connection) {
        drop_client(server, client, "no Connection: Upgrade");
        return count;
    }
    if (!upgrade) {
        drop_client(server, client, "no Upgrade: websocket");
        return count;
    }
    const std::string response = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                 "Sec-WebSocket-Accept: " +
                                 net_websocket_accept_value(key.c_str()) + "\r\n\r\n";
    net_send(client, response.data(), response.size());
    g_log_debug->print("WebSocket: client %d upgraded\n", client->slot);
    // A raw server's client counts as connected at once and raises the connect event. Any other
    // client is sent the greeting as its first frame and has to reply before it goes further.
    if (server->raw) {
        client->state = NET_STATE_CONNECTED;
        net_event_connect(server->slot, client->slot, client->port, client->peer_port, client->address, true);
    } else {
        client->state = NET_STATE_AWAIT_REPLY;
        net_websocket_frame_send(client, NET_GREETING, NET_GREETING_SIZE, false);
    }
    return used;
}
