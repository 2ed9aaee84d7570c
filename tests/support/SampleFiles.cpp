/*
 * Writes audio fixtures through JUCE's WAV and AIFF writers, and turns a file loaded by
 * AudioFileService into an export item.
 */
#include "support/SampleFiles.h"

#include "engine/io/AudioFileService.h"

#include <memory>
#include <stdexcept>

namespace quillmere::test
{
void writeSampleFile(const std::filesystem::path& file, const std::vector<std::vector<float>>& channels,
                     double sampleRate, int bits, const juce::StringPairArray& metadata, bool aiff)
{
    std::unique_ptr<juce::AudioFormat> format;
    if (aiff)
        format = std::make_unique<juce::AiffAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    const juce::File target(juce::String::fromUTF8(file.c_str()));
    // Deleted first, since JUCE's FileOutputStream appends to an existing file.
    target.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(target);
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format->createWriterFor(stream.get(), sampleRate, static_cast<unsigned>(channels.size()), bits, metadata, 0));
    if (writer == nullptr)
        throw std::runtime_error("test fixture: no writer");
    // The writer now owns the stream; it is released only once a writer exists, so a failed
    // creation still frees it.
    stream.release();

    std::vector<const float*> pointers;
    for (const auto& channel : channels)
        pointers.push_back(channel.data());
    const auto frames = channels.empty() ? 0 : static_cast<int>(channels.front().size());
    if (! writer->writeFromFloatArrays(pointers.data(), static_cast<int>(pointers.size()), frames))
        throw std::runtime_error("test fixture: write failed");
}

ExportItem loadedItem(const std::filesystem::path& file, int64_t loopStart, int64_t loopEnd)
{
    EditorState state;
    state.source = AudioFileService::load(file);
    const auto frames = state.source->frameCount();
    // The whole range with the loop bounds inside it; the defaults of 0 and 0 leave hasLoop false.
    state.model = {0, loopStart, loopEnd, frames};
    state.hasLoop = loopEnd > loopStart;
    return ExportItem::from(state);
}
} // namespace quillmere::test
