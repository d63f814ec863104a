// system/clipboard_builtins.h: the clipboard built-ins of the runtime family: a test, a read and a
// write of the system clipboard's text (UTF-8 in scripts).
#pragma once

/// Registers clipboard_has_text (0), clipboard_set_text (1) and clipboard_get_text (0), in that order.
void clipboard_builtins_register();
