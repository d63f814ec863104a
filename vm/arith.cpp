// vm/arith.cpp: typed arithmetic, logic, comparison and conversion of operand-stack items (the numeric core; the script-standard modes come with the full operator set).
//
// Operands: the top item is the right operand (type1), the item above it in memory
// the left one (type2). Value items are unboxed by kind. A binary instruction pops
// both operands and pushes one result; every consumed item's references are released.
#include <cmath>
#include <cstring>

#include "runtime/convert.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "vm/instruction.h"
#include "vm/interp.h"
#include "vm/operand_item.h"
#include "vm/vm_ops.h"

// Carries out the interpreter's arithmetic, comparison and conversion instructions on its operand
// stack. Each entry point decodes the instruction word, checks that the stack holds the operands,
// unboxes them into OperandItem form and returns the new stack pointer, or null once it has
// reported an error. The stack grows towards lower addresses: the right operand starts at sp, the
// left one follows it, and the result is written just below `end`, the address after the last
// operand. Since the result may overwrite the operands, the references they hold must be released
// or handed on before it is stored.
double g_compare_epsilon = COMPARE_EPSILON_DEFAULT;

namespace {

// A missing object or buffer reads as the empty text, so strcmp never gets a null pointer.
const char* text_of(const TextObject* t) { return t && t->text ? t->text : ""; }

double as_double(const OperandItem& o) { return o.form == OPERAND_DOUBLE || o.form == OPERAND_FLOAT ? o.d : double(o.i); }

}  // namespace

