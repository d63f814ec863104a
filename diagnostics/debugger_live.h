// diagnostics/debugger_live.h: finding the struct or array a debugger's reference names among the live
// ones. A reference is only ever compared with the addresses met while walking what the game
// can reach (globals, every instance, the values of every container of the six container tables,
// the running code's locals and arguments, and the objects and arrays those hold, transitively);
// it is used as an object only once the walk met it. Extension functions take and give only
// numbers and texts, so no struct or array is held by one alone.
#pragma once
#include <cstdint>

struct ScriptObject;
struct ValueArray;

/// The live struct (script object that is not an instance) at `reference`, or null.
ScriptObject* debugger_live_struct(uint64_t reference);
/// The live array at `reference`, or null.
ValueArray* debugger_live_array(uint64_t reference);
