// vm/arith.cpp: typed arithmetic, logic, comparison and conversion of operand-stack items (the numeric core; the script-standard modes come with the full operator set).
//
// Operands: the top item is the right operand (type1), the item above it in memory
// the left one (type2). Value items are unboxed by kind. A binary instruction pops
// both operands and pushes one result; every consumed item's references are released.
#include <cmath>
#include <cstring>
#include <string>

#include "runtime/text.h"
#include "runtime/value.h"
#include "vm/instruction.h"
#include "vm/interp.h"
#include "vm/vm_ops.h"

double g_compare_epsilon = 0.00001;

namespace {

enum Form { FORM_DOUBLE, FORM_FLOAT, FORM_INT32, FORM_INT64, FORM_BOOL, FORM_TEXT, FORM_UNDEFINED, FORM_BAD };

struct Operand {
    Form form = FORM_BAD;
    double d = 0;
    int64_t i = 0;
    const TextObject* text = nullptr;
    bool is_value = false;
    int size = 0;
    int type = 0;
};

Operand read_operand(int type, const uint8_t* p)
{
    Operand o;
    o.type = type;
    o.size = vm_type_stack_size(type);
    switch (type) {
    case DATA_DOUBLE: o.form = FORM_DOUBLE; o.d = vm_load<double>(p); break;
    case DATA_FLOAT: o.form = FORM_FLOAT; o.d = vm_load<float>(p); break;
    case DATA_INT32: o.form = FORM_INT32; o.i = vm_load<int32_t>(p); break;
    case DATA_INT64: o.form = FORM_INT64; o.i = vm_load<int64_t>(p); break;
    case DATA_BOOL: o.form = FORM_BOOL; o.i = vm_load<int32_t>(p); break;
    case DATA_STRING: o.form = FORM_TEXT; o.text = vm_load<TextObject*>(p); break;
    case DATA_VALUE: {
        o.is_value = true;
        const ScriptValue v = vm_load<ScriptValue>(p);
        switch (v.kind) {  // the whole kind word: marked kinds are refused
        case VALUE_REAL:
        case VALUE_BOOL: o.form = FORM_DOUBLE; o.d = v.real; break;
        case VALUE_INT32: o.form = FORM_INT32; o.i = v.i32; break;
        case VALUE_INT64: o.form = FORM_INT64; o.i = v.i64; break;
        case VALUE_STRING: o.form = FORM_TEXT; o.text = v.text; break;
        case VALUE_UNDEFINED: o.form = FORM_UNDEFINED; break;
        default: o.form = FORM_BAD; break;
        }
        break;
    }
    default: o.form = FORM_BAD; o.size = 0; break;
    }
    return o;
}

const char* text_of(const TextObject* t) { return t && t->text ? t->text : ""; }

bool is_integer(Form f) { return f == FORM_INT32 || f == FORM_INT64; }
bool is_number(Form f) { return f == FORM_DOUBLE || is_integer(f); }
double as_double(const Operand& o) { return o.form == FORM_DOUBLE || o.form == FORM_FLOAT ? o.d : double(o.i); }

// Writes a number result of the chosen item type at `at`.
uint8_t* store_number(uint8_t* end, bool value_result, Form form, double d, int64_t i)
{
    if (value_result) {
        ScriptValue v;
        v.flags = 0;
        if (form == FORM_DOUBLE) { v.real = d; v.kind = VALUE_REAL; }
        else if (form == FORM_INT64) { v.i64 = i; v.kind = VALUE_INT64; }
        else if (form == FORM_BOOL) { v.real = i ? 1.0 : 0.0; v.kind = VALUE_BOOL; }
        else { v.bits = 0; v.i32 = int32_t(i); v.kind = VALUE_INT32; }
        end -= 16;
        vm_store(end, v);
        return end;
    }
    switch (form) {
    case FORM_DOUBLE: end -= 8; vm_store(end, d); break;
    case FORM_INT64: end -= 8; vm_store(end, i); break;
    default: end -= 4; vm_store(end, int32_t(i)); break;
    }
    return end;
}

}  // namespace

