/*
 * Reads a Decent Sampler .dspreset into one YamahaPerformance. Before JUCE parses the bytes, they
 * are checked for UTF-8, for document type declarations and for nesting depth and cost. The single
 * groups section, each group and each sample element then become a Level, and a zone looks up
 * attributes through a Chain of sample, group and groups levels, where the nearest level wins.
 * Each zone is checked for playback that cannot transfer, has its audio found and loaded, reads
 * its bounds, loop, combined gain and key/velocity mapping, and is finished by importedZone. Any
 * problem refuses the whole preset.
 */
#include "library/import/SamplerImportDecent.h"

#include "engine/io/Utf8.h"
#include "engine/io/XmlScan.h"
#include "engine/phrase/LoopEnds.h"
#include "library/LibraryCancel.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace quillmere
{
namespace
{
constexpr auto importNotes = "Decent Sampler samples, key/velocity zones and loop points imported. Artwork, effects, "
                             "modulation, envelopes, tuning and loop fades are not transferred.";
constexpr auto untransferable = "Decent Sampler preset uses a playback mode or trigger that cannot be transferred.";

// Marked noreturn so that value-returning functions such as volume and presetText may end with a
// refusal.
[[noreturn]] void refuse(const std::string& message)
{
    throw std::runtime_error(message);
}

std::string bytesOf(const juce::String& text)
{
    return text.toStdString();
}

// Tag names match regardless of case, so "Groups" counts as a groups section.
bool named(const juce::XmlElement& element, const char* name)
{
    return element.getTagName().equalsIgnoreCase(name);
}

/** The attributes a zone reads on its sample element, its group and the groups section. */
constexpr std::array<const char*, 17> zoneAttributes{
    "sampleMode",  "trigger",   "enabled", "pitchKeyTrack", "seqMode", "seqLength", "seqPosition", "start", "end",
    "loopEnabled", "loopStart", "loopEnd", "rootNote",      "loNote",  "hiNote",    "loVel",       "hiVel"};

/** What one element says about its zones, each attribute looked up once, trimmed: an element may carry
    any number of attributes, and it serves every zone below it. */
struct Level
{
    // Values are stored trimmed, so " 60 " reads as 60. An attribute present with empty text is
    // stored as an empty string and still hides farther levels: sample loNote="" under group
    // loNote="36" gives integer's fallback 0, not 36.
    explicit Level(const juce::XmlElement& element)
    {
        for (size_t i = 0; i < zoneAttributes.size(); ++i)
            if (element.hasAttribute(zoneAttributes[i]))
                values[i] = bytesOf(element.getStringAttribute(zoneAttributes[i]).trim());
        // Its own volume: "groupVolume", else "volume".
        for (const auto* name : {"groupVolume", "volume"})
            if (! volume && element.hasAttribute(name))
                volume = bytesOf(element.getStringAttribute(name).trim());
    }

    // One slot per zoneAttributes entry, at the same index.
    std::array<std::optional<std::string>, zoneAttributes.size()> values;
    // When one element carries both, groupVolume is used.
    std::optional<std::string> volume;
};

/** A zone's levels in lookup order: its sample element, its group, the groups section. */
using Chain = std::array<const Level*, 3>;

/** The first level's value of an attribute, or nothing when no level carries it. */
std::optional<std::string> attribute(const Chain& chain, const char* name)
{
    // name must be one of zoneAttributes; otherwise index equals the array size and values.at
    // throws std::out_of_range.
    const auto index = static_cast<size_t>(std::find_if(zoneAttributes.begin(), zoneAttributes.end(),
                                                        [&](const char* n) { return std::strcmp(n, name) == 0; }) -
                                           zoneAttributes.begin());
    // The chain runs sample, group, groups, so a rootNote on the sample overrides one on its
    // group.
    for (const auto* level : chain)
        if (level->values.at(index))
            return level->values[index];
    return std::nullopt;
}

std::string text(const Chain& chain, const char* name, const char* fallback)
{
    return attribute(chain, name).value_or(fallback);
}

/** A base-10 integer of 0 to 2,147,483,647 that fills the whole text; empty or absent: fallback. */
int64_t integer(const Chain& chain, const char* name, int64_t fallback)
{
    const auto value = attribute(chain, name);
    if (! value || value->empty())
        return fallback;

    std::string_view digits(*value);
    // One sign is stripped here and reapplied from the original text below.
    if (digits.front() == '+' || digits.front() == '-')
        digits.remove_prefix(1);
    int64_t magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // A second sign, as in "+-5" or "--5", leaves a sign at the front and is refused. So is
    // trailing text such as "60.0".
    const bool whole = ! digits.empty() && digits.front() != '-' && digits.front() != '+' && error == std::errc() &&
                       end == digits.data() + digits.size();
    // "-0" becomes 0 and passes, while "-5" fails the range check. A fallback below 0, such as
    // rootNote's -1, can therefore only come from an absent attribute.
    const auto number = value->front() == '-' ? -magnitude : magnitude;
    // Values above 2147483647 fail either in from_chars, as out of range, or in this bound.
    if (! whole || number < 0 || number > std::numeric_limits<int32_t>::max())
        refuse(std::string("Invalid Decent Sampler ") + name + ": " + *value);
    return number;
}

/** The finite number at the start of text, as the C library would read it (an optional sign, decimal
    digits, a fraction and an exponent), and where it ends. Independent of the locale. */
std::optional<std::pair<double, size_t>> leadingNumber(std::string_view text)
{
    // A leading '+' is skipped before from_chars. Without the explicit refusal, "+-1" would be
    // read as -1 after the skip.
    const size_t sign = ! text.empty() && text.front() == '+' ? 1 : 0;
    if (sign == 1 && text.size() > 1 && text[1] == '-')
        return std::nullopt;
    double value = 0.0;
    const auto* first = text.data() + sign;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan", which isfinite turns away; "1e999" overflows and
    // returns an error.
    if (error != std::errc() || ! std::isfinite(value))
        return std::nullopt;
    // The end offset counts from the start of text, including any skipped '+', so "+3dB" gives (3,
    // 2).
    return std::make_pair(value, static_cast<size_t>(end - text.data()));
}

/** One level's own volume: linear, or in decibels with "dB"; 1 without one. */
double volume(const Level& level)
{
    if (! level.volume)
        return 1.0;
    const auto& value = *level.volume;
    if (const auto number = leadingNumber(value))
    {
        const auto unit = std::string_view(value).substr(number->second);
        // A bare number is a linear factor, so "0.5" halves.
        if (unit.empty())
            return number->first;
        // "-6dB" gives 10^(-6/20) ≈ 0.501. A space before the unit, as in "-6 dB", leaves " dB"
        // and is refused.
        if (unit == "dB" || unit == "db")
            return std::pow(10.0, number->first / 20.0);
    }
    refuse("Invalid Decent Sampler volume: " + value);
}

bool tracksPitch(const std::string& value)
{
    const auto number = leadingNumber(value);
    // Only a number that fills the whole text and equals exactly 1 tracks pitch: "1" and "1.0"
    // pass, while "0" and "1x" do not.
    return number && number->second == value.size() && number->first == 1.0;
}

bool transferable(const Chain& chain)
{
    // Each test uses the nearest level's value, or the format's default when no level has one.
    // Comparisons are case-sensitive, so "True" is not "true". integer may itself refuse a
    // malformed seqLength or seqPosition here.
    return text(chain, "sampleMode", "normal") == "normal" && text(chain, "trigger", "attack") == "attack" &&
           text(chain, "enabled", "true") == "true" && tracksPitch(text(chain, "pitchKeyTrack", "1")) &&
           text(chain, "seqMode", "always") == "always" && integer(chain, "seqLength", 1) <= 1 &&
           integer(chain, "seqPosition", 1) <= 1;
}

std::filesystem::path samplePath(const juce::XmlElement& sample, const std::filesystem::path& presetFolder)
{
    auto path = bytesOf(sample.getStringAttribute("path").trim());
    if (path.empty())
        refuse("Decent Sampler zone has no sample path.");
    // Backslash separators become '/' before the path is built.
    for (auto& c : path)
        if (c == '\\')
            c = '/';

    auto file = std::filesystem::path(path);
    // Relative paths resolve against the preset's folder, and absolute ones are used as written.
    if (file.is_relative())
        file = presetFolder / file;
    std::error_code error;
    // is_regular_file follows symbolic links. A directory, or a failed status check, counts as
    // missing.
    if (! std::filesystem::is_regular_file(file, error))
        refuse("Decent Sampler sample missing: " + path);
    return file;
}

ExportItem zone(const juce::XmlElement& sample, const Chain& chain, const std::filesystem::path& presetFolder,
                const ZoneLoader& load, size_t index)
{
    if (! transferable(chain))
        refuse(untransferable);

    EditorState state;
    // If the loader refuses, the file is named relative to the preset folder when it lies there.
    state.source = loadZoneAudio(load, samplePath(sample, presetFolder), presetFolder);
    const auto length = state.source->frameCount();

    // Decent Sampler names the last frame of a range; ours end one past it.
    const auto start = integer(chain, "start", 0);
    // With no end attribute, the loaded length goes through the same inclusive-to-exclusive
    // conversion as a stored end.
    const auto end = harrowgleam::exclusiveEnd(integer(chain, "end", harrowgleam::inclusiveEnd(length)));
    const auto loopEnabled = text(chain, "loopEnabled", "false");
    // Only the exact texts "true" and "false" are accepted, and an absent attribute means false.
    if (loopEnabled != "true" && loopEnabled != "false")
        refuse("Invalid Decent Sampler loopEnabled.");

    // The loop points start equal to the range and are replaced only when loopEnabled is "true".
    state.model = {start, start, end, end};
    if (loopEnabled == "true")
    {
        const auto& embedded = state.source->embeddedLoop;
        state.hasLoop = true;
        // Without loopStart or loopEnd attributes, the file's embedded loop is used when it has
        // one, else the zone's own start and end.
        state.model.loopStart = integer(chain, "loopStart", embedded ? embedded->start : start);
        state.model.loopEnd = harrowgleam::exclusiveEnd(
            integer(chain, "loopEnd", harrowgleam::inclusiveEnd(embedded ? embedded->end : end)));
    }
    // The three levels' gains multiply: groupVolume "-6dB" on the groups section with volume "0.5"
    // on the sample gives about 0.501 × 1 × 0.5 ≈ 0.25. A volume of 0 yields 0, which importedZone
    // refuses.
    state.normalize.gain = volume(*chain[2]) * volume(*chain[1]) * volume(*chain[0]);

    SampleMapping mapping;
    // -1 is outside 0 to 127, so a zone with rootNote on none of its levels is refused by
    // importedZone's range check.
    mapping.root = static_cast<int>(integer(chain, "rootNote", -1));
    mapping.low = static_cast<int>(integer(chain, "loNote", 0));
    mapping.high = static_cast<int>(integer(chain, "hiNote", 127));
    mapping.vl = static_cast<int>(integer(chain, "loVel", 0));
    mapping.vh = static_cast<int>(integer(chain, "hiVel", 127));
    // index is the zone's position across all groups, so the _Z numbers run on from one group into
    // the next.
    return importedZone(std::move(state), mapping, index);
}

/** The preset's text as the XML parser may see it. */
juce::String presetText(std::string bytes)
{
    // Editors on Windows start UTF-8 files with a byte order mark; the parser would take it for text.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0)
        bytes.erase(0, 3);
    // Checked before juce::String::fromUTF8, so malformed bytes are refused rather than silently
    // converted.
    if (! isWellFormedUtf8(bytes.data(), bytes.size()))
        refuse("Decent Sampler preset is not UTF-8 text.");

    auto text = juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size()));
    // Any occurrence in any letter case refuses, wherever it appears in the text.
    if (text.containsIgnoreCase("<!DOCTYPE"))
        refuse("Decent Sampler preset contains a document type declaration.");
    // scanXml decides before JUCE parses. Each refusing case ends the function, so no case falls
    // through into the next.
    switch (scanXml(text))
    {
    case XmlScan::parsable:
        return text;
    case XmlScan::tooDeep:
        refuse("Decent Sampler preset nests its elements too deeply.");
    case XmlScan::tooCostly:
        refuse("Decent Sampler preset is too complex to read.");
    // Damaged text is reported as not being a preset at all.
    case XmlScan::damaged:
        break;
    }
    refuse("Not a Decent Sampler .dspreset.");
}
} // namespace

