// platform/clipboard.cpp: the system clipboard's text over SDL.
#include "platform/clipboard.h"

#include <SDL2/SDL.h>

bool clipboard_set_text(const char* text) { return text != nullptr && SDL_SetClipboardText(text) == 0; }

bool clipboard_has_text() { return SDL_HasClipboardText() == SDL_TRUE; }

std::string clipboard_get_text()
{
    char* text = SDL_GetClipboardText();  // never null: the empty text on any failure
    std::string out = text ? text : "";
    SDL_free(text);
    return out;
}
