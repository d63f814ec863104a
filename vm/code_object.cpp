// vm/code_object.cpp: checking and pre-decoding byte code, code objects, the code table, local names and the string table.
#include "vm/code_object.h"

#include <cstring>

#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/format_flags.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "runtime/variable_registry.h"
#include "runtime/variable_targets.h"
#include "vm/breakpoints.h"
#include "vm/check/code_check.h"
#include "vm/check/code_verifier.h"
#include "vm/exceptions.h"
#include "vm/instruction.h"
#include "vm/program_source.h"
#include "vm/with_block.h"

CodeObject* g_code_list_head = nullptr;
int32_t g_code_list_count = 0;
const NativeCodeEntry* g_native_code_entries = nullptr;
int32_t g_native_code_entry_count = 0;
CodeTable g_code_table;
std::vector<CodeLocals> g_code_locals;
bool g_trace_code = false;
bool g_trace_calls = false;

namespace {

// A call of the loaded game's try built-in: the registry's entry under the call's id.
bool loaded_game_try_call(int32_t function_id, const void*)
{
    BuiltinFunction function = nullptr;
    return function_id >= 0 && function_id < CALL_ID_SCRIPT && builtin_entry_get(function_id, nullptr, &function, nullptr) &&
           function == try_handler_push;
}

}  // namespace

// ---------------------------------------------------------------------------
// Checking and pre-decoding.
// ---------------------------------------------------------------------------
bool code_check(const uint8_t* bytes, int32_t length, int32_t start, std::string& why)
{
    CodeShapes shapes;
    return code_check(bytes, length, start, shapes, why);
}

bool code_check(const uint8_t* bytes, int32_t length, int32_t start, CodeShapes& shapes, std::string& why)
{
    CodeCheckOptions options;
    options.is_try_call = loaded_game_try_call;
    return code_check(bytes, length, start, shapes, why, options);
}

bool g_vm_plain_handlers = false;

