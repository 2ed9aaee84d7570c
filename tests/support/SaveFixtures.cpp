/*
 * Builds WAV and AIFF test files in memory and wraps the loop-metadata writer for the save tests.
 * wave16 makes interleaved samples, which wav16 and aiff16 encode into chunk lists and frame with
 * the ContainerBytes helpers. fileBytes, chunkIds and leftovers read back what a save left on
 * disk. attemptSave turns the writer's runtime_error into text, so tests compare refusals as
 * strings.
 */
#include "support/SaveFixtures.h"

#include "engine/io/LoopMetadataReader.h"
#include "engine/io/LoopMetadataWriter.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quillmere::test
{
std::vector<int16_t> wave16(uint16_t channels, uint32_t frames)
{
    std::vector<int16_t> samples;
    // Cast to size_t before multiplying, so the product is computed in size_t rather than in the
    // narrower channel and frame types.
    samples.reserve(size_t(channels) * frames);
    for (uint32_t frame = 0; frame < frames; ++frame)
        for (uint16_t channel = 0; channel < channels; ++channel)
            samples.push_back(int16_t(std::lround(16000.0 * std::sin(0.0123 * frame * (channel + 1) + channel))));
    return samples;
}

Bytes wav16(uint16_t channels, const std::vector<int16_t>& samples, const std::vector<Bytes>& before,
            const std::vector<Bytes>& after)
{
    Bytes data;
    for (const auto sample : samples)
        putLE16(data, uint16_t(sample));
    // "fmt " always comes first, as format tag 1 (PCM) at 44.1 kHz and 16 bits, so the chunks in
    // before land between it and "data".
    std::vector<Bytes> chunks{chunk("fmt ", wavFormat(1, channels, 44100, 16), false)};
    chunks.insert(chunks.end(), before.begin(), before.end());
    chunks.push_back(chunk("data", data, false));
    chunks.insert(chunks.end(), after.begin(), after.end());
    return container("RIFF", "WAVE", chunks);
}

Bytes aiff16(uint16_t channels, const std::vector<int16_t>& samples, const std::vector<Bytes>& before, bool aiffc)
{
    Bytes data;
    for (const auto sample : samples)
        putBE16(data, uint16_t(sample));
    std::vector<Bytes> chunks;
    if (aiffc)
    {
        Bytes version;
        putBE32(version, 0xA2805140);
        chunks.push_back(chunk("FVER", version, true));
    }
    // Integer division drops a trailing partial frame. channels must not be zero.
    const auto frames = uint32_t(samples.size() / channels);
    chunks.push_back(chunk(
        "COMM", aiffCommon(channels, frames, 16, 44100.0, aiffc ? std::optional<std::string>("NONE") : std::nullopt),
        true));
    chunks.insert(chunks.end(), before.begin(), before.end());
    chunks.push_back(chunk("SSND", aiffSound(data), true));
    return container("FORM", aiffc ? "AIFC" : "AIFF", chunks);
}

Bytes fileBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // Reads to end of stream. A file that cannot be opened yields an empty result rather than an
    // error.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> chunkIds(const std::filesystem::path& file)
{
    std::vector<std::string> ids;
    // Ids come out in the order inspect lists the chunks, so tests can check placement as well as
    // presence.
    for (const auto& chunk : LoopMetadataReader::inspect(file).chunks)
        ids.push_back(chunk.id);
    return ids;
}

std::vector<std::string> leftovers(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".quillmere-", 0) == 0)
            names.push_back(entry.path().filename().string());
    return names;
}

std::string attemptSave(const AudioFileModel& source, const SaveRequest& request,
                        const std::function<void()>& beforeCommit)
{
    try
    {
        // The request's fields go to the writer positionally, in the writer's parameter order.
        LoopMetadataWriter::save(source, request.model, request.target, request.overwrite, request.crossfade,
                                 request.backup, request.trim, request.writeLoop, request.bpm, request.gain,
                                 request.rootKey, beforeCommit);
    }
    catch (const std::runtime_error& error)
    {
        // Only runtime_error becomes text. Any other exception propagates to the test.
        return error.what();
    }
    // An empty string means the save returned normally.
    return {};
}
} // namespace quillmere::test
