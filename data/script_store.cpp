// data/script_store.cpp: scripts: their records, the SCPT chunk, the script store and calling a script by index.
#include "data/script_store.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "data/bytecode_link.h"
#include "data/load_error.h"
#include "data/post_load.h"
#include "runtime/builtin_args.h"
#include "runtime/error.h"
#include "runtime/format_flags.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "vm/code_object.h"
#include "vm/code_run.h"
#include "vm/interp.h"

// Reads script records into a table addressed by script index, puts the native entries behind
// them, binds the records to runnable code and calls scripts by index. g_native_scripts and its
// count must be set before script_load_chunk, which sizes the table for both kinds.
// scripts_post_load then binds the records, runs the global init code and, under the collector,
// the scripts whose code starts at offset 0. script_call picks the way to run from what loading
// and binding left in the record. Failure texts of binding and of runs travel through
// g_script_error_text.
const NativeScriptEntry* g_native_scripts = nullptr;
int32_t g_native_script_count = 0;
// records and names are parallel arrays, so both must be moved and resized together. An empty slot
// has null in both.
ScriptTable g_script_table;

namespace {

// The name a script record gets at construction from the SCPT reader; the store keeps
// the real name in its own array.
constexpr const char* SCRIPT_DEFAULT_NAME = "<script>";

// Releases the old text before making the new one, so the argument must not point into
// g_script_error_text; script_call formats into a local buffer first for this reason.
void script_error_text_set(const char* text)
{
    text_release(g_script_error_text);
    g_script_error_text = text_object_create(text);
}

// Entries below the new count keep their pointers, those beyond it are destroyed, and new slots
// start as null. Going from 5 to 3 moves entries 0 to 2 and frees 3 and 4. A count of 0 still
// allocates one slot per array.
void table_resize(int32_t count)
{
    ScriptTable& t = g_script_table;
    Script** records = new Script*[size_t(count > 0 ? count : 1)]();
    char** names = new char*[size_t(count > 0 ? count : 1)]();
    for (int32_t i = 0; i < t.count; ++i) {
        if (i < count) {
            records[i] = t.records[i];
            names[i] = t.names[i];
        } else {
            delete t.records[i];
            mem_free(t.names[i]);
        }
    }
    delete[] t.records;
    delete[] t.names;
    t.records = records;
    t.names = names;
    t.count = count;
    t.capacity = count;
}

}  // namespace

// Keeps the pointer without copying, so the text must outlive the script or be replaced in time.
Script::Script(const char* script_name) : name(script_name ? script_name : "") {}

// The script owns its code object and source text. The name and the native entries are borrowed
// and are not freed here.
Script::~Script()
{
    delete code;
    mem_free(source);
}

// A record is two 32-bit words: the offset of the name, then a code index or the offset of the
// source text, depending on the format flags. What the script held before is dropped once the name
// has been read, so a used Script can be loaded again. The name is left pointing at the text
// image_text answered.
bool script_load_record(Script* s, const ImageRegion& image, uint32_t record)
{
    if (!image_has(image.image_size, record, 8)) return load_error_set("a script record lies outside the file");
    const char* name;
    if (!image_text(image.image, image.image_size, image_load_u32(image.image + record), name) )
        return load_error_set("the name of a script lies outside the file");
    s->name = name ? name : "";
    delete s->code;
    s->code = nullptr;
    mem_free(s->source);
    s->source = nullptr;
    s->native_code = nullptr;
    s->native_script = nullptr;
    s->code_index = -1;
    const uint32_t word = image_load_u32(image.image + record + 4);
    if (g_format.code_present || g_format.code_precompiled) {
        s->code_index = int32_t(word);
    } else {
        const char* text;
        if (!image_text(image.image, image.image_size, word, text))
            return load_error_set("the source text of script %s lies outside the file", s->name);
        s->source = cstring_dup(text ? text : "");
    }
    return true;
}

