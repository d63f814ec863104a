// world/rooms/room_change.h: the rooms in play, entering and leaving rooms, carrying persistent instances over, and room-level instance operations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Room;
struct Instance;
struct Layer;

/// Room requests beyond those of runtime/run_state.h.
inline constexpr int32_t ROOM_REQUEST_RESTART = -200;
inline constexpr int32_t ROOM_REQUEST_LOAD = -300;

/// The room being played (null before the first room and after the game ended). Its index is
/// g_current_room (runtime/run_state.h).
extern Room* g_current_room_ptr;
/// Live rooms by room index; null until first entered, kept while persistent.
extern std::vector<Room*> g_rooms_in_play;
/// Instances marked destroyed since the last purge.
extern int32_t g_destroyed_count;
/// Set at the end of every room entry.
extern uint8_t g_room_entered;
/// Persistent instances leaving a room, waiting for the next room.
extern std::vector<Instance*> g_carry_over;
/// Beside each carried instance, the name of the layer it left (empty when that layer was made
/// on the fly or it was on none): it joins the new room's layer of that name.
extern std::vector<std::string> g_carry_over_layers;

void room_set_current(Room* room);
/// Enters room `index`; `first` only for the first room of a game.
void room_enter(int32_t index, bool first);
/// Leaves the current room; `ending` when the game ends.
void room_leave(bool ending);
/// Leaves the current room and enters `index`.
void room_goto(int32_t index);
/// Posts a text of a kind to the debugger link; nothing without a link.
void world_debugger_post(int32_t code, const char* text);
/// Posts a message for the debugger link (room changes, saving, loading, restarting): newer games
/// whose header leaves debugging on only.
void world_debugger_notice(int32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));
/// A new instance of an object at (x, y) with a new id, in the room's lists; no event runs.
Instance* room_instance_create(Room* room, float x, float y, int32_t object_index);
/// As room_instance_create, with the layer's depth and on that layer; null when the layer is null.
Instance* room_instance_create_on_layer(Room* room, float x, float y, Layer* layer, int32_t object_index);
/// Removes every instance marked destroyed from the room.
void room_purge_destroyed(Room* room);
/// Moves instances between the active and deactivated lists by their deactivated flag.
void room_sync_deactivated(Room* room);
/// Deletes the carried instances (shut-down).
void carry_over_free();
/// Destroys every room in play and empties the table.
void rooms_in_play_free();
/// Frees the room store's templates (room_store_free), then sets the step counter back to 0.
void room_store_shutdown();
/// Replaces every double quote of a text by a space, in place (null does nothing).
void text_quotes_to_spaces(char* text);
