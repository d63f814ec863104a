// tests/vm/call_stack_test.cpp: the call stack across running contexts and frames, and the error dialog without a display.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "runtime/variable_registry.h"
#include "vm/call_stack.h"
#include "vm/code_object.h"
#include "runtime/error_dialog.h"
#include "vm/interp.h"
#include "vm/text_helpers.h"
#include "runtime/log.h"

namespace {

// A line table whose entries put code offsets 0, 8 and 16 on source lines 1, 2 and 3.
const char DEBUG_TEXT[] = "first line\nsecond line\nthird line\n";
const DebugLineEntry LINES[] = {{0, 0}, {8, 11}, {16, 23}};

class CallStackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        table.bytes = reinterpret_cast<const uint8_t*>(LINES);
        table.length = int32_t(sizeof LINES);
    }
    void TearDown() override
    {
        g_running_context = nullptr;
        // The callers' line tables belong to the fixture, not to their code objects.
        for (auto& code : callers) code->line_table = nullptr;
    }

    // A context running `name` at `offset`, in a block of its own.
    void make_context(VmContext& c, const char* name, int32_t offset, bool with_lines)
    {
        c.block = block_for(&c);
        c.block_size = int32_t(BLOCK);
        c.code_name = name;
        c.line_table = with_lines ? &table : nullptr;
        c.debug_text = DEBUG_TEXT;
        c.current_offset = offset;
        c.frame_base = reinterpret_cast<VmFrame*>(c.block + BLOCK - sizeof(VmFrame));
        *c.frame_base = VmFrame{};
        c.frame_base->saved_frame_offset = -1;
    }

    // Pushes a script call frame: the caller `name` (a code with the fixture's line table)
    // stopped at `position`. Answers the caller's code object.
    CodeObject* push_call(VmContext& c, const char* name, int32_t position)
    {
        callers.push_back(std::make_unique<CodeObject>());
        CodeObject* caller = callers.back().get();
        caller->name = name;
        caller->line_table = &table;
        caller->debug_text = DEBUG_TEXT;
        VmFrame* caller_frame = c.frame_base;
        auto* frame = reinterpret_cast<VmFrame*>(reinterpret_cast<uint8_t*>(caller_frame) - sizeof(VmFrame) - 64);
        *frame = VmFrame{};
        frame->saved_code = caller;
        frame->saved_position = position;
        frame->saved_frame_offset = int32_t(c.block + c.block_size - reinterpret_cast<uint8_t*>(caller_frame));
        c.frame_base = frame;
        ++c.call_depth;
        return caller;
    }

    static constexpr size_t BLOCK = 1024;
    uint8_t* block_for(const VmContext* c) { return c == &outer ? outer_block : inner_block; }

    CodeRecord table;
    std::vector<std::unique_ptr<CodeObject>> callers;
    std::deque<std::string> names;  // caller names made by a test
    VmContext outer, inner;
    alignas(16) uint8_t outer_block[BLOCK];
    alignas(16) uint8_t inner_block[BLOCK];
};

std::string take_text(char* text)
{
    std::string s = text ? text : "";
    mem_free(text);
    return s;
}

TEST_F(CallStackTest, NoRunningCodeGivesTheFixedText)
{
    EXPECT_EQ(take_text(vm_call_stack_text()), CALL_STACK_NONE_TEXT);
}

TEST_F(CallStackTest, WalkStopsAtTheCallDepthAndAtAFrameWithoutCaller)
{
    make_context(outer, "outer_event", 20, true);
    make_context(inner, "script_b", 9, true);
    push_call(inner, "inner_event", 4);
    push_call(inner, "script_a", 0);
    inner.outer = &outer;
    g_running_context = &inner;

    inner.call_depth = 1;  // only the newest frame lies within the call depth
    EXPECT_EQ(take_text(vm_call_stack_text()), "script_b:2\nscript_a:1\nouter_event:3\n");

    inner.call_depth = 2;
    inner.frame_base->saved_code = nullptr;  // a frame without a caller code ends the walk
    EXPECT_EQ(take_text(vm_call_stack_text()), "script_b:2\nouter_event:3\n");
}

