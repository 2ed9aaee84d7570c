// Polyphone, an independent SoundFont editor, turns a General MIDI bank into SFZ instruments with WAV
// samples. Importing one of them must give the zones that the SoundFont import gives for the same preset.
#include "engine/io/AudioFileService.h"
#include "library/QuillLibrary.h"

#include "support/RunCommand.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace quillmere
{
namespace
{
const std::filesystem::path bank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

/** A preset of the bank, as the SoundFont import lists it and as Polyphone names its SFZ file. Both are
    free of tuning and of everything else the SFZ import refuses. */
struct Preset
{
    const char* label;
    const char* sfzFile;
    size_t zones;
};

const Preset presets[] = {
    {"Slow Strings LP \xE2\x80\x94 bank 0, program 49", "049_Slow Strings LP.sfz", 9}, // looped
    {"Bird \xE2\x80\x94 bank 0, program 123", "123_Bird.sfz", 2},                      // not looped
};

/** What both imports must agree on for one zone: the mapping, the loop model (ends exclusive) and the
    length and rate of the audio file the zone plays. */
struct Zone
{
    int low, high, vl, vh, root;
    bool loops;
    LoopModel model;
    int64_t frames;
    double rate;

    auto key() const
    {
        return std::tie(low, high, vl, vh, root, loops, model.start, model.loopStart, model.loopEnd, model.end, frames,
                        rate);
    }
    bool operator<(const Zone& other) const { return key() < other.key(); }
};

std::vector<Zone> zonesOf(const QuillLibrary& library)
{
    EXPECT_EQ(library.performances.size(), 1u);
    std::vector<Zone> zones;
    for (const auto& item : library.performances.at(0).samples)
    {
        const auto& s = item.state;
        const auto& m = *s.mapping;
        const auto reader = AudioFileService::reader(item.sourcePath);
        EXPECT_NE(reader, nullptr) << item.sourcePath;
        zones.push_back({m.low, m.high, m.vl, m.vh, m.root, s.hasLoop, s.model, reader ? reader->lengthInSamples : -1,
                         reader ? reader->sampleRate : 0.0});
    }
    std::sort(zones.begin(), zones.end());
    return zones;
}

std::string describe(const std::vector<Zone>& zones)
{
    std::ostringstream text;
    for (const auto& z : zones)
        text << "keys " << z.low << "-" << z.high << " vel " << z.vl << "-" << z.vh << " root " << z.root
             << (z.loops ? " loop " : " once ") << z.model.start << " " << z.model.loopStart << "-" << z.model.loopEnd
             << " end " << z.model.end << " file " << z.frames << " frames at " << z.rate << " Hz\n";
    return text.str();
}

TEST(SfzRoundTripTest, PolyphoneExportsOfGeneralMidiPresetsImportTheSoundFontImportsZones)
{
    ASSERT_TRUE(std::filesystem::exists(bank)) << "the timgm6mb-soundfont package is missing";
    test::TempFolder folder;
    const auto output = folder / "out";
    std::filesystem::create_directory(output);
    // Polyphone is a Qt program: the offscreen platform runs its converter without a display.
    const auto result =
        test::runCommand("cd " + test::shellQuoted(folder.path()) +
                         " && HOME=. XDG_RUNTIME_DIR=. QT_QPA_PLATFORM=offscreen polyphone -3 -i " +
                         test::shellQuoted(bank.string()) + " -d " + test::shellQuoted(output) + " -c 100");
    ASSERT_EQ(result.status, 0) << result.output;
    const auto labels = QuillLibrary::sf2Presets(bank);
    for (const auto& preset : presets)
    {
        SCOPED_TRACE(preset.sfzFile);
        const auto instrument = output / "TimGM6mb" / preset.sfzFile;
        ASSERT_TRUE(std::filesystem::exists(instrument)) << result.output;
        const auto index = std::find(labels.begin(), labels.end(), preset.label) - labels.begin();
        ASSERT_LT(size_t(index), labels.size());

        const auto fromSfz = zonesOf(QuillLibrary::importSfz(instrument));
        auto fromBank = zonesOf(QuillLibrary::importSf2(bank, static_cast<int>(index)));
        // Velocity 0 is no note: a SoundFont range from 0 plays the same notes as SFZ's lowest velocity, 1.
        for (auto& zone : fromBank)
            zone.vl = std::max(zone.vl, 1);
        std::sort(fromBank.begin(), fromBank.end());
        EXPECT_EQ(fromSfz.size(), preset.zones);
        EXPECT_EQ(describe(fromSfz), describe(fromBank));
    }
}
} // namespace
} // namespace quillmere
