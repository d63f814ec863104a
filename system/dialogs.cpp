// system/dialogs.cpp: dialog windows through SDL message boxes and the zenity program, with the
// scripted-answer file where no dialog can be shown; the asynchronous request queue.
#include "system/dialogs.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <thread>
#include <vector>

#include "input/input_state.h"
#include "io/async_request.h"
#include "io/ds_native.h"
#include "io/sandbox.h"
#include "platform/child_process.h"
#include "platform/message_box.h"
#include "runtime/format_flags.h"
#include "runtime/log.h"
#include "runtime/number_text.h"
#include "runtime/run_state.h"
#include "runtime/world_services.h"

// Shows dialogs and collects their answers, either holding the caller until there is one or
// queueing a request that is polled later. Both ways describe the dialog in a DialogJob, which
// job_start begins and job_poll completes; modal questions and messages instead try a message box
// and fall back to a scripted answer. Queued requests share g_queue, where only the front one is
// opened, and request_process removes it on delivery so that the next can follow. The scripted
// lines are shared by modal and queued dialogs and are used up in the order the dialogs need them.
std::string g_dialog_caption;
DialogBackend g_dialog_backend = DialogBackend::AUTOMATIC;
DialogDebuggerHooks g_dialog_debugger;

namespace {

enum class DialogKind { TEXT, QUESTION, MESSAGE, LOGIN, FILE_OPEN, FILE_SAVE };

constexpr char LOGIN_SEPARATOR = '\x1f';  // between user name and password in the program's answer
constexpr const char* DEFAULT_FILE_FILTER = "All files | *";
constexpr auto MODAL_POLL_INTERVAL = std::chrono::milliseconds(20);

/// One dialog being answered: what it shows and, once done, its answer.
struct DialogJob {
    DialogKind kind = DialogKind::TEXT;
    std::string caption, prompt, default_text, default2;  // default2: the password default (login)
    std::string filter, folder;                            // file pickers
    ChildProcess child;
    // True only while child is a process to poll or stop, whereas done means the answer fields are
    // final. job_stop clears running without setting done.
    bool running = false;
    bool done = false;
    bool ok = false;
    std::string text;         ///< the result text (for the login, the user name)
    std::string password;     ///< login only
};

// The scripted answers: read once from the file, used one line per dialog.
struct ScriptedAnswers {
    bool loaded = false;
    std::vector<std::string> lines;
    // next is the index of the first unused line; it only moves forward until dialogs_reset.
    size_t next = 0;
} g_scripted;

void scripted_load()
{
    if (g_scripted.loaded) return;
    // Set before the variable is looked up, so a missing name or an unreadable file is not tried
    // again for each dialog; the list then stays empty.
    g_scripted.loaded = true;
    const char* name = std::getenv(DIALOG_ANSWERS_VARIABLE);
    if (!name || !*name) return;
    std::ifstream in(name, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // getline leaves the carriage return of a CRLF line ending in place; kept, it would become
        // part of the button or the text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        g_scripted.lines.push_back(line);
    }
}

// Whether SDL's message boxes may be shown: never headless, where one could block on a display
// the run does not own.
bool use_boxes()
{
    switch (g_dialog_backend) {
    case DialogBackend::SCRIPTED: return false;
    case DialogBackend::PROGRAM: return true;
    default: return !message_box_headless();
    }
}

// The automatic choice needs both a display and zenity on the path. A forced PROGRAM skips these
// checks, so a missing zenity is noticed only when job_start fails to start it and falls back.
bool use_program()
{
    switch (g_dialog_backend) {
    case DialogBackend::SCRIPTED: return false;
    case DialogBackend::PROGRAM: return true;
    default: return !message_box_headless() && program_on_path("zenity");
    }
}

const char* kind_name(DialogKind k)
{
    switch (k) {
    case DialogKind::TEXT: return "text input";
    case DialogKind::QUESTION: return "question";
    case DialogKind::MESSAGE: return "message";
    case DialogKind::LOGIN: return "login";
    case DialogKind::FILE_OPEN: return "open file";
    default: return "save file";
    }
}

// Takes the job's answer from the next scripted line ("button,text"); without one, Cancel or No.
void answer_scripted(DialogJob& job)
{
    scripted_load();
    job.done = true;
    job.running = false;
    if (g_scripted.next >= g_scripted.lines.size()) {
        // A message has nothing to refuse, so it counts as confirmed even without a scripted line.
        job.ok = job.kind == DialogKind::MESSAGE;
        g_log_debug->print("No dialog can be shown: the %s dialog \"%s\" answers %s\n", kind_name(job.kind),
                           job.prompt.c_str(), job.ok ? "OK" : "Cancel");
        return;
    }
    // Each dialog uses up one line, also when that line means Cancel. "OK,42" gives the button
    // "ok" and the text "42"; an empty line has an empty button and cancels.
    const std::string& line = g_scripted.lines[g_scripted.next++];
    const size_t comma = line.find(',');
    std::string button = line.substr(0, comma);
    // tolower is undefined for negative values other than EOF, which a plain char above 127 can
    // be, hence the cast.
    for (char& c : button) c = char(std::tolower(static_cast<unsigned char>(c)));
    job.ok = button == "ok" || button == "yes";
    if (!job.ok) return;
    if (comma == std::string::npos) {
        // A button alone accepts what the dialog offered.
        job.text = job.default_text;
        job.password = job.default2;
    } else if (job.kind == DialogKind::LOGIN) {
        const std::string rest = line.substr(comma + 1);
        // After the comma a login line holds the user name, a tab and the password; without a tab
        // the whole rest is the user name and the password is empty.
        const size_t tab = rest.find('\t');
        job.text = rest.substr(0, tab);
        job.password = tab == std::string::npos ? std::string() : rest.substr(tab + 1);
    } else {
        job.text = dialog_text_cut(line.c_str() + comma + 1);
    }
    // Yes is carried as the text "1", whatever the line held, so that request_process later reads
    // it as the number 1.
    if (job.kind == DialogKind::QUESTION) job.text.assign(1, '1');
}

// "name|*.a;*.b|name2|*.c" into zenity's filter arguments.
void add_filters(std::vector<std::string>& args, const std::string& filter)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // The <= lets a trailing bar yield a last empty part, so "All|" still forms a pair. An empty
    // filter yields no parts and gets the default filter below.
    while (!filter.empty() && start <= filter.size()) {
        size_t bar = filter.find('|', start);
        if (bar == std::string::npos) bar = filter.size();
        parts.push_back(filter.substr(start, bar - start));
        start = bar + 1;
    }
    bool any = false;
    // Steps through name and pattern pairs; a name left without a pattern is dropped.
    // "Text|*.txt;*.log" becomes "--file-filter=Text | *.txt *.log".
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string patterns = parts[i + 1];
        for (char& c : patterns)
            if (c == ';') c = ' ';
        std::string name = parts[i];
        for (char& c : name)
            if (c == '|') c = ' ';
        args.push_back("--file-filter=" + name + " | " + patterns);
        any = true;
    }
    if (!any) args.push_back(std::string("--file-filter=") + DEFAULT_FILE_FILTER);
}

