// runtime/address_poison.h: marks memory the program recycles by itself (released script objects
// and map slots waiting on their free lists) as unaddressable in the address-sanitizer build, so a
// read through a stale pointer is reported there as a use after free; in other builds every
// operation is empty and costs nothing.
#pragma once
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define PLAYER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLAYER_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef PLAYER_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

/// Whether this build runs under the address sanitizer (its own checks are then worth their cost).
#ifdef PLAYER_ADDRESS_SANITIZER
inline constexpr bool ADDRESS_SANITIZER_BUILD = true;
#else
inline constexpr bool ADDRESS_SANITIZER_BUILD = false;
#endif

/// Makes [p, p + n) unaddressable (the sanitizer works in 8-byte granules: start on one).
inline void memory_poison(const void* p, size_t n)
{
#ifdef PLAYER_ADDRESS_SANITIZER
    __asan_poison_memory_region(p, n);
#else
    (void)p;
    (void)n;
#endif
}

/// Makes [p, p + n) addressable again.
inline void memory_unpoison(const void* p, size_t n)
{
#ifdef PLAYER_ADDRESS_SANITIZER
    __asan_unpoison_memory_region(p, n);
#else
    (void)p;
    (void)n;
#endif
}

/// Whether the byte at p is poisoned (always false without the sanitizer).
inline bool memory_is_poisoned(const void* p)
{
#ifdef PLAYER_ADDRESS_SANITIZER
    return __asan_address_is_poisoned(p) != 0;
#else
    (void)p;
    return false;
#endif
}
