// net/debugger_dispatch.cpp: the debugger side of debugger sockets.
//
// Seam: the debugger's commands are not handled yet. A debugger packet is only logged (its
// command type and length); a debugger client's handshake and loss are only logged too. The
// debugger link fills these in.
#include "net/debugger_dispatch.h"

#include <cstring>

#include "runtime/log.h"

void debugger_command_dispatch(NetSocket*, Buffer*, const uint8_t* packet, size_t length)
{
    uint32_t command = 0;
    if (length >= 16) memcpy(&command, packet + 12, 4);
    g_log_debug->print("Debugger packet: command %u, %zu bytes (not handled)\n", command, length);
}

void debugger_client_connected(NetSocket*) { g_log_debug->print("Debugger client connected\n"); }

void debugger_client_lost(NetSocket*) { g_log_debug->print("Debugger client lost\n"); }
