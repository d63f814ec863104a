// tests/runtime/script_object_test.cpp: script objects: recycling, slot storage, setters by name, function and accessor calls.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/address_poison.h"
#include "runtime/function_object.h"
#include "runtime/gc.h"
#include "runtime/robin_map.h"
#include "runtime/runtime_globals.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/variable_registry.h"

namespace {

// Fixture for tests that share process-wide tables. SetUp initialises the runtime globals and
// resets the variable tables to zero sizes; TearDown sweeps the live-object table, so a test may
// leave its objects unreleased.
class ScriptObjects : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime_globals_init();
        variable_tables_reset(0, 0);
    }
    void TearDown() override
    {
        // Walks the whole capacity rather than the first `count` positions, because released
        // objects leave null gaps between live ones.
        for (int32_t i = 0; i < g_live_objects.capacity; ++i)
            if (ScriptObject* o = g_live_objects.objects[i]) object_release(o, false);
        // Runs after the sweep because a release can park a record on the free list instead of
        // deleting it. The count check then shows that no object stayed registered.
        object_free_list_clear();
        EXPECT_EQ(g_live_objects.count, 0);
    }
};

// Does nothing; the recycling test only needs a non-null hook address, to see that reuse clears
// it.
void no_hook_get(ScriptObject*, ScriptValue*, const char*) {}

// Fills a record with non-default fields and two variables, releases it with recycling on, then
// allocates again and expects the same record with none of the old state left.
TEST_F(ScriptObjects, ReleasedRecordIsReusedClean)
{
    ScriptObject* proto = object_alloc(0, VALUE_UNSET, false);
    ScriptObject* o = object_alloc(4, VALUE_UNSET, false);
    o->prototype = proto;
    o->class_name = "Thing";
    o->get_own = no_hook_get;
    o->object_class = OBJECT_ACCESSOR;
    object_set_text(o, "a", "text", 7);
    object_set_real(o, "b", 2.5, 7);
    auto returned = [] {
        int32_t n = 0;
        // A returned slot holds the pointer to the next returned slot in its first bytes, so the
        // chain is walked by reading the slot itself as a pointer.
        for (ScriptValue* s = g_returned_slots; s; s = *reinterpret_cast<ScriptValue**>(s)) ++n;
        return n;
    };
    // The chain is global and may already hold slots, so only the growth across the release is
    // compared: two variables, \"a\" and \"b\", give a difference of 2.
    const int32_t returned_before = returned();
    object_release(o, true);
    EXPECT_EQ(g_object_free_list, o);
    EXPECT_EQ(returned() - returned_before, 2) << "both map slots go back for reuse";
    // While they wait, a read of the record or of a returned slot's value is reported by the
    // sanitizer build; the free-list link and the slots' links stay readable.
    EXPECT_EQ(memory_is_poisoned(&o->live_index), ADDRESS_SANITIZER_BUILD);
    EXPECT_EQ(memory_is_poisoned(&o->prototype), ADDRESS_SANITIZER_BUILD);
    EXPECT_FALSE(memory_is_poisoned(&o->next_free));
    EXPECT_EQ(memory_is_poisoned(&g_returned_slots->kind), ADDRESS_SANITIZER_BUILD);
    // The poison is lifted just for this one read and put back at once, so the record waits on the
    // free list in the same state as any other.
    object_record_unpoison(o);  // read by hand: the record left the live table
    EXPECT_EQ(o->live_index, -1);
    object_record_poison(o);

    // Size and initial kind differ from the first allocation on purpose: the record at the head of
    // the free list is taken all the same, and the new kind must replace the old one.
    ScriptObject* again = object_alloc(3, VALUE_UNDEFINED, false);
    EXPECT_EQ(again, o);
    EXPECT_EQ(again->object_class, OBJECT_PLAIN);
    EXPECT_EQ(again->prototype, nullptr);
    EXPECT_EQ(again->class_name, nullptr);
    EXPECT_EQ(again->get_own, nullptr);
    EXPECT_EQ(again->initial_kind, int32_t(VALUE_UNDEFINED));
    ASSERT_NE(again->map, nullptr) << "a map of capacity 8 is kept";
    EXPECT_EQ(again->map->count, 0);
    EXPECT_GE(again->live_index, 0);
    EXPECT_EQ(g_live_objects.objects[again->live_index], again);
    // A new slot takes the object's initial kind and a clear attribute word.
    ScriptValue* slot = object_slot_for_id(again, 42);
    EXPECT_EQ(value_kind(slot), VALUE_UNDEFINED);
    EXPECT_EQ(slot->flags, 0u);
}

