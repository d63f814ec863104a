// vm/with_block.h: with-blocks over instances: entering a block, moving to the next target, leaving early, and the with-iteration list.
//
// OP_PUSH_ENV replaces its operand (a 16-byte value or an int32 specifier item) by a
// record of five pointer-sized words saving self and other, selects the targets and enters
// the body with the first one (or skips the body when there is none); OP_POP_ENV ends
// each pass. Every record has the same size, so the operand stack has one shape inside
// the body whatever the number of targets. Words, from the top of the stack down:
//   single: 0,  -,              -,          saved other, saved self  (one target, or a struct)
//   pair:   1,  pending target, -,          saved other, saved self  (two targets)
//   list:   -1, cursor,         list start, saved other, saved self  (three or more targets)
// A pair becomes a single record once its pending target has its turn. A list is a tracked
// array whose first entry is null; the cursor starts past its last entry and each pass
// takes the entry before it.
#pragma once
#include <cstdint>

#include "vm/instruction.h"

struct VmContext;
struct Instance;

/// Bytes of one word of a with record (records hold pointers).
constexpr int WITH_WORD = static_cast<int>(sizeof(void*));
/// Bytes of a with record on the operand stack.
constexpr int WITH_RECORD_SIZE = 5 * WITH_WORD;
static_assert(WITH_RECORD_SIZE % VM_STACK_ALIGN == 0);

/// Releases a with record that an unwind or a return abandons: frees a list's array and,
/// when `restore` is set, puts back the self and other it saved.
void vm_with_record_release(VmContext& c, uint8_t* record, bool restore);

/// OP_PUSH_ENV: answers the new stack pointer (null when the run must stop); `skip` is
/// set when the body is to be skipped (the loop branches to the block's OP_POP_ENV).
uint8_t* vm_push_env(VmContext& c, uint32_t word, uint8_t* sp, bool& skip);
/// OP_POP_ENV: answers the new stack pointer; `again` is set when the body runs once
/// more (the loop branches back to its start).
uint8_t* vm_pop_env(VmContext& c, uint32_t word, uint8_t* sp, bool& again);

// The with-iteration list (a global circular list linked through Instance::with_link).
void with_list_append(Instance* instance);
/// Whether the instance was already on the list; appends it in either case.
bool with_list_append_test(Instance* instance);
/// Empties the list into a new array {null, first, ..., second to last}, sets self to the
/// last instance and answers the cursor (past the array's last entry).
Instance** with_list_take_all(Instance**& list, VmContext& c);
void with_list_clear();
int32_t with_list_length();
/// Appends the active instances of an object from the step's created and activation lists.
void with_list_append_created(int32_t object_index);
void with_list_append_activated(int32_t object_index);
/// Empties the list and fills it as a with-block gathers its targets: for -3 the room's active
/// instances, for 0 to 99999 the object's (its own list, then the created and activation lists).
/// Other targets leave it empty.
void with_list_gather(int32_t target);
