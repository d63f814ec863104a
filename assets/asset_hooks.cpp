// assets/asset_hooks.cpp: the picture assets' chunk readers, built-in blocks and store clearing, joined to
// the reader at start-up.
#include "assets/asset_hooks.h"

#include "assets/background.h"
#include "assets/background_builtins.h"
#include "assets/embedded_image.h"
#include "assets/font_builtins.h"
#include "assets/shader_builtins.h"
#include "assets/sprite_builtins.h"
#include "assets/sprite_store.h"
#include "assets/texture_group.h"
#include "assets/texture_page.h"
#include "data/asset_builtins.h"
#include "data/chunk_container.h"
#include "data/load_error.h"
#include "data/post_load.h"
#include "data/room.h"

namespace {

// The readers in this group share one shape: log a progress line, then pass the chunk to the
// asset's own loader and hand its answer back, so a loader's failure reaches the main chunk pass
// unchanged.
bool textures_read(const ImageRegion& r)
{
    load_log_info("Reading the texture pages");
    return texture_load_chunk(r);
}

bool texture_groups_read(const ImageRegion& r)
{
    load_log_info("Reading the texture groups");
    return texture_group_load_chunk(r);
}

bool embedded_images_read(const ImageRegion& r)
{
    load_log_info("Reading the embedded images");
    // A failed load returns before the debug line below, which is printed just for a chunk that
    // was read.
    if (!embedded_image_load_chunk(r)) return false;
    load_log_debug("Binding the effect sprites: no particle effects yet, skipped");
    return true;
}

bool backgrounds_read(const ImageRegion& r)
{
    load_log_info("Reading the backgrounds");
    return background_load_chunk(r);
}

bool sprites_read(const ImageRegion& r)
{
    load_log_info("Reading the sprites");
    return sprite_load_chunk(r);
}

}  // namespace

// Sprites and backgrounds go first and the texture pages last: clearing a background still calls
// into the texture code to free its slot and forget its page entry.
void picture_stores_free()
{
    sprite_store_free();
    background_store_shutdown();
    texture_groups_free();
    embedded_images_free();
    texture_pages_free();
}

void asset_hooks_install()
{
    chunk_reader_add(chunk_tag("TXTR"), textures_read);
    chunk_reader_add(chunk_tag("TGIN"), texture_groups_read);
    chunk_reader_add(chunk_tag("EMBI"), embedded_images_read);
    chunk_reader_add(chunk_tag("SPRT"), sprites_read);
    chunk_reader_add(chunk_tag("BGND"), backgrounds_read);
    // The same function serves both hooks, so it has to cope with stores that are already empty.
    asset_store_hooks_add(picture_stores_free, picture_stores_free);
    font_hooks_install();
    shader_hooks_install();
}
