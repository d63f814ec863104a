// assets/asset_file.cpp: finding and reading asset files in the save folder and the game folder.
#include "assets/asset_file.h"

#include "io/sandbox.h"
#include "runtime/memory.h"

bool asset_file_read(const char* name, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    if (!name) return false;
    size_t size = 0;
    uint8_t* data = file_exists_save(name) ? file_read_all_save(name, size) : file_read_all_game(name, size);
    if (!data) return false;
    bytes.assign(data, data + size);
    mem_free(data);
    return true;
}
