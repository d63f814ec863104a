// vm/with_block.cpp: with-block entry, passes and early exit; the with-iteration list.
#include "vm/with_block.h"

#include <cstddef>
#include <cstring>

#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/memory.h"
#include "runtime/script_object.h"
#include "runtime/variable_targets.h"
#include "vm/instruction.h"
#include "vm/interp.h"
#include "vm/program_source.h"
#include "vm/vm_ops.h"

namespace {

// Specifiers from here on are instance ids.
constexpr int32_t INSTANCE_ID_FIRST = 100000;

// The list head; an instance is on the list while its link's owner word points here.
InstanceLink g_with_head;
// Kept in step by with_list_append and unlink; enter_gathered picks the record shape from it and
// with_list_take_all stops when it reaches 0.
int32_t g_with_count = 0;

// Steps back from the link embedded in an instance to the instance itself. It must not be given
// g_with_head, which is a bare link with no instance around it.
Instance* instance_of(InstanceLink* link)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    constexpr size_t offset = offsetof(Instance, with_link);
#pragma GCC diagnostic pop
    return reinterpret_cast<Instance*>(reinterpret_cast<char*>(link) - offset);
}

// The link must be on the list, since the count drops unconditionally. Clearing the owner word
// afterwards is what tells with_list_append that the instance is off the list and needs no
// unlinking.
void unlink(InstanceLink& l)
{
    l.previous->next = l.next;
    l.next->previous = l.previous;
    l.next = l.previous = &l;
    l.list = nullptr;
    --g_with_count;
}

// Null counts as inactive, so an id lookup that finds nothing can be passed straight in.
bool active(const Instance* i) { return i && !(i->flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)); }

// Without an installed is_of_object hook, only an exact match of the object index counts.
bool of_object(Instance* i, int32_t object_index)
{
    return g_variable_targets.is_of_object ? g_variable_targets.is_of_object(i, object_index)
                                           : i->object_index == object_index;
}

// Record words, from the top of the stack down.
uintptr_t word_at(const uint8_t* record, int i) { return vm_load<uintptr_t>(record + i * WITH_WORD); }
void word_set(uint8_t* record, int i, uintptr_t v) { vm_store(record + i * WITH_WORD, v); }
constexpr uintptr_t SINGLE_MARK = 0;
constexpr uintptr_t PAIR_MARK = 1;
constexpr uintptr_t LIST_MARK = ~uintptr_t(0);
enum : int { WORD_MARK = 0, WORD_NEXT = 1, WORD_LIST = 2, WORD_OTHER = 3, WORD_SELF = 4 };

// Pushes a record below `at`: its mark, the pending target or cursor, the list, and the saved pair.
uint8_t* push_record(uint8_t* at, uintptr_t mark, uintptr_t next, uintptr_t list, ScriptObject* saved_other,
                     ScriptObject* saved_self)
{
    // The stack grows toward lower addresses, so the record's first word, the mark, ends up at the
    // new stack pointer, where vm_pop_env reads it.
    at -= WITH_RECORD_SIZE;
    word_set(at, WORD_MARK, mark);
    word_set(at, WORD_NEXT, next);
    word_set(at, WORD_LIST, list);
    word_set(at, WORD_OTHER, reinterpret_cast<uintptr_t>(saved_other));
    word_set(at, WORD_SELF, reinterpret_cast<uintptr_t>(saved_self));
    return at;
}

uint8_t* push_single(uint8_t* at, ScriptObject* saved_other, ScriptObject* saved_self)
{
    return push_record(at, SINGLE_MARK, 0, 0, saved_other, saved_self);
}

// Travels through the list walk as its untyped user pointer; object_index is ignored when filter
// is false.
struct Gather {
    int32_t object_index;
    bool filter;
};