bool script_load_chunk(const ImageRegion& r)
{
    uint32_t count;
    if (!region_u32(r, 0, count)) return load_error_set("SCPT chunk too short for its count");
    if (!r.has(4, uint64_t(count) * 4))
        return load_error_set("SCPT chunk lists %u scripts but holds room for %u", count, (r.length - 4) / 4);
    // Added in 64 bits so that a huge count from the file cannot wrap before the limit is checked.
    const int64_t total = int64_t(count) + g_native_script_count;
    if (total > INT32_MAX / 2) return load_error_set("SCPT chunk lists too many scripts");
    table_resize(int32_t(total));
    ScriptTable& t = g_script_table;
    for (uint32_t i = 0; i < count; ++i) {
        delete t.records[i];
        t.records[i] = nullptr;
        mem_free(t.names[i]);
        t.names[i] = nullptr;
        const uint32_t offset = image_load_u32(r.data() + 4 + 4 * uint64_t(i));
        // The slot stays null instead of being closed up, so later scripts keep their indices.
        if (offset == 0) continue;
        Script* s = new Script(SCRIPT_DEFAULT_NAME);
        // Stored before the record is read, so that after a failed load the table still owns the
        // script and a later resize or clear frees it.
        t.records[i] = s;
        if (!script_load_record(s, r, offset)) return false;
        t.names[i] = cstring_dup(s->name);
        // Points the script at the table's own copy of the name, which lives as long as the slot
        // does.
        s->name = t.names[i];
    }
    for (int32_t j = 0; j < g_native_script_count; ++j) {
        // Native scripts follow those of the chunk: with 3 chunk scripts and 2 native ones, the
        // native ones get indices 3 and 4.
        const int32_t i = int32_t(count) + j;
        const NativeScriptEntry& e = g_native_scripts[j];
        delete t.records[i];
        mem_free(t.names[i]);
        t.names[i] = cstring_dup(e.name ? e.name : "");
        Script* s = new Script(t.names[i]);
        // The entry is referenced, not copied, so the g_native_scripts array must outlive the
        // table's records.
        s->native_script = &e;
        s->flag = e.flag;
        t.records[i] = s;
    }
    return true;
}

bool script_bind_code(Script* s)
{
    if (s->native_script) return true;
    if (g_format.code_precompiled) {
        // An index outside the entry table binds to null and still counts as success; script_call
        // then finds nothing to run and answers 1.
        s->native_code = (s->code_index >= 0 && s->code_index < g_native_code_entry_count && g_native_code_entries)
                             ? &g_native_code_entries[s->code_index]
                             : nullptr;
        return true;
    }
    if (!g_format.code_present) {
        script_error_text_set("the game has no byte code");
        return false;
    }
    std::string why;
    CodeObject* code = nullptr;
    if (!code_object_init(code, s->code_index, 0, why)) {
        script_error_text_set(why.c_str());
        return false;
    }
    // The old code object goes only after the new one was built, so a failed bind leaves the
    // earlier code in place.
    delete s->code;
    s->code = code;
    return true;
}

Script* script_get(int32_t index)
{
    if (index < 0 || index >= g_script_table.count) return nullptr;
    return g_script_table.records[index];
}

bool script_exists(int32_t index) { return script_get(index) != nullptr; }

const char* script_name(int32_t index)
{
    if (index < 0 || index >= g_script_table.count || !g_script_table.names[index]) return g_shared_empty_text;
    return g_script_table.names[index];
}

int32_t script_count() { return g_script_table.count; }

int32_t script_find(const char* name)
{
    if (!name) return -1;
    // Searches from the end, so among equal names the highest index wins, and a native script
    // hides a chunk script of the same name.
    for (int32_t i = g_script_table.count - 1; i >= 0; --i)
        if (g_script_table.names[i] && std::strcmp(g_script_table.names[i], name) == 0) return i;
    return -1;
}

Script* script_find_by_code(int32_t code_index)
{
    for (int32_t i = 0; i < g_script_table.count; ++i) {
        Script* s = g_script_table.records[i];
        if (s && s->code && s->code->index == code_index) return s;
    }
    return nullptr;
}

// Several scripts can share one block of byte code, each starting at its own offset. This finds
// the script that starts at offset 0 of the block the named script lies in, which may be the named
// script itself.
Script* script_find_container(const char* name)
{
    const Script* named = script_get(script_find(name));
    if (!named || !named->code || !named->code->record) return nullptr;
    const uint8_t* bytes = named->code->record->bytes;
    for (int32_t i = g_script_table.count - 1; i >= 0; --i) {
        Script* s = g_script_table.records[i];
        if (s && s->code && s->code->record && s->code->start_offset == 0 && s->code->record->bytes == bytes)
            return s;
    }
    return nullptr;
}

