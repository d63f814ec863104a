// net/websocket.h: WebSocket (RFC 6455) for sockets and servers of kind 6: the upgrade request
// and response, frame sending and parsing (fragments, ping and pong).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct NetServer;
struct NetSocket;

/// Receives one complete message; false stops the parsing (the socket went away).
using NetMessageSink = bool (*)(void* context, const uint8_t* bytes, size_t length);

/// The value of Sec-WebSocket-Accept for a key.
std::string net_websocket_accept_value(const char* key);
/// Appends one frame (FIN set) to `out`; masked with `mask` when it is given.
void net_websocket_frame_build(std::vector<uint8_t>& out, uint8_t opcode, const uint8_t* payload, size_t length,
                               const uint8_t* mask);

struct NetFrameHead {
    uint8_t first = 0;       ///< FIN and opcode byte
    bool masked = false;
    uint8_t mask[4] = {};
    size_t head_length = 0;  ///< bytes before the payload
    uint64_t payload_length = 0;
};
/// Reads a frame head from the start of `bytes`: 1 complete head, 0 more bytes needed.
int net_websocket_frame_head(const uint8_t* bytes, size_t count, NetFrameHead& head);

/// One binary frame of the bytes (after the 12-byte packet header when asked), masked on the
/// client side; the result of the one send.
long net_websocket_frame_send(NetSocket* socket, const void* bytes, size_t length, bool with_header);
/// Cuts received bytes into messages (holding an incomplete frame, answering pings) and hands
/// each to `sink`.
void net_websocket_frame_parse(NetSocket* socket, const uint8_t* data, size_t count, NetMessageSink sink,
                               void* context);
/// Sends the client's upgrade request with a fresh random key; false when the send fails.
bool net_websocket_request_send(NetSocket* socket);
/// Checks the upgrade response: 0 failed (socket closed), 1 upgraded, 2 upgraded and the greeting
/// that followed was answered, 3 the response head is not complete yet (time-out 0 only).
int net_websocket_upgrade_check(NetSocket* socket, int32_t timeout_ms, bool handshake_wanted);
/// Takes the bytes of a client waiting to upgrade: gathers the request to its blank line, then
/// answers or drops the client. The bytes of `data` it used.
size_t net_websocket_server_handshake(NetServer* server, NetSocket* client, const uint8_t* data, size_t count);
