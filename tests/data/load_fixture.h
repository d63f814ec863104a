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
#include "runtime/freeing_thread.h"
#include "runtime/gc.h"
#include "runtime/script_object.h"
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
inline void global_container_release()
{
    if (g_global_object) gc_wait_idle();
    gc_free_thread_stop();
    g_gc_enabled = false;
}

inline bool load(std::vector<uint8_t>& bytes)
{
    global_container_release();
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

// Each broken file: the field to rewrite (or a truncation) and the words
// that must appear in the load error.
struct Broken {
    const char* name;
    const char* field;      // manifest field, or "" for a truncation
    int64_t value;          // new word; relative to the file size when `from_size`
    bool from_size;
    int64_t truncate_by;    // bytes cut from the end (FORM length kept consistent when > 0)
    const char* expect;
};

inline const Broken BROKEN[] = {
    {"form length one more", "FORM.length", -7, true, 0, "container length"},
    {"form length one less", "FORM.length", -9, true, 0, "container length"},
    {"truncated last chunk", "", 0, false, 12, "claims"},
    {"truncated chunk header", "", 0, false, -4, "truncated chunk header"},
    {"code entry past the end", "CODE.entry.0", 16, true, 0, "outside the code chunk"},
    {"byte code longer than the chunk", "CODE.0.length", 0x100000, false, 0, "outside the code chunk"},
    {"byte code offset past the end", "CODE.0.bytes", 0x7FFFFF00, false, 0, "outside the code chunk"},
    {"string offset past the end", "STRG.0", 2, true, 0, "string 0"},
    {"header text past the end", "GEN.name", 100, true, 0, "header text"},
    {"variable chain starts outside the code", "VARI.0.first", 8, false, 0, "outside the code"},
    {"function chain starts past the end", "FUNC.0.first", 40, true, 0, "outside the code"},
    {"variable reference count larger than the chunk", "VARI.0.count", 1000000, false, 0, "more than the code chunk"},
    {"variable chain longer than its links", "VARI.0.count", 4, false, 0, "twice"},
    {"variable chain delta leaves the chunk", "REF.0", 0x07FFFF00, false, 0, "outside the code"},
    {"function chain delta leaves the chunk backwards", "REF.4", 0xFFFF0000, false, 0, "outside the code"},
    {"code count larger than the chunk", "CODE.count", 1000, false, 0, "code chunk lists"},
    {"string count larger than the chunk", "STRG.count", 0x10000000, false, 0, "string chunk lists"},
    {"function count larger than the chunk", "FUNC.count", 77, false, 0, "function chunk lists"},
    {"language count larger than the chunk", "LANG.count", 5000, false, 0, "language chunk lists"},
    {"options constant count larger than the chunk", "OPTN.constants", 99, false, 0, "constants"},
    {"room order larger than the chunk", "GEN.rooms", 0x40000000, false, 0, "room order"},
    {"global slot count larger than the records", "VARI.globals", 0x7FFFFFFF, false, 0, "slots"},
};

// Makes the broken file of a table row from a valid one; false when the
// manifest has no such field.
inline bool apply_breakage(std::vector<uint8_t>& bytes, datafile::Manifest& m, const Broken& b)
{
    if (*b.field) {
        if (!m.fields.count(b.field)) return false;
        int64_t v = b.from_size ? int64_t(bytes.size()) + b.value : b.value;
        datafile::poke_u32(bytes, m.fields[b.field], uint32_t(v));
    } else if (b.truncate_by > 0) {
        bytes.resize(bytes.size() - size_t(b.truncate_by));
        datafile::poke_u32(bytes, 4, uint32_t(bytes.size() - 8));
    } else {
        // Four stray bytes after the last chunk: half a header.
        bytes.insert(bytes.end(), {'T', 'A', 'I', 'L'});
        datafile::poke_u32(bytes, 4, uint32_t(bytes.size() - 8));
    }
    return true;
}

}  // namespace load_fixture
