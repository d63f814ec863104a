// tests/runtime/error_test.cpp: runtime error reports, showing errors, trapping, and the fatal exit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "diagnostics/debugger_link.h"
#include "runtime/error.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "world/start/app_shell.h"
#include "runtime/event_context.h"
#include "runtime/run_state.h"

// Checks what a runtime error leaves behind: the report text, the flags, the room request and the
// exit code. All of these are globals, so a test sets the event context and options, raises an
// error and reads them back, with the fixture resetting them on both sides. Errors that end the
// process run as death tests. The remaining tests cover the text conversion for the dialog and the
// line and column given for script errors.
extern bool g_opt_abort_on_error;
extern bool g_show_error_dialog;
extern bool g_no_dialogs;
extern int32_t g_relaunch_mode;

namespace {

// A missing report reads as an empty string, so a search for expected words fails instead of
// following a null pointer.
std::string last_error()
{
    return g_last_error_text != nullptr && g_last_error_text->text != nullptr ? g_last_error_text->text : "";
}

class RuntimeError : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // Resets before and after a test, so it neither inherits state nor passes on its options. The
    // second run in a row finds null texts, so text_release is called with null here as well.
    static void reset()
    {
        g_error_abort_pending = 0;
        g_error_happened = 0;
        g_error_shown = 0;
        g_errors_trapped = 0;
        g_opt_abort_on_error = false;
        g_show_error_dialog = true;
        g_no_dialogs = false;
        g_relaunch_mode = 0;
        g_room_request = ROOM_REQUEST_NONE;
        g_exit_code = 0;
        g_event_context = EventContext{};
        // The pointer is cleared right after the release; otherwise the next reset would release
        // the same reference again.
        text_release(g_last_error_text);
        g_last_error_text = nullptr;
        text_release(g_script_error_text);
        g_script_error_text = nullptr;
    }
};

TEST_F(RuntimeError, RecoverableErrorBuildsTheReportAndGoesOn)
{
    // Type 0 with number 0 appears in the report as the Create Event.
    g_event_context = EventContext{.owner = 3, .type = 0, .number = 0};
    testing::internal::CaptureStderr();
    runtime_error("something went wrong", false);
    const std::string dialog = testing::internal::GetCapturedStderr();
    const std::string report = last_error();
    EXPECT_NE(report.find("ERROR in action 1 of Create Event for object"), std::string::npos) << report;
    EXPECT_NE(report.find("something went wrong"), std::string::npos);
    EXPECT_NE(report.find("call stack: not available"), std::string::npos);
    EXPECT_EQ(report.find("FATAL"), std::string::npos);
    // The headless dialog writes the converted text and answers "continue".
    EXPECT_NE(dialog.find("something went wrong"), std::string::npos);
    // The exit code becomes 1 even for an error the game survives, while the abort flag and the
    // room request stay untouched.
    EXPECT_EQ(g_exit_code, 1);
    EXPECT_EQ(g_error_shown, 1);
    EXPECT_EQ(g_error_abort_pending, 0);
    EXPECT_EQ(g_room_request, ROOM_REQUEST_NONE);
}

TEST_F(RuntimeError, HeaderNamesWhereTheErrorHappened)
{
    g_no_dialogs = true;
    const struct {
        EventContext event;
        const char* expected;
    } cases[] = {
        {{-1, EVENT_TYPE_ROOM_CREATION, -1}, "ERROR in the creation code of room"},
        {{2, EVENT_TYPE_TIMELINE_MOMENT, 30}, "ERROR in action 1 at moment 30 of timeline"},
        {{0, EVENT_TYPE_SHADER_ERROR, 0}, "Vertex shader compile error in shader"},
    };
    for (const auto& c : cases) {
        g_event_context = c.event;
        // These errors are recoverable, which lets the loop raise several. After an aborting one,
        // later errors would leave the report unchanged, so the aborting call comes last.
        runtime_error("msg", false);
        EXPECT_NE(last_error().find(c.expected), std::string::npos) << last_error();
    }
    // The shader stage text replaces the abort prefix.
    g_event_context = {0, EVENT_TYPE_SHADER_ERROR, 0};
    runtime_error("msg", true);
    EXPECT_EQ(last_error().find("FATAL"), std::string::npos);
}

TEST_F(RuntimeError, AbortOnErrorOptionMakesEveryErrorAbort)
{
    g_no_dialogs = true;
    g_opt_abort_on_error = true;
    // The call asks for a recoverable error, and the option turns it into an aborting one.
    error_show("plain text", false);
    EXPECT_EQ(g_error_abort_pending, 1);
    EXPECT_EQ(g_room_request, ROOM_REQUEST_QUIT);
    EXPECT_EQ(last_error(), "plain text");
    // A second error after an aborting one shows nothing.
    error_show("second", true);
    EXPECT_EQ(last_error(), "plain text");
    runtime_error("third", true);
    EXPECT_EQ(last_error(), "plain text");
}

