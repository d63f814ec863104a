// vm/code_object.h: code records and code objects (one per runnable code entry), the code table and the per-code local names.
//
// A CodeRecord holds a code's bytes (in place in the loaded file image, or owned
// when the code was made in memory), the operand-stack shapes its check worked out
// and the pre-decoded handler arrays built once before its first run. Every code is
// checked when its object is made: each instruction must end inside the code, every
// opcode shape must be one the interpreter knows, every branch must land on an
// instruction start or at the very end, and every instruction must find the stack
// items its word declares (vm/check/code_verifier.h). The interpreter relies on this.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/value.h"

struct TextObject;
struct CodeLocalsView;
struct CodeShapes;

/// One instruction as the dispatch loop reads it, made once per code by vm_predecode.
struct DecodedInstruction {
    uint32_t word = 0;     ///< the instruction word
    int32_t offset = 0;    ///< byte offset of the word in the code
    uint32_t aux = 0;      ///< branches: the target's instruction index; else the first operand word (or 0)
    uint8_t handler = 0;   ///< opcode, or a specialised handler number
};

/// The bytes of one code and its pre-decoded arrays; also used as a debug line
/// table (bytes = pairs {code offset, source position}, length = their byte size).
class CodeRecord {
public:
    CodeRecord() = default;
    virtual ~CodeRecord();
    CodeRecord(const CodeRecord&) = delete;
    CodeRecord& operator=(const CodeRecord&) = delete;

    int32_t length = 0;               ///< bytes of byte code
    uint32_t locals_count = 0;        ///< local-variable slots the code needs
    uint32_t argument_word = 0;       ///< argument count in bits 0-12, flags in bits 13-15
    const uint8_t* bytes = nullptr;   ///< the byte code (not owned unless `owns_bytes`)
    bool owns_bytes = false;          ///< bytes is a tracked allocation freed with the record
    uint8_t* handlers = nullptr;      ///< handler number per instruction, plus one spare entry
    int32_t* instruction_index = nullptr;  ///< per 4-byte position: the instruction starting there
    int32_t instruction_count = 0;
    DecodedInstruction* decoded = nullptr;  ///< per instruction, plus the end entry (HANDLER_END)
    CodeShapes* shapes = nullptr;     ///< owned: the stack shape before each instruction (null for line tables)
};

/// What a code object does when run.
enum CodeKind : int32_t {
    CODE_KIND_NONE = 0,      ///< 0 or less: nothing runs
    CODE_KIND_BYTECODE = 1,  ///< byte code (or a native entry in precompiled mode)
    CODE_KIND_BYTECODE_FLAGGED = 2,  ///< byte code made with kind flag 1; runs as CODE_KIND_BYTECODE
    CODE_KIND_STORED = 3,    ///< a run yields the stored value
};

/// Native function record of precompiled mode: {name, function of (self, other)}.
struct NativeCodeEntry {
    const char* name = nullptr;
    void (*function)(struct ScriptObject* self, struct ScriptObject* other) = nullptr;
};

/// Counts code objects made and destroyed: a cache of code objects found by index stays valid
/// while it is unchanged.
extern uint32_t g_code_object_generation;

/// One runnable code: an event handler, script, creation code or global-code block.
class CodeObject {
public:
    CodeObject() { ++g_code_object_generation; }
    virtual ~CodeObject();
    CodeObject(const CodeObject&) = delete;
    CodeObject& operator=(const CodeObject&) = delete;

