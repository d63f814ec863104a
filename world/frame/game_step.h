// world/frame/game_step.h: one step of the game world in its fixed order, and the housekeeping between its phases.
#pragma once

#include <cstdint>
#include <vector>

struct Instance;

/// Instances whose activation changed during a phase (applied by housekeeping).
extern std::vector<Instance*> g_pending_activations;
/// Instances that changed object or were added during a phase.
extern std::vector<Instance*> g_changed_instances;
/// Instances whose depth changed during a phase.
extern std::vector<Instance*> g_depth_changes;
/// Steps run since the game started.
extern int64_t g_step_count;
/// Time since the previous step, in microseconds.
extern int64_t g_step_delta_us;
extern int64_t g_step_stamp_us;
/// Set by draw_event_65_request: the next step performs draw event 65 on every instance first.
extern uint8_t g_draw_event_65_requested;
/// The game is held by the debugger.
extern uint8_t g_debug_paused;

/// Runs one step; returns early after the phase in which a room change was requested.
void game_step();
/// Applies what event code queued during a phase: activations, changes of object, depth changes,
/// particle systems to destroy, in this order.
void step_housekeeping();
void pending_activations_apply();
void instances_finish_created();
void instances_apply_depth_changes();
/// Drops an instance from every pending list (run when an instance is deleted).
void instance_pending_lists_remove(Instance* instance);
/// Removes every occurrence of an item from a list, keeping the order.
void pointer_list_remove(std::vector<Instance*>& list, Instance* item);
/// Empties the changed-instance and depth-change lists (start-up).
void pending_lists_reset();
/// The motion phase: the room's physics world steps, or (without one) every active instance
/// moves (friction, gravity, path, speed); true when a physics world moved them.
bool motion_step(bool path_flag);
/// Advances the instance's image index and fires animation end when it wraps.
void instance_animation_advance(Instance* instance);
/// Holds the game as the debugger does (frames then run no step).
void game_pause();
/// Asks the next step to perform draw event 65 on every instance before its other phases.
void draw_event_65_request();
