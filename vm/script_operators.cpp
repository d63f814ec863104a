// vm/script_operators.cpp: the script-standard operator modes and the typed operand rules beyond the numeric core.
//
// Operands: the top item is the right operand (type1), the item above it in memory the left
// one (type2). Every instruction consumes its operands: each popped item's references are
// released once the result is known, and on every error path too.
#include "vm/script_operators.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "runtime/builtin_args.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/instance.h"
#include "runtime/memory.h"
#include "runtime/number_text.h"
#include "runtime/property_engine.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_text.h"
#include "vm/exceptions.h"
#include "vm/instruction.h"
#include "vm/interp.h"
#include "vm/operand_item.h"
#include "vm/text_helpers.h"
#include "vm/vm_ops.h"

static_assert(VM_TEXT_ITEM_SIZE == 8, "a text item is replaced in place by a double item of the same size");

// ================================================================================================
// Shared helpers
// ================================================================================================

int32_t int32_div_wrap(int32_t a, int32_t b)
{
    if (a == INT32_MIN && b == -1) return INT32_MIN;
    return a / b;
}

int64_t int64_div_wrap(int64_t a, int64_t b)
{
    if (a == INT64_MIN && b == -1) return INT64_MIN;
    return a / b;
}

namespace {

// The NaN the standard modes write.
double canonical_nan()
{
    const uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

double standard_real(double d) { return std::isnan(d) ? canonical_nan() : d; }

const char* text_chars(const TextObject* t) { return t && t->text ? t->text : ""; }

ScriptValue released_value()
{
    ScriptValue v;
    value_set_released(&v);
    return v;
}

ScriptValue unset_value()
{
    ScriptValue v;
    value_init_unset(&v);
    return v;
}

// Messages of the standard modes.
constexpr const char MSG_LEFT_UNSET[] = "the left operand has no value";
constexpr const char MSG_RIGHT_UNSET[] = "the right operand has no value";
constexpr const char MSG_OPERAND_UNSET[] = "the operand has no value";
constexpr const char MSG_TO_PRIMITIVE[] = "the operand cannot be converted to a primitive value";
constexpr const char MSG_TO_NUMBER[] = "the operand cannot be converted to a number";
constexpr const char MSG_TO_STRING[] = "the operand cannot be converted to a text";
constexpr const char MSG_TO_INT32[] = "the operand cannot be converted to a 32-bit integer";
constexpr const char MSG_TO_UINT32[] = "the operand cannot be converted to an unsigned 32-bit integer";

// Maps a conversion status to the instruction's outcome: true when it is done; otherwise a
// TypeError has been thrown (status 1) or an exception is already pending.
bool conversion_done(int32_t status, const char* message)
{
    if (status == CONVERT_DONE) return true;
    if (status == CONVERT_NONE) script_throw_type_error(message);
    return false;
}

// Pushes a value item holding a real in the place that ends at `end`.
uint8_t* push_real_value(uint8_t* end, double d)
{
    ScriptValue v;
    v.real = d;
    v.flags = 0;
    v.kind = VALUE_REAL;
    end -= VM_VALUE_ITEM_SIZE;
    vm_store(end, v);
    return end;
}

uint8_t* push_value(uint8_t* end, const ScriptValue& v)
{
    end -= VM_VALUE_ITEM_SIZE;
    vm_store(end, v);
    return end;
}

// What a standard-mode instruction answers once its operands are consumed after a throw: while
// the exception unwinds to a handler, the stack pointer with nothing pushed (the loop resumes at
// the handler); otherwise the throw ended as an error report and the run stops (null).
uint8_t* after_throw(uint8_t* end)
{
    return g_exception_pending ? end : nullptr;
}

uint8_t* push_bool(uint8_t* end, bool b)
{
    end -= VM_SMALL_ITEM_SIZE;
    vm_store_small<int32_t>(end, b ? 1 : 0);
    return end;
}

}  // namespace

namespace {

// ================================================================================================
// Standard modes
// ================================================================================================

// Reads an item as a value (no references taken); unset when the item type holds no value.
ScriptValue item_value(int type, const uint8_t* at)
{
    ScriptValue v = unset_value();
    vm_item_to_value(&v, type, at);
    return v;
}

bool value_is_unset(const ScriptValue& v) { return value_kind(&v) == VALUE_UNSET; }

// Reads the one operand of a unary word into `v` and sets `end` past it. False when the
// handler must return `exit` at once: nullptr after a stack underflow, or the point after the
// throw of `unset_message` when the operand has no value (the operand is released then).
bool unary_operand_read(VmContext& c, int t1, uint8_t* sp, const char* unset_message, ScriptValue& v,
                        uint8_t*& end, uint8_t*& exit)
{
    if (!vm_stack_holds(c, sp, vm_type_stack_size(t1))) {
        vm_stack_underflow(c);
        exit = nullptr;
        return false;
    }
    end = sp + vm_type_stack_size(t1);
    v = item_value(t1, sp);
    if (value_is_unset(v)) {
        vm_item_release(t1, sp);
        script_throw_reference_error(unset_message);
        exit = after_throw(end);
        return false;
    }
    return true;
}

// The two operands of a binary word: `right` on top of the stack, `left` below it.
struct BinaryOperands {
    int t1 = 0, t2 = 0;
    uint8_t* sp = nullptr;
    uint8_t* end = nullptr;  // the stack past both
    ScriptValue right{}, left{};
    void release() const
    {
        vm_item_release(t1, sp);
        vm_item_release(t2, sp + vm_type_stack_size(t1));
    }
};

// Reads both operands of a binary word (no references taken); false after a stack underflow.
bool binary_operands_read(VmContext& c, int t1, int t2, uint8_t* sp, BinaryOperands& o)
{
    const int s1 = vm_type_stack_size(t1), s2 = vm_type_stack_size(t2);
    if (!vm_stack_holds(c, sp, s1 + s2)) {
        vm_stack_underflow(c);
        return false;
    }
    o.t1 = t1;
    o.t2 = t2;
    o.sp = sp;
    o.end = sp + s1 + s2;
    o.right = item_value(t1, sp);
    o.left = item_value(t2, sp + s1);
    return true;
}

// ToNumber into a double; false when an exception was thrown or is pending.
bool to_number(const ScriptValue* v, double* out)
{
    ScriptValue n = released_value();
    const int32_t status = value_to_number(&n, v);
    const bool ok = conversion_done(status, MSG_TO_NUMBER);
    *out = ok && value_kind(&n) == VALUE_REAL ? n.real : 0.0;
    value_clear(&n);
    return ok;
}

bool to_int32(const ScriptValue* v, int32_t* out)
{
    ScriptValue n = released_value();
    const bool ok = conversion_done(value_to_int32(&n, v), MSG_TO_INT32);
    *out = ok ? real_to_int32_trunc(value_numeric_real(&n)) : 0;
    value_clear(&n);
    return ok;
}

bool to_uint32(const ScriptValue* v, uint32_t* out)
{
    ScriptValue n = released_value();
    const bool ok = conversion_done(value_to_uint32(&n, v), MSG_TO_UINT32);
    *out = ok ? uint32_t(real_to_int64_trunc(value_numeric_real(&n))) : 0;
    value_clear(&n);
    return ok;
}

// The addition operator: ToPrimitive both (left first); texts concatenate, else numbers add.
bool standard_add(const ScriptValue* left, const ScriptValue* right, ScriptValue* result)
{
    ScriptValue lp = released_value(), rp = released_value();
    bool ok = conversion_done(value_to_primitive(&lp, left, VALUE_UNDEFINED), MSG_TO_PRIMITIVE) &&
              conversion_done(value_to_primitive(&rp, right, VALUE_UNDEFINED), MSG_TO_PRIMITIVE);
    if (ok) {
        if (value_kind(&lp) == VALUE_STRING || value_kind(&rp) == VALUE_STRING) {
            ScriptValue ls = released_value(), rs = released_value();
            ok = conversion_done(value_to_string(&ls, &lp), MSG_TO_STRING) &&
                 conversion_done(value_to_string(&rs, &rp), MSG_TO_STRING);
            if (ok) {
                const TextObject* a = ls.text;
                const TextObject* b = rs.text;
                const size_t la = a && a->text ? size_t(a->length) : 0, lb = b && b->text ? size_t(b->length) : 0;
                char* joined = static_cast<char*>(mem_alloc(la + lb + 1));
                if (la) std::memcpy(joined, a->text, la);
                if (lb) std::memcpy(joined + la, b->text, lb);
                joined[la + lb] = 0;
                value_make_string(result, joined);
                result->flags = 0;
                mem_free(joined);
            }
            value_clear(&ls);
            value_clear(&rs);
        } else {
            double x = 0, y = 0;
            ok = to_number(&lp, &x) && to_number(&rp, &y);
            if (ok) value_set_real(result, standard_real(x + y));
        }
    }
    value_clear(&lp);
    value_clear(&rp);
    return ok;
}

// One binary operator of a standard mode on two values; false when an exception is pending.
bool standard_binary(int op, int mode, bool unsigned_shift, const ScriptValue* l, const ScriptValue* r, ScriptValue* result)
{
    switch (op) {
    case OP_ADD:
        if (mode == 1) return standard_add(l, r, result);
        [[fallthrough]];
    case OP_SUB:
    case OP_MUL:
    case OP_DIV:
    case OP_MOD: {
        double x = 0, y = 0;
        if (!to_number(l, &x) || !to_number(r, &y)) return false;
        double z = 0;
        switch (op) {
        case OP_ADD: z = x + y; break;
        case OP_SUB: z = x - y; break;
        case OP_MUL: z = x * y; break;
        case OP_DIV: z = x / y; break;
        default: z = std::fmod(x, y); break;  // NaN, dividend or signed zero exactly as the standard's remainder
        }
        value_set_real(result, standard_real(z));
        return true;
    }
    case OP_AND:
    case OP_OR:
    case OP_XOR: {
        int32_t x = 0, y = 0;
        if (!to_int32(l, &x) || !to_int32(r, &y)) return false;
        const int32_t z = op == OP_AND ? (x & y) : op == OP_OR ? (x | y) : (x ^ y);
        value_set_real(result, double(z));
        return true;
    }
    case OP_SHL: {
        int32_t x = 0, y = 0;
        if (!to_int32(l, &x) || !to_int32(r, &y)) return false;
        value_set_real(result, double(int32_t(uint32_t(x) << (uint32_t(y) & 31))));
        return true;
    }
    default: {  // OP_SHR
        uint32_t count = 0;
        if (unsigned_shift) {
            uint32_t x = 0;
            if (!to_uint32(l, &x) || !to_uint32(r, &count)) return false;
            value_set_real(result, double(x >> (count & 31)));
        } else {
            int32_t x = 0;
            if (!to_int32(l, &x) || !to_uint32(r, &count)) return false;
            value_set_real(result, double(x >> (count & 31)));  // arithmetic shift keeps the sign
        }
        return true;
    }
    }
}

uint8_t* standard_arith(VmContext& c, uint32_t word, uint8_t* sp)
{
    const int op = instr_opcode(word);
    const int mode = instr_mode(word);
    const int t1 = instr_type1(word);
    if (op == OP_NEG || op == OP_NOT) {
        ScriptValue v;
        uint8_t *end = nullptr, *exit = nullptr;
        if (!unary_operand_read(c, t1, sp, MSG_OPERAND_UNSET, v, end, exit)) return exit;
        if (op == OP_NOT && mode == 1) {
            const bool truth = value_to_bool(&v);
            vm_item_release(t1, sp);
            return push_bool(end, !truth);
        }
        bool ok = false;
        double z = 0;
        if (op == OP_NOT) {  // mode 2: bitwise not
            int32_t x = 0;
            ok = to_int32(&v, &x);
            z = double(~x);
        } else {
            double x = 0;
            ok = to_number(&v, &x);
            z = mode == 1 ? -x : x;
        }
        vm_item_release(t1, sp);
        if (!ok) return after_throw(end);
        return push_real_value(end, standard_real(z));
    }
    const int t2 = instr_type2(word);
    BinaryOperands o;
    if (!binary_operands_read(c, t1, t2, sp, o)) return nullptr;
    uint8_t* const end = o.end;
    const ScriptValue& right = o.right;
    const ScriptValue& left = o.left;
    if (value_is_unset(left) || value_is_unset(right)) {
        o.release();
        script_throw_reference_error(value_is_unset(left) ? MSG_LEFT_UNSET : MSG_RIGHT_UNSET);
        return after_throw(end);
    }
    ScriptValue result = released_value();
    const bool ok = standard_binary(op, mode, (word & 0x8000) != 0, &left, &right, &result);
    o.release();
    if (!ok) {
        value_clear(&result);
        return after_throw(end);
    }
    return push_value(end, result);
}

constexpr const char MSG_CMP_UNSET[] = "comparison: an operand has no value";
constexpr const char MSG_IN_LEFT_UNSET[] = "'in': the left operand has no value";
constexpr const char MSG_IN_RIGHT_UNSET[] = "'in': the right operand has no value";
constexpr const char MSG_EQ_LEFT_UNSET[] = "equality: the left operand has no value";
constexpr const char MSG_EQ_RIGHT_UNSET[] = "equality: the right operand has no value";
constexpr const char MSG_IN_NOT_OBJECT[] = "'in': the right operand is not an object";
constexpr const char MSG_IN_NAME[] = "'in': the property name cannot be converted to a text";

uint8_t* standard_compare(VmContext& c, uint32_t word, uint8_t* sp)
{
    const int kind = instr_mode(word);
    const int t1 = instr_type1(word), t2 = instr_type2(word);
    BinaryOperands o;
    if (!binary_operands_read(c, t1, t2, sp, o)) return nullptr;
    uint8_t* const end = o.end;
    const ScriptValue& right = o.right;
    const ScriptValue& left = o.left;
    if (value_is_unset(left) || value_is_unset(right)) {
        const char* message = kind <= 10 ? MSG_CMP_UNSET
                              : kind == 11 ? (value_is_unset(left) ? MSG_IN_LEFT_UNSET : MSG_IN_RIGHT_UNSET)
                                           : (value_is_unset(left) ? MSG_EQ_LEFT_UNSET : MSG_EQ_RIGHT_UNSET);
        o.release();
        script_throw_reference_error(message);
        return after_throw(end);
    }
    bool r = false;
    if (kind >= 7 && kind <= 10) {
        ScriptValue out = released_value();
        const bool left_first = kind == 7 || kind == 10;
        const int32_t status = left_first ? value_less_than(&out, &left, &right, true)
                                          : value_less_than(&out, &right, &left, false);
        const bool undefined = value_kind(&out) == VALUE_UNDEFINED;
        const bool less = !undefined && out.real != 0.0;
        value_clear(&out);
        if (status != 0) {
            o.release();
            return after_throw(end);
        }
        r = undefined ? false : (kind == 7 || kind == 8) ? less : !less;
    } else if (kind == 12 || kind == 13) {
        double eq = 0;
        if (value_loose_equals(&eq, &left, &right) != 0) {
            o.release();
            return after_throw(end);
        }
        r = (eq != 0.0) == (kind == 12);
    } else if (kind == 14 || kind == 15) {
        r = value_strict_equals(&left, &right) == (kind == 14);
    } else {  // 11: in
        if (value_kind(&right) != VALUE_OBJECT || right.object == nullptr) {
            o.release();
            script_throw_type_error(MSG_IN_NOT_OBJECT);
            return after_throw(end);
        }
        ScriptValue name = released_value();
        if (!conversion_done(value_to_string(&name, &left), MSG_IN_NAME)) {
            value_clear(&name);
            o.release();
            return after_throw(end);
        }
        // A lookup only: an accessor property is present without its getter being run.
        ScriptValue found;
        r = object_get_property(right.object, &found, text_chars(name.text)) != VALUE_UNSET;
        value_clear(&found);
        value_clear(&name);
    }
    o.release();
    return push_bool(end, r);
}

constexpr const char MSG_CONV_UNSET[] = "conversion: the operand has no value";

uint8_t* standard_conv(VmContext& c, uint32_t word, uint8_t* sp)
{
    const int t1 = instr_type1(word);
    ScriptValue v;
    uint8_t *end = nullptr, *exit = nullptr;
    if (!unary_operand_read(c, t1, sp, MSG_CONV_UNSET, v, end, exit)) return exit;
    if (instr_mode(word) & 1) {  // ToBoolean
        const bool truth = value_to_bool(&v);
        vm_item_release(t1, sp);
        return push_bool(end, truth);
    }
    double x = 0;
    const bool ok = to_number(&v, &x);
    vm_item_release(t1, sp);
    if (!ok) return after_throw(end);
    return push_real_value(end, standard_real(x));
}

// ================================================================================================
// Typed rules
// ================================================================================================

// The refusal message for a value kind that takes no part in arithmetic.
const char* refused_kind_text(const OperandItem& o)
{
    if (o.form == OPERAND_UNDEFINED) return "an undefined value";
    switch (o.kind) {
    case VALUE_PTR: return "a pointer value";
    case VALUE_ARRAY: return "an array value";
    default: return "a value of this kind";
    }
}

// Parses a text operand as a real in place: a text item becomes a double item of the same
// size, a text value a real value; the text's reference is released. On a parse failure the
// runtime error is reported and, when that returns, the interpreter error with `name`.
bool vm_text_item_to_real(VmContext& c, OperandItem& o, const char* name)
{
    bool failed = false;
    const double d = text_to_real_checked(text_chars(o.text), true, failed);
    if (failed) {
        operand_item_release(o);
        vm_error(&c, "%s: the text could not be read as a number", name);
        return false;
    }
    text_release(o.text);
    o.text = nullptr;
    if (o.is_value) {
        ScriptValue v;
        v.real = d;
        v.flags = 0;
        v.kind = VALUE_REAL;
        vm_store(o.at, v);
        o.kind = VALUE_REAL;
    } else {
        vm_store(o.at, d);
        o.type = DATA_DOUBLE;
    }
    o.form = OPERAND_DOUBLE;
    o.d = d;
    return true;
}

// The word that hands the (possibly rewritten) operands to the numeric core in mode 0.
uint32_t core_word(uint32_t word, int type1, int type2)
{
    return (word & ~0x00FF0F00u) | (uint32_t(type2 & 15) << 20) | (uint32_t(type1 & 15) << 16);
}

// (number, text) addition: the text read as the number operand's kind, then added.
uint8_t* typed_add_text(VmContext& c, OperandItem& a, OperandItem& b, uint8_t* end)
{
    (void)c;
    bool failed = false;
    const char* s = text_chars(b.text);
    const bool value_result = a.is_value || b.is_value;
    uint8_t* r = nullptr;
    if (a.form == OPERAND_DOUBLE) {
        const double parsed = text_to_real_checked(s, true, failed);
        const double add = failed ? 0.0 : double(real_to_int32_trunc(parsed));
        operand_item_release(a);
        operand_item_release(b);
        r = operand_item_store_number(end, value_result, OPERAND_DOUBLE, a.d + add, 0);
    } else {
        const int64_t parsed = text_to_int_checked(s, true, failed);
        const uint64_t add = failed ? 0 : uint64_t(parsed);
        operand_item_release(a);
        operand_item_release(b);
        if (a.form == OPERAND_INT32)
            r = operand_item_store_number(end, value_result, OPERAND_INT32, 0, int32_t(uint32_t(uint64_t(a.i) + add)));
        else
            r = operand_item_store_number(end, value_result, OPERAND_INT64, 0, int64_t(uint64_t(a.i) + add));
    }
    return r;
}

// Longest text a repetition may build (the text length is a 32-bit count).
constexpr int64_t REPEAT_MAX_LENGTH = INT32_MAX - 1;

// (count, text) multiplication: the text repeated count times.
uint8_t* typed_repeat(VmContext& c, OperandItem& a, OperandItem& b, uint8_t* end)
{
    const int32_t n = a.form == OPERAND_DOUBLE ? real_to_int32_trunc(a.d) : int32_t(a.i);
    const TextObject* t = b.text;
    const int64_t unit = t && t->text ? t->length : 0;
    const int64_t length = n < 1 ? 0 : int64_t(n) * unit;  // 64 bits: cannot overflow
    if (length > REPEAT_MAX_LENGTH) {
        operand_item_release(a);
        operand_item_release(b);
        vm_error(&c, "OP_MUL: the repeated text would be %lld bytes long", static_cast<long long>(length));
        return nullptr;
    }
    char* buffer = static_cast<char*>(mem_alloc(size_t(length) + 1));
    for (int64_t k = 0; k < length; k += unit) std::memcpy(buffer + k, t->text, size_t(unit));
    buffer[length] = 0;
    TextObject* result = text_object_create(buffer);
    mem_free(buffer);
    const bool value_result = a.is_value || b.is_value;
    operand_item_release(a);
    operand_item_release(b);
    return operand_item_store_text(end, value_result, result);
}

// Integer division with a real operand: both sides truncated as the pair asks, quotient as a real.
uint8_t* typed_idiv_real(VmContext& c, OperandItem& a, OperandItem& b, uint8_t* end)
{
    const bool value_result = a.is_value || b.is_value;
    double q = 0;
    bool zero = false;
    if (b.form == OPERAND_DOUBLE) {
        if (a.form == OPERAND_INT32) {
            const int32_t y = real_to_int32_trunc(b.d);
            zero = y == 0;
            if (!zero) q = double(int32_div_wrap(int32_t(a.i), y));
        } else {
            const int64_t x = a.form == OPERAND_DOUBLE ? real_to_int64_trunc(a.d) : a.i;
            const int64_t y = real_to_int64_trunc(b.d);
            zero = y == 0;
            if (!zero) q = double(int64_div_wrap(x, y));
        }
    } else {  // (double, int32 or int64)
        zero = b.i == 0;
        if (!zero) q = double(int64_div_wrap(real_to_int64_trunc(a.d), b.i));
    }
    operand_item_release(a);
    operand_item_release(b);
    if (zero) {
        vm_error(&c, "OP_IDIV: integer division by zero");
        return nullptr;
    }
    return operand_item_store_number(end, value_result, OPERAND_DOUBLE, q, 0);
}

// Bitwise and, or, exclusive or with a real operand (and, for and/or, a bool beside a real).
uint8_t* typed_logic_real(int op, OperandItem& a, OperandItem& b, uint8_t* end)
{
    auto as_int = [](const OperandItem& o) -> int64_t {
        if (o.form == OPERAND_DOUBLE) return real_to_int64_trunc(o.d);
        if (o.form == OPERAND_BOOL) return o.i != 0 ? 1 : 0;
        return o.i;
    };
    const uint64_t x = uint64_t(as_int(a)), y = uint64_t(as_int(b));
    const uint64_t r = op == OP_AND ? (x & y) : op == OP_OR ? (x | y) : (x ^ y);
    const bool value_result = a.is_value || b.is_value;
    operand_item_release(a);
    operand_item_release(b);
    return operand_item_store_number(end, value_result, OPERAND_DOUBLE, double(int64_t(r)), 0);
}

// 64-bit shift by the count's low 8 bits; 64 or more shifts everything out.
uint64_t shift64(uint64_t x, uint32_t count, bool left, bool logical)
{
    const uint32_t n = count & 0xFF;
    if (left) return n >= 64 ? 0 : x << n;
    if (logical) return n >= 64 ? 0 : x >> n;
    const int64_t s = int64_t(x);
    return uint64_t(n >= 64 ? (s < 0 ? -1 : 0) : (s >> n));
}

uint8_t* typed_shift(uint32_t word, OperandItem& a, OperandItem& b, uint8_t* end)
{
    const bool left = instr_opcode(word) == OP_SHL;
    const bool logical = (word & 0x8000) != 0;
    const bool value_result = a.is_value || b.is_value;
    const int64_t count = b.form == OPERAND_DOUBLE ? real_to_int64_trunc(b.d) : int64_t(int32_t(uint32_t(uint64_t(b.i))));
    // An int64 shifted gives an int64 whatever the count's type; otherwise the pair's rule (an
    // int32 shifted by a real count gives a real).
    const OperandForm result_form = a.form == OPERAND_INT64                                ? OPERAND_INT64
                                    : (a.form == OPERAND_DOUBLE || b.form == OPERAND_DOUBLE) ? OPERAND_DOUBLE
                                    : b.form == OPERAND_INT64                              ? OPERAND_INT64
                                                                                           : OPERAND_INT32;
    double d = 0;
    int64_t i = 0;
    if (a.form == OPERAND_INT32 && b.form != OPERAND_INT64) {
        const uint32_t n = uint32_t(count) & 31;
        const uint32_t x = uint32_t(a.i);
        uint32_t bits = left ? x << n : logical ? x >> n : uint32_t(int32_t(x) >> n);
        i = int32_t(bits);
        d = logical ? double(bits) : double(int32_t(bits));
    } else {
        const uint64_t x = a.form == OPERAND_DOUBLE ? uint64_t(real_to_int64_trunc(a.d)) : uint64_t(a.i);
        const uint64_t bits = shift64(x, uint32_t(uint64_t(count)), left, logical);
        i = int64_t(bits);
        d = logical ? double(bits) : double(int64_t(bits));
    }
    operand_item_release(a);
    operand_item_release(b);
    return operand_item_store_number(end, value_result, result_form, d, i);
}

// Typed binary instructions: the rules beyond the numeric core; the rest goes on to vm_arith.
uint8_t* typed_binary(VmContext& c, uint32_t word, uint8_t* sp)
{
    const int op = instr_opcode(word);
    const char* name = VM_OPCODE_NAMES[op];
    if (!vm_stack_holds(c, sp, vm_type_stack_size(instr_type1(word)) + vm_type_stack_size(instr_type2(word)))) {
        vm_stack_underflow(c);
        return nullptr;
    }
    OperandItem b = operand_item_read(instr_type1(word), sp);
    OperandItem a = operand_item_read(instr_type2(word), sp + b.size);
    uint8_t* end = sp + b.size + a.size;
    if (b.form == OPERAND_REFUSED || b.form == OPERAND_UNDEFINED || a.form == OPERAND_REFUSED || a.form == OPERAND_UNDEFINED) {
        const OperandItem& bad = (b.form == OPERAND_REFUSED || b.form == OPERAND_UNDEFINED) ? b : a;
        const char* what = refused_kind_text(bad);
        operand_item_release(a);
        operand_item_release(b);
        vm_error(&c, "%s: cannot compute with %s", name, what);
        return nullptr;
    }
    switch (op) {
    case OP_ADD:
        if (b.form == OPERAND_TEXT && operand_form_is_number(a.form)) return typed_add_text(c, a, b, end);
        break;
    case OP_MUL:
        if (b.form == OPERAND_TEXT && (a.form == OPERAND_DOUBLE || a.form == OPERAND_INT32)) return typed_repeat(c, a, b, end);
        break;
    default:
        // The converting instructions read text operands as reals, the right one first.
        if (b.form == OPERAND_TEXT && !vm_text_item_to_real(c, b, name)) {
            operand_item_release(a);
            return nullptr;
        }
        if (a.form == OPERAND_TEXT && !vm_text_item_to_real(c, a, name)) {
            operand_item_release(b);  // now a number: nothing to release, kept for symmetry
            return nullptr;
        }
        break;
    }
    const bool has_real = a.form == OPERAND_DOUBLE || b.form == OPERAND_DOUBLE;
    const bool numbers = operand_form_is_number(a.form) && operand_form_is_number(b.form);
    switch (op) {
    case OP_IDIV:
        if (numbers && has_real) return typed_idiv_real(c, a, b, end);
        break;
    case OP_AND:
    case OP_OR:
        if ((numbers && has_real) || (a.form == OPERAND_DOUBLE && b.form == OPERAND_BOOL) ||
            (a.form == OPERAND_BOOL && b.form == OPERAND_DOUBLE))
            return typed_logic_real(op, a, b, end);
        break;
    case OP_XOR:
        if (numbers && has_real) return typed_logic_real(op, a, b, end);
        break;
    case OP_SHL:
    case OP_SHR:
        if (numbers) return typed_shift(word, a, b, end);
        break;
    default: break;
    }
    return vm_arith(c, core_word(word, b.type, a.type), sp);
}

// Replaces the operand (ending at `end`) by a value item holding a real.
uint8_t* replace_by_real_value(uint8_t* end, double d) { return push_real_value(end, d); }

// Typed unary instructions: the rules beyond the numeric core; the rest goes on to vm_arith.
uint8_t* typed_unary(VmContext& c, uint32_t word, uint8_t* sp)
{
    const int op = instr_opcode(word);
    const char* name = VM_OPCODE_NAMES[op];
    if (!vm_stack_holds(c, sp, vm_type_stack_size(instr_type1(word)))) {
        vm_stack_underflow(c);
        return nullptr;
    }
    OperandItem o = operand_item_read(instr_type1(word), sp);
    if (o.form == OPERAND_NONE) return sp;  // items that hold nothing are left untouched
    uint8_t* end = sp + o.size;
    const bool neg = op == OP_NEG;
    auto complement = [](double d) { return double(~real_to_int64_trunc(d)); };
    if (o.form == OPERAND_REFUSED || o.form == OPERAND_UNDEFINED) {
        const char* what = neg ? refused_kind_text(o) : (o.kind == VALUE_ARRAY ? "an array value" : "a value of this kind");
        vm_error(&c, "%s: cannot compute with %s", name, what);
        return nullptr;
    }
    if (o.form == OPERAND_TEXT) {
        bool failed = false;
        const double d = text_to_real_checked(text_chars(o.text), true, failed);
        if (failed) {
            operand_item_release(o);
            vm_error(&c, "%s: the text could not be read as a number", name);
            return nullptr;
        }
        operand_item_release(o);
        return replace_by_real_value(end, neg ? -d : complement(d));
    }
    if (o.is_value && o.kind == VALUE_BOOL) {  // the real changes, the kind stays
        ScriptValue v = vm_load<ScriptValue>(o.at);
        v.real = neg ? -v.real : complement(v.real);
        vm_store(o.at, v);
        return sp;
    }
    if (o.is_value && o.kind == VALUE_REAL && !neg) {
        ScriptValue v = vm_load<ScriptValue>(o.at);
        v.real = complement(v.real);
        vm_store(o.at, v);
        return sp;
    }
    switch (o.form) {
    case OPERAND_FLOAT: {
        const float f = vm_load<float>(o.at);
        vm_store(o.at, neg ? -f : float(~real_to_int32_trunc(double(f))));
        return sp;
    }
    case OPERAND_BOOL:
        if (neg) {
            vm_store(o.at, int32_t(0u - uint32_t(o.i)));
            return sp;
        }
        break;
    case OPERAND_DOUBLE:
        if (!neg && !o.is_value) {
            vm_store(o.at, complement(o.d));
            return sp;
        }
        break;
    default: break;
    }
    return vm_arith(c, core_word(word, o.type, 0), sp);
}

// ---- Typed comparison -----------------------------------------------------------------------

// The forms of comparison operands: arrays, pointers and objects compare with each other by
// identity, and with anything else as an int32 form holding the reference (the whole pointer).
enum CmpForm { CMP_DOUBLE, CMP_FLOAT, CMP_INT32, CMP_INT64, CMP_BOOL, CMP_TEXT, CMP_UNDEFINED, CMP_REF, CMP_REFUSED };

struct CmpItem {
    CmpForm form = CMP_REFUSED;
    double d = 0;
    int64_t i = 0;
    const void* ref = nullptr;
    const TextObject* text = nullptr;
};

CmpItem compare_form(const OperandItem& o)
{
    CmpItem r;
    r.d = o.d;
    r.i = o.i;
    r.text = o.text;
    switch (o.form) {
    case OPERAND_DOUBLE: r.form = CMP_DOUBLE; break;
    case OPERAND_FLOAT: r.form = CMP_FLOAT; break;
    case OPERAND_INT32: r.form = CMP_INT32; break;
    case OPERAND_INT64: r.form = CMP_INT64; break;
    case OPERAND_BOOL: r.form = CMP_BOOL; break;
    case OPERAND_TEXT: r.form = CMP_TEXT; break;
    case OPERAND_UNDEFINED: r.form = CMP_UNDEFINED; break;
    case OPERAND_REFUSED:
        if (o.kind == VALUE_ARRAY || o.kind == VALUE_PTR || o.kind == VALUE_OBJECT) {
            r.form = CMP_REF;
            r.ref = vm_load<ScriptValue>(o.at).ptr;
        }
        break;
    default: break;
    }
    return r;
}

// Whether a pair of forms is one the numeric core decides as this module would.
bool core_compares(CmpForm a, CmpForm b)
{
    auto plain = [](CmpForm f) { return f == CMP_DOUBLE || f == CMP_INT32 || f == CMP_INT64 || f == CMP_BOOL; };
    if (a == CMP_TEXT && b == CMP_TEXT) return true;
    if (a == CMP_UNDEFINED || b == CMP_UNDEFINED) return a != CMP_REFUSED && b != CMP_REFUSED && a != CMP_REF && b != CMP_REF && a != CMP_FLOAT && b != CMP_FLOAT;
    if (!plain(a) || !plain(b)) return false;
    // A bool beside a real truncates the difference; an int64 beside a bool does not compare.
    if ((a == CMP_BOOL) != (b == CMP_BOOL)) return a == CMP_INT32 || b == CMP_INT32;
    return true;
}

// The difference of two numbers of the forms double, int32, int64 and bool, as their pair rule
// computes it; false for the pairs that do not compare (an int64 beside a bool).
bool numeric_difference(const CmpItem& a, const CmpItem& b, double& d)
{
    const CmpForm fa = a.form, fb = b.form;
    if (fa == CMP_DOUBLE && fb == CMP_DOUBLE) {
        d = vm_real_difference(a.d, b.d);
        return true;
    }
    if (fa == CMP_DOUBLE || fb == CMP_DOUBLE) {
        const double x = fa == CMP_DOUBLE ? a.d : double(a.i), y = fb == CMP_DOUBLE ? b.d : double(b.i);
        if (fa == CMP_BOOL || fb == CMP_BOOL) d = double(real_to_int32_trunc(x - y));  // a bool beside a real
        else d = x - y;
        return true;
    }
    if ((fa == CMP_INT64 && fb == CMP_BOOL) || (fa == CMP_BOOL && fb == CMP_INT64)) return false;
    d = double(int64_t(uint64_t(a.i) - uint64_t(b.i)));  // 64-bit difference, wrapping
    return true;
}

uint8_t* typed_compare(VmContext& c, uint32_t word, uint8_t* sp)
{
    const int kind = instr_mode(word);
    if (!vm_stack_holds(c, sp, vm_type_stack_size(instr_type1(word)) + vm_type_stack_size(instr_type2(word))))
        return vm_compare(c, word, sp);  // reports the underflow
    OperandItem rb = operand_item_read(instr_type1(word), sp);
    OperandItem ra = operand_item_read(instr_type2(word), sp + rb.size);
    CmpItem b = compare_form(rb), a = compare_form(ra);
    if (kind == COMPARE_NONE || a.form == CMP_REFUSED || b.form == CMP_REFUSED || core_compares(a.form, b.form))
        return vm_compare(c, word, sp);
    uint8_t* end = sp + rb.size + ra.size;
    const bool equality = kind == COMPARE_EQ || kind == COMPARE_NE;
    bool comparable = true;
    double d = 0;
    // A text beside a number: parsed as the number's kind; unparsable decides equality at once
    // and reads as 0 for the ordering kinds after the report.
    auto parse_text = [&](const CmpItem& t, auto& out, auto parser) {
        bool failed = false;
        out = parser(text_chars(t.text), !equality, failed);  // a bool reads as 1 or 0
        if (failed) {
            if (equality) comparable = false;
            out = 0;
        }
    };
    auto parse_real = [&](const CmpItem& t, double& out) { parse_text(t, out, text_to_real_checked); };
    auto parse_int = [&](const CmpItem& t, int64_t& out) { parse_text(t, out, text_to_int_checked); };
    auto parse_bool = [&](const CmpItem& t, int64_t& out) { parse_text(t, out, text_to_bool_checked); };
    if (a.form == CMP_REF && b.form == CMP_REF) {
        d = a.ref == b.ref ? 0.0 : (reinterpret_cast<uintptr_t>(a.ref) < reinterpret_cast<uintptr_t>(b.ref) ? -1.0 : 1.0);
    } else {
        // Beside anything else a reference is an int32 form whose number is the whole pointer.
        for (CmpItem* r : {&a, &b}) {
            if (r->form != CMP_REF) continue;
            r->form = CMP_INT32;
            r->i = int64_t(reinterpret_cast<uintptr_t>(r->ref));
        }
        const CmpForm fa = a.form, fb = b.form;
        auto plain = [](CmpForm f) { return f == CMP_DOUBLE || f == CMP_INT32 || f == CMP_INT64 || f == CMP_BOOL; };
        if ((fa == CMP_TEXT) != (fb == CMP_TEXT)) {
            const CmpItem& t = fa == CMP_TEXT ? a : b;
            const CmpItem& n = fa == CMP_TEXT ? b : a;
            const bool text_left = fa == CMP_TEXT;
            if (n.form == CMP_DOUBLE || n.form == CMP_FLOAT) {
                double x = 0;
                parse_real(t, x);
                d = text_left ? vm_real_difference(x, n.d) : vm_real_difference(n.d, x);
            } else if (n.form == CMP_INT32 || n.form == CMP_INT64) {
                int64_t x = 0;
                parse_int(t, x);
                d = double(int64_t(text_left ? uint64_t(x) - uint64_t(n.i) : uint64_t(n.i) - uint64_t(x)));
            } else if (n.form == CMP_BOOL) {
                int64_t x = 0;
                parse_bool(t, x);
                d = double(text_left ? x - n.i : n.i - x);
            } else {
                comparable = false;
            }
        } else if (plain(fa) && plain(fb)) {
            comparable = numeric_difference(a, b, d);
        } else {
            comparable = false;  // floats without a text, undefined beside anything else
        }
    }
    operand_item_release(rb);
    operand_item_release(ra);
    return push_bool(end, comparable ? vm_compare_difference(kind, d) : kind == COMPARE_NE);
}

// ---- Typed conversion -----------------------------------------------------------------------

constexpr const char TRUE_WORD[] = "true";
constexpr const char FALSE_WORD[] = "false";

TextObject* real_text(double d)
{
    char buffer[64];
    if (!number_to_text(buffer, &d, 0, sizeof buffer)) std::snprintf(buffer, sizeof buffer, "%g", d);
    return text_object_create(buffer);
}

TextObject* integer_text(int64_t i)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(i));
    return text_object_create(buffer);
}