    CodeObject* next = nullptr;           ///< global list of listed code objects, newest first
    int32_t kind = CODE_KIND_BYTECODE;
    uint8_t valid = 0;                    ///< 1 after construction
    const char* debug_text = nullptr;     ///< source text for line numbers (null: none)
    ScriptValue stored_value{};           ///< result of a kind-3 code
    CodeRecord* record = nullptr;         ///< owned; null when the code entry does not exist
    CodeRecord* line_table = nullptr;     ///< owned debug line table; null without debug data
    const char* debug_text_copy = nullptr;
    const char* name = "";                ///< the entry's name (in the file image, or owned_name)
    int32_t index = -1;                   ///< code index; below 0: not in the global list
    const NativeCodeEntry* native_entry = nullptr;
    uint8_t unlisted = 0;                 ///< when set, the destructor leaves the global list alone
    int32_t start_offset = 0;             ///< where this entry's code starts inside its bytes
    int32_t start_index = -1;             ///< the instruction index of start_offset once pre-decoded (-1 before)
    int32_t call_room = 0;                ///< bytes a script call needs below its arguments (set with start_index)
    int32_t stack_bytes = 0;              ///< its deepest operand stack in bytes (set with start_index)
    int32_t frame_locals = 1;             ///< local slots a call keeps on the stack (set with start_index)
    int32_t locals_count = 0;
    int32_t argument_count = 0;           ///< bits 0-12 of the argument word
    int32_t flags = 0;                    ///< bits 13-15 of the argument word
    std::string owned_name;               ///< the name when the code was made in memory
    uint8_t check_deferred = 0;           ///< made before its old byte code was converted: checked after
};

/// Flags of a code object (bits 13-15 of its argument word).
enum : int32_t {
    CODE_FLAG_ARGUMENTS_OBJECT = 1,  ///< a call as a function value builds an arguments object
    CODE_FLAG_LOCALS_SURVIVE = 2,    ///< a locals container made for such a call survives the return
    CODE_FLAG_NO_LOCALS = 4,         ///< runs without a locals container
};

/// Head and count of the global list of listed code objects.
extern CodeObject* g_code_list_head;
extern int32_t g_code_list_count;

/// Native entries by code index in precompiled mode (owned by the loader).
extern const NativeCodeEntry* g_native_code_entries;
extern int32_t g_native_code_entry_count;

// ---------------------------------------------------------------------------
// Checking and pre-decoding.
// ---------------------------------------------------------------------------

/// Checks a code of the loaded game before it may run (the check of vm/check/code_check.h): a
/// call by function id starts a try block when the built-in registry's entry under that id is the
/// try built-in.
[[nodiscard]] bool code_check(const uint8_t* bytes, int32_t length, int32_t start, CodeShapes& shapes,
                              std::string& why);
/// The same when the shapes are not wanted.
[[nodiscard]] bool code_check(const uint8_t* bytes, int32_t length, int32_t start, std::string& why);

/// Checks every listed code object whose check was deferred (made from old byte code before the
/// loader converted it). False, with `why` naming the code and the fault, at the first that fails.
[[nodiscard]] bool code_objects_check_deferred(std::string& why);

/// Builds the record's handler and instruction-index arrays once (the record must
/// have passed code_check). The translated form puts specialised handlers in place of
/// the instructions' own (a store to a local, a direct call, a compare fused with the
/// branch after it); each falls back to the instruction's own rules off its fast path.
void vm_predecode(CodeRecord* record);

/// Gives every fused handler of a pre-decoded record (one that runs several instructions in
/// one step) back to its first instruction's own handler, so that a word patched into the code
/// (a breakpoint) is always reached by the loop.
void vm_decoded_unfuse(CodeRecord* record);

/// Whether no instruction of the record can reach the locals of the function running it: no
/// local or scope-chain variable, no argument of an outer level, no variable named through the
/// stack, no built-in or value call, no with-block. Such code, declaring no locals, needs no
/// local slot at all when called.
bool vm_code_reaches_no_locals(const CodeRecord* record);

/// When set, vm_predecode keeps every instruction's own handler: the plain reference form
/// that the translated form is checked against. Read when a record is first pre-decoded.
extern bool g_vm_plain_handlers;

/// Handler numbers beyond the 32 opcodes (the specialised handlers of vm/opcodes.inc).
enum : uint8_t {
#define VM_OP(name, number, mnemonic, operation)
#define VM_SPECIAL(name, number, operation) HANDLER_##name = number,
#include "vm/opcodes.inc"
#undef VM_SPECIAL
#undef VM_OP
    HANDLER_COUNT
};

// ---------------------------------------------------------------------------
// Construction and the code table.
// ---------------------------------------------------------------------------

/// Makes the code object of CODE entry `code_index` of the loaded data file (kind
/// flag 1 gives kind 2, anything else kind 1). An index outside the entries gives a
/// code object without a record. False, with `why` set, when the entry's byte code
/// fails code_check: the caller reports a load error; `out` is then null.
[[nodiscard]] bool code_object_init(CodeObject*& out, int32_t code_index, int32_t kind_flag, std::string& why);

