// net/net_builtins.h: the networking built-ins.
#pragma once

/// Clears the socket table and registers the fifteen networking built-ins (the "networking"
/// family).
void net_builtins_register();
