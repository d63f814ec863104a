// diagnostics/debugger_dispatch.h: where the socket layer hands the debugger link its traffic.
#pragma once
#include <cstddef>
#include <cstdint>

class Buffer;
struct NetSocket;
struct ScriptValue;

/// A complete debugger packet (its 44-byte header included) that arrived on a debugger socket;
/// `buffer` is the socket's command buffer, rewound to position 0.
void debugger_command_dispatch(NetSocket* socket, Buffer* buffer, const uint8_t* packet, size_t length);
/// A debugger client finished the connection handshake.
void debugger_client_connected(NetSocket* socket);
/// A debugger client went away; the socket is freed right after this returns.
void debugger_client_lost(NetSocket* socket);
/// Runs a breakpoint's condition block (request form) in the breaking context: its value, or
/// the error text with g_error_happened set when the block is refused or its run raises.
void debugger_condition_run(ScriptValue* result, const uint8_t* block, int32_t length);