// An instance met in more than one walked list is kept once, at its latest position: A, B from the
// first list and then A again from the next gives B, A.
bool gather_visit(Instance* i, void* user)
{
    const Gather* g = static_cast<const Gather*>(user);
    if (active(i) && (!g->filter || of_object(i, g->object_index))) with_list_append_test(i);
    return true;
}

// Makes the record for the gathered instances (the list is emptied in every case).
uint8_t* enter_gathered(VmContext& c, uint8_t* at, ScriptObject* saved_other, ScriptObject* saved_self, bool& skip)
{
    const int32_t n = g_with_count;
    // With no target, self stays as it was, yet a record is still pushed: the block's vm_pop_env
    // expects one and restores other from it.
    if (n == 0) {
        skip = true;
        return push_single(at, saved_other, saved_self);
    }
    if (n <= 2) {
        // Both instances must be read before the list is cleared, because unlinking makes each
        // link point to itself.
        Instance* first = instance_of(g_with_head.next);
        Instance* second = n == 2 ? instance_of(g_with_head.next->next) : nullptr;
        with_list_clear();
        c.self = first;
        if (!second) return push_single(at, saved_other, saved_self);
        return push_record(at, PAIR_MARK, reinterpret_cast<uintptr_t>(second), 0, saved_other, saved_self);
    }
    // Three or more targets run in reverse of list order, the last one first, whereas a pair runs
    // in list order.
    Instance** list = nullptr;
    Instance** cursor = with_list_take_all(list, c);
    return push_record(at, LIST_MARK, reinterpret_cast<uintptr_t>(cursor), reinterpret_cast<uintptr_t>(list),
                       saved_other, saved_self);
}

// Enters the body for one instance, or skips it when the instance is gone or deactivated.
void enter_one(VmContext& c, Instance* i, ScriptObject* old_self, bool& skip)
{
    // On a skip self and other are left alone; the caller has already pushed the single record
    // that vm_pop_env will remove.
    if (!active(i)) {
        skip = true;
        return;
    }
    c.other = old_self;
    c.self = i;
}

}  // namespace

// ---------------------------------------------------------------------------
// The with-iteration list.
// ---------------------------------------------------------------------------
void with_list_append(Instance* instance)
{
    InstanceLink& l = instance->with_link;
    // Taking the instance off first moves it to the end instead of linking it twice, and keeps the
    // count right (one down, one up).
    if (l.list == &g_with_head) unlink(l);
    if (!g_with_head.list) {  // first use: an empty circular list
        g_with_head.next = g_with_head.previous = &g_with_head;
        g_with_head.list = &g_with_head;
    }
    l.previous = g_with_head.previous;
    l.next = &g_with_head;
    g_with_head.previous->next = &l;
    g_with_head.previous = &l;
    l.list = &g_with_head;
    ++g_with_count;
}

bool with_list_append_test(Instance* instance)
{
    // Must be read before the append, which sets the owner word in every case.
    const bool was_on = instance->with_link.list == &g_with_head;
    with_list_append(instance);
    return was_on;
}

void with_list_clear()
{
    // Before the first append the head's links are still null, so the loop below would follow a
    // null pointer.
    if (!g_with_head.list) return;
    while (g_with_head.next != &g_with_head) unlink(*g_with_head.next);
    g_with_count = 0;
}

int32_t with_list_length() { return g_with_count; }

Instance** with_list_take_all(Instance**& list, VmContext& c)
{
    const int32_t n = g_with_count;
    // One null entry plus all targets but the last makes n entries; an empty list still gets one
    // entry for the null.
    list = static_cast<Instance**>(mem_alloc(sizeof(Instance*) * size_t(n > 0 ? n : 1)));
    list[0] = nullptr;
    int32_t i = 1;
    Instance* last = nullptr;
    while (g_with_count > 0) {
        InstanceLink* l = g_with_head.next;
        Instance* instance = instance_of(l);
        unlink(*l);
        // The last instance goes into self rather than the array, because it runs in the first
        // pass. Targets A, B, C give the array {null, A, B} and self C.
        if (g_with_count == 0) last = instance;
        else list[i++] = instance;
    }
    if (last) c.self = last;
    // For three targets this is list + 3, so the first step back lands on the second to last
    // target. For an empty list it is list + 1, and the first step back finds the null.
    return list + (n > 0 ? n : 1);
}

