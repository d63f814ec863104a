// gfx/camera.h: a camera: view and projection matrices with their derived forms, the view rectangle,
// follow settings and script hooks; the matrices it hands the device when a view is drawn.
#pragma once
#include <cstdint>

#include "gfx/matrix.h"

struct Instance;
struct Room;
struct ScriptObject;

/// Sign of the renderer's y axis: +1 shows rooms with y growing downward, so an applied camera
/// flips its projection's y.
inline constexpr int RENDER_Y_DIRECTION = 1;

/// Follow targets below this are object indices; at or above it, instance ids.
inline constexpr int32_t CAMERA_OBJECT_INDEX_LIMIT = 100000;

/// The typed stream a saved game's camera section goes through: s32 items are type 6, f32 type 8.
/// The saved-game writer implements it; readers report a short or mistyped item by returning false.
class CameraStreamWriter {
public:
    virtual void write_s32(int32_t value) = 0;
    virtual void write_f32(float value) = 0;
protected:
    ~CameraStreamWriter() = default;
};
class CameraStreamReader {
public:
    virtual bool read_s32(int32_t& value) = 0;
    virtual bool read_f32(float& value) = 0;
protected:
    ~CameraStreamReader() = default;
};

/// What cameras need of the game world besides its services (the room in play) and the instance
/// id map: the world installs these at start-up; until then each answers "none" (no instances,
/// scripts not run).
struct CameraHooks {
    /// First instance of the object that is neither destroyed nor deactivated, or null.
    Instance* (*first_live_instance)(int32_t object_index) = [](int32_t) -> Instance* { return nullptr; };
    /// Recomputes a stale bounding box.
    void (*refresh_bbox)(Instance* instance) = [](Instance*) {};
    /// Runs a script with no arguments, `owner` as the current-event owner, `self` as self and other;
    /// the result is released.
    void (*run_script)(int32_t script, int32_t owner, ScriptObject* self) = [](int32_t, int32_t, ScriptObject*) {};
    /// The runtime's global object when the generational collector is on, else null: camera scripts
    /// then run with it as self and other instead of the manager's script instance.
    ScriptObject* (*global_instance)() = []() -> ScriptObject* { return nullptr; };
};
extern CameraHooks g_camera_hooks;

class Camera {
public:
    Camera();

    void set_projection(const Matrix4& projection);
    void set_view(const Matrix4& view);
    void build_view_ortho(float centre_x, float centre_y);
    void build_view_persp(float centre_x, float centre_y);
    /// Rebuilds around the view rectangle's centre: orthographic when projection element 11 is 0.
    void rebuild_view();
    /// Applies the camera for drawing: the view rectangle to the render state, matrices to the device.
    void update();
    /// One follow step (or the update script when set).
    void follow_target();
    void run_script(int32_t script);
    void run_begin_script() { run_script(begin_script_); }
    void run_end_script() { run_script(end_script_); }
    /// Copies the six matrices, the view rectangle and the angle.
    void copy_from(const Camera& other);
    void save_state(CameraStreamWriter& out) const;
    /// Reads the record after its id; false on a short stream.
    bool read_state(CameraStreamReader& in);

    /// The view rectangle and angle the camera shows, computed as update() does (without applying it).
    void visible_rect(float out[5]) const;

    float view_x() const { return view_x_; }
    float view_y() const { return view_y_; }
    float view_width() const { return view_width_; }
    float view_height() const { return view_height_; }
    float speed_x() const { return speed_x_; }
    float speed_y() const { return speed_y_; }
    float border_x() const { return border_x_; }
    float border_y() const { return border_y_; }
    float angle() const { return angle_; }
    void set_view_x(float v) { view_x_ = v; }
    void set_view_y(float v) { view_y_ = v; }
    void set_view_width(float v) { view_width_ = v; }
    void set_view_height(float v) { view_height_ = v; }
    void set_speed_x(float v) { speed_x_ = v; }
    void set_speed_y(float v) { speed_y_ = v; }
    void set_border_x(float v) { border_x_ = v; }
    void set_border_y(float v) { border_y_ = v; }
    void set_angle(float v) { angle_ = v; }
    int32_t follow() const { return follow_; }
    void set_follow(int32_t v) { follow_ = v; }
    int32_t begin_script() const { return begin_script_; }
    int32_t end_script() const { return end_script_; }
    int32_t update_script() const { return update_script_; }
    void set_begin_script(int32_t v) { begin_script_ = v; }
    void set_end_script(int32_t v) { end_script_ = v; }
    void set_update_script(int32_t v) { update_script_ = v; }
    int32_t id() const { return id_; }
    void set_id(int32_t v) { id_ = v; }

    const Matrix4& projection() const { return projection_; }
    const Matrix4& view() const { return view_; }
    const Matrix4& view_projection() const { return view_projection_; }
    // Inspection for tests and the debugger: the camera's derived matrices and axes.
    const Matrix4& inverse_projection() const { return inverse_projection_; }
    const Matrix4& inverse_view() const { return inverse_view_; }
    const Matrix4& inverse_view_projection() const { return inverse_view_projection_; }
    bool axis_aligned() const { return axis_aligned_ != 0; }
    bool dirty() const { return dirty_ != 0; }
    void mark_dirty() { dirty_ = 1; }
    bool room_owned() const { return room_owned_ != 0; }
    void set_room_owned(bool v) { room_owned_ = v ? 1 : 0; }
    bool persistent() const { return persistent_ != 0; }
    void set_persistent(bool v) { persistent_ = v ? 1 : 0; }
    bool is_orthographic() const { return projection_.m[11] == 0.0f; }

    /// The normalised look column of the view matrix's upper 3x3, and the camera position.
    void look_axis(float out[3]) const { view_column(2, out); }
    void position(float out[3]) const;

private:
    void view_column(int column, float out[3]) const;
    void derive();

    Matrix4 projection_, view_, view_projection_;
    Matrix4 inverse_projection_, inverse_view_, inverse_view_projection_;
    float view_x_ = 0, view_y_ = 0, view_width_ = 0, view_height_ = 0;
    float speed_x_ = 0, speed_y_ = 0;
    float border_x_ = 0, border_y_ = 0;
    float angle_ = 0;
    int32_t follow_ = -1;
    int32_t id_ = -1;
    int32_t begin_script_ = -1, end_script_ = -1, update_script_ = -1;
    uint8_t axis_aligned_ = 1;
    uint8_t dirty_ = 0;
    uint8_t room_owned_ = 0;
    uint8_t persistent_ = 0;
};