TEST_F(CallStackTest, FramesAreFollowedThroughSavedOffsets)
{
    // The outer event ran a built-in that started a second event, which called script_a,
    // which called script_b.
    make_context(outer, "outer_event", 20, true);
    make_context(inner, "script_b", 9, true);
    push_call(inner, "inner_event", 4);
    push_call(inner, "script_a", 16);
    inner.outer = &outer;
    g_running_context = &inner;
    EXPECT_EQ(take_text(vm_call_stack_text()), "script_b:2\nscript_a:3\ninner_event:1\nouter_event:3\n");
}

TEST_F(CallStackTest, CodeWithoutLineTable)
{
    make_context(inner, "no_lines", 9, false);
    g_running_context = &inner;
    EXPECT_EQ(take_text(vm_call_stack_text()), "no_lines:-1\n");

    ScriptValue result;
    value_set_released(&result);
    builtin_debug_call_stack(&result, nullptr, nullptr, 0, nullptr);
    ASSERT_EQ(value_kind(&result), uint32_t(VALUE_ARRAY));
    ASSERT_EQ(result.array->row_count, 1);
    ASSERT_EQ(result.array->rows[0].count, 2);
    EXPECT_STREQ(result.array->rows[0].items[0].text->text, "no_lines");
    value_clear(&result);
}

TEST_F(CallStackTest, BuiltinListsEveryEntryAndEndsWithZero)
{
    make_context(outer, "outer_event", 20, true);
    make_context(inner, "script_b", 9, true);
    push_call(inner, "inner_event", 4);
    inner.outer = &outer;
    g_running_context = &inner;

    ScriptValue result;
    value_set_real(&result, 5.0);  // the previous content is replaced
    builtin_debug_call_stack(&result, nullptr, nullptr, 0, nullptr);
    ASSERT_EQ(value_kind(&result), uint32_t(VALUE_ARRAY));
    const ValueArrayRow& row = result.array->rows[0];
    ASSERT_EQ(row.count, 4);  // three entries and the final 0
    const char* want[] = {"script_b:2", "inner_event:1", "outer_event:3"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(value_kind(&row.items[i]), uint32_t(VALUE_STRING)) << i;
        EXPECT_STREQ(row.items[i].text->text, want[i]);
    }
    EXPECT_EQ(value_kind(&row.items[3]), uint32_t(VALUE_REAL));
    EXPECT_EQ(row.items[3].real, 0.0);
    value_clear(&result);
}

TEST_F(CallStackTest, ErrorReportListsEveryContextAndFrame)
{
    make_context(outer, "outer_event", 20, true);
    make_context(inner, "script_b", 9, true);
    push_call(inner, "inner_event", 4);
    push_call(inner, "no_table_caller", 0)->line_table = nullptr;
    inner.outer = &outer;
    g_running_context = &inner;

    TextBufferChannel innermost, stack;
    text_builder_init(innermost);
    text_builder_init(stack);
    int32_t n = 1;
    call_stack_error_report(innermost, stack, n);
    EXPECT_EQ(std::string(innermost.text, innermost.length), "in script_b at line 2: second line\n");
    EXPECT_EQ(std::string(stack.text, stack.length),
              "call stack:\n"
              "    script_b (line 2)\n"
              "    no_table_caller\n"
              "    inner_event (line 1): first line\n"
              "    outer_event (line 3): third line\n");
    EXPECT_EQ(n, 1);
}