std::vector<std::string> program_arguments(const DialogJob& job)
{
    // Each entry reaches the program as one argument, so the texts need no quoting. Joining a text
    // to its option with an equals sign keeps one that begins with a dash from being read as an
    // option itself.
    std::vector<std::string> a = {"zenity"};
    switch (job.kind) {
    case DialogKind::TEXT:
        a.push_back("--entry");
        a.push_back("--text=" + job.prompt);
        a.push_back("--entry-text=" + job.default_text);
        break;
    case DialogKind::QUESTION:
        a.push_back("--question");
        // Makes characters such as < and & in the prompt appear as they are instead of being read
        // as markup.
        a.push_back("--no-markup");
        a.push_back("--text=" + job.prompt);
        break;
    case DialogKind::MESSAGE:
        a.push_back("--info");
        a.push_back("--no-markup");
        a.push_back("--text=" + job.prompt);
        break;
    case DialogKind::LOGIN:
        a.push_back("--forms");
        a.push_back("--text=" + job.prompt);
        a.push_back("--add-entry=User name");
        a.push_back("--add-password=Password");
        a.push_back(std::string("--separator=") + LOGIN_SEPARATOR);
        break;
    case DialogKind::FILE_OPEN:
    case DialogKind::FILE_SAVE: {
        a.push_back("--file-selection");
        if (job.kind == DialogKind::FILE_SAVE) {
            a.push_back("--save");
            a.push_back("--confirm-overwrite");
        }
        // Folder and default name form one start path: "saves" and "a.txt" give "saves/a.txt". A
        // folder alone keeps its trailing slash, which makes the picker open inside it.
        std::string start = job.folder;
        if (!start.empty() && start.back() != '/') start += '/';
        start += job.default_text;
        if (!start.empty()) a.push_back("--filename=" + start);
        add_filters(a, job.filter);
        break;
    }
    }
    a.push_back("--title=" + job.caption);
    return a;
}