TEST_F(RuntimeError, TrappedFormattedErrorOnlySetsTheFlag)
{
    g_errors_trapped = 1;
    // With trapping on, the call returns and keeps no message. Untrapped, the same function can
    // end the process.
    runtime_error_fmt("value %d", 5);
    EXPECT_EQ(g_error_happened, 1);
    EXPECT_EQ(g_error_shown, 0);
    EXPECT_EQ(g_last_error_text, nullptr);
    // Trapped errors are shown but not logged.
    g_no_dialogs = true;
    testing::internal::CaptureStdout();
    error_show("quiet", false);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("quiet"), std::string::npos);
}

TEST_F(RuntimeError, FormattedErrorOfARelaunchedGameEndsTheGame)
{
    g_no_dialogs = true;
    // In this mode runtime_error_fmt requests the end of the game and returns instead of exiting,
    // so the report can be read without a death test.
    g_relaunch_mode = 1;
    runtime_error_fmt("bad %s", "thing");
    EXPECT_EQ(g_room_request, ROOM_REQUEST_END_GAME);
    EXPECT_NE(last_error().find("FATAL ERROR"), std::string::npos);
    EXPECT_NE(last_error().find("bad thing"), std::string::npos);
}

TEST_F(RuntimeError, LongFormattedMessageIsCut)
{
    g_no_dialogs = true;
    g_relaunch_mode = 1;
    const std::string long_text(3000, 'x');
    runtime_error_fmt("%s", long_text.c_str());
    const std::string report = last_error();
    // Finding 1023 characters but not 1024 pins the exact length at which the 3000-character
    // message is cut.
    EXPECT_NE(report.find(std::string(1023, 'x')), std::string::npos);
    EXPECT_EQ(report.find(std::string(1024, 'x')), std::string::npos);
}

using RuntimeErrorDeathTest = RuntimeError;

// The call runs in a child process, so its exit doesn't end the test program. The pattern is
// matched against standard error, so dialogs must stay enabled, as the reset leaves them.
TEST_F(RuntimeErrorDeathTest, FormattedErrorPrintsTheReportAndExitsWithOne)
{
    // The headless dialog puts the report on standard error before the process ends.
    EXPECT_EXIT(runtime_error_fmt("wrong argument %d", 7), ::testing::ExitedWithCode(1),
                "FATAL ERROR in action 1 of Create Event for object.*wrong argument 7.*call stack: not available");
}

TEST(ErrorDialogText, TabsAndLineBreaks)
{
    const struct {
        const char* text;
        const char* body;
    } cases[] = {
        {"a\tb", "a    b"},
        {"one\r\ntwo", "one\ntwo"},
        {"one\n\rtwo", "one\ntwo"},
        {"one\n\n\ntwo", "one\n\ntwo"},
        {"last line", "last line"},
    };
    for (const auto& c : cases) {
        const std::string converted = error_dialog_text(c.text, strlen(c.text));
        // Just the end is compared, so any text put in front is ignored. A result shorter than the
        // body would make the subtraction wrap and substr throw.
        EXPECT_EQ(converted.substr(converted.size() - strlen(c.body)), c.body) << c.text;
    }
    // Cut at 2 x length + 255 bytes: a text of many tabs grows four-fold.
    const std::string tabs(1000, '\t');
    // A thousand tabs would need 4000 spaces, but the limit is 2 x 1000 + 255 = 2255 bytes.
    EXPECT_EQ(error_dialog_text(tabs.c_str(), tabs.size()).size(), 2 * tabs.size() + 255);
}

TEST_F(RuntimeError, ErrorAtPositionGivesLineAndColumn)
{
    // The first line and its break take offsets 0 to 10, so offset 18 is the eighth character of
    // the second line.
    error_record_at_text("first line\nsecond line\nthird", 1, 18, "unexpected");
    ASSERT_NE(g_script_error_text, nullptr);
    EXPECT_STREQ(g_script_error_text->text, "line 2: second line\ncolumn 8: unexpected");
    EXPECT_EQ(g_error_happened, 1);
    // Only the first error is kept until the flag is cleared.
    error_record_at_text("x", 1, 0, "other");
    EXPECT_STREQ(g_script_error_text->text, "line 2: second line\ncolumn 8: unexpected");
    g_error_happened = 0;
    // Positions are clamped, carriage returns do not count as columns, other code kinds quote all.
    error_record_at_text("ab\r\ncd", 2, 99, "m");
    EXPECT_STREQ(g_script_error_text->text, "ab\r\ncd\ncolumn 3: m");
}

TEST_F(RuntimeError, ConnectedDebuggerIsNotAskedHere)
{
    // Without a debugger link the dialog answers; the request keeps the converted text.
    testing::internal::CaptureStderr();
    // The second argument arrives in the request as offer_choice, and false is the headless answer
    // to go on.
    EXPECT_FALSE(error_dialog_present("line\tone", true));
    testing::internal::GetCapturedStderr();
    ASSERT_NE(g_error_dialog_request.text, nullptr);
    EXPECT_NE(strstr(g_error_dialog_request.text, "line    one"), nullptr);
    EXPECT_EQ(g_error_dialog_request.offer_choice, 1);
    EXPECT_FALSE(debugger_is_connected());
}

}  // namespace
