#include "engine/io/DecoderMetadataCheck.h"

#include "engine/io/AudioFileService.h"
#include "support/ContainerBytes.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstring>

namespace quillmere
{
namespace
{
using namespace quillmere::test;

/** JUCE's own decoder of the file, reading it as it is. */
std::unique_ptr<juce::AudioFormatReader> plainDecoder(const std::filesystem::path& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader>(formats.createReaderFor(juce::File(file.string())));
}

Bytes text(const std::string& characters)
{
    return Bytes(characters.begin(), characters.end());
}

/** A "LIST" payload of the type, then sub-chunks of (id, text). */
Bytes list(const std::string& type, const std::vector<std::pair<std::string, std::string>>& entries)
{
    Bytes payload = text(type);
    for (const auto& [id, value] : entries)
    {
        putText(payload, id);
        putLE32(payload, uint32_t(value.size()));
        putText(payload, value);
        if (value.size() % 2 != 0)
            payload.push_back(0);
    }
    return payload;
}

Bytes cuePoints(uint32_t count)
{
    Bytes payload;
    putLE32(payload, count);
    for (uint32_t i = 0; i < count; ++i)
    {
        putLE32(payload, i + 1);
        putLE32(payload, i);
        putText(payload, "data");
        putLE32(payload, 0);
        putLE32(payload, 0);
        putLE32(payload, i * 10);
    }
    return payload;
}

/** A "cate" payload: 4 bytes, then tags of three letters, each in a field of 50 bytes padded with NULs,
    then the trailing bytes. */
Bytes categoryTags(size_t tags, const std::string& trailing = "")
{
    Bytes payload(4, 0);
    for (size_t i = 0; i < tags; ++i)
    {
        putText(payload, "Abc");
        payload.resize(payload.size() + 47, 0);
    }
    putText(payload, trailing);
    return payload;
}

/** A key of a table entry: a cue point, a loop, a label, note or region, a marker or a comment, or the
    count of one of them. */
bool tableKey(const juce::String& key)
{
    return key.startsWith("Cue") || key.startsWith("NumCue") || key.startsWith("Loop");
}

/** The viewed decoder holds every value the plain one read of the file, but those of the tables (and
    the decoder's mark of where its values came from, which it leaves out when it holds no other). */
void expectEveryValueButTheTables(const juce::AudioFormatReader& viewed, const juce::AudioFormatReader& plain)
{
    const auto& keys = plain.metadataValues.getAllKeys();
    const bool onlyTables = std::all_of(
        keys.begin(), keys.end(), [](const juce::String& key) { return tableKey(key) || key == "MetaDataSource"; });
    for (const auto& key : keys)
    {
        SCOPED_TRACE(key);
        if (! tableKey(key) && ! (onlyTables && key == "MetaDataSource"))
        {
            EXPECT_EQ(viewed.metadataValues.getValue(key, "(none)"), plain.metadataValues[key]);
        }
    }
    for (const auto& key : viewed.metadataValues.getAllKeys())
    {
        SCOPED_TRACE(key);
        EXPECT_TRUE(plain.metadataValues.containsKey(key));
        EXPECT_FALSE(key.startsWith("Cue")); // no cue point, label, note or region
        EXPECT_EQ(viewed.metadataValues[key], key.startsWith("NumCue") ? "0" : plain.metadataValues[key]);
    }
}

/** Every sample the decoder reads, channel after channel. */
std::vector<float> samplesOf(juce::AudioFormatReader& decoder)
{
    juce::AudioBuffer<float> buffer(int(decoder.numChannels), int(decoder.lengthInSamples));
    decoder.read(&buffer, 0, int(decoder.lengthInSamples), 0, true, true);
    std::vector<float> samples;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        samples.insert(samples.end(), buffer.getReadPointer(c), buffer.getReadPointer(c) + buffer.getNumSamples());
    return samples;
}

/** The file's last sampleBytes bytes (its audio, in the builders' files) set to a ramp that no two
    neighbouring frames share. */
Bytes withAudio(Bytes file, size_t sampleBytes)
{
    for (size_t i = 0; i < sampleBytes; ++i)
        file[file.size() - sampleBytes + i] = uint8_t(i * 37 + 11);
    return file;
}

class DecoderMetadataCheckTest : public ::testing::Test
{
protected:
    std::filesystem::path write(const Bytes& bytes, const std::string& name = "sample.wav")
    {
        writeFile(folder / name, bytes);
        return folder / name;
    }