/// Makes a code object over bytes held in memory (copied into the record): for tests,
/// the assembler and code sent by the debugger link. Not listed (index -1). Null, with
/// `why` set, when the bytes fail code_check.
CodeObject* code_object_from_bytes(const char* name, const uint8_t* bytes, int32_t length, int32_t locals_count,
                                   uint32_t argument_word, int32_t start_offset, std::string& why);

/// The code table: code objects by code index of the running game.
struct CodeTable {
    CodeObject** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
extern CodeTable g_code_table;

/// Appends a code object for `code_index` (a null slot when the game has no code
/// or the index is -1) and answers its slot; -1 with `why` set when the code fails
/// its check (load error). 0 when allocation fails.
int32_t code_table_add(int32_t code_index, int32_t kind_flag, std::string& why);
/// The code object in a slot, or null outside 0..count-1.
CodeObject* code_get(int32_t slot);
/// Deletes every code object of the table and empties it (game end and tests).
void code_table_clear();

// ---------------------------------------------------------------------------
// Local-variable names per code.
// ---------------------------------------------------------------------------

/// The local names of one code.
struct CodeLocals {
    std::string code_name;
    std::vector<std::string> names;  ///< names of local slots 0..n-1
    std::vector<const char*> name_pointers;  ///< the same as C texts (for CodeLocalsView)
};
extern std::vector<CodeLocals> g_code_locals;

/// Fills g_code_locals from the FUNC chunk's local-variable part: `image` is the
/// whole file image, the part lies at [offset, offset + length). Every name offset
/// is checked against the image. False, with `why` set, on a malformed part.
[[nodiscard]] bool code_locals_read(const uint8_t* image, uint64_t image_size, uint32_t offset, uint32_t length,
                                    std::string& why);
/// Adds (or replaces) the local names of one code (the assembler's fixtures use it).
void code_locals_set(const std::string& code_name, const std::vector<std::string>& names);
/// Empties g_code_locals.
void code_locals_clear();
/// The local names of a code by name; false when it has no list. The variable registry asks
/// it through its hooks (code_locals_find).
bool code_locals_lookup(const char* code_name, CodeLocalsView& out);

// ---------------------------------------------------------------------------
// The string table as the interpreter pushes it.
// ---------------------------------------------------------------------------

/// Texts of the string table by index, made on first use. Each holds one
/// reference of its own; a push takes one more for the stack item.
/// Installs a table of texts (replacing and releasing the previous one); with no
/// table installed, entries come from the loaded data file's string table.
void vm_strings_set(const std::vector<std::string>& texts);
/// Releases the table's texts (game end and tests).
void vm_strings_clear();
/// The shared text of string-table entry `index`, or null when there is none.
TextObject* vm_string_get(int32_t index);
/// The texts made so far, by index (null where none was made yet): the loop pushes a text
/// constant from here without a call, and asks vm_string_get for the others.
extern std::vector<TextObject*> g_vm_strings;

/// Gives `code` the line table of `word_count` 32-bit words at `words` ({code offset, source
/// position} pairs; copied, so the words need no alignment) and its source text `text` (kept as a
/// pointer). No words or fewer than one pair: no table.
void code_object_debug_lines_set(CodeObject* code, const uint8_t* words, uint32_t word_count, const char* text);

/// The code's source text for line numbers, or null (for a null code too): the error report
/// finds a caller's source line in it.
const char* code_object_debug_text(const CodeObject* code);

/// Records an error at a byte position of a code object's source text (line, column and
/// the line's text) in `g_script_error_text` (runtime/error.h), unless an error was already recorded.
void error_record_at_position(const CodeObject* code, int64_t position, const char* message);

// ---------------------------------------------------------------------------
// Tracing.
// ---------------------------------------------------------------------------
extern bool g_trace_code;   ///< disassemble each code before it runs
extern bool g_trace_calls;  ///< name each code as it starts

/// Writes one trace line per instruction of the record to the debug channel.
void vm_trace_disassemble(const char* code_name, const CodeRecord* record);
/// Writes the trace line of the instruction at `offset` and answers the next offset.
int32_t vm_trace_instruction(const char* code_name, const uint8_t* bytes, int32_t offset);
