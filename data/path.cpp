// data/path.cpp: a path: control points, the generated polyline (straight or smooth), its lengths, positions along it and geometric edits.
#include "data/path.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "data/load_error.h"
#include "io/binary_stream.h"

// Turns an editable list of control points into a polyline, straight or rounded, and answers
// positions along it by distance. Edits change the control array and then run path_generate, which
// refills the generated array and has measure write the running distance of each point and both
// lengths. path_position_at reads only that derived data, so a new edit has to end in
// path_generate too. Both arrays come from the realloc family and are released with free. The two
// loaders check their counts before they replace the old content.
const PathControlPoint g_path_default_point{0.0f, 0.0f, PATH_POINT_SPEED_NORMAL};

namespace {

// Resizes with realloc, which copies raw bytes, so T must be trivially copyable. A null array acts
// as a fresh allocation, and a capacity of 0 or less frees the array and returns null. The old
// pointer may be stale afterwards, so callers store the result.
template <class T>
T* grow(T* array, int32_t capacity)
{
    if (capacity <= 0) {
        std::free(array);
        return nullptr;
    }
    void* p = std::realloc(array, sizeof(T) * size_t(capacity));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
}

// Takes the coordinates by value, so growing the array cannot disturb them. Growth leaves 10 spare
// slots: the first append allocates 11 and the twelfth raises that to 22. The distance stays 0
// until measure runs.
void generated_append(Path* p, float x, float y, float speed)
{
    const int32_t n = p->generated_count + 1;
    if (n > p->generated_capacity) {
        p->generated_capacity = n + 10;
        p->generated = grow(p->generated, p->generated_capacity);
    }
    p->generated[n - 1] = PathPoint{x, y, speed, 0.0f};
    p->generated_count = n;
}

// A position with its speed in s, so that speed is blended along a curve by the same formulas as x
// and y.
struct Point3 {
    float x, y, s;
};

Point3 average(const Point3& a, const Point3& b) { return {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, (a.s + b.s) / 2.0f}; }

// Left squared to spare a square root; PATH_MINIMUM_LEG is squared as well, so its 4 means a leg
// of 2 units.
float distance_squared(const Point3& a, const Point3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// De Casteljau halving of the quadratic curve (p0, p1, p2): each half is refined only while
// its control leg is longer than the minimum leg; points are appended in curve order.
void subdivide(Path* path, Point3 p0, Point3 p1, Point3 p2, int32_t depth)
{
    // The first half is done by recursion and the second by going round the loop with one level
    // less. A curve therefore yields at most 2^depth - 1 points, 15 at depth 4, and none at depth
    // 0.
    while (depth != 0) {
        // The curve's point at its middle parameter: for (0,0), (8,0), (8,8) it is (6,2).
        const Point3 q{(p0.x + 2.0f * p1.x + p2.x) / 4.0f, (p0.y + 2.0f * p1.y + p2.y) / 4.0f,
                       (p0.s + 2.0f * p1.s + p2.s) / 4.0f};
        if (distance_squared(p1, p0) > PATH_MINIMUM_LEG) subdivide(path, p0, average(p0, p1), q, depth - 1);
        generated_append(path, q.x, q.y, q.s);
        // Written as a negated greater-than so that a NaN distance also ends the refinement.
        if (!(distance_squared(p1, p2) > PATH_MINIMUM_LEG)) return;
        p0 = q;
        p1 = average(p1, p2);
        --depth;
    }
}

Point3 control(const Path* p, int32_t i)
{
    const PathControlPoint& c = p->control[i];
    return {c.x, c.y, c.speed};
}

// A closed path repeats its first control point at the end, so the closing leg is measured and
// travelled like the others.
void generate_straight(Path* p)
{
    for (int32_t i = 0; i < p->control_count; ++i) generated_append(p, p->control[i].x, p->control[i].y, p->control[i].speed);
    if (p->closed && p->control_count > 0) generated_append(p, p->control[0].x, p->control[0].y, p->control[0].speed);
}

// Each curve runs from the middle of one control leg to the middle of the next, with the shared
// control point as its handle. Neighbouring curves thus meet at leg middles, and the line rounds
// its inner control points instead of passing through them.
void generate_smooth(Path* p)
{
    const int32_t n = p->control_count;
    if (n == 0) return;
    if (!p->closed) generated_append(p, p->control[0].x, p->control[0].y, p->control[0].speed);
    // An open path has curves only around its inner points, 1 to n - 2. A closed one has a curve
    // around each point, and the modulo below wraps the neighbours: with n = 4, i = 4 uses points
    // 3, 0 and 1.
    const int32_t last = p->closed ? n : n - 2;
    // A precision read from a file is kept as it is; outside 0..8 it would subdivide without a
    // bound (negative) or by millions of points, so the depth used is clamped.
    const int32_t depth = p->precision < 0 ? 0 : p->precision > PATH_PRECISION_MAX ? PATH_PRECISION_MAX : p->precision;
    for (int32_t i = 1; i <= last; ++i) {
        const Point3 a = control(p, (i - 1) % n), b = control(p, i % n), c = control(p, (i + 1) % n);
        subdivide(p, average(a, b), b, average(b, c), depth);
    }
    // An open path ends exactly on its last control point. A closed one returns to its first
    // generated point, since the curve need not touch control point 0; at depth 0 there is no such
    // point and the path stays empty.
    if (!p->closed) {
        generated_append(p, p->control[n - 1].x, p->control[n - 1].y, p->control[n - 1].speed);
    } else if (p->generated_count > 0) {
        const PathPoint first = p->generated[0];
        generated_append(p, first.x, first.y, first.speed);
    }
}

void measure(Path* p)
{
    p->length = 0.0f;
    p->weighted_length = 0.0f;
    if (p->generated_count == 0) return;
    p->generated[0].distance = 0.0f;
    for (int32_t i = 1; i < p->generated_count; ++i) {
        const PathPoint& a = p->generated[i - 1];
        PathPoint& b = p->generated[i];
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float leg = std::sqrt(dx * dx + dy * dy);
        p->length += leg;
        b.distance = p->length;
        // Each leg is divided by its mean speed relative to normal: a leg of 50 between speeds 100
        // and 300 has mean 200, ratio 2, and adds 25.
        p->weighted_length += leg / (((a.speed + b.speed) / 2.0f) / PATH_POINT_SPEED_NORMAL);
    }
}

// Ensures room for count points without changing control_count. The array may move, so pointers
// into it must be taken afterwards.
void control_reserve(Path* p, int32_t count)
{
    if (count > p->control_capacity) {
        p->control_capacity = count + 5;
        p->control = grow(p->control, p->control_capacity);
    }
}

// Applies f to every control point shifted so that the centre is the origin, then shifts back.
template <class F>
void about_centre(Path* p, F f)
{
    float cx, cy;
    // The centre is taken once, before the loop moves any point, so the whole path turns or scales
    // about the same spot.
    path_centre(p, &cx, &cy);
    for (int32_t i = 0; i < p->control_count; ++i) {
        float x = p->control[i].x - cx, y = p->control[i].y - cy;
        f(x, y);
        p->control[i].x = x + cx;
        p->control[i].y = y + cy;
    }
    path_generate(p);
}

}  // namespace

// Matches the malloc family used by grow. After path_clear both pointers are null, which free
// accepts.
Path::~Path()
{
    std::free(control);
    std::free(generated);
}

// Frees the present arrays first, so the pointers must already be null or owned.
void path_init(Path* p)
{
    path_clear(p);
    p->kind = PATH_STRAIGHT;
    p->closed = 1;
    p->precision = 4;
}

void path_generate(Path* p)
{
    // Only the count is reset; the buffer and its capacity are reused. A kind other than
    // PATH_SMOOTH, as a loaded record may hold, is drawn straight.
    p->generated_count = 0;
    if (p->kind == PATH_SMOOTH) generate_smooth(p);
    else generate_straight(p);
    measure(p);
}

int32_t path_add_point(Path* p, float x, float y, float speed)
{
    path_insert_point(p, p->control_count, x, y, speed);
    return p->control_count - 1;
}

void path_insert_point(Path* p, int32_t index, float x, float y, float speed)
{
    if (index < 0 || index > p->control_count) return;
    control_reserve(p, p->control_count + 1);
    // The ranges overlap, hence memmove. At index = count it moves zero bytes, which makes the
    // insert an append.
    std::memmove(p->control + index + 1, p->control + index, sizeof(PathControlPoint) * size_t(p->control_count - index));
    p->control[index] = PathControlPoint{x, y, speed};
    ++p->control_count;
    path_generate(p);
}

void path_change_point(Path* p, int32_t index, float x, float y, float speed)
{
    if (index < 0 || index >= p->control_count) return;
    p->control[index] = PathControlPoint{x, y, speed};
    path_generate(p);
}

void path_delete_point(Path* p, int32_t index)
{
    if (index < 0 || index >= p->control_count) return;
    std::memmove(p->control + index, p->control + index + 1, sizeof(PathControlPoint) * size_t(p->control_count - index - 1));
    --p->control_count;
    path_generate(p);
}

// Kind, closed flag and precision survive, so points added later follow the same settings.
void path_clear(Path* p)
{
    std::free(p->control);
    std::free(p->generated);
    p->control = nullptr;
    p->generated = nullptr;
    p->control_capacity = p->control_count = 0;
    p->generated_capacity = p->generated_count = 0;
    p->length = p->weighted_length = 0.0f;
}

// The reference points into the control array, so an edit that grows or frees the array
// invalidates it.
const PathControlPoint& path_get_point(const Path* p, int32_t index)
{
    if (index < 0 || index >= p->control_count) return g_path_default_point;
    return p->control[index];
}

void path_append(Path* p, const Path* other)
{
    if (!other || other->control_count == 0) return;
    // The other path may be this one: copy its points before growing.
    const int32_t n = other->control_count;
    PathControlPoint* points = grow<PathControlPoint>(nullptr, n);
    std::memcpy(points, other->control, sizeof(PathControlPoint) * size_t(n));
    control_reserve(p, p->control_count + n);
    std::memcpy(p->control + p->control_count, points, sizeof(PathControlPoint) * size_t(n));
    p->control_count += n;
    std::free(points);
    path_generate(p);
}

void path_assign(Path* p, const Path* other)
{
    // Assigning a path to itself stops here, since the code below resets control_count before
    // reading the other's.
    if (!other || other == p) return;
    p->kind = other->kind;
    p->closed = other->closed;
    p->precision = other->precision;
    p->control_count = 0;
    control_reserve(p, other->control_count);
    if (other->control_count > 0)
        std::memcpy(p->control, other->control, sizeof(PathControlPoint) * size_t(other->control_count));
    p->control_count = other->control_count;
    path_generate(p);
}

void path_set_closed(Path* p, bool closed)
{
    p->closed = closed ? 1 : 0;
    path_generate(p);
}

void path_set_kind(Path* p, int32_t kind)
{
    // The unsigned cast turns negative values into large ones, so a single comparison rejects both
    // sides.
    p->kind = uint32_t(kind) <= 1 ? kind : PATH_STRAIGHT;
    path_generate(p);
}

void path_set_precision(Path* p, int32_t precision)
{
    p->precision = precision < 0 ? 0 : precision > PATH_PRECISION_MAX ? PATH_PRECISION_MAX : precision;
    path_generate(p);
}

void path_shift(Path* p, float dx, float dy)
{
    for (int32_t i = 0; i < p->control_count; ++i) {
        p->control[i].x += dx;
        p->control[i].y += dy;
    }
    path_generate(p);
}

void path_scale(Path* p, float sx, float sy)
{
    about_centre(p, [&](float& x, float& y) {
        x *= sx;
        y *= sy;
    });
}

void path_rotate(Path* p, float degrees)
{
    const double a = double(degrees) * M_PI / 180.0;
    const float c = float(std::cos(a)), s = float(std::sin(a));
    about_centre(p, [&](float& x, float& y) {
        // Both results are computed before x is overwritten, because ny still needs the old x. At
        // 90 degrees (1,0) becomes (0,-1), a counter-clockwise turn where y grows downward.
        const float nx = x * c + y * s, ny = y * c - x * s;
        x = nx;
        y = ny;
    });
}

void path_mirror(Path* p)
{
    about_centre(p, [](float& x, float&) { x = -x; });
}

void path_flip(Path* p)
{
    about_centre(p, [](float&, float& y) { y = -y; });
}

// Speeds move with their points. On a closed path the starting point changes too, as the former
// last point becomes first.
void path_reverse(Path* p)
{
    if (p->control_count < 2) return;
    for (int32_t i = 0, j = p->control_count - 1; i < j; ++i, --j) {
        const PathControlPoint t = p->control[i];
        p->control[i] = p->control[j];
        p->control[j] = t;
    }
    path_generate(p);
}

// The middle of the extremes, not the mean of the points: x values 0, 0 and 10 give 5.
void path_centre(const Path* p, float* cx, float* cy)
{
    if (p->control_count == 0) {
        *cx = *cy = 0.0f;
        return;
    }
    float left = p->control[0].x, right = left, top = p->control[0].y, bottom = top;
    for (int32_t i = 1; i < p->control_count; ++i) {
        left = std::fmin(left, p->control[i].x);
        right = std::fmax(right, p->control[i].x);
        top = std::fmin(top, p->control[i].y);
        bottom = std::fmax(bottom, p->control[i].y);
    }
    *cx = (left + right) / 2.0f;
    *cy = (top + bottom) / 2.0f;
}

PathPosition path_position_at(const Path* p, float t)
{
    PathPosition r;
    const int32_t n = p->generated_count;
    if (n == 0) return r;
    const PathPoint* g = p->generated;
    // NaN is caught here because it would pass both range tests and spoil the interpolation.
    if (n == 1 || p->length == 0.0f || t <= 0.0f || std::isnan(t)) return {g[0].x, g[0].y, g[0].speed};
    if (t >= 1.0f) return {g[n - 1].x, g[n - 1].y, g[n - 1].speed};
    // With distances 0, 40, 80 and t = 0.75, d is 60; the search stops at i = 1, the leg is 40
    // long, f is 0.5, and the answer lies halfway along the second leg. Stopping at n - 2 keeps
    // g[i + 1] inside the array even if rounding pushes d to the end.
    const float d = p->length * t;
    int32_t i = 0;
    while (i < n - 2 && !(d < g[i + 1].distance)) ++i;
    const float s = g[i + 1].distance - g[i].distance;
    // Coinciding points form a leg of length 0, which would divide by zero below.
    if (s == 0.0f) return {g[i].x, g[i].y, g[i].speed};
    const float f = (d - g[i].distance) / s;
    r.x = g[i].x + (g[i + 1].x - g[i].x) * f;
    r.y = g[i].y + (g[i + 1].y - g[i].y) * f;
    r.speed = g[i].speed + (g[i + 1].speed - g[i].speed) * f;
    return r;
}

bool path_load_record(Path* p, const ImageRegion& image, uint32_t record, const char** name)
{
    if (!image_has(image.image_size, record, 20)) return load_error_set("a path record lies outside the file");
    const uint8_t* r = image.image + record;
    const int32_t n = image_load_i32(r + 16);
    // Computed in 64 bits, so a huge count cannot wrap round and pass the check.
    if (n < 0 || !image_has(image.image_size, uint64_t(record) + 20, uint64_t(n) * 12))
        return load_error_set("the points of a path record lie outside the file");
    if (!image_text(image.image, image.image_size, image_load_u32(r), *name))
        return load_error_set("the name of a path lies outside the file");
    // The old content goes only after all checks have passed, so a rejected record leaves the path
    // as it was.
    path_clear(p);
    p->kind = image_load_i32(r + 4);
    p->closed = image_load_i32(r + 8) != 0 ? 1 : 0;
    p->precision = image_load_i32(r + 12);
    p->control_capacity = n;
    p->control = grow<PathControlPoint>(nullptr, n);
    p->control_count = n;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* q = r + 20 + 12 * size_t(i);
        // Copied bytewise because the record need not be aligned for a float.
        std::memcpy(&p->control[i].x, q, 4);
        std::memcpy(&p->control[i].y, q + 4, 4);
        std::memcpy(&p->control[i].speed, q + 8, 4);
    }
    path_generate(p);
    return true;
}

