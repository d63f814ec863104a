// io/ini_builtins.cpp: the script built-ins over one open INI document.
#include "io/ini_builtins.h"

#include <charconv>
#include <string>

#include "io/ini_file.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/value.h"

// Gives scripts one INI document at a time, held in a single global pointer that the built-ins
// share. The two opening built-ins flush and destroy the document already held, then install their
// own. Reads, writes, tests and deletes fetch it through document(), which raises a runtime error
// and hands back null when nothing is open, so that reads answer their fallback and tests answer
// false. Edits are made in memory, and closing or replacing the document lets ini_to_text save a
// changed one that came from a file.
IniFile* g_ini_document = nullptr;

namespace {

const char* const NO_DOCUMENT_TEXT = "No INI file is open";

#define INI_BUILTIN(name)                                                                       \
    void name([[maybe_unused]] ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, \
              [[maybe_unused]] const ScriptValue* args)

// Callers must test the result: when runtime_error returns, the pointer handed back is still null.
IniFile* document()
{
    if (!g_ini_document) runtime_error(NO_DOCUMENT_TEXT, false);
    return g_ini_document;
}

// Closes the open document, writing it back when it changed.
void close_open()
{
    if (!g_ini_document) return;
    // Called for its side effect, the save; the text it returns is dropped. It must come before
    // ini_close, which discards unsaved changes.
    ini_to_text(g_ini_document);
    ini_close(g_ini_document);
    g_ini_document = nullptr;
}

INI_BUILTIN(builtin_ini_open_from_string)
{
    // A non-string argument counts as an empty text, so the old document is still closed and an
    // empty one replaces it.
    const char* text = value_kind(&args[0]) == VALUE_STRING ? arg_string(args, 0) : "";
    close_open();
    g_ini_document = ini_open_text(text);
}

INI_BUILTIN(builtin_ini_open)
{
    // Returning before close_open keeps the current document open when the argument is not a
    // string or is empty.
    if (value_kind(&args[0]) != VALUE_STRING) return;
    const char* name = arg_string(args, 0);
    if (!*name) return;
    close_open();
    g_ini_document = ini_open(name, 0);
}

INI_BUILTIN(builtin_ini_close)
{
    if (!g_ini_document) {
        value_set_string(result, "");
        return;
    }
    // Taken while the document still exists; the same call saves a changed document that has a
    // file name.
    const std::string text = ini_to_text(g_ini_document);
    ini_close(g_ini_document);
    g_ini_document = nullptr;
    value_set_string(result, text.c_str());
}

INI_BUILTIN(builtin_ini_read_string)
{
    const char* fallback = arg_string(args, 2);
    IniFile* ini = document();
    const std::string* v = ini ? ini_find_key(ini, arg_string(args, 0), arg_string(args, 1)) : nullptr;
    value_set_string(result, v ? v->c_str() : fallback);
}

INI_BUILTIN(builtin_ini_read_real)
{
    const double fallback = arg_double(args, 2);
    IniFile* ini = document();
    const std::string* v = ini ? ini_find_key(ini, arg_string(args, 0), arg_string(args, 1)) : nullptr;
    value_set_real(result, v ? ini_text_to_double(v->c_str()) : fallback);
}

// A write answers true when the value is stored and a delete true when the key or section was
// found and removed, so that a game can test its save; without a document both answer false.
INI_BUILTIN(builtin_ini_write_string)
{
    IniFile* ini = document();
    value_set_bool(result, ini && ini_write_string(ini, arg_string(args, 0), arg_string(args, 1), arg_string(args, 2)));
}

INI_BUILTIN(builtin_ini_write_real)
{
    // The shortest text that reads back as the same real.
    char text[256];
    // to_chars writes no terminator, so one byte of the buffer is held back for it. 0.1 gives
    // "0.1".
    const auto r = std::to_chars(text, text + sizeof text - 1, arg_double(args, 2));
    *r.ptr = '\0';
    if (IniFile* ini = document()) ini_write_string(ini, arg_string(args, 0), arg_string(args, 1), text);
}

INI_BUILTIN(builtin_ini_key_exists)
{
    IniFile* ini = document();
    value_set_bool(result, ini && ini_find_key(ini, arg_string(args, 0), arg_string(args, 1)));
}

INI_BUILTIN(builtin_ini_section_exists)
{
    IniFile* ini = document();
    value_set_bool(result, ini && ini_section_find(ini, arg_string(args, 0)));
}

INI_BUILTIN(builtin_ini_key_delete)
{
    IniFile* ini = document();
    value_set_bool(result, ini && ini_key_delete(ini, arg_string(args, 0), arg_string(args, 1)));
}

INI_BUILTIN(builtin_ini_section_delete)
{
    IniFile* ini = document();
    value_set_bool(result, ini && ini_section_delete(ini, arg_string(args, 0)));
}

}  // namespace

void ini_builtins_reset()
{
    ini_close(g_ini_document);
    // Cleared so that later built-ins find no document instead of a destroyed one.
    g_ini_document = nullptr;
}

void ini_builtins_register()
{
    // The number equals how many arguments the function reads from args, which it indexes without
    // a check of its own; keep the two in step.
    builtin_register("ini_open_from_string", builtin_ini_open_from_string, 1);
    builtin_register("ini_open", builtin_ini_open, 1);
    builtin_register("ini_close", builtin_ini_close, 0);
    builtin_register("ini_read_string", builtin_ini_read_string, 3);
    builtin_register("ini_read_real", builtin_ini_read_real, 3);
    builtin_register("ini_write_string", builtin_ini_write_string, 3);
    builtin_register("ini_write_real", builtin_ini_write_real, 3);
    builtin_register("ini_key_exists", builtin_ini_key_exists, 2);
    builtin_register("ini_section_exists", builtin_ini_section_exists, 1);
    builtin_register("ini_key_delete", builtin_ini_key_delete, 2);
    builtin_register("ini_section_delete", builtin_ini_section_delete, 1);
}
