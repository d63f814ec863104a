// gfx/save_file_write.cpp: whole-file writes into the save folder.
#include "gfx/save_file_write.h"

#include "gfx/gfx_log.h"
#include "io/sandbox.h"

std::string gfx_save_folder() { return save_directory_get(); }

bool gfx_save_file_write(const char* name, const uint8_t* bytes, size_t size)
{
    if (file_write_all_save(name, bytes, size)) return true;
    gfx_log_debug("cannot save %s", name ? name : "(no name)");
    return false;
}
