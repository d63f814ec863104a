// draw/camera_cache.h: the small cache of camera states the room draw fills and looks up by view parameters.
//
// Seam: cameras themselves come with the graphics work that builds them. Until then a slot
// holds the view parameters a camera is made from (`CameraState`), copied whole; the camera's
// own state type replaces it, copied the same way.
#pragma once
#include <cstdint>

struct CameraState {
    int32_t camera_id = -1;
    float view_x = 0.0f, view_y = 0.0f, view_width = 0.0f, view_height = 0.0f;
    float angle = 0.0f;
};

inline constexpr int CAMERA_CACHE_SLOTS = 16;

struct CameraCacheSlot {
    CameraState state;
    int64_t stamp = -1;  ///< frame counter when stored; -1: never used
};
extern CameraCacheSlot g_camera_cache[CAMERA_CACHE_SLOTS];

/// Stores a camera's state at frame `frame`: in the first slot never used, else in the slot
/// with the oldest stamp (first on ties). Answers the slot index.
int32_t camera_cache_store(const CameraState& camera, int64_t frame);
/// Marks every slot unused.
void camera_cache_clear();
