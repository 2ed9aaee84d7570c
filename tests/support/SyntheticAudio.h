#pragma once

#include "engine/phrase/AudioAsset.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace quillmere::synth
{
/** Decoded audio made from the given channels, with its overview built. */
harrowgleam::AudioAsset makeAsset(double sampleRate, std::vector<std::vector<float>> channels);

/** frames samples of f(t), t the time in seconds of each sample. */
std::vector<float> synthesise(double sampleRate, int64_t frames, const std::function<double(double)>& f);

/** A sine of the given frequency, amplitude and starting phase (radians). */
std::vector<float> sine(double sampleRate, double hz, int64_t frames, double amplitude = 0.5, double phase = 0.0);

/** Uniform white noise in [-amplitude, amplitude), the same for the same seed. */
std::vector<float> noise(int64_t frames, double amplitude, uint32_t seed);

/** A drum pattern in 4/4 at bpm: a kick on every beat, a snare on beats 2 and 4, a hi-hat on every
    eighth note; the first kick sounds at firstBeat seconds. The same for the same seed. */
std::vector<float> drumPattern(double sampleRate, double bpm, double seconds, uint32_t seed, double firstBeat = 0.0);

/** A WAV file of the channels (all of one length) at bits per sample (32: float), with a smpl loop
    when given (end exclusive here, stored inclusive). */
std::filesystem::path writeWav(const std::filesystem::path& file, const std::vector<std::vector<float>>& channels,
                               double sampleRate = 44100.0, int bits = 16,
                               std::optional<std::pair<int64_t, int64_t>> loop = std::nullopt);
} // namespace quillmere::synth
