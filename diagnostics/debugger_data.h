// diagnostics/debugger_data.h: the writers that turn the runtime's state into debugger reply fields
// (values, instances, container pages, buffers, the snapshot) and the container element setters.
#pragma once
#include <cstdint>

class Buffer;
struct Instance;
struct ScriptObject;
struct ScriptValue;
struct ValueArray;

/// Reply header words.
inline constexpr uint32_t DEBUGGER_REPLY_MAGIC = 0x47424544u;     // "DEBG"
inline constexpr uint32_t DEBUGGER_SNAPSHOT_WORD = 0x50414E53u;   // "SNAP"
inline constexpr uint32_t DEBUGGER_SNAPSHOT_VERSION = 1;
inline constexpr uint32_t DEBUGGER_PICKED_WORD = 0x4B434950u;     // "PICK"
inline constexpr uint32_t DEBUGGER_NOT_FOUND = 0xFFFFFFFFu;
inline constexpr uint32_t DEBUGGER_RENDER_STATE_WORD = 0x53444E52u;  // "RNDS"
inline constexpr const char* DEBUGGER_CODE_ERROR_TEXT = "<error in debugger code>";
/// Section tags of the snapshot, in order.
inline constexpr uint32_t DEBUGGER_SECTION_SCRIPTS = 0x54504353u;    // "SCPT"
inline constexpr uint32_t DEBUGGER_SECTION_OBJECTS = 0x544A424Fu;    // "OBJT"
inline constexpr uint32_t DEBUGGER_SECTION_CODE = 0x45444F43u;       // "CODE"
inline constexpr uint32_t DEBUGGER_SECTION_NAMES = 0x454D414Eu;      // "NAME"
inline constexpr uint32_t DEBUGGER_SECTION_ROOMS = 0x4D4F4F52u;      // "ROOM"
inline constexpr uint32_t DEBUGGER_SECTION_TIMELINES = 0x4E4C4D54u;  // "TMLN"

/// Container kinds of the container requests.
enum DebuggerContainer : uint32_t {
    DEBUGGER_LIST = 0, DEBUGGER_MAP = 1, DEBUGGER_STACK = 2, DEBUGGER_QUEUE = 3, DEBUGGER_PRIORITY = 4, DEBUGGER_GRID = 5,
};

/// Starts a reply: magic, a length patched by `debugger_reply_finish`, and the reply word (none
/// when `with_word` is false).
void debugger_reply_begin(Buffer* reply, uint32_t word, bool with_word = true);
/// Patches the total length at offset 4.
void debugger_reply_finish(Buffer* reply);

void debugger_value_write(const ScriptValue* value, Buffer* reply);
void debugger_u64_write(uint32_t low, uint32_t high, Buffer* reply);
void debugger_instance_write(Buffer* reply, Instance* instance);
void debugger_instance_vars_write(Buffer* reply, Instance* instance, bool asked);
/// The instance record's 72-byte physics block: zeros when the instance has no body.
void debugger_physics_block_write(Buffer* reply, Instance* instance);
void debugger_ds_counts_write(Buffer* reply);

/// A struct's variables (patched count; name and value each, in slot order).
void debugger_struct_vars_write(Buffer* reply, ScriptObject* object, bool asked);
/// Rows per array page.
inline constexpr int32_t DEBUGGER_ARRAY_PAGE = 10;
/// An array page from `first_row` (row count, first row, rows sent, then each row's count and
/// items); a null array reports 0 rows.
void debugger_array_page_write(Buffer* reply, const ValueArray* array, int32_t first_row);

/// Frame request flags.
enum DebuggerFrameFlag : uint32_t {
    DEBUGGER_FRAME_INSTANCES = 1u << 0, DEBUGGER_FRAME_RENDER = 1u << 1, DEBUGGER_FRAME_SURFACES = 1u << 2,
    DEBUGGER_FRAME_GLOBALS = 1u << 3, DEBUGGER_FRAME_LOCALS = 1u << 4, DEBUGGER_FRAME_SELF = 1u << 5,
    DEBUGGER_FRAME_CALLS = 1u << 6,
};
/// The set globals (patched count; slot, its name the first time it is sent, value).
void debugger_globals_write(Buffer* reply, bool asked);
/// The room's active instances (patched count; id and object index each).
void debugger_room_instances_write(Buffer* reply, bool asked);
/// The frame reply's block while the game runs.
void debugger_world_write(Buffer* reply, uint32_t flags);
/// The frame reply's block while the game is held: the running code, its self, other, locals and
/// call stack, then globals, log, container counts, instances, render state, surfaces, error.
void debugger_current_frame_write(Buffer* reply, uint32_t flags);

/// u32 total, then the page size; answers the count (see docs/format.md).
uint32_t debugger_page_header(Buffer* reply, int32_t total, int32_t& start);
/// One container page: the page of `kind` index `index` from `start` (not-found marker when the
/// container does not exist).
void debugger_container_write(Buffer* reply, uint32_t kind, int32_t index, int32_t start);
/// Sets one element (a: position or column, b: row for grids); false when the container or the
/// position does not exist.
bool debugger_container_set(uint32_t kind, int32_t index, int32_t a, int32_t b, const ScriptValue* value);

/// One buffer entry of a buffer request (not-found marker for a missing buffer).
void debugger_buffer_write(Buffer* reply, int32_t id, uint32_t kilobyte, const Buffer* request);
/// The snapshot reply (command 2), whole.
void debugger_snapshot_write(Buffer* reply);
