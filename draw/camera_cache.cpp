// draw/camera_cache.cpp: the small cache of 2D cameras the room draw fills and looks up by view rectangle.
#include "draw/camera_cache.h"

CameraCacheSlot g_camera_cache[CAMERA_CACHE_SLOTS];

int32_t camera_cache_store(const Camera& camera, int64_t frame)
{
    int32_t chosen = -1;
    for (int32_t k = 0; k < CAMERA_CACHE_SLOTS && chosen < 0; ++k)
        if (g_camera_cache[k].stamp == -1) chosen = k;
    if (chosen < 0) {
        int64_t oldest = frame + 1;
        for (int32_t k = 0; k < CAMERA_CACHE_SLOTS; ++k)
            if (g_camera_cache[k].stamp < oldest) {
                oldest = g_camera_cache[k].stamp;
                chosen = k;
            }
        // Every stamp lies ahead of the frame (the counter was reset): reuse the first slot.
        if (chosen < 0) chosen = 0;
    }
    g_camera_cache[chosen].stamp = frame;
    g_camera_cache[chosen].camera.copy_from(camera);
    g_camera_cache[chosen].camera.set_id(camera.id());
    return chosen;
}

// For tests that draw rooms one after another; the player lets stale slots age out by their stamps.
void camera_cache_clear()
{
    for (CameraCacheSlot& s : g_camera_cache) s = CameraCacheSlot{};
}
