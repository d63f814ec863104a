// gfx/texture.h: CPU-side textures with lazily made OpenGL objects (mip chains, multisampled targets,
// texture blobs), the texture stages, the render-target set stack, and the white and frame textures.
#pragma once
#include <cstddef>
#include <cstdint>

/// Texture formats; the device format of each is listed in docs/platform.md.
enum TextureFormat : int {
    TEXFMT_BC1 = 1, TEXFMT_BC1_ALT = 2, TEXFMT_BC2 = 3, TEXFMT_BC2_ALT = 4, TEXFMT_BC3 = 5,
    TEXFMT_RGBA8 = 6, TEXFMT_R16F = 9, TEXFMT_R32F = 10, TEXFMT_RGB565 = 11, TEXFMT_RGBA16F = 12, TEXFMT_RGBA32F = 13,
};

// Creation flags of gfx_texture_create. TEXCREATE_EXPLICIT_FORMAT says the caller chose the format
// itself; the format argument already names it, so the flag changes nothing here.
enum : uint32_t {
    TEXCREATE_TARGET = 0x2, TEXCREATE_DEPTH = 0x4, TEXCREATE_EXPLICIT_FORMAT = 0x8, TEXCREATE_MIPMAPS = 0x20,
    TEXCREATE_KEEP = 0x40,
};
// Texture flags.
enum : uint32_t { TEX_DEPTH = 0x9, TEX_NO_SCALE = 0x2, TEX_MIPMAPS = 0x10, TEX_HAS_DEVICE = 0x80, TEX_KEEP = 0x100 };
// Device-record flags.
enum : uint32_t { TEXDEV_RESOLVE_PENDING = 0x1, TEXDEV_MULTISAMPLED = 0x2, TEXDEV_CAN_MIP = 0x4, TEXDEV_MIPS_MADE = 0x8 };

/// OpenGL objects of a texture.
struct TextureDevice {
    uint32_t texture = 0;
    uint32_t multisampled = 0;  ///< multisampled colour renderbuffer drawn into, resolved into `texture`
    uint32_t depth = 0;         ///< depth-stencil renderbuffer of a render target that wants one
    /// `depth` holds depth 1 and stencil 0 everywhere: wholly cleared, and nothing drawn into it
    /// with the depth or stencil test on since (only those draws write it). A new buffer's
    /// contents are undefined, so it starts false.
    bool depth_cleared = false;
    int width = 0, height = 0;  ///< of the device texture (a downscaled PNG is smaller than its record)
    int levels = 1;
    int samples = 0;
    uint32_t flags = 0;
    bool render_target = false;
};

struct Texture {
    int format = TEXFMT_RGBA8;
    int width = 0, height = 0;
    int mip_limit = 0;
    int slot = -1;
    uint32_t flags = 0;
    TextureDevice* device = nullptr;
    uint8_t* cpu = nullptr;            ///< width * height * 4 (+16) bytes, cleared at creation
    const uint8_t* source = nullptr;   ///< "RAW " or PNG blob; owned unless it lies in the data file or the built-in table
    size_t source_length = 0;
    Texture* next = nullptr;
};

/// What a texture made from pixels or a blob turned out to be.
struct TextureInfo {
    int width = 0, height = 0;
    int bits = 0;
    int format = 0;
};

constexpr int TARGET_LEVELS = 9;
/// Largest side a device texture may have on any device.
constexpr int TEXTURE_SIDE_MAX = 16384;

extern Texture* g_textures;        ///< every texture, newest first
extern Texture* g_frame_texture;   ///< the whole frame is drawn into it
extern Texture* g_white_texture;   ///< bound wherever no texture is
/// Power of two by which PNG pictures are halved as they are decoded: blobs that may be scaled when
/// their device objects are made, and pictures sprites and backgrounds add at run time.
extern int g_texture_scale;
/// Pictures at their own size again, as every game starts (each pass of the restart loop).
inline void texture_scale_reset() { g_texture_scale = 1; }

