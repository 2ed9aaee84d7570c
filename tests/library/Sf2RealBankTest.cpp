// The SoundFont import against the banks of Debian's SoundFont packages (installed by the scripts):
// the preset list against FluidSynth's, single presets against this file's own reading of the bank
// and against soxi, and the SF3 banks refused. A test whose bank is not installed is skipped.
#include "library/QuillLibrary.h"
#include "library/import/Sf2ImportResolve.h"

#include "support/FailureText.h"
#include "support/FluidSynthPresets.h"
#include "support/FluidSynthRender.h"
#include "support/RunCommand.h"
#include "support/SoundFontBanks.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <tuple>

namespace quillmere
{
namespace
{
using test::failureOf;
using test::TempFolder;

const std::string sf2Folder = "/usr/share/sounds/sf2/";
const std::string sf3Folder = "/usr/share/sounds/sf3/";

/** Skips the calling test when the bank is not installed. */
#define SKIP_UNLESS_INSTALLED(file)                                                                                    \
    if (! std::filesystem::exists(file))                                                                               \
    GTEST_SKIP() << file << " is not installed"

/** This test's own reading of a bank: chunk positions from the RIFF tree, the HYDRA tables in memory,
    sample points read from the file when asked for. */
class Reference
{
public:
    explicit Reference(const std::string& file) : in(file, std::ios::binary)
    {
        const auto length = std::filesystem::file_size(file);
        for (uint64_t at = 12; at + 8 <= length;)
        {
            const auto id = text(at, 4);
            const auto size = u32(at + 4);
            if (id == "LIST")
                for (uint64_t sub = at + 12; sub + 8 <= at + 8 + size;)
                {
                    const auto subSize = u32(sub + 4);
                    chunks[text(at + 8, 4) + ":" + text(sub, 4)] = {sub + 8, subSize};
                    sub += 8 + subSize + subSize % 2;
                }
            at += 8 + size + size % 2;
        }
        for (const auto* table : {"phdr", "pbag", "pgen", "inst", "ibag", "igen", "shdr"})
        {
            const auto [offset, size] = chunks.at(std::string("pdta:") + table);
            tables[table] = bytes(offset, size);
        }
    }

    struct Sample
    {
        std::string name;
        int64_t start, end, loopStart, loopEnd;
        uint32_t rate;
        int pitch, correction, type;
    };

    /** The local zones of a preset or an instrument, each merged over its global zone. */
    std::vector<std::map<int, int>> zones(bool preset, size_t index) const
    {
        const auto& headers = tables.at(preset ? "phdr" : "inst");
        const auto& bags = tables.at(preset ? "pbag" : "ibag");
        const auto& generators = tables.at(preset ? "pgen" : "igen");
        const size_t size = preset ? 38 : 22, field = preset ? 24 : 20;
        const int terminal = preset ? 41 : 53;
        std::vector<std::map<int, int>> result;
        std::map<int, int> global;
        for (auto bag = le16(headers, index * size + field); bag < le16(headers, (index + 1) * size + field); ++bag)
        {
            std::map<int, int> zone;
            for (auto g = le16(bags, bag * 4); g < le16(bags, bag * 4 + 4); ++g)
                zone[le16(generators, g * 4)] = le16(generators, g * 4 + 2);
            if (zone.count(terminal) == 0)
            {
                global = zone;
                continue;
            }
            for (const auto& [operation, amount] : global)
                zone.emplace(operation, amount);
            result.push_back(zone);
        }
        return result;
    }

    Sample sample(size_t index) const
    {
        const auto& shdr = tables.at("shdr");
        const auto at = index * 46;
        return {std::string(reinterpret_cast<const char*>(&shdr[at]),
                            strnlen(reinterpret_cast<const char*>(&shdr[at]), 20)),
                le32(shdr, at + 20),
                le32(shdr, at + 24),
                le32(shdr, at + 28),
                le32(shdr, at + 32),
                static_cast<uint32_t>(le32(shdr, at + 36)),
                shdr[at + 40],
                static_cast<int8_t>(shdr[at + 41]),
                le16(shdr, at + 44)};
    }

