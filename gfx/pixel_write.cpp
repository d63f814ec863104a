// gfx/pixel_write.cpp: pixel blocks written into device textures.
#include "gfx/pixel_write.h"

#include "gfx/device.h"
#include "gfx/frame_copy.h"
#include "gfx/known_fill.h"
#include "gfx/pipeline_state.h"
#include "gfx/texture.h"
#include "gfx/vertex_batch.h"
#include "platform/gl_api.h"

// Pixels reach a texture here either as a CPU block, clipped and uploaded with glTexSubImage2D, or
// as a rectangle of another texture drawn as one quad through the vertex batch. Both paths flush
// the batch before anything else, so quads queued earlier are drawn with the old pixels and
// matrices. The upload changes GL's unpack row length and texture unit 0, the draw changes the
// shared matrices and viewport, and each puts its changes back before it returns.
void gfx_write_texture_region(const uint32_t* pixels, Texture* t, int x, int y, int w, int h)
{
    gfx_batch_flush();
    if (!pixels || !t || !gfx_device_ready() || w < 1 || h < 1) return;
    frame_copy_touch(t);
    gfx_texture_ensure(t, true, -1);
    gfx_texture_resolve(t);
    if (!t->device) return;
    known_fill_forget(t);
    const int tw = t->device->width, th = t->device->height;
    // Clip as a read does: columns and rows before 0 are skipped in the source.
    const int skip_x = x < 0 ? (int64_t(-x) < w ? -x : w) : 0, skip_y = y < 0 ? (int64_t(-y) < h ? -y : h) : 0;
    const int dx = x + skip_x, dy = y + skip_y;
    // With x = -3, w = 10 and a texture 8 wide, skip_x is 3, dx is 0 and cw is 7. With x = -20 the
    // skip stops at w, cw becomes 0 and nothing is written.
    int cw = w - skip_x, ch = h - skip_y;
    if (dx >= tw || dy >= th) return;
    if (cw > tw - dx) cw = tw - dx;
    if (ch > th - dy) ch = th - dy;
    if (cw <= 0 || ch <= 0) return;
    gfx_batch_forget_texture(t);
    g_gl.glActiveTexture(GL_TEXTURE0);
    g_gl.glBindTexture(GL_TEXTURE_2D, t->device->texture);
    g_gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    g_gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, w);  // source rows stay w pixels apart when clipped
    g_gl.glTexSubImage2D(GL_TEXTURE_2D, 0, dx, dy, cw, ch, GL_RGBA, GL_UNSIGNED_BYTE,
                         pixels + size_t(skip_y) * size_t(w) + size_t(skip_x));
    g_gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // The upload bound its own texture to unit 0, so the texture of stage 0, or the white one when
    // the stage is empty, is bound again for later draws.
    Texture* s0 = gfx_stage_texture(0) ? gfx_stage_texture(0) : g_white_texture;
    g_gl.glBindTexture(GL_TEXTURE_2D, s0 && s0->device ? s0->device->texture : 0);
    GL_CHECK("texture region write");
}

void gfx_copy_texture_region(Texture* target, int dx, int dy, Texture* source, int sx, int sy, int w, int h)
{
    gfx_batch_flush();
    if (!target || !source || w < 1 || h < 1 || source->width < 1 || source->height < 1 || !gfx_device_ready()) return;
    float saved[5][16];
    for (int i = 0; i < 5; ++i) gfx_get_matrix(i, saved[i]);
    gpu_set_view_projection(0, 0, float(target->width), float(target->height), 0);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    gfx_set_matrix(MATRIX_WORLD, identity);
    const float sw = float(source->width), sh = float(source->height);
    // The far edges are summed in 64 bits because sx + w or dx + w may exceed an int.
    const float u0 = float(sx) / sw, v0 = float(sy) / sh, u1 = float(int64_t(sx) + w) / sw, v1 = float(int64_t(sy) + h) / sh;
    const float x0 = float(dx), y0 = float(dy), x1 = float(int64_t(dx) + w), y1 = float(int64_t(dy) + h);
    auto* v = static_cast<VertexTextured*>(gfx_batch_begin_quads(source, VERTEX_FORMAT_TEXTURED, 1));
    v[0] = VertexTextured{u0, v0, 0xFFFFFFFFu, x0, y0, 0};
    v[1] = VertexTextured{u1, v0, 0xFFFFFFFFu, x1, y0, 0};
    v[2] = VertexTextured{u1, v1, 0xFFFFFFFFu, x1, y1, 0};
    v[3] = VertexTextured{u0, v1, 0xFFFFFFFFu, x0, y1, 0};
    // The quad is only queued until this flush, which must come before the matrices are put back.
    gfx_batch_flush();
    for (int i = 0; i < 5; ++i) gfx_set_matrix(i, saved[i]);
    gfx_set_matrices(saved[MATRIX_WORLD], saved[MATRIX_VIEW], saved[MATRIX_PROJECTION]);
    gfx_reapply_viewport();
}
