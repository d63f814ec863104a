// world/save/room_saved_state.h: a live room as a sequence of typed elements in a saved game: its
// settings, eight backgrounds, eight views, runtime tiles, layers and both instance lists
// (layout in docs/format.md, "Saved games"); and the reader of the older room stream.
#pragma once
#include <cstdint>

struct Room;
class SaveWriter;
class SaveReader;
struct BinaryStream;

/// Writes the room sequence.
void room_state_write(Room* room, SaveWriter& out);
/// Reads the room sequence into a room made by room_init. With `link` every instance joins its
/// object's lists and the instance id map. With a null room the sequence is only checked.
void room_state_read(Room* room, SaveReader& in, bool link);
/// The older room stream (version 541). False for another version word or a short stream.
bool room_read_old_stream(Room* room, BinaryStream& stream);
