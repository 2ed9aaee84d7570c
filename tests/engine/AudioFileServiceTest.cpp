/*
 * Tests how AudioFileService loads WAV, AIFF and AIFF-C files. The decoded samples are checked
 * against sox. Refusals of unsupported or damaged input are checked by their exact message, and so
 * are the decoded-size limit, non-finite samples, block-wise and multi-threaded decoding, overview
 * levels, a source changed mid-load, and the SHA-256 fingerprint against sha256sum. Loop and bound
 * metadata, tempo precedence, and metadata guards checked before the decoder reads the file are
 * tested too. Files are built byte by byte with the ContainerBytes helpers, or synthesised by sox,
 * in a temporary folder. loadRefusal turns each outcome into a string, so case tables compare one
 * value.
 */
#include "engine/io/AudioFileService.h"

#include "support/ContainerBytes.h"
#include "support/RunCommand.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <stdexcept>

namespace quillmere
{
namespace
{
using namespace quillmere::test;

// Paths go into shell command lines, so they are quoted to keep spaces and other special
// characters from splitting them.
std::string quoted(const std::filesystem::path& file)
{
    return shellQuoted(file.string());
}

// A fatal assertion inside this helper ends only the helper, not its caller, but it still fails
// the test and prints sox's output.
void sox(const std::string& arguments)
{
    const auto result = runCommand("sox " + arguments);
    ASSERT_EQ(result.status, 0) << "sox " << arguments << "\n" << result.output;
}

/** Interleaved floats as sox decodes the file: a decoder that shares no code with ours. */
std::vector<float> soxDecode(const std::filesystem::path& file, const std::filesystem::path& raw)
{
    // -t f32 writes headerless interleaved 32-bit floats, so the count is the file size over four:
    // 2000 stereo frames give 16000 bytes, which is 4000 floats.
    sox(quoted(file) + " -t f32 " + quoted(raw));
    std::ifstream in(raw, std::ios::binary);
    std::vector<float> samples(std::filesystem::file_size(raw) / sizeof(float));
    in.read(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
    return samples;
}

// Returns the runtime_error message, or "(loaded)" when load succeeds, so each case compares one
// string; exceptions of other types propagate, and hook is passed on to load unchanged.
std::string loadRefusal(const std::filesystem::path& file, const std::function<void()>& hook = {})
{
    try
    {
        AudioFileService::load(file, hook);
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return "(loaded)";
}

/** A 32-bit float WAV of the given interleaved samples. */
Bytes floatWav(uint16_t channels, const std::vector<float>& samples, const std::vector<Bytes>& extra = {})
{
    // Each float's bit pattern is copied out with memcpy and written little-endian, the byte order
    // of WAV sample data.
    Bytes data;
    for (const auto value : samples)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        putLE32(data, bits);
    }
    // Format tag 3 is IEEE float; any extra chunks go between fmt and data.
    std::vector<Bytes> chunks{chunk("fmt ", wavFormat(3, channels, 48000, 32), false)};
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    chunks.push_back(chunk("data", data, false));
    return container("RIFF", "WAVE", chunks);
}

class AudioFileServiceTest : public ::testing::Test
{
protected:
    // A name already written is overwritten, which the case loops rely on when they reuse the
    // default "sample.wav".
    std::filesystem::path write(const Bytes& bytes, const std::string& name = "sample.wav")
    {
        const auto file = folder / name;
        writeFile(file, bytes);
        return file;
    }

    TempFolder folder;
};

TEST_F(AudioFileServiceTest, DecodesLikeAnIndependentDecoder)
{
    // 600 little-endian 16-bit values, that is 300 stereo frames; i * 977 % 65536 - 32768 spreads
    // them over the signed range, e.g. i = 1 gives 977 - 32768 = -31791.
    Bytes sowt;
    for (int i = 0; i < 2 * 300; ++i)
        putLE16(sowt, uint16_t(int16_t((i * 977) % 65536 - 32768)));
    Bytes version;
    // Payload of the FVER chunk that the AIFF-C file carries ahead of COMM.
    putBE32(version, 0xA2805140);
    writeFile(folder / "sowt.aifc",
              container("FORM", "AIFC",
                        {chunk("FVER", version, true), chunk("COMM", aiffCommon(2, 300, 16, 22050, "sowt"), true),
                         chunk("SSND", aiffSound(sowt), true)}));

    struct Case
    {
        const char* file;
        const char* soxOptions; // empty: the file is made above
        Container container;
        uint32_t bits;
        size_t channels;
    };
    const Case cases[] = {
        {"u8.wav", "-c 1 -b 8", Container::wav, 8, 1},
        {"s16.wav", "-c 2 -b 16", Container::wav, 16, 2},
        {"s24.wav", "-c 1 -b 24", Container::wav, 24, 1},
        {"s32.wav", "-c 2 -b 32 -e signed-integer", Container::wav, 32, 2},
        {"f32.wav", "-c 2 -b 32 -e floating-point", Container::wav, 32, 2},
        {"s8.aiff", "-c 1 -b 8", Container::aiff, 8, 1},
        {"s16.aiff", "-c 2 -b 16", Container::aiff, 16, 2},
        {"s24.aiff", "-c 2 -b 24", Container::aiff, 24, 2},
        {"s32.aiff", "-c 1 -b 32", Container::aiff, 32, 1},
        {"none.aifc", "-c 2 -b 16", Container::aiffc, 16, 2},
        {"fl32.aifc", "-c 1 -b 32 -e floating-point", Container::aiffc, 32, 1},
        {"sowt.aifc", "", Container::aiffc, 16, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        const auto file = folder / c.file;
        // Every case but sowt.aifc is synthesised by sox: -n is a null input, -D turns dither off,
        // and 2000s asks for 2000 frames at 48 kHz in the sample format of the case's options.
        if (*c.soxOptions != 0)
            sox("-D -n -r 48000 " + std::string(c.soxOptions) + " " + quoted(file) +
                " synth 2000s sine 440 sine 1234 gain -1");
        // The reference is decoded into one raw file that each case overwrites.
        const auto reference = soxDecode(file, folder / "reference.f32");

        const auto model = AudioFileService::load(file);
        EXPECT_EQ(model->container, c.container);
        EXPECT_EQ(model->bitsPerSample, c.bits);
        EXPECT_EQ(model->path, file);
        EXPECT_EQ(model->asset->name, c.file);
        ASSERT_EQ(model->asset->channels.size(), c.channels);
        // The frame count times the channel count must equal the interleaved count: 2000 × 2 =
        // 4000 for a stereo case.
        ASSERT_EQ(size_t(model->frameCount()) * c.channels, reference.size());
        size_t mismatches = 0;
        // Interleaved sample i belongs to channel i % channels at frame i / channels; stereo i = 5
        // is channel 1, frame 2. Differences above 1e-6 count as mismatches.
        for (size_t i = 0; i < reference.size(); ++i)
            if (std::abs(model->asset->channels[i % c.channels][i / c.channels] - reference[i]) > 1e-6f)
                ++mismatches;
        EXPECT_EQ(mismatches, 0u);
        EXPECT_FALSE(model->asset->overview.empty());
        EXPECT_TRUE(model->warning.empty());
    }
}

TEST_F(AudioFileServiceTest, RefusesWhatItCannotHold)
{
    // Three channels, an empty data chunk and a zero sample rate are all refused with the same
    // message.
    const auto threeChannels = container(
        "RIFF", "WAVE", {chunk("fmt ", wavFormat(1, 3, 44100, 16), false), chunk("data", Bytes(60, 0), false)});
    const auto noFrames =
        container("RIFF", "WAVE", {chunk("fmt ", wavFormat(1, 2, 44100, 16), false), chunk("data", {}, false)});
    auto zeroRate = wavFormat(1, 1, 0, 16);
    const auto zeroRateWav =
        container("RIFF", "WAVE", {chunk("fmt ", zeroRate, false), chunk("data", Bytes(8, 0), false)});
    const std::string unsupported = "Unsupported or damaged audio. Use mono/stereo WAV, AIFF or uncompressed AIFF-C.";
    EXPECT_EQ(loadRefusal(write(threeChannels)), unsupported);
    EXPECT_EQ(loadRefusal(write(noFrames)), unsupported);
    EXPECT_EQ(loadRefusal(write(zeroRateWav)), unsupported);

    // Formats the decoder would misread as integer PCM.
    const auto mulaw = container(
        "RIFF", "WAVE", {chunk("fmt ", wavFormat(7, 1, 8000, 8), false), chunk("data", Bytes(8, 0x7F), false)});
    // Format tag 1 with 12 bits per sample, and format tag 3 with 16 bits, would both be read
    // wrongly as ordinary PCM.
    const auto twelveBit = container(
        "RIFF", "WAVE", {chunk("fmt ", wavFormat(1, 2, 44100, 12), false), chunk("data", Bytes(12, 0), false)});
    const auto float16 = container(
        "RIFF", "WAVE", {chunk("fmt ", wavFormat(3, 1, 44100, 16), false), chunk("data", Bytes(8, 0), false)});
    EXPECT_EQ(loadRefusal(write(mulaw)), unsupported);
    EXPECT_EQ(loadRefusal(write(twelveBit)), unsupported);
    EXPECT_EQ(loadRefusal(write(float16)), unsupported);
    // A missing file and a four-byte file fail earlier, each with its own message rather than the
    // general one.
    EXPECT_EQ(loadRefusal(folder / "missing.wav"), "Cannot read source file");
    EXPECT_EQ(loadRefusal(write(Bytes(4, 0))), "Truncated audio header");
}

TEST_F(AudioFileServiceTest, StereoFrameLimitIsHalfAGibibyteOfFloats)
{
    // Sparse 8-bit stereo files: 67,108,864 frames load, one frame more is refused before decoding.
    const auto sparseWav = [this](uint32_t frames)
    {
        // 8-bit stereo takes two bytes a frame, so 67,108,864 frames are 128 MiB of file but
        // 67,108,864 × 2 channels × 4-byte floats = 512 MiB decoded.
        const uint32_t dataSize = frames * 2;
        // The data chunk header is appended by hand so the 128 MiB payload is never built in
        // memory.
        Bytes head = container("RIFF", "WAVE", {chunk("fmt ", wavFormat(1, 2, 44100, 8), false)});
        putText(head, "data");
        putLE32(head, dataSize);
        const uint64_t total = head.size() + uint64_t(dataSize);
        // The RIFF size excludes the 8 bytes of "RIFF" and the size field itself; it is patched
        // little-endian into bytes 4 to 7.
        const auto riffSize = uint32_t(total - 8);
        for (int i = 0; i < 4; ++i)
            head[size_t(4 + i)] = uint8_t(riffSize >> (8 * i));
        const auto file = write(head, "limit-" + std::to_string(frames) + ".wav");
        // Extends the file with zero bytes up to the size the headers declare.
        std::filesystem::resize_file(file, total);
        return file;
    };
    // 512 MiB over 2 channels × 4 bytes per float is 536,870,912 / 8 = 67,108,864 frames.
    EXPECT_EQ(AudioFileService::maxFrames(2), 67108864);
    EXPECT_EQ(loadRefusal(sparseWav(67108865)), "File exceeds the 512 MiB decoded-audio limit.");

    const auto model = AudioFileService::load(sparseWav(67108864));
    EXPECT_EQ(model->frameCount(), 67108864);
    // Checking the second channel's length shows that both channels were filled to the limit.
    EXPECT_EQ(model->asset->channels[1].size(), 67108864u);
}

TEST_F(AudioFileServiceTest, NonFiniteSamplesBecomeSilence)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Stereo frames (0.5, NaN), (-inf, inf) and (-0.25, 2.0) split into channel 0 {0.5, -inf,
    // -0.25} and channel 1 {NaN, inf, 2.0}; only the non-finite values become 0.
    const auto model = AudioFileService::load(write(floatWav(2, {0.5f, nan, -inf, inf, -0.25f, 2.0f})));
    EXPECT_EQ(model->asset->channels[0], (std::vector<float>{0.5f, 0.0f, -0.25f}));
    EXPECT_EQ(model->asset->channels[1], (std::vector<float>{0.0f, 0.0f, 2.0f}));
    EXPECT_EQ(model->asset->sampleRate, 48000.0);
    // overview.back() is the coarsest level; its first entry's max of 2.0 shows that samples above
    // full scale are kept, not clipped.
    EXPECT_EQ(model->asset->overview.back().front().max, 2.0f);
}

TEST_F(AudioFileServiceTest, DecodesAcrossBlocksAndBuildsEveryOverviewLevel)
{
    // One frame more than a block, so the second block holds a single frame: the assertions below
    // put the block boundary at frame 65536.
    const int frames = AudioFileService::decodeBlockFrames + 1;
    Bytes data;
    for (int i = 0; i < frames; ++i)
        putLE16(data, uint16_t(i % 32768));
    const auto model = AudioFileService::load(write(
        container("RIFF", "WAVE", {chunk("fmt ", wavFormat(1, 1, 44100, 16), false), chunk("data", data, false)})));

    ASSERT_EQ(model->frameCount(), frames);
    const auto& samples = model->asset->channels[0];
    EXPECT_EQ(samples[32767], 32767.0f / 32768.0f);
    EXPECT_EQ(samples[65535], 32767.0f / 32768.0f); // last frame of the first block
    EXPECT_EQ(samples[65536], 0.0f);                // the second block's single frame

    // Each level after the first has ceil(n / 2) entries of the level before, down to one: 257,
    // 129, 65, …, 3, 2, 1.
    const size_t expected[] = {257, 129, 65, 33, 17, 9, 5, 3, 2, 1};
    ASSERT_EQ(model->asset->overview.size(), std::size(expected));
    for (size_t level = 0; level < std::size(expected); ++level)
        EXPECT_EQ(model->asset->overview[level].size(), expected[level]) << "level " << level;
}

TEST_F(AudioFileServiceTest, LongFilesDecodeTheSameOnSeveralThreads)
{
    // Long enough to be split into ranges; every frame carries its own index, so a range decoded into
    // the wrong place, or twice, shows.
    const int frames = (1 << 24) + 12345;
    Bytes data;
    data.reserve(size_t(frames) * 4);
    for (int i = 0; i < frames; ++i)
    {
        // Channel 0 holds the low 15 bits of the index and channel 1 the next 15 bits, both
        // non-negative; e.g. i = 40000 stores 7232 and 1, and 7232 | 1 << 15 = 40000.
        putLE16(data, uint16_t(i & 0x7fff));
        putLE16(data, uint16_t((i >> 15) & 0x7fff));
    }
    // The ranges after the first are read by decoders shown the audio alone; metadata chunks around
    // the audio must not move it.
    Bytes info = {'I', 'N', 'F', 'O', 'I', 'A', 'R', 'T', 3, 0, 0, 0, 'A', 'r', 't', 0};
    // The second layout puts LIST, smpl, JUNK and inst chunks before the data and a LIST after it,
    // so the audio starts at a different offset than in the plain layout.
    const std::vector<Bytes> chunkLists[] = {
        {chunk("fmt ", wavFormat(1, 2, 44100, 16), false), chunk("data", data, false)},
        {chunk("LIST", info, false), chunk("smpl", smplPayload({{0, 100, 199, 0}}), false),
         chunk("fmt ", wavFormat(1, 2, 44100, 16), false), chunk("JUNK", Bytes(6, 0), false),
         chunk("inst", Bytes(20, 1), false), chunk("data", data, false), chunk("LIST", info, false)},
    };
    for (const auto& chunks : chunkLists)
    {
        SCOPED_TRACE(chunks.size());
        const auto model = AudioFileService::load(write(container("RIFF", "WAVE", chunks)));

        ASSERT_EQ(model->frameCount(), frames);
        const auto& low = model->asset->channels[0];
        const auto& high = model->asset->channels[1];
        for (int i = 0; i < frames; ++i)
        {
            // Multiplying each sample by 32768 gives back the stored 15-bit integer, and the two
            // halves rebuild the frame index.
            const auto index =
                int(std::lround(low[size_t(i)] * 32768.0f)) | int(std::lround(high[size_t(i)] * 32768.0f)) << 15;
            // ASSERT stops at the first wrong frame rather than reporting millions.
            ASSERT_EQ(index, i);
        }
    }
}

TEST_F(AudioFileServiceTest, SourceChangedWhileLoadingIsRefused)
{
    // The hook runs while the load is in progress; rewriting the file then, with 101 frames
    // instead of 100, must be caught.
    const auto file = write(pcmWav(1, 100));
    const auto rewrite = [&] { writeFile(file, pcmWav(1, 101)); };
    EXPECT_EQ(loadRefusal(file, rewrite), "Source changed while loading. Open it again.");

    bool called = false;
    // A hook that changes nothing lets the load succeed, and called shows the hook ran.
    EXPECT_EQ(loadRefusal(file, [&] { called = true; }), "(loaded)");
    EXPECT_TRUE(called);
}

TEST_F(AudioFileServiceTest, FingerprintIsTheSha256OfTheWholeFile)
{
    const auto file = write(pcmWav(2, 1000));
    // sha256sum prints the hex digest first, so the first 64 characters are the digest.
    const auto sum = runCommand("sha256sum " + quoted(file)).output;
    EXPECT_EQ(AudioFileService::fingerprint(file), sum.substr(0, 64));
    EXPECT_EQ(AudioFileService::load(file)->fingerprint, sum.substr(0, 64));

    // Files of 4 MiB and more are read ahead on a helper thread, a megabyte at a time through a ring
    // of four: the first of these fills the ring once, the second wraps around it with a short tail.
    for (const size_t size : {size_t(4) << 20, (size_t(9) << 20) + 3})
    {
        SCOPED_TRACE(size);
        Bytes bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
        const auto large = write(bytes, "large.bin");
        EXPECT_EQ(AudioFileService::fingerprint(large), runCommand("sha256sum " + quoted(large)).output.substr(0, 64));
    }

    // A missing file must throw the same message that load gives.
    try
    {
        AudioFileService::fingerprint(folder / "missing.wav");
        ADD_FAILURE() << "a missing file was fingerprinted";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Cannot read source file");
    }
}

TEST_F(AudioFileServiceTest, OwnStartAndEndMustEncloseTheLoopWithinTheFile)
{
    // A qlmr chunk with one Start/End pair; the other loopRecord arguments stay fixed.
    const auto record = [](int64_t start, int64_t end) {
        return chunk("qlmr", loopRecord(2, 0, 0, {{start, end}}), false);
    };
    const auto loop = chunk("smpl", smplPayload({{0, 20, 59, 0}}), false); // Loop Start 20, Loop End 60
    // Differs from loop only in its first field; the last case expects it still to limit Start and
    // End.
    const auto oddLoop = chunk("smpl", smplPayload({{1, 20, 59, 0}}), false);
    const std::string refused = "Quillmere Start/End do not enclose the loop within this file";
    struct Case
    {
        const char* name;
        std::vector<Bytes> chunks;
        std::string outcome;
    };
    // With 100 frames, End may be at most 100; with the loop at 20 to 60, Start must be at most 20
    // and End at least 60.
    const Case cases[] = {
        {"End at the frame count", {record(0, 100)}, "(loaded)"},
        {"End beyond the frame count", {record(0, 101)}, refused},
        {"enclosing the loop exactly", {loop, record(20, 60)}, "(loaded)"},
        {"Start after Loop Start", {loop, record(21, 60)}, refused},
        {"End before Loop End", {loop, record(20, 59)}, refused},
        {"a loop that is not applicable still counts", {oddLoop, record(21, 60)}, refused},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loadRefusal(write(pcmWav(1, 100, c.chunks))), c.outcome);
    }

    // Bounds 10 to 90 enclose the loop, so they load as given. The loop end reads 60 for the smpl
    // value 59.
    const auto model = AudioFileService::load(write(pcmWav(1, 100, {loop, record(10, 90)})));
    EXPECT_EQ(model->bounds, (std::pair<int64_t, int64_t>{10, 90}));
    EXPECT_EQ(model->crossfade, (CrossfadeSettings{0, CrossfadeCurve::linear, 1}));
    ASSERT_TRUE(model->embeddedLoop);
    EXPECT_TRUE(model->embeddedLoop->applicable);
    EXPECT_EQ(model->embeddedLoop->end, 60);
}

TEST_F(AudioFileServiceTest, LoopOutsideTheAudioIsKeptButNotApplicable)
{
    const std::string outside = "Embedded loop lies outside audio bounds; original values retained, not applied.";
    struct Case
    {
        const char* name;
        Bytes bytes;
        int64_t start;
        int64_t end;
    };
    // Marker 1 sits at frame 80 and marker 2 at frame 30, so the instrument loops built below run
    // from 80 back to 30, or from 80 to 80.
    const auto markers = chunk("MARK", aiffMarkers({{1, 80, ""}, {2, 30, ""}}), true);
    // smpl's inclusive end of 100 becomes 101, past the 100 frames; only the first of the two
    // loops is reported.
    const Case cases[] = {
        {"smpl ends after the audio, second loop too",
         pcmWav(1, 100, {chunk("smpl", smplPayload({{0, 50, 100, 0}, {0, 1, 2, 0}}), false)}), 50, 101},
        {"AIFF end marker before the begin marker",
         pcmAiff(1, 100, {markers, chunk("INST", aiffInstrument(1, 1, 2), true)}), 80, 30},
        {"AIFF empty loop", pcmAiff(1, 100, {markers, chunk("INST", aiffInstrument(1, 1, 1), true)}), 80, 80},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto model = AudioFileService::load(write(c.bytes));
        ASSERT_TRUE(model->embeddedLoop);
        EXPECT_FALSE(model->embeddedLoop->applicable);
        EXPECT_EQ(model->embeddedLoop->start, c.start);
        EXPECT_EQ(model->embeddedLoop->end, c.end);
        EXPECT_EQ(model->warning, outside);
    }

    // 0 to 99 inclusive ends at 100, exactly the frame count, so the loop applies and no warning
    // is set.
    const auto inside =
        AudioFileService::load(write(pcmWav(1, 100, {chunk("smpl", smplPayload({{0, 0, 99, 0}}), false)})));
    EXPECT_TRUE(inside->embeddedLoop->applicable);
    EXPECT_TRUE(inside->warning.empty());
}

TEST_F(AudioFileServiceTest, TempoComesFromTheOwnRecordThenAcidThenTheTempoTag)
{
    // The tempo is written as a little-endian float after 20 zero bytes.
    const auto acid = [](float bpm)
    {
        Bytes payload(20, 0);
        uint32_t bits;
        std::memcpy(&bits, &bpm, sizeof bits);
        putLE32(payload, bits);
        return chunk("acid", payload, false);
    };
    std::string xml = "<BWFXML><ASWG><tempo>140.5</tempo></ASWG></BWFXML>";
    const auto ixml = chunk("iXML", Bytes(xml.begin(), xml.end()), false);
    // The own record's 99500 reads as 99.5 bpm.
    const auto record = chunk("qlmr", loopRecord(3, 0, 0, {{0, 10}}, 99500), false);
    struct Case
    {
        const char* name;
        std::vector<Bytes> chunks;
        std::optional<double> bpm;
    };
    // An acid tempo of 999 is taken; 0 and 1000 are passed over for the tempo tag, or give no
    // tempo when none follows. The own record wins over acid.
    const Case cases[] = {
        {"acid 128", {acid(128.0f)}, 128.0},
        {"acid 0 falls back to the tempo tag", {acid(0.0f), ixml}, 140.5},
        {"acid 1000 falls back to the tempo tag", {acid(1000.0f), ixml}, 140.5},
        {"acid 999", {acid(999.0f)}, 999.0},
        {"acid 0 alone", {acid(0.0f)}, std::nullopt},
        {"own record first", {acid(128.0f), record}, 99.5},
        {"nothing", {}, std::nullopt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AudioFileService::load(write(pcmWav(1, 10, c.chunks)))->bpm, c.bpm);
    }
}

TEST_F(AudioFileServiceTest, MetadataTheDecoderWouldReadPastIsRefusedBeforeItSeesTheFile)
{
    // Found by fuzzing: a 26-byte COMT chunk that declares 56,449 comments. JUCE believed the count and
    // built about 170,000 metadata entries from the bytes after the chunk before accepting the file.
    const Bytes fuzzed = {0x46, 0x4f, 0x52, 0x4d, 0x00, 0x00, 0x00, 0x56, 0x41, 0x49, 0x46, 0x46, 0x43, 0x4f,
                          0x4d, 0x54, 0x00, 0x00, 0x00, 0x1a, 0xdc, 0x81, 0x77, 0x6f, 0x73, 0x7c, 0x84, 0x00,
                          0x00, 0x10, 0x50, 0x72, 0x6f, 0x63, 0x65, 0x54, 0x73, 0x6e, 0x64, 0x20, 0x62, 0x79,
                          0x20, 0x53, 0x6f, 0x58, 0x43, 0x4f, 0x4d, 0x4d, 0x00, 0x00, 0x00, 0x12, 0x00, 0x02,
                          0x00, 0x00, 0x00, 0x01, 0x00, 0x18, 0x40, 0x0b, 0xfa, 0x00, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x53, 0x53, 0x4e, 0x44, 0x00, 0x00, 0x00, 0x0e, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0xcd, 0x49, 0x03, 0x03, 0xcd, 0x69};

    // A comment: time stamp, marker id, text length, text (padded to an even length).
    const auto comments = [](uint16_t count, const std::vector<std::string>& texts)
    {
        // The count is written apart from the texts, so a chunk can declare more comments than it
        // holds: comments(2, {"one"}) declares two and holds one.
        Bytes payload;
        putBE16(payload, count);
        for (const auto& text : texts)
        {
            putBE32(payload, 0);
            putBE16(payload, 0);
            putBE16(payload, uint16_t(text.size()));
            putText(payload, text);
            // An odd-length text such as "odd" gets one pad byte.
            if (text.size() % 2 != 0)
                payload.push_back(0);
        }
        return chunk("COMT", payload, true);
    };
    const auto cues = [](uint32_t declared, uint32_t present)
    {
        // Each point present is 24 zero bytes after the declared count, so cues(1000, 1) declares
        // 1000 points but holds one.
        Bytes payload;
        putLE32(payload, declared);
        payload.resize(payload.size() + 24 * size_t(present), 0);
        return chunk("cue ", payload, false);
    };
    // An "adtl" list of (id, declared length, bytes present).
    struct Entry
    {
        const char* id;
        uint32_t length;
        size_t present;
    };
    const auto labels = [](const std::vector<Entry>& entries)
    {
        // Each entry's declared length and the bytes actually present are set apart, so {"labl",
        // 40, 8} claims 40 bytes where 8 follow.
        Bytes payload;
        putText(payload, "adtl");
        for (const auto& entry : entries)
        {
            putText(payload, entry.id);
            putLE32(payload, entry.length);
            payload.resize(payload.size() + entry.present, 'x');
        }
        return chunk("LIST", payload, false);
    };
    // Two thousand labl entries of zero length.
    std::vector<Entry> emptyLabels(2000, Entry{"labl", 0, 0});
    // A well-formed INFO list with a five-byte INAM text, which must load.
    Bytes info;
    putText(info, "INFO");
    putText(info, "INAM");
    putLE32(info, 5);
    putText(info, "Cello");

    // Found by fuzzing too: JUCE lays out every channel of an extensible format one at a time. The
    // loader refuses anything but mono and stereo, but only after the decoder has read the header.
    const auto extensible = [](uint16_t channels)
    {
        // 0xFFFE is the extensible format tag; the data chunk holds one frame.
        auto format = wavFormat(0xFFFE, channels, 44100, 16);
        return container("RIFF", "WAVE",
                         {chunk("fmt ", format, false), chunk("data", Bytes(size_t(channels) * 2, 0), false)});
    };

    // Found by fuzzing as well: JUCE parses iXML and axml chunks with its XML parser, which stepped past
    // the end of a text that ended in a truncated UTF-8 sequence.
    const auto xml = [](const char* id, const std::string& text)
    {
        Bytes payload;
        putText(payload, text);
        return chunk(id, payload, false);
    };
    const std::string recorder = "<?xml version=\"1.0\"?><BWFXML><IXML_VERSION>2.1</IXML_VERSION>"
                                 "<PROJECT>Strings &amp; Winds</PROJECT><NOTE>Take 3</NOTE></BWFXML>";
    std::string nested; // the parser recurses once per level
    for (int level = 0; level < 10000; ++level)
        nested += "<a>";

    const std::string damaged = "Unsupported or damaged audio. Use mono/stereo WAV, AIFF or uncompressed AIFF-C.";
    struct Case
    {
        const char* name;
        Bytes bytes;
        bool refused;
    };
    const Case cases[] = {
        {"the fuzzed AIFF", fuzzed, true},
        {"COMT text past the chunk", pcmAiff(1, 10, {comments(2, {"one"})}), true},
        {"COMT too short for its count", pcmAiff(1, 10, {chunk("COMT", {}, true)}), true},
        {"COMT of two comments", pcmAiff(1, 10, {comments(2, {"take", "odd"})}), false},
        {"cue declaring more points than it holds", pcmWav(1, 10, {cues(1000, 1)}), true},
        {"cue of two points", pcmWav(1, 10, {cues(2, 2)}), false},
        {"labels without their cue id", pcmWav(1, 10, {labels(emptyLabels)}), true},
        {"region text shorter than its fields", pcmWav(1, 10, {labels({{"ltxt", 8, 8}})}), true},
        {"label past the list", pcmWav(1, 10, {labels({{"labl", 40, 8}})}), true},
        {"labels that fit", pcmWav(1, 10, {labels({{"labl", 8, 8}, {"note", 5, 6}, {"ltxt", 20, 20}})}), false},
        {"INFO list", pcmWav(1, 10, {chunk("LIST", info, false)}), false},
        {"extensible format of 30,000 channels", extensible(30000), true},
        {"extensible stereo", extensible(2), false},
        {"iXML of a recorder, padded with NULs", pcmWav(1, 10, {xml("iXML", recorder + std::string(40, '\0'))}), false},
        {"axml of white space", pcmWav(1, 10, {xml("axml", " \r\n ")}), false},
        {"axml ending in a truncated UTF-8 sequence", pcmWav(1, 10, {xml("axml", "<ebucore>\xF0")}), true},
        {"iXML ending in an unfinished reference", pcmWav(1, 10, {xml("iXML", "<BWFXML>&#x4")}), true},
        {"iXML nested 10,000 levels deep", pcmWav(1, 10, {xml("iXML", nested)}), true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A FORM container starts with 'F', so AIFF cases get an .aiff name and the rest .wav.
        const auto file = write(c.bytes, c.bytes[0] == 'F' ? "sample.aiff" : "sample.wav");
        EXPECT_EQ(loadRefusal(file), c.refused ? damaged : "(loaded)");
        // reader must refuse exactly the files load refuses, so the guards cover both entry
        // points.
        EXPECT_EQ(AudioFileService::reader(file) == nullptr, c.refused);
    }
}

TEST_F(AudioFileServiceTest, ExtensibleFormatsReachTheDecoderOnlyWithChannelsItCanName)
{
    // JUCE names the speakers of the channel mask, then up to 128 more channels by discrete types of its
    // own; past them it would lay channels out with types it does not have. The mask's magnitude counts.
    const auto extensible = [](uint16_t channels, uint32_t mask)
    {
        auto format = wavFormat(0xFFFE, channels, 44100, 16);
        // Bytes 20 to 23 of the extensible fmt payload hold the channel mask, written
        // little-endian.
        for (int i = 0; i < 4; ++i)
            format[size_t(20 + i)] = uint8_t(mask >> (8 * i));
        return container("RIFF", "WAVE",
                         {chunk("fmt ", format, false), chunk("data", Bytes(size_t(channels) * 2, 0), false)});
    };
    const struct
    {
        const char* name;
        Bytes bytes;
        bool reaches;
    } cases[] = {
        {"128 channels, no mask", extensible(128, 0), true},
        {"129 channels, no mask", extensible(129, 0), false},
        {"129 channels, mono mask", extensible(129, 0x4), true},
        {"130 channels, mono mask", extensible(130, 0x4), false},
        {"130 channels, stereo mask", extensible(130, 0x3), true},
        {"131 channels, stereo mask", extensible(131, 0x3), false},
        {"159 channels, 31 speakers", extensible(159, 0x7FFFFFFF), true},
        {"160 channels, 31 speakers", extensible(160, 0x7FFFFFFF), false},
        {"129 channels, mask of all bits (magnitude 1)", extensible(129, 0xFFFFFFFF), true},
        {"130 channels, mask of all bits (magnitude 1)", extensible(130, 0xFFFFFFFF), false},
        {"32,768 channels, every speaker", extensible(32768, 0xFFFFFFFF), false},
    };
    const std::string damaged = "Unsupported or damaged audio. Use mono/stereo WAV, AIFF or uncompressed AIFF-C.";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AudioFileService::reader(write(c.bytes)) != nullptr, c.reaches);
    }
    // Reaching the decoder is not loading: 130 channels with a stereo mask get a reader but are
    // still refused as neither mono nor stereo.
    EXPECT_EQ(loadRefusal(write(extensible(130, 0x3))), damaged);
    EXPECT_EQ(loadRefusal(write(extensible(131, 0x3))), damaged);

    // A real eight-channel file still reaches the decoder and is refused as it always was.
    const auto eight = folder / "eight.wav";
    // 0.01 s of an eight-channel 16-bit sine at 48 kHz, made by sox.
    sox("-D -n -r 48000 -c 8 -b 16 " + quoted(eight) + " synth 0.01 sine 440");
    EXPECT_NE(AudioFileService::reader(eight), nullptr);
    EXPECT_EQ(loadRefusal(eight), damaged);
}

TEST_F(AudioFileServiceTest, ReaderOpensWavAndAiffOnly)
{
    // The reader reports the header's channels and length; 64 bytes of 'x' are no header, so they
    // give null.
    const auto wav = AudioFileService::reader(write(pcmWav(2, 10)));
    ASSERT_NE(wav, nullptr);
    EXPECT_EQ(wav->numChannels, 2u);
    EXPECT_EQ(wav->lengthInSamples, 10);
    ASSERT_NE(AudioFileService::reader(write(pcmAiff(1, 10), "sample.aiff")), nullptr);
    EXPECT_EQ(AudioFileService::reader(write(Bytes(64, 'x'), "noise.wav")), nullptr);
    EXPECT_EQ(AudioFileService::reader(folder / "missing.wav"), nullptr);
}
} // namespace
} // namespace quillmere
