// gfx/camera_manager.cpp: the camera table, view cameras, room start and end, the saved-game section.
#include "gfx/camera_manager.h"

#include <new>
#include <vector>

#include "data/room.h"
#include "runtime/instance.h"
#include "runtime/memory.h"
#include "runtime/world_services.h"

// Owns the cameras in a growing table of pointers, where a camera's slot index also becomes its
// id. Lookups try the last slot used, then the view cameras, then scan the table. current_ and
// view_cameras_ point at the same objects without owning them, so deleting one camera goes through
// forget. room_start fills the view cameras, room_end removes room-owned cameras and empties that
// list, and save_state and load_state carry the table through a saved game.
CameraManager g_camera_manager;
int32_t g_default_camera_id = -1;

namespace {

/// Extra slots added when an index lies beyond twice the capacity.
constexpr int32_t CAMERA_GROW_MARGIN = 16;

}  // namespace

CameraManager::~CameraManager()
{
    // The cameras go first, since their pointers live in the block freed next.
    free_all();
    mem_free(slots_);
    slots_ = nullptr;
}

void CameraManager::grow_to(int32_t capacity)
{
    if (capacity < capacity_) capacity = capacity_;
    // An equal capacity returns early only when the block exists; otherwise the call makes the
    // first allocation. The table does not shrink.
    if (slots_ && capacity == capacity_) return;
    // Grown entries read as null: the tracked allocator zero-fills what it adds.
    void* block = slots_;
    mem_grow(&block, static_cast<size_t>(capacity) * sizeof(Camera*), __FILE__, __LINE__);
    slots_ = static_cast<Camera**>(block);
    capacity_ = capacity;
}

int32_t CameraManager::free_slot()
{
    if (!slots_) grow_to(capacity_);
    // Lower indices are skipped, so new ids start at first_search_index_. The slot is not
    // reserved: the caller must fill it before asking again.
    for (int32_t i = first_search_index_; i < capacity_; ++i)
        if (!slots_[i]) return i;
    const int32_t index = capacity_ > first_search_index_ ? capacity_ : first_search_index_;
    // Doubles the table unless the index needs more. Four full slots give index 4 and capacity 8;
    // with capacity 4 and a search start of 10, the index is 10 and the capacity 11.
    grow_to(index + 1 > 2 * capacity_ ? index + 1 : 2 * capacity_);
    return index;
}

Camera* CameraManager::create()
{
    Camera* camera = new (std::nothrow) Camera();
    if (!camera) return nullptr;
    const int32_t index = free_slot();
    slots_[index] = camera;
    camera->set_id(index);
    cached_index_ = index;
    return camera;
}

Camera* CameraManager::add(Camera* camera, int32_t index)
{
    // Takes ownership even on failure: a negative index other than -1 deletes the camera, so the
    // caller must drop its pointer when null comes back.
    if (!camera) return nullptr;
    if (index == -1) {
        index = free_slot();
    } else if (index < 0) {
        delete camera;
        return nullptr;
    } else if (index >= capacity_) {
        int32_t capacity = 2 * capacity_;
        // With capacity 4, index 5 fits the doubled size of 8, while index 20 does not and gives
        // 36.
        if (index >= capacity) capacity = index + CAMERA_GROW_MARGIN;
        grow_to(capacity);
    } else if (!slots_) {
        grow_to(capacity_);
    }
    // The previous occupant is destroyed, but adding a camera to the slot it already holds must
    // not delete it.
    if (slots_[index] && slots_[index] != camera) destroy_camera(slots_[index]->id());
    slots_[index] = camera;
    camera->set_id(index);
    cached_index_ = index;
    return camera;
}

Camera* CameraManager::get(int32_t id)
{
    if (slots_ && cached_index_ >= 0 && cached_index_ < capacity_ && slots_[cached_index_] &&
        slots_[cached_index_]->id() == id)
        return slots_[cached_index_];
    if (id == -1) return nullptr;
    // These pointers are dereferenced on lookup, so a deleted camera must not stay in the list.
    for (Camera* camera : view_cameras_)
        if (camera && camera->id() == id) return camera;
    const int32_t index = index_of(id);
    return index >= 0 ? slots_[index] : nullptr;
}

int32_t CameraManager::index_of(int32_t id)
{
    if (id == -1 || !slots_) return -1;
    if (cached_index_ >= 0 && cached_index_ < capacity_ && slots_[cached_index_] && slots_[cached_index_]->id() == id)
        return cached_index_;
    // The scan compares ids rather than indexing by id, since set_id is public. A miss leaves the
    // cached slot unchanged.
    for (int32_t i = 0; i < capacity_; ++i) {
        if (slots_[i] && slots_[i]->id() == id) {
            cached_index_ = i;
            return i;
        }
    }
    return -1;
}

void CameraManager::forget(Camera* camera)
{
    if (current_ == camera) current_ = nullptr;
    for (Camera*& view : view_cameras_)
        if (view == camera) view = nullptr;
}

void CameraManager::destroy_camera(int32_t id)
{
    const int32_t index = index_of(id);
    if (index < 0) return;
    Camera* camera = slots_[index];
    // The slot and the other pointers are cleared before the delete, so no lookup can reach the
    // freed camera.
    slots_[index] = nullptr;
    forget(camera);
    if (cached_index_ == index) cached_index_ = -1;
    delete camera;
}

