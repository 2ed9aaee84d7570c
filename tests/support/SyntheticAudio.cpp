/*
 * Synthesises float test signals and turns them into an AudioAsset or a WAV file. sine builds on
 * synthesise, and drumPattern mixes noise-based and swept-sine voices into one buffer. makeAsset
 * moves the channels into an asset and builds its overview. writeWav hands the channels to JUCE's
 * WAV writer, with smpl loop metadata when a loop is given.
 */
#include "support/SyntheticAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>

namespace quillmere::synth
{
harrowgleam::AudioAsset makeAsset(double sampleRate, std::vector<std::vector<float>> channels)
{
    harrowgleam::AudioAsset asset;
    asset.name = "synthetic.wav";
    asset.sampleRate = sampleRate;
    asset.channels = std::move(channels);
    // The overview is built after the channels are moved in, so it reflects them.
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
    // The mt19937 sequence is fixed by the standard for each seed. How uniform_real_distribution
    // maps it is left to each standard library.
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> uniform(-amplitude, amplitude);
    std::vector<float> samples(static_cast<size_t>(frames));
    for (auto& sample : samples)
        sample = static_cast<float>(uniform(generator));
    return samples;
}

std::vector<float> drumPattern(double sampleRate, double bpm, double seconds, uint32_t seed, double firstBeat)
{
    const auto frames = static_cast<int64_t>(sampleRate * seconds);
    // The noise is generated once over the whole length and indexed by absolute frame. Overlapping
    // snares and hats therefore read the same hiss values.
    const auto hiss = noise(frames, 1.0, seed);
    std::vector<float> samples(static_cast<size_t>(frames), 0.0f);
    // The beat length in seconds, e.g. 120 bpm gives 0.5 s.
    const auto beat = 60.0 / bpm;
    const auto add = [&](double at, double length, const std::function<double(double, int64_t)>& voice)
    {
        // The onset is rounded to the nearest frame and clamped at 0. The end is clamped to the
        // buffer length, so a voice near the end is cut short and each voice is added into the
        // mix.
        const auto first = std::max<int64_t>(0, static_cast<int64_t>(std::llround(at * sampleRate)));
        const auto last = std::min(frames, first + static_cast<int64_t>(length * sampleRate));
        for (auto i = first; i < last; ++i)
            samples[static_cast<size_t>(i)] +=
                static_cast<float>(voice(static_cast<double>(i - first) / sampleRate, i));
    };
    const auto kick = [](double t, int64_t)
    {
        // The phase's derivative gives an instantaneous frequency of 50 + 100·exp(−t/0.03) Hz. The
        // pitch sweeps from 150 Hz down toward 50 Hz while the level decays with a 0.15 s time
        // constant.
        const auto phase = 2.0 * std::numbers::pi * (50.0 * t + 100.0 * 0.03 * (1.0 - std::exp(-t / 0.03)));
        return 0.7 * std::sin(phase) * std::exp(-t / 0.15);
    };
    const auto snare = [&](double t, int64_t i)
    {
        return (0.15 * hiss[static_cast<size_t>(i)] + 0.1 * std::sin(2.0 * std::numbers::pi * 190.0 * t)) *
               std::exp(-t / 0.08);
    };
    const auto hat = [&](double t, int64_t i)
    {
        // The first difference of the noise favours high frequencies. At frame 0 the previous
        // value counts as 0.
        const auto bright = hiss[static_cast<size_t>(i)] - (i > 0 ? hiss[static_cast<size_t>(i - 1)] : 0.0f);
        return 0.12 * bright * std::exp(-t / 0.02);
    };

    // A beat is generated as long as its onset falls before the end. Odd n gives beats 2 and 4. At
    // 120 bpm, 2 s and firstBeat 0: kicks at 0, 0.5, 1 and 1.5 s, snares at 0.5 and 1.5 s, hats
    // every 0.25 s.
    for (int64_t n = 0; firstBeat + static_cast<double>(n) * beat < seconds; ++n)
    {
        const auto at = firstBeat + static_cast<double>(n) * beat;
        add(at, 0.5, kick);
        if (n % 2 == 1)
            add(at, 0.3, snare);
        add(at, 0.1, hat);
        add(at + beat / 2.0, 0.1, hat);
    }
    return samples;
}

std::filesystem::path writeWav(const std::filesystem::path& file, const std::vector<std::vector<float>>& channels,
                               double sampleRate, int bits, std::optional<std::pair<int64_t, int64_t>> loop)
{
    juce::StringPairArray metadata;
    // The caller's end is exclusive and the smpl chunk's is inclusive. A loop (0, 1000) is
    // therefore stored with Loop0End 999.
    if (loop)
    {
        metadata.set("NumSampleLoops", "1");
        metadata.set("Loop0Start", juce::String(loop->first));
        metadata.set("Loop0End", juce::String(loop->second - 1));
        metadata.set("Loop0Type", "0");
    }
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream>(juce::File(file.string()));
    const auto count = static_cast<int>(channels.size());
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), sampleRate, static_cast<unsigned>(count), bits, metadata, 0));
    if (writer == nullptr)
        throw std::runtime_error("cannot write test WAV " + file.string());
    // The writer owns the stream only once createWriterFor has succeeded. Releasing only after
    // that check means a failed creation still frees the stream through the unique_ptr.
    stream.release();
    // The frame count comes from the first channel. Every channel must hold at least that many
    // samples, because copyFrom reads frames from each.
    const auto frames = channels.empty() ? 0 : static_cast<int>(channels.front().size());
    juce::AudioBuffer<float> buffer(count, frames);
    for (int c = 0; c < count; ++c)
        buffer.copyFrom(c, 0, channels[static_cast<size_t>(c)].data(), frames);
    // The file is finished when the writer is destroyed on return, which lets it complete the
    // header.
    if (! writer->writeFromAudioSampleBuffer(buffer, 0, frames))
        throw std::runtime_error("cannot write test WAV " + file.string());
    return file;
}
} // namespace quillmere::synth
