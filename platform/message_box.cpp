// platform/message_box.cpp: modal message boxes over SDL, and their headless form on standard error.
#include "platform/message_box.h"

#include <SDL2/SDL.h>
#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/process_signals.h"

namespace {

constexpr int BUTTONS_MAX = 8;
std::string g_caption;
bool g_caption_set = false;

// How often the closer looks for a quit request while a box is up.
constexpr std::chrono::milliseconds CLOSER_INTERVAL{25};

// The processes whose parent is this process, from what the kernel lists for each of its threads
// (a child belongs to the thread that started it); false when the kernel does not list them.
bool own_children_listed(std::vector<pid_t>& children)
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return false;
    bool listed = false;
    char path[64];
    char text[4096];
    while (dirent* e = readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        std::snprintf(path, sizeof path, "/proc/self/task/%.20s/children", e->d_name);
        FILE* f = std::fopen(path, "r");
        if (!f) continue;
        listed = true;
        const size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        text[n] = '\0';
        char* p = text;
        while (*p) {
            char* end = nullptr;
            const long pid = std::strtol(p, &end, 10);
            if (end == p) break;
            if (pid > 0) children.push_back(pid_t(pid));
            p = end;
        }
    }
    closedir(tasks);
    return listed;
}

// The processes whose parent is this process: the kernel's lists when it keeps them, else a walk
// of every process in /proc (slow on a busy machine: a file read per process).
std::vector<pid_t> own_children()
{
    std::vector<pid_t> children;
    if (own_children_listed(children)) return children;
    children.clear();
    DIR* proc = opendir("/proc");
    if (!proc) return children;
    const pid_t self = getpid();
    char path[64];
    char stat_text[512];
    while (dirent* e = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        FILE* f = std::fopen(path, "r");
        if (!f) continue;
        const size_t n = std::fread(stat_text, 1, sizeof stat_text - 1, f);
        std::fclose(f);
        stat_text[n] = '\0';
        // "pid (name) state ppid ...": the name may hold spaces and parentheses; the last ')' ends it.
        const char* close = std::strrchr(stat_text, ')');
        char state = 0;
        long parent = 0;
        if (close && std::sscanf(close + 1, " %c %ld", &state, &parent) == 2 && parent == self)
            children.push_back(pid_t(pid));
    }
    closedir(proc);
    return children;
}

// While SDL shows a box, the main thread waits inside SDL and cannot look for a quit request. SDL
// shows the box from a process of its own (on X11 it forks one; on Wayland it runs zenity), so
// this thread does the looking: on an unanswered request it ends the processes started since the
// box was asked for, SDL's call returns as for a failed box, and the main thread goes on to end
// the game through its game-end code. Where SDL shows a box in this process, nothing here can
// close it and the quit watchdog ends the player.
class QuitCloser {
public:
    QuitCloser() : before_(own_children())
    {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No thread: the box stays until it is answered, and the watchdog deals with a quit.
        }
    }
    ~QuitCloser()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            done_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    QuitCloser(const QuitCloser&) = delete;
    QuitCloser& operator=(const QuitCloser&) = delete;
    /// Whether a quit request closed the box.
    bool closed() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return closed_;
    }

private:
    void run()
    {
        pthread_setname_np(pthread_self(), "box closer");
        std::unique_lock<std::mutex> guard(lock_);
        while (!done_) {
            wake_.wait_for(guard, CLOSER_INTERVAL);
            if (done_ || !process_quit_unanswered()) continue;
            // SDL may try another way to show the box once one is ended: each is ended in turn.
            // A forked box has this process's handlers, which only count SIGTERM: SIGKILL. Each
            // one ended tells the watchdog that the quit is being answered: on a loaded machine
            // making a box (a fork of a large process) can take longer than its grace period.
            for (const pid_t pid : own_children())
                if (std::find(before_.begin(), before_.end(), pid) == before_.end() && kill(pid, SIGKILL) == 0) {
                    closed_ = true;
                    process_quit_progress();
                }
        }
    }

    std::vector<pid_t> before_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    bool closed_ = false;
    std::thread thread_;
};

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
    if (message_box_headless()) {
        write_to_stderr(caption, text);
        return MESSAGE_BOX_OK;
    }
    // A quit request the game has not acted on yet would close the box at once.
    if (process_quit_unanswered()) return MESSAGE_BOX_OK;
    QuitCloser closer;
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text, nullptr) != 0 && !closer.closed())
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
    // A quit request the game has not acted on yet would close the box at once.
    if (process_quit_unanswered()) return -1;
    QuitCloser closer;
    if (SDL_ShowMessageBox(&data, &answer) != 0)
        return closer.closed() ? -1 : MESSAGE_BOX_NOT_SHOWN;
    return answer;
}