bool path_read_old_stream(Path* p, BinaryStream& s)
{
    // The version, kind, closed flag, precision and count words, then 24 bytes a point.
    constexpr int32_t OLD_STREAM_VERSION = 530;
    constexpr int64_t HEADER_BYTES = 20, POINT_BYTES = 24;
    const int64_t left = stream_bytes_left(s);
    // The length test comes first, so a stream shorter than the header is not read at all. After a
    // wrong version the stream has already moved past that word.
    if (left < HEADER_BYTES || stream_read_int32(s) != OLD_STREAM_VERSION) return false;
    const int32_t kind = stream_read_int32(s);
    const bool closed = stream_read_int32(s) != 0;
    const int32_t precision = stream_read_int32(s);
    const int32_t n = stream_read_int32(s);
    // A count the stream cannot hold is a broken stream: the path is left as it was.
    if (n < 0 || int64_t(n) * POINT_BYTES > left - HEADER_BYTES) return false;
    path_clear(p);
    p->kind = kind;
    p->closed = closed ? 1 : 0;
    p->precision = precision;
    p->control_capacity = n;
    p->control = grow<PathControlPoint>(nullptr, n);
    p->control_count = n;
    for (int32_t i = 0; i < n; ++i) {
        // Separate declarators are evaluated left to right, which keeps the reads in stream order.
        const double x = stream_read_double(s), y = stream_read_double(s), speed = stream_read_double(s);
        p->control[i] = PathControlPoint{float(x), float(y), float(speed)};
    }
    path_generate(p);
    return true;
}

// Uses delete, so the path must have been created with new.
void path_destroy(Path* p)
{
    if (!p) return;
    path_clear(p);
    delete p;
}
