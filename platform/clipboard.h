// platform/clipboard.h: the system clipboard's text.
#pragma once

/// Puts UTF-8 text on the clipboard; false when the clipboard cannot take it.
bool clipboard_set_text(const char* text);
