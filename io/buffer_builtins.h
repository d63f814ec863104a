// io/buffer_builtins.h: registering the buffer built-ins, and freeing buffers at shut-down.
#pragma once

/// Registers the 39 buffer built-ins (the "buffers" family).
void buffer_builtins_register();
/// Forgets open groups and queued requests, then deletes every buffer in the table.
void buffer_shutdown();
