// platform/clipboard.h: the system clipboard's text.
#pragma once
#include <string>

/// Puts UTF-8 text on the clipboard; false when the clipboard cannot take it. The empty text
/// leaves the clipboard without text.
bool clipboard_set_text(const char* text);
/// True when the clipboard offers text (not the empty text).
bool clipboard_has_text();
/// The clipboard's text as UTF-8; empty when there is none, or when its owner does not answer
/// within the video driver's time-out.
std::string clipboard_get_text();
