// vm/operand_item.cpp: reading and writing operand-stack items for the arithmetic, comparison and conversion handlers.
#include "vm/operand_item.h"

#include "runtime/value.h"
#include "vm/instruction.h"
#include "vm/interp.h"
#include "vm/vm_ops.h"

// Decodes the item at `at` into one form plus a payload in `d`, `i` or `text`, leaving the stack
// as it is. No reference is added for a text, so `o.text` is good only while the item still holds
// it. `type` and `at` are kept so that operand_item_release can drop the item later.
OperandItem operand_item_read(int type, uint8_t* at)
{
    OperandItem o;
    o.type = type;
    o.at = at;
    o.size = vm_type_stack_size(type);
    switch (type) {
    case DATA_DOUBLE: o.form = OPERAND_DOUBLE; o.d = vm_load<double>(at); break;
    case DATA_FLOAT: o.form = OPERAND_FLOAT; o.d = vm_load<float>(at); break;
    case DATA_INT32: o.form = OPERAND_INT32; o.i = vm_load<int32_t>(at); break;
    case DATA_INT64: o.form = OPERAND_INT64; o.i = vm_load<int64_t>(at); break;
    case DATA_BOOL: o.form = OPERAND_BOOL; o.i = vm_load<int32_t>(at); break;
    case DATA_STRING: o.form = OPERAND_TEXT; o.text = vm_load<TextObject*>(at); break;
    case DATA_VALUE: {
        o.is_value = true;
        const ScriptValue v = vm_load<ScriptValue>(at);
        o.kind = v.kind;
        switch (v.kind) {  // the whole kind word: a kind with marker bits is refused
        // A bool inside a value keeps its number in `real`, so it reads as a double, while a
        // DATA_BOOL item reads as OPERAND_BOOL with its number in `i`.
        case VALUE_REAL:
        case VALUE_BOOL: o.form = OPERAND_DOUBLE; o.d = v.real; break;
        case VALUE_INT32: o.form = OPERAND_INT32; o.i = v.i32; break;
        case VALUE_INT64: o.form = OPERAND_INT64; o.i = v.i64; break;
        case VALUE_STRING: o.form = OPERAND_TEXT; o.text = v.text; break;
        case VALUE_UNDEFINED: o.form = OPERAND_UNDEFINED; break;
        default: o.form = OPERAND_REFUSED; break;
        }
        break;
    }
    default: o.form = OPERAND_NONE; o.size = 0; break;
    }
    return o;
}

void operand_item_release(const OperandItem& o) { vm_item_release(o.type, o.at); }

// `end` is the address just past the result: the stack grows downward, so the item is written
// below it and the returned address is the new top.
uint8_t* operand_item_store_number(uint8_t* end, bool value_result, OperandForm form, double d, int64_t i)
{
    if (value_result) {
        ScriptValue v;
        v.flags = 0;
        // In a value any nonzero `i` becomes the bool 1.0; forms not tested here end up as int32.
        if (form == OPERAND_DOUBLE) { v.real = d; v.kind = VALUE_REAL; }
        else if (form == OPERAND_INT64) { v.i64 = i; v.kind = VALUE_INT64; }
        else if (form == OPERAND_BOOL) { v.real = i ? 1.0 : 0.0; v.kind = VALUE_BOOL; }
        else { v.bits = 0; v.i32 = int32_t(i); v.kind = VALUE_INT32; }
        end -= VM_VALUE_ITEM_SIZE;
        vm_store(end, v);
        return end;
    }
    switch (form) {
    case OPERAND_DOUBLE: end -= 8; vm_store(end, d); break;
    case OPERAND_INT64: end -= 8; vm_store(end, i); break;
    // Bools and int32 share this case and keep the low 32 bits: an `i` of 4294967301 stores 5.
    default: end -= VM_SMALL_ITEM_SIZE; vm_store_small(end, int32_t(i)); break;
    }
    return end;
}

// Adds no reference: the stored item takes over the one the caller holds on `t`.
uint8_t* operand_item_store_text(uint8_t* end, bool value_result, TextObject* t)
{
    if (value_result) {
        ScriptValue v;
        // Cleared before the pointer is set, so payload bytes a narrower pointer leaves uncovered
        // are zero.
        v.bits = 0;
        v.text = t;
        v.flags = 0;
        v.kind = VALUE_STRING;
        end -= VM_VALUE_ITEM_SIZE;
        vm_store(end, v);
        return end;
    }
    end -= VM_TEXT_ITEM_SIZE;
    vm_store(end, t);
    return end;
}
