// data/language.h: the table of translated texts from the LANG chunk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/data_image.h"

struct Language {
    const char* name = nullptr;    // in the image; null when the offset is 0
    const char* region = nullptr;
    std::vector<const char*> texts;  // one per entry key
};

extern std::vector<Language> g_languages;
extern std::vector<const char*> g_language_keys;
extern int32_t g_language_current;  // -1 when no language is loaded

bool language_load_chunk(const ImageRegion& chunk);
void languages_free();
// Copies of the current language's name and region (empty and false when
// none is current). Null outputs make it do nothing.
bool language_current(std::string* name, std::string* region);
// Chooses the current language: the one of that name and region; else the first of that name,
// or the last of that name without a region; else language 0. Nothing for a null argument or
// when no language is loaded.
void language_select(const char* name, const char* region);