// Code whose debug text names its source after a marker line: a source name with the action
// prefix gives the number shown in event headers, innermost code first, then every caller frame.
TEST_F(CallStackTest, SourceNamesWithTheActionPrefixGiveTheEventNumber)
{
    struct Source {
        std::string text;
        DebugLineEntry line[1];
        CodeRecord table;
        void init(const char* name)
        {
            text = std::string("x\n#@line ") + name + " 1\nbody\n";
            line[0] = {0, int32_t(text.find("body"))};
            table.bytes = reinterpret_cast<const uint8_t*>(line);
            table.length = int32_t(sizeof line);
        }
    };
    const struct {
        const char* innermost;
        const char* caller;  // null: no caller frame
        int32_t expected;
    } cases[] = {
        {"action_no_7", nullptr, 7},
        {"action_no_", nullptr, 0},
        {"action_no_x12", nullptr, 12},
        {"other_name_9", nullptr, 1},
        {"action_no_99999999999", nullptr, INT32_MAX},
        {"action_no_3", "action_no_5", 5},   // the caller frame's name comes later
        {"other_name_9", "action_no_2", 2},
    };
    for (const auto& c : cases) {
        Source inner_source, caller_source;
        inner_source.init(c.innermost);
        make_context(inner, "code", 0, true);
        inner.line_table = &inner_source.table;
        inner.debug_text = inner_source.text.c_str();
        if (c.caller) {
            caller_source.init(c.caller);
            CodeObject* caller = push_call(inner, "caller", 0);
            caller->line_table = &caller_source.table;
            caller->debug_text = caller_source.text.c_str();
        }
        inner.outer = nullptr;
        g_running_context = &inner;
        TextBufferChannel innermost, stack;
        text_builder_init(innermost);
        text_builder_init(stack);
        int32_t n = 1;
        call_stack_error_report(innermost, stack, n);
        EXPECT_EQ(n, c.expected) << c.innermost << " / " << (c.caller ? c.caller : "-");
        inner.call_depth = 0;
        g_running_context = nullptr;
    }
}

// 130 callers under the running code: the report shows the innermost 50 calls and the outermost
// 50, with a line for the 31 between; a caller left out still gives the number shown in event
// headers by its source name.
TEST_F(CallStackTest, ErrorReportOfADeepStackShowsItsInnermostAndOutermostFiftyCalls)
{
    std::vector<uint8_t> block(size_t(1) << 16);
    make_context(inner, "top", 9, true);
    inner.block = block.data();
    inner.block_size = int32_t(block.size());
    inner.frame_base = reinterpret_cast<VmFrame*>(inner.block + inner.block_size - sizeof(VmFrame));
    *inner.frame_base = VmFrame{};
    inner.frame_base->saved_frame_offset = -1;
    const std::string action_text = "x\n#@line action_no_4 1\nbody\n";
    const DebugLineEntry action_line[1] = {{0, int32_t(action_text.find("body"))}};
    CodeRecord action_table;
    action_table.bytes = reinterpret_cast<const uint8_t*>(action_line);
    action_table.length = int32_t(sizeof action_line);
    // Pushed outermost first: the call at position i of the report is c<i>.
    for (int k = 130; k >= 1; --k) {
        CodeObject* caller = push_call(inner, nullptr, 0);
        names.push_back("c" + std::to_string(k));
        caller->name = names.back().c_str();
        if (k == 60) {
            caller->line_table = &action_table;
            caller->debug_text = action_text.c_str();
        }
    }
    g_running_context = &inner;

    TextBufferChannel innermost, stack;
    text_builder_init(innermost);
    text_builder_init(stack);
    int32_t n = 1;
    call_stack_error_report(innermost, stack, n);
    std::string want = "call stack:\n    top (line 2)\n";
    for (int i = 1; i < 50; ++i) want += "    c" + std::to_string(i) + " (line 1): first line\n";
    want += "    ... 31 calls left out ...\n";
    for (int i = 81; i <= 130; ++i) want += "    c" + std::to_string(i) + " (line 1): first line\n";
    EXPECT_EQ(std::string(stack.text, stack.length), want);
    EXPECT_EQ(n, 4);
}