namespace {

// A compare the fused handler takes: a typed ordering (lt..gt) of a value with a double item, an
// int32 item or a value, followed by a branch on its result.
bool fusable_compare(uint32_t w, uint32_t next)
{
    const int kind = instr_mode(w);
    const int next_op = instr_opcode(next);
    const int right = instr_type1(w);
    return kind >= COMPARE_LT && kind <= COMPARE_GT && instr_type2(w) == DATA_VALUE &&
           (right == DATA_DOUBLE || right == DATA_INT32 || right == DATA_VALUE) &&
           (next_op == OP_BRANCH_TRUE || next_op == OP_BRANCH_FALSE) && instr_top_byte(next) != 0xFF;
}


// A push of a local's whole value (no array index): the first instruction of the fused forms.
bool local_push(uint32_t w, uint32_t ref)
{
    return instr_opcode(w) == OP_PUSH_LOCAL && instr_type1(w) == DATA_VALUE && instr_has_operand(w) &&
           (ref & VARREF_NO_INDEX) && instr_top_byte(w) != 0xFF;
}

// A push of an argument of the running function: level 0, no index, the slot in the word.
bool arg_push(uint32_t w, uint32_t ref)
{
    return instr_opcode(w) == OP_PUSH && instr_type1(w) == DATA_VALUE && instr_has_operand(w) &&
           instr_immediate(w) == INSTANCE_ARG && instr_top_byte(w) != 0xFF &&
           (ref & (VARREF_NO_INDEX | VARREF_SPECIFIER_IMM | VARREF_SPECIFIER_HIGH)) ==
               (VARREF_NO_INDEX | VARREF_SPECIFIER_IMM) &&
           varref_id(ref) < 256;
}

// A push of an element of a local (pushloc.v local.a[], the int32 index on top).
bool local_index_push(uint32_t w, uint32_t ref)
{
    return instr_opcode(w) == OP_PUSH_LOCAL && instr_type1(w) == DATA_VALUE && instr_has_operand(w) &&
           !(ref & VARREF_NO_INDEX) && instr_top_byte(w) != 0xFF;
}

// A store of the value under the int32 index on top into an element of a local (pop.v.v local.a[]).
bool local_index_store(uint32_t w, uint32_t ref)
{
    return instr_opcode(w) == OP_POP && instr_type1(w) == DATA_VALUE && instr_type2(w) == DATA_VALUE &&
           instr_immediate(w) == INSTANCE_LOCAL && instr_has_operand(w) && instr_top_byte(w) != 0xFF &&
           (ref & (VARREF_NO_INDEX | VARREF_SPECIFIER_IMM | VARREF_SPECIFIER_HIGH)) == VARREF_SPECIFIER_IMM;
}

// A push of a variable of self (push.v self.x); the handler checks the variable reference.
bool self_push(uint32_t w)
{
    return instr_opcode(w) == OP_PUSH && instr_type1(w) == DATA_VALUE && instr_has_operand(w) &&
           instr_immediate(w) == INSTANCE_SELF && instr_top_byte(w) != 0xFF;
}

// A variable by its id alone (no index, the instance in the word): the references the self and
// global handlers take. A push ignores the store's flag bit; a store may clear the configurable
// flag.
bool self_reference(uint32_t ref)
{
    return (ref & (VARREF_NO_INDEX | VARREF_SPECIFIER_IMM | VARREF_SPECIFIER_HIGH)) ==
               (VARREF_NO_INDEX | VARREF_SPECIFIER_IMM) &&
           varref_id(ref) >= VARIABLE_ID_USER;
}

// The same for self, where a built-in variable's id is taken too: on a struct (a method's or a
// with-block's self) it names the struct's own member of that name, which the self handlers read
// and write as any member; on an instance they hand it to the general path.
bool self_or_builtin_reference(uint32_t ref)
{
    if ((ref & (VARREF_NO_INDEX | VARREF_SPECIFIER_IMM | VARREF_SPECIFIER_HIGH)) != (VARREF_NO_INDEX | VARREF_SPECIFIER_IMM))
        return false;
    const int32_t id = varref_id(ref);
    return id >= VARIABLE_ID_USER || variable_id_is_builtin(id);
}

// A push of a variable of self (push.v self.x).
bool self_variable_push(uint32_t w, uint32_t ref) { return self_push(w) && self_or_builtin_reference(ref); }

// A store of the top value into a variable of `instance` by its id alone (pop.v.v self.x,
// pop.v.v global.x).
bool variable_store(uint32_t w, uint32_t ref, int instance)
{
    return instr_opcode(w) == OP_POP && instr_type1(w) == DATA_VALUE && instr_type2(w) == DATA_VALUE &&
           instr_immediate(w) == instance && instr_has_operand(w) && instr_top_byte(w) != 0xFF &&
           (instance == INSTANCE_SELF ? self_or_builtin_reference(ref) : self_reference(ref));
}

// A push of a global variable (pushglb.v global.x); the handler checks the variable reference.
bool global_push(uint32_t w)
{
    return instr_opcode(w) == OP_PUSH_GLOBAL && instr_type1(w) == DATA_VALUE && instr_has_operand(w) &&
           instr_top_byte(w) != 0xFF;
}

// A push of a double constant.
bool double_push(uint32_t w)
{
    return instr_opcode(w) == OP_PUSH && instr_type1(w) == DATA_DOUBLE && instr_has_operand(w) &&
           instr_top_byte(w) != 0xFF;
}

// A store of the top value into a local's whole value (pop.v.v local.x), with no flag cleared.
bool local_store(uint32_t w, uint32_t ref)
{
    return instr_opcode(w) == OP_POP && instr_type1(w) == DATA_VALUE && instr_type2(w) == DATA_VALUE &&
           instr_immediate(w) == INSTANCE_LOCAL && instr_has_operand(w) && instr_top_byte(w) != 0xFF &&
           (ref & 0xF0000000u) == (VARREF_NO_INDEX | VARREF_SPECIFIER_IMM);
}

// Typed add, sub, mul or div (mode 0) of the given operand types (type1 right, type2 left).
bool typed_real_arith(uint32_t w, int right)
{
    const int op = instr_opcode(w);
    return (op == OP_ADD || op == OP_SUB || op == OP_MUL || op == OP_DIV) && instr_mode(w) == 0 &&
           instr_type1(w) == right && instr_type2(w) == DATA_VALUE && instr_top_byte(w) != 0xFF;
}

// An add or sub of an int32 item to a value (add.i.v, sub.i.v).
bool int32_add_or_sub(uint32_t w)
{
    return typed_real_arith(w, DATA_INT32) && (instr_opcode(w) == OP_ADD || instr_opcode(w) == OP_SUB);
}

// A typed ordering compare (lt..gt) of a value with a double item.
bool typed_compare_double(uint32_t w)
{
    const int kind = instr_mode(w);
    return instr_opcode(w) == OP_COMPARE && kind >= COMPARE_LT && kind <= COMPARE_GT &&
           instr_type1(w) == DATA_DOUBLE && instr_type2(w) == DATA_VALUE && instr_top_byte(w) != 0xFF;
}

// A conversion of the top value to an int32 item (conv.v.i).
bool value_to_int32(uint32_t w)
{
    return instr_opcode(w) == OP_CONV && instr_mode(w) == 0 && ((w >> 16) & 0xFF) == 0x25 && instr_top_byte(w) != 0xFF;
}

// A typed ordering compare (lt..gt) of a value with an int32 item.
bool typed_compare_int32(uint32_t w)
{
    const int kind = instr_mode(w);
    return instr_opcode(w) == OP_COMPARE && kind >= COMPARE_LT && kind <= COMPARE_GT &&
           instr_type1(w) == DATA_INT32 && instr_type2(w) == DATA_VALUE && instr_top_byte(w) != 0xFF;
}

bool conditional_branch(uint32_t w)
{
    return (instr_opcode(w) == OP_BRANCH_TRUE || instr_opcode(w) == OP_BRANCH_FALSE) && instr_top_byte(w) != 0xFF;
}

}  // namespace