// Stores the converted number in the item type `to` ending at `end`.
uint8_t* store_converted(uint8_t* end, int to, OperandForm from, double d, int64_t i)
{
    const bool real_source = from == OPERAND_DOUBLE || from == OPERAND_FLOAT;
    // A bool item may hold any integer (the integer instructions work on it too): it converts as
    // true or false, 1 or 0.
    if (from == OPERAND_BOOL) i = i != 0 ? 1 : 0;
    switch (to) {
    case DATA_DOUBLE: end -= 8; vm_store(end, real_source ? d : double(i)); return end;
    case DATA_FLOAT: end -= VM_SMALL_ITEM_SIZE; vm_store_small(end, float(real_source ? d : double(i))); return end;
    case DATA_INT32:
        end -= VM_SMALL_ITEM_SIZE;
        vm_store_small(end, real_source ? real_to_int32_trunc(d) : int32_t(uint32_t(uint64_t(i))));
        return end;
    case DATA_INT64: end -= 8; vm_store(end, real_source ? real_to_int64_trunc(d) : i); return end;
    case DATA_BOOL:
        end -= VM_SMALL_ITEM_SIZE;
        vm_store_small<int32_t>(end, from == OPERAND_BOOL ? (i != 0) : real_source ? (d > 0.5) : (i > 0));
        return end;
    case DATA_STRING: {
        TextObject* t = real_source ? real_text(d) : from == OPERAND_BOOL ? text_object_create(i ? TRUE_WORD : FALSE_WORD)
                                                                       : integer_text(i);
        end -= VM_TEXT_ITEM_SIZE;
        vm_store(end, t);
        return end;
    }
    default: {  // DATA_VALUE
        ScriptValue v;
        v.flags = 0;
        if (from == OPERAND_INT64) { v.i64 = i; v.kind = VALUE_INT64; }
        else if (from == OPERAND_BOOL) { v.real = i ? 1.0 : 0.0; v.kind = VALUE_BOOL; }
        else { v.real = real_source ? d : double(i); v.kind = VALUE_REAL; }
        return push_value(end, v);
    }
    }
}

