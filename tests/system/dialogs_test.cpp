// tests/system/dialogs_test.cpp: modal and asynchronous dialogs answered from the scripted-answer
// file, as one table of cases; the default text's cut; the login answer's split.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "system/dialogs.h"
#include "runtime/format_flags.h"
#include "system/user_input_builtins.h"
#include "io/async_request.h"
#include "io/ds_destroy_all.h"
#include "io/ds_map.h"
#include "io/ds_registry.h"
#include "runtime/builtin_registry.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/world_services.h"
#include "tests/support/python_run.h"
#include "tests/support/script_values.h"
#include "tests/support/hook_table_scope.h"

namespace {

std::string map_entry(int32_t map, const char* key)
{
    DsMap* m = ds_map_get(map);
    if (!m) return "<no map>";
    ScriptValue k = script_values::text(key);
    const DsMapEntry* e = ds_map_find(m, &k);
    // The key was needed only for the lookup and is released before any return; e refers to the
    // map's entry, not to the key.
    value_clear(&k);
    if (!e) return "<none>";
    if (value_kind(&e->value) == VALUE_STRING) return e->value.text->text ? e->value.text->text : "";
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%g", e->value.real);
    return buffer;
}

// A copy of one event's map, taken while the event fires, so the checks can run after the dispatch
// has ended.
struct Delivered {
    int32_t number;
    int32_t entries;
    std::string id, result, value, status, user, password;
    int answers_used;  // scripted lines used when the event fired
};
std::vector<Delivered> g_delivered;

// Stands in for the game's event handler and runs inside async_events_dispatch. The number of
// answers used is taken here because it tells how many dialogs had been shown by the time of this
// event; afterwards it would only give the total.
void record(int32_t number)
{
    DsMap* m = ds_map_get(g_async_map);
    g_delivered.push_back({number, m ? ds_map_size(m) : -1, map_entry(g_async_map, "id"),
                           map_entry(g_async_map, "result"), map_entry(g_async_map, "value"),
                           map_entry(g_async_map, "status"), map_entry(g_async_map, "username"),
                           map_entry(g_async_map, "password"), dialog_answers_used()});
}

// Calls a built-in through the registry. The result starts as -7, so a built-in that writes no
// result can be recognised. The arguments are released here, while the caller must clear the
// returned value. An unknown name fails the test and returns -7.
ScriptValue call_named(const char* name, std::vector<ScriptValue> args)
{
    const int32_t i = builtin_find(name);
    EXPECT_GE(i, 0) << name;
    ScriptValue result = script_values::real(-7);
    if (i >= 0) g_builtins.entries[i].function(&result, nullptr, nullptr, int32_t(args.size()), args.data());
    for (ScriptValue& v : args) value_clear(&v);
    return result;
}

// The scope object for the hooks is a member, so it is built before SetUp replaces the hook table
// and destroyed after TearDown has finished. SetUp selects the scripted backend, so no dialog
// waits for a person.
class Dialogs : public ::testing::Test {
protected:
    HookTableScope<AsyncHooks> async_hooks_scope{g_async_hooks};
    std::string dir = make_temp_dir("dialogs");
    void SetUp() override
    {
        g_delivered.clear();
        g_async_hooks = AsyncHooks{};
        // Mechanism test: the async event hook is a fake that records the events the dialogs fire.
        g_async_hooks.event_fire = record;
        g_dialog_backend = DialogBackend::SCRIPTED;
        dialogs_reset();
        builtins_free();
        builtins_register_user_input();
    }
    void TearDown() override
    {
        async_requests_reset();
        dialogs_reset();
        ds_destroy_all();
        builtins_free();
        unsetenv(DIALOG_ANSWERS_VARIABLE);
        g_dialog_backend = DialogBackend::AUTOMATIC;
    }
    // Each line answers one dialog: the button, then optionally a comma and the text, where a
    // login puts a tab between user name and password. The reset comes last, after the file and
    // the variable are in place, so that the answers are taken from the start of the new file.
    void answers(const std::string& lines)
    {
        const std::string path = dir + "/answers.txt";
        ASSERT_TRUE(write_file_bytes(path, lines.data(), lines.size()));
        setenv(DIALOG_ANSWERS_VARIABLE, path.c_str(), 1);
        dialogs_reset();
    }
};

TEST(DialogText, CutsAtTheLastWholeCodePoint)
{
    // 8192 ASCII bytes and a 3-byte sequence spanning the 8193-byte limit: the sequence goes whole.
    struct Case {
        std::string text;
        size_t kept;
    };
    const std::string euro = "\xE2\x82\xAC";
    // The limit is in bytes. 8190 letters and the 3-byte sign make exactly 8193 and stay whole;
    // 8191 letters and a 4-byte character would make 8195, so the character goes and 8191 bytes
    // remain. Shorter texts are unchanged: 6 + 3 = 9.
    const Case cases[] = {
        {std::string(8192, 'a') + euro + std::string(805, 'b'), 8192},
        {std::string(8190, 'a') + euro + std::string(807, 'b'), 8193},  // ends exactly at the limit
        {std::string(8193, 'a'), 8193},
        {std::string(9000, 'a'), 8193},
        {std::string(8191, 'a') + "\xF0\x9F\x98\x80", 8191},
        {"short " + euro, 9},
    };
    for (const Case& c : cases) {
        const std::string cut = dialog_text_cut(c.text.c_str());
        EXPECT_EQ(cut.size(), c.kept);
        EXPECT_EQ(cut, c.text.substr(0, c.kept));
    }
}

TEST_F(Dialogs, ModalAnswers)
{
    const std::string euro = "\xE2\x82\xAC";
    const std::string long_default = std::string(8192, 'x') + euro + std::string(805, 'y');  // 9000 bytes
    // The nine lines are used up strictly in order, two by the direct calls and seven by the
    // table, so a call that is added or moved needs its line moved with it. The button's name is
    // accepted in capitals too.
    answers("ok\ncancel\nOK,12.5\nok,twelve\ncancel\nno\nyes\nok,typed\ncancel\n");

    // A button alone accepts the default, cut at a code-point boundary.
    std::string result = "previous";
    EXPECT_TRUE(dialog_get_string_modal("c", "p", long_default.c_str(), result));
    EXPECT_EQ(result, std::string(8192, 'x'));
    // Cancel leaves the previous result and answers false.
    result = "previous";
    EXPECT_FALSE(dialog_get_string_modal("c", "p", "d", result));
    EXPECT_EQ(result, "previous");

    struct Case {
        const char* builtin;
        std::vector<ScriptValue> args;
        ScriptValue want;
    };
    using script_values::real;
    using script_values::text;
    std::vector<Case> cases;
    // The typed fraction is kept in spite of the built-in's name.
    cases.push_back({"get_integer", {text("How many?"), real(3)}, real(12.5)});
    cases.push_back({"get_integer", {text("How many?"), real(3)}, real(0)});     // not a number
    // -7 is the value call_named puts into the result beforehand, so it shows that the built-in
    // wrote nothing.
    cases.push_back({"get_integer", {text("How many?"), real(3)}, real(-7)});    // cancel: no result
    cases.push_back({"show_question", {text("Sure?")}, real(0)});
    cases.push_back({"show_question", {text("Sure?")}, real(1)});
    cases.push_back({"get_string", {text("Name"), text("d")}, text("typed")});
    cases.push_back({"get_string", {text("Name"), text("d")}, text("")});        // cancel: empty
    for (Case& c : cases) {
        // call_named releases the arguments it is given, so only the result and the wanted value
        // are left to clear at the end of the loop.
        ScriptValue got = call_named(c.builtin, std::move(c.args));
        if (value_kind(&c.want) == VALUE_STRING) {
            // The kind is asserted first because the next line follows the text pointer, which a
            // number does not have.
            ASSERT_EQ(value_kind(&got), uint32_t(VALUE_STRING)) << c.builtin;
            EXPECT_STREQ(value_get_text(&got)->text, value_get_text(&c.want)->text) << c.builtin;
        } else {
            EXPECT_EQ(value_get_real(&got), value_get_real(&c.want)) << c.builtin;
        }
        value_clear(&got);
        value_clear(&c.want);
    }
    // No answers left: Cancel, No and empty, at once.
    result = "kept";
    EXPECT_FALSE(dialog_get_string_modal("c", "p", "d", result));
    EXPECT_EQ(result, "kept");
    EXPECT_FALSE(dialog_show_modal_string("c", "q"));
}

// These are globals because the hooks are lambdas without captures and can reach no local variable
// of the test.
std::vector<std::string> g_debugger_events;
bool g_debugger_connected = false;

// A connected debugger is serviced on its thread for as long as a modal dialog is open; the
// message and question dialogs of newer games post their text to it first.
TEST_F(Dialogs, ModalDialogsKeepAConnectedDebuggerServiced)
{
    HookTableScope debugger_scope(g_dialog_debugger);
    g_dialog_debugger.connected = [] { return g_debugger_connected; };
    g_dialog_debugger.service_start = [] { g_debugger_events.push_back("start"); };
    g_dialog_debugger.service_stop = [] { g_debugger_events.push_back("stop"); };
    const WorldServices saved_services = g_world_services;
    g_world_services.debugger_post = [](int32_t code, const char* text) {
        g_debugger_events.push_back(std::to_string(code) + ":" + text);
    };
    // The rows open two dialogs each, and only the debugger's events are compared, so the answers
    // themselves do not matter here.
    answers("ok\nyes\nok\nyes\nok\n");
    std::string result, path;
    // The question is posted, as code and text, before the servicing starts, and only when
    // new_systems is set. The text dialog posts nothing in either case, hence the separate
    // text_want. Without a debugger neither dialog may touch the hooks.
    const struct {
        bool connected, new_systems;
        std::vector<std::string> want;
        std::vector<std::string> text_want;
    } rows[] = {
        {true, true, {"1:Sure?", "start", "stop"}, {"start", "stop"}},
        {true, false, {"start", "stop"}, {"start", "stop"}},
        {false, true, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.connected << row.new_systems);
        g_debugger_connected = row.connected;
        g_format.new_systems = row.new_systems;
        g_debugger_events.clear();
        dialog_show_modal_string("c", "Sure?");
        EXPECT_EQ(g_debugger_events, row.want);
        // Cleared again so that the text dialog's events are not mixed with those of the question.
        g_debugger_events.clear();
        dialog_get_string_modal("c", "p", "d", result);
        EXPECT_EQ(g_debugger_events, row.text_want);
    }
    // These globals belong to no fixture, so the test has to restore them itself.
    g_world_services = saved_services;
    g_format.new_systems = false;
    g_debugger_connected = false;
}

TEST_F(Dialogs, AsynchronousRequestsDeliverOneAtATime)
{
    // The first eight lines answer the requests in the order they were made; the last two are for
    // the modal part at the end.
    answers("ok,first\nok,second\nno\nok,12.5\ncancel\nok,\tsecret\nok,bob\tpw\nok\nok,async\nok,modal\n");
    const int32_t a = dialog_request_get_string("c", "p", "");
    const int32_t b = dialog_request_get_string("c", "p", "");
    EXPECT_EQ(dialog_answers_used(), 1);  // only the first is shown
    // The length includes the dialog that is already showing.
    EXPECT_EQ(dialog_queue_length(), 2);
    const int32_t q = dialog_request_question("c", "q");
    const int32_t n = dialog_request_get_string("c", "p", "");
    const int32_t cancelled = dialog_request_login("u", "p");
    const int32_t empty_name = dialog_request_login("u", "p");
    const int32_t bob = dialog_request_login("", "");
    const int32_t message = dialog_request_message("c", "m");
    // A single dispatch empties the queue: delivering one answer shows the next request, which the
    // script answers at once.
    async_events_dispatch();
    EXPECT_EQ(dialog_queue_length(), 0);

    struct Want {
        int32_t id;
        int32_t entries;
        const char *result, *value, *status, *user, *password;
    };
    // Text and question events carry id, result, value and status; logins carry id, status,
    // username and password; a message has only id and status. The value is the text read as a
    // number, so "12.5" gives 12.5 and "first" gives 0. A login's status is 0 when cancelled, 1
    // when accepted with an empty user name and 4 when accepted with a name.
    const Want wants[] = {
        {a, 4, "first", "0", "1", "<none>", "<none>"},
        {b, 4, "second", "0", "1", "<none>", "<none>"},
        {q, 4, "", "0", "0", "<none>", "<none>"},
        {n, 4, "12.5", "12.5", "1", "<none>", "<none>"},
        {cancelled, 4, "<none>", "<none>", "0", "", ""},
        {empty_name, 4, "<none>", "<none>", "1", "", "secret"},
        {bob, 4, "<none>", "<none>", "4", "bob", "pw"},
        {message, 2, "<none>", "<none>", "1", "<none>", "<none>"},
    };
    // Stops on a wrong count, since the loop indexes g_delivered by the rows of the table.
    ASSERT_EQ(g_delivered.size(), std::size(wants));
    for (size_t i = 0; i < std::size(wants); ++i) {
        const Delivered& d = g_delivered[i];
        const Want& w = wants[i];
        EXPECT_EQ(d.number, 63);
        EXPECT_EQ(d.id, std::to_string(w.id)) << i;
        EXPECT_EQ(d.entries, w.entries) << i;
        EXPECT_EQ(d.result, w.result) << i;
        EXPECT_EQ(d.value, w.value) << i;
        EXPECT_EQ(d.status, w.status) << i;
        EXPECT_EQ(d.user, w.user) << i;
        EXPECT_EQ(d.password, w.password) << i;
        // Each request was shown only after the one before it was delivered.
        EXPECT_EQ(d.answers_used, int(i) + 1) << i;
    }

    // A modal dialog opened while an asynchronous one shows answers its own caller.
    g_delivered.clear();
    // Nothing else is queued, so this request is shown at once and takes the line "ok,async"
    // before the modal dialog opens and takes "ok,modal".
    const int32_t pending = dialog_request_get_string("c", "p", "");
    std::string modal;
    EXPECT_TRUE(dialog_get_string_modal("c", "p", "", modal));
    EXPECT_EQ(modal, "modal");
    // The earlier request is still waiting and must now deliver its own text, not the modal one.
    async_events_dispatch();
    ASSERT_EQ(g_delivered.size(), 1u);
    EXPECT_EQ(g_delivered[0].id, std::to_string(pending));
    EXPECT_EQ(g_delivered[0].result, "async");
}

TEST(DialogLogin, SplitsAfterTheUserNameWhateverItsLength)
{
    struct Case {
        bool ok;
        std::string combined;
        size_t user_length;
        const char *user, *password;
        double status;
    };
    // The combined text is the user name, one separator byte and the password, and user_length
    // tells where the separator is. The strings are built with an explicit length because a
    // literal would otherwise end at the zero byte. In the third row a name of 3 bytes puts the
    // password at byte 4, so the # signs are ordinary characters. A refused dialog gives two empty
    // texts and status 0 whatever was typed.
    const Case cases[] = {
        {true, std::string("\0pw", 3), 0, "", "pw", 1},
        {true, std::string("ann\0", 4), 3, "ann", "", 4},
        {true, std::string("a#b\0c#d", 7), 3, "a#b", "c#d", 4},
        {false, std::string("ann\0pw", 6), 3, "", "", 0},
        {true, "", 0, "", "", 1},
    };
    for (const Case& c : cases) {
        std::string user, password;
        // Starts at a value no row expects, so a status that was never written is noticed.
        double status = -1;
        dialog_login_split(c.ok, c.combined, c.user_length, user, password, status);
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(password, c.password);
        EXPECT_EQ(status, c.status);
    }
}

}  // namespace
