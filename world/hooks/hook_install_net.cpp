// world/hooks/hook_install_net.cpp: the hook tables of net/: where the sockets hand a debugger
// connection's traffic (the debugger link).
#include "world/hooks/hook_install.h"

#include "diagnostics/debugger_dispatch.h"
#include "net/debugger_traffic.h"

void hooks_install_net()
{
    g_debugger_traffic.packet = debugger_command_dispatch;
    g_debugger_traffic.connected = debugger_client_connected;
    g_debugger_traffic.lost = debugger_client_lost;
}
