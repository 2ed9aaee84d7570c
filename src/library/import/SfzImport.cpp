/*
 * Turns parsed SFZ regions into a YamahaPerformance. Each region is checked for refused opcodes,
 * its sample path is resolved and the sample decoded, and its play and loop bounds, key and
 * velocity ranges and gain become one ExportItem zone. A single OpcodeClasses serves every region
 * of an import, so each inherited level is classified once and the names for the import notes are
 * gathered. Every refusal goes through need(), which throws, so one bad region stops the whole
 * instrument.
 */
#include "library/import/SfzImport.h"

#include "engine/phrase/LoopEnds.h"
#include "library/LibraryCancel.h"
#include "library/QuillLibrary.h"
#include "library/import/SamplerImport.h"
#include "library/import/SfzPreprocessor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <unordered_map>

namespace quillmere::sfz
{
namespace
{
// These are the opcodes the import reads. They are exempt from the refusal prefixes, so lokey,
// hivel and loop_end pass even though they begin with lo or hi.
constexpr std::string_view usedNames[] = {
    "sample",   "lokey",     "hikey",  "pitch_keycenter", "lovel",   "hivel",     "offset",     "end",
    "loop_end", "loop_mode", "volume", "__path",          "trigger", "loop_type", "loop_start",
};
// Any other name that starts with one of these is refused. For example, lorand stops the import
// while lokey does not.
constexpr std::string_view refusedPrefixes[] = {"sw_", "seq_", "lo", "hi", "on_"};
constexpr std::string_view refusedNames[] = {"group", "off_by", "pitch_keytrack", "transpose", "tune", "direction"};

bool isDigits(std::string_view text) noexcept
{
    return ! text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Used names win over every refusal rule. A name that is neither used nor refused is only listed
// as not transferred.
bool refused(std::string_view name) noexcept
{
    const auto among = [name](const auto& list)
    { return std::find(std::begin(list), std::end(list), name) != std::end(list); };
    if (among(usedNames))
        return false;
    return among(refusedNames) || std::any_of(std::begin(refusedPrefixes), std::end(refusedPrefixes),
                                              [name](std::string_view prefix) { return name.starts_with(prefix); });
}

bool used(std::string_view name) noexcept
{
    return std::find(std::begin(usedNames), std::end(usedNames), name) != std::end(usedNames);
}

/** Sorts the opcode names of every region into the refused and the not transferred. A level shared by
    many regions (a large <global>) is looked at once, so the work stays in proportion to the text. */
class OpcodeClasses
{
public:
    /** The region's first refused name in byte order, or null when it has none. */
    const std::string* firstRefused(const OpcodeSet& region)
    {
        const std::string* first = nullptr;
        // Keeps the smallest refused name in byte order across the region and every level it
        // inherits from, so the reported name does not depend on which level wrote it.
        for (auto* level = &region; level != nullptr; level = level->inherited())
            if (const auto* name = classify(*level); name != nullptr && (first == nullptr || *name < *first))
                first = name;
        return first;
    }

    std::set<std::string> notTransferred;

private:
    const std::string* classify(const OpcodeSet& level)
    {
        // Levels are keyed by address. A level shared by many regions is scanned for its first
        // region only, and the cached answer is reused after that.
        const auto [known, added] = levels.try_emplace(&level, nullptr);
        if (! added)
            return known->second;
        for (const auto& [name, value] : level.written())
        {
            if (refused(name))
            {
                known->second = &name; // names are in byte order: the first one found is the first
                break;
            }
            if (! used(name))
                notTransferred.insert(name);
        }
        return known->second;
    }

    std::unordered_map<const OpcodeSet*, const std::string*> levels;
};

int noteOr(const OpcodeSet& region, std::string_view name, int fallback)
{
    const auto* value = region.find(name);
    return value ? note(*value) : fallback;
}

ExportItem zone(const OpcodeSet& region, size_t position, const std::filesystem::path& folder, const SfzFiles& files,
                OpcodeClasses& classes)
{
    // Refused opcodes are tested first, so no sample is decoded for a region that will be refused.
    if (const auto* name = classes.firstRefused(region))
        need(false, "Cannot preserve region behaviour for " + *name + ". No partial instrument imported.");
    const auto* trigger = region.find("trigger");
    need(trigger == nullptr || *trigger == "attack",
         "Release/legato trigger regions are not supported; no partial import");
    const auto* loopType = region.find("loop_type");
    need(loopType == nullptr || *loopType == "forward", "Only forward loops supported");
    // The parser refuses any region without sample and writes __path into each region it closes,
    // so both lookups find a value.
    const auto& sample = *region.find("sample");
    need(! sample.starts_with('*'), "Generated/embedded samples are not supported");

    // default_path is joined by plain concatenation. For example, default_path=samples/ with
    // sample=a.wav gives samples/a.wav, which is taken against the instrument file's folder when
    // it is relative.
    auto written = *region.find("__path") + sample;
    std::replace(written.begin(), written.end(), '\\', '/');
    std::filesystem::path path(written);
    if (path.is_relative())
        path = folder / path;
    need(files.isRegularFile(path), "Missing sample: " + path.string());

    EditorState state;
    state.source =
        loadZoneAudio([&files](const std::filesystem::path& sample) { return files.loadSample(sample); }, path, folder);
    const auto frames = state.source->frameCount();
    const auto& embedded = state.source->embeddedLoop;

    auto& model = state.model;
    const bool adopted = model.reset(embedded, frames);
    // end is read as the last frame played (inclusiveEnd of frames by default) and turned into the
    // model's exclusive end. Both offset and end must lie within 0..frames-1.
    model.start = number(region, "offset", 0, 0, frames - 1);
    const auto last = number(region, "end", harrowgleam::inclusiveEnd(frames), 0, frames - 1);
    model.end = harrowgleam::exclusiveEnd(last);
    state.trim = model.start != 0 || model.end != frames;

    const auto* modeText = region.find("loop_mode");
    // Without a written loop_mode, the answer from reset picks loop_continuous or no_loop.
    const std::string mode = modeText ? *modeText : adopted ? "loop_continuous" : "no_loop";
    need(mode == "no_loop" || mode == "one_shot" || mode == "loop_continuous" || mode == "loop_sustain",
         "Unsupported loop_mode");
    state.hasLoop = mode == "loop_continuous" || mode == "loop_sustain";

    // A file's loop record, adopted or not, supplies the defaults; without one the loop defaults to the
    // play range.
    const auto loopStart = number(region, "loop_start", embedded ? model.loopStart : model.start, 0, frames - 1);
    const auto loopEnd =
        number(region, "loop_end", embedded ? harrowgleam::inclusiveEnd(model.loopEnd) : last, 0, frames - 1);
    // Without a loop, the loop bounds are set to the play range, even though loop_start and
    // loop_end were still range-checked above.
    model.loopStart = state.hasLoop ? loopStart : model.start;
    model.loopEnd = state.hasLoop ? harrowgleam::exclusiveEnd(loopEnd) : model.end;
    need(model.writable(frames), "Invalid region/loop bounds");

    SampleMapping mapping;
    mapping.root = noteOr(region, "pitch_keycenter", 60);
    mapping.low = noteOr(region, "lokey", 0);
    mapping.high = noteOr(region, "hikey", 127);
    // Velocities start at 1, so lovel=0 is refused as out of range.
    mapping.vl = int(number(region, "lovel", 1, 1, 127));
    mapping.vh = int(number(region, "hivel", 127, 1, 127));
    need(mapping.low <= mapping.high && mapping.vl <= mapping.vh, "Invalid key/velocity range");
    mapping.level = 0;
    mapping.hasRoot = mapping.hasRange = mapping.edited = mapping.hasVelocity = true;
    mapping.loopOn = state.hasLoop;
    state.mapping = mapping;
    state.velocityOverride = true;

    // volume=-6 gives a linear gain of about 0.501.
    if (const auto* volume = region.find("volume"))
        state.normalize.gain = volumeGain(*volume);

    // Regions are numbered from 1 in file order, so the third region using piano.wav is named
    // piano_R3.
    state.name = path.stem().string() + "_R" + std::to_string(position);
    auto item = ExportItem::from(state);
    item.state.source.reset(); // the decoded audio goes now, not when the whole instrument is done
    return item;
}
} // namespace

int64_t number(const OpcodeSet& region, std::string_view name, int64_t fallback, int64_t least, int64_t most)
{
    const auto* value = region.find(name);
    if (value == nullptr)
        return fallback;
    // The digit test looks at the text after one leading minus, so -12 passes while +12, 1.5 and
    // --1 are invalid. from_chars then reads the whole text, sign included, and a value beyond
    // int64_t fails as out of range.
    const std::string_view digits = std::string_view(*value).substr(value->starts_with('-') ? 1 : 0);
    need(isDigits(digits), "Invalid " + std::string(name) + "=" + *value);
    int64_t result = 0;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), result);
    need(error == std::errc() && result >= least && result <= most, "Out of range " + std::string(name));
    return result;
}