Texture* gfx_texture_create(int width, int height, int mip_limit, uint32_t create_flags, int format);
/// Copies w x h 32-bit pixels into the CPU copy (repeating the last column and row as padding) and the device.
bool gfx_texture_upload_pixels(Texture* t, int w, int h, const uint32_t* pixels);
Texture* gfx_texture_from_rgba(const uint32_t* pixels, int w, int h, TextureInfo* info = nullptr);
/// A texture from a "RAW " or PNG blob (null for any other magic, or a "RAW " blob shorter than its
/// sizes say). A blob outside the data file and the built-in table becomes the texture's, freed with free().
Texture* gfx_texture_from_blob(const uint8_t* blob, size_t length, TextureInfo* info, int format_hint, bool scalable);
/// Copies a rectangle of the CPU copy to the device texture: 0 without a CPU copy, 1 otherwise.
int gfx_texture_flush_region(Texture* t, int x, int y, int w, int h);
/// Makes the device objects current; `mip_mode` 0 none, 1 always, 2 when allowed, -1 only ensures existence.
void gfx_texture_ensure(Texture* t, bool resolve, int mip_mode);
/// Ensures with a resolve and the mip mode requested for stage 0.
void gfx_texture_prepare(Texture* t);
/// Makes the device objects anew with `mip_mode`.
void gfx_texture_upload(Texture* t, int mip_mode);
void gfx_texture_release_device(Texture* t);
/// Copies device texture `from` onto the whole of `to` (the same size and format), texel for texel;
/// the target framebuffer is bound again afterwards.
void gfx_texture_copy_device(const TextureDevice* from, const TextureDevice* to);
void gfx_texture_release_gpu(Texture* t);
/// False (with a logged error) when `t` is a current render target and stays.
bool gfx_texture_free(Texture* t);
/// Releases the device objects of every texture; without `force` those marked to survive and render
/// targets (which have nothing to be made again from) stay.
void gfx_texture_release_all_gpu(bool force);
int gfx_pow2_ceil(int n);
int gfx_get_texture_size_limit();
void gfx_set_texture_size_limit();
/// Bytes per pixel of a texture format as uploads count them: 1 for the compressed formats and
/// for codes without a device format, else the device format's pixel size (2 for 16-bit 5-6-5).
int gfx_format_bytes_per_pixel(int format);
/// Sets the supported multisample counts from the device (bits 2, 4, 8, 16).
void gfx_probe_msaa();

/// Size of a PNG blob from its header; false (logged) when it cannot be read.
bool gfx_png_blob_size(const uint8_t* blob, size_t length, int* width, int* height);
/// The record takes its PNG source's header size and format 6.
bool png_blob_header(Texture* t);
/// Decodes the record's PNG source straight into new device objects (as its first bind would);
/// false when it has no PNG source, there is no device, or the picture cannot be decoded or is too
/// large for the device.
bool png_blob_to_texture(Texture* t);

void gfx_bind_texture(int stage, Texture* t, bool force);
inline void gfx_set_texture(int stage, Texture* t) { gfx_bind_texture(stage, t, false); }
void gfx_unbind_all_textures();
bool gfx_stage_has_texture(int stage);
/// The texture bound to a stage (null for the white texture).
Texture* gfx_stage_texture(int stage);

bool gfx_set_target(int index, Texture* t);
bool gfx_target_push();
bool gfx_target_pop();
void gfx_apply_targets();
void gfx_texture_unset_targets(Texture* t);
/// Colour target `index` of the current level (null for none) and the current level.
Texture* gfx_get_target(int index);
Texture* gfx_get_depth_target();
int gfx_target_level();
/// A draw runs with the depth or stencil test on: the current depth target's buffer may change.
void gfx_depth_target_drawn();
/// Copies a multisampled target into its texture when drawing left it pending.
void gfx_texture_resolve(Texture* t);

void gfx_make_white_texture();
void gfx_make_frame_textures();
void gfx_recreate_frame_texture();
void gfx_release_frame_textures();
/// The shared framebuffer that read-backs attach a texture to (made on first use; a name of the current
/// context, dropped with the context by gfx_release_target_framebuffer). Leave it with nothing attached.
unsigned gfx_read_framebuffer();
/// Drops the shared target framebuffers (context loss, shutdown).
void gfx_release_target_framebuffer();
