// runtime/error_dialog.cpp: the runtime error dialog over the platform's message box, with its headless form on standard error.
#include "runtime/error_dialog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/clipboard.h"
#include "platform/message_box.h"
#include "runtime/error.h"
#include "runtime/run_state.h"

ErrorDialogHeadless g_error_dialog_headless_answer = ErrorDialogHeadless::BY_REQUEST;

namespace {

// The one-character text shown once the report was cleared.
constexpr const char CLEARED_TEXT[] = " ";
// Pause before the dialog so the main window is drawn up to date (twice, with a pump each).
constexpr std::chrono::milliseconds SETTLE_TIME{100};

int headless_answer()
{
    switch (g_error_dialog_headless_answer) {
    case ErrorDialogHeadless::ABORT: return ERROR_DIALOG_ABORT;
    case ErrorDialogHeadless::CONTINUE: return ERROR_DIALOG_CONTINUE;
    default: return g_error_dialog_request.offer_choice ? ERROR_DIALOG_CONTINUE : ERROR_DIALOG_ABORT;
    }
}

const char* request_text() { return g_error_dialog_request.text ? g_error_dialog_request.text : CLEARED_TEXT; }

}  // namespace

int error_dialog_procedure(int32_t control)
{
    switch (control) {
    case ERROR_DIALOG_CONTROL_ABORT: return ERROR_DIALOG_ABORT;
    case ERROR_DIALOG_CONTROL_CONTINUE: return ERROR_DIALOG_CONTINUE;
    case ERROR_DIALOG_CONTROL_COPY:
        if (g_error_dialog_request.text && g_error_dialog_request.text[0] != '\0')
            clipboard_set_text(g_error_dialog_request.text);
        return -1;
    case ERROR_DIALOG_CONTROL_CLEAR:
        std::free(g_error_dialog_request.text);
        g_error_dialog_request.text = nullptr;
        return -1;
    default: return -1;
    }
}

int error_dialog_buttons(int32_t controls[ERROR_DIALOG_BUTTONS_MAX])
{
    int count = 0;
    controls[count++] = ERROR_DIALOG_CONTROL_ABORT;
    if (g_error_dialog_request.offer_choice) controls[count++] = ERROR_DIALOG_CONTROL_CONTINUE;
    controls[count++] = ERROR_DIALOG_CONTROL_COPY;
    controls[count++] = ERROR_DIALOG_CONTROL_CLEAR;
    return count;
}

int error_dialog_modal()
{
    if (message_box_headless()) {
        std::fprintf(stderr, "%s\n", request_text());
        std::fflush(stderr);
        return headless_answer();
    }
    for (int i = 0; i < 2; ++i) {
        std::this_thread::sleep_for(SETTLE_TIME);
        run_state_pump_messages();
    }
    // The player is quitting: no box, the answer of one closed without a button (the escape one).
    if (run_state_quit_pending())
        return error_dialog_procedure(g_error_dialog_request.offer_choice ? ERROR_DIALOG_CONTROL_CONTINUE
                                                                          : ERROR_DIALOG_CONTROL_ABORT);
    const char* caption = message_box_caption();
    for (;;) {
        int32_t controls[ERROR_DIALOG_BUTTONS_MAX];
        const int count = error_dialog_buttons(controls);
        MessageBoxButton buttons[ERROR_DIALOG_BUTTONS_MAX];
        for (int i = 0; i < count; ++i) {
            switch (controls[i]) {
            case ERROR_DIALOG_CONTROL_ABORT: buttons[i] = {controls[i], "Abort", true, false}; break;
            case ERROR_DIALOG_CONTROL_CONTINUE: buttons[i] = {controls[i], "Continue", false, true}; break;
            case ERROR_DIALOG_CONTROL_COPY: buttons[i] = {controls[i], "Copy", false, false}; break;
            default: buttons[i] = {controls[i], "Clear", false, false}; break;
            }
        }
        int control = message_box_buttons(caption ? caption : "", request_text(), buttons, count);
        if (control == MESSAGE_BOX_NOT_SHOWN) {
            // No box can be shown: the report goes to standard error as without a display.
            std::fprintf(stderr, "%s\n", request_text());
            std::fflush(stderr);
            return headless_answer();
        }
        // Closing the box without a button counts as the escape button.
        if (control < 0)
            control = g_error_dialog_request.offer_choice ? ERROR_DIALOG_CONTROL_CONTINUE : ERROR_DIALOG_CONTROL_ABORT;
        const int answer = error_dialog_procedure(control);
        if (answer >= 0) return answer;
    }
}
