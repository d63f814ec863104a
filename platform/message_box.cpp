// platform/message_box.cpp: modal message boxes over SDL, and their headless form on standard error.
#include "platform/message_box.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gfx/device.h"
#include "gfx/main_window.h"

namespace {

void write_to_stderr(const char* caption, const char* text)
{
    if (caption != nullptr && caption[0] != '\0')
        fprintf(stderr, "[%s] ", caption);
    fprintf(stderr, "%s\n", text != nullptr ? text : "");
    fflush(stderr);
}

}  // namespace

bool message_box_headless()
{
    const char* driver = getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0))
        return true;
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x11 == nullptr || x11[0] == '\0') && (wayland == nullptr || wayland[0] == '\0');
}

int message_box_show(const char* text)
{
    gfx_before_modal_nop();
    const char* caption = window_get_caption();
    if (caption == nullptr)
        caption = "";
    if (text == nullptr)
        text = "";
    if (message_box_headless() ||
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text, nullptr) != 0)
        write_to_stderr(caption, text);
    return MESSAGE_BOX_OK;
}

int message_box_choice(const char* text, const char* caption, bool offer_choice)
{
    if (text == nullptr)
        text = "";
    if (caption == nullptr)
        caption = "";
    const int headless_answer = offer_choice ? MESSAGE_BOX_CONTINUE : MESSAGE_BOX_ABORT;
    if (message_box_headless()) {
        write_to_stderr(caption, text);
        return headless_answer;
    }
    SDL_MessageBoxButtonData buttons[2] = {
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, MESSAGE_BOX_CONTINUE, "Continue"},
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, MESSAGE_BOX_ABORT, "Abort"},
    };
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_ERROR;
    data.title = caption;
    data.message = text;
    data.numbuttons = offer_choice ? 2 : 1;
    data.buttons = offer_choice ? buttons : buttons + 1;
    int answer = headless_answer;
    if (SDL_ShowMessageBox(&data, &answer) != 0) {
        write_to_stderr(caption, text);
        return headless_answer;
    }
    // Closing the box without a button gives -1: treat it as the escape button.
    if (answer < 0)
        answer = offer_choice ? MESSAGE_BOX_CONTINUE : MESSAGE_BOX_ABORT;
    return answer;
}
