// bench/support/sdl_renderer_peer.cpp: opening and closing SDL2's OpenGL renderer for the
// drawing benchmarks' peers.
#include "bench/support/sdl_renderer_peer.h"

#include "platform/sdl_video.h"

bool sdl_renderer_peer_open(int width, int height, SdlRendererPeer& peer, std::string& why)
{
    // Cleared first so that the close on the failure path sees null for whatever was not made.
    peer = SdlRendererPeer{};
    if (!sdl_video_start(why)) return false;
    // The hints must precede the creation of the renderer and its textures, which is when SDL
    // reads them.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    peer.window = SDL_CreateWindow("bench", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    peer.renderer = peer.window ? SDL_CreateRenderer(peer.window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    SDL_RendererInfo info{};
    // The driver hint is only a preference and SDL may pick another driver, so the name is
    // checked.
    if (!peer.renderer || SDL_GetRendererInfo(peer.renderer, &info) != 0 || std::string(info.name) != "opengl") {
        why = "SDL's OpenGL renderer is not available";
        sdl_renderer_peer_close(peer);
        return false;
    }
    SDL_GL_SetSwapInterval(0);
    return true;
}

void sdl_renderer_peer_close(SdlRendererPeer& peer)
{
    // The renderer goes before the window it draws into; null members are skipped, so a
    // half-opened peer can be closed too.
    if (peer.renderer) SDL_DestroyRenderer(peer.renderer);
    if (peer.window) SDL_DestroyWindow(peer.window);
    peer = SdlRendererPeer{};
    sdl_video_stop();
}
