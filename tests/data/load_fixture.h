// tests/data/load_fixture.h: loading writer-made images in-process, with a resolver of fixed ids.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "data/bytecode_link.h"
#include "data/chunk_container.h"
#include "data/general_info.h"
#include "data/language.h"
#include "data/load_error.h"
#include "tools/datafile/datafile_writer.h"

namespace load_fixture {

// Fixed ids: globals and instances 100000 + slot; names resolved by name
// and functions come from two small tables (index = id).
inline const char* const BUILTIN_VARIABLES[] = {"x", "y", "room"};
inline const char* const FUNCTIONS[] = {"show_message", "draw_text", "random"};

inline int32_t find(const char* const* table, size_t n, const char* name)
{
    for (size_t i = 0; i < n; ++i)
        if (std::strcmp(table[i], name) == 0) return int32_t(i);
    return -1;
}

inline LinkResolver fixed_resolver()
{
    LinkResolver r;
    r.tables_reset = [](int32_t, int32_t) {};
    r.variable_register = [](const char* name, int32_t kind, int32_t slot) -> int32_t {
        if (kind == -5 || kind == -1) return 100000 + slot;
        return find(BUILTIN_VARIABLES, 3, name);
    };
    r.variable_id_by_name = [](const char* name) { return find(BUILTIN_VARIABLES, 3, name); };
    r.function_id_by_name = [](const char* name) { return find(FUNCTIONS, 3, name); };
    return r;
}

// Both passes over an image, as start-up runs them. The image is patched
// in place by linking.
inline bool load(std::vector<uint8_t>& bytes)
{
    g_load_log_quiet = true;
    load_error_clear();
    general_info_reset();
    languages_free();
    g_chunks.clear();
    g_data_file_base = nullptr;
    uint8_t* image = bytes.empty() ? nullptr : bytes.data();
    uint32_t size = uint32_t(bytes.size());
    return data_file_prepass(image, size) && data_file_read_chunks(image, size);
}

// A small valid game: header, strings, two variables, two functions, code
// that uses them, options, languages, an unknown tag and a zero-length chunk.
inline datafile::GameDesc sample_game()
{
    datafile::GameDesc d;
    d.header->name = "sample";
    d.header->label = "Sample Game";
    d.header->caption = "Sample caption";
    d.header->game_id = 0xC0FFEE;
    d.header->width = 800;
    d.header->height = 600;
    d.header->room_order = {0, 2, 1};
    d.header->frame_rate = 30;
    d.strings = {"hello", "world"};
    d.variables = {{"score", -5, 0}, {"hp", -1, 1}, {"x", -1, -6}};
    d.functions = {{"show_message"}, {"random"}};
    datafile::CodeDesc main;
    main.name = "main";
    // push.v score; call show_message; push.v hp; push.v x; call random; exit
    main.words = {0xC0050000, 0xA0000000, 0xD9020001, 0, 0xC0050000, 0xA0000000,
                  0xC0050000, 0xA0000000, 0xD9020000, 0, 0x9D000000};
    main.refs = {{0, false, 0}, {2, true, 0}, {4, false, 1}, {6, false, 2}, {8, true, 1}};
    datafile::CodeDesc second;
    second.name = "second";
    second.words = {0xC0050000, 0xA0000000, 0xD9020001, 0, 0x9D000000};
    second.refs = {{0, false, 0}, {2, true, 0}};
    d.codes = {main, second};
    d.options = datafile::OptionsDesc{};
    d.options->constants = {{"MAX_LIVES", "3"}};
    d.languages = datafile::LanguageDesc{};
    d.languages->keys = {"greeting"};
    d.languages->languages = {{"en", "", {"Hello"}}, {"fr", "FR", {"Bonjour"}}};
    d.raw = {{"ZZZZ", {1, 2, 3, 4}}, {"DAFL", {}}};
    return d;
}

}  // namespace load_fixture
