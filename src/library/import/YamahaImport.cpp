/*
 * Reads what the Yamaha helper program left in a working folder and turns it into a QuillLibrary.
 * importYamahaLibrary runs the helper, loads the manifest whole with yamahaImportManifest, then
 * has readYamahaImport walk it front to back through a ManifestReader. Each Performance's samples
 * are checked against their WAV files before the Performance is handed to a callback, which names
 * it and adds it to the library. Any malformed field, mismatch or cancellation ends the import
 * with a std::runtime_error.
 */
#include "library/import/YamahaImport.h"

#include "engine/io/AudioFileService.h"
#include "instrument/ExportNaming.h"
#include "library/AssetNames.h"
#include "library/LibraryCancel.h"
#include "library/YamahaHelper.h"
#include "library/import/SamplerImport.h"
#include "yamaha-helper/ImportManifest.h"

#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace quillmere
{
namespace
{
// The manifest's names as the helper writes them.
constexpr std::string_view magic = native::importManifestMagic;
constexpr std::string_view sourceCopy = native::importSourceCopyName;
// The source field of a Performance with no native file; any other value besides sourceCopy is
// refused.
constexpr auto noSource = "-";
// Caps on the manifest's size, Performance count, samples per Performance and length of one text,
// each inclusive.
constexpr std::uintmax_t manifestLimit = std::uintmax_t{16} * 1024 * 1024;
constexpr uint32_t performanceLimit = 128;
constexpr uint32_t sampleLimit = 1024;
constexpr uint32_t textLimit = 4096;

[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

/** The manifest's little-endian words and length-prefixed texts, front to back. */
class ManifestReader
{
public:
    explicit ManifestReader(std::string_view manifest) : bytes(manifest) {}

    // Must be called first: it moves the read position past the magic, and every later read starts
    // from there.
    void expectMagic()
    {
        if (bytes.substr(0, magic.size()) != magic)
            refuse("Invalid Yamaha import version");
        at = magic.size();
    }

    uint32_t number()
    {
        // The position never passes the end, because every read checks what remains before
        // advancing, so this subtraction cannot wrap.
        if (bytes.size() - at < 4)
            refuse("Truncated import manifest");
        uint32_t value = 0;
        // Walks the four bytes from last to first, so the first byte ends up lowest. For example,
        // bytes 01 02 00 00 give 0x0201 = 513.
        for (size_t i = 4; i-- > 0;)
            value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
        at += 4;
        return value;
    }

    std::string text()
    {
        const auto length = number();
        // A text is a length word followed by that many bytes; an empty text is refused like an
        // oversized one.
        if (length < 1 || length > textLimit || length > bytes.size() - at)
            refuse("Invalid import text");
        const auto value = bytes.substr(at, length);
        at += length;
        if (value.find('\0') != std::string_view::npos)
            refuse("Invalid import filename");
        return std::string(value);
    }

    bool atEnd() const noexcept { return at == bytes.size(); }

private:
    std::string_view bytes;
    size_t at = 0;
};

// Reads one sample's record in this fixed order: file name, display name, root, low, high, low and
// high velocity, start, loop start, loop end, end and loop flag. Changing the order here changes
// the manifest format.
ExportItem sample(ManifestReader& reader, const std::filesystem::path& folder, const YamahaImportFiles& files)
{
    const auto wavName = reader.text();
    const auto displayName = reader.text();
    const auto waveform = AssetNames::yamahaWaveform(wavName);
    if (! waveform)
        refuse("Invalid imported audio path");

    const auto root = reader.number();
    const auto low = reader.number();
    const auto high = reader.number();
    const auto vl = reader.number();
    const auto vh = reader.number();
    // All notes and velocities lie in 0..127, and each range must not be inverted; a single-note
    // range such as low 60, high 60 is accepted.
    if (root > 127 || low > high || high > 127 || vl > vh || vh > 127)
        refuse("Invalid imported mapping");

    EditorState state;
    state.model.start = reader.number();
    state.model.loopStart = reader.number();
    state.model.loopEnd = reader.number();
    state.model.end = reader.number();
    state.hasLoop = reader.number() != 0;

    SampleMapping mapping;
    mapping.root = static_cast<int>(root);
    mapping.low = static_cast<int>(low);
    mapping.high = static_cast<int>(high);
    mapping.vl = static_cast<int>(vl);
    mapping.vh = static_cast<int>(vh);
    mapping.hasRoot = mapping.hasRange = mapping.edited = mapping.hasVelocity = true;
    mapping.loopOn = state.hasLoop;
    state.mapping = mapping;
    state.velocityOverride = true;
    state.sampleGroupId = "yamaha:" + *waveform;
    state.sampleGroupName = displayName;
    // For example, display name "Piano" with root 60 and velocities 0..127 gives "Piano_", then
    // the note name of 60, then "_V0-127".
    state.name = displayName + "_" + ExportNaming::noteName(mapping.root, AudioNameTarget::mainStage) + "_V" +
                 std::to_string(vl) + "-" + std::to_string(vh);

    const auto file = std::filesystem::absolute(folder / wavName);
    const auto checked = files.checkMedia(file);
    // The recorded end must equal the decoded frame count of the WAV file, so a file that differs
    // from what the helper described is refused.
    if (state.model.end != checked.frames || ! state.model.writable(checked.frames))
        refuse("Imported sample length mismatch");

    ExportItem item;
    item.state = std::move(state);
    item.sourcePath = file.string();
    item.sourceSha256 = checked.fingerprint;
    return item;
}
} // namespace

std::string yamahaImportManifest(const std::filesystem::path& folder)
{
    const auto file = folder / native::importManifestFileName;
    std::error_code error;
    const bool regular = std::filesystem::is_regular_file(file, error);
    // If the type check fails, error is already set and the size stays 0, so the single test below
    // rejects it.
    const auto size = regular ? std::filesystem::file_size(file, error) : 0;
    if (! regular || error || size < 12 || size > manifestLimit)
        refuse("Invalid Yamaha import manifest");

    std::string bytes(size, '\0');
    std::ifstream input(file, std::ios::binary);
    input.read(bytes.data(), static_cast<std::streamsize>(size));
    // A short read, such as from a file that shrank after its size was taken, is refused rather
    // than returned padded with zeros.
    if (! input || static_cast<std::uintmax_t>(input.gcount()) != size)
        refuse("Invalid Yamaha import manifest");
    return bytes;
}

void readYamahaImport(std::string_view manifest, const std::filesystem::path& folder, const YamahaImportFiles& files,
                      const std::function<void(YamahaPerformance)>& add)
{
    ManifestReader reader(manifest);
    reader.expectMagic();
    // Performance indices are checked against this count, so it must be read before any
    // Performance.
    const auto count = reader.number();
    if (count < 1 || count > performanceLimit)
        refuse("Invalid imported Performance count");

    std::string sourceFingerprint; // "Source.X7L" can be large: hashed once per import
    for (uint32_t p = 0; p < count; ++p)
    {
        YamahaPerformance performance;
        performance.name = reader.text();
        const auto source = reader.text();
        // Only the two known source values are accepted; a Performance never refers to a file of
        // its own choosing.
        if (source != sourceCopy && source != noSource)
            refuse("Invalid native asset");
        const auto index = reader.number();
        if (index >= count)
            refuse("Invalid native Performance index");
        performance.nativeIndex = static_cast<int>(index);
        performance.nativeVersion = reader.text();
        performance.importNotes = reader.text();
        const auto samples = reader.number();
        // Without its native file and without samples a Performance holds nothing a project can keep.
        if (samples > sampleLimit || (samples == 0 && source == noSource))
            refuse("Invalid imported sample count");

        for (uint32_t s = 0; s < samples; ++s)
            performance.samples.push_back(sample(reader, folder, files));

        if (source == sourceCopy)
        {
            const auto native = std::filesystem::absolute(folder / sourceCopy);
            // The first Performance that refers to the copy computes the fingerprint; every later
            // one reuses it.
            if (sourceFingerprint.empty())
                sourceFingerprint = files.fingerprint(native);
            performance.native = native.string();
            performance.nativeSha256 = sourceFingerprint;
        }
        else
        {
            // A Performance without a native file keeps no native version, whatever the manifest
            // held.
            performance.nativeVersion.clear();
        }

        add(std::move(performance));
    }
    // Bytes left after the last Performance mean the manifest does not match the format, so the
    // whole import is refused.
    if (! reader.atEnd())
        refuse("Unexpected import data");
}

QuillLibrary QuillLibrary::importYamaha(const std::filesystem::path& file, bool waveformsOnly,
                                        const std::atomic<bool>* cancel)
{
    return importYamahaLibrary(yamahaHelper(), file, waveformsOnly, cancel);
}

QuillLibrary importYamahaLibrary(const juce::File& helper, const std::filesystem::path& file, bool waveformsOnly,
                                 const std::atomic<bool>* cancel)
{
    QuillLibrary library;
    auto working = std::make_shared<QuillLibrary::Assets>();
    const std::filesystem::path folder(working->folder.getFullPathName().toStdString());
    // The helper writes directly into the new asset folder; its failure or cancellation throws
    // from here before any manifest is read.
    yamahaProcessWith(
        helper,
        {waveformsOnly ? "--waveforms" : "--import", juce::String(file.string()), working->folder.getFullPathName()},
        cancel);
    const auto manifest = yamahaImportManifest(folder);

    // The helper's files stay where it wrote them; saving moves them into the project's layout.
    library.assets = std::move(working);
    // The cache and the lambda that refers to it are used only within readYamahaImport below, so
    // they outlive every call.
    MediaCache cache;
    cache.cancel = cancel;
    YamahaImportFiles files;
    files.checkMedia = [&](const std::filesystem::path& wav) { return checkedMedia(wav, cache); };
    files.fingerprint = [cancel](const std::filesystem::path& native)
    {
        stopIfCancelled(cancel);
        return AudioFileService::fingerprint(native);
    };
    try
    {
        readYamahaImport(manifest, folder, files,
                         [&](YamahaPerformance performance)
                         {
                             // Each name is made distinct from those already in the library before
                             // its samples are checked and it is appended, so Performances keep
                             // manifest order.
                             performance.name = library.availableName(performance.name);
                             library.uniqueName(performance.name, -1);
                             for (const auto& sample : performance.samples)
                                 QuillLibrary::checkSample(sample.state, sample.state.model.end);
                             library.performances.push_back(std::move(performance));
                         });
    }
    catch (const LibraryCancelled&)
    {
        // A cancellation while reading or decoding becomes an ordinary error with a message for
        // the user.
        refuse("Yamaha import cancelled");
    }

    library.name = instrumentName(file, "Imported Library");
    // The library has no saved location yet and is marked modified, so it still has to be saved
    // into a project.
    library.path.clear();
    library.modified = true;
    return library;
}
} // namespace quillmere