// Tries the cases from special to general: one-operand instructions, two texts, two bools, then
// numbers brought to a common form. A pair that fits none of them is refused.
uint8_t* vm_arith(VmContext& c, uint32_t word, uint8_t* sp)
{
    const int op = instr_opcode(word);
    const char* name = VM_OPCODE_NAMES[op];
    if (instr_mode(word) != 0 && !(op == OP_SHR && instr_mode(word) == 0)) {
        vm_error(&c, "%s: operator mode %d is not available in this interpreter build", name, instr_mode(word));
        return nullptr;
    }
    // NEG and NOT pop a single item, so the second type in the word must not count towards the
    // size needed.
    if (!vm_stack_holds(c, sp, vm_type_stack_size(instr_type1(word)) +
                                   (op == OP_NEG || op == OP_NOT ? 0 : vm_type_stack_size(instr_type2(word))))) {
        vm_stack_underflow(c);
        return nullptr;
    }
    OperandItem b = operand_item_read(instr_type1(word), sp);
    if (op == OP_NEG || op == OP_NOT) {
        // In place: the operand keeps its item type.
        uint8_t* end = sp + b.size;
        if (op == OP_NEG && operand_form_is_number(b.form)) {
            // Subtracting from 0 as unsigned wraps, where negating INT64_MIN as a signed value
            // would be undefined.
            return operand_item_store_number(end, b.is_value, b.form, -b.d, int64_t(0 - uint64_t(b.i)));
        }
        if (op == OP_NOT && (b.form == OPERAND_BOOL || (b.is_value && b.form == OPERAND_DOUBLE))) {
            // A real counts as true only above 0.5, so NOT of 0.5 gives 1 and NOT of 0.6 gives 0.
            const bool truth = b.form == OPERAND_BOOL ? b.i != 0 : b.d > 0.5;
            return operand_item_store_number(end, b.is_value, OPERAND_BOOL, 0, truth ? 0 : 1);
        }
        if (op == OP_NOT && operand_form_is_integer(b.form)) return operand_item_store_number(end, b.is_value, b.form, 0, ~b.i);
        vm_error(&c, "%s: unsupported operand type %d", name, b.type);
        return nullptr;
    }
    OperandItem a = operand_item_read(instr_type2(word), sp + b.size);
    uint8_t* end = sp + b.size + a.size;
    // One boxed operand is enough to make the result a boxed value.
    const bool value_result = a.is_value || b.is_value;

    // Text concatenation.
    if (op == OP_ADD && a.form == OPERAND_TEXT && b.form == OPERAND_TEXT) {
        // The joined text is made before the operands are released, since a release may drop the
        // last reference to a text still being read.
        TextObject* t = text_object_concat(a.text, b.text);
        vm_item_release(b.type, sp);
        vm_item_release(a.type, sp + b.size);
        return operand_item_store_text(end, value_result, t);
    }
    // Bitwise logic of two bools.
    if ((op == OP_AND || op == OP_OR || op == OP_XOR) && a.form == OPERAND_BOOL && b.form == OPERAND_BOOL) {
        // A bool item may hold integers other than 0 and 1, so both are reduced to truth first: 2
        // xor 1 is false here, while xor of the raw bits would give 3.
        const bool x = a.i != 0, y = b.i != 0;
        const bool r = op == OP_AND ? (x && y) : op == OP_OR ? (x || y) : (x != y);
        return operand_item_store_number(end, value_result, OPERAND_BOOL, 0, r);
    }
    // A text with a number also ends here, as only two texts are joined. Either operand may hold a
    // reference, so both are released before the error.
    if (!operand_form_is_number(a.form) || !operand_form_is_number(b.form)) {
        vm_item_release(b.type, sp);
        vm_item_release(a.type, sp + b.size);
        vm_error(&c, "%s: unsupported operand types %d and %d", name, a.type, b.type);
        return nullptr;
    }
    // The wider operand decides: int32 7 divided by int64 2 is the int64 3, while 7 divided by the
    // double 2.0 is 3.5.
    const OperandForm form = (a.form == OPERAND_DOUBLE || b.form == OPERAND_DOUBLE) ? OPERAND_DOUBLE
                      : (a.form == OPERAND_INT64 || b.form == OPERAND_INT64) ? OPERAND_INT64
                                                                       : OPERAND_INT32;
    if (form == OPERAND_DOUBLE) {
        const double x = as_double(a), y = as_double(b);
        double r = 0;
        switch (op) {
        case OP_ADD: r = x + y; break;
        case OP_SUB: r = x - y; break;
        case OP_MUL: r = x * y; break;
        // Double division has no zero check and follows floating-point rules, so 1.0 / 0.0 gives
        // infinity; the integer path below reports an error instead.
        case OP_DIV: r = x / y; break;
        case OP_IDIV:
            if (y == 0) { vm_error(&c, "%s: division by zero", name); return nullptr; }
            // Rounds towards zero: -7.0 div 2.0 is -3.5, which becomes -3.
            r = std::trunc(x / y);
            break;
        case OP_MOD:
            if (std::fabs(y) < 1e-12) { vm_error(&c, "%s: division by zero", name); return nullptr; }
            // The result takes the sign of the left operand: -7.0 mod 3.0 is -1.
            r = std::fmod(x, y);
            break;
        default: {
            // Bitwise operators on reals work on the truncated integers and turn the result back
            // into a double: 6.9 & 3.0 is 6 & 3, giving 2.0.
            const int64_t xi = real_to_int64_trunc(x), yi = real_to_int64_trunc(y);
            int64_t ri = 0;
            switch (op) {
            case OP_AND: ri = xi & yi; break;
            case OP_OR: ri = xi | yi; break;
            case OP_XOR: ri = xi ^ yi; break;
            case OP_SHL: ri = yi >= 64 || yi < 0 ? 0 : int64_t(uint64_t(xi) << yi); break;
            default:
                // Bit 0x8000 of the word selects the shift that fills with zeros; otherwise the
                // sign is copied in. C++ leaves counts below 0 or above 63 undefined, so they are
                // answered directly: 0 for the zero-filling shift, and 0 or -1 by sign for the
                // other, as in -8 >> 70 = -1.
                ri = (word & 0x8000) ? int64_t(yi >= 64 || yi < 0 ? 0 : uint64_t(xi) >> yi) : (yi >= 64 || yi < 0 ? (xi < 0 ? -1 : 0) : xi >> yi);
                break;
            }
            r = double(ri);
        }
        }
        return operand_item_store_number(end, value_result, OPERAND_DOUBLE, r, 0);
    }
    // Integer arithmetic wraps (two's complement); int32 results keep 32 bits.
    const uint64_t x = uint64_t(a.i), y = uint64_t(b.i);
    int64_t r = 0;
    switch (op) {
    case OP_ADD: r = int64_t(x + y); break;
    case OP_SUB: r = int64_t(x - y); break;
    case OP_MUL: r = int64_t(x * y); break;
    case OP_DIV:
    case OP_IDIV:
    case OP_MOD:
        if (b.i == 0) { vm_error(&c, "%s: division by zero", name); return nullptr; }
        // This quotient does not fit in 64 bits and is undefined in C++, so the wrapped result is
        // given outright: INT64_MIN, with remainder 0.
        if (a.i == INT64_MIN && b.i == -1) r = op == OP_MOD ? 0 : INT64_MIN;
        else r = op == OP_MOD ? a.i % b.i : a.i / b.i;
        break;
    case OP_AND: r = int64_t(x & y); break;
    case OP_OR: r = int64_t(x | y); break;
    case OP_XOR: r = int64_t(x ^ y); break;
    case OP_SHL: r = b.i >= 64 || b.i < 0 ? 0 : int64_t(x << b.i); break;
    default:
        // An int32 is first cut to its own 32 bits, or its sign-extended upper half would be
        // shifted in: -1 shifted by 28 gives 15, where the full 64 bits would leave -1 after the
        // cut below.
        if (word & 0x8000) r = b.i >= 64 || b.i < 0 ? 0 : int64_t((form == OPERAND_INT32 ? uint64_t(uint32_t(x)) : x) >> b.i);
        else r = b.i >= 64 || b.i < 0 ? (a.i < 0 ? -1 : 0) : a.i >> b.i;
        break;
    }
    // Brings the 64-bit result back into range by keeping the low half: 2147483647 + 1 becomes
    // -2147483648.
    if (form == OPERAND_INT32) r = int32_t(uint32_t(uint64_t(r)));
    return operand_item_store_number(end, value_result, form, 0, r);
}

