// world/instances/instance_services.h: what the instance, collision, motion, room and action built-ins ask of the game world: making, changing and destroying instances with their events, room and game requests, finding instances by point, shape, placement, distance and count, and moving instances.
//
// Targets follow the instance-specifier conventions: -3 every instance, 100000 and above one
// instance id, 0 to 99999 an object with its descendants. Live means neither destroyed nor
// deactivated. Queries answer the first instance found (in list order when walking, in tree
// order with the collision tree), or append every match to a result list and answer null.
#pragma once
#include <cstdint>
#include <string>

struct Instance;

/// Where the queries append their matches: a list container, reached through one call so that
/// the world does not depend on the container itself.
struct InstanceResultList {
    void (*append)(void* list, Instance* instance) = nullptr;
    void* list = nullptr;
};

/// The text followed by the integer in decimal (messages of any length).
std::string text_with_int(const char* text, int32_t value);

// ---- Creation and change ----
/// A new instance of the object in the current room, its pre-create and create events run at
/// once; null (with a runtime error) for an unknown object or without a room.
Instance* instance_create(int32_t object, float x, float y);
Instance* instance_create_depth(int32_t object, float x, float y, float depth);
/// On a layer of the current room, found by id or by name: an unknown id is a debug line and null,
/// an unknown name a runtime error naming it and null.
Instance* instance_create_layer_id(int32_t object, float x, float y, int32_t layer_id);
Instance* instance_create_layer_name(int32_t object, float x, float y, const char* layer_name);
void instance_change_object_checked(Instance* instance, int32_t object, bool perform_events);
/// Changes every instance whose shape contains the point; instances made by the events are not
/// visited.
void instance_position_change(float x, float y, int32_t object, bool perform_events);
void instance_destroy_with_events(Instance* instance);
/// Destroys every live instance whose shape contains the point; instances made by the events
/// are not visited.
void instance_position_destroy(float x, float y);

// ---- Room and game requests ----
void room_goto_request(int32_t index);
void room_restart_request();
void room_goto_next_request();
void room_goto_previous_request();
void game_restart_request();
/// Runs the game-end code once, then asks for the end of the game.
void game_end_request();

// ---- Queries ----
Instance* collision_point_find(Instance* self, float x, float y, int32_t target, bool precise, bool not_me,
                               const InstanceResultList* list);
Instance* collision_ellipse_find(Instance* self, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                                 bool not_me, const InstanceResultList* list);
Instance* collision_line_find(Instance* self, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                              bool not_me, const InstanceResultList* list);
Instance* collision_rectangle_find(Instance* self, float x1, float y1, float x2, float y2, int32_t target,
                                   bool precise, bool not_me, const InstanceResultList* list);
Instance* instance_place_find(Instance* self, float x, float y, int32_t target, const InstanceResultList* list);
bool instance_place_meeting(Instance* self, int32_t target, float x, float y);
bool instance_place_empty(Instance* self, float x, float y, int32_t target);
bool instance_place_free(Instance* self, float x, float y);
bool instance_place_test(Instance* self, float x, float y, bool against_all);
Instance* instance_position_find(float x, float y, int32_t target, const InstanceResultList* list);
bool instance_position_meeting(float x, float y, int32_t target);
/// Whether a live instance of the target contains the whole pixel (x, y) (precise), asked of the
/// collision tree, which the caller has prepared for the target.
bool instance_position_meeting_in_tree(int32_t x, int32_t y, int32_t target);
Instance* instance_nearest(float x, float y, int32_t target);
Instance* instance_furthest(float x, float y, int32_t target);
int32_t instance_count(int32_t target);

// ---- Motion ----
/// The angle step of the advanced bounce (degrees) and the turn added to its result.
inline constexpr int32_t BOUNCE_ANGLE_STEP = 10;
inline constexpr float BOUNCE_HALF_TURN = 180.0f;
/// Steps of contact and outside moves when the maximum is 0 or less.
inline constexpr int32_t MOVE_DEFAULT_STEPS = 1000;
void instance_move_contact(Instance* self, float direction, float maximum, bool against_all);
void instance_move_outside(Instance* self, float direction, float maximum, bool against_all);
void instance_move_bounce(Instance* self, bool advanced, bool against_all);
void instance_move_towards_point(Instance* self, float x, float y, float speed);
void instance_move_snap(Instance* self, float grid_width, float grid_height);
void instance_move_wrap_by_sprite(Instance* self, bool horizontal, bool vertical);

// ---- Others ----
void instance_sprite_set_checked(Instance* self, int32_t sprite);
/// Writes the frame as a PNG file in the save folder; false after a runtime error or a failed
/// write.
bool screen_save_png(const char* name);
