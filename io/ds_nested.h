// io/ds_nested.h: destroying the containers that map and list values own through nested markers.
#pragma once

struct ScriptValue;

/// Marks a container as being cleared for the duration of the clear: false (and nothing marked)
/// when its clear is already running further up, so the caller must not clear it again.
bool ds_clear_begin(const void* container);
void ds_clear_end(const void* container);

/// When `value` carries a nested marker naming a live container, nulls that container's slot and
/// destroys it (clearing what it owns in turn). Map markers win when both bits are set. A marker
/// naming a free slot, an id out of range, or a container whose clear is already running (a cycle) is
/// ignored, so every container is destroyed once and clearing always ends. Call under the lock.
void ds_nested_destroy(const ScriptValue* value);