uint8_t* vm_arith(VmContext& c, uint32_t word, uint8_t* sp)
{
    const int op = instr_opcode(word);
    const char* name = VM_OPCODE_NAMES[op];
    if (instr_mode(word) != 0 && !(op == OP_SHR && instr_mode(word) == 0)) {
        vm_error(&c, "%s: operator mode %d is not available in this interpreter build", name, instr_mode(word));
        return nullptr;
    }
    if (!vm_stack_holds(c, sp, vm_type_stack_size(instr_type1(word)) +
                                   (op == OP_NEG || op == OP_NOT ? 0 : vm_type_stack_size(instr_type2(word))))) {
        vm_stack_underflow(c);
        return nullptr;
    }
    Operand b = read_operand(instr_type1(word), sp);
    if (op == OP_NEG || op == OP_NOT) {
        // In place: the operand keeps its item type.
        uint8_t* end = sp + b.size;
        if (op == OP_NEG && is_number(b.form)) {
            return store_number(end, b.is_value, b.form, -b.d, int64_t(0 - uint64_t(b.i)));
        }
        if (op == OP_NOT && (b.form == FORM_BOOL || (b.is_value && b.form == FORM_DOUBLE))) {
            const bool truth = b.form == FORM_BOOL ? b.i != 0 : b.d > 0.5;
            return store_number(end, b.is_value, FORM_BOOL, 0, truth ? 0 : 1);
        }
        if (op == OP_NOT && is_integer(b.form)) return store_number(end, b.is_value, b.form, 0, ~b.i);
        vm_error(&c, "%s: unsupported operand type %d", name, b.type);
        return nullptr;
    }
    Operand a = read_operand(instr_type2(word), sp + b.size);
    uint8_t* end = sp + b.size + a.size;
    const bool value_result = a.is_value || b.is_value;

    // Text concatenation.
    if (op == OP_ADD && a.form == FORM_TEXT && b.form == FORM_TEXT) {
        std::string joined = std::string(text_of(a.text)) + text_of(b.text);
        TextObject* t = text_object_create(joined.c_str());
        vm_item_release(b.type, sp);
        vm_item_release(a.type, sp + b.size);
        if (value_result) {
            ScriptValue v;
            v.bits = 0;
            v.text = t;
            v.flags = 0;
            v.kind = VALUE_STRING;
            end -= 16;
            vm_store(end, v);
        } else {
            end -= VM_TEXT_ITEM_SIZE;
            vm_store(end, t);
        }
        return end;
    }
    // Bitwise logic of two bools.
    if ((op == OP_AND || op == OP_OR || op == OP_XOR) && a.form == FORM_BOOL && b.form == FORM_BOOL) {
        const bool x = a.i != 0, y = b.i != 0;
        const bool r = op == OP_AND ? (x && y) : op == OP_OR ? (x || y) : (x != y);
        return store_number(end, value_result, FORM_BOOL, 0, r);
    }
    if (!is_number(a.form) || !is_number(b.form)) {
        vm_item_release(b.type, sp);
        vm_item_release(a.type, sp + b.size);
        vm_error(&c, "%s: unsupported operand types %d and %d", name, a.type, b.type);
        return nullptr;
    }
    const Form form = (a.form == FORM_DOUBLE || b.form == FORM_DOUBLE) ? FORM_DOUBLE
                      : (a.form == FORM_INT64 || b.form == FORM_INT64) ? FORM_INT64
                                                                       : FORM_INT32;
    if (form == FORM_DOUBLE) {
        const double x = as_double(a), y = as_double(b);
        double r = 0;
        switch (op) {
        case OP_ADD: r = x + y; break;
        case OP_SUB: r = x - y; break;
        case OP_MUL: r = x * y; break;
        case OP_DIV: r = x / y; break;
        case OP_IDIV:
            if (y == 0) { vm_error(&c, "%s: division by zero", name); return nullptr; }
            r = std::trunc(x / y);
            break;
        case OP_MOD:
            if (std::fabs(y) < 1e-12) { vm_error(&c, "%s: division by zero", name); return nullptr; }
            r = std::fmod(x, y);
            break;
        default: {
            const int64_t xi = int64_t(x), yi = int64_t(y);
            int64_t ri = 0;
            switch (op) {
            case OP_AND: ri = xi & yi; break;
            case OP_OR: ri = xi | yi; break;
            case OP_XOR: ri = xi ^ yi; break;
            case OP_SHL: ri = yi >= 64 || yi < 0 ? 0 : int64_t(uint64_t(xi) << yi); break;
            default:
                ri = (word & 0x8000) ? int64_t(yi >= 64 || yi < 0 ? 0 : uint64_t(xi) >> yi) : (yi >= 64 || yi < 0 ? (xi < 0 ? -1 : 0) : xi >> yi);
                break;
            }
            r = double(ri);
        }
        }
        return store_number(end, value_result, FORM_DOUBLE, r, 0);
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
        if (a.i == INT64_MIN && b.i == -1) r = op == OP_MOD ? 0 : INT64_MIN;
        else r = op == OP_MOD ? a.i % b.i : a.i / b.i;
        break;
    case OP_AND: r = int64_t(x & y); break;
    case OP_OR: r = int64_t(x | y); break;
    case OP_XOR: r = int64_t(x ^ y); break;
    case OP_SHL: r = b.i >= 64 || b.i < 0 ? 0 : int64_t(x << b.i); break;
    default:
        if (word & 0x8000) r = b.i >= 64 || b.i < 0 ? 0 : int64_t((form == FORM_INT32 ? uint64_t(uint32_t(x)) : x) >> b.i);
        else r = b.i >= 64 || b.i < 0 ? (a.i < 0 ? -1 : 0) : a.i >> b.i;
        break;
    }
    if (form == FORM_INT32) r = int32_t(uint32_t(uint64_t(r)));
    return store_number(end, value_result, form, 0, r);
}

