#include "library/import/Sf2Import.h"

#include "engine/io/AudioFileService.h"
#include "engine/io/ParallelSegments.h"
#include "library/import/Sf2ImportBank.h"
#include "library/import/Sf2ImportExtraction.h"
#include "library/import/Sf2ImportResolve.h"

#include <cstdio>
#include <map>
#include <set>
#include <system_error>

namespace quillmere::sf2
{
namespace
{
constexpr size_t maxPresets = 4096;
constexpr size_t maxRecords = 2048;
// Pairs of a preset zone and an instrument zone visited for one preset, playable or not. The largest
// preset of the GM banks Debian ships has 720; pairs whose ranges do not meet cost next to nothing, so
// the limit only stops banks built to make the import run for hours.
constexpr size_t maxPairs = 65536;

size_t presetCount(const Bank& bank)
{
    return bank.count(Table::phdr) - 1; // the terminal EOP is no preset
}

std::string presetLabel(const Bank& bank, size_t preset)
{
    return bank.name(Table::phdr, preset) + " \xE2\x80\x94 bank " + std::to_string(bank.u16(Table::phdr, preset, 22)) +
           ", program " + std::to_string(bank.u16(Table::phdr, preset, 20));
}

/** The zones of each instrument of the bank, read and prepared when a preset first uses it and kept
    for the rest of the import. */
class Instruments
{
public:
    explicit Instruments(const Bank& source) : bank(source) {}

