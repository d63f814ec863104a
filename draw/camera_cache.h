// draw/camera_cache.h: the small cache of 2D cameras the room draw fills and looks up by view rectangle.
#pragma once
#include <cstdint>

#include "gfx/camera.h"

inline constexpr int CAMERA_CACHE_SLOTS = 16;

struct CameraCacheSlot {
    Camera camera;       ///< matrices, view rectangle and angle of a camera set up for a rectangle
    int64_t stamp = -1;  ///< frame counter at its last use; -1: never used
};
extern CameraCacheSlot g_camera_cache[CAMERA_CACHE_SLOTS];

/// Stores a copy of a camera's matrices, rectangle and angle at frame `frame`: in the first slot
/// never used, else in the slot with the oldest stamp (first on ties). Answers the slot index.
int32_t camera_cache_store(const Camera& camera, int64_t frame);
/// Marks every slot unused.
void camera_cache_clear();
