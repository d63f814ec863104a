// runtime/error_dialog.h: the modal dialog that shows a runtime error report and asks whether to abort.
//
// The dialog offers Abort, Continue (only when the request offers a choice), Copy, which puts
// the report on the clipboard as UTF-8 text, and Clear, which empties the shown report; both keep
// the dialog open. Without a display (no
// DISPLAY or WAYLAND_DISPLAY, or the offscreen or dummy video driver) the report is written to
// standard error and the configured answer is taken at once: the dialog never blocks there.
#pragma once
#include <cstdint>

/// Answers of the dialog.
constexpr int ERROR_DIALOG_CONTINUE = 0;
constexpr int ERROR_DIALOG_ABORT = 1;

/// What the dialog answers without a display.
enum class ErrorDialogHeadless : int32_t {
    BY_REQUEST = 0,  ///< abort when no choice is offered, continue otherwise
    ABORT = 1,
    CONTINUE = 2,
};
extern ErrorDialogHeadless g_error_dialog_headless_answer;

/// Shows the dialog for g_error_dialog_request; 1 when Abort was chosen, 0 for Continue.
int error_dialog_modal();

/// The dialog's buttons, and what one press does: Abort and Continue end the dialog with their
/// answer; Copy puts the request's text on the clipboard (nothing when there is none) and
/// answers -1 (the dialog stays); Clear forgets the request's text and answers -1.
enum ErrorDialogControl : int32_t {
    ERROR_DIALOG_CONTROL_ABORT = 3,
    ERROR_DIALOG_CONTROL_CONTINUE = 4,
    ERROR_DIALOG_CONTROL_COPY = 1063,
    ERROR_DIALOG_CONTROL_CLEAR = 1064,
};
int error_dialog_procedure(int32_t control);

/// The controls of the dialog's buttons in the order shown (Continue only when the request offers
/// a choice); answers how many were written (at most ERROR_DIALOG_BUTTONS_MAX).
constexpr int ERROR_DIALOG_BUTTONS_MAX = 4;
int error_dialog_buttons(int32_t controls[ERROR_DIALOG_BUTTONS_MAX]);
