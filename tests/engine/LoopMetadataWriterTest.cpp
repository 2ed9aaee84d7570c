/*
 * Tests `attemptSave` on WAV and AIFF sources: each case builds a source with fixture helpers,
 * loads it through `AudioFileService`, fills a `SaveRequest` and checks the returned message,
 * where an empty string means success. The written file is then checked four ways: by raw chunk
 * payloads, by `LoopMetadataReader`, by reloading it, and by the external tools sndfile-info and
 * sox, so the writer is checked against decoders that are not its own. The anonymous-namespace
 * helpers read chunk payloads, decode little- and big-endian integers, build cue tables and shell
 * out to sox. `request.model` reads as {bounds start, loop start, loop end, bounds end}, as the
 * checks on reader bounds and loop points show.
 */
#include "engine/io/LoopMetadataWriter.h"

#include "engine/io/AudioFileService.h"
#include "engine/io/LoopMetadataReader.h"
#include "engine/phrase/LoopMetadata.h"
#include "support/RunCommand.h"
#include "support/SaveFixtures.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <regex>
#include <set>

namespace fs = std::filesystem;
using namespace quillmere;
using namespace quillmere::test;

namespace
{
std::shared_ptr<AudioFileModel> load(const fs::path& file)
{
    return AudioFileService::load(file);
}

// Returns empty `Bytes` when the chunk is absent, so comparing two files that both lack a chunk
// counts as equal.
Bytes payloadOf(const fs::path& file, const std::string& id)
{
    const auto index = LoopMetadataReader::inspect(file);
    const Chunk* chunk = index.find(id);
    return chunk != nullptr ? payload(file, *chunk) : Bytes{};
}

std::string sndfileInfo(const fs::path& file)
{
    // A non-zero exit is only a non-fatal expectation, so the output is still returned and the
    // regex checks that follow show what the tool printed.
    const auto result = runCommand("sndfile-info " + shellQuoted(file.string()));
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

bool mentions(const std::string& text, const std::string& pattern)
{
    // `regex_search` matches anywhere in the text, so a pattern needs `\b` or similar to stop `1`
    // from also matching `10`.
    return std::regex_search(text, std::regex(pattern));
}

uint32_t le32(const Bytes& bytes, size_t at)
{
    // Assembles four bytes low first, so the bytes 0x20 0x03 0x00 0x00 give 800; the caller must
    // keep at+3 inside the buffer.
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

uint32_t be32(const Bytes& bytes, size_t at)
{
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
           uint32_t(bytes[at + 3]);
}

uint16_t be16(const Bytes& bytes, size_t at)
{
    // `bytes[at]` is promoted to int before the shift, so the high byte survives; 0x00 0x03 gives
    // 3.
    return uint16_t(bytes[at] << 8 | bytes[at + 1]);
}

Bytes cueTable(const std::vector<uint32_t>& positions)
{
    // Builds a WAV cue payload: a point count, then 24 bytes per point (id, position, "data" chunk
    // id, chunk start 0, block start 0, sample offset). Point i's position is therefore at
    // 4+24*i+4 and its sample offset at 4+24*i+20, which is where the trim test reads them.
    Bytes cue;
    putLE32(cue, uint32_t(positions.size()));
    uint32_t id = 1;
    for (const auto position : positions)
    {
        putLE32(cue, id++);
        putLE32(cue, position);
        putText(cue, "data");
        putLE32(cue, 0);
        putLE32(cue, 0);
        putLE32(cue, position);
    }
    return cue;
}

void sox(const std::string& arguments)
{
    // An `ASSERT` inside a void helper returns only from the helper, so the calling test keeps
    // running after a failed sox run.
    const auto result = runCommand("sox " + arguments);
    ASSERT_EQ(result.status, 0) << arguments << "\n" << result.output;
}

/** Interleaved floats as sox decodes the file: a decoder that shares no code with ours. */
std::vector<float> soxDecode(const fs::path& file)
{
    // The raw float dump goes next to the file and is removed after reading; a trailing partial
    // sample, if any, is dropped by the division by 4.
    const auto raw = fs::path(file.string() + ".f32");
    sox(shellQuoted(file.string()) + " -t f32 " + shellQuoted(raw.string()));
    const Bytes bytes = fileBytes(raw);
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    fs::remove(raw);
    return samples;
}
} // namespace

TEST(LoopMetadataWriterTest, WavSaveWritesLoopTempoAndRecordAndKeepsEverythingElseByteForByte)
{
    TempFolder folder;
    const auto source = folder / "take.wav";
    // LIST and "odd " go before data, while the old qlmr record and id3 go after it; "odd " has
    // five bytes, an odd length that RIFF pads to even.
    const Bytes list{'I', 'N', 'F', 'O', 'a', 'b'};
    const Bytes odd{1, 2, 3, 4, 5};
    const Bytes id3{9, 8, 7};
    writeFile(source, wav16(2, wave16(2, 1000), {chunk("LIST", list, false), chunk("odd ", odd, false)},
                            {chunk("qlmr", loopRecord(2, 0, 0, std::pair<int64_t, int64_t>{0, 1000}), false),
                             chunk("id3 ", id3, false)}));
    const Bytes before = fileBytes(source);
    const auto model = load(source);

    SaveRequest request;
    // Bounds 10..990 with loop 100..900; the third crossfade field 0 stores an overlap fade as
    // metadata, while 1 renders it into the audio.
    request.model = {10, 100, 900, 990};
    request.target = folder / "loop.wav";
    request.crossfade = {50, CrossfadeCurve::equalPower, 0};
    request.bpm = 128.5;
    ASSERT_EQ(attemptSave(*model, request), "");

    // The writer puts its acid, smpl and qlmr chunks ahead of data, replaces the old qlmr that sat
    // after data, and leaves id3 behind data as it was.
    EXPECT_EQ(chunkIds(request.target),
              (std::vector<std::string>{"fmt ", "LIST", "odd ", "acid", "smpl", "qlmr", "data", "id3 "}));
    for (const char* id : {"fmt ", "LIST", "odd ", "data", "id3 "})
        EXPECT_EQ(payloadOf(request.target, id), payloadOf(source, id)) << id;
    EXPECT_EQ(payloadOf(request.target, "acid").size(), 24u);
    // 60 bytes is the 36-byte sampler header plus one 24-byte loop record.
    EXPECT_EQ(payloadOf(request.target, "smpl").size(), 60u);
    // The source file itself must not change.
    EXPECT_EQ(fileBytes(source), before);

    const auto info = sndfileInfo(request.target);
    EXPECT_TRUE(mentions(info, R"(Loop Count\s*:\s*1\b)")) << info;
    // The exclusive loop end 900 is stored as the inclusive sample 899, while the reader below
    // gives back 900.
    EXPECT_TRUE(mentions(info, R"(Type\s*:\s*0\s+Start\s*:\s*100\s+End\s*:\s*899\b)")) << info; // inclusive end
    EXPECT_TRUE(mentions(info, R"(Tempo\s*:\s*128\.5)")) << info;

    const auto index = LoopMetadataReader::inspect(request.target);
    const auto read = LoopMetadataReader::read(request.target, index);
    ASSERT_TRUE(read.embeddedLoop);
    EXPECT_EQ(read.embeddedLoop->start, 100);
    EXPECT_EQ(read.embeddedLoop->end, 900);
    EXPECT_TRUE(read.embeddedLoop->applicable);
    ASSERT_TRUE(read.crossfade);
    EXPECT_EQ(*read.crossfade, (CrossfadeSettings{50, CrossfadeCurve::equalPower, 0}));
    // Bounds and crossfade come back only from the writer's own record, since no standard chunk
    // carries them.
    EXPECT_EQ(read.bounds, (std::pair<int64_t, int64_t>{10, 990}));
    EXPECT_EQ(read.bpm, 128.5);
}

TEST(LoopMetadataWriterTest, AiffSaveAddsInstrumentMarkersAndRecordBeforeTheSound)
{
    // Runs once as plain AIFF and once as AIFF-C, because the two COMM layouts differ.
    for (const bool aiffc : {false, true})
    {
        SCOPED_TRACE(aiffc ? "AIFF-C" : "AIFF");
        TempFolder folder;
        const auto source = folder / "take.aif";
        writeFile(source, aiff16(1, wave16(1, 1000), {}, aiffc));
        SaveRequest request;
        request.model = {0, 100, 900, 1000};
        request.target = folder / "loop.aif";
        request.bpm = 90.0;
        ASSERT_EQ(attemptSave(*load(source), request), "");

        auto expected = chunkIds(source);
        // `aiff16` puts SSND last, so the three new chunks are expected just before it, with the
        // other chunks in their source order.
        expected.insert(expected.end() - 1, {"INST", "MARK", "APPL"});
        EXPECT_EQ(chunkIds(request.target), expected);
        EXPECT_EQ(payloadOf(request.target, "SSND"), payloadOf(source, "SSND"));
        // Two markers: "Quillmere Loop Start" is 20 characters, so its pstring of 21 bytes pads to
        // 22 and the marker takes 28 bytes; "Quillmere Loop End" is 18 characters, so it takes
        // 6+20=26 bytes; the count adds 2, for 56 in all.
        EXPECT_EQ(payloadOf(request.target, "MARK").size(), 56u);

        const auto info = sndfileInfo(request.target);
        // No root key is set in the request, so the base note here is the writer's default of 60.
        EXPECT_TRUE(mentions(info, R"(Base Note\s*:\s*60\b)")) << info;
        // The sustain loop refers to marker ids 1 and 2, the pair added above.
        EXPECT_TRUE(mentions(info, R"(Sustain\s+mode\s*:\s*\d+ => forward\s+begin\s*:\s*1\s+end\s*:\s*2\b)")) << info;
        EXPECT_TRUE(mentions(info, R"(Mark ID\s*:\s*1\s+Position\s*:\s*100\s+Name\s*:\s*Quillmere Loop Start)"))
            << info;
        EXPECT_TRUE(mentions(info, R"(Mark ID\s*:\s*2\s+Position\s*:\s*900\s+Name\s*:\s*Quillmere Loop End)")) << info;

        const auto reloaded = load(request.target);
        ASSERT_TRUE(reloaded->embeddedLoop);
        EXPECT_EQ(reloaded->embeddedLoop->start, 100);
        EXPECT_EQ(reloaded->embeddedLoop->end, 900);
        EXPECT_EQ(reloaded->bpm, 90.0);
        EXPECT_EQ(reloaded->bounds, (std::pair<int64_t, int64_t>{0, 1000}));
    }
}

TEST(LoopMetadataWriterTest, NewMarkersTakeTheLowestFreeIdsAndEverySaveAddsAPair)
{
    TempFolder folder;
    const auto source = folder / "take.aif";
    // The source already uses marker ids 2 and 5, so the new pair must fill the gaps.
    writeFile(source, aiff16(1, wave16(1, 1000),
                             {chunk("MARK", aiffMarkers({{2, 50, "Attack"}, {5, 950, "Tail"}}), true),
                              chunk("INST", aiffInstrument(0, 0, 0), true)}));
    SaveRequest request;
    request.model = {0, 100, 900, 1000};
    request.target = folder / "first.aif";
    ASSERT_EQ(attemptSave(*load(source), request), "");

    auto markers = harrowgleam::loopmetadata::markers(payloadOf(request.target, "MARK"));
    ASSERT_EQ(markers.size(), 4u);
    EXPECT_EQ(markers[0].id, 2);
    EXPECT_EQ(markers[1].id, 5);
    // The existing markers stay first; the new start takes id 1, the lowest free one, and the new
    // end takes id 3, the next free one after 2.
    EXPECT_EQ(markers[2].id, 1);
    EXPECT_EQ(markers[3].id, 3);
    Bytes inst = payloadOf(request.target, "INST");
    // In INST, the sustain loop's play mode is at offset 8, its begin marker id at 10 and its end
    // marker id at 12, after the 6 note/velocity bytes and the 2-byte gain.
    EXPECT_EQ(be16(inst, 8), 1);
    EXPECT_EQ(be16(inst, 10), 1);
    EXPECT_EQ(be16(inst, 12), 3);

    request.model = {0, 200, 800, 1000};
    const auto again = request.target;
    request.target = folder / "second.aif";
    // Saving the first output again keeps all four markers and adds a fresh pair; ids 1, 2, 3 and
    // 5 are taken, so the pair gets 4 and 6.
    ASSERT_EQ(attemptSave(*load(again), request), "");
    markers = harrowgleam::loopmetadata::markers(payloadOf(request.target, "MARK"));
    ASSERT_EQ(markers.size(), 6u);
    EXPECT_EQ(markers[4].id, 4);
    EXPECT_EQ(markers[4].position, 200u);
    EXPECT_EQ(markers[5].id, 6);
    EXPECT_EQ(markers[5].position, 800u);
    inst = payloadOf(request.target, "INST");
    // The sustain loop now points at the newest pair and no longer at 1 and 3.
    EXPECT_EQ(be16(inst, 10), 4);
    EXPECT_EQ(be16(inst, 12), 6);
}

TEST(LoopMetadataWriterTest, WavTrimRemapsCuesFactAndFurtherLoopsAndCopiesTheKeptAudio)
{
    TempFolder folder;
    const auto source = folder / "take.wav";
    Bytes fact;
    putLE32(fact, 1000);
    writeFile(source, wav16(2, wave16(2, 1000),
                            {chunk("fact", fact, false), chunk("cue ", cueTable({50, 250, 900, 995}), false),
                             chunk("smpl", smplPayload({{0, 300, 399, 0}, {0, 400, 799, 0}}), false)}));
    SaveRequest request;
    // With trim on, frames 100..900 are kept, 800 in all, and every position moves down by 100.
    request.model = {100, 200, 800, 900};
    request.target = folder / "trim.wav";
    request.trim = true;
    ASSERT_EQ(attemptSave(*load(source), request), "");

    // The fact chunk's frame count follows the trimmed length: 1000 becomes 800.
    EXPECT_EQ(le32(payloadOf(request.target, "fact"), 0), 800u);
    const Bytes cue = payloadOf(request.target, "cue ");
    // 50 lies before the kept range and clamps to 0; 250-100 gives 150; 900 and 995 reach or pass
    // the kept end and clamp to the last kept frame, 799.
    const uint32_t expected[] = {0, 150, 799, 799};
    for (size_t point = 0; point < 4; ++point)
    {
        EXPECT_EQ(le32(cue, 4 + 24 * point + 4), expected[point]) << point;
        EXPECT_EQ(le32(cue, 4 + 24 * point + 20), expected[point]) << point;
    }
    const Bytes smpl = payloadOf(request.target, "smpl");
    // Slot 0 holds the requested loop 200..800 as 100 to 699 inclusive. Slot 1, at 36+24 bytes,
    // holds the source's further loop 400..799, moved down by 100 to 300..699.
    EXPECT_EQ(le32(smpl, 44), 100u);
    EXPECT_EQ(le32(smpl, 48), 699u);
    EXPECT_EQ(le32(smpl, 60 + 8), 300u);
    EXPECT_EQ(le32(smpl, 60 + 12), 699u);

    const Bytes sourceAudio = payloadOf(source, "data");
    // Two channels of 16 bits make 4 bytes per frame, so the kept audio is bytes 400 to 3600 of
    // the source data.
    EXPECT_EQ(payloadOf(request.target, "data"), Bytes(sourceAudio.begin() + 100 * 4, sourceAudio.begin() + 900 * 4));
    const auto reloaded = load(request.target);
    EXPECT_EQ(reloaded->frameCount(), 800);
    EXPECT_EQ(reloaded->bounds, (std::pair<int64_t, int64_t>{0, 800}));

    // A second loop that the trim would cut refuses the save.
    request.model = {450, 500, 600, 700};
    request.target = folder / "cut.wav";
    // Keeping only 450..700 would split the source's further loop 400..799, so the save is
    // refused.
    EXPECT_EQ(attemptSave(*load(source), request), "Auto Trim would cut another embedded loop");
}

TEST(LoopMetadataWriterTest, AiffTrimMovesMarkersAndFrameCount)
{
    TempFolder folder;
    const auto source = folder / "take.aif";
    writeFile(source,
              aiff16(1, wave16(1, 1000), {chunk("MARK", aiffMarkers({{7, 50, "Early"}, {8, 950, "Late"}}), true)}));
    SaveRequest request;
    request.model = {100, 200, 800, 900};
    request.target = folder / "trim.aif";
    request.trim = true;
    ASSERT_EQ(attemptSave(*load(source), request), "");

    // COMM's frame count sits after the 2-byte channel count; it drops from 1000 to 800.
    EXPECT_EQ(be32(payloadOf(request.target, "COMM"), 2), 800u);
    const auto markers = harrowgleam::loopmetadata::markers(payloadOf(request.target, "MARK"));
    ASSERT_EQ(markers.size(), 4u);
    // The marker at 50 clamps to 0, and the one at 950 lands on 800, the new frame count. The new
    // pair, at 200 and 800, moves to 100 and 700.
    EXPECT_EQ(markers[0].position, 0u);
    EXPECT_EQ(markers[1].position, 800u);
    EXPECT_EQ(markers[2].position, 100u);
    EXPECT_EQ(markers[3].position, 700u);
    const Bytes sound = payloadOf(source, "SSND");
    // SSND keeps its 8-byte offset and block-size header; mono 16-bit frames are 2 bytes each, so
    // frames 100..900 are bytes 200..1800 after it.
    Bytes kept(sound.begin(), sound.begin() + 8);
    kept.insert(kept.end(), sound.begin() + 8 + 200, sound.begin() + 8 + 1800);
    EXPECT_EQ(payloadOf(request.target, "SSND"), kept);
}

TEST(LoopMetadataWriterTest, RenderedCrossfadeChangesOnlyTheFadeRegion)
{
    for (const auto curve : {CrossfadeCurve::linear, CrossfadeCurve::equalPower})
    {
        SCOPED_TRACE(int(curve));
        TempFolder folder;
        const auto source = folder / "take.wav";
        const auto samples = wave16(2, 1000);
        writeFile(source, wav16(2, samples));
        SaveRequest request;
        // The loop is 300..800, 500 frames long, and the rendered fade covers the 200 frames
        // before the loop end, 600..800.
        request.model = {0, 300, 800, 1000};
        request.target = folder / "faded.wav";
        request.crossfade = {200, curve, 1};
        ASSERT_EQ(attemptSave(*load(source), request), "");

        const Bytes before = payloadOf(source, "data");
        const Bytes after = payloadOf(request.target, "data");
        ASSERT_EQ(after.size(), before.size());
        // Frames outside 600..800 must match the source exactly.
        EXPECT_TRUE(std::equal(before.begin(), before.begin() + 600 * 4, after.begin()));
        EXPECT_TRUE(std::equal(before.begin() + 800 * 4, before.end(), after.begin() + 800 * 4));
        for (int frame = 600; frame < 800; ++frame)
            for (int channel = 0; channel < 2; ++channel)
            {
                const double t = (frame - 600) / 200.0;
                const double in = curve == CrossfadeCurve::linear ? t : std::sin(t * M_PI / 2);
                const double out = curve == CrossfadeCurve::linear ? 1 - t : std::cos(t * M_PI / 2);
                // Each faded frame mixes the source frame (fading out) with the frame one loop
                // length earlier (fading in). At frame 700, t is 0.5: a linear fade gives
                // 0.5*s[700]+0.5*s[200], and equal power weights both by about 0.707.
                const double mixed =
                    out * samples[size_t(frame * 2 + channel)] + in * samples[size_t((frame - 500) * 2 + channel)];
                const auto at = size_t(frame * 4 + channel * 2);
                // Rebuilds the little-endian 16-bit sample; the cast to `int16_t` restores its
                // sign, and the tolerance of 1 allows for rounding.
                const auto written = int16_t(after[at] | after[at + 1] << 8);
                EXPECT_NEAR(written, mixed, 1.0) << frame << " " << channel;
            }
        const auto read = LoopMetadataReader::read(request.target, LoopMetadataReader::inspect(request.target));
        EXPECT_EQ(*read.crossfade, (CrossfadeSettings{0, CrossfadeCurve::linear, 1})); // rendered: nothing to store
    }
}

TEST(LoopMetadataWriterTest, GainIsRenderedInEveryEncoding)
{
    struct Case
    {
        const char* name;
        const char* extension;
        // Each tolerance below is one step of that encoding's resolution.
        std::string soxFormat; // empty: built byte by byte as little-endian AIFF-C "sowt"
        double tolerance;
    } cases[] = {
        {"16-bit WAV", "wav", "-b 16", 1.0 / 32768},
        {"8-bit WAV", "wav", "-b 8", 1.0 / 128},
        {"float WAV", "wav", "-e floating-point -b 32", 1e-7},
        {"24-bit AIFF", "aiff", "-b 24", 1.0 / 8388608},
        {"float AIFF-C", "aifc", "-t aifc -e floating-point -b 32", 1e-7},
        {"sowt AIFF-C", "aifc", "", 1.0 / 32768},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto source = folder / (std::string("take.") + c.extension);
        if (c.soxFormat.empty())
        {
            Bytes data;
            for (const auto sample : wave16(2, 2000))
                putLE16(data, uint16_t(sample));
            Bytes version;
            putBE32(version, 0xA2805140);
            writeFile(source, container("FORM", "AIFC",
                                        {chunk("FVER", version, true),
                                         chunk("COMM", aiffCommon(2, 2000, 16, 44100.0, std::string("sowt")), true),
                                         chunk("SSND", aiffSound(data), true)}));
        }
        else
        {
            // Synthesizes 2000 stereo frames, two sines at -3 dB, in the case's encoding.
            sox("-r 44100 -c 2 -n " + c.soxFormat + " " + shellQuoted(source.string()) +
                " synth 2000s sine 300 sine 440 gain -3");
        }
        const auto model = load(source);
        SaveRequest request;
        request.model = {0, 500, 1500, 2000};
        request.target = folder / (std::string("louder.") + c.extension);
        request.gain = 0.5;
        ASSERT_EQ(attemptSave(*model, request), "");

        const auto decoded = soxDecode(request.target);
        // 2000 frames of two channels give 4000 interleaved values.
        ASSERT_EQ(decoded.size(), 4000u);
        for (size_t i = 0; i < decoded.size(); ++i)
            ASSERT_NEAR(decoded[i], 0.5 * model->asset->channels[i % 2][i / 2], c.tolerance) << i;
    }
}

TEST(LoopMetadataWriterTest, LongFilesAreRenderedAndVerifiedInSegmentsWithoutSeams)
{
    // Long enough to be encoded, decoded and compared a stretch per thread; the fade crosses stretches.
    constexpr uint32_t frames = 300000;
    // The loop is 100000..250000, 150000 frames long. The rendered fade takes the 80000 frames
    // before the loop end, starting at 170000.
    constexpr int fadeStart = 170000, loopEnd = 250000, loopLength = 150000;
    TempFolder folder;
    const auto source = folder / "long.wav";
    auto samples = wave16(2, frames);
    writeFile(source, wav16(2, samples));
    SaveRequest request;
    request.model = {0, 100000, loopEnd, frames};
    request.target = folder / "louder.wav";
    request.gain = 0.5;
    request.crossfade = {loopEnd - fadeStart, CrossfadeCurve::linear, 1};
    ASSERT_EQ(attemptSave(*load(source), request), "");

    const Bytes after = payloadOf(request.target, "data");
    ASSERT_EQ(after.size(), size_t(frames) * 4);
    for (size_t i = 0; i < size_t(frames) * 2; ++i)
    {
        const auto frame = int(i / 2);
        double expected = samples[i];
        if (frame >= fadeStart && frame < loopEnd)
        {
            const double t = double(frame - fadeStart) / (loopEnd - fadeStart);
            // Each fade frame mixes with the frame 150000 earlier. At frame 210000, t is 0.5, so
            // the expected value is 0.5*s[210000]+0.5*s[60000], before the gain.
            expected = (1 - t) * samples[i] + t * samples[i - size_t(loopLength) * 2];
        }
        const auto written = int16_t(after[i * 2] | after[i * 2 + 1] << 8);
        ASSERT_NEAR(written, 0.5 * expected, 1.0) << frame;
    }

    // A clip near the end is refused as one at the start would be, and nothing is left behind.
    samples[2 * 290000] = 30000;
    const auto loud = folder / "loud.wav";
    writeFile(loud, wav16(2, samples));
    request.target = folder / "clipped.wav";
    request.gain = 1.2;
    // The fade is cleared so that only the gain can cause the clip.
    request.crossfade = {};
    EXPECT_EQ(attemptSave(*load(loud), request),
              "Audio would clip: preview Normalize again or reduce the crossfade before exporting");
    EXPECT_FALSE(fs::exists(request.target));
    // `leftovers` being empty shows that no partial or temporary file was kept after the refusal.
    EXPECT_TRUE(leftovers(folder.path()).empty());
}

TEST(LoopMetadataWriterTest, RefusalsComeBeforeAnyFileExists)
{
    TempFolder folder;
    const auto source = folder / "take.wav";
    writeFile(source, wav16(1, wave16(1, 1000)));
    // An existing one-byte file, used as a taken destination.
    writeFile(folder / "taken.wav", {1});
    const auto model = load(source);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* name;
        std::function<void(SaveRequest&)> change;
        std::string expected;
    } cases[] = {
        {"gain 0", [](SaveRequest& r) { r.gain = 0; }, "Invalid normalization gain"},
        {"negative gain", [](SaveRequest& r) { r.gain = -1; }, "Invalid normalization gain"},
        {"infinite gain", [&](SaveRequest& r) { r.gain = infinity; }, "Invalid normalization gain"},
        {"NaN gain", [&](SaveRequest& r) { r.gain = nan; }, "Invalid normalization gain"},
        {"clipping gain", [](SaveRequest& r) { r.gain = 4; },
         "Audio would clip: preview Normalize again or reduce the crossfade before exporting"},
        {"root -1", [](SaveRequest& r) { r.rootKey = -1; }, "Root key must be a MIDI note from 0 to 127"},
        {"root 128", [](SaveRequest& r) { r.rootKey = 128; }, "Root key must be a MIDI note from 0 to 127"},
        {"root 0", [](SaveRequest& r) { r.rootKey = 0; }, ""},
        {"root 127", [](SaveRequest& r) { r.rootKey = 127; }, ""},
        {"BPM above 999", [](SaveRequest& r) { r.bpm = 999.0001; }, "BPM must be between 0 and 999"},
        {"NaN BPM", [&](SaveRequest& r) { r.bpm = nan; }, "BPM must be between 0 and 999"},
        {"negative BPM", [](SaveRequest& r) { r.bpm = -0.5; }, "BPM must be between 0 and 999"},
        {"BPM 999", [](SaveRequest& r) { r.bpm = 999.0; }, ""},
        {"BPM 0", [](SaveRequest& r) { r.bpm = 0.0; }, ""},
        {"BPM minus zero", [](SaveRequest& r) { r.bpm = -0.0; }, ""},
        {"empty loop",
         [](SaveRequest& r) {
             // Loop start equals loop end, so the loop is empty.
             r.model = {0, 500, 500, 1000};
         },
         "Set a valid, non-empty loop before saving"},
        {"End beyond the audio",
         [](SaveRequest& r) {
             // The bounds end of 1001 passes the 1000 frames of audio.
             r.model = {0, 100, 900, 1001};
         },
         "Set a valid, non-empty loop before saving"},
        {"missing folder", [&](SaveRequest& r) { r.target = folder / "none" / "x.wav"; },
         "Destination folder does not exist"},
        {"existing target", [&](SaveRequest& r) { r.target = folder / "taken.wav"; },
         "Save New File requires a new filename; nothing was overwritten"},
        {"new file onto the source", [&](SaveRequest& r) { r.target = source; },
         "Save New File requires a new filename; nothing was overwritten"},
        {"overwrite of another file",
         [&](SaveRequest& r)
         {
             r.overwrite = true;
             r.target = folder / "taken.wav";
         },
         "Overwrite is only allowed for the current source file"},
        {"overlap fade above half the loop",
         [](SaveRequest& r) {
             // With the default loop 100..900, 800 frames long, an overlap fade may be at most
             // half of that, 400; 401 is refused.
             r.crossfade = {401, CrossfadeCurve::linear, 0};
         },
         "Invalid crossfade settings"},
        {"overlap fade of half the loop",
         [](SaveRequest& r) {
             r.crossfade = {400, CrossfadeCurve::linear, 0};
         },
         ""},
        {"X-Fade longer than Loop Start",
         [](SaveRequest& r) {
             // A rendered fade reads the frames before the loop start, so it may be at most 100
             // frames here.
             r.crossfade = {101, CrossfadeCurve::linear, 1};
         },
         "Invalid crossfade settings"},
        {"X-Fade as long as Loop Start",
         [](SaveRequest& r) {
             r.crossfade = {100, CrossfadeCurve::linear, 1};
         },
         ""},
        {"X-Fade at Loop Start 0",
         [](SaveRequest& r)
         {
             // With the loop starting at 0, no frames lie before it, so even a 1-frame rendered
             // fade is refused.
             r.model = {0, 0, 900, 1000};
             r.crossfade = {1, CrossfadeCurve::linear, 1};
         },
         "Invalid crossfade settings"},
        {"negative fade",
         [](SaveRequest& r) {
             r.crossfade = {-1, CrossfadeCurve::linear, 0};
         },
         "Invalid crossfade settings"},
        {"unknown curve",
         [](SaveRequest& r) {
             r.crossfade = {0, CrossfadeCurve(2), 0};
         },
         "Invalid crossfade settings"},
        {"X-Fade without loop",
         [](SaveRequest& r)
         {
             r.writeLoop = false;
             r.crossfade = {50, CrossfadeCurve::linear, 1};
         },
         "Rendered crossfade requires loop markers"},
    };
    // Each case gets its own output name, so a successful case never makes a later case's target
    // already exist.
    int number = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SaveRequest request;
        request.model = {0, 100, 900, 1000};
        request.target = folder / ("out" + std::to_string(number++) + ".wav");
        c.change(request);
        const auto names = [&]
        {
            std::set<std::string> listed;
            for (const auto& entry : fs::directory_iterator(folder.path()))
                listed.insert(entry.path().filename().string());
            return listed;
        };
        // Failures are checked by listing the folder before and after, which catches any file the
        // save might create under another name.
        const auto before = names();
        EXPECT_EQ(attemptSave(*model, request), c.expected);
        // Accepting cases must create their target; refusing cases must leave the folder listing
        // unchanged.
        if (c.expected.empty())
            EXPECT_TRUE(fs::exists(request.target));
        else
            EXPECT_EQ(names(), before);
    }
}