void vm_predecode(CodeRecord* record)
{
    if (record->handlers) return;
    const uint8_t* bytes = record->bytes;
    const int32_t length = record->length;
    int32_t count = 0;
    for (int32_t o = 0; o < length; o += instr_length(instr_load(bytes + o))) ++count;
    record->handlers = static_cast<uint8_t*>(mem_alloc(size_t(count) + 1));
    record->instruction_index = static_cast<int32_t*>(mem_alloc(sizeof(int32_t) * (size_t(length) / 4 + 1)));
    for (int32_t i = 0; i <= length / 4; ++i) record->instruction_index[i] = count;
    // Offsets of the instructions (and of the end), so that a handler can look ahead.
    std::vector<int32_t> offsets;
    offsets.reserve(size_t(count) + 1);
    for (int32_t o = 0; o < length; o += instr_length(instr_load(bytes + o))) offsets.push_back(o);
    offsets.push_back(length);
    auto word_at = [&](int32_t k) { return instr_load(bytes + offsets[size_t(k)]); };
    // The first operand word of instruction k (0 when it has none of 4 bytes or more).
    auto operand_at = [&](int32_t k) {
        const uint32_t w = word_at(k);
        return instr_has_operand(w) && vm_operand_size(instr_type1(w)) >= 4 ? instr_load(bytes + offsets[size_t(k)] + 4)
                                                                            : 0u;
    };
    int32_t i = 0;
    for (int32_t o = 0; o < length; o += instr_length(instr_load(bytes + o)), ++i) {
        const uint32_t w = instr_load(bytes + o);
        record->instruction_index[o / 4] = i;
        uint8_t h = static_cast<uint8_t>(instr_opcode(w));
        // Fused forms of the commonest runs of four (or three) instructions. Each handles its
        // fast case in one dispatch and otherwise runs the first instruction by its own handler;
        // the others keep their own handlers, so a branch into the run still finds them.
        const bool four = i + 3 < count, three = i + 2 < count;
        if (g_vm_plain_handlers) {
            // The reference form: the instruction's own handler.
        } else if (four && local_push(w, operand_at(i)) && double_push(word_at(i + 1)) &&
                   typed_compare_double(word_at(i + 2)) && conditional_branch(word_at(i + 3))) {
            h = HANDLER_LOCAL_COMPARE_BRANCH;
        } else if (four && local_push(w, operand_at(i)) && double_push(word_at(i + 1)) &&
                   typed_real_arith(word_at(i + 2), DATA_DOUBLE) && local_store(word_at(i + 3), operand_at(i + 3))) {
            h = HANDLER_LOCAL_CONST_ARITH_STORE;
        } else if (three && local_push(w, operand_at(i)) && local_push(word_at(i + 1), operand_at(i + 1)) &&
                   typed_real_arith(word_at(i + 2), DATA_VALUE)) {
            h = four && local_store(word_at(i + 3), operand_at(i + 3)) ? HANDLER_LOCALS_ARITH_STORE
                                                                       : HANDLER_LOCALS_ARITH;
        } else if (four && self_variable_push(w, operand_at(i)) && self_variable_push(word_at(i + 1), operand_at(i + 1)) &&
                   typed_real_arith(word_at(i + 2), DATA_VALUE) &&
                   variable_store(word_at(i + 3), operand_at(i + 3), INSTANCE_SELF)) {
            // Followed by a test of the stored variable against an immediate feeding a branch
            // (y = y + v; if (y < n) ...), the two runs go in one step.
            const bool test = i + 7 < count && self_variable_push(word_at(i + 4), operand_at(i + 4)) &&
                              varref_id(operand_at(i + 4)) == varref_id(operand_at(i + 3)) &&
                              instr_opcode(word_at(i + 5)) == OP_PUSH_SHORT && instr_top_byte(word_at(i + 5)) != 0xFF &&
                              typed_compare_int32(word_at(i + 6)) && conditional_branch(word_at(i + 7));
            h = test ? HANDLER_SELF_ARITH_STORE_TEST : HANDLER_SELF_ARITH_STORE;
        } else if (four && global_push(w) && instr_opcode(word_at(i + 1)) == OP_PUSH_SHORT &&
                   instr_top_byte(word_at(i + 1)) != 0xFF && int32_add_or_sub(word_at(i + 2)) &&
                   variable_store(word_at(i + 3), operand_at(i + 3), INSTANCE_GLOBAL) &&
                   varref_id(operand_at(i)) == varref_id(operand_at(i + 3))) {
            h = HANDLER_GLOBAL_CONST_ADD;
        } else if (three && self_push(w) && instr_opcode(word_at(i + 1)) == OP_PUSH_SHORT &&
                   instr_top_byte(word_at(i + 1)) != 0xFF && typed_compare_int32(word_at(i + 2))) {
            h = four && conditional_branch(word_at(i + 3)) ? HANDLER_SELF_CONST_COMPARE_BRANCH
                                                           : HANDLER_SELF_CONST_COMPARE;
        } else if (arg_push(w, operand_at(i))) {
            if (four && double_push(word_at(i + 1)) && typed_compare_double(word_at(i + 2)) &&
                conditional_branch(word_at(i + 3)))
                h = HANDLER_ARG_COMPARE_BRANCH;
            else if (three && double_push(word_at(i + 1)) && typed_real_arith(word_at(i + 2), DATA_DOUBLE))
                h = HANDLER_ARG_CONST_ARITH;
            else if (i + 1 < count && typed_real_arith(word_at(i + 1), DATA_VALUE))
                h = HANDLER_ARG_ARITH;
            else
                h = HANDLER_PUSH_ARG;
        } else if (i + 1 < count && local_push(w, operand_at(i)) && value_to_int32(word_at(i + 1))) {
            h = three && local_index_push(word_at(i + 2), operand_at(i + 2))    ? HANDLER_LOCAL_INDEX_READ
                : three && local_index_store(word_at(i + 2), operand_at(i + 2)) ? HANDLER_LOCAL_INDEX_WRITE
                                                                                : HANDLER_LOCAL_TO_INT;
        } else if (i + 1 < count && local_push(w, operand_at(i)) && typed_real_arith(word_at(i + 1), DATA_VALUE)) {
            h = HANDLER_LOCAL_ARITH;
        } else if (typed_real_arith(w, DATA_VALUE) && i + 1 < count && local_store(word_at(i + 1), operand_at(i + 1))) {
            h = HANDLER_ARITH_STORE_LOCAL;
        } else if (double_push(w) && o + instr_length(w) < length &&
                   typed_real_arith(instr_load(bytes + o + instr_length(w)), DATA_DOUBLE)) {
            h = HANDLER_CONST_ARITH;
        } else if (double_push(w) && i + 1 < count && instr_opcode(word_at(i + 1)) == OP_CONV &&
                   (word_at(i + 1) & 0x00FF0F00u) == 0x00500000u) {
            h = HANDLER_CONST_VALUE;
        } else if (h == OP_COMPARE && o + instr_length(w) < length &&
                   fusable_compare(w, instr_load(bytes + o + instr_length(w)))) {
            h = HANDLER_COMPARE_BRANCH;
        } else if (h == OP_POP && instr_type1(w) == DATA_VALUE && instr_type2(w) == DATA_VALUE &&
            instr_immediate(w) == INSTANCE_LOCAL && instr_has_operand(w)) {
            h = HANDLER_POP_LOCAL;
        } else if (variable_store(w, operand_at(i), INSTANCE_SELF)) {
            h = HANDLER_POP_SELF;
        } else if (self_variable_push(w, operand_at(i))) {
            h = HANDLER_PUSH_SELF;
        } else if (h == OP_CONV && instr_mode(w) == 0 && ((w >> 16) & 0xFF) == 0x52) {
            h = HANDLER_CONV_I2V;
        } else if (h == OP_CALL && instr_type1(w) == DATA_INT32) {
            const int32_t id = static_cast<int32_t>(instr_load(bytes + o + 4));
            if (id >= 0 && id < CALL_ID_SCRIPT) h = HANDLER_CALL_BUILTIN;
            else if (id >= CALL_ID_SCRIPT && id < CALL_ID_SCRIPT_BY_ARG) h = HANDLER_CALL_SCRIPT;
        }
        record->handlers[i] = h;
    }
    // The spare entry: running off the end of the code.
    record->handlers[count] = HANDLER_END;
    record->instruction_count = count;

    // The loop's form: word, offset, handler and the branch target's index in one record.
    record->decoded = static_cast<DecodedInstruction*>(mem_alloc(sizeof(DecodedInstruction) * (size_t(count) + 1)));
    i = 0;
    for (int32_t o = 0; o < length; o += instr_length(instr_load(bytes + o)), ++i) {
        const uint32_t w = instr_load(bytes + o);
        DecodedInstruction& d = record->decoded[i];
        d = DecodedInstruction{};
        d.word = w;
        d.offset = o;
        d.handler = record->handlers[i];
        if (opcode_is_branch(instr_opcode(w)) && instr_top_byte(w) != 0xFF &&
            !(instr_opcode(w) == OP_POP_ENV && with_is_leave_word(w)))
            d.aux = uint32_t(record->instruction_index[(o + instr_branch_displacement(w)) / 4]);
        else if (instr_has_operand(w) && vm_operand_size(instr_type1(w)) >= 4)
            d.aux = instr_load(bytes + o + 4);
    }
    record->decoded[count] = DecodedInstruction{};
    record->decoded[count].offset = length;
    record->decoded[count].handler = HANDLER_END;
}