// Completes the conversion of a refused value after its interpreter error: to a number or bool
// through the argument readers (which report their own error for such kinds), to a text through
// the value's text form.
uint8_t* conv_refused_fallback(VmContext& c, const OperandItem& o, int to, uint8_t* end)
{
    const ScriptValue v = vm_load<ScriptValue>(o.at);
    uint8_t* r = nullptr;
    switch (to) {
    case DATA_DOUBLE: r = store_converted(end, to, OPERAND_DOUBLE, arg_double(&v, 0), 0); break;
    case DATA_FLOAT: r = store_converted(end, to, OPERAND_FLOAT, double(arg_float(&v, 0)), 0); break;
    case DATA_INT32: r = store_converted(end, to, OPERAND_INT32, 0, arg_int(&v, 0)); break;
    case DATA_INT64: r = store_converted(end, to, OPERAND_INT64, 0, arg_int64(&v, 0)); break;
    case DATA_BOOL: r = store_converted(end, to, OPERAND_BOOL, 0, arg_bool(&v, 0) ? 1 : 0); break;
    case DATA_STRING: {
        TextBuilder text{};
        value_append_text(&text, &v);
        TextObject* t = text_object_create(text.buffer ? text.buffer : "");
        text_builder_free(&text);
        operand_item_release(o);
        end -= VM_TEXT_ITEM_SIZE;
        vm_store(end, t);
        return end;
    }
    default:
        operand_item_release(o);
        vm_error(&c, "OP_CONV: unsupported conversion of a value of kind %u", unsigned(value_kind(&v)));
        return nullptr;
    }
    // The result overlaps the item only after the readers are done with it; the value's own
    // references are released from the saved copy.
    ScriptValue copy = v;
    if (value_needs_release(&copy)) value_release(&copy);
    return r;
}