int note(std::string_view value)
{
    int result = 0;
    if (isDigits(value))
    {
        // Plain digits are a note number, so 200, or a number too large for int, is refused.
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), result);
        need(error == std::errc() && result <= 127, "MIDI note outside 0-127");
        return result;
    }

    const auto invalid = "Invalid note " + std::string(value);
    // OR with 0x20 lowers an upper-case ASCII letter, so A and a both index the table. A digit
    // stays outside a..g and is refused.
    const char letter = value.empty() ? '\0' : char(value[0] | 0x20);
    need(letter >= 'a' && letter <= 'g', invalid);
    constexpr int semitones[] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    result = semitones[letter - 'a'];

    auto octave = value.substr(1);
    // Only a lower-case b is a flat, so Bb3 is B flat in octave 3, while in BB3 the octave text B3
    // is not digits and is refused.
    if (octave.starts_with('#') || octave.starts_with('b'))
    {
        result += octave[0] == '#' ? 1 : -1;
        octave.remove_prefix(1);
    }
    need(isDigits(octave.substr(octave.starts_with('-') ? 1 : 0)), invalid);
    int number = 0;
    const auto [end, error] = std::from_chars(octave.data(), octave.data() + octave.size(), number);
    need(error == std::errc() && number >= -1 && number <= 9, "Invalid octave");
    // Octave -1 starts at 0. C4 gives 0 + 12 * 5 = 60, A#3 gives 9 + 1 + 48 = 58, and Cb-1 gives
    // -1, which is refused.
    result += 12 * (number + 1);
    need(result >= 0 && result <= 127, "Note outside MIDI range");
    return result;
}