namespace {

// A variable reference that names self, other, the globals, an instance, or an argument of the
// running function: nothing that goes through the function's locals.
bool reference_outside_locals(uint32_t w, uint32_t ref)
{
    if (!(ref & VARREF_SPECIFIER_IMM)) return false;  // the instance comes from the stack
    if (ref & VARREF_SPECIFIER_HIGH) return true;     // an instance by id
    const int32_t instance = instr_immediate(w);
    if (instance == INSTANCE_ARG) return ((varref_id(ref) >> 8) & 0xFF) == 0;
    return instance >= 0 || instance == INSTANCE_SELF || instance == INSTANCE_OTHER || instance == INSTANCE_GLOBAL;
}

}  // namespace

bool vm_code_reaches_no_locals(const CodeRecord* record)
{
    if (!record || !record->bytes) return false;
    const uint8_t* bytes = record->bytes;
    for (int32_t o = 0; o < record->length; o += instr_length(instr_load(bytes + o))) {
        const uint32_t w = instr_load(bytes + o);
        const uint32_t operand = instr_has_operand(w) && vm_operand_size(instr_type1(w)) >= 4 ? instr_load(bytes + o + 4) : 0;
        switch (instr_opcode(w)) {
        case OP_CONV: case OP_ADD: case OP_SUB: case OP_MUL: case OP_DIV: case OP_IDIV: case OP_MOD:
        case OP_AND: case OP_OR: case OP_XOR: case OP_NEG: case OP_NOT: case OP_SHL: case OP_SHR:
        case OP_COMPARE: case OP_BRANCH: case OP_BRANCH_TRUE: case OP_BRANCH_FALSE: case OP_RETURN:
        case OP_EXIT: case OP_DISCARD: case OP_PUSH_SHORT: case OP_DUP:
            break;
        case OP_PUSH:
            if (instr_type1(w) == DATA_VALUE && !(instr_has_operand(w) && reference_outside_locals(w, operand)))
                return false;
            break;
        case OP_POP:
            if (!instr_has_operand(w) || !reference_outside_locals(w, operand)) return false;
            break;
        case OP_CALL: {
            // A script called by number runs in a frame of its own.
            const int32_t id = int32_t(operand);
            if (instr_type1(w) != DATA_INT32 || !instr_has_operand(w) || id < CALL_ID_SCRIPT ||
                id >= CALL_ID_SCRIPT_BY_ARG)
                return false;
            break;
        }
        default: return false;
        }
    }
    return true;
}

