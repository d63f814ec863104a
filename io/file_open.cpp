// io/file_open.cpp: plain-path file helpers: open, exists, size and read whole.
#include "io/file_open.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "runtime/log.h"
#include "runtime/memory.h"

FILE* file_open_utf8(const char* path, const char* mode)
{
    if (path == nullptr || mode == nullptr || path[0] == '\0')
        return nullptr;
    // Paths are UTF-8 bytes on this platform, so the C runtime takes them as they are.
    return fopen(path, mode);
}

namespace {

// What a path that is no regular file holds, for messages.
const char* not_regular_kind(mode_t mode)
{
    return S_ISFIFO(mode) ? "a named pipe" : S_ISDIR(mode) ? "a folder" : S_ISSOCK(mode) ? "a socket" : "a device";
}

void not_regular_refused(const char* path, mode_t mode, const char* what = "save")
{
    g_log_error->print("Cannot %s %s: it is %s, not a regular file\n", what, path, not_regular_kind(mode));
}

}  // namespace

FILE* file_open_regular_for_writing(const char* path, bool append)
{
    if (!path || !path[0]) return nullptr;
    // Without waiting: a named pipe with no reader fails the open at once, one with a reader opens
    // and is refused below.
    const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : 0), 0666);
    struct stat st;
    if (fd < 0) {
        const int why = errno;
        if ((why == ENXIO || why == EISDIR) && stat(path, &st) == 0 && !S_ISREG(st.st_mode))
            not_regular_refused(path, st.st_mode);
        errno = why;
        return nullptr;
    }
    const bool stated = fstat(fd, &st) == 0;
    if (!stated || !S_ISREG(st.st_mode)) {
        if (stated) not_regular_refused(path, st.st_mode);
        close(fd);
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    if ((!append && ftruncate(fd, 0) != 0) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    FILE* f = fdopen(fd, append ? "ab" : "wb");
    if (!f) close(fd);
    return f;
}

namespace {

// Opens a regular file for reading; -1 otherwise (with a line on the error channel for something
// else than a regular file when `tell`). Folders open for reading on this platform but are not
// files to read, and the open does not block on a named pipe.
int open_regular(const char* path, struct stat& st, bool tell = false)
{
    if (!path || !path[0]) return -1;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    const bool stated = fstat(fd, &st) == 0;
    if (!stated || !S_ISREG(st.st_mode)) {
        if (tell && stated) not_regular_refused(path, st.st_mode, "read");
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

FILE* file_open_regular_for_reading(const char* path)
{
    struct stat st;
    const int fd = open_regular(path, st, true);
    if (fd < 0) return nullptr;
    // Reads of a regular file never wait; the flag goes so that the stream behaves as usual.
    const int flags = fcntl(fd, F_GETFL);
    FILE* f = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, "rb") : nullptr;
    if (!f) close(fd);
    return f;
}

bool file_exists_at(const char* path)
{
    struct stat st;
    int fd = open_regular(path, st);
    if (fd < 0) return false;
    close(fd);
    return true;
}

int64_t file_size_at(const char* path)
{
    struct stat st;
    int fd = open_regular(path, st);
    if (fd < 0) return -1;
    off_t end = lseek(fd, 0, SEEK_END);
    close(fd);
    return end < 0 ? -1 : int64_t(end);
}

uint8_t* file_read_all(const char* path, size_t& size)
{
    size = 0;
    struct stat st;
    int fd = open_regular(path, st);
    if (fd < 0) return nullptr;
    off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0 || lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return nullptr;
    }
    const size_t want = size_t(end);
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(want + 1));
    size_t got = 0;
    while (got < want) {
        ssize_t n = read(fd, block + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fd);
    if (got != want) {
        // The file shrank or failed while being read: no partial image.
        mem_free(block);
        return nullptr;
    }
    block[want] = 0;
    size = want;
    return block;
}

// ---- whole-file replacement ----

namespace {

// The folder part of a path ("." for a bare name, "/" for a name in the root).
std::string folder_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The name of a target without its folder.
std::string base_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The companion's tail after ".<base>": a dot, 16 lower-case hex digits, ".tmp".
constexpr size_t COMPANION_DIGITS = 16;
const char* const COMPANION_END = ".tmp";

// A hidden name beside the target that no other replacement uses at the same time:
// "<folder>/.<base>.<16 hex digits>.tmp".
std::string companion_name(const std::string& target)
{
    static std::atomic<uint64_t> counter{0};
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t mix = (uint64_t(getpid()) << 40) ^ uint64_t(now.tv_nsec) ^ (++counter << 20);
    char tail[40];
    std::snprintf(tail, sizeof tail, ".%016llx%s", static_cast<unsigned long long>(mix), COMPANION_END);
    const std::string folder = folder_of(target);
    return (folder == "/" ? "" : folder) + "/." + base_of(target) + tail;
}

// Whether `name` (without folder) is one that companion_name makes for a target named `base`.
bool is_companion_of(const char* name, const std::string& base)
{
    const size_t length = std::strlen(name);
    const size_t end = std::strlen(COMPANION_END);
    if (length != 1 + base.size() + 1 + COMPANION_DIGITS + end || name[0] != '.' ||
        base.compare(0, base.size(), name + 1, base.size()) != 0 || name[1 + base.size()] != '.')
        return false;
    const char* digits = name + 2 + base.size();
    for (size_t i = 0; i < COMPANION_DIGITS; ++i)
        if (!((digits[i] >= '0' && digits[i] <= '9') || (digits[i] >= 'a' && digits[i] <= 'f'))) return false;
    return std::strcmp(digits + COMPANION_DIGITS, COMPANION_END) == 0;
}

// A replacement holds an exclusive lock (flock, which belongs to the open file, not to the
// process) on its new file from before the file has a name until after the rename over the
// target. The system drops the lock when the process ends, however it ends. So a companion
// whose lock can be taken was left by a process that no longer runs (killed between giving the
// file its name and the rename): it is removed. One whose lock is held is left alone: another
// replacement, in this process or another, is still writing or renaming it. Where the file
// system cannot lock, nothing is removed.
void remove_stale_companions(const std::string& target)
{
    DIR* folder = opendir(folder_of(target).c_str());
    if (!folder) return;
    const std::string base = base_of(target);
    const int dfd = dirfd(folder);
    while (const dirent* entry = readdir(folder)) {
        if (!is_companion_of(entry->d_name, base)) continue;
        const int fd = openat(dfd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        // The lock is kept while the name goes, so that no maker can find its name gone after
        // it took the lock (see open_named).
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlinkat(dfd, entry->d_name, 0);
        close(fd);
    }
    closedir(folder);
}

bool write_whole(int fd, const void* bytes, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

// Opens a new hidden file beside the target (O_EXCL, a fresh name per try) and locks it; -1 when
// none opens. A named file is seen by other replacements before it is locked: one of them may
// have taken it for a stale companion and removed it in between. It took the lock to do so and
// removed the name while holding it, so once our lock is taken a removed name shows as no link
// left, and a fresh name is tried.
int open_named(const std::string& target, std::string& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = companion_name(target);
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno != EEXIST) break;
            continue;
        }
        flock(fd, LOCK_EX);
        struct stat st;
        if (fstat(fd, &st) != 0 || st.st_nlink > 0) return fd;
        close(fd);
    }
    name.clear();
    return -1;
}

// Gives an unnamed file a hidden name beside the target; false when the system cannot link it.
bool link_unnamed(int fd, const std::string& target, std::string& name)
{
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = companion_name(target);
        if (linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
        if (errno == EEXIST) continue;
        // Linking by descriptor needs a privilege; the process's own descriptor link does not.
        if (linkat(AT_FDCWD, proc_path, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno != EEXIST) break;
    }
    name.clear();
    return false;
}

// Copies what an unnamed file holds into a new named one (when it cannot be linked), with the
// unnamed file's permission bits (those of the file it replaces); -1 on failure.
int copy_to_named(int from, const std::string& target, std::string& name)
{
    const int to = open_named(target, name);
    if (to < 0) return -1;
    struct stat st;
    if (fstat(from, &st) == 0) fchmod(to, st.st_mode & 07777);
    char piece[65536];
    off_t at = 0;
    for (;;) {
        const ssize_t n = pread(from, piece, sizeof piece, at);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) return to;
        if (n < 0 || !write_whole(to, piece, size_t(n))) break;
        at += n;
    }
    const int saved = errno;
    unlink(name.c_str());
    close(to);
    name.clear();
    errno = saved;
    return -1;
}

}  // namespace

FileReplacement::FileReplacement(const char* path)
{
    if (!path || !path[0]) {
        errno = EINVAL;
        failed_ = true;
        return;
    }
    target_ = path;
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        // A link stays a link: its target is what gets replaced.
        if (char* real = realpath(path, nullptr)) {
            target_ = real;
            std::free(real);
        }
    }
    const bool exists = stat(target_.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // Only a regular file is saved into. A named pipe would hold the open until a reader
        // comes (for ever when none does); a device, a socket or a folder holds no saved file.
        not_regular_refused(path, st.st_mode);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        failed_ = true;
        return;
    }
    remove_stale_companions(target_);
    fd_ = open(folder_of(target_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    // Locked before it gets a name, so that no other replacement ever sees it unlocked.
    if (fd_ >= 0) flock(fd_, LOCK_EX);
    if (fd_ < 0) fd_ = open_named(target_, named_);
    if (fd_ < 0) {
        failed_ = true;
        return;
    }
    if (exists) fchmod(fd_, st.st_mode & 07777);
}

FileReplacement::~FileReplacement() { abandon(); }

bool FileReplacement::write(const void* bytes, size_t size)
{
    if (!ok()) return false;
    if (size > 0 && !bytes) {
        errno = EINVAL;
        failed_ = true;
        return false;
    }
    if (!write_whole(fd_, bytes, size)) failed_ = true;
    return !failed_;
}

bool FileReplacement::commit()
{
    if (!ok()) {
        abandon();
        return false;
    }
    if (named_.empty() && !link_unnamed(fd_, target_, named_)) {
        const int copy = copy_to_named(fd_, target_, named_);
        if (copy < 0) {
            abandon();
            return false;
        }
        close(fd_);
        fd_ = copy;
    }
    // The file is closed before the rename (a late write error shows there), but its lock must
    // last until the name is gone: a second descriptor of the same open file keeps it.
    const int held = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (held < 0) {
        abandon();
        return false;
    }
    const int fd = fd_;
    fd_ = held;
    if (close(fd) != 0 || std::rename(named_.c_str(), target_.c_str()) != 0) {
        failed_ = true;
        abandon();
        return false;
    }
    named_.clear();
    close(fd_);
    fd_ = -1;
    return true;
}

void FileReplacement::abandon()
{
    const int saved = errno;
    // The name goes while the lock is held: no other replacement takes it for a stale one.
    if (!named_.empty()) unlink(named_.c_str());
    named_.clear();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    failed_ = true;
    errno = saved;
}

bool file_replace_all(const char* path, const void* bytes, size_t size)
{
    FileReplacement file(path);
    return file.write(bytes, size) && file.commit();
}
