// tests/io/ds_builtins_test.cpp: the container built-ins called through the built-in table: the
// registration order and argument counts, the stack, queue, list, priority-queue, map and grid
// families' edge cases, their errors (trapped as the report text), and the grid cell get and set
// in both forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/ds_builtin_support.h"
#include "io/ds_builtins.h"
#include "io/ds_grid.h"
#include "io/ds_grid_variant.h"
#include "io/ds_list.h"
#include "io/ds_map.h"
#include "io/ds_registry.h"
#include "io/ds_destroy_all.h"
#include "io/value_compare.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/log.h"
#include "runtime/text.h"

namespace {

// A value that releases what it holds.
struct V {
    ScriptValue v;
    V() { value_set_released(&v); }
    V(double d) : V() { value_set_real(&v, d); }
    V(int d) : V() { value_set_real(&v, d); }
    V(const char* s) : V() { value_set_string(&v, s); }
    V(const V& o) : V() { value_copy(&v, &o.v); }
    V& operator=(const V& o)
    {
        value_copy(&v, &o.v);
        return *this;
    }
    ~V() { value_clear(&v); }
    double real() const { return v.real; }
    uint32_t kind() const { return v.kind; }
    bool undefined() const { return v.kind == VALUE_UNDEFINED; }
    std::string text() const { return value_kind(&v) == VALUE_STRING && v.text && v.text->text ? v.text->text : ""; }
};

V int32_value(int32_t i)
{
    V out;
    value_set_int32(&out.v, i);
    return out;
}

// Calls a registered built-in by name as byte code would.
V call(const char* name, std::vector<V> args = {})
{
    const int32_t index = builtin_find(name);
    EXPECT_GE(index, 0) << name;
    V result(0.0);
    if (index < 0) return result;
    BuiltinEntry* entry = nullptr;
    BuiltinFunction function = nullptr;
    builtin_entry_get(index, &entry, &function, nullptr);
    std::vector<ScriptValue> raw;
    for (const V& a : args) raw.push_back(a.v);  // borrowed: `args` outlives the call
    builtin_call_padded(function, entry->reads, &result.v, nullptr, nullptr, int32_t(raw.size()), raw.data());
    return result;
}

// Error and log capture around each test.
struct Lines : OutputChannel {
    std::vector<std::string> lines;
    void vprint(const char* format, va_list args) override
    {
        char buf[512];
        std::vsnprintf(buf, sizeof buf, format, args);
        lines.emplace_back(buf);
    }
};

std::string take_error()
{
    std::string t = g_last_error_text && g_last_error_text->text ? g_last_error_text->text : "";
    text_release(g_last_error_text);
    g_last_error_text = nullptr;
    return t;
}

struct DsBuiltins : testing::Test {
    static void SetUpTestSuite()
    {
        if (builtin_find("ds_set_precision") < 0) ds_builtins_register();
    }
    void SetUp() override
    {
        g_no_dialogs = true;
        saved_error = g_log_error;
        saved_debug = g_log_debug;
        g_log_error = &errors;
        g_log_debug = &debug;
        take_error();
        value_epsilon_set(0.00001);
        // Every case starts with no containers, as a game does after shut-down: ids an earlier
        // case left alive would answer where a case expects nothing.
        ds_destroy_all();
    }
    void TearDown() override
    {
        ds_destroy_all();
        g_log_error = saved_error;
        g_log_debug = saved_debug;
        g_error_happened = 0;
        g_errors_trapped = 0;
        take_error();
        ds_builtins_rebind_checked(true);
    }
    // The error raised by the last calls (empty when none), checked for one of the fixed texts.
    static bool raised(const char* text)
    {
        const std::string e = take_error();
        return e.find(text) != std::string::npos;
    }
    Lines errors, debug;
    OutputChannel* saved_error = nullptr;
    OutputChannel* saved_debug = nullptr;
};

}  // namespace