TEST(CallStackRegistration, BuiltinAndErrorReporter)
{
    builtins_free();
    call_stack_builtins_register();
    const int32_t index = builtin_find("debug_call_stack");
    ASSERT_GE(index, 0);
    EXPECT_EQ(g_builtins.entries[index].argc, 0);
    EXPECT_EQ(g_error_code_reporter, &call_stack_error_report);
    g_error_code_reporter = nullptr;
    builtins_free();
}

// ---- The error dialog without a display -------------------------------------------------------

class ErrorDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        g_error_dialog_request.text = strdup("the report\nline two");
    }
    void TearDown() override
    {
        std::free(g_error_dialog_request.text);
        g_error_dialog_request = ErrorDialogRequest{};
        g_error_dialog_headless_answer = ErrorDialogHeadless::BY_REQUEST;
    }
};

TEST_F(ErrorDialogTest, HeadlessWritesTheReportAndAnswersAtOnce)
{
    struct Case {
        ErrorDialogHeadless setting;
        uint8_t offer_choice;
        int want;
    } cases[] = {
        {ErrorDialogHeadless::BY_REQUEST, 0, ERROR_DIALOG_ABORT},
        {ErrorDialogHeadless::BY_REQUEST, 1, ERROR_DIALOG_CONTINUE},
        {ErrorDialogHeadless::ABORT, 1, ERROR_DIALOG_ABORT},
        {ErrorDialogHeadless::CONTINUE, 0, ERROR_DIALOG_CONTINUE},
    };
    for (const Case& k : cases) {
        g_error_dialog_headless_answer = k.setting;
        g_error_dialog_request.offer_choice = k.offer_choice;
        testing::internal::CaptureStderr();
        EXPECT_EQ(error_dialog_modal(), k.want);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("the report\nline two"), std::string::npos);
    }
}

TEST_F(ErrorDialogTest, ButtonsAndTheReportPresentThroughTheErrorModule)
{
    // The box shows Abort, Continue only when a choice is offered, Copy and Clear.
    int32_t controls[ERROR_DIALOG_BUTTONS_MAX];
    g_error_dialog_request.offer_choice = 1;
    ASSERT_EQ(error_dialog_buttons(controls), 4);
    EXPECT_EQ(std::vector<int32_t>(controls, controls + 4),
              (std::vector<int32_t>{ERROR_DIALOG_CONTROL_ABORT, ERROR_DIALOG_CONTROL_CONTINUE, ERROR_DIALOG_CONTROL_COPY,
                                    ERROR_DIALOG_CONTROL_CLEAR}));
    g_error_dialog_request.offer_choice = 0;
    ASSERT_EQ(error_dialog_buttons(controls), 3);
    EXPECT_EQ(std::vector<int32_t>(controls, controls + 3),
              (std::vector<int32_t>{ERROR_DIALOG_CONTROL_ABORT, ERROR_DIALOG_CONTROL_COPY, ERROR_DIALOG_CONTROL_CLEAR}));

    EXPECT_EQ(error_dialog_procedure(ERROR_DIALOG_CONTROL_ABORT), ERROR_DIALOG_ABORT);
    EXPECT_EQ(error_dialog_procedure(ERROR_DIALOG_CONTROL_CONTINUE), ERROR_DIALOG_CONTINUE);
    // Clear forgets the text; Copy without a text then does nothing and keeps the dialog.
    EXPECT_EQ(error_dialog_procedure(ERROR_DIALOG_CONTROL_CLEAR), -1);
    EXPECT_EQ(g_error_dialog_request.text, nullptr);
    EXPECT_EQ(error_dialog_procedure(ERROR_DIALOG_CONTROL_COPY), -1);
    EXPECT_EQ(error_dialog_procedure(12345), -1);

    // The error module's presenter reaches this dialog: a choice answered Continue headless.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(error_dialog_present("boom", true));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("boom"), std::string::npos);
    g_error_dialog_headless_answer = ErrorDialogHeadless::ABORT;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(error_dialog_present("boom", true));  // the weak fallback would answer Continue
    testing::internal::GetCapturedStderr();
}

}  // namespace
