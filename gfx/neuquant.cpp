// gfx/neuquant.cpp: NeuQuant learning. Each sample pulls the entry that wins the biased contest
// (and, while the radius lasts, its neighbours in the network) toward the sample's colour; the
// learning rate and radius decay as learning goes on. Samples are visited with a prime step so
// they spread over the whole picture.
#include "gfx/neuquant.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/error.h"

// Reduces a picture to a 256-entry palette and finds the palette entry nearest to a colour. The
// order of calls is neuquant_init, neuquant_set_pixels, neuquant_build, then any number of
// neuquant_lookup calls. Learning moves the floating-point network, which is then rounded into
// colour_map, sorted by green and indexed for the search. The object owns a malloc copy of the
// pixels, released here, on init or when a new picture replaces it.
NeuQuant::~NeuQuant()
{
    std::free(pixels);
}

// The object must already be constructed, since its old pixel pointer is freed first. An
// out-of-range factor is reported and then clamped, 0 to 1 and 40 to 30, so the division by it in
// neuquant_learn stays valid.
void neuquant_init(NeuQuant* q, int32_t sample_factor)
{
    std::free(q->pixels);
    q->pixels = nullptr;
    q->pixel_count = 0;
    if (sample_factor < 1 || sample_factor > 30) {
        runtime_error_fmt("Colour quantiser: sampling factor %d is outside 1 to 30", sample_factor);
        sample_factor = sample_factor < 1 ? 1 : 30;
    }
    q->sample_factor = sample_factor;
    q->learned_samples = q->learned_step = q->learned_decay_interval = q->learned_decays = 0;
}

namespace {

// Entries 0 and 1 are fixed black and white. The entries after the specials start as a ramp of
// greys, and the 256 equal frequencies add up to 1.
void setup_network(NeuQuant* q)
{
    const double grey[3] = {0, 0, 0};
    std::memcpy(q->network[0], grey, sizeof grey);
    for (int c = 0; c < 3; ++c) q->network[1][c] = 255.0;
    // Entry 2 (the background special) is set by the first sample.
    for (int c = 0; c < 3; ++c) q->network[2][c] = 0.0;
    for (int i = q->specials; i < 256; ++i) {
        const double v = double(i - q->specials) * 255.0 / double(q->cut_net_size);
        for (int c = 0; c < 3; ++c) q->network[i][c] = v;
    }
    for (int i = 0; i < 256; ++i) {
        q->frequency[i] = 1.0 / 256.0;
        q->bias[i] = 0.0;
    }
}

// The entry that wins the biased contest for (b, g, r); also updates frequencies and biases.
int contest(NeuQuant* q, double b, double g, double r)
{
    double best_distance = 1e30, best_biased = 1e30;
    int best = -1, best_biased_pos = -1;
    for (int i = q->specials; i < 256; ++i) {
        const double* n = q->network[i];
        const double distance = std::fabs(n[0] - b) + std::fabs(n[1] - g) + std::fabs(n[2] - r);
        if (distance < best_distance) {
            best_distance = distance;
            best = i;
        }
        // Bias is a handicap in favour of entries that seldom win: distance 30 with bias 25 scores
        // 5 and beats distance 10 with bias 0.
        const double biased = distance - q->bias[i];
        if (biased < best_biased) {
            best_biased = biased;
            best_biased_pos = i;
        }
        q->frequency[i] -= q->beta * q->frequency[i];
        q->bias[i] += q->beta_gamma * q->frequency[i];
    }
    // The entry nearest by plain distance pays here, while the biased winner is the one returned
    // to be moved. Frequent winners thus lose bias and leave samples to others.
    q->frequency[best] += q->beta;
    q->bias[best] -= q->beta_gamma;
    return best_biased_pos;
}

// Moves the entry by the fraction a of the gap: 100 toward 200 with a = 0.25 becomes 125.
inline void move_toward(double* entry, double a, double b, double g, double r)
{
    entry[0] -= a * (entry[0] - b);
    entry[1] -= a * (entry[1] - g);
    entry[2] -= a * (entry[2] - r);
}

// Both bounds are exclusive, so the background entry is never moved. The weight falls with
// distance from i: radius 4 gives a, 15/16 a and 12/16 a to the three neighbours on each side. The
// radius must not be 0, as its square is a divisor.
void alter_neighbours(NeuQuant* q, double a, int radius, int i, double b, double g, double r)
{
    const int low = i - radius > q->background_special ? i - radius : q->background_special;
    const int high = i + radius < 256 ? i + radius : 256;
    int j = i + 1, k = i - 1, m = 0;
    const double r2 = double(radius) * double(radius);
    while (j < high || k > low) {
        const double weight = a * (r2 - double(m) * double(m)) / r2;
        ++m;
        if (j < high) move_toward(q->network[j++], weight, b, g, r);
        if (k > low) move_toward(q->network[k--], weight, b, g, r);
    }
}

}  // namespace