TEST_F(DsBuiltins, RegistrationOrderAndArgumentCounts)
{
    struct Entry {
        const char* name;
        int32_t argc;
    };
    const Entry expected[] = {
        {"ds_set_precision", 1}, {"ds_exists", 2},
        {"ds_stack_create", 0}, {"ds_stack_destroy", 1}, {"ds_stack_clear", 1}, {"ds_stack_copy", 2},
        {"ds_stack_size", 1}, {"ds_stack_empty", 1}, {"ds_stack_push", -1}, {"ds_stack_pop", 1}, {"ds_stack_top", 1},
        {"ds_stack_write", 1}, {"ds_stack_read", 2},
        {"ds_queue_create", 0}, {"ds_queue_destroy", 1}, {"ds_queue_clear", 1}, {"ds_queue_copy", 2},
        {"ds_queue_size", 1}, {"ds_queue_empty", 1}, {"ds_queue_enqueue", -1}, {"ds_queue_dequeue", 1},
        {"ds_queue_head", 1}, {"ds_queue_tail", 1}, {"ds_queue_write", 1}, {"ds_queue_read", 2},
        {"ds_list_create", 0}, {"ds_list_destroy", 1}, {"ds_list_clear", 1}, {"ds_list_copy", 2},
        {"ds_list_size", 1}, {"ds_list_empty", 1}, {"ds_list_add", -1}, {"ds_list_insert", 3},
        {"ds_list_replace", 3}, {"ds_list_delete", 2}, {"ds_list_find_index", 2}, {"ds_list_find_value", 2},
        {"ds_list_mark_list", 2}, {"ds_list_mark_map", 2}, {"ds_list_sort", 2}, {"ds_list_shuffle", 1},
        {"ds_list_write", 1}, {"ds_list_read", 2}, {"ds_list_set", 3}, {"ds_list_set_return_old", 3},
        {"ds_list_set_return_new", 3},
        {"ds_map_create", 0}, {"ds_map_destroy", 1}, {"ds_map_clear", 1}, {"ds_map_copy", 2}, {"ds_map_size", 1},
        {"ds_map_empty", 1}, {"ds_map_add", 3}, {"ds_map_replace", 3}, {"ds_map_replace_return_value", 3},
        {"ds_map_replace_return_old", 3}, {"ds_map_add_list", 3}, {"ds_map_add_map", 3}, {"ds_map_set", 3},
        {"ds_map_set_list", 3}, {"ds_map_set_map", 3}, {"ds_map_delete", 2}, {"ds_map_exists", 2},
        {"ds_map_find_value", 2}, {"ds_map_find_previous", 2}, {"ds_map_find_next", 2}, {"ds_map_find_first", 1},
        {"ds_map_find_last", 1}, {"ds_map_write", 1}, {"ds_map_read", 2}, {"ds_map_secure_save", 2},
        {"ds_map_secure_load", 1}, {"ds_map_secure_load_buffer", 1}, {"ds_map_secure_save_buffer", 2},
        {"ds_priority_create", 0}, {"ds_priority_destroy", 1}, {"ds_priority_clear", 1}, {"ds_priority_copy", 2},
        {"ds_priority_size", 1}, {"ds_priority_empty", 1}, {"ds_priority_add", 3},
        {"ds_priority_change_priority", 3}, {"ds_priority_find_priority", 2}, {"ds_priority_delete_value", 2},
        {"ds_priority_delete_min", 1}, {"ds_priority_find_min", 1}, {"ds_priority_delete_max", 1},
        {"ds_priority_find_max", 1}, {"ds_priority_write", 1}, {"ds_priority_read", 2},
        {"ds_grid_create", 2}, {"ds_grid_destroy", 1}, {"ds_grid_copy", 2}, {"ds_grid_resize", 3},
        {"ds_grid_width", 1}, {"ds_grid_height", 1}, {"ds_grid_clear", 2}, {"ds_grid_set", 4},
        {"ds_grid_set_return_new", 4}, {"ds_grid_set_return_old", 4}, {"ds_grid_add", 4}, {"ds_grid_multiply", 4},
        {"ds_grid_set_region", 6}, {"ds_grid_add_region", 6}, {"ds_grid_multiply_region", 6},
        {"ds_grid_set_disk", 5}, {"ds_grid_add_disk", 5}, {"ds_grid_multiply_disk", 5},
        {"ds_grid_set_grid_region", 8}, {"ds_grid_add_grid_region", 8}, {"ds_grid_multiply_grid_region", 8},
        {"ds_grid_get", 3}, {"ds_grid_get_sum", 5}, {"ds_grid_get_max", 5}, {"ds_grid_get_min", 5},
        {"ds_grid_get_mean", 5}, {"ds_grid_get_disk_sum", 4}, {"ds_grid_get_disk_max", 4},
        {"ds_grid_get_disk_min", 4}, {"ds_grid_get_disk_mean", 4}, {"ds_grid_value_exists", 6},
        {"ds_grid_value_x", 6}, {"ds_grid_value_y", 6}, {"ds_grid_value_disk_exists", 5},
        {"ds_grid_value_disk_x", 5}, {"ds_grid_value_disk_y", 5}, {"ds_grid_shuffle", 1}, {"ds_grid_write", 1},
        {"ds_grid_read", 2}, {"ds_grid_sort", 3},
    };
    ASSERT_EQ(std::size(expected), 130u);
    const int32_t first = builtin_find("ds_set_precision");
    ASSERT_GE(first, 0);
    for (size_t i = 0; i < std::size(expected); ++i) {
        BuiltinEntry* entry = nullptr;
        ASSERT_TRUE(builtin_entry_get(first + int32_t(i), &entry, nullptr, nullptr));
        EXPECT_STREQ(entry->name, expected[i].name) << i;
        EXPECT_EQ(entry->argc, expected[i].argc) << expected[i].name;
    }
}