void with_list_append_created(int32_t object_index)
{
    // Adds to whatever the list already holds, so that a caller can chain several sources after
    // one clear.
    Gather g{object_index, true};
    g_variable_targets.each(TARGET_LIST_CREATED, object_index, gather_visit, &g);
}

void with_list_append_activated(int32_t object_index)
{
    Gather g{object_index, true};
    g_variable_targets.each(TARGET_LIST_ACTIVATION, object_index, gather_visit, &g);
}

void with_list_gather(int32_t target)
{
    // The list is global and may hold links from an earlier use, which would otherwise be taken as
    // targets.
    with_list_clear();
    if (target == INSTANCE_ALL) {
        Gather g{0, false};
        g_variable_targets.each(TARGET_LIST_ROOM, -1, gather_visit, &g);
    } else if (target >= 0 && target < INSTANCE_ID_FIRST && g_program_source.object_exists &&
               g_program_source.object_exists(target)) {
        Gather g{target, true};
        g_variable_targets.each(TARGET_LIST_OBJECT, target, gather_visit, &g);
        with_list_append_created(target);
        with_list_append_activated(target);
    }
}

// ---------------------------------------------------------------------------
// The instructions.
// ---------------------------------------------------------------------------
uint8_t* vm_push_env(VmContext& c, uint32_t word, uint8_t* sp, bool& skip)
{
    skip = false;
    // Saved before any branch changes the context, since the record must hold the values from
    // outside the block.
    ScriptObject* const old_self = c.self;
    ScriptObject* const old_other = c.other;
    if (word & WITH_STRUCT_BIT) {
        if (!vm_stack_holds(c, sp, 16)) {
            vm_stack_underflow(c);
            return nullptr;
        }
        ScriptValue v = vm_load<ScriptValue>(sp);
        // The operand is consumed first, so the record takes its place on the stack.
        sp += 16;
        if (value_kind(&v) != VALUE_OBJECT || !v.object) {
            // Released before the error is raised, because vm_error need not return here.
            if (value_needs_release(&v)) value_release(&v);
            vm_error(&c, "A with-block needs an instance or a struct, not a value of kind %u (in %s)", value_kind(&v),
                     c.code_name);
            return nullptr;
        }
        sp = push_single(sp, old_other, old_self);
        if (object_is_instance(v.object)) {
            // An instance goes by its id, as the specifier form does: a destroyed or deactivated
            // one skips the body.
            enter_one(c, instance_find_by_id(static_cast<Instance*>(v.object)->id), old_self, skip);
            return sp;
        }
        // A struct has no active state to check, so its body is entered unconditionally.
        c.other = old_self;
        c.self = v.object;
        return sp;
    }
    if (!vm_stack_holds(c, sp, VM_SMALL_ITEM_SIZE)) {
        vm_stack_underflow(c);
        return nullptr;
    }
    const int32_t spec = vm_load<int32_t>(sp);
    sp += VM_SMALL_ITEM_SIZE;
    switch (spec) {
    case INSTANCE_SELF:
    case INSTANCE_GLOBAL_OR_SELF:
        sp = push_single(sp, old_other, old_self);
        // Self is unchanged, so inside the block self and other are the same.
        c.other = old_self;
        return sp;
    case INSTANCE_OTHER:
        sp = push_single(sp, old_other, old_self);
        // Self and other trade places; the target is not checked for being active, unlike one
        // given by id.
        c.self = old_other;
        c.other = old_self;
        return sp;
    case INSTANCE_NOONE:
        skip = true;
        return push_single(sp, old_other, old_self);
    case INSTANCE_GLOBAL:
    case INSTANCE_LOCAL:
        // No record has been pushed and self and other are untouched, so there is nothing to undo.
        vm_error(&c, "A with-block cannot run over the %s variables (in %s)",
                 spec == INSTANCE_GLOBAL ? "global" : "local", c.code_name);
        return nullptr;
    case INSTANCE_ALL: {
        c.other = old_self;
        with_list_clear();
        Gather g{0, false};
        g_variable_targets.each(TARGET_LIST_ROOM, -1, gather_visit, &g);
        return enter_gathered(c, sp, old_other, old_self, skip);
    }
    default: break;
    }
    if (spec >= INSTANCE_ID_FIRST) {
        sp = push_single(sp, old_other, old_self);
        enter_one(c, instance_find_by_id(spec), old_self, skip);
        return sp;
    }
    if (spec >= 0) {
        c.other = old_self;
        with_list_clear();
        // An index that names no object leaves the list empty, which enter_gathered turns into a
        // skipped body.
        if (g_program_source.object_exists && g_program_source.object_exists(spec)) {
            Gather g{spec, true};
            g_variable_targets.each(TARGET_LIST_OBJECT, spec, gather_visit, &g);
            with_list_append_created(spec);
            with_list_append_activated(spec);
        }
        return enter_gathered(c, sp, old_other, old_self, skip);
    }
    // Negative specifiers without a case above have no targets.
    skip = true;
    return push_single(sp, old_other, old_self);
}

