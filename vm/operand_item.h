// vm/operand_item.h: operand-stack items as the arithmetic, comparison and conversion handlers read and write them.
//
// An item is read once into an OperandItem: its form (a value item is unboxed by its whole
// kind word), its number or text, and where it lies. Results are written back below the
// consumed operands, as a value item or as an item of their own form.
#pragma once
#include <cstdint>

struct TextObject;

enum OperandForm {
    OPERAND_DOUBLE,     ///< a double item, or a real or bool value
    OPERAND_FLOAT,      ///< a float item
    OPERAND_INT32,      ///< an int32 item or value
    OPERAND_INT64,      ///< an int64 item or value
    OPERAND_BOOL,       ///< a bool item
    OPERAND_TEXT,       ///< a text item or text value
    OPERAND_UNDEFINED,  ///< an undefined value
    OPERAND_REFUSED,    ///< a value of a kind arithmetic refuses (null, array, pointer, object, marked kinds, unset)
    OPERAND_NONE,       ///< an item type that holds nothing these handlers read (size 0)
};

struct OperandItem {
    int type = 0;             ///< the item type of the instruction word
    int size = 0;             ///< bytes on the operand stack
    OperandForm form = OPERAND_NONE;
    bool is_value = false;    ///< a value item
    uint32_t kind = 0;        ///< a value item's whole kind word
    double d = 0;             ///< the number of the double and float forms
    int64_t i = 0;            ///< the number of the integer and bool forms
    TextObject* text = nullptr;
    uint8_t* at = nullptr;    ///< where the item lies
};

/// Reads the item of `type` at `at` (no references taken).
OperandItem operand_item_read(int type, uint8_t* at);
/// Releases the references the item holds.
void operand_item_release(const OperandItem& o);

inline bool operand_form_is_integer(OperandForm f) { return f == OPERAND_INT32 || f == OPERAND_INT64; }
inline bool operand_form_is_number(OperandForm f) { return f == OPERAND_DOUBLE || operand_form_is_integer(f); }

/// Writes a number result in the place that ends at `end` and answers where it starts: a value
/// item when `value_result` (a real, int64, bool or int32 value by `form`), else an item of `form`
/// (double and int64 take 8 bytes, the other forms a 4-byte int32).
uint8_t* operand_item_store_number(uint8_t* end, bool value_result, OperandForm form, double d, int64_t i);
/// Writes a text result (the reference passes to the item) in the place that ends at `end`.
uint8_t* operand_item_store_text(uint8_t* end, bool value_result, TextObject* t);