// The mode field of the word holds the comparison kind here. Texts are ordered by strcmp and other
// pairs by a numeric difference, then the kind turns that into an int32 item of 1 or 0.
uint8_t* vm_compare(VmContext& c, uint32_t word, uint8_t* sp)
{
    const int kind = instr_mode(word);
    if (!vm_stack_holds(c, sp, vm_type_stack_size(instr_type1(word)) + vm_type_stack_size(instr_type2(word)))) {
        vm_stack_underflow(c);
        return nullptr;
    }
    OperandItem b = operand_item_read(instr_type1(word), sp);
    OperandItem a = operand_item_read(instr_type2(word), sp + b.size);
    uint8_t* end = sp + b.size + a.size;
    // The range test relies on COMPARE_LT being the lowest kind and COMPARE_GT the highest.
    if (kind < COMPARE_LT || kind > COMPARE_GT) {
        vm_item_release(b.type, sp);
        vm_item_release(a.type, sp + b.size);
        vm_error(&c, "Comparison kind %d is not available in this interpreter build", kind);
        return nullptr;
    }
    if (a.form == OPERAND_REFUSED || a.form == OPERAND_NONE || b.form == OPERAND_REFUSED || b.form == OPERAND_NONE) {
        vm_item_release(b.type, sp);
        vm_item_release(a.type, sp + b.size);
        vm_error(&c, "Cannot compare an operand of this kind (types %d and %d)", a.type, b.type);
        return nullptr;
    }
    bool comparable = true, text_order = false;
    double d = 0;
    int cmp = 0;
    // Gives an operand's numeric value, and false when it has none: undefined, or a text that
    // text_to_real does not accept. `out` counts only when the answer is true.
    auto num = [](const OperandItem& o, double& out) {
        if (o.form == OPERAND_TEXT) return text_to_real(text_of(o.text), &out);
        out = as_double(o);
        return o.form != OPERAND_UNDEFINED;
    };
    if (a.form == OPERAND_TEXT && b.form == OPERAND_TEXT) {
        text_order = true;
        // Compares bytes, not letters, so "Zebra" sorts before "apple".
        cmp = std::strcmp(text_of(a.text), text_of(b.text));
    } else if (a.form == OPERAND_UNDEFINED || b.form == OPERAND_UNDEFINED) {
        // Undefined matches only undefined; against anything else there is no order.
        comparable = a.form == b.form;
        d = 0;
    } else if (operand_form_is_integer(a.form) && operand_form_is_integer(b.form)) {
        d = double(int64_t(uint64_t(a.i) - uint64_t(b.i)));
    } else if ((a.form == OPERAND_BOOL || a.form == OPERAND_INT32) && (b.form == OPERAND_BOOL || b.form == OPERAND_INT32)) {
        d = double(a.i - b.i);
    } else {
        double x = 0, y = 0;
        comparable = num(a, x) && num(b, y);
        if (comparable) d = vm_real_difference(x, y);
    }
    // The texts were read above, so the release has to wait until here; what follows uses only
    // cmp, d and the flags.
    vm_item_release(b.type, sp);
    vm_item_release(a.type, sp + b.size);
    bool r = false;
    if (!comparable) {
        // Without an order just "not equal" holds: undefined != 1 is true, while undefined < 1 and
        // undefined >= 1 are both false.
        r = kind == COMPARE_NE;
    } else if (text_order) {
        switch (kind) {
        case COMPARE_LT: r = cmp < 0; break;
        case COMPARE_LE: r = cmp <= 0; break;
        case COMPARE_EQ: r = cmp == 0; break;
        case COMPARE_NE: r = cmp != 0; break;
        case COMPARE_GE: r = cmp >= 0; break;
        default: r = cmp > 0; break;
        }
    } else {
        r = vm_compare_difference(kind, d);
    }
    end -= VM_SMALL_ITEM_SIZE;
    vm_store_small<int32_t>(end, r ? 1 : 0);
    return end;
}