    size_t presetCount() const { return tables.at("phdr").size() / 38 - 1; }
    std::string presetName(size_t preset) const
    {
        const auto* name = reinterpret_cast<const char*>(&tables.at("phdr")[preset * 38]);
        return {name, strnlen(name, 20)};
    }
    /** The preset's bank and program numbers. */
    std::pair<int, int> presetNumbers(size_t preset) const
    {
        return {le16(tables.at("phdr"), preset * 38 + 22), le16(tables.at("phdr"), preset * 38 + 20)};
    }

    size_t presetIndex(const std::string& name) const
    {
        const auto& phdr = tables.at("phdr");
        for (size_t p = 0; (p + 1) * 38 < phdr.size(); ++p)
            if (std::string(reinterpret_cast<const char*>(&phdr[p * 38]),
                            strnlen(reinterpret_cast<const char*>(&phdr[p * 38]), 20)) == name)
                return p;
        throw std::runtime_error("no preset " + name);
    }

    /** Bytes of count sample points from point first: the "smpl" words, and the "sm24" bytes. */
    std::vector<uint8_t> words(int64_t first, int64_t count)
    {
        return bytes(chunks.at("sdta:smpl").first + 2 * first, 2 * count);
    }
    bool wide() const { return chunks.count("sdta:sm24") != 0; }
    int64_t points() const { return static_cast<int64_t>(chunks.at("sdta:smpl").second / 2); }
    std::vector<uint8_t> low(int64_t first, int64_t count)
    {
        return bytes(chunks.at("sdta:sm24").first + first, count);
    }

private:
    static int le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }
    static int64_t le32(const std::vector<uint8_t>& b, size_t at)
    {
        return int64_t(b[at]) | int64_t(b[at + 1]) << 8 | int64_t(b[at + 2]) << 16 | int64_t(b[at + 3]) << 24;
    }

    std::vector<uint8_t> bytes(uint64_t offset, uint64_t size)
    {
        std::vector<uint8_t> out(size);
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size));
        return out;
    }
    std::string text(uint64_t offset, uint64_t size)
    {
        const auto b = bytes(offset, size);
        return {b.begin(), b.end()};
    }
    uint32_t u32(uint64_t offset) { return static_cast<uint32_t>(le32(bytes(offset, 4), 0)); }

    std::ifstream in;
    std::map<std::string, std::pair<uint64_t, uint64_t>> chunks;
    std::map<std::string, std::vector<uint8_t>> tables;
};

/** One zone as the reference expects it: the pool range of each channel, the loop relative to the
    start, the mapping and the playback rate. */
struct Expected
{
    std::string name;
    int64_t start = 0, end = 0, loopStart = 0, loopEnd = 0;
    int64_t partnerStart = -1;
    int root = 0, low = 0, high = 0, vl = 0, vh = 0, mode = 0, type = 1;
    uint32_t rate = 0;
};

int amount(const std::map<int, int>& zone, int operation, int fallback = 0)
{
    const auto found = zone.find(operation);
    return found == zone.end() ? fallback : static_cast<int16_t>(found->second);
}

/** The key (43) or velocity (44) range where a preset zone and an instrument zone meet: low above high
    when they do not. */
std::pair<int, int> meeting(const std::map<int, int>& p, const std::map<int, int>& i, int operation)
{
    const auto a = p.count(operation) ? p.at(operation) : 0x7F00;
    const auto b = i.count(operation) ? i.at(operation) : 0x7F00;
    return {std::max(a & 0xFF, b & 0xFF), std::min(a >> 8, b >> 8)};
}

/** The preset's zones as the SoundFont 2.04 standard plays them, stereo pairs joined with the left
    sample first. */