TEST_F(DsBuiltins, GeneralStackAndQueue)
{
    call("ds_set_precision", {-0.5});
    EXPECT_EQ(g_value_epsilon, 0.5);
    value_epsilon_set(0.00001);

    const V s = call("ds_stack_create");
    EXPECT_EQ(call("ds_exists", {s, double(DS_KIND_STACK)}).real(), 1.0);
    EXPECT_EQ(call("ds_exists", {s, 99}).real(), 0.0);  // an unknown kind, no error
    EXPECT_EQ(take_error(), "");
    call("ds_stack_push", {s, 1, "two", 3});
    EXPECT_EQ(call("ds_stack_size", {s}).real(), 3.0);
    EXPECT_EQ(call("ds_stack_top", {s}).real(), 3.0);
    EXPECT_EQ(call("ds_stack_pop", {s}).real(), 3.0);
    EXPECT_EQ(call("ds_stack_pop", {s}).text(), "two");
    // Copy, write and read back.
    const V s2 = call("ds_stack_create");
    call("ds_stack_copy", {s2, s});
    const V text = call("ds_stack_write", {s2});
    call("ds_stack_clear", {s});
    EXPECT_EQ(call("ds_stack_empty", {s}).real(), 1.0);
    EXPECT_TRUE(call("ds_stack_pop", {s}).undefined());
    EXPECT_TRUE(call("ds_stack_top", {s}).undefined());
    call("ds_stack_read", {s, text});
    EXPECT_EQ(call("ds_stack_pop", {s}).real(), 1.0);
    // Pushing nothing is an error; destroying twice raises the error the second time.
    call("ds_stack_push", {s});
    EXPECT_TRUE(raised(DS_NO_VALUE_TEXT));
    call("ds_stack_destroy", {s});
    EXPECT_EQ(take_error(), "");
    call("ds_stack_destroy", {s});
    EXPECT_TRUE(raised(DS_MISSING_TEXT));

    const V q = call("ds_queue_create");
    call("ds_queue_enqueue", {q});  // the id alone: nothing, no error
    EXPECT_EQ(take_error(), "");
    call("ds_queue_enqueue", {q, 1, 2, 3});
    EXPECT_EQ(call("ds_queue_dequeue", {q}).real(), 1.0);
    EXPECT_EQ(call("ds_queue_head", {q}).real(), 2.0);
    EXPECT_EQ(call("ds_queue_tail", {q}).real(), 3.0);
    EXPECT_EQ(call("ds_queue_size", {q}).real(), 2.0);
    const V qt = call("ds_queue_write", {q});
    const V q2 = call("ds_queue_create");
    call("ds_queue_read", {q2, qt});
    EXPECT_EQ(call("ds_queue_dequeue", {q2}).real(), 2.0);
    call("ds_queue_copy", {q2, q});
    EXPECT_EQ(call("ds_queue_size", {q2}).real(), 2.0);
    call("ds_queue_clear", {q});
    EXPECT_TRUE(call("ds_queue_dequeue", {q}).undefined());
    EXPECT_TRUE(call("ds_queue_head", {q}).undefined());
    EXPECT_TRUE(call("ds_queue_tail", {q}).undefined());
    call("ds_queue_destroy", {q});
    call("ds_queue_enqueue", {q, 1});
    EXPECT_TRUE(raised(DS_MISSING_TEXT));
}

