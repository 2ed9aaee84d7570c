#include "library/import/Sf2Import.h"

#include "engine/io/AudioFileService.h"
#include "library/import/Sf2ImportBank.h"
#include "library/import/Sf2ImportExtraction.h"
#include "library/import/Sf2ImportResolve.h"

#include <cstdio>
#include <set>
#include <system_error>

namespace quillmere::sf2
{
namespace
{
constexpr size_t maxPresets = 4096;
constexpr size_t maxRecords = 2048;

size_t presetCount(const Bank& bank)
{
    return bank.count(Table::phdr) - 1; // the terminal EOP is no preset
}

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

YamahaPerformance importPreset(const Bank& bank, size_t preset, const QuillLibrary& library, Extraction& extraction,
                               bool modulators)
{
    YamahaPerformance performance;
    performance.name = library.availableName(cleanName(bank.name(Table::phdr, preset), "SF2 Preset"));

    std::vector<Resolved> records;
    std::set<uint32_t> notTransferred;
    for (const auto& presetZone : zones(bank, Level::preset, preset))
    {
        const auto instrument = static_cast<size_t>(presetZone.target);
        sfRequire(instrument + 1 < bank.count(Table::inst), "Instrument reference outside table");
        for (const auto& instrumentZone : zones(bank, Level::instrument, instrument))
        {
            if (auto record = resolve(bank, presetZone, instrumentZone, presetZone.target))
                records.push_back(std::move(*record));
            sfRequire(records.size() <= maxRecords, "Preset exceeds 1024 stereo / 2048 mono source zones");
            for (const auto* generators : {&presetZone.generators, &instrumentZone.generators})
                for (const auto& entry : *generators)
                    if (! handled(entry.first))
                        notTransferred.insert(entry.first);
        }
    }

    const auto assetFolder = std::filesystem::path(library.assets->folder.getFullPathName().toStdString());
    const auto flags = extract(bank, records, assetFolder, extraction, performance.samples);
    sfRequire(! performance.samples.empty(), "Preset " + performance.name + " has no playable sample zones");
    for (const auto& zone : performance.samples)
        QuillLibrary::checkSample(zone.state, zone.state.model.end); // the zone covers its whole file
    performance.importNotes = notes(bank, preset, flags, modulators, notTransferred);
    return performance;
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
        labels.push_back(bank.name(Table::phdr, p) + " \xE2\x80\x94 bank " +
                         std::to_string(bank.u16(Table::phdr, p, 22)) + ", program " +
                         std::to_string(bank.u16(Table::phdr, p, 20)));
    return labels;
}

void importInto(QuillLibrary& library, const std::filesystem::path& file, int presetIndex,
                const std::function<void()>& afterOpening)
{
    // Fingerprinting opens the file for a blocking read: a FIFO would wait for a writer for ever.
    std::error_code error;
    sfRequire(! std::filesystem::exists(file, error) || std::filesystem::is_regular_file(file, error),
              "File missing, empty or larger than 2 GiB");
    const auto before = AudioFileService::fingerprint(file);
    const Bank bank(file);
    if (afterOpening)
        afterOpening();

    library.name = cleanName(file.stem().string(), "SoundFont Bank");
    const auto presets = presetCount(bank);
    sfRequire(presetIndex == -1 || (presetIndex >= 0 && static_cast<size_t>(presetIndex) < presets),
              "Preset selection outside bank");
    sfRequire(presets <= maxPresets, "Bank exceeds 4096 presets");

    const bool modulators = bank.count(Table::pmod) > 1 || bank.count(Table::imod) > 1;
    Extraction extraction;
    const size_t first = presetIndex == -1 ? 0 : static_cast<size_t>(presetIndex);
    const size_t end = presetIndex == -1 ? presets : first + 1;
    for (size_t preset = first; preset < end; ++preset)
        library.performances.push_back(importPreset(bank, preset, library, extraction, modulators));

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

QuillLibrary QuillLibrary::importSf2(const std::filesystem::path& file, int presetIndex, const std::atomic<bool>*)
{
    QuillLibrary library;
    sf2::importInto(library, file, presetIndex);
    return library;
}
} // namespace quillmere