void vm_decoded_unfuse(CodeRecord* record)
{
    if (!record->decoded) return;
    for (int32_t i = 0; i < record->instruction_count; ++i) {
        const uint8_t h = record->handlers[i];
        if (h == HANDLER_COMPARE_BRANCH || h == HANDLER_LOCAL_COMPARE_BRANCH || h == HANDLER_LOCAL_CONST_ARITH_STORE ||
            h == HANDLER_LOCALS_ARITH || h == HANDLER_LOCALS_ARITH_STORE || h == HANDLER_CONST_ARITH ||
            h == HANDLER_ARITH_STORE_LOCAL || h == HANDLER_LOCAL_TO_INT || h == HANDLER_SELF_CONST_COMPARE ||
            h == HANDLER_SELF_CONST_COMPARE_BRANCH || h == HANDLER_ARG_COMPARE_BRANCH || h == HANDLER_ARG_CONST_ARITH ||
            h == HANDLER_ARG_ARITH || h == HANDLER_PUSH_ARG || h == HANDLER_LOCAL_ARITH ||
            h == HANDLER_LOCAL_INDEX_READ || h == HANDLER_LOCAL_INDEX_WRITE || h == HANDLER_CONST_VALUE ||
            h == HANDLER_PUSH_SELF || h == HANDLER_POP_SELF || h == HANDLER_SELF_ARITH_STORE ||
            h == HANDLER_GLOBAL_CONST_ADD || h == HANDLER_SELF_ARITH_STORE_TEST) {
            record->handlers[i] = uint8_t(instr_opcode(record->decoded[i].word));
            if (record->decoded[i].handler == h) record->decoded[i].handler = record->handlers[i];
        }
    }
}

CodeRecord::~CodeRecord()
{
    mem_free(handlers);
    mem_free(instruction_index);
    mem_free(decoded);
    delete shapes;
    if (owns_bytes) mem_free(const_cast<uint8_t*>(bytes));
}

// ---------------------------------------------------------------------------
// Code objects.
// ---------------------------------------------------------------------------
uint32_t g_code_object_generation = 0;

CodeObject::~CodeObject()
{
    ++g_code_object_generation;
    if (!unlisted && index >= 0) {
        for (CodeObject** p = &g_code_list_head; *p; p = &(*p)->next) {
            if (*p == this) {
                *p = next;
                --g_code_list_count;
                break;
            }
        }
    }
    if (value_needs_release(&stored_value)) value_release(&stored_value);
    // Breakpoints and step stops in its bytes go with it.
    if (!unlisted && index >= 0) debug_breakpoints_record_gone(record);
    delete record;
    delete line_table;
}

