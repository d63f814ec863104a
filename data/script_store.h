// data/script_store.h: scripts: their records, the SCPT chunk, the script store and calling a script by index.
#pragma once
#include <cstdint>

#include "data/data_image.h"

class CodeObject;
struct NativeCodeEntry;
struct ScriptObject;
struct ScriptValue;

/// A script supplied by the build as native code: called with (self, other, result, argument
/// count, pointers to each argument).
struct NativeScriptEntry {
    const char* name = nullptr;
    void (*function)(ScriptObject* self, ScriptObject* other, ScriptValue* result, int32_t argc,
                     ScriptValue** args) = nullptr;
    int32_t flag = 0;
};
/// The build-time native scripts, appended to the store after the file's scripts (none by default).
extern const NativeScriptEntry* g_native_scripts;
extern int32_t g_native_script_count;

/// A named unit of game code, called as function id 100000 + its index.
class Script {
public:
    explicit Script(const char* name);
    virtual ~Script();
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    CodeObject* code = nullptr;                      ///< owned; made by script_bind_code
    const NativeCodeEntry* native_code = nullptr;    ///< precompiled mode: the code index's entry
    const NativeScriptEntry* native_script = nullptr;  ///< a build-time native script
    int32_t code_index = -1;   ///< the CODE entry index (byte code or precompiled mode)
    char* source = nullptr;    ///< owned source text when the file has no code
    const char* name = "";     ///< the name given at construction (not owned)
    int32_t flag = 0;          ///< kept from the native-script table
};

/// Scripts by index, with a parallel array of owned names. Slots may be null.
struct ScriptTable {
    Script** records = nullptr;
    char** names = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
extern ScriptTable g_script_table;

/// Fills a script from the SCPT record at image offset `record`. False (load error set)
/// when the record or its texts lie outside the image.
bool script_load_record(Script* script, const ImageRegion& image, uint32_t record);
/// The SCPT reader.
bool script_load_chunk(const ImageRegion& chunk);
/// Makes the script's code object (or finds its native entry). False when the script's
/// code cannot be made.
bool script_bind_code(Script* script);

Script* script_get(int32_t index);
bool script_exists(int32_t index);
/// The store's name, or the shared empty text.
const char* script_name(int32_t index);
int32_t script_count();
/// Index of the last script with exactly that name; -1 when none.
int32_t script_find(const char* name);
/// The first script whose code object has that code index; null when none.
Script* script_find_by_code(int32_t code_index);
/// The script (searched from the last back) whose code starts at offset 0 and shares its byte
/// code with the named script's code: the unit that defines that function. Null when none.
Script* script_find_container(const char* name);
/// The script's source text when it holds one, else the empty text.
const char* script_text(const Script* script);

void script_store_clear();
void script_store_free();

/// Runs script `index` for self and other with `argc` arguments; the result goes to
/// `result`. The argument values are released (left undefined) on every path, whether the
/// script ran, failed or does not exist. Answers 1 on success, 0 when there is no such
/// script or the run failed (the error text is then in g_script_error_text).
int32_t script_call(int32_t index, ScriptObject* self, ScriptObject* other, int32_t argc, ScriptValue* result,
                    ScriptValue* args);

/// The post-load step: binds every script's code, then runs the global-init code and,
/// under generational collection, the script bodies. False after an aborting error
/// naming the first script whose code cannot be bound.
bool scripts_post_load();

/// Called between the post-load script runs (the debugger link services its connection there);
/// null: nothing is called.
extern void (*g_script_run_service)();
/// Called once before the post-load script runs of generational collection: a debugger link that
/// holds the start keeps the game there until it lets it go. Null: nothing is called.
extern void (*g_script_start_wait)();
