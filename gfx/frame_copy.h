// gfx/frame_copy.h: a whole-texture copy into the frame texture, made only when something needs it.
//
// A copy of a texture onto the whole frame texture is recorded instead of made: the window is
// composed straight from the copied texture, and the texels are copied into the frame texture only
// when something is about to read or draw into it or to change the copied texture. A full colour
// clear of the copied texture hands its device texture to the frame texture instead of copying.
#pragma once

struct Texture;

/// The texture the frame texture should hold a copy of, or null.
Texture* frame_copy_owed();
/// Records that the frame texture now holds a copy of `source` (same size and format).
void frame_copy_defer(Texture* source);
/// Makes the recorded copy, if any; the target framebuffer is bound again afterwards.
void frame_copy_settle();
/// Forgets the recorded copy (the frame texture is about to be wholly replaced or released, or the
/// context is lost).
void frame_copy_drop();
/// Before `t` is read, written or released: makes the recorded copy if `t` is either side of it.
void frame_copy_touch(const Texture* t);
/// Before the copied texture is wholly cleared: the frame texture takes the copied texture's device
/// texture and the copied texture takes the frame texture's, whose texels the clear replaces.
/// Falls back to the copy when the two device textures differ in shape.
void frame_copy_hand_over();

inline void frame_copy_settle_if_owed()
{
    if (frame_copy_owed()) frame_copy_settle();
}
