// skeleton/runtime_hooks.cpp: the skeletal-animation runtime's allocation, random and file hooks.
#include "skeleton/runtime_hooks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "io/file_open.h"

namespace {

// Routes the runtime's memory, random numbers, file reads and page textures through two
// process-wide tables of function pointers, g_hooks and g_host. The allocation wrappers call
// g_hooks and turn a null answer for a non-zero size into an abort, while the random helpers scale
// one draw from its random entry. The setters put the default back when given null, so
// allocate_with_source is the one entry that may be null. Blocks are released through whatever
// free hook is installed at that moment, so matching memory hooks belong in place before the first
// allocation.
RuntimeHooks g_hooks = {std::malloc, std::realloc, std::free, runtime_random, nullptr};

[[noreturn]] void out_of_memory(size_t size, const char* source, int line)
{
    std::fprintf(stderr, "skeleton runtime: out of memory allocating %zu bytes (%s:%d)\n", size,
                 source ? source : "?", line);
    std::abort();
}

void default_page_texture_create(AtlasPage*, const char*) {}
void default_page_texture_free(AtlasPage*) {}

SkeletonHostHooks g_host = {default_page_texture_create, default_page_texture_free, runtime_file_read};

} // namespace

void* runtime_alloc(size_t size, const char* source, int line)
{
    // The source-aware hook replaces only the allocate entry; its blocks still go to the
    // reallocate and free hooks, which must accept them.
    void* block = g_hooks.allocate_with_source ? g_hooks.allocate_with_source(size, source, line)
                                               : g_hooks.allocate(size);
    // Null for size 0 is a legal malloc answer, so it is passed on instead of aborting.
    if (!block && size != 0)
        out_of_memory(size, source, line);
    return block;
}

void* runtime_alloc_zeroed(size_t count, size_t element_size, const char* source, int line)
{
    // Dividing first catches a product that would wrap: with 64-bit sizes, 2^61 elements of 8
    // bytes would multiply to 0 and yield a tiny block.
    if (element_size != 0 && count > SIZE_MAX / element_size)
        out_of_memory(SIZE_MAX, source, line);
    size_t size = count * element_size;
    void* block = runtime_alloc(size, source, line);
    if (block)
        std::memset(block, 0, size);
    return block;
}

void* runtime_realloc(void* block, size_t size)
{
    void* grown = g_hooks.reallocate(block, size);
    if (!grown && size != 0)
        out_of_memory(size, "realloc", 0);
    return grown;
}

void runtime_free(void* block)
{
    // A replacement free hook is therefore not called with null.
    if (block)
        g_hooks.free(block);
}

char* runtime_copy_text(const char* text, const char* source, int line)
{
    if (!text)
        return nullptr;
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(runtime_alloc(n, source, line));
    std::memcpy(copy, text, n);
    return copy;
}

// Setters of the skeleton runtime's hooks.
void runtime_set_alloc(void* (*allocate)(size_t)) { g_hooks.allocate = allocate ? allocate : std::malloc; }
void runtime_set_realloc(void* (*reallocate)(void*, size_t)) { g_hooks.reallocate = reallocate ? reallocate : std::realloc; }
void runtime_set_free(void (*free_block)(void*)) { g_hooks.free = free_block ? free_block : std::free; }
void runtime_set_random(float (*random)()) { g_hooks.random = random ? random : runtime_random; }
void runtime_set_debug_alloc(void* (*allocate_with_source)(size_t, const char*, int))
{
    g_hooks.allocate_with_source = allocate_with_source;
}

float runtime_random()
{
    return static_cast<float>(std::rand()) / static_cast<float>(RAND_MAX);
}

float runtime_random_range(float min, float max)
{
    // A draw of 0 gives min and a draw of 1 gives max.
    return min + g_hooks.random() * (max - min);
}

float runtime_random_triangular(float min, float max)
{
    return runtime_random_triangular_mode(min, max, (min + max) * 0.5f);
}

float runtime_random_triangular_mode(float min, float max, float mode)
{
    // Inverts the cumulative distribution with a single draw; (mode - min) / d is the share of the
    // area left of the mode. For 0..10 with mode 5, a draw of 0.125 gives sqrt(0.125 * 10 * 5) =
    // 2.5.
    float u = g_hooks.random();
    float d = max - min;
    if (u <= (mode - min) / d)
        return min + std::sqrt(u * d * (mode - min));
    return max - std::sqrt((1 - u) * d * (max - mode));
}

float runtime_interpolate(float (*apply)(float), float start, float end, float a)
{
    return start + (end - start) * apply(a);
}

float runtime_ease_pow_in_out(float a)
{
    // The halves meet at 0.5: 0.25 gives 0.125 and 0.75 gives 0.875. The second half raises a
    // negative base, so its form needs an even exponent.
    if (a <= 0.5f)
        return std::pow(a * 2, static_cast<float>(RUNTIME_EASE_EXPONENT)) * 0.5f;
    return 1 - std::pow((a - 1) * 2, static_cast<float>(RUNTIME_EASE_EXPONENT)) * 0.5f;
}

float runtime_ease_pow_out(float a)
{
    return 1 - std::pow(a - 1, static_cast<float>(RUNTIME_EASE_EXPONENT));
}

char* runtime_file_read(const char* path, int* length)
{
    // Cleared first so that every failure below leaves a length of 0.
    if (length)
        *length = 0;
    if (!path)
        return nullptr;
    // Only a regular file opens (a named pipe would hold the open until a writer comes).
    FILE* file = file_open_regular_for_reading(path);
    if (!file)
        return nullptr;
    // Measure through the open handle: a size beyond what the reader takes reads as missing.
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > INT32_MAX) {
        std::fclose(file);
        return nullptr;
    }
    size_t size = static_cast<size_t>(info.st_size);
    // An empty file still gets a one-byte block, so null means failure and not emptiness. The
    // caller releases the block with runtime_free.
    char* data = static_cast<char*>(RT_ALLOC(size ? size : 1));
    size_t got = size ? std::fread(data, 1, size, file) : 0;
    std::fclose(file);
    // A short read counts as a failure; no partial data is handed out.
    if (got != size) {
        runtime_free(data);
        return nullptr;
    }
    if (length)
        *length = static_cast<int>(size);
    return data;
}

void skeleton_set_host_hooks(const SkeletonHostHooks* hooks)
{
    g_host.page_texture_create = hooks && hooks->page_texture_create ? hooks->page_texture_create : default_page_texture_create;
    g_host.page_texture_free = hooks && hooks->page_texture_free ? hooks->page_texture_free : default_page_texture_free;
    g_host.file_read = hooks && hooks->file_read ? hooks->file_read : runtime_file_read;
}

void skeleton_page_texture_create(AtlasPage* page, const char* path) { g_host.page_texture_create(page, path); }
void skeleton_page_texture_free(AtlasPage* page) { g_host.page_texture_free(page); }
char* skeleton_file_read(const char* path, int* length) { return g_host.file_read(path, length); }
