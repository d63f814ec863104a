// platform/message_box.cpp: modal message boxes over SDL, and their headless form on standard error.
#include "platform/message_box.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int BUTTONS_MAX = 8;
std::string g_caption;
bool g_caption_set = false;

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
    const char* caption = message_box_caption();
    if (caption == nullptr)
        caption = "";
    if (text == nullptr)
        text = "";
    if (message_box_headless() ||
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text, nullptr) != 0)
        write_to_stderr(caption, text);
    return MESSAGE_BOX_OK;
}

void message_box_set_caption(const char* caption)
{
    g_caption = caption != nullptr ? caption : "";
    g_caption_set = true;
}

const char* message_box_caption() { return g_caption_set ? g_caption.c_str() : nullptr; }

int message_box_buttons(const char* caption, const char* text, const MessageBoxButton* buttons, int count)
{
    if (count < 0 || count > BUTTONS_MAX || (count > 0 && buttons == nullptr))
        return MESSAGE_BOX_NOT_SHOWN;
    SDL_MessageBoxButtonData data_buttons[BUTTONS_MAX];
    for (int i = 0; i < count; ++i) {
        uint32_t flags = 0;
        if (buttons[i].return_default)
            flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (buttons[i].escape_default)
            flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        data_buttons[i] = {flags, buttons[i].id, buttons[i].text != nullptr ? buttons[i].text : ""};
    }
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_ERROR;
    data.title = caption != nullptr ? caption : "";
    data.message = text != nullptr ? text : "";
    data.numbuttons = count;
    data.buttons = data_buttons;
    int answer = -1;
    if (SDL_ShowMessageBox(&data, &answer) != 0)
        return MESSAGE_BOX_NOT_SHOWN;
    return answer;
}
