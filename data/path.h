// data/path.h: a path: control points, the generated polyline (straight or smooth), its lengths, positions along it and geometric edits.
//
// After every edit of the control points, the kind, the closed flag or the precision, the
// generated points and both lengths are rebuilt at once.
#pragma once
#include <cstdint>

#include "data/data_image.h"

struct BinaryStream;

/// The point speed that means normal speed: an instance on a path advances its path speed in
/// pixels per step where the path's point speed is this value.
inline constexpr float PATH_POINT_SPEED_NORMAL = 100.0f;
/// Squared length of a control leg at or below which a half of a smooth curve is not refined.
inline constexpr float PATH_MINIMUM_LEG = 4.0f;
inline constexpr int32_t PATH_PRECISION_MAX = 8;

enum PathKind : int32_t { PATH_STRAIGHT = 0, PATH_SMOOTH = 1 };

struct PathControlPoint {
    float x = 0.0f, y = 0.0f, speed = 0.0f;
};

struct PathPoint {
    float x = 0.0f, y = 0.0f, speed = 0.0f;
    float distance = 0.0f;  ///< along the path from its first point
};

/// What a lookup of a control point outside the path answers.
extern const PathControlPoint g_path_default_point;

struct PathPosition {
    float x = 0.0f, y = 0.0f, speed = 100.0f;
};

struct Path {
    int32_t control_capacity = 0;
    PathControlPoint* control = nullptr;   ///< owned
    int32_t generated_capacity = 0;
    PathPoint* generated = nullptr;        ///< owned
    int32_t control_count = 0;
    int32_t kind = PATH_STRAIGHT;
    uint8_t closed = 1;
    int32_t precision = 4;
    int32_t generated_count = 0;
    float length = 0.0f;
    float weighted_length = 0.0f;

    Path() = default;
    ~Path();
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;
};

/// All counts and arrays zero, kind straight, closed, precision 4.
void path_init(Path* p);
/// Appends a control point; answers its index.
int32_t path_add_point(Path* p, float x, float y, float speed);
/// Inserts before `index` (0..count; count appends); other indexes are ignored.
void path_insert_point(Path* p, int32_t index, float x, float y, float speed);
void path_change_point(Path* p, int32_t index, float x, float y, float speed);
void path_delete_point(Path* p, int32_t index);
/// Frees both arrays; counts, capacities and lengths 0.
void path_clear(Path* p);
/// The control point, or g_path_default_point outside 0..count-1.
const PathControlPoint& path_get_point(const Path* p, int32_t index);
/// Appends the other path's control points (nothing for null or empty).
void path_append(Path* p, const Path* other);
/// Copies kind, closed flag, precision and control points.
void path_assign(Path* p, const Path* other);
void path_set_closed(Path* p, bool closed);
/// 0 or 1; any other value becomes 0.
void path_set_kind(Path* p, int32_t kind);
/// Clamped to 0..8.
void path_set_precision(Path* p, int32_t precision);
void path_shift(Path* p, float dx, float dy);
/// Scales, rotates (degrees), mirrors (x) or flips (y) the control points about the centre of
/// their bounding box.
void path_scale(Path* p, float sx, float sy);
void path_rotate(Path* p, float degrees);
void path_mirror(Path* p);
void path_flip(Path* p);
/// Reverses the control points (nothing when fewer than 2).
void path_reverse(Path* p);
/// Middle of the control points' bounding box.
void path_centre(const Path* p, float* cx, float* cy);
/// The point at fraction t (clamped to 0..1) of the length; (0, 0, 100) for an empty path.
PathPosition path_position_at(const Path* p, float t);
inline float path_x_at(const Path* p, float t) { return path_position_at(p, t).x; }
inline float path_y_at(const Path* p, float t) { return path_position_at(p, t).y; }
inline float path_speed_at(const Path* p, float t) { return path_position_at(p, t).speed; }
inline float path_length(const Path* p) { return p->length; }
inline float path_weighted_length(const Path* p) { return p->weighted_length; }
inline int32_t path_point_count(const Path* p) { return p->control_count; }
inline int32_t path_kind(const Path* p) { return p->kind; }
inline bool path_closed(const Path* p) { return p->closed != 0; }
inline int32_t path_precision(const Path* p) { return p->precision; }
/// Rebuilds the generated points from the control points, then measures them.
void path_generate(Path* p);
/// Fills the path from the PATH record at image offset `record`. False, with the load error
/// set, when the record or its points lie outside the image.
bool path_load_record(Path* p, const ImageRegion& image, uint32_t record, const char** name);
/// Reads one path of the older saved stream: the version word 530, the kind, closed flag,
/// precision and point count as int32, then x, y and speed of every point as doubles. False, with
/// the path unchanged, for another version or a stream too short for its count.
bool path_read_old_stream(Path* p, BinaryStream& s);
/// path_clear, then the record is freed.
void path_destroy(Path* p);