Camera* CameraManager::create_from_view(const RoomView& view)
{
    Camera* camera = create();
    if (!camera) return nullptr;
    camera->set_view_x(view.view_x);
    camera->set_view_y(view.view_y);
    camera->set_view_width(view.view_width);
    camera->set_view_height(view.view_height);
    camera->set_border_x(static_cast<float>(view.border_horizontal));
    camera->set_border_y(static_cast<float>(view.border_vertical));
    camera->set_speed_x(static_cast<float>(view.speed_horizontal));
    camera->set_speed_y(static_cast<float>(view.speed_vertical));
    camera->set_follow(view.followed_object);
    camera->set_angle(0.0f);
    // Builds around the rectangle's centre: x 100 with width 640 gives 420. The orthographic build
    // is called directly because rebuild_view chooses by the current projection.
    camera->build_view_ortho(view.view_x + view.view_width * 0.5f, view.view_y + view.view_height * 0.5f);
    return camera;
}

Camera* CameraManager::clone(int32_t id)
{
    Camera* source = get(id);
    if (!source) return nullptr;
    // `source` stays valid if this grows the table, because only the pointer array can move.
    Camera* camera = create();
    if (!camera) return nullptr;
    camera->set_view_x(source->view_x());
    camera->set_view_y(source->view_y());
    camera->set_view_width(source->view_width());
    camera->set_view_height(source->view_height());
    camera->set_speed_x(source->speed_x());
    camera->set_speed_y(source->speed_y());
    camera->set_border_x(source->border_x());
    camera->set_border_y(source->border_y());
    camera->set_angle(source->angle());
    camera->set_follow(source->follow());
    camera->set_begin_script(source->begin_script());
    camera->set_end_script(source->end_script());
    camera->set_update_script(source->update_script());
    camera->set_view(source->view());
    camera->set_projection(source->projection());
    // room_end removes the copy unless it took the persistent flag from its source.
    camera->set_room_owned(true);
    camera->set_persistent(source->persistent());
    return camera;
}

void CameraManager::make_view_cameras()
{
    view_cameras_[0] = g_default_camera_id == -1 ? nullptr : get(g_default_camera_id);
    Room* room = g_world_services.current_room();
    for (int v = 0; v < ROOM_SLOT_COUNT; ++v) {
        // Entry 0 belongs to the default camera, so room view v lands in entry v + 1. Without a
        // room those entries become null.
        const int32_t id = room ? room->views[v].camera_id : -1;
        view_cameras_[v + 1] = id == -1 ? nullptr : get(id);
    }
}

void CameraManager::room_start()
{
    if (!script_instance_) script_instance_ = instance_init(0.0f, 0.0f, 0, 0, false);
    make_view_cameras();
}

void CameraManager::room_end()
{
    if (script_instance_) {
        instance_delete(script_instance_);
        script_instance_ = nullptr;
    }
    for (int32_t i = first_search_index_; slots_ && i < capacity_; ++i) {
        Camera* camera = slots_[i];
        if (camera && camera->room_owned() && !camera->persistent()) destroy_camera(camera->id());
    }
    for (Camera*& view : view_cameras_) view = nullptr;
}

void CameraManager::free_all()
{
    for (int32_t i = 0; slots_ && i < capacity_; ++i) {
        delete slots_[i];
        slots_[i] = nullptr;
    }
    for (Camera*& view : view_cameras_) view = nullptr;
    current_ = nullptr;
    script_instance_ = nullptr;
    cached_index_ = -1;
    // The next file's cameras take the same ids as a first load's.
    first_search_index_ = 0;
}

void CameraManager::save_state(CameraStreamWriter& out) const
{
    out.write_s32(capacity_);
    // Empty slots are written as 0 so the count matches the entries. With capacity 3 and one
    // camera in slot 1, the stream is 3, 0, 1, its record, 0.
    for (int32_t i = 0; i < capacity_; ++i) {
        Camera* camera = slots_ ? slots_[i] : nullptr;
        out.write_s32(camera ? 1 : 0);
        if (camera) camera->save_state(out);
    }
}

bool CameraManager::load_state(CameraStreamReader& in)
{
    for (int32_t i = 0; slots_ && i < capacity_; ++i) {
        Camera* camera = slots_[i];
        slots_[i] = nullptr;
        if (camera) forget(camera);
        delete camera;
    }
    current_ = nullptr;
    cached_index_ = -1;
    int32_t count = 0;
    if (!in.read_s32(count) || count < 0) return false;
    // Read every entry before placing any, so a bad stream leaves no cameras and the table is sized
    // once, to the saved count, only after the stream proved to hold that many entries.
    std::vector<Camera*> read;
    auto fail = [&read]() {
        for (Camera* camera : read) delete camera;
        return false;
    };
    for (int32_t i = 0; i < count; ++i) {
        int32_t present = 0;
        if (!in.read_s32(present)) return fail();
        if (present == 0) continue;
        int32_t id = 0;
        // save_state writes the capacity as the count, and slot ids lie below it, so an id outside
        // 0 to count - 1 marks a bad stream.
        if (!in.read_s32(id) || id < 0 || id >= count) return fail();
        Camera* camera = new (std::nothrow) Camera();
        if (!camera) return fail();
        // Listed before its record is read, so that fail() also deletes a camera whose record
        // turns out short.
        read.push_back(camera);
        camera->set_id(id);
        if (!camera->read_state(in)) return fail();
    }
    if (count > capacity_) grow_to(count);
    for (Camera* camera : read) add(camera, camera->id());
    return true;
}