bool neuquant_set_pixels(NeuQuant* q, const uint32_t* pixels, int32_t width, int32_t height)
{
    // Multiplied in 64 bits so that a size such as 65536 x 65536 is refused instead of wrapping.
    const int64_t count = int64_t(width) * int64_t(height);
    if (width <= 0 || height <= 0 || count < NEU_QUANT_MIN_PIXELS || count > INT32_MAX) return false;
    auto* copy = static_cast<uint32_t*>(std::malloc(size_t(count) * sizeof(uint32_t)));
    if (!copy) return false;
    std::memcpy(copy, pixels, size_t(count) * sizeof(uint32_t));
    // The old picture is freed only once the new copy exists, so a failed call leaves the object
    // as it was.
    std::free(q->pixels);
    q->pixels = copy;
    q->pixel_count = int32_t(count);
    setup_network(q);
    return true;
}

// Returns a prime that does not divide n, so stepping modulo n reaches every pixel before
// repeating: 307200 gives 499, 998 gives 491. The final 503 needs no test, because a multiple of
// all four primes exceeds the int32_t range.
int32_t neuquant_step(int32_t n)
{
    if (n % 499 != 0) return 499;
    if (n % 491 != 0) return 491;
    if (n % 487 != 0) return 487;
    return 503;
}

void neuquant_learn(NeuQuant* q)
{
    const int32_t n = q->pixel_count;
    if (n <= 0 || !q->pixels) return;
    const int32_t alpha_divisor = 30 + (q->sample_factor - 1) / 3;
    // For 307200 pixels and factor 10 this is 30720 samples, an interval of 307 and 100 decays.
    const int32_t samples = n / q->sample_factor;
    // Fewer than 100 samples would give an interval of 0: such pictures decay after every sample.
    int32_t interval = samples / 100;
    if (interval == 0) interval = 1;
    int32_t alpha = q->initial_alpha;
    int32_t biased_radius = q->initial_biased_radius;
    int32_t radius = biased_radius >> q->radius_bias_shift;
    // A radius of 1 has no neighbours inside its exclusive bounds, so it is treated as none.
    if (radius <= 1) radius = 0;
    const int32_t step = neuquant_step(n);
    q->learned_samples = samples;
    q->learned_step = step;
    q->learned_decay_interval = interval;
    q->learned_decays = 0;

    int64_t position = 0;
    for (int32_t i = 0; i < samples; ++i) {
        const uint32_t word = q->pixels[position];
        const double b = double((word >> 16) & 0xFF), g = double((word >> 8) & 0xFF), r = double(word & 0xFF);
        if (i == 0) {
            double* background = q->network[q->background_special];
            background[0] = b;
            background[1] = g;
            background[2] = r;
        }
        // A sample exactly equal to a special entry is already represented, so it skips the
        // contest and moves nothing. The comparison is exact because the specials hold whole
        // numbers.
        int j = -1;
        for (int s = 0; s < q->specials; ++s)
            if (q->network[s][0] == b && q->network[s][1] == g && q->network[s][2] == r) {
                j = s;
                break;
            }
        if (j < 0) j = contest(q, b, g, r);
        if (j >= q->specials) {
            const double a = double(alpha) / double(q->initial_alpha);
            move_toward(q->network[j], a, b, g, r);
            if (radius > 0) alter_neighbours(q, a, radius, j, b, g, r);
        }
        // A picture smaller than the step may need several subtractions to bring the position back
        // in range.
        position += step;
        while (position >= n) position -= n;
        if ((i + 1) % interval == 0) {
            alpha -= alpha / alpha_divisor;
            biased_radius -= biased_radius / q->radius_decrement;
            radius = biased_radius >> q->radius_bias_shift;
            if (radius <= 1) radius = 0;
            ++q->learned_decays;
        }
    }
}

