// runtime/world_services.h: the questions every folder asks of the game world, in one table.
//
// Drawing, physics, particles, skeletons, sound, input and the debugger link all need the room in
// play, the frame rate, a way to run an event, and a way to tell the debugger something. The
// game world sits above them all, so it answers through this table, which the program fills once
// at start-up. Until then every entry answers "nothing": no room, rate 0, no event run, no
// debugger. An instance by id needs no entry: the instance id map below answers it
// (`instance_find_by_id`).
#pragma once
#include <cstdint>

struct Instance;
struct Room;
struct ScriptObject;

struct WorldServices {
    /// The room in play, or null (before the first room, between games).
    Room* (*current_room)() = []() -> Room* { return nullptr; };
    /// The frame timer's rate in frames a second (0 or less: the game runs on real time), and
    /// its setter, which restarts the timer.
    double (*frame_rate)() = []() { return 0.0; };
    void (*frame_rate_set)(double rate) = [](double) {};
    /// The frames counted in the last whole second.
    int32_t (*frames_per_second)() = []() -> int32_t { return 0; };
    /// Runs event (type, number) of the instance's object for the instance with `other`, as the
    /// event runner does (nothing while a room change holds it back); false when nothing ran.
    bool (*event_perform)(Instance* instance, ScriptObject* other, int32_t type, int32_t number) =
        [](Instance*, ScriptObject*, int32_t, int32_t) { return false; };
    /// Runs event (type, number) on every live instance of the room in play.
    void (*event_perform_all)(int32_t type, int32_t number) = [](int32_t, int32_t) {};
    /// Posts a message of a kind to the debugger; nothing when no debugger is connected.
    void (*debugger_post)(int32_t code, const char* text) = [](int32_t, const char*) {};
};
extern WorldServices g_world_services;
