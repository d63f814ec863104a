// gfx/camera_manager.h: the one table of cameras, addressed by ids equal to slot indices; the cameras of
// the current room's views; room start and end; the saved-game section.
#pragma once
#include <cstdint>

#include "gfx/camera.h"

struct RoomView;

/// Entry 0 of the view cameras is the default camera; entries 1 to 8 those of views 0 to 7.
inline constexpr int CAMERA_VIEW_SLOTS = 9;

class CameraManager {
public:
    CameraManager() = default;
    ~CameraManager();
    CameraManager(const CameraManager&) = delete;
    CameraManager& operator=(const CameraManager&) = delete;

    /// A new camera in the first free slot at or after the first search index (growing the table when
    /// none is free); its id is its slot.
    Camera* create();
    /// Puts `camera` at `index` (-1: the first free slot, as create), destroying a camera already there.
    /// Indices below -1 are refused: the camera is freed and null returned.
    Camera* add(Camera* camera, int32_t index);
    Camera* get(int32_t id);
    int32_t index_of(int32_t id);
    void set_current(int32_t id) { current_ = get(id); }
    Camera* current() const { return current_; }
    void destroy_camera(int32_t id);
    /// A camera for a data-file room view, built orthographically around its rectangle.
    Camera* create_from_view(const RoomView& view);
    /// A room-owned copy of camera `id`, or null when there is none.
    Camera* clone(int32_t id);
    void make_view_cameras();
    void room_start();
    void room_end();
    /// Frees every camera; the next free-slot search starts at slot 0 again.
    void free_all();
    void save_state(CameraStreamWriter& out) const;
    /// Replaces every camera with the saved ones, at their saved ids. False, with no cameras left, on
    /// a short stream or an id outside 0..count-1.
    bool load_state(CameraStreamReader& in);

    Camera* view_camera(int slot) const { return slot >= 0 && slot < CAMERA_VIEW_SLOTS ? view_cameras_[slot] : nullptr; }
    Instance* script_instance() const { return script_instance_; }
    int32_t capacity() const { return capacity_; }
    // Inspection for tests: where the next free-slot search starts.
    int32_t first_search_index() const { return first_search_index_; }
    void set_first_search_index(int32_t index) { first_search_index_ = index < 0 ? 0 : index; }
    int32_t cached_index() const { return cached_index_; }

private:
    void grow_to(int32_t capacity);
    int32_t free_slot();
    void forget(Camera* camera);

    Camera* current_ = nullptr;
    Instance* script_instance_ = nullptr;
    Camera** slots_ = nullptr;
    Camera* view_cameras_[CAMERA_VIEW_SLOTS] = {};
    int32_t capacity_ = 1;  ///< the slot array is allocated on first use
    int32_t first_search_index_ = 0;
    int32_t cached_index_ = -1;
};

extern CameraManager g_camera_manager;
/// Names the default camera (view camera 0); -1 none.
extern int32_t g_default_camera_id;
/// No default camera named, as every game starts (each pass of the restart loop: the cameras of
/// the previous game are gone).
inline void camera_default_reset() { g_default_camera_id = -1; }
