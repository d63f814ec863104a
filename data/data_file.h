// data/data_file.h: finding the game data file and its side files, and reading it whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct IniFile;

extern std::string g_data_file_name;    // the name given at start-up; replaced by the resolved path
extern std::string g_data_file_path;    // the path as opened; the game folder comes from it
extern std::string g_data_file_dir;     // up to and including the last separator; computed once
extern uint8_t* g_data_file_image;      // the whole file in memory
extern uint32_t g_data_file_size;
extern uint32_t g_data_file_footprint;  // image size plus 128
extern std::string g_options_file_path;
extern IniFile* g_options_ini;
/// Defines the virtual keys the options file names (input installs it); null: none are read.
extern void (*g_options_virtual_keys_load)(const IniFile* options);
extern std::string g_debug_info_path;
extern std::string g_first_data_file_name;
extern std::string g_save_folder;       // where a name missing from the game folder is looked for
extern bool g_data_file_dialog_forbidden;

// Fixed names beside the data file.
extern const char* const DEFAULT_DATA_FILE_NAME;  // next to the program
extern const char* const OPTIONS_FILE_NAME;       // in the data file's folder
extern const char* const DEBUG_INFO_EXTENSION;    // replaces the data file's extension

// Settles the path, reads the options and debug-info files beside it and
// reads the data file whole. Answers false with the load error set when no
// data file can be read (the caller reports it and ends the process, or
// takes the game-end path in relaunch mode).
bool data_file_open();
// Runs the main chunk pass over the image.
bool data_file_load();
void data_file_free();
void game_directory_init();
// Reads a whole file into a new buffer (freed with std::free) and sets its
// size; null when it cannot be read or is 4 GB or larger.
uint8_t* file_read_whole(const std::string& path, uint32_t& size);
