// data/asset_builtins.h: registration of the asset stores' script built-ins, block by block in their fixed order.
#pragma once
#include <cstdint>

struct ScriptObject;
struct ScriptValue;

/// Registers every block of the asset family in its fixed order: sprites, backgrounds,
/// texture groups, sounds, fonts, scripts, paths, timelines, objects and rooms (197
/// registrations, 209 with the newer systems). Byte code links built-ins by table index,
/// so the order and the counts must not change.
void builtins_register_assets();

/// What the asset family registers for a store whose built-ins are not part of the player
/// yet: a runtime error (without abort) naming the built-in; the result stays as prepared.
void builtin_asset_unavailable(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                               const ScriptValue* args);

/// Order 21 of the sprite block: answers 0 and does nothing else.
void builtin_sprite_stub_zero(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                              const ScriptValue* args);