// Reads the source into a double and an int64 side by side, then lets the target type pick the one
// it needs. type1 of the word is the source and type2 the target.
uint8_t* vm_convert(VmContext& c, uint32_t word, uint8_t* sp)
{
    const int from = instr_type1(word), to = instr_type2(word);
    if (instr_mode(word) != 0) {
        vm_error(&c, "Conversion mode %d is not available in this interpreter build", instr_mode(word));
        return nullptr;
    }
    if (!vm_stack_holds(c, sp, vm_type_stack_size(from))) {
        vm_stack_underflow(c);
        return nullptr;
    }
    OperandItem o = operand_item_read(from, sp);
    uint8_t* end = sp + o.size;
    // The item stays where it is and keeps its reference, so nothing is released.
    if (from == to) return sp;
    if (to == DATA_VALUE && from == DATA_STRING)
        return operand_item_store_text(end, true, o.text);  // the item's reference passes to the value
    if (to == DATA_STRING && o.form == OPERAND_TEXT) {
        // The new reference is taken before the old item is released, which might otherwise free
        // the text.
        TextObject* t = text_object_retain(o.text);
        vm_item_release(from, sp);
        return operand_item_store_text(end, false, t);
    }
    double d = 0;
    int64_t i = 0;
    const bool real_source = o.form == OPERAND_DOUBLE || o.form == OPERAND_FLOAT;
    if (real_source) {
        d = o.d;
        i = real_to_int64_trunc(d);
    } else if (operand_form_is_integer(o.form)) {
        i = o.i;
        d = double(o.i);
    } else if (o.form == OPERAND_BOOL) {
        // A bool item may hold any integer: it converts as true or false, 1 or 0.
        i = o.i != 0 ? 1 : 0;
        d = double(i);
    } else {
        vm_item_release(from, sp);
        vm_error(&c, "Cannot convert an item of type %d to type %d", from, to);
        return nullptr;
    }
    switch (to) {
    case DATA_DOUBLE: end -= 8; vm_store(end, d); return end;
    case DATA_FLOAT: end -= VM_SMALL_ITEM_SIZE; vm_store_small(end, float(d)); return end;
    case DATA_INT32:
        // A real truncates to 32 bits (out of range: INT32_MIN); an integer keeps its low 32 bits.
        end -= VM_SMALL_ITEM_SIZE;
        vm_store_small(end, real_source ? real_to_int32_trunc(d) : int32_t(uint32_t(uint64_t(i))));
        return end;
    case DATA_INT64: end -= 8; vm_store(end, i); return end;
    // Uses the same limit for reals as NOT does: 0.5 becomes false and 0.6 true. For integers any
    // nonzero value is true.
    case DATA_BOOL: end -= VM_SMALL_ITEM_SIZE; vm_store_small<int32_t>(end, real_source ? d > 0.5 : i != 0); return end;
    case DATA_VALUE: {
        // Only int64 and bool keep their kind when boxed; an int32 7 becomes the double 7.0.
        OperandForm f = o.form == OPERAND_INT64 ? OPERAND_INT64 : o.form == OPERAND_BOOL ? OPERAND_BOOL : OPERAND_DOUBLE;
        return operand_item_store_number(end, true, f, d, i);
    }
    default:
        // A number or bool headed for DATA_STRING ends here too, as only texts convert to that
        // type.
        vm_error(&c, "Cannot convert an item of type %d to type %d", from, to);
        return nullptr;
    }
}