uint8_t* typed_conv(VmContext& c, uint32_t word, uint8_t* sp)
{
    const int from = instr_type1(word), to = instr_type2(word);
    if (!vm_stack_holds(c, sp, vm_type_stack_size(from))) {
        vm_stack_underflow(c);
        return nullptr;
    }
    OperandItem o = operand_item_read(from, sp);
    const bool known_target = to <= DATA_STRING;
    if (o.form == OPERAND_NONE || !known_target) {
        vm_error(&c, "OP_CONV: unsupported conversion from type %d to type %d", from, to);
        return nullptr;
    }
    uint8_t* end = sp + o.size;
    // Text to value and text to text keep the reference: the core does both.
    if (o.form == OPERAND_TEXT && (to == DATA_VALUE || to == DATA_STRING)) return vm_convert(c, word, sp);
    if (o.is_value) {
        const ScriptValue v = vm_load<ScriptValue>(o.at);
        if (value_kind(&v) == VALUE_UNSET) {
            vm_error(&c, "OP_CONV: the value is unset");
            return nullptr;  // the stack stays as it was
        }
        if (o.form == OPERAND_UNDEFINED && to == DATA_BOOL) return push_bool(end, false);
        if (v.kind == VALUE_NULL && to == DATA_BOOL) return push_bool(end, false);
        if (o.form == OPERAND_REFUSED || o.form == OPERAND_UNDEFINED) {
            // An instance read as a number is its id, a destroyed one's too (a with-block over a
            // held instance converts it to its specifier): the argument readers give it.
            const bool instance_number = value_kind(&v) == VALUE_OBJECT && object_is_instance(v.object) &&
                                         (to == DATA_DOUBLE || to == DATA_FLOAT || to == DATA_INT32 || to == DATA_INT64);
            if (!instance_number) vm_error(&c, "OP_CONV: cannot convert %s", refused_kind_text(o));
            return conv_refused_fallback(c, o, to, end);
        }
        if (to == DATA_VALUE) {
            // Re-boxed by the form the kind gave: bools and int32 become reals.
            return o.form == OPERAND_INT64 || o.form == OPERAND_TEXT ? sp : store_converted(end, to, OPERAND_DOUBLE, o.form == OPERAND_INT32 ? double(o.i) : o.d, 0);
        }
    }
    if (o.form == OPERAND_TEXT) {
        bool failed = false;
        const char* s = text_chars(o.text);
        double d = 0;
        int64_t i = 0;
        OperandForm f = OPERAND_DOUBLE;
        switch (to) {
        case DATA_DOUBLE:
        case DATA_FLOAT: d = text_to_real_checked(s, true, failed); break;
        case DATA_INT32:
        case DATA_INT64: i = text_to_int_checked(s, true, failed); f = OPERAND_INT64; break;
        default:  // bool: a text the bool reader does not accept is reported and reads as false
            i = text_to_bool_checked(s, true, failed) ? 1 : 0;
            f = OPERAND_BOOL;
            break;
        }
        if (failed) { d = 0; i = 0; }
        operand_item_release(o);
        return store_converted(end, to, f, d, i);
    }
    if (from == to) {
        // A bool item stays a bool item, as 1 or 0.
        if (o.form == OPERAND_BOOL) vm_store_small<int32_t>(sp, o.i != 0 ? 1 : 0);
        return sp;
    }
    // What the numeric core converts as this module would: integers and bools to reals, values
    // and integers; reals to reals and values.
    const bool real_source = o.form == OPERAND_DOUBLE || o.form == OPERAND_FLOAT;
    const bool core = !o.is_value && ((real_source && (to == DATA_DOUBLE || to == DATA_VALUE)) ||
                                      (operand_form_is_integer(o.form) && (to == DATA_DOUBLE || to == DATA_INT32 ||
                                                                   to == DATA_INT64 || to == DATA_VALUE)));
    if (core) return vm_convert(c, word, sp);
    operand_item_release(o);
    return store_converted(end, to, o.form, o.d, o.i);
}

}  // namespace

// ================================================================================================
// Entry points
// ================================================================================================

uint8_t* script_operators_arith(VmContext& c, uint32_t word, uint8_t* sp)
{
    const int op = instr_opcode(word);
    if (arith_mode_is_standard(op, instr_mode(word))) return standard_arith(c, word, sp);
    if (op == OP_NEG || op == OP_NOT) return typed_unary(c, word, sp);
    return typed_binary(c, word, sp);
}

uint8_t* script_operators_compare(VmContext& c, uint32_t word, uint8_t* sp)
{
    if (compare_kind_is_standard(instr_mode(word))) return standard_compare(c, word, sp);
    return typed_compare(c, word, sp);
}

uint8_t* script_operators_conv(VmContext& c, uint32_t word, uint8_t* sp)
{
    if (conv_mode_is_standard(instr_mode(word))) return standard_conv(c, word, sp);
    return typed_conv(c, word, sp);
}
