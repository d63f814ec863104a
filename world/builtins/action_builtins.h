// world/builtins/action_builtins.h: the action library: 136 built-ins that a game's drag-and-drop actions
// call, registered in one pass in a fixed order, with the relative flag most of them honour, the
// particle system and slots the particle actions own, and the texts and numbers they use.
#pragma once
#include <cstdint>

struct ScriptValue;
struct ScriptObject;

/// Registers the 136 names in their fixed order, after binding the built-ins of other families
/// that the actions forward to; resets the action particle state first.
void builtins_register_actions();

/// Number of registered names.
inline constexpr int32_t ACTION_COUNT = 136;

/// The sprite actions set the sub-image when it is at least this, and the scale when it is above.
inline constexpr float ACTION_SPRITE_THRESHOLD = 0.0f;
/// Microseconds per millisecond of the sleep action; also the factor of the dice.
inline constexpr int64_t ACTION_TIME_FACTOR = 1000;
/// The family's true value (answers of the questions, sound priority, the dice's sure side count).
inline constexpr double ACTION_TRUE = 1.0;
/// The particle-slot value meaning "no type or emitter made for this slot".
inline constexpr int32_t ACTION_SLOT_NONE = -1;
/// Number of type slots and of emitter slots.
inline constexpr int32_t ACTION_SLOT_COUNT = 16;
/// Directions of the nine fixed-direction positions, laid out like a numeric keypad.
extern const float ACTION_KEYPAD_DIRECTIONS[9];

/// The particle system the particle actions use (-1 none) and their type and emitter slots.
extern int32_t g_action_particle_system;
extern int32_t g_action_particle_types[ACTION_SLOT_COUNT];
extern int32_t g_action_emitters[ACTION_SLOT_COUNT];
/// Back to no system and every slot none (registration, tests).
void action_particles_reset();

// The texts of the runtime errors the actions report themselves.
inline constexpr const char* ACTION_MESSAGE_DIRECTIONS =
    "The fixed-direction move needs nine direction characters with at least one '1'";
inline constexpr const char* ACTION_MESSAGE_CREATE_MISSING = "Creating an instance of a non-existing object: ";
inline constexpr const char* ACTION_MESSAGE_SCRIPT = "The script of the execute-script action failed: ";
inline constexpr const char* ACTION_MESSAGE_SPRITE_MISSING = "The sprite does not exist";
inline constexpr const char* ACTION_MESSAGE_BACKGROUND_MISSING = "The background does not exist";
inline constexpr const char* ACTION_MESSAGE_SOUND_MISSING = "The sound does not exist";
inline constexpr const char* ACTION_MESSAGE_FILE_MISSING = "The file does not exist";
inline constexpr const char* ACTION_MESSAGE_EMITTER_MISSING = "The emitter does not exist";
inline constexpr const char* ACTION_MESSAGE_SLOT_RANGE = "The particle slot must be from 0 to 15";
inline constexpr const char* ACTION_MESSAGE_DIALOG = "The dialog could not be shown";
inline constexpr const char* ACTION_MESSAGE_OPEN = "The target could not be opened";
/// The number formats of the score and lives displays (appended to their captions).
inline constexpr const char* ACTION_SCORE_FORMAT = "%d";
inline constexpr const char* ACTION_LIVES_FORMAT = "%d";
/// The health display's colour tables: back colours by index, and the bar's empty, half and
/// full colours (indices 0 and 1 have three; from 2 on one colour serves all three).
extern const uint32_t ACTION_HEALTH_BACK[18];
extern const uint32_t ACTION_HEALTH_BAR[18][3];

/// Each group forgets the built-ins of other families it found (the table is being rebuilt).
void action_motion_unbind();
void action_flow_unbind();
void action_media_unbind();

#define ACTION_DECLARE(name)                                                                                    \
    void builtin_action_##name(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, \
                               const ScriptValue* args)