TEST_F(DsBuiltins, MissingContainersRaiseAndKeepTheResult)
{
    // Every family's built-ins on an id that names nothing: the error, and the result still 0.
    const char* names[] = {"ds_stack_size", "ds_queue_size", "ds_list_size", "ds_map_size", "ds_priority_size",
                           "ds_grid_width", "ds_list_find_value", "ds_map_find_value", "ds_priority_find_max",
                           "ds_grid_get", "ds_grid_get_max", "ds_stack_write"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // An id beyond every table (a freed slot inside a table may answer silently).
        const V r = call(name, {100000, 0, 0});
        EXPECT_EQ(r.kind(), uint32_t(VALUE_REAL));
        EXPECT_EQ(r.real(), 0.0);
        EXPECT_TRUE(raised(DS_MISSING_TEXT));
    }
    // A free list or map slot is destroyed silently; an id outside the table raises.
    const V l = call("ds_list_create");
    const V m = call("ds_map_create");
    call("ds_list_destroy", {l});
    call("ds_list_destroy", {l});
    call("ds_map_destroy", {m});
    call("ds_map_destroy", {m});
    EXPECT_EQ(take_error(), "");
    call("ds_list_destroy", {-1});
    EXPECT_TRUE(raised(DS_MISSING_TEXT));
    // The first id past the table: shut-down keeps a table's length, so an earlier case (or game)
    // that made more maps leaves lower ids as free slots.
    call("ds_map_destroy", {g_ds_maps.count});
    EXPECT_TRUE(raised(DS_MISSING_TEXT));
    // The replace-returning-value form sets its result before the test.
    EXPECT_EQ(call("ds_map_replace_return_value", {m, "k", 5}).real(), 5.0);
    EXPECT_TRUE(raised(DS_MISSING_TEXT));
}

