// world/builtin_variable_hooks.h: what the built-in variables and the game built-ins read of
// services other parts of the world provide: saving and loading the game, the map of the
// asynchronous event being dispatched, and the layers an instance can be put on.
//
// The world's hook install fills every entry at start-up. An empty entry (tests) makes the save
// and load built-ins say "not available" on the debug channel, the map read -1 and no layer exist.
#pragma once
#include <cstdint>

struct Instance;

struct GameSaveHooks {
    /// Each answers true on success; null: not available.
    bool (*game_save_file)(const char* name) = nullptr;
    bool (*game_load_file)(const char* name) = nullptr;
    bool (*game_save_buffer)(int32_t buffer) = nullptr;
    bool (*game_load_buffer)(int32_t buffer) = nullptr;
    /// The map container of the asynchronous or network event being dispatched, -1 when none.
    int32_t (*async_map)() = []() -> int32_t { return -1; };
    /// The map container a gesture or skeletal-animation event provides while it runs, -1 when none.
    int32_t (*event_data_map)() = []() -> int32_t { return -1; };
};
extern GameSaveHooks g_game_save_hooks;

struct InstanceLayerHooks {
    /// Whether a layer with that id exists and is not a dynamic layer.
    bool (*layer_usable)(int32_t layer_id) = [](int32_t) { return false; };
    /// Whether a layer with that id exists.
    bool (*layer_exists)(int32_t layer_id) = [](int32_t) { return false; };
    /// Takes the instance off its layer (clears its on-a-layer flag).
    void (*detach)(Instance* instance) = nullptr;
    /// Puts the instance on the layer.
    void (*attach)(Instance* instance, int32_t layer_id) = nullptr;
};
extern InstanceLayerHooks g_instance_layer_hooks;