namespace {

void list_push(CodeObject* code)
{
    if (code->index < 0) return;
    code->next = g_code_list_head;
    g_code_list_head = code;
    ++g_code_list_count;
}

void apply_argument_word(CodeObject* code, uint32_t word)
{
    code->argument_count = static_cast<int32_t>(word & 0x1FFF);
    code->flags = static_cast<int32_t>((word >> 13) & 7);
}

}  // namespace

bool code_object_init(CodeObject*& out, int32_t code_index, int32_t kind_flag, std::string& why)
{
    out = nullptr;
    CodeObject* code = new CodeObject;
    code->index = code_index;
    code->kind = kind_flag == 1 ? CODE_KIND_BYTECODE_FLAGGED : CODE_KIND_BYTECODE;
    if (g_format.code_precompiled) {
        if (code_index >= 0 && code_index < g_native_code_entry_count && g_native_code_entries) {
            code->native_entry = &g_native_code_entries[code_index];
            code->name = code->native_entry->name ? code->native_entry->name : "";
        }
        code->debug_text = "";
    } else {
        CodeEntry entry;
        if (code_index < 0 || !g_program_source.code_entry || !g_program_source.code_entry(uint32_t(code_index), entry)) {
            code->debug_text = "";
        } else {
            // Old byte code is checked once the loader has converted it to the current opcodes,
            // and every code once the function chunk has linked its calls (its shapes are
            // worked out then).
            const bool defer = code_conversion_pending() || code_links_pending();
            CodeShapes* shapes = new CodeShapes;
            if (entry.length > uint32_t(INT32_MAX) ||
                (!defer && !code_check(entry.bytes, int32_t(entry.length), int32_t(entry.start), *shapes, why))) {
                if (why.empty()) why = "byte code too long";
                why = std::string("code '") + (entry.name ? entry.name : "") + "': " + why;
                delete shapes;
                delete code;
                return false;
            }
            CodeRecord* record = new CodeRecord;
            record->shapes = shapes;
            record->length = int32_t(entry.length);
            record->bytes = entry.bytes;
            record->locals_count = entry.locals;
            record->argument_word = entry.arguments;
            code->record = record;
            code->name = entry.name ? entry.name : "";
            code->check_deferred = defer ? 1 : 0;
            code->start_offset = int32_t(entry.start);
            code->locals_count = entry.locals;
            apply_argument_word(code, entry.arguments);
            code_object_debug_lines_set(code, entry.line_words, entry.line_word_count, entry.debug_text);
        }
    }
    code->debug_text_copy = code->debug_text;
    code->valid = 1;
    value_set_released(&code->stored_value);
    list_push(code);
    out = code;
    return true;
}

void code_object_debug_lines_set(CodeObject* code, const uint8_t* words, uint32_t word_count, const char* text)
{
    if (!code) return;
    delete code->line_table;
    code->line_table = nullptr;
    code->debug_text = text;
    code->debug_text_copy = text;
    const uint32_t pairs = words ? word_count / 2 : 0;
    if (pairs == 0 || pairs > uint32_t(INT32_MAX / int32_t(sizeof(DebugLineEntry)))) return;
    const size_t size = size_t(pairs) * sizeof(DebugLineEntry);
    auto* copy = static_cast<uint8_t*>(mem_alloc(size));
    std::memcpy(copy, words, size);
    CodeRecord* table = new CodeRecord;
    table->bytes = copy;
    table->owns_bytes = true;
    table->length = int32_t(size);
    code->line_table = table;
}

bool code_objects_check_deferred(std::string& why)
{
    for (CodeObject* code = g_code_list_head; code; code = code->next) {
        if (!code->check_deferred || !code->record) continue;
        if (!code->record->shapes) code->record->shapes = new CodeShapes;
        if (!code_check(code->record->bytes, code->record->length, code->start_offset, *code->record->shapes, why)) {
            why = std::string("code '") + code->name + "': " + why;
            return false;
        }
        code->check_deferred = 0;
    }
    return true;
}

CodeObject* code_object_from_bytes(const char* name, const uint8_t* bytes, int32_t length, int32_t locals_count,
                                   uint32_t argument_word, int32_t start_offset, std::string& why)
{
    CodeShapes* shapes = new CodeShapes;
    if (!code_check(bytes, length, start_offset, *shapes, why)) {
        delete shapes;
        return nullptr;
    }
    CodeObject* code = new CodeObject;
    code->owned_name = name ? name : "";
    code->name = code->owned_name.c_str();
    CodeRecord* record = new CodeRecord;
    uint8_t* copy = static_cast<uint8_t*>(mem_alloc(length > 0 ? size_t(length) : 1));
    if (length > 0) std::memcpy(copy, bytes, size_t(length));
    record->bytes = copy;
    record->owns_bytes = true;
    record->shapes = shapes;
    record->length = length;
    record->locals_count = uint32_t(locals_count);
    record->argument_word = argument_word;
    code->record = record;
    code->start_offset = start_offset;
    code->locals_count = locals_count;
    apply_argument_word(code, argument_word);
    code->valid = 1;
    code->index = -1;
    code->unlisted = 1;
    value_set_released(&code->stored_value);
    return code;
}