TEST_F(DsBuiltins, Lists)
{
    const V l = call("ds_list_create");
    call("ds_list_add", {l, 3, "b", 1});
    EXPECT_TRUE(call("ds_list_find_value", {l, 5}).undefined());
    EXPECT_TRUE(call("ds_list_find_value", {l, -1}).undefined());
    EXPECT_EQ(call("ds_list_find_index", {l, "b"}).real(), 1.0);
    EXPECT_EQ(call("ds_list_find_index", {l, "zz"}).real(), -1.0);
    call("ds_list_insert", {l, 0, 9});
    call("ds_list_insert", {l, 9, 9});  // outside 0 to count: nothing
    call("ds_list_replace", {l, 1, 4});
    call("ds_list_delete", {l, 2});
    EXPECT_EQ(call("ds_list_size", {l}).real(), 3.0);  // 9, 4, 1
    call("ds_list_sort", {l, 1});
    EXPECT_EQ(call("ds_list_find_value", {l, 0}).real(), 1.0);
    call("ds_list_sort", {l, 0});
    EXPECT_EQ(call("ds_list_find_value", {l, 0}).real(), 9.0);

    // The plain set logs a negative index; the set returning the old value gives the slot whole;
    // the one returning the new value gives the value.
    call("ds_list_set", {l, -2, 5});
    ASSERT_EQ(errors.lines.size(), 1u);
    EXPECT_NE(errors.lines[0].find("-2"), std::string::npos);
    call("ds_list_set", {l, 5, 7});
    EXPECT_EQ(call("ds_list_size", {l}).real(), 6.0);
    EXPECT_EQ(call("ds_list_set_return_old", {l, 0, 8}).real(), 9.0);
    EXPECT_EQ(call("ds_list_set_return_new", {l, 0, 6}).real(), 6.0);
    g_errors_trapped = 1;  // the negative index raises the formatted error
    EXPECT_EQ(call("ds_list_set_return_new", {l, -1, 2}).real(), 2.0);
    EXPECT_EQ(g_error_happened, 1);
    g_errors_trapped = 0;
    g_error_happened = 0;

    // Marking: the element gains the marker, the result is the id; a clear destroys the map.
    const V m = call("ds_map_create");
    call("ds_list_add", {l, m});
    const double index = call("ds_list_size", {l}).real() - 1;
    const V marked = call("ds_list_mark_map", {l, index});
    EXPECT_EQ(marked.kind(), uint32_t(VALUE_REAL));
    EXPECT_EQ(marked.real(), m.real());
    EXPECT_EQ(call("ds_list_find_value", {l, index}).kind(), uint32_t(VALUE_REAL));  // handed out plain
    EXPECT_EQ(call("ds_list_mark_list", {l, 99}).real(), DS_NOT_FOUND);
    call("ds_list_clear", {l});
    EXPECT_EQ(call("ds_exists", {m, double(DS_KIND_MAP)}).real(), 0.0);

    // Read: version 1 with the legacy flag uses the legacy layout.
    const char* legacy = "2d01000001000000" "00000000" "0000000000001040" "02000000" "6869";
    call("ds_list_read", {l, legacy, 1});
    EXPECT_EQ(call("ds_list_find_value", {l, 0}).text(), "hi");
    const V written = call("ds_list_write", {l});
    EXPECT_EQ(written.text(), "2e0100000100000001000000020000006869");
    call("ds_list_read", {l, legacy});  // version 1 without the flag: the real 4
    EXPECT_EQ(call("ds_list_find_value", {l, 0}).real(), 4.0);
    call("ds_list_add", {l});
    EXPECT_TRUE(raised(DS_NO_VALUE_TEXT));
}

TEST_F(DsBuiltins, PriorityQueues)
{
    const V p = call("ds_priority_create");
    EXPECT_EQ(call("ds_priority_delete_max", {p}).kind(), uint32_t(VALUE_REAL));
    EXPECT_EQ(call("ds_priority_delete_max", {p}).real(), 0.0);
    EXPECT_TRUE(call("ds_priority_find_max", {p}).undefined());
    EXPECT_TRUE(call("ds_priority_find_min", {p}).undefined());
    call("ds_priority_add", {p, "low", 1});
    call("ds_priority_add", {p, "high", 10});
    call("ds_priority_add", {p, "mid", 5});
    EXPECT_EQ(call("ds_priority_find_max", {p}).text(), "high");
    call("ds_priority_change_priority", {p, "low", 20});
    EXPECT_EQ(call("ds_priority_find_priority", {p, "low"}).real(), 20.0);
    EXPECT_TRUE(call("ds_priority_find_priority", {p, "none"}).undefined());
    EXPECT_EQ(call("ds_priority_delete_max", {p}).text(), "low");
    EXPECT_EQ(call("ds_priority_delete_min", {p}).text(), "mid");
    const V t = call("ds_priority_write", {p});
    const V p2 = call("ds_priority_create");
    call("ds_priority_read", {p2, t});
    EXPECT_EQ(call("ds_priority_find_min", {p2}).text(), "high");
    call("ds_priority_delete_value", {p2, "high"});
    EXPECT_EQ(call("ds_priority_empty", {p2}).real(), 1.0);
    call("ds_priority_copy", {p2, p});
    EXPECT_EQ(call("ds_priority_size", {p2}).real(), 1.0);
    call("ds_priority_clear", {p2});
    EXPECT_EQ(call("ds_priority_size", {p2}).real(), 0.0);
    call("ds_priority_destroy", {p2});
    call("ds_priority_destroy", {p2});
    EXPECT_TRUE(raised(DS_MISSING_TEXT));
}

