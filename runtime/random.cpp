// runtime/random.cpp: the process-wide WELL512 random generator.
#include "runtime/random.h"

RandomState g_random_state;
uint32_t g_random_mask = RANDOM_MASK_STANDARD;
int32_t g_random_seed = 0;

namespace {
// Maps the 32-bit output onto [0, 1): 2^-32.
constexpr double RANDOM_SCALE = 1.0 / 4294967296.0;
}  // namespace

int32_t random_seed(int32_t seed)
{
    g_random_seed = seed;
    // The seeding generator works in signed 32-bit arithmetic with wrap-around; computing it in
    // unsigned arithmetic gives the same bits without signed overflow. The shift keeps the sign
    // (arithmetic shift of the wrapped product), but the mask clears it again.
    uint32_t s = static_cast<uint32_t>(seed);
    for (uint32_t& word : g_random_state.words) {
        const uint32_t product = s * 214013u + 2531011u;
        const int32_t signed_product = static_cast<int32_t>(product);
        s = static_cast<uint32_t>(signed_product >> 16) & 0x7FFFFFFFu;
        word = s;
    }
    g_random_state.index = 0;
    return seed;
}

void random_set_mode(bool alternative)
{
    g_random_mask = alternative ? RANDOM_MASK_ALTERNATIVE : RANDOM_MASK_STANDARD;
}

uint32_t random_next()
{
    uint32_t* w = g_random_state.words;
    uint32_t i = g_random_state.index;
    uint32_t a = w[i];
    uint32_t c = w[(i + 13) & 15];
    const uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = w[(i + 9) & 15];
    c ^= c >> 11;
    a = b ^ c;
    w[i] = a;
    // The standard mode is the published tempering, (a << 5) & mask. The two masks differ only
    // in bit 2, which that shift always leaves clear, so the alternative mode masks the word
    // before shifting it: there the mask's low bits count, and the sequence differs from the
    // first step on.
    const uint32_t d = g_random_mask == RANDOM_MASK_STANDARD ? a ^ ((a << 5) & g_random_mask)
                                                             : a ^ ((a & g_random_mask) << 5);
    i = (i + 15) & 15;
    a = w[i];
    w[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    g_random_state.index = i;
    return w[i];
}

uint32_t random_int(int32_t n)
{
    if (n == 0)
        return 0;
    const uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    return random_next() % magnitude;
}

uint32_t random_int31()
{
    return random_next() & 0x7FFFFFFFu;
}

double random_real(double x)
{
    const double r = static_cast<double>(random_next()) * RANDOM_SCALE;
    return x == 1.0 ? r : r * x;
}
