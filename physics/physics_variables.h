// physics/physics_variables.h: the physics instance variables (body state in pixels and degrees,
// contact queries), read and written through the calling instance's body.
#pragma once

#include <cstdint>

struct Instance;
struct ScriptValue;

inline constexpr int32_t PHYSICS_VARIABLE_COUNT = 28;

/// Reads variable k (0 = angle … 27 = contact normal y) of the instance; `index` is the array
/// index of the contact variables. Undefined without a world or body; a missing contact point
/// leaves `out` as it is.
void physics_variable_get(Instance* instance, int32_t k, int32_t index, ScriptValue* out);
/// Writes variable k (0..12); a refused write reports its error. Answers false when the instance
/// has no body or the room no world (the caller reports that).
bool physics_variable_set(Instance* instance, int32_t k, double value);
