// vm/error_dialog.cpp: the runtime error dialog over SDL's message box, with its headless form on standard error.
#include "vm/error_dialog.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gfx/main_window.h"
#include "platform/message_box.h"
#include "runtime/error.h"
#include "world/app_shell.h"

ErrorDialogHeadless g_error_dialog_headless_answer = ErrorDialogHeadless::BY_REQUEST;

namespace {

// The one-character text shown once the report was cleared.
constexpr const char CLEARED_TEXT[] = " ";
// Pause before the dialog so the main window is drawn up to date (twice, with a pump each).
constexpr uint32_t SETTLE_MS = 100;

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
            SDL_SetClipboardText(g_error_dialog_request.text);  // UTF-8, as SDL's clipboard takes it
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
        SDL_Delay(SETTLE_MS);
        window_pump_messages();
    }
    const char* caption = window_get_caption();
    for (;;) {
        int32_t controls[ERROR_DIALOG_BUTTONS_MAX];
        const int count = error_dialog_buttons(controls);
        SDL_MessageBoxButtonData buttons[ERROR_DIALOG_BUTTONS_MAX];
        for (int i = 0; i < count; ++i) {
            switch (controls[i]) {
            case ERROR_DIALOG_CONTROL_ABORT:
                buttons[i] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, controls[i], "Abort"};
                break;
            case ERROR_DIALOG_CONTROL_CONTINUE:
                buttons[i] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, controls[i], "Continue"};
                break;
            case ERROR_DIALOG_CONTROL_COPY: buttons[i] = {0, controls[i], "Copy"}; break;
            default: buttons[i] = {0, controls[i], "Clear"}; break;
            }
        }
        SDL_MessageBoxData data{};
        data.flags = SDL_MESSAGEBOX_ERROR;
        data.title = caption ? caption : "";
        data.message = request_text();
        data.numbuttons = count;
        data.buttons = buttons;
        int control = -1;
        if (SDL_ShowMessageBox(&data, &control) != 0) {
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