TEST_F(DsBuiltins, Maps)
{
    const V m = call("ds_map_create");
    EXPECT_EQ(call("ds_map_add", {m, "k", 1}).real(), 1.0);
    EXPECT_EQ(call("ds_map_add", {m, "k", 2}).real(), 0.0);
    EXPECT_EQ(call("ds_map_find_value", {m, "k"}).real(), 1.0);
    EXPECT_EQ(call("ds_map_set", {m, "k", 2}).real(), 1.0);
    EXPECT_EQ(call("ds_map_find_value", {m, "k"}).real(), 2.0);
    EXPECT_EQ(call("ds_map_set", {m, "n", 3}).real(), 0.0);
    EXPECT_EQ(call("ds_map_replace_return_old", {m, "k", 4}).real(), 2.0);
    EXPECT_EQ(call("ds_map_replace_return_old", {m, "new", 6}).real(), 6.0);
    call("ds_map_replace", {m, "n", 7});
    EXPECT_EQ(call("ds_map_find_value", {m, "n"}).real(), 7.0);
    EXPECT_TRUE(call("ds_map_find_value", {m, "absent"}).undefined());
    EXPECT_EQ(call("ds_map_exists", {m, "absent"}).real(), 0.0);
    call("ds_map_delete", {m, "new"});
    EXPECT_EQ(call("ds_map_size", {m}).real(), 2.0);

    // First, last, next and previous walk the iteration order and end in undefined.
    const V first = call("ds_map_find_first", {m});
    const V last = call("ds_map_find_last", {m});
    EXPECT_TRUE(call("ds_map_find_previous", {m, first}).undefined());
    EXPECT_TRUE(call("ds_map_find_next", {m, last}).undefined());
    EXPECT_EQ(call("ds_map_find_next", {m, first}).text(), last.text());

    // Nesting: a plain real naming a live list; a text is refused by add but accepted by set.
    const V l = call("ds_list_create");
    call("ds_map_add_map", {m, "self", m});
    EXPECT_TRUE(raised("cannot hold itself"));
    EXPECT_EQ(call("ds_map_exists", {m, "self"}).real(), 0.0);
    call("ds_map_set_map", {m, "self", m});
    EXPECT_TRUE(raised("cannot hold itself"));
    const std::string id_text = std::to_string(int(l.real()));
    call("ds_map_add_list", {m, "l", id_text.c_str()});
    EXPECT_TRUE(raised("existing list"));
    call("ds_map_add_list", {m, "l", 55});
    EXPECT_TRUE(raised("existing list"));
    call("ds_map_add_map", {m, "l", int32_value(0)});
    EXPECT_TRUE(raised("existing map"));
    EXPECT_EQ(call("ds_map_set_list", {m, "t", id_text.c_str()}).real(), 0.0);
    EXPECT_EQ(take_error(), "");
    EXPECT_EQ(call("ds_map_add_list", {m, "l", l}).real(), 1.0);
    EXPECT_EQ(call("ds_map_find_value", {m, "l"}).kind(), uint32_t(VALUE_REAL));  // markers cleared
    const V inner = call("ds_map_create");
    EXPECT_EQ(call("ds_map_set_map", {m, "inner", inner}).real(), 0.0);
    // Destroying the map destroys what it owns.
    call("ds_map_destroy", {m});
    EXPECT_EQ(call("ds_exists", {l, double(DS_KIND_LIST)}).real(), 0.0);
    EXPECT_EQ(call("ds_exists", {inner, double(DS_KIND_MAP)}).real(), 0.0);

    // Bucket counts change the iteration order but not the content; text form round trip.
    const V small = call("ds_map_create", {16});
    const V large = call("ds_map_create");
    for (int i = 0; i < 40; ++i) {
        const std::string key = "key" + std::to_string(i);
        call("ds_map_add", {small, key.c_str(), i});
        call("ds_map_add", {large, key.c_str(), i});
    }
    EXPECT_NE(call("ds_map_write", {small}).text(), call("ds_map_write", {large}).text());
    const V copy = call("ds_map_create");
    call("ds_map_read", {copy, call("ds_map_write", {small}), 1});
    EXPECT_EQ(call("ds_map_size", {copy}).real(), 40.0);
    EXPECT_EQ(call("ds_map_find_value", {copy, "key17"}).real(), 17.0);
    call("ds_map_read", {copy, "x"});
    EXPECT_EQ(call("ds_map_empty", {copy}).real(), 1.0);

    // A machine-bound file that does not exist (tests/io/ds_machine_key_test.cpp has the rest).
    EXPECT_EQ(call("ds_map_secure_load", {"file"}).real(), DS_NOT_FOUND);
}

