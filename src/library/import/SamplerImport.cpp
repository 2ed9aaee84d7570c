/*
 * Holds the pieces the sampler-instrument importers share. It reads an instrument file whole
 * within a size limit, derives a library name from its file name, and loads zone audio so that a
 * refusal names the failing file. It also checks a decoded zone and turns it into an ExportItem,
 * and wraps a PerformanceReader into a new QuillLibrary. An importer reads bytes with
 * readInstrument and builds each zone through loadZoneAudio and then importedZone, while
 * importInstrument maps a LibraryCancelled raised anywhere on that path to the caller's cancel
 * text.
 */
#include "library/import/SamplerImport.h"

#include "engine/io/AudioFileService.h"
#include "instrument/NameTokens.h"
#include "instrument/VelocityRecognition.h"
#include "library/LibraryCancel.h"

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace quillmere
{
namespace
{
bool kept(char c) noexcept
{
    return nametokens::isLetter(c) || nametokens::isDigit(c) || nametokens::isIn(c, " _-.");
}

bool within(int64_t value, int64_t low, int64_t high) noexcept
{
    return value >= low && value <= high;
}
} // namespace

std::shared_ptr<const AudioFileModel> loadZoneAudio(const ZoneLoader& load, const std::filesystem::path& file,
                                                    const std::filesystem::path& instrumentFolder)
{
    // Only std::runtime_error is rewrapped; any other exception from the loader passes through
    // unchanged.
    try
    {
        return load(file);
    }
    catch (const std::runtime_error& refusal)
    {
        // Example: with instrument folder /p/Inst, file /p/Inst/Samples/a.wav gives
        // "Samples/a.wav". File /p/Other/a.wav gives "../Other/a.wav", which starts with ".." and
        // so is shown as the whole path. Paths on different roots give an empty relative path and
        // also fall back to the whole path.
        const auto relative = file.lexically_normal().lexically_relative(instrumentFolder.lexically_normal());
        const bool inside = ! relative.empty() && *relative.begin() != "..";
        throw std::runtime_error(std::string(refusal.what()) + " (" + (inside ? relative : file).string() + ")");
    }
}

std::string readInstrument(const std::filesystem::path& file)
{
    std::error_code error;
    const bool regular = std::filesystem::is_regular_file(file, error);
    // file_size is asked only for a regular file. A failure sets error, which the next check turns
    // into the same refusal as a size outside 1 byte to instrumentFileLimit.
    const auto size = regular ? std::filesystem::file_size(file, error) : 0;
    if (! regular || error || size < 1 || size > instrumentFileLimit)
        throw std::runtime_error("Cannot read instrument, or instrument file exceeds 16 MiB.");

    std::string bytes(size, '\0');
    std::ifstream input(file, std::ios::binary);
    input.read(bytes.data(), static_cast<std::streamsize>(size));
    // A short read, as when the file shrank after file_size, leaves gcount below size and is
    // refused rather than returning zero-padded bytes.
    if (! input || static_cast<std::uintmax_t>(input.gcount()) != size)
        throw std::runtime_error("Could not read the complete instrument file.");
    return bytes;
}

std::string instrumentName(const std::filesystem::path& file, const std::string& fallback)
{
    std::string name;
    // The 20-character cap counts kept characters only, so dropped ones do not use it up; stem
    // "Grand Piano #2" keeps "Grand Piano 2".
    for (const char c : file.stem().string())
        if (kept(c) && name.size() < 20)
            name += c;

    // Only spaces are trimmed, so leading or trailing '_' stays. A stem that keeps nothing, or
    // only spaces, returns fallback.
    const auto first = name.find_first_not_of(' ');
    if (first == std::string::npos)
        return fallback;
    return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

QuillLibrary libraryOf(YamahaPerformance performance, const std::atomic<bool>* cancel)
{
    QuillLibrary library;
    // The name is copied before storeImported takes the moved performance.
    library.name = performance.name;
    library.storeImported(std::move(performance), cancel);
    return library;
}

QuillLibrary importInstrument(PerformanceReader read, const std::filesystem::path& file,
                              const std::atomic<bool>* cancel, const char* cancelledText)
{
    try
    {
        return libraryOf(
            read(
                file, [](const std::filesystem::path& audio) { return AudioFileService::load(audio); }, cancel),
            cancel);
    }
    catch (const LibraryCancelled&)
    {
        // Other exceptions, including the readers' own refusals, pass through unchanged. No
        // library is returned in either case, so a cancelled import leaves nothing.
        throw std::runtime_error(cancelledText);
    }
}

ExportItem importedZone(EditorState state, SampleMapping mapping, size_t zoneIndex)
{
    if (! state.source)
        throw std::logic_error("An imported zone needs its loaded file.");
    const auto& file = state.source->path;
    const auto fileName = file.filename().string();
    const auto length = state.source->frameCount();

    if (! state.model.writable(length))
        throw std::runtime_error("Invalid sample or loop bounds in " + fileName);
    // Besides the 0 to 127 limits, these require low <= high, vl <= vh and vh of at least 1. A
    // zone with hiVel 0, or with the unset root -1, is refused.
    if (! within(mapping.root, 0, 127) || ! within(mapping.low, 0, mapping.high) || mapping.high > 127 ||
        ! within(mapping.vl, 0, mapping.vh) || ! within(mapping.vh, 1, 127))
        throw std::runtime_error("Invalid key or velocity range in " + fileName);
    if (! std::isfinite(state.normalize.gain) || state.normalize.gain <= 0.0)
        throw std::runtime_error("Invalid or silent sample volume in " + fileName);

    state.normalize.previewGain = state.normalize.gain; // no preview runs on an imported zone
    // trim is set only when the bounds differ from the whole file; start 0 with end equal to
    // frameCount leaves it false.
    state.trim = state.model.start != 0 || state.model.end != length;
    mapping.hasRoot = mapping.hasRange = mapping.edited = mapping.hasVelocity = true;
    mapping.loopOn = state.hasLoop;
    state.mapping = mapping;
    state.velocityOverride = true;
    // Reset first so that no velocity already in the state survives; only one recognised from the
    // file name is kept.
    state.recorded.reset();
    if (const auto velocity = VelocityRecognition::inspect(file).velocity)
        state.recorded = *velocity;
    // zoneIndex counts from 0, so the first zone of "C3.wav" becomes "C3_Z1".
    state.name = file.stem().string() + "_Z" + std::to_string(zoneIndex + 1);

    auto item = ExportItem::from(state);
    // The returned item holds no loaded audio, so each zone's decoded file can be released once
    // its sample is made.
    item.state.source.reset();
    return item;
}
} // namespace quillmere