    const std::vector<PreparedZone>& zonesOf(size_t instrument)
    {
        auto found = prepared.find(instrument);
        if (found == prepared.end())
            found = prepared.emplace(instrument, prepare(zones(bank, Level::instrument, instrument))).first;
        return found->second;
    }

private:
    const Bank& bank;
    std::map<size_t, std::vector<PreparedZone>> prepared;
};

std::string notes(const Bank& bank, size_t preset, const NoteFlags& flags, bool modulators,
                  const std::set<uint32_t>& notTransferred)
{
    auto text = "SF2 preset: " + bank.name(Table::phdr, preset) + "; bank " +
                std::to_string(bank.u16(Table::phdr, preset, 22)) + ", program " +
                std::to_string(bank.u16(Table::phdr, preset, 20)) +
                " (zero-based). Sample mapping, velocity ranges, PCM, loops and static gain imported. Raw sample "
                "preview plays one selected zone; overlapping synthesis layers are not mixed. Envelopes, filters, "
                "effects and MIDI modulation are not reproduced. Destination mapping limits still apply. Recorded "
                "velocity is unknown: the file specifies playback ranges.";
    if (flags.fineTuned)
    {
        char error[32];
        std::snprintf(error, sizeof error, "%.5f", flags.largestTuningError);
        text += " Fine tuning retained through WAV playback rate; PCM and loop indices unchanged. Maximum rounding "
                "error: " +
                std::string(error) + " cent.";
    }
    if (flags.pannedMono)
        text += " Static mono panning rendered into 24-bit stereo copies (constant-power pan law).";
    if (flags.continuousLoop)
        text += " Continuous loops use Quillmere's sustain-loop behaviour on export.";
    if (modulators)
        text += " Custom modulators are present in this bank and are not transferred.";
    if (! notTransferred.empty())
    {
        text += " Other synthesis generators not transferred (SF2 opcode IDs):";
        for (const auto operation : notTransferred)
            (text += " ") += std::to_string(operation);
        text += ".";
    }
    return text;
}

/** The operators of the mask (bit n for operator n), in ascending order. */
std::set<uint32_t> operatorsOf(uint64_t mask)
{
    std::set<uint32_t> operators;
    for (uint32_t operation = 0; operation < 64; ++operation)
        if ((mask >> operation) & 1)
            operators.insert(operation);
    return operators;
}

YamahaPerformance importPreset(const Bank& bank, size_t preset, const QuillLibrary& library, Instruments& instruments,
                               Extraction& extraction, bool modulators, const std::atomic<bool>* cancel)
{
    YamahaPerformance performance;
    performance.name = library.availableName(cleanName(bank.name(Table::phdr, preset), "SF2 Preset"));

    std::vector<Resolved> records;
    uint64_t notTransferred = 0;
    size_t pairs = 0;
    for (const auto& presetZone : prepare(zones(bank, Level::preset, preset)))
    {
        const auto instrument = static_cast<size_t>(presetZone.zone.target);
        sfRequire(instrument + 1 < bank.count(Table::inst), "Instrument reference outside table");
        for (const auto& instrumentZone : instruments.zonesOf(instrument))
        {
            sfRequire(++pairs <= maxPairs, "Preset exceeds 65536 preset/instrument zone pairs");
            stopIfCancelled(cancel);
            notTransferred |= presetZone.notTransferred | instrumentZone.notTransferred; // skipped pairs too
            if (! mayMeet(presetZone, instrumentZone))
                continue;
            if (auto record = resolve(bank, presetZone, instrumentZone, presetZone.zone.target))
                records.push_back(std::move(*record));
            sfRequire(records.size() <= maxRecords, "Preset exceeds 1024 stereo / 2048 mono source zones");
        }
    }

    const auto assetFolder = std::filesystem::path(library.assets->folder.getFullPathName().toStdString());
    const auto flags = extract(bank, records, assetFolder, extraction, performance.samples, cancel);
    sfRequire(! performance.samples.empty(), "Preset " + performance.name + " has no playable sample zones");
    for (const auto& zone : performance.samples)
        QuillLibrary::checkSample(zone.state, zone.state.model.end); // the zone covers its whole file
    performance.importNotes = notes(bank, preset, flags, modulators, operatorsOf(notTransferred));
    return performance;
}

/** Opens the bank and appends the Performance of each selected preset to library. */
void importPresets(QuillLibrary& library, const std::filesystem::path& file, int presetIndex,
                   const std::atomic<bool>* cancel, const std::function<void()>& afterOpening)
{
    const Bank bank(file);
    if (afterOpening)
        afterOpening();

    library.name = cleanName(file.stem().string(), "SoundFont Bank");
    const auto presets = presetCount(bank);
    sfRequire(presetIndex == -1 || (presetIndex >= 0 && static_cast<size_t>(presetIndex) < presets),
              "Preset selection outside bank");
    sfRequire(presets <= maxPresets, "Bank exceeds 4096 presets");

    const bool modulators = bank.count(Table::pmod) > 1 || bank.count(Table::imod) > 1;
    Instruments instruments(bank);
    Extraction extraction;
    const size_t first = presetIndex == -1 ? 0 : static_cast<size_t>(presetIndex);
    const size_t end = presetIndex == -1 ? presets : first + 1;
    for (size_t preset = first; preset < end; ++preset)
    {
        stopIfCancelled(cancel); // also between presets that visit no zone pair
        try
        {
            library.performances.push_back(
                importPreset(bank, preset, library, instruments, extraction, modulators, cancel));
        }
        catch (const Refusal& refusal)
        {
            // Of a whole bank, the preset that stops the import is named as the preset list shows it;
            // a bank of one preset, like a preset chosen alone, has no other to tell it from.
            if (presetIndex != -1 || presets < 2)
                throw;
            throw Refusal(refusal.message() + " (preset " + presetLabel(bank, preset) + ")");
        }
    }
}
} // namespace

std::vector<std::string> presetLabels(const std::filesystem::path& file)
{
    const Bank bank(file);
    const auto presets = presetCount(bank);
    sfRequire(presets <= maxPresets, "Bank exceeds 4096 presets");

    std::vector<std::string> labels;
    labels.reserve(presets);
    for (size_t p = 0; p < presets; ++p)
        labels.push_back(presetLabel(bank, p));
    return labels;
}

void refuseCompressedBank()
{
    throw Refusal(compressedBankRefusal);
}

void importInto(QuillLibrary& library, const std::filesystem::path& file, int presetIndex,
                const std::atomic<bool>* cancel, const ImportHooks& hooks,
                const std::function<void(const std::string&)>& checkFirstFingerprint)
{
    // Fingerprinting opens the file for a blocking read: a FIFO would wait for a writer for ever.
    std::error_code error;
    sfRequire(! std::filesystem::exists(file, error) || std::filesystem::is_regular_file(file, error),
              "File missing, empty or larger than 2 GiB");

    // The first fingerprint reads the bank while it is imported; a failure to read it still comes
    // first, as it would as the first step of the import. The second starts once both have finished,
    // so that a change made after the first had read that part of the bank shows. A change made to a
    // part the import had read before the first fingerprint reached it goes unseen, as in a load.
    std::string before;
    alongside(
        [&]
        {
            before = AudioFileService::fingerprint(file);
            if (checkFirstFingerprint)
                checkFirstFingerprint(before);
        },
        [&] { importPresets(library, file, presetIndex, cancel, hooks.afterOpening); });
    stopIfCancelled(cancel);
    if (hooks.beforeSecondFingerprint)
        hooks.beforeSecondFingerprint();
    sfRequire(AudioFileService::fingerprint(file) == before, "Source changed while importing");
    library.modified = true;
}
} // namespace quillmere::sf2

namespace quillmere
{
std::vector<std::string> QuillLibrary::sf2Presets(const std::filesystem::path& file)
{
    return sf2::presetLabels(file);
}

QuillLibrary QuillLibrary::importSf2(const std::filesystem::path& file, int presetIndex,
                                     const std::atomic<bool>* cancel)
{
    QuillLibrary library;
    sf2::importInto(library, file, presetIndex, cancel);
    return library;
}
} // namespace quillmere
