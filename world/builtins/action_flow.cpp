// world/builtins/action_flow.cpp: the action built-ins on rooms, alarms, sleeping, timelines and the game,
// the questions that answer true or false, script execution, and the score, lives and health.
#include <cmath>
#include <string>

#include "data/room_store.h"
#include "data/script_store.h"
#include "draw/room_draw.h"
#include "gfx/device.h"
#include "system/dialogs.h"
#include "input/input_state.h"
#include "io/text_helpers.h"
#include "io/value_compare.h"
#include "runtime/builtin_args.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/random.h"
#include "runtime/run_state.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_text.h"
#include "world/builtins/action_builtins.h"
#include "world/builtins/action_support.h"
#include "world/events/event_dispatch.h"
#include "world/events/event_perform.h"
#include "world/events/event_phases.h"
#include "world/frame/game_run.h"
#include "world/save/game_save.h"
#include "world/instances/instance_services.h"
#include "world/instances/instance_state.h"
#include "world/rooms/room_change.h"

namespace {

// Carries out the actions that steer the game and answers the questions that actions ask. Actions
// that work on an instance get it through action_self and do nothing, or answer false, when self
// is no instance. Most questions end in answer, which writes 1 or 0 into the result, while changes
// to a number add the old value first when the relative flag is set. Score, lives and health live
// in game-wide variables, and a drop of the last two to nothing raises an event. The alignment
// question is forwarded to the built-in named here, found on first use.
ActionForward g_place_snapped{"place_snapped"};

void answer(ScriptValue* result, bool yes) { value_set_real(result, yes ? ACTION_TRUE : 0.0); }

// The comparing questions: 1 smaller than, 2 larger than, anything else equal.
template <class T>
bool compared(T stored, T value, int32_t operation)
{
    // The stored value stands on the left: with 3 lives, a value of 5 and operation 1 the test is
    // 3 < 5 and the answer is true.
    if (operation == 1) return stored < value;
    if (operation == 2) return stored > value;
    return stored == value;
}

// Creates the extra state on first need and leaves it with the instance, so callers can write
// through the result without a null test. Later calls return the same object.
InstanceExtraState* extra(Instance* i)
{
    if (!i->extra_state) i->extra_state = instance_extra_state_init(new InstanceExtraState);
    return i->extra_state;
}

// Touches only the flag; position and speed stay, which is what lets a paused timeline go on from
// where it was.
void timeline_running_set(Instance* i, bool on)
{
    if (on) i->flags |= INSTANCE_TIMELINE_RUNNING;
    else i->flags &= ~uint32_t(INSTANCE_TIMELINE_RUNNING);
}

// A 32-bit sum that wraps rather than overflows.
int32_t wrapped_sum(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

}  // namespace

// Has to run whenever the registry is rebuilt; the next if_aligned then looks its target up again.
void action_flow_unbind() { g_place_snapped.unbind(); }

std::string action_value_text(const ScriptValue* value)
{
    TextBuilder b{};
    value_append_text(&b, value);
    // The buffer may still be null when nothing was appended, which gives an empty text. The copy
    // has to be made before the builder is freed.
    std::string text = b.buffer ? b.buffer : "";
    text_builder_free(&b);
    return text;
}

std::string action_display_text(const ScriptValue* value)
{
    std::string text = action_value_text(value);
    // The conversion works in place on the characters and cannot change the length that the
    // std::string keeps. Rebuilding it from c_str() cuts the text at its terminator in case it
    // became shorter.
    text_hash_to_newline(text.data());
    return std::string(text.c_str());
}

ACTION(room_goto) { ACTION_UNUSED; room_goto_request(arg_int(args, 0)); }
ACTION(room_restart) { ACTION_UNUSED; room_restart_request(); }
ACTION(room_previous) { ACTION_UNUSED; room_goto_previous_request(); }
ACTION(room_next) { ACTION_UNUSED; room_goto_next_request(); }

ACTION(if_room_previous)
{
    ACTION_UNUSED;
    // Looks only at whether the current room is the first in the room order. In a game with a
    // single room that room is both first and last, so this question and if_room_next both answer
    // false.
    answer(result, g_current_room != room_order_first());
}

ACTION(if_room_next)
{
    ACTION_UNUSED;
    answer(result, g_current_room != room_order_last());
}

ACTION(alarm_set)
{
    ACTION_UNUSED;
    Instance* self = action_self(self_object);
    if (!self) return;
    // The steps come first and the alarm number second. A relative 5 on an alarm at 10 gives 15,
    // and on one at -1 gives 5.
    const int32_t steps = arg_int(args, 0), alarm = arg_int(args, 1);
    const int32_t current = instance_alarm_get(self, alarm);
    // A stopped alarm (below 0) is set to the steps even when relative.
    instance_alarm_set(self, alarm, g_action_relative && current >= 0 ? wrapped_sum(current, steps) : steps);
}

ACTION(sleep)
{
    ACTION_UNUSED;
    const double milliseconds = arg_double(args, 0);
    // The second argument asks for a redraw before the wait, so the screen shows the present state
    // of the room while the game sleeps.
    if (arg_bool(args, 1)) {
        room_draw(g_current_room_ptr);
        // A new frame is begun only after a successful present, so that drawing after the sleep
        // has an open frame to go to.
        if (gpu_present(true)) gpu_begin_frame();
    }
    const double us = std::nearbyint(milliseconds * double(ACTION_TIME_FACTOR));
    // Zero, negative and NaN times do not wait. Values from 9.0e18 up become INT64_MAX, because
    // converting a double beyond the range of int64_t is undefined. An argument of 1.5 gives 1500
    // microseconds.
    if (us > 0) time_wait_us(us < 9.0e18 ? int64_t(us) : INT64_MAX);
}

// Sets index and position outright, whatever the relative flag says, and starts the timeline
// running. Its loop flag is left as it was.
ACTION(timeline_set)
{
    ACTION_UNUSED;
    Instance* self = action_self(self_object);
    if (!self) return;
    extra(self)->timeline_index = arg_int(args, 0);
    instance_timeline_position_set(self, arg_float(args, 1));
    timeline_running_set(self, true);
}

ACTION(timeline_position)
{
    ACTION_UNUSED;
    Instance* self = action_self(self_object);
    if (!self) return;
    // The old position is the base only when relative: at position 30, an argument of 10 gives 40,
    // and otherwise 10.
    const float base = g_action_relative ? instance_timeline_position(self) : 0.0f;
    instance_timeline_position_set(self, arg_float(args, 0) + base);
}

ACTION(timeline_speed)
{
    ACTION_UNUSED;
    Instance* self = action_self(self_object);
    if (!self) return;
    const float base = g_action_relative ? instance_timeline_speed(self) : 0.0f;
    extra(self)->timeline_speed = arg_float(args, 0) + base;
}

ACTION(timeline_set_ext)
{
    ACTION_UNUSED;
    Instance* self = action_self(self_object);
    if (!self) return;
    extra(self)->timeline_index = arg_int(args, 0);
    instance_timeline_position_set(self, arg_float(args, 1));
    // The sense is reversed here: 0 starts the timeline and any other value leaves it stopped. The
    // loop argument below turns looping on only for exactly 1.
    timeline_running_set(self, arg_int(args, 2) == 0);
    if (arg_int(args, 3) == 1) self->flags |= INSTANCE_TIMELINE_LOOPS;
    else self->flags &= ~uint32_t(INSTANCE_TIMELINE_LOOPS);
}

ACTION(timeline_start)
{
    ACTION_UNUSED;
    if (Instance* self = action_self(self_object)) timeline_running_set(self, true);
}

ACTION(timeline_pause)
{
    ACTION_UNUSED;
    if (Instance* self = action_self(self_object)) timeline_running_set(self, false);
}

// Differs from pause in that the position goes back to 0, so a later start begins at the front.
ACTION(timeline_stop)
{
    ACTION_UNUSED;
    Instance* self = action_self(self_object);
    if (!self) return;
    instance_timeline_position_set(self, 0.0f);
    timeline_running_set(self, false);
}

ACTION(game_end) { ACTION_UNUSED; game_end_request(); }
ACTION(game_restart) { ACTION_UNUSED; game_restart_request(); }
ACTION(game_save) { ACTION_UNUSED; game_save_file(arg_string(args, 0)); }
ACTION(game_load) { ACTION_UNUSED; game_load_file(arg_string(args, 0)); }

ACTION(if_free)
{
    ACTION_UNUSED;
    Instance* self = action_self(self_object);
    const float x = arg_float(args, 0) + action_offset_x(self_object), y = arg_float(args, 1) + action_offset_y(self_object);
    // The third argument chooses the test: 0 asks instance_place_free, anything else
    // instance_place_empty.
    answer(result, self && (arg_int(args, 2) == 0 ? instance_place_free(self, x, y) : instance_place_empty(self, x, y, -3)));
}

ACTION(if_collision)
{
    ACTION_UNUSED;
    Instance* self = action_self(self_object);
    const float x = arg_float(args, 0) + action_offset_x(self_object), y = arg_float(args, 1) + action_offset_y(self_object);
    // Negates the same test as if_free, but self is checked outside the negation. Without an
    // instance both questions answer false, so one is not simply the opposite of the other.
    answer(result, self && !(arg_int(args, 2) == 0 ? instance_place_free(self, x, y) : instance_place_empty(self, x, y, -3)));
}

ACTION(if_expression)
{
    ACTION_UNUSED;
    // The value itself becomes the result, not 1 or 0, so what counts as true is left to whoever
    // reads it.
    value_copy(result, &args[0]);
}

ACTION(if_count)
{
    ACTION_UNUSED;
    // Both sides are doubles, so a fraction in the argument counts: 2 instances are fewer than
    // 2.5.
    const double count = instance_count(arg_int(args, 0)), number = arg_double(args, 1);
    answer(result, compared(count, number, arg_int(args, 2)));
}

ACTION(if_object_at)
{
    ACTION_UNUSED;
    Instance* self = action_self(self_object);
    answer(result, self && instance_place_meeting(self, arg_int(args, 0), arg_float(args, 1) + action_offset_x(self_object),
                                                  arg_float(args, 2) + action_offset_y(self_object)));
}

ACTION(if_question)
{
    ACTION_UNUSED;
    const std::string text = action_display_text(&args[0]);
    answer(result, dialog_show_modal_string(g_dialog_caption.c_str(), text.c_str()));
    // Runs after the dialog has closed, so that keys and buttons used to answer it do not stay
    // behind as input to the game.
    input_clear();
}

ACTION(if_dice)
{
    ACTION_UNUSED;
    const double sides = arg_double(args, 0);
    // One side or fewer is a sure hit and needs no random number, which also keeps zero and
    // negative ranges away from random_int.
    if (sides <= ACTION_TRUE) {
        value_set_real(result, ACTION_TRUE);
        return;
    }
    const double range = std::nearbyint(sides * double(ACTION_TIME_FACTOR));
    // The sides are scaled by 1000 so that fractions work: 6 sides draw from a range of 6000 and
    // hit up to 1000, about one time in six. The range is capped at the largest int32_t before the
    // conversion.
    const int32_t r = int32_t(random_int(range < 2147483647.0 ? int32_t(range) : 2147483647));
    answer(result, r <= int32_t(ACTION_TIME_FACTOR));
}

ACTION(if_mouse)
{
    ACTION_UNUSED;
    const int32_t button = arg_int(args, 0);
    // For buttons 1 to 3 a release counts as well as a held button. Any other number asks whether
    // none of the five buttons is held, and there releases are not looked at.
    if (button >= 1 && button <= 3) {
        answer(result, mouse_button_down(button, 0) || mouse_button_released(button, 0));
        return;
    }
    bool held = false;
    for (int b = 1; b <= 5; ++b) held = held || mouse_button_down(b, 0);
    answer(result, !held);
}

ACTION(if_aligned) { g_place_snapped.call(result, self_object, other_object, 2, args); }

ACTION(if_variable)
{
    ACTION_UNUSED;
    // Compares within g_value_epsilon, unlike the score, lives and health questions, which compare
    // exactly. Operations 1 and 2 mean the same as there; 3 and 4 add "at most" and "at least".
    const int32_t c = value_compare(&args[0], &args[1], g_value_epsilon);
    bool yes;
    switch (arg_int(args, 2)) {
    case 1: yes = c < 0; break;
    case 2: yes = c > 0; break;
    case 3: yes = c <= 0; break;
    case 4: yes = c >= 0; break;
    default: yes = c == 0; break;
    }
    answer(result, yes);
}

// The score is widened to double, so 10 is smaller than 10.5. The lives question below reads its
// argument as an integer instead.
ACTION(if_score) { ACTION_UNUSED; answer(result, compared(double(g_game_tally), arg_double(args, 0), arg_int(args, 1))); }
ACTION(if_lives) { ACTION_UNUSED; answer(result, compared(g_game_counter, arg_int(args, 0), arg_int(args, 1))); }
ACTION(if_health) { ACTION_UNUSED; answer(result, compared(g_game_meter, arg_double(args, 0), arg_int(args, 1))); }

ACTION(script_execute)
{
    (void)argc;
    ScriptValue copies[5];
    for (int i = 0; i < 5; ++i) {
        // The array starts as raw stack memory, so each value is put into a defined state before
        // value_copy writes to it.
        value_init_unset(&copies[i]);
        value_copy(&copies[i], &args[i + 1]);
    }
    // An error flagged earlier is set aside so that the test after the call sees only what this
    // script raised.
    const uint8_t before = g_error_happened;
    g_error_happened = 0;
    script_call(arg_int(args, 0), self_object, other_object, 5, result, copies);
    if (g_error_happened) {
        // The message is put together before runtime_error is called, so it does not depend on the
        // shared error text staying unchanged during the report.
        const std::string text = std::string(ACTION_MESSAGE_SCRIPT) +
                                 (g_script_error_text && g_script_error_text->text ? g_script_error_text->text : "");
        g_error_happened = 0;
        runtime_error(text.c_str(), false);
    }
    // Brings back the earlier flag, and keeps one that the report itself may have set.
    g_error_happened = g_error_happened || before;
    // Releases what the copies hold; this has to come after the call, since the script reads its
    // arguments from them.
    for (ScriptValue& v : copies) value_clear(&v);
}

ACTION(score_set)
{
    ACTION_UNUSED;
    // A relative -30 on a score of 100 gives 70. No event follows a change of score.
    g_game_tally = wrapped_sum(arg_int(args, 0), g_action_relative ? g_game_tally : 0);
}

ACTION(lives_set)
{
    ACTION_UNUSED;
    const int32_t old = g_game_counter;
    g_game_counter = wrapped_sum(arg_int(args, 0), g_action_relative ? old : 0);
    // Fires only on the step from above 0 to below 1: going from 1 to 0 raises the event, going on
    // from 0 to -1 does not. The new count is stored first, so the event's code sees it.
    if (old > 0 && g_game_counter < 1) event_perform_all(EVENT_OTHER, OTHER_NO_MORE_LIVES);
}

ACTION(health_set)
{
    ACTION_UNUSED;
    const double old = g_game_meter;
    g_game_meter = arg_double(args, 0) + (g_action_relative ? old : 0.0);
    // Health is a double, so 0.5 left is still alive and raises nothing; the event comes when a
    // value above 0 reaches 0 or less.
    if (old > 0 && g_game_meter <= 0) event_perform_all(EVENT_OTHER, OTHER_NO_MORE_HEALTH);
}