void job_start(DialogJob& job)
{
    job.done = job.ok = false;
    job.text.clear();
    job.password.clear();
    if (use_program() && child_process_start(job.child, program_arguments(job))) {
        job.running = true;
        return;
    }
    // Reached when the program is not to be used or could not be started. The job is already done
    // on return, so the first job_poll answers true.
    answer_scripted(job);
}

// True once the job has its answer.
bool job_poll(DialogJob& job)
{
    if (job.done) return true;
    // A job that was stopped or never started is neither running nor done and polls as unfinished
    // for good, so a caller that stops a job it waits for must set done itself.
    if (!job.running || !child_process_poll(job.child)) return false;
    job.running = false;
    job.done = true;
    // zenity reports OK or Yes with exit code 0; any other code counts as Cancel, and the output
    // is then dropped.
    job.ok = job.child.exit_code == 0;
    std::string out = job.child.output;
    // The program ends its answer with a newline. Just that one is removed, so a file name that
    // itself ends in a newline keeps its own.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    if (!job.ok) return true;
    switch (job.kind) {
    case DialogKind::QUESTION: job.text.assign(1, '1'); break;
    case DialogKind::MESSAGE: break;
    case DialogKind::LOGIN: {
        const size_t sep = out.find(LOGIN_SEPARATOR);
        job.text = out.substr(0, sep);
        job.password = sep == std::string::npos ? std::string() : out.substr(sep + 1);
        break;
    }
    default: job.text = dialog_text_cut(out.c_str()); break;
    }
    return true;
}

void job_stop(DialogJob& job)
{
    if (job.running) child_process_stop(job.child);
    job.running = false;
}

// Keeps a connected debugger serviced on its own thread while a modal dialog holds the game.
struct DebuggerServiceGuard {
    bool started = false;
    // Without a text nothing is posted, yet the link is still serviced; job_run_modal uses it this
    // way.
    explicit DebuggerServiceGuard(const char* posted = nullptr)
    {
        const DialogDebuggerHooks& h = g_dialog_debugger;
        if (!h.connected || !h.connected()) return;
        if (posted && g_format.new_systems) g_world_services.debugger_post(DIALOG_DEBUGGER_MESSAGE, posted);
        // Both hooks are required, because a service that is started must also be stopped. The
        // started flag keeps the destructor from stopping one that never began.
        if (h.service_start && h.service_stop) {
            h.service_start();
            started = true;
        }
    }
    ~DebuggerServiceGuard()
    {
        if (started) g_dialog_debugger.service_stop();
    }
    // A copy would stop the service a second time.
    DebuggerServiceGuard(const DebuggerServiceGuard&) = delete;
    DebuggerServiceGuard& operator=(const DebuggerServiceGuard&) = delete;
};

// Runs a job to its end, keeping the window alive meanwhile; the input state is cleared after, so
// the keys and clicks that closed the dialog do not reach the game. A quit request closes the
// dialog, which then answers Cancel.
void job_run_modal(DialogJob& job)
{
    DebuggerServiceGuard service;
    job_start(job);
    // A scripted answer is ready at once and skips the loop, and with it the message pumping and
    // the quit check.
    while (!job_poll(job)) {
        run_state_pump_messages();
        if (run_state_quit_pending()) {
            job_stop(job);
            job.done = true;
            job.ok = false;
            break;
        }
        // Gives about fifty polls a second; without the pause the loop would keep a processor core
        // busy while the dialog is open.
        std::this_thread::sleep_for(MODAL_POLL_INTERVAL);
    }
    input_clear();
}

// The asynchronous requests.
struct DialogRequest : AsyncNode {
    DialogJob job;
    bool shown = false;
    ~DialogRequest() override;
};

std::deque<DialogRequest*> g_queue;  // oldest first; the front one is shown

void request_show(DialogRequest* r)
{
    r->shown = true;
    job_start(r->job);
}

void request_poll(AsyncNode* node)
{
    auto* r = static_cast<DialogRequest*>(node);
    if (r->status == ASYNC_NODE_DONE) return;
    if (!r->shown) {
        // Opens once every older request has been delivered.
        if (g_queue.empty() || g_queue.front() != r) return;
        request_show(r);
    }
    if (!job_poll(r->job)) return;
    // The status is shared with the asynchronous list, so it is written under that list's lock,
    // and only after the job's answer is complete.
    std::lock_guard<std::recursive_mutex> guard(async_lock());
    r->status = ASYNC_NODE_DONE;
}

