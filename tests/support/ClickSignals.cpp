/*
 * Builds repeatable audio for click-repair tests: a quiet mix of tones and noise, and pulses added
 * to such audio in place. InsertClicks measures the level around each spot first, so a click's
 * height follows the material it lands in. Its generator is seeded by the caller and drawn from in
 * a fixed order, so the same arguments give the same clicks.
 */
#include "support/ClickSignals.h"

#include <cmath>
#include <random>

#include "support/Signals.h"

namespace kwctest {

Channels MusicLike(std::size_t frames, int channels, double sampleRate) {
    Channels out(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        const auto a = Sine(196.0 + 3.0 * c, sampleRate, frames, 0.05f);
        const auto b = Sine(523.25, sampleRate, frames, 0.03f, 0.7 * c);
        const auto d = Sine(1760.0, sampleRate, frames, 0.015f, 1.3 * c);
        // Uniform noise of RMS 0.01: -40 dBFS.
        const auto n = WhiteNoise(frames, 0.01f * std::sqrt(3.0f), 17u + static_cast<std::uint32_t>(c));
        out[c].resize(frames);
        for (std::size_t i = 0; i < frames; ++i) out[c][i] = a[i] + b[i] + d[i] + n[i];
    }
    return out;
}

std::vector<InsertedClick> InsertClicks(Channels& audio, int count, std::int64_t first, std::int64_t spacing,
                                        std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> lengths(1, 30);
    std::uniform_real_distribution<double> decibels(6.0, 20.0);
    // Jitter of a fifth of the spacing keeps neighbours apart: with spacing 1000 each click moves
    // by at most 200, so two in a row start at least 600 frames apart.
    std::uniform_int_distribution<std::int64_t> jitter(-spacing / 5, spacing / 5);
    std::vector<InsertedClick> clicks;
    for (int k = 0; k < count; ++k) {
        const int channel = k % static_cast<int>(audio.size());
        std::vector<float>& x = audio[static_cast<std::size_t>(channel)];
        const InsertedClick click{first + k * spacing + jitter(random), lengths(random), channel};
        const auto at = static_cast<std::size_t>(click.position);
        // The window runs from 256 frames before the click to 256 past its end with no bounds
        // check, so `first`, `spacing` and `count` must leave that margin at both ends of the
        // audio.
        const double local = Peak(x.data() + at - 256, 512 + static_cast<std::size_t>(click.length));
        const double amplitude = local * std::pow(10.0, decibels(random) / 20.0);
        // A sharp, decaying pulse of alternating sign, as a scratch gives.
        for (std::int64_t i = 0; i < click.length; ++i) {
            // For a length of 10 the factor falls from 1.0 at i = 0 to 0.46 at i = 9.
            const double decay = 1.0 - 0.6 * static_cast<double>(i) / static_cast<double>(click.length);
            x[at + static_cast<std::size_t>(i)] += static_cast<float>(amplitude * decay * (i % 2 ? -1.0 : 1.0));
        }
        clicks.push_back(click);
    }
    return clicks;
}

} // namespace kwctest
