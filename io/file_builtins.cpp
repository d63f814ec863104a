// io/file_builtins.cpp: the script's file family.
#include "io/file_builtins.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "io/buffer.h"
#include "io/csv_load.h"
#include "io/ds_json.h"
#include "io/file_handle.h"
#include "io/file_open.h"
#include "io/file_system.h"
#include "io/ini_builtins.h"
#include "io/path_text.h"
#include "io/process.h"
#include "io/sandbox.h"
#include "io/zip_extract.h"
#include "platform/system_query.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/value.h"

const std::vector<std::string>* g_command_line_tokens = nullptr;

namespace {

constexpr int SLOT_COUNT = 32;  // slots 1..31; 0 is unused (binary) or the single-file interface (text)
constexpr double FAILURE = -1.0;
const char* const LINE_BREAK = "\r\n";
const char* const SLOT_ERROR_TEXT = "File slot is not open in the needed mode, or out of range";
const char* const NO_FREE_SLOT_TEXT = "No free file slot";
const char* const READ_PAST_END_TEXT = "Reading past the end of a binary file";
const char* const SINGLE_FILE_STATE_TEXT = "The file is not open in the needed mode";
const char* const NULL_NAME_TEXT = "No file name given";

#define FILE_BUILTIN(name)                                                                                   \
    void name([[maybe_unused]] ScriptValue* result, ScriptObject*, ScriptObject*, [[maybe_unused]] int32_t argc, \
              [[maybe_unused]] const ScriptValue* args)

struct BinarySlot {
    bool in_use = false;
    FileHandle* handle = nullptr;
    std::string name;  // the resolved path
    int32_t mode = 0;
};

enum TextState { TEXT_CLOSED = 0, TEXT_READING = 1, TEXT_WRITING = 2 };

struct TextSlot {
    int32_t state = TEXT_CLOSED;
    FileHandle* handle = nullptr;
    std::string name;
};

struct SingleFile {
    std::FILE* stream = nullptr;
    std::string name;
    int32_t state = TEXT_CLOSED;
};

struct FindList {
    std::vector<std::string> names;
    size_t index = 0;
    bool active = false;
};

BinarySlot g_binary[SLOT_COUNT];
TextSlot g_text[SLOT_COUNT];
SingleFile g_single;
FindList g_find;

// ---- names ----

std::string format_real(double d)
{
    char text[1024];
    const auto r = std::to_chars(text, text + sizeof text - 1, d);
    *r.ptr = '\0';
    return text;
}

// ---- binary slots ----

BinarySlot* binary_slot(const ScriptValue* args)
{
    const int32_t i = arg_int(args, 0);
    if (i < 1 || i >= SLOT_COUNT || !g_binary[i].in_use || !g_binary[i].handle) {
        runtime_error(SLOT_ERROR_TEXT, false);
        return nullptr;
    }
    return &g_binary[i];
}

// Closes the slot, writing a written file back; false when the write-back failed (the handle
// has said so on the error channel, naming the file).
bool binary_close(BinarySlot& s)
{
    const bool ok = !s.handle || file_handle_close(s.handle);
    s.handle = nullptr;
    s.name.clear();
    s.in_use = false;
    return ok;
}

FileHandle* binary_open_path(const std::string& path, int32_t mode)
{
    if (path.empty()) return nullptr;
    if (mode == 0) return file_handle_open(path.c_str(), "rb");
    path_create_parent_directories(path.c_str());
    // Mode 2 updates in place: the old content is kept and the position starts at 0.
    return file_handle_open(path.c_str(), mode == 1 ? "wb" : "r+b");
}

FILE_BUILTIN(builtin_file_bin_open)
{
    value_set_real(result, FAILURE);
    const char* name = arg_string(args, 0);
    const int32_t mode = arg_int(args, 1);
    int32_t slot = 1;
    while (slot < SLOT_COUNT && g_binary[slot].in_use) ++slot;
    if (slot >= SLOT_COUNT) {
        runtime_error(NO_FREE_SLOT_TEXT, false);
        return;
    }
    BinarySlot& s = g_binary[slot];
    if (s.handle) binary_close(s);
    std::string path = path_resolve_existing(name);
    if (path.empty()) path = path_resolve_save(name);
    const int32_t m = mode < 0 || mode > 2 ? 0 : mode;
    FileHandle* h = binary_open_path(path, m);
    if (!h) {
        g_log_debug->print("file_bin_open: cannot open %s\n", name);
        return;
    }
    s = {true, h, path, m};
    value_set_real(result, slot);
}

FILE_BUILTIN(builtin_file_bin_rewrite)
{
    BinarySlot* s = binary_slot(args);
    if (!s) return;
    file_handle_close(s->handle);
    s->handle = binary_open_path(s->name, 1);
    s->mode = 1;
    if (!s->handle) {
        g_log_debug->print("file_bin_rewrite: cannot open %s\n", s->name.c_str());
        binary_close(*s);
        return;
    }
    file_handle_seek(s->handle, 0, 0);
}

// Answers 1, or 0 when the file could not be written back.
FILE_BUILTIN(builtin_file_bin_close)
{
    if (BinarySlot* s = binary_slot(args)) value_set_real(result, binary_close(*s) ? 1.0 : 0.0);
}

FILE_BUILTIN(builtin_file_bin_position)
{
    if (BinarySlot* s = binary_slot(args)) value_set_real(result, file_handle_position(s->handle));
}

FILE_BUILTIN(builtin_file_bin_size)
{
    BinarySlot* s = binary_slot(args);
    if (!s) return;
    const int32_t at = file_handle_position(s->handle);
    const int32_t end = file_handle_seek(s->handle, 0, 2);
    file_handle_seek(s->handle, at, 0);
    value_set_real(result, end);
}

FILE_BUILTIN(builtin_file_bin_seek)
{
    if (BinarySlot* s = binary_slot(args)) file_handle_seek(s->handle, arg_int(args, 1), 0);
}

FILE_BUILTIN(builtin_file_bin_read_byte)
{
    BinarySlot* s = binary_slot(args);
    if (!s) return;
    value_set_real(result, 0);
    const Buffer* b = s->handle->buffer;
    if (s->mode == 1 || b->position < 0 || b->position >= b->used_size) {
        runtime_error(READ_PAST_END_TEXT, false);
        return;
    }
    value_set_real(result, file_handle_read_byte(s->handle));
}

FILE_BUILTIN(builtin_file_bin_write_byte)
{
    BinarySlot* s = binary_slot(args);
    if (!s || s->mode == 0) return;
    const uint8_t byte = uint8_t(arg_int(args, 1) & 0xFF);
    file_handle_write_bytes(s->handle, &byte, 1, 1);
}

// ---- text slots ----

TextSlot* text_slot(const ScriptValue* args, int32_t state)
{
    const int32_t i = arg_int(args, 0);
    if (i < 1 || i >= SLOT_COUNT || g_text[i].state != state || !g_text[i].handle) {
        runtime_error(SLOT_ERROR_TEXT, false);
        return nullptr;
    }
    return &g_text[i];
}

// False when the slot's write-back failed (file_handle_close has said so on the error channel).
bool text_close(TextSlot& s)
{
    const bool ok = !s.handle || file_handle_close(s.handle);
    s.handle = nullptr;
    s.name.clear();
    s.state = TEXT_CLOSED;
    return ok;
}

// Puts the handle into the lowest closed text slot; its number, or the failure result.
void text_publish(ScriptValue* result, FileHandle* h, const std::string& name, int32_t state)
{
    int32_t slot = 1;
    while (slot < SLOT_COUNT && g_text[slot].state != TEXT_CLOSED) ++slot;
    if (slot >= SLOT_COUNT) {
        file_handle_close(h);
        runtime_error(NO_FREE_SLOT_TEXT, false);
        return;
    }
    if (g_text[slot].handle) text_close(g_text[slot]);
    g_text[slot] = {state, h, name};
    value_set_real(result, slot);
}

FILE_BUILTIN(builtin_file_text_open_from_string)
{
    value_set_real(result, FAILURE);
    if (value_kind(&args[0]) != VALUE_STRING) {
        g_log_debug->print("file_text_open_from_string: the argument is not a string\n");
        return;
    }
    const char* text = arg_string(args, 0);
    const size_t length = std::strlen(text);
    if (length > size_t(BUFFER_SIZE_LIMIT)) return;
    auto* h = new FileHandle;
    h->buffer = new Buffer(int32_t(length), BUFFER_GROW, 1);
    if (length > 0) std::memcpy(h->buffer->data, text, length);
    h->buffer->used_size = int32_t(length);
    h->text_mode = true;
    text_publish(result, h, FILE_STRING_HANDLE_NAME, TEXT_READING);
}

FILE_BUILTIN(builtin_file_text_open_read)
{
    value_set_real(result, FAILURE);
    const char* name = arg_string(args, 0);
    const std::string path = path_resolve_existing(name);
    FileHandle* h = path.empty() ? nullptr : file_handle_open(path.c_str(), "rt");
    if (!h) {
        g_log_debug->print("file_text_open_read: cannot open %s\n", name);
        return;
    }
    text_publish(result, h, path, TEXT_READING);
}

FILE_BUILTIN(builtin_file_text_open_write)
{
    value_set_real(result, FAILURE);
    const char* name = arg_string(args, 0);
    const std::string path = path_resolve_save(name);
    if (!path.empty()) path_create_parent_directories(path.c_str());
    FileHandle* h = path.empty() ? nullptr : file_handle_open(path.c_str(), "wt");
    if (!h) {
        g_log_debug->print("file_text_open_write: cannot open %s\n", name);
        return;
    }
    text_publish(result, h, path, TEXT_WRITING);
}

FILE_BUILTIN(builtin_file_text_open_append)
{
    value_set_real(result, FAILURE);
    const char* name = arg_string(args, 0);
    const std::string path = path_resolve_save(name);
    if (path.empty()) {
        g_log_debug->print("file_text_open_append: cannot open %s\n", name);
        return;
    }
    // A file shipped with the game is copied to the save folder first.
    if (!file_exists_save(name) && file_exists_game(name)) {
        size_t size = 0;
        uint8_t* bytes = file_read_all_game(name, size);
        if (bytes && !file_write_all_save(name, bytes, size))
            g_log_debug->print("file_text_open_append: cannot copy %s to the save folder\n", name);
        mem_free(bytes);
    }
    path_create_parent_directories(path.c_str());
    FileHandle* h = file_handle_open(path.c_str(), "at");
    if (!h) {
        g_log_debug->print("file_text_open_append: cannot open %s\n", name);
        return;
    }
    text_publish(result, h, path, TEXT_WRITING);
}

// Answers false when the text could not be written back to its file, true otherwise.
FILE_BUILTIN(builtin_file_text_close)
{
    const int32_t i = arg_int(args, 0);
    if (i < 1 || i >= SLOT_COUNT) {
        runtime_error(SLOT_ERROR_TEXT, false);
        return;
    }
    value_set_real(result, text_close(g_text[i]) ? 1.0 : 0.0);
}

FILE_BUILTIN(builtin_file_text_read_string)
{
    TextSlot* s = text_slot(args, TEXT_READING);
    if (!s) return;
    Buffer* b = s->handle->buffer;
    std::string out;
    while (b->position >= 0 && b->position < b->size) {
        const uint8_t c = b->data[b->position];
        if (c == '\r' || c == '\n') break;
        if (c != 255) out += char(c);
        ++b->position;
    }
    value_set_string(result, out.c_str());
}

FILE_BUILTIN(builtin_file_text_read_real)
{
    TextSlot* s = text_slot(args, TEXT_READING);
    if (!s) return;
    double d = 0;
    file_handle_read_real(s->handle, &d);
    value_set_real(result, d);
}

FILE_BUILTIN(builtin_file_text_readln)
{
    TextSlot* s = text_slot(args, TEXT_READING);
    if (!s) return;
    Buffer* b = s->handle->buffer;
    std::string out;
    while (b->position >= 0 && b->position < b->size) {
        const char c = char(b->data[b->position++]);
        out += c;
        if (c == '\n') break;
    }
    value_set_string(result, out.c_str());
}

FILE_BUILTIN(builtin_file_text_eof)
{
    if (TextSlot* s = text_slot(args, TEXT_READING)) value_set_bool(result, file_handle_eof(s->handle));
}

FILE_BUILTIN(builtin_file_text_eoln)
{
    if (TextSlot* s = text_slot(args, TEXT_READING)) value_set_bool(result, file_handle_eoln(s->handle));
}

// Answers the bytes the text added to the file (written out when the slot closes).
FILE_BUILTIN(builtin_file_text_write_string)
{
    if (TextSlot* s = text_slot(args, TEXT_WRITING))
        value_set_real(result, file_handle_write_text(s->handle, arg_string(args, 1)));
}

// The number and the line break answer the bytes they added, as a text does.
FILE_BUILTIN(builtin_file_text_write_real)
{
    if (TextSlot* s = text_slot(args, TEXT_WRITING))
        value_set_real(result, file_handle_write_text(s->handle, format_real(arg_double(args, 1)).c_str()));
}

FILE_BUILTIN(builtin_file_text_writeln)
{
    if (TextSlot* s = text_slot(args, TEXT_WRITING)) value_set_real(result, file_handle_write_text(s->handle, LINE_BREAK));
}

// ---- the single-file interface ----

void single_close()
{
    if (g_single.stream) std::fclose(g_single.stream);
    g_single = {};
}

// Opens the resolved name with the C runtime; the state it gives.
void single_open(const std::string& path, const char* mode, int32_t state)
{
    single_close();
    if (path.empty()) return;
    if (state == TEXT_WRITING) path_create_parent_directories(path.c_str());
    // Only a regular file is opened: a named pipe would hold the open until a reader (or, for
    // reading, a writer) comes.
    g_single.stream = state == TEXT_WRITING ? file_open_regular_for_writing(path.c_str(), mode[0] == 'a')
                                            : file_open_regular_for_reading(path.c_str());
    if (g_single.stream) {
        g_single.name = path;
        g_single.state = state;
    }
}

bool single_in(int32_t state)
{
    if (g_single.state == state && g_single.stream) return true;
    runtime_error(SINGLE_FILE_STATE_TEXT, false);
    return false;
}

FILE_BUILTIN(builtin_file_open_read)
{
    const std::string path = path_resolve_existing(arg_string(args, 0));
    single_close();
    if (!path.empty() && file_exists_plain(path.c_str())) single_open(path, "rb", TEXT_READING);
}

FILE_BUILTIN(builtin_file_open_append)
{
    if (value_kind(&args[0]) == VALUE_UNDEFINED) {
        runtime_error(NULL_NAME_TEXT, false);
        return;
    }
    single_open(path_resolve_save(arg_string(args, 0)), "ab", TEXT_WRITING);
}

FILE_BUILTIN(builtin_file_open_write)
{
    if (value_kind(&args[0]) == VALUE_UNDEFINED) {
        runtime_error(NULL_NAME_TEXT, false);
        return;
    }
    single_open(path_resolve_save(arg_string(args, 0)), "wb", TEXT_WRITING);
}

FILE_BUILTIN(builtin_file_close) { single_close(); }

// Reads up to 1023 characters; `stop_after_lf` keeps the line feed and stops after it, otherwise
// reading stops before CR or LF and consumes that break (CR LF as one).
std::string single_read(bool keep_line_feed)
{
    std::string out;
    while (out.size() < 1023) {
        const int c = std::fgetc(g_single.stream);
        if (c == EOF) break;
        if (keep_line_feed) {
            out += char(c);
            if (c == '\n') break;
            continue;
        }
        if (c == '\r' || c == '\n') {
            if (c == '\r') {
                const int next = std::fgetc(g_single.stream);
                if (next != '\n' && next != EOF) std::ungetc(next, g_single.stream);
            }
            break;
        }
        out += char(c);
    }
    return out;
}

FILE_BUILTIN(builtin_file_read_string)
{
    if (single_in(TEXT_READING)) value_set_string(result, single_read(false).c_str());
}

FILE_BUILTIN(builtin_file_read_real)
{
    if (!single_in(TEXT_READING)) return;
    double d = 0;
    if (std::fscanf(g_single.stream, "%lf", &d) != 1) d = 0;
    value_set_real(result, d);
}

FILE_BUILTIN(builtin_file_readln)
{
    if (single_in(TEXT_READING)) value_set_string(result, single_read(true).c_str());
}

FILE_BUILTIN(builtin_file_eof)
{
    if (single_in(TEXT_READING)) {
        // The end-of-file indicator is set by a read that meets the end: peek one character.
        const int c = std::fgetc(g_single.stream);
        if (c != EOF) std::ungetc(c, g_single.stream);
        value_set_bool(result, std::feof(g_single.stream) != 0);
    }
}

// Each write reaches the file at once: the player may end without closing it (the quit watchdog
// ends the process with `_exit`, which drops what a stream holds).
void single_write(const char* text)
{
    std::fputs(text, g_single.stream);
    std::fflush(g_single.stream);
}

FILE_BUILTIN(builtin_file_write_string)
{
    if (single_in(TEXT_WRITING)) single_write(arg_string(args, 0));
}

FILE_BUILTIN(builtin_file_write_real)
{
    if (single_in(TEXT_WRITING)) single_write(format_real(arg_double(args, 0)).c_str());
}

FILE_BUILTIN(builtin_file_writeln)
{
    if (single_in(TEXT_WRITING)) single_write(LINE_BREAK);
}

// ---- files and folders ----

FILE_BUILTIN(builtin_file_exists)
{
    const char* name = arg_string(args, 0);
    value_set_bool(result, file_exists_game(name) || file_exists_save(name));
}

FILE_BUILTIN(builtin_file_delete)
{
    const char* name = arg_string(args, 0);
    value_set_bool(result, file_exists_save(name) && file_delete_save(name));
}

FILE_BUILTIN(builtin_file_rename)
{
    const char* from = arg_string(args, 0);
    const char* to = arg_string(args, 1);
    bool ok = false;
    if (file_exists_save(from)) {
        const std::string a = path_resolve_save(from), b = path_resolve_save(to);
        ok = !a.empty() && !b.empty() && std::rename(a.c_str(), b.c_str()) == 0;
    }
    value_set_bool(result, ok);
}

FILE_BUILTIN(builtin_file_copy)
{
    value_set_real(result, FAILURE);
    const char* from = arg_string(args, 0);
    const char* to = arg_string(args, 1);
    const std::string source = path_resolve_existing(from);
    const std::string target = path_resolve_save(to);
    std::FILE* in = source.empty() ? nullptr : file_open_regular_for_reading(source.c_str());
    std::vector<uint8_t> whole;
    if (!in) {
        size_t size = 0;
        uint8_t* bytes = file_read_all_game(from, size);
        if (!bytes) {
            g_log_debug->print("file_copy: cannot open %s\n", from);
            return;
        }
        whole.assign(bytes, bytes + size);
        mem_free(bytes);
    }
    if (!target.empty()) {
        const std::string folder = path_directory_part(target);
        if (!folder.empty()) directory_create_recursive(folder.c_str());
    }
    // The copy is written beside the target and renamed over it, so a failed or interrupted copy
    // leaves the target as it was.
    FileReplacement out(target.empty() ? nullptr : target.c_str());
    if (!out.ok()) {
        g_log_debug->print("file_copy: cannot open %s\n", to);
        if (in) std::fclose(in);
        return;
    }
    bool ok = true;
    if (in) {
        char piece[65536];
        size_t n;
        while (ok && (n = std::fread(piece, 1, sizeof piece, in)) > 0) ok = out.write(piece, n);
        ok = ok && !std::ferror(in);
        std::fclose(in);
    } else if (!whole.empty()) {
        ok = out.write(whole.data(), whole.size());
    }
    ok = ok && out.commit();
    if (!ok) {
        g_log_debug->print("file_copy: cannot write %s\n", to);
        return;
    }
    value_set_real(result, 0);
}

FILE_BUILTIN(builtin_directory_exists)
{
    const char* name = arg_string(args, 0);
    const std::string save = path_resolve_save(name), game = path_resolve_game(name);
    const bool yes = (!save.empty() && directory_exists_plain(save.c_str())) ||
                     (!game.empty() && directory_exists_plain(game.c_str()));
    value_set_bool(result, yes);
}

FILE_BUILTIN(builtin_directory_create)
{
    const std::string path = path_resolve_save(arg_string(args, 0));
    value_set_bool(result, !path.empty() && directory_create_recursive(path.c_str()));
}

FILE_BUILTIN(builtin_directory_delete)
{
    const std::string path = path_resolve_save(arg_string(args, 0));
    if (!path.empty()) directory_delete_recursive(path.c_str());
}

// ---- directory listing ----

void find_drop() { g_find = {}; }

// Adds a name unless it is a dot entry or already listed.
void find_list_add(const std::string& name)
{
    if (name == "." || name == "..") return;
    for (const std::string& n : g_find.names)
        if (n == name) return;
    g_find.names.push_back(name);
}

void find_result_next(ScriptValue* result)
{
    if (g_find.active && g_find.index < g_find.names.size())
        value_set_string(result, g_find.names[g_find.index++].c_str());
    else
        value_set_string(result, "");
}

FILE_BUILTIN(builtin_file_find_first)
{
    find_drop();
    const char* mask = arg_string(args, 0);
    const int32_t bits = arg_int(args, 1);
    g_find.active = true;
    for (const std::string& pattern : {path_resolve_save(mask), path_resolve_game(mask)}) {
        if (pattern.empty()) continue;
        std::vector<std::string> names;
        file_find_first(names, pattern.c_str(), bits);
        for (const std::string& n : names) find_list_add(n);
    }
    find_result_next(result);
}

FILE_BUILTIN(builtin_file_find_next) { find_result_next(result); }

FILE_BUILTIN(builtin_file_find_close) { find_drop(); }

FILE_BUILTIN(builtin_file_attributes)
{
    // Folders count as present here.
    const char* name = arg_string(args, 0);
    for (const std::string& path : {path_resolve_save(name), path_resolve_game(name)}) {
        if (!path.empty() && (file_exists_plain(path.c_str()) || directory_exists_plain(path.c_str()))) {
            value_set_real(result, file_attributes_get(path.c_str()));
            return;
        }
    }
    value_set_real(result, 0);
}

// ---- file names ----

// The text up to and including the last separator; empty when there is none.
std::string folder_with_separator(const std::string& name)
{
    const size_t at = name.find_last_of("/\\");
    return at == std::string::npos ? std::string() : name.substr(0, at + 1);
}

FILE_BUILTIN(builtin_filename_name) { value_set_string(result, path_file_name(arg_string(args, 0)).c_str()); }

// The folder part with its trailing separator; for a bare name, the folder of the file it
// resolves to (empty when it exists on neither side).
std::string filename_folder(const char* name)
{
    std::string folder = folder_with_separator(name);
    if (folder.empty()) {
        const std::string path = path_resolve_existing(name);
        if (!path.empty()) folder = folder_with_separator(path);
    }
    return folder;
}

bool name_missing(const ScriptValue* args)
{
    if (value_kind(&args[0]) != VALUE_UNDEFINED) return false;
    runtime_error(NULL_NAME_TEXT, true);
    return true;
}

FILE_BUILTIN(builtin_filename_path)
{
    if (!name_missing(args)) value_set_string(result, filename_folder(arg_string(args, 0)).c_str());
}

FILE_BUILTIN(builtin_filename_dir)
{
    if (name_missing(args)) return;
    std::string folder = filename_folder(arg_string(args, 0));
    path_strip_trailing_separator(folder);
    value_set_string(result, folder.c_str());
}

FILE_BUILTIN(builtin_filename_drive) { value_set_string(result, path_drive_part(arg_string(args, 0)).c_str()); }

FILE_BUILTIN(builtin_filename_ext) { value_set_string(result, path_extension(arg_string(args, 0)).c_str()); }

FILE_BUILTIN(builtin_filename_change_ext)
{
    const std::string path = arg_string(args, 0);
    const std::string ext = arg_string(args, 1);
    const size_t dot = path.rfind('.');
    std::string out;
    if (dot != std::string::npos)
        out = path.substr(0, dot) + ext;
    else
        out = path + (!ext.empty() && ext[0] != '.' ? "." : "") + ext;
    value_set_string(result, out.c_str());
}

FILE_BUILTIN(builtin_file_full_path) { value_set_string(result, path_full(arg_string(args, 0)).c_str()); }

// ---- programs and parameters ----

FILE_BUILTIN(builtin_execute_program)
{
    const char* program = arg_string(args, 0);
    const char* arguments = arg_string(args, 1);
    const bool wait = arg_bool(args, 2);
    if (process_run(program, arguments, nullptr, wait)) {
        value_set_real(result, 0);
    } else {
        g_log_debug->print("execute_program: cannot run %s\n", program);
        value_set_real(result, FAILURE);
    }
}

FILE_BUILTIN(builtin_execute_shell)
{
    const char* file = arg_string(args, 0);
    if (shell_execute(file, arg_string(args, 1), nullptr)) {
        value_set_real(result, 0);
    } else {
        g_log_debug->print("execute_shell: cannot open %s\n", file);
        value_set_real(result, FAILURE);
    }
}

FILE_BUILTIN(builtin_parameter_count)
{
    value_set_real(result, g_command_line_tokens ? double(g_command_line_tokens->size()) : 0.0);
}

FILE_BUILTIN(builtin_parameter_string)
{
    const int32_t i = arg_int(args, 0);
    const bool inside = g_command_line_tokens && i >= 0 && size_t(i) < g_command_line_tokens->size();
    value_set_string(result, inside ? (*g_command_line_tokens)[size_t(i)].c_str() : "");
}

// ---- placeholders and the zip built-in ----

void not_available(const char* name) { g_log_debug->print("%s: not available\n", name); }

FILE_BUILTIN(builtin_http_get)
{
    not_available("http_get");
    value_set_real(result, FAILURE);
}

FILE_BUILTIN(builtin_http_get_file)
{
    not_available("http_get_file");
    value_set_real(result, FAILURE);
}

FILE_BUILTIN(builtin_http_post_string)
{
    not_available("http_post_string");
    value_set_real(result, FAILURE);
}

FILE_BUILTIN(builtin_http_request)
{
    not_available("http_request");
    value_set_real(result, FAILURE);
}

FILE_BUILTIN(builtin_http_empty_text)
{
    not_available("http_empty_text");
    value_set_string(result, "");
}

FILE_BUILTIN(builtin_file_nothing) {}

FILE_BUILTIN(builtin_zip_unzip)
{
    const char* archive = arg_string(args, 0);
    std::string path = path_resolve_existing(archive);
    if (path.empty()) path = path_resolve_save(archive);
    const std::string target = path_resolve_save(arg_string(args, 1));
    value_set_real(result, target.empty() ? 0 : zip_extract_to_folder(path.c_str(), target.c_str(), 0, 0, nullptr));
}

struct Registration {
    const char* name;
    BuiltinFunction function;
    int32_t argc;
};

const Registration FILES[] = {
    {"file_bin_open", builtin_file_bin_open, 2},
    {"file_bin_rewrite", builtin_file_bin_rewrite, 1},
    {"file_bin_close", builtin_file_bin_close, 1},
    {"file_bin_position", builtin_file_bin_position, 1},
    {"file_bin_size", builtin_file_bin_size, 1},
    {"file_bin_seek", builtin_file_bin_seek, 2},
    {"file_bin_read_byte", builtin_file_bin_read_byte, 1},
    {"file_bin_write_byte", builtin_file_bin_write_byte, 2},
    {"file_text_open_from_string", builtin_file_text_open_from_string, 1},
    {"file_text_open_read", builtin_file_text_open_read, 1},
    {"file_text_open_write", builtin_file_text_open_write, 1},
    {"file_text_open_append", builtin_file_text_open_append, 1},
    {"file_text_close", builtin_file_text_close, 1},
    {"file_text_read_string", builtin_file_text_read_string, 1},
    {"file_text_read_real", builtin_file_text_read_real, 1},
    {"file_text_readln", builtin_file_text_readln, 1},
    {"file_text_eof", builtin_file_text_eof, 1},
    {"file_text_eoln", builtin_file_text_eoln, 1},
    {"file_text_write_string", builtin_file_text_write_string, 2},
    {"file_text_write_real", builtin_file_text_write_real, 2},
    {"file_text_writeln", builtin_file_text_writeln, 1},
    {"file_open_read", builtin_file_open_read, 1},
    {"file_open_append", builtin_file_open_append, 1},
    {"file_open_write", builtin_file_open_write, 1},
    {"file_close", builtin_file_close, 0},
    {"file_read_string", builtin_file_read_string, 0},
    {"file_read_real", builtin_file_read_real, 0},
    {"file_readln", builtin_file_readln, 0},
    {"file_eof", builtin_file_eof, 0},
    {"file_write_string", builtin_file_write_string, 1},
    {"file_write_real", builtin_file_write_real, 1},
    {"file_writeln", builtin_file_writeln, 0},
    {"file_exists", builtin_file_exists, 1},
    {"file_delete", builtin_file_delete, 1},
    {"file_rename", builtin_file_rename, 2},
    {"file_copy", builtin_file_copy, 2},
    {"directory_exists", builtin_directory_exists, 1},
    {"directory_create", builtin_directory_create, 1},
    {"directory_delete", builtin_directory_delete, 1},
    {"file_find_first", builtin_file_find_first, 2},
    {"file_find_next", builtin_file_find_next, 0},
    {"file_find_close", builtin_file_find_close, 0},
    {"file_attributes", builtin_file_attributes, 2},
    {"filename_name", builtin_filename_name, 1},
    {"filename_path", builtin_filename_path, 1},
    {"filename_dir", builtin_filename_dir, 1},
    {"filename_drive", builtin_filename_drive, 1},
    {"filename_ext", builtin_filename_ext, 1},
    {"filename_change_ext", builtin_filename_change_ext, 2},
    {"execute_program", builtin_execute_program, 3},
    {"execute_shell", builtin_execute_shell, 2},
    {"parameter_count", builtin_parameter_count, 0},
    {"parameter_string", builtin_parameter_string, 1},
    {"file_full_path", builtin_file_full_path, 1},
};

const Registration AFTER_INI[] = {
    {"http_get", builtin_http_get, 1},
    {"http_get_file", builtin_http_get_file, 2},
    {"http_post_string", builtin_http_post_string, 2},
    {"http_request", builtin_http_request, 4},
    {"http_empty_text", builtin_http_empty_text, 0},
    {"file_nothing", builtin_file_nothing, 1},
    {"json_encode", builtin_json_encode, 1},
    {"json_decode", builtin_json_decode, 1},
    {"zip_unzip", builtin_zip_unzip, 2},
    {"csv_load", builtin_csv_load, 1},
};

void close_all(bool write_back)
{
    for (BinarySlot& s : g_binary) {
        if (s.handle) {
            if (!write_back) s.handle->write_back = false;
            file_handle_close(s.handle);
        }
        s = {};
    }
    for (TextSlot& s : g_text) {
        if (s.handle) {
            if (!write_back) s.handle->write_back = false;
            file_handle_close(s.handle);
        }
        s = {};
    }
    single_close();
    find_drop();
}

}  // namespace

void file_slots_free() { close_all(true); }

void file_builtins_register()
{
    close_all(false);
    ini_builtins_reset();
    for (const Registration& r : FILES) builtin_register(r.name, r.function, r.argc);
    ini_builtins_register();
    for (const Registration& r : AFTER_INI) builtin_register(r.name, r.function, r.argc);
}
