// skeleton/runtime_hooks.h: the skeletal-animation runtime's allocation, random and file hooks.
//
// Every block the runtime allocates goes through one process-wide table of replaceable
// functions. The runtime treats exhaustion as fatal: an allocation that returns null (for a
// non-zero size) prints a message naming the allocating source file and line and aborts, so
// no caller needs a null check.
#pragma once
#include <cstddef>
#include <cstdint>

struct AtlasPage;

struct RuntimeHooks {
    void* (*allocate)(size_t size);
    void* (*reallocate)(void* block, size_t size);
    void (*free)(void* block);
    /// A float in the unit range.
    float (*random)();
    /// Null when not installed; receives the allocating source file and line when it is.
    void* (*allocate_with_source)(size_t size, const char* source, int line);
};

/// Allocates `size` bytes through the allocate-with-source hook when installed, else the
/// allocate hook. Fatal when the hook answers null for a non-zero size.
void* runtime_alloc(size_t size, const char* source, int line);
/// Allocates `count` x `element_size` bytes as runtime_alloc does and fills them with zeroes.
/// Every record of the runtime is made through this call.
void* runtime_alloc_zeroed(size_t count, size_t element_size, const char* source, int line);
/// Reallocates through the reallocate hook. Fatal when it answers null for a non-zero size.
void* runtime_realloc(void* block, size_t size);
/// Frees through the free hook; null is allowed.
void runtime_free(void* block);
/// A copy of a NUL-terminated text in a runtime block; null for null.
char* runtime_copy_text(const char* text, const char* source, int line);

void runtime_set_alloc(void* (*allocate)(size_t));
void runtime_set_realloc(void* (*reallocate)(void*, size_t));
void runtime_set_free(void (*free_block)(void*));
void runtime_set_random(float (*random)());
void runtime_set_debug_alloc(void* (*allocate_with_source)(size_t, const char*, int));

/// The default random source: the C runtime's rand() divided by RAND_MAX, as a float.
float runtime_random();
/// A value from the random hook scaled into min..max.
float runtime_random_range(float min, float max);
/// Triangular distribution over min..max with its mode in the middle.
float runtime_random_triangular(float min, float max);
/// Triangular distribution over min..max with the given mode.
float runtime_random_triangular_mode(float min, float max, float mode);
/// start + (end - start) x apply(a).
float runtime_interpolate(float (*apply)(float), float start, float end, float a);
/// The exponent of both easing functions.
constexpr int RUNTIME_EASE_EXPONENT = 2;
/// In-out power easing over 0..1.
float runtime_ease_pow_in_out(float a);
/// Out power easing over 0..1.
float runtime_ease_pow_out(float a);

/// Reads a whole regular file into a runtime block (not terminated); its byte count goes to
/// `length`. Null when the file cannot be opened, is not a regular file or cannot be read.
char* runtime_file_read(const char* path, int* length);

/// Host hooks the runtime calls; the skeleton-sprite layer installs its own. Until then the
/// defaults stand in: a page gets no texture (renderer object stays null, the size stays as the
/// atlas text gave it), disposing a page does nothing, and files read through runtime_file_read.
struct SkeletonHostHooks {
    void (*page_texture_create)(AtlasPage* page, const char* path);
    void (*page_texture_free)(AtlasPage* page);
    char* (*file_read)(const char* path, int* length);
};
/// Installs host hooks; a null member (or a null table) restores that hook's default.
void skeleton_set_host_hooks(const SkeletonHostHooks* hooks);
void skeleton_page_texture_create(AtlasPage* page, const char* path);
void skeleton_page_texture_free(AtlasPage* page);
char* skeleton_file_read(const char* path, int* length);

// Allocation helpers that name their call site.
#define RT_ALLOC(size) runtime_alloc((size), __FILE__, __LINE__)
#define RT_CALLOC(count, type) static_cast<type*>(runtime_alloc_zeroed((count), sizeof(type), __FILE__, __LINE__))
#define RT_NEW(type) RT_CALLOC(1, type)
#define RT_COPY_TEXT(text) runtime_copy_text((text), __FILE__, __LINE__)
