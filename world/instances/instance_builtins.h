// world/instances/instance_builtins.h: the instance family of built-ins: creating, copying, changing,
// destroying, finding, counting, activating and deactivating instances; collision, placement and
// movement; motion-planning grids and planners; paths, rooms and the game; geometric predicates.
#pragma once
#include <cstdint>
#include <vector>

struct Instance;

/// The value the family answers for "no room" and from its two stubs.
inline constexpr double INSTANCE_FAMILY_NONE = -1.0;
/// Geometric predicate answers: apart, inside (the family's true) and overlapping.
inline constexpr double SHAPE_APART = 0.0;
inline constexpr double SHAPE_INSIDE = 1.0;
inline constexpr double SHAPE_OVERLAP = 2.0;
/// The start value and self's own value of the distance to an object.
inline constexpr double DISTANCE_NONE = 1000000.0;
inline constexpr double DISTANCE_SELF = 1000000.0;
/// The alignment tolerance of the snapped-place test, and the margin factor of wrapping.
inline constexpr double SNAP_TOLERANCE = 0.001;
inline constexpr double WRAP_MARGIN_FACTOR = 2.0;

/// Registers the family (101 names; 100 with the newer layer systems, which drop the plain
/// creation built-in).
void builtins_register_instance();

/// The cached lists of live and of deactivated instances of the current room (see the .cpp).
const std::vector<Instance*>& active_snapshot_get(void (*visit)(Instance*, void*) = nullptr, void* user = nullptr);
const std::vector<Instance*>& deactivated_snapshot_get(void (*visit)(Instance*, void*) = nullptr,
                                                       void* user = nullptr);

/// Destroys every live instance of a target, with or without the destroy event.
void instances_destroy(Instance* self, Instance* other, int32_t target, bool perform_event);

/// The geometric predicates (also used by the vector-sprite code).
bool point_in_triangle(double px, double py, double x1, double y1, double x2, double y2, double x3, double y3);
double rectangle_in_rectangle(double ax1, double ay1, double ax2, double ay2, double bx1, double by1, double bx2,
                              double by2);
double rectangle_in_triangle(double x1, double y1, double x2, double y2, double tx1, double ty1, double tx2,
                             double ty2, double tx3, double ty3);
double rectangle_in_circle(double x1, double y1, double x2, double y2, double cx, double cy, double radius);