// The last argument of object_alloc picks the storage: true gives a flat array of exactly the
// requested size, false gives slots kept in a map and created on demand.
TEST_F(ScriptObjects, FlatSlotsAndMapSlots)
{
    ScriptObject* flat = object_alloc(5, VALUE_UNSET, true);
    ASSERT_NE(flat->slots, nullptr);
    EXPECT_EQ(flat->capacity, 5);
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(value_kind(object_slot_at(flat, i)), VALUE_UNSET);
    EXPECT_EQ(object_slot_at(flat, 5), nullptr) << "outside the flat array";
    ScriptObject* mapped = object_alloc(5, VALUE_UNSET, false);
    // object_slot_lookup only looks and answers null for an absent id, while object_slot_at on a
    // mapped object creates the slot. The lookup has to come first, or the id would already exist.
    EXPECT_EQ(object_slot_lookup(mapped, 3), nullptr);
    ScriptValue* s = object_slot_at(mapped, 3);
    EXPECT_EQ(object_slot_lookup(mapped, 3), s);
    EXPECT_EQ(object_slot_at(mapped, 3), s) << "the same slot every time";
}

TEST_F(ScriptObjects, SlotPoolBlocksAreCarvedAndSlotsGoBack)
{
    // Takes a slot from the pool by hand. The chain must not be empty, and both counters are
    // adjusted along with the unlinking so that the later release finds the pool's bookkeeping
    // consistent.
    if (!g_slot_pool.free_chain) slot_pool_grow(&g_slot_pool);
    ScriptValue* slot = g_slot_pool.free_chain;
    g_slot_pool.free_chain = *reinterpret_cast<ScriptValue**>(slot);
    --g_slot_pool.free_count;
    ++g_slot_pool.in_use;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(slot) % 16, 0u);
    const int32_t free_before = g_slot_pool.free_count;
    EXPECT_TRUE(slot_pool_release(slot));
    EXPECT_EQ(g_slot_pool.free_count, free_before + 1);
    // A value on the stack lies in none of the pool's blocks, so the release refuses it and
    // returns false.
    ScriptValue outside;
    EXPECT_FALSE(slot_pool_release(&outside));
}

