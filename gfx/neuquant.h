// gfx/neuquant.h: the NeuQuant neural-net colour quantiser (floating-point form, 256 entries of
// which the first three are reserved: black, white and a background colour taken from the first
// sample). It learns a 256-colour table from a sample of a picture's pixels and then maps any
// colour to its nearest table entry.
#pragma once
#include <cstdint>

/// Fewest pixels the quantiser learns from: below this the prime-step sampling degenerates.
constexpr int32_t NEU_QUANT_MIN_PIXELS = 503;

struct NeuQuant {
    // Algorithm constants.
    int32_t cycles = 100;
    int32_t specials = 3;
    int32_t background_special = 2;
    int32_t cut_net_size = 253;
    int32_t max_net_pos = 255;
    int32_t initial_radius = 32;
    int32_t radius_bias_shift = 6;
    int32_t radius_bias = 64;
    int32_t initial_biased_radius = 2048;
    int32_t radius_decrement = 30;
    int32_t alpha_bias_shift = 10;
    int32_t initial_alpha = 1024;
    double gamma = 1024.0;
    double beta = 1.0 / 1024.0;
    double beta_gamma = 1.0;

    double network[256][3];  ///< blue, green, red
    int32_t colour_map[256][4];  ///< blue, green, red, the entry's number before sorting
    int32_t green_index[256];
    double bias[256];
    double frequency[256];
    uint32_t* pixels = nullptr;  ///< owned copy; red in the low byte, then green, then blue
    int32_t pixel_count = 0;
    int32_t sample_factor = 30;  ///< learn from one pixel in this many (1..30)

    // What the last learning did (read by tests).
    int32_t learned_samples = 0;
    int32_t learned_step = 0;
    int32_t learned_decay_interval = 0;
    int32_t learned_decays = 0;

    NeuQuant() = default;
    NeuQuant(const NeuQuant&) = delete;
    NeuQuant& operator=(const NeuQuant&) = delete;
    ~NeuQuant();
};

/// Sets the constants and the sampling factor; a factor outside 1..30 is reported as a runtime
/// error and clamped into that range (a factor of 0 would divide by zero when learning).
void neuquant_init(NeuQuant* q, int32_t sample_factor);
/// Copies width x height pixels and sets up the network. False (nothing kept) when the picture
/// has fewer than NEU_QUANT_MIN_PIXELS pixels or the copy cannot be allocated.
bool neuquant_set_pixels(NeuQuant* q, const uint32_t* pixels, int32_t width, int32_t height);
/// Learning, unbiasing and the green index, in that order.
void neuquant_build(NeuQuant* q);
/// Position in the sorted colour map of the entry nearest to (b, g, r).
int32_t neuquant_lookup(const NeuQuant* q, int32_t b, int32_t g, int32_t r);

// The steps of neuquant_build, for tests.
void neuquant_learn(NeuQuant* q);
void neuquant_unbias(NeuQuant* q);
void neuquant_build_index(NeuQuant* q);
/// The sampling step for a pixel count: the first of 499, 491, 487 that does not divide it, else 503.
int32_t neuquant_step(int32_t pixel_count);
