/*
 * Builds a Yamaha library file through an external helper program. Sample-based Performances are
 * resampled to 44,100 Hz and written as 16-bit PCM into a spool file, which the helper turns into
 * a library. When any Performance is native, the sample-based ones are built that way first, and
 * the helper then merges everything listed in a manifest. writeYamahaLibrary checks the request,
 * builds in a staging folder beside the target and publishes with a hard link.
 */
#include "export/YamahaExport.h"

#include "engine/io/AudioFileService.h"
#include "export/DestinationExport.h"
#include "library/HelperProcess.h"
#include "library/YamahaHelper.h"
#include "yamaha-helper/Container.h"
#include "yamaha-helper/MergeManifest.h"
#include "yamaha-helper/Spool.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <stdexcept>

namespace quillmere
{
namespace
{
namespace fs = std::filesystem;

constexpr double yamahaRate = 44100.0;
constexpr int64_t pcmBlock = 4096;
constexpr int64_t maxSpoolSamples = 536870911; // 2^29 - 1 per sample, over all channels
constexpr auto buildPoll = std::chrono::milliseconds(25);
constexpr auto defaultVersion = "4.0.5";
// Longest Performance name in bytes, for cleanName and writeYamahaLibrary's check.
constexpr size_t maxNameBytes = 20;

bool isNative(const YamahaPerformance& p)
{
    return ! p.native.empty();
}

// Sample-based Performances, and native ones with no recorded version, count as defaultVersion.
std::string versionOf(const YamahaPerformance& p)
{
    return isNative(p) && ! p.nativeVersion.empty() ? p.nativeVersion : defaultVersion;
}

void u32(std::ostream& out, uint32_t value)
{
    const char le[4] = {static_cast<char>(value & 0xff), static_cast<char>((value >> 8) & 0xff),
                        static_cast<char>((value >> 16) & 0xff), static_cast<char>((value >> 24) & 0xff)};
    bytes(out, std::string(le, 4));
}

// A 32-bit little-endian byte count, then the bytes with no terminator.
void text(std::ostream& out, const std::string& value)
{
    u32(out, static_cast<uint32_t>(value.size()));
    bytes(out, value);
}

// Whole microseconds, rounded: 0.25 s gives 250,000.
uint32_t millionths(double seconds)
{
    return static_cast<uint32_t>(std::llround(seconds * 1000000.0));
}

// The helper writes names into NUL-terminated entry texts: only printable ASCII may reach it.
bool printable(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte <= 0x7e;
}

// Keeps at most 20 bytes and replaces each non-printable byte with '_', so "Pad\tA" becomes
// "Pad_A".
std::string cleanName(const std::string& name)
{
    std::string cleaned;
    for (const auto c : name)
    {
        if (cleaned.size() == maxNameBytes)
            break;
        cleaned.push_back(printable(c) ? c : '_');
    }
    return cleaned;
}

// An explicit path wins; then the helpers folder when the file is there, else the path beside the
// executable, which buildWithSpool then requires to exist.
fs::path helperFor(const YamahaHelperOptions& options)
{
    if (! options.helper.empty())
        return options.helper;
    if (const auto helper = yamahaHelperInHelpersFolder(); helper.existsAsFile())
        return helper.getFullPathName().toStdString();
    return yamahaHelperBesideExecutable().getFullPathName().toStdString();
}

void writeSample(std::ostream& spool, const ExportItem& sample, const InstrumentEnvelope& shared,
                 const std::atomic<bool>* cancel)
{
    // Prepared here and released on return, so one sample's audio is held at a time.
    const auto prepared = prepare(sample);
    const auto& info = prepared.info;
    const auto& m = info.mapping;
    require(m.hasRoot && m.hasRange && m.low <= m.root && m.root <= m.high,
            "Review Yamaha root keys and key ranges first.");
    // Every sample must carry the envelope written once for its Performance.
    require(prepared.state.envelope == shared, "Use one shared envelope for this Performance.");
    const auto channels = prepared.channels();
    require(channels == 1 || channels == 2, "Yamaha export supports mono/stereo samples.");

    // Converted to 44,100 Hz frames: 48,000 frames at 48 kHz become 44,100. The limit counts
    // frames times channels.
    const auto frames44 = toYamahaRate(info.frames, info.sampleRate);
    require(frames44 >= 1 && frames44 * channels <= maxSpoolSamples, "Sample exceeds Yamaha export limit.");

    // All values are 32-bit little-endian: root, low, high, vl, vh, channels, converted frames,
    // start, loop start, loop end, loop flag and rate. Each channel's PCM follows in turn, not
    // interleaved.
    for (const auto value : {m.root, m.low, m.high, m.vl, m.vh})
        u32(spool, static_cast<uint32_t>(value));
    u32(spool, static_cast<uint32_t>(channels));
    u32(spool, static_cast<uint32_t>(frames44));
    u32(spool, static_cast<uint32_t>(toYamahaRate(info.start, info.sampleRate)));
    u32(spool, static_cast<uint32_t>(toYamahaRate(info.loopStart, info.sampleRate)));
    u32(spool, static_cast<uint32_t>(toYamahaRate(info.loopEnd, info.sampleRate)));
    u32(spool, info.loop ? 1u : 0u);
    u32(spool, static_cast<uint32_t>(yamahaRate));

    std::string block;
    block.reserve(static_cast<size_t>(pcmBlock) * 2);
    for (int channel = 0; channel < channels; ++channel)
    {
        const YamahaResampler resampler(prepared, channel);
        for (int64_t first = 0; first < frames44; first += pcmBlock)
        {
            checkCancelled(cancel);
            block.clear();
            for (int64_t n = first; n < std::min(frames44, first + pcmBlock); ++n)
            {
                // 0.5 gives 16,384 and 1.0 is held at 32,767; each word goes low byte first.
                const auto value = std::clamp<long long>(std::llround(resampler.sample(n) * 32768.0), -32768, 32767);
                const auto word = static_cast<uint16_t>(static_cast<int16_t>(value));
                block.push_back(static_cast<char>(word & 0xff));
                block.push_back(static_cast<char>(word >> 8));
            }
            bytes(spool, block);
        }
    }
}

void buildWithSpool(const std::vector<YamahaPerformance>& performances, const fs::path& out,
                    const std::atomic<bool>* cancel, const YamahaHelperOptions& options)
{
    const auto helper = helperFor(options);
    std::error_code error;
    require(fs::is_regular_file(helper, error), "Yamaha export helper is missing from this build.");

    // When reached from writeYamahaLibrary, out lies in the staging folder, so a spool left by a
    // throw goes with that folder.
    const auto spoolPath = out.parent_path() / native::spoolFileName;
    {
        std::ofstream spool(spoolPath, std::ios::binary | std::ios::trunc);
        bytes(spool, native::spoolMagic);
        u32(spool, static_cast<uint32_t>(performances.size()));
        // Magic and Performance count, then per Performance its cleaned name, sample count, the
        // first sample's envelope in microseconds and each sample's record.
        for (const auto& performance : performances)
        {
            require(! performance.samples.empty(), "Performance has no samples.");
            const auto name = cleanName(performance.name);
            require(! name.empty(), "Set a Yamaha Performance name.");
            text(spool, name);
            u32(spool, static_cast<uint32_t>(performance.samples.size()));
            const auto& envelope = performance.samples.front().state.envelope;
            require(envelope.valid(), "Invalid envelope.");
            for (const auto value : {envelope.attack, envelope.decay, envelope.sustain, envelope.release})
                u32(spool, millionths(value));
            for (const auto& sample : performance.samples)
                writeSample(spool, sample, envelope, cancel);
        }
        // Closed and checked before the helper starts, so the helper reads a complete spool.
        spool.close();
        require(! spool.fail(), "Cannot finish Yamaha sample spool.");
    }
    checkCancelled(cancel);

    // The helper gets the spool and output paths; for a nonzero exit its output text becomes the
    // message.
    const auto run = HelperProcess::run(helper, {spoolPath.string(), out.string()}, cancel, buildPoll,
                                        options.buildTimeLimit, "Cannot start Yamaha export helper.");
    require(run.ending != HelperProcess::Ending::cancelled, "Export cancelled. No files published.");
    require(run.ending != HelperProcess::Ending::timedOut,
            "Yamaha export helper did not finish in time and was stopped. No files published.");
    require(run.exitCode == 0, "Yamaha export: " + run.output);

    // Accepted only when larger than 128 bytes and starting with the library magic; the spool is
    // removed only after that.
    const auto size = fs::file_size(out); // a missing file fails with the file system's own text
    require(size > 128, "Yamaha helper returned an incomplete library.");
    std::ifstream library(out, std::ios::binary);
    constexpr auto magicLength = static_cast<std::streamsize>(native::layout::magicLength);
    char magic[magicLength] = {};
    library.read(magic, magicLength);
    require(library.gcount() == magicLength && std::string(magic, magicLength) == native::layout::magic,
            "Yamaha library verification failed.");
    fs::remove(spoolPath);
}

void buildWithMerge(const std::vector<YamahaPerformance>& performances, const fs::path& out,
                    const std::atomic<bool>* cancel, const YamahaHelperOptions& options)
{
    const auto folder = out.parent_path();
    // Built through yamahaLibrary; none of these is native, so that call takes the spool path.
    const auto generated = folder / "generated.X7L";
    std::vector<YamahaPerformance> sampleBased;
    for (const auto& performance : performances)
        if (! isNative(performance))
            sampleBased.push_back(performance);
    if (! sampleBased.empty())
        yamahaLibrary(sampleBased, generated, cancel, options);

    const auto manifestPath = folder / native::mergeManifestFileName;
    {
        std::ofstream manifest(manifestPath, std::ios::binary | std::ios::trunc);
        bytes(manifest, native::mergeManifestMagic);
        u32(manifest, static_cast<uint32_t>(performances.size()));
        // Entries keep the Performances' order. A native one names its asset, its name and its
        // index in that asset. A sample-based one names the generated library and its next index
        // there: 0, 1, 2 in order.
        uint32_t generatedIndex = 0;
        for (const auto& performance : performances)
        {
            if (isNative(performance))
            {
                // The asset must still match its recorded fingerprint, and an empty record is
                // refused.
                require(! performance.nativeSha256.empty() &&
                            performance.nativeSha256 == AudioFileService::fingerprint(performance.native),
                        "Native library asset changed; reopen the library.");
                text(manifest, performance.native);
                text(manifest, performance.name);
                u32(manifest, static_cast<uint32_t>(performance.nativeIndex));
            }
            else
            {
                text(manifest, generated.string());
                text(manifest, performance.name);
                u32(manifest, generatedIndex++);
            }
        }
        manifest.close();
        require(! manifest.fail(), "Cannot write merge manifest");
    }

    // Without an explicit path, yamahaProcess finds the helper; the arguments are the same either
    // way.
    if (options.helper.empty())
        yamahaProcess({"--merge", manifestPath.string(), out.string()}, cancel);
    else
        yamahaProcessWith(juce::File(options.helper.string()), {"--merge", manifestPath.string(), out.string()},
                          cancel);

    // Reached only when the merge returns; after a throw, these files stay in the folder.
    fs::remove(manifestPath);
    if (! sampleBased.empty())
        fs::remove(generated);
}
} // namespace

int64_t toYamahaRate(int64_t position, double sampleRate) noexcept
{
    // 96,000 Hz gives a ratio of about 2.177, so position 96,000 becomes 44,100; at exactly 44,100
    // Hz positions pass unchanged.
    const auto ratio = sampleRate / yamahaRate;
    return ratio == 1.0 ? position : static_cast<int64_t>(std::llround(static_cast<double>(position) / ratio));
}

// cutoff is 1 when upsampling and 1/ratio when downsampling.
YamahaResampler::YamahaResampler(const Prepared& p, int c)
    : prepared(p), channel(c), ratio(p.info.sampleRate / yamahaRate), cutoff(std::min(1.0 / ratio, 1.0)),
      frames(p.info.frames), frames44(toYamahaRate(p.info.frames, p.info.sampleRate))
{
}

double YamahaResampler::sample(int64_t n) const
{
    if (ratio == 1.0)
        return frame(prepared, channel, n);

    // Windowed-sinc interpolation: t is output frame n in source frames, with taps 32 frames
    // either side of floor(t), clipped to the decoded frames. Each weight is a sinc at cutoff
    // times a raised cosine that reaches zero 33 frames away. Dividing by the summed weights keeps
    // a constant signal at its level, even near the ends. Example: ratio 1.088 and n 10 give t
    // 10.88 and taps 0..42.
    const auto t = ratio * static_cast<double>(n);
    const auto centre = static_cast<int64_t>(std::floor(t));
    double sum = 0.0, weights = 0.0;
    for (auto k = std::max<int64_t>(centre - 32, 0); k <= std::min(centre + 32, frames - 1); ++k)
    {
        const auto d = t - static_cast<double>(k);
        const auto x = M_PI * cutoff * d;
        const auto sinc = std::abs(cutoff * d) < 1e-12 ? 1.0 : std::sin(x) / x;
        const auto w = (0.5 + 0.5 * std::cos(M_PI * d / 33.0)) * cutoff * sinc;
        sum += w * frame(prepared, channel, k);
        weights += w;
    }
    // The plain sum is used when the weights nearly cancel.
    return std::abs(weights) > 1e-10 ? sum / weights : sum;
}

void yamahaLibrary(const std::vector<YamahaPerformance>& performances, const fs::path& out,
                   const std::atomic<bool>* cancel, const YamahaHelperOptions& options)
{
    // One native Performance sends the whole set through the merge.
    if (std::any_of(performances.begin(), performances.end(), isNative))
        buildWithMerge(performances, out, cancel, options);
    else
        buildWithSpool(performances, out, cancel, options);
}

void DestinationExport::writeYamahaLibrary(const std::vector<YamahaPerformance>& performances, const fs::path& target,
                                           const std::atomic<bool>* cancel, const YamahaHelperOptions& options)
{
    require(! performances.empty() && performances.size() <= 128, "Add 1-128 Performances to the library.");
    const auto version = versionOf(performances.front());
    for (const auto& performance : performances)
        require(
            versionOf(performance) == version,
            "Different Yamaha versions cannot be combined losslessly. Use Open in Multisamples to create sample-based "
            "replacements first.");

    // Versions starting with '5' give ".X8L" and all others ".X7L". The target must carry that
    // extension, in any letter case, and must not exist; a dangling link counts as existing.
    const std::string extension = ! version.empty() && version.front() == '5' ? ".X8L" : ".X7L";
    std::error_code error;
    require(juce::String(target.extension().string()).equalsIgnoreCase(juce::String(extension)) &&
                ! fs::exists(fs::symlink_status(target, error)),
            "Choose a new " + extension + " file; existing files are never overwritten.");
    const auto folder = fs::absolute(target).parent_path();
    require(fs::is_directory(folder, error), "Output folder does not exist.");

    // Names are compared after lowering ASCII letters, so "Pad" and "PAD" clash.
    std::set<std::string> names;
    for (const auto& performance : performances)
    {
        require(! performance.name.empty() && performance.name.size() <= maxNameBytes,
                "Use Performance names of 1-20 characters.");
        require(std::all_of(performance.name.begin(), performance.name.end(), printable),
                "Use plain letters/numbers for Yamaha Performance names.");
        std::string lower = performance.name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        require(names.insert(lower).second, "Performance names must be unique.");
    }

    // A randomly named staging folder beside the target; create_directory returns false for an
    // existing one, which refuses it.
    const auto staging = folder / (".Quillmere-library-" + juce::Uuid().toString().toStdString());
    require(fs::create_directory(staging, error) && ! error, "Cannot create export staging folder.");
    try
    {
        const auto staged = staging / target.filename();
        yamahaLibrary(performances, staged, cancel, options);
        checkCancelled(cancel);
        // create_hard_link fails when the target exists, so nothing is replaced, and the linked
        // file survives removing the staging folder.
        fs::create_hard_link(staged, fs::absolute(target));
    }
    catch (...)
    {
        // Any failure removes the staging folder and everything in it, then rethrows.
        fs::remove_all(staging, error);
        throw;
    }
    fs::remove_all(staging, error);
}
} // namespace quillmere
