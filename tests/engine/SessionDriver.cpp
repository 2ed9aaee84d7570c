#include "SessionDriver.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace quillmere::test
{
std::filesystem::path writeToneWav(const std::filesystem::path& file, int frames, std::optional<std::pair<int, int>> loop)
{
    juce::StringPairArray metadata;
    if (loop)
    {
        metadata.set("NumSampleLoops", "1");
        metadata.set("Loop0Start", juce::String(loop->first));
        metadata.set("Loop0End", juce::String(loop->second - 1)); // smpl ends are inclusive
        metadata.set("Loop0Type", "0");
    }
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream>(juce::File(file.string()));
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), 44100.0, 1, 16, metadata, 0));
    if (writer == nullptr)
        throw std::runtime_error("cannot write test WAV");
    stream.release();
    juce::AudioBuffer<float> buffer(1, frames);
    for (int i = 0; i < frames; ++i)
        buffer.setSample(0, i, 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * i / 100.0)));
    writer->writeFromAudioSampleBuffer(buffer, 0, frames);
    return file;
}
}
