// world/save/instance_saved_state.h: one instance as a record of typed elements in a saved game: its
// fields, alarms, path and timeline state, layer and, when the game has instance-variable slots,
// their count and every slot's value (layout in docs/format.md, "Saved games").
#pragma once
#include <cstdint>

struct Instance;
class SaveWriter;
class SaveReader;

/// The game's number of instance-variable slots; the record carries variables only when above 0.
int32_t instance_variable_slot_count();

/// Writes the record (the bounding box is refreshed first when stale).
void instance_save(Instance* instance, SaveWriter& out);
/// Reads a record into `instance`, made by the instance constructor; `link` joins its object's
/// instance lists (dropped for a deactivated instance). With a null instance the record is only
/// checked: object indices this game lacks, a bad variable count or a broken value fail the reader.
void instance_load(Instance* instance, SaveReader& in, bool link);
