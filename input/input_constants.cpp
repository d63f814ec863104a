// input/input_constants.cpp: the named constants of input and the run-time services: the
// standard gamepad buttons and axes, the time zone of the date built-ins, the units of the game
// speed and the process priorities.
#include "input/input_constants.h"

#include "runtime/constants.h"

namespace {

// Standard gamepad buttons and axes, as the gamepad built-ins take them.
constexpr NamedConstant GAMEPAD[] = {
    {"gamepad_face1", 0x8001},
    {"gamepad_face2", 0x8002},
    {"gamepad_face3", 0x8003},
    {"gamepad_face4", 0x8004},
    {"gamepad_shoulder_left", 0x8005},
    {"gamepad_shoulder_right", 0x8006},
    {"gamepad_trigger_left", 0x8007},
    {"gamepad_trigger_right", 0x8008},
    {"gamepad_select", 0x8009},
    {"gamepad_start", 0x800A},
    {"gamepad_stick_left", 0x800B},
    {"gamepad_stick_right", 0x800C},
    {"gamepad_pad_up", 0x800D},
    {"gamepad_pad_down", 0x800E},
    {"gamepad_pad_left", 0x800F},
    {"gamepad_pad_right", 0x8010},
    {"gamepad_axis_left_x", 0x8011},
    {"gamepad_axis_left_y", 0x8012},
    {"gamepad_axis_right_x", 0x8013},
    {"gamepad_axis_right_y", 0x8014},
};

constexpr NamedConstant SERVICES[] = {
    {"timezone_local", 0},
    {"timezone_utc", 1},
    {"game_speed_fps", 0},
    {"game_speed_microseconds", 1},
    {"priority_idle", -3},
    {"priority_lowest", -2},
    {"priority_below_normal", -1},
    {"priority_normal", 0},
    {"priority_above_normal", 1},
    {"priority_high", 2},
    {"priority_realtime", 3},
};

}  // namespace

void constants_register_input()
{
    constants_add_table(GAMEPAD);
    constants_add_table(SERVICES);
}