TEST_F(DsBuiltins, Grids)
{
    const V g = call("ds_grid_create", {5, 5});
    const V g1 = call("ds_grid_create", {2, 2});
    // Checked get outside: one line, undefined.
    EXPECT_TRUE(call("ds_grid_get", {g, 5, 0}).undefined());
    EXPECT_EQ(errors.lines.size(), 1u);
    call("ds_grid_set", {g, 1, 1, 7});
    EXPECT_EQ(call("ds_grid_get", {g, 1, 1}).real(), 7.0);
    call("ds_grid_set", {g, -1, 0, 7});
    EXPECT_EQ(errors.lines.size(), 2u);
    EXPECT_EQ(call("ds_grid_set_return_old", {g, 1, 1, 8}).real(), 7.0);
    EXPECT_EQ(call("ds_grid_set_return_new", {g, 1, 1, 9}).real(), 9.0);
    EXPECT_EQ(call("ds_grid_set_return_new", {g, 9, 9, 9}).real(), 0.0);
    call("ds_grid_add", {g, 1, 1, 1});
    call("ds_grid_multiply", {g, 1, 1, 2});
    EXPECT_EQ(call("ds_grid_get", {g, 1, 1}).real(), 20.0);
    call("ds_grid_add", {g, 1, 10, 1});
    EXPECT_EQ(errors.lines.size(), 4u);

    // Areas: outside the grid the maximum stays 0 and the value search finds nothing.
    EXPECT_EQ(call("ds_grid_get_max", {g, 10, 10, 12, 12}).real(), 0.0);
    EXPECT_EQ(call("ds_grid_value_x", {g, 10, 10, 12, 12, 20}).real(), DS_NOT_FOUND);
    EXPECT_EQ(call("ds_grid_value_x", {g, 0, 0, 4, 4, 20}).real(), 1.0);
    EXPECT_EQ(call("ds_grid_value_disk_y", {g, 1, 1, 1.5, 20}).real(), 1.0);
    call("ds_grid_set_region", {g, 0, 0, 1, 0, 3});
    EXPECT_EQ(call("ds_grid_get_sum", {g, 0, 0, 1, 0}).real(), 6.0);
    call("ds_grid_set_disk", {g, 4, 4, 0, 5});
    EXPECT_EQ(call("ds_grid_get_disk_max", {g, 4, 4, 0}).real(), 5.0);
    call("ds_grid_set_grid_region", {g1, g, 0, 0, 1, 1, 0, 0});
    EXPECT_EQ(call("ds_grid_get", {g1, 1, 1}).real(), 20.0);
    call("ds_grid_set_grid_region", {g1, 9, 0, 0, 1, 1, 0, 0});
    EXPECT_TRUE(raised(DS_MISSING_TEXT));

    // Sort by column 0 descending; a column equal to the width does nothing.
    call("ds_grid_resize", {g1, 2, 3});
    call("ds_grid_clear", {g1, 0});
    for (int y = 0; y < 3; ++y) call("ds_grid_set", {g1, 0, y, y});
    call("ds_grid_sort", {g1, 2, 0});
    EXPECT_EQ(call("ds_grid_get", {g1, 0, 0}).real(), 0.0);
    call("ds_grid_sort", {g1, 0, 0});
    EXPECT_EQ(call("ds_grid_get", {g1, 0, 0}).real(), 2.0);
    const V text = call("ds_grid_write", {g1});
    call("ds_grid_read", {g, text});
    EXPECT_EQ(call("ds_grid_height", {g}).real(), 3.0);
    EXPECT_EQ(call("ds_grid_width", {g}).real(), 2.0);

    // The lowest free slot is reused.
    call("ds_grid_destroy", {g});
    EXPECT_EQ(call("ds_grid_create", {1, 1}).real(), g.real());
}

