// io/sandbox.cpp: the file sandbox: resolving script file names into the game folder and the save folder.
//
// Roots are kept normalised with a trailing '/'. A resolution takes a copy of them under the
// lock, so start-up may change them while loader threads resolve.
#include "io/sandbox.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "io/file_open.h"
#include "io/file_system.h"
#include "io/path_text.h"
#include "io/save_folder.h"
#include "runtime/log.h"

bool g_sandbox_off = false;
PathPatternList g_read_allow_list;
PathPatternList g_write_allow_list;

namespace {

struct SandboxRoots {
    std::string game_folder;     // with a trailing '/', or empty
    std::string data_file_dir;   // with a trailing '/', or empty
    std::string game_name;
    bool roaming = false;
    bool save_folder_known = false;  // computed for this name and roaming choice
    std::string save_folder;     // cached; empty when no save folder can be had
    std::string alt_save_root;   // with a trailing '/', or empty
};

std::mutex g_roots_lock;
SandboxRoots g_roots;

std::string as_folder(std::string path)
{
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

// The save folder, computed once the game's name is known. Called with the lock held.
const std::string& save_folder_locked()
{
    if (!g_roots.save_folder_known && !g_roots.game_name.empty()) {
        g_roots.save_folder_known = true;
        const std::string folder = save_folder_path(g_roots.roaming, g_roots.game_name);
        g_roots.save_folder = folder.empty() ? folder : as_folder(folder);
        if (g_roots.save_folder.empty())
            g_log_error->print("No save folder for the game \"%s\": files cannot be written\n",
                               g_roots.game_name.c_str());
        else
            g_log_info->print("Save folder: %s\n", g_roots.save_folder.c_str());
    }
    return g_roots.save_folder;
}

SandboxRoots roots_copy()
{
    std::lock_guard<std::mutex> hold(g_roots_lock);
    save_folder_locked();
    return g_roots;
}

// `path` (inside `from`) moved into `to`: `to` followed by the part of `path` after `from`.
std::string rebase(const std::string& path, std::string from, std::string to)
{
    while (!from.empty() && from.back() == '/') from.pop_back();
    while (!to.empty() && to.back() == '/') to.pop_back();
    std::string out = to + path.substr(from.size());
    return out.empty() ? "/" : out;
}

// Where the symbolic links among the existing components of a path lead.
enum class LinkCheck {
    Inside,        // no link, or every link stays inside the root
    LeadsOut,      // a link's target lies outside the root
    LeadsNowhere,  // a link's target does not exist (a dangling link)
    Unfollowed,    // a link loops or cannot be resolved
};

// Checks every existing component of `path` below `root` that is a symbolic link: each must lead
// inside `root`. `path` lies lexically inside `root`.
LinkCheck stays_inside(const std::string& path, const std::string& root)
{
    // The root may itself be reached through links (a home folder moved to another disk): its
    // real form is what the components must stay in. A root that does not exist yet has
    // nothing below it.
    char* real_root = realpath(root.c_str(), nullptr);
    if (!real_root) return LinkCheck::Inside;
    const std::string real(real_root);
    std::free(real_root);
    std::string base = root;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    size_t at = base.size();
    while (at < path.size()) {
        size_t next = path.find('/', at + 1);
        if (next == std::string::npos) next = path.size();
        const std::string prefix = path.substr(0, next);
        at = next;
        struct stat st;
        if (lstat(prefix.c_str(), &st) != 0) return LinkCheck::Inside;  // nothing further exists
        if (!S_ISLNK(st.st_mode)) continue;
        // Where a write through a link that cannot be resolved would land is unknown.
        char* target = realpath(prefix.c_str(), nullptr);
        if (!target) return errno == ENOENT || errno == ENOTDIR ? LinkCheck::LeadsNowhere : LinkCheck::Unfollowed;
        const bool inside = path_is_within(target, real);
        std::free(target);
        if (!inside) return LinkCheck::LeadsOut;
    }
    return LinkCheck::Inside;
}

// The log's words for a refused link.
const char* link_refusal(LinkCheck check)
{
    switch (check) {
    case LinkCheck::LeadsOut: return "a link leads out of the save folder";
    case LinkCheck::LeadsNowhere: return "a link leads nowhere";
    default: return "a link cannot be followed";
    }
}

// Copies the resolved path into the caller's area; a path that does not fit is refused.
void write_out(char* out, size_t out_size, const std::string& path, const char* name)
{
    if (!out || out_size == 0) return;
    if (path.size() + 1 > out_size) {
        g_log_debug->print("File name refused: its path is longer than %zu bytes: %.200s\n", out_size - 1, name);
        out[0] = 0;
        return;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
}

std::string resolve_game(const char* name)
{
    const SandboxRoots roots = roots_copy();
    const std::string current = directory_current();
    if (current.empty()) return {};
    const std::string full = path_normalize(name, current);
    const std::string& game = roots.game_folder;
    if (!game.empty()) {
        std::string mapped;
        if (path_is_within(full, current))
            mapped = path_is_within(full, game) ? full : rebase(full, current, game);
        else if (!roots.data_file_dir.empty() && path_is_within(full, roots.data_file_dir))
            mapped = rebase(full, roots.data_file_dir, game);
        if (!mapped.empty()) return stays_inside(mapped, game) == LinkCheck::Inside ? mapped : std::string();
    }
    if (g_sandbox_off || path_pattern_list_match(g_read_allow_list, full.c_str())) return full;
    return {};
}

std::string resolve_save(const char* name)
{
    const SandboxRoots roots = roots_copy();
    const std::string current = directory_current();
    if (current.empty()) return {};
    const std::string full = path_normalize(name, current);
    const bool allowed = path_pattern_list_match(g_write_allow_list, full.c_str());
    const std::string& save = roots.save_folder;
    // Without a save folder nothing maps into it: a relative name must not land in the
    // current folder instead.
    // A path already inside the save folder stays as it is, even when the save folder lies in the
    // current folder or the data file's (it would otherwise be mapped into itself again).
    if (!save.empty()) {
        std::string mapped;
        if (path_is_within(full, save))
            mapped = full;
        else if (path_is_within(full, current))
            mapped = rebase(full, current, save);
        else if (!roots.data_file_dir.empty() && path_is_within(full, roots.data_file_dir))
            mapped = rebase(full, roots.data_file_dir, save);
        if (!mapped.empty()) {
            const LinkCheck links = stays_inside(mapped, save);
            if (links != LinkCheck::Inside) {
                g_log_debug->print("File name refused: %s: %s\n", link_refusal(links), mapped.c_str());
                return {};
            }
            if (allowed) g_log_debug->print("Allow-listed path written in the save folder: %s\n", mapped.c_str());
            return mapped;
        }
    }
    if (!roots.alt_save_root.empty() && path_is_within(full, roots.alt_save_root)) {
        if (stays_inside(full, roots.alt_save_root) != LinkCheck::Inside) return {};
        if (allowed) g_log_debug->print("Allow-listed path in the earlier save folder, not in %s\n", save.c_str());
        return full;
    }
    if (g_sandbox_off || allowed) return full;
    g_log_debug->print("File name refused: outside the save folder: %s\n", full.c_str());
    return {};
}

int resolve_into(char* out, size_t out_size, const char* name, std::string (*resolve)(const char*))
{
    if (out && out_size) out[0] = 0;
    if (!name) return -1;
    write_out(out, out_size, resolve(name), name);
    return 0;
}

// The resolved path as the wrappers use it: empty when refused or longer than their area.
std::string resolved_for_wrapper(const char* name, std::string (*resolve)(const char*))
{
    char out[SANDBOX_PATH_MAX];
    resolve_into(out, sizeof out, name, resolve);
    return out;
}

}  // namespace

void sandbox_set_game_file(const char* data_file_path, const char* data_file_dir)
{
    const std::string current = directory_current();
    std::string game;
    if (data_file_path && data_file_path[0] && !current.empty()) {
        std::string path = data_file_path;
        size_t sep = path.rfind('/');
        if (sep == std::string::npos) sep = path.rfind('\\');
        // A name without a folder lies in the current folder.
        game = as_folder(path_normalize(sep == std::string::npos ? std::string() : path.substr(0, sep + 1), current));
    }
    std::string dir;
    if (data_file_dir && data_file_dir[0] && !current.empty()) dir = as_folder(path_normalize(data_file_dir, current));
    std::lock_guard<std::mutex> hold(g_roots_lock);
    g_roots.game_folder = game;
    g_roots.data_file_dir = dir;
}

void sandbox_set_game(const char* game_name, bool roaming, bool sandbox_off)
{
    std::lock_guard<std::mutex> hold(g_roots_lock);
    const std::string name = game_name ? game_name : "";
    if (name != g_roots.game_name || roaming != g_roots.roaming) {
        g_roots.save_folder.clear();
        g_roots.save_folder_known = false;
    }
    g_roots.game_name = name;
    g_roots.roaming = roaming;
    g_sandbox_off = sandbox_off;
}

void sandbox_set_alt_save_root(const char* path)
{
    std::lock_guard<std::mutex> hold(g_roots_lock);
    g_roots.alt_save_root = path && path[0] ? as_folder(path_full(path)) : std::string();
}

// Puts the sandbox back to its defaults, for tests that change it between cases.
void sandbox_reset()
{
    {
        std::lock_guard<std::mutex> hold(g_roots_lock);
        g_roots = SandboxRoots{};
    }
    g_sandbox_off = false;
    g_read_allow_list.clear();
    g_write_allow_list.clear();
}

// Inspection for tests: the game and alternative save folders as set.
std::string game_file_directory_get()
{
    std::lock_guard<std::mutex> hold(g_roots_lock);
    return g_roots.game_folder;
}

std::string save_directory_get()
{
    std::lock_guard<std::mutex> hold(g_roots_lock);
    return save_folder_locked();
}

std::string alt_save_root_get()
{
    std::lock_guard<std::mutex> hold(g_roots_lock);
    return g_roots.alt_save_root;
}

std::string executable_path_get()
{
    static const std::string path = [] {
        std::vector<char> buffer(PATH_MAX);
        for (;;) {
            ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
            if (n < 0) return std::string();
            if (size_t(n) < buffer.size()) return std::string(buffer.data(), size_t(n));
            buffer.resize(buffer.size() * 2);
        }
    }();
    return path;
}

int path_resolve_game(char* out, size_t out_size, const char* name)
{
    return resolve_into(out, out_size, name, resolve_game);
}

int path_resolve_save(char* out, size_t out_size, const char* name)
{
    return resolve_into(out, out_size, name, resolve_save);
}

std::string path_resolve_game(const char* name) { return resolved_for_wrapper(name, resolve_game); }
std::string path_resolve_save(const char* name) { return resolved_for_wrapper(name, resolve_save); }

std::string path_resolve_existing(const char* name)
{
    if (!name) return {};
    std::string save = path_resolve_save(name);
    if (!save.empty() && file_exists_at(save.c_str())) return save;
    std::string game = path_resolve_game(name);
    if (!game.empty() && file_exists_at(game.c_str())) return game;
    return {};
}

bool file_exists_game(const char* name) { return file_exists_at(path_resolve_game(name).c_str()); }
bool file_exists_save(const char* name) { return file_exists_at(path_resolve_save(name).c_str()); }
int64_t file_size_game(const char* name) { return file_size_at(path_resolve_game(name).c_str()); }
int64_t file_size_save(const char* name) { return file_size_at(path_resolve_save(name).c_str()); }

uint8_t* file_read_all_game(const char* name, size_t& size)
{
    return file_read_all(path_resolve_game(name).c_str(), size);
}

uint8_t* file_read_all_save(const char* name, size_t& size)
{
    return file_read_all(path_resolve_save(name).c_str(), size);
}

uint8_t* file_read_all_save_or_game(const char* name, size_t& size)
{
    if (file_exists_save(name)) {
        if (uint8_t* bytes = file_read_all_save(name, size)) return bytes;
    }
    return file_read_all_game(name, size);
}

bool file_write_all_save(const char* name, const void* bytes, size_t size)
{
    const std::string path = path_resolve_save(name);
    if (path.empty() || (size > 0 && !bytes)) {
        errno = 0;  // refused, not failed: file_write_all_save_failure says so
        return false;
    }
    path_create_parent_directories(path.c_str());
    // Written beside the file and renamed over it: a crash mid-write never loses the old file.
    return file_replace_all(path.c_str(), bytes, size);
}

const char* file_write_all_save_failure() { return errno ? std::strerror(errno) : "the name is not allowed"; }

bool file_delete_save(const char* name)
{
    const std::string path = path_resolve_save(name);
    return !path.empty() && unlink(path.c_str()) == 0;
}
