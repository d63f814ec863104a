// net/handshake.h: the connection handshake (greeting, reply, acknowledgement) that a handshake
// server and its clients exchange before the game sees a connection, blocking or step by step.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct NetServer;
struct NetSocket;

/// The server's greeting: 17 characters and a zero byte.
inline constexpr char NET_GREETING[] = "NetHandshakeHello";
inline constexpr size_t NET_GREETING_SIZE = 18;
/// Sent instead of the greeting when a server takes no more clients.
inline constexpr char NET_REFUSAL[] = "NOROOM";
inline constexpr size_t NET_REFUSAL_SIZE = 6;
/// The reply words (A, B) and the acknowledgement words (C, D).
inline constexpr uint32_t NET_REPLY_WORD_A = 0x3174656Eu;  // "net1"
inline constexpr uint32_t NET_REPLY_WORD_B = 0x796C7072u;  // "rply"
inline constexpr uint32_t NET_ACK_WORD_C = 0x316B6361u;    // "ack1"
inline constexpr uint32_t NET_ACK_WORD_D = 0x6B6F6B6Fu;    // "okok"
inline constexpr size_t NET_REPLY_SIZE = 16;
inline constexpr size_t NET_ACK_SIZE = 12;
/// Time-out of each exchange of a blocking connect.
inline constexpr int32_t NET_HANDSHAKE_TIMEOUT_MS = 5000;

enum NetConnectStep : int32_t {
    CONNECT_STEP_START = 0,
    CONNECT_STEP_AWAIT_GREETING = 1,
    CONNECT_STEP_AWAIT_ACK = 3,
    CONNECT_STEP_AWAIT_UPGRADE_RESPONSE = 4,
};

/// Connects (see the connect built-ins); 0 or negative.
int net_client_connect(NetSocket* socket, const char* host, int32_t port, bool handshake_wanted);
/// Once a step: finishes a non-blocking connect and runs its connect steps.
void net_client_poll(NetSocket* socket);
/// One connect step: 0 failed (socket closed), 1 go on, 2 finished.
int net_connect_step(NetSocket* socket);
/// Reads the greeting (or takes `already` when given) and sends the reply; true on a match.
bool net_handshake_reply(NetSocket* socket, int32_t timeout_ms, const uint8_t* already = nullptr,
                         size_t already_length = 0);
/// Reads and checks the acknowledgement.
bool net_handshake_ack_check(NetSocket* socket, int32_t timeout_ms);
/// Gathers `n` bytes (WebSocket after its upgrade: the payload of one frame) until the time-out;
/// with 0 one pass is made. Keeps the program's own servers polled while it waits.
std::vector<uint8_t> net_read_timed(NetSocket* socket, size_t n, int32_t timeout_ms);
/// Sends one handshake message: a frame on a WebSocket, the plain bytes otherwise.
long net_handshake_send(NetSocket* socket, const void* bytes, size_t length);
/// A server's client in the reply state sent `packet`: acknowledged and connected, or dropped.
void net_handshake_server_reply(NetServer* server, NetSocket* client, const uint8_t* packet, size_t length);