int32_t request_process(AsyncNode* node, void*, int32_t* map_out)
{
    auto* r = static_cast<DialogRequest*>(node);
    const DialogJob& job = r->job;
    const double id = double(r->id);
    switch (job.kind) {
    case DialogKind::MESSAGE:
        *map_out = ds_map_create_from_pairs(2, "id", id, (const char*)nullptr, "status", job.ok ? 1.0 : 0.0,
                                            (const char*)nullptr);
        break;
    case DialogKind::LOGIN: {
        std::string user, password;
        double status = 0;
        // The zero byte stands where dialog_login_split expects its one separator byte, and the
        // text's length marks the split, so neither part is searched.
        dialog_login_split(job.ok, job.text + '\0' + job.password, job.text.size(), user, password, status);
        *map_out = ds_map_create_from_pairs(4, "id", id, (const char*)nullptr, "username", 0.0, user.c_str(),
                                            "password", 0.0, password.c_str(), "status", status,
                                            (const char*)nullptr);
        break;
    }
    default: {
        const std::string text = job.ok ? job.text : std::string();
        double value = 0;
        // Text that is not a number reports the value 0 while result keeps it as entered. A Yes
        // arrives as "1" and gives 1; a cancelled dialog gives an empty text and 0.
        if (!dialog_text_number(text, value)) value = 0;
        *map_out = ds_map_create_from_pairs(4, "id", id, (const char*)nullptr, "result", 0.0, text.c_str(), "value",
                                            value, (const char*)nullptr, "status", job.ok ? 1.0 : 0.0,
                                            (const char*)nullptr);
        break;
    }
    }
    // Delivered: the next queued request opens when the dispatcher polls it.
    if (!g_queue.empty() && g_queue.front() == r) g_queue.pop_front();
    return 63;
}

DialogRequest::~DialogRequest()
{
    // Ends a program that is still open, as its answer would have no reader left.
    job_stop(job);
    for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
        if (*it == this) {
            g_queue.erase(it);
            break;
        }
    }
}

int32_t request_push(DialogJob&& job)
{
    auto* r = new DialogRequest;
    r->job = std::move(job);
    // Held until the id has been read, so code that takes the same lock does not meet a node that
    // is only half set up.
    std::lock_guard<std::recursive_mutex> guard(async_lock());
    async_node_init(r, "", 0, request_process, nullptr, nullptr, true);
    r->poll = request_poll;
    g_queue.push_back(r);
    // With nothing older waiting, the dialog opens right here and not at the first poll.
    if (g_queue.size() == 1) request_show(r);
    return r->id;
}

// Null is accepted for each text and becomes empty, so the later steps can use the strings without
// checks.
DialogJob make_job(DialogKind kind, const char* caption, const char* prompt, const char* default_text)
{
    DialogJob job;
    job.kind = kind;
    job.caption = caption ? caption : "";
    job.prompt = prompt ? prompt : "";
    job.default_text = dialog_text_cut(default_text);
    return job;
}

}  // namespace

// "12 " reads as 12, while "12abc" and an empty text fail; on failure value is left as it was.
bool dialog_text_number(const std::string& text, double& value)
{
    const char* s = text.c_str();
    char* end = nullptr;
    const double v = text_strtod(s, &end);
    if (end == s) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end) return false;
    value = v;
    return true;
}

std::string dialog_text_cut(const char* text)
{
    if (!text) return std::string();
    size_t n = std::strlen(text);
    if (n <= DIALOG_TEXT_MAX) return std::string(text, n);
    // With a three-byte character at offsets 8192 to 8194, the byte at 8193 is a continuation
    // byte, so n steps back to the lead byte at 8192 and the result has 8192 bytes.
    n = DIALOG_TEXT_MAX;
    // A continuation byte just past the cut means a sequence spans it: cut before its lead byte.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return std::string(text, n);
}

bool dialog_get_string_modal(const char* caption, const char* prompt, const char* default_text, std::string& result)
{
    DialogJob job = make_job(DialogKind::TEXT, caption, prompt, default_text);
    job_run_modal(job);
    if (job.ok) result = job.text;
    return job.ok;
}

