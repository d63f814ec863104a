// io/ds_nested.h: destroying the containers that map and list values own through nested markers.
#pragma once

struct ScriptValue;

/// When `value` carries a nested marker naming a live container, nulls that container's slot and
/// destroys it (clearing what it owns in turn). Map markers win when both bits are set. A marker
/// naming a free slot, an id out of range, or a map whose clear is already running (a cycle) is
/// ignored, so every container is destroyed once and clearing always ends. Call under the lock.
void ds_nested_destroy(const ScriptValue* value);