const char* script_text(const Script* s) { return s && s->source ? s->source : g_shared_empty_text; }

void script_store_clear()
{
    table_resize(0);
    // table_resize(0) has freed the entries but left fresh one-slot arrays, which must go before
    // the table is reset.
    delete[] g_script_table.records;
    delete[] g_script_table.names;
    g_script_table = ScriptTable{};
}

void script_store_free() { script_store_clear(); }

// Answers 0 for an index without a script or a byte code run that raised an error, otherwise 1,
// even when there was nothing to run. The arguments are cleared in each of these cases, so the
// caller must not release them again. A null args counts as no arguments.
int32_t script_call(int32_t index, ScriptObject* self, ScriptObject* other, int32_t argc, ScriptValue* result,
                    ScriptValue* args)
{
    if (argc < 0 || !args) argc = 0;
    // Kept so that a script calling another gets its own arguments back when the inner call
    // returns.
    ScriptValue* const saved_args = g_script_args;
    const int32_t saved_argc = g_script_argc;
    int32_t answer = 0;
    Script* s = script_get(index);
    if (s) {
        answer = 1;
        CodeObject* code = s->code;
        const bool nothing_to_run =
            code && (code->native_entry || !code->record || code->record->length == 0);
        if (!nothing_to_run) {
            g_script_args = args;
            g_script_argc = argc;
            if (code) {
                // Reset first, so that an error left from earlier is not blamed on this run.
                g_error_happened = 0;
                // The run copies the arguments; they stay this call's to release.
                code_run_with_arguments(self, other, code, result, argc, args);
                if (g_error_happened) {
                    char text[1024];
                    const char* why = g_script_error_text && g_script_error_text->text ? g_script_error_text->text
                                                                                       : "the script failed";
                    std::snprintf(text, sizeof text, "In script %s: %s", script_name(index), why);
                    script_error_text_set(text);
                    answer = 0;
                }
            } else if (s->native_script && s->native_script->function) {
                ScriptValue* pointers_small[16];
                // Native functions take an array of pointers to the values. Up to 16 fit on the
                // stack; a call with 17 allocates the array.
                ScriptValue** pointers = argc <= 16 ? pointers_small : new ScriptValue*[size_t(argc)];
                for (int32_t i = 0; i < argc; ++i) pointers[i] = &args[i];
                s->native_script->function(self, other, result, argc, pointers);
                if (pointers != pointers_small) delete[] pointers;
            } else if (s->native_code && s->native_code->function) {
                s->native_code->function(self, other);
            }
        }
    }
    // The caller handed the arguments over: they are released whatever happened above.
    for (int32_t i = 0; i < argc; ++i) value_clear(&args[i]);
    g_script_args = saved_args;
    g_script_argc = saved_argc;
    return answer;
}

// Both hooks may stay null. The wait hook is called once before the first start-up run, this one
// before each run.
void (*g_script_run_service)() = nullptr;
void (*g_script_start_wait)() = nullptr;

bool scripts_post_load()
{
    for (int32_t i = 0; i < g_script_table.count; ++i) {
        Script* s = g_script_table.records[i];
        // All scripts are bound before any code runs, so code run below can call a script of any
        // index.
        if (!s || script_bind_code(s)) continue;
        char text[1024];
        std::snprintf(text, sizeof text, "The code of script %s cannot be used: %s", script_name(i),
                      g_script_error_text && g_script_error_text->text ? g_script_error_text->text : "");
        error_show(text, true);
        return false;
    }
    if (!global_init_code_run()) return false;
    if (g_gc_enabled) {
        if (g_script_start_wait) g_script_start_wait();
        for (int32_t i = 0; i < g_script_table.count; ++i) {
            Script* s = g_script_table.records[i];
            // Scripts starting at another offset share a block with one that starts at 0 and are
            // not run by themselves here.
            if (!s || !s->code || s->code->start_offset != 0) continue;
            // A debugger holding the start is serviced between the runs.
            if (g_script_run_service) g_script_run_service();
            ScriptValue result;
            value_init_unset(&result);
            script_call(i, g_global_object, g_global_object, 0, &result, nullptr);
            value_clear(&result);
        }
    }
    return true;
}
