// platform/message_box.h: modal message boxes over SDL, and their headless form on standard error.
#pragma once

/// The answers a message box gives.
constexpr int MESSAGE_BOX_OK = 1;
constexpr int MESSAGE_BOX_ABORT = 1;
constexpr int MESSAGE_BOX_CONTINUE = 0;

/// Shows `text` (UTF-8) in a modal box captioned with the window caption, and answers
/// MESSAGE_BOX_OK when it is closed. Headless (no display, or the offscreen or dummy video
/// driver), or when no box can be shown, it writes the text to standard error and answers at once.
int message_box_show(const char* text);

/// A modal box with an Abort button and, when `offer_choice` is set, a Continue button.
/// Answers MESSAGE_BOX_ABORT or MESSAGE_BOX_CONTINUE. Headless it writes the text to standard
/// error and answers at once: abort when no choice is offered, continue otherwise.
int message_box_choice(const char* text, const char* caption, bool offer_choice);

/// True when no window can be shown (tests, servers): message boxes go to standard error.
bool message_box_headless();
