/*
 * Turns a BankSpec into the chunk lists of an SF2 bank, then into a RIFF file. level lays out one
 * hierarchy's header, bag, generator and modulator tables while keeping running bag and generator
 * indexes. lists assembles the INFO, sdta and pdta lists from those tables and the sample headers.
 * riff wraps each list in a LIST chunk inside a RIFF "sfbk" container. Tests can change payloads
 * through List::operator[] between lists and riff, and pianoBank and crossedRangesBank supply
 * ready recipes.
 */
#include "support/SoundFontBanks.h"

#include <stdexcept>

namespace quillmere::test::soundfont
{
namespace
{
void putName(Bytes& out, const std::string& name)
{
    // Always exactly 20 bytes: longer names are cut, shorter ones zero-filled. A 20-character name
    // has no terminating zero.
    for (size_t i = 0; i < 20; ++i)
        out.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
}

/** The header, bag and generator tables of one level (presets or instruments). */
struct Level
{
    Bytes headers, bags, generators, modulators;
};

Level level(const std::vector<Header>& headers, bool presets, size_t modulators, const std::string& terminalName)
{
    Level out;
    // Generator 41 ends a preset zone by naming an instrument, and 53 ends an instrument zone by
    // naming a sample.
    const uint16_t terminal = presets ? 41 : 53;
    // Running indexes. Each header stores the index of its first bag, and each bag the index of
    // its first generator, so a record's range ends where the next record starts.
    uint16_t bag = 0;
    uint16_t generator = 0;
    bool first = true;
    // A preset record is 20 + 2 + 2 + 2 + 12 = 38 bytes. An instrument record, with only name and
    // bag index, is 22.
    const auto header = [&](const std::string& name, uint16_t program, uint16_t bank)
    {
        putName(out.headers, name);
        if (presets)
        {
            putLE16(out.headers, program);
            putLE16(out.headers, bank);
        }
        putLE16(out.headers, bag);
        if (presets)
            out.headers.insert(out.headers.end(), 12, 0); // library, genre, morphology
    };
    for (const auto& h : headers)
    {
        header(h.name, h.program, h.bank);
        for (const auto& zone : h.zones)
        {
            putLE16(out.bags, generator);
            // first is shared across all headers, so only the level's very first bag starts at
            // modulator 0. Every later bag, and the terminal one, points past all modulators. With
            // modulators = 2 the bags read 0, 2, 2, …, which puts every modulator in that first
            // bag.
            putLE16(out.bags, first ? 0 : static_cast<uint16_t>(modulators));
            first = false;
            for (const auto& g : zone.generators)
            {
                putLE16(out.generators, g.operation);
                putLE16(out.generators, g.amount);
                ++generator;
            }
            // A negative target marks a global zone, which gets no terminal generator.
            if (zone.target >= 0)
            {
                putLE16(out.generators, terminal);
                putLE16(out.generators, static_cast<uint16_t>(zone.target));
                ++generator;
            }
            ++bag;
        }
    }
    // The terminal header's bag index equals the total bag count, closing the last real header's
    // zone range.
    header(terminalName, 0, 0);
    putLE16(out.bags, generator);
    putLE16(out.bags, static_cast<uint16_t>(modulators));
    // A four-byte all-zero terminal generator record.
    out.generators.insert(out.generators.end(), 4, 0);
    // Ten bytes per modulator record, plus one all-zero terminal record.
    out.modulators.assign(10 * (modulators + 1), 0);
    for (size_t m = 0; m < modulators; ++m)
        out.modulators[10 * m + 4] = 48; // destination: initialAttenuation; the rest stays zero
    return out;
}
} // namespace

// Returns the first subchunk with that id by reference, so a test edits the payload in place. The
// reference lasts only while the chunks vector is not resized.
Bytes& List::operator[](const std::string& id)
{
    for (auto& [name, payload] : chunks)
        if (name == id)
            return payload;
    throw std::runtime_error("test bank has no chunk " + id);
}

std::vector<List> lists(const BankSpec& recipe)
{
    Bytes ifil;
    putLE16(ifil, recipe.major);
    putLE16(ifil, recipe.minor);
    Bytes engine;
    // Text followed by an explicit zero byte gives a zero-terminated string.
    putText(engine, "EMU8000");
    engine.push_back(0);
    Bytes bankName;
    putText(bankName, "Test Bank");
    bankName.push_back(0);

    Bytes smpl;
    for (const auto point : recipe.pool)
        putLE16(smpl, static_cast<uint16_t>(point));
    List sdta{"sdta", {{"smpl", smpl}}};
    // "sm24" follows "smpl" only when the recipe supplies a plane.
    if (recipe.plane)
        sdta.chunks.emplace_back("sm24", *recipe.plane);

    const auto presets = level(recipe.presets, true, recipe.presetModulators, "EOP");
    const auto instruments = level(recipe.instruments, false, recipe.instrumentModulators, "EOI");
    Bytes shdr;
    for (const auto& s : recipe.samples)
    {
        // Each record is 20 + 5 × 4 + 1 + 1 + 2 + 2 = 46 bytes. The terminal EOS below is likewise
        // 20 name bytes plus 26 zeros.
        putName(shdr, s.name);
        putLE32(shdr, s.start);
        putLE32(shdr, s.end);
        putLE32(shdr, s.loopStart);
        putLE32(shdr, s.loopEnd);
        putLE32(shdr, s.rate);
        shdr.push_back(s.pitch);
        shdr.push_back(static_cast<uint8_t>(s.correction));
        putLE16(shdr, s.link);
        putLE16(shdr, s.type);
    }
    putName(shdr, "EOS");
    shdr.insert(shdr.end(), 26, 0);

    // The pdta subchunks are listed in the order the SF2 format requires: headers, bags,
    // modulators, then generators, for presets and then instruments, with sample headers last.
    return {
        {"INFO", {{"ifil", ifil}, {"isng", engine}, {"INAM", bankName}}},
        sdta,
        {"pdta",
         {{"phdr", presets.headers},
          {"pbag", presets.bags},
          {"pmod", presets.modulators},
          {"pgen", presets.generators},
          {"inst", instruments.headers},
          {"ibag", instruments.bags},
          {"imod", instruments.modulators},
          {"igen", instruments.generators},
          {"shdr", shdr}}},
    };
}

Bytes riff(const std::vector<List>& lists)
{
    std::vector<Bytes> framed;
    for (const auto& list : lists)
    {
        Bytes body;
        putText(body, list.type);
        for (const auto& [id, payload] : list.chunks)
        {
            // Each subchunk is framed with chunk(), the same call and flag that wav16 uses for WAV
            // chunks.
            const auto sub = chunk(id, payload, false);
            body.insert(body.end(), sub.begin(), sub.end());
        }
        Bytes listChunk;
        putText(listChunk, "LIST");
        // The LIST size counts the four-byte type plus every framed subchunk.
        putLE32(listChunk, static_cast<uint32_t>(body.size()));
        listChunk.insert(listChunk.end(), body.begin(), body.end());
        framed.push_back(std::move(listChunk));
    }
    return container("RIFF", "sfbk", framed);
}

Bytes bank(const BankSpec& recipe)
{
    return riff(lists(recipe));
}

std::vector<int16_t> rampPool(size_t frames)
{
    std::vector<int16_t> pool(frames);
    for (size_t i = 0; i < frames; ++i)
        pool[i] = static_cast<int16_t>((static_cast<int>(i) * 997 + 11) % 60001 - 30000);
    return pool;
}

BankSpec pianoBank()
{
    BankSpec recipe;
    recipe.pool = rampPool(148);
    // A single sample using points 0..100 of the 148-point pool, looped from 20 to 80, with the
    // remaining header fields at their defaults.
    recipe.samples = {{"Piano C4", 0, 100, 20, 80}};
    // Generator 54 with amount 1 sets the loop mode. The zone's target 0 is sample 0, and the
    // preset zone below targets instrument 0.
    recipe.instruments = {{"Grand", 0, 0, {{{{54, 1}}, 0}}}};
    recipe.presets = {{"Piano", 0, 0, {{{}, 0}}}};
    return recipe;
}

BankSpec crossedRangesBank(size_t presetZones, size_t instrumentZones)
{
    auto recipe = pianoBank();
    auto& preset = recipe.presets[0].zones;
    // The preset's global zone allows only key 0 (generator 43), and the instrument's below allows
    // only key 1. Each non-global zone then targets index 0, so every preset × instrument pair is
    // examined but none overlaps.
    preset.assign(1, {{{43, rangeAmount(0, 0)}}, -1});
    preset.insert(preset.end(), presetZones, {{}, 0});
    auto& instrument = recipe.instruments[0].zones;
    instrument.assign(1, {{{43, rangeAmount(1, 1)}}, -1});
    instrument.insert(instrument.end(), instrumentZones, {{}, 0});
    return recipe;
}
} // namespace quillmere::test::soundfont
