// gfx/save_file_write.cpp: whole-file writes into the save folder.
#include "gfx/save_file_write.h"

#include "gfx/gfx_log.h"
#include "io/sandbox.h"

// For tests that look for the files a picture call saved.
std::string gfx_save_folder() { return save_directory_get(); }
