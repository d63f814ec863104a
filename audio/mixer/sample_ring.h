// audio/mixer/sample_ring.h: a fixed-capacity ring of 16-bit samples between one producer
// thread (a capture callback) and one consumer thread (the game reading what was recorded).
//
// Neither side locks or allocates. What does not fit when written is dropped and counted.
#pragma once
#include <atomic>
#include <cstdint>

struct SampleRing {
    int16_t* data = nullptr;
    int32_t capacity = 0;                ///< samples
    std::atomic<uint64_t> written{0};    ///< samples ever written (producer only)
    std::atomic<uint64_t> read{0};       ///< samples ever read (consumer only)
    std::atomic<uint64_t> dropped{0};    ///< samples that did not fit
};

/// Allocates room for `capacity` samples; false when the memory cannot be had.
bool sample_ring_create(SampleRing* ring, int32_t capacity);
void sample_ring_destroy(SampleRing* ring);
/// Producer: appends what fits of `count` samples, drops and counts the rest; answers how many
/// were kept.
int32_t sample_ring_write(SampleRing* ring, const int16_t* samples, int32_t count);
/// Consumer: moves up to `count` samples out; answers how many.
int32_t sample_ring_read(SampleRing* ring, int16_t* out, int32_t count);
/// Samples waiting to be read.
int32_t sample_ring_available(const SampleRing* ring);