// ---------------------------------------------------------------------------
// The code table.
// ---------------------------------------------------------------------------
int32_t code_table_add(int32_t code_index, int32_t kind_flag, std::string& why)
{
    CodeTable& t = g_code_table;
    if (t.count >= t.capacity) {
        int32_t capacity = (t.capacity * 3 + 1) / 2;
        const uint32_t entries = g_program_source.code_count ? g_program_source.code_count() : 0;
        if (capacity <= t.capacity) capacity = entries > uint32_t(t.capacity) ? int32_t(entries) : t.capacity + 1;
        void* grown = mem_realloc(t.items, sizeof(CodeObject*) * size_t(capacity));
        if (!grown) return 0;
        t.items = static_cast<CodeObject**>(grown);
        t.capacity = capacity;
    }
    CodeObject* code = nullptr;
    if ((g_format.code_present || g_format.code_precompiled) && code_index != -1) {
        if (!code_object_init(code, code_index, kind_flag, why)) return -1;
    }
    t.items[t.count] = code;
    return t.count++;
}

CodeObject* code_get(int32_t slot)
{
    if (slot < 0 || slot >= g_code_table.count) return nullptr;
    return g_code_table.items[slot];
}

void code_table_clear()
{
    for (int32_t i = 0; i < g_code_table.count; ++i) delete g_code_table.items[i];
    mem_free(g_code_table.items);
    g_code_table = CodeTable{};
}

// ---------------------------------------------------------------------------
// Local names.
// ---------------------------------------------------------------------------
void code_locals_set(const std::string& code_name, const std::vector<std::string>& names)
{
    CodeLocals* entry = nullptr;
    for (CodeLocals& c : g_code_locals)
        if (c.code_name == code_name) entry = &c;
    if (!entry) {
        g_code_locals.emplace_back();
        entry = &g_code_locals.back();
        entry->code_name = code_name;
    }
    entry->names = names;
    entry->name_pointers.clear();
    for (const std::string& n : entry->names) entry->name_pointers.push_back(n.c_str());
}

void code_locals_clear() { g_code_locals.clear(); }

bool code_locals_read(const uint8_t* image, uint64_t image_size, uint32_t offset, uint32_t length, std::string& why)
{
    code_locals_clear();
    if (uint64_t(offset) + length > image_size) { why = "the local-variable list lies outside the file"; return false; }
    uint64_t at = offset;
    const uint64_t end = uint64_t(offset) + length;
    auto word = [&](uint32_t& out) {
        if (end - at < 4) return false;
        std::memcpy(&out, image + at, 4);
        at += 4;
        return true;
    };
    // A name offset points at a zero-terminated text inside the image.
    auto name_at = [&](uint32_t name_offset, std::string& out) {
        out.clear();
        if (name_offset == 0) return true;
        if (name_offset >= image_size) return false;
        const void* zero = std::memchr(image + name_offset, 0, size_t(image_size - name_offset));
        if (!zero) return false;
        out.assign(reinterpret_cast<const char*>(image + name_offset));
        return true;
    };
    uint32_t records = 0;
    if (!word(records)) { why = "the local-variable list has no count"; return false; }
    for (uint32_t r = 0; r < records; ++r) {
        uint32_t n = 0, code_name_offset = 0;
        if (!word(n) || !word(code_name_offset) || n > (end - at) / 8) {
            why = "a local-variable record runs past the end of its list";
            code_locals_clear();
            return false;
        }
        std::string code_name;
        if (!name_at(code_name_offset, code_name)) { why = "a code name lies outside the file"; code_locals_clear(); return false; }
        std::vector<std::string> names(n);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t skipped = 0, name_offset = 0;
            if (!word(skipped) || !word(name_offset) || !name_at(name_offset, names[i])) {
                why = "a local-variable name lies outside the file";
                code_locals_clear();
                return false;
            }
        }
        code_locals_set(code_name, names);
    }
    return true;
}

// ---------------------------------------------------------------------------
// The string table.
// ---------------------------------------------------------------------------
std::vector<TextObject*> g_vm_strings;
namespace {
bool g_vm_strings_installed = false;
}  // namespace

void vm_strings_clear()
{
    for (TextObject*& t : g_vm_strings) t = text_release(t);
    g_vm_strings.clear();
    g_vm_strings_installed = false;
}

// For tests that run byte code without a data file: sets the string table.
void vm_strings_set(const std::vector<std::string>& texts)
{
    vm_strings_clear();
    for (const std::string& s : texts) g_vm_strings.push_back(text_object_create(s.c_str()));
    g_vm_strings_installed = true;
}

