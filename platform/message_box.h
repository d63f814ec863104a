// platform/message_box.h: modal message boxes over SDL, and their headless form on standard error.
#pragma once

/// The answers a message box gives.
constexpr int MESSAGE_BOX_OK = 1;

/// Shows `text` (UTF-8) in a modal box captioned with `message_box_caption`, and answers
/// MESSAGE_BOX_OK when it is closed. Headless (no display, or the offscreen or dummy video
/// driver), or when no box can be shown, it writes the text to standard error and answers at once.
/// While a box is up, a quit request (SIGINT, SIGTERM) that the main loop has not acted on closes
/// it (where the box is shown by a process of its own, as SDL does on X11 and Wayland).
int message_box_show(const char* text);

/// True when no window can be shown (tests, servers): message boxes go to standard error.
bool message_box_headless();

/// The caption of message boxes: the main window's caption, which the window keeps here
/// whenever it changes. Null until one is set.
void message_box_set_caption(const char* caption);
const char* message_box_caption();

/// One button of `message_box_buttons`.
struct MessageBoxButton {
    int id = 0;                   ///< what the box answers when the button is pressed
    const char* text = "";
    bool return_default = false;  ///< pressed by the Return key
    bool escape_default = false;  ///< pressed by the Escape key
};

/// Answer of `message_box_buttons` when no box could be shown.
constexpr int MESSAGE_BOX_NOT_SHOWN = -2;

/// A modal error box with up to eight buttons. Answers the pressed button's id, -1 when the
/// box was closed without a button (a quit request closes it too, as `message_box_show` tells),
/// or MESSAGE_BOX_NOT_SHOWN when it could not be shown.
int message_box_buttons(const char* caption, const char* text, const MessageBoxButton* buttons, int count);