// Sets one variable of each kind by name, then checks the stored kind and attribute flags. The
// last argument of each setter is the flags word.
TEST_F(ScriptObjects, SettersByName)
{
    ScriptObject* o = object_alloc(0, VALUE_UNSET, false);
    ScriptObject* other = object_alloc(0, VALUE_UNSET, false);
    object_set_text(o, "t", "hello", 1);
    // Integers are stored as reals: 7 is read back below as VALUE_REAL 7.0. Only the 64-bit setter
    // keeps an integer kind.
    object_set_int(o, "i", 7, 6);
    object_set_real(o, "r", 0.25, 7);
    object_set_bool(o, "b", true, 7);
    object_set_object(o, "o", other, 7);
    object_set_int64(o, "l", int64_t(1) << 40, 7);
    object_set_null(o, "n", 7);
    int marker = 0;
    // Passes flags 15 (binary 1111) and expects 7 (0111) back: the setter drops bit 8 and keeps
    // the other three.
    object_set_pointer(o, "p", &marker, 15);
    struct Case { const char* name; uint32_t kind; uint32_t flags; };
    const Case cases[] = {
        {"t", VALUE_STRING, 1}, {"i", VALUE_REAL, 6}, {"r", VALUE_REAL, 7}, {"b", VALUE_BOOL, 7},
        {"o", VALUE_OBJECT, 7}, {"l", VALUE_INT64, 7}, {"n", VALUE_NULL, 7}, {"p", VALUE_PTR, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptValue* v = object_find_slot(o, c.name);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(value_kind(v), c.kind);
        EXPECT_EQ(v->flags, c.flags) << "a raw pointer set by name is never owned";
    }
    EXPECT_STREQ(object_find_slot(o, "t")->text->text, "hello");
    EXPECT_EQ(object_find_slot(o, "i")->real, 7.0);
    EXPECT_EQ(object_find_slot(o, "o")->object, other);
    // Replacing a text releases the old one (LeakSanitizer would see it otherwise).
    object_set_text(o, "t", "again", 1);
    EXPECT_STREQ(object_find_slot(o, "t")->text->text, "again");
    EXPECT_TRUE(object_has_own_variable(o, "t"));
    EXPECT_FALSE(object_has_own_variable(o, "never set"));

    // An object that holds no variables is left alone by every setter.
    ScriptObject* closed = object_alloc(0, VALUE_UNSET, false);
    // The flag is cleared before any setter runs, so the null map checked at the end shows that
    // the setters return before allocating storage.
    closed->flags &= ~uint32_t(OBJECT_FLAG_HOLDS_VARIABLES);
    object_set_text(closed, "t", "x", 7);
    object_set_real(closed, "r", 1, 7);
    object_set_object(closed, "o", other, 7);
    EXPECT_FALSE(object_has_variables(closed));
    EXPECT_EQ(closed->map, nullptr);
}

// Native functions for the call tests.
ScriptObject* g_seen_self = nullptr;
// Starts at -1, a count no call passes, so a call with zero arguments can be told from no call at
// all.
int32_t g_seen_argc = -1;
// Records who called and with how many arguments. The result shows the path taken: an argument of
// 4 gives 8, no arguments give 42. `args` is read only when argc is above 0, so a null array is
// fine for an empty call.
void native_record(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    g_seen_self = self;
    g_seen_argc = argc;
    value_set_real(result, argc > 0 ? args[0].real * 2 : 42.0);
}

TEST_F(ScriptObjects, FunctionCallsAndBoundSelf)
{
    FunctionObject* f = function_object_new(0, VALUE_UNSET);
    f->native = native_record;
    EXPECT_EQ(f->object_class, OBJECT_FUNCTION);
    EXPECT_GE(f->live_index, 0);
    ScriptObject* caller = object_alloc(0, VALUE_UNSET, false);
    ScriptObject* bound = object_alloc(0, VALUE_UNSET, false);
    ScriptValue result, arg;
    value_init_unset(&result);
    value_init_unset(&arg);
    value_set_real(&arg, 4);
    // With bound_self still unset, the function sees the caller as its self; once bound_self holds
    // an object, that object takes the caller's place.
    EXPECT_EQ(function_object_call(caller, &result, f, 1, &arg), 0);
    EXPECT_EQ(g_seen_self, caller);
    EXPECT_EQ(result.real, 8.0);
    value_set_object(&f->bound_self, bound);
    function_object_call(caller, &result, f, 0, nullptr);
    EXPECT_EQ(g_seen_self, bound);
    EXPECT_EQ(result.real, 42.0);

    ScriptValue not_function;
    value_init_unset(&not_function);
    value_set_real(&not_function, 1);
    // call_if_function returns 1 when the value is not a function and 0 when the call was made.
    EXPECT_EQ(call_if_function(caller, &result, &not_function, 0, nullptr), 1);
    ScriptValue fv;
    value_init_unset(&fv);
    value_set_object(&fv, f);
    EXPECT_EQ(call_if_function(caller, &result, &fv, 0, nullptr), 0);
    object_release(f, false);  // function objects are deleted at once
}

double g_stored = 0;
void native_get(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    value_set_real(result, 99.0);
}
void native_set(ScriptValue*, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    if (argc == 1) g_stored = args[0].real;
}

// Builds an accessor as a flat object of two slots, getter in slot 0 and setter in slot 1. A null
// part leaves its slot VALUE_UNSET, which is how the tests make accessors with one half missing.
ScriptObject* make_accessor(NativeFunction getter, NativeFunction setter)
{
    ScriptObject* a = object_alloc(2, VALUE_UNSET, true);
    a->object_class = OBJECT_ACCESSOR;
    NativeFunction parts[2] = {getter, setter};
    for (int i = 0; i < 2; ++i) {
        if (!parts[i]) continue;
        FunctionObject* f = function_object_new(0, VALUE_UNSET);
        f->native = parts[i];
        // The pointer and the kind are written directly into the slot, with VALUE_ACCESSOR_REF as
        // the kind instead of the VALUE_OBJECT that value_set_object would give.
        a->slots[i].function = f;
        a->slots[i].kind = VALUE_ACCESSOR_REF;
    }
    return a;
}

TEST_F(ScriptObjects, AccessorWithoutSetterIgnoresAssignmentAndKeepsGetter)
{
    ScriptObject* holder = object_alloc(0, VALUE_UNSET, false);
    object_set_object(holder, "prop", make_accessor(native_get, nullptr), 1);
    ScriptValue* property = object_find_slot(holder, "prop");
    ScriptValue value, result;
    value_init_unset(&value);
    value_init_unset(&result);
    value_set_real(&value, 5);
    // Without a setter the assigned 5 must be dropped, not written over the property, or the
    // accessor and its getter would be lost.
    accessor_call_setter(holder, &value, property);
    ASSERT_EQ(value_kind(property), VALUE_OBJECT) << "the accessor stays in place";
    accessor_call_getter(holder, &result, property);
    EXPECT_EQ(result.real, 99.0) << "and its getter still answers";
}

TEST_F(ScriptObjects, AccessorCallsBothParts)
{
    ScriptObject* holder = object_alloc(0, VALUE_UNSET, false);
    ScriptValue accessor, value, result;
    value_init_unset(&accessor);
    value_init_unset(&value);
    value_init_unset(&result);
    value_set_object(&accessor, make_accessor(native_get, native_set));
    value_set_real(&value, 12);
    accessor_call_setter(holder, &value, &accessor);
    EXPECT_EQ(g_stored, 12.0);
    accessor_call_getter(holder, &result, &accessor);
    EXPECT_EQ(result.real, 99.0);
    // No getter: undefined.
    value_set_object(&accessor, make_accessor(nullptr, native_set));
    // Puts a real in the result first, so the undefined kind checked below must have been written
    // by the getter call.
    value_set_real(&result, 1);
    accessor_call_getter(holder, &result, &accessor);
    EXPECT_EQ(value_kind(&result), VALUE_UNDEFINED);
}

TEST_F(ScriptObjects, LiveTableGrowsAndReusesPositions)
{
    std::vector<ScriptObject*> objects;
    for (int i = 0; i < 300; ++i) objects.push_back(object_alloc(0, VALUE_UNSET, false));
    EXPECT_GE(g_live_objects.capacity, 300);
    // Growing the table must keep positions stable: every object's live_index still leads back to
    // that object.
    for (size_t i = 0; i < objects.size(); ++i) EXPECT_EQ(g_live_objects.objects[objects[i]->live_index], objects[i]);
    // The position is saved before the release, since the record may not be read afterwards.
    const int32_t freed_at = objects[10]->live_index;
    object_release(objects[10], false);
    ScriptObject* next = object_alloc(0, VALUE_UNSET, false);
    EXPECT_EQ(next->live_index, freed_at) << "the cursor moves back to the freed position";
}

}  // namespace