ACTION_DECLARE(noop);
ACTION_DECLARE(sprite_set_scaled);
ACTION_DECLARE(relative_set);
ACTION_DECLARE(move_fixed);
ACTION_DECLARE(move_free);
ACTION_DECLARE(hspeed_set);
ACTION_DECLARE(vspeed_set);
ACTION_DECLARE(gravity_set);
ACTION_DECLARE(friction_set);
ACTION_DECLARE(move_towards);
ACTION_DECLARE(jump_to);
ACTION_DECLARE(jump_to_start);
ACTION_DECLARE(jump_random);
ACTION_DECLARE(snap);
ACTION_DECLARE(wrap);
ACTION_DECLARE(reverse_horizontal);
ACTION_DECLARE(reverse_vertical);
ACTION_DECLARE(move_contact);
ACTION_DECLARE(bounce);
ACTION_DECLARE(path_start);
ACTION_DECLARE(path_end);
ACTION_DECLARE(path_position);
ACTION_DECLARE(path_speed);
ACTION_DECLARE(linear_step);
ACTION_DECLARE(potential_step);
ACTION_DECLARE(destroy_self);
ACTION_DECLARE(create);
ACTION_DECLARE(create_moving);
ACTION_DECLARE(create_random);
ACTION_DECLARE(change);
ACTION_DECLARE(destroy_at);
ACTION_DECLARE(sprite_set);
ACTION_DECLARE(transform);
ACTION_DECLARE(blend_set);
ACTION_DECLARE(sound_play);
ACTION_DECLARE(sound_stop);
ACTION_DECLARE(if_sound);
ACTION_DECLARE(room_goto);
ACTION_DECLARE(room_restart);
ACTION_DECLARE(room_previous);
ACTION_DECLARE(room_next);
ACTION_DECLARE(if_room_previous);
ACTION_DECLARE(if_room_next);
ACTION_DECLARE(alarm_set);
ACTION_DECLARE(sleep);
ACTION_DECLARE(timeline_set);
ACTION_DECLARE(timeline_position);
ACTION_DECLARE(timeline_speed);
ACTION_DECLARE(timeline_set_ext);
ACTION_DECLARE(timeline_start);
ACTION_DECLARE(timeline_pause);
ACTION_DECLARE(timeline_stop);
ACTION_DECLARE(message);
ACTION_DECLARE(input_clear);
ACTION_DECLARE(dialog_show);
ACTION_DECLARE(game_end);
ACTION_DECLARE(game_restart);
ACTION_DECLARE(game_save);
ACTION_DECLARE(game_load);
ACTION_DECLARE(sprite_replace);
ACTION_DECLARE(sound_replace);
ACTION_DECLARE(background_replace);
ACTION_DECLARE(if_free);
ACTION_DECLARE(if_collision);
ACTION_DECLARE(if_expression);
ACTION_DECLARE(if_count);
ACTION_DECLARE(if_object_at);
ACTION_DECLARE(if_question);
ACTION_DECLARE(if_dice);
ACTION_DECLARE(if_mouse);
ACTION_DECLARE(if_aligned);
ACTION_DECLARE(script_execute);
ACTION_DECLARE(if_variable);
ACTION_DECLARE(draw_variable);
ACTION_DECLARE(score_set);
ACTION_DECLARE(if_score);
ACTION_DECLARE(draw_score);
ACTION_DECLARE(highscore_show);
ACTION_DECLARE(highscore_clear);
ACTION_DECLARE(lives_set);
ACTION_DECLARE(if_lives);
ACTION_DECLARE(draw_lives);
ACTION_DECLARE(draw_lives_images);
ACTION_DECLARE(health_set);
ACTION_DECLARE(if_health);
ACTION_DECLARE(draw_health);
ACTION_DECLARE(caption_set);
ACTION_DECLARE(particle_system_create);
ACTION_DECLARE(particle_system_destroy);
ACTION_DECLARE(particle_system_clear);
ACTION_DECLARE(particle_type_shape);
ACTION_DECLARE(particle_type_sprite);
ACTION_DECLARE(particle_type_colour);
ACTION_DECLARE(particle_type_life);
ACTION_DECLARE(particle_type_speed);
ACTION_DECLARE(particle_type_gravity);
ACTION_DECLARE(particle_type_secondary);
ACTION_DECLARE(emitter_create);
ACTION_DECLARE(emitter_destroy);
ACTION_DECLARE(emitter_burst);
ACTION_DECLARE(emitter_stream);
ACTION_DECLARE(cd_play);
ACTION_DECLARE(cd_control_a);
ACTION_DECLARE(cd_control_b);
ACTION_DECLARE(cd_control_c);
ACTION_DECLARE(if_cd_present);
ACTION_DECLARE(if_cd_playing);
ACTION_DECLARE(cursor_set);
ACTION_DECLARE(open);
ACTION_DECLARE(draw_sprite);
ACTION_DECLARE(draw_background);
ACTION_DECLARE(draw_text);
ACTION_DECLARE(draw_text_transformed);
ACTION_DECLARE(draw_rectangle);
ACTION_DECLARE(draw_gradient_horizontal);
ACTION_DECLARE(draw_gradient_vertical);
ACTION_DECLARE(draw_ellipse);
ACTION_DECLARE(draw_ellipse_gradient);
ACTION_DECLARE(draw_line);
ACTION_DECLARE(draw_arrow);
ACTION_DECLARE(colour_set);
ACTION_DECLARE(font_set);
ACTION_DECLARE(fullscreen);
ACTION_DECLARE(snapshot);
ACTION_DECLARE(effect_create);
#undef ACTION_DECLARE