uint8_t* vm_pop_env(VmContext& c, uint32_t word, uint8_t* sp, bool& again)
{
    again = false;
    if (!vm_stack_holds(c, sp, WITH_RECORD_SIZE)) {
        vm_stack_underflow(c);
        return nullptr;
    }
    // An early exit bypasses both branches that start another pass, so remaining targets are
    // dropped and the record is released.
    const bool leave = with_is_leave_word(word);
    const uintptr_t mark = word_at(sp, WORD_MARK);
    if (mark == LIST_MARK && !leave) {
        // The cursor is stepped back before it is read. With {null, A, B} and C already run,
        // successive calls give B, then A, then the null, which falls through to the release
        // below.
        Instance** cursor = reinterpret_cast<Instance**>(word_at(sp, WORD_NEXT)) - 1;
        if (*cursor) {
            word_set(sp, WORD_NEXT, reinterpret_cast<uintptr_t>(cursor));
            c.self = *cursor;
            again = true;
            return sp;
        }
    } else if (mark == PAIR_MARK && !leave) {
        // The pending target runs next; the record becomes a single one.
        c.self = reinterpret_cast<Instance*>(word_at(sp, WORD_NEXT));
        // Marked single, the record makes the next vm_pop_env end the block.
        word_set(sp, WORD_MARK, SINGLE_MARK);
        word_set(sp, WORD_NEXT, 0);
        again = true;
        return sp;
    }
    // Reached by a single record, a list run down to its null, or an early exit.
    vm_with_record_release(c, sp, true);
    return sp + WITH_RECORD_SIZE;
}

void vm_with_record_release(VmContext& c, uint8_t* record, bool restore)
{
    // Only the array is freed; the instances it points to are not owned by the record.
    if (word_at(record, WORD_MARK) == LIST_MARK) mem_free(reinterpret_cast<void*>(word_at(record, WORD_LIST)));
    // With the mark and list word reset, releasing the same record again cannot free the array
    // twice.
    word_set(record, WORD_MARK, SINGLE_MARK);
    word_set(record, WORD_LIST, 0);
    // The saved pair stays in the record, so a caller that does not restore keeps its current self
    // and other.
    if (!restore) return;
    c.other = reinterpret_cast<ScriptObject*>(word_at(record, WORD_OTHER));
    c.self = reinterpret_cast<ScriptObject*>(word_at(record, WORD_SELF));
}
