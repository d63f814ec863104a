// gfx/texture.h: CPU-side textures with lazily made OpenGL objects, the texture stages, the render-target
// set stack, and the white and frame textures.
#pragma once
#include <cstddef>
#include <cstdint>

enum TextureFormat : int { TEXFMT_RGBA8 = 6, TEXFMT_RGB565 = 11 };

// Creation flags of gfx_texture_create.
enum : uint32_t { TEXCREATE_TARGET = 0x2, TEXCREATE_DEPTH = 0x4, TEXCREATE_MIPMAPS = 0x20, TEXCREATE_KEEP = 0x40 };
// Texture flags.
enum : uint32_t { TEX_DEPTH = 0x9, TEX_NO_SCALE = 0x2, TEX_MIPMAPS = 0x10, TEX_HAS_DEVICE = 0x80, TEX_KEEP = 0x100 };

/// OpenGL objects of a texture.
struct TextureDevice {
    uint32_t texture = 0;
    uint32_t depth = 0;       ///< depth-stencil renderbuffer of a render target that wants one
    int levels = 1;
    bool render_target = false;
    bool has_mipmaps = false;
};

struct Texture {
    int format = TEXFMT_RGBA8;
    int width = 0, height = 0;
    int mip_limit = 0;
    int slot = -1;
    uint32_t flags = 0;
    TextureDevice* device = nullptr;
    uint8_t* cpu = nullptr;            ///< width * height * 4 (+16) bytes, cleared at creation
    const uint8_t* source = nullptr;   ///< "RAW " blob, not owned
    size_t source_length = 0;
    Texture* next = nullptr;
};

constexpr int TARGET_LEVELS = 9;

extern Texture* g_textures;        ///< every texture, newest first
extern Texture* g_frame_texture;   ///< the whole frame is drawn into it
extern Texture* g_white_texture;   ///< bound wherever no texture is

Texture* gfx_texture_create(int width, int height, int mip_limit, uint32_t create_flags, int format);
/// Copies w x h 32-bit pixels into the CPU copy (repeating the last column and row as padding) and the device.
bool gfx_texture_upload_pixels(Texture* t, int w, int h, const uint32_t* pixels);
Texture* gfx_texture_from_rgba(const uint32_t* pixels, int w, int h);
/// Makes the device objects exist; `mip_mode` -1 only ensures existence.
void gfx_texture_ensure(Texture* t, bool resolve, int mip_mode);
void gfx_texture_release_device(Texture* t);
void gfx_texture_release_gpu(Texture* t);
/// False (with a logged error) when `t` is a current render target and stays.
bool gfx_texture_free(Texture* t);
/// Releases the device objects of every texture; without `force` those marked to survive stay.
void gfx_texture_release_all_gpu(bool force);
int gfx_pow2_ceil(int n);
int gfx_get_texture_size_limit();
void gfx_set_texture_size_limit();

void gfx_bind_texture(int stage, Texture* t, bool force);
inline void gfx_set_texture(int stage, Texture* t) { gfx_bind_texture(stage, t, false); }
void gfx_unbind_all_textures();
bool gfx_stage_has_texture(int stage);

bool gfx_set_target(int index, Texture* t);
bool gfx_target_push();
bool gfx_target_pop();
void gfx_apply_targets();
void gfx_texture_unset_targets(Texture* t);
/// Colour target `index` of the current level (null for none) and the current level.
Texture* gfx_get_target(int index);
int gfx_target_level();

void gfx_make_white_texture();
void gfx_make_frame_textures();
void gfx_recreate_frame_texture();
void gfx_release_frame_textures();
/// Drops the shared target framebuffer (context loss, shutdown).
void gfx_release_target_framebuffer();
