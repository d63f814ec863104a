// data/language.cpp: the table of translated texts from the LANG chunk.
#include "data/language.h"

#include <cstring>

#include "data/load_error.h"

std::vector<Language> g_languages;
std::vector<const char*> g_language_keys;
int32_t g_language_current = -1;

void languages_free()
{
    g_languages.clear();
    g_language_keys.clear();
    g_language_current = -1;
}

bool language_load_chunk(const ImageRegion& r)
{
    languages_free();
    uint32_t count = 0, entries = 0;
    if (!region_u32(r, 4, count) || !region_u32(r, 8, entries))
        return load_error_set("the language chunk is too short (%u bytes)", r.length);
    if (count < 1 || entries < 1) {
        load_log_info("Languages: none");
        return true;
    }
    // Keys, then count records of (entries + 2) words; each count alone is
    // first held to the chunk so the product cannot overflow.
    uint64_t words = uint64_t(entries) + uint64_t(count) * (uint64_t(entries) + 2);
    if (entries > r.length / 4 || count > r.length / 8 || !r.has(12, words * 4))
        return load_error_set("the language chunk lists %u languages of %u texts but holds %u bytes", count,
                              entries, r.length);
    auto text_at = [&](uint64_t at, const char*& out) {
        uint32_t off = image_load_u32(r.data() + at);
        if (region_text(r, off, out)) return true;
        return load_error_set("a language text has an offset outside the file (%u)", off);
    };
    g_language_keys.resize(entries);
    for (uint32_t i = 0; i < entries; ++i)
        if (!text_at(12 + 4ull * i, g_language_keys[i])) return false;
    g_languages.resize(count);
    uint64_t at = 12 + 4ull * entries;
    for (uint32_t l = 0; l < count; ++l) {
        Language& lang = g_languages[l];
        if (!text_at(at, lang.name) || !text_at(at + 4, lang.region)) return false;
        lang.texts.resize(entries);
        for (uint32_t i = 0; i < entries; ++i)
            if (!text_at(at + 8 + 4ull * i, lang.texts[i])) return false;
        at += 4ull * (entries + 2);
    }
    g_language_current = 0;
    load_log_info("Languages: %u, %u texts each", count, entries);
    return true;
}

// Inspection for tests: the current language's name and region.
bool language_current(std::string* name, std::string* region)
{
    if (!name || !region) return false;
    name->clear();
    region->clear();
    if (g_language_current < 0 || size_t(g_language_current) >= g_languages.size()) return false;
    const Language& lang = g_languages[size_t(g_language_current)];
    if (lang.name) *name = lang.name;
    if (lang.region) *region = lang.region;
    return true;
}

namespace {

// A null text compares as the empty one.
bool same_text(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }

}  // namespace

void language_select(const char* name, const char* region)
{
    if (!name || !region || g_languages.empty()) return;
    int32_t candidate = -1;
    for (size_t i = 0; i < g_languages.size(); ++i) {
        const Language& lang = g_languages[i];
        if (!same_text(lang.name, name)) continue;
        if (same_text(lang.region, region)) {
            g_language_current = int32_t(i);
            return;
        }
        // The first language of the name, unless a later one of it has no region.
        if (candidate < 0 || !lang.region || !*lang.region) candidate = int32_t(i);
    }
    g_language_current = candidate < 0 ? 0 : candidate;
}
