/*
 * Tests VelocityRecognition::inspect. For one audio file it reads a root key, a single velocity
 * and a velocity range from WAV smpl and inst chunks, an AIFF INST chunk and tokens in the file
 * name. Files are built byte by byte with the support helpers, and once through JUCE's own WAV
 * writer, so both hand-built and library-written metadata are covered. Each result field is
 * optional and left empty when it is missing, out of range or unreadable.
 */
#include "instrument/VelocityRecognition.h"

#include "support/ContainerBytes.h"
#include "support/TempFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <utility>

namespace quillmere
{
namespace
{
test::Bytes wavSmpl(uint32_t unityNote)
{
    return test::chunk("smpl", test::smplPayload({}, unityNote), false);
}

test::Bytes wavInst(int8_t root, int8_t low, int8_t high, int8_t lowVelocity, int8_t highVelocity)
{
    return test::chunk("inst", test::wavInstrument(root, low, high, lowVelocity, highVelocity), false);
}

test::Bytes aiffInst(int8_t root, int8_t low, int8_t high, int8_t lowVelocity, int8_t highVelocity)
{
    return test::chunk("INST", test::aiffInstrumentZone(root, low, high, lowVelocity, highVelocity), true);
}

/** A WAV written by JUCE's own writer with the given metadata. */
void writeWithJuce(const std::filesystem::path& file, const juce::StringPairArray& metadata)
{
    juce::WavAudioFormat format;
    auto stream = std::make_unique<juce::FileOutputStream>(juce::File(file.string()));
    ASSERT_TRUE(stream->openedOk());
    // When createWriterFor succeeds the writer owns the stream, which is why it is released below.
    // The writer finishes the file when it is destroyed at the end of this function.
    std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(stream.get(), 44100.0, 1, 16, metadata, 0));
    ASSERT_NE(writer, nullptr);
    stream.release();
    juce::AudioBuffer<float> silence(1, 32);
    silence.clear();
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(silence, 0, 32));
}
} // namespace

TEST(VelocityRecognitionTest, ReadsRootAndVelocityFromMetadataAndName)
{
    test::TempFolder folder;
    using Range = std::optional<std::pair<int, int>>;
    const struct
    {
        const char* file;
        bool aiff;
        std::vector<test::Bytes> chunks;
        std::optional<int> root;
        std::optional<int> velocity;
        Range range;
    } cases[] = {
        {"Piano_C3_v64.wav", false, {}, 60, 64, std::nullopt},
        {"Piano_C3_V0.wav", false, {}, 60, std::nullopt, std::nullopt},
        {"Piano_C3_V128.wav", false, {}, 60, std::nullopt, std::nullopt},
        {"Piano-V127.wav", false, {}, std::nullopt, 127, std::nullopt},
        {"Piano_V64x_V32.wav", false, {}, std::nullopt, 32, std::nullopt},
        {"PianoV64.wav", false, {}, std::nullopt, std::nullopt, std::nullopt},
        {"Piano_D3.wav", false, {wavSmpl(45)}, 45, std::nullopt, std::nullopt},
        {"Piano_D3.wav", false, {wavSmpl(200)}, 62, std::nullopt, std::nullopt},
        {"Piano.wav", false, {wavInst(50, 40, 60, 1, 90)}, 50, std::nullopt, Range({1, 90})},
        {"Piano.wav", false, {wavInst(50, 40, 60, 90, 10)}, 50, std::nullopt, std::nullopt},
        {"Piano.wav", false, {wavInst(50, 40, 60, -1, 10)}, 50, std::nullopt, std::nullopt},
        {"Harp_v100.aif", true, {aiffInst(67, 60, 70, 64, 127)}, 67, 100, Range({64, 127})},
        {"Harp_E2.aif", true, {}, 52, std::nullopt, std::nullopt},
    };
    // A velocity token is V or v with 1..127 after _ or -: V0 and V128 are refused, V64x is
    // skipped in favour of the later V32, and PianoV64 has no separate token. A smpl unity note of
    // 45 wins over the name's D3, while 200 is out of range and the name gives 62. An inst range
    // is kept at 1..90, but a reversed 90..10 and -1 are refused. E2 gives 52.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        const auto file = folder / c.file;
        // The aiff flag picks the container; the chunks go in unchanged.
        test::writeFile(file, c.aiff ? test::pcmAiff(1, 16, c.chunks) : test::pcmWav(1, 16, c.chunks));
        const auto result = VelocityRecognition::inspect(file);
        EXPECT_EQ(result.root, c.root);
        EXPECT_EQ(result.velocity, c.velocity);
        EXPECT_EQ(result.velocityRange, c.range);
    }
}

TEST(VelocityRecognitionTest, ReadsWhatJuceWrote)
{
    test::TempFolder folder;
    juce::StringPairArray metadata;
    // The unity note 72 wins over the A2 in the name, while the velocity still comes from V50 and
    // the range from LowVelocity and HighVelocity.
    metadata.set("MidiUnityNote", "72");
    metadata.set("LowNote", "70");
    metadata.set("HighNote", "74");
    metadata.set("LowVelocity", "33");
    metadata.set("HighVelocity", "66");
    const auto file = folder / "Choir_A2_V50.wav";
    writeWithJuce(file, metadata);

    const auto result = VelocityRecognition::inspect(file);
    EXPECT_EQ(result.root, 72);
    EXPECT_EQ(result.velocity, 50);
    EXPECT_EQ(result.velocityRange, std::make_pair(33, 66));
}

TEST(VelocityRecognitionTest, UnreadableFilesYieldNothing)
{
    test::TempFolder folder;
    const auto text = folder / "Piano_C3_V64.wav";
    std::ofstream(text) << "not audio";
    // A text file, a missing path and a directory all give empty results rather than an exception.
    for (const auto& file : {text, folder / "Missing_C3_V64.wav", folder.path()})
    {
        SCOPED_TRACE(file.string());
        const auto result = VelocityRecognition::inspect(file);
        EXPECT_FALSE(result.root);
        EXPECT_FALSE(result.velocity);
        EXPECT_FALSE(result.velocityRange);
    }
}
} // namespace quillmere
