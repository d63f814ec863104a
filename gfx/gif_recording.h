// gfx/gif_recording.h: recording animated GIFs from surfaces. A script opens a recording of a
// fixed size, adds frames read back from surfaces (each with its own 256-colour table, learned by
// the colour quantiser or taken from the fixed 3-3-2 cube) and finally writes the animation to a
// file or hands it over as a buffer. The GIF bytes go into a growable buffer of the buffer table.
//
// Surfaces are reached through the buffer table's surface hooks (size and pixel read-back);
// while no surface code fills them, every surface reads as missing and frames are refused.
#pragma once
#include <cstdint>
#include <vector>

#include <gif_lib.h>

struct ScriptValue;
struct ScriptObject;

/// One open recording.
struct GifRecording {
    GifFileType* gif = nullptr;  ///< opened for encoding; its user data is the output buffer's id
    int32_t buffer = -1;
    int32_t width = 0, height = 0;
    uint8_t background = 0;  ///< cube index
};

/// Open recordings by handle; a null entry is a free slot.
extern std::vector<GifRecording*> g_gif_handles;

/// The first free slot of g_gif_handles; when there is none the table grows to 1 slot (from 0)
/// or doubles, and the first new slot is answered.
int32_t handle_table_alloc_slot();
/// giflib's output callback: appends the bytes to the recording's buffer (its user data, written
/// by index) and answers n, or 0 when the buffer refused them or no longer exists.
int gif_buffer_write(GifFileType* gif, const GifByteType* bytes, int n);

/// Frees every recording never written out, with its buffer (game end).
void gif_recordings_free_all();

/// Registers the four recording built-ins: add a frame (3), save to a file (2), finish into a
/// buffer (1), open (any count).
void gif_builtins_register();

void builtin_gif_add_frame(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                           const ScriptValue* args);
void builtin_gif_save(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                      const ScriptValue* args);
void builtin_gif_save_buffer(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                             const ScriptValue* args);
void builtin_gif_open(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                      const ScriptValue* args);
