// io/file_open.cpp: plain-path file helpers: open, exists, size and read whole.
#include "io/file_open.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/memory.h"

FILE* file_open_utf8(const char* path, const char* mode)
{
    if (path == nullptr || mode == nullptr || path[0] == '\0')
        return nullptr;
    // Paths are UTF-8 bytes on this platform, so the C runtime takes them as they are.
    return fopen(path, mode);
}

namespace {

// Opens a regular file for reading; -1 otherwise. Folders open for reading on this platform but
// are not files to read, and the open does not block on a named pipe.
int open_regular(const char* path, struct stat& st)
{
    if (!path || !path[0]) return -1;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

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
