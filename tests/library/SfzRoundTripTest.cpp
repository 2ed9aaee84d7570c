// Polyphone, an independent SoundFont editor, turns a General MIDI bank into SFZ instruments with WAV
// samples. Importing one of them must give the zones that the bank itself describes, read here by a small
// SoundFont reader of the test's own.
#include "library/import/SfzImport.h"

#include "support/RunCommand.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace quillmere::sfz
{
namespace
{
const std::filesystem::path bank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const std::string presetName = "Slow Strings LP"; // nine looped zones, no tuning and nothing SFZ import refuses
const std::string presetFile = "049_Slow Strings LP.sfz";

/** What both sides must agree on for one zone; loop ends exclusive, positions from the sample's start. */
struct Zone
{
    int low, high, vl, vh, root;
    bool loops;
    int64_t loopStart, loopEnd, end;

    auto key() const { return std::tie(low, high, vl, vh, root, loops, loopStart, loopEnd, end); }
    bool operator<(const Zone& other) const { return key() < other.key(); }
};

std::string describe(std::vector<Zone> zones)
{
    std::sort(zones.begin(), zones.end());
    std::ostringstream text;
    for (const auto& z : zones)
        text << "keys " << z.low << "-" << z.high << " vel " << z.vl << "-" << z.vh << " root " << z.root
             << (z.loops ? " loop " : " once ") << z.loopStart << "-" << z.loopEnd << " end " << z.end << "\n";
    return text.str();
}

/** The zones of one preset, straight from the bank's hydra tables (SoundFont 2.04, section 7). */
class BankReader
{
public:
    explicit BankReader(const std::filesystem::path& file)
    {
        std::ifstream input(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(input), {});
        // RIFF sfbk: LIST INFO, LIST sdta, LIST pdta; the sub-chunks of pdta are what the zones need.
        for (size_t at = 12; at + 8 <= bytes.size();)
        {
            const auto size = u32(at + 4);
            if (std::memcmp(&bytes[at], "LIST", 4) == 0 && std::memcmp(&bytes[at + 8], "pdta", 4) == 0)
                for (size_t sub = at + 12; sub + 8 <= at + 8 + size; sub += 8 + u32(sub + 4))
                    chunks[std::string(&bytes[sub], 4)] = {sub + 8, u32(sub + 4)};
            at += 8 + size + (size & 1);
        }
    }

    std::vector<Zone> zones(const std::string& preset) const
    {
        const auto [phdr, phdrSize] = chunks.at("phdr");
        for (size_t p = 0; p + 1 < phdrSize / 38; ++p)
        {
            const auto record = phdr + p * 38;
            if (std::string(&bytes[record], strnlen(&bytes[record], 20)) != preset)
                continue;
            std::vector<Zone> result;
            const auto presetZones = zoneList("pbag", "pgen", u16(record + 24), u16(record + 38 + 24), 41);
            for (const auto& presetZone : presetZones)
            {
                const auto [inst, instSize] = chunks.at("inst");
                const auto instrument = inst + size_t(presetZone.at(41)) * 22;
                for (const auto& zone : zoneList("ibag", "igen", u16(instrument + 20), u16(instrument + 22 + 20), 53))
                    if (auto z = resolve(presetZone, zone))
                        result.push_back(*z);
            }
            return result;
        }
        ADD_FAILURE() << "no preset " << preset;
        return {};
    }

private:
    using Generators = std::map<int, uint16_t>;

    uint32_t u32(size_t at) const
    {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    }
    uint16_t u16(size_t at) const { return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8); }

    /** The local zones of bags first..last, each with its level's global zone merged under it. A zone whose
        last generator is not the terminal one (instrument, sampleID) is the global zone when it comes first. */
    std::vector<Generators> zoneList(const char* bag, const char* gen, size_t first, size_t last, int terminal) const
    {
        const auto bags = chunks.at(bag).first, gens = chunks.at(gen).first;
        std::vector<Generators> local;
        Generators global;
        for (auto b = first; b < last; ++b)
        {
            Generators zone;
            for (auto g = u16(bags + b * 4); g < u16(bags + (b + 1) * 4); ++g)
                zone[u16(gens + size_t(g) * 4)] = u16(gens + size_t(g) * 4 + 2);
            if (zone.count(terminal))
                local.push_back(zone);
            else if (b == first)
                global = zone;
        }
        for (auto& zone : local)
            zone.insert(global.begin(), global.end()); // keeps the local value of a generator set in both
        return local;
    }

    static std::pair<int, int> range(const Generators& zone, int op)
    {
        const auto found = zone.find(op);
        return found == zone.end() ? std::make_pair(0, 127) : std::make_pair(found->second & 0xFF, found->second >> 8);
    }

    static int16_t amount(const Generators& zone, int op)
    {
        const auto found = zone.find(op);
        if (found == zone.end())
            return 0;
        return static_cast<int16_t>(found->second);
    }

    std::optional<Zone> resolve(const Generators& presetZone, const Generators& zone) const
    {
        const auto [pkLow, pkHigh] = range(presetZone, 43);
        const auto [ikLow, ikHigh] = range(zone, 43);
        const auto [pvLow, pvHigh] = range(presetZone, 44);
        const auto [ivLow, ivHigh] = range(zone, 44);
        Zone z{};
        z.low = std::max(pkLow, ikLow);
        z.high = std::min(pkHigh, ikHigh);
        z.vl = std::max(pvLow, ivLow);
        z.vh = std::min(pvHigh, ivHigh);
        if (z.low > z.high || z.vl > z.vh)
            return std::nullopt;

        // This comparison covers zones without tuning only; the chosen preset has none.
        EXPECT_EQ(amount(zone, 51) + amount(presetZone, 51) + amount(zone, 52) + amount(presetZone, 52), 0);
        const auto header = chunks.at("shdr").first + size_t(zone.at(53)) * 46;
        EXPECT_EQ(bytes[header + 41], 0) << "pitch correction";

        const int64_t start = int64_t(u32(header + 20)) + amount(zone, 0) + int64_t(32768) * amount(zone, 4);
        const int64_t end = int64_t(u32(header + 24)) + amount(zone, 1) + int64_t(32768) * amount(zone, 12);
        z.loopStart = int64_t(u32(header + 28)) + amount(zone, 2) + int64_t(32768) * amount(zone, 45) - start;
        z.loopEnd = int64_t(u32(header + 32)) + amount(zone, 3) + int64_t(32768) * amount(zone, 50) - start;
        z.end = end - start;
        const auto mode = amount(zone, 54);
        z.loops = mode == 1 || mode == 3;
        const auto rootKey = zone.count(58) ? amount(zone, 58) : -1;
        z.root = rootKey >= 0 ? rootKey : uint8_t(bytes[header + 40]);
        return z;
    }

    std::vector<char> bytes;
    std::map<std::string, std::pair<size_t, uint32_t>> chunks; // name: offset of the data, size
};

TEST(SfzRoundTripTest, PolyphoneExportOfAGeneralMidiPresetImportsTheBanksZones)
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
    const auto instrument = output / "TimGM6mb" / presetFile;
    ASSERT_TRUE(std::filesystem::exists(instrument)) << result.output;

    const auto imported = performance(instrument);
    std::vector<Zone> fromSfz;
    for (const auto& item : imported.samples)
    {
        const auto& s = item.state;
        const auto& m = *s.mapping;
        EXPECT_EQ(s.model.start, 0);
        fromSfz.push_back(
            {m.low, m.high, m.vl, m.vh, m.root, s.hasLoop, s.model.loopStart, s.model.loopEnd, s.model.end});
    }

    auto fromBank = BankReader(bank).zones(presetName);
    for (auto& zone : fromBank)
        zone.vl = std::max(zone.vl, 1); // velocity 0 is no note: a bank range from 0 is SFZ's default from 1
    EXPECT_EQ(fromSfz.size(), 9u);
    EXPECT_EQ(describe(fromSfz), describe(fromBank));
}
} // namespace
} // namespace quillmere::sfz