double volumeGain(std::string_view value)
{
    // from_chars takes no '+' of its own; a second sign after one stays invalid.
    if (value.size() > 1 && value[0] == '+' && value[1] != '-' && value[1] != '+')
        value.remove_prefix(1);
    double decibels = 0.0;
    // The end test refuses trailing text, so 6dB is invalid.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), decibels);
    need(error == std::errc() && end == value.data() + value.size() && std::isfinite(decibels) && decibels >= -144.0 &&
             decibels <= 24.0,
         "Invalid volume");
    // Decibels become amplitude: +6 gives about 1.995 and -144 gives about 6.3e-8.
    return std::pow(10.0, decibels / 20.0);
}

std::string performanceName(const std::filesystem::path& file)
{
    constexpr std::string_view kept = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 _-.";
    std::string name;
    for (const char c : file.stem().string())
        if (kept.find(c) != std::string_view::npos)
            name += c;
    const auto result = trimmed(std::string_view(name).substr(0, 20));
    return result.empty() ? std::string("SFZ Instrument") : std::string(result);
}

YamahaPerformance performance(const std::filesystem::path& file, const SfzFiles& files, const std::atomic<bool>* cancel)
{
    // The whole text is parsed before any sample is decoded, so a syntax refusal costs no
    // decoding.
    const auto regions = parseFile(file, files);

    YamahaPerformance result;
    result.name = performanceName(file);
    // The std::set lists the not-transferred names sorted and each only once.
    OpcodeClasses classes;
    const auto folder = file.parent_path();
    result.samples.reserve(regions.size());
    for (size_t i = 0; i < regions.size(); ++i)
    {
        // Cancellation is checked before each region, so a cancel takes effect before the next
        // sample is decoded.
        stopIfCancelled(cancel);
        result.samples.push_back(zone(*regions[i], i + 1, folder, files, classes));
    }

    result.importNotes = "SFZ sample mapping imported. Review before export. FX, envelopes and SFZ-specific "
                         "playback are not recreated.";
    if (! classes.notTransferred.empty())
    {
        result.importNotes += " Not transferred: ";
        for (const auto& name : classes.notTransferred)
            result.importNotes += name + " ";
    }
    return result;
}
} // namespace quillmere::sfz

namespace quillmere
{
QuillLibrary QuillLibrary::importSfz(const std::filesystem::path& file, const std::atomic<bool>* cancel)
{
    try
    {
        return libraryOf(sfz::performance(file, sfz::SfzFiles::disk(), cancel), cancel);
    }
    catch (const LibraryCancelled&)
    {
        // A cancellation is turned into the same exception need() raises for refusals, so callers
        // handle one kind of error.
        sfz::need(false, "Import cancelled. No partial instrument imported.");
        throw; // not reached: need() has thrown
    }
}
} // namespace quillmere