bool dialog_show_modal_string(const char* caption, const char* question)
{
    // The player is quitting: no box, the answer No.
    if (run_state_quit_pending()) return false;
    DebuggerServiceGuard service(question ? question : "");
    if (use_boxes()) {
        const MessageBoxButton buttons[2] = {{1, "Yes", true, false}, {0, "No", false, true}};
        const int answer = message_box_buttons(caption ? caption : "", question ? question : "", buttons, 2);
        // Only a box that could not be shown goes on to the scripted answer; zenity is not tried
        // for this dialog. Button 0 and any other answer count as No.
        if (answer != MESSAGE_BOX_NOT_SHOWN) {
            input_clear();
            return answer == 1;
        }
    }
    DialogJob job = make_job(DialogKind::QUESTION, caption, question, nullptr);
    answer_scripted(job);
    input_clear();
    return job.ok;
}

void dialog_message_modal(const char* caption, const char* message)
{
    if (run_state_quit_pending()) return;  // the player is quitting: no box
    DebuggerServiceGuard service(message ? message : "");
    if (use_boxes()) {
        const MessageBoxButton ok = {1, "OK", true, true};
        if (message_box_buttons(caption ? caption : "", message ? message : "", &ok, 1) != MESSAGE_BOX_NOT_SHOWN) {
            input_clear();
            return;
        }
    }
    DialogJob job = make_job(DialogKind::MESSAGE, caption, message, nullptr);
    answer_scripted(job);
    input_clear();
}

bool dialog_file_modal(bool save, const char* filter, const char* default_name, const char* folder,
                       const char* title, std::string& path)
{
    DialogJob job = make_job(save ? DialogKind::FILE_SAVE : DialogKind::FILE_OPEN, title, "", default_name);
    job.filter = filter ? filter : "";
    job.folder = folder ? folder : "";
    job_run_modal(job);
    // Assigned on Cancel too, so a path from an earlier call cannot be taken for a new choice.
    path = job.ok ? job.text : std::string();
    if (path.empty()) return false;
    // The player chose this file: the game may use exactly it, wherever it is.
    path_pattern_list_add(save ? g_write_allow_list : g_read_allow_list, path.c_str(), false);
    return true;
}

int32_t dialog_request_get_string(const char* caption, const char* prompt, const char* default_text)
{
    return request_push(make_job(DialogKind::TEXT, caption, prompt, default_text));
}

int32_t dialog_request_question(const char* caption, const char* question)
{
    return request_push(make_job(DialogKind::QUESTION, caption, question, nullptr));
}

int32_t dialog_request_message(const char* caption, const char* message)
{
    return request_push(make_job(DialogKind::MESSAGE, caption, message, nullptr));
}

int32_t dialog_request_login(const char* user_default, const char* password_default)
{
    DialogJob job = make_job(DialogKind::LOGIN, g_dialog_caption.c_str(), "", user_default);
    // Cut to the same limit as the user name. A scripted button without a text hands this value
    // back as the password.
    job.default2 = dialog_text_cut(password_default);
    return request_push(std::move(job));
}

void dialog_login_split(bool ok, const std::string& combined, size_t user_length, std::string& user,
                        std::string& password, double& status)
{
    user.clear();
    password.clear();
    status = 0;
    if (!ok) return;
    // Keeps the split inside the string: a length past the end makes the whole text the user name
    // and leaves the password empty.
    user_length = std::min(user_length, combined.size());
    user = combined.substr(0, user_length);
    if (user_length < combined.size()) password = combined.substr(user_length + 1);
    // "ann", a separator and "pw" with a user length of 3 give a status of 4. The added one keeps
    // an accepted empty name, status 1, apart from a cancelled login, status 0.
    status = double(user_length) + 1;
}

bool dialog_stub_a() { return true; }
bool dialog_stub_b() { return true; }
bool dialog_stub_c() { return true; }

void dialogs_reset()
{
    // Stops the programs but deletes no node, since the queue does not own them.
    for (DialogRequest* r : g_queue) {
        job_stop(r->job);
        // For a job without an answer, later polls then skip the opening step and find it neither
        // running nor done, so it stays pending.
        r->shown = true;  // never shown again
    }
    g_queue.clear();
    // Also clears loaded, so the next scripted dialog reads the file again and begins with its
    // first line.
    g_scripted = ScriptedAnswers();
}

// Inspection for tests: the queued dialogs and the scripted answers used.
int dialog_queue_length() { return int(g_queue.size()); }

int dialog_answers_used() { return int(g_scripted.next); }