std::vector<Expected> expectedZones(const Reference& bank, size_t preset)
{
    std::vector<Expected> records;
    for (const auto& p : bank.zones(true, preset))
        for (const auto& i : bank.zones(false, static_cast<size_t>(p.at(41))))
        {
            const auto [low, high] = meeting(p, i, 43);
            const auto [vl, vh] = meeting(p, i, 44);
            if (low > high || vl > vh)
                continue;
            const auto s = bank.sample(static_cast<size_t>(i.at(53)));
            Expected e;
            e.name = s.name;
            e.type = s.type;
            e.start = s.start + amount(i, 0) + 32768 * amount(i, 4);
            e.end = s.end + amount(i, 1) + 32768 * amount(i, 12);
            e.loopStart = s.loopStart + amount(i, 2) + 32768 * amount(i, 45) - e.start;
            e.loopEnd = s.loopEnd + amount(i, 3) + 32768 * amount(i, 50) - e.start;
            const auto root = amount(i, 58, -1) >= 0 ? amount(i, 58) : (s.pitch == 255 ? 60 : s.pitch);
            const auto cents = s.correction + 100 * (amount(i, 51) + amount(p, 51)) + amount(i, 52) + amount(p, 52);
            e.root = std::clamp(root - cents / 100, 0, 127);
            const auto residual = cents - 100 * (root - e.root);
            e.rate = static_cast<uint32_t>(std::lround(s.rate * std::pow(2.0, residual / 1200.0)));
            e.low = low, e.high = high, e.vl = vl, e.vh = vh;
            e.mode = amount(i, 54);
            records.push_back(e);
        }

    std::vector<Expected> zones;
    std::vector<bool> used(records.size());
    for (size_t r = 0; r < records.size(); ++r)
    {
        if (used[r])
            continue;
        auto zone = records[r];
        for (size_t q = r + 1; q < records.size() && zone.type != 1; ++q)
            if (! used[q] && records[q].type == 6 - zone.type && records[q].low == zone.low &&
                records[q].high == zone.high && records[q].vl == zone.vl && records[q].vh == zone.vh)
            {
                used[q] = true;
                const auto& partner = records[q];
                zone.partnerStart = zone.type == 4 ? partner.start : zone.start;
                if (zone.type == 2)
                {
                    zone.name = partner.name;
                    zone.start = partner.start;
                    zone.end = partner.end;
                }
                break;
            }
        zones.push_back(zone);
    }
    return zones;
}

std::vector<uint8_t> wavData(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const auto size = size_t(bytes[40]) | size_t(bytes[41]) << 8 | size_t(bytes[42]) << 16 | size_t(bytes[43]) << 24;
    return {bytes.begin() + 44, bytes.begin() + 44 + static_cast<long>(size)};
}

struct Pick
{
    const char* bank;
    const char* preset;
    const char* kind;
};

class Sf2RealPresetTest : public testing::TestWithParam<Pick>
{
};

