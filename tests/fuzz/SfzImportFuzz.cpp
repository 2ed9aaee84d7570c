// SFZ instruments come from anywhere: any text, with any includes and sample names, must end in a
// Performance of sound zones or in a refusal. The files live in memory: the input is split at NUL bytes
// into /sfz/main.sfz, /sfz/1.sfz, /sfz/2.sfz and so on; every name ending in ".wav" is a sample of
// a length and loop record drawn from its name, except names holding "missing" (absent) and "bad"
// (refused by the loader).
#include "library/import/SfzImport.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace
{
using namespace quillmere;

// Serves the import from the input alone: the .sfz texts split from it, and a made-up sample for
// any .wav name, so no disk is read.
class MemoryFiles final : public sfz::SfzFiles
{
public:
    explicit MemoryFiles(std::string_view input)
    {
        // Each NUL ends one part. For example, "a\0b" gives main.sfz "a" and 1.sfz "b", while
        // "x\0" gives main.sfz "x" and an empty 1.sfz.
        for (size_t part = 0;; ++part)
        {
            // find gives npos when no NUL is left, and min turns that into the end of the
            // remaining text, so the last part takes the rest.
            const auto end = std::min(input.find('\0'), input.size());
            texts["/sfz/" + (part == 0 ? std::string("main") : std::to_string(part)) + ".sfz"] =
                std::string(input.substr(0, end));
            if (end == input.size())
                break;
            input.remove_prefix(end + 1);
        }
    }

    std::filesystem::path canonical(const std::filesystem::path& file) const noexcept override
    {
        // A relative name is placed under /sfz and ".." is resolved lexically, so "a/../1.sfz"
        // becomes "/sfz/1.sfz", matching the keys of texts.
        return (std::filesystem::path("/sfz") / file).lexically_normal();
    }

    sfz::TextRead readText(const std::filesystem::path& file, uint64_t mostBytes) const override
    {
        sfz::TextRead result;
        const auto found = texts.find(file.string());
        if (found == texts.end())
            return result;
        result.size = found->second.size();
        // The size is reported even when it is over mostBytes, but the bytes are handed over only
        // when the text fits.
        result.status = result.size > mostBytes ? sfz::TextRead::Status::tooLarge : sfz::TextRead::Status::read;
        if (result.status == sfz::TextRead::Status::read)
            result.bytes = found->second;
        return result;
    }

    bool isRegularFile(const std::filesystem::path& file) const override
    {
        const auto name = file.filename().string();
        // Only .wav names count as regular files, so the .sfz texts do not, and any name holding
        // "missing" reads as absent.
        return name.ends_with(".wav") && name.find("missing") == std::string::npos;
    }

    // Only the split texts exist here; samples answer only through isRegularFile and loadSample.
    bool exists(const std::filesystem::path& file) const noexcept override { return texts.count(file.string()) != 0; }

    std::shared_ptr<const AudioFileModel> loadSample(const std::filesystem::path& file) const override
    {
        const auto name = file.filename().string();
        if (name.find("bad") != std::string::npos)
            throw std::runtime_error("Unsupported or damaged audio. Use mono/stereo WAV, AIFF or uncompressed AIFF-C.");
        // The sample is drawn from the hash of its file name, so the same name gives the same
        // sample within a run, with 0 to 4095 frames.
        const auto seed = std::hash<std::string>()(name);
        const auto frames = int64_t(seed % 4096);
        auto model = std::make_shared<AudioFileModel>();
        model->path = file;
        model->fingerprint = std::string(64, '0');
        model->asset = std::make_shared<AudioAsset>();
        model->asset->channels.assign(1, std::vector<float>(size_t(frames)));
        // Bit 16 of the seed decides whether a loop record is attached.
        if (seed & 0x10000)
        {
            // Start and end may run up to two frames past the sample, and the loop is marked valid
            // only when end is within the frames and after start. For example, with 100 frames a
            // start of 101 gives an invalid record.
            const auto start = int64_t(seed >> 20) % (frames + 2);
            const auto end = start + int64_t(seed >> 40) % (frames + 2);
            model->embeddedLoop = EmbeddedLoop{start, end, 0, 0, 0, end <= frames && start < end, "WAV smpl"};
        }
        return model;
    }

private:
    std::map<std::string, std::string> texts;
};

void check(bool condition)
{
    if (! condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const MemoryFiles files(std::string_view(reinterpret_cast<const char*>(data), size));
    try
    {
        const auto imported = sfz::performance("/sfz/main.sfz", files);
        check(! imported.samples.empty() && imported.samples.size() <= sfz::maxRegions);
        for (const auto& item : imported.samples)
        {
            const auto& state = item.state;
            check(state.source == nullptr && state.mapping.has_value());
            const auto& m = *state.mapping;
            // Each zone must map keys 0 to 127 in order, with its root inside that range.
            check(0 <= m.low && m.low <= m.high && m.high <= 127 && 0 <= m.root && m.root <= 127);
            // Velocities must start at 1 or more, and low must not exceed high.
            check(1 <= m.vl && m.vl <= m.vh && m.vh <= 127);
            check(state.model.writable(state.model.end) && state.normalize.gain > 0.0);
        }
    }
    catch (const std::runtime_error&)
    {
    }
    return 0;
}