namespace {

// Index 1 has an empty name, and the other kind answers null for its index 1. Both stand for an
// index without an asset.
const char* kind_a_name(int32_t i) { return i == 0 ? "spr_player" : i == 1 ? "" : "spr_wall"; }
const char* kind_b_name(int32_t i) { return i == 0 ? "snd_jump" : nullptr; }

TEST_F(ScriptObjects, AssetNamesObjectMapsNamesToIndices)
{
    // The builder stores its result as a property of the global object, so that object has to
    // exist before the call.
    g_gc_enabled = true;
    g_global_object = object_alloc(0, VALUE_UNSET, false);
    const AssetNameSource kinds[] = {{[] { return 3; }, kind_a_name}, {[] { return 2; }, kind_b_name}};
    ScriptObject* names = asset_names_object_build(kinds, 2, nullptr, "Object", nullptr, nullptr, nullptr);
    ASSERT_NE(names, nullptr);
    struct Case { const char* name; double index; };
    // Indices count per kind and keep their gaps: \"spr_wall\" stays 2 although index 1 is
    // skipped, and \"snd_jump\" starts again at 0. Of the five indices offered, three become
    // entries.
    for (const Case& c : {Case{"spr_player", 0}, Case{"spr_wall", 2}, Case{"snd_jump", 0}}) {
        ScriptValue* v = object_find_slot(names, c.name);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_EQ(v->real, c.index);
        EXPECT_EQ(v->flags, 1u);
    }
    EXPECT_EQ(names->map->count, 3) << "indices without an asset are skipped";
    ScriptValue* stored = object_find_slot(g_global_object, ASSET_NAMES_PROPERTY);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->object, names);
    // These globals outlive the test, so the pointer is cleared and the collector shut down and
    // switched off before the fixture's TearDown sweeps the table.
    g_global_object = nullptr;
    gc_shutdown();
    g_gc_enabled = false;
}

}  // namespace
