// net/debugger_traffic.h: where the socket layer hands a debugger connection's traffic on. The
// debugger link sits in a folder above the sockets; the world fills this table at start-up.
#pragma once
#include <cstddef>
#include <cstdint>

class Buffer;
struct NetSocket;

struct DebuggerTraffic {
    /// A complete debugger packet (its 44-byte header included) that arrived on a debugger
    /// socket; `buffer` is the socket's command buffer, rewound to position 0.
    void (*packet)(NetSocket* socket, Buffer* buffer, const uint8_t* packet, size_t length);
    /// A debugger client finished the connection handshake.
    void (*connected)(NetSocket* socket);
    /// A debugger client went away; the socket is freed right after this returns.
    void (*lost)(NetSocket* socket);
};
extern DebuggerTraffic g_debugger_traffic;