TextObject* vm_string_get(int32_t index)
{
    if (index < 0) return nullptr;
    if (size_t(index) < g_vm_strings.size() && g_vm_strings[size_t(index)]) return g_vm_strings[size_t(index)];
    if (g_vm_strings_installed || !g_program_source.string) return nullptr;
    uint32_t length = 0;
    const char* text = g_program_source.string(uint32_t(index), &length);
    if (!text) return nullptr;
    if (g_vm_strings.size() <= size_t(index)) g_vm_strings.resize(size_t(index) + 1, nullptr);
    // The table entry's length counts; an embedded zero ends the text as a C text.
    std::string copy(text, length);
    g_vm_strings[size_t(index)] = text_object_create(copy.c_str());
    return g_vm_strings[size_t(index)];
}

// ---------------------------------------------------------------------------
// Tracing.
// ---------------------------------------------------------------------------
int32_t vm_trace_instruction(const char* code_name, const uint8_t* bytes, int32_t offset)
{
    const uint32_t w = instr_load(bytes + offset);
    const int32_t n = instr_length(w);
    char line[256];
    int len = std::snprintf(line, sizeof line, "%p %6d: ", static_cast<const void*>(bytes + offset), offset);
    for (int32_t i = 0; i < n && len < 200; ++i) len += std::snprintf(line + len, sizeof line - size_t(len), "%02X", bytes[offset + i]);
    while (len < 60) line[len++] = ' ';
    line[len] = 0;
    const int op = instr_opcode(w);
    std::string text = line;
    text += instr_top_byte(w) == 0xFF ? "break" : VM_OPCODE_MNEMONICS[op];
    static const char* const suffix[16] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".g", ".x", ".u",
                                           "", "", "", "", "", ".e"};
    if (!instr_is_branch(w)) {
        text += suffix[instr_type1(w)];
        if (!(w & INSTR_SHAPE_BIT)) text += suffix[instr_type2(w)];
    }
    char operand[128] = "";
    const uint8_t* p = bytes + offset + 4;
    if (instr_has_operand(w) && instr_top_byte(w) != 0xFF) {
        switch (instr_type1(w)) {
        case DATA_DOUBLE: { double d; std::memcpy(&d, p, 8); std::snprintf(operand, sizeof operand, "%.17g", d); break; }
        case DATA_FLOAT: { float f; std::memcpy(&f, p, 4); std::snprintf(operand, sizeof operand, "%.9g", double(f)); break; }
        case DATA_INT32: std::snprintf(operand, sizeof operand, "%d", int32_t(instr_load(p))); break;
        case DATA_INT64: { int64_t v; std::memcpy(&v, p, 8); std::snprintf(operand, sizeof operand, "%lld", (long long)v); break; }
        case DATA_BOOL: std::snprintf(operand, sizeof operand, "%s", instr_load(p) == 1 ? "true" : "false"); break;
        case DATA_VALUE: {
            const uint32_t ref = instr_load(p);
            if (ref & VARREF_SPECIFIER_IMM) {
                int32_t spec = instr_immediate(w) + ((ref & VARREF_SPECIFIER_HIGH) ? VARIABLE_ID_USER : 0);
                const char* name = variable_name_by_id(code_name, spec, varref_id(ref));
                std::snprintf(operand, sizeof operand, "%d.%s", spec, name ? name : "?");
            } else {
                std::snprintf(operand, sizeof operand, "stack.#%d", varref_id(ref));
            }
            break;
        }
        case DATA_STRING: {
            TextObject* t = vm_string_get(int32_t(instr_load(p)));
            std::snprintf(operand, sizeof operand, "\"%.100s\"", t && t->text ? t->text : "");
            break;
        }
        case DATA_IMMEDIATE: std::snprintf(operand, sizeof operand, "%d", instr_immediate(w)); break;
        default: std::snprintf(operand, sizeof operand, "%u", instr_load(p)); break;
        }
    } else if (instr_is_branch(w) && instr_top_byte(w) != 0xFF) {
        std::snprintf(operand, sizeof operand, "-> %d", offset + instr_branch_displacement(w));
    }
    while (text.size() < 70) text += ' ';
    text += operand;
    g_log_debug->print("%s\n", text.c_str());
    return offset + n;
}

void vm_trace_disassemble(const char* code_name, const CodeRecord* record)
{
    if (!record) return;
    g_log_debug->print("code %s (%d bytes)\n", code_name ? code_name : "", record->length);
    for (int32_t o = 0; o < record->length;) o = vm_trace_instruction(code_name, record->bytes, o);
}

bool code_locals_lookup(const char* code_name, CodeLocalsView& out)
{
    if (!code_name) return false;
    for (const CodeLocals& c : g_code_locals) {
        if (c.code_name == code_name) {
            out.code_name = c.code_name.c_str();
            out.count = static_cast<int32_t>(c.name_pointers.size());
            out.names = c.name_pointers.data();
            return true;
        }
    }
    return false;
}

const char* code_object_debug_text(const CodeObject* code) { return code ? code->debug_text : nullptr; }

// Records an error at a byte position; the interpreter's errors are set through runtime/error.cpp instead, so nothing calls it.
void error_record_at_position(const CodeObject* code, int64_t position, const char* message)
{
    error_record_at_text(code != nullptr ? code->debug_text : nullptr, code != nullptr ? code->kind : 0, position,
                         message);
}
