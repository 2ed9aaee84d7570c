#include "library/import/YamahaImport.h"

#include "instrument/ExportNaming.h"
#include "instrument/NameTokens.h"

#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace quillmere
{
namespace
{
constexpr std::string_view magic = "QMX7I002";
constexpr auto sourceCopy = "Source.X7L";
constexpr auto noSource = "-";
constexpr std::uintmax_t manifestLimit = std::uintmax_t{16} * 1024 * 1024;
constexpr uint32_t performanceLimit = 128;
constexpr uint32_t sampleLimit = 1024;
constexpr uint32_t textLimit = 4096;
constexpr size_t nameLimit = 20;

[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

/** The manifest's little-endian words and length-prefixed texts, front to back. */
class ManifestReader
{
public:
    explicit ManifestReader(std::string_view manifest) : bytes(manifest) {}

    void expectMagic()
    {
        if (bytes.substr(0, magic.size()) != magic)
            refuse("Invalid Yamaha import version");
        at = magic.size();
    }

    uint32_t number()
    {
        if (bytes.size() - at < 4)
            refuse("Truncated import manifest");
        uint32_t value = 0;
        for (size_t i = 4; i-- > 0;)
            value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
        at += 4;
        return value;
    }

    std::string text()
    {
        const auto length = number();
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

/** name, or name cut to make room for " 2", " 3", ... until no earlier Performance of the import has it. */
std::string uniqueWithin(const std::string& name, const std::vector<std::string>& taken)
{
    auto candidate = name;
    for (int counter = 2;;)
    {
        bool clash = false;
        for (const auto& other : taken)
            clash = clash || nametokens::equalIgnoringCase(candidate, other);
        if (! clash)
            return candidate;
        const auto suffix = std::string(" ").append(std::to_string(counter++));
        candidate = name.substr(0, nameLimit > suffix.size() ? nameLimit - suffix.size() : 0) + suffix;
    }
}

ExportItem sample(ManifestReader& reader, const std::filesystem::path& folder, const YamahaImportFiles& files)
{
    const auto wavName = reader.text();
    const auto displayName = reader.text();
    const auto waveform = yamahaWaveformOf(wavName);
    if (! waveform)
        refuse("Invalid imported audio path");

    const auto root = reader.number();
    const auto low = reader.number();
    const auto high = reader.number();
    const auto vl = reader.number();
    const auto vh = reader.number();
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
    state.sampleGroupId = "yamaha:" + std::string(*waveform);
    state.sampleGroupName = displayName;
    state.name = displayName + "_" + ExportNaming::noteName(mapping.root, AudioNameTarget::mainStage) + "_V" +
                 std::to_string(vl) + "-" + std::to_string(vh);

    const auto file = std::filesystem::absolute(folder / wavName);
    const auto checked = files.checkWav(file);
    if (state.model.end != checked.length || ! state.model.writable(checked.length))
        refuse("Imported sample length mismatch");

    ExportItem item;
    item.state = std::move(state);
    item.sourcePath = file.string();
    item.sourceSha256 = checked.fingerprint;
    return item;
}
} // namespace

std::optional<std::string_view> yamahaWaveformOf(std::string_view wavName) noexcept
{
    // Digits from at; their count, 0 when there are none.
    const auto digits = [&](size_t at)
    {
        size_t count = 0;
        while (at + count < wavName.size() && nametokens::isDigit(wavName[at + count]))
            ++count;
        return count;
    };
    const auto literal = [&](size_t at, std::string_view text) { return wavName.substr(at, text.size()) == text; };

    if (! literal(0, "P"))
        return std::nullopt;
    size_t at = 1;
    const auto part = digits(at);
    at += part;
    if (part == 0 || ! literal(at, "_W"))
        return std::nullopt;
    at += 2;
    const auto waveformStart = at;
    const auto waveform = digits(at);
    at += waveform;
    if (waveform == 0 || ! literal(at, "_S"))
        return std::nullopt;
    at += 2;
    const auto number = digits(at);
    at += number;
    if (number == 0 || ! literal(at, ".wav") || at + 4 != wavName.size())
        return std::nullopt;
    return wavName.substr(waveformStart, waveform);
}

std::string yamahaImportManifest(const std::filesystem::path& folder)
{
    const auto file = folder / "import.bin";
    std::error_code error;
    const bool regular = std::filesystem::is_regular_file(file, error);
    const auto size = regular ? std::filesystem::file_size(file, error) : 0;
    if (! regular || error || size < 12 || size > manifestLimit)
        refuse("Invalid Yamaha import manifest");

    std::string bytes(size, '\0');
    std::ifstream input(file, std::ios::binary);
    input.read(bytes.data(), static_cast<std::streamsize>(size));
    if (! input || static_cast<std::uintmax_t>(input.gcount()) != size)
        refuse("Invalid Yamaha import manifest");
    return bytes;
}

void readYamahaImport(std::string_view manifest, const std::filesystem::path& folder, const YamahaImportFiles& files,
                      const std::function<void(YamahaPerformance)>& add)
{
    ManifestReader reader(manifest);
    reader.expectMagic();
    const auto count = reader.number();
    if (count < 1 || count > performanceLimit)
        refuse("Invalid imported Performance count");

    std::vector<std::string> names;
    std::string sourceFingerprint; // "Source.X7L" can be large: hashed once per import
    for (uint32_t p = 0; p < count; ++p)
    {
        YamahaPerformance performance;
        const auto name = reader.text();
        const auto source = reader.text();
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
            if (sourceFingerprint.empty())
                sourceFingerprint = files.fingerprint(native);
            performance.native = native.string();
            performance.nativeSha256 = sourceFingerprint;
        }
        else
        {
            performance.nativeVersion.clear();
        }

        performance.name = uniqueWithin(name, names);
        names.push_back(performance.name);
        add(std::move(performance));
    }
    if (! reader.atEnd())
        refuse("Unexpected import data");
}
} // namespace quillmere
