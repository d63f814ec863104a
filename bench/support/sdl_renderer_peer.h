#pragma once
// SDL2's own OpenGL renderer as a drawing benchmark's peer: a hidden window on the same offscreen
// video driver the player uses, batching on, nearest sampling, no vertical sync.
#include <SDL2/SDL.h>

#include <string>

struct SdlRendererPeer {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
};

/// Opens the window and renderer; false with the reason when SDL's OpenGL renderer is not there
/// (nothing is left open then).
bool sdl_renderer_peer_open(int width, int height, SdlRendererPeer& peer, std::string& why);
/// Closes what `sdl_renderer_peer_open` opened (textures are the caller's to destroy first).
void sdl_renderer_peer_close(SdlRendererPeer& peer);