TEST_F(DsBuiltins, GridCellFormsAfterARebind)
{
    const V g = call("ds_grid_create", {2, 2});
    struct Cell {
        int x, y;
        bool inside;
    };
    const Cell cells[] = {{0, 0, true}, {1, 1, true}, {2, 0, false}, {0, 2, false}, {-1, 0, false},
                          {0, -1, false}, {2147483647, 0, false}, {1, -2147483647 - 1, false}};
    for (bool checked : {false, true, false}) {
        ds_builtins_rebind_checked(checked);
        EXPECT_EQ(g_checked_mode, checked ? 1 : 0);
        for (const Cell& c : cells) {
            SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + (checked ? " checked" : " fast"));
            errors.lines.clear();
            call("ds_grid_set", {g, c.x, c.y, "v"});
            const V got = call("ds_grid_get", {g, c.x, c.y});
            EXPECT_EQ(got.undefined(), !c.inside);
            if (c.inside) {
                EXPECT_EQ(got.text(), "v");
            }
            EXPECT_EQ(errors.lines.size(), (checked && !c.inside) ? 2u : 0u);
        }
        // A missing grid: the checked forms raise the error, the fast ones do nothing.
        EXPECT_TRUE(call("ds_grid_get", {40, 0, 0}).undefined() || checked);
        call("ds_grid_set", {40, 0, 0, 1});
        EXPECT_EQ(raised(DS_MISSING_TEXT), checked);
    }
}

// A game that switched to the fast forms and ended: the next game in the same process registers
// its built-ins afresh and starts on the checked forms, the grid minimum and maximum warning
// about mixed kinds again. Run on a table of its own, shut down and registered twice as two
// launches do.
TEST_F(DsBuiltins, ARelaunchStartsOnTheCheckedForms)
{
    const BuiltinTable saved_table = g_builtins;
    g_builtins = {};
    for (int launch = 0; launch < 2; ++launch) {
        SCOPED_TRACE("launch " + std::to_string(launch));
        ds_builtins_register();
        EXPECT_EQ(g_checked_mode, 1);
        const V g = call("ds_grid_create", {2, 1});
        call("ds_grid_set", {g, 0, 0, "a"});
        call("ds_grid_set", {g, 1, 0, 1});
        errors.lines.clear();
        call("ds_grid_get_max", {g, 0, 0, 1, 0});
        EXPECT_EQ(errors.lines.size(), 1u);  // the mixed kinds
        EXPECT_TRUE(call("ds_grid_get", {g, 2, 0}).undefined());
        EXPECT_EQ(errors.lines.size(), 2u);  // the cell outside
        // The game switches to the fast forms, then ends.
        ds_builtins_rebind_checked(false);
        ds_destroy_all();
        builtins_free();
    }
    g_builtins = saved_table;
}
