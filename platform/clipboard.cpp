// platform/clipboard.cpp: the system clipboard's text over SDL.
#include "platform/clipboard.h"

#include <SDL2/SDL.h>

bool clipboard_set_text(const char* text) { return text != nullptr && SDL_SetClipboardText(text) == 0; }
