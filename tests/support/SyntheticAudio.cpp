#include "support/SyntheticAudio.h"

#include <cmath>
#include <numbers>
#include <random>

namespace quillmere::synth
{
harrowgleam::AudioAsset makeAsset(double sampleRate, std::vector<std::vector<float>> channels)
{
    harrowgleam::AudioAsset asset;
    asset.name = "synthetic.wav";
    asset.sampleRate = sampleRate;
    asset.channels = std::move(channels);
    asset.buildOverview();
    return asset;
}

std::vector<float> synthesise(double sampleRate, int64_t frames, const std::function<double(double)>& f)
{
    std::vector<float> samples(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i)
        samples[static_cast<size_t>(i)] = static_cast<float>(f(static_cast<double>(i) / sampleRate));
    return samples;
}

std::vector<float> sine(double sampleRate, double hz, int64_t frames, double amplitude, double phase)
{
    return synthesise(sampleRate, frames,
                      [=](double t) { return amplitude * std::sin(2.0 * std::numbers::pi * hz * t + phase); });
}

std::vector<float> noise(int64_t frames, double amplitude, uint32_t seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> uniform(-amplitude, amplitude);
    std::vector<float> samples(static_cast<size_t>(frames));
    for (auto& sample : samples)
        sample = static_cast<float>(uniform(generator));
    return samples;
}
}