    TempFolder folder;
};

TEST_F(DecoderMetadataCheckTest, TheDecoderSeesEveryValueButThoseOfTheTables)
{
    Bytes acid(20, 0);
    const float bpm = 128.0f;
    uint32_t bits;
    std::memcpy(&bits, &bpm, sizeof bits);
    putLE32(acid, bits);
    const auto ixml = "<BWFXML><ASWG><instrument>Cello</instrument><artist>Quartet</artist></ASWG></BWFXML>";
    const auto wav = write(pcmWav(1, 100,
                                  {chunk("smpl", smplPayload({{0, 10, 59, 0}, {0, 20, 39, 0}}, 64), false),
                                   chunk("inst", wavInstrument(64, 60, 72, 10, 100), false), chunk("acid", acid, false),
                                   chunk("LIST", list("INFO", {{"IART", "Cellist"}, {"ICMT", "Take 3"}}), false),
                                   chunk("iXML", text(ixml), false), chunk("cue ", cuePoints(3), false),
                                   chunk("LIST", list("adtl", {{"labl", std::string("\1\0\0\0Slice", 9)}}), false),
                                   chunk("bext", Bytes(700, 'b'), false), chunk("Trkn", text("<LOOPINFO/>"), false),
                                   chunk("axml", text("<ebucore:ebuCoreMain/>"), false)}));

    const auto aiff = write(pcmAiff(1, 100,
                                    {chunk("MARK", aiffMarkers({{1, 10, "Start"}, {2, 60, "End"}}), true),
                                     chunk("INST", aiffInstrument(1, 1, 2), true),
                                     chunk("COMT", Bytes{0, 1, 0, 0, 0, 0, 0, 1, 0, 4, 'n', 'o', 't', 'e'}, true)}),
                            "sample.aiff");

    for (const auto& file : {wav, aiff})
    {
        SCOPED_TRACE(file.filename().string());
        const auto viewed = AudioFileService::reader(file);
        const auto plain = plainDecoder(file);
        ASSERT_NE(viewed, nullptr);
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(viewed->lengthInSamples, plain->lengthInSamples);
        expectEveryValueButTheTables(*viewed, *plain);
        // The loop comes from the program's own reader, as it always did.
        const auto model = AudioFileService::load(file);
        ASSERT_TRUE(model->embeddedLoop);
        EXPECT_EQ(model->embeddedLoop->start, 10);
        EXPECT_EQ(model->embeddedLoop->end, 60);
    }
    // The tables were there to be seen, and so are the values the program takes.
    EXPECT_EQ(plainDecoder(wav)->metadataValues["Cue2Offset"], "20");
    EXPECT_EQ(plainDecoder(wav)->metadataValues["Loop1Start"], "20");
    EXPECT_EQ(plainDecoder(aiff)->metadataValues["CueLabel1Text"], "End");
    const auto values = AudioFileService::reader(wav)->metadataValues;
    EXPECT_EQ(values["IART"], "Cellist");
    EXPECT_EQ(values["MidiUnityNote"], "64");
    EXPECT_EQ(values["HighNote"], "72");
    EXPECT_EQ(values["acid tempo"], "128");
    EXPECT_EQ(values["instrument"], "Cello");
    EXPECT_TRUE(values.containsKey("bwav description"));
}

TEST_F(DecoderMetadataCheckTest, EveryChunkTheViewShortensOrHidesLeavesTheAudioReachable)
{
    // JUCE ends its walk at an empty chunk of an id it does not know, so no patch of the view may show
    // one: each valid file below loads with JUCE's own audio and values, through both views.
    constexpr uint32_t frames = 100;
    struct Case
    {
        std::string name;
        Bytes chunk;
        bool aiff = false;
    };
    std::vector<Case> cases;

    // "smpl": the header, 0 to 2 loops, then 0 to 49 bytes of sampler data.
    for (const uint32_t loops : {0u, 1u, 2u})
        for (uint32_t tail = 0; tail <= 49; ++tail)
        {
            const std::vector<SmplLoop> all = {{0, 10, 59, 0}, {0, 20, 39, 0}};
            auto payload = smplPayload({all.begin(), all.begin() + loops}, 64);
            payload[32] = uint8_t(tail); // cbSamplerData
            payload.resize(payload.size() + tail, 0x5A);
            cases.push_back(
                {"smpl of " + std::to_string(loops) + " loops and " + std::to_string(tail) + " bytes of sampler data",
                 chunk("smpl", payload, false)});
        }
    // "inst": its seven fields, cut short or followed by more bytes.
    for (size_t size = 7; size <= 33; ++size)
    {
        auto payload = wavInstrument(64, 60, 72, 10, 100);
        payload.resize(size, 0);
        cases.push_back({"inst of " + std::to_string(size) + " bytes", chunk("inst", payload, false)});
    }
    // "cue " and "LIST" "adtl", hidden whole, at the lengths around their smallest.
    for (const size_t size : {0, 1, 4, 8, 28})
    {
        auto payload = cuePoints(size >= 28 ? 1 : 0);
        payload.resize(size, 0);
        cases.push_back({"cue of " + std::to_string(size) + " bytes", chunk("cue ", payload, false)});
    }
    const std::pair<const char*, Bytes> lists[] = {
        {"LIST of 0 bytes", {}},
        {"LIST of 1 byte", text("a")},
        {"adtl of no entries", text("adtl")},
        {"adtl of an empty entry", list("adtl", {{"abcd", ""}})},
        {"adtl of an entry of 1 byte", list("adtl", {{"abcd", "x"}})},
        {"adtl of an empty label", list("adtl", {{"labl", std::string(4, '\0')}})},
        {"adtl of a label of 1 byte", list("adtl", {{"labl", std::string("\1\0\0\0A", 5)}})},
    };
    for (const auto& [name, payload] : lists)
        cases.push_back({name, chunk("LIST", payload, false)});
    // Chunks the audio-only view hides, at length 0, 1 and 8.
    for (const char* id : {"acid", "bext", "PAD "})
        for (const size_t size : {0, 1, 8})
        {
            if (size == 0 && std::string(id) == "PAD ")
                continue; // JUCE stops at an empty chunk it does not know in any file, not only through a view
            cases.push_back(
                {std::string(id) + " of " + std::to_string(size) + " bytes", chunk(id, Bytes(size, 0), false)});
        }
    // AIFF tables, shown as declaring no entries.
    cases.push_back({"MARK of no markers", chunk("MARK", aiffMarkers({}), true), true});
    cases.push_back({"MARK of one marker", chunk("MARK", aiffMarkers({{1, 10, "A"}}), true), true});
    cases.push_back({"COMT of no comments", chunk("COMT", Bytes{0, 0}, true), true});
    cases.push_back({"COMT of one comment", chunk("COMT", Bytes{0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 'n'}, true), true});
    cases.push_back({"INST of 20 bytes", chunk("INST", aiffInstrument(0, 0, 0), true), true});

    // Each case on its own, so that one refused file does not hide the others.
    const auto check = [&](const Case& c)
    {
        const auto file = c.aiff ? write(withAudio(pcmAiff(1, frames, {c.chunk}), frames * 2), "sample.aiff")
                                 : write(withAudio(pcmWav(1, frames, {c.chunk}), frames * 2));
        const auto plain = plainDecoder(file);
        ASSERT_NE(plain, nullptr);
        ASSERT_EQ(plain->lengthInSamples, frames); // a valid file, as JUCE reads it unviewed
        const auto audio = samplesOf(*plain);

        std::shared_ptr<const AudioFileModel> model;
        ASSERT_NO_THROW(model = AudioFileService::load(file));
        ASSERT_EQ(model->asset->channels.size(), 1u);
        EXPECT_EQ(model->asset->channels[0], audio);
        const auto viewed = AudioFileService::reader(file);
        ASSERT_NE(viewed, nullptr);
        expectEveryValueButTheTables(*viewed, *plain);

        // The view a long file's further decoders read, which shows only the audio.
        const auto view = decoderView(file);
        ASSERT_TRUE(view);
        auto format = c.aiff ? std::unique_ptr<juce::AudioFormat>(new juce::AiffAudioFormat())
                             : std::unique_ptr<juce::AudioFormat>(new juce::WavAudioFormat());
        const std::unique_ptr<juce::AudioFormatReader> audioOnly(format->createReaderFor(
            viewedThrough(std::make_unique<juce::FileInputStream>(juce::File(file.string())), view->audioOnly)
                .release(),
            true));
        ASSERT_NE(audioOnly, nullptr);
        EXPECT_EQ(samplesOf(*audioOnly), audio);
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        check(c);
    }
}

TEST_F(DecoderMetadataCheckTest, AHugeCueTableLoadsWithoutTheDecoderSeeingIt)
{
    // 174,000 cue points, about 4 MiB: JUCE made over a million metadata entries of them.
    const auto file = write(pcmWav(1, 1000, {chunk("cue ", cuePoints(174000), false)}));
    EXPECT_EQ(AudioFileService::load(file)->frameCount(), 1000);
    EXPECT_LT(AudioFileService::reader(file)->metadataValues.size(), 10);
}

TEST_F(DecoderMetadataCheckTest, MetadataFarBeyondRealFilesNeverReachesTheDecoder)
{
    const auto info = [](size_t payloadBytes)
    {
        Bytes payload = text("INFOICMT");
        putLE32(payload, uint32_t(payloadBytes - 12));
        payload.resize(payloadBytes, 'c');
        return chunk("LIST", payload, false);
    };
    // An iXML text of the given elements below its root: each element and the root count once.
    const auto elements = [](size_t count)
    {
        std::string xml = "<BWFXML>";
        for (size_t i = 0; i < count; ++i)
            xml += "<a/>";
        return chunk("iXML", text(xml + "</BWFXML>"), false);
    };
    const auto longXml = [](size_t bytes)
    { return chunk("iXML", text("<BWFXML>" + std::string(bytes - 17, 'x') + "</BWFXML>"), false); };
    const auto axml = [](size_t bytes)
    { return chunk("axml", text("<ebucore>" + std::string(bytes - 19, 'x') + "</ebucore>"), false); };
    const auto bext = [](size_t bytes) { return chunk("bext", Bytes(bytes, 'b'), false); };
    const auto acids = [](size_t count) { return std::vector<Bytes>(count, chunk("acid", Bytes(24, 0), false)); };
    const auto cate = [](const Bytes& payload) { return pcmAiff(1, 10, {chunk("cate", payload, true)}); };
    // The INST chunk last, declaring 32 MiB and a byte, cut short by the end of the file.
    auto longInstrument = pcmAiff(1, 10, {chunk("INST", aiffInstrument(0, 0, 0), true)});
    const uint32_t declared = 32 * 1024 * 1024 + 1;
    longInstrument.insert(longInstrument.end(), {'I', 'N', 'S', 'T'});
    putBE32(longInstrument, declared);
    longInstrument.resize(longInstrument.size() + 20, 0);

    struct Case
    {
        const char* name;
        Bytes bytes;
        bool reaches;
    };
    const Case cases[] = {
        {"INFO lists of 256 KiB", pcmWav(1, 10, {info(128 * 1024), info(128 * 1024)}), true},
        {"INFO lists of 256 KiB and a byte", pcmWav(1, 10, {info(128 * 1024), info(128 * 1024 + 1)}), false},
        {"iXML of 1 MiB", pcmWav(1, 10, {longXml(1024 * 1024)}), true},
        {"iXML of 1 MiB and a byte", pcmWav(1, 10, {longXml(512 * 1024), longXml(512 * 1024 + 1)}), false},
        {"iXML of 16,384 nodes", pcmWav(1, 10, {elements(16383)}), true},
        {"iXML of 16,385 nodes", pcmWav(1, 10, {elements(16384)}), false},
        {"two iXML texts of 16,385 nodes in all", pcmWav(1, 10, {elements(8191), elements(8192)}), false},
        {"iXML and axml of 1 MiB and a byte", pcmWav(1, 10, {longXml(512 * 1024), axml(512 * 1024 + 1)}), false},
        {"broadcast texts of 1 MiB", pcmWav(1, 10, {bext(512 * 1024), chunk("Trkn", Bytes(512 * 1024, 't'), false)}),
         true},
        {"broadcast texts of 1 MiB and a byte", pcmWav(1, 10, {bext(512 * 1024 + 1), bext(512 * 1024)}), false},
        {"1,024 chunks the decoder parses", pcmWav(1, 10, acids(1023)), true},
        {"1,025 chunks the decoder parses", pcmWav(1, 10, acids(1024)), false},
        {"category tags of a few fields", cate(categoryTags(3)), true},
        {"50 category tags, copied in 63,750 bytes", cate(categoryTags(50)), true},
        {"51 category tags, copied in 66,300 bytes", cate(categoryTags(51)), false},
        {"category tags of 3 bytes", cate(Bytes(3, 0)), false},
        {"category tags of 1 MiB", cate(Bytes(1024 * 1024, 0)), true},
        {"category tags of 1 MiB and a byte", cate(Bytes(1024 * 1024 + 1, 0)), false},
        {"two bytes after the last field", cate(categoryTags(1, std::string(2, '\0'))), true},
        {"a tag begun two bytes before the end", cate(categoryTags(1, "Ab")), false},
        {"a tag begun a byte before the end", cate(categoryTags(1, "A")), false},
        {"two bytes after the last field, not a tag", cate(categoryTags(1, "AB")), true},
        {"AIFF INST declaring 32 MiB and a byte", longInstrument, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = write(c.bytes, c.bytes[0] == 'F' ? "sample.aiff" : "sample.wav");
        EXPECT_EQ(decoderView(file).has_value(), c.reaches);
        EXPECT_EQ(AudioFileService::reader(file) != nullptr, c.reaches);
    }
}

TEST_F(DecoderMetadataCheckTest, AnRf64FileIsWalkedPastItsWideDataChunk)
{
    // JUCE takes the size of an RF64 data chunk from "ds64" and reads the chunks after it.
    const auto rf64 = [](const Bytes& after)
    {
        Bytes sizes;
        putLE64(sizes, 0);  // RIFF size, unused here
        putLE64(sizes, 20); // data size
        putLE64(sizes, 10); // frames
        putLE32(sizes, 0);
        Bytes body = text("WAVE");
        const auto add = [&](const Bytes& framed) { body.insert(body.end(), framed.begin(), framed.end()); };
        add(chunk("ds64", sizes, false));
        add(chunk("fmt ", wavFormat(1, 1, 44100, 16), false));
        putText(body, "data");
        putLE32(body, 0xFFFFFFFF);
        body.resize(body.size() + 20, 0);
        add(after);
        Bytes file = text("RF64");
        putLE32(file, 0xFFFFFFFF);
        file.insert(file.end(), body.begin(), body.end());
        return file;
    };
    EXPECT_TRUE(decoderView(write(rf64(chunk("cue ", cuePoints(2), false)))));
    auto claiming = cuePoints(1);
    claiming[0] = 200; // 200 points in the room of one
    EXPECT_FALSE(decoderView(write(rf64(chunk("cue ", claiming, false)))));
}

TEST_F(DecoderMetadataCheckTest, AnExtensibleFormatCutShortIsJudgedAsTheDecoderReadsIt)
{
    // The format chunk comes last and declares 40 bytes; the file ends after some of them. JUCE lays out
    // the channels from the declared size and reads what is missing as 0, the channel mask included.
    const auto formatLast = [](uint16_t channels, size_t formatBytesPresent, uint16_t declared = 40)
    {
        auto format = wavFormat(0xFFFE, channels, 44100, 16);
        format.erase(format.begin() + declared, format.end());
        auto bytes = container("RIFF", "WAVE", {chunk("data", Bytes(400, 0), false), chunk("fmt ", format, false)});
        bytes.erase(bytes.end() - (declared - formatBytesPresent), bytes.end());
        return bytes;
    };
    const struct
    {
        const char* name;
        Bytes bytes;
        bool fits;
    } cases[] = {
        {"200 channels, the mask cut off", formatLast(200, 20), false},
        {"200 channels, cut off after the mask", formatLast(200, 24), false},
        {"128 channels, the mask cut off", formatLast(128, 20), true},
        {"cut off before the channel count", formatLast(200, 3), true},
        {"200 channels in a format of 39 bytes, which is not laid out", formatLast(200, 39, 39), true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decoderView(write(c.bytes)).has_value(), c.fits);
    }
}

TEST(ViewedStreamTest, ReadsShowThePatchesWhereverTheyFall)
{
    Bytes bytes(64);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    const DecoderView::Patches patches = {
        {2, {'A', 'B', 'C', 'D'}, 4}, {9, {'E', 'F'}, 2}, {60, {'G', 'H', 'I', 'J'}, 4}};
    auto expected = bytes;
    for (const auto& patch : patches)
        std::copy_n(patch.bytes.begin(), patch.size, expected.begin() + patch.offset);

    for (const int piece : {1, 3, 7, 64})
    {
        SCOPED_TRACE(piece);
        const auto stream = viewedThrough(std::make_unique<juce::MemoryInputStream>(bytes.data(), bytes.size(), false),
                                          std::make_shared<const DecoderView::Patches>(patches));
        Bytes read(bytes.size());
        for (size_t at = 0; at < read.size(); at += size_t(piece))
            stream->read(read.data() + at, int(std::min(read.size() - at, size_t(piece))));
        EXPECT_EQ(read, expected);

        // A read that starts inside a patch.
        stream->setPosition(4);
        uint8_t two[2] = {};
        stream->read(two, 2);
        EXPECT_EQ(two[0], 'C');
        EXPECT_EQ(two[1], 'D');
    }
}
} // namespace
} // namespace quillmere
