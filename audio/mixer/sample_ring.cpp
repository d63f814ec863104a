// audio/mixer/sample_ring.cpp: a fixed-capacity single-producer, single-consumer sample ring.
#include "audio/mixer/sample_ring.h"

#include <algorithm>
#include <cstring>

#include "runtime/memory.h"

// Two running totals, not wrapped indexes, track the ring: writes advance one, reads the other,
// and their difference is the fill level, so full and empty differ without a spare slot. A total
// modulo the capacity gives the place in the storage. Each side copies first and then publishes
// its own total with a release store, which the other side loads with acquire before it touches
// the samples. Creating and destroying reset these fields without that pairing, so neither side
// may be running then.
bool sample_ring_create(SampleRing* ring, int32_t capacity) {
    sample_ring_destroy(ring);
    if (capacity <= 0) return false;
    ring->data = static_cast<int16_t*>(mem_alloc(sizeof(int16_t) * static_cast<size_t>(capacity)));
    if (!ring->data) return false;
    ring->capacity = capacity;
    return true;
}

void sample_ring_destroy(SampleRing* ring) {
    mem_free(ring->data);
    ring->data = nullptr;
    ring->capacity = 0;
    ring->written.store(0);
    ring->read.store(0);
    ring->dropped.store(0);
}

int32_t sample_ring_write(SampleRing* ring, const int16_t* samples, int32_t count) {
    if (!ring->data || count <= 0) return 0;
    const uint64_t head = ring->written.load(std::memory_order_relaxed);
    const uint64_t tail = ring->read.load(std::memory_order_acquire);
    const int32_t free_samples = ring->capacity - static_cast<int32_t>(head - tail);
    const int32_t kept = std::min(count, free_samples);
    // With capacity 8, head 14 and tail 10, four slots are free: a write of 6 keeps 4, two at
    // offsets 6 and 7 and two at 0 and 1, and counts 2 as dropped.
    const int32_t start = static_cast<int32_t>(head % static_cast<uint64_t>(ring->capacity));
    const int32_t first = std::min(kept, ring->capacity - start);
    std::memcpy(ring->data + start, samples, sizeof(int16_t) * static_cast<size_t>(first));
    std::memcpy(ring->data, samples + first, sizeof(int16_t) * static_cast<size_t>(kept - first));
    ring->written.store(head + static_cast<uint64_t>(kept), std::memory_order_release);
    if (kept < count) ring->dropped.fetch_add(static_cast<uint64_t>(count - kept));
    return kept;
}

int32_t sample_ring_read(SampleRing* ring, int16_t* out, int32_t count) {
    if (!ring->data || count <= 0) return 0;
    const uint64_t tail = ring->read.load(std::memory_order_relaxed);
    const uint64_t head = ring->written.load(std::memory_order_acquire);
    const int32_t taken = std::min(count, static_cast<int32_t>(head - tail));
    const int32_t start = static_cast<int32_t>(tail % static_cast<uint64_t>(ring->capacity));
    const int32_t first = std::min(taken, ring->capacity - start);
    std::memcpy(out, ring->data + start, sizeof(int16_t) * static_cast<size_t>(first));
    std::memcpy(out + first, ring->data, sizeof(int16_t) * static_cast<size_t>(taken - first));
    // Publishing after the copies matters: done earlier, the producer could overwrite samples
    // still being copied out.
    ring->read.store(tail + static_cast<uint64_t>(taken), std::memory_order_release);
    return taken;
}

int32_t sample_ring_available(const SampleRing* ring) {
    return static_cast<int32_t>(ring->written.load(std::memory_order_acquire) -
                                ring->read.load(std::memory_order_acquire));
}
