// runtime/random.h: the process-wide WELL512 random generator, seeded by a small linear congruential generator.
#pragma once
#include <cstdint>

/// The generator's sixteen state words and its index (0 to 15).
struct RandomState {
    uint32_t words[16] = {};
    uint32_t index = 0;
};
extern RandomState g_random_state;
/// The tempering mask: RANDOM_MASK_STANDARD, or RANDOM_MASK_ALTERNATIVE in the alternative mode
/// (which applies its mask before the tempering shift rather than after it).
extern uint32_t g_random_mask;
/// The last seed given.
extern int32_t g_random_seed;

constexpr uint32_t RANDOM_MASK_STANDARD = 0xDA442D24u;
constexpr uint32_t RANDOM_MASK_ALTERNATIVE = 0xDA442D20u;

/// Stores the seed, fills the state from it and sets the index to 0; answers the seed.
int32_t random_seed(int32_t seed);
/// True: the alternative mask; false: the standard one.
void random_set_mode(bool alternative);
/// One step of the generator.
uint32_t random_next();
/// random_next() modulo |n|, so 0 to |n| - 1; 0 for n = 0 (and no step is taken).
uint32_t random_int(int32_t n);
/// random_next() with the top bit cleared.
uint32_t random_int31();
/// A number in [0, 1) from one step, times x unless x is 1.
double random_real(double x);