TEST_P(Sf2RealPresetTest, ImportsThePcmLoopsAndMappingTheBankHolds)
{
    const auto file = sf2Folder + GetParam().bank;
    SKIP_UNLESS_INSTALLED(file);
    Reference bank(file);
    const auto preset = bank.presetIndex(GetParam().preset);
    const auto expected = expectedZones(bank, preset);

    const auto imported = QuillLibrary::importSf2(file, static_cast<int>(preset));
    ASSERT_EQ(imported.performances.size(), 1u);
    const auto& zones = imported.performances[0].samples;
    ASSERT_EQ(zones.size(), expected.size());

    std::set<std::string> checked;
    for (size_t z = 0; z < zones.size(); ++z)
    {
        SCOPED_TRACE(expected[z].name + " zone " + std::to_string(z + 1));
        const auto& e = expected[z];
        const auto& state = zones[z].state;
        const auto frames = e.end - e.start;
        const bool loops = e.mode == 1 || e.mode == 3;
        const auto& m = *state.mapping;
        EXPECT_EQ((std::vector<int>{m.root, m.low, m.high, m.vl, m.vh}),
                  (std::vector<int>{e.root, e.low, e.high, e.vl, e.vh}));
        const auto model = loops ? LoopModel{0, e.loopStart, e.loopEnd, frames} : LoopModel{0, 0, frames, frames};
        EXPECT_EQ(state.model, model);
        EXPECT_EQ(m.loopOn, loops);

        if (! checked.insert(zones[z].sourcePath).second)
            continue;
        const int channels = e.partnerStart >= 0 ? 2 : 1;
        const auto soxi = test::runCommand("soxi " + test::shellQuoted(zones[z].sourcePath));
        ASSERT_EQ(soxi.status, 0) << soxi.output;
        EXPECT_NE(soxi.output.find("Channels       : " + std::to_string(channels)), std::string::npos) << soxi.output;
        EXPECT_NE(soxi.output.find("Sample Rate    : " + std::to_string(e.rate)), std::string::npos) << soxi.output;
        EXPECT_NE(soxi.output.find(" = " + std::to_string(frames) + " samples"), std::string::npos) << soxi.output;

        const auto data = wavData(zones[z].sourcePath);
        const auto left = bank.words(e.start, frames);
        const auto right = channels == 2 ? bank.words(e.partnerStart, frames) : std::vector<uint8_t>{};
        ASSERT_FALSE(bank.wide()) << "these banks carry no 24-bit plane";
        ASSERT_EQ(data.size(), static_cast<size_t>(frames * channels * 2));
        for (int64_t i = 0; i < frames; ++i)
        {
            const auto at = static_cast<size_t>(i * channels * 2);
            ASSERT_TRUE(data[at] == left[size_t(2 * i)] && data[at + 1] == left[size_t(2 * i + 1)]) << "frame " << i;
            if (channels == 2)
            {
                ASSERT_TRUE(data[at + 2] == right[size_t(2 * i)] && data[at + 3] == right[size_t(2 * i + 1)])
                    << "frame " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DebianBanks, Sf2RealPresetTest,
                         testing::Values(Pick{"TimGM6mb.sf2", "Flute TB", "mono_looped"},
                                         Pick{"TimGM6mb.sf2", "Telephone", "mono_unlooped"},
                                         Pick{"FluidR3_GM.sf2", "Yamaha Grand Piano", "stereo_looped"},
                                         Pick{"sf_GMbank.sf2", "Piano 1", "mono_looped"},
                                         Pick{"OPL-3_FM_128M.sf2", "127", "mono_unlooped"}),
                         [](const testing::TestParamInfo<Pick>& info)
                         { return std::string(info.param.kind) + "_" + std::to_string(info.index); });

/** A bank of Debian's packages read against FluidSynth's reading; skipped when either is missing. */
class Sf2RealBankTest : public testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        SKIP_UNLESS_INSTALLED(file);
        if (! test::haveFluidSynth())
            GTEST_SKIP() << "fluidsynth is not installed";
    }

    const std::string file = sf2Folder + GetParam();
};

TEST_P(Sf2RealBankTest, PresetListIsFluidSynths)
{
    const auto ours = test::presetsOfLabels(QuillLibrary::sf2Presets(file));
    EXPECT_FALSE(ours.empty());
    EXPECT_EQ(ours, test::fluidSynthPresets(file));
}

INSTANTIATE_TEST_SUITE_P(DebianBanks, Sf2RealBankTest,
                         testing::Values("TimGM6mb.sf2", "FluidR3_GM.sf2", "sf_GMbank.sf2", "OPL-3_FM_128M.sf2"),
                         [](const testing::TestParamInfo<const char*>& info)
                         { return std::regex_replace(info.param, std::regex("[^A-Za-z0-9]"), ""); });

/** A pair of a preset zone and an instrument zone (positions among the local zones of their preset and
    instrument) that plays one key only, with a scale tuning (instrument plus preset) other than the
    usual 100 cents per key. */
struct OneKeyPair
{
    size_t preset = 0;
    size_t presetZone = 0, instrumentZone = 0;
    std::map<int, int> p, i;
    int key = 0, velocity = 0;
};

std::vector<OneKeyPair> oneKeyScaledPairs(const Reference& bank)
{
    std::vector<OneKeyPair> pairs;
    for (size_t preset = 0; preset < bank.presetCount(); ++preset)
    {
        const auto presetZones = bank.zones(true, preset);
        for (size_t pz = 0; pz < presetZones.size(); ++pz)
        {
            const auto& p = presetZones[pz];
            const auto instrumentZones = bank.zones(false, static_cast<size_t>(p.at(41)));
            for (size_t iz = 0; iz < instrumentZones.size(); ++iz)
            {
                const auto& i = instrumentZones[iz];
                const auto [low, high] = meeting(p, i, 43);
                const auto [vl, vh] = meeting(p, i, 44);
                if (low == high && vl <= vh && amount(i, 56, 100) + amount(p, 56) != 100)
                    pairs.push_back({preset, pz, iz, p, i, low, vh});
            }
        }
    }
    return pairs;
}

/** A bank of the pairs, each alone: preset i (program i) of pair i's preset zone generators over
    instrument i of its instrument zone's, playing a copy of its sample (as a mono one) with the pool
    around it. Generators 5 to 11, which the import does not carry over, are left out: those that move
    the pitch while the note sounds (the LFOs' and the modulation envelope's pitch amounts), so that
    the pitch compared is the zone's steady one, and the filter's, so that the sound compared is the
    sample's. */
test::soundfont::BankSpec bankOfPairs(Reference& bank, const std::vector<OneKeyPair>& pairs)
{
    using namespace test::soundfont;
    // Ranges first, as the standard orders them; then every other generator but the reference.
    const auto generators = [](const std::map<int, int>& zone, int reference)
    {
        std::vector<Generator> list;
        for (const int first : {43, 44})
            if (zone.count(first))
                list.push_back({static_cast<uint16_t>(first), static_cast<uint16_t>(zone.at(first))});
        for (const auto& [operation, value] : zone)
            if (operation != 43 && operation != 44 && operation != reference && (operation < 5 || operation > 11))
                list.push_back({static_cast<uint16_t>(operation), static_cast<uint16_t>(value)});
        return list;
    };
    BankSpec recipe;
    for (size_t n = 0; n < pairs.size(); ++n)
    {
        const auto& pair = pairs[n];
        const auto s = bank.sample(static_cast<size_t>(pair.i.at(53)));
        const auto from = std::max<int64_t>(0, std::min({s.start, s.loopStart}) - 65536);
        const auto to = std::min<int64_t>(std::max({s.end, s.loopEnd}) + 65536, bank.points());
        const auto words = bank.words(from, to - from);
        const auto base = static_cast<int64_t>(recipe.pool.size()) - from;
        for (size_t w = 0; w + 1 < words.size(); w += 2)
            recipe.pool.push_back(static_cast<int16_t>(words[w] | words[w + 1] << 8));
        recipe.pool.insert(recipe.pool.end(), 46, 0);
        const auto at = [&](int64_t point) { return static_cast<uint32_t>(point + base); };
        recipe.samples.push_back({s.name, at(s.start), at(s.end), at(s.loopStart), at(s.loopEnd), s.rate,
                                  static_cast<uint8_t>(s.pitch), static_cast<int8_t>(s.correction)});
        const auto index = static_cast<int>(n);
        recipe.instruments.push_back({"Pair", 0, 0, {{generators(pair.i, 53), index}}});
        recipe.presets.push_back({"Pair", static_cast<uint16_t>(n), 0, {{generators(pair.p, 41), index}}});
    }
    return recipe;
}

/** How a rendering of a sample matches the sample played at a speed (source frames per rendered
    frame): how many cents faster the best-matching speed is, and how alike the two are at it (the
    mean normalised correlation of the rendering's audible blocks, 1 for the same sound). */
struct SpeedMatch
{
    double cents = 0.0;
    double likeness = 0.0;
};

SpeedMatch matchSpeed(const std::vector<float>& rendered, const std::vector<float>& source, double speed)
{
    // The first second after the note-on is compared, block by block, where the rendering is within
    // 20 dB of its loudest block: the envelopes shape the rendering's level. FluidSynth starts the
    // note with the block of 64 frames that holds the note-on, so the rendering lags by a few frames;
    // and when the volume envelope holds the note silent for a while, the sample starts only once the
    // envelope opens.
    constexpr size_t block = 1024;
    const auto blocks = std::min<size_t>(rendered.size(), 44100) / block;
    std::vector<double> level(blocks);
    for (size_t b = 0; b < blocks; ++b)
        for (size_t n = b * block; n < (b + 1) * block; ++n)
            level[b] += static_cast<double>(rendered[n]) * rendered[n];
    const auto loudest = blocks > 0 ? *std::max_element(level.begin(), level.end()) : 0.0;

    const auto alike = [&](double cents, size_t delay, int most)
    {
        const auto step = speed * std::exp2(cents / 1200.0);
        double sum = 0.0;
        int counted = 0;
        for (size_t b = 0; b < blocks && counted < most; ++b)
        {
            if (level[b] < loudest / 100.0)
                continue;
            double both = 0.0, ours = 0.0, theirs = 0.0;
            for (size_t n = std::max(b * block, delay); n < (b + 1) * block; ++n)
            {
                const auto at = step * static_cast<double>(n - delay);
                const auto i = static_cast<size_t>(at);
                if (i + 1 >= source.size())
                    break;
                const auto x = source[i] + (at - static_cast<double>(i)) * (source[i + 1] - source[i]);
                const auto y = static_cast<double>(rendered[n]);
                both += x * y;
                ours += x * x;
                theirs += y * y;
            }
            if (ours > 0.0 && theirs > 0.0)
                sum += both / std::sqrt(ours * theirs), ++counted;
        }
        return counted > 0 ? sum / counted : 0.0;
    };
    size_t onset = 0;
    while (onset < rendered.size() && rendered[onset] == 0.0f)
        ++onset;
    size_t delay = 0;
    SpeedMatch best;
    std::vector<size_t> delays;
    for (size_t d = 0; d < 128; ++d)
        delays.push_back(d);
    for (size_t d = std::max<size_t>(onset, 256) - 128; d < onset + 64; ++d)
        delays.push_back(d);
    for (const auto d : delays) // the first audible blocks tell the lag
        if (const auto a = alike(0.0, d, 4); a > best.likeness)
            best = {0.0, a}, delay = d;
    best.likeness = 0.0;
    for (const double step : {4.0, 0.5, 0.05})
    {
        const auto centre = best.cents;
        for (int k = -10; k <= 10; ++k)
            if (const auto a = alike(centre + k * step, delay, 44); a > best.likeness)
                best = {centre + k * step, a};
    }
    return best;
}

TEST_P(Sf2RealBankTest, OneKeyZonesWithAScaleTuningSoundAtThePitchFluidSynthPlaysThemAt)
{
    // Every pair of the bank that plays one key with a nonstandard scale tuning (in the drum kits) is
    // resolved as the import resolves it, and played alone by FluidSynth from a bank of such pairs:
    // the sample played at the import's root and rate must sound as fast as FluidSynth plays it,
    // within a cent.
    Reference bank(file);
    const sf2::Bank ours(file);

    // Kits share zones of the same generators under other instrument numbers: each is played once.
    std::vector<OneKeyPair> pairs;
    std::set<std::pair<std::map<int, int>, std::map<int, int>>> seen;
    for (const auto& pair : oneKeyScaledPairs(bank))
    {
        auto presetGenerators = pair.p;
        presetGenerators.erase(41);
        if (seen.emplace(presetGenerators, pair.i).second)
            pairs.push_back(pair);
    }
    if (pairs.empty())
        GTEST_SKIP() << "the bank has no zone of one key with a scale tuning";
    ASSERT_LE(pairs.size(), 128u);

    std::vector<sf2::Resolved> resolved;
    for (const auto& pair : pairs)
    {
        SCOPED_TRACE(bank.presetName(pair.preset) + " at key " + std::to_string(pair.key));
        const auto presetZone = sf2::prepare({sf2::zones(ours, sf2::Level::preset, pair.preset).at(pair.presetZone)});
        const auto instrument = static_cast<size_t>(pair.p.at(41));
        const auto instrumentZone =
            sf2::prepare({sf2::zones(ours, sf2::Level::instrument, instrument).at(pair.instrumentZone)});
        std::optional<sf2::Resolved> record;
        ASSERT_EQ(
            failureOf([&] { record = sf2::resolve(ours, presetZone[0], instrumentZone[0], int32_t(instrument)); }), "");
        ASSERT_TRUE(record.has_value());
        resolved.push_back(*record);
    }

    // Pair i sounds from 2 i seconds, for one second.
    const TempFolder folder;
    test::writeFile(folder / "Pairs.sf2", test::soundfont::bank(bankOfPairs(bank, pairs)));
    std::vector<test::MidiNote> notes;
    for (size_t n = 0; n < pairs.size(); ++n)
        notes.push_back({pairs[n].key, pairs[n].velocity, static_cast<int>(n) * 1920, 960, static_cast<int>(n)});
    const auto rendering = test::renderMidiWithFluidSynth(folder, folder / "Pairs.sf2", test::midiNotes(0, 0, notes));

    for (size_t n = 0; n < pairs.size(); ++n)
    {
        const auto& pair = pairs[n];
        const auto& r = resolved[n];
        SCOPED_TRACE(bank.presetName(pair.preset) + ": " + r.name + " at key " + std::to_string(pair.key));
        const auto words = bank.words(r.adjustedStart, r.frames());
        std::vector<float> source;
        for (size_t w = 0; w + 1 < words.size(); w += 2)
            source.push_back(static_cast<int16_t>(words[w] | words[w + 1] << 8) / 32768.0f);
        const auto& channel = r.pan > 0 ? rendering.right : rendering.left;
        ASSERT_GE(channel.size(), (n + 1) * 88200);
        const std::vector<float> rendered(channel.begin() + static_cast<long>(n * 88200),
                                          channel.begin() + static_cast<long>((n + 1) * 88200));
        const auto speed = r.sampleRate / 44100.0 * std::exp2((pair.key - r.root) / 12.0);
        const auto match = matchSpeed(rendered, source, speed);
        EXPECT_LT(std::abs(match.cents), 1.0) << "likeness " << match.likeness;
        EXPECT_GT(match.likeness, 0.5) << match.cents << " cents";
    }
}

class Sf3BankTest : public testing::TestWithParam<const char*>
{
};

TEST_P(Sf3BankTest, IsRefusedWithTheSf3Message)
{
    const auto file = sf3Folder + GetParam();
    SKIP_UNLESS_INSTALLED(file);
    const auto message = test::soundfont::refusal("Not an uncompressed SoundFont 2 bank (SF3 is not supported)");
    EXPECT_EQ(failureOf([&] { QuillLibrary::sf2Presets(file); }), message);
    EXPECT_EQ(failureOf([&] { QuillLibrary::importSf2(file, -1); }), message);
    EXPECT_EQ(failureOf([&] { QuillLibrary::open(file); }), message);
}

INSTANTIATE_TEST_SUITE_P(DebianBanks, Sf3BankTest, testing::Values("MuseScore_General_Lite.sf3", "FluidR3Mono_GM.sf3"),
                         [](const testing::TestParamInfo<const char*>& info)
                         { return std::regex_replace(info.param, std::regex("[^A-Za-z0-9]"), ""); });
} // namespace
} // namespace quillmere
