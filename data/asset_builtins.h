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

/// Registration of the blocks whose built-ins live above the reader (sprites, backgrounds, texture groups, fonts): the
/// folder that holds them fills these at start-up. Each must register exactly its block's names and
/// counts; an empty entry keeps the block's places with placeholders.
struct AssetBlockRegistration {
    void (*sprites)() = nullptr;         ///< 45 registrations, 48 with the newer systems
    void (*texture_groups)() = nullptr;  ///< 8, only with the newer systems
    void (*backgrounds)() = nullptr;     ///< 26 registrations
    void (*sounds)() = nullptr;          ///< 11 registrations
    void (*fonts)() = nullptr;           ///< 19 registrations
};
extern AssetBlockRegistration g_asset_block_registration;

/// What the asset family registers for a block whose registration is not installed (tools,
/// tests): a runtime error (without abort) naming the built-in; the result stays as prepared.
void builtin_asset_unavailable(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                               const ScriptValue* args);

/// Order 21 of the sprite block: answers 0 and does nothing else.
void builtin_sprite_stub_zero(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                              const ScriptValue* args);