uint8_t* vm_compare(VmContext& c, uint32_t word, uint8_t* sp)
{
    const int kind = instr_mode(word);
    if (!vm_stack_holds(c, sp, vm_type_stack_size(instr_type1(word)) + vm_type_stack_size(instr_type2(word)))) {
        vm_stack_underflow(c);
        return nullptr;
    }
    Operand b = read_operand(instr_type1(word), sp);
    Operand a = read_operand(instr_type2(word), sp + b.size);
    uint8_t* end = sp + b.size + a.size;
    if (kind < COMPARE_LT || kind > COMPARE_GT) {
        vm_item_release(b.type, sp);
        vm_item_release(a.type, sp + b.size);
        vm_error(&c, "Comparison kind %d is not available in this interpreter build", kind);
        return nullptr;
    }
    if (a.form == FORM_BAD || b.form == FORM_BAD) {
        vm_item_release(b.type, sp);
        vm_item_release(a.type, sp + b.size);
        vm_error(&c, "Cannot compare an operand of this kind (types %d and %d)", a.type, b.type);
        return nullptr;
    }
    bool comparable = true, text_order = false;
    double d = 0;
    int cmp = 0;
    auto num = [](const Operand& o, double& out) {
        if (o.form == FORM_TEXT) return text_to_real(text_of(o.text), &out);
        out = as_double(o);
        return o.form != FORM_UNDEFINED;
    };
    if (a.form == FORM_TEXT && b.form == FORM_TEXT) {
        text_order = true;
        cmp = std::strcmp(text_of(a.text), text_of(b.text));
    } else if (a.form == FORM_UNDEFINED || b.form == FORM_UNDEFINED) {
        comparable = a.form == b.form;
        d = 0;
    } else if (is_integer(a.form) && is_integer(b.form)) {
        d = double(int64_t(uint64_t(a.i) - uint64_t(b.i)));
    } else if ((a.form == FORM_BOOL || a.form == FORM_INT32) && (b.form == FORM_BOOL || b.form == FORM_INT32)) {
        d = double(a.i - b.i);
    } else {
        double x = 0, y = 0;
        comparable = num(a, x) && num(b, y);
        if (comparable) {
            d = x - y;
            if (std::isnan(d) && std::isinf(x) && std::isinf(y)) d = 0;
        }
    }
    vm_item_release(b.type, sp);
    vm_item_release(a.type, sp + b.size);
    bool r = false;
    if (!comparable) {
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
    } else if (!std::isnan(d)) {
        const double e = g_compare_epsilon;
        switch (kind) {
        case COMPARE_LT: r = d < -e; break;
        case COMPARE_LE: r = d <= e; break;
        case COMPARE_EQ: r = d >= -e && d <= e; break;
        case COMPARE_NE: r = d < -e || d > e; break;
        case COMPARE_GE: r = d >= -e; break;
        default: r = d > e; break;
        }
    }
    end -= 4;
    vm_store<int32_t>(end, r ? 1 : 0);
    return end;
}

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
    Operand o = read_operand(from, sp);
    uint8_t* end = sp + o.size;
    if (from == to) return sp;
    if (to == DATA_VALUE && from == DATA_STRING) {
        ScriptValue v;
        v.bits = 0;
        v.text = vm_load<TextObject*>(sp);  // the item's reference passes to the value
        v.flags = 0;
        v.kind = VALUE_STRING;
        end -= 16;
        vm_store(end, v);
        return end;
    }
    if (to == DATA_STRING && o.form == FORM_TEXT) {
        TextObject* t = text_object_retain(const_cast<TextObject*>(o.text));
        vm_item_release(from, sp);
        end -= VM_TEXT_ITEM_SIZE;
        vm_store(end, t);
        return end;
    }
    double d = 0;
    int64_t i = 0;
    if (o.form == FORM_DOUBLE || o.form == FORM_FLOAT) {
        d = o.d;
        i = std::isfinite(d) && std::fabs(d) < 9.2e18 ? int64_t(d) : INT64_MIN;
    } else if (is_integer(o.form) || o.form == FORM_BOOL) {
        i = o.i;
        d = double(o.i);
    } else {
        vm_item_release(from, sp);
        vm_error(&c, "Cannot convert an item of type %d to type %d", from, to);
        return nullptr;
    }
    switch (to) {
    case DATA_DOUBLE: end -= 8; vm_store(end, d); return end;
    case DATA_FLOAT: end -= 4; vm_store(end, float(d)); return end;
    case DATA_INT32: end -= 4; vm_store(end, int32_t(uint32_t(uint64_t(i)))); return end;
    case DATA_INT64: end -= 8; vm_store(end, i); return end;
    case DATA_BOOL: end -= 4; vm_store<int32_t>(end, o.form == FORM_DOUBLE ? d > 0.5 : i != 0); return end;
    case DATA_VALUE: {
        Form f = o.form == FORM_INT64 ? FORM_INT64 : o.form == FORM_BOOL ? FORM_BOOL : FORM_DOUBLE;
        return store_number(end, true, f, d, i);
    }
    default:
        vm_error(&c, "Cannot convert an item of type %d to type %d", from, to);
        return nullptr;
    }
}