TEST(LoopMetadataWriterTest, SourceMetadataThatCannotBeKeptRefusesTheSave)
{
    struct Case
    {
        const char* name;
        std::vector<Bytes> chunks;
        std::function<void(SaveRequest&)> change;
        std::string expected;
    } cases[] = {
        {"loop dropped",
         {chunk("smpl", smplPayload({{0, 10, 19, 0}}), false)},
         [](SaveRequest& r) { r.writeLoop = false; },
         "Existing loop must be preserved or explicitly edited"},
        {"unknown own record",
         {chunk("qlmr", loopRecord(4, 0, 0), false)},
         [](SaveRequest&) {},
         "Cannot replace an unsupported Quillmere metadata version"},
        {"trim of broadcast metadata",
         {chunk("bext", Bytes(10, 0), false)},
         [](SaveRequest& r) { r.trim = true; },
         "Auto Trim cannot remap bext metadata; use marker-only saving for this file."},
        {"trim of a cue in another chunk",
         {chunk(
             "cue ",
             []
             {
                 Bytes c = cueTable({10});
                 // Offset 12 is the first cue point's chunk id, after the 4-byte count, the id and
                 // the position, so this cue points into a "slnt" chunk and not into data.
                 std::memcpy(c.data() + 12, "slnt", 4);
                 return c;
             }(),
             false)},
         [](SaveRequest& r) { r.trim = true; },
         "Auto Trim cannot remap this cue layout"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto source = folder / "take.wav";
        writeFile(source, wav16(1, wave16(1, 1000), c.chunks));
        SaveRequest request;
        // Bounds start at 5, so a trim would have to move positions down by 5.
        request.model = {5, 100, 900, 1000};
        request.target = folder / "out.wav";
        c.change(request);
        EXPECT_EQ(attemptSave(*load(source), request), c.expected);
        // Every refusal leaves neither the target nor any leftover file.
        EXPECT_FALSE(fs::exists(request.target));
        EXPECT_TRUE(leftovers(folder.path()).empty());
    }
}

TEST(LoopMetadataWriterTest, RootKeyReachesTheSamplerAndInstrumentChunksSoDecodersAgree)
{
    TempFolder folder;
    const auto source = folder / "take.wav";
    // A decoder takes the unity note from whichever of smpl and inst comes last.
    const Bytes inst{60, 0, 0, 0, 127, 1, 127};
    writeFile(source, wav16(1, wave16(1, 1000), {chunk("smpl", smplPayload({}), false), chunk("inst", inst, false)}));
    SaveRequest request;
    request.model = {0, 100, 900, 1000};
    request.target = folder / "keyed.wav";
    request.rootKey = 64;
    ASSERT_EQ(attemptSave(*load(source), request), "");

    // The smpl MIDI unity note sits after the manufacturer, product and sample-period fields, at
    // offset 12.
    EXPECT_EQ(le32(payloadOf(request.target, "smpl"), 12), 64u);
    const Bytes written = payloadOf(request.target, "inst");
    EXPECT_EQ(written[0], 64);
    // Only the note byte of inst changes; the bytes after it are copied from the source.
    EXPECT_TRUE(std::equal(written.begin() + 1, written.end(), inst.begin() + 1));
    const auto reader = AudioFileService::reader(request.target);
    ASSERT_NE(reader, nullptr);
    // The library reader's unity note must agree with the chunks, so whichever chunk it reads
    // gives 64.
    EXPECT_EQ(reader->metadataValues.getValue("MidiUnityNote", "").getIntValue(), 64);

    const auto aiff = folder / "take.aif";
    writeFile(aiff, aiff16(1, wave16(1, 1000)));
    request.target = folder / "keyed.aif";
    request.rootKey = 48;
    ASSERT_EQ(attemptSave(*load(aiff), request), "");
    // For AIFF, the root key reaches the INST base note that sndfile-info reports.
    EXPECT_TRUE(mentions(sndfileInfo(request.target), R"(Base Note\s*:\s*48\b)"));
}