YamahaPerformance decentSamplerPerformance(const std::filesystem::path& preset, const ZoneLoader& load,
                                           const std::atomic<bool>* cancel)
{
    // A parse failure gives nullptr and the same refusal as a wrong root tag.
    const auto root = juce::XmlDocument::parse(presetText(readInstrument(preset)));
    if (root == nullptr || ! named(*root, "DecentSampler"))
        refuse("Not a Decent Sampler .dspreset.");

    const juce::XmlElement* groups = nullptr;
    // Every child is examined so that a second groups section is refused rather than ignored.
    for (const auto* child : root->getChildIterator())
    {
        if (! named(*child, "groups"))
            continue;
        if (groups != nullptr)
            refuse("Expected one groups section in Decent Sampler preset.");
        groups = child;
    }
    if (groups == nullptr)
        refuse("Expected one groups section in Decent Sampler preset.");

    YamahaPerformance performance;
    performance.name = instrumentName(preset, "Decent Instrument");
    const auto presetFolder = preset.parent_path();
    // Each Level is built once and shared by every zone beneath it. The Chain passed to zone
    // points at these locals, which outlive that call.
    const Level groupsLevel(*groups);
    for (const auto* group : groups->getChildIterator())
    {
        // Other children of the groups section are skipped.
        if (! named(*group, "group"))
            continue;
        const Level groupLevel(*group);
        for (const auto* element : group->getChildIterator())
        {
            // Text and these sections are skipped because their contents are not transferred. Any
            // other element that is not a sample refuses.
            if (element->isTextElement() || named(*element, "effects") || named(*element, "modulators") ||
                named(*element, "envelopes") || named(*element, "bindings"))
                continue;
            if (! named(*element, "sample"))
                refuse("Decent Sampler group contains a non-sample zone.");
            // Checked before a zone is added, so 1024 zones pass and a 1025th refuses.
            if (performance.samples.size() == importedZoneLimit)
                refuse("Decent Sampler import supports up to 1024 zones.");
            // Cancel is read before each zone's audio is loaded, so a long import stops between
            // files.
            stopIfCancelled(cancel);
            const Level sampleLevel(*element);
            performance.samples.push_back(zone(*element, {&sampleLevel, &groupLevel, &groupsLevel}, presetFolder, load,
                                               performance.samples.size()));
        }
    }
    // A groups section with no groups, or whose groups hold only skipped elements, refuses.
    if (performance.samples.empty())
        refuse("No sample zones in the Decent Sampler preset.");

    performance.importNotes = importNotes;
    return performance;
}

QuillLibrary QuillLibrary::importDecentSampler(const std::filesystem::path& file, const std::atomic<bool>* cancel)
{
    // This text replaces a LibraryCancelled raised anywhere while reading or storing.
    return importInstrument(decentSamplerPerformance, file, cancel,
                            "Decent Sampler import cancelled. No partial instrument imported.");
}
} // namespace quillmere
