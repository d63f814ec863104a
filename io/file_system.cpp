// io/file_system.cpp: plain file-system operations on real paths: folders and file tests.
#include "io/file_system.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "io/path_text.h"

bool directory_exists_plain(const char* path)
{
    struct stat st;
    return path && path[0] && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool file_exists_plain(const char* path)
{
    struct stat st;
    if (!path || !path[0] || stat(path, &st) != 0) return false;
    return !S_ISDIR(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode);
}

bool directory_create_plain(const char* path) { return path && path[0] && mkdir(path, 0777) == 0; }

bool directory_create_recursive(const char* path)
{
    if (!path || !path[0]) return false;
    std::string p = path;
    path_strip_trailing_separator(p);
    // The root always exists.
    if (p.size() == 1 && path_is_separator(p[0])) return true;
    if (directory_exists_plain(p.c_str())) return true;
    std::string parent = path_directory_part(p);
    if (parent == p) return true;
    // An empty folder part means the parent is the root or the current folder, both present.
    if (!parent.empty() && !directory_create_recursive(parent.c_str())) return false;
    // Another process may have made it meanwhile; what counts is that it exists.
    return directory_create_plain(p.c_str()) || (errno == EEXIST && directory_exists_plain(p.c_str()));
}

bool path_create_parent_directories(const char* path)
{
    if (!path) return false;
    std::string folder = path_directory_part(path);
    return folder.empty() || directory_create_recursive(folder.c_str());
}

namespace {

// Removes everything inside the open folder `fd` (which this call closes). Folders are opened
// relative to their parent without following links, so a link swapped in for a folder is
// never entered.
bool delete_contents(int fd)
{
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    const int dfd = dirfd(dir);
    bool ok = true;
    for (;;) {
        errno = 0;
        struct dirent* e = readdir(dir);
        if (!e) {
            ok = errno == 0;  // the end of the listing, not an error
            break;
        }
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat st;
        if (fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            break;
        }
        if (S_ISDIR(st.st_mode)) {
            int child = openat(dfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0 || !delete_contents(child) || unlinkat(dfd, name, AT_REMOVEDIR) != 0) {
                ok = false;
                break;
            }
        } else if (unlinkat(dfd, name, 0) != 0) {
            ok = false;
            break;
        }
    }
    closedir(dir);
    return ok;
}

}  // namespace

bool directory_delete_recursive(const char* path)
{
    if (!path || !path[0]) return false;
    struct stat st;
    if (lstat(path, &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) return unlink(path) == 0;
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || !delete_contents(fd)) return false;
    return rmdir(path) == 0;
}

std::string directory_current()
{
    std::vector<char> buffer(4096);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}