void neuquant_unbias(NeuQuant* q)
{
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) {
            int v = int(q->network[i][c] + 0.5);
            q->colour_map[i][c] = v < 0 ? 0 : v > 255 ? 255 : v;
        }
        // Keeps the network entry number, which travels with the colour when neuquant_build_index
        // sorts the rows.
        q->colour_map[i][3] = i;
    }
}

// Selection-sorts by green, then gives each green value a starting row for the search. If green 10
// fills rows 4 to 7 and green 20 starts at row 8, index 10 gets (4 + 8) / 2 = 6 and 11 to 19 get
// 8.
void neuquant_build_index(NeuQuant* q)
{
    int previous = 0, start = 0;
    for (int i = 0; i < 256; ++i) {
        int smallest = i;
        for (int j = i + 1; j < 256; ++j)
            if (q->colour_map[j][1] < q->colour_map[smallest][1]) smallest = j;
        if (smallest != i) {
            int32_t swap[4];
            std::memcpy(swap, q->colour_map[i], sizeof swap);
            std::memcpy(q->colour_map[i], q->colour_map[smallest], sizeof swap);
            std::memcpy(q->colour_map[smallest], swap, sizeof swap);
        }
        const int green = q->colour_map[i][1];
        if (green != previous) {
            q->green_index[previous] = (start + i) / 2;
            for (int v = previous + 1; v < green; ++v) q->green_index[v] = i;
            previous = green;
            start = i;
        }
    }
    q->green_index[previous] = (start + q->max_net_pos) / 2;
    for (int v = previous + 1; v < 256; ++v) q->green_index[v] = q->max_net_pos;
}

// The order matters: unbiasing rewrites colour_map in network order, so the sort and index must
// follow it.
void neuquant_build(NeuQuant* q)
{
    neuquant_learn(q);
    neuquant_unbias(q);
    neuquant_build_index(q);
}

// Searches outward from the indexed row, i upward and k downward, for the smallest sum of channel
// differences. The result is a row of the sorted colour_map, not a network entry number. The
// starting 1000 exceeds the largest possible sum, 3 * 255 = 765.
int32_t neuquant_lookup(const NeuQuant* q, int32_t b, int32_t g, int32_t r)
{
    int32_t best_distance = 1000, best = -1;
    int32_t i = q->green_index[g & 0xFF], k = i - 1;
    while (i < 256 || k >= 0) {
        if (i < 256) {
            const int32_t* p = q->colour_map[i];
            int32_t d = p[1] - g;
            // Rows are sorted by green, so once the green difference alone reaches the best sum,
            // no later row can win. The test comes before the sign is dropped, because a negative
            // difference means the scan has not yet reached g.
            if (d >= best_distance) {
                i = 256;
            } else {
                ++i;
                if (d < 0) d = -d;
                d += std::abs(p[0] - b);
                if (d < best_distance) {
                    d += std::abs(p[2] - r);
                    if (d < best_distance) {
                        best_distance = d;
                        best = i - 1;
                    }
                }
            }
        }
        if (k >= 0) {
            const int32_t* p = q->colour_map[k];
            int32_t d = g - p[1];
            if (d >= best_distance) {
                k = -1;
            } else {
                --k;
                if (d < 0) d = -d;
                d += std::abs(p[0] - b);
                if (d < best_distance) {
                    d += std::abs(p[2] - r);
                    if (d < best_distance) {
                        best_distance = d;
                        best = k + 1;
                    }
                }
            }
        }
    }
    return best;
}
